// KERNEL modules and tasks, and the TOOLHELP task lookup.
//
// Modules.  Every Linux shared object (and the running program) that the
// system meets is a module with a 16-bit handle of 32 or more; an instance
// handle and a module handle are the same value here.  A module's name is its
// file's stem, upper-cased and cut to 8 characters: "libcalltgt.so" and
// "CALLTGT.DLL" are both the module "CALLTGT"; the running program
// "/opt/app/sales" is "SALES".
//
// The module path, the one list of folders where every loader looks (LoadLibrary,
// and W16FindModuleFile for loaders of their own), in this order:
//   1. the runtime's own folder: the folder of libwin16.so (kvutil and the
//      other runtime libraries lie beside it);
//   2. the folder of the running executable;
//   3. the folders of the setting KV_MODULE_PATH (colon-separated; only
//      absolute folders count, others are skipped).
// The current folder is never searched.
//
// File names: a Windows-style name maps to a Linux shared library by its stem:
// "NAME.DLL", "NAME.EXE", "NAME" -> "libname.so" (lower-cased; any extension
// is dropped).  A name that already ends in ".so" is used as it stands.  A
// name with a folder part ("C:\APP\X.DLL", "/opt/lib/libx.so") is looked for in
// that folder only (through the platform's DOS name rule), not on the path.
//
// Ordinals.  A module exports its ordinal table as the symbol
//     extern "C" const W16Ordinal kv_ordinals[] = {{1, "FIRST"}, ..., {0, 0}};
// (ended by an entry of ordinal 0).  GetProcAddress with an ordinal (a name
// pointer whose high word is 0 and low word the ordinal, MAKEINTRESOURCE(n))
// finds the name there and returns that export.  Only symbols defined in the
// module itself are found, never those of the libraries it depends on.
//
// Resources compiled into a module: win16/resource.h.
//
// Tasks.  Every thread that asks is a task (GetCurrentTask), running the
// program's module unless a test says otherwise (win16/module_testhooks.h).
#pragma once
#include "win16/types.h"

#ifdef __cplusplus
extern "C" {
#endif

// A number in place of a name (ordinals, resource names and types).
#define MAKEINTRESOURCE(n) ((LPCSTR)(uintptr_t)(WORD)(n))
#define IS_INTRESOURCE(p) ((((uintptr_t)(p)) >> 16) == 0)

typedef struct W16Ordinal {
  WORD ordinal;  // 1..65535; 0 ends the table
  LPCSTR name;   // the exported symbol's name
} W16Ordinal;

// ---- Modules ---------------------------------------------------------------
// LoadLibrary: the module's handle (its use count rises), or an error code
// below 32: 2 file not found, 11 not a loadable library, 0 no room for another
// module.  FreeLibrary lowers the count and unloads at 0 (modules that were
// there without LoadLibrary, like the program itself, stay).
HINSTANCE LoadLibrary(LPCSTR file_name);
void FreeLibrary(HINSTANCE module);
// By name or ordinal (see above); null when the module has no such export.
FARPROC GetProcAddress(HINSTANCE module, LPCSTR name);
// The handle of a loaded module by module or file name ("CALLTGT",
// "calltgt.dll"), 0 when none; a library that is part of the process without
// LoadLibrary (kvutil, libwin16) is found too.
HMODULE GetModuleHandle(LPCSTR name);
// The module's host path, cut to size - 1 characters and NUL-terminated; its
// length, 0 for an unknown handle.
int16_t GetModuleFileName(HINSTANCE module, LPSTR out, int16_t size);

// Platform calls (no Windows call has them):
// The module that holds the address (a function or data of the caller), 0 when
// none; a library finds its own instance handle this way.
HINSTANCE W16ModuleFromAddress(const void* address);
// The host path of a module file on the module path (rules above), cut to
// size - 1 characters; its length, 0 when no such file exists.
int16_t W16FindModuleFile(LPCSTR file_name, LPSTR out, int16_t size);

// ---- Local heap ---------------------------------------------------------
// A library's local heap needs no setting up here: always succeeds.
BOOL LocalInit(UINT segment, UINT start, UINT end);

// ---- Tasks ------------------------------------------------------------------
// The calling thread's task handle (made on its first call, dropped when the
// thread ends).
HTASK GetCurrentTask(void);

// TOOLHELP: the caller sets dwSize to sizeof(TASKENTRY) first.
#define MAX_MODULE_NAME 8
#pragma pack(push, 1)
typedef struct TASKENTRY {
  DWORD dwSize;
  HTASK hTask;
  HTASK hTaskParent;  // 0
  HINSTANCE hInst;    // the task's module
  HMODULE hModule;    // the task's module
  WORD wSS;           // the stack fields and wcEvents are 0 here
  WORD wSP;
  WORD wStackTop;
  WORD wStackMinimum;
  WORD wStackBottom;
  WORD wcEvents;
  HGLOBAL hQueue;     // 0
  char szModule[MAX_MODULE_NAME + 1];  // the module name, NUL-terminated
  WORD wPSPOffset;    // 0
  HANDLE hNext;       // the next task, 0 after the last
} TASKENTRY;
#pragma pack(pop)
typedef TASKENTRY FAR* LPTASKENTRY;
// TRUE with the record filled when the task exists and dwSize is right.
BOOL TaskFindHandle(LPTASKENTRY entry, HTASK task);

#ifdef __cplusplus
}
static_assert(sizeof(TASKENTRY) == 39, "TASKENTRY is 39 bytes");
#endif
