// Run-time errors: the path that decides between the system-error event and
// the error box, the boxes themselves and the test seam.
#include "engine/rterror.h"

#include <stdarg.h>
#include <string.h>

#include "engine/rtevent.h"
#include "engine/rttrace.h"
#include "fn/fnexports.h"
#include "ob/oballoc.h"
#include "ob/obcomplx.h"
#include "ob/obcurent.h"
#include "ob/obevents.h"
#include "ob/obglobal.h"
#include "ob/obinst.h"
#include "ob/objapi.h"
#include "ob/obmanip.h"
#include "ob/typedefs.h"
#include "rt/rtexec.h"
#include "win16/message.h"
#include "win16/module.h"
#include "win16/task.h"
#include "win16/user.h"
#include "win16/window.h"
#include "win16/wsprintf.h"

namespace {

// Size of every message buffer of the error path (formatted text, box body).
constexpr uint32_t kMessageSize = 256;
// Size of each name of the fatal-error message.
constexpr uint32_t kNameSize = 50;
// The application's event that takes script errors, and its object's name.
constexpr uint16_t kSystemErrorEvent = 5;
constexpr const char* kErrorObject = "error";
// Routine kind of an event script in a run-stack entry.
constexpr uint16_t kKindEvent = 2;

// --- test seam ---
struct RtErrorRecord {
  uint16_t count = 0;
  uint16_t last = 0;
  uint16_t unhandled = 0;  // errors that ended the run or reached the box
  char text[256] = "";  // the formatted message of the last call
  bool forced = false;
  int16_t answer = 1;
};

RtErrorRecord& rterror_record() {
  static RtErrorRecord record;
  return record;
}

// Counts the call; true when a forced answer replaces reporting.
bool rterror_note(uint16_t error, int16_t* answer) {
  RtErrorRecord& r = rterror_record();
  ++r.count;
  r.last = error;
  *answer = r.answer;
  return r.forced;
}

// --- runs whose system-error event is running ---
// One task runs at a time, but an event may yield to another task's run, so
// the mark belongs to the engine context, not to the library.
constexpr int kMaxRuns = 24;
RtEngineContext* g_in_system_error[kMaxRuns];

int rterror_event_slot(RtEngineContext* ctx) {
  for (int i = 0; i < kMaxRuns; ++i)
    if (g_in_system_error[i] == ctx) return i;
  return -1;
}

// --- bounded formatting ---
int32_t rterror_vformat(char* out, uint32_t size, const char* format, va_list args) {
  return wvsnprintf(out, size, format ? format : "", args);
}

void rterror_format(char* out, uint32_t size, const char* format, ...) {
  va_list args;
  va_start(args, format);
  rterror_vformat(out, size, format, args);
  va_end(args);
}

// Appends a formatted piece behind the text already in out (cut to size).
void rterror_append(char* out, uint32_t size, const char* format, ...) {
  uint32_t used = (uint32_t)strnlen(out, size);
  if (used + 1 >= size) return;
  va_list args;
  va_start(args, format);
  rterror_vformat(out + used, size - used, format, args);
  va_end(args);
}

// Text n of the string table, in the temp subpool (freed by the caller).
char* rterror_text(RtEngineContext* ctx, uint16_t id) { return rt_load_error_text(ctx, id, ctx->ob->temp_pool); }

void rterror_free(RtEngineContext* ctx, char* text) {
  if (text) KVSTG_FREE(ctx->ob->storage, text);
}

// --- where the error happened ---
struct RtErrorPlace {
  bool known = false;       // a routine is running
  bool event = false;       // it is an event script (else a function)
  bool global = false;      // a function of a function object: no object named
  uint16_t line = 0;
  const char* group = "";   // the group's name (its library entry)
  const char* cls = "";     // the running class
  const char* routine = ""; // the running script
};

const char* rterror_name(const char* name) { return name ? name : ""; }

// The library entry name of a group ("win_main.win", "func_tax.fun"), "" when none.
const char* rterror_entry_name(ObContext* ob, int16_t group) {
  if (group < 0 || !ob->group_table || (uint16_t)group >= ob->group_count) return "";
  return rterror_name(ob->group_table[group].name);
}

// A function object's entries end in ".fun": the letter after the last dot.
bool rterror_is_function_entry(const char* entry) {
  const char* dot = strrchr(entry, '.');
  return dot && (dot[1] == 'f' || dot[1] == 'F');
}

RtErrorPlace rterror_place(RtEngineContext* ctx) {
  RtErrorPlace p;
  ObContext* ob = ctx->ob;
  p.line = rt_get_current_line(ctx);
  ObRunStackEntry* run = ob->current_run_entry;
  if (!run) return p;
  p.known = true;
  p.event = run->words[0] == kKindEvent;
  p.global = !p.event && rterror_is_function_entry(rterror_entry_name(ob, run->group));
  p.group = rterror_name(OB_GET_GROUP_NAME(ob, run->group));
  p.cls = rterror_name(OB_CLASS_NAME(ob, run->class_id, run->group));
  ObGroup* rec = ob_group_by_id(ob, run->group);
  ObClassEntry* entry = rec ? OB_GET_CLASS_ENTRY(ob, &rec, run->class_id) : nullptr;
  p.routine = rterror_name(entry ? ob_routine_name(run->symbol, entry) : nullptr);
  return p;
}

// --- the error object ---
void rterror_set_text_field(ObContext* ob, ObInstId inst, uint16_t field, const char* text) {
  if (!OB_GET_FIELD_DATA(ob, OB_INST_GROUP(inst), OB_INST_SLOT(inst), field)) return;
  char* copy = OBSTRDUP(ob, text, ob->result_pool);
  if (copy) OB_SET_PTR_FIELD(ob, inst, field, copy);
}

void rterror_fill_error_object(RtEngineContext* ctx, const char* message, uint16_t error,
                               const RtErrorPlace& place) {
  ObContext* ob = ctx->ob;
  OtValue* cell = OB_GET_GLOBAL_VAR_DATA(ob, kErrorObject);
  if (!cell || (cell->flags & OT_FLAG_NULL) ||
      ((cell->flags & OT_FLAG_KIND_MASK) >> OT_FLAG_KIND_SHIFT) != OT_KIND_INSTREF ||
      cell->data.w[1] == 0xFFFFu)
    return;
  int16_t group = cell->data.s[0], slot = cell->data.s[1];
  if (!OB_GET_INSTANCE_PTR(ob, group, slot)) return;
  ObInstId inst = OB_INST_ID(group, slot);
  OB_SET_INT_FIELD(ob, slot, group, 0, (int16_t)(error - 500));
  rterror_set_text_field(ob, inst, 1, message);
  rterror_set_text_field(ob, inst, 2, place.group);
  rterror_set_text_field(ob, inst, 3, place.cls);
  rterror_set_text_field(ob, inst, 4, place.routine);
  OB_SET_ULONG_FIELD(ob, slot, group, 5, place.line);
}

// --- the boxes ---
// Shows a box owned by the active window.  A WM_QUIT waiting for the task is
// taken out first, so that the box waits for the user, and posted again
// afterwards as it was (its lParam may end a nested form run).
void rt_show_fatal_box(const char* text, const char* caption, UINT flags) {
  MSG quit;
  BOOL had_quit = PeekMessage(&quit, 0, WM_QUIT, WM_QUIT, PM_REMOVE);
  MessageBox(GetActiveWindow(), text, caption, MB_OK | flags);
  if (!had_quit) return;
  BOOL posted = quit.hwnd && IsWindow(quit.hwnd)
                    ? PostMessage(quit.hwnd, WM_QUIT, quit.wParam, quit.lParam)
                    : PostAppMessage(GetCurrentTask(), WM_QUIT, quit.wParam, quit.lParam);
  if (!posted) PostQuitMessage((int16_t)quit.wParam);
}

void rt_show_error_box(RtEngineContext* ctx, const char* message, uint16_t error) {
  char caption[kMessageSize], body[kMessageSize];
  char* text = rterror_text(ctx, 100);
  rterror_format(caption, sizeof caption, text, (int)(uint16_t)(error - 500));
  rterror_free(ctx, text);
  text = rterror_text(ctx, 103);
  rterror_format(body, sizeof body, text, message);
  rterror_free(ctx, text);
  if (error < 550) {
    RtErrorPlace place = rterror_place(ctx);
    if (place.known) {
      text = rterror_text(ctx, place.event ? 104 : 105);
      rterror_append(body, sizeof body, text, (int)place.line, place.routine);
      rterror_free(ctx, text);
      if (!place.global) {
        bool own = strcmp(place.cls, place.group) == 0;
        text = rterror_text(ctx, own ? 107 : 106);
        rterror_append(body, sizeof body, text, place.cls, place.group);
        rterror_free(ctx, text);
      }
    }
  }
  rt_trace_out(ctx, RT_TRC_ERROR, "%s\n", body);
  rt_show_fatal_box(body, caption, MB_TASKMODAL | MB_ICONSTOP);
}

// Copies a name into a buffer of the fatal-error message's size.
void rterror_copy_name(char (&out)[kNameSize], const char* name) {
  strncpy(out, name && *name ? name : "<unknown>", kNameSize - 1);
  out[kNameSize - 1] = '\0';
}

}  // namespace

extern "C" {

int16_t rt_report_error(RtEngineContext* ctx, const char* message, uint16_t error) {
  if (!ctx || !ctx->ob) return 0;
  ObContext* ob = ctx->ob;
  if (!message) message = "";
  if (OB_GET_MODE(ob) == OB_MODE_NO_WINDOWS) {
    ++rterror_record().unhandled;
    ctx->terminated_by_error = 1;
    FN_RTTERMINATE(ctx, 1);
    return 0;
  }
  if (ctx->error_continue) return 1;
  if (ctx->halted) return 0;
  int nested = rterror_event_slot(ctx);
  if (!ctx->no_shutdown && error < 550 && nested < 0 &&
      OB_DOES_EVENT_SCRIPT_EXIST(ob, ctx->app_class, kSystemErrorEvent)) {
    int slot = rterror_event_slot(nullptr);
    if (slot >= 0) {
      RtErrorPlace place = rterror_place(ctx);
      rterror_fill_error_object(ctx, message, error, place);
      g_in_system_error[slot] = ctx;
      uint16_t result = RT_EVT_HANDLER(ctx, ctx->app_instance, kSystemErrorEvent);
      g_in_system_error[slot] = nullptr;
      return result == 0 ? 1 : 0;
    }
  }
  ++rterror_record().unhandled;
  if (!ctx->no_shutdown) {
    FN_RTSUSPEND(ctx, 1);
    rt_show_error_box(ctx, message, error);
    rt_trace_out(ctx, RT_TRC_CALLS, "Initiating shutdown code\n");
    ctx->terminated_by_error = 1;
    FN_RTTERMINATE(ctx, 1);
    rt_trace_out(ctx, RT_TRC_CALLS, "Terminating shutdown code\n");
    ctx->halted = 1;
    return 0;
  }
  if (OB_GET_MODE(ob) != OB_MODE_DEVELOP) rt_show_error_box(ctx, message, error);
  return 0;
}

int16_t RT_ERROR(RtEngineContext* ctx, uint16_t error) {
  int16_t answer = 0;
  rterror_record().text[0] = 0;
  if (rterror_note(error, &answer)) {
    if (ctx && ctx->ob) {
      char* text = rterror_text(ctx, error);
      rterror_format(rterror_record().text, sizeof rterror_record().text, "%s", text);
      rterror_free(ctx, text);
    }
    return answer;
  }
  if (!ctx || !ctx->ob) return 0;
  char* text = rterror_text(ctx, error);
  int16_t result = rt_report_error(ctx, text, error);
  rterror_free(ctx, text);
  return result;
}

int16_t _RT_FORMATTED_ERROR(RtEngineContext* ctx, unsigned error, ...) {
  int16_t answer = 0;
  rterror_record().text[0] = 0;
  if (!ctx || !ctx->ob) return rterror_note(error, &answer) ? answer : 0;
  char message[kMessageSize];
  char* text = rterror_text(ctx, error);
  va_list args;
  va_start(args, error);
  rterror_vformat(message, sizeof message, text, args);
  va_end(args);
  rterror_free(ctx, text);
  rterror_format(rterror_record().text, sizeof rterror_record().text, "%s", message);
  if (rterror_note(error, &answer)) return answer;
  return rt_report_error(ctx, message, error);
}

void RT_FATAL_ERROR(RtEngineContext* ctx) {
  if (!ctx || !ctx->ob) return;
  ObContext* ob = ctx->ob;
  ObRunStackEntry* run = ob->current_run_entry;
  int16_t group = run ? run->group : (ob->current_group ? ob->current_group->id : OB_NO_GROUP);
  char entry[kNameSize];
  rterror_copy_name(entry, rterror_entry_name(ob, group));
  uint16_t line = rt_get_current_line(ctx);
  char message[kMessageSize];
  char* text = rterror_text(ctx, 102);
  rterror_format(message, sizeof message, "%s", text);
  rterror_free(ctx, text);
  if (rterror_is_function_entry(entry)) {
    rterror_append(message, sizeof message, " at line %d of function %s", (int)line, entry);
  } else {
    char event[kNameSize], cls[kNameSize];
    bool current = run && ob->current_group && ob->current_group->id == group;
    rterror_copy_name(event, current ? ob_get_event_name(ob, run->class_id, group, ctx->event_index) : nullptr);
    ObGroup* rec = nullptr;
    uint16_t inst_class = ob_get_obinst_class(ob, ob->current_inst_group, ob->current_inst_slot, &rec);
    rterror_copy_name(cls, inst_class != OB_NO_CLASS && rec ? OB_CLASS_NAME(ob, inst_class, rec->id) : nullptr);
    rterror_append(message, sizeof message, " at line %ld of %s for %s of %s", (long)line, event, cls, entry);
  }
  rt_trace_out(ctx, RT_TRC_ERROR, "%s\n", message);
  text = rterror_text(ctx, 101);
  rt_show_fatal_box(message, text, MB_SYSTEMMODAL);
  rterror_free(ctx, text);
}

uint16_t rt_error_count(void) { return rterror_record().count; }

uint16_t rt_error_last(void) { return rterror_record().last; }

uint16_t rt_error_unhandled_count(void) { return rterror_record().unhandled; }

const char* rt_error_last_text(void) { return rterror_record().text; }

void rt_error_reset(void) {
  rterror_record() = RtErrorRecord{};
  rterror_record().forced = true;
}

void rt_error_set_answer(int16_t answer) {
  rterror_record().forced = true;
  rterror_record().answer = answer;
}

void rt_error_report(void) { rterror_record().forced = false; }

}  // extern "C"
