// Expression evaluation per second: a 10-operator integer expression and a
// LIKE over 10^6 rows of values, beside the same expressions evaluated by the
// sqlite3 command-line program over the same rows in the same run (its time
// includes reading its table; its start-up is subtracted).
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "benchdb.h"
#include "engine/catalog/tcursor.h"
#include "engine/query/collation.h"
#include "engine/query/exprbind.h"
#include "engine/query/exprnode.h"
#include "engine/query/exprops.h"
#include "engine/query/typeops.h"

namespace {

constexpr int kRows = 1000000;
// The same expression in SQL.
const char* kExpression = "(a + b) * c - a / (b + 1) + (c - 7) * 3 - b + 11";
const char* kPattern = "%12%";

int32_t row_a(int i) { return i % 1000; }
int32_t row_b(int i) { return i % 37; }
int32_t row_c(int i) { return i % 101; }
void row_text(int i, char* out) { snprintf(out, 24, "item%07d", (int)(((int64_t)i * 7919) % 10000000)); }

Value* var_of(StatementContext* ctx, uint16_t code) {
  Value* v = val_alloc(ctx, 0);
  val_set_type(v, code, 0, 0);
  v->node = NODE_LEAF;
  v->state = VAL_VALID | VAL_NULL;
  return v;
}
void set_int(Value* v, int32_t x) {
  val_invalidate(v);
  v->d.i32 = x;
  v->state = VAL_VALID;
}
Value* bin(StatementContext* ctx, const SignatureDescriptor& d, Value* a, Value* b) {
  Value* args[2] = {a, b};
  return expr_operator(ctx, &d, args, 2);
}
Value* num(StatementContext* ctx, int32_t x) { return expr_constant(ctx, &x, 4, TYPE_INT); }

// Seconds a script takes through sqlite3 on the database file, or -1; its
// output's first line into *out when given.
double sqlite_seconds(const std::string& db, const std::string& sql, std::string* out = nullptr) {
  std::string cmd = "sqlite3 " + db + " \"" + sql + "\"";
  auto start = benchdb::Clock::now();
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return -1;
  char line[128] = "";
  if (!fgets(line, sizeof line, p)) line[0] = 0;
  while (fgetc(p) != EOF) {
  }
  if (pclose(p) != 0) return -1;
  double seconds = benchdb::seconds_since(start);
  if (out) *out = std::string(line, strcspn(line, "\n"));
  return seconds;
}

}  // namespace

int main() {
  char folder[] = "/tmp/exprbenchXXXXXX";
  std::vector<void*> chunks;
  Database* db = benchdb::make_database(folder, "EXPR.DB", 4, chunks);
  if (!db) return 1;
  coll_build(0, 0, nullptr);
  for (int i = 0; i < 256; i++) {
    db->sort_order[i] = coll_order_table()[i];
    db->case_fold[i] = coll_case_table()[i];
  }
  auto* ctx = static_cast<StatementContext*>(mem_alloc(nullptr, TCUR_TAG_CONTEXT, sizeof(StatementContext)));
  auto* block = static_cast<QueryBlock*>(mem_alloc(ctx, TCUR_TAG_QUERY_BLOCK, sizeof(QueryBlock)));
  block->context = ctx;
  ctx->main_block = ctx->current_block = ctx->blocks = block;

  Value* a = var_of(ctx, TYPE_INT);
  Value* b = var_of(ctx, TYPE_INT);
  Value* c = var_of(ctx, TYPE_INT);
  Value* expr = bin(ctx, desc_add,
                    bin(ctx, desc_subtract,
                        bin(ctx, desc_add,
                            bin(ctx, desc_subtract, bin(ctx, desc_multiply, bin(ctx, desc_add, a, b), c),
                                bin(ctx, desc_divide, a, bin(ctx, desc_add, b, num(ctx, 1)))),
                            bin(ctx, desc_multiply, bin(ctx, desc_subtract, c, num(ctx, 7)), num(ctx, 3))),
                        b),
                    num(ctx, 11));
  Value* t = var_of(ctx, TYPE_VARCHAR);
  Value* pattern = expr_string_constant(ctx, kPattern);
  Value* like = bin(ctx, desc_like, t, pattern);

  int64_t sum = 0;
  auto start = benchdb::Clock::now();
  for (int i = 0; i < kRows; i++) {
    set_int(a, row_a(i));
    set_int(b, row_b(i));
    set_int(c, row_c(i));
    sum += val_eval(expr)->d.i32;
  }
  double expr_seconds = benchdb::seconds_since(start);

  long matches = 0;
  char text[24];
  start = benchdb::Clock::now();
  for (int i = 0; i < kRows; i++) {
    row_text(i, text);
    val_invalidate(t);
    TypeTable[TYPE_STRING]->from_host(t, text, 0);
    t->state |= VAL_VALID;
    matches += val_eval(like)->d.i16;
  }
  double like_seconds = benchdb::seconds_since(start);

  printf("rows: %d\n", kRows);
  printf("engine  %-52s %12.0f evaluations/s (sum %lld)\n", kExpression, kRows / expr_seconds, (long long)sum);
  printf("engine  t LIKE '%s'%37s %12.0f evaluations/s (%ld rows)\n", kPattern, "", kRows / like_seconds, matches);

  if (system("command -v sqlite3 > /dev/null 2>&1") != 0) {
    printf("sqlite3 is not installed (apt-get install sqlite3): the reference half is skipped\n");
  } else {
    std::string sdb = std::string(folder) + "/ref.sqlite";
    std::string fill =
        "CREATE TABLE r(a INTEGER, b INTEGER, c INTEGER, t TEXT);"
        "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < " +
        std::to_string(kRows - 1) +
        ") INSERT INTO r SELECT i % 1000, i % 37, i % 101, printf('item%07d', (i * 7919) % 10000000) FROM n;";
    sqlite_seconds(sdb, fill);
    double base = sqlite_seconds(sdb, "SELECT 1;");
    double scan = sqlite_seconds(sdb, "SELECT count(a + b + c) FROM r;") - base;
    std::string sum_text, count_text;
    double e = sqlite_seconds(sdb, std::string("SELECT sum(") + kExpression + ") FROM r;", &sum_text) - base;
    double l =
        sqlite_seconds(sdb, std::string("SELECT count(*) FROM r WHERE t LIKE '") + kPattern + "';", &count_text) - base;
    printf("sqlite3 %-52s %12.0f evaluations/s (sum %s, with its table scan)\n", kExpression, kRows / e,
           sum_text.c_str());
    printf("sqlite3 t LIKE '%s'%37s %12.0f evaluations/s (%s rows, with its table scan)\n", kPattern, "", kRows / l,
           count_text.c_str());
    printf("sqlite3 scan alone (count(a + b + c))%27s %12.0f rows/s\n", "", kRows / scan);
  }
  mem_free(ctx);
  benchdb::end_database(db, chunks, folder);
  return 0;
}
