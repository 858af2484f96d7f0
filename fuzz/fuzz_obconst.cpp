// Constant pools read from an entry: selector byte (bits 0-1: the current
// form, the 3.01-3.16 form, the form before 3.00), then the entry.  A pool
// that reads is used the way the engine uses one: names looked up at every
// entry's offset, an item added (the area grows), then freed.
#include "harness.h"
#include "ob/obconst.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  uint8_t form = fuzz::take_selector(data, size) % 3;
  fuzz::Context c;
  int32_t before = c.live();
  {
    fuzz::Entry in(data, size);
    ObConstPool* p = form == 0   ? ob_const_read(&c.ctx, 50, c.pool)
                     : form == 1 ? ob_const_read_chg(&c.ctx, 50, c.pool)
                                 : ob_old_const_read(&c.ctx, 50, c.pool);
    fuzz::check_read(c, p != nullptr);
    if (p) {
      for (uint32_t i = 0; i < p->table_length / sizeof(ObConstEntry); ++i) {
        if (const char* name = ob_const_name(p, p->table[i].offset)) (void)strlen(name);
      }
      static const char kName[] = "fuzzed";
      OB_ADD_CONST_DATA(&c.ctx, p, kName, 0, 1, sizeof kName);
      uint32_t value = 7;
      OB_ADD_CONST_DATA(&c.ctx, p, &value, 2, 1, sizeof value);
      ob_del_conpool(&c.ctx, p);
    }
  }
  fuzz::check_blocks(c, before);
  return 0;
}
