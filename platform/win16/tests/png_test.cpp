/*
 * Saves known pixels as PNG files and compares what Python decodes with the bytes expected.
 * read_back runs the script and returns an eight-byte size followed by the RGB rows; header builds
 * the same eight bytes, so a test appends its colours and compares two whole vectors. The decoding
 * happens in a separate python3 process, which must be found on the path.
 */
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>
#include "gdi_support.h"
#include "kvtest.h"
#include "win16/screenshot.h"

namespace {

// Python's standard library reads the file: every chunk's CRC is checked,
// IHDR must say 8-bit RGB, the image data is inflated by zlib (which checks
// the Adler-32), and the rows (filter 0) are written out as raw RGB bytes.
const char kReader[] = R"PY(
import struct, sys, zlib
data = open(sys.argv[1], 'rb').read()
assert data[:8] == b'\x89PNG\r\n\x1a\n', 'signature'
pos, idat, ihdr = 8, b'', None
while pos < len(data):
    n, kind = struct.unpack('>I4s', data[pos:pos + 8])
    body = data[pos + 8:pos + 8 + n]
    crc, = struct.unpack('>I', data[pos + 8 + n:pos + 12 + n])
    assert zlib.crc32(kind + body) & 0xffffffff == crc, 'crc of ' + kind.decode()
    if kind == b'IHDR': ihdr = struct.unpack('>IIBBBBB', body)
    if kind == b'IDAT': idat += body
    pos += 12 + n
    if kind == b'IEND': break
w, h, depth, colour, comp, filt, lace = ihdr
assert (depth, colour, comp, filt, lace) == (8, 2, 0, 0, 0), ihdr
raw = zlib.decompress(idat)
assert len(raw) == h * (1 + 3 * w), 'size'
out = b''
for y in range(h):
    row = raw[y * (1 + 3 * w):(y + 1) * (1 + 3 * w)]
    assert row[0] == 0, 'filter'
    out += row[1:]
open(sys.argv[2], 'wb').write(struct.pack('<II', w, h) + out)
)PY";

// Width, height and the RGB bytes that Python read from the file.
bool read_back(const kvtest::TempDir& dir, const std::string& png, std::vector<unsigned char>* out) {
  std::string script = dir.file("read.py"), result = dir.file("pixels.bin");
  std::ofstream(script) << kReader;
  std::string cmd = "python3 " + script + " " + png + " " + result;
  // A failed assert ends Python with a non-zero status, so a wrong CRC, filter or size arrives
  // here as false.
  if (system(cmd.c_str()) != 0) return false;
  std::ifstream in(result, std::ios::binary);
  out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

// Matches the script's '<II': width then height, low byte first. For 200 x 120 that is C8 00 00 00
// 78 00 00 00.
std::vector<unsigned char> header(uint32_t w, uint32_t h) {
  std::vector<unsigned char> v(8);
  for (int i = 0; i < 4; ++i) {
    v[i] = static_cast<unsigned char>(w >> (8 * i));
    v[4 + i] = static_cast<unsigned char>(h >> (8 * i));
  }
  return v;
}

}  // namespace

TEST(Png, PythonReadsBackTheSamePixels) {
  kvtest::TempDir dir;
  gditest::Canvas c(3, 2);
  SetPixel(c.dc, 0, 0, RGB(255, 0, 0));
  SetPixel(c.dc, 1, 0, RGB(0, 255, 0));
  SetPixel(c.dc, 2, 0, RGB(0, 0, 255));
  SetPixel(c.dc, 0, 1, RGB(1, 2, 3));
  SetPixel(c.dc, 1, 1, RGB(0, 0, 0));
  std::string path = dir.file("small.png");
  ASSERT_TRUE(w16::dc_write_png(c.dc, path.c_str()));
  std::vector<unsigned char> got;
  ASSERT_TRUE(read_back(dir, path, &got));
  std::vector<unsigned char> want = header(3, 2);
  // The last triple is the point (2, 1), which no SetPixel touched: a new canvas is expected to be
  // white.
  for (int v : {255, 0, 0, 0, 255, 0, 0, 0, 255, 1, 2, 3, 0, 0, 0, 255, 255, 255}) want.push_back(static_cast<unsigned char>(v));
  EXPECT_EQ(got, want);
  EXPECT_FALSE(w16::dc_write_png(c.dc, (dir.path() + "/no/such/folder.png").c_str()));
  // The path was writable a moment ago, so only the zero DC can be the cause of this failure.
  EXPECT_FALSE(w16::dc_write_png(0, path.c_str()));
}

// A stored block has a 16-bit length and ends at 65,535 bytes at most; 120 rows of 1 + 600 bytes
// need at least two.
TEST(Png, LargeImagesSpanSeveralStoredBlocks) {
  // 200 x 120 RGB is 72,120 bytes of rows: more than one stored block holds.
  kvtest::TempDir dir;
  HBITMAP bm = CreateBitmap(200, 120, 1, 24, nullptr);
  // A row is 200 x 3 = 600 bytes, already an even number, so the bitmap's rows need no padding.
  std::vector<unsigned char> bits(static_cast<size_t>(600) * 120), want = header(200, 120);
  for (int y = 0; y < 120; ++y)
    for (int x = 0; x < 200; ++x) {
      // Blue wraps at 256: x = 40, y = 0 gives 280, stored as 24. The three formulas differ, so
      // exchanged channels or axes show up in the comparison.
      unsigned char r = static_cast<unsigned char>(x), g = static_cast<unsigned char>(y),
                    b = static_cast<unsigned char>(x * 7 + y);
      unsigned char* p = &bits[static_cast<size_t>(y) * 600 + 3 * x];  // blue, green, red
      p[0] = b;
      p[1] = g;
      p[2] = r;
      want.insert(want.end(), {r, g, b});
    }
  // The bits are set and read back first, so that a later mismatch points at the PNG and not at
  // the bitmap.
  ASSERT_EQ(SetBitmapBits(bm, static_cast<DWORD>(bits.size()), bits.data()), static_cast<LONG>(bits.size()));
  std::vector<unsigned char> again(bits.size());
  ASSERT_EQ(GetBitmapBits(bm, static_cast<LONG>(again.size()), again.data()), static_cast<LONG>(bits.size()));
  EXPECT_EQ(again, bits);
  std::string path = dir.file("large.png");
  ASSERT_TRUE(w16::bitmap_write_png(bm, path.c_str()));
  std::vector<unsigned char> got;
  ASSERT_TRUE(read_back(dir, path, &got));
  EXPECT_EQ(got, want);
  DeleteObject(bm);
}
