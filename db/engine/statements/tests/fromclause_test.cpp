// FROM clauses: key joins found through foreign keys (role names, the
// ambiguities, the estimates), natural joins, a table joined with itself,
// outer joins, and views with and without WITH CHECK OPTION.
#include "engine/statements/fromclause.h"

#include "engine/statements/tests/query_fixture.h"

namespace {

using namespace plantest;
using querytest::TextRow;

class FromTest : public querytest::QueryTest {
 protected:
  TableDef* dept = nullptr;
  TableDef* emp = nullptr;
  IndexDef* dept_key = nullptr;
  uint16_t next_key = 50;
  void SetUp() override {
    QueryTest::SetUp();
    dept = table("dept", {{"id"}, {"name", TYPE_STRING}});
    fill(dept, {{1, 100}, {2, 200}, {3, 300}});
    dept_key = index(dept, {"id"}, INDEX_UNIQUE | INDEX_CONSTRAINT);
    emp = table("emp", {{"no"}, {"dept"}, {"boss"}});
    fill(emp, {{10, 1, N}, {11, 1, 10}, {12, 2, 10}, {13, N, 11}});
  }
  // A foreign key of the column of f referring to the key of r (its
  // entries are not needed: the tests read the tables by scans).
  IndexDef* foreign_key(TableDef* f, const char* col, TableDef* r, IndexDef* key, const char* role) {
    IndexDef* k = cat_index_def_new(f, 1);
    k->id = next_key++;
    k->flags = INDEX_CONSTRAINT | INDEX_FOREIGN_KEY;
    k->owner = r->id;
    k->root = key->root;
    k->name = mem_name_intern_cstr(role);
    cat_index_set_column(k, column(f, col), 0, 1);
    return k;
  }
  std::vector<ConditionItem*> items(QueryBlock* b, uint8_t kind) {
    std::vector<ConditionItem*> out;
    for (ConditionItem* i = b->items; i; i = i->next)
      if (i->kind == kind) out.push_back(i);
    return out;
  }
  // Computed values below v are computed again on their next evaluation.
  static void forget(Value* v) {
    if (!v || (v->node & NODE_CONSTANT)) return;
    for (uint16_t i = 0; i < v->slot_count; i++) forget(v->slots[i].arg);
    if (v->state & VAL_VALID) val_invalidate(v);
  }
  std::vector<TextRow> sorted(const std::string& text) {
    std::vector<TextRow> r = run(text);
    std::sort(r.begin(), r.end());
    return r;
  }
};

TEST_F(FromTest, AJoinWithoutOnFollowsTheForeignKey) {
  foreign_key(emp, "dept", dept, dept_key, "works");
  StatementContext* c = compile("SELECT emp.no, dept.name FROM emp JOIN dept");
  ASSERT_NE(c, nullptr) << std::hex << err_pending();
  auto cmps = items(c->main_block, PRED_COMPARE);
  ASSERT_EQ(cmps.size(), 1u);
  // Referenced side first: dept.id = emp.dept.
  EXPECT_EQ(expr_column_source(cmps[0]->u.cmp.left_raw)->column, column(dept, "id"));
  std::vector<TextRow> rows = result(c);
  std::sort(rows.begin(), rows.end());
  EXPECT_EQ(show(rows), "(10,100)(11,100)(12,200)");
  EXPECT_EQ(sorted("SELECT emp.no, dept.name FROM emp KEY JOIN dept"), rows);
  // With ON no foreign key is looked at (a second one would be ambiguous).
  foreign_key(emp, "boss", dept, dept_key, "other");
  EXPECT_EQ(sqlcode_from_status(refusal("SELECT emp.no FROM emp JOIN dept")), -147);
  EXPECT_EQ(show(sorted("SELECT emp.no, dept.name FROM emp JOIN dept ON dept.id = emp.dept")), show(rows));
}

TEST_F(FromTest, TwoForeignKeysNeedTheRoleNameOfTheCorrelationName) {
  foreign_key(emp, "dept", dept, dept_key, "home");
  foreign_key(emp, "boss", dept, dept_key, "visiting");
  Status s = refusal("SELECT e.no FROM dept KEY JOIN emp AS e");
  EXPECT_EQ(sqlcode_from_status(s), -147);
  // The role name that the referenced table's correlation name matches.
  StatementContext* c = compile("SELECT e.no FROM dept AS home KEY JOIN emp AS e");
  ASSERT_NE(c, nullptr) << std::hex << err_pending();
  auto cmps = items(c->main_block, PRED_COMPARE);
  ASSERT_EQ(cmps.size(), 1u);
  EXPECT_EQ(expr_column_source(cmps[0]->u.cmp.right_raw)->column, column(emp, "dept"));
  StatementContext* d = compile("SELECT e.no FROM emp AS e KEY JOIN dept AS visiting");
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(expr_column_source(items(d->main_block, PRED_COMPARE)[0]->u.cmp.right_raw)->column, column(emp, "boss"));
  // Two keys of the one role name are ambiguous again.
  foreign_key(emp, "no", dept, dept_key, "home");
  EXPECT_EQ(sqlcode_from_status(refusal("SELECT e.no FROM dept AS home KEY JOIN emp AS e")), -147);
}

TEST_F(FromTest, ForeignKeysBothWaysAreAmbiguous) {
  IndexDef* emp_key = index(emp, {"no"}, INDEX_UNIQUE | INDEX_CONSTRAINT);
  foreign_key(emp, "dept", dept, dept_key, "d");
  foreign_key(dept, "id", emp, emp_key, "e");
  EXPECT_EQ(sqlcode_from_status(refusal("SELECT emp.no FROM emp KEY JOIN dept")), -147);
  EXPECT_EQ(sqlcode_from_status(refusal("SELECT emp.no FROM dept KEY JOIN emp")), -147);
}

TEST_F(FromTest, EachPairOfAJoinedListNeedsItsOwnRelationship) {
  TableDef* site = table("site", {{"sid"}});
  IndexDef* site_key = index(site, {"sid"}, INDEX_UNIQUE | INDEX_CONSTRAINT);
  TableDef* job = table("job", {{"d"}, {"s"}});
  foreign_key(job, "d", dept, dept_key, "d");
  EXPECT_EQ(sqlcode_from_status(refusal("SELECT job.d FROM (dept, site) KEY JOIN job")), -146);
  foreign_key(job, "s", site, site_key, "s");
  StatementContext* c = compile("SELECT job.d FROM (dept, site) KEY JOIN job");
  ASSERT_NE(c, nullptr) << std::hex << err_pending();
  EXPECT_EQ(items(c->main_block, PRED_COMPARE).size(), 2u);
  // The names of the first pair that found nothing.
  EXPECT_EQ(compile("SELECT 1 FROM (dept, emp) KEY JOIN site"), nullptr);
  EXPECT_EQ(sqlcode_from_status(err_pending()), -146);
  EXPECT_STREQ(err_argument(0), "emp");
  EXPECT_STREQ(err_argument(1), "site");
  err_set(0);
}

TEST_F(FromTest, KeyJoinEstimatesFollowTheReferencedRowCount) {
  TableDef* big = table("big", {{"k"}});
  IndexDef* big_key = index(big, {"k"}, INDEX_UNIQUE | INDEX_CONSTRAINT);
  TableDef* ref = table("ref", {{"r"}});
  foreign_key(ref, "r", big, big_key, "big");
  struct {
    uint32_t rows;
    uint16_t estimate;
  } cases[] = {{40, 2 * 256}, {0, 25600}, {101, 256}, {100, 256}, {3, 33 * 256}};
  for (auto& k : cases) {
    big->storage->row_count = k.rows;
    StatementContext* c = compile("SELECT ref.r FROM ref KEY JOIN big");
    ASSERT_NE(c, nullptr);
    auto cmps = items(c->main_block, PRED_COMPARE);
    ASSERT_EQ(cmps.size(), 1u);
    EXPECT_EQ(cmps[0]->selectivity, k.estimate) << k.rows;
  }
}

TEST_F(FromTest, NaturalJoinsCompareTheColumnsOfOneName) {
  TableDef* p = table("p", {{"id"}, {"x"}});
  fill(p, {{1, 5}, {2, 6}, {4, 7}});
  EXPECT_EQ(show(sorted("SELECT p.x, dept.name FROM p NATURAL JOIN dept")), "(5,100)(6,200)");
  EXPECT_EQ(sqlcode_from_status(refusal("SELECT 1 FROM emp NATURAL JOIN p")), -146);
  // A table joined with itself.
  EXPECT_EQ(sqlcode_from_status(refusal("SELECT 1 FROM dept JOIN dept ON dept.id = 1")), -137);
  EXPECT_EQ(show(sorted("SELECT x.id, y.id FROM dept AS x JOIN dept AS y ON x.id + 1 = y.id")), "(1,2)(2,3)");
}

TEST_F(FromTest, OuterJoinsKeepThePreservedRows) {
  StatementContext* c = compile("SELECT emp.no, dept.name FROM emp LEFT OUTER JOIN dept ON dept.id = emp.dept");
  ASSERT_NE(c, nullptr);
  TableCursor* d = nullptr;
  for (TableCursor* t = c->main_block->cursors; t; t = t->next_cursor)
    if (t->table == dept) d = t;
  ASSERT_NE(d, nullptr);
  EXPECT_TRUE(d->marks & TCUR_MARK_NULL_SIDE);
  // emp joins the outer join's preserved side, dept its null-supplying side.
  auto joins = items(c->main_block, PRED_OUTER_JOIN);
  ASSERT_EQ(joins.size(), 1u);
  ASSERT_NE(joins[0]->u.oj.preserved, nullptr);
  ASSERT_NE(joins[0]->u.oj.null_side, nullptr);
  EXPECT_EQ(static_cast<TableCursor*>(joins[0]->u.oj.preserved->item)->table, emp);
  EXPECT_EQ(static_cast<TableCursor*>(joins[0]->u.oj.null_side->item)->table, dept);
  EXPECT_EQ(items(c->main_block, PRED_INNER_START).size(), 1u);
  EXPECT_EQ(items(c->main_block, PRED_OUTER_END).size(), 1u);
  // A table on the preserved side of one outer join cannot be the
  // null-supplying side of another that preserves the first one's null side.
  EXPECT_EQ(sqlcode_from_status(refusal("SELECT 1 FROM (emp LEFT OUTER JOIN dept ON dept.id = emp.dept) "
                                        "LEFT OUTER JOIN emp ON emp.no = 1")),
            -136);
  std::vector<TextRow> rows = result(c);
  std::sort(rows.begin(), rows.end());
  EXPECT_EQ(show(rows), "(10,100)(11,100)(12,200)(13,NULL)");
  EXPECT_EQ(show(sorted("SELECT emp.no, dept.id FROM emp RIGHT OUTER JOIN dept ON dept.id = emp.dept")),
            "(10,1)(11,1)(12,2)(NULL,3)");
  EXPECT_EQ(show(sorted("SELECT dept.id, count(emp.no) FROM dept LEFT OUTER JOIN emp ON dept.id = emp.dept "
                        "GROUP BY dept.id")),
            "(1,2)(2,1)(3,0)");
  // The WHERE runs on the joined rows.
  EXPECT_EQ(show(sorted("SELECT emp.no FROM emp LEFT OUTER JOIN dept ON dept.id = emp.dept WHERE dept.id IS NULL")),
            "(13)");
}

TEST_F(FromTest, ViewsReadThroughTheirQuery) {
  view("rich", {{"no"}, {"dname", TYPE_STRING}},
       "CREATE VIEW rich AS SELECT emp.no, dept.name FROM emp, dept WHERE emp.dept = dept.id AND dept.id > 1");
  view("counts", {{"d"}, {"n"}}, "CREATE VIEW counts AS SELECT dept, count(*) FROM emp GROUP BY dept");
  view("nested", {{"who"}}, "CREATE VIEW nested AS SELECT no FROM rich");
  EXPECT_EQ(show(sorted("SELECT * FROM rich")), "(12,200)");
  EXPECT_EQ(show(sorted("SELECT r.dname, e.no FROM rich AS r, emp AS e WHERE e.boss = r.no")), "");
  EXPECT_EQ(show(sorted("SELECT d, n FROM counts")), "(1,2)(2,1)(NULL,1)");
  EXPECT_EQ(show(sorted("SELECT who + 1 FROM nested")), "(13)");
  EXPECT_EQ(show(sorted("SELECT dept.name, counts.n FROM counts, dept WHERE counts.d = dept.id")),
            "(100,2)(200,1)");
  // A damaged catalog's view that reads itself is refused, not followed for
  // ever; the next statement's views compile again.
  view("loop", {{"k"}}, "CREATE VIEW loop AS SELECT k FROM loop");
  EXPECT_EQ(sqlcode_from_status(refusal("SELECT k FROM loop")), -310);
  EXPECT_EQ(show(sorted("SELECT who FROM nested")), "(12)");
  // A view without a parsed definition.
  TableDef* broken = table("broken", {{"k"}});
  broken->kind = TABLE_KIND_VIEW;
  broken->flags |= TABLE_VIEW;
  EXPECT_EQ(sqlcode_from_status(refusal("SELECT k FROM broken")), -114);
}

TEST_F(FromTest, WithCheckOptionGivesTheBaseTableACheckOfTheViewsCondition) {
  view("high", {{"no"}, {"dept"}}, "CREATE VIEW high AS SELECT no, dept FROM emp WHERE dept > 1 WITH CHECK OPTION");
  StatementContext* c = compile("SELECT no FROM high");
  ASSERT_NE(c, nullptr) << std::hex << err_pending();
  TableCursor* v = c->main_block->cursors;
  ASSERT_NE(v, nullptr);
  TableCursor* base = v->next_node;
  ASSERT_NE(base, nullptr);
  EXPECT_EQ(base->table, emp);
  Value* check = base->check_value;
  ASSERT_NE(check, nullptr);
  // The new row's values decide: 5 passes, 0 is refused, NULL is refused too.
  base->changes = vec_create(c, emp->column_count);
  int32_t no = 20;
  vec_set(base->changes, column(emp, "no")->position, expr_constant(c, &no, 4, TYPE_INT));
  vec_set(base->changes, column(emp, "boss")->position, expr_null(c));
  struct {
    bool null;
    int32_t dept;
    const char* truth;
  } cases[] = {{false, 5, "1"}, {false, 0, "0"}, {true, 0, "0"}};
  for (auto& k : cases) {
    vec_set(base->changes, column(emp, "dept")->position,
            k.null ? expr_null(c) : expr_constant(c, &k.dept, 4, TYPE_INT));
    forget(check);
    EXPECT_EQ(cell(check), k.truth) << k.dept;
  }
  vec_set(base->changes, column(emp, "dept")->position, nullptr);
  // A view without the option gives no check value.
  view("plain", {{"no"}}, "CREATE VIEW plain AS SELECT no FROM emp WHERE dept > 1");
  StatementContext* d = compile("SELECT no FROM plain");
  ASSERT_NE(d, nullptr);
  Value* none = d->main_block->cursors->next_node->check_value;
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(show(result(d)), "(12)");
}

}  // namespace

namespace {

// The SELECT privilege is tested last, on the tables and views the statement
// names: a view's own tables need none.
TEST_F(FromTest, TheSelectPrivilegeIsTestedOnWhatTheStatementNames) {
  view("names", {{"n"}}, "CREATE VIEW names AS SELECT no FROM emp");
  // Another user, whose candidate owners include the tables' creator, with
  // SELECT on the view only.
  UserRecord reader{};
  uint16_t owners[3] = {1, 2, USER_OWNERS_END};
  UserRecord* no_groups[1] = {nullptr};
  reader.number = 2;
  reader.flags = USER_CONNECT;
  reader.owners = owners;
  reader.groups = no_groups;
  reader.uses = 1000;
  strcpy(reader.name, "READER");
  TableDef* names = nullptr;
  for (TableDef* t = static_cast<TableDef*>(db_current->catalog[0]); t; t = t->next)
    if (t->name && strcmp(t->name->text, "names") == 0) names = t;
  ASSERT_NE(names, nullptr);
  PermissionRecord* grants[3];
  uint16_t tables[3] = {names->id, emp->id, dept->id};
  uint8_t bits[3] = {PERM_SELECT, 0, 0};
  for (int i = 0; i < 3; i++) {
    grants[i] = static_cast<PermissionRecord*>(mem_alloc(nullptr, MEM_TAG_BYTES, sizeof(PermissionRecord)));
    grants[i]->table = tables[i];
    grants[i]->bits = bits[i];
    grants[i]->next = i ? grants[i - 1] : nullptr;
  }
  reader.privileges = grants[2];
  a->effective_user = &reader;
  EXPECT_EQ(show(sorted("SELECT n FROM names")), "(10)(11)(12)(13)");
  EXPECT_EQ(sqlcode_from_status(refusal("SELECT no FROM emp")), -121);
  EXPECT_EQ(sqlcode_from_status(refusal("SELECT n FROM names WHERE n IN (SELECT id FROM dept)")), -121);
  a->effective_user = &owner;
  reader.privileges = nullptr;
  for (PermissionRecord* g : grants) mem_free(g);
}

}  // namespace

namespace {

// A change through a view asks for the privilege on the view and on each of
// its own tables that changes, found through the view's own cursor list.
TEST_F(FromTest, AChangeThroughAViewIsCheckedOnTheViewsOwnTables) {
  view("pair", {{"n"}, {"d"}}, "CREATE VIEW pair AS SELECT emp.no, dept.name FROM emp, dept WHERE emp.dept = dept.id");
  StatementContext* c = compile("SELECT n FROM pair");
  ASSERT_NE(c, nullptr);
  TableCursor* v = c->main_block->cursors;
  ASSERT_NE(v, nullptr);
  TableCursor* changed = nullptr;
  int own = 0;
  for (TableCursor* t = v->next_node; t; t = t->next_cursor, own++)
    if (t->table == dept) changed = t;
  EXPECT_EQ(own, 2);
  ASSERT_NE(changed, nullptr);
  changed->marks |= PERM_TARGET_MARK;
  // A user with SELECT on the view only may read it but not change it.
  UserRecord reader{};
  uint16_t owners[3] = {1, 2, USER_OWNERS_END};
  UserRecord* no_groups[1] = {nullptr};
  reader.number = 2;
  reader.flags = USER_CONNECT;
  reader.owners = owners;
  reader.groups = no_groups;
  reader.uses = 1000;
  TableDef* pair = v->table;
  PermissionRecord* grants[3];
  uint16_t tables[3] = {pair->id, emp->id, dept->id};
  for (int i = 0; i < 3; i++) {
    grants[i] = static_cast<PermissionRecord*>(mem_alloc(nullptr, MEM_TAG_BYTES, sizeof(PermissionRecord)));
    grants[i]->table = tables[i];
    grants[i]->bits = i == 0 ? PERM_SELECT : 0;
    grants[i]->next = i ? grants[i - 1] : nullptr;
  }
  reader.privileges = grants[2];
  a->effective_user = &reader;
  EXPECT_EQ(perm_check_statement(c, PERM_UPDATE), 0);  // the change needs UPDATE on the view
  EXPECT_EQ(sqlcode_from_status(err_pending()), -121);
  err_set(0);
  changed->marks &= (uint8_t)~PERM_TARGET_MARK;
  EXPECT_EQ(perm_check_statement(c, PERM_UPDATE), 1);  // nothing changes: reading is enough
  a->effective_user = &owner;
  reader.privileges = nullptr;
  for (PermissionRecord* g : grants) mem_free(g);
}

}  // namespace
