/*
 * Exercises a circular doubly linked list of void* items that carries its own current position.
 * Walking, inserting, removing and sorting all move or use that position, so many checks depend on
 * which call came just before. The fixture makes one list in pool 7 of a fresh context, and its
 * items() helper verifies the ring and the count through the raw links, without disturbing the
 * position. Block counts taken from the context show who frees nodes, items and sort arrays.
 */
#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kvutil/kvstg.h"
#include "kvutil/shlist.h"

namespace {

// Small integers stand in for item pointers. V(0) is a null item, which the walking functions also
// return at the end of the list.
void* V(intptr_t v) { return reinterpret_cast<void*>(v); }
intptr_t I(void* p) { return reinterpret_cast<intptr_t>(p); }

class ShListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ctx = KVSTG_BEGIN(0);
    ASSERT_NE(ctx, nullptr);
    list = SHLIST_NEW(ctx, 7);
    ASSERT_NE(list, nullptr);
  }
  // Frees the nodes and the record but not the items, which here are plain numbers or storage
  // owned by the test.
  void TearDown() override {
    SHLIST_DELETE(list);
    EXPECT_EQ(ctx->live_blocks, 0);
    KVSTG_END(ctx);
  }
  // A failed ASSERT leaves only this helper; the calling test runs on.
  void fill(std::initializer_list<intptr_t> items) {
    for (intptr_t v : items) ASSERT_EQ(SHLIST_INSERT(list, V(v)), 1);
  }
  // The items walked forwards through the links, checking the closed ring
  // and the count on the way.
  std::vector<intptr_t> items() {
    std::vector<intptr_t> out;
    if (!list->first) {
      EXPECT_EQ(list->last, nullptr);
      EXPECT_EQ(list->count, 0);
      return out;
    }
    EXPECT_EQ(list->first->previous, list->last);
    EXPECT_EQ(list->last->next, list->first);
    for (ShListNode* n = list->first;; n = n->next) {
      EXPECT_EQ(n->next->previous, n);
      out.push_back(I(n->item));
      // A damaged ring may never reach last, so the walk also stops once it has one item more than
      // the count, and the size check then fails.
      if (n == list->last || out.size() > list->count) break;
    }
    EXPECT_EQ(out.size(), list->count);
    return out;
  }
  StgContext* ctx = nullptr;
  ShList* list = nullptr;
};

using Items = std::vector<intptr_t>;

TEST_F(ShListTest, NewListUsesItsContextAndPool) {
  EXPECT_EQ(list->context, ctx);
  EXPECT_EQ(list->pool, 7u);
  EXPECT_EQ(KVSTG_GET_POINTER_SUBPOOL(ctx, list), 7u);
  fill({1});
  EXPECT_EQ(KVSTG_GET_POINTER_SUBPOOL(ctx, list->first), 7u);
  // A single node is its own neighbour on both sides.
  EXPECT_EQ(list->first->previous, list->first);
  EXPECT_EQ(list->first->next, list->first);
}

// A stack whose nodes are kept: the node given back comes back for the next
// push, and the list reads as with SHLIST_INSERT / SHLIST_REMOVE.
TEST_F(ShListTest, KeptNodesServeTheNextPush) {
  fill({1});
  ASSERT_EQ(shlist_insert_kept(list, V(2)), 1);
  ShListNode* node = list->last;
  EXPECT_EQ(items(), (Items{1, 2}));
  // The kept removal takes the current node, so popping a stack starts by moving to the last one.
  SHLIST_GET_LAST(list);
  EXPECT_EQ(I(shlist_remove_kept(list)), 2);
  // The node given back still counts as a live block. Reusing it leaves this number unchanged, and
  // only the release below lowers it by one.
  int32_t live = ctx->live_blocks;
  ASSERT_EQ(shlist_insert_kept(list, V(3)), 1);
  EXPECT_EQ(list->last, node);
  EXPECT_EQ(ctx->live_blocks, live);
  EXPECT_EQ(items(), (Items{1, 3}));
  SHLIST_GET_LAST(list);
  EXPECT_EQ(I(shlist_remove_kept(list)), 3);
  kvstg_release_kept(ctx);
  EXPECT_EQ(ctx->live_blocks, live - 1);
  EXPECT_EQ(items(), (Items{1}));
}

TEST_F(ShListTest, WalkForwardAndBackClearsPositionPastEitherEnd) {
  EXPECT_EQ(SHLIST_GET_FIRST(list), nullptr);
  EXPECT_EQ(SHLIST_GET_NEXT(list), nullptr);
  fill({1, 2, 3});
  EXPECT_EQ(I(SHLIST_GET_CURR(list)), 3);  // the inserted node is current
  // The insertion left the position on the last node, so one step forward runs off the end and
  // clears it instead of wrapping round the ring.
  EXPECT_EQ(SHLIST_GET_NEXT(list), nullptr);
  EXPECT_EQ(list->current, nullptr);
  EXPECT_EQ(SHLIST_GET_NEXT(list), nullptr);  // no position: a walk starts with GET_FIRST
  Items forward;
  for (void* p = SHLIST_GET_FIRST(list); p; p = SHLIST_GET_NEXT(list)) forward.push_back(I(p));
  EXPECT_EQ(forward, (Items{1, 2, 3}));
  Items back;
  for (void* p = SHLIST_GET_LAST(list); p; p = SHLIST_GET_PREV(list)) back.push_back(I(p));
  EXPECT_EQ(back, (Items{3, 2, 1}));
  EXPECT_EQ(list->current, nullptr);
  EXPECT_EQ(SHLIST_GET_CURR(list), nullptr);
}

TEST_F(ShListTest, RemovalDuringWalkContinuesWithNextItem) {
  fill({1, 2, 3, 4, 5, 6});
  Items seen;
  void* p = SHLIST_GET_FIRST(list);
  while (p) {
    seen.push_back(I(p));
    // Removal already moves the position to the following node, so the loop reads the current
    // item; GET_NEXT would skip one. Removing 1 makes 2 current, 2 goes as well and 3 is then
    // current. Removing 6, the last, leaves no position and ends the loop.
    p = I(p) % 2 == 0 || I(p) == 1 ? (SHLIST_REMOVE(list), SHLIST_GET_CURR(list))
                                   : SHLIST_GET_NEXT(list);
  }
  EXPECT_EQ(seen, (Items{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(items(), (Items{3, 5}));
  // A loop of GET_FIRST and REMOVE empties the list front to back.
  Items removed;
  while (SHLIST_GET_FIRST(list)) removed.push_back(I(SHLIST_REMOVE(list)));
  EXPECT_EQ(removed, (Items{3, 5}));
  EXPECT_EQ(items(), Items{});
  EXPECT_EQ(SHLIST_REMOVE(list), nullptr);
}

TEST_F(ShListTest, RemovalSetsTheNewCurrentPosition) {
  struct Case {
    int remove;  // index of the node removed from 10, 20, 30
    Items left;
    // A null item converts to 0, so 0 can stand for no position.
    intptr_t current;  // 0: none
  };
  for (const Case& c : {Case{0, {20, 30}, 20}, Case{1, {10, 30}, 30}, Case{2, {10, 20}, 0}}) {
    SCOPED_TRACE(c.remove);
    fill({10, 20, 30});
    SHLIST_GET_FIRST(list);
    for (int i = 0; i < c.remove; ++i) SHLIST_GET_NEXT(list);
    // Index 1 means the item 10 x 2 = 20.
    EXPECT_EQ(I(SHLIST_REMOVE(list)), 10 * (c.remove + 1));
    EXPECT_EQ(items(), c.left);
    // The next node becomes current; after removing the last there is none, although the ring
    // links on to the first.
    EXPECT_EQ(I(SHLIST_GET_CURR(list)), c.current);
    while (SHLIST_GET_FIRST(list)) SHLIST_REMOVE(list);
  }
  fill({1});
  EXPECT_EQ(I(SHLIST_REMOVE(list)), 1);
  EXPECT_EQ(list->first, nullptr);
  EXPECT_EQ(list->current, nullptr);
}

TEST_F(ShListTest, InsertionsAroundTheCurrentNode) {
  // On an empty list each insertion makes the only node.
  EXPECT_EQ(SHLIST_ADDBEFORE(list, V(5)), 1);
  EXPECT_EQ(items(), (Items{5}));
  SHLIST_REMOVE(list);
  // The list is empty again, so this too makes the only node.
  EXPECT_EQ(SHLIST_ADDAFTER(list, V(5)), 1);
  EXPECT_EQ(items(), (Items{5}));
  // Before the first: the new first; after the last: the new last.
  EXPECT_EQ(SHLIST_ADDBEFORE(list, V(4)), 1);
  EXPECT_EQ(list->first, list->current);
  SHLIST_GET_LAST(list);
  // Inserting at the current node puts the item after it: 4, 5 becomes 4, 5, 7.
  EXPECT_EQ(SHLIST_INSERT_AT_CURR(list, V(7)), 1);
  EXPECT_EQ(list->last, list->current);
  // In the middle.
  SHLIST_GET_FIRST(list);
  SHLIST_GET_NEXT(list);
  EXPECT_EQ(SHLIST_ADDAFTER(list, V(6)), 1);
  EXPECT_EQ(I(SHLIST_GET_CURR(list)), 6);
  // 6 is current after its insertion, so 55 lands between 5 and 6 and becomes current in turn.
  EXPECT_EQ(SHLIST_ADDBEFORE(list, V(55)), 1);
  EXPECT_EQ(I(SHLIST_GET_CURR(list)), 55);
  EXPECT_EQ(items(), (Items{4, 5, 55, 6, 7}));
  // PUTAFTER links in a node the caller allocated. Only the item is filled in here; the links are
  // set by the call, and the list then owns the node and frees it with the others.
  auto* node = static_cast<ShListNode*>(KVSTG_ALLOC(ctx, sizeof(ShListNode), 7));
  node->item = V(8);
  EXPECT_EQ(SHLIST_PUTAFTER(list, node), 1);
  EXPECT_EQ(items(), (Items{4, 5, 55, 8, 6, 7}));
}

TEST_F(ShListTest, InsertionsAroundNoCurrentNodeAreRefused) {
  fill({1, 2});
  SHLIST_GET_NEXT(list);  // past the end: no current position
  int32_t live = ctx->live_blocks;
  EXPECT_EQ(SHLIST_ADDBEFORE(list, V(9)), 0);
  EXPECT_EQ(SHLIST_ADDAFTER(list, V(9)), 0);
  EXPECT_EQ(SHLIST_INSERT_AT_CURR(list, V(9)), 0);
  auto* node = static_cast<ShListNode*>(KVSTG_ALLOC(ctx, sizeof(ShListNode), 7));
  // A refused node is freed by the call, so the caller must not use or free it afterwards.
  EXPECT_EQ(SHLIST_PUTAFTER(list, node), 0);  // the node is freed
  EXPECT_EQ(ctx->live_blocks, live);
  EXPECT_EQ(items(), (Items{1, 2}));
  EXPECT_EQ(SHLIST_INSERT(list, V(3)), 1);  // appending needs no position
  EXPECT_EQ(items(), (Items{1, 2, 3}));
}

TEST_F(ShListTest, CountNeverWrapsPastItsSixteenBits) {
  // Values run down from 65535 to 1. None is zero, because a null item would end the walk at the
  // bottom of this test early.
  for (int i = 0; i < 0xFFFF; ++i) ASSERT_EQ(SHLIST_INSERT(list, V(0xFFFF - i)), 1);
  ASSERT_EQ(list->count, 0xFFFF);
  int32_t live = ctx->live_blocks;
  EXPECT_EQ(SHLIST_INSERT(list, V(1)), 0);
  // The last insertion left a current node, so it is the full count that is tested here, not a
  // missing position.
  EXPECT_EQ(SHLIST_ADDBEFORE(list, V(1)), 0);
  EXPECT_EQ(SHLIST_ADDAFTER(list, V(1)), 0);
  auto* node = static_cast<ShListNode*>(KVSTG_ALLOC(ctx, sizeof(ShListNode), 7));
  EXPECT_EQ(SHLIST_PUTAFTER(list, node), 0);
  EXPECT_EQ(ctx->live_blocks, live);
  EXPECT_EQ(SHLIST_GET_COUNT(list), 0xFFFF);
  EXPECT_EQ(I(SHLIST_GET_LAST(list)), 1);
  // A full list sorts and rebuilds whole.
  void** array = SHLIST_SORT(
      list, [](void* a, void* b) -> int16_t { return I(a) < I(b) ? -1 : I(a) > I(b); },
      SHLIST_SORT_REBUILD | SHLIST_SORT_FREE_ARRAY);
  EXPECT_EQ(array, nullptr);
  EXPECT_EQ(list->count, 0xFFFF);
  intptr_t want = 1;
  bool ordered = true;
  // One flag collects the comparisons, which spares 65535 separate expectations. want must end at
  // 65536, which shows that the walk reached every item.
  for (void* p = SHLIST_GET_FIRST(list); p; p = SHLIST_GET_NEXT(list)) ordered &= I(p) == want++;
  EXPECT_TRUE(ordered);
  EXPECT_EQ(want, 0x10000);
}

TEST_F(ShListTest, ZeroItemsCountAndTraverse) {
  fill({0, 4, 0});
  EXPECT_EQ(SHLIST_GET_COUNT(list), 3);
  EXPECT_EQ(SHLIST_GET_FIRST(list), nullptr);  // looks like the end to a walker
  // The position tells a null item from an empty list: it is set here even though the returned
  // item is null.
  EXPECT_EQ(list->current, list->first);
  int visits = 0;
  // Traversal goes by nodes and not by item values, so both zero items are visited; it returns the
  // last callback result.
  EXPECT_EQ(SHLIST_TRAVERSAL(list, &visits,
                             [](void*, void* user) -> int16_t {
                               ++*static_cast<int*>(user);
                               return 7;
                             }),
            7);
  EXPECT_EQ(visits, 3);
}

TEST_F(ShListTest, TraversalStopsAtZeroAndIsOneForEmpty) {
  auto record = [](void* item, void* user) -> int16_t {
    static_cast<Items*>(user)->push_back(I(item));
    // The item that yields 0 has already been recorded, so 3 is in seen and 4 is not.
    return I(item) == 3 ? 0 : 2;
  };
  Items seen;
  EXPECT_EQ(SHLIST_TRAVERSAL(list, &seen, record), 1);
  EXPECT_TRUE(seen.empty());
  fill({1, 2, 3, 4});
  EXPECT_EQ(SHLIST_TRAVERSAL(list, &seen, record), 0);
  EXPECT_EQ(seen, (Items{1, 2, 3}));
}

TEST_F(ShListTest, UpdateHandleAndSetCurrent) {
  EXPECT_EQ(SHLIST_UPDATE(list, V(1)), nullptr);
  fill({1, 2, 3});
  SHLIST_GET_FIRST(list);
  SHLIST_GET_NEXT(list);
  // The handle is the node itself, so it stays valid while the walk moves on, as long as that node
  // is not removed.
  ShListNode* h = SHLIST_GET_HANDLE(list);
  EXPECT_EQ(h, SHLIST_CURR_NODE(list));
  EXPECT_EQ(I(h->item), 2);
  // Update swaps the item in the current node and returns the old one.
  EXPECT_EQ(I(SHLIST_UPDATE(list, V(20))), 2);
  // From the second node, the first step reaches 3 and the next clears the position, which the
  // saved handle then restores.
  SHLIST_GET_NEXT(list);
  SHLIST_GET_NEXT(list);
  EXPECT_EQ(SHLIST_GET_HANDLE(list), nullptr);
  EXPECT_EQ(SHLIST_SET_CURRENT(list, h), h);
  EXPECT_EQ(I(SHLIST_GET_NEXT(list)), 3);
  EXPECT_EQ(items(), (Items{1, 20, 3}));
}

std::vector<std::string> texts(ShList* l) {
  std::vector<std::string> out;
  // The ring has no null link, so the loop ends by comparing with last; an empty list ends at once
  // on its null first.
  for (ShListNode* n = l->first; n; n = n == l->last ? nullptr : n->next)
    out.push_back(static_cast<const char*>(n->item));
  return out;
}

TEST_F(ShListTest, SortFlagsOnTexts) {
  char pear[] = "pear", apple[] = "Apple", fig[] = "fig";
  using Texts = std::vector<std::string>;
  struct Case {
    int16_t flags;
    // When an array comes back, the caller owns it and frees it.
    bool array;    // an array is returned
    Texts left;    // the list afterwards
  };
  const Case cases[] = {
      {SHLIST_SORT_REBUILD, true, {"Apple", "fig", "pear"}},
      {SHLIST_SORT_REBUILD | SHLIST_SORT_FREE_ARRAY, false, {"Apple", "fig", "pear"}},
      {SHLIST_SORT_EMPTY, true, {}},
      {SHLIST_SORT_REBUILD | SHLIST_SORT_EMPTY, true, {"Apple", "fig", "pear"}},
      {0, true, {"pear", "Apple", "fig"}},
      {SHLIST_SORT_FREE_ARRAY, false, {"pear", "Apple", "fig"}},
      // Freeing the array and emptying the list would lose the items: refused.
      {SHLIST_SORT_FREE_ARRAY | SHLIST_SORT_EMPTY, false, {"pear", "Apple", "fig"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    while (SHLIST_GET_FIRST(list)) SHLIST_REMOVE(list);
    SHLIST_INSERT(list, pear);
    SHLIST_INSERT(list, apple);
    SHLIST_INSERT(list, fig);
    // Puts the position on "pear", so that a sort that should leave the list alone can be checked
    // for leaving the position too.
    SHLIST_GET_FIRST(list);
    int32_t live = ctx->live_blocks;
    void** array = SHLIST_SORT(list, nullptr, c.flags);  // lstrcmp order
    EXPECT_EQ(array != nullptr, c.array);
    if (array) {
      EXPECT_EQ(KVSTG_GET_POINTER_SUBPOOL(ctx, array), 7u);
      EXPECT_STREQ(static_cast<char*>(array[0]), "Apple");
      EXPECT_STREQ(static_cast<char*>(array[1]), "fig");
      EXPECT_STREQ(static_cast<char*>(array[2]), "pear");
      KVSTG_FREE(ctx, array);
    }
    // Any returned array is freed by now, so the only difference allowed is the three nodes of an
    // emptied list.
    EXPECT_EQ(ctx->live_blocks, c.left.empty() ? live - 3 : live);
    EXPECT_EQ(texts(list), c.left);
    EXPECT_EQ(list->count, c.left.size());
    if (c.flags & SHLIST_SORT_REBUILD) {
      // A rebuild leaves the position on the last node, as inserting the sorted items one by one
      // would.
      EXPECT_STREQ(static_cast<char*>(SHLIST_GET_CURR(list)), "pear");  // the greatest
    } else if (!c.left.empty()) {
      EXPECT_EQ(SHLIST_GET_CURR(list), pear);  // untouched
    }
  }
}

TEST_F(ShListTest, SortParamHandsTheParameterToTheComparer) {
  fill({3, 1, 2, 5, 4});
  int direction = -1;  // descending
  void** array = SHLIST_SORT_PARAM(
      list, &direction,
      [](void* param, void* a, void* b) -> int16_t {
        // With -1 the result for 1 against 2 turns from -1 into 1, so 2 comes first.
        int d = *static_cast<int*>(param);
        return static_cast<int16_t>(d * (I(a) < I(b) ? -1 : I(a) > I(b)));
      },
      SHLIST_SORT_REBUILD | SHLIST_SORT_FREE_ARRAY);
  EXPECT_EQ(array, nullptr);
  EXPECT_EQ(items(), (Items{5, 4, 3, 2, 1}));
  EXPECT_EQ(I(SHLIST_GET_CURR(list)), 1);
}

TEST_F(ShListTest, DeleteFreeFreesItemsDeleteLeavesThem) {
  ShList* owned = SHLIST_NEW(ctx, 0);
  ShList* borrowed = SHLIST_NEW(ctx, 0);
  for (int i = 0; i < 3; ++i) {
    void* block = KVSTG_ALLOC(ctx, 10, 0);
    // Both lists hold the same blocks, so only one of them may free the items, and it has to be
    // deleted last.
    SHLIST_INSERT(owned, block);
    SHLIST_INSERT(borrowed, block);
  }
  int32_t live = ctx->live_blocks;
  EXPECT_EQ(SHLIST_DELETE(borrowed), 0);
  EXPECT_EQ(ctx->live_blocks, live - 4);  // three nodes and the record
  EXPECT_EQ(SHLIST_DELETEFREE(owned), 0);
  // Seven more than before: three items, three nodes and the record.
  EXPECT_EQ(ctx->live_blocks, live - 11);
  EXPECT_EQ(SHLIST_DELETEFREE(list), 0);  // an empty list
  // The list is already deleted, and null makes the deletion in teardown do nothing.
  list = nullptr;
}

// Needs no fixture, since there is no context or list. Functions returning a pointer give null and
// the others 0, the same 0 that means a refused insertion.
TEST(ShListNull, EveryFunctionAcceptsANullList) {
  auto cmp = [](void*, void*) -> int16_t { return 0; };
  auto pcmp = [](void*, void*, void*) -> int16_t { return 0; };
  auto cb = [](void*, void*) -> int16_t { return 1; };
  EXPECT_EQ(SHLIST_NEW(nullptr, 0), nullptr);
  EXPECT_EQ(SHLIST_DELETE(nullptr), 0);
  EXPECT_EQ(SHLIST_DELETEFREE(nullptr), 0);
  EXPECT_EQ(SHLIST_INSERT(nullptr, V(1)), 0);
  EXPECT_EQ(SHLIST_INSERT_AT_CURR(nullptr, V(1)), 0);
  EXPECT_EQ(SHLIST_ADDAFTER(nullptr, V(1)), 0);
  EXPECT_EQ(SHLIST_PUTAFTER(nullptr, nullptr), 0);
  EXPECT_EQ(SHLIST_ADDBEFORE(nullptr, V(1)), 0);
  EXPECT_EQ(SHLIST_REMOVE(nullptr), nullptr);
  EXPECT_EQ(SHLIST_GET_FIRST(nullptr), nullptr);
  EXPECT_EQ(SHLIST_GET_LAST(nullptr), nullptr);
  EXPECT_EQ(SHLIST_GET_NEXT(nullptr), nullptr);
  EXPECT_EQ(SHLIST_GET_PREV(nullptr), nullptr);
  EXPECT_EQ(SHLIST_GET_CURR(nullptr), nullptr);
  EXPECT_EQ(SHLIST_UPDATE(nullptr, V(1)), nullptr);
  EXPECT_EQ(SHLIST_GET_COUNT(nullptr), 0);
  EXPECT_EQ(SHLIST_GET_HANDLE(nullptr), nullptr);
  EXPECT_EQ(SHLIST_CURR_NODE(nullptr), nullptr);
  EXPECT_EQ(SHLIST_SET_CURRENT(nullptr, nullptr), nullptr);
  EXPECT_EQ(SHLIST_TRAVERSAL(nullptr, nullptr, cb), 0);
  EXPECT_EQ(SHLIST_SORT(nullptr, cmp, 1), nullptr);
  EXPECT_EQ(SHLIST_SORT_PARAM(nullptr, nullptr, pcmp, 1), nullptr);
}

}  // namespace
