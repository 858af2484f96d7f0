// The message library: the language DLL, messages by number, error texts,
// the assertion box, the library's memory and a few system tests.
#include "engine/base/olangmsg.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include "engine/base/fileerr.h"
#include "win16/kernel.h"
#include "win16/module.h"
#include "win16/profile.h"
#include "win16/user.h"

namespace {

// Turns message numbers into finished text. A lookup goes through lang_call_text_entry and
// lang_get_entry to lang_load_dll, which loads the language DLL when needed and keeps its handle
// in lang_dll, the one piece of state shared here. The raw text then has its newlines expanded and
// its parameters filled in by lang_format. File and DOS error texts, month and weekday names in
// dates and the appended notes all take that same path. The assertion box, the allocation wrappers
// and the character and host tests stand apart from it.
constexpr const char* MSG_SOURCE = "engine/base/olangmsg.cpp";
constexpr int16_t CHECK_DESTINATION = 87;

HINSTANCE lang_dll = 0;

// LoadLibrary reports failure as a value below 32, so the initial 0 and an error code both count
// as not loaded.
bool lang_loaded() { return lang_dll >= 32; }

void lang_out_of_memory() { FatalAppExit(0, "Out of Memory"); }

// The entry is looked up before the buffer is checked, so a missing DLL shows its box even for a
// call that could write nothing. On a 0 from here the buffer has not been written, and callers
// must have given it valid contents beforehand.
int16_t lang_call_text_entry(const char* entry, uint32_t number, char* buffer, uint16_t size) {
  LangTextEntry f = reinterpret_cast<LangTextEntry>(lang_get_entry(entry));
  if (!f || !buffer || size == 0) return 0;
  return f(number, buffer, size, 3);
}

// Messages of the file layer's codes 35536-35547.
constexpr uint32_t file_error_messages[] = {5636, 5638, 5637, 5639, 5640, 5641,
                                            5642, 5643, 5644, 5645, 5646, 6593};
// The table is indexed by code minus FILE_ERR_BAD_HEADER, so a new file error code needs its
// message number here, in code order.
static_assert(sizeof(file_error_messages) / sizeof(file_error_messages[0]) ==
                  FILE_ERR_35547 - FILE_ERR_BAD_HEADER + 1,
              "one text for each file error");

struct DosErrorText {
  int32_t code;
  uint32_t message;
};
constexpr DosErrorText dos_error_messages[] = {{19, 6436}, {21, 6437}, {22, 6439},
                                               {23, 6438}, {30, 6440}, {36, 6441}};

// The second character is read only when the first is a letter, so an empty string is never read
// past its end.
bool two_letters(const char* s) {
  auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  return letter(s[0]) && letter(s[1]);
}

}  // namespace

// ---- The DLL ---------------------------------------------------------------------

extern "C" HINSTANCE lang_load_dll(void) {
  // Only a successful load is remembered. After a failure the next lookup tries again, and shows
  // the box again.
  if (lang_loaded()) return lang_dll;
  char language[16] = "";
  char dll[144] = "";
  GetPrivateProfileString(LANG_INI_SECTION, "Language", "", language, sizeof language, LANG_INI_FILE);
  if (language[0] == '\0') {
    GetPrivateProfileString(LANG_INI_SECTION, "LangDLL", "", dll, sizeof dll, LANG_INI_FILE);
    // Reached only when Language is empty. A LangDLL such as "osqlfr.dll" serves just as a source
    // for the language code: "fr" is taken from positions 4 and 5 and the name is cleared, so that
    // "ol40fr.dll" is built below. Another file name is kept and loaded as it stands.
    if (strncasecmp(dll, "osql", 4) == 0) {
      language[0] = dll[4];
      language[1] = language[0] ? dll[5] : '\0';
      language[2] = '\0';
      dll[0] = '\0';
    }
  }
  // The language code names the DLL: two letters, else English.
  if (!two_letters(language)) strcpy(language, "en");
  // The precision in the format keeps two letters of a longer setting, so "french" also gives
  // "ol40fr.dll".
  if (dll[0] == '\0') snprintf(dll, sizeof dll, "ol40%.2s.dll", language);
  HINSTANCE h = LoadLibrary(dll);
  if (h < 32) {
    MessageBox(0, "Unable to load OSQL language DLL", nullptr, MB_OK);
    return h;
  }
  lang_dll = h;
  return h;
}

extern "C" FARPROC lang_get_entry(const char* name) {
  if (lang_load_dll() < 32) return nullptr;
  FARPROC f = GetProcAddress(lang_dll, name);
  if (!f) MessageBox(0, "OSQL language DLL version mismatch", nullptr, MB_OK);
  return f;
}

// Clearing the handle makes the next lookup load the DLL again; entry addresses fetched before
// this call must not be used afterwards.
extern "C" void lang_unload(void) {
  if (lang_loaded()) FreeLibrary(lang_dll);
  lang_dll = 0;
}

extern "C" int16_t lang_get_text(uint32_t number, char* buffer, uint16_t size) {
  return lang_call_text_entry("GetMiscLangStr", number, buffer, size);
}

extern "C" int16_t lang_get_sql_error_text(uint32_t number, char* buffer, uint16_t size) {
  return lang_call_text_entry("GetRawSQLErrMsg", number, buffer, size);
}

extern "C" int16_t lang_get_odbc_error_text(uint32_t number, char* buffer, uint16_t size) {
  return lang_call_text_entry("GetRawODBCErrMsg", number, buffer, size);
}

// ---- Messages by number -------------------------------------------------------------

extern "C" int16_t lang_format_message(uint32_t number, char* destination, int16_t size,
                                       const LangParam* params, uint16_t count) {
  // Zeroed because a failed lookup leaves the buffer untouched; the message then formats as empty
  // text. The extra byte lies beyond the size given to the lookup and so stays NUL.
  char work[LANG_TEXT_SIZE + 1] = {};
  if (!destination || size <= 0) {
    lang_assert_box("Invalid destination", MSG_SOURCE, CHECK_DESTINATION, 1);
    return 0;
  }
  lang_get_text(number, work, LANG_TEXT_SIZE);
  // Must come before formatting: a backslash and n inside a parameter, such as a file path, are
  // then left alone.
  lang_expand_newlines(work);
  return lang_format(destination, size, work, params, count);
}

extern "C" int16_t lang_format_into256(char* destination, uint32_t number, const LangParam* params,
                                       uint16_t count) {
  return lang_format_message(number, destination, LANG_TEXT_SIZE, params, count);
}

extern "C" int16_t lang_file_error_text(int32_t code, char* destination, int16_t size, LangParam param) {
  uint16_t c = (uint16_t)code;  // the code as 16 bits: -30000 is 35536
  uint32_t message = 0;
  if (c == 0) {
    message = 5635;
  } else if (c >= FILE_ERR_BAD_HEADER && c <= FILE_ERR_35547) {
    // For example -30000 becomes 35536, index 0, message 5636.
    message = file_error_messages[c - FILE_ERR_BAD_HEADER];
  }
  if (message) return lang_format_message(message, destination, size, &param, 1);
  if (!destination || size <= 0) return 0;
  // lang_dos_error_text takes no size and may fill 256 bytes, so it writes here first and the
  // result is then cut to the caller's size.
  char text[LANG_TEXT_SIZE];
  lang_dos_error_text(code, text);
  snprintf(destination, (size_t)size, "%s", text);
  return (int16_t)strlen(destination);
}

extern "C" int16_t lang_dos_error_text(int32_t code, char* destination) {
  // Codes 0 to 15 have consecutive messages, so code 2 gives 5543. The few listed codes come from
  // the table, and the rest share message 6431, which receives the code as its parameter.
  if (code >= 0 && code <= 15) return lang_format_into256(destination, 5541 + (uint32_t)code, nullptr, 0);
  for (const DosErrorText& d : dos_error_messages) {
    if (d.code == code) return lang_format_into256(destination, d.message, nullptr, 0);
  }
  LangParam p = lang_ld(code);
  return lang_format_into256(destination, 6431, &p, 1);
}

// ---- Dates by picture, notes ----------------------------------------------------

extern "C" int16_t lang_format_date(char* destination, int16_t size, const LangDate* date, const char* picture) {
  if (!destination || size <= 0) return 0;
  // Emptied before the other arguments are checked, so a missing date or picture still leaves a
  // valid empty string.
  destination[0] = '\0';
  if (!date || !picture) return 0;
  int32_t out = 0;
  // One byte is held back for the NUL. Output beyond this is dropped silently while the picture is
  // still read to its end, so a bad letter there still fails the call.
  int32_t room = size - 1;
  auto put = [&](const char* s) {
    for (; *s && out < room; s++) destination[out++] = *s;
  };
  auto put_message = [&](uint32_t number) {
    char name[LANG_TEXT_SIZE];
    lang_format_into256(name, number, nullptr, 0);
    put(name);
  };
  const char* p = picture;
  while (*p) {
    char ch = *p;
    if (ch == '"') {
      const char* end = strchr(p + 1, '"');
      // Without a closing quote the rest of the picture is literal text. The step below skips the
      // text and the quotes present: four characters for "of" in quotes.
      size_t len = end ? (size_t)(end - p - 1) : strlen(p + 1);
      for (size_t i = 0; i < len && out < room; i++) destination[out++] = p[1 + i];
      p += len + 1 + (end ? 1 : 0);
      continue;
    }
    // Setting this bit folds upper case to lower, so "MM" and "mm" mean the same. Letters are
    // tested on the original character, since folding alters other characters too.
    char lower = (char)(ch | 0x20);
    bool letter = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z');
    if (!letter) {
      if (out < room) destination[out++] = ch;
      p++;
      continue;
    }
    if (lower != 'd' && lower != 'm' && lower != 'y') {
      destination[0] = '\0';
      return 0;
    }
    // The run also stops at the end of the picture, because a NUL with the bit set becomes a
    // space, which matches no letter.
    int run = 0;
    while ((p[run] | 0x20) == lower) run++;
    if (run > 4) {
      destination[0] = '\0';
      return 0;
    }
    char number[16];
    if (lower == 'd') {
      if (run <= 2) {
        snprintf(number, sizeof number, "%u", (unsigned)date->day);
        put(number);
      } else {
        // Short weekday names start at 6364 and long ones at 6371, Sunday first; the remainder
        // keeps the number within the seven names.
        put_message((run == 3 ? 6364u : 6371u) + date->weekday % 7);
      }
    } else if (lower == 'm') {
      if (run <= 2) {
        snprintf(number, sizeof number, run == 1 ? "%u" : "%02u", (unsigned)date->month);
        put(number);
      } else {
        // Short month names start at 6340 and long ones at 6352, so March is 6342 or 6354. A month
        // outside 1 to 12 takes the first name instead of running into other messages.
        put_message((run == 3 ? 6340u : 6352u) + (date->month >= 1 && date->month <= 12 ? date->month - 1 : 0));
      }
    } else {
      // One or two letters give two digits, 2005 becoming "05"; three or four give the whole year.
      if (run <= 2) {
        snprintf(number, sizeof number, "%02u", (unsigned)(date->year % 100));
      } else {
        snprintf(number, sizeof number, "%u", (unsigned)date->year);
      }
      put(number);
    }
    p += run;
  }
  destination[out] = '\0';
  return (int16_t)out;
}

extern "C" int16_t lang_append_notes(const char* text, char* destination, int16_t size) {
  if (!destination || size <= 0) return 0;
  snprintf(destination, (size_t)size, "%s", text ? text : "");
  int32_t len = (int32_t)strlen(destination);
  // Empty text gets a newline too. The test on the length keeps room for the NUL.
  if ((len == 0 || destination[len - 1] != '\n') && len < size - 1) {
    destination[len++] = '\n';
    destination[len] = '\0';
  }
  constexpr uint32_t notes[] = {6378, 6379};
  for (uint32_t m : notes) {
    if (len >= size - 1) break;
    // Each note starts on the previous NUL and is given only the space left: with size 300 and 40
    // characters written, 260 bytes.
    len += lang_format_message(m, destination + len, (int16_t)(size - len), nullptr, 0);
  }
  return (int16_t)len;
}

// ---- Assertion box ----------------------------------------------------------------

extern "C" int16_t lang_assert_box(const char* message, const char* source_file, int16_t line, int16_t kind) {
  char text[512];
  snprintf(text, sizeof text, "%s\nfile '%s' at line #%d.\nContinue?", message ? message : "",
           source_file ? source_file : "", (int)line);
  const char* caption = kind == 1 ? "Assertion Failure" : "Non-fatal Assertion Failure";
  // The answer is only passed back; nothing is ended here on No.
  return MessageBox(0, text, caption, MB_YESNO) == IDYES;
}

// ---- Memory ------------------------------------------------------------------------

extern "C" void* lang_alloc(uint32_t size) {
  // Handled first because malloc may return null for size 0, which would be mistaken for exhausted
  // memory.
  if (size == 0) return nullptr;
  void* p = malloc(size);
  if (!p) lang_out_of_memory();
  return p;
}

extern "C" void* lang_alloc_zeroed(uint32_t size) {
  if (size == 0) return nullptr;
  void* p = calloc(1, size);
  if (!p) lang_out_of_memory();
  return p;
}

extern "C" void* lang_realloc(void* block, uint32_t size) {
  if (!block) return lang_alloc(size);
  // Freed explicitly, since what realloc does with size 0 depends on the library; a null from
  // realloc below therefore means failure.
  if (size == 0) {
    free(block);
    return nullptr;
  }
  void* p = realloc(block, size);
  if (!p) lang_out_of_memory();
  return p;
}

extern "C" void lang_free(void* block) { free(block); }

extern "C" void* lang_dup(const void* block, uint32_t size) {
  if (!block) return nullptr;
  void* p = lang_alloc(size);
  // Size 0 yields null from lang_alloc, so there is nothing to copy. Otherwise the caller owns the
  // copy and releases it with lang_free.
  if (p) memcpy(p, block, size);
  return p;
}

// ---- System tests ------------------------------------------------------------------

extern "C" int16_t engine_stat_quiet(const char* path, DosStat* status) {
  // The headless host has no critical-error box to hold back.
  return dos_stat(path, status) == 0 ? 0 : -1;
}

// Extended characters must be passed as 128 to 255; a negative value from a signed char matches no
// range and counts as unprintable.
extern "C" int16_t lang_is_unprintable(int ch) {
  bool printable = (ch >= 32 && ch <= 126) || (ch >= 128 && ch <= 154) || (ch >= 160 && ch <= 167) ||
                   (ch >= 181 && ch <= 183) || (ch >= 208 && ch <= 216) || (ch >= 224 && ch <= 238);
  return !printable;
}

// The host is Windows 3.1 in enhanced mode on DOS 6: not Windows NT, not the
// 3.99 pre-release, DOS below 20.
extern "C" int16_t engine_on_windows_nt(void) { return 0; }
extern "C" int16_t lang_windows_enhanced(void) { return 1; }
extern "C" int16_t lang_dos_version_20(void) { return 0; }
extern "C" int16_t lang_windows_399(void) { return 0; }
