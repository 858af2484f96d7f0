// Circular lists, minute counts and value vectors.
#include <time.h>

#include <gtest/gtest.h>

#include "engine/base/datestamp.h"
#include "engine/base/dlist.h"
#include "engine/base/valvec.h"
#include "engine/server/tests/sqltest_env.h"

namespace {

// The list head is a plain Node too; its value is never compared, since walks stop on reaching the
// head again.
struct Node {
  Node* next;
  Node* prev;
  int value;
};

TEST(DListTest, InsertAfterAndUnlink) {
  Node head = {nullptr, nullptr, 0}, a = {nullptr, nullptr, 1}, b = {nullptr, nullptr, 2},
       c = {nullptr, nullptr, 3};
  dlist_init(&head);
  EXPECT_EQ(head.next, &head);
  dlist_insert_after(&head, &a);
  dlist_insert_after(&a, &c);
  // Goes in between a and c, so both neighbours' links must change; the walk then meets 1, 2, 3.
  dlist_insert_after(&a, &b);
  int expect[] = {1, 2, 3};
  int i = 0;
  for (Node* n = head.next; n != &head; n = n->next) EXPECT_EQ(n->value, expect[i++]);
  EXPECT_EQ(i, 3);
  EXPECT_EQ(head.prev, &c);
  dlist_unlink(&b);
  EXPECT_EQ(a.next, &c);
  EXPECT_EQ(c.prev, &a);
  dlist_unlink(&a);
  dlist_unlink(&c);
  EXPECT_EQ(head.next, &head);
  EXPECT_EQ(head.prev, &head);
}

TEST(DListTest, TakeLastEmptiesTheListFromItsEnd) {
  Node head = {nullptr, nullptr, 0}, a = {nullptr, nullptr, 1}, b = {nullptr, nullptr, 2};
  dlist_init(&head);
  EXPECT_EQ(dlist_take_last(&head), nullptr);  // empty: the head is left as it is
  EXPECT_EQ(head.next, &head);
  EXPECT_EQ(head.prev, &head);
  dlist_insert_after(&head, &a);
  dlist_insert_after(&head, &b);  // b, a
  // Taking from the end returns the node inserted first, because both went in directly after the
  // head.
  EXPECT_EQ(dlist_take_last(&head), &a);
  EXPECT_EQ(head.next, &b);
  EXPECT_EQ(head.prev, &b);
  EXPECT_EQ(dlist_take_last(&head), &b);
  EXPECT_EQ(dlist_take_last(&head), nullptr);
  EXPECT_EQ(head.next, &head);
}

TEST(MinuteCountTest, StampsOfMinuteCounts) {
  // Stamp 0 is 29 February 1600, minute count 841,518,720.
  EXPECT_EQ(dt_stamp_to_minutes(841518720u), 0u);
  // Unsigned wraparound: 0 - 841,518,720 modulo 2^32 is 0xCDD77180.
  EXPECT_EQ(dt_stamp_to_minutes(0), 0xCDD77180u);
  // The largest stamp below the tagged range still gets the plain offset; the sum wraps to
  // 0xC5D7717F.
  EXPECT_EQ(dt_stamp_to_minutes(0xF7FFFFFFu), 0xF7FFFFFFu + 0xCDD77180u);
  // Tagged day counts (top five bits set).
  EXPECT_EQ(dt_stamp_to_minutes(0xF8000000u | 5), 5u + 0xC5D7717Fu);
}

TEST(MinuteCountTest, NowCountsMinutesOfTheLocalDate) {
  // 1 January 1970 is day 719,469 of the engine's day count (Python:
  // date(1970, 1, 1).toordinal() + 306 = 719163 + 306).
  time_t now = time(nullptr);
  struct tm t;
  localtime_r(&now, &t);
  // timegm reads the local fields as if they were UTC, so dividing by 86400 yields the local day,
  // which can differ from the UTC day.
  time_t local = timegm(&t);
  uint32_t minutes = dt_now_minutes();
  uint32_t days = 719469u + (uint32_t)(local / 86400);
  uint32_t expect = days * 1440u + (uint32_t)t.tm_hour * 60u + (uint32_t)t.tm_min;
  // The subtraction is unsigned, so an engine count behind the expected one wraps to a huge number
  // and fails too.
  EXPECT_LE(minutes - expect, 1u);  // the minute may turn between the calls
}

class ValueVectorTest : public sqltest::EngineTest {};

TEST_F(ValueVectorTest, VectorsAreTag3BlocksOfTheOwnersHeap) {
  MemHeap* heap = nullptr;
  mem_heap_create(&heap);
  void* owner = mem_alloc(heap, MEM_TAG_BYTES, 16);
  ValueVector* v = vec_alloc(owner, 5);
  EXPECT_EQ(mem_heap_of(v), heap);
  EXPECT_EQ(mem_block_tag(v), MEM_TAG_VECTOR);
  EXPECT_EQ(v->count, 5);
  // A new vector has five entries but none in use, so its used end is its start.
  EXPECT_EQ(vec_used_end(v), v->entries);
  // The owner's address serves only as a recognisable pointer; it is compared, never read as a
  // Value.
  vec_set(v, 1, (struct Value*)owner);
  EXPECT_EQ(vec_used_end(v), v->entries + 8);
  EXPECT_EQ(vec_get(v, 1), (struct Value*)owner);
  EXPECT_EQ(vec_get(v, 4), nullptr);
  mem_heap_destroy(&heap);
}

}  // namespace
