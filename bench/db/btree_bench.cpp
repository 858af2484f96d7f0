// B-tree index speed: 10^6 entries inserted with sequential keys, 10^6 with
// random keys, then 10^6 point lookups of the random keys, beside sqlite3
// in this process through its C API doing the same: one B-tree of (key, row
// id) (a table WITHOUT ROWID keyed by both), the same page size and cache
// bytes, rows inserted through a prepared statement in one transaction per
// phase and looked up by key through another.
//
// Two kinds of rows, each side doing the same durability work:
//  - in the database file, ours keeps its crash-safety rules (the saved image
//    of a page in use at the last checkpoint is forced to disk before the
//    page is overwritten; a file extension is committed before its list page
//    says it finished) and each insert phase ends with a checkpoint, which
//    writes every changed page and the header and commits the file; sqlite3
//    keeps its rollback journal with synchronous FULL and each insert phase
//    ends with its COMMIT (every changed page written, journal and file
//    synced).  Both come back after a crash, power loss included, to the
//    state before the phase or after it.
//  - in the temporary file, ours saves no images and never syncs, and each
//    insert phase ends by writing every changed page back (no sync); sqlite3
//    runs with journal and synchronous off, whose COMMIT writes every changed
//    page (no sync).
// Each round makes every database anew; the sides alternate which goes
// first.  The commentary (stderr) gives each phase's reads, writes and syncs
// of both sides (counted by standing in for the C library's calls) and
// sqlite3's cache misses and pages written.
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "benchdb.h"
#include "benchtable.h"
#include "engine/catalog/catalog.h"
#include "engine/base/typeops.h"
#include "engine/base/valvec.h"
#include "engine/storage/btree.h"
#include "engine/storage/freepage.h"
#include "engine/storage/idxscan.h"

#if KV_PEER_SQLITE3
#include <sqlite3.h>
#endif

namespace {
using namespace benchdb;

constexpr int kCount = 1000000;
constexpr int kChunks = 64;  // cache chunks of 28 pages
constexpr int kCacheKiB = kChunks * 28 * kPage / 1024;

// The random keys: a multiplicative permutation of 0 .. 2^32 - 1, stored as
// signed 32-bit integers on both sides.
int32_t random_key(uint32_t i) { return static_cast<int32_t>(i * 2654435761u); }
uint32_t lookup_index(uint32_t i) { return (i * 7919u) % kCount; }
RowId row_number(uint32_t n) { return RowId{0x100 + n / 250, static_cast<uint8_t>(n % 250)}; }

// Positioned reads, writes and syncs of either side, counted on their way to
// the C library (our file layer calls pread / pwrite, sqlite3 the 64-bit
// forms; sqlite3 syncs through fdatasync).
uint32_t host_reads = 0, host_writes = 0, host_syncs = 0;

}  // namespace

extern "C" ssize_t pread(int fd, void* buf, size_t n, off_t at) {
  using Host = ssize_t (*)(int, void*, size_t, off_t);
  static Host host = reinterpret_cast<Host>(dlsym(RTLD_NEXT, "pread"));
  ++host_reads;
  return host(fd, buf, n, at);
}
extern "C" ssize_t pwrite(int fd, const void* buf, size_t n, off_t at) {
  using Host = ssize_t (*)(int, const void*, size_t, off_t);
  static Host host = reinterpret_cast<Host>(dlsym(RTLD_NEXT, "pwrite"));
  ++host_writes;
  return host(fd, buf, n, at);
}

extern "C" ssize_t pread64(int fd, void* buf, size_t n, off64_t at) {
  using Host = ssize_t (*)(int, void*, size_t, off64_t);
  static Host host = reinterpret_cast<Host>(dlsym(RTLD_NEXT, "pread64"));
  ++host_reads;
  return host(fd, buf, n, at);
}
extern "C" ssize_t pwrite64(int fd, const void* buf, size_t n, off64_t at) {
  using Host = ssize_t (*)(int, const void*, size_t, off64_t);
  static Host host = reinterpret_cast<Host>(dlsym(RTLD_NEXT, "pwrite64"));
  ++host_writes;
  return host(fd, buf, n, at);
}
extern "C" int fdatasync(int fd) {
  using Host = int (*)(int);
  static Host host = reinterpret_cast<Host>(dlsym(RTLD_NEXT, "fdatasync"));
  ++host_syncs;
  return host(fd);
}

extern "C" int fsync(int fd) {
  using Host = int (*)(int);
  static Host host = reinterpret_cast<Host>(dlsym(RTLD_NEXT, "fsync"));
  ++host_syncs;
  return host(fd);
}

namespace {

struct Round {
  double seconds[3] = {-1, -1, -1};
  std::string result[3];
};

std::string entries(long n) { return "entries " + std::to_string(n); }

// Where a round's trees live and how its insert phases end (see the top).
enum Where { kDatabaseFile, kTemporaryFile };
const char* where_name(Where w) { return w == kDatabaseFile ? "database file" : "temporary file"; }

// The reads, writes and syncs of the file since the last call (commentary).
struct IoCount {
  uint32_t reads = host_reads, writes = host_writes, syncs = host_syncs;
  void say(const char* side, Where w, const char* phase) {
    fprintf(stderr, "%s, %s, %s: %u reads, %u writes, %u syncs\n", side, where_name(w), phase, host_reads - reads,
            host_writes - writes, host_syncs - syncs);
    reads = host_reads;
    writes = host_writes;
    syncs = host_syncs;
  }
};

Round ours_round(Where where) {
  Round out;
  char folder[] = "/tmp/ozbtree.XXXXXX";
  std::vector<void*> chunks;
  std::string folder_path;
  Database* db = benchdb::make_database(folder, "BTREE.DB", kChunks, chunks, &folder_path);
  if (!db) return out;
  TableDef* t = cat_tabledef_make(nullptr, 30, 1, 0, "bench");
  cat_tabledef_link(t);
  cat_column_new(t, 1, TYPE_INT, 4, 0, 0);
  cat_number_columns(t);
  // The trees' roots go to the file of the table's last page.
  if (where == kTemporaryFile) t->storage->last_page = PAGE_ID_TEMP_BASE;
  auto make_index = [&](uint16_t id) {
    IndexDef* ix = cat_index_def_new(t, 1);
    ix->id = id;
    ix->flags = INDEX_ORDINARY | INDEX_PREFIX_DECIDES;
    cat_index_set_column(ix, t->columns, 0, 1);
    ix->prefix_columns = 1;
    ix->prefix_bytes = 5;
    ix->last_prefix_length = 4;
    ix->flags2 = BT_BUILT;
    ix->root = btree_create(t);
    return ix;
  };
  IndexDef* seq = make_index(1);
  IndexDef* rnd = make_index(2);
  if (where == kDatabaseFile) free_checkpoint();  // the empty trees are the state a crash comes back to
  Value* v = val_alloc(nullptr, 0);
  val_set_type(v, TYPE_INT, 4, 0);
  v->state = VAL_VALID;
  ValueVector* keys = vec_alloc(nullptr, 1);
  vec_set(keys, 0, v);
  // An insert phase ends with what makes its work stay (see the top).
  auto end_phase = [&] {
    if (where == kDatabaseFile) free_checkpoint();
    else cache_write_database_pages();
  };

  bool ok = true;
  IoCount io;
  auto start = Clock::now();
  for (uint32_t i = 0; i < kCount && ok; i++) {
    v->d.i32 = static_cast<int32_t>(i);
    RowId r = row_number(i);
    ok = !btree_insert(t, seq, keys, &r);
  }
  end_phase();
  if (ok) out.seconds[0] = seconds_since(start);
  io.say("ours", where, "sequential insert");
  start = Clock::now();
  for (uint32_t i = 0; i < kCount && ok; i++) {
    v->d.i32 = random_key(i);
    RowId r = row_number(i);
    ok = !btree_insert(t, rnd, keys, &r);
  }
  end_phase();
  if (ok) out.seconds[1] = seconds_since(start);
  io.say("ours", where, "random insert");
  // Point lookups: a descent for each key in another order, any row.
  uint32_t found = 0;
  start = Clock::now();
  for (uint32_t i = 0; i < kCount && ok; i++) {
    v->d.i32 = random_key(lookup_index(i));
    IndexCursor c;
    memset(&c, 0, sizeof c);
    c.table = t;
    c.index = rnd;
    c.keys = keys;
    c.flags = ICUR_ANY_ROW;
    ok = iscan_descend(&c);
    if (c.result == CMP_EQUAL) found++;
    page_release(c.page);
  }
  if (ok) out.seconds[2] = seconds_since(start);
  io.say("ours", where, "lookup");
  out.result[0] = entries(btree_check_tree(t, seq));
  out.result[1] = entries(btree_check_tree(t, rnd));
  out.result[2] = "found " + std::to_string(found);

  mem_free(keys);
  val_free(v);
  cat_tabledef_free(t);
  end_database(db, chunks, folder);
  return out;
}

#if KV_PEER_SQLITE3
bool exec(sqlite3* db, const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

long count_of(sqlite3* db, const char* table) {
  std::string sql = std::string("SELECT count(*) FROM ") + table;
  sqlite3_stmt* st = nullptr;
  long n = -1;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
    n = sqlite3_column_int64(st, 0);
  sqlite3_finalize(st);
  return n;
}

Round sqlite_round(Where where) {
  Round out;
  char folder[] = "/tmp/ozbtree.XXXXXX";
  if (!mkdtemp(folder)) return out;
  std::string path = std::string(folder) + "/ref.sqlite";
  sqlite3* db = nullptr;
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) return out;
  std::string setup = "PRAGMA page_size = " + std::to_string(kPage) + "; PRAGMA cache_size = -" +
                      std::to_string(kCacheKiB) + "; " +
                      (where == kDatabaseFile ? "PRAGMA journal_mode = DELETE; PRAGMA synchronous = FULL;"
                                              : "PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF;") +
                      "CREATE TABLE s(k INTEGER, r INTEGER, PRIMARY KEY (k, r)) WITHOUT ROWID;"
                      "CREATE TABLE q(k INTEGER, r INTEGER, PRIMARY KEY (k, r)) WITHOUT ROWID;";
  sqlite3_stmt *ins_s = nullptr, *ins_q = nullptr, *look = nullptr;
  if (!exec(db, setup.c_str()) ||
      sqlite3_prepare_v2(db, "INSERT INTO s VALUES (?1, ?2)", -1, &ins_s, nullptr) != SQLITE_OK ||
      sqlite3_prepare_v2(db, "INSERT INTO q VALUES (?1, ?2)", -1, &ins_q, nullptr) != SQLITE_OK ||
      sqlite3_prepare_v2(db, "SELECT 1 FROM q WHERE k = ?1 LIMIT 1", -1, &look, nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    return out;
  }
  auto insert_all = [&](sqlite3_stmt* st, bool random) {
    if (!exec(db, "BEGIN")) return false;
    for (uint32_t i = 0; i < kCount; i++) {
      sqlite3_bind_int(st, 1, random ? random_key(i) : static_cast<int32_t>(i));
      sqlite3_bind_int(st, 2, static_cast<int32_t>(i));
      if (sqlite3_step(st) != SQLITE_DONE) return false;
      sqlite3_reset(st);
    }
    return exec(db, "COMMIT");
  };
  IoCount io;
  auto cache = [&](const char* phase) {
    int miss = 0, written = 0, high = 0;
    sqlite3_db_status(db, SQLITE_DBSTATUS_CACHE_MISS, &miss, &high, 1);
    sqlite3_db_status(db, SQLITE_DBSTATUS_CACHE_WRITE, &written, &high, 1);
    io.say("sqlite3", where, phase);
    fprintf(stderr, "sqlite3, %s, %s: %d cache misses, %d pages written\n", where_name(where), phase, miss, written);
  };
  cache("set-up");
  auto start = Clock::now();
  if (insert_all(ins_s, false)) out.seconds[0] = seconds_since(start);
  cache("sequential insert");
  start = Clock::now();
  if (insert_all(ins_q, true)) out.seconds[1] = seconds_since(start);
  cache("random insert");
  uint32_t found = 0;
  bool ok = exec(db, "BEGIN");
  start = Clock::now();
  for (uint32_t i = 0; i < kCount && ok; i++) {
    sqlite3_bind_int(look, 1, random_key(lookup_index(i)));
    int rc = sqlite3_step(look);
    if (rc == SQLITE_ROW) found++;
    else ok = rc == SQLITE_DONE;
    sqlite3_reset(look);
  }
  if (ok) out.seconds[2] = seconds_since(start);
  cache("lookup");
  exec(db, "COMMIT");
  out.result[0] = entries(count_of(db, "s"));
  out.result[1] = entries(count_of(db, "q"));
  out.result[2] = "found " + std::to_string(found);
  sqlite3_finalize(ins_s);
  sqlite3_finalize(ins_q);
  sqlite3_finalize(look);
  sqlite3_close(db);
  unlink(path.c_str());
  rmdir(folder);
  return out;
}
#endif

}  // namespace

int main() {
  const char* names[3] = {"B-tree insert, sequential keys", "B-tree insert, random keys", "B-tree point lookup"};
  const Where wheres[2] = {kDatabaseFile, kTemporaryFile};
  printf("B-tree index, page size %u, cache %d KiB, %d entries a round, integer keys\n", kPage, kCacheKiB, kCount);
  auto measurement = [&](Where w, int k) {
    return std::string(names[k]) + (w == kDatabaseFile ? "" : ", temporary file (no syncs)");
  };
  benchtable::head();
#if KV_PEER_SQLITE3
  std::vector<benchtable::Row> rows;
  for (Where w : wheres)
    for (int k = 0; k < 3; ++k)
      rows.emplace_back(measurement(w, k), kCount,
                        w == kDatabaseFile ? "sqlite3 rollback journal, synchronous FULL"
                                           : "sqlite3 journal off, synchronous off");
  for (int i = 0, n = benchtable::rounds(); i < n; ++i) {
    for (int m = 0; m < 2; ++m) {
      Round a, b;
      Where w = wheres[m];
      benchtable::alternate(i, a, b, [&] { return ours_round(w); }, [&] { return sqlite_round(w); });
      for (int k = 0; k < 3; ++k) rows[m * 3 + k].add(a.seconds[k], a.result[k], b.seconds[k], b.result[k]);
    }
  }
  for (auto& r : rows) r.print();
#else
  for (Where w : wheres) {
    std::vector<Round> rounds;
    for (int i = 0, n = benchtable::rounds(); i < n; ++i) rounds.push_back(ours_round(w));
    for (int k = 0; k < 3; ++k) {
      std::vector<double> seconds;
      std::vector<std::string> results;
      for (const Round& r : rounds) {
        seconds.push_back(r.seconds[k]);
        results.push_back(r.result[k]);
      }
      benchtable::alone_rounds(measurement(w, k), kCount, seconds, results,
                               "peer missing: sqlite3 (libsqlite3-dev:i386)");
    }
  }
#endif
  return benchtable::status();
}
