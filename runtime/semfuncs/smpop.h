// smpop: the 25 pop, free and copy opcodes (the handler protocol of
// rt/rtexec.h).  Freeing an entry is OT_FREE_VAL_PTR on its value (owned,
// non-null data only); popping without freeing only moves the top.
//
//   290 POP        drop the top            291 FREE       drop and free it
//   293 POP_POP, 294 POP_FREE, 295 FREE_POP, 296 FREE_FREE: the first word for
//       the top entry, the second for the one below; then the result area's
//       first entry is pushed
//   312 POP_N_TIMES n: drop n (none when n <= 0), push the result area's entry
//   313 FREE_NODE_N n: free entry n (1 = topmost) without dropping it
//
// Copies (operand n: the entry n places below the top, changed in place; the
// new block comes from the result subpool, flags 0x0C80):
//   299/300 CONST_DOUBLE/DEC  the 8/16 bytes of the entry's inline storage
//   301-303 CONST_DATE/TIME/DATETIME  the 12-byte constant of the running group
//   304 CONST_STRING          the constant text duplicated
//   305/306, 315/361 LVALUE_/EXPR_DOUBLE/DEC  as the const forms; a null skipped
//   307-309 LVALUE_DATE/TIME/DATETIME  12 bytes from the data (a constant
//       reference in the pool of the lvalue's group; none for group -1)
//   310 LVALUE_STRING         the text duplicated (a null text: null data)
//   311 LVALUE_BINARY         length + 5 bytes: the 32-bit length, the bytes;
//       flags kept (a constant blob becomes an owned pointer)
//   297 ARRAY_INSTANCE        the array copied into the pool its slot names
//   298 STRUCTURE_INSTANCE    a new instance holding a copy of the structure
// A depth that names no entry changes nothing; a block that cannot be had
// leaves a null value of the type.
//
// P-code comes from library files, so the handlers do not trust what the
// stack holds: only a value the stack owns (bit 7 set, as on every value a
// push, copy or operation builds) is freed, never a variable's own data
// pushed by value; a copy reads only data of its own type and storage kind
// (an owned pointer or a constant reference), and a constant only when all
// its bytes lie inside its pool; anything else is left as it is.
#pragma once
#include "rt/rtexec.h"

#ifdef __cplusplus
extern "C" {
#endif

// The bytes of a constant: the reference resolved in the pool of the group
// (bit 31) or of the running routine; null unless at least `size` bytes lie
// inside the pool.  *available (may be null) gets the bytes from there to the
// end of the pool.
const void* smpop_const_data(ObContext* ob, int16_t group, uint32_t ref, uint32_t size, uint32_t* available);
// Pushes a copy of the result area's entry; a value held in the area's
// inline storage is held in the new entry's own.
void smpop_push_result(RtExecFrame* f);

#ifdef __cplusplus
}
#endif
