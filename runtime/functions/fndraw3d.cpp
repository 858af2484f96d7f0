// The decoration around controls (see fn/fndraw3d.h).
#include "fn/fndraw3d.h"

#include "ob/obsyscls.h"
#include "win16/gdi.h"
#include "win16/input.h"
#include "win16/window.h"

namespace {

// The strip (parent client co-ordinates) invalidated in the window under
// its top-left corner, or in the parent.
void fn_invalidate_strip(HWND parent, RECT strip, bool parent_only) {
  HWND target = parent;
  if (!parent_only) {
    POINT corner{strip.left, strip.top};
    HWND under = ChildWindowFromPoint(parent, corner);
    if (under) target = under;
  }
  if (target != parent) {
    // Parent client co-ordinates to the sibling's.
    POINT a{strip.left, strip.top}, b{strip.right, strip.bottom};
    ClientToScreen(parent, &a);
    ClientToScreen(parent, &b);
    ScreenToClient(target, &a);
    ScreenToClient(target, &b);
    strip = RECT{a.x, a.y, b.x, b.y};
  }
  InvalidateRect(target, &strip, TRUE);
}

}  // namespace

extern "C" {

void fn_ctl_invalidate_border(const FnCtlParams* r, uint16_t update) {
  if (!r || !r->window || !IsWindow(r->window)) return;
  HWND parent = GetParent(r->window);
  if (!parent) return;
  RECT rc;
  GetWindowRect(r->window, &rc);
  POINT tl{rc.left, rc.top}, br{rc.right, rc.bottom};
  ScreenToClient(parent, &tl);
  ScreenToClient(parent, &br);
  auto px = [](int v) { return static_cast<int16_t>(v); };
  bool parent_only = r->classId == OB_SYSCLS_GRID && (r->style >> 24) >= 0x40;
  const RECT strips[4] = {
      {px(tl.x - 1), px(tl.y), px(tl.x), px(br.y)},            // left
      {px(tl.x - 1), px(tl.y - 1), px(br.x + 4), px(tl.y)},    // above
      {px(br.x), px(tl.y), px(br.x + 3), px(br.y)},            // right
      {px(tl.x), px(br.y), px(br.x + 4), px(br.y + 3)},        // below
  };
  for (const RECT& s : strips) fn_invalidate_strip(parent, s, parent_only);
  if (update) UpdateWindow(parent);
}

}  // extern "C"
