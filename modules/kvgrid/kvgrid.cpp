// The grid engine stand-in: the names a grid object references (ordinal 145),
// grid objects from libraries and report files, and the grid window class.
// Grid object entries are read through the library manager by ordinal.
#include "kvgrid.h"

#include <stdio.h>
#include <string.h>

#include <new>

#include <map>
#include <mutex>
#include <string>

#include "win16/message.h"
#include "win16/module.h"
#include "win16/window.h"

namespace {

// Signatures of the library manager's ordinals 15, 11, 14, 16 and 4, in that order. GetProcAddress
// hands back an untyped address, so the compiler cannot check these against the LM_ functions
// declared in kvlibmgr.h: a change on either side has to be made on both.
typedef DWORD (*GvOpenLib)(LPVOID storage, LPCSTR path, WORD mode, WORD reserved, WORD flags);
typedef int16_t (*GvInfo)(DWORD handle, LPCSTR name, LPVOID info);
typedef int16_t (*GvOpenEntry)(DWORD handle, LPCSTR name, WORD mode, DWORD value);
typedef DWORD (*GvRead)(DWORD handle, LPVOID buffer, DWORD count);
typedef int16_t (*GvClose)(DWORD handle);

// The entry's bytes; false when it cannot be read.
bool gv_read_entry(const char* library, const std::string& entry, std::string& out) {
  HINSTANCE m = LoadLibrary("KVLIBMGR.DLL");
  // A value below 32 is an error code and not a module handle, so there is nothing to free on this
  // path.
  if (m < 32) return false;
  auto open = reinterpret_cast<GvOpenLib>(GetProcAddress(m, MAKEINTRESOURCE(15)));
  auto info = reinterpret_cast<GvInfo>(GetProcAddress(m, MAKEINTRESOURCE(11)));
  auto open_entry = reinterpret_cast<GvOpenEntry>(GetProcAddress(m, MAKEINTRESOURCE(14)));
  auto read = reinterpret_cast<GvRead>(GetProcAddress(m, MAKEINTRESOURCE(16)));
  auto close = reinterpret_cast<GvClose>(GetProcAddress(m, MAKEINTRESOURCE(4)));
  bool ok = false;
  if (open && info && open_entry && read && close) {
    // Mode 1 opens for reading, so the close below has no changes to commit.
    DWORD h = open(nullptr, library, 1, 0, 0);
    if (h) {
      uint8_t rec[12] = {};
      // Both calls return 0 for success. The information comes first because its length decides
      // how large the buffer must be.
      if (info(h, entry.c_str(), rec) == 0 && open_entry(h, entry.c_str(), 1, 0) == 0) {
        // Bytes 4 to 7 of the record hold the data length, low byte first: 2C 01 00 00 gives
        // 0x12C, which is 300.
        uint32_t n = (uint32_t)rec[4] | ((uint32_t)rec[5] << 8) | ((uint32_t)rec[6] << 16) | ((uint32_t)rec[7] << 24);
        out.resize(n);
        // An empty entry succeeds without a read. A short read is a failure, and out then keeps
        // its new size, so callers must not use it when the result is false.
        ok = n == 0 || read(h, &out[0], n) == n;
      }
      // Closing the library also closes the entry opened on it, so no separate close of the entry
      // is needed.
      close(h);
    }
  }
  FreeLibrary(m);
  return ok;
}

std::mutex g_lock;
// The string is built on first use, so a call made while the module's statics are still being set
// up finds it ready. Callers hold g_lock.
std::string& gv_log() {
  static std::string s;
  return s;
}
void gv_record(const std::string& line) {
  std::lock_guard<std::mutex> g(g_lock);
  gv_log() += line + "\n";
}

// Clearing the whole object and copying at most 511 characters leaves source NUL-terminated; a
// longer name or path is cut there. Null when memory runs out.
GvObject* gv_object(const char* source, int16_t from_report) {
  auto* o = new (std::nothrow) GvObject;
  if (!o) return nullptr;
  memset(o, 0, sizeof *o);
  strncpy(o->source, source, sizeof o->source - 1);
  o->fromReport = from_report;
  return o;
}

// What a grid window answers to the runtime's private messages and to
// WM_QUERYENDSESSION (set by a test; the query allows ending by default).
std::mutex g_answers_lock;
// Holds just the answers a test has set; a message without an entry falls back to the default in
// gv_window_proc. Callers hold g_answers_lock.
std::map<UINT, LRESULT>& gv_answers() {
  static std::map<UINT, LRESULT> a;
  return a;
}

bool gv_answered(UINT message) {
  return message == WM_USER + 301 || message == WM_USER + 322 || message == WM_USER + 323 ||
         message == WM_USER + 325 || message == WM_QUERYENDSESSION;
}

// Answered messages are logged and do not reach DefWindowProc. gv_record gives up g_lock before
// g_answers_lock is taken, so the two locks are not held together.
LRESULT gv_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (gv_answered(message)) {
    char line[48];
    // For WM_USER+301, which is 1024 + 301 = 0x052D, with a wParam of 7 the line reads "message
    // 0x052D 7".
    snprintf(line, sizeof line, "message 0x%04X %u", message, wparam);
    gv_record(line);
    std::lock_guard<std::mutex> g(g_answers_lock);
    auto it = gv_answers().find(message);
    return it != gv_answers().end() ? it->second : message == WM_QUERYENDSESSION ? 1 : 0;
  }
  if (message == WM_NCDESTROY) {
    // The window owns its object, and this is where it is freed. Clearing the long afterwards
    // leaves no stale pointer behind, and deleting 0 is harmless for an empty grid.
    delete reinterpret_cast<GvObject*>(static_cast<uintptr_t>(GetWindowLong(window, 0)));
    SetWindowLong(window, 0, 0);
  }
  return DefWindowProc(window, message, wparam, lparam);
}

HINSTANCE g_self = 0;

// Runs when the module is loaded, so the class exists before a caller can ask for a window. The
// module handle is found from this function's own address, and gv_unload needs the same handle to
// unregister the class.
__attribute__((constructor)) void gv_load() {
  g_self = W16ModuleFromAddress(reinterpret_cast<const void*>(&gv_load));
  WNDCLASS wc;
  memset(&wc, 0, sizeof wc);
  wc.style = CS_GLOBALCLASS | CS_DBLCLKS;
  wc.lpfnWndProc = gv_window_proc;
  // Room for one window long, the object's pointer at offset 0 that GV_CREATE_WINDOW stores.
  wc.cbWndExtra = 4;
  wc.hInstance = g_self;
  wc.hbrBackground = static_cast<HBRUSH>(6);  // the system window colour
  wc.lpszClassName = GV_WINDOW_CLASS;
  RegisterClass(&wc);
}

__attribute__((destructor)) void gv_unload() { UnregisterClass(GV_WINDOW_CLASS, g_self); }

}  // namespace

extern "C" GvObject* GV_OBJECT_FROM_LIBRARIES(char** libraries, uint16_t count, const char* name, void*) {
  gv_record(std::string("112 ") + (name ? name : ""));
  if (!libraries || !name || !*name) return nullptr;
  for (uint16_t i = 0; i < count && libraries[i]; ++i) {
    std::string bytes;
    try {
      // The entry is read in full just to prove that this library holds it; the bytes are dropped
      // and the object keeps the name alone. A library that cannot be read is passed over, while
      // an exception ends the search.
      if (gv_read_entry(libraries[i], std::string(name) + ".vgo", bytes)) return gv_object(name, 0);
    } catch (...) {
      return nullptr;
    }
  }
  return nullptr;
}

extern "C" GvObject* GV_OBJECT_FROM_REPORT(const char* path, void*) {
  gv_record(std::string("162 ") + (path ? path : ""));
  if (!path) return nullptr;
  // Opening and closing the file tests that it can be read; its contents are not looked at.
  FILE* f = fopen(path, "rb");
  if (!f) return nullptr;
  fclose(f);
  return gv_object(path, 1);
}

extern "C" uint16_t GV_CREATE_WINDOW(const char* class_name, const char* title, uint32_t style, int16_t x, int16_t y,
                                     int16_t width, int16_t height, uint16_t parent, uint16_t id, uint16_t instance,
                                     GvObject* object) {
  gv_record(std::string("109 ") + (class_name ? class_name : ""));
  HWND w = CreateWindow(class_name, title, style, x, y, width, height, parent, id, instance, nullptr);
  // On success the object passes to the window and is freed at WM_NCDESTROY. On failure it is
  // deleted here, so the caller must not use or free it after either outcome.
  if (w) SetWindowLong(w, 0, static_cast<LONG>(reinterpret_cast<uintptr_t>(object)));
  else delete object;
  return w;
}

extern "C" int16_t GV_LOAD_REPORT_DATA(const char* path, uint16_t window) {
  gv_record(std::string("165 ") + (path ? path : ""));
  // Nothing is read from the file: the answer says whether a path was given and the window exists.
  return path && IsWindow(window) ? 1 : 0;
}

extern "C" int16_t GV_FOCUS_LEAVE(uint16_t window, uint16_t a, uint16_t b) {
  char line[48];
  snprintf(line, sizeof line, "92 %u %u", a, b);
  gv_record(line);
  return IsWindow(window) ? 1 : 0;
}

extern "C" void GV_SET_STYLE(uint16_t, uint32_t style) {
  char line[32];
  snprintf(line, sizeof line, "8 0x%08X", static_cast<unsigned>(style));
  gv_record(line);
}

extern "C" void KVGRID_SET_ANSWER(uint16_t message, int32_t answer) {
  std::lock_guard<std::mutex> g(g_answers_lock);
  gv_answers()[message] = answer;
}

extern "C" void KVGRID_RESET_ANSWERS(void) {
  std::lock_guard<std::mutex> g(g_answers_lock);
  gv_answers().clear();
}

extern "C" const char* KVGRID_LOG(void) {
  std::lock_guard<std::mutex> g(g_lock);
  // The caller gets a copy private to its thread, so later records cannot move the text under it.
  // The pointer holds until the same thread calls this again.
  static thread_local std::string copy;
  copy = gv_log();
  return copy.c_str();
}

extern "C" void KVGRID_LOG_CLEAR(void) {
  std::lock_guard<std::mutex> g(g_lock);
  gv_log().clear();
}

extern "C" ShList* GV_OBJECT_NAMES(StgContext* storage, StgPoolId pool, const char* library, const char* name) {
  if (!storage || !library || !name || !*name) return nullptr;
  std::string text;
  try {
    if (!gv_read_entry(library, std::string(name) + ".vgo", text)) return nullptr;
  } catch (...) {
    return nullptr;
  }
  ShList* list = SHLIST_NEW(storage, pool);
  if (!list) return nullptr;
  size_t at = 0;
  // The test is <= so that a last line without a line feed is handled. For "a.vgo\r\n b.fun\n" (14
  // bytes) the first pass trims 0..6 to 0..5, the second trims 7..13 to 8..13, and the third finds
  // an empty line at 14 and ends the loop.
  while (at <= text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    size_t a = at, b = end;
    while (a < b && (text[a] == ' ' || text[a] == '\t')) ++a;
    while (b > a && (text[b - 1] == ' ' || text[b - 1] == '\t' || text[b - 1] == '\r')) --b;
    // A name holding a NUL byte is skipped, since the list's C strings would cut it short.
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

// Pairs each ordinal with the exported function's name, which extern "C" keeps unmangled. A
// renamed function must be renamed here too, and the zero pair ends the table.
extern "C" const W16Ordinal kv_ordinals[] = {{GV_ORD_SET_STYLE, "GV_SET_STYLE"},
                                             {GV_ORD_FOCUS_LEAVE, "GV_FOCUS_LEAVE"},
                                             {GV_ORD_CREATE_WINDOW, "GV_CREATE_WINDOW"},
                                             {GV_ORD_OBJECT_FROM_LIBRARIES, "GV_OBJECT_FROM_LIBRARIES"},
                                             {GV_ORD_OBJECT_NAMES, "GV_OBJECT_NAMES"},
                                             {GV_ORD_OBJECT_FROM_REPORT, "GV_OBJECT_FROM_REPORT"},
                                             {GV_ORD_LOAD_REPORT_DATA, "GV_LOAD_REPORT_DATA"},
                                             {0, nullptr}};
