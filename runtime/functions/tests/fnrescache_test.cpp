// The run's resource cache: shared use-counted handles, the stock names, the
// colour words and a cursor made from an icon.
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "fn/fnrescache.h"
#include "fn_support.h"
#include "kvtest.h"
#include "kvutil/osimage.h"
#include "win16/cursor.h"
#include "win16/gdi.h"
#include "win16/icon.h"
#include "win16/screenshot.h"
#include "win16/syscolor.h"
#include "win16/window.h"

namespace {

// Takes brushes, fonts, bitmaps, cursors and icons from the run's resource cache and gives them
// back by handle, watching the use counts through the number of live GDI objects. Each test starts
// with a fresh Run. TearDown deletes it and expects the live count to return to the baseline, so
// objects a test makes itself must be destroyed in the test. The cache list hangs off the run and
// exists only while it has entries.
struct Cache : ::testing::Test {
  // Members are initialised in order of declaration, so the count is taken before the Run can
  // create anything.
  unsigned baseline = w16::gdi_live_objects();
  fntest::Run* run = new fntest::Run;
  void TearDown() override {
    delete run;
    EXPECT_EQ(w16::gdi_live_objects(), baseline) << "every handle the cache made is gone";
  }
  // The list pointer is null while nothing is cached, which counts as zero entries.
  uint16_t entries() { return run->fn->resourceCache ? SHLIST_GET_COUNT(run->fn->resourceCache) : 0; }
  std::vector<BYTE> bits(HBITMAP b) {
    BITMAP bm;
    GetObject(b, sizeof bm, &bm);
    // The buffer covers every row of every plane: bytes per row times height times planes.
    std::vector<BYTE> v(static_cast<size_t>(bm.bmWidthBytes) * bm.bmHeight * bm.bmPlanes);
    GetBitmapBits(b, static_cast<LONG>(v.size()), v.data());
    return v;
  }
};

TEST_F(Cache, OneColourSharesOneBrushUntilBothReleased) {
  RtEngineContext* e = run->engine;
  unsigned before = w16::gdi_live_objects();
  uint16_t a = fn_rescache_get_brush(e, RGB(10, 20, 30));
  // The second request for the same colour returns the same handle and only adds a user, so the
  // live count rises by one, not two.
  uint16_t b = fn_rescache_get_brush(e, RGB(10, 20, 30));
  EXPECT_EQ(a, b);
  EXPECT_EQ(w16::gdi_live_objects(), before + 1);
  uint16_t other = fn_rescache_get_brush(e, RGB(10, 20, 31));
  EXPECT_NE(other, a);
  EXPECT_EQ(entries(), 2);
  EXPECT_EQ(fn_rescache_release(e, a), 1);
  EXPECT_EQ(w16::gdi_live_objects(), before + 2) << "one user is left";
  EXPECT_EQ(fn_rescache_release(e, a), 1);
  EXPECT_EQ(w16::gdi_live_objects(), before + 1);
  // Both users are gone by now, so the handle is no longer in the list and the release answers 0.
  EXPECT_EQ(fn_rescache_release(e, a), 0) << "released more often than taken";
  EXPECT_EQ(fn_rescache_release(e, 0x1234), 0) << "never cached";
  EXPECT_EQ(fn_rescache_release(e, other), 1);
  EXPECT_TRUE(run->fn->resourceCache == nullptr) << "the list goes with its last entry";
}

TEST_F(Cache, ColourWordsAndBrushes) {
  // The high byte selects the kind of colour. For a system colour the lower bits are ignored, as
  // 0x02123456 shows, while 0x20ABCDEF yields its low 24 bits as a plain colour.
  EXPECT_EQ(fn_color_map(0x40000000u), GetSysColor(COLOR_WINDOW));
  EXPECT_EQ(fn_color_map(0x02123456u), GetSysColor(COLOR_WINDOWTEXT));
  EXPECT_EQ(fn_color_map(0x10000000u), GetSysColor(COLOR_APPWORKSPACE));
  EXPECT_EQ(fn_color_map(0x20ABCDEFu), 0xABCDEFu);
  EXPECT_EQ(fn_make_brush(0x20FFFFFFu), GetStockObject(NULL_BRUSH));
  // The high byte is one more than the hatch style, so 5 gives 4, which is HS_CROSS. The low 24
  // bits are the colour, with blue in the highest of the three bytes.
  uint16_t hatched = fn_make_brush(0x05FF0000u);  // hatch style 4, blue
  LOGBRUSH lb;
  ASSERT_GT(GetObject(hatched, sizeof lb, &lb), 0);
  EXPECT_EQ(lb.lbStyle, BS_HATCHED);
  EXPECT_EQ(lb.lbHatch, HS_CROSS);
  EXPECT_TRUE(lb.lbColor == 0xFF0000u);
  DeleteObject(hatched);
  uint16_t solid = fn_make_brush(RGB(1, 2, 3));
  ASSERT_GT(GetObject(solid, sizeof lb, &lb), 0);
  EXPECT_EQ(lb.lbStyle, BS_SOLID);
  DeleteObject(solid);
}

TEST_F(Cache, FontsInPointsAreCachedUnderTheHeightAsked) {
  LOGFONT lf;
  memset(&lf, 0, sizeof lf);
  // A negative height here is a size in points. At 96 dots per inch, 12 points become 12 * 96 / 72
  // = 16 pixels, so the font made has height -16.
  lf.lfHeight = -12;
  strcpy(lf.lfFaceName, "System");
  uint16_t f = fn_rescache_get_font(run->engine, &lf);
  ASSERT_NE(f, 0);
  LOGFONT made;
  ASSERT_GT(GetObject(f, sizeof made, &made), 0);
  HDC dc = GetDC(GetDesktopWindow());
  int16_t dpi = GetDeviceCaps(dc, LOGPIXELSY);
  ReleaseDC(GetDesktopWindow(), dc);
  EXPECT_EQ(made.lfHeight, -MulDiv(12, dpi, 72));
  // For a font the key is the address of a LOGFONT, passed as a 32-bit number, and the search
  // compares the contents behind it.
  FnResCacheEntry* e = fn_rescache_find(run->fn->resourceCache, FN_RES_FONT, (uint32_t)(uintptr_t)&lf);
  ASSERT_NE(e, nullptr);
  // The entry keeps the height asked for, not the converted one, so a later request with -12 finds
  // it again.
  EXPECT_EQ(reinterpret_cast<const LOGFONT*>((uintptr_t)e->key)->lfHeight, -12);
  EXPECT_EQ(fn_rescache_get_font(run->engine, &lf), f);
  lf.lfItalic = 1;
  EXPECT_NE(fn_rescache_get_font(run->engine, &lf), f) << "all 50 bytes compare";
  EXPECT_EQ(entries(), 2);
  // The plain font was requested twice and needs two releases; the italic one was requested once
  // and is released through its entry below.
  fn_rescache_release(run->engine, f);
  fn_rescache_release(run->engine, f);
  lf.lfItalic = 1;
  fn_rescache_release(run->engine, fn_rescache_find(run->fn->resourceCache, FN_RES_FONT, (uint32_t)(uintptr_t)&lf)->handle);
  EXPECT_EQ(entries(), 0);
}

TEST_F(Cache, StockPicturesAndTheirPartnersByName) {
  HINSTANCE self = fn_library_instance();
  // An ending of ! names the picture and % its partner, which here is the resource with the next
  // id.
  uint16_t cut = fn_rescache_get_bitmap(run->engine, 0, "Cut!");
  uint16_t partner = fn_rescache_get_bitmap(run->engine, 0, "Cut%");
  uint16_t lower = fn_rescache_get_bitmap(run->engine, 0, "cut!");
  ASSERT_TRUE(cut && partner && lower);
  // These copies are loaded past the cache, so the test owns them and deletes them itself.
  HBITMAP want = LoadBitmap(self, MAKEINTRESOURCE(1260)), want_partner = LoadBitmap(self, MAKEINTRESOURCE(1261));
  EXPECT_EQ(bits(cut), bits(want));
  EXPECT_EQ(bits(partner), bits(want_partner));
  EXPECT_NE(bits(cut), bits(partner));
  EXPECT_EQ(bits(lower), bits(want)) << "the same row";
  EXPECT_NE(lower, cut) << "but an entry of its own";
  EXPECT_EQ(entries(), 3);
  DeleteObject(want);
  DeleteObject(want_partner);
  for (uint16_t h : {cut, partner, lower}) EXPECT_EQ(fn_rescache_release(run->engine, h), 1);
  // Names: the first row that matches; the rows sharing an id with a custom row.
  EXPECT_EQ(fn_stockpic_find("designmode!"), 2472);
  EXPECT_EQ(fn_stockpic_find("Custom032!"), 2472);
  EXPECT_EQ(fn_stockpic_find("CUSTOM001!"), 2410);
  EXPECT_EQ(fn_stockpic_find("Custom096!"), 2600);
  // Without its closing mark the name matches no row, and 0 stands for not found.
  EXPECT_EQ(fn_stockpic_find("Bold"), 0);
  EXPECT_STREQ(fn_stockpic_name(0), "Bold!");
  EXPECT_STREQ(fn_stockpic_name(140), "Custom001!");
  EXPECT_STREQ(fn_stockpic_name(245), "Destination!");
  EXPECT_EQ(fn_stockpic_name(246), nullptr);
}

TEST_F(Cache, PictureFilesLoadAndMissingOnesAreNotCached) {
  kvtest::TempDir dir;
  std::string path = dir.file("logo.bmp");
  // The sizes are a 40-byte header, 16 colours of 4 bytes, and 8 rows of 4 bytes each: 8 pixels at
  // 4 bits fill 4 bytes.
  BYTE dib[40 + 64 + 4 * 8];
  memset(dib, 0, sizeof dib);
  osimage_dib4_header(dib, 8, 8);
  BYTE file[14 + sizeof dib] = {'B', 'M'};
  // The pixels begin after the file header, the bitmap header and the colours, at 14 + 40 + 64 =
  // 118.
  uint32_t size = sizeof file, offset = 14 + 40 + 64;
  memcpy(file + 2, &size, 4);
  memcpy(file + 10, &offset, 4);
  memcpy(file + 14, dib, sizeof dib);
  FILE* f = fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  fwrite(file, 1, sizeof file, f);
  fclose(f);
  HWND w = CreateWindow("FNWND040", "", WS_POPUP, 0, 0, 10, 10, 0, 0, 0, nullptr);
  uint16_t b = fn_rescache_get_bitmap(run->engine, w, path.c_str());
  ASSERT_NE(b, 0);
  BITMAP bm;
  GetObject(b, sizeof bm, &bm);
  EXPECT_EQ(bm.bmWidth, 8);
  // Failed loads answer 0 and leave no entry behind, so the count below is still the one for the
  // good file.
  EXPECT_EQ(fn_rescache_get_bitmap(run->engine, w, dir.file("missing.bmp").c_str()), 0);
  EXPECT_EQ(fn_rescache_get_bitmap(run->engine, w, "Nothing!"), 0);
  EXPECT_EQ(entries(), 1);
  EXPECT_EQ(fn_rescache_release(run->engine, b), 1);
  EXPECT_TRUE(run->fn->resourceCache == nullptr);
  DestroyWindow(w);
}

TEST_F(Cache, CursorsAndIconsByStockNameAndTheirHandleSpaces) {
  RtEngineContext* e = run->engine;
  // System icons and the library's own cursor stay loaded for good.
  unsigned before = w16::gdi_live_objects();
  // The first load of each of these creates an object that outlives the run. Loading them here and
  // raising the baseline by the difference keeps TearDown's check exact.
  LoadIcon(0, IDI_QUESTION);
  LoadIcon(0, IDI_ASTERISK);
  LoadCursor(fn_library_instance(), MAKEINTRESOURCE(FN_RES_NOSYMBOL));
  baseline += w16::gdi_live_objects() - before;
  uint16_t arrow = fn_rescache_get_cursor(e, 0, "Arrow!");
  EXPECT_EQ(arrow, LoadCursor(0, IDC_ARROW));
  EXPECT_EQ(fn_rescache_get_cursor(e, 0, "arrow!"), arrow) << "case counts for the key, not the cursor";
  EXPECT_EQ(entries(), 2);
  uint16_t nodrop = fn_rescache_get_cursor(e, 0, "NoSymbol!");
  EXPECT_EQ(nodrop, LoadCursor(fn_library_instance(), MAKEINTRESOURCE(FN_RES_NOSYMBOL)));
  EXPECT_EQ(fn_rescache_get_icon(e, 0, "none!"), 0);
  EXPECT_EQ(entries(), 3) << "none! is not cached";
  EXPECT_EQ(fn_rescache_get_icon(e, 0, "question!"), LoadIcon(0, IDI_QUESTION));
  HICON app = LoadIcon(0, IDI_ASTERISK);
  // The name application! is answered with whatever icon the run holds here, so it must be set
  // before the request.
  run->fn->appIcon = app;
  EXPECT_EQ(fn_rescache_get_icon(e, 0, "application!"), app);
  EXPECT_EQ(fn_rescache_release(e, app), 1);
  w16::IconImage img;
  EXPECT_TRUE(w16::icon_image(app, &img)) << "the application icon is never destroyed";
  uint16_t brush = fn_rescache_get_brush(e, RGB(1, 1, 1));
  // GDI handles lie below the USER ones: a release by handle alone finds
  // the right kind.
  EXPECT_LT(brush, 0x4000);
  EXPECT_GE(arrow, 0x4C00);
  EXPECT_GE(app, 0x4C00);
  // The arrow appears twice because Arrow! and arrow! are two entries with one handle, and each
  // release gives up one of them.
  for (uint16_t h : {arrow, arrow, nodrop, (uint16_t)LoadIcon(0, IDI_QUESTION), brush})
    EXPECT_EQ(fn_rescache_release(e, h), 1);
  EXPECT_EQ(entries(), 0);
  EXPECT_EQ(LoadCursor(0, IDC_ARROW), arrow) << "a system cursor is not destroyed";
}

TEST_F(Cache, ACursorFromAnIconIsTransparentExactlyWhereTheIconIs) {
  // A 32 x 32 icon: transparent but for a white square at (4..11, 4..11) and
  // a black one at (20..27, 20..27).
  std::vector<BYTE> mask(128, 0xFF), image(32 * 96, 0);
  // A mask row is 4 bytes with the leftmost pixel in the top bit, and a cleared bit makes the
  // pixel opaque. For x = 10, y = 4 that is byte 17, bit 0x20. An image row is 96 bytes, 3 per
  // pixel, and stays black unless white is asked for.
  auto set = [&](int x, int y, bool white) {
    mask[4 * y + x / 8] &= (BYTE) ~(0x80 >> (x % 8));
    if (white) memset(&image[96 * y + 3 * x], 0xFF, 3);
  };
  for (int y = 4; y < 12; ++y)
    for (int x = 4; x < 12; ++x) set(x, y, true);
  for (int y = 20; y < 28; ++y)
    for (int x = 20; x < 28; ++x) set(x, y, false);
  HICON icon = CreateIcon(0, 32, 32, 1, 24, mask.data(), image.data());
  ASSERT_NE(icon, 0);
  HWND w = CreateWindow("FNWND040", "", WS_POPUP, 0, 0, 10, 10, 0, 0, fn_library_instance(), nullptr);
  HCURSOR c = fn_cursor_from_icon(run->engine, w, icon);
  ASSERT_NE(c, 0);
  w16::IconImage img;
  ASSERT_TRUE(w16::icon_image(c, &img));
  EXPECT_TRUE(img.cursor);
  EXPECT_EQ(img.width, 32);
  // The hot spot is placed in the middle of the 32 pixel square.
  EXPECT_EQ(img.hot_x, 16);
  EXPECT_EQ(img.hot_y, 16);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) {
      bool white = x >= 4 && x < 12 && y >= 4 && y < 12, black = x >= 20 && x < 28 && y >= 20 && y < 28;
      uint32_t m = img.mask[32 * y + x], p = img.image[32 * y + x];
      // The mask must be all ones exactly outside the two squares. The black square matters here:
      // its colour equals that of the transparent area, so only the mask tells them apart.
      ASSERT_EQ(m == 0xFFFFFFu, !white && !black) << x << "," << y;
      if (white) { ASSERT_EQ(p, 0xFFFFFFu) << x << "," << y; }
      if (black) { ASSERT_EQ(p, 0u) << x << "," << y; }
    }
  DestroyCursor(c);
  DestroyIcon(icon);
  DestroyWindow(w);
}

}  // namespace
