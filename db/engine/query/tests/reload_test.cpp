// A compiled statement's heap unloaded between two requests and loaded again
// at other page addresses: the statement fetches on from where it stood, in
// both directions, with every pointer of its records corrected (contexts,
// blocks, cursors, column references, values, condition items, cells, sort
// keys, select entries, and the work tables of its blocks).
#include <stdlib.h>
#include <sys/mman.h>

#include <functional>

#include "engine/storage/cache.h"
#include "engine/storage/tests/movingpages.h"
#include "plan_fixture.h"

namespace {

using namespace plantest;

const MemPageSource moving_source = {[] { return cache_scratch_take(1); }, cache_scratch_release, moving_new_page,
                                     moving_fix_page,        moving_release_changed, moving_free_page};

class ReloadTest : public PlanTest {
 protected:
  TableDef* t = nullptr;
  TableDef* u = nullptr;
  void TearDown() override {
    PlanTest::TearDown();
    mem_set_page_source(nullptr);
    moving_pages_end();
  }
  void SetUp() override {
    PlanTest::SetUp();
    moving = new MovingPages;
    mem_set_page_source(&moving_source);
    t = table("t", {{"k"}, {"v"}});
    u = table("u", {{"k"}, {"w"}});
    int v[] = {50, 20, 90, 10, 70, 30, 110, 60, 40, 100, 80, 120};
    for (int k = 1; k <= 12; k++) insert(t, {k, v[k - 1]});
    for (int k = 1; k <= 12; k++) insert(u, {k % 4 == 0 ? N : Cell(k), 1000 + k});
    index(u, {"k"});
  }

  // Unloads the heap of the context (the last one made) and loads it again;
  // the context is returned at its new address.
  StatementContext* reload(StatementContext* c) {
    MemHeap*& heap = heaps.back();
    EXPECT_EQ(mem_heap_of(c), heap);
    size_t offset = (uint8_t*)c - (uint8_t*)heap;
    uint8_t* before = (uint8_t*)heap;
    pexec_unpin_all(c);
    // A released value waits on the context's free list across the reload.
    val_release(c, val_alloc(c, 1));
    mem_heap_unload(&heap);
    mem_heap_load(&heap);
    EXPECT_NE((uint8_t*)heap, before);
    auto* moved = (StatementContext*)((uint8_t*)heap + offset);
    contexts.back() = moved;
    Value* waiting = moved->free_values;
    EXPECT_EQ(mem_heap_of(waiting), heap);
    EXPECT_EQ(val_alloc(moved, 1), waiting);
    val_release(moved, waiting);
    // Lists the interpreter does not walk while fetching point into the new
    // pages too: reference cells and sort keys.
    for (QueryBlock* b = moved->blocks; b; b = b->next) {
      EXPECT_EQ(mem_heap_of(b), heap);
      for (auto* r = static_cast<ExprReference*>(b->value_entries); r; r = r->next) EXPECT_EQ(mem_heap_of(r->value), heap);
      for (OrderEntry* o = b->sort_keys; o; o = o->next) EXPECT_EQ(mem_heap_of(o->value), heap);
    }
    return moved;
  }

  // A work table's scan state (default heap) names the table in the moved
  // heap once the statement runs again.
  void work_scans_name_their_tables(StatementContext* c) {
    for (QueryBlock* b = c->blocks; b; b = b->next)
      for (ConditionItem* i = b->items; i; i = i->next) {
        if (i->kind != PRED_WORK_NODE) continue;
        WorkTableNode* n = wt_node_of(i);
        if (n->scan && n->scan->table) { EXPECT_EQ(n->scan->table, n->table); }
      }
  }
  struct Case {
    const char* name;
    std::function<StatementContext*(ReloadTest*)> make;
  };
  std::vector<Case> cases() {
    return {
      {"filtered scan",
       [](ReloadTest* f) {
         StatementContext* c = f->context();
         TableCursor* tc = f->cursor(c, f->t);
         f->cmp(c->current_block, f->col(tc, "v"), f->num(c, 30), CMP_GREATER);
         f->select(c, {f->col(tc, "k"), f->col(tc, "v")});
         return c;
       }},
      {"index join",
       [](ReloadTest* f) {
         StatementContext* c = f->context();
         TableCursor* tu = f->cursor(c, f->u);
         TableCursor* tt = f->cursor(c, f->t);
         QueryBlock* b = c->current_block;
         f->cmp(b, f->col(tt, "k"), f->col(tu, "k"), CMP_EQUAL);
         f->cmp(b, f->col(tt, "v"), f->num(c, 100), CMP_LESS);
         f->select(c, {f->col(tt, "k"), f->col(tu, "w")});
         return c;
       }},
      {"outer join",
       [](ReloadTest* f) {
         StatementContext* c = f->context();
         QueryBlock* b = c->current_block;
         pred_root(b);
         pred_outer_join_begin(b);
         TableCursor* tt = f->cursor(c, f->t);
         pred_outer_join_add_table(b, tt);
         pred_outer_join_inner(b);
         TableCursor* tu = f->cursor(c, f->u);
         pred_outer_join_add_table(b, tu);
         pred_compare(b, f->col(tu, "k"), f->col(tt, "k"), CMP_EQUAL);
         pred_outer_join_end(b);
         f->select(c, {f->col(tt, "k"), f->col(tu, "w")});
         return c;
       }},
      {"correlated exists",
       [](ReloadTest* f) {
         StatementContext* c = f->context();
         QueryBlock* outer = c->current_block;
         TableCursor* tt = f->cursor(c, f->t);
         QueryBlock* child = pred_add_subquery(outer);
         c->current_block = child;
         TableCursor* tu = f->cursor(c, f->u);
         Value* outer_k = f->col(tt, "k");
         expr_note_reference(child, outer_k);
         f->cmp(child, f->col(tu, "k"), outer_k, CMP_EQUAL);
         f->cmp(child, f->col(tu, "w"), f->num(c, 1001), CMP_GREATER);
         c->current_block = outer;
         pred_root(outer);
         pred_exists(outer, child);
         f->select(c, {f->col(tt, "k"), f->col(tt, "v")});
         return c;
       }},
      {"keyset",
       [](ReloadTest* f) {
         StatementContext* c = f->context();
         tcur_set_options(c, 0, 1, 0);
         TableCursor* tc = f->cursor(c, f->t);
         f->select(c, {f->col(tc, "k"), f->col(tc, "v")});
         return c;
       }},
      {"rows collected by counting them",
       [](ReloadTest* f) {
         StatementContext* c = f->context();
         TableCursor* tc = f->cursor(c, f->t);
         f->cmp(c->current_block, f->col(tc, "v"), f->num(c, 30), CMP_GREATER);
         f->select(c, {f->col(tc, "k"), f->col(tc, "v")});
         pexec_open(c);
         EXPECT_EQ(wt_count_rows_of_cursor(c), 9);
         return c;
       }},
      {"order by through a work table",
       [](ReloadTest* f) {
         StatementContext* c = f->context();
         TableCursor* tc = f->cursor(c, f->t);
         f->select(c, {f->col(tc, "v"), f->col(tc, "k")});
         f->order(c, f->col(tc, "v"), false);
         return c;
       }},
    };
  }
};

TEST_F(ReloadTest, AStatementFetchesOnAfterItsHeapCameBackAtNewAddresses) {
  for (const Case& cs : cases()) {
    SCOPED_TRACE(cs.name);
    // The whole result of a fresh statement, then back to its first row and
    // two rows on, reloaded, and the rest fetched.
    StatementContext* c = cs.make(this);
    std::vector<Row> all = rows(c);
    ASSERT_GE(all.size(), 6u);
    ASSERT_EQ(fetch(c, true, 1), PEXEC_ROW);
    for (int i = 0; i < 2; i++) ASSERT_EQ(fetch(c, false, 1), PEXEC_ROW);
    c = reload(c);
    std::vector<Row> seen = {all[0], all[1], all[2]};
    EXPECT_EQ(show({current(c)}), show({all[2]}));
    while (fetch(c, false, 1) == PEXEC_ROW) {
      work_scans_name_their_tables(c);
      seen.push_back(current(c));
    }
    EXPECT_EQ(show(seen), show(all));
    // Reloaded once more after the end: backwards from the last row, then an
    // absolute move.
    c = reload(c);
    ASSERT_EQ(fetch(c, false, -1), PEXEC_ROW);
    work_scans_name_their_tables(c);
    EXPECT_EQ(show({current(c)}), show({all.back()}));
    ASSERT_EQ(fetch(c, false, -1), PEXEC_ROW);
    EXPECT_EQ(show({current(c)}), show({all[all.size() - 2]}));
    ASSERT_EQ(fetch(c, true, 2), PEXEC_ROW);
    EXPECT_EQ(show({current(c)}), show({all[1]}));
    // Back to the start after the reload: the same result.
    std::vector<Row> again;
    for (int32_t n = 1; fetch(c, true, n) == PEXEC_ROW; n++) again.push_back(current(c));
    EXPECT_EQ(show(again), show(all));
  }
}

}  // namespace
