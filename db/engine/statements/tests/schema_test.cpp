// Databases the builder writes with a schema: the tables, keys, indexes and
// views of the schema text created as the DBA, their ids and catalog rows,
// refusals that leave no file, the format raise of a first default, and a
// schema's tables loaded by the engine's start-up, filled and read back with
// SELECT through the query compiler and the cursor.
#include <unistd.h>

#include "engine/statements/ddltable.h"
#include "engine/statements/qcompile.h"
#include "engine/statements/stmtexec.h"
#include "engine/statements/tests/client_area.h"
#include "engine/statements/tests/catalog_fixture.h"
#include "engine/statements/tran.h"
#include "engine/catalog/users.h"
#include "engine/query/pexec.h"
#include "engine/sql/reqparse.h"
#include "engine/sql/ptree.h"
#include "engine/base/memheap.h"
#include "schema.h"

namespace {

using namespace cattest;

// Builds a database file from schema text, starts the engine on it and keeps one DBA connection
// that the lookups, inserts and selects share. The path is build_with(), then open(), which adds
// the start and the connection; tests of refused schemas stop after build_with() and read the
// builder's exit code and message. Objects are checked through the catalog structures and through
// SELECTs on the system tables, so both the loaded form and the stored rows are covered. A table
// obtained here is held in use until the test releases it.
class SchemaTest : public CatalogDbTest {
 protected:
  Connection* a = nullptr;
  // The builder's message from the latest build_with(). It is emptied before each build, so a loop
  // over several schemas never matches against an earlier text.
  std::string error;
  // Builds DB.DB from the schema text; the builder's exit code.
  int build_with(const std::string& schema, ozsqlmk::Options o = {}) {
    // The path is set before anything can fail, because tests of refused schemas check afterwards
    // that no file exists there. Each build in a test uses the same name.
    db_path = dir.file("DB.DB");
    std::string why;
    // The options came in by value, so the statements split here go into this call's copy and the
    // caller's options stay as they were.
    EXPECT_TRUE(ozsqlmk::split_schema(schema, &o.schema, &why)) << why;
    error.clear();
    return ozsqlmk::write_database(db_path, o, &error);
  }
  void open(const std::string& schema, ozsqlmk::Options o = {}) {
    ASSERT_EQ(build_with(schema, o), 0) << error;
    start();
    // With no DBA named in the options the connection is made as "DBA"; otherwise as the name
    // given, such as BOSS.
    a = connect_as(o.dba.empty() ? "DBA" : o.dba.c_str());
  }
  void TearDown() override {
    // The connection goes before the user cache is flushed, and both before the base class takes
    // the database down. In tests that only call build_with() the pointer is still null here.
    disconnect(a);
    user_cache_flush();
    CatalogDbTest::TearDown();
  }
  // Looks the name up among the owners the connection's effective user may see, so no owner has to
  // be written. The indexes are loaded here because index_named() and the tests walk the table's
  // list directly. The caller gives the use back with cat_table_release().
  TableDef* table(const char* name) {
    conn_set_current(a);
    Status s = 0;
    TableDef* t = cat_table_use_by_name(user_candidate_owners(a->effective_user), name, &s);
    if (t) cat_load_table_indexes(t);
    return t;
  }
  // Works only on a table whose indexes are loaded, as table() leaves it. The comparison is exact
  // in case and spacing, and entries without a name are passed over; null means no match.
  IndexDef* index_named(TableDef* t, const char* name) {
    for (IndexDef* ix = t->indexes; ix; ix = ix->next)
      if (ix->name && !strcmp(ix->name->text, name)) return ix;
    return nullptr;
  }
  // Rows come back as one string, with '|' between columns and ';' after each row, or as "error"
  // and the SQLCODE when the query fails.
  std::string select(const std::string& text) { return select_rows(a, text); }
  // The names DESCRIBE gives the query's result columns, "a|b|c".
  std::string labels(const std::string& text) {
    conn_set_current(a);
    err_set(0);
    StatementRecord* root = req_parse_text(text.c_str(), 's');
    EXPECT_NE(root, nullptr) << text;
    if (!root) return "parse error";
    // Room for eight result columns; the widest query passed to labels() gives three.
    sqltest::ClientArea out(8);
    uint16_t n = stmt_describe_into_sqlda(static_cast<OrderedQuery*>(root->node), out.address(), 0, nullptr);
    // The pending status has to be turned into text before the next line clears it.
    std::string names = err_pending() ? "error " + std::to_string(sqlcode_from_status(err_pending())) : "";
    err_set(0);
    for (uint16_t i = 0; i < n; i++) names += (i ? "|" : "") + std::string(out.var(i).sqlname);
    ptree_destroy_statement(root);
    return names;
  }
  // Fills the columns in table order, one value each, until either the columns or the values run
  // out. Values are written as 32-bit integers, so it suits INTEGER columns only. The vector is
  // freed here after the insert.
  void insert(TableDef* t, std::initializer_list<int32_t> values) {
    ValueVector* v = vec_for_table(t);
    auto it = values.begin();
    for (ColumnDef* c = t->columns; c && it != values.end(); c = c->next, ++it) {
      Value* x = vec_get(v, c->position);
      type_clear(x);
      x->d.i32 = *it;
      x->state = VAL_VALID;
    }
    RowId r = {0, ROW_NO_SLOT};
    EXPECT_EQ(dml_table_insert(t, v, &r), 0u);
    vec_free(v);
  }
};

TEST_F(SchemaTest, TheSchemasTablesKeysAndIndexesAreMadeAsTheDba) {
  ozsqlmk::Options o;
  o.dba = "BOSS";
  o.password = "a secret";
  open("-- the company\n"
       "CREATE TABLE dept (id INTEGER NOT NULL PRIMARY KEY, name CHAR(20) NOT NULL, UNIQUE (name));\n"
       "CREATE TABLE t (a INTEGER NOT NULL, b INTEGER NOT NULL, c INTEGER, d DECIMAL, s CHAR,\n"
       "  UNIQUE (a, b), UNIQUE (c));\n"
       "CREATE UNIQUE INDEX t_by_d ON t (d DESC, a);\n"
       "CREATE GLOBAL TEMPORARY TABLE scratch (k INTEGER PRIMARY KEY, v INTEGER);\n"
       "CREATE VIEW big AS SELECT a, b FROM t WHERE a > 10;\n",
       o);
  UserRecord* boss = a->effective_user;
  ASSERT_NE(boss, nullptr);
  TableDef* dept = table("dept");
  ASSERT_NE(dept, nullptr);
  // The first table of this schema gets id 19, and the others follow in the order written: t 20,
  // scratch 21, the view big 22. Indexes do not use up table ids.
  EXPECT_EQ(dept->id, 19);
  EXPECT_EQ(dept->creator, boss->number);
  EXPECT_NE(cat_primary_key_of(dept), nullptr);
  // A UNIQUE clause without a name is found under the table's name and its column list. The list
  // has no blank after the comma, so "UNIQUE (a, b)" on t becomes "t UNIQUE (a,b)".
  IndexDef* name = index_named(dept, "dept UNIQUE (name)");
  ASSERT_NE(name, nullptr);
  // Adding 0 hands the macro a plain integer instead of a reference to the field itself.
  EXPECT_EQ(name->id + 0, 1) << "the primary key (id 0) does not raise the next id";
  EXPECT_EQ(cat_primary_key_of(dept)->id + 0, 0);
  TableDef* t = table("t");
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->id, 20);
  IndexDef* ab = index_named(t, "t UNIQUE (a,b)");
  IndexDef* c = index_named(t, "t UNIQUE (c)");
  IndexDef* d = index_named(t, "t_by_d");
  ASSERT_NE(ab, nullptr);
  ASSERT_NE(c, nullptr);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(ab->id + 0, 1);
  EXPECT_EQ(c->id + 0, 2) << "the second UNIQUE of the table";
  EXPECT_EQ(d->id + 0, 3);
  EXPECT_EQ(d->keys[0].column->column_id + 0, 4) << "the columns in the order written";
  // The index is on (d DESC, a): the first key has the ascending bit clear, and the second,
  // written without a direction, has it set.
  EXPECT_FALSE(d->keys[0].id_order & INDEX_KEY_ASCENDING);
  EXPECT_TRUE(d->keys[1].id_order & INDEX_KEY_ASCENDING);
  // Three steps from a lead over b and c to d, the DECIMAL column; the one after it is s.
  ColumnDef* dec = t->columns->next->next->next;
  EXPECT_EQ(dec->type->code, TYPE_DECIMAL);
  // The low byte of the length holds the precision, which for a plain DECIMAL comes from the
  // option.
  EXPECT_EQ(dec->length & 0xFF, option_precision());
  EXPECT_EQ(dec->next->length + 0, 1) << "CHAR without length";
  TableDef* scratch = table("scratch");
  ASSERT_NE(scratch, nullptr);
  EXPECT_EQ(scratch->kind, TABLE_KIND_TEMP);
  EXPECT_NE(cat_primary_key_of(scratch), nullptr) << "each connection's instance has its own tree";
  TableDef* big = table("big");
  ASSERT_NE(big, nullptr);
  EXPECT_TRUE(big->flags & TABLE_VIEW);
  EXPECT_EQ(big->id, 22);
  for (TableDef* x : {dept, t, scratch, big}) cat_table_release(x);
}

TEST_F(SchemaTest, AFailingStatementNamesItsLineAndLeavesNoFile) {
  struct Case {
    const char* schema;
    const char* message;
  } cases[] = {
      {"CREATE TABLE a (x INTEGER);\n\nCREATE TABLE a (y INTEGER);", "statement 2 (line 3): SQLSTATE 52010 (SQLCODE -110): a"},
      {"CREATE TABLE a (x INTEGER, PRIMARY KEY (z))", "statement 1 (line 1): SQLSTATE 52003 (SQLCODE -143): z"},
      {"CREATE TABLE a (x INTEGER);\nCREATE INDEX i ON a (x, nope)", "statement 2 (line 2): SQLSTATE 52003 (SQLCODE -143): nope"},
      {"CREATE TABLE a (x INTEGER);\nCREATE INDEX i ON b (x)", "statement 2 (line 2): SQLSTATE 52W01 (SQLCODE -141): b"},
      {"CREATE TABLE a (x INTEGER,\n  y INTEGR)", "statement 1 (line 1): a syntax error near line 2"},
      {"DROP TABLE a", "statement 1 (line 1): only CREATE TABLE, CREATE INDEX, CREATE VIEW and CREATE TRIGGER are accepted"},
      {"CREATE TABLE a (x INTEGER);\nCREATE INDEX i ON a (x);\nCREATE INDEX i ON a (x)",
       "statement 3 (line 3): SQLSTATE 52W04 (SQLCODE -111): i, a"},
      {"CREATE TABLE a (x INTEGER, y INTEGER);\nCREATE VIEW v (p) AS SELECT x, y FROM a",
       "statement 2 (line 2): the view names 1 columns, its query gives 2"},
      {"CREATE TABLE a (x INTEGER, y INTEGER);\nCREATE VIEW v AS SELECT x + 1 AS s, y + 1 AS S FROM a",
       "statement 2 (line 2): the view names column S twice"},
      {"CREATE VIEW v AS SELECT x FROM nothing", "statement 1 (line 1): SQLSTATE 52W01 (SQLCODE -141): nothing"},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(build_with(k.schema), 3) << k.schema;
    EXPECT_NE(error.find(k.message), std::string::npos) << error << " / " << k.message;
    EXPECT_NE(access(db_path.c_str(), F_OK), 0) << "no file is left: " << k.schema;
  }
  std::vector<ozsqlmk::SchemaStatement> statements;
  std::string why;
  EXPECT_FALSE(ozsqlmk::split_schema("CREATE TABLE a (x CHAR(2) DEFAULT 'ab;", &statements, &why));
  EXPECT_FALSE(ozsqlmk::split_schema("CREATE TABLE a (x INTEGER) /* no end", &statements, &why));
  // Drops whatever the two refused texts left in the list, so the count below belongs to the next
  // text alone.
  statements.clear();
  EXPECT_TRUE(ozsqlmk::split_schema("CREATE TABLE \"a;b\" (x CHAR(3) DEFAULT ';'); -- ; \n ; ;\nCREATE VIEW v AS SELECT 1",
                                    &statements, &why));
  ASSERT_EQ(statements.size(), 2u);
  EXPECT_EQ(statements[1].line, 3u);
}

TEST_F(SchemaTest, ForeignKeysAndTheirActionsAreMadeAsTheSchemaSays) {
  ozsqlmk::Options o;
  o.version = 9;
  open("CREATE TABLE dept (id INTEGER NOT NULL PRIMARY KEY, name CHAR(20) NOT NULL, UNIQUE (name));\n"
       "CREATE TABLE emp (id INTEGER NOT NULL PRIMARY KEY,\n"
       "  dept INTEGER REFERENCES dept ON UPDATE CASCADE ON DELETE SET NULL,\n"
       "  dname CHAR(20) DEFAULT 'none',\n"
       "  FOREIGN KEY by_name (dname) REFERENCES dept (name) ON DELETE SET DEFAULT ON UPDATE RESTRICT);\n"
       "CREATE TABLE badge (FOREIGN KEY holder REFERENCES emp ON DELETE CASCADE);\n",
       o);
  TableDef* emp = table("emp");
  TableDef* badge = table("badge");
  ASSERT_TRUE(emp && badge);
  EXPECT_EQ(emp->indexes->flags & INDEX_PRIMARY_KEY, INDEX_PRIMARY_KEY) << "the primary key stays first";
  // A foreign key is listed among the table's indexes. Written on a column without a name it takes
  // the column's name, here dept; otherwise the name after FOREIGN KEY.
  EXPECT_NE(index_named(emp, "dept"), nullptr);
  EXPECT_NE(index_named(emp, "by_name"), nullptr);
  EXPECT_NE(index_named(badge, "holder"), nullptr);
  EXPECT_NE(badge->columns, nullptr) << "the key column added";
  // The key holder lists no columns and badge has none, so a column is added under the name of
  // emp's primary key column, id.
  EXPECT_STREQ(badge->columns->name->text, "id");
  for (TableDef* x : {emp, badge}) cat_table_release(x);
  // Five actions are written but four rows appear, since RESTRICT stores none. In order they are
  // dept's update cascade and delete set null, by_name's delete set default, and badge's delete
  // cascade.
  EXPECT_EQ(select("SELECT event, trigger_time, referential_action FROM SYS.SYSTRIGGER ORDER BY trigger_id"),
            "C|B|C;D|B|N;D|B|D;D|B|C;");
  EXPECT_EQ(db_current->format_version, 10) << "the first action raised it";
}

TEST_F(SchemaTest, ARefusedActionNamesItsLineAndLeavesNoFile) {
  // The key lists no columns, so it uses f's own k, named like p's primary key. That column is NOT
  // NULL, which SET NULL cannot satisfy. The valid first statement does not save the file.
  EXPECT_EQ(build_with("CREATE TABLE p (k INTEGER PRIMARY KEY);\nCREATE TABLE f (k INTEGER NOT NULL,\n"
                       "  FOREIGN KEY REFERENCES p ON DELETE SET NULL)"),
            3);
  EXPECT_NE(error.find("statement 2 (line 2): SQLSTATE"), std::string::npos) << error;
  EXPECT_NE(error.find("(SQLCODE -195): k, f"), std::string::npos) << error;
  EXPECT_NE(access(db_path.c_str(), F_OK), 0);
}

TEST_F(SchemaTest, TheProcedureTablesOfUser0TakeTheirIdsAndAFirstDefaultRaisesTheFormat) {
  ozsqlmk::Options o;
  o.procedures = false;
  o.version = 6;
  open("CREATE VIEW v AS SELECT 1 FROM SYS_DOMAINS;\n"
       "CREATE TABLE SYSPROCEDURE (proc_id SMALLINT NOT NULL);\n"
       "CREATE TABLE SYSTRIGGER (trigger_id SMALLINT NOT NULL);\n"
       "CREATE TABLE plain (k INTEGER DEFAULT 3);\n",
       o);
  TableDef* v = table("v");
  TableDef* p = table("SYSPROCEDURE");
  TableDef* g = table("SYSTRIGGER");
  TableDef* plain = table("plain");
  ASSERT_TRUE(v && p && g && plain);
  // Ordinary objects count from 101 in this build, while the two procedure tables get the fixed
  // ids 15 and 17 and use up no number: v is 101 and plain, two statements later, 102.
  EXPECT_EQ(v->id, 101);
  EXPECT_EQ(p->id, 15);
  EXPECT_EQ(g->id, 17);
  EXPECT_EQ(plain->id, 102);
  EXPECT_EQ(plain->creator, 0);
  for (TableDef* x : {v, p, g, plain}) cat_table_release(x);
  EXPECT_EQ(db_current->format_version, 7) << "the first default raised it";
  EXPECT_EQ(select("SELECT domain_name FROM SYS_DOMAINS WHERE domain_id = 13"), "timestamp;");
  EXPECT_EQ(select("SELECT domain_name FROM SYS_DOMAINS WHERE domain_id = 14"), "time;");
}

TEST_F(SchemaTest, ASchemaIsLoadedByTheStartUpAndReadWithSelect) {
  open("CREATE TABLE dept (id INTEGER NOT NULL PRIMARY KEY, floor INTEGER);\n"
       "CREATE TABLE emp (id INTEGER NOT NULL PRIMARY KEY, dept INTEGER NOT NULL, pay INTEGER);\n"
       "CREATE INDEX emp_by_dept ON emp (dept);\n");
  TableDef* dept = table("dept");
  TableDef* emp = table("emp");
  ASSERT_TRUE(dept && emp);
  for (int32_t i = 1; i <= 3; i++) insert(dept, {i, i * 10});
  // The department is i % 3 + 1, so rows 3, 6 and 9 go to department 1, rows 1, 4 and 7 to 2, and
  // rows 2, 5 and 8 to 3. The pay sums are then 1800, 1200 and 1500.
  for (int32_t i = 1; i <= 9; i++) insert(emp, {i, i % 3 + 1, i * 100});
  cat_table_release(dept);
  cat_table_release(emp);
  EXPECT_EQ(select("SELECT d.floor, count(*), sum(e.pay) FROM dept d, emp e WHERE e.dept = d.id "
                   "GROUP BY d.floor ORDER BY 1"),
            "10|3|1800;20|3|1200;30|3|1500;");
  EXPECT_EQ(select("SELECT id FROM emp WHERE dept = 2 ORDER BY id DESC"), "7;4;1;");
  EXPECT_EQ(select("SELECT nothing FROM emp"), "error -143");
}

TEST_F(SchemaTest, AViewsColumnsAreStoredAndItsRowsReadAfterARestart) {
  open("CREATE TABLE t (a INTEGER NOT NULL PRIMARY KEY, b CHAR(10), c DECIMAL(8,2));\n"
       "CREATE VIEW big AS SELECT a, b AS label, c + 1 FROM t WHERE a > 1;\n"
       "CREATE VIEW pair (x, y) AS SELECT a, c FROM t;\n"
       "CREATE VIEW whole AS SELECT * FROM big;\n");
  // Name, domain, NULL allowed, width, scale of each view's rows of the
  // column table, as the catalog loader reads them.
  auto described = [&](const char* view) {
    return select(std::string("SELECT c.column_name, c.domain, c.nulls, c.width, c.scale FROM SYS.SYS_COLUMNS c, "
                              "SYS.SYS_TABLES t WHERE c.table_id = t.table_id AND t.table_name = '") +
                  view + "' ORDER BY c.column_id");
  };
  std::string integer = std::to_string(TYPE_INT), decimal = std::to_string(TYPE_DECIMAL),
              fixchar = std::to_string(TYPE_FIXCHAR);
  // The name of the third column is "c+1", without the blanks of the source text. Adding an
  // integer to DECIMAL(8,2) widens it by one digit to 9 with scale 2. The column label may be NULL
  // because b may.
  EXPECT_EQ(described("big"),
            "a|" + integer + "|N|4|0;label|" + fixchar + "|Y|10|0;c+1|" + decimal + "|Y|" + "9|2;")
      << "an expression is named by its text, a column keeps its NOT NULL";
  EXPECT_EQ(described("pair"), "x|" + integer + "|N|4|0;y|" + decimal + "|Y|8|2;");
  EXPECT_EQ(described("whole"), described("big")) << "a star over a view";
  TableDef* t = table("t");
  ASSERT_NE(t, nullptr);
  conn_set_current(a);
  err_set(0);
  tran_commit_before_ddl();
  ValueVector* v = vec_for_table(t);
  for (int32_t i = 1; i <= 3; i++) {
    // One vector serves all three rows, so every column is set to NULL first and then only the key
    // gets a value. That leaves b and c NULL, which the queries below rely on.
    for (ColumnDef* col = t->columns; col; col = col->next) {
      Value* x = vec_get(v, col->position);
      type_clear(x);
      x->state = VAL_NULL | VAL_VALID;
    }
    Value* k = vec_get(v, t->columns->position);
    k->d.i32 = i;
    k->state = VAL_VALID;
    RowId r = {0, ROW_NO_SLOT};
    ASSERT_EQ(dml_table_insert(t, v, &r), 0u);
  }
  vec_free(v);
  cat_table_release(t);
  tran_commit_after_ddl();
  for (int round = 0; round < 2; round++) {
    SCOPED_TRACE(round ? "after a restart" : "as built");
    // The condition a > 1 inside the view drops the first of the three rows.
    EXPECT_EQ(select("SELECT a, label FROM big ORDER BY a"), "2|NULL;3|NULL;");
    EXPECT_EQ(select("SELECT x FROM pair WHERE y IS NULL ORDER BY x DESC"), "3;2;1;");
    EXPECT_EQ(select("SELECT count(*) FROM whole"), "2;");
    // The connection is closed before the engine restarts and a new one takes its place, so the
    // second round reads from the reopened database and TearDown() finds a live connection.
    disconnect(a);
    restart();
    a = connect_as("DBA");
  }
}

// A view's result columns are named by the view's columns (its column list,
// else its select items' names), not by the base columns they read.
TEST_F(SchemaTest, AViewsResultColumnsAreNamedByTheView) {
  // The view pair reads the same base column twice, so p and q can only be told apart by the
  // view's own names. The view over reads another view, and its outermost name must win over both
  // cust_id and id.
  open("CREATE TABLE c (id INTEGER NOT NULL PRIMARY KEY, name CHAR(10));\n"
       "CREATE VIEW v (cust_id, cust_name, twice) AS SELECT id, name, id * 2 FROM c;\n"
       "CREATE VIEW pair (p, q) AS SELECT id, id FROM c;\n"
       "CREATE VIEW renamed AS SELECT id AS ident, name FROM c;\n"
       "CREATE VIEW over (outer_id) AS SELECT cust_id FROM v;\n");
  struct {
    const char* query;
    const char* names;
  } cases[] = {
      {"SELECT * FROM v", "cust_id|cust_name|twice"},
      {"SELECT cust_name, cust_id FROM v", "cust_name|cust_id"},
      {"SELECT x.cust_id, c.id FROM v AS x, c", "cust_id|id"},
      {"SELECT cust_id, count(*) FROM v GROUP BY cust_id", "cust_id|count(*)"},
      {"SELECT cust_id AS z FROM v", "z"},
      {"SELECT q, p FROM pair", "q|p"},
      {"SELECT * FROM pair", "p|q"},
      {"SELECT * FROM renamed", "ident|name"},
      {"SELECT * FROM over", "outer_id"},
      {"SELECT * FROM c", "id|name"},
  };
  // A column alias in the query takes precedence over the view's name, and a base column read
  // directly beside a view keeps its own.
  for (auto& k : cases) EXPECT_EQ(labels(k.query), k.names) << k.query;
}

}  // namespace
