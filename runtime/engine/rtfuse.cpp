// rtfuse: the internal handlers of frequent instruction sequences and the
// pass that puts them into a thread (see rtfuse.h).
#include "engine/rtfuse.h"

#include <string.h>

#include "ob/obglobal.h"
#include "ob/objapi.h"
#include "ot/otrecs.h"
#include "rt/rtexec.h"
#include "semfuncs/smassign.h"

namespace {

// Where a pushed operand comes from.  The two constants differ only in the
// handler that runs when the sequence cannot run as one.
enum class Src { Local, Shared, ConstLong, ConstUlong };
enum class Op { Add, Sub, Mult };
enum class Rel { EQ, NE, GT, LT, GE, LE };

constexpr bool rtf_is_const(Src s) { return s == Src::ConstLong || s == Src::ConstUlong; }
// Thread bytes of the push of a source.
constexpr uint32_t rtf_push_size(Src s) { return rtf_is_const(s) ? 12u : 8u; }

// The table's handler of the push of a source (value or reference form).
template <Src S, bool Ref>
int32_t rtf_push_handler(RtExecFrame* f) {
  if constexpr (S == Src::Local) return Ref ? sm_push_local_var_lv(f) : sm_push_local_var(f);
  else if constexpr (S == Src::Shared) return Ref ? sm_push_shared_var_lv(f) : sm_push_shared_var(f);
  else if constexpr (S == Src::ConstLong) return sm_push_const_long(f);
  else return sm_push_const_ulong(f);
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

// The 32-bit data and the null bit that the push at thread offset `at`
// would stack; false when the push cannot run as one with the rest.
template <Src S>
[[gnu::always_inline]] inline bool rtf_read(ObContext* ob, const RtExecFrame* f, uint32_t at, uint32_t* data, uint16_t* null) {
  if constexpr (rtf_is_const(S)) {
    *data = (rtf_word(f, at + 4) & 0xFFFFu) | (rtf_word(f, at + 8) << 16);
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

// x = y op z: the reference push of x, the pushes of y and z, the 32-bit
// operation (wrapping; null when either is null) and the 32-bit store (null
// bit and data).  A local or shared lvalue is never reported.
template <Src T, Src L, Src R, Op O>
int32_t rtf_store(RtExecFrame* f) {
  constexpr uint32_t l_at = 8, r_at = l_at + rtf_push_size(L), end = r_at + rtf_push_size(R) + 8;
  ObContext* ob = f->ob;
  if (ob->mode != OB_MODE_NO_WINDOWS) {
    OtValue* c = rtf_cell<T>(ob, rtf_word(f, 4));
    uint32_t a, b;
    uint16_t null = 0;
    if (c && sm_inline_cell(c) && rtf_read<L>(ob, f, l_at, &a, &null) && rtf_read<R>(ob, f, r_at, &b, &null)) {
      c->flags = (uint16_t)((c->flags & ~OT_FLAG_NULL) | null);
      c->data.u32 = rtf_apply<O>(a, b);
      f->position += end;
      return RT_CONTINUE;
    }
  }
  return rtf_push_handler<T, true>(f);
}

// if y rel z: the two pushes, the 32-bit comparison (on the bytes even for
// a null result) and the conditional jump (a null condition jumps).
template <Src L, Src R, Rel Re, bool Signed, bool OnTrue>
int32_t rtf_branch(RtExecFrame* f) {
  constexpr uint32_t r_at = rtf_push_size(L), jump_at = r_at + rtf_push_size(R) + 4, end = jump_at + 8;
  ObContext* ob = f->ob;
  if (ob->mode != OB_MODE_NO_WINDOWS) {
    uint32_t a, b;
    uint16_t null = 0;
    if (rtf_read<L>(ob, f, 0, &a, &null) && rtf_read<R>(ob, f, r_at, &b, &null)) {
      bool value = Signed ? rtf_relate<Re>((int32_t)a, (int32_t)b) : rtf_relate<Re>(a, b);
      if (null || value == OnTrue) return rt_jump(f, rtf_word(f, jump_at + 4));
      f->position += end;
      return RT_CONTINUE;
    }
  }
  return rtf_push_handler<L, false>(f);
}

// --- choosing the handler of a sequence --------------------------------------

bool rtf_value_src(uint16_t op, Src* s) {
  switch (op) {
    case SM_PUSH_LOCAL_VAR: *s = Src::Local; return true;
    case SM_PUSH_SHARED_VAR: *s = Src::Shared; return true;
    case SM_PUSH_CONST_LONG: *s = Src::ConstLong; return true;
    case SM_PUSH_CONST_ULONG: *s = Src::ConstUlong; return true;
    default: return false;
  }
}

bool rtf_op(uint16_t op, Op* o) {
  switch (op) {
    case SM_ADD_LONG: case SM_ADD_ULONG: *o = Op::Add; return true;
    case SM_SUB_LONG: case SM_SUB_ULONG: *o = Op::Sub; return true;
    case SM_MULT_LONG: case SM_MULT_ULONG: *o = Op::Mult; return true;
    default: return false;
  }
}

bool rtf_rel(uint16_t op, Rel* r, bool* is_signed) {
  static constexpr struct { uint16_t op; Rel rel; bool is_signed; } kRows[] = {
      {SM_EQ_LONG, Rel::EQ, true}, {SM_EQ_ULONG, Rel::EQ, false}, {SM_NE_LONG, Rel::NE, true},
      {SM_NE_ULONG, Rel::NE, false}, {SM_GT_LONG, Rel::GT, true}, {SM_GT_ULONG, Rel::GT, false},
      {SM_LT_LONG, Rel::LT, true}, {SM_LT_ULONG, Rel::LT, false}, {SM_GE_LONG, Rel::GE, true},
      {SM_GE_ULONG, Rel::GE, false}, {SM_LE_LONG, Rel::LE, true}, {SM_LE_ULONG, Rel::LE, false}};
  for (const auto& row : kRows)
    if (row.op == op) {
      *r = row.rel;
      *is_signed = row.is_signed;
      return true;
    }
  return false;
}

template <Src T, Src L, Src R>
RtHandler rtf_store_op(Op o) {
  switch (o) {
    case Op::Add: return rtf_store<T, L, R, Op::Add>;
    case Op::Sub: return rtf_store<T, L, R, Op::Sub>;
    default: return rtf_store<T, L, R, Op::Mult>;
  }
}
template <Src T, Src L>
RtHandler rtf_store_r(Src r, Op o) {
  switch (r) {
    case Src::Local: return rtf_store_op<T, L, Src::Local>(o);
    case Src::Shared: return rtf_store_op<T, L, Src::Shared>(o);
    case Src::ConstLong: return rtf_store_op<T, L, Src::ConstLong>(o);
    default: return rtf_store_op<T, L, Src::ConstUlong>(o);
  }
}
template <Src T>
RtHandler rtf_store_l(Src l, Src r, Op o) {
  switch (l) {
    case Src::Local: return rtf_store_r<T, Src::Local>(r, o);
    case Src::Shared: return rtf_store_r<T, Src::Shared>(r, o);
    case Src::ConstLong: return rtf_store_r<T, Src::ConstLong>(r, o);
    default: return rtf_store_r<T, Src::ConstUlong>(r, o);
  }
}

template <Src L, Src R, Rel Re, bool Signed>
RtHandler rtf_branch_jump(bool on_true) {
  return on_true ? rtf_branch<L, R, Re, Signed, true> : rtf_branch<L, R, Re, Signed, false>;
}
template <Src L, Src R, Rel Re>
RtHandler rtf_branch_sign(bool is_signed, bool on_true) {
  return is_signed ? rtf_branch_jump<L, R, Re, true>(on_true) : rtf_branch_jump<L, R, Re, false>(on_true);
}
template <Src L, Src R>
RtHandler rtf_branch_rel(Rel r, bool is_signed, bool on_true) {
  switch (r) {
    case Rel::EQ: return rtf_branch_sign<L, R, Rel::EQ>(is_signed, on_true);
    case Rel::NE: return rtf_branch_sign<L, R, Rel::NE>(is_signed, on_true);
    case Rel::GT: return rtf_branch_sign<L, R, Rel::GT>(is_signed, on_true);
    case Rel::LT: return rtf_branch_sign<L, R, Rel::LT>(is_signed, on_true);
    case Rel::GE: return rtf_branch_sign<L, R, Rel::GE>(is_signed, on_true);
    default: return rtf_branch_sign<L, R, Rel::LE>(is_signed, on_true);
  }
}
template <Src L>
RtHandler rtf_branch_r(Src r, Rel re, bool is_signed, bool on_true) {
  switch (r) {
    case Src::Local: return rtf_branch_rel<L, Src::Local>(re, is_signed, on_true);
    case Src::Shared: return rtf_branch_rel<L, Src::Shared>(re, is_signed, on_true);
    case Src::ConstLong: return rtf_branch_rel<L, Src::ConstLong>(re, is_signed, on_true);
    default: return rtf_branch_rel<L, Src::ConstUlong>(re, is_signed, on_true);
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
  // x = y op z
  if (first == SM_PUSH_LOCAL_VAR_LV || first == SM_PUSH_SHARED_VAR_LV) {
    uint32_t y = w + 2, z = y + rtf_words(code, y, words), o = z + rtf_words(code, z, words);
    Src l, r;
    Op op;
    if (o + 1 >= words || !rtf_value_src(code[y], &l) || !rtf_value_src(code[z], &r) || !rtf_op(code[o], &op) ||
        (code[o + 1] != SM_ASSIGN_LONG && code[o + 1] != SM_ASSIGN_ULONG))
      return nullptr;
    return first == SM_PUSH_LOCAL_VAR_LV ? rtf_store_l<Src::Local>(l, r, op) : rtf_store_l<Src::Shared>(l, r, op);
  }
  // if y rel z
  if (first == SM_PUSH_LOCAL_VAR || first == SM_PUSH_SHARED_VAR) {
    uint32_t z = w + 2, c = z + rtf_words(code, z, words);
    Src r;
    Rel re;
    bool is_signed;
    if (c + 2 >= words || !rtf_value_src(code[z], &r) || !rtf_rel(code[c], &re, &is_signed) ||
        (code[c + 1] != SM_JUMPTRUE && code[c + 1] != SM_JUMPFALSE))
      return nullptr;
    bool on_true = code[c + 1] == SM_JUMPTRUE;
    return first == SM_PUSH_LOCAL_VAR ? rtf_branch_r<Src::Local>(r, re, is_signed, on_true)
                                      : rtf_branch_r<Src::Shared>(r, re, is_signed, on_true);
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
