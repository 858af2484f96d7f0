// The stored estimates of the optimizer.
#include "engine/query/estimate.h"

#include "engine/storage/tabledef.h"
#include "engine/base/valvec.h"
#include "engine/storage/dbfile.h"
#include "engine/storage/pagehash.h"

namespace {

ColumnStats stats_of(ColumnRef* ref) {
  ColumnStats s = {};
  s.column_id = estimate_column_word(ref->cursor->table, ref->column);
  s.exclude = 0;
  s.estimate = ref->column->estimate[0];
  s.stored = ref->column->estimate[1];
  return s;
}

}  // namespace

extern "C" {

// A null table counts as id 0. Table id 3 with column id 5 gives 3 << 6 = 192, then 192 XOR 5 =
// 197; the cast keeps the low 16 bits.
uint16_t estimate_column_word(const TableDef* table, const ColumnDef* column) {
  return (uint16_t)(((table ? table->id : 0) << 6) ^ column->column_id);
}

void estimate_open_at_start(void) {
  if (db_current && !db_current->estimates) hash_est_create(db_current);
}

void estimate_close(void) {
  if (db_current) hash_est_close(db_current);
}

// 0 also answers for a null column, a null value or a value not marked valid.
uint16_t estimate_lookup(ColumnRef* ref, Value* value) {
  if (!ref || !value || !(value->state & VAL_VALID)) return 0;
  return hash_est_lookup(estimate_column_word(ref->cursor->table, ref->column), value);
}

uint16_t estimate_base(ColumnRef* ref) {
  ColumnStats s = stats_of(ref);
  return hash_est_base(&s);
}

void estimate_record(ColumnRef* ref, Value* value, uint16_t observed, int16_t may_lower) {
  if (!ref || !db_current) return;
  ColumnStats s = stats_of(ref);
  hash_est_observe(&s, value, observed, may_lower, 0);
  // The observation worked on the copy made by stats_of, so its result has to be written back to
  // the column; without an estimates table the stored word stays as it was.
  ref->column->estimate[0] = s.estimate;
  if (s.estimate != s.stored && db_current->estimates) ref->column->estimate[1] = s.estimate;
}

void estimate_drop_all(void) {
  if (!db_current) return;
  // Both words of the columns are cleared along with the table, so no old running estimate feeds
  // the new one.
  hash_est_create(db_current);
  for (auto* t = static_cast<TableDef*>(db_current->catalog[0]); t; t = t->next)
    for (ColumnDef* c = t->columns; c; c = c->next) c->estimate[0] = c->estimate[1] = 0;
}

}  // extern "C"
