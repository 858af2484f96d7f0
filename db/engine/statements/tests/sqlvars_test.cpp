// SQL variables over a database the builder wrote: CREATE VARIABLE, SET and
// DROP VARIABLE run by the statement executor; names, defaults of types
// without length, conversions, variables read by other statements, the
// Transact-SQL globals, nesting levels, the end of a compound statement, the
// heap unloaded between statements and loaded again at other addresses, and
// SELECT ... INTO.
#include "engine/statements/sqlvars.h"

#include "engine/statements/executor.h"
#include "engine/catalog/lookup.h"
#include "engine/statements/options.h"
#include "engine/statements/stmtexec.h"
#include "engine/statements/tests/client_area.h"
#include "engine/statements/tests/session_fixture.h"
#include "engine/values/exprnode.h"
#include "engine/values/valtext.h"
#include "engine/server/reqcursor.h"
#include "engine/sql/reqparse.h"
#include "engine/sql/stmtrec.h"
#include "engine/storage/cache.h"
#include "engine/storage/tests/movingpages.h"
#include "engine/storage/txn.h"

namespace {

using namespace cattest;

// The declaration records of compound statements (the body grammar's; its
// header names a column definition as the catalog does, so the records are
// spelled out here with their layout).
#pragma pack(push, 1)
struct CursorDecl {
  void* source;
  char* name;
  uint16_t scroll;
  uint8_t source_kind;
};
struct ExceptionDecl {
  char* name;
  NameNode* sqlstate;
};
struct DeclarationRecord {
  void* record;
  uint16_t line;
  uint8_t declaration_class;
};
#pragma pack(pop)
static_assert(sizeof(CursorDecl) == 11 && sizeof(ExceptionDecl) == 8 && sizeof(DeclarationRecord) == 7,
              "declaration records");

class SqlVarsTest : public SessionTest {
 protected:
  Connection* a = nullptr;
  uint16_t items_id = 0;
  void SetUp() override {
    CatalogDbTest::SetUp();
    ozsqlmk::Options o;
    o.dba = "ADMIN";
    o.password = "admin words";
    ASSERT_EQ(build("VARS.DB", o), 0);
    start();
    items_id = make_table("items", {{"k", TYPE_INT, false, true}, {"v"}});
    conn_set_current(system_connection());
    EXPECT_EQ(txn_checkpoint(), 0u);
    option_init_database_set();
    a = login("ADMIN", 1);
    for (int k = 1; k <= 5; k++) ASSERT_EQ(run("INSERT INTO items VALUES (" + std::to_string(k) + ", " + std::to_string(k * 10) + ")"), 0u);
  }
  void TearDown() override {
    while (!connections.empty()) logout(connections.back());
    option_release_database_set();
    SessionTest::TearDown();
  }
  Status run(const std::string& text, uint32_t in = 0, uint32_t out = 0) {
    return run_text(a, text, [&](StatementRecord* root) { stmt_execute(root, in, out); });
  }
  int16_t code(const std::string& text) { return sqlcode_from_status(run(text)); }
  // The variable's value as text ("NULL", "none" when there is no such
  // variable at the current level or level 0).
  std::string value(const char* name) {
    conn_set_current(a);
    VariableRoot* root = var_heap_enter();
    SqlVariable* v = root ? var_find(name) : nullptr;
    std::string out = "none";
    if (v) {
      char text[300];
      if (v->value->state & VAL_NULL) out = "NULL";
      else out = (val_to_text(v->value, text, 299), text);
    }
    if (root) var_heap_leave();
    return out;
  }
  std::vector<int32_t> column_v() {
    std::vector<int32_t> out;
    conn_set_current(system_connection());
    TableDef* t = cat_table_use(items_id, nullptr);
    StatementContext* c = tcur_context_new(nullptr);
    TableCursor* x = tcur_cursor_new(c, t, nullptr);
    ColumnDef* v = t->columns;
    while (v && v->column_id != 2) v = v->next;
    tcur_select_add(c, expr_column(tcur_column_ref_add(x, v)));
    while (tcur_fetch_next(c)) {
      Value* v = val_eval(c->current_block->select_list->value);
      out.push_back(v->state & VAL_NULL ? -1 : v->d.i32);
    }
    tcur_context_free(c);
    conn_set_current(a);
    return out;
  }
};

TEST_F(SqlVarsTest, VariablesAreCreatedSetAndDroppedByName) {
  struct Case {
    const char* text;
    int16_t sqlcode;
    const char* variable;  // then its value
    const char* expect;
  };
  const Case cases[] = {
      {"CREATE VARIABLE counter INTEGER", 0, "counter", "NULL"},
      {"CREATE VARIABLE counter INTEGER", -261, "counter", "NULL"},
      {"CREATE VARIABLE COUNTER SMALLINT", -261, "counter", "NULL"},
      {"SET counter = 40 + 2", 0, "counter", "42"},
      {"SET Counter = (counter * 2)", 0, "counter", "84"},
      {"SET counter = (SELECT MAX(v) FROM items)", 0, "counter", "50"},
      {"SET counter = '17'", 0, "counter", "17"},
      {"SET counter = 'seventeen'", -157, "counter", "17"},
      {"SET counter = NULL", 0, "counter", "NULL"},
      {"SET missing = 1", -260, "missing", "none"},
      {"DROP VARIABLE missing", -260, "missing", "none"},
      {"DROP VARIABLE counter", 0, "counter", "none"},
      {"SET counter = 1", -260, "counter", "none"},
      {"CREATE VARIABLE counter VARCHAR(20)", 0, "counter", "NULL"},
      {"SET counter = 12 * 3", 0, "counter", "36"},
      {"CREATE VARIABLE label CHAR(8)", 0, "label", "NULL"},
      {"SET label = 'it''s ' || counter", 0, "label", "it's 36"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(code(c.text), c.sqlcode) << c.text;
    EXPECT_EQ(value(c.variable), c.expect) << c.text;
  }
  EXPECT_EQ(run("CREATE VARIABLE label INT"), VAR_STATUS_EXISTS);
  EXPECT_EQ(message_args(), "label");
  EXPECT_EQ(run("SET nowhere = 2"), VAR_STATUS_UNKNOWN);
  EXPECT_EQ(message_args(), "nowhere");
  // Between statements the heap is unloaded.
  EXPECT_EQ(a->variable_uses, 0);
  EXPECT_NE(a->variable_heap, nullptr);
  // Released while another database is current, it is not loaded from the
  // wrong file: only forgotten.
  uint8_t own = a->db_number;
  a->db_number = (uint8_t)(own + 7);
  var_free_connection_heap(a);
  EXPECT_EQ(a->variable_heap, nullptr);
  a->db_number = own;
  EXPECT_EQ(code("SET counter = 1"), -260);
}

TEST_F(SqlVarsTest, TypesWithoutLengthTakeTheDefaults) {
  option_load_user_set(a->login_user->number, &a->options);
  ASSERT_EQ(run("SET TEMPORARY OPTION Precision = 20"), 0u);
  ASSERT_EQ(run("SET TEMPORARY OPTION Scale = 4"), 0u);
  // (The server makes the connection's options current when it switches in.)
  option_set_current(&a->options);
  ASSERT_EQ(run("CREATE VARIABLE amount DECIMAL"), 0u);
  ASSERT_EQ(run("CREATE VARIABLE letter CHAR"), 0u);
  ASSERT_EQ(run("CREATE VARIABLE exact DECIMAL(8,2)"), 0u);
  VariableRoot* root = var_heap_enter();
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(var_find("amount")->value->size, 20 | 4 << 8);
  EXPECT_EQ(var_find("letter")->value->size, 1);
  EXPECT_EQ(var_find("exact")->value->size, 8 | 2 << 8);
  var_heap_leave();
  ASSERT_EQ(run("SET amount = 1.23456"), 0u);
  EXPECT_EQ(value("amount"), "1.2346");
  option_set_current(nullptr);
}

TEST_F(SqlVarsTest, OtherStatementsReadVariables) {
  ASSERT_EQ(run("CREATE VARIABLE newvalue INT"), 0u);
  ASSERT_EQ(run("CREATE VARIABLE cutoff INT"), 0u);
  ASSERT_EQ(run("SET newvalue = 7"), 0u);
  ASSERT_EQ(run("SET cutoff = 3"), 0u);
  EXPECT_EQ(run("UPDATE items SET v = newvalue WHERE k >= cutoff"), 0u);
  EXPECT_EQ(a->row_count, 3u);
  EXPECT_EQ(column_v(), (std::vector<int32_t>{10, 20, 7, 7, 7}));
  ASSERT_EQ(run("SET cutoff = 5"), 0u);
  EXPECT_EQ(run("DELETE FROM items WHERE k >= cutoff"), 0u);
  EXPECT_EQ(a->row_count, 1u);
  // A column of the statement's tables hides a variable of its name.
  ASSERT_EQ(run("CREATE VARIABLE v INT"), 0u);
  ASSERT_EQ(run("SET v = 1000"), 0u);
  EXPECT_EQ(run("UPDATE items SET v = v + 1 WHERE k = 1"), 0u);
  EXPECT_EQ(column_v(), (std::vector<int32_t>{11, 20, 7, 7}));
  // A dropped variable is an unknown column again.
  ASSERT_EQ(run("DROP VARIABLE cutoff"), 0u);
  EXPECT_EQ(code("DELETE FROM items WHERE k >= cutoff"), -143);
}

TEST_F(SqlVarsTest, GlobalsAnswerTheConnectionsValues) {
  ASSERT_EQ(run("CREATE VARIABLE text VARCHAR(40)"), 0u);
  ASSERT_EQ(run("CREATE VARIABLE number INT"), 0u);
  struct Case {
    const char* text;
    const char* variable;
    const char* expect;
  };
  a->nesting = 2;
  a->last_identity = 1234;
  const Case cases[] = {
      {"SET text = @@VERSION", "text", "4.0"},
      {"SET text = @@version || '!'", "text", "4.0!"},
      {"SET number = @@tranchained", "number", "1"},
      {"SET number = @@trancount", "number", "2"},
      {"SET number = @@IDENTITY + 1", "number", "1235"},
      {"SET number = @@isolation", "number", "0"},
      {"SET number = @@sqlstatus", "number", "0"},
      {"SET number = @@procid", "number", "0"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(run(c.text), 0u) << c.text;
    EXPECT_EQ(value(c.variable), c.expect) << c.text;
  }
  // The row count is read when the value is evaluated.
  a->row_count = 77;
  EXPECT_EQ(run_text(a, "SET number = @@rowcount", [](StatementRecord* r) { stmt_execute(r, 0, 0); }), 0u);
  EXPECT_EQ(value("number"), "77");
  // Reading the error value marks the status examined.
  a->proc_flags = 0;
  EXPECT_EQ(run("SET number = @@error"), 0u);
  EXPECT_EQ(value("number"), "0");
  EXPECT_EQ(a->proc_flags & CONN_PROC_STATUS_EXAMINED, CONN_PROC_STATUS_EXAMINED);
  // Other names are columns (none here), with or without the at-signs.
  EXPECT_EQ(code("SET number = @@nothing"), -143);
  EXPECT_EQ(code("SET number = version"), -143);
}

// A body's variable (a level above 0) hides the connection's variable of the
// same name only while the body runs.
TEST_F(SqlVarsTest, ABodysVariableHidesTheConnectionsOnlyInsideIt) {
  ASSERT_EQ(run("CREATE VARIABLE x INT"), 0u);
  ASSERT_EQ(run("SET x = 1"), 0u);
  a->scope = 1;
  VariableRoot* root = var_heap_get();
  EXPECT_EQ(var_name_exists(root, "x"), 0) << "level 0 does not count at level 1";
  DataTypeRecord type = {TYPE_INT, -1, 0};
  var_new(root, "x", &type);
  EXPECT_EQ(var_name_exists(root, "X"), 1);
  err_set(0);
  var_heap_leave();
  EXPECT_EQ(value("x"), "NULL");
  ASSERT_EQ(run("SET x = 5"), 0u);
  EXPECT_EQ(value("x"), "5");
  var_block_release(1, nullptr);
  EXPECT_EQ(value("x"), "1") << "the connection's variable shows again";
  a->scope = 0;
  EXPECT_EQ(value("x"), "1");
  // Level 0 variables are seen from every level; releasing takes only the
  // current level's.
  a->scope = 2;
  var_block_release(5, nullptr);
  EXPECT_EQ(value("x"), "1");
  a->scope = 0;
}

// A compound statement's cursors are declared over the body's query or the
// text a variable holds; leaving it closes and removes them, and a normal
// end leaves no status.
TEST_F(SqlVarsTest, ACompoundStatementsCursorsAreDeclaredAndGoAtItsEnd) {
  ASSERT_EQ(run("CREATE VARIABLE query VARCHAR(60)"), 0u);
  ASSERT_EQ(run("SET query = 'SELECT v FROM items WHERE k > 2'"), 0u);
  DeclaredCursor* kept = cursor_entry_create("kept");
  ASSERT_NE(kept, nullptr);
  StatementRecord* body = req_parse_text("SELECT k FROM items", REQ_START_STATEMENT);
  ASSERT_NE(body, nullptr);
  char rows_name[] = "ROWS", text_name[] = "fromtext", variable[] = "query", missing[] = "nothing";
  CursorDecl over_body = {body, rows_name, 0, 1};
  CursorDecl over_text = {variable, text_name, 0, 3};
  DeclarationRecord d1 = {&over_body, 1, 1}, d2 = {&over_text, 2, 1};
  ListNode second = {nullptr, &d2, 0};
  ListNode first = {&second, &d1, 0};
  err_set(0);
  EXPECT_EQ(var_block_declare(&first), 0) << "cursors are no variables";
  EXPECT_EQ(err_pending(), 0u);
  DeclaredCursor* rows = cursor_entry_find("rows");
  DeclaredCursor* from_text = cursor_entry_find("fromtext");
  ASSERT_NE(rows, nullptr);
  ASSERT_NE(from_text, nullptr);
  EXPECT_EQ(rows->statement->parse, body);
  ASSERT_NE(from_text->statement, nullptr);
  EXPECT_EQ(from_text->kind, 16);
  var_block_release(0, &first);
  EXPECT_EQ(err_pending(), 0u);
  EXPECT_EQ(cursor_entry_find("rows"), nullptr);
  EXPECT_EQ(cursor_entry_find("fromtext"), nullptr);
  EXPECT_EQ(cursor_entry_find("kept"), kept);
  EXPECT_EQ(a->statements, nullptr) << "the statements the declarations made go with them";
  // USING a variable that does not exist.
  over_text.source = missing;
  ListNode only = {nullptr, &d2, 0};
  EXPECT_EQ(var_block_declare(&only), 0);
  EXPECT_EQ(err_pending(), VAR_STATUS_UNKNOWN);
  EXPECT_EQ(message_args(), "nothing");
  err_set(0);
  conn_free_cursors_and_statements();
  ptree_destroy_statement(body);
}

TEST_F(SqlVarsTest, ExceptionNamesHoldTheirSqlstate) {
  ASSERT_NE(var_heap_get(), nullptr);
  NameNode* text = static_cast<NameNode*>(mem_alloc(nullptr, MEM_TAG_BYTES, sizeof(NameNode) + 8));
  memcpy(text->text, "23W05", 6);
  text->length = 5;
  char name[] = "duplicate";
  ExceptionDecl e = {name, text};
  DataTypeRecord type = {TYPE_INT, -1, 0};
  VariableDecl count = {name, &type};
  DeclarationRecord d1 = {&e, 1, 2}, d2 = {&count, 2, 0};
  ListNode second = {nullptr, &d2, 0};
  ListNode first = {&second, &d1, 0};
  a->scope = 1;
  EXPECT_EQ(var_block_declare(&first), 1) << "the variable of the same name is refused";
  EXPECT_EQ(err_pending(), VAR_STATUS_EXISTS);
  err_set(0);
  EXPECT_EQ(value("duplicate"), "23W05");
  var_heap_enter();
  EXPECT_EQ(var_find("duplicate")->value->type->code, TYPE_STRING);
  EXPECT_EQ(var_find("duplicate")->value->size, 5);
  var_heap_leave();
  var_block_release(1, &first);
  EXPECT_EQ(value("duplicate"), "none");
  a->scope = 0;
  var_heap_leave();
  mem_free(text);
}

TEST_F(SqlVarsTest, SelectIntoTakesOneRowIntoVariables) {
  ASSERT_EQ(run("CREATE VARIABLE x INT"), 0u);
  ASSERT_EQ(run("CREATE VARIABLE y VARCHAR(10)"), 0u);
  struct Case {
    const char* text;
    int16_t sqlcode;
    const char* x;
    const char* y;
  };
  const Case cases[] = {
      {"SELECT v INTO x FROM items WHERE k = 3", 0, "30", "NULL"},
      {"SELECT k, v * 2 INTO y, x FROM items WHERE k = 2", 0, "40", "2"},
      {"SELECT MAX(v), COUNT(*) INTO x, y FROM items", 0, "50", "5"},
      {"SELECT v INTO x FROM items WHERE k = 99", 100, "50", "5"},
      {"SELECT v INTO x FROM items", -185, "10", "5"},
      {"SELECT k, v INTO x FROM items WHERE k = 1", -264, "1", "5"},
      {"SELECT v INTO x, y FROM items WHERE k = 4", -264, "40", "5"},
      {"SELECT v INTO missing FROM items WHERE k = 1", -260, "40", "5"},
      {"SELECT 'many' INTO x FROM items WHERE k = 1", -157, "40", "5"},
      {"SELECT (SELECT MIN(v) FROM items) + k INTO x FROM items WHERE k = 5", 0, "15", "5"},
      // One row of a sorted query; the sort's work table is the open's warning.
      {"SELECT FIRST v INTO x FROM items ORDER BY v DESC", 102, "50", "5"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(code(c.text), c.sqlcode) << c.text;
    EXPECT_EQ(value("x"), c.x) << c.text;
    EXPECT_EQ(value("y"), c.y) << c.text;
  }
  EXPECT_EQ(run("SELECT v INTO missing FROM items WHERE k = 1"), VAR_STATUS_UNKNOWN);
  EXPECT_EQ(message_args(), "missing");
  EXPECT_EQ(run("SELECT v INTO x FROM items"), STMT_STATUS_SECOND_ROW);
}

// The output descriptor gets the row too; host values come from the input
// descriptor; a query without INTO fills only the descriptor.
TEST_F(SqlVarsTest, SelectIntoFillsTheDescriptors) {
  ASSERT_EQ(run("CREATE VARIABLE x INT"), 0u);
  sqltest::ClientArea in(1), out(1);
  int32_t key = 4, got = -1;
  int16_t key_ind = 0, got_ind = -5;
  in.bind(0, 497, 4, &key, &key_ind);
  in.set_used(1);
  out.bind(0, 497, 4, &got, &got_ind);
  out.set_used(1);
  EXPECT_EQ(run("SELECT v + 1 INTO x FROM items WHERE k = ?", in.address(), out.address()), 0u);
  EXPECT_EQ(got, 41);
  EXPECT_EQ(got_ind, 0);
  EXPECT_EQ(value("x"), "41");
  got = -1;
  EXPECT_EQ(run("SELECT v FROM items WHERE k = ?", in.address(), out.address()), 0u);
  EXPECT_EQ(got, 40);
  EXPECT_TRUE(out.tail_untouched(1));
  EXPECT_EQ(run("SELECT v FROM items WHERE k < ?", in.address(), out.address()), STMT_STATUS_SECOND_ROW);
}

// SET takes host values; a descriptor entry of type 600 names a variable
// whose value the statement reads.
TEST_F(SqlVarsTest, DescriptorEntriesGiveValuesAndNameVariables) {
  ASSERT_EQ(run("CREATE VARIABLE x INT"), 0u);
  ASSERT_EQ(run("CREATE VARIABLE wanted INT"), 0u);
  sqltest::ClientArea in(1);
  int32_t given = 3;
  int16_t ind = 0;
  in.bind(0, 497, 4, &given, &ind);
  in.set_used(1);
  EXPECT_EQ(run("SET wanted = ? + 1", in.address()), 0u);
  EXPECT_EQ(value("wanted"), "4");
  char name[8] = "wanted";
  in.bind(0, 600, sizeof name, name, &ind);
  EXPECT_EQ(run("SELECT v INTO x FROM items WHERE k = ?", in.address()), 0u);
  EXPECT_EQ(value("x"), "40");
  char nobody[8] = "nobody";
  in.bind(0, 600, sizeof nobody, nobody, &ind);
  EXPECT_EQ(sqlcode_from_status(run("SELECT v INTO x FROM items WHERE k = ?", in.address())), -155);
}

// SET of correlation.column goes to the row binding the body layer names:
// assigned through its type, or -191 when the binding is not a row.
Value* bound_place = nullptr;
int16_t bound_assignable = 1;
Value** row_target(const char* correlation, const char* column, int16_t* found, int16_t* assignable) {
  *found = strcmp(correlation, "new") == 0 || strcmp(correlation, "old") == 0;
  *assignable = strcmp(correlation, "new") == 0 ? bound_assignable : 0;
  return *found && strcmp(column, "v") == 0 ? &bound_place : nullptr;
}

TEST_F(SqlVarsTest, SetOfARowColumnAssignsThroughTheBinding) {
  bound_place = val_new(nullptr, 0);
  val_set_type(bound_place, TYPE_INT, 4, 0);
  bound_place->state = VAL_VALID | VAL_NULL;
  var_row_target = row_target;
  EXPECT_EQ(run("SET new.v = 6 * 7"), 0u);
  EXPECT_EQ(bound_place->d.i32, 42);
  EXPECT_EQ(bound_place->state & VAL_NULL, 0);
  EXPECT_EQ(run("SET old.v = 1"), VAR_STATUS_NOT_ROW);
  EXPECT_EQ(message_args(), "old|v");
  EXPECT_EQ(sqlcode_from_status(run("SET new.nothing = 1")), -260);
  EXPECT_EQ(sqlcode_from_status(run("SET other.v = 1")), -260);
  var_row_target = nullptr;
  EXPECT_EQ(sqlcode_from_status(run("SET new.v = 1")), -260);
  type_clear(bound_place);
  val_free(bound_place);
}

const MemPageSource moving_source = {[] { return cache_scratch_take(1); }, cache_scratch_release, moving_new_page,
                                     moving_fix_page,        moving_release_changed, moving_free_page};

// Every statement loads the heap again (in other buffers) and unloads it
// after: variables, their values, the contexts and the traceback value keep
// working through the corrected pointers.
TEST_F(SqlVarsTest, TheHeapComesBackAtOtherAddresses) {
  moving = new MovingPages;
  mem_set_page_source(&moving_source);
  ASSERT_EQ(run("CREATE VARIABLE opening VARCHAR(300)"), 0u);
  for (int i = 0; i < 30; i++) ASSERT_EQ(run("CREATE VARIABLE n" + std::to_string(i) + " INT"), 0u);
  for (int i = 0; i < 30; i++) ASSERT_EQ(run("SET n" + std::to_string(i) + " = " + std::to_string(i * i)), 0u);
  ASSERT_EQ(run("SET opening = 'a text of some length, ' || n29 || ' more'"), 0u);
  ASSERT_EQ(run("SET n3 = n3 + n4 + n29"), 0u);
  EXPECT_EQ(value("n3"), std::to_string(9 + 16 + 841));
  EXPECT_EQ(value("opening"), "a text of some length, 841 more");
  EXPECT_EQ(value("n0"), "0");
  EXPECT_GT(moving->retired.size(), 30u) << "the pages were given up and came back elsewhere";
  VariableRoot* root = var_heap_enter();
  EXPECT_EQ(mem_heap_of(root->traceback), mem_heap_of(root));
  EXPECT_EQ(mem_heap_of(root->create), mem_heap_of(root));
  var_heap_leave();
  var_free_connection_heap(a);
  EXPECT_EQ(a->variable_heap, nullptr);
  mem_set_page_source(nullptr);
  moving_pages_end();
}

}  // namespace
