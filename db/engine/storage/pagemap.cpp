// Page maps: none exist in this build.
#include "engine/storage/pagemap.h"

extern "C" PageId chain_map_lookup(PageId, uint32_t, int16_t) { return 0; }
extern "C" PageId chain_write_map_root(uint16_t, int16_t) { return 0; }
