// The kvfuncs entries that kvengine calls, for programs that load kvengine
// without kvfuncs (tests, benchmarks, fuzz targets).  Each is weak: a program
// that wants to see the calls defines its own.
#include "fn/fnexports.h"

extern "C" {

__attribute__((weak)) int16_t FN_FIELDUPDATE(RtEngineContext*, ObInstId, uint16_t) { return 1; }
__attribute__((weak)) int16_t FN_FIELDITEMUPDATE(RtEngineContext*, ObInstId, uint16_t, uint32_t) {
  return 1;
}
__attribute__((weak)) int16_t FN_SYSEVTSRCH(const char*) { return -1; }
__attribute__((weak)) const char* FN_SYSEVTNAME(uint16_t) { return nullptr; }
__attribute__((weak)) int16_t FN_FIELDGETWN(ObContext*, ObInstId, void*) { return 1; }
__attribute__((weak)) int16_t FN_FIELDGETUO(ObContext*, ObInstId, void*) { return 1; }
__attribute__((weak)) int16_t FN_FIELDGETCTL(ObContext*, ObInstId, uint16_t, void*) { return 1; }
__attribute__((weak)) void* FN_CTLCREATEALL(RtEngineContext*, ObInstId, uint16_t) { return nullptr; }
__attribute__((weak)) void FN_CTLFREE(RtEngineContext*, void*) {}
__attribute__((weak)) void FN_CTLFREEALL(RtEngineContext*, void*) {}
__attribute__((weak)) int16_t FN_RTTERMINATE(RtEngineContext*, int16_t) { return 1; }
__attribute__((weak)) int16_t FN_RTSUSPEND(RtEngineContext*, int16_t) { return 1; }
__attribute__((weak)) int16_t FN_RTRESPCNT(RtEngineContext*) { return 0; }
__attribute__((weak)) int16_t FN_SYSFUNCCALL(RtEngineContext*, uint16_t, uint16_t) { return 1; }
__attribute__((weak)) int16_t FN_SYSFUNCCOUNT(void) { return 0; }
__attribute__((weak)) const char* FN_SYSFUNCNAME(uint16_t) { return nullptr; }

}  // extern "C"
