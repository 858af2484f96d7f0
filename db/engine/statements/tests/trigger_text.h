// What a trigger text parses into, for tests that cannot see the parse
// tree's records beside the catalog's (the two name their column records
// alike): the parsed trigger's fields, and its body's statement written
// again from the tree.
#pragma once
#include <stdint.h>

#include <string>

namespace cattest {

struct ParsedTrigger {
  bool parsed = false;
  uint8_t timing = 0, event = 0, granularity = 0;
  std::string old_name, new_name, first_update_column;
  int body_statements = -1;  // statements of the body's compound statement
  uint8_t body_kind = 0;     // the kind of its first statement
  std::string written;       // that statement as the unparser writes it from its tree
};

ParsedTrigger parse_trigger_text(const std::string& text);

}  // namespace cattest
