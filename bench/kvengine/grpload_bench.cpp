// Loading one group from its library entry on demand: a group of 200
// classes (chains of 10, each class deriving from the one before), 5000
// symbols and a 60 KB constant pool, saved once; then, in the same process,
// microseconds per load (OB_RESTORE_GROUP and OB_GROUP_DATA_SRCH) with the
// script index tables restored from the stored tables, beside the same load
// followed by rebuilding every class's index tables from its ancestors.
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "benchclock.h"
#include "benchtable.h"
#include "ob/oballoc.h"
#include "ob/obconst.h"
#include "ob/obevlook.h"
#include "ob/obfnlook.h"
#include "ob/obglbsym.h"
#include "ob/obgrpio.h"
#include "ob/obio.h"
#include "ob/objapi.h"
#include "ob/obliblst.h"
#include "ob/oblksym.h"
#include "ob/obsyscls.h"
#include "ob/typedefs.h"
#include "win16/module.h"

namespace {

using benchclock::Clock;
constexpr uint32_t kLoads = 200;
constexpr int kClasses = 200, kSymbols = 5000, kSetSymbols = 3000, kPoolBytes = 60 * 1024;

struct Bench {
  StgContext* storage = KVSTG_BEGIN(0);
  ObContext* ctx = OB_MGR_INIT(nullptr, storage);
  std::string lib;
  int16_t id = OB_NO_GROUP;
  ~Bench() {
    OB_MGR_TERMINATE(ctx);
    KVSTG_END(storage);
    if (!lib.empty()) unlink(lib.c_str());
  }
  bool make_library() {
    char tmpl[] = "/tmp/grpload.XXXXXX";
    int fd = mkstemp(tmpl);
    if (fd < 0) return false;
    close(fd);
    unlink(tmpl);
    lib = std::string(tmpl) + ".kvl";
    HINSTANCE m = LoadLibrary("KVLIBMGR.DLL");
    if (m < 32) return false;
    auto create = (int16_t(*)(LPVOID, LPCSTR, LPCSTR))GetProcAddress(m, MAKEINTRESOURCE(7));
    bool ok = create && create(nullptr, lib.c_str(), nullptr) == 0;
    FreeLibrary(m);
    char* paths[1] = {lib.data()};
    OB_SET_LIBLIST(ctx, paths, 1);
    return ok;
  }
  bool fail(const char* what, int i) {
    fprintf(stderr, "grpload_bench: %s %d\n", what, i);
    return false;
  }
  bool build() {
    id = OB_GROUP_DECLARE(ctx, lib.c_str(), "win_big", OB_SYSCLS_WINDOW);
    ObGroup* g = ob_group_by_id(ctx, id);
    if (!g) return false;
    uint16_t prev = OB_NO_CLASS;
    for (int i = 0; i < kClasses; ++i) {
      std::string name = "c_class" + std::to_string(i);
      uint16_t status = 0;
      uint16_t parent = i % 10 ? prev : OB_NO_CLASS;
      prev = OB_TYPE_DECLARE(ctx, g, name.c_str(), 2, OB_TYPE_KIND_CLASS, parent, OB_NO_CLASS, &status);
      if (prev == OB_NO_CLASS) return fail("class", i);
    }
    // A symbol set holds at most 4095 entries: the rest are global variables
    // (whose names go into the group's constant pool).
    for (int i = 0; i < kSymbols; ++i) {
      std::string name = "s" + std::to_string(i);
      uint16_t st = 0;
      bool ok = i < kSetSymbols ? ob_looksym_declare(ctx, &st, name.c_str(), &g->symbols) != OB_NO_INDEX
                                : OB_ADD_GLBSYM_VAR(ctx, g, name.c_str(), 1, 7, 0) != OB_NO_INDEX;
      if (!ok) return fail("symbol", i);
    }
    char block[1024];
    memset(block, 'k', sizeof block);
    uint32_t have = g->pool_rec->data_length;
    while (have + sizeof block <= (uint32_t)kPoolBytes) {
      if (OB_ADD_CONST_DATA(ctx, g->pool_rec, block, 0, sizeof block, sizeof block) == 0xFFFFu) return false;
      have = g->pool_rec->data_length;
    }
    rebuild(g);
    return OB_GROUP_SAVE(ctx, id, lib.c_str(), 0) == 1 || fail("save", 0);
  }
  // Every class's index tables built from its ancestors.
  void rebuild(ObGroup* g) {
    ObTypeDescriptor* d = g->typedef_rec->types;
    for (uint16_t i = 0; i < d->entry_count; ++i) {
      ObClassEntry* e = &d->entries[i];
      if (!e->record || !e->body || OB_TYPEREC_KIND(e->record->flags) != OB_TYPE_KIND_CLASS) continue;
      ob_build_event_index_table(ctx, g, e);
      ob_build_func_index_table(ctx, g, e);
    }
  }
  double load_us(bool rebuild_tables) {
    auto t0 = Clock::now();
    for (uint32_t n = 0; n < kLoads; ++n) {
      OB_RESTORE_GROUP(ctx, id);
      ObGroup* g = OB_GROUP_DATA_SRCH(ctx, id);
      if (!g) return -1;
      if (rebuild_tables) rebuild(g);
      benchclock::sink = g->pool_rec->data_length;
    }
    return benchclock::ns_per(t0, kLoads) / 1000.0;
  }
};

}  // namespace

int main() {
  Bench b;
  if (!b.make_library() || !b.build()) {
    fprintf(stderr, "grpload_bench: the group could not be built\n");
    return 1;
  }
  ObGroup* g = ob_group_by_id(b.ctx, b.id);
  printf("group: %u classes, %u symbols + %u global symbols, %u constant bytes\n",
         (unsigned)g->typedef_rec->types->entry_count, (unsigned)g->symbols.lookup->count,
         (unsigned)g->glbsym->count, (unsigned)g->pool_rec->data_length);
  b.load_us(false);  // warm the file cache
  auto side = [&](bool rebuild_tables) {
    return [&b, rebuild_tables](std::string& r) {
      double us = b.load_us(rebuild_tables);
      r = us < 0 ? "the group did not load" : "loads " + std::to_string(kLoads);
      return us < 0 ? -1.0 : us * kLoads / 1e6;
    };
  };
  benchtable::head();
  benchtable::compare("group load, index tables restored from the stored tables", kLoads, side(false),
                      "index tables rebuilt from the ancestors", side(true));
  return benchtable::status();
}
