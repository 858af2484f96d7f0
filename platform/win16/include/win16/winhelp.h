// WinHelp: the help viewer.  Headless: nothing is shown; every call is
// recorded (win16/menu_testhooks.h) and answered TRUE, except a call without
// a help file (other than HELP_QUIT), which answers FALSE.  For HELP_KEY,
// HELP_PARTIALKEY and HELP_COMMAND the data is the address of a text, which
// the record keeps.
#pragma once
#include "win16/types.h"

#ifdef __cplusplus
extern "C" {
#endif

#define HELP_CONTEXT 0x0001
#define HELP_QUIT 0x0002
#define HELP_INDEX 0x0003
#define HELP_CONTENTS 0x0003
#define HELP_HELPONHELP 0x0004
#define HELP_SETINDEX 0x0005
#define HELP_SETCONTENTS 0x0005
#define HELP_CONTEXTPOPUP 0x0008
#define HELP_FORCEFILE 0x0009
#define HELP_KEY 0x0101
#define HELP_COMMAND 0x0102
#define HELP_PARTIALKEY 0x0105
#define HELP_MULTIKEY 0x0201
#define HELP_SETWINPOS 0x0203

BOOL WinHelp(HWND window, LPCSTR file, UINT command, DWORD data);

#ifdef __cplusplus
}
#endif
