// Foreign keys made by CREATE TABLE: the referenced index and the column
// pairing (a missing foreign column added with the key column's type), the
// rows of the foreign-key tables, the trigger rows of referential actions
// and their generated texts (which parse back), the refusals that remove
// the half-made table, the trigger format asked for by the first action,
// the checks a stored key makes, and what dropping either table leaves.
#include "engine/statements/ddldrop.h"
#include "engine/statements/ddltable.h"
#include "engine/statements/fkey.h"

#include "engine/statements/options.h"
#include "engine/catalog/procdef.h"
#include "engine/statements/tests/ddl_fixture.h"
#include "engine/statements/tests/trigger_text.h"
#include "engine/statements/tran.h"
#include "engine/catalog/users.h"
#include "engine/sql/reqparse.h"
#include "engine/sql/ptree.h"
#include "engine/sql/unparse.h"
#include "engine/storage/dbfile.h"
#include "engine/storage/txn.h"

namespace {

using namespace cattest;

class FkeyTest : public DdlDbTest {
 protected:
  // CREATE TABLE name (elements) as a permanent table; the SQLCODE (the
  // status's first argument in last_message).
  int create(const char* name, const std::string& elements) {
    Status s = run(std::string("DECLARE LOCAL TEMPORARY TABLE ") + name + " (" + elements + ")", 0, true,
                   &last_message);
    return sqlcode_from_status(s);
  }
  std::string last_message;
  // The database stopped and started again, the connection made anew.
  void reopen() {
    disconnect();
    restart();
    connect();
  }
  uint32_t rows_of(uint16_t n) {
    TableDef* t = n <= CAT_BUILTIN_TABLES ? cat_state()->builtin[n] : cat_table_use(n, nullptr);
    uint32_t count = t && t->storage ? t->storage->row_count : 0;
    if (n > CAT_BUILTIN_TABLES && t) cat_table_release(t);
    return count;
  }
  TableDef* use(const char* name) {
    conn_set_current(a);
    Status s = 0;
    TableDef* t = cat_table_use_by_name(user_candidate_owners(a->effective_user), name, &s);
    if (t) cat_load_table_indexes(t);
    err_set(0);
    return t;
  }
  uint16_t id_of(const char* name) {
    TableDef* t = use(name);
    uint16_t id = t ? t->id : 0;
    if (t) cat_table_release(t);
    return id;
  }
  static IndexDef* foreign_key(TableDef* t, const char* role = nullptr) {
    for (IndexDef* ix = t->indexes; ix; ix = ix->next)
      if ((ix->flags & INDEX_FOREIGN_KEY) && (!role || (ix->name && !strcmp(ix->name->text, role)))) return ix;
    return nullptr;
  }
  // The rows of system table 17: "id table event timing action ftable fkey",
  // and the texts.
  struct TriggerRow {
    std::string letters;
    uint16_t table, foreign_table, foreign_key;
    std::string text;
  };
  std::vector<TriggerRow> trigger_rows() {
    conn_set_current(a);
    std::vector<TriggerRow> out;
    StatementContext* c = tcur_systable_open(17);
    if (!c) return out;
    for (uint16_t g = 99; g <= 109; g++) tcur_fetch_column(cat_system_column(g));
    auto text = [&](uint16_t g) {
      Value* v = tcur_column_value(cat_system_column(g));
      if (!v || (v->state & VAL_NULL)) return std::string("-");
      // The whole text, a long value's pieces included.
      char* whole = cat_value_cstring(v);
      std::string s = whole ? whole : "";
      mem_free(whole);
      return s;
    };
    auto number = [&](uint16_t g) -> uint16_t {
      Value* v = tcur_column_value(cat_system_column(g));
      return v && !(v->state & VAL_NULL) ? (uint16_t)v->d.i16 : 0;
    };
    while (tcur_fetch_next(c)) {
      TriggerRow r;
      r.letters = text(101) + text(102) + text(106) + text(103) + text(107);
      r.table = number(100);
      r.foreign_table = number(104);
      r.foreign_key = number(105);
      r.text = text(108);
      out.push_back(r);
    }
    tcur_systable_close(c);
    return out;
  }
  void drop(const char* name) {
    uint16_t id = id_of(name);
    ASSERT_NE(id, 0) << name;
    conn_set_current(a);
    err_set(0);
    tran_commit_before_ddl();
    ddl_drop_table_by_id(id);
    tran_commit_after_ddl();
    EXPECT_EQ(err_pending(), 0u);
    err_set(0);
  }
  // The text without its blanks and line ends (the unparser lays a
  // statement out by the lines its nodes came from).
  static std::string words(const std::string& text) {
    std::string out;
    for (char c : text)
      if (c != ' ' && c != '\n' && c != '\r') out += c;
    return out;
  }
};

TEST_F(FkeyTest, AKeyWithoutColumnListsRefersToThePrimaryKeyAndAddsTheMissingColumn) {
  open_db();
  ASSERT_EQ(create("p", "k DECIMAL(10,2) NOT NULL, name CHAR(12), PRIMARY KEY (k), UNIQUE (name)"), 0);
  uint32_t keys = rows_of(5), pairs = rows_of(6);
  ASSERT_EQ(create("f", "x INTEGER, FOREIGN KEY REFERENCES p"), 0) << last_message;
  TableDef* f = use("f");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(columns(f), "x,k");
  ColumnDef* k = ddl_column_by_name_text(f, "K");
  ASSERT_NE(k, nullptr) << "names compare as the collation does";
  TableDef* p = use("p");
  ColumnDef* pk = ddl_column_by_name_text(p, "k");
  EXPECT_EQ(k->type, pk->type);
  EXPECT_EQ(k->length, pk->length) << "precision and scale of the key column";
  EXPECT_TRUE(k->flags & COLUMN_NULLABLE);
  IndexDef* fk = foreign_key(f, "p");
  ASSERT_NE(fk, nullptr) << "the role name is the referenced table's";
  EXPECT_EQ(fk->owner, p->id);
  EXPECT_EQ(fk->root, cat_primary_key_of(p)->root) << "the entries live in the primary key's tree";
  ASSERT_EQ(fk->key_count, 1);
  EXPECT_EQ(fk->keys[0].column, k);
  EXPECT_EQ(rows_of(5), keys + 1);
  EXPECT_EQ(rows_of(6), pairs + 1);
  EXPECT_TRUE(trigger_rows().empty()) << "no action: no trigger";
  PageId primary_root = cat_primary_key_of(p)->root;
  cat_table_release(p);
  cat_table_release(f);
  // While another use holds the primary table, no key is made to it.
  p = use("p");
  EXPECT_EQ(create("g", "k DECIMAL(10,2), FOREIGN KEY REFERENCES p"), -210);
  cat_table_release(p);
  // A named column list pairs with the UNIQUE constraint it names; a
  // column of another type is refused.
  ASSERT_EQ(create("g", "n CHAR(12), FOREIGN KEY byname (n) REFERENCES p (name)"), 0) << last_message;
  TableDef* g = use("g");
  IndexDef* by_name = foreign_key(g, "byname");
  ASSERT_NE(by_name, nullptr);
  EXPECT_NE(by_name->root, primary_root) << "the UNIQUE constraint's tree";
  cat_table_release(g);
  EXPECT_EQ(create("h", "n CHAR(11), FOREIGN KEY (n) REFERENCES p (name)"), -113);
  // What was stored loads again.
  reopen();
  f = use("f");
  ASSERT_NE(f, nullptr);
  fk = foreign_key(f, "p");
  ASSERT_NE(fk, nullptr);
  EXPECT_EQ(fk->keys[0].column, ddl_column_by_name_text(f, "k"));
  cat_table_release(f);
}

TEST_F(FkeyTest, RefusalsRemoveTheHalfMadeTable) {
  open_db();
  ASSERT_EQ(create("p", "k INTEGER NOT NULL, j INTEGER NOT NULL, u INTEGER, PRIMARY KEY (k, j), UNIQUE (u)"), 0);
  ASSERT_EQ(create("nokey", "v INTEGER"), 0);
  ASSERT_EQ(create("f0", "a INTEGER, b INTEGER, FOREIGN KEY role (a, b) REFERENCES p (k, j)"), 0) << last_message;
  struct Case {
    const char* elements;
    int sqlcode;
  } cases[] = {
      {"v INTEGER, FOREIGN KEY (v) REFERENCES nokey", -118},
      {"v INTEGER, FOREIGN KEY (v) REFERENCES p (v)", -143},           // no such key column
      {"v INTEGER, w INTEGER, FOREIGN KEY (v, w) REFERENCES p (k, k)", -119},
      {"v INTEGER, FOREIGN KEY (v) REFERENCES p (k)", -113},           // one of two key columns
      {"v SMALLINT, w INTEGER, FOREIGN KEY (v, w) REFERENCES p", -113},  // another type
      {"v INTEGER, FOREIGN KEY (v) REFERENCES missing", -141},
      {"k INTEGER NOT NULL, j INTEGER, FOREIGN KEY REFERENCES p ON DELETE SET NULL", -195},
      {"k INTEGER, j INTEGER, FOREIGN KEY REFERENCES p ON UPDATE SET DEFAULT", -209},
      {"k INTEGER, j INTEGER, FOREIGN KEY one REFERENCES p, FOREIGN KEY one REFERENCES p", -110},
  };
  for (const Case& c : cases) {
    uint16_t highest = cat_state()->highest_table_id;
    uint32_t tables = rows_of(1), columns = rows_of(2), keys = rows_of(5), pairs = rows_of(6);
    size_t triggers = trigger_rows().size();
    EXPECT_EQ(create("f", c.elements), c.sqlcode) << c.elements << ": " << last_message;
    EXPECT_EQ(id_of("f"), 0) << c.elements;
    EXPECT_EQ(cat_state()->highest_table_id, highest) << c.elements;
    EXPECT_EQ(rows_of(1), tables) << c.elements;
    EXPECT_EQ(rows_of(2), columns) << c.elements;
    EXPECT_EQ(rows_of(5), keys) << c.elements;
    EXPECT_EQ(rows_of(6), pairs) << c.elements;
    EXPECT_EQ(trigger_rows().size(), triggers) << c.elements;
  }
  // SET NULL over NOT NULL names the column and the table, after the key
  // itself was made.
  EXPECT_EQ(create("f", "k INTEGER NOT NULL, j INTEGER, FOREIGN KEY REFERENCES p ON UPDATE CASCADE ON DELETE SET NULL"),
            -195);
  EXPECT_EQ(last_message, "k");
  EXPECT_TRUE(trigger_rows().empty()) << "the update action's row went with the table";
  TableDef* p = use("p");
  for (uint16_t i = 0; i < 12; i++) EXPECT_TRUE(p->triggers[i] == nullptr) << "nor any loaded trigger";
  cat_table_release(p);
  // A declared temporary table refers to no table kept in the catalog, and
  // asks for nothing.
  uint32_t keys = rows_of(5);
  std::string argument;
  EXPECT_EQ(sqlcode_from_status(run("DECLARE LOCAL TEMPORARY TABLE d (k INTEGER, j INTEGER, FOREIGN KEY REFERENCES p "
                                    "ON DELETE CASCADE)",
                                    0, false, &argument)),
            -113);
  EXPECT_EQ(a->temp_tables, nullptr);
  EXPECT_EQ(rows_of(5), keys);
  EXPECT_EQ(a->format_request, 0);
  // A system table takes no key: nobody holds the INDEX privilege on it.
  EXPECT_EQ(create("f", "k INTEGER, j INTEGER, FOREIGN KEY REFERENCES SYS.SYS_TABLES"), -121);
}

// Which kinds of table may refer to which.
TEST(FkeyTables, APermanentTableRefersToPermanentOnesATemporaryOneToKeptTemporaryOnes) {
  struct Kind {
    uint16_t creator;
    uint8_t kind, flags, flags2;
  };
  const Kind user = {5, TABLE_KIND_BASE, 0, 0}, system = {0, TABLE_KIND_BASE, 0, 0},
             kept = {5, TABLE_KIND_TEMP, 0, 0}, emptied = {5, TABLE_KIND_TEMP, 0, TXN_TABLE2_DELETE_AT_COMMIT},
             declared = {5, TABLE_KIND_TEMP, TABLE_DECLARED_TEMP, 0};
  struct Case {
    Kind primary, foreign;
    int16_t allowed;
  } cases[] = {
      {user, user, 1},     {system, user, 0},   {system, system, 1}, {user, kept, 0},
      {kept, user, 0},     {kept, kept, 1},     {emptied, kept, 0},  {kept, emptied, 0},
      {declared, kept, 0}, {kept, declared, 0},
  };
  int n = 0;
  for (const Case& c : cases) {
    TableDef p = {}, f = {};
    p.creator = c.primary.creator, p.kind = c.primary.kind, p.flags = c.primary.flags, p.flags2 = c.primary.flags2;
    f.creator = c.foreign.creator, f.kind = c.foreign.kind, f.flags = c.foreign.flags, f.flags2 = c.foreign.flags2;
    EXPECT_EQ(ddl_fk_tables_compatible(&p, &f), c.allowed) << "case " << n;
    n++;
  }
}

TEST_F(FkeyTest, ActionsStoreTheirTriggerRowsAndTwoKeysToOneTableGetDifferentIds) {
  open_db();
  ASSERT_EQ(create("p", "k INTEGER NOT NULL, PRIMARY KEY (k)"), 0);
  uint16_t p = id_of("p");
  ASSERT_EQ(create("f", "k INTEGER, FOREIGN KEY REFERENCES p ON UPDATE CASCADE ON DELETE RESTRICT"), 0)
      << last_message;
  uint16_t f = id_of("f");
  std::vector<TriggerRow> rows = trigger_rows();
  ASSERT_EQ(rows.size(), 1u) << "RESTRICT stores nothing";
  EXPECT_EQ(rows[0].letters, "CBC--") << "event, timing, action; no order, no name";
  EXPECT_EQ(rows[0].table, p);
  EXPECT_EQ(rows[0].foreign_table, f);
  TableDef* ft = use("f");
  IndexDef* fk = foreign_key(ft);
  ASSERT_NE(fk, nullptr);
  EXPECT_EQ(rows[0].foreign_key, fk->id);
  uint16_t first_key = fk->id;
  cat_table_release(ft);
  EXPECT_EQ(cat_state()->highest_trigger_id, 1);
  // A second table's key to the same table: another id.
  ASSERT_EQ(create("g", "k INTEGER, FOREIGN KEY REFERENCES p ON DELETE CASCADE"), 0) << last_message;
  TableDef* gt = use("g");
  IndexDef* gk = foreign_key(gt);
  ASSERT_NE(gk, nullptr);
  EXPECT_NE(gk->id, first_key);
  cat_table_release(gt);
  rows = trigger_rows();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1].letters, "DBC--");
  EXPECT_EQ(rows[1].foreign_key, gk->id);
  // A table may refer to itself.
  ASSERT_EQ(create("emp", "id INTEGER NOT NULL PRIMARY KEY, boss INTEGER, FOREIGN KEY (boss) REFERENCES emp "
                          "ON DELETE SET NULL"),
            0)
      << last_message;
  rows = trigger_rows();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[2].letters, "DBN--");
  EXPECT_EQ(rows[2].table, id_of("emp"));
  EXPECT_EQ(rows[2].foreign_table, id_of("emp"));
  TableDef* emp = use("emp");
  ASSERT_EQ(insert(emp, {1, INT32_MIN}), 0u);
  EXPECT_EQ(insert(emp, {2, 1}), 0u);
  EXPECT_EQ(sqlcode_from_status(insert(emp, {3, 9})), -194);
  cat_table_release(emp);
  tran_commit(0);
  drop("emp");
  EXPECT_EQ(trigger_rows().size(), 2u);
}

// Each generated text parses back into the trigger it stands for.
TEST_F(FkeyTest, GeneratedTriggerTextsParseBack) {
  open_db();
  ASSERT_EQ(create("p", "k INTEGER NOT NULL, j CHAR(8) NOT NULL, PRIMARY KEY (k, j)"), 0);
  struct Case {
    const char* elements;
    const char* text;
    uint8_t event;  // of the parsed trigger
  } cases[] = {
      {"a INTEGER, b CHAR(8), FOREIGN KEY (a, b) REFERENCES p ON UPDATE CASCADE",
       "create trigger REFACTION before update of k,j on ADMIN.p\n"
       "referencing old as oldkey new as newkey\n"
       "for each row\n"
       "begin\n"
       "  update ADMIN.f set a=newkey.k,b=newkey.j\n"
       "  where a=oldkey.k and b=oldkey.j\n"
       "end",
       3},
      {"a INTEGER, b CHAR(8), FOREIGN KEY (a, b) REFERENCES p ON DELETE CASCADE",
       "create trigger REFACTION before delete on ADMIN.p\n"
       "referencing old as oldkey\n"
       "for each row\n"
       "begin\n"
       "  delete from ADMIN.f\n"
       "  where a=oldkey.k and b=oldkey.j\n"
       "end",
       1},
      {"a INTEGER, b CHAR(8), FOREIGN KEY (a, b) REFERENCES p ON DELETE SET NULL",
       "create trigger REFACTION before delete on ADMIN.p\n"
       "referencing old as oldkey\n"
       "for each row\n"
       "begin\n"
       "  update ADMIN.f set a=null,b=null\n"
       "  where a=oldkey.k and b=oldkey.j\n"
       "end",
       1},
      // A default with quotes (and a name that needs them) is written from
      // its expression: the quote doubled, nothing spliced.
      {"\"the a\" INTEGER DEFAULT 7, b CHAR(8) DEFAULT 'it''s', FOREIGN KEY (\"the a\", b) REFERENCES p "
       "ON UPDATE SET DEFAULT",
       "create trigger REFACTION before update of k,j on ADMIN.p\n"
       "referencing old as oldkey\n"
       "for each row\n"
       "begin\n"
       "  update ADMIN.f set \"the a\"=7,b='it''s'\n"
       "  where \"the a\"=oldkey.k and b=oldkey.j\n"
       "end",
       3},
      {"a INTEGER DEFAULT 1, b CHAR(8) DEFAULT '''); drop table p; --', FOREIGN KEY (a, b) REFERENCES p "
       "ON DELETE SET DEFAULT",
       "create trigger REFACTION before delete on ADMIN.p\n"
       "referencing old as oldkey\n"
       "for each row\n"
       "begin\n"
       "  update ADMIN.f set a=1,b='''); drop table p; --'\n"
       "  where a=oldkey.k and b=oldkey.j\n"
       "end",
       1},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(create("f", c.elements), 0) << c.elements << ": " << last_message;
    std::vector<TriggerRow> rows = trigger_rows();
    ASSERT_EQ(rows.size(), 1u) << c.elements;
    EXPECT_EQ(rows[0].text, c.text);
    ParsedTrigger t = parse_trigger_text(rows[0].text);
    ASSERT_TRUE(t.parsed) << rows[0].text;
    EXPECT_EQ(t.timing, 0) << "before";
    EXPECT_EQ(t.event, c.event);
    EXPECT_EQ(t.granularity, 1) << "for each row";
    EXPECT_EQ(t.old_name, "oldkey");
    if (c.event == 3) { EXPECT_EQ(t.first_update_column, "k"); }
    // The body is the one statement, written again from its tree as the
    // text has it.
    EXPECT_EQ(t.body_statements, 1);
    EXPECT_EQ(t.body_kind, c.event == 1 && strstr(c.text, "delete from") ? 6 : 17);
    std::string body = rows[0].text.substr(rows[0].text.find("begin\n") + 6);
    body = body.substr(0, body.find("\nend"));
    EXPECT_EQ(words(t.written), words(body));
    drop("f");
    EXPECT_TRUE(trigger_rows().empty()) << "dropping the foreign table takes its triggers";
  }
}

// A text longer than a short string is built and stored as a long value.
TEST_F(FkeyTest, ALongTriggerTextIsStoredWhole) {
  open_db();
  std::string k1(60, 'a'), k2(60, 'b'), k3(60, 'c');
  ASSERT_EQ(create("p", k1 + " INTEGER NOT NULL, " + k2 + " INTEGER NOT NULL, " + k3 + " DATE NOT NULL, PRIMARY KEY (" +
                            k1 + ", " + k2 + ", " + k3 + ")"),
            0);
  ASSERT_EQ(create("f", "x INTEGER, FOREIGN KEY REFERENCES p ON DELETE SET NULL"), 0) << last_message;
  TableDef* f = use("f");
  ColumnDef* added = ddl_column_by_name_text(f, k3.c_str());
  ASSERT_NE(added, nullptr);
  TableDef* p = use("p");
  EXPECT_EQ(added->type, ddl_column_by_name_text(p, k3.c_str())->type) << "a date column";
  cat_table_release(p);
  cat_table_release(f);
  std::vector<TriggerRow> rows = trigger_rows();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_GT(rows[0].text.size(), 254u);
  EXPECT_NE(rows[0].text.find("where " + k1 + "=oldkey." + k1 + " and " + k2 + "=oldkey." + k2 + " and " + k3 +
                              "=oldkey." + k3 + "\nend"),
            std::string::npos)
      << rows[0].text;
  ParsedTrigger t = parse_trigger_text(rows[0].text);
  EXPECT_TRUE(t.parsed);
  EXPECT_EQ(t.body_kind, 17);
}

TEST_F(FkeyTest, TheFirstActionAsksForTheTriggerFormatWhereItsRowIsStored) {
  open_db(8);
  ASSERT_EQ(create("p", "k INTEGER NOT NULL, PRIMARY KEY (k)"), 0);
  EXPECT_EQ(db_current->format_version, 8);
  // A key without an action, and an action refused before its row, leave
  // the format alone.
  ASSERT_EQ(create("f", "k INTEGER, FOREIGN KEY REFERENCES p ON DELETE RESTRICT"), 0);
  EXPECT_EQ(db_current->format_version, 8);
  ASSERT_EQ(create("g", "k INTEGER NOT NULL, FOREIGN KEY REFERENCES p ON DELETE SET NULL"), -195);
  EXPECT_EQ(db_current->format_version, 8);
  // Refused after its first trigger row was stored: the row, its id and
  // the raise all go with the statement.
  ASSERT_EQ(create("g", "k INTEGER NOT NULL, FOREIGN KEY REFERENCES p ON UPDATE CASCADE ON DELETE SET NULL"), -195);
  EXPECT_EQ(db_current->format_version, 8);
  EXPECT_EQ(cat_state()->highest_trigger_id, 0) << "the database still has no trigger";
  ASSERT_EQ(create("g", "k INTEGER, FOREIGN KEY REFERENCES p ON DELETE CASCADE"), 0);
  EXPECT_EQ(db_current->format_version, 10);
  reopen();
  EXPECT_EQ(db_current->format_version, 10) << "written to the header";
  EXPECT_EQ(cat_state()->highest_trigger_id, 1);
}

// A later key that adds a column changes the table's definition under the
// keys made before it: they keep checking their own columns.
TEST_F(FkeyTest, KeysMadeBeforeAnAddedColumnKeepTheirColumns) {
  open_db();
  ASSERT_EQ(create("p1", "k INTEGER NOT NULL, PRIMARY KEY (k)"), 0);
  ASSERT_EQ(create("p2", "j INTEGER NOT NULL, PRIMARY KEY (j)"), 0);
  ASSERT_EQ(create("f", "x INTEGER, FOREIGN KEY one (a) REFERENCES p1, FOREIGN KEY two REFERENCES p2"), 0)
      << last_message;
  TableDef* p1 = use("p1");
  TableDef* p2 = use("p2");
  TableDef* f = use("f");
  EXPECT_EQ(columns(f), "x,a,j");
  ASSERT_EQ(insert(p1, {1}), 0u);
  ASSERT_EQ(insert(p2, {1}), 0u);
  EXPECT_EQ(insert(f, {5, 1, 1}), 0u) << "x is no key column";
  EXPECT_EQ(sqlcode_from_status(insert(f, {1, 7, 1})), -194) << "a is";
  EXPECT_EQ(sqlcode_from_status(insert(f, {1, 1, 7})), -194) << "and j";
  IndexDef* one = foreign_key(f, "one");
  ASSERT_NE(one, nullptr);
  EXPECT_EQ(one->keys[0].column, ddl_column_by_name_text(f, "a"));
  for (TableDef* t : {p1, p2, f}) cat_table_release(t);
}

TEST_F(FkeyTest, WithoutTriggerTablesAnActionIsRefused) {
  open_db(10, false);
  ASSERT_EQ(create("p", "k INTEGER NOT NULL, PRIMARY KEY (k)"), 0);
  EXPECT_EQ(create("f", "k INTEGER, FOREIGN KEY REFERENCES p ON DELETE CASCADE"), -266);
  EXPECT_EQ(id_of("f"), 0);
  ASSERT_EQ(create("f", "k INTEGER, FOREIGN KEY REFERENCES p"), 0) << "a key without action needs no trigger";
}

TEST_F(FkeyTest, TheStoredKeyChecksForeignRowsAndDropsTakeWhatReferToATable) {
  open_db();
  ASSERT_EQ(create("p", "k INTEGER NOT NULL, PRIMARY KEY (k)"), 0);
  ASSERT_EQ(create("f", "x INTEGER, k INTEGER, FOREIGN KEY REFERENCES p ON DELETE CASCADE"), 0);
  ASSERT_EQ(create("g", "k INTEGER, FOREIGN KEY REFERENCES p ON UPDATE CASCADE"), 0);
  TableDef* p = use("p");
  TableDef* f = use("f");
  ASSERT_EQ(insert(p, {1}), 0u);
  EXPECT_EQ(insert(f, {10, 1}), 0u);
  EXPECT_EQ(sqlcode_from_status(insert(f, {11, 2})), -194) << "no parent row";
  EXPECT_EQ(insert(f, {12, INT32_MIN}), 0u) << "a NULL key refers to nothing";
  tran_commit(0);
  cat_table_release(f);
  cat_table_release(p);
  ASSERT_EQ(trigger_rows().size(), 2u);
  uint32_t keys = rows_of(5), pairs = rows_of(6);
  // Dropping the primary table takes the keys that refer to it, their
  // column rows, triggers and loaded definitions; the foreign tables stay.
  drop("p");
  EXPECT_EQ(rows_of(5), keys - 2);
  EXPECT_EQ(rows_of(6), pairs - 2);
  EXPECT_TRUE(trigger_rows().empty());
  f = use("f");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(foreign_key(f), nullptr);
  EXPECT_EQ(insert(f, {13, 5}), 0u) << "no key checks the row any more";
  cat_table_release(f);
  reopen();
  f = use("f");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(foreign_key(f), nullptr);
  cat_table_release(f);
  TableDef* g = use("g");
  EXPECT_EQ(foreign_key(g), nullptr);
  cat_table_release(g);
}

}  // namespace

namespace {

// The cascade mark belongs to the connection whose ON UPDATE CASCADE
// trigger runs: another connection switched in meanwhile checks its keys
// as its own setting says, and the mark's end restores the bit.
TEST_F(FkeyTest, TheCascadeMarkIsTheRunningConnectionsAlone) {
  open_db();
  Connection* b = connect_as("ADMIN", 2);
  option_init_set(&a->options);
  option_init_set(&b->options);
  auto switch_in = [](Connection* c) {
    conn_set_current(c);
    option_set_current(&c->options);
  };
  auto deferred = [] { return (db_current->options[0] & DBO1_WAIT_FOR_COMMIT) != 0; };
  switch_in(a);
  EXPECT_FALSE(deferred());
  uint16_t before = option_cascade_enter();
  EXPECT_EQ(before, 0);
  EXPECT_TRUE(deferred()) << "while the cascade runs";
  switch_in(b);
  EXPECT_FALSE(deferred()) << "another connection served meanwhile";
  switch_in(a);
  EXPECT_TRUE(deferred()) << "back at the cascade";
  // Nested: the inner end keeps the outer mark.
  uint16_t inner = option_cascade_enter();
  option_cascade_leave(inner);
  EXPECT_TRUE(deferred());
  option_cascade_leave(before);
  EXPECT_FALSE(deferred()) << "restored";
  EXPECT_EQ(a->cascade, 0);
  // A connection whose own setting defers keeps it after the cascade.
  switch_in(b);
  uint32_t builtin = b->options.slot[OPT_WAIT_FOR_COMMIT]->value;
  b->options.slot[OPT_WAIT_FOR_COMMIT]->value = 1;
  option_set_current(&b->options);
  EXPECT_TRUE(deferred());
  option_cascade_leave(option_cascade_enter());
  EXPECT_TRUE(deferred()) << "its own setting";
  b->options.slot[OPT_WAIT_FOR_COMMIT]->value = builtin;
  option_set_current(nullptr);
  option_release_set(&a->options);
  option_release_set(&b->options);
  CatalogDbTest::disconnect(b);
  conn_set_current(a);
}

}  // namespace
