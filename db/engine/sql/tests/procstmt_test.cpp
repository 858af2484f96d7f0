// Procedure bodies: statement lists, compound statements, control flow,
// cursors and declarations, labels, and the procedure record.
#include "engine/sql/procstmt.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/sql/stmtrec.h"
#include "engine/sql/tests/sql_fixture.h"

namespace {

using sqltest::parse;
using sqltest::Parse;

// Parses whole CREATE PROCEDURE, FUNCTION and TRIGGER texts and follows the records down from the
// root statement: its node is the procedure or trigger record, whose body is again a statement
// with a record of its own. Statements are chained by next, while declarations and handlers sit in
// list nodes. Most checks pick their record by its place in such a chain, so adding or moving a
// statement in a test's text shifts the steps and line numbers expected further down.
class ProcedureTest : public sqltest::EngineTest {};

// Lets pointers of different record types be compared by address alone.
const void* ptr(const void* p) { return p; }

// Follows one chain and does not enter nested bodies, so a compound statement counts as a single
// 33; a null list gives an empty vector.
std::vector<int> kinds(const StatementRecord* list) {
  std::vector<int> out;
  for (; list; list = list->next) out.push_back(list->kind);
  return out;
}

// Call it only after the parse is known to have succeeded, as the root is read unchecked. A wrong
// kind is reported, but the cast is made all the same.
const CompoundRecord* body_of(const Parse& p) {
  const ProcedureRecord* r = static_cast<const ProcedureRecord*>(p.root->node);
  EXPECT_EQ(r->body->kind, 33);
  return static_cast<const CompoundRecord*>(r->body->node);
}

TEST_F(ProcedureTest, BodiesAreStatementLists) {
  Parse p = parse(
      "create procedure o.p (in a int, out b char(10) default 'x', sqlstate) result (r int)\n"
      "on exception resume\n"
      "begin atomic\n"
      "  declare v int;\n"
      "  declare c scroll cursor for select a from t;\n"
      "  declare e exception for sqlstate value '01000';\n"
      "  set v = 1;\n"
      "  open c with hold isolation level 2;\n"
      "  fetch prior c into v for update;\n"
      "  fetch c into v;\n"
      "  close c;\n"
      "  if v = 1 then leave x elseif v = 2 then continue x else return v + 1 end if;\n"
      "  case v when 1 then signal e when null then resignal end case;\n"
      "  message 'a', v;\n"
      "  call q(v);\n"
      "  commit;\n"
      "exception when e then rollback; when others then resignal\n"
      "end");
  ASSERT_TRUE(p.ok()) << p.argument << " at " << p.position;
  EXPECT_EQ(p.root->kind, 39);
  const ProcedureRecord* r = static_cast<const ProcedureRecord*>(p.root->node);
  EXPECT_STREQ(r->name->table, "p");
  EXPECT_EQ(r->flags, 1);
  std::string params;
  // Packs each parameter as name, class and mode: "b:02" is class 0 with mode 2 for OUT, and the
  // bare sqlstate has class 2.
  for (const ParamColumnDef* c = r->parameters; c; c = c->next)
    params += std::string(c->name) + ":" + std::to_string(c->column_class) + std::to_string(c->mode) + " ";
  EXPECT_EQ(params, "a:01 b:02 sqlstate:22 ");
  EXPECT_EQ(r->result_columns->column_class, 1);
  const CompoundRecord* body = body_of(p);
  EXPECT_EQ(body->atomic, 1);
  EXPECT_EQ(body->line, 3);  // the line of its BEGIN
  EXPECT_EQ(ptree_list_length(body->declarations), 3);
  // Declarations keep the order of the text, v, c, e, so the second one is the cursor.
  const DeclarationRecord* cursor = static_cast<const DeclarationRecord*>(body->declarations->next->item);
  EXPECT_EQ(cursor->declaration_class, 1);
  const CursorDecl* cd = static_cast<const CursorDecl*>(cursor->record);
  EXPECT_STREQ(cd->name, "c");
  EXPECT_EQ(cd->scroll, 128);
  EXPECT_EQ(cd->source_kind, 1);
  EXPECT_EQ(static_cast<const StatementRecord*>(cd->source)->kind, 16);
  EXPECT_EQ(kinds(body->statements), (std::vector<int>{29, 41, 42, 42, 43, 34, 36, 57, 38, 19}));
  // Each statement keeps the line on which it begins.
  std::vector<int> lines;
  for (const StatementRecord* st = body->statements; st; st = st->next) lines.push_back(st->line);
  EXPECT_EQ(lines, (std::vector<int>{7, 8, 9, 10, 11, 12, 13, 14, 15, 16}));
  // The anchor for the steps below is the second statement, OPEN: one step on is FETCH PRIOR, two
  // the plain FETCH, four the IF and five the CASE.
  const StatementRecord* st = body->statements->next;
  const OpenRecord* open = static_cast<const OpenRecord*>(st->node);
  EXPECT_EQ(open->hold, 0);
  EXPECT_EQ(open->isolation, 2);
  const FetchRecord* prior = static_cast<const FetchRecord*>(st->next->node);
  // EXPECT_EQ takes its arguments by reference; the local copy keeps it from binding to the
  // record's own field.
  int32_t count = prior->count;
  // Direction is a signed step from the current row: PRIOR is -1, and a FETCH without a direction,
  // checked below, is +1.
  EXPECT_EQ(count, -1);
  EXPECT_EQ(prior->relative, 1);
  EXPECT_EQ(prior->for_update, 1);
  const FetchRecord* plain = static_cast<const FetchRecord*>(st->next->next->node);
  count = plain->count;
  EXPECT_EQ(count, 1);
  EXPECT_EQ(plain->relative, 1);
  const IfRecord* branch = static_cast<const IfRecord*>(st->next->next->next->next->node);
  EXPECT_EQ(kinds(branch->then_list), (std::vector<int>{37}));
  // ELSEIF is a further IF record chained to the first, while the final ELSE list stays with the
  // first record.
  ASSERT_NE(ptr(branch->next_elseif), nullptr);
  EXPECT_EQ(kinds(branch->next_elseif->then_list), (std::vector<int>{52}));
  EXPECT_EQ(kinds(branch->else_list), (std::vector<int>{53}));
  const CaseRecord* c = static_cast<const CaseRecord*>(st->next->next->next->next->next->node);
  EXPECT_EQ(c->comparison->kind, 9);
  // The CASE keeps one equality node (9), and its left operand is the case expression itself, not
  // a copy.
  EXPECT_EQ(ptr(c->comparison->operand[0]), ptr(c->expression));
  ASSERT_NE(ptr(c->when_parts), nullptr);
  // WHEN NULL is told from WHEN 1 by its missing constant.
  EXPECT_EQ(ptr(c->when_parts->next->constant), nullptr);
  EXPECT_EQ(ptree_list_length(body->handlers), 2);
  const HandlerRecord* others = static_cast<const HandlerRecord*>(body->handlers->next->item);
  // WHEN OTHERS is the handler without any names.
  EXPECT_EQ(ptr(others->names), nullptr);
}

TEST_F(ProcedureTest, FunctionsPutTheirValueFirst) {
  Parse p = parse("create function f (a int) returns decimal(5, 2) begin return a * 2 end");
  ASSERT_TRUE(p.ok()) << p.argument;
  const ProcedureRecord* r = static_cast<const ProcedureRecord*>(p.root->node);
  // The return value leads the parameter list under the function's own name, with class 4, so the
  // declared parameters start at the second entry.
  EXPECT_STREQ(r->parameters->name, "f");
  EXPECT_EQ(r->parameters->column_class, 4);
  EXPECT_EQ(r->parameters->type->type, 3);
  EXPECT_STREQ(r->parameters->next->name, "a");
}

TEST_F(ProcedureTest, LoopsLabelsAndForLoops) {
  Parse p = parse(
      "create procedure p () begin "
      "l1: while v < 3 loop set v = v + 1 end loop l1; "
      "loop leave l1 end loop; "
      "f1: for r as k cursor for select a from t do commit end for f1; "
      "b1: begin commit end b1 "
      "end");
  ASSERT_TRUE(p.ok()) << p.argument;
  const CompoundRecord* body = body_of(p);
  // LOOP gives 35 with or without WHILE, but a FOR loop is recorded as a compound statement, 33,
  // just like the BEGIN block after it.
  EXPECT_EQ(kinds(body->statements), (std::vector<int>{35, 35, 33, 33}));
  const LoopRecord* loop = static_cast<const LoopRecord*>(body->statements->node);
  EXPECT_STREQ(loop->begin_label, "l1");
  // Matching labels end up as one stored text, so the addresses agree.
  EXPECT_EQ(ptr(loop->begin_label), ptr(loop->end_label));
  EXPECT_NE(ptr(loop->condition), nullptr);
  const CompoundRecord* forloop = static_cast<const CompoundRecord*>(body->statements->next->next->node);
  EXPECT_STREQ(forloop->begin_label, "f1");
  // Inside that compound the loop is the only statement (47), and its cursor appears as a
  // declaration.
  EXPECT_EQ(kinds(forloop->statements), (std::vector<int>{47}));
  const ForRecord* f = static_cast<const ForRecord*>(forloop->statements->node);
  EXPECT_STREQ(f->loop_name, "r");
  EXPECT_STREQ(f->cursor_name, "k");
  const DeclarationRecord* d = static_cast<const DeclarationRecord*>(forloop->declarations->item);
  EXPECT_EQ(d->declaration_class, 1);
  // The declaration and the loop share one cursor record, so a change made through either is seen
  // by both.
  EXPECT_EQ(ptr(d->record), ptr(f->cursor));

  for (const char* text : {"create procedure p () begin l1: loop commit end loop other end",
                           "create procedure p () begin b1: begin commit end other end",
                           "create procedure p () begin f1: for r as k cursor for select a from t do commit "
                           "end for other end"}) {
    Parse bad = parse(text);
    EXPECT_FALSE(bad.ok()) << text;
    EXPECT_EQ(bad.status, STATUS_SYNTAX_ERROR) << text;
    // The refusal names the closing label that differs from the opening one, for all three
    // labelled forms.
    EXPECT_EQ(bad.argument, "other") << text;
  }
}

}  // namespace

namespace {

TEST_F(ProcedureTest, TriggersRecordTheirCorrelationUse) {
  Parse p = parse(
      "create trigger tr after update of a, b order 2 on t referencing old as o new n for each row "
      "when (o.a > 1 and update(b)) begin set v = o.a + O.a + n.b + o.c end");
  ASSERT_TRUE(p.ok()) << p.argument << " at " << p.position;
  EXPECT_EQ(p.root->kind, 45);
  const TriggerRecord* r = static_cast<const TriggerRecord*>(p.root->node);
  EXPECT_EQ(r->event, 3);
  EXPECT_EQ(r->granularity, 1);
  EXPECT_EQ(r->timing, 1);
  uint16_t order = r->order;
  EXPECT_EQ(order, 2);
  EXPECT_EQ(ptree_list_length(r->update_columns), 2);
  EXPECT_EQ(r->body->kind, 34);  // WHEN: an IF over the body
  const IfRecord* when = static_cast<const IfRecord*>(r->body->node);
  // The condition is shared between the trigger record and the IF around its body, not duplicated.
  EXPECT_EQ(ptr(when->condition), ptr(r->when));
  EXPECT_EQ(kinds(when->then_list), (std::vector<int>{33}));
  std::string old_set, new_set;
  for (const CorrelationColumn* c = r->correlation->old_columns; c; c = c->next) old_set += c->column;
  for (const CorrelationColumn* c = r->correlation->new_columns; c; c = c->next) new_set += c->column;
  // Columns are listed once, in order of first use, whatever the case of the correlation name: o.a
  // in WHEN, then o.a and O.a in the body, add a single a, and o.c adds c.
  EXPECT_EQ(old_set, "ac");
  EXPECT_EQ(new_set, "b");

  Parse plain = parse("create trigger tr before insert on t begin commit end");
  ASSERT_TRUE(plain.ok());
  const TriggerRecord* q = static_cast<const TriggerRecord*>(plain.root->node);
  // Without WHEN there is no IF in between, and the body is the compound statement directly.
  EXPECT_EQ(q->body->kind, 33);
  EXPECT_EQ(ptr(q->correlation), nullptr);
  EXPECT_EQ(q->granularity, 0);
  // UPDATE(column) needs a REFERENCING clause.
  Parse bad = parse("create trigger tr before update on t when (update(a)) begin commit end");
  EXPECT_FALSE(bad.ok());
  EXPECT_EQ(bad.status, STATUS_SYNTAX_ERROR);
}

}  // namespace
