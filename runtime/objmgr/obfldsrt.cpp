// The field sort order: records compared by the names that their first
// words locate in the sort pool (a library-wide cell set before each sort),
// byte by byte as unsigned characters.
#include "ob/obfldsrt.h"

#include "ob/obconst.h"

namespace {

ObConstPool* obfldsrt_pool = nullptr;

// The name at a record's offset; "" when the offset lies outside the pool.
const unsigned char* obfldsrt_name(const void* record) {
  uint16_t offset = *static_cast<const uint16_t*>(record);
  const char* name = obfldsrt_pool ? ob_const_name(obfldsrt_pool, offset) : nullptr;
  return reinterpret_cast<const unsigned char*>(name ? name : "");
}

}  // namespace

extern "C" {

void ob_set_sort_pool(ObConstPool* pool_rec) { obfldsrt_pool = pool_rec; }

int16_t OB_FIELD_SORT_COMPARE(const void* first, const void* second) {
  const unsigned char* a = obfldsrt_name(first);
  const unsigned char* b = obfldsrt_name(second);
  while (*a && *a == *b) ++a, ++b;
  if (*a == *b) return 0;
  return *a < *b ? -1 : 1;
}

}  // extern "C"
