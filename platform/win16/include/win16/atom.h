// Global atoms: a desktop-wide table of names, each named by a 16-bit atom.
//
// String atoms are 0xC000-0xFFFF.  Names are compared without regard to case
// (as lstrcmpi does), are 1-255 characters, and are counted: every
// GlobalAddAtom of a name already there raises its count, every
// GlobalDeleteAtom lowers it, and the name goes at 0.  Integer atoms are the
// numbers 1-0xBFFF, given as MAKEINTATOM(n) or as the text "#n": adding,
// finding and deleting them always succeeds and changes nothing; their name
// is "#n".  The table is shared by every task and thread (it has its own
// lock; calling it does not make the caller a desktop task).
#pragma once
#include "win16/types.h"

#ifdef __cplusplus
extern "C" {
#endif

#define MAKEINTATOM(n) ((LPCSTR)(uintptr_t)(WORD)(n))
#define MAXINTATOM 0xC000

ATOM GlobalAddAtom(LPCSTR name);     // 0 for an empty, too long or bad name, or a full table
ATOM GlobalFindAtom(LPCSTR name);    // 0 when not there
ATOM GlobalDeleteAtom(ATOM atom);    // 0 when done, else the atom (unknown atom)
// Copies the name, cut to size - 1 characters and NUL-terminated; its length,
// 0 for an unknown atom or a size of 0.
UINT GlobalGetAtomName(ATOM atom, LPSTR buffer, int16_t size);

#ifdef __cplusplus
}
#endif
