// Helpers of the drawing tests: a memory DC with a bitmap, and its pixels
// as rows of characters through a legend of colours.
#pragma once
#include <map>
#include <string>
#include <vector>
#include "win16/gdi.h"

namespace gditest {

constexpr COLORREF kWhite = RGB(255, 255, 255), kBlack = 0, kRed = RGB(255, 0, 0),
                   kGrey = RGB(128, 128, 128), kBlue = RGB(0, 0, 255);

// A memory DC drawing into a w x h bitmap, filled white; released at the end.
struct Canvas {
  HDC dc = 0;
  HBITMAP bitmap = 0, old = 0;
  Canvas(int w, int h, bool mono = false) {
    dc = CreateCompatibleDC(0);
    bitmap = mono ? CreateBitmap(static_cast<int16_t>(w), static_cast<int16_t>(h), 1, 1, nullptr)
                  : CreateBitmap(static_cast<int16_t>(w), static_cast<int16_t>(h), 1, 24, nullptr);
    old = SelectObject(dc, bitmap);
    PatBlt(dc, 0, 0, static_cast<int16_t>(w), static_cast<int16_t>(h), WHITENESS);
  }
  ~Canvas() {
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
  }
};

inline std::vector<std::string> picture(HDC dc, int x0, int y0, int w, int h,
                                        const std::map<COLORREF, char>& legend = {}) {
  std::map<COLORREF, char> l = legend;
  l.emplace(kWhite, '.');
  l.emplace(kBlack, '#');
  // Read in device pixels, whatever the DC's clip and mapping.
  int16_t saved = SaveDC(dc);
  SelectClipRgn(dc, 0);
  SetMapMode(dc, MM_TEXT);
  SetWindowOrg(dc, 0, 0);
  SetViewportOrg(dc, 0, 0);
  std::vector<std::string> rows;
  for (int y = y0; y < y0 + h; ++y) {
    std::string row;
    for (int x = x0; x < x0 + w; ++x) {
      auto it = l.find(GetPixel(dc, static_cast<int16_t>(x), static_cast<int16_t>(y)));
      row += it == l.end() ? '?' : it->second;
    }
    rows.push_back(row);
  }
  RestoreDC(dc, saved);
  return rows;
}

inline std::vector<std::string> picture(HDC dc, int w, int h, const std::map<COLORREF, char>& legend = {}) {
  return picture(dc, 0, 0, w, h, legend);
}

}  // namespace gditest
