// Builders of typed evaluation-stack entries for the tests of the
// expression opcodes (arithmetic, conversion, logical, comparison), on the
// machine of smtest.h; decimals through the decimal module's text entries.
#pragma once
#include <math.h>
#include <string.h>

#include <string>

#include "kvutil/shdate.h"
#include "semfuncs/smarith.h"
#include "smtest.h"
#include "win16/module.h"

namespace smexpr {

using smtest::Machine;

// Yields just the null bit, to be OR-ed into an entry's flags by the builders below.
inline uint16_t nb(bool null) { return null ? OT_FLAG_NULL : 0; }

// A null word keeps the data it is given, so a test can build a null whose word is 1 and see
// whether an opcode looks at it.
inline OtStackEntry* word(Machine& m, uint16_t type, uint16_t v, bool null = false) {
  return m.put(smtest::value((uint16_t)(OT_FLAGS_INT16 | nb(null)), type, v));
}
inline OtStackEntry* dword(Machine& m, uint16_t type, uint32_t v, bool null = false) {
  return m.put(smtest::value((uint16_t)(OT_FLAGS_INT32 | nb(null)), type, v));
}
inline OtStackEntry* real(Machine& m, float v, bool null = false) {
  // The entry is built with data 0 and the float stored afterwards through the union's real
  // member, so its bits go in unconverted.
  OtValue x = smtest::value((uint16_t)(OT_FLAGS_REAL | nb(null)), OT_TYPE_REAL, 0);
  x.data.real = v;
  return m.put(x);
}
inline OtStackEntry* dbl(Machine& m, double v, bool null = false) {
  // The value has to point into the entry that holds it, so the entry is placed on the stack first
  // and the pointer set afterwards. The flags are OT_FLAG_INUSE without the pointer kind, which
  // marks data held in the entry itself.
  OtStackEntry* e = m.put(smtest::value((uint16_t)(OT_FLAG_INUSE | nb(null)), OT_TYPE_DOUBLE, 0));
  memcpy(e->inline_data, &v, 8);
  e->value.data.ptr = e->inline_data;
  return e;
}

// The decimal module's text entries.
struct DecText {
  void* (*from)(void*, const char*) = nullptr;
  char* (*to)(char*, const void*) = nullptr;
  DecText() {
    HINSTANCE h = LoadLibrary("KVDECML.DLL");
    // Under Win16 a LoadLibrary result below 32 is an error code; both entry pointers then stay
    // null.
    if (h >= 32) {
      from = (void* (*)(void*, const char*))(void*)GetProcAddress(h, MAKEINTRESOURCE(2));
      to = (char* (*)(char*, const void*))(void*)GetProcAddress(h, MAKEINTRESOURCE(3));
    }
  }
};
inline const DecText& dectext() {
  // A function-local static, so the library is loaded once, at the first decimal a test builds or
  // prints.
  static DecText d;
  return d;
}
inline OtStackEntry* dec(Machine& m, const char* text, bool null = false) {
  OtStackEntry* e = m.put(smtest::value((uint16_t)(OT_FLAG_INUSE | nb(null)), OT_TYPE_DECIMAL, 0));
  // The text is converted straight into the entry's inline area, even for a null decimal, so the
  // null bit alone tells the two apart.
  dectext().from(e->inline_data, text);
  e->value.data.ptr = e->inline_data;
  return e;
}
inline std::string dec_text(const void* d) {
  char buf[64] = {};
  dectext().to(buf, d);
  return buf;
}
inline std::string dec_text(const OtStackEntry* e) { return dec_text(e->inline_data); }

// A string the runtime made (owned, bit 7), or a null one.
inline OtStackEntry* str(Machine& m, const char* s, bool null = false) {
  if (null) return m.put(smtest::pointer(OT_FLAGS_POINTER | OT_FLAG_NULL, OT_TYPE_STRING, nullptr));
  return m.put(smtest::pointer(OT_FLAGS_POINTER, OT_TYPE_STRING, m.text(s)));
}
// A blob block of the given bytes in the result sub-pool.
inline void* blob_block(Machine& m, const void* bytes, uint32_t n) {
  // Four bytes of length, n bytes of data and a closing zero: "xy" takes 2 + 5 = 7 bytes. The
  // length does not count the zero.
  uint8_t* b = (uint8_t*)KVSTG_ALLOC(m.storage, n + 5, m.ob->result_pool);
  memcpy(b, &n, 4);
  if (n) memcpy(b + 4, bytes, n);
  b[4 + n] = 0;
  return b;
}
inline OtStackEntry* blob(Machine& m, const char* bytes, uint32_t n, bool null = false) {
  return m.put(smtest::pointer((uint16_t)(OT_FLAGS_POINTER | nb(null)), OT_TYPE_BLOB,
                               null ? nullptr : blob_block(m, bytes, n)));
}
// A date, time or datetime record in the result sub-pool.
inline OtStackEntry* when(Machine& m, uint16_t type, int y, int mo, int d, int h, int mi, int s, int us,
                          bool null = false) {
  ShDateTime* t = (ShDateTime*)KVSTG_ALLOC(m.storage, sizeof(ShDateTime), m.ob->result_pool);
  // Clears the whole record first, so bytes the build call may leave alone are zero and not
  // leftovers of the pool.
  memset(t, 0, sizeof *t);
  SHDTBUILDTIME(t, (int16_t)y, (int16_t)mo, (int16_t)d, (int16_t)h, (int16_t)mi, (int16_t)s, us);
  return m.put(smtest::pointer((uint16_t)(OT_FLAGS_POINTER | nb(null)), type, t));
}

inline double top_double(Machine& m) { return sm_entry_double(m.top()); }
inline bool top_null(Machine& m) { return (m.top()->value.flags & OT_FLAG_NULL) != 0; }
// The raw bits let a test tell 0.0 from -0.0, which compare equal, and match a NaN, which does not
// equal itself.
inline uint64_t bits_of(double d) {
  uint64_t b;
  memcpy(&b, &d, 8);
  return b;
}
inline uint32_t bits_of(float x) {
  uint32_t b;
  memcpy(&b, &x, 4);
  return b;
}

}  // namespace smexpr
