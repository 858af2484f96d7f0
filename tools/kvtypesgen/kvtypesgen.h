// kvtypesgen: writes the system type library "kvtypes.dll": a new library
// holding the one object "_typedef.grp", whose type table declares every
// system class of the kvtypes table (modules/kvtypes) at its fixed
// class id.  The group is made and stored through the object manager's own
// exports (OB_OPEN_TYPEDEF_GROUP, OB_TYPE_DECLARE, OB_GROUP_SAVE), so the
// runtime reads it back as any other object.
//
// Class ids are the id space 01 plus the class slot, and slots are handed out
// in declaration order: the slots below the first system class (and any gap
// in the table) are held by unnamed symbols that carry no type.
//
// The built-in functions class ("builtins", 0x407D) declares every built-in
// of kvfuncs' table in index order: its script name in lower case (the
// compiler's form of names), its return type, routine kind 3 and the
// built-in's index as its number.  The class has no parent, so a built-in's
// function index in the class is its index in the table.
//
// Parameters: a built-in declares none (every argument is passed by value)
// unless the table of by-reference positions below names it; it then
// declares its parameters up to its last by-reference position, that
// position by reference (pass mode 0) with its type, the ones before it by
// value and of any type; arguments beyond them go by value.  The rule of a
// by-reference position: a variable given there is passed by reference (the
// built-in reads it and writes into it, OT_IS_ARG_AN_LVALUE answers 1); a
// value given there (a literal, or the result of an expression) is passed
// as a temporary, by value: OT_IS_ARG_AN_LVALUE answers 0 for it and what
// the built-in writes goes nowhere.  So a literal works where a variable is
// expected, and a built-in whose argument is by reference in one form only
// can tell the forms apart.  The call layer's builder of a built-in's
// argument list (ot_build_builtin_arglist) applies the rule; a script
// routine's by-reference parameter still needs a reference.
#pragma once
#include <stdio.h>
#include <string.h>

#include "fn/fnbuiltin.h"
#include "fn/fnexports.h"
#include "kvtypes_classes.h"
#include "kvutil/kvstg.h"
#include "objmgr/oblibmgr.h"
#include "ob/oballoc.h"
#include "ob/obfnlook.h"
#include "ob/obcurent.h"
#include "ob/obenums.h"
#include "ob/obevents.h"
#include "ob/obfields.h"
#include "ob/obfuncs.h"
#include "ob/obinst.h"
#include "ob/objapi.h"
#include "ob/oblksym.h"
#include "ob/obsyscls.h"
#include "ob/typedefs.h"
#include "win16/module.h"

namespace kvtypesgen {

constexpr uint16_t kBuiltinsClass = 0x407D;

// The by-reference positions of the built-ins: the built-in's name, its
// position (from 1) and the parameter's type.
struct ByReference {
  const char* builtin;
  uint16_t position;
  uint16_t type;
};
constexpr ByReference kByReference[] = {
    {"BlobEdit", 1, OT_TYPE_BLOB},      // the blob written into
    {"Open", 1, OB_SYSCLS_WINDOW},      // the window variable opened into
    {"OpenUserObject", 1, OB_SYSCLS_USEROBJECT},          // the variable opened into
    {"OpenUserObjectWithParm", 1, OB_SYSCLS_USEROBJECT},  // the same,
    {"OpenUserObjectWithParm", 2, OT_TYPE_ANY},           // and its parameter
    {"EventParmDouble", 2, OT_TYPE_DOUBLE},               // the variable set
    {"EventParmString", 2, OT_TYPE_STRING},               // the variable set
};

// The parameters a built-in declares (none when no position of it is by
// reference); their count.
inline uint16_t builtin_params(const char* name, ObFormalArg* params, uint16_t size) {
  uint16_t count = 0;
  for (const ByReference& r : kByReference) {
    if (strcmp(r.builtin, name) != 0 || r.position == 0 || r.position > size) continue;
    for (; count < r.position; ++count) params[count] = ObFormalArg{2, OT_TYPE_ANY, 0, 0, 0, 0};
    params[r.position - 1] = ObFormalArg{0, r.type, 0, 0, 0, 0};
  }
  return count;
}

// The built-ins of kvfuncs' table on the built-in functions class.
inline bool declare_builtins(ObContext* ctx, ObGroup* g) {
  struct Row {
    uint16_t index;
    const char* name;
    uint16_t type;
  };
#define KVTYPESGEN_ROW(index, name, type, handler) {index, name, type},
  static const Row rows[] = {FN_BUILTINS(KVTYPESGEN_ROW)};
#undef KVTYPESGEN_ROW
  ob_clear_func_work();
  for (const Row& r : rows) {
    char lower[64];
    size_t n = 0;
    for (; r.name[n] && n + 1 < sizeof lower; ++n)
      lower[n] = (char)(r.name[n] >= 'A' && r.name[n] <= 'Z' ? r.name[n] - 'A' + 'a' : r.name[n]);
    lower[n] = 0;
    ObFormalArg params[8];
    uint16_t count = builtin_params(r.name, params, 8);
    uint16_t status = 0;
    OB_TYPE_FUNC_DECL(ctx, g, kBuiltinsClass, lower, r.type, r.index, count ? params : nullptr, count, 3, nullptr,
                      nullptr, r.index, 0, 0, 0, &status);
    if (status != 0) return false;
  }
  if (!OB_TYPE_PROCESS_FUNCS(ctx, g, kBuiltinsClass)) return false;
  ObGroup* at = g;
  ObClassEntry* entry = OB_GET_CLASS_ENTRY(ctx, &at, kBuiltinsClass);
  return entry && ob_build_func_index_table(ctx, g, entry) == 1;
}

// The flag word a field of that type is declared with.
inline uint16_t field_flags(const kvtypes::Field& f) {
  uint16_t flags;
  switch (f.type) {
    case kvtypes::kInt:
    case kvtypes::kUint:
    case kvtypes::kBool:
    case kvtypes::kDynParmType: flags = OT_FLAGS_INT16; break;
    case kvtypes::kLong:
    case kvtypes::kUlong: flags = OT_FLAGS_INT32; break;
    case kvtypes::kReal: flags = OT_FLAGS_REAL; break;
    case kvtypes::kDecimal: flags = OT_FLAGS_POINTER | 31; break;  // no places declared: a value keeps its own
    case kvtypes::kDate:
    case kvtypes::kTime:
    case kvtypes::kString: flags = OT_FLAGS_POINTER; break;  // an empty text constant, see below
    case kvtypes::kDouble:
    case kvtypes::kDateTime: flags = OT_FLAGS_POINTER | OT_FLAG_NULL; break;
    default: flags = OT_FLAGS_INSTREF | OT_FLAG_NULL; break;  // an object, or any value
  }
  return f.array ? static_cast<uint16_t>(flags | OT_FLAG_COMPLEX) : flags;
}

// A text field's initial value: a constant of the group's pool (the field
// keeps its other flags, a redeclaration stays one).
inline bool set_text(ObContext* ctx, ObGroup* g, uint16_t class_id, uint16_t symbol, const char* text) {
  OtValue* v = OB_GET_FIELD_INIT_VALUE(ctx, g, class_id, symbol);
  if (!v) return false;
  ObConstRef ref = OB_SET_CONST(ctx, g, text, 0, 1, static_cast<uint32_t>(strlen(text) + 1));
  if (ref == OB_CONST_FULL) return false;
  v->flags = static_cast<uint16_t>((v->flags & ~(OT_FLAG_KIND_MASK | OT_FLAG_NULL)) | OT_KIND_FLAGS(OT_KIND_CONSTREF));
  v->data.u32 = ref;
  return true;
}

// The fields of a system class, in their numbering, and its instance image.
inline bool declare_fields(ObContext* ctx, ObGroup* g, const kvtypes::Class& c, char* error, size_t error_size) {
  for (size_t i = 0; i < c.field_count; ++i) {
    const kvtypes::Field& f = c.fields[i];
    if (f.number != i) {
      snprintf(error, error_size, "class %s: field %s is number %u, not %u", c.name, f.name, f.number, (unsigned)i);
      return false;
    }
    ObArrayDef unbounded = {1, 0, 0};
    uint16_t instvar = 0, status = 0;
    uint16_t symbol = OB_TYPE_FIELD_DECL(ctx, g, c.id, f.name, field_flags(f), 0, f.type, f.array ? &unbounded : nullptr,
                                         &instvar, &status);
    if (symbol != f.number) {
      snprintf(error, error_size, "class %s: field %s cannot be declared", c.name, f.name);
      return false;
    }
    if (f.type == kvtypes::kString && !f.array && !set_text(ctx, g, c.id, symbol, "")) {
      snprintf(error, error_size, "class %s: field %s has no initial text", c.name, f.name);
      return false;
    }
  }
  for (size_t i = 0; i < c.event_count; ++i) {
    const kvtypes::Event& e = c.events[i];
    int16_t token = e.system_event ? FN_SYSEVTSRCH(e.system_event) : -1;
    if (!ob_type_event_add(ctx, g, c.id, e.name, token)) {
      snprintf(error, error_size, "class %s: event %s cannot be declared", c.name, e.name);
      return false;
    }
  }
  // Built as for saving: texts and arrays become constants of the pool.
  uint16_t mode = ctx->mode;
  ctx->mode = OB_MODE_NO_WINDOWS;
  uint16_t built = c.field_count ? OB_BUILD_INSTANCE_IMAGE(ctx, g, c.id) : 0;
  ctx->mode = mode;
  if (built != 0) {
    snprintf(error, error_size, "class %s: no instance image", c.name);
    return false;
  }
  return true;
}

// Unnamed, untyped symbols hold the class slots up to `slot`.
inline void hold_slots(ObContext* ctx, ObGroup* g, uint16_t slot) {
  while (g->typedef_rec->slots.lookup->count < slot) {
    uint16_t st = 0;
    if (ob_looksym_dup_declare(ctx, &st, "", &g->typedef_rec->slots) == OB_NO_INDEX) break;
  }
}

// An enumeration at its fixed class id with its values.
inline bool declare_enumeration(ObContext* ctx, ObGroup* g, const kvtypes::Enumeration& e, char* error,
                                size_t error_size) {
  hold_slots(ctx, g, e.id & OB_CLASS_SLOT_MASK);
  uint16_t status = 0;
  uint16_t id = OB_TYPE_DECLARE(ctx, g, e.name, 1, OB_TYPE_KIND_ENUM, OB_NO_CLASS, OB_NO_CLASS, &status);
  if (id != e.id) {
    snprintf(error, error_size, "enumeration %s got id %#x, not %#x", e.name, id, e.id);
    return false;
  }
  ob_clear_enum_work();
  for (size_t i = 0; i < e.value_count; ++i)
    if (!OB_ENUM_ENTRY_DECL(ctx, g, e.id, e.values[i].name, 1, e.values[i].value)) {
      snprintf(error, error_size, "enumeration %s: value %s cannot be declared", e.name, e.values[i].name);
      return false;
    }
  OB_ENUM_DECL_PROCESS(ctx, g, e.id);
  return true;
}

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
    for (const kvtypes::Enumeration& e : kvtypes::kEnumerations)
      if (!result && !declare_enumeration(ctx, g, e, error, error_size)) result = 1;
    for (const kvtypes::Class& c : kvtypes::kClasses) {
      hold_slots(ctx, g, c.id & OB_CLASS_SLOT_MASK);
      uint16_t status = 0;
      uint16_t id = OB_TYPE_DECLARE(ctx, g, c.name, 1, OB_TYPE_KIND_CLASS, OB_NO_CLASS, OB_NO_CLASS, &status);
      if (id != c.id) {
        snprintf(error, error_size, "class %s got id %#x, not %#x", c.name, id, c.id);
        result = 1;
        break;
      }
    }
    for (const kvtypes::Class& c : kvtypes::kClasses)
      if (!result && !declare_fields(ctx, g, c, error, error_size)) result = 1;
    if (!result && !declare_builtins(ctx, g)) result = fail("the built-in functions cannot be declared");
    if (!result && OB_GROUP_SAVE(ctx, g->id, path, 0) != 1) result = fail("the type group cannot be saved");
    OB_CLOSE_TYPEDEF_GROUP(ctx);
  }
  OB_MGR_TERMINATE(ctx);
  KVSTG_END(storage);
  return result;
}

}  // namespace kvtypesgen
