// The language DLL, messages by number and the message library's services.
#include "engine/base/olangmsg.h"

#include <stdlib.h>
#include <string.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "kvtest.h"
#include "win16/module.h"
#include "win16/testhooks.h"
#include "win16/user.h"

namespace {

// out is not initialised, so a number without a message must still leave a terminated empty text;
// the test of message 4 relies on this.
std::string message(uint32_t number, std::initializer_list<LangParam> params = {}) {
  char out[256];
  lang_format_message(number, out, sizeof out, params.begin(), (uint16_t)params.size());
  return out;
}

// The loaded DLL and the two environment variables belong to the whole process. Each test
// therefore starts with no DLL loaded and leaves neither a DLL nor a path behind, or the next test
// would read its messages from the wrong library.
class LangMessageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    w16::msgbox_clear_log();
    lang_unload();
  }
  void TearDown() override {
    lang_unload();
    unsetenv("KV_WINDIR");
    unsetenv("KV_MODULE_PATH");
  }
};

TEST_F(LangMessageTest, MessagesComeFromTheEnglishDll) {
  EXPECT_EQ(message(5624, {lang_s("sales")}), "Starting database \"sales\"\n");
  EXPECT_EQ(message(5601, {lang_lu(2048), lang_s("")}), "2048K of memory used for caching\n");
  EXPECT_EQ(message(6431, {lang_ld(-7)}), "Operating system error -7");
  EXPECT_EQ(message(5672), "Orlenz SQL");
  EXPECT_EQ(message(4), "");  // no such message
  char raw[256];
  // The raw text keeps its parameter markers; only the formatting calls replace them.
  EXPECT_EQ(lang_get_text(5611, raw, sizeof raw), (int16_t)strlen("Unable to find database file %1!s!"));
  EXPECT_STREQ(raw, "Unable to find database file %1!s!");
  char small[8];
  // Eight bytes hold seven characters and the terminator, and the result counts what was written,
  // not the full length of the message.
  EXPECT_EQ(lang_format_message(5626, small, sizeof small, nullptr, 0), 7);
  EXPECT_STREQ(small, "Checkpo");
  EXPECT_GT(lang_get_sql_error_text(100, raw, sizeof raw), 0);
  EXPECT_GT(lang_get_odbc_error_text(100, raw, sizeof raw), 0);
  char out[256];
  int16_t n = lang_format_into256(out, 5627, nullptr, 0);
  EXPECT_STREQ(out, "Checkpoint done");
  EXPECT_EQ(n, 15);
  // This also covers message 4: an unknown number gives an empty text without a box.
  EXPECT_TRUE(w16::msgbox_log().empty());
}

TEST_F(LangMessageTest, EveryMessageOfTheEngineHasAText) {
  // The message numbers that the engine formats, each with a text.
  const uint32_t ranges[][2] = {{5541, 5556}, {5601, 5604}, {5606, 5609}, {5611, 5619}, {5624, 5627},
                                {5635, 5656}, {5658, 5661}, {5663, 5674}, {5682, 5688}, {6340, 6379},
                                {6436, 6441}, {5559, 5560}, {5596, 5600}};
  // Both ends of a range are included. A failure prints the message number, which tells which text
  // the DLL lacks.
  for (const auto& r : ranges) {
    for (uint32_t n = r[0]; n <= r[1]; n++) {
      if (n == 5605) continue;
      char raw[256];
      EXPECT_GT(lang_get_text(n, raw, sizeof raw), 0) << n;
    }
  }
  for (uint32_t n : {5562u, 5564u, 5565u, 5566u, 5568u, 5569u, 5570u, 5571u, 5573u, 5574u, 5575u, 5579u,
                     5581u, 5582u, 5591u, 5691u, 6407u, 6431u, 6593u}) {
    char raw[256];
    EXPECT_GT(lang_get_text(n, raw, sizeof raw), 0) << n;
  }
}

TEST_F(LangMessageTest, TextsOfErrorCodes) {
  char out[256];
  // Codes count as 16-bit values: -30000 + 65536 = 35536, and -29989 is 35547 in the same way.
  // Code 0 and the codes from 35536 up give texts that name the file; the small positive ones give
  // system error texts without it. Code 24 has no text of its own here and falls back to the
  // general one with its number.
  struct Case {
    int32_t code;
    const char* text;
  } cases[] = {
      {0, "Unable to open file F"},
      {35536, "F is not a database file"},
      {-30000, "F is not a database file"},  // the same 16-bit value
      {35537, "F was made by a version of the software that is not supported"},
      {35540, "No such file in the database: F"},
      {35546, "F is a compressed database and can only be read"},
      {-29989, "F cannot be used"},
      {2, "No such file or directory"},
      {13, "Permission denied"},
      {22, "Invalid argument"},
      {36, "Resource deadlock would occur"},
      {24, "Operating system error 24"},
  };
  for (const Case& c : cases) {
    lang_file_error_text(c.code, out, sizeof out, lang_s("F"));
    EXPECT_STREQ(out, c.text) << c.code;
  }
  EXPECT_EQ(lang_file_error_text(2, out, 8, lang_s("F")), 7);  // cut to the destination
  EXPECT_STREQ(out, "No such");
  // This call takes no size, so the caller's buffer has to be large enough; here it has 256 bytes.
  lang_dos_error_text(19, out);
  EXPECT_STREQ(out, "No such device");
}

// A copy of the English DLL under another name, on the module path.
std::string dll_copy(const kvtest::TempDir& dir, const char* name) {
  char path[512];
  // As with LoadLibrary on 16-bit Windows, a handle below 32 is an error code and not a module.
  HINSTANCE en = lang_load_dll();
  EXPECT_GE(en, 32);
  GetModuleFileName(en, path, sizeof path);
  // The path can be asked only while the DLL is loaded. It is unloaded afterwards so that the next
  // load chooses again by the settings of the test.
  lang_unload();
  std::filesystem::create_directories(dir.file("modules"));
  // copy_file throws when the target exists, so a name can be copied only once into the same
  // directory.
  std::filesystem::copy_file(path, dir.file(std::string("modules/") + name));
  setenv("KV_MODULE_PATH", dir.file("modules").c_str(), 1);
  return dir.file(std::string("modules/") + name);
}

void write_ini(const kvtest::TempDir& dir, const std::string& body) {
  // Opening the stream truncates the file, so each call replaces the earlier settings. The
  // temporary stream is closed at the end of the statement, and the file is complete before anyone
  // reads it.
  std::ofstream(dir.file("OSQL.INI")) << "[Orlenz SQL 4.0]\n" << body;
  setenv("KV_WINDIR", dir.path().c_str(), 1);
}

// Loads the DLL if need be and names the file that was really chosen, which shows the effect of
// the settings without looking at any message.
std::string loaded_file() {
  char path[512] = "";
  GetModuleFileName(lang_load_dll(), path, sizeof path);
  return std::filesystem::path(path).filename().string();
}

TEST_F(LangMessageTest, TheDllIsChosenByOsqlIni) {
  kvtest::TempDir dir;
  // LangDLL holds a Windows name and Language a code, but both lead to a library of this form:
  // OSQLFR.DLL to libol40fr.so, de to libol40de.so.
  dll_copy(dir, "libol40de.so");
  dll_copy(dir, "libol40fr.so");
  write_ini(dir, "Language=de\n");
  EXPECT_EQ(loaded_file(), "libol40de.so");
  // The DLL is unloaded before each new choice, since the settings matter when a DLL is loaded.
  lang_unload();
  write_ini(dir, "LangDLL=OSQLFR.DLL\n");
  EXPECT_EQ(loaded_file(), "libol40fr.so");
  lang_unload();
  write_ini(dir, "Language=de\nLangDLL=OSQLFR.DLL\n");  // the language wins
  EXPECT_EQ(loaded_file(), "libol40de.so");
  lang_unload();
  write_ini(dir, "Language=x/\n");  // no language code: English
  // The module path of this test holds only the German and French copies, so the English DLL is
  // also found outside it.
  EXPECT_EQ(loaded_file(), "libol40en.so");
  EXPECT_TRUE(w16::msgbox_log().empty());
}

TEST_F(LangMessageTest, AMissingDllOrEntryGivesEmptyMessages) {
  kvtest::TempDir dir;
  write_ini(dir, "Language=it\n");
  // No Italian library exists on the path. This load shows the first box and the message lookup
  // after it the second.
  EXPECT_LT(lang_load_dll(), 32);
  EXPECT_EQ(message(5624, {lang_s("x")}), "");
  auto log = w16::msgbox_log();
  ASSERT_EQ(log.size(), 2u);  // every lookup tries again
  EXPECT_EQ(log[0].text, "Unable to load OSQL language DLL");
  EXPECT_TRUE(log[0].caption_null);
  w16::msgbox_clear_log();
  // This library loads but has no message entries, which gives a different box text from a failed
  // load. No unload is needed before it, as the Italian one never loaded.
  write_ini(dir, "LangDLL=libwin16.so\n");  // a library without the entries
  EXPECT_EQ(message(5624, {lang_s("x")}), "");
  log = w16::msgbox_log();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].text, "OSQL language DLL version mismatch");
}

TEST_F(LangMessageTest, DatesByPicture) {
  // Year, month, day and weekday, with the weekday counted from Sunday as 0: 5 March 2024 is a
  // Tuesday, 2.
  LangDate d = {2024, 3, 5, 2};
  char out[64];
  // The expected texts fix some details: mm pads the month to 03 while dd leaves the day as 5, a
  // single y gives two digits, and quoted text is copied without its quotes, so the d in "day" is
  // no day field. Five d's or a time picture give an empty text and the result 0.
  struct Case {
    const char* picture;
    const char* text;
  } cases[] = {
      {"Ddd Mmm d yyyy", "Tue Mar 5 2024"}, {"mm/dd/yy", "03/5/24"}, {"dddd, mmmm d", "Tuesday, March 5"},
      {"\"day\" d", "day 5"},                {"m-d-y", "3-5-24"},     {"ddddd", ""},
      {"hh:mm", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(lang_format_date(out, sizeof out, &d, c.picture), (int16_t)strlen(c.text)) << c.picture;
    EXPECT_STREQ(out, c.text) << c.picture;
  }
}

TEST_F(LangMessageTest, NotesAndTheAssertionBox) {
  char out[256];
  int16_t n = lang_append_notes("Something failed", out, sizeof out);
  EXPECT_EQ(n, (int16_t)strlen(out));
  // The first text has no newline at its end, so one is put between it and the notes.
  EXPECT_EQ(std::string(out), "Something failed\n" + message(6378) + message(6379));
  // Size 5 leaves four characters. Only the first two are compared, as the others are cut from
  // what follows the text.
  EXPECT_EQ(lang_append_notes("x\n", out, 5), 4);
  EXPECT_EQ(std::string(out, 2), "x\n");

  EXPECT_EQ(lang_assert_box("Bad thing", "olangmsg.cpp", 87, 1), 1);  // Yes is the default
  // The queued answer goes to the next box only; the box before had none queued and took its
  // default button.
  w16::msgbox_queue_answer(IDNO);
  EXPECT_EQ(lang_assert_box("Bad thing", "olangmsg.cpp", 87, 2), 0);
  auto log = w16::msgbox_log();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].text, "Bad thing\nfile 'olangmsg.cpp' at line #87.\nContinue?");
  EXPECT_EQ(log[0].caption, "Assertion Failure");
  EXPECT_EQ(log[1].caption, "Non-fatal Assertion Failure");
  // The mask keeps the button bits, so icon or other flags may change without failing the test.
  EXPECT_EQ(log[0].flags & MB_TYPEMASK, MB_YESNO);
}

TEST_F(LangMessageTest, MemoryAndSystemTests) {
  EXPECT_EQ(lang_alloc(0), nullptr);
  char* p = static_cast<char*>(lang_realloc(nullptr, 4));
  memcpy(p, "abc", 4);
  // Four bytes include the terminator, so the copy is a complete text of its own and outlives p.
  char* q = static_cast<char*>(lang_dup(p, 4));
  EXPECT_STREQ(q, "abc");
  EXPECT_EQ(lang_dup(nullptr, 4), nullptr);
  // Resizing to 0 stands for freeing p, which is why only z and q are freed below.
  EXPECT_EQ(lang_realloc(p, 0), nullptr);
  char* z = static_cast<char*>(lang_alloc_zeroed(16));
  EXPECT_EQ(z[15], 0);
  lang_free(z);
  lang_free(q);
  lang_free(nullptr);

  kvtest::TempDir dir;
  std::ofstream(dir.file("a.db")) << "x";
  DosStat st;
  EXPECT_EQ(engine_stat_quiet(dir.file("a.db").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & DOS_S_IFMT, DOS_S_IFREG);
  EXPECT_EQ(engine_stat_quiet(dir.file("missing.db").c_str(), &st), -1);

  // The values sit at the edges of the unprintable runs, and the next line tests their printable
  // neighbours: 155 and 159 against 154 and 160, or 127 alone between 126 and 128. Moving an edge
  // by one fails here.
  for (int ch : {31, 127, 155, 159, 168, 180, 184, 207, 217, 223, 239, 255}) EXPECT_EQ(lang_is_unprintable(ch), 1) << ch;
  for (int ch : {32, (int)'a', 126, 128, 154, 160, 167, 181, 183, 208, 216, 224, 238}) EXPECT_EQ(lang_is_unprintable(ch), 0) << ch;
  EXPECT_EQ(engine_on_windows_nt(), 0);
}

}  // namespace
