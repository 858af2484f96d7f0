// Fuzz target of the SQL front end: any bytes as a statement text (the
// first byte picks the start selector: statement, CHECK condition or
// expression), parsed with the engine's own heaps over host memory.  Every
// input must end in a tree or an error status, never a crash, a hang or a
// block left behind.
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "engine/sql/parser.h"
#include "engine/sql/ptree.h"
#include "engine/sql/tests/hostpages.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = (sqlhost::use_host_pages(2048), true);
  (void)ready;
  char start = 's';
  if (size) {
    start = "sce"[data[0] % 3];
    data++;
    size--;
  }
  std::vector<uint8_t> image;
  sqlhost::text_image(data, size, image);
  mem_heap_create_default();
  err_set(0);
  StatementRecord* root = parse_text(image.data(), start, nullptr);
  if (root) {
    MemHeap* heap = mem_heap_of(root);
    mem_heap_destroy(&heap);
  }
  mem_heap_destroy_default();
  if (sqlhost::pages_in_use() != 0) abort();  // a parse heap left behind
  return 0;
}
