#include <stdint.h>

#include <algorithm>
#include <random>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "kvutil/shsort.h"

namespace {

void* V(intptr_t v) { return reinterpret_cast<void*>(v); }
intptr_t I(void* p) { return reinterpret_cast<intptr_t>(p); }

// Compares and returns a sign instead of a difference, which would lose its top bits in 16: 65536
// - 0 would come back as 0, that is, as equal.
int16_t cmp_value(void* a, void* b) { return I(a) < I(b) ? -1 : I(a) > I(b) ? 1 : 0; }

// The parameter is checked on every call and counts the comparisons.
struct SortParam {
  int calls = 0;
  bool wrong_param = false;
};
// Points at a local of sort_with, so it means something only while that call is running.
SortParam* g_expected_param = nullptr;
int16_t cmp_value_param(void* param, void* a, void* b) {
  auto* p = static_cast<SortParam*>(param);
  if (p != g_expected_param) p->wrong_param = true;
  ++p->calls;
  return cmp_value(a, b);
}

enum class Form { kNear, kNearParam, kHuge, kHugeParam };

void sort_with(Form form, std::vector<void*>& items) {
  SortParam param;
  g_expected_param = &param;
  switch (form) {
    case Form::kNear:
      // The near forms take a 16-bit count, so callers may pass at most 65535 items here.
      SH_HEAPSORT(items.data(), static_cast<uint16_t>(items.size()), cmp_value);
      break;
    case Form::kNearParam:
      SH_HEAPSORT_PARAM(&param, items.data(), static_cast<uint16_t>(items.size()),
                        cmp_value_param);
      break;
    case Form::kHuge:
      SH_HUGEHEAPSORT(items.data(), static_cast<uint32_t>(items.size()), cmp_value);
      break;
    case Form::kHugeParam:
      SH_HUGEHEAPSORT_PARAM(&param, items.data(), static_cast<uint32_t>(items.size()),
                            cmp_value_param);
      break;
  }
  EXPECT_FALSE(param.wrong_param);
  if (form == Form::kNearParam || form == Form::kHugeParam) {
    // Fewer than two items leave no pair to compare, so the callback must not run at all; from two
    // on it must run at least once.
    if (items.size() < 2) EXPECT_EQ(param.calls, 0);
    else EXPECT_GT(param.calls, 0);
  }
}

TEST(ShSort, AllFormsMatchStdSortOnRandomArrays) {
  std::mt19937 rng(1234);
  const size_t sizes[] = {0, 1, 2, 3, 4, 5, 8, 17, 100, 257, 1000, 4097};
  for (Form form : {Form::kNear, Form::kNearParam, Form::kHuge, Form::kHugeParam}) {
    for (size_t n : sizes) {
      // A range of 3 gives values from -1 to 1, and 1 << 30 gives -2^29 to 2^29 - 1, so negative
      // values are ordered too.
      for (int range : {3, 1 << 30}) {  // many duplicates, then few
        SCOPED_TRACE(testing::Message() << "form " << int(form) << " n " << n << " range " << range);
        std::vector<void*> items(n);
        for (auto& it : items)
          it = V(static_cast<intptr_t>(rng() % range) - range / 2);
        std::vector<void*> want = items;
        std::sort(want.begin(), want.end(), [](void* a, void* b) { return I(a) < I(b); });
        sort_with(form, items);
        // Heap sort does not keep the order of equal items, but equal values here are identical
        // pointers, so the whole arrays can still be compared.
        EXPECT_EQ(items, want);
      }
    }
  }
}

TEST(ShSort, LargestNearAndHugeCounts) {
  // 65535 items: a 1-based child index of 2 x i must not wrap at 16 bits.
  std::mt19937 rng(99);
  // 65535 is the largest count that fits in uint16_t; 70000 can only go through the huge form. In
  // the first, item 32768 has child index 65536, which 16 bits would turn into 0.
  for (size_t n : {size_t(65535), size_t(70000)}) {
    std::vector<void*> items(n);
    for (auto& it : items) it = V(static_cast<intptr_t>(rng()));
    std::vector<void*> want = items;
    std::sort(want.begin(), want.end(), [](void* a, void* b) { return I(a) < I(b); });
    if (n <= 0xFFFF)
      SH_HEAPSORT(items.data(), static_cast<uint16_t>(n), cmp_value);
    else
      SH_HUGEHEAPSORT(items.data(), static_cast<uint32_t>(n), cmp_value);
    EXPECT_EQ(items, want);
  }
}

TEST(ShSort, HeapSortComparesAsTheOneBasedHeapDoes) {
  // 1, 2, 3: building sifts item 1 (right child taken as 2 < 3, then moved up
  // as 1 < 3); then the shrinking heap sifts 1 against 2 alone.
  static std::vector<std::pair<intptr_t, intptr_t>> calls;
  // The vector is static so that the lambda needs no capture and converts to a plain function
  // pointer; it therefore outlives the test and must be emptied first.
  calls.clear();
  std::vector<void*> items{V(1), V(2), V(3)};
  SH_HEAPSORT(items.data(), 3, [](void* a, void* b) -> int16_t {
    calls.emplace_back(I(a), I(b));
    return cmp_value(a, b);
  });
  // Building turns 1 2 3 into 3 2 1 with the calls (2,3) and (1,3). The 3 then changes places with
  // the last item, and (1,2) settles the remaining two.
  EXPECT_EQ(calls, (std::vector<std::pair<intptr_t, intptr_t>>{{2, 3}, {1, 3}, {1, 2}}));
  EXPECT_EQ(items, (std::vector<void*>{V(1), V(2), V(3)}));
}

// The searches pass the key first and the table item second; swapping them would reverse the
// direction of the search.
int16_t cmp_short(const void* key, const void* item) {
  int k = *static_cast<const int16_t*>(key);
  int v = *static_cast<const int16_t*>(item);
  return static_cast<int16_t>(k < v ? -1 : k > v);
}

TEST(ShSort, BinarySearchFindsOrNamesTheItemBelow) {
  const int16_t table[] = {1, 3, 5};
  struct Case {
    int16_t key;
    int16_t index;
    int16_t found;
  };
  for (const Case& c : {Case{4, 1, 0}, Case{0, -1, 0}, Case{6, 2, 0}, Case{2, 0, 0},
                        Case{1, 0, 1}, Case{3, 1, 1}, Case{5, 2, 1}}) {
    SCOPED_TRACE(c.key);
    // Starts at neither 0 nor 1, so a search that leaves it unwritten fails the check.
    int16_t found = 7;
    EXPECT_EQ(SH_BIN_SEARCH(&c.key, table, sizeof(int16_t), 3, cmp_short, &found), c.index);
    EXPECT_EQ(found, c.found);
    EXPECT_EQ(SH_BINARY_SEARCH(&c.key, table, sizeof(int16_t), 3, cmp_short),
              c.found ? c.index : -1);
  }
  // The key is in the table, but with a count of 0 it must still be missed and found must be
  // cleared.
  int16_t key = 3, found = 7;
  EXPECT_EQ(SH_BIN_SEARCH(&key, table, sizeof(int16_t), 0, cmp_short, &found), -1);
  EXPECT_EQ(found, 0);
  EXPECT_EQ(SH_BINARY_SEARCH(&key, table, sizeof(int16_t), 0, cmp_short), -1);
}

TEST(ShSort, BinarySearchOverRecordsAndTheLargestTable) {
  // Items of 6 bytes, keyed by their last 2.
  struct __attribute__((packed)) Item {
    uint32_t payload;
    int16_t key;
  };
  // Without packing, the 4-byte alignment of payload would round the size up to 8, and the search
  // would no longer step by 6.
  static_assert(sizeof(Item) == 6);
  std::vector<Item> items;
  for (int16_t k = 0; k < 50; ++k) items.push_back({uint32_t(k) * 7u, int16_t(k * 2)});
  // The key is a bare int16_t while the item is a whole record, so only the item side skips the 4
  // payload bytes.
  auto cmp_item = [](const void* key, const void* item) -> int16_t {
    return cmp_short(key, static_cast<const char*>(item) + 4);
  };
  for (int16_t k : {0, 48, 98}) {
    EXPECT_EQ(SH_BINARY_SEARCH(&k, items.data(), sizeof(Item), 50, cmp_item), k / 2);
  }
  // Keys are twice their index: 49 lies between 48 at index 24 and 50 at index 25, so the item
  // below is 24.
  int16_t odd = 49, found = 9;
  EXPECT_EQ(SH_BIN_SEARCH(&odd, items.data(), sizeof(Item), 50, cmp_item, &found), 24);
  EXPECT_EQ(found, 0);
  // 32767 items: lo + hi passes 16 bits near the end of the table.
  std::vector<int16_t> big(32767);
  // Each value equals its index, so the key is also the expected result.
  for (int i = 0; i < 32767; ++i) big[i] = int16_t(i);
  for (int16_t k : {int16_t(0), int16_t(16384), int16_t(32765), int16_t(32766)})
    EXPECT_EQ(SH_BINARY_SEARCH(&k, big.data(), sizeof(int16_t), 32767, cmp_short), k);
}

TEST(ShSort, NameTablesByteOrderAndFolded) {
  // Sorted by unsigned byte: 'B' is 0x42, 'a' is 0x61 and 0xE9 comes last. Compared as signed
  // characters, 0xE9 would be negative and belong first.
  const ShNameEntry exact[] = {{"Beta", 2}, {"alpha", 1}, {"gamma", 3}, {"\xE9t\xE9", 4}};
  EXPECT_EQ(SHBINSRCH("alpha", exact, 4), 1);
  EXPECT_EQ(SHBINSRCH("Beta", exact, 4), 2);
  EXPECT_EQ(SHBINSRCH("gamma", exact, 4), 3);
  EXPECT_EQ(SHBINSRCH("\xE9t\xE9", exact, 4), 4);
  EXPECT_EQ(SHBINSRCH("beta", exact, 4), -1);
  EXPECT_EQ(SHBINSRCH("gam", exact, 4), -1);
  EXPECT_EQ(SHBINSRCH("alpha", exact, 0), -1);
  // Sorted as if case were folded; plain byte order would put "beta" after "Gamma".
  const ShNameEntry folded[] = {{"Alpha", 1}, {"beta", 2}, {"DELTA_X", 3}, {"Gamma", 4},
                                {"\xC9t\xE9", 5}};
  EXPECT_EQ(SHBINSRCHI("ALPHA", folded, 5), 1);
  EXPECT_EQ(SHBINSRCHI("Beta", folded, 5), 2);
  EXPECT_EQ(SHBINSRCHI("delta_x", folded, 5), 3);
  EXPECT_EQ(SHBINSRCHI("gAMMA", folded, 5), 4);
  EXPECT_EQ(SHBINSRCHI("\xC9T\xE9", folded, 5), 5);   // A-Z only are folded:
  EXPECT_EQ(SHBINSRCHI("\xE9t\xE9", folded, 5), -1);  // not the accented letters
  EXPECT_EQ(SHBINSRCHI("delta", folded, 5), -1);
  EXPECT_EQ(SHBINSRCHI("x", folded, 0), -1);
}

}  // namespace
