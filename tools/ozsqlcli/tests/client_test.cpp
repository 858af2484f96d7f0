// The client library inside a desktop: two client tasks use one engine of
// the desktop by its name; statements, host variables, describe (grown to
// the engine's count), block fetch and single-row queries; a request to an engine that has gone ends
// with the client's own status.
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "client/dbclient.h"
#include "engine/base/msgwin.h"
#include "engine/server/reqwin.h"
#include "engine/server/startup.h"
#include "kvtest.h"
#include "win16/desktop_testhooks.h"
#include "win16/message.h"
#include "win16/task.h"
#include "win16/window.h"
#include "win16/winexec.h"

namespace {

int engine_entry(HINSTANCE instance, const char* command_line, int16_t show) {
  return shell_main(instance, command_line, show);
}

std::string bin(const char* name) { return std::string(getenv("KV_BUILD_DIR")) + "/bin/" + name; }

// The builder writes shop.db of the schema in the folder, which becomes the
// current one, and the engine starts on it as a task of the desktop; the
// folder the test ran in is kept in old.
void start_shop(kvtest::TempDir& dir, const char* schema, char** old, HTASK* engine) {
  {
    FILE* f = fopen(dir.file("schema.sql").c_str(), "w");
    fputs(schema, f);
    fclose(f);
  }
  std::string mk = "cd '" + dir.path() + "' && OZSQL_PASSWORD=pw ASAN_OPTIONS=detect_leaks=0 '" + bin("ozsqlmk") +
                   "' --dba owner shop.db schema.sql >/dev/null";
  ASSERT_EQ(system(mk.c_str()), 0);
  setenv("TMP", dir.path().c_str(), 1);
  *old = getcwd(nullptr, 0);
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  engine_reset_startup();
  w16::program_register("OZSQLRUN", engine_entry);
  ASSERT_GE(WinExec("OZSQLRUN -q shop.db", SW_SHOWNORMAL), 32u);
  *engine = w16::winexec_last_task();
  for (int i = 0; i < 400 && !engine_find_running("shop"); i++) Yield();
}

void stop_shop(char* old, HTASK engine) {
  PostMessage(shell_main_window, WM_CLOSE, 0, 0);
  EXPECT_EQ(w16::task_join(engine), 0);
  w16::program_unregister_all();
  ASSERT_EQ(chdir(old), 0);
  free(old);
}

TEST(ClientLibrary, TwoTasksOfADesktopUseOneEngineByName) {
  kvtest::TempDir dir;
  char* old = nullptr;
  HTASK engine = 0;
  start_shop(dir, "CREATE TABLE item (id INTEGER PRIMARY KEY, name VARCHAR(12), price NUMERIC(8,2));\n", &old, &engine);
  ASSERT_NE(old, nullptr);

  ozc::Client c;
  ASSERT_FALSE(c.attach("nosuch"));
  ozc::Reply r = c.connect("owner", "pw", "shop");
  EXPECT_EQ(r.sqlcode, OZC_ENGINE_GONE_SQLCODE);
  EXPECT_EQ(r.sqlstate, OZC_ENGINE_GONE_SQLSTATE);
  ASSERT_TRUE(c.attach("SHOP"));  // the name in any case
  r = c.connect("owner", "wrong", "shop");
  EXPECT_EQ(r.sqlstate, "28000");
  r = c.connect("owner", "pw", "shop");
  ASSERT_FALSE(r.error()) << r.describe();
  EXPECT_NE(c.handle(), 0);

  // Rows by execute immediate and by a prepared INSERT with host variables.
  ASSERT_FALSE(c.execute_immediate("INSERT INTO item VALUES (1, 'pen', 1.25)").error());
  uint16_t insert = 0;
  ASSERT_FALSE(c.prepare("INSERT INTO item VALUES (?, ?, ?)", &insert).error());
  ozc::Descriptor in(3);
  for (int i = 2; i <= 7; i++) {
    in.set_int(0, i);
    in.set_text(1, "thing" + std::to_string(i), i == 4);
    in.set_double(2, i * 1.5);
    r = c.execute(insert, &in);
    ASSERT_FALSE(r.error()) << r.describe();
    EXPECT_EQ(r.count[SQLCA_ERRD_ROWS], 1);
  }
  ASSERT_FALSE(c.commit().error());

  // Describe names and types; a block fetch of 4 rows at a time.
  uint16_t query = 0;
  ASSERT_FALSE(c.prepare("SELECT id, name, price FROM item ORDER BY id", &query).error());
  ozc::Descriptor d(8);
  ASSERT_FALSE(c.describe(query, &d).error());
  ASSERT_EQ(d.used(), 3);
  EXPECT_EQ(d.name(0), "id");
  EXPECT_EQ(d.type(0), 496);
  EXPECT_EQ(d.name(1), "name");
  EXPECT_EQ(d.type(1), 448);
  EXPECT_EQ(d.length(1), 12);
  EXPECT_TRUE(d.nullable(1));
  ozc::Descriptor rows(12);
  for (uint16_t e = 0; e < 12; e++) rows.bind_text(e, 20);
  ASSERT_FALSE(c.open("LIST", query).error());
  std::string seen;
  int blocks = 0;
  for (;;) {
    r = c.fetch("LIST", &rows, 4);
    ASSERT_FALSE(r.error()) << r.describe();
    if (r.no_row()) break;
    blocks++;
    for (int k = 0; k < r.count[SQLCA_ERRD_ROWS]; k++)
      seen += rows.text((uint16_t)(3 * k)) + ":" + (rows.is_null((uint16_t)(3 * k + 1)) ? "NULL" : rows.text((uint16_t)(3 * k + 1))) +
              ":" + rows.text((uint16_t)(3 * k + 2)) + " ";
    if (r.count[SQLCA_ERRD_ROWS] < 4) break;
  }
  EXPECT_EQ(blocks, 2);
  EXPECT_EQ(seen, "1:pen:1.25 2:thing2:3.00 3:thing3:4.50 4:NULL:6.00 5:thing5:7.50 6:thing6:9.00 7:thing7:10.50 ");
  ASSERT_FALSE(c.close("LIST").error());
  EXPECT_FALSE(c.drop(query).error());
  EXPECT_EQ(c.drop(query).sqlstate, "26501");

  // A second task with a connection of its own sees the committed rows.
  int seen_by_other = -1;
  HTASK other = w16::task_start([&seen_by_other]() {
    ozc::Client o;
    if (!o.attach("shop") || o.connect("owner", "pw", "shop").error()) return 1;
    uint16_t n = 0;
    ozc::Descriptor key(1), out(1);
    out.bind_int(0);
    key.set_int(0, 6);
    if (o.prepare("SELECT count(*) FROM item WHERE id <= ?", &n).error()) return 2;
    if (o.select_into(n, &key, &out).error()) return 3;
    seen_by_other = out.int_value(0);
    o.disconnect();
    return 0;
  });
  EXPECT_EQ(w16::task_join(other), 0);
  EXPECT_EQ(seen_by_other, 6);

  // A query of more result columns than the descriptor has entries: the
  // describe grows the descriptor to the engine's count, and a block fetch
  // into rows of that width gives every column of every row.
  std::string wide = "SELECT id";
  for (int i = 1; i < 40; i++) wide += ", id + " + std::to_string(i);
  wide += " FROM item WHERE id <= 2 ORDER BY id";
  uint16_t many = 0;
  ASSERT_FALSE(c.prepare(wide, &many).error());
  ozc::Descriptor cols(32);
  r = c.describe(many, &cols);
  ASSERT_FALSE(r.error()) << r.describe();
  ASSERT_EQ(cols.used(), 40);
  EXPECT_EQ(cols.allocated(), 40);
  EXPECT_EQ(cols.name(0), "id");
  EXPECT_EQ(cols.name(39), "id+39");
  ozc::Descriptor wide_rows(80);
  for (uint16_t e = 0; e < 80; e++) wide_rows.bind_text(e, 12);
  ASSERT_FALSE(c.open("WIDE", many).error());
  r = c.fetch("WIDE", &wide_rows, 2);
  ASSERT_FALSE(r.error()) << r.describe();
  ASSERT_EQ(r.count[SQLCA_ERRD_ROWS], 2);
  for (uint16_t row = 0; row < 2; row++)
    for (uint16_t col = 0; col < 40; col++)
      EXPECT_EQ(wide_rows.text((uint16_t)(row * 40 + col)), std::to_string(row + 1 + col)) << row << " " << col;
  ASSERT_FALSE(c.close("WIDE").error());
  EXPECT_FALSE(c.drop(many).error());

  // A syntax error gives its offset in the third count.
  r = c.execute_immediate("UPDATE item SET WHERE id = 1");
  EXPECT_EQ(r.sqlcode, -131);
  EXPECT_EQ(r.sqlstate, "42W04");
  EXPECT_GT(r.count[SQLCA_ERRD_ROWS], 0);
  EXPECT_FALSE(c.disconnect().error());

  // Once the engine has gone, a request ends with the client's own status.
  stop_shop(old, engine);
  r = c.commit();
  EXPECT_EQ(r.sqlcode, OZC_ENGINE_GONE_SQLCODE);
}

// A fetch to the farthest row and then one row on (the steps a client sent
// that overflowed the cursor's move): both find no row, the cursor still
// answers, and nothing of the first move is left for the next ones.
TEST(ClientLibrary, AFetchToTheFarthestRowAndOneMoreFindNoRow) {
  kvtest::TempDir dir;
  char* old = nullptr;
  HTASK engine = 0;
  start_shop(dir,
             "CREATE TABLE p (id INTEGER PRIMARY KEY, name VARCHAR(20) NOT NULL UNIQUE, score NUMERIC(8,2) DEFAULT 0 "
             "CHECK (score >= -1000), note LONG VARCHAR, d DATE);\n",
             &old, &engine);
  ASSERT_NE(old, nullptr);
  ozc::Client c;
  ASSERT_TRUE(c.attach("shop"));
  ASSERT_FALSE(c.connect("owner", "pw", "shop").error());
  uint16_t query = 0;
  ASSERT_FALSE(c.prepare("SELECT id FROM p WHERE score <> name", &query).error());
  ozc::Descriptor row(4);
  ASSERT_FALSE(c.describe(query, &row).error());
  row.bind_int(0);
  ozc::Reply r;
  // Plain, a keyset, closed at its first missing row.
  for (uint16_t options : {0x0000, 0x0080, 0x0100}) {
    SCOPED_TRACE(options);
    ASSERT_FALSE(c.open("q", query, nullptr, options).error());
    r = c.fetch("q", &row, 1, 2147483647, REQ_FETCH_ABSOLUTE);
    EXPECT_TRUE(r.no_row()) << r.describe();
    r = c.fetch("q", &row, 1, 1, REQ_FETCH_RELATIVE);
    EXPECT_TRUE(r.no_row()) << r.describe();
    c.close("q");
  }
  ASSERT_FALSE(c.open("q", query).error());
  // With rows: the cursor moves from the end it ran off.
  ASSERT_FALSE(c.execute_immediate("INSERT INTO p (id, name, score) VALUES (1, '5', 1)").error());
  ASSERT_FALSE(c.execute_immediate("INSERT INTO p (id, name, score) VALUES (2, '7', 7)").error());
  ASSERT_FALSE(c.close("q").error());
  ASSERT_FALSE(c.open("q", query).error());
  r = c.fetch("q", &row, 1, 2147483647, REQ_FETCH_ABSOLUTE);
  EXPECT_TRUE(r.no_row()) << r.describe();
  r = c.fetch("q", &row, 1, -1, REQ_FETCH_RELATIVE);
  ASSERT_FALSE(r.error()) << r.describe();
  ASSERT_FALSE(r.no_row());
  EXPECT_EQ(row.int_value(0), 1);
  EXPECT_FALSE(c.rollback().error());
  EXPECT_FALSE(c.disconnect().error());
  stop_shop(old, engine);
}

}  // namespace
