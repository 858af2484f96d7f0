// Execution of SQL texts (see reqtext.h).
#include "engine/server/reqtext.h"

#include <string>
#include <utility>
#include <vector>

#include "engine/catalog/executor.h"
#include "engine/query/typeops.h"
#include "engine/query/valvec.h"
#include "engine/server/conn.h"
#include "engine/server/reqparse.h"
#include "engine/sql/ptree.h"
#include "engine/storage/memheap.h"

namespace {
// Host-side record of the texts in recording mode; nothing of it crosses a
// non-local exit.
std::vector<std::pair<uint16_t, std::string>>& reqtext_log() {
  static std::vector<std::pair<uint16_t, std::string>> log;
  return log;
}
bool recording = false;
}  // namespace

extern "C" {

Status req_execute_text_cstr(const char* text) {
  if (!text) {
    err_set_text(STATUS_INTERNAL, "no SQL text");
    return STATUS_INTERNAL;
  }
  if (recording) {
    reqtext_log().emplace_back(conn_current ? conn_current->handle : 0, std::string(text));
    return STATUS_OK;
  }
  StatementRecord* root = req_parse_text(text, REQ_START_STATEMENT);
  if (!root) return err_pending();
  stmt_execute(root, 0, 0);
  ptree_destroy_statement(root);
  return err_pending();
}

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
  buf[got < size ? got : size - 1] = 0;
  Status s = req_execute_text_cstr(buf);
  mem_free(buf);
  return s;
}

void req_record_texts(int16_t on) { recording = on != 0; }
uint16_t req_recorded_count(void) { return static_cast<uint16_t>(reqtext_log().size()); }
const char* req_recorded_text(uint16_t n) { return n < reqtext_log().size() ? reqtext_log()[n].second.c_str() : nullptr; }
uint16_t req_recorded_connection(uint16_t n) { return n < reqtext_log().size() ? reqtext_log()[n].first : 0; }
void req_recorded_clear(void) { reqtext_log().clear(); }

}  // extern "C"
