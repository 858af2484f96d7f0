// Execution of SQL texts (see reqtext.h).
#include "engine/server/reqtext.h"

#include "engine/base/typeops.h"
#include "engine/statements/maintstmt.h"
#include "engine/base/valvec.h"
#include "engine/sql/reqparse.h"
#include "engine/server/reqstmt.h"
#include "engine/sql/ptree.h"
#include "engine/storage/replay.h"

namespace {

Status run(StatementRecord* root) {
  if (root) {
    req_execute_tree(root);
    ptree_destroy_statement(root);
  }
  return err_pending();
}

// The statistics statement runs its built texts as statements.
const int reqtext_stats_installed = (stats_text_runner = req_execute_text_value, 1);

}  // namespace

extern "C" {

// Each text is a statement of its own: it starts with no status pending (a
// 02000 left by the one before would stop it).
Status req_execute_text(const char* text) {
  err_set(0);
  return run(req_parse_text(text, REQ_START_STATEMENT));
}

Status req_execute_text_value(Value* text) {
  if (!text || (text->state & VAL_NULL) || !text->type || !(text->type->kind & TYPE_KIND_STRING)) {
    err_set_text(STATUS_INTERNAL, "no SQL text");
    return STATUS_INTERNAL;
  }
  err_set(0);
  return run(req_parse(text->d.data, REQ_START_STATEMENT, nullptr));
}

}  // extern "C"

// A replay runs the SQL texts of the log through a hook.
static const int req_replay_hooks = [] {
  replay_sql_text_hook = req_execute_text_value;
  return 0;
}();
