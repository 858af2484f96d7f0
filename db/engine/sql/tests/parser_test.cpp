// The parser driver over the generated tables: acceptance, statement kinds,
// syntax errors with their texts and positions, precedence and stack growth.
#include "engine/sql/parser.h"

#include <string>

#include <gtest/gtest.h>

#include "engine/sql/ptree.h"
#include "engine/sql/tests/sql_fixture.h"
#include "engine/base/olangmsg.h"

namespace {

using sqltest::parse;
using sqltest::Parse;

// Feeds texts to parse(), with 'e' for a lone expression, 'c' for a check condition and no
// selector for a statement, then examines the status, error argument, position and tree it
// returns. Trees are read from the root record through its node pointer, and node kinds are
// compared as plain numbers, so renumbering a kind means changing the numbers here too. Two
// further tests leave statement texts aside: one calls the tree builder directly, the other walks
// the parser tables entry by entry.
class ParserTest : public sqltest::EngineTest {};

// Operands and list items are untyped pointers, and this cast checks nothing; the text parsed must
// guarantee that a tree node is there.
const ParseNode* node(const void* p) { return static_cast<const ParseNode*>(p); }
// Valid only for an operand that is a column reference, because the kind is not tested before the
// cast.
const char* column(const void* p) { return static_cast<const ColumnRefNode*>(p)->column; }

// Fetches message 5656 through the message function, so the expectation follows whatever text that
// function yields and no copy of the wording is kept here.
std::string end_of_statement() {
  char text[40] = "";
  lang_format_message(5656, text, sizeof text, nullptr, 0);
  return text;
}

TEST_F(ParserTest, EveryStatementKindIsAccepted) {
  struct Case {
    const char* text;
    uint8_t kind;
  } cases[] = {
      {"create view v (a, b) as select a, b from t with check option", 5},
      {"delete from t where a = 1", 6},
      {"delete t from t, u where t.a = u.a", 6},
      {"delete where current of c", 6},
      {"grant connect, dba to u1, u2 identified by p1, p2", 12},
      {"grant execute on p to u", 12},
      {"revoke resource from u", 13},
      {"lock table t in exclusive mode", 14},
      {"lock dbspace t in share mode", 14},
      {"insert into t values (1, 'a', default)", 15},
      {"insert t (a, b) select a, b from u order by 1", 15},
      {"select * from t", 16},
      {"select t.*, o.t.* from o.t as x key join u on x.a = u.a for update of a", 16},
      {"select first a from t natural left outer join u, v cross join w", 16},
      {"update t set a = 1, b = b + 1 where c is not null order by a", 17},
      {"update t set a = 1 where current of c", 17},
      {"rollback work", 18},
      {"rollback transaction abc", 18},
      {"commit", 19},
      {"commit transaction", 19},
      {"savepoint s1", 21},
      {"begin subtransaction", 21},
      {"release savepoint s1", 22},
      {"rollback to savepoint", 23},
      {"checkpoint", 24},
      {"validate table o.t", 25},
      {"set temporary option public.precision = 30", 26},
      {"set option date_format = 'yyyy'", 26},
      {"create variable v integer", 28},
      {"set v = 3", 29},
      {"drop variable v", 30},
      {"prepare to commit", 31},
      {"call p(1, x = 2)", 38},
      {"r = call p", 38},
      {"create procedure p (in a int, out b char(10), sqlstate) result (x int) "
       "begin declare c cursor for select a from t; declare e exception for sqlstate '01000'; "
       "open c; fetch next c into a, b; close c; l1: loop leave l1; end loop l1; "
       "if a = 1 then return 1 elseif a = 2 then signal e else message 'x', a end if; "
       "case a when 1 then set b = 'y' when null then resignal end case; "
       "for f as d cursor for select a from t do commit end for; "
       "exception when e then rollback; when others then resignal end",
       39},
      {"create function f (a int) returns int on exception resume begin return a * 2 end", 39},
      {"create trigger tr after update of a, b order 2 on t referencing old as o new as n "
       "for each row when (o.a > 1) begin update t set a = n.a end",
       45},
      {"declare local temporary table t (a int not null default 1 primary key, "
       "b char(3) unique check (b > 'a'), c int references u (x) on delete cascade, "
       "foreign key (c) references u (x) on update set null check on commit, "
       "check (a > 0), unique (a, b),) on commit preserve rows",
       59},
      {"drop optimizer statistics", 60},
      {"drop cache", 61},
      {"create statistics", 62},
      {"load into table t from 'f.txt' quotes on escapes off strip on format 'ascii' delimited by ','", 63},
      {"unload from table t to 'f.txt' order on delimited by ';'", 64},
  };
  for (const Case& c : cases) {
    Parse p = parse(c.text);
    // ASSERT rather than EXPECT, because the next line reads through p.root; the first refused
    // text therefore ends the test and later cases do not run.
    ASSERT_TRUE(p.ok()) << c.text << ": " << p.argument << " at " << p.position;
    EXPECT_EQ(p.root->kind, c.kind) << c.text;
  }
}

TEST_F(ParserTest, SyntaxErrorsCarryTheTokenAndItsPosition) {
  struct Case {
    const char* text;
    std::string argument;
    // Counted from 1 in characters: in "CREATE TABLE t (a int)" the word TABLE follows seven
    // characters and is reported at 8.
    uint32_t position;
  } cases[] = {
      {"FROM x", "FROM", 1},
      {"ALTER TABLE t", "ALTER", 1},
      {"CREATE TABLE t (a int)", "TABLE", 8},
      {"select a from t; select b from u", ";", 16},
      {"select from t", "from", 8},
      {"select cast(a as char(100000000)) from t", "100000000", 23},
      {"create trigger tr after insert order 100000000 on t begin commit end", "100000000", 38},
      // Bytes above 0x7F are no tokens of their own, whatever their codes.
      {"select date(\x8a) from t", "\x8a", 13},
      {"select a \x88 from t", "\x88", 10},
      {"select \xfa from t", "\xfa", 8},
      // The last token of the text: the position of its first character,
      // with or without a blank after it.
      {"select a from t where 12 13", "13", 26},
      {"select a from t where 12 13 ", "13", 26},
      {"select a from t where a = 1 x", "x", 29},
  };
  for (const Case& c : cases) {
    Parse p = parse(c.text);
    ASSERT_FALSE(p.ok()) << c.text;
    EXPECT_EQ(p.status, STATUS_SYNTAX_ERROR) << c.text;
    // The argument keeps the spelling of the text, upper or lower case, and single bytes above
    // 0x7F come back unchanged.
    EXPECT_EQ(p.argument, c.argument) << c.text;
    EXPECT_EQ(p.position, c.position) << c.text;
  }
  // At the end of the text the argument is the end-of-statement message.
  for (const char* text : {"", "SELECT", "select a from"}) {
    Parse p = parse(text);
    ASSERT_FALSE(p.ok()) << text;
    EXPECT_EQ(p.argument, end_of_statement()) << text;
    // At the end of the text the position is the length itself, not one past it: 6 for "SELECT"
    // and 0 for the empty text.
    EXPECT_EQ(p.position, strlen(text)) << text;
  }
  // A token too long for the buffer.
  Parse p = parse("select " + std::string(600, 'x'));
  // Of the 600 characters only the first ten are quoted, followed by the fixed marker text.
  EXPECT_EQ(p.argument, std::string(10, 'x') + LEX_TOO_LONG_TEXT);
}

// hold, rows and result have a grammar role elsewhere (open with hold, preserve rows, a result
// clause) and must still pass as column names, while select, from and where stay refused in such
// places. A trailing comma is accepted in select, from, column and value lists.
TEST_F(ParserTest, NamesKeywordNamesAndTrailingCommas) {
  for (const char* text : {"select hold, rows, result from t", "select a, from t,", "select a, * from t",
                           "select date(x), char(y), left(a, 1), right(a, 2) from t",
                           "insert into t (a, b,) values (1, 2,)"}) {
    Parse p = parse(text);
    EXPECT_TRUE(p.ok()) << text << ": " << p.argument;
  }
  // The same word on both sides of a comparison, where the parser has to take it for a column
  // again.
  Parse p = parse("select hold from t where hold = hold");
  ASSERT_TRUE(p.ok());
  for (const char* text : {"select select from t", "select a from where", "select where from t"})
    EXPECT_FALSE(parse(text).ok()) << text;
}

TEST_F(ParserTest, OperatorPrecedenceAndGrouping) {
  // a - b - c is (a - b) - c.
  Parse p = parse("a - b - c", 'e');
  ASSERT_TRUE(p.ok());
  const ParseNode* top = node(p.root->node);
  // A lone expression also comes back under a statement record; its kind is 0 and the expression
  // hangs from node.
  EXPECT_EQ(p.root->kind, 0);
  EXPECT_EQ(top->kind, 2);
  // The first subtraction sits on the left. With 9 - 4 - 3 this grouping gives 2; the other one, 9
  // - (4 - 3), would give 8.
  EXPECT_EQ(node(top->operand[0])->kind, 2);
  EXPECT_STREQ(column(top->operand[1]), "c");
  // a || b || c is a || (b || c).
  Parse q = parse("a || b || c", 'e');
  top = node(q.root->node);
  EXPECT_EQ(top->kind, 29);
  EXPECT_STREQ(column(top->operand[0]), "a");
  // Concatenation nests on the right, the reverse of subtraction, so the second operand is the
  // inner node.
  EXPECT_EQ(node(top->operand[1])->kind, 29);
  // a + b * c and - a * b.
  Parse r = parse("a + b * c", 'e');
  top = node(r.root->node);
  EXPECT_EQ(top->kind, 1);
  // The product lies below the sum, as the multiplication binds tighter.
  EXPECT_EQ(node(top->operand[1])->kind, 3);
  Parse s = parse("- a * b", 'e');
  top = node(s.root->node);
  EXPECT_EQ(top->kind, 3);
  // The sign belongs to a alone: the top is the product and its left operand is the negation, not
  // a negation over a * b.
  EXPECT_EQ(node(top->operand[0])->kind, 5);
  // a + b || c is (a + b) || c.
  Parse t = parse("a + b || c", 'e');
  top = node(t.root->node);
  EXPECT_EQ(top->kind, 29);
  EXPECT_EQ(node(top->operand[0])->kind, 1);
}

TEST_F(ParserTest, UnionsAreLeftAssociative) {
  Parse p = parse("select a from t union select b from u union all select c from v");
  ASSERT_TRUE(p.ok());
  // The root's node is an OrderedQuery wrapper even without an ORDER BY; the union itself is its
  // query.
  const ParseNode* top = node(static_cast<const OrderedQuery*>(p.root->node)->query);
  EXPECT_EQ(top->kind, 37);
  // ALL belongs only to the second union: 37 on top with the plain union, 36, as its left operand.
  EXPECT_EQ(node(top->operand[0])->kind, 36);
  Parse q = parse("select a from t union all (select b from u union select c from v)");
  ASSERT_TRUE(q.ok());
  top = node(static_cast<const OrderedQuery*>(q.root->node)->query);
  EXPECT_EQ(top->kind, 37);
  // The brackets move the plain union to the right-hand side, where it arrives as a node of kind
  // 15 and not as the bare 36 seen above.
  EXPECT_EQ(node(top->operand[1])->kind, 15);
}

TEST_F(ParserTest, SearchConditionsAndCheckSelector) {
  Parse p = parse("CHECK (a > 0 and not b between 1 and 2 or c not like 'x%' escape '!')", 'c');
  ASSERT_TRUE(p.ok()) << p.argument;
  EXPECT_EQ(p.root->kind, 0);
  const ParseNode* top = node(p.root->node);
  EXPECT_EQ(top->kind, 8);  // OR over AND
  const ParseNode* conj = node(top->operand[0]);
  EXPECT_EQ(conj->kind, 7);
  // Within the conjunction (7), a > 0 is the comparison of kind 11.
  EXPECT_EQ(node(conj->operand[0])->kind, 11);
  EXPECT_EQ(node(conj->operand[1])->kind, 23);
  // NOT (23) encloses the whole BETWEEN (21), and the "and" between the bounds 1 and 2 is not
  // taken for a logical AND; otherwise the conjunction would be cut in the wrong place.
  EXPECT_EQ(node(node(conj->operand[1])->operand[0])->kind, 21);
  const ParseNode* like = node(top->operand[1]);
  EXPECT_EQ(like->kind, 23);
  // NOT LIKE has no kind of its own: it is the NOT node over a LIKE (20).
  EXPECT_EQ(node(like->operand[0])->kind, 20);
  // x NOT IN (subquery) is NOT (x = ANY (subquery)).
  Parse q = parse("CHECK (x not in (select a from t))", 'c');
  ASSERT_TRUE(q.ok());
  const ParseNode* n = node(q.root->node);
  EXPECT_EQ(n->kind, 23);
  EXPECT_EQ(node(n->operand[0])->kind, 9);
  // The right side of the equality (9) is not the bare query but the node of kind 16 that holds
  // the ANY subquery.
  EXPECT_EQ(node(node(n->operand[0])->operand[1])->kind, 16);
  // Selector 'c' insists on the leading CHECK and its brackets, and 'e' refuses a whole statement.
  EXPECT_FALSE(parse("a > 0", 'c').ok());
  EXPECT_FALSE(parse("select a from t", 'e').ok());
}

TEST_F(ParserTest, HostParametersAreShared) {
  Parse p = parse("select a from t where x = :v and y = :v or z = ?");
  ASSERT_TRUE(p.ok());
  // Both uses of :v share one entry and the question mark adds the second.
  EXPECT_EQ(ptree_list_length(p.root->host_parameters), 2);
  Parse q = parse("select a from t where x = ? and y = ?");
  // Question marks are never merged: two of them make two entries, although both have the name
  // "?".
  ASSERT_EQ(ptree_list_length(q.root->host_parameters), 2);
  const HostParameterNode* second = static_cast<const HostParameterNode*>(q.root->host_parameters->next->item);
  // The second parameter has ordinal 1, so the numbering starts at 0, in the order of the text.
  EXPECT_EQ(second->ordinal, 1);
  EXPECT_STREQ(second->name, "?");
}

TEST_F(ParserTest, DataTypeLengthsAreChecked) {
  struct Case {
    const char* type;
    // The token the parser must name. For decimal(5, 7) it is the closing bracket, as a scale of 7
    // can be judged against a precision of 5 only when both are read. The other cases fix the
    // limits: varchar up to 32767, decimal precision up to 126 and not 0.
    const char* refusal;  // null: accepted
  } cases[] = {
      {"varchar(32767)", nullptr}, {"varchar(32768)", "32768"}, {"binary(40000)", "40000"},
      {"decimal(5, 7)", ")"},      {"decimal(126, 2)", nullptr}, {"decimal(127)", "127"},
      {"decimal(0)", "0"},         {"long varchar", nullptr},   {"double precision", nullptr},
  };
  for (const Case& c : cases) {
    Parse p = parse(std::string("cast(a as ") + c.type + ")", 'e');
    if (!c.refusal) {
      EXPECT_TRUE(p.ok()) << c.type << ": " << p.argument;
    } else {
      EXPECT_FALSE(p.ok()) << c.type;
      EXPECT_EQ(p.argument, c.refusal) << c.type;
    }
  }
}

TEST_F(ParserTest, StacksGrowAndOverflowIsReported) {
  // Sixty open brackets are all pending before the first one closes, which makes the parser hold
  // many states at once.
  std::string deep = std::string(60, '(') + "a" + std::string(60, ')');
  Parse p = parse(deep, 'e');
  EXPECT_TRUE(p.ok()) << p.argument;
  std::string deeper = std::string(2000, '(') + "a" + std::string(2000, ')');
  Parse q = parse(deeper, 'e');
  EXPECT_FALSE(q.ok());
  // The limit lies somewhere between 60 and 2000 levels. Beyond it the parse ends with an ordinary
  // refusal, whose argument is this message and not a token of the text.
  EXPECT_EQ(q.argument, "parse stack overflow");
}

TEST_F(ParserTest, StatementsOverSixtyFourKilobytesParse) {
  // 27 characters, to which the loop adds 14 at a time; after 4999 rounds the text has 70013, more
  // than a 16-bit offset can hold.
  std::string text = "select a from t where a = 1";
  while (text.size() < 70000) text += " or a = 123456";
  Parse p = parse(text);
  EXPECT_TRUE(p.ok()) << p.argument;
  text += " or";
  Parse q = parse(text);
  EXPECT_FALSE(q.ok());
  // The dangling "or" puts the error at the very end, at 70016; a position cut to 16 bits would
  // read 4480.
  EXPECT_EQ(q.position, text.size());
}

TEST_F(ParserTest, QueriesFunctionsAndSubqueries) {
  Parse p = parse("select distinct a as x, count(*), t.b\nfrom o.t as c, u where a = (select max(b) from u)\n"
                  "group by a having count(*) > 1 order by 1 desc, 2");
  ASSERT_TRUE(p.ok()) << p.argument;
  const OrderedQuery* oq = static_cast<const OrderedQuery*>(p.root->node);
  const SelectNode* q = static_cast<const SelectNode*>(oq->query);
  EXPECT_EQ(q->kind, NODE_SELECT);
  EXPECT_EQ(q->quantifier, 2);
  // Each query block keeps a pointer to its statement record, and it must be the root of this
  // parse.
  EXPECT_EQ(static_cast<const void*>(q->statement), static_cast<const void*>(p.root));
  EXPECT_EQ(ptree_list_length(q->select_list), 3);
  const AliasNode* alias = static_cast<const AliasNode*>(q->select_list->item);
  EXPECT_EQ(alias->kind, NODE_ALIAS);
  EXPECT_STREQ(alias->name, "x");
  const FunctionCallNode* count = static_cast<const FunctionCallNode*>(q->select_list->next->item);
  EXPECT_EQ(count->kind, NODE_FUNCTION_CALL);
  // The star of count(*) is no argument: the list is null, not a list with one item.
  EXPECT_EQ(static_cast<const void*>(count->arguments), nullptr);
  const ParseNode* from = node(q->from);
  // Two tables separated by a comma hang from a single node of kind 38, the first table as operand
  // 0.
  EXPECT_EQ(from->kind, 38);
  const TableRefNode* t = static_cast<const TableRefNode*>(from->operand[0]);
  EXPECT_STREQ(t->table, "t");
  EXPECT_STREQ(t->owner, "o");
  EXPECT_STREQ(t->correlation, "c");
  ASSERT_NE(static_cast<const void*>(q->group_by), nullptr);
  ASSERT_NE(static_cast<const void*>(q->having), nullptr);
  // The null checks use ASSERT because the following lines dereference the order list.
  ASSERT_NE(static_cast<const void*>(oq->order_by), nullptr);
  EXPECT_EQ(oq->order_by->direction, 2);
  // An item without a direction gets 1, while an explicit DESC gives 2.
  EXPECT_EQ(oq->order_by->next->direction, 1);
  EXPECT_EQ(static_cast<const void*>(oq->order_by->next->next), nullptr);
  // The same name twice is one text; a string of the same letters is not.
  Parse r = parse("select a, a, 'a' from t");
  const SelectNode* rq = static_cast<const SelectNode*>(static_cast<const OrderedQuery*>(r.root->node)->query);
  const char* a1 = static_cast<const ColumnRefNode*>(rq->select_list->item)->column;
  const char* a2 = static_cast<const ColumnRefNode*>(rq->select_list->next->item)->column;
  // The addresses are compared, not the letters: both columns must point to one stored name.
  EXPECT_EQ(a1, a2);
  const void* literal = rq->select_list->next->next->item;
  EXPECT_NE(static_cast<const void*>(a1), literal);

  struct Refusal {
    const char* text;
    Status status;
    // Function errors name the function; a subquery with the wrong number of items has an empty
    // argument.
    const char* argument;
  } refusals[] = {
      {"select xyz(1) from t", STATUS_UNKNOWN_FUNCTION, "xyz"},
      {"select abs(1, 2) from t", STATUS_FUNCTION_ARGUMENTS, "abs"},
      {"select a from t where a = (select a, b from u)", STATUS_SUBQUERY_ITEMS, ""},
      {"select a from t where a in (select a, b from u)", STATUS_SUBQUERY_ITEMS, ""},
      {"select (select a from u union select b from v) from t", STATUS_SUBQUERY_ITEMS, ""},
  };
  for (const Refusal& c : refusals) {
    Parse f = parse(c.text);
    EXPECT_FALSE(f.ok()) << c.text;
    EXPECT_EQ(f.status, c.status) << c.text;
    EXPECT_EQ(f.argument, c.argument) << c.text;
  }
  // EXISTS takes a subquery of two items, unlike the comparison and IN above, since only the
  // presence of rows matters.
  Parse e = parse("select a from t where exists (select a, b from u)");
  EXPECT_TRUE(e.ok()) << e.argument << " " << e.status << " at " << e.position;
}

TEST_F(ParserTest, CommentsAndLinesStayWithTheStatement) {
  Parse p = parse("select a -- first\r\nfrom t /* second */");
  ASSERT_TRUE(p.ok());
  ASSERT_NE(static_cast<const void*>(p.root->comments), nullptr);
  EXPECT_STREQ(p.root->comments->next->text, " first");
  // The newest comment heads the list, so " second " comes before " first". The texts exclude the
  // comment marks, and the carriage return is not part of the line comment.
  EXPECT_STREQ(p.root->comments->text, " second ");
  EXPECT_EQ(p.root->flags & 1, 1);
}

}  // namespace

namespace {

TEST_F(ParserTest, BuilderStringsAndLists) {
  EXPECT_EQ(ptree_compare_nocase("Abc", "aBC"), 0);
  EXPECT_LT(ptree_compare_nocase("abc", "abd"), 0);
  // A null name sorts before any name given here, and two nulls are equal.
  EXPECT_LT(ptree_compare_names(nullptr, "a"), 0);
  EXPECT_GT(ptree_compare_names("a", nullptr), 0);
  EXPECT_EQ(ptree_compare_names(nullptr, nullptr), 0);
  // Letter case is ignored and only 128 characters count: these two differ first at the 129th, x
  // against y, and still compare equal.
  EXPECT_EQ(ptree_compare_names(std::string(130, 'x').c_str(), (std::string(128, 'X') + "y").c_str()), 0);
  char* copy = ptree_strdup(std::string(200, 'k').c_str());
  // The copy is cut to 127 characters, so 200 in do not mean 200 out; the caller frees it with
  // mem_free.
  EXPECT_EQ(strlen(copy), 127u);
  mem_free(copy);
  EXPECT_EQ(ptree_strdup(nullptr), nullptr);

  // A builder outside the parser: names and lists in an owner's heap.
  ParserState outer;
  // The state must be zeroed before use: ptree_new_statement receives it and would otherwise see
  // stack garbage.
  memset(&outer, 0, sizeof outer);
  StatementRecord* root = ptree_new_statement(&outer);
  ParserState b;
  ptree_init_builder(&b, root);
  EXPECT_EQ(b.line_counter, 1);
  char* x = ptree_intern_name(root, NAME_KIND_IDENTIFIER, "x", -1);
  // With an explicit length of 1 only the x of "xyz" counts, so the name stored above, where -1
  // meant a terminated string, is found again at the same address.
  EXPECT_EQ(ptree_intern_name(root, NAME_KIND_IDENTIFIER, "xyz", 1), x);
  ColumnRefNode* c = ptree_new_column_ref(&b, nullptr, x);
  EXPECT_EQ(c->kind, NODE_COLUMN_REF);
  // ptree_cons puts its item in front: two calls give x, c, and the reversal restores c, x before
  // a third item is appended.
  ListNode* l = ptree_cons(&b, c, nullptr);
  l = ptree_cons(&b, x, l);
  l = ptree_list_reverse(l);
  EXPECT_EQ(l->item, static_cast<void*>(c));
  ListNode* tail = ptree_list_add_item(&b, nullptr, x);
  l = ptree_list_append(l, tail);
  EXPECT_EQ(ptree_list_length(l), 3);
  // The heap is looked up from the root record that lies in it; once it is destroyed, root and the
  // names and lists made for it must not be touched.
  MemHeap* heap = mem_heap_of(root);
  mem_heap_destroy(&heap);
}

}  // namespace

namespace {

// The generated tables keep the driver's encoding: entries are accept (3),
// shifts to row offsets, reductions of existing rules or "none"; symbols are
// tokens, the two pseudo-symbols or nonterminals; every rule has a length
// and a nonterminal left-hand side.
TEST_F(ParserTest, GeneratedTablesKeepTheEncoding) {
  // The entry values split here: below pt_size lie row offsets, then one value for each rule, and
  // the sum itself means "none".
  const int none = pt_size + pt_rules;
  EXPECT_EQ(pt_rules, 664);
  EXPECT_NE(pt_start, PT_ACCEPT);
  // The highest entry value must still fit a signed 16-bit number.
  EXPECT_LE(none, 32767);
  // A row keeps its entry for a symbol at the row's offset plus that symbol. A slot marked with
  // PT_DEFAULT_SYMBOL therefore reveals its row: the offset is the slot less that symbol. The pass
  // has to finish before the next loop, because a shift may lead to a row further on.
  std::vector<bool> is_row(pt_size, false);
  for (int slot = 0; slot < pt_size; slot++)
    if (pt_check[slot] == PT_DEFAULT_SYMBOL) is_row[slot - PT_DEFAULT_SYMBOL] = true;
  EXPECT_TRUE(is_row[pt_start]);
  EXPECT_FALSE(is_row[PT_ACCEPT]);
  int accepts = 0;
  for (int slot = 0; slot < pt_size; slot++) {
    int x = pt_check[slot];
    // A negative mark belongs to no symbol, so the slot carries no entry to test.
    if (x < 0) continue;
    ASSERT_LT(x, PT_FIRST_NONTERMINAL + 256) << slot;
    int v = pt_next[slot];
    // Tested before the shifts: PT_ACCEPT also lies below pt_size but is not a row, so the row
    // test would reject it.
    if (v == PT_ACCEPT) {
      accepts++;
      EXPECT_EQ(x, 0);
    } else if (v < pt_size) {
      EXPECT_TRUE(is_row[v]) << "slot " << slot;
    } else {
      EXPECT_LE(v, none) << "slot " << slot;
      // A link must lead to another row; a reduction or "none" under this symbol would break the
      // encoding.
      EXPECT_NE(x, PT_LINK_SYMBOL);
    }
  }
  EXPECT_EQ(accepts, 1);
  // Rule 0 is left out, and a length of 0 is allowed because a rule may be empty.
  for (int r = 1; r < pt_rules; r++) {
    EXPECT_GE(pt_rule_lhs[r], PT_FIRST_NONTERMINAL) << pt_rule_text[r];
    EXPECT_GE(pt_rule_length[r], 0);
  }
}

}  // namespace
