// Page maps: trees of map pages (kind 5) that map a 32-bit index to a page
// id, with a root that never moves.  They send a read-only database's changed
// pages to its write file and hold saved page images.
//
// In this build no map exists (no write file, no image maps): a lookup finds
// no page and the write file's directory has no entries.
#pragma once
#include <stdint.h>
#include "engine/storage/dbheader.h"

#ifdef __cplusplus
extern "C" {
#endif

// 0 when no page is mapped at the index; 0xFFFFFFFF when must_exist is 0
// and a map page cannot be read.
PageId chain_map_lookup(PageId root, uint32_t index, int16_t must_exist);
// The write-file directory's map root for a database file slot, 0 none.
PageId chain_write_map_root(uint16_t slot, int16_t create);

#ifdef __cplusplus
}
#endif
