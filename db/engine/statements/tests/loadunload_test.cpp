// LOAD TABLE and UNLOAD TABLE over a database the builder wrote: the text
// format's cases, a failed LOAD that loads nothing and names column and line,
// the data folder's bounds, UNLOAD's authority and its never-overwrite rule,
// random tables of every type unloaded and loaded back under each pair of
// QUOTES and ESCAPES, and Python's csv reader on an unloaded file.
#include "engine/statements/loadunload.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <fstream>
#include <random>
#include <sstream>

#include "engine/statements/options.h"
#include "engine/catalog/sqlca.h"
#include "engine/statements/tests/session_fixture.h"
#include "engine/statements/tran.h"
#include "engine/values/decimals.h"
#include "engine/values/fnstring.h"
#include "engine/server/startup.h"
#include "engine/values/longval.h"
#include "engine/storage/tablescan.h"
#include "win16/dosname.h"

namespace {

using namespace cattest;
using Rows = std::vector<std::vector<std::string>>;

// Stands for NULL in the text rows that rows returns and put_row takes. It is compared by content,
// so a column text with these same characters could not be told from NULL.
const char kNull[] = "<null>";

// Tests compare tables as sorted rows of text. put_row and rows go to the table directly, without
// LOAD or UNLOAD, so a fault in one statement can't be hidden by the matching fault in the other.
// write and read do the same for the files.
class LoadUnloadTest : public SessionTest {
 protected:
  std::string folder;
  // Must be set before SetUp runs, so a derived fixture fills it in its constructor.
  std::string schema;  // the builder's schema, none when empty
  Connection* admin = nullptr;
  // The order matters: the database is built and started before the option set is made, and the
  // data folder exists and is named in engine_data_folder before a statement resolves a file name.
  // The folder name is a strdup copy because TearDown gives it to free.
  void SetUp() override {
    CatalogDbTest::SetUp();
    ozsqlmk::Options o;
    o.dba = "ADMIN";
    o.password = "admin words";
    o.page_exponent = 12;
    std::string why;
    if (!schema.empty()) { EXPECT_TRUE(ozsqlmk::split_schema(schema, &o.schema, &why)) << why; }
    ASSERT_EQ(build("LOAD.DB", o), 0);
    start();
    option_init_database_set();
    folder = dir.file("data");
    mkdir(folder.c_str(), 0755);
    engine_data_folder = strdup(w16::dos_name(folder).c_str());
    admin = login("ADMIN", 1);
  }
  // Sessions end before the option set is released and before the base class shuts the rest down.
  // The loop relies on logout taking the connection off the list. The folder pointer is cleared
  // after free, so it does not dangle into the next test.
  void TearDown() override {
    free(engine_data_folder);
    engine_data_folder = nullptr;
    while (!connections.empty()) logout(connections.back());
    option_release_database_set();
    SessionTest::TearDown();
  }
  // Loads the indexes along with the table, because put_row enters its row in them. The definition
  // comes back already released, so callers must not release it again. The lookup runs as the
  // system connection, and the caller's connection is restored.
  TableDef* table(uint16_t id) {
    Connection* saved = conn_current;
    conn_set_current(system_connection());
    TableDef* t = cat_table_use(id, nullptr);
    cat_load_table_indexes(t);
    cat_table_release(t);
    conn_set_current(saved);
    return t;
  }
  // Both statements carry their arguments in a LoadRecord; kind 63 loads and kind 64 unloads.
  // Another kind fails the test.
  Status run(Connection* c, const std::string& text) {
    return run_text(c, text, [&](StatementRecord* root) {
      if (root->kind == 63) load_table_statement(static_cast<LoadRecord*>(root->node));
      else if (root->kind == 64) unload_table_statement(static_cast<LoadRecord*>(root->node));
      else ADD_FAILURE() << text;
    });
  }
  // Binary mode keeps CR, LF and the 0x1A byte exactly as the test spells them, which the line-end
  // cases depend on.
  void write(const std::string& name, const std::string& bytes) {
    std::ofstream f(folder + "/" + name, std::ios::binary);
    f << bytes;
  }
  // Opens the path directly, with none of the statements' checks on names, so a test can look at a
  // file above the folder too. A file that can't be opened reads as an empty string.
  std::string read(const std::string& name) {
    std::ifstream f(folder + "/" + name, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }

  // A value as text: strings byte for byte, others as UNLOAD would write them.
  static std::string cell(const ColumnDef* c, Value* v) {
    if (v->state & VAL_NULL) return kNull;
    uint16_t code = c->type->code;
    // The text and binary types have adjoining codes, so one range test finds them all. They go
    // through a reader in their full length, since they can hold zero bytes and be far longer than
    // the 80-byte buffer used for the other types.
    if (code >= TYPE_STRING && code <= TYPE_LONG_BINARY) {
      ValueReader r;
      longval_reader_open(&r, v->d.data);
      std::string s(r.length, '\0');
      if (r.length) longval_read_bytes(&r, &s[0], r.length);
      longval_reader_close(&r);
      return s;
    }
    char text[80] = "";
    if (code == TYPE_DATE || code == TYPE_DATETIME || code == TYPE_TIME) type_to_host(v, text, sizeof text);
    else val_to_text(v, text, 60);
    return text;
  }
  // Carries the state of the scan through its void pointer, because a lambda passed as a plain
  // function can capture nothing.
  struct Reading {
    TableDef* t;
    ColumnDef** order;
    Rows* rows;
  };
  // Cells stand in the order load_column_order gives, while the value vector is addressed by each
  // column's position; the two need not agree. Sorting makes the result independent of where rows
  // lie in the table. It compares texts, so key 10 comes before key 2.
  Rows rows(uint16_t id) {
    TableDef* t = table(id);
    Rows out;
    Connection* saved = conn_current;
    conn_set_current(system_connection());
    Reading r = {t, load_column_order(t), &out};
    tscan_each_row(
        t, 0,
        [](const RowId* row, void* context) -> Status {
          auto* r = static_cast<Reading*>(context);
          ValueVector* v = vec_for_table(r->t);
          row_read_values(row, r->t, v);
          std::vector<std::string> line;
          for (uint16_t i = 0; i < r->t->column_count; i++)
            line.push_back(cell(r->order[i], vec_get(v, r->order[i]->position)));
          vec_free(v);
          r->rows->push_back(line);
          return 0;
        },
        &r);
    mem_free(r.order);
    conn_set_current(saved);
    std::sort(out.begin(), out.end());
    return out;
  }
  // A row of values given as texts (kNull: NULL) written straight into the table.
  void put_row(uint16_t id, const std::vector<std::string>& cells) {
    TableDef* t = table(id);
    Connection* saved = conn_current;
    conn_set_current(system_connection());
    ColumnDef** order = load_column_order(t);
    ValueVector* v = vec_for_table(t);
    for (uint16_t i = 0; i < t->column_count; i++) {
      Value* x = vec_get(v, order[i]->position);
      type_clear(x);
      const std::string& s = cells[i];
      uint16_t code = order[i]->type->code;
      if (s == kNull) {
        x->state = VAL_NULL;
        // Skips the end of the loop body, which would mark the value valid and clear the NULL bit
        // again.
        continue;
      }
      if (code >= TYPE_STRING && code <= TYPE_LONG_BINARY) {
        fstr_set_bytes(x, s.data(), (uint32_t)s.size());
      } else if (code == TYPE_SMALLINT) {
        x->d.i16 = (int16_t)atoi(s.c_str());
      } else if (code == TYPE_INT) {
        x->d.i32 = atoi(s.c_str());
      } else if (code == TYPE_DATE || code == TYPE_DATETIME || code == TYPE_TIME) {
        type_from_host(x, s.c_str(), (uint16_t)s.size());
      } else if (code == TYPE_DOUBLE) {
        // Goes in as the eight bytes of the double, not as text, so the stored value is exactly
        // what strtod returned.
        double d = strtod(s.c_str(), nullptr);
        type_from_host(x, &d, 8);
      } else {
        uint8_t d[DEC_MAX_BYTES], r[DEC_MAX_BYTES];
        // A decimal column's length packs two numbers: the low byte is the digits, the high byte
        // the scale. For 8 digits and scale 2 it is 0x0208, that is 520, which gives 520 & 0xFF =
        // 8 and 520 >> 8 = 2. A number that does not fit fails the test.
        dec_parse(s.c_str(), 0, d);
        ASSERT_TRUE(dec_round(r, d, order[i]->length & 0xFF, order[i]->length >> 8)) << s;
        memcpy(type_block_new(x, DEC_MAX_BYTES), r, dec_length(r));
      }
      x->state = (uint8_t)((x->state | VAL_VALID) & ~VAL_NULL);  // owning its block stays
    }
    // Starts without a place; row_insert_image fills it in. The row therefore has to go in before
    // the index entries, which point to it by this id.
    RowId r = {0, ROW_NO_SLOT};
    row_insert_image(&r, t, v);
    EXPECT_EQ(dml_index_insert_all(t, v, &r), 0u);
    vec_free(v);
    mem_free(order);
    conn_set_current(saved);
  }
};

// ---- The text format ----------------------------------------------------------------------------

TEST_F(LoadUnloadTest, FieldsQuotesEscapesAndLineEndsLoadAsTheFormatSays) {
  uint16_t t = (make_table("mixed", {{"n", TYPE_INT, false},
                                           {"a", TYPE_VARCHAR, false, false, 0, 40},
                                           {"m", TYPE_INT, true},
                                           {"b", TYPE_VARCHAR, true, false, 0, 40}}));
  // Fields left out at the end of a line come back NULL. An empty unquoted field is NULL in a
  // nullable column but an empty text in the NOT NULL column a, while '' is an empty text in both.
  // Blank lines are skipped, and CR, LF and the pair each end a line. With STRIP OFF the blanks
  // before a field still go and those after it stay: "  b " loads as "b ". Blanks inside quotes
  // stay in either case.
  struct Case {
    const char* options;
    std::string file;
    Rows expect;
  } cases[] = {
      {"", "1,'a,b',,x\r\n", {{"1", "a,b", kNull, "x"}}},
      {"", "2,'it''s'\n", {{"2", "it's", kNull, kNull}}},
      {"QUOTES OFF", "3,'it''s'\n", {{"3", "'it''s'", kNull, kNull}}},
      {"", "4,a\\x41\\n\n", {{"4", "aA\n", kNull, kNull}}},
      {"ESCAPES OFF", "5,a\\x41\\n\n", {{"5", "a\\x41\\n", kNull, kNull}}},
      {"", "\r\n\r\n6,a\n\n\r\r7,b\n\x1a", {{"6", "a", kNull, kNull}, {"7", "b", kNull, kNull}}},
      {"", "8,'',,''\n9,,,\n", {{"8", "", kNull, ""}, {"9", "", kNull, kNull}}},
      {"", "10,  'pad '  , 11 ,  tail  \n", {{"10", "pad ", "11", "tail"}}},
      {"STRIP OFF", "12,tail  ,,  b \n", {{"12", "tail  ", kNull, "b "}}},
      {"DELIMITED BY ';'", "13;x,y;5;'q;r'\n", {{"13", "x,y", "5", "q;r"}}},
      {"FORMAT 'ASCII'", "14,a,1,b,extra,fields\n", {{"14", "a", "1", "b"}}},
      {"", "15,'open to the end\n16,\"dq \"\"x\"\"\"\n", {{"15", "open to the end", kNull, kNull},
                                                      {"16", "dq \"x\"", kNull, kNull}}},
  };
  int k = 0;
  for (const Case& c : cases) {
    std::string name = "case" + std::to_string(++k) + ".txt";
    write(name, c.file);
    ASSERT_EQ(run(admin, "LOAD TABLE mixed FROM '" + name + "' " + c.options), 0u) << name << " " << message_args();
    // rows returns its result sorted, so the expected rows are sorted the same way before they are
    // compared.
    Rows expect = c.expect;
    std::sort(expect.begin(), expect.end());
    EXPECT_EQ(rows(t), expect) << name;
    // Emptied for the next case through the same statement path.
    Connection* saved = conn_current;
    // Each case expects exactly its own rows, so the table has to be empty again. The return value
    // 1 is checked, because leftover rows would make the next case fail for the wrong reason.
    conn_set_current(system_connection());
    EXPECT_EQ(tscan_truncate_table(table(t), 0), 1) << name;
    conn_set_current(saved);
  }
  EXPECT_EQ(run(admin, "LOAD TABLE mixed FROM 'case1.txt' FORMAT 'dbase'"), status_from_sqlstate("WL001"));
  EXPECT_EQ(sqlcode_from_status(err_pending()), -601);
  EXPECT_EQ(run(admin, "LOAD TABLE mixed FROM 'absent.txt'"), status_from_sqlstate("WL002"));
  // Neither the unknown format nor the absent file put anything into the table.
  EXPECT_TRUE(rows(t).empty());
}

TEST_F(LoadUnloadTest, AFailingLineLoadsNothingAndNamesItsColumnAndLine) {
  uint16_t t = (make_table("events", {{"id", TYPE_INT, false, true},
                                            {"day", TYPE_DATE, true},
                                            {"small", TYPE_SMALLINT, false},
                                            {"note", TYPE_VARCHAR, true, false, 0, 5}}));
  // This row was there before any LOAD. It shows that a failed LOAD takes back its own rows and
  // leaves earlier ones alone.
  put_row(t, {"100", "01/02/2020", "1", "kept"});
  conn_set_current(system_connection());
  // Done before the first failure, so the earlier row does not belong to the same unfinished work
  // as the LOAD that is undone.
  EXPECT_EQ(txn_checkpoint(), 0u);
  Rows before = rows(t);
  std::string good = "1,01/05/2021,1,abc\n2,01/06/2021,2,abc\n3,,3,abc\n4,01/08/2021,4,abc\n";
  // A number that can be read but does not fit gives -158: 40000 is above 32767, and -32769 is one
  // below the smallest SMALLINT. Text that is no number gives -157, and so does an empty field for
  // a NOT NULL number. The repeated key has no column to name, so its message is not checked.
  struct Case {
    std::string line5;
    const char* sqlstate;
    int16_t sqlcode;
    const char* column;
  } cases[] = {
      {"5,13/45/2021,5,abc\n", "53018", -157, "day"},  // the bad date of line 5
      {"5,01/09/2021,40000,abc\n", "22003", -158, "small"},
      {"5,01/09/2021,-32769,abc\n", "22003", -158, "small"},
      {"5,01/09/2021,,abc\n", "53018", -157, "small"},  // empty, NOT NULL number
      {"5,01/09/2021,7x,abc\n", "53018", -157, "small"},
      {"5,01/09/2021,99999999999999999999,abc\n", "22003", -158, "small"},
      {"1,01/09/2021,5,abc\n", "23W01", -193, nullptr},  // the key of line 1 again
      {"5,01/09/2021,5,'" + std::string(5000, 'w') + "'\n", "WL003", -603, "note"},  // beyond the line buffer
  };
  for (const Case& c : cases) {
    write("bad.txt", good + c.line5 + "6,01/10/2021,6,abc\n");
    EXPECT_EQ(run(admin, "LOAD TABLE events FROM 'bad.txt'"), status_from_sqlstate(c.sqlstate)) << c.line5;
    EXPECT_EQ(sqlcode_from_status(err_pending()), c.sqlcode);
    // The arguments come joined by a bar: the column, then the line number counted from 1. The bad
    // date gives "day|5".
    if (c.column) { EXPECT_EQ(message_args(), std::string(c.column) + "|5") << c.line5; }
    EXPECT_EQ(rows(t), before) << c.line5;
  }
  // Sound, the same file loads every line; a longer text is cut to its column.
  write("good.txt", good + "5,01/09/2021,5,abcdefgh\n");
  EXPECT_EQ(run(admin, "LOAD TABLE events FROM 'good.txt'"), 0u) << message_args();
  Rows all = rows(t);
  // The row kept from before plus the five lines of the file.
  ASSERT_EQ(all.size(), 6u);
  // Sorted as texts: 1, 100, 2, 3, 4, 5.
  EXPECT_EQ(all[5], (std::vector<std::string>{"5", all[5][1], "5", "abcde"}));
  // Index 3 is key 3, the line with the empty date.
  EXPECT_EQ(all[3][1], kNull);
  conn_set_current(system_connection());
  // After a restart the rows have to come from the database file, which shows that the LOAD was
  // kept and not just held in memory.
  restart();
  EXPECT_EQ(rows(t).size(), 6u);
}

// A table with a CHECK condition takes only rows that satisfy it: a row that
// breaks it fails LOAD as a conversion failure does, nothing of the file
// stays.
class LoadCheckTest : public LoadUnloadTest {
 protected:
  // The schema text is read in SetUp, which runs after the constructor. The table comes from the
  // builder because the condition is part of its CREATE TABLE text.
  LoadCheckTest() { schema = "CREATE TABLE checked (k INTEGER PRIMARY KEY, v INTEGER, w INTEGER, CHECK (v > w))"; }
};

TEST_F(LoadCheckTest, ARowBreakingTheCheckLoadsNothing) {
  conn_set_current(system_connection());
  // The lookup takes a list of owners closed by CAT_OWNERS_END. The id is copied out before the
  // table is released, and the helpers work from the id.
  uint16_t owners[2] = {(uint16_t)number_of("ADMIN"), CAT_OWNERS_END};
  TableDef* checked = cat_table_use_by_name(owners, "checked", nullptr);
  ASSERT_NE(checked, nullptr);
  uint16_t t = checked->id;
  cat_table_release(checked);
  write("first.txt", "1,5,1\n2,9,3\n");
  ASSERT_EQ(run(admin, "LOAD TABLE checked FROM 'first.txt'"), 0u) << message_args();
  Rows before = rows(t);
  ASSERT_EQ(before.size(), 2u);
  // The columns are k, v, w and the condition is v > w. Each bad line is the third of four, so two
  // good rows were read before it and a good one follows.
  struct Case {
    const char* line;
    int16_t sqlcode;
  } cases[] = {
      {"5,2,3\n", -209},  // 2 > 3 is false
      {"5,3,3\n", -209},
      {"5,x,3\n", -157},  // a conversion failure, for comparison
  };
  for (const Case& c : cases) {
    write("bad.txt", std::string("3,7,2\n4,8,1\n") + c.line + "6,9,1\n");
    EXPECT_EQ(sqlcode_from_status(run(admin, "LOAD TABLE checked FROM 'bad.txt'")), c.sqlcode) << c.line;
    EXPECT_EQ(rows(t), before) << c.line;
  }
  // Here the failing line is the last one, and 1 > 8 is false. The status is compared directly,
  // and the message names the column v and then the table.
  write("bad.txt", "3,7,2\n4,1,8\n");
  EXPECT_EQ(run(admin, "LOAD TABLE checked FROM 'bad.txt'"), DML_STATUS_CHECK_FAILED);
  EXPECT_EQ(message_args(), "v|checked");
  // A NULL check result (unknown) lets the row in, as INSERT does.
  write("good.txt", "3,7,2\n4,,1\n");
  EXPECT_EQ(run(admin, "LOAD TABLE checked FROM 'good.txt'"), 0u) << message_args();
  EXPECT_EQ(rows(t).size(), 4u);
}

// ---- The data folder, authority and never overwriting -------------------------------------------

TEST_F(LoadUnloadTest, FileNamesStayInsideTheDataFolder) {
  table(make_table("plain", {{"n", TYPE_INT, true}}));
  std::string outside = dir.file("outside.txt");
  { std::ofstream(outside) << "1\n2\n"; }
  // The two links lie inside the folder but lead out of it, one to a file and one to a directory.
  // A check of the name's text alone would let them through.
  symlink(outside.c_str(), (folder + "/link.txt").c_str());
  symlink(dir.file("").c_str(), (folder + "/up").c_str());
  write("inside.txt", "7\n");
  // The names climb out with either kind of slash, go through the links, start at a drive or the
  // root, or are empty. LOAD and UNLOAD give all of them WL002, the status an absent file gets, so
  // the answer does not tell whether the target exists.
  for (const char* name : {"../outside.txt", "..\\outside.txt", "link.txt", "up\\outside.txt", "sub/../../outside.txt",
                           "C:\\outside.txt", "/etc/passwd", ""}) {
    EXPECT_EQ(run(admin, std::string("LOAD TABLE plain FROM '") + name + "'"), status_from_sqlstate("WL002")) << name;
    EXPECT_EQ(run(admin, std::string("UNLOAD TABLE plain TO '") + name + "'"), status_from_sqlstate("WL002")) << name;
  }
  // The UNLOADs aimed at this file did not touch it.
  EXPECT_EQ(read("../outside.txt"), "1\n2\n");
  // Refused although the file it means is inside the folder: a leading dot component is not
  // accepted.
  EXPECT_EQ(run(admin, "LOAD TABLE plain FROM '.\\inside.txt'"), status_from_sqlstate("WL002"));
  EXPECT_EQ(run(admin, "LOAD TABLE plain FROM 'INSIDE.TXT'"), 0u) << message_args();  // letter case as file names have it

  // UNLOAD makes one directory level, never two, and never overwrites.
  EXPECT_EQ(run(admin, "UNLOAD TABLE plain TO 'out\\rows.txt'"), 0u) << message_args();
  // The single row also shows that none of the refused LOADs added anything. The file read in
  // ended its line with LF, while UNLOAD writes CR LF.
  EXPECT_EQ(read("out/rows.txt"), "7\r\n");
  EXPECT_EQ(run(admin, "UNLOAD TABLE plain TO 'out\\rows.txt'"), status_from_sqlstate("WL002"));
  EXPECT_EQ(read("out/rows.txt"), "7\r\n");
  EXPECT_EQ(run(admin, "UNLOAD TABLE plain TO 'inside.txt'"), status_from_sqlstate("WL002"));
  EXPECT_EQ(read("inside.txt"), "7\n");
  EXPECT_EQ(run(admin, "UNLOAD TABLE plain TO 'two\\levels\\rows.txt'"), status_from_sqlstate("WL002"));
  struct stat st;
  // The refused UNLOAD did not leave the first of the two directories behind.
  EXPECT_NE(stat((folder + "/two").c_str(), &st), 0);

  // UNLOAD needs DBA authority.
  ASSERT_EQ(run_text(admin, "GRANT CONNECT TO reader IDENTIFIED BY secret",
                     [](StatementRecord* root) { grant_statement(root->node); }),
            0u);
  Connection* reader = login("READER", 2);
  EXPECT_EQ(run(reader, "UNLOAD TABLE ADMIN.plain TO 'mine.txt'"), status_from_sqlstate("42501"));
  EXPECT_EQ(sqlcode_from_status(err_pending()), -121);
  // Authority is refused before a file is made, so not even an empty one is left.
  EXPECT_NE(stat((folder + "/mine.txt").c_str(), &st), 0);
}

TEST_F(LoadUnloadTest, UnloadWritesTheFormatsForms) {
  uint16_t t = (make_table("texts", {{"k", TYPE_INT, false, true},
                                           {"s", TYPE_VARCHAR, true, false, 0, 60},
                                           {"d", TYPE_DECIMAL, true, false, 0, 8, 2}}));
  put_row(t, {"1", "a,b", "12.50"});
  put_row(t, {"2", "it's", kNull});
  put_row(t, {"3", "cr\rlf\nbs\\", "-0.25"});
  put_row(t, {"4", "", "0"});
  // With escapes, CR becomes \x0d, LF becomes \n and a backslash is doubled; a comma becomes \x2c
  // when there are no quotes. Without escapes a line end goes out as it is, and the status warns
  // that the text will not read back. NULL is written as nothing and an empty text as '', but with
  // QUOTES OFF both are nothing. In the last case 12.5 contains the delimiter itself.
  struct Case {
    const char* options;
    std::string file;
    bool warned;
  } cases[] = {
      {"QUOTES OFF", "1,a\\x2cb,12.5\r\n2,it's,\r\n3,cr\\x0dlf\\nbs\\\\,-.25\r\n4,,0\r\n", false},
      {"", "1,'a,b',12.5\r\n2,'it''s',\r\n3,'cr\\x0dlf\\nbs\\\\',-.25\r\n4,'',0\r\n", false},
      {"ESCAPES OFF", "1,'a,b',12.5\r\n2,'it''s',\r\n3,'cr\rlf\nbs\\',-.25\r\n4,'',0\r\n", true},
      {"QUOTES OFF ESCAPES OFF", "1,a,b,12.5\r\n2,it's,\r\n3,cr\rlf\nbs\\,-.25\r\n4,,0\r\n", true},
      {"DELIMITED BY '.' QUOTES OFF", "1.a,b.12.5\r\n", true},  // a number is never escaped
  };
  int k = 0;
  for (const Case& c : cases) {
    // Every run needs a new name, since UNLOAD refuses a file that exists.
    std::string name = "u" + std::to_string(++k) + ".txt";
    Status s = run(admin, "UNLOAD TABLE texts TO '" + name + "' " + c.options);
    if (c.warned) {
      // A warning, not a failure: sqlcode is positive and the file is still written in full, as
      // the comparison below shows.
      EXPECT_EQ(s, LOAD_STATUS_NOT_CARRIED) << c.options;
      EXPECT_EQ(sqlcode_from_status(s), 150);
    } else {
      EXPECT_EQ(s, 0u) << c.options << message_args();
    }
    std::string got = read(name);
    // The fifth case spells out its first line alone, so the rest of the file is cut off before
    // comparing.
    if (k == 5) got = got.substr(0, c.file.size());
    // A decimal's text is its own; compare what the format decides.
    EXPECT_EQ(got, c.file) << c.options;
  }
  // The warning names the column and the row of the first value not carried.
  run(admin, "UNLOAD TABLE texts TO 'w.txt' ESCAPES OFF");
  // Quotes are on by default, so the comma of row 1 and the quote of row 2 are carried. The CR in
  // row 3 is the first thing that is not.
  EXPECT_EQ(message_args(), "s|3");
}

// ---- Round trips --------------------------------------------------------------------------------

struct Column {
  const char* name;
  uint16_t type;
  uint16_t width;
  uint16_t scale;
};
// The order is fixed by the code below: random_row picks a value by index, column 0 is the key,
// and the columns from index 8 on are the text and binary ones that quotes and escapes act on.
// Moving a column means changing those numbers too.
const Column kColumns[] = {
    {"k", TYPE_INT, 4, 0},          {"sm", TYPE_SMALLINT, 2, 0},      {"num", TYPE_INT, 4, 0},
    {"dec", TYPE_DECIMAL, 12, 3},   {"dbl", TYPE_DOUBLE, 8, 0},       {"day", TYPE_DATE, 4, 0},
    {"stamp", TYPE_DATETIME, 8, 0}, {"clock", TYPE_TIME, 8, 0},       {"str", TYPE_STRING, 80, 0},
    {"fix", TYPE_VARCHAR, 30, 0},   {"lng", TYPE_LONG_VARCHAR, 32767, 0}, {"bin", TYPE_BINARY, 40, 0},
    {"lbin", TYPE_LONG_BINARY, 32767, 0},
};

std::string random_text(std::mt19937& g, size_t most, bool binary) {
  // The characters the format gives a meaning to. The letter x is among them so that a backslash
  // in the data is often followed by x and looks like an escape.
  static const std::string tricky = "',\"\\\r\n;x \t";
  size_t n = std::uniform_int_distribution<size_t>(0, most)(g);
  std::string s;
  for (size_t i = 0; i < n; i++) {
    // Of ten picks, four give a tricky character. For binary data one more gives any byte, zero
    // included. The rest are small letters. The length may be 0, so empty texts occur.
    int pick = std::uniform_int_distribution<int>(0, 9)(g);
    if (pick < 4) s.push_back(tricky[std::uniform_int_distribution<size_t>(0, tricky.size() - 1)(g)]);
    else if (binary && pick == 4) s.push_back((char)std::uniform_int_distribution<int>(0, 255)(g));
    else s.push_back((char)std::uniform_int_distribution<int>('a', 'z')(g));
  }
  return s;
}

std::vector<std::string> random_row(std::mt19937& g, int key, const std::vector<bool>& nullable) {
  std::vector<std::string> r;
  auto number = [&](int lo, int hi) { return std::to_string(std::uniform_int_distribution<int>(lo, hi)(g)); };
  char text[64];
  for (size_t i = 0; i < std::size(kColumns); i++) {
    // A nullable column is NULL one time in six. The key is never NULL.
    if (i && nullable[i] && std::uniform_int_distribution<int>(0, 5)(g) == 0) {
      r.push_back(kNull);
      continue;
    }
    switch (i) {
      case 0: r.push_back(std::to_string(key)); break;
      case 1: r.push_back(number(-32768, 32767)); break;
      case 2: r.push_back(number(INT32_MIN, INT32_MAX)); break;
      case 3:
        // At most six digits before the point and three after, which fits the column's 12 digits
        // with scale 3, so put_row's rounding changes nothing.
        snprintf(text, sizeof text, "%d.%03d", std::uniform_int_distribution<int>(-999999, 999999)(g),
                 std::uniform_int_distribution<int>(0, 999)(g));
        r.push_back(text);
        break;
      case 4:
        // Seventeen significant digits are enough to read back the same double. The power of ten
        // spreads the values from very small to very large.
        snprintf(text, sizeof text, "%.17g",
                 std::uniform_real_distribution<double>(-1e6, 1e6)(g) *
                     std::pow(10.0, std::uniform_int_distribution<int>(-20, 20)(g)));
        r.push_back(text);
        break;
      case 5:
        // Days stop at 28, so the date is valid in every month.
        snprintf(text, sizeof text, "%02d/%02d/%04d", std::uniform_int_distribution<int>(1, 12)(g),
                 std::uniform_int_distribution<int>(1, 28)(g), std::uniform_int_distribution<int>(1900, 2100)(g));
        r.push_back(text);
        break;
      case 6:
        snprintf(text, sizeof text, "%02d/%02d/%04d %02d:%02d:%02d.%03d", std::uniform_int_distribution<int>(1, 12)(g),
                 std::uniform_int_distribution<int>(1, 28)(g), std::uniform_int_distribution<int>(1900, 2100)(g),
                 std::uniform_int_distribution<int>(0, 23)(g), std::uniform_int_distribution<int>(0, 59)(g),
                 std::uniform_int_distribution<int>(0, 59)(g), std::uniform_int_distribution<int>(0, 999)(g));
        r.push_back(text);
        break;
      case 7:
        snprintf(text, sizeof text, "%02d:%02d:%02d.%03d", std::uniform_int_distribution<int>(0, 23)(g),
                 std::uniform_int_distribution<int>(0, 59)(g), std::uniform_int_distribution<int>(0, 59)(g),
                 std::uniform_int_distribution<int>(0, 999)(g));
        r.push_back(text);
        break;
      case 8: r.push_back(random_text(g, 80, false)); break;
      case 9: r.push_back(random_text(g, 30, false)); break;
      // One time in four the text may reach 700 characters instead of 40, so both short and long
      // values occur.
      case 10: r.push_back(random_text(g, std::uniform_int_distribution<int>(0, 3)(g) ? 40 : 700, false)); break;
      case 11: r.push_back(random_text(g, 40, true)); break;
      default: r.push_back(random_text(g, std::uniform_int_distribution<int>(0, 3)(g) ? 40 : 500, true)); break;
    }
  }
  return r;
}

// What a value can not carry under the options (QUOTES, ESCAPES): a line
// end unescaped, a delimiter neither quoted nor escaped.
bool carried(const std::string& s, bool quotes, bool escapes) {
  // Escapes can write any character, so the result depends on the quotes only without them. "a,b"
  // is carried with quotes and not without; "a\nb" is carried in neither case.
  if (escapes) return true;
  for (char c : s)
    if (c == '\r' || c == '\n' || (!quotes && c == ',')) return false;
  return true;
}

TEST_F(LoadUnloadTest, RandomTablesComeBackAsTheyWereUnderEveryQuoteAndEscapeChoice) {
  // The fixed seed repeats the same data from run to run. Another standard library may give other
  // data, because the distributions' results are not laid down by C++.
  std::mt19937 g(20261227);
  int round = 0;
  for (int trial = 0; trial < 4; trial++) {
    for (int quotes = 1; quotes >= 0; quotes--) {
      for (int escapes = 1; escapes >= 0; escapes--) {
        // Gives each of the 16 rounds its own tables and file, as UNLOAD will not write to a file
        // of an earlier round.
        round++;
        std::vector<bool> nullable;
        // Drawn once for each round, so source and copy agree on which columns take NULL.
        for (size_t i = 0; i < std::size(kColumns); i++) nullable.push_back(i && std::uniform_int_distribution<int>(0, 1)(g));
        auto make = [&](const std::string& name) {
          std::vector<ColumnSpec> s;
          for (size_t i = 0; i < std::size(kColumns); i++) {
            ColumnSpec c{kColumns[i].name, kColumns[i].type, (bool)nullable[i], i == 0, 0, kColumns[i].width,
                         kColumns[i].scale};
            s.push_back(c);
          }
          return (make_table(name.c_str(), {s[0], s[1], s[2], s[3], s[4], s[5], s[6], s[7], s[8], s[9],
                                                 s[10], s[11], s[12]}));
        };
        std::string source_name = "src" + std::to_string(round), copy_name = "dst" + std::to_string(round);
        uint16_t source = make(source_name);
        uint16_t copy = make(copy_name);
        bool expect_warning = false;
        for (int key = 1; key <= 40; key++) {
          std::vector<std::string> r = random_row(g, key, nullable);
          if (trial % 2 == 1)  // every second trial keeps to what the options carry
            for (size_t i = 8; i < r.size(); i++)
              for (char& c : r[i])
                if (r[i] != kNull && !carried(std::string(1, c), quotes, escapes)) c = '_';
          // Works out from the data alone whether UNLOAD must warn, so both a missing warning and
          // a needless one fail the test. In odd trials the replaced characters leave nothing to
          // warn about.
          for (size_t i = 8; i < r.size(); i++)
            if (r[i] != kNull && !carried(r[i], quotes, escapes)) expect_warning = true;
          put_row(source, r);
        }
        std::string opts = std::string(quotes ? " QUOTES ON" : " QUOTES OFF") + (escapes ? " ESCAPES ON" : " ESCAPES OFF");
        std::string file = "round" + std::to_string(round) + ".txt";
        Status s = run(admin, "UNLOAD TABLE " + source_name + " TO '" + file + "'" + opts);
        EXPECT_EQ(s, expect_warning ? LOAD_STATUS_NOT_CARRIED : 0u) << opts << " " << message_args();
        // A file with a value not carried can't be expected to load back. Without the odd trials,
        // the choices with ESCAPES OFF would hardly ever get past this point.
        if (expect_warning) continue;
        // STRIP OFF keeps the blanks at the end of texts, which the random data is full of.
        ASSERT_EQ(run(admin, "LOAD TABLE " + copy_name + " FROM '" + file + "' STRIP OFF" + opts), 0u)
            << opts << " " << message_args();
        Rows want = rows(source), got = rows(copy);
        // Without quotes NULL and the empty text look the same in the file. In a NOT NULL column
        // the empty text stays what it was, so just the nullable columns are adjusted.
        if (!quotes) {
          // The documented case: an empty text of a nullable column comes back NULL.
          for (auto& r : want)
            for (size_t i = 8; i < r.size(); i++)
              if (r[i].empty() && nullable[i]) r[i] = kNull;
          std::sort(want.begin(), want.end());
        }
        ASSERT_EQ(got.size(), want.size()) << opts;
        // Doubles too come back bit for bit: their text has the digits that
        // read back as the same double.
        for (size_t i = 0; i < want.size(); i++) EXPECT_EQ(got[i], want[i]) << opts << " row " << i;
      }
    }
  }
}

// ---- Python's csv reader ------------------------------------------------------------------------

TEST_F(LoadUnloadTest, PythonsCsvReaderReadsAQuotedFileAsLoadDoes) {
  if (system("python3 -c 'import csv' >/dev/null 2>&1") != 0) GTEST_SKIP() << "python3 is not installed";
  uint16_t t = (make_table("csvrows", {{"k", TYPE_INT, false, true},
                                             {"a", TYPE_VARCHAR, true, false, 0, 60},
                                             {"b", TYPE_VARCHAR, false, false, 0, 60},
                                             {"n", TYPE_INT, true}}));
  // The rows hold what the two readers could see differently: both kinds of quote, a backslash,
  // two commas in a row, and a text made of two quotes. None has a line end, so UNLOAD gives no
  // warning with ESCAPES OFF.
  put_row(t, {"1", "it's, \"said\"", "back\\slash", "5"});
  put_row(t, {"2", kNull, "", kNull});
  put_row(t, {"3", "''", "a,,b", "-7"});
  // Python's reader takes a backslash as a plain character here, so the file must not double it.
  ASSERT_EQ(run(admin, "UNLOAD TABLE csvrows TO 'py.txt' ESCAPES OFF"), 0u) << message_args();
  std::string script = dir.file("read.py");
  {
    std::ofstream f(script);
    // The quote character and its doubling are set to match UNLOAD's. newline='' leaves line ends
    // to the csv module, and latin-1 gives every byte a character, so no byte stops the script.
    f << "import csv, sys\n"
         "with open(sys.argv[1], newline='', encoding='latin-1') as f:\n"
         "    for row in csv.reader(f, quotechar=\"'\", doublequote=True):\n"
         "        print('|'.join(row))\n";
  }
  std::string out = dir.file("py.out");
  ASSERT_EQ(system(("python3 " + script + " " + folder + "/py.txt > " + out).c_str()), 0);
  std::ifstream in(out);
  std::stringstream got;
  got << in.rdbuf();
  // csv gives NULL and the empty text alike as nothing; the texts are LOAD's.
  EXPECT_EQ(got.str(), "1|it's, \"said\"|back\\slash|5\n2|||\n3|''|a,,b|-7\n");
  Rows loaded;
  uint16_t back = (make_table("csvback", {{"k", TYPE_INT, false, true},
                                                {"a", TYPE_VARCHAR, true, false, 0, 60},
                                                {"b", TYPE_VARCHAR, false, false, 0, 60},
                                                {"n", TYPE_INT, true}}));
  ASSERT_EQ(run(admin, "LOAD TABLE csvback FROM 'py.txt' ESCAPES OFF"), 0u) << message_args();
  // LOAD does tell the NULL of row 2 from its empty text, because the quotes in the file mark the
  // latter.
  EXPECT_EQ(rows(back), rows(t));
}

}  // namespace
