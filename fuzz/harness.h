// Shared parts of the fuzz targets of the section readers: a context with
// what the tables use, the entry buffer filled with the fuzzer's bytes (the
// way an entry opened for reading fills it), and the checks every reader must
// pass whatever it is given: success, or failure with status 2; no block left
// behind; the read position never past the entry's end.
#pragma once
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "kvutil/kvstg.h"
#include "ob/obio.h"
#include "ob/oblksym.h"
#include "../runtime/objmgr/tests/tablectx.h"

namespace fuzz {

// Stops the run with a message (the fuzzer saves the input that led here).
[[noreturn]] inline void fail(const char* what) {
  fprintf(stderr, "fuzz: %s\n", what);
  abort();
}

// The tables' context with a sub-pool of its own, made afresh for each input.
struct Context : obtest::TableContext {
  StgPoolId pool = KVSTG_NEW_POOL(ctx.storage);
};

// The entry buffer over the given bytes while the object lives; the bytes
// are the fuzzer's own and are never written.
class Entry {
 public:
  Entry(const uint8_t* data, size_t size) {
    ObEntryBuffer* b = ob_entry_buffer();
    memset(b, 0, sizeof *b);
    static uint8_t empty;
    uint8_t* p = size ? const_cast<uint8_t*>(data) : &empty;
    if (size <= OB_ENTRY_SMALL_MAX) {
      b->small = p;
    } else {
      b->large = p;
    }
    b->length = static_cast<int32_t>(size);
  }
  ~Entry() { memset(ob_entry_buffer(), 0, sizeof(ObEntryBuffer)); }
};

// The checks after one read: a reader that failed set status 2, and the
// position stays inside the entry.
inline void check_read(const Context& c, bool ok) {
  if (!ok && c.ctx.status != OB_ERR_READ) fail("a failed read did not set status 2");
  const ObEntryBuffer* b = ob_entry_buffer();
  if (b->position > static_cast<uint32_t>(b->length)) fail("read position past the entry");
}

// Blocks alive must be as before the reader ran once what it read is freed.
inline void check_blocks(const Context& c, int32_t before) {
  if (c.live() != before) fail("a block was left behind");
}

// The selector byte in front of every input (the rest is the entry).
inline uint8_t take_selector(const uint8_t*& data, size_t& size) {
  if (!size) return 0;
  uint8_t s = data[0];
  ++data;
  --size;
  return s;
}

}  // namespace fuzz
