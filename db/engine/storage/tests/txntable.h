// The table that the transaction tests and the crash trials work on: a
// unique key, a plain key and a text, with a unique and a plain index; made
// new, or rebuilt over the first page and index roots of an earlier run.
#pragma once
#include "engine/catalog/catalog.h"
#include "engine/base/typeops.h"
#include "engine/base/valvec.h"
#include "engine/storage/btree.h"
#include "engine/storage/dbfile.h"
#include "engine/storage/dbflags.h"
#include "engine/storage/pageaccess.h"
#include "engine/storage/pagefmt.h"

namespace txntest {

// Identity collation and the undo log on.
inline void begin_database() {
  for (int i = 0; i < 256; i++) db_current->case_fold[i] = db_current->sort_order[i] = static_cast<uint8_t>(i);
  db_current->options[0] |= DBO1_UNDO;
}

struct TwoIndexTable {
  TableDef* table = nullptr;
  IndexDef* unique = nullptr;
  IndexDef* plain = nullptr;

  IndexDef* add_index(uint16_t id, ColumnDef* col, uint8_t flags, PageId root) {
    IndexDef* ix = cat_index_def_new(table, 1);
    ix->id = id;
    ix->flags = static_cast<uint8_t>(flags | INDEX_PREFIX_DECIDES);
    cat_index_set_column(ix, col, 0, 1);
    ix->prefix_columns = 1;
    ix->prefix_bytes = 5;
    ix->last_prefix_length = 4;
    ix->flags2 = BT_BUILT;
    ix->root = root ? root : btree_create(table);
    return ix;
  }
  // New (first 0), or over the pages named: the last page is found along
  // the chain; the row count is the caller's.
  void make(PageId first, PageId uroot, PageId proot) {
    table = cat_tabledef_make(nullptr, 30, 1, 0, "t");
    cat_column_new(table, 1, TYPE_INT, 4, 0, 0);
    cat_column_new(table, 2, TYPE_INT, 4, 0, 0);
    cat_column_new(table, 3, TYPE_STRING, 120, 0, COLUMN_NULLABLE);
    cat_number_columns(table);
    cat_tabledef_link(table);
    table->use_count++;  // the run holds the definition: a commit keeps it pinned, the cache never reclaims it
    unique = add_index(1, table->columns, INDEX_UNIQUE, uroot);
    plain = add_index(2, table->columns->next, INDEX_ORDINARY, proot);
    if (!first) return;
    TableStorage* s = table->storage;
    s->first_page = first;
    for (PageId id = first; id;) {
      uint8_t* p = page_fix_read(id);
      s->last_page = s->last_page_stored = id;
      id = reinterpret_cast<PageHeader*>(p)->link2;
      page_release(p);
    }
  }
  ValueVector* values(int32_t k, int32_t v, const std::string& text) const {
    ValueVector* vec = vec_for_table(table);
    type_from_host(vec_get(vec, 0), &k, 4);
    type_from_host(vec_get(vec, 1), &v, 4);
    type_from_host(vec_get(vec, 2), text.c_str(), 0);
    return vec;
  }
};

}  // namespace txntest
