// Palettes: their entries and the screen's system palette (palette.h).
#include "win16/palette.h"

#include <algorithm>

#include "gdiint.h"

using namespace w16gdi;

namespace {

// The static colours: the first ten and the last ten of a 256-entry system
// palette, listed one after the other.
const PALETTEENTRY kSystem[20] = {
    {0, 0, 0, 0},       {128, 0, 0, 0},     {0, 128, 0, 0},     {128, 128, 0, 0},
    {0, 0, 128, 0},     {128, 0, 128, 0},   {0, 128, 128, 0},   {192, 192, 192, 0},
    {192, 220, 192, 0}, {166, 202, 240, 0}, {255, 251, 240, 0}, {160, 160, 164, 0},
    {128, 128, 128, 0}, {255, 0, 0, 0},     {0, 255, 0, 0},     {255, 255, 0, 0},
    {0, 0, 255, 0},     {255, 0, 255, 0},   {0, 255, 255, 0},   {255, 255, 255, 0}};

UINT copy_entries(const PALETTEENTRY* from, size_t size, UINT start, UINT count, PALETTEENTRY* to) {
  if (!to) return static_cast<UINT>(size);
  if (start >= size) return 0;
  UINT n = static_cast<UINT>(std::min<size_t>(count, size - start));
  std::copy(from + start, from + start + n, to);
  return n;
}

}  // namespace

extern "C" UINT GetSystemPaletteEntries(HDC dc, UINT start, UINT count, PALETTEENTRY FAR* entries) {
  Guard g(gdi_lock());
  if (!dc_get(dc)) return 0;
  return copy_entries(kSystem, 20, start, count, entries);
}

extern "C" UINT GetPaletteEntries(HPALETTE palette, UINT start, UINT count, PALETTEENTRY FAR* entries) {
  Guard g(gdi_lock());
  Obj* o = obj_get(palette, Kind::Palette);
  if (!o) return 0;
  return copy_entries(o->palette.data(), o->palette.size(), start, count, entries);
}
