// smmember: the member, index and creation opcodes: the field of an object
// (SM_DOT and its double, decimal, any and reference forms), the item of an
// array (SM_INDEX and its forms, the _ERR_CHK forms that never grow an
// array), a new object by class name or by class reference (SM_CREATE,
// SM_CREATE_EXT_OBJ), an array literal (SM_ARRAYLIST), the joins of two
// strings or blobs into the result area (SM_CAT_STRING, SM_CAT_BINARY) and
// the value copy of a stacked reference for operator assignments
// (SM_DUP_STACKED_LVALUE).  The handler symbols are declared in rt/rtexec.h
// from rt/rtopcodes.def.
//
// What a member or item push leaves (the result takes the object's or the
// array's stack slot; lvalue words not named stay as that entry held them):
//   plain  the cell (a constant made owned first); field lvalue: kind 3 when
//          the cell is a script instance variable (flag bit 9), else 0; item
//          0; group the object's group; owner the instance; index the field.
//          Item: lvalue group the array's group
//   _DOUBLE / _DEC  flags 0x0080 (0x0180 null), type 4 / 5, data the entry's
//          own inline storage holding the number (0, decimal zero when null)
//   _ANY   doubles and decimals as above, every other type as plain with
//          data of its own (ot_own_stacked_value)
//   _LV    flags and type of the cell, data the cell's address; a field as
//          plain, an item: item 1 and the item number counted from 0
//
// Member descriptor (6 bytes, a constant of the calling code's pool that the
// member entry's data references): 0 the name's constant reference (32-bit,
// in the calling group's pools), or the resolved marker 0x0000FFFF; 4 the
// field index.  A late-bound lookup by name (the engine's group check flag
// on, the object's group newer than the calling code) that finds the field
// writes the marker and the index into it while the object manager's
// run-time flag is set.
//
// Errors and what a continue leaves:
//   502 null object or member, slot -1: the object entry made null with a
//       field lvalue (field 0), the execution goes on; an instance not in use:
//       the same, then the execution ends normally (result 1)
//   513 no field of that name (or of that index): as the second 502
//   503 item out of bounds, a subscript count other than the array's
//       dimensions, and for _ERR_CHK any item past the end of an unbounded
//       array: the array entry with the array flag cleared and the null flag
//       set, its lvalue group the array's group
//   508 a null subscript: no item is read, none grows; the result is the
//       same null as after 503
//   516 a joined text of more than 60000 bytes with its terminator: the
//       result area holds a null string
// In the _DOUBLE and _DEC forms every null result is a null double or
// decimal held in the entry (inline zeros), never the entry's old bytes.
// A member descriptor or literal declaration the handlers cannot read (a
// damaged block) is an internal failure: 560 (continue: the null
// placeholder of 502 and the next instruction; for SM_ARRAYLIST the items
// dropped and a null array pushed).
// SM_CAT_STRING and SM_CAT_BINARY read the two top entries and pop none
// (the opcode table counts them as taken and put back, so that the
// verifier sees that both are there).
// SM_CREATE and SM_CREATE_EXT_OBJ end the execution with 0, without a
// message, when the class cannot be resolved or the instance not be made;
// after a creation the calling execution builds its thread map when the
// create event turned single-stepping on (sm_after_call, semfuncs/smcall.h).
//
// SM_DUP_STACKED_LVALUE k: the k - 1 entries above the reference at depth k
// move up one place (values, inline storage re-pointed, lvalues), the
// reference is copied into the free place and the copy becomes the value
// of the cell it names (a double's 8 or a decimal's 16 bytes also copied
// into the copy's inline storage).  A reference that names no live cell is
// 560; on continue the copy is a null int.
#pragma once
#include <stdint.h>

#include "ob/obtyperecs.h"

#ifdef __cplusplus
extern "C" {
#endif

// The declaration record of an array literal (SM_ARRAYLIST's constant,
// 12 bytes):
//   0 item flags u16 (the flags word an item cell is declared with)
//   2 item type u16
//   4 array definition (ObArrayDef: dimensions, shape, size) of the
//     declaration; the literal always builds one fixed dimension of its
//     item count
#pragma pack(push, 1)
typedef struct SmArrayDecl {
  uint16_t item_flags;
  uint16_t item_type;
  ObArrayDef def;
} SmArrayDecl;
#pragma pack(pop)

// The resolved marker of a member descriptor's first word.
#define SM_MEMBER_RESOLVED 0x0000FFFFu

#ifdef __cplusplus
}
static_assert(sizeof(SmArrayDecl) == 12, "SmArrayDecl is 12 bytes");
static_assert(offsetof(SmArrayDecl, item_type) == 2 && offsetof(SmArrayDecl, def) == 4, "SmArrayDecl offsets");
#endif
