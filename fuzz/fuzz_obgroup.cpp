// Whole object entries as the group loader reads them: selector byte (bit 0:
// the global-symbol reader that accepts old versions, else the full reader;
// bit 1: mode 3, where kind-1 objects load), then the entry.  Whatever the
// bytes, a read gives a group or null with status 2, 5 or 7; a group read is
// kept as a run would keep it (its load-time copies made), then freed with
// everything it owns, leaving no block behind.
#include "harness.h"
#include "ob/obgrpio.h"
#include "ob/objapi.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  uint8_t sel = fuzz::take_selector(data, size);
  StgContext* storage = KVSTG_BEGIN(0);
  ObContext* ctx = OB_MGR_INIT(nullptr, storage);
  if (sel & 2) OB_SET_MODE(ctx, OB_MODE_NO_WINDOWS);
  int32_t before = storage->live_blocks;
  {
    fuzz::Entry in(data, size);
    uint16_t status = 99;
    ObGroup* g = (sel & 1) ? ob_group_glbsym_read(ctx, &status) : ob_group_read(ctx, &status, "fuzz.kvl", "f.win");
    if (g ? status != OB_OK : (status != OB_ERR_READ && status != OB_ERR_VERSION && status != OB_ERR_KIND))
      fuzz::fail("a read gave an unexpected status");
    const ObEntryBuffer* b = ob_entry_buffer();
    if (b->position > static_cast<uint32_t>(b->length)) fuzz::fail("read position past the entry");
    if (g) {
      if (g->pool_rec) (void)OB_GET_GROUP_NAME(ctx, OB_NO_GROUP);
      OB_DEL_GROUP_STRUCTURE(ctx, g);
    }
  }
  if (storage->live_blocks != before) fuzz::fail("a block was left behind");
  OB_MGR_TERMINATE(ctx);
  KVSTG_END(storage);
  return 0;
}
