// The run's resource cache of brushes, fonts, bitmaps, cursors and icons, the
// stock names, colour words and cursors made from icons.
#include "fn/fnrescache.h"

#include <string.h>

#include <vector>

#include "fn/fncontext.h"
#include "fn/fnlibinit.h"
#include "kvutil/osicon.h"
#include "kvutil/osimage.h"
#include "win16/cursor.h"
#include "win16/gdi.h"
#include "win16/icon.h"
#include "win16/kernel.h"
#include "win16/metafile.h"
#include "win16/syscolor.h"
#include "win16/window.h"

// Builds a table row from a plain number: 10 gives "Custom010!" with id 2410 + 2 * 9 = 2428. The
// argument is both pasted into the name and used in the sum, so it has to be a bare literal.
#define FN_CUSTOM_ROW(n) {"Custom0" #n "!", (uint16_t)(2410 + 2 * (n - 1)), 0}
// Same id rule for one-digit numbers, with one more zero so that the names keep three digits: 1
// gives "Custom001!" with id 2410.
#define FN_CUSTOM_ROW1(n) {"Custom00" #n "!", (uint16_t)(2410 + 2 * (n - 1)), 0}

// Ids go up in twos because the odd number after each one is in use too: fn_load_stock_bitmap
// loads id + 1 when a name is spelled with '%' instead of '!'. FN_STOCK_PICTURES has to match the
// number of rows, since a short table would leave null names at the end that fn_ieq would then
// read through. Row order is visible to callers through fn_stockpic_name.
extern "C" const FnStockPicture FnStockPictureTable[FN_STOCK_PICTURES] = {
    {"Bold!", 610, 0}, {"Italic!", 612, 0}, {"Underline!", 614, 0}, {"Strikethrough!", 616, 0},
    {"Left!", 618, 0}, {"Center!", 620, 0}, {"Right!", 622, 0},
    {"Application!", 1000, 0}, {"Window!", 1002, 0}, {"Menu!", 1004, 0}, {"Gridvane!", 1006, 0},
    {"Structure!", 1008, 0}, {"Preferences!", 1010, 0}, {"Help!", 1012, 0}, {"Database!", 1014, 0},
    {"Function!", 1018, 0}, {"Library!", 1020, 0}, {"UserObject!", 1022, 0}, {"Run!", 1024, 0},
    {"Debug!", 1026, 0}, {"Exit!", 1016, 0}, {"Form!", 1030, 0}, {"Query!", 1032, 0},
    {"Report!", 1034, 0}, {"Environment!", 1036, 0}, {"Tile!", 1038, 0}, {"Horizontal!", 1074, 0},
    {"Layer!", 1040, 0}, {"Cascade!", 1042, 0}, {"ArrangeIcons!", 1044, 0}, {"Search!", 1048, 0},
    {"RunWindow!", 1050, 0}, {"DosEdit!", 1052, 0}, {"DatabaseProfile!", 1054, 0}, {"RunReport!", 1060, 0},
    {"ConfigODBC!", 1062, 0}, {"DataPipeline!", 1064, 0}, {"EnglishEdit!", 1056, 0},
    {"EnglishQuery!", 1068, 0}, {"QueryGovernor!", 1070, 0}, {"Orlenz!", 1444, 0},
    {"Undo!", 1258, 0}, {"Cut!", 1260, 0}, {"Copy!", 1262, 0}, {"Paste!", 1264, 0}, {"Clear!", 1266, 0},
    {"SelectAll!", 1268, 0}, {"Comment!", 1270, 0}, {"Uncomment!", 1272, 0}, {"PasteSQL!", 1274, 0},
    {"PasteStatement!", 1276, 0}, {"ExecuteSQL!", 1290, 0}, {"Start!", 1292, 0}, {"Step!", 1294, 0},
    {"Continue!", 1296, 0}, {"SelectScript!", 1298, 0}, {"EditStops!", 1300, 0}, {"ShowWatch!", 1302, 0},
    {"AddWatch!", 1304, 0}, {"DeleteWatch!", 1306, 0}, {"ShowVariables!", 1308, 0},
    {"EditFuncDeclare!", 1316, 0}, {"CreateLibrary!", 1610, 0}, {"Browse!", 1612, 0}, {"Export!", 1614, 0},
    {"Import!", 1616, 0}, {"Move!", 1618, 0}, {"Regenerate!", 1620, 0}, {"CheckIn!", 1622, 0},
    {"CheckOut!", 1624, 0}, {"CheckStatus!", 1626, 0}, {"RegistrationDir!", 1628, 0},
    {"SelectTable!", 1674, 0}, {"CreateTable!", 1676, 0}, {"CreateIndex!", 1678, 0},
    {"ViewPainter!", 1680, 0}, {"DataManip!", 1682, 0}, {"DBAdmin!", 1684, 0}, {"ArrangeTables!", 1686, 0},
    {"Arrow!", 1386, 0}, {"CheckBox!", 1388, 0}, {"DropDownListBox!", 1390, 0}, {"CommandButton!", 1392, 0},
    {"GroupBox!", 1394, 0}, {"HScrollBar!", 1396, 0}, {"Line!", 1398, 0}, {"ListBox!", 1400, 0},
    {"MultiLineEdit!", 1402, 0}, {"Oval!", 1404, 0}, {"Picture!", 1436, 0}, {"PictureButton!", 1406, 0},
    {"RadioButton!", 1408, 0}, {"Rectangle!", 1410, 0}, {"RoundRectangle!", 1412, 0}, {"ScriptNo!", 1414, 0},
    {"ScriptYes!", 1416, 0}, {"SingleLineEdit!", 1418, 0}, {"StaticText!", 1420, 0}, {"VScrollBar!", 1422, 0},
    {"Graph!", 1432, 0}, {"Print!", 1438, 0}, {"EditMask!", 1440, 0}, {"Ole!", 1442, 0},
    {"Insert!", 1546, 0}, {"Next!", 1548, 0}, {"Prior!", 1550, 0}, {"MoveMode!", 1552, 0},
    {"Compute!", 1738, 0}, {"CrossTab!", 1740, 0}, {"PlaceColumn!", 1742, 0}, {"ComputeSum!", 1744, 0},
    {"ComputePage!", 1748, 0}, {"ComputeToday!", 1750, 0}, {"Tables!", 2122, 0}, {"Join!", 2128, 0},
    {"Where!", 2130, 0}, {"Group!", 2132, 0}, {"Having!", 2134, 0}, {"Sort!", 2136, 0},
    {"DeclareVariable!", 2140, 0}, {"SetVariable!", 2142, 0}, {"Cursor!", 2144, 0},
    {"SelectReturn!", 2152, 0}, {"InsertReturn!", 2156, 0}, {"Parameter!", 2160, 0},
    {"NestedReturn!", 2164, 0}, {"UnionReturn!", 2166, 0}, {"DeclareProcedure!", 2170, 0},
    {"SingletonReturn!", 2172, 0}, {"UpdateReturn!", 2168, 0}, {"Retrieve!", 1994, 0}, {"Update!", 1996, 0},
    {"RetrieveCancel!", 1998, 0}, {"VCRFirst!", 2000, 0}, {"VCRNext!", 2002, 0}, {"VCRPrior!", 2004, 0},
    {"VCRLast!", 2006, 0}, {"FormatDollar!", 1752, 0}, {"FormatPercent!", 1754, 0},
    {"NestedReport!", 1756, 0},
    FN_CUSTOM_ROW1(1), FN_CUSTOM_ROW1(2), FN_CUSTOM_ROW1(3), FN_CUSTOM_ROW1(4), FN_CUSTOM_ROW1(5),
    FN_CUSTOM_ROW1(6), FN_CUSTOM_ROW1(7), FN_CUSTOM_ROW1(8), FN_CUSTOM_ROW1(9),
    FN_CUSTOM_ROW(10), FN_CUSTOM_ROW(11), FN_CUSTOM_ROW(12), FN_CUSTOM_ROW(13), FN_CUSTOM_ROW(14),
    FN_CUSTOM_ROW(15), FN_CUSTOM_ROW(16), FN_CUSTOM_ROW(17), FN_CUSTOM_ROW(18), FN_CUSTOM_ROW(19),
    FN_CUSTOM_ROW(20), FN_CUSTOM_ROW(21), FN_CUSTOM_ROW(22), FN_CUSTOM_ROW(23), FN_CUSTOM_ROW(24),
    FN_CUSTOM_ROW(25), FN_CUSTOM_ROW(26), FN_CUSTOM_ROW(27), FN_CUSTOM_ROW(28), FN_CUSTOM_ROW(29),
    FN_CUSTOM_ROW(30), FN_CUSTOM_ROW(31), FN_CUSTOM_ROW(32), FN_CUSTOM_ROW(33), FN_CUSTOM_ROW(34),
    FN_CUSTOM_ROW(35), FN_CUSTOM_ROW(36), FN_CUSTOM_ROW(37), FN_CUSTOM_ROW(38), FN_CUSTOM_ROW(39),
    FN_CUSTOM_ROW(40), FN_CUSTOM_ROW(41), FN_CUSTOM_ROW(42), FN_CUSTOM_ROW(43), FN_CUSTOM_ROW(44),
    FN_CUSTOM_ROW(45), FN_CUSTOM_ROW(46), FN_CUSTOM_ROW(47), FN_CUSTOM_ROW(48), FN_CUSTOM_ROW(49),
    FN_CUSTOM_ROW(50), FN_CUSTOM_ROW(51), FN_CUSTOM_ROW(52), FN_CUSTOM_ROW(53), FN_CUSTOM_ROW(54),
    FN_CUSTOM_ROW(55), FN_CUSTOM_ROW(56), FN_CUSTOM_ROW(57), FN_CUSTOM_ROW(58), FN_CUSTOM_ROW(59),
    FN_CUSTOM_ROW(60), FN_CUSTOM_ROW(61), FN_CUSTOM_ROW(62), FN_CUSTOM_ROW(63), FN_CUSTOM_ROW(64),
    FN_CUSTOM_ROW(65), FN_CUSTOM_ROW(66), FN_CUSTOM_ROW(67), FN_CUSTOM_ROW(68), FN_CUSTOM_ROW(69),
    FN_CUSTOM_ROW(70), FN_CUSTOM_ROW(71), FN_CUSTOM_ROW(72), FN_CUSTOM_ROW(73), FN_CUSTOM_ROW(74),
    FN_CUSTOM_ROW(75), FN_CUSTOM_ROW(76), FN_CUSTOM_ROW(77), FN_CUSTOM_ROW(78), FN_CUSTOM_ROW(79),
    FN_CUSTOM_ROW(80), FN_CUSTOM_ROW(81), FN_CUSTOM_ROW(82), FN_CUSTOM_ROW(83), FN_CUSTOM_ROW(84),
    FN_CUSTOM_ROW(85), FN_CUSTOM_ROW(86), FN_CUSTOM_ROW(87), FN_CUSTOM_ROW(88), FN_CUSTOM_ROW(89),
    FN_CUSTOM_ROW(90), FN_CUSTOM_ROW(91), FN_CUSTOM_ROW(92), FN_CUSTOM_ROW(93), FN_CUSTOM_ROW(94),
    FN_CUSTOM_ROW(95), FN_CUSTOM_ROW(96),
    {"DesignMode!", 2472, 0}, {"NotFound!", 2568, 0}, {"ApplicationIcon!", 2282, 0},
    {"LibraryList!", 2284, 0}, {"DefaultFonts!", 2286, 0}, {"CreateRuntime!", 2288, 0},
    {"StyleLibraryList!", 2294, 0}, {"QueryLibraryList!", 2298, 0}, {"StartPipeline!", 2346, 0},
    {"Destination!", 2348, 0},
};

namespace {

// Pairs a name, including its closing '!', with the system resource id that is passed to
// LoadCursor or LoadIcon with a zero instance.
struct StockName {
  const char* name;
  uint16_t id;
};

// Ids are only meaningful together with the loader used: 32513 is the I-beam here but the hand in
// kStockIcons, so the two tables can't be merged.
constexpr StockName kStockCursors[] = {
    {"Arrow!", 32512},    {"IBeam!", 32513},     {"HourGlass!", 32514}, {"Cross!", 32515},
    {"UpArrow!", 32516},  {"Size!", 32640},      {"Icon!", 32641},      {"SizeNWSE!", 32642},
    {"SizeNESW!", 32643}, {"SizeWE!", 32644},    {"SizeNS!", 32645},
};

// Some names are synonyms: "Hand!" and "StopSign!" both give 32513, "Asterisk!" and "Information!"
// both give 32516. Each spelling still gets its own cache entry, because entries are matched by
// name and not by id.
constexpr StockName kStockIcons[] = {
    {"Rectangle!", 32512},   {"Hand!", 32513},     {"StopSign!", 32513}, {"Question!", 32514},
    {"Exclamation!", 32515}, {"Asterisk!", 32516}, {"Information!", 32516},
};

// Compares without regard to case for A to Z only; other characters must match exactly. Neither
// argument may be null.
bool fn_ieq(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b) {
    char x = *a >= 'A' && *a <= 'Z' ? static_cast<char>(*a + 32) : *a;
    char y = *b >= 'A' && *b <= 'Z' ? static_cast<char>(*b + 32) : *b;
    if (x != y) return false;
  }
  // The loop ends when either string does, so this is true only if both ended together: "Cut"
  // against "Cut!" compares the terminator with '!' and fails.
  return *a == *b;
}

// Linear search that returns the first match. 0 means not found, which works because no row in
// either table has id 0.
template <size_t N>
uint16_t fn_stock_id(const StockName (&table)[N], const char* name) {
  for (const StockName& s : table)
    if (fn_ieq(s.name, name)) return s.id;
  return 0;
}

// Entries, key copies and the list all come from this one storage context and have to be freed
// through it as well.
StgContext* fn_cache_storage(RtEngineContext* engine) { return fn_storage_of(engine); }

// The meaning of key depends on kind: for a brush it is the colour itself, for the others the
// address of a LOGFONT or a name. Addresses travel as 32-bit values, so they must fit in that
// width.
bool fn_key_equal(const FnResCacheEntry* e, uint16_t kind, uint32_t key) {
  if (e->kind != kind) return false;
  if (kind == FN_RES_BRUSH) return e->key == key;
  const void* a = reinterpret_cast<const void*>(static_cast<uintptr_t>(e->key));
  const void* b = reinterpret_cast<const void*>(static_cast<uintptr_t>(key));
  // A null key equals only another null key. The font and named getters turn away null requests,
  // so an entry whose key copy could not be allocated is not found again by key.
  if (!a || !b) return a == b;
  // Compares every byte of the structure, including those after the end of the face name, so two
  // requests for the same font hit only if their unused bytes agree too.
  if (kind == FN_RES_FONT) return memcmp(a, b, sizeof(LOGFONT)) == 0;
  // Unlike the stock name lookup this is case sensitive: "Arrow!" and "arrow!" load the same
  // cursor but take two entries.
  return strcmp(static_cast<const char*>(a), static_cast<const char*>(b)) == 0;
}

// Creates the list on first use, so even a lookup that misses leaves an empty list behind.
// fn_rescache_release deletes the list when its last entry goes, and the next call here makes a
// new one.
ShList* fn_cache_list(RtEngineContext* engine) {
  FnContext* c = fn_context(engine);
  if (!c) return nullptr;
  if (!c->resourceCache) c->resourceCache = SHLIST_NEW(fn_cache_storage(engine), 0);
  return c->resourceCache;
}

// A hit counts one more user; 0 for a miss.
uint16_t fn_cache_hit(RtEngineContext* engine, uint16_t kind, uint32_t key) {
  FnResCacheEntry* e = fn_rescache_find(fn_cache_list(engine), kind, key);
  if (!e) return 0;
  ++e->uses;
  // Brush and font entries can hold handle 0 when creation failed. 0xFFFF stands for that case so
  // that it isn't taken for a miss; callers turn it back into 0 with fn_hit_value.
  return e->handle ? e->handle : 0xFFFFu;  // a cached 0 still counts as a hit
}

// Appends an entry; the key block (name or LOGFONT copy) is the entry's.
uint16_t fn_cache_add(RtEngineContext* engine, uint16_t kind, uint16_t stock, uint16_t handle, uint32_t key) {
  ShList* list = fn_cache_list(engine);
  auto* e = list ? static_cast<FnResCacheEntry*>(KVSTG_ALLOC(fn_cache_storage(engine), sizeof(FnResCacheEntry), 0))
                 : nullptr;
  // Without a list or an entry the caller still gets its working handle, but uncached: the next
  // request loads again, and a release of this handle finds nothing.
  if (!e) return handle;
  *e = FnResCacheEntry{kind, stock, handle, 1, key};
  // The entry starts with one use, that of the caller who asked for it.
  SHLIST_INSERT(list, e);
  return handle;
}

// The entry needs a copy of its own because it outlives the call, while the name belongs to the
// caller. The copy is freed with the entry.
uint32_t fn_name_key(RtEngineContext* engine, const char* name) {
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(KVSTG_STRDUP(fn_cache_storage(engine), name, 0)));
}

// Caches a loaded bitmap, cursor or icon. A nonzero stock marks handles that must not be destroyed
// on release.
uint16_t fn_get_named(RtEngineContext* engine, uint16_t kind, const char* name, uint16_t handle, uint16_t stock) {
  // A failed load isn't cached, so the same name is tried afresh next time. Brushes and fonts
  // differ here: their zero handles are stored.
  if (!handle) return 0;
  return fn_cache_add(engine, kind, stock, handle, fn_name_key(engine, name));
}

// Undoes the 0xFFFF marker of fn_cache_hit; call it only on a value already known to be a hit.
uint16_t fn_hit_value(uint16_t h) { return h == 0xFFFFu ? 0 : h; }

// Tries the library's own pictures: "Cut!" loads id 1260 and "Cut%" loads its neighbour 1261. 0
// means that the name is no stock picture or did not load, and the caller then tries it as a
// picture to be read.
HBITMAP fn_load_stock_bitmap(const char* name) {
  if (strchr(name, '!')) {
    uint16_t id = fn_stockpic_find(name);
    if (id) return LoadBitmap(fn_library_instance(), MAKEINTRESOURCE(id));
  }
  if (const char* pct = strchr(name, '%')) {
    char copy[256];
    size_t n = strlen(name);
    // A name that doesn't fit the buffer with its terminator is skipped, not cut short.
    if (n < sizeof copy) {
      memcpy(copy, name, n + 1);
      // The table only knows the '!' spelling, so the first '%' is replaced in a copy and the
      // caller's string stays untouched.
      copy[pct - name] = '!';
      uint16_t id = fn_stockpic_find(copy);
      if (id) return LoadBitmap(fn_library_instance(), MAKEINTRESOURCE(id + 1));
    }
  }
  return 0;
}

// Loads a picture by name and keeps only its bitmap; everything else the loader filled in is
// released here.
HBITMAP fn_load_picture_bitmap(RtEngineContext* engine, uint16_t window, const char* name) {
  FnContext* c = fn_context(engine);
  OsImage image;
  // The cleanup below tests each member, so those the loader doesn't set must start as zero.
  memset(&image, 0, sizeof image);
  HDC dc = GetDC(window);
  int16_t ok = OSLOADPICTURE(fn_cache_storage(engine), 0, dc, name, &image, c ? c->libraryList : nullptr, 0, 0, 0,
                             engine->ob);
  if (dc) ReleaseDC(window, dc);
  // The cleanup that follows runs whether or not the load succeeded, as a failed load may have
  // filled in some parts.
  HBITMAP bitmap = ok ? image.bitmap : 0;
  if (image.info) KVSTG_FREE(fn_cache_storage(engine), image.info);
  if (image.bits) KVSTG_FREE(fn_cache_storage(engine), image.bits);
  if (image.palette) DeleteObject(image.palette);
  if (image.metafile) {
    // The metafile handle is stored inside the block, so it has to go before the block is freed.
    if (image.metafile->handle) DeleteMetaFile(image.metafile->handle);
    KVSTG_FREE(fn_cache_storage(engine), image.metafile);
  }
  return bitmap;
}

}  // namespace

extern "C" {

// Only looks; the use count is raised by fn_cache_hit. The walk stops at the node count or at a
// null link, whichever comes first.
FnResCacheEntry* fn_rescache_find(ShList* cache, uint16_t kind, uint32_t key) {
  if (!cache) return nullptr;
  ShListNode* n = cache->first;
  for (uint16_t i = 0; n && i < cache->count; ++i, n = n->next) {
    auto* e = static_cast<FnResCacheEntry*>(n->item);
    if (fn_key_equal(e, kind, key)) return e;
  }
  return nullptr;
}

// Ignores case and gives 0 for a null or unknown name; no table row has id 0.
uint16_t fn_stockpic_find(const char* name) {
  if (!name) return 0;
  for (const FnStockPicture& p : FnStockPictureTable)
    if (fn_ieq(p.name, name)) return p.id;
  return 0;
}

// Null past the last row, so a caller can count up from 0 until it gets null.
const char* fn_stockpic_name(uint16_t row) { return row < FN_STOCK_PICTURES ? FnStockPictureTable[row].name : nullptr; }

// Flag bits in the top byte select a system colour, otherwise the top byte is dropped. The order
// of the tests decides when several bits are set: 0x42000000 has both 0x40 and 0x02 and gives the
// window background, not the text colour.
uint32_t fn_color_map(uint32_t colour) {
  uint8_t top = static_cast<uint8_t>(colour >> 24);
  if (top & 0x40) return GetSysColor(COLOR_WINDOW);
  if (top & 0x02) return GetSysColor(COLOR_WINDOWTEXT);
  if (top & 0x10) return GetSysColor(COLOR_APPWORKSPACE);
  return colour & 0x00FFFFFFu;
}

// Here the top byte selects the kind of brush, unlike in fn_color_map. Bit 0x20 is tested first,
// as it would otherwise be read as a hatch number.
uint16_t fn_make_brush(uint32_t colour) {
  uint8_t top = static_cast<uint8_t>(colour >> 24);
  if (top & 0x20) return GetStockObject(NULL_BRUSH);
  // Hatch styles count from 0 and the top byte from 1, because 0 is taken by solid: 0x010000FF is
  // a red horizontal hatch, style 0.
  if (top) return CreateHatchBrush(static_cast<int16_t>(top - 1), colour & 0x00FFFFFFu);
  return CreateSolidBrush(colour);
}

// The whole value including the top byte is the key, so a solid and a hatched brush of one colour
// are separate entries.
uint16_t fn_rescache_get_brush(RtEngineContext* engine, uint32_t colour) {
  if (!fn_context(engine)) return 0;
  if (uint16_t h = fn_cache_hit(engine, FN_RES_BRUSH, colour)) return fn_hit_value(h);
  return fn_cache_add(engine, FN_RES_BRUSH, 0, fn_make_brush(colour), colour);
}

uint16_t fn_rescache_get_font(RtEngineContext* engine, const void* logfont) {
  if (!fn_context(engine) || !logfont) return 0;
  uint32_t asked = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(logfont));
  // The caller's own structure serves as the key for the search; a copy is made only on a miss.
  if (uint16_t h = fn_cache_hit(engine, FN_RES_FONT, asked)) return fn_hit_value(h);
  LOGFONT lf;
  memcpy(&lf, logfont, sizeof lf);
  // A negative height is taken as points and converted to pixels on the screen: -12 at 96 dots per
  // inch gives MulDiv(12, 96, 72) = 16, so -16 is used. Zero and positive heights pass unchanged.
  if (lf.lfHeight < 0) {
    HWND desk = GetDesktopWindow();
    HDC dc = GetDC(desk);
    int16_t dpi = dc ? GetDeviceCaps(dc, LOGPIXELSY) : 96;
    if (dc) ReleaseDC(desk, dc);
    lf.lfHeight = static_cast<int16_t>(-MulDiv(static_cast<int16_t>(-lf.lfHeight), dpi, 72));
  }
  HFONT font = CreateFontIndirect(&lf);
  void* key = KVSTG_ALLOC(fn_cache_storage(engine), sizeof(LOGFONT), 0);
  // The key is the structure as it was asked for, not the scaled lf. With lf as key, a second
  // request for -12 would be compared with -16 and miss.
  if (key) memcpy(key, logfont, sizeof(LOGFONT));
  return fn_cache_add(engine, FN_RES_FONT, 0, font, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(key)));
}

// Stock pictures come before pictures loaded by name, so a stock name hides a file of the same
// name.
uint16_t fn_rescache_get_bitmap(RtEngineContext* engine, uint16_t window, const char* name) {
  if (!fn_context(engine) || !name) return 0;
  uint32_t asked = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(name));
  if (uint16_t h = fn_cache_hit(engine, FN_RES_BITMAP, asked)) return fn_hit_value(h);
  HBITMAP bitmap = fn_load_stock_bitmap(name);
  if (!bitmap) bitmap = fn_load_picture_bitmap(engine, window, name);
  // Stock is 0 even for the library's pictures, because LoadBitmap makes a new bitmap that has to
  // be deleted on release.
  return fn_get_named(engine, FN_RES_BITMAP, name, bitmap, 0);
}

// Looks in the cache, then among the stock names, then loads by name through the library list.
uint16_t fn_rescache_get_cursor(RtEngineContext* engine, uint16_t window, const char* name) {
  FnContext* c = fn_context(engine);
  if (!c || !name) return 0;
  uint32_t asked = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(name));
  if (uint16_t h = fn_cache_hit(engine, FN_RES_CURSOR, asked)) return fn_hit_value(h);
  if (strchr(name, '!')) {
    HCURSOR h = 0;
    // This symbol lives in the library's own resources; the cursors from the table belong to the
    // system, hence instance 0.
    if (fn_ieq(name, "nosymbol!")) h = LoadCursor(fn_library_instance(), MAKEINTRESOURCE(FN_RES_NOSYMBOL));
    else if (uint16_t id = fn_stock_id(kStockCursors, name)) h = LoadCursor(0, MAKEINTRESOURCE(id));
    // Marked as stock, since cursors from LoadCursor are shared and must not be destroyed. A name
    // with '!' that gives no handle falls through to the loader below.
    if (h) return fn_get_named(engine, FN_RES_CURSOR, name, h, 1);
  }
  HCURSOR h = OSLOADCURSOR(fn_cache_storage(engine), 0, window, name, 0, c->libraryList);
  return fn_get_named(engine, FN_RES_CURSOR, name, h, 0);
}

uint16_t fn_rescache_get_icon(RtEngineContext* engine, uint16_t window, const char* name) {
  FnContext* c = fn_context(engine);
  if (!c || !name) return 0;
  uint32_t asked = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(name));
  if (uint16_t h = fn_cache_hit(engine, FN_RES_ICON, asked)) return fn_hit_value(h);
  if (strchr(name, '!')) {
    // Asks for no icon at all, so it returns before anything is loaded or cached.
    if (fn_ieq(name, "none!")) return 0;
    HICON h = 0;
    // This handle belongs to the context, and the stock mark below keeps a release from destroying
    // it. If it is 0, the name goes on to the loader.
    if (fn_ieq(name, "application!")) h = c->appIcon;
    else if (fn_ieq(name, "nosymbol!")) h = LoadIcon(fn_library_instance(), MAKEINTRESOURCE(FN_RES_NOSYMBOL));
    else if (uint16_t id = fn_stock_id(kStockIcons, name)) h = LoadIcon(0, MAKEINTRESOURCE(id));
    if (h) return fn_get_named(engine, FN_RES_ICON, name, h, 1);
  }
  HICON h = OSLOADICON(fn_cache_storage(engine), 0, window, name, 0, c->libraryList);
  return fn_get_named(engine, FN_RES_ICON, name, h, 0);
}

// Gives back one use and destroys the resource with the last one. Returns 1 if a use was given
// back, 0 if the handle isn't in the cache. Each successful get needs its own release: after two
// gets the first release leaves one use, the second destroys.
int16_t fn_rescache_release(RtEngineContext* engine, uint16_t handle) {
  FnContext* c = fn_context(engine);
  if (!c || !c->resourceCache) return 0;
  ShList* list = c->resourceCache;
  ShListNode* n = list->first;
  FnResCacheEntry* e = nullptr;
  // The search goes by handle alone and takes the first entry that has it. n must stay on the
  // found node, as the removal below needs it.
  for (uint16_t i = 0; n && i < list->count; ++i, n = n->next)
    if (static_cast<FnResCacheEntry*>(n->item)->handle == handle) {
      e = static_cast<FnResCacheEntry*>(n->item);
      break;
    }
  // A count of 0, or one of 32768 and more, which is negative as a signed value, is refused and
  // left as it is.
  if (!e || e->uses == 0 || static_cast<int16_t>(e->uses) < 0) return 0;
  if (--e->uses > 0) return 1;
  void* key = reinterpret_cast<void*>(static_cast<uintptr_t>(e->key));
  switch (e->kind) {
    // A brush key is a colour, not an address, so it must not reach the free below.
    case FN_RES_BRUSH: DeleteObject(e->handle); key = nullptr; break;
    case FN_RES_FONT: DeleteObject(e->handle); break;
    case FN_RES_BITMAP: if (!e->stock) DeleteObject(e->handle); break;
    case FN_RES_CURSOR: if (!e->stock) DestroyCursor(e->handle); break;
    case FN_RES_ICON: if (!e->stock) DestroyIcon(e->handle); break;
    // For an unknown kind nothing is known about the key, so it is not freed.
    default: key = nullptr; break;
  }
  if (key) KVSTG_FREE(fn_cache_storage(engine), key);
  // SHLIST_REMOVE takes no node and works on the current one, so that has to be set first. The
  // entry is freed only after its node is out of the list.
  SHLIST_SET_CURRENT(list, n);
  SHLIST_REMOVE(list);
  KVSTG_FREE(fn_cache_storage(engine), e);
  if (SHLIST_GET_COUNT(list) == 0) {
    SHLIST_DELETE(list);
    // Without this fn_cache_list would go on handing out the deleted list.
    c->resourceCache = nullptr;
  }
  return 1;
}

// Builds a black and white cursor of the system's cursor size by drawing the icon on a white and
// on a black ground and comparing the pixels. Returns 0 on failure. The result is not entered in
// the cache, so fn_rescache_release doesn't know it.
uint16_t fn_cursor_from_icon(RtEngineContext* engine, uint16_t window, uint16_t icon) {
  (void)engine;
  int16_t w = GetSystemMetrics(SM_CXCURSOR), h = GetSystemMetrics(SM_CYCURSOR);
  HDC dc = GetDC(window);
  if (!dc) return 0;
  HDC on_white = CreateCompatibleDC(dc), on_black = CreateCompatibleDC(dc);
  // Made from the window's DC because a new memory DC holds a monochrome bitmap, and bitmaps
  // compatible with that would lose the colours needed below.
  HBITMAP white = CreateCompatibleBitmap(dc, w, h), black = CreateCompatibleBitmap(dc, w, h);
  HCURSOR cursor = 0;
  if (on_white && on_black && white && black) {
    HGDIOBJ old_white = SelectObject(on_white, white), old_black = SelectObject(on_black, black);
    RECT all{0, 0, w, h};
    FillRect(on_white, &all, GetStockObject(WHITE_BRUSH));
    FillRect(on_black, &all, GetStockObject(BLACK_BRUSH));
    DrawIcon(on_white, 0, 0, icon);
    DrawIcon(on_black, 0, 0, icon);
    // A pixel is transparent exactly when it shows the ground in both
    // drawings; an opaque one becomes white or black by its brightness.
    size_t row = static_cast<size_t>((w + 15) / 16 * 2);
    std::vector<BYTE> and_bits(row * static_cast<size_t>(h), 0), xor_bits(row * static_cast<size_t>(h), 0);
    for (int16_t y = 0; y < h; ++y)
      for (int16_t x = 0; x < w; ++x) {
        COLORREF a = GetPixel(on_white, x, y), b = GetPixel(on_black, x, y);
        // The leftmost pixel is the highest bit: x = 10 lands in byte 1 of the row with bit 0x80
        // >> 2 = 0x20.
        BYTE bit = static_cast<BYTE>(0x80 >> (x % 8));
        size_t at = row * static_cast<size_t>(y) + static_cast<size_t>(x / 8);
        if (a == RGB(255, 255, 255) && b == RGB(0, 0, 0)) {
          // AND bit 1 with XOR bit 0 leaves the screen as it is. With the AND bit at 0, the XOR
          // bit gives white for 1 and black for 0.
          and_bits[at] |= bit;
          continue;
        }
        // Weights the colours by how bright they look: pure green gives 150 and becomes white,
        // pure red gives 76 and becomes black. A pixel that inverts its ground reads black on
        // white and so ends up black.
        unsigned brightness = (GetRValue(a) * 30u + GetGValue(a) * 59u + GetBValue(a) * 11u) / 100u;
        if (brightness >= 128) xor_bits[at] |= bit;
      }
    // The hot spot is the centre, 16, 16 for a 32 by 32 cursor, and the cursor belongs to the
    // window's instance.
    cursor = CreateCursor(static_cast<HINSTANCE>(GetWindowWord(window, GWW_HINSTANCE)), static_cast<int16_t>(w / 2),
                          static_cast<int16_t>(h / 2), w, h, and_bits.data(), xor_bits.data());
    // The old bitmaps go back first, since a bitmap can't be deleted properly while it is selected
    // into a DC.
    SelectObject(on_white, old_white);
    SelectObject(on_black, old_black);
  }
  // Reached after a partial failure as well, so each object is tested before it is deleted.
  if (white) DeleteObject(white);
  if (black) DeleteObject(black);
  if (on_white) DeleteDC(on_white);
  if (on_black) DeleteDC(on_black);
  ReleaseDC(window, dc);
  return cursor;
}

}  // extern "C"
