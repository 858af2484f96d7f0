// The runtime's settings files (kvutil/shini.h).
#include "kvutil/shini.h"

#include <string.h>

#include "kvutil/shintl.h"
#include "win16/file.h"
#include "win16/module.h"
#include "win16/profile.h"
#include "win16/resource.h"

namespace {

// These strings are parsed as a prefix, a blank and a section name, and are tried in this order.
constexpr UINT kProductStrings[] = {27, 28};
constexpr int16_t kInitPathSize = 160;

unsigned char shini_fold(unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; }

// Compares exactly n bytes without looking for an end, so the caller must check that both texts
// have that length.
bool shini_same_fold(const char* a, const char* b, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (shini_fold(a[i]) != shini_fold(b[i])) return false;
  return true;
}

// The WIN.INI section of the product whose module prefix is given.
void shini_product_section(const char* prefix, char* section, size_t size) {
  for (UINT id : kProductStrings) {
    char entry[64];
    if (LoadString(shintl_instance(), id, entry, sizeof entry) <= 0) continue;
    const char* blank = strchr(entry, ' ');
    if (!blank) continue;
    size_t word = static_cast<size_t>(blank - entry);
    // For prefix "ABC", an entry "Abc My Section" gives the section "My Section". The length test
    // keeps "AB" from matching "Abc". With no match the prefix itself becomes the section name.
    if (word == strlen(prefix) && shini_same_fold(entry, prefix, word)) {
      strncpy(section, blank + 1, size - 1);
      section[size - 1] = 0;
      return;
    }
  }
  strncpy(section, prefix, size - 1);
  section[size - 1] = 0;
}

// The runtime's settings file: false when there is none.
bool shini_settings_file(char path[256]) {
  // The size of 254 leaves space in path for the terminator that is written at path[254]. True
  // means that a name was built, not that the file exists.
  if (!OS_UTILGETINITPATH(path, 254, "kv")) return false;
  strcat(path, ".ini");
  return true;
}

// The full name of the shared settings file and the length of its name as
// the settings file gives it; 0 when it is not named or does not exist.
int16_t shini_shared_file(char full[OFS_MAXPATHNAME]) {
  char name[256];
  int16_t n = OS_UTILGETPROFSTR("kv", "sharedIni", "", name, sizeof name);
  if (n <= 0) return 0;
  OFSTRUCT of;
  // OF_EXIST opens and closes the file just to test for it, and fills szPathName with the full
  // name. The callers need that one, because the private profile functions look for a bare name in
  // the Windows directory.
  if (OpenFile(name, &of, OF_EXIST) == HFILE_ERROR) return 0;
  memcpy(full, of.szPathName, OFS_MAXPATHNAME);
  return n;
}

// Gives the result a profile read would give for a missing entry: the default, cut to fit and
// terminated, and its length. "default" with size 5 becomes "defa" and returns 4.
int16_t shini_copy_default(const char* def, char* buffer, int16_t size) {
  if (!buffer || size <= 0) return 0;
  if (!def) {
    buffer[0] = 0;
    return 0;
  }
  size_t n = strlen(def);
  if (n > static_cast<size_t>(size - 1)) n = static_cast<size_t>(size - 1);
  memcpy(buffer, def, n);
  buffer[n] = 0;
  return static_cast<int16_t>(n);
}

}  // namespace

extern "C" {

// out must hold size + 1 bytes, because a terminator is written at out[size]. The result has no
// extension; shini_settings_file adds it.
char* OS_UTILGETINITPATH(char* out, int16_t size, const char* name) {
  if (!out || size < 0 || !name) return nullptr;
  TASKENTRY te;
  memset(&te, 0, sizeof te);
  // TaskFindHandle needs dwSize set beforehand, or it fails.
  te.dwSize = sizeof te;
  if (!TaskFindHandle(&te, GetCurrentTask())) return nullptr;
  HINSTANCE module = te.hModule ? te.hModule : shintl_instance();

  // The module prefix: the module name up to its first digit or ".".
  char prefix[MAX_MODULE_NAME + 1];
  size_t k = 0;
  for (; te.szModule[k] && k < MAX_MODULE_NAME; ++k) {
    char c = te.szModule[k];
    if ((c >= '0' && c <= '9') || c == '.') break;
    prefix[k] = c;
  }
  prefix[k] = 0;

  // The default folder: the module file's folder, without its last separator.
  char folder[256];
  int16_t n = GetModuleFileName(module, folder, sizeof folder);
  size_t cut = 0;
  for (int16_t i = 0; i < n; ++i) {
    if (folder[i] == '\\' || folder[i] == ':' || folder[i] == '/') cut = static_cast<size_t>(i) + 1;
  }
  // For C:\APP\RUN.EXE cut is 7 and drops to 6, leaving C:\APP. A separator that is the whole
  // folder stays.
  if (cut > 0 && (folder[cut - 1] == '\\' || folder[cut - 1] == '/') && cut > 1) --cut;
  folder[cut] = 0;

  char section[64];
  shini_product_section(prefix, section, sizeof section);
  char dir[kInitPathSize + 2];
  GetProfileString(section, "InitPath040", "", dir, kInitPathSize);
  // The module's folder is the last choice, used when neither entry is set.
  if (!dir[0]) GetProfileString(section, "InitPath", folder, dir, kInitPathSize);
  size_t len = strlen(dir);
  // A backslash is added unless the folder already ends in one or in a colon. The two extra bytes
  // of dir make space for it and the terminator.
  if (len == 0 || (dir[len - 1] != ':' && dir[len - 1] != '\\')) {
    dir[len++] = '\\';
    dir[len] = 0;
  }

  size_t room = static_cast<size_t>(size);
  size_t name_len = strlen(name);
  // The 4 reserves space for an extension such as ".ini". If folder and name do not fit, the name
  // goes out alone, cut to size.
  if (len + name_len + 4 < room) {
    memcpy(out, dir, len);
    memcpy(out + len, name, name_len + 1);
  } else {
    size_t take = name_len < room ? name_len : room;
    memcpy(out, name, take);
    out[take] = 0;
  }
  out[room] = 0;
  return out;
}

UINT OS_UTILGETPROFINT(const char* section, const char* key, int16_t def) {
  char path[256];
  // The path is worked out anew at each call, from the current task and WIN.INI; if that fails,
  // the caller's default is returned.
  if (!shini_settings_file(path)) return static_cast<UINT>(def);
  return GetPrivateProfileInt(section, key, def, path);
}

int16_t OS_UTILGETPROFSTR(const char* section, const char* key, const char* def, char* buffer,
                          int16_t size) {
  char path[256];
  if (!shini_settings_file(path)) return shini_copy_default(def, buffer, size);
  return GetPrivateProfileString(section, key, def, buffer, size, path);
}

BOOL OS_UTILPUTPROFSTR(const char* section, const char* key, const char* text) {
  char path[256];
  if (!shini_settings_file(path)) return 0;
  return WritePrivateProfileString(section, key, text, path);
}

int16_t OS_NETWORKSHAREDPROFILEACCESSIBLE(void) {
  char full[OFS_MAXPATHNAME];
  // The result is the length of the configured name, so test it for nonzero, not for 1.
  return shini_shared_file(full);
}

UINT OS_NETWORKGETPROFINT(const char* section, const char* key, int16_t def) {
  char full[OFS_MAXPATHNAME];
  if (!shini_shared_file(full)) return static_cast<UINT>(def);
  return GetPrivateProfileInt(section, key, def, full);
}

int16_t OS_NETWORKGETPROFSTR(const char* section, const char* key, const char* def,
                             char* buffer, int16_t size) {
  char full[OFS_MAXPATHNAME];
  if (!shini_shared_file(full)) return shini_copy_default(def, buffer, size);
  return GetPrivateProfileString(section, key, def, buffer, size, full);
}

BOOL OS_NETWORKPUTPROFSTR(const char* section, const char* key, const char* text) {
  char full[OFS_MAXPATHNAME];
  // The shared file must already exist, so a write here does not create it and returns 0 instead.
  if (!shini_shared_file(full)) return 0;
  return WritePrivateProfileString(section, key, text, full);
}

}  // extern "C"
