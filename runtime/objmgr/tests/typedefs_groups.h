// Groups in memory for tests and benchmarks of types and classes (no group
// loader is needed): a record in a sub-pool of its own with a constant pool
// holding its object name, a global symbol table and a new typedef, entered
// in the group table; and the mark that linking puts on global symbols.
#pragma once
#include <string.h>

#include <string>

#include "ob/oballoc.h"
#include "ob/obconst.h"
#include "ob/obglbsym.h"
#include "ob/obgrplst.h"
#include "ob/typedefs.h"

namespace typedefs_groups {

// The group's id is -1 when the group table refused it.
inline ObGroup* make(ObContext* ctx, const char* name, const char* library) {
  StgPoolId pool = ob_new_subpool(ctx);
  auto* g = (ObGroup*)KVSTG_ALLOC(ctx->storage, sizeof(ObGroup), pool);
  memset(g, 0, sizeof *g);
  g->id = -1;
  g->pool = pool;
  g->pool_rec = ob_init_conpool(ctx, 50, pool);
  g->name_ref = OB_ADD_CONST_DATA(ctx, g->pool_rec, name, 0, 1, (uint32_t)strlen(name) + 1);
  g->glbsym = ob_init_glbsym(ctx, 10, pool);
  g->typedef_rec = ob_init_typedef(ctx, 10, 20, pool);
  std::string entry = std::string(name) + ".win";
  ob_add_grouplist_node(ctx, g, OB_ACCESS_FULL, 0, OB_LOCK_NONE, entry.c_str(), library);
  return g;
}

// Marks every global symbol of the group resolved, as linking would.
inline void link(ObGroup* g) {
  for (uint16_t i = 0; i < g->glbsym->count; ++i)
    g->glbsym->entries[i].flags =
        (uint16_t)((g->glbsym->entries[i].flags & ~OB_GLBSYM_RESOLVED_MASK) | OB_GLBSYM_RESOLVED);
}

}  // namespace typedefs_groups
