// Helpers of the tests of complex tables, instance references and field
// accessors: a context made by OB_MGR_INIT with an engine context that only
// names it, one or two entered groups whose records own a complex table, and
// instances with string-free field data.
#pragma once
#include <gtest/gtest.h>
#include <string.h>

#include "engine/rterror.h"
#include "fn/fnexports.h"
#include "ob/oballoc.h"
#include "ob/obcomplx.h"
#include "ob/objapi.h"
#include "ob/obgrplst.h"
#include "rt/rtengine.h"

namespace complextest {

template <typename T>
T val(T x) {
  return x;
}

struct Context {
  StgContext* storage = KVSTG_BEGIN(0);
  ObContext* ctx = OB_MGR_INIT(nullptr, storage);
  RtEngineContext engine;
  Context() {
    memset(&engine, 0, sizeof engine);
    engine.ob = ctx;
    ctx->engine = &engine;
    rt_error_reset();
  }
  ~Context() {
    OB_MGR_TERMINATE(ctx);
    KVSTG_END(storage);
    rt_error_reset();
  }
  int32_t live() const { return storage->live_blocks; }
  // Enters a loaded group whose record owns a complex table of step 10.
  int16_t group(const char* name = "win_one.win", uint16_t lock = OB_LOCK_NONE) {
    StgPoolId pool = ob_new_subpool(ctx);
    auto* g = (ObGroup*)KVSTG_ALLOC(storage, sizeof(ObGroup), pool);
    memset(g, 0, sizeof *g);
    g->id = -1;
    g->pool = pool;
    g->complex = ob_init_complex(ctx, 10, pool);
    return ob_add_grouplist_node(ctx, g, OB_ACCESS_FULL, 0, lock, name, "lib.kvl");
  }
  ObGroup* rec(int16_t id) const { return ctx->group_table[id].group; }
  ObComplexTable* table(int16_t id) const { return rec(id)->complex; }
  // A kind-0 instance of n fields, every field an empty reference to class
  // 0x8001; its slot with the group-level bit.
  int16_t instance(int16_t id, uint16_t n, uint16_t kind = 0) {
    ObComplexTable* t = table(id);
    uint16_t slot = ob_add_complex(ctx, t);
    auto* fields = (OtValue*)KVSTG_ALLOC(storage, 8u * n, t->pool);
    for (uint16_t i = 0; i < n; ++i) ob_init_value_cell(&fields[i], 0x8001, OT_FLAGS_INSTREF);
    OtValue cell;
    cell.flags = OT_FLAGS_POINTER;
    cell.type = 0x8001;
    cell.data.ptr = fields;
    ob_complex_fill_instance(slot, kind, n, &cell, -1, -1, t);
    return (int16_t)(slot | OB_SLOT_GROUP_LEVEL);
  }
  OtValue* field(int16_t id, int16_t slot, uint16_t n) { return OB_GET_FIELD_DATA(ctx, id, slot, n); }
  ObComplexEntry* entry(int16_t id, int16_t slot) { return &table(id)->entries[slot & 0x7FFF]; }
  uint16_t refs(int16_t id, int16_t slot) { return OB_OBJECT_REFERENCE_COUNT(ctx, id, slot); }
};

}  // namespace complextest
