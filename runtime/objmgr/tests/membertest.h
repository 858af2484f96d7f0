// Helpers of the tests of class members (fields, functions, events and their
// script index tables): classes in groups in memory, events and functions
// declared the way the compiler declares them, and scripts entered as
// routine symbols whose cells name their routine-list ids.
#pragma once
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "ob/obevents.h"
#include "ob/obevlook.h"
#include "ob/obfnlook.h"
#include "ob/obfuncs.h"
#include "ob/oblksym.h"
#include "ob/oblookup.h"
#include "typedefs_fixture.h"

namespace membertest {

using typedefs_fixture::v;

struct Members : typedefs_fixture::Types {
  // A class's body word.
  uint16_t word(ObGroup* g, uint16_t c, int w) { return body(g, c)->words[w]; }

  // Declares the events of a class anew (a compile of its declarations).
  void events(ObGroup* g, uint16_t c, std::vector<std::pair<const char*, int16_t>> list) {
    OB_TYPE_INIT_PROCESS(ctx, g, c, 0);
    for (auto& e : list) EXPECT_EQ(OB_TYPE_EVENT_DECL(ctx, g, e.first, e.second), 1) << e.first;
    OB_TYPE_DECL_PROCESS(ctx, g, c);
  }

  // An event script of the class: symbol "+name" whose cell names event
  // routine n; the event index table is rebuilt.
  uint16_t event_script(ObGroup* g, uint16_t c, const char* name, uint16_t n) {
    ObClassEntry* e = entry(g, c);
    uint16_t dup = 9;
    uint16_t s = ob_add_event_script_symbol(ctx, e, name, &dup);
    EXPECT_NE(s, OB_NO_INDEX);
    e->routines.lookup->entries[s].value.data.w[0] = (uint16_t)(OB_ROUTID_EVENT | n);
    ob_build_event_index_table(ctx, g, e);
    return s;
  }

  // A function script of the class: symbol `name` naming function routine n.
  uint16_t func_script(ObGroup* g, uint16_t c, const char* name, uint16_t n) {
    ObClassEntry* e = entry(g, c);
    uint16_t status = 9;
    uint16_t s = ob_looksym_declare(ctx, &status, name, &e->routines);
    EXPECT_NE(s, OB_NO_INDEX);
    e->routines.lookup->entries[s].value.data.w[0] = n;
    return s;
  }

  // One function declaration of the work table.
  struct Func {
    const char* name;
    std::vector<ObFormalArg> args;
    uint16_t return_type = OT_TYPE_INT;
    uint16_t access = 0;
    uint16_t kind = 0;
    uint16_t symbol = 0;
    uint16_t origin = 0;
  };
  // Declares the functions of a class anew and commits them.
  void funcs(ObGroup* g, uint16_t c, std::vector<Func> list) {
    ob_clear_func_work();
    for (auto& f : list) {
      uint16_t status = 9;
      OB_TYPE_FUNC_DECL(ctx, g, c, f.name, f.return_type, f.symbol, f.args.empty() ? nullptr : f.args.data(),
                        (uint16_t)f.args.size(), f.kind, f.kind == 2 || f.kind == 5 ? "user.dll" : nullptr,
                        nullptr, 7, f.origin, f.access, 0, &status);
      EXPECT_EQ(status, 0) << f.name;
    }
    OB_TYPE_PROCESS_FUNCS(ctx, g, c);
  }
  // Rebuilds both index tables of a class (after scripts were added).
  void rebuild(ObGroup* g, uint16_t c) {
    ob_build_event_index_table(ctx, g, entry(g, c));
    ob_build_func_index_table(ctx, g, entry(g, c));
  }
  std::vector<ObScriptIndexEntry> event_table(ObGroup* g, uint16_t c) {
    ObClassEntry* e = entry(g, c);
    return std::vector<ObScriptIndexEntry>(e->event_index, e->event_index + word(g, c, OB_BODY_EVENT_INDEX));
  }
  std::vector<ObScriptIndexEntry> func_table(ObGroup* g, uint16_t c) {
    ObClassEntry* e = entry(g, c);
    return std::vector<ObScriptIndexEntry>(e->func_index, e->func_index + word(g, c, OB_BODY_FUNC_INDEX));
  }
};

inline ObFormalArg arg(uint16_t type, uint16_t mode = 0, uint16_t kind = 0) {
  ObFormalArg a;
  memset(&a, 0, sizeof a);
  a.mode = (uint16_t)(mode | (kind << 3));
  a.type = type;
  return a;
}

inline ObActualArg actual(uint16_t type, bool exact = true, uint16_t kind = 0, int16_t group = OB_NO_GROUP) {
  return ObActualArg{type, group, (uint16_t)((kind << 3) | (exact ? 0x40 : 0))};
}

inline bool same(const ObScriptIndexEntry& a, const ObScriptIndexEntry& b) {
  return memcmp(&a, &b, sizeof a) == 0;
}

// Writes as "routine:symbol@group/class" for messages.
inline std::string show(const ObScriptIndexEntry& e) {
  return std::to_string(v(e.routine_id)) + ":" + std::to_string(v(e.symbol)) + "@" + std::to_string(v(e.group)) +
         "/" + std::to_string(v(e.class_id));
}

}  // namespace membertest
