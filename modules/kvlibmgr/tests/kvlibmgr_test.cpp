// The library manager: entries round trip, commit on close and drop after a
// failure, listings in both record forms, copy and move, damaged files, path
// spellings and the libraries known to a context.
#include "kvlibmgr.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "kvtest.h"
#include "win16/module.h"

namespace {

// Binary mode keeps the bytes exactly as stored, so tests can compare whole libraries before and
// after a change. A file that cannot be opened reads as an empty string.
std::string slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}
// Truncation matters because the damage test writes the same path again and again: a shorter image
// must not keep the tail of a longer one. The stream closes on return, so the next open sees all
// the bytes.
void spit(const std::string& path, const std::string& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f << bytes;
}

// Writes entries (name, data, comment) through one handle; the close status.
int16_t put(const std::string& lib, std::vector<std::vector<std::string>> entries) {
  DWORD h = LM_OPEN_LIBRARY(nullptr, lib.c_str(), LM_MODE_READ_WRITE, 0, 0);
  EXPECT_NE(h, 0u) << lib;
  for (auto& e : entries) {
    // The third field is optional; an entry given as two strings passes a null comment.
    const char* comment = e.size() > 2 ? e[2].c_str() : nullptr;
    EXPECT_EQ(LM_OPEN_ENTRY(h, e[0].c_str(), LM_ENTRY_WRITE, (DWORD)(uintptr_t)comment), LM_OK);
    EXPECT_EQ(LM_WRITE(h, e[1].data(), (DWORD)e[1].size()), e[1].size());
    EXPECT_EQ(LM_CLOSE_ENTRY(h), LM_OK);
  }
  // The changes reach the file in this call, so its status is the one callers assert on.
  return LM_CLOSE_LIBRARY(h);
}

// The entry's bytes read through a handle, or "<status>" when it does not open.
std::string get_on(DWORD h, const char* name) {
  LmEntryInfo info;
  // A failing status becomes part of the result text, so one string comparison covers both
  // outcomes: an absent name gives "<-12>".
  int16_t st = LM_ENTRY_INFO(h, name, &info);
  if (st != LM_OK) return "<" + std::to_string(st) + ">";
  st = LM_OPEN_ENTRY(h, name, LM_ENTRY_READ, 0);
  if (st != LM_OK) return "<" + std::to_string(st) + ">";
  std::string data(info.length, '\0');
  EXPECT_EQ(LM_READ(h, data.data(), info.length), info.length);
  // After info.length bytes a further read must return 0, which shows that the reported length and
  // the stored data end at the same place.
  char more;
  EXPECT_EQ(LM_READ(h, &more, 1), 0u);
  LM_CLOSE_ENTRY(h);
  return data;
}
// Opens a handle of its own, so it sees what has been committed to the file and not what another
// open handle still holds back.
std::string get(const std::string& lib, const char* name) {
  DWORD h = LM_OPEN_LIBRARY(nullptr, lib.c_str(), LM_MODE_READ, 0, 0);
  if (!h) return "<no library>";
  std::string r = get_on(h, name);
  LM_CLOSE_LIBRARY(h);
  return r;
}

// Callback for LM_LIST_ENTRIES; user is the vector that list() fills. It yields "name|comment",
// taking the name pointer from byte 8 of the record, so a shift in that layout breaks the listing
// tests.
void collect_plain(LPVOID rec, LPVOID user) {
  auto* r = (const LmDirEntry*)rec;
  ((std::vector<std::string>*)user)->push_back(*(LPCSTR*)((const char*)rec + 8) +
                                               std::string("|") + r->comment);
}
// Callback for LM_LIST_DIRECTORY, whose record holds the comment text itself from byte 0, a 4-byte
// time at 256 and the name pointer at 264. The time differs from run to run, so it is reduced to
// "t" for nonzero and "0" for zero.
void collect_text(LPVOID rec, LPVOID user) {
  const char* p = (const char*)rec;
  DWORD time;
  memcpy(&time, p + 256, 4);
  ((std::vector<std::string>*)user)->push_back(*(LPCSTR*)(p + 264) + std::string("|") + p +
                                               "|" + (time ? "t" : "0"));
}
// The callbacks build their own strings during the listing, so the result stays valid after the
// handle is closed.
std::vector<std::string> list(const std::string& lib, const char* pattern, bool text = false) {
  std::vector<std::string> out;
  DWORD h = LM_OPEN_LIBRARY(nullptr, lib.c_str(), LM_MODE_READ, 0, 0);
  EXPECT_NE(h, 0u);
  EXPECT_EQ(text ? LM_LIST_DIRECTORY(h, pattern, collect_text, &out)
                 : LM_LIST_ENTRIES(h, pattern, collect_plain, &out),
            LM_OK);
  LM_CLOSE_LIBRARY(h);
  return out;
}

class LibMgr : public ::testing::Test {
 protected:
  // Must stay declared before lib, whose initializer calls dir.file(); members are initialized in
  // declaration order.
  kvtest::TempDir dir;
  std::string lib = dir.file("app.kvl");
  // Each test starts from a new, empty library in its own folder; the ASSERT ends the test when
  // that cannot be created.
  void SetUp() override { ASSERT_EQ(LM_CREATE_LIBRARY(nullptr, lib.c_str(), "my lib"), LM_OK); }
};

TEST(LibMgrModule, OrdinalsReachTheExports) {
  HINSTANCE m = LoadLibrary("KVLIBMGR.DLL");
  // In Win16, LoadLibrary reports failure as a value below 32, so a nonzero check would not be
  // enough.
  ASSERT_GE(m, 32);
  struct { WORD ord; const void* fn; } table[] = {
      {2, (void*)LM_CLOSE_ENTRY},   {3, (void*)LM_CLOSE_OUTPUT},  {4, (void*)LM_CLOSE_LIBRARY},
      {5, (void*)LM_COPY_ENTRY},    {6, (void*)LM_CREATE_OUTPUT}, {7, (void*)LM_CREATE_LIBRARY},
      {8, (void*)LM_DELETE_ENTRY},  {9, (void*)LM_DELETE_OUTPUT}, {11, (void*)LM_ENTRY_INFO},
      {12, (void*)LM_LIST_ENTRIES}, {13, (void*)LM_MOVE_ENTRY},   {14, (void*)LM_OPEN_ENTRY},
      {15, (void*)LM_OPEN_LIBRARY}, {16, (void*)LM_READ},         {17, (void*)LM_WRITE},
      {23, (void*)LM_LIST_DIRECTORY}, {30, (void*)LM_ADD_RESOURCES}, {31, (void*)LM_RUN_BEGIN},
      {32, (void*)LM_RUN_END},      {35, (void*)LM_MODAL_BEGIN},
      {36, (void*)LM_OPEN_LIBRARY_FOR_READ}, {39, (void*)LM_OPEN_LISTED_ENTRY}};
  for (auto& t : table)
    EXPECT_EQ((const void*)GetProcAddress(m, MAKEINTRESOURCE(t.ord)), t.fn) << t.ord;
  // An ordinal with no export must give null and not a neighbouring function.
  EXPECT_EQ(GetProcAddress(m, MAKEINTRESOURCE(1)), nullptr);
  FreeLibrary(m);
}

TEST_F(LibMgr, EntriesRoundTripAndNamesIgnoreCase) {
  std::string big(200000, '\0');
  // The i >> 9 term shifts the pattern by one every 512 bytes, so swapped or repeated blocks show
  // up: i = 0 gives 0, while i = 512 gives 3584 + 1 = 3585, which is 1 as a byte.
  for (size_t i = 0; i < big.size(); i++) big[i] = (char)(i * 7 + (i >> 9));
  ASSERT_EQ(put(lib, {{"Win_Main.WIN", "window"}, {"big.bin", big}, {"empty.srw", ""}}), LM_OK);
  EXPECT_EQ(get(lib, "win_main.win"), "window");
  EXPECT_EQ(get(lib, "BIG.BIN"), big);
  // An entry of length zero exists and reads as "", unlike the absent name below, which gives a
  // status.
  EXPECT_EQ(get(lib, "empty.srw"), "");
  EXPECT_EQ(get(lib, "nothing.win"), "<-12>");
  // Replacing keeps the first spelling of the name.
  ASSERT_EQ(put(lib, {{"win_main.WIN", "again"}}), LM_OK);
  EXPECT_EQ(get(lib, "WIN_MAIN.win"), "again");
  EXPECT_EQ(list(lib, ".+\\.win$"), (std::vector<std::string>{"Win_Main.WIN|"}));
  // Entry information: the length at bytes 4-7.
  DWORD h = LM_OPEN_LIBRARY(nullptr, lib.c_str(), LM_MODE_READ, 0, 0);
  uint8_t info[12];
  // The filler makes sure the length checked below was written by the call: untouched bytes would
  // read as 0xEEEEEEEE.
  memset(info, 0xEE, sizeof info);
  ASSERT_EQ(LM_ENTRY_INFO(h, "big.bin", info), LM_OK);
  DWORD len;
  memcpy(&len, info + 4, 4);
  EXPECT_EQ(len, big.size());
  // A handle opened for reading refuses writing and deleting.
  EXPECT_EQ(LM_DELETE_ENTRY(h, "big.bin"), LM_ERR_MODE);
  EXPECT_EQ(LM_OPEN_ENTRY(h, "x.win", LM_ENTRY_WRITE, 0), LM_ERR_MODE);
  LM_CLOSE_LIBRARY(h);
  // The refused calls must also have left the stored entry alone.
  EXPECT_EQ(get(lib, "big.bin"), big);
}

TEST_F(LibMgr, ChangesCommitOnCloseAndAreDroppedAfterAFailure) {
  ASSERT_EQ(put(lib, {{"keep.fun", "old"}}), LM_OK);
  std::string before = slurp(lib);
  DWORD w = LM_OPEN_LIBRARY(nullptr, lib.c_str(), LM_MODE_READ_WRITE, 0, 0);
  ASSERT_EQ(LM_OPEN_ENTRY(w, "a.win", LM_ENTRY_WRITE, 0), LM_OK);
  ASSERT_EQ(LM_WRITE(w, "new", 3), 3u);
  ASSERT_EQ(LM_CLOSE_ENTRY(w), LM_OK);
  ASSERT_EQ(LM_DELETE_ENTRY(w, "keep.fun"), LM_OK);
  // The handle sees its own changes; the file and other handles do not yet.
  EXPECT_EQ(get_on(w, "a.win"), "new");
  EXPECT_EQ(get_on(w, "keep.fun"), "<-12>");
  EXPECT_EQ(slurp(lib), before);
  EXPECT_EQ(get(lib, "keep.fun"), "old");
  // A second writer of another entry keeps its entry too.
  ASSERT_EQ(put(lib, {{"b.win", "other"}}), LM_OK);
  ASSERT_EQ(LM_CLOSE_LIBRARY(w), LM_OK);
  EXPECT_EQ(get(lib, "a.win"), "new");
  EXPECT_EQ(get(lib, "b.win"), "other");
  EXPECT_EQ(get(lib, "keep.fun"), "<-12>");

  // Failures that spoil a handle: nothing of it reaches the file.
  before = slurp(lib);
  // Each round first makes a valid write and a valid delete, then one failing call. The unchanged
  // file then proves that the good changes are dropped along with the bad one.
  for (int kind = 0; kind < 3; kind++) {
    DWORD h = LM_OPEN_LIBRARY(nullptr, lib.c_str(), LM_MODE_WRITE, 0, 0);
    ASSERT_EQ(LM_OPEN_ENTRY(h, "half.str", LM_ENTRY_WRITE, 0), LM_OK);
    ASSERT_EQ(LM_WRITE(h, "part", 4), 4u);
    ASSERT_EQ(LM_CLOSE_ENTRY(h), LM_OK);
    ASSERT_EQ(LM_DELETE_ENTRY(h, "a.win"), LM_OK);
    if (kind == 0) {
      EXPECT_EQ(LM_WRITE(h, "x", 1), 0u);  // no entry open
    } else if (kind == 1) {
      EXPECT_NE(LM_OPEN_ENTRY(h, "", LM_ENTRY_WRITE, 0), LM_OK);  // bad name
    } else {
      ASSERT_EQ(LM_OPEN_ENTRY(h, "other.str", LM_ENTRY_WRITE, 0), LM_OK);
      EXPECT_EQ(LM_WRITE(h, nullptr, 5), 0u);  // and the entry stays open
    }
    EXPECT_EQ(LM_CLOSE_LIBRARY(h), LM_ERR_ABORTED) << kind;
    EXPECT_EQ(slurp(lib), before) << kind;
  }
  // Probes that find nothing do not spoil anything.
  DWORD h = LM_OPEN_LIBRARY(nullptr, lib.c_str(), LM_MODE_READ_WRITE, 0, 0);
  EXPECT_EQ(LM_DELETE_ENTRY(h, "none.bin"), LM_ERR_ABSENT);
  EXPECT_EQ(LM_OPEN_ENTRY(h, "none.bin", LM_ENTRY_READ, 0), LM_ERR_ABSENT);
  ASSERT_EQ(LM_OPEN_ENTRY(h, "c.win", LM_ENTRY_WRITE, 0), LM_OK);
  ASSERT_EQ(LM_WRITE(h, "c", 1), 1u);
  EXPECT_EQ(LM_CLOSE_LIBRARY(h), LM_OK);  // closes the open entry first
  EXPECT_EQ(get(lib, "c.win"), "c");
  // Unknown handles are refused, never followed.
  EXPECT_EQ(LM_CLOSE_LIBRARY(h), LM_ERR_ARGS);
  EXPECT_EQ(LM_READ(12345, &h, 1), 0u);
}

TEST_F(LibMgr, ListingsInBothRecordForms) {
  ASSERT_EQ(put(lib, {{"WIN_A.WIN", "1", "first window"}, {"win_a.srw", "2"}, {"func_x.fun", "3"},
                      {"rec_point.str", "4", "a structure"}}),
            LM_OK);
  // The lower-case pattern matches the stored upper-case name, and the listing returns the stored
  // spelling.
  EXPECT_EQ(list(lib, ".+\\.win$"), (std::vector<std::string>{"WIN_A.WIN|first window"}));
  // Case is ignored in the pattern too. "rec_point.str" stays out because its extension has a T
  // between the S and the R.
  EXPECT_EQ(list(lib, ".+\\.SR[a-z]$"), (std::vector<std::string>{"win_a.srw|"}));
  EXPECT_EQ(list(lib, nullptr).size(), 4u);
  // The pattern is searched for within the name and need not cover all of it; anchors do the
  // limiting.
  EXPECT_EQ(list(lib, "^rec_"), (std::vector<std::string>{"rec_point.str|a structure"}));
  EXPECT_EQ(list(lib, ".+\\.str$", true), (std::vector<std::string>{"rec_point.str|a structure|t"}));
  EXPECT_TRUE(list(lib, "\\.apl$").empty());
  DWORD h = LM_OPEN_LIBRARY(nullptr, lib.c_str(), LM_MODE_READ, 0, 0);
  std::vector<std::string> out;
  // An unclosed bracket is not a valid pattern: the call reports bad arguments and the callback
  // does not run. list() is no use here because it expects LM_OK.
  EXPECT_EQ(LM_LIST_ENTRIES(h, "[a-", collect_plain, &out), LM_ERR_ARGS);
  EXPECT_TRUE(out.empty());
  LM_CLOSE_LIBRARY(h);
}

TEST_F(LibMgr, CopyMoveAndDeleteBetweenLibraries) {
  std::string other = dir.file("other.kvl");
  ASSERT_EQ(LM_CREATE_LIBRARY(nullptr, other.c_str(), nullptr), LM_OK);
  EXPECT_EQ(LM_CREATE_LIBRARY(nullptr, other.c_str(), nullptr), LM_ERR_EXISTS);
  ASSERT_EQ(put(lib, {{"win_a.win", "obj", "c1"}, {"win_a.srw", "src"}}), LM_OK);
  EXPECT_EQ(LM_COPY_ENTRY(nullptr, "WIN_A.WIN", 0, lib.c_str(), other.c_str()), LM_OK);
  EXPECT_EQ(get(other, "win_a.win"), "obj");
  // The comment travels with the copy, and the new entry has the spelling stored in the source,
  // not the "WIN_A.WIN" of the request.
  EXPECT_EQ(list(other, ".*"), (std::vector<std::string>{"win_a.win|c1"}));
  EXPECT_EQ(LM_MOVE_ENTRY(nullptr, "win_a.srw", 0, lib.c_str(), other.c_str()), LM_OK);
  EXPECT_EQ(get(other, "win_a.srw"), "src");
  EXPECT_EQ(get(lib, "win_a.srw"), "<-12>");
  EXPECT_EQ(LM_COPY_ENTRY(nullptr, "win_a.bin", 0, lib.c_str(), other.c_str()), LM_ERR_ABSENT);
  // Source and target are the same library, where a plain copy followed by a delete would lose the
  // entry.
  EXPECT_EQ(LM_MOVE_ENTRY(nullptr, "win_a.win", 0, lib.c_str(), lib.c_str()), LM_OK);
  EXPECT_EQ(get(lib, "win_a.win"), "obj");
  EXPECT_NE(LM_COPY_ENTRY(nullptr, "win_a.win", 0, dir.file("none.kvl").c_str(), other.c_str()),
            LM_OK);
  EXPECT_EQ(LM_DELETE_OUTPUT(nullptr, other.c_str()), LM_OK);
  EXPECT_EQ(LM_OPEN_LIBRARY(nullptr, other.c_str(), LM_MODE_READ, 0, 0), 0u);
}

TEST_F(LibMgr, DamagedFilesAreRefusedNeverFollowed) {
  ASSERT_EQ(put(lib, {{"a.win", "alpha", "note"}, {"b.fun", std::string(300, 'b')}}), LM_OK);
  const std::string good = slurp(lib);
  std::string copy = dir.file("copy.kvl");
  // Tries every proper prefix, from the empty file to one byte short; none may open.
  for (size_t cut = 0; cut < good.size(); cut++) {
    spit(copy, good.substr(0, cut));
    EXPECT_EQ(LM_OPEN_LIBRARY(nullptr, copy.c_str(), LM_MODE_READ, 0, 0), 0u) << cut;
  }
  // One byte changed anywhere: either the library does not open, or the
  // entries that still open hold exactly their bytes.
  for (size_t at = 0; at < good.size(); at++) {
    std::string bad = good;
    // XOR with a nonzero value changes the byte whatever it held.
    bad[at] ^= 0x5A;
    spit(copy, bad);
    DWORD h = LM_OPEN_LIBRARY(nullptr, copy.c_str(), LM_MODE_READ, 0, 0);
    if (!h) continue;
    std::string a = get_on(h, "a.win"), b = get_on(h, "b.fun");
    // "<-2>" is the one failure accepted here. An entry that merely vanished would give "<-12>"
    // and fail the test, so damage to a name has to be noticed.
    EXPECT_TRUE(a == "alpha" || a == "<-2>") << at << a;
    EXPECT_TRUE(b == std::string(300, 'b') || b == "<-2>") << at;
    LM_CLOSE_LIBRARY(h);
  }
  spit(copy, "not a library at all, just some text that is long enough to look at");
  EXPECT_EQ(LM_OPEN_LIBRARY(nullptr, copy.c_str(), LM_MODE_READ, 0, 0), 0u);
  // A writer does not replace a library that became damaged meanwhile.
  DWORD h = LM_OPEN_LIBRARY(nullptr, lib.c_str(), LM_MODE_WRITE, 0, 0);
  ASSERT_EQ(LM_OPEN_ENTRY(h, "c.win", LM_ENTRY_WRITE, 0), LM_OK);
  // Cuts the last byte while h is open; the first loop showed that such a file does not open. The
  // close must fail and leave these bytes as they are.
  spit(lib, good.substr(0, good.size() - 1));
  EXPECT_EQ(LM_CLOSE_LIBRARY(h), LM_ERR_WRITE);
  EXPECT_EQ(slurp(lib), good.substr(0, good.size() - 1));
}

TEST_F(LibMgr, DosSpellingsNameTheSameLibraryAndContextsKnowTheirLibraries) {
  // Drive C is the host root here, so the temporary folder has a DOS name.
  std::string dos = "C:" + dir.path() + "\\APP.KVL";
  for (char& c : dos)
    if (c == '/') c = '\\';
  ASSERT_EQ(put(dos, {{"a.win", "through dos"}}), LM_OK);
  EXPECT_EQ(get(lib, "A.WIN"), "through dos");
  std::string second = dir.file("second.kvl");
  ASSERT_EQ(LM_CREATE_LIBRARY(nullptr, second.c_str(), nullptr), LM_OK);
  // a.win is in both libraries, so the lookup below reveals which one is searched first.
  ASSERT_EQ(put(second, {{"logo.bmp", "BMxx"}, {"a.win", "shadowed"}}), LM_OK);

  // Neither variable gets a value: their addresses alone tell the contexts apart.
  int ctx, other;
  EXPECT_EQ(LM_OPEN_LISTED_ENTRY(&ctx, nullptr, "logo.bmp", 1, 0), 0u);
  // Opening makes the library known to the context, and closing the handle at once does not undo
  // that.
  LM_CLOSE_LIBRARY(LM_OPEN_LIBRARY_FOR_READ(&ctx, nullptr, dos.c_str()));
  LM_CLOSE_LIBRARY(LM_OPEN_LIBRARY_FOR_READ(&ctx, nullptr, second.c_str()));
  LM_CLOSE_LIBRARY(LM_OPEN_LIBRARY_FOR_READ(&ctx, nullptr, lib.c_str()));  // known already
  // LOGO.BMP is missing from the first library, so the search must go on to the second; a.win must
  // come from the library opened first.
  for (auto [name, want] : {std::pair<const char*, const char*>{"LOGO.BMP", "BMxx"},
                            {"a.win", "through dos"}}) {
    DWORD h = LM_OPEN_LISTED_ENTRY(&ctx, nullptr, name, 1, 0);
    ASSERT_NE(h, 0u) << name;
    // Zero filling and reading at most 31 bytes keep the text terminated for the comparison.
    char buf[32] = {};
    LM_READ(h, buf, sizeof buf - 1);
    EXPECT_STREQ(buf, want);
    LM_CLOSE_LIBRARY(h);
  }
  EXPECT_EQ(LM_OPEN_LISTED_ENTRY(&ctx, nullptr, "none.bmp", 1, 0), 0u);
  EXPECT_EQ(LM_OPEN_LISTED_ENTRY(&other, nullptr, "logo.bmp", 1, 0), 0u);
  // Nested runs: the end of the last one forgets the context's libraries.
  LM_RUN_BEGIN(&ctx, nullptr);
  LM_RUN_BEGIN(&ctx, nullptr);
  // Two begins and one end leave a run open, so logo.bmp is still found; the second end clears the
  // list.
  LM_RUN_END(&ctx, nullptr);
  DWORD h = LM_OPEN_LISTED_ENTRY(&ctx, nullptr, "logo.bmp", 1, 0);
  EXPECT_NE(h, 0u);
  LM_CLOSE_LIBRARY(h);
  LM_RUN_END(&ctx, nullptr);
  EXPECT_EQ(LM_OPEN_LISTED_ENTRY(&ctx, nullptr, "logo.bmp", 1, 0), 0u);
}

TEST_F(LibMgr, OutputLibraryWithResources) {
  ASSERT_EQ(put(lib, {{"glob_sales.vgo", "grid object"}}), LM_OK);
  std::string bmp = dir.file("logo.bmp");
  spit(bmp, "BM picture");
  std::string exe = dir.file("sales.exe");
  DWORD out = LM_CREATE_OUTPUT(nullptr, exe.c_str(), 0, 0);  // no launcher program
  ASSERT_NE(out, 0u);
  ASSERT_EQ(LM_OPEN_ENTRY(out, "ob.exe", LM_ENTRY_WRITE, 0), LM_OK);
  ASSERT_EQ(LM_WRITE(out, "manifest", 8), 8u);
  LM_CLOSE_ENTRY(out);
  // One name per line: a plain file, an entry inside a library given in parentheses without its
  // extension, and a file that does not exist.
  std::string names = bmp + "\r\n" + lib + "(glob_sales)\r\n" + dir.file("missing.bmp") + "\r\n";
  // The missing file decides the status, yet the other two are still added and the output is not
  // spoiled: its close succeeds.
  EXPECT_EQ(LM_ADD_RESOURCES(nullptr, 0, out, 0, names.c_str(), (DWORD)names.size()),
            LM_ERR_FILE);
  EXPECT_EQ(LM_CLOSE_OUTPUT(out), LM_OK);
  EXPECT_EQ(get(exe, "ob.exe"), "manifest");
  // A plain file is stored under the full path given in the list, while the library entry keeps
  // its own name, extension included.
  EXPECT_EQ(get(exe, bmp.c_str()), "BM picture");
  EXPECT_EQ(get(exe, "glob_sales.vgo"), "grid object");
  // ob.exe, the bitmap and the grid object; the missing file leaves no entry behind.
  EXPECT_EQ(list(exe, ".*").size(), 3u);
}

}  // namespace
