// LoadIcon: the stock icons and the icons of module resources (icon.h).
#include <ctype.h>
#include <mutex>
#include <string.h>
#include <string>
#include <vector>
#include "win16/icon.h"
#include "win16/kernel.h"
#include "win16/resource.h"

namespace {

// The position in this list is the slot in Icons::stock and also the n that make_stock draws.
constexpr UINT kStockIds[] = {32512, 32513, 32514, 32515, 32516};
constexpr unsigned kStock = sizeof kStockIds / sizeof kStockIds[0];

struct Loaded {
  HINSTANCE module;
  std::string name;  // upper case, "#n" for a number
  HICON handle;
};

// The lock guards both tables. A stock slot stays 0 until its icon is first asked for.
struct Icons {
  std::mutex lock;
  HICON stock[kStock] = {};
  std::vector<Loaded> loaded;
};

Icons& is() {
  static auto* i = new Icons;
  return *i;
}

// Numbers and strings share one key space: 7 becomes "#7" and "App" becomes "APP". The number test
// must come first, because such a name is not a pointer that can be read.
std::string name_key(LPCSTR name) {
  if (IS_INTRESOURCE(name)) return '#' + std::to_string(LOWORD(reinterpret_cast<uintptr_t>(name)));
  std::string s = name;
  for (char& c : s) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  return s;
}

// Stock icon n: a 32 x 32 black frame around a glyph of its own (n + 1
// filled bars), on a transparent ground.
HICON make_stock(unsigned n) {
  // Four bytes per row of 32 pixels. Mask all ones and image all zeros means fully transparent;
  // clearing a mask bit makes that pixel black.
  std::vector<BYTE> mask(4 * 32, 0xFF), image(4 * 32, 0);
  // The leftmost pixel is the high bit: x 10, y 2 is byte 4 * 2 + 1 = 9, bit 0x80 >> 2 = 0x20.
  auto opaque = [&](int x, int y) { mask[static_cast<size_t>(4 * y + x / 8)] &= static_cast<BYTE>(~(0x80 >> (x % 8))); };
  for (int i = 2; i < 30; ++i) {
    opaque(i, 2);
    opaque(i, 29);
    opaque(2, i);
    opaque(29, i);
  }
  // Bars are two rows high and four apart: bar 0 fills rows 6 and 7, bar 4 rows 22 and 23, still
  // inside the frame.
  for (unsigned bar = 0; bar <= n; ++bar)
    for (int x = 8; x < 24; ++x)
      for (int y = 6 + 4 * static_cast<int>(bar); y < 8 + 4 * static_cast<int>(bar); ++y) opaque(x, y);
  return CreateIcon(0, 32, 32, 1, 1, mask.data(), image.data());
}

uint16_t word_at(const BYTE* p, size_t i) { return static_cast<uint16_t>(p[2 * i] | (p[2 * i + 1] << 8)); }

// The data is three little-endian words (width, height, bits per pixel), then the mask rows, then
// the image rows.
HICON make_from(HINSTANCE module, const BYTE* p, DWORD size) {
  if (size < 6) return 0;
  int16_t w = static_cast<int16_t>(word_at(p, 0)), h = static_cast<int16_t>(word_at(p, 1));
  uint16_t bpp = word_at(p, 2);
  if (w <= 0 || h <= 0 || w > 256 || h > 256 || (bpp != 1 && bpp != 24)) return 0;
  // Rows are padded to 16 bits. A width of 17 takes 4 bytes in the mask and, at 24 bits, 51
  // rounded up to 52 in the image.
  size_t mask_row = static_cast<size_t>((w + 15) / 16 * 2);
  size_t image_row = bpp == 1 ? mask_row : static_cast<size_t>((3 * w + 1) / 2 * 2);
  size_t mask_size = mask_row * static_cast<size_t>(h), image_size = image_row * static_cast<size_t>(h);
  // CreateIcon gets bare pointers without a length, so the size has to be checked here. A 32 x 32
  // monochrome icon needs 6 + 128 + 128 = 262 bytes.
  if (size < 6 + mask_size + image_size) return 0;
  return CreateIcon(module, w, h, 1, static_cast<BYTE>(bpp), p + 6, p + 6 + mask_size);
}

// False for a handle that has been destroyed or now belongs to a cursor.
bool is_icon(HICON h) {
  w16::IconImage img;
  return w16::icon_image(h, &img) && !img.cursor;
}

}  // namespace

extern "C" HICON LoadIcon(HINSTANCE instance, LPCSTR name) {
  if (!name) return 0;
  Icons& t = is();
  // Held for the whole call, so two tasks cannot load the same icon twice. The icon calls take
  // gdi_lock inside it; taking the two in the opposite order elsewhere could deadlock.
  std::lock_guard<std::mutex> g(t.lock);
  if (!instance) {
    if (!IS_INTRESOURCE(name)) return 0;
    UINT id = LOWORD(reinterpret_cast<uintptr_t>(name));
    for (unsigned i = 0; i < kStock; ++i)
      if (kStockIds[i] == id) {
        // Made on first use and marked as kept, so DestroyIcon refuses it and the stored handle
        // stays valid. If making it fails, the slot stays 0 and the next call tries again.
        if (!t.stock[i]) {
          t.stock[i] = make_stock(i);
          w16::icon_keep(t.stock[i]);
        }
        return t.stock[i];
      }
    return 0;
  }
  HRSRC res = FindResource(instance, name, RT_ICON);
  if (!res) return 0;
  std::string key = name_key(name);
  // Loading the same name from the same module again returns the same handle while that icon
  // lives.
  for (auto it = t.loaded.begin(); it != t.loaded.end(); ++it)
    if (it->module == instance && it->name == key) {
      if (is_icon(it->handle)) return it->handle;
      t.loaded.erase(it);  // destroyed since: load it again
      break;
    }
  HGLOBAL data = LoadResource(instance, res);
  if (!data) return 0;
  HICON h = 0;
  // The icon must be made before the unlock, as p points into the locked resource.
  if (auto* p = static_cast<const BYTE*>(LockResource(data))) {
    h = make_from(instance, p, SizeofResource(instance, res));
    UnlockResource(data);
  }
  FreeResource(data);
  // A failure is not remembered, so a later call reads the resource afresh.
  if (h) t.loaded.push_back(Loaded{instance, key, h});
  return h;
}
