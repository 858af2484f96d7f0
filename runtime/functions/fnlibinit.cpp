// Library start and end of kvfuncs: its resources and window classes, the
// Windows version check and the conversion between runtime units and pixels.
#include "fn/fnlibinit.h"

#include <string.h>

#include <atomic>
#include <vector>

#include "fn/fnrescache.h"
#include "kvutil/osimage.h"
#include "win16/cursor.h"
#include "win16/gdi.h"
#include "win16/kernel.h"
#include "win16/module.h"
#include "win16/resource.h"
#include "win16/syscolor.h"
#include "win16/user.h"
#include "win16/window.h"

namespace {

// Builds the library's bitmaps, strings, cursor, icon and menu in memory, registers them and the
// window classes when the library loads, and converts between pixels and runtime units.
// fn_library_load gets the instance by registering the table that fn_resources builds and passes
// it to fn_library_init, which stores it in g_instance before the classes are registered under it.
// fn_library_unload removes the classes again. FN_CONVERTUNITS stands apart and relies only on the
// cached font size.
HINSTANCE g_instance = 0;
HBRUSH g_bar_brush = 0, g_help_brush = 0;
// The system font's average character width and height, measured once.
std::atomic<int16_t> g_char_width{0}, g_char_height{0};

const char kReady[] = "Ready";
const char kVersion[] = "Microsoft Windows version 3.10 or\r\ngreater is required for execution";
const char kProduct[] = "Kolvane";
const char* const kDayNames[7] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};

// ---- the pictures of the library's resources ---------------------------------

constexpr int kPicSize = 16, kPicStride = 8;  // 16 x 16, 4 bits a pixel
// A 40-byte header, 16 palette entries of 4 bytes and 128 bytes of pixels make 232, so the pixels
// start at byte 104.
constexpr size_t kPicBytes = 40 + 64 + kPicStride * kPicSize;

// Stock picture `id` (or its partner): a black frame around a field of the
// picture's own colour with its number drawn as a column of bars; the
// partner shows the same bars on grey.
void fn_draw_picture(BYTE* dib, uint16_t id, bool partner) {
  osimage_dib4_header(dib, kPicSize, kPicSize);
  auto pixel = [&](int x, int y, BYTE colour) {
    // Rows are stored bottom up, with the left pixel of a pair in the high half: (3, 0) is the low
    // half of byte 104 + 8 * 15 + 1 = 225.
    BYTE& b = dib[104 + kPicStride * (kPicSize - 1 - y) + x / 2];
    b = x % 2 ? static_cast<BYTE>((b & 0xF0) | colour) : static_cast<BYTE>((b & 0x0F) | (colour << 4));
  };
  BYTE ground = partner ? 8 : static_cast<BYTE>(9 + (id / 2) % 6);
  for (int y = 0; y < kPicSize; ++y)
    for (int x = 0; x < kPicSize; ++x) {
      bool edge = x == 0 || y == 0 || x == kPicSize - 1 || y == kPicSize - 1;
      pixel(x, y, edge ? 0 : ground);
    }
  // Bit 0 is the top bar: id 5 gives bars in rows 2 and 4. Twelve bits end at row 13, inside the
  // frame.
  for (int bit = 0; bit < 12; ++bit)
    if (id & (1 << bit))
      for (int x = 3; x < 13; ++x) pixel(x, 2 + bit, 15);
}

// The table holds pointers into the other members, so those must stay in place once it is filled.
struct Resources {
  std::vector<BYTE> pictures;  // kPicBytes each
  std::vector<W16Resource> table;
  BYTE cursor[8 + 2 * 128];
  BYTE icon[6 + 2 * 128];
  BYTE menu[4];
};

// The no-drop glyph, a ring with a bar, as an AND mask of 32 x 32 (0 where
// the glyph is).
void fn_draw_nosymbol(BYTE* mask) {
  memset(mask, 0xFF, 128);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) {
      int d = (x - 16) * (x - 16) + (y - 16) * (y - 16);
      bool ring = d >= 100 && d <= 169, bar = d < 100 && (x - y <= 2 && y - x <= 2);
      // A row takes 4 bytes and its leftmost pixel is the high bit: (16, 3) clears 0x80 in byte
      // 14.
      if (ring || bar) mask[4 * y + x / 8] &= static_cast<BYTE>(~(0x80 >> (x % 8)));
    }
}

void fn_put_word(BYTE* p, uint16_t v) {
  p[0] = static_cast<BYTE>(v);
  p[1] = static_cast<BYTE>(v >> 8);
}

Resources& fn_resources() {
  // Built on the first call and not freed, so the pointers in the table stay valid.
  static Resources* r = [] {
    auto* res = new Resources;
    std::vector<uint16_t> ids;
    for (const FnStockPicture& p : FnStockPictureTable) {
      bool seen = false;
      for (uint16_t id : ids) seen = seen || id == p.id;
      if (!seen) ids.push_back(p.id);
    }
    // Sized in full at once, because growing later could move the bytes that the table rows point
    // to.
    res->pictures.resize(ids.size() * 2 * kPicBytes);
    for (size_t i = 0; i < ids.size(); ++i)
      for (int half = 0; half < 2; ++half) {
        BYTE* dib = &res->pictures[(2 * i + static_cast<size_t>(half)) * kPicBytes];
        fn_draw_picture(dib, ids[i], half == 1);
        // The partner goes under the next id: a picture 10 fills 10 and 11.
        res->table.push_back({RT_BITMAP, MAKEINTRESOURCE(ids[i] + half), dib, static_cast<DWORD>(kPicBytes)});
      }
    fn_put_word(res->cursor, 16);
    fn_put_word(res->cursor + 2, 16);
    fn_put_word(res->cursor + 4, 32);
    fn_put_word(res->cursor + 6, 32);
    fn_draw_nosymbol(res->cursor + 8);
    // With a zero XOR mask the glyph comes out black, and the screen shows through where the AND
    // mask is 1.
    memset(res->cursor + 8 + 128, 0, 128);
    fn_put_word(res->icon, 32);
    fn_put_word(res->icon + 2, 32);
    fn_put_word(res->icon + 4, 1);
    fn_draw_nosymbol(res->icon + 6);
    memset(res->icon + 6 + 128, 0, 128);
    memset(res->menu, 0, sizeof res->menu);  // an empty menu template
    res->table.push_back({RT_STRING, MAKEINTRESOURCE(FN_STR_READY), kReady, sizeof kReady - 1});
    res->table.push_back({RT_STRING, MAKEINTRESOURCE(FN_STR_VERSION), kVersion, sizeof kVersion - 1});
    res->table.push_back({RT_STRING, MAKEINTRESOURCE(FN_STR_PRODUCT), kProduct, sizeof kProduct - 1});
    for (uint16_t d = 0; d < 7; ++d)
      res->table.push_back({RT_STRING, MAKEINTRESOURCE(FN_STR_DAYNAME + d), kDayNames[d],
                            static_cast<DWORD>(strlen(kDayNames[d]))});
    res->table.push_back({RT_CURSOR, MAKEINTRESOURCE(FN_RES_NOSYMBOL), res->cursor, sizeof res->cursor});
    res->table.push_back({RT_ICON, MAKEINTRESOURCE(FN_RES_NOSYMBOL), res->icon, sizeof res->icon});
    res->table.push_back({RT_MENU, MAKEINTRESOURCE(FN_RES_NOSYMBOL), res->menu, sizeof res->menu});
    return res;
  }();
  return *r;
}

// ---- window classes --------------------------------------------------------

struct ClassRow {
  const char* name;
  WNDPROC procedure;
  UINT style;
  int16_t extra;
  int background;  // 0 system window colour, 1 the grey bar brush, 2 the grey help brush, 3 none
};

const ClassRow kClasses[] = {
    {"FNWND040", FN_WINDOWWND, 0x4028, 8, 0},
    {"FNWNR040", FN_WINDOWWND, 0x402B, 8, 0},
    {"FNWNS040", FN_WINDOWWND, 0x482B, 8, 0},
    {"FNUDO040", FN_USERCUSTOMWND, 0x4008, 8, 0},
    {"FNFIXEDBAR040", FN_TOOLBARFIXEDWND, 0x6028, 8, 3},
    {"FNFLOATBAR040", FN_TOOLBARFLOATWND, 0x402B, 8, 1},
    {"FNHELP040", FN_HELPWND, 0x6023, 0, 2},
};

void fn_register_classes() {
  if (!g_bar_brush) g_bar_brush = CreateSolidBrush(RGB(192, 192, 192));
  if (!g_help_brush) g_help_brush = CreateSolidBrush(RGB(192, 192, 192));
  for (const ClassRow& c : kClasses) {
    WNDCLASS wc;
    memset(&wc, 0, sizeof wc);
    wc.style = c.style;
    wc.lpfnWndProc = c.procedure;
    wc.cbWndExtra = c.extra;
    wc.hInstance = g_instance;
    wc.hCursor = LoadCursor(0, IDC_ARROW);
    // Windows accepts a system colour plus 1 in place of a brush, so that colour 0 is not read as
    // no brush.
    wc.hbrBackground = c.background == 0 ? static_cast<HBRUSH>(COLOR_WINDOW + 1)
                       : c.background == 1 ? g_bar_brush
                       : c.background == 2 ? g_help_brush
                                           : 0;
    wc.lpszClassName = c.name;
    RegisterClass(&wc);
  }
}

__attribute__((constructor)) void fn_library_load() {
  Resources& r = fn_resources();
  HINSTANCE self = W16RegisterResources(reinterpret_cast<const void*>(&fn_library_load), r.table.data(),
                                        static_cast<UINT>(r.table.size()));
  if (!self) self = W16ModuleFromAddress(reinterpret_cast<const void*>(&fn_library_load));
  // The heap size must not be 0, or fn_library_init returns before it registers anything.
  fn_library_init(self, 0, 1, nullptr);
}

__attribute__((destructor)) void fn_library_unload() { fn_library_exit(0); }

}  // namespace

extern "C" {

int16_t fn_library_init(HINSTANCE instance, WORD data_segment, WORD heap_size, LPSTR) {
  if (heap_size == 0) return 0;
  g_instance = instance;
  fn_register_classes();
  return static_cast<int16_t>(LocalInit(data_segment, 0, heap_size));
}

int16_t fn_library_exit(int16_t) {
  for (const ClassRow& c : kClasses) UnregisterClass(c.name, g_instance);
  return 1;
}

HINSTANCE fn_library_instance(void) { return g_instance; }

int16_t FN_MINIMUMVERSION(HINSTANCE instance) {
  DWORD v = GetVersion();
  // The low byte is the major version and the next one the minor: a low word of 0x0A03 is 3.10 and
  // passes, 0x0003 is 3.0 and does not.
  BYTE major = static_cast<BYTE>(v), minor = static_cast<BYTE>(v >> 8);
  if (major > 3 || (major == 3 && minor >= 10)) return 1;
  char text[128] = "", caption[128] = "";
  LoadString(g_instance, FN_STR_VERSION, text, sizeof text);
  GetModuleFileName(instance, caption, sizeof caption);
  MessageBox(0, text, caption, MB_ICONHAND);
  return 0;
}

// Types 1 and 2 turn pixels into units across and down, 3 and 4 turn units back, and other types
// give 0. The added 1 makes up for the division rounding down: at a width of 7, pixel 10 becomes
// 640 / 14 + 1 = 46, and 2 * 46 * 7 / 64 gives 10 again, where 45 would give 9. It also makes
// pixel 0 unit 1.
int16_t FN_CONVERTUNITS(int16_t value, int16_t type) {
  if (type < 1 || type > 4) return 0;
  int32_t w = g_char_width.load(), h = g_char_height.load();
  // Width and height are stored separately, so a thread that sees just one of them measures again.
  if (w == 0 || h == 0) {
    HWND desk = GetDesktopWindow();
    HDC dc = GetDC(desk);
    TEXTMETRIC tm;
    // Zeroed so that a missing DC counts as a failed measurement and leads to the 8 by 16
    // fallback.
    memset(&tm, 0, sizeof tm);
    if (dc) {
      HGDIOBJ old = SelectObject(dc, GetStockObject(SYSTEM_FONT));
      GetTextMetrics(dc, &tm);
      SelectObject(dc, old);
      ReleaseDC(desk, dc);
    }
    w = tm.tmAveCharWidth;
    h = tm.tmHeight;
    if (w > 0 && h > 0) {
      g_char_width.store(static_cast<int16_t>(w));
      g_char_height.store(static_cast<int16_t>(h));
    } else {
      // A measurement that gave nothing is taken again at the next call.
      w = 8;
      h = 16;
    }
  }
  int32_t v = value;
  switch (type) {
    case 1: return static_cast<int16_t>((v * 64) / (2 * w) + 1);
    case 2: return static_cast<int16_t>((v * 128) / (2 * h) + 1);
    case 3: return static_cast<int16_t>((2 * v * w) / 64);
    default: return static_cast<int16_t>((2 * v * h) / 128);
  }
}

}  // extern "C"
