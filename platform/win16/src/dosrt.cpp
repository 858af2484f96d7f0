// DOS file services of the C run-time library over host file descriptors
// (the contract is in win16/dosrt.h).
#include "win16/dosrt.h"

#include <ctype.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>

#include "win16/dosname.h"
#include "win16/fatimage.h"
#include "win16/share.h"

namespace {

// Offers DOS-style file calls on small handle numbers, backed by host descriptors or by files of
// image drives. Opening builds an OpenFile and enters it in the handle table behind dos(); later
// calls look it up there and go to the fat_ functions when its fat pointer is set. Failures
// usually pass through dosrt_fail, which stores the thread's error number and returns -1. One lock
// guards the table and another each file's position, and the two are not held together. Closing
// the last handle of an OpenFile frees it.
constexpr int kFirstHandle = 5;  // 0-4: the standard handles

// One open of a file; every handle made from it by dos_dup shares it, as
// DOS handles share one open-file entry.
// The file position is kept here (every transfer is one positioned host
// read or write, a seek makes no host call), except for a file opened to
// append, whose writes go where the host puts them.
struct OpenFile {
  int fd = -1;
  // Counts the table slots that point here and changes only under DosState::lock. It is 0 until
  // dosrt_take_handle succeeds.
  int refs = 0;
  w16::ShareTicket ticket;
  w16::FatFile* fat = nullptr;  // a file of an image drive (fd unused)
  bool append = false;
  std::mutex at;        // guards position
  int64_t position = 0;
};

struct DosState {
  std::mutex lock;
  OpenFile* handles[DOS_MAX_HANDLES] = {};
  // Includes the five standard handles. It can grow up to DOS_MAX_HANDLES but does not shrink.
  int16_t allowance = DOS_DEFAULT_HANDLES;
  // Starts at 5 because handles 0-4 count as open, although their table slots stay null.
  int16_t in_use = kFirstHandle;
};

DosState& dos() {
  static DosState s;
  return s;
}

// Kept for each thread, so a failure in one does not disturb another. Host-file calls that succeed
// in full do not clear it; it has meaning after a failure or a short write.
thread_local int16_t dos_error = 0;
std::atomic<uint32_t> seek_count{0};

int16_t dosrt_fail(int16_t e) {
  dos_error = e;
  return -1;
}

// The run-time library's number for a host error.
int16_t dosrt_errno_of(int e) {
  switch (e) {
    case ENOENT:
    case ENOTDIR:
    case ENAMETOOLONG: return DOS_ENOENT;
    case EBADF: return DOS_EBADF;
    case ENOMEM: return DOS_ENOMEM;
    case EEXIST: return DOS_EEXIST;
    case EINVAL: return DOS_EINVAL;
    case EMFILE:
    case ENFILE: return DOS_EMFILE;
    case ENOSPC:
    case EDQUOT: return DOS_ENOSPC;
    // A host error without a number of its own is reported as access denied.
    default: return DOS_EACCES;
  }
}

// Call this before anything else that could change errno.
int16_t dosrt_fail_host() { return dosrt_fail(dosrt_errno_of(errno)); }

bool dosrt_host(const char* name, std::string& out) {
  if (!name || !*name || strlen(name) >= DOS_PATH_MAX) return false;
  return w16::host_path(name, out);
}

// The open file of a handle, or null (errno 9).
OpenFile* dosrt_file(int16_t h) {
  DosState& s = dos();
  std::lock_guard<std::mutex> g(s.lock);
  // The standard handles are refused like closed ones. The lookup leaves dos_error alone; the
  // callers set it.
  if (h < kFirstHandle || h >= DOS_MAX_HANDLES || !s.handles[h]) return nullptr;
  return s.handles[h];
}

int dosrt_fd(int16_t h) {
  OpenFile* f = dosrt_file(h);
  if (!f) dos_error = DOS_EBADF;
  // A file of an image drive yields -1 here without an error number, so callers must test fat
  // before asking for the descriptor.
  return f ? f->fd : -1;
}

// A free handle for the open file, within the allowance; -1 (errno 24).
int16_t dosrt_take_handle(OpenFile* f) {
  DosState& s = dos();
  std::lock_guard<std::mutex> g(s.lock);
  // With an allowance of 20, fifteen handles can be taken beside the five standard ones.
  if (s.in_use >= s.allowance) return dosrt_fail(DOS_EMFILE);
  for (int h = kFirstHandle; h < DOS_MAX_HANDLES; ++h) {
    if (!s.handles[h]) {
      s.handles[h] = f;
      // Counted only on success. After a failure a newly built entry has no owner and its maker
      // must dispose of it, while dos_dup's entry still belongs to its other handles.
      ++f->refs;
      ++s.in_use;
      return static_cast<int16_t>(h);
    }
  }
  return dosrt_fail(DOS_EMFILE);
}

// Lets an open fail before it creates a file. The answer can be out of date a moment later, so
// dosrt_take_handle checks again under the lock.
bool dosrt_handle_available() {
  DosState& s = dos();
  std::lock_guard<std::mutex> g(s.lock);
  return s.in_use < s.allowance;
}

// Frees the entry, so no table slot may point to it: either its last handle is gone or it never
// got one.
void dosrt_close_open(OpenFile* f) {
  if (f->fat) {
    w16::fat_close(f->fat);
    delete f;
    return;
  }
  w16::share_close(&f->ticket);
  close(f->fd);
  delete f;
}

// Registers a new host descriptor under a handle with its share mode.
int16_t dosrt_register(int fd, int access, uint16_t share, bool append) {
  auto* f = new OpenFile;
  f->fd = fd;
  f->append = append;
  int err = 0;
  // Only the sharing bits of the argument are passed on; a refusal is reported as access denied
  // whatever its cause.
  if (!w16::share_open(fd, access, share & 0x70, &f->ticket, &err)) {
    close(fd);
    delete f;
    return dosrt_fail(DOS_EACCES);
  }
  int16_t h = dosrt_take_handle(f);
  if (h < 0) dosrt_close_open(f);
  return h;
}

uint16_t dosrt_mode_of(const struct stat& st) {
  uint16_t m = DOS_S_IREAD;
  if (S_ISDIR(st.st_mode)) m |= DOS_S_IFDIR;
  else if (S_ISREG(st.st_mode)) m |= DOS_S_IFREG;
  else m |= 0x2000;  // a character device
  // The owner's write bit alone decides; dos_sopen and dos_chmod use the same bit as the read-only
  // attribute.
  if (st.st_mode & S_IWUSR) m |= DOS_S_IWRITE;
  return m;
}

void dosrt_fill_stat(const struct stat& st, DosStat* out, int16_t drive) {
  out->st_mode = dosrt_mode_of(st);
  out->st_dev = drive;
  out->st_size = static_cast<uint32_t>(st.st_size);
  out->st_time = static_cast<uint32_t>(st.st_mtime);
}

int16_t dosrt_drive_of_name(const char* name) {
  // Numbers drives from 0 for A, unlike dos_getdcwd, which takes 1 for A and 0 for the current
  // drive.
  if (name && isalpha(static_cast<unsigned char>(name[0])) && name[1] == ':')
    return static_cast<int16_t>(toupper(static_cast<unsigned char>(name[0])) - 'A');
  char buf[DOS_PATH_MAX];
  if (dos_getdcwd(0, buf, sizeof buf) == 0) return static_cast<int16_t>(buf[0] - 'A');
  return 2;
}

}  // namespace

extern "C" {

int16_t dos_errno(void) { return dos_error; }
void dos_set_errno(int16_t e) { dos_error = e; }

// Opens an existing file of an image drive (no create, no truncation).
int16_t dosrt_open_image_file(const char* path, uint16_t flags) {
  int access = flags & DOS_O_ACCMODE;
  if (access == 3) return dosrt_fail(DOS_EINVAL);
  if (strlen(path) >= DOS_PATH_MAX) return dosrt_fail(DOS_ENOENT);
  if (!dosrt_handle_available()) return dosrt_fail(DOS_EMFILE);
  if (flags & DOS_O_TRUNC) return dosrt_fail(DOS_EACCES);
  int16_t error = 0;
  w16::FatFile* fat = w16::fat_open(path, access != 0, &error);
  // With DOS_O_CREAT a missing file would have to be created, which is not done on an image drive,
  // so the answer is access denied and not "no such file".
  if (!fat) return dosrt_fail(error == DOS_ENOENT && (flags & DOS_O_CREAT) ? DOS_EACCES : error);
  // The open succeeded, so the file exists, and that is what an exclusive create must refuse.
  if ((flags & DOS_O_CREAT) && (flags & DOS_O_EXCL)) {
    w16::fat_close(fat);
    return dosrt_fail(DOS_EEXIST);
  }
  auto* f = new OpenFile;
  f->fat = fat;
  int16_t h = dosrt_take_handle(f);
  if (h < 0) dosrt_close_open(f);
  return h;
}

int16_t dos_sopen(const char* path, uint16_t flags, uint16_t share, uint16_t perm) {
  if (w16::fat_is_image_name(path)) return dosrt_open_image_file(path, flags);
  std::string host;
  if (!dosrt_host(path, host)) return dosrt_fail(DOS_ENOENT);
  if (!dosrt_handle_available()) return dosrt_fail(DOS_EMFILE);
  int access = flags & DOS_O_ACCMODE;
  if (access == 3) return dosrt_fail(DOS_EINVAL);
  int oflags = O_CLOEXEC | (access == 0 ? O_RDONLY : access == 1 ? O_WRONLY : O_RDWR);
  if (flags & DOS_O_CREAT) oflags |= O_CREAT;
  // O_EXCL is passed only together with O_CREAT; without it the host does not define the flag's
  // effect.
  if ((flags & DOS_O_CREAT) && (flags & DOS_O_EXCL)) oflags |= O_EXCL;
  if (flags & DOS_O_APPEND) oflags |= O_APPEND;
  // A mode of 0444 binds later opens only: the descriptor that creates the file still gets the
  // access it asked for.
  mode_t mode = (perm & DOS_S_IWRITE) ? 0644 : 0444;
  // The read-only attribute refuses writers, whoever the host user is.
  struct stat before;
  if (access != 0 && stat(host.c_str(), &before) == 0 && S_ISREG(before.st_mode) &&
      !(before.st_mode & S_IWUSR))
    return dosrt_fail(DOS_EACCES);
  int fd = open(host.c_str(), oflags, mode);
  if (fd < 0) return dosrt_fail_host();
  struct stat st;
  // The host lets a directory be opened for reading, so it has to be refused here.
  if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    close(fd);
    return dosrt_fail(DOS_EACCES);
  }
  int16_t h = dosrt_register(fd, access, share, (flags & DOS_O_APPEND) != 0);
  // Truncation waits until the share check has passed, which is why O_TRUNC is not given to open.
  // Otherwise an open that is refused would already have emptied a file in use elsewhere.
  if (h >= 0 && (flags & DOS_O_TRUNC) && access != 0 && S_ISREG(st.st_mode)) {
    if (ftruncate(fd, 0) != 0) {
      // Saved before dos_close, whose own host calls may change errno.
      int16_t e = dosrt_errno_of(errno);
      dos_close(h);
      return dosrt_fail(e);
    }
  }
  return h;
}

int16_t dos_read(int16_t h, void* buf, uint16_t count) {
  OpenFile* of = dosrt_file(h);
  if (!of) return dosrt_fail(DOS_EBADF);
  if (of->fat) return static_cast<int16_t>(w16::fat_read(of->fat, buf, count, &dos_error));
  // Held for the whole transfer, so two threads reading through duplicated handles get successive
  // pieces and not the same bytes twice.
  std::lock_guard<std::mutex> g(of->at);
  uint16_t done = 0;
  auto* p = static_cast<uint8_t*>(buf);
  while (done < count) {
    // A file opened to append reads at the descriptor's own offset, the one dos_lseek moves for
    // it.
    ssize_t n = of->append ? read(of->fd, p + done, count - done)
                           : pread(of->fd, p + done, count - done, static_cast<off_t>(of->position + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      // What arrived before the error still moves the position, although the call returns -1.
      of->position += done;
      return dosrt_fail_host();
    }
    // End of file is no error: the short count, possibly 0, is returned.
    if (n == 0) break;
    done = static_cast<uint16_t>(done + n);
  }
  of->position += done;
  return static_cast<int16_t>(done);
}

int16_t dos_write(int16_t h, const void* buf, uint16_t count) {
  OpenFile* of = dosrt_file(h);
  if (!of) return dosrt_fail(DOS_EBADF);
  if (of->fat) return static_cast<int16_t>(w16::fat_write(of->fat, buf, count, &dos_error));
  std::lock_guard<std::mutex> g(of->at);
  uint16_t done = 0;
  auto* p = static_cast<const uint8_t*>(buf);
  while (done < count) {
    ssize_t n = of->append ? write(of->fd, p + done, count - done)
                           : pwrite(of->fd, p + done, count - done, static_cast<off_t>(of->position + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      // An error counts as failure only if nothing was written. If the disk fills after 300 of 512
      // bytes, the call returns 300 and dos_error holds DOS_ENOSPC.
      if (done == 0) return dosrt_fail_host();
      dos_error = dosrt_errno_of(errno);
      break;
    }
    // Treated as a full disk; going round again could loop forever.
    if (n == 0) {
      dos_error = DOS_ENOSPC;
      break;
    }
    done = static_cast<uint16_t>(done + n);
  }
  of->position += done;
  return static_cast<int16_t>(done);
}

int32_t dos_lseek(int16_t h, int32_t offset, int16_t whence) {
  OpenFile* of = dosrt_file(h);
  if (!of) return dosrt_fail(DOS_EBADF);
  // Counts requests on open handles, including those refused further down.
  seek_count.fetch_add(1);
  if (of->fat) return w16::fat_seek(of->fat, offset, whence, &dos_error);
  if (whence < 0 || whence > 2) return dosrt_fail(DOS_EINVAL);
  std::lock_guard<std::mutex> g(of->at);
  // The host keeps the offset of an append file, so this seek has to reach the descriptor.
  if (of->append) {
    int w = whence == DOS_SEEK_SET ? SEEK_SET : whence == DOS_SEEK_CUR ? SEEK_CUR : SEEK_END;
    off_t r = lseek(of->fd, offset, w);
    if (r < 0) return dosrt_fail_host();
    if (r > INT32_MAX) return dosrt_fail(DOS_EINVAL);
    return static_cast<int32_t>(r);
  }
  int64_t base = 0;
  if (whence == DOS_SEEK_CUR) base = of->position;
  if (whence == DOS_SEEK_END) {
    struct stat st;
    // The size is asked for on each seek from the end, so growth through another handle is seen.
    if (fstat(of->fd, &st) != 0) return dosrt_fail_host();
    base = st.st_size;
  }
  int64_t r = base + offset;
  // Going past the end is allowed, going below 0 is not. From position 100, an offset of -150
  // gives -50, which fails and leaves the position at 100.
  if (r < 0 || r > INT32_MAX) return dosrt_fail(DOS_EINVAL);
  of->position = r;
  return static_cast<int32_t>(r);
}

int16_t dos_close(int16_t h) {
  OpenFile* last = nullptr;
  {
    DosState& s = dos();
    std::lock_guard<std::mutex> g(s.lock);
    if (h < kFirstHandle || h >= DOS_MAX_HANDLES || !s.handles[h]) return dosrt_fail(DOS_EBADF);
    OpenFile* f = s.handles[h];
    s.handles[h] = nullptr;
    --s.in_use;
    if (--f->refs == 0) last = f;
  }
  // Done after the table lock is released, so a slow host close does not hold up calls on other
  // handles.
  if (last) dosrt_close_open(last);
  return 0;
}

int16_t dos_commit(int16_t h) {
  if (OpenFile* of = dosrt_file(h); of && of->fat) return w16::fat_commit(of->fat) == 0 ? 0 : dosrt_fail(DOS_EACCES);
  int fd = dosrt_fd(h);
  if (fd < 0) return -1;
  // The host answers EINVAL for things that cannot be synced, such as /dev/null; that counts as
  // success.
  if (fsync(fd) != 0 && errno != EINVAL) return dosrt_fail_host();
  return 0;
}

int16_t dos_chsize(int16_t h, int32_t size) {
  if (OpenFile* of = dosrt_file(h); of && of->fat) return dosrt_fail(DOS_EACCES);
  int fd = dosrt_fd(h);
  if (fd < 0) return -1;
  if (size < 0) return dosrt_fail(DOS_EINVAL);
  // The position stays where it was, even if it now lies past the end. A larger size fills the gap
  // with zeros.
  if (ftruncate(fd, size) != 0) return dosrt_fail_host();
  return 0;
}

int16_t dos_dup(int16_t h) {
  OpenFile* f = dosrt_file(h);
  if (!f) return dosrt_fail(DOS_EBADF);
  // No host descriptor is duplicated: both handles share the entry, so a seek on one moves the
  // other.
  return dosrt_take_handle(f);
}

int16_t dos_remove(const char* path) {
  if (w16::fat_is_image_name(path)) return dosrt_fail(DOS_EACCES);
  std::string host;
  if (!dosrt_host(path, host)) return dosrt_fail(DOS_ENOENT);
  struct stat st;
  // stat follows links, so a link to a folder is refused as well, where unlink would have removed
  // it.
  if (stat(host.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return dosrt_fail(DOS_EACCES);
  if (unlink(host.c_str()) != 0) return dosrt_fail_host();
  return 0;
}

int16_t dos_rename(const char* from, const char* to) {
  if (w16::fat_is_image_name(from) || w16::fat_is_image_name(to)) return dosrt_fail(DOS_EACCES);
  std::string a, b;
  if (!dosrt_host(from, a) || !dosrt_host(to, b)) return dosrt_fail(DOS_ENOENT);
  // DOS never replaces an existing file.
  if (renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_NOREPLACE) != 0)
    return errno == EEXIST ? dosrt_fail(DOS_EACCES) : dosrt_fail_host();
  return 0;
}

int16_t dos_chmod(const char* path, uint16_t perm) {
  if (w16::fat_is_image_name(path)) {
    uint32_t size;
    bool directory;
    int16_t e = w16::fat_stat(path, &size, &directory);
    return e ? dosrt_fail(e) : 0;
  }
  std::string host;
  if (!dosrt_host(path, host)) return dosrt_fail(DOS_ENOENT);
  struct stat st;
  if (stat(host.c_str(), &st) != 0) return dosrt_fail_host();
  mode_t m = st.st_mode & 07777;
  // Allowing writes sets the owner's bit only, while forbidding them clears all three: 0664
  // becomes 0444, and then 0644 when writing is allowed again.
  m = (perm & DOS_S_IWRITE) ? (m | S_IWUSR) : (m & ~(S_IWUSR | S_IWGRP | S_IWOTH));
  if (chmod(host.c_str(), m) != 0) return dosrt_fail_host();
  return 0;
}

int16_t dos_stat(const char* path, DosStat* out) {
  if (w16::fat_is_image_name(path)) {
    uint32_t size = 0;
    bool directory = false;
    int16_t e = w16::fat_stat(path, &size, &directory);
    if (e) return dosrt_fail(e);
    out->st_mode = static_cast<uint16_t>(DOS_S_IREAD | DOS_S_IWRITE | (directory ? DOS_S_IFDIR : DOS_S_IFREG));
    out->st_dev = dosrt_drive_of_name(path);
    out->st_size = size;
    out->st_time = 0;
    return 0;
  }
  std::string host;
  if (!dosrt_host(path, host)) return dosrt_fail(DOS_ENOENT);
  struct stat st;
  if (stat(host.c_str(), &st) != 0) return dosrt_fail_host();
  dosrt_fill_stat(st, out, dosrt_drive_of_name(path));
  return 0;
}

int16_t dos_fstat(int16_t h, DosStat* out) {
  if (OpenFile* of = dosrt_file(h); of && of->fat) {
    out->st_mode = DOS_S_IFREG | DOS_S_IREAD | DOS_S_IWRITE;
    // The entry does not record its drive, so 2, the number for C, is reported for every handle.
    out->st_dev = 2;
    out->st_size = w16::fat_size(of->fat);
    out->st_time = 0;
    return 0;
  }
  int fd = dosrt_fd(h);
  if (fd < 0) return -1;
  struct stat st;
  if (fstat(fd, &st) != 0) return dosrt_fail_host();
  dosrt_fill_stat(st, out, 2);
  return 0;
}

// Returns the error number itself on failure, not -1, so callers compare the result with 0.
int16_t dos_getftime(int16_t h, uint16_t* date, uint16_t* time_word) {
  if (OpenFile* of = dosrt_file(h); of && of->fat) {
    w16::fat_date_time(of->fat, date, time_word);
    return 0;
  }
  int fd = dosrt_fd(h);
  if (fd < 0) return DOS_EBADF;
  struct stat st;
  if (fstat(fd, &st) != 0) return DOS_EBADF;
  struct tm tm;
  time_t t = st.st_mtime;
  if (!localtime_r(&t, &tm)) return DOS_EINVAL;
  // The date word has seven bits for years since 1980, hence the limits 0 and 127. 1 March 1995
  // packs as 15, 3 and 1 into 7777. Seconds are stored halved: 13:30:20 becomes 27594.
  int year = tm.tm_year + 1900 - 1980;
  if (year < 0) year = 0;
  if (year > 127) year = 127;
  *date = static_cast<uint16_t>((year << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
  *time_word = static_cast<uint16_t>((tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2));
  return 0;
}

int16_t dos_set_handle_count(int16_t n) {
  DosState& s = dos();
  std::lock_guard<std::mutex> g(s.lock);
  if (n > DOS_MAX_HANDLES) n = DOS_MAX_HANDLES;
  // A smaller request changes nothing and returns the present allowance.
  if (n > s.allowance) s.allowance = n;
  return s.allowance;
}

int16_t dos_handle_count(void) {
  DosState& s = dos();
  std::lock_guard<std::mutex> g(s.lock);
  return s.allowance;
}

int16_t dos_handles_open(void) {
  DosState& s = dos();
  std::lock_guard<std::mutex> g(s.lock);
  // Gives 5 when no file is open, for the standard handles.
  return s.in_use;
}

int16_t dos_getdcwd(int16_t drive, char* buf, uint16_t size) {
  char cwd[4096];
  if (!getcwd(cwd, sizeof cwd)) return dosrt_fail(DOS_ENOENT);
  std::string here = w16::dos_name(cwd);
  bool here_on_drive = here.size() >= 2 && here[1] == ':';
  std::string result;
  if (drive == 0) {
    // A working directory outside all drives is reported as the root of C.
    result = here_on_drive ? here : std::string("C:\\");
  } else {
    if (drive < 1 || drive > 26) return dosrt_fail(DOS_EINVAL);
    char letter = static_cast<char>('A' + drive - 1);
    char root[4] = {letter, ':', '\\', 0};
    std::string host;
    struct stat st;
    if (w16::fat_is_image_name(root)) {
      result = root;  // an image drive: its root is its current directory
    } else if (!w16::host_path(root, host) || stat(host.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
      return dosrt_fail(DOS_EINVAL);
    } else if (here_on_drive && toupper(static_cast<unsigned char>(here[0])) == letter) {
      result = here;
    } else {
      result = root;
    }
  }
  if (result.size() == 2) result += '\\';
  result[0] = static_cast<char>(toupper(static_cast<unsigned char>(result[0])));
  // The extra byte is for the terminator. On failure buf is not touched.
  if (result.size() + 1 > size) return dosrt_fail(DOS_EINVAL);
  memcpy(buf, result.c_str(), result.size() + 1);
  return 0;
}

int16_t dos_create_temp(const char* directory, char* name, uint16_t size) {
  static std::atomic<uint32_t> serial{0};
  std::string dir = directory ? directory : "";
  // A trailing colon gets no separator, so "c:" keeps meaning the current directory of that drive.
  // An empty directory stays empty and the file goes into the working directory.
  if (!dir.empty() && dir.back() != '\\' && dir.back() != '/' && dir.back() != ':') dir += '\\';
  if (!dosrt_handle_available()) return dosrt_fail(DOS_EMFILE);
  for (int attempt = 0; attempt < 4096; ++attempt) {
    // The mix only spreads the names. Uniqueness comes from O_EXCL below: a name already taken
    // leads to another attempt with the next serial.
    uint32_t v = (static_cast<uint32_t>(getpid()) * 2654435761u) ^
                 (serial.fetch_add(1) * 40503u) ^ static_cast<uint32_t>(time(nullptr));
    char leaf[16];
    // Six hex digits after two letters fill the eight characters of a DOS base name.
    snprintf(leaf, sizeof leaf, "OZ%06X.TMP", v & 0xFFFFFF);
    std::string dos_path = dir + leaf;
    // Checked before the open, so a name too long for the caller's buffer leaves no file behind.
    if (dos_path.size() + 1 > size || dos_path.size() >= DOS_PATH_MAX) return dosrt_fail(DOS_EINVAL);
    std::string host;
    if (!w16::host_path(dos_path.c_str(), host)) return dosrt_fail(DOS_ENOENT);
    int fd = open(host.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return dosrt_fail_host();
    }
    int16_t h = dosrt_register(fd, 2, DOS_SH_DENYRW, false);
    if (h < 0) {
      // dosrt_register has closed the descriptor already; only the new, still empty file is left
      // to remove.
      unlink(host.c_str());
      return -1;
    }
    memcpy(name, dos_path.c_str(), dos_path.size() + 1);
    return h;
  }
  return dosrt_fail(DOS_EEXIST);
}

// Answers 0 to every query: no network service is offered.
HMODULE WNetGetCaps(WORD) { return 0; }

}  // extern "C"

namespace w16 {
uint32_t dos_seek_count() { return seek_count.load(); }
void dos_seek_count_reset() { seek_count.store(0); }
}  // namespace w16
