// Inside GDI: the object table, surfaces, regions and DC records that the
// object, DC, drawing, font, bitmap and painting modules share.
//
// Locking: every exported GDI call takes gdi_lock() (recursive) for its
// whole run, except where it sends a message (painting), which it does with
// the lock released.
#pragma once
#include <memory>
#include <utility>
#include <mutex>
#include <string>
#include <vector>
#include "win16/gdi.h"

namespace w16gdi {

std::recursive_mutex& gdi_lock();
using Guard = std::lock_guard<std::recursive_mutex>;

// The screen's metrics (gdi.cpp): pixels per inch, the system font's cell.
struct Metrics {
  int dpi_x, dpi_y, char_w, char_h;
};
Metrics metrics();
Metrics& g_metrics_ref();
constexpr int kScreenW = 1024, kScreenH = 768;
constexpr HDC kFirstDC = 0x4000;
constexpr unsigned kMaxDCs = 256;

// A pixel surface: 0x00BBGGRR pixels; a monochrome surface holds only
// 0x000000 and 0xFFFFFF.  make answers false, leaving an empty surface, when
// the pixels cannot be had (more than kMaxSurfacePixels, or no memory).
constexpr size_t kMaxSurfacePixels = size_t(1) << 26;
struct Surface {
  int w = 0, h = 0;
  bool mono = false;
  std::vector<uint32_t> px;
  bool make(int width, int height, bool monochrome, uint32_t fill = 0);
  uint32_t at(int x, int y) const { return px[static_cast<size_t>(y) * w + x]; }
  uint32_t& at(int x, int y) { return px[static_cast<size_t>(y) * w + x]; }
};
uint32_t colour_for(const Surface& s, COLORREF c);   // the colour as the surface holds it

// A region: rectangles that do not overlap, device or client coordinates.
using Rects = std::vector<RECT>;
bool rect_empty(const RECT& r);
RECT rect_and(const RECT& a, const RECT& b);
void rgn_and_rect(Rects& r, const RECT& box);
void rgn_sub_rect(Rects& r, const RECT& cut);
void rgn_or_rect(Rects& r, const RECT& add);
void rgn_and(Rects& r, const Rects& other);
RECT rgn_box(const Rects& r);
int16_t rgn_kind(const Rects& r);
bool rgn_has(const Rects& r, int x, int y);

enum class Kind : uint8_t { Pen, Brush, Font, Bitmap, Region, Palette };

struct Obj {
  Kind kind;
  bool stock = false;
  int selected = 0;          // DCs that have it selected
  LOGPEN pen{};
  LOGBRUSH brush{};
  uint32_t pattern[64] = {}; // a pattern brush's 8 x 8 pixels
  bool pattern_mono = false;
  LOGFONT font{};
  bool system_font = false;  // follows the screen's font cell
  Surface bits;              // a bitmap
  Rects rgn;                 // a region
  std::vector<PALETTEENTRY> palette;
};

// The object table.
HGDIOBJ obj_add(Obj* o);                 // takes ownership; 0 when full
Obj* obj_get(HGDIOBJ h);
Obj* obj_get(HGDIOBJ h, Kind kind);
HGDIOBJ stock(int16_t index);
HGDIOBJ default_bitmap();                // the 1 x 1 monochrome bitmap of a new memory DC

// A DC's state that SaveDC keeps.
struct DCState {
  HPEN pen;
  HBRUSH brush;
  HFONT font;
  HBITMAP bitmap;
  HPALETTE palette;
  COLORREF bk = RGB(255, 255, 255), text = 0;
  int16_t bk_mode = OPAQUE, rop2 = R2_COPYPEN, stretch = BLACKONWHITE;
  UINT align = 0;
  int16_t map = MM_TEXT;
  POINT worg{0, 0}, wext{1, 1}, vorg{0, 0}, vext{1, 1};
  POINT pos{0, 0}, brush_org{0, 0};
  int16_t char_extra = 0;
  int16_t poly_fill = 1;     // ALTERNATE or WINDING (draw2.cpp)
  bool clipped = false;
  Rects clip;                // device coordinates of the DC
};

enum class DCKind : uint8_t { Screen, Window, Memory, Paint };
struct PrintJob;   // printdc.cpp: a printer DC's pages and job

struct DC {
  bool used = false;
  DCKind kind = DCKind::Screen;
  HWND window = 0;
  // Where the DC draws: the selected bitmap (memory DC) or the screen or a
  // capture.  origin: the surface position of device (0, 0); bounds: the
  // area the DC may touch, surface coordinates.
  Surface* target = nullptr;
  POINT origin{0, 0};
  RECT bounds{0, 0, 0, 0};
  bool device_fonts = false; // EnumFonts lists the device faces (a printer's DC)
  std::shared_ptr<PrintJob> printer;   // a printer DC's page and job (freed with the DC)
  DCState st;
  std::vector<DCState> saved;
};

DC* dc_get(HDC h);
HDC dc_new(DCKind kind, HWND window);    // 0 when every DC is in use
void dc_free(HDC h);
Surface* dc_surface(DC* d);              // the surface drawn into (bitmap of a memory DC)
Surface& screen_surface();
// Logical to device and back; sizes (extents) too.
POINT lp_to_dp(const DCState& s, int x, int y);
POINT dp_to_lp(const DCState& s, int x, int y);
int len_to_dp_x(const DCState& s, int n);
int len_to_dp_y(const DCState& s, int n);
RECT rect_to_dp(const DCState& s, int l, int t, int r, int b);   // normalised
// Aims a window DC at the window: the capture of its top-level window when
// one is running, else the screen; client or whole window.
void dc_aim_window(DC* d, HWND window, bool client);
void dc_select_clip(DC* d, const Rects* rgn);

// Pixels (draw.cpp): a clipped plot with ROP2, in device coordinates.
struct Painter {
  DC* dc;
  Surface* s;
  explicit Painter(DC* d);
  bool ok() const { return s != nullptr; }
  bool visible(int x, int y) const;        // device coordinates
  // The part of a device box (pixels left..right-1, top..bottom-1) that can
  // hold a visible pixel: loops over a shape walk this, not the whole shape,
  // so a huge shape costs no more than the surface it lands on.
  RECT reach(int left, int top, int right, int bottom) const;
  void plot(int x, int y, uint32_t colour, int rop2);  // colour in the surface's form
  void put(int x, int y, uint32_t colour) { plot(x, y, colour, R2_COPYPEN); }
  uint32_t colour(COLORREF c) const { return colour_for(*s, c); }
};
uint32_t rop3(uint8_t index, uint32_t p, uint32_t s, uint32_t d);
// The brush's pixel at device (x, y); false for a null brush or a hatch gap in
// TRANSPARENT mode.
bool brush_pixel(const Painter& p, const Obj* brush, int x, int y, uint32_t* out);
void fill_device_rect(Painter& p, const RECT& r, HBRUSH brush, uint8_t rop);

// Fonts (font.cpp).
struct FontCell {
  int h, w, ascent, descent;
  bool bold, italic, underline, strike;
  int escapement;                          // tenths of a degree
};
FontCell font_cell(const Obj* font);
// Draws text at device (x, y) (the cell's top-left corner before turning)
// and answers the device width drawn.
int text_draw(Painter& p, int x, int y, const char* text, int count, int underline_at = -1);
int text_width(DC* d, const char* text, int count);   // device units

// Device-independent bits (dib.cpp): BI_RLE8 bits of a w x h bitmap
// expanded into plain bottom-up rows of `stride` bytes; false when the
// encoding runs past its `size` bytes or past the rows (a row's padding
// bytes count as inside).
bool dib_rle8_expand(const BYTE* src, size_t size, int w, int h, size_t stride,
                     std::vector<BYTE>& out);

// Printer DCs (printdc.cpp): GetDeviceCaps figures that differ from the
// screen's; false for the others.
bool printdc_caps(const DC* d, int16_t index, int16_t* value);

// Painting (paint.cpp).
bool png_write(const Surface& s, const char* path);   // png.cpp
bool paint_window_capture(HWND window, Surface** target, POINT* origin);  // DCs of a captured window

}  // namespace w16gdi
