// Declared temporary tables: columns, constraints, foreign keys and checks.
#include "engine/sql/temptable.h"

#include <string>

#include <gtest/gtest.h>

#include "engine/sql/tests/sql_fixture.h"
#include "engine/base/olangmsg.h"

namespace {

using sqltest::parse;
using sqltest::Parse;

class TempTableTest : public sqltest::EngineTest {};

// Valid only for a statement of kind 59, whose node is a TableDefinition; the cast itself checks
// nothing.
const TableDefinition* definition(const Parse& p) { return static_cast<const TableDefinition*>(p.root->node); }
const void* ptr(const void* p) { return p; }

TEST_F(TempTableTest, ColumnsConstraintsAndFlags) {
  // The list ends in a comma right before the closing parenthesis, so this text also shows that a
  // trailing comma is accepted.
  Parse p = parse(
      "declare local temporary table t (a int not null default 1 primary key, b char(3) unique, "
      "c int references u (x) on delete cascade, "
      "fk1 not null foreign key (c) references u (x) check on commit, "
      "check (a > 0), unique (a, b),)");
  ASSERT_TRUE(p.ok()) << p.argument << " at " << p.position;
  EXPECT_EQ(p.root->kind, 59);
  const TableDefinition* d = definition(p);
  EXPECT_STREQ(d->table->table, "t");
  // ON COMMIT DELETE ROWS by default; an action asks for the trigger format.
  EXPECT_EQ(d->flags, TABLE_DEF_TEMPORARY | TABLE_DEF_DELETE_ROWS | TABLE_DEF_NEEDS_TRIGGER_FORMAT);
  std::string columns;
  for (const TableElement* e = d->columns; e; e = e->next) columns += e->column;
  EXPECT_EQ(columns, "abc");
  EXPECT_EQ(d->columns->flags, ELEMENT_NOT_NULL | ELEMENT_DEFAULT);
  // Column b never says NOT NULL; its UNIQUE alone sets the flag.
  EXPECT_EQ(d->columns->next->flags, ELEMENT_NOT_NULL);
  // Column constraints end up in the table's own lists: one entry comes from UNIQUE on b, the
  // other from UNIQUE (a, b). The primary key written on column a arrives in the same way.
  EXPECT_EQ(ptree_list_length(d->uniques), 2);
  ASSERT_NE(ptr(d->primary_key), nullptr);
  EXPECT_STREQ(static_cast<const char*>(d->primary_key->item), "a");
  const ForeignKey* k = d->foreign_keys;
  ASSERT_NE(ptr(k), nullptr);
  EXPECT_EQ(k->delete_action, 0);
  // No update action was written, and that is recorded as 4, not 0, because 0 already means
  // CASCADE, as the delete action shows.
  EXPECT_EQ(k->update_action, 4);
  EXPECT_STREQ(k->pairings->local, "c");
  EXPECT_STREQ(k->pairings->referenced, "x");
  // The key written on column c comes first and the table constraint follows it, in the order of
  // the text.
  const ForeignKey* named = k->next;
  ASSERT_NE(ptr(named), nullptr);
  EXPECT_STREQ(named->role, "fk1");
  EXPECT_EQ(named->flags, FK_NOT_NULL | FK_CHECK_ON_COMMIT);
  EXPECT_EQ(named->update_action, 4);
  EXPECT_EQ(static_cast<const ParseNode*>(d->check)->kind, 11);  // one CHECK stays as written

  Parse keep = parse("declare local temporary table t (a int, check (a > 0)) on commit preserve rows");
  ASSERT_TRUE(keep.ok());
  // PRESERVE ROWS leaves out the delete-rows flag, and without a foreign key action nothing asks
  // for the trigger format.
  EXPECT_EQ(definition(keep)->flags, TABLE_DEF_TEMPORARY);
  Parse both = parse("declare local temporary table t (a int check (a > 0), check (a < 9))");
  ASSERT_TRUE(both.ok());
  const ParseNode* check = static_cast<const ParseNode*>(definition(both)->check);
  // A column CHECK and a table CHECK are joined under one node of kind 7. Its first operand is
  // then a node of kind 15, not the bare comparison that a lone CHECK keeps.
  EXPECT_EQ(check->kind, 7);
  EXPECT_EQ(static_cast<const ParseNode*>(check->operand[0])->kind, 15);
  EXPECT_EQ(definition(both)->flags, TABLE_DEF_TEMPORARY | TABLE_DEF_DELETE_ROWS);
}

TEST_F(TempTableTest, RefusalsCarryTheirStatus) {
  char lengths[60] = "";
  lang_format_message(LANG_FK_LENGTHS, lengths, sizeof lengths, nullptr, 0);
  // Each case is an element list without its parentheses. "check (a > 0), a int" is refused
  // although a is declared, because the column comes only after the check that uses it.
  struct Case {
    const char* elements;
    Status status;
    std::string argument;
  } cases[] = {
      {"a int, check (b > 0)", STATUS_CHECK_COLUMN, "b"},
      {"check (a > 0), a int", STATUS_CHECK_COLUMN, "a"},
      {"a int, check (count(distinct a) > 0)", STATUS_SYNTAX_ERROR, "distinct"},
      {"a int primary key, b int, primary key (b)", STATUS_SYNTAX_ERROR, "primary key"},
      // At the current token: the one read when the constraint is reduced.
      {"a int default 1 default 2", STATUS_SYNTAX_ERROR, ")"},
      {"a int unique primary key", STATUS_SYNTAX_ERROR, ")"},
      {"a int primary key unique, b int", STATUS_SYNTAX_ERROR, ","},
      {"a int references u (x) match full", STATUS_MATCH_RESTRICTION, "match restriction"},
      {"a int, foreign key (a) references u (x, y)", STATUS_SYNTAX_ERROR, lengths},
  };
  for (const Case& c : cases) {
    // The parenthesis added here is the token that two of the cases expect as their argument,
    // since their element list ends right after the offending constraint.
    Parse p = parse(std::string("declare local temporary table t (") + c.elements + ")");
    // EXPECT, unlike ASSERT, lets the loop go on to the remaining cases; the streamed element list
    // tells which one failed.
    EXPECT_FALSE(p.ok()) << c.elements;
    EXPECT_EQ(p.status, c.status) << c.elements;
    EXPECT_EQ(p.argument, c.argument) << c.elements;
  }
  // A subquery inside CHECK is accepted unexamined.
  EXPECT_TRUE(parse("declare local temporary table t (a int, check (a in (select z from u)))").ok());
}

}  // namespace
