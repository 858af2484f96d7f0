// Accelerators: key combinations that stand for menu commands.
//
// An accelerator table is a global block of ACCEL entries, the last one
// marked with 0x80 in fVirt.  LoadAccelerators gives the module's
// RT_ACCELERATOR resource (the same entries) as such a block, shared by every
// load and freed with the module; a table built by a program is its own
// block, freed by it with GlobalFree.
//
//   ACCEL (5 bytes, packed)
//   offset 0  BYTE  fVirt  FVIRTKEY: key is a virtual key; FSHIFT, FCONTROL,
//                          FALT: the keys that must be down (and no other of
//                          them); FNOINVERT; 0x80: the last entry
//   offset 1  WORD  key    virtual key, or the character of a WM_CHAR
//   offset 3  WORD  cmd    the command id
//
// TranslateAccelerator looks at WM_KEYDOWN and WM_SYSKEYDOWN (entries with
// FVIRTKEY; Shift, Ctrl and Alt as GetKeyState has them, Alt also from the
// key data of a WM_SYSKEYDOWN) and at WM_CHAR and WM_SYSCHAR (entries
// without FVIRTKEY: the character, FALT for WM_SYSCHAR).  The first entry
// that matches is taken: when its command is an item of the window's menu
// bar or system menu, the window is sent WM_INITMENU and WM_INITMENUPOPUP
// as for opening that menu (unless the window is disabled or iconic), and a
// grayed or disabled item sends nothing more; otherwise the window is sent
// WM_COMMAND (wParam the command, lParam MAKELONG(0, 1)), or WM_SYSCOMMAND
// for an item of the system menu.  The answer is TRUE when an entry
// matched (the key is then not to be translated or dispatched), FALSE
// otherwise and for a bad window, table or message.
//
// TranslateMDISysAccel: the keys of MDI sheets (Ctrl+F4, Ctrl+F6...), see
// win16/mdi.h.
#pragma once
#include "win16/types.h"
#include "win16/message.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef uint16_t HACCEL;

#ifndef RT_ACCELERATOR
#define RT_ACCELERATOR MAKEINTRESOURCE(9)
#endif

#define FVIRTKEY 0x01
#define FNOINVERT 0x02
#define FSHIFT 0x04
#define FCONTROL 0x08
#define FALT 0x10
#define FLASTKEY 0x80  // the last entry of a table

#pragma pack(push, 1)
typedef struct ACCEL {
  BYTE fVirt;  // 0: F flags
  WORD key;    // 1: virtual key or character
  WORD cmd;    // 3: command id
} ACCEL;
#pragma pack(pop)

HACCEL LoadAccelerators(HINSTANCE module, LPCSTR name);   // 0 when the module has none of that name
int16_t TranslateAccelerator(HWND window, HACCEL table, LPMSG msg);
BOOL TranslateMDISysAccel(HWND client, LPMSG msg);

#ifdef __cplusplus
}
static_assert(sizeof(ACCEL) == 5, "ACCEL is 5 bytes");
static_assert(offsetof(ACCEL, key) == 1 && offsetof(ACCEL, cmd) == 3, "ACCEL offsets");
#endif
