// Geometry synchronisation (see fn/fngeom.h).
#include "fn/fngeom.h"

#include "fn/fncontext.h"
#include "fn/fnlibinit.h"
#include "ob/objapi.h"
#include "ob/obsyscls.h"
#include "win16/message.h"

namespace {

// Copies a window's place, size, visibility and minimised or maximised state into int fields of
// the runtime object behind it. rec_of looks up the engine and the control record from the window,
// and put needs both, so a sync writes nothing if either is missing. Pixels go through
// FN_CONVERTUNITS first, type 1 across and type 2 down.
struct Rec {
  RtEngineContext* engine;
  FnControlRec* record;
};

Rec rec_of(HWND window) {
  return {static_cast<RtEngineContext*>(fn_ctldata_get(window, FN_CTLDATA_ENGINE)),
          static_cast<FnControlRec*>(fn_ctldata_get(window, FN_CTLDATA_RECORD))};
}

void put(const Rec& r, uint16_t field, int16_t value) {
  OB_SET_INT_FIELD(r.engine->ob, OB_INST_SLOT(r.record->object), OB_INST_GROUP(r.record->object), field, value);
}

}  // namespace

extern "C" {

void fn_sync_position(HWND window, uint16_t x_field, uint16_t y_field) {
  Rec r = rec_of(window);
  if (!r.engine || !r.record) return;
  RECT rc;
  GetWindowRect(window, &rc);
  POINT p = {rc.left, rc.top};
  // A child's place counts from its parent's client area; other windows keep screen coordinates.
  if (GetWindowLong(window, GWL_STYLE) & WS_CHILD) ScreenToClient(GetParent(window), &p);
  put(r, x_field, FN_CONVERTUNITS(p.x, 1));
  put(r, y_field, FN_CONVERTUNITS(p.y, 2));
}

void fn_sync_size(HWND window, uint16_t width_field, uint16_t height_field) {
  Rec r = rec_of(window);
  if (!r.engine || !r.record) return;
  RECT rc;
  GetWindowRect(window, &rc);
  if (r.record->classId == OB_SYSCLS_LISTBOX) {
    rc.right -= 2;
    rc.bottom += 6;
  }
  // Each edge is converted on its own, so the 1 that FN_CONVERTUNITS adds cancels out: at a
  // character width of 8, edges 10 and 110 give 441 - 41 = 400.
  put(r, width_field, static_cast<int16_t>(FN_CONVERTUNITS(rc.right, 1) - FN_CONVERTUNITS(rc.left, 1)));
  put(r, height_field, static_cast<int16_t>(FN_CONVERTUNITS(rc.bottom, 2) - FN_CONVERTUNITS(rc.top, 2)));
}

void fn_sync_visible(HWND window, uint16_t field, uint16_t shown) {
  Rec r = rec_of(window);
  if (!r.engine || !r.record) return;
  // Only the stored style changes here, not the window itself; without params the field is still
  // written.
  if (FnCtlParams* p = r.record->params) p->style = shown ? (p->style | WS_VISIBLE) : (p->style & ~WS_VISIBLE);
  put(r, field, shown ? 1 : 0);
}

void fn_sync_geometry(HWND window, UINT message) {
  if (message == WM_MOVE) fn_sync_position(window, FN_FIELD_X, FN_FIELD_Y);
  if (message == WM_SIZE) fn_sync_size(window, FN_FIELD_WIDTH, FN_FIELD_HEIGHT);
}

void fn_window_state_sync(HWND window, uint16_t size_type) {
  Rec r = rec_of(window);
  if (!r.engine || !r.record) return;
  put(r, FN_FIELD_WINDOWSTATE, size_type == SIZE_MINIMIZED ? 1 : size_type == SIZE_MAXIMIZED ? 2 : 0);
}

}  // extern "C"
