// Drag and drop of controls (see fn/fndrag.h).
#include "fn/fndrag.h"

#include <string.h>

#include "fn/fnrescache.h"
#include "fn/fnvalargs.h"
#include "ob/objapi.h"
#include "ob/obsyscls.h"
#include "ot/otargs.h"
#include "ot/otrecs.h"
#include "ot/otreturn.h"
#include "vbx/vbxhost.h"
#include "win16/cursor.h"
#include "win16/gdi.h"
#include "win16/icon.h"
#include "win16/input.h"
#include "win16/message.h"

namespace {

// Runs drag and drop of controls, one drag at a time per FnContext. fn_drag_begin captures the
// mouse and chooses the cursors, fn_drag_track follows the mouse moves and finds the target, and
// fn_drag_end tells that target of the drop; fn_drag_control offers begin, end and cancel to
// scripts. A nonzero dragSource marks a running drag. The g_ variables are shared by every
// context, unlike the drag fields of FnContext.
constexpr uint16_t kNoClass = 16459;
constexpr UINT kUser = 0x0400;

// Library-wide: the window that got the last enter or within, the windows
// the outline was drawn in, and whether the last move found no drop.
HWND g_previous = 0;
HWND g_outline = 0, g_outline_before = 0;
bool g_no_drop = false;
bool g_shown = false;  // the outline is on the screen

// Keeps the low 16 bits with their sign: 65526 becomes -10, as a captured mouse left of or above
// the control needs.
int16_t s16(int v) { return static_cast<int16_t>(v); }

FnContext* fn_of(HWND w) { return static_cast<FnContext*>(fn_ctldata_get(w, FN_CTLDATA_FNCONTEXT)); }
RtEngineContext* engine_of(HWND w) { return static_cast<RtEngineContext*>(fn_ctldata_get(w, FN_CTLDATA_ENGINE)); }
// Null for a zero, destroyed or recordless window, so callers also use it to test whether a
// remembered handle is still good.
FnControlRec* record_of(HWND w) {
  return w && IsWindow(w) ? static_cast<FnControlRec*>(fn_ctldata_get(w, FN_CTLDATA_RECORD)) : nullptr;
}

// Objects of these classes are asked for field 7 (the drag icon) and field 8 (automatic drag); for
// other classes the fields are not read. 16492 passes, 16493 does not, 16494 does.
bool drag_class(uint16_t id) {
  return id == 16468 || (id >= 16485 && id <= 16492) || id == 16494 || id == 16497 || id == 16500 ||
         (id >= 16503 && id <= 16508);
}

// The runtime window (class name "FNWN...") that holds a window.
HWND runtime_window(HWND w) {
  // The search starts at the window itself. Only four letters are compared, so a class name cut at
  // 15 characters does no harm.
  for (HWND h = w; h; h = GetParent(h)) {
    char name[16] = "";
    GetClassName(h, name, sizeof name);
    if (strncmp(name, "FNWN", 4) == 0) return h;
  }
  return 0;
}

// XOR drawing makes this a toggle: a second call with the same frame and window takes the outline
// off again. While it is shown, dragFrame may therefore change only after an erasing call. g_shown
// flips with each drawing, and g_outline_before keeps the window where the next erase must happen.
void draw_outline(FnContext* fn, HWND in) {
  if (!in || !IsWindow(in) || !fn->dragPen) return;
  HDC dc = GetDCEx(in, 0, DCX_CACHE | DCX_CLIPSIBLINGS);
  int16_t old_rop = SetROP2(dc, R2_XORPEN);
  HGDIOBJ old_pen = SelectObject(dc, fn->dragPen), old_brush = SelectObject(dc, GetStockObject(NULL_BRUSH));
  Rectangle(dc, fn->dragFrame[0], fn->dragFrame[1], fn->dragFrame[2], fn->dragFrame[3]);
  SelectObject(dc, old_brush);
  SelectObject(dc, old_pen);
  SetROP2(dc, old_rop);
  ReleaseDC(in, dc);
  g_outline_before = in;
  g_shown = !g_shown;
}

// The frame follows the pointer (given in screen co-ordinates) from its last
// place, in the client co-ordinates of the outline window.
void shift_outline(FnContext* fn, HWND in, POINT screen) {
  POINT p = screen;
  ScreenToClient(in, &p);
  int16_t dx = s16(p.x - fn->dragPoint[0]), dy = s16(p.y - fn->dragPoint[1]);
  if (in != g_outline_before && g_outline_before && IsWindow(g_outline_before)) {
    // A new window: the rectangle and the point in its co-ordinates.
    POINT corner = {fn->dragFrame[0], fn->dragFrame[1]}, last = {fn->dragPoint[0], fn->dragPoint[1]};
    ClientToScreen(g_outline_before, &corner);
    ClientToScreen(g_outline_before, &last);
    ScreenToClient(in, &corner);
    ScreenToClient(in, &last);
    // The size is taken before the corner is overwritten; a new window changes the origin, not the
    // width or height.
    int16_t w = s16(fn->dragFrame[2] - fn->dragFrame[0]), h = s16(fn->dragFrame[3] - fn->dragFrame[1]);
    fn->dragFrame[0] = corner.x;
    fn->dragFrame[1] = corner.y;
    fn->dragFrame[2] = s16(corner.x + w);
    fn->dragFrame[3] = s16(corner.y + h);
    dx = s16(p.x - last.x);
    dy = s16(p.y - last.y);
  }
  // Even indexes are x edges, odd ones y edges. With the last point at (50, 40) and the pointer at
  // (57, 38), dx is 7 and dy is -2, so a frame of 10, 20, 110, 44 becomes 17, 18, 117, 42.
  for (int i = 0; i < 4; ++i) fn->dragFrame[i] = s16(fn->dragFrame[i] + (i % 2 ? dy : dx));
  fn->dragPoint[0] = p.x;
  fn->dragPoint[1] = p.y;
}

// A cursor the cache does not hold was made from an icon: destroyed (stock
// cursors refuse it).
void release_cursor(RtEngineContext* e, uint16_t& cursor) {
  if (!cursor) return;
  if (!(e && fn_rescache_release(e, cursor))) DestroyCursor(cursor);
  cursor = 0;
}

// Sends one drag state in the form the target's class expects: a window gets a message of its own,
// while for a control the parent gets WM_COMMAND with a code from the row of the control's kind.
// The columns are enter, within, leave, drop, so a list box reports within as 19 and a drop as 16.
void tell(HWND target, uint16_t state, FnControlRec* rec) {
  static const UINT window_messages[4] = {kUser + 0x402, kUser + 0x404, kUser + 0x403, kUser + 0x401};
  static const uint16_t codes[10][4] = {
      {0, 0, 0, 0},                      // window (by message)
      {19, 21, 20, 18},                  // button-like
      {0x0A01, 0x0A03, 0x0A02, 0x0A00},  // grid
      {21, 23, 22, 20},                  // drop-down list box
      {0x060E, 0x0610, 0x060F, 0x060D},  // edit
      {17, 19, 18, 16},                  // list box
      {22, 24, 23, 21},                  // scroll bar
      {26, 28, 27, 25},                  // user object
      {0, 0, 0, 0},                      // drawing object: nothing
      {32, 33, 34, 35},                  // OLE control
  };
  if (!target || !IsWindow(target) || state > FN_DRAG_DROP) return;
  if (rec->classId == OB_SYSCLS_WINDOW) {
    SendMessage(target, window_messages[state], 0, 0);
    return;
  }
  // kind is the row index into codes, so values past the last row must stop here.
  if (rec->kind == FN_KIND_DRAWING || rec->kind == FN_KIND_WINDOW || rec->kind > FN_KIND_OLE) return;
  HWND parent = GetParent(target);
  if (!parent) return;
  SendMessage(parent, WM_COMMAND, GetWindowWord(target, GWW_ID), MAKELONG(target, codes[rec->kind][state]));
  // A user object that wraps a VBX control: its own states 0 enter, 2
  // within, 1 leave, 3 drop.
  if (rec->kind == FN_KIND_USEROBJECT && rec->params && rec->params->extraBlock && IsWindow(target)) {
    // The parent's handler has already run and may have destroyed the target, hence the second
    // IsWindow test before the control is notified.
    static const int16_t vbx_states[4] = {0, 2, 1, 3};
    void* control = static_cast<FnUserObjectExtra*>(rec->params->extraBlock)->vbxControl;
    if (control) VBX_DRAGDROPNOTIFY(control, 0, 0, vbx_states[state]);
  }
}

// The cursors and the outline go.
void drop_visuals(FnContext* fn) {
  // The cursor is taken off the screen first, because a cursor in use must not be destroyed.
  SetCursor(0);
  if (fn->dragPen) {
    // The outline must be erased while its pen exists, and only if shown, since the same call
    // would otherwise draw it.
    if (g_shown) draw_outline(fn, g_outline_before ? g_outline_before : g_outline);
    DeleteObject(fn->dragPen);
    fn->dragPen = 0;
  }
  // The engine is reached through dragSource, so callers clear that field only after this
  // function.
  RtEngineContext* e = fn->dragSource ? engine_of(fn->dragSource) : nullptr;
  release_cursor(e, fn->dragCursor);
  release_cursor(e, fn->noDropCursor);
  g_outline = g_outline_before = 0;
  g_no_drop = g_shown = false;
}

// The drag ends without a drop: capture, cursors and outline go and the
// state is cleared.
void clear_drag(FnContext* fn) {
  if (GetCapture() == fn->dragSource) ReleaseCapture();
  drop_visuals(fn);
  fn->dragSource = 0;
  fn->dragTarget = 0;
  g_previous = 0;
}

}  // namespace

extern "C" {

// The icon is borrowed from the cache and given back once the cursor is made; the cursor is the
// caller's to release. A missing or empty name, or an icon that cannot be had, gives 0, which
// fn_drag_begin answers with the arrow and an outline.
uint16_t fn_drag_cursor(RtEngineContext* e, HWND window, const char* name) {
  if (!e || !name || !*name) return 0;
  uint16_t icon = fn_rescache_get_icon(e, window, name);
  if (!icon) return 0;
  uint16_t cursor = fn_cursor_from_icon(e, window, icon);
  fn_rescache_release(e, icon);
  return cursor;
}

// Nonzero makes fn_ctl_preprocess swallow a button press or double click. During a drag that holds
// for every control of the context, and fn_drag_begin refuses the second start with -1.
int32_t fn_drag_auto(HWND control) {
  FnContext* fn = fn_of(control);
  if (!fn) return 0;
  if (fn->dragSource) return 1;
  auto* p = static_cast<FnCtlParams*>(fn_ctldata_get(control, FN_CTLDATA_PARAMS));
  RtEngineContext* e = engine_of(control);
  if (!p || !e || !drag_class(p->classId)) return 0;
  return OB_GET_INT_FIELD(e->ob, OB_INST_SLOT(p->object), OB_INST_GROUP(p->object), 8) ? 1 : 0;
}

int16_t fn_drag_begin(HWND control, int16_t x, int16_t y) {
  FnContext* fn = fn_of(control);
  RtEngineContext* e = engine_of(control);
  if (!fn || !e) return -1;
  if (fn->dragSource) return -1;
  SetCapture(control);
  // The source is also the first target, so letting go without a move drops the control on itself.
  fn->dragSource = fn->dragTarget = control;
  // The drag cursor from the DragIcon, else the arrow and an outline.
  auto* p = static_cast<FnCtlParams*>(fn_ctldata_get(control, FN_CTLDATA_PARAMS));
  const char* icon = p && drag_class(p->classId)
                         ? static_cast<const char*>(OB_GET_PTR_FIELD(e->ob, OB_INST_SLOT(p->object),
                                                                     OB_INST_GROUP(p->object), 7))
                         : nullptr;
  fn->dragCursor = fn_drag_cursor(e, control, icon);
  bool outline = !fn->dragCursor;
  if (outline) fn->dragCursor = fn_rescache_get_cursor(e, control, "arrow!");
  fn->noDropCursor = fn_rescache_get_cursor(e, control, "nosymbol!");
  fn->dragPen = outline ? CreatePen(PS_INSIDEFRAME, s16(2 * GetSystemMetrics(SM_CXBORDER)), RGB(128, 128, 128)) : 0;
  POINT start = {x, y};
  ClientToScreen(control, &start);
  SetCursor(fn->dragCursor);
  g_no_drop = false;
  if (fn->dragPen) {
    HWND in = runtime_window(control);
    if (!in) in = control;
    SetWindowPos(in, 0, 0, 0, 0, 0, SWP_FRAMECHANGED | SWP_NOACTIVATE | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER);
    RECT rc;
    GetWindowRect(control, &rc);
    // dragFrame and dragPoint are kept in client co-ordinates of the outline window, so both
    // corners are converted.
    MapWindowPoints(0, in, reinterpret_cast<LPPOINT>(&rc), 2);
    POINT p0 = start;
    ScreenToClient(in, &p0);
    fn->dragPoint[0] = p0.x;
    fn->dragPoint[1] = p0.y;
    fn->dragFrame[0] = rc.left;
    fn->dragFrame[1] = rc.top;
    fn->dragFrame[2] = rc.right;
    fn->dragFrame[3] = rc.bottom;
    g_outline = in;
    g_outline_before = 0;
    g_shown = false;
    draw_outline(fn, in);
  }
  fn_drag_notify(control, FN_DRAG_BEGIN, record_of(control));
  return 1;
}

// Handles one mouse move; 1 swallows it, 0 leaves it to the control. While the drop is being
// handled (dragInDrop) moves pass through untouched.
int32_t fn_drag_track(HWND control, LPARAM point) {
  FnContext* fn = fn_of(control);
  if (!fn || !fn->dragSource || fn->dragInDrop) {
    g_no_drop = false;
    return 0;
  }
  if (!IsWindow(fn->dragSource)) {
    clear_drag(fn);
    return 0;
  }
  POINT screen = {s16(LOWORD(point)), s16(HIWORD(point))};
  ClientToScreen(control, &screen);
  // The window found may have no record of its own, so the search climbs to the nearest ancestor
  // that has one.
  HWND target = WindowFromPoint(screen);
  while (target && !record_of(target)) target = GetParent(target);
  FnControlRec* rec = record_of(target);
  // The cursor: a drop is possible over the client area of a target.
  bool allowed = false;
  if (target && rec) {
    // The default procedure is called directly, so the target's own procedure has no say in the
    // hit test. A window's caption or border forbids the drop; an icon, or a control answering
    // HTNOWHERE, counts as client area.
    LRESULT hit = DefWindowProc(target, WM_NCHITTEST, 0, MAKELONG(screen.x, screen.y));
    if (rec->classId != OB_SYSCLS_WINDOW && hit == HTNOWHERE) hit = HTCLIENT;
    if (rec->classId == OB_SYSCLS_WINDOW && IsIconic(target)) hit = HTCLIENT;
    allowed = hit == HTCLIENT;
  }
  SetCursor(allowed ? fn->dragCursor : fn->noDropCursor);
  if (fn->dragPen) {
    HWND in = target ? runtime_window(target) : 0;
    if (!in) in = g_outline;
    // g_no_drop still holds the last move's answer. Allowed twice means erase, shift, draw; newly
    // forbidden, erase only; newly allowed, shift and draw. Forbidden twice does nothing, and
    // dragPoint stays at the last drawn place, so the next shift covers the whole gap.
    bool was_allowed = !g_no_drop;
    if (was_allowed && allowed) {
      if (in != g_outline_before && g_outline_before) draw_outline(fn, g_outline_before);
      else draw_outline(fn, in);
      shift_outline(fn, in, screen);
      draw_outline(fn, in);
    } else if (was_allowed && !allowed) {
      draw_outline(fn, g_outline_before);
    } else if (!was_allowed && allowed) {
      shift_outline(fn, in, screen);
      draw_outline(fn, in);
    }
    g_outline = in;
  }
  g_no_drop = !allowed;
  fn->dragTarget = fn_drag_notify(target, FN_DRAG_WITHIN, rec) ? target : 0;
  return 1;
}

// Turns target changes into leave and enter: when the pointer goes from A to B, A gets leave and B
// gets enter, and only the next move over B is sent as within. With no target the previous one
// gets leave and the answer is 0.
int16_t fn_drag_notify(HWND target, uint16_t state, FnControlRec* rec) {
  if (g_previous && !record_of(g_previous)) g_previous = 0;  // gone meanwhile
  if (!target || !rec) {
    if (g_previous) tell(g_previous, FN_DRAG_LEAVE, record_of(g_previous));
    g_previous = 0;
    return 0;
  }
  if (state == FN_DRAG_BEGIN) {
    g_previous = 0;
    state = FN_DRAG_ENTER;
  } else if (state == FN_DRAG_WITHIN && target != g_previous) {
    if (g_previous) tell(g_previous, FN_DRAG_LEAVE, record_of(g_previous));
    state = FN_DRAG_ENTER;
  }
  tell(target, state, rec);
  g_previous = target;
  return 1;
}

// Capture, cursors and outline go before the target hears of the drop, but dragSource stays set
// until afterwards so that fn_dragged_object can still name the source. dragInDrop keeps a nested
// end or mouse move from acting on the same drag.
int16_t fn_drag_end(HWND control) {
  FnContext* fn = fn_of(control);
  if (!fn || !fn->dragSource || fn->dragInDrop) return -1;
  fn_drag_release(fn->dragSource);
  HWND target = fn->dragTarget;
  if (target && record_of(target)) {
    fn->dragInDrop = 1;
    tell(target, FN_DRAG_DROP, record_of(target));
    fn->dragInDrop = 0;
  }
  fn->dragTarget = 0;
  fn->dragSource = 0;
  g_previous = 0;
  return 1;
}

// Leaves dragSource and dragTarget alone, as fn_drag_end still needs them; the caller clears them.
int16_t fn_drag_release(HWND control) {
  FnContext* fn = fn_of(control);
  if (!fn || !fn->dragSource || GetCapture() != fn->dragSource) return -1;
  ReleaseCapture();
  drop_visuals(fn);
  return 1;
}

// Removes a window from the drag's state. The outline handles are cleared before clear_drag, so
// nothing is drawn in that window; if it was the source, the whole drag ends.
void fn_drag_forget(FnContext* fn, HWND window) {
  if (!fn || !window || !fn->dragSource) return;
  if (g_previous == window) g_previous = 0;
  if (fn->dragTarget == window) fn->dragTarget = 0;
  if (g_outline == window) g_outline = 0;
  if (g_outline_before == window) g_outline_before = 0;
  if (fn->dragSource == window) clear_drag(fn);
}

int16_t fn_drag_control(RtEngineContext* e, ObInstId instance, uint16_t* error) {
  if (error) *error = 0;
  if (!e || !e->ob) return -1;
  uint16_t null_mode = 0;
  int16_t mode = OT_GET_INTARG(e->ob, &null_mode);
  FnControlRec* rec = OB_INST_SLOT(instance) == -1 ? nullptr : fn_ctl_find_by_object(e, instance);
  if (null_mode || !rec || !rec->window || !IsWindow(rec->window)) return -1;
  HWND control = rec->window;
  FnContext* fn = fn_context(e);
  // 0 begins a drag, 1 ends it with a drop, 2 cancels it without telling the target; other numbers
  // give -1.
  switch (mode) {
    case 0: {
      RECT client;
      GetClientRect(control, &client);
      POINT centre = {s16(client.right / 2), s16(client.bottom / 2)};
      RECT wr;
      GetWindowRect(control, &wr);
      POINT cursor;
      GetCursorPos(&cursor);
      // A pointer outside a visible control is moved to its centre: a client area of 101 by 40
      // gives (50, 20).
      if (IsWindowVisible(control) && !PtInRect(&wr, cursor)) {
        POINT to = centre;
        ClientToScreen(control, &to);
        SetCursorPos(to.x, to.y);
      }
      return fn_drag_begin(control, centre.x, centre.y);
    }
    case 1:
      return fn_drag_end(control);
    case 2:
      if (fn && fn->dragSource) fn_drag_release(fn->dragSource);
      if (fn) {
        fn->dragSource = 0;
        fn->dragTarget = 0;
      }
      g_previous = 0;
      return 1;
    default:
      return -1;
  }
}

int16_t fn_dragged_object(RtEngineContext* e) {
  FnContext* fn = fn_context(e);
  OtValue cell;
  cell.flags = 0x1880;
  // Without a drag the answer keeps this type and the value -1.
  cell.type = kNoClass;
  cell.data.i32 = -1;
  if (fn && fn->dragSource)
    if (FnControlRec* rec = record_of(fn->dragSource)) {
      cell.type = rec->classId;
      cell.data.u32 = static_cast<uint32_t>(rec->object);
    }
  OT_SET_RETURN_VAL(e->ob, &cell);
  return 1;
}

int16_t fn_bi_draggedobject(RtEngineContext* e, uint16_t) { return fn_dragged_object(e); }

int16_t fn_bi_drag(RtEngineContext* e, uint16_t) {
  ObContext* ob = e->ob;
  ObInstId receiver = OB_INST_ID(OB_NO_GROUP, -1);
  uint16_t null_flag = 0, error = 0;
  OT_GET_CURR_OBINST_EXPR(ob, &receiver, &null_flag);
  int16_t result = -1;
  // A receiver without an instance counts as null, and the script then gets a null integer.
  if (OB_INST_SLOT(receiver) == -1) null_flag = 1;
  if (!null_flag) {
    FnControlRec* rec = fn_ctl_find_by_object(e, receiver);
    // An OLE control drags its object with the OLE services.
    if (!rec || rec->classId != OB_SYSCLS_OLECONTROL) result = fn_drag_control(e, receiver, &error);
  }
  fn_return_int(e, OT_TYPE_INT, result, null_flag);
  return 1;
}

}  // extern "C"
