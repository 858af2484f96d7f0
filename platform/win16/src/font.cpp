// Fonts and text: the built-in glyphs, font objects, metrics, the face
// table that EnumFonts walks, TextOut, DrawText and text extents.
#include <algorithm>
#include <math.h>
#include <stdlib.h>
#include <string.h>
#include <string>
#include <strings.h>
#include "gdiint.h"
#include "win16/module.h"

namespace w16gdi {
namespace {

// The glyphs of characters 32-126: five columns each, bit 0 the top of seven rows.
constexpr uint8_t kGlyphs[95][5] = {
    {0x00, 0x00, 0x00, 0x00, 0x00}, {0x00, 0x00, 0x5F, 0x00, 0x00}, {0x00, 0x07, 0x00, 0x07, 0x00},
    {0x14, 0x7F, 0x14, 0x7F, 0x14}, {0x24, 0x2A, 0x7F, 0x2A, 0x12}, {0x23, 0x13, 0x08, 0x64, 0x62},
    {0x36, 0x49, 0x55, 0x22, 0x50}, {0x00, 0x05, 0x03, 0x00, 0x00}, {0x00, 0x1C, 0x22, 0x41, 0x00},
    {0x00, 0x41, 0x22, 0x1C, 0x00}, {0x14, 0x08, 0x3E, 0x08, 0x14}, {0x08, 0x08, 0x3E, 0x08, 0x08},
    {0x00, 0x50, 0x30, 0x00, 0x00}, {0x08, 0x08, 0x08, 0x08, 0x08}, {0x00, 0x60, 0x60, 0x00, 0x00},
    {0x20, 0x10, 0x08, 0x04, 0x02}, {0x3E, 0x51, 0x49, 0x45, 0x3E}, {0x00, 0x42, 0x7F, 0x40, 0x00},
    {0x42, 0x61, 0x51, 0x49, 0x46}, {0x21, 0x41, 0x45, 0x4B, 0x31}, {0x18, 0x14, 0x12, 0x7F, 0x10},
    {0x27, 0x45, 0x45, 0x45, 0x39}, {0x3C, 0x4A, 0x49, 0x49, 0x30}, {0x01, 0x71, 0x09, 0x05, 0x03},
    {0x36, 0x49, 0x49, 0x49, 0x36}, {0x06, 0x49, 0x49, 0x29, 0x1E}, {0x00, 0x36, 0x36, 0x00, 0x00},
    {0x00, 0x56, 0x36, 0x00, 0x00}, {0x08, 0x14, 0x22, 0x41, 0x00}, {0x14, 0x14, 0x14, 0x14, 0x14},
    {0x00, 0x41, 0x22, 0x14, 0x08}, {0x02, 0x01, 0x51, 0x09, 0x06}, {0x32, 0x49, 0x79, 0x41, 0x3E},
    {0x7E, 0x11, 0x11, 0x11, 0x7E}, {0x7F, 0x49, 0x49, 0x49, 0x36}, {0x3E, 0x41, 0x41, 0x41, 0x22},
    {0x7F, 0x41, 0x41, 0x22, 0x1C}, {0x7F, 0x49, 0x49, 0x49, 0x41}, {0x7F, 0x09, 0x09, 0x01, 0x01},
    {0x3E, 0x41, 0x41, 0x51, 0x32}, {0x7F, 0x08, 0x08, 0x08, 0x7F}, {0x00, 0x41, 0x7F, 0x41, 0x00},
    {0x20, 0x40, 0x41, 0x3F, 0x01}, {0x7F, 0x08, 0x14, 0x22, 0x41}, {0x7F, 0x40, 0x40, 0x40, 0x40},
    {0x7F, 0x02, 0x04, 0x02, 0x7F}, {0x7F, 0x04, 0x08, 0x10, 0x7F}, {0x3E, 0x41, 0x41, 0x41, 0x3E},
    {0x7F, 0x09, 0x09, 0x09, 0x06}, {0x3E, 0x41, 0x51, 0x21, 0x5E}, {0x7F, 0x09, 0x19, 0x29, 0x46},
    {0x46, 0x49, 0x49, 0x49, 0x31}, {0x01, 0x01, 0x7F, 0x01, 0x01}, {0x3F, 0x40, 0x40, 0x40, 0x3F},
    {0x1F, 0x20, 0x40, 0x20, 0x1F}, {0x7F, 0x20, 0x18, 0x20, 0x7F}, {0x63, 0x14, 0x08, 0x14, 0x63},
    {0x03, 0x04, 0x78, 0x04, 0x03}, {0x61, 0x51, 0x49, 0x45, 0x43}, {0x00, 0x7F, 0x41, 0x41, 0x00},
    {0x02, 0x04, 0x08, 0x10, 0x20}, {0x00, 0x41, 0x41, 0x7F, 0x00}, {0x04, 0x02, 0x01, 0x02, 0x04},
    {0x40, 0x40, 0x40, 0x40, 0x40}, {0x00, 0x01, 0x02, 0x04, 0x00}, {0x20, 0x54, 0x54, 0x54, 0x78},
    {0x7F, 0x48, 0x44, 0x44, 0x38}, {0x38, 0x44, 0x44, 0x44, 0x20}, {0x38, 0x44, 0x44, 0x48, 0x7F},
    {0x38, 0x54, 0x54, 0x54, 0x18}, {0x08, 0x7E, 0x09, 0x01, 0x02}, {0x08, 0x14, 0x54, 0x54, 0x3C},
    {0x7F, 0x08, 0x04, 0x04, 0x78}, {0x00, 0x44, 0x7D, 0x40, 0x00}, {0x20, 0x40, 0x44, 0x3D, 0x00},
    {0x00, 0x7F, 0x10, 0x28, 0x44}, {0x00, 0x41, 0x7F, 0x40, 0x00}, {0x7C, 0x04, 0x18, 0x04, 0x78},
    {0x7C, 0x08, 0x04, 0x04, 0x78}, {0x38, 0x44, 0x44, 0x44, 0x38}, {0x7C, 0x14, 0x14, 0x14, 0x08},
    {0x08, 0x14, 0x14, 0x18, 0x7C}, {0x7C, 0x08, 0x04, 0x04, 0x08}, {0x48, 0x54, 0x54, 0x54, 0x20},
    {0x04, 0x3F, 0x44, 0x40, 0x20}, {0x3C, 0x40, 0x40, 0x20, 0x7C}, {0x1C, 0x20, 0x40, 0x20, 0x1C},
    {0x3C, 0x40, 0x30, 0x40, 0x3C}, {0x44, 0x28, 0x10, 0x28, 0x44}, {0x0C, 0x50, 0x50, 0x50, 0x3C},
    {0x44, 0x64, 0x54, 0x4C, 0x44}, {0x00, 0x08, 0x36, 0x41, 0x00}, {0x00, 0x00, 0x7F, 0x00, 0x00},
    {0x00, 0x41, 0x36, 0x08, 0x00}, {0x02, 0x01, 0x02, 0x04, 0x02}};
constexpr uint8_t kBox[5] = {0x7F, 0x41, 0x41, 0x41, 0x7F};  // characters without a glyph

const uint8_t* glyph(unsigned char c) { return c >= 32 && c <= 126 ? kGlyphs[c - 32] : kBox; }

// Whether the glyph has a dot at cell pixel (cx, cy) of a cell.
bool glyph_dot(const uint8_t* g, const FontCell& f, int cx, int cy) {
  int gx0 = f.w / 8, gw = std::max(1, f.w * 5 / 8);
  int gh = std::max(1, f.ascent - f.h / 8), gy0 = f.ascent - gh;
  if (f.italic) cx -= (f.ascent - 1 - cy) / 4;
  auto dot = [&](int x) {
    if (x < gx0 || x >= gx0 + gw || cy < gy0 || cy >= gy0 + gh) return false;
    int col = (x - gx0) * 5 / gw, row = (cy - gy0) * 7 / gh;
    return ((g[col] >> row) & 1) != 0;
  };
  return dot(cx) || (f.bold && dot(cx - 1));
}

// The face table.
enum class Face : uint8_t { TrueType, Device, Vector, Raster };
struct FaceRow {
  const char* name;
  Face kind;
  BYTE pitch_family;
  BYTE charset;
};
constexpr FaceRow kFaces[] = {
    {"Arial", Face::TrueType, VARIABLE_PITCH | FF_SWISS, ANSI_CHARSET},
    {"Courier New", Face::TrueType, FIXED_PITCH | FF_MODERN, ANSI_CHARSET},
    {"Times New Roman", Face::TrueType, VARIABLE_PITCH | FF_ROMAN, ANSI_CHARSET},
    {"Symbol", Face::TrueType, VARIABLE_PITCH | FF_DECORATIVE, SYMBOL_CHARSET},
    {"Courier", Face::Device, FIXED_PITCH | FF_MODERN, ANSI_CHARSET},
    {"Line Printer", Face::Device, FIXED_PITCH | FF_MODERN, OEM_CHARSET},
    {"Modern", Face::Vector, VARIABLE_PITCH | FF_MODERN, OEM_CHARSET},
    {"Roman", Face::Vector, VARIABLE_PITCH | FF_ROMAN, OEM_CHARSET},
    {"Script", Face::Vector, VARIABLE_PITCH | FF_SCRIPT, OEM_CHARSET},
    {"System", Face::Raster, VARIABLE_PITCH | FF_SWISS, ANSI_CHARSET},
};

const FaceRow* face_find(const char* name) {
  for (const FaceRow& f : kFaces)
    if (name && strcasecmp(f.name, name) == 0) return &f;
  return nullptr;
}

int len_to_lp(int n, int vext, int wext) {
  return vext ? abs(static_cast<int>((int64_t(n) * wext + (vext > 0 ? vext : -vext) / 2) / vext)) : 0;
}
int to_lp_x(const DCState& s, int n) { return len_to_lp(n, s.vext.x, s.wext.x); }
int to_lp_y(const DCState& s, int n) { return len_to_lp(n, s.vext.y, s.wext.y); }

FontCell cell_of(const Obj* f, const DCState* st) {
  FontCell c{};
  if (!f || f->system_font) {
    Metrics m = metrics();
    c.h = m.char_h;
    c.w = m.char_w;
  } else {
    int h = f->font.lfHeight ? abs(f->font.lfHeight) : 16;
    int w = f->font.lfWidth > 0 ? f->font.lfWidth : 0;
    if (st && f->font.lfHeight) h = std::max(1, len_to_dp_y(*st, h));
    if (st && w) w = std::max(1, len_to_dp_x(*st, w));
    c.h = h;
    c.w = w ? w : (h + 1) / 2;
  }
  c.descent = c.h / 5;
  c.ascent = c.h - c.descent;
  if (f) {
    c.bold = f->font.lfWeight >= 600;
    c.italic = f->font.lfItalic != 0;
    c.underline = f->font.lfUnderline != 0;
    c.strike = f->font.lfStrikeOut != 0;
    c.escapement = f->system_font ? 0 : f->font.lfEscapement;
  }
  return c;
}

void fill_metrics(const Obj* f, const FontCell& c, const DCState* st, TEXTMETRIC* tm) {
  memset(tm, 0, sizeof *tm);
  auto ly = [&](int n) { return static_cast<int16_t>(st ? to_lp_y(*st, n) : n); };
  auto lx = [&](int n) { return static_cast<int16_t>(st ? to_lp_x(*st, n) : n); };
  tm->tmHeight = ly(c.h);
  tm->tmAscent = ly(c.ascent);
  tm->tmDescent = static_cast<int16_t>(tm->tmHeight - tm->tmAscent);
  tm->tmAveCharWidth = lx(c.w);
  tm->tmMaxCharWidth = lx(c.w);
  tm->tmWeight = f && f->font.lfWeight ? f->font.lfWeight : FW_NORMAL;
  tm->tmItalic = c.italic;
  tm->tmUnderlined = c.underline;
  tm->tmStruckOut = c.strike;
  tm->tmFirstChar = 32;
  tm->tmLastChar = 255;
  tm->tmDefaultChar = 128;
  tm->tmBreakChar = 32;
  // Fixed pitch: the pitch bit clear.  The family, and whether the face is
  // TrueType, vector or device, come from the face table.
  const FaceRow* row = f ? face_find(f->font.lfFaceName) : nullptr;
  BYTE family = f ? (f->font.lfPitchAndFamily & 0xF0) : FF_MODERN;
  if (row) {
    family = row->pitch_family & 0xF0;
    if (row->kind == Face::TrueType) family |= TMPF_TRUETYPE | TMPF_VECTOR;
    if (row->kind == Face::Vector) family |= TMPF_VECTOR;
    if (row->kind == Face::Device) family |= TMPF_DEVICE;
  }
  tm->tmPitchAndFamily = f && f->system_font ? FF_MODERN : family;
  tm->tmCharSet = f ? f->font.lfCharSet : ANSI_CHARSET;
  Metrics m = metrics();
  tm->tmDigitizedAspectX = static_cast<int16_t>(m.dpi_x);
  tm->tmDigitizedAspectY = static_cast<int16_t>(m.dpi_y);
}

// The x offsets (logical units, from the text's start) after each
// character, with tabs expanded as the header says.
int advance_lp(DC* d, const char* text, int count, int tabs, const int16_t* stops, bool expand_tabs,
               int tab_chars = 8) {
  FontCell c = cell_of(obj_get(d->st.font, Kind::Font), &d->st);
  int cw = to_lp_x(d->st, c.w) + d->st.char_extra;
  int every = cw * tab_chars;
  int x = 0;
  for (int i = 0; i < count; ++i) {
    if (text[i] == '\t' && expand_tabs) {
      int next = -1;
      if (tabs == 1 && stops && stops[0] > 0) every = stops[0];
      if (tabs > 1 && stops)
        for (int k = 0; k < tabs; ++k)
          if (stops[k] > x) {
            next = stops[k];
            break;
          }
      if (next < 0) next = every > 0 ? (x / every + 1) * every : x;
      x = next;
    } else {
      x += cw;
    }
  }
  return x;
}

}  // namespace

FontCell font_cell(const Obj* font) { return cell_of(font, nullptr); }

int text_width(DC* d, const char* text, int count) { return advance_lp(d, text, count, 0, nullptr, false); }

// Draws the text with its reference point at device (x, y) as the DC's
// alignment says; answers the device width.
int text_draw(Painter& p, int x, int y, const char* text, int count, int underline_at) {
  DC* d = p.dc;
  const Obj* f = obj_get(d->st.font, Kind::Font);
  FontCell c = cell_of(f, &d->st);
  int extra = len_to_dp_x(d->st, d->st.char_extra);
  int adv = c.w + extra, width = adv * count;
  int ax = 0, ay = 0;
  switch (d->st.align & TA_CENTER) {
    case TA_RIGHT: ax = -width; break;
    case TA_CENTER: ax = -width / 2; break;
    default: break;
  }
  switch (d->st.align & TA_BASELINE) {
    case TA_BOTTOM: ay = -c.h; break;
    case TA_BASELINE: ay = -c.ascent; break;
    default: break;
  }
  // Turning: exact for quarter turns, nearest pixel otherwise.
  int e = ((c.escapement % 3600) + 3600) % 3600;
  double cs, sn;
  switch (e) {
    case 0: cs = 1; sn = 0; break;
    case 900: cs = 0; sn = 1; break;
    case 1800: cs = -1; sn = 0; break;
    case 2700: cs = 0; sn = -1; break;
    default: cs = cos(e * M_PI / 1800.0); sn = sin(e * M_PI / 1800.0); break;
  }
  auto put = [&](int ox, int oy, uint32_t colour) {
    ox += ax;
    oy += ay;
    int px = x + static_cast<int>(lround(ox * cs + oy * sn));
    int py = y + static_cast<int>(lround(-ox * sn + oy * cs));
    p.put(px, py, colour);
  };
  uint32_t fg = p.colour(d->st.text), bg = p.colour(d->st.bk);
  bool opaque = d->st.bk_mode == OPAQUE;
  int strike_row = c.ascent * 2 / 3;
  for (int i = 0; i < count; ++i) {
    const uint8_t* g = glyph(static_cast<unsigned char>(text[i]));
    for (int cy = 0; cy < c.h; ++cy)
      for (int cx = 0; cx < adv; ++cx) {
        bool on = cx < c.w && glyph_dot(g, c, cx, cy);
        if ((c.underline || i == underline_at) && cy == std::min(c.ascent, c.h - 1)) on = true;
        if (c.strike && cy == strike_row) on = true;
        if (on) put(i * adv + cx, cy, fg);
        else if (opaque) put(i * adv + cx, cy, bg);
      }
  }
  return width;
}

}  // namespace w16gdi

using namespace w16gdi;

namespace {

int text_len(LPCSTR text, int count) { return !text ? 0 : count < 0 ? static_cast<int>(strlen(text)) : count; }

// TextOut in logical coordinates, keeping the current position for TA_UPDATECP.
bool text_out(DC* d, int x, int y, const char* text, int count, int underline_at = -1) {
  Painter p(d);
  if (!p.ok()) return false;
  bool update = (d->st.align & TA_UPDATECP) != 0;
  POINT at = update ? d->st.pos : POINT{static_cast<int16_t>(x), static_cast<int16_t>(y)};
  POINT dev = lp_to_dp(d->st, at.x, at.y);
  text_draw(p, dev.x, dev.y, text, count, underline_at);
  if (update) d->st.pos.x = static_cast<int16_t>(d->st.pos.x + text_width(d, text, count));
  return true;
}

int font_height_lp(DC* d) {
  FontCell c = cell_of(obj_get(d->st.font, Kind::Font), &d->st);
  return to_lp_y(d->st, c.h);
}

LOGFONT face_logfont(const FaceRow& f) {
  LOGFONT lf{};
  lf.lfHeight = 16;
  lf.lfWidth = 8;
  lf.lfWeight = FW_NORMAL;
  lf.lfCharSet = f.charset;
  lf.lfPitchAndFamily = f.pitch_family;
  lf.lfOutPrecision = f.kind == Face::TrueType ? 3 : f.kind == Face::Vector ? 4 : 1;
  strncpy(lf.lfFaceName, f.name, LF_FACESIZE - 1);
  return lf;
}

int16_t face_type(const FaceRow& f) {
  switch (f.kind) {
    case Face::TrueType: return TRUETYPE_FONTTYPE;
    case Face::Device: return DEVICE_FONTTYPE;
    case Face::Raster: return RASTER_FONTTYPE;
    case Face::Vector: return 0;
  }
  return 0;
}

int16_t enum_faces(HDC dc, LPCSTR face, FONTENUMPROC proc, LPARAM data, bool families) {
  if (!proc) return 0;
  bool device_fonts;
  {
    Guard g(gdi_lock());
    DC* d = dc_get(dc);
    if (!d) return 0;
    device_fonts = d->device_fonts;
  }
  int16_t answer = 0;
  for (const FaceRow& f : kFaces) {
    if (f.kind == Face::Device && !device_fonts) continue;
    if (face && strcasecmp(face, f.name) != 0) continue;
    ENUMLOGFONT elf{};
    elf.elfLogFont = face_logfont(f);
    strncpy(reinterpret_cast<char*>(elf.elfFullName), f.name, sizeof elf.elfFullName - 1);
    strcpy(reinterpret_cast<char*>(elf.elfStyle), "Regular");
    Obj tmp;
    tmp.kind = Kind::Font;
    tmp.font = elf.elfLogFont;
    NEWTEXTMETRIC ntm{};
    fill_metrics(&tmp, cell_of(&tmp, nullptr), nullptr, &ntm.tm);
    ntm.ntmCellHeight = 16;
    ntm.ntmAvgWidth = 8;
    ntm.ntmSizeEM = 16;
    (void)families;  // one style a face: both walks give the same entries
    answer = proc(&elf.elfLogFont, &ntm.tm, face_type(f), data);
    if (!answer) break;
  }
  return answer;
}

}  // namespace

extern "C" HFONT CreateFontIndirect(const LOGFONT FAR* font) {
  if (!font) return 0;
  Guard g(gdi_lock());
  Obj* o = new Obj;
  o->kind = Kind::Font;
  o->font = *font;
  o->font.lfFaceName[LF_FACESIZE - 1] = 0;
  return obj_add(o);
}

extern "C" HFONT CreateFont(int16_t height, int16_t width, int16_t escapement, int16_t orientation,
                            int16_t weight, BYTE italic, BYTE underline, BYTE strike_out, BYTE char_set,
                            BYTE out_precision, BYTE clip_precision, BYTE quality, BYTE pitch_and_family,
                            LPCSTR face) {
  LOGFONT lf{height,   width,      escapement,    orientation,    weight,          italic,
             underline, strike_out, char_set,      out_precision,  clip_precision,  quality,
             pitch_and_family, {}};
  if (face && !IS_INTRESOURCE(face)) strncpy(lf.lfFaceName, face, LF_FACESIZE - 1);
  return CreateFontIndirect(&lf);
}

extern "C" BOOL GetTextMetrics(HDC dc, LPTEXTMETRIC tm) {
  Guard g(gdi_lock());
  DC* d = dc_get(dc);
  if (!tm || !d) return FALSE;
  const Obj* f = obj_get(d->st.font, Kind::Font);
  fill_metrics(f, cell_of(f, &d->st), &d->st, tm);
  return TRUE;
}

extern "C" int16_t GetTextFace(HDC dc, int16_t size, LPSTR face) {
  Guard g(gdi_lock());
  DC* d = dc_get(dc);
  if (!d || !face || size <= 0) return 0;
  const Obj* f = obj_get(d->st.font, Kind::Font);
  const char* name = f ? f->font.lfFaceName : "System";
  int n = std::min(static_cast<int>(strlen(name)), size - 1);
  memcpy(face, name, static_cast<size_t>(n));
  face[n] = 0;
  return static_cast<int16_t>(n);
}

extern "C" int16_t EnumFonts(HDC dc, LPCSTR face, FONTENUMPROC proc, LPARAM data) {
  return enum_faces(dc, face, proc, data, false);
}

extern "C" int16_t EnumFontFamilies(HDC dc, LPCSTR family, FONTENUMPROC proc, LPARAM data) {
  return enum_faces(dc, family, proc, data, true);
}

extern "C" BOOL TextOut(HDC dc, int16_t x, int16_t y, LPCSTR text, int16_t count) {
  Guard g(gdi_lock());
  DC* d = dc_get(dc);
  if (!d || (!text && count > 0) || count < 0) return FALSE;
  return text_out(d, x, y, text, count) ? TRUE : FALSE;
}

extern "C" DWORD GetTextExtent(HDC dc, LPCSTR text, int16_t count) {
  Guard g(gdi_lock());
  DC* d = dc_get(dc);
  if (!d) return 0;
  int n = text_len(text, count);
  return static_cast<DWORD>(MAKELONG(text_width(d, text, n), font_height_lp(d)));
}

extern "C" BOOL GetTextExtentPoint(HDC dc, LPCSTR text, int16_t count, SIZE FAR* size) {
  if (!size) return FALSE;
  Guard g(gdi_lock());
  DC* d = dc_get(dc);
  if (!d) return FALSE;
  int n = text_len(text, count);
  size->cx = static_cast<int16_t>(text_width(d, text, n));
  size->cy = static_cast<int16_t>(font_height_lp(d));
  return TRUE;
}

extern "C" DWORD GetTabbedTextExtent(HDC dc, LPCSTR text, int16_t count, int16_t tabs,
                                     const int16_t FAR* stops) {
  Guard g(gdi_lock());
  DC* d = dc_get(dc);
  if (!d) return 0;
  int n = text_len(text, count);
  return static_cast<DWORD>(MAKELONG(advance_lp(d, text, n, tabs, stops, true), font_height_lp(d)));
}

extern "C" LONG TabbedTextOut(HDC dc, int16_t x, int16_t y, LPCSTR text, int16_t count, int16_t tabs,
                              const int16_t FAR* stops, int16_t tab_origin) {
  Guard g(gdi_lock());
  DC* d = dc_get(dc);
  if (!d) return 0;
  int n = text_len(text, count);
  // Tab stops count from tab_origin; the text starts at x.
  int start = 0, lead = x - tab_origin;
  std::vector<int16_t> shifted(stops && tabs > 0 ? stops : nullptr, stops && tabs > 0 ? stops + tabs : nullptr);
  if (tabs > 1)
    for (int16_t& s : shifted) s = static_cast<int16_t>(s - lead);
  const int16_t* st = shifted.empty() ? nullptr : shifted.data();
  for (int i = 0; i <= n; ++i)
    if (i == n || text[i] == '\t') {
      int at = x + advance_lp(d, text, start, tabs, st, true);
      text_out(d, at, y, text + start, i - start);
      start = i + 1;
    }
  return MAKELONG(advance_lp(d, text, n, tabs, st, true), font_height_lp(d));
}

extern "C" int16_t DrawText(HDC dc, LPCSTR text, int16_t count, LPRECT rect, UINT format) {
  Guard g(gdi_lock());
  DC* d = dc_get(dc);
  if (!d || !rect || !text) return 0;
  int n = text_len(text, count);
  bool prefix = !(format & DT_NOPREFIX), single = (format & DT_SINGLELINE) != 0;
  bool expand = (format & DT_EXPANDTABS) != 0;
  int tab_chars = (format & DT_TABSTOP) ? std::max(1, static_cast<int>((format >> 8) & 0xFF)) : 8;
  if (format & DT_TABSTOP) format &= 0xFF;
  // Lengths are measured in the DC's mapping mode: a line goes the way the
  // logical y axis points down the screen (up in MM_HIENGLISH: the bottom of
  // the text lies below a top of 0, at a negative y), and so for x.
  const int dx = (d->st.vext.x < 0) != (d->st.wext.x < 0) ? -1 : 1;
  const int dy = (d->st.vext.y < 0) != (d->st.wext.y < 0) ? -1 : 1;
  int width = (rect->right - rect->left) * dx;
  auto measure = [&](const std::string& s) {
    return advance_lp(d, s.data(), static_cast<int>(s.size()), 0, nullptr, expand, tab_chars);
  };
  struct Line {
    std::string text;
    int underline;
  };
  std::vector<Line> lines;
  // Hard lines first, then word breaks inside them.
  std::vector<Line> hard(1, Line{"", -1});
  for (int i = 0; i < n; ++i) {
    char ch = text[i];
    if (!single && (ch == '\r' || ch == '\n')) {
      if (ch == '\r' && i + 1 < n && text[i + 1] == '\n') ++i;
      hard.push_back(Line{"", -1});
      continue;
    }
    if (prefix && ch == '&' && i + 1 < n) {
      ++i;
      if (text[i] != '&' && hard.back().underline < 0)
        hard.back().underline = static_cast<int>(hard.back().text.size());
      hard.back().text += text[i];
      continue;
    }
    hard.back().text += ch;
  }
  for (Line& h : hard) {
    if (!(format & DT_WORDBREAK) || single) {
      lines.push_back(h);
      continue;
    }
    const std::string& s = h.text;
    size_t at = 0;
    bool first = true;
    do {
      if (!first)
        while (at < s.size() && s[at] == ' ') ++at;
      size_t end = at, last_fit = std::string::npos;
      while (end < s.size()) {
        size_t word_end = end;
        while (word_end < s.size() && s[word_end] == ' ') ++word_end;
        while (word_end < s.size() && s[word_end] != ' ') ++word_end;
        if (measure(s.substr(at, word_end - at)) > width && last_fit != std::string::npos) break;
        last_fit = end = word_end;
        if (measure(s.substr(at, word_end - at)) > width) break;  // a word alone, too wide
      }
      if (end == at) end = s.size();
      std::string piece = s.substr(at, end - at);
      while (!piece.empty() && piece.back() == ' ') piece.pop_back();
      int ul = h.underline >= static_cast<int>(at) && h.underline < static_cast<int>(end)
                   ? h.underline - static_cast<int>(at) : -1;
      lines.push_back(Line{piece, ul});
      at = end;
      first = false;
    } while (at < s.size());
  }
  int lh = font_height_lp(d);
  int total = lh * static_cast<int>(lines.size());
  int widest = 0;
  for (const Line& l : lines) widest = std::max(widest, measure(l.text));
  if (format & DT_CALCRECT) {
    if (lines.size() <= 1 || !(format & DT_WORDBREAK)) rect->right = static_cast<int16_t>(rect->left + dx * widest);
    rect->bottom = static_cast<int16_t>(rect->top + dy * total);
    return static_cast<int16_t>(total);
  }
  int y = rect->top;
  if (single && (format & DT_VCENTER)) y = rect->top + (rect->bottom - rect->top - dy * lh) / 2;
  else if (single && (format & DT_BOTTOM)) y = rect->bottom - dy * lh;
  DCState keep = d->st;
  if (!(format & DT_NOCLIP)) {
    Rects cur = d->st.clipped ? d->st.clip : Rects{RECT{-32768, -32768, 32767, 32767}};
    rgn_and_rect(cur, rect_to_dp(d->st, rect->left, rect->top, rect->right, rect->bottom));
    dc_select_clip(d, &cur);
  }
  d->st.align = TA_LEFT | TA_TOP;
  for (const Line& l : lines) {
    std::string shown = l.text;
    if (expand) {  // tabs drawn as the blanks they stand for
      std::string out;
      for (char ch : shown) {
        if (ch != '\t') {
          out += ch;
          continue;
        }
        int want = measure(out + '\t');
        while (measure(out) < want) out += ' ';
      }
      shown = out;
    }
    int w = measure(shown);
    int x = rect->left;
    if (format & DT_CENTER) x = rect->left + dx * (width - w) / 2;
    else if (format & DT_RIGHT) x = rect->right - dx * w;
    text_out(d, x, y, shown.data(), static_cast<int>(shown.size()), prefix ? l.underline : -1);
    y += dy * lh;
  }
  d->st.align = keep.align;
  d->st.clipped = keep.clipped;
  d->st.clip = keep.clip;
  return static_cast<int16_t>(total);
}
