// Stored triggers over databases the builder wrote with a schema: the rows
// of the trigger table loaded into the table's lists (letters, order,
// columns, texts that do not parse), and the bodies at work through INSERT,
// UPDATE and DELETE: row and statement triggers, the OLD and NEW rows and
// the transition tables, BEFORE assignments, INSTEAD triggers, compound
// statements with ATOMIC undo and exception handlers, traceback(), a body
// that is no longer valid, and triggers nested too deep.
#include <unistd.h>

#include <set>
#include <vector>
#include <tuple>

#include "engine/catalog/catrows.h"
#include "engine/statements/ddldrop.h"
#include "engine/statements/executor.h"
#include "engine/catalog/lookup.h"
#include "engine/statements/options.h"
#include "engine/catalog/procdef.h"
#include "engine/statements/procexec.h"
#include "engine/catalog/procrecords.h"
#include "engine/statements/qcompile.h"
#include "engine/statements/tests/catalog_fixture.h"
#include "engine/statements/tests/client_area.h"
#include "engine/statements/tests/otherbuffers.h"
#include "engine/catalog/users.h"
#include "engine/values/fnsystem.h"
#include "engine/query/pexec.h"
#include "engine/base/conn.h"
#include "engine/sql/reqparse.h"
#include "engine/server/reqstmt.h"
#include "engine/base/task.h"
#include "engine/sql/ptree.h"
#include "engine/sql/stmtrec.h"
#include "engine/storage/dbflags.h"
#include "engine/base/memheap.h"
#include "engine/storage/txn.h"
#include "schema.h"

namespace {

using namespace cattest;

class TriggerTest : public CatalogDbTest {
 protected:
  Connection* a = nullptr;
  std::string error;
  bool options = false;

  int databases = 0;
  int build_with(const std::string& schema) {
    db_path = dir.file("TRIG" + std::to_string(++databases) + ".DB");
    ozsqlmk::Options o;
    std::string why;
    EXPECT_TRUE(ozsqlmk::split_schema(schema, &o.schema, &why)) << why;
    error.clear();
    return ozsqlmk::write_database(db_path, o, &error);
  }
  void open(const std::string& schema) {
    ASSERT_EQ(build_with(schema), 0) << error;
    start();
    // As the engine starts a database: triggers run, the undo log is kept.
    db_current->options[2] |= DBO3_TRIGGERS;
    db_current->options[0] |= DBO1_UNDO;
    option_init_database_set();
    options = true;
    a = connect_as("DBA");
  }
  void close() {
    if (a) {
      conn_set_current(a);
      txn_rollback();
    }
    disconnect(a);
    if (options) option_release_database_set();
    options = false;
    user_cache_flush();
    if (started) stop();
  }
  void TearDown() override {
    close();
    CatalogDbTest::TearDown();
  }
  TableDef* table(const char* name) {
    conn_set_current(a);
    Status s = 0;
    TableDef* t = cat_table_use_by_name(user_candidate_owners(a->effective_user), name, &s);
    if (t) cat_load_table_indexes(t);
    return t;
  }
  // The statement run through the executor: its SQLCODE.
  int run(const std::string& text) {
    conn_set_current(a);
    err_set(0);
    StatementRecord* root = req_parse_text(text.c_str(), 's');
    EXPECT_NE(root, nullptr) << text;
    if (!root) return -9999;
    stmt_execute(root, 0, 0);
    ptree_destroy_statement(root);
    int code = sqlcode_from_status(err_pending());
    return code;
  }
  std::string select(const std::string& text) { return select_rows(a, text); }
};

// A long text's host form: its 32-bit length, then the characters.
std::string host_long(const char* text) {
  uint32_t n = (uint32_t)strlen(text);
  std::string out(4, '\0');
  memcpy(&out[0], &n, 4);
  return out + text;
}

const char* kTables =
    "CREATE TABLE t (k INTEGER NOT NULL PRIMARY KEY, x INTEGER, y INTEGER);\n"
    "CREATE TABLE log (n INTEGER, what CHAR(20));\n";

// ---- Loading ---------------------------------------------------------------------------

TEST_F(TriggerTest, ADatabaseThatNeverHadATriggerNeverOpensTheTriggerTable) {
  open(kTables);
  EXPECT_EQ(cat_state()->highest_trigger_id, 0);
  TableDef* t = table("t");
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(cat_state()->contexts[17], nullptr);
  for (int i = 0; i < 12; i++) {
    TriggerDef* list = t->triggers[i];
    EXPECT_EQ(list, nullptr);
  }
  EXPECT_EQ(run("insert into t values (1, 2, 3)"), 0);
  cat_table_release(t);
}

TEST_F(TriggerTest, TriggerRowsLoadIntoTheirListsByLetterOrderAndColumns) {
  open(std::string(kTables) +
       "CREATE TRIGGER two BEFORE INSERT ORDER 2 ON t FOR EACH STATEMENT BEGIN DELETE FROM log END;\n"
       "CREATE TRIGGER one BEFORE INSERT ORDER 1 ON t BEGIN DELETE FROM log END;\n"
       "CREATE TRIGGER keep INSTEAD OF DELETE ON t REFERENCING OLD AS gone FOR EACH ROW\n"
       "  BEGIN INSERT INTO log VALUES (gone.k, 'kept') END;\n"
       "CREATE TRIGGER cols AFTER UPDATE OF x, y, k ON t FOR EACH ROW BEGIN DELETE FROM log END;\n"
       "CREATE TRIGGER rows AFTER INSERT ON t REFERENCING NEW AS fresh FOR EACH ROW\n"
       "  BEGIN INSERT INTO log VALUES (fresh.x, 'row') END;\n");
  EXPECT_EQ(cat_state()->highest_trigger_id, 5);
  TableDef* t = table("t");
  ASSERT_NE(t, nullptr);
  // "P" (before the statement) goes to the insert group's second list, in
  // order; its for-each-row flag is what its text says.
  TriggerDef* p = t->triggers[DML_INSERT + 1];
  ASSERT_NE(p, nullptr);
  ASSERT_TRUE(p->next != nullptr);
  EXPECT_EQ(p->order + 0, 1);
  EXPECT_EQ(p->next->order + 0, 2);
  EXPECT_EQ(p->flags & 0x01, 0);
  EXPECT_TRUE(p->next->next == nullptr);
  // "I" gives timing 4, first in the delete group's before-row list.
  TriggerDef* keep = t->triggers[DML_DELETE];
  ASSERT_NE(keep, nullptr);
  EXPECT_EQ(keep->timing + 0, 4);
  EXPECT_EQ(keep->flags & 0x01, 0x01);
  ASSERT_TRUE(keep->old_name != nullptr);
  EXPECT_STREQ(keep->old_name->text, "gone");
  // An update of listed columns x, y, k: event 3 and the list k, y, x.
  TriggerDef* cols = t->triggers[DML_UPDATE + 2];
  ASSERT_NE(cols, nullptr);
  EXPECT_EQ(cols->event + 0, 3);
  std::vector<uint16_t> ids;
  for (TriggerColumn* c = cols->columns; c; c = c->next) ids.push_back(c->column_id);
  EXPECT_EQ(ids, (std::vector<uint16_t>{1, 3, 2}));
  EXPECT_TRUE(t->triggers[DML_INSERT + 2] != nullptr);
  // The columns a body reads through its row names are marked.
  ColumnDef* x = t->columns->next;
  EXPECT_TRUE(x->flags & COLUMN_TRIGGER_ROW);
  cat_table_release(t);
}

TEST_F(TriggerTest, AStoredTextThatDoesNotParseLoadsWithoutABodyAndRefusesItsRowOperation) {
  open(std::string(kTables) + "CREATE TRIGGER rows AFTER INSERT ON t FOR EACH ROW BEGIN DELETE FROM log END;\n");
  ASSERT_EQ(run("insert into t values (1, 10, 100)"), 0);
  ASSERT_EQ(run("commit"), 0);
  // The stored text is spoiled: the trigger is loaded with its flag set and
  // no body, and firing it fails the insert with the row not stored.
  TableDef* t = table("t");
  uint16_t id = t->id;
  cat_table_release(t);
  conn_set_current(system_connection());
  std::string text = host_long("create trigger broken before update on");
  system_row(17, {{1, 9}, {2, id}, {3, 0, "U"}, {4, 0, "B"}, {10, 0, text.c_str()}});
  cat_state()->highest_trigger_id = 9;
  restart();
  db_current->options[2] |= DBO3_TRIGGERS;
  db_current->options[0] |= DBO1_UNDO;
  disconnect(a);
  a = connect_as("DBA");
  t = table("t");
  ASSERT_NE(t, nullptr);
  TriggerDef* broken = t->triggers[DML_UPDATE];
  ASSERT_NE(broken, nullptr);
  EXPECT_EQ(broken->flags & 0x01, 0x01);
  ASSERT_TRUE(broken->body != nullptr);
  EXPECT_TRUE(broken->body->body_heap.heap == nullptr);
  cat_table_release(t);
  EXPECT_EQ(run("update t set x = 11 where k = 1"), -131);
  EXPECT_NE(std::string(conn_current->message_args ? conn_current->message_args : "").find("no longer valid"),
            std::string::npos);
  EXPECT_EQ(select("select x from t"), "10;");
  EXPECT_EQ(run("insert into t values (2, 20, 200)"), 0) << "the insert list is still fine";
}

TEST_F(TriggerTest, AProceduresParametersLoadInSequenceOrder) {
  open(kTables);
  conn_set_current(system_connection());
  std::string text = host_long("create procedure p(in c integer, in a integer, in b integer) begin delete from log end");
  system_row(15, {{1, 1}, {2, 0}, {3, 0, "p"}, {4, 0, text.c_str()}});
  for (auto [seq, name] : {std::pair{2, "c"}, std::pair{0, "a"}, std::pair{1, "b"}})
    system_row(16, {{1, 1}, {2, seq}, {3, 0}, {4, 0, "Y"}, {5, 0, "N"}, {6, TYPE_INT}, {7, 4}, {8, 0}, {9, 0, name}});
  conn_set_current(a);
  uint16_t owners[] = {0, 0xFFFF};
  Status s = 1;
  ProcedureDef* p = cat_procedure_use_by_name(owners, "p", &s);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(s, 0u);
  EXPECT_EQ(p->param_count + 0, 3);
  std::vector<int> seqs;
  std::string names;
  for (ProcParam* q = p->params; q; q = q->next) {
    seqs.push_back(q->sequence);
    names += q->name ? q->name->text : "?";
  }
  EXPECT_EQ(seqs, (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(names, "abc");
  EXPECT_EQ(p->flags & PROC_FLAG_ONLY_ONE, PROC_FLAG_ONLY_ONE);
  // Cached: found again without the catalog, one more use.
  EXPECT_EQ(cat_procedure_use_by_name(owners, "p", &s), p);
  EXPECT_EQ(p->use_count + 0, 2);
  cat_procedure_release(p);
  cat_procedure_release(p);
  uint16_t other[] = {5, 0xFFFF};
  EXPECT_EQ(cat_procedure_use_by_name(other, "p", &s), nullptr);
  EXPECT_EQ(sqlcode_from_status(s), -265);
  // A CALL finds it among the current user's candidate owners.
  for (auto [text, found] : {std::pair{"call p(1, 2, 3)", true}, std::pair{"call nobody()", false}}) {
    err_set(0);
    StatementRecord* root = req_parse_text(text, 's');
    ASSERT_NE(root, nullptr) << text;
    ProcedureDef* d = proc_find_or_fail(root->node);
    EXPECT_EQ(d == p, found) << text;
    if (d) cat_procedure_release(d);
    else EXPECT_EQ(sqlcode_from_status(err_pending()), -265);
    ptree_destroy_statement(root);
  }
  EXPECT_EQ(p->use_count + 0, 0);
}

// ---- Firing ----------------------------------------------------------------------------

TEST_F(TriggerTest, RowTriggersSeeTheOldAndNewRows) {
  open(std::string(kTables) +
       "CREATE TRIGGER ins AFTER INSERT ON t REFERENCING NEW AS fresh FOR EACH ROW\n"
       "  BEGIN INSERT INTO log VALUES (fresh.x, 'insert') END;\n"
       "CREATE TRIGGER upd AFTER UPDATE ON t REFERENCING OLD AS was NEW AS now FOR EACH ROW\n"
       "  BEGIN INSERT INTO log VALUES (now.x - was.x, 'update') END;\n"
       "CREATE TRIGGER del BEFORE DELETE ON t REFERENCING OLD AS gone FOR EACH ROW\n"
       "  BEGIN INSERT INTO log VALUES (gone.k, 'delete') END;\n");
  EXPECT_EQ(run("insert into t values (1, 10, 0)"), 0);
  EXPECT_EQ(run("insert into t values (2, 20, 0)"), 0);
  EXPECT_EQ(run("update t set x = x + 5"), 0);
  EXPECT_EQ(run("delete from t where k = 2"), 0);
  EXPECT_EQ(select("select n, what from log order by what, n"),
            "2|delete;10|insert;20|insert;5|update;5|update;");
  EXPECT_EQ(select("select k, x from t"), "1|15;");
}

TEST_F(TriggerTest, ABeforeRowTriggerAssignsTheNewRowAndAnAfterOneIsRefused) {
  open(std::string(kTables) +
       "CREATE TRIGGER twice BEFORE UPDATE ON t REFERENCING NEW AS now FOR EACH ROW\n"
       "  BEGIN SET now.y = now.x * 2 END;\n"
       "CREATE TRIGGER stamp BEFORE INSERT ON t REFERENCING NEW AS fresh FOR EACH ROW\n"
       "  BEGIN SET fresh.y = 7 END;\n"
       "CREATE TRIGGER late AFTER DELETE ON t REFERENCING OLD AS gone FOR EACH ROW\n"
       "  BEGIN SET gone.y = 1 END;\n");
  EXPECT_EQ(run("insert into t values (1, 10, 0)"), 0);
  EXPECT_EQ(run("insert into t values (2, 20, 0)"), 0);
  EXPECT_EQ(select("select k, x, y from t order by k"), "1|10|7;2|20|7;");
  // Every row gets its own NEW value; the statement's own change is kept
  // for the next row.
  EXPECT_EQ(run("update t set x = x + 1"), 0);
  EXPECT_EQ(select("select k, x, y from t order by k"), "1|11|22;2|21|42;");
  EXPECT_EQ(run("delete from t where k = 1"), -191);
  EXPECT_EQ(select("select k from t order by k"), "1;2;");
}

TEST_F(TriggerTest, AnAfterRowTriggerCannotAssignTheNewRow) {
  open(std::string(kTables) +
       "CREATE TRIGGER late AFTER UPDATE ON t REFERENCING NEW AS now FOR EACH ROW\n"
       "  BEGIN SET now.y = 1 END;\n");
  EXPECT_EQ(run("insert into t values (1, 10, 0)"), 0);
  EXPECT_EQ(run("update t set x = 11"), -191);
  EXPECT_EQ(select("select x, y from t"), "10|0;");
}

TEST_F(TriggerTest, AnInsteadTriggerOnDeleteKeepsTheRow) {
  open(std::string(kTables) +
       "CREATE TRIGGER keep INSTEAD OF DELETE ON t REFERENCING OLD AS gone FOR EACH ROW\n"
       "  BEGIN INSERT INTO log VALUES (gone.k, 'kept') END;\n");
  EXPECT_EQ(run("insert into t values (1, 10, 0)"), 0);
  EXPECT_EQ(run("insert into t values (2, 20, 0)"), 0);
  EXPECT_EQ(run("delete from t"), 0);
  EXPECT_EQ(select("select k from t order by k"), "1;2;");
  EXPECT_EQ(select("select n, what from log order by n"), "1|kept;2|kept;");
}

TEST_F(TriggerTest, StatementTriggersReadTheTransitionTablesAndFireOnceAlsoWithoutRows) {
  open(std::string(kTables) +
       "CREATE TRIGGER counted AFTER UPDATE ON t REFERENCING OLD AS was NEW AS now FOR EACH STATEMENT\n"
       "  BEGIN INSERT INTO log SELECT sum(x), 'new' FROM now; INSERT INTO log SELECT sum(x), 'old' FROM was END;\n"
       "CREATE TRIGGER early BEFORE DELETE ON t FOR EACH STATEMENT\n"
       "  BEGIN INSERT INTO log VALUES (0, 'before') END;\n");
  EXPECT_EQ(run("insert into t values (1, 10, 0)"), 0);
  EXPECT_EQ(run("insert into t values (2, 20, 0)"), 0);
  EXPECT_EQ(run("insert into t values (3, 30, 0)"), 0);
  EXPECT_EQ(run("update t set x = x + 1 where k < 3"), 0);
  EXPECT_EQ(select("select n, what from log order by what"), "32|new;30|old;");
  EXPECT_EQ(run("delete from log"), 0);
  // Before the statement: once, also when no row qualifies.
  EXPECT_EQ(run("delete from t where k > 100"), 100) << "no row";
  EXPECT_EQ(run("delete from t where k > 1"), 0);
  EXPECT_EQ(select("select n, what from log"), "0|before;0|before;");
  EXPECT_EQ(select("select k from t"), "1;");
}

TEST_F(TriggerTest, UpdateOfColumnsFiresOnlyWhenAListedColumnIsAssigned) {
  open(std::string(kTables) +
       "CREATE TRIGGER onx AFTER UPDATE OF x ON t REFERENCING NEW AS now FOR EACH ROW\n"
       "  BEGIN INSERT INTO log VALUES (now.x, 'x') END;\n"
       "CREATE TRIGGER every AFTER UPDATE ON t REFERENCING NEW AS now FOR EACH ROW\n"
       "  BEGIN IF UPDATE(y) THEN INSERT INTO log VALUES (now.y, 'y') END IF END;\n");
  EXPECT_EQ(run("insert into t values (1, 10, 0)"), 0);
  EXPECT_EQ(run("update t set y = 5"), 0);
  EXPECT_EQ(run("update t set x = 6"), 0);
  EXPECT_EQ(select("select n, what from log order by what"), "6|x;5|y;");
}

TEST_F(TriggerTest, BodiesUndoAtomicLevelsAndTakeErrorsInTheirHandlers) {
  struct Case {
    const char* body;
    int code;          // SQLCODE of the insert into t
    const char* log;   // the log afterwards
  } cases[] = {
      // ATOMIC: the second statement fails, the first is undone with it
      // (and the row operation fails).
      {"BEGIN ATOMIC INSERT INTO log VALUES (1, 'a'); INSERT INTO t VALUES (1, 0, 0) END", -193, ""},
      // Not atomic: the body's statements stand until the row operation's
      // own undo takes them with it.
      {"BEGIN INSERT INTO log VALUES (1, 'a'); INSERT INTO t VALUES (1, 0, 0) END", -193, ""},
      // WHEN name: the declared SQLSTATE of a duplicate key.
      {"BEGIN DECLARE dup EXCEPTION FOR SQLSTATE '23W01'; INSERT INTO log VALUES (1, 'a');"
       " INSERT INTO t VALUES (1, 0, 0); INSERT INTO log VALUES (2, 'skipped')"
       " EXCEPTION WHEN dup THEN INSERT INTO log VALUES (3, 'dup') END",
       0, "1|a;3|dup;"},
      // A name that is not the error's: not taken.
      {"BEGIN DECLARE other EXCEPTION FOR SQLSTATE '22012'; INSERT INTO t VALUES (1, 0, 0)"
       " EXCEPTION WHEN other THEN INSERT INTO log VALUES (3, 'other') END",
       -193, ""},
      // WHEN OTHERS takes any error; an ATOMIC level is rolled back first.
      {"BEGIN ATOMIC INSERT INTO log VALUES (1, 'a'); INSERT INTO t VALUES (1, 0, 0)"
       " EXCEPTION WHEN OTHERS THEN INSERT INTO log VALUES (4, 'others') END",
       0, "4|others;"},
      // A handler naming an exception no level declares.
      {"BEGIN INSERT INTO t VALUES (1, 0, 0) EXCEPTION WHEN nowhere THEN INSERT INTO log VALUES (5, 'x') END",
       -260, ""},
      // A nested compound's error reaches the enclosing level's handler.
      {"BEGIN BEGIN ATOMIC INSERT INTO log VALUES (1, 'inner'); INSERT INTO t VALUES (1, 0, 0) END;"
       " INSERT INTO log VALUES (2, 'skipped') EXCEPTION WHEN OTHERS THEN INSERT INTO log VALUES (6, 'outer') END",
       0, "6|outer;"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.body);
    close();
    open(std::string(kTables) + "CREATE TABLE src (n INTEGER);\n" +
         "CREATE TRIGGER body AFTER INSERT ON src FOR EACH ROW " + k.body + ";\n");
    ASSERT_EQ(run("insert into t values (1, 0, 0)"), 0);
    ASSERT_EQ(run("commit"), 0);
    EXPECT_EQ(run("insert into src values (0)"), k.code);
    EXPECT_EQ(select("select n, what from log order by n"), k.log);
    EXPECT_EQ(select("select count(*) from src"), k.code ? "0;" : "1;");
  }
}

TEST_F(TriggerTest, InsideAHandlerSqlcodeAndSqlstateGiveTheErrorBeingHandled) {
  struct Case {
    const char* body;
    const char* log;  // the log afterwards, by n
  } cases[] = {
      {"BEGIN INSERT INTO t VALUES (1, 0, 0) EXCEPTION WHEN OTHERS THEN INSERT INTO log VALUES (SQLCODE, SQLSTATE) END",
       "-193|23W01;"},
      // Every statement of the handler, not only its first.
      {"BEGIN DECLARE dup EXCEPTION FOR SQLSTATE '23W01'; INSERT INTO t VALUES (1, 0, 0)"
       " EXCEPTION WHEN dup THEN INSERT INTO log VALUES (1, 'first'); INSERT INTO log VALUES (SQLCODE, SQLSTATE) END",
       "-193|23W01;1|first;"},
      // A compound statement inside the handler, and an ATOMIC level undone first.
      {"BEGIN ATOMIC INSERT INTO log VALUES (5, 'undone'); INSERT INTO t VALUES (1, 0, 0)"
       " EXCEPTION WHEN OTHERS THEN BEGIN INSERT INTO log VALUES (SQLCODE, SQLSTATE) END END",
       "-193|23W01;"},
      // An inner level's error taken by the enclosing level's handler.
      {"BEGIN BEGIN INSERT INTO t VALUES (1, 0, 0) END"
       " EXCEPTION WHEN OTHERS THEN INSERT INTO log VALUES (SQLCODE, SQLSTATE) END",
       "-193|23W01;"},
      // Outside a handler they give the previous statement's status.
      {"BEGIN INSERT INTO log VALUES (1, 'a'); INSERT INTO log VALUES (SQLCODE, SQLSTATE) END", "0|00000;1|a;"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.body);
    close();
    open(std::string(kTables) + "CREATE TABLE src (n INTEGER);\n" +
         "CREATE TRIGGER body AFTER INSERT ON src FOR EACH ROW " + k.body + ";\n");
    ASSERT_EQ(run("insert into t values (1, 0, 0)"), 0);
    ASSERT_EQ(run("commit"), 0);
    EXPECT_EQ(run("insert into src values (0)"), 0);
    EXPECT_EQ(select("select n, what from log order by n"), k.log);
  }
}

TEST_F(TriggerTest, TracebackGivesTheFailingStatementAndALineFeed) {
  open(std::string(kTables) +
       "CREATE TABLE src (n INTEGER);\n"
       "CREATE TRIGGER body AFTER INSERT ON src FOR EACH ROW\n"
       "BEGIN\n"
       "  BEGIN\n"
       "    INSERT INTO t VALUES (1, 0, 0)\n"
       "  END\n"
       "END;\n");
  ASSERT_EQ(run("insert into t values (1, 0, 0)"), 0);
  EXPECT_EQ(run("insert into src values (0)"), -193);
  // The statement regenerated, and a line feed.
  EXPECT_EQ(select("select traceback(*) from t"), "insert into t values(1,0,0 )\n;");
}

// An error of a compound statement's own declarations is that error: the
// traceback's entry for the compound statement does not replace it.
TEST_F(TriggerTest, ADeclarationsErrorKeepsItsStatusInTheTraceback) {
  open(std::string(kTables) +
       "CREATE TABLE src (n INTEGER);\n"
       "CREATE TRIGGER body AFTER INSERT ON src FOR EACH ROW\n"
       "BEGIN\n"
       "  DECLARE again CURSOR USING nothere;\n"
       "  INSERT INTO log VALUES (1, 'ran')\n"
       "END;\n");
  EXPECT_EQ(run("insert into src values (0)"), -260);
  conn_set_current(a);
  EXPECT_STREQ(err_argument(0), "nothere") << "the missing variable is named";
  EXPECT_EQ(select("select count(*) from log"), "0;");
  EXPECT_EQ(select("select count(*) from src"), "0;");
}

TEST_F(TriggerTest, TriggersNestedTooDeepAreRefusedAndTheRowIsNotStored) {
  open(std::string(kTables) +
       "CREATE TRIGGER again AFTER INSERT ON t REFERENCING NEW AS fresh FOR EACH ROW\n"
       "  BEGIN INSERT INTO t VALUES (fresh.k + 1, 0, 0) END;\n");
  EXPECT_EQ(run("insert into t values (1, 0, 0)"), -274);
  EXPECT_EQ(select("select count(*) from t"), "0;");
  EXPECT_EQ(conn_current->scope, 0);
  EXPECT_TRUE(conn_current->running_procedure == nullptr);
}

}  // namespace

namespace {

TEST_F(TriggerTest, WithOnExceptionResumeASetAfterAFailingStatementReadsSqlcode) {
  open(kTables);
  ASSERT_EQ(run("insert into t values (1, 0, 0)"), 0);
  ASSERT_EQ(run("create variable code int"), 0);
  ASSERT_EQ(run("create variable state char(5)"), 0);
  struct Case {
    const char* body;
    int code;       // the call's SQLCODE
    const char* seen;
  } cases[] = {
      // The SET reads the failing statement's SQLCODE; the error is taken.
      {"on exception resume begin insert into t values (1, 0, 0); set code = sqlcode; "
       "insert into log values (code, 'after') end",
       0, "-193|after;"},
      {"on exception resume begin insert into t values (1, 0, 0); set state = sqlstate; "
       "insert into log values (1, state) end",
       0, "1|23W01;"},
      // A SET that does not read it leaves the error pending: the next
      // statement is not run.
      {"on exception resume begin insert into t values (1, 0, 0); set code = 5; "
       "insert into log values (code, 'after') end",
       -193, ""},
      // Without the clause the first error ends the body.
      {"begin insert into t values (1, 0, 0); set code = sqlcode; insert into log values (code, 'after') end", -193,
       ""},
  };
  uint16_t id = 100;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.body);
    std::string text = std::string("create procedure p() ") + k.body;
    Value* v = val_new(nullptr, 0);
    val_set_type(v, TYPE_LONG_VARCHAR, 32767, 0);
    std::string host = host_long(text.c_str());
    type_from_host(v, host.data(), 0);
    v->state = VAL_VALID;
    conn_set_current(a);
    ProcedureDef* d = cat_compile_procedure(++id, 0, "p", v);
    val_free(v);
    ASSERT_TRUE(d != nullptr && d->body_heap.heap != nullptr);
    err_set(0);
    ActivationPair pair = {};
    ASSERT_TRUE(proc_call_start(&pair, d, nullptr, nullptr));
    proc_interpret(pair, 0);
    EXPECT_EQ(sqlcode_from_status(err_pending()), k.code);
    err_set(0);
    EXPECT_EQ(a->scope, 0);
    EXPECT_EQ(select("select n, what from log"), k.seen);
    EXPECT_EQ(run("delete from log"), k.seen[0] ? 0 : 100);
  }
}

TEST_F(TriggerTest, ABodysVariablesLiveInItsLevel) {
  open(std::string(kTables) +
       "CREATE TRIGGER counted AFTER INSERT ON t REFERENCING NEW AS fresh FOR EACH ROW\n"
       "  BEGIN DECLARE twice INT; SET twice = fresh.x * 2; INSERT INTO log VALUES (twice, 'twice') END;\n");
  ASSERT_EQ(run("create variable twice int"), 0);
  ASSERT_EQ(run("set twice = 1"), 0);
  EXPECT_EQ(run("insert into t values (1, 21, 0)"), 0);
  EXPECT_EQ(run("insert into t values (2, 5, 0)"), 0);
  EXPECT_EQ(select("select n from log order by n"), "10;42;");
  // The connection's own variable was hidden inside the body only.
  EXPECT_EQ(run("insert into log values (twice, 'own')"), 0);
  EXPECT_EQ(select("select n from log where what = 'own'"), "1;");
}

}  // namespace

namespace {

TEST_F(TriggerTest, ASearchedStatementsRowCountIsSetBeforeItsAfterStatementTriggers) {
  open(std::string(kTables) +
       "CREATE TRIGGER counted AFTER UPDATE ON t FOR EACH STATEMENT\n"
       "  BEGIN INSERT INTO log VALUES (@@rowcount, 'updated') END;\n"
       "CREATE TRIGGER gone AFTER DELETE ON t FOR EACH STATEMENT\n"
       "  BEGIN INSERT INTO log VALUES (@@rowcount, 'deleted') END;\n");
  for (int k = 1; k <= 5; k++) ASSERT_EQ(run("insert into t values (" + std::to_string(k) + ", 0, 0)"), 0);
  EXPECT_EQ(run("update t set x = 1 where k <= 3"), 0);
  EXPECT_EQ(run("delete from t where k >= 2"), 0);
  EXPECT_EQ(select("select n, what from log order by what"), "4|deleted;3|updated;");
}

TEST_F(TriggerTest, TheBuilderRefusesATriggerThatNamesWhatItsTableLacks) {
  struct Case {
    const char* trigger;
    const char* message;
  } cases[] = {
      {"CREATE TRIGGER a AFTER UPDATE OF nope ON t FOR EACH ROW BEGIN DELETE FROM log END",
       "statement 3 (line 3): SQLSTATE 52003 (SQLCODE -143): nope, t"},
      {"CREATE TRIGGER a AFTER INSERT ON t REFERENCING NEW AS n FOR EACH ROW BEGIN INSERT INTO log VALUES (n.z, 'x') END",
       "statement 3 (line 3): SQLSTATE 52003 (SQLCODE -143): z, t"},
      {"CREATE TRIGGER a AFTER INSERT ON missing FOR EACH ROW BEGIN DELETE FROM log END",
       "statement 3 (line 3): SQLSTATE 52W01 (SQLCODE -141): missing"},
      {"CREATE TRIGGER a AFTER INSERT ON t BEGIN DELETE FROM END", "statement 3 (line 3): a syntax error near line 3"},
      // A second trigger of one name on one table (names compare as the
      // database compares them), whatever its event.
      {"CREATE TRIGGER a AFTER INSERT ON t FOR EACH ROW BEGIN DELETE FROM log END;\n"
       "CREATE TRIGGER A BEFORE UPDATE ON t FOR EACH ROW BEGIN DELETE FROM log END",
       "statement 4 (line 4): SQLSTATE 52010 (SQLCODE -110): A, t"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.trigger);
    EXPECT_EQ(build_with(std::string(kTables) + k.trigger), 3);
    EXPECT_NE(error.find(k.message), std::string::npos) << error;
    EXPECT_NE(access(db_path.c_str(), F_OK), 0) << "no file is left";
  }
}

TEST_F(TriggerTest, OneTriggerNameOnTwoTablesMakesTwoTriggersThatFireOnce) {
  open(std::string(kTables) +
       "CREATE TABLE u (k INTEGER);\n"
       "CREATE TRIGGER noted AFTER INSERT ON t FOR EACH ROW BEGIN INSERT INTO log VALUES (1, 't') END;\n"
       "CREATE TRIGGER noted AFTER INSERT ON u FOR EACH ROW BEGIN INSERT INTO log VALUES (2, 'u') END;\n");
  EXPECT_EQ(run("insert into t values (1, 0, 0)"), 0);
  EXPECT_EQ(run("insert into u values (1)"), 0);
  EXPECT_EQ(select("select n, what from log order by n"), "1|t;2|u;");
}

// A body's cursors are declared through the cursor requests and go when
// their compound statement ends; the connection keeps none of them.
TEST_F(TriggerTest, ABodysCursorsGoWithItsBlock) {
  open(std::string(kTables) +
       "CREATE TRIGGER looked AFTER INSERT ON t FOR EACH ROW\n"
       "  BEGIN DECLARE rows CURSOR FOR SELECT x FROM t; DECLARE again CURSOR USING query;"
       " INSERT INTO log VALUES (7, 'seen') END;\n");
  ASSERT_EQ(run("create variable query varchar(40)"), 0);
  ASSERT_EQ(run("set query = 'select k from t'"), 0);
  EXPECT_EQ(run("insert into t values (1, 2, 0)"), 0);
  EXPECT_EQ(select("select n, what from log"), "7|seen;");
  EXPECT_EQ(run("insert into t values (2, 3, 0)"), 0);
  EXPECT_EQ(select("select n, what from log"), "7|seen;7|seen;");
  conn_set_current(a);
  EXPECT_EQ(a->cursors, nullptr);
  EXPECT_EQ(a->statements, nullptr) << "nothing of a firing's declarations stays";
}

}  // namespace

namespace {

TEST_F(TriggerTest, BeforeRowValuesReachTheKeysAndEveryRowOfAnInsertFromAQuery) {
  open(std::string(kTables) +
       "CREATE TABLE src (n INTEGER);\n"
       "CREATE TRIGGER shift BEFORE UPDATE ON t REFERENCING NEW AS now FOR EACH ROW\n"
       "  BEGIN SET now.k = now.k + 100 END;\n"
       "CREATE TRIGGER fill BEFORE INSERT ON t REFERENCING NEW AS fresh FOR EACH ROW\n"
       "  BEGIN IF fresh.y IS NULL THEN SET fresh.y = fresh.x * 10 END IF END;\n");
  for (int n = 1; n <= 4; n++) ASSERT_EQ(run("insert into src values (" + std::to_string(n) + ")"), 0);
  EXPECT_EQ(run("insert into t (k, x) select n, n + 1 from src"), 0);
  EXPECT_EQ(run("insert into t values (9, 1, 5)"), 0);
  EXPECT_EQ(select("select k, x, y from t order by k"), "1|2|20;2|3|30;3|4|40;4|5|50;9|1|5;");
  // The key a BEFORE UPDATE trigger assigns is the key the index finds.
  EXPECT_EQ(run("update t set x = 0 where k <= 2"), 0);
  EXPECT_EQ(select("select k, x from t where k = 101"), "101|0;");
  EXPECT_EQ(select("select k, x from t where k = 102"), "102|0;");
  EXPECT_EQ(select("select count(*) from t where k <= 2"), "0;");
  EXPECT_EQ(run("update t set x = 7 where k = 3"), 0);
  EXPECT_EQ(run("update t set x = 7 where k = 4"), 0);
  EXPECT_EQ(select("select k from t order by k"), "9;101;102;103;104;");
}

}  // namespace

namespace {

TEST_F(TriggerTest, ACallIsDescribedByItsProceduresParameters) {
  open(kTables);
  conn_set_current(system_connection());
  std::string text = host_long("create procedure p(in a integer, out b integer, inout c decimal(10,2)) "
                               "result (d date) begin delete from log end");
  system_row(15, {{1, 1}, {2, 0}, {3, 0, "p"}, {4, 0, text.c_str()}});
  struct Param {
    int seq, mode;
    const char *in, *out, *name;
    int domain, width, scale;
  } params[] = {{0, 0, "Y", "N", "a", TYPE_INT, 4, 0},
                {1, 0, "N", "Y", "b", TYPE_INT, 4, 0},
                {2, 0, "Y", "Y", "c", TYPE_DECIMAL, 10, 2},
                {3, 1, "N", "Y", "d", TYPE_DATE, 4, 0}};
  for (const Param& q : params)
    system_row(16, {{1, 1}, {2, q.seq}, {3, q.mode}, {4, 0, q.in}, {5, 0, q.out}, {6, q.domain}, {7, q.width},
                    {8, q.scale}, {9, 0, q.name}});
  conn_set_current(a);
  for (bool assigns : {false, true}) {
    SCOPED_TRACE(assigns ? "assigns" : "plain");
    StatementRecord* root = req_parse_text(assigns ? "? = call p(?, ?, ?)" : "call p(?, ?, ?)", 's');
    ASSERT_NE(root, nullptr);
    sqltest::ClientArea out(6);
    int16_t indicators[6] = {};
    for (uint16_t i = 0; i < 6; i++) out.bind(i, 0, 0, nullptr, &indicators[i]);
    err_set(0);
    uint16_t next = proc_describe_params(root->node, out.address(), 0);
    EXPECT_EQ(err_pending(), 0u);
    std::vector<std::string> described;
    for (uint16_t i = 0; i < next; i++) {
      SqlVar& v = out.var(i);
      described.push_back(std::string(v.sqlname, v.name_length) + " " + std::to_string(v.sqltype & ~1) + " " +
                          std::to_string(v.sqllen) + " " + std::to_string((uint16_t)indicators[i]));
    }
    std::vector<std::string> expected = {"b 496 4 32768", "c 484 " + std::to_string(10 + 256 * 2) + " 49152",
                                         "d 384 " + std::to_string(strlen(option_text(OPT_DATE_FORMAT))) + " 0"};
    if (assigns) expected.insert(expected.begin(), "p 496 4 32768");
    EXPECT_EQ(described, expected);
    // The arguments' entries of the input descriptor.
    sqltest::ClientArea in(4);
    int16_t marks[4] = {};
    for (uint16_t i = 0; i < 4; i++) in.bind(i, 0, 0, nullptr, &marks[i]);
    proc_describe_call_args(root->node, in.address());
    std::vector<int> got(marks, marks + (assigns ? 4 : 3));
    std::vector<int> want = {(int16_t)0x5000, (int16_t)0x9000, (int16_t)0xD000};
    if (assigns) want.insert(want.begin(), (int16_t)0x9000);
    EXPECT_EQ(got, want);
    ptree_destroy_statement(root);
  }
  // A procedure whose body calls p takes p's result columns; one whose body
  // holds a query takes the query's, wherever the CALL stands.
  for (auto [body, name, type] : {std::tuple{"begin declare n int; call p(1, n, n) end", "d", TYPE_DATE},
                                  std::tuple{"begin call p(1, 2, 3); select n from log end", "n", TYPE_INT}}) {
    SCOPED_TRACE(body);
    conn_set_current(a);
    err_set(0);
    StatementRecord* root = req_parse_text((std::string("create procedure q() ") + body).c_str(), 's');
    ASSERT_NE(root, nullptr);
    auto* q = static_cast<front::ProcedureRecord*>(root->node);
    ASSERT_EQ(root->kind, 39);
    ASSERT_TRUE(q->result_columns != nullptr);
    EXPECT_STREQ(q->result_columns->name, name);
    EXPECT_EQ(q->result_columns->type->type + 0, type);
    EXPECT_TRUE(q->result_columns->next == nullptr);
    EXPECT_EQ(err_pending(), 0u);
    ptree_destroy_statement(root);
  }
}

// The result columns of a procedure's query as a text: "name type length
// scale" each, ";" after each.
std::string columns_text(const front::ParamColumnDef* c) {
  std::string out;
  for (; c; c = c->next)
    out += std::string(c->name) + " " + std::to_string(c->type->type) + " " + std::to_string(c->type->length) +
           " " + std::to_string(c->type->scale) + ";";
  return out;
}

// What a described descriptor holds: "name client-type length" each.
std::string described_text(sqltest::ClientArea& out) {
  std::string text;
  for (uint16_t i = 0; i < out.area()->sqld; i++) {
    SqlVar& v = out.var(i);
    text += std::string(v.sqlname, v.name_length) + " " + std::to_string(v.sqltype & ~1) + " " +
            std::to_string(v.sqllen) + ";";
  }
  return text;
}

TEST_F(TriggerTest, AProcedureWithoutResultColumnsTakesThoseOfItsBodysQuery) {
  open(std::string(kTables) +
       "CREATE TABLE items (k INTEGER NOT NULL PRIMARY KEY, price DECIMAL(10,2), label CHAR(20), seen DATE);\n");
  const std::string date = std::to_string(strlen(option_text(OPT_DATE_FORMAT)));
  auto code = [](uint16_t type) { return std::to_string(type); };
  struct Case {
    const char* text;
    std::string columns;
  } cases[] = {
      // Names, types, lengths and scales as DESCRIBE gives them: the alias,
      // the column, the expression's text; NULL as a smallint.
      {"create procedure q() begin select k, price, label as name, seen, k + 1, null from items end",
       "k " + code(TYPE_INT) + " 4 0;price " + code(TYPE_DECIMAL) + " 10 2;name " + code(TYPE_FIXCHAR) +
           " 20 0;seen " + code(TYPE_DATE) + " " + date + " 0;k+1 " + code(TYPE_INT) + " 4 0;null " +
           code(TYPE_SMALLINT) + " 2 0;"},
      // The first query that gives a result set, inside an IF; SELECT INTO
      // gives none.
      {"create procedure q() begin declare n int; select k into n from items where k = 1; "
       "if n > 0 then select what, n from log end if; select k from items end",
       "what " + code(TYPE_FIXCHAR) + " 20 0;n " + code(TYPE_INT) + " 4 0;"},
      {"create procedure q() begin declare n int; select k into n from items where k = 1 end", ""},
      // A body's variable is not known to the describe: NULL, as DESCRIBE
      // gives a name it cannot bind.
      {"create procedure q() begin declare x int; select x, k from items end",
       "x " + code(TYPE_SMALLINT) + " 2 0;k " + code(TYPE_INT) + " 4 0;"},
      // A query that does not compile: no columns and no status.
      {"create procedure q() begin select k from nowhere end", ""},
      {"create procedure q() begin select k from items group by price end", ""},
      // Written result columns stay.
      {"create procedure q() result (z smallint) begin select k from items end",
       "z " + code(TYPE_SMALLINT) + " -1 0;"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.text);
    conn_set_current(a);
    err_set(0);
    StatementRecord* root = req_parse_text(k.text, 's');
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(err_pending(), 0u);
    ASSERT_EQ(root->kind, 39);
    EXPECT_EQ(columns_text(static_cast<front::ProcedureRecord*>(root->node)->result_columns), k.columns);
    ptree_destroy_statement(root);
  }
  // The system connection derives nothing (it loads stored procedures).
  conn_set_current(system_connection());
  StatementRecord* root = req_parse_text(cases[0].text, 's');
  ASSERT_NE(root, nullptr);
  EXPECT_TRUE(static_cast<front::ProcedureRecord*>(root->node)->result_columns == nullptr);
  ptree_destroy_statement(root);
}

TEST_F(TriggerTest, ACallOfAProcedureWithAQueryIsDescribedByItsColumnsThroughTheRequests) {
  open(std::string(kTables) +
       "CREATE TABLE items (k INTEGER NOT NULL PRIMARY KEY, price DECIMAL(10,2), label CHAR(20), seen DATE);\n");
  const char* query = "select k, price, label as name, seen, k * 2 from items";
  conn_set_current(a);
  err_set(0);
  // CREATE PROCEDURE prepared: its record holds the query's columns (the
  // parameter is a name the describe cannot bind: NULL).
  std::string create = std::string("create procedure listing(in low int) begin ") + query + " where k > low end";
  PreparedStatement* made = req_prepare_text(0, 0, create.c_str(), nullptr);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(err_pending(), 0u);
  auto* record = static_cast<front::ProcedureRecord*>(made->parse->node);
  ASSERT_TRUE(record->result_columns != nullptr);
  // Stored as its creator stores it: the text, and one RESULT row per column.
  conn_set_current(system_connection());
  std::string text = host_long(create.c_str());
  system_row(15, {{1, 1}, {2, 0}, {3, 0, "listing"}, {4, 0, text.c_str()}});
  system_row(16, {{1, 1}, {2, 0}, {3, 0}, {4, 0, "Y"}, {5, 0, "N"}, {6, TYPE_INT}, {7, 4}, {8, 0}, {9, 0, "low"}});
  int seq = 1;
  for (const front::ParamColumnDef* c = record->result_columns; c; c = c->next, seq++)
    system_row(16, {{1, 1}, {2, seq}, {3, 1}, {4, 0, "N"}, {5, 0, "Y"}, {6, c->type->type}, {7, c->type->length},
                    {8, c->type->scale}, {9, 0, c->name}});
  conn_set_current(a);
  // DESCRIBE of the CALL gives what DESCRIBE of the query gives.
  PreparedStatement* call = req_prepare_text(0, 0, "call listing(?)", nullptr);
  PreparedStatement* select = req_prepare_text(0, 0, query, nullptr);
  ASSERT_NE(call, nullptr);
  ASSERT_NE(select, nullptr);
  sqltest::ClientArea of_call(8), of_select(8);
  req_describe_statement(call, of_call.address(), REQ_DESCRIBE_OUTPUT);
  EXPECT_EQ(err_pending(), 0u);
  req_describe_statement(select, of_select.address(), REQ_DESCRIBE_OUTPUT);
  EXPECT_EQ(err_pending(), 0u);
  EXPECT_EQ(of_call.area()->sqld, 5);
  EXPECT_EQ(described_text(of_call), described_text(of_select));
  EXPECT_EQ(std::string(of_call.var(2).sqlname), "name");
  EXPECT_EQ(std::string(of_call.var(4).sqlname), "k*2");
  // Its input: the host variable, marked as the IN parameter's argument.
  sqltest::ClientArea in(2);
  int16_t marks[2] = {};
  for (uint16_t i = 0; i < 2; i++) in.bind(i, 0, 0, nullptr, &marks[i]);
  req_describe_statement(call, in.address(), REQ_DESCRIBE_INPUT);
  EXPECT_EQ(err_pending(), 0u);
  EXPECT_EQ(in.area()->sqld, 1);
  EXPECT_EQ(marks[0], (int16_t)0x5000);
}

}  // namespace

namespace {

TEST_F(TriggerTest, ACallsArgumentsBindToItsParametersAndOutValuesGoBack) {
  open(kTables);
  conn_set_current(system_connection());
  std::string text = host_long("create procedure p(in a integer, inout b integer, out c integer) "
                               "begin set b = b + a; set c = a * 10 end");
  system_row(15, {{1, 1}, {2, 0}, {3, 0, "p"}, {4, 0, text.c_str()}});
  struct Param {
    int seq;
    const char *in, *out, *name;
  } params[] = {{0, "Y", "N", "a"}, {1, "Y", "Y", "b"}, {2, "N", "Y", "c"}};
  for (const Param& q : params)
    system_row(16, {{1, 1}, {2, q.seq}, {3, 0}, {4, 0, q.in}, {5, 0, q.out}, {6, TYPE_INT}, {7, 4}, {8, 0},
                    {9, 0, q.name}});
  conn_set_current(a);
  ASSERT_EQ(run("insert into log values (0, 'one')"), 0);
  ASSERT_EQ(run("create variable x int"), 0);
  ASSERT_EQ(run("create variable y int"), 0);
  ASSERT_EQ(run("create variable a int"), 0);
  ASSERT_EQ(run("set x = 5"), 0);
  ASSERT_EQ(run("set a = 1000"), 0);
  struct Case {
    const char* call;
    int code;
    const char* after;  // x, y, a afterwards
  } cases[] = {
      {"call p(2, x, y)", 0, "7|20|1000;"},
      {"call p(b = x, a = 3, c = y)", 0, "10|30|1000;"},
      // The caller's a is the argument, not the parameter of that name.
      {"call p(a, x, y)", 0, "1010|10000|1000;"},
      {"call p(2)", -154, "1010|10000|1000;"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.call);
    err_set(0);
    StatementRecord* root = req_parse_text(k.call, 's');
    ASSERT_NE(root, nullptr);
    auto* call = static_cast<CallRecord*>(root->node);
    ProcedureDef* d = proc_find_or_fail(call);
    ASSERT_TRUE(d != nullptr);
    ActivationPair pair = {};
    if (proc_call_start(&pair, d, nullptr, call->arguments)) proc_interpret(pair, 0);
    EXPECT_EQ(sqlcode_from_status(err_pending()), k.code);
    err_set(0);
    cat_procedure_release(d);
    ptree_destroy_statement(root);
    EXPECT_EQ(a->scope, 0);
    EXPECT_EQ(select("select x, y, a from log"), k.after) << "(log holds one row)";
  }
}

}  // namespace

namespace {

TEST_F(TriggerTest, AReferentialTriggerWhoseTextDoesNotParseRefusesItsRowOperation) {
  open("CREATE TABLE dept (id INTEGER NOT NULL PRIMARY KEY);\n"
       "CREATE TABLE emp (id INTEGER NOT NULL PRIMARY KEY, dept INTEGER REFERENCES dept ON DELETE CASCADE);\n");
  ASSERT_EQ(run("insert into dept values (1)"), 0);
  ASSERT_EQ(run("insert into emp values (10, 1)"), 0);
  ASSERT_EQ(run("commit"), 0);
  TableDef* dept = table("dept");
  ASSERT_NE(dept, nullptr);
  TriggerDef* action = dept->triggers[DML_DELETE];
  ASSERT_TRUE(action != nullptr);
  uint16_t id = action->id, dept_id = dept->id, emp_id = action->foreign_table, key = action->foreign_key;
  EXPECT_EQ(action->action + 0, 1);
  cat_table_release(dept);
  // The stored action's text spoiled: the row again with a text that does
  // not parse.
  conn_set_current(system_connection());
  ddl_delete_catalog_rows(CAT_COLUMN(17, 1), id, 0, 0);
  txn_commit();  // the catalog's logged delete, made durable
  std::string text = host_long("create trigger REFACTION before delete on");
  system_row(17, {{1, id}, {2, dept_id}, {3, 0, "D"}, {4, 0, "B"}, {6, emp_id}, {7, key}, {8, 0, "C"},
                  {10, 0, text.c_str()}});
  restart();
  db_current->options[2] |= DBO3_TRIGGERS;
  db_current->options[0] |= DBO1_UNDO;
  disconnect(a);
  a = connect_as("DBA");
  EXPECT_EQ(run("delete from dept where id = 1"), -131);
  EXPECT_EQ(select("select id from dept"), "1;");
  EXPECT_EQ(select("select id, dept from emp"), "10|1;");
}

}  // namespace


namespace {

TEST_F(TriggerTest, TheProcedureCacheAnswersForTheOnlyProcedureOfANameAndMarksNoneOfTwo) {
  open(kTables);
  conn_set_current(system_connection());
  std::string text = host_long("create procedure p() begin delete from log end");
  system_row(15, {{1, 1}, {2, 2}, {3, 0, "p"}, {4, 0, text.c_str()}});
  system_row(15, {{1, 2}, {2, 0}, {3, 0, "q"}, {4, 0, text.c_str()}});
  system_row(15, {{1, 3}, {2, 5}, {3, 0, "q"}, {4, 0, text.c_str()}});
  conn_set_current(a);
  // Only user 2 has p: cached with the mark, found again with the catalog
  // row gone.
  uint16_t owners[] = {7, 2, 0xFFFF};
  Status s = 1;
  ProcedureDef* p = cat_procedure_use_by_name(owners, "p", &s);
  ASSERT_TRUE(p != nullptr);
  EXPECT_EQ(p->creator + 0, 2);
  EXPECT_TRUE(p->flags & PROC_FLAG_ONLY_ONE);
  cat_procedure_release(p);
  conn_set_current(system_connection());
  EXPECT_EQ(ddl_delete_catalog_rows(CAT_COLUMN(15, 1), 1, 0, 0), 1);
  txn_commit();  // the catalog's logged delete, made durable
  conn_set_current(a);
  EXPECT_EQ(cat_procedure_use_by_name(owners, "p", &s), p);
  cat_procedure_release(p);
  // Two of one name: both loaded on the first call, neither marked.
  uint16_t fives[] = {5, 0xFFFF};
  ProcedureDef* q = cat_procedure_use_by_name(fives, "q", &s);
  ASSERT_TRUE(q != nullptr);
  EXPECT_EQ(q->creator + 0, 5);
  int loaded = 0;
  for (ProcedureDef* d = cat_state()->procedures; d; d = d->next)
    if (d->name && !strcmp(d->name->text, "q")) {
      loaded++;
      EXPECT_FALSE(d->flags & PROC_FLAG_ONLY_ONE);
    }
  EXPECT_EQ(loaded, 2);
  cat_procedure_release(q);
}

}  // namespace

namespace {

TEST_F(TriggerTest, AnAbortInsideABodyLeavesTheConnectionAsTheTriggerFoundIt) {
  open(std::string(kTables) +
       "CREATE TRIGGER noted AFTER INSERT ON t REFERENCING NEW AS fresh FOR EACH ROW\n"
       "  BEGIN DECLARE seen INT; DECLARE rows CURSOR FOR SELECT k FROM t; SET seen = fresh.x;\n"
       "  BEGIN DECLARE deeper INT; INSERT INTO log VALUES (seen, traceback(*)) END END;\n");
  // The statement-text routine stands in for an engine failure inside the
  // body: it ends the request.
  FsysTextRoutine installed = fsys_text_routine;
  fsys_text_routine = [](uint16_t, Value*, Value*) -> int16_t { task_abort(77); };
  conn_set_current(a);
  err_set(0);
  static StatementRecord* statement;
  statement = req_parse_text("insert into t values (1, 5, 0)", 's');
  ASSERT_NE(statement, nullptr);
  int32_t code = task_run_protected_arg([](uint32_t) { stmt_execute(statement, 0, 0); }, 0);
  fsys_text_routine = installed;
  ptree_destroy_statement(statement);
  EXPECT_EQ(code, 77);
  EXPECT_EQ(a->scope, 0);
  EXPECT_TRUE(a->running_procedure == nullptr);
  EXPECT_TRUE(a->bindings == nullptr);
  UserRecord* dba = user_find_by_name("DBA");
  EXPECT_EQ(a->effective_user, dba);
  user_release(dba);
  // Nothing of the abandoned call stays: its variables and cursor are gone,
  // its activation slot is free and its body heap unloaded again.
  EXPECT_TRUE(a->cursors == nullptr);
  EXPECT_EQ(a->variable_uses, 0);
  TableDef* t = table("t");
  ASSERT_NE(t, nullptr);
  ProcedureDef* body = t->triggers[DML_INSERT + 2]->body;
  EXPECT_EQ(body->body_heap.users, 0);
  cat_body_acquire(body);
  ActivationTable* slots = cat_activation_table(body);
  for (uint16_t i = 0; i < slots->slot_count; i++) EXPECT_TRUE(slots->slots[i] == nullptr) << i;
  cat_body_release(body);
  cat_table_release(t);
  // The connection goes on.
  txn_rollback();
  EXPECT_EQ(run("insert into t values (2, 6, 0)"), 0);
  EXPECT_EQ(select("select n from log"), "6;");
}

}  // namespace

namespace {

bool unloaded(const ProcedureDef* d) {
  return d->body_heap.users == 0 && cat_body_root(d) == nullptr &&
         ((uintptr_t)d->body_heap.heap & 0xF0000000u) == MEM_TEMP_PAGE_BASE;
}

// The pages an unloaded body heap last stood in.
std::set<uint8_t*> body_pages(ProcedureDef* d) {
  cat_body_acquire(d);
  std::set<uint8_t*> pages = heap_pages(d->body_heap.heap);
  cat_body_release(d);
  return pages;
}

// True when the body heap, loaded now, stands in none of those buffers.
bool body_moved(ProcedureDef* d, const OtherBuffers& elsewhere) {
  cat_body_acquire(d);
  bool apart = elsewhere.apart(d->body_heap.heap);
  cat_body_release(d);
  return apart;
}

// A body with a compound statement, IF, a loop, handlers, declarations of
// a variable, a cursor and an exception, and a CALL (the loop and the call
// are refused by the statement executor; a handler takes each refusal).
const char* kBusyBody =
    "BEGIN\n"
    "  DECLARE v INTEGER;\n"
    "  DECLARE rows CURSOR FOR SELECT k FROM t;\n"
    "  DECLARE dup EXCEPTION FOR SQLSTATE '23W01';\n"
    "  SET v = %s;\n"
    "  IF v > 10 THEN INSERT INTO log VALUES (v, 'big')\n"
    "  ELSEIF v > 5 THEN INSERT INTO log VALUES (v, 'middle')\n"
    "  ELSE INSERT INTO log VALUES (v, 'small') END IF;\n"
    "  BEGIN WHILE v > 0 LOOP SET v = v - 1 END LOOP\n"
    "  EXCEPTION WHEN OTHERS THEN INSERT INTO log VALUES (v, 'no loop') END;\n"
    "  BEGIN CALL elsewhere(v) EXCEPTION WHEN OTHERS THEN INSERT INTO log VALUES (v, 'no call') END;\n"
    "  BEGIN INSERT INTO t VALUES (1, 0, 0) EXCEPTION WHEN dup THEN INSERT INTO log VALUES (v + 100, 'dup') END\n"
    "END";

std::string busy_body(const char* value) {
  char text[1200];
  snprintf(text, sizeof text, kBusyBody, value);
  return text;
}

// A trigger's body heap is unloaded between firings; fired again after it
// came back in other buffers, the body does what it did the first time.
TEST_F(TriggerTest, ATriggerBodyRunsTheSameAfterItsHeapComesBackElsewhere) {
  open(std::string(kTables) + "CREATE TABLE src (n INTEGER);\n" +
       "CREATE TRIGGER busy AFTER INSERT ON src REFERENCING NEW AS fresh FOR EACH ROW\n" + busy_body("fresh.n") +
       ";\n");
  ASSERT_EQ(run("insert into t values (1, 0, 0)"), 0);
  TableDef* src = table("src");
  ASSERT_NE(src, nullptr);
  TriggerDef* busy = src->triggers[DML_INSERT + 2];
  ASSERT_TRUE(busy != nullptr && busy->body != nullptr);
  ProcedureDef* d = busy->body;
  EXPECT_TRUE(unloaded(d)) << "unloaded once compiled";
  EXPECT_EQ(run("insert into src values (3)"), 0);
  EXPECT_EQ(select("select n, what from log order by what, n"),
            "103|dup;3|no call;3|no loop;3|small;");
  EXPECT_TRUE(unloaded(d)) << "unloaded after the firing";
  ASSERT_EQ(run("delete from log"), 0);
  {
    OtherBuffers elsewhere(body_pages(d));
    ASSERT_TRUE(elsewhere.all_held());
    EXPECT_EQ(run("insert into src values (3)"), 0);
    EXPECT_EQ(select("select n, what from log order by what, n"),
              "103|dup;3|no call;3|no loop;3|small;");
    EXPECT_TRUE(unloaded(d));
    EXPECT_TRUE(body_moved(d, elsewhere));
  }
  // A statement that fires it for two rows: each firing loads and unloads.
  ASSERT_EQ(run("delete from log"), 0);
  EXPECT_EQ(run("insert into src select x + 7 from t union all select 12 from t"), 0);
  EXPECT_EQ(select("select n, what from log where what = 'middle' or what = 'big' order by n"),
            "7|middle;12|big;");
  EXPECT_TRUE(unloaded(d));
  cat_table_release(src);
}

// A procedure compiled from its text as the cache compiles one.
ProcedureDef* compile_procedure(uint16_t id, const std::string& text) {
  Value* v = val_new(nullptr, 0);
  val_set_type(v, TYPE_LONG_VARCHAR, 32767, 0);
  std::string host = host_long(text.c_str());
  type_from_host(v, host.data(), 0);
  v->state = VAL_VALID;
  ProcedureDef* d = cat_compile_procedure(id, 0, "p", v);
  val_free(v);
  return d;
}

// Calls it with no arguments: 1 when it ran without error.
bool call_procedure(ProcedureDef* d) {
  err_set(0);
  ActivationPair pair = {};
  if (!proc_call_start(&pair, d, nullptr, nullptr)) return false;
  proc_interpret(pair, 0);
  return err_pending() == 0;
}

// A body whose parse holds a record the loader cannot relocate (a comment
// too long for a typed block) keeps its heap loaded, and runs all the same.
TEST_F(TriggerTest, ABodyWithAnUnrelocatableCommentStaysLoaded) {
  open(kTables);
  conn_set_current(a);
  ProcedureDef* d = compile_procedure(
      201, "create procedure p() begin -- " + std::string(300, 'c') + "\n insert into log values (1, 'noted') end");
  ASSERT_TRUE(d != nullptr && cat_body_root(d) != nullptr);
  EXPECT_EQ(d->body_heap.users, 1);
  for (int i = 0; i < 2; i++) EXPECT_TRUE(call_procedure(d)) << sqlcode_from_status(err_pending());
  EXPECT_EQ(select("select n, what from log"), "1|noted;1|noted;");
  EXPECT_EQ(d->body_heap.users, 1);
  EXPECT_EQ(mem_block_tag(cat_body_root(d)), PTREE_TAG_STATEMENT);
}

// A procedure's body heap the same way, called twice across a reload.
TEST_F(TriggerTest, AProcedureBodyRunsTheSameAfterItsHeapComesBackElsewhere) {
  open(kTables);
  ASSERT_EQ(run("insert into t values (1, 0, 0)"), 0);
  conn_set_current(a);
  ProcedureDef* d = compile_procedure(200, "create procedure p() " + busy_body("8"));
  ASSERT_TRUE(d != nullptr && d->body_heap.heap != nullptr);
  EXPECT_TRUE(unloaded(d));
  auto call = [&] {
    EXPECT_TRUE(call_procedure(d)) << sqlcode_from_status(err_pending());
    EXPECT_EQ(a->scope, 0);
    EXPECT_TRUE(unloaded(d));
  };
  const char* seen = "108|dup;8|middle;8|no call;8|no loop;";
  call();
  EXPECT_EQ(select("select n, what from log order by what, n"), seen);
  ASSERT_EQ(run("delete from log"), 0);
  OtherBuffers elsewhere(body_pages(d));
  ASSERT_TRUE(elsewhere.all_held());
  call();
  EXPECT_EQ(select("select n, what from log order by what, n"), seen);
  EXPECT_TRUE(body_moved(d, elsewhere));
}

}  // namespace
