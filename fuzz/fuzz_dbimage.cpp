// A compressed read-only image damaged before it runs: the reference
// database (made by the engine at start-up) compressed by the image writer
// of the storage tests, changed at the places the input names (the edits,
// dbfuzz.h), given a write file, opened through it, and read page by page.
// A page that cannot be read is an I/O failure, a page that fails its
// checks an assertion: clean results; a sanitizer report or a time-out is a
// finding.
#include "compress_writer.h"
#include "dbfuzz.h"

namespace {

std::vector<uint8_t> g_image;
std::string g_dir, g_image_host, g_write_host;

// Writes the image and its write file: false when the image's header is
// damaged past making one (nothing to run then).
bool place(const std::vector<uint8_t>& image) {
  dbfuzz::write_file(g_image_host, image);
  return damage::make_write_file(g_write_host, g_image_host, "COMP.DB", g_dir);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_dir = dbfuzz::make_folder("kvfuzzim");
  g_image_host = g_dir + "/COMP.DB";
  g_write_host = g_dir + "/COMP.WRT";
  std::string ref = g_dir + "/REF.DB";
  damage::build_reference(ref, g_dir, false);
  if (damage::read_pages(ref, g_dir, true).code) abort();
  std::vector<uint8_t> raw = dbfuzz::read_file(ref);
  std::vector<uint8_t> page0(raw.begin(), raw.begin() + 512);
  g_image = ctest::compressed_file(page0, damage::g_pages);
  unlink(ref.c_str());
  // The undamaged image reads whole.
  if (!place(g_image) || damage::read_pages(g_write_host, g_dir, false).code != 0) {
    fprintf(stderr, "fuzz: the undamaged image does not read\n");
    abort();
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > dbfuzz::kMaxInput) return 0;
  if (!place(dbfuzz::edited(g_image, data, size))) return 0;
  dbfuzz::check(damage::read_pages(g_write_host, g_dir, false));
  return 0;
}
