// Sorting and binary search.
//
// An in-place heap sort of arrays of 32-bit items (near form with a 16-bit
// count, huge form with a 32-bit count, each with or without a parameter
// handed to the comparer), and binary searches over sorted tables of
// fixed-size items: exact, with the insertion point, and by name in tables of
// name/value entries.  Comparers return a 16-bit value below, equal to or
// above 0; the sorts pass the item values, the searches the key and the
// item's address.
//
// ShNameEntry (6 bytes), an entry of the tables of SHBINSRCH and SHBINSRCHI,
// sorted by name (byte order, or with A-Z folded to lower case):
//
//   off size field
//   0   4    far pointer to a NUL-terminated name
//   4   2    value
#pragma once
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// a < b: below 0, equal: 0, a > b: above 0.
typedef int16_t (*ShCompareFn)(void* a, void* b);
typedef int16_t (*ShCompareParamFn)(void* param, void* a, void* b);
// The key against the item at the given address.
typedef int16_t (*ShSearchFn)(const void* key, const void* item);

#pragma pack(push, 1)
typedef struct ShNameEntry {
  const char* name;
  int16_t value;
} ShNameEntry;
#pragma pack(pop)

#ifdef __cplusplus
static_assert(sizeof(ShNameEntry) == 6, "ShNameEntry is 6 bytes");
static_assert(offsetof(ShNameEntry, name) == 0 && offsetof(ShNameEntry, value) == 4,
              "ShNameEntry layout");
#endif

// Ascending in place; nothing for n below 2.
void SH_HEAPSORT(void** array, uint16_t n, ShCompareFn comparer);
void SH_HEAPSORT_PARAM(void* param, void** array, uint16_t n, ShCompareParamFn comparer);
void SH_HUGEHEAPSORT(void** array, uint32_t n, ShCompareFn comparer);
void SH_HUGEHEAPSORT_PARAM(void* param, void** array, uint32_t n, ShCompareParamFn comparer);

// Index of an item comparing equal to the key, else -1.
int16_t SH_BINARY_SEARCH(const void* key, const void* table, uint16_t item_size, int16_t n,
                         ShSearchFn comparer);
// Found: the index, *found = 1.  Not found: *found = 0 and the index of the
// last item below the key (-1 when the key sorts first).
int16_t SH_BIN_SEARCH(const void* key, const void* table, uint16_t item_size, int16_t n,
                      ShSearchFn comparer, int16_t* found);
// The value of the entry whose name equals the name, else -1.
int16_t SHBINSRCH(const char* name, const ShNameEntry* table, int16_t n);
int16_t SHBINSRCHI(const char* name, const ShNameEntry* table, int16_t n);

#ifdef __cplusplus
}
#endif
