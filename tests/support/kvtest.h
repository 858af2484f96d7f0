// Small helpers shared by the test programs.
#pragma once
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

}  // namespace kvtest
