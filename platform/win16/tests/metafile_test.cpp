// Metafiles: what SetMetaFileBits accepts, the records played into a DC,
// enumeration with PlayMetaFileRecord, and damaged records.
#include <gtest/gtest.h>
#include <string.h>

#include <random>
#include <vector>

#include "gdi_support.h"
#include "win16/draw2.h"
#include "win16/gdi.h"
#include "win16/kernel.h"
#include "win16/screenshot.h"

namespace {

using gditest::Canvas;

// Writes a standard metafile record by record (parameters in stored order).
struct MetaWriter {
  std::vector<WORD> words = std::vector<WORD>(9, 0);
  WORD objects = 0;
  void rec(WORD function, std::vector<WORD> params) {
    DWORD size = static_cast<DWORD>(3 + params.size());
    words.push_back(static_cast<WORD>(size));
    words.push_back(static_cast<WORD>(size >> 16));
    words.push_back(function);
    words.insert(words.end(), params.begin(), params.end());
  }
  static WORD w(int v) { return static_cast<WORD>(v); }
  void brush(COLORREF c) { rec(META_CREATEBRUSHINDIRECT, {BS_SOLID, w(c & 0xFFFF), w(c >> 16), 0}); }
  void pen(COLORREF c) { rec(META_CREATEPENINDIRECT, {PS_SOLID, 1, 0, w(c & 0xFFFF), w(c >> 16)}); }
  void rectangle(int l, int t, int r, int b) { rec(META_RECTANGLE, {w(b), w(r), w(t), w(l)}); }
  std::vector<BYTE> finish() {
    rec(META_EOF, {});
    words[0] = 1;
    words[1] = 9;
    words[2] = 0x300;
    words[3] = static_cast<WORD>(words.size());
    words[4] = static_cast<WORD>(words.size() >> 16);
    words[5] = objects;
    std::vector<BYTE> bytes(words.size() * 2);
    memcpy(bytes.data(), words.data(), bytes.size());
    return bytes;
  }
};

HGLOBAL global_of(const std::vector<BYTE>& bytes, size_t extra = 0) {
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, static_cast<DWORD>(bytes.size() + extra));
  memcpy(GlobalLock(h), bytes.data(), bytes.size());
  GlobalUnlock(h);
  return h;
}

std::vector<BYTE> two_rectangles() {
  MetaWriter m;
  m.objects = 2;
  m.brush(gditest::kRed);   // slot 0
  m.pen(gditest::kBlue);    // slot 1
  m.rec(META_SELECTOBJECT, {0});
  m.rec(META_SELECTOBJECT, {1});
  m.rectangle(10, 10, 30, 20);
  m.rec(META_DELETEOBJECT, {0});
  m.brush(gditest::kGrey);  // slot 0 again
  m.rec(META_SELECTOBJECT, {0});
  m.rectangle(0, 30, 10, 40);
  return m.finish();
}

TEST(MetaFile, RecordsDrawWithTheDCsMappingAndTheDCsObjectsComeBack) {
  HMETAFILE mf = SetMetaFileBits(global_of(two_rectangles()));
  ASSERT_NE(mf, 0);
  Canvas c(40, 40);
  unsigned before = w16::gdi_live_objects();
  HGDIOBJ pen = SelectObject(c.dc, GetStockObject(BLACK_PEN));
  SelectObject(c.dc, pen);
  // Units halved: the metafile's (10, 10)-(30, 20) lands at (5, 5)-(15, 10).
  SetMapMode(c.dc, MM_ANISOTROPIC);
  SetWindowExt(c.dc, 2, 2);
  SetViewportExt(c.dc, 1, 1);
  EXPECT_TRUE(PlayMetaFile(c.dc, mf));
  SetMapMode(c.dc, MM_TEXT);
  EXPECT_EQ(GetPixel(c.dc, 5, 5), gditest::kBlue);      // the pen's outline
  EXPECT_EQ(GetPixel(c.dc, 10, 7), gditest::kRed);      // the first brush inside
  EXPECT_EQ(GetPixel(c.dc, 16, 7), gditest::kWhite);    // outside
  EXPECT_EQ(GetPixel(c.dc, 2, 17), gditest::kGrey);     // the second brush
  EXPECT_EQ(SelectObject(c.dc, GetStockObject(BLACK_PEN)), pen);
  EXPECT_EQ(w16::gdi_live_objects(), before) << "the played objects are deleted";
  EXPECT_TRUE(DeleteMetaFile(mf));
  EXPECT_FALSE(DeleteMetaFile(mf));
}

int16_t count_and_play(HDC dc, HANDLETABLE* table, METARECORD* rec, int16_t objects, LPARAM data) {
  auto* seen = reinterpret_cast<std::vector<WORD>*>(data);
  seen->push_back(rec->rdFunction);
  PlayMetaFileRecord(dc, table, rec, static_cast<UINT>(objects));
  return rec->rdFunction == META_DELETEOBJECT ? 0 : 1;   // stops there
}

TEST(MetaFile, EnumerationHandsEveryRecordAndStopsOnZero) {
  HMETAFILE mf = SetMetaFileBits(global_of(two_rectangles()));
  ASSERT_NE(mf, 0);
  Canvas c(40, 40);
  std::vector<WORD> seen;
  EXPECT_FALSE(EnumMetaFile(c.dc, mf, count_and_play, reinterpret_cast<LPARAM>(&seen)));
  EXPECT_EQ(seen, (std::vector<WORD>{META_CREATEBRUSHINDIRECT, META_CREATEPENINDIRECT, META_SELECTOBJECT,
                                     META_SELECTOBJECT, META_RECTANGLE, META_DELETEOBJECT}));
  EXPECT_EQ(GetPixel(c.dc, 20, 15), gditest::kRed);
  EXPECT_EQ(GetPixel(c.dc, 5, 35), gditest::kWhite) << "the walk stopped before the second rectangle";
  DeleteMetaFile(mf);
}

TEST(MetaFile, BlocksThatHoldNoSoundMetafileAreRefusedAndStayTheCallers) {
  std::vector<BYTE> good = two_rectangles();
  struct Case {
    const char* what;
    size_t at;
    WORD value;
  } cases[] = {{"type 3", 0, 3}, {"header of 8 words", 2, 8}, {"version 0x200", 4, 0x200},
               {"size past the block", 6, 0xFFFF}, {"size past the block (high word)", 8, 1},
               {"size under the header", 6, 8}};
  for (const Case& c : cases) {
    std::vector<BYTE> bad = good;
    bad[c.at] = static_cast<BYTE>(c.value);
    bad[c.at + 1] = static_cast<BYTE>(c.value >> 8);
    HGLOBAL h = global_of(bad);
    EXPECT_EQ(SetMetaFileBits(h), 0) << c.what;
    EXPECT_EQ(GlobalFree(h), 0) << c.what;   // still a live block of the caller
  }
}

TEST(MetaFile, ARecordThatRunsPastTheMetafileEndsThePlayback) {
  MetaWriter m;
  m.objects = 1;
  m.brush(gditest::kRed);
  m.rec(META_SELECTOBJECT, {0});
  m.rectangle(0, 0, 10, 10);
  size_t broken = m.words.size();
  m.rectangle(10, 10, 20, 20);
  std::vector<BYTE> bytes = m.finish();
  bytes[broken * 2] = 0xF0;   // the second rectangle claims 240 words
  HMETAFILE mf = SetMetaFileBits(global_of(bytes));
  ASSERT_NE(mf, 0);
  Canvas c(20, 20);
  EXPECT_FALSE(PlayMetaFile(c.dc, mf));
  EXPECT_EQ(GetPixel(c.dc, 5, 5), gditest::kRed);
  EXPECT_EQ(GetPixel(c.dc, 15, 15), gditest::kWhite);
  DeleteMetaFile(mf);
}

TEST(MetaFile, TextPolylinesAndShortRecordsAreReadWithinTheirParameters) {
  MetaWriter m;
  m.rec(META_SETTEXTCOLOR, {0x00FF, 0});   // red
  m.rec(META_SETBKMODE, {TRANSPARENT});
  m.rec(META_TEXTOUT, {3, 'A' | ('B' << 8), 'C', 2, 4});   // "ABC" at (4, 2)
  m.rec(META_POLYLINE, {2, 0, 30, 20, 30});                 // (0, 30) to (20, 30)
  m.rec(META_RECTANGLE, {5, 5});                            // short: not played
  HMETAFILE mf = SetMetaFileBits(global_of(m.finish()));
  ASSERT_NE(mf, 0);
  Canvas c(40, 40);
  EXPECT_TRUE(PlayMetaFile(c.dc, mf));
  int red = 0;
  for (int y = 2; y < 18; ++y)
    for (int x = 4; x < 28; ++x) red += GetPixel(c.dc, static_cast<int16_t>(x), static_cast<int16_t>(y)) == gditest::kRed;
  EXPECT_GT(red, 10) << "the text was drawn";
  EXPECT_EQ(GetPixel(c.dc, 10, 30), gditest::kBlack);
  EXPECT_EQ(GetPixel(c.dc, 0, 0), gditest::kWhite);
  DeleteMetaFile(mf);
}

TEST(MetaFile, StretchedDIBRecordsDrawTheirBits) {
  // A 2 x 1 DIB of 24 bits (red, then blue) stretched to 4 x 2 at (1, 1).
  std::vector<WORD> dib(20 + 4, 0);
  dib[0] = 40;
  dib[2] = 2;   // width
  dib[4] = 1;   // height
  dib[6] = 1;   // planes
  dib[7] = 24;
  dib[21] = 0xFFFF;   // bytes 00 00 FF | FF 00 00: red, then blue
  std::vector<WORD> params = {0x0020, 0x00CC, DIB_RGB_COLORS, 1, 2, 0, 0, 2, 4, 1, 1};
  params.insert(params.end(), dib.begin(), dib.end());
  MetaWriter m;
  m.rec(META_STRETCHDIB, params);
  std::vector<WORD> blt(params.begin(), params.end());
  blt.erase(blt.begin() + 2);           // DIBStretchBlt has no usage word
  blt[9] = 20;                          // ... and goes to (20, 1)
  m.rec(META_DIBSTRETCHBLT, blt);
  HMETAFILE mf = SetMetaFileBits(global_of(m.finish()));
  ASSERT_NE(mf, 0);
  Canvas c(30, 4);
  EXPECT_TRUE(PlayMetaFile(c.dc, mf));
  EXPECT_EQ(GetPixel(c.dc, 1, 1), gditest::kRed);
  EXPECT_EQ(GetPixel(c.dc, 2, 2), gditest::kRed);
  EXPECT_EQ(GetPixel(c.dc, 3, 2), gditest::kBlue);
  EXPECT_EQ(GetPixel(c.dc, 5, 1), gditest::kWhite);
  EXPECT_EQ(GetPixel(c.dc, 20, 1), gditest::kRed);
  EXPECT_EQ(GetPixel(c.dc, 23, 2), gditest::kBlue);
  DeleteMetaFile(mf);
}

TEST(MetaFile, FilledShapesAndOpaqueTextRecords) {
  MetaWriter m;
  m.objects = 1;
  m.brush(gditest::kRed);
  m.rec(META_SELECTOBJECT, {0});
  m.rec(META_POLYGON, {3, 0, 0, 20, 0, 0, 20});                       // a triangle, filled
  m.rec(META_POLYPOLYGON, {2, 4, 4, 30, 0, 40, 0, 40, 10, 30, 10,     // two squares
                           50, 0, 60, 0, 60, 10, 50, 10});
  m.rec(META_PIE, {30, 60, 30, 40, 40, 60, 20, 40});                  // the lower half of (40, 20)-(60, 40)
  m.rec(META_EXTTEXTOUT, {45, 2, 0, ETO_OPAQUE, 2, 45, 12, 55});      // no text: only the rectangle
  HMETAFILE mf = SetMetaFileBits(global_of(m.finish()));
  ASSERT_NE(mf, 0);
  Canvas c(70, 60);
  SetBkColor(c.dc, gditest::kBlue);
  EXPECT_TRUE(PlayMetaFile(c.dc, mf));
  EXPECT_EQ(GetPixel(c.dc, 4, 4), gditest::kRed) << "inside the triangle";
  EXPECT_EQ(GetPixel(c.dc, 16, 16), gditest::kWhite) << "outside it";
  EXPECT_EQ(GetPixel(c.dc, 35, 5), gditest::kRed);
  EXPECT_EQ(GetPixel(c.dc, 55, 5), gditest::kRed);
  EXPECT_EQ(GetPixel(c.dc, 45, 5), gditest::kWhite) << "between the squares";
  EXPECT_EQ(GetPixel(c.dc, 50, 36), gditest::kRed) << "inside the pie";
  EXPECT_EQ(GetPixel(c.dc, 50, 24), gditest::kWhite) << "the other half";
  EXPECT_EQ(GetPixel(c.dc, 6, 50), gditest::kBlue) << "the opaque rectangle in the background colour";
  DeleteMetaFile(mf);
  // A flood fill from a point of the white area stops at the black frame.
  MetaWriter fill;
  fill.objects = 1;
  fill.brush(gditest::kGrey);
  fill.rec(META_SELECTOBJECT, {0});
  fill.rec(META_FLOODFILL, {0, 0, 25, 25});   // black border, at (25, 25)
  mf = SetMetaFileBits(global_of(fill.finish()));
  Canvas f(50, 50);
  Rectangle(f.dc, 10, 10, 40, 40);
  EXPECT_TRUE(PlayMetaFile(f.dc, mf));
  EXPECT_EQ(GetPixel(f.dc, 25, 25), gditest::kGrey);
  EXPECT_EQ(GetPixel(f.dc, 5, 5), gditest::kWhite);
  DeleteMetaFile(mf);
}

// A metafile's SaveDC and RestoreDC records stay within its own playback:
// states it saves and leaves are restored at its end (so the caller's bitmap
// is freed with nothing left holding it), and restores past its own saves
// never take the caller's saved states.
TEST(MetaFile, SavedStatesStayWithinThePlayback) {
  struct Case {
    const char* what;
    std::vector<std::pair<WORD, std::vector<WORD>>> records;
  };
  const Case cases[] = {
      {"saves left undone", {{META_SAVEDC, {}}, {META_SETTEXTCOLOR, {0x00FF, 0}}, {META_SAVEDC, {}}}},
      {"a relative restore too many", {{META_SAVEDC, {}}, {META_RESTOREDC, {0xFFFF}}, {META_RESTOREDC, {0xFFFF}}}},
      {"a level below its own", {{META_RESTOREDC, {1}}, {META_RESTOREDC, {0xFFFE}}}},
  };
  for (const Case& k : cases) {
    MetaWriter m;
    for (const auto& r : k.records) m.rec(r.first, r.second);
    HMETAFILE mf = SetMetaFileBits(global_of(m.finish()));
    ASSERT_NE(mf, 0) << k.what;
    unsigned live = w16::gdi_live_objects();
    HDC dc = CreateCompatibleDC(0);
    HBITMAP bitmap = CreateBitmap(8, 8, 1, 24, nullptr);
    HGDIOBJ old = SelectObject(dc, bitmap);
    SetTextColor(dc, gditest::kBlue);
    EXPECT_EQ(SaveDC(dc), 1) << k.what;
    SetTextColor(dc, gditest::kRed);
    PlayMetaFile(dc, mf);
    EXPECT_TRUE(RestoreDC(dc, -1)) << k.what << ": the caller's own state is still kept";
    EXPECT_EQ(GetTextColor(dc), gditest::kBlue) << k.what;
    EXPECT_FALSE(RestoreDC(dc, -1)) << k.what << ": nothing else is kept";
    SelectObject(dc, old);
    EXPECT_TRUE(DeleteObject(bitmap)) << k.what << ": no saved state holds the bitmap";
    DeleteDC(dc);
    EXPECT_EQ(w16::gdi_live_objects(), live) << k.what;
    DeleteMetaFile(mf);
  }
}

// Damage at random places of the structure (a fixed seed): the header and
// the records' size and function words, and cuts.  A metafile is refused or
// played, and the objects its records made are gone afterwards.  (Damaged
// parameters only draw elsewhere; huge shapes take the drawing code long.)
TEST(MetaFile, RandomlyDamagedMetafilesNeverCrashOrLeak) {
  std::mt19937 random(77);
  std::vector<BYTE> good = two_rectangles();
  std::vector<size_t> structure;
  for (size_t i = 0; i < 18; ++i) structure.push_back(i);
  for (size_t at = 18; at + 6 <= good.size();) {
    for (size_t i = 0; i < 6; ++i) structure.push_back(at + i);
    DWORD words;
    memcpy(&words, &good[at], 4);
    at += words * 2;
  }
  Canvas c(40, 40);
  unsigned live = w16::gdi_live_objects();
  for (int round = 0; round < 3000; ++round) {
    std::vector<BYTE> b = good;
    // Half the rounds damage the records' structure, half any byte (a huge
    // shape or pen then costs no more than the canvas it lands on).
    bool anywhere = round % 2;
    for (int i = 0; i < 1 + static_cast<int>(random() % 4); ++i)
      b[anywhere ? random() % b.size() : structure[random() % structure.size()]] = static_cast<BYTE>(random());
    if (random() % 4 == 0) b.resize(18 + random() % (b.size() - 18));
    HGLOBAL h = global_of(b);
    HMETAFILE mf = SetMetaFileBits(h);
    if (!mf) {
      GlobalFree(h);
      continue;
    }
    PlayMetaFile(c.dc, mf);
    DeleteMetaFile(mf);
    ASSERT_EQ(w16::gdi_live_objects(), live) << "round " << round;
  }
}

}  // namespace
