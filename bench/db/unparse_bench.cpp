// Statements written back per second: the tree of a 1 KB SELECT through the
// unparser in both dialects (the text built twice, as a short string and
// then as a long value in the database's work table, and released), beside
// the engine's parser reading the same statement in the same run (scan,
// parse, build the tree, free its heap).
#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "benchdb.h"
#include "engine/server/task.h"
#include "engine/sql/parser.h"
#include "engine/sql/tests/hostpages.h"
#include "select1k.h"
#include "engine/sql/unparse.h"
#include "engine/storage/longval.h"

namespace {

std::vector<uint8_t> image;
StatementRecord* root;
int16_t dialect;
long count;
double elapsed;
uint32_t length;

void unparse_loop() {
  auto start = benchdb::Clock::now();
  for (count = 0, elapsed = 0; elapsed < 1.0;) {
    for (int i = 0; i < 100; i++, count++) {
      uint8_t* text = unparse_in_dialect(root, dialect);
      length = unparse_text_length(text);
      unparse_release_text(text);
    }
    elapsed = benchdb::seconds_since(start);
  }
}

double parse_rate() {
  long n = 0;
  auto start = benchdb::Clock::now();
  double t = 0;
  while (t < 1.0) {
    for (int i = 0; i < 100; i++, n++) ptree_destroy_statement(parse_text(image.data(), 's', nullptr));
    t = benchdb::seconds_since(start);
  }
  return n / t;
}

}  // namespace

int main() {
  char folder[] = "/tmp/unparse_benchXXXXXX";
  std::vector<void*> chunks;
  Database* db = benchdb::make_database(folder, "UNPARSE.DB", 8, chunks);
  if (!db) return 1;
  std::string text = benchsql::select_1k();
  sqlhost::text_image(reinterpret_cast<const uint8_t*>(text.data()), text.size(), image);
  root = parse_text(image.data(), 's', nullptr);
  if (!root) {
    fprintf(stderr, "unparse_bench: the statement did not parse\n");
    return 1;
  }
  double rates[2];
  uint32_t lengths[2];
  for (dialect = 1; dialect >= 0; dialect--) {
    if (task_run_protected(unparse_loop) != 0) {
      fprintf(stderr, "unparse_bench: the statement could not be written\n");
      return 1;
    }
    rates[dialect] = count / elapsed;
    lengths[dialect] = length;
  }
  double parsed = parse_rate();
  printf("unparse_bench: a %zu-byte SELECT\n", text.size());
  printf("  unparser, Orlenz SQL (%u characters, long value):   %10.0f statements/s\n", lengths[1], rates[1]);
  printf("  unparser, Transact SQL (%u characters, long value): %10.0f statements/s\n", lengths[0], rates[0]);
  printf("  engine parser on the same text (reference):         %10.0f statements/s\n", parsed);
  ptree_destroy_statement(root);
  longval_release_work_table();
  benchdb::end_database(db, chunks, folder);
  return 0;
}
