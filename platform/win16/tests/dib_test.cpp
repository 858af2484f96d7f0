// Device-independent bits beyond plain rows: run-length encoded 8-bit bits,
// top-down rows, and the palettes' entries.
#include <gtest/gtest.h>
#include <string.h>

#include <vector>

#include "gdi_support.h"
#include "win16/gdi.h"

namespace {

using gditest::Canvas;

// A 40-byte header and a colour table of `colours` entries (entry i: red i x 16).
std::vector<BYTE> header(int w, int h, int bpp, DWORD compression, DWORD image_size, int colours) {
  std::vector<BYTE> info(40 + 4 * colours, 0);
  auto* hd = reinterpret_cast<BITMAPINFOHEADER*>(info.data());
  hd->biSize = 40;
  hd->biWidth = w;
  hd->biHeight = h;
  hd->biPlanes = 1;
  hd->biBitCount = static_cast<WORD>(bpp);
  hd->biCompression = compression;
  hd->biSizeImage = image_size;
  for (int i = 0; i < colours; ++i) info[40 + 4 * i + 2] = static_cast<BYTE>(i * 16);
  return info;
}

// The red value of each pixel a DC shows, top row first.
std::vector<std::vector<int>> dc_reds(HDC dc, int w, int h) {
  std::vector<std::vector<int>> out(h, std::vector<int>(w));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) out[y][x] = GetRValue(GetPixel(dc, static_cast<int16_t>(x), static_cast<int16_t>(y)));
  return out;
}
// The same of a bitmap that no DC holds.
std::vector<std::vector<int>> reds(HBITMAP bm, int w, int h) {
  HDC dc = CreateCompatibleDC(0);
  HGDIOBJ old = SelectObject(dc, bm);
  std::vector<std::vector<int>> out = dc_reds(dc, w, h);
  SelectObject(dc, old);
  DeleteDC(dc);
  return out;
}

TEST(Dib, RunLengthEncodedBitsDecodeRunsLiteralsDeltasAndRowEnds) {
  // 6 x 3, bottom row first: a run of 3 of colour 1 and a literal run
  // (2, 3, 4) padded to an even count; end of row; a delta of 2 right then
  // a run of 2 of colour 5; end of bitmap (the top row stays colour 0).
  const BYTE bits[] = {3, 1, 0, 3, 2, 3, 4, 0, 0, 0, 0, 2, 2, 0, 2, 5, 0, 1};
  std::vector<BYTE> info = header(6, 3, 8, BI_RLE8, sizeof bits, 16);
  HBITMAP bm = CreateDIBitmap(0, reinterpret_cast<BITMAPINFOHEADER*>(info.data()), CBM_INIT, bits,
                              reinterpret_cast<BITMAPINFO*>(info.data()), DIB_RGB_COLORS);
  ASSERT_NE(bm, 0);
  std::vector<std::vector<int>> want = {{0, 0, 0, 0, 0, 0}, {0, 0, 80, 80, 0, 0}, {16, 16, 16, 32, 48, 64}};
  EXPECT_EQ(reds(bm, 6, 3), want);
  DeleteObject(bm);
}

TEST(Dib, DamagedRunLengthBitsSetNothing) {
  struct Case {
    const char* what;
    std::vector<BYTE> bits;
  } cases[] = {
      {"a run past the row's padding", {9, 1, 0, 1}},
      {"a literal run past the encoded length", {0, 5, 1, 2}},
      {"a delta past the bitmap", {0, 2, 9, 0, 1, 1}},
      {"rows past the top", {1, 1, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 1, 1}},
  };
  for (const Case& c : cases) {
    std::vector<BYTE> info = header(6, 3, 8, BI_RLE8, static_cast<DWORD>(c.bits.size()), 16);
    HBITMAP bm = CreateDIBitmap(0, reinterpret_cast<BITMAPINFOHEADER*>(info.data()), 0, nullptr, nullptr, 0);
    ASSERT_NE(bm, 0);
    EXPECT_EQ(SetDIBits(0, bm, 0, 3, c.bits.data(), reinterpret_cast<BITMAPINFO*>(info.data()), DIB_RGB_COLORS),
              0)
        << c.what;
    DeleteObject(bm);
  }
}

TEST(Dib, RunLengthFourBitsAndTopDownRunLengthAreRefused) {
  const BYTE bits[] = {2, 0x11, 0, 1};
  std::vector<BYTE> rle4 = header(2, 1, 4, BI_RLE4, sizeof bits, 16);
  std::vector<BYTE> top_down = header(2, -1, 8, BI_RLE8, sizeof bits, 16);
  Canvas c(4, 4);
  for (auto* info : {&rle4, &top_down})
    EXPECT_EQ(StretchDIBits(c.dc, 0, 0, 2, 1, 0, 0, 2, 1, bits, reinterpret_cast<BITMAPINFO*>(info->data()),
                            DIB_RGB_COLORS, SRCCOPY),
              0);
}

TEST(Dib, TopDownRowsKeepTheirOrderAndStretchDIBitsCountsSourceRowsFromTheBottom) {
  // 2 x 2 at 24 bits, rows padded to 8 bytes; a negative height: top row first.
  const BYTE bits[] = {0, 0, 10, 0, 0, 20, 0, 0, 0, 0, 30, 0, 0, 40, 0, 0};
  std::vector<BYTE> top_down = header(2, -2, 24, BI_RGB, 0, 0);
  std::vector<BYTE> bottom_up = header(2, 2, 24, BI_RGB, 0, 0);
  Canvas a(2, 2), b(2, 2);
  StretchDIBits(a.dc, 0, 0, 2, 2, 0, 0, 2, 2, bits, reinterpret_cast<BITMAPINFO*>(top_down.data()), 0, SRCCOPY);
  StretchDIBits(b.dc, 0, 0, 2, 2, 0, 0, 2, 2, bits, reinterpret_cast<BITMAPINFO*>(bottom_up.data()), 0, SRCCOPY);
  EXPECT_EQ(dc_reds(a.dc, 2, 2), (std::vector<std::vector<int>>{{10, 20}, {30, 40}}));
  EXPECT_EQ(dc_reds(b.dc, 2, 2), (std::vector<std::vector<int>>{{30, 40}, {10, 20}}));
}

TEST(Dib, CoreHeadersWithThreeByteColourTablesAreRead) {
  // 3 x 2 at 4 bits: a 12-byte header, 16 entries of 3 bytes, rows of 4 bytes.
  std::vector<BYTE> info(12 + 16 * 3, 0);
  info[0] = 12;
  info[4] = 3;
  info[6] = 2;
  info[8] = 1;
  info[10] = 4;
  info[12 + 3 * 5 + 2] = 200;   // entry 5: red 200
  info[12 + 3 * 6 + 1] = 100;   // entry 6: green 100
  const BYTE bits[] = {0x56, 0x50, 0, 0, 0x65, 0x60, 0, 0};   // bottom row 5 6 5, top row 6 5 6
  HBITMAP bm = CreateDIBitmap(0, reinterpret_cast<BITMAPINFOHEADER*>(info.data()), CBM_INIT, bits,
                              reinterpret_cast<BITMAPINFO*>(info.data()), DIB_RGB_COLORS);
  ASSERT_NE(bm, 0);
  BITMAP b;
  GetObject(bm, sizeof b, &b);
  EXPECT_EQ(b.bmWidth, 3);
  EXPECT_EQ(b.bmHeight, 2);
  EXPECT_EQ(reds(bm, 3, 2), (std::vector<std::vector<int>>{{0, 200, 0}, {200, 0, 200}}));
  DeleteObject(bm);
  info[0] = 16;   // neither header kind
  EXPECT_EQ(CreateDIBitmap(0, reinterpret_cast<BITMAPINFOHEADER*>(info.data()), 0, nullptr, nullptr, 0), 0);
}

TEST(Dib, ABitmapWhosePixelsCannotBeHadIsNotMade) {
  // 32767 x 32767 pixels: four gigabytes.
  std::vector<BYTE> info = header(32767, 32767, 24, BI_RGB, 0, 0);
  EXPECT_EQ(CreateDIBitmap(0, reinterpret_cast<BITMAPINFOHEADER*>(info.data()), 0, nullptr, nullptr, 0), 0);
  EXPECT_EQ(CreateBitmap(32767, 32767, 1, 24, nullptr), 0);
  HBITMAP small = CreateBitmap(4, 4, 1, 24, nullptr);
  EXPECT_NE(small, 0);
  DeleteObject(small);
}

TEST(Palette, EntriesOfAPaletteAndTheScreensTwentyStaticColours) {
  std::vector<BYTE> block(4 + 3 * 4);
  auto* lp = reinterpret_cast<LOGPALETTE*>(block.data());
  lp->palVersion = 0x300;
  lp->palNumEntries = 3;
  for (int i = 0; i < 3; ++i) lp->palPalEntry[i] = PALETTEENTRY{BYTE(i), BYTE(10 + i), BYTE(20 + i), 0};
  HPALETTE pal = CreatePalette(lp);
  ASSERT_NE(pal, 0);
  PALETTEENTRY e[4] = {};
  EXPECT_EQ(GetPaletteEntries(pal, 0, 0, nullptr), 3);
  EXPECT_EQ(GetPaletteEntries(pal, 1, 4, e), 2);
  EXPECT_EQ(e[0].peGreen, 11);
  EXPECT_EQ(e[1].peBlue, 22);
  EXPECT_EQ(GetPaletteEntries(pal, 3, 1, e), 0);

  HDC screen = GetDC(0);
  EXPECT_EQ(GetDeviceCaps(screen, SIZEPALETTE), 0);
  PALETTEENTRY sys[20];
  EXPECT_EQ(GetSystemPaletteEntries(screen, 0, 256, sys), 20);
  EXPECT_EQ(sys[0].peRed + sys[0].peGreen + sys[0].peBlue, 0);
  EXPECT_EQ(sys[19].peRed + sys[19].peGreen + sys[19].peBlue, 3 * 255);
  EXPECT_EQ(GetSystemPaletteEntries(0, 0, 20, sys), 0);
  // A palette selected into a DC is not deleted under it.
  HDC mem = CreateCompatibleDC(0);
  HPALETTE old = SelectPalette(mem, pal, FALSE);
  EXPECT_FALSE(DeleteObject(pal));
  SelectPalette(mem, old, FALSE);
  DeleteDC(mem);
  ReleaseDC(0, screen);
  EXPECT_TRUE(DeleteObject(pal));
}

}  // namespace
