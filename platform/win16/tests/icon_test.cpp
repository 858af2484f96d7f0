// Icons and cursors made from bits: what DrawIcon leaves on the screen, and
// what CreateIcon and CreateCursor refuse.
#include <gtest/gtest.h>

#include <string.h>
#include <vector>

#include "gdi_support.h"
#include "win16/gdi.h"
#include "win16/resource.h"
#include "win16/screenshot.h"

namespace {

using gditest::Canvas;

TEST(Icon, DrawingKeepsTheScreenUnderTheMaskAndInvertsItByTheImage) {
  // 16 x 2: row 0 mask 1 (screen kept) for x < 8, row 1 mask 0; the XOR
  // image red for x < 4 and x >= 12 on both rows, else black.
  std::vector<BYTE> mask = {0xFF, 0x00, 0x00, 0x00};
  // A 24-bit row takes 16 * 3 = 48 bytes and a mask row 16 / 8 = 2; both are even, so neither
  // needs padding.
  std::vector<BYTE> image(2 * 48, 0);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 16; ++x)
      if (x < 4 || x >= 12) image[48 * y + 3 * x + 2] = 0xFF;   // blue, green, red
  unsigned before = w16::gdi_live_objects();
  HICON icon = CreateIcon(0, 16, 2, 1, 24, mask.data(), image.data());
  ASSERT_NE(icon, 0);
  // One icon adds two to the live count, and DestroyIcon has to take both away again.
  EXPECT_EQ(w16::gdi_live_objects(), before + 2);
  {
  // The block ends the canvas before the live count is compared again, so nothing it holds can
  // disturb the result.
  Canvas c(16, 2);
  HBRUSH grey = CreateSolidBrush(gditest::kGrey);
  RECT all{0, 0, 16, 2};
  FillRect(c.dc, &all, grey);
  DeleteObject(grey);
  EXPECT_TRUE(DrawIcon(c.dc, 0, 0, icon));
  // A pixel becomes (screen AND mask) XOR image. Here the mask keeps the grey, and red 128 XOR 255
  // gives 127 while green and blue stay 128.
  EXPECT_EQ(GetPixel(c.dc, 0, 0), RGB(127, 128, 128)) << "grey XOR red";
  EXPECT_EQ(GetPixel(c.dc, 6, 0), gditest::kGrey) << "kept";
  EXPECT_EQ(GetPixel(c.dc, 6, 1), gditest::kBlack) << "cleared by the mask";
  // The mask is 0 in this row, so the grey is cleared first and the XOR leaves pure red.
  EXPECT_EQ(GetPixel(c.dc, 13, 1), gditest::kRed);
  }
  w16::IconImage im;
  ASSERT_TRUE(w16::icon_image(icon, &im));
  EXPECT_FALSE(im.cursor);
  EXPECT_EQ(im.bits_per_pixel, 24);
  // The mask is held as one 32-bit value a pixel, row after row, so index 16 is the first pixel of
  // row 1.
  EXPECT_EQ(im.mask[0], 0xFFFFFFu);
  EXPECT_EQ(im.mask[16], 0u);
  EXPECT_FALSE(DestroyCursor(icon)) << "an icon is not a cursor";
  EXPECT_TRUE(DestroyIcon(icon));
  EXPECT_FALSE(DestroyIcon(icon));
  EXPECT_EQ(w16::gdi_live_objects(), before);
}

TEST(Icon, CursorsAreMonochromeWithAHotSpotInside) {
  // 32 pixels at one bit make 4 bytes a row, 128 in all. The 8-bit call below would need 1024, so
  // it must be refused before its bits are read.
  std::vector<BYTE> bits(4 * 32, 0);
  HCURSOR c = CreateCursor(7, 3, 4, 32, 32, bits.data(), bits.data());
  ASSERT_NE(c, 0);
  w16::IconImage im;
  ASSERT_TRUE(w16::icon_image(c, &im));
  EXPECT_TRUE(im.cursor);
  EXPECT_EQ(im.module, 7);
  EXPECT_EQ(im.hot_x, 3);
  EXPECT_EQ(im.hot_y, 4);
  EXPECT_EQ(im.bits_per_pixel, 1);
  EXPECT_TRUE(DestroyCursor(c));
  EXPECT_EQ(CreateCursor(0, 32, 0, 32, 32, bits.data(), bits.data()), 0) << "hot spot outside";
  EXPECT_EQ(CreateIcon(0, 32, 32, 1, 8, bits.data(), bits.data()), 0) << "8 bits a pixel";
  EXPECT_EQ(CreateIcon(0, 0, 32, 1, 1, bits.data(), bits.data()), 0) << "no width";
  EXPECT_EQ(CreateIcon(0, 32, 32, 1, 1, nullptr, bits.data()), 0) << "no mask";
}

// An icon resource in memory: three 16-bit words for width, height and bits a pixel, then 32 bytes
// of mask and 768 of colour, each with the top row first.
struct IconData {
  BYTE bytes[6 + 2 * 16 + 48 * 16] = {};
  IconData() {
    const int16_t head[] = {16, 16, 24};
    memcpy(bytes, head, sizeof head);
    memset(bytes + 6, 0xFF, 32);         // all transparent but the first row
    memset(bytes + 6, 0x00, 2);
    for (int x = 0; x < 16; ++x) bytes[6 + 32 + 3 * x + 2] = 0xFF;   // a red first row
  }
};
IconData g_icon;
// The header promises 16 x 16 at 24 bits, which needs 800 bytes after it, but only two follow.
const BYTE g_truncated[8] = {16, 0, 16, 0, 24, 0, 0, 0};
const W16Resource kIcons[] = {
    {RT_ICON, "Logo", g_icon.bytes, sizeof g_icon.bytes},
    {RT_ICON, MAKEINTRESOURCE(300), g_truncated, sizeof g_truncated},
};

TEST(Icon, LoadIconGivesStockIconsAndTheIconsOfAModule) {
  HINSTANCE m = W16RegisterResources(kIcons, kIcons, sizeof kIcons / sizeof kIcons[0]);
  ASSERT_NE(m, 0);
  HICON hand = LoadIcon(0, IDI_HAND);
  ASSERT_NE(hand, 0);
  EXPECT_EQ(LoadIcon(0, IDI_HAND), hand);
  EXPECT_NE(LoadIcon(0, IDI_QUESTION), hand);
  EXPECT_EQ(LoadIcon(0, MAKEINTRESOURCE(1)), 0);
  EXPECT_FALSE(DestroyIcon(hand)) << "a stock icon stays";
  HICON logo = LoadIcon(m, "logo");
  ASSERT_NE(logo, 0);
  // Names match without regard to case, and a second load gives the same handle while the icon
  // lives.
  EXPECT_EQ(LoadIcon(m, "LOGO"), logo);
  w16::IconImage img;
  ASSERT_TRUE(w16::icon_image(logo, &img));
  EXPECT_FALSE(img.cursor);
  EXPECT_EQ(img.width, 16);
  EXPECT_EQ(img.bits_per_pixel, 24);
  EXPECT_EQ(img.image[0], 0x0000FFu);
  EXPECT_TRUE(DestroyIcon(logo));
  // After DestroyIcon the module must load the icon afresh; a stale handle would fail the
  // DestroyIcon below.
  HICON again = LoadIcon(m, "logo");
  EXPECT_NE(again, 0);
  EXPECT_TRUE(DestroyIcon(again));
  EXPECT_EQ(LoadIcon(m, MAKEINTRESOURCE(300)), 0) << "data shorter than its header says";
  EXPECT_EQ(LoadIcon(m, "missing"), 0);
}

}  // namespace
