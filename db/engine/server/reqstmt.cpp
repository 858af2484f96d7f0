// Statement requests.  Until the handlers are written each kind answers
// "not supported" (07W02).
#include "engine/server/reqstmt.h"

#include "engine/sql/status.h"

namespace {
void refuse() { err_set(STATUS(0x7002, 0x001E)); }
}  // namespace

void req_prepare(uint32_t) { refuse(); }
void req_execute(uint32_t) { refuse(); }
void req_execute_immediate(uint32_t) { refuse(); }
void req_execute_select_into(uint32_t) { refuse(); }
void req_describe(uint32_t) { refuse(); }
void req_set_option(uint32_t) { refuse(); }
void req_get_option(uint32_t) { refuse(); }
void req_drop_statement(uint32_t) { refuse(); }
void req_delete_file(uint32_t) { refuse(); }
void req_error_not_supported(uint32_t) { refuse(); }
void stmt_get_engine_info(uint32_t, uint16_t) { refuse(); }
