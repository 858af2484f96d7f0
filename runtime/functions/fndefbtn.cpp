// The default state of buttons (see fn/fndefbtn.h).
#include "fn/fndefbtn.h"

#include "fn/fncontext.h"
#include "ob/objapi.h"
#include "ob/obsyscls.h"
#include "win16/controls.h"
#include "win16/gdi.h"
#include "win16/window.h"

extern "C" {

// Makes a button the default one or takes that away, keeping the copies of the state in step:
// integer field 22 of its object, isDefault in its class block and, for a command button,
// BS_DEFPUSHBUTTON in both the window's style and the record's.
void fn_defbutton_set(uint16_t button, uint16_t flag) {
  auto* engine = static_cast<RtEngineContext*>(fn_ctldata_get(button, FN_CTLDATA_ENGINE));
  auto* r = static_cast<FnCtlParams*>(fn_ctldata_get(button, FN_CTLDATA_PARAMS));
  if (!engine || !r) return;
  // Any nonzero flag is stored as 1.
  uint16_t on = flag ? 1 : 0;
  OB_SET_INT_FIELD(engine->ob, OB_INST_SLOT(r->object), OB_INST_GROUP(r->object), 22, static_cast<int16_t>(on));
  if (r->classId == OB_SYSCLS_COMMANDBUTTON) {
    if (auto* b = static_cast<FnButtonBlock*>(r->classBlock)) b->isDefault = on;
    uint32_t style = static_cast<uint32_t>(GetWindowLong(button, GWL_STYLE));
    style = on ? (style | BS_DEFPUSHBUTTON) : (style & ~static_cast<uint32_t>(BS_DEFPUSHBUTTON));
    SetWindowLong(button, GWL_STYLE, static_cast<LONG>(style));
    r->style = on ? (r->style | BS_DEFPUSHBUTTON) : (r->style & ~static_cast<uint32_t>(BS_DEFPUSHBUTTON));
  } else if (r->classId == OB_SYSCLS_PICTUREBUTTON) {
    if (auto* b = static_cast<FnPicButtonBlock*>(r->classBlock)) b->isDefault = on;
  }
  // The style change alone repaints nothing; UpdateWindow paints before the call returns.
  InvalidateRect(button, nullptr, FALSE);
  UpdateWindow(button);
}

}  // extern "C"
