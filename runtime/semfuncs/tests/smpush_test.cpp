// The push opcodes: constants built from their operands, copies of double
// and decimal constants and variables into the entry's own storage, the
// value, reference and any forms of locals and shared variables with their
// lvalues, the current object and its owner, the result area, and the
// silent ends and error answers that leave the stack as the code expects.
#include <string.h>

#include "ob/obcomplx.h"
#include "ob/obinst.h"
#include "ot/otvalue.h"
#include "smtest.h"

namespace {

using smtest::Machine;
using smtest::v;

// One row drives one push opcode. The operands are the thread words that follow the handler, and
// the rest is what the pushed entry must hold. The flags field also picks how much of the data is
// compared, so a new row needs the right flags for its width.
struct ConstCase {
  const char* name;
  RtHandler handler;
  std::initializer_list<uint32_t> operands;
  uint16_t flags, type;
  uint32_t data;
};

TEST(SmPush, ConstantsAreBuiltFromTheirOperands) {
  // Constants of 32 bits arrive as two operands, low word first: 0x5678 then 0x1234 gives
  // 0x12345678, and 0x0000 then 0x3FC0 gives 0x3FC00000, the bits of 1.5f.
  const ConstCase cases[] = {
      {"int -1", sm_push_const_int, {0xFFFF}, 0x0480, OT_TYPE_INT, 0xFFFF},
      {"uint", sm_push_const_uint, {40000}, 0x0480, OT_TYPE_UINT, 40000},
      {"bool", sm_push_const_bool, {1}, 0x0480, OT_TYPE_BOOLEAN, 1},
      {"long", sm_push_const_long, {0x5678, 0x1234}, 0x1C80, OT_TYPE_LONG, 0x12345678},
      {"ulong", sm_push_const_ulong, {0xFFFF, 0xFFFF}, 0x1C80, OT_TYPE_ULONG, 0xFFFFFFFF},
      {"float 1.5", sm_push_const_float, {0x0000, 0x3FC0}, 0x0880, OT_TYPE_REAL, 0x3FC00000},
      {"string", sm_push_const_string, {0x0010, 0x8000}, 0x1080, OT_TYPE_STRING, 0x80000010},
      {"date", sm_push_const_date, {0x0020, 0x8000}, 0x1080, OT_TYPE_DATE, 0x80000020},
      {"time", sm_push_const_time, {0x0030, 0x0000}, 0x1080, OT_TYPE_TIME, 0x00000030},
      {"const ref", sm_push_const_ref, {0x0004, 0x8000}, 0x0000, 0, 0x80000004},
  };
  for (const ConstCase& c : cases) {
    // A new machine for each row makes a depth of 1 mean that this one handler pushed exactly one
    // entry. Its stack is filled with 0xAB, so the zero lvalue kind checked below must have been
    // written by the handler.
    Machine m;
    ASSERT_EQ(m.exec(c.handler, c.operands), RT_CONTINUE) << c.name;
    ASSERT_EQ(m.depth(), 1u) << c.name;
    OtStackEntry* e = m.top();
    EXPECT_EQ(v(e->value.flags), c.flags) << c.name;
    EXPECT_EQ(v(e->value.type), c.type) << c.name;
    // Rows with flags 0x0480 carry a 16-bit value, so only the low word is compared and whatever
    // the upper half holds is ignored. For int -1 that word is 0xFFFF, not a sign-extended
    // 0xFFFFFFFF.
    uint32_t data = c.flags == 0x0480 ? v(e->value.data.w[0]) : v(e->value.data.u32);
    EXPECT_EQ(data, c.data) << c.name;
    EXPECT_EQ(v(e->lvalue.group), m.gid) << c.name;
    EXPECT_EQ(v(e->lvalue.kind), 0) << c.name;
  }
  // An enumerated constant names the system types' group and its own type.
  Machine m;
  // The rows above take the lvalue's group from the current group; the enumerated constant takes
  // it from this context field, and its second operand becomes the type as it stands.
  m.ob->typedef_group_id = 5;
  ASSERT_EQ(m.exec(sm_push_const_enum, {3, 0x4021}), RT_CONTINUE);
  EXPECT_EQ(v(m.top()->value.flags), 0x0480);
  EXPECT_EQ(v(m.top()->value.type), 0x4021);
  EXPECT_EQ(v(m.top()->value.data.w[0]), 3);
  EXPECT_EQ(v(m.top()->lvalue.group), 5);
}

TEST(SmPush, DoubleAndDecimalConstantsLiveInTheEntry) {
  Machine m;
  double d = 2.25;
  uint8_t dec[16];
  // The bytes run from 1 to 16, all different and none zero, so a short or shifted copy fails the
  // memcmp below.
  for (int i = 0; i < 16; ++i) dec[i] = (uint8_t)(i + 1);
  ObConstRef rd = m.constant(&d, 8), rx = m.constant(dec, 16);
  ASSERT_EQ(m.exec(sm_push_const_double, {rd & 0xFFFF, rd >> 16}), RT_CONTINUE);
  ASSERT_EQ(m.exec(sm_push_const_dec, {rx & 0xFFFF, rx >> 16}), RT_CONTINUE);
  // top(n) counts back from the stack pointer. The decimal was pushed last and is top(1); the
  // double before it is top(2).
  OtStackEntry* x = m.top(1);
  OtStackEntry* e = m.top(2);
  EXPECT_EQ(v(e->value.flags), 0x0080);
  EXPECT_EQ(v(e->value.type), OT_TYPE_DOUBLE);
  // The value points into its own entry. Code that moves such an entry byte by byte must set the
  // pointer again, or it still names the storage of the old place.
  EXPECT_EQ(v(e->value.data.ptr), (void*)e->inline_data);
  double got;
  memcpy(&got, e->inline_data, 8);
  EXPECT_EQ(got, 2.25);
  EXPECT_EQ(v(x->value.type), OT_TYPE_DECIMAL);
  EXPECT_EQ(v(x->value.data.ptr), (void*)x->inline_data);
  EXPECT_EQ(memcmp(x->inline_data, dec, 16), 0);
  // A reference that names nothing in the pool gives a null double.
  ASSERT_EQ(m.exec(sm_push_const_double, {0x7FF0, 0x8000}), RT_CONTINUE);
  // 0x0180 is the 0x0080 of a double that was found plus 0x0100, the null flag. The pointer to the
  // entry's own storage is set for a null too.
  EXPECT_EQ(v(m.top()->value.flags), 0x0180);
  EXPECT_EQ(v(m.top()->value.data.ptr), (void*)m.top()->inline_data);
}

TEST(SmPush, LocalsKeepTheirCellAndNameTheirPlace) {
  Machine m;
  uint16_t n = m.local("n", OT_FLAGS_INT16, OT_TYPE_INT);
  uint16_t s = m.local("s", OT_FLAGS_POINTER, OT_TYPE_STRING);
  // Bit 7 is clear in 0x0400 and in 0x0C00 below, which marks the cells as prepared, so the push
  // takes their data as it is.
  m.local_cell(n)->flags = 0x0400;
  m.local_cell(n)->data.w[0] = 42;
  char* text = m.text("abc");
  m.local_cell(s)->flags = 0x0C00;
  m.local_cell(s)->data.ptr = text;

  ASSERT_EQ(m.exec(sm_push_local_var, {n}), RT_CONTINUE);
  OtStackEntry* e = m.top();
  EXPECT_EQ(v(e->value.flags), 0x0400);
  EXPECT_EQ(v(e->value.data.w[0]), 42);
  // Kind 2 is a local and kind 1 a shared variable; 0 names no variable at all.
  EXPECT_EQ(v(e->lvalue.kind), 2);
  EXPECT_EQ(v(e->lvalue.group), m.gid);
  // The owner packs two fields of the run-stack entry that Scope::open fills: class 0x4003 in the
  // low half and routine symbol 7 in the high half, together 0x00074003.
  EXPECT_EQ(v(e->lvalue.owner), 0x4003u | (7u << 16));
  EXPECT_EQ(v(e->lvalue.index), n);
  EXPECT_EQ(v(e->lvalue.item), 0);

  // The value form shares the variable's text; the any form owns a copy;
  // the reference form holds the cell's address.
  ASSERT_EQ(m.exec(sm_push_local_var, {s}), RT_CONTINUE);
  EXPECT_EQ(v(m.top()->value.data.ptr), (void*)text);
  ASSERT_EQ(m.exec(sm_push_local_var_any, {s}), RT_CONTINUE);
  EXPECT_NE(v(m.top()->value.data.ptr), (void*)text);
  EXPECT_STREQ((const char*)m.top()->value.data.ptr, "abc");
  EXPECT_EQ(v(m.top()->lvalue.index), s);
  // The copy belongs to the entry and is released by hand because no pop opcode runs here. The
  // entry stays on the stack with a stale pointer, so after this only the depth may count on it.
  OT_FREE_VAL_PTR(m.ob, &m.top()->value);
  ASSERT_EQ(m.exec(sm_push_local_var_lv, {s}), RT_CONTINUE);
  // The data is the address of the cell, yet the type remains that of the variable. Only the
  // opcode used tells a reference from a value.
  EXPECT_EQ(v(m.top()->value.data.ptr), (void*)m.local_cell(s));
  EXPECT_EQ(v(m.top()->value.type), OT_TYPE_STRING);
  EXPECT_EQ(v(m.top()->lvalue.kind), 2);
  EXPECT_EQ(m.depth(), 4u);
}

TEST(SmPush, AnUnpreparedCellIsPreparedBeforeItIsRead) {
  Machine m;
  uint16_t s = m.local("s", OT_FLAGS_POINTER, OT_TYPE_STRING);
  m.local_cell(s)->flags = OT_FLAGS_POINTER;  // bit 7: not yet prepared
  m.local_cell(s)->data.ptr = nullptr;
  ASSERT_EQ(m.exec(sm_push_local_var, {s}), RT_CONTINUE);
  // Preparing changes the variable itself, not just the pushed entry: bit 7 is cleared and the
  // null pointer is replaced by an allocated empty string. The entry then shares that same string,
  // as with a cell that was ready from the start.
  EXPECT_EQ(v(m.local_cell(s)->flags) & OT_FLAG_INUSE, 0);
  ASSERT_NE(v(m.local_cell(s)->data.ptr), nullptr);
  EXPECT_STREQ((const char*)m.local_cell(s)->data.ptr, "");
  EXPECT_EQ(v(m.top()->value.data.ptr), v(m.local_cell(s)->data.ptr));
  EXPECT_EQ(v(m.top()->value.flags), 0x0C00);
}

TEST(SmPush, DoubleAndDecimalCopiesOfVariables) {
  Machine m;
  uint16_t d = m.local("d", OT_FLAGS_POINTER, OT_TYPE_DOUBLE);
  uint16_t x = m.shared("x", OT_FLAGS_POINTER, OT_TYPE_DECIMAL);
  uint16_t a = m.local("a", OT_FLAGS_POINTER, OT_TYPE_ANY);
  auto* dd = (double*)KVSTG_ALLOC(m.storage, 8, m.ob->result_pool);
  *dd = -7.5;
  m.local_cell(d)->flags = 0x0C00;
  m.local_cell(d)->data.ptr = dd;
  // A null decimal variable: zeros and the null flag.
  m.shared_cell(x)->flags = 0x0D00;
  // An any variable holding a double pushes as the double copy.
  m.local_cell(a)->flags = 0x0C00;
  m.local_cell(a)->type = OT_TYPE_DOUBLE;
  // Both locals point at one double. That works here because each push copies the eight bytes into
  // its own entry and neither takes over the allocation.
  m.local_cell(a)->data.ptr = dd;

  ASSERT_EQ(m.exec(sm_push_local_var_double, {d}), RT_CONTINUE);
  ASSERT_EQ(m.exec(sm_push_shared_var_dec, {x}), RT_CONTINUE);
  ASSERT_EQ(m.exec(sm_push_local_var_any, {a}), RT_CONTINUE);
  // Pushed in the order d, x, a, so they are read back as top(3), top(2) and top(1).
  OtStackEntry* e = m.top(3);
  EXPECT_EQ(v(e->value.flags), 0x0080);
  EXPECT_EQ(v(e->value.type), OT_TYPE_DOUBLE);
  EXPECT_EQ(v(e->value.data.ptr), (void*)e->inline_data);
  EXPECT_EQ(*(double*)e->inline_data, -7.5);
  // A copied double no longer names the variable it came from, unlike the plain push of a local,
  // which gives kind 2.
  EXPECT_EQ(v(e->lvalue.kind), 0);
  OtStackEntry* z = m.top(2);
  EXPECT_EQ(v(z->value.flags), 0x0180);
  EXPECT_EQ(v(z->value.type), OT_TYPE_DECIMAL);
  EXPECT_EQ(v(z->value.data.ptr), (void*)z->inline_data);
  const uint8_t zero[16] = {0};
  // The stack was filled with 0xAB, so these zeros show that the handler clears the storage of a
  // null decimal and does not merely set the flag.
  EXPECT_EQ(memcmp(z->inline_data, zero, 16), 0);
  OtStackEntry* y = m.top(1);
  EXPECT_EQ(v(y->value.flags), 0x0080);
  EXPECT_EQ(*(double*)y->inline_data, -7.5);
  EXPECT_EQ(v(y->value.data.ptr), (void*)y->inline_data);
}

TEST(SmPush, SharedVariablesAndTheRunWithoutWindowUpdates) {
  Machine m;
  uint16_t i = m.shared("count", OT_FLAGS_INT16, OT_TYPE_INT);
  m.shared_cell(i)->flags = 0x0400;
  m.shared_cell(i)->data.w[0] = 9;
  ASSERT_EQ(m.exec(sm_push_shared_var, {i}), RT_CONTINUE);
  EXPECT_EQ(v(m.top()->value.data.w[0]), 9);
  EXPECT_EQ(v(m.top()->lvalue.kind), 1);
  EXPECT_EQ(v(m.top()->lvalue.group), m.gid);
  EXPECT_EQ(v(m.top()->lvalue.index), i);
  ASSERT_EQ(m.exec(sm_push_shared_var_lv, {i}), RT_CONTINUE);
  EXPECT_EQ(v(m.top()->value.data.ptr), (void*)m.shared_cell(i));
  // Mode 3: only the lvalue's group is set.
  m.ob->mode = OB_MODE_NO_WINDOWS;
  uint16_t n = m.local("n", OT_FLAGS_INT16, OT_TYPE_INT);
  m.local_cell(n)->data.w[0] = 5;
  ASSERT_EQ(m.exec(sm_push_local_var, {n}), RT_CONTINUE);
  EXPECT_EQ(v(m.top()->value.data.w[0]), 5);
  // The same push in the ordinary mode gives kind 2. The zero is written by the handler, since an
  // untouched entry would still show the 0xAB filling.
  EXPECT_EQ(v(m.top()->lvalue.kind), 0);
  EXPECT_EQ(v(m.top()->lvalue.group), m.gid);
  ASSERT_EQ(m.exec(sm_push_local_var_lv, {n}), RT_CONTINUE);
  EXPECT_EQ(v(m.top()->value.data.ptr), (void*)m.local_cell(n));
}

TEST(SmPush, GlobalsAndArgumentsByReferenceReachTheirOwnCell) {
  Machine m;
  uint16_t gv = m.shared("glob_total", OT_FLAGS_INT16, OT_TYPE_INT);
  m.shared_cell(gv)->flags = 0x0400;
  m.shared_cell(gv)->data.w[0] = 31;
  // A global declaration of the group, resolved to the variable (as linking
  // leaves it), named by a local and by a shared variable.
  uint16_t decl = OB_ADD_GLBSYM_VAR(m.ob, m.g, "glob_total", 1, OT_TYPE_INT, gv);
  ASSERT_NE(decl, OB_NO_INDEX);
  m.g->glbsym->entries[decl].group = m.gid;
  // Only the bits under the resolved mask are replaced; the other flags set when the declaration
  // was added are kept.
  m.g->glbsym->entries[decl].flags =
      (uint16_t)((m.g->glbsym->entries[decl].flags & ~OB_GLBSYM_RESOLVED_MASK) | OB_GLBSYM_RESOLVED);
  uint16_t lref = m.local("lref", OT_FLAGS_INT16, OT_TYPE_INT);
  uint16_t sref = m.shared("sref", OT_FLAGS_INT16, OT_TYPE_INT);
  // The word in a global reference is no value but the index of a declaration. The push goes from
  // lref to decl to gv, and so reads 31 rather than the index.
  m.local_cell(lref)->data.w[0] = decl;
  m.shared_cell(sref)->data.w[0] = decl;
  ASSERT_EQ(m.exec(sm_push_local_globref, {lref}), RT_CONTINUE);
  ASSERT_EQ(m.exec(sm_push_shared_globref_lv, {sref}), RT_CONTINUE);
  EXPECT_EQ(v(m.top(2)->value.data.w[0]), 31);
  EXPECT_EQ(v(m.top(1)->value.data.ptr), (void*)m.shared_cell(gv));
  // Both entries name the variable that was reached, not the one that refers to it: kind 1 and
  // index gv hold even for lref, which is a local.
  for (int n : {1, 2}) {
    EXPECT_EQ(v(m.top(n)->lvalue.kind), 1);
    EXPECT_EQ(v(m.top(n)->lvalue.group), m.gid);
    EXPECT_EQ(v(m.top(n)->lvalue.index), gv);
  }
  // An argument by reference: the routine's slot names the caller's cell
  // and the caller's lvalue (here the group variable).
  uint16_t arg = m.local("a", OT_FLAGS_INT16 | OT_FLAGS_ARGREF, OT_TYPE_INT);
  // This slot is in the routine's own table, so its number is used without OB_SLOT_GROUP_LEVEL,
  // which the slots of the group's table carry.
  uint16_t slot = ob_add_complex(m.ob, m.routine->complex);
  ASSERT_NE(slot, OB_NO_INDEX);
  uint8_t* b = ob_get_complex_entry(m.ob, m.gid, (int16_t)slot)->body.bytes;
  // The slot keeps the cell's address in its first four bytes, so this setup relies on pointers
  // that fit in 32 bits. The group follows at byte 4, the kind at 8, the owner at 10, the index at
  // 14 and the item at 16; memcpy is used because some of these are not aligned.
  uint32_t address = (uint32_t)(uintptr_t)m.shared_cell(gv);
  memcpy(b, &address, 4);
  memcpy(b + 4, &m.gid, 2);
  // The slot's codes are not the lvalue's kinds: 2 stands for a group variable here, and the
  // pushed lvalue shows it as kind 1.
  b[8] = 2;  // a group variable
  b[9] = 0;
  uint32_t owner = 0, item = 0;
  memcpy(b + 10, &owner, 4);
  memcpy(b + 14, &gv, 2);
  memcpy(b + 16, &item, 4);
  // The argument's cell holds a pair, the group in the first half and the slot in the second, and
  // the push follows it to the caller's cell.
  m.local_cell(arg)->data.s[0] = m.gid;
  m.local_cell(arg)->data.s[1] = (int16_t)slot;
  ASSERT_EQ(m.exec(sm_push_local_argref, {arg}), RT_CONTINUE);
  EXPECT_EQ(v(m.top()->value.data.w[0]), 31);
  EXPECT_EQ(v(m.top()->lvalue.kind), 1);
  EXPECT_EQ(v(m.top()->lvalue.group), m.gid);
  EXPECT_EQ(v(m.top()->lvalue.index), gv);
  ASSERT_EQ(m.exec(sm_push_local_argref_lv, {arg}), RT_CONTINUE);
  EXPECT_EQ(v(m.top()->value.data.ptr), (void*)m.shared_cell(gv));
  // A slot that names nothing ends the execution silently.
  m.local_cell(arg)->data.s[1] = 99;
  EXPECT_EQ(m.exec(sm_push_local_argref, {arg}), RT_END);
  EXPECT_EQ(rt_error_count(), 0);
}

TEST(SmPush, MissingVariablesEndTheExecutionSilently) {
  Machine m;
  uint16_t n = m.local("n", OT_FLAGS_INT16, OT_TYPE_INT);
  EXPECT_EQ(m.exec(sm_push_local_var, {n + 5u}), RT_END);
  // exec sets the flag to 1 before each call, so a 0 here was stored by the handler.
  EXPECT_EQ(m.result_flag, 0);
  m.ob->current_routine = nullptr;
  // Without a current routine each of these local forms must stop before it looks up a variable,
  // so the valid index n does not help.
  for (RtHandler h : {sm_push_local_var, sm_push_local_var_lv, sm_push_local_var_double, sm_push_local_var_dec,
                      sm_push_local_var_any, sm_push_local_globref, sm_push_local_argref}) {
    EXPECT_EQ(m.exec(h, {n}), RT_END);
    EXPECT_EQ(m.result_flag, 0);
  }
  m.ob->current_group = nullptr;
  EXPECT_EQ(m.exec(sm_push_shared_var, {0}), RT_END);
  EXPECT_EQ(m.depth(), 0u);
  EXPECT_EQ(rt_error_count(), 0);
}

// An instance of n fields in the group; its slot (group level).
int16_t instance(Machine& m, uint16_t cls, int16_t owner_group, int16_t owner_slot) {
  uint16_t slot = ob_add_complex(m.ob, m.g->complex);
  // One field is allocated: 8 bytes hold a single value cell, which is set up as an int.
  auto* fields = (OtValue*)KVSTG_ALLOC(m.storage, 8, m.g->pool);
  ob_init_value_cell(&fields[0], OT_TYPE_INT, OT_FLAGS_INT16);
  OtValue cell;
  cell.flags = OT_FLAGS_POINTER;
  cell.type = cls;
  cell.data.ptr = fields;
  ob_complex_fill_instance(slot, 0, 1, &cell, owner_group, owner_slot, m.g->complex);
  // The table is filled by the plain slot number, but references need the added bit, which says
  // that the slot lies in the group's table. Pass the returned number, bit included, as the
  // owner_slot of another instance.
  return (int16_t)(slot | OB_SLOT_GROUP_LEVEL);
}

TEST(SmPush, TheCurrentObjectAndItsOwners) {
  Machine m;
  EXPECT_EQ(m.exec(sm_push_this), RT_END);  // no current instance: ends, no message
  EXPECT_EQ(m.result_flag, 0);
  EXPECT_EQ(m.exec(sm_push_primary), RT_END);
  EXPECT_EQ(rt_error_count(), 0);

  // An owner of -1, -1 means none, so the chain ends at outer; inner names outer as its owner.
  int16_t outer = instance(m, 0x4001, -1, -1);
  int16_t inner = instance(m, 0x4002, m.gid, outer);
  m.ob->current_inst_group = m.gid;
  m.ob->current_inst_slot = inner;
  ASSERT_EQ(m.exec(sm_push_this), RT_CONTINUE);
  EXPECT_EQ(v(m.top()->value.flags), 0x1880);
  EXPECT_EQ(v(m.top()->value.type), 0x4002);
  // An instance reference is the pair of group and slot, and its type is the class stored in the
  // slot's cell.
  EXPECT_EQ(v(m.top()->value.data.s[0]), m.gid);
  EXPECT_EQ(v(m.top()->value.data.s[1]), inner);
  EXPECT_EQ(v(m.top()->lvalue.group), m.gid);
  ASSERT_EQ(m.exec(sm_push_parent), RT_CONTINUE);
  EXPECT_EQ(v(m.top()->value.type), 0x4001);
  EXPECT_EQ(v(m.top()->value.data.s[1]), outer);
  // The chain has two links, so the direct owner and the outermost one are the same instance here,
  // and both pushes give outer.
  ASSERT_EQ(m.exec(sm_push_primary), RT_CONTINUE);
  EXPECT_EQ(v(m.top()->value.data.s[1]), outer);
  EXPECT_EQ(m.depth(), 3u);
  EXPECT_EQ(rt_error_count(), 0);
}

TEST(SmPush, AParentThatIsNotThereIsAnError) {
  Machine m;
  int16_t alone = instance(m, 0x4001, -1, -1);
  m.ob->current_inst_group = m.gid;
  m.ob->current_inst_slot = alone;
  // Answered "unwind": the execution ends with 0 and nothing is pushed.
  rt_error_set_answer(0);
  EXPECT_EQ(m.exec(sm_push_parent), RT_END);
  EXPECT_EQ(m.result_flag, 0);
  EXPECT_EQ(rt_error_last(), 543);
  EXPECT_EQ(m.depth(), 0u);
  // Answered "continue": a null instance reference stands for the parent.
  rt_error_set_answer(1);
  ASSERT_EQ(m.exec(sm_push_parent), RT_CONTINUE);
  ASSERT_EQ(m.depth(), 1u);
  // 0x1980 is the 0x1880 of a real instance reference plus the null flag 0x0100. One entry is
  // pushed either way, so the code that follows can pop it as usual.
  EXPECT_EQ(v(m.top()->value.flags), 0x1980);
  EXPECT_EQ(v(m.top()->value.data.w[1]), OT_NO_SLOT);
  // No current instance at all: 502.
  m.ob->current_inst_slot = -1;
  ASSERT_EQ(m.exec(sm_push_parent), RT_CONTINUE);
  EXPECT_EQ(rt_error_last(), 502);
  EXPECT_EQ(m.depth(), 2u);
}

TEST(SmPush, TheResultAreaIsCopied) {
  Machine m;
  m.result[0].value = smtest::value(0x1C80, OT_TYPE_LONG, 77);
  m.result[0].lvalue.index = 3;
  ASSERT_EQ(m.exec(sm_push_result), RT_CONTINUE);
  // The whole entry is compared, lvalue included, so the index 3 must come across along with the
  // value.
  EXPECT_EQ(memcmp(m.top(), &m.result[0], sizeof(OtStackEntry)), 0);
}

TEST(SmPush, DamagedCodeReadsOnlyVariablesOfTheType) {
  Machine m;
  uint16_t n = m.local("n", OT_FLAGS_INT16, OT_TYPE_INT);
  m.local_cell(n)->flags = 0x0400;
  m.local_cell(n)->data.w[0] = 0x1234;
  // An int variable read as a double: a null double, its bytes never taken
  // for a pointer.
  ASSERT_EQ(m.exec(sm_push_local_var_double, {n}), RT_CONTINUE);
  EXPECT_EQ(v(m.top()->value.flags), 0x0180);
  ASSERT_EQ(m.exec(sm_push_local_var_dec, {n}), RT_CONTINUE);
  EXPECT_EQ(v(m.top()->value.flags), 0x0180);
  // A local that is no argument by reference.
  EXPECT_EQ(m.exec(sm_push_local_argref, {n}), RT_END);
  EXPECT_EQ(m.result_flag, 0);
  EXPECT_EQ(rt_error_count(), 0);
}

}  // namespace
