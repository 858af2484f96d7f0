// CHECKPOINT, VALIDATE TABLE, DROP OPTIMIZER STATISTICS and DROP CACHE over a
// database the builder wrote, by a DBA and by users without that authority;
// CREATE STATISTICS run by the statement executor: the four statistics
// tables declared on the connection and filled, the counters counting from
// the previous statement, one row per client connection with its own
// counters and live values, codes cut to their column, DBA authority, and a
// declaration that does not make its table.
#include "engine/statements/maintstmt.h"

#include <map>

#include "engine/statements/executor.h"
#include "engine/statements/options.h"
#include "engine/catalog/sqlca.h"
#include "engine/statements/stmtexec.h"
#include "engine/statements/tests/session_fixture.h"
#include "engine/catalog/users.h"
#include "engine/query/pexec.h"
#include "engine/values/valtext.h"
#include "engine/sql/reqparse.h"
#include "engine/server/reqtext.h"
#include "engine/storage/cache.h"
#include "engine/storage/dbflags.h"
#include "engine/storage/tablecheck.h"

namespace {

using namespace cattest;
using Rows = std::vector<std::vector<std::string>>;

// Base fixture: a database built with ADMIN as its DBA, and ADMIN logged in on connection 1. Its
// run parses a text and calls the statement's function directly, chosen by the record's kind, so
// no executor stands between a test and the status it checks.
class MaintenanceTest : public SessionTest {
 protected:
  Connection* admin = nullptr;
  void SetUp() override {
    CatalogDbTest::SetUp();
    ozsqlmk::Options o;
    o.dba = "ADMIN";
    o.password = "admin words";
    ASSERT_EQ(build("MAINT.DB", o), 0);
    start();
    // Without this bit CHECKPOINT is refused, so it must be set before a test expects CHECKPOINT
    // to succeed.
    db_current->options[0] |= DBO1_UNDO;  // as the engine's start template has it
    admin = login("ADMIN", 1);
  }
  // A statement of a kind not listed in the switch runs nothing and fails the test, so a test that
  // needs another statement must add its kind here.
  Status run(Connection* c, const std::string& text) {
    return run_text(c, text, [&](StatementRecord* root) {
      switch (root->kind) {
        case 12: grant_statement(root->node); break;
        case 24: stmt_checkpoint(root->node); break;
        case 25: stmt_validate_table(root->node); break;
        case 60: stats_drop_statement(root->node); break;
        case 61: cache_drop_statement(root->node); break;
        default: ADD_FAILURE() << text;
      }
    });
  }
};

// The three users stand for three levels: PLAIN holds CONNECT only, BUILDER also has RESOURCE, and
// ADMIN is the DBA. Both tables are made under a user's number, so a case can tell owning a table
// from having authority.
TEST_F(MaintenanceTest, AuthorityDecidesWhoMayRunEachStatement) {
  ASSERT_EQ(run(admin, "GRANT CONNECT TO plain, builder IDENTIFIED BY one, two"), 0u);
  ASSERT_EQ(run(admin, "GRANT RESOURCE TO builder"), 0u);
  uint16_t own = make_table("owned", {{"k", TYPE_INT, false, true}, {"v"}}, (uint16_t)number_of("PLAIN"));
  uint16_t built = make_table("built", {{"k", TYPE_INT, false, true}, {"v"}}, (uint16_t)number_of("BUILDER"));
  // The rows are filled in on the system connection. The table taken with cat_table_use is given
  // back with cat_table_release before any statement runs on it.
  conn_set_current(system_connection());
  TableDef* t = cat_table_use(built, nullptr);
  cat_load_table_indexes(t);
  fill(t, 12);
  cat_table_release(t);
  Connection* plain = login("PLAIN", 2);
  Connection* builder = login("BUILDER", 3);
  // PLAIN is refused even for its own table, while BUILDER may validate the one made for it. An
  // unknown table gives -141 to PLAIN as well, so the failed lookup is reported rather than
  // missing authority. DROP CACHE by the DBA ends with 200, a positive code and so a warning, not
  // an error.
  struct Case {
    Connection* who;
    const char* text;
    int16_t sqlcode;
    const char* arguments;
  } cases[] = {
      {plain, "CHECKPOINT", 0, nullptr},
      {plain, "DROP CACHE", -121, "drop cache "},
      {plain, "DROP OPTIMIZER STATISTICS", -121, "drop statistics "},
      {plain, "VALIDATE TABLE owned", -121, "validate owned"},
      {plain, "VALIDATE TABLE nowhere", -141, nullptr},
      {builder, "VALIDATE TABLE built", 0, nullptr},
      {admin, "DROP CACHE", 200, "not supported"},
      {admin, "DROP OPTIMIZER STATISTICS", 0, nullptr},
      {admin, "VALIDATE TABLE BUILDER.built", 0, nullptr},
  };
  for (const Case& c : cases) {
    Status s = run(c.who, c.text);
    EXPECT_EQ(sqlcode_from_status(s), c.sqlcode) << c.text;
    // Arguments are compared only where a case names them; nullptr leaves them unchecked.
    if (c.arguments) { EXPECT_EQ(message_args(), c.arguments) << c.text; }
  }
  (void)own;
}

TEST_F(MaintenanceTest, ValidateReportsAWrongRowCountAndCheckpointNeedsTheUndoLog) {
  uint16_t id = make_table("counted", {{"k", TYPE_INT, false, true}, {"v"}});
  conn_set_current(system_connection());
  TableDef* t = cat_table_use(id, nullptr);
  cat_load_table_indexes(t);
  fill(t, 30);
  // The stored count now says 99 while the table holds 30 rows. Only the count is wrong, so the
  // first VALIDATE reports it and the second finds nothing.
  t->storage->row_count = 99;
  cat_table_release(t);
  EXPECT_EQ(run(admin, "VALIDATE TABLE counted"), TABLE_STATUS_INCONSISTENT);
  EXPECT_EQ(sqlcode_from_status(err_pending()), -300);
  EXPECT_NE(message_args().find("counted"), std::string::npos) << message_args();
  EXPECT_EQ(run(admin, "VALIDATE TABLE counted"), 0u);  // the count was set right

  // Estimates go at DROP OPTIMIZER STATISTICS.
  t = cat_table_use(id, nullptr);
  // Marks that are not zero give the drop something to clear: left alone the two would add up to
  // 16, and the check below wants 0.
  t->columns->estimate[0] = 7;
  t->columns->estimate[1] = 9;
  cat_table_release(t);
  EXPECT_EQ(run(admin, "DROP OPTIMIZER STATISTICS"), 0u);
  t = cat_table_use(id, nullptr);
  EXPECT_EQ(t->columns->estimate[0] + t->columns->estimate[1], 0);
  cat_table_release(t);

  ASSERT_TRUE(db_current->options[0] & DBO1_UNDO);
  EXPECT_EQ(run(admin, "CHECKPOINT"), 0u);
  // Clearing the one bit turns the CHECKPOINT that has just succeeded into a refusal with -212.
  // The bit is set again at the end, as SetUp had it.
  db_current->options[0] &= (uint8_t)~DBO1_UNDO;
  EXPECT_EQ(run(admin, "CHECKPOINT"), MAINT_STATUS_NO_UNDO_LOG);
  EXPECT_EQ(sqlcode_from_status(err_pending()), -212);
  db_current->options[0] |= DBO1_UNDO;
}

// CREATE STATISTICS through the statement executor, with the rows of the
// statistics tables read back by queries on the connection.
class StatisticsTest : public MaintenanceTest {
 protected:
  // The option set is loaded after the base SetUp, because it needs the started database. TearDown
  // goes the other way: connections are logged out first, then the set is released, then the
  // database goes.
  void SetUp() override {
    MaintenanceTest::SetUp();
    option_init_database_set();
  }
  void TearDown() override {
    while (!connections.empty()) logout(connections.back());
    option_release_database_set();
    MaintenanceTest::TearDown();
  }
  // Hides the base class's run, so in these tests every statement, GRANT and COMMIT included, goes
  // through stmt_execute.
  Status run(Connection* c, const std::string& text) {
    return run_text(c, text, [](StatementRecord* root) { stmt_execute(root, 0, 0); });
  }
  // The rows of a query run on the connection, each value as text.
  Rows query(Connection* c, const std::string& text) {
    Rows out;
    conn_set_current(c);
    // Clears what an earlier statement left pending, so that a status printed below belongs to
    // this query.
    err_set(0);
    StatementRecord* root = req_parse_text(text.c_str(), REQ_START_STATEMENT);
    EXPECT_NE(root, nullptr) << text;
    if (!root) return out;
    StatementContext* q = stmt_open_query(nullptr, static_cast<OrderedQuery*>(root->node), 0, -1, 0);
    EXPECT_NE(q, nullptr) << text << " " << err_pending();
    while (q && pexec_fetch_next(q)) {
      std::vector<std::string> row;
      for (SelectEntry* e = q->main_block->select_list; e; e = e->next) {
        Value* v = val_eval(e->value);
        char t[200];
        // The limit of 199 stays one below the buffer's 200 bytes.
        val_to_text(v, t, 199);
        // NULL is decided by the value's state, not by its converted text, so a NULL reads as the
        // word NULL in the expected rows.
        row.push_back(v->state & VAL_NULL ? "NULL" : t);
      }
      out.push_back(row);
    }
    if (q) stmt_context_drop(q);
    ptree_destroy_statement(root);
    // Callers judge a query by its rows alone: a status left by the fetches is cleared here and
    // does not reach them.
    err_set(0);
    return out;
  }
  // statistic_code -> statistic of one connection's rows.
  std::map<std::string, std::string> of_connection(Connection* reader, int handle) {
    // A map keeps one entry per code, so a size of 45 in a test means 45 different codes, not just
    // 45 rows.
    std::map<std::string, std::string> m;
    for (auto& r : query(reader, "SELECT statistic_code, statistic FROM SYSCONNECTSTATISTIC WHERE connect_id = " +
                                     std::to_string(handle)))
      m[r[0]] = r[1];
    return m;
  }
};

TEST_F(StatisticsTest, TheTablesHoldTheCountersSinceThePreviousStatement) {
  // Set by hand so that the rows have known values: 5 and 8 must come back as text under their
  // codes.
  StatisticCounters[STAT_CHECKPOINT] = 5;
  StatisticCounters[STAT_IDLE_CHK_TIME] = 8;
  ASSERT_EQ(run(admin, "CREATE STATISTICS"), 0u);
  Rows names = query(admin, "SELECT statistic_code, description FROM SYSSTATISTIC");
  ASSERT_EQ(names.size(), 68u);
  std::map<std::string, std::string> described;
  for (auto& r : names) {
    EXPECT_LE(r[0].size(), 10u) << r[0];
    described[r[0]] = r[1];
  }
  EXPECT_EQ(described["DiskSyncWr"], "Disk synchronous writes") << "the code cut to char(10)";
  EXPECT_EQ(described["WaitRdUnkn"], "Wait for read, unknown cause ");
  EXPECT_EQ(described["UncmtOps"], "Uncommitted operations");
  std::map<std::string, std::string> first;
  Rows counted = query(admin, "SELECT statistic_code, statistic FROM SYSDBSTATISTIC");
  EXPECT_EQ(counted.size(), 56u);
  for (auto& r : counted) first[r[0]] = r[1];
  EXPECT_EQ(first["Checkpoint"], "5");
  EXPECT_EQ(first["IdleChkTim"], "8");
  EXPECT_EQ(StatisticCounters[STAT_CHECKPOINT], 0u) << "set to 0 after its row";
  // The second statement replaces the rows and shows what came since.
  StatisticCounters[STAT_CHECKPOINT] = 2;
  ASSERT_EQ(run(admin, "CREATE STATISTICS"), 0u);
  // Still 68 and not 136: the second run replaces the rows instead of adding to them.
  EXPECT_EQ(query(admin, "SELECT statistic_code FROM SYSSTATISTIC").size(), 68u);
  Rows second = query(admin, "SELECT statistic FROM SYSDBSTATISTIC WHERE statistic_code = 'Checkpoint'");
  // Exactly one row, holding 2: the 5 of the first run is neither kept beside it nor added to it.
  ASSERT_EQ(second.size(), 1u);
  EXPECT_EQ(second[0][0], "2");
  // The tables are the connection's own and survive COMMIT.
  ASSERT_EQ(run(admin, "COMMIT"), 0u);
  EXPECT_EQ(query(admin, "SELECT statistic FROM SYSDBSTATISTIC").size(), 56u);
  ASSERT_EQ(run(admin, "GRANT CONNECT TO other IDENTIFIED BY words"), 0u);
  Connection* other = login("OTHER", 2);
  conn_set_current(other);
  // -141 is the code for an unknown table: OTHER's connection has not declared the table and does
  // not see ADMIN's.
  EXPECT_EQ(sqlcode_from_status(run(other, "DELETE FROM SYSDBSTATISTIC")), -141);
}

TEST_F(StatisticsTest, EveryConnectionHasItsOwnRowsAndLiveValues) {
  ASSERT_EQ(run(admin, "GRANT CONNECT TO plain, other IDENTIFIED BY one, two"), 0u);
  Connection* plain = login("PLAIN", 2);
  Connection* other = login("OTHER", 3);
  // Eight bytes hold "night" and its terminator, six in all.
  other->name = static_cast<char*>(mem_alloc(nullptr, MEM_TAG_BYTES, 8));
  strcpy(other->name, "night");
  const struct {
    Connection* c;
    uint32_t interval, switches, undo, commits;
  } live[] = {{plain, 250, 7, 12, 4}, {other, 900, 1, 0, 9}};
  // Fields of the connection and one of its counters are set by hand. They are read back as
  // LastIdle (interval), CurrTaskSw (switches), UncmtOps (undo) and Commit (commits), with
  // different numbers for each connection so that mixed-up rows would show.
  for (auto& l : live) {
    l.c->mean_interval = l.interval;
    l.c->request_switches = l.switches;
    l.c->undo_position = l.undo;
    l.c->statistics->counter[CONN_STAT_COMMITS] = l.commits;
  }
  // PLAIN is made to look blocked by connection 3 just while the statement runs, then put back.
  // The row must say 3, while OTHER, which waits for nobody, gets 0.
  plain->waiting = 1;
  plain->blocker = 3;
  ASSERT_EQ(run(admin, "CREATE STATISTICS"), 0u);
  plain->waiting = 0;
  plain->blocker = CONN_NO_BLOCKER;
  Rows people = query(admin, "SELECT connect_id, user_name, connection_name FROM SYSCONNECTION ORDER BY connect_id");
  // The granted users appear in lower case, as GRANT spelled them, although they logged in as
  // PLAIN and OTHER. A connection without a name gives NULL.
  EXPECT_EQ(people, (Rows{{"1", "ADMIN", "NULL"}, {"2", "plain", "NULL"}, {"3", "other", "night"}}));
  // Three connections with 45 rows each make 135.
  EXPECT_EQ(query(admin, "SELECT connect_id FROM SYSCONNECTSTATISTIC").size(), 135u);
  std::map<std::string, std::string> p = of_connection(admin, 2), o = of_connection(admin, 3);
  EXPECT_EQ(p.size(), 45u);
  EXPECT_EQ(p["LastIdle"], "250");
  EXPECT_EQ(p["CurrTaskSw"], "7");
  EXPECT_EQ(p["BlockedOn"], "3");
  EXPECT_EQ(p["UncmtOps"], "12");
  EXPECT_EQ(p["Commit"], "4");
  EXPECT_EQ(o["LastIdle"], "900");
  EXPECT_EQ(o["BlockedOn"], "0");
  EXPECT_EQ(o["Commit"], "9");
  EXPECT_EQ(plain->statistics->counter[CONN_STAT_COMMITS], 0u) << "set to 0 after its row";
  // A user without DBA authority is refused and changes nothing.
  EXPECT_EQ(sqlcode_from_status(run(plain, "CREATE STATISTICS")), -121);
  EXPECT_EQ(message_args(), "create statistics ");
  EXPECT_EQ(of_connection(admin, 3)["Commit"], "9");
}

// A declaration that does not make its table ends the statement with the
// lookup's status: the table is declared once, never again and again; a
// declaration that fails ends it with its own status.
std::vector<std::string> texts_run;
// Stands in for the text runner: it reports success without running the declaration, so the table
// is missing when the statement looks it up.
Status keep_text(Value* text) {
  texts_run.push_back(val_text(text));
  return 0;
}
// Sets the status as well as returning it, as a declaration that really fails.
Status refuse_text(Value*) {
  stmt_set_status(STATUS_INTERNAL);
  return STATUS_INTERNAL;
}

TEST_F(StatisticsTest, ATableTheDeclarationDoesNotMakeEndsTheStatement) {
  // The vector is global and outlives a test, so it is emptied before texts are counted.
  texts_run.clear();
  stats_text_runner = keep_text;
  EXPECT_EQ(sqlcode_from_status(run(admin, "CREATE STATISTICS")), -141);
  EXPECT_EQ(message_args(), "SYSSTATISTIC");
  // One text shows that the statement stopped at the first missing table: it neither repeated the
  // declaration nor went on to the next table.
  ASSERT_EQ(texts_run.size(), 1u);
  EXPECT_EQ(texts_run[0],
            "declare local temporary table SYSSTATISTIC( statistic_code char(10) not null primary key,"
            "description char(128) not null ) on commit preserve rows");
  stats_text_runner = refuse_text;
  EXPECT_EQ(run(admin, "CREATE STATISTICS"), STATUS_INTERNAL);
  // The runner is a global pointer, so the real one must be put back. The final run also shows
  // that the two failed attempts do not prevent a later one from succeeding.
  stats_text_runner = req_execute_text_value;
  EXPECT_EQ(run(admin, "CREATE STATISTICS"), 0u);
}

}  // namespace
