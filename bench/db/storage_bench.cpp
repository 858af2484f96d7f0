// Page cache and file layer speed: fix + release of a cached page, and
// sequential page reads from a database file beside pread over the same file.
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/base/conn.h"
#include "engine/storage/cache.h"
#include "engine/storage/dbfile.h"
#include "engine/base/memheap.h"
#include "engine/storage/pageaccess.h"
#include "win16/dosname.h"
#include "win16/dosrt.h"

#include "benchdb.h"
#include "benchtable.h"

namespace {
using namespace benchdb;





}  // namespace

int main() {
  char folder[] = "/tmp/ozbench.XXXXXX";
  std::vector<void*> chunks;
  std::string folder_path;
  Database* db = benchdb::make_database(folder, "BENCH.DB", 8, chunks, &folder_path);
  if (!db) return 1;
  std::string host = folder_path + "/BENCH.DB";
  std::string name = w16::dos_name(host);

  // A file of table pages.
  const uint32_t kPages = 8192;
  for (uint32_t i = 0; i < kPages; ++i) {
    uint8_t* p = page_new(PAGE_SLOT_BASE(SLOT_DATABASE));
    p[4] = static_cast<uint8_t>((p[4] & ~7) | 2);
    memset(p + 20, static_cast<int>(i), 64);
    page_release_changed(p);
  }
  cache_flush(0, SLOT_DATABASE);

  printf("page size %u bytes, file of %u pages (held in the OS cache)\n", kPage, kPages);
  benchtable::head();
  // 1. Fix and release of a cached page.
  PageId hot = 1;
  page_release(page_fix_read(hot));
  const long kFixes = 20000000;
  benchtable::alone("page fix+release of a cached page", kFixes,
                    benchtable::loop(kFixes, [&](uint32_t) { page_release(page_fix_read(hot)); }),
                    "no peer does this work");

  // 2. Sequential reads through the file layer, beside pread.
  std::vector<uint8_t> buf(kPage);
  int fd = open(host.c_str(), O_RDONLY);
  auto reads = [&](bool layer) {
    return [&, layer](std::string& r) {
      uint32_t sum = 0;
      auto t = Clock::now();
      for (uint32_t i = 1; i <= kPages; ++i) {
        if (layer) dbfile_read_page(buf.data(), dbfile_slot(SLOT_DATABASE), i);
        else if (pread(fd, buf.data(), kPage, static_cast<off_t>(i) * kPage) != kPage) return -1.0;
        sum += buf[20];
      }
      double seconds = seconds_since(t);
      r = "checksum " + std::to_string(sum);
      return seconds;
    };
  };
  benchtable::compare("sequential page read, file layer", kPages, reads(true), "pread loop", reads(false));
  close(fd);

  end_database(db, chunks, folder);
  return benchtable::status();
}
