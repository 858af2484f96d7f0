// Statement and cursor requests on request blocks in the client's memory,
// over a database the builder wrote: prepare, execute, execute immediate,
// the single-row query, describe, drop, options and engine information;
// declare, open, fetch (one row and in blocks), close with its options,
// PUT, the positioned-update and positioned-delete requests, WHERE CURRENT
// OF by name and by host variable, and the deletion of database files.
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "engine/statements/executor.h"
#include "engine/statements/options.h"
#include "engine/statements/sqlvars.h"
#include "engine/statements/stmtexec.h"
#include "engine/statements/tests/client_area.h"
#include "engine/statements/tests/session_fixture.h"
#include "engine/values/exprnode.h"
#include "engine/server/reqblock.h"
#include "engine/server/reqcursor.h"
#include "engine/sql/reqparse.h"
#include "engine/server/reqstmt.h"
#include "engine/server/reqtext.h"
#include "engine/server/startup.h"
#include "engine/base/memheap.h"
#include "engine/storage/rowlock.h"
#include "engine/sql/ptree.h"
#include "engine/storage/txn.h"
#include "win16/dosname.h"

namespace {

using namespace cattest;
using sqltest::ClientArea;

uint32_t far_of(const void* p) { return (uint32_t)(uintptr_t)p; }

// A request block as a client lays it out, with the texts it points to.
struct Request {
  std::vector<uint8_t> bytes = std::vector<uint8_t>(REQ_BLOCK_SIZE, 0);
  std::string text, cursor, owner, option;
  uint16_t number = 0;
  Request& kind(uint16_t k) { return word(REQ_WORD_KIND, k); }
  Request& word(unsigned n, uint16_t v) {
    req_set_word(bytes.data(), n, v);
    return *this;
  }
  Request& far(unsigned n, uint32_t v) {
    req_set_far(bytes.data(), n, v);
    return *this;
  }
  Request& sql(const std::string& t) {
    text = t;
    return far(REQ_WORD_TEXT, far_of(text.c_str()));
  }
  Request& name(const std::string& c) {
    cursor = c;
    return far(REQ_WORD_CURSOR, far_of(cursor.c_str()));
  }
  Request& statement(uint16_t n) {
    number = n;
    return far(REQ_WORD_NUMBER, far_of(&number));
  }
  Request& in(ClientArea& a) { return far(REQ_WORD_INPUT, a.address()); }
  Request& out(ClientArea& a) { return far(REQ_WORD_OUTPUT, a.address()); }
  uint32_t address() { return far_of(bytes.data()); }
};

// Int entries with indicators.
struct Ints {
  ClientArea area;
  std::vector<int32_t> data;
  std::vector<int16_t> ind;
  explicit Ints(uint16_t n, uint16_t used = 0xFFFF) : area(n), data(n, -99), ind(n, 7) {
    for (uint16_t i = 0; i < n; i++) area.bind(i, 497, 4, &data[i], &ind[i]);
    area.set_used(used == 0xFFFF ? n : used);
  }
};

class RequestTest : public SessionTest {
 protected:
  TableDef* items = nullptr;
  Connection* a = nullptr;
  void SetUp() override {
    CatalogDbTest::SetUp();
    ozsqlmk::Options o;
    o.dba = "ADMIN";
    o.password = "admin words";
    ASSERT_EQ(build("REQ.DB", o), 0);
    start();
    uint16_t id = make_table("items", {{"k", TYPE_INT, false, true}, {"v"}, {"w"}});
    conn_set_current(system_connection());
    EXPECT_EQ(txn_checkpoint(), 0u);
    items = cat_table_use(id, nullptr);
    for (ColumnDef* c = items->columns; c; c = c->next)
      if (c->column_id == 3) {
        c->default_text = static_cast<char*>(mem_alloc(nullptr, MEM_TAG_BYTES, 3));
        memcpy(c->default_text, "77", 3);
      }
    option_init_database_set();
    a = login("ADMIN", 1);
    a->protocol = 3;
    a->current_user = a->login_user;
    user_addref(a->current_user);
    db_current->connection_count = 1;
    for (int k = 1; k <= 5; k++)
      ASSERT_EQ(immediate("INSERT INTO items VALUES (" + std::to_string(k) + ", " + std::to_string(k * 10) + ", 0)"),
                0u);
  }
  void TearDown() override {
    for (Connection* c : connections) {
      conn_set_current(c);
      conn_free_cursors_and_statements();
      if (c->current_user) user_release(c->current_user);
      c->current_user = nullptr;
    }
    while (!connections.empty()) logout(connections.back());
    option_release_database_set();
    SessionTest::TearDown();
  }
  // The handler on the request with the connection current: its status.
  Status call(void (*handler)(uint32_t), Request& r, Connection* on = nullptr) {
    conn_set_current(on ? on : a);
    err_set(0);
    handler(r.address());
    return err_pending();
  }
  int16_t code(void (*handler)(uint32_t), Request& r, Connection* on = nullptr) {
    return sqlcode_from_status(call(handler, r, on));
  }
  Status immediate(const std::string& text, Connection* on = nullptr) {
    Request r;
    r.kind(REQ_KIND_EXECUTE_IMMEDIATE).sql(text);
    return call(req_execute_immediate, r, on);
  }
  uint16_t prepare(const std::string& text, uint16_t mode = 0, uint16_t number = 0) {
    Request r;
    r.kind(REQ_KIND_PREPARE).word(REQ_WORD_MODE, mode).sql(text).statement(number);
    EXPECT_EQ(call(req_prepare, r), 0u) << text;
    return r.number;
  }
  // Opens cursor `name` over statement `number` with the options.
  Status open(const std::string& name, uint16_t number, uint16_t options = 0) {
    Request r;
    r.kind(REQ_KIND_OPEN).name(name).statement(number).word(REQ_WORD_OPTIONS, options);
    return call(req_open, r);
  }
  Status fetch(const std::string& name, Ints& out, uint16_t rows = 0, int32_t offset = 1, uint16_t direction = 0) {
    Request r;
    r.kind(REQ_KIND_FETCH).name(name).out(out.area);
    r.word(REQ_WORD_DIRECTION, direction).far(REQ_WORD_OFFSET, (uint32_t)offset).word(REQ_WORD_ROWS, rows);
    return call(req_fetch, r);
  }
  Status close(const std::string& name) {
    Request r;
    r.kind(REQ_KIND_CLOSE).name(name);
    return call(req_close, r);
  }
  std::vector<std::vector<int32_t>> rows() { return int_rows(items); }
  PreparedStatement* entry(uint16_t number) {
    for (PreparedStatement* s = a->statements; s; s = s->next)
      if (s->number == number) return s;
    return nullptr;
  }
  uint16_t statement_count() {
    uint16_t n = 0;
    for (PreparedStatement* s = a->statements; s; s = s->next) n++;
    return n;
  }
  static uint32_t page_id_of(MemHeap* heap) { return reinterpret_cast<MemPageHeader*>(heap)->page_id; }
};

TEST_F(RequestTest, PrepareKeepsOrGivesNumbersAndExecuteFindsThem) {
  uint16_t one = prepare("INSERT INTO items (k, v) VALUES (10, 100)");
  uint16_t two = prepare("INSERT INTO items (k, v) VALUES (11, 110)");
  EXPECT_EQ(one, 1);
  EXPECT_EQ(two, 2);
  // Mode 1 prepares again into the number given; mode 0 gives a new one.
  EXPECT_EQ(prepare("INSERT INTO items (k, v) VALUES (12, 120)", 1, one), one);
  EXPECT_EQ(prepare("INSERT INTO items (k, v) VALUES (13, 130)", 0, one), 3);
  EXPECT_EQ(statement_count(), 3);
  struct Case {
    uint16_t number;
    int16_t sqlcode;
  } cases[] = {{one, 0}, {0, -155}, {99, -132}, {two, 0}, {two, -193}};
  for (const Case& c : cases) {
    Request r;
    r.kind(REQ_KIND_EXECUTE).statement(c.number);
    EXPECT_EQ(code(req_execute, r), c.sqlcode) << c.number;
  }
  std::vector<int32_t> keys;
  for (auto& row : rows()) keys.push_back(row[0]);
  EXPECT_EQ(keys, (std::vector<int32_t>{1, 2, 3, 4, 5, 12, 11}));
  // A failed prepare gives out no number and makes no statement.
  Request bad;
  bad.kind(REQ_KIND_PREPARE).sql("INSERT INTO items VALUEZ (1)").statement(0);
  EXPECT_EQ(code(req_prepare, bad), -131);
  EXPECT_EQ(a->row_count, 19u);
  EXPECT_EQ(bad.number, 0);
  EXPECT_EQ(statement_count(), 3);
  // Re-prepared in place and failing: the number stays without a parse.
  Request again;
  again.kind(REQ_KIND_PREPARE).word(REQ_WORD_MODE, 1).sql("DELETE FROM WHERE").statement(one);
  EXPECT_EQ(code(req_prepare, again), -131);
  ASSERT_NE(entry(one), nullptr);
  EXPECT_EQ(entry(one)->parse, nullptr);
  Request run;
  run.kind(REQ_KIND_EXECUTE).statement(one);
  EXPECT_EQ(code(req_execute, run), -132);  // nothing to run
}

TEST_F(RequestTest, AStatementOfMode2IsGoneAfterOneExecute) {
  uint16_t n = prepare("UPDATE items SET v = v + 1 WHERE k = 1", 2);
  Request r;
  r.kind(REQ_KIND_EXECUTE).statement(n);
  EXPECT_EQ(call(req_execute, r), 0u);
  EXPECT_EQ(a->row_count, 1u);
  EXPECT_EQ(code(req_execute, r), -132);
  EXPECT_EQ(rows()[0][1], 11);
}

TEST_F(RequestTest, ExecuteImmediateTakesHostValuesAndReportsSyntaxErrors) {
  Ints in(2);
  in.data = {7, 70};
  in.ind = {0, 0};
  Request r;
  r.kind(REQ_KIND_EXECUTE_IMMEDIATE).sql("INSERT INTO items (k, v) VALUES (?, ?)").in(in.area);
  EXPECT_EQ(call(req_execute_immediate, r), 0u);
  EXPECT_EQ(rows().back(), (std::vector<int32_t>{7, 70, 77}));
  EXPECT_EQ(sqlcode_from_status(immediate("UPDATE items SET v = 1 WHERE k > 100")), 100);
  EXPECT_EQ(sqlcode_from_status(immediate("UPDATE items SET q = 1")), -143);
  EXPECT_EQ(sqlcode_from_status(immediate("SELEC k FROM items")), -131);
  EXPECT_EQ(a->row_count, 7u);  // "k", counted from 1
  EXPECT_EQ(immediate("DELETE FROM items WHERE k = 7"), 0u);
  EXPECT_EQ(a->row_count, 1u);
  // A text without its NUL within the bound is a syntax error at the bound;
  // a null text parses as nothing.
  Request none;
  none.kind(REQ_KIND_EXECUTE_IMMEDIATE);
  EXPECT_EQ(code(req_execute_immediate, none), -131);
}

TEST_F(RequestTest, DescribeFillsInputsThenResultsAndOpenUsesTheCompiledQuery) {
  uint16_t n = prepare("SELECT k, v, v + 1 AS next FROM items WHERE k > ?");
  ClientArea out(5);
  Request d;
  d.kind(REQ_KIND_DESCRIBE).statement(n).out(out);
  d.word(REQ_WORD_DESCRIBE_FLAGS, REQ_DESCRIBE_INPUT | REQ_DESCRIBE_OUTPUT);
  ASSERT_EQ(call(req_describe, d), 0u);
  EXPECT_EQ(out.area()->sqld, 4);
  struct Want {
    uint16_t type;
    const char* name;
  } want[] = {{461, "?"}, {496, "k"}, {497, "v"}, {497, "next"}};
  for (uint16_t i = 0; i < 4; i++) {
    EXPECT_EQ(out.var(i).sqltype, want[i].type) << i;
    EXPECT_STREQ(out.var(i).sqlname, want[i].name) << i;
  }
  EXPECT_TRUE(out.tail_untouched(5));
  // With host values the compiled query is not kept: OPEN compiles with them.
  EXPECT_EQ(entry(n)->compiled, nullptr);
  // Without: DESCRIBE compiles it once and OPEN takes that context.
  uint16_t m = prepare("SELECT k FROM items ORDER BY k DESC");
  ClientArea results(1);
  Request dm;
  dm.kind(REQ_KIND_DESCRIBE).statement(m).word(REQ_WORD_DESCRIBE_FLAGS, REQ_DESCRIBE_OUTPUT).out(results);
  ASSERT_EQ(call(req_describe, dm), 0u);
  EXPECT_EQ(results.area()->sqld, 1);
  ASSERT_NE(entry(m)->compiled, nullptr);
  uint32_t compiled = page_id_of(entry(m)->compiled);
  ASSERT_EQ(open("c", m), 0u);
  EXPECT_EQ(entry(m)->compiled, nullptr);
  DeclaredCursor* c = cursor_entry_find("c");
  ASSERT_NE(c, nullptr);
  EXPECT_EQ((uint32_t)(uintptr_t)c->context, compiled);  // unloaded: its first page's id
  Ints one(1);
  ASSERT_EQ(fetch("c", one), 0u);
  EXPECT_EQ(one.data[0], 5);
  ASSERT_EQ(close("c"), 0u);
  // A second OPEN after CLOSE compiles again.
  ASSERT_EQ(open("c", m), 0u);
  EXPECT_EQ(entry(m)->compiled, nullptr);
  ASSERT_EQ(fetch("c", one), 0u);
  EXPECT_EQ(one.data[0], 5);
}

// DESCRIBE into an area too small for the statement writes the allocated
// entries only and reports how many the statement needs, so that a client
// grows its area and describes again; never a count cut to the area.
TEST_F(RequestTest, DescribeReportsEveryEntryTheStatementNeeds) {
  std::string forty = "SELECT k";
  for (int i = 1; i < 40; i++) forty += ", k + " + std::to_string(i);
  forty += " FROM items";
  struct {
    std::string text;
    uint16_t flags, allocated, needed;
    const char* first;  // the name of entry 0 when one is allocated
  } cases[] = {
      {forty, REQ_DESCRIBE_OUTPUT, 32, 40, "k"},
      {forty, REQ_DESCRIBE_OUTPUT, 40, 40, "k"},
      {"SELECT k, v, v + 1 AS next FROM items WHERE k > ?", REQ_DESCRIBE_INPUT | REQ_DESCRIBE_OUTPUT, 2, 4, "?"},
      {"SELECT k FROM items WHERE k > ? AND v < ? AND v <> ?", REQ_DESCRIBE_INPUT, 1, 3, "?"},
      {"SELECT k FROM items WHERE k > ? AND v < ? AND v <> ?", REQ_DESCRIBE_INPUT | REQ_DESCRIBE_OUTPUT, 2, 4, "?"},
      {"SELECT k, v FROM items", REQ_DESCRIBE_OUTPUT, 0, 2, nullptr},
  };
  for (auto& k : cases) {
    SCOPED_TRACE(k.text);
    uint16_t n = prepare(k.text);
    ClientArea out(k.allocated);
    Request d;
    d.kind(REQ_KIND_DESCRIBE).statement(n).word(REQ_WORD_DESCRIBE_FLAGS, k.flags).out(out);
    ASSERT_EQ(call(req_describe, d), 0u);
    EXPECT_EQ(out.area()->sqld, k.needed);
    EXPECT_TRUE(out.tail_untouched(k.allocated));
    if (k.first) {
      EXPECT_STREQ(out.var(0).sqlname, k.first);
    }
    // Grown to the count, the same describe fills every entry.
    ClientArea grown(k.needed);
    Request again;
    again.kind(REQ_KIND_DESCRIBE).statement(n).word(REQ_WORD_DESCRIBE_FLAGS, k.flags).out(grown);
    ASSERT_EQ(call(req_describe, again), 0u);
    EXPECT_EQ(grown.area()->sqld, k.needed);
    EXPECT_TRUE(grown.tail_untouched(k.needed));
    if (k.text == forty) {
      EXPECT_STREQ(grown.var(39).sqlname, "k+39");
    }
  }
}

TEST_F(RequestTest, CursorsOpenFetchInBlocksAndClose) {
  uint16_t n = prepare("SELECT k, v FROM items ORDER BY k");
  struct Case {
    const char* what;
    int16_t sqlcode;
  };
  // Refusals before any cursor is open.
  Ints out(6);
  EXPECT_EQ(sqlcode_from_status(fetch("c", out)), -180);
  EXPECT_EQ(sqlcode_from_status(close("c")), -180);
  Request bare;
  bare.kind(REQ_KIND_OPEN).name("c");
  EXPECT_EQ(code(req_open, bare), -170);
  EXPECT_EQ(sqlcode_from_status(open("c", 42)), -132);
  ASSERT_EQ(open("c", n), 0u);
  EXPECT_EQ((int32_t)a->row_count, -5);  // over the key index: the estimate, negated
  EXPECT_EQ(sqlcode_from_status(open("c", n)), -172);
  EXPECT_EQ(code(req_open, bare), -172);
  EXPECT_EQ(a->statistics->counter[CONN_STAT_OPEN_CURSORS], 1u);
  // One row, then a block of three rows of two items into six entries.
  ASSERT_EQ(fetch("c", out), 0u);
  EXPECT_EQ(out.data[0], 1);
  EXPECT_EQ(out.data[1], 10);
  ASSERT_EQ(fetch("c", out, 3), 0u);
  EXPECT_EQ(a->row_count, 3u);
  EXPECT_EQ(out.data, (std::vector<int32_t>{2, 20, 3, 30, 4, 40}));
  // The block count never passes what the entries in use hold: 9 rows asked,
  // one left.
  ASSERT_EQ(fetch("c", out, 9), 0u);
  EXPECT_EQ(a->row_count, 1u);
  EXPECT_EQ(out.data[0], 5);
  EXPECT_EQ(out.ind[2], -1);
  EXPECT_EQ(sqlcode_from_status(fetch("c", out)), 100);
  // Absolute: the second row.
  ASSERT_EQ(fetch("c", out, 0, 2, 1), 0u);
  EXPECT_EQ(out.data[0], 2);
  Request test;
  test.kind(REQ_KIND_CURSOR_TEST).name("c");
  EXPECT_EQ(call(req_cursor_test, test), 0u);
  ClientArea plan(1);
  char summary[80] = "";
  plan.bind(0, 460, sizeof summary, summary, nullptr);
  plan.set_used(1);
  Request p;
  p.kind(REQ_KIND_PLAN_SUMMARY).name("c").out(plan);
  EXPECT_EQ(call(req_plan_summary, p), 0u);
  EXPECT_STREQ(summary, "items (items)");
  ASSERT_EQ(close("c"), 0u);
  EXPECT_EQ(a->statistics->counter[CONN_STAT_OPEN_CURSORS], 0u);
  // Lock sequence numbers taken at OPEN: the lowest one still held is the
  // database's mark.
  ASSERT_EQ(open("s1", n, CURSOR_LOCK_SEQUENCE), STMT_STATUS_PLAN_WORK_TABLE);  // a keyset: a warning
  ASSERT_EQ(open("s2", n, CURSOR_LOCK_SEQUENCE), STMT_STATUS_PLAN_WORK_TABLE);
  uint32_t first = cursor_entry_find("s1")->lock_sequence, second = cursor_entry_find("s2")->lock_sequence;
  ASSERT_LT(first, second);
  ASSERT_EQ(close("s1"), 0u);
  EXPECT_TRUE(lock_sequence_before_mark(first));
  EXPECT_FALSE(lock_sequence_before_mark(second));
  ASSERT_EQ(close("s2"), 0u);
  EXPECT_TRUE(lock_sequence_before_mark(second));
  EXPECT_EQ(code(req_cursor_test, test), -180);
  // Declared without a statement number and opened by name.
  Request declare;
  declare.kind(REQ_KIND_DECLARE).name("d").statement(n).word(REQ_WORD_OPTIONS, CURSOR_CLOSE_AT_COMMIT);
  ASSERT_EQ(call(req_declare, declare), 0u);
  EXPECT_EQ(cursor_entry_find("d")->options, CURSOR_CLOSE_AT_COMMIT);
  Request by_name;
  by_name.kind(REQ_KIND_OPEN).name("d");
  ASSERT_EQ(call(req_open, by_name), 0u);
  ASSERT_EQ(fetch("d", out), 0u);
  // Closed at COMMIT by its option.
  ASSERT_EQ(immediate("COMMIT"), 0u);
  EXPECT_EQ(cursor_entry_find("d"), nullptr);
  // Below protocol 3 neither DECLARE nor OPEN keeps options.
  a->protocol = 2;
  ASSERT_EQ(call(req_declare, declare), 0u);
  EXPECT_EQ(cursor_entry_find("d")->options, 0);
  by_name.word(REQ_WORD_OPTIONS, CURSOR_CLOSE_AT_COMMIT);
  ASSERT_EQ(call(req_open, by_name), 0u);
  EXPECT_EQ(cursor_entry_find("d")->options, 0);
  ASSERT_EQ(immediate("COMMIT"), 0u);
  ASSERT_NE(cursor_entry_find("d"), nullptr);  // still open
  EXPECT_TRUE(cursor_entry_find("d")->state & CURSOR_OPEN);
  ASSERT_EQ(close("d"), 0u);
}

// Moves to the farthest rows the 32-bit offsets name run off an end and
// leave the cursor there: the next move starts from that end, nothing of
// the last one is left over, and no count passes 32 bits on the way.
TEST_F(RequestTest, MovesToTheFarthestRowsEndAtTheEndsAndLeaveNothingPending) {
  const int32_t most = INT32_MAX, least = INT32_MIN;
  struct Step {
    uint16_t direction;  // 1 absolute, 0 relative
    int32_t offset;
    int32_t row;  // the key fetched, 0 for no row (100)
  } steps[] = {
      {1, most, 0}, {0, 1, 0},         {0, -1, 5},       {1, least, 0}, {0, -1, 0},       {0, 1, 1},     {0, most, 0},
      {0, most, 0}, {0, -1, 5},        {0, least, 0},    {0, least, 0}, {0, 1, 1},        {1, -most, 0}, {0, 2, 2},
      {1, -1, 5},   {0, least + 1, 0}, {0, most - 1, 0}, {0, -2, 4},    {1, most - 1, 0}, {0, least, 0}, {0, 3, 3},
  };
  struct Query {
    const char* text;
    uint16_t options;
    bool descending;
    bool empty;
  } queries[] = {
      {"SELECT k FROM items", 0, false, false},
      {"SELECT k FROM items ORDER BY k", 0, false, false},
      {"SELECT k FROM items ORDER BY v DESC, k DESC", 0, true, false},
      {"SELECT k FROM items ORDER BY k", CURSOR_LOCK_SEQUENCE, false, false},  // a keyset
      {"SELECT k FROM items ORDER BY k DESC", CURSOR_LOCK_SEQUENCE, true, false},
      {"SELECT k FROM items WHERE k IN (SELECT k FROM items)", 0, false, false},
      {"SELECT k FROM items WHERE k > 5", 0, false, true},
      {"SELECT k FROM items WHERE k > 5", CURSOR_LOCK_SEQUENCE, false, true},
  };
  for (const Query& q : queries) {
    SCOPED_TRACE(q.text);
    uint16_t n = prepare(q.text);
    Status opened = open("c", n, q.options);
    ASSERT_TRUE(opened == 0u || opened == STMT_STATUS_PLAN_WORK_TABLE) << opened;
    for (const Step& s : steps) {
      SCOPED_TRACE("step " + std::to_string(&s - steps) + ": " + (s.direction ? "absolute " : "relative ") +
                   std::to_string(s.offset));
      Ints out(1);
      Status st = fetch("c", out, 0, s.offset, s.direction);
      if (st == STMT_STATUS_PLAN_WORK_TABLE) st = 0;
      if (s.row && !q.empty) {
        ASSERT_EQ(st, 0u);
        EXPECT_EQ(out.data[0], q.descending ? 6 - s.row : s.row);
      } else {
        EXPECT_EQ(sqlcode_from_status(st), 100);
      }
    }
    ASSERT_EQ(close("c"), 0u);
  }
}

// A move that fails leaves no part of it for the next fetch: the cursor
// stands before the first row.
TEST_F(RequestTest, AFailedMoveLeavesNoMovePending) {
  // The third row's product lies beyond an int.
  uint16_t n = prepare("SELECT k FROM items WHERE k * 40000 * 20000 > 0");
  struct Step {
    uint16_t direction;
    int32_t offset;
    int16_t sqlcode;
    int32_t row;
  } steps[] = {
      {1, INT32_MAX, -158, 0}, {0, 1, 0, 1}, {0, 1, 0, 2}, {0, 1, -158, 0}, {0, 1, 0, 1}, {1, 2, 0, 2},
      {0, INT32_MAX, -158, 0}, {0, 2, 0, 2},
  };
  for (uint16_t options : {(uint16_t)0, (uint16_t)CURSOR_LOCK_SEQUENCE}) {
    SCOPED_TRACE(options);
    Status opened = open("c", n, options);
    ASSERT_TRUE(opened == 0u || opened == STMT_STATUS_PLAN_WORK_TABLE) << opened;
    for (const Step& s : steps) {
      SCOPED_TRACE("step " + std::to_string(&s - steps));
      Ints out(1);
      Status st = fetch("c", out, 0, s.offset, s.direction);
      if (st == STMT_STATUS_PLAN_WORK_TABLE) st = 0;
      EXPECT_EQ(sqlcode_from_status(st), s.sqlcode);
      if (s.row) {
        EXPECT_EQ(out.data[0], s.row);
      }
    }
    ASSERT_EQ(close("c"), 0u);
  }
}

TEST_F(RequestTest, APendingCloseWaitsForAnotherRequestAndCloseCanCommit) {
  uint16_t n = prepare("SELECT k FROM items WHERE k > 3");
  ASSERT_EQ(open("c", n, CURSOR_CLOSE_WHEN_NO_ROW), 0u);
  Ints out(1);
  ASSERT_EQ(fetch("c", out, 0, 2), 0u);
  EXPECT_EQ(sqlcode_from_status(fetch("c", out)), 100);
  EXPECT_EQ(a->pending_close, cursor_entry_find("c"));
  // A fetch of the same cursor comes next: still open, 100 again.
  Request same;
  same.kind(REQ_KIND_FETCH).name("c");
  conn_set_current(a);
  ASSERT_EQ(req_finish_left_work(same.address()), 1);
  EXPECT_EQ(sqlcode_from_status(fetch("c", out)), 100);
  ASSERT_NE(cursor_entry_find("c"), nullptr);
  EXPECT_TRUE(cursor_entry_find("c")->state & CURSOR_OPEN);
  // Any other request closes it first.
  Request other;
  other.kind(REQ_KIND_EXECUTE_IMMEDIATE);
  conn_set_current(a);
  ASSERT_EQ(req_finish_left_work(other.address()), 1);
  EXPECT_EQ(a->pending_close, nullptr);
  ASSERT_NE(cursor_entry_find("c"), nullptr);
  EXPECT_FALSE(cursor_entry_find("c")->state & CURSOR_OPEN);

  // Option 0x0200: closing the cursor commits the transaction.
  ASSERT_EQ(open("e", n, CURSOR_COMMIT_WHEN_CLOSED), 0u);
  ASSERT_EQ(immediate("UPDATE items SET v = 0 WHERE k = 1"), 0u);
  ASSERT_EQ(close("e"), 0u);
  ASSERT_EQ(immediate("ROLLBACK"), 0u);
  EXPECT_EQ(rows()[0][1], 0);  // kept
}

TEST_F(RequestTest, PrepareOpenFetchesTheFirstRowOrDescribes) {
  Ints out(2);
  Request r;
  r.kind(REQ_KIND_PREPARE_OPEN_FETCH).sql("SELECT k, v FROM items WHERE k >= 2 ORDER BY k").name("q");
  r.out(out.area).statement(0).word(REQ_WORD_ROWS, 7);
  ASSERT_EQ(call(req_prepare_open, r), 0u);
  EXPECT_NE(r.number, 0);
  EXPECT_EQ(out.data, (std::vector<int32_t>{2, 20}));
  EXPECT_EQ(code(req_prepare_open, r), -172);  // already open
  Ints next(2);
  ASSERT_EQ(fetch("q", next), 0u);
  EXPECT_EQ(next.data[0], 3);
  // Its statement was made for it: it goes with the close.
  uint16_t before = statement_count();
  ASSERT_EQ(close("q"), 0u);
  EXPECT_EQ(statement_count(), before - 1);
  EXPECT_EQ(cursor_entry_find("q"), nullptr);
  // Prepare, open and describe describes the opened statement.
  ClientArea described(2);
  Request d;
  d.kind(REQ_KIND_PREPARE_OPEN_DESCRIBE).sql("SELECT v, k FROM items").name("q");
  d.word(REQ_WORD_DESCRIBE_FLAGS, REQ_DESCRIBE_OUTPUT).out(described);
  ASSERT_EQ(call(req_prepare_open, d), 0u);
  EXPECT_EQ(described.area()->sqld, 2);
  EXPECT_STREQ(described.var(0).sqlname, "v");
  EXPECT_STREQ(described.var(1).sqlname, "k");
  // A failing open leaves no statement behind.
  before = statement_count();
  Request bad;
  bad.kind(REQ_KIND_PREPARE_OPEN_FETCH).sql("SELECT nothing FROM items").name("z").out(out.area);
  EXPECT_EQ(code(req_prepare_open, bad), -143);
  EXPECT_EQ(statement_count(), before);
  Request none;
  none.kind(REQ_KIND_PREPARE_OPEN_FETCH).name("nowhere").out(out.area);
  EXPECT_EQ(code(req_prepare_open, none), -170);
}

// Between requests a cursor's heap is unloaded and comes back at other
// addresses: a join, a subquery and a sort survive it row after row.
TEST_F(RequestTest, AnOpenCursorOverAJoinAndASortSurvivesItsHeapsReloads) {
  conn_set_current(system_connection());
  uint16_t id = make_table("parts", {{"q", TYPE_INT, false, true}, {"owner"}});
  EXPECT_EQ(txn_checkpoint(), 0u);
  ASSERT_NE(id, 0);
  for (int q = 1; q <= 8; q++)
    ASSERT_EQ(immediate("INSERT INTO parts VALUES (" + std::to_string(q) + ", " + std::to_string(q % 3 + 1) + ")"),
              0u);
  uint16_t n = prepare(
      "SELECT i.k, p.q FROM items i, parts p WHERE p.owner = i.k AND i.v IN (SELECT v FROM items WHERE k < 3) "
      "ORDER BY p.q DESC");
  ASSERT_FALSE(status_is_error(open("j", n)));
  std::vector<std::pair<int32_t, int32_t>> got;
  Ints out(2);
  while (fetch("j", out) == 0u) got.push_back({out.data[0], out.data[1]});
  EXPECT_EQ(sqlcode_from_status(err_pending()), 100);
  std::vector<std::pair<int32_t, int32_t>> want = {{2, 7}, {1, 6}, {2, 4}, {1, 3}, {2, 1}};
  EXPECT_EQ(got, want);
  ASSERT_EQ(close("j"), 0u);
}

// DECLARE CURSOR of a procedure body: over the body's own query (shared)
// or over a text.  The parse's cursor declaration record, as the parser
// lays it out (its header clashes with the catalog's).
#pragma pack(push, 1)
struct CursorDecl {
  void* source;
  char* name;
  uint16_t scroll;
  uint8_t source_kind;
};
#pragma pack(pop)
static_assert(sizeof(CursorDecl) == 11, "cursor declaration");

TEST_F(RequestTest, ProcedureCursorsAreDeclaredOverTheBodysQueryOrAText) {
  conn_set_current(a);
  StatementRecord* body = req_parse_text("SELECT k FROM items WHERE k > 3", REQ_START_STATEMENT);
  ASSERT_NE(body, nullptr);
  CursorDecl own = {body, const_cast<char*>("own"), 0, 1};
  CursorDecl used = {nullptr, const_cast<char*>("used"), 0, 3};
  err_set(0);
  req_declare_cursor(&own, nullptr);
  req_declare_cursor(&used, "SELECT v FROM items WHERE k = 2");
  ASSERT_EQ(err_pending(), 0u);
  DeclaredCursor* d = cursor_entry_find("own");
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->kind, 16);
  EXPECT_EQ(d->statement->parse, body);
  EXPECT_EQ(d->statement->shared, 1);
  EXPECT_EQ(cursor_entry_find("used")->statement->authority, 3);
  Request by_name;
  by_name.kind(REQ_KIND_OPEN).name("own");
  ASSERT_EQ(call(req_open, by_name), 0u);
  Ints out(1);
  ASSERT_EQ(fetch("own", out), 0u);
  EXPECT_EQ(out.data[0], 4);
  req_declare_cursor(&own, nullptr);
  EXPECT_EQ(sqlcode_from_status(err_pending()), -172);  // open: not declared again
  by_name.name("used");
  ASSERT_EQ(call(req_open, by_name), 0u);
  ASSERT_EQ(fetch("used", out), 0u);
  EXPECT_EQ(out.data[0], 20);
  ASSERT_EQ(close("own"), 0u);
  ASSERT_EQ(close("used"), 0u);
  // The shared statement leaves the body's parse alone.
  conn_free_cursors_and_statements();
  EXPECT_EQ(body->kind, 16);
  ptree_destroy_statement(body);
  err_set(0);
  req_declare_cursor(&used, "SELEC v");
  EXPECT_EQ(sqlcode_from_status(err_pending()), -131);
  EXPECT_EQ(cursor_entry_find("used"), nullptr);
}

// Bad client input gets a status, never a crash: no block, a name longer
// than a name can be, an owner name that never ends within its bound.
TEST_F(RequestTest, BadClientInputIsRefusedWithAStatus) {
  void (*handlers[])(uint32_t) = {req_prepare,    req_execute,     req_execute_immediate, req_execute_select_into,
                                  req_describe,   req_set_option,  req_get_option,        req_drop_statement,
                                  req_delete_file, req_declare,    req_open,              req_fetch,
                                  req_put,        req_close,       req_update_current,    req_delete_current,
                                  req_cursor_test, req_plan_summary, req_get_column_data, req_prepare_open};
  for (auto h : handlers) {
    conn_set_current(a);
    err_set(0);
    h(0);
    EXPECT_EQ(err_pending(), STATUS_INTERNAL);
  }
  std::string long_name(300, 'n');
  Request fetch_long;
  fetch_long.kind(REQ_KIND_FETCH).name(long_name);
  EXPECT_EQ(code(req_fetch, fetch_long), -131);
  std::vector<char> owner(200, 'o');  // no NUL within a name's bound
  Request exec;
  exec.kind(REQ_KIND_EXECUTE).statement(1).far(REQ_WORD_OWNER, far_of(owner.data()));
  EXPECT_EQ(code(req_execute, exec), -131);
  Request open_long;
  open_long.kind(REQ_KIND_OPEN).name(long_name).statement(1);
  EXPECT_EQ(code(req_open, open_long), -131);
}

TEST_F(RequestTest, ColumnDataOfTheCurrentRowGoesIntoTheFirstEntry) {
  uint16_t n = prepare("SELECT k, 'abcdefghij' || v FROM items WHERE k = 2");
  ASSERT_EQ(open("c", n), 0u);
  Request to_row;
  to_row.kind(REQ_KIND_FETCH).name("c").far(REQ_WORD_OFFSET, 1);
  ASSERT_EQ(call(req_fetch, to_row), 0u);
  char piece[5];
  ClientArea out(1);
  out.bind(0, 460, sizeof piece, piece, nullptr);
  out.set_used(1);
  Request r;
  r.kind(REQ_KIND_GET_COLUMN_DATA).name("c").word(REQ_WORD_COLUMN, 2).out(out);
  ASSERT_EQ(call(req_get_column_data, r), SQLDA_STATUS_TRUNCATED);
  EXPECT_STREQ(piece, "abcd");
  r.word(REQ_WORD_COLUMN, 3);
  EXPECT_EQ(code(req_get_column_data, r), -159);
}

TEST_F(RequestTest, DroppingAStatementKeepsItsOpenCursorUsableUntilClosed) {
  uint16_t n = prepare("SELECT k FROM items ORDER BY k");
  ASSERT_EQ(open("c", n), 0u);
  Request declare;
  declare.kind(REQ_KIND_DECLARE).name("idle").statement(n);
  ASSERT_EQ(call(req_declare, declare), 0u);
  Request drop;
  drop.kind(REQ_KIND_DROP).statement(n);
  ASSERT_EQ(call(req_drop_statement, drop), 0u);
  EXPECT_EQ(entry(n), nullptr);
  EXPECT_EQ(cursor_entry_find("idle"), nullptr);  // not open: gone at once
  Ints out(1);
  ASSERT_EQ(fetch("c", out), 0u);
  EXPECT_EQ(out.data[0], 1);
  ASSERT_EQ(fetch("c", out), 0u);
  EXPECT_EQ(out.data[0], 2);
  ASSERT_EQ(close("c"), 0u);
  EXPECT_EQ(cursor_entry_find("c"), nullptr);
  EXPECT_EQ(code(req_drop_statement, drop), -132);
}

TEST_F(RequestTest, ASingleRowQueryAnswersOneRowOrRefuses) {
  Ints out(2);
  struct Case {
    const char* text;
    int16_t sqlcode;
    int32_t k;
  } cases[] = {
      {"SELECT k, v FROM items WHERE k = 3", 0, 3},
      {"SELECT k, v FROM items WHERE k > 3", -185, -99},
      {"SELECT k, v FROM items WHERE k > 30", 100, -99},
      {"DELETE FROM items WHERE k = 1", -171, -99},
  };
  for (const Case& c : cases) {
    uint16_t n = prepare(c.text);
    out.data.assign(2, -99);
    Request r;
    r.kind(REQ_KIND_SELECT_INTO).statement(n).out(out.area);
    EXPECT_EQ(code(req_execute_select_into, r), c.sqlcode) << c.text;
    if (c.sqlcode != -185) {
      EXPECT_EQ(out.data[0], c.k) << c.text;
    }
    EXPECT_EQ(a->current_heap, nullptr);
  }
  EXPECT_EQ(rows().size(), 5u);
  // The INTO variables take the row too.
  conn_set_current(a);
  ASSERT_EQ(req_execute_text("CREATE VARIABLE got INT"), 0u);
  {
    uint16_t into = prepare("SELECT v INTO got FROM items WHERE k = 4");
    Request r;
    r.kind(REQ_KIND_SELECT_INTO).statement(into).out(out.area);
    ASSERT_EQ(call(req_execute_select_into, r), 0u);
    EXPECT_EQ(out.data[0], 40);
    conn_set_current(a);
    var_heap_enter();
    ASSERT_NE(var_find("got"), nullptr);
    EXPECT_EQ(var_find("got")->value->d.i32, 40);
    var_heap_leave();
  }
  // Mode 2: left for the next request, which frees it unless it is a single-row query.
  uint16_t n = prepare("SELECT v FROM items WHERE k = 2", 2);
  Request r;
  r.kind(REQ_KIND_SELECT_INTO).statement(n).out(out.area);
  ASSERT_EQ(call(req_execute_select_into, r), 0u);
  EXPECT_EQ(out.data[0], 20);
  ASSERT_EQ(a->left_statement, entry(n));
  conn_set_current(a);
  ASSERT_EQ(req_finish_left_work(r.address()), 1);
  EXPECT_NE(entry(n), nullptr);
  Request other;
  other.kind(REQ_KIND_EXECUTE);
  ASSERT_EQ(req_finish_left_work(other.address()), 1);
  EXPECT_EQ(entry(n), nullptr);
  EXPECT_EQ(a->left_statement, nullptr);
}

TEST_F(RequestTest, PutInsertsThroughAnInsertCursor) {
  uint16_t n = prepare("INSERT INTO items (k, v) VALUES (?, ?)");
  ASSERT_EQ(open("ins", n), 0u);
  EXPECT_EQ(cursor_entry_find("ins")->kind, 15);
  Ints in(2), back(2);
  struct Case {
    int32_t k, v;
    int16_t k_indicator;
    int16_t sqlcode;
  } cases[] = {{20, 200, 0, 0}, {21, 210, 0, 0}, {22, 0, -1, -195}, {20, 1, 0, -193}};
  for (const Case& c : cases) {
    in.data = {c.k, c.v};
    in.ind = {c.k_indicator, 0};
    Request put;
    put.kind(REQ_KIND_PUT).name("ins").in(in.area).out(back.area);
    EXPECT_EQ(code(req_put, put), c.sqlcode) << c.k;
    if (!c.sqlcode) {
      EXPECT_EQ(a->row_count, 1u);
      EXPECT_EQ(back.data, (std::vector<int32_t>{c.k, c.v}));
    }
  }
  ASSERT_EQ(close("ins"), 0u);
  auto all = rows();
  ASSERT_EQ(all.size(), 7u);
  EXPECT_EQ(all[5], (std::vector<int32_t>{20, 200, 77}));  // w by its default
  EXPECT_EQ(all[6], (std::vector<int32_t>{21, 210, 77}));
}

TEST_F(RequestTest, PositionedRequestsChangeTheCurrentRow) {
  uint16_t n = prepare("SELECT k, v FROM items ORDER BY k");
  ASSERT_EQ(open("c", n), 0u);
  Ints out(2);
  ASSERT_EQ(fetch("c", out), 0u);
  // v of the current row from entry 1; entry 0 supplies nothing.
  Ints in(2);
  in.data = {0, 555};
  in.ind = {0, 0};
  in.area.var(0).sqldata = 0;
  in.area.var(0).sqlind = 0;
  Request upd;
  upd.kind(REQ_KIND_UPDATE_CURRENT).name("c").in(in.area);
  ASSERT_EQ(call(req_update_current, upd), 0u);
  EXPECT_EQ(a->row_count, 1u);
  EXPECT_EQ(rows()[0], (std::vector<int32_t>{1, 555, 0}));
  Request del;
  del.kind(REQ_KIND_DELETE_CURRENT).name("c");
  ASSERT_EQ(call(req_delete_current, del), 0u);
  EXPECT_EQ(rows().size(), 4u);
  EXPECT_EQ(code(req_update_current, upd), -197);
  ASSERT_EQ(fetch("c", out), 0u);
  EXPECT_EQ(out.data[0], 2);
  ASSERT_EQ(close("c"), 0u);
  // An expression is no column to update.
  uint16_t m = prepare("SELECT k, v + 1 FROM items");
  ASSERT_EQ(open("x", m), 0u);
  ASSERT_EQ(fetch("x", out), 0u);
  upd.name("x");
  EXPECT_EQ(code(req_update_current, upd), -190);
  EXPECT_EQ(code(req_delete_current, del), -180);  // "c" is closed
}

TEST_F(RequestTest, WhereCurrentOfNamesTheCursorDirectlyOrByHostVariable) {
  uint16_t n = prepare("SELECT k, v FROM items ORDER BY k");
  ASSERT_EQ(open("c", n), 0u);
  Ints out(2);
  ASSERT_EQ(fetch("c", out), 0u);
  ASSERT_EQ(immediate("UPDATE items SET v = v + 1 WHERE CURRENT OF c"), 0u);
  EXPECT_EQ(a->row_count, 1u);
  EXPECT_EQ(rows()[0][1], 11);
  ASSERT_EQ(fetch("c", out), 0u);
  char name[8] = "C";
  ClientArea in(1);
  in.bind(0, 460, sizeof name, name, nullptr);
  struct Case {
    const char* text;
    uint16_t used;
    int16_t sqlcode;
  } cases[] = {
      {"DELETE FROM items WHERE CURRENT OF ?", 0, -188},    // past the entries in use
      {"DELETE FROM other WHERE CURRENT OF ?", 1, -141},    // a table the cursor does not read
      {"DELETE FROM items WHERE CURRENT OF nothing", 1, -180},
      {"DELETE FROM items WHERE CURRENT OF ?", 1, 0},
      {"DELETE FROM items WHERE CURRENT OF ?", 1, -197},    // the row is gone
  };
  for (const Case& c : cases) {
    in.set_used(c.used);
    Request r;
    r.kind(REQ_KIND_EXECUTE_IMMEDIATE).sql(c.text).in(in);
    EXPECT_EQ(code(req_execute_immediate, r), c.sqlcode) << c.text << " used " << c.used;
  }
  std::vector<int32_t> keys;
  for (auto& row : rows()) keys.push_back(row[0]);
  EXPECT_EQ(keys, (std::vector<int32_t>{1, 3, 4, 5}));
}

TEST_F(RequestTest, OptionsEngineInformationAndUnsupportedKinds) {
  char value[40] = "Off";
  ClientArea in(1);
  in.bind(0, 460, sizeof value, value, nullptr);
  in.set_used(1);
  Request set;
  set.kind(REQ_KIND_SET_OPTION).word(REQ_WORD_TEMPORARY, 1).in(in);
  set.option = "Blocking";
  set.far(REQ_WORD_OPTION, far_of(set.option.c_str()));
  ASSERT_EQ(call(req_set_option, set), 0u);
  char got[40] = "";
  ClientArea out(1);
  out.bind(0, 460, sizeof got, got, nullptr);
  out.set_used(1);
  Request get;
  get.kind(REQ_KIND_GET_OPTION).out(out);
  get.option = "Blocking";
  get.far(REQ_WORD_OPTION, far_of(get.option.c_str()));
  ASSERT_EQ(call(req_get_option, get), 0u);
  EXPECT_STREQ(got, "OFF");

  char text[200];
  int16_t state = 0;
  ClientArea info(1);
  struct Case {
    uint16_t item;
    const char* want;
    int16_t sqlcode;
  } cases[] = {{1, "4.0c", 0}, {2, engine_name ? engine_name : "DEFAULT", 0}, {4, nullptr, 100}};
  for (const Case& c : cases) {
    memset(text, 0, sizeof text);
    info.bind(0, 460, sizeof text, text, nullptr);
    info.set_used(1);
    conn_set_current(a);
    err_set(0);
    stmt_get_engine_info(info.address(), c.item);
    EXPECT_EQ(sqlcode_from_status(err_pending()), c.sqlcode) << c.item;
    if (c.want) {
      EXPECT_STREQ(text, c.want) << c.item;
    }
  }
  info.bind(0, 500, 2, &state, nullptr);
  conn_set_current(a);
  stmt_get_engine_info(info.address(), 0);
  EXPECT_EQ(state, 25);
  conn_set_current(system_connection());
  stmt_get_engine_info(info.address(), 0);
  EXPECT_EQ(state, 9);
  // The file name: the administrator's only.
  info.bind(0, 460, sizeof text, text, nullptr);
  conn_set_current(a);
  err_set(0);
  stmt_get_engine_info(info.address(), 3);
  EXPECT_EQ(err_pending(), 0u);
  EXPECT_STREQ(text, db_current->file_name);
  ASSERT_EQ(immediate("GRANT CONNECT TO bob IDENTIFIED BY builder"), 0u);
  Connection* bob = login("BOB", 2);
  bob->current_user = bob->login_user;
  user_addref(bob->current_user);
  err_set(0);
  text[0] = 0;
  stmt_get_engine_info(info.address(), 3);
  EXPECT_EQ(sqlcode_from_status(err_pending()), -121);
  EXPECT_STREQ(text, "");
  // Nothing stored without an entry.
  info.set_used(0);
  err_set(0);
  stmt_get_engine_info(info.address(), 1);
  EXPECT_EQ(err_pending(), 0u);
  EXPECT_STREQ(text, "");
  Request unsupported;
  unsupported.kind(REQ_KIND_NOT_SUPPORTED);
  EXPECT_EQ(code(req_error_not_supported, unsupported), -275);
}

TEST_F(RequestTest, DeletingADatabaseFileIsConfinedToTheDataFolder) {
  std::string folder = db_path.substr(0, db_path.find_last_of('/'));
  char* saved = engine_data_folder;
  std::string dos = w16::dos_name(folder);
  engine_data_folder = strdup(dos.c_str());
  auto make = [&](const std::string& name) {
    FILE* f = fopen((folder + "/" + name).c_str(), "w");
    fputs("spare", f);
    fclose(f);
  };
  auto exists = [&](const std::string& name) { return access((folder + "/" + name).c_str(), F_OK) == 0; };
  make("SPARE.DB");
  make("KEEP.TXT");
  // A link to a folder outside, and a link to a file.
  std::string outside = folder + "-outside";
  mkdir(outside.c_str(), 0755);
  FILE* f = fopen((outside + "/VICTIM.DB").c_str(), "w");
  fclose(f);
  ASSERT_EQ(symlink(outside.c_str(), (folder + "/OUT").c_str()), 0);
  ASSERT_EQ(symlink((outside + "/VICTIM.DB").c_str(), (folder + "/LINK.DB").c_str()), 0);
  chmod((folder + "/KEEP.TXT").c_str(), 0444);
  std::string base = db_path.substr(db_path.find_last_of('/') + 1);
  ASSERT_EQ(immediate("GRANT CONNECT TO bob IDENTIFIED BY builder"), 0u);
  Connection* bob = login("BOB", 2);
  struct Case {
    const char* name;
    Connection* who;
    int16_t sqlcode;
  } cases[] = {
      {"SPARE", bob, -121},  {"../SPARE.DB", a, -243}, {"/tmp/SPARE.DB", a, -243}, {"C:SPARE.DB", a, -243},
      {"MISSING", a, -83},   {base.c_str(), a, -243},  {"SPARE", a, 0},           {"KEEP.TXT", a, 0},
      {"SPARE", a, -83},     {"OUT/VICTIM", a, -243},  {"LINK", a, -83},
  };
  for (const Case& c : cases) {
    Request r;
    r.kind(REQ_KIND_DELETE_FILE);
    r.owner = c.name;
    r.far(REQ_WORD_FILE, far_of(r.owner.c_str()));
    EXPECT_EQ(code(req_delete_file, r, c.who), c.sqlcode) << c.name;
  }
  EXPECT_FALSE(exists("SPARE.DB"));
  EXPECT_FALSE(exists("KEEP.TXT"));
  EXPECT_TRUE(exists(base));
  EXPECT_EQ(access((outside + "/VICTIM.DB").c_str(), F_OK), 0);
  unlink((folder + "/OUT").c_str());
  unlink((folder + "/LINK.DB").c_str());
  unlink((outside + "/VICTIM.DB").c_str());
  rmdir(outside.c_str());
  // Without connections on the database nothing is deleted.
  make("SPARE.DB");
  db_current->connection_count = 0;
  Request r;
  r.kind(REQ_KIND_DELETE_FILE);
  r.owner = "SPARE";
  r.far(REQ_WORD_FILE, far_of(r.owner.c_str()));
  EXPECT_EQ(code(req_delete_file, r), -101);
  EXPECT_TRUE(exists("SPARE.DB"));
  db_current->connection_count = 1;
  free(engine_data_folder);
  engine_data_folder = saved;
}

// Positioned updates one after another on one cursor, its heap unloaded
// and loaded again between them: the values each statement gives back stay
// its own heap's.
TEST_F(RequestTest, ManyPositionedUpdatesOfOneCursorAcrossItsHeapsReloads) {
  for (int k = 6; k <= 200; k++) {
    ASSERT_EQ(immediate("INSERT INTO items VALUES (" + std::to_string(k) + ", 1, 0)"), 0u);
    if (k % 50 == 0) { ASSERT_EQ(immediate("COMMIT"), 0u); }
  }
  ASSERT_EQ(immediate("COMMIT"), 0u);
  uint16_t n = prepare("SELECT k, v FROM items");
  ASSERT_EQ(open("c", n), 0u);
  Ints out(2);
  int count = 0;
  while (fetch("c", out) == 0u) {
    ASSERT_EQ(immediate("UPDATE items SET v = v + 1 WHERE CURRENT OF c"), 0u) << count;
    count++;
    // Every value kept for reuse lies in the cursor's own heap.
    DeclaredCursor* d = cursor_entry_find("c");
    conn_use_heap(d);
    StatementContext* ctx = stmt_context_of_heap(d->context);
    ASSERT_NE(ctx, nullptr);
    for (Value* v = ctx->free_values; v; v = v->next) ASSERT_EQ(mem_heap_of(v), mem_heap_of(ctx)) << count;
    conn_release_heap(d);
  }
  EXPECT_EQ(count, 200);
  ASSERT_EQ(close("c"), 0u);
  int64_t sum = 0;
  for (auto& row : rows()) sum += row[1];
  EXPECT_EQ(sum, 150 + 5 + 195 * 2);
}



}  // namespace
