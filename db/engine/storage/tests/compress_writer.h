// A test-only writer of compressed read-only database files (the engine only
// reads them).  It turns pages in their stored layout into images of the
// form compress.h describes, using every kind of stream item: both long back
// references, the short one, chained literal runs and the final run.
#pragma once
#include <stdint.h>
#include <string.h>

#include <vector>

#include "engine/storage/compress.h"
#include "engine/storage/pagefmt.h"

namespace ctest {

// Encodes bytes as a stream.  final_run: end with a final (c = 0) literal
// run when the stream ends in literals.
inline std::vector<uint8_t> encode(const std::vector<uint8_t>& s, bool final_run = true) {
  std::vector<uint8_t> out;
  std::vector<uint8_t> pending;
  uint8_t run = 0;
  auto put_literals = [&](bool last) {
    size_t i = 0;
    while (i < pending.size()) {
      size_t n = pending.size() - i;
      bool final = last && final_run;
      if (!final && n > 63) n = 63;
      out.push_back(final ? 0 : static_cast<uint8_t>(n));
      uint8_t t = static_cast<uint8_t>(COMPRESS_RUN_KEY_START + run++);
      for (size_t k = 0; k < n; ++k) {
        uint8_t y = pending[i + k];
        out.push_back(static_cast<uint8_t>(y ^ t));
        t = static_cast<uint8_t>(t + y);
      }
      i += n;
    }
    pending.clear();
  };
  size_t pos = 0;
  while (pos < s.size()) {
    size_t best_len = 0, best_dist = 0;
    size_t max_dist = pos < 511 ? pos : 511;
    for (size_t d = 1; d <= max_dist; ++d) {
      size_t cap = d <= 31 ? 514 : 34;
      size_t len = 0;
      while (len < cap && pos + len < s.size() && s[pos + len] == s[pos + len - d]) ++len;
      if (len > best_len) {
        best_len = len;
        best_dist = d;
      }
    }
    if (best_len < 3) {
      pending.push_back(s[pos++]);
      continue;
    }
    put_literals(false);
    size_t len = best_len, d = best_dist;
    if (len <= 10 && d >= len && d - len <= 7) {
      out.push_back(static_cast<uint8_t>(0x40 | ((len - 3) << 3) | (d - len)));
    } else if (len > 34) {  // d <= 31 here
      size_t b = len - 3;
      out.push_back(static_cast<uint8_t>(0xC0 | (d << 1) | (b >> 8)));
      out.push_back(static_cast<uint8_t>(b & 0xFF));
    } else {
      out.push_back(static_cast<uint8_t>(0x80 | ((len - 3) << 1) | (d >> 8)));
      out.push_back(static_cast<uint8_t>(d & 0xFF));
    }
    pos += len;
  }
  put_literals(true);
  return out;
}

// The free gap of a page of kind 0, 2 or 3 in the current layout (start = end
// = size for other kinds).
inline void gap_of(const uint8_t* page, uint16_t size, uint16_t* start, uint16_t* end) {
  PageHeader h;
  memcpy(&h, page, sizeof h);
  uint32_t entries;
  switch (h.kind & PAGE_KIND_MASK) {
    case PAGE_KIND_FREE: entries = 4u * h.count; break;
    case PAGE_KIND_TABLE: entries = 2u * h.count; break;
    case PAGE_KIND_INDEX: entries = (h.count + 1u) * ((h.kind & PAGE_FLAG_LEAF) ? 8u : 12u); break;
    default: return;
  }
  uint32_t s = PAGE_HEADER_SIZE + entries, e = PAGE_HEADER_SIZE + h.data_start;
  if (s <= e && e <= size) {
    *start = static_cast<uint16_t>(s);
    *end = static_cast<uint16_t>(e);
  }
}

// The image of a page in its stored layout: empty (an empty table page of
// the current layout), the page itself, or its stream with the gap left out.
// Pages are taken in the current layout.
inline std::vector<uint8_t> page_image(const uint8_t* page, uint16_t size, uint32_t page_id) {
  PageHeader empty{};
  empty.page_id = page_id;
  empty.kind = PAGE_KIND_TABLE | PAGE_FLAG_CURRENT;
  empty.data_start = static_cast<uint16_t>(size - PAGE_HEADER_SIZE);
  if (memcmp(page, &empty, sizeof empty) == 0) return {};
  uint16_t gap_start = size, gap_end = size;
  gap_of(page, size, &gap_start, &gap_end);
  std::vector<uint8_t> kept(page, page + gap_start);
  kept.insert(kept.end(), page + gap_end, page + size);
  std::vector<uint8_t> stream = encode(kept);
  // A stream that saves little is not worth it: the page is stored whole.
  if (stream.size() + 16 >= size) return std::vector<uint8_t>(page, page + size);
  return stream;
}

// A whole compressed file: page 0 (its version word gets bit 15) and the
// images of pages 1..n, which are given in their stored layout.
inline std::vector<uint8_t> compressed_file(const std::vector<uint8_t>& page0,
                                            const std::vector<std::vector<uint8_t>>& pages,
                                            uint32_t base_page_id = 0) {
  const uint16_t size = static_cast<uint16_t>(page0.size());
  std::vector<uint8_t> file(page0);
  file[25] |= 0x80;
  std::vector<std::vector<uint8_t>> images;
  for (size_t i = 0; i < pages.size(); ++i)
    images.push_back(page_image(pages[i].data(), size, base_page_id + static_cast<uint32_t>(i + 1)));
  uint32_t at = size + 4 * static_cast<uint32_t>(pages.size() + 1);
  auto put32 = [&](uint32_t v) {
    for (int k = 0; k < 4; ++k) file.push_back(static_cast<uint8_t>(v >> (8 * k)));
  };
  for (const auto& im : images) {
    put32(at);
    at += static_cast<uint32_t>(im.size());
  }
  put32(at);
  for (const auto& im : images) file.insert(file.end(), im.begin(), im.end());
  return file;
}

}  // namespace ctest
