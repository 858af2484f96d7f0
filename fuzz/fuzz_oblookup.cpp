// Lookup tables read from an entry: selector byte (the growth step), then
// the entry.  A table that reads is copied, has entries freed and a name
// declared (the table grows), then both are freed.
#include "harness.h"
#include "ob/obconst.h"
#include "ob/oblookup.h"
#include "ob/obsymtab.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  uint16_t step = uint16_t(fuzz::take_selector(data, size) % 64 + 1);
  fuzz::Context c;
  int32_t before = c.live();
  {
    fuzz::Entry in(data, size);
    ObLookupTable* t = ob_lookup_read(&c.ctx, step, c.pool);
    fuzz::check_read(c, t != nullptr);
    if (t) {
      ObLookupTable* copy = ob_lookup_copy(&c.ctx, t, c.pool);
      ob_lookup_free_entry(copy, 0);
      ob_lookup_free_entry(copy, uint16_t(copy->count - 1));
      for (uint16_t i = 0; i < t->count; ++i) (void)ob_lookup_getname(&c.ctx, t, i);
      ob_del_lookup(&c.ctx, copy);
      ob_del_lookup(&c.ctx, t);
    }
  }
  fuzz::check_blocks(c, before);
  return 0;
}
