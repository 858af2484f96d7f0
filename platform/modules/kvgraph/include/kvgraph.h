// The graph and OLE engine stand-in (kvgraph).  It records every call made
// to it, one line each ("503" for the clean-up of a run), which a test reads
// through the export KVGRAPH_LOG (by name) and clears with KVGRAPH_LOG_CLEAR.
#pragma once
#include <stdint.h>

#define KG_ORD_CLEANUP 503  // a run's functions context is freed; no arguments

#ifdef __cplusplus
extern "C" {
#endif
void KG_CLEANUP(void);
const char* KVGRAPH_LOG(void);
void KVGRAPH_LOG_CLEAR(void);
#ifdef __cplusplus
}
#endif
