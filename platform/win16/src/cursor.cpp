// Cursors: the stock cursors, cursors of module resources (made with
// CreateCursor), the cursor set now and the display count.
#include <ctype.h>
#include <string.h>
#include <string>
#include <vector>
#include "desk.h"
#include "win16/cursor.h"
#include "win16/icon.h"
#include "win16/input_testhooks.h"
#include "win16/kernel.h"
#include "win16/resource.h"

namespace w16desk {
namespace {

// Loads cursors by name and tracks the current one and the display count, in one Cursors record
// shared by the calls below. Stock handles are numbers counted up from kFirstStock and need no
// object, while module cursors are built from resource data through CreateCursor. LoadCursor
// remembers the latter by module and name, so a repeated load gives the same handle while it still
// exists.
constexpr HCURSOR kFirstStock = 0x4C00;
// The order fixes the handles: 32514 at index 2 is 0x4C02.
constexpr UINT kStockIds[] = {32512, 32513, 32514, 32515, 32516, 32640,
                              32641, 32642, 32643, 32644, 32645};
constexpr unsigned kStock = sizeof kStockIds / sizeof kStockIds[0];

struct Loaded {
  HINSTANCE module;
  std::string name;           // upper case, "#n" for a number
  HCURSOR handle;
};

struct Cursors {
  std::vector<Loaded> loaded;
  HCURSOR current = kFirstStock;   // the arrow
  int show = 0;
};

Cursors& cs() {
  static Cursors* c = new Cursors;
  return *c;
}

bool is_stock(HCURSOR h) { return h >= kFirstStock && h < kFirstStock + kStock; }

bool is_cursor(HCURSOR h) {
  if (is_stock(h)) return true;
  w16::IconImage img;
  return w16::icon_image(h, &img) && img.cursor;
}

// Number 7 becomes "#7" and "hand" becomes "HAND", so lookups ignore case.
std::string name_key(LPCSTR name) {
  if (IS_INTRESOURCE(name)) return '#' + std::to_string(LOWORD(reinterpret_cast<uintptr_t>(name)));
  std::string s = name;
  for (char& c : s) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  return s;
}

int16_t word_at(const BYTE* p, size_t i) { return static_cast<int16_t>(p[2 * i] | (p[2 * i + 1] << 8)); }

// A cursor from a resource's data (the layout of win16/cursor.h).
HCURSOR make_from(HINSTANCE module, const BYTE* p, DWORD size) {
  int16_t hx = size >= 4 ? word_at(p, 0) : 0, hy = size >= 4 ? word_at(p, 1) : 0;
  if (size >= 8) {
    int16_t w = word_at(p, 2), h = word_at(p, 3);
    if (w > 0 && h > 0 && w <= 256 && h <= 256) {
      // Rows are padded to 16 bits. A width of 17 takes 4 bytes a row, so at height 20 a plane is
      // 80 bytes and the data must hold 8 + 160.
      size_t row = static_cast<size_t>((w + 15) / 16 * 2), plane = row * static_cast<size_t>(h);
      if (size >= 8 + 2 * plane) return CreateCursor(module, hx, hy, w, h, p + 8, p + 8 + plane);
    }
  }
  // Data that is too short or has a size out of range gives a see-through 32 by 32 cursor: mask
  // bits of 1 with image bits of 0 keep the screen.
  std::vector<BYTE> mask(4 * 32, 0xFF), image(4 * 32, 0);
  return CreateCursor(module, hx, hy, 32, 32, mask.data(), image.data());
}

}  // namespace
}  // namespace w16desk

using namespace w16desk;

extern "C" HCURSOR LoadCursor(HINSTANCE instance, LPCSTR name) {
  task_enter();
  if (!name) return 0;
  if (!instance) {
    if (!IS_INTRESOURCE(name)) return 0;
    UINT id = LOWORD(reinterpret_cast<uintptr_t>(name));
    for (unsigned i = 0; i < kStock; ++i)
      if (kStockIds[i] == id) return static_cast<HCURSOR>(kFirstStock + i);
    return 0;
  }
  HRSRC res = FindResource(instance, name, RT_CURSOR);
  if (!res) return 0;
  std::string key = name_key(name);
  auto& v = cs().loaded;
  for (auto it = v.begin(); it != v.end(); ++it)
    if (it->module == instance && it->name == key) {
      if (is_cursor(it->handle)) return it->handle;
      v.erase(it);  // destroyed since: load it again
      break;
    }
  HGLOBAL data = LoadResource(instance, res);
  if (!data) return 0;
  HCURSOR h = 0;
  if (auto* p = static_cast<const BYTE*>(LockResource(data))) {
    h = make_from(instance, p, SizeofResource(instance, res));
    UnlockResource(data);
  }
  FreeResource(data);
  // A failure is not remembered, so the next call tries again.
  if (h) v.push_back(Loaded{instance, key, h});
  return h;
}

extern "C" HCURSOR SetCursor(HCURSOR cursor) {
  task_enter();
  // Zero is allowed and means no cursor; an unknown handle leaves the current one in place.
  if (cursor && !is_cursor(cursor)) return 0;
  HCURSOR old = cs().current;
  cs().current = cursor;
  return old;
}

extern "C" HCURSOR GetCursor(void) {
  task_enter();
  return cs().current;
}

extern "C" int16_t ShowCursor(BOOL show) {
  task_enter();
  int& n = cs().show;
  n += show ? 1 : -1;
  return static_cast<int16_t>(n);
}

namespace w16 {

HCURSOR cursor_current() { return GetCursor(); }

int cursor_show_count() {
  task_enter();
  return cs().show;
}

// Loaded handles held elsewhere stop being valid here; cursors made by a direct CreateCursor call
// are left alone.
void cursor_reset() {
  task_enter();
  Cursors& c = cs();
  for (const Loaded& l : c.loaded) DestroyCursor(l.handle);
  c.loaded.clear();
  c.current = kFirstStock;
  c.show = 0;
}

}  // namespace w16
