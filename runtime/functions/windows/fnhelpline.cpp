// The help line of MDI frames (see fn/fnhelpline.h).
#include "fn/fnhelpline.h"

#include <string.h>

#include <string>

#include "fn/fncontext.h"
#include "fn/fnlibinit.h"
#include "fn/fnwndrec.h"
#include "kvutil/kvstg.h"
#include "ob/objapi.h"
#include "win16/gdi.h"
#include "win16/kernel.h"
#include "win16/message.h"
#include "win16/resource.h"

namespace {

// Gives a frame window a one-line text strip along its bottom edge, held entirely in the frame's
// window record: pen, font, height, strip window and text buffer. fn_microhelp_create fills the
// record, fn_microhelp_place sizes the strip, and fn_microhelp_set_text changes the buffer and
// forces a repaint through FN_HELPWND, which paints from the same record. A nonzero height in the
// record is the sign that a frame has a strip, so it has to be stored before any text is set.
// fn_microhelp_destroy empties the record again.
constexpr uint16_t kTextSize = 128;
// Same number, different objects: the height goes to the object passed to fn_microhelp_create, the
// default text is read from the application instance.
constexpr uint16_t kHeightField = 7, kDefaultTextField = 7;
constexpr char kClass[] = "FNHELP040";

RtEngineContext* engine_of(HWND w) { return static_cast<RtEngineContext*>(fn_ctldata_get(w, FN_CTLDATA_ENGINE)); }

char* buffer_of(HWND frame) {
  return reinterpret_cast<char*>(static_cast<uintptr_t>(fn_wndrec_get_handle(frame, FN_WR_STATUSTEXT)));
}

// The application object's default help text, empty when none.
std::string default_text(RtEngineContext* e) {
  FnContext* fn = e ? fn_context(e) : nullptr;
  if (!fn || OB_INST_SLOT(fn->appInstance) == -1) return std::string();
  const char* t = static_cast<const char*>(
      OB_GET_PTR_FIELD(e->ob, OB_INST_SLOT(fn->appInstance), OB_INST_GROUP(fn->appInstance), kDefaultTextField));
  return t ? t : "";
}

}  // namespace

extern "C" {

int16_t fn_microhelp_create(RtEngineContext* engine, FnCtlParams* frame, ObInstId object) {
  FnContext* fn = engine ? fn_context(engine) : nullptr;
  if (!fn || !frame || !frame->window) return 0;
  HWND w = frame->window;
  fn_wndrec_set_word(w, FN_WR_STATUSPEN, CreatePen(PS_SOLID, 1, RGB(130, 130, 130)));
  HDC dc = GetDC(w);
  LOGFONT lf;
  memset(&lf, 0, sizeof lf);
  // A negative height asks for the character height without internal leading. Eight points at 96
  // pixels per inch give MulDiv(8, 96, 72) = 11, so lfHeight is -11.
  lf.lfHeight = static_cast<int16_t>(-MulDiv(8, GetDeviceCaps(dc, LOGPIXELSY), 72));
  strcpy(lf.lfFaceName, "MS Sans Serif");
  HFONT font = CreateFontIndirect(&lf);
  HGDIOBJ old = SelectObject(dc, font);
  TEXTMETRIC tm;
  memset(&tm, 0, sizeof tm);
  GetTextMetrics(dc, &tm);
  SelectObject(dc, old);
  ReleaseDC(w, dc);
  // The 9 extra pixels are used up by borders and margins. With a 13-pixel font the height is 22
  // and the window 23; its border leaves 21, the box margins 15, and the one-pixel inset in the
  // paint code 13 again, just the font.
  int16_t height = static_cast<int16_t>(tm.tmHeight + 9);
  fn_wndrec_set_word(w, FN_WR_STATUSFONT, font);
  fn_wndrec_set_word(w, FN_WR_STATUSHEIGHT, static_cast<uint16_t>(height));
  OB_SET_INT_FIELD(engine->ob, OB_INST_SLOT(object), OB_INST_GROUP(object), kHeightField, FN_CONVERTUNITS(height, 2));
  // Created with no size; it stays invisible in effect until fn_microhelp_place gives it a
  // rectangle.
  HWND line = CreateWindow(kClass, "", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_BORDER, 0, 0, 0,
                           0, w, 0, fn->windowInstance, nullptr);
  fn_wndrec_set_word(w, FN_WR_STATUSWINDOW, line);
  // Has to follow the height word, since fn_microhelp_set_text returns -1 while that is zero. The
  // null text selects the default.
  fn_microhelp_set_text(w, nullptr);
  return height;
}

void fn_microhelp_destroy(RtEngineContext* engine, FnCtlParams* frame) {
  if (!frame || !frame->window) return;
  HWND w = frame->window;
  // Each record word is swapped for zero and the old value released, so a second call finds
  // nothing to release. The window goes before the pen and font it paints with.
  if (HWND line = fn_wndrec_set_word(w, FN_WR_STATUSWINDOW, 0))
    if (IsWindow(line)) DestroyWindow(line);
  if (uint16_t pen = fn_wndrec_set_word(w, FN_WR_STATUSPEN, 0)) DeleteObject(pen);
  if (uint16_t font = fn_wndrec_set_word(w, FN_WR_STATUSFONT, 0)) DeleteObject(font);
  fn_wndrec_set_word(w, FN_WR_STATUSHEIGHT, 0);
  char* text = reinterpret_cast<char*>(static_cast<uintptr_t>(fn_wndrec_set_handle(w, FN_WR_STATUSTEXT, 0)));
  StgContext* stg = engine ? fn_storage_of(engine) : nullptr;
  if (text && stg) KVSTG_FREE(stg, text);
}

void fn_microhelp_place(HWND frame, int16_t width, int16_t height) {
  HWND line = fn_wndrec_get_word(frame, FN_WR_STATUSWINDOW);
  int16_t line_height = static_cast<int16_t>(fn_wndrec_get_word(frame, FN_WR_STATUSHEIGHT));
  if (!line || !IsWindow(line)) return;
  // One pixel of border is pushed outside the frame on the left, right and bottom, leaving just
  // the top border in view. For a 640 by 400 area and height 22 the strip spans x -1 to 641 and y
  // 378 to 401.
  SetWindowPos(line, 0, -1, static_cast<int16_t>(height - line_height), static_cast<int16_t>(width + 2),
               static_cast<int16_t>(line_height + 1), SWP_NOZORDER | SWP_NOACTIVATE);
}

int16_t fn_microhelp_set_text(HWND window, const char* text) {
  HWND frame = window;
  // For a window of this kind the strip belongs to the window two parents up; otherwise the window
  // passed in is itself the frame.
  if (fn_wndrec_get_word(window, FN_WR_KIND) == 5) frame = GetParent(GetParent(window));
  if (!fn_wndrec_get_word(frame, FN_WR_STATUSHEIGHT)) return -1;
  RtEngineContext* e = engine_of(frame);
  char* buffer = buffer_of(frame);
  if (!buffer) {
    StgContext* stg = e ? fn_storage_of(e) : nullptr;
    buffer = stg ? static_cast<char*>(KVSTG_ALLOC(stg, kTextSize + 1, 0)) : nullptr;
    if (!buffer) return -1;
    // The buffer is made at the first text and zeroed, so the comparison below starts from an
    // empty string.
    memset(buffer, 0, kTextSize + 1);
    fn_wndrec_set_handle(frame, FN_WR_STATUSTEXT, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(buffer)));
  }
  std::string before(buffer);
  std::string now;
  // The text is copied before the buffer is written, so a caller may pass the buffer itself. Null
  // or empty text falls back to the application's default, then to the library's ready string.
  if (text && *text) {
    now = text;
  } else {
    now = default_text(e);
    if (now.empty()) {
      char ready[kTextSize + 1] = "";
      LoadString(fn_library_instance(), FN_STR_READY, ready, sizeof ready);
      now = ready;
    }
  }
  // Longer text is cut: of 200 characters 128 are kept, and the terminator takes the last of the
  // 129 bytes.
  size_t n = now.size() < kTextSize ? now.size() : kTextSize;
  memcpy(buffer, now.data(), n);
  buffer[n] = 0;
  // Compared after the cut, so texts that differ only beyond 128 characters cause no repaint.
  if (before != buffer) {
    HWND line = fn_wndrec_get_word(frame, FN_WR_STATUSWINDOW);
    if (line && IsWindow(line)) {
      RECT rc;
      GetClientRect(line, &rc);
      // Only the inside is invalidated; the box lines lie outside this rectangle and need no
      // redrawing.
      InflateRect(&rc, -4, -4);
      InvalidateRect(line, &rc, TRUE);
      UpdateWindow(line);
    }
  }
  return 1;
}

// Pen, font and text come from the parent's record, so the strip must be a direct child of its
// frame. The old pen and font are selected back at the end, because the frame still owns the ones
// used here and deletes them later.
void fn_microhelp_paint(HWND line, HDC dc) {
  HWND frame = GetParent(line);
  HGDIOBJ old_pen = SelectObject(dc, GetStockObject(WHITE_PEN));
  HGDIOBJ old_font = SelectObject(dc, fn_wndrec_get_word(frame, FN_WR_STATUSFONT));
  SetBkColor(dc, RGB(192, 192, 192));
  RECT rc;
  GetClientRect(line, &rc);
  MoveTo(dc, rc.left, rc.top);
  LineTo(dc, rc.right, rc.top);
  RECT box = {static_cast<int16_t>(rc.left + 2), static_cast<int16_t>(rc.top + 3), static_cast<int16_t>(rc.right - 3),
              static_cast<int16_t>(rc.bottom - 3)};
  // A sunken box: white bottom and right, shadow top and left.
  MoveTo(dc, static_cast<int16_t>(box.left + 1), box.bottom);
  LineTo(dc, box.right, box.bottom);
  LineTo(dc, box.right, box.top);
  SelectObject(dc, fn_wndrec_get_word(frame, FN_WR_STATUSPEN));
  MoveTo(dc, static_cast<int16_t>(box.right - 1), box.top);
  LineTo(dc, box.left, box.top);
  // LineTo leaves out its end point, so the line runs one pixel further to cover the lower left
  // corner.
  LineTo(dc, box.left, static_cast<int16_t>(box.bottom + 1));
  const char* text = buffer_of(frame);
  if (text && *text) {
    RECT t = box;
    InflateRect(&t, -1, -1);
    InflateRect(&t, -2, 0);
    DrawText(dc, text, -1, &t, DT_SINGLELINE | DT_LEFT | DT_TOP);
  }
  SelectObject(dc, old_pen);
  SelectObject(dc, old_font);
}

LRESULT FN_HELPWND(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_PAINT) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(window, &ps);
    fn_microhelp_paint(window, dc);
    EndPaint(window, &ps);
    return 0;
  }
  // Mouse messages go to the frame as if it had been hit itself, with the point converted to its
  // client coordinates, and its answer is returned. The casts to int16_t keep negative coordinates
  // negative.
  if (message >= WM_MOUSEMOVE && message <= WM_MBUTTONDBLCLK) {
    HWND frame = GetParent(window);
    POINT pt = {static_cast<int16_t>(LOWORD(lparam)), static_cast<int16_t>(HIWORD(lparam))};
    MapWindowPoints(window, frame, &pt, 1);
    return SendMessage(frame, message, wparam, MAKELONG(pt.x, pt.y));
  }
  return DefWindowProc(window, message, wparam, lparam);
}

}  // extern "C"
