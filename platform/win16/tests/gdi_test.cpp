#include <gtest/gtest.h>
#include <string.h>
#include "gdi_support.h"
#include "win16/gdi.h"
#include "win16/module_testhooks.h"
#include "win16/resource.h"
#include "win16/screenshot.h"

using namespace gditest;

TEST(ScreenDC, FixedMetricsOfTheScreenAndTheSystemFont) {
  EXPECT_EQ(GetDC(1234), 0);  // no such window
  HDC dc = GetDC(0);
  ASSERT_NE(dc, 0);
  HDC screen = GetDC(0);
  ASSERT_NE(screen, 0);
  EXPECT_NE(screen, dc);
  EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSX), 96);
  EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSY), 96);
  EXPECT_EQ(GetDeviceCaps(dc, HORZRES), 1024);
  EXPECT_EQ(GetDeviceCaps(dc, VERTRES), 768);
  EXPECT_EQ(GetDeviceCaps(dc, HORZSIZE), 270);  // 1024 pixels at 96 per inch, in mm
  EXPECT_EQ(GetDeviceCaps(dc, VERTSIZE), 203);
  EXPECT_EQ(GetDeviceCaps(dc, BITSPIXEL), 24);
  EXPECT_EQ(GetDeviceCaps(dc, RASTERCAPS) & RC_STRETCHBLT, RC_STRETCHBLT);
  EXPECT_EQ(GetDeviceCaps(dc, CAPS1) & C1_TRANSPARENT, 0);
  EXPECT_EQ(GetDeviceCaps(dc, 9999), 0);

  HGDIOBJ sys = GetStockObject(SYSTEM_FONT);
  ASSERT_NE(sys, 0);
  EXPECT_EQ(SelectObject(dc, sys), sys);  // the DC starts with the system font
  EXPECT_EQ(SelectObject(dc, 0), 0);
  TEXTMETRIC tm;
  ASSERT_TRUE(GetTextMetrics(dc, &tm));
  EXPECT_EQ(tm.tmHeight, 16);
  EXPECT_EQ(tm.tmAscent, 13);
  EXPECT_EQ(tm.tmDescent, 3);
  EXPECT_EQ(tm.tmInternalLeading, 0);
  EXPECT_EQ(tm.tmAveCharWidth, 8);
  EXPECT_EQ(tm.tmMaxCharWidth, 8);
  EXPECT_EQ(tm.tmPitchAndFamily & TMPF_FIXED_PITCH, 0);
  EXPECT_FALSE(GetTextMetrics(dc, nullptr));

  EXPECT_EQ(ReleaseDC(0, dc), 1);
  EXPECT_EQ(ReleaseDC(0, dc), 0);
  EXPECT_FALSE(GetTextMetrics(dc, &tm));
  EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSX), 0);
  EXPECT_EQ(ReleaseDC(0, screen), 1);
}

TEST(ScreenDC, TestsCanChangeTheMetrics) {
  w16::screen_set_metrics(120, 72, 0, 20);
  HDC dc = GetDC(0);
  TEXTMETRIC tm;
  ASSERT_TRUE(GetTextMetrics(dc, &tm));
  EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSX), 120);
  EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSY), 72);
  EXPECT_EQ(tm.tmAveCharWidth, 0);
  EXPECT_EQ(tm.tmHeight, 20);
  EXPECT_TRUE(TextOut(dc, 0, 0, "x", 1));  // a zero-width cell draws nothing, harmlessly
  w16::screen_set_metrics(0, 0, 8, 16);
  EXPECT_EQ(GetDeviceCaps(dc, HORZSIZE), 0);  // no division by zero
  w16::screen_reset_metrics();
  EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSX), 96);
  ReleaseDC(0, dc);
}

TEST(GdiObjects, LiveCountsStockObjectsAndSelection) {
  unsigned base = w16::gdi_live_objects();
  // Stock objects are there from the start and never counted or deleted.
  for (int i : {WHITE_BRUSH, LTGRAY_BRUSH, GRAY_BRUSH, DKGRAY_BRUSH, BLACK_BRUSH, NULL_BRUSH, WHITE_PEN,
                BLACK_PEN, NULL_PEN, OEM_FIXED_FONT, ANSI_FIXED_FONT, ANSI_VAR_FONT, SYSTEM_FONT,
                DEVICE_DEFAULT_FONT, DEFAULT_PALETTE, SYSTEM_FIXED_FONT})
    EXPECT_NE(GetStockObject(static_cast<int16_t>(i)), 0) << i;
  EXPECT_EQ(GetStockObject(9), 0);
  EXPECT_TRUE(DeleteObject(GetStockObject(BLACK_PEN)));
  EXPECT_NE(GetStockObject(BLACK_PEN), 0);
  EXPECT_EQ(w16::gdi_live_objects(), base);

  HDC dc = CreateCompatibleDC(0);
  HPEN pen = CreatePen(PS_DASH, 1, kRed);
  HBRUSH brush = CreateHatchBrush(HS_CROSS, kBlue);
  HFONT font = CreateFont(-12, 0, 0, 0, FW_BOLD, 0, 0, 0, 0, 0, 0, 0, 0, "Arial");
  HBITMAP bm = CreateBitmap(4, 3, 1, 24, nullptr);
  HRGN rgn = CreateRectRgn(0, 0, 2, 2);
  ASSERT_TRUE(dc && pen && brush && font && bm && rgn);
  EXPECT_EQ(w16::gdi_live_objects(), base + 6);

  EXPECT_EQ(SelectObject(dc, pen), GetStockObject(BLACK_PEN));
  EXPECT_EQ(SelectObject(dc, brush), GetStockObject(WHITE_BRUSH));
  EXPECT_EQ(SelectObject(dc, font), GetStockObject(SYSTEM_FONT));
  HGDIOBJ first_bitmap = SelectObject(dc, bm);
  EXPECT_NE(first_bitmap, 0);
  BITMAP info;
  ASSERT_EQ(GetObject(first_bitmap, sizeof info, &info), 14);  // a new memory DC holds 1 x 1 monochrome
  EXPECT_EQ(info.bmWidth, 1);
  EXPECT_EQ(info.bmBitsPixel, 1);
  EXPECT_EQ(SelectObject(dc, rgn), SIMPLEREGION);  // a region becomes the clip region
  // Selected objects cannot be deleted; a bitmap is in one DC at a time.
  EXPECT_FALSE(DeleteObject(pen));
  EXPECT_FALSE(DeleteObject(bm));
  HDC other = CreateCompatibleDC(dc);
  EXPECT_EQ(SelectObject(other, bm), 0);
  EXPECT_TRUE(DeleteDC(other));
  EXPECT_TRUE(DeleteObject(rgn));  // the DC took a copy

  // SaveDC keeps what is selected; RestoreDC brings it back.
  int16_t level = SaveDC(dc);
  EXPECT_EQ(level, 1);
  SelectObject(dc, GetStockObject(BLACK_PEN));
  EXPECT_FALSE(DeleteObject(pen));  // still held by the saved state
  SetBkColor(dc, kRed);
  SetMapMode(dc, MM_LOMETRIC);
  EXPECT_EQ(SaveDC(dc), 2);
  EXPECT_FALSE(RestoreDC(dc, 3));
  EXPECT_TRUE(RestoreDC(dc, -2));
  EXPECT_EQ(GetBkColor(dc), kWhite);
  EXPECT_EQ(GetMapMode(dc), MM_TEXT);
  EXPECT_FALSE(RestoreDC(dc, -1));  // nothing saved any more
  EXPECT_EQ(SelectObject(dc, GetStockObject(BLACK_PEN)), pen);

  LOGPEN lp;
  ASSERT_EQ(GetObject(pen, sizeof lp, &lp), 10);
  EXPECT_EQ(lp.lopnStyle, PS_DASH);
  EXPECT_EQ(COLORREF{lp.lopnColor}, kRed);
  LOGBRUSH lb;
  ASSERT_EQ(GetObject(brush, sizeof lb, &lb), 8);
  EXPECT_EQ(lb.lbStyle, BS_HATCHED);
  EXPECT_EQ(lb.lbHatch, HS_CROSS);
  LOGFONT lf;
  EXPECT_EQ(GetObject(font, 4, &lf), 4);  // cut to the size given
  ASSERT_EQ(GetObject(font, sizeof lf, &lf), 50);
  EXPECT_EQ(lf.lfHeight, -12);
  EXPECT_STREQ(lf.lfFaceName, "Arial");
  ASSERT_EQ(GetObject(bm, sizeof info, &info), 14);
  EXPECT_EQ(info.bmWidth, 4);
  EXPECT_EQ(info.bmHeight, 3);
  EXPECT_EQ(info.bmWidthBytes, 12);
  EXPECT_EQ(info.bmBitsPixel, 24);

  SelectObject(dc, GetStockObject(WHITE_BRUSH));
  SelectObject(dc, GetStockObject(SYSTEM_FONT));
  SelectObject(dc, first_bitmap);
  for (HGDIOBJ h : {HGDIOBJ(pen), HGDIOBJ(brush), HGDIOBJ(font), HGDIOBJ(bm)}) EXPECT_TRUE(DeleteObject(h));
  EXPECT_FALSE(DeleteObject(pen));  // gone
  EXPECT_EQ(GetObject(pen, sizeof lp, &lp), 0);
  EXPECT_TRUE(DeleteDC(dc));
  EXPECT_FALSE(DeleteDC(dc));
  EXPECT_EQ(w16::gdi_live_objects(), base);

  // Bad arguments are refused.
  EXPECT_EQ(CreateHatchBrush(9, kRed), 0);
  EXPECT_EQ(CreatePatternBrush(0), 0);
  EXPECT_EQ(CreatePen(9, 1, 0), 0);
  EXPECT_EQ(CreateBitmap(4, 4, 1, 8, nullptr), 0);
  EXPECT_EQ(w16::gdi_live_objects(), base);
}

TEST(GdiRegions, CombineAndTest) {
  HRGN a = CreateRectRgn(0, 0, 10, 10), b = CreateRectRgn(5, 5, 15, 15), r = CreateRectRgn(0, 0, 0, 0);
  EXPECT_EQ(CombineRgn(r, a, b, RGN_AND), SIMPLEREGION);
  RECT box;
  EXPECT_EQ(GetRgnBox(r, &box), SIMPLEREGION);
  EXPECT_EQ(box.left, 5);
  EXPECT_EQ(box.bottom, 10);
  EXPECT_EQ(CombineRgn(r, a, b, RGN_OR), COMPLEXREGION);
  EXPECT_TRUE(PtInRegion(r, 14, 14));
  EXPECT_FALSE(PtInRegion(r, 14, 2));
  EXPECT_EQ(CombineRgn(r, a, b, RGN_DIFF), COMPLEXREGION);
  EXPECT_FALSE(PtInRegion(r, 7, 7));
  EXPECT_TRUE(PtInRegion(r, 2, 7));
  EXPECT_EQ(CombineRgn(r, a, b, RGN_XOR), COMPLEXREGION);
  EXPECT_FALSE(PtInRegion(r, 7, 7));
  EXPECT_TRUE(PtInRegion(r, 12, 12));
  // Two halves make the same rectangle as one.
  HRGN left = CreateRectRgn(0, 0, 5, 10), right = CreateRectRgn(5, 0, 10, 10);
  EXPECT_EQ(CombineRgn(r, left, right, RGN_OR), SIMPLEREGION);
  EXPECT_TRUE(EqualRgn(r, a));
  EXPECT_EQ(OffsetRgn(r, 1, 0), SIMPLEREGION);
  EXPECT_FALSE(EqualRgn(r, a));
  EXPECT_EQ(CombineRgn(r, a, a, RGN_DIFF), NULLREGION);
  EXPECT_EQ(CombineRgn(r, a, 0, RGN_COPY), SIMPLEREGION);
  EXPECT_EQ(CombineRgn(r, a, 0, RGN_AND), ERROR);
  for (HRGN h : {a, b, r, left, right}) DeleteObject(h);
}

TEST(GdiMapModes, FixedAndScaledModes) {
  HDC dc = CreateCompatibleDC(0);
  POINT p[2] = {{100, -100}, {254, 0}};
  EXPECT_EQ(SetMapMode(dc, MM_LOENGLISH), MM_TEXT);
  ASSERT_TRUE(LPtoDP(dc, p, 1));
  EXPECT_EQ(p[0].x, 96);  // one inch
  EXPECT_EQ(p[0].y, 96);  // y grows upward
  SetMapMode(dc, MM_LOMETRIC);
  LPtoDP(dc, p + 1, 1);
  EXPECT_EQ(p[1].x, 96);
  SetMapMode(dc, MM_HIENGLISH);
  POINT q{1500, -500};
  LPtoDP(dc, &q, 1);
  EXPECT_EQ(q.x, 144);
  EXPECT_EQ(q.y, 48);
  DPtoLP(dc, &q, 1);
  EXPECT_EQ(q.x, 1500);
  EXPECT_EQ(q.y, -500);
  SetMapMode(dc, MM_TWIPS);
  q = POINT{1440, 0};
  LPtoDP(dc, &q, 1);
  EXPECT_EQ(q.x, 96);

  // Anisotropic: (lp - window origin) * viewport extent / window extent + viewport origin.
  SetMapMode(dc, MM_ANISOTROPIC);
  SetWindowOrg(dc, 10, 20);
  SetWindowExt(dc, 100, 200);
  SetViewportOrg(dc, 5, 7);
  SetViewportExt(dc, 50, -400);
  EXPECT_EQ(GetWindowExt(dc), static_cast<DWORD>(MAKELONG(100, 200)));
  EXPECT_EQ(GetViewportOrg(dc), static_cast<DWORD>(MAKELONG(5, 7)));
  POINT a[3] = {{10, 20}, {110, 70}, {13, 21}};
  LPtoDP(dc, a, 3);
  EXPECT_EQ(a[0].x, 5);
  EXPECT_EQ(a[0].y, 7);
  EXPECT_EQ(a[1].x, 55);
  EXPECT_EQ(a[1].y, -93);
  EXPECT_EQ(a[2].x, 7);   // 1.5 rounds away from zero
  EXPECT_EQ(a[2].y, 5);
  DPtoLP(dc, a, 2);
  EXPECT_EQ(a[1].x, 110);
  EXPECT_EQ(a[1].y, 70);
  OffsetWindowOrg(dc, -10, -20);
  EXPECT_EQ(GetWindowOrg(dc), 0u);

  // Isotropic: one unit the same size both ways.
  SetMapMode(dc, MM_ISOTROPIC);
  SetWindowExt(dc, 100, 100);
  SetViewportExt(dc, 400, 200);
  EXPECT_EQ(GetViewportExt(dc), static_cast<DWORD>(MAKELONG(200, 200)));
  // Extents are kept only in the two scaled modes.
  SetMapMode(dc, MM_TEXT);
  SetWindowExt(dc, 3, 3);
  EXPECT_EQ(GetWindowExt(dc), static_cast<DWORD>(MAKELONG(1, 1)));
  EXPECT_FALSE(LPtoDP(0, a, 1));
  DeleteDC(dc);
}

namespace {
void le(std::vector<BYTE>& v, uint32_t x, int n) {
  for (int i = 0; i < n; ++i) v.push_back(static_cast<BYTE>(x >> (8 * i)));
}
}  // namespace

TEST(GdiBitmaps, BitsCompatibleBitmapsAndResources) {
  unsigned base = w16::gdi_live_objects();
  // Monochrome bits: rows padded to 16 bits, most significant bit first, 1 white.
  static const BYTE mono_bits[] = {0xA0, 0, 0x40, 0};
  HBITMAP mono = CreateBitmap(3, 2, 1, 1, mono_bits);
  HDC dc = CreateCompatibleDC(0);
  HGDIOBJ old = SelectObject(dc, mono);
  EXPECT_EQ(picture(dc, 3, 2), (std::vector<std::string>{".#.", "#.#"}));
  BYTE back[4] = {};
  EXPECT_EQ(GetBitmapBits(mono, sizeof back, back), 4);
  EXPECT_EQ(memcmp(back, mono_bits, 4), 0);
  EXPECT_EQ(GetBitmapBits(mono, 1, back), 1);
  // Compatible bitmaps follow the DC's bitmap; zero sizes give 1 x 1 monochrome.
  BITMAP info;
  HBITMAP m2 = CreateCompatibleBitmap(dc, 5, 5);
  GetObject(m2, sizeof info, &info);
  EXPECT_EQ(info.bmBitsPixel, 1);
  HDC screen = GetDC(0);
  HBITMAP c2 = CreateCompatibleBitmap(screen, 5, 5);
  GetObject(c2, sizeof info, &info);
  EXPECT_EQ(info.bmBitsPixel, 24);
  HBITMAP z = CreateCompatibleBitmap(screen, 0, 5);
  GetObject(z, sizeof info, &info);
  EXPECT_EQ(info.bmWidth, 1);
  EXPECT_EQ(info.bmBitsPixel, 1);
  ReleaseDC(0, screen);
  SelectObject(dc, old);

  // A 3 x 2 sixteen-colour bitmap resource, bottom row first.
  std::vector<BYTE> dib;
  le(dib, 40, 4);
  le(dib, 3, 4);
  le(dib, 2, 4);
  le(dib, 1, 2);
  le(dib, 4, 2);
  for (int i = 0; i < 6; ++i) le(dib, 0, 4);  // no compression, sizes, colours used: all 16
  for (int i = 0; i < 16; ++i) le(dib, i == 1 ? 0xFF0000 : i == 2 ? 0x00FF00 : 0xFFFFFF, 4);  // bytes blue, green, red, 0: 1 red, 2 green
  for (BYTE b : {0x12, 0x00, 0, 0, 0x21, 0x20, 0, 0}) dib.push_back(b);  // bottom: 1 2 0; top: 2 1 2
  std::vector<BYTE> truncated(dib.begin(), dib.end() - 3);
  W16Resource table[] = {{RT_BITMAP, MAKEINTRESOURCE(5), dib.data(), static_cast<DWORD>(dib.size())},
                         {RT_BITMAP, "SHORT", truncated.data(), static_cast<DWORD>(truncated.size())}};
  HMODULE module = w16::module_add_virtual("/tmp/GDIBMP.DLL");
  ASSERT_NE(module, 0);
  w16::module_add_resources(module, table, 2);
  HBITMAP loaded = LoadBitmap(module, MAKEINTRESOURCE(5));
  ASSERT_NE(loaded, 0);
  old = SelectObject(dc, loaded);
  EXPECT_EQ(picture(dc, 3, 2, {{RGB(255, 0, 0), 'r'}, {RGB(0, 255, 0), 'g'}}),
            (std::vector<std::string>{"grg", "rg."}));
  SelectObject(dc, old);
  EXPECT_EQ(LoadBitmap(module, "SHORT"), 0);  // the bits run past the resource's end
  EXPECT_EQ(LoadBitmap(module, "NONE"), 0);
  w16::module_remove_virtual(module);
  // The system's check boxes: 4 x 3 cells of 13 pixels; a checked box has its cross.
  HBITMAP boxes = LoadBitmap(0, MAKEINTRESOURCE(OBM_CHECKBOXES));
  ASSERT_EQ(GetObject(boxes, sizeof info, &info), 14);
  EXPECT_EQ(info.bmWidth, 52);
  EXPECT_EQ(info.bmHeight, 39);
  old = SelectObject(dc, boxes);
  EXPECT_EQ(GetPixel(dc, 6, 6), kWhite);
  EXPECT_EQ(GetPixel(dc, 13 + 6, 6), kBlack);
  EXPECT_EQ(GetPixel(dc, 13 + 6, 13 + 6), kBlack);  // the radio button's dot
  EXPECT_EQ(GetPixel(dc, 26 + 6, 13 + 2), RGB(192, 192, 192));
  SelectObject(dc, old);
  DeleteObject(boxes);
  EXPECT_EQ(LoadBitmap(0, MAKEINTRESOURCE(1)), 0);

  for (HGDIOBJ h : {HGDIOBJ(mono), HGDIOBJ(m2), HGDIOBJ(c2), HGDIOBJ(z), HGDIOBJ(loaded)}) DeleteObject(h);
  DeleteDC(dc);
  EXPECT_EQ(w16::gdi_live_objects(), base);
}

TEST(GdiBitmaps, DeviceIndependentBitsAndPalettes) {
  unsigned base = w16::gdi_live_objects();
  // A 2 x 2 four-bit image with the standard colours 9 (red) and 12 (blue),
  // read, recoloured through its colour table and written back.
  HDC dc = CreateCompatibleDC(0);
  struct {
    BITMAPINFOHEADER h;
    RGBQUAD colours[16];
  } info{};
  info.h.biSize = 40;
  info.h.biWidth = 2;
  info.h.biHeight = 2;
  info.h.biPlanes = 1;
  info.h.biBitCount = 4;
  ASSERT_EQ(GetDIBits(dc, 0, 0, 2, nullptr, reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS), 0);
  BYTE bits[8] = {0x9C, 0, 0, 0, 0xC9, 0, 0, 0};  // bottom row: red blue; top: blue red
  HDC probe = GetDC(0);
  // Fill the colour table as GetDIBits would give it, from a throwaway bitmap.
  HBITMAP any = CreateBitmap(1, 1, 1, 24, nullptr);
  EXPECT_EQ(GetDIBits(probe, any, 0, 1, nullptr, reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS), 1);
  EXPECT_EQ(info.colours[9].rgbRed, 255);
  EXPECT_EQ(info.colours[12].rgbBlue, 255);
  info.h.biWidth = 2;
  info.h.biHeight = 2;
  HBITMAP bm = CreateDIBitmap(probe, &info.h, CBM_INIT, bits, reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS);
  ASSERT_NE(bm, 0);
  HGDIOBJ old = SelectObject(dc, bm);
  EXPECT_EQ(picture(dc, 2, 2, {{kRed, 'r'}, {kBlue, 'b'}}), (std::vector<std::string>{"br", "rb"}));
  BYTE back[8] = {};
  EXPECT_EQ(GetDIBits(probe, bm, 0, 2, back, reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS), 2);
  EXPECT_EQ(memcmp(back, bits, sizeof bits), 0);
  info.colours[9] = RGBQUAD{0, 255, 0, 0};  // entry 9 becomes green
  EXPECT_EQ(SetDIBits(probe, bm, 0, 2, back, reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS), 2);
  EXPECT_EQ(picture(dc, 2, 2, {{RGB(0, 255, 0), 'g'}, {kBlue, 'b'}}), (std::vector<std::string>{"bg", "gb"}));
  SelectObject(dc, old);

  {  // Stretched onto a DC: the top row of the bits lands on top.
    Canvas c(4, 4);
    EXPECT_EQ(StretchDIBits(c.dc, 0, 0, 4, 4, 0, 0, 2, 2, bits, reinterpret_cast<BITMAPINFO*>(&info),
                            DIB_RGB_COLORS, SRCCOPY), 2);
    EXPECT_EQ(picture(c.dc, 4, 4, {{RGB(0, 255, 0), 'g'}, {kBlue, 'b'}}),
              (std::vector<std::string>{"bbgg", "bbgg", "ggbb", "ggbb"}));
  }

  // Palettes keep their entries; the true-colour screen realises none.
  struct {
    WORD version, count;
    PALETTEENTRY e[3];
  } lp{0x300, 3, {{1, 2, 3, 0}, {4, 5, 6, 0}, {7, 8, 9, 0}}};
  HPALETTE pal = CreatePalette(reinterpret_cast<LOGPALETTE*>(&lp));
  ASSERT_NE(pal, 0);
  WORD n = 0;
  EXPECT_EQ(GetObject(pal, sizeof n, &n), 2);
  EXPECT_EQ(n, 3);
  EXPECT_EQ(SelectPalette(dc, pal, FALSE), GetStockObject(DEFAULT_PALETTE));
  EXPECT_EQ(RealizePalette(dc), 0);
  EXPECT_FALSE(DeleteObject(pal));  // selected
  SelectPalette(dc, static_cast<HPALETTE>(GetStockObject(DEFAULT_PALETTE)), FALSE);
  EXPECT_TRUE(DeleteObject(pal));
  lp.version = 0x200;
  EXPECT_EQ(CreatePalette(reinterpret_cast<LOGPALETTE*>(&lp)), 0);

  ReleaseDC(0, probe);
  DeleteObject(any);
  DeleteObject(bm);
  DeleteDC(dc);
  EXPECT_EQ(w16::gdi_live_objects(), base);
}
