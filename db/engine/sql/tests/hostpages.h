// Heap pages of host memory for programs that parse without a database
// (the parser's fuzz target and benchmark): default-heap buffers and
// object-heap pages are aligned host blocks.  An object-heap page given
// back (its heap unloaded) is kept as an image and its buffer freed, so the
// heap always comes back in other buffers and a pointer left uncorrected
// reads freed memory.
#pragma once
#include <stdlib.h>
#include <string.h>

#include <map>
#include <vector>

#include "engine/base/conn.h"
#include "engine/storage/dbfile.h"
#include "engine/values/longval.h"
#include "engine/base/memheap.h"

namespace sqlhost {

struct Pages {
  uint16_t page_size = 2048;
  uint32_t next_id = 1;
  std::map<uint32_t, uint8_t*> by_id;
  std::map<uint32_t, std::vector<uint8_t>> written;  // pages of unloaded heaps
};
inline Pages& pages() {
  static Pages p;
  return p;
}
inline uint8_t* buffer() { return static_cast<uint8_t*>(aligned_alloc(pages().page_size, pages().page_size)); }
inline uint8_t* take_buffer() { return buffer(); }
inline void release_buffer(uint8_t* page) { free(page); }
inline uint8_t* new_page(uint32_t base) {
  uint8_t* p = buffer();
  uint32_t id = base | pages().next_id++;
  memcpy(p, &id, 4);
  p[4] = 0x40;
  pages().by_id[id] = p;
  return p;
}
inline uint8_t* fix_page(uint32_t id) {
  Pages& s = pages();
  auto it = s.by_id.find(id);
  if (it != s.by_id.end()) return it->second;
  auto w = s.written.find(id);
  if (w == s.written.end()) return nullptr;
  uint8_t* p = buffer();
  memcpy(p, w->second.data(), s.page_size);
  s.written.erase(w);
  s.by_id[id] = p;
  return p;
}
inline void release_changed(uint8_t* page) {
  Pages& s = pages();
  uint32_t id;
  memcpy(&id, page, 4);
  auto it = s.by_id.find(id);
  if (it == s.by_id.end() || it->second != page) return;
  s.written[id].assign(page, page + s.page_size);
  s.by_id.erase(it);
  free(page);
}
inline void free_page(uint8_t* page) {
  uint32_t id;
  memcpy(&id, page, 4);
  pages().by_id.erase(id);
  free(page);
}

// Installs the pages and the block limits of that page size, with no
// database current and the system connection current.
inline void use_host_pages(uint16_t page_size) {
  pages().page_size = page_size;
  static const MemPageSource source = {take_buffer, release_buffer, new_page,
                                       fix_page,    release_changed, free_page};
  mem_set_page_source(&source);
  mem_set_block_limit(0, page_size);
  mem_set_block_limit(1, page_size);
  db_current = nullptr;
  conn_set_current(nullptr);
}

// The bytes as a value image: short (length byte and data) up to 254 bytes,
// else a long image whose bytes after the first 255 stay where they are
// (they must outlive the image).
inline void text_image(const uint8_t* data, size_t size, std::vector<uint8_t>& image) {
  image.assign(268, 0);
  if (size < 255) {
    image[0] = (uint8_t)size;
    if (size) memcpy(image.data() + 1, data, size);
    return;
  }
  image[0] = 255;
  memcpy(image.data() + 1, data, 255);
  image[257] = LONG_KIND_MEMORY;
  uint32_t total = (uint32_t)size;
  memcpy(image.data() + 258, &total, 4);
  const uint8_t* rest = data + 255;
  memcpy(image.data() + 262, &rest, 4);
}

// Object-heap pages not yet freed.
inline size_t pages_in_use() { return pages().by_id.size() + pages().written.size(); }

}  // namespace sqlhost
