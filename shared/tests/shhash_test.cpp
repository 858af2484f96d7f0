/*
 * Checks hash tables that map text keys, or lists of texts, to caller-owned items held in per-slot
 * lists. A search or insertion picks the slot from the hash and records it in the table, and a
 * search also sets the cursor from which SEARCHNEXT continues and at which REMOVE takes an item.
 * The tests therefore depend on call order: a search in between changes what the next call acts
 * on. The fixture registers the tables and key lists it makes, deletes them in teardown and then
 * expects no live blocks.
 */
#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kvutil/kvstg.h"
#include "kvutil/shhash.h"

namespace {

// An item of the keyed tables: its key is its name.
struct Rec {
  const char* name;
  int value;
};
// The cast only satisfies the void* return type; the table reads the name as its key.
void* rec_key(void* item) { return const_cast<char*>(static_cast<Rec*>(item)->name); }

// An item of the composite tables: its key is a list of texts.
struct Multi {
  ShList* key;
  int value;
};
// Returns a whole list, so it belongs with tables made with the composite flag set.
void* multi_key(void* item) { return static_cast<Multi*>(item)->key; }

class ShHashTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ctx = KVSTG_BEGIN(0);
    ASSERT_NE(ctx, nullptr);
  }
  // Tables go before the key lists that their items point at. The items themselves are mostly
  // locals of the test body and gone by now, so deleting a table must not read them.
  void TearDown() override {
    for (ShHash* t : tables) SHHASH_DELETE(t);
    for (ShList* l : keys) SHLIST_DELETE(l);
    EXPECT_EQ(ctx->live_blocks, 0);
    KVSTG_END(ctx);
  }
  // A null key_fn makes the item its own key text. The 3 is the pool, checked later on a bucket.
  // EXPECT is used because a gtest ASSERT cannot stand in a function that returns a value.
  ShHash* table(int16_t n, ShHashKeyFn key_fn, int16_t unique = 0, int16_t composite = 0) {
    ShHash* t = SHHASH_NEW(n, key_fn, unique, composite, ctx, 3);
    EXPECT_NE(t, nullptr);
    tables.push_back(t);
    return t;
  }
  // The list keeps the pointers passed in, so callers pass string literals, which outlive it.
  ShList* key(std::initializer_list<const char*> texts) {
    ShList* l = SHLIST_NEW(ctx, 0);
    for (const char* t : texts) SHLIST_INSERT(l, const_cast<char*>(t));
    keys.push_back(l);
    return l;
  }
  StgContext* ctx = nullptr;
  std::vector<ShHash*> tables;
  std::vector<ShList*> keys;
};

TEST_F(ShHashTest, TextKeysLandInTheBucketOfTheirHash) {
  // 0x80000000 before the magnitude: "A" then alternating 2, 1 bytes.
  std::string most_negative = "A";
  // Doubling a running value and xoring in each byte takes 0x41 to 0x82 xor 2 = 0x80, then 0x100
  // xor 1 = 0x101, then 0x202 xor 2 = 0x200, so after 25 bytes one bit is left, at the top of 32.
  for (int i = 0; i < 25; ++i) most_negative += char(i % 2 ? 1 : 2);
  struct Case {
    std::string text;
    int16_t n;
    int16_t slot;
  };
  // The slot is the magnitude of the hash modulo n. Bytes count as signed: 0xE9 is -23, giving 23
  // mod 17 = 6. The last text has no positive 32-bit signed magnitude, so it must be taken
  // unsigned. "ab" hashes to 160, hence slot 60 of 100.
  const Case cases[] = {
      {"", 17, 0},
      {"\xE9", 100, 23},  // h = -23
      {"\xE9", 17, 6},
      {"ab", 100, 60},
      {"ab", 32767, 160},
      {"Kolvane runtime \xE9\xFF\x80 libraries and tables!", 17, 14},
      {"Kolvane runtime \xE9\xFF\x80 libraries and tables!", 32767, 12423},
      {most_negative, 17, 9},  // 2^31 mod 17
      {most_negative, 100, 48},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text + " / " + std::to_string(c.n));
    ShHash* t = table(c.n, nullptr);
    // The item is the text inside cases, which outlives the searches made on it.
    char* text = const_cast<char*>(c.text.c_str());
    EXPECT_EQ(SHHASH_INSERT(t, text), 1);
    EXPECT_EQ(t->current_slot, c.slot);
    ASSERT_NE(t->slots[c.slot], nullptr);
    EXPECT_EQ(t->slots[c.slot]->first->item, text);
    EXPECT_EQ(KVSTG_GET_POINTER_SUBPOOL(ctx, t->slots[c.slot]), 3u);
    EXPECT_EQ(SHHASH_SEARCH(t, c.text.c_str()), text);
  }
}

TEST_F(ShHashTest, UniqueTablesRefuseAPresentKey) {
  Rec a{"alpha", 1}, a2{"alpha", 2}, b{"beta", 3};
  ShHash* t = table(17, rec_key, 1);
  EXPECT_EQ(SHHASH_INSERT(t, &a), 1);
  EXPECT_EQ(SHHASH_INSERT(t, &b), 1);
  // A refused insertion must leave no node or bucket behind, so the block count is compared around
  // it.
  int32_t live = ctx->live_blocks;
  // The results are 1 for stored, 2 for key already present and 0 for a null table.
  EXPECT_EQ(SHHASH_INSERT(t, &a2), 2);
  EXPECT_EQ(t->item_count, 2);
  EXPECT_EQ(ctx->live_blocks, live);
  EXPECT_EQ(SHHASH_SEARCH(t, "alpha"), &a);
  EXPECT_EQ(SHHASH_SEARCHNEXT(t, "alpha"), nullptr);
  EXPECT_EQ(SHHASH_SEARCH(t, "Alpha"), nullptr);  // case-sensitive
}

TEST_F(ShHashTest, DuplicatesAreFoundInTurnAndRemovedAtTheCursor) {
  // One slot: every item shares the bucket, so the key decides.
  Rec a1{"k", 1}, b{"other", 2}, a2{"k", 3}, a3{"k", 4};
  ShHash* t = table(1, rec_key);
  for (Rec* r : {&a1, &b, &a2, &a3}) ASSERT_EQ(SHHASH_INSERT(t, r), 1);
  std::vector<int> found;
  for (void* p = SHHASH_SEARCH(t, "k"); p; p = SHHASH_SEARCHNEXT(t, "k"))
    found.push_back(static_cast<Rec*>(p)->value);
  EXPECT_EQ(found, (std::vector<int>{1, 3, 4}));
  // Remove right after a search takes the found item.
  EXPECT_EQ(SHHASH_SEARCH(t, "k"), &a1);
  EXPECT_EQ(SHHASH_SEARCHNEXT(t, "k"), &a2);
  // The cursor stands on the second duplicate, so that one goes, not the first match.
  EXPECT_EQ(SHHASH_REMOVE(t), &a2);
  EXPECT_EQ(t->item_count, 3);
  // After a failed search nothing is current: nothing is removed.
  EXPECT_EQ(SHHASH_SEARCH(t, "missing"), nullptr);
  EXPECT_EQ(SHHASH_REMOVE(t), nullptr);
  EXPECT_EQ(t->item_count, 3);
  EXPECT_EQ(SHHASH_SEARCH(t, "k"), &a1);
  // With a2 gone the search steps over "other" straight to a3.
  EXPECT_EQ(SHHASH_SEARCHNEXT(t, "k"), &a3);
  // SEARCHSLOT names the bucket and hands over its list.
  ShList* slot = SHHASH_SEARCHSLOT(t, "anything");
  // No item has this key: the slot is chosen by hash alone and no key is compared.
  EXPECT_EQ(slot, t->slots[0]);
  EXPECT_EQ(SHLIST_GET_COUNT(slot), 3);
}

TEST_F(ShHashTest, CompositeKeysCompareTextByTextInOrder) {
  ShHash* t = table(17, multi_key, 1, 1);
  Multi ab{key({"A", "B"}), 1};
  EXPECT_EQ(SHHASH_INSERT(t, &ab), 1);
  // A separate list with equal texts matches, so the texts are compared and not the list pointers.
  EXPECT_EQ(SHHASH_SEARCH(t, key({"A", "B"})), &ab);
  EXPECT_EQ(SHHASH_SEARCH(t, ab.key), &ab);  // the stored key list itself
  EXPECT_EQ(ab.key->current, nullptr);       // walking it moved its position
  EXPECT_EQ(SHHASH_SEARCH(t, key({"A"})), nullptr);
  EXPECT_EQ(SHHASH_SEARCH(t, key({"B", "A"})), nullptr);
  // The empty text adds nothing to the running hash, so this key falls in the same bucket as the
  // stored one and only the comparison of lengths can reject it.
  EXPECT_EQ(SHHASH_SEARCH(t, key({"A", "B", ""})), nullptr);
  Multi ab2{key({"A", "B"}), 2}, a{key({"A"}), 3}, ba{key({"B", "A"}), 4};
  EXPECT_EQ(SHHASH_INSERT(t, &ab2), 2);
  EXPECT_EQ(SHHASH_INSERT(t, &a), 1);
  EXPECT_EQ(SHHASH_INSERT(t, &ba), 1);
  EXPECT_EQ(SHHASH_SEARCH(t, key({"B", "A"})), &ba);
  EXPECT_EQ(t->item_count, 3);
  // The running hash is not reset between texts: "a","b" hashes as "ab".
  ShHash* texts = table(17, nullptr);
  SHHASH_SEARCHSLOT(texts, "ab");
  SHHASH_SEARCHSLOT(t, key({"a", "b"}));
  EXPECT_EQ(t->current_slot, texts->current_slot);
  // 160 mod 17 = 7.
  EXPECT_EQ(t->current_slot, 7);
  SHHASH_SEARCHSLOT(t, key({}));
  EXPECT_EQ(t->current_slot, 0);
}

TEST_F(ShHashTest, IterationVisitsEveryItemOnce) {
  ShHash* t = table(7, rec_key);
  EXPECT_EQ(SHHASH_GET_FIRST(t), nullptr);
  EXPECT_EQ(SHHASH_GET_NEXT(t), nullptr);
  // Nonzero means go on, and the traversal returns the last result, here 5.
  auto visit = [](void* item, void* user) -> int16_t {
    static_cast<std::vector<int>*>(user)->push_back(static_cast<Rec*>(item)->value);
    return static_cast<Rec*>(item)->value == 99 ? 0 : 5;
  };
  std::vector<int> seen;
  EXPECT_EQ(SHHASH_TRAVERSAL(t, &seen, visit), 1);  // empty table
  std::vector<std::string> names;
  std::vector<Rec> recs(40);
  for (int i = 0; i < 40; ++i) names.push_back("name" + std::to_string(i));
  // Names are complete before their pointers are taken, because a growing vector moves its strings
  // and short ones keep their text inside the object. recs has its full size from the start for
  // the same reason.
  for (int i = 0; i < 40; ++i) {
    recs[i] = {names[i].c_str(), i};
    ASSERT_EQ(SHHASH_INSERT(t, &recs[i]), 1);
  }
  std::vector<int> walked;
  for (void* p = SHHASH_GET_FIRST(t); p; p = SHHASH_GET_NEXT(t))
    walked.push_back(static_cast<Rec*>(p)->value);
  EXPECT_EQ(SHHASH_GET_NEXT(t), nullptr);
  EXPECT_EQ(SHHASH_TRAVERSAL(t, &seen, visit), 5);
  EXPECT_EQ(seen, walked);  // both in slot order
  std::vector<int> sorted = walked, all(40);
  std::sort(sorted.begin(), sorted.end());
  for (int i = 0; i < 40; ++i) all[i] = i;
  EXPECT_EQ(sorted, all);
  // The traversal stops at a zero result.
  recs[0].value = 99;
  seen.clear();
  EXPECT_EQ(SHHASH_TRAVERSAL(t, &seen, visit), 0);
  // walked was recorded before the change, so value 0 still marks the place of the item now
  // holding 99.
  size_t at = std::find(walked.begin(), walked.end(), 0) - walked.begin();
  EXPECT_EQ(seen.size(), at + 1);
  EXPECT_EQ(seen.back(), 99);
  // Clear empties the table and frees its buckets.
  int32_t before = ctx->live_blocks;
  EXPECT_EQ(SHHASH_CLEAR(t), 0);
  EXPECT_EQ(t->item_count, 0);
  EXPECT_EQ(SHHASH_GET_FIRST(t), nullptr);
  EXPECT_EQ(SHHASH_SEARCH(t, "name3"), nullptr);
  // The 40 item nodes and at least one bucket list must be gone.
  EXPECT_LT(ctx->live_blocks, before - 40);
  EXPECT_EQ(SHHASH_INSERT(t, &recs[3]), 1);
  EXPECT_EQ(SHHASH_SEARCH(t, "name3"), &recs[3]);
}

TEST_F(ShHashTest, StatisticsOfLoadAndChains) {
  ShHashStats s{};
  ShHash* t = table(17, nullptr);
  EXPECT_EQ(SHHASH_STATISTICS(t, &s), &s);
  EXPECT_EQ(s.load, 1.0);
  EXPECT_EQ(s.average_chain, 1.0);
  EXPECT_EQ(s.longest_chain, 0);
  char texts[5][4] = {"a", "b", "c", "d", "a"};
  for (char* text : texts) SHHASH_INSERT(t, text);
  SHHASH_STATISTICS(t, &s);
  EXPECT_EQ(s.load, 1.0);  // 5 / 17, never below 1
  // The average counts used slots only: 97 to 100 fall in four different slots, and "a" is there
  // twice.
  EXPECT_EQ(s.average_chain, 5.0 / 4);
  EXPECT_EQ(s.longest_chain, 2);
  ShHash* small = table(2, nullptr);
  for (char* text : texts) SHHASH_INSERT(small, text);
  SHHASH_STATISTICS(small, &s);
  EXPECT_EQ(s.load, 2.5);
  // Slot 0 holds "b" and "d" and slot 1 holds three items, so 5 / 2.
  EXPECT_EQ(s.average_chain, 2.5);
  EXPECT_EQ(s.longest_chain, 3);  // "a" (97), "c" (99), "a" in slot 1
}

TEST_F(ShHashTest, TablesNeedSlotsAndNullTablesDoNothing) {
  EXPECT_EQ(SHHASH_NEW(0, nullptr, 0, 0, ctx, 0), nullptr);
  EXPECT_EQ(SHHASH_NEW(-5, nullptr, 0, 0, ctx, 0), nullptr);
  EXPECT_EQ(SHHASH_NEW(5, nullptr, 0, 0, nullptr, 0), nullptr);
  // The refused tables must not have allocated anything.
  EXPECT_EQ(ctx->live_blocks, 0);
  ShHashStats s{};
  auto cb = [](void*, void*) -> int16_t { return 1; };
  EXPECT_EQ(SHHASH_DELETE(nullptr), 0);
  EXPECT_EQ(SHHASH_INSERT(nullptr, nullptr), 0);
  EXPECT_EQ(SHHASH_SEARCH(nullptr, "a"), nullptr);
  EXPECT_EQ(SHHASH_SEARCHNEXT(nullptr, "a"), nullptr);
  EXPECT_EQ(SHHASH_SEARCHSLOT(nullptr, "a"), nullptr);
  EXPECT_EQ(SHHASH_REMOVE(nullptr), nullptr);
  EXPECT_EQ(SHHASH_CLEAR(nullptr), 0);
  EXPECT_EQ(SHHASH_GET_FIRST(nullptr), nullptr);
  EXPECT_EQ(SHHASH_GET_NEXT(nullptr), nullptr);
  EXPECT_EQ(SHHASH_TRAVERSAL(nullptr, nullptr, cb), 0);
  EXPECT_EQ(SHHASH_STATISTICS(nullptr, &s), nullptr);
}

}  // namespace
