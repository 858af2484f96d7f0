// The unparser's texts: spacing, quoting, escapes, numbers, the statement
// forms of both dialects, lines and comments, and its failures.
#include "engine/sql/unparse.h"

#include <string>

#include <gtest/gtest.h>

#include "engine/base/typeops.h"
#include "engine/sql/tests/sql_fixture.h"
#include "engine/sql/tests/unparse_fixture.h"

namespace {

using sqltest::parse;
using sqltest::Parse;

// Every text goes through the parser and back out of the unparser, and the result is compared byte
// for byte, so a changed blank fails as surely as a wrong word. The two helpers differ in the flag
// given to uptest::unparse: true asks for the Orlenz dialect, false for the Transact one. Tests
// for values that no source text yields change the parsed tree by hand before unparsing it.
class UnparseTest : public sqltest::EngineTest {
 protected:
  // A failure comes back as text too: a parse failure as "<parse: ...>" and an unparse failure as
  // "<error: Error unparsing>". A broken case therefore shows its cause in the mismatch, and the
  // table goes on with the next row.
  std::string orlenz(const std::string& text) {
    Parse p = parse(text);
    if (!p.ok()) return "<parse: " + p.argument + ">";
    return uptest::unparse(p.root, true);
  }
  std::string transact(const std::string& text) {
    Parse p = parse(text);
    if (!p.ok()) return "<parse: " + p.argument + ">";
    return uptest::unparse(p.root, false);
  }
};

// Both members are C++ literals that hold SQL text. A doubled backslash before n is therefore an
// SQL escape of two characters, while a single one is a true line break that moves the line count.
struct Case {
  const char* text;
  const char* expected;
};

// The odd blanks follow from two writers. A word puts a blank before itself when a word came
// before it; operators, commas and opening parentheses put none and cancel the next one. A closing
// parenthesis is written as a word, which gives max(a ) and (a+b )*c, while * counts as an
// operator and gives select*from t.
TEST_F(UnparseTest, OrlenzTextsAreByteExact) {
  // Several rows change more than blanks: inner disappears, == between tables becomes join, some
  // becomes any, in with a subquery becomes =any, is not unknown becomes a leading not, and a
  // missing sort direction is written as asc. An all after select and a for update leave no trace.
  const Case cases[] = {
      {"select a as x from t where b=1", "select a as x from t where b=1"},
      {"SELECT A, B , C FROM T WHERE A = 1 AND B <> 'x'", "select A,B,C from T where A=1 and B<>'x'"},
      {"select * from t", "select*from t"},
      {"select t.*, o.t.* from o.t x", "select t.*,t.*from o.t as x"},
      {"select distinct a from t", "select distinct a from t"},
      {"select first a from t", "select first a from t"},
      {"select all a from t", "select a from t"},
      {"select count(*), max(a), count(distinct a) from t group by b having count(*) > 1",
       "select count(*),max(a ),count(distinct a ) from t group by b having count(*)>1"},
      {"select a into v1, v2 from t", "select a into v1,v2 from t"},
      {"select a + b * c, (a + b) * c, - a, a - -b, -(-a), a || b || c from t",
       "select a+b*c,(a+b )*c,-a,a- -b,-(-a ),a||b||c from t"},
      {"select a / 2, 1.5, 100000000, 12.50, 0.001 from t",
       "select a/2,1.5,100000000.0,12.5,.001 from t"},
      {"select 1e80, 1.5e-30 from t", "select 1E80,.0000000000000000000000000000015 from t"},
      {"select 1e-80, -1.25e-90 from t", "select 1E-80,-1.25E-90 from t"},
      {"select if a > 1 then 'big' else 'small' endif from t",
       "select if a>1 then 'big' else 'small' endif from t"},
      {"select if a > 1 then 2 endif from t", "select if a>1 then 2 endif from t"},
      {"select cast(a as char(10)), cast(b as decimal(10, 2)), cast(c as decimal(8)), cast(d as decimal) from t",
       "select cast(a as char(10 ) ),cast(b as decimal(10,2 ) ),cast(c as decimal(8 ) ),cast(d as decimal ) from t"},
      {"select cast(a as long varchar), cast(a as long binary), cast(a as double precision), cast(a as real) from t",
       "select cast(a as long varchar ),cast(a as long binary ),cast(a as double ),cast(a as float ) from t"},
      {"select cast(a as timestamp), cast(a as time), cast(a as date), cast(a as smallint), "
       "cast(a as int), cast(a as varchar(5)), cast(a as binary(3)) from t",
       "select cast(a as timestamp ),cast(a as time ),cast(a as date ),cast(a as smallint ),"
       "cast(a as integer ),cast(a as varchar(5 ) ),cast(a as binary(3 ) ) from t"},
      // A length of 0 is not written.
      {"select cast(a as char(0)), cast(a as binary(0)) from t", "select cast(a as char ),cast(a as binary ) from t"},
      {"select user, current date, current time, current timestamp, sqlcode, sqlstate, null from t",
       "select user,current date,current time,current timestamp,sqlcode,sqlstate,null from t"},
      {"select a from t where a in (1, 2) and b not in (3) and c like 'x%' escape '\\\\' and d not like 'y'",
       "select a from t where a in(1,2 ) and b not in(3 ) and c like 'x%' escape '\\\\' and d not like 'y'"},
      {"select a from t where a between 1 and 2 or a not between 3 and 4",
       "select a from t where a between 1 and 2 or a not between 3 and 4"},
      {"select a from t where a is null and b is not null and (a = 1) is true and not (b = 2) is false",
       "select a from t where a is null and b is not null and(a=1 ) is true and not(b=2 ) is false"},
      {"select a from t where not a = 1 or (a = 1) is not unknown",
       "select a from t where not a=1 or not(a=1 ) is unknown"},
      {"select a from t where a = any (select b from u) and a > all (select b from u) and a < some (select b from u)",
       "select a from t where a=any(select b from u ) and a>all(select b from u ) and a<any(select b from u )"},
      {"select a from t where a in (select b from u) and a not in (select b from u)",
       "select a from t where a=any(select b from u ) and not a=any(select b from u )"},
      {"select a from t where exists (select * from u) and not exists (select b from u union select c from v)",
       "select a from t where exists(select*from u ) and not exists(select b from u union select c from v )"},
      {"select (select max(b) from u) from t", "select(select max(b ) from u ) from t"},
      {"select a from t where (a = 1, 0.5)", "select a from t where(a=1,.5 )"},
      {"select a from t where a >= 1 and a <= 2 and a <> 3 and a < 4 and a > 0",
       "select a from t where a>=1 and a<=2 and a<>3 and a<4 and a>0"},
      {"select a from t, u, v", "select a from t,u,v"},
      {"select a from t cross join u", "select a from t cross join u"},
      {"select a from t join u on t.a = u.a natural join v key join w",
       "select a from t join u on t.a=u.a natural join v key join w"},
      {"select a from t inner join u left outer join v natural left outer join w",
       "select a from t join u left outer join v natural left outer join w"},
      {"select a from t key left outer join u right outer join v natural right outer join w key right outer join x",
       "select a from t key left outer join u right outer join v natural right outer join w key right outer join x"},
      {"select a from t == u", "select a from t join u"},
      {"select a from (t, u) cross join v", "select a from(t,u ) cross join v"},
      {"select a from t join (u join v on u.a = v.a) on t.a = u.a",
       "select a from t join(u join v on u.a=v.a ) on t.a=u.a"},
      {"select a from t, (u, v)", "select a from t,(u,v )"},
      {"select a from t union select b from u union all select c from v",
       "select a from t union select b from u union all select c from v"},
      {"select a from t union (select b from u union select c from v)",
       "select a from t union(select b from u union select c from v )"},
      {"select a from t order by a, b desc, 1 asc", "select a from t order by a asc,b desc,1 asc"},
      {"select a from t for update", "select a from t"},
      {"select :h, ?, :h from t", "select :h,:?,:h from t"},
      {"select date(a), char(65), left(a, 2), right(a, 1) from t",
       "select \"date\"(a ),\"char\"(65 ),\"left\"(a,2 ),\"right\"(a,1 ) from t"},
      {"select \"order\", \"a b\", \"say \"\"hi\"\"\", rows, \"x\\\\y\" from \"select\"",
       "select \"order\",\"a b\",\"say \"\"hi\"\"\",\"rows\",\"x\\\\y\" from \"select\""},
      {"select 'it''s', 'line\\nfeed', 'back\\\\slash', 'tab\\x09', 'bell\\x07' from t",
       "select 'it''s','line\\nfeed','back\\\\slash','tab\\x09','bell\\x07' from t"},
      {"select 'caf\\xE9' from t", "select 'caf\xe9' from t"},
  };
  // EXPECT_EQ lets the loop go on after a mismatch, and the source text in the message tells which
  // row failed.
  for (const Case& c : cases) EXPECT_EQ(orlenz(c.text), c.expected) << c.text;
}

// In the grant rows a comma follows each authority, the last one too, hence connect,dba,to u1.
// Passwords come back as eight asterisks, in quotes because they are written as a name that needs
// them, and their number matches the source.
TEST_F(UnparseTest, OrlenzStatementForms) {
  // Rows such as commit transaction keep their Transact words although Orlenz was asked for: the
  // statement carries transaction_form, and unparse_statement switches the dialect for it alone. A
  // plain commit gets the word work.
  const Case cases[] = {
      {"delete from t where a = 1", "delete from t where a=1"},
      {"delete t where a = 1", "delete from t where a=1"},
      {"delete first from o.t from t, u where t.a = u.a", "delete first from o.t from t,u where t.a=u.a"},
      {"delete distinct t", "delete distinct from t"},
      {"delete where current of c", "delete where current of c"},
      {"delete from t where current of :c", "delete from t where current of :c"},
      {"update t set a = 1, b = b + 1 where c is not null order by a desc",
       "update t set a=1,b=b+1 where c is not null order by a desc"},
      {"update first t set a = 1", "update first t set a=1"},
      {"update t set a = u.b from u where t.k = u.k", "update t,u set a=u.b where t.k=u.k"},
      {"update t set a = 1 where current of c", "update t set a=1 where current of c"},
      {"insert into t values (1, 'a', default, null)", "insert into t values(1,'a',default,null )"},
      {"insert t (a, b) values (1, 2)", "insert into t(a,b ) values(1,2 )"},
      {"insert into t select a from u order by a", "insert into t select a from u order by a asc"},
      {"insert into t (a) select a from u union select b from v",
       "insert into t(a ) select a from u union select b from v"},
      {"grant connect, dba to u1, u2 identified by p1, p2",
       "grant connect,dba,to u1,u2 identified by \"********\",\"********\""},
      {"grant resource, schedule, group to u", "grant resource,schedule,group,to u"},
      {"grant membership in group g1, g2 to u", "grant membership,in group g1,g2 to u"},
      {"grant execute on o.p to u, dba", "grant execute on o.p to u,\"dba\""},
      {"revoke connect from u", "revoke connect,from u"},
      {"revoke execute on p from u", "revoke execute on p from u"},
      {"lock table t in share mode", "lock table t in share mode"},
      {"lock dbspace o.t in exclusive mode", "lock table o.t in exclusive mode"},
      {"commit", "commit work"},
      {"commit work", "commit work"},
      {"rollback", "rollback work"},
      {"commit transaction", "commit transaction"},
      {"rollback transaction x", "rollback transaction x"},
      {"prepare to commit", "prepare to commit"},
      {"prepare transaction", "prepare transaction"},
      {"savepoint s1", "savepoint s1"},
      {"begin subtransaction", "savepoint"},
      {"release savepoint s1", "release savepoint s1"},
      {"end subtransaction s1", "release savepoint s1"},
      {"rollback to savepoint s1", "rollback to savepoint s1"},
      {"rollback subtransaction", "rollback to savepoint"},
      {"checkpoint", "checkpoint"},
      {"drop cache", "drop cache"},
      {"create statistics", "create statistics"},
      {"drop optimizer statistics", "drop optimizer statistics"},
      {"validate table o.t", "validate table o.t"},
      {"create variable v integer", "create variable v integer"},
      {"create variable \"my var\" varchar(20)", "create variable \"my var\" varchar(20 )"},
      {"set v = v + 1", "set v=v+1"},
      {"drop variable v", "drop variable v"},
      {"load into table t from 'f.txt' quotes on escapes off strip on format 'ascii' delimited by ','",
       "load into table t from 'f.txt' quotes on escapes off strip on format 'ascii' delimited by ','"},
      {"unload table o.t to 'C:\\\\f.txt' order off", "unload from table o.t to 'C:\\\\f.txt' order off"},
  };
  for (const Case& c : cases) EXPECT_EQ(orlenz(c.text), c.expected) << c.text;
}

// Covers the three ways a statement can change: other words (save transaction), another order of
// the same parts (convert takes the type first), or the Orlenz text wrapped in a block comment
// when up_has_no_transact_form says so.
TEST_F(UnparseTest, TransactTexts) {
  // An alias moves to the front (x=a), INTO variables become assignments in the select list and
  // replace an alias (@v=a), and the FROM tables of an update stay behind SET, where Orlenz joins
  // them to the updated table.
  const Case cases[] = {
      {"select a as x from t where b=1", "select x=a from t where b=1"},
      {"select a, b into v1, v2 from t", "select @v1=a,@v2=b from t"},
      {"select a as x into v from t", "select @v=a from t"},
      {"select cast(a as char(4)) from t", "select convert(char(4 ),a ) from t"},
      {"update t set a = u.b from u where t.k = u.k", "update t set a=u.b from u where t.k=u.k"},
      {"commit", "commit transaction"},
      {"rollback work", "rollback transaction"},
      {"savepoint s", "save transaction s"},
      {"rollback to savepoint s", "rollback transaction s"},
      {"prepare to commit", "prepare transaction"},
      {"create variable v int", "declare @v integer"},
      {"set v = 1", "select @v=1"},
      {"set @v = 1", "select @v=1"},
      {"drop cache", "/* Orlenz only\ndrop cache\n*/"},
      {"lock table t in share mode", "/* Orlenz only\nlock table t in share mode\n*/"},
      {"release savepoint s", "/* Orlenz only\nrelease savepoint s\n*/"},
      {"validate table t", "/* Orlenz only\nvalidate table t\n*/"},
      {"drop variable v", "/* Orlenz only\ndrop variable v\n*/"},
      {"load table t from 'f'", "/* Orlenz only\nload into table t from 'f'\n*/"},
      {"drop optimizer statistics", "/* Orlenz only\ndrop optimizer statistics\n*/"},
      {"checkpoint", "checkpoint"},
  };
  for (const Case& c : cases) EXPECT_EQ(transact(c.text), c.expected) << c.text;
}

TEST_F(UnparseTest, LinesAndComments) {
  // A node's line is the line of the token after it, so a line break moves
  // the node before it; every passed line gets its line end once text began,
  // and the clauses are indented (two blanks a level, then the blank that
  // separates words).
  const Case orlenz_cases[] = {
      {"select a,\nb\nfrom t\nwhere c = 1", "select a,b\n\n     from t\n     where c=1"},
      {"select a\nfrom t -- the table\nwhere b = 1", "select a\n     from t -- the table\n     where b=1"},
      {"-- leading\nselect a from t", "-- leading\nselect a from t"},
      {"\n\nselect a from t", "select a from t"},
      {"select a /* one */ from t /* two\nlines */ where b = 1",
       "select a from t /* one */ /* two\n    lines */ where b=1"},
      {"select a from t // slashes\n% percent\n", "select a from t // slashes\n    % percent\n"},
      {"select a, b from t\ngroup by a,\nb", "select a,b from t\n     group by a,b\n"},
      {"select if a = 1 then 2\nelse 3 endif from t", "select if a=1 then 2\n     else 3 endif from t"},
      {"select a from t -- last", "select a from t -- last"},
  };
  for (const Case& c : orlenz_cases) EXPECT_EQ(orlenz(c.text), c.expected) << c.text;
  const Case transact_cases[] = {
      {"select a\nfrom t -- the table\nwhere b = 1", "select a\n     from t /* the table*/\n     where b=1"},
      {"drop cache -- why\n", "/* Orlenz only\ndrop cache\n*/ /* why*/"},
      {"commit -- a */ b\n", "commit transaction /* a * / b*/"},
      // Inside an Orlenz-only section a comment stays a line comment.
      {"drop cache /* why */\n\n", "/* Orlenz only\ndrop cache\n*/ /* why */"},
      {"lock table t -- why\nin share mode", "/* Orlenz only\nlock table t in share mode\n*/ /* why*/"},
      {"lock table t\n/* a\nb */ in share mode", "/* Orlenz only\nlock table t -- a\n  --b \n   in share mode\n*/"},
      {"lock table\n-- why\nt in share mode", "/* Orlenz only\nlock table t -- why\n   in share mode\n*/"},
  };
  for (const Case& c : transact_cases) EXPECT_EQ(transact(c.text), c.expected) << c.text;
  // The parser notes carriage returns in the statement's flags, and the unparser then ends its own
  // lines the same way. Mixed line ends are not covered here.
  Parse p = parse("select a\r\nfrom t\r\nwhere b = 1");
  ASSERT_TRUE(p.ok());
  EXPECT_EQ(uptest::unparse(p.root), "select a\r\n     from t\r\n     where b=1");
}

// Covers the entries that return a Value: a check condition and the SET OPTION texts. Both results
// are constants that the test must release itself.
TEST_F(UnparseTest, ExpressionsAndChecksAsValues) {
  // With 'e' as the second argument the text is parsed as an expression, so root->node is the
  // expression node itself and not a statement record.
  Parse q = parse("'it''s' || x", 'e');
  ASSERT_TRUE(q.ok());
  EXPECT_EQ(uptest::expression_text(q.root->node), "'it''s'||x");
  Parse c = parse("check (a > 0 and b in (1, 2))", 'c');
  ASSERT_TRUE(c.ok());
  Value* v = nullptr;
  // The unparser raises errors by unwinding, so the call runs under protection. The ASSERT stops
  // the test on an error, since v would still be null or would point at a released constant below.
  ASSERT_EQ(uptest::run_protected([&] { v = unparse_to_value(c.root->node); }), 0);
  EXPECT_EQ(uptest::text_of(v->d.data), "check(a>0 and b in(1,2 ) )");
  EXPECT_TRUE(v->node & NODE_CONSTANT);
  EXPECT_EQ(v->type->code, TYPE_STRING);
  // The size is the length of the text without its length byte or closing zero: check(a>0 and b
  // in(1,2 ) ) has 26 characters.
  EXPECT_EQ(v->size, 26);
  // The constant owns its text, and v is reused for the next call, so it has to be released before
  // that.
  unparse_release_constant(v);
  // The quote in yy'mm is doubled inside the string literal, and the user comes before the option
  // name with a dot.
  ASSERT_EQ(uptest::run_protected([&] { v = unparse_option_value("date_format", "public", "yy'mm"); }), 0);
  EXPECT_EQ(uptest::text_of(v->d.data), "set option public.date_format='yy''mm'");
  unparse_release_constant(v);
  // A null user drops the prefix and a null value becomes an empty string literal. The name rows
  // is quoted because the lexer would not read it as a plain name.
  ASSERT_EQ(uptest::run_protected([&] { v = unparse_option_value("rows", nullptr, nullptr); }), 0);
  EXPECT_EQ(uptest::text_of(v->d.data), "set option \"rows\"=''");
  unparse_release_constant(v);
}

// Unparses single statements out of a procedure body, without the procedure around them. This is
// the run in which no statement root is set, so a cursor has to be recognised as name or host
// parameter in another way.
TEST_F(UnparseTest, ProcedureStatementsAreWrittenOneByOne) {
  Parse p = parse(
      "create procedure p (in a int) begin\n"
      "  update t set x = a where current of c;\n"
      "  set a = 2;\n"
      "  delete from t where current of :c;\n"
      "  if a = 1 then commit end if\n"
      "end");
  ASSERT_TRUE(p.ok());
  const ProcedureRecord* r = static_cast<const ProcedureRecord*>(p.root->node);
  const CompoundRecord* body = static_cast<const CompoundRecord*>(r->body->node);
  std::vector<std::string> texts;
  // The body's statements form a chain through next that ends in null. Each goes through its own
  // run, so a failure in one leaves the others untouched.
  for (StatementRecord* s = body->statements; s; s = s->next) {
    Value* v = nullptr;
    if (uptest::run_protected([&] { v = unparse_procedure_statement(s); }) != 0) {
      // The error text is read from the error state at once and stored as a result, so the
      // statement without a text still counts among the four.
      texts.push_back(std::string("<error: ") + err_argument(0) + ">");
      continue;
    }
    texts.push_back(uptest::text_of(v->d.data));
    unparse_release_constant(v);
  }
  // Lines that stay empty are dropped: each text starts on its first line.
  ASSERT_EQ(texts.size(), 4u);
  EXPECT_EQ(texts[0], "update t set x=a where current of c");
  EXPECT_EQ(texts[1], "set a=2");
  // Together with the first text this checks up_cursor without a root: c is told apart as a name
  // and :c as a host parameter.
  EXPECT_EQ(texts[2], "delete from t where current of :c");
  // An if statement has no case in up_statement_body and ends in its default branch.
  EXPECT_EQ(texts[3], "<error: Error unparsing>");
}

// Checks that a tree the unparser cannot express ends in an error and not in a partial text. First
// come statement kinds without a case, then parsed trees damaged in one place.
TEST_F(UnparseTest, FailuresAreUnparseErrors) {
  // Kinds without a text.
  for (const char* text : {"create view v as select a from t", "call p(1)", "set option x = 1",
                           "create procedure p () begin commit end",
                           "declare local temporary table t (a int)"}) {
    EXPECT_EQ(orlenz(text), "<error: Error unparsing>") << text;
    // The helper has turned the error into text, yet the status is still pending afterwards and
    // tells an internal error from a syntax error.
    EXPECT_EQ(err_pending(), STATUS_INTERNAL) << text;
  }
  // Values out of range and types without a name.
  Parse lock = parse("lock table t in share mode");
  ASSERT_TRUE(lock.ok());
  // Lock modes 1 and 2 mean share and exclusive; 3 is refused before the first word is written.
  static_cast<LockRecord*>(lock.root->node)->mode = 3;
  EXPECT_EQ(uptest::unparse(lock.root), "<error: Error unparsing>");
  Parse order = parse("select a from t order by a");
  ASSERT_TRUE(order.ok());
  // Sort directions are 1 for asc and 2 for desc, so 0 stands for a field that was left unset.
  static_cast<OrderedQuery*>(order.root->node)->order_by->direction = 0;
  EXPECT_EQ(uptest::unparse(order.root), "<error: Error unparsing>");
  Parse cast = parse("select cast(a as int) from t");
  ASSERT_TRUE(cast.ok());
  const SelectNode* s = static_cast<const SelectNode*>(static_cast<OrderedQuery*>(cast.root->node)->query);
  // Reaches the data type record through the cast: the first select item is the cast node and its
  // operand 1 is the type. Type 7 has no name in unparse_put_datatype.
  static_cast<DataTypeRecord*>(static_cast<ParseNode*>(s->select_list->item)->operand[1])->type = 7;
  EXPECT_EQ(uptest::unparse(cast.root), "<error: Error unparsing>");
  // A node kind without a text.
  Parse odd = parse("select a from t");
  ASSERT_TRUE(odd.ok());
  s = static_cast<const SelectNode*>(static_cast<OrderedQuery*>(odd.root->node)->query);
  // Kind 63 is a statement kind in up_statement_body but has no case in unparse_node, where nodes
  // and statements are numbered apart.
  static_cast<ParseNode*>(s->select_list->item)->kind = 63;
  EXPECT_EQ(uptest::unparse(odd.root), "<error: Error unparsing>");
}

// Builds nodes directly, because these forms have a text in unparse_node but are not reached here
// through the parser.
TEST_F(UnparseTest, NodesWithoutBuildersHaveTexts) {
  // "is" between two expressions and a bare name node (kind 49).
  Parse p = parse("select a from t");
  ASSERT_TRUE(p.ok());
  char* name = ptree_intern_name(p.root, NAME_KIND_IDENTIFIER, "x y", -1);
  ParserState state;
  ptree_init_builder(&state, p.root);
  // Kind 18 takes two operands. The left is a column reference and the right the header of the
  // interned name, so one name passes through two different cases and is quoted in both, as it
  // holds a blank.
  ParseNode* is = ptree_new_binary(&state, 18, ptree_new_column_ref(&state, nullptr, name), ptree_name_header(name));
  EXPECT_EQ(uptest::expression_text(is), "\"x y\" is \"x y\"");
  // Kind 22 is the update(column) test, which shares its word with the statement but is an
  // expression.
  ParseNode* test = ptree_new_unary(&state, 22, ptree_new_column_ref(&state, nullptr, name));
  EXPECT_EQ(uptest::expression_text(test), "update(\"x y\" )");
  EXPECT_EQ(uptest::expression_text(ptree_new_leaf(&state, 68)), "autoincrement");
}

// The depth counter in unparse_node has to stop the recursion with an ordinary error. Removing the
// check would let a long expression use up the stack.
TEST_F(UnparseTest, DeepTreesStopAtTheLimit) {
  // Past the limit: an unparse error, not a stack overflow.
  std::string deeper = "select ";
  // Every "a+" adds one addition, and a chain of additions nests one node per operator. With ten
  // more than the limit the innermost operand lies beyond it.
  for (int i = 0; i < UNPARSE_DEPTH_LIMIT + 10; i++) deeper += "a+";
  deeper += "a from t";
  Parse q = parse(deeper);
  // The parser must accept the text; otherwise the error below would not come from the unparser.
  ASSERT_TRUE(q.ok());
  EXPECT_EQ(uptest::unparse(q.root), "<error: Error unparsing>");
}

// Passwords live as interned names in the parse tree. The test checks that unparsing neither shows
// nor changes them, and then calls ptree_wipe_names directly.
TEST_F(UnparseTest, PasswordsAreWipedWhenTheStatementIsDestroyed) {
  Parse p = parse("grant connect to u identified by u");
  ASSERT_TRUE(p.ok());
  const GrantRecord* g = static_cast<const GrantRecord*>(p.root->node);
  char* user = static_cast<char*>(g->grantees->item);
  char* password = static_cast<char*>(g->passwords->item);
  // One interned name serves as user and password; both live until the end.
  EXPECT_EQ(user, password);
  // The user u is written in clear while the same characters as a password become the placeholder:
  // the place in the statement decides, not the name.
  EXPECT_EQ(uptest::unparse(p.root), "grant connect,to u identified by \"********\"");
  // A second run gives the same text, so the first one left the tree as it was. Long texts depend
  // on this, since they are produced by running twice.
  EXPECT_EQ(uptest::unparse(p.root), "grant connect,to u identified by \"********\"");
  EXPECT_STREQ(password, "u");
  ptree_wipe_names(p.root);
  // The pointer is read after the wipe on purpose: the bytes must be zeroed, and dropping the list
  // of names would not be enough.
  EXPECT_EQ(password[0], 0);
  EXPECT_EQ(p.root->names, nullptr);
}

}  // namespace
