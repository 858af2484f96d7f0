// orlenzsql(), transactsql() and sqldialect() (see sqldialect.h).
#include "engine/sql/sqldialect.h"

#include <stdio.h>
#include <string.h>

#include "engine/values/fnstring.h"
#include "engine/values/fnsystem.h"
#include "engine/base/task.h"
#include "engine/sql/parser.h"
#include "engine/base/status.h"
#include "engine/sql/unparse.h"

// Hands back a tree the caller must destroy, or null once the error message with its offset is
// already stored in node as the function's result.
extern "C" StatementRecord* sqldialect_parse_argument(Value* node, Value* text) {
  // Kept so that a status already pending before the parse is not taken for an error of this one.
  Status before = err_pending();
  uint32_t position = 0;
  StatementRecord* root = parse_text(text->d.data, 's', &position);
  if (root) return root;
  // An error that a builder's callee stored in the connection ends the call.
  if (err_pending() != before && status_is_error(err_pending())) task_abort(-1);
  char message[40];
  snprintf(message, sizeof message, SQLDIALECT_ERROR_AT "%lu", (unsigned long)position);
  fstr_set_bytes(node, message, (uint32_t)strlen(message));
  return nullptr;
}

namespace {

struct DialectCall {
  Value* node;
  StatementRecord* root;
  int16_t orlenz;
};
// The protected routine takes no arguments, so its input travels here; it points into the caller's
// frame and holds only during that run.
DialectCall* sqldialect_running;

void sqldialect_unparse(void) {
  DialectCall* c = sqldialect_running;
  uint8_t* image = unparse_in_dialect(c->root, c->orlenz);
  fstr_set_part(c->node, image, 0, unparse_text_length(image));
  unparse_release_text(image);
}

}  // namespace

extern "C" void stmt_fn_dialect_text(Value* node, Value* text, int16_t orlenz) {
  StatementRecord* root = sqldialect_parse_argument(node, text);
  if (!root) return;
  DialectCall call = {node, root, orlenz};
  // Saved and put back afterwards, so a nested call leaves the enclosing call's record in place.
  DialectCall* outer = sqldialect_running;
  sqldialect_running = &call;
  // An abort while unparsing comes back as a code, so the tree is still destroyed before the abort
  // is passed on.
  int32_t code = task_run_protected(sqldialect_unparse);
  sqldialect_running = outer;
  ptree_destroy_statement(root);
  if (code != 0) task_abort(code);
}

extern "C" void stmt_fn_sqldialect(Value* node, Value* text) {
  StatementRecord* root = sqldialect_parse_argument(node, text);
  if (!root) return;
  const char* name = root->transaction_form ? SQLDIALECT_TRANSACT : SQLDIALECT_ORLENZ;
  // The form has to be read before this, since the tree goes here.
  ptree_destroy_statement(root);
  fstr_set_bytes(node, name, (uint32_t)strlen(name));
}

// Returns 1 even when the text does not parse, as node then holds the message; 0 leaves node
// untouched.
extern "C" int16_t sqldialect_text_routine(uint16_t kind, Value* text, Value* node) {
  if (!text) return 0;
  switch (kind) {
    case FSYS_ORLENZSQL:
      stmt_fn_dialect_text(node, text, 1);
      return 1;
    case FSYS_TRANSACTSQL:
      stmt_fn_dialect_text(node, text, 0);
      return 1;
    case FSYS_SQLDIALECT:
      stmt_fn_sqldialect(node, text);
      return 1;
    default:
      return 0;
  }
}
