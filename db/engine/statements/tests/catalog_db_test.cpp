// The catalog over a database the builder wrote: user tables loaded from the
// catalog by id and by name, temporary tables per connection, loading twice,
// the memory reclaim, damaged stored texts, statistics into the catalog row,
// lookups by owner and their use registration, exclusive ownership,
// privileges, groups and logins.
#include "engine/statements/tests/catalog_fixture.h"

#include "engine/catalog/lookup.h"
#include "engine/catalog/perm.h"
#include "engine/catalog/pwhash.h"
#include "engine/catalog/users.h"
#include "engine/storage/tablescan.h"

namespace {

using namespace cattest;

// Runs the catalog against a database file that is built and started anew for each test, with two
// client connections whose switching decides for whom a catalog call acts. Most tests first write
// rows of the system tables through make_table or system_row and then let the catalog load them; a
// restart in between forces values to be read back from the file. Refusals leave a pending error
// status, so tests clear it with err_set(0) before the next step. The last two tests need no
// database: one links bare definitions in memory, the other compares password hashes with
// Python's.
class CatalogDb : public CatalogDbTest {
 protected:
  Connection* a = nullptr;
  Connection* b = nullptr;
  void SetUp() override {
    CatalogDbTest::SetUp();
    ozsqlmk::Options o;
    o.dba = "ADMIN";
    o.password = "correct horse";
    ASSERT_EQ(build("CAT.DB", o), 0);
    start();
    a = conn_construct(1, nullptr);
    b = conn_construct(2, nullptr);
  }
  // Order matters: each client must be current while its table uses are dropped, and its temporary
  // tables are freed until the list head is null, which relies on the free call unlinking them.
  // The system connection then becomes current, so that no destroyed connection stays current, and
  // the user cache is flushed once the references held here are given back.
  void TearDown() override {
    for (Connection* c : {a, b}) {
      conn_set_current(c);
      txn_drop_table_uses();
      if (c->effective_user) user_release(c->effective_user);
      c->effective_user = nullptr;
      while (TableDef* t = c->temp_tables) cat_tabledef_free(t);
    }
    conn_set_current(system_connection());
    conn_destroy(a);
    conn_destroy(b);
    user_cache_flush();
    CatalogDbTest::TearDown();
  }
  // Gives back the reference on the previous user before taking the new one; TearDown releases the
  // last. A null name leaves the connection without an effective user, and an unknown name is not
  // reported here, so callers that depend on the user check it.
  void as(Connection* c, const char* user) {
    conn_set_current(c);
    if (c->effective_user) user_release(c->effective_user);
    c->effective_user = user ? user_find_by_name(user) : nullptr;
  }
  // Writes the ids in search order and then the end mark, so out needs one entry more than the
  // list: {3, 4} fills three of the callers' four entries. The returned count leaves the end mark
  // out.
  uint16_t owners_of(std::initializer_list<uint16_t> list, uint16_t* out) {
    uint16_t n = 0;
    for (uint16_t x : list) out[n++] = x;
    out[n] = CAT_OWNERS_END;
    return n;
  }
};

TEST_F(CatalogDb, AUserTableGetsId19AndLoadsByIdAndByName) {
  // make_table takes the next id after highest_table_id, so 19 shows that the highest id of a
  // newly built database is 18. Column k is a NOT NULL key; v takes the defaults, a nullable
  // integer.
  EXPECT_EQ(make_table("orders", {{"k", TYPE_INT, false, true}, {"v"}}), 19);
  conn_set_current(a);
  Status s = 0;
  TableDef* t = cat_table_use(19, &s);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(s, 0u);
  EXPECT_STREQ(t->name->text, "orders");
  EXPECT_EQ(+t->column_count, 2);
  EXPECT_EQ(+t->creator, 3);
  EXPECT_TRUE(t->flags & TABLE_PINNED);
  uint16_t owners[4];
  owners_of({3}, owners);
  EXPECT_EQ(cat_table_use_by_name(owners, "orders", &s), t);
  // Loading it again from the catalog keeps the first definition.
  conn_set_current(system_connection());
  EXPECT_EQ(cat_load_table_by_id(19), t);
  // Walks the whole definition chain, because a second definition with id 19 could be linked
  // behind the first and the pointer comparison above would miss it.
  int n = 0;
  for (TableDef* e = static_cast<TableDef*>(db_current->catalog[0]); e; e = e->next) n += e->id == 19;
  EXPECT_EQ(n, 1);
}

TEST_F(CatalogDb, AGlobalTemporaryTableHasOneInstancePerConnection) {
  // For this type make_table stores a primary root of 1 and creates no tree, so the two different
  // roots checked at the end must have been made when each connection's instance was.
  uint16_t id = make_table("scratch", {{"k", TYPE_INT, false, true}, {"v"}}, 3, "GBL TEMP");
  TableDef* mine[2];
  Connection* cs[2] = {a, b};
  for (int i = 0; i < 2; i++) {
    // The current connection decides which instance a use returns: the same id gives a new
    // definition for b although a already has one.
    conn_set_current(cs[i]);
    Status s = 0;
    mine[i] = cat_table_use(id, &s);
    ASSERT_NE(mine[i], nullptr);
    EXPECT_EQ(+mine[i]->kind, TABLE_KIND_TEMP);
    EXPECT_EQ(+cs[i]->temp_tables, mine[i]);
    EXPECT_EQ(+mine[i]->file_id, SLOT_TEMP);
  }
  EXPECT_NE(mine[0], mine[1]);
  EXPECT_NE(+mine[0]->storage->first_page, mine[1]->storage->first_page);
  IndexDef* k0 = cat_primary_key_of(mine[0]);
  IndexDef* k1 = cat_primary_key_of(mine[1]);
  ASSERT_NE(k0, nullptr);
  ASSERT_NE(k1, nullptr);
  EXPECT_NE(+k0->root, k1->root);
}

TEST_F(CatalogDb, TheReclaimFreesOnlyUnpinnedUserTablesAfterSavingTheirCounts) {
  // The ids run from 19 to 218, and the loading loop below ends at 218 because its bound is 19 +
  // 200.
  const int kTables = 200;
  for (int i = 0; i < kTables; i++) make_table(("t" + std::to_string(i)).c_str(), {{"k"}});
  conn_set_current(a);
  TableDef* kept = cat_table_use(19, nullptr);  // pinned by a's use
  TableDef* loaded = cat_table_use(20, nullptr);
  // Gives table 20 counts that differ from those in its catalog row, so the reload at the end
  // shows whether the reclaim wrote them back before freeing the definition.
  fill(loaded, 5);
  uint32_t rows = loaded->storage->row_count;
  PageId last = loaded->storage->last_page;
  cat_table_release(loaded);
  txn_release_table_uses();
  for (uint16_t id = 21; id < 19 + kTables; id++) {
    cat_table_use(id, nullptr);
  }
  txn_drop_table_uses();  // every user table unused, unpinned
  // Used again after all uses were dropped, so exactly one user table is pinned when the reclaim
  // runs.
  kept = cat_table_use(19, nullptr);
  conn_set_current(system_connection());
  // The result tells whether anything was freed, not how many: 199 tables go here and it is 1, and
  // the second call finds nothing and gives 0.
  EXPECT_EQ(cat_unload_unused_tables(), 1);
  int users = 0, system = 0;
  for (TableDef* e = static_cast<TableDef*>(db_current->catalog[0]); e; e = e->next)
    (e->id >= 19 ? users : system)++;
  EXPECT_EQ(users, 1);  // only the pinned one stays
  EXPECT_GE(system, 7);
  EXPECT_EQ(cat_unload_unused_tables(), 0);
  // A freed table reloads with its counts as saved.
  conn_set_current(a);
  TableDef* again = cat_table_use(20, nullptr);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(+again->storage->row_count, rows);
  EXPECT_EQ(+again->storage->last_page, last);
  EXPECT_EQ(cat_table_use(19, nullptr), kept);
}

TEST_F(CatalogDb, DamagedStoredTextsMakeTheTableInvalidWithANamedError) {
  make_table("good", {{"k"}});
  // The text is stored unparsed, so bad syntax goes in without complaint and shows only when the
  // table is looked up. For a view it is the SELECT, for a base table the check condition.
  make_table("v_bad", {{"k"}}, 3, "VIEW", "select from from where");
  make_table("checked", {{"k"}}, 3, "BASE", "k > > 3");
  make_table("v_ok", {{"k"}}, 3, "VIEW", "select k from good");
  as(a, "ADMIN");
  uint16_t owners[4];
  owners_of({3}, owners);
  StatementContext* c = tcur_context_new(nullptr);
  // A view is useless without its query, so the lookup itself fails and names the view in the
  // error argument. The damaged check below does not stop the lookup.
  EXPECT_EQ(tcur_cursor_by_name(c, owners, "v_bad", nullptr), nullptr);
  EXPECT_EQ(err_pending(), CAT_STATUS_INVALID_DEFINITION);
  EXPECT_EQ(sqlcode_from_status(err_pending()), -310);
  EXPECT_STREQ(err_argument(0), "v_bad");
  err_set(0);
  // A parsed view loads with its text heap; a base table with a damaged
  // check stays readable but refuses changes.
  TableCursor* ok = tcur_cursor_by_name(c, owners, "v_ok", nullptr);
  ASSERT_NE(ok, nullptr);
  EXPECT_TRUE(ok->table->text_heap != nullptr);
  // The parsed text waits unloaded; it loads and unloads again on demand.
  EXPECT_TRUE(ok->table->flags2 & CAT_TEXT_UNLOADED);
  cat_table_text_load(ok->table);
  EXPECT_FALSE(ok->table->flags2 & CAT_TEXT_UNLOADED);
  cat_table_text_unload(ok->table);
  EXPECT_TRUE(ok->table->flags2 & CAT_TEXT_UNLOADED);
  TableCursor* checked = tcur_cursor_by_name(c, owners, "checked", nullptr);
  ASSERT_NE(checked, nullptr);
  // 0 means the change is refused, with the reason left pending; 1 means it is allowed, as for the
  // intact view further down.
  EXPECT_EQ(cat_table_check_change(checked->table), 0);
  EXPECT_EQ(err_pending(), CAT_STATUS_INVALID_DEFINITION);
  EXPECT_STREQ(err_argument(0), "checked");
  err_set(0);
  EXPECT_EQ(cat_table_check_change(ok->table), 1);
  // The row writer of statements refuses it too; reading stays possible.
  ValueVector* v = vec_for_table(checked->table);
  RowId r;
  EXPECT_EQ(dml_table_insert(checked->table, v, &r), CAT_STATUS_INVALID_DEFINITION);
  vec_free(v);
  err_set(0);
  // The table has no rows, since the insert was refused, so the callback is not called; the result
  // 0 shows that a scan of this table is still accepted.
  EXPECT_EQ(tscan_each_row(checked->table, 0, [](const RowId*, void*) -> Status { return 0; }, nullptr), 0u);
  tcur_context_free(c);
}

TEST_F(CatalogDb, RowCountsAndLastPagesReachTheCatalogRowAtACheckpoint) {
  uint16_t id = make_table("facts", {{"k"}, {"v"}});
  conn_set_current(a);
  TableDef* t = cat_table_use(id, nullptr);
  // 300 rows must spill past the first page; the check two lines below makes sure of it, as
  // otherwise an unsaved last page would look the same as a saved one.
  fill(t, 300);
  PageId last = t->storage->last_page;
  EXPECT_NE(last, t->storage->first_page);
  txn_drop_table_uses();
  // Stops with a checkpoint and starts again, which frees every loaded definition; t is stale from
  // here until it is looked up again.
  restart();
  conn_set_current(a);
  t = cat_table_use(id, nullptr);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(+t->storage->row_count, 300u);
  EXPECT_EQ(+t->storage->last_page, last);
  ValueVector* v = nullptr;
  conn_set_current(system_connection());
  // Reads the stored row of table 1 itself, so the check does not rest on the numbers in the
  // loaded definition. The vector handed back in v is freed only after the last read through r.
  const auto* r = reinterpret_cast<const TableRowImage*>(cat_read_catalog_row(cat_state()->builtin[1], &t->catalog_row, &v));
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(+r->row_count, 300u);
  EXPECT_EQ(+r->last_page, last);
  vec_free(v);
}

TEST_F(CatalogDb, ColumnsLoadTheirEstimateFromTheEstimatesTableElseFromTheirStatistic) {
  // The fifth field is the statistic written to the column's row. 90000 does not fit 16 bits:
  // cutting it off would give 24464, so the 25600 expected for w shows a real upper limit.
  uint16_t id = make_table("rated", {{"k", TYPE_INT, true, false, 1234}, {"v"}, {"w", TYPE_INT, true, false, 90000}});
  conn_set_current(a);
  TableDef* t = cat_table_use(id, nullptr);
  ASSERT_NE(t, nullptr);
  ColumnDef* k = cat_column_by_name(id, "k");
  ColumnDef* v = cat_column_by_name(id, "v");
  ColumnDef* w = cat_column_by_name(id, "w");
  ASSERT_TRUE(k && v && w);
  EXPECT_EQ(+k->estimate[0], 1234);
  EXPECT_EQ(+k->estimate[1], 1234);
  EXPECT_EQ(+v->estimate[0], 0);
  EXPECT_EQ(+w->estimate[0], 25600);  // never above 100%
  // Whole-column estimates stored in the estimates table win over the row's
  // statistic once the table is loaded again after a restart.
  estimate_open_at_start();
  // k already has 1234 from its row, so 7000 shows which source wins; v has no statistic, so 300
  // shows that the estimates table is enough alone.
  hash_est_store(estimate_column_word(t, k), nullptr, 7000, 1);
  hash_est_store(estimate_column_word(t, v), nullptr, 300, 1);
  txn_drop_table_uses();
  restart();
  conn_set_current(a);
  t = cat_table_use(id, nullptr);
  ASSERT_NE(t, nullptr);
  // The column pointers belonged to the definition freed by the restart, so they must be looked up
  // again before use.
  k = cat_column_by_name(id, "k");
  v = cat_column_by_name(id, "v");
  EXPECT_EQ(+k->estimate[0], 7000);
  EXPECT_EQ(+k->estimate[1], 7000);
  EXPECT_EQ(+v->estimate[0], 300);
  txn_drop_table_uses();
}

TEST_F(CatalogDb, ForeignKeysLoadWithTheirTableAndLeadToTheirForeignTable) {
  uint16_t parent = make_table("parent", {{"id", TYPE_INT, false, true}});
  uint16_t child = make_table("child", {{"x"}, {"pid"}});
  conn_set_current(system_connection());
  TableDef* p = cat_table_use(parent, nullptr);
  ASSERT_NE(cat_primary_key_of(p), nullptr);
  // make_table writes no foreign keys, so the rows are made by hand: one in table 5 for the key
  // and one in table 6 for its column pair.
  ForeignKeyRowImage fk = {};
  fk.table_id = child;
  fk.key_id = 1;
  fk.primary_table_id = parent;
  fk.root = cat_primary_key_of(p)->root;
  // These fields are short strings with a length byte in front: length 1, then the letter 'Y'.
  fk.check_on_commit[0] = fk.nullable[0] = 1;
  fk.check_on_commit[1] = 'Y';
  fk.nullable[1] = 'Y';
  ASSERT_EQ(cat_systable_insert_row(nullptr, 5, &fk, "to_parent", nullptr, nullptr), 1);
  // Key 1 of child pairs child's column 2, pid, with column 1 of parent, id.
  ForeignKeyColumnRowImage col = {child, 1, 2, 1};
  ASSERT_EQ(cat_systable_insert_row(nullptr, 6, &col, nullptr, nullptr, nullptr), 1);
  conn_set_current(a);
  Status s = 0;
  // The search starts from the referenced table and the key id, and returns the table that holds
  // the key: parent and 1 lead to child.
  TableDef* c = cat_table_use_by_key(parent, 1, &s);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(+c->id, child);
  IndexDef* key = c->indexes;
  ASSERT_NE(key, nullptr);
  EXPECT_EQ(+key->flags, INDEX_CONSTRAINT | INDEX_FOREIGN_KEY | INDEX_ORDINARY | INDEX_CHECK_AT_COMMIT | INDEX_PREFIX_DECIDES);
  // The key hangs in child's index list, yet its owner is the parent, whose primary-key root it
  // was given.
  EXPECT_EQ(+key->owner, parent);
  EXPECT_STREQ(key->name->text, "to_parent");
  ASSERT_EQ(+key->key_count, 1);
  EXPECT_EQ(+key->keys[0].column->column_id, 2);
  EXPECT_EQ(+key->keys[0].id_order, 1 | INDEX_KEY_ASCENDING);
  EXPECT_EQ(+key->nullable_count, p->nullable_count);
  EXPECT_EQ(cat_table_use_by_key(parent, 2, &s), nullptr);
  EXPECT_EQ(s, STATUS_TABLE_NOT_FOUND);
}

TEST_F(CatalogDb, TheHighestProcedureAndTriggerIdsComeFromTheirTables) {
  EXPECT_EQ(+cat_state()->highest_procedure_id, 0);
  // The higher id goes in first, so taking the id of the last row would give 4 instead of 7.
  system_row(15, {{1, 7}, {2, 3}, {3, 0, "p7"}});
  system_row(15, {{1, 4}, {2, 3}, {3, 0, "p4"}});
  system_row(17, {{1, 12}, {2, 19}, {3, 0, "I"}, {4, 0, "A"}});
  // The highest ids are worked out while the catalog loads, so the new rows count only after a
  // restart.
  restart();
  EXPECT_EQ(+cat_state()->has_procedures, 1);
  EXPECT_EQ(+cat_state()->highest_procedure_id, 7);
  EXPECT_EQ(+cat_state()->highest_trigger_id, 12);
  EXPECT_EQ(cat_max_id_in_systable(13, 79), 2);  // the DBA's membership in PUBLIC
}

// ---- Lookup and use registration --------------------------------------------------------

TEST_F(CatalogDb, ACatalogTableOfTheFirstOwnerWinsOverALoadedOneOfTheSecond) {
  // Cells left out are stored as NULL, here column 3, which holds the password. Group rows carry
  // 'Y' in column 7.
  system_row(9, {{1, 4}, {2, 0, "GRP"}, {4, 0, "N"}, {5, 0, "N"}, {6, 0, "N"}, {7, 0, "Y"}});
  uint16_t mine = make_table("shared", {{"k"}}, 3);
  uint16_t group = make_table("shared", {{"k"}}, 4);
  conn_set_current(a);
  // Only the table of owner 4 is in memory when the name is looked up. A lookup that settled for
  // the first loaded match would return it, although owner 3 stands first in the list.
  TableDef* g = cat_table_use(group, nullptr);  // loaded first
  ASSERT_NE(g, nullptr);
  uint16_t owners[4];
  owners_of({3, 4}, owners);
  Status s = 0;
  TableDef* t = cat_table_use_by_name(owners, "shared", &s);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(+t->id, mine);
  // Two of that name: no search mark stays.
  EXPECT_FALSE(t->flags & TABLE_SEARCH_MARK);
  EXPECT_FALSE(g->flags & TABLE_SEARCH_MARK);
}

TEST_F(CatalogDb, ANameThatExistsOnceKeepsTheSearchMark) {
  make_table("lonely", {{"k"}}, 3);
  conn_set_current(a);
  uint16_t owners[4];
  // Owner 4 has no such table, so the search has to go on to 3; the order of owners sets a
  // preference and does not limit the result to the first.
  owners_of({4, 3}, owners);
  Status s = 0;
  TableDef* t = cat_table_use_by_name(owners, "lonely", &s);
  ASSERT_NE(t, nullptr);
  EXPECT_TRUE(t->flags & TABLE_SEARCH_MARK);
  // Another owner's lookup ends at the mark without the catalog.
  owners_of({5}, owners);
  EXPECT_EQ(cat_table_use_by_name(owners, "lonely", &s), nullptr);
  EXPECT_EQ(s, STATUS_TABLE_NOT_FOUND);
}

TEST_F(CatalogDb, UsesAreCountedForClientsAndNeverForTheSystemConnection) {
  uint16_t id = make_table("used", {{"k"}});
  conn_set_current(system_connection());
  TableDef* t = cat_table_use(id, nullptr);
  ASSERT_NE(t, nullptr);
  // The system connection's use and release must both leave the count alone; counting just one of
  // them would let it drift.
  uint16_t before = t->use_count;
  cat_table_use(id, nullptr);
  cat_table_release(t);
  EXPECT_EQ(+t->use_count, before);
  conn_set_current(a);
  cat_table_use(id, nullptr);
  cat_table_use(id, nullptr);
  EXPECT_EQ(+t->use_count, before + 2);
  // Besides the table's total, each client has its own record of uses. At count 0 the record stays
  // and can still be found, as the checks below rely on.
  ASSERT_NE(cat_table_use_find(t), nullptr);
  EXPECT_EQ(cat_table_use_find(t)->count, 2);
  cat_table_release(t);
  cat_table_release(t);
  EXPECT_EQ(cat_table_use_find(t)->count, 0);
  // A system table released at count 0: nothing happens.
  TableDef* sys = cat_table_use(8, nullptr);
  cat_table_release(sys);
  cat_table_release(sys);
  EXPECT_EQ(cat_table_use_find(sys)->count, 0);
}

TEST_F(CatalogDb, LockingATableTheConnectionOwnsIsRefusedWithoutWaitingOnItself) {
  uint16_t id = make_table("owned", {{"k"}});
  conn_set_current(a);
  TableDef* t = cat_table_use(id, nullptr);
  ASSERT_EQ(ddl_lock_table_for_ddl(t), t);
  EXPECT_EQ(+t->owner, a->handle);
  // A second use by the owner is granted, and it is this use that makes the exclusive lock below
  // conflict.
  cat_table_use(id, nullptr);
  // The conflict comes from the connection itself, so no blocker may be recorded: with its own
  // handle there, it would wait for itself.
  EXPECT_EQ(cat_table_lock_exclusive(t), CAT_STATUS_LOCK_CONFLICT);
  EXPECT_EQ(+a->blocker, CONN_NO_BLOCKER);
  // Another connection's acquisition waits for the owner.
  conn_set_current(b);
  Status s = 0;
  EXPECT_EQ(cat_table_use(id, &s), nullptr);
  EXPECT_EQ(s, CAT_STATUS_LOCK_CONFLICT);
  EXPECT_EQ(+b->blocker, a->handle);
  // Cleared by hand, since nothing waits here and b would otherwise stay marked as blocked by a.
  b->blocker = CONN_NO_BLOCKER;
  conn_set_current(a);
  // Owner 0 means that nobody holds the table exclusively.
  cat_table_release_exclusive(t);
  EXPECT_EQ(+t->owner, 0);
}

// ---- Privileges, groups and logins ----------------------------------------------------------

TEST_F(CatalogDb, ADbaReadsTheSystemTablesButMayNotChangeThem) {
  as(a, "ADMIN");
  ASSERT_NE(a->effective_user, nullptr);
  EXPECT_TRUE(a->effective_user->flags & USER_DBA);
  // The arguments are the creator and the table id; the system tables belong to creator 0.
  EXPECT_EQ(perm_check_table(0, 1, PERM_SELECT), 1);
  EXPECT_EQ(perm_check_table(0, 1, PERM_INSERT), 0);
  TableDef* t = table_lookup_checked("SYS", "SYS_TABLES", PERM_INSERT);
  EXPECT_EQ(t, nullptr);
  EXPECT_EQ(sqlcode_from_status(err_pending()), -121);
  // rfind with position 0 finds a match only at the start, so this tests that the message begins
  // with the refused operation.
  EXPECT_EQ(std::string(sqlca_error_text()).rfind("insert into", 0), 0u) << sqlca_error_text();
  err_set(0);
  EXPECT_NE(table_lookup_checked("SYS", "SYS_TABLES", PERM_SELECT), nullptr);
}

TEST_F(CatalogDb, UpdateGrantedOnOneColumnAllowsThatColumnOnly) {
  system_row(9, {{1, 5}, {2, 0, "CLERK"}, {3, 0, "x"}, {4, 0, "N"}, {5, 0, "N"}, {6, 0, "N"}, {7, 0, "N"}});
  uint16_t id = make_table("prices", {{"a"}, {"c"}}, 3);
  // Table 10 holds the grant to user 5 from user 3, with a single 'Y' in column 9; the row in
  // table 11 names column 2, which is c. Together they give UPDATE on c but not on the whole
  // table.
  system_row(10, {{1, id}, {2, 5}, {3, 3}, {5, 0, "N"}, {6, 0, "N"}, {7, 0, "N"}, {8, 0, "N"}, {9, 0, "Y"},
                  {10, 0, "N"}, {11, 0, "N"}});
  system_row(11, {{1, id}, {2, 5}, {3, 3}, {4, 2}});
  as(a, "CLERK");
  // 0 for the table does not yet mean that the statement is refused: a caller must go on to ask
  // for each column, as the next two lines do.
  EXPECT_EQ(perm_check_table(3, id, PERM_UPDATE), 0);
  EXPECT_EQ(perm_user_check_column(a->effective_user, id, 2, PERM_UPDATE, 0), 1);
  EXPECT_EQ(perm_user_check_column(a->effective_user, id, 1, PERM_UPDATE, 0), 0);
  EXPECT_EQ(perm_check_table(3, id, PERM_SELECT), 0);
  perm_denied("prices", PERM_UPDATE);
  EXPECT_EQ(std::string(sqlca_error_text()).rfind("update", 0), 0u);
  err_set(0);
}

TEST_F(CatalogDb, GroupsGiveCandidateOwnersDepthFirstWithoutRepeats) {
  // 5 is in groups 6 and 7; 6 is in 7 and 2; 3 (ADMIN) is in 2.
  system_row(9, {{1, 5}, {2, 0, "U"}, {3, 0, "p"}, {4, 0, "N"}, {5, 0, "N"}, {6, 0, "N"}, {7, 0, "N"}});
  system_row(9, {{1, 6}, {2, 0, "G6"}, {4, 0, "N"}, {5, 0, "N"}, {6, 0, "N"}, {7, 0, "Y"}});
  system_row(9, {{1, 7}, {2, 0, "G7"}, {4, 0, "N"}, {5, 0, "N"}, {6, 0, "N"}, {7, 0, "Y"}});
  // Rows of table 13 hold the group first and the member second.
  system_row(13, {{1, 6}, {2, 5}});
  system_row(13, {{1, 7}, {2, 5}});
  system_row(13, {{1, 7}, {2, 6}});
  system_row(13, {{1, 2}, {2, 6}});
  as(a, "U");
  const uint16_t* owners = user_candidate_owners(a->effective_user);
  std::vector<uint16_t> got;
  for (const uint16_t* o = owners; *o != USER_OWNERS_END; o++) got.push_back(*o);
  // The walk goes from 5 to its group 6, from there to 7 and 2. 7 comes up again as a direct group
  // of 5 and is skipped.
  EXPECT_EQ(got, (std::vector<uint16_t>{5, 6, 7, 2}));
  EXPECT_TRUE(user_in_group(a->effective_user, 2));
  // Sharing group 2 with user 3 does not make 3 a group of user 5; membership is followed only
  // from member to group.
  EXPECT_FALSE(user_in_group(a->effective_user, 3));
  // An unqualified name finds the user's own table before a group's.
  uint16_t group_table = make_table("plan", {{"k"}}, 6);
  // Made after the group's table and so with the higher id; picking the lowest id would return the
  // wrong one.
  uint16_t own = make_table("plan", {{"k"}}, 5);
  TableDef* t = table_lookup_checked(nullptr, "plan", 0);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(+t->id, own);
  EXPECT_NE(+t->id, group_table);
}

TEST_F(CatalogDb, LoginsAlwaysTestThePassword) {
  // The password is stored as clear text instead of a hash. It must match in full: "plain pw" logs
  // in, "plain" does not.
  system_row(9, {{1, 8}, {2, 0, "OLD"}, {3, 0, "plain pw"}, {4, 0, "N"}, {5, 0, "N"}, {6, 0, "N"}, {7, 0, "N"}});
  struct Case {
    const char* name;
    const char* password;
    // Setting this to 1 must not stand in for a password: the cases with a null or empty password
    // and 1 are all refused.
    int16_t trusted;
    bool ok;
  } cases[] = {
      {"ADMIN", "correct horse", 0, true},  {"admin", "correct horse", 0, true},
      {"ADMIN", "wrong", 0, false},         {"ADMIN", "", 1, false},
      {"ADMIN", nullptr, 1, false},         {"NOBODY", "correct horse", 0, false},
      {"OLD", "plain pw", 0, true},         {"OLD", "plain", 0, false},
      {"SYS", "", 0, false},                {"PUBLIC", "", 1, false},
  };
  conn_set_current(a);
  for (const Case& c : cases) {
    // A status left by an earlier refused case would otherwise still be pending and could pass for
    // this one's.
    err_set(0);
    UserRecord* u = user_login(c.name, c.password, c.trusted);
    EXPECT_EQ(u != nullptr, c.ok) << c.name;
    if (u) {
      user_release(u);
    } else {
      // An unknown name and a wrong password give the same status, so the caller cannot tell which
      // of the two was at fault.
      EXPECT_EQ(err_pending(), USER_STATUS_LOGIN) << c.name;
      EXPECT_EQ(sqlcode_from_status(err_pending()), -103);
      // The attempted password must not show up in the error argument. An empty string is found in
      // every text, so for an empty password a control character is searched for instead.
      if (c.password) { EXPECT_EQ(std::string(err_argument(0)).find(c.password[0] ? c.password : "\x01"), std::string::npos); }
    }
  }
  err_set(0);
  // A missing name has a status of its own, apart from the one for failed logins.
  EXPECT_EQ(user_login(nullptr, "x", 0), nullptr);
  EXPECT_EQ(err_pending(), USER_STATUS_UNKNOWN);
  err_set(0);
}

// Stands on the base fixture because CatalogDb's SetUp always builds a database with a DBA.
class UserlessDb : public CatalogDbTest {};

TEST_F(UserlessDb, ADatabaseWithoutUsersRefusesLoginsUnlessTheEngineAllowsThem) {
  ASSERT_EQ(build("NOUSERS.DB"), 0);
  start();
  EXPECT_EQ(user_table_empty(), 1);
  EXPECT_EQ(user_login("anyone", "anything", 0), nullptr);
  EXPECT_EQ(err_pending(), USER_STATUS_LOGIN);
  err_set(0);
  user_set_userless_logins(1);
  UserRecord* u = user_login("anyone", "anything", 0);
  // The switch lies outside the fixture, so it is turned off before the assertion, which could
  // leave the test early and let it reach later tests.
  user_set_userless_logins(0);
  ASSERT_NE(u, nullptr);
  EXPECT_EQ(+u->number, 0);
  EXPECT_EQ(+u->flags, USER_USERLESS_FLAGS);
  user_release(u);
  user_cache_flush();
}

// ---- Definitions ----------------------------------------------------------------------------------

TEST(CatalogDefinitions, KeyPrefixColumnOrderAndTriggerOrder) {
  // The prefix arithmetic on definitions alone (no database).
  struct Case {
    int smallints;
    // Each smallint takes 3 prefix bytes, its 2 of value and 1 more, so three columns use 9. Four
    // would need 12, but the prefix ends at 10: the fourth column counts although only 1 of its
    // bytes fits, and the prefix no longer decides a comparison alone.
    uint16_t used, columns;
    bool decides;
  } cases[] = {{1, 3, 1, true}, {3, 9, 3, true}, {4, 10, 4, false}};
  for (const Case& k : cases) {
    alignas(8) uint8_t table_block[sizeof(TableDef)] = {};
    auto* t = reinterpret_cast<TableDef*>(table_block);
    // Sized once before the loop, because the index keeps pointers to these columns and growing
    // the vector would move them.
    std::vector<ColumnDef> cols(k.smallints);
    // The key columns lie directly behind the definition, so the zeroed block has room for eight
    // of them; the cases use at most four.
    alignas(8) uint8_t index_block[sizeof(IndexDef) + 8 * sizeof(IndexKeyColumn)] = {};
    auto* ix = reinterpret_cast<IndexDef*>(index_block);
    ix->key_count = (uint16_t)k.smallints;
    ix->flags = INDEX_ORDINARY;
    for (int i = 0; i < k.smallints; i++) {
      cols[i] = {};
      cols[i].type = TypeTable[TYPE_SMALLINT];
      cols[i].length = 2;
      cols[i].column_id = (uint16_t)(i + 1);
      cat_index_set_column(ix, &cols[i], (uint16_t)i, 1);
    }
    cat_index_key_prefix(ix);
    EXPECT_EQ(+ix->prefix_bytes, k.used) << k.smallints;
    EXPECT_EQ(+ix->prefix_columns, k.columns) << k.smallints;
    EXPECT_EQ((ix->flags & INDEX_PREFIX_DECIDES) != 0, k.decides) << k.smallints;
    (void)t;
  }
  // Column order: primary-key columns first, then by id within each group.
  alignas(8) uint8_t table_block[sizeof(TableDef)] = {};
  auto* t = reinterpret_cast<TableDef*>(table_block);
  ColumnDef c[4] = {};
  // Linked as 5, 2, 7, 3 with 7 as the only key column. Each link finds its sorted place, so the
  // list reads 7, 2, 3, 5 whatever the order of the calls.
  uint16_t ids[4] = {5, 2, 7, 3};
  uint8_t keys[4] = {0, 0, COLUMN_PRIMARY_KEY, 0};
  for (int i = 0; i < 4; i++) {
    c[i].column_id = ids[i];
    c[i].flags = keys[i];
    cat_column_link(t, &c[i]);
  }
  std::vector<uint16_t> order;
  for (ColumnDef* e = t->columns; e; e = e->next) order.push_back(+e->column_id);
  EXPECT_EQ(order, (std::vector<uint16_t>{7, 2, 3, 5}));
  // Trigger order: user triggers by order number, referential ones by
  // (foreign table, foreign key), timing 4 in the before-row list.
  TriggerDef tr[5] = {};
  tr[0].order = 3;
  tr[1].order = 1;
  tr[2].foreign_table = 30, tr[2].foreign_key = 2;
  tr[3].foreign_table = 30, tr[3].foreign_key = 1;
  tr[4].timing = 4, tr[4].order = 2;
  // The expected list is order 1, 2 and 3, then keys (30, 1) and (30, 2). The referential triggers
  // have order 0 and still come last, so they are not sorted in by that number.
  for (TriggerDef& x : tr) cat_trigger_link(t, &x);
  std::vector<TriggerDef*> list;
  for (TriggerDef* e = t->triggers[0]; e; e = e->next) list.push_back(e);
  EXPECT_EQ(list, (std::vector<TriggerDef*>{&tr[1], &tr[4], &tr[0], &tr[3], &tr[2]}));
}

// ---- Password hashes against Python's hashlib --------------------------------------------------------

TEST(PasswordHash, AgreesWithPythonsPbkdf2) {
  if (system("python3 -c 'import hashlib' >/dev/null 2>&1") != 0) GTEST_SKIP() << "python3 is not installed";
  uint8_t salt[PW_SALT_BYTES];
  // A fixed salt lets both sides compute the same hash; pw_hash_password further down is given
  // none and has to choose its own.
  for (int i = 0; i < PW_SALT_BYTES; i++) salt[i] = (uint8_t)(i * 17 + 3);
  struct Case {
    const char* password;
    uint32_t iterations;
  } cases[] = {{"correct horse", 1000}, {"", 1}, {"a much longer password than any block of sixty-four bytes, to be sure", 2}};
  // The cases cover the edges of HMAC-SHA256: an empty key, a single iteration, and a 69-byte
  // password, longer than the 64-byte block, which HMAC hashes first before using it as key.
  for (const Case& c : cases) {
    char ours[PW_HASH_TEXT_MAX];
    pw_hash_with_salt(c.password, salt, c.iterations, ours, sizeof ours);
    std::string salt_hex;
    char h[3];
    for (uint8_t x : salt) snprintf(h, sizeof h, "%02x", x), salt_hex += h;
    // The password reaches Python as a shell argument in single quotes, so a new case must not
    // contain a single quote.
    std::string cmd = "python3 -c \"import hashlib,sys; print(hashlib.pbkdf2_hmac('sha256', sys.argv[1].encode(), "
                      "bytes.fromhex(sys.argv[2]), int(sys.argv[3])).hex())\" '" +
                      std::string(c.password) + "' " + salt_hex + " " + std::to_string(c.iterations);
    FILE* p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    char line[128] = {};
    ASSERT_NE(fgets(line, sizeof line, p), nullptr);
    pclose(p);
    // print ends its output with a newline, which would spoil the comparison.
    line[strcspn(line, "\n")] = 0;
    std::string text = ours;
    // SHA-256 gives 32 bytes, so the hash is the last 64 hex digits of the stored text; whatever
    // stands in front is not compared with Python.
    EXPECT_EQ(text.substr(text.size() - 64), line) << c.password;
    EXPECT_EQ(pw_check(ours, c.password, 1), 1);
    EXPECT_EQ(pw_check(ours, "nope", 1), 0);
    // Without the database's flag the stored text is compared as clear text.
    EXPECT_EQ(pw_check(ours, c.password, 0), 0);
  }
  // Two hashes of one password differ by their salt.
  char x[PW_HASH_TEXT_MAX], y[PW_HASH_TEXT_MAX];
  ASSERT_EQ(pw_hash_password("same", x, sizeof x), 1);
  ASSERT_EQ(pw_hash_password("same", y, sizeof y), 1);
  EXPECT_STRNE(x, y);
  EXPECT_EQ(x[0], PW_HASH_MARK);
  // The stored text may have at most 128 characters.
  EXPECT_LT(strlen(x), 129u);
}

}  // namespace
