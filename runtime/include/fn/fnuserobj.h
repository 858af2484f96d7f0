// fnuserobj: user objects and custom controls.  A user object (class 16504)
// is a control that an application defines itself, of one of three kinds
// (the class block's `kind`): 0 custom, made of other controls inside a
// window of class "FNUDO040"; 1 external, whose window class lives in a DLL
// the application names (field 19); 2 VBX, whose control lives in a VBX
// library hosted by kvvbx.  This module opens and closes user objects (and
// other controls) at run time, makes the window class and style of external
// and VBX user objects for control creation, hands child notifications to
// VBX controls, and offers the built-ins that reach into a VBX control.
//
// The custom-control block (`extraBlock`, FnUserObjectExtra of fnctlparm.h):
// external: the DLL's module instance (`moduleHandle`), freed again when the
// record is released (one FreeLibrary for each LoadLibrary); VBX: the library
// handle (`vbxLibrary`) and the control handle (`vbxControl`); both: the
// window procedure of the class before subclassing (`savedProc`).
//
// An external user object's DLL is looked for only as the platform's loader
// looks for modules (the runtime's folder, the program's folder, the folders
// of KV_MODULE_PATH; a name with a folder part in that folder only), never in
// the current folder, the Windows folders or PATH.  When the DLL, or its class
// in it, cannot be had, and when a VBX library or control cannot be had, the
// control is a "static" black frame (SS_BLACKFRAME) in its place.
//
// Built-ins (their registry indexes): CloseUserObject 339, OpenUserObject
// 340, OpenUserObjectWithParm 341 (methods of a window: the receiver is the
// script's current object), EventParmDouble 343, EventParmString 344
// (methods of a VBX user object).  Results 1 done, -1 not; null when an
// argument is null.
#pragma once
#include <stdint.h>

#include "fn/fncontext.h"
#include "fn/fnctlparm.h"
#include "rt/rtengine.h"
#include "win16/types.h"

#ifdef __cplusplus
extern "C" {
#endif

// The window style of an external user object; the record's class name
// becomes the DLL's class name (its module kept in the extra block), or
// "static" with a black frame's style when the DLL or class cannot be had.
uint32_t fn_udo_external_class(RtEngineContext* engine, FnCtlParams* record);
// The window style of a VBX user object: the library loaded and the control
// made by the VBX host (handles in the extra block), class "Thunder" + the
// control class name, the host's style with WS_CHILD, WS_CLIPSIBLINGS,
// WS_TABSTOP (and WS_VISIBLE when the record is visible); a black frame when
// the library or the control cannot be had.
uint32_t fn_udo_vbx_create(RtEngineContext* engine, FnCtlParams* record, uint16_t parent);
// The "static" black frame in place of a control that cannot be made: the
// record's class name replaced, the style returned.
uint32_t fn_udo_black_frame(RtEngineContext* engine, FnCtlParams* record);
// An external or VBX user object's window gets back the procedure its
// class had before the runtime's (kept in the extra block), so the class
// hears the rest of the window's life; nothing for other records.
void fn_udo_restore_proc(FnCtlParams* record);
// Frees an external user object's DLL (FreeLibrary of the instance in the
// extra block, which is cleared).  When its window still lives under the
// runtime's procedure (the record goes first while its window is being
// destroyed), the library stays until the window's WM_NCDESTROY, kept with
// the class procedure in the window's "FNUDOEND" property.
void fn_udo_free_library(FnCtlParams* record);
// For the runtime's procedure of a window without record: 1 with the answer
// of the class procedure kept in "FNUDOEND" (the library freed after
// WM_NCDESTROY), 0 when the window keeps none.
int16_t fn_udo_orphan_message(uint16_t window, uint16_t message, uint16_t wparam, int32_t lparam, int32_t* answer);
// The VBX control's answer to a child notification of the window that
// concerns a VBX user object (the child found by the message: WM_CTLCOLOR
// and WM_COMMAND the low word of lParam; WM_DRAWITEM, WM_DELETEITEM,
// WM_COMPAREITEM the item window of the record; WM_MEASUREITEM the child of
// the record's control id; WM_HSCROLL and WM_VSCROLL the high word of lParam;
// WM_PARENTNOTIFY the created or destroyed child, else the child under the
// point of lParam), passed on with VBX_REFLECT; 0 for anything else.
int32_t fn_udo_reflect(uint16_t window, uint16_t message, uint16_t wparam, int32_t lparam);
// Registers a control made at run time in the parent: the record copied into
// the run's storage and registered, appended to the parent's list of
// control records, subclassed, its own controls registered, the parent's tab
// order relinked, the control invalidated and its kvm_constructor event run
// (on it and the controls inside it).  The copy, null on failure.
FnCtlParams* fn_window_add_control(RtEngineContext* engine, FnCtlParams* parent, const FnCtlParams* record);
// Closes a control opened at run time: kvm_destructor, the runtime's
// procedures and "CTLDATA" taken off it and everything inside it, the window
// destroyed, the object destroyed, every record released.  1, or -1 when the
// window cannot be destroyed (the object then stays).
int16_t fn_udo_close(RtEngineContext* engine, FnControlRec* record);

// The VBX list methods for AddItem, InsertItem and DeleteItem on a VBX user
// object `object`: the item text (and the 1-based position) from the next
// arguments; the null flag of what they read is OR-ed into *null_flag.
// AddItem and InsertItem give the new item's 1-based index, DeleteItem the
// control's result; -1 when the control answers negative or there is none.
// The item text is freed on every path.
int16_t fn_vbx_additem(uint16_t* null_flag, RtEngineContext* engine, ObInstId object);
int16_t fn_vbx_insertitem(uint16_t* null_flag, RtEngineContext* engine, ObInstId object);
int16_t fn_vbx_deleteitem(uint16_t* null_flag, RtEngineContext* engine, ObInstId object);

// The built-in handlers.
int16_t fn_bi_closeuserobject(RtEngineContext* engine, uint16_t count);
int16_t fn_bi_openuserobject(RtEngineContext* engine, uint16_t count);
int16_t fn_bi_openuserobjectwithparm(RtEngineContext* engine, uint16_t count);
int16_t fn_bi_eventparmdouble(RtEngineContext* engine, uint16_t count);
int16_t fn_bi_eventparmstring(RtEngineContext* engine, uint16_t count);

#ifdef __cplusplus
}
#endif
