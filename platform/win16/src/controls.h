// What the standard control classes share: their state hangs on the
// window's first four extra bytes (a pointer, freed at WM_NCDESTROY),
// notifications to the parent, the font, and the background brush.
#pragma once
#include <string.h>
#include "desk.h"
#include "win16/controls.h"
#include "win16/gdi.h"
#include "win16/kernel.h"
#include "win16/module.h"

namespace w16desk {

// Registers every standard control class once (the first class look-up).
void controls_register();
void ctl_register_lists();   // "listbox" and "combobox" (ctllist.cpp)
void ctl_register_button();
void ctl_register_static();
void ctl_register_scroll();
void ctl_register_edit();

// Registers a control class whose windows hold a pointer in 4 extra bytes.
inline void ctl_register(const char* name, WNDPROC proc, UINT style = 0) {
  WNDCLASS wc{};
  wc.style = style | CS_GLOBALCLASS;
  wc.lpfnWndProc = proc;
  wc.cbWndExtra = 4;
  wc.lpszClassName = name;
  class_register_system(&wc);
}

// The state record of a control window (made at WM_NCCREATE).
template <class T>
T* ctl_state(HWND hwnd) {
  Wnd* w = wnd_get(hwnd);
  T* p = nullptr;
  if (!w || !extra_read(w->extra, 0, &p)) return nullptr;
  return p;
}
template <class T>
void ctl_attach(HWND hwnd, T* p) {
  if (Wnd* w = wnd_get(hwnd)) extra_write(w->extra, 0, p);
}
template <class T>
void ctl_detach(HWND hwnd) {
  T* p = ctl_state<T>(hwnd);
  delete p;
  ctl_attach<T>(hwnd, nullptr);
}

inline DWORD ctl_style(HWND hwnd) {
  Wnd* w = wnd_get(hwnd);
  return w ? w->style : 0;
}

// WM_COMMAND to the parent: the id, MAKELONG(control, code).
inline void ctl_notify(HWND hwnd, WORD code) {
  Wnd* w = wnd_get(hwnd);
  if (!w || !(w->style & WS_CHILD) || !w->parent) return;
  wnd_send(w->parent, WM_COMMAND, w->id, MAKELONG(hwnd, code));
}

// The background brush: the parent's answer to WM_CTLCOLOR, else `fallback`
// (a stock brush index).
inline HBRUSH ctl_background(HWND hwnd, HDC dc, WORD kind, int16_t fallback) {
  Wnd* w = wnd_get(hwnd);
  HBRUSH b = 0;
  if (w && (w->style & WS_CHILD) && w->parent)
    b = static_cast<HBRUSH>(wnd_send(w->parent, WM_CTLCOLOR, dc, MAKELONG(hwnd, kind)));
  return b ? b : static_cast<HBRUSH>(GetStockObject(fallback));
}

// The common share of a control's state: its font.
struct CtlBase {
  HFONT font = 0;
};

// WM_SETFONT, WM_GETFONT; true when handled.
inline bool ctl_font_message(HWND hwnd, CtlBase* s, UINT m, WPARAM wp, LPARAM lp, LRESULT* r) {
  if (m == WM_SETFONT) {
    s->font = static_cast<HFONT>(wp);
    if (LOWORD(lp)) InvalidateRect(hwnd, nullptr, TRUE);
    *r = 0;
    return true;
  }
  if (m == WM_GETFONT) {
    *r = s->font;
    return true;
  }
  return false;
}

// A DC of BeginPaint set up for a control: its font, transparent text in the
// colour the parent chose (black by default), the background filled (unless
// `fill` is false).
struct CtlPaint {
  PAINTSTRUCT ps{};
  HDC dc = 0;
  HGDIOBJ old_font = 0;
  RECT client{};
  CtlPaint(HWND hwnd, const CtlBase* s, WORD kind, int16_t fallback, bool fill = true)
      : hwnd_(hwnd) {
    dc = BeginPaint(hwnd, &ps);
    GetClientRect(hwnd, &client);
    if (s->font) old_font = SelectObject(dc, s->font);
    SetTextColor(dc, RGB(0, 0, 0));
    HBRUSH b = ctl_background(hwnd, dc, kind, fallback);
    if (fill) FillRect(dc, &client, b);
    SetBkMode(dc, TRANSPARENT);
    if (!IsWindowEnabled(hwnd)) SetTextColor(dc, RGB(128, 128, 128));
  }
  ~CtlPaint() {
    if (old_font) SelectObject(dc, old_font);
    EndPaint(hwnd_, &ps);
  }
  CtlPaint(const CtlPaint&) = delete;
  CtlPaint& operator=(const CtlPaint&) = delete;

 private:
  HWND hwnd_;
};

inline void ctl_frame(HDC dc, const RECT& r, int16_t stock_brush) {
  FrameRect(dc, &r, static_cast<HBRUSH>(GetStockObject(stock_brush)));
}

}  // namespace w16desk
