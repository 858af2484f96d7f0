// Icons and cursors made from bits: what DrawIcon leaves on the screen, and
// what CreateIcon and CreateCursor refuse.
#include <gtest/gtest.h>

#include <vector>

#include "gdi_support.h"
#include "win16/gdi.h"
#include "win16/screenshot.h"

namespace {

using gditest::Canvas;

TEST(Icon, DrawingKeepsTheScreenUnderTheMaskAndInvertsItByTheImage) {
  // 16 x 2: row 0 mask 1 (screen kept) for x < 8, row 1 mask 0; the XOR
  // image red for x < 4 and x >= 12 on both rows, else black.
  std::vector<BYTE> mask = {0xFF, 0x00, 0x00, 0x00};
  std::vector<BYTE> image(2 * 48, 0);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 16; ++x)
      if (x < 4 || x >= 12) image[48 * y + 3 * x + 2] = 0xFF;   // blue, green, red
  unsigned before = w16::gdi_live_objects();
  HICON icon = CreateIcon(0, 16, 2, 1, 24, mask.data(), image.data());
  ASSERT_NE(icon, 0);
  EXPECT_EQ(w16::gdi_live_objects(), before + 2);
  {
  Canvas c(16, 2);
  HBRUSH grey = CreateSolidBrush(gditest::kGrey);
  RECT all{0, 0, 16, 2};
  FillRect(c.dc, &all, grey);
  DeleteObject(grey);
  EXPECT_TRUE(DrawIcon(c.dc, 0, 0, icon));
  EXPECT_EQ(GetPixel(c.dc, 0, 0), RGB(127, 128, 128)) << "grey XOR red";
  EXPECT_EQ(GetPixel(c.dc, 6, 0), gditest::kGrey) << "kept";
  EXPECT_EQ(GetPixel(c.dc, 6, 1), gditest::kBlack) << "cleared by the mask";
  EXPECT_EQ(GetPixel(c.dc, 13, 1), gditest::kRed);
  }
  w16::IconImage im;
  ASSERT_TRUE(w16::icon_image(icon, &im));
  EXPECT_FALSE(im.cursor);
  EXPECT_EQ(im.bits_per_pixel, 24);
  EXPECT_EQ(im.mask[0], 0xFFFFFFu);
  EXPECT_EQ(im.mask[16], 0u);
  EXPECT_FALSE(DestroyCursor(icon)) << "an icon is not a cursor";
  EXPECT_TRUE(DestroyIcon(icon));
  EXPECT_FALSE(DestroyIcon(icon));
  EXPECT_EQ(w16::gdi_live_objects(), before);
}

TEST(Icon, CursorsAreMonochromeWithAHotSpotInside) {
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

}  // namespace
