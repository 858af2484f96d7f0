// The builder: what it writes is a database the engine's start-up loads, for
// every page size and format version and without procedure tables; the
// program refuses an existing file, a bad page size, a missing argument and a
// DBA without a password, with a message, a non-zero exit and no file.
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <filesystem>

#include "engine/statements/tests/catalog_fixture.h"

namespace {

using namespace cattest;

// Each test first writes a file with build() and then calls start(), because the checks here read
// db_current and cat_state(), the state of the running engine, and not the file itself.
class BuilderTest : public CatalogDbTest {
 protected:
  // Walks the linked column definitions and not column_count, so a column row that failed to load
  // shows up as a wrong total.
  uint16_t catalog_columns_of_1_to_7() {
    uint16_t n = 0;
    for (TableDef* t = static_cast<TableDef*>(db_current->catalog[0]); t; t = t->next)
      if (t->id <= 7)
        for (ColumnDef* c = t->columns; c; c = c->next) n++;
    return n;
  }
  // Needs a started database. The ASSERT inside returns from this helper only; the calling test
  // goes on with the failure recorded.
  void expect_loaded(bool procedures) {
    CatalogState* st = cat_state();
    EXPECT_EQ(+st->highest_table_id, procedures ? 18 : 14);
    EXPECT_EQ(+st->has_procedures, procedures ? 1 : 0);
    EXPECT_EQ(catalog_columns_of_1_to_7(), 50);
    // Slot 0 is skipped because table ids start at 1. The unary plus hands the macro a copy of the
    // value, so its reference parameter does not bind to the field itself.
    for (uint16_t n = 1; n <= 7; n++) EXPECT_NE(+st->contexts[n], nullptr) << n;
    uint16_t owners[] = {0, CAT_OWNERS_END};
    for (uint16_t n = 1; n <= (procedures ? 18 : 14); n++) {
      Status s = 0;
      TableDef* t = cat_table_use(n, &s);
      ASSERT_NE(t, nullptr) << n;
      EXPECT_EQ(+t->column_count, cat_systable_columns[n]) << n;
      // Both lookups have to give the same TableDef, so the pointers are compared and not the
      // contents.
      EXPECT_EQ(cat_table_use_by_name(owners, ozsqlmk::kTableNames[n], &s), t) << n;
      EXPECT_STREQ(t->name->text, ozsqlmk::kTableNames[n]);
    }
    Status s = 0;
    // 19 is one past the highest id with procedures (18), so it is absent in both layouts.
    EXPECT_EQ(cat_table_use(19, &s), nullptr);
    EXPECT_EQ(s, STATUS_TABLE_NOT_FOUND);
  }
};

TEST_F(BuilderTest, ANewDatabaseLoadsWithItsSystemTables) {
  ASSERT_EQ(build("NEW.DB"), 0);
  start();
  expect_loaded(true);
  // The system indexes are loaded, and they refuse a second table of one
  // id, or of one owner and name, without leaving a row or an entry behind.
  TableDef* t1 = cat_table_use(1, nullptr);
  int indexes = 0;
  for (IndexDef* ix = t1->indexes; ix; ix = ix->next) indexes++;
  EXPECT_EQ(indexes, 2);
  uint32_t rows = t1->storage->row_count;
  TableRowImage image = {};
  // Id 9 is taken while the name "another" is new, so only the id can cause the duplicate.
  image.table_id = 9;
  RowId r;
  EXPECT_EQ(cat_systable_insert_row(&r, 1, &image, "another", "BASE", nullptr), 0);
  EXPECT_EQ(err_pending(), BT_STATUS_DUPLICATE);
  // Clears the pending error; otherwise the second insert's check could pass on the status left by
  // the first.
  err_set(0);
  EXPECT_EQ(+t1->storage->row_count, rows);
  uint16_t owners[] = {0, CAT_OWNERS_END};
  Status s = 0;
  EXPECT_EQ(cat_table_use_by_name(owners, "another", &s), nullptr);
  // The reverse case: 40 lies above every system id, so the clash has to come from the name.
  image.table_id = 40;
  EXPECT_EQ(cat_systable_insert_row(&r, 1, &image, "SYS_TABLE_GRANTS", "BASE", nullptr), 0);
  EXPECT_EQ(err_pending(), BT_STATUS_DUPLICATE);
  err_set(0);
  EXPECT_EQ(+t1->storage->row_count, rows);
  EXPECT_EQ(cat_table_use(40, &s), nullptr);
  // A restart reads it all again.
  restart();
  expect_loaded(true);
}

TEST_F(BuilderTest, EveryPageSizeAndFormatVersionLoads) {
  // Version 6 is the one case below 7, and the version 7 case is the one without procedure tables.
  struct Case {
    uint8_t exponent;
    uint16_t version;
    bool procedures;
  } cases[] = {{9, 10, true}, {10, 9, true}, {12, 8, true}, {11, 7, false}, {11, 6, true}};
  int i = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(i);
    ozsqlmk::Options o;
    o.page_exponent = c.exponent;
    o.version = c.version;
    o.procedures = c.procedures;
    // The trace above took i before this increment, so a failure marked 2 belongs to V2.DB.
    ASSERT_EQ(build("V" + std::to_string(i++) + ".DB", o), 0);
    start();
    // The exponent is a power of two: 9 gives 512 bytes and 12 gives 4096.
    EXPECT_EQ(+db_current->page_size, 1u << c.exponent);
    EXPECT_EQ(+db_current->format_version, c.version);
    expect_loaded(c.procedures);
    // Domains 13 and 14 only from format 7.
    TableDef* domains = cat_table_use(8, nullptr);
    EXPECT_EQ(+domains->storage->row_count, c.version >= 7 ? 20u : 18u);
    // Stops the engine before the next turn builds and starts another database.
    stop();
  }
}

// ---- The program ------------------------------------------------------------------------------------

int run(const std::string& args, const char* env = nullptr) {
  // KV_BUILD_DIR must be set, since a std::string cannot be made from a null pointer. The shell
  // splits args, so paths in them must not hold spaces.
  std::string cmd = std::string(getenv("KV_BUILD_DIR")) + "/bin/ozsqlmk " + args + " >/dev/null 2>&1";
  // The prefix may be an assignment such as NAME=value or a whole "env -u NAME" command; the shell
  // takes both before the program.
  if (env) cmd = std::string(env) + " " + cmd;
  int st = system(cmd.c_str());
  // A program ended by a signal gives -1, which matches no expected exit code.
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

bool file_exists(const std::string& p) {
  struct stat s;
  return stat(p.c_str(), &s) == 0;
}

TEST(BuilderProgram, RefusesBadArgumentsAndNeverOverwrites) {
  kvtest::TempDir dir;
  std::string db = dir.file("A.DB");
  struct Case {
    std::string args;
    int code;
  } cases[] = {
      {"", 1},
      {"--page-size 300 " + db, 1},
      {"--format 11 " + db, 1},
      {"--dba admin " + db, 1},  // no password anywhere
      {"--password-file /nonexistent --dba admin " + db, 1},
      {"--bogus " + db, 1},
  };
  for (const Case& c : cases) {
    // Unsets a password inherited from the caller's environment, which would otherwise let the
    // "--dba admin" case succeed.
    EXPECT_EQ(run(c.args, "env -u OZSQL_PASSWORD"), c.code) << c.args;
    EXPECT_FALSE(file_exists(db)) << c.args;
  }
  EXPECT_EQ(run(db), 0);
  ASSERT_TRUE(file_exists(db));
  struct stat before;
  stat(db.c_str(), &before);
  // Exit code 2 sets an existing file apart from the bad arguments above, which give 1.
  EXPECT_EQ(run(db), 2);  // an existing file is left as it is
  struct stat after;
  stat(db.c_str(), &after);
  EXPECT_EQ(before.st_mtime, after.st_mtime);
  EXPECT_EQ(before.st_size, after.st_size);
  // The password from the environment or a file, never the command line.
  EXPECT_EQ(run("--dba admin " + dir.file("B.DB"), "OZSQL_PASSWORD=s3cret"), 0);
  std::string pw = dir.file("pw.txt");
  FILE* f = fopen(pw.c_str(), "w");
  fputs("other secret\n", f);
  fclose(f);
  EXPECT_EQ(run("--dba admin --password-file " + pw + " --page-size 1024 " + dir.file("C.DB")), 0);
  // No temporary file stays beside them.
  int entries = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
    (void)e;
    entries++;
  }
  // The four are A.DB, B.DB, C.DB and pw.txt; the iterator skips the dot entries.
  EXPECT_EQ(entries, 4);
}

TEST(BuilderProgram, TakesASchemaAndLeavesNoFileWhenAStatementFails) {
  kvtest::TempDir dir;
  auto write = [&](const char* name, const char* text) {
    std::string p = dir.file(name);
    FILE* f = fopen(p.c_str(), "w");
    fputs(text, f);
    // Closing flushes the text, so the program started later reads the whole schema.
    fclose(f);
    return p;
  };
  std::string good = write("good.sql", "CREATE TABLE t (k INTEGER PRIMARY KEY, v CHAR(8) DEFAULT 'x');\n"
                                       "CREATE INDEX t_by_v ON t (v);\n");
  // The first statement succeeds and the second repeats its table name, so the run fails after
  // work has already been committed.
  std::string bad = write("bad.sql", "CREATE TABLE t (k INTEGER);\nCREATE TABLE t (k INTEGER);\n");
  std::string open_quote = write("quote.sql", "CREATE TABLE t (v CHAR(8) DEFAULT 'x);\n");
  EXPECT_EQ(run(dir.file("A.DB") + " " + good), 0);
  EXPECT_TRUE(file_exists(dir.file("A.DB")));
  EXPECT_EQ(run("--dba admin --format 6 " + dir.file("B.DB") + " " + good, "OZSQL_PASSWORD=s3cret"), 0);
  // A failing statement exits with 3, while a schema that cannot be split or opened exits with 1,
  // as below.
  EXPECT_EQ(run(dir.file("C.DB") + " " + bad), 3);
  EXPECT_FALSE(file_exists(dir.file("C.DB")));
  EXPECT_EQ(run(dir.file("D.DB") + " " + open_quote), 1);
  EXPECT_EQ(run(dir.file("E.DB") + " " + dir.file("none.sql")), 1);
  EXPECT_FALSE(file_exists(dir.file("D.DB")));
  EXPECT_FALSE(file_exists(dir.file("E.DB")));
  int entries = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
    (void)e;
    entries++;
  }
  EXPECT_EQ(entries, 5) << "two databases and the three schemas, no temporary file";
}

}  // namespace
