// fnevtfunc: the event functions PostEvent and TriggerEvent.  A script
// raises an event of an object by its script name or by a value of the
// trigger-event enumeration, with an optional word and long parameter that
// the event's script sees in the Message object.  TriggerEvent runs the
// event at once; PostEvent queues it as the private message 0x805 and the
// event runs when a message loop of the task (or the target window's
// procedure) takes it.
//
// FnEventRequest (23 bytes, zero-filled in the engine context's storage):
//   0 engine context   4 target instance   8 enumeration value (0: by name)
//  10 event name (owned copy, null when given by value)
//  14 event number (token of a name, event index of a value)
//  16 flags (bit 0 parameters given, bit 1 the long parameter is an owned text)
//  17 word parameter  19 long parameter (the text's address with bit 1)
//
// Posted requests.  A posted request lives in a table of its run; the
// message carries in its lParam the request's id (low word) and the run's
// id (high word), never an address.  A 0x805 message runs a request only
// when its run is a live run of the receiving task, the request is still in
// that run's table and its target instance still exists; anything else is
// dropped.  The end of a run (teardown, restart) frees what it left pending.
//
// The trigger table: {system class, enumeration value, event index}, 284
// rows; for each class its values in ascending order map to event indexes
// 2, 3, 4 ... in that order.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "fn/fncontext.h"

#ifdef __cplusplus
extern "C" {
#endif

#define FN_MSG_POSTED_EVENT 0x0805

#pragma pack(push, 1)
typedef struct FnEventRequest {
  RtEngineContext* engine;
  ObInstId target;
  uint16_t enumValue;
  char* name;
  uint16_t eventNumber;
  uint8_t flags;
  uint16_t wordParm;
  uint32_t longParm;
} FnEventRequest;
#pragma pack(pop)

#ifdef __cplusplus
static_assert(sizeof(FnEventRequest) == 23 && offsetof(FnEventRequest, name) == 10 &&
                  offsetof(FnEventRequest, flags) == 16 && offsetof(FnEventRequest, longParm) == 19,
              "FnEventRequest layout");
#endif

enum { FN_EVREQ_PARMS = 1, FN_EVREQ_TEXT = 2 };

// The number of rows of the trigger table, and its event index of the pair
// (0xFFFF when the class has no such value).
uint16_t fn_trigger_count(void);
uint16_t fn_trigger_event(uint16_t system_class, uint16_t value);

// A new request from the current built-in call's target and arguments; null
// when an argument (or the target) is null or memory failed.
FnEventRequest* fn_event_request_build(RtEngineContext* engine, uint16_t count);
// 1 with the event number filled; 0 after freeing the request.
int16_t fn_event_request_resolve(RtEngineContext* engine, FnEventRequest* request);
// Queues the request for its target's window (or as a thread message of the
// task while a response window is open or the target has no window);
// nonzero when posted.  A request not posted stays the caller's.
int16_t fn_event_request_post(RtEngineContext* engine, FnEventRequest* request);
// 2 for null; 0 when suspended; else the engine's result.  Frees the request.
int16_t fn_event_request_run(FnEventRequest* request);
// Frees a request with its name and text parameter.
void fn_event_request_free(FnEventRequest* request);
// The 0x805 message's lParam: runs the request it names (see above); 1 when
// a request ran.
int16_t fn_event_request_run_posted(uint32_t lparam);
// Frees every request the run left pending.
void fn_event_requests_free(uint16_t run);
// The number of requests the run has pending.
uint16_t fn_event_requests_pending(uint16_t run);

#ifdef __cplusplus
}
#endif
