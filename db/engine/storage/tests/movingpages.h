// Object-heap pages kept apart from the cache, for reload tests: a page
// written out is kept as an image and its buffer is made unreadable and never
// given out again, so a heap always comes back in other buffers and a
// pointer left uncorrected faults.  A test builds its MemPageSource from
// these routines and the default-heap buffers of its own layer.
#pragma once
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>

#include <map>
#include <vector>

#include "engine/base/memheap.h"

struct MovingPages {
  std::map<uint32_t, std::vector<uint8_t>> images;
  std::map<uint8_t*, uint32_t> fixed;
  std::vector<uint8_t*> retired;
  uint32_t next_id = 1;
  static uint32_t size() { return ~mem_page_mask + 1; }
  // Whole memory pages, so that a buffer given back can be made unreadable.
  static uint32_t span() { return size() < 4096 ? 4096 : size(); }
  static uint8_t* buffer() {
    auto* p = static_cast<uint8_t*>(aligned_alloc(span(), span()));
    memset(p, 0xCD, size());
    return p;
  }
};
inline MovingPages* moving = nullptr;

inline uint8_t* moving_new_page(uint32_t base) {
  uint8_t* p = MovingPages::buffer();
  uint32_t id = base | moving->next_id++;
  memcpy(p, &id, 4);
  p[4] = 0;
  moving->fixed[p] = id;
  return p;
}
inline uint8_t* moving_fix_page(uint32_t id) {
  auto it = moving->images.find(id);
  if (it == moving->images.end()) return nullptr;
  uint8_t* p = MovingPages::buffer();
  memcpy(p, it->second.data(), MovingPages::size());
  moving->fixed[p] = id;
  return p;
}
inline void moving_release_changed(uint8_t* page) {
  uint32_t id = moving->fixed.at(page);
  moving->images[id].assign(page, page + MovingPages::size());
  moving->fixed.erase(page);
  mprotect(page, MovingPages::span(), PROT_NONE);
  moving->retired.push_back(page);
}
inline void moving_free_page(uint8_t* page) {
  auto it = moving->fixed.find(page);
  if (it != moving->fixed.end()) {
    moving->images.erase(it->second);
    moving->fixed.erase(it);
  }
  free(page);
}
// Frees the retired buffers and the pages (call after the source is removed).
inline void moving_pages_end() {
  for (uint8_t* p : moving->retired) {
    mprotect(p, MovingPages::span(), PROT_READ | PROT_WRITE);
    free(p);
  }
  delete moving;
  moving = nullptr;
}
