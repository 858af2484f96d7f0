// P-code blocks from the fuzzer's bytes (2 bytes greatest stack depth, then
// the code words) through the verifier, the thread builder and, for blocks
// whose jumps all go forward, the executor.  Nothing may crash; a result is
// 0 or 1.
#include <stdio.h>
#include <stdlib.h>

#include "../runtime/engine/tests/rtexec_random.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static rtexec_random::Rig* rig = new rtexec_random::Rig();
  uint16_t result = rtexec_random::run_block(*rig, data, size);
  if (result > 2) {
    fprintf(stderr, "fuzz: an execution answered %u\n", result);
    abort();
  }
  return 0;
}
