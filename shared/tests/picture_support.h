// Helpers of the picture, icon and text tests: outside image tools
// (ImageMagick, netpbm) found or reported absent, PPM images, library files
// written through the library manager, and a memory DC to draw into.
#pragma once
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "win16/gdi.h"
#include "win16/module.h"

namespace pictest {

inline std::string slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}
inline void spit(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// The outside tools, by the packages that bring them.  A test that needs
// one skips with this message when it is absent.
inline bool have_imagemagick() {
  if (access("/usr/bin/convert", X_OK) != 0) return false;
  FILE* p = popen("/usr/bin/convert -version 2>/dev/null", "r");
  if (!p) return false;
  char line[256] = "";
  bool ok = fgets(line, sizeof line, p) && strstr(line, "ImageMagick");
  pclose(p);
  return ok;
}
inline bool have_netpbm() { return access("/usr/bin/ppmtobmp", X_OK) == 0; }
#define PICTEST_NEED_TOOLS()                                                                      \
  do {                                                                                            \
    if (!pictest::have_imagemagick() || !pictest::have_netpbm())                                  \
      GTEST_SKIP() << "ImageMagick (/usr/bin/convert) or netpbm (/usr/bin/ppmtobmp) is not "      \
                      "installed: apt-get install imagemagick netpbm";                            \
  } while (0)

// Runs a command line of fixed words and paths made by the test; true when
// it exits with 0.
inline bool run(const std::string& command) { return system((command + " 2>/dev/null").c_str()) == 0; }

// An RGB image, top row first.
struct Image {
  int w = 0, h = 0;
  std::vector<COLORREF> px;
  COLORREF at(int x, int y) const { return px[static_cast<size_t>(y) * w + x]; }
};

inline void write_ppm(const std::string& path, const Image& im) {
  std::string out = "P6\n" + std::to_string(im.w) + " " + std::to_string(im.h) + "\n255\n";
  for (COLORREF c : im.px) {
    out += static_cast<char>(GetRValue(c));
    out += static_cast<char>(GetGValue(c));
    out += static_cast<char>(GetBValue(c));
  }
  spit(path, out);
}

// Reads a binary PPM (P6, maxval 255) as ImageMagick and netpbm write it.
inline bool read_ppm(const std::string& path, Image* im) {
  std::string b = slurp(path);
  size_t at = 0;
  auto token = [&]() {
    while (at < b.size() && (isspace(static_cast<unsigned char>(b[at])) || b[at] == '#')) {
      if (b[at] == '#')
        while (at < b.size() && b[at] != '\n') ++at;
      else
        ++at;
    }
    size_t start = at;
    while (at < b.size() && !isspace(static_cast<unsigned char>(b[at]))) ++at;
    return b.substr(start, at - start);
  };
  if (token() != "P6") return false;
  im->w = atoi(token().c_str());
  im->h = atoi(token().c_str());
  if (token() != "255") return false;
  ++at;
  if (b.size() < at + 3u * im->w * im->h) return false;
  im->px.clear();
  for (int i = 0; i < im->w * im->h; ++i, at += 3)
    im->px.push_back(RGB(static_cast<BYTE>(b[at]), static_cast<BYTE>(b[at + 1]), static_cast<BYTE>(b[at + 2])));
  return true;
}

// The library manager, by ordinal, for writing test libraries.
struct LibWriter {
  typedef int16_t (*Create)(LPVOID, LPCSTR, LPCSTR);
  typedef DWORD (*Open)(LPVOID, LPCSTR, WORD, WORD, WORD);
  typedef int16_t (*OpenEntry)(DWORD, LPCSTR, WORD, DWORD);
  typedef DWORD (*Write)(DWORD, LPCVOID, DWORD);
  typedef int16_t (*Close)(DWORD);
  HINSTANCE module = LoadLibrary("KVLIBMGR.DLL");
  template <class F>
  F entry(int ordinal) {
    return reinterpret_cast<F>(GetProcAddress(module, MAKEINTRESOURCE(ordinal)));
  }
  // Writes the entries (name, bytes) into a new library; false on failure.
  bool write(const std::string& path, const std::vector<std::pair<std::string, std::string>>& entries) {
    if (module < 32) return false;
    if (entry<Create>(7)(nullptr, path.c_str(), nullptr) != 0) return false;
    DWORD h = entry<Open>(15)(nullptr, path.c_str(), 3, 0, 0);
    if (!h) return false;
    bool ok = true;
    for (const auto& e : entries) {
      ok = ok && entry<OpenEntry>(14)(h, e.first.c_str(), 3, 0) == 0;
      ok = ok && entry<Write>(17)(h, e.second.data(), static_cast<DWORD>(e.second.size())) == e.second.size();
      ok = ok && entry<Close>(2)(h) == 0;
    }
    return entry<Close>(4)(h) == 0 && ok;
  }
  ~LibWriter() {
    if (module >= 32) FreeLibrary(module);
  }
};

// A memory DC drawing into a w x h colour bitmap filled with a colour.
struct Canvas {
  HDC dc = 0;
  HBITMAP bitmap = 0, old = 0;
  Canvas(int w, int h, COLORREF fill = RGB(255, 255, 255)) {
    dc = CreateCompatibleDC(0);
    bitmap = CreateBitmap(static_cast<int16_t>(w), static_cast<int16_t>(h), 1, 24, nullptr);
    old = SelectObject(dc, bitmap);
    HBRUSH b = CreateSolidBrush(fill);
    RECT r{0, 0, static_cast<int16_t>(w), static_cast<int16_t>(h)};
    FillRect(dc, &r, b);
    DeleteObject(b);
  }
  ~Canvas() {
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
  }
  COLORREF at(int x, int y) const { return GetPixel(dc, static_cast<int16_t>(x), static_cast<int16_t>(y)); }
};

}  // namespace pictest
