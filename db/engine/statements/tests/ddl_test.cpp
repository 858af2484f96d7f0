// Creating tables and indexes through the catalog's writers: declared
// temporary tables that touch no system table, permanent and catalog
// temporary tables with their rows, ids, keys and UNIQUE constraints, the
// refusals that leave nothing behind, and the format raise of the first
// stored default.
#include "engine/statements/ddlalter.h"
#include "engine/statements/ddldrop.h"
#include "engine/statements/ddltable.h"

#include "engine/statements/tests/ddl_fixture.h"
#include "engine/statements/options.h"
#include "engine/statements/tran.h"
#include "engine/catalog/users.h"
#include "engine/sql/reqparse.h"
#include "engine/storage/dbfile.h"
#include "engine/storage/dbflags.h"
#include "engine/storage/freepage.h"
#include "engine/storage/rowimage.h"
#include "engine/sql/ptree.h"

namespace {

using namespace cattest;

class DdlTest : public DdlDbTest {
 protected:
  Status create(const std::string& elements, const char* name = "t") {
    return run(std::string("DECLARE LOCAL TEMPORARY TABLE ") + name + " (" + elements + ")", 0, true);
  }
  uint32_t rows_of(uint16_t n) { return cat_state()->builtin[n]->storage->row_count; }
  TableDef* use(uint16_t id) {
    TableDef* t = cat_table_use(id, nullptr);
    if (t) cat_load_table_indexes(t);
    return t;
  }
  // An index of the table by id (null none).
  IndexDef* index(TableDef* t, uint16_t id) {
    for (IndexDef* ix = t->indexes; ix; ix = ix->next)
      if (ix->id == id && !(ix->flags & INDEX_PRIMARY_KEY)) return ix;
    return nullptr;
  }
  // The table released, the database restarted, the table used again.
  TableDef* reopen(TableDef* t) {
    uint16_t id = t->id;
    cat_table_release(t);
    disconnect();
    restart();
    connect();
    return use(id);
  }
  static std::string text(const char* p) { return p ? p : "(null)"; }
  // One ascending key column.
  static KeyColumnEntry* key_on(uint16_t column) {
    KeyColumnEntry* entries = nullptr;
    KeyColumnEntry* e = ddl_key_entry_append(&entries);
    e->image.column_id = column;
    e->image.order[0] = 1;
    e->image.order[1] = 'A';
    return entries;
  }
  // The row of a unique index of the table (not a constraint).
  static IndexRowImage unique_image(uint16_t table) {
    IndexRowImage image = {};
    image.table_id = table;
    image.unique[0] = 1;
    image.unique[1] = 'Y';
    return image;
  }
};

TEST_F(DdlTest, ADeclaredTemporaryTableTouchesNoSystemTableAndGoesAtDisconnect) {
  open_db(6);
  uint32_t before[5] = {};
  for (uint16_t n = 1; n <= 4; n++) before[n] = rows_of(n);
  uint16_t highest = cat_state()->highest_table_id;
  ASSERT_EQ(run("DECLARE LOCAL TEMPORARY TABLE jobs (k INTEGER PRIMARY KEY, u INTEGER UNIQUE, d INTEGER DEFAULT 7, "
                "c INTEGER CHECK (c > 0), e INTEGER) ON COMMIT PRESERVE ROWS"),
            0u);
  for (uint16_t n = 1; n <= 4; n++) EXPECT_EQ(rows_of(n), before[n]) << "system table " << n;
  EXPECT_EQ(cat_state()->highest_table_id, highest);
  EXPECT_EQ(a->format_request, 0) << "a declared table asks for no raise";
  EXPECT_EQ(db_current->format_version, 6);
  TableDef* t = a->temp_tables;
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->id, 0x8001);
  EXPECT_TRUE(t->flags & TABLE_DECLARED_TEMP);
  EXPECT_FALSE(t->flags2 & TXN_TABLE2_DELETE_AT_COMMIT);
  EXPECT_EQ(columns(t), "k,u,d,c,e");
  ASSERT_NE(cat_primary_key_of(t), nullptr);
  IndexDef* unique = index(t, 1);
  ASSERT_NE(unique, nullptr);
  EXPECT_STREQ(unique->name->text, "jobs UNIQUE (u)");
  EXPECT_EQ(unique->flags & (INDEX_UNIQUE | INDEX_CONSTRAINT), INDEX_UNIQUE | INDEX_CONSTRAINT);
  ColumnDef* d = t->columns->next->next;
  EXPECT_EQ(text(d->default_text), "7");
  EXPECT_TRUE(t->text_heap != nullptr) << "the check condition";
  // The keys hold: a second k or u is refused.
  EXPECT_EQ(insert(t, {1, 1, 7, 1, INT32_MIN}), 0u);
  EXPECT_NE(insert(t, {1, 2, 7, 1, INT32_MIN}), 0u);
  EXPECT_NE(insert(t, {2, 1, 7, 1, INT32_MIN}), 0u);
  EXPECT_EQ(insert(t, {2, 2, 7, 1, INT32_MIN}), 0u);
  EXPECT_EQ(t->storage->row_count, 2u);
  // ON COMMIT DELETE ROWS marks the table; a second table takes the next id.
  ASSERT_EQ(run("DECLARE LOCAL TEMPORARY TABLE scratch (x INTEGER) ON COMMIT DELETE ROWS"), 0u);
  EXPECT_EQ(a->temp_tables->id, 0x8002);
  EXPECT_TRUE(a->temp_tables->flags2 & TXN_TABLE2_DELETE_AT_COMMIT);
  for (uint16_t n = 1; n <= 4; n++) EXPECT_EQ(rows_of(n), before[n]);
  disconnect();
  connect();
  EXPECT_EQ(a->temp_tables, nullptr);
  // Key names that are no column: -143 and nothing made.
  EXPECT_EQ(run("DECLARE LOCAL TEMPORARY TABLE bad (x INTEGER, PRIMARY KEY (y))"), DDL_STATUS_NO_KEY_COLUMN);
  EXPECT_EQ(run("DECLARE LOCAL TEMPORARY TABLE bad (x INTEGER, UNIQUE (x, z))"), DDL_STATUS_NO_KEY_COLUMN);
  EXPECT_EQ(a->temp_tables, nullptr);
}

TEST_F(DdlTest, PermanentTablesTakeIdsFrom19AndRefuseATakenNameLeavingNothing) {
  open_db();
  EXPECT_EQ(cat_state()->highest_table_id, 18);
  ASSERT_EQ(create("a INTEGER NOT NULL, b INTEGER, d DECIMAL, s CHAR, v VARCHAR(20), PRIMARY KEY (a)"), 0u);
  uint16_t id = ddl_last_created_table();
  EXPECT_EQ(id, 19);
  EXPECT_EQ(cat_state()->highest_table_id, 19);
  TableDef* t = use(id);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(columns(t), "a,b,d,s,v");
  EXPECT_EQ(t->creator, 3);
  ColumnDef* b = t->columns->next->next;
  ColumnDef* s = b->next;
  EXPECT_EQ(b->type->code, TYPE_DECIMAL);
  EXPECT_EQ(b->length & 0xFF, option_precision()) << "a decimal without precision takes the options";
  EXPECT_EQ(b->length >> 8, option_scale());
  EXPECT_EQ(s->length, 1) << "a string without length has width 1";
  ASSERT_NE(cat_primary_key_of(t), nullptr);
  EXPECT_FALSE(t->columns->flags & COLUMN_NULLABLE) << "a key column is NOT NULL";
  cat_table_release(t);
  // A second table of that name: -110, the highest id and the pages as they were.
  uint32_t columns_before = rows_of(2);
  DbFile* file = dbfile_slot(SLOT_DATABASE);
  uint32_t pages = file->page_count;
  EXPECT_EQ(create("x INTEGER"), DDL_STATUS_TABLE_TAKEN);
  EXPECT_EQ(cat_state()->highest_table_id, 19);
  EXPECT_EQ(rows_of(2), columns_before);
  EXPECT_EQ(file->page_count, pages);
  // Another name takes the next id; everything survives a restart.
  ASSERT_EQ(create("k INTEGER, v INTEGER, PRIMARY KEY (v, k)", "u"), 0u);
  EXPECT_EQ(ddl_last_created_table(), 20);
  t = use(20);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(columns(t), "k,v");
  EXPECT_EQ(insert(t, {5, 1}), 0u);
  EXPECT_NE(insert(t, {5, 1}), 0u);
  EXPECT_EQ(insert(t, {5, 2}), 0u);
  cat_table_release(t);
  disconnect();
  restart();
  connect();
  t = use(19);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(columns(t), "a,b,d,s,v");
  EXPECT_EQ(t->columns->next->next->type->code, TYPE_DECIMAL);
  EXPECT_EQ(t->columns->next->next->next->length, 1);
  EXPECT_NE(cat_primary_key_of(t), nullptr);
  cat_table_release(t);
  t = use(20);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->storage->row_count, 2u);
  EXPECT_NE(insert(t, {5, 2}), 0u) << "the key survived the restart";
  cat_table_release(t);
}

TEST_F(DdlTest, UniqueConstraintsGetTheirNamesAndIdsAndAFailedBuildLeavesNothing) {
  open_db();
  ASSERT_EQ(create("a INTEGER, b INTEGER, c INTEGER, UNIQUE (b, a), UNIQUE (c)"), 0u);
  uint16_t id = ddl_last_created_table();
  TableDef* t = use(id);
  ASSERT_NE(t, nullptr);
  IndexDef* first = index(t, 1);
  IndexDef* second = index(t, 2);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_STREQ(first->name->text, "t UNIQUE (b,a)");
  EXPECT_STREQ(second->name->text, "t UNIQUE (c)");
  // Entries sorted by column id: a before b.
  EXPECT_EQ(first->keys[0].column->column_id + 0, 1);
  EXPECT_EQ(first->keys[1].column->column_id + 0, 2);
  EXPECT_EQ(insert(t, {1, 1, 1}), 0u);
  EXPECT_NE(insert(t, {1, 1, 2}), 0u) << "a and b together are unique";
  EXPECT_NE(insert(t, {1, 2, 1}), 0u) << "c is unique";
  // Two equal a: a unique index build over them fails and leaves no rows.
  EXPECT_EQ(insert(t, {2, 2, 9}), 0u);
  EXPECT_EQ(insert(t, {2, 3, 8}), 0u);
  uint32_t rows3 = rows_of(3), rows4 = rows_of(4);
  KeyColumnEntry* entries = key_on(1);
  IndexRowImage image = unique_image(id);
  image.creator = 3;
  conn_set_current(a);
  EXPECT_NE(ddl_create_index(&image, "by_c", entries), 0u);
  err_set(0);
  EXPECT_EQ(rows_of(3), rows3);
  EXPECT_EQ(rows_of(4), rows4);
  EXPECT_EQ(index(t, 3), nullptr);
  // A plain index over the same column builds, and its name is then taken.
  image.unique[1] = 'N';
  EXPECT_EQ(ddl_create_index(&image, "by_c", entries), 0u);
  EXPECT_EQ(rows_of(3), rows3 + 1);
  EXPECT_EQ(rows_of(4), rows4 + 1);
  EXPECT_EQ(ddl_create_index(&image, "by_c", entries), DDL_STATUS_INDEX_TAKEN);
  EXPECT_EQ(rows_of(3), rows3 + 1);
  ddl_key_entries_free(&entries);
  cat_table_release(t);
}

TEST_F(DdlTest, CatalogTemporaryTablesAndReservedIds) {
  open_db(10, false);
  EXPECT_EQ(cat_state()->highest_table_id, 14);
  // Below 19 a table takes the next id, whatever its name.
  ASSERT_EQ(create("x INTEGER", "one"), 0u);
  EXPECT_EQ(ddl_last_created_table(), 15);
  // User 0: a view lifts the highest id to 101; then the four reserved
  // names take their fixed ids 15-18 (15 is taken here by the table one).
  UserRecord* admin = a->effective_user;
  UserRecord* sys = user_find_by_number(0);
  ASSERT_NE(sys, nullptr);
  uint8_t flags = sys->flags;
  sys->flags |= USER_DBA | USER_RESOURCE;
  a->effective_user = a->login_user = sys;
  auto make_view = [&](const char* name) {
    TableRowImage image = {};
    conn_set_current(a);
    err_set(0);
    int16_t made = ddl_create_table_row(&image, "", name, nullptr, nullptr);
    err_set(0);
    return made ? image.table_id : 0;
  };
  EXPECT_EQ(make_view("v"), 101);
  EXPECT_EQ(run("DECLARE LOCAL TEMPORARY TABLE SYSPROCEDURE (x INTEGER)", 0, true), DDL_STATUS_TABLE_TAKEN)
      << "id 15 is the table one";
  EXPECT_EQ(cat_state()->highest_table_id, 101);
  for (const char* name : {"SYSPROCPARM", "SYSTRIGGER", "SYSPROCPERM"}) {
    ASSERT_EQ(run(std::string("DECLARE LOCAL TEMPORARY TABLE ") + name + " (x INTEGER)", 0, true), 0u) << name;
  }
  EXPECT_EQ(cat_state()->highest_table_id, 101);
  EXPECT_EQ(run("DECLARE LOCAL TEMPORARY TABLE \"SYStrigger\" (x INTEGER)", 0, true), DDL_STATUS_TABLE_TAKEN)
      << "names of one owner compare through the collation";
  ASSERT_EQ(run("DECLARE LOCAL TEMPORARY TABLE procs (x INTEGER)", 0, true), 0u);
  EXPECT_EQ(ddl_last_created_table(), 102);
  TableDef* proc = use(16);
  ASSERT_NE(proc, nullptr);
  EXPECT_STREQ(proc->name->text, "SYSPROCPARM");
  cat_table_release(proc);
  for (uint16_t id : {17, 18}) {
    TableDef* t = use(id);
    EXPECT_NE(t, nullptr) << id;
    if (t) cat_table_release(t);
  }
  sys->flags = flags;
  a->effective_user = admin;
  a->login_user = admin;
  user_release(sys);
  // A catalog temporary table with a primary key: 1 in the root field.
  ASSERT_EQ(run("DECLARE LOCAL TEMPORARY TABLE gt (k INTEGER PRIMARY KEY, v INTEGER)",
                DDL_TABLE_IN_CATALOG | DDL_TABLE_GLOBAL),
            0u);
  uint16_t id = ddl_last_created_table();
  TableDef* t = use(id);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->kind, TABLE_KIND_TEMP);
  ASSERT_NE(cat_primary_key_of(t), nullptr);
  const uint8_t* raw = nullptr;
  ValueVector* v = nullptr;
  raw = cat_read_catalog_row(cat_state()->builtin[1], &t->catalog_row, &v);
  ASSERT_NE(raw, nullptr);
  TableRowImage r;
  memcpy(&r, raw, sizeof r);
  EXPECT_EQ(r.primary_root + 0, 1u);
  EXPECT_EQ(r.first_page + 0, 0u) << "global-ness is in the type text";
  EXPECT_EQ(r.last_page + 0, 1u) << "ON COMMIT DELETE ROWS, the default";
  EXPECT_STREQ(val_text(vec_get(v, 2)), "GBL TEMP");
  vec_free(v);
  cat_table_release(t);
}

TEST_F(DdlTest, TheFirstDefaultRaisesAVersion6DatabaseTo7) {
  open_db(6);
  ASSERT_EQ(create("a INTEGER"), 0u);
  EXPECT_EQ(db_current->format_version, 6);
  ASSERT_EQ(create("a INTEGER DEFAULT 5, b CHAR(10) DEFAULT 'it''s'", "u"), 0u);
  EXPECT_EQ(db_current->format_version, 7);
  TableDef* t = use(ddl_last_created_table());
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(text(t->columns->default_text), "5");
  EXPECT_EQ(text(t->columns->next->default_text), "'it''s'");
  cat_table_release(t);
  disconnect();
  restart();
  EXPECT_EQ(db_current->format_version, 7);
  connect();
}


// ---- Alterations through the internal interface --------------------------------------------

// One alteration as a DDL statement runs it (committed, or rolled back on
// failure); its status.
Status alter(ColumnClause* k) {
  err_set(0);
  tran_commit_before_ddl();
  Status s = ddl_alter_table(k);
  if (s && !err_pending()) err_set_status_only(s);
  tran_commit_after_ddl();
  err_set(0);
  return s;
}

ColumnClause clause(uint16_t kind, uint16_t table, const char* name, char nullable = 'Y', uint16_t domain = 0,
                    uint16_t width = 0, char key = 'N') {
  ColumnClause k = {};
  k.kind = kind;
  k.name = name;
  k.row.table_id = table;
  k.row.primary_key[0] = k.row.nullable[0] = 1;
  k.row.primary_key[1] = key;
  k.row.nullable[1] = nullable;
  k.row.domain = domain;
  k.row.width = width;
  return k;
}

TEST_F(DdlTest, AlterationsCheckOnACopyAndLeaveARefusedTableAsItWas) {
  open_db();
  ASSERT_EQ(create("k INTEGER NOT NULL, v INTEGER, w INTEGER, PRIMARY KEY (k), UNIQUE (w)"), 0u);
  uint16_t id = ddl_last_created_table();
  conn_set_current(a);
  // NOT NULL added to the empty table works.
  ColumnClause add = clause(DDL_CLAUSE_ADD, id, "n", 'N', TYPE_INT, 4);
  ASSERT_EQ(alter(&add), 0u);
  EXPECT_EQ(add.row.column_id, 4);
  TableDef* t = use(id);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(columns(t), "k,v,w,n");
  for (int32_t i = 1; i <= 3; i++) ASSERT_EQ(insert(t, {i, i * 10, i * 100, i}), 0u);
  uint16_t nullable = t->nullable_count;
  uint32_t column_rows = rows_of(2);
  // To a table with rows: -116, table, rows and indexes unchanged.
  ColumnClause more = clause(DDL_CLAUSE_ADD, id, "m", 'N', TYPE_INT, 4);
  EXPECT_EQ(alter(&more), DDL_STATUS_TABLE_HAS_ROWS);
  EXPECT_EQ(columns(t), "k,v,w,n");
  EXPECT_EQ(rows_of(2), column_rows);
  EXPECT_EQ(t->storage->row_count, 3u);
  EXPECT_NE(insert(t, {1, 0, 0, 0}), 0u) << "the primary key still holds";
  EXPECT_NE(insert(t, {9, 0, 100, 0}), 0u) << "the UNIQUE index still holds";
  // A key column that allows NULL: -195 before any row is converted.
  ColumnClause key = clause(DDL_CLAUSE_ADD, id, "q", 'Y', TYPE_INT, 4, 'Y');
  EXPECT_EQ(alter(&key), DDL_STATUS_KEY_NULLABLE);
  // A refused list leaves the nullable counts as they were: v made NOT NULL
  // is counted on the copy, then the second clause fails.
  ColumnClause first = clause(DDL_CLAUSE_MODIFY, id, "v", 'N');
  ColumnClause bad = clause(DDL_CLAUSE_DELETE, id, "nothing");
  first.next = &bad;
  EXPECT_EQ(alter(&first), DDL_STATUS_NO_COLUMN);
  EXPECT_EQ(t->nullable_count, nullable);
  EXPECT_EQ(cat_primary_key_of(t)->nullable_count + 0, nullable);
  // Deleting a key column of an index: -127; of no index: gone, and its id
  // below the highest is not reused.
  ColumnClause w = clause(DDL_CLAUSE_DELETE, id, "w");
  EXPECT_EQ(alter(&w), DDL_STATUS_KEY_COLUMN);
  ColumnClause v = clause(DDL_CLAUSE_DELETE, id, "v");
  ASSERT_EQ(alter(&v), 0u);
  EXPECT_EQ(columns(t), "k,w,n");
  EXPECT_EQ(t->nullable_count, nullable - 1);
  EXPECT_EQ(rows_of(2), column_rows - 1);
  ColumnClause again = clause(DDL_CLAUSE_ADD, id, "v2", 'Y', TYPE_INT, 4);
  ASSERT_EQ(alter(&again), 0u);
  EXPECT_EQ(again.row.column_id, 5);
  // The rows moved to the new layout: w and n kept, v2 NULL.
  EXPECT_EQ(t->storage->row_count, 3u);
  EXPECT_NE(insert(t, {2, 0, 0, 0}), 0u) << "the key was rebuilt over the converted rows";
  EXPECT_EQ(insert(t, {4, 400, 4, INT32_MIN}), 0u);
  // Everything as the catalog now says, after a restart.
  t = reopen(t);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(columns(t), "k,w,n,v2");
  EXPECT_EQ(t->storage->row_count, 4u);
  EXPECT_NE(insert(t, {9, 400, 0, 0}), 0u) << "the UNIQUE index";
  cat_table_release(t);
}

TEST_F(DdlTest, AColumnChangesItsTypeAcrossFamiliesWithItsRows) {
  open_db();
  ASSERT_EQ(create("k INTEGER NOT NULL, v INTEGER, PRIMARY KEY (k)"), 0u);
  uint16_t id = ddl_last_created_table();
  conn_set_current(a);
  TableDef* t = use(id);
  ASSERT_NE(t, nullptr);
  for (int32_t i = 1; i <= 30; i++) ASSERT_EQ(insert(t, {i, i * 11}), 0u);
  ColumnClause change = clause(DDL_CLAUSE_MODIFY, id, "v", 'Y', TYPE_VARCHAR, 20);
  ASSERT_EQ(alter(&change), 0u) << std::hex << err_pending();
  ColumnDef* v = t->columns->next;
  EXPECT_EQ(v->type->code, TYPE_VARCHAR);
  EXPECT_EQ(t->storage->row_count, 30u);
  t = reopen(t);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->columns->next->type->code, TYPE_VARCHAR);
  EXPECT_EQ(t->columns->next->length, 20);
  cat_table_release(t);
}


TEST_F(DdlTest, AFailingCatalogWriterPutsTheRowsAndIndexesBack) {
  open_db();
  db_current->options[0] |= DBO1_UNDO;  // as the engine's start has it: a rollback to a mark
  ASSERT_EQ(create("k INTEGER NOT NULL, v INTEGER, w INTEGER DEFAULT 4, PRIMARY KEY (k)"), 0u);
  uint16_t id = ddl_last_created_table();
  TableDef* t = use(id);
  ASSERT_NE(t, nullptr);
  for (int32_t i = 1; i <= 20; i++) ASSERT_EQ(insert(t, {i, i * 10, i}), 0u);
  // A unique index that is no constraint: a new type of v rebuilds it.
  KeyColumnEntry* entries = key_on(2);
  IndexRowImage image = unique_image(id);
  conn_set_current(a);
  ASSERT_EQ(ddl_create_index(&image, "by_v", entries), 0u);
  ddl_key_entries_free(&entries);
  // v's catalog row goes behind the catalog's back: its writer cannot
  // find it after the rows were converted and the index rebuilt.
  err_set(0);
  tran_commit_before_ddl();
  ASSERT_EQ(ddl_delete_catalog_rows(CAT_COLUMN(2, 1), id, CAT_COLUMN(2, 2), 2), 1);
  tran_commit_after_ddl();
  uint32_t column_rows = rows_of(2);
  uint16_t nullable = t->nullable_count;
  // An add, a delete and a modify: the first two writers did their work
  // when the third fails.
  ColumnClause add = clause(DDL_CLAUSE_ADD, id, "n", 'Y', TYPE_INT, 4);
  ColumnClause gone = clause(DDL_CLAUSE_DELETE, id, "w");
  ColumnClause change = clause(DDL_CLAUSE_MODIFY, id, "v", 'N', TYPE_VARCHAR, 20);
  add.next = &gone;
  gone.next = &change;
  EXPECT_EQ(alter(&add), DDL_STATUS_NO_COLUMN) << "the writer's failure is the alteration's";
  EXPECT_EQ(columns(t), "k,v,w");
  EXPECT_EQ(t->columns->next->type->code, TYPE_INT);
  EXPECT_EQ(t->nullable_count, nullable);
  EXPECT_EQ(rows_of(2), column_rows) << "the added column's row gone, the deleted one back";
  EXPECT_EQ(select_rows(a, "SELECT column_id, default_value FROM SYS.SYS_COLUMNS WHERE table_id = " + std::to_string(id) +
                          " ORDER BY 1"),
            "1|NULL;3|4;");
  EXPECT_EQ(t->storage->row_count, 20u);
  EXPECT_EQ(select_rows(a, "SELECT k, v, w FROM t WHERE v >= 180 ORDER BY v"), "18|180|18;19|190|19;20|200|20;");
  EXPECT_NE(insert(t, {21, 50, 0}), 0u) << "the index holds the restored rows";
  EXPECT_EQ(insert(t, {21, 55, 0}), 0u);
  EXPECT_EQ(select_rows(a, "SELECT k FROM t WHERE v = 55"), "21;");
  cat_table_release(t);
}

TEST_F(DdlTest, AnAlteredSystemTableGetsItsContextOverTheNewColumns) {
  open_db();
  conn_set_current(a);
  CatalogState* st = cat_state();
  db_current->options[0] |= DBO1_UNDO;  // as the engine's start has it: a rollback to a mark
  // A context of a system table above 7 is opened again only when one is open.
  ASSERT_NE(tcur_systable_open(8), nullptr);
  struct Case {
    uint16_t table;
    char nullable;
    Status status;
  } cases[] = {
      {1, 'Y', 0},                          // its rows are never converted
      {3, 'N', 0},                          // tables 1-7 pass the check; their rows stay as they are
      {8, 'N', DDL_STATUS_TABLE_HAS_ROWS},  // tables above 7 do not pass it
      {8, 'Y', 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.table);
    TableDef* t = use(c.table);
    ASSERT_NE(t, nullptr);
    ASSERT_NE(t->storage->row_count, 0u);
    uint16_t count = t->column_count;
    uint16_t uses = t->use_count;
    ColumnClause add = clause(DDL_CLAUSE_ADD, c.table, "extra", c.nullable, TYPE_INT, 4);
    ASSERT_EQ(alter(&add), c.status);
    if (c.status) {
      EXPECT_EQ(t->column_count + 0, count);
      cat_table_release(t);
      continue;
    }
    EXPECT_EQ(t->column_count + 0, count + 1);
    EXPECT_EQ(t->use_count + 0, uses);
    EXPECT_TRUE(t->flags & TABLE_PINNED);
    StatementContext* ctx = st->contexts[c.table];
    ASSERT_NE(ctx, nullptr);
    TableCursor* cur = ctx->main_block->cursors;
    ASSERT_EQ(cur->table, t);
    // Every reference of the context is one of the table's columns now.
    uint16_t refs = 0;
    for (ColumnRef* r = cur->column_refs; r; r = r->next, refs++) {
      bool found = false;
      for (ColumnDef* col = t->columns; col; col = col->next) found |= col == r->column;
      EXPECT_TRUE(found) << r->column->column_id + 0;
    }
    EXPECT_EQ(refs, count + 1);
    EXPECT_EQ(cat_system_column(CAT_COLUMN(c.table, 1))->column, t->columns);
    cat_table_release(t);
  }
  // The catalog still reads through the new contexts.
  ASSERT_EQ(create("k INTEGER"), 0u);
  EXPECT_EQ(select_rows(a, "SELECT table_id, column_id FROM SYS.SYS_COLUMNS WHERE column_name = 'extra' ORDER BY 1"),
            "1|12;3|9;8|3;");
}

// A column that cannot be NULL, added to the catalog's tables 1-7 over their
// rows: the rows stay as they are and read the column as NULL; the catalog
// goes on writing and reading those tables, also after a restart.
TEST_F(DdlTest, ANotNullColumnAddedToASystemTableOverItsRowsReadsAsNull) {
  open_db();
  conn_set_current(a);
  db_current->options[0] |= DBO1_UNDO;
  const char* names[] = {"", "SYS_TABLES", "SYS_COLUMNS", "SYS_INDEXES"};
  uint32_t before[4] = {};
  for (uint16_t id = 1; id <= 3; id++) {
    SCOPED_TRACE(id);
    TableDef* t = use(id);
    ASSERT_NE(t, nullptr);
    before[id] = t->storage->row_count;
    ASSERT_NE(before[id], 0u);
    uint16_t count = t->column_count;
    std::string all = std::string("SELECT COUNT(*) FROM SYS.") + names[id];
    std::string rows = select_rows(a, all);
    ColumnClause add = clause(DDL_CLAUSE_ADD, id, "marker", 'N', TYPE_INT, 4);
    ASSERT_EQ(alter(&add), 0u);
    EXPECT_EQ(t->column_count + 0, count + 1);
    EXPECT_EQ(t->storage->row_count, before[id] + (id == 2 ? 1 : 0)) << "only the new column's own row";
    cat_table_release(t);
    // Every row reads, and reads the column as NULL (the catalog writes its
    // rows without it: the new column's own rows in table 2 too).
    if (id == 2) EXPECT_EQ(std::stoul(select_rows(a, all)), std::stoul(rows) + 1);
    else EXPECT_EQ(select_rows(a, all), rows);
    EXPECT_EQ(select_rows(a, all + " WHERE marker IS NULL"), select_rows(a, all));
  }
  // The catalog writes rows of all three (a table with a key and a UNIQUE
  // index, their columns) and reads them back through the new columns.
  ASSERT_EQ(create("k INTEGER NOT NULL, v INTEGER, PRIMARY KEY (k), UNIQUE (v)", "kept"), 0u);
  uint16_t id = ddl_last_created_table();
  TableDef* t = use(id);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(columns(t), "k,v");
  ASSERT_NE(index(t, 1), nullptr);
  EXPECT_EQ(insert(t, {1, 10}), 0u);
  EXPECT_NE(insert(t, {2, 10}), 0u) << "the UNIQUE index holds";
  err_set(0);
  cat_table_release(t);
  EXPECT_EQ(select_rows(a, "SELECT column_name FROM SYS.SYS_COLUMNS WHERE column_name = 'marker' ORDER BY table_id"),
            "marker;marker;marker;");
  EXPECT_EQ(select_rows(a, "SELECT COUNT(*) FROM SYS.SYS_INDEXES WHERE marker IS NOT NULL"), "0;")
      << "the catalog's own rows carry no image of the column";
  // The catalog loads and the table works after a restart.
  tran_commit(0);
  disconnect();
  restart();
  connect();
  t = use(id);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(columns(t), "k,v");
  EXPECT_EQ(t->storage->row_count, 1u);
  ASSERT_NE(index(t, 1), nullptr);
  EXPECT_NE(insert(t, {3, 10}), 0u) << "the UNIQUE index survived";
  err_set(0);
  EXPECT_EQ(insert(t, {3, 30}), 0u);
  cat_table_release(t);
  EXPECT_EQ(select_rows(a, "SELECT COUNT(*) FROM SYS.SYS_COLUMNS WHERE column_name = 'marker'"), "3;");
  EXPECT_EQ(select_rows(a, "SELECT COUNT(*) FROM SYS.SYS_TABLES WHERE table_name = 'kept'"), "1;");
  // The added columns are still in the catalog tables' definitions after the
  // restart, so a further column takes the next id.
  for (uint16_t id = 1; id <= 3; id++) {
    SCOPED_TRACE(id);
    TableDef* s = use(id);
    ASSERT_NE(s, nullptr);
    uint16_t count = s->column_count;
    std::string names = columns(s);
    EXPECT_EQ(names.substr(names.rfind(',') + 1), "marker");
    ColumnClause add = clause(DDL_CLAUSE_ADD, id, "second", 'Y', TYPE_INT, 4);
    EXPECT_EQ(alter(&add), 0u);
    EXPECT_EQ(s->column_count + 0, count + 1);
    cat_table_release(s);
  }
}


// A drop as a DDL statement runs it.
void drop(uint16_t id) {
  err_set(0);
  tran_commit_before_ddl();
  ddl_drop_table_by_id(id);
  tran_commit_after_ddl();
}

TEST_F(DdlTest, DroppingATableTakesItsRowsAndTheHighestIdOnlyWhenItHadIt) {
  open_db();
  ASSERT_EQ(create("k INTEGER NOT NULL, v INTEGER, PRIMARY KEY (k), UNIQUE (v)", "a"), 0u);
  ASSERT_EQ(create("k INTEGER", "b"), 0u);
  ASSERT_EQ(create("k INTEGER", "c"), 0u);
  uint32_t tables = rows_of(1), cols = rows_of(2), indexes = rows_of(3), keys = rows_of(4);
  EXPECT_EQ(cat_state()->highest_table_id, 21);
  conn_set_current(a);
  // Not the highest: the highest id stays.
  drop(19);
  EXPECT_EQ(cat_state()->highest_table_id, 21);
  EXPECT_EQ(rows_of(1), tables - 1);
  EXPECT_EQ(rows_of(2), cols - 2);
  EXPECT_EQ(rows_of(3), indexes - 1) << "the UNIQUE index's row";
  EXPECT_EQ(rows_of(4), keys - 1);
  EXPECT_EQ(cat_table_use(19, nullptr), nullptr);
  err_set(0);
  // The highest: it falls to the next greatest, and the next table reuses it.
  drop(21);
  EXPECT_EQ(cat_state()->highest_table_id, 20);
  EXPECT_EQ(cat_state()->contexts[17], nullptr) << "a database without triggers never opens their table";
  ASSERT_EQ(create("k INTEGER", "d"), 0u);
  EXPECT_EQ(ddl_last_created_table(), 21);
  // A declared temporary table touches no system table.
  ASSERT_EQ(run("DECLARE LOCAL TEMPORARY TABLE scratch (k INTEGER PRIMARY KEY, u INTEGER UNIQUE)"), 0u);
  tables = rows_of(1), cols = rows_of(2), indexes = rows_of(3);
  ASSERT_NE(a->temp_tables, nullptr);
  ddl_drop_table_by_id(a->temp_tables->id);
  EXPECT_EQ(a->temp_tables, nullptr);
  EXPECT_EQ(rows_of(1), tables);
  EXPECT_EQ(rows_of(2), cols);
  EXPECT_EQ(rows_of(3), indexes);
  EXPECT_EQ(cat_state()->highest_table_id, 21);
  // What the drops left survives a restart (the declared table's work
  // committed first: its alterations took the commit interlock).
  tran_commit(0);
  disconnect();
  restart();
  connect();
  EXPECT_EQ(cat_table_use(19, nullptr), nullptr);
  err_set(0);
  TableDef* d = use(21);
  ASSERT_NE(d, nullptr);
  EXPECT_STREQ(d->name->text, "d");
  cat_table_release(d);
}

}  // namespace
