// Cache buffers taken for pages of their own while a heap is unloaded, so
// that its next load puts it in other buffers (a reload test over the page
// cache: every pointer of the heap must follow its records).
#pragma once
#include <stdint.h>

#include <set>
#include <vector>

#include "engine/storage/cache.h"
#include "engine/base/memheap.h"
#include "engine/storage/pageaccess.h"

namespace cattest {

// The pages of a loaded heap's ring.
inline std::set<uint8_t*> heap_pages(MemHeap* heap) {
  std::set<uint8_t*> pages;
  for (uint8_t* p = reinterpret_cast<MemPageHeader*>(heap)->next;; p = reinterpret_cast<MemPageHeader*>(p)->next) {
    pages.insert(p);
    if (p == reinterpret_cast<uint8_t*>(heap)) break;
  }
  return pages;
}

// Holds the buffers of the pages given (an unloaded heap's last ones) fixed
// for new temporary pages until it goes.
struct OtherBuffers {
  std::set<uint8_t*> old_pages;
  std::vector<uint8_t*> holding;
  explicit OtherBuffers(std::set<uint8_t*> pages) : old_pages(pages) {
    std::vector<uint8_t*> fillers;
    while (holding.size() < old_pages.size() && fillers.size() < cache_state.total_buffers) {
      uint8_t* f = page_new(MEM_TEMP_PAGE_BASE);
      if (!f) break;
      fillers.push_back(f);
      if (old_pages.count(f)) holding.push_back(f);
    }
    for (uint8_t* f : fillers)
      if (!old_pages.count(f)) page_free(f);
  }
  bool all_held() const { return holding.size() == old_pages.size(); }
  // True when the heap, loaded now, has none of the old buffers.
  bool apart(MemHeap* loaded) const {
    for (uint8_t* p : heap_pages(loaded))
      if (old_pages.count(p)) return false;
    return true;
  }
  ~OtherBuffers() {
    for (uint8_t* f : holding) page_free(f);
  }
};

}  // namespace cattest
