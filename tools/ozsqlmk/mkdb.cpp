// The database builder.
#include "mkdb.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/catalog/catalog.h"
#include "engine/statements/dml.h"
#include "engine/statements/options.h"
#include "engine/catalog/systables.h"
#include "engine/catalog/pwhash.h"
#include "engine/catalog/users.h"
#include "engine/storage/rowlock.h"
#include "engine/values/collation.h"
#include "engine/base/typeops.h"
#include "engine/base/valvec.h"
#include "engine/values/valtext.h"
#include "engine/storage/tablescan.h"
#include "engine/base/conn.h"
#include "engine/base/fatal.h"
#include "engine/base/msgwin.h"
#include "engine/base/task.h"
#include "engine/storage/btree.h"
#include "engine/storage/cache.h"
#include "engine/storage/dbfile.h"
#include "engine/storage/freepage.h"
#include "engine/base/memheap.h"
#include "engine/storage/osfile.h"
#include "engine/storage/pageaccess.h"
#include "engine/storage/pagefmt.h"
#include "engine/storage/rowimage.h"
#include "engine/storage/txn.h"
#include "win16/dosrt.h"

#include <vector>

namespace ozsqlmk {

namespace {

using Col = SysColumnLayout;
using Index = SysIndexLayout;
// A reference to an array of a stated size binds just to an array of exactly that size, so a
// layout that disagrees with its total does not compile. It also keeps sizeof and range loops
// working on the real array, which a pointer would lose.
constexpr const SysColumnLayout (&kColumns)[cat_system_column_total] = cat_system_column_layout;
constexpr const SysIndexLayout (&kIndexes)[cat_system_index_total] = cat_system_index_layout;

// Turns a layout's column kind into the type code and width that the column rows and the in-memory
// definitions both use, so that the two agree. A kind not listed leaves the outputs as they were,
// and both callers start them at zero.
void type_of(SysColumnKind k, uint16_t* domain, uint16_t* width) {
  switch (k) {
    case SYSCOL_ID: *domain = TYPE_SMALLINT, *width = 2; break;
    case SYSCOL_INT: *domain = TYPE_INT, *width = 4; break;
    case SYSCOL_NAME: *domain = TYPE_STRING, *width = 128; break;
    case SYSCOL_FLAG: *domain = TYPE_STRING, *width = 1; break;
    case SYSCOL_STR10: *domain = TYPE_STRING, *width = 10; break;
    case SYSCOL_STR80: *domain = TYPE_STRING, *width = 80; break;
    case SYSCOL_TEXT: *domain = TYPE_LONG_VARCHAR, *width = 32767; break;
    case SYSCOL_BIN: *domain = TYPE_LONG_BINARY, *width = 32767; break;
  }
}

// Writes a one-character text as the row images hold it, a length byte of 1 and then the
// character. The field needs room for both bytes.
void flag(char* f, char c) {
  f[0] = 1;
  f[1] = c;
}

// Thrown for a step of the build that can't go on. write_database catches it inside the protected
// task and uses the text as the reason it reports.
struct Failure {
  std::string text;
};

bool exists(const std::string& path) {
  struct stat st;
  // lstat looks at the name itself, so a symbolic link whose target is gone still counts as
  // existing and is not replaced. A name that can't be looked up at all counts as free.
  return lstat(path.c_str(), &st) == 0;
}

// ---- Values of a row vector of a loaded definition --------------------------------------------

ValueVector* row_for(TableDef* t) {
  // All columns start out as NULL, so a caller sets just those that have a value. A user's
  // password column, for example, stays NULL when no stored hash is given.
  ValueVector* v = vec_for_table(t);
  for (uint16_t i = 0; i < v->count; i++) {
    Value* x = vec_get(v, i);
    type_clear(x);
    x->state = (uint8_t)((x->state | VAL_NULL) & ~VAL_VALID);
  }
  return v;
}

// Finds a value by the column's id in the catalog, which need not be its place in the vector.
// put_int and put_bytes use the result directly, so the id they are given must be one of the
// table's columns.
Value* slot(TableDef* t, ValueVector* v, uint16_t column_id) {
  for (ColumnDef* c = t->columns; c; c = c->next)
    if (c->column_id == column_id) return vec_get(v, c->position);
  return nullptr;
}

void put_int(TableDef* t, ValueVector* v, uint16_t id, int32_t n) {
  Value* x = slot(t, v, id);
  type_clear(x);
  // The column's own type picks the width: a SMALLINT takes the low 16 bits of the number,
  // anything else the full 32.
  if (x->type->code == TYPE_SMALLINT) x->d.i16 = (int16_t)n;
  else x->d.i32 = n;
  x->state = (uint8_t)((x->state | VAL_VALID) & ~VAL_NULL);
}

void put_bytes(TableDef* t, ValueVector* v, uint16_t id, const void* data, uint32_t n) {
  Value* x = slot(t, v, id);
  type_clear(x);
  if (x->type->kind & TYPE_KIND_LONG) {
    // A long value's host form: its 32-bit length, then the bytes.
    static uint8_t host[4 + 1024];
    // A long value is cut at 1024 bytes, the room after the length in the buffer. The collation
    // record is exactly that long and so goes in whole.
    if (n > 1024) n = 1024;
    memcpy(host, &n, 4);
    memcpy(host + 4, data, n);
    type_from_host(x, host, 0);
  } else {
    type_from_host(x, data, (uint16_t)n);
  }
  x->state = (uint8_t)((x->state | VAL_VALID) & ~VAL_NULL);
}

void put_text(TableDef* t, ValueVector* v, uint16_t id, const char* text) {
  // The closing zero byte is not stored. An empty text gives a valid value of length 0, not a
  // NULL.
  put_bytes(t, v, id, text, (uint32_t)strlen(text));
}

void store(TableDef* t, ValueVector* v) {
  RowId r = {0, ROW_NO_SLOT};
  // The row goes in first, because its index entries need the row id that this call fills in;
  // until then the id names no slot. The vector is freed on success and on failure alike, so a
  // caller must not use it after store().
  row_insert_image(&r, t, v);
  if (!err_pending()) dml_index_insert_all(t, v, &r);
  vec_free(v);
  if (err_pending()) throw Failure{"a row of a system table could not be stored"};
}

// ---- The writer, inside the engine --------------------------------------------------------------

struct Writer {
  const Options& o;
  uint16_t tables;  // 14 or 18
  // Indexed by table number, so the 19 places serve tables 1 to 18 and the first stays unused.
  // table_rows_1 fills in where each row went, and bootstrap_statistics returns to the rows of the
  // built-in tables.
  RowId table_rows[19] = {};
  // Indexed by the entry's place in kIndexes, not by index id. index_rows_3_4 fills it and
  // build_bootstrap_indexes reads it, so both must count the entries in the same way.
  PageId roots[sizeof kIndexes / sizeof kIndexes[0]] = {};

  explicit Writer(const Options& options) : o(options), tables(options.procedures ? 18 : 14) {}

  void bootstrap_pages() {
    CatalogState* st = cat_state();
    // Tables 1 and 2 start on pages 1 and 2, as the bootstrap has them: the
    // new file (its header page only) grows by one page at a time for them,
    // before its first group of free pages with its list page is made.
    DbFile* file = dbfile_slot(SLOT_DATABASE);
    // A page count of 1 is the header page alone. Anything more would give the first two tables
    // other page numbers than 1 and 2.
    if (file->page_count != 1 || file->alloc_list->count) throw Failure{"the new file is not empty"};
    file->alloc_list->next = 0;
    // The entries of a braced list are evaluated from left to right, so the two pages are taken
    // one after the other.
    uint8_t* pages[2] = {page_new(0), page_new(0)};
    // With both pages taken, allocation continues at the present end of the file, and later
    // requests get their groups of free pages.
    file->alloc_list->next = file->base + file->page_count;
    for (uint8_t* p : pages) {
      auto* h = reinterpret_cast<PageHeader*>(p);
      if (h->page_id != 1 && h->page_id != 2) throw Failure{"the first pages are not 1 and 2 (" + std::to_string(h->page_id) + ")"};
      h->kind = (uint8_t)((h->kind & ~PAGE_KIND_MASK) | PAGE_KIND_TABLE);
      // For these two the page number is also the table number, so it can be written as the page's
      // owner.
      h->owner = (uint16_t)h->page_id;
      h->count = 0;
      // An empty page: no rows, and the data starts at the very end of the body.
      h->data_start = db_current->body_length;
      h->link1 = h->link2 = 0;
    }
    // The loop above would accept the same page twice, so this makes sure that they are two
    // different ones.
    if (pages[0] == pages[1]) throw Failure{"the first pages are not 1 and 2"};
    for (uint8_t* p : pages) page_release_changed(p);
    cat_build_builtin_tables();
    // Tables 1 and 2 already own their pages, so the other built-in tables get theirs here. The
    // image is a copy that just receives the page number; first and last page are the same while a
    // table has one page.
    for (uint16_t t = 3; t <= CAT_BUILTIN_TABLES; t++) {
      TableRowImage image = cat_static_tables[t - 1];
      cat_storage_first_page(&image);
      TableStorage* s = st->builtin[t]->storage;
      s->first_page = s->last_page = image.first_page;
    }
  }

  void table_rows_1() {
    for (uint16_t t = 1; t <= tables; t++) {
      TableRowImage image = {};
      image.table_id = t;
      // Built-in tables had their first page made in bootstrap_pages, and the row repeats it.
      // Later tables get a new first page here. The row counts stay zero for now, because the rows
      // are still being added.
      if (t <= CAT_BUILTIN_TABLES) {
        TableStorage* s = cat_state()->builtin[t]->storage;
        image.first_page = s->first_page;
        image.last_page = s->last_page;
      } else {
        cat_storage_first_page(&image);
      }
      if (!cat_systable_insert_row(&table_rows[t], 1, &image, kTableNames[t], "BASE", nullptr))
        throw Failure{"a table row was refused"};
    }
  }

  void column_rows_2() {
    uint16_t id = 0, last = 0;
    for (const Col& c : kColumns) {
      if (c.table > tables) continue;
      // Column ids restart at 1 when the table changes, so the layout must list a table's columns
      // together: entries for tables 1, 1, 2 get the ids 1, 2, 1. The ids are what the index
      // layouts and the put_ functions refer to.
      id = c.table == last ? (uint16_t)(id + 1) : 1;
      last = c.table;
      ColumnRowImage r = {};
      r.table_id = c.table;
      r.column_id = id;
      flag(r.primary_key, 'N');
      type_of(c.kind, &r.domain, &r.width);
      flag(r.nullable, c.nullable ? 'Y' : 'N');
      if (!cat_systable_insert_row(nullptr, 2, &r, c.name, nullptr, nullptr))
        throw Failure{"a column row was refused"};
    }
  }

  void index_rows_3_4() {
    uint16_t per_table[19] = {};
    uint16_t at = 0;
    for (const Index& ix : kIndexes) {
      // Counts the skipped entries as well, so that a root stays at the same place as its layout
      // entry even when the procedure tables are left out.
      uint16_t me = at++;
      if (ix.table > tables) continue;
      IndexRowImage r = {};
      r.table_id = ix.table;
      // Index ids count from 1 within each table.
      r.index_id = ++per_table[ix.table];
      TableDef* owner = ix.table <= CAT_BUILTIN_TABLES ? cat_state()->builtin[ix.table] : nullptr;
      // Making a tree needs a definition of its table. Tables past the built-in ones have none
      // loaded yet, so one that holds little more than the table's number stands in and is freed
      // at once.
      TableDef* scratch = owner ? nullptr : cat_tabledef_make(nullptr, ix.table, 0, 0, nullptr);
      r.root = roots[me] = btree_create(owner ? owner : scratch);
      if (scratch) cat_tabledef_free(scratch);
      flag(r.unique, ix.unique);
      if (!cat_systable_insert_row(nullptr, 3, &r, ix.name, nullptr, nullptr))
        throw Failure{"an index row was refused"};
      // An index has at most four columns, and a zero ends a shorter list. The sequence numbers
      // start at 0.
      for (uint16_t k = 0; k < 4 && ix.columns[k]; k++) {
        IndexColumnRowImage c = {};
        c.table_id = ix.table;
        c.index_id = r.index_id;
        c.sequence = k;
        c.column_id = ix.columns[k];
        flag(c.order, 'A');
        if (!cat_systable_insert_row(nullptr, 4, &c, nullptr, nullptr, nullptr))
          throw Failure{"an index column row was refused"};
      }
    }
  }

  // The row counts and last pages of tables 1-7 into their table rows.
  void bootstrap_statistics() {
    // This must follow the steps that insert rows: these tables grow while they describe
    // themselves, and just the counters in memory know the final row counts and last pages. The
    // fields are overwritten in place in the rows that table_rows_1 stored.
    for (uint16_t t = 1; t <= CAT_BUILTIN_TABLES; t++) {
      uint8_t* image = cat_systable_find_for_update(1, &table_rows[t]);
      if (!image) throw Failure{"a table row went missing"};
      auto* r = reinterpret_cast<TableRowImage*>(image);
      TableStorage* s = cat_state()->builtin[t]->storage;
      r->row_count = s->row_count;
      r->last_page = s->last_page;
      r->first_page = s->first_page;
      // The pointer leads into the page of the row, which was taken for changing and has to be
      // given back before the next one is fetched.
      cat_release_row_page(image);
    }
  }

  void reload() {
    CatalogState* st = cat_state();
    // Drops the hand-made definitions and loads the catalog from the rows just written. From here
    // on the system tables are known by what the file itself says, which also puts those rows and
    // their indexes to the test.
    for (uint16_t t = 1; t <= CAT_BUILTIN_TABLES; t++) {
      cat_tabledef_free(st->builtin[t]);
      st->builtin[t] = nullptr;
    }
    cat_load_at_start();
  }

  // The entries of the rows of tables 1-7, through definitions with their
  // catalog columns and indexes, before the catalog is loaded (the loader
  // reads those tables through these indexes).
  void build_bootstrap_indexes() {
    CatalogState* st = cat_state();
    for (uint16_t t = 1; t <= CAT_BUILTIN_TABLES; t++) {
      // 0xFFFE is a passing number for the new definition; it takes the real table's id two lines
      // further down.
      TableDef* d = cat_tabledef_make(nullptr, 0xFFFE, 0, 0, nullptr);
      if (!--d->storage->use_count) mem_free(d->storage);  // its own record, never used
      d->id = t;
      d->storage = st->builtin[t]->storage;
      // The definition shares the storage record of the built-in table, so it sees that table's
      // pages. The extra use keeps the record alive when the definition is freed at the end of the
      // loop.
      d->storage->use_count++;
      uint16_t id = 0;
      for (const Col& c : kColumns) {
        if (c.table != t) continue;
        uint16_t domain = 0, width = 0;
        type_of(c.kind, &domain, &width);
        // Ids are counted as in column_rows_2, over the same layout in the same order, so the
        // definition matches the stored column rows.
        cat_column_new(d, ++id, domain, width, 0, c.nullable ? COLUMN_NULLABLE : 0);
      }
      cat_number_columns(d);
      uint16_t at = 0, number = 0;
      for (const Index& x : kIndexes) {
        // The place advances before the table is compared, so the entries of other tables are
        // counted too and the root is the one made for this very entry.
        PageId root = roots[at++];
        if (x.table != t) continue;
        ++number;
        uint16_t n = 0;
        while (n < 4 && x.columns[n]) n++;
        IndexDef* ix = cat_index_def_new(d, n);
        ix->flags = (uint8_t)(INDEX_ORDINARY | (x.unique == 'Y' ? INDEX_UNIQUE : 0));
        // The tree was made empty in index_rows_3_4 and its root is already in the index row; the
        // entries are now built into that same tree.
        ix->root = root;
        ix->id = number;  // as the index row has it: entries carry their index's id
        for (uint16_t k = 0; k < n; k++) {
          ColumnDef* col = d->columns;
          while (col && col->column_id != x.columns[k]) col = col->next;
          cat_index_set_column(ix, col, k, 1);
        }
        cat_index_key_prefix(ix);
        // Any status but zero ends the build. The definition is freed first, since the exception
        // leaves the loop before the usual cat_tabledef_free.
        if (Status s = btree_build_index(d, ix)) {
          cat_tabledef_free(d);
          throw Failure{"a system index could not be built (status " + std::to_string(s) + ")"};
        }
      }
      cat_tabledef_free(d);
    }
  }

  TableDef* use(uint16_t n) {
    Status s = 0;
    TableDef* t = cat_table_use(n, &s);
    if (!t) throw Failure{"a system table could not be loaded"};
    // The indexes are loaded along with the table, because store() adds an entry for a row to each
    // of them.
    cat_load_table_indexes(t);
    return t;
  }

  void domains_8() {
    TableDef* t = use(8);
    for (uint16_t d = 1; d <= 20; d++) {
      // Domains 13 and 14 exist from format 7 on, so older files get 18 rows instead of 20. Their
      // names are given here and not taken from TypeTable; a number without a type there still
      // gets a row, named "empty".
      if ((d == 13 || d == 14) && o.version < 7) continue;
      const char* name = d == 13 ? "timestamp" : d == 14 ? "time" : TypeTable[d] ? TypeTable[d]->name : "empty";
      ValueVector* v = row_for(t);
      put_int(t, v, 1, d);
      put_text(t, v, 2, name);
      store(t, v);
    }
  }

  void user(TableDef* t, uint16_t number, const char* name, const char* stored, bool dba, bool group) {
    ValueVector* v = row_for(t);
    put_int(t, v, 1, number);
    put_text(t, v, 2, name);
    // Without a stored hash the column keeps the NULL that row_for gave it, which is not the same
    // as an empty password.
    if (stored) put_text(t, v, 3, stored);
    put_text(t, v, 4, dba ? "Y" : "N");  // RESOURCE
    put_text(t, v, 5, dba ? "Y" : "N");  // DBA
    put_text(t, v, 6, "N");              // SCHEDULE
    put_text(t, v, 7, group ? "Y" : "N");
    store(t, v);
  }

  void option_row(TableDef* t, uint16_t user_number, const char* name, const char* setting) {
    ValueVector* v = row_for(t);
    put_int(t, v, 1, user_number);
    put_text(t, v, 2, name);
    put_text(t, v, 3, setting);
    store(t, v);
  }

  void users_9_12_13() {
    TableDef* options = use(12);
    // The built-in settings are written as options of user 2, the number that PUBLIC gets below.
    // The type says how to read the value: as a switch, as the address of a text, as a date order,
    // or as a number of which the low 16 bits are printed without a sign.
    for (uint16_t i = 0; i < OPTION_COUNT; i++) {
      const OptionEntry& e = OptionTable[i];
      char text[64];
      switch (e.type) {
        case OPTION_TYPE_ON_OFF: snprintf(text, sizeof text, "%s", e.builtin.value ? "ON" : "OFF"); break;
        case OPTION_TYPE_TEXT: snprintf(text, sizeof text, "%s", reinterpret_cast<const char*>(e.builtin.value)); break;
        case OPTION_TYPE_DATE_ORDER:
          snprintf(text, sizeof text, "%s", e.builtin.value == 2 ? "MDY" : e.builtin.value == 3 ? "DMY" : "YMD");
          break;
        default: snprintf(text, sizeof text, "%u", (unsigned)(e.builtin.value & 0xFFFF)); break;
      }
      option_row(options, 2, e.name, text);
    }
    // Without a DBA's name the database has its options but no user rows, no group membership and
    // no note of the password scheme.
    if (o.dba.empty()) return;
    // Recorded for user 0, which is SYS, it names the scheme by which the stored passwords were
    // hashed.
    option_row(options, 0, PW_HASH_OPTION, PW_HASH_SCHEME);
    TableDef* users = use(9);
    char stored[PW_HASH_TEXT_MAX];
    if (!pw_hash_password(o.password.c_str(), stored, sizeof stored)) throw Failure{"no password hash"};
    user(users, 0, "SYS", nullptr, false, false);
    user(users, 2, "PUBLIC", nullptr, false, true);
    user(users, 3, o.dba.c_str(), stored, true, false);
    // The row has been stored, so the hash is cleared from the stack.
    memset(stored, 0, sizeof stored);
    TableDef* members = use(13);
    ValueVector* v = row_for(members);
    // Ties user 3, the DBA, to group 2, PUBLIC.
    put_int(members, v, 1, 2);
    put_int(members, v, 2, 3);
    store(members, v);
  }

  void collation_14() {
    if (o.version < 8) return;
    TableDef* t = use(14);
    // Always 1024 bytes, and the part that is not filled stays zero: the first 256 bytes hold an
    // order table, and from format 9 on the next 256 hold a second one.
    uint8_t record[1024] = {};
    if (o.version < 9) {
      // The order table alone: a start builds both tables from it with the
      // database's case flag (fold clear: the collation number is positive).
      coll_builtin_order(record, 256);
    } else {
      // The order table that respects case, then the one that folds it.
      coll_build(1, 0, nullptr);
      memcpy(record, coll_order_table(), 256);
      memcpy(record + 256, coll_case_table(), 256);
      // Building the case-respecting tables for the record replaced those in force. This puts back
      // the ones that the database was created with, which the rows and indexes written later must
      // be ordered by.
      coll_build(o.respect_case ? 1 : 0, 0, nullptr);
    }
    ValueVector* v = row_for(t);
    // The number 1 is the one that patch_header writes into the header for the same formats, so
    // the two must change together.
    put_int(t, v, 1, 1);
    put_text(t, v, 2, "built-in");
    put_int(t, v, 3, o.respect_case ? 1 : 0);
    put_bytes(t, v, 4, record, sizeof record);
    store(t, v);
  }

  void write() {
    // The order is fixed. Table rows need their first pages, index rows give the roots that the
    // later index build fills, and the counts can be taken once the rows of tables 1 to 7 are in.
    // The catalog can be reloaded when its indexes have entries, and the steps after that use the
    // loaded definitions.
    bootstrap_pages();
    table_rows_1();
    column_rows_2();
    index_rows_3_4();
    bootstrap_statistics();
    build_bootstrap_indexes();
    reload();
    domains_8();
    users_9_12_13();
    collation_14();
    // Catches an error that a step left pending without throwing.
    if (err_pending()) throw Failure{"the catalog could not be written"};
  }
};

// Header fields the header writer leaves at their defaults: the format
// version, the case-respecting collation bit and the collation number.
bool patch_header(const std::string& path, const Options& o) {
  int fd = open(path.c_str(), O_RDWR);
  if (fd < 0) return false;
  uint16_t version = 0;
  // The fields are changed in the closed file by their fixed offsets. Each step is chained to ok,
  // so nothing more is written after a read or write has failed.
  bool ok = pread(fd, &version, 2, 24) == 2;
  // Keeps the compression bit that the engine wrote and replaces the rest with the wanted version.
  version = (uint16_t)((version & DB_VERSION_COMPRESSED) | o.version);
  ok = ok && pwrite(fd, &version, 2, 24) == 2;
  // The option bits are touched from format 7 on and the collation number from format 8 on; older
  // files keep the engine's bytes there.
  if (o.version >= 7) {
    uint32_t options = 0;
    ok = ok && pread(fd, &options, 4, 154) == 4;
    if (o.respect_case) options |= 0x02;
    ok = ok && pwrite(fd, &options, 4, 154) == 4;
  }
  if (o.version >= 8) {
    int16_t number = 1;
    ok = ok && pwrite(fd, &number, 2, 158) == 2;
  }
  // fsync stands first so that it runs even after an earlier failure. It puts the content on disk
  // before the caller gives the file its final name.
  ok = fsync(fd) == 0 && ok;
  close(fd);
  return ok;
}

}  // namespace

int write_database(const std::string& path, const Options& o, std::string* error) {
  // Returns 0 when the file is written, 2 when it already exists and 3 for any later failure, with
  // the reason in `error`.
  if (exists(path)) {
    *error = path + ": the file exists; the builder never overwrites a file";
    return 2;
  }
  std::string temp;
  for (int i = 0; i < 1000; i++) {
    // The file is built under a temporary name in the target's own folder, so that the rename at
    // the end stays within one file system and the final name appears with a finished database or
    // not at all.
    temp = path + ".new" + std::to_string(getpid()) + "-" + std::to_string(i);
    if (!exists(temp)) break;
  }
  Database* db = nullptr;
  std::string failure;
  {
    int16_t n = dbfile_free_slot();
    if (n < 0) {
      *error = "no database slot is free";
      return 3;
    }
    db = dbfile_new_database(temp.c_str(), "new");
    // The database's number must be its place in db_table, and it is by this number that it is
    // made current.
    db->number = (uint8_t)n;
    db_table[n] = db;
    dbfile_set_current(db->number);
    page_set_size(o.page_exponent, 1);
    uint32_t stamp = 0;
    pw_random_bytes(&stamp, sizeof stamp);
    // Clears the lowest bit, so the stamp is even: a random 7 becomes 6.
    db->db_stamp = stamp & ~1u;
    db->format_version = o.version;
    // The collation tables are made before any row is written and copied into the database, so
    // that ordering and case folding follow the chosen case rule from the start.
    coll_build(o.respect_case ? 1 : 0, 0, nullptr);
    for (int i = 0; i < 256; i++) {
      db->sort_order[i] = coll_order_table()[i];
      db->case_fold[i] = coll_case_table()[i];
    }
  }
  // The protected task is a lambda without captures, so its arguments and results pass through
  // these statics. They keep their values between calls, which is why each is set again here.
  static const Options* current_options;
  static std::string* current_failure;
  static uint16_t final_version;
  static bool schema_locks_made;
  schema_locks_made = false;
  current_options = &o;
  current_failure = &failure;
  final_version = o.version;
  int32_t code = task_run_protected([] {
    DbFile* f = dbfile_slot(SLOT_DATABASE);
    f->open_mode = DOS_O_RDWR | DOS_O_CREAT;
    DbFileHeader header;
    if (dbfile_attach_slot_file(f, db_current->file_name, SLOT_DATABASE, &header) != 1 ||
        dbfile_open_dbspaces() != 0) {
      *current_failure = "the file could not be made";
      return;
    }
    // The rows are written on the system connection; the caller's one is put back when the work is
    // done.
    Connection* saved = conn_current;
    conn_set_current(system_connection());
    err_set(0);
    try {
      Writer w(*current_options);
      w.write();
      if (!current_options->schema.empty()) {
        // The schema, as the DBA on a client connection of its own, from a
        // checkpoint (a failing statement rolls back to it).
        cat_init_next_ids();
        // The system tables are made durable before the schema runs, so that the rollback of a
        // failing statement can't take them away.
        if (txn_checkpoint()) throw Failure{"the checkpoint failed"};
        lock_table_create();
        // Noted so that the second task can destroy the lock table if the engine stops in the
        // middle of the schema.
        schema_locks_made = true;
        std::string why;
        if (!run_schema(current_options->schema, current_options->dba, &why)) *current_failure = why;
        lock_table_destroy();
        schema_locks_made = false;
        // The schema ran on another connection, so the system one must be current again for the
        // checkpoint and the unloading.
        conn_set_current(system_connection());
        err_set(0);
        // A schema may need a newer format than the one asked for, and the header then has to
        // carry the higher number.
        if (db_current->format_version > final_version) final_version = db_current->format_version;
      }
      // Skipped after a failure: the temporary file is removed in that case, so there is nothing
      // to complete.
      if (current_failure->empty() && txn_checkpoint()) *current_failure = "the checkpoint failed";
    } catch (const Failure& f) {
      *current_failure = f.text;
    }
    cat_unload_at_stop();
    cat_state_free();
    conn_set_current(saved);
  });
  // A reason already given is kept. Otherwise the code of the engine's stop is reported, with the
  // last line of the message window when there is one.
  if (code && failure.empty()) {
    failure = "the engine stopped while writing (code " + std::to_string(code) + ")";
    if (msgwin_line_count()) failure += ": " + std::string(msgwin_line((uint16_t)(msgwin_line_count() - 1)));
  }
  // Runs after success and failure alike. The cached pages must be flushed and the files closed
  // before the database is freed and patch_header opens the file by itself.
  task_run_protected([] {
    // What a schema run that the engine stopped left behind.
    schema_abandon();
    if (schema_locks_made) lock_table_destroy();
    cache_flush_database();
    dbfile_close_all();
  });
  // The slot is emptied first so that db_table does not keep a pointer to a freed database.
  db_table[db->number] = nullptr;
  dbfile_free_database(db);
  db_current = nullptr;
  Options written = o;
  written.version = final_version;
  // The header is patched before the rename, so that a file under the final name always carries
  // its true version and collation.
  if (failure.empty() && !patch_header(temp, written)) failure = "the header could not be completed";
  if (failure.empty() && rename(temp.c_str(), path.c_str()) != 0) failure = "the file could not be renamed";
  if (!failure.empty()) {
    unlink(temp.c_str());
    *error = path + ": " + failure;
    return 3;
  }
  return 0;
}

}  // namespace ozsqlmk

// ---- The program ---------------------------------------------------------------------------------

#include "engine/base/msgwin.h"

namespace ozsqlmk {

namespace {

const char kUsage[] =
    "usage: ozsqlmk [--page-size 512|1024|2048|4096] [--format 6-10] [--respect-case] [--no-procedures]\n"
    "               [--dba NAME [--password-file FILE]] NEW.db [SCHEMA.sql]\n"
    "  the DBA's password is read from FILE (its first line) or from OZSQL_PASSWORD\n";

// Prints the problem, if any, and the usage text, and gives 1, the exit code for a wrong command
// line.
int usage(const char* problem) {
  if (problem) fprintf(stderr, "ozsqlmk: %s\n", problem);
  fputs(kUsage, stderr);
  return 1;
}

bool read_password_file(const char* name, std::string* out) {
  FILE* f = fopen(name, "r");
  if (!f) return false;
  char line[256];
  // An empty file fails here. A file whose first line is empty succeeds with an empty password,
  // which run() then refuses.
  bool ok = fgets(line, sizeof line, f) != nullptr;
  fclose(f);
  if (!ok) return false;
  // Cuts the line at the first CR or LF, so files with either kind of line ending give the same
  // password.
  line[strcspn(line, "\r\n")] = 0;
  *out = line;
  memset(line, 0, sizeof line);
  return true;
}

}  // namespace

int run(int argc, char** argv) {
  Options o;
  std::string path, password_file, schema_path;
  bool have_file = false;
  for (int i = 1; i < argc; i++) {
    std::string a = argv[i];
    // Takes the next argument as the option's value and moves the loop past it, or gives null when
    // the option is the last argument.
    auto value = [&](const char* what) -> const char* {
      if (i + 1 >= argc) return nullptr;
      (void)what;
      return argv[++i];
    };
    if (a == "--page-size") {
      const char* v = value("page size");
      int size = v ? atoi(v) : 0;
      // The exponent of the page size as a power of two, so 2048 gives 11. Zero stands for a size
      // not allowed, which covers a missing or unreadable number as well.
      int e = size == 512 ? 9 : size == 1024 ? 10 : size == 2048 ? 11 : size == 4096 ? 12 : 0;
      if (!e) return usage("the page size is 512, 1024, 2048 or 4096");
      o.page_exponent = (uint8_t)e;
    } else if (a == "--format") {
      const char* v = value("format");
      int n = v ? atoi(v) : 0;
      if (n < 6 || n > 10) return usage("the format version is 6 to 10");
      o.version = (uint16_t)n;
    } else if (a == "--respect-case") {
      o.respect_case = true;
    } else if (a == "--no-procedures") {
      o.procedures = false;
    } else if (a == "--dba") {
      const char* v = value("name");
      if (!v || !*v || strlen(v) > 128) return usage("--dba needs a name of 1 to 128 characters");
      o.dba = v;
    } else if (a == "--password-file") {
      const char* v = value("file");
      if (!v) return usage("--password-file needs a file");
      password_file = v;
      // Remembered apart from the name, so that the option counts as given even with an empty
      // name.
      have_file = true;
    } else if (a.size() > 1 && a[0] == '-') {
      // A single "-" is too short to be an option and is taken as a file name.
      return usage(("unknown option " + a).c_str());
    } else if (path.empty()) {
      path = a;
    } else if (schema_path.empty()) {
      schema_path = a;
    } else {
      return usage("one database file and one schema at a time");
    }
  }
  if (path.empty()) return usage("no database file given");
  if (have_file && o.dba.empty()) return usage("--password-file without --dba");
  if (!o.dba.empty()) {
    // A password file goes before the environment, which is not looked at when a file was named.
    if (have_file) {
      if (!read_password_file(password_file.c_str(), &o.password)) return usage("the password file cannot be read");
    } else if (const char* env = getenv("OZSQL_PASSWORD")) {
      o.password = env;
    } else {
      return usage("--dba needs a password: --password-file FILE or OZSQL_PASSWORD");
    }
    if (o.password.empty()) return usage("the DBA's password is empty");
    if (o.password.size() > 128 || o.password[0] == PW_HASH_MARK) return usage("the DBA's password is not usable");
  }
  if (!schema_path.empty()) {
    FILE* f = fopen(schema_path.c_str(), "rb");
    if (!f) return usage(("the schema " + schema_path + " cannot be read").c_str());
    std::string text;
    char buffer[4096];
    size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, got);
    fclose(f);
    std::string why;
    // The schema is read and split before the engine starts, so a text that can't be split ends
    // the program without a file having been made.
    if (!split_schema(text, &o.schema, &why)) {
      fprintf(stderr, "ozsqlmk: %s: %s\n", schema_path.c_str(), why.c_str());
      return 1;
    }
  }
  // Checked before the engine is set up, to stop early; write_database makes the same check for
  // itself.
  if (exists(path)) {
    fprintf(stderr, "ozsqlmk: %s: the file exists; the builder never overwrites a file\n", path.c_str());
    return 2;
  }
  // The engine's bare necessities: message window, a cache, the system
  // connection, a folder for the temporary file.
  msgwin_create(0, 0, 0);
  // Sends an engine stop to task_abort, so that it ends the protected task with a code for
  // write_database to report.
  engine_set_exit_routine([](int16_t code) { task_abort(code); });
  const char* tmp = getenv("TMPDIR");
  // The last argument, 0, keeps a TMP that is already set; TMPDIR or /tmp serves just when there
  // is none.
  setenv("TMP", tmp && *tmp ? tmp : "/tmp", 0);
  size_t page = size_t{1} << o.page_exponent;
  // Each chunk holds this many pages plus one more, which gives room for the chunk's header and
  // keeps the pages aligned. With 4096-byte pages that is 14 + 1, or 61440 bytes, a size that
  // still fits the 16-bit field below.
  int per_chunk = (int)(0xF000 / page) - 1;
  std::vector<void*> chunks;
  CacheChunk* list = nullptr;
  for (int i = 0; i < 8; ++i) {
    size_t size = (size_t)(per_chunk + 1) * page;
    void* mem = aligned_alloc(page, size);
    chunks.push_back(mem);
    auto* c = static_cast<CacheChunk*>(mem);
    c->next = list;
    c->free_start = static_cast<uint8_t*>(mem) + sizeof(CacheChunk);
    c->size = (uint16_t)size;
    c->buffers = 0;
    list = c;
  }
  // The page size must be known before the cache is started on these chunks.
  page_set_size(o.page_exponent, 0);
  cache_set_memory_list(list);
  cache_init();
  conn_set_current(system_connection());
  std::string error;
  int code = write_database(path, o, &error);
  // Overwrites the password with zeros at its full length once the database has been written or
  // has failed.
  o.password.assign(o.password.size(), 0);
  if (code) fprintf(stderr, "ozsqlmk: %s\n", error.c_str());
  else printf("ozsqlmk: %s written\n", path.c_str());
  mem_heap_destroy_default();
  cache_reset();
  // The cache gives up its list before the chunks are freed, since the list runs through the
  // chunks themselves.
  cache_set_memory_list(nullptr);
  for (void* c : chunks) free(c);
  msgwin_free();
  return code;
}

}  // namespace ozsqlmk
