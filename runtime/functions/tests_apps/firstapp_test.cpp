// The first application (apps/first) as a person runs it: kvasm builds its
// executable, which runs as a program of its own with screenshots and
// scripted input (press the button, then close the window by a double click
// on its system-menu box) and ends with exit status 0.  The window's
// pictures are compared region by region (Python's zlib reads the PNG
// files): at show the button and the first text, at close the new text,
// which is what the same window shows when it starts with that text.  With
// the trace switch, the trace beside the executable shows the clicked event
// once.
#include <gtest/gtest.h>

#include <string>

#include "program_support.h"

namespace {

using namespace progtest;

struct Picture {
  std::string shown, closed;
};

TEST(FirstApplication, RunsFromItsExecutableAsAPersonWouldUseIt) {
  if (!have_python()) GTEST_SKIP() << "python3 is not installed";
  std::string apps = apps_dir() + "/first";
  kvtest::TempDir dir;
  std::string text = read_file(apps + "/first.kva");
  ASSERT_NE(text.find("\"Waiting\""), std::string::npos);
  // The same window starting with the new text, closed at once.
  std::string pressed = text;
  pressed.replace(pressed.find("\"Waiting\""), 9, "\"Pressed\"");
  write_file(dir.file("pressed.kva"), pressed);
  write_file(dir.file("close.txt"), "wait \"First\"\nclick \"First\" 8 8 frame double\n");
  auto build_and_run = [&](const std::string& kva, const std::string& name, const std::string& input) {
    std::string shots = dir.file(name + "-shots");
    EXPECT_EQ(shell("mkdir -p '" + shots + "'"), 0);
    EXPECT_TRUE(build_exe(dir, kva, name)) << read_file(dir.file(name + ".build"));
    int status = run_exe(dir, name, "KV_SCREENSHOTS='" + shots + "' KV_SCRIPTED_INPUT='" + input + "'", "/kvdebug");
    EXPECT_EQ(status, 0) << read_file(dir.file(name + ".out"));
    return Picture{file_ending(shots, "-shown.png"), file_ending(shots, "-closed.png")};
  };
  Picture a = build_and_run(apps + "/first.kva", "first", apps + "/input.txt");
  Picture b = build_and_run(dir.file("pressed.kva"), "again", dir.file("close.txt"));
  ASSERT_FALSE(a.shown.empty());
  ASSERT_FALSE(a.closed.empty());
  ASSERT_FALSE(b.shown.empty());
  // The trace beside the executable: the clicked event once.
  std::string trace = read_file(dir.file("first.dbg"));
  EXPECT_EQ(count_of(trace, "Executing\tevent script\tCLICKED for class PRESSBUTTON"), 1u) << trace;
  Pictures pictures(dir);
  auto compare = [&](const std::string& one, const std::string& two, const char* box) {
    return pictures.compare(one, two, box);
  };
  // Regions of the 300 x 160 picture: the button, the static text.
  const char* button = "18 38 86 24";
  const char* note = "18 78 150 22";
  std::string r = compare(a.shown, b.shown, button);
  EXPECT_EQ(r.rfind("same", 0), 0u) << "the button at show: " << r;
  EXPECT_EQ(r.find("inked 0"), std::string::npos) << "the button is drawn: " << r;
  r = compare(a.shown, a.closed, note);
  EXPECT_EQ(r.rfind("differ", 0), 0u) << "the text changed on screen: " << r;
  EXPECT_EQ(r.find("inked 0"), std::string::npos) << "the first text is drawn: " << r;
  r = compare(a.closed, b.shown, note);
  EXPECT_EQ(r.rfind("same", 0), 0u) << "at close the new text: " << r;
  // A damaged copy (its container cut short) ends after the start-up error,
  // which reaches standard error, with status 1.
  std::string cut = dir.file("cut");
  ASSERT_EQ(shell("cp '" + dir.file("first") + "' '" + cut + "' && truncate -s -200 '" + cut + "'"), 0);
  EXPECT_EQ(shell("cd '" + dir.path() + "' && ASAN_OPTIONS=detect_leaks=1 timeout 60 '" + cut + "' 2> '" + cut +
                  ".err'"),
            1);
  std::string err = read_file(cut + ".err");
  EXPECT_NE(err.find("(R0050)] Application terminated."), std::string::npos) << err;
}

}  // namespace
