// Field accessors and instance slots against plain memory, in the same
// process: ns per field set + get through OB_SET_LONG_FIELD/OB_GET_LONG_FIELD
// beside the same store and load on a plain array of cells, and ns per
// instance slot taken, filled and freed beside malloc/free of the same sizes
// (a 24-byte entry and 16 cells of 8 bytes), over 10^5 cycles each.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <chrono>

#include "benchclock.h"
#include "benchtable.h"
#include "ob/oballoc.h"
#include "ob/obcomplx.h"
#include "ob/objapi.h"
#include "ob/obgrplst.h"
#include "fn/fnexports.h"

// The window layer is not loaded in this program.

namespace {

using benchclock::Clock;
using benchclock::ns_per;
using benchclock::sink;
constexpr uint32_t kCycles = 100000;
constexpr uint16_t kFields = 16;

struct Bench {
  StgContext* storage = KVSTG_BEGIN(0);
  ObContext* ctx = OB_MGR_INIT(nullptr, storage);
  int16_t group = -1;
  ObComplexTable* table = nullptr;
  Bench() {
    StgPoolId pool = ob_new_subpool(ctx);
    auto* g = (ObGroup*)KVSTG_ALLOC(storage, sizeof(ObGroup), pool);
    memset(g, 0, sizeof *g);
    g->id = -1;
    g->pool = pool;
    g->complex = table = ob_init_complex(ctx, 10, pool);
    group = ob_add_grouplist_node(ctx, g, OB_ACCESS_FULL, 0, OB_LOCK_NONE, "win_bench.win", "bench.kvl");
  }
  ~Bench() {
    OB_MGR_TERMINATE(ctx);
    KVSTG_END(storage);
  }
  int16_t instance() {
    uint16_t slot = ob_add_complex(ctx, table);
    auto* fields = (OtValue*)KVSTG_ALLOC(storage, 8u * kFields, table->pool);
    for (uint16_t i = 0; i < kFields; ++i) ob_init_value_cell(&fields[i], OT_TYPE_LONG, OT_FLAGS_INT32);
    OtValue cell{OT_FLAGS_POINTER, 0x8001, {0}};
    cell.data.ptr = fields;
    ob_complex_fill_instance(slot, 0, kFields, &cell, -1, -1, table);
    return (int16_t)(slot | OB_SLOT_GROUP_LEVEL);
  }
};

}  // namespace

int main() {
  using benchtable::Side;
  Bench b;
  int16_t slot = b.instance();
  const std::string cycles = "cycles " + std::to_string(kCycles);
  // A warm-up run binds the library's entries and touches the pages.
  Side fields = [&](std::string& r) {
    uint32_t sum = 0;
    Clock::time_point t0 = Clock::now();
    for (uint32_t i = 0; i < kCycles; ++i) {
      uint16_t f = (uint16_t)(i % kFields);
      OB_SET_LONG_FIELD(b.ctx, slot, b.group, f, (int32_t)i);
      sum += (uint32_t)OB_GET_LONG_FIELD(b.ctx, slot, b.group, f);
    }
    double t = benchtable::seconds_since(t0);
    r = "sum " + std::to_string(sum);
    return t;
  };
  auto* plain_cells = (OtValue*)malloc(8u * kFields);
  memset(plain_cells, 0, 8u * kFields);
  Side plain = [&](std::string& r) {
    uint32_t sum = 0;
    Clock::time_point t0 = Clock::now();
    for (uint32_t i = 0; i < kCycles; ++i) {
      OtValue* v = &plain_cells[i % kFields];
      v->data.i32 = (int32_t)i;
      v->flags &= (uint16_t)~OT_FLAG_NULL;
      sum += *(volatile uint32_t*)&plain_cells[i % kFields].data.u32;
    }
    double t = benchtable::seconds_since(t0);
    r = "sum " + std::to_string(sum);
    return t;
  };
  Side slots = [&](std::string& r) {
    Clock::time_point t0 = Clock::now();
    for (uint32_t i = 0; i < kCycles; ++i) {
      int16_t s = b.instance();
      ob_complex_freeslot(b.ctx, s, b.group);
    }
    double t = benchtable::seconds_since(t0);
    r = cycles;
    return t;
  };
  Side by_malloc = [&](std::string& r) {
    Clock::time_point t0 = Clock::now();
    for (uint32_t i = 0; i < kCycles; ++i) {
      void* entry = malloc(24);
      void* cells = malloc(8u * kFields);
      *(volatile char*)entry = 1;
      *(volatile char*)cells = 1;
      free(cells);
      free(entry);
    }
    double t = benchtable::seconds_since(t0);
    r = cycles;
    return t;
  };
  std::string ignored;
  fields(ignored);
  slots(ignored);
  printf("instance fields and slots, %u cycles a round\n", kCycles);
  benchtable::head();
  benchtable::compare("field set+get (OB_SET/GET_LONG_FIELD)", kCycles, fields, "plain array store+load", plain);
  benchtable::compare("instance slot take+fill+free", kCycles, slots,
                      "malloc/free 24 + " + std::to_string(8u * kFields) + " bytes", by_malloc);
  free(plain_cells);
  printf("(table capacity after the run %u)\n", (unsigned)b.table->capacity);
  return benchtable::status();
}
