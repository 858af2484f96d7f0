// VALIDATE TABLE's check of a table and its indexes.
#include "engine/storage/tablecheck.h"

#include <string.h>

#include "engine/storage/tabledef.h"
#include "engine/base/typeops.h"
#include "engine/base/valvec.h"
#include "engine/storage/btree.h"
#include "engine/storage/idxscan.h"
#include "engine/base/memheap.h"
#include "engine/storage/pageaccess.h"
#include "engine/storage/pagefmt.h"
#include "engine/storage/rowimage.h"
#include "engine/storage/tablescan.h"
#include "engine/base/olangmsg.h"

namespace {

Status count_row(const RowId*, void* n) {
  ++*static_cast<uint32_t*>(n);
  return 0;
}

const char* name_of(const NameEntry* n) { return n ? n->text : ""; }

struct IndexCheck {
  TableDef* table;
  IndexDef* index;
};

Status report(uint32_t number, const LangParam* params, uint16_t count) {
  char text[LANG_TEXT_SIZE];
  lang_format_message(number, text, sizeof text, params, count);
  err_set(0);
  err_set_text(TABLE_STATUS_INCONSISTENT, text);
  return TABLE_STATUS_INCONSISTENT;
}

Status index_problem(TableDef* t, IndexDef* ix) {
  uint32_t number = (ix->flags & INDEX_FOREIGN_KEY)  ? 5694
                    : (ix->flags & INDEX_CONSTRAINT) ? 5695
                                                     : 5696;
  LangParam p[2] = {lang_s(name_of(ix->name)), lang_s(name_of(t->name))};
  return report(number, p, 2);
}

// 1 when the index holds an entry with the row's key and id.
bool entry_found(TableDef* t, IndexDef* ix, ValueVector* keys, const RowId* row) {
  IndexCursor c;
  memset(&c, 0, sizeof c);
  c.table = t;
  c.index = ix;
  c.keys = keys;
  c.op_row = *row;
  if (!iscan_descend(&c)) return false;
  bool found = c.result == CMP_EQUAL && c.page && c.leaf_entry < reinterpret_cast<PageHeader*>(c.page)->count;
  if (c.page) page_release(c.page);
  return found;
}

bool has_null(ValueVector* keys) {
  for (uint16_t i = 0; i < keys->count; i++)
    if (vec_get(keys, i)->state & VAL_NULL) return true;
  return false;
}

// The visit of one row: its key looked up in the index; 40000 stops the scan.
Status check_row(const RowId* row, void* context) {
  auto* k = static_cast<IndexCheck*>(context);
  ValueVector* values = vec_for_table(k->table);
  row_read_values(row, k->table, values);
  ValueVector* keys = dml_index_keys(k->index, values);
  bool skip = (k->index->flags & INDEX_FOREIGN_KEY) && has_null(keys);
  bool found = skip || entry_found(k->table, k->index, keys, row);
  mem_free(keys);
  vec_free(values);
  return found ? 0 : TABLE_STATUS_INCONSISTENT;
}

}  // namespace

extern "C" Status table_validate(uint16_t table_id) {
  Status s = 0;
  TableDef* t = tdef_table_use(table_id, &s);
  if (!t) return s ? s : err_pending();
  uint32_t before = t->storage ? t->storage->row_count : 0;
  uint32_t rows = 0;
  Status result = tscan_each_row(t, 0, count_row, &rows);
  if (!result && t->storage) t->storage->row_count = rows;
  for (IndexDef* ix = t->indexes; ix && !result; ix = ix->next) {
    if (!ix->root || !(ix->flags2 & BT_BUILT)) continue;
    IndexCheck k = {t, ix};
    if ((!(ix->flags & INDEX_FOREIGN_KEY) && btree_check_tree(t, ix) < 0) ||
        tscan_each_row(t, 0, check_row, &k) == TABLE_STATUS_INCONSISTENT)
      result = index_problem(t, ix);
  }
  if (!result && rows != before) {
    LangParam p[3] = {lang_s(name_of(t->name)), lang_lu(rows), lang_lu(before)};
    result = report(5697, p, 3);
  }
  tdef_table_release(t);
  return result;
}
