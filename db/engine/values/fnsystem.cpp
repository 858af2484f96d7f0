// Conditional and system functions.
#include "engine/values/fnsystem.h"

#include <stdio.h>
#include <string.h>

#include "engine/values/collation.h"
#include "engine/values/exprnode.h"
#include "engine/values/exprops.h"
#include "engine/values/fnnumeric.h"
#include "engine/values/fnstring.h"
#include "engine/values/valtext.h"
#include "engine/storage/dbfile.h"

extern "C" {

// Setting these to nullptr is constant initialisation, which is done before any dynamic
// initialiser runs. An installer that runs during static initialisation in another source file
// therefore cannot have its pointer wiped again from here.
FsysTextRoutine fsys_text_routine = nullptr;
FsysEstimator fsys_estimator = nullptr;

// ---- Conditional functions --------------------------------------------------------------

static Value* fsys_slot(Value* node, uint16_t i) { return val_eval_slot(&node->slots[i]); }

// The chosen argument assigned; NULL when it is NULL or there is none.
static void fsys_take(Value* node, Value* chosen) {
  if (!chosen || (chosen->state & VAL_NULL)) {
    fnum_set_null(node);
    return;
  }
  // The node is cleared before the assignment, so the chosen value replaces whatever result the
  // node held for the previous row.
  type_clear(node);
  type_assign(node, chosen);
  node->state |= VAL_VALID;
}

// Evaluates the arguments from left to right and stops at the first one that is not NULL, so the
// later ones are not evaluated at all. If every argument is NULL, or there are none, the result is
// NULL.
void fsys_coalesce(Value* node) {
  for (uint16_t i = 0; i < node->slot_count; i++) {
    Value* a = fsys_slot(node, i);
    if (!(a->state & VAL_NULL)) {
      fsys_take(node, a);
      return;
    }
  }
  fnum_set_null(node);
}

// The first argument is just tested and is not itself the result: NULL selects slot 1, anything
// else selects slot 2. With two arguments a non-NULL first one therefore gives NULL. Just the
// selected argument is evaluated.
void fsys_ifnull(Value* node) {
  Value* a = fsys_slot(node, 0);
  if (a->state & VAL_NULL) fsys_take(node, fsys_slot(node, 1));
  else fsys_take(node, node->slot_count > 2 ? fsys_slot(node, 2) : nullptr);
}

// Slot 0 holds the number, so the number k is directly the slot index of the k-th argument after
// it. With argn(2, x, y) slot_count is 3 and k = 2 picks y; k = 3 is out of range and gives NULL.
// A NULL number counts as 0, which gives NULL like any number below 1.
void fsys_argn(Value* node) {
  Value* n = fsys_slot(node, 0);
  int32_t k = (n->state & VAL_NULL) ? 0 : n->d.i16;
  fsys_take(node, k > 0 && k < node->slot_count ? fsys_slot(node, (uint16_t)k) : nullptr);
}

// The result type of the conditional nodes from the arguments first..:
// largest: the one with the largest image replaces the first (coalesce);
// otherwise the first's type with, for binary and varchar, the largest
// declared size.  Decimal: the union of all their sizes.
static void fsys_result_type(Value* node, uint16_t first, bool largest) {
  Value* a = node->slots[first].arg;
  node->type = a->type;
  node->size = a->size;
  for (uint16_t i = (uint16_t)(first + 1); i < node->slot_count; i++) {
    Value* b = node->slots[i].arg;
    // Missing, untyped and NULL-typed arguments have no say in the result type.
    if (!b || !b->type || b->type->base == TYPE_NULL) continue;
    // While the type is still the NULL type, the first typed argument supplies both type and size;
    // later arguments are then weighed against that one.
    if (node->type->base == TYPE_NULL) {
      node->type = b->type;
      node->size = b->size;
    } else if (node->type->base == TYPE_DECIMAL) {
      // A decimal result stays decimal: other decimals widen its size through the union, and
      // arguments of other types are passed over even in the largest mode.
      if (b->type->base == TYPE_DECIMAL) node->size = expr_decimal_union(node->size, b->size);
    } else if (largest) {
      // Compares the largest possible images, not the declared sizes, because the types may
      // differ. On a tie the earlier argument keeps its place.
      if (b->type->max_image(b->size) > node->type->max_image(node->size)) {
        node->type = b->type;
        node->size = b->size;
      }
    } else if ((node->type->base == TYPE_STRING || node->type->base == TYPE_BINARY) && b->size > node->size) {
      node->size = b->size;
    }
  }
}

static Value* fsys_bind_coalesce(StatementContext* context, Value* node, uint8_t result) {
  fsys_result_type(node, 0, true);
  return expr_bind_leaf(context, node, result);
}

static Value* fsys_bind_ifnull(StatementContext* context, Value* node, uint8_t result) {
  // Starts at slot 1 because slot 0 can never be the result: it is the tested value of ifnull or
  // the number of argn, which shares this routine.
  fsys_result_type(node, 1, false);
  return expr_bind_leaf(context, node, result);
}

// ---- number() -----------------------------------------------------------------------------

void fsys_number(Value* node) {
  QueryBlock* block = static_cast<QueryBlock*>(node->owner);
  int32_t position = block ? block->position : 0;
  // Negative positions move up by one, so -1 becomes 0 and -3 becomes -2. This comes before the
  // negation below, which would then turn that -2 into 2.
  if (position < 0) position += 1;
  // A block that scans against the cursor's order (its index runs the other
  // way) counts its positions from the other end: the number is negated.
  // (The pending count is 0 whenever a row is read: a completed move.)
  if (block && (block->flags & 0x08)) position = (int32_t)(0u - (uint32_t)position);
  node->d.i32 = position;
}

// Gives a query block one shared number() node. The first one bound is kept in row_anchor; a later
// one is freed and the kept node returned, so the caller must go on with the returned pointer and
// not the node it passed in.
static Value* fsys_bind_number(StatementContext* context, Value* node, uint8_t) {
  QueryBlock* block = expr_owning_block(context);
  // With no arguments the node could pass for a constant, yet its value changes with the row.
  node->node &= (uint8_t)~NODE_CONSTANT;
  if (!block) return node;
  if (block->row_anchor) {
    val_free(node);
    return block->row_anchor;
  }
  block->row_anchor = node;
  return node;
}

// ---- Statement-text functions -------------------------------------------------------------

// The statement text handed to the installed routine.
static void fsys_text_of(Value* node, uint16_t kind) {
  // A function without arguments hands the routine a null text. The argument's state is read as it
  // stands, without evaluating it here, and the routine pointer is tested before the call; a
  // return of 0 also ends in NULL.
  Value* text = node->slot_count ? node->slots[0].arg : nullptr;
  if ((text && (text->state & VAL_NULL)) || !fsys_text_routine || !fsys_text_routine(kind, text, node))
    fnum_set_null(node);
}

void fsys_plan(Value* node) { fsys_text_of(node, FSYS_PLAN); }
void fsys_explanation(Value* node) { fsys_text_of(node, FSYS_EXPLANATION); }
void fsys_orlenzsql(Value* node) { fsys_text_of(node, FSYS_ORLENZSQL); }
void fsys_transactsql(Value* node) { fsys_text_of(node, FSYS_TRANSACTSQL); }
void fsys_sqldialect(Value* node) { fsys_text_of(node, FSYS_SQLDIALECT); }
void fsys_traceback(Value* node) { fsys_text_of(node, FSYS_TRACEBACK); }

// Handles NULL (so that a missing routine leaves NULL); the call stack is
// never folded.
static Value* fsys_bind_text(StatementContext*, Value* node, uint8_t) {
  node->state |= VAL_OWN_NULLS;
  if (!node->slot_count) node->node &= (uint8_t)~NODE_CONSTANT;
  // The function is recognised by its eval routine, so eval must be set before binding. Its result
  // becomes a varchar of 14, while the other text functions keep the long type of their signature.
  if (node->eval == fsys_sqldialect) fstr_size_result(node, 14);
  return node;
}

// ---- Estimates ------------------------------------------------------------------------------

uint16_t fsys_operator_bits(const char* text) {
  // The bits combine: 1 is greater, 2 is equal, 4 is less. So "<=" is 4 + 2 = 6, ">=" is 1 + 2 =
  // 3, and the three spellings of not equal are 4 + 1 = 5. The text must match exactly; a
  // surrounding blank gives 0.
  static const struct {
    const char* text;
    uint16_t bits;
  } operators[] = {{"=", 2}, {"<", 4}, {">", 1}, {"<=", 6}, {">=", 3}, {"<>", 5}, {"!=", 5}, {"~=", 5}};
  for (const auto& o : operators)
    if (strcmp(text, o.text) == 0) return o.bits;
  return 0;
}

// Descends through one-argument nodes until it meets a column. A node with two arguments ends the
// walk and gives null. What is returned is the bare column, so an estimate ignores the functions
// wrapped around it.
Value* fsys_sole_column(Value* x) {
  while (x && !(x->state & VAL_COLUMN) && x->slot_count == 1) x = x->slots[0].arg;
  if (!x || !(x->state & VAL_COLUMN)) return nullptr;
  ColumnRef* ref = expr_column_source(x);
  if (!ref || !ref->cursor || !ref->cursor->block) return nullptr;
  QueryBlock* block = ref->cursor->block;
  // The reference must be both the head of the block's cursor list and its last entry, which makes
  // it the sole one.
  if (block->cursors != ref->cursor || ref->cursor->next_cursor) return nullptr;
  return x;
}

// The selectivity (a percentage) when the estimator's source is one of the
// accepted ones; -1 otherwise.  *source gets the source bit.
static double fsys_selectivity(Value* node, uint16_t accepted, uint16_t* source) {
  *source = 0;
  // By now the source is already 0, so callers may read it after any of the early returns.
  if (fnum_arg_null(node, 0) || !fsys_estimator) return -1;
  Value* column = fsys_sole_column(node->slots[0].arg);
  if (!column) return -1;
  Value* value = node->slot_count > 1 ? node->slots[1].arg : nullptr;
  // Without a third argument the comparison is equality.
  uint16_t bits = EXPR_CMP_EQ;
  if (node->slot_count > 2) {
    if (fnum_arg_null(node, 2)) return -1;
    bits = fsys_operator_bits(val_text(node->slots[2].arg));
    if (!bits) return -1;
  }
  uint32_t s = fsys_estimator(column, value, bits, source);
  // The source bit stays set even when it is not accepted, so callers must test the result for -1
  // before they trust the source.
  if (!(*source & accepted)) return -1;
  // The estimator counts in 256ths of a percent: 1280 becomes 5.0. A result of 0 is a genuine
  // estimate, which is why failure is signalled by -1.
  return (double)s / 256.0;
}

static void fsys_set_float(Value* node, double x) {
  // Negative is the failure mark of fsys_selectivity; zero passes through as a value.
  if (x < 0) {
    fnum_set_null(node);
    return;
  }
  node->d.f32 = (float)x;
  node->state &= (uint8_t)~VAL_NULL;
}

void fsys_estimate(Value* node) {
  uint16_t source;
  fsys_set_float(node, fsys_selectivity(node, FSYS_SOURCE_GUESS | FSYS_SOURCE_COLUMN | FSYS_SOURCE_VALUE |
                                                  FSYS_SOURCE_INDEX, &source));
}
void fsys_indexestimate(Value* node) {
  uint16_t source;
  fsys_set_float(node, fsys_selectivity(node, FSYS_SOURCE_INDEX, &source));
}
void fsys_experienceestimate(Value* node) {
  uint16_t source;
  fsys_set_float(node, fsys_selectivity(node, FSYS_SOURCE_COLUMN | FSYS_SOURCE_VALUE, &source));
}
void fsys_estimatesource(Value* node) {
  uint16_t source;
  double s = fsys_selectivity(node, FSYS_SOURCE_GUESS | FSYS_SOURCE_COLUMN | FSYS_SOURCE_VALUE | FSYS_SOURCE_INDEX,
                              &source);
  // These are exact comparisons, so a guess, which is accepted above, has no name here and gives
  // NULL although its selectivity is valid.
  const char* name = source == FSYS_SOURCE_COLUMN  ? "Column"
                     : source == FSYS_SOURCE_VALUE ? "Value"
                     : source == FSYS_SOURCE_INDEX ? "Index"
                                                   : nullptr;
  if (s < 0 || !name) {
    fnum_set_null(node);
    return;
  }
  fstr_set_bytes(node, name, (uint32_t)strlen(name));
}

static Value* fsys_bind_estimate(StatementContext* context, Value* node, uint8_t result) {
  node->state |= VAL_OWN_NULLS;
  Value* x = node->slots[0].arg;
  // The value is converted to the type and size of the first argument, so the estimator gets both
  // sides in the same type. An untyped or NULL first argument offers no type to convert to.
  if (node->slot_count > 1 && x && x->type && x->type->base != TYPE_NULL)
    node->slots[1].arg = expr_convert(context, node->slots[1].arg, x->type, x->size);
  // The answer comes from the estimator at evaluation time, so the node must not be folded even
  // when its arguments are constants.
  node->node &= (uint8_t)~NODE_CONSTANT;
  // Of the functions bound here just estimatesource returns varchar; its longest name, "Column",
  // has 6 bytes and fits in 10.
  if (result == TYPE_VARCHAR) fstr_size_result(node, 10);
  return node;
}

// ---- osql_state ------------------------------------------------------------------------------

void fsys_osql_state(Value* node) {
  // The second argument has no influence on the answer except that a NULL there makes the result
  // NULL.
  if (fnum_arg_null(node, 0) || (node->slot_count > 1 && fnum_arg_null(node, 1))) {
    fnum_set_null(node);
    return;
  }
  const char* name = val_text(node->slots[0].arg);
  // The largest 32-bit count has 10 digits, which fits with its terminator.
  char text[16];
  if (coll_order_compare(name, "version") == 0) {
    strcpy(text, "4.0");
  } else if (coll_order_compare(name, "connections") == 0 && db_current) {
    snprintf(text, sizeof text, "%u", (unsigned)db_current->connection_count);
  } else {
    fnum_set_null(node);
    return;
  }
  fstr_set_bytes(node, text, (uint32_t)strlen(text));
}

static Value* fsys_bind_osql_state(StatementContext*, Value* node, uint8_t) {
  node->state |= VAL_OWN_NULLS;
  // The connection count can change between evaluations, so constant arguments must not lead to
  // folding.
  node->node &= (uint8_t)~NODE_CONSTANT;
  fstr_size_result(node, 128);
  return node;
}

// ---- Signature lists ------------------------------------------------------------------------------

enum : uint8_t {
  S = TYPE_SMALLINT, I = TYPE_INT, F = TYPE_FLOAT, DB = TYPE_DOUBLE, D = TYPE_DATE, T = TYPE_TIME,
  DT = TYPE_DATETIME, B = TYPE_BINARY, LB = TYPE_LONG_BINARY, V = TYPE_VARCHAR, LV = TYPE_LONG_VARCHAR,
  DEC = TYPE_DECIMAL
};
// The second type is used for the third entry as well, so the candidates of a conditional function
// share one type per signature.
#define FSYS_SIG(a, b, r, eval, bind) {{a, b, b}, r, eval, bind}

// A const object at this level would be private to the file; the extern makes the lists visible to
// others. SIG_END closes each list and must stay last.
extern const Signature sig_coalesce[] = {
    FSYS_SIG(S, S, S, fsys_coalesce, fsys_bind_coalesce), FSYS_SIG(I, I, I, fsys_coalesce, fsys_bind_coalesce),
    FSYS_SIG(F, F, F, fsys_coalesce, fsys_bind_coalesce), FSYS_SIG(DB, DB, DB, fsys_coalesce, fsys_bind_coalesce),
    FSYS_SIG(D, D, D, fsys_coalesce, fsys_bind_coalesce), FSYS_SIG(T, T, T, fsys_coalesce, fsys_bind_coalesce),
    FSYS_SIG(DT, DT, DT, fsys_coalesce, fsys_bind_coalesce), FSYS_SIG(B, B, B, fsys_coalesce, fsys_bind_coalesce),
    FSYS_SIG(V, V, V, fsys_coalesce, fsys_bind_coalesce), FSYS_SIG(DEC, DEC, DEC, fsys_coalesce, fsys_bind_coalesce),
    SIG_END};
extern const Signature sig_ifnull[] = {
    FSYS_SIG(0, S, S, fsys_ifnull, fsys_bind_ifnull), FSYS_SIG(0, I, I, fsys_ifnull, fsys_bind_ifnull),
    FSYS_SIG(0, F, F, fsys_ifnull, fsys_bind_ifnull), FSYS_SIG(0, DB, DB, fsys_ifnull, fsys_bind_ifnull),
    FSYS_SIG(0, D, D, fsys_ifnull, fsys_bind_ifnull), FSYS_SIG(0, DT, DT, fsys_ifnull, fsys_bind_ifnull),
    FSYS_SIG(0, B, B, fsys_ifnull, fsys_bind_ifnull), FSYS_SIG(0, V, V, fsys_ifnull, fsys_bind_ifnull),
    FSYS_SIG(0, DEC, DEC, fsys_ifnull, fsys_bind_ifnull), SIG_END};
// The first argument is a smallint in every entry because fsys_argn reads it as d.i16.
extern const Signature sig_argn[] = {
    FSYS_SIG(S, S, S, fsys_argn, fsys_bind_ifnull),     FSYS_SIG(S, I, I, fsys_argn, fsys_bind_ifnull),
    FSYS_SIG(S, F, F, fsys_argn, fsys_bind_ifnull),     FSYS_SIG(S, DB, DB, fsys_argn, fsys_bind_ifnull),
    FSYS_SIG(S, D, D, fsys_argn, fsys_bind_ifnull),     FSYS_SIG(S, T, T, fsys_argn, fsys_bind_ifnull),
    FSYS_SIG(S, DT, DT, fsys_argn, fsys_bind_ifnull),   FSYS_SIG(S, B, B, fsys_argn, fsys_bind_ifnull),
    FSYS_SIG(S, LB, LB, fsys_argn, fsys_bind_ifnull),   FSYS_SIG(S, V, V, fsys_argn, fsys_bind_ifnull),
    FSYS_SIG(S, LV, LV, fsys_argn, fsys_bind_ifnull),   FSYS_SIG(S, DEC, DEC, fsys_argn, fsys_bind_ifnull),
    SIG_END};
extern const Signature sig_number[] = {FSYS_SIG(0, 0, I, fsys_number, fsys_bind_number), SIG_END};
extern const Signature sig_plan[] = {FSYS_SIG(LV, LV, LV, fsys_plan, fsys_bind_text), SIG_END};
extern const Signature sig_explanation[] = {FSYS_SIG(LV, LV, LV, fsys_explanation, fsys_bind_text), SIG_END};
extern const Signature sig_orlenzsql[] = {FSYS_SIG(LV, LV, LV, fsys_orlenzsql, fsys_bind_text), SIG_END};
extern const Signature sig_transactsql[] = {FSYS_SIG(LV, LV, LV, fsys_transactsql, fsys_bind_text), SIG_END};
extern const Signature sig_sqldialect[] = {FSYS_SIG(LV, LV, LV, fsys_sqldialect, fsys_bind_text), SIG_END};
extern const Signature sig_traceback[] = {FSYS_SIG(0, 0, LV, fsys_traceback, fsys_bind_text), SIG_END};
// The first two entries name no type, since the binder itself matches the second argument to the
// first. The third is varchar because the operator is read as text.
extern const Signature sig_estimate[] = {{{0, 0, V}, F, fsys_estimate, fsys_bind_estimate}, SIG_END};
extern const Signature sig_estimatesource[] = {{{0, 0, V}, V, fsys_estimatesource, fsys_bind_estimate}, SIG_END};
extern const Signature sig_indexestimate[] = {{{0, 0, V}, F, fsys_indexestimate, fsys_bind_estimate}, SIG_END};
extern const Signature sig_experienceestimate[] = {
    {{0, 0, V}, F, fsys_experienceestimate, fsys_bind_estimate}, SIG_END};
extern const Signature sig_osql_state[] = {{{V, V, V}, V, fsys_osql_state, fsys_bind_osql_state}, SIG_END};
#undef FSYS_SIG

}  // extern "C"
