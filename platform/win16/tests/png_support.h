// Helpers of the screenshot tests: pixels of a PNG file read back by
// Python's standard library (zlib inflates the image data).
#pragma once
#include <stdlib.h>
#include <fstream>
#include <string>
#include <utility>
#include <vector>
#include "kvtest.h"

namespace pngtest {

// "WxH" then the "rrggbb" of each point, blank-separated; "" when the file
// cannot be read.
inline std::string pixels(const kvtest::TempDir& dir, const std::string& png,
                          const std::vector<std::pair<int, int>>& points) {
  std::string script = dir.file("pixels.py"), out = dir.file("pixels.txt");
  std::ofstream(script) << R"PY(
import struct, sys, zlib
d = open(sys.argv[1], 'rb').read()
pos, idat = 8, b''
while pos < len(d):
    n, k = struct.unpack('>I4s', d[pos:pos + 8])
    if k == b'IHDR': w, h = struct.unpack('>II', d[pos + 8:pos + 16])
    if k == b'IDAT': idat += d[pos + 8:pos + 8 + n]
    pos += 12 + n
raw = zlib.decompress(idat)
def px(x, y):
    o = y * (1 + 3 * w) + 1 + 3 * x
    return '%02x%02x%02x' % tuple(raw[o:o + 3])
pts = [tuple(map(int, p.split(','))) for p in sys.argv[3:]]
open(sys.argv[2], 'w').write(' '.join(['%dx%d' % (w, h)] + [px(x, y) for x, y in pts]))
)PY";
  std::string cmd = "python3 " + script + " " + png + " " + out;
  for (const auto& [x, y] : points) cmd += " " + std::to_string(x) + "," + std::to_string(y);
  if (system(cmd.c_str()) != 0) return "";
  std::string got;
  std::getline(std::ifstream(out), got);
  return got;
}

}  // namespace pngtest
