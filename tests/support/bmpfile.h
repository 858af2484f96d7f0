// A 24-bit bitmap file of one colour with its top-left pixel in another, for
// tests and benchmarks that load pictures.
#pragma once
#include <stdint.h>
#include <stdio.h>

#include <string>
#include <vector>

namespace kvtest {

// RGB bytes as COLORREF values hold them (red in the low byte).
inline bool write_bmp24(const std::string& path, int w, int h, uint32_t fill, uint32_t mark) {
  int row = (w * 3 + 3) & ~3;
  std::vector<uint8_t> d(static_cast<size_t>(54 + row * h), 0);
  auto put32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) d[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  d[0] = 'B';
  d[1] = 'M';
  put32(2, static_cast<uint32_t>(d.size()));
  put32(10, 54);
  put32(14, 40);
  put32(18, static_cast<uint32_t>(w));
  put32(22, static_cast<uint32_t>(h));
  d[26] = 1;
  d[28] = 24;
  put32(34, static_cast<uint32_t>(row * h));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint32_t c = (x == 0 && y == 0) ? mark : fill;
      uint8_t* p = &d[static_cast<size_t>(54 + (h - 1 - y) * row + x * 3)];
      p[0] = static_cast<uint8_t>(c >> 16);  // blue
      p[1] = static_cast<uint8_t>(c >> 8);   // green
      p[2] = static_cast<uint8_t>(c);        // red
    }
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = fwrite(d.data(), 1, d.size(), f) == d.size();
  return fclose(f) == 0 && ok;
}

}  // namespace kvtest
