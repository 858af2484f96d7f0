// KERNEL services: global memory, non-local exits, fatal exit, string compare,
// and the file calls (win16/file.h).  What each call does is what the system relies on;
// see the notes at each group.
#pragma once
#include <setjmp.h>
#include "win16/types.h"
#include "win16/file.h"

#ifdef __cplusplus
extern "C" {
#endif

// ---- Global memory -------------------------------------------------------
// A global block is named by a 16-bit handle.  GlobalLock gives its address
// and counts locks; a block is never moved while it is locked.  GlobalReAlloc
// keeps the handle; an unlocked block (or any block with GMEM_MOVEABLE in the
// flags of the call) may move.  GlobalSize answers the size asked for.
// Allocation fails (handle 0) for a size above 1 GB, when the handle table is
// full, and when the test hook below says so.
#define GMEM_FIXED 0x0000
#define GMEM_MOVEABLE 0x0002
#define GMEM_NOCOMPACT 0x0010
#define GMEM_NODISCARD 0x0020
#define GMEM_ZEROINIT 0x0040
#define GMEM_MODIFY 0x0080
#define GMEM_DISCARDABLE 0x0100
#define GMEM_NOT_BANKED 0x1000
#define GMEM_SHARE 0x2000
#define GMEM_DDESHARE 0x2000
#define GMEM_NOTIFY 0x4000
#define GHND (GMEM_MOVEABLE | GMEM_ZEROINIT)
#define GPTR (GMEM_FIXED | GMEM_ZEROINIT)

HGLOBAL GlobalAlloc(UINT flags, DWORD size);
HGLOBAL GlobalReAlloc(HGLOBAL h, DWORD size, UINT flags);
HGLOBAL GlobalFree(HGLOBAL h);           // 0 when freed, else the handle
void FAR* GlobalLock(HGLOBAL h);         // null for a bad handle
BOOL GlobalUnlock(HGLOBAL h);            // nonzero while still locked
DWORD GlobalSize(HGLOBAL h);             // 0 for a bad handle
UINT GlobalFlags(HGLOBAL h);             // lock count in the low byte
DWORD GlobalHandle(UINT selector);       // not used: always 0

// ---- Pointer tests -------------------------------------------------------
// TRUE when the calling process may not read (IsBadReadPtr) or write
// (IsBadWritePtr, which writes nothing) every byte of the range; a null
// pointer is bad, an empty range is not.
BOOL IsBadReadPtr(const void FAR* pointer, UINT size);
BOOL IsBadWritePtr(void FAR* pointer, UINT size);

// ---- Version and arithmetic --------------------------------------------
// GetVersion: the low byte is the major version, the next byte the minor
// version (3.10 is 0x0A03) unless a test set another (win16/testhooks.h).
DWORD GetVersion(void);
// (a x b) / c computed in 32 bits and rounded to the nearest integer (halves
// away from zero); -1 when c is 0 or the result does not fit in 16 bits.
int16_t MulDiv(int16_t a, int16_t b, int16_t c);

// ---- Non-local exits -----------------------------------------------------
// Catch records the caller's frame and returns 0; Throw(buf, v) returns to it
// once more, with Catch giving v (1 when v is 0).  The frames left by Throw
// must hold nothing with a destructor.
typedef struct CATCHBUF {
  jmp_buf jb;
} CATCHBUF;
typedef CATCHBUF FAR* LPCATCHBUF;
#define Catch(lpcb) setjmp((lpcb)->jb)
[[noreturn]] void Throw(const CATCHBUF FAR* lpcb, int value);

// ---- Fatal exit ----------------------------------------------------------
// Writes "FatalAppExit: <text>" to standard error and ends the process with
// status 1, unless a test installed a handler (see win16/testhooks.h).
[[noreturn]] void FatalAppExit(UINT action, LPCSTR text);

// ---- Strings ---------------------------------------------------------------
// lstrcmp orders texts as the host's language driver does for English: letters
// compare without regard to case first (A-Z and the Latin-1 letters), then, for
// texts equal but for case, the first lower-case letter sorts before its
// upper-case form; other bytes compare by value.  lstrcmpi is the first step
// alone.  Results are below, equal to or above 0.
int16_t lstrcmp(LPCSTR a, LPCSTR b);
int16_t lstrcmpi(LPCSTR a, LPCSTR b);
int16_t lstrlen(LPCSTR s);
LPSTR lstrcpy(LPSTR dst, LPCSTR src);
LPSTR lstrcat(LPSTR dst, LPCSTR src);
// The string converted in place and answered; given a value whose high word
// is zero instead of a pointer, the one character in its low byte converted
// and answered the same way (nothing is read or written).
LPSTR AnsiLower(LPSTR s);
LPSTR AnsiUpper(LPSTR s);

#ifdef __cplusplus
}
#endif
