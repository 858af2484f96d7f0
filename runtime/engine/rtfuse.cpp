// rtfuse: the internal handlers of frequent instruction sequences and the
// pass that puts them into a thread (see rtfuse.h).
#include "engine/rtfuse.h"

#include <string.h>

#include "ob/obglobal.h"
#include "ob/objapi.h"
#include "ot/otrecs.h"
#include "rt/rtexec.h"
#include "semfuncs/smassign.h"
#include "semfuncs/smpush.h"

namespace {

// Where a pushed operand comes from: a variable of the running routine or
// group, or a constant of the sequence's width (16 or 32 bits).
enum class Src { Local, Shared, Const };
enum class Op { Add, Sub, Mult };
enum class Rel { EQ, NE, GT, LT, GE, LE };
// The comparison's reading of the operands: 16 or 32 bits, signed or not.
enum class Cmp { I16, U16, I32, U32 };

// Thread bytes of the push of a source.
constexpr uint32_t rtf_push_size(Src s, bool wide) { return s == Src::Const && wide ? 12u : 8u; }

// The first instruction's own handler, for a sequence that cannot run as
// one: the table's, found by its opcode (the thread offset of an
// instruction is twice its code offset).
[[gnu::noinline]] int32_t rtf_unfused(RtExecFrame* f) {
  uint32_t w = (uint32_t)(f->position - f->base) / 4u;
  uint16_t op = f->engine->pcode->code[w];
  return op < RT_OPCODE_COUNT ? rt_opcode_table[op].handler(f) : rt_unbuilt_handler(f);
}

inline uint32_t rtf_word(const RtExecFrame* f, uint32_t at) {
  uint32_t v;
  memcpy(&v, f->position + at, 4);
  return v;
}

// The cell of a variable as its push finds it, null when the push would not
// read it as it stands (missing array or item, a cell to prepare first).
template <Src S>
[[gnu::always_inline]] inline OtValue* rtf_cell(ObContext* ob, uint32_t index) {
  ObLookSym* set;
  if constexpr (S == Src::Local) {
    if (!ob->current_routine) return nullptr;
    set = &ob->current_routine->locals;
  } else {
    if (!ob->current_group) return nullptr;
    set = &ob->current_group->symbols;
  }
  ObLookupEntry* e = ob_var_entry_inline(set, (uint16_t)index);
  if (!e || (e->value.flags & OT_FLAG_INUSE)) return nullptr;
  return &e->value;
}

// The data word and the null bit that the push at thread offset `at`
// would stack (a 16-bit constant: its word, the high word 0); false when
// the push cannot run as one with the rest.
template <Src S, bool Wide>
[[gnu::always_inline]] inline bool rtf_read(ObContext* ob, const RtExecFrame* f, uint32_t at, uint32_t* data,
                                            uint16_t* null) {
  if constexpr (S == Src::Const) {
    *data = Wide ? (rtf_word(f, at + 4) & 0xFFFFu) | (rtf_word(f, at + 8) << 16) : rtf_word(f, at + 4) & 0xFFFFu;
    return true;
  } else {
    const OtValue* c = rtf_cell<S>(ob, rtf_word(f, at + 4));
    if (!c) return false;
    *data = c->data.u32;
    *null |= (uint16_t)(c->flags & OT_FLAG_NULL);
    return true;
  }
}

template <Op O>
inline uint32_t rtf_apply(uint32_t a, uint32_t b) {
  if constexpr (O == Op::Add) return a + b;
  else if constexpr (O == Op::Sub) return a - b;
  else return a * b;
}

template <Rel R, typename T>
inline bool rtf_relate(T a, T b) {
  if constexpr (R == Rel::EQ) return a == b;
  else if constexpr (R == Rel::NE) return a != b;
  else if constexpr (R == Rel::GT) return a > b;
  else if constexpr (R == Rel::LT) return a < b;
  else if constexpr (R == Rel::GE) return a >= b;
  else return a <= b;
}

template <Rel R, Cmp C>
inline bool rtf_compare(uint32_t a, uint32_t b) {
  if constexpr (C == Cmp::I16) return rtf_relate<R>((int16_t)a, (int16_t)b);
  else if constexpr (C == Cmp::U16) return rtf_relate<R>((uint16_t)a, (uint16_t)b);
  else if constexpr (C == Cmp::I32) return rtf_relate<R>((int32_t)a, (int32_t)b);
  else return rtf_relate<R>(a, b);
}

// x = y op z: the reference push of x, the pushes of y and z, the operation
// (wrapping on 16 or 32 bits; null when either is null) and the store of
// the same width (null bit and the low word or the 4 data bytes).  A local
// or shared lvalue is never reported.
template <Src T, Src L, Src R, Op O, bool Wide>
int32_t rtf_store(RtExecFrame* f) {
  constexpr uint32_t l_at = 8, r_at = l_at + rtf_push_size(L, Wide), end = r_at + rtf_push_size(R, Wide) + 8;
  ObContext* ob = f->ob;
  if (ob->mode != OB_MODE_NO_WINDOWS) {
    OtValue* c = rtf_cell<T>(ob, rtf_word(f, 4));
    uint32_t a, b;
    uint16_t null = 0;
    if (c && sm_inline_cell(c) && rtf_read<L, Wide>(ob, f, l_at, &a, &null) &&
        rtf_read<R, Wide>(ob, f, r_at, &b, &null)) {
      c->flags = (uint16_t)((c->flags & ~OT_FLAG_NULL) | null);
      if (Wide) c->data.u32 = rtf_apply<O>(a, b);
      else c->data.w[0] = (uint16_t)rtf_apply<O>(a & 0xFFFFu, b & 0xFFFFu);
      f->position += end;
      return RT_CONTINUE;
    }
  }
  return rtf_unfused(f);
}

// x++, x--: the reference push of x and the step of the width (a null x
// stays as it is).
template <Src T, bool Wide, int Step>
int32_t rtf_step(RtExecFrame* f) {
  ObContext* ob = f->ob;
  if (ob->mode != OB_MODE_NO_WINDOWS) {
    OtValue* c = rtf_cell<T>(ob, rtf_word(f, 4));
    if (c && sm_inline_cell(c)) {
      if (!(c->flags & OT_FLAG_NULL)) {
        if (Wide) c->data.u32 = c->data.u32 + (uint32_t)Step;
        else c->data.w[0] = (uint16_t)(c->data.w[0] + (uint16_t)Step);
      }
      f->position += 12;
      return RT_CONTINUE;
    }
  }
  return rtf_unfused(f);
}

// x = y and x op= y: the reference push of x, the push of y and the store
// of the width (null bit and data) or the operator assignment (null when
// either is null, else wrapping).
enum class Into { Copy, Add, Sub, Mult };
template <Src T, Src S, Into I, bool Wide>
int32_t rtf_into(RtExecFrame* f) {
  constexpr uint32_t end = 8 + rtf_push_size(S, Wide) + 4;
  constexpr Op O = I == Into::Sub ? Op::Sub : I == Into::Mult ? Op::Mult : Op::Add;
  ObContext* ob = f->ob;
  if (ob->mode != OB_MODE_NO_WINDOWS) {
    OtValue* c = rtf_cell<T>(ob, rtf_word(f, 4));
    uint32_t b;
    uint16_t null = 0;
    if (c && sm_inline_cell(c) && rtf_read<S, Wide>(ob, f, 8, &b, &null)) {
      if constexpr (I == Into::Copy) {
        c->flags = (uint16_t)((c->flags & ~OT_FLAG_NULL) | null);
        if (Wide) c->data.u32 = b;
        else c->data.w[0] = (uint16_t)b;
      } else if (null || (c->flags & OT_FLAG_NULL)) {
        c->flags |= OT_FLAG_NULL;
      } else if (Wide) {
        c->data.u32 = rtf_apply<O>(c->data.u32, b);
      } else {
        c->data.w[0] = (uint16_t)rtf_apply<O>(c->data.w[0], b & 0xFFFFu);
      }
      f->position += end;
      return RT_CONTINUE;
    }
  }
  return rtf_unfused(f);
}

// if y rel z: the two pushes, the comparison (on the bytes even for a null
// result) and the conditional jump (a null condition jumps).  A jump on
// false is made by the opposite relation's handler.
template <Src L, Src R, Rel Re, Cmp C>
int32_t rtf_branch(RtExecFrame* f) {
  constexpr bool wide = C == Cmp::I32 || C == Cmp::U32;
  constexpr uint32_t r_at = rtf_push_size(L, wide), jump_at = r_at + rtf_push_size(R, wide) + 4, end = jump_at + 8;
  ObContext* ob = f->ob;
  if (ob->mode != OB_MODE_NO_WINDOWS) {
    uint32_t a, b;
    uint16_t null = 0;
    if (rtf_read<L, wide>(ob, f, 0, &a, &null) && rtf_read<R, wide>(ob, f, r_at, &b, &null)) {
      if (null || rtf_compare<Re, C>(a, b)) return rt_jump(f, rtf_word(f, jump_at + 4));
      f->position += end;
      return RT_CONTINUE;
    }
  }
  return rtf_unfused(f);
}

// if y: the push of a variable and the conditional jump on its first data
// word (a null jumps; a word other than 0 and 1 falls through both jumps).
template <Src S, bool OnTrue>
int32_t rtf_test(RtExecFrame* f) {
  ObContext* ob = f->ob;
  if (ob->mode != OB_MODE_NO_WINDOWS) {
    if (const OtValue* c = rtf_cell<S>(ob, rtf_word(f, 4))) {
      if ((c->flags & OT_FLAG_NULL) || c->data.w[0] == (OnTrue ? 1 : 0)) return rt_jump(f, rtf_word(f, 12));
      f->position += 16;
      return RT_CONTINUE;
    }
  }
  return rtf_unfused(f);
}

// The relation of a comparison opcode of the table (the rows of rtf_rel)
// between two data words.
bool rtf_relation_value(uint16_t op, uint32_t a, uint32_t b) {
  switch (op) {
    case SM_EQ_INT: return rtf_compare<Rel::EQ, Cmp::I16>(a, b);
    case SM_EQ_UINT: return rtf_compare<Rel::EQ, Cmp::U16>(a, b);
    case SM_EQ_LONG: return rtf_compare<Rel::EQ, Cmp::I32>(a, b);
    case SM_EQ_ULONG: return rtf_compare<Rel::EQ, Cmp::U32>(a, b);
    case SM_NE_INT: return rtf_compare<Rel::NE, Cmp::I16>(a, b);
    case SM_NE_UINT: return rtf_compare<Rel::NE, Cmp::U16>(a, b);
    case SM_NE_LONG: return rtf_compare<Rel::NE, Cmp::I32>(a, b);
    case SM_NE_ULONG: return rtf_compare<Rel::NE, Cmp::U32>(a, b);
    case SM_GT_INT: return rtf_compare<Rel::GT, Cmp::I16>(a, b);
    case SM_GT_UINT: return rtf_compare<Rel::GT, Cmp::U16>(a, b);
    case SM_GT_LONG: return rtf_compare<Rel::GT, Cmp::I32>(a, b);
    case SM_GT_ULONG: return rtf_compare<Rel::GT, Cmp::U32>(a, b);
    case SM_LT_INT: return rtf_compare<Rel::LT, Cmp::I16>(a, b);
    case SM_LT_UINT: return rtf_compare<Rel::LT, Cmp::U16>(a, b);
    case SM_LT_LONG: return rtf_compare<Rel::LT, Cmp::I32>(a, b);
    case SM_LT_ULONG: return rtf_compare<Rel::LT, Cmp::U32>(a, b);
    case SM_GE_INT: return rtf_compare<Rel::GE, Cmp::I16>(a, b);
    case SM_GE_UINT: return rtf_compare<Rel::GE, Cmp::U16>(a, b);
    case SM_GE_LONG: return rtf_compare<Rel::GE, Cmp::I32>(a, b);
    case SM_GE_ULONG: return rtf_compare<Rel::GE, Cmp::U32>(a, b);
    case SM_LE_INT: return rtf_compare<Rel::LE, Cmp::I16>(a, b);
    case SM_LE_UINT: return rtf_compare<Rel::LE, Cmp::U16>(a, b);
    case SM_LE_LONG: return rtf_compare<Rel::LE, Cmp::I32>(a, b);
    default: return rtf_compare<Rel::LE, Cmp::U32>(a, b);
  }
}

// y rel z with the result left on the stack: the two pushes and the
// comparison, whose boolean (null when either is null) takes the left
// entry's place; that entry's lvalue is y's, as its push wrote it.  The
// relation is read from the comparison's opcode (its code offset is a
// quarter of its thread offset).
template <Src L, Src R, bool Wide>
int32_t rtf_relation(RtExecFrame* f) {
  constexpr uint32_t r_at = 8, rel_at = r_at + rtf_push_size(R, Wide), end = rel_at + 4;
  ObContext* ob = f->ob;
  if (ob->mode != OB_MODE_NO_WINDOWS) {
    uint16_t i = (uint16_t)rtf_word(f, 4);
    const OtValue* y = rtf_cell<L>(ob, i);
    uint32_t b;
    uint16_t null = 0;
    if (y && rtf_read<R, Wide>(ob, f, r_at, &b, &null)) {
      null |= (uint16_t)(y->flags & OT_FLAG_NULL);
      uint16_t op = f->engine->pcode->code[(uint32_t)(f->position - f->base + rel_at) / 4u];
      bool value = rtf_relation_value(op, y->data.u32, b);
      OtStackEntry* e = ob->evalstack.top;
      ob->evalstack.top = e + 1;
      sm_push_variable_lvalue(ob, L == Src::Shared, i, &e->lvalue);
      e->value.flags = (uint16_t)(OT_FLAGS_INT16 | null);
      e->value.type = OT_TYPE_BOOLEAN;
      e->value.data.u32 = value;
      f->position += end;
      return RT_CONTINUE;
    }
  }
  return rtf_unfused(f);
}
template <Src L>
RtHandler rtf_relation_r(Src r, bool wide) {
  switch (r) {
    case Src::Local: return wide ? rtf_relation<L, Src::Local, true> : rtf_relation<L, Src::Local, false>;
    case Src::Shared: return wide ? rtf_relation<L, Src::Shared, true> : rtf_relation<L, Src::Shared, false>;
    default: return wide ? rtf_relation<L, Src::Const, true> : rtf_relation<L, Src::Const, false>;
  }
}

// a and b / a or b, then the conditional jump: the two booleans on the stack
// (a word is true when it is not 0, taken even when null; and: null when
// either is null; or: null only when both are, true when one that is not
// null is true) are popped and the jump decides (a null jumps).
template <bool And, bool OnTrue>
int32_t rtf_logic_jump(RtExecFrame* f) {
  OtEvalStack& stack = f->ob->evalstack;
  const OtValue& a = stack.top[-2].value;
  const OtValue& b = stack.top[-1].value;
  bool an = (a.flags & OT_FLAG_NULL) != 0, bn = (b.flags & OT_FLAG_NULL) != 0;
  bool at = a.data.w[0] != 0, bt = b.data.w[0] != 0;
  bool null = And ? an || bn : an && bn;
  bool value = And ? at && bt : (!an && at) || (!bn && bt);
  stack.top -= 2;
  if (null || value == OnTrue) return rt_jump(f, rtf_word(f, 8));
  f->position += 12;
  return RT_CONTINUE;
}

// --- choosing the handler of a sequence --------------------------------------

// The source of a value push (a constant only of the width).
bool rtf_value_src(uint16_t op, bool wide, Src* s) {
  switch (op) {
    case SM_PUSH_LOCAL_VAR: *s = Src::Local; return true;
    case SM_PUSH_SHARED_VAR: *s = Src::Shared; return true;
    case SM_PUSH_CONST_LONG: case SM_PUSH_CONST_ULONG: *s = Src::Const; return wide;
    case SM_PUSH_CONST_INT: case SM_PUSH_CONST_UINT: *s = Src::Const; return !wide;
    default: return false;
  }
}

// An operation and the store of its width.
bool rtf_op(uint16_t op, uint16_t store, Op* o, bool* wide) {
  static constexpr struct { uint16_t op; Op o; bool wide; } kRows[] = {
      {SM_ADD_LONG, Op::Add, true},   {SM_ADD_ULONG, Op::Add, true},   {SM_SUB_LONG, Op::Sub, true},
      {SM_SUB_ULONG, Op::Sub, true},  {SM_MULT_LONG, Op::Mult, true},  {SM_MULT_ULONG, Op::Mult, true},
      {SM_ADD_INT, Op::Add, false},   {SM_ADD_UINT, Op::Add, false},   {SM_SUB_INT, Op::Sub, false},
      {SM_SUB_UINT, Op::Sub, false},  {SM_MULT_INT, Op::Mult, false},  {SM_MULT_UINT, Op::Mult, false}};
  for (const auto& row : kRows)
    if (row.op == op) {
      *o = row.o;
      *wide = row.wide;
      return row.wide ? store == SM_ASSIGN_LONG || store == SM_ASSIGN_ULONG
                      : store == SM_ASSIGN_INT || store == SM_ASSIGN_UINT;
    }
  return false;
}

bool rtf_rel(uint16_t op, Rel* r, Cmp* c) {
  static constexpr uint16_t kOps[6][4] = {
      {SM_EQ_INT, SM_EQ_UINT, SM_EQ_LONG, SM_EQ_ULONG}, {SM_NE_INT, SM_NE_UINT, SM_NE_LONG, SM_NE_ULONG},
      {SM_GT_INT, SM_GT_UINT, SM_GT_LONG, SM_GT_ULONG}, {SM_LT_INT, SM_LT_UINT, SM_LT_LONG, SM_LT_ULONG},
      {SM_GE_INT, SM_GE_UINT, SM_GE_LONG, SM_GE_ULONG}, {SM_LE_INT, SM_LE_UINT, SM_LE_LONG, SM_LE_ULONG}};
  for (int i = 0; i < 6; i++)
    for (int j = 0; j < 4; j++)
      if (kOps[i][j] == op) {
        *r = (Rel)i;
        *c = (Cmp)j;
        return true;
      }
  return false;
}

template <Src T, Src L, Src R, bool Wide>
RtHandler rtf_store_op(Op o) {
  switch (o) {
    case Op::Add: return rtf_store<T, L, R, Op::Add, Wide>;
    case Op::Sub: return rtf_store<T, L, R, Op::Sub, Wide>;
    default: return rtf_store<T, L, R, Op::Mult, Wide>;
  }
}
template <Src T, Src L, Src R>
RtHandler rtf_store_width(Op o, bool wide) {
  return wide ? rtf_store_op<T, L, R, true>(o) : rtf_store_op<T, L, R, false>(o);
}
template <Src T, Src L>
RtHandler rtf_store_r(Src r, Op o, bool wide) {
  switch (r) {
    case Src::Local: return rtf_store_width<T, L, Src::Local>(o, wide);
    case Src::Shared: return rtf_store_width<T, L, Src::Shared>(o, wide);
    default: return rtf_store_width<T, L, Src::Const>(o, wide);
  }
}
// x++ / x-- (1 / -1) of a width; null when the opcode is none of them.
template <Src T>
RtHandler rtf_step_of(uint16_t op) {
  switch (op) {
    case SM_INCR_INT: case SM_INCR_UINT: return rtf_step<T, false, 1>;
    case SM_INCR_LONG: case SM_INCR_ULONG: return rtf_step<T, true, 1>;
    case SM_DECR_INT: case SM_DECR_UINT: return rtf_step<T, false, -1>;
    case SM_DECR_LONG: case SM_DECR_ULONG: return rtf_step<T, true, -1>;
    default: return nullptr;
  }
}

// A store or an operator assignment and its width.
bool rtf_into_of(uint16_t op, Into* into, bool* wide) {
  static constexpr struct { uint16_t op; Into into; bool wide; } kRows[] = {
      {SM_ASSIGN_INT, Into::Copy, false},     {SM_ASSIGN_UINT, Into::Copy, false},
      {SM_ASSIGN_LONG, Into::Copy, true},     {SM_ASSIGN_ULONG, Into::Copy, true},
      {SM_ADDASSIGN_INT, Into::Add, false},   {SM_ADDASSIGN_UINT, Into::Add, false},
      {SM_ADDASSIGN_LONG, Into::Add, true},   {SM_ADDASSIGN_ULONG, Into::Add, true},
      {SM_SUBASSIGN_INT, Into::Sub, false},   {SM_SUBASSIGN_UINT, Into::Sub, false},
      {SM_SUBASSIGN_LONG, Into::Sub, true},   {SM_SUBASSIGN_ULONG, Into::Sub, true},
      {SM_MULTASSIGN_INT, Into::Mult, false}, {SM_MULTASSIGN_UINT, Into::Mult, false},
      {SM_MULTASSIGN_LONG, Into::Mult, true}, {SM_MULTASSIGN_ULONG, Into::Mult, true}};
  for (const auto& row : kRows)
    if (row.op == op) {
      *into = row.into;
      *wide = row.wide;
      return true;
    }
  return false;
}
template <Src T, Src S, bool Wide>
RtHandler rtf_into_kind(Into i) {
  switch (i) {
    case Into::Copy: return rtf_into<T, S, Into::Copy, Wide>;
    case Into::Add: return rtf_into<T, S, Into::Add, Wide>;
    case Into::Sub: return rtf_into<T, S, Into::Sub, Wide>;
    default: return rtf_into<T, S, Into::Mult, Wide>;
  }
}
template <Src T>
RtHandler rtf_into_src(Src s, Into i, bool wide) {
  switch (s) {
    case Src::Local: return wide ? rtf_into_kind<T, Src::Local, true>(i) : rtf_into_kind<T, Src::Local, false>(i);
    case Src::Shared: return wide ? rtf_into_kind<T, Src::Shared, true>(i) : rtf_into_kind<T, Src::Shared, false>(i);
    default: return wide ? rtf_into_kind<T, Src::Const, true>(i) : rtf_into_kind<T, Src::Const, false>(i);
  }
}

template <Src T>
RtHandler rtf_store_l(Src l, Src r, Op o, bool wide) {
  switch (l) {
    case Src::Local: return rtf_store_r<T, Src::Local>(r, o, wide);
    case Src::Shared: return rtf_store_r<T, Src::Shared>(r, o, wide);
    default: return rtf_store_r<T, Src::Const>(r, o, wide);
  }
}

template <Src L, Src R, Rel Re>
RtHandler rtf_branch_cmp(Cmp c) {
  switch (c) {
    case Cmp::I16: return rtf_branch<L, R, Re, Cmp::I16>;
    case Cmp::U16: return rtf_branch<L, R, Re, Cmp::U16>;
    case Cmp::I32: return rtf_branch<L, R, Re, Cmp::I32>;
    default: return rtf_branch<L, R, Re, Cmp::U32>;
  }
}
template <Src L, Src R>
RtHandler rtf_branch_rel(Rel r, Cmp c) {
  switch (r) {
    case Rel::EQ: return rtf_branch_cmp<L, R, Rel::EQ>(c);
    case Rel::NE: return rtf_branch_cmp<L, R, Rel::NE>(c);
    case Rel::GT: return rtf_branch_cmp<L, R, Rel::GT>(c);
    case Rel::LT: return rtf_branch_cmp<L, R, Rel::LT>(c);
    case Rel::GE: return rtf_branch_cmp<L, R, Rel::GE>(c);
    default: return rtf_branch_cmp<L, R, Rel::LE>(c);
  }
}
template <Src L>
RtHandler rtf_branch_r(Src r, Rel re, Cmp c) {
  switch (r) {
    case Src::Local: return rtf_branch_rel<L, Src::Local>(re, c);
    case Src::Shared: return rtf_branch_rel<L, Src::Shared>(re, c);
    default: return rtf_branch_rel<L, Src::Const>(re, c);
  }
}

// The relation that holds exactly when r does not.
Rel rtf_negate(Rel r) {
  switch (r) {
    case Rel::EQ: return Rel::NE;
    case Rel::NE: return Rel::EQ;
    case Rel::GT: return Rel::LE;
    case Rel::LT: return Rel::GE;
    case Rel::GE: return Rel::LT;
    default: return Rel::GT;
  }
}

// Words of the instruction at w (0 past the end).
uint32_t rtf_words(const uint16_t* code, uint32_t w, uint32_t words) {
  return w < words ? 1u + rt_opcode_table[code[w]].operands : 0u;
}

// The internal handler of a sequence starting at word w, null when none
// starts there.
RtHandler rtf_match(const uint16_t* code, uint32_t w, uint32_t words) {
  uint16_t first = code[w];
  // x = y op z, x = y, x op= y, x++, x--
  if (first == SM_PUSH_LOCAL_VAR_LV || first == SM_PUSH_SHARED_VAR_LV) {
    bool local = first == SM_PUSH_LOCAL_VAR_LV;
    uint32_t y = w + 2, z = y + rtf_words(code, y, words), o = z + rtf_words(code, z, words);
    Src l, r;
    Op op;
    bool wide;
    if (y < words) {
      if (RtHandler h = local ? rtf_step_of<Src::Local>(code[y]) : rtf_step_of<Src::Shared>(code[y])) return h;
    }
    Into into;
    if (z < words && z > y && rtf_into_of(code[z], &into, &wide) && rtf_value_src(code[y], wide, &l))
      return local ? rtf_into_src<Src::Local>(l, into, wide) : rtf_into_src<Src::Shared>(l, into, wide);
    if (o + 1 >= words || !rtf_op(code[o], code[o + 1], &op, &wide) || !rtf_value_src(code[y], wide, &l) ||
        !rtf_value_src(code[z], wide, &r))
      return nullptr;
    return first == SM_PUSH_LOCAL_VAR_LV ? rtf_store_l<Src::Local>(l, r, op, wide)
                                         : rtf_store_l<Src::Shared>(l, r, op, wide);
  }
  // a and b, a or b, then a jump
  if ((first == SM_AND || first == SM_OR) && w + 2 < words && (code[w + 1] == SM_JUMPTRUE || code[w + 1] == SM_JUMPFALSE)) {
    bool on_true = code[w + 1] == SM_JUMPTRUE;
    if (first == SM_AND) return on_true ? rtf_logic_jump<true, true> : rtf_logic_jump<true, false>;
    return on_true ? rtf_logic_jump<false, true> : rtf_logic_jump<false, false>;
  }
  // if y rel z, if y
  if (first == SM_PUSH_LOCAL_VAR || first == SM_PUSH_SHARED_VAR) {
    uint32_t z = w + 2, c = z + rtf_words(code, z, words);
    if (z + 1 < words && (code[z] == SM_JUMPTRUE || code[z] == SM_JUMPFALSE)) {
      bool on_true = code[z] == SM_JUMPTRUE;
      if (first == SM_PUSH_LOCAL_VAR) return on_true ? rtf_test<Src::Local, true> : rtf_test<Src::Local, false>;
      return on_true ? rtf_test<Src::Shared, true> : rtf_test<Src::Shared, false>;
    }
    Src r;
    Rel re;
    Cmp cmp;
    if (z >= words || c >= words || !rtf_rel(code[c], &re, &cmp)) return nullptr;
    bool wide = cmp == Cmp::I32 || cmp == Cmp::U32;
    if (!rtf_value_src(code[z], wide, &r)) return nullptr;
    bool local = first == SM_PUSH_LOCAL_VAR;
    if (c + 2 < words && (code[c + 1] == SM_JUMPTRUE || code[c + 1] == SM_JUMPFALSE)) {
      if (code[c + 1] == SM_JUMPFALSE) re = rtf_negate(re);
      return local ? rtf_branch_r<Src::Local>(r, re, cmp) : rtf_branch_r<Src::Shared>(r, re, cmp);
    }
    // y rel z, the result left on the stack
    return local ? rtf_relation_r<Src::Local>(r, wide) : rtf_relation_r<Src::Shared>(r, wide);
  }
  return nullptr;
}

}  // namespace

void rt_fuse_thread(ObPcodeBlock* block) {
  if (!block || !block->thread || !block->code) return;
  const uint16_t* code = block->code;
  uint32_t words = block->code_length / 2u;
  uint8_t* thread = (uint8_t*)block->thread;
  for (uint32_t w = 0; w < words; w += 1u + rt_opcode_table[code[w]].operands) {
    if (RtHandler h = rtf_match(code, w, words)) memcpy(thread + 4u * w, &h, sizeof h);
  }
}
