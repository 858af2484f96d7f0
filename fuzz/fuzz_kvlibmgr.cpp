// Library files opened by the library manager: selector byte (bit 0: mend
// the checksums of the trailer, the directory and the entries first, so
// that the fuzzer reaches the directory's counts and offsets), then the file
// image, written to a file of a temporary folder.  A library that opens is
// listed both ways, every entry is opened and read through, and an entry is
// then written and committed: the committed library must open again and
// hold every entry it held, with the same bytes, and the new one.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "kvlibmgr.h"

namespace {

[[noreturn]] void fail(const char* what) {
  fprintf(stderr, "fuzz: %s\n", what);
  abort();
}

uint32_t crc32(const uint8_t* p, size_t n) {
  uint32_t crc = ~0u;
  for (size_t i = 0; i < n; i++) {
    crc ^= p[i];
    for (int k = 0; k < 8; k++) crc = (crc & 1) ? 0xEDB88320u ^ (crc >> 1) : crc >> 1;
  }
  return ~crc;
}
uint32_t get32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }
void set32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; i++) p[i] = uint8_t(v >> (8 * i));
}

// Recomputes the checksums wherever the trailer's offsets allow it.
void mend_checksums(std::vector<uint8_t>& f) {
  if (f.size() < 32) return;
  uint8_t* t = f.data() + f.size() - 32;
  uint64_t d = get32(t + 12), l = get32(t + 16), count = get32(t + 20);
  if (d + l + 32 == f.size() && l >= 2) {
    uint8_t* dir = f.data() + d;
    uint64_t at = 2 + (dir[0] | dir[1] << 8);
    for (uint64_t i = 0; i < count && at + 20 <= l; i++) {
      uint8_t* r = dir + at;
      uint64_t offset = get32(r), length = get32(r + 4);
      if (offset + length <= d) set32(r + 12, crc32(f.data() + offset, length));
      at += 20 + r[16] + r[17];
    }
    set32(t + 24, crc32(dir, l));
  }
  set32(t + 28, crc32(t, 28));
}

std::string g_path;

void on_entry(LPVOID record, LPVOID user) {
  auto* names = static_cast<std::vector<std::string>*>(user);
  names->push_back(static_cast<LmDirEntry*>(record)->name);
}
void on_text_entry(LPVOID record, LPVOID user) {
  auto* r = static_cast<LmDirEntryText*>(record);
  if (!memchr(r->comment, 0, sizeof r->comment)) fail("a listed comment without its end");
  static_cast<std::vector<std::string>*>(user)->push_back(r->name);
}

// Every entry of the library with its bytes (entries that do not open have
// none); false when the library does not open.
bool read_library(std::vector<std::string>& names, std::vector<std::vector<uint8_t>>& bytes,
                  std::vector<bool>& opened) {
  DWORD h = LM_OPEN_LIBRARY(nullptr, g_path.c_str(), LM_MODE_READ, 0, 0);
  if (!h) return false;
  LM_LIST_ENTRIES(h, ".*", on_entry, &names);
  std::vector<std::string> text;
  LM_LIST_DIRECTORY(h, ".*", on_text_entry, &text);
  if (text != names) fail("the two listings differ");
  for (const std::string& name : names) {
    LmEntryInfo info;
    if (LM_ENTRY_INFO(h, name.c_str(), &info) != LM_OK) fail("a listed entry has no information");
    std::vector<uint8_t> data;
    bool ok = LM_OPEN_ENTRY(h, name.c_str(), LM_ENTRY_READ, 0) == LM_OK;
    if (ok) {
      uint8_t chunk[4096];
      while (DWORD n = LM_READ(h, chunk, sizeof chunk)) data.insert(data.end(), chunk, chunk + n);
      if (data.size() != info.length) fail("an entry read short of its length");
      LM_CLOSE_ENTRY(h);
    }
    bytes.push_back(data);
    opened.push_back(ok);
  }
  LM_CLOSE_LIBRARY(h);
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char folder[] = "/tmp/kvfuzzXXXXXX";
  const char* tmp = getenv("TMPDIR");
  std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/kvfuzzXXXXXX";
  std::vector<char> buf(templ.begin(), templ.end());
  buf.push_back(0);
  const char* made = mkdtemp(buf.data());
  if (!made) made = mkdtemp(folder);
  if (!made) fail("no temporary folder");
  g_path = std::string(made) + "/fuzz.kvl";
  static std::string dir = made;
  atexit([] {
    unlink(g_path.c_str());
    rmdir(dir.c_str());
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!size) return 0;
  std::vector<uint8_t> file(data + 1, data + size);
  if (data[0] & 1) mend_checksums(file);
  FILE* f = fopen(g_path.c_str(), "wb");
  if (!f) fail("cannot write the image");
  if (!file.empty() && fwrite(file.data(), 1, file.size(), f) != file.size()) fail("cannot write the image");
  fclose(f);

  std::vector<std::string> names;
  std::vector<std::vector<uint8_t>> bytes;
  std::vector<bool> opened;
  if (!read_library(names, bytes, opened)) return 0;

  // A change committed over the library keeps what it held.
  DWORD h = LM_OPEN_LIBRARY(nullptr, g_path.c_str(), LM_MODE_READ_WRITE, 0, 0);
  if (!h) fail("a library that opened for reading does not open for writing");
  static const char kNew[] = "fuzz-new.ent";
  static const uint8_t kBytes[] = {1, 2, 3, 4, 5};
  if (LM_OPEN_ENTRY(h, kNew, LM_ENTRY_WRITE, 0) != LM_OK) fail("no entry opens for writing");
  if (LM_WRITE(h, kBytes, sizeof kBytes) != sizeof kBytes) fail("a write wrote short");
  int16_t closed = LM_CLOSE_LIBRARY(h);
  if (closed != LM_OK) return 0;  // a damaged entry may refuse to be copied: nothing is committed

  std::vector<std::string> names2;
  std::vector<std::vector<uint8_t>> bytes2;
  std::vector<bool> opened2;
  if (!read_library(names2, bytes2, opened2)) fail("a committed library does not open");
  for (size_t i = 0; i < names.size(); i++) {
    if (!opened[i] || strcasecmp(names[i].c_str(), kNew) == 0) continue;
    size_t j = 0;
    while (j < names2.size() && strcasecmp(names2[j].c_str(), names[i].c_str()) != 0) j++;
    if (j == names2.size()) fail("an entry was lost by a commit");
    if (!opened2[j] || bytes2[j] != bytes[i]) fail("an entry changed in a commit");
  }
  bool found = false;
  for (size_t j = 0; j < names2.size(); j++)
    found = found || (strcasecmp(names2[j].c_str(), kNew) == 0 && opened2[j] &&
                      bytes2[j] == std::vector<uint8_t>(kBytes, kBytes + sizeof kBytes));
  if (!found) fail("the committed entry is missing");
  return 0;
}
