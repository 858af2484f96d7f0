// A context holding only what the object manager's tables use: storage,
// sub-pools, the symbol key function, the mode and the status word.  Shared
// by the table tests and the fuzz targets of the section readers (so it
// includes no test framework).
#pragma once
#include <string.h>

#include "kvutil/kvstg.h"
#include "ob/oblksym.h"

namespace obtest {

struct TableContext {
  ObContext ctx;
  TableContext() {
    memset(&ctx, 0, sizeof ctx);
    ctx.storage = KVSTG_BEGIN(0);
    ctx.temp_pool = KVSTG_NEW_POOL(ctx.storage);
    ctx.perm_pool = KVSTG_NEW_POOL(ctx.storage);
    ctx.symkey = OB_LOOKSYM_KEYFUNC;
    ctx.mode = OB_MODE_DEVELOP;
    ctx.current_inst_group = ctx.current_inst_slot = -1;
  }
  ~TableContext() { KVSTG_END(ctx.storage); }
  TableContext(const TableContext&) = delete;
  TableContext& operator=(const TableContext&) = delete;
  // Blocks alive in the storage context (what a reader that failed must not raise).
  int32_t live() const { return ctx.storage->live_blocks; }
};

}  // namespace obtest
