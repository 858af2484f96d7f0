// oblibmgr: loads the library manager and keeps its entries (oblibmgr.h).
#include "objmgr/oblibmgr.h"

#include "win16/module.h"

namespace {

// Looks up one entry by ordinal and stores it in the table field passed as out. F is deduced from
// that field, so the signature declared in ObLibMgr is the one every later call uses.
template <typename F>
bool oblm_entry(HINSTANCE m, WORD ordinal, F& out) {
  out = reinterpret_cast<F>(GetProcAddress(m, MAKEINTRESOURCE(ordinal)));
  return out != nullptr;
}

bool oblm_load(ObLibMgr& t) {
  HINSTANCE m = LoadLibrary("KVLIBMGR.DLL");
  // Win16 LoadLibrary reports failure by a value below 32, not only by null.
  if (m < 32) return false;
  // The chain stops at the first ordinal not found and leaves the later fields unset, so the table
  // may be used only when ok is true.
  bool ok = oblm_entry(m, LM_ORD_OPEN_LIBRARY_FOR_READ, t.open_library_for_read) &&
            oblm_entry(m, LM_ORD_OPEN_LIBRARY, t.open_library) &&
            oblm_entry(m, LM_ORD_OPEN_LISTED_ENTRY, t.open_listed_entry) &&
            oblm_entry(m, LM_ORD_CLOSE_LIBRARY, t.close_library) &&
            oblm_entry(m, LM_ORD_ENTRY_INFO, t.entry_info) &&
            oblm_entry(m, LM_ORD_OPEN_ENTRY, t.open_entry) && oblm_entry(m, LM_ORD_READ, t.read) &&
            oblm_entry(m, LM_ORD_WRITE, t.write) &&
            oblm_entry(m, LM_ORD_CLOSE_ENTRY, t.close_entry) &&
            oblm_entry(m, LM_ORD_DELETE_ENTRY, t.delete_entry) &&
            oblm_entry(m, LM_ORD_COPY_ENTRY, t.copy_entry) &&
            oblm_entry(m, LM_ORD_MOVE_ENTRY, t.move_entry) &&
            oblm_entry(m, LM_ORD_LIST_ENTRIES, t.list_entries) &&
            oblm_entry(m, LM_ORD_CREATE_OUTPUT, t.create_output) &&
            oblm_entry(m, LM_ORD_CLOSE_OUTPUT, t.close_output) &&
            oblm_entry(m, LM_ORD_DELETE_OUTPUT, t.delete_output) &&
            oblm_entry(m, LM_ORD_ADD_RESOURCES, t.add_resources) &&
            oblm_entry(m, LM_ORD_RUN_BEGIN, t.run_begin) &&
            oblm_entry(m, LM_ORD_RUN_END, t.run_end);
  // On success the module stays loaded, because the table points into its code.
  if (!ok) FreeLibrary(m);
  return ok;
}

}  // namespace

extern "C" const ObLibMgr* ob_libmgr(void) {
  // Static, so callers may keep the returned pointer.
  static ObLibMgr table;
  static int state = 0;  // 0 not tried, 1 loaded, 2 failed
  if (state != 1) state = oblm_load(table) ? 1 : 2;  // a failed load is tried again
  return state == 1 ? &table : nullptr;
}
