// Symbol sets read from an entry (head, constant pool, lookup table): a
// selector byte (bit 0: read in the no-windows mode, where only symbols in
// use are indexed), then the entry.  A set that reads has its symbol table
// built by the first reference, then every stored name is referenced, a name
// declared, one renamed and one deleted before the set is freed.
#include "harness.h"
#include "ob/oblookup.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  uint8_t selector = fuzz::take_selector(data, size);
  fuzz::Context c;
  if (selector & 1) c.ctx.mode = OB_MODE_NO_WINDOWS;
  int32_t before = c.live();
  {
    fuzz::Entry in(data, size);
    ObLookSym set;
    memset(&set, 0, sizeof set);
    bool ok = ob_looksym_read(&c.ctx, &set, c.pool) == 0;
    fuzz::check_read(c, ok);
    if (ok) {
      (void)ob_looksym_reference(&c.ctx, &set, "fuzzed");
      uint16_t count = set.lookup->count;
      for (uint16_t i = 0; i < count && i < 64; ++i) {
        const char* name = ob_lookup_getname(&c.ctx, set.lookup, i);
        if (!name) fuzz::fail("a stored name of a set that read is not in its pool");
        char copy[256];
        snprintf(copy, sizeof copy, "%s", name);
        (void)ob_looksym_reference(&c.ctx, &set, copy);
        (void)ob_looksym_next_reference(&c.ctx, &set, copy);
      }
      uint16_t status = 0;
      (void)ob_looksym_declare(&c.ctx, &status, "fuzzed", &set);
      (void)ob_looksym_dup_declare(&c.ctx, &status, "fuzzed", &set);
      (void)ob_looksym_rename(&c.ctx, "fuzzed", "renamed", &set);
      if (count) ob_looksym_delete(&c.ctx, &set, 0);
    }
    ob_del_looksym(&c.ctx, &set);  // what was read belongs to the owner, read or not
  }
  fuzz::check_blocks(c, before);
  return 0;
}
