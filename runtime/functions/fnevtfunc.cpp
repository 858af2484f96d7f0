// The event functions PostEvent and TriggerEvent (see fn/fnevtfunc.h).
#include "fn/fnevtfunc.h"

#include <string.h>

#include <array>
#include <map>

#include "engine/rtevent.h"
#include "fn/fnbuiltin.h"
#include "fn/fnevtdisp.h"
#include "fn/fnrunctl.h"
#include "fn/fnvalargs.h"
#include "kvutil/kvstg.h"
#include "ob/obappl.h"
#include "ob/obinst.h"
#include "ob/objapi.h"
#include "ob/obmanip.h"
#include "ob/obsyscls.h"
#include "ot/otargs.h"
#include "ot/otreturn.h"
#include "ot/otvalue.h"
#include "win16/message.h"
#include "win16/module.h"
#include "win16/task.h"
#include "win16/window.h"

namespace {

// The enumeration values of each group of classes; their event indexes are
// 2, 3, 4 ... in this order.
struct TriggerClasses {
  // A full array holds no terminator: the eleven classes that begin with 16456 and the thirty
  // values of class 16468 fill theirs to the last place.
  std::array<uint16_t, 11> classes;
  std::array<uint16_t, 30> values;
};

// Ends a list shorter than its array. The places behind it are zero, and zero is a real value of
// class 16469, so readers must stop here.
constexpr uint16_t kEnd = 0xFFFF;

constexpr TriggerClasses kTriggerGroups[] = {
    {{16462, kEnd}, {2, 18, 33, 64, kEnd}},
    {{16469, kEnd},
     {0, 1, 2, 3, 7, 9, 10, 11, 12, 13, 16, 17, 22, 29, 30, 31, 33, 34, 45, 46, 47, 48, 49, 50, 52, 62, 65, 66, kEnd}},
    {{16468, kEnd},
     {1, 4, 6, 8, 9, 10, 11, 12, 13, 14, 15, 19, 20, 21, 27, 34, 42, 43, 44, 45, 52, 53, 54, 55, 56, 58, 59, 63, 68,
      69}},
    {{16456, 16470, 16471, 16472, 16473, 16474, 16475, 16476, 16481, 16482, 16483}, {4, 8, kEnd}},
    {{16480, kEnd}, {4, 8, 39, 40, 41, kEnd}},
    {{16485, 16486, 16490, kEnd}, {1, 4, 8, 9, 10, 11, 12, 13, 15, 27, 34, 45, kEnd}},
    {{16487, 16488, 16500, 16508, kEnd}, {1, 4, 8, 10, 11, 12, 13, 15, 27, 34, 45, kEnd}},
    {{16489, kEnd}, {4, 8, 9, 10, 11, 12, 13, 15, 27, 28, 34, 45, 61, kEnd}},
    {{16492, kEnd}, {4, 8, 10, 11, 12, 13, 15, 24, 25, 27, 32, 34, 36, 37, 45, kEnd}},
    {{16494, kEnd}, {4, 8, 9, 10, 11, 12, 13, 15, 27, 34, 45, 61, kEnd}},
    {{16496, kEnd}, {1, 60, kEnd}},
    {{16497, 16503, 16506, kEnd}, {4, 8, 10, 11, 12, 13, 15, 27, 28, 34, 45, kEnd}},
    {{16504, kEnd}, {4, 8, 10, 11, 12, 13, 34, 45, kEnd}},
    {{16505, kEnd}, {4, 8, 10, 11, 12, 13, 15, 23, 26, 27, 32, 34, 35, 38, 45, kEnd}},
    {{16507, kEnd}, {1, 2, 4, 5, 8, 9, 10, 11, 12, 13, 15, 27, 34, 45, 51, 57, 70, kEnd}},
};

struct TriggerRow {
  uint16_t systemClass, value, event;
};

constexpr size_t kTriggerRows = 284;

constexpr std::array<TriggerRow, kTriggerRows> fn_trigger_rows() {
  std::array<TriggerRow, kTriggerRows> rows{};
  size_t n = 0;
  for (const TriggerClasses& g : kTriggerGroups)
    for (uint16_t c : g.classes) {
      if (c == kEnd) break;
      // Numbering restarts for each class and follows list position, so inserting a value shifts
      // the events behind it. For class 16489 the values 4, 8, 9, 10 give events 2, 3, 4, 5; class
      // 16492 has no 9, so there 10 gives 4.
      uint16_t event = 2;
      for (uint16_t v : g.values) {
        if (v == kEnd) break;
        // The bound keeps the write inside the array. Too small a row count would drop rows and
        // too large a one would leave zero rows at the end; the static_assert below excludes both.
        if (n < kTriggerRows) rows[n] = TriggerRow{c, v, event};
        ++n;
        ++event;
      }
    }
  return rows;
}

constexpr size_t fn_trigger_row_count() {
  size_t n = 0;
  for (const TriggerClasses& g : kTriggerGroups)
    for (uint16_t c : g.classes) {
      if (c == kEnd) break;
      for (uint16_t v : g.values) {
        if (v == kEnd) break;
        ++n;
      }
    }
  return n;
}
static_assert(fn_trigger_row_count() == kTriggerRows, "the trigger table has 284 rows");

constexpr std::array<TriggerRow, kTriggerRows> kTrigger = fn_trigger_rows();

// The requests each run has posted and not run yet, by request id.
struct Pending {
  // Owns its requests: an entry is taken out before its request is run or freed.
  std::map<uint16_t, FnEventRequest*> requests;
  // The id given out last; starting from 0 makes the first id 1.
  uint16_t last = 0;
};

std::map<uint16_t, Pending>& pending_runs() {
  // Entries appear with the first post of a run. The other functions use find, so asking about an
  // unknown run adds nothing.
  static std::map<uint16_t, Pending> m;
  return m;
}

constexpr uint16_t kStorageKindShift = 10;

// Reads the number by the storage kind in bits 10 to 12 of the flags. Kind 1 is a signed 16-bit
// word, so 0xFFFF becomes -1; kind 2 is a real cut toward zero, so 2.9 becomes 2; other kinds take
// the 32 bits as they are.
int32_t value_as_long(const OtValue* v) {
  switch ((v->flags >> kStorageKindShift) & 7u) {
    case 1: return static_cast<int16_t>(v->data.w[0]);
    case 2: return static_cast<int32_t>(v->data.real);
    default: return static_cast<int32_t>(v->data.u32);
  }
}

bool is_null(const OtValue* v) { return !v || (v->flags & OT_FLAG_NULL); }

// The text of a string value, wherever it is kept (a block of the cell, a
// constant of the pool).
const char* value_text(ObContext* ob, OtValue* v) {
  const char* text = reinterpret_cast<const char*>(static_cast<uintptr_t>(OT_GET_VALPTR(ob, v)));
  return text ? text : "";
}

// Null text is copied as an empty string, so a null result means only that the allocation failed.
char* copy_text(StgContext* storage, const char* text) {
  size_t n = strlen(text ? text : "") + 1;
  auto* c = static_cast<char*>(KVSTG_ALLOC(storage, static_cast<uint32_t>(n), 0));
  if (c) memcpy(c, text ? text : "", n);
  return c;
}

bool instance_exists(RtEngineContext* engine, ObInstId inst) {
  ObGroup* g = nullptr;
  return OB_INST_SLOT(inst) != -1 &&
         ob_get_obinst_class(engine->ob, OB_INST_GROUP(inst), OB_INST_SLOT(inst), &g) != OB_NO_CLASS && g;
}

// The window a posted request goes to: the target's own window, or the
// window its control lies in; 0 when none.
HWND target_window(RtEngineContext* engine, ObInstId target) {
  FnControlRec* r = fn_ctl_find_by_object(engine, target);
  // Climbs from the control through its parents; the limit of 64 steps ends the walk even if the
  // parent links form a circle.
  for (int depth = 0; r && depth < 64; ++depth) {
    if (r->classId == OB_SYSCLS_WINDOW) return r->window;
    r = r->parent ? fn_ctl_find_by_hwnd(engine, r->parent) : nullptr;
  }
  return 0;
}

}  // namespace

extern "C" {

uint16_t fn_trigger_count(void) { return static_cast<uint16_t>(kTriggerRows); }

uint16_t fn_trigger_event(uint16_t system_class, uint16_t value) {
  // The table's events start at 2 and stay small, so 0xFFFF can't be mistaken for one. Class 16496
  // with value 60 gives 3.
  for (const TriggerRow& r : kTrigger)
    if (r.systemClass == system_class && r.value == value) return r.event;
  return 0xFFFF;
}

void fn_event_request_free(FnEventRequest* r) {
  if (!r || !r->engine) return;
  StgContext* storage = r->engine->storage;
  if (r->name) KVSTG_FREE(storage, r->name);
  // longParm is an address only under the text flag; otherwise it is a plain number and must not
  // be freed. It is zero when the text copy failed.
  if ((r->flags & FN_EVREQ_TEXT) && r->longParm)
    KVSTG_FREE(storage, reinterpret_cast<void*>(static_cast<uintptr_t>(r->longParm)));
  KVSTG_FREE(storage, r);
}

// Takes the target, then the event, word and long arguments; count includes the event but not the
// target. Returns a request the caller owns, or null for a null argument or a failed allocation.
FnEventRequest* fn_event_request_build(RtEngineContext* engine, uint16_t count) {
  if (!engine || !count) return nullptr;
  ObContext* ob = engine->ob;
  ObInstId target = OB_INST_ID(OB_NO_GROUP, -1);
  uint16_t target_null = 0;
  OT_GET_CURR_OBINST_EXPR(ob, &target, &target_null);
  OtValue* event = OT_GET_NEXT_EVALED_ARG(ob);
  bool null = target_null || OB_INST_SLOT(target) == -1 || is_null(event);
  // A string names the event; any other type is read as an enumeration value from its low word.
  bool by_name = event && event->type == OT_TYPE_STRING;
  const char* name = by_name && !is_null(event) ? value_text(ob, event) : nullptr;
  uint16_t value = event && !by_name ? event->data.w[0] : 0;
  uint16_t word = 0;
  uint32_t along = 0;
  uint8_t flags = 0;
  const char* text = nullptr;
  if (count > 1) {
    uint16_t word_null = 0;
    word = static_cast<uint16_t>(OT_GET_LONGARG(ob, &word_null));
    null = null || word_null;
    flags |= FN_EVREQ_PARMS;
    if (count > 2) {
      OtValue* l = OT_GET_NEXT_EVALED_ARG(ob);
      null = null || is_null(l);
      if (l && !is_null(l)) {
        if (l->type == OT_TYPE_STRING) {
          text = value_text(ob, l);
          flags |= FN_EVREQ_TEXT;
        } else {
          along = static_cast<uint32_t>(value_as_long(l));
        }
      }
    }
  }
  // Nothing is allocated until all arguments have been read, so this exit has nothing to release.
  if (null) return nullptr;
  auto* r = static_cast<FnEventRequest*>(KVSTG_ALLOC(engine->storage, sizeof(FnEventRequest), 0));
  if (!r) return nullptr;
  // Zeroed pointers let fn_event_request_free handle a half-built request when one of the copies
  // below fails; it also needs the engine set.
  memset(r, 0, sizeof *r);
  r->engine = engine;
  r->target = target;
  r->enumValue = by_name ? 0 : value;
  r->flags = flags;
  r->wordParm = word;
  r->longParm = along;
  bool failed = false;
  if (by_name) failed = !(r->name = copy_text(engine->storage, name ? name : ""));
  if (flags & FN_EVREQ_TEXT) {
    // The request gets its own copy because a posted one runs after the call that supplied the
    // text has returned.
    char* copy = copy_text(engine->storage, text);
    failed = failed || !copy;
    r->longParm = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(copy));
  }
  if (failed) {
    fn_event_request_free(r);
    return nullptr;
  }
  return r;
}

// Turns the name or enumeration value into an event number. When none is found it frees the
// request, so after a 0 the caller must not touch it again.
int16_t fn_event_request_resolve(RtEngineContext* engine, FnEventRequest* r) {
  if (!engine || !r) return 0;
  ObContext* ob = engine->ob;
  uint16_t number = 0xFFFF;
  if (r->name) {
    ObClassHandle h = OB_GET_OBINST_CLASS_HNDL(ob, r->target);
    // The object manager folds the name to lower case itself.
    int16_t token = OB_GET_EVENT_TOKEN_ID(ob, static_cast<uint16_t>(h >> 16), static_cast<int16_t>(h & 0xFFFF), r->name);
    if (token != -1) number = static_cast<uint16_t>(token);
  } else {
    number = fn_trigger_event(OB_GET_OBINST_SYSTEM_CLASS(ob, r->target), r->enumValue);
  }
  if (number == 0xFFFF) {
    fn_event_request_free(r);
    return 0;
  }
  r->eventNumber = number;
  return 1;
}

// On success the pending map owns the request; on 0 it still belongs to the caller.
int16_t fn_event_request_post(RtEngineContext* engine, FnEventRequest* r) {
  FnContext* fn = fn_context(engine);
  if (!fn || !r) return 0;
  uint16_t run = fn_run_id(fn);
  Pending& p = pending_runs()[run];
  uint16_t id = p.last;
  do {
    // The cast wraps 65535 to 0, which is skipped, as are ids still waiting in this run.
    id = static_cast<uint16_t>(id + 1);
  } while (id == 0 || p.requests.count(id));
  p.last = id;
  // Without a window, or while responseCount is not zero, the message goes to the current task
  // instead.
  HWND window = fn->responseCount == 0 ? target_window(engine, r->target) : 0;
  // The id is the low word and the run the high word: id 3 of run 2 gives 0x00020003, which
  // fn_event_request_run_posted splits again.
  LPARAM lparam = static_cast<LPARAM>(MAKELONG(id, run));
  BOOL posted = window ? PostMessage(window, FN_MSG_POSTED_EVENT, 0, lparam)
                       : PostAppMessage(GetCurrentTask(), FN_MSG_POSTED_EVENT, 0, lparam);
  if (posted) p.requests[id] = r;
  return posted ? 1 : 0;
}

// Frees the request on every path, whether or not the event ran. Suspended dispatch also returns
// 0, so a caller that must tell the difference has to check first.
int16_t fn_event_request_run(FnEventRequest* r) {
  if (!r) return 2;
  RtEngineContext* engine = r->engine;
  FnContext* fn = fn_context(engine);
  int16_t result = 0;
  if (fn && !fn->suspend) {
    if ((r->flags & FN_EVREQ_PARMS) && fn_message_present(fn)) {
      ObContext* ob = engine->ob;
      int16_t s = OB_INST_SLOT(fn->messageObject), g = OB_INST_GROUP(fn->messageObject);
      OB_PUT_LONG_FIELD(ob, s, g, fn->messageFields, FN_MSG_WORDPARM, static_cast<int32_t>(r->wordParm));
      // For text this is the address of the request's own copy, valid only until the request is
      // freed below.
      OB_PUT_LONG_FIELD(ob, s, g, fn->messageFields, FN_MSG_LONGPARM, static_cast<int32_t>(r->longParm));
    }
    // A named event carries a token of the object manager, an enumerated one an index from the
    // trigger table; each needs its own call.
    result = static_cast<int16_t>(r->name ? RT_EVT_EXECUTE(engine, r->target, static_cast<int16_t>(r->eventNumber))
                                          : RT_EVT_HANDLER(engine, r->target, r->eventNumber));
  }
  fn_event_request_free(r);
  return result;
}

int16_t fn_event_request_run_posted(uint32_t lparam) {
  uint16_t id = LOWORD(lparam), run = HIWORD(lparam);
  RtEngineContext* engine = nullptr;
  // The message can arrive after its run has ended, or after its request was freed; both cases
  // return 0.
  if (!fn_run_of_id(run, &engine)) return 0;
  auto pr = pending_runs().find(run);
  if (pr == pending_runs().end()) return 0;
  auto it = pr->second.requests.find(id);
  if (it == pr->second.requests.end()) return 0;
  FnEventRequest* r = it->second;
  // Removed before it runs, so that an event that posts again or ends the run can't reach this
  // request a second time.
  pr->second.requests.erase(it);
  // A target that died before its turn runs nothing.
  if (!instance_exists(r->engine, r->target)) {
    fn_event_request_free(r);
    return 0;
  }
  fn_event_request_run(r);
  return 1;
}

void fn_event_requests_free(uint16_t run) {
  auto pr = pending_runs().find(run);
  if (pr == pending_runs().end()) return;
  std::map<uint16_t, FnEventRequest*> requests;
  // The requests are moved out and the run's entry dropped before anything is freed. A second call
  // finds nothing, and a later post under this run number starts again at id 1.
  requests.swap(pr->second.requests);
  pending_runs().erase(pr);
  for (auto& [id, r] : requests) fn_event_request_free(r);
}

uint16_t fn_event_requests_pending(uint16_t run) {
  auto pr = pending_runs().find(run);
  return pr == pending_runs().end() ? 0 : static_cast<uint16_t>(pr->second.requests.size());
}

// ---- the built-ins -----------------------------------------------------------

int16_t fn_bi_postevent(RtEngineContext* engine, uint16_t count) {
  FnEventRequest* r = fn_event_request_build(engine, count);
  if (!r) {
    // A null argument or failed allocation gives a null result, while an event that can't be
    // resolved or posted gives a plain false.
    fn_return_int(engine, OT_TYPE_BOOLEAN, 0, 1);
    return 1;
  }
  int16_t posted = 0;
  // A failed resolution frees the request itself; a failed post leaves it
  // to us.
  if (fn_event_request_resolve(engine, r) && !(posted = fn_event_request_post(engine, r))) fn_event_request_free(r);
  fn_return_int(engine, OT_TYPE_BOOLEAN, posted ? 1 : 0, 0);
  return 1;
}

int16_t fn_bi_triggerevent(RtEngineContext* engine, uint16_t count) {
  uint16_t mode = OB_GET_MODE(engine->ob);
  // In these two modes it leaves before fetching an argument or setting a return value.
  if (mode == 1 || mode == 8) return 1;
  FnEventRequest* r = fn_event_request_build(engine, count);
  if (!r) {
    fn_return_int(engine, OT_TYPE_INT, 0, 1);
    return 1;
  }
  // Stays -1 when the event is unknown, dispatch is suspended or the run returns anything but 0.
  int16_t result = -1;
  if (fn_event_request_resolve(engine, r)) {
    // Checked here because fn_event_request_run would return 0 for a dropped event, which would
    // then be reported as 1.
    FnContext* fn = fn_context(engine);
    if (!fn || fn->suspend) {
      // Suspended dispatch drops the event: it did not run.
      fn_event_request_free(r);
    } else if (fn_event_request_run(r) == 0) {
      result = 1;
    }
  }
  fn_return_int(engine, OT_TYPE_INT, result, 0);
  return 1;
}

}  // extern "C"
