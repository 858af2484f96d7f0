// DOS file handles over host file descriptors (what each call does is in
// win16/file.h; names follow win16/dosname.h, share modes win16/share.h).
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <mutex>
#include <string>
#include <vector>

#include "win16/dosname.h"
#include "win16/file.h"
#include "win16/share.h"
#include "guarded.h"

namespace {

constexpr int kMaxFiles = 255;
constexpr int kFirstHandle = 5;
constexpr UINT kError = static_cast<UINT>(-1);

enum DosError : UINT {
  kFileNotFound = 2,
  kPathNotFound = 3,
  kTooManyFiles = 4,
  kAccessDenied = 5,
  kFileExists = 80,
};

struct Slot {
  int fd = -1;
  unsigned access = 0;  // 1 read, 2 write
  w16::ShareTicket ticket;
};

struct FileTable {
  std::mutex lock;
  Slot slot[kMaxFiles + 1];
  FileTable() {
    slot[1].fd = 1;
    slot[1].access = 2;
    slot[2].fd = 2;
    slot[2].access = 2;
  }
};

FileTable& files() {
  static FileTable t;
  return t;
}

UINT dos_error_of(int e) {
  switch (e) {
    case ENOENT: return kFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG: return kPathNotFound;
    case EMFILE:
    case ENFILE: return kTooManyFiles;
    case EEXIST: return kFileExists;
    default: return kAccessDenied;
  }
}

unsigned access_bits(int access) {
  switch (access & 3) {
    case 0: return 1;
    case 1: return 2;
    default: return 3;
  }
}

// Makes an open descriptor a DOS handle: checks the share mode, then empties
// the file when asked (so that a refused open changes nothing) and takes a
// slot.  On failure the descriptor is closed.
HFILE file_adopt(int fd, int access, int share, bool truncate, UINT* err) {
  struct stat st;
  if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    close(fd);
    *err = kAccessDenied;
    return HFILE_ERROR;
  }
  w16::ShareTicket ticket;
  int share_err = 0;
  if (!w16::share_open(fd, access, share, &ticket, &share_err)) {
    close(fd);
    *err = static_cast<UINT>(share_err);
    return HFILE_ERROR;
  }
  if (truncate && S_ISREG(st.st_mode) && ftruncate(fd, 0) != 0) {
    *err = dos_error_of(errno);
    w16::share_close(&ticket);
    close(fd);
    return HFILE_ERROR;
  }
  FileTable& t = files();
  std::lock_guard<std::mutex> g(t.lock);
  for (int h = kFirstHandle; h <= kMaxFiles; ++h) {
    Slot& s = t.slot[h];
    if (s.fd < 0) {
      s.fd = fd;
      s.access = access_bits(access);
      s.ticket = ticket;
      return static_cast<HFILE>(h);
    }
  }
  w16::share_close(&ticket);
  close(fd);
  *err = kTooManyFiles;
  return HFILE_ERROR;
}

// Opens a host file as a DOS handle.
HFILE file_open_host(const std::string& host, int access, int share, bool create, bool truncate,
                     mode_t perm, UINT* err) {
  int flags = O_CLOEXEC | (create ? O_CREAT : 0);
  // Writers open for reading too where they may, so that they can hold the
  // share markers (win16/share.h).
  bool read_only = access_bits(access) == 1;
  int fd = open(host.c_str(), flags | (read_only ? O_RDONLY : O_RDWR), perm);
  if (fd < 0 && access_bits(access) == 2 && errno == EACCES)
    fd = open(host.c_str(), flags | O_WRONLY, perm);
  if (fd < 0) {
    *err = dos_error_of(errno);
    return HFILE_ERROR;
  }
  return file_adopt(fd, access, share, truncate, err);
}

// The descriptor of an open handle that allows `need` (1 read, 2 write), or -1.
int fd_for(HFILE h, unsigned need) {
  FileTable& t = files();
  std::lock_guard<std::mutex> g(t.lock);
  if (h < 0 || h > kMaxFiles) return -1;
  const Slot& s = t.slot[h];
  if (s.fd < 0 || (need & ~s.access)) return -1;
  return s.fd;
}

bool is_file(const std::string& host) {
  struct stat st;
  return stat(host.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

// The host path of a name as OpenFile opens it: a name without a folder part
// is searched for along the Windows search path when `search` is set.
bool resolve(const char* name, bool search, std::string& host) {
  if (!w16::host_path(name, host)) return false;
  if (!search || w16::has_folder(name) || is_file(host)) return true;
  std::vector<std::string> folders = {w16::windows_dir(), w16::system_dir(), w16::program_dir()};
  for (std::string& f : w16::split_folder_list(getenv("PATH"))) folders.push_back(std::move(f));
  for (const std::string& f : folders) {
    std::string cand;
    if (w16::host_path((f + "/" + name).c_str(), cand) && is_file(cand)) {
      host = cand;
      return true;
    }
  }
  return true;  // not found: the current folder's name, which fails to open
}

std::string temp_folder() {
  for (const char* var : {"TEMP", "TMP", "TMPDIR"}) {
    const char* v = getenv(var);
    std::string host;
    if (v && *v && w16::host_path(v, host)) return host;
  }
  return "/tmp";
}

// The folder GetTempFileName makes its name in, or false for a bad drive.
bool temp_name_folder(BYTE drive, std::string& folder) {
  if (!(drive & TF_FORCEDRIVE)) {
    folder = temp_folder();
    return true;
  }
  char root[] = "X:\\";
  root[0] = static_cast<char>(drive & 0x7F);
  return w16::host_path(root, folder);
}

std::string temp_base(LPCSTR prefix, unsigned number) {
  char name[16];
  char pre[4] = {0};
  if (prefix) strncpy(pre, prefix, 3);
  snprintf(name, sizeof name, "~%s%04X.TMP", pre, number & 0xFFFF);
  return name;
}

bool fits_temp_name(const std::string& dos) { return dos.size() < 144; }

// Creates a new temporary file exclusively; the descriptor, its number and
// its names, or -1.
int temp_create(BYTE drive, LPCSTR prefix, unsigned* number, std::string* host, std::string* dos) {
  std::string folder;
  if (!temp_name_folder(drive, folder)) return -1;
  unsigned start = static_cast<unsigned>(time(nullptr) ^ (getpid() << 4)) & 0xFFFF;
  for (unsigned i = 0; i < 0x10000; ++i) {
    unsigned n = (start + i) & 0xFFFF;
    if (n == 0) continue;
    std::string h = folder + "/" + temp_base(prefix, n);
    std::string d = w16::dos_name(h);
    if (!fits_temp_name(d)) return -1;
    int fd = open(h.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
      *number = n;
      *host = h;
      *dos = d;
      return fd;
    }
    if (errno != EEXIST) return -1;
  }
  return -1;
}

void fill_ofstruct(OFSTRUCT* of) {
  memset(of, 0, sizeof *of);
  of->cBytes = sizeof(OFSTRUCT);
  of->fFixedDisk = 1;
}

}  // namespace

static HFILE file_open(LPCSTR name, LPOFSTRUCT of, UINT style) {
  if (!of) return HFILE_ERROR;
  char given[OFS_MAXPATHNAME];
  if (style & OF_REOPEN) {
    memcpy(given, of->szPathName, sizeof given);
    given[sizeof given - 1] = 0;
    name = given;
  }
  fill_ofstruct(of);
  bool search = !(style & (OF_CREATE | OF_PARSE | OF_DELETE | OF_REOPEN));
  std::string host;
  if (!name || !resolve(name, search, host)) {
    of->nErrCode = kPathNotFound;
    return HFILE_ERROR;
  }
  std::string full = w16::dos_name(host);
  if (full.size() >= OFS_MAXPATHNAME) {
    of->nErrCode = kPathNotFound;
    return HFILE_ERROR;
  }
  memcpy(of->szPathName, full.c_str(), full.size() + 1);
  if (style & OF_PARSE) return 0;
  if (style & OF_DELETE) {
    if (unlink(host.c_str()) != 0) {
      of->nErrCode = dos_error_of(errno);
      return HFILE_ERROR;
    }
    return 1;
  }
  int access = style & 3;
  int share = style & 0x70;
  bool create = (style & OF_CREATE) && !(style & OF_EXIST);
  UINT err = 0;
  HFILE h = file_open_host(host, access, share, create, create, 0644, &err);
  if (h == HFILE_ERROR) {
    of->nErrCode = err;
    return HFILE_ERROR;
  }
  if (style & OF_EXIST) _lclose(h);
  return h;
}

static HFILE file_lcreat(LPCSTR path, int16_t attribute) {
  std::string host;
  if (!path || !w16::host_path(path, host)) return HFILE_ERROR;
  UINT err = 0;
  return file_open_host(host, OF_READWRITE, OF_SHARE_COMPAT, true, true,
                        (attribute & 1) ? 0444 : 0644, &err);
}

static HFILE file_lopen(LPCSTR path, int16_t mode) {
  std::string host;
  if (!path || !w16::host_path(path, host)) return HFILE_ERROR;
  UINT err = 0;
  return file_open_host(host, mode & 3, mode & 0x70, false, false, 0, &err);
}

// Moves up to count bytes; the bytes moved (fewer at the end of the file, or
// when an error follows some bytes), -1 on an error before any.
static LONG file_read(HFILE h, void* buffer, uint32_t count) {
  int fd = fd_for(h, 1);
  if (fd < 0 || (!buffer && count)) return -1;
  char* p = static_cast<char*>(buffer);
  uint32_t done = 0;
  while (done < count) {
    ssize_t n = read(fd, p + done, count - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return done ? static_cast<LONG>(done) : -1;
    if (n == 0) break;
    done += static_cast<uint32_t>(n);
  }
  return static_cast<LONG>(done);
}

static LONG file_write(HFILE h, const void* data, uint32_t count) {
  int fd = fd_for(h, 2);
  if (fd < 0 || (!data && count)) return -1;
  const char* p = static_cast<const char*>(data);
  uint32_t done = 0;
  while (done < count) {
    ssize_t n = write(fd, p + done, count - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return done ? static_cast<LONG>(done) : -1;
    done += static_cast<uint32_t>(n);
  }
  return static_cast<LONG>(done);
}

extern "C" UINT _lread(HFILE h, void* buffer, UINT count) {
  LONG n = file_read(h, buffer, count);
  return n < 0 ? kError : static_cast<UINT>(n);
}

extern "C" UINT _lwrite(HFILE h, const void* data, UINT count) {
  LONG n = file_write(h, data, count);
  return n < 0 ? kError : static_cast<UINT>(n);
}

extern "C" LONG _hread(HFILE h, void* buffer, LONG count) {
  return count < 0 ? -1 : file_read(h, buffer, static_cast<uint32_t>(count));
}

extern "C" LONG _hwrite(HFILE h, const void* data, LONG count) {
  return count < 0 ? -1 : file_write(h, data, static_cast<uint32_t>(count));
}

extern "C" LONG _llseek(HFILE h, LONG offset, int16_t origin) {
  int fd = fd_for(h, 0);
  if (fd < 0 || origin < 0 || origin > 2) return -1;
  static_assert(SEEK_SET == 0 && SEEK_CUR == 1 && SEEK_END == 2, "DOS seek origins");
  off_t r = lseek(fd, offset, origin);
  if (r < 0 || r > INT32_MAX) return -1;
  return static_cast<LONG>(r);
}

extern "C" HFILE _lclose(HFILE h) {
  FileTable& t = files();
  std::lock_guard<std::mutex> g(t.lock);
  if (h < 3 || h > kMaxFiles || t.slot[h].fd < 0) return HFILE_ERROR;
  Slot& s = t.slot[h];
  w16::share_close(&s.ticket);
  int rc = close(s.fd);
  s = Slot{};
  return rc == 0 ? 0 : HFILE_ERROR;
}

static int16_t file_temp_name(BYTE drive, LPCSTR prefix, UINT unique, LPSTR temp_file) {
  if (!temp_file) return 0;
  if (unique != 0) {
    std::string folder;
    if (!temp_name_folder(drive, folder)) return 0;
    std::string dos = w16::dos_name(folder + "/" + temp_base(prefix, unique));
    if (!fits_temp_name(dos)) return 0;
    memcpy(temp_file, dos.c_str(), dos.size() + 1);
    return static_cast<int16_t>(unique);
  }
  unsigned number;
  std::string host, dos;
  int fd = temp_create(drive, prefix, &number, &host, &dos);
  if (fd < 0) return 0;
  close(fd);
  memcpy(temp_file, dos.c_str(), dos.size() + 1);
  return static_cast<int16_t>(number);
}

static BYTE file_temp_drive() {
  std::string dos = w16::dos_name(temp_folder());
  if (dos.size() >= 2 && dos[1] == ':') return static_cast<BYTE>(dos[0]);
  return 'C';
}

namespace w16 {

HFILE temp_file_create(BYTE drive, LPCSTR prefix, LPSTR out_name) try {
  if (!out_name) return HFILE_ERROR;
  unsigned number;
  std::string host, dos;
  int fd = temp_create(drive, prefix, &number, &host, &dos);
  if (fd < 0) return HFILE_ERROR;
  UINT err = 0;
  HFILE h = file_adopt(fd, OF_READWRITE, OF_SHARE_EXCLUSIVE, false, &err);
  if (h == HFILE_ERROR) {
    unlink(host.c_str());
    return HFILE_ERROR;
  }
  memcpy(out_name, dos.c_str(), dos.size() + 1);
  return h;
} catch (...) {
  return HFILE_ERROR;
}

}  // namespace w16

extern "C" HFILE OpenFile(LPCSTR name, LPOFSTRUCT of, UINT style) {
  return w16::guarded<HFILE>(HFILE_ERROR, [&] { return file_open(name, of, style); });
}

extern "C" HFILE _lcreat(LPCSTR path, int16_t attribute) {
  return w16::guarded<HFILE>(HFILE_ERROR, [&] { return file_lcreat(path, attribute); });
}

extern "C" HFILE _lopen(LPCSTR path, int16_t mode) {
  return w16::guarded<HFILE>(HFILE_ERROR, [&] { return file_lopen(path, mode); });
}

extern "C" int16_t GetTempFileName(BYTE drive, LPCSTR prefix, UINT unique, LPSTR temp_file) {
  return w16::guarded<int16_t>(0, [&] { return file_temp_name(drive, prefix, unique, temp_file); });
}

extern "C" BYTE GetTempDrive(char) {
  return w16::guarded<BYTE>('C', [&] { return file_temp_drive(); });
}
