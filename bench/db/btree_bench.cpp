// B-tree index speed: 10^6 entries inserted with sequential keys, 10^6 with
// random keys, then 10^6 point lookups of the random keys, beside the same
// workload through the sqlite3 command-line program (an index on an integer
// column of a table, the same keys) timed in the same run, as a ratio.
//
// The sqlite3 half needs the Debian program (apt-get install sqlite3); when it
// is not on PATH that half is skipped with a message.  Build in Release.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/catalog/catalog.h"
#include "engine/query/typeops.h"
#include "engine/query/valvec.h"
#include "engine/server/conn.h"
#include "engine/storage/btree.h"
#include "engine/storage/cache.h"
#include "engine/storage/dbfile.h"
#include "engine/storage/idxscan.h"
#include "engine/storage/memheap.h"
#include "engine/storage/pageaccess.h"
#include "win16/dosname.h"
#include "win16/dosrt.h"

#include "benchdb.h"

namespace {
using namespace benchdb;


constexpr int kCount = 1000000;


// The random keys: a multiplicative permutation of 0 .. 2^32 - 1.
uint32_t random_key(uint32_t i) { return i * 2654435761u; }
RowId row_number(uint32_t n) { return RowId{0x100 + n / 250, static_cast<uint8_t>(n % 250)}; }

// Runs a script through sqlite3; the seconds it took, or -1.
double sqlite_run(const std::string& db, const std::string& sql) {
  std::string cmd = "sqlite3 " + db + " > /dev/null";
  auto start = Clock::now();
  FILE* p = popen(cmd.c_str(), "w");
  if (!p) return -1;
  fputs(sql.c_str(), p);
  int rc = pclose(p);
  return rc == 0 ? seconds_since(start) : -1;
}

}  // namespace

int main() {
  char folder[] = "/tmp/ozbtree.XXXXXX";
  std::vector<void*> chunks;
  std::string folder_path;
  Database* db = benchdb::make_database(folder, "BTREE.DB", 64, chunks, &folder_path);
  if (!db) return 1;
  std::string host = folder_path + "/BTREE.DB";
  std::string name = w16::dos_name(host);

  TableDef* t = cat_tabledef_make(nullptr, 30, 1, 0, "bench");
  cat_tabledef_link(t);
  cat_column_new(t, 1, TYPE_INT, 4, 0, 0);
  cat_number_columns(t);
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
  Value* v = val_alloc(nullptr, 0);
  val_set_type(v, TYPE_INT, 4, 0);
  v->state = VAL_VALID;
  ValueVector* keys = vec_alloc(nullptr, 1);
  vec_set(keys, 0, v);

  auto start = Clock::now();
  for (uint32_t i = 0; i < kCount; i++) {
    v->d.i32 = static_cast<int32_t>(i);
    RowId r = row_number(i);
    if (btree_insert(t, seq, keys, &r)) return 2;
  }
  double seq_s = seconds_since(start);
  start = Clock::now();
  for (uint32_t i = 0; i < kCount; i++) {
    v->d.i32 = static_cast<int32_t>(random_key(i));
    RowId r = row_number(i);
    if (btree_insert(t, rnd, keys, &r)) return 2;
  }
  double rnd_s = seconds_since(start);
  // Point lookups: a descent for each key in another order, any row.
  uint32_t found = 0;
  start = Clock::now();
  for (uint32_t i = 0; i < kCount; i++) {
    uint32_t j = (i * 7919u) % kCount;
    v->d.i32 = static_cast<int32_t>(random_key(j));
    IndexCursor c;
    memset(&c, 0, sizeof c);
    c.table = t;
    c.index = rnd;
    c.keys = keys;
    c.flags = ICUR_ANY_ROW;
    if (!iscan_descend(&c)) return 3;
    if (c.result == CMP_EQUAL) found++;
    page_release(c.page);
  }
  double look_s = seconds_since(start);
  int32_t entries = btree_check_tree(t, rnd);

  printf("B-tree index, page size %u, %d entries per run, integer keys\n", kPage, kCount);
  printf("  inserts, sequential keys:  %12.0f per second\n", kCount / seq_s);
  printf("  inserts, random keys:      %12.0f per second\n", kCount / rnd_s);
  printf("  point lookups:             %12.0f per second (%u found, tree check %d)\n", kCount / look_s, found,
         entries);

  // The same through sqlite3.
  if (system("command -v sqlite3 > /dev/null 2>&1") != 0) {
    printf("sqlite3 is not installed (apt-get install sqlite3): the reference half is skipped\n");
  } else {
    std::string sdb = std::string(folder) + "/ref.sqlite";
    const std::string gen = "WITH RECURSIVE c(x) AS (SELECT 0 UNION ALL SELECT x + 1 FROM c WHERE x < " +
                            std::to_string(kCount - 1) + ") ";
    sqlite_run(sdb, "CREATE TABLE s(k INTEGER, r INTEGER); CREATE INDEX si ON s(k);"
                    "CREATE TABLE q(k INTEGER, r INTEGER); CREATE INDEX qi ON q(k);");
    // The generation of the rows alone, to take out of the figures.
    double gen_s = sqlite_run(sdb, gen + "SELECT sum(x), sum((x * 2654435761) % 4294967296) FROM c;");
    double s_seq = sqlite_run(sdb, "BEGIN; INSERT INTO s " + gen + "SELECT x, x FROM c; COMMIT;");
    double s_rnd = sqlite_run(sdb, "BEGIN; INSERT INTO q " + gen + "SELECT (x * 2654435761) % 4294967296, x FROM c; COMMIT;");
    double s_look = sqlite_run(sdb, gen + "SELECT count(*) FROM c, q INDEXED BY qi WHERE q.k = ((x * 7919) % " +
                                        std::to_string(kCount) + ") * 2654435761 % 4294967296;");
    if (gen_s < 0 || s_seq < 0 || s_rnd < 0 || s_look < 0) {
      printf("sqlite3 failed: the reference half is skipped\n");
    } else {
      auto net = [&](double s) { return s > gen_s ? s - gen_s : s; };
      printf("sqlite3 %s, the same workload (row generation, %.3f s, taken out):\n", "command-line program", gen_s);
      printf("  inserts, sequential keys:  %12.0f per second   ratio ours/sqlite3 %.2f\n", kCount / net(s_seq),
             net(s_seq) / seq_s);
      printf("  inserts, random keys:      %12.0f per second   ratio ours/sqlite3 %.2f\n", kCount / net(s_rnd),
             net(s_rnd) / rnd_s);
      printf("  point lookups:             %12.0f per second   ratio ours/sqlite3 %.2f\n", kCount / net(s_look),
             net(s_look) / look_s);
      printf("(ratio above 1: ours is faster)\n");
    }
  }

  mem_free(keys);
  val_free(v);
  cat_tabledef_free(t);
  end_database(db, chunks, folder);
  return 0;
}
