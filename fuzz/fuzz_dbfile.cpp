// A database file damaged before a start: the reference database (made by
// the engine at start-up, once stopped cleanly and once with a transaction
// open at its checkpoint) changed at the places the input names, then
// started, recovered, every table scanned both ways and through every index,
// keys looked up, long values read whole, and stopped.  Input: byte 0 bit 0
// the form (crashed), bit 1 a small cache; then (offset u16, byte) triples
// applied in turn (offset taken modulo the file size).  The engine's
// assertions and I/O failures are clean results; a walk that does not end
// (more rows than the table can hold) is a finding, like any sanitizer
// report or a time-out.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "damagerun.h"

namespace {

struct Reference {
  std::vector<uint8_t> bytes;
  damage::Layout layout;
};
Reference g_ref[2];
std::string g_dir, g_host;

std::vector<uint8_t> read_file(const std::string& path) {
  std::vector<uint8_t> out;
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) abort();
  int c;
  while ((c = fgetc(f)) != EOF) out.push_back(static_cast<uint8_t>(c));
  fclose(f);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char tmpl[] = "/tmp/kvfuzzdbXXXXXX";
  const char* d = mkdtemp(tmpl);
  if (!d) abort();
  g_dir = d;
  g_host = g_dir + "/FUZZ.DB";
  for (int form = 0; form < 2; ++form) {
    std::string ref = g_dir + (form ? "/CRASHED.DB" : "/CLEAN.DB");
    g_ref[form].layout = damage::build_reference(ref, g_dir, form == 1);
    g_ref[form].bytes = read_file(ref);
    unlink(ref.c_str());
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 1 + 3 * 64) return 0;
  const Reference& ref = g_ref[data[0] & 1];
  std::vector<uint8_t> bytes = ref.bytes;
  for (size_t i = 1; i + 3 <= size; i += 3) {
    size_t at = (data[i] | data[i + 1] << 8) % bytes.size();
    bytes[at] = data[i + 2];
  }
  FILE* f = fopen(g_host.c_str(), "wb");
  if (!f) abort();
  fwrite(bytes.data(), 1, bytes.size(), f);
  fclose(f);
  bool small = (data[0] & 2) != 0;
  damage::Outcome o = damage::start_database(g_host, g_dir, small ? 2 : 8, small ? 16 : 8, 0, ref.layout);
  if (o.endless) {
    fprintf(stderr, "fuzz: a walk did not end\n");
    abort();
  }
  if (o.code != 0 && o.code != 100 && o.code != -1) {
    fprintf(stderr, "fuzz: the start ended with %d\n", o.code);
    abort();
  }
  return 0;
}
