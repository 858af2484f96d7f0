// System tables and catalog loading.
#include "engine/catalog/systables.h"

#include <array>
#include <utility>

#include "engine/catalog/syslayout.h"

#include "engine/catalog/procdef.h"

#include <string.h>

#include "engine/catalog/lookup.h"
#include "engine/query/tcursor.h"
#include "engine/query/estimate.h"
#include "engine/values/exprnode.h"
#include "engine/query/pexec.h"
#include "engine/base/typeops.h"
#include "engine/values/valtext.h"
#include "engine/base/valvec.h"
#include "engine/base/conn.h"
#include "engine/base/fatal.h"
#include "engine/sql/reqparse.h"
#include "engine/base/sched.h"
#include "engine/sql/ptree.h"
#include "engine/storage/btree.h"
#include "engine/storage/cache.h"
#include "engine/storage/dbfile.h"
#include "engine/values/longval.h"
#include "engine/base/memheap.h"
#include "engine/storage/pageaccess.h"
#include "engine/storage/pagefmt.h"
#include "engine/storage/pagehash.h"
#include "engine/storage/tablepage.h"
#include "engine/storage/tablescan.h"
#include "engine/storage/txn.h"
#include "engine/storage/undo.h"

// Column numbers from the stored layout of the system tables.
namespace {
// Loads table, column, index and foreign-key definitions from the system tables, and writes new
// rows into them. Because the catalog describes itself, cat_load_at_start first builds bootstrap
// definitions from constants, reads tables 1 and 2 through them, and then opens a lasting cursor
// context on each of the first system tables. Later loads set keys on those shared contexts and
// fetch row ids, and the rows are read through the bootstrap definitions. The state hangs on the
// current database, and catalog reading runs on the system connection inside an exclusive stretch.
// Contexts must be attached before indexes are loaded, and columns must be complete before keys
// are.
template <size_t... T>
constexpr auto system_bases(std::index_sequence<T...>) {
  return std::array<uint16_t, sizeof...(T)>{cat_system_column_base((uint8_t)T)...};
}
template <size_t... T>
constexpr auto system_counts(std::index_sequence<T...>) {
  return std::array<uint16_t, sizeof...(T)>{(uint16_t)(T ? cat_system_column_count((uint8_t)T) : 0)...};
}
// Global column numbers run through the tables in order: table 1 has 11 columns, so table 2 starts
// at 12 and table 3 at 23. The array has one entry past the last table, so a table's numbers
// always end just before the next entry.
constexpr auto kBases = system_bases(std::make_index_sequence<CAT_SYSTEM_TABLES + 2>());
constexpr auto kCounts = system_counts(std::make_index_sequence<CAT_SYSTEM_TABLES + 1>());
static_assert(cat_system_column_total == CAT_SYSTEM_COLUMNS, "111 system columns");
static_assert(kBases[CAT_SYSTEM_TABLES + 1] == CAT_SYSTEM_COLUMNS + 1, "bases end past the last column");
}  // namespace

extern "C" {

// A plain array for code that reads it by table id. Its entry 19 lets tcur_systable_close run up
// to base[n + 1] for table 18 too.
const uint16_t cat_systable_base[CAT_SYSTEM_TABLES + 2] = {
#define B(t) kBases[t]
    B(0),  B(1),  B(2),  B(3),  B(4),  B(5),  B(6),  B(7),  B(8),  B(9),
    B(10), B(11), B(12), B(13), B(14), B(15), B(16), B(17), B(18), B(19)};
#undef B
const uint16_t cat_systable_columns[CAT_SYSTEM_TABLES + 1] = {
#define C(t) kCounts[t]
    C(0),  C(1),  C(2),  C(3),  C(4),  C(5),  C(6),  C(7),  C(8),  C(9),
    C(10), C(11), C(12), C(13), C(14), C(15), C(16), C(17), C(18)};
#undef C

// The order matters: cat_build_builtin_tables takes entry t - 1 for table t.
const TableRowImage cat_static_tables[CAT_BUILTIN_TABLES] = {
    {1, 0, 1, 1, 1, 0, 0}, {2, 0, 0, 2, 2, 0, 0}, {3, 0, 0, 0, 0, 0, 0}, {4, 0, 0, 0, 0, 0, 0},
    {5, 0, 0, 0, 0, 0, 0}, {6, 0, 0, 0, 0, 0, 0}, {7, 0, 0, 0, 0, 0, 0},
};

// A bootstrap definition sees the fixed-width columns of a row as one leading structure, with the
// texts after it. For table 1 that is three smallints and four ints, 6 + 16 = 22 bytes. A
// one-character flag takes 2 bytes, a length and the character, so table 4 has 4 * 2 + 2 = 10.
// These widths must agree with the row image structures cast onto them.
const CatStaticColumn cat_static_columns[20] = {
    {1, 0, TYPE_STRUCTURE, 0, 22},  {1, 1, TYPE_STRING, 0, 128},       {1, 2, TYPE_STRING, 0, 10},
    {1, 3, TYPE_LONG_VARCHAR, 1, 32767}, {1, 4, TYPE_LONG_VARCHAR, 1, 32767}, {2, 0, TYPE_STRUCTURE, 0, 18},
    {2, 1, TYPE_STRING, 0, 128},    {2, 2, TYPE_LONG_VARCHAR, 1, 32767}, {2, 3, TYPE_LONG_VARCHAR, 1, 32767},
    {3, 0, TYPE_STRUCTURE, 0, 14},  {3, 1, TYPE_STRING, 0, 128},       {3, 2, TYPE_LONG_VARCHAR, 1, 32767},
    {4, 0, TYPE_STRUCTURE, 0, 10},  {5, 0, TYPE_STRUCTURE, 0, 14},     {5, 1, TYPE_STRING, 0, 128},
    {5, 2, TYPE_LONG_VARCHAR, 1, 32767}, {6, 0, TYPE_STRUCTURE, 0, 8}, {7, 0, TYPE_SMALLINT, 0, 2},
    {7, 1, TYPE_STRING, 0, 80},     {7, 2, TYPE_STRING, 0, 128},
};

}  // extern "C"

namespace {

// The memory reclaim's guard against re-entry.
bool reclaim_busy = false;

// Slot 0 of the database's catalog array is the head of its list of loaded tables, and slot 1
// holds its CatalogState. Both follow db_current, so selecting another database changes what every
// lookup here sees.
TableDef** table_list() { return reinterpret_cast<TableDef**>(&db_current->catalog[0]); }

// A missing value and one not marked valid count as NULL too, so callers can pass the result of an
// optional column straight in.
bool is_null(Value* v) { return !v || (v->state & VAL_NULL) || !(v->state & VAL_VALID); }

// The text of a value of a row vector, null for NULL.
const char* text_of(ValueVector* v, uint16_t i) {
  if (!v || i >= v->count) return nullptr;
  Value* x = vec_get(v, i);
  return is_null(x) ? nullptr : val_text(x);
}

void set_null(Value* v) {
  type_clear(v);
  v->state = (uint8_t)((v->state | VAL_NULL) & ~VAL_VALID);
}

void set_host(Value* v, const void* data, uint16_t length) {
  type_clear(v);
  type_from_host(v, data, length);
  v->state = (uint8_t)((v->state | VAL_VALID) & ~VAL_NULL);
}

// Looks only in the database's shared list. Catalog temporary tables hang on their connection's
// own list and are not found here.
TableDef* find_in_list(uint16_t id) {
  for (TableDef* t = *table_list(); t; t = t->next)
    if (t->id == id) return t;
  return nullptr;
}

struct Reader {
  RowId row;
  TableDef* builtin;
};

// A whole-table visit of a bootstrap definition.
template <typename F>
void each_row(TableDef* builtin, F&& visit) {
  // The scan takes a plain function and one pointer, so the visitor travels through this
  // structure. Both live on this stack frame, which is enough because the scan ends before
  // each_row returns.
  struct Ctx {
    TableDef* table;
    F* f;
  } ctx = {builtin, &visit};
  tscan_each_row(
      builtin, 0,
      [](const RowId* row, void* p) -> Status {
        auto* c = static_cast<Ctx*>(p);
        ValueVector* v = nullptr;
        const uint8_t* image = cat_read_catalog_row(c->table, row, &v);
        // A row that cannot be read is skipped and the scan goes on. The image and the vector are
        // good only during the visit, so a visitor must copy what it wants to keep.
        bool more = image ? (*c->f)(row, image, v) : true;
        vec_free(v);
        return more ? STATUS_OK : STATUS(0, 8);  // enough: "no more rows"
      },
      &ctx);
}

void stats_writer(TableDef* table) { cat_write_table_statistics(table); }

}  // namespace

extern "C" {

CatalogState* cat_state(void) {
  auto* s = static_cast<CatalogState*>(db_current->catalog[1]);
  if (!s) {
    s = static_cast<CatalogState*>(mem_alloc(nullptr, MEM_TAG_BYTES, sizeof(CatalogState)));
    // Only this counter and the column array are set here. Other code tests contexts and builtin
    // entries for null before they are first filled, so the allocation has to come zeroed.
    s->temp_id_counter = CAT_TEMP_ID_START;
    // One entry more than there are columns, so global numbers from 1 index it directly and entry
    // 0 stays unused.
    s->columns = static_cast<ColumnRef**>(
        mem_alloc(nullptr, MEM_TAG_BYTES, (uint16_t)((CAT_SYSTEM_COLUMNS + 1) * sizeof(ColumnRef*))));
    db_current->catalog[1] = s;
  }
  return s;
}

void cat_state_free(void) {
  if (!db_current || !db_current->catalog[1]) return;
  // The column array is reached through the state and so must go first. A later cat_state call
  // would make a new, empty state.
  mem_free(static_cast<CatalogState*>(db_current->catalog[1])->columns);
  mem_free(db_current->catalog[1]);
  db_current->catalog[1] = nullptr;
}

TableStorage* cat_builtin_storage(uint16_t id) {
  // Tests the slot itself and not cat_state, which would create a state as a side effect.
  if (!db_current || !db_current->catalog[1] || id < 1 || id > CAT_BUILTIN_TABLES) return nullptr;
  TableDef* b = cat_state()->builtin[id];
  return b ? b->storage : nullptr;
}

// ---- Stretches and the system connection -------------------------------------------------

void cat_update_begin(void) { sched_enter_exclusive(); }
int16_t cat_update_end(void) { return sched_leave_exclusive(); }
void cat_set_system_connection(void) { conn_set_current(system_connection()); }

// Hands back the connection to restore, which the caller must pass to cat_leave_system_connection.
// Pairs may nest: an inner call gets the system connection as its saved one, and so its leave
// changes nothing for the outer caller.
Connection* cat_enter_system_connection(void) {
  Connection* saved = conn_current;
  sched_enter_exclusive();
  if (conn_current != system_connection()) conn_set_current(system_connection());
  return saved;
}

void cat_leave_system_connection(Connection* saved) {
  // The client's connection comes back before the stretch ends, so the switch itself still lies
  // inside it.
  if (saved != conn_current) conn_set_current(saved);
  sched_leave_exclusive();
}

// ---- Catalog rows ----------------------------------------------------------------------------

const uint8_t* cat_read_catalog_row(TableDef* builtin, const RowId* row, ValueVector** out) {
  // The vector is handed out even when the answer is null, so every caller has to free it. The
  // image belongs to the row read and must not be used after that without a page fix.
  Connection* saved = cat_enter_system_connection();
  ValueVector* v = vec_for_table(builtin);
  row_read_values(row, builtin, v);
  cat_leave_system_connection(saved);
  *out = v;
  // Any status pending here makes the answer null, even one raised before the call. Loading code
  // must therefore not carry an old status into a loop over catalog rows.
  if (err_pending() || !v->count) return nullptr;
  Value* first = vec_get(v, 0);
  if (is_null(first)) return nullptr;
  // Table 7 has no structure: its first column is the file id.
  return first->type->code == TYPE_STRUCTURE ? first->d.data : first->d.bytes;
}

uint8_t* cat_catalog_row_fix(uint16_t table, const RowId* row) {
  TableDef* b = cat_state()->builtin[table];
  ValueVector* v = nullptr;
  auto* image = const_cast<uint8_t*>(cat_read_catalog_row(b, row, &v));
  // The page gets a fix of its own before the vector goes. The caller gives it back through
  // cat_release_row_page after a change, or cat_catalog_row_release after only reading.
  if (image) page_add_fix(image);
  vec_free(v);
  return image;
}

uint8_t* cat_systable_find_for_update(uint16_t table, const RowId* row) {
  uint8_t* image = cat_catalog_row_fix(table, row);
  if (image) page_make_writable(image);
  return image;
}

void cat_release_row_page(uint8_t* image) {
  if (image) page_release_changed(image);
}

void cat_catalog_row_release(uint8_t* image) {
  if (image) page_release(image);
}

void cat_write_table_statistics(TableDef* table) {
  // Before the catalog is up, or after it has gone, there is nowhere to write and the call does
  // nothing. Temporary tables, the work table and tables without a catalog row are passed over
  // next.
  if (!db_current || !db_current->catalog[1] || !cat_state()->builtin[1]) return;
  if (table->kind == TABLE_KIND_TEMP || table->id == CAT_WORK_TABLE_ID || !table->catalog_row.page) return;
  uint8_t* image = cat_systable_find_for_update(1, &table->catalog_row);
  if (!image) return;
  auto* r = reinterpret_cast<TableRowImage*>(image);
  // The row is changed only while it still belongs to this table. Both fields have a fixed width,
  // so they are overwritten in place and the row keeps its size.
  if (r->table_id == table->id) {
    r->row_count = table->storage->row_count;
    r->last_page = table->storage->last_page;
  }
  cat_release_row_page(image);
}

int16_t cat_systable_insert_row(RowId* out, uint16_t table, const void* structure, const char* name,
                                const char* text3, Value* value4) {
  return cat_systable_insert_row_as(out, table, structure, name, text3, value4, 1);
}

int16_t cat_systable_insert_row_as(RowId* out, uint16_t table, const void* structure, const char* name,
                                   const char* text3, Value* value4, int16_t logged) {
  // Nothing is stored over a pending error (its row would stay unindexed).
  if (err_pending() || table < 1 || table > CAT_BUILTIN_TABLES) return 0;
  CatalogState* st = cat_state();
  TableDef* b = st->builtin[table];
  ValueVector* v = vec_for_table(b);
  // Every column starts as NULL, so whatever the caller leaves out is stored as NULL and not as
  // leftover bytes.
  for (uint16_t i = 0; i < v->count; i++) set_null(vec_get(v, i));
  Value* first = vec_get(v, 0);
  if (first->type->code == TYPE_STRUCTURE) set_host(first, structure, first->size);
  else set_host(first, structure, 2);
  auto put_text = [&](uint16_t i, const char* text) {
    if (!text || i >= v->count) return;
    char cut[129];
    // strncpy writes no NUL when the text has 128 characters or more, so the last byte is set by
    // hand. A null text or a column the table does not have leaves the row as it is.
    strncpy(cut, text, 128);
    cut[128] = 0;
    set_host(vec_get(v, i), cut, 0);
  };
  put_text(1, name);
  put_text(2, text3);
  // Only tables 1 and 2 have a fourth bootstrap column: the view or check text of a table, and the
  // default of a column.
  if (value4 && v->count > 3) {
    Value* target = vec_get(v, 3);
    type_assign(target, value4);
  }
  RowId row = {0, ROW_NO_SLOT};
  row_insert_image(&row, b, v);
  vec_free(v);
  if (err_pending()) return 0;
  // The keys of the loaded definition's indexes.
  TableDef* loaded = find_in_list(table);
  if (loaded && loaded->indexes) {
    // The row is read back through the loaded definition because index keys need the separate
    // columns, which the bootstrap definition shows only as one structure.
    ValueVector* r = vec_for_table(loaded);
    row_read_values(&row, loaded, r);
    for (IndexDef* ix = loaded->indexes; ix; ix = ix->next) {
      ValueVector* keys = dml_index_keys(ix, r);
      Status s = btree_insert(loaded, ix, keys, &row);
      mem_free(keys);
      if (!s) continue;
      // The tree may answer with a status without having raised it. It is recorded here so that
      // the caller finds an error pending, but an error already there is kept.
      if (!err_pending()) err_set_status_only(s);
      // Undo the keys already made and the row itself.
      Status pending = err_pending();
      // The pending error is set aside while the work is taken back, and raised again afterwards.
      // If the third index fails, the keys of the first two are deleted and then the row, so no
      // index entry is left pointing to a missing row.
      err_set(0);
      for (IndexDef* e = loaded->indexes; e != ix; e = e->next) {
        ValueVector* k = dml_index_keys(e, r);
        btree_delete(loaded, e, k, &row);
        mem_free(k);
      }
      vec_free(r);
      row_delete_now(&row, b);
      err_set_status_only(pending);
      return 0;
    }
    vec_free(r);
  }
  // Recorded only once the row and all its keys are in, since a failure above has already cleaned
  // up after itself. With logged 0 no undo record is made.
  if (logged) undo_record_insert(&row, b);
  if (out) *out = row;
  return 1;
}

// ---- Definitions from rows ---------------------------------------------------------------------

void cat_storage_first_page(TableRowImage* image) {
  // Tables 1 to 7 may already have storage from their bootstrap definition. The image then takes
  // over its pages and row count, so that both definitions name the same pages.
  if (image->table_id < 8 && image->table_id) {
    TableStorage* s = cat_builtin_storage(image->table_id);
    if (s && s->first_page) {
      image->first_page = s->first_page;
      image->last_page = s->last_page;
      image->row_count = s->row_count;
      return;
    }
  }
  uint8_t* p = page_new(dbfile_slot_base_page(image->file_id));
  // With no page to be had the image stays unchanged, so its first page is whatever the caller put
  // there.
  if (!p) return;
  auto* h = reinterpret_cast<PageHeader*>(p);
  h->kind = (uint8_t)((h->kind & ~PAGE_KIND_MASK) | PAGE_KIND_TABLE);
  h->owner = image->table_id;
  h->count = 0;
  h->data_start = db_current->body_length;
  h->link1 = h->link2 = 0;
  // An empty table is one page without links, so it is both first and last. The id has to be read
  // before the page is released.
  image->first_page = image->last_page = h->page_id;
  page_release_changed(p);
}

void cat_column_estimate_load(const TableDef* table, ColumnDef* column, uint32_t statistic) {
  // An estimate remembered in the hash goes before the catalog's figure, and 0 means that none is
  // remembered. The catalog figure is capped: 700 stays 700, while 30000 becomes 25600.
  uint16_t stored = table && db_current ? hash_est_lookup(estimate_column_word(table, column), nullptr) : 0;
  if (!stored) stored = (uint16_t)(statistic > 25600 ? 25600 : statistic);
  column->estimate[0] = column->estimate[1] = stored;
}

ColumnDef* cat_column_from_row(TableDef* table, const ColumnRowImage* row, const char* name,
                               const char* default_text) {
  // A domain number without a type falls back to string, so a column always gets a type that
  // exists.
  uint16_t domain = row->domain < TYPE_CODES && TypeTable[row->domain] ? row->domain : TYPE_STRING;
  uint8_t flags = 0;
  // Byte 0 of a stored flag is its length, so the character is in byte 1.
  if (row->nullable[1] == 'Y') flags |= COLUMN_NULLABLE;
  if (row->primary_key[1] == 'Y') flags |= COLUMN_PRIMARY_KEY;
  ColumnDef* c = cat_column_new(table, row->column_id, domain, row->width, row->scale, flags);
  cat_column_estimate_load(table, c, row->statistic);
  if (name) c->name = mem_name_intern_cstr(name);
  if (default_text) {
    size_t n = strlen(default_text);
    c->default_text = static_cast<char*>(mem_alloc(nullptr, MEM_TAG_BYTES, (uint16_t)(n + 1)));
    memcpy(c->default_text, default_text, n + 1);
    // The word is matched in any case. The mark on the table is what later makes
    // cat_load_table_indexes look for the greatest stored value.
    if (!strcasecmp(default_text, "autoincrement")) {
      c->flags |= COLUMN_AUTOINCREMENT;
      table->flags |= TABLE_AUTOINCREMENT;
    }
  }
  return c;
}

TableDef* cat_tabledef_from_rowid(const RowId* rowid) {
  CatalogState* st = cat_state();
  ValueVector* v = nullptr;
  const uint8_t* raw = cat_read_catalog_row(st->builtin[1], rowid, &v);
  if (!raw) {
    vec_free(v);
    return nullptr;
  }
  TableRowImage image;
  // A copy, because the values of a temporary table are changed below and the stored row must not
  // be.
  memcpy(&image, raw, sizeof image);
  const char* type = text_of(v, 2);
  bool temp = type && (!strncmp(type, "GBL TEMP", 8) || !strncmp(type, "LCL TEMP", 8));
  bool view = type && !strncmp(type, "VIEW", 4);
  bool delete_at_commit = false, has_key = false;
  // The row of a temporary table uses two page fields as switches: last_page 1 means that rows go
  // at commit, and primary_root 1 that there is a primary key. They must be read before they are
  // zeroed. The table then gets an empty page of its own in the temporary file, with no rows from
  // any other use.
  if (temp) {
    image.file_id = SLOT_TEMP;
    delete_at_commit = image.last_page == 1;
    has_key = image.primary_root == 1;
    image.last_page = image.primary_root = 0;
    image.first_page = 0;
    image.row_count = 0;
    cat_storage_first_page(&image);
  }
  TableDef* t = cat_tabledef_new(nullptr, reinterpret_cast<const uint8_t*>(&image), text_of(v, 1));
  if (temp) {
    t->kind = TABLE_KIND_TEMP;
    if (delete_at_commit) t->flags2 |= TXN_TABLE2_DELETE_AT_COMMIT;
    if (has_key) {
      // The key tree is made now and not taken from the row, which held only the switch. The
      // definition has to exist first, as the tree is created for it.
      image.primary_root = btree_create(t);
      cat_primary_key_new(t, reinterpret_cast<const uint8_t*>(&image));
    }
  } else if (view) {
    t->kind = TABLE_KIND_VIEW;
    t->flags |= TABLE_VIEW;
  }
  // The stored view query or check condition.
  Value* text = v->count > 3 ? vec_get(v, 3) : nullptr;
  if (!is_null(text) && text->d.data) {
    // Remembers whether an error was there before the parse, because a bad stored text must not
    // stop the table from loading.
    Status before = err_pending();
    StatementRecord* root = req_parse(text->d.data, view ? REQ_START_STATEMENT : REQ_START_CONDITION, nullptr);
    if (root) {
      // Unloaded until used; a parse holding a record that cannot be
      // relocated (a very long comment) stays loaded.
      t->text_heap = mem_heap_of(root);
      if (ptree_relocatable(root)) cat_table_text_unload(t);
    } else {
      // The definition does not parse: the table loads marked invalid.
      t->flags2 |= CAT_TABLE_INVALID;
    }
    // Clears what the parse raised, and the invalid mark remains as its trace. Left pending, the
    // error would make the following cat_read_catalog_row calls answer null and the table would
    // load without columns.
    if (!before) err_set(0);
  }
  // cat_write_table_statistics needs this id to find the row again, and does nothing for a table
  // without one.
  t->catalog_row = *rowid;
  vec_free(v);
  return t;
}

TableDef* cat_load_table_from_row(const RowId* row) {
  TableDef* t = cat_tabledef_from_rowid(row);
  if (!t) return nullptr;
  CatalogState* st = cat_state();
  StatementContext* c = st->contexts[2];
  tcur_key_equals(cat_system_column(CAT_COLUMN(2, 1)), &t->id);
  while (tcur_fetch_next(c)) {
    ValueVector* v = nullptr;
    const uint8_t* image = cat_read_catalog_row(st->builtin[2], pexec_current_row_id(c), &v);
    if (image)
      cat_column_from_row(t, reinterpret_cast<const ColumnRowImage*>(image), text_of(v, 1), text_of(v, 3));
    vec_free(v);
  }
  // Numbering and the primary key both work on the column list, so they wait until the last column
  // row has been read.
  cat_number_columns(t);
  cat_primary_key_load(t);
  return t;
}

int16_t cat_open_table_file(uint16_t file_id) {
  if (file_id == SLOT_TEMP || dbfile_slot_open(file_id)) return 1;
  // A slot that already has a status is not tried again.
  if (dbfile_slot_status(file_id)) return 0;
  StatementContext* c = cat_state()->contexts[7];
  if (!c) return 0;
  tcur_key_equals(cat_system_column(CAT_COLUMN(7, 1)), &file_id);
  char name[81] = {};
  bool found = false;
  while (tcur_fetch_next(c)) {
    ValueVector* v = nullptr;
    // Only the first name found is taken, but the loop still runs the shared cursor to its end.
    if (cat_read_catalog_row(cat_state()->builtin[7], pexec_current_row_id(c), &v) && !found) {
      if (const char* n = text_of(v, 1)) {
        strncpy(name, n, 80);
        found = true;
      }
    }
    vec_free(v);
  }
  if (found) dbfile_open_dbspace(name, file_id);
  return dbfile_slot_open(file_id) ? 1 : 0;
}

TableDef* cat_load_tables_from_cursor(Connection* client) {
  StatementContext* c = cat_state()->contexts[1];
  TableDef* result = nullptr;
  // Row ids first: loading a table reads other system tables.
  RowId rows[64];
  uint16_t n = 0;
  while (tcur_fetch_next(c)) {
    // At most 64 rows are loaded by one call. Further ones are fetched, so that the cursor reaches
    // its end, but not kept.
    if (n < 64) rows[n++] = *pexec_current_row_id(c);
  }
  for (uint16_t i = 0; i < n; i++) {
    TableDef* t = cat_load_table_from_row(&rows[i]);
    if (!t) continue;
    // A temporary table is compared with the client's own list and any other with the shared list,
    // so one connection never gets another's temporary table as a duplicate.
    TableDef* existing = t->kind == TABLE_KIND_TEMP ? nullptr : find_in_list(t->id);
    if (t->kind == TABLE_KIND_TEMP && client)
      for (TableDef* e = client->temp_tables; e && !existing; e = e->next)
        if (e->id == t->id) existing = e;
    // A definition already loaded wins and the new copy is freed. The copy is freed as well when
    // the file of the table cannot be opened, and then there is nothing to return for this row.
    if (existing || !cat_open_table_file(t->file_id)) {
      cat_tabledef_free(t);
      t = existing;
    } else if (t->kind == TABLE_KIND_TEMP) {
      t->next = client ? client->temp_tables : nullptr;
      if (client) client->temp_tables = t;
    } else {
      t->next = *table_list();
      *table_list() = t;
    }
    // The first usable table is the answer, but the others stay loaded too, which matters when
    // several owners have a table of the same name.
    if (!result) result = t;
  }
  return result;
}

static TableDef* load_by_key(uint16_t g, const void* key, const char* text) {
  CatalogState* st = cat_state();
  // Without a context on table 1 the catalog is not up yet, and no table can be found.
  if (!st->contexts[1]) return nullptr;
  // Read before the switch, since afterwards conn_current is the system connection and the owner
  // of temporary tables could not be told.
  Connection* client = conn_current;
  Connection* saved = cat_enter_system_connection();
  if (text) tcur_key_equals_text(cat_system_column(g), text);
  else tcur_key_equals(cat_system_column(g), key);
  TableDef* t = cat_load_tables_from_cursor(client == conn_system ? nullptr : client);
  cat_leave_system_connection(saved);
  return t;
}

TableDef* cat_load_table_by_id(uint16_t id) { return load_by_key(CAT_COLUMN(1, 1), &id, nullptr); }

// Column 8 of table 1 is the table name. The key has no owner, so all tables of that name are
// loaded and the caller has to choose among them.
TableDef* cat_load_tables_by_name(const char* name) { return load_by_key(CAT_COLUMN(1, 8), nullptr, name); }

namespace {

// The referenced key of a foreign key in the primary table as the current
// connection has it: its primary key or UNIQUE constraint over the key's
// primary columns; the foreign key takes its tree.
void fk_take_connection_tree(TableDef* table, IndexDef* fk) {
  Status s = 0;
  // A table that refers to itself is used directly and takes no extra use, which is why the end of
  // this function releases only another table.
  TableDef* primary = fk->owner == table->id ? table : cat_table_use(fk->owner, &s);
  if (!primary) return;
  if (primary != table) cat_load_table_indexes(primary);
  for (IndexDef* ix = primary->indexes; ix; ix = ix->next) {
    bool referable = (ix->flags & INDEX_PRIMARY_KEY) ||
                     (ix->flags & (INDEX_UNIQUE | INDEX_CONSTRAINT)) == (INDEX_UNIQUE | INDEX_CONSTRAINT);
    if (!referable || (ix->flags & INDEX_FOREIGN_KEY) || ix->key_count != fk->key_count) continue;
    // The columns may stand in any order: a foreign key on primary columns 2 and 5 matches a key
    // on 5 and 2, as the counts are equal and each column is found. The mask takes off the
    // ascending bit that shares the field with the column id.
    bool same = true;
    for (uint16_t i = 0; i < fk->key_count && same; i++) {
      bool found = false;
      for (uint16_t j = 0; j < ix->key_count && !found; j++)
        found = ix->keys[j].column && ix->keys[j].column->column_id == (fk->keys[i].id_order & 0x7FFF);
      same = found;
    }
    if (same) {
      fk->root = ix->root;
      break;
    }
  }
  if (primary != table) cat_table_release(primary);
}

}  // namespace

void cat_load_table_indexes(TableDef* table) {
  CatalogState* st = cat_state();
  // Context 7 stands for all of the first seven, because cat_load_at_start attaches every one of
  // them before it loads any index.
  if (!st->contexts[7] || (table->flags & TABLE_INDEXES_LOADED) || (table->flags & TABLE_DECLARED_TEMP)) return;
  Connection* saved = cat_enter_system_connection();
  // Set before the work starts, so a call that comes back to this table while it is being loaded
  // returns at the test above.
  table->flags |= TABLE_INDEXES_LOADED;
  auto column_of = [&](uint16_t id) -> ColumnDef* {
    for (ColumnDef* c = table->columns; c; c = c->next)
      if (c->column_id == id) return c;
    return nullptr;
  };
  // Indexes.
  StatementContext* c3 = st->contexts[3];
  tcur_key_equals(cat_system_column(CAT_COLUMN(3, 1)), &table->id);
  IndexDef* made[64];
  uint16_t count = 0;
  while (tcur_fetch_next(c3)) {
    ValueVector* v = nullptr;
    const uint8_t* raw = cat_read_catalog_row(st->builtin[3], pexec_current_row_id(c3), &v);
    if (raw && count < 64) {
      auto* r = reinterpret_cast<const IndexRowImage*>(raw);
      IndexDef* ix = cat_index_def_alloc(table, 0);
      ix->flags = (uint8_t)((ix->flags & ~(INDEX_CONSTRAINT | INDEX_PRIMARY_KEY)) | INDEX_ORDINARY);
      ix->id = r->index_id;
      // The stored root is not used for a temporary table. It gets a new tree below, once the
      // index is on the table's list.
      ix->root = table->kind == TABLE_KIND_TEMP ? 0 : r->root;
      // 'N' is a plain index, 'U' a UNIQUE constraint and anything else, such as 'Y', a unique
      // index. The difference between the last two decides whether fk_take_connection_tree may use
      // it as a referenced key.
      if (r->unique[1] == 'N') ix->flags &= (uint8_t)~INDEX_UNIQUE;
      else if (r->unique[1] == 'U') ix->flags |= INDEX_CONSTRAINT | INDEX_UNIQUE;
      else ix->flags |= INDEX_UNIQUE;
      ix->owner = r->creator;
      if (const char* n = text_of(v, 1)) ix->name = mem_name_intern_cstr(n);
      made[count++] = ix;
    }
    vec_free(v);
  }
  for (uint16_t i = 0; i < count; i++) {
    IndexDef* ix = made[i];
    cat_index_append(table, ix);
    if (table->kind == TABLE_KIND_TEMP) ix->root = btree_create(table);
    StatementContext* c4 = st->contexts[4];
    tcur_key_equals(cat_system_column(CAT_COLUMN(4, 1)), &table->id);
    tcur_key_equals(cat_system_column(CAT_COLUMN(4, 2)), &ix->id);
    while (tcur_fetch_next(c4)) {
      ValueVector* v = nullptr;
      const uint8_t* raw = cat_read_catalog_row(st->builtin[4], pexec_current_row_id(c4), &v);
      if (raw) {
        auto* r = reinterpret_cast<const IndexColumnRowImage*>(raw);
        ColumnDef* col = column_of(r->column_id);
        // Setting a key column can give back a different definition, so ix must be taken anew each
        // time. Rows that name an unknown column are passed over.
        if (col && r->sequence < 64) ix = cat_index_set_key(table, ix, col, r->sequence, r->order[1] == 'A');
      }
      vec_free(v);
    }
    // The prefix is worked out from the whole key, so this waits until the last column has been
    // set.
    cat_index_key_prefix(ix);
    ix->flags2 |= INDEX_KEYS_RESOLVED;
  }
  // Foreign keys.
  StatementContext* c5 = st->contexts[5];
  tcur_key_equals(cat_system_column(CAT_COLUMN(5, 1)), &table->id);
  // The array is used again for the foreign keys, whose index entries are already on the table's
  // list.
  count = 0;
  while (tcur_fetch_next(c5)) {
    ValueVector* v = nullptr;
    const uint8_t* raw = cat_read_catalog_row(st->builtin[5], pexec_current_row_id(c5), &v);
    if (raw && count < 64) {
      made[count++] = cat_fk_from_row(table, reinterpret_cast<const ForeignKeyRowImage*>(raw), text_of(v, 1));
    }
    vec_free(v);
  }
  for (uint16_t i = 0; i < count; i++) {
    IndexDef* fk = made[i];
    cat_index_append(table, fk);
    StatementContext* c6 = st->contexts[6];
    tcur_key_equals(cat_system_column(CAT_COLUMN(6, 1)), &table->id);
    tcur_key_equals(cat_system_column(CAT_COLUMN(6, 2)), &fk->id);
    uint16_t n = 0;
    while (tcur_fetch_next(c6)) {
      ValueVector* v = nullptr;
      const uint8_t* raw = cat_read_catalog_row(st->builtin[6], pexec_current_row_id(c6), &v);
      if (raw && n < 64) {
        IndexDef* grown = cat_fk_column_from_row(table, fk, reinterpret_cast<const ForeignKeyColumnRowImage*>(raw));
        // A row whose column is not in the table leaves the key count as it was, so n counts only
        // the columns really added.
        if (grown->key_count > n) n++;
        fk = grown;
      }
      vec_free(v);
    }
    // The referenced table (on the system connection: no use registered).
    cat_fk_resolve_primary(fk);
  }
  cat_load_triggers(table);
  cat_leave_system_connection(saved);
  // A catalog temporary table's foreign keys keep their entries in the
  // referenced key's tree as this connection has it: the stored root named
  // the tree of the connection that made the key.
  if (table->kind == TABLE_KIND_TEMP && conn_current != conn_system)
    for (IndexDef* fk = table->indexes; fk; fk = fk->next)
      if (fk->flags & INDEX_FOREIGN_KEY) fk_take_connection_tree(table, fk);
  // Runs last, after the system connection has been left, because it scans the table itself and
  // not the catalog.
  if (table->flags & TABLE_AUTOINCREMENT) cat_load_autoincrement_max(table);
}

void cat_load_autoincrement_max(TableDef* table) {
  // Each marked column costs a scan of the whole table.
  for (ColumnDef* col = table->columns; col; col = col->next) {
    if (!(col->flags & COLUMN_AUTOINCREMENT)) continue;
    // The greatest stored value, by a scan of the table.
    struct Max {
      TableDef* t;
      ColumnDef* c;
      uint32_t best;
    } m = {table, col, 0};
    tscan_each_row(
        table, 0,
        [](const RowId* row, void* p) -> Status {
          auto* m = static_cast<Max*>(p);
          ValueVector* v = vec_for_table(m->t);
          row_read_values(row, m->t, v);
          Value* x = vec_get(v, m->c->position);
          if (!is_null(x)) {
            int32_t n = m->c->type->code == TYPE_SMALLINT ? x->d.i16 : x->d.i32;
            // Only positive values count: -5, 3 and 17 give 17, and a table that is empty or holds
            // only NULLs and negatives gives 0.
            if (n > 0 && (uint32_t)n > m->best) m->best = (uint32_t)n;
          }
          vec_free(v);
          return STATUS_OK;
        },
        &m);
    col->autoincrement_max = m.best;
  }
}

// ---- Foreign-key definitions -------------------------------------------------------------

IndexDef* cat_fk_from_row(TableDef* table, const ForeignKeyRowImage* r, const char* role) {
  IndexDef* fk = cat_index_def_alloc(table, 0);
  fk->flags = INDEX_CONSTRAINT | INDEX_FOREIGN_KEY;
  // On a foreign key this bit carries the nulls flag of its row, while cat_load_table_indexes sets
  // it on every ordinary index.
  if (r->nullable[1] == 'Y') fk->flags |= INDEX_ORDINARY;
  if (r->check_on_commit[1] == 'Y') fk->flags |= INDEX_CHECK_AT_COMMIT;
  fk->id = r->key_id;
  fk->root = r->root;
  // For a foreign key the owner field holds the id of the referenced table. For an index it holds
  // the creator, so check the foreign-key flag before reading it.
  fk->owner = r->primary_table_id;
  if (role) fk->name = mem_name_intern_cstr(role);
  return fk;
}

IndexDef* cat_fk_column_from_row(TableDef* table, IndexDef* fk, const ForeignKeyColumnRowImage* r) {
  ColumnDef* col = nullptr;
  for (ColumnDef* c = table->columns; c && !col; c = c->next)
    if (c->column_id == r->column_id) col = c;
  if (!col) return fk;
  uint16_t n = fk->key_count;
  // Ordered by primary column id: before the first equal or greater.
  uint16_t at = 0;
  while (at < n && (fk->keys[at].id_order & 0x7FFF) < r->primary_column_id) at++;
  // The key first grows by one entry at its end, which may move the definition, so fk is taken
  // anew. The entries from the insertion point then shift up by one. With primary columns 1 and 4
  // present and 3 arriving, 4 moves from slot 1 to slot 2 and 3 goes into slot 1.
  fk = cat_index_set_key(table, fk, col, n, 1);
  memmove(&fk->keys[at + 1], &fk->keys[at], (n - at) * sizeof(IndexKeyColumn));
  fk->keys[at].column = col;
  fk->keys[at].id_order = (uint16_t)(r->primary_column_id | INDEX_KEY_ASCENDING);
  return fk;
}

void cat_fk_resolve_primary(IndexDef* fk) {
  Status s = 0;
  TableDef* primary = cat_table_use(fk->owner, &s);
  // The use is taken only to copy the null count and is given back at once. If the referenced
  // table cannot be had, the key stays marked unresolved, but its prefix is worked out all the
  // same.
  if (primary) {
    fk->nullable_count = primary->nullable_count;
    fk->flags2 |= INDEX_KEYS_RESOLVED;
    cat_table_release(primary);
  } else {
    fk->flags2 &= (uint8_t)~INDEX_KEYS_RESOLVED;
  }
  cat_index_key_prefix(fk);
}

// ---- Start and stop ---------------------------------------------------------------------------

void cat_build_builtin_tables(void) {
  // The bootstrap definitions are kept by id in the state and not on the table list, which starts
  // empty so that the real definitions of the same tables can go on it.
  CatalogState* st = cat_state();
  for (uint16_t t = 1; t <= CAT_BUILTIN_TABLES; t++) {
    TableDef* def = cat_tabledef_new(nullptr, reinterpret_cast<const uint8_t*>(&cat_static_tables[t - 1]), nullptr);
    def->use_count = 1;
    for (const CatStaticColumn& c : cat_static_columns) {
      if (c.table != t) continue;
      ColumnRowImage row = {};
      row.table_id = t;
      // Makes up the stored form of a column row, flags with their length byte included, so that
      // the ordinary loader can build bootstrap columns too.
      row.column_id = c.column_id;
      row.primary_key[0] = 1;
      row.primary_key[1] = 'N';
      row.domain = c.domain;
      row.nullable[0] = 1;
      row.nullable[1] = c.nullable ? 'Y' : 'N';
      row.width = c.width;
      cat_column_from_row(def, &row, nullptr, nullptr);
    }
    cat_number_columns(def);
    st->builtin[t] = def;
  }
  *table_list() = nullptr;
}

int16_t cat_load_at_start(void) {
  CatalogState* st = cat_state();
  cat_build_builtin_tables();
  Connection* saved = cat_enter_system_connection();
  st->highest_table_id = 0;
  st->temp_id_counter = CAT_TEMP_ID_START;
  each_row(st->builtin[1], [&](const RowId* row, const uint8_t* raw, ValueVector* v) {
    auto* r = reinterpret_cast<const TableRowImage*>(raw);
    // Ids from the temporary range are left out, as they have a counter of their own and would
    // push the next table id into that range.
    if (r->table_id > st->highest_table_id && r->table_id < CAT_TEMP_ID_START) st->highest_table_id = r->table_id;
    if (r->table_id >= 1 && r->table_id <= CAT_BUILTIN_TABLES) {
      TableDef* t = cat_tabledef_new(nullptr, raw, text_of(v, 1));
      t->use_count = 1;
      t->catalog_row = *row;
      t->next = *table_list();
      *table_list() = t;
    }
    const char* name = text_of(v, 1);
    // Procedures count as present only if table 15 has this name and creator 0, so a user's table
    // with that id does not pass for it. cat_init_next_ids depends on the answer.
    if (r->table_id == 15 && r->creator == 0 && name && !strncmp(name, "SYSPROCEDURE", 12)) st->has_procedures = 1;
    return true;
  });
  // Every column row of tables 1-7 is read, not only their first 50: a
  // column added to one of them later lies further on in table 2, and
  // stopping early would lose it from the definition at the next start.
  each_row(st->builtin[2], [&](const RowId*, const uint8_t* raw, ValueVector* v) {
    auto* r = reinterpret_cast<const ColumnRowImage*>(raw);
    if (r->table_id < 1 || r->table_id > CAT_BUILTIN_TABLES) return true;
    // The definitions must already be on the list from the scan of table 1, as a column row
    // without its table is dropped here.
    if (TableDef* t = find_in_list(r->table_id)) cat_column_from_row(t, r, text_of(v, 1), text_of(v, 3));
    return true;
  });
  for (TableDef* t = *table_list(); t; t = t->next) {
    cat_number_columns(t);
    cat_primary_key_load(t);
  }
  // All contexts are attached in a loop of their own before the next loop loads indexes, because
  // loading the indexes of any one table reads several system tables.
  for (TableDef* t = *table_list(); t; t = t->next) {
    tcur_systable_attach(t);
    t->use_count = 1;
  }
  for (TableDef* t = *table_list(); t; t = t->next) cat_load_table_indexes(t);
  txn_set_stats_writer(stats_writer);
  cat_leave_system_connection(saved);
  return 1;
}

void engine_release_system_tables(void) {
  if (!db_current || !db_current->catalog[1]) return;
  CatalogState* st = cat_state();
  for (uint16_t n = 1; n <= CAT_SYSTEM_TABLES; n++) {
    StatementContext* c = st->contexts[n];
    if (!c) continue;
    TableCursor* cur = c->main_block->cursors;
    if (cur && cur->table) {
      // A system table counts as in use and may be pinned while its context lives. Both marks go
      // here, so that cat_unload_at_stop frees the table and does not keep it.
      cur->table->use_count = 0;
      cur->table->flags &= (uint8_t)~TABLE_PINNED;
    }
    tcur_context_free(c);
    st->contexts[n] = nullptr;
  }
  // The entries pointed to column references of the contexts just freed.
  for (uint16_t g = 0; g <= CAT_SYSTEM_COLUMNS; g++) st->columns[g] = nullptr;
}

void cat_unload_at_stop(void) {
  if (!db_current || !db_current->catalog[1]) return;
  Connection* saved = conn_current;
  conn_set_current(system_connection());
  // Must come before the walk over the list, which keeps any table that is still pinned and in
  // use.
  engine_release_system_tables();
  txn_restore_table_counts();
  longval_release_work_table();
  CatalogState* st = cat_state();
  // The cached procedures go with the database (their body heaps too).
  cat_free_released_tabledefs();
  TableDef* pinned = nullptr;
  while (TableDef* t = *table_list()) {
    *table_list() = t->next;
    if ((t->flags & TABLE_PINNED) && t->use_count) {
      t->next = pinned;
      pinned = t;
    } else {
      t->next = nullptr;
      cat_tabledef_free(t);
    }
  }
  for (uint16_t n = 1; n <= CAT_BUILTIN_TABLES; n++) {
    if (st->builtin[n]) cat_tabledef_free(st->builtin[n]);
    st->builtin[n] = nullptr;
  }
  *table_list() = pinned;
  txn_set_stats_writer(nullptr);
  // Tables that stay behind still use interned names and the catalog state, so these are freed
  // only when no table is left.
  if (!pinned) {
    cat_state_free();
    mem_names_free_all();
  }
  conn_set_current(saved);
}

int16_t cat_unload_unused_tables(void) {
  // The page cache calls this when it wants memory, and saving statistics below uses pages itself.
  // A call that comes in from there returns 0 at once.
  if (reclaim_busy) return 0;
  reclaim_busy = true;
  Database* remembered = db_current;
  int16_t freed = 0;
  for (uint16_t n = 0; n < db_table_count; n++) {
    if (!db_table[n] || !dbfile_select((uint8_t)n)) continue;
    for (TableDef* t = *table_list(); t;) {
      TableDef* next = t->next;
      if (!(t->flags & TABLE_PINNED) && t->id >= CAT_FIRST_USER_TABLE) {
        // The counts exist only in the definition until they are written to the catalog row, so
        // they are saved before it is freed.
        txn_save_table_statistics(t);
        cat_tabledef_free(t);
        freed = 1;
      }
      t = next;
    }
  }
  reclaim_busy = false;
  // Walking the databases changed db_current, and the caller must find its own database selected
  // again.
  if (remembered) dbfile_set_current(remembered->number);
  else db_current = nullptr;
  return freed;
}

void cat_init_next_ids(void) {
  CatalogState* st = cat_state();
  st->procedures = nullptr;
  if (!st->has_procedures) return;
  // 85 is the global number of column 1 of table 15, as tables 1 to 14 have 84 columns. Adding 5
  // for table 15 and 9 for table 16 gives 99, the first column of table 17.
  st->highest_procedure_id = cat_max_id_in_systable(15, 85);
  st->highest_trigger_id = cat_max_id_in_systable(17, 99);
}

uint16_t cat_max_id_in_systable(uint16_t n, uint16_t g) {
  cat_update_begin();
  StatementContext* c = tcur_systable_open(n);
  uint16_t best = 0;
  if (c) {
    ColumnRef* ref = cat_system_column(g);
    // The column has to be asked for before the first fetch, so that each row delivers its value.
    tcur_fetch_column(ref);
    while (tcur_fetch_next(c)) {
      Value* v = tcur_column_value(ref);
      // Ids are stored as signed smallints but compared unsigned: a stored -1 is 65535 and so
      // counts as the greatest, not the smallest. No rows, or no such table, gives 0.
      if (!is_null(v) && (uint16_t)v->d.i16 > best) best = (uint16_t)v->d.i16;
    }
    tcur_systable_close(c);
  }
  cat_update_end();
  return best;
}

// ---- System-table contexts ------------------------------------------------------------------------

void tcur_systable_attach(TableDef* table) {
  CatalogState* st = cat_state();
  uint16_t n = table->id;
  if (st->contexts[n]) tcur_context_free(st->contexts[n]);
  StatementContext* c = tcur_context_new(nullptr);
  TableCursor* cur = tcur_cursor_new(c, table, nullptr);
  tcur_add_all_column_refs(cur);
  if (cat_table_acquire(table)) engine_assert_fail(50400);
  for (ColumnRef* r = cur->column_refs; r; r = r->next) {
    // Table 2 starts at 12, so its column 9 gets 12 + 9 - 1 = 20. A column beyond the known layout
    // gets no entry, since its number would belong to the next table.
    uint16_t g = (uint16_t)(cat_systable_base[n] + r->column->column_id - 1);
    if (r->column->column_id >= 1 && r->column->column_id <= cat_systable_columns[n]) st->columns[g] = r;
  }
  st->contexts[n] = c;
}

StatementContext* tcur_systable_open(uint16_t n) {
  if (n == 0 || n > CAT_SYSTEM_TABLES) return nullptr;
  CatalogState* st = cat_state();
  // An open context is shared and handed out as it is, so two callers on the same table would move
  // the same cursor.
  if (st->contexts[n]) return st->contexts[n];
  Connection* saved = cat_enter_system_connection();
  Status s = 0;
  TableDef* t = cat_table_use(n, &s);
  if (t) {
    tcur_systable_attach(t);
    cat_load_table_indexes(t);
  }
  cat_leave_system_connection(saved);
  return st->contexts[n];
}

void tcur_systable_close(StatementContext* context) {
  if (!context) return;
  CatalogState* st = cat_state();
  TableCursor* cur = context->main_block->cursors;
  uint16_t n = cur && cur->table ? cur->table->id : 0;
  // The contexts of the first seven tables last as long as the database and are only reset, as is
  // any context that is not the registered one. Others are freed, and their column numbers are
  // cleared first: for table 15 these are 85 to 89.
  if (n <= CAT_BUILTIN_TABLES || n > CAT_SYSTEM_TABLES || st->contexts[n] != context) {
    tcur_context_reset(context);
    return;
  }
  for (uint16_t g = cat_systable_base[n]; g < cat_systable_base[n + 1]; g++) st->columns[g] = nullptr;
  st->contexts[n] = nullptr;
  tcur_context_free(context);
}

ColumnRef* cat_system_column(uint16_t g) {
  // Null also comes back for a valid number while the system table it belongs to has no context
  // open.
  if (g == 0 || g > CAT_SYSTEM_COLUMNS) return nullptr;
  return cat_state()->columns[g];
}

TableCursor* tcur_cursor_by_name(StatementContext* context, const uint16_t* owners, const char* name,
                                 const char* correlation) {
  Status s = 0;
  TableDef* t = cat_table_use_by_name(owners, name, &s);
  if (!t) {
    if (!err_pending()) {
      // A lock conflict keeps its own status, because the table does exist. Every other failure is
      // reported as an unknown table, unless an error is already pending.
      if (s == CAT_STATUS_LOCK_CONFLICT) err_set_text(s, name);
      else err_set_text(STATUS_TABLE_NOT_FOUND, name);
    }
    return nullptr;
  }
  // Only a view is refused here, as it cannot be read without its query. A table with a bad check
  // text can still be opened, and cat_table_check_change refuses the changes to it.
  if ((t->flags2 & CAT_TABLE_INVALID) && t->kind == TABLE_KIND_VIEW) {
    cat_report_invalid(t);
    cat_table_release(t);
    return nullptr;
  }
  cat_load_table_indexes(t);
  return tcur_cursor_new(context, t, correlation);
}

void cat_report_invalid(TableDef* table) {
  if (!err_pending()) err_set_text(CAT_STATUS_INVALID_DEFINITION, table->name ? table->name->text : "");
}

int16_t cat_table_check_change(TableDef* table) {
  if (!table || !(table->flags2 & CAT_TABLE_INVALID)) return 1;
  cat_report_invalid(table);
  return 0;
}

// ---- The stored text heap -------------------------------------------------------------------------

void cat_table_text_load(TableDef* table) {
  if (table->text_heap && (table->flags2 & CAT_TEXT_UNLOADED)) {
    // The heap may come back at another address, so the pointer is stored again. Pointers into the
    // heap from before an unload must not be kept.
    MemHeap* heap = table->text_heap;
    mem_heap_load(&heap);
    table->text_heap = heap;
    table->flags2 &= (uint8_t)~CAT_TEXT_UNLOADED;
  }
}

void cat_table_text_unload(TableDef* table) {
  // The flag makes load and unload safe to repeat, since each acts only when the heap is in the
  // other state.
  if (table->text_heap && !(table->flags2 & CAT_TEXT_UNLOADED)) {
    MemHeap* heap = table->text_heap;
    mem_heap_unload(&heap);
    table->text_heap = heap;
    table->flags2 |= CAT_TEXT_UNLOADED;
  }
}

}  // extern "C"

// The page cache frees unused table definitions, and a reversal loads a
// table's index definitions, through hooks.
static const int cat_cache_hooks = [] {
  // Runs once while static objects are set up, so the hooks need no call from the start code. The
  // variable exists only to make that happen.
  cache_unload_tables_hook = cat_unload_unused_tables;
  undo_load_indexes_hook = cat_load_table_indexes;
  return 0;
}();
