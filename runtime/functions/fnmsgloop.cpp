// The run's message loops (see fn/fnmsgloop.h).
#include "fn/fnmsgloop.h"

#include "fn/fncontext.h"
#include "fn/fnevtfunc.h"
#include "fn/fnrunctl.h"
#include "win16/accel.h"
#include "win16/mdi.h"
#include "win16/message.h"

namespace {

// Pulls messages for the task until WM_QUIT and offers each one in turn to the posted-event
// runner, the accelerator tables, the MDI system keys and last the ordinary translate and
// dispatch. The run's own loop finds its windows in the context, the form run's loop finds them
// through its request. Both return the quit message's wParam cut to 16 bits.
bool posted_event(const MSG& msg) { return !msg.hwnd && msg.message == FN_MSG_POSTED_EVENT; }

}  // namespace

extern "C" {

int16_t fn_message_loop(RtEngineContext* engine) {
  FnContext* fn = fn_context(engine);
  if (!fn) return 0;
  ++fn->loopCount;
  MSG msg;
  while (GetMessage(&msg, 0, 0, 0)) {
    // Such a message has no window, so DispatchMessage could deliver it nowhere; it must be taken
    // here.
    if (posted_event(msg)) {
      fn_event_request_run_posted(static_cast<uint32_t>(msg.lParam));
      continue;
    }
    // Fetched anew for each message, because the events and window procedures run in between may
    // change the active window.
    fn = fn_context(engine);
    if (fn && fn->activeWindow && fn->accelerators &&
        TranslateAccelerator(fn->activeWindow, fn->accelerators, &msg))
      continue;
    if (fn && fn->activeWindow && fn->mdiClient && TranslateMDISysAccel(fn->mdiClient, &msg)) continue;
    TranslateMessage(&msg);
    DispatchMessage(&msg);
  }
  return static_cast<int16_t>(msg.wParam);
}

int16_t FN_RUNMESSAGELOOP(RtEngineContext* engine) { return fn_message_loop(engine); }

int16_t fn_form_message_loop(RtEngineContext* engine, FnRunFormRequest* request) {
  MSG msg;
  for (;;) {
    if (!GetMessage(&msg, 0, 0, 0)) {
      // Only the quit of a live form run of this task ends that run.
      uint32_t id = static_cast<uint32_t>(msg.lParam);
      // An id above 0xFFFF counts as 0, not as its low word: 0x10005 must not end run 5.
      uint16_t run = id <= 0xFFFFu ? static_cast<uint16_t>(id) : 0;
      RtEngineContext* ended = nullptr;
      if (fn_run_is_live_form(run) && fn_run_of_id(run, &ended)) fn_form_run_end(ended ? ended : engine);
      return static_cast<int16_t>(msg.wParam);
    }
    if (posted_event(msg)) {
      fn_event_request_run_posted(static_cast<uint32_t>(msg.lParam));
      continue;
    }
    if (request) {
      if (request->acceleratorFlag && *request->acceleratorFlag && request->currentAccelerators &&
          *request->currentAccelerators && TranslateAccelerator(request->frame, *request->currentAccelerators, &msg))
        continue;
      if (request->mdiClient && TranslateMDISysAccel(request->mdiClient, &msg)) continue;
      if (request->frame && request->secondAccelerators &&
          TranslateAccelerator(request->frame, request->secondAccelerators, &msg))
        continue;
    }
    TranslateMessage(&msg);
    DispatchMessage(&msg);
  }
}

}  // extern "C"
