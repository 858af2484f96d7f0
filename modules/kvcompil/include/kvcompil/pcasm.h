// pcasm: the p-code line assembler shared by the compiler stand-in (kvcompil)
// and the library assembler (kvasm).  It turns lines of the assembly form
// (README.md beside this folder) into the 16-bit p-code words of one routine,
// its line table and the deepest evaluation-stack depth of its paths.
//
// Opcode names, operand counts, operand kinds and stack effects are taken
// from kvengine's opcode table at run time (RT_PCODE_NAME_INDEX,
// RT_SEMFUN_ARGS_INDEX, rt_opcode_info): nothing about an opcode is kept here.
//
// Assembly form, one instruction per line:
//   [label:] NAME [operand ...]     ; comment  (also "//" comments)
//   NAME     an SM_ name of the table, case-blind, "SM_" prefix optional
//   operand  decimal or 0x hex number (a negative number is its 16-bit
//            two's complement), or a label (the byte offset of the instruction
//            that follows it); the operand count is the opcode's word count
// Blank and comment-only lines produce nothing; a label may stand alone.
//
// PcAsmResult (library record, not stored)
//   code        p-code words (code_length bytes), from the given pool
//   lines       one ObPcodeLine {source line, byte offset} per instruction line
//   max_depth   deepest stack depth over every path; PCASM_DEPTH_UNKNOWN when
//               a reachable opcode has an effect the table does not know yet
//   block_depth deepest depth over the paths the walk follows (a path ends at
//               an opcode of unknown effect, as it does for the verifier):
//               the depth word pcasm_to_block stores in the block's header
//   error_line  source line of the first error (0 none); message its text
#pragma once
#include <stdint.h>

#include "kvutil/kvstg.h"
#include "ob/obtables.h"

#ifdef __cplusplus
extern "C" {
#endif

#define PCASM_DEPTH_UNKNOWN 0xFFFFu

typedef struct PcAsmResult {
  uint16_t* code;
  uint16_t code_length;  // bytes
  ObPcodeLine* lines;
  uint16_t line_count;
  uint16_t max_depth;
  uint16_t block_depth;
  uint16_t error_line;
  char message[96];
} PcAsmResult;

// Opcode number of an SM_ name (case-blind, prefix optional; len bytes of
// name), -1 when the table has no such name.
int16_t pcasm_opcode(const char* name, uint32_t len);

// Assembles length bytes of text whose first line is line first_line.  1 on
// success (out filled, blocks from storage/pool); 0 on an error (out holds
// error_line and message, no blocks left allocated).  An empty text gives 1
// with no code.
uint16_t pcasm_assemble(StgContext* storage, StgPoolId pool, const char* text, uint32_t length,
                        uint16_t first_line, PcAsmResult* out);

// A new p-code block (OB_INIT_PCODE_BLK, growth 100 and 32, in pool) holding
// a copy of the result's code and lines and, in its header's depth word
// (header_word2), the result's block_depth; the result's blocks are freed.
ObPcodeBlock* pcasm_to_block(ObContext* ctx, PcAsmResult* result, StgPoolId pool);

// Frees the code and lines a result still holds.
void pcasm_free(StgContext* storage, PcAsmResult* result);

#ifdef __cplusplus
}
#endif
