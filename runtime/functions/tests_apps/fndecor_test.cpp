// Border styles, three-dimensional check boxes, radio buttons and group
// boxes, and the drawing objects of a window, on the screen of a running
// window: shadow boxes, grey text of a disabled box, no repaint for an
// unchanged check, pens by thickness, transparent fills, moving, hiding
// and scrolling shapes, and pictures fixed by golden images.
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "fn/fndecor.h"
#include "fn/fnlibinit.h"
#include "fn/fnpropush.h"
#include "window_support.h"
#include "win16/controls.h"
#include "win16/gdi.h"
#include "win16/screenshot.h"
#include "win16/syscolor.h"

namespace {

using wintest::AsmRun;

// The tests find controls by position, so the order of the blocks matters: "shapes" is indexed by
// the enum Control below, "states" and "scroller" by plain numbers such as k[1] and k[2]. Colours
// are decimal COLORREF values with red in the low byte: 255 is red, 65280 green, 16711680 blue and
// 12632256 is RGB(192, 192, 192). The fill 536870912 is 0x20000000, the transparent colour that
// the pen test also uses.
const char* kApp = R"(object window shapes
  set title "Shapes"
  set visible 1
  set enabled 1
  set titlebar 1
  set width 1600
  set height 1000
  set backcolor 12632256
  control singlelineedit boxed
    set x 40
    set y 40
    set width 400
    set height 64
    set visible 1
    set enabled 1
    set border 1
    set borderstyle 3
    set backcolor 16777215
  end control
  control singlelineedit raised
    set x 600
    set y 40
    set width 400
    set height 64
    set visible 1
    set enabled 1
    set border 1
    set borderstyle 1
    set backcolor 16777215
  end control
  control singlelineedit lowered
    set x 1100
    set y 40
    set width 400
    set height 64
    set visible 1
    set enabled 1
    set border 1
    set borderstyle 2
    set backcolor 16777215
  end control
  control checkbox paid
    set text "Paid"
    set x 40
    set y 160
    set width 300
    set height 60
    set visible 1
    set enabled 1
    set checked 1
    set borderstyle 1
    set backcolor 12632256
  end control
  control checkbox closed
    set text "Closed"
    set x 40
    set y 240
    set width 300
    set height 60
    set visible 1
    set enabled 0
    set borderstyle 1
    set backcolor 12632256
  end control
  control radiobutton express
    set text "Express"
    set x 400
    set y 160
    set width 300
    set height 60
    set visible 1
    set enabled 1
    set checked 1
    set borderstyle 1
    set backcolor 12632256
  end control
  control radiobutton plain
    set text "Plain"
    set x 400
    set y 240
    set width 300
    set height 60
    set visible 1
    set enabled 1
    set borderstyle 2
    set backcolor 12632256
  end control
  control groupbox choice
    set text "Choice"
    set x 800
    set y 160
    set width 600
    set height 200
    set visible 1
    set enabled 1
    set borderstyle 2
    set backcolor 12632256
  end control
  control rectangle clear
    set visible 1
    set linecolor 0
    set linethickness 4
    set fillcolor 536870912
    set x 40
    set y 500
    set width 320
    set height 192
  end control
  control oval ring
    set visible 1
    set linecolor 255
    set linethickness 4
    set fillcolor 65280
    set x 500
    set y 500
    set width 320
    set height 192
  end control
  control line rule
    set visible 1
    set linecolor 16711680
    set linethickness 8
    set beginx 40
    set beginy 800
    set endx 800
    set endy 800
  end control
end
object window states
  set title "States"
  set visible 1
  set enabled 1
  set titlebar 1
  set width 1200
  set height 500
  set backcolor 12632256
  control checkbox third
    set text "Third"
    set x 40
    set y 40
    set width 300
    set height 60
    set visible 1
    set enabled 1
    set threestate 1
    set thirdstate 1
    set borderstyle 2
    set backcolor 12632256
  end control
  control checkbox pressed
    set text "Pressed"
    set x 40
    set y 120
    set width 300
    set height 60
    set visible 1
    set enabled 1
    set borderstyle 2
    set backcolor 12632256
  end control
  control radiobutton held
    set text "&Held"
    set x 400
    set y 40
    set width 300
    set height 60
    set visible 1
    set enabled 1
    set borderstyle 1
    set backcolor 12632256
  end control
  control groupbox plainbox
    set x 760
    set y 40
    set width 400
    set height 300
    set visible 1
    set enabled 1
    set borderstyle 1
    set backcolor 12632256
  end control
end
object window scroller
  set visible 1
  set enabled 1
  set titlebar 1
  set hscrollbar 1
  set backcolor 16777215
  set unitspercolumn 10
  set columnsperpage 5
  set width 800
  set height 600
  control rectangle block
    set visible 1
    set linecolor 0
    set fillcolor 255
    set x 200
    set y 100
    set width 200
    set height 128
  end control
  control line dotted
    set visible 1
    set linecolor 0
    set linestyle 2
    set linethickness 4
    set beginx 40
    set beginy 280
    set endx 600
    set endy 280
  end control
  control line thick
    set visible 1
    set linecolor 0
    set linestyle 2
    set linethickness 16
    set beginx 40
    set beginy 340
    set endx 600
    set endy 340
  end control
end
)";

// Index into Decor::c, in the order in which kApp declares the controls of "shapes". A control
// added there needs its name at the same place here and a new count in SetUp.
enum Control { kBoxed, kRaised, kLowered, kPaid, kClosed, kExpress, kPlain, kChoice, kClear, kRing, kRule };

// Falls back to the current folder when KV_BUILD_DIR is not set, so "fn_decor_window.png" becomes
// "./fn_decor_window.png".
std::string build_file(const char* name) {
  const char* b = getenv("KV_BUILD_DIR");
  return std::string(b ? b : ".") + "/" + name;
}

// Gives each test a fresh run with the window "shapes" open and already painted, so that a test
// can read pixels at once.
struct Decor : ::testing::Test {
  AsmRun* r = new AsmRun(kApp);
  HWND w = 0;
  std::vector<FnCtlParams*> c;
  void SetUp() override {
    r->fn->runActive = 1;
    ObInstId form = r->create("shapes");
    ASSERT_EQ(fn_window_create(r->engine, form, 0), 1);
    w = r->window_of(form);
    c = r->controls(w);
    // A fatal failure here keeps the test body from running, so no test indexes c with an enum
    // value beyond its end.
    ASSERT_EQ(c.size(), 11u);
    repaint();
  }
  // The windows are closed while the engine still exists, as closing them needs r->engine; only
  // then is the run deleted.
  void TearDown() override {
    fn_window_close_all(r->engine, 1);
    delete r;
  }
  // RDW_UPDATENOW paints the window and its children before the call returns, and the pump then
  // handles the messages still waiting. Pixels read afterwards are up to date.
  void repaint() {
    RedrawWindow(w, nullptr, 0, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    wintest::pump();
  }
  // A pixel of the window's client area as the screen shows it.
  COLORREF at(int x, int y, HWND in = 0) {
    // Without a second window the point is in the client area of w; with one, such as a check box,
    // it is relative to that control's own client area.
    HWND h = in ? in : w;
    HDC dc = GetDC(h);
    COLORREF p = GetPixel(dc, static_cast<int16_t>(x), static_cast<int16_t>(y));
    ReleaseDC(h, dc);
    // Drops the top byte so that the value compares equal to one made by RGB().
    return p & 0x00FFFFFF;
  }
  // The control's rectangle in client coordinates of w, the ones at() takes. The RECT is mapped
  // from the screen as two points. Its right and bottom are exclusive, so rc.right is the first
  // column outside the control and rc.right - 1 the last one inside.
  RECT place(HWND control) {
    RECT rc;
    GetWindowRect(control, &rc);
    MapWindowPoints(0, w, reinterpret_cast<LPPOINT>(&rc), 2);
    return rc;
  }
  // Changes a field in two steps: the value is stored in the object, then FN_FIELDUPDATE has the
  // control on the screen follow it. The pump lets any painting this causes finish before the
  // caller reads pixels.
  void push_int(FnCtlParams* p, uint16_t field, int16_t value) {
    OB_SET_INT_FIELD(r->ob, OB_INST_SLOT(p->object), OB_INST_GROUP(p->object), field, value);
    EXPECT_EQ(FN_FIELDUPDATE(r->engine, p->object, field), 1);
    wintest::pump();
  }
};

// The probed points lie outside the control's own window, so these are pixels of the parent.
TEST_F(Decor, AShadowBoxIsDrawnBelowAndRightOfTheControlByItsParent) {
  RECT rc = place(c[kBoxed]->window);
  // The point (1, 1) is clear of the controls, which start 40 units in, so it gives the plain
  // background.
  COLORREF back = at(1, 1);
  struct Case {
    int x, y;
    bool black;
  } cases[] = {
      {rc.right, rc.top + 3, true},          {rc.right + 2, rc.bottom + 2, true},
      {rc.left + 3, rc.bottom, true},        {rc.right - 1 + 0, rc.bottom + 2, true},
      {rc.right + 1, rc.top + 2, false},     {rc.left + 2, rc.bottom + 1, false},
      {rc.right + 3, rc.top + 10, false},    {rc.left + 10, rc.bottom + 3, false},
  };
  // The cases pin the shadow to strips 3 pixels thick that begin 3 pixels along the edge. On the
  // right, column rc.right is black at rc.top + 3, but rc.right + 1 is still background at rc.top
  // + 2 and rc.right + 3 is past the strip. Below, rc.left + 3 is black, rc.left + 2 is not, and
  // row rc.bottom + 3 is past the strip.
  for (const Case& k : cases)
    EXPECT_EQ(at(k.x, k.y), k.black ? RGB(0, 0, 0) : back) << k.x - rc.left << "," << k.y - rc.top;
  // Raised: highlight left and top, shadow right and bottom; lowered the other way.
  RECT up = place(c[kRaised]->window), down = place(c[kLowered]->window);
  // Both lines are outside the control: the left one is at left - 1, the right one at right, since
  // right is exclusive.
  EXPECT_EQ(at(up.left - 1, up.top + 10), GetSysColor(COLOR_BTNHIGHLIGHT));
  EXPECT_EQ(at(up.right, up.top + 10), GetSysColor(COLOR_BTNSHADOW));
  EXPECT_EQ(at(down.left - 1, down.top + 10), GetSysColor(COLOR_BTNSHADOW));
  EXPECT_EQ(at(down.left + 10, down.bottom), GetSysColor(COLOR_BTNHIGHLIGHT));
}

TEST_F(Decor, ADisabledBoxWritesItsTextInGrey) {
  RECT client;
  GetClientRect(c[kClosed]->window, &client);
  // The scan starts at column 20 to pass the check box itself at the left edge, whose dark frame
  // would otherwise be counted as text.
  int grey = 0, dark = 0;
  for (int y = 0; y < client.bottom; ++y)
    for (int x = 20; x < client.right; ++x) {
      COLORREF p = at(x, y, c[kClosed]->window);
      grey += p == RGB(128, 128, 128);
      dark += p == RGB(0, 0, 0);
    }
  // A loose lower limit shows that text is there without tying the test to the exact shapes of the
  // letters, while a single black pixel is enough to fail the next check.
  EXPECT_GT(grey, 10);
  EXPECT_EQ(dark, 0);
  // The enabled box's text is black.
  int black = 0;
  for (int y = 0; y < client.bottom; ++y)
    for (int x = 20; x < client.right; ++x) black += at(x, y, c[kPaid]->window) == RGB(0, 0, 0);
  EXPECT_GT(black, 10);
}

// Finds out whether the control painted by planting a colour it does not use and looking whether
// it survives.
TEST_F(Decor, CheckingABoxAsItIsDrawsNothing) {
  HWND box = c[kPaid]->window;
  RECT client;
  GetClientRect(box, &client);
  // The middle row of the 13 pixel box, which is centred in the control. With a client height of
  // 30 the box starts at row 8 and ends at row 20, and y is 8 + 6 = 14.
  int16_t y = static_cast<int16_t>((client.bottom - 13) / 2 + 6);
  // Column 6 is the middle of the box, where the cross passes. Column 2 is inside the box but
  // beside the cross on this row, so it shows the box's face whether checked or not.
  auto mark = [&]() {
    HDC dc = GetDC(box);
    SetPixel(dc, 6, y, RGB(1, 2, 3));
    SetPixel(dc, 2, y, RGB(1, 2, 3));
    ReleaseDC(box, dc);
  };
  mark();
  // The box is declared with checked 1, so this sets the state it already has. The pump after it
  // gives an unwanted paint the chance to show itself.
  SendMessage(box, BM_SETCHECK, 1, 0);
  wintest::pump();
  EXPECT_EQ(at(2, y, box), RGB(1, 2, 3)) << "the same state repaints nothing";
  // The planted pixels are still there from before, so highlight at both places proves that the
  // whole face was painted over.
  SendMessage(box, BM_SETCHECK, 0, 0);
  wintest::pump();
  EXPECT_EQ(at(2, y, box), GetSysColor(COLOR_BTNHIGHLIGHT)) << "a new state draws the box";
  EXPECT_EQ(at(6, y, box), GetSysColor(COLOR_BTNHIGHLIGHT)) << "without its cross";
  SendMessage(box, BM_SETCHECK, 1, 0);
  wintest::pump();
  EXPECT_EQ(at(6, y, box), RGB(0, 0, 0)) << "the cross again";
}

// Below a thickness of 2 the style asked for is kept. From 2 on the pen becomes PS_INSIDEFRAME,
// for the dotted style as for the solid one. A transparent colour gives the null pen at a
// thickness of 1, where a solid pen would otherwise keep its style.
TEST_F(Decor, PensFollowThicknessAndTransparency) {
  struct Case {
    uint16_t style, width;
    uint32_t colour;
    int16_t pen_style;
  } cases[] = {{PS_DOT, 1, 0, PS_DOT}, {PS_DASH, 0, 0, PS_DASH}, {PS_DOT, 2, 0, PS_INSIDEFRAME},
               {PS_SOLID, 8, 255, PS_INSIDEFRAME}, {PS_SOLID, 1, 0x20000000u, PS_NULL}};
  for (const Case& k : cases) {
    HPEN pen = fn_make_pen(k.style, k.colour, k.width);
    LOGPEN lp;
    // GetObject returns the number of bytes it filled in, so a full size means that the pen is
    // alive and lp can be read.
    ASSERT_EQ(GetObject(pen, sizeof lp, &lp), static_cast<int16_t>(sizeof lp));
    EXPECT_EQ(lp.lopnStyle, k.pen_style) << k.style << " " << k.width;
    // The top byte marks a colour that is not a plain RGB value; 0x20000000 >> 24 is 0x20. Such a
    // colour must give the shared stock pen, not a new one.
    if (k.colour >> 24) {
      EXPECT_EQ(pen, GetStockObject(NULL_PEN));
    }
    // This also runs for the stock pen of the last case. The check after the loop reads that pen
    // again to see that it still exists.
    fn_gdi_delete(pen);
  }
  LOGPEN stock;
  EXPECT_EQ(GetObject(GetStockObject(NULL_PEN), sizeof stock, &stock), static_cast<int16_t>(sizeof stock))
      << "stock pens are spared";
}

// Works through one window in order, and each step builds on the last: the oval is moved, then
// narrowed, hidden and shown at its new place, and the scroll comes last because it shifts the
// other shapes too.
TEST_F(Decor, ShapesAreDrawnMovedHiddenAndScrolled) {
  FnCtlParams* clear = c[kClear];
  FnCtlParams* ring = c[kRing];
  COLORREF back = at(1, 1);
  EXPECT_EQ(back, RGB(192, 192, 192));
  // A transparent fill leaves the background; the frame is black.
  EXPECT_EQ(at(clear->x + clear->width / 2, clear->y + clear->height / 2), back);
  EXPECT_EQ(at(clear->x, clear->y + clear->height / 2), RGB(0, 0, 0));
  // The middle is inside the oval and away from its frame, so it shows the fill.
  EXPECT_EQ(at(ring->x + ring->width / 2, ring->y + ring->height / 2), RGB(0, 255, 0));
  EXPECT_EQ(at(c[kRule]->x + 100, c[kRule]->y), RGB(0, 0, 255));
  // Moving the oval by its field: the old place is background, the new drawn.
  int16_t old_x = ring->x, mid_y = static_cast<int16_t>(ring->y + ring->height / 2);
  // Field 7 of the oval is its x. The new place at 900 units does not overlap the old one, which
  // ended at 820. At half height an oval has its full width, so old_x + 10 was inside it before
  // the move and must now be background.
  push_int(ring, 7, 900);
  EXPECT_NE(ring->x, old_x);
  EXPECT_EQ(at(old_x + 10, mid_y), back);
  EXPECT_EQ(at(ring->x + ring->width / 2, mid_y), RGB(0, 255, 0));
  // Resizing and hiding.
  push_int(ring, 9, 160);
  EXPECT_EQ(at(ring->x + ring->width + 10, mid_y), back);
  // Field 1 is the visible flag. Hiding has to erase the shape from the window and leave 0 in the
  // object.
  push_int(ring, 1, 0);
  EXPECT_EQ(at(ring->x + ring->width / 2, mid_y), back);
  EXPECT_EQ(r->get(ring->object, 1), 0);
  push_int(ring, 1, 1);
  EXPECT_EQ(at(ring->x + ring->width / 2, mid_y), RGB(0, 255, 0));
  // Scrolling the window moves its shapes with its pixels.
  int16_t line_y = c[kRule]->y;
  fn_drawobj_scroll(w, -20, 0);
  UpdateWindow(w);
  // The second argument is the vertical shift, and -20 moves up.
  EXPECT_EQ(c[kRule]->y, line_y - 20);
  // For a line, height holds the y of its end point, not a size. The rule is level, so y and
  // height start equal and must both move by 20; if only y moved, the line would become slanted.
  EXPECT_EQ(c[kRule]->height, line_y - 20);
  EXPECT_EQ(at(c[kRule]->x + 100, line_y - 20), RGB(0, 0, 255));
  EXPECT_EQ(at(c[kRule]->x + 100, line_y + 4), back);
}

// Scrolls through the window's own message, not by calling fn_drawobj_scroll directly as the test
// above does.
TEST_F(Decor, ScrollingAWindowMovesItsShapes) {
  ObInstId o = r->create("scroller");
  ASSERT_EQ(fn_window_create(r->engine, o, 0), 1);
  HWND s = r->window_of(o);
  FnCtlParams* block = r->controls(s)[0];
  UpdateWindow(s);
  int16_t x = block->x, mid_y = static_cast<int16_t>(block->y + block->height / 2);
  EXPECT_EQ(at(x + 5, mid_y, s), RGB(255, 0, 0));
  SendMessage(s, WM_HSCROLL, SB_LINEDOWN, 0);
  UpdateWindow(s);
  // One step of the scroll bar is one column, and the window sets unitspercolumn to 10, so the
  // expected shift is 10 units converted to pixels.
  int16_t line = FN_CONVERTUNITS(10, 3);
  EXPECT_EQ(block->x, x - line) << "the shape moves with the window's pixels";
  EXPECT_EQ(at(block->x + 5, mid_y, s), RGB(255, 0, 0));
  EXPECT_EQ(at(block->x + block->width + 2, mid_y, s), RGB(255, 255, 255)) << "its old right edge is gone";
  // A repaint draws it where it now is.
  InvalidateRect(s, nullptr, TRUE);
  UpdateWindow(s);
  EXPECT_EQ(at(block->x + 5, mid_y, s), RGB(255, 0, 0));
  // This column was inside the block before the scroll. After a full erase and repaint it is white
  // only if the block is drawn from its shifted x and not from where it was created.
  EXPECT_EQ(at(x + block->width - 2, mid_y, s), RGB(255, 255, 255));
}

// The window's client area as the screen shows it, written to the build
// folder and compared with its golden image.
void expect_golden(HWND window, const char* name) {
  // The picture gets the prefix "fn_" in the build folder, while the golden image has the bare
  // name.
  const std::string png = build_file((std::string("fn_") + name).c_str());
  HDC dc = GetDC(window);
  ASSERT_TRUE(w16::dc_write_png(dc, png.c_str()));
  ReleaseDC(window, dc);
  // Skipping returns from this function only, and the test that called it goes on. The picture is
  // written before this point, so it can be looked at even without the tool.
  if (system("command -v compare >/dev/null 2>&1") != 0) GTEST_SKIP() << "ImageMagick compare is not installed";
  const std::string golden = std::string(KV_SOURCE_FOLDER) + "/runtime/functions/tests_apps/golden/" + name;
  // With the metric AE, compare prints the number of differing pixels on its error output, hence
  // the 2>&1. The name null: throws the difference picture away.
  const std::string command = "compare -metric AE '" + png + "' '" + golden + "' null: 2>&1";
  FILE* p = popen(command.c_str(), "r");
  ASSERT_TRUE(p);
  char out[128] = "";
  // With no output at all the text stays empty, which is not "0" and so fails. An error message
  // from the tool fails the same way.
  if (!fgets(out, sizeof out, p)) out[0] = 0;
  pclose(p);
  EXPECT_STREQ(out, "0") << png << " differs from " << golden;
}

TEST_F(Decor, AThinLineKeepsItsStyleAThickOneIsSolid) {
  ObInstId o = r->create("scroller");
  ASSERT_EQ(fn_window_create(r->engine, o, 0), 1);
  HWND s = r->window_of(o);
  auto k = r->controls(s);
  UpdateWindow(s);
  FnCtlParams* dotted = k[1];
  FnCtlParams* thick = k[2];
  // Checks the premise of the test: after conversion to pixels, the thicknesses 4 and 16 must fall
  // on either side of the limit of 2 at which fn_make_pen gives up the line style.
  ASSERT_LT(static_cast<const FnDrawBlock*>(dotted->classBlock)->thickness, 2);
  ASSERT_GE(static_cast<const FnDrawBlock*>(thick->classBlock)->thickness, 2);
  // Looks at 40 columns of both lines, which begin at the same x. The dotted one needs more than
  // 10 black and more than 10 other pixels, so the place where its pattern starts does not matter;
  // the thick one must be black in all 40.
  int on = 0, off = 0, solid = 0;
  for (int x = dotted->x + 1; x < dotted->x + 41; ++x) {
    (at(x, dotted->y, s) == RGB(0, 0, 0) ? on : off)++;
    solid += at(x, thick->y, s) == RGB(0, 0, 0);
  }
  EXPECT_GT(on, 10);
  EXPECT_GT(off, 10) << "dotted";
  EXPECT_EQ(solid, 40) << "PS_INSIDEFRAME draws a thick line solid";
}

TEST_F(Decor, PicturesOfTheBordersAndButtonsMatchTheirGoldenImages) {
  expect_golden(w, "decor_window.png");
  // The third state, a pushed box, a pushed radio button with the focus
  // and a group box without a caption.
  ObInstId o = r->create("states");
  ASSERT_EQ(fn_window_create(r->engine, o, 0), 1);
  HWND s = r->window_of(o);
  auto k = r->controls(s);
  RedrawWindow(s, nullptr, 0, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
  wintest::pump();
  // BM_SETSTATE gives the pushed look without a mouse press. Here k[1] is the check box "pressed"
  // and k[2] the radio button "held"; the third state needs no message because the object text
  // declares it.
  SendMessage(k[1]->window, BM_SETSTATE, 1, 0);
  SetFocus(k[2]->window);
  SendMessage(k[2]->window, BM_SETSTATE, 1, 0);
  SendMessage(k[2]->window, BM_SETCHECK, 1, 0);
  // The changes must be on the screen before the picture is taken.
  wintest::pump();
  expect_golden(s, "decor_states.png");
}

}  // namespace
