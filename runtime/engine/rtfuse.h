// rtfuse: frequent instruction sequences run as one.  After a thread is
// built (and after an instrumented execution puts its real handlers back),
// the first instruction of each sequence below gets an internal handler in
// its thread entry, every other entry keeps the table's handler:
//
//   x = y op z    PUSH_{LOCAL,SHARED}_VAR_LV x, push y, push z,
//                 {ADD,SUB,MULT}_{INT,UINT,LONG,ULONG}, ASSIGN_ of that width
//                 ({INT,UINT} or {LONG,ULONG})
//   x = y         PUSH_{LOCAL,SHARED}_VAR_LV x, push y, ASSIGN_{INT,UINT,LONG,ULONG}
//   x op= y       PUSH_{LOCAL,SHARED}_VAR_LV x, push y,
//                 {ADD,SUB,MULT}ASSIGN_{INT,UINT,LONG,ULONG}
//   x++, x--      PUSH_{LOCAL,SHARED}_VAR_LV x, {INCR,DECR}_{INT,UINT,LONG,ULONG}
//   if y rel z    push y, push z, {EQ,NE,GT,LT,GE,LE}_{INT,UINT,LONG,ULONG},
//                 JUMP{TRUE,FALSE}
//   if y          PUSH_{LOCAL,SHARED}_VAR y, JUMP{TRUE,FALSE}
//   y rel z       push y, push z, {EQ,NE,GT,LT,GE,LE}_{INT,UINT,LONG,ULONG}
//                 (not followed by a jump: the boolean stays on the stack)
//   a and b       AND or OR, JUMP{TRUE,FALSE} (the two booleans on the stack)
//
// where a pushed y or z is PUSH_{LOCAL,SHARED}_VAR or a constant push of the
// width (PUSH_CONST_{INT,UINT} or PUSH_CONST_{LONG,ULONG})
// (y of a comparison a variable).  The internal handler tests first whether
// the sequence would run without a side effect of its own (not a run
// without window updates, every variable there and prepared, the target a
// cell without out-of-line data); then it makes the sequence's result at
// once: the same cell contents, the same evaluation stack top and entries
// below it, the same next instruction.  Otherwise it runs the first instruction's own handler and
// the rest follow one by one, as they would unfused.  An instruction inside
// a sequence (a jump target) keeps its own handler; an instrumented thread
// (tracing, breakpoints, stepping, a halt) runs the table's handlers through
// the thread map, so every trace line, stop and line number is unchanged.
#pragma once
#include "ob/obtables.h"

// Writes the internal handlers into the block's thread (built, not
// instrumented).
void rt_fuse_thread(ObPcodeBlock* block);
