// Text drawing, fonts, printer and bitmap services (kvutil/shtext.h).
//
// Frames here may be crossed by a storage context's non-local exit, so they
// hold nothing with a destructor.
#include "kvutil/shtext.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "kvutil/osimage.h"
#include "win16/kernel.h"
#include "win16/listctl.h"
#include "win16/message.h"
#include "win16/profile.h"
#include "win16/resource.h"
#include "win16/syscolor.h"
#include "win16/window.h"

namespace {

// ---- kvutil's bitmap resources 6 and 7 ---------------------------------------

// 12 x 12, 4 bits a pixel, the sixteen standard colours; entry 2 (dark
// green) is the background.  '#' black, '+' grey, '.' background.
const char* const kTrueTypeMark[12] = {
    "............", "#######.....", "#..#..#.....", "...#........", "...#+++++++.",
    "...#+..+..+.", "...#...+....", "...#...+....", "..###..+....", ".......+....",
    "......+++...", "............"};
const char* const kPrinterMark[12] = {
    "............", "...######...", "...#....#...", "...#....#...", ".##########.",
    "#..........#", "#.......++.#", "#..........#", "############", ".#........#.",
    ".##########.", "............"};

// Twelve pixels of 4 bits take 6 bytes, and bitmap rows are padded to a multiple of 4, hence 8.
constexpr int kMarkSize = 12, kMarkStride = 8;
// A 40-byte header, 16 colours of 4 bytes and 12 rows of 8 bytes: 200 bytes in all.
BYTE g_truetype_dib[40 + 64 + kMarkStride * kMarkSize];
BYTE g_printer_dib[40 + 64 + kMarkStride * kMarkSize];

void shtext_make_mark(BYTE* dib, const char* const* art) {
  osimage_dib4_header(dib, kMarkSize, kMarkSize);
  for (int y = 0; y < kMarkSize; ++y)
    for (int x = 0; x < kMarkSize; ++x) {
      char c = art[y][x];
      BYTE index = c == '#' ? 0 : c == '+' ? 8 : 2;
      // Rows are stored bottom up: art row 0 goes to the last row, at 104 + 8 x 11 = 192, where
      // 104 is the header plus the colour table.
      BYTE* row = dib + 104 + kMarkStride * (kMarkSize - 1 - y);
      // The left pixel of each pair is the high half of the byte. Pixels are ORed in, so the array
      // must still hold its initial zeros when the mark is made.
      row[x / 2] |= static_cast<BYTE>(x % 2 ? index : index << 4);
    }
}

const W16Resource kMarks[] = {
    {RT_BITMAP, MAKEINTRESOURCE(SH_TRUETYPE_MARK), g_truetype_dib, sizeof g_truetype_dib},
    {RT_BITMAP, MAKEINTRESOURCE(SH_PRINTER_MARK), g_printer_dib, sizeof g_printer_dib}};
HINSTANCE g_module = 0;

// The marks are drawn before they are registered, because the resource entries only point at the
// arrays. SHFONTDRAWITEM loads them later through g_module.
__attribute__((constructor)) void shtext_load() {
  shtext_make_mark(g_truetype_dib, kTrueTypeMark);
  shtext_make_mark(g_printer_dib, kPrinterMark);
  g_module = W16RegisterResources(reinterpret_cast<const void*>(&shtext_load), kMarks, 2);
}

const int16_t kStandardSizes[16] = {8, 9, 10, 11, 12, 14, 16, 18, 20, 22, 24, 26, 28, 36, 48, 72};

// The low word of the extent is the width. An empty piece is 0 wide without asking the device.
int16_t shtext_extent(HDC dc, const char* text, int n) {
  return n > 0 ? static_cast<int16_t>(LOWORD(GetTextExtent(dc, text, static_cast<int16_t>(n)))) : 0;
}

int16_t shtext_line_height(HDC dc) {
  TEXTMETRIC tm;
  return GetTextMetrics(dc, &tm) ? tm.tmHeight : 0;
}

bool shtext_is_blank(char c) { return c == ' ' || c == '\t'; }

// One line of word-wrapped text from `p`: its bytes [p, p + *len), and the
// start of the next line.  Blanks at the start are skipped first (by the
// caller), trailing blanks are dropped; CR, LF or CR LF end the line.
const char* shtext_wrap_line(HDC dc, const char* p, int width, int* len) {
  // This moves only from word end to word end, which is how trailing blanks stay out of *len.
  const char* line_end = p;   // end of the last word that fits
  const char* q = p;
  while (*q && *q != '\r' && *q != '\n') {
    const char* word_end = q;
    while (*word_end && !shtext_is_blank(*word_end) && *word_end != '\r' && *word_end != '\n') ++word_end;
    // Measured from the line's start, so the blanks between the words count too.
    int w = shtext_extent(dc, p, static_cast<int>(word_end - p));
    // Here q is already past the blanks and stands on the word that did not fit, so the next line
    // starts with it.
    if (w > width && line_end != p) break;   // the word goes to the next line
    line_end = word_end;
    q = word_end;
    if (w > width) break;                    // a single word wider than the line stands alone
    while (shtext_is_blank(*q)) ++q;
  }
  *len = static_cast<int>(line_end - p);
  // A line break directly behind the last word is consumed with its line, so it does not make an
  // extra empty one.
  if (!*q || *q == '\r' || *q == '\n') {
    if (*q == '\r' && q[1] == '\n') return q + 2;
    return *q ? q + 1 : q;
  }
  return q;
}

}  // namespace

// Returns the height of the lines it went through. The count parameter is ignored, so the text
// must end with a NUL. With DT_CALCRECT nothing is drawn, and the result is the only answer, as
// the rectangle is not changed.
extern "C" int16_t SHWINDRAWTEXT(HDC dc, LPCSTR text, int16_t, const RECT* rect, UINT flags, HRGN clip) {
  if (!text || !rect) return 0;
  bool calc = (flags & DT_CALCRECT) != 0, noclip = (flags & DT_NOCLIP) != 0;
  SaveDC(dc);
  if (!calc && !noclip) {
    HRGN area = CreateRectRgnIndirect(rect);
    // The intersection goes into the new region, so the caller's clip region keeps its shape.
    if (clip) CombineRgn(area, area, clip, RGN_AND);
    SelectClipRgn(dc, area);
    // SelectClipRgn works with a copy, so the region can be deleted at once.
    DeleteObject(area);
  }
  int width = rect->right - rect->left;
  int line_h = shtext_line_height(dc);
  int y = rect->top;
  const char* p = text;
  // Lets the loop run once for an empty text, which then counts as one line high.
  bool first = true;
  while (*p || first) {
    // When clipping, lines that start at or below the bottom are neither drawn nor counted in the
    // result.
    if (!calc && !noclip && y >= rect->bottom) break;
    first = false;
    while (shtext_is_blank(*p)) ++p;
    int len = 0;
    const char* next = shtext_wrap_line(dc, p, width, &len);
    if (!calc) {
      int w = shtext_extent(dc, p, len);
      int x = rect->left;
      if (flags & DT_CENTER) x = rect->left + (width - w) / 2;
      else if (flags & DT_RIGHT) x = rect->right - w;
      // A line wider than the rectangle keeps its beginning visible: with width 100 and w 140,
      // centring would start 20 to the left of the edge.
      if (x < rect->left) x = rect->left;
      if (len) TextOut(dc, static_cast<int16_t>(x), static_cast<int16_t>(y), p, static_cast<int16_t>(len));
    }
    y += line_h;   // an empty line counts the height of a blank
    // A line break at the very end of the text adds no further line.
    if (!*next) break;
    p = next;
  }
  RestoreDC(dc, -1);
  return static_cast<int16_t>(y - rect->top);
}

namespace {

// A laid-out line of rotated text.
struct ShtextLine {
  const char* start;
  int16_t length;
};

// Breaks the text into at most `room` lines of the rectangle's width: at
// line feeds (CR LF counting once) and before a word that does not fit.
// The number of lines the text needs (which may exceed `room`); *at_blank
// tells whether the first overflow was a break at a blank.
int shtext_break(HDC dc, const char* text, int width, ShtextLine* lines, int room, bool* at_blank) {
  int n = 0;
  *at_blank = false;
  const char* p = text;
  while (true) {
    const char* start = p;
    const char* fit_end = p;   // the end of the words that fit
    bool broke_at_blank = false;
    while (*p && *p != '\n' && !(*p == '\r' && p[1] == '\n')) {
      const char* q = p;
      while (*q == ' ') ++q;
      const char* word_end = q;
      while (*word_end && *word_end != ' ' && *word_end != '\n' && !(*word_end == '\r' && word_end[1] == '\n'))
        ++word_end;
      // The first word of a line is taken even when it is too wide. Without the fit_end test such
      // a word would never be consumed and the loop would not end.
      if (shtext_extent(dc, start, static_cast<int>(word_end - start)) > width && fit_end != start) {
        broke_at_blank = true;
        // The blanks before the word are dropped at the break, so the next line starts with the
        // word itself.
        p = q;
        break;
      }
      fit_end = word_end;
      p = word_end;
    }
    // Lines past room are still counted, which lets SHDRAWTEXT see that the text does not fit.
    if (n < room) lines[n] = ShtextLine{start, static_cast<int16_t>(fit_end - start)};
    ++n;
    if (n > room && broke_at_blank && !*at_blank) *at_blank = true;
    if (broke_at_blank) continue;
    // Unlike SHWINDRAWTEXT, a final line feed counts here: "a" followed by a line feed gives two
    // lines, the second empty.
    if (!*p) break;
    p += *p == '\r' ? 2 : 1;
  }
  return n;
}

}  // namespace

// Lays the text out with a font that may shrink until the lines fit, then draws each line turned
// about an anchor. Returns the number of lines laid out, 0 on bad arguments or when no memory was
// left.
extern "C" int16_t SHDRAWTEXT(HDC dc, LPCSTR text, const RECT* rect, const LOGFONT* font, UINT flags,
                              HDC measure) {
  if (!text || !rect || !font) return 0;
  // Widths and line heights come from measure, while drawing goes to dc; the font has to be
  // selected in both when they differ.
  if (!measure) measure = dc;
  // lfEscapement counts tenths of a degree; cos and sin need radians.
  const double angle = font->lfEscapement / 10 * 0.01745331111111111;
  int feeds = 0;
  for (const char* p = text; *p; ++p)
    if (*p == '\n') ++feeds;
  int width = rect->right - rect->left, height = rect->bottom - rect->top;
  bool metafile = GetDeviceCaps(dc, TECHNOLOGY) == DT_METAFILE;
  LOGFONT lf = *font;
  HFONT hf = CreateFontIndirect(&lf);
  HGDIOBJ old_font = SelectObject(dc, hf);
  HGDIOBJ old_measure = measure != dc ? SelectObject(measure, hf) : 0;
  int line_h = 0, count = 0;
  HGLOBAL block = 0;
  ShtextLine* lines = nullptr;
  while (true) {
    line_h = shtext_line_height(measure);
    if (line_h <= 0) line_h = 1;
    // One line more than fits whole is allowed: a height of 100 with lines of 30 gives room for 4.
    int room = height / line_h + 1;
    // The text needs at least feeds + 1 lines however small the font gets, so the array holds that
    // many even when the rectangle has less room.
    int capacity = room > feeds + 1 ? room : feeds + 1;
    // A smaller font changes the line height and so the capacity, hence a new array in each round.
    if (block) {
      GlobalUnlock(block);
      GlobalFree(block);
    }
    block = GlobalAlloc(GMEM_MOVEABLE, static_cast<DWORD>(capacity) * sizeof(ShtextLine));
    lines = block ? static_cast<ShtextLine*>(GlobalLock(block)) : nullptr;
    if (!lines) {
      count = -1;
      break;
    }
    bool at_blank;
    count = shtext_break(measure, text, width, lines, capacity, &at_blank);
    // lfHeight may be negative, which asks for a character height instead of a cell height, or 0
    // for the default; the limit below needs its plain size.
    int font_h = lf.lfHeight < 0 ? -lf.lfHeight : lf.lfHeight;
    if (!font_h) font_h = line_h;
    // The layout is final when it fits, when shrinking is forbidden, when the font is down to 6
    // units, or when a metafile's text overflowed at a blank.
    if (count <= room || (flags & SH_DT_NOSHRINK) || font_h <= 6 || (at_blank && metafile)) {
      // The count may exceed what shtext_break stored; lines past the array must not be drawn.
      if (count > capacity) count = capacity;
      break;
    }
    // One logical unit smaller, toward 0, and the layout starts again.
    if (!lf.lfHeight) lf.lfHeight = static_cast<int16_t>(line_h);
    lf.lfHeight = static_cast<int16_t>(lf.lfHeight > 0 ? lf.lfHeight - 1 : lf.lfHeight + 1);
    HFONT smaller = CreateFontIndirect(&lf);
    // The smaller font replaces the old one in both contexts first, because a font must not be
    // deleted while it is selected.
    SelectObject(dc, smaller);
    if (measure != dc) SelectObject(measure, smaller);
    DeleteObject(hf);
    hf = smaller;
  }
  if (count > 0) {
    // The point the text turns about. It depends on the placing flags only; lx below is where each
    // line is attached and follows the alignment flags.
    int ax, ay;
    if (flags & SH_DT_HCENTER) ax = rect->left + width / 2;
    else if (flags & SH_DT_RIGHT) ax = rect->right;
    else ax = rect->left;
    if (flags & SH_DT_VCENTER) ay = rect->top + height / 2;
    else if (flags & SH_DT_BOTTOM) ay = rect->bottom;
    else ay = rect->top;
    UINT align = TA_LEFT;
    int lx = rect->left;
    if (flags & SH_DT_ALIGN_CENTER) {
      align = TA_CENTER;
      lx = rect->left + width / 2;
    } else if (flags & SH_DT_ALIGN_RIGHT) {
      align = TA_RIGHT;
      lx = rect->right;
    }
    UINT old_align = SetTextAlign(dc, align | TA_TOP);
    double c = cos(angle), s = sin(angle);
    for (int i = 0; i < count; ++i) {
      // The line's place unrotated, turned about the anchor (y grows down,
      // angles count counter-clockwise).
      double dx = lx - ax, dy = rect->top + i * line_h - ay;
      // At 90 degrees c is about 0 and s about 1: a second line with dx 0 and dy 20 lands at ax +
      // 20, ay, so the lines run to the right while the text reads upwards.
      double x = ax + dx * c + dy * s, y = ay - dx * s + dy * c;
      TextOut(dc, static_cast<int16_t>(lround(x)), static_cast<int16_t>(lround(y)), lines[i].start,
              lines[i].length);
    }
    SetTextAlign(dc, old_align);
  }
  if (block) {
    GlobalUnlock(block);
    GlobalFree(block);
  }
  // The old fonts go back before hf is deleted, since hf is still selected until then.
  SelectObject(dc, old_font);
  if (measure != dc) SelectObject(measure, old_measure);
  DeleteObject(hf);
  return static_cast<int16_t>(count < 0 ? 0 : count);
}

// ---- font lists -------------------------------------------------------------

namespace {

// What the enumeration hands to shtext_face_proc through its LPARAM: the list to fill and whether
// the device is the printer.
struct ShtextEnum {
  ShFontList* list;
  bool printer;
};

ShFontFace* shtext_find(ShFontList* list, const char* name) {
  for (ShFontFace* f = list->first; f; f = f->next)
    if (!lstrcmpi(f->name, name)) return f;
  return nullptr;
}

// Adds one face, or improves a known one; returning 1 keeps the enumeration going.
int16_t shtext_face_proc(const LOGFONT FAR* lf, const TEXTMETRIC FAR* tm, int16_t type, LPARAM data) {
  auto* e = reinterpret_cast<ShtextEnum*>(data);
  ShFontList* list = e->list;
  // A name comes up again when both printer and screen are listed. The first entry stays, and only
  // a TrueType report changes its kind.
  if (ShFontFace* f = shtext_find(list, lf->lfFaceName)) {
    if (type & TRUETYPE_FONTTYPE) {
      f->kind = 't';
      f->scalable = 1;
    }
    return 1;
  }
  auto* f = static_cast<ShFontFace*>(KVSTG_ALLOC(list->storage, sizeof(ShFontFace), list->pool));
  memset(f, 0, sizeof *f);
  // A device font counts as 'p' only while the printer is enumerated. What matches none of the
  // three tests keeps the 0 from memset.
  if (type & TRUETYPE_FONTTYPE) f->kind = 't';
  else if (e->printer && (type & DEVICE_FONTTYPE)) f->kind = 'p';
  else if (!(type & (RASTER_FONTTYPE | DEVICE_FONTTYPE))) f->kind = 'g';
  f->char_set = lf->lfCharSet;
  f->pitch_and_family = lf->lfPitchAndFamily;
  snprintf(f->name, sizeof f->name, "%s", lf->lfFaceName);
  // Also set for faces whose metrics carry the vector bit, whatever their kind. SHFONTLOADPOINTS
  // then offers the standard sizes instead of asking the device.
  f->scalable = f->kind == 't' || f->kind == 'g' || (tm && (tm->tmPitchAndFamily & TMPF_VECTOR)) ? 1 : 0;
  if (list->last) list->last->next = f;
  else list->first = f;
  list->last = f;
  ++list->count;
  return 1;
}

// Leaves a valid empty list behind, so SHFONTREFRESH can fill the same record again. Face pointers
// obtained earlier are dead after this.
void shtext_free_faces(ShFontList* list) {
  for (ShFontFace* f = list->first; f;) {
    ShFontFace* next = f->next;
    KVSTG_FREE(list->storage, f);
    f = next;
  }
  list->first = list->last = list->current = nullptr;
  list->count = 0;
}

// Items of a list or combo box, by message numbers.
struct ShtextBox {
  UINT get_count, get_len, get_text;
};
const ShtextBox kCombo{CB_GETCOUNT, CB_GETLBTEXTLEN, CB_GETLBTEXT};
const ShtextBox kList{LB_GETCOUNT, LB_GETTEXTLEN, LB_GETTEXT};

// Index of the first item equal to text, ignoring case, or -1. With prefix set, an item need only
// begin with text.
int16_t shtext_find_item(HWND box, const ShtextBox& m, LPCSTR text, bool prefix) {
  if (!box || !text) return -1;
  size_t want = strlen(text);
  int16_t n = static_cast<int16_t>(SendMessage(box, m.get_count, 0, 0));
  char item[256];
  for (int16_t i = 0; i < n; ++i) {
    LRESULT len = SendMessage(box, m.get_len, static_cast<WPARAM>(i), 0);
    // The length is asked first so that a text too long for the buffer is never fetched; such
    // items cannot be found.
    if (len < 0 || len >= static_cast<LRESULT>(sizeof item)) continue;
    if (prefix ? static_cast<size_t>(len) < want : static_cast<size_t>(len) != want) continue;
    SendMessage(box, m.get_text, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(item));
    item[len] = 0;
    // Cutting the item to the wanted length turns the prefix test into a plain comparison: for
    // "Cou", the item "Courier" becomes "Cou".
    if (prefix) item[want] = 0;
    if (!lstrcmpi(item, text)) return i;
  }
  return -1;
}

int shtext_int_order(const void* a, const void* b) {
  return *static_cast<const int16_t*>(a) - *static_cast<const int16_t*>(b);
}

struct ShtextSizes {
  int16_t sizes[64];
  int count;
  int dpi;
};

int16_t shtext_size_proc(const LOGFONT FAR*, const TEXTMETRIC FAR* tm, int16_t, LPARAM data) {
  auto* s = reinterpret_cast<ShtextSizes*>(data);
  if (!tm || s->dpi <= 0) return 1;
  // Cell height less internal leading, in points and cut to a whole number: (16 - 3) x 72 / 96 is
  // 9.75 and gives 9.
  int16_t points = static_cast<int16_t>((tm->tmHeight - tm->tmInternalLeading) * 72 / s->dpi);
  for (int i = 0; i < s->count; ++i)
    if (s->sizes[i] == points) return 1;
  // Sizes past the 64th are dropped, but the enumeration still runs to its end.
  if (s->count < 64) s->sizes[s->count++] = points;
  return 1;
}

}  // namespace

extern "C" ShFontList* SHFONTNEW(StgContext* ctx, StgPoolId pool, WORD value, WORD item_height, WORD options) {
  if (!ctx) return nullptr;
  auto* list = static_cast<ShFontList*>(KVSTG_ALLOC(ctx, sizeof(ShFontList), pool));
  // The zeroed face pointers are needed by SHFONTREFRESH, which first frees whatever faces the
  // list holds.
  memset(list, 0, sizeof *list);
  list->storage = ctx;
  list->pool = pool;
  list->options = options;
  list->value = value;
  list->item_height = item_height;
  SHFONTREFRESH(list);
  return list;
}

extern "C" void SHFONTREFRESH(ShFontList* list) {
  if (!list) return;
  shtext_free_faces(list);
  // The printer comes before the screen so that a face on both is first entered with the printer's
  // kind, which the screen pass changes only for TrueType.
  if (list->options & SH_FONT_PRINTER) {
    if (HDC dc = SHGETPRINTERDC(nullptr)) {
      ShtextEnum e{list, true};
      EnumFonts(dc, nullptr, shtext_face_proc, reinterpret_cast<LPARAM>(&e));
      DeleteDC(dc);
    }
  }
  if (list->options & SH_FONT_SCREEN) {
    HDC dc = GetDC(0);
    ShtextEnum e{list, false};
    EnumFonts(dc, nullptr, shtext_face_proc, reinterpret_cast<LPARAM>(&e));
    ReleaseDC(0, dc);
  }
  ShFontFace* arial = shtext_find(list, "Arial");
  // For a list without faces this leaves current null, which the other functions allow for.
  list->current = arial ? arial : list->first;
}

extern "C" void SHFONTDELETE(ShFontList* list) {
  if (!list) return;
  // The faces go first, as freeing them needs the storage context kept in the list record.
  shtext_free_faces(list);
  KVSTG_FREE(list->storage, list);
}

// A null or unknown name leaves the choice as it was, so a null name simply asks for the current
// face.
extern "C" ShFontFace* SHFONTSETCURRENT(ShFontList* list, LPCSTR face) {
  if (!list) return nullptr;
  if (face)
    if (ShFontFace* f = shtext_find(list, face)) list->current = f;
  return list->current;
}

extern "C" void SHFONTLOADFACES(ShFontList* list, HWND combo) {
  if (!list || !combo) return;
  SendMessage(combo, CB_RESETCONTENT, 0, 0);
  for (ShFontFace* f = list->first; f; f = f->next)
    SendMessage(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(f->name));
  if (list->current) {
    // The index is looked up by name because a sorting combo box need not keep the list's order.
    int16_t i = shtext_find_item(combo, kCombo, list->current->name, false);
    if (i >= 0) SendMessage(combo, CB_SETCURSEL, static_cast<WPARAM>(i), 0);
  }
}

extern "C" void SHFONTLOADPOINTS(ShFontList* list, LPCSTR face, HWND combo) {
  if (!list || !combo) return;
  char kept[12];
  // Saved before the reset, which also clears the combo box's own text; it is put back at the end.
  GetWindowText(combo, kept, sizeof kept);
  ShFontFace* f = SHFONTSETCURRENT(list, face);
  SendMessage(combo, CB_RESETCONTENT, 0, 0);
  ShtextSizes s;
  s.count = 0;
  s.dpi = 0;
  if (f && f->scalable) {
    for (int16_t size : kStandardSizes) s.sizes[s.count++] = size;
  } else if (f) {
    bool printer = f->kind == 'p';
    HDC dc = printer ? SHGETPRINTERDC(nullptr) : GetDC(0);
    if (dc) {
      // Must be set before the enumeration, since shtext_size_proc ignores every size while dpi is
      // 0.
      s.dpi = GetDeviceCaps(dc, LOGPIXELSY);
      EnumFonts(dc, f->name, shtext_size_proc, reinterpret_cast<LPARAM>(&s));
      // The printer's context was created and must be deleted; the screen's was borrowed and must
      // be released.
      if (printer) DeleteDC(dc);
      else ReleaseDC(0, dc);
    }
  }
  qsort(s.sizes, static_cast<size_t>(s.count), sizeof s.sizes[0], shtext_int_order);
  for (int i = 0; i < s.count; ++i) {
    char number[8];
    snprintf(number, sizeof number, "%d", s.sizes[i]);
    SendMessage(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(number));
  }
  // Two rows more than there are sizes, 12 at most: 5 sizes give 7 rows. For a combo box this
  // height includes the dropped list.
  int rows = s.count + 2 < 12 ? s.count + 2 : 12;
  RECT r;
  GetWindowRect(combo, &r);
  SetWindowPos(combo, 0, 0, 0, static_cast<int16_t>(r.right - r.left),
               static_cast<int16_t>(rows * list->item_height), SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  int16_t i = shtext_find_item(combo, kCombo, kept, false);
  // A size that is not in the new list is kept as typed text instead of being lost.
  if (i >= 0) SendMessage(combo, CB_SETCURSEL, static_cast<WPARAM>(i), 0);
  else SetWindowText(combo, kept);
}

// Selects the first item that begins with text, and item 0 when there is none, so a filled combo
// box always ends with a selection.
extern "C" void SHFONTSETCOMBO(HWND combo, LPCSTR text) {
  int16_t i = shtext_find_item(combo, kCombo, text ? text : "", true);
  SendMessage(combo, CB_SETCURSEL, static_cast<WPARAM>(i < 0 ? 0 : i), 0);
}

extern "C" void SHFONTDRAWITEM(ShFontList* list, const DRAWITEMSTRUCT* item) {
  if (!list || !item) return;
  HDC dc = item->hDC;
  bool selected = (item->itemState & ODS_SELECTED) != 0;
  int16_t back = selected ? COLOR_HIGHLIGHT : COLOR_WINDOW;
  HBRUSH brush = CreateSolidBrush(GetSysColor(back));
  FillRect(dc, &item->rcItem, brush);
  DeleteObject(brush);
  char text[64] = "";
  // An item number of -1 stands for an empty box: only the background and perhaps the focus frame
  // are drawn.
  if (item->itemID != static_cast<UINT>(-1)) {
    UINT len_msg = item->CtlType == ODT_LISTBOX ? LB_GETTEXTLEN : CB_GETLBTEXTLEN;
    UINT text_msg = item->CtlType == ODT_LISTBOX ? LB_GETTEXT : CB_GETLBTEXT;
    // A text that would not fit the buffer is not fetched; text stays empty and the item shows no
    // name.
    LRESULT len = SendMessage(item->hwndItem, len_msg, item->itemID, 0);
    if (len >= 0 && len < static_cast<LRESULT>(sizeof text))
      SendMessage(item->hwndItem, text_msg, item->itemID, reinterpret_cast<LPARAM>(text));
  }
  if (*text) {
    COLORREF old_text = SetTextColor(dc, GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
    int16_t old_mode = SetBkMode(dc, TRANSPARENT);
    RECT r = item->rcItem;
    // Leaves room for the 12-pixel mark at the left edge and a gap of 3, also for faces without a
    // mark, so that names line up.
    r.left = static_cast<int16_t>(r.left + 15);
    DrawText(dc, text, -1, &r, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
    SetBkMode(dc, old_mode);
    SetTextColor(dc, old_text);
    ShFontFace* f = shtext_find(list, text);
    int mark = f && f->kind == 't' ? SH_TRUETYPE_MARK : f && f->kind == 'p' ? SH_PRINTER_MARK : 0;
    if (mark) {
      HBITMAP bm = LoadBitmap(g_module, MAKEINTRESOURCE(mark));
      if (bm) {
        // Entry 2 is the mark's background; giving it the item's own colour makes the mark look
        // transparent. This has to happen before the bitmap is selected, because GetDIBits and
        // SetDIBits need it free.
        SHBITMAPCOLOR(list->storage, list->pool, bm, 2, back);
        HDC mem = CreateCompatibleDC(dc);
        HGDIOBJ old = SelectObject(mem, bm);
        int16_t y = static_cast<int16_t>(item->rcItem.top +
                                         (item->rcItem.bottom - item->rcItem.top - kMarkSize) / 2);
        BitBlt(dc, item->rcItem.left, y, kMarkSize, kMarkSize, mem, 0, 0, SRCCOPY);
        // A bitmap cannot be deleted while a context holds it, so the old one is selected again
        // first.
        SelectObject(mem, old);
        DeleteDC(mem);
        DeleteObject(bm);
      }
    }
  }
  // Drawn last, since the background fill would otherwise wipe it out.
  if (item->itemState & ODS_FOCUS) DrawFocusRect(dc, &item->rcItem);
}

extern "C" void SHFONTMEASUREITEM(ShMeasureItem* measure, int16_t count, int16_t height) {
  if (!measure) return;
  measure->itemWidth = static_cast<UINT>(count * 30);
  measure->itemHeight = static_cast<UINT>(height);
}

// Point size of the font as the device realises it, not as requested. Without a dc the screen is
// used, and that borrowed context is released again.
extern "C" int16_t SHFONTLOGFONTTOPOINT(HDC dc, const LOGFONT* font) {
  if (!font) return 0;
  HDC use = dc ? dc : GetDC(0);
  HFONT f = CreateFontIndirect(font);
  HGDIOBJ old = SelectObject(use, f);
  TEXTMETRIC tm{};
  GetTextMetrics(use, &tm);
  int dpi = GetDeviceCaps(use, LOGPIXELSY);
  SelectObject(use, old);
  DeleteObject(f);
  if (!dc) ReleaseDC(0, use);
  if (dpi <= 0) return 0;
  // Adding half of dpi rounds to the nearest point: (13 x 72 + 48) / 96 gives 10, where
  // shtext_size_proc would cut 9.75 to 9.
  return static_cast<int16_t>(((tm.tmHeight - tm.tmInternalLeading) * 72 + dpi / 2) / dpi);
}

// ---- the printer -------------------------------------------------------------

extern "C" HDC SHGETPRINTERDC(LPSTR setting) {
  char device[SH_PRINTER_SETTING_SIZE];
  GetProfileString("windows", "device", "", device, sizeof device);
  // Copied before the commas are overwritten, so the caller gets the whole setting even when no
  // context can be made. The buffer must hold SH_PRINTER_SETTING_SIZE bytes.
  if (setting) memcpy(setting, device, strlen(device) + 1);
  // "name,driver,port": blanks after a comma are skipped.
  char* name = device;
  // The three parts are cut apart inside device by writing a NUL over each comma; a missing or
  // empty part gives 0.
  char* driver = strchr(name, ',');
  if (!*name || !driver) return 0;
  *driver++ = 0;
  while (*driver == ' ') ++driver;
  char* port = strchr(driver, ',');
  if (!port) return 0;
  *port++ = 0;
  while (*port == ' ') ++port;
  if (!*driver || !*port) return 0;
  // The caller owns the context and must end it with DeleteDC.
  return CreateDC(driver, name, port, nullptr);
}

// Answers by really creating the printer's context, so a setting whose driver does not open counts
// as no printer.
extern "C" int16_t SHISTHEREAPRINTER(void) {
  HDC dc = SHGETPRINTERDC(nullptr);
  if (!dc) return 0;
  DeleteDC(dc);
  return 1;
}

extern "C" int16_t SHISSTRINGINDDLB(HWND combo, LPCSTR text, WORD, WORD) {
  return shtext_find_item(combo, kCombo, text, false);
}

extern "C" int16_t SHISSTRINGINLISTBOX(HWND list, LPCSTR text, WORD, WORD, WORD, WORD) {
  return shtext_find_item(list, kList, text, false);
}

// ---- bitmaps and windows ---------------------------------------------------

extern "C" int16_t SHBITMAPCOLOR(StgContext* ctx, StgPoolId pool, HBITMAP bitmap, int16_t index,
                                 int16_t sys_colour) {
  return SHBITMAPCOLORSET(ctx, pool, bitmap, index, GetSysColor(sys_colour));
}

extern "C" int16_t SHBITMAPCOLORSET(StgContext* ctx, StgPoolId pool, HBITMAP bitmap, int16_t index,
                                    COLORREF colour) {
  BITMAP bm;
  if (!ctx || index < 0 || index > 15 || !GetObject(bitmap, sizeof bm, &bm)) return 0;
  // Rows of at most 16 bytes: no wider than 32 pixels.
  if (bm.bmWidth <= 0 || bm.bmWidth > 32 || bm.bmHeight <= 0) return 0;
  // The 40-byte header is followed by 16 colours of 4 bytes, the table GetDIBits fills in.
  auto* info = static_cast<BITMAPINFO*>(KVSTG_ALLOC(ctx, 40 + 16 * 4, pool));
  memset(info, 0, 40 + 16 * 4);
  info->bmiHeader.biSize = 40;
  info->bmiHeader.biWidth = bm.bmWidth;
  info->bmiHeader.biHeight = bm.bmHeight;
  info->bmiHeader.biPlanes = 1;
  info->bmiHeader.biBitCount = 4;
  // A row of 32 pixels at 4 bits takes 16 bytes, so this holds each width let through above.
  DWORD size = 16 * static_cast<DWORD>(bm.bmHeight);
  void* bits = KVSTG_ALLOC(ctx, size, pool);
  HDC dc = GetDC(0);
  int16_t done = 0;
  if (GetDIBits(dc, bitmap, 0, static_cast<UINT>(bm.bmHeight), bits, info, DIB_RGB_COLORS) > 0) {
    // The pixels keep their index and only the table entry changes, so writing them back recolours
    // all pixels that use this entry. RGBQUAD stores blue first.
    info->bmiColors[index] = RGBQUAD{GetBValue(colour), GetGValue(colour), GetRValue(colour), 0};
    info->bmiHeader.biClrUsed = 16;
    done = SetDIBits(dc, bitmap, 0, static_cast<UINT>(bm.bmHeight), bits, info, DIB_RGB_COLORS) > 0 ? 1 : 0;
  }
  ReleaseDC(0, dc);
  KVSTG_FREE(ctx, bits);
  KVSTG_FREE(ctx, info);
  return done;
}

extern "C" void SHCENTERWINDOW(HWND window) {
  RECT r;
  if (!window || !IsWindow(window)) return;
  GetWindowRect(window, &r);
  int sw = GetSystemMetrics(SM_CXSCREEN), sh = GetSystemMetrics(SM_CYSCREEN);
  int w = r.right - r.left, h = r.bottom - r.top;
  int x = sw / 2 - w / 2;
  // A window lower than three quarters of the screen sits above the middle: on 768 lines a height
  // of 400 gives 256 - 100 = 156 instead of 184. A taller one, such as 600, is centred at 84.
  int y = h * 4 < sh * 3 ? sh / 3 - h / 4 : sh / 2 - h / 2;
  SetWindowPos(window, 0, static_cast<int16_t>(x), static_cast<int16_t>(y), 0, 0,
               SWP_NOSIZE | SWP_NOZORDER | SWP_NOREDRAW | SWP_NOACTIVATE);
}
