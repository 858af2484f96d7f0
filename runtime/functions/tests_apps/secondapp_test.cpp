// The second application (apps/second) as a person runs it: kvasm builds its
// executable, which runs with its scripted input (type a name, Tab to the
// list and move in it, check "Keep open" with the space bar, choose the
// second size, ask for a text in the response window and press Enter there,
// try to close while "Keep open" holds the window, uncheck it and close) and
// ends with exit status 0.  Its snap pictures are compared region by region
// with each other (the parts that must not move) and with a picture of the
// same form started in the state the input leads to (the texts that must
// appear).  A broken input ends the run with the failed step named and a
// status of its own.
#include <gtest/gtest.h>

#include <string>

#include "program_support.h"

namespace {

using namespace progtest;

// Regions of the form's 360 x 220 picture (its client area starts at (1, 21)).
const char* kNameEdit = "65 29 200 20";
const char* kList = "9 57 120 92";
const char* kKeepCheck = "145 57 120 20";
const char* kSizeGroup = "145 81 120 68";
const char* kAskButton = "9 161 80 24";
const char* kAnswer = "97 165 240 16";
const char* kState = "9 193 300 16";
// The edit of the response window's 240 x 120 picture.
const char* kAnswerEdit = "9 49 220 20";

std::string replaced(std::string text, const std::string& from, const std::string& to) {
  size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

TEST(SecondApplication, RunsFromItsExecutableAsAPersonWouldUseIt) {
  if (!have_python()) GTEST_SKIP() << "python3 is not installed";
  std::string apps = apps_dir() + "/second";
  kvtest::TempDir dir;
  std::string shots = dir.file("shots"), same = dir.file("same-shots");
  ASSERT_EQ(shell("mkdir -p '" + shots + "' '" + same + "'"), 0);
  ASSERT_TRUE(build_exe(dir, apps + "/second.kva", "second")) << read_file(dir.file("second.build"));
  EXPECT_EQ(run_exe(dir, "second", "KV_SCREENSHOTS='" + shots + "' KV_SCRIPTED_INPUT='" + apps + "/input.txt'"), 0)
      << read_file(dir.file("second.out"));
  // The same form started where the input leaves it: the answer given, "Keep
  // open" checked, the second size chosen.
  std::string text = read_file(apps + "/second.kva");
  text = replaced(text, "set text \"(no answer yet)\"", "set text \"Lovelace\"");
  text = replaced(text, "set text \"Free to close\"", "set text \"Kept open\"");
  text = replaced(text, "set automatic 1\n    set taborder 30", "set automatic 1\n    set checked 1\n    set taborder 30");
  text = replaced(text, "set checked 1\n    set taborder 40", "set taborder 40");
  text = replaced(text, "set automatic 1\n    set taborder 50", "set automatic 1\n    set checked 1\n    set taborder 50");
  write_file(dir.file("same.kva"), text);
  write_file(dir.file("same.txt"), "wait \"Second\"\nsnap same\nbutton \"Second\"/1005\nclick \"Second\" 8 8 frame double\n");
  ASSERT_TRUE(build_exe(dir, dir.file("same.kva"), "same")) << read_file(dir.file("same.build"));
  EXPECT_EQ(run_exe(dir, "same", "KV_SCREENSHOTS='" + same + "' KV_SCRIPTED_INPUT='" + dir.file("same.txt") + "'"), 0)
      << read_file(dir.file("same.out"));

  auto form = [&](const char* snap) { return file_ending(shots, "-" + std::string(snap) + ".png"); };
  std::string opened = form("opened"), checked = form("checked"), answered = form("answered"),
              refused = form("refused"), reference = file_ending(same, "-same.png");
  // Asking: a picture of the form and one of the response window, made later.
  std::vector<std::string> asking = files_ending(shots, "-asking.png");
  for (const std::string& p : {opened, checked, answered, refused, reference}) ASSERT_FALSE(p.empty());
  ASSERT_EQ(asking.size(), 2u);
  Pictures pictures(dir);
  struct Check {
    std::string one, two;
    const char* box;
    bool same;
    const char* what;
  } checks[] = {
      // The parts that must not move.
      {opened, reference, kList, true, "the list at the start"},
      {opened, checked, kAskButton, true, "the button while the form is used"},
      {opened, answered, kNameEdit, false, "the name typed"},
      {opened, checked, kList, false, "an item chosen in the list"},
      {opened, checked, kState, false, "the check box's script ran"},
      // The texts that must appear.
      {checked, reference, kState, true, "Kept open: the new state, read by the clicked script"},
      {answered, reference, kAnswer, true, "the answer returned by the response window"},
      {answered, reference, kKeepCheck, true, "the check box checked"},
      {answered, reference, kSizeGroup, true, "the second size chosen"},
      {answered, refused, kState, false, "the close query's refusal"},
      {answered, refused, kAnswer, true, "the window kept as it was"},
  };
  for (const Check& c : checks) {
    std::string r = pictures.compare(c.one, c.two, c.box);
    EXPECT_EQ(r.rfind(c.same ? "same" : "differ", 0), 0u) << c.what << ": " << r;
    EXPECT_EQ(r.find("inked 0"), std::string::npos) << c.what << " is drawn: " << r;
  }
  // The response window with the text typed into it.
  std::string r = pictures.compare(asking[1], asking[1], kAnswerEdit);
  EXPECT_EQ(r.find("inked 0"), std::string::npos) << "the answer typed: " << r;
}

// A broken input never leaves the program waiting: a failed step ends the
// run with the step and its line named and status 3; an input that ends
// while the program still waits ends it with status 4.  Without input and
// without a terminal the program says that it waits and how to give it.
TEST(SecondApplication, ABrokenInputEndsTheRunWithItsOwnStatus) {
  std::string apps = apps_dir() + "/second";
  kvtest::TempDir dir;
  ASSERT_TRUE(build_exe(dir, apps + "/second.kva", "second")) << read_file(dir.file("second.build"));
  struct Case {
    const char* input;
    int status;
    const char* said;
  } cases[] = {
      {"wait \"Second\"\ntype Ada\n  button \"Second\"/1999\nsnap never\n", 3,
       "scripted input: line 3: button \"Second\"/1999: no window \"Second\"/1999"},
      {"wait \"Second\"\nbutton \"Second\"/1009\nwait \"Ask\"\nlist \"Ask\"/1001 0\n", 3,
       "scripted input: line 4: list \"Ask\"/1001 0: no such list item: 0"},
      {"wait \"Second\"\nkeys CTRL+NOPE\n", 3, "scripted input: line 2: keys CTRL+NOPE: no such key: NOPE"},
      {"wait \"Second\"\ntype Ada\n", 4, "every step of"},
  };
  for (const Case& c : cases) {
    write_file(dir.file("broken.txt"), c.input);
    EXPECT_EQ(run_exe(dir, "second", "KV_SCRIPTED_INPUT='" + dir.file("broken.txt") + "'"), c.status) << c.input;
    std::string out = read_file(dir.file("second.out"));
    EXPECT_NE(out.find(c.said), std::string::npos) << out;
    EXPECT_NE(out.find("the run ends (exit status " + std::to_string(c.status) + ")"), std::string::npos) << out;
  }
  // Nobody there: the program says so, and waits until it is ended.
  EXPECT_EQ(shell("cd '" + dir.path() + "' && timeout 5 '" + dir.file("second") + "' > '" + dir.file("alone.out") +
                  "' 2>&1 < /dev/null"),
            124);
  std::string out = read_file(dir.file("alone.out"));
  EXPECT_NE(out.find("the program waits for input"), std::string::npos) << out;
  EXPECT_NE(out.find("KV_SCRIPTED_INPUT"), std::string::npos) << out;
}

}  // namespace
