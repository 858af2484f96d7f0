// What the window-runtime benchmarks share: a run on a library assembled
// from a kvasm text (storage, object manager in run mode, engine, functions
// context, show state of a run not from an executable), opened by start()
// and ended by end(), which also removes the library file.
#pragma once
#include <stdio.h>

#include <string>

#include "fn/fncontext.h"
#include "fn/fnlibinit.h"
#include "kvasm.h"
#include "kvutil/kvstg.h"
#include "ob/objapi.h"
#include "ob/obliblst.h"
#include "ob/typedefs.h"
#include "rt/rtengine.h"

namespace benchrun {

struct AsmRun {
  std::string lib;
  StgContext* storage = nullptr;
  ObContext* ob = nullptr;
  RtEngineContext* engine = nullptr;
  FnContext* fn = nullptr;
  // False (with a line on standard error) when the text does not assemble.
  bool start(const std::string& text, const char* library) {
    lib = library;
    remove(lib.c_str());
    storage = KVSTG_BEGIN(0);
    ob = OB_MGR_INIT(nullptr, storage);
    std::string error;
    if (!kvasm_assemble(ob, text, lib, &error)) {
      fprintf(stderr, "assembly failed: %s\n", error.c_str());
      return false;
    }
    if (ob->typedef_group) OB_CLOSE_TYPEDEF_GROUP(ob);
    char* paths[1] = {lib.data()};
    OB_SET_LIBLIST(ob, paths, 1);
    OB_OPEN_TYPEDEF_GROUP(ob, OB_TYPES_LIBRARY, OB_TYPES_GROUP, 0);
    ob->mode = OB_MODE_RUN_EXE;
    engine = RT_INIT(ob, storage);
    ob->engine = engine;
    fn = FN_INIT(engine, storage, fn_library_instance());
    fn->showState = 0xFFFF;
    return true;
  }
  void end() {
    FN_UNINIT(engine);
    RT_TERMINATE(engine);
    if (ob->typedef_group) OB_CLOSE_TYPEDEF_GROUP(ob);
    OB_MGR_TERMINATE(ob);
    KVSTG_END(storage);
    remove(lib.c_str());
  }
};

}  // namespace benchrun
