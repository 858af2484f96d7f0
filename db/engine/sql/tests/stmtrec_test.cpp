// Statement records of the top-level statements.
#include "engine/sql/stmtrec.h"

#include <string>

#include <gtest/gtest.h>

#include "engine/sql/tests/sql_fixture.h"
#include "engine/base/olangmsg.h"

namespace {

using sqltest::parse;
using sqltest::Parse;

// TEST_F needs a class bearing the suite's name; this one adds nothing, so setup and teardown come
// entirely from EngineTest.
class StatementRecordTest : public sqltest::EngineTest {};

// The cast is unchecked: the caller must name the record type that belongs to the parsed
// statement, and p must have a root. Some statements hang a bare name or an expression node on the
// root instead of a record, and their tests cast root->node themselves.
template <typename T>
const T* record(const Parse& p) {
  return static_cast<const T*>(p.root->node);
}
// Drops the pointer's type, so that fields of different pointer types compare with nullptr or with
// each other as plain addresses.
const void* ptr(const void* p) { return p; }
// Building a std::string from null is undefined, so a null item becomes visible text in the joined
// names instead.
std::string name_of(const char* text) { return text ? text : "(null)"; }

TEST_F(StatementRecordTest, DeleteForms) {
  Parse p = parse("delete where current of c");
  ASSERT_TRUE(p.ok());
  const DeleteRecord* d = record<DeleteRecord>(p);
  // No table stands before WHERE here, so the table stays null and the cursor field carries the
  // target as a plain C string.
  EXPECT_EQ(ptr(d->table), nullptr);
  EXPECT_STREQ(static_cast<const char*>(d->cursor), "c");
  EXPECT_EQ(d->quantifier, 1);
  Parse q = parse("delete distinct o.t from t, u where a = 1");
  ASSERT_TRUE(q.ok());
  d = record<DeleteRecord>(q);
  EXPECT_STREQ(d->table->table, "t");
  EXPECT_STREQ(d->table->owner, "o");
  EXPECT_EQ(static_cast<const ParseNode*>(d->from)->kind, 38);
  EXPECT_EQ(static_cast<const ParseNode*>(d->where)->kind, 9);
  // DISTINCT gives quantifier 2; the first statement, which writes no quantifier, gave 1.
  EXPECT_EQ(d->quantifier, 2);
}

TEST_F(StatementRecordTest, UpdateKeepsTheWrittenOrderOfAssignments) {
  Parse p = parse("update t set a = 1, b = 2, c = 3 from u where x = 1 order by a");
  ASSERT_TRUE(p.ok());
  const UpdateRecord* u = record<UpdateRecord>(p);
  // Joining the names along the next chain makes the order visible: a list left in reverse would
  // read "cba".
  std::string columns;
  for (const AssignmentRecord* a = u->set; a; a = a->next) columns += a->column->column;
  EXPECT_EQ(columns, "abc");
  EXPECT_NE(ptr(u->from), nullptr);
  EXPECT_NE(ptr(u->order_by), nullptr);
  EXPECT_EQ(u->quantifier, 1);
  Parse q = parse("update t set a = 1 where current of c");
  // The positioned UPDATE records quantifier 0, although the positioned DELETE in the test above
  // records 1.
  EXPECT_EQ(record<UpdateRecord>(q)->quantifier, 0);
  EXPECT_STREQ(static_cast<const char*>(record<UpdateRecord>(q)->cursor), "c");
}

TEST_F(StatementRecordTest, InsertValuesAndQueries) {
  Parse p = parse("insert into t (a, b) values (1, default)");
  ASSERT_TRUE(p.ok());
  const InsertRecord* r = record<InsertRecord>(p);
  EXPECT_EQ(ptree_list_length(r->columns), 2);
  EXPECT_EQ(ptree_list_length(r->values), 2);
  // DEFAULT is an item of its own, a node of kind 69, which keeps the values list as long as the
  // column list: two each.
  EXPECT_EQ(static_cast<const ParseNode*>(r->values->next->item)->kind, 69);
  EXPECT_EQ(ptr(r->query), nullptr);
  Parse q = parse("insert t select a from u order by a");
  r = record<InsertRecord>(q);
  ASSERT_NE(ptr(r->query), nullptr);
  EXPECT_EQ(static_cast<const ParseNode*>(r->query->query)->kind, NODE_SELECT);
  // Both fields must lead to the same ORDER BY list. The addresses are compared, so a copy with
  // equal contents would fail.
  EXPECT_EQ(ptr(r->query->order_by), ptr(r->order_by));
}

TEST_F(StatementRecordTest, TransactionsSavepointsAndOptions) {
  Parse c = parse("commit transaction t1");
  EXPECT_EQ(c.root->transaction_form, 1);
  EXPECT_STREQ(record<TransactionRecord>(c)->name, "t1");
  Parse pr = parse("prepare to commit");
  EXPECT_EQ(record<TransactionRecord>(pr)->mode, 2);
  // PREPARE TO COMMIT is told by its mode, 2, and leaves transaction_form at 0; the COMMIT
  // TRANSACTION above sets the form to 1.
  EXPECT_EQ(pr.root->transaction_form, 0);
  Parse sp = parse("savepoint s1");
  // A savepoint has no record: the root's node is the name string itself, or null when the
  // statement gives no name.
  EXPECT_STREQ(static_cast<const char*>(sp.root->node), "s1");
  Parse none = parse("release savepoint");
  EXPECT_EQ(ptr(none.root->node), nullptr);

  Parse o = parse("set temporary option public.precision = on");
  ASSERT_TRUE(o.ok());
  const OptionRecord* r = record<OptionRecord>(o);
  EXPECT_EQ(r->temporary, 1);
  EXPECT_STREQ(r->name->word, "precision");
  EXPECT_STREQ(r->name->user, "public");
  // The bare word on is stored as a string constant, not as a column name, whereas the number 30
  // below stays an integer node.
  const NameNode* value = static_cast<const NameNode*>(r->value);
  EXPECT_EQ(value->kind, NAME_KIND_STRING);
  EXPECT_STREQ(value->text, "on");
  Parse n = parse("set option x = 30");
  EXPECT_EQ(static_cast<const ParseNode*>(record<OptionRecord>(n)->value)->kind, NODE_INTEGER);
}

TEST_F(StatementRecordTest, GrantsRevokesAndLocks) {
  Parse g = parse("grant connect, resource in group g1, g2 to u1, dba identified by p1, p2");
  ASSERT_TRUE(g.ok());
  const GrantRecord* r = record<GrantRecord>(g);
  EXPECT_EQ(r->kind, 2);
  // Both authorities, CONNECT and RESOURCE, are held in this one number. The word dba after TO is
  // an ordinary grantee, as the joined names show.
  EXPECT_EQ(r->authorities, 6);
  std::string names;
  for (const ListNode* l = r->grantees; l; l = l->next) names += name_of(static_cast<const char*>(l->item)) + " ";
  // The groups field is untyped: a list of names in this grant, but a table reference in the
  // EXECUTE form of kind 3, so the kind has to be known before casting.
  for (const ListNode* l = static_cast<const ListNode*>(r->groups); l; l = l->next)
    names += name_of(static_cast<const char*>(l->item)) + " ";
  for (const ListNode* l = r->passwords; l; l = l->next) names += name_of(static_cast<const char*>(l->item)) + " ";
  EXPECT_EQ(names, "u1 dba g1 g2 p1 p2 ");
  Parse e = parse("revoke execute on o.p from u");
  const RevokeRecord* v = record<RevokeRecord>(e);
  EXPECT_EQ(v->kind, 3);
  EXPECT_STREQ(static_cast<const TableRefNode*>(v->groups)->table, "p");
  EXPECT_EQ(ptr(v->passwords), nullptr);
  Parse t = parse("lock table t in share mode");
  Parse d = parse("lock dbspace t in exclusive mode");
  // LOCK TABLE and LOCK DBSPACE both record object 1; of the fields checked here only the mode
  // differs, 1 for share and 2 for exclusive.
  EXPECT_EQ(record<LockRecord>(t)->object, 1);
  EXPECT_EQ(record<LockRecord>(d)->object, 1);
  EXPECT_EQ(record<LockRecord>(t)->mode, 1);
  EXPECT_EQ(record<LockRecord>(d)->mode, 2);
}

TEST_F(StatementRecordTest, CallsRecordTheSameArguments) {
  Parse a = parse("x = call p(1, b = 2) into v");
  Parse b = parse("call p(1, b = 2)");
  ASSERT_TRUE(a.ok());
  ASSERT_TRUE(b.ok());
  // The argument lists must agree whether or not the call assigns a result. A positional argument
  // has a null name, a named one carries it, and only result_target sets the two records apart.
  for (const Parse* p : {&a, &b}) {
    const CallRecord* c = record<CallRecord>(*p);
    EXPECT_STREQ(c->procedure->table, "p");
    const CallArgument* first = c->arguments;
    ASSERT_NE(ptr(first), nullptr);
    EXPECT_EQ(ptr(first->name), nullptr);
    int32_t value = static_cast<const IntegerNode*>(first->expression)->value;
    EXPECT_EQ(value, 1);
    EXPECT_STREQ(first->next->name, "b");
    EXPECT_EQ(ptr(first->next->next), nullptr);
  }
  EXPECT_STREQ(static_cast<const char*>(record<CallRecord>(a)->result_target), "x");
  EXPECT_EQ(ptr(record<CallRecord>(b)->result_target), nullptr);
}

TEST_F(StatementRecordTest, LoadOptionsKeepTheirOrder) {
  Parse p = parse("load table t from 'f.txt' quotes off format 'ascii' quotes on delimited by ';'");
  ASSERT_TRUE(p.ok());
  const LoadRecord* r = record<LoadRecord>(p);
  EXPECT_STREQ(r->file->text, "f.txt");
  std::string seen;
  // Each option is written as option:on, followed by =text if it has one. QUOTES OFF gives 0:0 and
  // the later QUOTES ON gives 0:1, so a repeated option is kept twice and not merged.
  for (const LoadOption* o = r->options; o; o = o->next) {
    seen += std::to_string(o->option) + ":" + std::to_string(o->on);
    if (o->text) seen += std::string("=") + static_cast<const NameNode*>(o->text)->text;
    seen += " ";
  }
  EXPECT_EQ(seen, "0:0 3:0=ascii 0:1 4:0=; ");
}

TEST_F(StatementRecordTest, ViewsRefuseHostParameters) {
  Parse ok = parse("create view v (a) as select a from t with check option");
  ASSERT_TRUE(ok.ok());
  EXPECT_EQ(record<ViewRecord>(ok)->flags, 1);
  EXPECT_EQ(ptree_list_length(record<ViewRecord>(ok)->columns), 1);
  Parse p = parse("create view v as select a from t where a = :x");
  ASSERT_FALSE(p.ok());
  char text[40] = "";
  // The expected text comes from the message table, so the test does not depend on its wording.
  // The whole message has to fit the buffer, because it is compared in full with the argument.
  lang_format_message(LANG_VIEW_HOST_PARAMETERS, text, sizeof text, nullptr, 0);
  EXPECT_EQ(p.status, STATUS_SYNTAX_ERROR);
  EXPECT_EQ(p.argument, text);
}

TEST_F(StatementRecordTest, VariablesAndValidate) {
  Parse c = parse("create variable v decimal(10, 2)");
  const VariableDecl* d = record<VariableDecl>(c);
  EXPECT_STREQ(d->name, "v");
  EXPECT_EQ(d->type->type, 3);
  int32_t length = d->type->length;
  // For DECIMAL(10, 2) the precision 10 is kept in the length field and the 2 in scale.
  EXPECT_EQ(length, 10);
  EXPECT_EQ(d->type->scale, 2);
  Parse s = parse("set v = v + 1");
  EXPECT_EQ(static_cast<const ParseNode*>(s.root->node)->kind, 34);
  Parse v = parse("validate table o.t");
  EXPECT_STREQ(record<ValidateRecord>(v)->table->owner, "o");
}

}  // namespace
