// The entries of kvfuncs that kvengine calls and whose own module (the
// window runtime's field updates) is not built yet.  Each is
// weak and answers what a run without windows answers, so that every entry
// kvengine needs is defined here; the module that builds one defines it
// without `weak` and its definition is the one linked.
#include "fn/fnexports.h"

extern "C" {

// No window shows the field: nothing to update.
__attribute__((weak)) int16_t FN_FIELDUPDATE(RtEngineContext*, ObInstId, uint16_t) { return 1; }
__attribute__((weak)) int16_t FN_FIELDITEMUPDATE(RtEngineContext*, ObInstId, uint16_t, uint32_t) { return 1; }

}  // extern "C"
