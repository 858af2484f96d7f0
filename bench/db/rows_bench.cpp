// Row storage speed: rows of 4 columns inserted into one table and read back
// by row id, beside a pwrite/pread loop over the same number of bytes.
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/catalog/catalog.h"
#include "engine/query/typeops.h"
#include "engine/server/conn.h"
#include "engine/storage/cache.h"
#include "engine/storage/dbfile.h"
#include "engine/storage/memheap.h"
#include "engine/storage/pageaccess.h"
#include "engine/storage/rowimage.h"
#include "win16/dosname.h"
#include "win16/dosrt.h"

#include "benchdb.h"

namespace {
using namespace benchdb;




}  // namespace

int main() {
  char folder[] = "/tmp/ozrows.XXXXXX";
  std::vector<void*> chunks;
  std::string folder_path;
  Database* db = benchdb::make_database(folder, "ROWS.DB", 16, chunks, &folder_path);
  if (!db) return 1;
  std::string host = folder_path + "/ROWS.DB";
  std::string name = w16::dos_name(host);

  TableDef* t = cat_tabledef_make(nullptr, 30, 1, 0, "bench");
  cat_tabledef_link(t);
  cat_column_new(t, 1, TYPE_INT, 4, 0, 0);
  cat_column_new(t, 2, TYPE_INT, 4, 0, COLUMN_NULLABLE);
  cat_column_new(t, 3, TYPE_STRING, 40, 0, COLUMN_NULLABLE);
  cat_column_new(t, 4, TYPE_DOUBLE, 8, 0, COLUMN_NULLABLE);

  const int kRows = 100000;
  std::vector<RowId> rows(kRows);
  ValueVector* v = vec_for_table(t);
  const char* text = "a text of 24 characters!";
  double x = 3.25;
  type_from_host(vec_get(v, 2), text, 0);
  type_from_host(vec_get(v, 3), &x, 8);
  uint32_t image_bytes = 0;
  auto start = Clock::now();
  for (int i = 0; i < kRows; i++) {
    int32_t a = i, b = -i;
    type_from_host(vec_get(v, 0), &a, 4);
    type_from_host(vec_get(v, 1), &b, 4);
    row_insert_image(&rows[i], t, v);
  }
  double insert_s = seconds_since(start);
  for (uint16_t i = 0; i < 4; i++) image_bytes += type_value_image_size(vec_get(v, i));
  image_bytes += 1 + 2;  // bitmap and piece header
  vec_free(v);

  ValueVector* back = vec_for_table(t);
  unsigned long sum = 0;
  start = Clock::now();
  for (int i = 0; i < kRows; i++) {
    row_read_values(&rows[i], t, back);
    sum += (unsigned long)vec_get(back, 0)->d.i32;
    vec_clear(back);
  }
  double read_s = seconds_since(start);
  vec_free(back);

  // The same bytes through pwrite and pread, one row image per call.
  std::string raw = std::string(folder) + "/raw.bin";
  int fd = open(raw.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
  std::vector<uint8_t> buf(image_bytes, 0x5A);
  start = Clock::now();
  for (int i = 0; i < kRows; i++)
    if (pwrite(fd, buf.data(), image_bytes, static_cast<off_t>(i) * image_bytes) != (ssize_t)image_bytes) return 1;
  double pwrite_s = seconds_since(start);
  start = Clock::now();
  for (int i = 0; i < kRows; i++) {
    if (pread(fd, buf.data(), image_bytes, static_cast<off_t>(i) * image_bytes) != (ssize_t)image_bytes) return 1;
    sum += buf[0];
  }
  double pread_s = seconds_since(start);
  close(fd);
  unlink(raw.c_str());

  printf("%d rows of 4 columns (int, int, string of 24, double), %u image bytes each, page size %u\n", kRows,
         image_bytes, kPage);
  printf("rows inserted:            %12.0f per second\n", kRows / insert_s);
  printf("rows read back by row id: %12.0f per second\n", kRows / read_s);
  printf("pwrite of the same bytes: %12.0f per second\n", kRows / pwrite_s);
  printf("pread of the same bytes:  %12.0f per second\n", kRows / pread_s);
  printf("(checksum %lu)\n", sum);

  cat_tabledef_free(t);
  end_database(db, chunks, folder);
  return 0;
}
