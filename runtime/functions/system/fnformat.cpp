// Display text of script values: the mask formatters and FN_FORMATDATA.
#include "fn/fnformat.h"

#include <cstdio>
#include <cstring>

#include "kvutil/kvstg.h"
#include "kvutil/shformat.h"
#include "ot/otvalue.h"

namespace {

// Serves both as the allocation size and as the limit given to the mask compiler, so the two
// cannot drift apart.
constexpr uint16_t fn_mask_size = 512;

using FnCompiler = uint16_t (*)(ShCompiledMask*, const char*, uint16_t);

// The compiled mask in a block of the run's default pool, null when refused.
ShCompiledMask* fn_mask(RtEngineContext* engine, FnCompiler compile, const char* mask) {
  // A block that is returned belongs to the caller, who frees it after formatting; a refused one
  // is freed here.
  auto* block = static_cast<ShCompiledMask*>(KVSTG_ALLOC(engine->storage, fn_mask_size, 0));
  // A null mask is compiled as an empty one.
  if (compile(block, mask ? mask : "", fn_mask_size) != SHFORMAT_OK) {
    KVSTG_FREE(engine->storage, block);
    return nullptr;
  }
  return block;
}

// size counts characters without the terminator, so out needs room for size + 1 bytes. Longer text
// is cut, and null text gives an empty string.
void fn_copy_text(char* out, uint16_t size, const char* text) {
  size_t n = text ? std::strlen(text) : 0;
  if (n > size) n = size;
  if (n) std::memcpy(out, text, n);
  out[n] = 0;
}

}  // namespace

extern "C" {

void fn_format_decimal(RtEngineContext* engine, char* out, uint16_t size, const char* mask, const void* value,
                       int null_flag) {
  // Cleared first, so a mask the compiler refuses leaves an empty string and not old buffer
  // contents. The other formatters do the same.
  out[0] = 0;
  ShCompiledMask* m = fn_mask(engine, SHFORMATCMPLNUMERICMASK, mask);
  if (!m) return;
  // For a null the value pointer is withheld as well as flagged, so the library never sees stale
  // data.
  SHFORMATDECIMAL(out, size, m, null_flag ? nullptr : value, static_cast<int16_t>(null_flag ? 1 : 0));
  KVSTG_FREE(engine->storage, m);
}

void fn_format_double(RtEngineContext* engine, char* out, uint16_t size, const char* mask, double value,
                      int null_flag) {
  out[0] = 0;
  ShCompiledMask* m = fn_mask(engine, SHFORMATCMPLNUMERICMASK, mask);
  if (!m) return;
  SHFORMATDOUBLE(out, size, m, value, static_cast<int16_t>(null_flag ? 1 : 0));
  KVSTG_FREE(engine->storage, m);
}

void fn_format_datetime(RtEngineContext* engine, char* out, uint16_t size, const char* mask,
                        const ShDateTime* value, int null_flag) {
  out[0] = 0;
  ShCompiledMask* m = fn_mask(engine, SHFORMATCMPLDATETIMEMASK, mask);
  if (!m) return;
  ShDateTime shown{};
  // Stays null when the value is null or no pointer was given.
  const ShDateTime* passed = nullptr;
  if (!null_flag && value) {
    // The adjustments below are made on a copy, so the caller's value is left alone.
    shown = *value;
    // An all-zero date has no valid day. Day 1 turns it into 1 January 1900, as years count from
    // 1900 and months from 0.
    if (shown.year == 0 && shown.month == 0 && shown.day == 0) shown.day = 1;
    // One part out of range resets the whole time to midnight: hour -1 with minute 30 shows as
    // 00:00:00, not 00:30:00. This also covers values that carry a date but no usable time.
    if (shown.hour < 0 || shown.hour > 23 || shown.minute > 59 || shown.second > 59 || shown.microseconds < 0 ||
        shown.microseconds > 999999) {
      shown.hour = 0;
      shown.minute = 0;
      shown.second = 0;
      shown.microseconds = 0;
    }
    passed = &shown;
  }
  SHFORMATDATETIME(out, size, m, passed, static_cast<int16_t>(null_flag ? 1 : 0));
  KVSTG_FREE(engine->storage, m);
}

void fn_format_string(RtEngineContext* engine, char* out, uint16_t size, const char* mask, const char* text,
                      int null_flag) {
  out[0] = 0;
  // Null text leaves out empty before any mask is compiled, whatever null_flag says.
  if (!text) return;
  ShCompiledMask* m = fn_mask(engine, SHFORMATCMPLSTRINGMASK, mask);
  if (!m) return;
  SHFORMATSTRING(out, size, m, text, static_cast<int16_t>(null_flag ? 1 : 0));
  KVSTG_FREE(engine->storage, m);
}

// Answers 1 when the type could be shown and 0 for a missing argument or an unsupported type, in
// which case out, if given, is empty. Simple types are printed into work and copied at the end;
// the others write to out directly and return.
int16_t FN_FORMATDATA(RtEngineContext* engine, OtValue* value, char* out, uint16_t size) {
  if (!out) return 0;
  out[0] = 0;
  if (!engine || !value) return 0;
  char work[64];
  // Tested before the type, so a null of an unsupported type also shows as "null" and answers 1.
  if (value->flags & OT_FLAG_NULL) {
    fn_copy_text(out, size, "null");
    return 1;
  }
  // Called only in the cases whose data lies behind a pointer; the small types are read straight
  // from the value.
  auto pointer = [&]() -> const void* {
    return reinterpret_cast<const void*>(static_cast<uintptr_t>(OT_GET_VALPTR(engine->ob, value)));
  };
  switch (value->type) {
    case OT_TYPE_INT:
      // Signed and unsigned types differ only in which member is read: the word 0xFFFF prints as
      // -1 here and as 65535 for OT_TYPE_UINT.
      std::snprintf(work, sizeof work, "%i", static_cast<int>(value->data.s[0]));
      break;
    case OT_TYPE_LONG:
      std::snprintf(work, sizeof work, "%li", static_cast<long>(value->data.i32));
      break;
    case OT_TYPE_UINT:
      std::snprintf(work, sizeof work, "%u", static_cast<unsigned>(value->data.w[0]));
      break;
    case OT_TYPE_ULONG:
      std::snprintf(work, sizeof work, "%lu", static_cast<unsigned long>(value->data.u32));
      break;
    case OT_TYPE_CHAR:
      std::snprintf(work, sizeof work, "%c", static_cast<char>(value->data.w[0] & 0xFF));
      break;
    case OT_TYPE_BOOLEAN:
      std::snprintf(work, sizeof work, "%s", value->data.w[0] ? "true" : "false");
      break;
    case OT_TYPE_REAL:
      fn_format_double(engine, out, size, "[GENERAL]", static_cast<double>(value->data.real), 0);
      return 1;
    case OT_TYPE_DOUBLE: {
      const void* p = pointer();
      // Without data a double is shown as 0, whereas a decimal without data leaves out empty; both
      // answer 1.
      double d = 0;
      if (p) std::memcpy(&d, p, sizeof d);
      fn_format_double(engine, out, size, "[GENERAL]", d, 0);
      return 1;
    }
    case OT_TYPE_DECIMAL: {
      const void* p = pointer();
      if (p) fn_format_decimal(engine, out, size, "[GENERAL]", p, 0);
      return 1;
    }
    case OT_TYPE_DATE:
    case OT_TYPE_TIME:
    case OT_TYPE_DATETIME: {
      // A datetime joins the date mask and the time mask with a space.
      const char* mask = value->type == OT_TYPE_DATE   ? "[SHORTDATE]"
                         : value->type == OT_TYPE_TIME ? "[TIME]"
                                                       : "[SHORTDATE] [TIME]";
      fn_format_datetime(engine, out, size, mask, static_cast<const ShDateTime*>(pointer()), 0);
      return 1;
    }
    case OT_TYPE_STRING:
      fn_copy_text(out, size, static_cast<const char*>(pointer()));
      return 1;
    default:
      return 0;
  }
  fn_copy_text(out, size, work);
  return 1;
}

}  // extern "C"
