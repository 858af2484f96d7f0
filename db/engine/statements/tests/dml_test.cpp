// Row operations over statement contexts: inserts with their null checks,
// AUTOINCREMENT numbers, defaults and check constraints; updates that change
// nothing, change only letter case, or move keys; duplicates refused with
// every index left as it was; deletes; and the same operations by table and
// vector as log replay uses them.
#include <limits.h>

#include "engine/statements/binder.h"
#include "engine/statements/dml.h"
#include "engine/catalog/sqlca.h"
#include "engine/statements/tests/sqltext_fixture.h"
#include "engine/storage/btree.h"
#include "engine/storage/undo.h"

namespace {

using plantest::Cell;
using plantest::N;
using plantest::Row;

// Each helper builds its statement in a context of its own, through the cursor and value calls
// instead of SQL text, so the tests reach the row operations without the parser. Statuses come
// back from err_pending, and a test that expects an error clears it with err_set(0) before the
// next statement.
class DmlTest : public sqltext::TextTest {
 protected:
  Value* ival(StatementContext* c, int32_t n) { return expr_constant(c, &n, 4, TYPE_INT); }
  Value* sval(StatementContext* c, const char* s) { return expr_string_constant(c, s); }
  // Adds a reference to the named column on the cursor and hangs the new value on it; inserts and
  // updates both take their column values this way.
  void assign(TableCursor* x, const char* name, Value* v) {
    tcur_column_assign(tcur_column_ref_add(x, column(x->table, name)), v);
  }

  // INSERT of the assignments (each made in the statement's context).
  template <typename F>
  Status insert_with(TableDef* t, F&& fill) {
    StatementContext* c = context();
    TableCursor* x = cursor(c, t);
    fill(c, x);
    // Defaults come after the assignments, because only then is it known which columns were left
    // out. An error from either step skips the insert and is returned as the result.
    dml_fill_insert_defaults(c);
    if (!err_pending()) dml_insert_row(c);
    return err_pending();
  }
  // UPDATE t SET ... WHERE key = k over a cursor positioned by its plan.
  template <typename F>
  Status update_where(TableDef* t, const char* key, int32_t k, F&& fill) {
    // The WHERE condition is one equality on the key column, joined to the block's root predicate.
    // The assignments are added to the same cursor before the operation begins and the new row is
    // made from it.
    StatementContext* c = context();
    TableCursor* x = cursor(c, t);
    pred_root(c->current_block);
    pred_compare(c->current_block, col(x, key), ival(c, k), CMP_EQUAL);
    fill(c, x);
    DmlOperation op = {};
    dml_op_begin(&op, x, DML_UPDATE);
    ValueVector* new_row = dml_new_row(&op);
    pexec_open(c);
    // Only the first matching row is changed. When none matches, the result is still 0, so a
    // caller has to read the table to know that the update took place.
    if (pexec_fetch_next(c)) {
      RowId r = *pexec_current_row_id(c);
      // The row is locked exclusively before it is changed, and the lock is expected to be granted
      // at once.
      EXPECT_EQ(lock_row_exclusive(&r, 1), 0u);
      dml_update_row(c, &op, &r, new_row);
    }
    // These steps also run after a failed update, so an error cannot leave the operation or the
    // plan open; the pending status is read last.
    dml_op_end(&op);
    mem_free(new_row);
    pexec_close(c);
    return err_pending();
  }
  // Reads the named columns without a condition. The expected lists in the tests follow the order
  // in which the scan returns the rows, which need not be key order: 50 comes after 101 in the
  // AUTOINCREMENT test.
  std::vector<Row> all(TableDef* t, std::initializer_list<const char*> names) {
    StatementContext* c = context();
    TableCursor* x = cursor(c, t);
    for (const char* n : names) tcur_select_add(c, col(x, n));
    return rows(c);
  }
  std::string text_of(TableDef* t, const char* name, const char* key, int32_t k) {
    StatementContext* c = context();
    TableCursor* x = cursor(c, t);
    pred_root(c->current_block);
    pred_compare(c->current_block, col(x, key), ival(c, k), CMP_EQUAL);
    tcur_select_add(c, col(x, name));
    // The question mark is what the caller sees when no row has the key, so a missing row cannot
    // pass for an empty string.
    std::string s = "?";
    pexec_open(c);
    if (pexec_fetch_next(c)) s = val_text(val_eval(c->current_block->select_list->value));
    pexec_close(c);
    return s;
  }
  // Looks the key up in the index itself and not through a query, so an entry left behind without
  // its row would show. The result is 1 for a key that is there and 0 for one that is not.
  int16_t found(TableDef* t, IndexDef* ix, Value* key) {
    ValueVector* k = vec_alloc(nullptr, 1);
    vec_set(k, 0, key);
    RowId r;
    int16_t f = iscan_find_key(t, ix, k, &r);
    mem_free(k);
    return f;
  }
};

TEST_F(DmlTest, InsertsCheckNullsAndStoreEveryKey) {
  TableDef* t = table("parts", {{"k", TYPE_INT, false}, {"v"}});
  IndexDef* ix = index(t, {"k"}, INDEX_UNIQUE);
  EXPECT_EQ(insert_with(t, [&](StatementContext* c, TableCursor* x) { assign(x, "k", ival(c, 1)); }), 0u);
  EXPECT_EQ(insert_with(t, [&](StatementContext* c, TableCursor* x) {
              assign(x, "k", ival(c, 2));
              assign(x, "v", ival(c, 20));
            }),
            0u);
  EXPECT_EQ(all(t, {"k", "v"}), (std::vector<Row>{{1, N}, {2, 20}}));
  // NULL into the key column: -195 with the column and the table.
  EXPECT_EQ(insert_with(t, [&](StatementContext* c, TableCursor* x) { assign(x, "v", ival(c, 3)); }),
            DML_STATUS_NULL_REFUSED);
  EXPECT_EQ(sqlcode_from_status(err_pending()), -195);
  EXPECT_STREQ(err_argument(0), "k");
  EXPECT_STREQ(err_argument(1), "parts");
  err_set(0);
  // A duplicate: -196 naming the table; nothing stored.
  EXPECT_EQ(insert_with(t, [&](StatementContext* c, TableCursor* x) { assign(x, "k", ival(c, 2)); }),
            BT_STATUS_DUPLICATE);
  EXPECT_EQ(sqlcode_from_status(err_pending()), -196);
  EXPECT_STREQ(err_argument(1), "parts");
  err_set(0);
  EXPECT_EQ(t->storage->row_count, 2u);
  // The check returns the number of entries it found, so the same call proves that the two refused
  // inserts left no key behind.
  EXPECT_EQ(btree_check_tree(t, ix), 2);
}

TEST_F(DmlTest, ADuplicateOnTheSecondOfThreeIndexesLeavesTheFirstUnchanged) {
  TableDef* t = table("three", {{"a"}, {"b"}, {"c"}});
  IndexDef* first = index(t, {"a"});
  IndexDef* second = index(t, {"b"}, INDEX_UNIQUE);
  IndexDef* third = index(t, {"c"});
  // Every call inserts one full row; the values for a and c differ between the two calls, and only
  // b repeats.
  auto row = [&](int32_t a, int32_t b, int32_t cc) {
    return insert_with(t, [&](StatementContext* c, TableCursor* x) {
      assign(x, "a", ival(c, a));
      assign(x, "b", ival(c, b));
      assign(x, "c", ival(c, cc));
    });
  };
  EXPECT_EQ(row(1, 10, 100), 0u);
  // Only b = 10 collides. The keys a = 2 and c = 200 are new, so their indexes have no reason of
  // their own to refuse the row, and neither may keep an entry from it.
  EXPECT_EQ(row(2, 10, 200), BT_STATUS_DUPLICATE);
  err_set(0);
  StatementContext* c = context();
  EXPECT_EQ(found(t, first, ival(c, 2)), 0);
  EXPECT_EQ(found(t, third, ival(c, 200)), 0);
  EXPECT_EQ(found(t, first, ival(c, 1)), 1);
  EXPECT_EQ(t->storage->row_count, 1u);
  for (IndexDef* ix : {first, second, third}) EXPECT_EQ(btree_check_tree(t, ix), 1);
  EXPECT_EQ(all(t, {"a", "b", "c"}), (std::vector<Row>{{1, 10, 100}}));
}

TEST_F(DmlTest, AutoincrementTakesTheNextNumberAndRefusesToWrap) {
  TableDef* t = table("seq", {{"id", TYPE_INT, false}, {"v"}});
  ColumnDef* id = column(t, "id");
  // The column and the table each carry a flag, and both are set by hand because the table is not
  // made from SQL text.
  id->flags |= COLUMN_AUTOINCREMENT;
  t->flags |= TABLE_AUTOINCREMENT;
  index(t, {"id"}, INDEX_UNIQUE);
  auto put = [&](const Cell& idv, int32_t v) {
    return insert_with(t, [&](StatementContext* c, TableCursor* x) {
      // An empty cell assigns nothing to id, -999 stands for an explicit NULL, and any other
      // number is assigned as it is.
      if (idv) assign(x, "id", *idv == -999 ? expr_null(c) : ival(c, *idv));
      assign(x, "v", ival(c, v));
    });
  };
  EXPECT_EQ(put(N, 1), 0u);        // none assigned: 1
  EXPECT_EQ(put(-999, 2), 0u);     // NULL assigned to a NOT NULL column: 2
  EXPECT_EQ(put(100, 3), 0u);      // 100 raises the maximum
  EXPECT_EQ(put(N, 4), 0u);        // 101
  EXPECT_EQ(put(50, 5), 0u);       // below the maximum: kept as given
  EXPECT_EQ(put(N, 6), 0u);        // 102
  EXPECT_EQ(uint32_t{conn_current->last_identity}, 102u);
  EXPECT_EQ(all(t, {"id", "v"}), (std::vector<Row>{{1, 1}, {2, 2}, {100, 3}, {101, 4}, {50, 5}, {102, 6}}));
  // At the largest int the next number would wrap: 22003 naming the column,
  // nothing inserted.
  EXPECT_EQ(put(INT32_MAX, 7), 0u);
  EXPECT_EQ(put(N, 8), DML_STATUS_OUT_OF_RANGE);
  EXPECT_EQ(sqlcode_from_status(err_pending()), -158);
  EXPECT_STREQ(err_argument(0), "id");
  err_set(0);
  // Six rows from the first part and the one with INT32_MAX; the refused insert adds none.
  EXPECT_EQ(t->storage->row_count, 7u);
  EXPECT_EQ(uint32_t{id->autoincrement_max}, (uint32_t)INT32_MAX);
  // A double past the int range raises the same error instead of a wrapped
  // maximum.
  TableDef* d = table("seqd", {{"n", TYPE_DOUBLE, false}});
  column(d, "n")->flags |= COLUMN_AUTOINCREMENT;
  d->flags |= TABLE_AUTOINCREMENT;
  for (double x : {3.0e9, -3.0e9}) {
    Status s = insert_with(d, [&](StatementContext* c, TableCursor* cx) {
      assign(cx, "n", expr_constant(c, &x, 8, TYPE_DOUBLE));
    });
    EXPECT_EQ(s, DML_STATUS_OUT_OF_RANGE) << x;
    err_set(0);
  }
  EXPECT_EQ(d->storage->row_count, 0u);
  // Neither refused value may reach the stored maximum, which would otherwise shift the numbers of
  // later rows.
  EXPECT_EQ(uint32_t{column(d, "n")->autoincrement_max}, 0u);
}

TEST_F(DmlTest, DefaultsFillTheColumnsTheInsertLeavesOut) {
  TableDef* t = table("dflt", {{"k"}, {"v"}, {"w"}});
  // The default is text that is evaluated as an expression, so v becomes 42. The default of w has
  // to lose against the assigned 5.
  column(t, "v")->default_text = const_cast<char*>("6 * 7");
  column(t, "w")->default_text = const_cast<char*>("1");
  EXPECT_EQ(insert_with(t, [&](StatementContext* c, TableCursor* x) {
              assign(x, "k", ival(c, 1));
              assign(x, "w", ival(c, 5));
            }),
            0u);
  // The texts are string literals that the table does not own, so they are detached again before
  // it is used any further.
  for (ColumnDef* c = t->columns; c; c = c->next) c->default_text = nullptr;
  EXPECT_EQ(all(t, {"k", "v", "w"}), (std::vector<Row>{{1, 42, 5}}));
}

TEST_F(DmlTest, TheCheckConstraintSeesTheNewRow) {
  TableDef* t = table("checked", {{"k"}, {"v"}});
  auto put = [&](int32_t k, int32_t v) {
    return insert_with(t, [&](StatementContext* c, TableCursor* x) {
      // The flag is set only while the condition is bound, and cleared before the ordinary values
      // are assigned. The bound condition then sees the row being inserted: 2 > 1 holds for the
      // first put, 2 > 3 fails for the second.
      c->current_block->check_binding = 1;
      x->check_value = bind_expression(c, condition(c, "v > k"));
      c->current_block->check_binding = 0;
      assign(x, "k", ival(c, k));
      assign(x, "v", ival(c, v));
    });
  };
  EXPECT_EQ(put(1, 2), 0u);
  EXPECT_EQ(put(3, 2), DML_STATUS_CHECK_FAILED);
  EXPECT_EQ(sqlcode_from_status(err_pending()), -209);
  EXPECT_STREQ(err_argument(0), "v");
  EXPECT_STREQ(err_argument(1), "checked");
  err_set(0);
  EXPECT_EQ(all(t, {"k", "v"}), (std::vector<Row>{{1, 2}}));
}

TEST_F(DmlTest, UpdatesRewriteOnlyWhatChanges) {
  TableDef* t = table("names", {{"k", TYPE_INT, false}, {"s", TYPE_STRING}, {"v"}});
  IndexDef* by_k = index(t, {"k"}, INDEX_UNIQUE);
  IndexDef* by_s = index(t, {"s"});
  for (int32_t k : {1, 2})
    EXPECT_EQ(insert_with(t, [&](StatementContext* c, TableCursor* x) {
                assign(x, "k", ival(c, k));
                assign(x, "s", sval(c, k == 1 ? "abc" : "xyz"));
                assign(x, "v", ival(c, 10 * k));
              }),
              0u);
  // The change counter and the undo position are taken before the update; if both stay the same,
  // neither the table nor the undo log was written.
  uint16_t changes = t->storage->change_counter;
  uint32_t undo = undo_mark();
  // Every column assigned its own value: nothing is rewritten.
  EXPECT_EQ(update_where(t, "k", 1, [&](StatementContext* c, TableCursor* x) {
              assign(x, "k", ival(c, 1));
              assign(x, "s", sval(c, "abc"));
              assign(x, "v", ival(c, 10));
            }),
            0u);
  EXPECT_EQ(t->storage->change_counter, changes);
  EXPECT_EQ(undo_mark(), undo);
  // Only the letter case: the row is rewritten, the key is not touched.
  TableCursor* node = nullptr;
  EXPECT_EQ(update_where(t, "k", 1, [&](StatementContext* c, TableCursor* x) {
              // The cursor is kept so that its changes can be read after the update; update_where
              // does not free the context it belongs to.
              node = x;
              assign(x, "s", sval(c, "ABC"));
            }),
            0u);
  // The changes are indexed by column position. The value counts as changed because its bytes
  // differ, while its key does not, since the index treats abc and ABC as equal.
  Value* s = vec_get(node->changes, column(t, "s")->position);
  EXPECT_TRUE(s->node & NODE_CHANGED);
  EXPECT_FALSE(s->node & DML_KEY_CHANGED);
  EXPECT_NE(t->storage->change_counter, changes);
  EXPECT_EQ(text_of(t, "s", "k", 1), "ABC");
  EXPECT_EQ(btree_check_tree(t, by_s), 2);
  // A key moved; a duplicate refused with both indexes as they were.
  EXPECT_EQ(update_where(t, "k", 2, [&](StatementContext* c, TableCursor* x) { assign(x, "k", ival(c, 5)); }), 0u);
  // Both indexed columns change here, and only k collides with row 1. The new key in by_s must
  // therefore be gone, and the old one back, once k is refused.
  EXPECT_EQ(update_where(t, "k", 5, [&](StatementContext* c, TableCursor* x) {
              assign(x, "s", sval(c, "new"));
              assign(x, "k", ival(c, 1));
            }),
            BT_STATUS_DUPLICATE);
  err_set(0);
  EXPECT_EQ(all(t, {"k", "v"}), (std::vector<Row>{{1, 10}, {5, 20}}));
  EXPECT_EQ(text_of(t, "s", "k", 5), "xyz");
  StatementContext* c = context();
  EXPECT_EQ(found(t, by_s, sval(c, "new")), 0);
  EXPECT_EQ(found(t, by_k, ival(c, 5)), 1);
  EXPECT_EQ(btree_check_tree(t, by_k), 2);
  EXPECT_EQ(btree_check_tree(t, by_s), 2);
  // NULL into the NOT NULL key: -195, nothing changed.
  EXPECT_EQ(update_where(t, "k", 5, [&](StatementContext* c2, TableCursor* x) { assign(x, "k", expr_null(c2)); }),
            DML_STATUS_NULL_REFUSED);
  err_set(0);
  EXPECT_EQ(all(t, {"k", "v"}), (std::vector<Row>{{1, 10}, {5, 20}}));
}

TEST_F(DmlTest, TheTableAndVectorFormsRunTheSameOperations) {
  TableDef* t = table("plain", {{"k", TYPE_INT, false}, {"v"}});
  IndexDef* ix = index(t, {"k"}, INDEX_UNIQUE);
  ValueVector* v = vec_for_table(t);
  set(vec_get(v, 0), 1);
  set(vec_get(v, 1), 7);
  // r2 is first handed to an insert that fails; it is used only after the later insert with k = 2
  // has filled it.
  RowId r1, r2;
  EXPECT_EQ(dml_table_insert(t, v, &r1), 0u);
  EXPECT_EQ(dml_table_insert(t, v, &r2), BT_STATUS_DUPLICATE);
  err_set(0);
  set(vec_get(v, 0), 2);
  EXPECT_EQ(dml_table_insert(t, v, &r2), 0u);
  set(vec_get(v, 1), 8);
  // No assignment list comes with a plain vector, so the caller marks the changed value itself.
  // Here that is v, going from 7 to 8.
  vec_get(v, 1)->node |= NODE_CHANGED;
  EXPECT_EQ(dml_table_update(t, &r2, v), 0u);
  EXPECT_EQ(dml_table_delete(t, &r1), 0u);
  vec_free(v);
  EXPECT_EQ(all(t, {"k", "v"}), (std::vector<Row>{{2, 8}}));
  EXPECT_EQ(btree_check_tree(t, ix), 1);
  // Another connection's lock refuses the change without waiting.
  conn_set_current(b);
  // Connection a inserted and updated this row and has not ended its transaction, so its lock is
  // still in place when b tries the delete.
  EXPECT_EQ(dml_table_delete(t, &r2), LOCK_STATUS_HELD);
  err_set(0);
  // The fixture goes on with connection a as the current one.
  conn_set_current(a);
}

}  // namespace
