// Compressed read-only databases (contract and format in compress.h).
#include "engine/storage/compress.h"

#include <string.h>

#include "engine/base/fatal.h"
#include "engine/storage/cache.h"
#include "engine/storage/dbfile.h"
#include "engine/storage/diskio.h"
#include "engine/storage/osfile.h"
#include "engine/storage/pagefmt.h"
#include "win16/dosrt.h"

namespace {

// Builds one page of a compressed database file in the caller's buffer. Two neighbouring
// offset-table entries give the place and length of the page's image, and the length decides
// whether an empty page is made, the image is copied, or a stream is expanded through a scratch
// buffer. An expanded page then has its data area moved to the page end, and stored images finish
// in page_convert. The helpers hand failures back to their caller, and only the two outer read
// functions report them to engine_io_failure.
uint32_t compress_le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// An empty table page of the current layout.
void compress_empty_table_page(uint8_t* page, const DbFile* file, uint32_t n, uint16_t size) {
  memset(page, 0, size);
  auto* h = reinterpret_cast<PageHeader*>(page);
  h->page_id = file->base + n;
  h->kind = PAGE_KIND_TABLE | PAGE_FLAG_CURRENT;
  h->count = 0;
  h->data_start = static_cast<uint16_t>(size - PAGE_HEADER_SIZE);
}

// Moves the data area of an expanded page of kind 0, 2 or 3 up to the page
// end; false when the header does not describe what was expanded.
bool compress_place_data(uint8_t* page, int32_t made, uint16_t size) {
  if (made < PAGE_HEADER_SIZE) return false;
  uint8_t kind = page[4] & PAGE_KIND_MASK;
  if (kind != PAGE_KIND_FREE && kind != PAGE_KIND_TABLE && kind != PAGE_KIND_INDEX) return true;
  uint16_t gap_start, gap_end;
  page_free_gap_stored(page, &gap_start, &gap_end);
  if (gap_start < PAGE_HEADER_SIZE || gap_start > made) return false;
  uint32_t data = static_cast<uint32_t>(made) - gap_start;
  // With size 4096, made 1000 and gap_start 200, the data is 800 bytes and must start at 3296,
  // which the header's own gap end has to confirm. As made never exceeds size, the new start is
  // never below gap_start.
  uint32_t to = size - data;
  if (to != gap_end) return false;
  // Source and target may overlap. The fill comes second because it also wipes what the move left
  // behind.
  memmove(page + to, page + gap_start, data);
  memset(page + gap_start, 0x20, to - gap_start);
  return true;
}

// count bytes of the file at the offset, or null with the failure's status.
const void* compress_read(void* buffer, DbFile* file, uint32_t offset, uint16_t count, Status* failure) {
  if (const void* served = disk_read_bytes(file, offset, count)) return served;
  // The read below moves the file position, so dbfile_read_page must not take its next page as
  // sequential.
  file->next_seq_page = -1;
  int32_t n = file_read_at(file->handle, buffer, count, offset, 1);
  if (n < 0) {
    file->status = static_cast<uint16_t>(dos_errno());
    *failure = STATUS_COMPRESSED_READ;
    return nullptr;
  }
  if (n < count) {
    *failure = STATUS_COMPRESSED_SHORT;
    return nullptr;
  }
  return buffer;
}

}  // namespace

extern "C" {

int32_t compress_expand(const uint8_t* in, uint16_t in_len, uint8_t* out, uint16_t out_cap) {
  uint32_t ip = 0, op = 0;
  uint8_t run = 0;
  while (ip < in_len) {
    uint8_t c = in[ip++];
    if (c & 0xC0) {
      uint32_t length, distance;
      if (c & 0x80) {
        if (ip >= in_len) return -1;
        uint32_t a = (c >> 1) & 0x1F;
        uint32_t b = ((c & 1u) << 8) | in[ip++];
        // For c = 0xC5 and b = 0x10, a is 2 and b becomes 272, so bit 6 gives distance 2 and
        // length 275, a repeated two-byte pattern.
        if (c & 0x40) {
          distance = a;
          length = b + 3;
        } else {
          distance = b;
          length = a + 3;
        }
      } else {
        // For c = 0x4A the length is 4 and the distance 6; this form never overlaps its own
        // output.
        length = ((c >> 3) & 7u) + 3;
        distance = (c & 7u) + length;
      }
      // op never passes out_cap, so the subtraction cannot wrap.
      if (distance == 0 || distance > op || length > out_cap - op) return -1;
      for (uint32_t k = 0; k < length; ++k, ++op) out[op] = out[op - distance];
      continue;
    }
    uint32_t n = c ? (c & 0x3Fu) : in_len - ip;
    if (n > in_len - ip || n > out_cap - op) return -1;
    // With stored byte 0x1B the first run gives 0x5A ^ 0x1B = 0x41, and the next key is 0x9B.
    uint8_t t = static_cast<uint8_t>(COMPRESS_RUN_KEY_START + run++);
    for (uint32_t k = 0; k < n; ++k) {
      uint8_t y = static_cast<uint8_t>(in[ip++] ^ t);
      out[op++] = y;
      t = static_cast<uint8_t>(t + y);
    }
  }
  return static_cast<int32_t>(op);
}

// Reports a failure at once, so a caller holding a scratch buffer must use compress_read and
// release it first.
const void* file_read_bytes(void* buffer, DbFile* file, uint32_t offset, uint16_t count) {
  Status failure = 0;
  const void* p = compress_read(buffer, file, offset, count, &failure);
  if (!p) engine_io_failure(failure);
  return p;
}

int16_t dbfile_read_compressed(void* buffer, DbFile* file, uint32_t page) {
  Database* db = db_current;
  const uint16_t size = db->page_size;
  auto* out = static_cast<uint8_t*>(buffer);
  ++StatisticCounters[STAT_DISK_SYNC_READ];
  uint8_t table[8];
  const auto* entry = static_cast<const uint8_t*>(
      file_read_bytes(table, file, size + 4u * (page - 1), sizeof table));
  uint32_t start = compress_le32(entry), next = compress_le32(entry + 4);
  if (start == next) {
    compress_empty_table_page(out, file, page, size);
    return 1;
  }
  // Checked before the length is narrowed to 16 bits.
  if (next < start || next - start > size) engine_io_failure(STATUS_COMPRESSED_DAMAGED);
  const uint16_t length = static_cast<uint16_t>(next - start);
  if (length == size) {
    const void* image = file_read_bytes(out, file, start, length);
    // The direct disk layer may have served the bytes from its own buffer.
    if (image != out) memcpy(out, image, length);
  } else {
    // The image goes into a scratch buffer and expands into the page buffer,
    // so no write can ever reach bytes still to be read.
    uint8_t* scratch = cache_scratch_take(1);
    // Stands for a failed expansion or placement; a failed read overwrites it.
    Status failure = STATUS_COMPRESSED_DAMAGED;
    const void* image = compress_read(scratch, file, start, length, &failure);
    int32_t made = image ? compress_expand(static_cast<const uint8_t*>(image), length, out, size) : -1;
    // Released before any report, because engine_io_failure does not return.
    cache_scratch_release(scratch);
    if (made < 0 || !compress_place_data(out, made, size)) engine_io_failure(failure);
  }
  page_convert(out, 1);
  return 1;
}

}  // extern "C"
