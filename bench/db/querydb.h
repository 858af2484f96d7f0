// A small SQL database for programs that run statements from their text
// without the test framework (the statement benchmark and the query fuzz
// target): a database file in a temporary folder (benchdb.h), the engine's
// collation, the row-lock table, a client connection whose user owns the
// tables, tables of int and string columns filled through the storage
// writers, indexes, and the run of a SELECT text: parse, compile, open,
// fetch every row (or the first few), free.
#pragma once
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <optional>
#include <string>
#include <vector>

#include "engine/catalog/catalog.h"
#include "engine/statements/dml.h"
#include "engine/statements/sqlda.h"
#include "engine/statements/stmtexec.h"
#include "engine/catalog/users.h"
#include "engine/values/collation.h"
#include "engine/query/pexec.h"
#include "engine/base/typeops.h"
#include "engine/values/valtext.h"
#include "engine/sql/parser.h"
#include "engine/sql/ptree.h"
#include "engine/storage/btree.h"
#include "engine/storage/pagehash.h"
#include "engine/storage/rowlock.h"
#include "engine/storage/txn.h"

#include "benchdb.h"

namespace querydb {

struct Column {
  const char* name;
  uint16_t type = TYPE_INT;  // TYPE_INT or TYPE_STRING (40 characters)
};
using Cell = std::optional<std::string>;  // NULL, or the value as text

struct Db {
  std::string folder;
  std::vector<void*> chunks;
  Database* db = nullptr;
  Connection* conn = nullptr;
  UserRecord owner{};
  uint16_t owners[2] = {1, USER_OWNERS_END};
  uint16_t next_id = 30;

  // The database made and current, its client connection current.
  // The folder is made in TMPDIR (else /tmp).
  bool open(const char* file, int chunk_count) {
    const char* tmp = getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/ozstmt.XXXXXX";
    std::vector<char> folder_template(pattern.begin(), pattern.end());
    folder_template.push_back(0);
    db = benchdb::make_database(folder_template.data(), file, chunk_count, chunks, &folder);
    if (!db) return false;
    coll_build(0, 0, nullptr);
    for (int i = 0; i < 256; i++) {
      db->sort_order[i] = coll_order_table()[i];
      db->case_fold[i] = coll_case_table()[i];
    }
    lock_table_create();
    conn = conn_construct(1, nullptr);
    conn_set_current(conn);
    owner.number = 1;
    owner.flags = USER_CONNECT;
    owner.owners = owners;
    owner.uses = 1000;
    strcpy(owner.name, "OWNER");
    conn->effective_user = &owner;
    return true;
  }
  void close() {
    if (!db) return;
    conn_set_current(conn);
    release();
    conn->effective_user = nullptr;
    conn_set_current(nullptr);
    lock_table_destroy();
    conn_destroy(conn);
    db_current->open_scans = nullptr;
    while (db_current->catalog[0]) cat_tabledef_free(static_cast<TableDef*>(db_current->catalog[0]));
    if (db_current->estimates) hash_est_close(db_current);
    benchdb::end_database(db, chunks, folder.c_str());
    db = nullptr;
  }
  // What a statement leaves between statements: row locks, table uses.
  void release() {
    lock_release_all();
    for (TableUse* u = conn->table_uses; u;) {
      TableUse* next = u->next;
      if (u->table) u->table->use_count = (uint16_t)(u->table->use_count - u->count);
      mem_free(u);
      u = next;
    }
    conn->table_uses = nullptr;
  }

  TableDef* table(const char* name, const std::vector<Column>& columns) {
    TableDef* t = cat_tabledef_make(nullptr, next_id++, 1, 0, name);
    uint16_t id = 1;
    for (const Column& c : columns)
      cat_column_new(t, id++, c.type, c.type == TYPE_STRING ? 40 : 4, 0, COLUMN_NULLABLE)->name =
          mem_name_intern_cstr(c.name);
    cat_number_columns(t);
    cat_tabledef_link(t);
    t->flags |= TABLE_INDEXES_LOADED;
    return t;
  }
  static ColumnDef* column(TableDef* t, const char* name) {
    for (ColumnDef* c = t->columns; c; c = c->next)
      if (strcmp(c->name->text, name) == 0) return c;
    return nullptr;
  }
  // An index over one column, named; rows already stored get their entries.
  static IndexDef* index(TableDef* t, const char* column_name, const char* name) {
    uint16_t id = 1;
    for (IndexDef* i = t->indexes; i; i = i->next) id++;
    IndexDef* ix = cat_index_def_new(t, 1);
    ix->id = id;
    ix->flags = INDEX_ORDINARY;
    ix->name = mem_name_intern_cstr(name);
    cat_index_set_column(ix, column(t, column_name), 0, 1);
    cat_index_key_prefix(ix);
    ix->flags2 = BT_BUILT;
    ix->root = btree_create(t);
    btree_build_index(t, ix);
    return ix;
  }
  // One row, cells in column-list order.
  static void insert(TableDef* t, const std::vector<Cell>& cells) {
    ValueVector* v = vec_for_table(t);
    size_t i = 0;
    for (ColumnDef* c = t->columns; c; c = c->next, i++) {
      Value* x = vec_get(v, c->position);
      type_clear(x);
      if (i >= cells.size() || !cells[i]) {
        x->state = (uint8_t)((x->state | VAL_NULL) & ~VAL_VALID);
        continue;
      }
      if (x->type->code == TYPE_STRING) type_from_host(x, cells[i]->c_str(), 0);
      else x->d.i32 = atoi(cells[i]->c_str());
      x->state = (uint8_t)((x->state | VAL_VALID) & ~VAL_NULL);
    }
    RowId r = {0, ROW_NO_SLOT};
    row_insert_image(&r, t, v);
    dml_index_insert_all(t, v, &r);
    vec_free(v);
  }
};

// What a run of a query computed: its rows and three checksums (the first
// select value summed, the second weighted by the row number, so that the
// order counts, and the last summed).
struct Result {
  long rows = 0;
  long long sum = 0;
  long long ordered = 0;
  long long last = 0;
  std::string error;  // the status of a failed compile, open or fetch
  // One row's first, second and last values.
  void add(int32_t first, int32_t second, int32_t last_value) {
    rows++;
    sum += first;
    ordered += (long long)second * (rows % 7);
    last += last_value;
  }
  std::string text() const {
    if (!error.empty()) return error;
    return "rows " + std::to_string(rows) + ", sum " + std::to_string(sum) + ", order sum " +
           std::to_string(ordered) + ", last sum " + std::to_string(last);
  }
};

// A NUL-terminated text as a value image (short or long form in memory).
inline std::vector<uint8_t> text_image(const std::string& s) {
  std::vector<uint8_t> image(268, 0);
  if (s.size() < 255) {
    image[0] = (uint8_t)s.size();
    memcpy(image.data() + 1, s.data(), s.size());
    return image;
  }
  image[0] = 255;
  memcpy(image.data() + 1, s.data(), 255);
  image[257] = 1;  // the rest in memory
  uint32_t total = (uint32_t)s.size();
  memcpy(image.data() + 258, &total, 4);
  const char* rest = s.data() + 255;
  memcpy(image.data() + 262, &rest, 4);
  return image;
}

// Two int host values in a descriptor (client memory is our own memory).
struct Host {
  alignas(4) uint8_t bytes[sqlda_bytes(2)] = {};
  int32_t values[2] = {0, 0};
  Host() {
    auto* d = reinterpret_cast<Sqlda*>(bytes);
    d->sqln = d->sqld = 2;
    for (int i = 0; i < 2; i++) {
      SqlVar* v = reinterpret_cast<SqlVar*>(bytes + sqlda_var_offset(i));
      v->sqltype = SQLDA_CODE_INT;
      v->sqllen = 4;
      v->sqldata = (uint32_t)(uintptr_t)&values[i];
      v->sqlind = 0;
    }
  }
  uint32_t address() { return (uint32_t)(uintptr_t)bytes; }
};

// A statement text parsed (its heap is the caller's to destroy).
inline StatementRecord* parse(const std::string& text) {
  std::vector<uint8_t> image = text_image(text);
  return parse_text(image.data(), 's', nullptr);
}


inline int32_t int_of(Value* v) {
  v = val_eval(v);
  if (!v || (v->state & VAL_NULL)) return 0;
  switch (v->type->code) {
    case TYPE_SMALLINT: return v->d.i16;
    case TYPE_INT: return v->d.i32;
    default: {
      char text[64];
      val_to_text(v, text, 63);
      return atoi(text);
    }
  }
}

// Compile, open and fetch of a parsed SELECT (kind 16) in a heap of its
// own: at most `most` rows; `open` false compiles only.  The status of a
// failure is cleared.
inline Result run_parsed(StatementRecord* root, long most, bool open = true) {
  Result r;
  MemHeap* heap = nullptr;
  mem_heap_create(&heap);
  auto* q = static_cast<OrderedQuery*>(root->node);
  StatementContext* c = open ? stmt_open_query(heap, q, 0, -1, 0) : stmt_compile_query(heap, q);
  // A warning of the open (a work table) is the reply's, not the fetch's.
  if (c && !status_is_error(err_pending())) err_set(0);
  int32_t moved = 0;
  while (c && open && r.rows < most && pexec_fetch(c, 0, 1, &moved) == PEXEC_ROW) {
    SelectEntry* first = c->main_block->select_list;
    SelectEntry* second = first && first->next ? first->next : first;
    SelectEntry* last = first;
    for (SelectEntry* e = first; e; e = e->next) last = e;
    r.add(first ? int_of(first->value) : 0, second ? int_of(second->value) : 0, last ? int_of(last->value) : 0);
  }
  if (err_pending() && status_is_error(err_pending())) {
    char state[6];
    status_sqlstate(err_pending(), state);
    r.error = std::string("status ") + state;
  }
  if (c) stmt_context_drop(c);
  mem_heap_destroy(&heap);
  err_set(0);
  return r;
}

// The text parsed and run as above (a text that is not a query: its error).
inline Result run(const std::string& text, long most = 0x7FFFFFFF, bool open = true) {
  std::vector<uint8_t> image = text_image(text);
  StatementRecord* root = parse_text(image.data(), 's', nullptr);
  Result r;
  if (!root || root->kind != 16) {
    r.error = "not a query";
  } else {
    r = run_parsed(root, most, open);
  }
  if (root) ptree_destroy_statement(root);
  err_set(0);
  return r;
}

}  // namespace querydb
