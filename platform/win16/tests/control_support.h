// Helpers of the control tests: a logging parent window, the notifications
// it got from a control, typed keys and a message pump.
#pragma once
#include <ctype.h>
#include <string>
#include <vector>
#include "desk_support.h"
#include "win16/control_testhooks.h"
#include "win16/controls.h"
#include "win16/desktop_testhooks.h"
#include "win16/gdi.h"
#include "win16/hook.h"

namespace ctltest {

// A visible top-level window of the logging class; destroyed at the end.
struct Parent {
  HWND h;
  Parent() {
    desktest::log().clear();
    h = CreateWindow(desktest::logging_class(), "Controls", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0,
                     400, 300, 0, 0, 1, nullptr);
  }
  ~Parent() { DestroyWindow(h); }
  HWND child(const char* cls, const char* text, DWORD style, WORD id, int16_t x = 10,
             int16_t y = 10, int16_t cx = 120, int16_t cy = 24) const {
    return CreateWindow(cls, text, WS_CHILD | WS_VISIBLE | style, x, y, cx, cy, h, id, 1, nullptr);
  }
};

// The notification codes of WM_COMMAND from `control` to its parent, in order
// (the id is checked to be the control's).
inline std::vector<WORD> notes(HWND control) {
  std::vector<WORD> out;
  WORD id = GetWindowWord(control, GWW_ID);
  for (const desktest::Seen& s : desktest::log())
    if (s.message == WM_COMMAND && LOWORD(s.lParam) == control && s.wParam == id)
      out.push_back(HIWORD(s.lParam));
  return out;
}

inline void pump() {
  MSG m;
  while (PeekMessage(&m, 0, 0, 0, PM_REMOVE)) {
    TranslateMessage(&m);
    DispatchMessage(&m);
  }
}

// A key pressed or let go (shift held...), delivered at once.
inline void press(UINT vk, bool down) {
  w16::input_key(vk, down);
  pump();
}

inline void key(UINT vk) {
  press(vk, true);
  press(vk, false);
}

// Types lower-case letters, digits and blanks into the focus window.
inline void type(const char* text) {
  for (const char* p = text; *p; ++p) {
    unsigned char c = static_cast<unsigned char>(*p);
    key(c == ' ' ? VK_SPACE : static_cast<UINT>(toupper(c)));
  }
}

inline std::string text_of(HWND h) {
  char buf[512];
  GetWindowText(h, buf, sizeof buf);
  return buf;
}

}  // namespace ctltest
