// Data pipelines (see fn/fnpipeline.h): least form.
#include "fn/fnpipeline.h"

namespace {
uint32_t g_loads = 0;
}

extern "C" {

int16_t fn_pipeline_load_source(RtEngineContext*, ObInstId) {
  ++g_loads;
  return 0;
}

uint32_t fn_pipeline_load_count(void) { return g_loads; }

}  // extern "C"
