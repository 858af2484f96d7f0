// Increment, decrement and operator assignment into a numeric variable.
#include "semfuncs/smincr.h"

#include <math.h>
#include <string.h>

#include "engine/rterror.h"
#include "kvutil/kvstgmem.h"
#include "ot/otdecml.h"
#include "ot/otvalue.h"
#include "semfuncs/smarith.h"
#include "semfuncs/smassign.h"

namespace {

// Passed as a template argument, so each opcode's operation is fixed at compile time. Both
// smincr_apply overloads and the decimal switch treat kMul as the default case, so a new member
// needs its own case in all three.
enum SmincrOp { kAdd, kSub, kMul };

// The reference entry of an increment popped and the cell it names; null
// when the entry names no live cell or the cell is not of the kind the
// opcode changes (`type` 0: any cell without out-of-line data).
OtValue* smincr_pop_cell(RtExecFrame* f, OtStackEntry** r, uint16_t type) {
  *r = rt_pop(f);
  // The entry is already popped, yet callers still read its lvalue through r for the report, so
  // nothing may be pushed before they are done with it.
  OtValue* c = sm_reference_cell(f->ob, *r);
  if (!c || (type ? c->type != type : !sm_inline_cell(c))) return nullptr;
  return c;
}
bool smincr_null(const OtValue* v) { return (v->flags & OT_FLAG_NULL) != 0; }

// Unsigned arithmetic makes overflow wrap modulo 2^32 instead of being undefined, as it would be
// for signed operands. 3 - 5 gives 4294967294, whose low 16 bits, 65534, read as -2 in a signed
// cell.
uint32_t smincr_apply(SmincrOp op, uint32_t a, uint32_t b) {
  switch (op) {
    case kAdd: return a + b;
    case kSub: return a - b;
    default: return a * b;
  }
}
// Nothing is checked here: infinity or NaN comes back as it is, and the operator-assignment
// handlers test the result before storing it.
double smincr_apply(SmincrOp op, double a, double b) {
  switch (op) {
    case kAdd: return a + b;
    case kSub: return a - b;
    default: return a * b;
  }
}

// Increments and decrements of an inline integer (Wide: 32 bits).
template <bool Wide, int Step>
int32_t smincr_step_int(RtExecFrame* f) {
  OtStackEntry* r;
  OtValue* c = smincr_pop_cell(f, &r, 0);
  if (!c) return sm_assign_refused(f, nullptr);
  if (!smincr_null(c)) {
    // The cast of Step -1 gives all one bits, and adding those subtracts one: a 16-bit 0 becomes
    // 65535, while 65535 plus 1 is cut back to 0.
    if (Wide)
      c->data.u32 = c->data.u32 + (uint32_t)Step;
    else
      c->data.w[0] = (uint16_t)(c->data.w[0] + (uint16_t)Step);
    sm_assign_report(f, &r->lvalue, nullptr);
  }
  return rt_next(f, 0);
}

// The sum is rounded to float with no overflow test, so a step can vanish in a large value:
// 16777216 plus 1 is stored as 16777216 again.
template <int Step>
int32_t smincr_step_real(RtExecFrame* f) {
  OtStackEntry* r;
  OtValue* c = smincr_pop_cell(f, &r, 0);
  if (!c) return sm_assign_refused(f, nullptr);
  if (!smincr_null(c)) {
    c->data.real = c->data.real + (float)Step;
    sm_assign_report(f, &r->lvalue, nullptr);
  }
  return rt_next(f, 0);
}

template <int Step>
int32_t smincr_step_double(RtExecFrame* f) {
  OtStackEntry* r;
  OtValue* c = smincr_pop_cell(f, &r, OT_TYPE_DOUBLE);
  if (!c) return sm_assign_refused(f, nullptr);
  if (!smincr_null(c)) {
    // The block is asked for only once the cell is known not to be null. If none is returned, the
    // number stays as it was, nothing is reported and execution still goes on.
    auto* d = (double*)sm_own_number_block(f->ob, c, 8, r->lvalue.group, 1);
    if (d) {
      double x;
      memcpy(&x, d, 8);
      x += (double)Step;
      memcpy(d, &x, 8);
      sm_assign_report(f, &r->lvalue, nullptr);
    }
  }
  return rt_next(f, 0);
}

template <int Step>
int32_t smincr_step_dec(RtExecFrame* f) {
  OtStackEntry* r;
  OtValue* c = smincr_pop_cell(f, &r, OT_TYPE_DECIMAL);
  if (!c) return sm_assign_refused(f, nullptr);
  const OtDecimal* dec = ot_decimal();
  // Without the decimal functions an increment leaves the cell untouched, whereas
  // smincr_assign_dec makes it null in that case.
  if (!smincr_null(c) && dec) {
    void* block = sm_own_number_block(f->ob, c, 16, r->lvalue.group, 1);
    if (block) {
      uint8_t one[16], sum[16];
      // A decrement is the addition of -1, so 2.50 becomes 1.50. The sum is built in a separate
      // buffer and copied back, so the block being read is not also the output of the addition.
      dec->from_int(one, (int16_t)Step);
      dec->add(sum, block, one);
      memcpy(block, sum, 16);
      sm_assign_report(f, &r->lvalue, nullptr);
    }
  }
  return rt_next(f, 0);
}

// Operator assignment on inline integers: null spreads, the number wraps.
template <bool Wide, SmincrOp Op>
int32_t smincr_assign_int(RtExecFrame* f) {
  auto [v, r, c] = sm_pop_assign_pair(f);
  if (!c || !sm_inline_cell(c)) return sm_assign_refused(f, v);
  if (smincr_null(c) || smincr_null(&v->value)) {
    c->flags |= OT_FLAG_NULL;
    return rt_next(f, 0);
  }
  // The 16-bit operands are widened to uint32_t to select the integer overload and to multiply
  // unsigned; only the final cast cuts the result. 300 * 300 is 90000, stored as 24464.
  if (Wide)
    c->data.u32 = smincr_apply(Op, c->data.u32, v->value.data.u32);
  else
    c->data.w[0] = (uint16_t)smincr_apply(Op, (uint32_t)c->data.w[0], (uint32_t)v->value.data.w[0]);
  sm_assign_report(f, &r->lvalue, nullptr);
  return rt_next(f, 0);
}

template <SmincrOp Op>
int32_t smincr_assign_real(RtExecFrame* f) {
  auto [v, r, c] = sm_pop_assign_pair(f);
  if (!c || !sm_inline_cell(c)) return sm_assign_refused(f, v);
  if (smincr_null(c) || smincr_null(&v->value)) {
    c->flags |= OT_FLAG_NULL;
    return rt_next(f, 0);
  }
  // Working in double keeps a result beyond float range finite and comparable, such as 1e30 * 1e30
  // = 1e60. The range test must precede the cast to float, which is undefined for a value out of
  // range.
  double x = smincr_apply(Op, (double)c->data.real, (double)v->value.data.real);
  float stored;
  // The first comparison sees only large positive results; fabs covers the negative side and
  // isfinite catches NaN, for which both comparisons are false. An overflow of either sign stores
  // the same positive mark.
  if (x >= sm_real_limit() || !isfinite(x) || fabs(x) > (double)sm_real_max()) {
    if (!RT_ERROR(f->engine, 525)) return rt_end(f, 0);
    stored = sm_real_max();
  } else {
    stored = (float)x;
  }
  c->data.real = stored;
  sm_assign_report(f, &r->lvalue, nullptr);
  return rt_next(f, 0);
}

// C's number behind its pointer becomes a new block of the result sub-pool
// (null: no block); the old owned block is freed.
void smincr_replace_block(ObContext* ob, OtValue* c, const void* number, uint32_t n) {
  // The new block is allocated and filled before the old one is freed, so number may even point
  // into the old block.
  void* block = nullptr;
  if (number) {
    block = KVSTG_ALLOC(ob->storage, n, ob->result_pool);
    if (block) memcpy(block, number, n);
  }
  OT_FREE_VAL_PTR(ob, c);
  // Only the storage kind is replaced here; the other flag bits, among them the attribute bits
  // that hold a decimal's places, are carried over.
  c->flags = (uint16_t)((c->flags & ~OT_FLAG_KIND_MASK) | OT_KIND_FLAGS(OT_KIND_POINTER));
  c->data.ptr = block;
  // The null bit follows the block: a failed allocation leaves a null cell, not a non-null cell
  // with a null pointer.
  if (number && block)
    c->flags &= (uint16_t)~OT_FLAG_NULL;
  else
    c->flags |= OT_FLAG_NULL;
}

// Computes on local copies and replaces the cell's block last, so an execution ended by the
// overflow error leaves the old number in place. V's number is taken from its entry's inline area.
template <SmincrOp Op>
int32_t smincr_assign_double(RtExecFrame* f) {
  auto [v, r, c] = sm_pop_assign_pair(f);
  if (!c || c->type != OT_TYPE_DOUBLE) return sm_assign_refused(f, v);
  ObContext* ob = f->ob;
  const void* held = sm_number_data(ob, r->lvalue.group, c, 8);
  // A cell whose number can't be reached is treated like a null operand: its old data is released,
  // it becomes null and no report is made.
  if (smincr_null(c) || smincr_null(&v->value) || !held) {
    smincr_replace_block(ob, c, nullptr, 8);
    return rt_next(f, 0);
  }
  double a, b;
  memcpy(&a, held, 8);
  memcpy(&b, v->inline_data, 8);
  double x = smincr_apply(Op, a, b);
  // A finite result that happens to equal the mark counts as overflow too, since once stored it
  // could not be told from one.
  if (x == sm_double_mark() || !isfinite(x)) {
    if (!RT_ERROR(f->engine, 525)) return rt_end(f, 0);
    x = sm_double_mark();
  }
  smincr_replace_block(ob, c, &x, 8);
  sm_assign_report(f, &r->lvalue, c);
  return rt_next(f, 0);
}

// Follows the same path as the double handler, on 16-byte numbers and without an overflow test of
// its own.
template <SmincrOp Op>
int32_t smincr_assign_dec(RtExecFrame* f) {
  auto [v, r, c] = sm_pop_assign_pair(f);
  if (!c || c->type != OT_TYPE_DECIMAL) return sm_assign_refused(f, v);
  ObContext* ob = f->ob;
  const OtDecimal* dec = ot_decimal();
  const void* held = sm_number_data(ob, r->lvalue.group, c, 16);
  if (smincr_null(c) || smincr_null(&v->value) || !held || !dec) {
    smincr_replace_block(ob, c, nullptr, 16);
    return rt_next(f, 0);
  }
  uint8_t x[16];
  switch (Op) {
    case kAdd: dec->add(x, held, v->inline_data); break;
    case kSub: dec->sub(x, held, v->inline_data); break;
    default: dec->mul(x, held, v->inline_data); break;
  }
  // The places come from the target cell, not from V, and are applied after the operation. With 2
  // places, 1.25 * 1.5 = 1.875 must be fitted before it is stored; 31 skips the fitting.
  uint16_t places = c->flags & OT_FLAG_ATTR_MASK;
  if (places != 31 && dec->fit_to_places) dec->fit_to_places(x, x, (int16_t)places);
  smincr_replace_block(ob, c, x, 16);
  sm_assign_report(f, &r->lvalue, c);
  return rt_next(f, 0);
}

}  // namespace

extern "C" {

// Signed and unsigned can share the code because the wrapped bits are the same: 0xFFFF plus 1
// gives 0, whether it is read as -1 or as 65535.
int32_t sm_incr_int(RtExecFrame* f) { return smincr_step_int<false, 1>(f); }
int32_t sm_incr_uint(RtExecFrame* f) { return smincr_step_int<false, 1>(f); }
int32_t sm_incr_long(RtExecFrame* f) { return smincr_step_int<true, 1>(f); }
int32_t sm_incr_ulong(RtExecFrame* f) { return smincr_step_int<true, 1>(f); }
int32_t sm_incr_dec(RtExecFrame* f) { return smincr_step_dec<1>(f); }
int32_t sm_incr_float(RtExecFrame* f) { return smincr_step_real<1>(f); }
int32_t sm_incr_double(RtExecFrame* f) { return smincr_step_double<1>(f); }
int32_t sm_decr_int(RtExecFrame* f) { return smincr_step_int<false, -1>(f); }
int32_t sm_decr_uint(RtExecFrame* f) { return smincr_step_int<false, -1>(f); }
int32_t sm_decr_long(RtExecFrame* f) { return smincr_step_int<true, -1>(f); }
int32_t sm_decr_ulong(RtExecFrame* f) { return smincr_step_int<true, -1>(f); }
int32_t sm_decr_dec(RtExecFrame* f) { return smincr_step_dec<-1>(f); }
int32_t sm_decr_float(RtExecFrame* f) { return smincr_step_real<-1>(f); }
int32_t sm_decr_double(RtExecFrame* f) { return smincr_step_double<-1>(f); }

int32_t sm_addassign_int(RtExecFrame* f) { return smincr_assign_int<false, kAdd>(f); }
int32_t sm_addassign_uint(RtExecFrame* f) { return smincr_assign_int<false, kAdd>(f); }
int32_t sm_addassign_long(RtExecFrame* f) { return smincr_assign_int<true, kAdd>(f); }
int32_t sm_addassign_ulong(RtExecFrame* f) { return smincr_assign_int<true, kAdd>(f); }
int32_t sm_addassign_dec(RtExecFrame* f) { return smincr_assign_dec<kAdd>(f); }
int32_t sm_addassign_float(RtExecFrame* f) { return smincr_assign_real<kAdd>(f); }
int32_t sm_addassign_double(RtExecFrame* f) { return smincr_assign_double<kAdd>(f); }
// The cell is the left operand: a cell of 3 with a value of 5 gives 3 - 5, not 5 - 3.
int32_t sm_subassign_int(RtExecFrame* f) { return smincr_assign_int<false, kSub>(f); }
int32_t sm_subassign_uint(RtExecFrame* f) { return smincr_assign_int<false, kSub>(f); }
int32_t sm_subassign_long(RtExecFrame* f) { return smincr_assign_int<true, kSub>(f); }
int32_t sm_subassign_ulong(RtExecFrame* f) { return smincr_assign_int<true, kSub>(f); }
int32_t sm_subassign_dec(RtExecFrame* f) { return smincr_assign_dec<kSub>(f); }
int32_t sm_subassign_float(RtExecFrame* f) { return smincr_assign_real<kSub>(f); }
int32_t sm_subassign_double(RtExecFrame* f) { return smincr_assign_double<kSub>(f); }
// Sharing holds for products too, as only the low bits are kept: -2 * 3 is computed as 65534 * 3 =
// 196602, whose low 16 bits, 65530, read as -6.
int32_t sm_multassign_int(RtExecFrame* f) { return smincr_assign_int<false, kMul>(f); }
int32_t sm_multassign_uint(RtExecFrame* f) { return smincr_assign_int<false, kMul>(f); }
int32_t sm_multassign_long(RtExecFrame* f) { return smincr_assign_int<true, kMul>(f); }
int32_t sm_multassign_ulong(RtExecFrame* f) { return smincr_assign_int<true, kMul>(f); }
int32_t sm_multassign_dec(RtExecFrame* f) { return smincr_assign_dec<kMul>(f); }
int32_t sm_multassign_float(RtExecFrame* f) { return smincr_assign_real<kMul>(f); }
int32_t sm_multassign_double(RtExecFrame* f) { return smincr_assign_double<kMul>(f); }

}  // extern "C"
