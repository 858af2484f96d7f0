// The conversion built-ins.
#include "fn/fnconvert.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "fn/fnformat.h"
#include "fn/fnlibinit.h"
#include "fn/fnvalargs.h"
#include "kvutil/kvstg.h"
#include "kvutil/shintl.h"
#include "ob/obcore.h"
#include "ot/otargs.h"
#include "ot/otreturn.h"
#include "ot/ottypes.h"
#include "ot/otvalue.h"

namespace {

// Implements the built-ins that convert between runtime types: numbers, decimals, blobs, dates,
// times and text. An fn_bi_ function pulls its arguments from the engine's ob context in call
// order, builds a result, hands it to a return helper and itself returns 1. Pointers obtained
// through fn_data lead into an argument's data, so they are used before that argument is freed. In
// the numeric conversions a null argument gives a null result, while unusable text or a blob that
// is too short gives a non-null zero.
constexpr size_t fn_number_text_limit = 100;
constexpr uint16_t fn_work_size = 512;
// Also keeps the work buffer fn_bi_string makes for a blob, at most 60001 bytes, within its 16-bit
// size.
constexpr uint32_t fn_blob_text_limit = 60000;

const void* fn_data(RtEngineContext* engine, OtValue* value) {
  return reinterpret_cast<const void*>(static_cast<uintptr_t>(OT_GET_VALPTR(engine->ob, value)));
}

const FnBlob* fn_blob_of(RtEngineContext* engine, OtValue* value) {
  return static_cast<const FnBlob*>(fn_data(engine, value));
}

// Depends on the date, time and datetime type codes lying in one run from OT_TYPE_DATE to
// OT_TYPE_DATETIME.
bool fn_is_date_time(uint16_t type) { return type >= OT_TYPE_DATE && type <= OT_TYPE_DATETIME; }

// The image of a blob's first n bytes, false when it is shorter.
bool fn_blob_image(RtEngineContext* engine, OtValue* value, void* out, uint32_t n) {
  const FnBlob* blob = fn_blob_of(engine, value);
  // Bytes beyond n are ignored. On failure out is left untouched, so a caller that preset it keeps
  // that value.
  if (!blob || blob->count < n) return false;
  std::memcpy(out, blob->bytes, n);
  return true;
}

// The number of a text or blob argument as a double (blob: image of n bytes
// handed to take); evaluated, freed.
struct FnConverted {
  // Stays true when no argument could be fetched, so a missing argument converts like a null one.
  bool null = true;
  // Tells the caller where the number is: in d when true, otherwise in the image buffer.
  bool text = false;
  // False for a null, for text that is no number, for a short blob and for other types; the
  // callers then return their preset 0.
  bool ok = false;
  double d = 0;
};

// Reads one evaluated argument: a text becomes a double, a blob's first n
// bytes are copied to image.
FnConverted fn_convert_arg(RtEngineContext* engine, void* image, uint32_t n) {
  FnConverted c;
  OtValue* value = OT_GET_NEXT_EVALED_ARG(engine->ob);
  if (!value) return c;
  c.null = (value->flags & OT_FLAG_NULL) != 0;
  if (!c.null && value->type == OT_TYPE_STRING) {
    c.text = true;
    c.ok = fn_text_to_double(static_cast<const char*>(fn_data(engine, value)), &c.d) != 0;
  } else if (!c.null && value->type == OT_TYPE_BLOB) {
    c.ok = fn_blob_image(engine, value, image, n);
  }
  // Freed only now, because the text and blob bytes were read through this value.
  OT_FREE_VAL_PTR(engine->ob, value);
  return c;
}

ShDateTime fn_zero_datetime() {
  ShDateTime z;
  std::memset(&z, 0, sizeof z);
  return z;
}

// Date and Time: which fields of a date-time argument they keep.
void fn_keep_date(ShDateTime* v) {
  v->hour = 0;
  v->minute = 0;
  v->second = 0;
  v->microseconds = 0;
}

void fn_keep_time(ShDateTime* v) {
  v->year = 0;
  v->month = 0;
  v->day = 0;
}

// Keeps the low 8 bits and sign-extends them: 261 becomes 5, and 200 becomes -56, which the range
// tests of fn_bi_time refuse.
int16_t fn_low_byte(int16_t v) { return static_cast<int8_t>(v & 0xFF); }

// A char argument as its one-character text in `text`: a char by value
// reaches a built-in as that text already; one reached by reference is the
// variable's own cell and still a char.  Null for anything else.
const char* fn_char_text(const OtValue* value, char (&text)[2]) {
  if (value->type != OT_TYPE_CHAR || (value->flags & OT_FLAG_COMPLEX)) return nullptr;
  text[0] = static_cast<char>(value->data.w[0] & 0xFF);
  text[1] = 0;
  return text;
}

// The byte image of a value BlobEdit writes (a char's text is made in
// `char_text`); false for types it does not.
bool fn_value_image(RtEngineContext* engine, OtValue* value, char (&char_text)[2], const void** bytes, uint32_t* size) {
  if (value->flags & OT_FLAG_COMPLEX) return false;
  // The pointer handed back leads into the value or into char_text, so the caller must copy the
  // bytes before freeing the value.
  switch (value->type) {
    case OT_TYPE_INT:
    case OT_TYPE_UINT:
    case OT_TYPE_BOOLEAN:
      *bytes = &value->data.w[0];
      *size = 2;
      return true;
    case OT_TYPE_LONG:
    case OT_TYPE_ULONG:
    case OT_TYPE_REAL:
      *bytes = &value->data.u32;
      *size = 4;
      return true;
    case OT_TYPE_DOUBLE:
    case OT_TYPE_DECIMAL:
    case OT_TYPE_DATE:
    case OT_TYPE_TIME:
    case OT_TYPE_DATETIME:
      *bytes = fn_data(engine, value);
      *size = value->type == OT_TYPE_DOUBLE ? 8 : value->type == OT_TYPE_DECIMAL ? 16 : 12;
      return *bytes != nullptr;
    case OT_TYPE_CHAR:
    // The size counts the closing zero, so "abc" gives 4 bytes.
    case OT_TYPE_STRING: {
      auto* text = value->type == OT_TYPE_CHAR ? fn_char_text(value, char_text)
                                               : static_cast<const char*>(fn_data(engine, value));
      if (!text) return false;
      *bytes = text;
      *size = static_cast<uint32_t>(std::strlen(text) + 1);
      return true;
    }
    case OT_TYPE_BLOB: {
      const FnBlob* blob = fn_blob_of(engine, value);
      if (!blob) return false;
      *bytes = blob->bytes;
      *size = blob->count;
      return true;
    }
    default:
      return false;
  }
}

// The library's entry 29 is asked to write a zero into the 16 bytes at out; plain zero bytes are
// used when it is absent or returns null.
void fn_return_decimal_zero(RtEngineContext* engine, void* out, int null_flag) {
  auto zero = reinterpret_cast<void* (*)(void*)>(fn_decimal_entry(29));
  if (!zero || !zero(out)) std::memset(out, 0, 16);
  OT_SET_RETURN_DEC(engine->ob, out, static_cast<uint16_t>(null_flag ? 1 : 0));
}

}  // namespace

extern "C" {

// Validates before it parses: a null pointer, more than 100 characters or a text SHISVALIDREAL
// refuses returns 0, with *out already set to 0. strtod then reads the normalised copy, not the
// caller's text.
int fn_text_to_double(const char* text, double* out) {
  *out = 0;
  if (!text) return 0;
  size_t n = std::strlen(text);
  if (n > fn_number_text_limit || !SHISVALIDREAL(text)) return 0;
  char normal[fn_number_text_limit + 1];
  SHNORMALIZEREAL(normal, text);
  *out = std::strtod(normal, nullptr);
  return 1;
}

// A text goes through a long and keeps only the low word, so a long of 70000 ends up as 4464. A
// blob supplies its first 2 bytes as they stand.
int16_t fn_bi_integer(RtEngineContext* engine, uint16_t) {
  int16_t image = 0;
  FnConverted c = fn_convert_arg(engine, &image, 2);
  int16_t result = 0;
  if (c.ok) result = c.text ? static_cast<int16_t>(fn_double_to_long(c.d) & 0xFFFF) : image;
  fn_return_int(engine, OT_TYPE_INT, result, c.null);
  return 1;
}

// Takes either one text or blob, or two integers with the low word first. The type of the first
// argument decides which, and only the second form fetches another argument.
int16_t fn_bi_long(RtEngineContext* engine, uint16_t) {
  ObContext* ob = engine->ob;
  OtValue* value = OT_GET_NEXT_EVALED_ARG(ob);
  if (!value) {
    fn_return_long(engine, OT_TYPE_LONG, 0, 1);
    return 1;
  }
  bool null = (value->flags & OT_FLAG_NULL) != 0;
  int32_t result = 0;
  if (value->type == OT_TYPE_STRING || value->type == OT_TYPE_BLOB) {
    double d = 0;
    // A null text or blob skips both conversions and leaves result at 0; the null flag goes out
    // with it.
    if (null) {
    } else if (value->type == OT_TYPE_STRING) {
      if (fn_text_to_double(static_cast<const char*>(fn_data(engine, value)), &d)) result = fn_double_to_long(d);
    } else if (!fn_blob_image(engine, value, &result, 4)) {
      result = 0;
    }
    OT_FREE_VAL_PTR(ob, value);
  } else {
    // The low word is saved before its cell is freed, and only then is the next argument fetched.
    uint16_t low = value->data.w[0];
    OT_FREE_VAL_PTR(ob, value);
    uint16_t null_high = 0;
    int16_t high = OT_GET_INTARG(ob, &null_high);
    null = null || null_high;
    // Both words pass through unsigned types so that a sign cannot spread into the other half: low
    // 1 and high 2 give 131073, while 0xFFFF in both gives -1.
    result = null ? 0 : static_cast<int32_t>((static_cast<uint32_t>(static_cast<uint16_t>(high)) << 16) | low);
  }
  fn_return_long(engine, OT_TYPE_LONG, result, null);
  return 1;
}

int16_t fn_bi_real(RtEngineContext* engine, uint16_t) {
  float image = 0;
  FnConverted c = fn_convert_arg(engine, &image, 4);
  float result = 0;
  if (c.ok) result = c.text ? static_cast<float>(c.d) : image;
  // The real's cell is built by hand: the null bit is merged into the flags, and the data holds 0
  // in that case.
  OtValue cell;
  cell.flags = static_cast<uint16_t>(OT_FLAGS_REAL | (c.null ? OT_FLAG_NULL : 0));
  cell.type = OT_TYPE_REAL;
  cell.data.real = result;
  OT_SET_RETURN_VAL(engine->ob, &cell);
  return 1;
}

// A blob must bring at least 8 bytes, which are taken as the double's own memory image without
// conversion.
int16_t fn_bi_double(RtEngineContext* engine, uint16_t) {
  double image = 0;
  FnConverted c = fn_convert_arg(engine, &image, 8);
  double result = 0;
  if (c.ok) result = c.text ? c.d : image;
  fn_return_double(engine, result, c.null);
  return 1;
}

// The 16-byte result comes from the result pool and is filled in place. Both ways out hand it to a
// return call, and it is not freed here.
int16_t fn_bi_dec(RtEngineContext* engine, uint16_t) {
  ObContext* ob = engine->ob;
  void* out = KVSTG_ALLOC(engine->storage, 16, ob->result_pool);
  OtValue* value = OT_GET_NEXT_EVALED_ARG(ob);
  bool null = !value || (value->flags & OT_FLAG_NULL);
  bool ok = false;
  if (!null && value->type == OT_TYPE_STRING) {
    auto* text = static_cast<const char*>(fn_data(engine, value));
    // This double is thrown away; the call only checks that the text is a valid number within the
    // length limit. The decimal is built from the text itself, so "0.1" is not rounded through
    // binary on the way.
    double ignored = 0;
    if (text && *text && fn_text_to_double(text, &ignored)) {
      char normal[fn_number_text_limit + 1];
      SHNORMALIZEREAL(normal, text);
      auto from_text = reinterpret_cast<void* (*)(void*, const char*)>(fn_decimal_entry(2));
      ok = from_text && from_text(out, normal);
    }
  } else if (!null && value->type == OT_TYPE_BLOB) {
    ok = fn_blob_image(engine, value, out, 16);
  }
  if (value) OT_FREE_VAL_PTR(ob, value);
  if (ok) {
    OT_SET_RETURN_DEC(ob, out, 0);
    return 1;
  }
  // Overwrites whatever a failed conversion left in out. The null flag tells a null argument from
  // one that could not be converted.
  fn_return_decimal_zero(engine, out, null);
  return 1;
}

// The closing zero is not counted, so "abc" gives a 3-byte blob, whereas fn_bi_blobedit writes 4
// bytes for the same text. The length is taken only when the argument is not null.
int16_t fn_bi_blob(RtEngineContext* engine, uint16_t) {
  uint16_t null = 0;
  const char* text = fn_arg_text(engine, &null);
  fn_return_blob(engine, text, null ? 0 : static_cast<uint32_t>(std::strlen(text)), null);
  return 1;
}

// Start positions count from 1, and a start of 0 is read as 1. A range past the end is cut to the
// bytes that exist, and an argument that is not a blob counts as length 0.
int16_t fn_bi_blobmid(RtEngineContext* engine, uint16_t count) {
  ObContext* ob = engine->ob;
  uint16_t* lvalue = nullptr;
  OtValue* value = OT_GET_NEXT_LVALUE_ARG(ob, &lvalue);
  if (!value || (value->flags & OT_FLAG_NULL)) {
    fn_return_blob(engine, nullptr, 0, 1);
    return 1;
  }
  uint16_t null_start = 0, null_count = 0;
  uint32_t start = OT_GET_ULONGARG(ob, &null_start);
  const FnBlob* blob = value->type == OT_TYPE_BLOB ? fn_blob_of(engine, value) : nullptr;
  uint32_t length = blob ? blob->count : 0;
  // Without a count the whole length is requested, and the clamp below trims it to what follows
  // the offset.
  uint32_t n = count >= 3 ? OT_GET_ULONGARG(ob, &null_count) : length;
  if (null_start || null_count) {
    fn_return_blob(engine, nullptr, 0, 1);
    return 1;
  }
  uint32_t offset = start <= 1 ? 0 : start - 1;
  // With 10 bytes, start 8 and count 5, the offset is 7 and n is cut to 3; start 20 gives offset
  // 10 and n 0. Clamping the offset first keeps length - offset from wrapping below zero.
  if (offset > length) offset = length;
  if (n > length - offset) n = length - offset;
  fn_return_blob(engine, blob ? blob->bytes + offset : nullptr, n, 0);
  return 1;
}

// Overwrites bytes of the target blob in place and returns the position just after them; the blob
// does not grow. A write that would not fit changes nothing and returns a null. The target is
// fetched as an lvalue and, unlike value, is not freed here.
int16_t fn_bi_blobedit(RtEngineContext* engine, uint16_t) {
  ObContext* ob = engine->ob;
  uint16_t* lvalue = nullptr;
  OtValue* target = OT_GET_NEXT_LVALUE_ARG(ob, &lvalue);
  uint16_t null_position = 0;
  uint32_t position = OT_GET_ULONGARG(ob, &null_position);
  OtValue* value = OT_GET_NEXT_EVALED_ARG(ob);
  bool written = false;
  uint32_t size = 0;
  if (target && value && !(target->flags & OT_FLAG_NULL) && !null_position && !(value->flags & OT_FLAG_NULL) &&
      target->type == OT_TYPE_BLOB && position >= 1) {
    auto* blob = const_cast<FnBlob*>(fn_blob_of(engine, target));
    const void* bytes = nullptr;
    char char_text[2];
    // The end is computed in 64 bits so that a huge position cannot wrap. In an 8-byte blob, a
    // 4-byte long at position 5 ends at 8 and fits; at position 6 it would end at 9 and is
    // refused.
    if (blob && fn_value_image(engine, value, char_text, &bytes, &size) &&
        static_cast<uint64_t>(position) - 1 + size <= blob->count) {
      // memmove copes with a source that overlaps the target, as when a blob is written into
      // itself.
      if (size) std::memmove(blob->bytes + (position - 1), bytes, size);
      written = true;
    }
  }
  if (value) OT_FREE_VAL_PTR(ob, value);
  // After a 4-byte write at position 5 this returns 9, which can serve as the position of a
  // following edit.
  fn_return_long(engine, OT_TYPE_ULONG, written ? static_cast<int32_t>(position + size) : 0, !written);
  return 1;
}

// The first argument's type picks the source: a number starts a year, month, day triple, a text is
// parsed, a date-time loses its time fields, and a blob gives its first 12 bytes. Only a null or
// absent first argument makes the result null; a null month or day gives the zero date.
int16_t fn_bi_date(RtEngineContext* engine, uint16_t) {
  ObContext* ob = engine->ob;
  ShDateTime result = fn_zero_datetime();
  OtValue* value = OT_GET_NEXT_EVALED_ARG(ob);
  if (!value || (value->flags & OT_FLAG_NULL)) {
    if (value) OT_FREE_VAL_PTR(ob, value);
    fn_return_datetime(engine, OT_TYPE_DATE, &result, 1);
    return 1;
  }
  if (OT_TYPE_ATTR(value->type) == 1) {
    int16_t year = OT_CONVERT_TO_INT(ob, value);
    uint16_t null_month = 0, null_day = 0;
    int16_t month = fn_low_byte(OT_GET_INTARG(ob, &null_month));
    int16_t day = fn_low_byte(OT_GET_INTARG(ob, &null_day));
    if (!null_month && !null_day) {
      char text[32];
      // The three numbers are checked by parsing them as text: 2024, 3 and 7 become "2024/ 3/ 7".
      std::snprintf(text, sizeof text, "%04d/%2d/%2d", year, month, day);
      // Parsed into a separate variable, so a failed parse cannot leave partial fields in result.
      ShDateTime parsed = fn_zero_datetime();
      if (SHDTPARSE(&parsed, text, SHDT_PARSE_DATEONLY) == SHDT_OK) result = parsed;
    }
  } else if (value->type == OT_TYPE_STRING) {
    auto* text = static_cast<const char*>(fn_data(engine, value));
    if (text) SHDTPARSE(&result, text, SHDT_PARSE_DATEONLY);
  } else if (fn_is_date_time(value->type)) {
    auto* v = static_cast<const ShDateTime*>(fn_data(engine, value));
    if (v) {
      result = *v;
      fn_keep_date(&result);
    }
  } else if (value->type == OT_TYPE_BLOB) {
    if (!fn_blob_image(engine, value, &result, 12)) result = fn_zero_datetime();
  }
  OT_FREE_VAL_PTR(ob, value);
  fn_return_datetime(engine, OT_TYPE_DATE, &result, 0);
  return 1;
}

// Chooses its source by the first argument's type as fn_bi_date does, but a date-time keeps its
// time fields and loses its date.
int16_t fn_bi_time(RtEngineContext* engine, uint16_t count) {
  ObContext* ob = engine->ob;
  ShDateTime result = fn_zero_datetime();
  OtValue* value = OT_GET_NEXT_EVALED_ARG(ob);
  if (!value || (value->flags & OT_FLAG_NULL)) {
    if (value) OT_FREE_VAL_PTR(ob, value);
    fn_return_datetime(engine, OT_TYPE_TIME, &result, 1);
    return 1;
  }
  if (OT_TYPE_ATTR(value->type) == 1) {
    int16_t hour = fn_low_byte(static_cast<int16_t>(value->data.w[0]));
    OT_FREE_VAL_PTR(ob, value);
    // Cleared so that the shared free near the end does not release the cell a second time; the
    // hour has already been read from it.
    value = nullptr;
    uint16_t null_minute = 0, null_second = 0, null_us = 0;
    int16_t minute = fn_low_byte(OT_GET_INTARG(ob, &null_minute));
    int16_t second = fn_low_byte(OT_GET_INTARG(ob, &null_second));
    int32_t us = count >= 4 ? OT_GET_LONGARG(ob, &null_us) : 0;
    // Every part must be present and in range, or the result stays the zero time: 23, 59, 60 gives
    // 0:00:00 and does not carry into the next minute.
    if (!null_minute && !null_second && !null_us && hour >= 0 && hour <= 23 && minute >= 0 && minute <= 59 &&
        second >= 0 && second <= 59 && us >= 0 && us <= 999999) {
      result.hour = static_cast<int8_t>(hour);
      result.minute = static_cast<uint8_t>(minute);
      result.second = static_cast<uint8_t>(second);
      result.microseconds = us;
    }
  } else if (value->type == OT_TYPE_STRING) {
    auto* text = static_cast<const char*>(fn_data(engine, value));
    if (text) SHDTPARSE(&result, text, SHDT_PARSE_TIME);
  } else if (fn_is_date_time(value->type)) {
    auto* v = static_cast<const ShDateTime*>(fn_data(engine, value));
    if (v) {
      result = *v;
      fn_keep_time(&result);
    }
  } else if (value->type == OT_TYPE_BLOB) {
    if (!fn_blob_image(engine, value, &result, 12)) result = fn_zero_datetime();
  }
  if (value) OT_FREE_VAL_PTR(ob, value);
  fn_return_datetime(engine, OT_TYPE_TIME, &result, 0);
  return 1;
}

// With two arguments the date fields come from the first and the time fields from the second, and
// each may be any date-time type. With one, a date-time keeps only its date, so its time becomes
// midnight, while a blob's 12 bytes are taken whole.
int16_t fn_bi_datetime(RtEngineContext* engine, uint16_t count) {
  ObContext* ob = engine->ob;
  ShDateTime result = fn_zero_datetime();
  OtValue* first = OT_GET_NEXT_EVALED_ARG(ob);
  bool null = !first || (first->flags & OT_FLAG_NULL);
  if (count >= 2) {
    // The first argument stays unfreed while this one is fetched, because both are read together
    // below.
    OtValue* second = OT_GET_NEXT_EVALED_ARG(ob);
    null = null || !second || (second->flags & OT_FLAG_NULL);
    if (!null) {
      auto* d = static_cast<const ShDateTime*>(fn_data(engine, first));
      auto* t = static_cast<const ShDateTime*>(fn_data(engine, second));
      if (d && t && fn_is_date_time(first->type) && fn_is_date_time(second->type)) {
        result = *d;
        result.hour = t->hour;
        result.minute = t->minute;
        result.second = t->second;
        result.microseconds = t->microseconds;
      }
    }
    if (second) OT_FREE_VAL_PTR(ob, second);
  } else if (!null && first->type == OT_TYPE_BLOB) {
    if (!fn_blob_image(engine, first, &result, 12)) result = fn_zero_datetime();
  } else if (!null && fn_is_date_time(first->type)) {
    auto* d = static_cast<const ShDateTime*>(fn_data(engine, first));
    if (d) {
      result = *d;
      fn_keep_date(&result);
    }
  }
  if (first) OT_FREE_VAL_PTR(ob, first);
  if (null) result = fn_zero_datetime();
  fn_return_datetime(engine, OT_TYPE_DATETIME, &result, null);
  return 1;
}

// Builds the text in a work buffer from engine storage, returns it and then frees the buffer. The
// value's type selects the route: decimal, double, text, blob or date-time. A type outside these
// leaves work null and gives the empty text.
int16_t fn_bi_string(RtEngineContext* engine, uint16_t count) {
  ObContext* ob = engine->ob;
  OtValue* value = OT_GET_NEXT_EVALED_ARG(ob);
  uint16_t null_format = 0;
  const char* format = count >= 2 ? fn_arg_text(engine, &null_format) : "";
  bool null_value = !value || (value->flags & OT_FLAG_NULL);
  // With a format, only a null format ends here; a null value goes on so that the formatter
  // receives it with its null flag set. Without a format a null value gives a null result.
  if ((count >= 2 && null_format) || (count < 2 && null_value)) {
    if (value) OT_FREE_VAL_PTR(ob, value);
    fn_return_text(engine, "", 1);
    return 1;
  }
  bool has_format = format && *format;
  // A char takes the route of its one-character text (a null char: of a
  // null text).
  char char_text[2];
  const char* value_char = null_value ? nullptr : fn_char_text(value, char_text);
  uint16_t type = value->type;
  if (type == OT_TYPE_CHAR && !(value->flags & OT_FLAG_COMPLEX)) type = OT_TYPE_STRING;
  char* work = nullptr;
  uint16_t work_size = fn_work_size;
  auto make_work = [&](size_t n) {
    work = static_cast<char*>(KVSTG_ALLOC(engine->storage, static_cast<uint32_t>(n), 0));
    work[0] = 0;
    work_size = static_cast<uint16_t>(n);
  };
  // These types are formatted as decimals. A long takes the double route below, where its 32 bits
  // are still exact.
  if (type == OT_TYPE_INT || type == OT_TYPE_UINT || type == OT_TYPE_ULONG || type == OT_TYPE_DECIMAL) {
    make_work(fn_work_size);
    void* dec = null_value ? nullptr : OT_GET_DEC_VALUE(ob, value);
    uint8_t zero[16] = {0};
    // The formatter is still given an operand when there is no decimal: a zero, passed along with
    // a true null flag.
    if (!dec) {
      auto z = reinterpret_cast<void* (*)(void*)>(fn_decimal_entry(29));
      if (z) z(zero);
    }
    fn_format_decimal(engine, work, static_cast<uint16_t>(work_size - 1), has_format ? format : "[GENERAL]",
                      dec ? dec : zero, null_value || !dec);
    // The block from OT_GET_DEC_VALUE is released here once the formatter has used it.
    if (dec) KVSTG_FREE(engine->storage, dec);
  } else if (type == OT_TYPE_LONG || type == OT_TYPE_REAL || type == OT_TYPE_DOUBLE) {
    make_work(fn_work_size);
    if (has_format && strcasecmp(format, "address") == 0) {
      // A number is never read as the address of a text: the empty text.
    } else {
      double d = 0;
      if (!null_value) OT_GET_DOUBLE_VALUE(ob, value, &d);
      fn_format_double(engine, work, static_cast<uint16_t>(work_size - 1), has_format ? format : "[GENERAL]", d,
                       null_value);
    }
  } else if (type == OT_TYPE_STRING) {
    auto* text = null_value ? "" : value_char ? value_char : static_cast<const char*>(fn_data(engine, value));
    if (!text) text = "";
    size_t n = std::strlen(text);
    if (has_format) {
      size_t need = n + std::strlen(format) + 8;
      // The buffer size is kept in 16 bits; without this cap a long text would wrap to a small
      // work_size.
      if (need > 0xFFFF) need = 0xFFFF;
      make_work(need);
      fn_format_string(engine, work, static_cast<uint16_t>(work_size - 1), format, text, null_value);
    } else {
      make_work(n + 1);
      std::memcpy(work, text, n + 1);
    }
  } else if (type == OT_TYPE_BLOB) {
    const FnBlob* blob = null_value ? nullptr : fn_blob_of(engine, value);
    uint32_t n = 0;
    if (blob) {
      // The text ends at the first zero byte, at the blob's end or at the limit, whichever comes
      // first: the bytes 41 42 00 43 in hex give "AB".
      uint32_t limit = blob->count < fn_blob_text_limit ? blob->count : fn_blob_text_limit;
      while (n < limit && blob->bytes[n]) ++n;
    }
    make_work(n + 1);
    if (n) std::memcpy(work, blob->bytes, n);
    work[n] = 0;
  } else if (fn_is_date_time(type)) {
    make_work(fn_work_size);
    const char* mask = type == OT_TYPE_DATE ? "[SHORTDATE]" : type == OT_TYPE_TIME ? "[TIME]" : "[SHORTDATE] [TIME]";
    auto* v = null_value ? nullptr : static_cast<const ShDateTime*>(fn_data(engine, value));
    fn_format_datetime(engine, work, static_cast<uint16_t>(work_size - 1), has_format ? format : mask, v,
                       null_value || !v);
  }
  // Must follow the formatting, since text, blob and v may point into this value's data.
  OT_FREE_VAL_PTR(ob, value);
  fn_return_text(engine, work ? work : "", 0);
  if (work) KVSTG_FREE(engine->storage, work);
  return 1;
}

int16_t fn_bi_pixelstounits(RtEngineContext* engine, uint16_t) {
  uint16_t null_value = 0, null_kind = 0;
  // Arguments are fetched in call order, the value first and then the kind. A null in either gives
  // a null result, and the conversion is skipped.
  int16_t value = OT_GET_INTARG(engine->ob, &null_value);
  uint16_t kind = OT_GET_SIMPLE_INTARG(engine->ob, &null_kind);
  bool null = null_value || null_kind;
  fn_return_int(engine, OT_TYPE_INT, null ? 0 : FN_CONVERTUNITS(value, static_cast<int16_t>(kind)), null);
  return 1;
}

// The kind argument, not the built-in called, selects the conversion, so both directions share one
// body.
int16_t fn_bi_unitstopixels(RtEngineContext* engine, uint16_t count) { return fn_bi_pixelstounits(engine, count); }

}  // extern "C"
