// The run-control exports.
#include "fn/fnrunctl.h"

#include "fn/fnexports.h"
#include "fn/fnwndrec.h"

extern "C" {

int16_t FN_RTACTIVE(RtEngineContext* engine) {
  FnContext* c = fn_context(engine);
  return c ? static_cast<int16_t>(c->runActive) : 0;
}

uint16_t FN_RTACTIVEWND(RtEngineContext* engine) {
  FnContext* c = fn_context(engine);
  return c && fn_ctl_count(engine) ? c->activeWindow : 0;
}

void FN_RTBROADCAST(RtEngineContext* engine, uint16_t class_id, uint16_t message, uint16_t wparam, uint32_t lparam) {
  fn_ctl_broadcast(engine, class_id, message, wparam, lparam);
}

int16_t FN_RTHANDLE(RtEngineContext* engine, uint16_t window) {
  return window && fn_ctl_find_by_hwnd(engine, window) ? 1 : 0;
}

FnInfoRec* FN_RTMENUINFO(RtEngineContext* engine, uint16_t* count) { return fn_menu_info(engine, count); }

FnInfoRec* FN_RTWNDINFO(RtEngineContext* engine, uint16_t* count) { return fn_window_info(engine, count); }

int16_t FN_RTRESPCNT(RtEngineContext* engine) {
  FnContext* c = fn_context(engine);
  return c ? static_cast<int16_t>(c->responseCount) : 0;
}

int16_t FN_RTSUSPEND(RtEngineContext* engine, int16_t flag) {
  FnContext* c = fn_context(engine);
  if (c) c->suspend = static_cast<uint16_t>(flag);
  return 1;
}

int16_t FN_RTSUSPENDED(RtEngineContext* engine) {
  FnContext* c = fn_context(engine);
  return c ? static_cast<int16_t>(c->suspend) : 0;
}

int16_t FN_RTTERMINATE(RtEngineContext* engine, int16_t flag) {
  fn_window_close_all(engine, static_cast<uint16_t>(flag));
  return 1;
}

uint16_t FN_RTWNDACCEL(uint16_t window) { return fn_wndrec_get_word(window, 2); }

void* FN_RTWNDPROP(uint16_t window, uint16_t selector) { return fn_ctldata_get(window, selector); }

}  // extern "C"
