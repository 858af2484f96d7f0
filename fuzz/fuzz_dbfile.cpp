// A database file damaged before a start: the reference database (made by
// the engine at start-up, once stopped cleanly and once with a transaction
// open at its checkpoint) changed at the places the input names, then
// started, recovered, every table scanned both ways and through every index,
// keys looked up, long values read whole, and stopped.  Input: byte 0 bit 0
// the form (crashed), bit 1 a small cache; then the edits (dbfuzz.h).  A
// sanitizer report, a walk that does not end or a time-out is a finding.
#include "dbfuzz.h"

namespace {

struct Reference {
  std::vector<uint8_t> bytes;
  damage::Layout layout;
};
Reference g_ref[2];
std::string g_dir, g_host;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_dir = dbfuzz::make_folder("kvfuzzdb");
  g_host = g_dir + "/FUZZ.DB";
  for (int form = 0; form < 2; ++form) {
    std::string ref = g_dir + (form ? "/CRASHED.DB" : "/CLEAN.DB");
    g_ref[form].layout = damage::build_reference(ref, g_dir, form == 1);
    g_ref[form].bytes = dbfuzz::read_file(ref);
    unlink(ref.c_str());
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 1 + dbfuzz::kMaxInput) return 0;
  const Reference& ref = g_ref[data[0] & 1];
  dbfuzz::write_file(g_host, dbfuzz::edited(ref.bytes, data + 1, size - 1));
  bool small = (data[0] & 2) != 0;
  dbfuzz::check(damage::start_database(g_host, g_dir, small ? 2 : 8, small ? 16 : 8, 0, ref.layout));
  return 0;
}
