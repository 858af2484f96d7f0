// DOS share modes on the Linux host: the one place that decides whether an
// open of a file may coexist with the opens already made.  The platform's file
// calls (OpenFile, _lopen, _lcreat) and the SQL engine's C-runtime file calls
// use it.
//
// An opener states its access and its share mode:
//   access: 0 read, 1 write, 2 read and write (the OF_READ, OF_WRITE,
//           OF_READWRITE values);
//   share:  0x00 compatibility, 0x10 exclusive (deny read and write),
//           0x20 deny write, 0x30 deny read, 0x40 deny none (the OF_SHARE_*
//           values, which are also the C runtime's SH_* values); other bits
//           of the word are ignored.
//
// The rule: an open is refused when it would give an access that an opener of
// the same file denies, or deny an access that an opener already has.  A
// compatibility-mode open coexists with other compatibility-mode opens and is
// refused against any other mode (and the other way round).
//
// Within this process the rule is kept by a table of open files, keyed by
// device and inode.  Other processes are refused too: every opener holds
// shared open-file-description locks (fcntl F_OFD_SETLK) on marker bytes far
// beyond any data (at 2^63 - 64 and up), one for each access it has, each
// access it denies, and its compatibility or sharing mode, and checks the
// marker bytes of what it wants against the locks of others.  Such locks belong
// to the open file description: they are not lost by a dup() and close() of
// another descriptor, and they conflict between two opens of one process.  A
// descriptor open for writing only cannot take them; it is checked within the
// process alone.
//
// Use: open the descriptor without O_TRUNC, call share_open, and truncate only
// after it succeeded (so that a refused open changes nothing); call
// share_close before closing the descriptor.
#pragma once
#include <stdint.h>

namespace w16 {

// What an opener holds.  Its fields belong to the share table.
struct ShareTicket {
  int fd = -1;
  uint64_t dev = 0;
  uint64_t ino = 0;
  uint32_t id = 0;      // 0 when the ticket holds no open
  unsigned locks = 0;   // marker bytes locked on fd
};

// DOS error codes of a refused open.
constexpr int kDosSharingViolation = 32;
constexpr int kDosAccessDenied = 5;

// Registers the open of `fd` with its access and share mode.  True when it
// may coexist with the other opens of the file; false (nothing registered,
// *dos_error = 32 for a sharing conflict, 5 when fd cannot be examined).
bool share_open(int fd, int access, int share, ShareTicket* ticket, int* dos_error = nullptr);

// Ends the open held by the ticket (its locks are released; the descriptor is
// not closed).  A ticket that holds nothing is ignored.
void share_close(ShareTicket* ticket);

}  // namespace w16
