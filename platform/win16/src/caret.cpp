// The caret: one per desktop, owned by a window; its size, position, hide
// count and blink time.  Headless, it is drawn only into window screenshots.
#include <algorithm>
#include "desk.h"
#include "win16/gdi.h"
#include "win16/caret.h"
#include "win16/input_testhooks.h"

namespace w16desk {
namespace {

struct Caret {
  HWND owner = 0;            // 0: no caret
  const Wnd* record = nullptr;   // the owner's record, so a reused handle is not taken for it
  bool grey = false;
  int16_t w = 1, h = 1;
  POINT pos{0, 0};
  int hidden = 1;            // HideCaret calls not yet matched by ShowCaret (1 at creation)
  UINT blink = 500;
};

Caret& caret() {
  static Caret* c = new Caret;
  return *c;
}

// The caret, when its window is still there; a caret whose window went is dropped.
Caret* live() {
  Caret& c = caret();
  if (!c.owner) return nullptr;
  Wnd* w = wnd_get(c.owner);
  if (!w || w != c.record || w->destroying) {
    UINT blink = c.blink;
    c = Caret{};
    c.blink = blink;
    return nullptr;
  }
  return &c;
}

bool mine(HWND window, Caret* c) { return c && (!window || window == c->owner); }

}  // namespace

void caret_draw_for_capture(HWND hwnd) {
  Caret* c = live();
  if (!c || c->owner != hwnd || c->hidden > 0) return;
  HDC dc = GetDC(hwnd);
  if (!dc) return;
  RECT r{c->pos.x, c->pos.y, static_cast<int16_t>(c->pos.x + c->w), static_cast<int16_t>(c->pos.y + c->h)};
  InvertRect(dc, &r);
  ReleaseDC(hwnd, dc);
}

}  // namespace w16desk

using namespace w16desk;

extern "C" void CreateCaret(HWND window, HBITMAP bitmap, int16_t width, int16_t height) {
  task_enter();
  Wnd* w = wnd_get(window);
  if (!w || window == wnd_desktop() || w->destroying) return;
  Caret& c = caret();
  UINT blink = c.blink;
  c = Caret{};
  c.blink = blink;
  c.owner = window;
  c.record = w;
  c.w = width > 0 ? width : GetSystemMetrics(SM_CXBORDER);
  c.h = height > 0 ? height : GetSystemMetrics(SM_CYBORDER);
  if (bitmap == 1) {
    c.grey = true;
  } else if (bitmap) {
    BITMAP bm{};
    if (GetObject(bitmap, sizeof bm, &bm)) {
      c.w = bm.bmWidth;
      c.h = bm.bmHeight;
    }
  }
}

extern "C" void DestroyCaret(void) {
  Task* me = task_enter();
  Caret* c = live();
  if (!c) return;
  Wnd* w = wnd_get(c->owner);
  if (w && w->task == me) {
    UINT blink = c->blink;
    *c = Caret{};
    c->blink = blink;
  }
}

extern "C" void ShowCaret(HWND window) {
  task_enter();
  Caret* c = live();
  if (mine(window, c) && c->hidden > 0) --c->hidden;
}

extern "C" void HideCaret(HWND window) {
  task_enter();
  Caret* c = live();
  if (mine(window, c)) ++c->hidden;
}

extern "C" void SetCaretPos(int16_t x, int16_t y) {
  task_enter();
  if (Caret* c = live()) c->pos = POINT{x, y};
}

extern "C" void GetCaretPos(LPPOINT point) {
  task_enter();
  if (!point) return;
  Caret* c = live();
  *point = c ? c->pos : POINT{0, 0};
}

extern "C" void SetCaretBlinkTime(UINT ms) {
  task_enter();
  if (ms) caret().blink = ms;
}

extern "C" UINT GetCaretBlinkTime(void) {
  task_enter();
  return caret().blink;
}

namespace w16 {

HWND caret_info(RECT* rect, bool* shown) {
  task_enter();
  Caret* c = live();
  if (rect)
    *rect = c ? RECT{c->pos.x, c->pos.y, static_cast<int16_t>(c->pos.x + c->w),
                     static_cast<int16_t>(c->pos.y + c->h)}
              : RECT{0, 0, 0, 0};
  if (shown) *shown = c && c->hidden <= 0;
  return c ? c->owner : 0;
}

}  // namespace w16
