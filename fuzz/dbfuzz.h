// Shared parts of the fuzz targets of the SQL engine's stored files: a
// folder of their own, whole files read and written, the input's edits (a
// run of (offset u16 little-endian, byte) triples, offsets modulo the size)
// applied to a reference file, and the check of a run's outcome: the
// engine's statuses, assertions and I/O failures are clean results, a walk
// that does not end is a finding.
#pragma once
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "damagerun.h"

namespace dbfuzz {

// At most this many edits per input.
constexpr size_t kMaxInput = 3 * 64;

inline std::string make_folder(const char* prefix) {
  std::string tmpl = std::string("/tmp/") + prefix + "XXXXXX";
  if (!mkdtemp(tmpl.data())) abort();
  return tmpl;
}

inline std::vector<uint8_t> read_file(const std::string& path) {
  std::vector<uint8_t> out;
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) abort();
  int c;
  while ((c = fgetc(f)) != EOF) out.push_back(static_cast<uint8_t>(c));
  fclose(f);
  return out;
}

inline void write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
  unlink(path.c_str());
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) abort();
  fwrite(bytes.data(), 1, bytes.size(), f);
  fclose(f);
}

inline std::vector<uint8_t> edited(std::vector<uint8_t> bytes, const uint8_t* data, size_t size) {
  for (size_t i = 0; i + 3 <= size && !bytes.empty(); i += 3) {
    size_t at = (data[i] | data[i + 1] << 8) % bytes.size();
    bytes[at] = data[i + 2];
  }
  return bytes;
}

inline void check(const damage::Outcome& o) {
  if (o.endless) {
    fprintf(stderr, "fuzz: a walk did not end\n");
    abort();
  }
  if (o.code != 0 && o.code != 100 && o.code != -1) {
    fprintf(stderr, "fuzz: the run ended with %d\n", o.code);
    abort();
  }
}

}  // namespace dbfuzz
