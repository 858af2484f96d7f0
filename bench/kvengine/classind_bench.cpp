// Class indirection over an 8-level hierarchy spread over 8 groups (level
// k's parent an external class of group k-1, and a control of the root
// reached through a secondary class of the leaf's group), in the same
// process: ns per OB_CLASS_INDIRECT of an external and of a secondary class,
// ns per walk of the whole chain (OB_IS_AN_ANCESTOR of the leaf and the
// root), beside a std::unordered_map lookup of the same class names (name to
// group and class id) made in the same run.
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <chrono>
#include <string>
#include <unordered_map>
#include <vector>

#include "benchclock.h"
#include "benchtable.h"
#include "ob/obancest.h"
#include "ob/oballoc.h"
#include "ob/obclass.h"
#include "ob/obconst.h"
#include "ob/obglbsym.h"
#include "ob/objapi.h"
#include "ob/obgrplst.h"
#include "ob/typedefs.h"
#include "objmgr/tests/typedefs_groups.h"

namespace {

using benchclock::Clock;
using benchclock::ns_per;
using benchclock::sink;
constexpr uint32_t kCycles = 200000;
constexpr int kLevels = 8;

struct Bench {
  StgContext* storage = KVSTG_BEGIN(0);
  ObContext* ctx = OB_MGR_INIT(nullptr, storage);
  std::vector<ObGroup*> groups;
  std::vector<uint16_t> classes;    // level k's class in its own group
  std::vector<uint16_t> externals;  // level k's parent as seen in group k
  uint16_t secondary = OB_NO_CLASS; // the root's control, seen from the leaf's group
  ~Bench() {
    OB_MGR_TERMINATE(ctx);
    KVSTG_END(storage);
  }
  ObGroup* group(const std::string& name) { return typedefs_groups::make(ctx, name.c_str(), "bench.kvl"); }
  void link(ObGroup* g) { typedefs_groups::link(g); }
  bool build() {
    uint16_t status = 0;
    for (int k = 0; k < kLevels; ++k) {
      std::string name = "win_level" + std::to_string(k);
      ObGroup* g = group(name);
      uint16_t parent = OB_NO_CLASS;
      if (k > 0) {
        std::string up = "win_level" + std::to_string(k - 1);
        parent = OB_ADD_EXTERNAL_CLASS_REF(ctx, up.c_str(), g, groups[k - 1]->id, classes[k - 1], 2, &status);
        link(g);
      }
      uint16_t c = OB_TYPE_DECLARE(ctx, g, name.c_str(), 2, OB_TYPE_KIND_CLASS, parent, OB_NO_CLASS, &status);
      if (c == OB_NO_CLASS) return false;
      OB_ADD_GLBSYM_CLASS(ctx, g, name.c_str(), 1, 0, g->id, c, OB_NO_CLASS);
      groups.push_back(g);
      classes.push_back(c);
      externals.push_back(parent);
      if (k == 0) OB_TYPE_DECLARE(ctx, g, "btn_ok", 2, OB_TYPE_KIND_CLASS, OB_NO_CLASS, c, &status);
    }
    ObGroup* leaf = groups.back();
    uint16_t root = OB_GET_LOCAL_CLASS(ctx, leaf, "win_level0", 2, &status);
    link(leaf);
    secondary = OB_DECL_INDIRECT_SEC_CLASS(ctx, leaf, "win_level0", "btn_ok", &status);
    return root != OB_NO_CLASS && secondary != OB_NO_CLASS;
  }
};

}  // namespace

int main() {
  Bench b;
  if (!b.build()) {
    fprintf(stderr, "classind_bench: the hierarchy could not be built\n");
    return 1;
  }
  ObGroup* leaf = b.groups.back();
  uint16_t parent = b.externals.back();

  // The same names through a hash map: name -> (group id, class id).
  std::unordered_map<std::string, uint32_t> map;
  std::vector<std::string> names;
  for (int k = 0; k < kLevels; ++k) {
    names.push_back("win_level" + std::to_string(k));
    map[names.back()] = OB_CLASS_HANDLE(b.groups[k]->id, b.classes[k]);
  }
  uint16_t status = 0;
  auto by_map = [&](uint32_t n) {
    return benchtable::loop(n, [&](uint32_t i) { sink = map.find(names[i % kLevels])->second; });
  };
  printf("class indirection over %d levels in %d groups (%u cycles a round)\n", kLevels, kLevels, kCycles);
  benchtable::head();
  benchtable::compare("OB_CLASS_INDIRECT, external class", kCycles, benchtable::loop(kCycles, [&](uint32_t) {
                        ObGroup* g = leaf;
                        uint16_t c = parent;
                        sink = OB_CLASS_INDIRECT(b.ctx, &g, &c) + c;
                      }),
                      "std::unordered_map find", by_map(kCycles));
  benchtable::compare("OB_CLASS_INDIRECT, secondary class", kCycles, benchtable::loop(kCycles, [&](uint32_t) {
                        ObGroup* g = leaf;
                        uint16_t c = b.secondary;
                        sink = OB_CLASS_INDIRECT(b.ctx, &g, &c) + c;
                      }),
                      "std::unordered_map find", by_map(kCycles));
  benchtable::compare("OB_IS_AN_ANCESTOR, leaf to root (" + std::to_string(kLevels - 1) + " parents)", kCycles / 10,
                      benchtable::loop(kCycles / 10, [&](uint32_t) {
                        sink = OB_IS_AN_ANCESTOR(b.ctx, leaf, b.classes.back(), b.groups.front(), b.classes.front(),
                                                 &status);
                      }),
                      "std::unordered_map find", by_map(kCycles / 10));
  return status == 1 && sink != 0xFFFFFFFFu ? benchtable::status() : 1;
}
