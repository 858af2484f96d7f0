/*
 * Drives the trace facility through a context that is made afresh for each test, and checks the
 * text that reaches its output file. A trace line gets there only if the context is on, its switch
 * is set and the output can be opened; the tests vary these conditions one at a time. Calls go to
 * the context passed in, except _SH_DBG_OUT, which writes through the current one, so some tests
 * clear that first to see which calls set it. The last test needs no context and checks how a
 * format directive is split into its parts.
 */
#include <stdio.h>
#include <stdlib.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <gtest/gtest.h>
#include "kvtest.h"
#include "kvutil/kvstg.h"
#include "kvutil/shdebug.h"

namespace {

// A file that cannot be opened gives an empty string, the same as an empty file; a test to which
// the difference matters has to check for it.
std::string read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// A non-empty KV_SOURCE_DIR in the environment wins over the source folder compiled in, so the
// tests can run with the sources in another place.
std::string data_file(const std::string& name) {
  const char* src = getenv("KV_SOURCE_DIR");
  if (src && *src) return std::string(src) + "/shared/tests/data/" + name;
  return (std::filesystem::path(KV_SOURCE_FOLDER "/shared/tests") / "data" / name).string();
}

// Gives each test its own storage, trace context and temporary folder. The file name is set here,
// but no output is opened until a test asks for it.
class Trace : public ::testing::Test {
 protected:
  void SetUp() override {
    stg_ = KVSTG_BEGIN(0);
    ctx_ = SH_DBG_INIT(stg_);
    ASSERT_NE(ctx_, nullptr);
    path_ = dir_.file("trace.dbg");
  }
  void TearDown() override {
    // The context was made from this storage, so it has to end first.
    SH_DBG_TERM(ctx_);
    KVSTG_END(stg_);
  }
  // Output to the test's file, tracing on with the given switches.
  void start(std::initializer_list<int16_t> switches) {
    // A failed ASSERT leaves only this helper; the calling test goes on, so the first failure
    // reported is the one to look at.
    ASSERT_EQ(SH_DBG_OUTFILE(ctx_, path_.c_str()), 1);
    for (int16_t s : switches) ASSERT_EQ(SH_DBG_SET(ctx_, s), 1);
    SH_DBG_ON(ctx_);
  }
  // Reads the file by name at this moment, usually while the context still holds it open.
  std::string output() { return read_file(path_); }

  kvtest::TempDir dir_;
  StgContext* stg_ = nullptr;
  ShTraceContext* ctx_ = nullptr;
  std::string path_;
};

}  // namespace

TEST_F(Trace, AFileWithSwitches24And30MatchesTheGoldenTrace) {
  // SH_DBG_INIT has already made the new context the current one, which _SH_DBG_OUT relies on.
  EXPECT_EQ(SH_DBG_THIS(), ctx_);
  start({30, 24});
  EXPECT_EQ(SH_DBG_ENTER(ctx_, 24, "ob_group_read"), 1);
  EXPECT_EQ(_SH_DBG_OUT(24, "group %d of %s\n", 7, "sales.kvl"), 1);
  // A line that is filtered out still returns 1; 0 is kept for lines that could not be written.
  EXPECT_EQ(_SH_DBG_OUT(31, "not traced %s\n", "x"), 1);
  EXPECT_EQ(_SH_DBG_OUT(30, "event %s\n%Iline two %ld\n", "clicked", 100000L), 1);
  EXPECT_EQ(SH_DBG_ENTER(ctx_, 30, "rt_evt_execute"), 1);
  EXPECT_EQ(SH_DBG_ENTER(ctx_, 31, "not_traced"), 1);
  // Switch 0 is never set, yet its lines pass whenever tracing is active.
  EXPECT_EQ(_SH_DBG_OUT(0, "always %u%%\n", 50), 1);
  EXPECT_EQ(SH_DBG_LEAVE(ctx_, 30, "rt_evt_execute"), 1);
  EXPECT_EQ(SH_DBG_HEADER(ctx_, 0), 0);
  EXPECT_EQ(_SH_DBG_OUT(24, "no header %.2f\n", 2.5), 1);
  EXPECT_EQ(SH_DBG_INDENT(ctx_, 0), 0);
  EXPECT_EQ(SH_DBG_LEAVE(ctx_, 24, "ob_a_function_with_a_rather_long_name_that_goes_on"), 1);
  EXPECT_EQ(_SH_DBG_OUT(30, "%-6s|%04X|%c\n", "ab", 0xBEEF, 'z'), 1);
  std::string golden = read_file(data_file("trace_golden.dbg"));
  // A golden file that is not found reads as empty, so this stops the test with a clear cause
  // before the comparison.
  ASSERT_FALSE(golden.empty());
  EXPECT_EQ(output(), golden);
}

TEST_F(Trace, SwitchTableHoldsTenSortedSwitches) {
  EXPECT_EQ(SH_DBG_ON(ctx_), 0);  // no switch set: not active
  ASSERT_EQ(SH_DBG_OUTFILE(ctx_, path_.c_str()), 1);
  EXPECT_EQ(_SH_DBG_OUT(0, "nothing\n"), 1);
  EXPECT_EQ(SH_DBG_QUERY(ctx_, 0), 0);

  const int16_t order[] = {500, -7, 30, 0, 24, -32768, 32767, 1, 2, 3, 30};
  // The earlier SH_DBG_ON returned 0 but is remembered: the first switch set makes the context
  // active without another call.
  for (int16_t s : order) EXPECT_EQ(SH_DBG_SET(ctx_, s), 1) << s;
  EXPECT_EQ(ctx_->active, 1);
  EXPECT_EQ(ctx_->switch_count, 9);  // switch 0 and the second 30 add nothing
  EXPECT_EQ(SH_DBG_SET(ctx_, 99), 1);
  EXPECT_EQ(SH_DBG_SET(ctx_, 100), 0);  // the eleventh is refused
  EXPECT_EQ(SH_DBG_SET(ctx_, 99), 1);   // one already there is fine
  // The order is by signed value, so -32768 comes first.
  const int16_t sorted[] = {-32768, -7, 1, 2, 3, 24, 30, 99, 500, 32767};
  for (int i = 0; i < 10; ++i) EXPECT_EQ(ctx_->switches[i].number, sorted[i]);
  EXPECT_EQ(SH_DBG_QUERY(ctx_, 0), 1);
  EXPECT_EQ(SH_DBG_QUERY(ctx_, -32768), 1);
  EXPECT_EQ(SH_DBG_QUERY(ctx_, 100), 0);

  EXPECT_EQ(SH_DBG_DEL(ctx_, 24), 1);
  EXPECT_EQ(SH_DBG_DEL(ctx_, 24), 0);
  EXPECT_EQ(SH_DBG_DEL(ctx_, 0), 0);
  EXPECT_EQ(SH_DBG_QUERY(ctx_, 30), 1);
  EXPECT_EQ(SH_DBG_QUERY(ctx_, 24), 0);
  // 24 is already gone, so its result is not checked here.
  for (int16_t s : sorted) SH_DBG_DEL(ctx_, s);
  EXPECT_EQ(ctx_->switch_count, 0);
  EXPECT_EQ(ctx_->active, 0);  // the last switch gone
  EXPECT_EQ(SH_DBG_OFF(ctx_), 0);
  // Unlike at the start, the last request was off, so a new switch does not activate the context.
  SH_DBG_SET(ctx_, 5);
  EXPECT_EQ(ctx_->active, 0);  // off stays off
  EXPECT_EQ(SH_DBG_ON(ctx_), 1);
  EXPECT_EQ(output(), "");
}

TEST_F(Trace, OffTracingFormatsNothing) {
  start({24});
  SH_DBG_OFF(ctx_);
  // An argument that formatting would read does no harm: nothing is formatted.
  const char* never_read = reinterpret_cast<const char*>(16);
  EXPECT_EQ(_SH_DBG_OUT(24, "%s\n", never_read), 1);
  SH_DBG_ON(ctx_);
  EXPECT_EQ(_SH_DBG_OUT(25, "%s\n", never_read), 1);  // switch not set
  EXPECT_EQ(output(), "");
  SH_DBG_SET_THIS(nullptr);
  EXPECT_EQ(_SH_DBG_OUT(0, "%s\n", never_read), 1);  // no current context
}

// The inline forms of ENTER and LEAVE do what the calls do: an inactive
// context only becomes current; an active one writes its bracket lines.
TEST_F(Trace, InlineEnterAndLeaveMatchTheCalls) {
  start({24});
  SH_DBG_OFF(ctx_);
  // With no current context, the checks below can succeed only if the inline functions set it
  // themselves, even while tracing is off.
  SH_DBG_SET_THIS(nullptr);
  EXPECT_EQ(sh_dbg_enter(ctx_, 24, "quiet"), 1);
  EXPECT_EQ(SH_DBG_THIS(), ctx_);
  SH_DBG_SET_THIS(nullptr);
  EXPECT_EQ(sh_dbg_leave(ctx_, 24, "quiet"), 1);
  EXPECT_EQ(SH_DBG_THIS(), ctx_);
  EXPECT_EQ(ctx_->indent, 0);
  // A null context is accepted and counts as success.
  EXPECT_EQ(sh_dbg_enter(nullptr, 24, "none"), 1);
  SH_DBG_ON(ctx_);
  EXPECT_EQ(sh_dbg_enter(ctx_, 24, "loud"), 1);
  // Entering indents the lines that follow by one level and leaving takes it back, so a matched
  // pair ends where it began.
  EXPECT_EQ(ctx_->indent, 1);
  EXPECT_EQ(sh_dbg_leave(ctx_, 24, "loud"), 1);
  EXPECT_EQ(ctx_->indent, 0);
  std::string text = output();
  EXPECT_NE(text.find("Entering loud"), std::string::npos) << text;
  EXPECT_NE(text.find("Leaving loud"), std::string::npos) << text;
  EXPECT_EQ(text.find("quiet"), std::string::npos) << text;
}

TEST_F(Trace, IndentationLimitsAndContinuationLines) {
  start({24});
  SH_DBG_HEADER(ctx_, 0);
  EXPECT_EQ(SH_DBG_LEAVE(ctx_, 24, "a"), 1);
  EXPECT_EQ(ctx_->indent, 0);  // never below 0
  EXPECT_EQ(SH_DBG_END_INDENT(ctx_), -1);  // this one may
  EXPECT_EQ(_SH_DBG_OUT(24, "x%Iy\n"), 1);  // 2 x -1 + 12 blanks; no indentation
  // Comes back from -1 to 0; the next two calls bring it to 2.
  EXPECT_EQ(SH_DBG_START_INDENT(ctx_), 0);
  SH_DBG_START_INDENT(ctx_);
  SH_DBG_START_INDENT(ctx_);
  EXPECT_EQ(_SH_DBG_OUT(24, "%I|\n"), 1);  // indent 2: 16 blanks
  EXPECT_EQ(output(), "Leaving a\r\nx" + std::string(10, ' ') + "y\r\n" + std::string(4, ' ') +
                          std::string(16, ' ') + "|\r\n");
  // Deep indentation goes out in pieces of the formatted writer's limit.
  ctx_->indent = 300;
  EXPECT_EQ(_SH_DBG_OUT(24, "deep\n"), 1);
  // Indent 300 makes 600 blanks, and "deep" with its line end adds 6 characters, hence 606.
  EXPECT_EQ(output().substr(output().size() - 606), std::string(600, ' ') + "deep\r\n");
}

TEST_F(Trace, TheLineBufferIsSizedByMeasuring) {
  start({24});
  SH_DBG_HEADER(ctx_, 0);
  std::string longtext(70000, 'q');  // more than one 16-bit write
  // The pieces are 300, 250, 400 and 70000 characters with three bars between them, 70953 in all.
  // The * takes its width from the arguments, so the size cannot be told from the format alone.
  EXPECT_EQ(_SH_DBG_OUT(24, "%300d|%.250d|%*s|%s\n", 5, 6, 400, "w", longtext.c_str()), 1);
  std::string want = std::string(299, ' ') + "5|" + std::string(249, '0') + "6|" +
                     std::string(399, ' ') + "w|" + longtext + "\r\n";
  EXPECT_EQ(output(), want);
  uint32_t line_size = ctx_->line_size;  // a packed field: copied, not bound
  // One less than the output because the \r is not counted: 70953 characters and the \n make
  // 70954.
  EXPECT_GE(line_size, want.size() - 1);
}

TEST_F(Trace, ArgumentsAreSteppedByTheirRealTypesAndPercentNIsRefused) {
  start({24});
  SH_DBG_HEADER(ctx_, 0);
  // The strings stand after a long and a double on purpose: if either were stepped over by the
  // wrong size, the next argument would be read from the wrong place.
  EXPECT_EQ(_SH_DBG_OUT(24, "%ld %s %d %f %s\n", 123456789L, "after-long", -2, 0.5, "end"), 1);
  int16_t target = 77;
  // %hn would store a count through the pointer. The whole line is refused, so even the harmless
  // word before it does not appear.
  EXPECT_EQ(_SH_DBG_OUT(24, "count%hn\n", &target), 0);  // refused: nothing written
  EXPECT_EQ(target, 77);
  EXPECT_EQ(output(), "123456789 after-long -2 0.500000 end\r\n");
}

TEST_F(Trace, SyncSwitchClosesAndReopensTheOutputAfterEachLine) {
  start({24});
  SH_DBG_HEADER(ctx_, 0);
  EXPECT_EQ(_SH_DBG_OUT(24, "one\n"), 1);
  // The held output is the file named: once it is moved away, lines still go
  // to the moved file until the output is reopened by name.
  std::string moved = dir_.file("moved.dbg");
  // Renaming does not disturb an open handle, and the new empty file under the old name shows when
  // the output is next opened by name.
  std::filesystem::rename(path_, moved);
  { std::ofstream(path_) << ""; }
  EXPECT_EQ(_SH_DBG_OUT(24, "two\n"), 1);
  EXPECT_EQ(read_file(moved), "one\r\ntwo\r\n");
  // Switch -1 turns on closing and reopening. It happens after the write, so "three" still reaches
  // the moved file and "four" is the first line in the new one.
  ASSERT_EQ(SH_DBG_SET(ctx_, -1), 1);
  EXPECT_EQ(_SH_DBG_OUT(24, "three\n"), 1);  // then closed and reopened by name
  EXPECT_EQ(_SH_DBG_OUT(24, "four\n"), 1);
  EXPECT_EQ(read_file(moved), "one\r\ntwo\r\nthree\r\n");
  EXPECT_EQ(output(), "four\r\n");
  EXPECT_EQ(ctx_->open_count, 1);
}

TEST_F(Trace, OpenCountsAndTheCreateFlag) {
  { std::ofstream(path_) << "old contents\n"; }
  ASSERT_EQ(SH_DBG_OUTFILE(ctx_, path_.c_str()), 1);  // the first open empties the file
  // The first open clears the create flag; later opens of the same name then append instead of
  // emptying the file.
  EXPECT_EQ(ctx_->create, 0);
  EXPECT_EQ(ctx_->open_count, 1);
  // Opens are counted, and the file is really closed only when the count is back at 0.
  EXPECT_EQ(SH_DBG_OPEN(ctx_), 1);
  EXPECT_EQ(ctx_->open_count, 2);
  EXPECT_EQ(SH_DBG_CLOSE(ctx_), 1);
  EXPECT_EQ(SH_DBG_CLOSE(ctx_), 1);
  EXPECT_EQ(ctx_->open_count, 0);
  EXPECT_EQ(ctx_->handle, HFILE_ERROR);
  SH_DBG_SET(ctx_, 24);
  SH_DBG_ON(ctx_);
  SH_DBG_HEADER(ctx_, 0);
  EXPECT_EQ(_SH_DBG_OUT(24, "a\n"), 1);  // opened for this line, appending
  EXPECT_EQ(_SH_DBG_OUT(24, "b\n"), 1);
  // At a count of 0 each line opens the output and closes it again, so nothing stays open between
  // lines.
  EXPECT_EQ(ctx_->open_count, 0);
  EXPECT_EQ(output(), "a\r\nb\r\n");
  // Another name is created afresh.
  std::string other = dir_.file("other.dbg");
  { std::ofstream(other) << "stale"; }
  ASSERT_EQ(SH_DBG_OUTFILE(ctx_, other.c_str()), 1);
  EXPECT_EQ(_SH_DBG_OUT(24, "c\n"), 1);
  EXPECT_EQ(read_file(other), "c\r\n");
}

TEST_F(Trace, StandardOutputIsNeverClosed) {
  ASSERT_EQ(SH_DBG_OUTFILE(ctx_, "stdout"), 1);
  // 1 is the handle of standard output; closing it would cut off the rest of the test program's
  // output as well.
  EXPECT_EQ(ctx_->handle, 1);
  SH_DBG_SET(ctx_, 24);
  SH_DBG_ON(ctx_);
  for (int i = 0; i < 3; ++i) {
    SH_DBG_OPEN(ctx_);
    SH_DBG_CLOSE(ctx_);
  }
  SH_DBG_CLOSE(ctx_);  // even an extra close leaves it
  EXPECT_EQ(ctx_->open_count, 1);
  EXPECT_EQ(ctx_->handle, 1);
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(_SH_DBG_OUT(24, "to %s\n", "stdout"), 1);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "(24)        to stdout\r\n");
}

TEST_F(Trace, AnOutputThatCannotBeOpenedWritesNothingAndStaysOn) {
  EXPECT_EQ(SH_DBG_OUTFILE(ctx_, dir_.file("no/such/folder/t.dbg").c_str()), 0);
  SH_DBG_SET(ctx_, 24);
  EXPECT_EQ(SH_DBG_ON(ctx_), 1);
  // Here the switch is set and the context active, so 0 reports the failed output, unlike the 1 of
  // a line filtered out.
  EXPECT_EQ(SH_DBG_ENTER(ctx_, 24, "f"), 0);
  EXPECT_EQ(_SH_DBG_OUT(24, "x\n"), 0);
  EXPECT_EQ(ctx_->active, 1);
  // Naming a usable output is enough to make the calls succeed again, with no second SH_DBG_ON.
  EXPECT_EQ(SH_DBG_OUTFILE(ctx_, "nul"), 1);  // the trace goes nowhere
  EXPECT_EQ(_SH_DBG_OUT(24, "x\n"), 1);
}

TEST_F(Trace, ReadInputNamesTheOutputAndSwitchesTracingOn) {
  std::string control = dir_.file("trace.in");
  if (path_.size() > 36) GTEST_SKIP() << "the temporary folder's name is too long for 40 bytes";
  { std::ofstream(control) << "  " << path_ << " and more words\n"; }
  // A switch has to be set beforehand: the control file supplies just the output name, and without
  // a switch the context would not become active.
  SH_DBG_SET(ctx_, 24);
  SH_DBG_SET_THIS(nullptr);
  EXPECT_EQ(SH_DBG_READ_INPUT(ctx_, control.c_str()), 1);
  EXPECT_EQ(SH_DBG_THIS(), ctx_);
  EXPECT_EQ(ctx_->active, 1);
  // Only the first word is taken: the leading blanks are skipped and the words after it ignored.
  EXPECT_STREQ(ctx_->output_name, path_.c_str());
  EXPECT_EQ(_SH_DBG_OUT(24, "hi\n"), 1);
  EXPECT_EQ(output(), "(24)        hi\r\n");
  EXPECT_EQ(SH_DBG_READ_INPUT(ctx_, dir_.file("missing.in").c_str()), 0);
}

TEST(TraceParsePct, DirectivesAreTakenApart) {
  // In the flags, - gives 2 and + gives 1, which wins over a blank in either order; a blank and #
  // together give 0x0C. 0x100 is present except in the case with stars. A missing precision counts
  // as 1, a bare point as 0, and a width of 99999 is held at 32767, the largest int16_t.
  struct Case {
    const char* text;
    uint16_t flags;
    char pad, size;
    int16_t width, precision;
    char conversion;
    size_t length;  // characters consumed
  } cases[] = {
      {"%d rest", 0x100, ' ', ' ', 0, 1, 'd', 2},
      {"%-08.3lx!", 0x102, '0', 'l', 8, 3, 'x', 8},
      {"%+ d", 0x101, ' ', ' ', 0, 1, 'd', 4},
      {"% +d", 0x101, ' ', ' ', 0, 1, 'd', 4},
      {"% #5Fs", 0x10C, ' ', 'F', 5, 1, 's', 6},
      {"%*.*s", 0x000, ' ', ' ', 0, 0, 's', 5},
      {"%.f", 0x100, ' ', ' ', 0, 0, 'f', 3},
      {"%99999d", 0x100, ' ', ' ', 32767, 1, 'd', 7},
      {"%%", 0x100, ' ', ' ', 0, 1, '%', 2},
      {"%-5", 0x102, ' ', ' ', 5, 1, 0, 3},  // cut short: stops at the NUL
  };
  for (const Case& c : cases) {
    uint16_t flags;
    char pad, size, conversion;
    int16_t width, precision;
    const char* end = SH_PARSE_PCT(c.text, &flags, &pad, &size, &width, &precision, &conversion);
    EXPECT_EQ(flags, c.flags) << c.text;
    EXPECT_EQ(pad, c.pad) << c.text;
    EXPECT_EQ(size, c.size) << c.text;
    EXPECT_EQ(width, c.width) << c.text;
    EXPECT_EQ(precision, c.precision) << c.text;
    EXPECT_EQ(conversion, c.conversion) << c.text;
    // The returned pointer stands just behind the conversion character. For the cut-off "%-5" it
    // stays on the terminator, so a caller going on from there does not run past the text.
    EXPECT_EQ(static_cast<size_t>(end - c.text), c.length) << c.text;
  }
}
