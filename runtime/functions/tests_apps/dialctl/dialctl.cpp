// The custom-control library of the window tests (see README.md).
#include <string.h>

#include <mutex>
#include <string>

#include "win16/gdi.h"
#include "win16/message.h"
#include "win16/module.h"
#include "win16/window.h"

namespace {

const char kClass[] = "DialControl";
HINSTANCE g_self = 0;
// Guards both strings below.
std::mutex g_lock;
std::string g_log, g_copy;

void note(const std::string& line) {
  std::lock_guard<std::mutex> g(g_lock);
  g_log += line + "\n";
}

// Apart from painting and the WM_USER + 1 query, a logged message still goes on to DefWindowProc.
// That is how a new caption gets stored, which WM_PAINT later reads back with GetWindowText.
LRESULT dial_proc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  switch (m) {
    case WM_CREATE: {
      auto* cs = reinterpret_cast<const CREATESTRUCT*>(static_cast<uintptr_t>(lp));
      note(std::string("create ") + (cs && cs->lpszName ? cs->lpszName : ""));
      break;
    }
    case WM_SETTEXT:
      note(std::string("settext ") + (lp ? reinterpret_cast<const char*>(static_cast<uintptr_t>(lp)) : ""));
      break;
    case WM_ENABLE: note("enable " + std::to_string(wp ? 1 : 0)); break;
    case WM_SHOWWINDOW: note("show " + std::to_string(wp ? 1 : 0)); break;
    case WM_PAINT: {
      note("paint");
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(w, &ps);
      RECT rc;
      GetClientRect(w, &rc);
      HBRUSH blue = CreateSolidBrush(RGB(0, 0, 255));
      FillRect(dc, &rc, blue);
      DeleteObject(blue);
      char text[64] = "";
      GetWindowText(w, text, sizeof text);
      SetBkMode(dc, TRANSPARENT);
      SetTextColor(dc, RGB(255, 255, 255));
      TextOut(dc, 2, 2, text, static_cast<int16_t>(strlen(text)));
      EndPaint(w, &ps);
      return 0;
    }
    // The reply is returned directly, so the sender can tell it from the 0 of default handling.
    case WM_USER + 1: note("knock"); return 42;
    case WM_DESTROY: note("destroy"); break;
    default: break;
  }
  return DefWindowProc(w, m, wp, lp);
}

// Runs as the library is loaded, so the class exists before a window of it is asked for.
// CS_GLOBALCLASS lets other modules create windows of a class that this module registers.
__attribute__((constructor)) void dial_load() {
  g_self = W16ModuleFromAddress(reinterpret_cast<const void*>(&dial_load));
  WNDCLASS wc;
  memset(&wc, 0, sizeof wc);
  wc.style = CS_GLOBALCLASS;
  wc.lpfnWndProc = dial_proc;
  wc.hInstance = g_self;
  wc.lpszClassName = kClass;
  RegisterClass(&wc);
}

__attribute__((destructor)) void dial_unload() { UnregisterClass(kClass, g_self); }

}  // namespace

extern "C" {

// Returns a copy, so later notes do not disturb the caller's text; the pointer holds until the
// next call of this function.
const char* dialctl_log(void) {
  std::lock_guard<std::mutex> g(g_lock);
  g_copy = g_log;
  return g_copy.c_str();
}

void dialctl_clear(void) {
  std::lock_guard<std::mutex> g(g_lock);
  g_log.clear();
}

}  // extern "C"
