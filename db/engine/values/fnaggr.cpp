// Aggregate functions.
#include "engine/values/fnaggr.h"

#include <string.h>

#include "engine/base/optionset.h"
#include "engine/base/status.h"
#include "engine/values/decimals.h"
#include "engine/values/exprnode.h"
#include "engine/values/exprops.h"
#include "engine/values/fnnumeric.h"
#include "engine/values/fnstring.h"
#include "engine/values/strtypes.h"
#include "engine/values/longval.h"

extern "C" {

// The first call on a node that is not valid: initialised, valid.
static bool fagg_initialise(Value* node) {
  // A true result tells the caller to stop before it reads an argument, so the first evaluation
  // after a clear adds no row.
  if (node->state & VAL_VALID) return false;
  node->state |= VAL_VALID;
  return true;
}

static Value* fagg_arg(Value* node) { return val_eval(node->slots[0].arg); }

// Called only once the running value has been changed; a path that leaves it as it was must return
// without it.
static void fagg_changed(Value* node) { node->node |= NODE_AGGREGATE; }

// ---- count ---------------------------------------------------------------------------------

void fagg_count(Value* node) {
  if (fagg_initialise(node)) {
    // The count starts at 0 and not NULL, so an empty group gives 0 where the sums give NULL.
    node->d.i32 = 0;
    node->state &= (uint8_t)~VAL_NULL;
    return;
  }
  node->d.u32 = node->d.u32 + 1u;
  fagg_changed(node);
}

// ---- sum ----------------------------------------------------------------------------------------

void fagg_sum_int(Value* node) {
  if (fagg_initialise(node)) return;
  int32_t x = fagg_arg(node)->d.i32;
  // A NULL running sum takes the row's value as it is, zero included, so a group holding only
  // zeros sums to 0 and not NULL.
  if (node->state & VAL_NULL) {
    node->d.i32 = x;
    node->state &= (uint8_t)~VAL_NULL;
  } else if (x != 0) {
    // Added in 64 bits so that the exact result is there to be reported: 2147483647 + 1 gives
    // 2147483648, which no int could hold.
    int64_t sum = (int64_t)node->d.i32 + x;
    if (sum < INT32_MIN || sum > INT32_MAX) {
      expr_integer_overflow(sum);
      fnum_set_null(node);
      fagg_changed(node);
      return;
    }
    node->d.i32 = (int32_t)sum;
  } else {
    // A zero leaves both the sum and NODE_AGGREGATE alone, so the driver sees no change for this
    // row.
    return;
  }
  fagg_changed(node);
}

void fagg_sum_float(Value* node) {
  if (fagg_initialise(node)) return;
  float x = fagg_arg(node)->d.f32;
  if (node->state & VAL_NULL) {
    node->d.f32 = x;
    node->state &= (uint8_t)~VAL_NULL;
  } else if (x != 0.0f) {
    float s = node->d.f32 + x;
    // For an infinity or a NaN, s - s is NaN, which compares unequal to 0; any finite s gives
    // exactly 0.
    if (!(s - s == 0.0f)) {  // no longer finite
      fnum_set_null(node);
      fagg_changed(node);
      return;
    }
    node->d.f32 = s;
  } else {
    return;
  }
  fagg_changed(node);
}

void fagg_sum_double(Value* node) {
  if (fagg_initialise(node)) return;
  double x = fnum_get_double(fagg_arg(node));
  if (node->state & VAL_NULL) {
    fnum_set_double(node, x);
  } else if (x != 0.0) {
    fnum_set_double(node, fnum_get_double(node) + x);
  } else {
    return;
  }
  fagg_changed(node);
}

void fagg_sum_decimal(Value* node) {
  if (fagg_initialise(node)) return;
  // The first byte is 0 for a decimal without digits, which is how zero is recognised below.
  const uint8_t* x = fagg_arg(node)->d.data;
  uint8_t work[DEC_MAX_BYTES];
  if (node->state & VAL_NULL) {
    static const uint8_t zero[2] = {0, DEC_POSITIVE | DEC_BIAS};
    // The first value is added to a zero instead of copied, so it passes through dec_add just as
    // every later sum does.
    dec_add(work, zero, x);
  } else if (x[0] != 0) {
    dec_add(work, node->d.data, x);
  } else {
    return;
  }
  // The result is built in work because the node's own data is still an operand of dec_add; only
  // then is a block of the result's actual length requested.
  memcpy(type_block_new(node, dec_length(work)), work, dec_length(work));
  fagg_changed(node);
}

uint16_t fagg_sum_size(uint16_t argument_size) {
  // A size of 0x020A, precision 10 and scale 2, asks expr_decimal_limit for precision 16 and scale
  // 2.
  return expr_decimal_limit((uint16_t)((argument_size & 0xFF) + 6), (int16_t)(argument_size >> 8));
}

Value* fagg_bind_sum(StatementContext*, Value* node, uint8_t result) {
  if (result == TYPE_DECIMAL) node->size = fagg_sum_size(node->slots[0].arg->size);
  return node;
}

// ---- avg ----------------------------------------------------------------------------------------

Value* fagg_bind_avg(StatementContext* context, Value* node, uint8_t result) {
  // The avg node is the sum (its signatures carry the sum's evaluate
  // routines), never folded; the quotient by a count over the same argument
  // is the result.
  fagg_bind_sum(context, node, result);
  // Read before the sum is interned, since from then on only the returned sum is used and not
  // node.
  Value* argument = node->slots[0].arg;
  Value* sum = expr_intern_node(context, node, 1);
  Value* count = expr_function(context, &argument, 1, sig_count, 1);
  Value* args[2] = {sum, count};
  Value* quotient = expr_operator(context, &desc_divide, args, 2);
  // A decimal average gets at least the Scale option's decimal places, and the precision grows by
  // the same number so that no integer digits are lost. A sum of precision 16, scale 2 under a
  // Scale of 6 gives precision 20, scale 6.
  if (result == TYPE_DECIMAL && quotient->type && quotient->type->base == TYPE_DECIMAL) {
    uint16_t precision = sum->size & 0xFF, scale = sum->size >> 8, least = option_scale();
    if (scale < least) {
      precision = (uint16_t)(precision + (least - scale));
      scale = least;
    }
    quotient->type = sum->type;
    // Precision has only the low byte; a value above 255 would spill into the scale.
    quotient->size = (uint16_t)((precision > 255 ? 255 : precision) | (scale << 8));
  }
  return quotient;
}

// ---- max and min --------------------------------------------------------------------------------

static void fagg_extreme(Value* node, uint8_t replace_when) {
  if (fagg_initialise(node)) return;
  Value* x = fagg_arg(node);
  // The NULL test comes first because an empty node has nothing to compare with. An equal value
  // does not replace the old one and does not count as a change.
  if (!(node->state & VAL_NULL) && type_compare(x, node) != replace_when) return;
  type_clear(node);
  type_assign(node, x);
  // The node must be valid after the clear and assignment, or the next call would only initialise
  // it and lose its row.
  node->state |= VAL_VALID;
  fagg_changed(node);
}

void fagg_max(Value* node) { fagg_extreme(node, CMP_GREATER); }
void fagg_min(Value* node) { fagg_extreme(node, CMP_LESS); }

Value* fagg_bind_extreme(StatementContext*, Value* node, uint8_t) {
  // The signatures of max and min name no types, so the node takes the argument's type and
  // declared size here.
  node->type = node->slots[0].arg->type;
  node->size = node->slots[0].arg->size;
  return node;
}

// ---- list ------------------------------------------------------------------------------------------

void fagg_list(Value* node) {
  if (fagg_initialise(node)) {
    fstr_set_bytes(node, "", 0);
    return;
  }
  uint8_t* x = fagg_arg(node)->d.data;
  uint32_t n = str_length(x);
  // An empty text is skipped, comma included, so the list never gets two commas in a row from it.
  if (n == 0) return;
  uint8_t* old = node->d.data;
  uint32_t had = str_length(old);
  // Added in 64 bits so that the limit test cannot be passed by a wrapped total. Adding "cd" to
  // "a,b" needs 3 + 1 + 2 = 6 bytes.
  uint64_t total = (uint64_t)had + (had ? 1 : 0) + n;
  if (total > FSTR_LONG_LIMIT) {
    // Beyond the limit the list keeps the text it has, and the row is reported by the status
    // alone.
    stmt_set_status_text(status_from_sqlstate("22003"), "list");
    return;
  }
  ValueReader b;
  uint8_t* image = longval_builder_open(&b, (uint32_t)total, node);
  if (had) {
    longval_append_value(&b, old, had);
    longval_append_byte(&b, ',');
  }
  longval_append_value(&b, x, n);
  longval_reader_close(&b);
  // The old value may be released only now, since its bytes were copied into the new image just
  // above.
  longval_release_value(node);
  node->d.data = image;
  node->state = (uint8_t)((node->state | VAL_VALID | VAL_OWNS_BLOCK) & ~VAL_NULL);
  fagg_changed(node);
}

// ---- Signature lists -------------------------------------------------------------------------------

extern const Signature sig_count[] = {{{0, 0, 0}, TYPE_INT, fagg_count, expr_bind_same}, SIG_END};
extern const Signature sig_sum[] = {
    {{TYPE_INT, TYPE_INT, TYPE_INT}, TYPE_INT, fagg_sum_int, fagg_bind_sum},
    {{TYPE_FLOAT, TYPE_FLOAT, TYPE_FLOAT}, TYPE_FLOAT, fagg_sum_float, fagg_bind_sum},
    {{TYPE_DOUBLE, TYPE_DOUBLE, TYPE_DOUBLE}, TYPE_DOUBLE, fagg_sum_double, fagg_bind_sum},
    {{TYPE_DECIMAL, TYPE_DECIMAL, TYPE_DECIMAL}, TYPE_DECIMAL, fagg_sum_decimal, fagg_bind_sum},
    SIG_END};
// There is no int form, so an average never runs fagg_sum_int or its overflow path.
extern const Signature sig_avg[] = {
    {{TYPE_FLOAT, TYPE_FLOAT, TYPE_FLOAT}, TYPE_FLOAT, fagg_sum_float, fagg_bind_avg},
    {{TYPE_DOUBLE, TYPE_DOUBLE, TYPE_DOUBLE}, TYPE_DOUBLE, fagg_sum_double, fagg_bind_avg},
    {{TYPE_DECIMAL, TYPE_DECIMAL, TYPE_DECIMAL}, TYPE_DECIMAL, fagg_sum_decimal, fagg_bind_avg},
    SIG_END};
extern const Signature sig_max[] = {{{0, 0, 0}, 0, fagg_max, fagg_bind_extreme}, SIG_END};
extern const Signature sig_min[] = {{{0, 0, 0}, 0, fagg_min, fagg_bind_extreme}, SIG_END};
extern const Signature sig_list[] = {
    {{TYPE_LONG_VARCHAR, TYPE_LONG_VARCHAR, TYPE_LONG_VARCHAR}, TYPE_LONG_VARCHAR, fagg_list, expr_bind_same},
    SIG_END};

}  // extern "C"
