// What the expression tests stand on: a database with the engine's own
// collation, a statement context with its main block, and constructors of
// constants and of variable (non-constant) values.
#pragma once
#include <gtest/gtest.h>
#include <string.h>

#include <string>

#include "engine/statements/options.h"
#include "engine/query/tcursor.h"
#include "engine/values/calendar.h"
#include "engine/values/collation.h"
#include "engine/values/exprbind.h"
#include "engine/values/exprnode.h"
#include "engine/values/exprops.h"
#include "engine/values/numtypes.h"
#include "engine/values/dttypes.h"
#include "engine/values/strtypes.h"
#include "engine/values/valtext.h"
#include "engine/base/status.h"
#include "engine/storage/dbflags.h"
#include "engine/base/memheap.h"
#include "engine/storage/tests/storage_fixture.h"

namespace exprtest {

class ExprTest : public sqlt::StorageTest {
 protected:
  StatementContext* ctx = nullptr;
  QueryBlock* block = nullptr;

  // The order matters: the database must exist before its tables are filled, and coll_build must
  // run before they are copied from. Clearing the error last lets each test start with none
  // pending.
  void SetUp() override {
    StorageTest::SetUp();
    create_database(dir.file("E.DB"));
    coll_build(0, 0, nullptr);
    for (int i = 0; i < 256; i++) {
      db_current->sort_order[i] = coll_order_table()[i];
      db_current->case_fold[i] = coll_case_table()[i];
    }
    ctx = static_cast<StatementContext*>(mem_alloc(nullptr, TCUR_TAG_CONTEXT, sizeof(StatementContext)));
    block = new_block();
    ctx->main_block = block;
    ctx->current_block = block;
    err_set(0);
  }
  // A test may have installed an option set that lives on its own stack, so the current set is
  // dropped before the database goes.
  void TearDown() override {
    option_set_current(nullptr);
    StorageTest::TearDown();
  }
  // Puts the block at the head of the context's list and makes it its own target. It does not
  // become the current block; SetUp does that for the first one.
  QueryBlock* new_block() {
    auto* b = static_cast<QueryBlock*>(mem_alloc(ctx, TCUR_TAG_QUERY_BLOCK, sizeof(QueryBlock)));
    b->context = ctx;
    b->target_block = b;
    b->next = ctx->blocks;
    ctx->blocks = b;
    return b;
  }
  // Switches the option in the open database and also clears the pending error, so call it before
  // the step whose error is checked.
  void conversion_errors(bool on) {
    if (on) db_current->options[0] |= DBO1_CONVERSION_ERROR;
    else db_current->options[0] &= (uint8_t)~DBO1_CONVERSION_ERROR;
    err_set(0);
  }

  Value* i16(int16_t x) { return expr_constant(ctx, &x, 2, TYPE_SMALLINT); }
  Value* i32(int32_t x) { return expr_constant(ctx, &x, 4, TYPE_INT); }
  Value* dbl(double x) { return expr_constant(ctx, &x, 8, TYPE_DOUBLE); }
  Value* flt(float x) { return expr_constant(ctx, &x, 4, TYPE_FLOAT); }
  Value* str(const char* t) { return expr_string_constant(ctx, t); }
  // Goes through the cast from text, so the value takes the scale given: "3.1" at (5, 2) reads
  // back as "3.10".
  Value* dec(const char* t, uint16_t p, uint16_t s) {
    return expr_cast(ctx, str(t), TYPE_DECIMAL, p, s);
  }
  Value* null() { return expr_null(ctx); }

  // A variable value of a type (like a column of the current row): not
  // constant, owned by nobody, set with set_*.
  Value* var(uint16_t code, uint16_t length = 0, uint16_t scale = 0) {
    Value* v = val_alloc(ctx, 0);
    val_set_type(v, code, length, scale);
    v->node = NODE_LEAF;
    // Starts as a valid NULL, so a variable that was never set evaluates to NULL.
    v->state = VAL_VALID | VAL_NULL;
    return v;
  }
  // Invalidates first and marks valid only after the conversion. The flag is or-ed in, so other
  // state bits left by the conversion survive.
  void set_host(Value* v, const void* host, uint16_t n = 0) {
    val_invalidate(v);
    type_from_host(v, host, n);
    v->state |= VAL_VALID;
  }
  void set_i32(Value* v, int32_t x) { set_host(v, &x, 4); }
  void set_i16(Value* v, int16_t x) { set_host(v, &x, 2); }
  // Any text type (and binary) from a NUL-terminated text.
  void set_text(Value* v, const char* t) {
    val_invalidate(v);
    // Uses the string type's conversion whatever the type of v, which is how one setter serves
    // them all.
    TypeTable[TYPE_STRING]->from_host(v, t, 0);
    v->state |= VAL_VALID;
  }
  void set_null(Value* v) {
    val_invalidate(v);
    v->state = VAL_VALID | VAL_NULL;
  }

  // The value evaluated, as text ("NULL" for NULL).
  static std::string text(Value* v) {
    val_eval(v);
    if (v->state & VAL_NULL) return "NULL";
    char buffer[300];
    if (v->type->base == TYPE_DATETIME || v->type->base == TYPE_TIME || v->type->base == TYPE_DATE) {
      Timestamp t = {0, 0};
      // A date is stored as a count of minutes in 32 bits, while the other two hold a whole 8-byte
      // Timestamp.
      if (v->type->base == TYPE_DATE) t.minutes = v->d.u32;
      else memcpy(&t, v->d.data, 8);
      dt_format(&t, "YYYY-MM-DD HH:NN:SS.SSSSSS", buffer, sizeof buffer);
      return buffer;
    }
    val_to_text(v, buffer, 255);
    return buffer;
  }
  // When no signature accepts the operands, the result is the same NULL constant that null()
  // returns, with the error pending.
  Value* op(const SignatureDescriptor& d, Value* a, Value* b) {
    Value* args[2] = {a, b};
    return expr_operator(ctx, &d, args, 2);
  }
};

}  // namespace exprtest
