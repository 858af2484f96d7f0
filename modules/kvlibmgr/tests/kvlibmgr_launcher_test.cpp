// The output of an executable build with a launcher program: the program's
// bytes come first and unchanged, the container follows and opens as a
// library; a launcher that cannot be read fails the close.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <string>

#include "kvlibmgr.h"
#include "kvtest.h"

namespace {

std::string slurp(const std::string& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(LibMgrLauncher, TheExecutableIsTheLauncherThenTheContainer) {
  kvtest::TempDir dir;
  std::string launcher = dir.file("launch"), exe = dir.file("sales");
  std::string program("#!/bin/sh\nexit 0\n\0binary\xff", 24);
  std::ofstream(launcher, std::ios::binary) << program;
  DWORD out = LM_CREATE_OUTPUT(nullptr, exe.c_str(), (DWORD)(uintptr_t)launcher.c_str(), 0);
  ASSERT_NE(out, 0u);
  ASSERT_EQ(LM_OPEN_ENTRY(out, "ob.exe", LM_ENTRY_WRITE, 0), LM_OK);
  ASSERT_EQ(LM_WRITE(out, "manifest", 8), 8u);
  LM_CLOSE_ENTRY(out);
  ASSERT_EQ(LM_CLOSE_OUTPUT(out), LM_OK);
  std::string bytes = slurp(exe);
  ASSERT_GT(bytes.size(), program.size());
  EXPECT_EQ(bytes.substr(0, program.size()), program);
  EXPECT_EQ(bytes.substr(program.size(), 8), std::string("KVLIBRY\x1A"));
  struct stat sb;
  ASSERT_EQ(stat(exe.c_str(), &sb), 0);
  EXPECT_TRUE(sb.st_mode & S_IXUSR);
  // The container opens as a library and keeps the prefix when changed.
  DWORD h = LM_OPEN_LIBRARY(nullptr, exe.c_str(), LM_MODE_READ_WRITE, 0, 0);
  ASSERT_NE(h, 0u);
  char buf[16] = {};
  ASSERT_EQ(LM_OPEN_ENTRY(h, "ob.exe", LM_ENTRY_READ, 0), LM_OK);
  EXPECT_EQ(LM_READ(h, buf, sizeof buf), 8u);
  EXPECT_STREQ(buf, "manifest");
  ASSERT_EQ(LM_OPEN_ENTRY(h, "more", LM_ENTRY_WRITE, 0), LM_OK);
  ASSERT_EQ(LM_WRITE(h, "x", 1), 1u);
  EXPECT_EQ(LM_CLOSE_LIBRARY(h), LM_OK);
  EXPECT_EQ(slurp(exe).substr(0, program.size()), program);
}

TEST(LibMgrLauncher, AMissingLauncherFailsTheClose) {
  kvtest::TempDir dir;
  std::string missing = dir.file("none"), exe = dir.file("sales");
  DWORD out = LM_CREATE_OUTPUT(nullptr, exe.c_str(), (DWORD)(uintptr_t)missing.c_str(), 0);
  ASSERT_NE(out, 0u);
  EXPECT_EQ(LM_CLOSE_OUTPUT(out), LM_ERR_WRITE);
  struct stat sb;
  EXPECT_NE(stat(exe.c_str(), &sb), 0);
}

}  // namespace
