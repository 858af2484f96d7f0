// DOS file services of the C run-time library: transfer, error numbers,
// share modes within and across processes, handle allowance, file times,
// temporary files.
#include "win16/dosrt.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <utime.h>

#include <string>

#include "kvtest.h"
#include "win16/dosname.h"

namespace {

// The dos_ calls take DOS names, while host calls such as open, stat and utime need the host path,
// so the tests keep both forms.
std::string dos(const std::string& host) { return w16::dos_name(host); }

// Takes one file through its life. The blocks build on each other: each needs the file, its mode
// and its closed state as the block before left them.
TEST(DosRt, TransferSeekAndErrorNumbers) {
  kvtest::TempDir dir;
  std::string name = dos(dir.file("a.db"));
  EXPECT_EQ(dos_sopen(name.c_str(), DOS_O_RDONLY | DOS_O_BINARY, DOS_SH_DENYNO, 0), -1);
  EXPECT_EQ(dos_errno(), DOS_ENOENT);
  int16_t h = dos_sopen(name.c_str(), DOS_O_RDWR | DOS_O_CREAT | DOS_O_BINARY, DOS_SH_DENYRW,
                        DOS_S_IREAD | DOS_S_IWRITE);
  // DOS reserves handles 0 to 4 for the standard devices, so the first one a program gets is 5 or
  // higher.
  ASSERT_GE(h, 5);
  EXPECT_EQ(dos_write(h, "abcdefgh", 8), 8);
  // Reset right before the seek, so the count of 1 belongs to that call alone.
  w16::dos_seek_count_reset();
  EXPECT_EQ(dos_lseek(h, 2, DOS_SEEK_SET), 2);
  EXPECT_EQ(w16::dos_seek_count(), 1u);
  char buf[16] = {};
  // Eight bytes were written and the position is 2, so 6 remain although 16 are asked for. The
  // zeroed buffer supplies the terminator for the string comparison.
  EXPECT_EQ(dos_read(h, buf, 16), 6);  // short read at the end
  EXPECT_STREQ(buf, "cdefgh");
  EXPECT_EQ(dos_lseek(h, 0, DOS_SEEK_END), 8);
  EXPECT_EQ(dos_commit(h), 0);
  DosStat st;
  ASSERT_EQ(dos_fstat(h, &st), 0);
  EXPECT_EQ(st.st_mode & DOS_S_IFMT, DOS_S_IFREG);
  EXPECT_EQ(st.st_size, 8u);
  EXPECT_EQ(dos_close(h), 0);
  // Nothing was opened since the first close, so the number still belongs to no file and must give
  // DOS_EBADF.
  EXPECT_EQ(dos_close(h), -1);
  EXPECT_EQ(dos_errno(), DOS_EBADF);
  EXPECT_EQ(dos_read(h, buf, 1), -1);
  EXPECT_EQ(dos_errno(), DOS_EBADF);

  // A folder is no file; a read-only file refuses writers.
  std::string folder = dos(dir.path());
  EXPECT_EQ(dos_sopen(folder.c_str(), DOS_O_RDONLY, DOS_SH_DENYNO, 0), -1);
  EXPECT_EQ(dos_errno(), DOS_EACCES);
  ASSERT_EQ(dos_stat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & DOS_S_IFMT, DOS_S_IFDIR);
  ASSERT_EQ(dos_chmod(name.c_str(), DOS_S_IREAD), 0);
  EXPECT_EQ(dos_sopen(name.c_str(), DOS_O_RDWR, DOS_SH_DENYNO, 0), -1);
  EXPECT_EQ(dos_errno(), DOS_EACCES);
  // Writing is allowed again because the next block opens the same file for read and write.
  ASSERT_EQ(dos_chmod(name.c_str(), DOS_S_IREAD | DOS_S_IWRITE), 0);

  // Create-and-truncate empties; exclusive create refuses an existing file.
  h = dos_sopen(name.c_str(), DOS_O_RDWR | DOS_O_CREAT | DOS_O_TRUNC, DOS_SH_DENYRW, 0x180);
  ASSERT_GE(h, 5);
  // Seeking to the end returns the size: 0 shows that the eight bytes are gone.
  EXPECT_EQ(dos_lseek(h, 0, DOS_SEEK_END), 0);
  dos_close(h);
  EXPECT_EQ(dos_sopen(name.c_str(), DOS_O_RDWR | DOS_O_CREAT | DOS_O_EXCL, DOS_SH_DENYRW, 0x180), -1);
  EXPECT_EQ(dos_errno(), DOS_EEXIST);

  // Rename never replaces; remove.
  std::string other = dos(dir.file("b.db"));
  // Made with host calls, so the rename meets an existing target without a DOS handle being
  // involved.
  close(open(dir.file("b.db").c_str(), O_CREAT | O_WRONLY, 0644));
  EXPECT_EQ(dos_rename(name.c_str(), other.c_str()), -1);
  EXPECT_EQ(dos_errno(), DOS_EACCES);
  EXPECT_EQ(dos_remove(other.c_str()), 0);
  EXPECT_EQ(dos_rename(name.c_str(), other.c_str()), 0);
  // The old name went away with the successful rename, so there is nothing left to remove.
  EXPECT_EQ(dos_remove(name.c_str()), -1);
  EXPECT_EQ(dos_errno(), DOS_ENOENT);
}

// The file position: relative seeks, a seek past the end (a write there
// fills the gap with zeros), a refused seek leaves the position, duplicated
// handles share it, and an appending file writes at its end.
TEST(DosRt, FilePositionIsSharedAndKept) {
  kvtest::TempDir dir;
  std::string name = dos(dir.file("p.db"));
  int16_t h = dos_sopen(name.c_str(), DOS_O_RDWR | DOS_O_CREAT | DOS_O_BINARY, DOS_SH_DENYRW, 0x180);
  ASSERT_GE(h, 5);
  EXPECT_EQ(dos_write(h, "0123456789", 10), 10);
  // 10 - 4 = 6; the two bytes read next move the position to 8.
  EXPECT_EQ(dos_lseek(h, -4, DOS_SEEK_CUR), 6);
  char buf[16] = {};
  EXPECT_EQ(dos_read(h, buf, 2), 2);
  EXPECT_STREQ(buf, "67");
  // 8 - 20 would lie before the start of the file, so the seek fails and the position stays at 8.
  EXPECT_EQ(dos_lseek(h, -20, DOS_SEEK_CUR), -1);
  EXPECT_EQ(dos_errno(), DOS_EINVAL);
  EXPECT_EQ(dos_lseek(h, 0, DOS_SEEK_CUR), 8);
  // 10 + 2 = 12, past the end, is allowed. Reading there gives 0 bytes; writing "xy" makes the
  // file 14 bytes long, with zeros at 10 and 11.
  EXPECT_EQ(dos_lseek(h, 2, DOS_SEEK_END), 12);
  EXPECT_EQ(dos_read(h, buf, 4), 0);
  EXPECT_EQ(dos_write(h, "xy", 2), 2);
  int16_t d = dos_dup(h);
  ASSERT_GE(d, 5);
  EXPECT_EQ(dos_lseek(d, 0, DOS_SEEK_CUR), 14);
  // Moves h as well: its next read starts at 9 and finds 14 - 9 = 5 bytes.
  EXPECT_EQ(dos_lseek(d, 9, DOS_SEEK_SET), 9);
  EXPECT_EQ(dos_read(h, buf, 16), 5);
  // Both strings are built with a length, since the zeros in the gap would end a C string early.
  EXPECT_EQ(std::string(buf, 5), std::string("9\0\0xy", 5));
  EXPECT_EQ(dos_close(d), 0);
  EXPECT_EQ(dos_close(h), 0);
  h = dos_sopen(name.c_str(), DOS_O_WRONLY | DOS_O_APPEND | DOS_O_BINARY, DOS_SH_DENYRW, 0);
  ASSERT_GE(h, 5);
  // The seek itself succeeds, but the write still goes to the end: 14 + 1 = 15.
  EXPECT_EQ(dos_lseek(h, 0, DOS_SEEK_SET), 0);
  EXPECT_EQ(dos_write(h, "z", 1), 1);
  EXPECT_EQ(dos_lseek(h, 0, DOS_SEEK_CUR), 15);
  dos_close(h);
}

TEST(DosRt, ShareModesWithinTheProcess) {
  kvtest::TempDir dir;
  std::string name = dos(dir.file("s.db"));
  close(open(dir.file("s.db").c_str(), O_CREAT | O_WRONLY, 0644));
  // One row holds the first open and the one tried while it lasts. The check works both ways: in
  // the third row the first open denies the writing the second wants, and in the fifth the second
  // denies the writing the first already has.
  struct Case {
    uint16_t access1, share1, access2, share2;
    bool second_opens;
  } cases[] = {
      {DOS_O_RDWR, DOS_SH_DENYRW, DOS_O_RDONLY, DOS_SH_DENYNO, false},
      {DOS_O_RDONLY, DOS_SH_DENYWR, DOS_O_RDONLY, DOS_SH_DENYWR, true},
      {DOS_O_RDONLY, DOS_SH_DENYWR, DOS_O_RDWR, DOS_SH_DENYNO, false},
      {DOS_O_RDONLY, DOS_SH_DENYNO, DOS_O_RDONLY, DOS_SH_DENYWR, true},
      {DOS_O_RDWR, DOS_SH_DENYNO, DOS_O_RDONLY, DOS_SH_DENYWR, false},
      {DOS_O_RDWR, DOS_SH_DENYNO, DOS_O_RDWR, DOS_SH_DENYNO, true},
  };
  for (const Case& c : cases) {
    int16_t a = dos_sopen(name.c_str(), c.access1, c.share1, 0);
    ASSERT_GE(a, 5);
    int16_t b = dos_sopen(name.c_str(), c.access2, c.share2, 0);
    EXPECT_EQ(b >= 0, c.second_opens) << c.access1 << "/" << c.share1 << " then " << c.access2
                                      << "/" << c.share2;
    if (b < 0) { EXPECT_EQ(dos_errno(), DOS_EACCES); }
    if (b >= 0) dos_close(b);
    // A duplicate is the same open and is not checked again.
    int16_t d = dos_dup(a);
    EXPECT_GE(d, 5);
    // Both handles must be closed, because the open lasts until its last duplicate goes; otherwise
    // the next row would meet this row's share mode.
    dos_close(a);
    dos_close(d);
  }
  // The last close ends the open: an exclusive opener gets in again.
  int16_t x = dos_sopen(name.c_str(), DOS_O_RDWR, DOS_SH_DENYRW, 0);
  EXPECT_GE(x, 5);
  dos_close(x);
}

// A forked child holds the file while the parent tries to open it. The pipe up reports that the
// child has its handle, and down tells it to end, so neither side relies on timing.
TEST(DosRt, ShareModesAgainstAnotherProcess) {
  kvtest::TempDir dir;
  std::string name = dos(dir.file("p.db"));
  close(open(dir.file("p.db").c_str(), O_CREAT | O_WRONLY, 0644));
  int up[2], down[2];
  ASSERT_EQ(pipe(up), 0);
  ASSERT_EQ(pipe(down), 0);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    int16_t h = dos_sopen(name.c_str(), DOS_O_RDWR, DOS_SH_DENYRW, 0);
    char c = h >= 0 ? 'y' : 'n';
    if (write(up[1], &c, 1) != 1) _exit(2);
    // Blocks until the parent has made its attempt, which keeps the file open in the meantime.
    if (read(down[0], &c, 1) != 1) _exit(2);
    // _exit skips the destructors and exit handlers copied from the parent, so the child does not
    // tear down the parent's folder. The handle is left open on purpose: the end of the process
    // has to release it.
    _exit(0);
  }
  char c = 0;
  ASSERT_EQ(read(up[0], &c, 1), 1);
  ASSERT_EQ(c, 'y');
  EXPECT_EQ(dos_sopen(name.c_str(), DOS_O_RDONLY, DOS_SH_DENYNO, 0), -1);
  EXPECT_EQ(dos_errno(), DOS_EACCES);
  ASSERT_EQ(write(down[1], "x", 1), 1);
  int status = 0;
  // The share mode lasts until the child has ended, so the parent waits before it opens the file
  // again.
  waitpid(pid, &status, 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  int16_t h = dos_sopen(name.c_str(), DOS_O_RDONLY, DOS_SH_DENYNO, 0);
  EXPECT_GE(h, 5);
  dos_close(h);
  for (int fd : {up[0], up[1], down[0], down[1]}) close(fd);
}

TEST(DosRt, HandleAllowance) {
  kvtest::TempDir dir;
  std::string name = dos(dir.file("h.db"));
  close(open(dir.file("h.db").c_str(), O_CREAT | O_WRONLY, 0644));
  // Read from the library instead of assumed, so the test holds for whatever allowance is in
  // force.
  int16_t allowance = dos_handle_count();
  std::vector<int16_t> open_handles;
  int16_t h;
  while ((h = dos_sopen(name.c_str(), DOS_O_RDONLY, DOS_SH_DENYNO, 0)) >= 0) open_handles.push_back(h);
  EXPECT_EQ(dos_errno(), DOS_EMFILE);
  EXPECT_EQ(dos_handles_open(), allowance);
  // A duplicate takes up a handle of its own and fails too when none is free.
  EXPECT_EQ(dos_dup(open_handles[0]), -1);
  EXPECT_EQ(dos_set_handle_count(static_cast<int16_t>(allowance + 16)), allowance + 16);
  EXPECT_EQ(dos_set_handle_count(3), allowance + 16);  // never lowered
  h = dos_sopen(name.c_str(), DOS_O_RDONLY, DOS_SH_DENYNO, 0);
  EXPECT_GE(h, 5);
  open_handles.push_back(h);
  // Frees the handles for later tests; the raised allowance stays, as a smaller request does not
  // lower it.
  for (int16_t x : open_handles) dos_close(x);
}

TEST(DosRt, FileTimeInDosFormat) {
  kvtest::TempDir dir;
  std::string host = dir.file("t.db");
  close(open(host.c_str(), O_CREAT | O_WRONLY, 0644));
  struct tm tm = {};
  tm.tm_year = 2021 - 1900;
  tm.tm_mon = 2;
  tm.tm_mday = 4;
  tm.tm_hour = 5;
  tm.tm_min = 6;
  // An odd second on purpose: DOS keeps seconds in steps of two, so 9 is stored as 4.
  tm.tm_sec = 9;
  // Lets mktime decide on summer time, so the fields are taken as local time, the form in which
  // the words are expected back.
  tm.tm_isdst = -1;
  struct utimbuf ut = {mktime(&tm), mktime(&tm)};
  ASSERT_EQ(utime(host.c_str(), &ut), 0);
  int16_t h = dos_sopen(dos(host).c_str(), DOS_O_RDONLY, DOS_SH_DENYNO, 0);
  ASSERT_GE(h, 5);
  uint16_t date = 0, time_word = 0;
  ASSERT_EQ(dos_getftime(h, &date, &time_word), 0);
  // Years count from 1980, so 2021 gives 41; tm_mon counts from 0, so 2 is March and is stored as
  // 3.
  EXPECT_EQ(date, (41 << 9) | (3 << 5) | 4);
  EXPECT_EQ(time_word, (5 << 11) | (6 << 5) | 4);
  dos_close(h);
}

TEST(DosRt, TemporaryFilesAndDriveDirectories) {
  kvtest::TempDir dir;
  std::string folder = dos(dir.path());
  char a[DOS_PATH_MAX], b[DOS_PATH_MAX];
  int16_t ha = dos_create_temp(folder.c_str(), a, sizeof a);
  int16_t hb = dos_create_temp(folder.c_str(), b, sizeof b);
  ASSERT_GE(ha, 5);
  ASSERT_GE(hb, 5);
  EXPECT_STRNE(a, b);
  std::string host;
  // The call returns a DOS name, which must be turned back into a host path before stat can check
  // the mode.
  ASSERT_TRUE(w16::host_path(a, host));
  struct stat st;
  ASSERT_EQ(stat(host.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // Open deny read and write: nobody else gets in.
  EXPECT_EQ(dos_sopen(a, DOS_O_RDONLY, DOS_SH_DENYNO, 0), -1);
  EXPECT_EQ(dos_write(ha, "x", 1), 1);
  dos_close(ha);
  dos_close(hb);
  char small[8];
  // Eight bytes cannot hold the folder and a file name, so the call fails.
  EXPECT_EQ(dos_create_temp(folder.c_str(), small, sizeof small), -1);

  char cwd[DOS_PATH_MAX];
  // Drive 0 stands for the current drive; 1 is A, so 3 below is C and 26 is Z.
  ASSERT_EQ(dos_getdcwd(0, cwd, sizeof cwd), 0);
  EXPECT_EQ(cwd[1], ':');
  EXPECT_EQ(cwd[2], '\\');
  ASSERT_EQ(dos_getdcwd(3, cwd, sizeof cwd), 0);  // drive C
  EXPECT_EQ(cwd[0], 'C');
  // Z exists only where the environment defines it, so the expected result follows the variable.
  EXPECT_EQ(dos_getdcwd(26, cwd, sizeof cwd), getenv("KV_DRIVE_Z") ? 0 : -1);
  EXPECT_EQ(WNetGetCaps(0xFFFF), 0);
}

}  // namespace
