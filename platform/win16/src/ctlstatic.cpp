// The "static" class: text, rectangles, frames and icons (shown as names).
#include "controls.h"

namespace w16desk {
namespace {

// Draws a static control by the kind in the low four style bits and keeps an icon handle that can
// be set and read back. The handle is not drawn: an SS_ICON control shows its window text, centred
// in a frame. Changes of text, icon or enabled state just invalidate the window, and paint reads
// the style and text afresh at WM_PAINT. The record lives from WM_NCCREATE to WM_NCDESTROY, and
// messages outside that span get default handling.
struct Static : CtlBase {
  HICON icon = 0;
};

void paint(HWND h, Static* s) {
  DWORD style = ctl_style(h);
  UINT kind = style & 0x0F;
  CtlPaint p(h, s, CTLCOLOR_STATIC, WHITE_BRUSH);
  RECT r = p.client;
  auto fill = [&](int16_t stock) { FillRect(p.dc, &r, static_cast<HBRUSH>(GetStockObject(stock))); };
  switch (kind) {
    case SS_BLACKRECT: fill(BLACK_BRUSH); return;
    case SS_GRAYRECT: fill(GRAY_BRUSH); return;
    case SS_WHITERECT: fill(WHITE_BRUSH); return;
    case SS_BLACKFRAME: ctl_frame(p.dc, r, BLACK_BRUSH); return;
    case SS_GRAYFRAME: ctl_frame(p.dc, r, GRAY_BRUSH); return;
    case SS_WHITEFRAME: ctl_frame(p.dc, r, WHITE_BRUSH); return;
    case SS_USERITEM: return;
  }
  Wnd* w = wnd_get(h);
  const char* text = w ? w->text.c_str() : "";
  // Without DT_NOPREFIX, DrawText takes an ampersand as the mark for an underlined letter.
  UINT fmt = (style & SS_NOPREFIX) ? DT_NOPREFIX : 0;
  if (kind == SS_ICON) {
    ctl_frame(p.dc, r, BLACK_BRUSH);
    DrawText(p.dc, text, -1, &r, fmt | DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    return;
  }
  switch (kind) {
    case SS_CENTER: fmt |= DT_CENTER | DT_WORDBREAK | DT_EXPANDTABS; break;
    case SS_RIGHT: fmt |= DT_RIGHT | DT_WORDBREAK | DT_EXPANDTABS; break;
    case SS_SIMPLE: fmt |= DT_LEFT | DT_SINGLELINE; break;
    case SS_LEFTNOWORDWRAP: fmt |= DT_LEFT | DT_EXPANDTABS; break;
    // SS_LEFT lands here, as does a kind not named above.
    default: fmt |= DT_LEFT | DT_WORDBREAK | DT_EXPANDTABS; break;
  }
  DrawText(p.dc, text, -1, &r, fmt);
}

LRESULT static_proc(HWND h, UINT m, WPARAM wp, LPARAM lp) {
  if (m == WM_NCCREATE) {
    ctl_attach(h, new Static);
    return DefWindowProc(h, m, wp, lp);
  }
  Static* s = ctl_state<Static>(h);
  if (m == WM_NCDESTROY) {
    ctl_detach<Static>(h);
    return DefWindowProc(h, m, wp, lp);
  }
  if (!s) return DefWindowProc(h, m, wp, lp);
  LRESULT r = 0;
  if (ctl_font_message(h, s, m, wp, lp, &r)) return r;
  switch (m) {
    // The previous handle goes back to the caller and is not destroyed here.
    case STM_SETICON: {
      HICON old = s->icon;
      s->icon = static_cast<HICON>(wp);
      InvalidateRect(h, nullptr, TRUE);
      return old;
    }
    case STM_GETICON: return s->icon;
    case WM_GETDLGCODE: return DLGC_STATIC;
    case WM_SETTEXT:
    case WM_ENABLE:
      // DefWindowProc stores the new text before the repaint is asked for.
      r = m == WM_SETTEXT ? DefWindowProc(h, m, wp, lp) : 0;
      InvalidateRect(h, nullptr, TRUE);
      return r;
    case WM_ERASEBKGND: return 1;
    case WM_PAINT: paint(h, s); return 0;
  }
  return DefWindowProc(h, m, wp, lp);
}

}  // namespace

void ctl_register_static() { ctl_register("static", static_proc, CS_PARENTDC); }

}  // namespace w16desk
