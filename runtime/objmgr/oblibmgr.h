// oblibmgr: the engine side of the library manager.  kvengine reaches the
// library manager kvlibmgr only by ordinal: the module is loaded on first use
// ("KVLIBMGR.DLL") and its entries are kept in one table for the life of the
// process.  The calls, their arguments and results are those of
// modules/kvlibmgr/include/kvlibmgr.h (the module's own contract):
//
//   ord field                  arguments -> result
//   36  open_library_for_read  context, storage, path -> handle (0 failure)
//   15  open_library           storage, path, mode, 0, flags -> handle
//   39  open_listed_entry      context, storage, entry, 1, 0 -> handle
//   4   close_library          handle
//   11  entry_info             handle, entry, 12-byte record (length at 4)
//   14  open_entry             handle, entry, mode (1 read, 3 write), value
//   16  read / 17 write        handle, buffer, count -> count done
//   2   close_entry            handle
//   8   delete_entry           handle, entry -> 0, -12 absent
//   5   copy_entry / 13 move_entry  storage, entry, 0, from, to -> 0, -12
//   12  list_entries           handle, pattern, call-back, user value
//   6   create_output / 3 close_output / 9 delete_output / 30 add_resources
//   31  run_begin / 32 run_end context, storage
#pragma once
#include "../../modules/kvlibmgr/include/kvlibmgr.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct ObLibMgr {
  DWORD (*open_library_for_read)(LPVOID context, LPVOID storage, LPCSTR path);
  DWORD (*open_library)(LPVOID storage, LPCSTR path, WORD mode, WORD reserved, WORD flags);
  DWORD (*open_listed_entry)(LPVOID context, LPVOID storage, LPCSTR name, WORD mode, DWORD value);
  int16_t (*close_library)(DWORD handle);
  int16_t (*entry_info)(DWORD handle, LPCSTR name, LPVOID info);
  int16_t (*open_entry)(DWORD handle, LPCSTR name, WORD mode, DWORD value);
  DWORD (*read)(DWORD handle, LPVOID buffer, DWORD count);
  DWORD (*write)(DWORD handle, LPCVOID buffer, DWORD count);
  int16_t (*close_entry)(DWORD handle);
  int16_t (*delete_entry)(DWORD handle, LPCSTR name);
  int16_t (*copy_entry)(LPVOID storage, LPCSTR name, DWORD reserved, LPCSTR from, LPCSTR to);
  int16_t (*move_entry)(LPVOID storage, LPCSTR name, DWORD reserved, LPCSTR from, LPCSTR to);
  int16_t (*list_entries)(DWORD handle, LPCSTR pattern, LMENTRYPROC proc, LPVOID user);
  DWORD (*create_output)(LPVOID storage, LPCSTR path, DWORD creation, DWORD reserved);
  int16_t (*close_output)(DWORD handle);
  int16_t (*delete_output)(LPVOID storage, LPCSTR path);
  int16_t (*add_resources)(LPVOID storage, DWORD resource, DWORD output, DWORD reserved,
                           LPCSTR names, DWORD length);
  int16_t (*run_begin)(LPVOID context, LPVOID storage);
  int16_t (*run_end)(LPVOID context, LPVOID storage);
} ObLibMgr;

// The table, null when the module or one of its entries cannot be found
// (every caller then fails as the library manager's failure would).
const ObLibMgr* ob_libmgr(void);

#ifdef __cplusplus
}
#endif
