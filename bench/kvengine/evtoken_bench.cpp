// Event lookups over an 8-level class hierarchy, in the same process: ns
// per event index by token through ob_type_eventtoken_ref (three tokens
// that stay in the class's token cache, and eight that always miss it and
// walk the ancestors), and by name through OB_TYPE_EVENT_REF, beside a
// std::unordered_map lookup of the same eight names, over 10^6 lookups each.
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <chrono>
#include <string>
#include <unordered_map>

#include "benchclock.h"
#include "benchtable.h"
#include "ob/oballoc.h"
#include "ob/obconst.h"
#include "ob/obevents.h"
#include "ob/obglbsym.h"
#include "ob/objapi.h"
#include "ob/obgrplst.h"
#include "ob/typedefs.h"

namespace {

using benchclock::Clock;
using benchclock::ns_per;
using benchclock::sink;
constexpr uint32_t kLookups = 1000000;
constexpr int kLevels = 8;

struct Bench {
  StgContext* storage = KVSTG_BEGIN(0);
  ObContext* ctx = OB_MGR_INIT(nullptr, storage);
  ObGroup* group = nullptr;
  uint16_t leaf = OB_NO_CLASS;
  char names[kLevels][16];

  // Classes c0 (the root) .. c7, each declaring one event ev_level<k> bound
  // to token 100 + k.
  Bench() {
    StgPoolId pool = ob_new_subpool(ctx);
    group = (ObGroup*)KVSTG_ALLOC(storage, sizeof(ObGroup), pool);
    memset(group, 0, sizeof *group);
    group->id = -1;
    group->pool = pool;
    group->pool_rec = ob_init_conpool(ctx, 50, pool);
    group->name_ref = OB_ADD_CONST_DATA(ctx, group->pool_rec, "c7", 0, 1, 3);
    group->glbsym = ob_init_glbsym(ctx, 10, pool);
    group->typedef_rec = ob_init_typedef(ctx, 10, 20, pool);
    ob_add_grouplist_node(ctx, group, OB_ACCESS_FULL, 0, OB_LOCK_NONE, "c7.win", "bench.kvl");
    uint16_t parent = OB_NO_CLASS;
    for (int k = 0; k < kLevels; ++k) {
      char cls[8];
      snprintf(cls, sizeof cls, "c%d", k);
      snprintf(names[k], sizeof names[k], "ev_level%d", k);
      uint16_t status = 0;
      uint16_t id = OB_TYPE_DECLARE(ctx, group, cls, 2, OB_TYPE_KIND_CLASS, parent, OB_NO_CLASS, &status);
      OB_TYPE_INIT_PROCESS(ctx, group, id, 0);
      OB_TYPE_EVENT_DECL(ctx, group, names[k], (int16_t)(100 + k));
      OB_TYPE_DECL_PROCESS(ctx, group, id);
      parent = id;
    }
    leaf = parent;
  }
  ~Bench() {
    OB_MGR_TERMINATE(ctx);
    KVSTG_END(storage);
  }
};

}  // namespace

namespace {

// A side summing the event indexes of kLookups lookups.
template <class F>
benchtable::Side summing(F lookup) {
  return [lookup](std::string& r) {
    uint32_t sum = 0;
    Clock::time_point t0 = Clock::now();
    for (uint32_t i = 0; i < kLookups; ++i) sum += lookup(i);
    double t = benchtable::seconds_since(t0);
    r = "index sum " + std::to_string(sum);
    return t;
  };
}

}  // namespace

int main() {
  Bench b;
  std::unordered_map<std::string, uint16_t> map;
  for (int k = 0; k < kLevels; ++k) map.emplace(b.names[k], (uint16_t)(2 + k));
  uint32_t check = 0;
  // Both ways give the same event indexes.
  for (int k = 0; k < kLevels; ++k) {
    int16_t token = 0;
    if (OB_TYPE_EVENT_REF(b.ctx, b.group, b.leaf, b.names[k], &token) == map[b.names[k]] &&
        ob_type_eventtoken_ref(b.ctx, b.group, b.leaf, token) == map[b.names[k]])
      ++check;
  }
  auto by_map = [&](int first, int levels) {
    return summing([&, first, levels](uint32_t i) { return (uint32_t)map.find(b.names[first + i % levels])->second; });
  };
  printf("event indexes, %u lookups a round over %d levels; %u of %d indexes agree\n", kLookups, kLevels, check,
         kLevels);
  benchtable::head();
  benchtable::compare("event index by token, cache hit (3 tokens)", kLookups, summing([&](uint32_t i) {
                        return (uint32_t)ob_type_eventtoken_ref(b.ctx, b.group, b.leaf, (int16_t)(105 + i % 3));
                      }),
                      "std::unordered_map<std::string>", by_map(5, 3));
  benchtable::compare("event index by token, cache miss (8 levels)", kLookups, summing([&](uint32_t i) {
                        return (uint32_t)ob_type_eventtoken_ref(b.ctx, b.group, b.leaf, (int16_t)(100 + i % kLevels));
                      }),
                      "std::unordered_map<std::string>", by_map(0, kLevels));
  benchtable::compare("event index by name (OB_TYPE_EVENT_REF)", kLookups, summing([&](uint32_t i) {
                        int16_t token = 0;
                        return (uint32_t)OB_TYPE_EVENT_REF(b.ctx, b.group, b.leaf, b.names[i % kLevels], &token);
                      }),
                      "std::unordered_map<std::string>", by_map(0, kLevels));
  return check == (uint32_t)kLevels ? benchtable::status() : 1;
}
