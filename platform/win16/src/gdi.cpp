// The screen's device capabilities and metrics: fixed, so that unit and text
// arithmetic gives the same answers everywhere.
#include "gdiint.h"
#include "win16/module_testhooks.h"

namespace w16gdi {
Metrics& g_metrics_ref() {
  static Metrics m{96, 96, 8, 16};
  return m;
}
Metrics metrics() {
  Guard g(gdi_lock());
  return g_metrics_ref();
}
}  // namespace w16gdi

using namespace w16gdi;

extern "C" int16_t GetDeviceCaps(HDC dc, int16_t index) {
  Guard g(gdi_lock());
  const DC* d = dc_get(dc);
  if (!d) return 0;
  int16_t printer_value;
  if (d->printer && printdc_caps(d, index, &printer_value)) return printer_value;
  const Metrics& m = g_metrics_ref();
  switch (index) {
    case DRIVERVERSION: return 0x030A;
    case TECHNOLOGY: return DT_RASDISPLAY;
    case HORZSIZE: return m.dpi_x > 0 ? static_cast<int16_t>(kScreenW * 254 / (m.dpi_x * 10)) : 0;
    case VERTSIZE: return m.dpi_y > 0 ? static_cast<int16_t>(kScreenH * 254 / (m.dpi_y * 10)) : 0;
    case HORZRES: return kScreenW;
    case VERTRES: return kScreenH;
    case BITSPIXEL: return 24;
    case PLANES: return 1;
    case NUMBRUSHES: return -1;
    case NUMPENS: return -1;
    case NUMFONTS: return 0;
    case NUMCOLORS: return -1;
    case CLIPCAPS: return 1;
    case RASTERCAPS: return RC_BITBLT | RC_BITMAP64 | RC_STRETCHBLT;
    case ASPECTX: return 36;
    case ASPECTY: return 36;
    case ASPECTXY: return 51;
    case LOGPIXELSX: return static_cast<int16_t>(m.dpi_x);
    case LOGPIXELSY: return static_cast<int16_t>(m.dpi_y);
    case CAPS1: return 0;
    case SIZEPALETTE: return 0;
    case NUMRESERVED: return 0;
    case COLORRES: return 24;
    default: return 0;
  }
}

extern "C" COLORREF GetNearestColor(HDC dc, COLORREF color) {
  Guard g(gdi_lock());
  DC* d = dc_get(dc);
  if (!d) return 0x80000000u;
  Surface* s = dc_surface(d);
  return s ? colour_for(*s, color) : (color & 0xFFFFFF);
}

namespace w16 {

void screen_set_metrics(int16_t dpi_x, int16_t dpi_y, int16_t char_width, int16_t char_height) {
  Guard g(gdi_lock());
  g_metrics_ref() = Metrics{dpi_x, dpi_y, char_width, char_height};
}

void screen_reset_metrics() { screen_set_metrics(96, 96, 8, 16); }

}  // namespace w16
