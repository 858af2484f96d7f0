// The statement requests' shared parse steps.
#include "engine/sql/reqparse.h"

#include <string.h>

#include "engine/base/typeops.h"
#include "engine/base/valvec.h"
#include "engine/sql/parser.h"

namespace {

struct StatementRecord* parse_value_of(const char* text, char start, uint32_t* error_position) {
  // The text's value lives in the default heap: its data block is taken
  // from the heap that holds the value.
  Value* v = val_new(nullptr, 0);
  val_set_type(v, TYPE_STRING, 32767, 0);
  type_from_host(v, text ? text : "", 0);
  v->state |= VAL_VALID;  // keeps the mark that the value owns its data block
  StatementRecord* root = req_parse(v->d.data, start, error_position);
  // The parse keeps nothing of the text: its data block goes with the value
  // (else every text run left its copy in the default heap).
  type_clear(v);
  val_free(v);
  return root;
}

}  // namespace

extern "C" {

void (*req_parse_statement_hook)(struct StatementRecord* root) = nullptr;

StatementRecord* req_parse(uint8_t* text, char start, uint32_t* error_position) {
  // The parser driver sets up the state, runs under a recovery frame and
  // records the error; a statement then takes the procedures' step.
  StatementRecord* root = parse_text(text, start, error_position);
  if (root && start == REQ_START_STATEMENT && req_parse_statement_hook) req_parse_statement_hook(root);
  return root;
}

StatementRecord* req_parse_text(const char* text, char start) { return parse_value_of(text, start, nullptr); }

StatementRecord* req_parse_text_at(const char* text, char start, uint32_t* error_position) {
  uint32_t position = 0;
  StatementRecord* root = parse_value_of(text, start, &position);
  if (error_position) *error_position = position;
  return root;
}

}  // extern "C"
