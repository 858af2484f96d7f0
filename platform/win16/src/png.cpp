// A small PNG writer: 8-bit RGB, no interlace, every row with filter 0, the
// image data in zlib "stored" (uncompressed) deflate blocks, with the PNG
// chunk CRC-32 and the zlib Adler-32 computed here.
#include <stdio.h>
#include <string>
#include "gdiint.h"
#include "win16/screenshot.h"

namespace w16gdi {
namespace {

uint32_t crc32_of(const std::string& bytes) {
  static uint32_t table[256];
  static bool made = [] {
    for (uint32_t n = 0; n < 256; ++n) {
      uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      table[n] = c;
    }
    return true;
  }();
  (void)made;
  uint32_t c = 0xFFFFFFFFu;
  for (unsigned char b : bytes) c = table[(c ^ b) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

uint32_t adler32_of(const std::string& bytes) {
  uint32_t a = 1, b = 0;
  for (unsigned char c : bytes) {
    a = (a + c) % 65521;
    b = (b + a) % 65521;
  }
  return (b << 16) | a;
}

void be32(std::string& out, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out += static_cast<char>((v >> s) & 0xFF);
}

void chunk(std::string& out, const char* type, const std::string& data) {
  be32(out, static_cast<uint32_t>(data.size()));
  std::string body = std::string(type, 4) + data;
  out += body;
  be32(out, crc32_of(body));
}

}  // namespace

bool png_write(const Surface& s, const char* path) {
  if (!path || s.w <= 0 || s.h <= 0) return false;
  std::string raw;
  raw.reserve(static_cast<size_t>(s.h) * (1 + 3 * s.w));
  for (int y = 0; y < s.h; ++y) {
    raw += '\0';  // filter: none
    for (int x = 0; x < s.w; ++x) {
      uint32_t c = s.at(x, y);
      raw += static_cast<char>(GetRValue(c));
      raw += static_cast<char>(GetGValue(c));
      raw += static_cast<char>(GetBValue(c));
    }
  }
  std::string z("\x78\x01", 2);  // deflate, 32K window, no preset dictionary
  size_t at = 0;
  do {
    size_t n = std::min<size_t>(65535, raw.size() - at);
    bool last = at + n == raw.size();
    z += static_cast<char>(last ? 1 : 0);  // stored block
    z += static_cast<char>(n & 0xFF);
    z += static_cast<char>(n >> 8);
    z += static_cast<char>(~n & 0xFF);
    z += static_cast<char>((~n >> 8) & 0xFF);
    z.append(raw, at, n);
    at += n;
  } while (at < raw.size());
  be32(z, adler32_of(raw));
  std::string ihdr;
  be32(ihdr, static_cast<uint32_t>(s.w));
  be32(ihdr, static_cast<uint32_t>(s.h));
  ihdr += std::string("\x08\x02\x00\x00\x00", 5);  // 8 bits, RGB, deflate, filter 0, no interlace
  std::string file("\x89PNG\r\n\x1a\n", 8);
  chunk(file, "IHDR", ihdr);
  chunk(file, "IDAT", z);
  chunk(file, "IEND", "");
  FILE* f = fopen(path, "wb");
  if (!f) return false;
  bool ok = fwrite(file.data(), 1, file.size(), f) == file.size();
  return fclose(f) == 0 && ok;
}

}  // namespace w16gdi

namespace w16 {

bool dc_write_png(HDC dc, const char* path) {
  using namespace w16gdi;
  Guard g(gdi_lock());
  DC* d = dc_get(dc);
  if (!d) return false;
  Surface* s = dc_surface(d);
  if (!s) return false;
  if (d->kind == DCKind::Memory) return png_write(*s, path);
  // A window or screen DC: the area it draws into.
  Surface part;
  const RECT& b = d->bounds;
  part.make(b.right - b.left, b.bottom - b.top, false);
  for (int y = 0; y < part.h; ++y)
    for (int x = 0; x < part.w; ++x) part.at(x, y) = s->at(b.left + x, b.top + y);
  return png_write(part, path);
}

bool bitmap_write_png(HBITMAP bitmap, const char* path) {
  using namespace w16gdi;
  Guard g(gdi_lock());
  Obj* o = obj_get(bitmap, Kind::Bitmap);
  return o && png_write(o->bits, path);
}

}  // namespace w16
