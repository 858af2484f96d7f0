// The expression binder: literals and their types, operators and the
// three-valued tests, IN lists, concatenation, aliases that never bind to
// themselves, grouped columns, name and parameter errors, describe mode,
// DISTINCT arguments, descriptor entries.
#include "engine/statements/binder.h"

#include <string>

#include "engine/statements/sqlda.h"
#include "engine/statements/tests/sqltext_fixture.h"

namespace {

using namespace plantest;

class BinderTest : public sqltext::TextTest {
 protected:
  TableDef* t = nullptr;
  void SetUp() override {
    TextTest::SetUp();
    t = table("t", {{"a"}, {"b"}});
    fill(t, {{1, 10}, {2, N}, {3, 30}});
  }
  Value* expr(StatementContext* c, const std::string& text) { return bind_expression(c, parse(c, text, 'e')); }
  Value* cond(StatementContext* c, const std::string& text) { return bind_expression(c, condition(c, text)); }
  // The value of a constant expression: its number, or nullopt for NULL.
  Cell constant(Value* v) {
    val_eval(v);
    if (v->state & VAL_NULL) return N;
    if (v->type->code == TYPE_SMALLINT) return v->d.i16;
    return v->d.i32;
  }
  // One column of results of the expressions over t's rows.
  std::vector<Row> over_t(const std::vector<std::string>& texts, bool conditions = false) {
    StatementContext* c = context();
    cursor(c, t);
    for (const std::string& s : texts) tcur_select_add(c, conditions ? cond(c, s) : expr(c, s));
    EXPECT_EQ(err_pending(), 0u);
    return rows(c);
  }
};

TEST_F(BinderTest, IntegerLiteralsTakeTheSmallestTypeUpTo32766) {
  StatementContext* c = context();
  struct {
    const char* text;
    uint16_t type;
    int32_t value;
  } cases[] = {{"32766", TYPE_SMALLINT, 32766}, {"32767", TYPE_INT, 32767}, {"40000", TYPE_INT, 40000},
               {"-32768", TYPE_INT, -32768}};
  for (auto& k : cases) {
    Value* v = expr(c, k.text);
    EXPECT_EQ(v->type->code, k.type) << k.text;
    EXPECT_EQ(constant(v), k.value) << k.text;
  }
  EXPECT_EQ(expr(c, "NULL")->state & VAL_NULL, VAL_NULL);
}

TEST_F(BinderTest, ThreeValuedTestsNeverGiveNullWhereTheyShouldNot) {
  StatementContext* c = context();
  struct {
    const char* text;
    Cell value;
  } cases[] = {{"(NULL = 1) IS TRUE", 0}, {"(NULL = 1) IS FALSE", 0}, {"(NULL = 1) IS UNKNOWN", 1},
               {"NULL IS NULL", 1},      {"(1 = 1) IS TRUE", 1},     {"(1 = 2) IS FALSE", 1},
               {"(1 = 2) IS NOT FALSE", 0}, {"NOT ((NULL = 1) IS TRUE)", 1},
               {"3 IN (1, 2, 3)", 1},   {"4 IN (1, 2, 3)", 0},   {"NULL IN (1, 2)", N},
               {"2 BETWEEN 1 AND 3", 1}, {"4 NOT BETWEEN 1 AND 3", 1}, {"NOT (1 = 1)", 0},
               {"'abc' LIKE 'a%'", 1},  {"'a%c' LIKE 'a!%c' ESCAPE '!'", 1}, {"'abc' LIKE 'a!%c' ESCAPE '!'", 0}};
  for (auto& k : cases) EXPECT_EQ(constant(cond(c, k.text)), k.value) << k.text;
  EXPECT_EQ(err_pending(), 0u);
}

TEST_F(BinderTest, InListsIsAnOrChainInListOrder) {
  StatementContext* c = context();
  cursor(c, t);
  Value* v = cond(c, "a IN (1, 2, 3)");
  // ((a = 1) OR (a = 2)) OR (a = 3): the outer OR's second argument is a = 3.
  ASSERT_EQ(v->slot_count, 2);
  Value* last = v->slots[1].arg;
  ASSERT_EQ(last->slot_count, 3);
  EXPECT_EQ(constant(last->slots[2].arg), 3);
  Value* first_or = v->slots[0].arg;
  ASSERT_EQ(first_or->slot_count, 2);
  EXPECT_EQ(constant(first_or->slots[0].arg->slots[2].arg), 1);
  EXPECT_EQ(over_t({"a IN (1, 3)", "b IN (10, 20)"}, true), (std::vector<Row>{{1, 1}, {0, N}, {1, 0}}));
}

TEST_F(BinderTest, OperatorsAndFunctionsOverRows) {
  EXPECT_EQ(over_t({"a + 1", "b - a", "-a", "a * b / 10", "IF a > 1 THEN a ELSE 0 ENDIF", "CAST(a AS int)"}),
            (std::vector<Row>{{2, 9, -1, 1, 0, 1}, {3, N, -2, N, 2, 2}, {4, 27, -3, 9, 3, 3}}));
  EXPECT_EQ(over_t({"abs(a - 2)", "ifnull(b, 0, 1)", "length(string(a, 'xy'))"}),
            (std::vector<Row>{{1, 1, 3}, {0, 0, 3}, {1, 1, 3}}));
}

TEST_F(BinderTest, ConcatenationIsOneStringCall) {
  StatementContext* c = context();
  Value* v = expr(c, "'a' || 'b' || 'c'");
  EXPECT_STREQ(val_text(v), "abc");
  EXPECT_EQ(err_pending(), 0u);
}

// The select items and the WHERE condition of a query text, bound in one
// block over t, as the rows they give.
class AliasTest : public BinderTest {
 protected:
  std::vector<Row> query(const std::string& text) {
    StatementContext* c = context();
    cursor(c, t);
    void* q = parse(c, text, 's');
    if (q && static_cast<ParseNode*>(q)->kind != NODE_SELECT) q = static_cast<OrderedQuery*>(q)->query;
    EXPECT_EQ(static_cast<ParseNode*>(q)->kind, NODE_SELECT);
    SelectNode* s = static_cast<SelectNode*>(q);
    c->current_block->query_spec = static_cast<ParseNode*>(q);
    for (ListNode* l = s->select_list; l; l = l->next) tcur_select_add(c, bind_expression(c, l->item));
    if (s->where) tcur_select_add(c, bind_expression(c, s->where));
    EXPECT_EQ(err_pending(), 0u);
    return rows(c);
  }
};

TEST_F(AliasTest, AnAliasNeverBindsToItselfAndServesTheBlock) {
  // The a inside a + 1 AS a is the column.
  EXPECT_EQ(query("SELECT a + 1 AS a FROM t"), (std::vector<Row>{{2}, {3}, {4}}));
  // WHERE b > 2 compares a + 1 with 2.
  EXPECT_EQ(query("SELECT a + 1 AS b FROM t WHERE b > 2"), (std::vector<Row>{{2, 0}, {3, 1}, {4, 1}}));
  // A name that is an alias of the block means the alias, before a column.
  EXPECT_EQ(query("SELECT a + 1 AS a, a * 10 AS c FROM t"), (std::vector<Row>{{2, 20}, {3, 30}, {4, 40}}));
}

TEST_F(BinderTest, NameAndParameterErrorsAndDescribeMode) {
  StatementContext* c = context();
  cursor(c, t);
  Value* v = expr(c, "nosuch + 1");
  EXPECT_EQ(v->state & VAL_NULL, VAL_NULL);
  EXPECT_EQ(err_pending(), BIND_STATUS_NO_COLUMN);
  EXPECT_EQ(sqlcode_from_status(err_pending()), -143);
  EXPECT_STREQ(err_argument(0), "nosuch");
  err_set(0);
  expr(c, "a + :p");
  EXPECT_EQ(err_pending(), BIND_STATUS_NO_HOST_VALUE);
  EXPECT_EQ(sqlcode_from_status(err_pending()), -188);
  err_set(0);
  // Describing: both bind to the NULL constant without an error.
  c->statement_flags |= SC_DESCRIBE;
  EXPECT_EQ(expr(c, "nosuch"), expr_null(c));
  EXPECT_EQ(expr(c, ":p"), expr_null(c));
  EXPECT_EQ(err_pending(), 0u);
  c->statement_flags &= (uint8_t)~SC_DESCRIBE;
  // A host value of the list is used.
  int32_t seven = 7;
  HostValueEntry* e = static_cast<HostValueEntry*>(mem_alloc(c, 1, sizeof(HostValueEntry)));
  e->next = nullptr;
  e->key = 0;  // the first parameter of the text
  e->value = expr_constant(c, &seven, 4, TYPE_INT);
  c->host_values = e;
  EXPECT_EQ(constant(expr(c, ":p + 1")), 8);
  c->host_values = nullptr;
  mem_free(e);
  EXPECT_EQ(err_pending(), 0u);
}

TEST_F(BinderTest, DistinctArgumentsNeedAGroupingBlock) {
  StatementContext* c = context();
  cursor(c, t);
  expr(c, "abs(DISTINCT a)");
  EXPECT_EQ(err_pending(), SQLCA_STATUS_EXPRESSION);
  EXPECT_EQ(sqlcode_from_status(err_pending()), -156);
  err_set(0);
  // The aggregate test.
  StatementContext* d = context();
  EXPECT_EQ(bind_has_aggregate(parse(d, "count(DISTINCT a) + 1", 'e')), 1);
  EXPECT_EQ(bind_has_aggregate(parse(d, "abs(a) + sum(b)", 'e')), 1);
  EXPECT_EQ(bind_has_aggregate(parse(d, "abs(a) + b", 'e')), 0);
  EXPECT_EQ(bind_has_aggregate(nullptr), 0);
}

TEST_F(BinderTest, DescriptorEntriesBecomeConstants) {
  StatementContext* c = context();
  std::vector<uint8_t> area(sqlda_bytes(3), 0);
  uint16_t three = 3;
  memcpy(area.data() + SQLDA_OFF_SQLN, &three, 2);
  Sqlda* da = reinterpret_cast<Sqlda*>(area.data());
  uint32_t address = (uint32_t)(uintptr_t)area.data();
  int32_t x = 123456;
  char text[4] = {'a', 'b', 'c', 'd'};  // no NUL: read no further than sqllen
  int16_t null_ind = -1;
  da->sqlvar[0] = {496, 4, (uint32_t)(uintptr_t)&x, 0, 0, {0}};
  da->sqlvar[1] = {460, 3, (uint32_t)(uintptr_t)text, 0, 0, {0}};
  da->sqlvar[2] = {497, 4, (uint32_t)(uintptr_t)&x, (uint32_t)(uintptr_t)&null_ind, 0, {0}};
  EXPECT_EQ(constant(bind_sqlda_variable(c, address, 0)), 123456);
  EXPECT_STREQ(val_text(bind_sqlda_variable(c, address, 1)), "abc");
  EXPECT_EQ(bind_sqlda_variable(c, address, 2)->state & VAL_NULL, VAL_NULL);
  EXPECT_EQ(bind_sqlda_variable(c, address, 3), nullptr);
  EXPECT_EQ(err_pending(), SQLDA_STATUS_BAD_DESCRIPTOR);
  err_set(0);
  // SQLCODE and SQLSTATE outside a procedure body: the success before.
  EXPECT_EQ(constant(bind_sqlcode(c)), 0);
  EXPECT_STREQ(val_text(bind_sqlstate(c)), "00000");
}

}  // namespace

namespace {

using namespace plantest;

// A check condition binds its columns to the row about to be written: the
// change vector's entry when set, else the current value.
TEST_F(BinderTest, CheckBindingsReadTheNewRow) {
  StatementContext* c = context();
  TableCursor* x = cursor(c, t);
  c->current_block->check_binding = 1;
  Value* v = cond(c, "a + 1 > 2");
  EXPECT_EQ(err_pending(), 0u);
  // A column that the table lacks ends the search (no outer block, no
  // variable): 52003.
  cond(c, "nosuch = 1");
  EXPECT_EQ(err_pending(), BIND_STATUS_NO_COLUMN);
  err_set(0);
  c->current_block->check_binding = 0;
  tcur_select_add(c, v);
  EXPECT_EQ(rows(c), (std::vector<Row>{{0}, {1}, {1}}));
  pexec_close(c);
  // With a change vector setting a to 5 every row passes; a NULL new value
  // is unknown.
  x->changes = vec_create(c, 2);
  int32_t five = 5;
  vec_set(x->changes, column(t, "a")->position, expr_constant(c, &five, 4, TYPE_INT));
  EXPECT_EQ(rows(c), (std::vector<Row>{{1}, {1}, {1}}));
  pexec_close(c);
  vec_set(x->changes, column(t, "a")->position, expr_null(c));
  EXPECT_EQ(rows(c), (std::vector<Row>{{N}, {N}, {N}}));
  vec_set(x->changes, column(t, "a")->position, nullptr);
}

}  // namespace
