#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "gdi_support.h"
#include "win16/draw2.h"
#include "win16/screenshot.h"

using namespace gditest;
using Rows = std::vector<std::string>;

namespace {
// A red brush and the null pen, or the black pen with the null brush.
struct Tools {
  HDC dc;
  HGDIOBJ old_pen, old_brush;
  HBRUSH red;
  Tools(HDC d, bool pen, bool fill) : dc(d), red(CreateSolidBrush(kRed)) {
    old_pen = SelectObject(dc, GetStockObject(pen ? BLACK_PEN : NULL_PEN));
    old_brush = SelectObject(dc, fill ? red : GetStockObject(NULL_BRUSH));
  }
  ~Tools() {
    SelectObject(dc, old_pen);
    SelectObject(dc, old_brush);
    DeleteObject(red);
  }
};
const std::map<COLORREF, char> kLegend{{kRed, 'r'}};
}  // namespace

TEST(Draw2, PolygonFillsPixelCentresInsideAndDrawsTheClosedOutline) {
  Canvas c(8, 6);
  {
    Tools t(c.dc, false, true);
    POINT tri[] = {{1, 1}, {7, 1}, {1, 5}};
    EXPECT_TRUE(Polygon(c.dc, tri, 3));
  }
  EXPECT_EQ(picture(c.dc, 8, 6, kLegend), (Rows{"........", ".rrrrr..", ".rrrr...", ".rr.....",
                                                ".r......", "........"}));
  Canvas o(6, 5);
  {
    Tools t(o.dc, true, false);
    POINT sq[] = {{1, 1}, {4, 1}, {4, 3}, {1, 3}};
    EXPECT_TRUE(Polygon(o.dc, sq, 4));
  }
  EXPECT_EQ(picture(o.dc, 6, 5), (Rows{"......", ".####.", ".#..#.", ".####.", "......"}));
  POINT one[] = {{0, 0}};
  EXPECT_FALSE(Polygon(o.dc, one, 1));
  EXPECT_FALSE(Polygon(0, one, 1));
}

TEST(Draw2, FillModesAndPolyPolygonHoles) {
  // A five-pointed star drawn in one stroke: its middle is inside only by winding.
  POINT star[] = {{10, 0}, {16, 19}, {0, 7}, {20, 7}, {4, 19}};
  for (int16_t mode : {ALTERNATE, WINDING}) {
    Canvas c(21, 20);
    Tools t(c.dc, false, true);
    EXPECT_EQ(SetPolyFillMode(c.dc, mode), ALTERNATE);
    EXPECT_EQ(GetPolyFillMode(c.dc), mode);
    Polygon(c.dc, star, 5);
    EXPECT_EQ(GetPixel(c.dc, 10, 10) == kRed, mode == WINDING) << mode;
    EXPECT_EQ(GetPixel(c.dc, 10, 3), kRed);  // a point of the star
  }
  Canvas h(10, 10);
  {
    Tools t(h.dc, false, true);
    POINT rings[] = {{0, 0}, {10, 0}, {10, 10}, {0, 10}, {3, 3}, {7, 3}, {7, 7}, {3, 7}};
    int16_t counts[] = {4, 4};
    EXPECT_TRUE(PolyPolygon(h.dc, rings, counts, 2));
  }
  EXPECT_EQ(GetPixel(h.dc, 1, 1), kRed);
  EXPECT_EQ(GetPixel(h.dc, 5, 5), kWhite);  // the hole
  EXPECT_EQ(SetPolyFillMode(h.dc, 7), 0);
}

TEST(Draw2, PieChordAndArcRunCounterclockwiseFromStartToEnd) {
  // The upper-right quarter: from the ray to the right to the ray upward.
  Canvas p(21, 21);
  {
    Tools t(p.dc, false, true);
    EXPECT_TRUE(Pie(p.dc, 0, 0, 21, 21, 20, 10, 10, 0));
  }
  EXPECT_EQ(GetPixel(p.dc, 15, 5), kRed);
  EXPECT_EQ(GetPixel(p.dc, 5, 5), kWhite);
  EXPECT_EQ(GetPixel(p.dc, 15, 15), kWhite);
  EXPECT_EQ(GetPixel(p.dc, 19, 1), kWhite);  // outside the ellipse
  // The same points the other way round: three quarters.
  Canvas q(21, 21);
  {
    Tools t(q.dc, false, true);
    Pie(q.dc, 0, 0, 21, 21, 10, 0, 20, 10);
  }
  EXPECT_EQ(GetPixel(q.dc, 15, 5), kWhite);
  EXPECT_EQ(GetPixel(q.dc, 5, 5), kRed);
  EXPECT_EQ(GetPixel(q.dc, 15, 15), kRed);
  // A chord of the upper half: cut by the line between the rays' ends.
  Canvas ch(21, 21);
  {
    Tools t(ch.dc, false, true);
    EXPECT_TRUE(Chord(ch.dc, 0, 0, 21, 21, 20, 10, 0, 10));
  }
  EXPECT_EQ(GetPixel(ch.dc, 10, 3), kRed);
  EXPECT_EQ(GetPixel(ch.dc, 10, 15), kWhite);
  // Arc: only the curve, with the pen.
  Canvas a(21, 21);
  {
    Tools t(a.dc, true, true);
    EXPECT_TRUE(Arc(a.dc, 0, 0, 21, 21, 20, 10, 10, 0));
  }
  EXPECT_EQ(GetPixel(a.dc, 10, 10), kWhite);  // nothing filled
  int black_upper_right = 0, black_elsewhere = 0;
  for (int y = 0; y < 21; ++y)
    for (int x = 0; x < 21; ++x)
      if (GetPixel(a.dc, static_cast<int16_t>(x), static_cast<int16_t>(y)) == kBlack)
        ++((x >= 10 && y <= 10) ? black_upper_right : black_elsewhere);
  EXPECT_GT(black_upper_right, 10);
  EXPECT_EQ(black_elsewhere, 0);
}

TEST(Draw2, FloodFillToABorderOrOverASurface) {
  Canvas c(9, 7);
  HBRUSH black = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
  RECT ring{1, 1, 8, 6};
  FrameRect(c.dc, &ring, black);
  {
    Tools t(c.dc, false, true);
    EXPECT_TRUE(FloodFill(c.dc, 4, 3, kBlack));
    EXPECT_FALSE(FloodFill(c.dc, 1, 1, kBlack));  // on the border itself
  }
  EXPECT_EQ(picture(c.dc, 9, 7, kLegend),
            (Rows{".........", ".#######.", ".#rrrrr#.", ".#rrrrr#.", ".#rrrrr#.", ".#######.", "........."}));
  {
    // The white outside, as a surface; a brush of the same colour ends too.
    Tools t(c.dc, false, true);
    SelectObject(c.dc, GetStockObject(WHITE_BRUSH));
    EXPECT_TRUE(ExtFloodFill(c.dc, 0, 0, kWhite, FLOODFILLSURFACE));
    SelectObject(c.dc, t.red);
    EXPECT_FALSE(ExtFloodFill(c.dc, 4, 3, kWhite, FLOODFILLSURFACE));  // red there
    EXPECT_TRUE(ExtFloodFill(c.dc, 0, 0, kWhite, FLOODFILLSURFACE));
  }
  EXPECT_EQ(GetPixel(c.dc, 0, 6), kRed);
  EXPECT_EQ(GetPixel(c.dc, 1, 1), kBlack);
  EXPECT_FALSE(ExtFloodFill(c.dc, 0, 0, kWhite, 5));
  EXPECT_FALSE(FloodFill(c.dc, 50, 50, kBlack));
}

TEST(Draw2, ExtTextOutOpaqueClippedAndSpaced) {
  Canvas c(60, 20);
  SetBkColor(c.dc, kRed);
  RECT box{0, 0, 30, 20};
  EXPECT_TRUE(ExtTextOut(c.dc, 2, 2, ETO_OPAQUE | ETO_CLIPPED, &box, "WWWWWWWWWW", 10, nullptr));
  EXPECT_EQ(GetPixel(c.dc, 29, 19), kRed);    // the box filled with the background
  EXPECT_EQ(GetPixel(c.dc, 30, 2), kWhite);   // clipped: nothing beyond it
  bool ink_past = false;
  for (int y = 0; y < 20; ++y)
    for (int x = 30; x < 60; ++x) ink_past |= GetPixel(c.dc, static_cast<int16_t>(x), static_cast<int16_t>(y)) != kWhite;
  EXPECT_FALSE(ink_past);
  EXPECT_EQ(GetBkColor(c.dc), kRed);  // the DC is as it was
  // With widths, each character stands that far after the one before.
  Canvas a(80, 20), b(80, 20);
  int16_t widths[] = {20, 20};
  SetBkMode(a.dc, TRANSPARENT);
  SetBkMode(b.dc, TRANSPARENT);
  EXPECT_TRUE(ExtTextOut(a.dc, 0, 0, 0, nullptr, "IJ", 2, widths));
  TextOut(b.dc, 0, 0, "I", 1);
  TextOut(b.dc, 20, 0, "J", 1);
  EXPECT_EQ(picture(a.dc, 80, 20), picture(b.dc, 80, 20));
  // TA_UPDATECP moves the current position by the widths.
  SetTextAlign(a.dc, TA_UPDATECP);
  MoveTo(a.dc, 5, 0);
  ExtTextOut(a.dc, 0, 0, 0, nullptr, "IJ", 2, widths);
  EXPECT_EQ(LOWORD(GetCurrentPosition(a.dc)), 45);
  EXPECT_FALSE(ExtTextOut(0, 0, 0, 0, nullptr, "x", 1, nullptr));
  EXPECT_FALSE(ExtTextOut(a.dc, 0, 0, 0, nullptr, nullptr, 3, nullptr));
}
