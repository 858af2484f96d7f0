// The grid engine stand-in: the names a grid object references (ordinal 145).
// The grid object's entry is read through the library manager by ordinal.
#include "kvgrid.h"

#include <string.h>

#include <string>

#include "win16/module.h"

namespace {

// Turns the text entry of a grid object into a list of the names it references. The export adds
// ".vgo" to the object's name and has a helper read the whole entry through the library manager,
// in the order open, info, open entry, read, close. The text is then cut into lines, and each
// usable name is copied into the caller's storage pool. These function types must match the
// functions behind the ordinals, since the casts are not checked.
typedef DWORD (*GvOpenLib)(LPVOID storage, LPCSTR path, WORD mode, WORD reserved, WORD flags);
typedef int16_t (*GvInfo)(DWORD handle, LPCSTR name, LPVOID info);
typedef int16_t (*GvOpenEntry)(DWORD handle, LPCSTR name, WORD mode, DWORD value);
typedef DWORD (*GvRead)(DWORD handle, LPVOID buffer, DWORD count);
typedef int16_t (*GvClose)(DWORD handle);

// The entry's bytes; false when it cannot be read.
bool gv_read_entry(const char* library, const std::string& entry, std::string& out) {
  HINSTANCE m = LoadLibrary("KVLIBMGR.DLL");
  // Win16 LoadLibrary reports failure as a value below 32, not only as 0.
  if (m < 32) return false;
  auto open = reinterpret_cast<GvOpenLib>(GetProcAddress(m, MAKEINTRESOURCE(15)));
  auto info = reinterpret_cast<GvInfo>(GetProcAddress(m, MAKEINTRESOURCE(11)));
  auto open_entry = reinterpret_cast<GvOpenEntry>(GetProcAddress(m, MAKEINTRESOURCE(14)));
  auto read = reinterpret_cast<GvRead>(GetProcAddress(m, MAKEINTRESOURCE(16)));
  auto close = reinterpret_cast<GvClose>(GetProcAddress(m, MAKEINTRESOURCE(4)));
  bool ok = false;
  if (open && info && open_entry && read && close) {
    DWORD h = open(nullptr, library, 1, 0, 0);
    if (h) {
      uint8_t rec[12] = {};
      if (info(h, entry.c_str(), rec) == 0 && open_entry(h, entry.c_str(), 1, 0) == 0) {
        // The entry's size is the little-endian number in bytes 4 to 7: 2C 01 00 00 means 300.
        uint32_t n = (uint32_t)rec[4] | ((uint32_t)rec[5] << 8) | ((uint32_t)rec[6] << 16) | ((uint32_t)rec[7] << 24);
        out.resize(n);
        // An empty entry counts as read and later yields an empty list, not null.
        ok = n == 0 || read(h, &out[0], n) == n;
      }
      close(h);
    }
  }
  FreeLibrary(m);
  return ok;
}

}  // namespace

extern "C" ShList* GV_OBJECT_NAMES(StgContext* storage, StgPoolId pool, const char* library, const char* name) {
  if (!storage || !library || !name || !*name) return nullptr;
  std::string text;
  // Growing the string can throw; the exception must not leave the extern "C" export.
  try {
    if (!gv_read_entry(library, std::string(name) + ".vgo", text)) return nullptr;
  } catch (...) {
    return nullptr;
  }
  ShList* list = SHLIST_NEW(storage, pool);
  if (!list) return nullptr;
  size_t at = 0;
  // A final newline gives one last empty line, which the filter drops.
  while (at <= text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    size_t a = at, b = end;
    while (a < b && (text[a] == ' ' || text[a] == '\t')) ++a;
    while (b > a && (text[b - 1] == ' ' || text[b - 1] == '\t' || text[b - 1] == '\r')) --b;
    // A name with a NUL inside is skipped, as it would read back shortened.
    if (b > a && text[a] != '#' && memchr(text.data() + a, '\0', b - a) == nullptr) {
      auto* s = static_cast<char*>(KVSTG_ALLOC(storage, (uint32_t)(b - a + 1), pool));
      memcpy(s, text.data() + a, b - a);
      s[b - a] = '\0';
      SHLIST_INSERT(list, s);
    }
    at = end + 1;
  }
  return list;
}

extern "C" const W16Ordinal kv_ordinals[] = {{GV_ORD_OBJECT_NAMES, "GV_OBJECT_NAMES"}, {0, nullptr}};
