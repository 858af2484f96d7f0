// The kill harness of the crash trials: a child process (the test program
// itself, started with posix_spawn on one test with its orders in the
// environment) counts its writes to the database file and is killed just
// before the k-th; it reports lines to the parent on a pipe.
//
// The counting stands in front of the C library's write, pwrite and fsync
// for every caller in the process (the platform's file layer included);
// fsync does nothing while counting.  Those three are defined here, so
// exactly one source file of a test program includes this header.
#pragma once
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace killharness {

// Counting: armed, the writes counted so far, the write to die before (0
// none), the counts at which the header page (offset 0) was written, and the
// host path of the database file.
inline bool armed;
inline uint32_t writes, kill_at;
// Every fsync of the process, armed or not.
inline uint32_t syncs;
inline std::vector<uint32_t> header_writes;
inline std::string db_host;

inline bool is_db_fd(int fd) {
  char link[64], path[4096];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  ssize_t n = readlink(link, path, sizeof path - 1);
  if (n <= 0) return false;
  path[n] = 0;
  return db_host == path;
}

inline void count_write(int fd, off_t at) {
  if (!armed || !is_db_fd(fd)) return;
  ++writes;
  if (writes == kill_at) raise(SIGKILL);
  if (at == 0) header_writes.push_back(writes);
  if (getenv("KV_TRIAL_TRACE_WRITES")) fprintf(stderr, "write %u at %ld\n", writes, static_cast<long>(at));
}

// A line to the parent.
inline void report(const std::string& line) {
  static int fd = getenv("KV_TRIAL_FD") ? atoi(getenv("KV_TRIAL_FD")) : -1;
  std::string s = line + "\n";
  if (fd >= 0) syscall(SYS_write, fd, s.data(), s.size());
}

// ---- The parent --------------------------------------------------------------------
struct Outcome {
  int status = 0;  // wait status
  std::vector<std::string> lines;
};

// Runs the test `filter` of this program with the orders (KV_TRIAL_*
// variables) and collects its lines.
inline Outcome spawn(const std::map<std::string, std::string>& orders, const std::string& filter) {
  int fds[2];
  Outcome out;
  if (pipe(fds)) return out;
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e)
    if (strncmp(*e, "KV_TRIAL_", 9)) env.push_back(*e);
  for (auto& [k, v] : orders) env.push_back(k + "=" + v);
  env.push_back("KV_TRIAL_FD=" + std::to_string(fds[1]));
  std::vector<char*> envp;
  for (auto& s : env) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::string self = "/proc/self/exe", option = "--gtest_filter=" + filter;
  char* argv[] = {self.data(), option.data(), nullptr};
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addclose(&fa, fds[0]);
  pid_t pid;
  int rc = posix_spawn(&pid, "/proc/self/exe", &fa, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&fa);
  close(fds[1]);
  if (rc) {
    close(fds[0]);
    return out;
  }
  std::string all;
  char buf[4096];
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR);)
    if (n > 0) all.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  waitpid(pid, &out.status, 0);
  std::istringstream in(all);
  for (std::string line; std::getline(in, line);) out.lines.push_back(line);
  return out;
}

inline bool killed(const Outcome& o) { return WIFSIGNALED(o.status) && WTERMSIG(o.status) == SIGKILL; }

inline void clear_dir(const std::string& dir) {
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
}

}  // namespace killharness

extern "C" ssize_t write(int fd, const void* buf, size_t n) {
  killharness::count_write(fd, killharness::armed ? lseek(fd, 0, SEEK_CUR) : 1);
  return syscall(SYS_write, fd, buf, n);
}

// The DOS layer writes a page with one positioned write.
extern "C" ssize_t pwrite(int fd, const void* buf, size_t n, off_t at) {
  using Host = ssize_t (*)(int, const void*, size_t, off_t);
  static Host host = reinterpret_cast<Host>(dlsym(RTLD_NEXT, "pwrite"));
  killharness::count_write(fd, at);
  return host(fd, buf, n, at);
}

extern "C" int fsync(int fd) {
  ++killharness::syncs;
  if (killharness::armed) return 0;
  return static_cast<int>(syscall(SYS_fsync, fd));
}
