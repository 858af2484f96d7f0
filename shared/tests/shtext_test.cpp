// Text drawing, font lists, the default printer, list searches, bitmap
// recolouring and window centring; and a picture of a memory DC with text,
// shapes and an image to look at.
#include "kvutil/shtext.h"

#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "env_setting.h"
#include "kvtest.h"
#include "kvutil/osimage.h"
#include "picture_support.h"
#include "win16/listctl.h"
#include "win16/message.h"
#include "win16/screenshot.h"
#include "win16/syscolor.h"
#include "win16/window.h"

namespace {

using pictest::Canvas;

// The box around every pixel that is not the background; empty when none.
RECT ink(const Canvas& c, int w, int h, COLORREF background = RGB(255, 255, 255)) {
  // Starts inside out, so the first inked pixel sets all four sides; a blank canvas keeps right at
  // -1, which callers test for.
  RECT r{32767, 32767, -1, -1};
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if (c.at(x, y) != background) {
        r.left = std::min<int16_t>(r.left, static_cast<int16_t>(x));
        r.top = std::min<int16_t>(r.top, static_cast<int16_t>(y));
        // Right and bottom lie one past the last pixel, as is usual for a RECT: a single dot at
        // (5, 5) gives {5, 5, 6, 6}.
        r.right = std::max<int16_t>(r.right, static_cast<int16_t>(x + 1));
        r.bottom = std::max<int16_t>(r.bottom, static_cast<int16_t>(y + 1));
      }
  return r;
}

// The system font's cell is 8 x 16: ten characters fill 80 units.
TEST(WinDrawText, CalculatingGivesTheHeightTheFixedFontImpliesAndDrawsNothing) {
  Canvas c(200, 200);
  // Ten characters fit across: "one two three" would need 13 and breaks after "two", while "three
  // four" is exactly ten and stays whole. Three lines of 16 make 48.
  RECT r{0, 0, 80, 200};
  struct Case {
    const char* text;
    int16_t height;
  } cases[] = {{"one two three four five six", 48},   // "one two" / "three four" / "five six"
               {"", 16},
               {"   leading blanks", 32},            // skipped: "leading" / "blanks"
               {"a\r\nb\rc\nd", 64},                 // CR LF, CR and LF each end a line
               {"a\n\nb", 48},                       // an empty line counts a line's height
               {"abcdefghijklmnop x", 32}};          // a long word stands alone
  for (const Case& k : cases)
    EXPECT_EQ(SHWINDRAWTEXT(c.dc, k.text, 0, &r, DT_CALCRECT, 0), k.height) << k.text;
  RECT none = ink(c, 200, 200);
  EXPECT_EQ(none.right, -1) << "nothing was drawn";
}

TEST(WinDrawText, LinesAreAlignedClippedAndStopAtTheBottom) {
  Canvas c(200, 100);
  RECT r{20, 10, 100, 42};   // 80 wide, room for two lines
  // The first word is 16 characters, 128 units, and takes a line alone; "x yy zz" fills the
  // second. Two lines of 16 give 32. Starting at 20 the word would reach 148, so an edge at 100
  // shows the clipping.
  EXPECT_EQ(SHWINDRAWTEXT(c.dc, "abcdefghijklmnop x yy zz", 0, &r, 0, 0), 32);
  RECT drawn = ink(c, 200, 100);
  EXPECT_GE(drawn.left, 20);
  EXPECT_LE(drawn.right, 100) << "the long word is cut by the clipping";
  EXPECT_GE(drawn.top, 10);
  EXPECT_LE(drawn.bottom, 42);
  // Centred and right-aligned lines of one word.
  Canvas a(200, 40), b(200, 40);
  // "xx" is 16 units wide, so centring in 100 leaves 42 on each side, inked from 42 to 58; right
  // alignment puts it at 84 to 100.
  RECT line{0, 0, 100, 16};
  SHWINDRAWTEXT(a.dc, "xx", 0, &line, DT_CENTER, 0);
  SHWINDRAWTEXT(b.dc, "xx", 0, &line, DT_RIGHT | DT_NOCLIP, 0);
  RECT ca = ink(a, 200, 40), cb = ink(b, 200, 40);
  EXPECT_GE(ca.left, 42);
  EXPECT_LE(ca.right, 58);
  EXPECT_GE(cb.left, 84);
  EXPECT_LE(cb.right, 100);
  // A clip region narrows the drawing further.
  Canvas d(200, 40);
  HRGN left_half = CreateRectRgn(0, 0, 50, 40);
  // Twelve characters would reach 96 within the 100-wide rectangle, so only the region can stop
  // the ink at 50.
  SHWINDRAWTEXT(d.dc, "aaaaaaaaaaaa", 0, &line, 0, left_half);
  DeleteObject(left_half);
  EXPECT_LE(ink(d, 200, 40).right, 50);
  EXPECT_EQ(SHWINDRAWTEXT(d.dc, nullptr, 0, &line, 0, 0), 0);
}

// A positive height asks for a cell height and a negative one for a character height. Escapement
// is in tenths of a degree, so 900 turns the text by 90 degrees. Fields not set here stay zero.
LOGFONT font_of(int16_t height, int16_t escapement) {
  LOGFONT lf{};
  lf.lfHeight = height;
  lf.lfEscapement = escapement;
  lf.lfWeight = FW_NORMAL;
  strcpy(lf.lfFaceName, "Arial");
  return lf;
}

const char kLong[] = "alpha beta gamma delta epsilon zeta eta theta iota kappa";

TEST(DrawText, RotatedTextShrinksItsFontUntilTheLinesFit) {
  RECT r{10, 10, 110, 50};   // 100 x 40
  LOGFONT lf = font_of(16, 0);
  // At 16 high (8 wide) the text needs six lines where three fit.
  Canvas grown(200, 200), shrunk(200, 200);
  // The 40-unit height holds two and a half lines of 16, and the third is still drawn, from 42 to
  // 58, which is why ink shows below 50.
  int16_t overflowing = SHDRAWTEXT(grown.dc, kLong, &r, &lf, SH_DT_TOP | SH_DT_LEFT | SH_DT_NOSHRINK, 0);
  int16_t fitted = SHDRAWTEXT(shrunk.dc, kLong, &r, &lf, SH_DT_TOP | SH_DT_LEFT | SH_DT_ALIGN_LEFT, 0);
  EXPECT_EQ(overflowing, 3) << "without shrinking only the lines with room are drawn";
  RECT g = ink(grown, 200, 200), s = ink(shrunk, 200, 200);
  EXPECT_GT(g.bottom, 50) << "the unshrunk font's lines overflow the rectangle";
  // The last fitted line may also begin inside the rectangle and end below it, so one line's
  // height is allowed past the bottom.
  EXPECT_LE(s.bottom, 50 + 16);
  EXPECT_GE(s.left, 10);
  EXPECT_LE(s.right, 110);
  EXPECT_GE(fitted, 3);
  // The font given is not changed, and the DC gets its own font back.
  EXPECT_EQ(lf.lfHeight, 16);
  TEXTMETRIC tm;
  GetTextMetrics(shrunk.dc, &tm);
  EXPECT_EQ(tm.tmHeight, 16);
  // A font that is already at 6 units is not made smaller.
  LOGFONT tiny = font_of(6, 0);
  Canvas t(300, 300);
  // Shrinking is allowed here, since SH_DT_NOSHRINK is not passed, so only the lower limit on the
  // height keeps the font as it is.
  RECT small{0, 0, 30, 6};
  EXPECT_EQ(SHDRAWTEXT(t.dc, kLong, &small, &tiny, SH_DT_TOP | SH_DT_LEFT, 0), 2);
}

TEST(DrawText, LinesTurnAboutTheAnchorByTheEscapement) {
  RECT r{50, 50, 150, 150};
  LOGFONT flat = font_of(16, 0), up = font_of(16, 900);
  Canvas a(200, 200), b(200, 200);
  EXPECT_EQ(SHDRAWTEXT(a.dc, "turned", &r, &flat, SH_DT_HCENTER | SH_DT_VCENTER | SH_DT_ALIGN_CENTER, 0), 1);
  EXPECT_EQ(SHDRAWTEXT(b.dc, "turned", &r, &up, SH_DT_HCENTER | SH_DT_VCENTER | SH_DT_ALIGN_CENTER, 0), 1);
  RECT fa = ink(a, 200, 200), fb = ink(b, 200, 200);
  EXPECT_GT(fa.right - fa.left, fa.bottom - fa.top) << "flat text is wide";
  EXPECT_GT(fb.bottom - fb.top, fb.right - fb.left) << "text at 90 degrees is tall";
  // Unturned, the line's top centre is (100, 50); turned by 90 degrees
  // about the centre (100, 100) it comes to (50, 100), running upward.
  EXPECT_LE(fb.right, 70);
  EXPECT_EQ(GetTextAlign(b.dc), static_cast<UINT>(TA_LEFT | TA_TOP)) << "the alignment is restored";
}

class Fonts : public ::testing::Test {
 protected:
  // Each test gets its own storage context, and whatever it allocates there must be released
  // before the test ends.
  void SetUp() override { ctx_ = KVSTG_BEGIN(0); }
  void TearDown() override {
    // Must come before KVSTG_END, while the context can still be read. A font list without its
    // SHFONTDELETE shows up here as a live block.
    EXPECT_EQ(ctx_->live_blocks, 0);
    KVSTG_END(ctx_);
    // Destroying the top window takes its child controls with it, so tests keep only the parent in
    // top_; it stays 0 where no such window was made.
    if (top_) DestroyWindow(top_);
  }
  void win_ini(const std::string& text) { pictest::spit(win_.file("WIN.INI"), text); }
  // Returns the child and keeps the parent in top_. Call it once per test: a second call would
  // overwrite top_ and leave the first window without anyone to destroy it.
  HWND combo() {
    top_ = CreateWindow("static", "Fonts", WS_OVERLAPPED | WS_VISIBLE, 0, 0, 300, 300, 0, 0, 1, nullptr);
    return CreateWindow("combobox", "", WS_CHILD | WS_VISIBLE | CBS_DROPDOWN, 10, 10, 150, 100, top_, 5, 1,
                        nullptr);
  }
  std::vector<std::string> items(HWND box) {
    std::vector<std::string> out;
    int n = static_cast<int>(SendMessage(box, CB_GETCOUNT, 0, 0));
    for (int i = 0; i < n; ++i) {
      // CB_GETLBTEXT is given no buffer size, so items must be shorter than 64 characters.
      char text[64] = "";
      SendMessage(box, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
      out.push_back(text);
    }
    return out;
  }
  StgContext* ctx_ = nullptr;
  // Must be declared before windir_, whose initializer uses its path; members are built in this
  // order and destroyed in reverse.
  kvtest::TempDir win_;
  EnvSetting windir_{"KV_WINDIR", win_.path()};
  HWND top_ = 0;
};

TEST_F(Fonts, TheListHasArialCurrentAndKindsByHowTheFacesWereEnumerated) {
  win_ini("[windows]\ndevice=Office Printer, PSCRIPT, LPT1:\n");
  ShFontList* list = SHFONTNEW(ctx_, 1, 0, 18, SH_FONT_SCREEN | SH_FONT_PRINTER);
  ASSERT_NE(list, nullptr);
  ASSERT_NE(list->current, nullptr);
  EXPECT_STREQ(list->current->name, "Arial");
  std::string kinds;
  int count = 0;
  // Builds entries such as "Arial=ts ", with "-" for a face of kind 0. The closing space makes
  // each search exact: "Courier=p " would not match a scalable "Courier=ps ".
  for (ShFontFace* f = list->first; f; f = f->next, ++count)
    kinds += std::string(f->name) + "=" + (f->kind ? std::string(1, f->kind) : "-") + (f->scalable ? "s" : "") + " ";
  EXPECT_EQ(count, list->count);
  EXPECT_NE(kinds.find("Arial=ts "), std::string::npos) << kinds;
  EXPECT_NE(kinds.find("Courier=p "), std::string::npos) << kinds;
  EXPECT_NE(kinds.find("Modern=gs "), std::string::npos) << kinds;
  EXPECT_NE(kinds.find("System=- "), std::string::npos) << kinds;
  // The lookup ignores case and returns the current face. An unknown name changes nothing, so the
  // next call still returns the face chosen here.
  EXPECT_STREQ(SHFONTSETCURRENT(list, "courier NEW")->name, "Courier New");
  EXPECT_STREQ(SHFONTSETCURRENT(list, "No Such Face")->name, "Courier New");
  SHFONTDELETE(list);

  // The printer flag is still passed below, but without a device setting no face may be marked as
  // a printer's.
  win_ini("");
  ShFontList* screen = SHFONTNEW(ctx_, 1, 0, 18, SH_FONT_SCREEN | SH_FONT_PRINTER);
  for (ShFontFace* f = screen->first; f; f = f->next) EXPECT_NE(f->kind, 'p') << "no printer: " << f->name;
  SHFONTDELETE(screen);
}

TEST_F(Fonts, PointSizesOfTrueTypeFacesAreTheSixteenStandardOnes) {
  ShFontList* list = SHFONTNEW(ctx_, 1, 0, 18, SH_FONT_SCREEN);
  HWND box = combo();
  ASSERT_NE(box, 0);
  // Loading the sizes refills the list but keeps this text; "12" is the fifth standard size, hence
  // selection 4.
  SetWindowText(box, "12");
  SHFONTLOADPOINTS(list, "Times New Roman", box);
  EXPECT_EQ(items(box), (std::vector<std::string>{"8", "9", "10", "11", "12", "14", "16", "18", "20", "22",
                                                   "24", "26", "28", "36", "48", "72"}));
  EXPECT_EQ(SendMessage(box, CB_GETCURSEL, 0, 0), 4) << "the kept text is selected again";
  EXPECT_STREQ(list->current->name, "Times New Roman");
  RECT r;
  GetWindowRect(box, &r);
  // Sixteen sizes are listed, but the height stops at 12 items of the list's 18 units, 216 in all.
  EXPECT_EQ(r.bottom - r.top, 12 * 18) << "at most twelve items high";
  // A raster face: the sizes it is enumerated in (16 pixels: 12 points).
  SetWindowText(box, "13");
  SHFONTLOADPOINTS(list, "System", box);
  EXPECT_EQ(items(box), std::vector<std::string>{"12"});
  char text[16];
  GetWindowText(box, text, sizeof text);
  EXPECT_STREQ(text, "13") << "a size that is not listed stays as the box's text";
  GetWindowRect(box, &r);
  // A single listed size still gets three item heights, 3 x 18 = 54.
  EXPECT_EQ(r.bottom - r.top, 3 * 18);
  // The face box, and choosing by a prefix.
  SHFONTLOADFACES(list, box);
  EXPECT_EQ(static_cast<int>(items(box).size()), list->count);
  char current[64];
  SendMessage(box, CB_GETLBTEXT, static_cast<WPARAM>(SendMessage(box, CB_GETCURSEL, 0, 0)),
              reinterpret_cast<LPARAM>(current));
  EXPECT_STREQ(current, "System");
  // A prefix in any case is enough here, and a text that matches nothing selects item 0.
  // SHISSTRINGINDDLB below is stricter and wants the full text.
  SHFONTSETCOMBO(box, "times");
  SendMessage(box, CB_GETLBTEXT, static_cast<WPARAM>(SendMessage(box, CB_GETCURSEL, 0, 0)),
              reinterpret_cast<LPARAM>(current));
  EXPECT_STREQ(current, "Times New Roman");
  SHFONTSETCOMBO(box, "zzz");
  EXPECT_EQ(SendMessage(box, CB_GETCURSEL, 0, 0), 0);
  EXPECT_EQ(SHISSTRINGINDDLB(box, "SYMBOL", 0, 0), SHISSTRINGINDDLB(box, "Symbol", 0, 0));
  // Rules out that the two searches above agreed only because both returned -1.
  EXPECT_GE(SHISSTRINGINDDLB(box, "symbol", 0, 0), 0);
  EXPECT_EQ(SHISSTRINGINDDLB(box, "Symbo", 0, 0), -1) << "the whole text must be equal";
  SHFONTDELETE(list);
}

TEST_F(Fonts, ItemsAreDrawnWithTheMarkOfTheirKind) {
  ShFontList* list = SHFONTNEW(ctx_, 1, 0, 18, SH_FONT_SCREEN);
  HWND box = combo();
  SHFONTLOADFACES(list, box);
  Canvas c(160, 18);
  // The rectangle covers the whole canvas, and the selected state makes the highlight colour the
  // background that the checks below measure against.
  DRAWITEMSTRUCT item{ODT_COMBOBOX, 5, static_cast<UINT>(SHISSTRINGINDDLB(box, "Arial", 0, 0)), ODA_DRAWENTIRE,
                      ODS_SELECTED, box, c.dc, RECT{0, 0, 160, 18}, 0};
  SHFONTDRAWITEM(list, &item);
  COLORREF highlight = GetSysColor(COLOR_HIGHLIGHT);
  EXPECT_EQ(c.at(150, 1), highlight);
  EXPECT_EQ(c.at(0, 4), RGB(0, 0, 0)) << "the TrueType mark's top bar";
  EXPECT_EQ(c.at(11, 2), highlight) << "the mark's background takes the item's colour";
  RECT text = ink(c, 160, 18, highlight);
  // Five characters of 8 units from 15 on would end at 55; asking for 47 allows for blank space in
  // the last cell.
  EXPECT_GE(text.right, 15 + 4 * 8) << "the face name from 15 units on";
  ShMeasureItem m{ODT_COMBOBOX, 5, 0, 0, 0, 0};
  SHFONTMEASUREITEM(&m, 4, 17);
  EXPECT_EQ(m.itemWidth, 120);
  EXPECT_EQ(m.itemHeight, 17);
  SHFONTDELETE(list);
}

TEST_F(Fonts, PointSizeOfALogicalFont) {
  // 16 units at 96 to the inch are 16 x 72 / 96 = 12 points, and 32 are 24.
  LOGFONT lf = font_of(-16, 0);
  EXPECT_EQ(SHFONTLOGFONTTOPOINT(0, &lf), 12);
  lf.lfHeight = -32;
  EXPECT_EQ(SHFONTLOGFONTTOPOINT(0, &lf), 24);
}

TEST_F(Fonts, ThePrinterComesFromTheDeviceSetting) {
  char setting[SH_PRINTER_SETTING_SIZE];
  // Nothing has been written to WIN.INI yet, so there is no DC, and the buffer must come back as
  // an empty string, not untouched.
  EXPECT_EQ(SHGETPRINTERDC(setting), 0);
  EXPECT_STREQ(setting, "");
  EXPECT_EQ(SHISTHEREAPRINTER(), 0);
  win_ini("[windows]\ndevice=Office Printer,PSCRIPT\n");
  EXPECT_EQ(SHGETPRINTERDC(nullptr), 0) << "no port";
  // Blanks after the commas do not stop the driver and port from being found, yet the setting is
  // handed back exactly as written.
  win_ini("[windows]\ndevice=Office Printer,  PSCRIPT,   LPT1:\n");
  HDC dc = SHGETPRINTERDC(setting);
  ASSERT_NE(dc, 0);
  EXPECT_STREQ(setting, "Office Printer,  PSCRIPT,   LPT1:");
  EXPECT_EQ(GetDeviceCaps(dc, TECHNOLOGY), DT_RASPRINTER);
  DeleteDC(dc);
  EXPECT_EQ(SHISTHEREAPRINTER(), 1);
  // A setting longer than 79 characters is cut to fit the buffer.
  win_ini("[windows]\ndevice=" + std::string(120, 'p') + ",DRV,LPT1:\n");
  memset(setting, 'x', sizeof setting);
  EXPECT_EQ(SHGETPRINTERDC(setting), 0);
  EXPECT_EQ(strlen(setting), 79u);
}

TEST_F(Fonts, ListBoxSearchIsExactWithoutRegardToCase) {
  top_ = CreateWindow("static", "Lists", WS_OVERLAPPED | WS_VISIBLE, 0, 0, 300, 300, 0, 0, 1, nullptr);
  HWND list = CreateWindow("listbox", "", WS_CHILD | WS_VISIBLE, 0, 0, 100, 100, top_, 6, 1, nullptr);
  // The box has no sorting style, so indexes follow the order of adding: "banana" is 1 and "Cherry
  // pie" is 2.
  for (const char* s : {"Apple", "banana", "Cherry pie"}) SendMessage(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
  EXPECT_EQ(SHISSTRINGINLISTBOX(list, "BANANA", 0, 0, 0, 0), 1);
  EXPECT_EQ(SHISSTRINGINLISTBOX(list, "cherry PIE", 0, 0, 0, 0), 2);
  EXPECT_EQ(SHISSTRINGINLISTBOX(list, "cherry", 0, 0, 0, 0), -1);
  EXPECT_EQ(SHISSTRINGINLISTBOX(list, "", 0, 0, 0, 0), -1);
  EXPECT_EQ(SHISSTRINGINLISTBOX(0, "Apple", 0, 0, 0, 0), -1);
}

TEST_F(Fonts, RecolouringChangesOneEntryOfASmallBitmap) {
  Canvas c(12, 12, RGB(0, 128, 0));
  SetPixel(c.dc, 3, 3, RGB(0, 0, 0));
  SelectObject(c.dc, c.old);   // the bitmap leaves the DC while it is recoloured
  // Entry 2 holds the green background and entry 0 the black dot, so each call must change one of
  // the two pixels and leave the other alone.
  EXPECT_EQ(SHBITMAPCOLORSET(ctx_, 1, c.bitmap, 2, RGB(200, 10, 90)), 1);
  SelectObject(c.dc, c.bitmap);
  EXPECT_EQ(c.at(0, 0), RGB(200, 10, 90));
  EXPECT_EQ(c.at(3, 3), RGB(0, 0, 0));
  SelectObject(c.dc, c.old);
  // Takes the number of a system colour where SHBITMAPCOLORSET takes the colour itself.
  EXPECT_EQ(SHBITMAPCOLOR(ctx_, 1, c.bitmap, 0, COLOR_HIGHLIGHT), 1);
  SelectObject(c.dc, c.bitmap);
  EXPECT_EQ(c.at(3, 3), GetSysColor(COLOR_HIGHLIGHT));
  HBITMAP wide = CreateBitmap(33, 4, 1, 24, nullptr);
  EXPECT_EQ(SHBITMAPCOLORSET(ctx_, 1, wide, 0, RGB(1, 1, 1)), 0) << "rows of more than 16 bytes";
  EXPECT_EQ(SHBITMAPCOLORSET(ctx_, 1, wide, 16, RGB(1, 1, 1)), 0);
  DeleteObject(wide);
}

TEST_F(Fonts, WindowsAreCentredHighOrInTheMiddleByTheirHeight) {
  HWND half = CreateWindow("static", "", WS_OVERLAPPED, 3, 3, 512, 384, 0, 0, 1, nullptr);
  HWND tall = CreateWindow("static", "", WS_OVERLAPPED, 3, 3, 100, 700, 0, 0, 1, nullptr);
  SHCENTERWINDOW(half);
  SHCENTERWINDOW(tall);
  RECT r;
  GetWindowRect(half, &r);
  // On the 1024 x 768 screen, left is 512 - 256 = 256 and top is 256 - 96 = 160, so the window
  // sits 32 above the exact middle, which would be 192.
  EXPECT_EQ(r.left, 1024 / 2 - 256);
  EXPECT_EQ(r.top, 768 / 3 - 384 / 4);
  EXPECT_EQ(r.right - r.left, 512);
  GetWindowRect(tall, &r);
  EXPECT_EQ(r.left, 512 - 50);
  // The higher placing would give 256 - 175 = 81, and 81 + 700 runs past 768, so this window goes
  // in the exact middle, at 34.
  EXPECT_EQ(r.top, 384 - 350);
  DestroyWindow(half);
  DestroyWindow(tall);
}

// A picture to look at: written as text-shapes-picture.png into the folder
// that KV_TEST_PNG_DIR names (else a temporary one).
TEST_F(Fonts, APictureOfAMemoryDCWithTextShapesAndAnImage) {
  const char* keep = getenv("KV_TEST_PNG_DIR");
  // An empty variable counts as unset; otherwise the path would start at the root folder.
  std::string folder = keep && *keep ? keep : win_.path();
  Canvas c(320, 200, RGB(255, 255, 240));
  HBRUSH blue = CreateSolidBrush(RGB(60, 90, 200));
  HGDIOBJ old = SelectObject(c.dc, blue);
  Rectangle(c.dc, 10, 10, 110, 70);
  // The old brush goes back first, because a GDI object must not be deleted while it is selected
  // into a DC.
  SelectObject(c.dc, old);
  DeleteObject(blue);
  Ellipse(c.dc, 130, 10, 200, 70);
  MoveTo(c.dc, 10, 190);
  LineTo(c.dc, 310, 120);
  RECT box{210, 10, 310, 110};
  SHWINDRAWTEXT(c.dc, "Kolvane draws wrapped text in a box", 0, &box, DT_CENTER, 0);
  LOGFONT up = font_of(16, 900);
  RECT side{10, 80, 110, 180};
  SHDRAWTEXT(c.dc, "turned", &side, &up, SH_DT_HCENTER | SH_DT_VCENTER | SH_DT_ALIGN_CENTER, 0);
  // A 24-bit bitmap of our own: a gradient, stretched to 60 x 40.
  std::string bmp(14 + 40 + 16 * 16 * 3, '\0');
  uint32_t size = static_cast<uint32_t>(bmp.size()), offset = 54, hs = 40;
  int32_t w = 16, h = 16;
  WORD planes = 1, bits = 24;
  bmp[0] = 'B';
  bmp[1] = 'M';
  memcpy(&bmp[2], &size, 4);
  memcpy(&bmp[10], &offset, 4);
  memcpy(&bmp[14], &hs, 4);
  memcpy(&bmp[18], &w, 4);
  memcpy(&bmp[22], &h, 4);
  memcpy(&bmp[26], &planes, 2);
  memcpy(&bmp[28], &bits, 2);
  // Pixels are stored blue, green, red, and a positive height puts the bottom row first. Blue
  // grows to the right and red upward: i = 17 is column 1 of the second row from the bottom, with
  // blue 16 and red 16.
  for (int i = 0; i < 256; ++i) {
    bmp[54 + 3 * i] = static_cast<char>((i % 16) * 16);
    bmp[54 + 3 * i + 2] = static_cast<char>((i / 16) * 16);
  }
  OsPictureInfo pi{"", nullptr, 0, 0, 0, nullptr};
  OsImageDesc d{ctx_, 1, c.dc, &pi, 60, 40, 0, 0};
  OsImage* im = OSIMAGECREATEMEMORY(&d, bmp.data(), size);
  ASSERT_NE(im, nullptr);
  EXPECT_EQ(OSIMAGEDRAW(im, c.dc, 240, 140), 1);
  // The image was made in ctx_, so it has to go before TearDown counts the live blocks.
  OSIMAGEDESTROY(im);
  // The check box cells of kvutil's own bitmap, and the two face marks.
  for (int16_t row = 0; row < 3; ++row)
    for (int16_t col = 0; col < 4; ++col) {
      HBITMAP cell = OSLOADCHECKBOXBITMAP(col, row, RGB(255, 255, 240), 1);
      HDC mem = CreateCompatibleDC(c.dc);
      HGDIOBJ was = SelectObject(mem, cell);
      // Cells of 14 x 13 are placed 16 and 15 units apart, leaving a gap of 2 between neighbours.
      BitBlt(c.dc, static_cast<int16_t>(130 + 16 * col), static_cast<int16_t>(80 + 15 * row), 14, 13, mem, 0,
             0, SRCCOPY);
      // The cell has to leave the memory DC before it can be deleted, hence the order of these
      // three calls.
      SelectObject(mem, was);
      DeleteDC(mem);
      DeleteObject(cell);
    }
  for (int16_t mark : {SH_TRUETYPE_MARK, SH_PRINTER_MARK}) {
    HBITMAP bm = LoadBitmap(osimage_module(), MAKEINTRESOURCE(mark));
    ASSERT_NE(bm, 0);
    HDC mem = CreateCompatibleDC(c.dc);
    HGDIOBJ was = SelectObject(mem, bm);
    BitBlt(c.dc, static_cast<int16_t>(200 + 16 * (mark - SH_TRUETYPE_MARK)), 130, 12, 12, mem, 0, 0, SRCCOPY);
    SelectObject(mem, was);
    DeleteDC(mem);
    DeleteObject(bm);
  }
  std::string path = folder + "/text-shapes-picture.png";
  ASSERT_TRUE(w16::dc_write_png(c.dc, path.c_str()));
  // A PNG file begins with the byte 0x89, so its letters start at offset 1.
  EXPECT_EQ(pictest::slurp(path).substr(1, 3), "PNG");
  EXPECT_EQ(c.at(50, 40), RGB(60, 90, 200));
  // The image covers x 240 to 299 and y 140 to 179, so this is its last pixel; a smaller stretch
  // would leave the background here.
  EXPECT_NE(c.at(299, 179), RGB(255, 255, 240)) << "the picture is there";
}

}  // namespace
