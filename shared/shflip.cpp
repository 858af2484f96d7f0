// Byte-order conversion of stored records: the native switch, the loops and
// the field flips.
#include <stdint.h>
#include <string.h>
#include "kvutil/shflip.h"

namespace {
int16_t g_flip_native = 1;  // stored data is in native order

// Copies through a local, so p need not be aligned, and returns the address after the field, so
// that flips can be chained.
template <typename T, T (*swap)(T)>
void* shflip_field(void* p) {
  T v;
  memcpy(&v, p, sizeof v);
  v = swap(v);
  memcpy(p, &v, sizeof v);
  return static_cast<uint8_t*>(p) + sizeof v;
}
uint16_t shflip_bswap16(uint16_t v) { return __builtin_bswap16(v); }
uint32_t shflip_bswap32(uint32_t v) { return __builtin_bswap32(v); }
uint64_t shflip_bswap64(uint64_t v) { return __builtin_bswap64(v); }
}  // namespace

// The flag is just kept for SHGETFLIPDATANATIVE; the loops below do not look at it.
extern "C" int16_t SHSETFLIPDATANATIVE(int16_t flag) { return g_flip_native = flag; }

extern "C" int16_t SHGETFLIPDATANATIVE(void) { return g_flip_native; }

// layout converts one record and must return the address of the next one. A count of 0 or less
// does nothing.
extern "C" void SHFLIPDATALOOP(void* data, ShFlipLayoutFn layout, int32_t count,
                               int16_t direction) {
  if (!data || !layout) return;
  for (; count > 0; --count) data = layout(data, direction);
}

extern "C" void SHFLIPDATALOOPNATIVE(void*, ShFlipLayoutFn, int32_t, int16_t) {}

extern "C" void* SHFLIPSHORT(void* p) { return shflip_field<uint16_t, shflip_bswap16>(p); }

extern "C" void* SHFLIPLONG(void* p) { return shflip_field<uint32_t, shflip_bswap32>(p); }

extern "C" void* SHFLIPDOUBLE(void* p) { return shflip_field<uint64_t, shflip_bswap64>(p); }

// Flips seven 16-bit words and steps over the last 2 bytes unchanged, 16 bytes in all.
extern "C" void* SHFLIPSHDEC(void* p) {
  for (int i = 0; i < 7; ++i) p = SHFLIPSHORT(p);
  return static_cast<uint8_t*>(p) + 2;
}

// The direction is ignored, because swapping bytes is its own inverse.
extern "C" void* SHFLIPTIMET(void* p, int16_t) { return SHFLIPLONG(p); }
