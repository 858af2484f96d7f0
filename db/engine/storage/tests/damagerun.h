// A start of the reference database over a file that may be damaged, for
// the damaged-file tests, the byte sweep and the fuzz targets (no test
// framework here).  The reference table is (k INT, v INT, t STRING NULL,
// L LONG VARCHAR NULL), table id 30, a unique index on k (root page 2), a
// plain index on v (root page 3), first table page 4, 512-byte pages.  A run
// opens the file as a start does, recovers it, scans the table both ways and
// through both indexes both ways, looks every key up, reads every long value
// whole, and stops the database.  The engine's fatal path is caught: an
// assertion or an I/O failure ends the run with its code, and the database
// then ends as a crash would (pages dropped unwritten, files closed).  Each
// run builds the cache, the heap and the connections anew.
#pragma once
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <type_traits>
#include <vector>

#include "engine/catalog/catalog.h"
#include "engine/statements/dml.h"
#include "engine/base/typeops.h"
#include "engine/base/valvec.h"
#include "engine/base/conn.h"
#include "engine/server/dbstart.h"
#include "engine/base/fatal.h"
#include "engine/base/msgwin.h"
#include "engine/base/task.h"
#include "engine/storage/btree.h"
#include "engine/storage/cache.h"
#include "engine/storage/dbfile.h"
#include "engine/storage/dbflags.h"
#include "engine/storage/freepage.h"
#include "engine/values/longval.h"
#include "engine/base/memheap.h"
#include "engine/storage/pageaccess.h"
#include "engine/storage/tablescan.h"
#include "engine/storage/txn.h"
#include "engine/storage/undo.h"
#include "hostcache.h"
#include "txntable.h"
#include "win16/dosname.h"
#include "win16/dosrt.h"

namespace damage {

constexpr uint16_t kTableId = 30;
constexpr PageId kUniqueRoot = 2, kPlainRoot = 3, kFirstPage = 4;

// Where the reference table lies in a file.
struct Layout {
  PageId first = kFirstPage, unique_root = kUniqueRoot, plain_root = kPlainRoot;
  PageId last = 0;  // the table's last page, 0 unknown (found along the chain)
};
constexpr uint8_t kExponent = 9;
// The open's result for a file whose pages are larger than the cache's.
constexpr uint16_t kPagesTooLarge = 0x7082;
// A walk that returns more rows than this has looped.
constexpr uint32_t kRowLimit = 5000;

// The two-index table's shape (its index settings), with the columns of
// the reference table.
struct RefTable : txntest::TwoIndexTable {
  // New (first 0), or over the pages named with the last page given.
  void make(PageId first, PageId uroot, PageId proot, PageId last) {
    table = cat_tabledef_make(nullptr, kTableId, 1, 0, "t");
    table->flags |= TABLE_LONG_VALUES;
    cat_column_new(table, 1, TYPE_INT, 4, 0, 0);
    cat_column_new(table, 2, TYPE_INT, 4, 0, 0);
    cat_column_new(table, 3, TYPE_STRING, 40, 0, COLUMN_NULLABLE);
    cat_column_new(table, 4, TYPE_LONG_VARCHAR, 32767, 0, COLUMN_NULLABLE);
    cat_number_columns(table);
    cat_tabledef_link(table);
    table->use_count++;  // the run holds the definition: a commit keeps it pinned, the cache never reclaims it
    unique = add_index(1, table->columns, INDEX_UNIQUE, uroot);
    plain = add_index(2, table->columns->next, INDEX_ORDINARY, proot);
    if (!first) return;
    table->storage->first_page = first;
    table->storage->last_page = table->storage->last_page_stored = last;
  }
};

// The text of row i's long value (0: NULL) and its string.
inline uint32_t long_length(int i) { return i % 5 == 4 ? 0 : 255 + static_cast<uint32_t>(i * 37 % 1097); }
inline std::string long_text(int i) {
  std::string s(long_length(i), 'a');
  for (size_t j = 0; j < s.size(); ++j) s[j] = static_cast<char>('A' + (j * 7 + static_cast<size_t>(i)) % 26);
  return s;
}

// The engine's state of one run (file-scope: the protected frame holds
// nothing with a destructor).
struct Run {
  std::vector<void*> chunks;
  RefTable t;
  int32_t code = 0;          // 0 ran through, 100 assertion, -1 I/O failure
  int assertion = 0;         // the assertion's number
  uint16_t open_error = 0;   // the file error of the open
  int16_t recover = 0;       // the recovery's result
  uint32_t rows = 0;         // rows returned by the walks
  bool endless = false;      // a walk passed the row limit
  PageId last_page = 0;
  Layout layout;
  std::string name;          // the database file's DOS name
  bool crashed = false;      // building: leave a transaction open at a checkpoint
  bool light = false;        // the indexes walked forwards only, keys looked up in the table walks only
  std::vector<Value*> values;  // building: the long texts
};
inline Run g_run;

// The number of the last "Assertion failed: N." line, 0 when none.
inline int last_assertion() {
  for (int i = msgwin_line_count() - 1; i >= 0; --i) {
    const char* line = msgwin_line(static_cast<uint16_t>(i));
    const char* p = line ? strstr(line, "Assertion failed: ") : nullptr;
    if (p) return atoi(p + strlen("Assertion failed: "));
  }
  return 0;
}

inline void engine_up(int chunk_count, int per_chunk, const std::string& tmp_dos) {
  engine_fatal_status = 0;
  msgwin_create(0, 0, 0);
  engine_set_exit_routine([](int16_t code) {
    if (!task_current()->recovery) {
      fprintf(stderr, "engine stopped outside a protected call (code %d)\n", code);
      abort();
    }
    task_abort(code);
  });
  conn_set_current(system_connection());
  setenv("TMP", tmp_dos.c_str(), 1);
  hostcache::start(g_run.chunks, kExponent, chunk_count, per_chunk);
}

// Ends what a run left: databases ended as a crash ends them, connections,
// heap and cache gone.
inline void engine_down() {
  engine_fatal_status = 0;
  for (uint16_t i = 0; i < db_table_count; ++i) {
    Database* db = db_table[i];
    if (!db) continue;
    dbfile_set_current(static_cast<uint8_t>(i));
    task_run_protected([] { cache_drop_database_pages(); });
    for (uint16_t s = 0; s < db->slot_count; ++s) {
      DbFile* f = db->files[s];
      if (!f || f->handle < 0) continue;
      dos_close(f->handle);
      f->handle = -1;
    }
    db_table[i] = nullptr;
    dbfile_free_database(db);
  }
  mem_free(db_table);
  db_table = nullptr;
  db_table_count = 0;
  db_current = nullptr;
  conn_table_free();
  mem_heap_destroy_default();
  cache_reset();
  cache_set_memory_list(nullptr);
  for (void* c : g_run.chunks) free(c);
  g_run.chunks.clear();
  engine_set_exit_routine(nullptr);
  engine_fatal_status = 0;
  msgwin_free();
  unsetenv("TMP");
}

// Reads the whole long value of a column (any form).
inline void read_whole(Value* v) {
  if (!v || (v->state & VAL_NULL) || !v->d.data) return;
  ValueReader r;
  longval_reader_open(&r, v->d.data);
  uint8_t buf[256];
  for (uint32_t left = r.length; left;) {
    uint32_t n = left < sizeof buf ? left : sizeof buf;
    longval_read_bytes(&r, buf, n);
    left -= n;
  }
  longval_reader_close(&r);
}

// One row: its values, its long value, its keys looked up.
inline void visit_row(const RowId& r, bool lookups) {
  RefTable& t = g_run.t;
  ValueVector* vec = vec_for_table(t.table);
  row_read_values(&r, t.table, vec);
  read_whole(vec_get(vec, 3));
  if (!lookups) {
    vec_free(vec);
    return;
  }
  RowId hit;
  ValueVector* k = dml_index_keys(t.unique, vec);
  iscan_find_key(t.table, t.unique, k, &hit);
  mem_free(k);
  iscan_key_exists(t.table, t.plain, vec, &r);
  vec_free(vec);
}

inline void walk(IndexDef* index, bool backwards) {
  ScanState s;
  tscan_init(&s);
  uint32_t n = 0;
  Status st = backwards ? tscan_start_last(g_run.t.table, index, &s) : tscan_start(g_run.t.table, index, &s);
  while (!st && s.current_page && s.row.slot != ROW_NO_SLOT) {
    RowId r = s.row;
    tscan_release_page(&s);
    visit_row(r, !g_run.light || !index);
    if (++n > kRowLimit) {
      g_run.endless = true;
      break;
    }
    st = backwards ? tscan_prior(&s) : tscan_next(&s);
  }
  tscan_close(&s);
  g_run.rows += n;
}

// The table's last page: the end of its chain, followed at most as many
// steps as the file has pages (the harness's own bound).
inline PageId find_last_page(PageId first) {
  DbFile* f = dbfile_slot(SLOT_DATABASE);
  PageId last = first;
  PageId id = first;
  for (uint32_t steps = 0; id && PAGE_NUMBER(id) < f->page_count && steps < f->page_count; ++steps) {
    uint8_t* p = page_fix_read(id);
    auto* h = reinterpret_cast<PageHeader*>(p);
    bool table_page = (h->kind & PAGE_KIND_MASK) == PAGE_KIND_TABLE && h->owner == kTableId;
    PageId next = h->link2;
    page_release(p);
    if (!table_page) break;
    last = id;
    id = next;
  }
  return last;
}

// A new record of the database glob_run names, current.
inline Database* new_record() {
  int16_t n = dbfile_free_slot();
  Database* db = dbfile_new_database(g_run.name.c_str(), "damage");
  db->number = static_cast<uint8_t>(n);
  db_table[n] = db;
  dbfile_set_current(db->number);
  return db;
}

// Opens the database glob_run names as a start does (its files, the temporary
// file with them), identity collation, the undo log on: false with the file
// error in glob_run.open_error.
inline bool open_as_start(DbFileHeader* header) {
  new_record();
  g_run.open_error = dbfile_open_database(g_run.name.c_str(), header);
  if (g_run.open_error) return false;
  // A start refuses a file whose pages are larger than the engine's buffers
  // (the cache is carved in its own page size).
  if (header->page_exponent > cache_state.page_exponent) {
    g_run.open_error = kPagesTooLarge;
    return false;
  }
  page_set_size(static_cast<uint8_t>(header->page_exponent), 1);
  g_run.open_error = dbfile_open_main_files(g_run.name.c_str(), header);
  if (!g_run.open_error) g_run.open_error = dbfile_open_dbspaces();
  if (g_run.open_error) return false;
  for (int i = 0; i < 256; i++) db_current->case_fold[i] = db_current->sort_order[i] = static_cast<uint8_t>(i);
  db_current->options[0] |= DBO1_UNDO;
  db_current->options[2] |= DBO3_ONE_CLIENT;
  return true;
}

inline void start_and_walk() {
  DbFileHeader header;
  if (!open_as_start(&header)) return;
  const Layout& l = g_run.layout;
  // The recovery and a replay add pages after the last one: it must be known.
  PageId last = g_run.last_page ? g_run.last_page : l.last ? l.last : find_last_page(l.first);
  g_run.t.make(l.first, l.unique_root, l.plain_root, last);
  g_run.t.table->replay_index = g_run.t.unique;  // a log's rows are found by their key
  g_run.recover = dbstart_recover_database(&header);
  if (g_run.recover) return;
  conn_set_current(nullptr);
  for (IndexDef* ix : {static_cast<IndexDef*>(nullptr), g_run.t.unique, g_run.t.plain}) {
    walk(ix, false);
    if (!g_run.light || !ix) walk(ix, true);
  }
  cache_flush_database();
  db_table[db_current->number] = nullptr;
  dbfile_free_database(db_current);
}

struct Outcome {
  int32_t code = 0;
  int assertion = 0;
  uint16_t open_error = 0;
  int16_t recover = 0;
  uint32_t rows = 0;
  bool endless = false;
  std::string last_line;  // the message window's last line
  bool operator==(const Outcome& o) const {
    return code == o.code && assertion == o.assertion && open_error == o.open_error && recover == o.recover;
  }
};

// One start of the database file (host path) over a cache of that shape;
// temporary files go to tmp_host (a folder).  The table's last page: the
// one given, else the layout's, else found along the chain once the files
// are open (before the recovery, which may add pages after it).
inline Outcome start_database(const std::string& host, const std::string& tmp_host, int chunk_count = 8,
                              int per_chunk = 8, PageId last_page = 0, Layout layout = Layout(),
                              bool light = false) {
  g_run.name = w16::dos_name(host);
  g_run.layout = layout;
  g_run.light = light;
  g_run.code = 0;
  g_run.assertion = 0;
  g_run.open_error = 0;
  g_run.recover = 0;
  g_run.rows = 0;
  g_run.endless = false;
  g_run.last_page = last_page;
  engine_up(chunk_count, per_chunk, w16::dos_name(tmp_host));
  msgwin_clear();
  g_run.code = task_run_protected([] { start_and_walk(); });
  Outcome o;
  o.code = g_run.code;
  o.assertion = g_run.code == 100 ? last_assertion() : 0;
  o.open_error = g_run.open_error;
  o.recover = g_run.recover;
  o.rows = g_run.rows;
  o.endless = g_run.endless;
  for (int i = msgwin_line_count() - 1; i >= 0 && o.last_line.empty(); --i) {
    const char* line = msgwin_line(static_cast<uint16_t>(i));
    if (line && *line && strcmp(line, "\n") && strcmp(line, "\n\n")) o.last_line = line;
  }
  engine_down();
  return o;
}

// ---- The reference database, made by the engine ------------------------------------

// A long text as a value that owns its bytes.
inline Value* long_value(const std::string& text) {
  Value* v = val_alloc(nullptr, 0);
  val_set_type(v, TYPE_LONG_VARCHAR, 32767, 0);
  v->node = NODE_LEAF;
  uint32_t n = static_cast<uint32_t>(text.size());
  std::vector<uint8_t> host(4 + n);
  memcpy(host.data(), &n, 4);
  memcpy(host.data() + 4, text.data(), n);
  type_from_host(v, host.data(), 0);
  type_assign_convert(v, v, 0);
  g_run.values.push_back(v);
  return v;
}

inline ValueVector* row_values(int i, int v_value) {
  ValueVector* vec = vec_for_table(g_run.t.table);
  int32_t k = i, v = v_value;
  type_from_host(vec_get(vec, 0), &k, 4);
  type_from_host(vec_get(vec, 1), &v, 4);
  if (i % 6 == 5) {
    vec_get(vec, 2)->state = VAL_VALID | VAL_NULL;
  } else {
    std::string t = "text-" + std::to_string(i) + "-b";
    type_from_host(vec_get(vec, 2), t.c_str(), 0);
  }
  if (long_length(i)) type_assign(vec_get(vec, 3), long_value(long_text(i)));
  else vec_get(vec, 3)->state = VAL_VALID | VAL_NULL;
  return vec;
}

inline void insert_row(int i, int v) {
  ValueVector* vec = row_values(i, v);
  RowId r{0, ROW_NO_SLOT};
  dml_table_insert(g_run.t.table, vec, &r);
  vec_free(vec);
}

// The row of key k, found through the unique index (slot 255: none).
inline RowId find_row(int k) {
  ValueVector* vec = row_values(k, 0);
  ValueVector* key = dml_index_keys(g_run.t.unique, vec);
  RowId r{0, ROW_NO_SLOT};
  iscan_find_key(g_run.t.table, g_run.t.unique, key, &r);
  mem_free(key);
  vec_free(vec);
  return r;
}

// Frees the long texts (while their database is current).
inline void free_values() {
  for (auto it = g_run.values.rbegin(); it != g_run.values.rend(); ++it) {
    type_clear(*it);
    mem_free(*it);
  }
  g_run.values.clear();
  longval_release_work_table();
}

inline void build_database() {
  Database* db = new_record();
  page_set_size(kExponent, 1);
  db->db_stamp = 0x5EED0000;
  db->format_version = 10;
  DbFile* f = dbfile_slot(SLOT_DATABASE);
  f->open_mode = DOS_O_RDWR | DOS_O_CREAT;
  DbFileHeader header;
  if (dbfile_attach_slot_file(f, g_run.name.c_str(), SLOT_DATABASE, &header) != 1 || dbfile_open_dbspaces()) {
    g_run.open_error = 1;
    return;
  }
  for (int i = 0; i < 256; i++) db_current->case_fold[i] = db_current->sort_order[i] = static_cast<uint8_t>(i);
  db_current->options[0] |= DBO1_UNDO;
  g_run.t.make(0, 0, 0, 0);
  Connection* c = conn_construct(1, nullptr);
  undo_stream_init(c);
  conn_set_current(c);
  for (int i = 0; i < 116; ++i) insert_row(i, i % 7);
  g_run.layout.first = g_run.t.table->storage->first_page;
  g_run.layout.unique_root = g_run.t.unique->root;
  g_run.layout.plain_root = g_run.t.plain->root;
  // (A crashed file's chain at its checkpoint is longer: found at its start.)
  if (!g_run.crashed) g_run.layout.last = g_run.t.table->storage->last_page;
  txn_commit();
  txn_checkpoint();
  if (g_run.crashed) {
    // Changes of every kind, a checkpoint while they are open, more changes,
    // the changed pages on disk, and the engine stops.
    for (int i = 3; i < 116; i += 9) {
      RowId r = find_row(i);
      if (r.slot != ROW_NO_SLOT) dml_table_delete(g_run.t.table, &r);
    }
    for (int i = 116; i < 130; ++i) insert_row(i, i % 5);
    txn_checkpoint();
    for (int i = 1; i < 116; i += 11) {
      RowId r = find_row(i);
      if (r.slot == ROW_NO_SLOT) continue;
      ValueVector* vec = row_values(i, 40 + i);
      vec_get(vec, 1)->node |= NODE_CHANGED;
      dml_table_update(g_run.t.table, &r, vec);
      vec_free(vec);
    }
    free_values();
    cache_flush(0, -1);
    return;  // engine_down ends it as a crash
  }
  free_values();
  conn_set_current(nullptr);
  cache_flush_database();
  db_table[db_current->number] = nullptr;
  dbfile_free_database(db_current);
}

// Makes the reference database file (host path, removed first); its layout.
inline Layout build_reference(const std::string& host, const std::string& tmp_host, bool crashed) {
  unlink(host.c_str());
  g_run.name = w16::dos_name(host);
  g_run.crashed = crashed;
  g_run.open_error = 0;
  g_run.layout = Layout();
  engine_up(4, 64, w16::dos_name(tmp_host));
  g_run.code = task_run_protected([] { build_database(); });
  if (g_run.code || g_run.open_error) {
    fprintf(stderr, "the reference database was not made (%d):\n", g_run.code);
    for (uint16_t i = 0; i < msgwin_line_count(); ++i) fprintf(stderr, "  %s\n", msgwin_line(i));
    abort();
  }
  engine_down();
  return g_run.layout;
}

// ---- Compressed images -----------------------------------------------------------------

// The pages 1.. of a database file as the engine reads them (memory form).
inline std::vector<std::vector<uint8_t>> g_pages;
inline void read_all_pages() {
  DbFileHeader header;
  if (!open_as_start(&header)) return;
  DbFile* f = dbfile_slot(SLOT_DATABASE);
  const uint16_t size = db_current->page_size;
  for (uint32_t i = 1; i < f->page_count; ++i) {
    if (!g_run.crashed) {  // a pass of reads
      page_release(page_fix_read(i));
      continue;
    }
    // Collecting: a page never written (no id of its own) goes in as an
    // empty table page.
    std::vector<uint8_t> p(size);
    dbfile_read_page(p.data(), f, i);
    PageId own;
    memcpy(&own, p.data(), 4);
    if (own != i) {
      std::fill(p.begin(), p.end(), 0);
      auto* h = reinterpret_cast<PageHeader*>(p.data());
      h->page_id = i;
      h->kind = PAGE_KIND_TABLE | PAGE_FLAG_CURRENT;
      h->data_start = static_cast<uint16_t>(size - PAGE_HEADER_SIZE);
    }
    g_pages.push_back(p);
  }
  cache_drop_database_pages();
}

// The pages of a database file in memory form, or one pass of reads over
// every page (collect false): the outcome.
inline Outcome read_pages(const std::string& host, const std::string& tmp_host, bool collect) {
  g_run.name = w16::dos_name(host);
  g_run.crashed = collect;  // (reused as the collecting flag)
  g_run.code = 0;
  g_run.open_error = 0;
  g_pages.clear();
  engine_up(8, 8, w16::dos_name(tmp_host));
  msgwin_clear();
  g_run.code = task_run_protected([] { read_all_pages(); });
  Outcome o;
  o.code = g_run.code;
  o.assertion = g_run.code == 100 ? last_assertion() : 0;
  o.open_error = g_run.open_error;
  engine_down();
  return o;
}

// The write file that lets a compressed image run: its header names the
// image (a name beside it) and carries the image's date and time.
inline std::string g_write_image;
inline void make_write_file_now() {
  Database* db = new_record();
  page_set_size(kExponent, 1);
  db->format_version = 10;
  // The image's header first: the write file carries its stamp.
  int16_t handle = dos_sopen(g_write_image.c_str(), DOS_O_RDONLY | DOS_O_BINARY, DOS_SH_DENYNO, 0);
  DbFileHeader mh;
  if (handle < 0 || dbfile_header_read(&mh, handle, 0, 0) != 0) {
    g_run.open_error = 1;
    if (handle >= 0) dos_close(handle);
    return;
  }
  dos_close(handle);
  db->db_stamp = mh.db_stamp;
  DbFile* w = dbfile_slot(SLOT_WRITE);
  w->open_mode = DOS_O_RDWR | DOS_O_CREAT;
  DbFileHeader h;
  if (dbfile_attach_slot_file(w, g_run.name.c_str(), SLOT_WRITE, &h) != 1) {
    g_run.open_error = 1;
    return;
  }
  dbfile_close_slot(w, 0);
  cache_drop_database_pages();
  memcpy(&g_run.last_page, &mh.stamp, 4);  // (the image's date and time)
}

// Makes the write file (host path) of the compressed image (host path, a
// file named `image_name` beside it); false when it could not be made.
inline bool make_write_file(const std::string& write_host, const std::string& image_host, const char* image_name,
                            const std::string& tmp_host) {
  unlink(write_host.c_str());
  g_run.name = w16::dos_name(write_host);
  g_write_image = w16::dos_name(image_host);
  g_run.open_error = 0;
  engine_up(8, 8, w16::dos_name(tmp_host));
  int32_t code = task_run_protected([] { make_write_file_now(); });
  uint32_t stamp = g_run.last_page;
  g_run.last_page = 0;
  engine_down();
  if (code || g_run.open_error) return false;
  FILE* f = fopen(write_host.c_str(), "r+b");
  if (!f) return false;
  char name[40] = {};
  strncpy(name, image_name, sizeof name - 1);
  fseek(f, 20, SEEK_SET);
  fwrite(&stamp, 1, 4, f);
  fseek(f, 46, SEEK_SET);
  fwrite(name, 1, sizeof name, f);
  fclose(f);
  return true;
}

}  // namespace damage
