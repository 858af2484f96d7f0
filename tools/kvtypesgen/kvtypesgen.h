// kvtypesgen: writes the system type library "kvtypes.dll": a new library
// holding the one object "_typedef.grp", whose type table declares every
// system class of the kvtypes table (platform/modules/kvtypes) at its fixed
// class id.  The group is made and stored through the object manager's own
// exports (OB_OPEN_TYPEDEF_GROUP, OB_TYPE_DECLARE, OB_GROUP_SAVE), so the
// runtime reads it back as any other object.
//
// Class ids are the id space 01 plus the class slot, and slots are handed out
// in declaration order: the slots below the first system class (and any gap
// in the table) are held by unnamed symbols that carry no type.
#pragma once
#include <stdio.h>
#include <string.h>

#include "kvtypes_classes.h"
#include "kvutil/kvstg.h"
#include "objmgr/oblibmgr.h"
#include "ob/oballoc.h"
#include "ob/objapi.h"
#include "ob/oblksym.h"
#include "ob/typedefs.h"
#include "win16/module.h"

namespace kvtypesgen {

// 0 when the library was written; otherwise a message is in `error`.
inline int generate(const char* path, char* error, size_t error_size) {
  auto fail = [&](const char* what) {
    snprintf(error, error_size, "%s", what);
    return 1;
  };
  const ObLibMgr* lm = ob_libmgr();
  if (!lm) return fail("the library manager cannot be loaded");
  FILE* f = fopen(path, "rb");
  if (f) {
    fclose(f);
    if (lm->delete_output(nullptr, path) != LM_OK) return fail("the old library cannot be removed");
  }
  typedef int16_t (*CreateLibrary)(LPVOID, LPCSTR, LPCSTR);
  HINSTANCE m = LoadLibrary("KVLIBMGR.DLL");
  auto create = m >= 32 ? (CreateLibrary)GetProcAddress(m, MAKEINTRESOURCE(LM_ORD_CREATE_LIBRARY)) : nullptr;
  int16_t created = create ? create(nullptr, path, "system types") : (int16_t)LM_ERR_ARGS;
  if (m >= 32) FreeLibrary(m);
  if (created != LM_OK) return fail("the library cannot be created");

  StgContext* storage = KVSTG_BEGIN(0);
  ObContext* ctx = OB_MGR_INIT(nullptr, storage);
  int result = 0;
  if (!OB_OPEN_TYPEDEF_GROUP(ctx, path, kvtypes::kGroup, 1) || !ctx->typedef_group) {
    result = fail("the type group cannot be made");
  } else {
    ObGroup* g = ctx->typedef_group;
    for (const kvtypes::Class& c : kvtypes::kClasses) {
      uint16_t slot = c.id & OB_CLASS_SLOT_MASK;
      // Unnamed, untyped symbols hold the slots up to the class's own.
      while (g->typedef_rec->slots.lookup->count < slot) {
        uint16_t st = 0;
        if (ob_looksym_dup_declare(ctx, &st, "", &g->typedef_rec->slots) == OB_NO_INDEX) break;
      }
      uint16_t status = 0;
      uint16_t id = OB_TYPE_DECLARE(ctx, g, c.name, 1, OB_TYPE_KIND_CLASS, OB_NO_CLASS, OB_NO_CLASS, &status);
      if (id != c.id) {
        snprintf(error, error_size, "class %s got id %#x, not %#x", c.name, id, c.id);
        result = 1;
        break;
      }
    }
    if (!result && OB_GROUP_SAVE(ctx, g->id, path, 0) != 1) result = fail("the type group cannot be saved");
    OB_CLOSE_TYPEDEF_GROUP(ctx);
  }
  OB_MGR_TERMINATE(ctx);
  KVSTG_END(storage);
  return result;
}

}  // namespace kvtypesgen
