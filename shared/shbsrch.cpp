// Binary searches over sorted tables of fixed-size items, and by name over
// tables of name/value entries.
#include "kvutil/shsort.h"

namespace {

// Searches items 0 .. n-1 with compare(index) giving the key against that
// item.  Returns the matching index with *found = true, or the index of the
// last item below the key (-1 when the key sorts first) with *found = false.
// The middle is lo + (hi - lo) / 2, which cannot overflow.
template <class Compare>
int16_t shbsrch_search(int16_t n, Compare compare, bool* found) {
  int32_t lo = 0;
  int32_t hi = static_cast<int32_t>(n) - 1;
  while (lo <= hi) {
    int32_t mid = lo + (hi - lo) / 2;
    int16_t c = compare(mid);
    if (c < 0) {
      hi = mid - 1;
    } else if (c > 0) {
      lo = mid + 1;
    } else {
      *found = true;
      return static_cast<int16_t>(mid);
    }
  }
  *found = false;
  return static_cast<int16_t>(hi);
}

int16_t shbsrch_items(const void* key, const void* table, uint16_t item_size, int16_t n,
                      ShSearchFn comparer, bool* found) {
  *found = false;
  if (!table || !comparer || n <= 0) return -1;
  const char* base = static_cast<const char*>(table);
  return shbsrch_search(
      n, [=](int32_t i) { return comparer(key, base + static_cast<uint32_t>(i) * item_size); },
      found);
}

// Byte order of the two names, with A-Z lowered first when fold is set: the
// difference of the first pair of characters that differ, 0 when equal.
int16_t shbsrch_name_compare(const char* a, const char* b, bool fold) {
  const unsigned char* x = reinterpret_cast<const unsigned char*>(a ? a : "");
  const unsigned char* y = reinterpret_cast<const unsigned char*>(b ? b : "");
  for (;; ++x, ++y) {
    int cx = *x;
    int cy = *y;
    if (fold) {
      if (cx >= 'A' && cx <= 'Z') cx += 'a' - 'A';
      if (cy >= 'A' && cy <= 'Z') cy += 'a' - 'A';
    }
    if (cx != cy) return static_cast<int16_t>(cx - cy);
    if (cx == 0) return 0;
  }
}

int16_t shbsrch_names(const char* name, const ShNameEntry* table, int16_t n, bool fold) {
  if (!table || n <= 0) return -1;
  bool found;
  int16_t i = shbsrch_search(
      n, [=](int32_t k) { return shbsrch_name_compare(name, table[k].name, fold); }, &found);
  return found ? table[i].value : -1;
}

}  // namespace

extern "C" int16_t SH_BINARY_SEARCH(const void* key, const void* table, uint16_t item_size,
                                    int16_t n, ShSearchFn comparer) {
  bool found;
  int16_t i = shbsrch_items(key, table, item_size, n, comparer, &found);
  return found ? i : -1;
}

extern "C" int16_t SH_BIN_SEARCH(const void* key, const void* table, uint16_t item_size,
                                 int16_t n, ShSearchFn comparer, int16_t* found) {
  bool hit;
  int16_t i = shbsrch_items(key, table, item_size, n, comparer, &hit);
  if (found) *found = hit ? 1 : 0;
  return i;
}

extern "C" int16_t SHBINSRCH(const char* name, const ShNameEntry* table, int16_t n) {
  return shbsrch_names(name, table, n, false);
}

extern "C" int16_t SHBINSRCHI(const char* name, const ShNameEntry* table, int16_t n) {
  return shbsrch_names(name, table, n, true);
}
