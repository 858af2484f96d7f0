// The built-in function registry: names and return types by index, the sorted
// search table, and the dispatch of built-in calls.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "engine/rterror.h"
#include "fn/fnbuiltin.h"

namespace {

// Checks the registry through its public lookups and its raw sorted table, then calls built-ins by
// index to see how dispatch answers. This helper gives the tests a name in one letter case, with
// conv being ::tolower or ::toupper. Each character passes through unsigned char first, since
// those functions are undefined for a negative char other than EOF.
std::string fn_test_case(const char* s, int (*conv)(int)) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(conv(static_cast<unsigned char>(c)));
  return out;
}

TEST(FnBuiltinRegistry, KnownEntriesAndSortedEnds) {
  // Valid indexes run from 0 to 452, so 453 below is the first one past the end. When the count
  // changes, the pinned indexes and the sorted ends of this test have to be looked at again.
  EXPECT_EQ(FN_SYSFUNCCOUNT(), 453);
  struct Known {
    uint16_t index;
    const char* name;
  } const known[] = {
      {0, "ChangeMenu"},     {45, "Text"},          {120, "Abs"},
      {214, "MessageBox"},   {250, "gvCreate"},     {279, "Yield"},
      {288, "PrintGridvane"}, {345, "mailLogon"},   {374, "Find"},
      {424, "GetEnvironment"}, {429, "pipeCreate"}, {452, "SetLibraryList"},
  };
  for (const Known& k : known) EXPECT_STREQ(FN_SYSFUNCNAME(k.index), k.name) << k.index;
  // Position in the sorted table and index in the registry are different numbers: position 0 holds
  // "Abs", whose index is 120, and position 452 holds "Yield", whose index is 279.
  EXPECT_STREQ(FN_SYSFUNCNAMESORTED(0), "Abs");
  // The braces make a copy of the value. EXPECT_EQ takes its arguments by reference, and a
  // reference cannot be bound to a field of a packed record.
  EXPECT_EQ(int16_t{fn_builtin_names_sorted[0].value}, 120);
  EXPECT_STREQ(FN_SYSFUNCNAMESORTED(452), "Yield");
  EXPECT_EQ(int16_t{fn_builtin_names_sorted[452].value}, 279);
  // Past the end, a name lookup answers null and the type lookup answers 0. No built-in has type
  // 0, as the lowest return type is 1 for int, so 0 marks a bad index without doubt.
  EXPECT_EQ(FN_SYSFUNCNAME(453), nullptr);
  EXPECT_EQ(FN_SYSFUNCNAME(0xFFFF), nullptr);
  EXPECT_EQ(FN_SYSFUNCNAMESORTED(453), nullptr);
  EXPECT_EQ(FN_SYSFUNCTYPE(453), 0);
}

TEST(FnBuiltinRegistry, SearchIgnoresLetterCase) {
  // The misses cover a prefix, a longer name, blanks on either side, and texts that sort before
  // the first entry ("aaa") and after the last one ("zzz").
  struct Case {
    const char* name;
    int16_t index;
  } const cases[] = {
      {"MessageBox", 214}, {"messagebox", 214}, {"MESSAGEBOX", 214}, {"mEsSaGeBoX", 214},
      {"Abs", 120},        {"ABS", 120},        {"yield", 279},      {"GVCREATE", 250},
      {"changemenu", 0},   {"setlibrarylist", 452}, {"Text", 45},    {"gettext", 76},
      {"", -1},            {"Ab", -1},          {"Absx", -1},        {"Abs ", -1},
      {" Abs", -1},        {"zzz", -1},         {"aaa", -1},         {"kvm_close", -1},
      {"Message_Box", -1}, {"Yields", -1},
  };
  // A miss has to be -1 and not 0, because 0 is the index of "ChangeMenu".
  for (const Case& c : cases) EXPECT_EQ(FN_SYSFUNCSRCH(c.name), c.index) << c.name;
  EXPECT_EQ(FN_SYSFUNCSRCH(nullptr), -1);
}

// Every name is found by the search in its own, upper and lower case; the
// sorted table ascends strictly with letters folded, and each record names
// the entry whose index it carries, every index once.
TEST(FnBuiltinRegistry, TablesAgree) {
  // Two names that differ only in letter case would make the second insert fail; a search that
  // ignores case could not tell them apart.
  std::set<std::string> folded;
  for (uint16_t i = 0; i < FN_BUILTIN_COUNT; ++i) {
    const char* n = FN_SYSFUNCNAME(i);
    // This has to stop the test, as strlen below would read through the null pointer.
    ASSERT_NE(n, nullptr) << i;
    ASSERT_GT(std::strlen(n), 0u) << i;
    EXPECT_TRUE(folded.insert(fn_test_case(n, ::tolower)).second) << n;
    EXPECT_EQ(FN_SYSFUNCSRCH(n), static_cast<int16_t>(i)) << n;
    EXPECT_EQ(FN_SYSFUNCSRCH(fn_test_case(n, ::toupper).c_str()), static_cast<int16_t>(i)) << n;
    EXPECT_EQ(FN_SYSFUNCSRCH(fn_test_case(n, ::tolower).c_str()), static_cast<int16_t>(i)) << n;
  }
  // With 453 positions, indexes within 0 to 452 and no index twice, every registry entry must
  // appear in the sorted table exactly once.
  std::set<int16_t> indexes;
  for (uint16_t p = 0; p < FN_BUILTIN_COUNT; ++p) {
    // Copies: the records are packed, their fields are not aligned.
    const char* name = fn_builtin_names_sorted[p].name;
    int16_t index = fn_builtin_names_sorted[p].value;
    // The range is asserted before the cast below: -1 would turn into 65535 as an unsigned index.
    ASSERT_GE(index, 0);
    ASSERT_LT(index, FN_BUILTIN_COUNT);
    // This compares pointers and not text, so both tables must point at the same string.
    EXPECT_EQ(name, FN_SYSFUNCNAME(static_cast<uint16_t>(index))) << p;
    EXPECT_STREQ(FN_SYSFUNCNAMESORTED(p), name);
    EXPECT_TRUE(indexes.insert(index).second) << name;
    if (p > 0) {
      std::string prev = fn_test_case(fn_builtin_names_sorted[p - 1].name, ::tolower);
      // Strictly less also rules out equal neighbours. Both sides are folded to lower case, which
      // matters for characters between 'Z' and 'a' such as the underscore: it sorts before lower
      // case letters but after upper case ones.
      EXPECT_LT(prev, fn_test_case(name, ::tolower)) << name;
    }
  }
}

// The return types as the registry lists them by group; every built-in of no
// group returns int.
TEST(FnBuiltinRegistry, ReturnTypesOfEveryGroup) {
  // One return type and the names that have it, separated by blanks. The pieces of a list are
  // joined by the compiler, so each piece but the last must end in a blank, or two names run
  // together and the search below misses them.
  struct Group {
    uint16_t type;
    const char* names;
  } const groups[] = {
      {2,
       "DBErrorCode DeletedCount FilteredCount GetClickedRow GetRow GetSelectedRow "
       "ImportClipboard ImportFile ImportString InsertRow ModifiedCount Retrieve "
       "RowCount ScrollNextPage ScrollNextRow ScrollPriorPage ScrollPriorRow SelectRow "
       "Long DaysAfter SecondsAfter FileLength CPU DBHandle RGB Send gvGetNextModified "
       "gvFindGroupChange gvFind FileSeek grAddData grDataCount grInsertData "
       "grImportClipboard grImportFile grImportString SizeOf Find FindGroupChange "
       "GetNextModified AddData DataCount InsertData stgCreate stmCreate pipeCreate"},
      {3,
       "Real"},
      {4,
       "GetItemNumber Cos Exp Fact Log LogTen Pi Sin Sqrt Tan Double GetDynamicNumber "
       "grGetData"},
      {5,
       "Round Truncate Dec GetItemDecimal"},
      {6,
       "SelectedText TextLine Text SelectedItem DBErrorMessage GetFormat GetItemString "
       "GetSQLSelect GetText GetValidate GetValue Char Fill Left Lower LeftTrim Mid "
       "Replace Right RightTrim Space Trim Upper String DayName ProfileString Clipboard "
       "CommandParm gvModify gvGetSQLPreview gvSyntaxFromSQL gvDescribe "
       "gvGetBandAtPointer gvGetObjectAtPointer LibraryDirectory LibraryExport "
       "ClassName GetDynamicString GetColumnName grSeriesName grCategoryName "
       "gvGetMessageText GetBandAtPointer GetMessageText GetObjectAtPointer "
       "GetSQLPreview Modify SyntaxFromSQL CategoryName SeriesName Describe"},
      {7,
       "CanUndo DirList DirSelect IsSelected Match IsDate IsNull IsNumber IsTime "
       "KeyDown Post Yield IsValid FileDelete FileExists PostEvent"},
      {8,
       "Abs Ceiling Int Max Min Mod Rand"},
      {9,
       "Handle"},
      {10,
       "BlobEdit mailHandle"},
      {11,
       "Blob BlobMid"},
      {12,
       "GetItemDate Date RelativeDate Today GetDynamicDate"},
      {13,
       "GetItemTime Time Now RelativeTime GetDynamicTime"},
      {14,
       "GetItemDateTime DateTime GetDynamicDateTime"},
      {16387,
       "GetBorderStyle"},
      {16407,
       "grObjectAtPointer ObjectAtPointer"},
      {16426,
       "mailLogon mailLogoff mailDeleteMessage mailGetMessages mailRecipientDetails "
       "mailReadMessage mailAddress mailResolveRecipient mailSend mailSaveMessage"},
      {16429,
       "TypeOf"},
      {16438,
       "SetPointer"},
      {16457,
       "GetFocus"},
      {16459,
       "DraggedObject"},
      {16462,
       "GetApplication"},
      {16469,
       "ParentWindow GetActiveSheet GetFirstSheet GetNextSheet"},
  };
  // Maps the index of each listed built-in to its type; an index that is missing here is expected
  // to return int.
  std::map<int16_t, uint16_t> expected;
  for (const Group& g : groups) {
    std::istringstream in(g.names);
    std::string name;
    while (in >> name) {
      int16_t index = FN_SYSFUNCSRCH(name.c_str());
      ASSERT_GE(index, 0) << name;
      // The search ignores case, so "rgb" in a list would still be found at 216. This comparison
      // holds the lists to the exact spelling of the registry.
      ASSERT_STREQ(FN_SYSFUNCNAME(static_cast<uint16_t>(index)), name.c_str());
      // The insert fails for a name listed twice, be it in one group or in two.
      EXPECT_TRUE(expected.emplace(index, g.type).second) << name;
    }
  }
  // These three are pinned by number, so they hold without the help of the search that built the
  // map.
  EXPECT_EQ(FN_SYSFUNCTYPE(216), 2);      // RGB
  EXPECT_EQ(FN_SYSFUNCTYPE(370), 16462);  // GetApplication
  EXPECT_EQ(FN_SYSFUNCTYPE(278), 16469);  // ParentWindow
  for (uint16_t i = 0; i < FN_BUILTIN_COUNT; ++i) {
    auto it = expected.find(static_cast<int16_t>(i));
    EXPECT_EQ(FN_SYSFUNCTYPE(i), it == expected.end() ? 1 : it->second) << FN_SYSFUNCNAME(i);
  }
}

// A built-in whose handler is not built yet answers as a failed call: error
// 560 is reported and the answer is 0 (unwind), even when the error is
// answered with "continue".
TEST(FnBuiltinDispatch, UnbuiltBuiltinFailsWithError560) {
  RtEngineContext engine{};
  uint16_t unbuilt = 0;
  // Each unbuilt entry is called once under either answer, so the counter rises by two for it; it
  // is only compared with 0.
  for (int16_t answer : {1, 0}) {
    for (uint16_t i = 0; i < FN_BUILTIN_COUNT; ++i) {
      if (fn_builtins[i].handler != fn_unbuilt_builtin) continue;
      // Without the reset the count would grow from call to call, and the expected 1 would hold
      // for the first call only.
      rt_error_reset();
      rt_error_set_answer(answer);
      EXPECT_EQ(FN_SYSFUNCCALL(&engine, i, 2), 0) << FN_SYSFUNCNAME(i);
      EXPECT_EQ(rt_error_count(), 1) << FN_SYSFUNCNAME(i);
      EXPECT_EQ(rt_error_last(), 560) << FN_SYSFUNCNAME(i);
      ++unbuilt;
    }
  }
  rt_error_report();
  // With nothing left to call, the loops check nothing, so the test is reported as skipped and not
  // as passed.
  if (unbuilt == 0) GTEST_SKIP() << "every built-in has its handler";
}

}  // namespace
