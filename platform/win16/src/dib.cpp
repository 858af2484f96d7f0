// Device-independent bits: the run-length encoding of 8-bit bitmaps.
//
// BI_RLE8 bits are pairs of bytes read from the bottom row up:
//   n > 0, c        n pixels of colour c
//   0, 0            end of the row: the next row starts at its left edge
//   0, 1            end of the bitmap
//   0, 2, dx, dy    move right dx and up dy pixels
//   0, n >= 3       n literal pixels follow, padded to an even count
// Anything that would write outside the bitmap's rows (a row's padding
// bytes count as inside: some encoders fill them), or read past the encoded
// length, makes the whole decode fail.
#include "gdiint.h"

namespace w16gdi {

bool dib_rle8_expand(const BYTE* src, size_t size, int w, int h, size_t stride,
                     std::vector<BYTE>& out) {
  if (!src || w <= 0 || h <= 0 || stride < static_cast<size_t>(w)) return false;
  out.assign(stride * static_cast<size_t>(h), 0);
  size_t at = 0;
  int x = 0, y = 0;  // y counts rows from the bottom
  auto put = [&](BYTE c) {
    // Encoders may fill a row's padding too: up to the stride is inside.
    if (static_cast<size_t>(x) >= stride || y >= h) return false;
    out[stride * static_cast<size_t>(y) + static_cast<size_t>(x++)] = c;
    return true;
  };
  while (at + 2 <= size) {
    BYTE n = src[at], c = src[at + 1];
    at += 2;
    if (n) {
      for (int i = 0; i < n; ++i)
        if (!put(c)) return false;
      continue;
    }
    switch (c) {
      case 0: x = 0; ++y; break;
      case 1: return true;
      case 2:
        if (at + 2 > size) return false;
        x += src[at];
        y += src[at + 1];
        at += 2;
        if (static_cast<size_t>(x) > stride || y > h) return false;
        break;
      default: {
        size_t padded = (static_cast<size_t>(c) + 1) & ~size_t(1);
        if (at + padded > size) return false;
        for (int i = 0; i < c; ++i)
          if (!put(src[at + static_cast<size_t>(i)])) return false;
        at += padded;
        break;
      }
    }
  }
  // Bits that end without the end-of-bitmap mark keep what they set.
  return true;
}

}  // namespace w16gdi
