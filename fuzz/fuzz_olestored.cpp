// The stored entry of an OLE control as its item reader takes it: the first
// two bytes the item index (little-endian, signed), the rest the entry's
// bytes.  Whatever the bytes, an item found lies inside the entry, its
// length prefix just before it, and walking the entry's lengths from the
// start reaches it exactly.
#include <stdio.h>
#include <stdlib.h>

#include "fn/fnowndraw.h"

namespace {

[[noreturn]] void fail(const char* what) {
  fprintf(stderr, "fuzz: %s\n", what);
  abort();
}

uint32_t le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > 0x100000) return 0;
  int16_t index = static_cast<int16_t>(data[0] | data[1] << 8);
  const uint8_t* entry = data + 2;
  uint32_t n = static_cast<uint32_t>(size - 2);
  uint32_t length = 0xFFFFFFFFu;
  const uint8_t* item = fn_olectl_stored_item(entry, n, index, &length);
  if (!item) return 0;
  if (index < 0) fail("an item for a negative index");
  if (item < entry + 4 || item > entry + n || length > static_cast<uint32_t>(entry + n - item))
    fail("an item outside its entry");
  if (le32(item - 4) != length) fail("a length that is not the item's prefix");
  uint32_t at = 0;
  for (int16_t i = 0; i < index; ++i) at += 4 + le32(entry + at);
  if (entry + at + 4 != item) fail("the item is not where the lengths lead");
  return 0;
}
