// Library start: the window classes and resources of kvfuncs, the version
// check and the unit conversion.
#include <gtest/gtest.h>
#include <string.h>

#include <string>

#include "fn/fnlibinit.h"
#include "fn/fnrescache.h"
#include "win16/cursor.h"
#include "win16/gdi.h"
#include "win16/icon.h"
#include "win16/kernel.h"
#include "win16/menu.h"
#include "win16/module.h"
#include "win16/resource.h"
#include "win16/testhooks.h"
#include "win16/syscolor.h"
#include "win16/user.h"
#include "win16/window.h"

namespace {

// Checks what the library sets up when it is loaded: its window classes, its strings, pictures,
// cursor, icon and menu, and the refusal to start on too old a Windows or without a heap. The
// tests ask through the library's own instance handle, as a program would, and the unit conversion
// is checked beside them. The Windows version and the message box log are shared state that the
// version test changes, so it clears the log first and puts version 3.10 back at the end.
TEST(FnLibrary, TheSevenClassesAreRegisteredAtLoad) {
  struct Row {
    const char* name;
    UINT style;
    int16_t extra;
  } rows[] = {{"FNWND040", 0x4028, 8},      {"FNWNR040", 0x402B, 8},      {"FNWNS040", 0x482B, 8},
              {"FNUDO040", 0x4008, 8},      {"FNFIXEDBAR040", 0x6028, 8}, {"FNFLOATBAR040", 0x402B, 8},
              {"FNHELP040", 0x6023, 0}};
  HINSTANCE self = fn_library_instance();
  // In 16-bit Windows, values below 32 are load error codes and not instance handles.
  ASSERT_GE(self, 32);
  for (const Row& r : rows) {
    WNDCLASS wc;
    memset(&wc, 0, sizeof wc);
    ASSERT_TRUE(GetClassInfo(self, r.name, &wc)) << r.name;
    EXPECT_EQ(wc.style, r.style) << r.name;
    EXPECT_EQ(wc.cbWndExtra, r.extra) << r.name;
    EXPECT_EQ(wc.cbClsExtra, 0) << r.name;
    EXPECT_EQ(wc.hCursor, LoadCursor(0, IDC_ARROW)) << r.name;
    EXPECT_EQ(wc.hIcon, 0) << r.name;
  }
  WNDCLASS wc;
  ASSERT_TRUE(GetClassInfo(self, "FNWND040", &wc));
  // A class may name a system colour plus one in place of a brush; the one is added because 0
  // means no background brush.
  EXPECT_EQ(wc.hbrBackground, COLOR_WINDOW + 1);
  ASSERT_TRUE(GetClassInfo(self, "FNFIXEDBAR040", &wc));
  EXPECT_EQ(wc.hbrBackground, 0);
  // Global classes: a window of another instance can be made of them.
  HWND w = CreateWindow("FNWND040", "t", WS_POPUP, 0, 0, 40, 30, 0, 0, 0, nullptr);
  ASSERT_NE(w, 0);
  // Offset 4 reads the second half of the class's 8 extra bytes, which must start out as zero.
  EXPECT_EQ(GetWindowLong(w, 4), 0);
  DestroyWindow(w);
}

TEST(FnLibrary, ResourcesStringsPicturesCursorIconAndMenu) {
  HINSTANCE self = fn_library_instance();
  char text[200];
  // LoadString returns the length without the closing zero, 5 for "Ready".
  EXPECT_EQ(LoadString(self, FN_STR_READY, text, sizeof text), 5);
  EXPECT_STREQ(text, "Ready");
  EXPECT_GT(LoadString(self, FN_STR_VERSION, text, sizeof text), 0);
  EXPECT_EQ(std::string(text), "Microsoft Windows version 3.10 or\r\ngreater is required for execution");
  LoadString(self, FN_STR_PRODUCT, text, sizeof text);
  EXPECT_STREQ(text, "Kolvane");
  // Every stock picture and its partner, with pictures of their own.
  for (const FnStockPicture& p : FnStockPictureTable)
    for (int half = 0; half < 2; ++half) {
      // A picture's partner has the next resource number, so the numbers in the table must leave
      // room for it.
      HBITMAP b = LoadBitmap(self, MAKEINTRESOURCE(p.id + half));
      ASSERT_NE(b, 0) << p.name << " " << half;
      BITMAP bm;
      ASSERT_GT(GetObject(b, sizeof bm, &bm), 0);
      EXPECT_EQ(bm.bmWidth, 16);
      DeleteObject(b);
    }
  // The cursor, icon and menu share one number, which works because resources are looked up by
  // type as well as number.
  HCURSOR nodrop = LoadCursor(self, MAKEINTRESOURCE(FN_RES_NOSYMBOL));
  ASSERT_NE(nodrop, 0);
  w16::IconImage img;
  ASSERT_TRUE(w16::icon_image(nodrop, &img));
  EXPECT_EQ(img.hot_x, 16);
  HICON icon = LoadIcon(self, MAKEINTRESOURCE(FN_RES_NOSYMBOL));
  ASSERT_NE(icon, 0);
  HMENU menu = LoadMenu(self, MAKEINTRESOURCE(FN_RES_NOSYMBOL));
  EXPECT_NE(menu, 0);
  DestroyMenu(menu);
  DestroyCursor(nodrop);
  DestroyIcon(icon);
}

TEST(FnLibrary, UnitsConvertWithTheSystemFont) {
  // In these rows types 1 and 2 multiply by 4 and add 1, so 8 gives 33 and -8 gives -31; types 3
  // and 4 divide by 4; types 0 and 5 are outside the range and give 0.
  struct Case {
    int16_t value, type, want;
  } cases[] = {{0, 1, 1}, {8, 1, 33}, {-8, 1, -31}, {32, 3, 8}, {16, 2, 65}, {64, 4, 16},
               {5, 0, 0}, {5, 5, 0}, {-64, 4, -16}, {0, 3, 0}};
  for (const Case& c : cases)
    EXPECT_EQ(FN_CONVERTUNITS(c.value, c.type), c.want) << c.value << " type " << c.type;
}

TEST(FnLibrary, WindowsOlderThanThreeTenGetTheVersionBox) {
  HINSTANCE self = fn_library_instance();
  char path[256];
  GetModuleFileName(self, path, sizeof path);
  w16::msgbox_clear_log();
  w16::set_windows_version(3, 0);
  EXPECT_EQ(FN_MINIMUMVERSION(self), 0);
  auto log = w16::msgbox_log();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].caption, path);
  EXPECT_EQ(log[0].text, "Microsoft Windows version 3.10 or\r\ngreater is required for execution");
  // The mask keeps the icon part of the flags and leaves out the buttons.
  EXPECT_EQ(log[0].flags & 0xF0, (UINT)MB_ICONHAND);
  w16::msgbox_clear_log();
  for (BYTE minor : {10, 11}) {
    w16::set_windows_version(3, minor);
    EXPECT_EQ(FN_MINIMUMVERSION(self), 1);
  }
  // Version 4.0 has a lower minor number than 3.10 and must still pass, so the major number has to
  // be compared first.
  w16::set_windows_version(4, 0);
  EXPECT_EQ(FN_MINIMUMVERSION(self), 1);
  w16::set_windows_version(3, 10);
  EXPECT_TRUE(w16::msgbox_log().empty());
}

TEST(FnLibrary, AHeapSizeOfZeroRefusesTheStart) {
  // The return value 0 is the refusal, as it is for FN_MINIMUMVERSION.
  EXPECT_EQ(fn_library_init(fn_library_instance(), 0, 0, nullptr), 0);
}

}  // namespace
