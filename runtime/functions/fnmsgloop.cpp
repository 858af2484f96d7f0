// The run's message loop (see fn/fnmsgloop.h).
#include "fn/fnmsgloop.h"

#include "fn/fncontext.h"
#include "win16/accel.h"
#include "win16/mdi.h"
#include "win16/message.h"

extern "C" {

int16_t fn_message_loop(RtEngineContext* engine) {
  FnContext* fn = fn_context(engine);
  if (!fn) return 0;
  ++fn->loopCount;
  MSG msg;
  while (GetMessage(&msg, 0, 0, 0)) {
    // Posted script events (a thread message 0x805) run with the event
    // functions; until they exist such a message is dropped.
    if (!msg.hwnd && msg.message == 0x0805) continue;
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

}  // extern "C"
