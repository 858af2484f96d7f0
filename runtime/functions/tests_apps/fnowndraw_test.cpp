// Owner-drawn pictures, picture buttons and static texts in a running
// window: the dotted placeholder, which item actions are drawn, the pushed
// picture one pixel right and down, the disabled picture with grey text,
// a file name changed only in letter case, the bordered static text.
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "bmpfile.h"
#include "fn/fnctlcreate.h"
#include "fn/fnowndraw.h"
#include "fn/fnpropush.h"
#include "kvutil/osimage.h"
#include "window_support.h"
#include "win16/controls.h"
#include "win16/gdi.h"
#include "win16/screenshot.h"
#include "win16/syscolor.h"

namespace {

using wintest::AsmRun;

// Looks at owner drawing pixel by pixel, in two ways: at() reads what is on the live window, and
// paint() has a control drawn into a memory bitmap with a state the test chooses. SetUp writes two
// small bitmaps, puts their paths into this script text, opens the window and has it painted
// before a test begins. Changes go through the object's fields and FN_FIELDUPDATE, after which the
// tests compare colours, image pointers or sizes.
const char* kApp = R"(object window pictures
  set title "Pictures"
  set visible 1
  set enabled 1
  set titlebar 1
  set width 1600
  set height 1000
  set backcolor 12632256
  control picture empty
    set x 40
    set y 40
    set width 400
    set height 200
    set visible 1
    set enabled 1
  end control
  control picture photo
    set x 600
    set y 40
    set width 400
    set height 200
    set visible 1
    set enabled 1
    set picturename "@RED@"
  end control
  control picturebutton go
    set text "Go"
    set x 40
    set y 400
    set width 400
    set height 300
    set visible 1
    set enabled 1
    set picturename "@RED@"
    set disabledname "@GREEN@"
    set vtextalign 3
  end control
  control statictext label
    set text "Label"
    set x 600
    set y 400
    set width 400
    set height 100
    set visible 1
    set enabled 1
    set backcolor 16777215
    set border 1
    set bordercolor 255
  end control
end
)";

// Indexes into c, in the order the controls stand in kApp; a control added there needs its place
// here and a new count in SetUp.
enum Control { kEmpty, kPhoto, kGo, kLabel };

std::string with_pictures(const std::string& red, const std::string& green) {
  std::string t = kApp;
  // "@RED@" stands twice in the script, so the search repeats until the key is gone. It restarts
  // at the beginning, so a value must not contain its own key or the loop would not end.
  for (auto [key, value] : {std::pair<std::string, std::string>{"@RED@", red}, {"@GREEN@", green}})
    for (size_t at; (at = t.find(key)) != std::string::npos;) t.replace(at, key.size(), value);
  return t;
}

// red and green use pics in their initializers, so pics must stay declared before them. The engine
// is built in SetUp because its script text needs the paths of the bitmaps.
struct OwnerDraw : ::testing::Test {
  kvtest::TempDir pics;
  std::string red = pics.file("red.bmp"), green = pics.file("green.bmp");
  AsmRun* r = nullptr;
  HWND w = 0;
  std::vector<FnCtlParams*> c;
  void SetUp() override {
    ASSERT_TRUE(kvtest::write_bmp24(red, 24, 16, RGB(255, 0, 0), RGB(0, 0, 255)));
    ASSERT_TRUE(kvtest::write_bmp24(green, 24, 16, RGB(0, 255, 0), RGB(0, 0, 255)));
    r = new AsmRun(with_pictures(red, green).c_str());
    r->fn->runActive = 1;
    ObInstId form = r->create("pictures");
    ASSERT_EQ(fn_window_create(r->engine, form, 0), 1);
    w = r->window_of(form);
    c = r->controls(w);
    ASSERT_EQ(c.size(), 4u);
    // RDW_UPDATENOW paints before the call returns, so the pixels the tests read are already
    // there.
    RedrawWindow(w, nullptr, 0, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    wintest::pump();
  }
  void TearDown() override {
    fn_window_close_all(r->engine, 1);
    delete r;
  }
  COLORREF at(HWND h, int x, int y) {
    HDC dc = GetDC(h);
    COLORREF p = GetPixel(dc, static_cast<int16_t>(x), static_cast<int16_t>(y));
    ReleaseDC(h, dc);
    return p & 0x00FFFFFF;
  }
  OsImage* image(FnCtlParams* p) { return *static_cast<OsImage**>(p->extraBlock); }
  // The field is set in the object first; FN_FIELDUPDATE then carries the stored value to the
  // control. Pending messages are handled before returning, so a pixel check that follows sees
  // their effect.
  void push_int(FnCtlParams* p, uint16_t field, int16_t value) {
    OB_SET_INT_FIELD(r->ob, OB_INST_SLOT(p->object), OB_INST_GROUP(p->object), field, value);
    EXPECT_EQ(FN_FIELDUPDATE(r->engine, p->object, field), 1);
    wintest::pump();
  }
  void push_text(FnCtlParams* p, uint16_t field, const std::string& s) {
    OB_SET_PTR_FIELD(r->ob, p->object, field, KVSTG_STRDUP(r->storage, s.c_str(), 0));
    EXPECT_EQ(FN_FIELDUPDATE(r->engine, p->object, field), 1);
    wintest::pump();
  }
  // A control painted by FN_OWNERDRAW over white in a memory DC: its
  // pixels by row, width w.
  struct Painted {
    std::vector<COLORREF> pixels;
    int w = 0, h = 0;
    // Rows follow one another: with w = 100 the point (5, 2) is entry 205.
    COLORREF at(int x, int y) const { return pixels[static_cast<size_t>(y * w + x)]; }
  };
  Painted paint(Control which, UINT state) {
    HWND b = c[which]->window;
    RECT rc;
    GetClientRect(b, &rc);
    HDC screen = GetDC(b);
    HDC mem = CreateCompatibleDC(screen);
    // Made from the window's DC, because a new memory DC holds a monochrome bitmap and one
    // compatible with it would lose the colours.
    HBITMAP bm = CreateCompatibleBitmap(screen, rc.right, rc.bottom);
    HGDIOBJ old = SelectObject(mem, bm);
    FillRect(mem, &rc, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    DRAWITEMSTRUCT item = {};
    item.CtlType = ODT_BUTTON;
    item.itemAction = ODA_DRAWENTIRE;
    item.itemState = state;
    item.hwndItem = b;
    item.hDC = mem;
    item.rcItem = rc;
    EXPECT_EQ(FN_OWNERDRAW(r->engine, c[which], &item), 1);
    Painted p;
    p.w = rc.right;
    p.h = rc.bottom;
    for (int y = 0; y < p.h; ++y)
      for (int x = 0; x < p.w; ++x)
        p.pixels.push_back(GetPixel(mem, static_cast<int16_t>(x), static_cast<int16_t>(y)) & 0xFFFFFF);
    // A bitmap cannot be deleted while it is selected in a DC, so the old one goes back first.
    SelectObject(mem, old);
    DeleteObject(bm);
    DeleteDC(mem);
    ReleaseDC(b, screen);
    return p;
  }
  // The place of the marked pixel of the picture button's picture.
  POINT marker(bool pushed) {
    // The bitmaps carry one blue corner pixel at their top left; the first blue pixel found, row
    // by row, therefore gives the picture's origin. (-1, -1) means no picture was drawn.
    Painted p = paint(kGo, pushed ? ODS_SELECTED : 0);
    for (int y = 0; y < p.h; ++y)
      for (int x = 0; x < p.w; ++x)
        if (p.at(x, y) == RGB(0, 0, 255)) return {static_cast<int16_t>(x), static_cast<int16_t>(y)};
    return {-1, -1};
  }
};

// The select action tells the controls apart: a picture button has a pushed look to draw, while a
// picture and a static text answer 0 to it.
TEST_F(OwnerDraw, WhichItemActionsAreDrawn) {
  struct Case {
    Control control;
    UINT action;
    int16_t drawn;
  } cases[] = {{kPhoto, ODA_SELECT, 0}, {kPhoto, ODA_DRAWENTIRE, 1}, {kPhoto, ODA_FOCUS, 1},
               {kGo, ODA_SELECT, 1},    {kGo, ODA_DRAWENTIRE, 1},    {kLabel, ODA_SELECT, 0},
               {kLabel, ODA_DRAWENTIRE, 1}};
  for (const Case& k : cases) {
    HWND h = c[k.control]->window;
    DRAWITEMSTRUCT item = {};
    item.CtlType = ODT_BUTTON;
    item.itemAction = k.action;
    item.hwndItem = h;
    item.hDC = GetDC(h);
    GetClientRect(h, &item.rcItem);
    EXPECT_EQ(fn_ownerdraw_item(&item), k.drawn) << k.control << " " << k.action;
    ReleaseDC(h, item.hDC);
  }
}

TEST_F(OwnerDraw, APictureWithoutItsImageShowsADottedPlaceholder) {
  ASSERT_EQ(image(c[kEmpty]), nullptr);
  // Painted over white: a dotted frame in the window-frame colour, the
  // inside left as it was.
  Painted p = paint(kEmpty, 0);
  int frame = 0, white = 0;
  // Counts along the top row; anything not in the frame colour counts as white. With a width of 90
  // both must exceed 30, so a solid line fails on white and a missing one on frame.
  for (int x = 0; x < p.w; ++x) p.at(x, 0) == GetSysColor(COLOR_WINDOWFRAME) ? ++frame : ++white;
  EXPECT_GT(frame, p.w / 3);
  EXPECT_GT(white, p.w / 3) << "dotted, not solid";
  EXPECT_EQ(p.at(10, 10), RGB(255, 255, 255));
  ASSERT_NE(image(c[kPhoto]), nullptr);
  EXPECT_EQ(at(c[kPhoto]->window, 0, 0), RGB(0, 0, 255));
  EXPECT_EQ(at(c[kPhoto]->window, 5, 5), RGB(255, 0, 0));
}

TEST_F(OwnerDraw, APushedButtonsPictureSitsOnePixelRightAndDown) {
  POINT up = marker(false), down = marker(true);
  ASSERT_GE(up.x, 0);
  EXPECT_EQ(down.x, up.x + 1);
  EXPECT_EQ(down.y, up.y + 1);
  EXPECT_EQ(up.x, 3);
  EXPECT_EQ(up.y, 3);
  // A picture of the window to look at, in the build folder.
  const char* b = getenv("KV_BUILD_DIR");
  std::string png = std::string(b ? b : ".") + "/fn_owner_drawn.png";
  HDC dc = GetDC(w);
  EXPECT_TRUE(w16::dc_write_png(dc, png.c_str()));
  ReleaseDC(w, dc);
}

TEST_F(OwnerDraw, ADisabledButtonShowsItsDisabledPictureAndGreyText) {
  HWND b = c[kGo]->window;
  // (10, 10) lies inside the picture and away from its blue corner at (3, 3), so it shows the
  // picture's main colour.
  EXPECT_EQ(at(b, 10, 10), RGB(255, 0, 0));
  push_int(c[kGo], 19, 0);
  RedrawWindow(b, nullptr, 0, RDW_INVALIDATE | RDW_UPDATENOW);
  EXPECT_EQ(at(b, 10, 10), RGB(0, 255, 0));
  RECT rc;
  GetClientRect(b, &rc);
  int grey = 0, black = 0;
  // Searches the lower half for the text. The margin of 3 keeps the button's edges out, whose
  // shadow or black lines would otherwise be counted as text.
  for (int y = rc.bottom / 2; y < rc.bottom - 3; ++y)
    for (int x = 3; x < rc.right - 3; ++x) {
      COLORREF p = at(b, x, y);
      grey += p == GetSysColor(COLOR_BTNSHADOW);
      black += p == RGB(0, 0, 0);
    }
  EXPECT_GT(grey, 5);
  EXPECT_EQ(black, 0);
  push_int(c[kGo], 19, 1);
  RedrawWindow(b, nullptr, 0, RDW_INVALIDATE | RDW_UPDATENOW);
  EXPECT_EQ(at(b, 10, 10), RGB(255, 0, 0));
}

TEST_F(OwnerDraw, AFileNameChangedOnlyInLetterCaseNeitherReloadsNorRepaints) {
  OsImage* before = image(c[kPhoto]);
  HWND p = c[kPhoto]->window;
  HDC dc = GetDC(p);
  // A pixel set by hand serves as a witness: a repaint would put the picture's red over it.
  SetPixel(dc, 5, 5, RGB(1, 2, 3));
  ReleaseDC(p, dc);
  std::string upper = red;
  for (char& ch : upper) ch = static_cast<char>(toupper(static_cast<unsigned char>(ch)));
  push_text(c[kPhoto], 13, upper);
  EXPECT_EQ(image(c[kPhoto]), before) << "not loaded again";
  EXPECT_EQ(at(p, 5, 5), RGB(1, 2, 3)) << "not repainted";
  push_text(c[kPhoto], 13, green);
  EXPECT_EQ(at(p, 5, 5), RGB(0, 255, 0)) << "another name loads and paints";
  // Sizing to the picture: the window takes the image's own size.
  push_int(c[kPhoto], 12, 1);
  RECT rc;
  GetClientRect(p, &rc);
  EXPECT_EQ(rc.right, 24);
  EXPECT_EQ(rc.bottom, 16);
}

TEST_F(OwnerDraw, ABorderedStaticTextIsFramedInItsBorderColour) {
  HWND l = c[kLabel]->window;
  RECT rc;
  GetClientRect(l, &rc);
  // The border colour 255 is 0x0000FF, and a COLORREF has red in its low byte, hence RGB(255, 0,
  // 0). The background 16777215 is 0xFFFFFF, the white checked inside.
  EXPECT_EQ(at(l, rc.right / 2, 0), RGB(255, 0, 0));
  EXPECT_EQ(at(l, 0, rc.bottom / 2), RGB(255, 0, 0));
  EXPECT_EQ(at(l, rc.right - 1, rc.bottom / 2), RGB(255, 0, 0));
  EXPECT_EQ(at(l, rc.right - 5, rc.bottom - 5), RGB(255, 255, 255));
}

}  // namespace
