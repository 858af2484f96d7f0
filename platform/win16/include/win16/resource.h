// Resources compiled into a module: strings, bitmaps, menus, dialogs, cursors
// and icons, by module handle, type and name.
//
// A module makes its resources known by registering a table of them, usually
// from a static constructor:
//     static const W16Resource kTable[] = {
//         {RT_STRING, MAKEINTRESOURCE(27), "kv Kolvane", 10}, ...};
//     W16RegisterResources(kTable, kTable, sizeof kTable / sizeof kTable[0]);
// The first argument is any address inside the module; a module may register
// more than one table, and the tables must stay while it is loaded.
//
// Types and names are numbers (MAKEINTRESOURCE) or texts compared without
// regard to case.  A string resource's data is its text (size = its length; a
// NUL inside ends it).  What the data of the other types holds is the business
// of their loaders (LoadBitmap, LoadMenu, LoadIcon... build on the calls here).
//
// LoadResource gives a global block holding a copy of the data, shared by
// every load of the same resource until the last FreeResource, or until the
// module goes.
#pragma once
#include "win16/types.h"
#include "win16/module.h"

#ifdef __cplusplus
extern "C" {
#endif

#define RT_CURSOR MAKEINTRESOURCE(1)
#define RT_BITMAP MAKEINTRESOURCE(2)
#define RT_ICON MAKEINTRESOURCE(3)
#define RT_MENU MAKEINTRESOURCE(4)
#define RT_DIALOG MAKEINTRESOURCE(5)
#define RT_STRING MAKEINTRESOURCE(6)

typedef struct W16Resource {
  LPCSTR type;       // RT_... or a type name
  LPCSTR name;       // MAKEINTRESOURCE(number) or a name
  const void* data;  // the bytes
  DWORD size;
} W16Resource;

// Platform call (no Windows call has it): registers the table for the module
// that holds `anchor`; the module's handle, 0 when the address is in none.
HINSTANCE W16RegisterResources(const void* anchor, const W16Resource* table, UINT count);

HRSRC FindResource(HINSTANCE module, LPCSTR name, LPCSTR type);  // 0 when absent
HGLOBAL LoadResource(HINSTANCE module, HRSRC resource);           // 0 on failure
void FAR* LockResource(HGLOBAL loaded);                            // GlobalLock
#define UnlockResource(h) GlobalUnlock(h)
DWORD SizeofResource(HINSTANCE module, HRSRC resource);            // 0 when unknown
BOOL FreeResource(HGLOBAL loaded);  // 0 when done, nonzero for an unknown handle
// String `id` into the buffer, cut to size - 1 characters and NUL-terminated;
// its length, 0 when the module has no such string (the buffer is then empty).
int16_t LoadString(HINSTANCE module, UINT id, LPSTR out, int16_t size);

#ifdef __cplusplus
}

namespace w16 {
// Inside the platform: adds resources to a module, and forgets a module's
// resources when it goes.
void resources_add(HMODULE module, const W16Resource* table, UINT count);
void resources_drop_module(HMODULE module);
}  // namespace w16
#endif
