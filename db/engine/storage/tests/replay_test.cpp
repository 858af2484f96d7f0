// Log replay: a log written beside a run, replayed over a copy of the
// database taken at a checkpoint, gives the run's committed rows; torn
// tails are cut before the incomplete record; a failed replay leaves the
// database at its checkpoint so that a later start applies nothing twice;
// the refusals of a damaged, misplaced or cleanly closed log.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/catalog/users.h"
#include "engine/server/dbstart.h"
#include "engine/base/msgwin.h"
#include "engine/storage/replay.h"
#include "logwriter.h"
#include "undofixture.h"

namespace {

using namespace undotest;

constexpr uint32_t kStamp = 0x00A1B200;

class ReplayTest : public UndoTest {
 protected:
  logtest::LogWriter log;
  std::vector<uint8_t> at_checkpoint;  // the database file at the copy's checkpoint
  PageId first = 0, uroot = 0, proot = 0;

  void SetUp() override {
    UndoTest::SetUp();
    user_register("ALICE");
    user_register("BOB");
    table->replay_index = unique;
    log.create("TEST.LOG", kStamp);
    ASSERT_EQ(txn_checkpoint(), 0u);
  }
  void TearDown() override {
    if (db_current) replay_abandon_log();
    user_table_free();
    UndoTest::TearDown();
  }

  Connection* on(int c) {
    conn_set_current(conn_lookup(static_cast<uint16_t>(c)));
    return conn_current;
  }
  ValueVector* row_of(const RowId& r) {
    ValueVector* old = vec_for_table(table);
    row_read_values(&r, table, old);
    return old;
  }
  // Row changes on connection c, each written to the log as it is made.
  RowId ins(int c, int32_t k, int32_t v, const std::string& text) {
    on(c);
    ValueVector* vec = values(k, v, text);
    RowId r{0, ROW_NO_SLOT};
    EXPECT_EQ(dml_table_insert(table, vec, &r), 0u);
    log.insert(table, c, vec);
    vec_free(vec);
    return r;
  }
  void upd(int c, const RowId& r, int32_t k, int32_t v, const std::string& text, bool full_row = false) {
    on(c);
    ValueVector* old = row_of(r);
    ValueVector* vec = values(k < 0 ? 0 : k, v < 0 ? 0 : v, text.empty() ? "-" : text);
    if (k >= 0) vec_get(vec, 0)->node |= NODE_CHANGED;
    if (v >= 0) vec_get(vec, 1)->node |= NODE_CHANGED;
    if (!text.empty()) vec_get(vec, 2)->node |= NODE_CHANGED;
    // Logged first: the old row's values may stand in its page.
    if (full_row)
      log.update_full(table, c, old, vec);
    else
      log.update(table, c, old, vec);
    EXPECT_EQ(dml_table_update(table, &r, vec), 0u);
    vec_free(vec);
    vec_free(old);
  }
  void del(int c, const RowId& r) {
    on(c);
    ValueVector* old = row_of(r);
    log.remove(table, c, old);
    EXPECT_EQ(dml_table_delete(table, &r), 0u);
    vec_free(old);
  }
  void commit(int c) {
    on(c);
    txn_commit();
    log.simple(LOG_COMMIT, c);
  }
  void rollback(int c) {
    on(c);
    txn_rollback();
    log.simple(LOG_ROLLBACK, c);
  }
  void rollback_to(int c, uint32_t mark) {
    on(c);
    log.with32(LOG_PARTIAL_ROLLBACK, c, undo_mark() - mark);
    txn_rollback_to_mark(mark);
  }

  // The rows by value, sorted: row ids may differ after a replay.
  std::vector<Row> dump() {
    conn_set_current(nullptr);
    std::vector<Row> rows;
    for (auto& [id, row] : state()) rows.push_back(row);
    std::sort(rows.begin(), rows.end());
    return rows;
  }

  // The copy of the database at the checkpoint the replay starts from.
  void take_copy() {
    ASSERT_EQ(txn_checkpoint(), 0u);
    first = table->storage->first_page;
    uroot = unique->root;
    proot = plain->root;
    at_checkpoint = sqlt::file_bytes(host);
  }
  // The engine stops; the database file goes back to the copy (the log
  // stays as written) and the database starts again: its start's result.
  int16_t restart_from_copy() {
    conn_set_current(nullptr);
    crash();
    std::string tmp = host + ".copy";
    FILE* f = fopen(tmp.c_str(), "wb");
    fwrite(at_checkpoint.data(), 1, at_checkpoint.size(), f);
    fclose(f);
    rename(tmp.c_str(), host.c_str());
    return restart_and_recover();
  }
  int16_t restart_and_recover() {
    restart(first, uroot, proot);
    DbFileHeader header;
    uint8_t* p = page_fix_read(db_current->header_page_id);
    memcpy(&header, p, sizeof header);
    page_release(p);
    msgwin_clear();
    int16_t r = dbstart_recover_database(&header);
    reconnect();
    return r;
  }
  // A start that stops the engine (after a crash without a copy).
  int16_t crash_and_recover() {
    conn_set_current(nullptr);
    crash();
    return restart_and_recover();
  }
  bool message(const std::string& text) {
    for (uint16_t i = 0; i < msgwin_line_count(); ++i)
      if (strstr(msgwin_line(i), text.c_str())) return true;
    return false;
  }
  DbFileHeader header_now() {
    DbFileHeader h;
    uint8_t* p = page_fix_read(db_current->header_page_id);
    memcpy(&h, p, sizeof h);
    page_release(p);
    return h;
  }
};

TEST_F(ReplayTest, ARunsLogReplaysIntoTheSameCommittedRows) {
  std::vector<RowId> rows;
  for (int i = 0; i < 8; i++) rows.push_back(insert(i, i % 3, text(i)));  // before the copy: not logged
  txn_commit();
  take_copy();
  log.layout(table, 1);
  log.connect(1, "alpha");
  log.connect(2, "beta");
  for (int i = 0; i < 10; i++) rows.push_back(ins(1, 100 + i, i % 4, text(i, 90)));
  commit(1);
  RowId b1 = ins(2, 200, 1, "two hundred");
  upd(2, rows[1], -1, 77, "");
  del(2, rows[2]);
  upd(1, rows[3], 300, -1, text(5, 110));
  del(1, rows[4]);
  on(1);
  uint32_t mark = undo_mark();
  ins(1, 400, 4, "rolled back to the mark");
  upd(1, rows[5], 401, 40, "");
  rollback_to(1, mark);
  ins(1, 402, 4, "after the mark");
  commit(1);
  // An SQL text in the log runs as the statement it is: this COMMIT keeps
  // connection 2's changes so far (done here as the replay does it).
  log.sql(2, "BOB", "COMMIT");
  on(2);
  txn_commit();
  (void)b1;
  RowId b2 = ins(2, 500, 5, "five hundred");
  upd(2, rows[6], -1, -1, text(7, 100), true);
  upd(2, b2, -1, 55, "");
  log.with32(LOG_MARKER, 2, 9);
  commit(2);
  std::vector<Row> expected = dump();
  // Left open at the crash: replayed, then rolled back by the start.
  ins(2, 600, 6, "open at the crash");
  del(1, rows[0]);
  log.flush();
  uint32_t pages = log.file_pages();
  ASSERT_GT(pages, 2u);  // records run over several log pages

  ASSERT_EQ(restart_from_copy(), 0);
  EXPECT_EQ(dump(), expected);
  EXPECT_TRUE(message("Log replay: connection 1 (alpha)"));
  EXPECT_TRUE(message("Log replay: connection 2 (beta)"));
  EXPECT_TRUE(message("Log replay: SQL text of connection 2: COMMIT"));
  EXPECT_EQ(log.file_pages(), pages);  // the log ended on a complete record
  DbFileHeader h = header_now();
  EXPECT_EQ(h.file_table[SLOT_LOG] & DB_FILE_IN_USE, 0u);
  EXPECT_EQ(+h.undo_first, 0u);
  EXPECT_NE(+h.log_end_page, 0u);  // the next start begins after the replayed records

  // A crash now: the next start applies nothing twice.
  ASSERT_EQ(crash_and_recover(), 0);
  EXPECT_EQ(dump(), expected);
}

TEST_F(ReplayTest, ATornTailIsCutBeforeTheIncompleteRecordAndAnEndMarkerClosesTheLog) {
  take_copy();
  log.connect(1, "alpha");
  for (int i = 0; i < 30; i++) ins(1, i, i, text(i, 100));
  commit(1);
  std::vector<Row> expected = dump();
  size_t complete = log.bytes.size();
  ins(1, 99, 9, text(9, 100));
  commit(1);
  // The file ends inside the last insert: every page up to the one where
  // that record begins stays.
  log.flush(complete + 40);
  PageId page;
  uint16_t offset;
  log.position_of(complete, &page, &offset);
  ASSERT_EQ(restart_from_copy(), 0);
  EXPECT_EQ(dump(), expected);
  EXPECT_EQ(log.file_pages(), PAGE_NUMBER(page) + 1);
  DbFileHeader h = header_now();
  EXPECT_EQ(+h.log_end_page, page);
  EXPECT_EQ(+h.log_end_offset, +offset);

  // Records after the cut and an end marker: applied; the log is closed
  // uncut; the end marker disconnects the client connections.
  log.bytes.resize(complete);
  log.last_connection = -1;
  log.set_in_use(true);  // the log's writer opened it again
  take_copy();
  ins(1, 700, 7, "after the cut");
  commit(1);
  log.with32(LOG_END_MARKER, 1, 0);
  expected = dump();
  log.flush();
  uint32_t pages = log.file_pages();
  ASSERT_EQ(restart_from_copy(), 0);
  EXPECT_EQ(dump(), expected);
  EXPECT_EQ(log.file_pages(), pages);
}

TEST_F(ReplayTest, AMissingUserStopsTheStartAtTheCheckpointAndALaterStartAppliesNothingTwice) {
  take_copy();
  std::vector<Row> at_copy = dump();
  log.connect(1, "alpha");
  ins(1, 1, 1, "one");
  commit(1);
  log.sql(1, "CAROL", "COMMIT");  // runs as CAROL: her user must exist
  ins(1, 2, 2, "two");
  commit(1);
  std::vector<Row> expected = dump();
  log.flush();
  ASSERT_EQ(restart_from_copy(), -1);
  EXPECT_EQ(conn_system->status, STATUS_DB_START_FAILED);
  conn_system->status = 0;
  EXPECT_EQ(dump(), at_copy);  // back at the checkpoint, nothing half-applied
  EXPECT_NE(header_now().file_table[SLOT_LOG] & DB_FILE_IN_USE, 0u);  // replayed again next time
  // The user exists now: the whole log applies once.
  user_register("CAROL");
  ASSERT_EQ(crash_and_recover(), 0);
  EXPECT_EQ(dump(), expected);
}

// Refusals, by replaying a prepared log in the running database.
struct Refusal {
  const char* what;
  uint16_t status;
  bool clean;        // the log's in-use mark is clear
  int prepare;       // what is written
};

TEST_F(ReplayTest, DamagedMisplacedAndCleanlyClosedLogsAreRefused) {
  const Refusal cases[] = {
      {"a cleanly closed log holding an insert", FILE_ERR_LOG_RECORD, true, 0},
      {"a record type above 17", FILE_ERR_LOG_RECORD2, false, 1},
      {"a log page naming another page", FILE_ERR_LOG_RECORD2, false, 2},
      {"an update of a row that is not there", FILE_ERR_LOG_RECORD2, false, 3},
      {"a checkpoint position past the log's end", FILE_ERR_LOG_STAMP, false, 4},
      {"a cleanly closed log of markers only", 0, true, 5},
      {"a text's length byte turned into a long text's mark, records after it", FILE_ERR_LOG_RECORD2, false, 6},
  };
  for (const Refusal& c : cases) {
    SCOPED_TRACE(c.what);
    log.bytes.clear();
    log.last_connection = -1;
    log.create("TEST.LOG", kStamp, !c.clean);
    log.connect(1, "alpha");
    if (c.prepare == 0 || c.prepare == 2 || c.prepare == 6) {
      for (int i = 0; i < 20; i++) {
        size_t start = log.bytes.size();
        ValueVector* v = values(1000 + i, 1, text(i, 100));
        log.insert(table, 1, v);
        vec_free(v);
        if (c.prepare == 6 && i == 3) {
          // The text's length byte (100, then its characters) becomes 255:
          // its characters read as a total of some 1.6 GB.
          const char ch = text(i, 1)[0];
          for (size_t at = start; at + 3 < log.bytes.size(); ++at)
            if (log.bytes[at] == 100 && log.bytes[at + 1] == ch && log.bytes[at + 2] == ch) {
              log.bytes[at] = 0xFF;
              break;
            }
        }
      }
      if (c.prepare == 6) commit(1);
    }
    if (c.prepare == 5) {
      log.bytes.clear();
      log.last_connection = -1;
      log.with32(LOG_MARKER, 1, 1);
      log.with32(LOG_END_MARKER, 1, 2);
    }
    if (c.prepare == 1) log.simple(20, 1);
    if (c.prepare == 3) {
      ValueVector* old = values(5555, 1, "x");
      ValueVector* now = values(5555, 2, "x");
      vec_get(now, 1)->node |= NODE_CHANGED;
      log.update(table, 1, old, now);
      vec_free(now);
      vec_free(old);
    }
    log.wrong_id_page = c.prepare == 2 ? 2 : 0;
    log.flush();
    if (c.prepare == 4) {
      uint8_t* p = page_fix_write(db_current->header_page_id);
      reinterpret_cast<DbFileHeader*>(p)->log_end_page = PAGE_ID_LOG_BASE + 50;
      reinterpret_cast<DbFileHeader*>(p)->log_end_offset = 20;
      page_release_changed(p);
    }
    uint32_t pages = log.file_pages();
    Status s = replay_open_log(nullptr, DOS_O_RDWR, 0);
    if (!s) s = replay_apply_log(c.clean ? 0 : 1);
    EXPECT_EQ(s, c.status);
    EXPECT_EQ(log.file_pages(), pages);
    replay_abandon_log();
    if (Connection* c = conn_lookup(1)) {  // the replayed rows go again
      conn_set_current(c);
      txn_rollback();
    }
  }
  // No log named: 35540.
  uint8_t* p = page_fix_write(db_current->header_page_id);
  memset(reinterpret_cast<DbFileHeader*>(p)->file_name, 0, 40);
  page_release_changed(p);
  EXPECT_EQ(replay_open_log(nullptr, DOS_O_RDWR, 0), (Status)FILE_ERR_NO_SLOT);
  EXPECT_TRUE(state().empty());
}

}  // namespace
