// Images and pictures: bitmaps at every depth and header kind, from a file,
// from memory and from a library entry, drawn as an independent reader
// (ImageMagick) sees them; damaged files; names; sizing, palettes,
// printing; placeable metafiles; check box cells; the screen's picture.
#include "kvutil/osimage.h"

#include <string.h>

#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kvtest.h"
#include "picture_support.h"
#include "win16/kernel.h"
#include "win16/screenshot.h"
#include "win16/window.h"

namespace {

using pictest::Canvas;
using pictest::Image;

// Fixture for the picture tests. A test builds images through create or from_memory, and TearDown
// then checks that the context holds no block any more, so an image left undestroyed fails its
// test. The descriptor's data lives in info_ and name_, which the next load overwrites.
class Pictures : public ::testing::Test {
 protected:
  void SetUp() override { ctx_ = KVSTG_BEGIN(0); }
  void TearDown() override {
    // Read before KVSTG_END, which ends the context that holds the counter.
    EXPECT_EQ(ctx_->live_blocks, 0) << "every block of the images was freed";
    KVSTG_END(ctx_);
  }
  // Loads by name, from the given libraries or a file. With no size given, w and h are 0. The
  // closing 7 and 8 are recognisable marks; the name test looks for the 7 in the image's word1.
  OsImage* create(const std::string& name, DWORD flags = OSIMAGE_OWNSIZE, int16_t w = 0, int16_t h = 0,
                  LPSTR* libraries = nullptr) {
    info_ = OsPictureInfo{name_keep(name), libraries, 0, flags, 0, nullptr};
    OsImageDesc d{ctx_, 1, 0, &info_, w, h, 7, 8};
    return OSIMAGECREATE(&d);
  }
  // Loads from a byte string. Its length is passed along, so a test can hand over cut or
  // lengthened data and see how the loader treats the sizes written inside it.
  OsImage* from_memory(const std::string& bytes, DWORD flags = OSIMAGE_OWNSIZE, int16_t w = 0, int16_t h = 0) {
    info_ = OsPictureInfo{"", nullptr, 0, flags, 0, nullptr};
    OsImageDesc d{ctx_, 1, 0, &info_, w, h, 0, 0};
    return OSIMAGECREATEMEMORY(&d, bytes.data(), static_cast<DWORD>(bytes.size()));
  }
  // The descriptor stores a bare pointer, so the text is copied into a member that outlives a
  // temporary argument. A second call changes the text under the first pointer.
  const char* name_keep(const std::string& n) {
    name_ = n;
    return name_.c_str();
  }
  StgContext* ctx_ = nullptr;
  OsPictureInfo info_{};
  std::string name_;
  kvtest::TempDir dir_;
};

// The source picture: colours that differ in every channel, so that a
// wrong row, column or channel order shows.
Image source(int w, int h, bool two_colours) {
  // Ten colours, so that the picture still fits the 16-entry table of a 4-bit bitmap. The index
  // mixes x and y: (1, 0) gives 3, white, while (0, 1) gives 7, RGB(250, 130, 0), so swapped axes
  // show.
  static const COLORREF many[] = {RGB(255, 0, 0),   RGB(0, 255, 0),   RGB(0, 0, 255),  RGB(255, 255, 255),
                                  RGB(0, 0, 0),     RGB(128, 64, 32), RGB(10, 200, 90), RGB(250, 130, 0),
                                  RGB(90, 90, 250), RGB(0, 128, 128)};
  Image im{w, h, {}};
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      im.px.push_back(two_colours ? ((x + y) % 3 ? RGB(0, 0, 0) : RGB(255, 255, 255))
                                  : many[(x * 3 + y * 7 + x * y) % 10]);
  return im;
}

// Draws the image at (2, 2) on a canvas two pixels larger on every side and lists the pixels that
// differ as "x,y". An empty list means a match, and a failing test prints where the picture went
// wrong.
std::vector<std::string> mismatches(const OsImage* image, const Image& want) {
  std::vector<std::string> bad;
  // The ground colour occurs nowhere in source(), so a pixel that was not painted counts as a
  // mismatch.
  Canvas c(want.w + 4, want.h + 4, RGB(1, 2, 3));
  EXPECT_EQ(OSIMAGEDRAW(const_cast<OsImage*>(image), c.dc, 2, 2), 1);
  for (int y = 0; y < want.h; ++y)
    for (int x = 0; x < want.w; ++x)
      if (c.at(x + 2, y + 2) != want.at(x, y))
        bad.push_back(std::to_string(x) + "," + std::to_string(y));
  // The two pixels diagonally next to the picture's corners must keep the ground colour. For a 13
  // x 7 picture these are (1, 1) and (15, 9).
  if (c.at(1, 1) != RGB(1, 2, 3) || c.at(want.w + 2, want.h + 2) != RGB(1, 2, 3)) bad.push_back("outside");
  return bad;
}

// One bitmap flavour and the command that makes it. header_size and bits state what the file must
// turn out to be: 40 is the Windows header, 12 the OS/2 core header.
struct BmpCase {
  const char* name;
  const char* tool;   // %s: the source PPM, %o: the BMP
  bool two_colours;
  int header_size, bits;
  DWORD compression;
};
// The order matters to the top-down test, which takes entry 7, the uncompressed 24-bit bitmap with
// a 40-byte header.
const BmpCase kBmps[] = {
    {"mono.bmp", "/usr/bin/convert %s -colors 2 -type Palette bmp3:%o", true, 40, 1, BI_RGB},
    {"monocore.bmp", "/usr/bin/ppmtobmp -os2 -bpp 1 %s > %o", true, 12, 1, BI_RGB},
    {"four.bmp", "/usr/bin/ppmtobmp -windows -bpp 4 %s > %o", false, 40, 4, BI_RGB},
    {"fourcore.bmp", "/usr/bin/ppmtobmp -os2 -bpp 4 %s > %o", false, 12, 4, BI_RGB},
    {"eight.bmp", "/usr/bin/ppmtobmp -windows -bpp 8 %s > %o", false, 40, 8, BI_RGB},
    {"eightcore.bmp", "/usr/bin/ppmtobmp -os2 -bpp 8 %s > %o", false, 12, 8, BI_RGB},
    {"eight.rle", "/usr/bin/convert %s -type Palette -compress RLE bmp3:%o", false, 40, 8, BI_RLE8},
    {"true.bmp", "/usr/bin/convert %s bmp3:%o", false, 40, 24, BI_RGB},
    {"truecore.bmp", "/usr/bin/convert %s bmp2:%o", false, 12, 24, BI_RGB},
};

// Puts the two paths into a command template. Both marks must be present, because replace throws
// when find gives npos. The input goes in first, so its path must not contain "%o" itself.
std::string fill(std::string cmd, const std::string& in, const std::string& out) {
  cmd.replace(cmd.find("%s"), 2, in);
  cmd.replace(cmd.find("%o"), 2, out);
  return cmd;
}

// Each bitmap is made by a tool, read back by ImageMagick as the expected picture, then loaded
// from its file and from its bytes. The bytes are collected on the way and form the library that
// the second half loads from.
TEST_F(Pictures, EveryDepthAndHeaderKindFromFileMemoryAndLibraryMatchesTheIndependentReader) {
  PICTEST_NEED_TOOLS();
  std::vector<std::pair<std::string, std::string>> entries;
  std::vector<Image> expected;
  for (const BmpCase& c : kBmps) {
    // An odd width and height: rows padded at every depth.
    pictest::write_ppm(dir_.file("src.ppm"), source(13, 7, c.two_colours));
    std::string bmp = dir_.file(c.name);
    ASSERT_TRUE(pictest::run(fill(c.tool, dir_.file("src.ppm"), bmp))) << c.name;
    std::string bytes = pictest::slurp(bmp);
    // More than the 14-byte file header and a 40-byte info header, so the read at byte 14 below
    // stays inside the data.
    ASSERT_GT(bytes.size(), 54u);
    uint32_t hs;
    // The info header follows the 14-byte file header and starts with its own size, which tells a
    // core header (12) from a Windows one (40).
    memcpy(&hs, bytes.data() + 14, 4);
    ASSERT_EQ(static_cast<int>(hs), c.header_size) << c.name << ": the tool wrote another header kind";
    // What the bitmap holds as ImageMagick reads it.
    ASSERT_TRUE(pictest::run("/usr/bin/convert " + bmp + " -depth 8 ppm:" + bmp + ".ppm")) << c.name;
    // The expectation is taken from the bitmap and not from source(), since a tool may alter
    // colours when it reduces them to a table.
    Image want;
    ASSERT_TRUE(pictest::read_ppm(bmp + ".ppm", &want)) << c.name;
    expected.push_back(want);
    entries.emplace_back(c.name, bytes);

    OsImage* file = create(bmp);
    ASSERT_NE(file, nullptr) << c.name;
    EXPECT_EQ(file->picture_width, 13);
    EXPECT_EQ(file->picture_height, 7);
    EXPECT_EQ(file->info->bmiHeader.biBitCount, c.bits) << c.name;
    // This holds for the 12-byte core headers too: the loader is expected to convert them, so code
    // using image->info can rely on one layout.
    EXPECT_EQ(file->info->bmiHeader.biSize, 40u) << "the kept header is a 40-byte one";
    EXPECT_EQ(mismatches(file, want), std::vector<std::string>{}) << c.name << " from the file";
    OSIMAGEDESTROY(file);
    OsImage* mem = from_memory(bytes);
    ASSERT_NE(mem, nullptr) << c.name;
    EXPECT_EQ(mismatches(mem, want), std::vector<std::string>{}) << c.name << " from memory";
    OSIMAGEDESTROY(mem);
  }
  // The same bitmaps as entries of the second library of a list; files of
  // those names exist too, but hold nothing the loader accepts.
  pictest::LibWriter lw;
  // The first library has an entry of another name, so a search that stops after one library fails
  // here.
  ASSERT_TRUE(lw.write(dir_.file("empty.kvl"), {{"other", "x"}}));
  ASSERT_TRUE(lw.write(dir_.file("pictures.kvl"), entries));
  std::string first = dir_.file("empty.kvl"), second = dir_.file("pictures.kvl");
  // The list ends with a null pointer. Its elements are writable char pointers, so they point into
  // the named strings above, which must stay alive during the loads.
  LPSTR libs[] = {first.data(), second.data(), nullptr};
  // Entry names carry no folder, so the working directory decides which file such a name would
  // mean.
  ASSERT_EQ(chdir(dir_.path().c_str()), 0);
  for (size_t i = 0; i < entries.size(); ++i) {
    // Overwrites the good bitmap of the same name. A load that took the file instead of the
    // library entry would now fail rather than pass by luck.
    pictest::spit(dir_.file(entries[i].first), "BM damaged");
    OsImage* lib = create(entries[i].first, OSIMAGE_OWNSIZE, 0, 0, libs);
    ASSERT_NE(lib, nullptr) << entries[i].first;
    EXPECT_EQ(mismatches(lib, expected[i]), std::vector<std::string>{}) << entries[i].first << " from the library";
    OSIMAGEDESTROY(lib);
  }
  // The working directory belongs to the whole process, so it is moved out of this test's folder
  // before the next test runs.
  ASSERT_EQ(chdir("/"), 0);
}

// Builds a second file with the same picture stored from the top row down, and expects both to
// draw like the source. At 24 bits no colours are lost, so source() itself can serve as the
// expectation.
TEST_F(Pictures, TopDownRowsDrawTheSameAsBottomUpOnes) {
  PICTEST_NEED_TOOLS();
  pictest::write_ppm(dir_.file("src.ppm"), source(5, 4, false));
  ASSERT_TRUE(pictest::run(fill(kBmps[7].tool, dir_.file("src.ppm"), dir_.file("t.bmp"))));
  std::string bytes = pictest::slurp(dir_.file("t.bmp"));
  // A known-good image of our own: the rows reversed and the height negated.
  uint32_t offset;
  int32_t h;
  // In the file, the offset of the pixel rows is at byte 10 and the height at byte 22.
  memcpy(&offset, bytes.data() + 10, 4);
  memcpy(&h, bytes.data() + 22, 4);
  // Rows are padded to a multiple of 4 bytes: 5 pixels take 15 bytes, and (15 + 3) / 4 * 4 gives
  // 16.
  size_t stride = (5 * 3 + 3) / 4 * 4;
  std::string flipped = bytes.substr(0, offset);
  // The headers are copied as they are and the rows appended last to first. Whole padded rows are
  // moved, so the offset stays right.
  for (int y = h - 1; y >= 0; --y) flipped += bytes.substr(offset + stride * y, stride);
  int32_t negative = -h;
  // A negative height marks rows stored top down. The image must still report 4, the height
  // without its sign.
  memcpy(flipped.data() + 22, &negative, 4);
  OsImage* a = from_memory(bytes);
  OsImage* b = from_memory(flipped);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->picture_height, 4);
  EXPECT_EQ(mismatches(b, source(5, 4, false)), std::vector<std::string>{});
  EXPECT_EQ(mismatches(a, source(5, 4, false)), std::vector<std::string>{});
  OSIMAGEDESTROY(a);
  OSIMAGEDESTROY(b);
}

// A small bitmap file of our own: w x h, bpp bits, colours-used field.
std::string bmp_file(int w, int h, int bpp, int header = 40, DWORD used = 0) {
  // Up to 8 bits, no count given means a full table: 1 << 8 is 256 entries. At 24 bits there is a
  // table only when a count is asked for.
  int colours = bpp <= 8 ? (used ? static_cast<int>(used) : 1 << bpp) : static_cast<int>(used);
  // A Windows header is followed by 4-byte colour entries, a core header by 3-byte ones without
  // the spare byte.
  int entry = header == 40 ? 4 : 3;
  // Rows are rounded up to whole 32-bit units: 3 pixels at 24 bits are 72 bits, (72 + 31) / 32 is
  // 3 units, so 12 bytes.
  size_t stride = (static_cast<size_t>(bpp) * w + 31) / 32 * 4;
  // For 8 bits and a 40-byte header this is 14 + 40 + 1024 = 1078, a sum that tests below write
  // out to reach the first pixel.
  uint32_t offset = 14 + header + colours * entry;
  uint32_t size = offset + static_cast<uint32_t>(stride * h);
  // Zero filling settles the fields not written below: the compression is BI_RGB (0) and every
  // pixel of a table bitmap has index 0.
  std::string b(size, '\0');
  b[0] = 'B';
  b[1] = 'M';
  memcpy(&b[2], &size, 4);
  memcpy(&b[10], &offset, 4);
  memcpy(&b[14], &header, 4);
  if (header == 40) {
    int32_t w32 = w, h32 = h;
    WORD planes = 1, bits = static_cast<WORD>(bpp);
    memcpy(&b[18], &w32, 4);
    memcpy(&b[22], &h32, 4);
    memcpy(&b[26], &planes, 2);
    memcpy(&b[28], &bits, 2);
    memcpy(&b[46], &used, 4);
  } else {
    // A core header holds width and height as 16-bit values, so the later fields sit at other
    // places. It has no colours-used field, and a count passed in changes just the size of the
    // table.
    WORD w16 = static_cast<WORD>(w), h16 = static_cast<WORD>(h), planes = 1, bits = static_cast<WORD>(bpp);
    memcpy(&b[18], &w16, 2);
    memcpy(&b[20], &h16, 2);
    memcpy(&b[22], &planes, 2);
    memcpy(&b[24], &bits, 2);
  }
  // Entries are stored blue, green, red, so byte 2 is red. Entry i becomes RGB(i, 0, 0), and a
  // drawn pixel tells which index it came from.
  for (int i = 0; i < colours; ++i) b[14 + header + i * entry + 2] = static_cast<char>(i);   // red i
  return b;
}

// The three loads depend on their order. The list of two must fail while the context knows no
// library, the single library then makes itself known, and the same list of two succeeds
// afterwards.
TEST_F(Pictures, WithAnObjectManagerContextTheContextsKnownLibrariesAreSearched) {
  std::string bytes = bmp_file(3, 2, 24);
  pictest::LibWriter lw;
  ASSERT_TRUE(lw.write(dir_.file("a.kvl"), {{"other", "x"}}));
  ASSERT_TRUE(lw.write(dir_.file("b.kvl"), {{"known.bmp", bytes}}));
  std::string a = dir_.file("a.kvl"), b = dir_.file("b.kvl");
  LPSTR both[] = {a.data(), b.data(), nullptr};
  LPSTR only_b[] = {b.data(), nullptr};
  static int context;   // any address names an object-manager context to the library manager
  // Same load each time, apart from the library list; the last field of the picture info carries
  // the context's address.
  auto load = [&](LPSTR* libs) {
    info_ = OsPictureInfo{"known.bmp", libs, 0, OSIMAGE_OWNSIZE, 0, &context};
    OsImageDesc d{ctx_, 1, 0, &info_, 0, 0, 0, 0};
    return OSIMAGECREATE(&d);
  };
  ASSERT_EQ(chdir(dir_.path().c_str()), 0);
  // Two libraries: only those the context knows are searched, and it knows none yet.
  EXPECT_EQ(load(both), nullptr);
  // One library: opened for the context (which now knows it).
  OsImage* im = load(only_b);
  ASSERT_NE(im, nullptr);
  EXPECT_EQ(im->picture_width, 3);
  OSIMAGEDESTROY(im);
  im = load(both);
  EXPECT_NE(im, nullptr) << "found among the context's known libraries";
  OSIMAGEDESTROY(im);
  ASSERT_EQ(chdir("/"), 0);
}

// Checks the number of palette entries per bitmap kind, and for true colour the values of two
// entries. The 8-bit case shows that the colours-used field decides, giving 5 and not 256.
TEST_F(Pictures, PalettesFollowTheColourTableOrTheSpreadForTrueColour) {
  struct Case {
    const char* what;
    std::string bytes;
    UINT entries;
  } cases[] = {{"4-bit core header", bmp_file(3, 2, 4, 12), 16},
               {"8 bits, 5 colours used", bmp_file(3, 2, 8, 40, 5), 5},
               {"24 bits", bmp_file(3, 2, 24), 256},
               {"1 bit", bmp_file(3, 2, 1), 2}};
  for (Case& c : cases) {
    OsImage* im = from_memory(c.bytes);
    ASSERT_NE(im, nullptr) << c.what;
    ASSERT_NE(im->palette, 0) << c.what;
    // With a null buffer GetPaletteEntries returns the number of entries.
    EXPECT_EQ(GetPaletteEntries(im->palette, 0, 0, nullptr), c.entries) << c.what;
    PALETTEENTRY e[2];
    // The smaller palettes have no entry 9 or are not examined here; the result is used in the
    // 256-entry case alone. There 9 is 1 + 1 * 8, so red and green are one step up and blue is
    // still 0.
    GetPaletteEntries(im->palette, 9, 1, e);
    if (c.entries == 256) {
      // Red changes fastest in steps of 32, then green, then blue by 64.
      EXPECT_EQ(e[0].peRed, 32);
      EXPECT_EQ(e[0].peGreen, 32);
      EXPECT_EQ(e[0].peBlue, 0);
      GetPaletteEntries(im->palette, 255, 1, e);
      // The last entry has the top step of each channel: 7 * 32 for red and for green, 3 * 64 for
      // blue.
      EXPECT_EQ(e[0].peRed + e[0].peGreen + e[0].peBlue, 224 + 224 + 192);
    }
    HDC dc = GetDC(0);
    // OSIMAGEPALETTE returns the palette that was selected before. The second call therefore hands
    // back the one the first selected, and the first result is what must be put back.
    HPALETTE old = OSIMAGEPALETTE(im, dc, 0);
    EXPECT_EQ(OSIMAGEPALETTE(im, dc, 0), im->palette) << "the image's palette was selected";
    // The old palette goes back before the image is destroyed, so the DC is not left holding the
    // image's palette.
    SelectPalette(dc, old, FALSE);
    ReleaseDC(0, dc);
    OSIMAGEDESTROY(im);
  }
}

TEST_F(Pictures, DamagedBitmapFilesLoadNothingAndLeaveNothingBehind) {
  // The base file is 1078 + 3 rows of 4 bytes = 1090 bytes. Most cases change a single field of
  // it, so a refusal can be traced to that field.
  std::string good = bmp_file(4, 3, 8);
  // Takes the file by value and returns the edited copy, so good stays intact for the next case.
  // Offsets used below: 2 file size, 10 bits offset, 14 header size, 18 width, 22 height, 30
  // compression, 46 colours used.
  auto put32 = [](std::string b, size_t at, uint32_t v) {
    memcpy(&b[at], &v, 4);
    return b;
  };
  auto put16 = [](std::string b, size_t at, uint16_t v) {
    memcpy(&b[at], &v, 2);
    return b;
  };
  uint32_t offset = 14 + 40 + 1024;
  // Cases that shorten the data also correct the size field; otherwise the file size check would
  // refuse them before the rows are looked at. The core header file has its bits at 14 + 12 + 768
  // = 794, so 798 bytes hold one of its three 4-byte rows.
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"shorter than the file header", good.substr(0, 13)},
      {"not BM", "XM" + good.substr(2)},
      {"file size equal to the bits offset", put32(good, 2, offset)},
      {"file size past the data", put32(good, 2, static_cast<uint32_t>(good.size()) + 1)},
      {"bits offset past the data", put32(good, 10, static_cast<uint32_t>(good.size()) + 4)},
      {"bits offset inside the colour table", put32(good, 10, 14 + 40 + 100)},
      {"bits offset inside the header", put32(good, 10, 20)},
      {"a 108-byte header", put32(good, 14, 108)},
      {"a 16-byte header", put32(good, 14, 16)},
      {"zero planes", put16(good, 26, 0)},
      {"16 bits a pixel", put16(good, 28, 16)},
      {"zero width", put32(good, 18, 0)},
      {"width x bits overflowing 32 bits", put32(good, 18, 0x7FFFFFFF)},
      {"height past the bits", put32(good, 22, 4000)},
      {"zero height", put32(good, 22, 0)},
      {"300 colours used at 8 bits", put32(good, 46, 300)},
      {"RLE4", put32(good, 30, BI_RLE4)},
      {"bits cut short", put32(good.substr(0, good.size() - 1), 2, static_cast<uint32_t>(good.size() - 1))},
      {"a core header's rows past the data", put32(bmp_file(4, 3, 8, 12).substr(0, 798), 2, 798)},
      {"RLE8 at 24 bits", put32(bmp_file(4, 3, 24), 30, BI_RLE8)},
      {"24 bits with 300 colours used", put32(bmp_file(4, 3, 24), 46, 300)},
  };
  // Counted before the loads and compared after them: a refused file must not leave a bitmap or
  // palette behind, which the context's block count would not reveal.
  unsigned live = w16::gdi_live_objects();
  for (const Case& c : cases) {
    EXPECT_EQ(from_memory(c.bytes), nullptr) << c.what;
    EXPECT_EQ(ctx_->live_blocks, 0) << c.what;
  }
  EXPECT_EQ(w16::gdi_live_objects(), live);
  // Shows that the base file itself is acceptable, so the refusals above come from the damage.
  OsImage* ok = from_memory(good);
  EXPECT_NE(ok, nullptr) << "the undamaged file loads";
  OSIMAGEDESTROY(ok);
}

TEST_F(Pictures, NamesAreTrimmedAndBlankOrMissingNamesLoadNothing) {
  pictest::spit(dir_.file("p.bmp"), bmp_file(2, 2, 24));
  for (const char* bad : {"", "   ", " p.bmp"}) EXPECT_EQ(create(bad), nullptr) << "'" << bad << "'";
  EXPECT_EQ(create(dir_.file("missing.bmp")), nullptr);
  OsImage* im = create(dir_.file("p.bmp") + "   ");
  ASSERT_NE(im, nullptr) << "trailing blanks are removed";
  // The mark that create put into the descriptor arrives in the image.
  EXPECT_EQ(im->word1, 7);
  // Kind 0 is a bitmap; the metafile test expects 1.
  EXPECT_EQ(im->kind, 0);
  OSIMAGEDESTROY(im);
  // Destroying a null image must be harmless.
  OSIMAGEDESTROY(nullptr);
  // Any extension but "wmf" is read as a bitmap.
  pictest::spit(dir_.file("p.PIC"), bmp_file(2, 2, 24));
  im = create(dir_.file("p.PIC"));
  EXPECT_NE(im, nullptr);
  OSIMAGEDESTROY(im);
}

// Loads the same 2 x 2 bitmap with a requested size of 10 x 6, once keeping its own size and once
// stretched, and tells the two apart by a single red pixel.
TEST_F(Pictures, ImagesAreStretchedToTheAskedSizeUnlessTheyKeepTheirOwn) {
  std::string bytes = bmp_file(2, 2, 8);
  // Rows are stored bottom up, so the first byte after the colour table, at 1078, is the
  // bottom-left pixel.
  bytes[14 + 40 + 1024] = 3;   // bottom-left pixel: colour 3 (red 3)
  pictest::spit(dir_.file("s.bmp"), bytes);
  OsImage* own = create(dir_.file("s.bmp"), OSIMAGE_OWNSIZE, 10, 6);
  OsImage* fit = create(dir_.file("s.bmp"), 0, 10, 6);
  ASSERT_NE(own, nullptr);
  ASSERT_NE(fit, nullptr);
  EXPECT_EQ(own->width, 2);
  EXPECT_EQ(own->height, 2);
  EXPECT_EQ(fit->width, 10);
  BITMAP bm;
  GetObject(fit->bitmap, sizeof bm, &bm);
  EXPECT_EQ(bm.bmWidth, 10);
  EXPECT_EQ(bm.bmHeight, 6);
  Canvas c(12, 8);
  OSIMAGEDRAW(fit, c.dc, 0, 0);
  // Stretching 2 x 2 to 10 x 6 turns each pixel into a block of 5 x 3. The red one covers x 0..4
  // and y 3..5, so (0, 5) and (4, 3) are in it, (5, 3) is in its black neighbour, and (10, 0) lies
  // beside the picture.
  EXPECT_EQ(c.at(0, 5), RGB(3, 0, 0));
  EXPECT_EQ(c.at(4, 3), RGB(3, 0, 0));
  EXPECT_EQ(c.at(5, 3), RGB(0, 0, 0));
  EXPECT_EQ(c.at(10, 0), RGB(255, 255, 255));
  // The unstretched image covers just the 2 x 2 pixels at the corner, with its red pixel at (0,
  // 1).
  OSIMAGEDRAW(own, c.dc, 0, 0);
  EXPECT_EQ(c.at(0, 1), RGB(3, 0, 0));
  EXPECT_EQ(c.at(0, 3), RGB(3, 0, 0)) << "the fitted picture is still there below";
  OSIMAGEDESTROY(own);
  OSIMAGEDESTROY(fit);
}

TEST_F(Pictures, PrintingNeedsTheKeptBits) {
  std::string bytes = bmp_file(2, 2, 24);
  // A 24-bit pixel is stored blue, green, red; the rows begin at byte 54 as there is no colour
  // table, so the red byte is at 56.
  bytes[14 + 40 + 2] = '\x7F';   // bottom-left pixel red 127
  pictest::spit(dir_.file("k.bmp"), bytes);
  OsImage* kept = create(dir_.file("k.bmp"), OSIMAGE_OWNSIZE);
  // With OSIMAGE_NOKEEPBITS the image gives up its bits and header after loading and keeps the
  // bitmap. Printing works from the former, drawing from the latter.
  OsImage* dropped = create(dir_.file("k.bmp"), OSIMAGE_OWNSIZE | OSIMAGE_NOKEEPBITS);
  ASSERT_NE(kept, nullptr);
  ASSERT_NE(dropped, nullptr);
  EXPECT_EQ(dropped->bits, nullptr);
  EXPECT_EQ(dropped->info, nullptr);
  HDC printer = CreateDC("PSCRIPT", "Printer", "LPT1:", nullptr);
  ASSERT_NE(printer, 0);
  EXPECT_EQ(OSIMAGEPRINT(kept, printer, 100, 100), 1);
  // The picture is two rows high, so its bottom-left pixel lands one row below the print position.
  EXPECT_EQ(GetPixel(printer, 100, 101), RGB(127, 0, 0));
  EXPECT_EQ(OSIMAGEPRINT(dropped, printer, 200, 200), 0);
  // A refused print must leave the paper white.
  EXPECT_EQ(GetPixel(printer, 200, 201), RGB(255, 255, 255));
  EXPECT_EQ(OSIMAGEDRAW(dropped, printer, 300, 300), 1) << "drawing needs only the bitmap";
  DeleteDC(printer);
  OSIMAGEDESTROY(kept);
  OSIMAGEDESTROY(dropped);
}

// A placeable metafile of our own: a box of (0, 0)-(w, h) units with a red
// rectangle filling its right half.
std::string placeable_wmf(int16_t w, int16_t h) {
  // The nine-word metafile header: type, header size in words, version, file size (two words),
  // number of objects, largest record (two words) and parameters. Words 3 and 5 are filled in once
  // the records are there.
  std::vector<WORD> r = {1, 9, 0x300, 0, 0, 1, 0, 0, 0};
  // Appends a record: its length in words as a 32-bit value, the function number and the
  // parameters. The length counts its own three leading words, so a record with four parameters
  // has length 7.
  auto rec = [&](WORD fn, std::vector<WORD> p) {
    r.push_back(static_cast<WORD>(3 + p.size()));
    r.push_back(0);
    r.push_back(fn);
    r.insert(r.end(), p.begin(), p.end());
  };
  rec(META_CREATEBRUSHINDIRECT, {BS_SOLID, 0x00FF, 0, 0});
  rec(META_SELECTOBJECT, {0});
  rec(META_CREATEPENINDIRECT, {PS_NULL, 0, 0, 0, 0});
  rec(META_SELECTOBJECT, {1});
  // Metafile records hold the arguments in reverse order: bottom, right, top, left. For a width of
  // 1000 the rectangle starts at 500.
  rec(META_RECTANGLE, {static_cast<WORD>(h + 1), static_cast<WORD>(w + 1), 0, static_cast<WORD>(w / 2)});
  rec(META_EOF, {});
  // The brush and the pen take object slots 0 and 1, hence two objects.
  r[5] = 2;
  // Total length in words, taken after the last record: 9 + 7 + 4 + 8 + 4 + 7 + 3 = 42.
  r[3] = static_cast<WORD>(r.size());
  // The 22-byte placeable header goes in front: the key at 0, the frame at 6 and the units per
  // inch at 14. The remaining fields, the checksum among them, stay zero, and the loader is
  // expected to accept that.
  std::string b(22, '\0');
  uint32_t key = OSIMAGE_PLACEABLE_KEY;
  memcpy(&b[0], &key, 4);
  int16_t box[4] = {0, 0, w, h};
  memcpy(&b[6], box, 8);
  WORD inch = 1440;
  memcpy(&b[14], &inch, 2);
  b.append(reinterpret_cast<const char*>(r.data()), r.size() * 2);
  return b;
}

TEST_F(Pictures, APlaceableMetafilePlaysIntoTheImagesRectangle) {
  pictest::spit(dir_.file("box.wmf"), placeable_wmf(1000, 500));
  // The file was written as box.wmf. The different case shows that neither finding the file nor
  // recognising the extension depends on it.
  OsImage* im = create(dir_.file("box.WMF"), 0, 40, 20);
  ASSERT_NE(im, nullptr);
  EXPECT_EQ(im->kind, 1);
  EXPECT_TRUE(im->flags & OSIMAGE_METAFILE);
  EXPECT_EQ(im->metafile->width, 200);
  EXPECT_EQ(im->metafile->height, 100);
  EXPECT_EQ(im->picture_height, 100);
  Canvas c(60, 40);
  // The return value is 0 even though the picture appears, so a caller cannot take 0 as a sign
  // that nothing was painted.
  EXPECT_EQ(OSIMAGEDRAW(im, c.dc, 10, 10), 0) << "a metafile is played, not drawn";
  // Units (500..1000, 0..500) land at x 30..50, y 10..30.
  EXPECT_EQ(c.at(31, 11), RGB(255, 0, 0));
  EXPECT_EQ(c.at(49, 29), RGB(255, 0, 0));
  // The metafile paints nothing in its left half, so the canvas shows through there.
  EXPECT_EQ(c.at(28, 20), RGB(255, 255, 255));
  EXPECT_EQ(c.at(51, 20), RGB(255, 255, 255));
  EXPECT_EQ(c.at(40, 31), RGB(255, 255, 255));
  EXPECT_EQ(GetMapMode(c.dc), MM_TEXT) << "the DC's state is restored";
  EXPECT_EQ(OSIMAGEPRINT(im, c.dc, 0, 0), 0);
  // The enumeration call-back plays record by record.
  Canvas e(60, 40);
  // The metafile sets no mapping of its own, so the caller must. At 25 units a pixel the red half,
  // units 500..1000 by 0..500, covers x 20..40 and y 0..20, with (30, 10) in its middle.
  SetMapMode(e.dc, MM_ANISOTROPIC);
  SetWindowExt(e.dc, 25, 25);
  EXPECT_TRUE(EnumMetaFile(e.dc, im->metafile->handle, reinterpret_cast<MFENUMPROC>(OSIMAGEMETAENUMPROC), 0));
  SetMapMode(e.dc, MM_TEXT);
  EXPECT_EQ(e.at(30, 10), RGB(255, 0, 0));
  OSIMAGEDESTROY(im);

  std::string good = placeable_wmf(100, 100);
  // Overwrites n bytes at a position with the low bytes of v, in a fresh copy. The frame's right
  // and bottom edges are at 10 and 12, and the metafile header begins at 22.
  auto damaged = [&](size_t at, uint32_t v, size_t n) {
    std::string b = good;
    memcpy(&b[at], &v, n);
    return b;
  };
  // The oversized length sets the high word too, giving 65576 words. A file of 30 bytes ends
  // inside the second header, since the two headers take 22 + 18 = 40.
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {{"no placeable key", damaged(0, 0x12345678, 4)},
               {"zero-width frame", damaged(10, 0, 2)},
               {"zero-height frame", damaged(12, 0, 2)},
               {"size past the data", damaged(22 + 6, 0x10000 + 40, 4)},
               {"header of 8 words", damaged(22 + 2, 8, 2)},
               {"cut short", good.substr(0, good.size() - 2)},
               {"shorter than both headers", good.substr(0, 30)}};
  for (const Case& c2 : cases) {
    pictest::spit(dir_.file("bad.wmf"), c2.bytes);
    EXPECT_EQ(create(dir_.file("bad.wmf")), nullptr) << c2.what;
  }
}

TEST_F(Pictures, CheckBoxCellsOfBothBitmapsOnABackgroundColour) {
  int16_t h = 0, w = 0;
  OSLOADCHECKBOXBITMAPSIZE(&h, &w);
  EXPECT_EQ(h, 13);
  EXPECT_EQ(w, 13);
  // Both results are optional.
  OSLOADCHECKBOXBITMAPSIZE(nullptr, nullptr);
  const COLORREF yellow = RGB(255, 255, 0);
  // The last argument picks the bitmap the cell is cut from. The two are told apart by the cell
  // width, 14 against 13.
  for (int own : {0, 1}) {
    HBITMAP cell = OSLOADCHECKBOXBITMAP(1, 0, yellow, static_cast<int16_t>(own));
    ASSERT_NE(cell, 0);
    BITMAP bm;
    GetObject(cell, sizeof bm, &bm);
    EXPECT_EQ(bm.bmWidth, own ? 14 : 13);
    EXPECT_EQ(bm.bmHeight, 13);
    HDC dc = CreateCompatibleDC(0);
    HGDIOBJ old = SelectObject(dc, cell);
    EXPECT_EQ(GetPixel(dc, 0, 0), RGB(0, 0, 0)) << "the box's frame";
    EXPECT_EQ(GetPixel(dc, 6, 6), RGB(0, 0, 0)) << "the check mark";
    EXPECT_EQ(GetPixel(dc, 3, 2), yellow) << "the white inside shows the colour";
    // The cell is taken out of the DC first, because a bitmap should not be deleted while it is
    // selected.
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(cell);
  }
  // An index past the last cell, in either direction, gives no bitmap.
  EXPECT_EQ(OSLOADCHECKBOXBITMAP(4, 0, yellow, 1), 0);
  EXPECT_EQ(OSLOADCHECKBOXBITMAP(0, 3, yellow, 0), 0);
}

TEST_F(Pictures, TheScreensPictureKeepsItsBitsAndAnUnknownWindowGivesNone) {
  // No name and no library: the picture comes from the screen. Flags of 0 leave out
  // OSIMAGE_NOKEEPBITS, so the bits can be examined below.
  info_ = OsPictureInfo{nullptr, nullptr, 0, 0, 0, nullptr};
  OsImageDesc d{ctx_, 1, 0, &info_, 0, 0, 0, 0};
  HDC screen = GetDC(0);
  // A colour with three different channels marks one screen pixel, which is then looked up in the
  // image's raw bits.
  SetPixel(screen, 5, 7, RGB(12, 34, 56));
  ReleaseDC(0, screen);
  OsImage* im = OSIMAGECREATEWINDOW(&d, 0);
  ASSERT_NE(im, nullptr);
  EXPECT_EQ(im->width, 1024);
  EXPECT_EQ(im->height, 768);
  EXPECT_EQ(im->info->bmiHeader.biBitCount, 24);
  // Rows are stored bottom up, so screen row 7 is stored row 760. A row is 1024 * 3 = 3072 bytes,
  // already a multiple of 4, and needs no padding.
  const BYTE* row = static_cast<const BYTE*>(im->bits) + 1024 * 3 * (767 - 7);
  // Blue comes first within a pixel, so red is at byte 2 and blue at byte 0.
  EXPECT_EQ(row[5 * 3 + 2], 12);
  EXPECT_EQ(row[5 * 3 + 0], 56);
  EXPECT_EQ(im->palette, 0) << "a true-colour screen has no palette";
  OSIMAGEDESTROY(im);
  EXPECT_EQ(OSIMAGECREATEWINDOW(&d, 0x7777), nullptr);
  // A window: its screen rectangle, clipped to the screen; none while hidden.
  HWND shown = CreateWindow("static", "", WS_POPUP | WS_VISIBLE, 1000, 100, 50, 40, 0, 0, 1, nullptr);
  HWND hidden = CreateWindow("static", "", WS_POPUP, 10, 10, 50, 40, 0, 0, 1, nullptr);
  im = OSIMAGECREATEWINDOW(&d, shown);
  ASSERT_NE(im, nullptr);
  // The window spans x 1000..1050 on a screen 1024 wide, which leaves 24 columns. Its rows
  // 100..140 are all on the screen, so the height stays 40.
  EXPECT_EQ(im->width, 24);
  EXPECT_EQ(im->height, 40);
  EXPECT_EQ(im->picture_width, 24);
  OSIMAGEDESTROY(im);
  EXPECT_EQ(OSIMAGECREATEWINDOW(&d, hidden), nullptr);
  DestroyWindow(shown);
  DestroyWindow(hidden);
}

// Damage of every kind at random places (a fixed seed): whatever the
// loaders are given, they answer an image or null, and an image draws;
// nothing is left behind either way (checked under the sanitizers).
TEST_F(Pictures, RandomlyDamagedFilesNeverCrashOrLeak) {
  std::mt19937 random(1124);
  std::string rle;
  {
    // A small RLE8 bitmap of our own: 4 x 2, runs and a literal run.
    std::string b = bmp_file(4, 2, 8);
    // RLE8 data for two rows: two pixels of 1, two of 2, end of line; then a literal run of four
    // pixels, 5 6 7 8, and the end-of-bitmap mark. The literal run has an even length and needs no
    // padding byte.
    const char bits[] = {2, 1, 2, 2, 0, 0, 0, 4, 5, 6, 7, 8, 0, 1};
    // Replaces the plain rows after the colour table. The file becomes 1078 + 14 = 1092 bytes, so
    // the size, compression and image size fields are rewritten to agree.
    b = b.substr(0, 14 + 40 + 1024) + std::string(bits, sizeof bits);
    uint32_t size = static_cast<uint32_t>(b.size()), rle8 = BI_RLE8, image = sizeof bits;
    memcpy(&b[2], &size, 4);
    memcpy(&b[30], &rle8, 4);
    memcpy(&b[34], &image, 4);
    rle = b;
  }
  // One seed for each table depth, one for true colour and one compressed, so the damage reaches
  // the different decoding paths.
  const std::string seeds[] = {bmp_file(5, 3, 1), bmp_file(5, 3, 4, 12), bmp_file(5, 3, 8, 40, 7),
                               bmp_file(5, 3, 24), rle};
  Canvas c(64, 64);
  // Taken after the canvas exists, so that the canvas's own objects are in both counts.
  unsigned live = w16::gdi_live_objects();
  // Makes one to four edits: overwrite a byte, cut the data off, flip a bit, or insert up to eight
  // equal bytes. A cut at position 0 empties the data, and the loop then stops, as a remainder by
  // size 0 is undefined.
  auto mutate = [&](std::string b) {
    int edits = 1 + static_cast<int>(random() % 4);
    for (int i = 0; i < edits && !b.empty(); ++i) {
      size_t at = random() % b.size();
      switch (random() % 4) {
        case 0: b[at] = static_cast<char>(random()); break;
        case 1: b.resize(at); break;
        case 2: b[at] = static_cast<char>(b[at] ^ (1 << (random() % 8))); break;
        default: b.insert(at, 1 + random() % 8, static_cast<char>(random())); break;
      }
    }
    return b;
  };
  for (int round = 0; round < 3000; ++round) {
    std::string b = mutate(seeds[round % 5]);
    // Flags of 0 and a size of 8 x 8 send the survivors through stretching as well.
    OsImage* im = from_memory(b, 0, 8, 8);
    if (im) {
      OSIMAGEDRAW(im, c.dc, 0, 0);
      OSIMAGEDESTROY(im);
    }
    // A fatal check, so the run stops at the round that left a block behind; later rounds would
    // fail with it and hide the cause.
    ASSERT_EQ(ctx_->live_blocks, 0) << "round " << round;
  }
  std::string wmf = placeable_wmf(300, 200);
  for (int round = 0; round < 400; ++round) {
    // Metafiles are recognised by their extension, so these go through a file.
    pictest::spit(dir_.file("m.wmf"), mutate(wmf));
    OsImage* im = create(dir_.file("m.wmf"), 0, 30, 20);
    if (im) {
      OSIMAGEDRAW(im, c.dc, 0, 0);
      OSIMAGEDESTROY(im);
    }
    ASSERT_EQ(ctx_->live_blocks, 0) << "round " << round;
  }
  // Covers both loops: bitmaps, palettes and metafile objects must be back to the starting count.
  EXPECT_EQ(w16::gdi_live_objects(), live);
}

}  // namespace
