// Statement execution support over compiled contexts: the row count and
// plan summary of OPEN, FETCH one row and in blocks (never more rows than
// the descriptor's entries hold), column data in pieces that rebuild a long
// value exactly, restarting a plan in place, locking fetched rows, and the
// access-plan text of scans, joins and key ranges (its walk bounded even
// over a damaged program).
#include "engine/statements/stmtexec.h"

#include <string>
#include <vector>

#include "engine/statements/dmlrow.h"
#include "engine/statements/plantext.h"
#include "engine/statements/tran.h"
#include "engine/server/reqcursor.h"
#include "engine/statements/tests/client_area.h"
#include "engine/statements/tests/sqltext_fixture.h"
#include "engine/sql/unparse.h"
#include "engine/storage/dbflags.h"

namespace {

using namespace plantest;
using sqltest::ClientArea;

class ExecTest : public sqltext::TextTest {
 protected:
  TableDef* t = nullptr;
  void SetUp() override {
    TextTest::SetUp();
    t = table("t", {{"a"}, {"b"}, {"c"}});
    std::vector<Row> rows;
    for (int i = 1; i <= 10; i++) rows.push_back({i, i * 10, i % 3 ? Cell(i % 3) : N});
    fill(t, rows);
  }
  void TearDown() override {
    if (db_current) db_current->options[0] &= (uint8_t)~DBO1_ROW_COUNTS;
    TextTest::TearDown();
  }
  // SELECT a, b, c FROM t [WHERE a > from]
  StatementContext* scan(int from = 0) {
    StatementContext* c = context();
    TableCursor* x = cursor(c, t);
    select(c, {col(x, "a"), col(x, "b"), col(x, "c")});
    if (from) cmp(c->current_block, col(x, "a"), num(c, from), CMP_GREATER);
    return c;
  }
  static std::string text_of(uint8_t* image) {
    ValueReader r;
    longval_reader_open(&r, image);
    std::string s(r.length, '\0');
    longval_read_bytes(&r, s.data(), r.length);
    longval_reader_close(&r);
    unparse_release_text(image);
    return s;
  }
  static void plan_writer(ValueReader* text, void* c) { plan_text_statement(static_cast<StatementContext*>(c), text); }
  std::string plan(StatementContext* c) {
    pexec_open(c);
    return text_of(plan_text_build(plan_writer, c));
  }
  std::string summary(StatementContext* c) { return val_text(stmt_plan_summary_value(c, nullptr)); }
  ConditionItem* scan_item(QueryBlock* b, TableCursor* node) {
    for (ConditionItem* i = b->items; i; i = i->next)
      if (i->kind == PRED_SCAN_NEXT && i->u.scan.node == node) return i;
    return nullptr;
  }
  static std::string n(uint32_t x) { return std::to_string(x); }
  // A block of int entries, one indicator each.
  struct Block {
    ClientArea area;
    std::vector<int32_t> data;
    std::vector<int16_t> ind;
    explicit Block(uint16_t entries) : area(entries), data(entries, -99), ind(entries, 7) {
      for (uint16_t i = 0; i < entries; i++) area.bind(i, 497, 4, &data[i], &ind[i]);
      area.set_used(entries);
    }
  };
};

TEST_F(ExecTest, OpenReportsTheRowCountByThePlan) {
  // A plain scan: the table's row count, Row_counts or not.
  StatementContext* c = scan();
  ASSERT_EQ(stmt_open_cursor(c, 1, 1), 1);
  EXPECT_EQ((int32_t)conn_current->row_count, 10);
  // A condition: the estimate negated, never a count.
  StatementContext* d = scan(6);
  ASSERT_EQ(stmt_open_cursor(d, 1, 1), 1);
  int32_t estimate = (int32_t)conn_current->row_count;
  EXPECT_LT(estimate, 0);
  EXPECT_EQ(estimate, d->result_rows ? -(int32_t)d->result_rows : -1);
  // Row_counts on: the exact count, and the cursor stands before its first row.
  db_current->options[0] |= DBO1_ROW_COUNTS;
  StatementContext* e = scan(6);
  ASSERT_EQ(stmt_open_cursor(e, 1, 1), 1);
  EXPECT_EQ((int32_t)conn_current->row_count, 4);
  EXPECT_EQ(fetch(e, false, 1), PEXEC_ROW);
  EXPECT_EQ(current(e)[0], 7);
  // Without the exact-count flag (an insert cursor) the estimate again.
  StatementContext* f = scan(6);
  ASSERT_EQ(stmt_open_cursor(f, 0, 1), 1);
  EXPECT_LT((int32_t)conn_current->row_count, 0);
  EXPECT_EQ(err_pending(), 0u);
}

TEST_F(ExecTest, FetchAbsoluteZeroFindsNoRowAndStandsBeforeTheFirst) {
  StatementContext* c = scan();
  ASSERT_EQ(stmt_open_cursor(c, 1, 1), 1);
  Block out(3);
  EXPECT_EQ(stmt_fetch_rows(c, 1, 3, out.area.address(), 0, 0), 1);
  EXPECT_EQ(out.data[0], 3);
  EXPECT_EQ(stmt_fetch_rows(c, 1, 0, out.area.address(), 0, 0), 0);
  EXPECT_EQ(sqlcode_from_status(err_pending()), 100);
  err_set(0);
  EXPECT_EQ(stmt_fetch_rows(c, 0, 1, out.area.address(), 0, 0), 1);
  EXPECT_EQ(out.data[0], 1);
  EXPECT_EQ(out.data[1], 10);
  EXPECT_EQ(out.ind[2], 0);
}

TEST_F(ExecTest, ABlockFetchStoresTheRowsLeftAndSetsTheRestNull) {
  StatementContext* c = scan();
  ASSERT_EQ(stmt_open_cursor(c, 1, 1), 1);
  Block out(30);
  ASSERT_EQ(stmt_fetch_rows(c, 1, 6, out.area.address(), 0, 0), 1);  // on row 6
  // Ten rows asked, four left: entries 0-11 hold them, 12-29 are NULL.
  EXPECT_EQ(stmt_fetch_rows(c, 0, 1, out.area.address(), 0, 10), 1);
  EXPECT_EQ(err_pending(), 0u);
  EXPECT_EQ((int32_t)conn_current->row_count, 4);
  for (int r = 0; r < 4; r++) {
    EXPECT_EQ(out.data[3 * r], 7 + r);
    EXPECT_EQ(out.data[3 * r + 1], (7 + r) * 10);
  }
  EXPECT_EQ(out.ind[3 * 2 + 2], -1);  // row 9: c is NULL
  EXPECT_EQ(out.ind[3 * 1 + 2], 0);
  for (int i = 12; i < 30; i++) EXPECT_EQ(out.ind[i], -1) << i;
  for (int i = 12; i < 30; i++) EXPECT_EQ(out.data[i], -99) << i;
  // The cursor stands on the last row stored.
  EXPECT_EQ(pexec_row_status(c), PEXEC_ROW);
  EXPECT_EQ(current(c)[0], 10);
  // Past the end: no row.
  EXPECT_EQ(stmt_fetch_rows(c, 0, 1, out.area.address(), 0, 10), 0);
  EXPECT_EQ(sqlcode_from_status(err_pending()), 100);
  err_set(0);
}

TEST_F(ExecTest, ABlockFetchNeverStoresMoreRowsThanTheEntriesInUseHold) {
  StatementContext* c = scan();
  ASSERT_EQ(stmt_open_cursor(c, 1, 1), 1);
  // Room for 12 entries, 8 in use, 3 items: two rows, whatever is asked.
  Block out(12);
  out.area.set_used(8);
  EXPECT_EQ(stmt_fetch_rows(c, 0, 1, out.area.address(), 0, 50), 1);
  EXPECT_EQ(err_pending(), 0u);
  EXPECT_EQ((int32_t)conn_current->row_count, 2);
  EXPECT_EQ(out.data[0], 1);
  EXPECT_EQ(out.data[3], 2);
  EXPECT_EQ(out.ind[6], -1);
  EXPECT_EQ(out.ind[7], -1);
  for (int i = 8; i < 12; i++) EXPECT_EQ(out.ind[i], 7) << "entry past sqld " << i;
  EXPECT_TRUE(out.area.tail_untouched(12));
  // The next block goes on after the last row stored.
  EXPECT_EQ(stmt_fetch_rows(c, 0, 1, out.area.address(), 0, 50), 1);
  EXPECT_EQ(out.data[0], 3);
  // Fewer entries than items: 07002, nothing stored past them.
  Block narrow(4);
  narrow.area.set_used(2);
  EXPECT_EQ(stmt_fetch_rows(c, 0, 1, narrow.area.address(), 0, 5), 0);
  EXPECT_EQ(sqlcode_from_status(err_pending()), -182);
  EXPECT_EQ(narrow.ind[2], 7);
  err_set(0);
  // More entries in use than allocated: the rows that fit, then 07002, and
  // nothing written past the allocated entries.
  Block bad(6);
  bad.area.set_used(9);
  EXPECT_EQ(stmt_fetch_rows(c, 0, 1, bad.area.address(), 0, 5), 0);
  EXPECT_EQ(sqlcode_from_status(err_pending()), -182);
  EXPECT_EQ(bad.data[3], bad.data[0] + 1);
  EXPECT_TRUE(bad.area.tail_untouched(6));
  err_set(0);
}

TEST_F(ExecTest, ATruncatedValueDoesNotEndABlockFetch) {
  StatementContext* c = scan();
  ASSERT_EQ(stmt_open_cursor(c, 1, 1), 1);
  // b (10, 20 ...) into one-byte texts: no row's value can be written (a
  // warning each), every row is stored.
  Block out(9);
  char texts[3][1];
  for (int r = 0; r < 3; r++) out.area.bind((uint16_t)(3 * r + 1), 452, 1, texts[r], &out.ind[3 * r + 1]);
  EXPECT_EQ(stmt_fetch_rows(c, 0, 1, out.area.address(), 0, 3), 1);
  EXPECT_EQ(sqlcode_from_status(err_pending()), 103);
  err_set(0);
  EXPECT_EQ((int32_t)conn_current->row_count, 3);
  EXPECT_EQ(out.data[6], 3);
  EXPECT_EQ(out.ind[1], -2);
  EXPECT_EQ(out.ind[7], -2);
}

TEST_F(ExecTest, ColumnDataInPiecesRebuildsALongValueExactly) {
  TableDef* big = table("big", {{"k"}, {"v", TYPE_LONG_VARCHAR}});
  std::string value(100000, ' ');
  for (size_t i = 0; i < value.size(); i++) value[i] = (char)('a' + (i * 7 + i / 251) % 26);
  {
    ValueVector* v = vec_for_table(big);
    set(vec_get(v, 0), 1);
    std::vector<uint8_t> host(4 + value.size());
    uint32_t length = (uint32_t)value.size();
    memcpy(host.data(), &length, 4);
    memcpy(host.data() + 4, value.data(), value.size());
    Value* lv = vec_get(v, 1);
    type_from_host(lv, host.data(), (uint16_t)0);
    lv->state = (uint8_t)((lv->state | VAL_VALID) & ~VAL_NULL);
    RowId r = {0, ROW_NO_SLOT};
    row_insert_image(&r, big, v);
    vec_free(v);
  }
  StatementContext* c = context();
  TableCursor* x = cursor(c, big);
  select(c, {col(x, "k"), col(x, "v")});
  ASSERT_EQ(stmt_open_cursor(c, 1, 1), 1);
  Block row(2);
  // Not on a row yet.
  stmt_get_column_data(c, 2, 0, row.area.address());
  EXPECT_EQ(sqlcode_from_status(err_pending()), -197);
  err_set(0);
  ASSERT_EQ(stmt_fetch_rows(c, 0, 1, 0, 0, 0), 1);
  // Entries of three text types; each piece as long as its entry holds.
  struct {
    uint16_t type;
    uint16_t sqllen;
    uint32_t piece;
    uint32_t prefix;
  } hosts[] = {{460, 1001, 1000, 0}, {448, 3002, 3000, 2}, {452, 777, 777, 0}, {456, 32000, 31996, 4}};
  for (auto& h : hosts) {
    std::vector<uint8_t> buffer(h.sqllen + 8, 0);
    int16_t ind = 0;
    ClientArea out(1);
    out.bind(0, h.type, h.sqllen, buffer.data(), &ind);
    out.set_used(1);
    std::string rebuilt;
    for (uint32_t offset = 0; offset < value.size(); offset += h.piece) {
      if (offset == 0) {
        // Offset 0: the item stored as FETCH stores it, truncated.
        stmt_get_column_data(c, 2, 0, out.address());
        EXPECT_EQ(sqlcode_from_status(err_pending()), 101) << h.type;
        err_set(0);
      } else {
        stmt_get_column_data(c, 2, offset, out.address());
        ASSERT_EQ(err_pending(), 0u) << h.type << " at " << offset;
        EXPECT_EQ(conn_current->row_count, value.size());
      }
      uint32_t got = h.type == 448 ? *(uint16_t*)buffer.data()
                     : h.type == 456 ? *(uint32_t*)buffer.data()
                     : h.type == 460 ? (uint32_t)strnlen((char*)buffer.data(), h.sqllen)
                                     : h.piece;
      if (got > h.piece) got = h.piece;
      rebuilt.append((char*)buffer.data() + h.prefix, got);
    }
    rebuilt.resize(value.size());
    EXPECT_TRUE(rebuilt == value) << "host type " << h.type;
  }
  // An offset past the end: an empty piece.  No item 3, no item 0; an int at
  // an offset is not long.
  Block ints(1);
  ClientArea out(1);
  char tiny[8] = "xxxx";
  int16_t ind = 0;
  out.bind(0, 460, 8, tiny, &ind);
  out.set_used(1);
  stmt_get_column_data(c, 2, 200000, out.address());
  EXPECT_EQ(err_pending(), 0u);
  EXPECT_STREQ(tiny, "");
  for (uint16_t item : {0, 3}) {
    stmt_get_column_data(c, item, 0, out.address());
    EXPECT_EQ(sqlcode_from_status(err_pending()), -159) << item;
    err_set(0);
  }
  stmt_get_column_data(c, 1, 5, ints.area.address());
  EXPECT_EQ(sqlcode_from_status(err_pending()), -187);
  err_set(0);
}

TEST_F(ExecTest, AResetPlanKeepsItsRowPosition) {
  StatementContext* c = scan();
  ASSERT_EQ(stmt_open_cursor(c, 1, 1), 1);
  ASSERT_EQ(fetch(c, true, 4), PEXEC_ROW);
  stmt_cursor_reset(c);
  EXPECT_EQ(fetch(c, false, 1), PEXEC_ROW);
  EXPECT_EQ(current(c)[0], 5);
  stmt_cursor_reset(c);
  EXPECT_EQ(fetch(c, false, -2), PEXEC_ROW);
  EXPECT_EQ(current(c)[0], 3);
  stmt_cursor_reset(nullptr);
}

TEST_F(ExecTest, FetchForUpdateLocksTheRowsItStoresAndReportsAHeldRow) {
  StatementContext* c = scan();
  ASSERT_EQ(stmt_open_cursor(c, 1, 1), 1);
  Block out(3);
  ASSERT_EQ(stmt_fetch_rows(c, 1, 2, out.area.address(), STMT_OPTION_LOCK_FETCHED, 0), 1);
  RowId* r2 = pexec_current_row_id(c);
  ASSERT_NE(r2, nullptr);
  RowId held = *r2;
  conn_set_current(b);
  EXPECT_NE(lock_row_exclusive(&held, 1), 0u);  // a's lock
  conn_set_current(a);
  // b holds row 3: a's fetch of it for update fails, nothing stored.
  EXPECT_EQ(fetch(c, true, 3), PEXEC_ROW);
  RowId r3 = *pexec_current_row_id(c);
  conn_set_current(b);
  ASSERT_EQ(lock_row_exclusive(&r3, 1), 0u);
  conn_set_current(a);
  out.data[0] = -1;
  EXPECT_EQ(stmt_fetch_rows(c, 1, 3, out.area.address(), STMT_OPTION_LOCK_FETCHED, 0), 0);
  EXPECT_TRUE(status_is_error(err_pending()));
  EXPECT_EQ(out.data[0], -1);
  err_set(0);
  // The same row through the lock routine itself: refused while b holds it.
  EXPECT_EQ(dml_lock_row(c->current_block->table_nodes, &r3), 0);
  EXPECT_TRUE(status_is_error(err_pending()));
  err_set(0);
  conn_set_current(b);
  lock_release_all();
  conn_set_current(a);
  EXPECT_EQ(fetch(c, true, 3), PEXEC_ROW);
  EXPECT_EQ(dml_lock_current_rows(c), PEXEC_ROW);
  conn_set_current(b);
  EXPECT_NE(lock_row_exclusive(&r3, 1), 0u);
  conn_set_current(a);
}

TEST_F(ExecTest, TheSummaryListsTheTablesOfEachBlock) {
  TableDef* u = table("u", {{"a"}, {"d"}});
  fill(u, {{1, 5}, {3, 6}, {4, 7}});
  IndexDef* ix = index(u, {"a"});
  ix->name = mem_name_intern_cstr("ua");
  StatementContext* c = context();
  TableCursor* y = cursor(c, u);
  TableCursor* x = cursor(c, t);
  select(c, {col(x, "a"), col(y, "d")});
  cmp(c->current_block, col(x, "a"), col(y, "a"), CMP_EQUAL);
  ASSERT_EQ(stmt_open_cursor(c, 1, 1), 1);
  // By table number: t was made first.
  EXPECT_EQ(summary(c), "t (seq), u (ua)");
  EXPECT_STREQ(conn_current->message_args, "t (seq), u (ua)");
  EXPECT_EQ(conn_current->count2, c->main_block->best_cost);
  ClientArea out(1);
  char text[64] = "";
  int16_t ind = 0;
  out.bind(0, 460, sizeof text, text, &ind);
  out.set_used(1);
  EXPECT_EQ(stmt_plan_summary(c, out.address()), 0);
  EXPECT_STREQ(text, "t (seq), u (ua)");
  // An order no index gives: a work table, 01W02 at OPEN with the warn flag.
  StatementContext* d = scan();
  order(d, d->current_block->select_list->next->value, false);
  err_set(0);
  ASSERT_EQ(stmt_open_cursor(d, 1, 1), 1);
  EXPECT_EQ(sqlcode_from_status(err_pending()), 102);
  err_set(0);
  int16_t work = 0;
  EXPECT_EQ(std::string(val_text(stmt_plan_summary_value(d, &work))), "TEMPORARY TABLE t (seq)");
  EXPECT_EQ(work, 1);
  StatementContext* e = scan();
  order(e, e->current_block->select_list->value);
  ASSERT_EQ(stmt_open_cursor(e, 1, 0), 1);
  EXPECT_EQ(err_pending(), 0u);
}

TEST_F(ExecTest, PlanTextOfOneTableWithoutAnIndex) {
  StatementContext* c = scan();
  std::string text = plan(c);
  QueryBlock* b = c->main_block;
  ConditionItem* s = scan_item(b, b->table_nodes);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(text, "Estimate " + n(b->best_cost) + " I/O operations\nScan t sequentially\n  Estimate getting here " +
                      n(s->u.scan.rows_read) + " times\n");
}

TEST_F(ExecTest, PlanTextOfAJoinIndentsTheInnerScanAndShowsItsKey) {
  TableDef* employee = table("employee", {{"x"}, {"dept"}});
  std::vector<Row> rows;
  for (int i = 0; i < 2000; i++) rows.push_back({i, i % 4});
  fill(employee, rows);
  IndexDef* ix = index(employee, {"x"});
  ix->name = mem_name_intern_cstr("emp_idx");
  // x >= 5 on the indexed column, through the correlation name e.
  StatementContext* c = context();
  TableCursor* e = cursor(c, employee, "e");
  select(c, {col(e, "x")});
  cmp(c->current_block, col(e, "x"), num(c, 1995), CMP_GREATER | CMP_EQUAL);
  std::string text = plan(c);
  ConditionItem* s = scan_item(c->main_block, e);
  ASSERT_EQ(e->index, ix);
  EXPECT_EQ(text, "Estimate " + n(c->main_block->best_cost) +
                      " I/O operations\nScan employee AS e using index emp_idx\nfor rows where x is between 1995 and the "
                      "end\n  Estimate getting here " +
                      n(s->u.scan.rows_read) + " times\n");
  // A join: the inner scan one level deeper, its key the outer column.
  StatementContext* j = context();
  TableCursor* outer = cursor(j, t);
  TableCursor* inner = cursor(j, employee);
  select(j, {col(outer, "a"), col(inner, "dept")});
  cmp(j->current_block, col(inner, "x"), col(outer, "a"), CMP_EQUAL);
  std::string jt = plan(j);
  QueryBlock* b = j->main_block;
  ConditionItem* so = scan_item(b, outer);
  ConditionItem* si = scan_item(b, inner);
  ASSERT_EQ(inner->index, ix);
  std::string want = "Estimate " + n(b->best_cost) + " I/O operations";
  if (b->arrangements > 1) want += " (best of " + n(b->arrangements) + " plans considered)";
  want += "\nScan t sequentially\n  Estimate getting here " + n(so->u.scan.rows_read) + " times\n  ";
  if (si->u.scan.outer_rows != so->u.scan.rows_read) want += "Conditions reduce this to " + n(si->u.scan.outer_rows) + "\n  ";
  want += "Scan employee using index emp_idx\n  for rows where x equals t.a\n    Estimate getting here " +
          n(si->u.scan.rows_read) + " times\n";
  EXPECT_EQ(jt, want);
  EXPECT_EQ(summary(j), "t (seq), employee (emp_idx)");
}

TEST_F(ExecTest, KeyValuesShowAsColumnsConstantsOrExpressions) {
  StatementContext* c = scan();
  TableCursor* x = c->main_block->table_nodes ? c->main_block->table_nodes : c->main_block->cursors;
  int16_t small = -7;
  double real = 2.5;
  struct {
    Value* value;
    const char* text;
  } cases[] = {
      {expr_null(c), "NULL"},
      {num(c, 42), "42"},
      {expr_constant(c, &small, 2, TYPE_SMALLINT), "-7"},
      {expr_constant(c, &real, 8, TYPE_DOUBLE), "2.5"},
      {expr_string_constant(c, "ab"), "'ab'"},
      {expr_constant(c, "2024-03-05", 10, TYPE_DATE), "03/05/2024"},  // by the default Date_format
      {col(x, "b"), "t.b"},
      {nullptr, "expr"},
  };
  for (auto& k : cases) {
    struct Arg {
      Value* v;
    } arg{k.value};
    std::string got = text_of(plan_text_build(
        [](ValueReader* t, void* a) { plan_text_expression(static_cast<Arg*>(a)->v, t); }, &arg));
    EXPECT_EQ(got, k.text) << k.text;
  }
  // Key lists: one value alone, several in parentheses, none the default.
  ValueVector* keys = vec_alloc(c, 3);
  vec_set(keys, 0, num(c, 1));
  vec_set(keys, 1, num(c, 2));
  struct KeyArg {
    ValueVector* keys;
    uint16_t n;
  } two{keys, 2}, one{keys, 1}, none{nullptr, 2};
  auto list = [&](KeyArg* a) {
    return text_of(plan_text_build(
        [](ValueReader* t, void* p) {
          auto* k = static_cast<KeyArg*>(p);
          plan_text_key_list(k->keys, t, k->n, "the start");
        },
        a));
  };
  EXPECT_EQ(list(&two), "(1,2)");
  EXPECT_EQ(list(&one), "1");
  EXPECT_EQ(list(&none), "the start");
}

TEST_F(ExecTest, ThePlanWalkStopsOverADamagedProgram) {
  StatementContext* c = scan(3);
  std::string before = plan(c);
  QueryBlock* b = c->main_block;
  // A link that loops to itself, and one to an item of another block whose
  // program loops there.
  ConditionItem* anchor = b->anchor_item ? b->anchor_item : nullptr;
  for (ConditionItem* i = b->items; i; i = i->next)
    if (i->kind == PRED_ANCHOR) anchor = i;
  ASSERT_NE(anchor, nullptr);
  ConditionItem* kept = anchor->on_true;
  ConditionItem* cmpitem = nullptr;
  for (ConditionItem* i = b->items; i; i = i->next)
    if (i->kind == PRED_COMPARE) cmpitem = i;
  ASSERT_NE(cmpitem, nullptr);
  ConditionItem* next = cmpitem->on_true;
  cmpitem->on_true = cmpitem;
  EXPECT_EQ(plan(c), before);
  StatementContext* other = scan(2);
  plan(other);
  ConditionItem* foreign = other->main_block->start_item;
  cmpitem->on_true = foreign;
  std::string damaged = plan(c);
  EXPECT_LT(damaged.size(), 4 * before.size());
  cmpitem->on_true = next;
  anchor->on_true = kept;
  EXPECT_EQ(plan(c), before);
}

}  // namespace

#include "engine/statements/tests/query_fixture.h"

namespace {

using namespace plantest;
using sqltest::ClientArea;

class SqlExecTest : public querytest::QueryTest {
 protected:
  TableDef* t = nullptr;
  TableDef* u = nullptr;
  void SetUp() override {
    QueryTest::SetUp();
    t = table("t", {{"a"}, {"b"}, {"c"}});
    std::vector<Row> rows;
    for (int i = 1; i <= 10; i++) rows.push_back({i, i * 10, i % 3 ? Cell(i % 3) : N});
    fill(t, rows);
    u = table("u", {{"a"}, {"d"}});
    fill(u, {{1, 5}, {3, 6}, {4, 7}});
    index(u, {"a"})->name = mem_name_intern_cstr("ua");
  }
  void TearDown() override {
    if (db_current) db_current->options[0] &= (uint8_t)~DBO1_ROW_COUNTS;
    QueryTest::TearDown();
  }
  // The text's query opened into a heap of its own (null after an error).
  StatementContext* open(const std::string& text) {
    StatementContext* scratch = context();
    auto* q = static_cast<OrderedQuery*>(parse(scratch, text, 's'));
    if (!q) return nullptr;
    MemHeap* h = nullptr;
    mem_heap_create(&h);
    heaps.push_back(h);
    StatementContext* c = stmt_open_query(h, q, 0, -1, 0);
    if (c) contexts.push_back(c);
    return c;
  }
  // The value of an expression (the SQL functions) as text.
  std::string value(const std::string& text) {
    StatementContext* c = context();
    void* node = parse(c, text, 'e');
    if (!node) return "<no parse>";
    Value* v = val_eval(bind_expression(c, node));
    if (!v || (v->state & VAL_NULL)) return "NULL";
    ValueReader r;
    longval_reader_open(&r, v->d.data);
    std::string s(r.length, '\0');
    longval_read_bytes(&r, s.data(), r.length);
    longval_reader_close(&r);
    return s;
  }
};

TEST_F(SqlExecTest, OpenRowCountsWithAndWithoutRowCounts) {
  struct {
    const char* text;
    int32_t off, on;  // 0: the negated estimate
  } cases[] = {
      {"SELECT * FROM t", 10, 10},
      {"SELECT a FROM t WHERE a > 6", 0, 4},
      {"SELECT COUNT(*) FROM t WHERE a > 6", 1, 1},
      {"SELECT t.a, d FROM t, u WHERE t.a = u.a", 0, 3},
  };
  for (bool on : {false, true}) {
    if (on) db_current->options[0] |= DBO1_ROW_COUNTS;
    for (auto& k : cases) {
      StatementContext* c = open(k.text);
      ASSERT_NE(c, nullptr) << k.text;
      int32_t rows = (int32_t)conn_current->row_count;
      int32_t want = on ? k.on : k.off;
      if (!want) want = c->result_rows ? -(int32_t)c->result_rows : -1;
      EXPECT_EQ(rows, want) << k.text << (on ? " with Row_counts" : "");
      if (!on && !k.off) { EXPECT_LT(rows, 0) << k.text; }
      // The cursor stands before its first row.
      EXPECT_EQ(fetch(c, false, 1), PEXEC_ROW) << k.text;
    }
  }
  EXPECT_EQ(err_pending(), 0u);
}

TEST_F(SqlExecTest, ABlockFetchOfAnOrderedQuery) {
  StatementContext* c = open("SELECT a, b, c FROM t WHERE a > 3 ORDER BY a DESC");
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(sqlcode_from_status(err_pending()), 102);  // sorted through a work table
  err_set(0);
  std::vector<int32_t> data(30, -99);
  std::vector<int16_t> ind(30, 7);
  ClientArea out(30);
  for (uint16_t i = 0; i < 30; i++) out.bind(i, 497, 4, &data[i], &ind[i]);
  out.set_used(30);
  ASSERT_EQ(stmt_fetch_rows(c, 1, 3, out.address(), 0, 0), 1);
  EXPECT_EQ(data[0], 8);
  EXPECT_EQ(stmt_fetch_rows(c, 0, 1, out.address(), 0, 10), 1);
  EXPECT_EQ((int32_t)conn_current->row_count, 4);
  std::vector<int32_t> got;
  for (int r = 0; r < 4; r++) got.push_back(data[3 * r]);
  EXPECT_EQ(got, (std::vector<int32_t>{7, 6, 5, 4}));
  for (int i = 12; i < 30; i++) EXPECT_EQ(ind[i], -1) << i;
}

TEST_F(SqlExecTest, PlanAndExplanationOfStatementTexts) {
  struct {
    const char* call;
    const char* text;
  } cases[] = {
      {"explanation('select * from t, u where t.a = u.a')", "t (seq), u (ua)"},
      {"explanation('select a from t where exists (select * from u where u.a = t.a)')", "t (seq): u (ua)"},
      {"explanation('select c, count(*) from t group by c')", "TEMPORARY TABLE t (seq)"},
      {"plan('selec')", "Error at character 5"},
      {"explanation('select a frm t')", "Error at character 14"},
      // Not a statement of this engine's language: a syntax error too.
      {"plan('drop table a')", "Error at character 6"},
      // Statements without a plan.
      {"plan('commit')", ""},
      {"plan('drop variable v')", ""},
      {"explanation('checkpoint')", ""},
      {"plan('select * from t')", "Estimate 1 I/O operations\nScan t sequentially\n  Estimate getting here 10 times\n"},
      // A view's query; DELETE, UPDATE and INSERT by their own compilers.
      {"explanation('create view w as select t.a from t, u where t.a = u.a')", "t (seq), u (ua)"},
      {"explanation('delete from t where a = 1')", "t (seq)"},
      {"explanation('update u set d = 1 where a = 2')", "u (seq)"},
      // The source query is the child block; VALUES leaves the target's own scan.
      {"explanation('insert into t (a, b) select * from u')", "t (seq): u (seq)"},
      {"explanation('insert into t values (1, 2, 3)')", "t (seq)"},
      {"plan('delete from t where a = 1')", "Estimate 1 I/O operations\nScan t sequentially\n  Estimate getting here 10 times\n"},
  };
  for (auto& k : cases) {
    EXPECT_EQ(value(k.call), k.text) << k.call;
    EXPECT_EQ(err_pending(), 0u) << k.call;
    err_set(0);
  }
  // Explaining a change changes nothing.
  std::string before_changes = show(run("SELECT count(*), sum(c) FROM t"));
  value("plan('update t set c = c + 1')");
  value("plan('delete from t')");
  value("plan('insert into t values (99, 99, 99)')");
  EXPECT_EQ(show(run("SELECT count(*), sum(c) FROM t")), before_changes);
  // A subquery's section starts with an empty line and its number.
  std::string exists = value("plan('select a from t where exists (select * from u where u.a = t.a)')");
  EXPECT_NE(exists.find("times\n\nSubquery1:\n  Estimate "), std::string::npos) << exists;
  EXPECT_NE(exists.find("\n  Scan u using index ua\n  for rows where a equals t.a\n    Estimate getting here "),
            std::string::npos)
      << exists;
  std::string grouped = value("plan('select c, count(*) from t group by c')");
  EXPECT_EQ(grouped.find("Summarize Subquery1 grouping by t.c\n\nSubquery1:\n"), grouped.find('\n') + 1) << grouped;
  EXPECT_NE(grouped.find("  Temporary table on (t.c)\n    Scan t sequentially\n"), std::string::npos) << grouped;
  std::string unions = value("plan('select a from t union select a from u')");
  EXPECT_NE(unions.find("Take all rows from Subquery2,Subquery3\n"), std::string::npos) << unions;
  std::string in = value("plan('select a from u where a in (1, 4)')");
  EXPECT_NE(in.find("For _value_1 in ("), std::string::npos) << in;
  // The explanation of a join of many tables is a long value.
  TableDef* wide_table = table("measurementsofthisyear", {{"a"}});
  fill(wide_table, {{1}});
  std::string many = "select count(*) from measurementsofthisyear";
  for (int i = 0; i < 9; i++) many += ", measurementsofthisyear as x" + std::to_string(i);
  std::string wide = value("explanation('" + many + "')");
  std::string one = "measurementsofthisyear (seq)";
  std::string want = one;
  for (int i = 0; i < 9; i++) want += ", " + one;
  EXPECT_EQ(wide, want);
  EXPECT_GT(wide.size(), 254u);
  // Inside another statement (the argument is bound while that one compiles).
  std::string inner = value("plan('select a from u')");
  EXPECT_EQ(show(run("SELECT explanation('select a from u'), a FROM t WHERE a < 3")), "(u (seq),1)(u (seq),2)");
  EXPECT_EQ(run("SELECT plan('select a from u') FROM t WHERE a = 1").at(0).at(0), inner);
  // An argument computed from each row: the statement compiles and runs while
  // the outer cursor stands on its row.
  auto rows = run("SELECT a, plan('select d from u where a = ' || a) FROM t WHERE a < 4");
  ASSERT_EQ(rows.size(), 3u);
  for (auto& r : rows) EXPECT_EQ(r.at(1), value("plan('select d from u where a = " + r.at(0) + "')")) << r.at(0);
  // A statement that does not compile reports its error.
  EXPECT_EQ(value("plan('select * from nosuch')"), "");
  EXPECT_EQ(sqlcode_from_status(err_pending()), -141);
  err_set(0);
}

TEST_F(SqlExecTest, DescribeNamesTypesLengthsAndColumnMarks) {
  TableDef* money = cat_tabledef_make(nullptr, next_table_id++, 1, 0, "money");
  ColumnDef* id = cat_column_new(money, 1, TYPE_INT, 0, 0, COLUMN_AUTOINCREMENT);
  id->name = mem_name_intern_cstr("id");
  ColumnDef* amount = cat_column_new(money, 2, TYPE_DECIMAL, 15, 2, COLUMN_NULLABLE);
  amount->name = mem_name_intern_cstr("amount");
  cat_number_columns(money);
  cat_tabledef_link(money);
  money->flags |= TABLE_INDEXES_LOADED;
  StatementContext* scratch = context();
  auto* q = static_cast<OrderedQuery*>(parse(scratch, "SELECT amount, id AS number, id + 1, NULL, 'x' FROM money", 's'));
  ASSERT_NE(q, nullptr);
  ClientArea out(5);
  EXPECT_EQ(stmt_describe_into_sqlda(q, out.address(), 0, nullptr), 5);
  ASSERT_EQ(err_pending(), 0u);
  struct {
    uint16_t type, length;
    const char* name;
  } want[] = {{485, 527, "amount"}, {496, 4, "number"}, {496, 4, "id+1"}, {501, 2, "null"}, {452, 1, "'x'"}};
  for (uint16_t i = 0; i < 5; i++) {
    EXPECT_EQ(out.var(i).sqltype, want[i].type) << i;
    EXPECT_EQ(out.var(i).sqllen, want[i].length) << i;
    EXPECT_STREQ(out.var(i).sqlname, want[i].name) << i;
  }
  // The indicator tells columns (and AUTOINCREMENT ones) from expressions.
  int16_t ind[3] = {1, 1, 1};
  ClientArea marks(3);
  for (uint16_t i = 0; i < 3; i++) marks.bind(i, 0, 0, nullptr, &ind[i]);
  EXPECT_EQ(stmt_describe_into_sqlda(q, marks.address(), 0, nullptr), 5);
  EXPECT_TRUE(marks.tail_untouched(3));
  EXPECT_EQ(ind[0], 8192);
  EXPECT_EQ(ind[1], 10240);
  EXPECT_EQ(ind[2], 0);
  // From a later entry on, never written past the allocated entries, but
  // every item counted: the entry after the fifth item (the client grows its
  // area to that many and describes again).
  ClientArea two(2);
  EXPECT_EQ(stmt_describe_into_sqlda(q, two.address(), 1, nullptr), 6);
  EXPECT_EQ(err_pending(), 0u);
  EXPECT_STREQ(two.var(1).sqlname, "amount");
  EXPECT_TRUE(two.tail_untouched(2));
}

TEST_F(SqlExecTest, ARollbackWithoutTheUndoLogRestartsAnOpenCursorInPlace) {
  StatementContext* scratch = context();
  auto* q = static_cast<OrderedQuery*>(parse(scratch, "SELECT a FROM t WHERE a > 2", 's'));
  ASSERT_NE(q, nullptr);
  DeclaredCursor* d = cursor_entry_create("rows");
  mem_heap_create(&d->context);
  StatementContext* c = stmt_open_query(d->context, q, 0, -1, 0);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(stmt_context_of_heap(d->context), c);
  d->state |= CURSOR_OPEN;
  int32_t moved = 0;
  ASSERT_EQ(pexec_fetch(c, 1, 2, &moved), PEXEC_ROW);  // on the row a = 4
  db_current->options[0] &= (uint8_t)~DBO1_UNDO;
  conn_release_heap(d);  // between requests the heap is unloaded
  conn_close_cursors_at_rollback();
  ASSERT_EQ(conn_current->cursors, d);
  EXPECT_TRUE(d->state & CURSOR_OPEN);
  conn_use_heap(d);
  c = stmt_context_of_heap(d->context);
  ASSERT_NE(c, nullptr);
  ASSERT_EQ(pexec_fetch(c, 0, 1, &moved), PEXEC_ROW);
  EXPECT_EQ(querytest::QueryTest::cell(c->main_block->select_list->value), "5");
  conn_release_heap(d);
  // A heap whose first record is no statement context has none.
  MemHeap* other = nullptr;
  mem_heap_create(&other);
  mem_alloc(other, 1, 40);
  EXPECT_EQ(stmt_context_of_heap(other), nullptr);
  mem_heap_destroy(&other);
  EXPECT_EQ(stmt_context_of_heap(nullptr), nullptr);
  conn_use_heap(d);
  stmt_context_drop(stmt_context_of_heap(d->context));
  cursor_close(d);
  cursor_entry_remove(&conn_current->cursors);
  EXPECT_EQ(err_pending(), 0u);
}

TEST_F(SqlExecTest, AKeysetRowDeletedByAnotherConnectionFailsItsFetch) {
  StatementContext* scratch = context();
  auto* q = static_cast<OrderedQuery*>(parse(scratch, "SELECT a, b FROM t", 's'));
  MemHeap* h = nullptr;
  mem_heap_create(&h);
  heaps.push_back(h);
  StatementContext* c = stmt_open_query(h, q, 0, -1, STMT_OPTION_KEYSET);
  ASSERT_NE(c, nullptr);
  contexts.push_back(c);
  err_set(0);
  std::vector<int32_t> data(2, -1);
  std::vector<int16_t> ind(2, 0);
  ClientArea out(2);
  for (uint16_t i = 0; i < 2; i++) out.bind(i, 497, 4, &data[i], &ind[i]);
  out.set_used(2);
  ASSERT_EQ(stmt_fetch_rows(c, 1, 5, out.address(), 0, 0), 1);
  EXPECT_EQ(data[0], 5);
  // b deletes the row the keyset numbered third.
  ASSERT_EQ(stmt_fetch_rows(c, 1, 3, out.address(), 0, 0), 1);
  RowId third = *pexec_current_row_id(c);
  conn_set_current(b);
  EXPECT_EQ(dml_table_delete(t, &third), 0u);
  conn_set_current(a);
  data[0] = -1;
  EXPECT_EQ(stmt_fetch_rows(c, 1, 3, out.address(), 0, 0), 0);
  EXPECT_EQ(sqlcode_from_status(err_pending()), -197);
  EXPECT_EQ(data[0], -1);
  err_set(0);
  // The rows around it are still there.
  EXPECT_EQ(stmt_fetch_rows(c, 1, 4, out.address(), 0, 0), 1);
  EXPECT_EQ(data[0], 4);
}

TEST_F(SqlExecTest, AValueAWorkTableColumnCannotHoldFailsTheStatement) {
  // The sort key k + b is declared with the working precision (30 digits);
  // a 31-digit k passes it: the work table refuses the row with 22003
  // instead of storing a value without data.
  std::string wide(31, '4');
  for (const char* tail : {" + b", " + b DESC", ", a"}) {
    StatementContext* c = open("SELECT b FROM t ORDER BY " + wide + tail);
    ASSERT_NE(c, nullptr) << tail;
    err_set(0);
    std::vector<int32_t> data(1, -1);
    std::vector<int16_t> ind(1, 0);
    ClientArea out(1);
    out.bind(0, 497, 4, &data[0], &ind[0]);
    out.set_used(1);
    int16_t got = stmt_fetch_rows(c, 0, 1, out.address(), 0, 0);
    if (std::string(tail) == ", a") {
      // A constant key is no key at all: the rows come.
      EXPECT_EQ(got, 1) << tail;
    } else {
      EXPECT_EQ(got, 0) << tail;
      EXPECT_EQ(sqlcode_from_status(err_pending()), -158) << tail;
    }
    err_set(0);
  }
  // Within the precision the rows come sorted.
  EXPECT_EQ(run("SELECT b FROM t WHERE a < 4 ORDER BY " + std::string(29, '4') + " - b").size(), 3u);
}

// An IF whose chosen branch is a decimal its declared precision cannot hold
// fails the fetch with 22003; it never hands on a value without data.
TEST_F(SqlExecTest, AnIfBranchItsTypeCannotHoldFailsTheFetch) {
  std::string wide(58, '7');
  StatementContext* c = open("SELECT IF a > 1 THEN " + wide + " ELSE b ENDIF FROM t ORDER BY 1");
  ASSERT_NE(c, nullptr);
  err_set(0);
  std::vector<int32_t> data(1, -1);
  std::vector<int16_t> ind(1, 0);
  ClientArea out(1);
  out.bind(0, 497, 4, &data[0], &ind[0]);
  out.set_used(1);
  stmt_fetch_rows(c, 0, 1, out.address(), 0, 0);
  EXPECT_TRUE(status_is_error(err_pending()));
  err_set(0);
}

TEST_F(SqlExecTest, InsertCursorsSelectTheirColumns) {
  StatementContext* scratch = context();
  struct {
    const char* text;
    uint16_t items;
    int16_t sqlcode;
  } cases[] = {
      {"INSERT INTO t (c, a) VALUES (1, 2)", 2, 0},
      {"INSERT INTO t VALUES (1, 2, 3)", 3, 0},
      {"INSERT INTO t (nosuch) VALUES (1)", 0, -143},
      {"INSERT INTO nosuch VALUES (1)", 0, -141},
  };
  for (auto& k : cases) {
    auto* ins = static_cast<InsertRecord*>(parse(scratch, k.text, 's'));
    ASSERT_NE(ins, nullptr) << k.text;
    MemHeap* h = nullptr;
    mem_heap_create(&h);
    heaps.push_back(h);
    StatementContext* c = stmt_open_insert_cursor(h, ins, 0, -1, 0);
    EXPECT_EQ(sqlcode_from_status(err_pending()), k.sqlcode) << k.text;
    err_set(0);
    if (!c) {
      EXPECT_NE(k.sqlcode, 0) << k.text;
      continue;
    }
    contexts.push_back(c);
    uint16_t n = 0;
    for (SelectEntry* e = c->main_block->select_list; e; e = e->next) n++;
    EXPECT_EQ(n, k.items) << k.text;
  }
}

}  // namespace
