#include <gtest/gtest.h>
#include "win16/gdi.h"
#include "win16/module_testhooks.h"

TEST(ScreenDC, FixedMetricsOfTheScreenAndTheSystemFont) {
  HDC dc = GetDC(1234);  // any window until windows exist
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
  EXPECT_EQ(GetDeviceCaps(dc, 9999), 0);

  HGDIOBJ sys = GetStockObject(SYSTEM_FONT);
  ASSERT_NE(sys, 0);
  EXPECT_EQ(SelectObject(dc, sys), sys);  // the DC starts with the system font
  EXPECT_EQ(SelectObject(dc, 0), 0);
  TEXTMETRIC tm;
  ASSERT_TRUE(GetTextMetrics(dc, &tm));
  EXPECT_EQ(tm.tmHeight, 16);
  EXPECT_EQ(tm.tmAscent + tm.tmDescent, 16);
  EXPECT_EQ(tm.tmAveCharWidth, 8);
  EXPECT_EQ(tm.tmMaxCharWidth, 8);
  EXPECT_FALSE(GetTextMetrics(dc, nullptr));

  EXPECT_EQ(ReleaseDC(1234, dc), 1);
  EXPECT_EQ(ReleaseDC(1234, dc), 0);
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
  w16::screen_set_metrics(0, 0, 8, 16);
  EXPECT_EQ(GetDeviceCaps(dc, HORZSIZE), 0);  // no division by zero
  w16::screen_reset_metrics();
  EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSX), 96);
  ReleaseDC(0, dc);
}
