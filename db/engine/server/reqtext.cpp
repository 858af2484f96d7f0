// The recording form of text execution.
#include "engine/server/reqtext.h"

#include <string>
#include <utility>
#include <vector>

#include "engine/query/typeops.h"
#include "engine/query/valvec.h"
#include "engine/server/conn.h"
#include "engine/storage/memheap.h"

namespace {
// Host-side record of the texts; nothing of it crosses a non-local exit.
std::vector<std::pair<uint16_t, std::string>>& reqtext_log() {
  static std::vector<std::pair<uint16_t, std::string>> log;
  return log;
}
}  // namespace

extern "C" {

Status req_execute_text(Value* text) {
  if (!text || (text->state & VAL_NULL) || !text->type) {
    err_set_text(STATUS_INTERNAL, "no SQL text");
    return STATUS_INTERNAL;
  }
  uint32_t n = text->type->data_length(text);
  uint16_t size = static_cast<uint16_t>(n + 1 > 0xFFF0 ? 0xFFF0 : n + 1);
  // The conversion runs into a heap block: this frame holds nothing that a
  // non-local exit would have to destroy.
  char* buf = static_cast<char*>(mem_alloc(nullptr, MEM_TAG_BYTES, size));
  uint16_t got = type_to_host(text, buf, size);
  reqtext_log().emplace_back(conn_current ? conn_current->handle : 0, std::string(buf, got < size ? got : size - 1));
  mem_free(buf);
  return STATUS_OK;
}

uint16_t req_recorded_count(void) { return static_cast<uint16_t>(reqtext_log().size()); }
const char* req_recorded_text(uint16_t n) { return n < reqtext_log().size() ? reqtext_log()[n].second.c_str() : nullptr; }
uint16_t req_recorded_connection(uint16_t n) { return n < reqtext_log().size() ? reqtext_log()[n].first : 0; }
void req_recorded_clear(void) { reqtext_log().clear(); }

}  // extern "C"
