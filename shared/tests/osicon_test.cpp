// Icons and cursors named by file name: from the second library of a list
// before a file of the same name, their pixels and masks, and the messages
// for missing, wrong-size, damaged and colour files.
#include "kvutil/osicon.h"

#include <string.h>
#include <unistd.h>

#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kvtest.h"
#include "picture_support.h"
#include "win16/screenshot.h"
#include "win16/testhooks.h"
#include "win16/user.h"
#include "win16/window.h"

namespace {

// An icon or cursor file of our own: one entry; the image's XOR pixels are
// colour indexes (`pixel(x, y)`, y from the top) and the AND mask is set
// where `masked(x, y)`.
struct IconSpec {
  // 1 makes an icon file and 2 a cursor file. The type also decides what icon_file stores at bytes
  // 10 and 12 of the directory entry.
  WORD type = 1;
  // The size and depth of the image itself. The entry_ fields below go into the directory entry
  // only, so a test can make the two disagree.
  int w = 32, h = 32, bpp = 4;
  BYTE entry_w = 32, entry_h = 32, entry_colours = 16;
  WORD hot_x = 0, hot_y = 0;
};
// Builds the file in memory: a 6-byte header, a 16-byte directory entry, then the image, which is
// a 40-byte header, the colour table, the XOR rows and the AND rows. With the defaults the image
// takes 40 + 64 + 512 + 128 = 744 bytes and the file 766.
std::string icon_file(const IconSpec& s, int (*pixel)(int, int), bool (*masked)(int, int)) {
  int colours = 1 << s.bpp;
  // Rows are padded to whole 4-byte units: 32 pixels of 4 bits take 16 bytes, and the 1-bit mask
  // row takes 4.
  size_t xor_stride = (static_cast<size_t>(s.bpp) * s.w + 31) / 32 * 4;
  size_t and_stride = (static_cast<size_t>(s.w) + 31) / 32 * 4;
  std::string image(40 + 4 * colours + xor_stride * s.h + and_stride * s.h, '\0');
  uint32_t hs = 40;
  // The header's height counts the XOR and AND rows together, so a 32-row image stores 64.
  int32_t w = s.w, h2 = 2 * s.h;
  WORD planes = 1, bits = static_cast<WORD>(s.bpp);
  memcpy(&image[0], &hs, 4);
  memcpy(&image[4], &w, 4);
  memcpy(&image[8], &h2, 4);
  memcpy(&image[12], &planes, 2);
  memcpy(&image[14], &bits, 2);
  for (int i = 0; i < colours; ++i) {
    // Table entries are in the order blue, green, red, unused. Every index gets its own colour, so
    // a wrong index shows up in the loaded pixels.
    image[40 + 4 * i] = static_cast<char>(i * 16);        // blue
    image[40 + 4 * i + 2] = static_cast<char>(255 - i);   // red
  }
  size_t xor_at = 40 + 4 * colours, and_at = xor_at + xor_stride * s.h;
  for (int y = 0; y < s.h; ++y)
    for (int x = 0; x < s.w; ++x) {
      size_t row = static_cast<size_t>(s.h - 1 - y);   // bottom-up
      // Keeps the index within the depth; in a 1-bit image only the lowest bit of `pixel` is left.
      int p = pixel(x, y) & (colours - 1);
      char& b = image[xor_at + row * xor_stride + static_cast<size_t>(x) * s.bpp / 8];
      // The leftmost pixel takes the highest bits. At 4 bits, x = 2 goes to byte 1 with shift 4
      // and x = 3 to the same byte with shift 0.
      int shift = 8 - s.bpp - (x * s.bpp) % 8;
      b = static_cast<char>(b | (p << shift));
      if (masked(x, y)) image[and_at + row * and_stride + x / 8] |= static_cast<char>(0x80 >> (x % 8));
    }
  std::string f(6 + 16, '\0');
  WORD count = 1;
  memcpy(&f[2], &s.type, 2);
  memcpy(&f[4], &count, 2);
  f[6] = static_cast<char>(s.entry_w);
  f[7] = static_cast<char>(s.entry_h);
  f[8] = static_cast<char>(s.entry_colours);
  // These two words hold the hot spot in a cursor file, but planes and bits per pixel in an icon
  // file.
  WORD a = s.type == 2 ? s.hot_x : 1, b = s.type == 2 ? s.hot_y : static_cast<WORD>(s.bpp);
  memcpy(&f[10], &a, 2);
  memcpy(&f[12], &b, 2);
  // The image follows directly after the 6 + 16 bytes of header and entry.
  uint32_t size = static_cast<uint32_t>(image.size()), offset = 22;
  memcpy(&f[14], &size, 4);
  memcpy(&f[18], &offset, 4);
  return f + image;
}

// This pattern and the ones below differ between top and bottom or left and right, so a flipped or
// shifted image cannot pass.
int diagonal(int x, int y) { return (x + y) % 16; }
bool left_half(int x, int) { return x < 16; }
int one_in_top_row(int x, int y) { return y == 0 && x == 31; }
bool top_rows(int, int y) { return y < 2; }

// Each test runs with its own temporary directory as the current one, so that plain names such as
// "app.ico" are found there, and starts with an empty message log.
class Icons : public ::testing::Test {
 protected:
  void SetUp() override {
    ctx_ = KVSTG_BEGIN(0);
    w16::msgbox_clear_log();
    ASSERT_EQ(chdir(dir_.path().c_str()), 0);
  }
  void TearDown() override {
    // Steps out of the temporary directory before dir_ is destroyed, which happens after TearDown.
    ASSERT_EQ(chdir("/"), 0);
    // Read before KVSTG_END, while the context still exists: the loaders must have freed their
    // working memory themselves.
    EXPECT_EQ(ctx_->live_blocks, 0);
    KVSTG_END(ctx_);
    w16::msgbox_clear_log();
  }
  std::vector<w16::MsgBoxRecord> boxes() { return w16::msgbox_log(); }
  StgContext* ctx_ = nullptr;
  kvtest::TempDir dir_;
};

TEST_F(Icons, AnIconAndAMonochromeCursorLoadFromTheSecondLibraryBeforeAFile) {
  IconSpec cur;
  cur.type = 2;
  cur.bpp = 1;
  cur.entry_colours = 2;
  cur.hot_x = 5;
  cur.hot_y = 9;
  pictest::LibWriter lw;
  // The first library lacks both names, so the search has to go on to the second.
  ASSERT_TRUE(lw.write(dir_.file("first.kvl"), {{"unrelated", "x"}}));
  ASSERT_TRUE(lw.write(dir_.file("second.kvl"), {{"app.ico", icon_file(IconSpec{}, diagonal, left_half)},
                                                  {"hand.cur", icon_file(cur, one_in_top_row, top_rows)}}));
  // Files of those names that would be refused.
  IconSpec small;
  // A 16 x 16 icon is refused, so a successful load below proves that the library was used and not
  // this file.
  small.w = small.h = small.entry_w = small.entry_h = 16;
  pictest::spit(dir_.file("app.ico"), icon_file(small, diagonal, left_half));
  pictest::spit(dir_.file("hand.cur"), "damaged");
  std::string a = dir_.file("first.kvl"), b = dir_.file("second.kvl");
  // The list ends with a null pointer. It points into the strings a and b, which must outlive the
  // calls.
  LPSTR libs[] = {a.data(), b.data(), nullptr};

  unsigned live = w16::gdi_live_objects();
  HICON icon = OSLOADICON(ctx_, 1, 0, "app.ico", 1, libs);
  ASSERT_NE(icon, 0);
  EXPECT_TRUE(boxes().empty());
  EXPECT_EQ(w16::gdi_live_objects(), live + 2) << "only the icon's own bitmaps are left";
  w16::IconImage im;
  ASSERT_TRUE(w16::icon_image(icon, &im));
  EXPECT_EQ(im.width, 32);
  EXPECT_EQ(im.height, 32);
  EXPECT_EQ(im.bits_per_pixel, 24) << "the display's format";
  // Pixel (3, 1) has colour 4 (red 251, blue 64), top row first.
  EXPECT_EQ(im.image[1 * 32 + 3], RGB(251, 0, 64));
  // Pixel (31, 31) has colour 62 % 16 = 14.
  EXPECT_EQ(im.image[31 * 32 + 31], RGB(255 - 14, 0, 14 * 16));
  // Columns 15 and 16 are the two sides of the mask's edge.
  EXPECT_EQ(im.mask[5 * 32 + 15], 0xFFFFFFu);
  EXPECT_EQ(im.mask[5 * 32 + 16], 0u);
  EXPECT_TRUE(DestroyIcon(icon));

  HCURSOR cursor = OSLOADCURSOR(ctx_, 1, 0, "hand.cur", 1, libs);
  ASSERT_NE(cursor, 0);
  ASSERT_TRUE(w16::icon_image(cursor, &im));
  EXPECT_TRUE(im.cursor);
  EXPECT_EQ(im.hot_x, 5);
  EXPECT_EQ(im.hot_y, 9);
  // The file's colour table holds reds for both indexes, yet a set bit comes out white and a clear
  // one black: a monochrome cursor is built from its bits alone.
  EXPECT_EQ(im.image[31], 0xFFFFFFu) << "the top row's last pixel, rows reversed";
  EXPECT_EQ(im.image[32 * 31 + 31], 0u);
  // Row 1 is the last masked row and row 2 the first clear one.
  EXPECT_EQ(im.mask[32 + 4], 0xFFFFFFu);
  EXPECT_EQ(im.mask[32 * 2 + 4], 0u);
  EXPECT_TRUE(DestroyCursor(cursor));
  EXPECT_TRUE(boxes().empty());
  EXPECT_EQ(w16::gdi_live_objects(), live);

  // The icon belongs to the module instance of the window.
  HWND owner = CreateWindow("static", "", WS_POPUP, 0, 0, 10, 10, 0, 0, 3, nullptr);
  icon = OSLOADICON(ctx_, 1, owner, "app.ico", 1, libs);
  ASSERT_TRUE(w16::icon_image(icon, &im));
  EXPECT_EQ(im.module, 3);
  DestroyIcon(icon);
  DestroyWindow(owner);

  // Without the list the file is read, and the 16 x 16 icon is refused.
  EXPECT_EQ(OSLOADICON(ctx_, 1, 0, "app.ico", 0, nullptr), 0);
  ASSERT_EQ(boxes().size(), 1u);
  EXPECT_EQ(boxes()[0].text, "File 'app.ico' is not a valid icon.");
  EXPECT_TRUE(boxes()[0].caption_null);
  EXPECT_EQ(boxes()[0].flags & MB_ICONMASK, static_cast<UINT>(MB_ICONSTOP));
}

TEST_F(Icons, MissingFilesAreReportedOnlyWhenAskedFor) {
  EXPECT_EQ(OSLOADICON(ctx_, 1, 0, "none.ico", 0, nullptr), 0);
  EXPECT_EQ(OSLOADCURSOR(ctx_, 1, 0, "none.cur", 0, nullptr), 0);
  EXPECT_TRUE(boxes().empty());
  EXPECT_EQ(OSLOADICON(ctx_, 1, 0, "none.ico", 1, nullptr), 0);
  EXPECT_EQ(OSLOADCURSOR(ctx_, 1, 0, "none.cur", 1, nullptr), 0);
  // Two boxes from four calls: the pair with a fifth argument of 0 stayed silent.
  ASSERT_EQ(boxes().size(), 2u);
  EXPECT_EQ(boxes()[0].text, "Cannot open icon file 'none.ico'.");
  EXPECT_EQ(boxes()[0].flags & MB_ICONMASK, static_cast<UINT>(MB_ICONEXCLAMATION));
  EXPECT_EQ(boxes()[1].text, "Cannot open cursor file 'none.cur'.");
  // A long name is cut so that the text stays bounded.
  std::string long_name(600, 'n');
  EXPECT_EQ(OSLOADICON(ctx_, 1, 0, long_name.c_str(), 1, nullptr), 0);
  ASSERT_EQ(boxes().size(), 3u);
  EXPECT_LT(boxes()[2].text.size(), 400u);
  EXPECT_EQ(boxes()[2].text.substr(0, 22), "Cannot open icon file ");
}

TEST_F(Icons, CursorsMustHaveTheSystemSizeAndTwoColours) {
  // The default depth of 4 bits makes this a 16-colour cursor, which gets its own message instead
  // of "not a valid cursor".
  IconSpec colour;
  colour.type = 2;
  pictest::spit(dir_.file("colour.cur"), icon_file(colour, diagonal, left_half));
  EXPECT_EQ(OSLOADCURSOR(ctx_, 1, 0, "colour.cur", 0, nullptr), 0);
  IconSpec small;
  small.type = 2;
  small.bpp = 1;
  small.w = small.h = small.entry_w = small.entry_h = 16;
  pictest::spit(dir_.file("small.cur"), icon_file(small, diagonal, left_half));
  EXPECT_EQ(OSLOADCURSOR(ctx_, 1, 0, "small.cur", 0, nullptr), 0);
  // entry_colours stays at 16 although the image has 1 bit per pixel. The file still loads, so the
  // colour count in the entry does not make a cursor count as coloured.
  IconSpec any;
  any.type = 2;
  any.bpp = 1;
  any.entry_w = any.entry_h = 0;   // the system's size
  pictest::spit(dir_.file("zero.cur"), icon_file(any, diagonal, left_half));
  HCURSOR c = OSLOADCURSOR(ctx_, 1, 0, "zero.cur", 0, nullptr);
  EXPECT_NE(c, 0);
  DestroyCursor(c);
  pictest::spit(dir_.file("icon.cur"), icon_file(IconSpec{}, diagonal, left_half));
  // This file also has 16 colours, but the message is the one for an invalid cursor, so the wrong
  // type takes precedence over the colours.
  EXPECT_EQ(OSLOADCURSOR(ctx_, 1, 0, "icon.cur", 0, nullptr), 0) << "an icon file is no cursor";
  auto log = boxes();
  // Three messages for four files: zero.cur loaded and added none.
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0].text, "File 'colour.cur' is not supported.  Only monochrome cursors supported.");
  EXPECT_EQ(log[0].flags & MB_ICONMASK, static_cast<UINT>(MB_ICONEXCLAMATION));
  EXPECT_EQ(log[1].text, "File 'small.cur' is not a valid cursor.");
  EXPECT_EQ(log[1].flags & MB_ICONMASK, static_cast<UINT>(MB_ICONSTOP));
  EXPECT_EQ(log[2].text, "File 'icon.cur' is not a valid cursor.");
}

TEST_F(Icons, DamagedIconFilesAreNotValidIcons) {
  std::string good = icon_file(IconSpec{}, diagonal, left_half);
  // Returns a copy of the good file with four bytes replaced. In the cases below, 14 and 18 are
  // the image size and offset in the directory entry, and the image header starts at 22, with its
  // height at 22 + 8 and the number of colours used at 22 + 32. A height of 128 claims 64 rows
  // where 32 are stored, and 17 colours are one more than 4 bits allow.
  auto put32 = [&](size_t at, uint32_t v) {
    std::string b = good;
    memcpy(&b[at], &v, 4);
    return b;
  };
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"no entries", good.substr(0, 4) + std::string(2, '\0') + good.substr(6)},
      {"shorter than a directory entry", good.substr(0, 20)},
      {"image offset past the data", put32(18, static_cast<uint32_t>(good.size()))},
      {"image size past the data", put32(14, static_cast<uint32_t>(good.size()))},
      {"a core header", put32(22, 12)},
      {"masks of a taller image", put32(22 + 8, 128)},
      {"colours used past the table", put32(22 + 32, 17)},
      {"the AND mask cut off", good.substr(0, good.size() - 1)},
      {"an icon of type 2", good.substr(0, 2) + std::string("\2\0", 2) + good.substr(4)},
  };
  for (const Case& c : cases) {
    pictest::spit(dir_.file("bad.ico"), c.bytes);
    // Cleared for each case, so that exactly one message can be tied to the file just tried.
    w16::msgbox_clear_log();
    EXPECT_EQ(OSLOADICON(ctx_, 1, 0, "bad.ico", 0, nullptr), 0) << c.what;
    ASSERT_EQ(boxes().size(), 1u) << c.what;
    EXPECT_EQ(boxes()[0].text, "File 'bad.ico' is not a valid icon.") << c.what;
  }
}

// Damage at random places (a fixed seed): a handle or 0, a message at
// most, and nothing left behind.
TEST_F(Icons, RandomlyDamagedFilesNeverCrashOrLeak) {
  std::mt19937 random(1125);
  IconSpec cur;
  cur.type = 2;
  cur.bpp = 1;
  // Even rounds damage the icon and odd rounds the cursor, matching the loader called below.
  const std::string seeds[] = {icon_file(IconSpec{}, diagonal, left_half), icon_file(cur, diagonal, top_rows)};
  unsigned live = w16::gdi_live_objects();
  for (int round = 0; round < 600; ++round) {
    std::string b = seeds[round % 2];
    int edits = 1 + static_cast<int>(random() % 3);
    // A cut may leave nothing, and the modulo by b.size() would then divide by zero, so the edits
    // stop there.
    for (int i = 0; i < edits && !b.empty(); ++i) {
      // The first 80 bytes cover the file header, the entry and the image header, 62 bytes
      // together, and the start of what follows them.
      size_t at = random() % (b.size() < 80 ? b.size() : 80);   // mostly the headers
      if (random() % 3 == 0) b.resize(random() % b.size());
      else b[at] = static_cast<char>(random());
    }
    pictest::spit(dir_.file("x.ico"), b);
    if (round % 2 == 0) {
      // Some edits leave a file that still loads, so a handle is as acceptable as 0, but it must
      // be destroyed for the object count at the end to match.
      if (HICON h = OSLOADICON(ctx_, 1, 0, "x.ico", 1, nullptr)) DestroyIcon(h);
    } else if (HCURSOR h = OSLOADCURSOR(ctx_, 1, 0, "x.ico", 1, nullptr)) {
      DestroyCursor(h);
    }
    // Checked in every round, so that a leak is reported with the round that caused it.
    ASSERT_EQ(ctx_->live_blocks, 0) << "round " << round;
    ASSERT_LE(boxes().size(), 1u);
    w16::msgbox_clear_log();
  }
  EXPECT_EQ(w16::gdi_live_objects(), live);
}

}  // namespace
