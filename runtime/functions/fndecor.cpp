// Decoration of controls (see fn/fndecor.h): the border strips for real, the
// three-dimensional painters and children's decoration as least forms.
#include "fn/fndecor.h"

#include "ob/obsyscls.h"
#include "win16/gdi.h"
#include "win16/input.h"

namespace {

void invalidate_strip(HWND parent, const RECT& strip, bool parent_only) {
  HWND target = parent;
  if (!parent_only) {
    POINT corner = {strip.left, strip.top};
    HWND under = ChildWindowFromPoint(parent, corner);
    if (under && under != parent) target = under;
  }
  RECT r = strip;
  if (target != parent) MapWindowPoints(parent, target, reinterpret_cast<LPPOINT>(&r), 2);
  InvalidateRect(target, &r, TRUE);
}

}  // namespace

extern "C" {

int16_t fn_3d_button_paint(HWND, UINT, WPARAM, LPARAM) { return 0; }

int16_t FN_DRAW3DGROUPBOX(FnContext*, FnControlRec*) { return 0; }

void fn_children_decorate(HWND, HDC) {}

void fn_ctl_invalidate_border(const FnCtlParams* record, uint16_t update) {
  if (!record || !record->window || !IsWindow(record->window)) return;
  HWND parent = GetParent(record->window);
  if (!parent) return;
  RECT rc;
  GetWindowRect(record->window, &rc);
  MapWindowPoints(0, parent, reinterpret_cast<LPPOINT>(&rc), 2);
  bool parent_only = record->classId == OB_SYSCLS_GRID && ((record->style >> 24) & 0xFF) >= 0x40;
  const RECT strips[4] = {
      {static_cast<int16_t>(rc.left - 1), rc.top, rc.left, rc.bottom},
      {static_cast<int16_t>(rc.left - 1), static_cast<int16_t>(rc.top - 1), static_cast<int16_t>(rc.right + 4), rc.top},
      {rc.right, rc.top, static_cast<int16_t>(rc.right + 3), rc.bottom},
      {static_cast<int16_t>(rc.left - 1), rc.bottom, static_cast<int16_t>(rc.right + 4), static_cast<int16_t>(rc.bottom + 3)},
  };
  for (const RECT& s : strips) invalidate_strip(parent, s, parent_only);
  if (update) UpdateWindow(parent);
}

}  // extern "C"
