// DOS file services of the C run-time library, as the SQL engine's file layer
// calls them: open with a share mode, read, write, seek, close, commit,
// duplicate, remove, rename, change mode, file status, the date and time of
// an open handle, the handle-count service, per-drive current directories and
// an exclusively created temporary file.
//
// Names are DOS names ("C:\DB\SALES.DB"); they reach the host through the
// platform's name rule (dosname.h).  Handles are small 16-bit numbers; 0-4 are
// the standard handles, so files get 5 and up.  A process may hold as many
// handles as its allowance says (20 at start, raised by dos_set_handle_count
// up to DOS_MAX_HANDLES); past it an open or a duplicate fails with DOS_EMFILE.
//
// Share modes are enforced between openers in this process and against
// other processes (share.h): an open that conflicts with an open of the same
// file fails with DOS_EACCES.
//
// Every failing call leaves the run-time library's error number (dos_errno)
// as DOS has it: 2 not found, 9 bad handle, 13 access denied or share
// conflict, 17 exists, 22 invalid argument, 24 too many open files, 28 disk
// full.
#pragma once
#include <stdint.h>
#include "win16/types.h"

#ifdef __cplusplus
extern "C" {
#endif

// Open flags.
#define DOS_O_RDONLY 0x0000
#define DOS_O_WRONLY 0x0001
#define DOS_O_RDWR 0x0002
#define DOS_O_ACCMODE 0x0003
#define DOS_O_APPEND 0x0010
#define DOS_O_CREAT 0x0020
#define DOS_O_TRUNC 0x0040
#define DOS_O_EXCL 0x0080
#define DOS_O_TEXT 0x0100
#define DOS_O_BINARY 0x0200

// Share modes.
#define DOS_SH_COMPAT 0x00
#define DOS_SH_DENYRW 0x10
#define DOS_SH_DENYWR 0x20
#define DOS_SH_DENYRD 0x30
#define DOS_SH_DENYNO 0x40

// Permissions of a new file and of dos_chmod; file-status mode bits.
#define DOS_S_IWRITE 0x0080
#define DOS_S_IREAD 0x0100
#define DOS_S_IFDIR 0x4000
#define DOS_S_IFREG 0x8000
#define DOS_S_IFMT 0xF000

// Error numbers.
#define DOS_ENOENT 2
#define DOS_EBADF 9
#define DOS_ENOMEM 12
#define DOS_EACCES 13
#define DOS_EEXIST 17
#define DOS_EINVAL 22
#define DOS_EMFILE 24
#define DOS_ENOSPC 28

#define DOS_SEEK_SET 0
#define DOS_SEEK_CUR 1
#define DOS_SEEK_END 2

#define DOS_MAX_HANDLES 1024
#define DOS_DEFAULT_HANDLES 20
#define DOS_PATH_MAX 144  // longest DOS path with its NUL

// File status.
typedef struct DosStat {
  uint16_t st_mode;    // DOS_S_IFREG / DOS_S_IFDIR, DOS_S_IREAD, DOS_S_IWRITE
  int16_t st_dev;      // drive number, 0 = A
  uint32_t st_size;    // bytes
  uint32_t st_time;    // last change, seconds since 1970
} DosStat;

int16_t dos_errno(void);
void dos_set_errno(int16_t e);

// Returns a handle, or -1.  perm is used when the file is created.
int16_t dos_sopen(const char* path, uint16_t flags, uint16_t share, uint16_t perm);
// Count transferred, or -1.  A short write means the disk is full (errno 28).
int16_t dos_read(int16_t h, void* buf, uint16_t count);
int16_t dos_write(int16_t h, const void* buf, uint16_t count);
// New position, or -1.
int32_t dos_lseek(int16_t h, int32_t offset, int16_t whence);
int16_t dos_close(int16_t h);        // 0 or -1
int16_t dos_commit(int16_t h);       // 0 or -1: the file's data is on disk
// The run-time library's chsize: the open file's length becomes size bytes
// (cut, or extended with zeros); 0 or -1.  Files of a mapped drive image
// cannot change length this way (-1, DOS_EACCES).
int16_t dos_chsize(int16_t h, int32_t size);
int16_t dos_dup(int16_t h);          // a new handle on the same open file, or -1
int16_t dos_remove(const char* path);
int16_t dos_rename(const char* from, const char* to);
int16_t dos_chmod(const char* path, uint16_t perm);  // DOS_S_IREAD: read-only
int16_t dos_stat(const char* path, DosStat* st);
int16_t dos_fstat(int16_t h, DosStat* st);
// The DOS date and time of the open file's last change; 0 or a DOS error.
int16_t dos_getftime(int16_t h, uint16_t* date, uint16_t* time);
// The handle-count service: raises the allowance to n (at most
// DOS_MAX_HANDLES; never lowers it) and returns the allowance now.
int16_t dos_set_handle_count(int16_t n);
int16_t dos_handle_count(void);      // the allowance
int16_t dos_handles_open(void);      // handles in use, the standard ones included
// The current directory of a drive (0 the current drive, 1 = A) as
// "C:\DIR"; 0, or -1 when the drive does not exist.
int16_t dos_getdcwd(int16_t drive, char* buf, uint16_t size);
// Creates a new file with a unique name in the directory (null or "": the
// current directory) exclusively, readable and writable by this user only,
// open read-write, binary, deny read and write.  Its DOS name goes to name
// (size bytes).  Returns the handle, or -1.
int16_t dos_create_temp(const char* directory, char* name, uint16_t size);

// The Windows network provider: no network is installed, so there is no
// driver to ask (0).
HMODULE WNetGetCaps(WORD index);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
namespace w16 {
// Test hooks: the number of seeks dos_lseek has made that moved (or asked
// to move) a file position; reset with dos_seek_count_reset.
uint32_t dos_seek_count();
void dos_seek_count_reset();
}  // namespace w16
#endif
