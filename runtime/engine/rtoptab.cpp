// rtoptab: the opcode table, its name table and the verification data, all
// generated from rt/rtopcodes.def, and the weak default of every handler.
#include <stddef.h>
#include "engine/rterror.h"
#include "rt/rtexec.h"

// Every handler symbol of the table defaults to rt_unbuilt_handler; a family
// module's definition of the same name replaces it when kvengine is linked.
#define RT_OPCODE(num, name, handler, nops, kinds, pops, pushes) \
  __asm__(".weak " #handler "\n\t.type " #handler ", @function\n\t.set " #handler ", rt_unbuilt_handler");
#include "rt/rtopcodes.def"
#undef RT_OPCODE

extern "C" {

int32_t rt_unbuilt_handler(RtExecFrame* f) {
  RT_ERROR(f->engine, 560);
  return rt_end(f, 0);
}

const RtOpcodeEntry rt_opcode_table[RT_OPCODE_COUNT] = {
#define RT_OPCODE(num, name, handler, nops, kinds, pops, pushes) {handler, nops, 0},
#include "rt/rtopcodes.def"
#undef RT_OPCODE
};

const char* const rt_opcode_names[RT_OPCODE_COUNT] = {
#define RT_OPCODE(num, name, handler, nops, kinds, pops, pushes) #name,
#include "rt/rtopcodes.def"
#undef RT_OPCODE
};

const RtOpcodeInfo rt_opcode_info[RT_OPCODE_COUNT] = {
#define RT_OPCODE(num, name, handler, nops, kinds, pops, pushes) {kinds, pops, pushes},
#include "rt/rtopcodes.def"
#undef RT_OPCODE
};

uint16_t RT_SEMFUN_ARGS_INDEX(uint16_t opcode) {
  return opcode < RT_OPCODE_COUNT ? rt_opcode_table[opcode].operands : 0;
}

const char* RT_PCODE_NAME_INDEX(uint16_t opcode) {
  return opcode < RT_OPCODE_COUNT ? rt_opcode_names[opcode] : "SM_INVALID";
}

RtHandler rt_opcode_handler(uint16_t opcode) {
  return opcode < RT_OPCODE_COUNT ? rt_opcode_table[opcode].handler : nullptr;
}

}  // extern "C"

namespace {

// Entries an effect code stands for, given the instruction's operands.
int32_t rtop_effect(int8_t code, const uint16_t* operands) {
  if (code >= 0) return code;
  if (code <= RT_FX_FLAG(0) && code >= RT_FX_FLAG(2)) return operands[RT_FX_FLAG(0) - code] != 0 ? 1 : 0;
  if (code <= RT_FX_OP1(0) && code >= RT_FX_OP1(2)) return (int32_t)operands[RT_FX_OP1(0) - code] + 1;
  if (code <= RT_FX_OP(0) && code >= RT_FX_OP(2)) {
    int16_t n = (int16_t)operands[RT_FX_OP(0) - code];
    return n > 0 ? n : 0;
  }
  return -1;
}

}  // namespace

extern "C" int16_t rt_opcode_effect(const uint16_t* instruction, int32_t* pops, int32_t* pushes) {
  uint16_t op = instruction[0];
  if (op >= RT_OPCODE_COUNT) return 0;
  const RtOpcodeInfo& info = rt_opcode_info[op];
  *pops = rtop_effect(info.pops, instruction + 1);
  *pushes = rtop_effect(info.pushes, instruction + 1);
  return *pops >= 0 && *pushes >= 0 ? 1 : 0;
}

// The rows are in number order and each row's kinds have one letter per
// operand word.
namespace {
constexpr int rtop_numbers[] = {
#define RT_OPCODE(num, name, handler, nops, kinds, pops, pushes) num,
#include "rt/rtopcodes.def"
#undef RT_OPCODE
};
constexpr bool rtop_in_order() {
  for (int i = 0; i < RT_OPCODE_COUNT; i++)
    if (rtop_numbers[i] != i) return false;
  return sizeof(rtop_numbers) / sizeof(rtop_numbers[0]) == RT_OPCODE_COUNT;
}
static_assert(rtop_in_order(), "rtopcodes.def: one row per opcode, in number order");
#define RT_OPCODE(num, name, handler, nops, kinds, pops, pushes) \
  static_assert(sizeof(kinds) - 1 == nops, #name ": one kind letter per operand word");
#include "rt/rtopcodes.def"
#undef RT_OPCODE
}  // namespace
