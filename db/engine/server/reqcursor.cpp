// Cursor requests.  Until the handlers are written each kind answers
// "not supported" (07W02).
#include "engine/server/reqcursor.h"

#include "engine/sql/status.h"

namespace {
void refuse() { err_set(STATUS(0x7002, 0x001E)); }
}  // namespace

void req_declare(uint32_t) { refuse(); }
void req_open(uint32_t) { refuse(); }
void req_fetch(uint32_t) { refuse(); }
void req_put(uint32_t) { refuse(); }
void req_close(uint32_t) { refuse(); }
void req_update_current(uint32_t) { refuse(); }
void req_delete_current(uint32_t) { refuse(); }
void req_cursor_test(uint32_t) { refuse(); }
void req_plan_summary(uint32_t) { refuse(); }
void req_get_column_data(uint32_t) { refuse(); }
void req_prepare_open(uint32_t) { refuse(); }
