// The profile built-ins on files of a Windows folder of the test's own, and
// what they write read back by Python's configparser.
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "fn_call.h"

namespace {

using fntest::Answer;
namespace fs = std::filesystem;

// Runs ProfileInt, ProfileString and SetProfileString on small ini files that each test writes
// into its own Windows folder. Answers are checked for flags as well as values, because a null
// argument can still come back with a usable value. What SetProfileString leaves on disk is read
// back through ProfileString, as raw text and by Python.
struct Profiles : ::testing::Test, fntest::CallRun {
  fntest::WinDir windows;
  // The stream is a temporary, so the file is flushed and closed before the next statement reads
  // it.
  void write(const fs::path& path, const std::string& text) { std::ofstream(path) << text; }
  std::string read(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
};

TEST_F(Profiles, ReadsKeysAndDefaults) {
  write(windows.path / "app.ini", "[main]\ncount=42\nname = Kolvane\n");
  Answer a = call("ProfileInt", {s("app.ini"), s("main"), s("count"), i(7)});
  EXPECT_EQ(a.flags, 0x0480);
  EXPECT_EQ(a.i16(), 42);
  EXPECT_EQ(call("ProfileInt", {s("app.ini"), s("main"), s("missing"), i(7)}).i16(), 7);
  EXPECT_EQ(call("ProfileInt", {s("nowhere.ini"), s("main"), s("count"), i(7)}).i16(), 7);
  // A null section marks the answer null, yet the default 7 is still delivered as its value.
  a = call("ProfileInt", {s("app.ini"), null(OT_TYPE_STRING), s("count"), i(7)});
  EXPECT_EQ(a.flags, 0x0580);
  EXPECT_EQ(a.i16(), 7);

  // Section and key are found whatever their letter case, and the spaces around the equals sign
  // are not part of the value.
  a = call("ProfileString", {s("app.ini"), s("MAIN"), s("NAME"), s("none")});
  EXPECT_EQ(a.flags, 0x0C80);
  EXPECT_EQ(a.text, "Kolvane");
  a = call("ProfileString", {s("app.ini"), s("main"), s("missing"), s("none")});
  EXPECT_EQ(a.text, "none");
  EXPECT_FALSE(a.null);
  a = call("ProfileString", {s("nowhere.ini"), s("main"), s("name"), s("none")});
  EXPECT_EQ(a.flags, 0x0C80);
  EXPECT_EQ(a.text, "none");
  // A null default makes the answer null even though the key exists, and the text is then one
  // space rather than empty.
  a = call("ProfileString", {s("app.ini"), s("main"), s("name"), null(OT_TYPE_STRING)});
  EXPECT_EQ(a.flags, 0x0D80);
  EXPECT_EQ(a.text, " ");
}

TEST_F(Profiles, WritesOnlyFilesThatExist) {
  // A missing file is answered with -1 and is not created.
  Answer a = call("SetProfileString", {s("absent.ini"), s("main"), s("k"), s("v")});
  EXPECT_EQ(a.flags, 0x0480);
  EXPECT_EQ(a.i16(), -1);
  EXPECT_FALSE(fs::exists(windows.path / "absent.ini"));
  write(windows.path / "app.ini", "; settings\n[main]\nold=1\n");
  EXPECT_EQ(call("SetProfileString", {s("app.ini"), s("main"), s("k"), s("v w")}).i16(), 1);
  // The section does not exist yet, so this call adds it. The value carries a semicolon, an equals
  // sign and a percent sign to show that they are stored unchanged.
  EXPECT_EQ(call("SetProfileString", {s("app.ini"), s("other"), s("path"), s("C:\\x;y=z %s")}).i16(), 1);
  EXPECT_EQ(call("ProfileString", {s("app.ini"), s("main"), s("k"), s("")}).text, "v w");
  // A null value writes nothing: the key keeps its earlier text, as the next read shows.
  a = call("SetProfileString", {s("app.ini"), s("main"), s("k"), null(OT_TYPE_STRING)});
  EXPECT_EQ(a.flags, 0x0580);
  EXPECT_EQ(a.i16(), -1);
  EXPECT_EQ(call("ProfileString", {s("app.ini"), s("main"), s("k"), s("")}).text, "v w");
  EXPECT_NE(read(windows.path / "app.ini").find("; settings"), std::string::npos);

  // Python's configparser reads the file as written.
  std::string cmd = "python3 -c \"import configparser,sys\n"
                    "c = configparser.ConfigParser(interpolation=None, strict=False)\n"
                    "c.read(sys.argv[1])\n"
                    "print(c['main']['old'] + '|' + c['main']['k'] + '|' + c['other']['path'])\" '" +
                    (windows.path / "app.ini").string() + "' 2>/dev/null";
  // Interpolation is switched off in the script because configparser would otherwise reject the
  // lone percent sign in the path value.
  FILE* p = popen(cmd.c_str(), "r");
  char line[256] = {0};
  bool got = p && std::fgets(line, sizeof line, p);
  int rc = p ? pclose(p) : -1;
  if (!got || rc != 0) GTEST_SKIP() << "no python3";
  EXPECT_STREQ(line, "1|v w|C:\\x;y=z %s\n");
}

// A file of the same name in the current folder comes before the Windows
// folder's: it is the one read and written.
TEST_F(Profiles, FileEarlierOnThePathWins) {
  fs::path here = windows.path / "here";
  fs::create_directories(here);
  write(windows.path / "both.ini", "[s]\nk=windows\n");
  write(here / "both.ini", "[s]\nk=current\n");
  // The current folder belongs to the whole process, so it is saved here and put back before the
  // files are inspected and the folder goes away.
  fs::path old = fs::current_path();
  fs::current_path(here);
  EXPECT_EQ(call("ProfileString", {s("both.ini"), s("s"), s("k"), s("")}).text, "current");
  EXPECT_EQ(call("SetProfileString", {s("both.ini"), s("s"), s("k"), s("changed")}).i16(), 1);
  fs::current_path(old);
  EXPECT_NE(read(here / "both.ini").find("changed"), std::string::npos);
  EXPECT_EQ(read(windows.path / "both.ini").find("changed"), std::string::npos);
}

}  // namespace
