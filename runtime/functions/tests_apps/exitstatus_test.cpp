// The exit status of a built executable after a run-time error: one that
// the application's systemerror event took is part of the run, which goes
// on (the input closes its window: status 0; had the run stopped, the input
// would fail and the status be 3); one that nothing took ends the run with
// its box and status 1.
#include <gtest/gtest.h>

#include <string>

#include "program_support.h"

namespace {

using namespace progtest;

// An open event that opens the window and then reads a field of an object
// that is not there (R0002); with the systemerror script or without it.
const char* kOops = R"(object application oops
  uses main
  global message message new
  global nothing message
  script open
        push_shared_globref_lv global main     ; Open(main)
        sysfunccall builtin open 1
        pop_n_times 1
        pop
        push_shared_var 1                      ; nothing.returnvalue: a null object reference
        push_const_ref member message.returnvalue
        dot
        pop
        return 0 0
  end script
SYSTEMERROR
end
object window main
  global main main
  set title "Oops"
  set visible 1
  set enabled 1
  set titlebar 1
  set controlmenu 1
  set width 800
  set height 400
  set backcolor 12632256
end
)";

TEST(ExitStatus, AnErrorTheSystemErrorEventTookLeavesTheStatusToTheRun) {
  kvtest::TempDir dir;
  write_file(dir.file("input.txt"), "wait \"Oops\"\nclick \"Oops\" 8 8 frame double\n");
  struct Case {
    const char* name;
    const char* systemerror;  // the script, or nothing
    int status;
    bool box;                 // the error's box on standard error
    bool event_ran;           // the systemerror event took the error
  } cases[] = {
      {"taken", "  script systemerror\n        return 0 0\n  end script", 0, false, true},
      {"untaken", "", 1, true, false},
  };
  for (const Case& c : cases) {
    std::string text = kOops;
    text.replace(text.find("SYSTEMERROR"), 11, c.systemerror);
    write_file(dir.file(std::string(c.name) + ".kva"), text);
    ASSERT_TRUE(build_exe(dir, dir.file(std::string(c.name) + ".kva"), c.name))
        << read_file(dir.file(std::string(c.name) + ".build"));
    int status = run_exe(dir, c.name, "KV_SCRIPTED_INPUT='" + dir.file("input.txt") + "'", "/kvdebug");
    std::string out = read_file(dir.file(std::string(c.name) + ".out"));
    EXPECT_EQ(status, c.status) << c.name << "\n" << out;
    EXPECT_EQ(out.find("(R0002)] Application terminated.") != std::string::npos, c.box) << c.name << "\n" << out;
    std::string trace = read_file(dir.file(std::string(c.name) + ".dbg"));
    EXPECT_EQ(count_of(trace, "Executing\tevent script\tSYSTEMERROR") == 1, c.event_ran) << c.name << "\n" << trace;
  }
}

}  // namespace
