// The edit-mask module stand-in: the "KVEDIT040" class, an edit control
// under another name that records its creation data, and its settings.
#include "kvextctl.h"

#include <stdio.h>
#include <string.h>

#include <mutex>
#include <string>

#include "win16/message.h"
#include "win16/module.h"
#include "win16/window.h"

namespace {

// Loading the module registers an edit control under a second class name; its window procedure
// logs creation data and then hands over to the stock edit procedure. The exported setters append
// their arguments to the same log, which tests copy out or clear. This lock guards that log and is
// not recursive, so ex_record must not be called while it is held.
std::mutex g_lock;
std::string& ex_log() {
  static std::string s;
  return s;
}
void ex_record(const std::string& line) {
  std::lock_guard<std::mutex> g(g_lock);
  ex_log() += line + "\n";
}

HINSTANCE g_self = 0;
// A constant initialiser, so no later start-up step overwrites what ex_load stores here.
WNDPROC g_edit = nullptr;  // the edit class's procedure

LRESULT ex_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    auto* cs = reinterpret_cast<const CREATESTRUCT*>(static_cast<uintptr_t>(lparam));
    const uint8_t* data = cs ? static_cast<const uint8_t*>(cs->lpCreateParams) : nullptr;
    if (data) {
      // Low byte first: bytes 0x02, 0x01 give 0x0102, logged as 258.
      uint16_t flags = static_cast<uint16_t>(data[32] | data[33] << 8);
      const char* mask = nullptr;
      // Copied bytewise because the block need not be aligned for a pointer.
      memcpy(&mask, data + 12, sizeof mask);
      ex_record("create " + std::to_string(flags) + " " + (mask ? mask : ""));
    }
  }
  // WM_NCCREATE is passed on too, since the edit procedure must see its own creation.
  return g_edit ? CallWindowProc(g_edit, window, message, wparam, lparam) : DefWindowProc(window, message, wparam, lparam);
}

__attribute__((constructor)) void ex_load() {
  g_self = W16ModuleFromAddress(reinterpret_cast<const void*>(&ex_load));
  WNDCLASS edit;
  memset(&edit, 0, sizeof edit);
  if (GetClassInfo(0, "edit", &edit)) g_edit = edit.lpfnWndProc;
  // Copying the whole class keeps the extra window bytes the edit procedure relies on.
  WNDCLASS wc = edit;
  wc.style |= CS_GLOBALCLASS;
  wc.lpfnWndProc = ex_window_proc;
  wc.hInstance = g_self;
  wc.lpszClassName = EX_WINDOW_CLASS;
  RegisterClass(&wc);
}

__attribute__((destructor)) void ex_unload() { UnregisterClass(EX_WINDOW_CLASS, g_self); }

}  // namespace

extern "C" {

void EX_DISPLAY_ON(uint16_t) { ex_record("14"); }

// Null strings are logged as empty but keep their separators: 3, null, "ab", 1 gives "15 3  ab 1".
void EX_DISPLAY_SET(uint16_t, int16_t number, const char* pointer, const char* text, uint32_t flags) {
  ex_record("15 " + std::to_string(number) + " " + (pointer ? pointer : "") + " " + (text ? text : "") + " " +
            std::to_string(flags));
}

void EX_DISPLAY_OFF(uint16_t) { ex_record("16"); }

void EX_SET_OPTION(uint16_t, int16_t value) { ex_record("25 " + std::to_string(value)); }

void EX_SET_BACKCOLOR(uint16_t, uint32_t colour) { ex_record("20 " + std::to_string(colour)); }

void EX_SET_TEXT(uint16_t window, const char* text) {
  ex_record(std::string("26 ") + (text ? text : ""));
  // Null is logged but leaves the window's text alone.
  if (text) SetWindowText(window, text);
}

const char* KVEXTCTL_LOG(void) {
  std::lock_guard<std::mutex> g(g_lock);
  // The returned pointer stays valid until the same thread asks again.
  static thread_local std::string copy;
  copy = ex_log();
  return copy.c_str();
}

void KVEXTCTL_LOG_CLEAR(void) {
  std::lock_guard<std::mutex> g(g_lock);
  ex_log().clear();
}

// A const array has internal linkage by default; extern makes it visible outside. The zero entry
// ends it.
extern const W16Ordinal kv_ordinals[] = {{EX_ORD_DISPLAY_ON, "EX_DISPLAY_ON"},
                                         {EX_ORD_DISPLAY_SET, "EX_DISPLAY_SET"},
                                         {EX_ORD_DISPLAY_OFF, "EX_DISPLAY_OFF"},
                                         {EX_ORD_SET_BACKCOLOR, "EX_SET_BACKCOLOR"},
                                         {EX_ORD_SET_OPTION, "EX_SET_OPTION"},
                                         {EX_ORD_SET_TEXT, "EX_SET_TEXT"},
                                         {0, nullptr}};

}  // extern "C"
