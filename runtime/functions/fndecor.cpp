// Decoration of controls and the drawing objects (see fn/fndecor.h).
#include "fn/fndecor.h"

#include <string.h>

#include "fn/fnctlcreate.h"
#include "fn/fnlibinit.h"
#include "fn/fnrescache.h"
#include "ob/objapi.h"
#include "ob/obsyscls.h"
#include "win16/controls.h"
#include "win16/input.h"
#include "win16/listctl.h"
#include "win16/message.h"
#include "win16/syscolor.h"
#include "win16/user.h"

namespace {

// Draws check boxes, radio buttons, group boxes and control borders with a raised or sunken look,
// and paints and changes the line, oval and rectangle objects. An FnCtlParams record drives it:
// borderStyle picks the look, classId the shape, and the pens come from FnContext. Messages for
// buttons enter through fn_3d_button_paint, which lets the saved class procedure update the state
// and then draws from that state. A parent window paints its drawing objects and its children's
// borders in fn_children_decorate, walking the list of child records. Code that changes a drawing
// object invalidates the old area before it stores new values, because the area is computed from
// the record itself.
constexpr uint32_t kTransparent = 0x20;
constexpr COLORREF kDisabledText = RGB(128, 128, 128);

// Invalidates one strip of the parent, or of the child lying under the strip's top left corner.
// Only that corner is tested, so a strip that crosses several children goes entirely to the first
// one found.
void invalidate_strip(HWND parent, const RECT& strip, bool parent_only) {
  HWND target = parent;
  if (!parent_only) {
    POINT corner = {strip.left, strip.top};
    // The answer is the parent itself when no child lies at the point and null when the point is
    // outside the parent; both cases keep the parent as target.
    HWND under = ChildWindowFromPoint(parent, corner);
    if (under && under != parent) target = under;
  }
  RECT r = strip;
  // InvalidateRect takes client coordinates of its own window, so the rectangle's two corners are
  // moved from the parent's system to the child's.
  if (target != parent) MapWindowPoints(parent, target, reinterpret_cast<LPPOINT>(&r), 2);
  InvalidateRect(target, &r, TRUE);
}

// Sums of 16-bit coordinates are computed as int; this cuts them back to the width the Win16 calls
// and structures take. Nothing is clamped.
int16_t s16(int v) { return static_cast<int16_t>(v); }

// A line of one-pixel runs: (x0, y0) to (x1, y1), both ends drawn.
struct Run {
  // Offsets from the top left corner of the box. A run must be horizontal or vertical and go right
  // or down, because draw_runs extends its end by one in that direction.
  int8_t x0, y0, x1, y1;
};

// LineTo leaves out its end point, so each run is drawn to one pixel past its end. The run {0, 0,
// 11, 0} goes to x = 12 and colours pixels 0 to 11. A single pixel such as {9, 3, 9, 3} counts as
// horizontal and goes to x = 10.
void draw_runs(HDC dc, int16_t ox, int16_t oy, const Run* runs, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    const Run& r = runs[i];
    MoveTo(dc, s16(ox + r.x0), s16(oy + r.y0));
    if (r.y0 == r.y1)
      LineTo(dc, s16(ox + r.x1 + 1), s16(oy + r.y1));
    else
      LineTo(dc, s16(ox + r.x1), s16(oy + r.y1 + 1));
  }
}

// The array's length is deduced from its type, so a table can grow without a count to maintain.
// The old pen is selected again before returning, which lets the caller delete its pen at once.
template <size_t N>
void runs_with(HDC dc, HPEN pen, int16_t ox, int16_t oy, const Run (&runs)[N]) {
  HGDIOBJ old = SelectObject(dc, pen);
  draw_runs(dc, ox, oy, runs, N);
  SelectObject(dc, old);
}

// The check box's edges and cross, the radio button's rings, inside and dot
// (the header gives the pixels).
const Run kCheckDark[] = {{0, 0, 11, 0}, {0, 0, 0, 11}};
// The check box tables assume a box of 13 by 13 pixels, offsets 0 to 12; they don't scale with
// box_size. This light edge covers the last row and column, with the dark one on the first.
const Run kCheckLight[] = {{0, 12, 12, 12}, {12, 0, 12, 12}};
const Run kCheckBlack[] = {{1, 1, 10, 1}, {1, 1, 1, 10}};
const Run kCheckFace[] = {{1, 11, 11, 11}, {11, 1, 11, 11}};
// The radio tables describe a circle 12 pixels wide, offsets 0 to 11. The dark and light runs form
// the outer ring, the black and face runs the inner one, each split between upper left and lower
// right.
const Run kRadioDark[] = {{0, 4, 0, 7}, {1, 2, 1, 3}, {1, 8, 1, 9}, {2, 1, 3, 1}, {4, 0, 7, 0}, {8, 1, 9, 1}};
const Run kRadioLight[] = {{10, 2, 10, 3}, {11, 4, 11, 7}, {10, 8, 10, 9}, {8, 10, 9, 10}, {4, 11, 7, 11}, {2, 10, 3, 10}};
const Run kRadioBlack[] = {{1, 4, 1, 7}, {2, 2, 2, 3}, {3, 2, 3, 2}, {4, 1, 7, 1}, {8, 2, 9, 2}, {2, 8, 2, 9}};
const Run kRadioFace[] = {{9, 3, 9, 3}, {10, 4, 10, 7}, {9, 8, 9, 9}, {8, 9, 8, 9}, {4, 10, 7, 10}, {3, 9, 3, 9}};
// One run for each row from 2 to 9. It also covers some pixels of the inner ring, such as (3, 9),
// so it has to be drawn before the rings.
const Run kRadioInside[] = {{4, 2, 7, 2}, {3, 3, 8, 3}, {2, 4, 9, 4}, {2, 5, 9, 5}, {2, 6, 9, 6},
                            {2, 7, 9, 7}, {3, 8, 8, 8}, {4, 9, 7, 9}};
const Run kRadioDot[] = {{5, 4, 6, 4}, {4, 5, 7, 5}, {4, 6, 7, 6}, {5, 7, 6, 7}};

// The box size: a quarter of the width and a third of the height of the
// system check-box bitmap.
SIZE box_size() {
  // Measured once and kept for later calls; a width of zero means not measured yet.
  static SIZE size = {0, 0};
  if (!size.cx) {
    HBITMAP bm = LoadBitmap(0, MAKEINTRESOURCE(OBM_CHECKBOXES));
    BITMAP info;
    memset(&info, 0, sizeof info);
    if (bm && GetObject(bm, sizeof info, &info)) {
      size.cx = static_cast<int16_t>(info.bmWidth / 4);
      size.cy = static_cast<int16_t>(info.bmHeight / 3);
    } else {
      // Without the bitmap or its dimensions the box is 13 by 13, the size the check box tables
      // are drawn for.
      size.cx = size.cy = 13;
    }
    if (bm) DeleteObject(bm);
  }
  return size;
}

// Asks the parent for the brush, as a button would, with the window in the low word and the
// control type in the high word. The result belongs to the parent or is a stock brush, so callers
// must not delete it.
HBRUSH background_brush(HWND w, HDC dc) {
  HWND parent = GetParent(w);
  auto brush = static_cast<HBRUSH>(
      parent ? SendMessage(parent, WM_CTLCOLOR, dc, MAKELONG(w, CTLCOLOR_BTN)) : 0);
  return brush ? brush : static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
}

// The pens of a style: dark, light, black, face (style 2 exchanges them).
struct Pens {
  HPEN dark, light, black, face;
};
// The handles are borrowed from the context or from stock and must not be deleted. Style 2 swaps
// dark with light and black with face, which turns the apparent lighting round without other pixel
// tables.
Pens pens_of(FnContext* fn, uint16_t style) {
  auto black = static_cast<HPEN>(GetStockObject(BLACK_PEN));
  Pens p = {fn->shadowPen, fn->highlightPen, black, fn->facePen};
  if (style == 2) p = {fn->highlightPen, fn->shadowPen, fn->facePen, black};
  return p;
}

// A disabled window gets the fixed grey whatever colour its record holds.
COLORREF text_colour(HWND w, const FnCtlParams* r) {
  return IsWindowEnabled(w) ? fn_color_map(r->textColor) : kDisabledText;
}

// The box and the text of a check box or radio button.
int16_t draw_button(FnContext* fn, FnCtlParams* r, uint16_t paint, uint16_t box, uint16_t text, bool radio) {
  // Style and window are checked before a device context is taken, so these early returns have
  // nothing to release.
  if (!fn || !r || (r->borderStyle != 1 && r->borderStyle != 2)) return 0;
  HWND w = r->window;
  if (!w || !IsWindow(w)) return 0;
  PAINTSTRUCT ps;
  // A nonzero paint is for use inside WM_PAINT, where BeginPaint also validates the update region.
  // Other callers draw at once through GetDC. The same flag picks the matching release at the end.
  HDC dc = paint ? BeginPaint(w, &ps) : GetDC(w);
  RECT client;
  GetClientRect(w, &client);
  SIZE bs = box_size();
  uint32_t style = static_cast<uint32_t>(GetWindowLong(w, GWL_STYLE));
  bool left_text = (style & BS_LEFTTEXT) != 0;
  int16_t bx = left_text ? s16(client.right - bs.cx) : 0;
  // Centred vertically: a client height of 20 and a box of 13 give (20 - 13) / 2 = 3.
  int16_t by = s16((client.bottom - bs.cy) / 2);
  // The low two bits hold the check state (0 clear, 1 checked, 2 the third state), bit 4 the
  // pushed state and bit 8 the focus.
  uint16_t state = static_cast<uint16_t>(SendMessage(w, BM_GETSTATE, 0, 0));
  uint16_t check = state & 3;
  bool pushed = (state & 4) != 0, focus = (state & 8) != 0;
  HBRUSH back = background_brush(w, dc);
  // The whole background is filled only when box and text are both redrawn; doing it for one part
  // would wipe out the other.
  if (box && text) FillRect(dc, &client, back);
  Pens p = pens_of(fn, r->borderStyle);
  if (box) {
    // The third state has no mark of its own in a check box; it shows as a face-coloured inside,
    // the same as a pushed box.
    HBRUSH inside = CreateSolidBrush(GetSysColor(pushed || check == 2 ? COLOR_BTNFACE : COLOR_BTNHIGHLIGHT));
    if (radio) {
      HGDIOBJ old_brush = SelectObject(dc, inside);
      HPEN fill = CreatePen(PS_SOLID, 1, GetSysColor(pushed ? COLOR_BTNFACE : COLOR_BTNHIGHLIGHT));
      runs_with(dc, fill, bx, by, kRadioInside);
      // Can go at once, since runs_with has already put the old pen back.
      DeleteObject(fill);
      SelectObject(dc, old_brush);
      runs_with(dc, p.dark, bx, by, kRadioDark);
      runs_with(dc, p.light, bx, by, kRadioLight);
      runs_with(dc, p.black, bx, by, kRadioBlack);
      runs_with(dc, p.face, bx, by, kRadioFace);
      if (check) runs_with(dc, static_cast<HPEN>(GetStockObject(BLACK_PEN)), bx, by, kRadioDot);
    } else {
      // The two-pixel edge is left out: with a 13-pixel box the fill covers offsets 2 to 10,
      // between the black run at 1 and the face run at 11.
      RECT in = {s16(bx + 2), s16(by + 2), s16(bx + bs.cx - 2), s16(by + bs.cy - 2)};
      FillRect(dc, &in, inside);
      runs_with(dc, p.dark, bx, by, kCheckDark);
      runs_with(dc, p.light, bx, by, kCheckLight);
      runs_with(dc, p.black, bx, by, kCheckBlack);
      runs_with(dc, p.face, bx, by, kCheckFace);
      if (check == 1) {
        // Three parallel diagonals for each direction make the strokes thick. For {3, 9, 9, 3} the
        // steps are dx = 1 and dy = -1, so LineTo gets (10, 2) and the last pixel drawn is (9, 3).
        const Run cross[] = {{3, 3, 9, 9}, {4, 3, 10, 9}, {3, 4, 9, 10}, {3, 9, 9, 3}, {4, 9, 10, 3}, {3, 8, 9, 2}};
        HGDIOBJ old = SelectObject(dc, GetStockObject(BLACK_PEN));
        for (const Run& c : cross) {
          // Diagonals: one pixel a step, the last point drawn too.
          int dx = c.x1 > c.x0 ? 1 : -1, dy = c.y1 > c.y0 ? 1 : -1;
          MoveTo(dc, s16(bx + c.x0), s16(by + c.y0));
          LineTo(dc, s16(bx + c.x1 + dx), s16(by + c.y1 + dy));
        }
        SelectObject(dc, old);
      }
    }
    DeleteObject(inside);
  }
  if (text) {
    char buffer[64] = "";
    // At most 63 characters are used; a longer text is cut.
    GetWindowText(w, buffer, sizeof buffer);
    auto font = static_cast<HFONT>(SendMessage(w, WM_GETFONT, 0, 0));
    // With no font set, the device context keeps its current one. The font has to be selected
    // before the metrics and extent are read, as both depend on it.
    HGDIOBJ old_font = font ? SelectObject(dc, font) : 0;
    TEXTMETRIC tm;
    GetTextMetrics(dc, &tm);
    int16_t avg = tm.tmAveCharWidth;
    int16_t border = s16(GetSystemMetrics(SM_CXBORDER));
    RECT tr = client;
    // The text starts one average character away from the box. With bx = 0, a box of 13 and an
    // average of 7, it begins at x = 20; with left text it ends 7 pixels before the box.
    if (left_text)
      tr.right = s16(bx - avg);
    else
      tr.left = s16(bx + bs.cx + avg);
    int16_t old_mode = SetBkMode(dc, TRANSPARENT);
    COLORREF old_colour = SetTextColor(dc, text_colour(w, r));
    DrawText(dc, buffer, -1, &tr, DT_SINGLELINE | DT_VCENTER | (left_text ? DT_RIGHT : 0));
    SetTextColor(dc, old_colour);
    SetBkMode(dc, old_mode);
    // The focus rectangle around the text, an old one erased first.
    DWORD extent = GetTextExtent(dc, buffer, s16(strlen(buffer)));
    int16_t tw = s16(LOWORD(extent)), th = s16(HIWORD(extent));
    int16_t tx = left_text ? s16(tr.right - tw) : tr.left, ty = s16((client.bottom - th) / 2);
    // With text at x = 20, 50 wide, and a border of 1, the frame runs from 19 to 73.
    RECT fr = {s16(tx - border), s16(ty - border), s16(tx + tw + 3 * border), s16(ty + th + border)};
    // DrawText shows '&' as an underline, but GetTextExtent counts it as a character; one average
    // width is taken off to make up for it.
    if (strchr(buffer, '&')) fr.right = s16(fr.right - avg);
    // Kept inside the client area's height, so its top and bottom show.
    if (fr.top < 0) fr.top = 0;
    if (fr.bottom > client.bottom) fr.bottom = client.bottom;
    // DrawFocusRect inverts pixels, so drawing it over an existing frame would remove it. Painting
    // the frame in the background brush first gives the same start whether or not one was there.
    FrameRect(dc, &fr, back);
    if (focus) DrawFocusRect(dc, &fr);
    if (old_font) SelectObject(dc, old_font);
  }
  if (paint)
    EndPaint(w, &ps);
  else
    ReleaseDC(w, dc);
  return 1;
}

HBRUSH make_brush(uint32_t colour) { return static_cast<HBRUSH>(fn_make_brush(colour)); }

// These classes are painted by the parent window in fn_children_decorate and take no part in the
// border code there.
bool is_drawing(uint16_t cls) {
  return cls == OB_SYSCLS_LINE || cls == OB_SYSCLS_OVAL || cls == OB_SYSCLS_RECTANGLE ||
         cls == OB_SYSCLS_ROUNDRECTANGLE;
}

const FnDrawBlock* draw_block(const FnCtlParams* r) { return static_cast<const FnDrawBlock*>(r->classBlock); }

// The area of a drawing object in its window.
RECT drawobj_rect(const FnCtlParams* r) {
  RECT rc;
  if (r->classId == OB_SYSCLS_LINE) {
    const FnDrawBlock* b = draw_block(r);
    int16_t half = s16(b ? (b->thickness + 1) / 2 : 1);
    if (half < 1) half = 1;
    rc.left = s16((r->x < r->width ? r->x : r->width) - half);
    rc.right = s16((r->x > r->width ? r->x : r->width) + half + 1);
    rc.top = s16((r->y < r->height ? r->y : r->height) - half);
    rc.bottom = s16((r->y > r->height ? r->y : r->height) + half + 1);
  } else {
    rc = {r->x, r->y, s16(r->x + r->width), s16(r->y + r->height)};
  }
  return rc;
}

// Does nothing without an engine context or its object engine, so the record can be changed
// without a stored object being updated.
void write_int(RtEngineContext* e, const FnCtlParams* r, uint16_t field, int16_t v) {
  if (e && e->ob) OB_SET_INT_FIELD(e->ob, OB_INST_SLOT(r->object), OB_INST_GROUP(r->object), field, v);
}

// Old area erased, the new values stored, the new area drawn.
void drawobj_change(RtEngineContext* e, FnCtlParams* r, int16_t* a, int16_t* b, int16_t va, int16_t vb,
                    uint16_t field, uint16_t write) {
  // Unchanged values cause neither a field write nor a repaint.
  if (*a == va && *b == vb) return;
  if (write) {
    // The two values occupy neighbouring fields, the horizontal one first, and are converted from
    // the record's units before being stored.
    write_int(e, r, field, FN_CONVERTUNITS(va, 1));
    write_int(e, r, static_cast<uint16_t>(field + 1), FN_CONVERTUNITS(vb, 2));
  }
  // Must come before the assignments: a and b point into the record that the area is computed
  // from, so afterwards the old place could no longer be found.
  fn_drawobj_invalidate(r, TRUE);
  *a = va;
  *b = vb;
  fn_drawobj_invalidate(r, FALSE);
  if (r->window) UpdateWindow(r->window);
}

}  // namespace

extern "C" {

// Widths 0 and 1 keep the requested style. Wider pens ignore it and use PS_INSIDEFRAME, which
// keeps a thick outline within the shape's bounds. The result may be a stock pen, so release it
// with fn_gdi_delete.
HPEN fn_make_pen(uint16_t style, uint32_t colour, uint16_t width) {
  if ((colour >> 24) == kTransparent) return static_cast<HPEN>(GetStockObject(NULL_PEN));
  COLORREF c = fn_color_map(colour) & 0x00FFFFFF;
  return width < 2 ? CreatePen(static_cast<int16_t>(style), static_cast<int16_t>(width), c)
                   : CreatePen(PS_INSIDEFRAME, static_cast<int16_t>(width), c);
}

// Sets what shows between the lines of a hatch brush: the fill colour, or whatever lies beneath if
// that colour is transparent. The mode and colour stay changed, so the caller has to save and
// restore them.
void fn_set_hatch_background(HDC dc, uint32_t colour, uint16_t pattern) {
  if (!pattern) return;
  if ((colour >> 24) == kTransparent) {
    SetBkMode(dc, TRANSPARENT);
    return;
  }
  SetBkMode(dc, OPAQUE);
  SetBkColor(dc, fn_color_map(colour) & 0x00FFFFFF);
}

// Lets callers release a pen or brush without knowing whether it was created or came from stock.
// The object must no longer be selected in a device context.
void fn_gdi_delete(HGDIOBJ object) {
  if (!object) return;
  static const int16_t stock[] = {WHITE_BRUSH, LTGRAY_BRUSH, GRAY_BRUSH, DKGRAY_BRUSH, BLACK_BRUSH,
                                  NULL_BRUSH,  WHITE_PEN,    BLACK_PEN,  NULL_PEN};
  for (int16_t s : stock)
    if (GetStockObject(s) == object) return;
  DeleteObject(object);
}

void FN_DRAWLINE(const FnCtlParams* r, HDC dc) {
  if (!r || !dc) return;
  const FnDrawBlock* b = draw_block(r);
  // Without a class block the line is solid, one pixel wide and of colour 0.
  HPEN pen = fn_make_pen(b ? b->lineStyle : PS_SOLID, b ? b->lineColor : 0, b ? b->thickness : 1);
  HGDIOBJ old = SelectObject(dc, pen);
  MoveTo(dc, r->x, r->y);
  // For a line, width and height are the second end point, not a size.
  LineTo(dc, r->width, r->height);
  SelectObject(dc, old);
  fn_gdi_delete(pen);
}

void FN_DRAWRECTANGLE(const FnCtlParams* r, HDC dc) {
  if (!r || !dc) return;
  const FnDrawBlock* b = draw_block(r);
  if (!b) return;
  HPEN pen = fn_make_pen(b->lineStyle, b->lineColor, b->thickness);
  HBRUSH brush;
  int16_t old_mode = 0;
  COLORREF old_back = 0;
  // With a pattern, the line colour draws the hatch and the fill colour goes behind it. The
  // pattern number travels in the colour's top byte: line colour 0x00112233 with pattern 3 gives
  // 0x03112233.
  if (b->fillPattern) {
    // Called for its return value, the mode to restore; fn_set_hatch_background then chooses the
    // final one.
    old_mode = SetBkMode(dc, OPAQUE);
    old_back = GetBkColor(dc);
    brush = make_brush((b->lineColor & 0x00FFFFFF) | (static_cast<uint32_t>(b->fillPattern & 0xFF) << 24));
    fn_set_hatch_background(dc, b->fillColor, b->fillPattern);
  } else {
    brush = make_brush(b->fillColor);
  }
  HGDIOBJ old_pen = SelectObject(dc, pen), old_brush = SelectObject(dc, brush);
  int16_t right = s16(r->x + r->width), bottom = s16(r->y + r->height);
  switch (r->classId) {
    case OB_SYSCLS_OVAL: Ellipse(dc, r->x, r->y, right, bottom); break;
    case OB_SYSCLS_ROUNDRECTANGLE:
      RoundRect(dc, r->x, r->y, right, bottom, static_cast<int16_t>(b->cornerWidth),
                static_cast<int16_t>(b->cornerHeight));
      break;
    default: Rectangle(dc, r->x, r->y, right, bottom); break;
  }
  SelectObject(dc, old_pen);
  SelectObject(dc, old_brush);
  if (b->fillPattern) {
    SetBkMode(dc, old_mode);
    SetBkColor(dc, old_back);
  }
  // Both objects were deselected above; GDI objects must not be deleted while a device context
  // still uses them.
  fn_gdi_delete(pen);
  fn_gdi_delete(brush);
}

// Returns 0 for records and messages it leaves alone. Otherwise the result is that of the drawing,
// or 1 when a state message changed nothing.
int16_t fn_3d_button_paint(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  auto* fn = static_cast<FnContext*>(fn_ctldata_get(w, FN_CTLDATA_FNCONTEXT));
  auto* r = static_cast<FnCtlParams*>(fn_ctldata_get(w, FN_CTLDATA_PARAMS));
  if (!fn || !r || (r->borderStyle != 1 && r->borderStyle != 2)) return 0;
  bool radio = r->classId == OB_SYSCLS_RADIOBUTTON;
  if (!radio && r->classId != OB_SYSCLS_CHECKBOX) return 0;
  auto draw = [&](uint16_t paint, uint16_t box, uint16_t text) {
    return radio ? FN_DRAW3DRADIOBUTTON(fn, r, paint, box, text) : FN_DRAW3DCHECKBOX(fn, r, paint, box, text);
  };
  WNDPROC saved = fn_saved_class_proc(FN_SLOT_BUTTON);
  // Runs the saved procedure with redrawing switched off, so that the state changes without the
  // standard look being drawn.
  auto quiet = [&]() {
    SendMessage(w, WM_SETREDRAW, FALSE, 0);
    if (saved) CallWindowProc(saved, w, m, wp, lp);
    if (GetWindowLong(w, GWL_STYLE) & WS_VISIBLE) SendMessage(w, WM_SETREDRAW, TRUE, 0);
  };
  switch (m) {
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
    case WM_ENABLE:
      quiet();
      // The saved procedure asked for a repaint; this drawing replaces it.
      ValidateRect(w, nullptr);
      // Gaining the focus redraws box and text, which also fills the background. Losing it or a
      // change of enabling redraws the text alone, and the old focus frame is erased there.
      return draw(0, m == WM_SETFOCUS, 1);
    case WM_PAINT:
      // The saved procedure is not called here; the drawing does its own BeginPaint and EndPaint.
      return draw(1, 1, 1);
    case BM_SETCHECK:
    case BM_SETSTATE: {
      // Asked of the saved procedure directly, before and after the change. Equal answers mean the
      // picture is still right, which avoids flicker when the same state is set again.
      LRESULT before = saved ? CallWindowProc(saved, w, BM_GETSTATE, 0, 0) : 0;
      quiet();
      LRESULT after = saved ? CallWindowProc(saved, w, BM_GETSTATE, 0, 0) : 0;
      if (before == after) return 1;
      ValidateRect(w, nullptr);
      // Only the box depends on these states, so the text is left as it is.
      return draw(0, 1, 0);
    }
    default:
      return 0;
  }
}

int16_t FN_DRAW3DCHECKBOX(FnContext* fn, FnCtlParams* r, uint16_t paint, uint16_t box, uint16_t text) {
  return draw_button(fn, r, paint, box, text, false);
}

int16_t FN_DRAW3DRADIOBUTTON(FnContext* fn, FnCtlParams* r, uint16_t paint, uint16_t box, uint16_t text) {
  return draw_button(fn, r, paint, box, text, true);
}

// Takes its device context from BeginPaint in every case, so it belongs in the handling of
// WM_PAINT. It draws the caption and then two frames, one shifted against the other, that together
// look like a groove or a ridge.
int16_t FN_DRAW3DGROUPBOX(FnContext* fn, FnCtlParams* r) {
  if (!fn || !r || (r->borderStyle != 1 && r->borderStyle != 2)) return 0;
  HWND w = r->window;
  if (!w || !IsWindow(w)) return 0;
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(w, &ps);
  RECT client;
  GetClientRect(w, &client);
  auto font = static_cast<HFONT>(SendMessage(w, WM_GETFONT, 0, 0));
  HGDIOBJ old_font = font ? SelectObject(dc, font) : 0;
  TEXTMETRIC tm;
  GetTextMetrics(dc, &tm);
  int16_t avg = tm.tmAveCharWidth, border = s16(GetSystemMetrics(SM_CXBORDER));
  char caption[65] = "";
  GetWindowText(w, caption, sizeof caption);
  int16_t top_end = avg;
  if (*caption) {
    int16_t old_mode = SetBkMode(dc, TRANSPARENT);
    COLORREF old_colour = SetTextColor(dc, text_colour(w, r));
    TextOut(dc, s16(2 * avg), 0, caption, s16(strlen(caption)));
    SetTextColor(dc, old_colour);
    SetBkMode(dc, old_mode);
    DWORD extent = GetTextExtent(dc, caption, s16(strlen(caption)));
    // The frame's top line resumes here, after the caption. With an average width of 7, a text 40
    // wide and a border of 1, that is 14 + 40 + 4 = 58; the line's other end is at 7, leaving a
    // gap for the text.
    top_end = s16(2 * avg + LOWORD(extent) + 4 * border);
    if (strchr(caption, '&')) top_end = s16(top_end - avg);
  }
  // Puts the top line at half the text height, so that it runs level with the middle of the
  // caption.
  int16_t half = s16(tm.tmHeight / 2);
  // Two six-point frames: from the end of the top line round to its start.
  auto frame = [&](int16_t shift, int16_t shrink) {
    int16_t l = shift, t = s16(half + shift), rgt = s16(client.right - 1 - shrink + shift),
            btm = s16(client.bottom - 1 - shrink + shift);
    POINT pts[6] = {{s16(top_end + shift), t}, {rgt, t}, {rgt, btm}, {l, btm}, {l, t}, {s16(avg + shift), t}};
    if (!*caption) pts[0].x = s16(avg + shift);
    Polyline(dc, pts, 6);
  };
  Pens p = pens_of(fn, r->borderStyle);
  HGDIOBJ old = SelectObject(dc, p.dark);
  // Both frames shrink by one border width to leave room for the shift. In a client area 100 wide
  // with a border of 1, the dark right side is at 98 and the light one at 99.
  frame(0, border);
  SelectObject(dc, p.light);
  frame(border, border);
  SelectObject(dc, old);
  if (old_font) SelectObject(dc, old_font);
  EndPaint(w, &ps);
  return 1;
}

// Static text and graphs carry a flag in their class block, and a missing block counts as no
// border. A drop-down list box has one unless it is of the simple kind; other classes go by
// WS_BORDER.
int16_t fn_ctl_has_own_border(const FnCtlParams* r) {
  if (!r || !r->window) return 0;
  if (r->classId == OB_SYSCLS_STATICTEXT) {
    auto* b = static_cast<const FnStaticBlock*>(r->classBlock);
    return b && b->borderFlag ? 1 : 0;
  }
  if (r->classId == OB_SYSCLS_GRAPH) {
    auto* b = static_cast<const FnGraphBlock*>(r->classBlock);
    return b && b->field12 ? 1 : 0;  // the graph's border flag
  }
  uint32_t style = static_cast<uint32_t>(GetWindowLong(r->window, GWL_STYLE));
  if (r->classId == OB_SYSCLS_DROPDOWNLISTBOX) return (style & 3) != CBS_SIMPLE ? 1 : 0;
  return (style & WS_BORDER) ? 1 : 0;
}

// Paints over two sides of the control's own border with the face pen: left and top for style 1,
// right and bottom for style 2. Together with the lines of fn_border_outer this gives the edge its
// depth.
int16_t fn_border_inner(FnContext* fn, FnCtlParams* r) {
  if (!fn || !r || (r->borderStyle != 1 && r->borderStyle != 2) || !fn_ctl_has_own_border(r)) return 0;
  uint32_t style = static_cast<uint32_t>(GetWindowLong(r->window, GWL_STYLE));
  bool both = (style & WS_HSCROLL) && (style & WS_VSCROLL);
  if (r->borderStyle == 2 && both) return 0;
  RECT wr;
  GetWindowRect(r->window, &wr);
  int16_t width = s16(wr.right - wr.left), height = s16(wr.bottom - wr.top);
  // The sides are shortened so that the lines stop before the scroll bars.
  if (style & WS_HSCROLL) height = s16(height - (GetSystemMetrics(SM_CYHSCROLL) + 1));
  if (style & WS_VSCROLL) width = s16(width - GetSystemMetrics(SM_CXVSCROLL));
  // The border lies outside the client area, so the window's own device context is needed; its
  // origin is the window's top left corner.
  HDC dc = GetWindowDC(r->window);
  HGDIOBJ old = SelectObject(dc, fn->facePen);
  if (r->borderStyle == 1) {
    MoveTo(dc, 0, s16(height - 1));
    LineTo(dc, 0, 0);
    LineTo(dc, width, 0);
  } else {
    MoveTo(dc, s16(width - 1), 0);
    LineTo(dc, s16(width - 1), s16(height - 1));
    // The end point isn't drawn, so -1 is needed to reach pixel 0.
    LineTo(dc, -1, s16(height - 1));
  }
  SelectObject(dc, old);
  ReleaseDC(r->window, dc);
  return 1;
}

// Draws on the parent, just outside the control. Styles 1 and 2 get a one-pixel line on all four
// sides, style 3 a black shadow to the right and below; other styles draw nothing and return 0.
int16_t fn_border_outer(FnContext* fn, FnCtlParams* r, HWND parent) {
  if (!fn || !r || !r->window || !parent) return 0;
  HWND around = r->window;
  // For this kind of combo box the border goes round the edit field alone, found by its class name
  // among the children. If none is found, the whole control is used.
  if (r->classId == OB_SYSCLS_DROPDOWNLISTBOX &&
      (GetWindowLong(r->window, GWL_STYLE) & 3) == CBS_DROPDOWN)
    for (HWND c = GetWindow(r->window, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
      char name[16] = "";
      GetClassName(c, name, sizeof name);
      if (lstrcmpi(name, "edit") == 0) {
        around = c;
        break;
      }
    }
  RECT rc;
  GetWindowRect(around, &rc);
  MapWindowPoints(0, parent, reinterpret_cast<LPPOINT>(&rc), 2);
  HDC dc = GetDC(parent);
  int16_t answer = 1;
  if (r->borderStyle == 1 || r->borderStyle == 2) {
    int16_t l = s16(rc.left - 1), t = s16(rc.top - 1);
    POINT first[3] = {{l, rc.bottom}, {l, t}, {rc.right, t}};
    // Starts at the corner the first line left undrawn and ends one pixel beyond l, so that the
    // bottom left corner is coloured too.
    POINT second[3] = {{rc.right, t}, {rc.right, rc.bottom}, {s16(l - 1), rc.bottom}};
    HGDIOBJ old = SelectObject(dc, r->borderStyle == 1 ? fn->highlightPen : fn->shadowPen);
    Polyline(dc, first, 3);
    SelectObject(dc, r->borderStyle == 1 ? fn->shadowPen : fn->highlightPen);
    Polyline(dc, second, 3);
    SelectObject(dc, old);
  } else if (r->borderStyle == 3) {
    auto black = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    // For a control at (10, 10) to (50, 30) the right bar is (50, 13) to (53, 33) and the lower
    // one (13, 30) to (50, 33). They meet without overlapping, and the offset of 3 makes the
    // shadow look cast.
    RECT right = {rc.right, s16(rc.top + 3), s16(rc.right + 3), s16(rc.bottom + 3)};
    RECT below = {s16(rc.left + 3), rc.bottom, rc.right, s16(rc.bottom + 3)};
    FillRect(dc, &right, black);
    FillRect(dc, &below, black);
  } else {
    answer = 0;
  }
  ReleaseDC(parent, dc);
  return answer;
}

// The answer is that of the outer border; the inner one may be skipped without changing it.
int16_t FN_DRAW3DBORDER(FnContext* fn, FnCtlParams* r, HWND parent) {
  if (!r) return 0;
  if (r->borderStyle == 1 || r->borderStyle == 2) fn_border_inner(fn, r);
  return fn_border_outer(fn, r, parent);
}

// The given device context serves the drawing objects only; the border code gets its own. Objects
// are painted in list order, so a later one covers an earlier one where they overlap.
void fn_children_decorate(HWND window, HDC dc) {
  auto* p = static_cast<FnCtlParams*>(fn_ctldata_get(window, FN_CTLDATA_PARAMS));
  auto* fn = static_cast<FnContext*>(fn_ctldata_get(window, FN_CTLDATA_FNCONTEXT));
  if (!p) return;
  for (FnCtlParams* c = p->firstChild; c; c = c->next) {
    if (is_drawing(c->classId)) {
      if (!(c->style & WS_VISIBLE)) continue;
      if (c->classId == OB_SYSCLS_LINE)
        FN_DRAWLINE(c, dc);
      else
        FN_DRAWRECTANGLE(c, dc);
      continue;
    }
    if (!c->window || !IsWindow(c->window) || !IsWindowVisible(c->window)) continue;
    if (c->borderStyle && fn_ctl_has_own_border(c)) {
      // Any pending paint of the control has to happen first, or it would later draw its plain
      // border over the decoration.
      UpdateWindow(c->window);
      FN_DRAW3DBORDER(fn, c, window);
    }
  }
}

void fn_ctl_invalidate_border(const FnCtlParams* record, uint16_t update) {
  if (!record || !record->window || !IsWindow(record->window)) return;
  HWND parent = GetParent(record->window);
  if (!parent) return;
  RECT rc;
  GetWindowRect(record->window, &rc);
  MapWindowPoints(0, parent, reinterpret_cast<LPPOINT>(&rc), 2);
  // For a grid whose style has either of its two top bits set, the strips go to the parent even
  // where a child lies under them.
  bool parent_only = record->classId == OB_SYSCLS_GRID && ((record->style >> 24) & 0xFF) >= 0x40;
  // The strips cover all that fn_border_outer can draw: one pixel on the left and top, three on
  // the right and below for the shadow. A control at (10, 10) to (50, 30) gives a lower strip from
  // (9, 30) to (54, 33).
  const RECT strips[4] = {
      {static_cast<int16_t>(rc.left - 1), rc.top, rc.left, rc.bottom},
      {static_cast<int16_t>(rc.left - 1), static_cast<int16_t>(rc.top - 1), static_cast<int16_t>(rc.right + 4), rc.top},
      {rc.right, rc.top, static_cast<int16_t>(rc.right + 3), rc.bottom},
      {static_cast<int16_t>(rc.left - 1), rc.bottom, static_cast<int16_t>(rc.right + 4), static_cast<int16_t>(rc.bottom + 3)},
  };
  for (const RECT& s : strips) invalidate_strip(parent, s, parent_only);
  if (update) UpdateWindow(parent);
}

// Uses the record's present values, so a caller that moves an object calls it once before and once
// after the change.
void fn_drawobj_invalidate(const FnCtlParams* r, BOOL erase) {
  if (!r || !r->window || !IsWindow(r->window)) return;
  RECT rc = drawobj_rect(r);
  InvalidateRect(r->window, &rc, erase);
}

// An object already visible is left alone, without even a field write. The style bit must be set
// before UpdateWindow, because fn_children_decorate skips objects that lack it.
void fn_drawobj_show(RtEngineContext* e, FnCtlParams* r, uint16_t write) {
  if (!r || (r->style & WS_VISIBLE)) return;
  if (write) write_int(e, r, 1, 1);
  r->style |= WS_VISIBLE;
  fn_drawobj_invalidate(r, FALSE);
  if (r->window) UpdateWindow(r->window);
}

void fn_drawobj_hide(RtEngineContext* e, FnCtlParams* r, uint16_t write) {
  if (!r || !(r->style & WS_VISIBLE)) return;
  if (write) write_int(e, r, 1, 0);
  r->style &= ~static_cast<uint32_t>(WS_VISIBLE);
  // Erasing is requested because the object is no longer painted and its old pixels would
  // otherwise stay.
  fn_drawobj_invalidate(r, TRUE);
  if (r->window) UpdateWindow(r->window);
}

// For a line this moves only the first end point, stored in fields 5 and 6; the second stays where
// it is. Other classes keep their position in fields 7 and 8 and move as a whole.
void fn_drawobj_move(RtEngineContext* e, FnCtlParams* r, int16_t x, int16_t y, uint16_t write) {
  if (!r) return;
  drawobj_change(e, r, &r->x, &r->y, x, y, r->classId == OB_SYSCLS_LINE ? 5 : 7, write);
}

// For a line the two values are the new second end point, in fields 7 and 8; for other classes
// they are the size, in fields 9 and 10.
void fn_drawobj_resize(RtEngineContext* e, FnCtlParams* r, int16_t width, int16_t height, uint16_t write) {
  if (!r) return;
  drawobj_change(e, r, &r->width, &r->height, width, height, r->classId == OB_SYSCLS_LINE ? 7 : 9, write);
}

// Shifts the records of the visible drawing objects along one axis. The object fields aren't
// written, and the repaint is left to the next paint message.
void fn_drawobj_scroll(HWND window, int16_t delta, uint16_t horizontal) {
  auto* p = static_cast<FnCtlParams*>(fn_ctldata_get(window, FN_CTLDATA_PARAMS));
  if (!p || !delta) return;
  for (FnCtlParams* c = p->firstChild; c; c = c->next) {
    if (!is_drawing(c->classId) || !(c->style & WS_VISIBLE)) continue;
    fn_drawobj_invalidate(c, TRUE);
    if (horizontal) {
      c->x = s16(c->x + delta);
      // Both ends of a line have to move, or it would change its slope; for the other classes
      // width is a size and stays.
      if (c->classId == OB_SYSCLS_LINE) c->width = s16(c->width + delta);
    } else {
      c->y = s16(c->y + delta);
      if (c->classId == OB_SYSCLS_LINE) c->height = s16(c->height + delta);
    }
    fn_drawobj_invalidate(c, FALSE);
  }
}

}  // extern "C"
