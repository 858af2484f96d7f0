// Fuzz target of query execution: any bytes as a statement text over a small
// database (three tables of a few rows with NULLs and duplicates, two of
// them indexed).  Every input that parses as a query is compiled, opened
// and fetched (a block fetch into a descriptor of text entries, column data
// of the row it stands on, its description, then row by row up to a limit),
// and its plan text and plan summary are made; every other input only
// parses.  A compile error or a refused statement is a
// clean result; a crash, a sanitizer finding, an engine stop or a default
// heap that keeps growing is a finding.  Queries whose tables multiply past a limit of row combinations
// are compiled but not run, so that no input runs for long.
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "engine/statements/plantext.h"
#include "engine/statements/sqlda.h"
#include "engine/base/fatal.h"
#include "engine/base/task.h"
#include "engine/sql/unparse.h"
#include "db/querydb.h"

namespace {

querydb::Db fdb;
size_t baseline_pages = 0;

size_t default_heap_pages() {
  if (!mem_default_heap) return 0;
  auto* first = reinterpret_cast<uint8_t*>(mem_default_heap);
  size_t n = 1;
  for (uint8_t* p = reinterpret_cast<MemPageHeader*>(first)->next; p && p != first && n < 100000;
       p = reinterpret_cast<MemPageHeader*>(p)->next)
    n++;
  return n;
}

void setup() {
  engine_set_exit_routine([](int16_t code) {
    if (!task_current()->recovery) abort();
    task_abort(code);
  });
  if (!fdb.open("FUZZ.DB", 16)) abort();
  TableDef* t = fdb.table("t", {{"a"}, {"b"}, {"s", TYPE_STRING}});
  TableDef* u = fdb.table("u", {{"a"}, {"c"}});
  TableDef* v = fdb.table("v", {{"s", TYPE_STRING}, {"n"}});
  using C = querydb::Cell;
  C N = std::nullopt;
  std::vector<std::vector<C>> trows = {{"1", "10", "ab"}, {"2", N, "b"},  {"3", "30", N},
                                       {N, "2", "abc"},   {"1", "2", "ab"}, {"6", "60", "z"}};
  for (auto& r : trows) querydb::Db::insert(t, r);
  for (auto& r : std::vector<std::vector<C>>{{"1", "7"}, {"3", N}, {"3", "8"}, {N, "9"}}) querydb::Db::insert(u, r);
  for (auto& r : std::vector<std::vector<C>>{{"ab", "1"}, {N, "2"}, {"b", N}}) querydb::Db::insert(v, r);
  querydb::Db::index(t, "a", "ta");
  querydb::Db::index(u, "c", "uc");
  fdb.release();
  atexit([] { fdb.close(); });
}

// The row combinations a query's tables can make, all blocks together.
double combinations(StatementContext* c) {
  double n = 1;
  for (QueryBlock* b = c->blocks; b; b = b->next)
    for (TableCursor* t = b->table_nodes; t; t = t->next_node) {
      uint32_t rows = t->table && t->table->storage ? t->table->storage->row_count : 1;
      n *= rows > 1 ? rows : 1;
    }
  return n;
}

StatementRecord* fuzz_root;

void plan_writer(ValueReader* text, void* c) { plan_text_statement(static_cast<StatementContext*>(c), text); }

void run_query() {
  MemHeap* heap = nullptr;
  mem_heap_create(&heap);
  auto* q = static_cast<OrderedQuery*>(fuzz_root->node);
  StatementContext* c = stmt_compile_query(heap, q);
  if (c && combinations(c) <= 5000 && stmt_open_cursor(c, 1, 1)) {
    if (!status_is_error(err_pending())) err_set(0);
    // Three rows of up to four items into text entries, then the rest.
    std::vector<uint8_t> area(sqlda_bytes(12), 0);
    uint16_t n = 12;
    memcpy(area.data() + SQLDA_OFF_SQLN, &n, 2);
    memcpy(area.data() + SQLDA_OFF_SQLD, &n, 2);
    static char data[12][24];
    static int16_t ind[12];
    for (int i = 0; i < 12; i++) {
      SqlVar* e = reinterpret_cast<SqlVar*>(area.data() + sqlda_var_offset(i));
      e->sqltype = SQLDA_CODE_STRING | SQLDA_CODE_NULLABLE;
      e->sqllen = sizeof data[i];
      e->sqldata = (uint32_t)(uintptr_t)data[i];
      e->sqlind = (uint32_t)(uintptr_t)&ind[i];
    }
    uint32_t sqlda = (uint32_t)(uintptr_t)area.data();
    stmt_fetch_rows(c, 0, 1, sqlda, 0, 3);
    if (!status_is_error(err_pending())) err_set(0);
    // The first item whole and from byte 3 on, then the description.
    stmt_get_column_data(c, 1, 0, sqlda);
    err_set(0);
    stmt_get_column_data(c, 1, 3, sqlda);
    err_set(0);
    stmt_describe_context(c, q->query, sqlda, 0);
    err_set(0);
    int32_t moved = 0;
    for (int rows = 0; rows < 200 && !err_pending() && pexec_fetch(c, 0, 1, &moved) == PEXEC_ROW; rows++)
      for (SelectEntry* e = c->main_block->select_list; e; e = e->next) val_eval(e->value);
    err_set(0);
    unparse_release_text(plan_text_build(plan_writer, c));
    stmt_plan_summary_value(c, nullptr);
  }
  if (c) stmt_context_drop(c);
  mem_heap_destroy(&heap);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = (setup(), baseline_pages = default_heap_pages(), true);
  (void)ready;
  std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<uint8_t> image = querydb::text_image(text);
  conn_set_current(fdb.conn);
  err_set(0);
  StatementRecord* root = parse_text(image.data(), 's', nullptr);
  err_set(0);
  if (root && root->kind == 16) {
    fuzz_root = root;
    // An engine stop (an assertion) while running a query is a finding.
    if (task_run_protected(run_query) != 0) abort();
  }
  if (root) ptree_destroy_statement(root);
  err_set(0);
  fdb.release();
  if (default_heap_pages() > baseline_pages + 64) abort();  // the default heap keeps growing
  return 0;
}
