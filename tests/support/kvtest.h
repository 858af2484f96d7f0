// Small helpers shared by the test programs.
#pragma once
#include <stdio.h>
#include <stdlib.h>
#include <string>
#include <filesystem>
#include <gtest/gtest.h>

namespace kvtest {

// A fresh temporary folder for one test, removed with everything in it when
// the object goes.
class TempDir {
 public:
  TempDir() {
    const char* base = getenv("TMPDIR");
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/kvtest.XXXXXX";
    char* p = mkdtemp(tmpl.data());
    if (!p) abort();
    path_ = p;
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// The bytes of a file; empty when it cannot be read.
inline std::string read_file(const std::string& path) {
  std::string bytes;
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return bytes;
  char buf[4096];
  for (size_t n; (n = fread(buf, 1, sizeof buf, f)) > 0;) bytes.append(buf, n);
  fclose(f);
  return bytes;
}

// Runs the built kvasm program (in the build folder's bin) on a text
// written to app.kva in the folder, writing the library `lib`; its exit
// status (-1 when the text cannot be written).
inline int kvasm(const TempDir& dir, const std::string& lib, const char* text) {
  std::string file = dir.file("app.kva");
  FILE* f = fopen(file.c_str(), "w");
  if (!f) return -1;
  fputs(text, f);
  fclose(f);
  const char* b = getenv("KV_BUILD_DIR");
  std::string cmd = "'" + std::string(b ? b : ".") + "/bin/kvasm' '" + lib + "' '" + file + "' 2>&1";
  return system(cmd.c_str());
}

}  // namespace kvtest
