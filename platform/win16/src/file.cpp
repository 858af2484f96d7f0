// DOS file handles over host file descriptors.  Handles 1 and 2 are standard
// output and standard error; the name "nul" discards what is written.
#include <fcntl.h>
#include <mutex>
#include <string.h>
#include <strings.h>
#include <unistd.h>
#include "win16/kernel.h"

namespace {
constexpr int kMaxFiles = 255;
struct FileTable {
  std::mutex lock;
  int fd[kMaxFiles + 1];
  FileTable() {
    for (int& f : fd) f = -1;
    fd[1] = 1;
    fd[2] = 2;
  }
};
FileTable& files() {
  static FileTable t;
  return t;
}
}  // namespace

extern "C" HFILE _lcreat(LPCSTR path, int16_t) {
  if (!path) return HFILE_ERROR;
  const char* host = strcasecmp(path, "nul") == 0 ? "/dev/null" : path;
  int fd = open(host, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return HFILE_ERROR;
  FileTable& t = files();
  std::lock_guard<std::mutex> g(t.lock);
  for (int h = 5; h <= kMaxFiles; ++h) {
    if (t.fd[h] < 0) {
      t.fd[h] = fd;
      return static_cast<HFILE>(h);
    }
  }
  close(fd);
  return HFILE_ERROR;
}

extern "C" UINT _lwrite(HFILE h, const void* data, UINT count) {
  int fd;
  {
    FileTable& t = files();
    std::lock_guard<std::mutex> g(t.lock);
    if (h < 0 || h > kMaxFiles || t.fd[h] < 0) return static_cast<UINT>(-1);
    fd = t.fd[h];
  }
  const char* p = static_cast<const char*>(data);
  UINT done = 0;
  while (done < count) {
    ssize_t n = write(fd, p + done, count - done);
    if (n <= 0) return done ? done : static_cast<UINT>(-1);
    done += static_cast<UINT>(n);
  }
  return done;
}

extern "C" HFILE _lclose(HFILE h) {
  FileTable& t = files();
  std::lock_guard<std::mutex> g(t.lock);
  if (h < 3 || h > kMaxFiles || t.fd[h] < 0) return HFILE_ERROR;
  close(t.fd[h]);
  t.fd[h] = -1;
  return 0;
}
