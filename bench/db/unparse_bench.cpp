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
#include "benchtable.h"
#include "engine/base/task.h"
#include "engine/sql/parser.h"
#include "engine/sql/tests/hostpages.h"
#include "select1k.h"
#include "engine/sql/unparse.h"
#include "engine/values/longval.h"

namespace {

constexpr int kStatements = 5000;

std::vector<uint8_t> image;
StatementRecord* root;
int16_t dialect;
uint32_t length;

void unparse_loop() {
  for (int i = 0; i < kStatements; i++) {
    uint8_t* text = unparse_in_dialect(root, dialect);
    length = unparse_text_length(text);
    unparse_release_text(text);
  }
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
  uint32_t lengths[2] = {0, 0};
  auto unparser = [&](int16_t d) {
    return [&lengths, d](std::string& r) {
      dialect = d;
      auto start = benchdb::Clock::now();
      if (task_run_protected(unparse_loop) != 0) {
        r = "the statement could not be written";
        return -1.0;
      }
      double seconds = benchdb::seconds_since(start);
      lengths[d] = length;
      r = "statements " + std::to_string(kStatements);
      return seconds;
    };
  };
  benchtable::Side parser = [&](std::string& r) {
    auto start = benchdb::Clock::now();
    for (int i = 0; i < kStatements; i++) ptree_destroy_statement(parse_text(image.data(), 's', nullptr));
    double seconds = benchdb::seconds_since(start);
    r = "statements " + std::to_string(kStatements);
    return seconds;
  };
  printf("unparse_bench: a %zu-byte SELECT, %d statements a round\n", text.size(), kStatements);
  benchtable::head();
  benchtable::compare("unparse a 1 KB SELECT, Orlenz SQL (long value)", kStatements, unparser(1),
                      "the engine's parser on the same text", parser);
  benchtable::compare("unparse a 1 KB SELECT, Transact SQL (long value)", kStatements, unparser(0),
                      "the engine's parser on the same text", parser);
  printf("(written: %u characters in Orlenz SQL, %u in Transact SQL)\n", lengths[1], lengths[0]);
  ptree_destroy_statement(root);
  longval_release_work_table();
  benchdb::end_database(db, chunks, folder);
  return benchtable::status();
}
