// The screen's display contexts and the system font, with fixed metrics.
#include <mutex>
#include <string.h>
#include "win16/gdi.h"
#include "win16/module_testhooks.h"

namespace {

constexpr HDC kFirstDC = 0x4000;
constexpr unsigned kMaxDCs = 256;
constexpr HGDIOBJ kFirstStock = 0x0080;  // stock object n is kFirstStock + n
constexpr HGDIOBJ kSystemFont = kFirstStock + SYSTEM_FONT;

constexpr int16_t kScreenWidth = 1024, kScreenHeight = 768;

struct DC {
  bool used = false;
  HWND window = 0;
  HGDIOBJ font = kSystemFont;
};

struct Screen {
  std::mutex lock;
  DC dcs[kMaxDCs];
  int16_t dpi_x = 96, dpi_y = 96;
  int16_t char_width = 8, char_height = 16;
};

Screen& screen() {
  static Screen s;
  return s;
}

DC* dc_record(Screen& s, HDC h) {
  if (h < kFirstDC || h >= kFirstDC + kMaxDCs) return nullptr;
  DC& d = s.dcs[h - kFirstDC];
  return d.used ? &d : nullptr;
}

}  // namespace

extern "C" HDC GetDC(HWND window) {
  Screen& s = screen();
  std::lock_guard<std::mutex> g(s.lock);
  for (unsigned i = 0; i < kMaxDCs; ++i)
    if (!s.dcs[i].used) {
      s.dcs[i] = DC{true, window, kSystemFont};
      return static_cast<HDC>(kFirstDC + i);
    }
  return 0;
}

extern "C" int16_t ReleaseDC(HWND, HDC dc) {
  Screen& s = screen();
  std::lock_guard<std::mutex> g(s.lock);
  DC* d = dc_record(s, dc);
  if (!d) return 0;
  *d = DC{};
  return 1;
}

extern "C" int16_t GetDeviceCaps(HDC dc, int16_t index) {
  Screen& s = screen();
  std::lock_guard<std::mutex> g(s.lock);
  if (!dc_record(s, dc)) return 0;
  switch (index) {
    case HORZSIZE: return s.dpi_x > 0 ? static_cast<int16_t>(kScreenWidth * 254 / (s.dpi_x * 10)) : 0;
    case VERTSIZE: return s.dpi_y > 0 ? static_cast<int16_t>(kScreenHeight * 254 / (s.dpi_y * 10)) : 0;
    case HORZRES: return kScreenWidth;
    case VERTRES: return kScreenHeight;
    case BITSPIXEL: return 24;
    case PLANES: return 1;
    case NUMCOLORS: return -1;
    case LOGPIXELSX: return s.dpi_x;
    case LOGPIXELSY: return s.dpi_y;
    default: return 0;
  }
}

extern "C" HGDIOBJ GetStockObject(int16_t object) {
  return object == SYSTEM_FONT ? kSystemFont : 0;
}

extern "C" HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) {
  Screen& s = screen();
  std::lock_guard<std::mutex> g(s.lock);
  DC* d = dc_record(s, dc);
  if (!d || object != kSystemFont) return 0;
  HGDIOBJ old = d->font;
  d->font = object;
  return old;
}

extern "C" BOOL GetTextMetrics(HDC dc, LPTEXTMETRIC tm) {
  Screen& s = screen();
  std::lock_guard<std::mutex> g(s.lock);
  if (!tm || !dc_record(s, dc)) return FALSE;
  memset(tm, 0, sizeof *tm);
  tm->tmHeight = s.char_height;
  tm->tmDescent = static_cast<int16_t>(s.char_height / 5);
  tm->tmAscent = static_cast<int16_t>(s.char_height - tm->tmDescent);
  tm->tmAveCharWidth = s.char_width;
  tm->tmMaxCharWidth = s.char_width;
  tm->tmWeight = 400;
  tm->tmFirstChar = 32;
  tm->tmLastChar = 255;
  tm->tmDefaultChar = 128;
  tm->tmBreakChar = 32;
  tm->tmPitchAndFamily = 0x30;  // modern family; fixed pitch (the pitch bit clear)
  tm->tmCharSet = 0;            // ANSI
  tm->tmDigitizedAspectX = s.dpi_x;
  tm->tmDigitizedAspectY = s.dpi_y;
  return TRUE;
}

namespace w16 {

void screen_set_metrics(int16_t dpi_x, int16_t dpi_y, int16_t char_width, int16_t char_height) {
  Screen& s = screen();
  std::lock_guard<std::mutex> g(s.lock);
  s.dpi_x = dpi_x;
  s.dpi_y = dpi_y;
  s.char_width = char_width;
  s.char_height = char_height;
}

void screen_reset_metrics() { screen_set_metrics(96, 96, 8, 16); }

}  // namespace w16
