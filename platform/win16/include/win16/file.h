// KERNEL file services: DOS file handles over host files.
//
// Names are DOS names or host paths, mapped by the rule of win16/dosname.h;
// the name "nul" discards what is written.  Handles are 16-bit numbers from 5
// up (at most 255 open); handles 1 and 2 are standard output and standard
// error.  Every open states an access (OF_READ, OF_WRITE, OF_READWRITE) and a
// share mode (OF_SHARE_*), enforced between openers as win16/share.h says; a
// refused open fails with DOS error 32 (sharing violation).  A handle opened
// for reading only cannot write, and the other way round (DOS error 5).
//
// OFSTRUCT (136 bytes):
//   off size field
//   0   1    cBytes: 136
//   1   1    fFixedDisk: 1
//   2   2    nErrCode: DOS error code of the last failure (2 file not found,
//            3 path not found or name not mappable or too long, 4 too many
//            open files, 5 access denied, 32 sharing violation, 80 exists)
//   4   4    reserved (0)
//   8   128  szPathName: the fully qualified name, NUL-terminated
//
// The fully qualified name is the DOS form of the host path ("C:\tmp\A.TXT"
// for /tmp/A.TXT, letter case kept; the host path itself when it lies in no
// drive); a name whose qualified form does not fit 127 characters fails.
//
// OpenFile(name, of, style):
//   OF_PARSE   fills of and opens nothing; 0.
//   OF_EXIST   opens the file with the style's access and share mode and
//              closes it again; the (closed) handle number, or -1.
//   OF_DELETE  deletes the file; 1, or -1.
//   OF_REOPEN  opens of->szPathName instead of name.
//   OF_CREATE  creates the file or empties an existing one.
//   otherwise  opens the file; the handle, or -1 with of->nErrCode set.
//   A name without a folder part that is opened without OF_CREATE (and tested
//   with OF_EXIST) is searched for in the current folder, the Windows folder,
//   the system folder, the program folder (the running executable's), then
//   the folders of PATH, in that order.  OF_DELETE never searches.
//
// _lcreat(name, attribute): creates or empties the file for reading and
// writing in compatibility mode; attribute bit 0 makes the new file read-only
// for later opens.  _lopen(name, access | share) opens an existing file, no
// search.  _lread/_lwrite move up to count bytes (_lwrite of 0 bytes writes
// nothing) and answer the bytes moved or (UINT)-1; _hread/_hwrite the same
// with 32-bit counts, answering -1 on an error; _llseek(h, offset, origin
// 0 start / 1 current / 2 end) answers the new position or -1.
//
// GetTempFileName(drive, prefix, unique, out): the name "~" + the first three
// characters of the prefix + four upper-case hex digits + ".TMP" in the
// temporary folder (setting TEMP, else TMP, else TMPDIR, a DOS name or host
// path; else /tmp), or, when drive has TF_FORCEDRIVE, in the root of the drive
// given by its low bits.  With unique 0 the number is chosen so that the file
// did not exist and the file is created (exclusively, mode 0600) and closed;
// otherwise the name is made from unique and nothing is created.  out (at
// least 144 bytes) gets the DOS form; the answer is the number used, 0 on
// failure.  GetTempDrive answers the drive letter of the temporary folder
// ('C' when it lies in no drive).
#pragma once
#include "win16/types.h"

#ifdef __cplusplus
extern "C" {
#endif

#define OF_READ 0x0000
#define OF_WRITE 0x0001
#define OF_READWRITE 0x0002
#define OF_SHARE_COMPAT 0x0000
#define OF_SHARE_EXCLUSIVE 0x0010
#define OF_SHARE_DENY_WRITE 0x0020
#define OF_SHARE_DENY_READ 0x0030
#define OF_SHARE_DENY_NONE 0x0040
#define OF_PARSE 0x0100
#define OF_DELETE 0x0200
#define OF_CREATE 0x1000
#define OF_EXIST 0x4000
#define OF_REOPEN 0x8000

#define OFS_MAXPATHNAME 128
#define TF_FORCEDRIVE 0x80

#pragma pack(push, 1)
typedef struct OFSTRUCT {
  BYTE cBytes;
  BYTE fFixedDisk;
  UINT nErrCode;
  BYTE reserved[4];
  char szPathName[OFS_MAXPATHNAME];
} OFSTRUCT;
#pragma pack(pop)
static_assert(sizeof(OFSTRUCT) == 136, "OFSTRUCT is 136 bytes");
static_assert(offsetof(OFSTRUCT, nErrCode) == 2, "OFSTRUCT.nErrCode");
static_assert(offsetof(OFSTRUCT, szPathName) == 8, "OFSTRUCT.szPathName");
typedef OFSTRUCT FAR* LPOFSTRUCT;

HFILE OpenFile(LPCSTR name, LPOFSTRUCT of, UINT style);
HFILE _lcreat(LPCSTR path, int16_t attribute);
HFILE _lopen(LPCSTR path, int16_t mode);
UINT _lread(HFILE h, void FAR* buffer, UINT count);
UINT _lwrite(HFILE h, const void FAR* data, UINT count);
LONG _hread(HFILE h, void FAR* buffer, LONG count);
LONG _hwrite(HFILE h, const void FAR* data, LONG count);
LONG _llseek(HFILE h, LONG offset, int16_t origin);
HFILE _lclose(HFILE h);  // 0, or HFILE_ERROR

int16_t GetTempFileName(BYTE drive, LPCSTR prefix, UINT unique, LPSTR temp_file);
BYTE GetTempDrive(char drive);

#ifdef __cplusplus
}

namespace w16 {
// Creates a new temporary file as GetTempFileName with unique 0 does
// (exclusively, mode 0600) and keeps it open: the handle (read and write,
// share exclusive), or HFILE_ERROR.  out_name (at least 144 bytes) gets its
// DOS name.  The file is never reopened by name.
HFILE temp_file_create(BYTE drive, LPCSTR prefix, LPSTR out_name);
}  // namespace w16
#endif
