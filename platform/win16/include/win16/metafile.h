// Metafiles: recorded GDI calls played back into a DC.
//
// A metafile is a standard metafile in memory: the 18-byte header below,
// then records of (32-bit size in words, 16-bit function, parameter words),
// the last one META_EOF.  Parameters are stored in the reverse of the
// call's argument order (META_RECTANGLE: bottom, right, top, left).
//
// SetMetaFileBits takes a global block holding one; the block becomes the
// metafile (its handle is the block's handle) and DeleteMetaFile frees it.
// The header is checked against the block: type 1 or 2, header size 9
// words, version 0x100 or 0x300, the 32-bit size in words covering the
// header and lying inside the block; otherwise 0 and the block stays the
// caller's.  A record whose size is under 3 words or runs past the metafile
// ends the playback.
//
// Records played: SaveDC, RestoreDC, SetBkColor, SetBkMode, SetMapMode,
// SetROP2, SetStretchBltMode, SetTextCharacterExtra, SetTextColor,
// SetTextAlign, SetPolyFillMode, Set/Offset WindowOrg, WindowExt,
// ViewportOrg, ViewportExt, MoveTo, LineTo, Rectangle, RoundRect, Ellipse,
// Arc, Pie, Chord, SetPixel, PatBlt, FloodFill, ExtFloodFill, TextOut,
// ExtTextOut, Polyline, Polygon, PolyPolygon, Intersect/ExcludeClipRect,
// CreatePenIndirect,
// CreateBrushIndirect, CreateFontIndirect, CreatePalette, SelectObject,
// SelectPalette, RealizePalette, DeleteObject, StretchDIB and
// DIBStretchBlt.  Other records are skipped.  Objects a record creates take
// the first free slot of the handle table (mtNoObjects slots); PlayMetaFile
// puts the DC's own pen, brush, font and palette back at the end and
// deletes the objects still in the table.
#pragma once
#include "win16/types.h"

#ifdef __cplusplus
extern "C" {
#endif

#pragma pack(push, 1)
typedef struct METAHEADER {   // 18 bytes
  WORD mtType;                // 0: 1 memory, 2 disk
  WORD mtHeaderSize;          // 2: 9 (words)
  WORD mtVersion;             // 4: 0x300 (or 0x100)
  DWORD mtSize;               // 6: the whole metafile, in words
  WORD mtNoObjects;           // 10: slots of the handle table
  DWORD mtMaxRecord;          // 12: largest record, in words
  WORD mtNoParameters;        // 16: 0
} METAHEADER;
typedef struct METARECORD {
  DWORD rdSize;               // 0: the record in words, these 3 included
  WORD rdFunction;            // 4: META_
  WORD rdParm[1];             // 6: parameters
} METARECORD;
typedef struct HANDLETABLE {
  HGDIOBJ objectHandle[1];    // mtNoObjects entries
} HANDLETABLE;
#pragma pack(pop)
typedef METARECORD FAR* LPMETARECORD;
typedef HANDLETABLE FAR* LPHANDLETABLE;

#define META_EOF 0x0000
#define META_SAVEDC 0x001E
#define META_REALIZEPALETTE 0x0035
#define META_CREATEPALETTE 0x00F7
#define META_SETBKMODE 0x0102
#define META_SETMAPMODE 0x0103
#define META_SETROP2 0x0104
#define META_SETRELABS 0x0105
#define META_SETPOLYFILLMODE 0x0106
#define META_SETSTRETCHBLTMODE 0x0107
#define META_SETTEXTCHAREXTRA 0x0108
#define META_RESTOREDC 0x0127
#define META_SELECTOBJECT 0x012D
#define META_SETTEXTALIGN 0x012E
#define META_DELETEOBJECT 0x01F0
#define META_SETBKCOLOR 0x0201
#define META_SETTEXTCOLOR 0x0209
#define META_SETWINDOWORG 0x020B
#define META_SETWINDOWEXT 0x020C
#define META_SETVIEWPORTORG 0x020D
#define META_SETVIEWPORTEXT 0x020E
#define META_OFFSETWINDOWORG 0x020F
#define META_OFFSETVIEWPORTORG 0x0211
#define META_LINETO 0x0213
#define META_MOVETO 0x0214
#define META_SELECTPALETTE 0x0234
#define META_CREATEPENINDIRECT 0x02FA
#define META_CREATEFONTINDIRECT 0x02FB
#define META_CREATEBRUSHINDIRECT 0x02FC
#define META_POLYGON 0x0324
#define META_FLOODFILL 0x0419
#define META_POLYPOLYGON 0x0538
#define META_EXTFLOODFILL 0x0548
#define META_ARC 0x0817
#define META_PIE 0x081A
#define META_CHORD 0x0830
#define META_EXTTEXTOUT 0x0A32
#define META_POLYLINE 0x0325
#define META_EXCLUDECLIPRECT 0x0415
#define META_INTERSECTCLIPRECT 0x0416
#define META_ELLIPSE 0x0418
#define META_RECTANGLE 0x041B
#define META_SETPIXEL 0x041F
#define META_TEXTOUT 0x0521
#define META_ROUNDRECT 0x061C
#define META_PATBLT 0x061D
#define META_DIBSTRETCHBLT 0x0B41
#define META_STRETCHDIB 0x0F43

typedef int16_t (*MFENUMPROC)(HDC dc, HANDLETABLE FAR* table, METARECORD FAR* record,
                              int16_t objects, LPARAM data);

HMETAFILE SetMetaFileBits(HGLOBAL bits);       // 0 when the block holds no sound metafile
HGLOBAL GetMetaFileBits(HMETAFILE metafile);   // the block back; the handle is no metafile after
BOOL DeleteMetaFile(HMETAFILE metafile);       // frees the block
BOOL PlayMetaFile(HDC dc, HMETAFILE metafile);
// Plays one record with the given handle table of `objects` slots.
void PlayMetaFileRecord(HDC dc, HANDLETABLE FAR* table, METARECORD FAR* record, UINT objects);
// Calls proc for every record (META_EOF included) with a handle table that
// PlayMetaFileRecord may fill; stops when it answers 0.  TRUE when every
// record was enumerated.
BOOL EnumMetaFile(HDC dc, HMETAFILE metafile, MFENUMPROC proc, LPARAM data);

#ifdef __cplusplus
}
static_assert(sizeof(METAHEADER) == 18 && offsetof(METAHEADER, mtSize) == 6 &&
                  offsetof(METAHEADER, mtNoObjects) == 10 && offsetof(METAHEADER, mtMaxRecord) == 12,
              "METAHEADER");
static_assert(offsetof(METARECORD, rdFunction) == 4 && offsetof(METARECORD, rdParm) == 6, "METARECORD");
#endif
