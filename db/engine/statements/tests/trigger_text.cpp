// What a trigger text parses into (see trigger_text.h).
#include "engine/statements/tests/trigger_text.h"

#include "engine/sql/reqparse.h"
#include "engine/sql/procstmt.h"
#include "engine/sql/ptree.h"
#include "engine/base/status.h"
#include "engine/sql/unparse.h"

namespace cattest {

// Text that fails to parse, or parses to some other kind of statement, comes back as a default
// ParsedTrigger; parsed is set only once a trigger record is found.
ParsedTrigger parse_trigger_text(const std::string& text) {
  ParsedTrigger out;
  uint32_t at = 0;
  StatementRecord* root = req_parse_text_at(text.c_str(), 's', &at);
  if (!root) {
    // Sets the error status to 0, so the failure shows only in the returned value.
    err_set(0);
    return out;
  }
  if (root->kind == 45 && root->node) {
    auto* t = static_cast<TriggerRecord*>(root->node);
    out.parsed = true;
    out.timing = t->timing;
    out.event = t->event;
    out.granularity = t->granularity;
    if (t->correlation) {
      if (t->correlation->old_name) out.old_name = t->correlation->old_name;
      if (t->correlation->new_name) out.new_name = t->correlation->new_name;
    }
    if (t->update_columns && t->update_columns->item)
      out.first_update_column = static_cast<const char*>(t->update_columns->item);
    // The body's statement, written from its tree.
    StatementRecord* body = t->body;
    auto* compound = body && body->node ? static_cast<CompoundRecord*>(body->node) : nullptr;
    if (compound && compound->statements) {
      // Counting starts from zero only here, so a missing or empty body leaves the field's
      // default. The count covers the whole chain, while body_kind and written describe its first
      // statement alone.
      out.body_statements = 0;
      for (StatementRecord* s = compound->statements; s; s = s->next) out.body_statements++;
      out.body_kind = compound->statements->kind;
      if (uint8_t* again = unparse_in_dialect(compound->statements, 1)) {
        // The text is length-prefixed: byte 0 holds the length, so 5 means the characters are
        // bytes 1 to 5. Copy it before the buffer is released.
        out.written.assign(reinterpret_cast<const char*>(again + 1), again[0]);
        unparse_release_text(again);
      }
    }
  }
  // t, body and compound point into this tree, so it goes last.
  ptree_destroy_statement(root);
  return out;
}

}  // namespace cattest
