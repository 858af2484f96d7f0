// Images and pictures: device-independent bitmaps (.BMP, .RLE) and
// placeable metafiles (.WMF) named by file name, loaded from a library entry
// or a file (or from bytes in memory) into an OsImage, fitted to the size a
// caller asks for, drawn on a screen or printer DC and freed.  Also the
// picture of a window and the cells of the check box bitmaps.
//
// Every length and offset read from a file is checked against the bytes
// held before it is used; a damaged picture loads nothing (0 or null), no
// message is shown, and everything allocated on the way is freed.
//
// OsImage (allocated from the caller's storage context and pool), 50 bytes:
//   off size field
//   0   4    storage context of the record and its buffers
//   4   4    pool of the record and its buffers
//   8   4    flags (OSIMAGE_*)
//   12  4    background colour (RGB) taken as transparent
//   16  2    width  } the size in which the image is drawn
//   18  2    height }
//   20  2    word 1 } copied from the description, not used here
//   22  2    word 2 }
//   24  4    picture width  } the picture's own size
//   28  4    picture height }
//   32  4    kept header and colour table (40-byte header), or null
//   36  4    kept pixel bits, or null
//   40  2    device-dependent bitmap, or 0
//   42  2    palette, or 0
//   44  4    metafile record, for a metafile picture
//   48  2    kind: 1 metafile, 0 bitmap
//
// Metafile record (from the image's pool), 48 bytes:
//   0   2    metafile handle
//   2   18   copy of the standard metafile header
//   20  22   copy of the placeable header
//   42  2    placeable flag (1)
//   44  2    width: 200
//   46  2    height: 200 x |bottom - top| / |right - left| of the bounding box
//
// Image description (the caller's), 22 bytes:
//   0 storage context (4), 4 pool (4), 8 DC (2) for palette realisation and
//   bitmap creation, 10 picture information (far pointer, 4), 14 requested
//   width (2), 16 requested height (2), 18 and 20 two words copied into the
//   image.
// Picture information, 22 bytes:
//   0 picture name (4), 4 library list (far array of far paths ending with
//   a null pointer, or null) (4), 8 a word not used (2), 10 flags (4),
//   14 background colour (4), 18 object-manager context whose known
//   libraries may be searched, or null (4).
//
// File formats read (little-endian):
//   Bitmap file: 14-byte file header ("BM", file size at 2, offset of the
//   bits at 10), a 40-byte information header or a 12-byte core header, the
//   colour table (4- or 3-byte entries), the bits.  Checked: the bits offset
//   lies after the headers and colour table and inside the data; the file
//   size is above the bits offset and inside the data; the header is 12 or
//   40 bytes, one plane, 1, 4, 8 or 24 bits a pixel, width above 0, height
//   not 0, both at most 32767; colours used at most 2^bits (256 for 24
//   bits); no compression, or BI_RLE8 (8 bits, bottom-up) whose encoded bits
//   are the file's bits; width x bits x height (computed without overflow)
//   within the bits held.
//   Placeable metafile: 22-byte header (key 0x9AC6CDD7, handle word, the
//   bounding box left, top, right, bottom at bytes 6 to 13, units per inch,
//   reserved, checksum), then a standard metafile with its 18-byte header.
//   Checked: the key, at least 40 bytes, the standard header (header size 9
//   words), its 32-bit size in words at least the header's and inside the
//   data, a bounding box of nonzero width and height.
#pragma once
#include <stdint.h>

#include "kvutil/kvstg.h"
#include "win16/gdi.h"

#ifdef __cplusplus
extern "C" {
#endif

#define OSIMAGE_TRANSPARENT 0x80000000UL   // draw with a transparent background
#define OSIMAGE_OWNSIZE 0x20000000UL       // keep the picture's own size
#define OSIMAGE_NOKEEPBITS 0x10000000UL    // free the device-independent bits once the bitmap is made
#define OSIMAGE_METAFILE 0x08000000UL      // set when the picture is a metafile

#define OSIMAGE_PLACEABLE_KEY 0x9AC6CDD7UL
#define OSIMAGE_CHECKBOX_RESOURCE 5        // kvutil's own check box bitmap, 56 x 39

#pragma pack(push, 1)
typedef struct OsPlaceableHeader {   // 22 bytes, the front of a .WMF file
  DWORD key;                         // 0: OSIMAGE_PLACEABLE_KEY
  WORD handle;                       // 4: 0
  int16_t left, top, right, bottom;  // 6: the bounding box, metafile units
  WORD inch;                         // 14: units per inch
  DWORD reserved;                    // 16: 0
  WORD checksum;                     // 20: XOR of the ten words before it
} OsPlaceableHeader;

typedef struct OsMetafile {
  HMETAFILE handle;                  // 0
  BYTE header[18];                   // 2: the standard metafile header
  OsPlaceableHeader placeable;       // 20
  WORD is_placeable;                 // 42: 1
  WORD width;                        // 44: 200
  WORD height;                       // 46
} OsMetafile;

typedef struct OsImage {
  StgContext* storage;               // 0
  StgPoolId pool;                    // 4
  DWORD flags;                       // 8: OSIMAGE_*
  COLORREF background;               // 12
  int16_t width, height;             // 16: drawing size
  WORD word1, word2;                 // 20: the description's two words
  LONG picture_width;                // 24
  LONG picture_height;               // 28
  BITMAPINFO* info;                  // 32: kept header and colour table, or null
  void* bits;                        // 36: kept bits, or null
  HBITMAP bitmap;                    // 40
  HPALETTE palette;                  // 42
  OsMetafile* metafile;              // 44
  WORD kind;                         // 48: 1 metafile, 0 bitmap
} OsImage;

typedef struct OsPictureInfo {
  LPCSTR name;                       // 0
  LPSTR FAR* libraries;              // 4: null-terminated list of library paths, or null
  WORD unused;                       // 8
  DWORD flags;                       // 10: OSIMAGE_*
  COLORREF background;               // 14
  void* ob_context;                  // 18: object-manager context, or null
} OsPictureInfo;

typedef struct OsImageDesc {
  StgContext* storage;               // 0
  StgPoolId pool;                    // 4
  HDC dc;                            // 8
  OsPictureInfo* info;               // 10
  int16_t width, height;             // 14: requested size
  WORD word1, word2;                 // 18
} OsImageDesc;
#pragma pack(pop)

// A new image holding the named picture, fitted to the requested size
// (kept in its own size with OSIMAGE_OWNSIZE); null when it cannot be loaded.
OsImage* OSIMAGECREATE(const OsImageDesc* desc);
// The same from bitmap-file bytes in memory.
OsImage* OSIMAGECREATEMEMORY(const OsImageDesc* desc, const void* data, DWORD length);
// The picture of a window (0: the whole screen); the description's picture
// information supplies only the flags and background colour.  Null for an
// invisible window.
OsImage* OSIMAGECREATEWINDOW(const OsImageDesc* desc, HWND window);
// Frees the metafile, bitmap, palette, kept bits and the record; null is ignored.
void OSIMAGEDESTROY(OsImage* image);
// 1 when a bitmap was drawn; a metafile picture is played and gives 0.
int16_t OSIMAGEDRAW(OsImage* image, HDC dc, int16_t x, int16_t y);
// 1 when the kept bits were printed; otherwise a metafile picture is played
// and 0 returned.
int16_t OSIMAGEPRINT(OsImage* image, HDC dc, int16_t x, int16_t y);
// Selects the image's palette as a background palette and realises it: the
// palette selected before, 0 when the image has none.
HPALETTE OSIMAGEPALETTE(OsImage* image, HDC dc, WORD unused);
// Loads the named picture into the image: nonzero on success.
int16_t OSLOADPICTURE(StgContext* ctx, StgPoolId pool, HDC dc, LPCSTR name, OsImage* image,
                      LPSTR FAR* libraries, WORD w1, WORD w2, WORD w3, void* ob_context);
// Loads bitmap-file bytes into the image: nonzero on success.
int16_t OSLOADPICTUREMEMORY(StgContext* ctx, StgPoolId pool, HDC dc, const void* data, OsImage* image,
                            DWORD length);
// Stretches the whole bitmap into the rectangle.
void OSPICTUREDRAW(HDC dc, HBITMAP bitmap, int16_t x, int16_t y, int16_t width, int16_t height);
// Prints device-independent bits (40-byte header) stretched into the
// rectangle, deleting scans (stretch mode 3).
void OSPICTUREPRINT(HDC dc, int16_t x, int16_t y, int16_t width, int16_t height, const void* bits,
                    const BITMAPINFO* info);
// A new bitmap of that size holding the stretched picture, or 0.
HBITMAP OSPICTURESIZE(HDC dc, HBITMAP bitmap, int16_t width, int16_t height);
// Plays one record: the call-back for metafile enumeration; 1.
int16_t OSIMAGEMETAENUMPROC(HDC dc, HANDLETABLE FAR* table, METARECORD FAR* record, int16_t objects,
                            LPARAM data);
// A new bitmap holding cell (column 0-3, row 0-2) of the check box bitmap
// (own: kvutil's resource 5, else the system's) on a background of the
// colour: the cell is combined with the background by AND, so its white
// parts show the colour.  0 for a cell outside the bitmap.
HBITMAP OSLOADCHECKBOXBITMAP(int16_t column, int16_t row, COLORREF colour, int16_t own);
// The cell size of the system check box bitmap (height first); either
// pointer may be null.
void OSLOADCHECKBOXBITMAPSIZE(int16_t* height, int16_t* width);

#ifdef __cplusplus
}

// Inside kvutil (icons and cursors read the same way).
// The bytes of a named picture, icon or cursor: from the first library of
// the list that holds the entry, else from the file of that name; null when
// neither works.  With an object-manager context and a list of two or more
// libraries, the context's known libraries are searched instead of the
// list.  The buffer comes from ctx/pool; the caller frees it.
void* osimage_read_named(StgContext* ctx, StgPoolId pool, const char* name, LPSTR FAR* libraries,
                         void* ob_context, DWORD* length);
// The palette of a 40-byte header and its colour table (`colours` entries;
// 0: 2, 16 or 256 by the bit count, and the 256-colour spread for 24 bits
// without a table); 0 when there is none.
HPALETTE osimage_make_palette(const BITMAPINFOHEADER* header, const RGBQUAD* table, DWORD colours);
// The module handle of kvutil's resources.
HINSTANCE osimage_module();
// Starts a 4-bit DIB of width x height in `dib` (40 + 64 + rows bytes, all
// cleared): its 40-byte header and the sixteen standard colours (entry 2
// dark green, 7 light grey, 8 grey, 15 white), the pixels all colour 0.
void osimage_dib4_header(BYTE* dib, int width, int height);

static_assert(sizeof(OsPlaceableHeader) == 22 && offsetof(OsPlaceableHeader, left) == 6 &&
                  offsetof(OsPlaceableHeader, checksum) == 20,
              "placeable header");
static_assert(sizeof(OsMetafile) == 48 && offsetof(OsMetafile, placeable) == 20 &&
                  offsetof(OsMetafile, width) == 44,
              "metafile record");
static_assert(sizeof(OsImage) == 50 && offsetof(OsImage, width) == 16 &&
                  offsetof(OsImage, picture_width) == 24 && offsetof(OsImage, info) == 32 &&
                  offsetof(OsImage, bitmap) == 40 && offsetof(OsImage, metafile) == 44 &&
                  offsetof(OsImage, kind) == 48,
              "image record");
static_assert(sizeof(OsPictureInfo) == 22 && offsetof(OsPictureInfo, flags) == 10 &&
                  offsetof(OsPictureInfo, ob_context) == 18,
              "picture information");
static_assert(sizeof(OsImageDesc) == 22 && offsetof(OsImageDesc, info) == 10 &&
                  offsetof(OsImageDesc, word1) == 18,
              "image description");
#endif
