/*
 * Checks drawing pixel by pixel: lines, pens, shapes, brushes, raster operations, blits, clipping
 * and mapping. The tests draw on tiny canvases and compare them with strings that show one
 * character per pixel, '#' for black, '.' for white and letters from a legend for other colours.
 * Pens, brushes, colours, modes and the current position stay in the device context from one call
 * to the next, so the order of calls matters. A pen or brush that was selected is replaced before
 * it is deleted.
 */
#include <gtest/gtest.h>
#include "gdi_support.h"
#include "win16/screenshot.h"

using namespace gditest;
using Pic = std::vector<std::string>;

TEST(Draw, LinesLeaveOutTheirLastPointAndFollowRop2) {
  Canvas c(6, 4);
  MoveTo(c.dc, 0, 0);
  EXPECT_TRUE(LineTo(c.dc, 5, 0));
  // The position is the end point although pixel 5 was not drawn, so a following line starts there
  // and draws it once.
  EXPECT_EQ(GetCurrentPosition(c.dc), static_cast<DWORD>(MAKELONG(5, 0)));
  MoveTo(c.dc, 0, 1);
  LineTo(c.dc, 3, 3);
  // The corner (5,3) is drawn because the second segment starts there; the final point (4,3) stays
  // white.
  POINT pts[3] = {{5, 1}, {5, 3}, {4, 3}};
  EXPECT_TRUE(Polyline(c.dc, pts, 3));
  EXPECT_EQ(picture(c.dc, 6, 4), (Pic{"#####.",
                                      "#....#",
                                      ".##..#",
                                      ".....#"}));
  // XOR twice gives back what was there; R2_NOP draws nothing.
  SetROP2(c.dc, R2_XORPEN);
  // XOR with white flips every bit, turning black into white and back.
  HPEN white = static_cast<HPEN>(GetStockObject(WHITE_PEN));
  SelectObject(c.dc, white);
  MoveTo(c.dc, 0, 0);
  // Ends at 6, one beyond the canvas, because the last point is left out and column 5 must be
  // drawn too.
  LineTo(c.dc, 6, 0);
  EXPECT_EQ(picture(c.dc, 6, 1), (Pic{".....#"}));
  MoveTo(c.dc, 0, 0);
  LineTo(c.dc, 6, 0);
  EXPECT_EQ(picture(c.dc, 6, 1), (Pic{"#####."}));
  SetROP2(c.dc, R2_NOP);
  MoveTo(c.dc, 0, 3);
  LineTo(c.dc, 6, 3);
  EXPECT_EQ(picture(c.dc, 0, 3, 6, 1), (Pic{".....#"}));
  // Zero is no drawing mode, as they run from 1 to 16.
  EXPECT_EQ(SetROP2(c.dc, 0), 0);  // refused
  SelectObject(c.dc, GetStockObject(BLACK_PEN));
}

TEST(Draw, StyledAndWidePens) {
  Canvas c(12, 5);
  HPEN dot = CreatePen(PS_DOT, 1, kBlack);
  SelectObject(c.dc, dot);
  // The gaps of the dotted line keep what is there; after the switch to OPAQUE those of the dashed
  // line are filled with the red background colour.
  SetBkMode(c.dc, TRANSPARENT);
  MoveTo(c.dc, 0, 0);
  LineTo(c.dc, 12, 0);
  SetBkMode(c.dc, OPAQUE);
  SetBkColor(c.dc, kRed);
  HPEN dash = CreatePen(PS_DASH, 1, kBlack);
  // SelectObject returns the pen it replaces, so the dotted pen is deleted once the context no
  // longer uses it.
  DeleteObject(SelectObject(c.dc, dash));
  MoveTo(c.dc, 0, 1);
  LineTo(c.dc, 12, 1);
  HPEN wide = CreatePen(PS_SOLID, 3, kGrey);
  DeleteObject(SelectObject(c.dc, wide));
  MoveTo(c.dc, 1, 3);
  // Points 1 to 3 are drawn, each widened by one pixel to every side, which gives columns 0 to 4
  // and rows 2 to 4.
  LineTo(c.dc, 4, 3);
  EXPECT_EQ(picture(c.dc, 12, 5, {{kRed, 'r'}, {kGrey, 'g'}}), (Pic{"#.#.#.#.#.#.",
                                                                     "######rr####",
                                                                     "ggggg.......",
                                                                     "ggggg.......",
                                                                     "ggggg......."}));
  DeleteObject(SelectObject(c.dc, GetStockObject(BLACK_PEN)));
}

TEST(Draw, RectangleEllipseAndRoundRect) {
  Canvas c(8, 8);
  HBRUSH grey = CreateSolidBrush(kGrey);
  SelectObject(c.dc, grey);
  EXPECT_TRUE(Ellipse(c.dc, 0, 0, 8, 8));
  EXPECT_EQ(picture(c.dc, 8, 8, {{kGrey, 'o'}}), (Pic{"..####..",
                                                       ".#oooo#.",
                                                       "#oooooo#",
                                                       "#oooooo#",
                                                       "#oooooo#",
                                                       "#oooooo#",
                                                       ".#oooo#.",
                                                       "..####.."}));
  PatBlt(c.dc, 0, 0, 8, 8, WHITENESS);
  // Right and bottom edges are not part of the box: it covers columns 1 to 5 and rows 1 to 4.
  EXPECT_TRUE(Rectangle(c.dc, 1, 1, 6, 5));
  // Without a pen the brush fills the whole box; the null brush leaves the inside.
  SelectObject(c.dc, GetStockObject(NULL_PEN));
  // Columns 6 and 7 of rows 6 and 7 are all brush, as no outline takes up the edge.
  Rectangle(c.dc, 6, 6, 8, 8);
  SelectObject(c.dc, GetStockObject(BLACK_PEN));
  SelectObject(c.dc, GetStockObject(NULL_BRUSH));
  Rectangle(c.dc, 0, 5, 4, 8);
  EXPECT_EQ(picture(c.dc, 8, 8, {{kGrey, 'o'}}), (Pic{"........",
                                                       ".#####..",
                                                       ".#ooo#..",
                                                       ".#ooo#..",
                                                       ".#####..",
                                                       "####....",
                                                       "#..#..oo",
                                                       "####..oo"}));
  PatBlt(c.dc, 0, 0, 8, 8, WHITENESS);
  // The null brush is still selected from the box before, and the shapes below need a grey inside.
  SelectObject(c.dc, grey);
  // The corner ellipse is 4 by 4, a radius of 2, which at this size removes just one pixel from
  // each corner.
  EXPECT_TRUE(RoundRect(c.dc, 0, 0, 8, 6, 4, 4));
  EXPECT_EQ(picture(c.dc, 8, 6, {{kGrey, 'o'}}), (Pic{".######.",
                                                       "#oooooo#",
                                                       "#oooooo#",
                                                       "#oooooo#",
                                                       "#oooooo#",
                                                       ".######."}));
  // A wide pen grows inward.
  PatBlt(c.dc, 0, 0, 8, 8, WHITENESS);
  HPEN frame = CreatePen(PS_INSIDEFRAME, 2, kBlack);
  SelectObject(c.dc, frame);
  // Two pixels of pen on each side of a box of 6 leave 6 - 4 = 2 by 2 for the brush.
  Rectangle(c.dc, 0, 0, 6, 6);
  EXPECT_EQ(picture(c.dc, 6, 6, {{kGrey, 'o'}}), (Pic{"######",
                                                       "######",
                                                       "##oo##",
                                                       "##oo##",
                                                       "######",
                                                       "######"}));
  // Both objects are still selected, so stock ones take their place before the deletes.
  SelectObject(c.dc, GetStockObject(BLACK_PEN));
  SelectObject(c.dc, GetStockObject(WHITE_BRUSH));
  DeleteObject(frame);
  DeleteObject(grey);
}

TEST(Draw, BrushesAndRectangleCalls) {
  Canvas c(9, 9);
  HBRUSH cross = CreateHatchBrush(HS_CROSS, kBlack);
  RECT all{0, 0, 9, 9};
  // The context is in OPAQUE mode, so the gaps of the hatch take this colour.
  SetBkColor(c.dc, kRed);
  EXPECT_EQ(FillRect(c.dc, &all, cross), 1);
  // The hatch repeats every 8 pixels; the ninth column shows the line of column 0 again.
  EXPECT_EQ(picture(c.dc, 9, 3, {{kRed, 'r'}}), (Pic{"#########",
                                                      "#rrrrrrr#",
                                                      "#rrrrrrr#"}));
  // TRANSPARENT leaves the hatch's gaps alone; the brush origin shifts it.
  PatBlt(c.dc, 0, 0, 9, 9, WHITENESS);
  SetBkMode(c.dc, TRANSPARENT);
  // Moves the diagonal one column to the right, so it starts at column 1 in row 0.
  SetBrushOrg(c.dc, 1, 0);
  HBRUSH diag = CreateHatchBrush(HS_FDIAGONAL, kBlack);
  FillRect(c.dc, &all, diag);
  EXPECT_EQ(picture(c.dc, 4, 4), (Pic{".#..", "..#.", "...#", "...."}));
  // Origin and mode go back to their defaults, since the pattern fill below depends on both.
  SetBrushOrg(c.dc, 0, 0);
  SetBkMode(c.dc, OPAQUE);

  // A pattern brush from a monochrome bitmap: black bits in the text
  // colour, white ones in the background colour; it keeps its own copy.
  static const BYTE checker[] = {0xAA, 0, 0x55, 0, 0xAA, 0, 0x55, 0, 0xAA, 0, 0x55, 0, 0xAA, 0, 0x55, 0};
  HBITMAP bits = CreateBitmap(8, 8, 1, 1, checker);
  HBRUSH pattern = CreatePatternBrush(bits);
  DeleteObject(bits);
  // Set after the brush was made: a monochrome pattern gets its colours from the context at the
  // time of the fill.
  SetTextColor(c.dc, kBlue);
  SetBkColor(c.dc, kRed);
  FillRect(c.dc, &all, pattern);
  EXPECT_EQ(picture(c.dc, 4, 2, {{kRed, 'r'}, {kBlue, 'b'}}), (Pic{"rbrb", "brbr"}));

  PatBlt(c.dc, 0, 0, 9, 9, WHITENESS);
  RECT r{1, 1, 5, 4};
  EXPECT_EQ(FrameRect(c.dc, &r, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH))), 1);
  RECT in{0, 0, 2, 2};
  // Inverts columns 0 and 1 of rows 0 and 1. Three of these pixels were white and turn black;
  // (1,1), the corner of the frame, turns white.
  InvertRect(c.dc, &in);
  EXPECT_EQ(picture(c.dc, 6, 5), (Pic{"##....",
                                      "#.###.",
                                      ".#..#.",
                                      ".####.",
                                      "......"}));
  // The focus rectangle inverts every other pixel; twice gives it back.
  RECT f{0, 0, 5, 3};
  PatBlt(c.dc, 0, 0, 9, 9, WHITENESS);
  DrawFocusRect(c.dc, &f);
  // On the border, pixels whose x + y is even are inverted, so in row 1 both ends, (0,1) and
  // (4,1), stay white.
  EXPECT_EQ(picture(c.dc, 5, 3), (Pic{"#.#.#", ".....", "#.#.#"}));
  DrawFocusRect(c.dc, &f);
  EXPECT_EQ(picture(c.dc, 5, 3), (Pic{".....", ".....", "....."}));
  EXPECT_EQ(FillRect(c.dc, &all, 0), 0);
  for (HBRUSH b : {cross, diag, pattern}) DeleteObject(b);
}

TEST(Draw, RasterOperationsOfBlits) {
  // Each operation on one pixel: destination D, source S, pattern P (the brush).
  const COLORREF D = RGB(0xF0, 0x0F, 0x33), S = RGB(0xCC, 0xAA, 0x55), P = RGB(0x12, 0x34, 0x56);
  // The expected colours come from the same bit operations in C. The complement also sets the
  // unused top byte of a COLORREF, which the mask clears again. For the red bytes, SRCINVERT gives
  // CC ^ F0 = 3C and SRCERASE gives CC & 0F = 0C.
  struct Case {
    DWORD rop;
    COLORREF want;
  } cases[] = {
      {SRCCOPY, S},                                {SRCPAINT, S | D},
      {SRCAND, S & D},                             {SRCINVERT, S ^ D},
      {SRCERASE, S & (~D & 0xFFFFFF)},             {NOTSRCCOPY, ~S & 0xFFFFFF},
      {NOTSRCERASE, ~(S | D) & 0xFFFFFF},          {MERGECOPY, S & P},
      {MERGEPAINT, (~S & 0xFFFFFF) | D},           {PATCOPY, P},
      {PATPAINT, P | (~S & 0xFFFFFF) | D},         {PATINVERT, P ^ D},
      {DSTINVERT, ~D & 0xFFFFFF},                  {BLACKNESS, 0},
      {WHITENESS, 0xFFFFFF},
  };
  Canvas src(1, 1), dst(1, 1);
  SetPixel(src.dc, 0, 0, S);
  HBRUSH brush = CreateSolidBrush(P);
  // The pattern is the brush of the destination context; the source context supplies only S.
  SelectObject(dst.dc, brush);
  for (const Case& k : cases) {
    // The operation before overwrote the pixel, so D is put back for each case.
    SetPixel(dst.dc, 0, 0, D);
    ASSERT_TRUE(BitBlt(dst.dc, 0, 0, 1, 1, src.dc, 0, 0, k.rop)) << std::hex << k.rop;
    EXPECT_EQ(GetPixel(dst.dc, 0, 0), k.want) << std::hex << k.rop;
  }
  // PatBlt takes only operations without a source.
  EXPECT_FALSE(PatBlt(dst.dc, 0, 0, 1, 1, SRCCOPY));
  // SRCCOPY needs a source, so a null source context makes the call fail.
  EXPECT_FALSE(BitBlt(dst.dc, 0, 0, 1, 1, 0, 0, 0, SRCCOPY));
  SelectObject(dst.dc, GetStockObject(WHITE_BRUSH));
  DeleteObject(brush);
}

TEST(Draw, MonochromeAndColourBlitsAndStretching) {
  // The mask of an icon: white-background drawing onto monochrome is white
  // where the source equals its DC's background colour.
  Canvas colour(3, 1), mono(3, 1, true);
  SetPixel(colour.dc, 0, 0, kRed);
  SetPixel(colour.dc, 1, 0, kWhite);
  SetPixel(colour.dc, 2, 0, kBlue);
  SetBkColor(colour.dc, kBlue);
  // What counts is equality with the background colour, not brightness: blue becomes white, while
  // red and even white become black.
  BitBlt(mono.dc, 0, 0, 3, 1, colour.dc, 0, 0, SRCCOPY);
  EXPECT_EQ(picture(mono.dc, 3, 1), (Pic{"##."}));
  // Monochrome to colour: black in the text colour, white in the background colour.
  Canvas out(3, 1);
  SetTextColor(out.dc, kRed);
  SetBkColor(out.dc, kGrey);
  // Here the colours come from the destination context: the two black pixels turn red and the
  // white one grey.
  BitBlt(out.dc, 0, 0, 3, 1, mono.dc, 0, 0, SRCCOPY);
  EXPECT_EQ(picture(out.dc, 3, 1, {{kRed, 'r'}, {kGrey, 'g'}}), (Pic{"rrg"}));
  // A colour drawn into monochrome is white when light.
  EXPECT_EQ(SetPixel(mono.dc, 0, 0, RGB(200, 200, 0)), kWhite);
  EXPECT_EQ(SetPixel(mono.dc, 0, 0, RGB(100, 100, 100)), kBlack);
  EXPECT_EQ(GetNearestColor(mono.dc, RGB(250, 250, 250)), kWhite);

  Canvas small(2, 2), big(5, 4);
  SetPixel(small.dc, 0, 0, kBlack);
  SetPixel(small.dc, 1, 1, kRed);
  // Each source pixel becomes a block of 2 by 2; the fifth column of the canvas shows that nothing
  // is drawn beyond the width of 4.
  EXPECT_TRUE(StretchBlt(big.dc, 0, 0, 4, 4, small.dc, 0, 0, 2, 2, SRCCOPY));
  EXPECT_EQ(picture(big.dc, 5, 4, {{kRed, 'r'}}), (Pic{"##...", "##...", "..rr.", "..rr."}));
  // A negative width mirrors.
  PatBlt(big.dc, 0, 0, 5, 4, WHITENESS);
  // From x = 2 a width of -2 covers columns 1 and 0, so the black pixel of source column 0 lands
  // in column 1 and the red one in column 0.
  StretchBlt(big.dc, 2, 0, -2, 2, small.dc, 0, 0, 2, 2, SRCCOPY);
  EXPECT_EQ(picture(big.dc, 5, 2, {{kRed, 'r'}}), (Pic{".#...", "r...."}));
  // Blits off the source's edge leave those pixels alone.
  PatBlt(big.dc, 0, 0, 5, 4, BLACKNESS);
  // The source has only 2 by 2 pixels, so from (1,1) just the red one exists. The black fill
  // beforehand makes the untouched pixels show.
  BitBlt(big.dc, 0, 0, 3, 1, small.dc, 1, 1, SRCCOPY);
  EXPECT_EQ(picture(big.dc, 3, 1, {{kRed, 'r'}}), (Pic{"r##"}));
}

TEST(Draw, ClippingAndMapModes) {
  Canvas c(8, 4);
  EXPECT_EQ(IntersectClipRect(c.dc, 1, 0, 7, 4), SIMPLEREGION);
  EXPECT_EQ(ExcludeClipRect(c.dc, 3, 1, 5, 3), COMPLEXREGION);
  PatBlt(c.dc, 0, 0, 8, 4, BLACKNESS);
  EXPECT_EQ(picture(c.dc, 8, 4), (Pic{".######.", ".##..##.", ".##..##.", ".######."}));
  RECT box;
  EXPECT_EQ(GetClipBox(c.dc, &box), COMPLEXREGION);
  // The box encloses the whole region, so the excluded middle does not affect it.
  EXPECT_EQ(box.left, 1);
  EXPECT_EQ(box.right, 7);
  EXPECT_FALSE(PtVisible(c.dc, 3, 1));
  EXPECT_TRUE(PtVisible(c.dc, 2, 1));
  EXPECT_EQ(SelectClipRgn(c.dc, 0), SIMPLEREGION);
  HRGN rgn = CreateRectRgn(6, 0, 8, 2);
  EXPECT_EQ(SelectClipRgn(c.dc, rgn), SIMPLEREGION);
  // The clip goes on working after the delete, so the context holds its own copy of the region.
  DeleteObject(rgn);
  // Only columns 6 and 7 of rows 0 and 1 are cleared; the black pixels elsewhere remain from the
  // fill before.
  PatBlt(c.dc, 0, 0, 8, 4, WHITENESS);
  EXPECT_EQ(picture(c.dc, 8, 4), (Pic{".#####..", ".##..#..", ".##..##.", ".######."}));
  SelectClipRgn(c.dc, 0);

  // Twice the size and moved: every logical unit is two pixels.
  PatBlt(c.dc, 0, 0, 8, 4, WHITENESS);
  // The mode comes first, because extents set in the default text mode are ignored.
  SetMapMode(c.dc, MM_ANISOTROPIC);
  SetWindowExt(c.dc, 1, 1);
  SetViewportExt(c.dc, 2, 2);
  SetViewportOrg(c.dc, 2, 0);
  HBRUSH grey = CreateSolidBrush(kGrey);
  RECT r{0, 0, 2, 2};
  // Device x is 2 * x + 2, so logical 0 to 2 fills columns 2 to 5, and rows 0 to 3.
  FillRect(c.dc, &r, grey);
  MoveTo(c.dc, -1, 0);
  // Logical -1 is device column 0. The length is scaled to four rows, while the black pen stays
  // one pixel wide.
  LineTo(c.dc, -1, 2);
  EXPECT_EQ(picture(c.dc, 8, 4, {{kGrey, 'o'}}), (Pic{"#.oooo..", "#.oooo..", "#.oooo..", "#.oooo.."}));
  // The clip rectangle is taken in logical units.
  SetMapMode(c.dc, MM_ANISOTROPIC);
  IntersectClipRect(c.dc, 0, 0, 1, 1);
  EXPECT_EQ(GetClipBox(c.dc, &box), SIMPLEREGION);
  // The box comes back in logical units as well: the clip is two device pixels wide but is
  // reported as 1.
  EXPECT_EQ(box.right, 1);
  EXPECT_EQ(box.bottom, 1);
  DeleteObject(grey);
}
