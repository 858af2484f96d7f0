// Mouse moves during a drag and painting picture buttons.  First: a control
// is dragged across its window with the grey XOR outline, each WM_MOUSEMOVE
// to the capturing control finding the target, choosing the cursor, moving
// the outline and telling the target, beside the plain dispatch of the same
// WM_MOUSEMOVE messages to a C window procedure; both sides check the
// messages they handled and that the window's pixels are as before.  Then a
// picture button with a bitmap is painted by the owner-draw painter into a
// memory DC, beside a BitBlt of a bitmap of the button's size into the same
// kind of DC; both check the picture's marked corner pixel where the button
// shows it.  One row each (min / median / max over alternating rounds).
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "../benchtable.h"
#include "asmrun.h"
#include "bmpfile.h"
#include "fn/fncontext.h"
#include "fn/fndrag.h"
#include "fn/fnowndraw.h"
#include "fn/fnwindow.h"
#include "kvutil/kvstg.h"
#include "ob/objapi.h"
#include "ob/obinst.h"
#include "ob/obmanip.h"
#include "ob/obsyscls.h"
#include "win16/controls.h"
#include "win16/gdi.h"
#include "win16/message.h"
#include "win16/window.h"

namespace {

constexpr int kMoves = 2000;
constexpr int kPaints = 500;
// The one pixel that differs from the red picture. The bitmap file and the source of the plain
// BitBlt both carry it in a corner, so one check serves both sides.
const COLORREF kMark = RGB(0, 0, 255);

// main() finds the two controls by their order, the drag source first and the picture button next,
// so a control added before or between them would break it.
std::string app_text(const std::string& picture) {
  return "object window board\n"
         "  set title \"Board\"\n  set visible 1\n  set enabled 1\n  set titlebar 1\n"
         "  set width 1600\n  set height 1000\n  set backcolor 12632256\n"
         "  control commandbutton source\n    set text \"Source\"\n    set x 40\n    set y 40\n"
         "    set width 400\n    set height 100\n    set visible 1\n    set enabled 1\n    set dragauto 1\n"
         "  end control\n"
         "  control picturebutton go\n    set text \"Go\"\n    set x 800\n    set y 400\n"
         "    set width 400\n    set height 300\n    set visible 1\n    set enabled 1\n"
         "    set picturename \"" + picture + "\"\n  end control\n"
         "end\n";
}

// The window procedure can hand nothing back to plain_side, so it counts here; plain_side sets it
// to 0 before each round.
uint32_t g_plain = 0;
LRESULT plain_proc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  if (m == WM_MOUSEMOVE) {
    ++g_plain;
    return 0;
  }
  return DefWindowProc(w, m, wp, lp);
}

// A snapshot of the client area, row by row. It reads each pixel with its own GetPixel call, which
// is slow, so the callers take it outside the timed part. Comparing two snapshots also compares
// their sizes.
std::vector<COLORREF> pixels(HWND w) {
  RECT rc;
  GetClientRect(w, &rc);
  HDC dc = GetDC(w);
  std::vector<COLORREF> v;
  for (int y = 0; y < rc.bottom; ++y)
    for (int x = 0; x < rc.right; ++x) v.push_back(GetPixel(dc, static_cast<int16_t>(x), static_cast<int16_t>(y)));
  ReleaseDC(w, dc);
  return v;
}

// The pointer in the source's client co-ordinates at two places of the
// window's background, in turn.
LPARAM place(HWND source, HWND window, int i) {
  // The remainders give six points that repeat: (150,150), (157,155), (150,160), (157,150),
  // (150,155), (157,160). Since i % 2 flips each time, two moves in a row never have the same
  // position and the outline has to move.
  POINT p = {static_cast<int16_t>(150 + (i % 2) * 7), static_cast<int16_t>(150 + (i % 3) * 5)};
  ClientToScreen(window, &p);
  // A mouse message carries positions relative to the window that receives it, here the source, so
  // the point goes through screen co-ordinates from one window to the other.
  ScreenToClient(source, &p);
  return MAKELONG(p.x, p.y);
}

std::string moves_result(int handled, bool clean) {
  return "moves " + std::to_string(handled) + (clean ? ", window as before" : ", pixels left");
}

double drag_side(HWND source, HWND window, FnContext* fn, std::string& result) {
  // Taken before the drag begins, so that an outline left behind by the XOR drawing shows up as a
  // difference afterwards.
  std::vector<COLORREF> before = pixels(window);
  fn_drag_begin(source, 10, 10);
  int handled = 0;
  auto t0 = benchtable::Clock::now();
  // A move counts as handled when the reply is 0. The conversions in place() are inside the timed
  // loop.
  for (int i = 0; i < kMoves; ++i) handled += SendMessage(source, WM_MOUSEMOVE, 0, place(source, window, i)) == 0;
  double t = benchtable::seconds_since(t0);
  // Read while the drag is still on, before the release can change it. Without a pen the result
  // reports -1 moves, so a drag that drew no outline does not look like a full one.
  bool outlined = fn->dragPen != 0;
  fn_drag_release(source);
  // Leaves no source or target behind for the next round, which begins a new drag on the same
  // control.
  fn->dragSource = fn->dragTarget = 0;
  result = moves_result(outlined ? handled : -1, pixels(window) == before);
  return t;
}

double plain_side(HWND plain, std::string& result) {
  std::vector<COLORREF> before = pixels(plain);
  g_plain = 0;
  auto t0 = benchtable::Clock::now();
  for (int i = 0; i < kMoves; ++i) SendMessage(plain, WM_MOUSEMOVE, 0, MAKELONG(150 + i % 2, 150));
  double t = benchtable::seconds_since(t0);
  result = moves_result(static_cast<int>(g_plain), pixels(plain) == before);
  return t;
}

// A memory DC with a bitmap of its own. The bitmap is made compatible with the given DC, not with
// the new one: a fresh memory DC holds a monochrome bitmap, and one made from it would have no
// colours. The old bitmap is kept because ours must be selected out before it can be deleted.
struct Canvas {
  HDC dc = 0;
  HBITMAP bitmap = 0;
  HGDIOBJ old = 0;
  Canvas(HDC like, int w, int h) {
    dc = CreateCompatibleDC(like);
    bitmap = CreateCompatibleBitmap(like, static_cast<int16_t>(w), static_cast<int16_t>(h));
    old = SelectObject(dc, bitmap);
  }
  ~Canvas() {
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
  }
};

std::string paint_result(int n, HDC dc) {
  // Both sides put the picture's corner at (3,3). The mask drops the top byte, leaving only red,
  // green and blue to compare.
  bool marked = (GetPixel(dc, 3, 3) & 0xFFFFFF) == kMark;
  return "paints " + std::to_string(n) + (marked ? ", corner marked" : ", corner missing");
}

double button_side(FnCtlParams* button, RtEngineContext* e, std::string& result) {
  RECT rc;
  GetClientRect(button->window, &rc);
  HDC screen = GetDC(button->window);
  Canvas c(screen, rc.right, rc.bottom);
  // The fields not set below stay 0, so itemState asks for a button neither pressed, focused nor
  // disabled.
  DRAWITEMSTRUCT item = {};
  item.CtlType = ODT_BUTTON;
  item.itemAction = ODA_DRAWENTIRE;
  item.hwndItem = button->window;
  item.hDC = c.dc;
  item.rcItem = rc;
  int n = 0;
  auto t0 = benchtable::Clock::now();
  // Adds up the answers, so n equals kPaints when each call answers 1.
  for (int i = 0; i < kPaints; ++i) n += FN_OWNERDRAW(e, button, &item);
  double t = benchtable::seconds_since(t0);
  result = paint_result(n, c.dc);
  ReleaseDC(button->window, screen);
  return t;
}

double blit_side(HWND like_window, int w, int h, std::string& result) {
  HDC screen = GetDC(like_window);
  Canvas source(screen, w, h), target(screen, w, h);
  RECT all = {0, 0, static_cast<int16_t>(w), static_cast<int16_t>(h)};
  HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
  FillRect(source.dc, &all, red);
  DeleteObject(red);
  // Comes after the fill, which would otherwise paint over the mark. The blit to (3,3) then
  // carries this pixel to the place paint_result reads.
  SetPixel(source.dc, 0, 0, kMark);
  int n = 0;
  auto t0 = benchtable::Clock::now();
  for (int i = 0; i < kPaints; ++i)
    n += BitBlt(target.dc, 3, 3, static_cast<int16_t>(w), static_cast<int16_t>(h), source.dc, 0, 0, SRCCOPY) ? 1 : 0;
  double t = benchtable::seconds_since(t0);
  result = paint_result(n, target.dc);
  ReleaseDC(like_window, screen);
  return t;
}

}  // namespace

int main() {
  std::string picture = "drag_bench_picture.bmp";
  // Written before the window is created, since the assembled button names this file as its
  // picture; it is removed at the end.
  kvtest::write_bmp24(picture, 64, 48, RGB(255, 0, 0), kMark);
  benchrun::AsmRun run;
  if (!run.start(app_text(picture), "drag_bench.kvl")) return 1;
  run.fn->runActive = 1;
  int16_t id = OB_GROUP_REFERENCE(run.ob, run.lib.c_str(), "board", OB_SYSCLS_WINDOW);
  ObInstId form = OB_CREATE_OBINST(run.ob, OB_CLASS_REFERENCE(run.ob, id, "board"));
  if (fn_window_create(run.engine, form, 0) != 1) {
    fprintf(stderr, "drag_bench: the window does not open\n");
    return 1;
  }
  HWND window = fn_ctl_find_by_object(run.engine, form)->window;
  auto* params = static_cast<FnCtlParams*>(fn_ctldata_get(window, FN_CTLDATA_PARAMS));
  FnCtlParams* source = params->firstChild;
  FnCtlParams* button = source->next;
  // Paints the window now instead of when the queue is empty, so the first snapshot does not catch
  // it unpainted.
  UpdateWindow(window);
  WNDCLASS wc = {};
  wc.lpfnWndProc = plain_proc;
  wc.lpszClassName = "dragbenchplain";
  // Light grey is RGB(192,192,192), the same colour as the board's backcolor 12632256, which is
  // 0xC0C0C0.
  wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(LTGRAY_BRUSH));
  RegisterClass(&wc);
  RECT wr;
  GetWindowRect(window, &wr);
  HWND plain = CreateWindow("dragbenchplain", "Plain", WS_OVERLAPPEDWINDOW | WS_VISIBLE, wr.left, wr.top,
                            static_cast<int16_t>(wr.right - wr.left), static_cast<int16_t>(wr.bottom - wr.top), 0,
                            0, 0, nullptr);
  UpdateWindow(plain);
  printf("%d mouse moves while dragging a control with its outline; %d paints of a picture button\n", kMoves,
         kPaints);
  benchtable::head();
  benchtable::compare(
      "mouse move during a drag with an outline, per move", kMoves,
      [&](std::string& r) { return drag_side(source->window, window, run.fn, r); },
      "plain WM_MOUSEMOVE dispatch", [&](std::string& r) { return plain_side(plain, r); });
  RECT br;
  GetClientRect(button->window, &br);
  // The picture's area inside the button sets the size of the plain BitBlt, so both sides copy a
  // picture of the same extent.
  RECT area = fn_picbutton_area(button, &br, 0);
  benchtable::compare(
      "picture button painted, per paint", kPaints,
      [&](std::string& r) { return button_side(button, run.engine, r); }, "BitBlt of the picture's size",
      [&](std::string& r) { return blit_side(window, area.right - area.left, area.bottom - area.top, r); });
  DestroyWindow(plain);
  fn_window_close_all(run.engine, 1);
  run.end();
  remove(picture.c_str());
  return benchtable::status();
}
