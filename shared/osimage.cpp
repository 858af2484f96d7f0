// Images and pictures (kvutil/osimage.h).
//
// Frames here may be crossed by a storage context's non-local exit (an
// exhausted allocation), so they hold nothing with a destructor.
#include "kvutil/osimage.h"

#include <string.h>
#include <strings.h>

#include "kvutil/osio.h"
#include "win16/kernel.h"
#include "win16/module.h"
#include "win16/resource.h"
#include "win16/user.h"
#include "win16/window.h"

// The sixteen standard colours (red, green, blue), in the order of a 4-bit
// colour table.
static const BYTE kStandard16[16][3] = {
    {0, 0, 0},       {128, 0, 0},     {0, 128, 0},     {128, 128, 0}, {0, 0, 128},   {128, 0, 128},
    {0, 128, 128},   {192, 192, 192}, {128, 128, 128}, {255, 0, 0},   {0, 255, 0},   {255, 255, 0},
    {0, 0, 255},     {255, 0, 255},   {0, 255, 255},   {255, 255, 255}};

// The caller's buffer must hold 104 bytes of header and colour table plus the rows. A row is
// rounded up to four bytes: width 56 gives 224 bits, (224 + 31) / 32 * 4 = 28 bytes. Clearing the
// rows leaves the picture black, colour 0.
void osimage_dib4_header(BYTE* dib, int width, int height) {
  memset(dib, 0, 40 + 64 + static_cast<size_t>((width * 4 + 31) / 32 * 4) * height);
  for (int i = 0; i < 4; ++i) {
    // The fields are written low byte first, one byte at a time, so neither the buffer's alignment
    // nor the machine's byte order matters.
    dib[i] = static_cast<BYTE>(40 >> (8 * i));
    dib[4 + i] = static_cast<BYTE>(width >> (8 * i));
    dib[8 + i] = static_cast<BYTE>(height >> (8 * i));
  }
  // Planes and bit depth are 16-bit fields whose high bytes stay zero from the memset. So do the
  // compression (BI_RGB) and the colour count, where zero means the full sixteen.
  dib[12] = 1;
  dib[14] = 4;
  for (int i = 0; i < 16; ++i) {
    // A colour-table entry is stored blue, green, red, reserved, the reverse of kStandard16. Entry
    // 1, {128, 0, 0}, becomes the bytes 0, 0, 128, 0.
    dib[40 + 4 * i] = kStandard16[i][2];
    dib[41 + 4 * i] = kStandard16[i][1];
    dib[42 + 4 * i] = kStandard16[i][0];
  }
}

namespace {

// Reads from any address, aligned or not; the headers in a picture file follow 14 or 22 bytes of
// other data.
uint16_t osim_rd16(const BYTE* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t osim_rd32(const BYTE* p) { return osim_rd16(p) | (uint32_t(osim_rd16(p + 2)) << 16); }

// ---- kvutil's check box bitmap (resource 5), drawn here ------------------

// 56 x 39, four columns (clear, checked, pushed, pushed and checked) and
// three rows (check box, radio button, three-state box) of 14 x 13 cells, as
// a 4-bit bitmap with the sixteen standard colours.
constexpr int kBoxW = 56, kBoxH = 39, kBoxStride = 28;
// Filled once by osim_draw_checkboxes. kImageResources points straight at it, so it must stay in
// place for as long as the resource is registered.
BYTE g_checkbox_dib[40 + 64 + kBoxStride * kBoxH];

// Indices into kStandard16, not colour values: 7 is {192, 192, 192} and 8 the darker {128, 128,
// 128}.
constexpr BYTE kBlack = 0, kGrey = 8, kLightGrey = 7, kWhite = 15;

// Coordinates count from the top left and must lie in 0..55 and 0..38, since nothing is checked
// here. Row 0 is stored last, 28 * 38 = 1064 bytes into the pixels. Two pixels share a byte, the
// even x in the high half, and the other half is kept.
void osim_box_pixel(int x, int y, BYTE colour) {
  BYTE* row = g_checkbox_dib + 104 + kBoxStride * (kBoxH - 1 - y);  // bottom-up
  BYTE& b = row[x / 2];
  b = x % 2 ? static_cast<BYTE>((b & 0xF0) | colour) : static_cast<BYTE>((b & 0x0F) | (colour << 4));
}

// White goes down first because the shapes do not fill their cells: the fourteenth column of each
// cell and the corners around a radio button are never drawn again.
void osim_draw_checkboxes() {
  osimage_dib4_header(g_checkbox_dib, kBoxW, kBoxH);
  for (int y = 0; y < kBoxH; ++y)
    for (int x = 0; x < kBoxW; ++x) osim_box_pixel(x, y, kWhite);
  for (int row = 0; row < 3; ++row)
    for (int col = 0; col < 4; ++col) {
      int x0 = col * 14, y0 = row * 13;
      BYTE inside = col >= 2 ? kLightGrey : kWhite;
      for (int y = 0; y < 13; ++y)
        for (int x = 0; x < 13; ++x) {
          bool edge = x == 0 || y == 0 || x == 12 || y == 12;
          if (row == 1) {  // a circle of radius 6 about (6, 6)
            int d = (x - 6) * (x - 6) + (y - 6) * (y - 6);
            // Squared distances stand in for a root. (0, 6) has 36 and is edge, (1, 6) has 25 and
            // is inside, the corner (0, 0) has 72 and stays white.
            if (d > 40) continue;
            edge = d > 25;
          }
          osim_box_pixel(x0 + x, y0 + y, edge ? kBlack : inside);
        }
      // Columns 1 and 3 are the checked states; the even ones are finished with their outline.
      if (col % 2 == 0) continue;
      if (row == 1) {
        // The radio button's mark is a 5 x 5 block, 4 to 8 in both directions, centred on (6, 6)
        // like the circle.
        for (int y = 4; y < 9; ++y)
          for (int x = 4; x < 9; ++x) osim_box_pixel(x0 + x, y0 + y, kBlack);
        continue;
      }
      BYTE mark = row == 2 ? kGrey : kBlack;
      // Two diagonals make a cross from (2, 2) to (10, 10) and from (10, 2) to (2, 10), one pixel
      // clear of the frame at 0 and 12.
      for (int i = 2; i < 11; ++i) {
        osim_box_pixel(x0 + i, y0 + i, mark);
        osim_box_pixel(x0 + 12 - i, y0 + i, mark);
      }
    }
}

const W16Resource kImageResources[] = {
    {RT_BITMAP, MAKEINTRESOURCE(OSIMAGE_CHECKBOX_RESOURCE), g_checkbox_dib, sizeof g_checkbox_dib}};
HINSTANCE g_module = 0;

// Runs when the module is loaded, before ordinary code can ask for the resource. The bitmap is
// drawn before it is registered, so a lookup cannot find it blank.
__attribute__((constructor)) void osimage_load() {
  osim_draw_checkboxes();
  g_module = W16RegisterResources(reinterpret_cast<const void*>(&osimage_load), kImageResources, 1);
}

// ---- the library manager, by ordinal ----------------------------------------

struct OsimLibMgr {
  // The signatures must match what stands behind the ordinals in osim_libmgr, as the compiler
  // cannot check them. The three openers return a handle, and osimage_read_named takes 0 as a
  // failure.
  DWORD (*open_for_read)(LPVOID context, LPVOID storage, LPCSTR path);
  DWORD (*open)(LPVOID storage, LPCSTR path, WORD mode, WORD reserved, WORD flags);
  DWORD (*open_listed)(LPVOID context, LPVOID storage, LPCSTR name, WORD mode, DWORD value);
  int16_t (*close)(DWORD handle);
  // Zero counts as success here and for open_entry, the opposite of the openers.
  int16_t (*entry_info)(DWORD handle, LPCSTR name, LPVOID info);
  int16_t (*open_entry)(DWORD handle, LPCSTR name, WORD mode, DWORD value);
  DWORD (*read)(DWORD handle, LPVOID buffer, DWORD count);
  int16_t (*close_entry)(DWORD handle);
};

// F is deduced from the table's field, so the cast takes that field's type and cannot drift from
// the struct.
template <typename F>
bool osim_entry(HINSTANCE m, WORD ordinal, F& out) {
  out = reinterpret_cast<F>(GetProcAddress(m, MAKEINTRESOURCE(ordinal)));
  return out != nullptr;
}

// The table is shared by all callers and handed out only once each of its eight entries is found.
// Null means the caller has to do without libraries.
const OsimLibMgr* osim_libmgr() {
  static OsimLibMgr t;
  static int state = 0;  // 0 not tried, 1 loaded; a failed load is tried again
  if (state == 1) return &t;
  HINSTANCE m = LoadLibrary("KVLIBMGR.DLL");
  // Values below 32 are error codes in 16-bit Windows, not module handles.
  if (m < 32) return nullptr;
  bool ok = osim_entry(m, 36, t.open_for_read) && osim_entry(m, 15, t.open) &&
            osim_entry(m, 39, t.open_listed) && osim_entry(m, 4, t.close) &&
            osim_entry(m, 11, t.entry_info) && osim_entry(m, 14, t.open_entry) &&
            osim_entry(m, 16, t.read) && osim_entry(m, 2, t.close_entry);
  if (!ok) {
    // Undoes the load, so that repeated failed tries do not pile up references. After a success
    // the module stays loaded, because the table's pointers lead into it.
    FreeLibrary(m);
    return nullptr;
  }
  state = 1;
  return &t;
}

// The open entry's bytes; null on a short read or an empty entry.
void* osim_read_entry(const OsimLibMgr* lm, DWORD h, StgContext* ctx, StgPoolId pool, const char* name,
                      DWORD* length) {
  BYTE info[12];
  if (lm->entry_info(h, name, info) != 0) return nullptr;
  // The entry's length is taken from bytes 4 to 7 of the record that entry_info fills.
  DWORD n = osim_rd32(info + 4);
  if (n == 0) return nullptr;
  void* buffer = KVSTG_ALLOC(ctx, n, pool);
  // A short read gives the buffer back and leaves *length alone. On success the buffer passes to
  // the caller, who releases it through the same context.
  if (lm->read(h, buffer, n) != n) {
    KVSTG_FREE(ctx, buffer);
    return nullptr;
  }
  *length = n;
  return buffer;
}

// ---- bitmap bytes -------------------------------------------------------------

// What a checked bitmap file holds.
struct OsimDib {
  // This and the other pointers lead into the caller's file bytes; nothing is copied, so the
  // record is of no use once those bytes are freed.
  const BYTE* header;   // the information or core header
  uint32_t header_size; // 40 or 12
  // A negative height means rows stored top-down; width is positive after a successful parse.
  int32_t width, height;
  uint16_t bpp;
  uint32_t compression;
  uint32_t colours;     // colour-table entries
  // Entries take four bytes after an information header and three after a core header.
  const BYTE* table;
  const BYTE* bits;
  // For BI_RGB exactly the rows' size; for BI_RLE8 everything from the bits to the file's stated
  // end.
  uint32_t bits_size;
};

bool osim_depth_ok(uint16_t bpp) { return bpp == 1 || bpp == 4 || bpp == 8 || bpp == 24; }

// Fills d as it goes, so d may be half set when the result is false. Each size is checked before
// the bytes it covers are read: first 14, then 26, then the whole header.
bool osim_parse_file(const BYTE* p, DWORD length, OsimDib* d) {
  if (!p || length < 14 || p[0] != 'B' || p[1] != 'M') return false;
  uint32_t file_size = osim_rd32(p + 2), offset = osim_rd32(p + 10);
  // The size written in the file may be smaller than the length given, which allows trailing
  // bytes, but it may not be larger.
  if (length < 14 + 12 || offset > length || file_size <= offset || file_size > length) return false;
  uint32_t hs = osim_rd32(p + 14);
  if (hs != 40 && hs != 12) return false;
  // The bits begin within the data, so a header ending at or before them can be read in full.
  if (14 + hs > offset) return false;
  const BYTE* h = p + 14;
  d->header = h;
  d->header_size = hs;
  uint16_t planes;
  uint32_t used = 0;
  if (hs == 40) {
    d->width = static_cast<int32_t>(osim_rd32(h + 4));
    d->height = static_cast<int32_t>(osim_rd32(h + 8));
    planes = osim_rd16(h + 12);
    d->bpp = osim_rd16(h + 14);
    d->compression = osim_rd32(h + 16);
    used = osim_rd32(h + 32);
  } else {
    d->width = osim_rd16(h + 4);
    d->height = osim_rd16(h + 6);
    planes = osim_rd16(h + 8);
    d->bpp = osim_rd16(h + 10);
    d->compression = BI_RGB;
  }
  if (planes != 1 || !osim_depth_ok(d->bpp)) return false;
  // These limits let both sizes fit the 16-bit fields used later. -32768 is refused because its
  // positive form would not fit.
  if (d->width <= 0 || d->width > 32767 || d->height == 0 || d->height > 32767 || d->height < -32767)
    return false;
  // Run-length rows are defined for 8-bit, bottom-up pictures only.
  if (d->compression == BI_RLE8) {
    if (d->bpp != 8 || d->height < 0) return false;
  } else if (d->compression != BI_RGB) {
    return false;
  }
  uint32_t full = d->bpp <= 8 ? 1u << d->bpp : 0;
  if (d->bpp <= 8 && used > full) return false;
  if (d->bpp == 24 && used > 256) return false;
  // A core header has no count, so its table is full. With an information header, 8 bits and a
  // count of 16 give 16 entries, a count of zero gives 256, and 24 bits with zero gives none.
  d->colours = hs == 12 ? full : (used ? used : full);
  uint32_t entry = hs == 40 ? 4 : 3;
  // The table must end before the bits begin. A 4-bit picture needs 14 + 40 + 64 = 118 bytes with
  // an information header, 14 + 12 + 48 = 74 with a core header.
  if (uint64_t(14) + hs + uint64_t(d->colours) * entry > offset) return false;
  d->table = h + hs;
  d->bits = p + offset;
  // Rows are padded to four bytes: 5 pixels of 24 bits are 120 bits, (120 + 31) / 32 * 4 = 16
  // bytes. Computing in 64 bits keeps the product with the rows from overflowing.
  uint64_t stride = (uint64_t(d->bpp) * uint32_t(d->width) + 31) / 32 * 4;
  uint64_t rows = uint64_t(d->height < 0 ? -d->height : d->height);
  uint64_t plain = stride * rows;
  if (hs == 40) {
    d->bits_size = file_size - offset;
    // Plain rows have a known size, so too few bytes are refused and surplus ones cut off. The
    // size of compressed rows cannot be told from the header.
    if (d->compression == BI_RGB && plain > d->bits_size) return false;
    if (d->compression == BI_RGB) d->bits_size = static_cast<uint32_t>(plain);
  } else {
    if (plain > length - offset) return false;
    d->bits_size = static_cast<uint32_t>(plain);
  }
  return true;
}

}  // namespace

HINSTANCE osimage_module() { return g_module; }

// Without a count, depths up to 8 take a full table and 24 bits gets a fixed spread of 256
// colours; a 24-bit picture that brings a table uses it. The result is 0 for more than 256 colours
// or when neither rule applies. The caller owns the palette and deletes it.
HPALETTE osimage_make_palette(const BITMAPINFOHEADER* header, const RGBQUAD* table,
                              DWORD colours) {
  if (!header) return 0;
  if (!colours && header->biBitCount <= 8) colours = 1u << header->biBitCount;
  if (colours > 256) return 0;
  bool spread = !colours && header->biBitCount == 24;
  if (!colours && !spread) return 0;
  DWORD n = spread ? 256 : colours;
  // Four bytes of version and count, then room for the largest palette, 256 entries of four bytes.
  BYTE block[4 + 256 * 4];
  auto* lp = reinterpret_cast<LOGPALETTE*>(block);
  lp->palVersion = 0x300;
  lp->palNumEntries = static_cast<WORD>(n);
  for (DWORD i = 0; i < n; ++i) {
    PALETTEENTRY& e = lp->palPalEntry[i];
    if (spread) {  // red changes fastest, then green, then blue
      // Eight steps of red, eight of green and four of blue make 256. Index 73 gives red 1 * 32,
      // green 9 % 8 * 32 = 32 and blue 1 * 64; the last index gives 224, 224, 192.
      e.peRed = static_cast<BYTE>((i % 8) * 32);
      e.peGreen = static_cast<BYTE>((i / 8 % 8) * 32);
      e.peBlue = static_cast<BYTE>((i / 64) * 64);
    } else {
      e.peRed = table[i].rgbRed;
      e.peGreen = table[i].rgbGreen;
      e.peBlue = table[i].rgbBlue;
    }
    e.peFlags = 0;
  }
  return CreatePalette(lp);
}

void* osimage_read_named(StgContext* ctx, StgPoolId pool, const char* name,
                         LPSTR FAR* libraries, void* ob_context, DWORD* length) {
  *length = 0;
  // The libraries, a list ended by null, come before the disk. A missing library manager or an
  // entry not found there falls through to a file of the same name.
  if (libraries && libraries[0]) {
    const OsimLibMgr* lm = osim_libmgr();
    if (lm) {
      int count = 0;
      while (libraries[count]) ++count;
      // With a context and two or more libraries, a single call searches for the name and returns
      // with the entry already open, so open_entry is not called on this path.
      if (ob_context && count >= 2) {
        DWORD h = lm->open_listed(ob_context, ctx, name, 1, 0);
        if (h) {
          void* data = osim_read_entry(lm, h, ctx, pool, name, length);
          // The entry is closed before its library, and both before data is tested, so a failed
          // read leaves nothing open.
          lm->close_entry(h);
          lm->close(h);
          if (data) return data;
        }
      } else {
        for (int i = 0; i < count; ++i) {
          DWORD h = ob_context ? lm->open_for_read(ob_context, ctx, libraries[i])
                               : lm->open(ctx, libraries[i], 1, 0, 0x4000);
          if (!h) continue;
          if (lm->open_entry(h, name, 1, 0) != 0) {
            lm->close(h);
            continue;
          }
          void* data = osim_read_entry(lm, h, ctx, pool, name, length);
          lm->close_entry(h);
          lm->close(h);
          // The first library that yields data wins, so the order of the list decides between
          // equal names.
          if (data) return data;
        }
      }
    }
  }
  OsFile file;
  memset(&file, 0, sizeof file);
  if (!OSFILEOPENREAD(ctx, pool, &file, name, 0)) return nullptr;
  DWORD n = OSFILESIZE(&file);
  // An empty file counts as not found; it still passes through the close below.
  void* data = n ? KVSTG_ALLOC(ctx, n, pool) : nullptr;
  if (data && OSFILEREAD(&file, data, n) != n) {
    KVSTG_FREE(ctx, data);
    data = nullptr;
  }
  OSFILECLOSE(&file, 0);
  if (data) *length = n;
  return data;
}

// Builds the bitmap, its palette and a copy of the header and bits from a whole bitmap file in
// memory. The caller may free data afterwards, as OSLOADPICTURE does. The image is written to only
// after the bitmap exists, so on a result of 0 it is unchanged.
extern "C" int16_t OSLOADPICTUREMEMORY(StgContext* ctx, StgPoolId pool, HDC dc, const void* data,
                                       OsImage* image, DWORD length) {
  OsimDib d;
  if (!image || !osim_parse_file(static_cast<const BYTE*>(data), length, &d)) return 0;
  // The kept header is always a 40-byte one with a 4-byte colour table.
  DWORD info_size = 40 + d.colours * 4;
  auto* info = static_cast<BITMAPINFO*>(KVSTG_ALLOC(ctx, info_size, pool));
  memset(info, 0, info_size);
  BITMAPINFOHEADER& h = info->bmiHeader;
  if (d.header_size == 40) {
    memcpy(info, d.header, 40);
    memcpy(info->bmiColors, d.table, d.colours * 4);
    // GDI needs a byte count for compressed bits, and the file's own field may not match what was
    // copied.
    if (d.compression == BI_RLE8) h.biSizeImage = d.bits_size;
  } else {
    h.biSize = 40;
    h.biWidth = d.width;
    h.biHeight = d.height;
    h.biPlanes = 1;
    h.biBitCount = d.bpp;
    // Both kinds of entry start blue, green, red, so the three bytes keep their order and only the
    // reserved zero is added.
    for (uint32_t i = 0; i < d.colours; ++i)
      info->bmiColors[i] = RGBQUAD{d.table[3 * i], d.table[3 * i + 1], d.table[3 * i + 2], 0};
  }
  void* bits = KVSTG_ALLOC(ctx, d.bits_size, pool);
  memcpy(bits, d.bits, d.bits_size);
  HPALETTE palette = osimage_make_palette(&h, info->bmiColors, d.header_size == 40 ? h.biClrUsed : 0);
  // CBM_INIT converts the pixels through the palette realized in the DC, so this has to come
  // before CreateDIBitmap.
  HPALETTE old = palette && dc ? SelectPalette(dc, palette, FALSE) : 0;
  if (palette && dc) RealizePalette(dc);
  HBITMAP bitmap = CreateDIBitmap(dc, &h, CBM_INIT, bits, info, DIB_RGB_COLORS);
  // Takes the new palette out of the DC again, so that it can be deleted here on failure or later
  // with the image.
  if (old) SelectPalette(dc, old, FALSE);
  if (!bitmap) {
    if (palette) DeleteObject(palette);
    KVSTG_FREE(ctx, bits);
    KVSTG_FREE(ctx, info);
    return 0;
  }
  image->bitmap = bitmap;
  image->palette = palette;
  image->picture_width = d.width;
  image->picture_height = d.height < 0 ? -d.height : d.height;
  // Without the kept bits the image can still be drawn, but OSIMAGEPRINT has nothing to send and
  // returns 0.
  if (image->flags & OSIMAGE_NOKEEPBITS) {
    KVSTG_FREE(ctx, bits);
    KVSTG_FREE(ctx, info);
  } else {
    image->info = info;
    image->bits = bits;
  }
  return 1;
}

namespace {

// A placeable metafile's bytes into the image's metafile record.
bool osim_load_metafile(StgContext* ctx, StgPoolId pool, const BYTE* p, DWORD length, OsImage* image) {
  // A placeable header of 22 bytes and a metafile header of 18 must be there before any field is
  // read.
  if (length < 22 + 18 || osim_rd32(p) != OSIMAGE_PLACEABLE_KEY) return false;
  OsPlaceableHeader ph;
  memcpy(&ph, p, 22);
  const BYTE* mh = p + 22;
  uint32_t words = osim_rd32(mh + 6);
  // The size counts 16-bit words and includes the nine of the header itself. A file of 122 bytes
  // leaves 100 after the placeable header, so at most 50 words.
  if (osim_rd16(mh + 2) != 9 || words < 9 || words > (length - 22) / 2) return false;
  int width = ph.right - ph.left, height = ph.bottom - ph.top;
  // Either value may be negative when the frame is given reversed; zero would divide by zero
  // below.
  if (width == 0 || height == 0) return false;   // a frame without width or height
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, words * 2);
  if (!block) return false;
  void* q = GlobalLock(block);
  if (!q) {
    GlobalFree(block);
    return false;
  }
  memcpy(q, mh, words * 2);
  GlobalUnlock(block);
  // Once this succeeds the block belongs to the metafile, so it is freed here only on failure.
  HMETAFILE mf = SetMetaFileBits(block);
  if (!mf) {
    GlobalFree(block);
    return false;
  }
  auto* rec = static_cast<OsMetafile*>(KVSTG_ALLOC(ctx, sizeof(OsMetafile), pool));
  memset(rec, 0, sizeof *rec);
  rec->handle = mf;
  memcpy(rec->header, mh, 18);
  rec->placeable = ph;
  rec->is_placeable = 1;
  rec->width = 200;
  // The width is fixed at 200 and the height follows the frame's proportions: a frame of 1000 by
  // 500 gives 100.
  rec->height = static_cast<WORD>(200L * (height < 0 ? -height : height) / (width < 0 ? -width : width));
  image->metafile = rec;
  image->kind = 1;
  image->flags |= OSIMAGE_METAFILE;
  image->picture_width = rec->width;
  image->picture_height = rec->height;
  return true;
}

// Maps the placeable frame onto the image's rectangle at (x, y) and plays the records. Does
// nothing for an image that is not a metafile, which lets callers use it as their fallback.
void osim_play(OsImage* image, HDC dc, int16_t x, int16_t y) {
  if (image->kind != 1 || !image->metafile) return;
  const OsPlaceableHeader& b = image->metafile->placeable;
  SaveDC(dc);
  // The extents below take effect only in a scalable mode, and this one lets the two axes scale
  // independently.
  SetMapMode(dc, MM_ANISOTROPIC);
  SetWindowOrg(dc, b.left, b.top);
  SetWindowExt(dc, static_cast<int16_t>(b.right - b.left), static_cast<int16_t>(b.bottom - b.top));
  SetViewportOrg(dc, x, y);
  SetViewportExt(dc, image->width, image->height);
  PlayMetaFile(dc, image->metafile->handle);
  // Undoes the mapping and also whatever the played records changed in the DC.
  RestoreDC(dc, -1);
}

bool osim_ext_is(const char* name, const char* ext) {
  const char* dot = strrchr(name, '.');
  return dot && !strcasecmp(dot + 1, ext);
}

// A zeroed image record with what the description gives.
OsImage* osim_new(const OsImageDesc* desc) {
  if (!desc || !desc->storage) return nullptr;
  auto* image = static_cast<OsImage*>(KVSTG_ALLOC(desc->storage, sizeof(OsImage), desc->pool));
  // Zeroed fields let OSIMAGEDESTROY take an image whose loading failed halfway.
  memset(image, 0, sizeof *image);
  image->storage = desc->storage;
  image->pool = desc->pool;
  if (desc->info) {
    // The metafile flag states what was loaded, so a caller's value is dropped; osim_load_metafile
    // sets it.
    image->flags = desc->info->flags & ~OSIMAGE_METAFILE;
    image->background = desc->info->background;
  }
  image->width = desc->width;
  image->height = desc->height;
  image->word1 = desc->word1;
  image->word2 = desc->word2;
  return image;
}

// Step 3 of creating an image: its drawing size.
void osim_fit(OsImage* image, HDC dc) {
  // Either the image takes the picture's size, or a bitmap is stretched once to the wanted size.
  // Metafiles are left alone because osim_play scales them each time.
  if (image->flags & OSIMAGE_OWNSIZE) {
    image->width = static_cast<int16_t>(image->picture_width);
    image->height = static_cast<int16_t>(image->picture_height);
    return;
  }
  if (image->kind == 1 || !image->bitmap) return;
  HBITMAP sized = OSPICTURESIZE(dc, image->bitmap, image->width, image->height);
  // If no resized copy can be made the original stays, and OSPICTUREDRAW stretches it when
  // drawing.
  if (!sized) return;
  DeleteObject(image->bitmap);
  image->bitmap = sized;
}

}  // namespace

extern "C" int16_t OSLOADPICTURE(StgContext* ctx, StgPoolId pool, HDC dc, LPCSTR name, OsImage* image,
                                 LPSTR FAR* libraries, WORD, WORD, WORD, void* ob_context) {
  if (!ctx || !image || !name || !*name) return 0;
  char buffer[256];
  // Works on a copy cut to 255 characters, so the caller's name is not changed when trailing
  // blanks are removed.
  strncpy(buffer, name, sizeof buffer - 1);
  buffer[sizeof buffer - 1] = 0;
  size_t n = strlen(buffer);
  while (n && buffer[n - 1] == ' ') buffer[--n] = 0;
  if (!n || buffer[0] == ' ') return 0;
  DWORD length = 0;
  auto* data = static_cast<BYTE*>(osimage_read_named(ctx, pool, buffer, libraries, ob_context, &length));
  if (!data) return 0;
  // The name's extension, not the content, picks the loader. Both loaders copy what they keep, so
  // the file's bytes are released whatever the outcome.
  bool ok = osim_ext_is(buffer, "wmf") ? osim_load_metafile(ctx, pool, data, length, image)
                                       : OSLOADPICTUREMEMORY(ctx, pool, dc, data, image, length) != 0;
  KVSTG_FREE(ctx, data);
  return ok ? 1 : 0;
}

// Makes the record, loads the picture, then fits its size; the size comes last because it depends
// on the loaded picture. The caller ends the image with OSIMAGEDESTROY.
extern "C" OsImage* OSIMAGECREATE(const OsImageDesc* desc) {
  OsImage* image = osim_new(desc);
  if (!image) return nullptr;
  const OsPictureInfo* pi = desc->info;
  if (!pi || !OSLOADPICTURE(desc->storage, desc->pool, desc->dc, pi->name, image, pi->libraries, 0, 0, 0,
                            pi->ob_context)) {
    OSIMAGEDESTROY(image);
    return nullptr;
  }
  osim_fit(image, desc->dc);
  return image;
}

extern "C" OsImage* OSIMAGECREATEMEMORY(const OsImageDesc* desc, const void* data, DWORD length) {
  OsImage* image = osim_new(desc);
  if (!image) return nullptr;
  if (!OSLOADPICTUREMEMORY(desc->storage, desc->pool, desc->dc, data, image, length)) {
    OSIMAGEDESTROY(image);
    return nullptr;
  }
  osim_fit(image, desc->dc);
  return image;
}

// Copies what the display shows in the window's rectangle, or the whole screen for a null window.
// Whatever overlaps the window is copied too, since the pixels come from the display.
extern "C" OsImage* OSIMAGECREATEWINDOW(const OsImageDesc* desc, HWND window) {
  OsImage* image = osim_new(desc);
  if (!image) return nullptr;
  int16_t sw = static_cast<int16_t>(GetSystemMetrics(SM_CXSCREEN));
  int16_t sh = static_cast<int16_t>(GetSystemMetrics(SM_CYSCREEN));
  RECT area{0, 0, sw, sh};
  if (window) {
    if (!IsWindow(window) || !IsWindowVisible(window)) {
      OSIMAGEDESTROY(image);  // an invisible window: an empty area, no picture
      return nullptr;
    }
    // Lets pending painting finish first, so that the copy does not catch stale contents.
    UpdateWindow(window);
    GetWindowRect(window, &area);
  }
  RECT screen{0, 0, sw, sh};
  RECT clipped;
  if (!IntersectRect(&clipped, &area, &screen)) {
    OSIMAGEDESTROY(image);
    return nullptr;
  }
  int16_t w = static_cast<int16_t>(clipped.right - clipped.left);
  int16_t h = static_cast<int16_t>(clipped.bottom - clipped.top);
  HDC display = CreateDC("DISPLAY", nullptr, nullptr, nullptr);
  HDC mem = CreateCompatibleDC(display);
  HBITMAP bitmap = CreateCompatibleBitmap(display, w, h);
  HGDIOBJ old = SelectObject(mem, bitmap);
  BitBlt(mem, 0, 0, w, h, display, clipped.left, clipped.top, SRCCOPY);
  // GetDIBits below requires a bitmap that is not selected into any DC.
  SelectObject(mem, old);
  DeleteDC(mem);
  // The palette of the system palette, when the device has one.
  int16_t entries = GetDeviceCaps(display, SIZEPALETTE);
  // A device without a palette reports no palette size, so its colour count is tried. Deep
  // displays give -1 there, and the image then gets no palette.
  if (entries <= 0) entries = GetDeviceCaps(display, NUMCOLORS);
  if (entries > 256) entries = 256;
  if (entries > 0) {
    BYTE block[4 + 256 * 4];
    auto* lp = reinterpret_cast<LOGPALETTE*>(block);
    lp->palVersion = 0x300;
    lp->palNumEntries = GetSystemPaletteEntries(display, 0, static_cast<UINT>(entries), lp->palPalEntry);
    if (lp->palNumEntries) image->palette = CreatePalette(lp);
  }
  int depth = GetDeviceCaps(display, PLANES) * GetDeviceCaps(display, BITSPIXEL);
  // Rounds the device's depth up to one a DIB here may have: four planes of one bit give 4, 16
  // bits give 24.
  WORD bpp = depth <= 1 ? 1 : depth <= 4 ? 4 : depth <= 8 ? 8 : 24;
  DWORD colours = bpp <= 8 ? 1u << bpp : 0;
  DWORD stride = (DWORD(bpp) * static_cast<DWORD>(w) + 31) / 32 * 4;
  auto* info = static_cast<BITMAPINFO*>(KVSTG_ALLOC(desc->storage, 40 + colours * 4, desc->pool));
  memset(info, 0, 40 + colours * 4);
  info->bmiHeader.biSize = 40;
  info->bmiHeader.biWidth = w;
  info->bmiHeader.biHeight = h;
  info->bmiHeader.biPlanes = 1;
  info->bmiHeader.biBitCount = bpp;
  void* bits = KVSTG_ALLOC(desc->storage, stride * static_cast<DWORD>(h) + 1, desc->pool);
  // Fills in the colour table after the header as well as the pixels, which is why info was given
  // room for the colours.
  GetDIBits(display, bitmap, 0, static_cast<UINT>(h), bits, info, DIB_RGB_COLORS);
  DeleteDC(display);
  image->bitmap = bitmap;
  image->info = info;
  image->bits = bits;
  image->picture_width = w;
  image->picture_height = h;
  // The drawing size is the captured size; the width and height from the description are
  // overridden.
  image->width = w;
  image->height = h;
  return image;
}

extern "C" void OSIMAGEDESTROY(OsImage* image) {
  if (!image) return;
  // Taken out first, because the record that holds it is freed last. The GDI objects are deleted
  // one by one, as they do not live in the storage pool.
  StgContext* ctx = image->storage;
  if (image->metafile) {
    DeleteMetaFile(image->metafile->handle);
    KVSTG_FREE(ctx, image->metafile);
  }
  if (image->bitmap) DeleteObject(image->bitmap);
  if (image->palette) DeleteObject(image->palette);
  KVSTG_FREE(ctx, image->bits);
  KVSTG_FREE(ctx, image->info);
  KVSTG_FREE(ctx, image);
}

// Returns the palette that was selected before, and the caller has to select it back before the
// image is destroyed. TRUE makes it a background palette.
extern "C" HPALETTE OSIMAGEPALETTE(OsImage* image, HDC dc, WORD) {
  if (!image || !image->palette) return 0;
  HPALETTE old = SelectPalette(dc, image->palette, TRUE);
  RealizePalette(dc);
  return old;
}

// The result tells how the image was drawn: 1 for a bitmap, 0 for a metafile, even when it was
// played.
extern "C" int16_t OSIMAGEDRAW(OsImage* image, HDC dc, int16_t x, int16_t y) {
  if (!image) return 0;
  if (!image->bitmap) {
    osim_play(image, dc, x, y);
    return 0;
  }
  HPALETTE old_palette = image->palette ? SelectPalette(dc, image->palette, FALSE) : 0;
  if (image->palette) RealizePalette(dc);
  // Used only where the device reports support; elsewhere the bitmap is drawn opaque.
  bool transparent = (image->flags & OSIMAGE_TRANSPARENT) && (GetDeviceCaps(dc, CAPS1) & C1_TRANSPARENT);
  int16_t old_mode = 0;
  COLORREF old_bk = 0;
  if (transparent) {
    old_mode = SetBkMode(dc, 3);   // the new transparent mode
    old_bk = SetBkColor(dc, image->background);
  }
  OSPICTUREDRAW(dc, image->bitmap, x, y, image->width, image->height);
  if (transparent) {
    SetBkMode(dc, old_mode);
    SetBkColor(dc, old_bk);
  }
  if (old_palette) SelectPalette(dc, old_palette, FALSE);
  return 1;
}

// Prints from the kept device-independent bits, because a bitmap made for the screen may not suit
// the printer's format.
extern "C" int16_t OSIMAGEPRINT(OsImage* image, HDC dc, int16_t x, int16_t y) {
  if (!image) return 0;
  if (image->bitmap && image->info && image->bits) {
    OSPICTUREPRINT(dc, x, y, image->width, image->height, image->bits, image->info);
    return 1;
  }
  osim_play(image, dc, x, y);
  return 0;
}

extern "C" void OSPICTUREDRAW(HDC dc, HBITMAP bitmap, int16_t x, int16_t y, int16_t width, int16_t height) {
  BITMAP bm;
  if (!GetObject(bitmap, sizeof bm, &bm)) return;
  // A metafile DC cannot serve as the model for a memory DC, so the display is used then.
  HDC mem = CreateCompatibleDC(GetDeviceCaps(dc, TECHNOLOGY) == DT_METAFILE ? 0 : dc);
  if (!mem) return;
  HGDIOBJ old = SelectObject(mem, bitmap);
  StretchBlt(dc, x, y, width, height, mem, 0, 0, bm.bmWidth, bm.bmHeight, SRCCOPY);
  SelectObject(mem, old);
  DeleteDC(mem);
}

extern "C" void OSPICTUREPRINT(HDC dc, int16_t x, int16_t y, int16_t width, int16_t height,
                               const void* bits, const BITMAPINFO* info) {
  if (!bits || !info) return;
  int16_t sw, sh;
  // A core header keeps its sizes as 16-bit fields at offsets 4 and 6.
  if (info->bmiHeader.biSize == 12) {
    const BYTE* core = reinterpret_cast<const BYTE*>(info);
    sw = static_cast<int16_t>(osim_rd16(core + 4));
    sh = static_cast<int16_t>(osim_rd16(core + 6));
  } else {
    sw = static_cast<int16_t>(info->bmiHeader.biWidth);
    LONG h = info->bmiHeader.biHeight;
    sh = static_cast<int16_t>(h < 0 ? -h : h);
  }
  // This mode drops surplus rows and columns; the default one combines them with AND, which
  // darkens colour pictures.
  int16_t old = SetStretchBltMode(dc, COLORONCOLOR);
  StretchDIBits(dc, x, y, width, height, 0, 0, sw, sh, bits, info, DIB_RGB_COLORS, SRCCOPY);
  SetStretchBltMode(dc, old);
}

// Returns a new bitmap that the caller owns and leaves the source alone; 0 for a negative size or
// a failure.
extern "C" HBITMAP OSPICTURESIZE(HDC dc, HBITMAP bitmap, int16_t width, int16_t height) {
  BITMAP bm;
  if (!GetObject(bitmap, sizeof bm, &bm) || width < 0 || height < 0) return 0;
  // No DC: the screen's depth.
  HDC caps = dc ? dc : GetDC(0);
  BYTE bpp = static_cast<BYTE>(GetDeviceCaps(caps, BITSPIXEL));
  if (!dc) ReleaseDC(0, caps);
  HBITMAP sized = CreateBitmap(width, height, bm.bmPlanes, bpp, nullptr);
  if (!sized) return 0;
  HDC src = CreateCompatibleDC(dc), dst = CreateCompatibleDC(dc);
  HGDIOBJ old_src = SelectObject(src, bitmap), old_dst = SelectObject(dst, sized);
  SetStretchBltMode(dst, COLORONCOLOR);
  StretchBlt(dst, 0, 0, width, height, src, 0, 0, bm.bmWidth, bm.bmHeight, SRCCOPY);
  // Both bitmaps must leave their DCs before these go, or the result could not be selected
  // elsewhere.
  SelectObject(src, old_src);
  SelectObject(dst, old_dst);
  DeleteDC(src);
  DeleteDC(dst);
  return sized;
}

extern "C" int16_t OSIMAGEMETAENUMPROC(HDC dc, HANDLETABLE FAR* table, METARECORD FAR* record,
                                       int16_t objects, LPARAM) {
  PlayMetaFileRecord(dc, table, record, static_cast<UINT>(objects));
  // A nonzero result tells the enumeration to go on with the next record.
  return 1;
}

// Cuts one cell out of the four by three sheet, from this module or from the system, and tints it.
// The caller deletes the returned bitmap.
extern "C" HBITMAP OSLOADCHECKBOXBITMAP(int16_t column, int16_t row, COLORREF colour, int16_t own) {
  if (column < 0 || column > 3 || row < 0 || row > 2) return 0;
  HBITMAP source = own ? LoadBitmap(g_module, MAKEINTRESOURCE(OSIMAGE_CHECKBOX_RESOURCE))
                       : LoadBitmap(0, MAKEINTRESOURCE(OBM_CHECKBOXES));
  BITMAP bm;
  if (!source || !GetObject(source, sizeof bm, &bm)) {
    if (source) DeleteObject(source);
    return 0;
  }
  // For the module's own sheet 56 / 4 = 14 and 39 / 3 = 13, so column 2, row 1 starts at (28, 13).
  int16_t cw = static_cast<int16_t>(bm.bmWidth / 4), ch = static_cast<int16_t>(bm.bmHeight / 3);
  HDC screen = GetDC(0);
  HBITMAP cell = CreateCompatibleBitmap(screen, cw, ch);
  HDC src = CreateCompatibleDC(screen), dst = CreateCompatibleDC(screen);
  ReleaseDC(0, screen);
  HGDIOBJ old_src = SelectObject(src, source), old_dst = SelectObject(dst, cell);
  HBRUSH brush = CreateSolidBrush(colour);
  RECT all{0, 0, cw, ch};
  FillRect(dst, &all, brush);
  DeleteObject(brush);
  // AND with the filled background turns white pixels into the given colour and leaves black ones
  // black.
  BitBlt(dst, 0, 0, cw, ch, src, static_cast<int16_t>(column * cw), static_cast<int16_t>(row * ch), SRCAND);
  SelectObject(src, old_src);
  SelectObject(dst, old_dst);
  DeleteDC(src);
  DeleteDC(dst);
  DeleteObject(source);
  return cell;
}

extern "C" void OSLOADCHECKBOXBITMAPSIZE(int16_t* height, int16_t* width) {
  static int16_t cell_w = 0, cell_h = 0;
  // The size is looked up once. After a failure it stays zero, so the next call tries again.
  if (!cell_w) {
    HBITMAP system = LoadBitmap(0, MAKEINTRESOURCE(OBM_CHECKBOXES));
    BITMAP bm;
    if (system && GetObject(system, sizeof bm, &bm)) {
      // Column 1, row 0: the cells are all the same size.
      cell_w = static_cast<int16_t>(bm.bmWidth / 4);
      cell_h = static_cast<int16_t>(bm.bmHeight / 3);
    }
    if (system) DeleteObject(system);
  }
  if (height) *height = cell_h;
  if (width) *width = cell_w;
}
