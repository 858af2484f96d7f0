// fnpipeline: data pipelines, as the window runtime reaches them.  A
// pipeline object's definition (its source, field 2) is read into the
// object again when the field changes.
//
// Until the pipeline built-ins are built this is their least form: nothing
// is read; the calls are counted (fn_pipeline_load_count).
#pragma once
#include <stdint.h>

#include "ob/obcore.h"

#ifdef __cplusplus
extern "C" {
#endif

// Reads the pipeline's definition into the object again; 1 done, 0 not.
int16_t fn_pipeline_load_source(RtEngineContext* engine, ObInstId pipeline);
uint32_t fn_pipeline_load_count(void);

#ifdef __cplusplus
}
#endif
