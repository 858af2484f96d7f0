// smincr: the increment, decrement and operator-assignment opcodes (add,
// subtract, multiply into a numeric variable).  An increment pops the
// reference entry R (data: the target cell C) and changes C in place; an
// operator assignment pops the value V and R and stores C op V into C.
//
// Integers wrap on 16 or 32 bits (signed and unsigned members share a
// handler).  A null C is left alone by an increment; an operator assignment
// with a null operand makes C null without changing its number.  A double or
// decimal held as a constant (storage kind 4) first gets a block of its own.
// Decimal operator assignments keep the declared places (an increment does
// not apply them).
//
// Overflow (error 525), operator assignments of reals and doubles only:
//   real    computed in double; the result at or above the real limit, not
//           finite, or beyond the largest real in magnitude
//   double  the result equal to the double overflow mark or not finite
// Answered with continue, the result is the mark of its type (the largest
// real, the double mark), stored and reported; answered 0, the execution
// ends with result 0 and C is unchanged.
//
// A damaged block can leave any word in R: R must name a live variable cell
// (ot_lvalue_names_cell), an integer or real opcode's C must hold no
// out-of-line data, a double or decimal opcode's C must be of that type;
// otherwise 560 (continued: the entries popped, nothing changed).
//
// The window layer hears of every stored non-null result (as for the
// assignment opcodes).
#pragma once
#include "rt/rtexec.h"
