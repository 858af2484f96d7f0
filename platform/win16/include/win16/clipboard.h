// The clipboard: one for the whole desktop, shared by every task.
//
// A window (or, with window 0, the calling task) opens it with
// OpenClipboard; while it is open no other window or task can open it
// (OpenClipboard answers FALSE), and it is closed by CloseClipboard or when
// its opener's window or task goes.  EmptyClipboard (open by the caller)
// sends WM_DESTROYCLIPBOARD to the previous owner, frees every data handle
// and makes the opener's window the owner (GetClipboardOwner).
// SetClipboardData (open by the caller) puts a handle there for a format,
// in place of (and freeing) what that format held; from then on the handle
// belongs to the clipboard: the caller must not free it, and
// GetClipboardData (open by the caller) lends it to any task, to be read
// and not freed nor left locked.  A handle of 0 makes the format known
// without data (GetClipboardData then answers 0).
//
// Freeing a data handle: CF_BITMAP, CF_DSPBITMAP, CF_PALETTE and the
// CF_GDIOBJFIRST..CF_GDIOBJLAST formats hold GDI objects (DeleteObject);
// CF_OWNERDISPLAY and CF_PRIVATEFIRST..CF_PRIVATELAST are the owner's to
// free (on WM_DESTROYCLIPBOARD); every other format holds a global block
// (GlobalFree).
//
// Formats: the standard CF_ numbers below, and the numbers 0xC000-0xFFFF
// that RegisterClipboardFormat gives (the same number for the same name,
// without regard to case, in every task; it shares its numbers with
// RegisterWindowMessage).  EnumClipboardFormats (open by the caller) walks
// the formats in the order they were first set: 0 gives the first, a format
// the next one, the last one 0.
#pragma once
#include "win16/types.h"

#ifdef __cplusplus
extern "C" {
#endif

#define CF_TEXT 1
#define CF_BITMAP 2
#define CF_METAFILEPICT 3
#define CF_SYLK 4
#define CF_DIF 5
#define CF_TIFF 6
#define CF_OEMTEXT 7
#define CF_DIB 8
#define CF_PALETTE 9
#define CF_PENDATA 10
#define CF_RIFF 11
#define CF_WAVE 12
#define CF_OWNERDISPLAY 0x0080
#define CF_DSPTEXT 0x0081
#define CF_DSPBITMAP 0x0082
#define CF_DSPMETAFILEPICT 0x0083
#define CF_PRIVATEFIRST 0x0200
#define CF_PRIVATELAST 0x02FF
#define CF_GDIOBJFIRST 0x0300
#define CF_GDIOBJLAST 0x03FF

#ifndef WM_DESTROYCLIPBOARD
#define WM_RENDERFORMAT 0x0305
#define WM_RENDERALLFORMATS 0x0306
#define WM_DESTROYCLIPBOARD 0x0307
#endif

BOOL OpenClipboard(HWND window);
BOOL CloseClipboard(void);
BOOL EmptyClipboard(void);
HANDLE SetClipboardData(UINT format, HANDLE data);   // the handle; 0 when not open by the caller
HANDLE GetClipboardData(UINT format);                // 0 when absent or not open by the caller
BOOL IsClipboardFormatAvailable(UINT format);
UINT EnumClipboardFormats(UINT format);
int16_t CountClipboardFormats(void);
HWND GetClipboardOwner(void);
UINT RegisterClipboardFormat(LPCSTR name);           // 0 for an empty name

#ifdef __cplusplus
}
#endif
