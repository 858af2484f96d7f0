// fnrescache: the run's shared, use-counted cache of GDI and USER handles
// (brushes by colour word, fonts by LOGFONT, bitmaps, cursors and icons by
// name), the stock picture, cursor and icon names, the mapping of the
// runtime's colour words to Windows colours, brushes from colour words and
// cursors made from icons.
//
// FnResCacheEntry (12 bytes, pool 0 of the run's storage):
//   0 kind u16 (1 bitmap, 2 brush, 3 cursor, 4 font, 5 icon)
//   2 stock flag u16 (1: not the cache's to destroy)
//   4 handle u16      6 use count u16
//   8 key: the colour word of a brush; else a far pointer to the entry's own
//     copy of the name, or of the 50-byte LOGFONT as it was asked for
//
// Colour words: a COLORREF whose top byte carries flags: 0x40 the system
// window colour, 0x02 the window-text colour, 0x10 the workspace colour, 0x20
// transparent; another nonzero top byte t is a hatch style t - 1.
//
// GDI handles (brushes, fonts, bitmaps) and USER handles (cursors, icons) lie
// in spaces of their own, so a release finds a handle without its kind.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "rt/rtengine.h"
#include "kvutil/shlist.h"

#ifdef __cplusplus
extern "C" {
#endif

enum { FN_RES_BITMAP = 1, FN_RES_BRUSH = 2, FN_RES_CURSOR = 3, FN_RES_FONT = 4, FN_RES_ICON = 5 };

#pragma pack(push, 1)
typedef struct FnResCacheEntry {
  uint16_t kind;
  uint16_t stock;
  uint16_t handle;
  uint16_t uses;
  uint32_t key;
} FnResCacheEntry;

typedef struct FnStockPicture {
  const char* name;
  uint16_t id;     // BITMAP resource of kvfuncs; its partner is id + 1
  uint16_t zero;
} FnStockPicture;
#pragma pack(pop)

#ifdef __cplusplus
static_assert(sizeof(FnResCacheEntry) == 12, "FnResCacheEntry is 12 bytes");
static_assert(sizeof(FnStockPicture) == 8, "FnStockPicture is 8 bytes");
#endif

#define FN_STOCK_PICTURES 246
// The 246 stock pictures by row number.
extern const FnStockPicture FnStockPictureTable[FN_STOCK_PICTURES];

// Resource 300 of kvfuncs: the no-drop cursor and the "nosymbol!" icon.
#define FN_RES_NOSYMBOL 300

uint16_t fn_rescache_get_bitmap(RtEngineContext* engine, uint16_t window, const char* name);
uint16_t fn_rescache_get_brush(RtEngineContext* engine, uint32_t colour);
uint16_t fn_rescache_get_cursor(RtEngineContext* engine, uint16_t window, const char* name);
uint16_t fn_rescache_get_font(RtEngineContext* engine, const void* logfont);
uint16_t fn_rescache_get_icon(RtEngineContext* engine, uint16_t window, const char* name);
// 1 when the handle was cached (one use dropped), 0 when it was not.
int16_t fn_rescache_release(RtEngineContext* engine, uint16_t handle);
FnResCacheEntry* fn_rescache_find(ShList* cache, uint16_t kind, uint32_t key);
// Bitmap id of the first stock picture with that name (ASCII case ignored), 0 none.
uint16_t fn_stockpic_find(const char* name);
// Name of row n (0-245), null past the last.
const char* fn_stockpic_name(uint16_t row);
uint32_t fn_color_map(uint32_t colour);
// A brush of the unmapped colour word: NULL_BRUSH for transparent, a hatched
// brush for a top byte 1-6 ... (style top byte - 1), else a solid brush.
uint16_t fn_make_brush(uint32_t colour);
// A new cursor of the system cursor size made from the icon (not cached), 0
// on failure.
uint16_t fn_cursor_from_icon(RtEngineContext* engine, uint16_t window, uint16_t icon);

#ifdef __cplusplus
}
#endif
