#include <gtest/gtest.h>
#include <string.h>
#include <string>
#include <vector>
#include "gdi_support.h"
#include "win16/screenshot.h"

using namespace gditest;
using Pic = std::vector<std::string>;

TEST(Font, CellsOfCreatedFonts) {
  struct Case {
    int16_t height, width, weight;
    int16_t want_h, want_ascent, want_w;
  } cases[] = {
      {0, 0, 400, 16, 13, 8},    // the default size
      {16, 0, 400, 16, 13, 8},
      {-10, 0, 700, 10, 8, 5},   // a character height: no internal leading
      {24, 0, 400, 24, 20, 12},
      {20, 7, 400, 20, 16, 7},   // a width of its own
      {9, 0, 400, 9, 8, 5},
  };
  HDC dc = CreateCompatibleDC(0);
  for (const Case& k : cases) {
    HFONT f = CreateFont(k.height, k.width, 0, 0, k.weight, 0, 0, 0, ANSI_CHARSET, 0, 0, 0,
                         FF_SWISS, "Arial");
    HGDIOBJ old = SelectObject(dc, f);
    TEXTMETRIC tm;
    ASSERT_TRUE(GetTextMetrics(dc, &tm));
    EXPECT_EQ(tm.tmHeight, k.want_h) << k.height;
    EXPECT_EQ(tm.tmAscent, k.want_ascent) << k.height;
    EXPECT_EQ(tm.tmAscent + tm.tmDescent, tm.tmHeight);
    EXPECT_EQ(tm.tmAveCharWidth, k.want_w) << k.height;
    EXPECT_EQ(tm.tmMaxCharWidth, k.want_w);
    EXPECT_EQ(tm.tmInternalLeading, 0);
    EXPECT_EQ(tm.tmWeight, k.weight);
    EXPECT_EQ(tm.tmPitchAndFamily & TMPF_TRUETYPE, TMPF_TRUETYPE);
    EXPECT_EQ(GetTextExtent(dc, "abc", 3), static_cast<DWORD>(MAKELONG(3 * k.want_w, k.want_h)));
    SelectObject(dc, old);
    DeleteObject(f);
  }
  // The face name is kept; LOGFONT goes in and out as its 50 bytes.
  LOGFONT lf{};
  lf.lfHeight = -13;
  lf.lfItalic = 1;
  strcpy(lf.lfFaceName, "Modern");
  HFONT f = CreateFontIndirect(&lf);
  SelectObject(dc, f);
  char face[8];
  EXPECT_EQ(GetTextFace(dc, sizeof face, face), 6);
  EXPECT_STREQ(face, "Modern");
  EXPECT_EQ(GetTextFace(dc, 4, face), 3);
  EXPECT_STREQ(face, "Mod");
  TEXTMETRIC tm;
  GetTextMetrics(dc, &tm);
  EXPECT_EQ(tm.tmItalic, 1);
  EXPECT_EQ(tm.tmPitchAndFamily & (TMPF_VECTOR | TMPF_TRUETYPE), TMPF_VECTOR);
  // Text metrics follow the mapping: in MM_LOENGLISH the font's height is in
  // hundredths of an inch.
  SetMapMode(dc, MM_LOENGLISH);
  LOGFONT big{};
  big.lfHeight = -50;  // half an inch: 48 pixels
  HFONT b = CreateFontIndirect(&big);
  DeleteObject(SelectObject(dc, b));
  GetTextMetrics(dc, &tm);
  EXPECT_EQ(tm.tmHeight, 50);
  SIZE sz;
  ASSERT_TRUE(GetTextExtentPoint(dc, "ab", 2, &sz));
  EXPECT_EQ(sz.cx, 50);  // two characters 24 pixels wide
  DeleteObject(SelectObject(dc, GetStockObject(SYSTEM_FONT)));
  DeleteDC(dc);
}

TEST(Font, TabbedExtentsAndCharacterExtra) {
  HDC dc = CreateCompatibleDC(0);
  EXPECT_EQ(LOWORD(GetTabbedTextExtent(dc, "a\tb", 3, 0, nullptr)), 64 + 8);  // every 8 widths
  int16_t every = 20;
  EXPECT_EQ(LOWORD(GetTabbedTextExtent(dc, "abc\tb\tc", -1, 1, &every)), 60 + 8);
  int16_t stops[] = {10, 50};
  EXPECT_EQ(LOWORD(GetTabbedTextExtent(dc, "a\tb\tc\td", 7, 2, stops)), 64 + 8);  // past the last: every 64
  EXPECT_EQ(HIWORD(GetTabbedTextExtent(dc, "a", 1, 0, nullptr)), 16);
  SetTextCharacterExtra(dc, 2);
  EXPECT_EQ(LOWORD(GetTextExtent(dc, "abcd", 4)), 40);
  EXPECT_EQ(GetTextCharacterExtra(dc), 2);
  DeleteDC(dc);
}

TEST(Font, TextOutDrawsTheSystemGlyphs) {
  Canvas c(10, 16);
  SetBkColor(c.dc, kGrey);
  EXPECT_TRUE(TextOut(c.dc, 1, 0, "A", 1));
  EXPECT_EQ(picture(c.dc, 10, 16, {{kGrey, 'o'}}), (Pic{".oooooooo.",
                                                         ".oooooooo.",
                                                         ".oo###ooo.",
                                                         ".oo###ooo.",
                                                         ".o#ooo#oo.",
                                                         ".o#ooo#oo.",
                                                         ".o#ooo#oo.",
                                                         ".o#ooo#oo.",
                                                         ".o#ooo#oo.",
                                                         ".o#####oo.",
                                                         ".o#ooo#oo.",
                                                         ".o#ooo#oo.",
                                                         ".o#ooo#oo.",
                                                         ".oooooooo.",
                                                         ".oooooooo.",
                                                         ".oooooooo."}));
  // Transparent text leaves the background; alignment moves the reference point.
  PatBlt(c.dc, 0, 0, 10, 16, WHITENESS);
  SetBkMode(c.dc, TRANSPARENT);
  SetTextColor(c.dc, kRed);
  SetTextAlign(c.dc, TA_RIGHT | TA_BASELINE);
  TextOut(c.dc, 9, 13, "_", 1);  // the underscore is the glyph's bottom row, on the baseline
  EXPECT_EQ(picture(c.dc, 0, 11, 10, 3, {{kRed, 'r'}}), (Pic{"..........", "..rrrrr...", ".........."}));
  // TA_UPDATECP draws at the current position and moves it.
  SetTextAlign(c.dc, TA_UPDATECP);
  MoveTo(c.dc, 0, 0);
  TextOut(c.dc, 50, 50, "ab", 2);
  EXPECT_EQ(GetCurrentPosition(c.dc), static_cast<DWORD>(MAKELONG(16, 0)));
}

TEST(Font, UnderlineBoldAndTurnedText) {
  Canvas c(40, 40);
  HFONT u = CreateFont(16, 8, 0, 0, FW_NORMAL, 0, TRUE, 0, 0, 0, 0, 0, 0, "Arial");
  HGDIOBJ old = SelectObject(c.dc, u);
  SetBkMode(c.dc, TRANSPARENT);
  TextOut(c.dc, 0, 0, " ", 1);
  EXPECT_EQ(picture(c.dc, 0, 12, 9, 3), (Pic{".........", "########.", "........."}));
  // A quarter turn: the text runs up from its reference point.
  PatBlt(c.dc, 0, 0, 40, 40, WHITENESS);
  HFONT up = CreateFont(16, 8, 900, 900, FW_NORMAL, 0, TRUE, 0, 0, 0, 0, 0, 0, "Arial");
  DeleteObject(SelectObject(c.dc, up));
  TextOut(c.dc, 10, 30, "  ", 2);  // two blanks: only the underline shows
  // The cell's top edge lies along x = 10, the underline 13 pixels right of it.
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 40; ++x) {
      bool want = x == 23 && y <= 30 && y > 14;
      EXPECT_EQ(GetPixel(c.dc, x, y) == kBlack, want) << x << "," << y;
    }
  SelectObject(c.dc, old);
  DeleteObject(up);
}

TEST(Font, DrawTextLaysOutLines) {
  HDC dc = CreateCompatibleDC(0);
  // Calculating: word breaks at the rectangle's width (7 characters here).
  RECT r{0, 0, 56, 0};
  EXPECT_EQ(DrawText(dc, "one two three four", -1, &r, DT_WORDBREAK | DT_CALCRECT), 48);
  EXPECT_EQ(r.bottom, 48);  // "one two", "three", "four"
  EXPECT_EQ(r.right, 56);   // several lines keep the width
  r = RECT{0, 0, 1000, 0};
  EXPECT_EQ(DrawText(dc, "a&bc", -1, &r, DT_SINGLELINE | DT_CALCRECT), 16);
  EXPECT_EQ(r.right, 24);   // one line: the rectangle fits the text; '&' is not shown
  r = RECT{0, 0, 1000, 0};
  DrawText(dc, "a&bc", -1, &r, DT_SINGLELINE | DT_CALCRECT | DT_NOPREFIX);
  EXPECT_EQ(r.right, 32);
  r = RECT{0, 0, 16, 0};
  EXPECT_EQ(DrawText(dc, "abcdefgh ij", -1, &r, DT_WORDBREAK | DT_CALCRECT), 32);  // a long word alone
  r = RECT{0, 0, 100, 0};
  EXPECT_EQ(DrawText(dc, "a\r\nb\nc\rd", -1, &r, DT_CALCRECT), 64);
  DeleteDC(dc);

  // Drawing: centred, clipped to the rectangle, the prefix character underlined.
  Canvas c(40, 20);
  SetBkMode(c.dc, TRANSPARENT);
  RECT box{0, 0, 40, 16};
  EXPECT_EQ(DrawText(c.dc, "&_", -1, &box, DT_CENTER | DT_SINGLELINE), 16);
  // "_" is 8 wide, centred at 16..23: its bottom row (12) and the underline (13).
  EXPECT_EQ(picture(c.dc, 14, 12, 12, 2), (Pic{"...#####....", "..########.."}));
  PatBlt(c.dc, 0, 0, 40, 20, WHITENESS);
  RECT small{0, 0, 40, 10};
  DrawText(c.dc, "__", -1, &small, DT_LEFT);
  EXPECT_EQ(picture(c.dc, 0, 12, 4, 1), (Pic{"...."}));  // the rows below 10 are cut
  RECT bottom{0, 0, 40, 20};
  DrawText(c.dc, "_", -1, &bottom, DT_BOTTOM | DT_SINGLELINE | DT_RIGHT);
  EXPECT_EQ(picture(c.dc, 32, 16, 8, 1), (Pic{".#####.."}));  // row 12 of a cell at 4
}

TEST(Font, EnumeratesTheFaceTable) {
  struct Seen {
    std::string face;
    int16_t type;
    BYTE pitch;
  };
  std::vector<Seen> seen;
  auto collect = [](const LOGFONT* lf, const TEXTMETRIC* tm, int16_t type, LPARAM data) -> int16_t {
    reinterpret_cast<std::vector<Seen>*>(data)->push_back(Seen{lf->lfFaceName, type, tm->tmPitchAndFamily});
    return 1;
  };
  HDC dc = GetDC(0);
  EXPECT_EQ(EnumFonts(dc, nullptr, collect, reinterpret_cast<LPARAM>(&seen)), 1);
  ASSERT_EQ(seen.size(), 8u);  // a display lists no device faces
  int truetype = 0, vector = 0, raster = 0;
  for (const Seen& s : seen) {
    if (s.type == TRUETYPE_FONTTYPE) ++truetype;
    if (s.type == 0) ++vector;
    if (s.type == RASTER_FONTTYPE) ++raster;
  }
  EXPECT_EQ(truetype, 4);
  EXPECT_EQ(vector, 3);
  EXPECT_EQ(raster, 1);
  EXPECT_EQ(seen[0].face, "Arial");
  seen.clear();
  EXPECT_EQ(EnumFontFamilies(dc, "times new roman", collect, reinterpret_cast<LPARAM>(&seen)), 1);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].face, "Times New Roman");
  EXPECT_EQ(seen[0].pitch & TMPF_TRUETYPE, TMPF_TRUETYPE);
  EXPECT_EQ(EnumFonts(dc, "No Such Face", collect, 0), 0);
  // A callback answering 0 stops the walk.
  int calls = 0;
  auto stop = [](const LOGFONT*, const TEXTMETRIC*, int16_t, LPARAM data) -> int16_t {
    ++*reinterpret_cast<int*>(data);
    return 0;
  };
  EXPECT_EQ(EnumFontFamilies(dc, nullptr, stop, reinterpret_cast<LPARAM>(&calls)), 0);
  EXPECT_EQ(calls, 1);
  ReleaseDC(0, dc);
}
