// External DLL calls: the library list, the entry address, the argument
// block, the C blocks of arrays and structures with their copy-back, and the
// conversion of the raw result into the return slot (ot/otdll.h).
//
// Every block of a call (the C blocks and their copies as sent; for calls of
// many arguments also the argument bytes and the conversion records) comes
// from the context's temp sub-pool and is freed before the call returns; the
// result buffer and the records of a short call are on the stack.  The frames here hold
// nothing with a destructor: an exhausted allocation may unwind across them.
//
// A call is made in two passes: the first converts every parameter (C blocks,
// default instances, own copies of constant texts) and reports 510; the
// second builds kvutil's one argument block and calls, so that nothing
// between OS_VABUILD_START and OS_CALLC can start another external call.
#include "ot/otdll.h"

#include <emmintrin.h>
#include <string.h>

#include <atomic>

#include "kvutil/kvstgmem.h"
#include "kvutil/osstdarg.h"
#include "kvutil/shlist.h"
#include "ob/oballoc.h"
#include "ob/obarray.h"
#include "ob/obcomplx.h"
#include "ob/objapi.h"
#include "objmgr/obmembers.h"
#include "ot/otdecml.h"
#include "ot/otlvalue.h"
#include "ot/otreturn.h"
#include "ot/otvalue.h"

namespace {

constexpr uint16_t kError510 = 510;  // unsupported argument or return type
constexpr uint16_t kError514 = 514;  // the library failed to load
constexpr uint16_t kError515 = 515;  // no entry of that name
constexpr uint16_t kError542 = 542;  // the callee left the stack off
constexpr uint32_t kBlockStep = 64;  // growth of a C block, in bytes
constexpr int kNestingLimit = 16;    // arrays and structures inside each other
constexpr uint16_t kArgBytes = 8;    // the widest by-value argument (a double)
constexpr uint16_t kDateBytes = 12;  // an ShDateTime
constexpr uint16_t kResultBytes = 8; // the widest result (real, double, decimal)
constexpr uint16_t kLocalArgs = 8;   // calls of up to this many arguments allocate no records
constexpr uint16_t kLocalBlockBytes = 256;  // argument blocks up to this size are put together on the stack

// --- the declaration ---

// The group whose typedef holds the class entry (its name table holds the
// declaration's texts and parameter descriptors); null when none does.
ObGroup* otdll_class_group(ObContext* ctx, ObClassEntry* cls) {
  if (!cls) return nullptr;
  for (uint16_t i = 0; ctx->group_table && i < ctx->group_count; ++i) {
    ObGroup* g = ctx->group_table[i].group;
    if (!g || !g->typedef_rec || !g->typedef_rec->types) continue;
    ObTypeDescriptor* t = g->typedef_rec->types;
    if (t->entries && cls >= t->entries && cls < t->entries + t->entry_count) return g;
  }
  return nullptr;
}

uint16_t otdll_pass_mode(const ObFormalArg* arg) { return arg->mode & 7u; }

// --- C blocks: a 4-byte header (the byte count) in front of the bytes ---

uint8_t* otdll_block_new(ObContext* ctx) {
  uint8_t* base = static_cast<uint8_t*>(KVSTG_ALLOC(ctx->storage, 4 + kBlockStep, ctx->temp_pool));
  if (!base) return nullptr;
  uint32_t used = 0;
  memcpy(base, &used, 4);
  return base + 4;
}

uint32_t otdll_block_used(const uint8_t* block) {
  uint32_t used;
  memcpy(&used, block - 4, 4);
  return used;
}

uint32_t otdll_block_capacity(uint32_t used) {
  uint32_t steps = (used + kBlockStep - 1) / kBlockStep;
  return (steps ? steps : 1) * kBlockStep;
}

// Appends n bytes; false when memory failed.
bool otdll_block_append(ObContext* ctx, uint8_t** block, const void* bytes, uint32_t n) {
  if (!*block || n == 0) return *block != nullptr;
  uint32_t used = otdll_block_used(*block);
  uint32_t grown = used + n;
  if (grown < used) return false;
  if (otdll_block_capacity(grown) > otdll_block_capacity(used)) {
    uint8_t* base = static_cast<uint8_t*>(
        KVSTG_REALLOC(ctx->storage, *block - 4, 4 + otdll_block_capacity(grown), ctx->temp_pool));
    if (!base) return false;
    *block = base + 4;
  }
  KVSTG_HUGE_MEMCPY(*block + used, bytes, n);
  memcpy(*block - 4, &grown, 4);
  return true;
}

void otdll_block_free(ObContext* ctx, uint8_t* block) {
  if (block) KVSTG_FREE(ctx->storage, block - 4);
}

// --- values ---

bool otdll_is_reference(const OtValue* v) {
  return ((v->flags & OT_FLAG_VARKIND_MASK) >> OT_FLAG_VARKIND_SHIFT) == OT_VARKIND_ARGREF;
}

bool otdll_is_array(const OtValue* v) { return (v->flags & OT_FLAG_COMPLEX) != 0; }

bool otdll_is_structure(const OtValue* v) {
  return !(v->flags & OT_FLAG_COMPLEX) && OT_VALUE_KIND(v) == OT_KIND_INSTREF && (v->flags & OT_FLAG_EMBEDDED);
}

bool otdll_fixed_blob(const OtValue* v) { return v->type == OT_TYPE_BLOB && (v->flags & OT_FLAG_ATTR_MASK) == 1; }

// The address of a pointer-kind value's data.  A constant reference is first
// given the value's own copy, so that a DLL writing the buffer cannot reach
// the group's constants.
void* otdll_own_data(ObContext* ctx, ObGroup* group, OtValue* v) {
  if (OT_VALUE_KIND(v) == OT_KIND_CONSTREF) return ot_own_const_value(ctx, group, v);
  return OT_VALUE_KIND(v) == OT_KIND_POINTER ? v->data.ptr : nullptr;
}

// The address of a blob's bytes (past its 32-bit length), null when none.
uint8_t* otdll_blob_bytes(ObContext* ctx, ObGroup* group, OtValue* v) {
  uint8_t* data = static_cast<uint8_t*>(otdll_own_data(ctx, group, v));
  return data ? data + 4 : nullptr;
}

// A blob of fixed declared size still holding only its size gets its block.
void otdll_prepare_fixed_blob(ObContext* ctx, ObGroup* group, OtValue* v) {
  if (OT_VALUE_KIND(v) == OT_KIND_INT32) ot_init_default_value(ctx, v, group, ctx->result_pool);
}

// --- the C block of an array or a structure ---

bool otdll_put_item(ObContext* ctx, uint8_t** block, OtValue* cell, int16_t group, int depth);

// The item cells of an array value (header skipped), their count and the
// group the items belong to.
OtValue* otdll_array_items(ObContext* ctx, OtValue* array, uint32_t* count, int16_t* group) {
  *count = 0;
  *group = array->data.s[0];
  if (array->data.w[1] == OT_NO_SLOT) return nullptr;
  int16_t found = array->data.s[0];
  if (!ob_get_array(ctx, array->data.s[0], array->data.s[1], &found, 1)) return nullptr;
  *group = found;
  uint8_t* storage = static_cast<uint8_t*>(ob_get_array_data(ctx, array->data.s[0], array->data.s[1], count, 0));
  if (!storage) *count = 0;
  return storage ? reinterpret_cast<OtValue*>(storage + 4) : nullptr;
}

// The field cells of a structure value, their count and their group; an
// embedded structure that holds no instance yet is given its default first.
OtValue* otdll_structure_fields(ObContext* ctx, OtValue* value, int16_t owner_group, uint16_t* count,
                                int16_t* group) {
  *count = 0;
  if (value->data.w[1] == OT_NO_SLOT) {
    ObGroup* g = ob_group_by_id(ctx, owner_group);
    if (!g) g = ctx->current_group;
    ot_init_default_value(ctx, value, g, ctx->result_pool);
    if (value->data.w[1] == OT_NO_SLOT) return nullptr;
    value->flags &= (uint16_t)~OT_FLAG_NULL;
  }
  *group = value->data.s[0];
  return ob_get_instance_data(count, ctx, value->data.s[1], value->data.s[0]);
}

bool otdll_put_array(ObContext* ctx, uint8_t** block, OtValue* array, int depth) {
  uint32_t n = 0;
  int16_t group = OB_NO_GROUP;
  OtValue* items = otdll_array_items(ctx, array, &n, &group);
  for (uint32_t i = 0; i < n; ++i)
    if (!otdll_put_item(ctx, block, &items[i], group, depth + 1)) return false;
  return true;
}

bool otdll_put_structure(ObContext* ctx, uint8_t** block, OtValue* value, int16_t owner_group, int depth) {
  uint16_t n = 0;
  int16_t group = OB_NO_GROUP;
  OtValue* fields = otdll_structure_fields(ctx, value, owner_group, &n, &group);
  for (uint16_t i = 0; fields && i < n; ++i)
    if (!otdll_put_item(ctx, block, &fields[i], group, depth + 1)) return false;
  return true;
}

// Appends one item or field by its own type.
bool otdll_put_item(ObContext* ctx, uint8_t** block, OtValue* cell, int16_t group, int depth) {
  if (depth > kNestingLimit) return true;
  if (otdll_is_array(cell)) return otdll_put_array(ctx, block, cell, depth);
  if (otdll_is_structure(cell)) return otdll_put_structure(ctx, block, cell, group, depth);
  ObGroup* g = ob_group_by_id(ctx, group);
  if (!g) g = ctx->current_group;
  switch (cell->type) {
    case OT_TYPE_INT: case OT_TYPE_UINT: case OT_TYPE_BOOLEAN: {
      uint16_t w = cell->data.w[0];
      return otdll_block_append(ctx, block, &w, 2);
    }
    case OT_TYPE_CHAR: {
      uint8_t c = (uint8_t)cell->data.w[0];
      return otdll_block_append(ctx, block, &c, 1);
    }
    case OT_TYPE_LONG: case OT_TYPE_ULONG: case OT_TYPE_REAL: {
      uint32_t d = cell->data.u32;
      return otdll_block_append(ctx, block, &d, 4);
    }
    case OT_TYPE_DOUBLE: case OT_TYPE_DECIMAL: {
      // A constant item is read in the pool of the array's own group (the
      // readers take the current group's).
      if (OT_VALUE_KIND(cell) == OT_KIND_CONSTREF) otdll_own_data(ctx, g, cell);
      double d = 0;
      OT_GET_DOUBLE_VALUE(ctx, cell, &d);
      return otdll_block_append(ctx, block, &d, 8);
    }
    case OT_TYPE_STRING: case OT_TYPE_DATE: case OT_TYPE_TIME: case OT_TYPE_DATETIME: {
      void* p = otdll_own_data(ctx, g, cell);
      return otdll_block_append(ctx, block, &p, 4);
    }
    case OT_TYPE_BLOB: {
      if (otdll_fixed_blob(cell)) {
        otdll_prepare_fixed_blob(ctx, g, cell);
        uint8_t* data = static_cast<uint8_t*>(otdll_own_data(ctx, g, cell));
        if (!data) return true;
        uint32_t length;
        memcpy(&length, data, 4);
        return otdll_block_append(ctx, block, data + 4, length & 0xFFFFu);
      }
      void* p = otdll_blob_bytes(ctx, g, cell);
      return otdll_block_append(ctx, block, &p, 4);
    }
    default:
      return true;  // any, cursor, dbproc, basictype, object references: nothing
  }
}

// --- copy-back: the same layout read back into the cells ---

struct OtdllReader {
  const uint8_t* at;     // the next byte of the block
  const uint8_t* sent;   // the same byte as it was before the call
  const uint8_t* end;    // past the block's bytes
};

// The n bytes of the next item, or null past the block's end; *changed tells
// whether the DLL changed them.
const uint8_t* otdll_take(OtdllReader* r, uint32_t n, bool* changed) {
  if (n > (uint32_t)(r->end - r->at)) {
    r->at = r->end;
    return nullptr;
  }
  const uint8_t* p = r->at;
  *changed = memcmp(p, r->sent, n) != 0;
  r->at += n;
  r->sent += n;
  return p;
}

void otdll_store(ObContext* ctx, int16_t group, OtValue* cell, uint16_t flags, uint16_t type, uint32_t data) {
  OtValue source;
  source.flags = flags;
  source.type = type;
  source.data.u32 = data;
  OT_SET_LVALUE(ctx, group, cell, &source, nullptr, 0);
}

void otdll_store_pointer(ObContext* ctx, int16_t group, OtValue* cell, uint16_t flags, uint16_t type, void* p) {
  OtValue source;
  source.flags = flags;
  source.type = type;
  source.data.ptr = p;
  OT_SET_LVALUE(ctx, group, cell, &source, nullptr, 0);
}

void otdll_get_item(ObContext* ctx, OtdllReader* r, OtValue* cell, int16_t group, int depth);

void otdll_get_array(ObContext* ctx, OtdllReader* r, OtValue* array, int depth) {
  uint32_t n = 0;
  int16_t group = OB_NO_GROUP;
  OtValue* items = otdll_array_items(ctx, array, &n, &group);
  for (uint32_t i = 0; i < n; ++i) otdll_get_item(ctx, r, &items[i], group, depth + 1);
}

void otdll_get_structure(ObContext* ctx, OtdllReader* r, OtValue* value, int16_t owner_group, int depth) {
  uint16_t n = 0;
  int16_t group = OB_NO_GROUP;
  OtValue* fields = otdll_structure_fields(ctx, value, owner_group, &n, &group);
  for (uint16_t i = 0; fields && i < n; ++i) otdll_get_item(ctx, r, &fields[i], group, depth + 1);
}

// Reads one item back.  An item whose bytes the DLL left as they were is not
// stored (a null item stays null).
void otdll_get_item(ObContext* ctx, OtdllReader* r, OtValue* cell, int16_t group, int depth) {
  if (depth > kNestingLimit) return;
  if (otdll_is_array(cell)) return otdll_get_array(ctx, r, cell, depth);
  if (otdll_is_structure(cell)) return otdll_get_structure(ctx, r, cell, group, depth);
  ObGroup* g = ob_group_by_id(ctx, group);
  if (!g) g = ctx->current_group;
  bool changed = false;
  const uint8_t* p = nullptr;
  switch (cell->type) {
    case OT_TYPE_INT: case OT_TYPE_UINT: case OT_TYPE_BOOLEAN: {
      if (!(p = otdll_take(r, 2, &changed)) || !changed) return;
      uint16_t w;
      memcpy(&w, p, 2);
      return otdll_store(ctx, group, cell, OT_FLAGS_INT16, cell->type, w);
    }
    case OT_TYPE_CHAR:
      if (!(p = otdll_take(r, 1, &changed)) || !changed) return;
      return otdll_store(ctx, group, cell, OT_FLAGS_INT16, OT_TYPE_CHAR, *p);
    case OT_TYPE_LONG: case OT_TYPE_ULONG: case OT_TYPE_REAL: {
      if (!(p = otdll_take(r, 4, &changed)) || !changed) return;
      uint32_t d;
      memcpy(&d, p, 4);
      return otdll_store(ctx, group, cell, cell->type == OT_TYPE_REAL ? OT_FLAGS_REAL : OT_FLAGS_INT32, cell->type, d);
    }
    case OT_TYPE_DOUBLE: case OT_TYPE_DECIMAL: {
      if (!(p = otdll_take(r, 8, &changed)) || !changed) return;
      double d;
      memcpy(&d, p, 8);
      if (cell->type == OT_TYPE_DOUBLE) {
        void* block = KVSTG_ALLOC(ctx->storage, 8, ctx->result_pool);
        memcpy(block, &d, 8);
        return otdll_store_pointer(ctx, group, cell, OT_FLAGS_POINTER, OT_TYPE_DOUBLE, block);
      }
      const OtDecimal* dec = ot_decimal();
      if (!dec) return;
      void* block = KVSTG_ALLOC(ctx->storage, 16, ctx->result_pool);
      dec->from_double(block, &d);
      return otdll_store_pointer(ctx, group, cell, OT_FLAGS_POINTER, OT_TYPE_DECIMAL, block);
    }
    case OT_TYPE_STRING: {
      if (!(p = otdll_take(r, 4, &changed))) return;
      const char* text;
      memcpy(&text, p, 4);
      if (text == otdll_own_data(ctx, g, cell)) return;  // the DLL may have written the characters in place
      if (!text || !*text) return otdll_store_pointer(ctx, group, cell, OT_FLAGS_POINTER | OT_FLAG_NULL, OT_TYPE_STRING, nullptr);
      return otdll_store_pointer(ctx, group, cell, OT_FLAGS_POINTER, OT_TYPE_STRING,
                                 OBSTRDUP(ctx, text, ctx->result_pool));
    }
    case OT_TYPE_DATE: case OT_TYPE_TIME: case OT_TYPE_DATETIME:
      otdll_take(r, 4, &changed);  // the DLL changes the cell's own value in place
      return;
    case OT_TYPE_BLOB: {
      if (!otdll_fixed_blob(cell)) {
        otdll_take(r, 4, &changed);  // a blob sent as a pointer is not stored back
        return;
      }
      uint8_t* data = static_cast<uint8_t*>(otdll_own_data(ctx, g, cell));
      if (!data) return;
      uint32_t length;
      memcpy(&length, data, 4);
      if ((p = otdll_take(r, length & 0xFFFFu, &changed)) && changed) KVSTG_HUGE_MEMCPY(data + 4, p, length & 0xFFFFu);
      return;
    }
    default:
      return;
  }
}

// --- one call ---

// What the first pass made of each parameter: the bytes it pushes.
struct OtdllArg {
  uint8_t bytes[kArgBytes];
  uint16_t count;
  OtValue* null_cell;  // a null variable whose data the DLL gets
  const void* watched; // where that data lies
  uint8_t before[8];   // its bytes before the call (4, or a double's 8)
  uint16_t watched_size;
};

// Remembers a null variable's data before the call.
void otdll_watch_null(OtdllArg* arg, OtValue* cell, const void* data, uint16_t size) {
  if (!(cell->flags & OT_FLAG_NULL) || !data) return;
  arg->null_cell = cell;
  arg->watched = data;
  arg->watched_size = size;
  memcpy(arg->before, data, size);
}

struct OtdllCall {
  ObContext* ctx;
  ObGroup* group;               // the declaring class's group
  const char* name;             // the function's script name
  OtdllArg* args;               // one per argument
  OtDllConversion* records;     // one per array or structure argument
  uint8_t** sent;               // the bytes of each record's block before the call
  uint16_t record_count;
  uint16_t owned;               // the three arrays are blocks of the temp sub-pool
};

int16_t otdll_unsupported(OtdllCall* call) {
  _RT_FORMATTED_ERROR(call->ctx->engine, kError510, call->name);
  return 0;
}

// A C block for an array or structure argument: a new conversion record.
bool otdll_convert_block(OtdllCall* call, OtdllArg* arg, OtValue* value, uint16_t by_value, uint16_t type) {
  ObContext* ctx = call->ctx;
  uint8_t* block = otdll_block_new(ctx);
  int16_t group = ctx->current_group ? ctx->current_group->id : OB_NO_GROUP;
  bool ok = block && (otdll_is_array(value) ? otdll_put_array(ctx, &block, value, 0)
                                            : otdll_put_structure(ctx, &block, value, group, 0));
  if (!ok) {
    otdll_block_free(ctx, block);
    return false;
  }
  OtDllConversion* r = &call->records[call->record_count];
  r->kind = otdll_is_array(value) ? OT_DLL_ARRAY : OT_DLL_STRUCTURE;
  r->block = block;
  r->value = value;
  r->by_value = by_value;
  r->type = type;
  uint8_t* sent = nullptr;
  if (!by_value) {
    uint32_t used = otdll_block_used(block);
    sent = static_cast<uint8_t*>(KVSTG_ALLOC(ctx->storage, used ? used : 1, ctx->temp_pool));
    if (used) KVSTG_HUGE_MEMCPY(sent, block, used);
  }
  call->sent[call->record_count++] = sent;
  memcpy(arg->bytes, &block, 4);
  arg->count = 4;
  return true;
}

void otdll_put_word(OtdllArg* arg, uint32_t word) {
  memcpy(arg->bytes, &word, 4);
  arg->count = 4;
}

void otdll_put_pointer(OtdllArg* arg, const void* p) { otdll_put_word(arg, (uint32_t)(uintptr_t)p); }

// A by-reference argument: the caller's cell.
bool otdll_convert_ref(OtdllCall* call, OtdllArg* arg, OtValue* cell, uint16_t type) {
  ObContext* ctx = call->ctx;
  if (!cell) {
    otdll_put_pointer(arg, nullptr);
    return true;
  }
  if (otdll_is_array(cell) || otdll_is_structure(cell)) return otdll_convert_block(call, arg, cell, 0, type);
  switch (cell->type) {
    case OT_TYPE_DOUBLE:
      // A variable not yet given its 8 bytes gets them: the DLL writes there.
      if (OT_VALUE_KIND(cell) == OT_KIND_POINTER && !cell->data.ptr)
        ot_init_default_value(ctx, cell, ctx->current_group, ctx->result_pool);
      otdll_put_pointer(arg, otdll_own_data(ctx, ctx->current_group, cell));
      otdll_watch_null(arg, cell, OT_VALUE_KIND(cell) == OT_KIND_POINTER ? cell->data.ptr : nullptr, 8);
      return true;
    case OT_TYPE_STRING:
      otdll_put_pointer(arg, otdll_own_data(ctx, ctx->current_group, cell));
      return true;
    case OT_TYPE_BLOB:
      // A blob of fixed size not made yet gets its bytes: the DLL fills them.
      if (otdll_fixed_blob(cell)) otdll_prepare_fixed_blob(ctx, ctx->current_group, cell);
      otdll_put_pointer(arg, otdll_blob_bytes(ctx, ctx->current_group, cell));
      return true;
    default:
      // A null variable that the DLL writes into is null no longer.
      otdll_watch_null(arg, cell, &cell->data, 4);
      otdll_put_pointer(arg, &cell->data);
      return true;
  }
}

// A by-value argument, converted to its declared type; 0 after 510.
int16_t otdll_convert_value(OtdllCall* call, OtdllArg* arg, OtValue* value, uint16_t type) {
  ObContext* ctx = call->ctx;
  if (otdll_is_array(value) || otdll_is_structure(value))
    return otdll_convert_block(call, arg, value, 1, type) ? 1 : 0;
  switch (type) {
    case OT_TYPE_INT: otdll_put_word(arg, (uint32_t)(int32_t)OT_GET_INT_VALUE(ctx, value)); return 1;
    case OT_TYPE_UINT: otdll_put_word(arg, OT_GET_UINT_VALUE(ctx, value)); return 1;
    case OT_TYPE_BOOLEAN: case OT_TYPE_CHAR: otdll_put_word(arg, value->data.w[0]); return 1;
    case OT_TYPE_LONG: otdll_put_word(arg, (uint32_t)OT_GET_LONG_VALUE(ctx, value)); return 1;
    case OT_TYPE_ULONG: otdll_put_word(arg, OT_GET_ULONG_VALUE(ctx, value)); return 1;
    case OT_TYPE_REAL: {
      float f = 0;
      OT_GET_FLOAT_VALUE(ctx, value, &f);
      memcpy(arg->bytes, &f, 4);
      arg->count = 4;
      return 1;
    }
    case OT_TYPE_DOUBLE: case OT_TYPE_DECIMAL: {
      double d = 0;
      OT_GET_DOUBLE_VALUE(ctx, value, &d);
      memcpy(arg->bytes, &d, 8);
      arg->count = 8;
      return 1;
    }
    case OT_TYPE_STRING: case OT_TYPE_DATE: case OT_TYPE_TIME: case OT_TYPE_DATETIME:
      if (value->type != type) return otdll_unsupported(call);
      otdll_put_pointer(arg, otdll_own_data(ctx, ctx->current_group, value));
      return 1;
    case OT_TYPE_BLOB:
      if (value->type != type) return otdll_unsupported(call);
      if (otdll_fixed_blob(value)) otdll_prepare_fixed_blob(ctx, ctx->current_group, value);
      otdll_put_pointer(arg, otdll_blob_bytes(ctx, ctx->current_group, value));
      return 1;
    default:
      return otdll_unsupported(call);  // any, cursor, dbproc, basictype, classes
  }
}

// The first pass over the parameters; 1, or 0 after 510 or a failed C block.
int16_t otdll_convert_args(OtdllCall* call, const ObFuncDecl* decl, OtValue* values, uint16_t count) {
  uint16_t declared = decl->flags & OB_FUNC_ARGCOUNT_MASK;
  const ObFormalArg* formal = ob_member_func_args(call->group, *decl);
  for (uint16_t i = 0; i < count; ++i) {
    OtValue* v = &values[i];
    if (i < declared && formal && otdll_pass_mode(&formal[i]) == 0) {
      // The record refers to the caller's cell; a plain value (a caller that
      // had no variable to pass) stands for its own cell.
      OtValue* cell = otdll_is_reference(v) ? static_cast<OtValue*>(v->data.ptr) : v;
      if (!otdll_convert_ref(call, &call->args[i], cell, formal[i].type)) return 0;
      continue;
    }
    // A record of the reference pass modes refers to the argument's stack
    // entry, whose value is taken.
    uint16_t type = i < declared && formal ? formal[i].type : v->type;
    if (otdll_is_reference(v)) {
      if (!v->data.ptr) {  // no entry: zero bytes of the declared size
        memset(call->args[i].bytes, 0, kArgBytes);
        call->args[i].count = type == OT_TYPE_DOUBLE || type == OT_TYPE_DECIMAL ? 8 : 4;
        continue;
      }
      v = static_cast<OtValue*>(v->data.ptr);
    }
    int16_t r = otdll_convert_value(call, &call->args[i], v, type);
    if (r != 1) return r;
  }
  return 1;
}

// The null value of a return type, after a continued 542.
void otdll_null_result(ObContext* ctx, uint16_t type) {
  uint8_t zeros[16];
  memset(zeros, 0, sizeof zeros);
  OtValue v;
  v.type = type;
  v.data.u32 = 0;
  switch (type) {
    case OT_TYPE_VOID: return;
    case OT_TYPE_DOUBLE: return OT_SET_RETURN_DOUBLE(ctx, zeros, 1);
    case OT_TYPE_DECIMAL: {
      void* block = KVSTG_ALLOC(ctx->storage, 16, ctx->result_pool);
      memset(block, 0, 16);
      return OT_SET_RETURN_DEC(ctx, block, 1);
    }
    case OT_TYPE_LONG: case OT_TYPE_ULONG: v.flags = OT_FLAGS_INT32 | OT_FLAG_NULL; break;
    case OT_TYPE_REAL: v.flags = OT_FLAGS_REAL | OT_FLAG_NULL; break;
    case OT_TYPE_STRING: case OT_TYPE_DATE: case OT_TYPE_TIME: case OT_TYPE_DATETIME: case OT_TYPE_BLOB:
      v.flags = OT_FLAGS_POINTER | OT_FLAG_NULL;
      break;
    default: v.flags = OT_FLAGS_INT16 | OT_FLAG_NULL; break;
  }
  OT_SET_RETURN_VAL(ctx, &v);
}

// The raw result into the return slot; 1, or 0 after 510.
int16_t otdll_convert_result(OtdllCall* call, uint16_t type, const uint8_t* raw) {
  ObContext* ctx = call->ctx;
  OtValue v;
  v.type = type;
  v.data.u32 = 0;
  switch (type) {
    case OT_TYPE_VOID:
      return 1;
    case OT_TYPE_INT: case OT_TYPE_UINT: case OT_TYPE_BOOLEAN: case OT_TYPE_CHAR:
      v.flags = OT_FLAGS_INT16;
      memcpy(&v.data.w[0], raw, 2);
      break;
    case OT_TYPE_LONG: case OT_TYPE_ULONG:
      v.flags = OT_FLAGS_INT32;
      memcpy(&v.data.u32, raw, 4);
      break;
    case OT_TYPE_REAL:
      v.flags = OT_FLAGS_REAL;
      memcpy(&v.data.real, raw, 4);
      break;
    case OT_TYPE_DOUBLE:
      OT_SET_RETURN_DOUBLE(ctx, raw, 0);
      return 1;
    case OT_TYPE_DECIMAL: {
      const OtDecimal* dec = ot_decimal();
      if (!dec) return otdll_unsupported(call);
      double d;
      memcpy(&d, raw, 8);
      void* block = KVSTG_ALLOC(ctx->storage, 16, ctx->result_pool);
      dec->from_double(block, &d);
      OT_SET_RETURN_DEC(ctx, block, 0);
      return 1;
    }
    case OT_TYPE_STRING: {
      const char* text;
      memcpy(&text, raw, 4);
      v.flags = OT_FLAGS_POINTER;
      v.data.ptr = OBSTRDUP(ctx, text ? text : "", ctx->result_pool);
      break;
    }
    case OT_TYPE_DATE: case OT_TYPE_TIME: case OT_TYPE_DATETIME: {
      const void* p;
      memcpy(&p, raw, 4);
      void* block = KVSTG_ALLOC(ctx->storage, kDateBytes, ctx->result_pool);
      if (p)
        memcpy(block, p, kDateBytes);
      else
        memset(block, 0, kDateBytes);
      v.flags = OT_FLAGS_POINTER;
      v.data.ptr = block;
      break;
    }
    default:
      return otdll_unsupported(call);  // a blob (its size is unknown) and the rest
  }
  OT_SET_RETURN_VAL(ctx, &v);
  return 1;
}

// Copies back every block passed by reference; a null variable whose data
// the DLL changed loses its null flag.
void otdll_copy_back(OtdllCall* call, uint16_t count) {
  for (uint16_t i = 0; i < count; ++i) {
    OtdllArg& a = call->args[i];
    if (a.null_cell && memcmp(a.watched, a.before, a.watched_size) != 0)
      a.null_cell->flags &= (uint16_t)~OT_FLAG_NULL;
  }
  for (uint16_t i = 0; i < call->record_count; ++i) {
    OtDllConversion* r = &call->records[i];
    if (r->by_value || !call->sent[i]) continue;
    OtdllReader reader{r->block, call->sent[i], r->block + otdll_block_used(r->block)};
    int16_t group = call->ctx->current_group ? call->ctx->current_group->id : OB_NO_GROUP;
    if (r->kind == OT_DLL_ARRAY)
      otdll_get_array(call->ctx, &reader, r->value, 0);
    else
      otdll_get_structure(call->ctx, &reader, r->value, group, 0);
  }
}

void otdll_free_call(OtdllCall* call) {
  ObContext* ctx = call->ctx;
  for (uint16_t i = 0; i < call->record_count; ++i) {
    otdll_block_free(ctx, call->records[i].block);
    if (call->sent[i]) KVSTG_FREE(ctx->storage, call->sent[i]);
  }
  if (!call->owned) return;
  if (call->records) KVSTG_FREE(ctx->storage, call->records);
  if (call->sent) KVSTG_FREE(ctx->storage, call->sent);
  if (call->args) KVSTG_FREE(ctx->storage, call->args);
}

// The module of the file name in the run's list of libraries, 0 when the
// list has none of that name.
uint16_t otdll_listed(RtEngineContext* rt, const char* file) {
  if (!rt || !rt->dlls) return 0;
  ShListNode* node = rt->dlls->first;
  for (uint16_t i = 0; node && i < rt->dlls->count; ++i, node = node->next) {
    const OtDllCacheEntry* e = static_cast<const OtDllCacheEntry*>(node->item);
    if (e && e->name && strcmp(e->name, file) == 0) return e->module;
  }
  return 0;
}

// The library of the file name: the list's entry, else loaded and added.
// Its module handle, or 0 when it failed to load.
uint16_t otdll_library(ObContext* ctx, RtEngineContext* rt, const char* file) {
  if (uint16_t listed = otdll_listed(rt, file)) return listed;
  int16_t ok = 0, loaded = 0;
  HINSTANCE module = OS_OPENLIB(file, &ok, &loaded);
  if (!ok) return 0;
  if (loaded) {
    if (!rt->dlls) rt->dlls = SHLIST_NEW(ctx->storage, ctx->perm_pool);
    OtDllCacheEntry* e = static_cast<OtDllCacheEntry*>(KVSTG_ALLOC(ctx->storage, sizeof *e, ctx->perm_pool));
    e->module = module;
    e->name = OBSTRDUP(ctx, file, ctx->perm_pool);
    SHLIST_INSERT(rt->dlls, e);
  }
  return module;
}

// --- prepared calls ---
//
// What a call finds out about its declaration before converting anything
// (the group of the declaring class, where the parameter descriptors lie,
// the result size, the entry address and that its library is in the run's
// list) is kept per declaration and used again by the next call.  A call
// first checks what was kept against what it would read itself: the
// declaration's bytes, each descriptor's pass mode and type, the group
// table's slot and its lock, the routine table's cached address, the run's
// library list (the same list with as many libraries, none closed since);
// when anything differs it takes the full route and keeps what that found.
//
// With a prepared declaration, arguments whose bytes are read straight from
// the values (numbers, a variable's own cell, a text or date the value
// already holds) are put into the argument block at the offsets the
// declared types give, and the call is made at once.  Anything else (arrays
// and structures, constant texts that get their own copy, blobs, arguments
// beyond or short of the declared count, a type that reports 510) takes the
// full route, which converts from scratch: the same bytes either way.
//
// The table is library-wide, as the argument builder's block is: external
// calls run one at a time (a task runs only while it holds the processor).
// A call made while a library's callee runs (a call-back, or another task
// while the callee waits) may take the slot, so nothing after the call
// reads it.

constexpr uint16_t kPlanArgs = 16;   // declarations of up to this many parameters are prepared
constexpr uint16_t kPlanSlots = 16;  // prepared declarations kept

std::atomic<uint32_t> g_lists_closed{0};  // bumped whenever a run's library list is closed

// The integer types read straight from a value: 1 int, 2 uint, 3 long or
// ulong; 0 for the rest.
constexpr uint8_t kIntegerRead[OT_TYPE_OBJHANDLE + 1] = {
    0, 1, 3, 0, 0, 0, 0, 0, 0, 2, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0};

struct OtdllPlan {
  const ObFuncListEntry* routine;  // null: an empty slot
  const ObFuncDecl* decl_at;
  const ObClassEntry* cls;
  ObContext* ctx;
  RtEngineContext* rt;
  uint32_t decl[6];                // the declaration's bytes when prepared
  ObGroup* group;                  // the declaring class's group
  uint16_t group_id;               //   and its slot in the group table
  const ObConstPool* pool;         // its name table, holding the descriptors
  const uint8_t* formal_at;        // the descriptors (null without parameters)
  const uint8_t* pool_data;
  uint32_t formal_end;             // offset past the descriptors
  uint32_t formal[kPlanArgs];      // each descriptor's mode and type words
  uint32_t entry;                  // the routine table's cached address
  const ShList* list;              // the run's library list when prepared,
  uint16_t list_count;             //   its count,
  uint32_t lists_closed;           //   and g_lists_closed
  uint16_t declared;
  uint16_t result_size;            // 0: the return type reports 510
  uint16_t block_size;             // argument bytes of a call with every parameter
  uint8_t offset[kPlanArgs];       // each parameter's place in the block
  uint8_t integer[kPlanArgs];      // by value as 1 int, 2 uint, 3 long or ulong; else 0
  uint32_t shape[kPlanArgs];       // the flags and type words of the last plain integer
                                   //   value passed for an integer parameter, 0: none
  uint8_t read[kPlanArgs];         //   and how its bits are read: 0 the low 16 bits
                                   //   sign-extended, 1 zero-extended, 2 all 32 bits
};

OtdllPlan g_plans[kPlanSlots];

OtdllPlan* otdll_plan_slot(const ObFuncListEntry* routine) {
  uintptr_t k = reinterpret_cast<uintptr_t>(routine);
  return &g_plans[((k >> 3) ^ (k >> 7)) & (kPlanSlots - 1)];
}

uint32_t otdll_word_at(const void* p) {
  uint32_t w;
  memcpy(&w, p, 4);
  return w;
}

// A descriptor's pass mode and type words.
uint32_t otdll_formal_word(const uint8_t* formal, uint16_t i) {
  return otdll_word_at(formal + i * sizeof(ObFormalArg) + offsetof(ObFormalArg, mode));
}

// True when the kept preparation still says what the full route would find
// for the group and the entry address.
bool otdll_plan_holds(const OtdllPlan* p, ObContext* ctx, ObClassEntry* cls, const ObFuncListEntry* routine) {
  static_assert(sizeof(ObFuncDecl) == 24 && offsetof(ObFormalArg, type) == 2, "declaration words");
  const uint8_t* d = reinterpret_cast<const uint8_t*>(routine->decl);
  RtEngineContext* rt = ctx->engine;
  if (p->routine != routine || p->decl_at != routine->decl || p->ctx != ctx || p->cls != cls || p->rt != rt ||
      routine->zero != p->entry)
    return false;
  // The declaration's 24 bytes against the kept ones, 16 and 8 at a time.
  __m128i head = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(d)),
                                _mm_loadu_si128(reinterpret_cast<const __m128i*>(p->decl)));
  __m128i tail = _mm_cmpeq_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(d + 16)),
                                _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p->decl + 4)));
  bool differ = _mm_movemask_epi8(_mm_and_si128(head, tail)) != 0xFFFF;
  const ShList* list = rt->dlls;
  if (differ || list != p->list || list->count != p->list_count ||
      p->lists_closed != g_lists_closed.load(std::memory_order_relaxed))
    return false;
  // The group table's slot first: the group is read only while it is loaded.
  ObGroup* g = p->group;
  uint16_t id = p->group_id;
  if (id >= ctx->group_count || !ctx->group_table) return false;
  const ObGroupEntry& slot = ctx->group_table[id];
  if (slot.group != g || g->id != (int16_t)id || (rt->group_check && slot.lock == OB_LOCK_WRITE)) return false;
  const ObTypedef* td = g->typedef_rec;
  const ObTypeDescriptor* t = td ? td->types : nullptr;
  if (!t || !t->entries || cls < t->entries || cls >= t->entries + t->entry_count) return false;
  return true;  // the descriptors are checked by the call that reads them through the plan
}

// True when the parameter descriptors still lie where they were and hold
// the pass modes and types the plan keeps.
bool otdll_plan_formals_hold(const OtdllPlan* p) {
  if (!p->declared) return true;
  const ObConstPool* pool = p->group->typedef_rec->pool_rec;
  return pool == p->pool && pool->data == p->pool_data && pool->data_length >= p->formal_end;
}

// Keeps what the full route found for the declaration (entry address
// resolved, its library listed), or leaves the slot empty when the
// declaration cannot be prepared.
void otdll_plan_keep(OtdllPlan* p, ObContext* ctx, ObClassEntry* cls, ObFuncListEntry* routine, ObGroup* group) {
  p->routine = nullptr;
  RtEngineContext* rt = ctx->engine;
  const ObFuncDecl* decl = routine->decl;
  if (!rt || !rt->dlls || !group || !routine->zero || group->id < 0 || group->id >= ctx->group_count ||
      !ctx->group_table || ctx->group_table[group->id].group != group || otdll_class_group(ctx, cls) != group)
    return;
  uint16_t declared = decl->flags & OB_FUNC_ARGCOUNT_MASK;
  if (declared > kPlanArgs) return;
  const char* file = ob_member_text(group, decl->kind_value);
  if (!otdll_listed(rt, file ? file : "")) return;
  const ObFormalArg* formal = ob_member_func_args(group, *decl);
  if (declared && !formal) return;
  uint16_t size = 0;
  for (uint16_t i = declared; i-- > 0;) {
    uint16_t t = formal[i].type;
    p->offset[i] = (uint8_t)size;
    p->formal[i] = otdll_formal_word(reinterpret_cast<const uint8_t*>(formal), i);
    p->integer[i] = otdll_pass_mode(&formal[i]) != 0 && t <= OT_TYPE_OBJHANDLE ? kIntegerRead[t] : 0;
    p->shape[i] = 0;
    size = (uint16_t)(size + (otdll_pass_mode(&formal[i]) != 0 && (t == OT_TYPE_DOUBLE || t == OT_TYPE_DECIMAL) ? 8 : 4));
  }
  if (declared) {
    p->pool = group->typedef_rec->pool_rec;
    p->pool_data = p->pool->data;
    p->formal_at = reinterpret_cast<const uint8_t*>(formal);
    p->formal_end = (decl->args & 0xFFFFu) + (uint32_t)declared * sizeof(ObFormalArg);
  } else {
    p->pool = nullptr;
    p->pool_data = nullptr;
    p->formal_at = nullptr;
    p->formal_end = 0;
  }
  p->block_size = size;
  p->declared = declared;
  p->result_size = ot_dll_result_size(decl->return_type);
  p->decl_at = decl;
  memcpy(p->decl, decl, sizeof p->decl);
  p->cls = cls;
  p->ctx = ctx;
  p->rt = rt;
  p->group = group;
  p->group_id = (uint16_t)group->id;
  p->entry = routine->zero;
  p->list = rt->dlls;
  p->list_count = rt->dlls->count;
  p->lists_closed = g_lists_closed.load(std::memory_order_relaxed);
  p->routine = routine;
}

// A null variable the callee gets the data of (as otdll_watch_null keeps).
struct OtdllWatch {
  OtValue* cell;
  const void* at;
  uint16_t size;
  uint8_t before[8];
};

void otdll_quick_watch(OtdllWatch* w, uint16_t* n, OtValue* cell, const void* data, uint16_t size) {
  if (!(cell->flags & OT_FLAG_NULL) || !data) return;
  OtdllWatch& x = w[(*n)++];
  x.cell = cell;
  x.at = data;
  x.size = size;
  memcpy(x.before, data, size);
}

// A number read as the conversion to `type` (int, uint, long, ulong)
// reads it: straight from the four integer kinds, through the value reader
// for the rest.
uint32_t otdll_quick_bits(ObContext* ctx, OtValue* v, uint16_t type) {
  uint32_t bits;
  switch (v->type <= OT_TYPE_OBJHANDLE ? kIntegerRead[v->type] : 0) {
    case 1: bits = (uint32_t)(int32_t)v->data.s[0]; break;
    case 2: bits = v->data.w[0]; break;
    case 3: bits = v->data.u32; break;
    default:
      switch (type) {
        case OT_TYPE_INT: return (uint32_t)(int32_t)OT_GET_INT_VALUE(ctx, v);
        case OT_TYPE_UINT: return OT_GET_UINT_VALUE(ctx, v);
        case OT_TYPE_LONG: return (uint32_t)OT_GET_LONG_VALUE(ctx, v);
        default: return OT_GET_ULONG_VALUE(ctx, v);
      }
  }
  switch (type) {
    case OT_TYPE_INT: return (uint32_t)(int32_t)(int16_t)bits;
    case OT_TYPE_UINT: return (uint16_t)bits;
    default: return bits;
  }
}

// The bytes one argument pushes when they are read from the values alone
// (the conversions of otdll_convert_ref / otdll_convert_value that make
// nothing and report nothing); false leaves the call to the full route.
bool otdll_quick_arg(ObContext* ctx, OtValue* v, uint32_t formal, uint8_t* out, OtdllWatch* w, uint16_t* watched) {
  uint16_t type = (uint16_t)(formal >> 16);
  uint32_t word = 0;
  if ((formal & 7u) == 0) {
    OtValue* cell = otdll_is_reference(v) ? static_cast<OtValue*>(v->data.ptr) : v;
    if (cell) {
      if (otdll_is_array(cell) || otdll_is_structure(cell)) return false;
      switch (cell->type) {
        case OT_TYPE_DOUBLE:
          if (OT_VALUE_KIND(cell) != OT_KIND_POINTER || !cell->data.ptr) return false;
          otdll_quick_watch(w, watched, cell, cell->data.ptr, 8);
          word = (uint32_t)(uintptr_t)cell->data.ptr;
          break;
        case OT_TYPE_STRING:
          if (OT_VALUE_KIND(cell) == OT_KIND_CONSTREF) return false;
          if (OT_VALUE_KIND(cell) == OT_KIND_POINTER) word = (uint32_t)(uintptr_t)cell->data.ptr;
          break;
        case OT_TYPE_BLOB:
          return false;
        default:
          otdll_quick_watch(w, watched, cell, &cell->data, 4);
          word = (uint32_t)(uintptr_t)&cell->data;
          break;
      }
    }
    memcpy(out, &word, 4);
    return true;
  }
  if (otdll_is_reference(v)) {
    if (!v->data.ptr) {  // no entry: zero bytes of the declared size
      memset(out, 0, type == OT_TYPE_DOUBLE || type == OT_TYPE_DECIMAL ? 8 : 4);
      return true;
    }
    v = static_cast<OtValue*>(v->data.ptr);
  }
  if (otdll_is_array(v) || otdll_is_structure(v)) return false;
  switch (type) {
    case OT_TYPE_INT: case OT_TYPE_UINT: case OT_TYPE_LONG: case OT_TYPE_ULONG:
      word = otdll_quick_bits(ctx, v, type);
      break;
    case OT_TYPE_BOOLEAN: case OT_TYPE_CHAR:
      word = v->data.w[0];
      break;
    case OT_TYPE_REAL: {
      float f = 0;
      OT_GET_FLOAT_VALUE(ctx, v, &f);
      memcpy(out, &f, 4);
      return true;
    }
    case OT_TYPE_DOUBLE: case OT_TYPE_DECIMAL: {
      double d = 0;
      OT_GET_DOUBLE_VALUE(ctx, v, &d);
      memcpy(out, &d, 8);
      return true;
    }
    case OT_TYPE_STRING: case OT_TYPE_DATE: case OT_TYPE_TIME: case OT_TYPE_DATETIME:
      if (v->type != type || OT_VALUE_KIND(v) == OT_KIND_CONSTREF) return false;
      if (OT_VALUE_KIND(v) == OT_KIND_POINTER) word = (uint32_t)(uintptr_t)v->data.ptr;
      break;
    case OT_TYPE_BLOB:
      if (v->type != type || otdll_fixed_blob(v) || OT_VALUE_KIND(v) == OT_KIND_CONSTREF) return false;
      if (OT_VALUE_KIND(v) == OT_KIND_POINTER && v->data.ptr)
        word = (uint32_t)(uintptr_t)(static_cast<uint8_t*>(v->data.ptr) + 4);  // past the length
      break;
    default:
      return false;  // the types that report 510
  }
  memcpy(out, &word, 4);
  return true;
}

// The result, the watched variables and the halt check after a call made
// by either route.
int16_t otdll_after_call(OtdllCall* call, int16_t balanced, uint16_t return_type, const uint8_t* raw) {
  ObContext* ctx = call->ctx;
  RtEngineContext* rt = ctx->engine;
  int16_t result;
  if (!balanced) {
    result = _RT_FORMATTED_ERROR(rt, kError542, call->name);
    if (result == 1) otdll_null_result(ctx, return_type);
  } else {
    result = otdll_convert_result(call, return_type, raw);
  }
  return result;
}

// A call of a prepared declaration whose arguments are all read from their
// values: the block put together at the prepared offsets, the call, the
// result and the watched variables.  *taken is false when an argument needs
// the full route (nothing was done then).
inline __attribute__((always_inline)) int16_t otdll_quick_call(ObContext* ctx, const char* name, OtValue* values, uint16_t count,
                                                   const ObFuncDecl* decl, OtdllPlan* plan, bool* taken) {
  uint8_t block[kPlanArgs * kArgBytes];
  OtdllWatch watches[kPlanArgs];
  uint16_t watched = 0;
  if (!otdll_plan_formals_hold(plan)) {
    *taken = false;
    return 0;
  }
  uint32_t differ = 0;
  for (uint16_t i = 0; i < count; ++i) {
    differ |= otdll_formal_word(plan->formal_at, i) ^ plan->formal[i];
    // The usual case inline: a plain integer by value for an integer
    // parameter (no array, reference or instance); a value of the same
    // flags and type as the last one is read as that one was.
    const OtValue* v = &values[i];
    uint32_t shape = otdll_word_at(v);
    if (shape == plan->shape[i]) {
      uint8_t how = plan->read[i];
      uint32_t bits = how == 0 ? (uint32_t)(int32_t)v->data.s[0] : how == 1 ? v->data.w[0] : v->data.u32;
      memcpy(block + plan->offset[i], &bits, 4);
      continue;
    }
    uint8_t read = v->type <= OT_TYPE_OBJHANDLE ? kIntegerRead[v->type] : 0;
    uint16_t f = v->flags;
    if (plan->integer[i] && read && !(f & OT_FLAG_COMPLEX) &&
        (f & OT_FLAG_VARKIND_MASK) != (OT_VARKIND_ARGREF << OT_FLAG_VARKIND_SHIFT) &&
        (f & OT_FLAG_KIND_MASK) != OT_KIND_FLAGS(OT_KIND_INSTREF)) {
      // int: the low 16 bits sign-extended; uint: zero-extended; long and
      // ulong: an int sign-extended, a uint zero-extended, the rest whole.
      uint8_t how = plan->integer[i] == 1 ? 0 : plan->integer[i] == 2 ? 1 : read == 1 ? 0 : read == 2 ? 1 : 2;
      uint32_t bits = how == 0 ? (uint32_t)(int32_t)v->data.s[0] : how == 1 ? v->data.w[0] : v->data.u32;
      plan->shape[i] = shape;
      plan->read[i] = how;
      memcpy(block + plan->offset[i], &bits, 4);
      continue;
    }
    if (!otdll_quick_arg(ctx, &values[i], plan->formal[i], block + plan->offset[i], watches, &watched)) {
      *taken = false;
      return 0;
    }
  }
  if (differ) {  // a descriptor changed: what was put together is not used
    *taken = false;
    return 0;
  }
  *taken = true;
  uint8_t raw[kResultBytes];
  memset(raw, 0, sizeof raw);
  FARPROC entry = reinterpret_cast<FARPROC>((uintptr_t)plan->entry);
  // The table's slot may be taken during the call: nothing after it reads
  // the plan.
  int16_t balanced;
  if (plan->result_size <= 4) {  // the return register: the block's words as they are
    uint32_t eax = 0;
    balanced = os_call_words(entry, block, plan->block_size, &eax);
    if (plan->result_size == 4) memcpy(raw, &eax, 4);
    else memcpy(raw, &eax, 2);
  } else {
    balanced = OS_CALLC(entry, count ? block : nullptr, plan->block_size, raw, plan->result_size);
  }
  int16_t result = 1;
  uint16_t return_type = decl->return_type;
  if (balanced && (return_type == OT_TYPE_LONG || return_type == OT_TYPE_ULONG)) {
    OtValue r{OT_FLAGS_INT32, return_type, {0}};  // as otdll_convert_result makes it
    memcpy(&r.data.u32, raw, 4);
    OT_SET_RETURN_VAL(ctx, &r);
  } else if (balanced && (return_type == OT_TYPE_INT || return_type == OT_TYPE_UINT ||
                          return_type == OT_TYPE_BOOLEAN || return_type == OT_TYPE_CHAR)) {
    OtValue r{OT_FLAGS_INT16, return_type, {0}};
    memcpy(&r.data.w[0], raw, 2);
    OT_SET_RETURN_VAL(ctx, &r);
  } else {
    OtdllCall call;
    call.ctx = ctx;
    call.name = name ? name : "";
    result = otdll_after_call(&call, balanced, return_type, raw);
  }
  if (result == 1)
    for (uint16_t k = 0; k < watched; ++k)
      if (memcmp(watches[k].at, watches[k].before, watches[k].size) != 0)
        watches[k].cell->flags &= (uint16_t)~OT_FLAG_NULL;
  RtEngineContext* rt = ctx->engine;
  if (result == 1 && rt && rt->halted) result = 0;  // the DLL halted the run
  return result;
}

// The full route: every argument converted (C blocks, own copies, default
// instances, 510), the block, the call, the result and the copy-back.
__attribute__((noinline)) int16_t otdll_full_call(ObContext* ctx, ObGroup* group, FARPROC entry, const char* name,
                                                  OtValue* values, uint16_t count, const ObFuncDecl* decl) {
  RtEngineContext* rt = ctx->engine;
  OtdllCall call{};
  call.ctx = ctx;
  call.group = group;
  call.name = name ? name : "";
  uint8_t raw[kResultBytes];
  memset(raw, 0, sizeof raw);
  // A call of a few arguments keeps its records on the stack.
  OtdllArg local_args[kLocalArgs];
  OtDllConversion local_records[kLocalArgs];
  uint8_t* local_sent[kLocalArgs];
  if (count <= kLocalArgs) {
    call.args = local_args;
    call.records = local_records;
    call.sent = local_sent;
  } else {
    call.owned = 1;
    call.args = static_cast<OtdllArg*>(KVSTG_ALLOC(ctx->storage, count * sizeof(OtdllArg), ctx->temp_pool));
    call.records =
        static_cast<OtDllConversion*>(KVSTG_ALLOC(ctx->storage, count * sizeof(OtDllConversion), ctx->temp_pool));
    call.sent = static_cast<uint8_t**>(KVSTG_ALLOC(ctx->storage, count * sizeof(uint8_t*), ctx->temp_pool));
    if (!call.args || !call.records || !call.sent) {
      otdll_free_call(&call);
      return 0;
    }
  }
  memset(call.args, 0, count * sizeof(OtdllArg));
  int16_t result = otdll_convert_args(&call, decl, values, count);
  uint16_t result_size = result == 1 ? ot_dll_result_size(decl->return_type) : 0;
  if (result == 1 && !result_size) result = otdll_unsupported(&call);
  if (result != 1) {
    otdll_free_call(&call);
    return result;
  }

  // The argument block, from the last parameter to the first, each part
  // padded to an even length: the block the argument builder makes, put
  // together on the stack when it is small; otherwise built by it (nothing
  // else may build one until the call is made).
  uint32_t total = 0;
  for (uint16_t i = 0; i < count; ++i) total += (call.args[i].count + 1u) & ~1u;
  uint8_t local_block[kLocalBlockBytes];
  void* block = nullptr;
  uint16_t size = 0;
  bool built = total > sizeof local_block;
  if (!built) {
    for (uint16_t i = count; i-- > 0;) {
      uint16_t n = call.args[i].count;
      if (!n) continue;
      memcpy(local_block + size, call.args[i].bytes, n);
      size = (uint16_t)(size + n);
      if (n & 1) local_block[size++] = 0;
    }
    if (size) block = local_block;
  } else {
    OS_VABUILD_START(ctx->storage, ctx->temp_pool);
    for (uint16_t i = count; i-- > 0;) OS_VABUILD_ADD(ctx->storage, call.args[i].bytes, call.args[i].count);
    block = OS_VABUILD_END(ctx->storage, &size);
  }
  int16_t balanced = OS_CALLC(entry, block, size, raw, result_size);
  if (built && block) KVSTG_FREE(ctx->storage, block);

  result = otdll_after_call(&call, balanced, decl->return_type, raw);
  if (result == 1) otdll_copy_back(&call, count);
  if (result == 1 && rt && rt->halted) result = 0;  // the DLL halted the run
  otdll_free_call(&call);
  return result;
}

}  // namespace

extern "C" {

uint16_t ot_dll_result_size(uint16_t type) {
  switch (type) {
    case OT_TYPE_VOID: case OT_TYPE_INT: case OT_TYPE_BOOLEAN: case OT_TYPE_UINT: case OT_TYPE_CHAR:
      return 2;
    case OT_TYPE_LONG: case OT_TYPE_ULONG: case OT_TYPE_STRING: case OT_TYPE_BLOB: case OT_TYPE_DATE:
    case OT_TYPE_TIME: case OT_TYPE_DATETIME:
      return 4;
    case OT_TYPE_REAL: case OT_TYPE_DOUBLE: case OT_TYPE_DECIMAL:
      return 8;
    default:
      return 0;
  }
}

FARPROC ot_resolve_dll_function(ObContext* ctx, ObClassEntry* cls, ObFuncListEntry* routine, const char* name) {
  if (!ctx || !routine || !routine->decl) return nullptr;
  RtEngineContext* rt = ctx->engine;
  ObGroup* group = otdll_class_group(ctx, cls);
  const ObFuncDecl* decl = routine->decl;
  const char* file = ob_member_text(group, decl->kind_value);
  if (!file) file = "";
  uint16_t module = rt ? otdll_library(ctx, rt, file) : 0;
  if (!module) {
    _RT_FORMATTED_ERROR(rt, kError514, file);
    return nullptr;
  }
  const char* entry = (decl->alias & 0xFFFFu) == 0xFFFFu ? nullptr : ob_member_text(group, decl->alias);
  if (!entry) entry = name ? name : "";
  FARPROC address = OS_GET_FUNCPTR(entry, module);
  if (!address) {
    _RT_FORMATTED_ERROR(rt, kError515, entry);
    return nullptr;
  }
  routine->zero = (uint32_t)(uintptr_t)address;
  return address;
}

FARPROC ot_dll_entry(ObContext* ctx, ObClassEntry* cls, ObFuncListEntry* routine, const char* name) {
  if (!ctx || !routine || !routine->decl) return nullptr;
  RtEngineContext* rt = ctx->engine;
  ObGroup* group = otdll_class_group(ctx, cls);
  FARPROC entry = reinterpret_cast<FARPROC>((uintptr_t)routine->zero);
  if (entry && rt && rt->group_check && group && group->id >= 0 && group->id < ctx->group_count &&
      ctx->group_table[group->id].lock == OB_LOCK_WRITE)
    entry = nullptr;  // the declaring group is being changed: look the entry up again
  if (entry) {
    // An address cached in an earlier run went with its library (the end of
    // a run closes the libraries it loaded).
    const char* file = ob_member_text(group, routine->decl->kind_value);
    if (!otdll_listed(rt, file ? file : "")) entry = nullptr;
  }
  if (!entry) entry = ot_resolve_dll_function(ctx, cls, routine, name);
  return entry;
}

int16_t ot_call_external(ObContext* ctx, ObClassEntry* cls, const char* name, OtValue* values, uint16_t count,
                         ObFuncListEntry* routine) {
  if (!ctx || !routine || !routine->decl || (count && !values)) return 0;
  const ObFuncDecl* decl = routine->decl;
  OtdllPlan* plan = otdll_plan_slot(routine);
  if (otdll_plan_holds(plan, ctx, cls, routine)) {
    if (count == plan->declared && plan->result_size) {
      bool taken = false;
      int16_t result = otdll_quick_call(ctx, name, values, count, decl, plan, &taken);
      if (taken) return result;
    }
    return otdll_full_call(ctx, plan->group, reinterpret_cast<FARPROC>((uintptr_t)plan->entry), name, values, count,
                           decl);
  }
  ObGroup* group = otdll_class_group(ctx, cls);
  FARPROC entry = ot_dll_entry(ctx, cls, routine, name);
  if (!entry) return 0;
  otdll_plan_keep(plan, ctx, cls, routine, group);
  return otdll_full_call(ctx, group, entry, name, values, count, decl);
}

void ot_dll_libraries_closed(void) { g_lists_closed.fetch_add(1, std::memory_order_relaxed); }

}  // extern "C"
