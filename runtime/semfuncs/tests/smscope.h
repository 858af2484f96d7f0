// What the stack opcodes need around them, for their tests and benchmark
// (no test framework here): a group entered in the group table and made
// current (shared variables, constants, global declarations, instance
// slots) and an open routine with locals and constants and its run-stack
// entry (class 0x4003, routine symbol 7, an event script).
#pragma once
#include <string.h>

#include "ob/oballoc.h"
#include "ob/obcomplx.h"
#include "ob/obconst.h"
#include "ob/obglbsym.h"
#include "ob/objapi.h"
#include "ob/obgrplst.h"
#include "ob/oblksym.h"
#include "ob/obtables.h"

namespace smscope {

struct Scope {
  ObGroup* g = nullptr;
  int16_t gid = -1;
  ObRoutineEntry* routine = nullptr;
  ObRunStackEntry run;

  void open(ObContext* ob, const char* entry) {
    StgPoolId pool = ob_new_subpool(ob);
    g = (ObGroup*)KVSTG_ALLOC(ob->storage, sizeof(ObGroup), pool);
    memset(g, 0, sizeof *g);
    g->id = -1;
    g->pool = pool;
    g->complex = ob_init_complex(ob, 10, pool);
    g->pool_rec = ob_init_conpool(ob, 100, pool);
    ob_init_looksym(ob, &g->symbols, 8, 16, 100, pool);
    g->glbsym = ob_init_glbsym(ob, 10, pool);
    gid = ob_add_grouplist_node(ob, g, OB_ACCESS_FULL, 0, OB_LOCK_NONE, entry, "app.kvl");
    ob->current_group = g;
    routine = (ObRoutineEntry*)KVSTG_ALLOC(ob->storage, sizeof(ObRoutineEntry), pool);
    memset(routine, 0, sizeof *routine);
    ob_init_looksym(ob, &routine->locals, 8, 16, 100, pool);
    routine->complex = ob_init_complex(ob, 10, pool);
    routine->pool_rec = ob_init_conpool(ob, 100, pool);
    ob->current_routine = routine;
    memset(&run, 0, sizeof run);
    run.group = gid;
    run.class_id = 0x4003;
    run.symbol = 7;
    run.words[0] = 2;
    ob->current_run_entry = &run;
  }
  // Leaves the routine before the context goes (the entry is not the
  // object manager's own).
  void close(ObContext* ob) {
    ob->current_routine = nullptr;
    ob->current_run_entry = nullptr;
  }
};

}  // namespace smscope
