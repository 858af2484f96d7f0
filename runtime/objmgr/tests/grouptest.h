// Helpers of the tests of the group table and the library list: a context
// made by OB_MGR_INIT, bare group records, and library files holding empty
// entries of given names.
#pragma once
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "kvtest.h"
#include "ob/oballoc.h"
#include "ob/objapi.h"
#include "ob/obgrplst.h"
#include "ob/obio.h"
#include "ob/obliblst.h"
#include "win16/module.h"

namespace grouptest {

struct Context {
  StgContext* storage;
  ObContext* ctx;
  Context() : storage(KVSTG_BEGIN(0)), ctx(OB_MGR_INIT(nullptr, storage)) {}
  ~Context() {
    OB_MGR_TERMINATE(ctx);
    KVSTG_END(storage);
  }
  // A group record in a sub-pool of its own, not entered (id -1).
  ObGroup* group(uint32_t stamp = 0) {
    StgPoolId pool = ob_new_subpool(ctx);
    auto* g = (ObGroup*)KVSTG_ALLOC(storage, sizeof(ObGroup), pool);
    memset(g, 0, sizeof *g);
    g->id = -1;
    g->pool = pool;
    g->stamp = stamp;
    return g;
  }
  // Enters a new loaded record; its id.
  int16_t enter(const char* name, const char* library, uint16_t lock = OB_LOCK_NONE) {
    return ob_add_grouplist_node(ctx, group(), OB_ACCESS_FULL, 0, lock, name, library);
  }
  // A copy: the table's packed entries are not aligned for references.
  ObGroupEntry entry(int16_t id) const { return ctx->group_table[id]; }
  void set_liblist(std::vector<std::string> paths) {
    std::vector<char*> p;
    for (auto& s : paths) p.push_back(s.data());
    OB_SET_LIBLIST(ctx, p.data(), (uint16_t)p.size());
  }
  // Paths and kinds of the list in order.
  std::vector<std::string> nodes() {
    std::vector<std::string> v;
    ShListNode* h = ctx->liblist->first;
    for (uint16_t i = 0; i < ctx->liblist->count; i++, h = h->next) {
      auto* n = (ObLibNode*)h->item;
      v.push_back(std::to_string(n->kind) + ":" + n->path);
    }
    return v;
  }
  ObLibNode* node(const std::string& path) { return ob_find_lib_node(ctx, path.c_str(), ctx->liblist); }
};

// Makes a library file holding empty entries of these names.
inline void make_library(ObContext* ctx, const std::string& path, std::vector<const char*> names) {
  HINSTANCE m = LoadLibrary("KVLIBMGR.DLL");
  ASSERT_GE(m, 32);
  auto create = (int16_t(*)(LPVOID, LPCSTR, LPCSTR))GetProcAddress(m, MAKEINTRESOURCE(7));
  ASSERT_EQ(create(nullptr, path.c_str(), nullptr), 0);
  FreeLibrary(m);
  ASSERT_EQ(ob_open_lib_for_write(ctx, path.c_str()), 0);
  for (const char* n : names) {
    ASSERT_EQ(ob_open_entry_for_write(ctx, n, 0), 0);
    ob_close_entry(ctx);
  }
  ob_close_lib(ctx);
}

}  // namespace grouptest
