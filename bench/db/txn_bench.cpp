// Transaction end: the latency of a commit of one changed row (its
// checkpoint included) beside a raw fsync of the same database file in the
// same run, and the time to roll back 10^5 inserted rows.
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "benchdb.h"
#include "engine/catalog/catalog.h"
#include "engine/catalog/dml.h"
#include "engine/query/typeops.h"
#include "engine/query/valvec.h"
#include "engine/storage/btree.h"
#include "engine/storage/dbflags.h"
#include "engine/storage/txn.h"
#include "engine/storage/undo.h"

int main() {
  char folder[] = "/tmp/oztxn.XXXXXX";
  std::vector<void*> chunks;
  std::string folder_path;
  Database* db = benchdb::make_database(folder, "TXN.DB", 16, chunks, &folder_path);
  if (!db) return 1;
  for (int i = 0; i < 256; i++) db->case_fold[i] = db->sort_order[i] = static_cast<uint8_t>(i);
  db->options[0] |= DBO1_UNDO;
  TableDef* t = cat_tabledef_new(nullptr, 30, 1, 0, "bench");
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
  ix->root = btree_create(t);
  Connection* c = conn_construct(1, nullptr);
  undo_stream_init(c);
  conn_set_current(c);
  ValueVector* v = vec_for_table(t);
  auto insert = [&](int32_t k) {
    type_from_host(vec_get(v, 0), &k, 4);
    type_from_host(vec_get(v, 1), "some forty characters of text, or so....", 0);
    RowId r;
    dml_insert_row(t, v, &r);
  };
  txn_checkpoint();

  const int commits = 200;
  auto t0 = benchdb::Clock::now();
  for (int i = 0; i < commits; i++) {
    insert(i);
    txn_commit();
  }
  double commit_s = benchdb::seconds_since(t0) / commits;
  int fd = open((folder_path + "/TXN.DB").c_str(), O_WRONLY);
  t0 = benchdb::Clock::now();
  for (int i = 0; i < commits; i++) fsync(fd);
  double fsync_s = benchdb::seconds_since(t0) / commits;
  close(fd);
  printf("commit of one row with its checkpoint: %8.1f us   raw fsync of the file: %8.1f us   ratio %.1f\n",
         commit_s * 1e6, fsync_s * 1e6, commit_s / fsync_s);

  const int rows = 100000;
  t0 = benchdb::Clock::now();
  for (int i = 0; i < rows; i++) insert(1000 + i);
  double insert_s = benchdb::seconds_since(t0);
  t0 = benchdb::Clock::now();
  txn_rollback();
  double rollback_s = benchdb::seconds_since(t0);
  printf("10^5 rows: inserted in %.2f s, rolled back in %.2f s (%.1f us a row); rows left %u\n", insert_s,
         rollback_s, rollback_s * 1e6 / rows, t->storage->row_count);
  vec_free(v);
  conn_set_current(nullptr);
  cat_tabledef_free(t);
  conn_destroy(c);
  benchdb::end_database(db, chunks, folder_path.c_str());
  return 0;
}
