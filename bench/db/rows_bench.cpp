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
#include "engine/base/typeops.h"
#include "engine/base/conn.h"
#include "engine/storage/cache.h"
#include "engine/storage/dbfile.h"
#include "engine/base/memheap.h"
#include "engine/storage/pageaccess.h"
#include "engine/storage/rowimage.h"
#include "win16/dosname.h"
#include "win16/dosrt.h"

#include "benchdb.h"
#include "benchtable.h"

namespace {
using namespace benchdb;




}  // namespace

// Times the row layer against raw file calls over equal byte counts. The lambdas share state
// through captured locals: insert builds the table behind t, fills rows with the row ids and sets
// image_bytes; read walks those ids; raw_io moves image_bytes per call. So insert has to run
// before read, and the pwrite row before the pread row.
int main() {
  char folder[] = "/tmp/ozrows.XXXXXX";
  std::vector<void*> chunks;
  std::string folder_path;
  Database* db = benchdb::make_database(folder, "ROWS.DB", 16, chunks, &folder_path);
  if (!db) return 1;
  std::string host = folder_path + "/ROWS.DB";
  std::string name = w16::dos_name(host);

  const int kRows = 100000;
  const char* text = "a text of 24 characters!";
  double x = 3.25;
  uint32_t image_bytes = 0;
  // A round's table: a new one, its rows inserted and read back.
  std::vector<RowId> rows(kRows);
  TableDef* t = nullptr;
  benchtable::Side insert = [&](std::string& r) {
    // Each call drops the table of the call before, outside the clock, so one bench table is live
    // at a time and t ends up on the newest one.
    if (t) cat_tabledef_free(t);
    t = cat_tabledef_make(nullptr, 30, 1, 0, "bench");
    cat_tabledef_link(t);
    cat_column_new(t, 1, TYPE_INT, 4, 0, 0);
    cat_column_new(t, 2, TYPE_INT, 4, 0, COLUMN_NULLABLE);
    cat_column_new(t, 3, TYPE_STRING, 40, 0, COLUMN_NULLABLE);
    cat_column_new(t, 4, TYPE_DOUBLE, 8, 0, COLUMN_NULLABLE);
    ValueVector* v = vec_for_table(t);
    // The string and the double are the same in every row, so they are set once here; the loop
    // changes only the two ints, e.g. row 5 holds 5 and -5.
    type_from_host(vec_get(v, 2), text, 0);
    type_from_host(vec_get(v, 3), &x, 8);
    auto start = Clock::now();
    for (int i = 0; i < kRows; i++) {
      int32_t a = i, b = -i;
      type_from_host(vec_get(v, 0), &a, 4);
      type_from_host(vec_get(v, 1), &b, 4);
      row_insert_image(&rows[i], t, v);
    }
    double seconds = seconds_since(start);
    image_bytes = 1 + 2;  // bitmap and piece header
    // Measured on the last row's values, so it must come before vec_free.
    for (uint16_t i = 0; i < 4; i++) image_bytes += type_value_image_size(vec_get(v, i));
    vec_free(v);
    // The count comes from the table's own storage, not from kRows, so a lost row would show in
    // the result text.
    r = "rows " + std::to_string(t->storage->row_count);
    return seconds;
  };
  benchtable::Side read = [&](std::string& r) {
    ValueVector* back = vec_for_table(t);
    unsigned long sum = 0;
    auto start = Clock::now();
    for (int i = 0; i < kRows; i++) {
      row_read_values(&rows[i], t, back);
      // Added as unsigned because 0 + ... + 99999 = 4999950000 passes 32 bits, where a signed sum
      // would overflow.
      sum += (unsigned long)vec_get(back, 0)->d.i32;
      vec_clear(back);
    }
    double seconds = seconds_since(start);
    (void)sum;  // read back, not reported
    vec_free(back);
    r = "rows " + std::to_string(kRows);
    return seconds;
  };
  // The same bytes through pwrite and pread, one row image per call.
  std::string raw = std::string(folder) + "/raw.bin";
  int fd = open(raw.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
  std::string ignored;
  // Untimed for the report, but needed: image_bytes is 0 until an insert has run, and buf takes
  // its size from it.
  insert(ignored);  // the image size
  std::vector<uint8_t> buf(image_bytes, 0x5A);
  auto raw_io = [&](bool writing) -> benchtable::Side {
    // writing is copied since raw_io's parameter is gone by the time the returned lambda runs; the
    // rest refers to main's locals.
    return [&, writing](std::string& r) {
      auto start = Clock::now();
      for (int i = 0; i < kRows; i++) {
        // Images lie back to back: row 2 starts at 2 * image_bytes.
        off_t at = static_cast<off_t>(i) * image_bytes;
        ssize_t n = writing ? pwrite(fd, buf.data(), image_bytes, at) : pread(fd, buf.data(), image_bytes, at);
        // A short transfer or an error, a bad fd included, ends the round with -1 in place of a
        // time.
        if (n != (ssize_t)image_bytes) return -1.0;
      }
      double seconds = seconds_since(start);
      r = "rows " + std::to_string(kRows);
      return seconds;
    };
  };
  printf("%d rows of 4 columns (int, int, string of 24, double), %u image bytes each, page size %u\n", kRows,
         image_bytes, kPage);
  benchtable::head();
  benchtable::compare("row insert", kRows, insert, "pwrite of the same bytes", raw_io(true));
  benchtable::compare("row read back by row id", kRows, read, "pread of the same bytes", raw_io(false));
  close(fd);
  unlink(raw.c_str());
  cat_tabledef_free(t);
  end_database(db, chunks, folder);
  return benchtable::status();
}
