// What the built-ins on values share: result cells and text arguments.
#include "fn/fnvalargs.h"

#include <cstdint>
#include <cstring>

#include "kvutil/kvstg.h"
#include "ob/obcore.h"
#include "ot/otargs.h"
#include "ot/otreturn.h"
#include "ot/otvalue.h"
#include "win16/module.h"

namespace {

// Moves values between the built-ins and the engine: results go out as one return cell, text
// arguments come in as plain C strings. Integers travel inside the cell, while texts, blobs and
// date-times travel as a pointer to a storage block. A text result takes two steps, fn_text_block
// and then fn_return_text_block, which fn_return_text_n joins for callers that already have the
// characters. Decimal entry points are also looked up here, on first use.
void fn_set_cell(RtEngineContext* engine, uint16_t flags, uint16_t type, uint32_t data, int null_flag) {
  OtValue cell;
  cell.flags = static_cast<uint16_t>(flags | (null_flag ? OT_FLAG_NULL : 0));
  cell.type = type;
  cell.data.u32 = data;
  OT_SET_RETURN_VAL(engine->ob, &cell);
}

}  // namespace

extern "C" {

void fn_return_int(RtEngineContext* engine, uint16_t type, int16_t value, int null_flag) {
  // Going through uint16_t keeps the sign out of the upper half of the data: -1 is stored as
  // 0x0000FFFF.
  fn_set_cell(engine, OT_FLAGS_INT16, type, static_cast<uint16_t>(value), null_flag);
}

void fn_return_long(RtEngineContext* engine, uint16_t type, int32_t value, int null_flag) {
  fn_set_cell(engine, OT_FLAGS_INT32, type, static_cast<uint32_t>(value), null_flag);
}

char* fn_text_block(RtEngineContext* engine, size_t n) {
  char* block = static_cast<char*>(KVSTG_ALLOCSTRING(engine->storage, static_cast<uint32_t>(n + 1),
                                                     engine->ob->result_pool));
  // Both ends are set, so the block reads as an empty text until it is filled and stays terminated
  // at n; the bytes between are the caller's to write.
  block[0] = 0;
  block[n] = 0;
  return block;
}

void fn_return_text_block(RtEngineContext* engine, char* block, int null_flag) {
  OtValue cell;
  cell.flags = static_cast<uint16_t>(OT_FLAGS_POINTER | (null_flag ? OT_FLAG_NULL : 0));
  cell.type = OT_TYPE_STRING;
  // The cell takes the pointer itself, not a copy, so the caller must not free the block
  // afterwards.
  cell.data.ptr = block;
  OT_SET_RETURN_VAL(engine->ob, &cell);
}

void fn_return_text_n(RtEngineContext* engine, const char* text, size_t n, int null_flag) {
  char* block = fn_text_block(engine, n);
  // Copying exactly n bytes lets callers pass a slice out of the middle of a longer text.
  if (n) std::memcpy(block, text, n);
  fn_return_text_block(engine, block, null_flag);
}

void fn_return_text(RtEngineContext* engine, const char* text, int null_flag) {
  fn_return_text_n(engine, text ? text : "", text ? std::strlen(text) : 0, null_flag);
}

void fn_return_blob(RtEngineContext* engine, const void* bytes, uint32_t n, int null_flag) {
  // The 5 extra bytes hold the 4-byte count and a closing zero that the count leaves out: 10 bytes
  // of data take 15.
  auto* blob = static_cast<FnBlob*>(KVSTG_ALLOC(engine->storage, n + 5, engine->ob->result_pool));
  blob->count = n;
  if (n && bytes)
    std::memcpy(blob->bytes, bytes, n);
  else if (n)
    std::memset(blob->bytes, 0, n);
  blob->bytes[n] = 0;
  OtValue cell;
  cell.flags = static_cast<uint16_t>(OT_FLAGS_POINTER | (null_flag ? OT_FLAG_NULL : 0));
  cell.type = OT_TYPE_BLOB;
  cell.data.ptr = blob;
  OT_SET_RETURN_VAL(engine->ob, &cell);
}

void fn_return_datetime(RtEngineContext* engine, uint16_t type, const ShDateTime* value, int null_flag) {
  auto* dt = static_cast<ShDateTime*>(KVSTG_ALLOC(engine->storage, sizeof(ShDateTime), 0));
  if (value)
    std::memcpy(dt, value, sizeof(ShDateTime));
  else
    std::memset(dt, 0, sizeof(ShDateTime));
  OtValue cell;
  cell.flags = static_cast<uint16_t>(OT_FLAGS_POINTER | (null_flag ? OT_FLAG_NULL : 0));
  cell.type = type;
  cell.data.ptr = dt;
  OT_SET_RETURN_VAL(engine->ob, &cell);
}

void fn_return_double(RtEngineContext* engine, double value, int null_flag) {
  OT_SET_RETURN_DOUBLE(engine->ob, &value, static_cast<uint16_t>(null_flag ? 1 : 0));
}

const char* fn_arg_text(RtEngineContext* engine, uint16_t* is_null) {
  uint16_t* lvalue = nullptr;
  OtValue* value = OT_GET_NEXT_LVALUE_ARG(engine->ob, &lvalue);
  *is_null = 1;
  if (!value) return "";
  *is_null = (value->flags & OT_FLAG_NULL) ? 1 : 0;
  // An argument that isn't a text gives "" without being null. The result is never a null pointer,
  // so callers can measure it unchecked.
  if (*is_null || value->type != OT_TYPE_STRING) return "";
  const char* text = reinterpret_cast<const char*>(static_cast<uintptr_t>(OT_GET_VALPTR(engine->ob, value)));
  return text ? text : "";
}

void* fn_decimal_entry(uint16_t ordinal) {
  static HINSTANCE module = 0;
  static bool tried = false;
  // The load is tried once; after a failure later calls get nullptr without trying again.
  if (!tried) {
    tried = true;
    module = LoadLibrary("KVDECML.DLL");
  }
  // LoadLibrary reports failure as a handle below 32.
  if (module < 32) return nullptr;
  return reinterpret_cast<void*>(GetProcAddress(module, MAKEINTRESOURCE(ordinal)));
}

int32_t fn_double_to_long(double value) {
  // Written so that NaN, which fails both comparisons, also lands on INT32_MIN. Values in range
  // lose their fraction: -2.7 gives -2.
  if (!(value < 2147483648.0 && value > -2147483648.0)) return INT32_MIN;
  return static_cast<int32_t>(value);
}

}  // extern "C"
