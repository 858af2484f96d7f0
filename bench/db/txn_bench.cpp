// Transaction end: the latency of a commit of one changed row (its
// checkpoint included) beside a raw fsync of the same database file and
// beside sqlite3 in this process committing one inserted row with its
// rollback journal and FULL sync; 10^5 rows inserted in one transaction and
// rolled back, beside sqlite3 doing the same (same page size and cache
// bytes).  Alternating rounds.
//
// With "power-loss [trials]": power-loss trials.  The program keeps, beside
// the database file, the image a disk would hold after losing its power:
// every write reaches it only when an fsync of the file follows.  A seeded
// workload of committed and rolled-back transactions runs; at a chosen
// write the durable image of that moment (plus, in half of the trials, a
// random half of the writes not yet synced, as a disk may keep some) is
// kept; after the run it replaces the file, the database starts again
// (saved images written back, undo reloaded and rolled back) and every
// commit reported before that write must be there, and no row of a
// transaction never committed.
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "engine/server/dbstart.h"
#include "engine/storage/freepage.h"
#include "engine/storage/tablescan.h"

#include "benchdb.h"
#include "benchtable.h"
#include "engine/catalog/catalog.h"
#include "engine/statements/dml.h"
#include "engine/base/typeops.h"
#include "engine/base/valvec.h"
#include "engine/storage/btree.h"
#include "engine/storage/dbflags.h"
#include "engine/storage/txn.h"
#include "engine/storage/undo.h"

#if KV_PEER_SQLITE3
#include <sqlite3.h>
#endif

// ---- The disk that loses its power ---------------------------------------------------
namespace {

struct Disk {
  std::string path;                                      // the database file watched
  bool armed = false;
  std::vector<uint8_t> durable;                          // what survives a power loss
  std::vector<std::pair<off_t, std::vector<uint8_t>>> pending;  // written, not synced
  uint32_t writes = 0;
};
Disk g_disk;

bool watched(int fd) {
  if (!g_disk.armed) return false;
  char link[64], path[4096];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  ssize_t n = readlink(link, path, sizeof path - 1);
  if (n <= 0) return false;
  path[n] = 0;
  return g_disk.path == path;
}

void apply(std::vector<uint8_t>& image, off_t at, const std::vector<uint8_t>& bytes) {
  if (image.size() < static_cast<size_t>(at) + bytes.size()) image.resize(static_cast<size_t>(at) + bytes.size());
  std::copy(bytes.begin(), bytes.end(), image.begin() + at);
}

}  // namespace

extern "C" ssize_t write(int fd, const void* buf, size_t n) {
  if (watched(fd)) {
    ++g_disk.writes;
    off_t at = lseek(fd, 0, SEEK_CUR);
    auto* b = static_cast<const uint8_t*>(buf);
    g_disk.pending.emplace_back(at, std::vector<uint8_t>(b, b + n));
  }
  return syscall(SYS_write, fd, buf, n);
}

extern "C" int fsync(int fd) {
  if (watched(fd)) {
    for (auto& [at, bytes] : g_disk.pending) apply(g_disk.durable, at, bytes);
    g_disk.pending.clear();
  }
  return static_cast<int>(syscall(SYS_fsync, fd));
}

namespace {

// The benchmark's table: a unique key and a text; new (first 0), or over
// the pages of an earlier run.
TableDef* bench_table(PageId first, PageId root) {
  TableDef* t = cat_tabledef_make(nullptr, 30, 1, 0, "bench");
  cat_column_new(t, 1, TYPE_INT, 4, 0, 0);
  cat_column_new(t, 2, TYPE_STRING, 40, 0, COLUMN_NULLABLE);
  cat_number_columns(t);
  cat_tabledef_link(t);
  IndexDef* ix = cat_index_def_new(t, 1);
  ix->id = 1;
  ix->flags = INDEX_UNIQUE | INDEX_PREFIX_DECIDES;
  cat_index_set_column(ix, t->columns, 0, 1);
  ix->prefix_columns = 1;
  ix->prefix_bytes = 5;
  ix->last_prefix_length = 4;
  ix->flags2 = BT_BUILT;
  ix->root = root ? root : btree_create(t);
  if (first) {
    t->storage->first_page = first;
    for (PageId id = first; id;) {
      uint8_t* p = page_fix_read(id);
      t->storage->last_page = t->storage->last_page_stored = id;
      id = reinterpret_cast<PageHeader*>(p)->link2;
      page_release(p);
    }
  }
  return t;
}

struct Txn {
  std::vector<int32_t> keys;
  bool commit;
};

// One trial: the failures it finds (0 or 1), described on stdout.
int power_loss_trial(const std::string& folder, uint32_t seed, bool keep_some) {
  std::mt19937 g(seed);
  std::vector<Txn> work;
  int32_t next_key = 1;
  for (int i = 0; i < 24; i++) {
    Txn x;
    int n = 1 + static_cast<int>(g() % 40);
    for (int j = 0; j < n; j++) x.keys.push_back(next_key++);
    x.commit = g() % 4 != 0;
    work.push_back(x);
  }
  std::string host = folder + "/PL" + std::to_string(seed) + ".DB";
  std::string name = w16::dos_name(host);
  int16_t n = dbfile_free_slot();
  Database* db = dbfile_new_database(name.c_str(), "bench");
  db->number = static_cast<uint8_t>(n);
  db_table[n] = db;
  dbfile_set_current(db->number);
  page_set_size(10, 1);
  db->db_stamp = 0x5EED0000;
  db->format_version = 10;
  DbFile* f = dbfile_slot(SLOT_DATABASE);
  f->open_mode = DOS_O_RDWR | DOS_O_CREAT;
  DbFileHeader header;
  if (!dbfile_attach_slot_file(f, name.c_str(), SLOT_DATABASE, &header) || dbfile_open_dbspaces()) return 1;
  for (int i = 0; i < 256; i++) db->case_fold[i] = db->sort_order[i] = static_cast<uint8_t>(i);
  db->options[0] |= DBO1_UNDO;
  TableDef* t = bench_table(0, 0);
  PageId root = t->indexes->root;
  Connection* c = conn_construct(1, nullptr);
  undo_stream_init(c);
  conn_set_current(c);
  ValueVector* v = vec_for_table(t);
  int32_t anchor = 0;
  type_from_host(vec_get(v, 0), &anchor, 4);
  type_from_host(vec_get(v, 1), "anchor", 0);
  RowId r;
  dml_table_insert(t, v, &r);
  txn_commit();
  PageId first = t->storage->first_page;

  // Armed: the durable image starts as the file is now.
  char real[4096];
  if (!realpath(host.c_str(), real)) return 1;
  g_disk = Disk{};
  g_disk.path = real;
  FILE* in = fopen(host.c_str(), "rb");
  for (int ch; (ch = fgetc(in)) != EOF;) g_disk.durable.push_back(static_cast<uint8_t>(ch));
  fclose(in);
  g_disk.armed = true;
  // A run of this size makes 160 to 280 writes: the cut falls among them
  // (after the end of a run it keeps the run's durable end).
  uint32_t cut = 1 + g() % 240;
  std::vector<uint8_t> kept;
  size_t reported_at_cut = 0, reported = 0;
  bool cut_taken = false;
  auto take_cut = [&] {
    if (cut_taken || g_disk.writes < cut) return;
    cut_taken = true;
    kept = g_disk.durable;
    if (keep_some)
      for (auto& [at, bytes] : g_disk.pending)
        if (g() % 2) apply(kept, at, bytes);
    reported_at_cut = reported;
  };
  for (const Txn& x : work) {
    for (int32_t k : x.keys) {
      type_from_host(vec_get(v, 0), &k, 4);
      type_from_host(vec_get(v, 1), "power-loss trial row of some length", 0);
      dml_table_insert(t, v, &r);
      take_cut();
    }
    if (x.commit) {
      txn_commit();
      take_cut();
      ++reported;
    } else {
      txn_rollback();
      take_cut();
    }
  }
  g_disk.armed = false;
  if (!cut_taken) {
    kept = g_disk.durable;
    reported_at_cut = reported;
  }
  vec_free(v);
  conn_set_current(nullptr);
  cat_tabledef_free(t);
  // The power goes: nothing cached reaches the disk; the disk holds `kept`.
  cache_drop_database_pages();
  for (uint16_t s = 0; s < db->slot_count; ++s) {
    DbFile* df = db->files[s];
    if (df->handle < 0) continue;
    dos_close(df->handle);
    df->handle = -1;
    if (df->alloc_list) free_lists_free(df);
    free_bitmap_free(df);
  }
  db_table[db->number] = nullptr;
  dbfile_free_database(db);
  conn_destroy(conn_lookup(1));
  chmod(host.c_str(), 0644);
  FILE* out = fopen(host.c_str(), "wb");
  fwrite(kept.data(), 1, kept.size(), out);
  fclose(out);

  // The start after the power came back.
  n = dbfile_free_slot();
  db = dbfile_new_database(name.c_str(), "bench");
  db->number = static_cast<uint8_t>(n);
  db_table[n] = db;
  dbfile_set_current(db->number);
  std::string verdict;
  if (dbfile_open_database(name.c_str(), &header)) {
    verdict = "the file does not open";
  } else {
    page_set_size(static_cast<uint8_t>(header.page_exponent), 1);
    if (dbfile_open_main_files(name.c_str(), &header)) verdict = "the files do not open";
  }
  std::set<int32_t> present;
  if (verdict.empty()) {
    for (int i = 0; i < 256; i++) db->case_fold[i] = db->sort_order[i] = static_cast<uint8_t>(i);
    db->options[0] |= DBO1_UNDO;
    t = bench_table(first, root);
    db->options[2] |= DBO3_ONE_CLIENT;
    if (dbstart_recover_database(&header)) verdict = "the start was refused";
    conn_set_current(nullptr);
    struct Seen {
      TableDef* t;
      std::set<int32_t>* present;
    } seen{t, &present};
    tscan_each_row(
        t, 0,
        [](const RowId* row, void* ctx) -> Status {
          auto* s = static_cast<Seen*>(ctx);
          ValueVector* vec = vec_for_table(s->t);
          row_read_values(row, s->t, vec);
          s->present->insert(vec_get(vec, 0)->d.i32);
          vec_free(vec);
          return STATUS_OK;
        },
        &seen);
    cat_tabledef_free(t);
  }
  cache_flush_database();
  db_table[db->number] = nullptr;
  dbfile_free_database(db);
  // Reported commits present, uncommitted work absent, the one in flight
  // all or nothing.
  if (verdict.empty()) {
    size_t done = 0;
    for (size_t i = 0; i < work.size() && verdict.empty(); ++i) {
      const Txn& x = work[i];
      size_t have = 0;
      for (int32_t k : x.keys) have += present.count(k);
      bool must = x.commit && done < reported_at_cut;
      if (x.commit) ++done;
      bool in_flight = x.commit && done == reported_at_cut + 1;
      if (must && have != x.keys.size()) verdict = "a reported commit lost rows";
      else if (!x.commit && have) verdict = "rows of a rolled-back transaction";
      else if (!must && !in_flight && have) verdict = "rows of a transaction after the cut";
      else if (in_flight && have && have != x.keys.size()) verdict = "the transaction in flight is half there";
    }
  }
  if (!verdict.empty())
    printf("  seed %u cut %u%s: %s\n", seed, cut, keep_some ? " (some unsynced writes kept)" : "", verdict.c_str());
  return verdict.empty() ? 0 : 1;
}

int power_loss(int trials) {
  char folder[] = "/tmp/ozpl.XXXXXX";
  if (!mkdtemp(folder)) return 1;
  std::vector<void*> chunks;
  setenv("TMP", w16::dos_name(folder).c_str(), 1);
  conn_set_current(system_connection());
  hostcache::start(chunks, 10, 1, 32);
  int failures = 0, dropped = 0, kept = 0;
  for (int i = 0; i < trials; i++) {
    bool keep_some = i % 2 == 1;
    int f = power_loss_trial(folder, static_cast<uint32_t>(1000 + i), keep_some);
    failures += f;
    (keep_some ? kept : dropped) += f;
  }
  printf("power-loss trials: %d, failures: %d (unsynced writes all dropped: %d, some kept: %d)\n", trials, failures,
         dropped, kept);
  mem_free(db_table);
  mem_heap_destroy_default();
  cache_reset();
  for (void* c : chunks) free(c);
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "power-loss") return power_loss(argc > 2 ? atoi(argv[2]) : 40);
  char folder[] = "/tmp/oztxn.XXXXXX";
  std::vector<void*> chunks;
  std::string folder_path;
  Database* db = benchdb::make_database(folder, "TXN.DB", 16, chunks, &folder_path);
  if (!db) return 1;
  for (int i = 0; i < 256; i++) db->case_fold[i] = db->sort_order[i] = static_cast<uint8_t>(i);
  db->options[0] |= DBO1_UNDO;
  TableDef* t = bench_table(0, 0);
  Connection* c = conn_construct(1, nullptr);
  undo_stream_init(c);
  conn_set_current(c);
  ValueVector* v = vec_for_table(t);
  auto insert = [&](int32_t k) {
    type_from_host(vec_get(v, 0), &k, 4);
    type_from_host(vec_get(v, 1), "some forty characters of text, or so....", 0);
    RowId r;
    dml_table_insert(t, v, &r);
  };
  txn_checkpoint();

  const int commits = 40;  // a round
  const int rows = 100000;
  int32_t next_key = 0;
  benchtable::Side commit = [&](std::string& r) {
    auto t0 = benchdb::Clock::now();
    for (int i = 0; i < commits; i++) {
      insert(next_key++);
      txn_commit();
    }
    double seconds = benchdb::seconds_since(t0);
    r = "commits " + std::to_string(commits);
    return seconds;
  };
  benchtable::Side raw_fsync = [&](std::string& r) {
    int fd = open((folder_path + "/TXN.DB").c_str(), O_WRONLY);
    auto t0 = benchdb::Clock::now();
    for (int i = 0; i < commits; i++) fsync(fd);
    double seconds = benchdb::seconds_since(t0);
    close(fd);
    r = "commits " + std::to_string(commits);
    return seconds;
  };
  // 10^5 rows inserted in one transaction, then rolled back: two rows of
  // the table, one round of work.
  struct Work {
    double insert_s = -1, rollback_s = -1;
    std::string inserted, rolled_back;
  };
  auto ours_work = [&] {
    Work w;
    uint32_t before = t->storage->row_count;
    auto t0 = benchdb::Clock::now();
    for (int i = 0; i < rows; i++) insert(1000000 + i);
    w.insert_s = benchdb::seconds_since(t0);
    w.inserted = "rows " + std::to_string(t->storage->row_count - before);
    t0 = benchdb::Clock::now();
    txn_rollback();
    w.rollback_s = benchdb::seconds_since(t0);
    w.rolled_back = "rows left as before: " + std::string(t->storage->row_count == before ? "yes" : "no");
    return w;
  };
  printf("transactions: a commit of one row with its checkpoint (%d a round); %d rows inserted and rolled back\n",
         commits, rows);
  benchtable::head();
  benchtable::compare("commit of one row with its checkpoint", commits, commit, "raw fsync of the file", raw_fsync);
  benchtable::Row inserted("10^5 rows inserted in one transaction, per row", rows, "sqlite3");
  benchtable::Row rolled("rollback of 10^5 inserted rows, per row", rows, "sqlite3");
#if KV_PEER_SQLITE3
  // sqlite3 with the same page size and cache bytes, its rollback journal
  // and FULL sync: a table of the same two columns with a unique index on the key.
  sqlite3* ref = nullptr;
  std::string ref_path = folder_path + "/ref.sqlite";
  sqlite3_open(ref_path.c_str(), &ref);
  std::string setup = "PRAGMA page_size = " + std::to_string(benchdb::kPage) + "; PRAGMA cache_size = -" +
                      std::to_string(16 * 28 * benchdb::kPage / 1024) +
                      "; PRAGMA journal_mode = DELETE; PRAGMA synchronous = FULL;"
                      "CREATE TABLE bench(k INTEGER NOT NULL, t TEXT); CREATE UNIQUE INDEX bench_k ON bench(k);";
  sqlite3_exec(ref, setup.c_str(), nullptr, nullptr, nullptr);
  sqlite3_stmt* ins = nullptr;
  sqlite3_prepare_v2(ref, "INSERT INTO bench VALUES (?1, 'some forty characters of text, or so....')", -1, &ins,
                     nullptr);
  auto ref_count = [&] {
    sqlite3_stmt* st = nullptr;
    long n = -1;
    if (sqlite3_prepare_v2(ref, "SELECT count(*) FROM bench", -1, &st, nullptr) == SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW)
      n = sqlite3_column_int64(st, 0);
    sqlite3_finalize(st);
    return n;
  };
  int32_t ref_key = 0;
  auto ref_insert = [&](int32_t k) {
    sqlite3_bind_int(ins, 1, k);
    bool ok = sqlite3_step(ins) == SQLITE_DONE;
    sqlite3_reset(ins);
    return ok;
  };
  benchtable::Side ref_commit = [&](std::string& r) {
    auto t0 = benchdb::Clock::now();
    for (int i = 0; i < commits; i++)
      if (!ref_insert(ref_key++)) {
        r = sqlite3_errmsg(ref);
        return -1.0;
      }
    double seconds = benchdb::seconds_since(t0);
    r = "commits " + std::to_string(commits);
    return seconds;
  };
  auto ref_work = [&] {
    Work w;
    long before = ref_count();
    sqlite3_exec(ref, "BEGIN", nullptr, nullptr, nullptr);
    auto t0 = benchdb::Clock::now();
    for (int i = 0; i < rows; i++) ref_insert(1000000 + i);
    w.insert_s = benchdb::seconds_since(t0);
    w.inserted = "rows " + std::to_string(ref_count() - before);
    t0 = benchdb::Clock::now();
    sqlite3_exec(ref, "ROLLBACK", nullptr, nullptr, nullptr);
    w.rollback_s = benchdb::seconds_since(t0);
    w.rolled_back = "rows left as before: " + std::string(ref_count() == before ? "yes" : "no");
    return w;
  };
  benchtable::compare("commit of one row with its checkpoint", commits, commit,
                      "sqlite3 autocommit insert, rollback journal, synchronous FULL", ref_commit);
  for (int i = 0, n = benchtable::rounds(); i < n; ++i) {
    Work a, b;
    benchtable::alternate(i, a, b, ours_work, ref_work);
    inserted.add(a.insert_s, a.inserted, b.insert_s, b.inserted);
    rolled.add(a.rollback_s, a.rolled_back, b.rollback_s, b.rolled_back);
  }
  inserted.print();
  rolled.print();
  sqlite3_finalize(ins);
  sqlite3_close(ref);
#else
  std::vector<double> insert_s, rollback_s;
  std::vector<std::string> inserted_rows, rolled_rows;
  for (int i = 0, n = benchtable::rounds(); i < n; ++i) {
    Work w = ours_work();
    insert_s.push_back(w.insert_s);
    rollback_s.push_back(w.rollback_s);
    inserted_rows.push_back(w.inserted);
    rolled_rows.push_back(w.rolled_back);
  }
  const char* why = "peer missing: sqlite3 (libsqlite3-dev:i386)";
  benchtable::alone_rounds(inserted.measurement, rows, insert_s, inserted_rows, why);
  benchtable::alone_rounds(rolled.measurement, rows, rollback_s, rolled_rows, why);
#endif
  vec_free(v);
  conn_set_current(nullptr);
  cat_tabledef_free(t);
  conn_destroy(c);
  benchdb::end_database(db, chunks, folder_path.c_str());
  return benchtable::status();
}
