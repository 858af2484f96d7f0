// Crash trials: a child process runs a seeded workload of transactions and is
// killed just before its k-th write to the database file; a fresh process
// recovers the database, and the result must hold every transaction whose
// commit was reported, possibly the one in flight (all or nothing), and
// nothing else; the indexes must agree with the table, the trees and the
// page accounting must be sound, and the undo ring empty.  Some recoveries
// are killed too, and the next recovery must reach the same result.
//
// The child is this test program itself, started with posix_spawn on the
// test CrashTrialChild.Run with its orders in the environment; it counts
// its writes through the kill harness's write and pwrite routines, which stand in front
// of the C library's for every caller in the process (the platform's file
// layer included), and its fsync does nothing while counting.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <random>
#include <set>

#include "engine/catalog/catalog.h"
#include "engine/statements/dml.h"
#include "engine/base/typeops.h"
#include "engine/base/valvec.h"
#include "engine/server/dbstart.h"
#include "engine/base/sched.h"
#include "engine/storage/btree.h"
#include "engine/storage/dbflags.h"
#include "engine/storage/idxscan.h"
#include "engine/storage/tablepage.h"
#include "engine/storage/tablescan.h"
#include "engine/storage/txn.h"
#include "engine/storage/undo.h"
#include "killharness.h"
#include "storage_fixture.h"
#include "trial.h"
#include "txntable.h"

namespace {

using killharness::report;

// ---- The child ---------------------------------------------------------------------------
struct Child {
  std::vector<void*> chunks;
  std::string dir, host, name;
  TableDef* table = nullptr;
  IndexDef* unique = nullptr;
  IndexDef* plain = nullptr;

  void start() {
    msgwin_create(0, 0, 0);
    engine_set_exit_routine([](int16_t code) {
      report("BAD engine stopped " + std::to_string(code) + " " +
             (msgwin_line_count() ? msgwin_line(static_cast<uint16_t>(msgwin_line_count() - 1)) : ""));
      _exit(3);
    });
    conn_set_current(system_connection());
    setenv("TMP", sqlt::dos(dir).c_str(), 1);
    hostcache::start(chunks, 10, 1, 32);
  }
  txntest::TwoIndexTable t;
  void begin_database() { txntest::begin_database(); }
  void make_table(PageId first, PageId uroot, PageId proot) {
    t.make(first, uroot, proot);
    table = t.table;
    unique = t.unique;
    plain = t.plain;
  }
  ValueVector* values(int32_t k, int32_t v, const std::string& text) { return t.values(k, v, text); }
  RowId find(int32_t key) {
    ValueVector* vec = values(key, 0, "");
    ValueVector* k = dml_index_keys(unique, vec);
    RowId r{0, ROW_NO_SLOT};
    if (!iscan_find_key(table, unique, k, &r)) report("BAD key missing " + std::to_string(key));
    mem_free(k);
    vec_free(vec);
    return r;
  }
  void run_op(const trial::Op& op, std::vector<uint32_t>& marks) {
    using trial::Op;
    switch (op.kind) {
      case Op::kInsert: {
        ValueVector* vec = values(op.key, op.plain, op.text);
        RowId r;
        if (dml_table_insert(table, vec, &r)) report("BAD insert refused");
        vec_free(vec);
        break;
      }
      case Op::kDelete: {
        RowId r = find(op.key);
        if (dml_table_delete(table, &r)) report("BAD delete refused");
        break;
      }
      case Op::kUpdate: {
        RowId r = find(op.key);
        ValueVector* vec = values(op.new_key, op.plain, op.text.empty() ? "-" : op.text);
        if (op.new_key >= 0) vec_get(vec, 0)->node |= NODE_CHANGED;
        if (op.plain >= 0) vec_get(vec, 1)->node |= NODE_CHANGED;
        if (!op.text.empty()) vec_get(vec, 2)->node |= NODE_CHANGED;
        if (dml_table_update(table, &r, vec)) report("BAD update refused");
        vec_free(vec);
        break;
      }
      case Op::kMark: marks.push_back(undo_mark()); break;
      case Op::kToMark: txn_rollback_to_mark(marks.back()); break;
    }
  }

  void work(uint32_t seed, int count) {
    host = dir + "/TRIAL.DB";
    name = sqlt::dos(host);
    int16_t n = dbfile_free_slot();
    Database* db = dbfile_new_database(name.c_str(), "trial");
    db->number = static_cast<uint8_t>(n);
    db_table[n] = db;
    dbfile_set_current(db->number);
    page_set_size(10, 1);
    db->db_stamp = 0x5EED0000;
    db->format_version = 10;
    DbFile* f = dbfile_slot(SLOT_DATABASE);
    f->open_mode = DOS_O_RDWR | DOS_O_CREAT;
    DbFileHeader header;
    if (dbfile_attach_slot_file(f, name.c_str(), SLOT_DATABASE, &header) != 1 || dbfile_open_dbspaces())
      return report("BAD create");
    begin_database();
    make_table(0, 0, 0);
    Connection* c = conn_construct(1, nullptr);
    undo_stream_init(c);
    conn_set_current(c);
    ValueVector* vec = values(0, 0, "anchor");
    RowId r;
    dml_table_insert(table, vec, &r);
    vec_free(vec);
    txn_commit();
    FILE* side = fopen((dir + "/SIDE").c_str(), "w");
    fprintf(side, "%u %u %u\n", table->storage->first_page, unique->root, plain->root);
    fclose(side);
    killharness::db_host = host;
    killharness::armed = true;
    // Bulk trials: committed transactions without marks run as a bulk load
    // does: a checkpoint first, the commit interlock held, bulk-change mode
    // on (their pages' first changes record page images in the undo log).
    bool bulk_trial = getenv("KV_TRIAL_BULK") != nullptr;
    for (const trial::Txn& x : trial::workload(seed, count)) {
      std::vector<uint32_t> marks;
      bool bulk = bulk_trial && x.commit;
      for (const trial::Op& op : x.ops) bulk = bulk && op.kind != trial::Op::kMark && op.kind != trial::Op::kToMark;
      if (bulk) {
        txn_checkpoint();
        txn_take_commit_lock();
        cache_begin_bulk_change(1);
      }
      for (const trial::Op& op : x.ops) run_op(op, marks);
      if (bulk) cache_end_bulk_change();
      if (x.commit) {
        txn_commit();
        report("C " + std::to_string(x.id) + (getenv("KV_TRIAL_TRACE") ? " at " + std::to_string(killharness::writes) : std::string()));
      } else {
        txn_rollback();
      }
      if (x.checkpoint_after) txn_checkpoint();
    }
    killharness::armed = false;
    report("W " + std::to_string(killharness::writes));
    for (uint32_t h : killharness::header_writes) report("H " + std::to_string(h));
  }

  // Every page of the database file in exactly one of: header, table
  // chain, index trees, free chain (list pages and their entries).
  bool page_accounting(std::string& why) {
    DbFile* f = dbfile_slot(SLOT_DATABASE);
    std::vector<int> owner(f->page_count, 0);
    auto claim = [&](PageId id, int who) {
      if (PAGE_NUMBER(id) >= owner.size()) return why = "page beyond the file", false;
      if (owner[PAGE_NUMBER(id)]) return why = "page " + std::to_string(id) + " twice", false;
      owner[PAGE_NUMBER(id)] = who;
      return true;
    };
    if (!claim(0, 1)) return false;
    for (PageId id = table->storage->first_page; id;) {
      if (!claim(id, 2)) return false;
      uint8_t* p = page_fix_read(id);
      id = reinterpret_cast<PageHeader*>(p)->link2;
      page_release(p);
    }
    for (IndexDef* ix : {unique, plain}) {
      std::vector<PageId> todo{ix->root};
      while (!todo.empty()) {
        PageId id = todo.back();
        todo.pop_back();
        if (!claim(id, 3)) return false;
        uint8_t* p = page_fix_read(id);
        if (!bt_is_leaf(p))
          for (uint16_t i = 0; i <= reinterpret_cast<PageHeader*>(p)->count; ++i)
            todo.push_back(bt_entry_child(bt_entry(p, i)));
        page_release(p);
      }
    }
    for (PageId id = f->free_head; id && PAGE_NUMBER(id) < f->page_count;) {
      if (!claim(id, 4)) return false;
      uint8_t* p = page_fix_read(id);
      auto* h = reinterpret_cast<PageHeader*>(p);
      for (uint16_t i = 0; i < h->count && i < FREE_LIST_ENTRIES; ++i) {
        uint32_t e;
        memcpy(&e, p + PAGE_HEADER_SIZE + 4 * i, 4);
        if (!claim(e & PAGE_NUMBER_MASK, 5)) {
          page_release(p);
          return false;
        }
      }
      id = h->link2;
      page_release(p);
    }
    for (size_t i = 0; i < owner.size(); ++i)
      if (!owner[i]) return why = "page " + std::to_string(i) + " unaccounted", false;
    return true;
  }

  void recover() {
    host = dir + "/TRIAL.DB";
    name = sqlt::dos(host);
    unsigned first = 0, uroot = 0, proot = 0;
    FILE* side = fopen((dir + "/SIDE").c_str(), "r");
    if (!side) return report("NONE");
    int got = fscanf(side, "%u %u %u", &first, &uroot, &proot);
    fclose(side);
    if (got != 3) return report("NONE");
    killharness::db_host = host;
    killharness::armed = true;
    int16_t n = dbfile_free_slot();
    Database* db = dbfile_new_database(name.c_str(), "trial");
    db->number = static_cast<uint8_t>(n);
    db_table[n] = db;
    dbfile_set_current(db->number);
    DbFileHeader header;
    if (dbfile_open_database(name.c_str(), &header)) return report("BAD open");
    page_set_size(static_cast<uint8_t>(header.page_exponent), 1);
    if (dbfile_open_main_files(name.c_str(), &header)) return report("BAD open files");
    begin_database();
    make_table(first, uroot, proot);
    {
      uint8_t* hp = page_fix_read(db_current->header_page_id);
      PageId ring_first = reinterpret_cast<DbFileHeader*>(hp)->undo_first;
      page_release(hp);
      if (getenv("KV_TRIAL_TRACE")) report("T ring " + std::to_string(ring_first));
    }
    db_current->options[2] |= DBO3_ONE_CLIENT;
    if (dbstart_recover_database(&header)) return report("BAD start refused");
    killharness::armed = false;
    // The rows by a table scan, each found through both indexes.
    std::ostringstream rows;
    uint32_t count = 0;
    std::string bad;
    ScanState s;
    tscan_init(&s);
    for (Status st = tscan_start(table, nullptr, &s); st == 0 && s.current_page; st = tscan_next(&s)) {
      RowId r = s.row;
      tscan_release_page(&s);
      ValueVector* vec = vec_for_table(table);
      row_read_values(&r, table, vec);
      char text[200] = "";
      text[type_to_host(vec_get(vec, 2), text, sizeof text - 1)] = 0;
      int32_t key = vec_get(vec, 0)->d.i32;
      if (key) report("R " + std::to_string(key) + " " + std::to_string(vec_get(vec, 1)->d.i32) + " " + text);
      RowId hit;
      ValueVector* k = dml_index_keys(unique, vec);
      if (!iscan_find_key(table, unique, k, &hit) || hit.page != r.page || hit.slot != r.slot)
        bad = "unique index misses a row";
      mem_free(k);
      if (!iscan_key_exists(table, plain, vec, &r)) bad = "plain index misses a row";
      vec_free(vec);
      ++count;
    }
    tscan_close(&s);
    if (btree_check_tree(table, unique) != (int32_t)count) bad = "unique tree unsound or not the table";
    if (btree_check_tree(table, plain) != (int32_t)count) bad = "plain tree unsound or not the table";
    std::string why;
    if (bad.empty() && !page_accounting(why)) bad = why;
    uint8_t* p = page_fix_read(db_current->header_page_id);
    auto* h = reinterpret_cast<DbFileHeader*>(p);
    if (h->undo_first || h->undo_last) bad = "undo ring not empty";
    page_release(p);
    report(bad.empty() ? "OK" : "BAD " + bad);
  }
};

TEST(CrashTrialChild, Run) {
  const char* mode = getenv("KV_TRIAL_MODE");
  if (!mode) GTEST_SKIP() << "run by the crash trials";
  Child c;
  c.dir = getenv("KV_TRIAL_DIR");
  if (getenv("KV_TRIAL_KILL_AT")) killharness::kill_at = static_cast<uint32_t>(atol(getenv("KV_TRIAL_KILL_AT")));
  c.start();
  if (!strcmp(mode, "work"))
    c.work(static_cast<uint32_t>(atol(getenv("KV_TRIAL_SEED"))), atoi(getenv("KV_TRIAL_TXNS")));
  else
    c.recover();
  report("END");
  _exit(0);
}

// ---- The parent ----------------------------------------------------------------------
using killharness::clear_dir;
using killharness::killed;
using killharness::Outcome;

Outcome spawn(const std::map<std::string, std::string>& orders) {
  return killharness::spawn(orders, "CrashTrialChild.Run");
}

trial::Table rows_of(const Outcome& o, std::string& verdict) {
  trial::Table t;
  verdict = "no verdict";
  for (const std::string& l : o.lines) {
    if (trial::read_row_line(l, t)) continue;
    if (l == "OK" || l.rfind("BAD", 0) == 0 || l == "NONE") {
      verdict = l;
    }
  }
  return t;
}

// A workload run to its end: its count of writes, the counts at which the
// header page was written, and the lines that report a fault.
struct Calibration {
  uint32_t writes = 0;
  std::vector<uint32_t> header_writes;
  std::vector<std::string> bad;
};

Calibration calibrate(const std::map<std::string, std::string>& orders) {
  Calibration c;
  for (auto& l : spawn(orders).lines) {
    if (l.rfind("W ", 0) == 0) c.writes = static_cast<uint32_t>(atol(l.c_str() + 2));
    if (l.rfind("H ", 0) == 0) c.header_writes.push_back(static_cast<uint32_t>(atol(l.c_str() + 2)));
    if (l.rfind("BAD", 0) == 0) c.bad.push_back(l);
  }
  return c;
}

// One seed's trials; returns the failures (each described).
std::vector<std::string> run_trials(const std::string& dir, uint32_t seed, int txns, int trials, int recovery_kill_every,
                                    bool bulk = false) {
  std::vector<std::string> failures;
  std::vector<trial::Txn> work = trial::workload(seed, txns);
  size_t committed_total = 0;
  for (auto& x : work) committed_total += x.commit;
  std::map<std::string, std::string> orders{{"KV_TRIAL_DIR", dir}, {"KV_TRIAL_SEED", std::to_string(seed)},
                                            {"KV_TRIAL_TXNS", std::to_string(txns)}, {"KV_TRIAL_MODE", "work"}};
  if (bulk) orders["KV_TRIAL_BULK"] = "1";
  clear_dir(dir);
  Calibration cal = calibrate(orders);
  uint32_t W = cal.writes;
  std::set<uint32_t> ks;
  for (uint32_t h : cal.header_writes)
    for (uint32_t k : {h - 1, h, h + 1}) ks.insert(k);
  for (auto& l : cal.bad) failures.push_back("calibration: " + l);
  if (!W) return {"calibration counted no writes"};
  std::mt19937 g(seed * 7 + 1);
  std::vector<uint32_t> chosen;
  for (uint32_t k : ks)
    if (k >= 1 && k <= W) chosen.push_back(k);
  std::shuffle(chosen.begin(), chosen.end(), g);
  if (static_cast<int>(chosen.size()) > trials / 2) chosen.resize(static_cast<size_t>(trials / 2));
  while (static_cast<int>(chosen.size()) < trials) chosen.push_back(1 + g() % W);
  int t = 0;
  for (uint32_t k : chosen) {
    ++t;
    clear_dir(dir);
    orders["KV_TRIAL_MODE"] = "work";
    orders["KV_TRIAL_KILL_AT"] = std::to_string(k);
    Outcome w = spawn(orders);
    std::string where = "seed " + std::to_string(seed) + " k " + std::to_string(k) + ": ";
    if (!killed(w)) {
      failures.push_back(where + "the workload was not killed");
      continue;
    }
    size_t reported = 0;
    for (auto& l : w.lines)
      if (l.rfind("C ", 0) == 0) ++reported;
    orders["KV_TRIAL_MODE"] = "recover";
    orders.erase("KV_TRIAL_KILL_AT");
    if (recovery_kill_every && t % recovery_kill_every == 0) {
      orders["KV_TRIAL_KILL_AT"] = std::to_string(1 + g() % 40);
      Outcome half = spawn(orders);
      orders.erase("KV_TRIAL_KILL_AT");
      if (!killed(half) && !half.lines.empty() && half.lines.back() != "END")
        failures.push_back(where + "killed recovery ended oddly");
    }
    Outcome r = spawn(orders);
    std::string verdict;
    trial::Table got = rows_of(r, verdict);
    if (verdict == "NONE") {
      if (reported) failures.push_back(where + "no side file after commits");
      continue;
    }
    if (verdict != "OK") {
      failures.push_back(where + verdict);
      continue;
    }
    bool match = got == trial::expected(work, reported) ||
                 (reported < committed_total && got == trial::expected(work, reported + 1));
    if (!match) failures.push_back(where + "recovered rows are not the reported commits (" + std::to_string(reported) +
                                   " reported, " + std::to_string(got.size()) + " rows)");
  }
  return failures;
}

// Among them, seed 23 with a kill before write 13 crashes soon after a
// second checkpoint: images saved before that checkpoint must not be written
// back (a reported commit would be lost).
TEST(CrashTrials, KilledWorkloadsRecoverToTheReportedCommits) {
  kvtest::TempDir dir;
  std::vector<std::string> failures;
  int trials = 0;
  for (uint32_t seed : {11u, 23u, 37u, 51u}) {
    auto f = run_trials(dir.file("seed" + std::to_string(seed)), seed, 9, 52, 8);
    trials += 52;
    failures.insert(failures.end(), f.begin(), f.end());
  }
  for (auto& f : failures) ADD_FAILURE() << f;
  std::cout << "crash trials: " << trials << ", failures: " << failures.size() << "\n";
}

// Bulk changes as a bulk load makes them (a checkpoint first, the commit
// interlock held, page images recorded in the undo log): a crash anywhere
// inside one leaves none of it.
TEST(CrashTrials, KilledBulkChangesRecoverToTheReportedCommits) {
  kvtest::TempDir dir;
  std::vector<std::string> failures;
  int trials = 0;
  for (uint32_t seed : {13u, 29u}) {
    auto f = run_trials(dir.file("bulk" + std::to_string(seed)), seed, 9, 16, 6, true);
    trials += 16;
    failures.insert(failures.end(), f.begin(), f.end());
  }
  for (auto& f : failures) ADD_FAILURE() << f;
  std::cout << "bulk crash trials: " << trials << ", failures: " << failures.size() << "\n";
}

// The in-use mark of the database file: a process killed at any write sees
// the next start find the mark set, unless the file is exactly as the last
// checkpoint left it.  Every commit that changed data ends with a checkpoint
// here (the database keeps no log), so a kill between transactions finds a
// clean, consistent file and nothing to repair; any write after a checkpoint
// (a saved image, an extension, a page written out) comes after the header
// write that sets the mark.  The trial kills before every write of a short
// workload in turn.
std::string file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool marked_in_use(const std::string& bytes) {
  DbFileHeader h;
  if (bytes.size() < sizeof h) return false;
  memcpy(&h, bytes.data(), sizeof h);
  return (h.file_table[SLOT_DATABASE] & DB_FILE_IN_USE) != 0;
}

TEST(CrashTrials, AKilledWorkloadLeavesTheMarkUnlessTheFileIsCheckpointed) {
  kvtest::TempDir dir;
  const std::string where = dir.file("mark");
  std::map<std::string, std::string> orders{
      {"KV_TRIAL_DIR", where}, {"KV_TRIAL_SEED", "41"}, {"KV_TRIAL_TXNS", "6"}, {"KV_TRIAL_MODE", "work"}};
  clear_dir(where);
  Calibration cal = calibrate(orders);
  uint32_t total = cal.writes;
  const std::vector<uint32_t>& header_writes = cal.header_writes;
  for (auto& l : cal.bad) ADD_FAILURE() << l;
  ASSERT_GT(total, 0u);
  ASSERT_FALSE(header_writes.empty());
  // The file after the first n counted writes (a kill just before write n + 1).
  std::map<uint32_t, std::string> after;
  std::map<uint32_t, size_t> reported_after;
  const std::string side = file_bytes(where + "/SIDE");
  auto file_after = [&](uint32_t n) -> const std::string& {
    auto it = after.find(n);
    if (it != after.end()) return it->second;
    clear_dir(where);
    orders["KV_TRIAL_KILL_AT"] = std::to_string(n + 1);
    Outcome w = spawn(orders);
    EXPECT_TRUE(killed(w)) << "kill before write " << n + 1;
    for (auto& l : w.lines) reported_after[n] += l.rfind("C ", 0) == 0;
    return after[n] = file_bytes(where + "/TRIAL.DB");
  };
  // Every write in turn while there are few, else an even spread that takes
  // in each header write's neighbours.
  std::set<uint32_t> ks;
  uint32_t step = total <= 60 ? 1 : total / 40;
  for (uint32_t k = 1; k <= total; k += step) ks.insert(k);
  for (uint32_t h : header_writes)
    for (uint32_t k : {h, h + 1, h + 2})
      if (k <= total) ks.insert(k);
  int clean = 0, unclean = 0;
  std::vector<uint32_t> marked;
  for (uint32_t k : ks) {
    std::string bytes = file_after(k - 1);
    if (marked_in_use(bytes)) {
      ++unclean;
      marked.push_back(k);
      continue;
    }
    ++clean;
    // Marked clean: nothing may have reached the file since the header
    // write before the kill (or, before the first, since the counting began
    // just after the committed anchor row's checkpoint).
    uint32_t last = 0;
    for (uint32_t h : header_writes)
      if (h < k) last = h;
    EXPECT_TRUE(bytes == file_after(last)) << "kill before write " << k << ": the file is marked clean but was written "
                                           << "after the header write " << last;
  }
  // Both outcomes occur: a kill between transactions finds the checkpoint's
  // clean file, a kill inside one the mark.
  EXPECT_GT(clean, 0);
  EXPECT_GT(unclean, 0);
  std::cout << "kills: " << ks.size() << ", marked in use: " << unclean << ", clean: " << clean << "\n";

  // A recovery killed at any of its first writes (the saved images written
  // back, the header's among them) leaves the mark for the next start, whose
  // recovery reaches the reported commits.
  std::vector<trial::Txn> work = trial::workload(41, 6);
  std::vector<uint32_t> picks;
  if (!marked.empty()) picks = {marked[marked.size() / 3], marked[marked.size() * 2 / 3], marked.back()};
  for (uint32_t k : picks) {
    size_t reported = reported_after[k - 1];
    for (uint32_t r = 1; r <= 12; ++r) {
      clear_dir(where);
      std::ofstream(where + "/TRIAL.DB", std::ios::binary) << after[k - 1];
      std::ofstream(where + "/SIDE", std::ios::binary) << side;
      std::map<std::string, std::string> again{{"KV_TRIAL_DIR", where}, {"KV_TRIAL_MODE", "recover"},
                                               {"KV_TRIAL_KILL_AT", std::to_string(r)}};
      Outcome half = spawn(again);
      std::string at = "kill before write " + std::to_string(k) + ", recovery killed before its write " +
                       std::to_string(r) + ": ";
      if (killed(half)) {
        EXPECT_TRUE(marked_in_use(file_bytes(where + "/TRIAL.DB"))) << at << "the mark is gone";
      }
      again.erase("KV_TRIAL_KILL_AT");
      std::string verdict;
      trial::Table got = rows_of(spawn(again), verdict);
      EXPECT_EQ(verdict, "OK") << at;
      EXPECT_TRUE(got == trial::expected(work, reported) || got == trial::expected(work, reported + 1))
          << at << "the rows are not the reported commits";
    }
  }
}

using sqlt::StorageTest;

// A commit syncs the file unless nothing was written, cut or closed since
// the last sync of that file; every commit is counted as before.  A file
// extension commits its empty pages and then flushes the file, and the flush
// asks for no second sync.
TEST_F(StorageTest, ACommitSyncsOnlyWhenSomethingChangedSinceTheLastSync) {
  create_database(sqlt::dos(dir.file("SYNC.DB")));
  DbFile* f = dbfile_slot(SLOT_DATABASE);
  PageId id = make_page(0x41);
  struct Counts {
    uint32_t syncs, commits;
  };
  auto during = [&](auto&& step) {
    uint32_t s = killharness::syncs, c = StatisticCounters[STAT_COMMIT_FILE];
    step();
    return Counts{killharness::syncs - s, StatisticCounters[STAT_COMMIT_FILE] - c};
  };
  dbfile_commit(f);
  Counts again = during([&] { dbfile_commit(f); });
  EXPECT_EQ(again.syncs, 0u);
  EXPECT_EQ(again.commits, 1u);
  // A page written: the next commit syncs, the one after it does not.
  uint8_t* p = page_fix_write(id);
  p[PAGE_HEADER_SIZE] = 0x42;
  page_release_changed(p);
  Counts written = during([&] {
    cache_write_database_pages();
    dbfile_commit(f);
  });
  EXPECT_GE(written.syncs, 1u);
  EXPECT_EQ(during([&] { dbfile_commit(f); }).syncs, 0u);
  Counts flushed = during([&] { dbfile_flush(f); });
  EXPECT_EQ(flushed.syncs, 0u);
  EXPECT_EQ(flushed.commits, 1u);
  // An extension: one sync for its commit and flush, both counted.
  Counts extended = during([&] { free_extend(f, 1); });
  EXPECT_EQ(extended.syncs, 1u);
  EXPECT_EQ(extended.commits, 2u);
  // Its list page was forced: the next ordinary write commits first, and
  // that commit syncs.
  p = page_fix_write(id);
  p[PAGE_HEADER_SIZE] = 0x43;
  page_release_changed(p);
  EXPECT_GE(during([&] { cache_write_database_pages(); }).syncs, 1u);
}

}  // namespace
