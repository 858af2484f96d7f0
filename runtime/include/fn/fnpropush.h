// fnpropush: the property push.  After a script stores a field of a system
// object (its visible flag, its text, its position...) kvengine reports the
// change here (FN_FIELDUPDATE, FN_FIELDITEMUPDATE in fn/fnexports.h); the
// report carries no value: the call-back of the object's system class reads
// the field back from the object and brings the window, menu item, graph,
// toolbar, transaction or pipeline into line, with the attribute operations
// of fn/fnpropops.h.
//
// Dispatch by system class id (16461-16508); every other id has no
// call-back and the report does nothing.  Four kinds of call-back:
//   1 control   (run context, the FnCtlParams of the object's window, field)
//               found through the control registry; no window, no push
//   2 menu item (run context, FnMenuItemRec, field)
//   3 graph sub-object (run context, the graph's FnCtlParams, its slot 0-11)
//   4 object    (run context, object instance, field)
//
//   id     class                 kind   id     class                 kind
//   16461  graph text object     3      16492  horizontal scroll bar 1
//   16462  application           4      16493  line                  1
//   16463  graph axis object     3      16494  list box              1
//   16468  grid control          1      16495  MDI client            1
//   16469  window                1      16496  menu item             2
//   16470  transaction           4      16497  multi-line edit       1
//   16480  pipeline              4      16498  oval                  1
//   16485  picture               1      16500  radio button          1
//   16486  static text           1      16501  rectangle             1
//   16487  check box             1      16502  round rectangle       1
//   16488  command button        1      16503  single-line edit      1
//   16489  drop-down list box    1      16504  user object           1
//   16490  graph                 1      16505  vertical scroll bar   1
//   16491  group box             1      16506  edit mask             1
//                                       16507  OLE control           1
//                                       16508  picture button        1
//
// Field numbers are the object's cells counted from 0.  Controls share
// fields 0-9 (tag, visible, x, y, width, height, tab order, drag icon, drag
// automatically, bring to top); the controls with text share 10-22 (font,
// pointer, text colour, background colour, enabled, text).  A field that
// cannot change while the window exists raises run-time error 526 and
// keeps its value in the object.
#pragma once
#include <stdint.h>

#include "fn/fncontext.h"
#include "fn/fnctlparm.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef void (*FnPushControl)(RtEngineContext* engine, FnCtlParams* record, uint16_t field);
typedef void (*FnPushMenuItem)(RtEngineContext* engine, FnMenuItemRec* item, uint16_t field);
typedef void (*FnPushSubObject)(RtEngineContext* engine, FnCtlParams* graph, uint16_t slot);
typedef void (*FnPushObject)(RtEngineContext* engine, ObInstId object, uint16_t field);

// One row of the dispatch table.
typedef struct FnPushRow {
  uint16_t classId;
  uint16_t kind;  // 1 control, 2 menu item, 3 graph sub-object, 4 object
  void* callback;
} FnPushRow;

// The row of a system class id, null when the class has no call-back.
const FnPushRow* fn_push_row(uint16_t class_id);

// The control call-backs.
void fn_push_window(RtEngineContext* engine, FnCtlParams* record, uint16_t field);
void fn_push_static_text(RtEngineContext* engine, FnCtlParams* record, uint16_t field);
void fn_push_command_button(RtEngineContext* engine, FnCtlParams* record, uint16_t field);
void fn_push_picture_button(RtEngineContext* engine, FnCtlParams* record, uint16_t field);
// Check box, radio button, group box, drop-down list box, list box, the
// edits and the edit mask.
void fn_push_text_control(RtEngineContext* engine, FnCtlParams* record, uint16_t field);
// Picture, graph, grid, scroll bars, user object, OLE control.
void fn_push_control(RtEngineContext* engine, FnCtlParams* record, uint16_t field);
void fn_push_mdiclient(RtEngineContext* engine, FnCtlParams* record, uint16_t field);
// User objects; a VBX user object's field is also handed to its control.
void fn_push_user_object(RtEngineContext* engine, FnCtlParams* record, uint16_t field);
void fn_push_drawing(RtEngineContext* engine, FnCtlParams* record, uint16_t field);
// The other kinds.
void fn_push_menuitem(RtEngineContext* engine, FnMenuItemRec* item, uint16_t field);
void fn_push_graph_text(RtEngineContext* engine, FnCtlParams* graph, uint16_t slot);
void fn_push_graph_axis(RtEngineContext* engine, FnCtlParams* graph, uint16_t slot);
// The graph control (its settings act only while it has its kvgraph handle)
// and the OLE control.
void fn_push_graph(RtEngineContext* engine, FnCtlParams* record, uint16_t field);
void fn_push_olecontrol(RtEngineContext* engine, FnCtlParams* record, uint16_t field);
void fn_push_application(RtEngineContext* engine, ObInstId object, uint16_t field);
void fn_push_transaction(RtEngineContext* engine, ObInstId object, uint16_t field);
void fn_push_pipeline(RtEngineContext* engine, ObInstId object, uint16_t field);

// Fields 0-9 of every control; fields 10-22 of the controls with text.
void fn_push_common(RtEngineContext* engine, FnCtlParams* record, uint16_t field);
void fn_push_text_fields(RtEngineContext* engine, FnCtlParams* record, uint16_t field);

#ifdef __cplusplus
}
#endif
