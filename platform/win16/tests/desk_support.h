// Helpers of the desktop tests: a window class that logs what it receives.
#pragma once
#include <string>
#include <thread>
#include <vector>
#include "win16/message.h"
#include "win16/window.h"

namespace desktest {

struct Seen {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  std::thread::id thread;
};

inline std::vector<Seen>& log() {
  static std::vector<Seen> v;
  return v;
}

inline LRESULT logging_proc(HWND h, UINT m, WPARAM w, LPARAM l) {
  log().push_back(Seen{h, m, w, l, std::this_thread::get_id()});
  if (m == WM_USER + 99) return static_cast<LRESULT>(w) * 2;  // an answer to check
  return DefWindowProc(h, m, w, l);
}

// Registers `name` for instance 1 once; answers the name.
inline const char* logging_class(const char* name = "DeskLog", int extra = 16) {
  WNDCLASS wc{};
  if (!GetClassInfo(1, name, &wc)) {
    wc.lpfnWndProc = logging_proc;
    wc.cbWndExtra = static_cast<int16_t>(extra);
    wc.cbClsExtra = 8;
    wc.hInstance = 1;
    wc.lpszClassName = name;
    RegisterClass(&wc);
  }
  return name;
}

// A logging class of its own class style, cursor and background brush,
// registered for instance 1 once; answers the name.
inline const char* logging_class_with(const char* name, UINT style, HCURSOR cursor = 0,
                                      HBRUSH background = 0) {
  WNDCLASS wc{};
  if (!GetClassInfo(1, name, &wc)) {
    wc.lpfnWndProc = logging_proc;
    wc.hInstance = 1;
    wc.style = style;
    wc.hCursor = cursor;
    wc.hbrBackground = background;
    wc.lpszClassName = name;
    RegisterClass(&wc);
  }
  return name;
}

inline std::vector<UINT> messages_of(HWND h) {
  std::vector<UINT> out;
  for (const Seen& s : log())
    if (s.hwnd == h) out.push_back(s.message);
  return out;
}

}  // namespace desktest
