// fnpropops: the attribute operations with which a changed field of a
// window or control object is brought onto its existing window: show and
// hide, move, enable, new font, style, icon, colours, border style, text,
// z-order, the cancel and default button of a window, and the error for a
// field that cannot change while the window exists.  Each reads the new
// value from the object itself (the object manager's field accessors),
// keeps the creation record (FnCtlParams) in step, so that later painting
// and later pushes see the new value, and makes the window calls that show
// it.  The cursor, font and icon reloads also serve control creation.
//
// Refill: the record is filled again from every field of its object
// (fn_ctlparams_fill), which frees what it owned and keeps its window
// handle, tab chain, cached handles and extra block (the picture, graph or
// user-object state that hangs on it).
//
// Border strips: a control whose borderStyle is not 0 has a border drawn
// by its parent around it; the strips are invalidated at its old and new
// places (fn_ctl_invalidate_border, fn/fndecor.h).
#pragma once
#include <stdint.h>

#include "fn/fncontext.h"
#include "fn/fnctlparm.h"

#ifdef __cplusplus
extern "C" {
#endif

// The record filled again from its object (see above); 1 done, 0 no builder.
int16_t fn_prop_refill(RtEngineContext* engine, FnCtlParams* record);

// Field values of the record's object.
int16_t fn_prop_int(RtEngineContext* engine, const FnCtlParams* record, uint16_t field);
uint32_t fn_prop_long(RtEngineContext* engine, const FnCtlParams* record, uint16_t field);
// The field's string, "" for a null one (not a copy).
const char* fn_prop_string(RtEngineContext* engine, const FnCtlParams* record, uint16_t field);

// Show (also to the top of its siblings) or hide.
void fn_prop_visible(RtEngineContext* engine, FnCtlParams* record, uint16_t field);
// Move and size a control from its four geometry fields f..f+3 (units).
void fn_prop_move(RtEngineContext* engine, FnCtlParams* record, uint16_t first_field);
// Move or size a script window by one of fields 2-5; no call when the
// pixels do not change.
void fn_prop_window_move(RtEngineContext* engine, FnCtlParams* record, uint16_t field);
// Enable or disable; disabling the focused control gives the focus to its
// parent.
void fn_prop_enabled(RtEngineContext* engine, FnCtlParams* record, uint16_t field);
void fn_prop_font(RtEngineContext* engine, FnCtlParams* record);
// The style bits of the fields on the existing window.
void fn_prop_style(RtEngineContext* engine, FnCtlParams* record);
void fn_prop_icon(RtEngineContext* engine, FnCtlParams* record);
void fn_prop_back_color(RtEngineContext* engine, FnCtlParams* record, uint16_t field);
void fn_prop_border_style(RtEngineContext* engine, FnCtlParams* record, uint16_t field);
void fn_prop_text(RtEngineContext* engine, FnCtlParams* record, uint16_t field);
void fn_prop_bring_to_top(RtEngineContext* engine, FnCtlParams* record, uint16_t field);
// Picture (field 12) or picture button (23): the size-to-picture flag from
// the field; when it changed and a picture is named, the picture is loaded
// again, the control sized to it when the flag is set (a button 6 pixels
// larger), and repainted.
void fn_picture_fit(RtEngineContext* engine, FnCtlParams* record, uint16_t field);
// Drawing objects: redraw after an attribute field (erasing for the line
// style, thickness and corners), move by the position fields from f, size
// by the size fields from f (units), the fields not written back.
void fn_prop_drawobj_refresh(RtEngineContext* engine, FnCtlParams* record, uint16_t field);
void fn_prop_drawobj_move(RtEngineContext* engine, FnCtlParams* record, uint16_t first_field);
void fn_prop_drawobj_resize(RtEngineContext* engine, FnCtlParams* record, uint16_t first_field);
// The drag cursor of a running drag from the control's drag icon.
void fn_prop_drag_icon(RtEngineContext* engine, FnCtlParams* record, uint16_t field);
// Field 21 (Cancel) of the button: the cancel button of its parent window.
void fn_prop_cancel(RtEngineContext* engine, uint16_t button);
// Field 22 (Default) of the button: the default button of its parent
// window; a second default button takes the style and the field from the
// first.
void fn_prop_default(RtEngineContext* engine, FnCtlParams* record);
// The text limit: a drop-down list box's as it stands, an edit's taken
// unsigned and capped at 32768.
void fn_prop_limit(RtEngineContext* engine, FnCtlParams* record, uint16_t field);
// A scroll bar's minimum (12), maximum (13) or position (14): all three read.
void fn_prop_scroll(RtEngineContext* engine, FnCtlParams* record, uint16_t field);
// The check state of a check box or radio button (third_state 1: the
// indeterminate state); checking a radio button of a known group clears
// the group's other buttons.
void fn_prop_checked(RtEngineContext* engine, FnCtlParams* record, uint16_t field, uint16_t third_state);
// Replaces the control's window by a new one built from every field of its
// object, keeping its record, "CTLDATA", control id, z-order place, tab
// place and focus; when the new window cannot be made the old one stays.
void fn_prop_recreate(RtEngineContext* engine, FnCtlParams* record);
// The items of a list box or drop-down list box carried from the old
// window to the new one (no item data, no selection).
void fn_copy_list_items(RtEngineContext* engine, const FnCtlParams* old_record, uint16_t new_window);
// The remembered focus control of the active MDI frame's sheets: old
// becomes new.
void fn_wndrec_replace_focus(RtEngineContext* engine, uint16_t old_window, uint16_t new_window);
// Run-time error 526 "Field %s assignment not supported" naming
// "class.field", or only the class for a field beyond its list.
void fn_prop_not_supported(RtEngineContext* engine, ObInstId object, uint16_t field);
// Repaints the direct children that paint with the window's background
// (command and picture buttons, drop-down list boxes).
void fn_repaint_parent_backed(uint16_t window);
// Cached resources of the record taken again: cursor from pointerName,
// font from logFont (WM_SETFONT with the redraw flag), icon from the class
// block's icon name.
void fn_ctl_reload_cursor(RtEngineContext* engine, FnCtlParams* record);
void fn_ctl_reload_font(RtEngineContext* engine, FnCtlParams* record, uint16_t redraw);
void fn_ctl_reload_icon(RtEngineContext* engine, FnCtlParams* record);

#ifdef __cplusplus
}
#endif
