// Page cache and file layer speed: fix + release of a cached page, and
// sequential page reads from a database file beside pread over the same file.
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "engine/server/conn.h"
#include "engine/storage/cache.h"
#include "engine/storage/dbfile.h"
#include "engine/storage/memheap.h"
#include "engine/storage/pageaccess.h"
#include "win16/dosname.h"
#include "win16/dosrt.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t) {
  return std::chrono::duration<double>(Clock::now() - t).count();
}

constexpr uint8_t kExponent = 11;
constexpr uint16_t kPage = 1u << kExponent;

void start_cache(std::vector<void*>& chunks, int chunk_count, int per_chunk) {
  size_t size = static_cast<size_t>(per_chunk + 1) * kPage;
  CacheChunk* list = nullptr;
  for (int i = 0; i < chunk_count; ++i) {
    void* mem = aligned_alloc(kPage, size);
    chunks.push_back(mem);
    auto* c = static_cast<CacheChunk*>(mem);
    c->next = list;
    c->free_start = static_cast<uint8_t*>(mem) + sizeof(CacheChunk);
    c->size = static_cast<uint16_t>(size);
    c->buffers = 0;
    list = c;
  }
  page_set_size(kExponent, 0);
  cache_set_memory_list(list);
  cache_init();
}

}  // namespace

int main() {
  char folder[] = "/tmp/ozbench.XXXXXX";
  if (!mkdtemp(folder)) return 1;
  std::string dos_folder = w16::dos_name(folder);
  setenv("TMP", dos_folder.c_str(), 1);
  conn_set_current(system_connection());
  std::vector<void*> chunks;
  start_cache(chunks, 8, 28);

  std::string host = std::string(folder) + "/BENCH.DB";
  std::string name = w16::dos_name(host);
  int16_t n = dbfile_free_slot();
  Database* db = dbfile_new_database(name.c_str(), "bench");
  db->number = static_cast<uint8_t>(n);
  db_table[n] = db;
  dbfile_set_current(db->number);
  page_set_size(kExponent, 1);
  db->db_stamp = 0x5EED0000;
  db->format_version = 10;
  DbFile* f = dbfile_slot(SLOT_DATABASE);
  f->open_mode = DOS_O_RDWR | DOS_O_CREAT;
  DbFileHeader header;
  if (!dbfile_attach_slot_file(f, name.c_str(), SLOT_DATABASE, &header) || dbfile_open_dbspaces()) {
    fprintf(stderr, "cannot make the database\n");
    return 1;
  }

  // A file of table pages.
  const uint32_t kPages = 8192;
  for (uint32_t i = 0; i < kPages; ++i) {
    uint8_t* p = page_new(PAGE_SLOT_BASE(SLOT_DATABASE));
    p[4] = static_cast<uint8_t>((p[4] & ~7) | 2);
    memset(p + 20, static_cast<int>(i), 64);
    page_release_changed(p);
  }
  cache_flush(0, SLOT_DATABASE);

  // 1. Fix and release of a cached page.
  PageId hot = 1;
  page_release(page_fix_read(hot));
  const long kFixes = 20000000;
  auto t = Clock::now();
  for (long i = 0; i < kFixes; ++i) page_release(page_fix_read(hot));
  double fix_s = seconds_since(t);

  // 2. Sequential reads through the file layer, beside pread.
  std::vector<uint8_t> buf(kPage);
  const int kRounds = 5;
  t = Clock::now();
  uint32_t sum = 0;
  for (int r = 0; r < kRounds; ++r)
    for (uint32_t i = 1; i <= kPages; ++i) {
      dbfile_read_page(buf.data(), f, i);
      sum += buf[20];
    }
  double layer_s = seconds_since(t);
  int fd = open(host.c_str(), O_RDONLY);
  t = Clock::now();
  for (int r = 0; r < kRounds; ++r)
    for (uint32_t i = 1; i <= kPages; ++i) {
      if (pread(fd, buf.data(), kPage, static_cast<off_t>(i) * kPage) != kPage) return 1;
      sum += buf[20];
    }
  double pread_s = seconds_since(t);
  close(fd);

  double reads = static_cast<double>(kRounds) * kPages;
  printf("page size %u bytes, file of %u pages (page cache file held in the OS cache)\n", kPage, kPages);
  printf("fix+release of a cached page:   %12.0f per second\n", kFixes / fix_s);
  printf("sequential reads, file layer:   %12.0f pages per second\n", reads / layer_s);
  printf("sequential reads, pread loop:   %12.0f pages per second\n", reads / pread_s);
  printf("(checksum %u)\n", sum);

  cache_flush_database();
  db_table[n] = nullptr;
  dbfile_free_database(db);
  mem_free(db_table);
  mem_heap_destroy_default();
  cache_reset();
  for (void* c : chunks) free(c);
  rmdir(folder);
  return 0;
}
