// Statements parsed per second: a 1 KB SELECT through the engine's parser
// (scanner, driver and tree builders, the statement heap created and
// destroyed each time), beside Python's sqlite3 module preparing a
// statement of the same shape in the same run (tables created first,
// cached_statements=0 so that each execute prepares afresh; the tables are
// empty, so the one step it takes finds no row).
#include <stdio.h>
#include <stdlib.h>

#include <chrono>
#include <string>
#include <vector>

#include "engine/sql/parser.h"
#include "engine/sql/ptree.h"
#include "engine/sql/tests/hostpages.h"
#include "select1k.h"

namespace {

using Clock = std::chrono::steady_clock;

double engine_rate(const std::string& text) {
  std::vector<uint8_t> image;
  sqlhost::text_image(reinterpret_cast<const uint8_t*>(text.data()), text.size(), image);
  long n = 0;
  auto start = Clock::now();
  double elapsed = 0;
  while (elapsed < 1.0) {
    for (int i = 0; i < 200; i++, n++) {
      StatementRecord* root = parse_text(image.data(), 's', nullptr);
      if (!root) {
        fprintf(stderr, "parse_bench: the statement did not parse\n");
        exit(1);
      }
      MemHeap* heap = mem_heap_of(root);
      mem_heap_destroy(&heap);
    }
    elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  }
  return n / elapsed;
}

double sqlite_rate(const std::string& text) {
  std::string script =
      "import sqlite3, time\n"
      "c = sqlite3.connect(':memory:', cached_statements=0)\n"
      "cols = ', '.join('c%d' % i for i in range(24))\n"
      "c.execute('create table t1 (' + cols + ')')\n"
      "c.execute('create table t2 (c0, c1, c2)')\n"
      "sql = open(0).read()\n"
      "n = 0\n"
      "t = time.perf_counter()\n"
      "while time.perf_counter() - t < 1.0:\n"
      "    for i in range(200):\n"
      "        c.execute(sql)\n"
      "        n += 1\n"
      "print(n / (time.perf_counter() - t))\n";
  char path[] = "/tmp/parse_benchXXXXXX";
  int fd = mkstemp(path);
  if (fd < 0) return 0;
  FILE* f = fdopen(fd, "w");
  fputs(text.c_str(), f);
  fclose(f);
  std::string py = std::string(path) + ".py";
  FILE* s = fopen(py.c_str(), "w");
  fputs(script.c_str(), s);
  fclose(s);
  std::string run = "python3 " + py + " < " + path;
  FILE* p = popen(run.c_str(), "r");
  double rate = 0;
  if (p) {
    if (fscanf(p, "%lf", &rate) != 1) rate = 0;
    pclose(p);
  }
  remove(path);
  remove(py.c_str());
  return rate;
}

}  // namespace

int main() {
  sqlhost::use_host_pages(4096);
  mem_heap_create_default();
  std::string text = benchsql::select_1k();
  double ours = engine_rate(text);
  double theirs = sqlite_rate(text);
  printf("parse_bench: a %zu-byte SELECT\n", text.size());
  printf("  engine parser (scan, parse, build the tree, free its heap): %10.0f statements/s\n", ours);
  if (theirs > 0)
    printf("  Python sqlite3 execute, prepare-dominated (empty tables):  %10.0f statements/s\n", theirs);
  else
    printf("  Python sqlite3 reference not available\n");
  mem_heap_destroy_default();
  return 0;
}
