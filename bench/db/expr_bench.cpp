// Expression evaluation: a 10-operator integer expression and a LIKE over
// 10^6 rows of values (made before the clock starts, loaded into the
// expression's variables row by row), beside the same expressions evaluated
// by sqlite3 in this process over the same rows held in a table in memory
// (its time includes its scan of that table), in alternating rounds.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <array>
#include <string>
#include <vector>

#include "benchdb.h"
#include "benchtable.h"
#include "engine/query/tcursor.h"
#include "engine/values/collation.h"
#include "engine/values/exprbind.h"
#include "engine/values/exprnode.h"
#include "engine/values/exprops.h"
#include "engine/base/typeops.h"

#if KV_PEER_SQLITE3
#include <sqlite3.h>
#endif

namespace {

// Row i stands for the same values on both sides, so the two results can be compared as text.
constexpr int kRows = 1000000;
// The same expression in SQL.
const char* kExpression = "(a + b) * c - a / (b + 1) + (c - 7) * 3 - b + 11";
const char* kPattern = "%12%";

// The ranges keep the expression inside 32 bits and the divisor b + 1 between 1 and 37, never
// zero. The largest product, (999 + 36) * 100 = 103500, leaves ample room.
int32_t row_a(int i) { return i % 1000; }
int32_t row_b(int i) { return i % 37; }
int32_t row_c(int i) { return i % 101; }
// The product is taken in 64 bits, since 999999 * 7919 is about 7.9 * 10^9. Row 3 gives 23757 and
// the text item0023757: 11 characters and a terminator, within the 24 bytes.
void row_text(int i, char* out) { snprintf(out, 24, "item%07d", (int)(((int64_t)i * 7919) % 10000000)); }

// Makes a leaf that starts as a valid null; set_int or the LIKE loop fills it before each
// evaluation.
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
  // Assigning the whole state, not or-ing into it, also drops the VAL_NULL that var_of set.
  v->state = VAL_VALID;
}
Value* bin(StatementContext* ctx, const SignatureDescriptor& d, Value* a, Value* b) {
  Value* args[2] = {a, b};
  return expr_operator(ctx, &d, args, 2);
}
Value* num(StatementContext* ctx, int32_t x) { return expr_constant(ctx, &x, 4, TYPE_INT); }

}  // namespace

int main() {
  char folder[] = "/tmp/exprbenchXXXXXX";
  std::vector<void*> chunks;
  Database* db = benchdb::make_database(folder, "EXPR.DB", 4, chunks);
  if (!db) return 1;
  coll_build(0, 0, nullptr);
  for (int i = 0; i < 256; i++) {
    // The database holds its own copy of both tables, one entry for each byte value, taken after
    // coll_build has run.
    db->sort_order[i] = coll_order_table()[i];
    db->case_fold[i] = coll_case_table()[i];
  }
  auto* ctx = static_cast<StatementContext*>(mem_alloc(nullptr, TCUR_TAG_CONTEXT, sizeof(StatementContext)));
  auto* block = static_cast<QueryBlock*>(mem_alloc(ctx, TCUR_TAG_QUERY_BLOCK, sizeof(QueryBlock)));
  block->context = ctx;
  // The single block is at once the main block, the current block and the head of the context's
  // list.
  ctx->main_block = ctx->current_block = ctx->blocks = block;

  Value* a = var_of(ctx, TYPE_INT);
  Value* b = var_of(ctx, TYPE_INT);
  Value* c = var_of(ctx, TYPE_INT);
  // The nesting follows SQL's left-to-right grouping, so the last operator, + 11, is the root. The
  // same a, b and c values appear at several leaves, and one set_int per row reaches them all. Row
  // 38 has a = 38, b = 1, c = 38: 39 * 38 - 38 / 2 + 31 * 3 - 1 + 11 = 1566.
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

  // The rows, made before any clock starts.
  std::vector<int32_t> ra(kRows), rb(kRows), rc(kRows);
  std::vector<std::array<char, 24>> texts(kRows);
  for (int i = 0; i < kRows; i++) {
    ra[i] = row_a(i);
    rb[i] = row_b(i);
    rc[i] = row_c(i);
    row_text(i, texts[i].data());
  }
  benchtable::Side ours_expr = [&](std::string& result) {
    // A million results can exceed 32 bits in total, so the sum is 64 bits wide. Printing it makes
    // every row's value count in the comparison.
    int64_t sum = 0;
    auto start = benchdb::Clock::now();
    for (int i = 0; i < kRows; i++) {
      set_int(a, ra[i]);
      set_int(b, rb[i]);
      set_int(c, rc[i]);
      sum += val_eval(expr)->d.i32;
    }
    double seconds = benchdb::seconds_since(start);
    result = "sum " + std::to_string(sum);
    return seconds;
  };
  benchtable::Side ours_like = [&](std::string& result) {
    long matches = 0;
    auto start = benchdb::Clock::now();
    for (int i = 0; i < kRows; i++) {
      val_invalidate(t);
      TypeTable[TYPE_STRING]->from_host(t, texts[i].data(), 0);
      // Or-ing in the bit keeps the other state bits as they stand after the conversion, unlike
      // set_int.
      t->state |= VAL_VALID;
      // The 16-bit result is added as it is, so it must be 1 for a match and 0 otherwise to equal
      // the peer's count(*).
      matches += val_eval(like)->d.i16;
    }
    double seconds = benchdb::seconds_since(start);
    result = "rows " + std::to_string(matches);
    return seconds;
  };
  std::string expr_name = std::string("expression ") + kExpression;
  std::string like_name = std::string("t LIKE '") + kPattern + "'";
  printf("expressions over %d rows of values (sqlite3: its rows in a table in memory, read by its scan)\n", kRows);
  benchtable::head();
#if KV_PEER_SQLITE3
  sqlite3* ref = nullptr;
  sqlite3_open(":memory:", &ref);
  // The BEGIN in the same string opens one transaction that lasts until the COMMIT after the fill,
  // so the inserts are not committed one by one.
  sqlite3_exec(ref, "CREATE TABLE r(a INTEGER, b INTEGER, c INTEGER, t TEXT); BEGIN", nullptr, nullptr, nullptr);
  sqlite3_stmt* fill = nullptr;
  sqlite3_prepare_v2(ref, "INSERT INTO r VALUES (?1, ?2, ?3, ?4)", -1, &fill, nullptr);
  for (int i = 0; i < kRows; i++) {
    sqlite3_bind_int(fill, 1, ra[i]);
    sqlite3_bind_int(fill, 2, rb[i]);
    sqlite3_bind_int(fill, 3, rc[i]);
    // SQLITE_STATIC makes sqlite3 use the buffer without copying it; texts is not resized after
    // this and outlives the statement.
    sqlite3_bind_text(fill, 4, texts[i].data(), -1, SQLITE_STATIC);
    sqlite3_step(fill);
    sqlite3_reset(fill);
  }
  sqlite3_finalize(fill);
  sqlite3_exec(ref, "COMMIT", nullptr, nullptr, nullptr);
  // One prepared query, stepped to its one row; the answer as our side prints it.
  auto query = [&](const std::string& sql, const char* label) -> benchtable::Side {
    // The returned function outlives this call, so it holds its own sql and label; ref belongs to
    // main and may be held by reference.
    return [&ref, sql, label](std::string& result) {
      sqlite3_stmt* st = nullptr;
      if (sqlite3_prepare_v2(ref, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
        result = sqlite3_errmsg(ref);
        return -1.0;
      }
      // Preparation stays outside the clock. Both queries are aggregates, so the single step does
      // the whole scan.
      auto start = benchdb::Clock::now();
      int rc = sqlite3_step(st);
      double seconds = benchdb::seconds_since(start);
      // The column must be read before sqlite3_finalize, which ends the row's life.
      result = rc == SQLITE_ROW ? std::string(label) + std::to_string(sqlite3_column_int64(st, 0)) : "no row";
      sqlite3_finalize(st);
      return rc == SQLITE_ROW ? seconds : -1.0;
    };
  };
  benchtable::compare(expr_name, kRows, ours_expr, "sqlite3",
                      query(std::string("SELECT sum(") + kExpression + ") FROM r", "sum "));
  // The pattern goes into the SQL text unescaped, so kPattern must not hold a single quote.
  benchtable::compare(like_name, kRows, ours_like, "sqlite3",
                      query(std::string("SELECT count(*) FROM r WHERE t LIKE '") + kPattern + "'", "rows "));
  sqlite3_close(ref);
#else
  benchtable::alone(expr_name, kRows, ours_expr, "peer missing: sqlite3 (libsqlite3-dev:i386)");
  benchtable::alone(like_name, kRows, ours_like, "peer missing: sqlite3 (libsqlite3-dev:i386)");
#endif
  mem_free(ctx);
  benchdb::end_database(db, chunks, folder);
  return benchtable::status();
}
