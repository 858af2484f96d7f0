// The logical opcodes: AND, OR and NOT of booleans, typed and checked at run
// time for values taken from Any variables.
//
// The result replaces the lower operand: flags 0x0480 (null bit added), type
// boolean, data 1 true or 0 false; an operand is true when its data word is
// not 0, taken as it stands even when the operand is null.
//   SM_AND      null when either is null; true when both words are nonzero
//               (so false AND null is null with value false)
//   SM_OR       null only when both are null; true when an operand that is
//               not null is true (true OR null is true, not null)
//   SM_NOT      keeps the null bit; true when the word is 0
//   SM_AND_ANY  both boolean: as SM_AND
//   SM_OR_ANY   both boolean: null when either is null, true when either
//               word is nonzero
//   SM_NOT_ANY  boolean: as SM_NOT
// A non-boolean operand of the ANY forms raises 540 (two operands, the type
// names of both) or 541 (one, its type name); when execution continues the
// operands are gone and a null boolean stands in their place, so the stack
// keeps the depth the code was built for.
#include "rt/rtexec.h"
#include "semfuncs/smarith.h"

namespace {

bool smlogic_true(const OtValue* v) { return v->data.w[0] != 0; }

int16_t smlogic_and(RtExecFrame*, OtStackEntry* a, OtStackEntry* b) {
  bool null = sm_is_null(&a->value) || sm_is_null(&b->value);
  sm_set_word(a, OT_TYPE_BOOLEAN, smlogic_true(&a->value) && smlogic_true(&b->value), null);
  return 1;
}

int16_t smlogic_or(RtExecFrame*, OtStackEntry* a, OtStackEntry* b) {
  bool an = sm_is_null(&a->value), bn = sm_is_null(&b->value);
  bool value = (!an && smlogic_true(&a->value)) || (!bn && smlogic_true(&b->value));
  sm_set_word(a, OT_TYPE_BOOLEAN, value, an && bn);
  return 1;
}

int16_t smlogic_or_raw(RtExecFrame*, OtStackEntry* a, OtStackEntry* b) {
  bool null = sm_is_null(&a->value) || sm_is_null(&b->value);
  sm_set_word(a, OT_TYPE_BOOLEAN, smlogic_true(&a->value) || smlogic_true(&b->value), null);
  return 1;
}

template <int16_t (*Rule)(RtExecFrame*, OtStackEntry*, OtStackEntry*)>
int16_t smlogic_checked(RtExecFrame* f, OtStackEntry* a, OtStackEntry* b) {
  if (a->value.type == OT_TYPE_BOOLEAN && b->value.type == OT_TYPE_BOOLEAN) return Rule(f, a, b);
  if (!sm_any_mismatch(f, a->value.type, b->value.type)) return 0;
  sm_set_word(a, OT_TYPE_BOOLEAN, 0, 1);
  return 1;
}

void smlogic_not(OtStackEntry* e) {
  sm_set_word(e, OT_TYPE_BOOLEAN, !smlogic_true(&e->value), sm_is_null(&e->value));
}

}  // namespace

extern "C" {

int32_t sm_and(RtExecFrame* f) { return sm_binary<smlogic_and>(f); }
int32_t sm_or(RtExecFrame* f) { return sm_binary<smlogic_or>(f); }
int32_t sm_and_any(RtExecFrame* f) { return sm_binary<smlogic_checked<smlogic_and>>(f); }
int32_t sm_or_any(RtExecFrame* f) { return sm_binary<smlogic_checked<smlogic_or_raw>>(f); }

int32_t sm_not(RtExecFrame* f) {
  smlogic_not(rt_entry(f, 1));
  return rt_next(f, 0);
}

int32_t sm_not_any(RtExecFrame* f) {
  OtStackEntry* e = rt_entry(f, 1);
  if (e->value.type != OT_TYPE_BOOLEAN) {
    if (!sm_any_illegal(f, e->value.type)) {
      rt_pop(f);
      return rt_end(f, 0);
    }
    sm_set_word(e, OT_TYPE_BOOLEAN, 0, 1);
    return rt_next(f, 0);
  }
  smlogic_not(e);
  return rt_next(f, 0);
}

}  // extern "C"
