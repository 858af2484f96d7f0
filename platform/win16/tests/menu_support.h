// Helpers of the menu and accelerator tests: a logging window that enables
// one item when the pop-up holding it opens, as programs do on WM_INITMENUPOPUP.
#pragma once
#include "desk_support.h"
#include "win16/menu.h"

namespace menutest {

struct EnableOnOpen {
  HMENU popup = 0;  // 0: nothing is enabled
  UINT id = 0;
};

inline EnableOnOpen& enable_on_open() {
  static EnableOnOpen e;
  return e;
}

inline LRESULT enabling_proc(HWND h, UINT m, WPARAM w, LPARAM l) {
  const EnableOnOpen& e = enable_on_open();
  if (m == WM_INITMENUPOPUP && e.popup && w == e.popup) EnableMenuItem(e.popup, e.id, MF_ENABLED);
  return desktest::logging_proc(h, m, w, l);
}

// An overlapped window of that kind (its class is registered once, for instance 1).
inline HWND enabling_window(const char* title) {
  WNDCLASS wc{};
  if (!GetClassInfo(1, "MenuEnabler", &wc)) {
    wc.lpfnWndProc = enabling_proc;
    wc.hInstance = 1;
    wc.lpszClassName = "MenuEnabler";
    RegisterClass(&wc);
  }
  return CreateWindow("MenuEnabler", title, WS_OVERLAPPEDWINDOW, 0, 0, 300, 200, 0, 0, 1, 0);
}

}  // namespace menutest
