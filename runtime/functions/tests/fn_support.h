// A run's contexts for the tests of the window runtime: storage, object
// manager, engine context and functions context.
#pragma once
#include <gtest/gtest.h>

#include "fn/fncontext.h"
#include "fn/fnlibinit.h"
#include "kvutil/kvstg.h"
#include "ob/objapi.h"
#include "rt/rtengine.h"

namespace fntest {

struct Run {
  StgContext* storage = KVSTG_BEGIN(0);
  ObContext* ob = OB_MGR_INIT(nullptr, storage);
  RtEngineContext* engine = RT_INIT(ob, storage);
  FnContext* fn = FN_INIT(engine, storage, fn_library_instance());
  ~Run() {
    if (engine->fn_context) FN_UNINIT(engine);
    RT_TERMINATE(engine);
    if (ob->typedef_group) OB_CLOSE_TYPEDEF_GROUP(ob);
    OB_MGR_TERMINATE(ob);
    KVSTG_END(storage);
  }
};

}  // namespace fntest
