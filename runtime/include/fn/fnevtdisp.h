// fnevtdisp: event dispatch of the runtime's window procedures.  A message
// with a script event is handed to the engine with the script's Message
// object filled (fields 0 handle, 1 number, 2 wordparm, 3 longparm,
// 4 processed, 5 returnvalue); the script's processed and returnvalue decide
// whether the window's own processing still runs.  Also: the one dispatch
// tail of the control procedures (given the family's map and saved class
// procedure), the pre-processing every control procedure runs first
// (keyboard navigation, mnemonics, drag tracking, activity time), the routing
// of control notifications at the parent (WM_COMMAND, WM_HSCROLL,
// WM_VSCROLL) with the field synchronisation before such an event, firing an
// event without the Message object, and the event queries FN_EVENTEXISTS
// and FN_EVENTINDEX.
//
// A window without "CTLDATA" gets no events.  While the run's dispatch is
// suspended no script event runs.  Without a Message object (slot -1) mapped
// messages run no script, while fired events and notifications still do.
// Dispatch is re-entrant: nothing but the Message object (read at once after
// each event) and the saved system-character result outlives an engine call.
#pragma once
#include <stdint.h>

#include "fn/fncontext.h"
#include "fn/fnevtmap.h"
#include "win16/window.h"

#ifdef __cplusplus
extern "C" {
#endif

// Message object fields.
enum {
  FN_MSG_HANDLE = 0,
  FN_MSG_NUMBER = 1,
  FN_MSG_WORDPARM = 2,
  FN_MSG_LONGPARM = 3,
  FN_MSG_PROCESSED = 4,
  FN_MSG_RETURNVALUE = 5
};

// Event indexes the runtime names.
enum {
  FN_EVT_CBNMODIFIED = 49,
  FN_EVT_CLOSE = 67,
  FN_EVT_CLOSEQUERY = 68,
  FN_EVT_CONSTRUCTOR = 73,
  FN_EVT_DESTRUCTOR = 167,
};

// Makes an instance the run's Message object (its cells are the ones
// dispatch writes); an instance whose slot is -1 means none.
void fn_message_bind(RtEngineContext* engine, ObInstId message);
// 1 when the run has a Message object.
uint16_t fn_message_present(FnContext* fn);
// Field 5 of the Message object as a 32-bit value; 0 without one.
int32_t fn_message_returnvalue(RtEngineContext* engine);
// Writes the six fields (processed and returnvalue 0).
void fn_message_fill(RtEngineContext* engine, HWND window, uint16_t message, uint16_t wparam, uint32_t lparam);

// The one entry of a mapped message into the engine: nonzero when the
// script set processed.
uint16_t fn_msg_dispatch(HWND window, uint16_t message, WPARAM wparam, LPARAM lparam, uint16_t event);
// The event of the window's own object without the Message object; the
// engine's result, 0 without "CTLDATA" or while suspended.
uint16_t fn_fire_event(HWND window, uint16_t event);
// The event on every control of a window (custom user objects recursively).
void fn_fire_event_controls(HWND window, uint16_t event);
// An object's event by number through RT_EVT_HANDLER unless suspended.
uint16_t fn_run_event_handler(RtEngineContext* engine, ObInstId instance, uint16_t event);

// The WM_USER range of a control family and the notify map it reads
// (FN_MAP_...); low > high: none.
typedef struct FnDispatchFamily {
  uint16_t low, high;  // messages
  uint16_t base;       // row = message - base
  uint16_t map;
} FnDispatchFamily;

extern const FnDispatchFamily fn_family_button, fn_family_edit, fn_family_combo, fn_family_listbox,
    fn_family_grid, fn_family_scroll, fn_family_none;

// The dispatch tail of the control procedures: the event from the message
// map (below WM_USER) or the family's map; processed answers returnvalue,
// otherwise the saved class procedure (DefWindowProc when there is none).
LRESULT fn_ctl_dispatch(HWND window, UINT message, WPARAM wparam, LPARAM lparam, const FnDispatchFamily* family,
                        WNDPROC saved);
LRESULT fn_btn_dispatch(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
LRESULT fn_edit_dispatch(HWND window, UINT message, WPARAM wparam, LPARAM lparam, WNDPROC saved);
LRESULT fn_scroll_dispatch(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

// The pre-processing of every control procedure; nonzero: swallow the
// message (the procedure answers 0).
int32_t fn_ctl_preprocess(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
// Tab, Shift+Tab and arrows in radio groups; 1 when the key was consumed.
uint16_t fn_ctl_keynav(HWND window, UINT message, WPARAM key, LPARAM lparam);
// The control of the window's parent that takes the (Alt+) letter; 1 taken.
uint16_t fn_ctl_mnemonic(HWND window, uint16_t character);
// Notes user activity for the idle timer.
void fn_note_activity(FnContext* fn);

// The parent's WM_COMMAND (nonzero control), WM_HSCROLL and WM_VSCROLL of
// scroll-bar controls.
LRESULT fn_notify_route(HWND parent, UINT message, WPARAM wparam, LPARAM lparam);
// WM_COMMAND (id, (control, code)) to the control's parent; its answer, 0
// without "CTLDATA".
LRESULT fn_notify_parent(HWND control, uint16_t code);
// Object fields brought up to date before a notification event.
void fn_notify_sync(RtEngineContext* engine, FnControlRec* record, uint16_t code, uint16_t position);
// After a notification event: the returnvalue when processed, else 0.
int32_t fn_notify_after(RtEngineContext* engine, FnControlRec* record, uint16_t code);
// The notification's event by the record's kind, FN_NO_EVENT for none.
uint16_t fn_notify_event(FnControlRec* record, uint16_t code);
// The event of a VBX control's event number in its object's class; -1 none.
int16_t fn_vbxuo_event(FnControlRec* record, uint16_t code);

// A text into the run's storage, kept as the control's window text in its
// creation record and stored in the object's field.
void fn_ctl_text_sync(HWND control, uint16_t field, const char* text);

// True when the class has a script for the event; false for -1 at once.
uint16_t FN_EVENTEXISTS(ObContext* ctx, ObClassHandle cls, int16_t event);
// The event id of the class's event script named (ASCII case ignored); -1
// when none has the name.
int16_t FN_EVENTINDEX(ObContext* ctx, ObClassHandle cls, const char* name);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
#include <functional>
#include <string>
// The text of item `index` of a drop-down list box, its length and text
// asked through `ask` (a sending call); empty when the length is an error.
std::string fn_combo_item_text(HWND combo, LRESULT index, const std::function<LRESULT(HWND, UINT, WPARAM, LPARAM)>& ask);
#endif
