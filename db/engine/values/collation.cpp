// Collation tables, text comparison through them, soundex and similarity.
#include "engine/values/collation.h"

#include <string.h>

#include "engine/storage/dbfile.h"
#include "engine/base/memheap.h"

namespace {

// The built-in order table for byte values 128-255 (0-127 map to
// themselves): accented letters of the OEM code page sort as their base
// letters.
constexpr uint8_t coll_builtin_high[128] = {
    0x43, 0x75, 0x65, 0x61, 0x61, 0x61, 0x61, 0x63, 0x65, 0x65, 0x65, 0x69, 0x69, 0x69, 0x41, 0x41,
    0x45, 0x61, 0x41, 0x6f, 0x6f, 0x6f, 0x75, 0x75, 0x79, 0x4f, 0x55, 0x9b, 0x9c, 0x9d, 0x9e, 0x9f,
    0x61, 0x69, 0x6f, 0x75, 0x6e, 0x4e, 0x61, 0x6f, 0xa8, 0xa9, 0xaa, 0xab, 0xac, 0xad, 0xae, 0xaf,
    0xb0, 0xb1, 0xb2, 0xb3, 0xb4, 0x41, 0x41, 0x41, 0xb8, 0xb9, 0xba, 0xbb, 0xbc, 0xbd, 0xbe, 0xbf,
    0xc0, 0xc1, 0xc2, 0xc3, 0xc4, 0xc5, 0x61, 0x41, 0xc8, 0xc9, 0xca, 0xcb, 0xcc, 0xcd, 0xce, 0xcf,
    0x6f, 0x44, 0x45, 0x45, 0x45, 0x31, 0x49, 0x49, 0x49, 0xd9, 0xda, 0xdb, 0xdc, 0xdd, 0x49, 0xdf,
    0x4f, 0x53, 0x4f, 0x4f, 0x6f, 0x4f, 0x75, 0x70, 0x70, 0x55, 0x55, 0x55, 0x79, 0x59, 0xee, 0xef,
    0xf0, 0xf1, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa, 0xfb, 0xfc, 0xfd, 0xfe, 0xff,
};

uint8_t coll_builtin_byte(int i) { return i < 128 ? (uint8_t)i : coll_builtin_high[i - 128]; }

// Only 'A'-'Z' are lower-cased.
uint8_t coll_lower(uint8_t c) { return (c >= 'A' && c <= 'Z') ? (uint8_t)(c + 32) : c; }

CollationTables coll_engine_tables;
bool coll_engine_built = false;
uint8_t* coll_order = nullptr;
uint8_t* coll_case = nullptr;

// Points coll_order and coll_case at the current database's tables, or at
// the engine's own pair (built from the built-in table on first use).
void coll_ensure_tables() {
  if (db_current && db_current->sort_order && db_current->case_fold) {
    coll_order = db_current->sort_order;
    coll_case = db_current->case_fold;
    return;
  }
  coll_order = coll_engine_tables.order;
  coll_case = coll_engine_tables.case_fold;
  if (!coll_engine_built) {
    coll_engine_built = true;
    coll_build(0, 0, nullptr);
  }
}

// Compares through a map: at most count bytes, and, when stop_at_nul is set,
// no further than the NUL of text a.
int coll_map_compare(const uint8_t* map, const char* a, const char* b, uint32_t count, bool stop_at_nul) {
  for (uint32_t i = 0; i < count; i++) {
    int ma = map[(uint8_t)a[i]];
    int mb = map[(uint8_t)b[i]];
    if (ma != mb) return ma - mb;
    if (stop_at_nul && a[i] == '\0') return 0;
  }
  return 0;
}

// Soundex digit of a lower-case letter.
constexpr char coll_soundex_codes[] = "01230120022455012623010202";

}  // namespace

extern "C" const uint8_t* coll_order_table(void) {
  coll_ensure_tables();
  return coll_order;
}

extern "C" const uint8_t* coll_case_table(void) {
  coll_ensure_tables();
  return coll_case;
}

extern "C" int16_t coll_build(int16_t respect_case, int16_t fold, const uint8_t* order) {
  coll_ensure_tables();
  uint8_t source[256];
  for (int i = 0; i < 256; i++) source[i] = order ? order[i] : coll_builtin_byte(i);
  for (int i = 0; i < 256; i++) {
    uint8_t c = fold ? source[coll_lower((uint8_t)i)] : coll_lower(source[i]);
    coll_case[i] = c;
    coll_order[i] = respect_case ? source[i] : c;
  }
  return 1;
}

extern "C" int16_t coll_load(int16_t respect_case, const uint8_t* record) {
  coll_ensure_tables();
  uint8_t source[512];
  memcpy(source, record, sizeof source);
  memcpy(coll_order, respect_case ? source : source + 256, 256);
  memcpy(coll_case, source + 256, 256);
  return 1;
}

extern "C" int16_t coll_builtin_order(uint8_t* buffer, int16_t max) {
  int n = max < 0 ? 0 : (max > 256 ? 256 : max);
  for (int i = 0; i < n; i++) buffer[i] = coll_builtin_byte(i);
  return (int16_t)n;
}

extern "C" int16_t coll_check(void) { return 1; }

extern "C" int coll_compare(const char* a, const char* b) {
  coll_ensure_tables();
  return coll_map_compare(coll_case, a, b, UINT32_MAX, true);
}

extern "C" int coll_compare_n(const char* a, const char* b, uint16_t count) {
  coll_ensure_tables();
  return coll_map_compare(coll_case, a, b, count, false);
}

extern "C" int coll_order_compare(const char* a, const char* b) {
  coll_ensure_tables();
  return coll_map_compare(coll_order, a, b, UINT32_MAX, true);
}

extern "C" int coll_order_compare_n(const char* a, const char* b, uint16_t count) {
  coll_ensure_tables();
  return coll_map_compare(coll_order, a, b, count, false);
}

extern "C" int16_t coll_is_ident_char(int ch) {
  if ((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z')) return 1;
  if (ch == '#' || ch == '@' || ch == '_') return 1;
  return (ch >= 128 && ch <= 154) || (ch >= 160 && ch <= 167) || (ch >= 181 && ch <= 183) ||
         (ch >= 208 && ch <= 216) || (ch >= 224 && ch <= 238);
}

extern "C" uint16_t coll_soundex(const char* text, uint16_t length) {
  coll_ensure_tables();
  uint16_t i = 0;
  uint8_t first = 0;
  for (; i < length; i++) {
    uint8_t v = coll_order[(uint8_t)text[i]];
    uint8_t l = coll_lower(v);
    if (l >= 'a' && l <= 'z') {
      first = v;
      break;
    }
  }
  if (i == length) return 0;
  uint16_t code = first & 0x7F;
  int taken = 0;
  int previous = -1;  // the first letter does not count as a previous code
  for (i++; i < length && taken < 3; i++) {
    uint8_t l = coll_lower(coll_order[(uint8_t)text[i]]);
    if (l < 'a' || l > 'z') continue;  // non-letters do not reset the previous code
    int c = coll_soundex_codes[l - 'a'] - '0';
    if (c != 0 && c != previous) {
      code |= (uint16_t)(c << (7 + 3 * taken));
      taken++;
    }
    previous = c;
  }
  return code;
}

extern "C" int16_t coll_similar(const char* a, uint16_t length_a, const char* b, uint16_t length_b) {
  coll_ensure_tables();
  if (length_a > 255) length_a = 255;
  if (length_b > 255) length_b = 255;
  if (length_a + length_b == 0) return 100;
  const uint8_t* ord = coll_order;
  auto ca = [&](int x) { return ord[(uint8_t)a[x]]; };
  auto cb = [&](int y) { return ord[(uint8_t)b[y]]; };
  int32_t sum = 0;
  int w = 3;
  int ra = 0, rb = 0;  // where the rests begin
  for (;;) {
    int la = length_a - ra, lb = length_b - rb;
    int tx = -1, ty = -1;
    // A pair (x, y) of rest positions is taken when its characters are
    // equal and w is 4, or either is the last of its rest, or the next two
    // characters are equal too.
    auto takes = [&](int x, int y) {
      if (ca(ra + x) != cb(rb + y)) return false;
      return w == 4 || x == la - 1 || y == lb - 1 || ca(ra + x + 1) == cb(rb + y + 1);
    };
    for (int d = 0; (d < la || d < lb) && tx < 0; d++) {
      if (d > 0 && w > 0) w--;
      for (int k = d; k >= 0; k--) {
        if (d < la && k < lb && takes(d, k)) {
          tx = d, ty = k;
          break;
        }
        if (k < la && d < lb && takes(k, d)) {
          tx = k, ty = d;
          break;
        }
      }
    }
    if (tx < 0) break;
    if (a[ra + tx] == ' ') w = 3;
    w++;
    sum += w < 4 ? w : 4;
    ra += tx + 1;
    rb += ty + 1;
  }
  return (int16_t)((sum * 200) / (4 * (int32_t)(length_a + length_b)));
}

// The name pool folds and compares names through the collation's hooks.
static const int coll_name_hooks = [] {
  mem_name_case_table_hook = coll_case_table;
  mem_name_compare_hook = coll_compare_n;
  return 0;
}();
