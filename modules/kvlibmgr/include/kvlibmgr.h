// kvlibmgr: the library manager.  Library files hold named entries (compiled
// objects, their source texts, side entries, the start-up manifest of an
// executable); the runtime reaches this module only by ordinal
// (LoadLibrary("KVLIBMGR.DLL"), GetProcAddress(MAKEINTRESOURCE(n))).
//
// Handles are 32-bit, 0 meaning failure.  One entry at a time is open on a
// handle and is read or written in sequence; opening another entry closes the
// open one first.  Statuses are 16-bit: 0 success, -12 entry absent, another
// negative value a failure (LM_ERR_*).
//
// Names.  Entry names are 1 to 255 bytes without NUL and match without regard
// to ASCII letter case; the name keeps the case it was first written with.
// Library paths are DOS or host names; every path goes through one rule
// (lm_resolve_path): a name with a folder part is the platform's DOS name
// (w16::host_path: "\" or "/", drives, letter case of existing folders); a
// bare file name ("kvtypes.dll", "sales.kvd") is looked for in the current
// folder, the running program's folder, this module's folder and the folders
// of KV_MODULE_PATH, in that order, and names a file of the current folder
// when none holds it.  Two paths name the same library when they resolve to
// the same host path.
//
// Transactions.  Everything changed through one handle (entries written,
// replaced or deleted) is kept in memory and committed together when the
// handle is closed (LM_CLOSE_LIBRARY, LM_CLOSE_OUTPUT): the new file is
// written beside the old one and renamed over it, so a reader sees the old
// library or the new one, never half of it.  When any operation that changes
// the library failed on that handle (an entry that could not be opened for
// writing, a write that wrote short, an entry written on a handle opened for
// reading), nothing of the handle is committed.  Probes that find nothing (an
// absent entry opened for reading, or deleted) are not failures.  Reads
// through a handle see its own uncommitted changes.  At commit the changes
// are applied, in the order made, to the library as it is then on disk, so
// two handles writing different entries both keep their entries.
//
// Libraries known to a context.  A library opened for reading with an
// object-manager context (ordinal 36) becomes known to that context, in the
// order in which libraries first became known; ordinal 39 opens an entry in
// the first known library that holds it.  A context's known libraries are
// forgotten by ordinal 32 when the context's last run ends, and never
// otherwise (so the object manager's own loads between runs keep them).
//
// Runs.  Ordinals 31 and 32 bracket a run (or an object report) of a context;
// runs may nest.  Ordinal 35 (before a modal window loop) changes nothing.
//
// Executables.  A library may follow other bytes (the launcher program of a
// built executable): the container is found from its trailer at the end of
// the file, and a commit keeps the bytes before the container unchanged.
// LM_CREATE_OUTPUT writes a container with nothing before it, or with the
// launcher program that its creation value names.
//
// File format (all numbers little-endian):
//
//   [prefix: any bytes, length P]    the launcher, or nothing
//   container header, 16 bytes, at P:
//     0   8  magic "KVLIBRY\x1A"
//     8   2  format version (1)
//     10  2  zero
//     12  4  zero
//   entry data: the bytes of each entry, one after another
//   directory, at D, length L:
//     0   2  library comment length c (0..255)
//     2   c  library comment bytes
//     then one record per entry (16 + n + m bytes):
//     0   4  offset of the entry's data in the file (absolute)
//     4   4  length of the entry's data
//     8   4  modification time (seconds, the C run time's calendar time)
//     12  4  CRC-32 (zlib polynomial) of the entry's data
//     16  1  name length n (1..255)
//     17  1  comment length m (0..255)
//     18  2  zero
//     20  n  name bytes, then m comment bytes
//   trailer, 32 bytes, the last bytes of the file:
//     0   8  magic "KVLBTRL\x1A"
//     8   4  P, offset of the container header
//     12  4  D, offset of the directory
//     16  4  L, length of the directory
//     20  4  number of entries
//     24  4  CRC-32 of the directory
//     28  4  CRC-32 of trailer bytes 0-27
// A reader refuses the file (the open fails) unless both magics and all
// CRCs agree, P + 16 <= D, D + L + 32 is the file size, every record lies in
// the directory, every entry's data lies between the header and D, and no two
// names are equal without regard to case.  An entry whose data no longer
// matches its CRC does not open.  Entry records are 20 bytes before the name
// (the table above lists offsets within the record).
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "win16/types.h"

#ifdef __cplusplus
extern "C" {
#endif

// Statuses.
enum {
  LM_OK = 0,
  LM_ERR_ARGS = -1,        // bad handle, null or bad name, bad mode
  LM_ERR_DAMAGED = -2,     // not a library file, or a damaged one / entry
  LM_ERR_WRITE = -3,       // a write failed (also the commit of a handle)
  LM_ERR_MODE = -4,        // the handle or entry is not open for that
  LM_ERR_NO_ENTRY = -5,    // no entry is open on the handle
  LM_ERR_FILE = -6,        // the file could not be opened, created or removed
  LM_ERR_EXISTS = -7,      // a library of that path exists already
  LM_ERR_ABORTED = -8,     // the handle's changes were dropped after a failure
  LM_ERR_ABSENT = -12      // no entry of that name
};

// Modes of LM_OPEN_LIBRARY and LM_OPEN_ENTRY.
enum { LM_MODE_READ = 1, LM_MODE_WRITE = 2, LM_MODE_READ_WRITE = 3 };
// LM_OPEN_ENTRY mode 3 creates or replaces the entry for writing.
enum { LM_ENTRY_READ = 1, LM_ENTRY_WRITE = 3 };

#define LM_MAX_NAME 255
#define LM_MAX_COMMENT 255

#pragma pack(push, 1)
// Entry information (ordinal 11), 12 bytes.
typedef struct LmEntryInfo {
  DWORD time;           // 0: modification time, C calendar seconds
  DWORD length;         // 4: the entry's data length
  WORD comment_length;  // 8: length of its comment
  WORD reserved;        // 10: 0
} LmEntryInfo;

// Directory record of ordinal 12, 16 bytes.
typedef struct LmDirEntry {
  DWORD time;        // 0
  DWORD length;      // 4
  LPCSTR name;       // 8: the entry's name, NUL-terminated
  LPCSTR comment;    // 12: its comment, NUL-terminated ("" when none)
} LmDirEntry;

// Directory record of ordinal 23, 272 bytes.
typedef struct LmDirEntryText {
  char comment[256];  // 0: the comment, NUL-terminated
  DWORD time;         // 256
  DWORD length;       // 260
  LPCSTR name;        // 264: the entry's name, NUL-terminated
  DWORD reserved;     // 268: 0
} LmDirEntryText;
#pragma pack(pop)

// Called once per listed entry with the record (LmDirEntry for ordinal 12,
// LmDirEntryText for 23, valid during the call only) and the caller's value.
typedef void (*LMENTRYPROC)(LPVOID record, LPVOID user);

// Ordinals.
enum {
  LM_ORD_CLOSE_ENTRY = 2,
  LM_ORD_CLOSE_OUTPUT = 3,
  LM_ORD_CLOSE_LIBRARY = 4,
  LM_ORD_COPY_ENTRY = 5,
  LM_ORD_CREATE_OUTPUT = 6,
  LM_ORD_CREATE_LIBRARY = 7,
  LM_ORD_DELETE_ENTRY = 8,
  LM_ORD_DELETE_OUTPUT = 9,
  LM_ORD_ENTRY_INFO = 11,
  LM_ORD_LIST_ENTRIES = 12,
  LM_ORD_MOVE_ENTRY = 13,
  LM_ORD_OPEN_ENTRY = 14,
  LM_ORD_OPEN_LIBRARY = 15,
  LM_ORD_READ = 16,
  LM_ORD_WRITE = 17,
  LM_ORD_LIST_DIRECTORY = 23,
  LM_ORD_ADD_RESOURCES = 30,
  LM_ORD_RUN_BEGIN = 31,
  LM_ORD_RUN_END = 32,
  LM_ORD_MODAL_BEGIN = 35,
  LM_ORD_OPEN_LIBRARY_FOR_READ = 36,
  LM_ORD_OPEN_LISTED_ENTRY = 39
};

// 2: closes the open entry (a written one becomes part of the handle's
// changes); 0, or LM_ERR_NO_ENTRY when none is open.
int16_t LM_CLOSE_ENTRY(DWORD handle);
// 3: as LM_CLOSE_LIBRARY, for the handle of LM_CREATE_OUTPUT.
int16_t LM_CLOSE_OUTPUT(DWORD handle);
// 4: closes the open entry, commits the handle's changes (see above) and
// frees the handle; 0, LM_ERR_ABORTED when changes were dropped, LM_ERR_WRITE
// when the commit failed (the old file stays as it was).
int16_t LM_CLOSE_LIBRARY(DWORD handle);
// 5: copies an entry (data, time and comment) from one library to another,
// replacing one of that name; 0, LM_ERR_ABSENT, or a failure.  The same
// library on both sides changes nothing.
int16_t LM_COPY_ENTRY(LPVOID storage, LPCSTR name, DWORD reserved, LPCSTR from_path,
                      LPCSTR to_path);
// 6: creates (or empties) the output library at path, open for writing;
// nothing is on disk until LM_CLOSE_OUTPUT.  The creation value is a far
// pointer to the path of a launcher program, or 0: with a launcher the file
// written at LM_CLOSE_OUTPUT is that program's bytes followed by the
// container (an executable, mode 0755); a launcher that cannot be read fails
// the close (LM_ERR_WRITE).
DWORD LM_CREATE_OUTPUT(LPVOID storage, LPCSTR path, DWORD creation, DWORD reserved);
// 7: creates an empty library with a comment (null: none); LM_ERR_EXISTS when
// the file exists.
int16_t LM_CREATE_LIBRARY(LPVOID storage, LPCSTR path, LPCSTR comment);
// 8: deletes an entry; 0, LM_ERR_ABSENT, or a failure (LM_ERR_MODE on a
// handle opened for reading).
int16_t LM_DELETE_ENTRY(DWORD handle, LPCSTR name);
// 9: removes a library file (any library, the output of a build among them).
int16_t LM_DELETE_OUTPUT(LPVOID storage, LPCSTR path);
// 11: fills a 12-byte LmEntryInfo; 0 or LM_ERR_ABSENT.
int16_t LM_ENTRY_INFO(DWORD handle, LPCSTR name, LPVOID info);
// 12: calls proc (LmDirEntry, user) for every entry, in name order (bytes
// folded to lower case), whose name the pattern matches at least once, both
// folded to lower case; the pattern is the language of shregexp.h, null
// meaning ".*".  0, or LM_ERR_ARGS for a pattern that does not compile.
int16_t LM_LIST_ENTRIES(DWORD handle, LPCSTR pattern, LMENTRYPROC proc, LPVOID user);
// 13: as LM_COPY_ENTRY, then deletes the entry from the first library; when
// the delete cannot be committed the entry is in both.
int16_t LM_MOVE_ENTRY(LPVOID storage, LPCSTR name, DWORD reserved, LPCSTR from_path,
                      LPCSTR to_path);
// 14: opens an entry: mode 1 for reading (LM_ERR_ABSENT when absent), mode 3
// created or replaced for writing; value is a far pointer to the comment of
// an entry opened for writing (0: none; the first 255 bytes are kept) and is
// not read for reading.
int16_t LM_OPEN_ENTRY(DWORD handle, LPCSTR name, WORD mode, DWORD value);
// 15: opens a library; mode 1 read, 2 write, 3 read and write (every handle
// can read); the reserved and flags words change nothing.  0 when the file is
// missing or is no sound library.
DWORD LM_OPEN_LIBRARY(LPVOID storage, LPCSTR path, WORD mode, WORD reserved, WORD flags);
// 16: the next bytes of the entry open for reading, at most count; the number
// copied (0 at the end, or when no entry is open for reading).
DWORD LM_READ(DWORD handle, LPVOID buffer, DWORD count);
// 17: appends to the entry open for writing; count, or 0 on failure (which
// spoils the handle's changes).
DWORD LM_WRITE(DWORD handle, LPCVOID buffer, DWORD count);
// 23: as ordinal 12 with LmDirEntryText records.
int16_t LM_LIST_DIRECTORY(DWORD handle, LPCSTR pattern, LMENTRYPROC proc, LPVOID user);
// 30: fills entries of the output from a block of names, each ended by CR LF,
// the block ended by a NUL (length without the NUL): a name
// "library(object)" copies the entry object + ".vgo" of that library, any
// other name copies the file of that name (a path) into the entry of that
// name as written.  0, or the first failure (the other names are still done;
// their entries stay as they were).
int16_t LM_ADD_RESOURCES(LPVOID storage, DWORD resource_value, DWORD output, DWORD reserved,
                         LPCSTR names, DWORD length);
// 31, 32: a run of the context begins, ends (the end of the last run forgets
// the context's known libraries).  0.
int16_t LM_RUN_BEGIN(LPVOID context, LPVOID storage);
int16_t LM_RUN_END(LPVOID context, LPVOID storage);
// 35: before a modal window loop; changes nothing.  0.
int16_t LM_MODAL_BEGIN(LPVOID context, LPVOID storage);
// 36: LM_OPEN_LIBRARY for reading; the library becomes known to the context
// (a null context knows nothing).
DWORD LM_OPEN_LIBRARY_FOR_READ(LPVOID context, LPVOID storage, LPCSTR path);
// 39: a handle of the first library known to the context that holds the
// entry, with that entry open in the given mode (1); 0 when none holds it.
DWORD LM_OPEN_LISTED_ENTRY(LPVOID context, LPVOID storage, LPCSTR name, WORD mode,
                           DWORD value);

#ifdef __cplusplus
}
static_assert(sizeof(LmEntryInfo) == 12, "entry information is 12 bytes");
static_assert(sizeof(LmDirEntry) == 16 && offsetof(LmDirEntry, name) == 8, "name at 8");
static_assert(sizeof(LmDirEntryText) == 272 && offsetof(LmDirEntryText, time) == 256 &&
                  offsetof(LmDirEntryText, name) == 264,
              "text record: comment 0, time 256, name 264");
#endif
