// P-code blocks read from an entry: selector byte (the growth steps), then
// the entry.  A block that reads has its code words and line table walked,
// then is freed.
#include "harness.h"
#include "ob/obpcode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  uint8_t selector = fuzz::take_selector(data, size);
  fuzz::Context c;
  int32_t before = c.live();
  {
    fuzz::Entry in(data, size);
    ObPcodeBlock* b = ob_pcode_read(&c.ctx, uint16_t(selector & 0x0F), uint16_t(selector >> 4), c.pool);
    fuzz::check_read(c, b != nullptr);
    if (b) {
      uint32_t sum = 0;
      for (uint32_t i = 0; i < b->code_length / 2u; ++i) sum += b->code[i];
      for (uint32_t i = 0; i < b->line_count; ++i) {
        if (b->lines[i].offset > b->code_length) fuzz::fail("a line past the code of a block that read");
        sum += b->lines[i].line;
      }
      (void)sum;
      OB_DEL_PCODE_BLK(&c.ctx, b);
    }
  }
  fuzz::check_blocks(c, before);
  return 0;
}
