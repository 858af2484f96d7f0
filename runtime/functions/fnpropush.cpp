// The property push: FN_FIELDUPDATE, FN_FIELDITEMUPDATE, the dispatch table
// by system class and the call-backs (see fn/fnpropush.h).
#include "fn/fnpropush.h"

#include "../../modules/kvgraph/include/kvgraph.h"
#include "fn/fndecor.h"
#include "fn/fnexports.h"
#include "fn/fnmenusvc.h"
#include "fn/fnowndraw.h"
#include "fn/fnrescache.h"
#include "fn/fnpipeline.h"
#include "fn/fntoolbar.h"
#include "fn/fnctlcreate.h"
#include "fn/fnpropops.h"
#include "fn/fnwindow.h"
#include "fn/fnwndrec.h"
#include "kvutil/kvstg.h"
#include "kvutil/kvstgmem.h"
#include "ob/obappl.h"
#include "ob/obcomplx.h"
#include "ob/obinst.h"
#include "ob/objapi.h"
#include "ob/obsyscls.h"
#include "rt/rtdb.h"
#include "vbx/vbxhost.h"
#include "win16/gdi.h"
#include "win16/listctl.h"
#include "win16/message.h"
#include "win16/module.h"
#include "win16/menu.h"
#include "win16/window.h"

namespace {

// Carries a changed field of a runtime object through to the live thing behind it: a window, menu,
// graph, toolbar, database session or setting. FN_FIELDUPDATE looks up the object's system class
// in kRows, uses the row's kind to find the matching record, and calls the row's call-back. The
// call-backs read the new value back from the object by field number, so the object must already
// hold it when the push starts. Class handlers take their own numbers first and hand shared ones
// to fn_push_common or fn_push_text_fields. State lives in the parameter record, its class block
// and its extra block.
void* cb(FnPushControl f) { return reinterpret_cast<void*>(f); }
void* cb(FnPushMenuItem f) { return reinterpret_cast<void*>(f); }
void* cb(FnPushObject f) { return reinterpret_cast<void*>(f); }

// The dispatch table, ascending by class id.
const FnPushRow kRows[] = {
    {16461, 3, cb(fn_push_graph_text)},      // graph text object
    {16462, 4, cb(fn_push_application)},     // application
    {16463, 3, cb(fn_push_graph_axis)},      // graph axis object
    {16468, 1, cb(fn_push_control)},         // grid control
    {16469, 1, cb(fn_push_window)},          // window
    {16470, 4, cb(fn_push_transaction)},     // transaction
    {16480, 4, cb(fn_push_pipeline)},        // pipeline
    {16485, 1, cb(fn_push_control)},         // picture
    {16486, 1, cb(fn_push_static_text)},     // static text
    {16487, 1, cb(fn_push_text_control)},    // check box
    {16488, 1, cb(fn_push_command_button)},  // command button
    {16489, 1, cb(fn_push_text_control)},    // drop-down list box
    {16490, 1, cb(fn_push_graph)},           // graph
    {16491, 1, cb(fn_push_text_control)},    // group box
    {16492, 1, cb(fn_push_control)},         // horizontal scroll bar
    {16493, 1, cb(fn_push_drawing)},         // line
    {16494, 1, cb(fn_push_text_control)},    // list box
    {16495, 1, cb(fn_push_mdiclient)},       // MDI client
    {16496, 2, cb(fn_push_menuitem)},        // menu item
    {16497, 1, cb(fn_push_text_control)},    // multi-line edit
    {16498, 1, cb(fn_push_drawing)},         // oval
    {16500, 1, cb(fn_push_text_control)},    // radio button
    {16501, 1, cb(fn_push_drawing)},         // rectangle
    {16502, 1, cb(fn_push_drawing)},         // round rectangle
    {16503, 1, cb(fn_push_text_control)},    // single-line edit
    {16504, 1, cb(fn_push_user_object)},     // user object
    {16505, 1, cb(fn_push_control)},         // vertical scroll bar
    {16506, 1, cb(fn_push_text_control)},    // edit mask
    {16507, 1, cb(fn_push_olecontrol)},      // OLE control
    {16508, 1, cb(fn_push_picture_button)},  // picture button
};

// Invalidates the whole client area and paints at once, because UpdateWindow sends the paint
// message directly instead of leaving it for the message loop. With erase FALSE the background
// stays and the control draws over its old content.
void repaint(HWND w, BOOL erase) {
  InvalidateRect(w, nullptr, erase);
  UpdateWindow(w);
}

// Field 18 of the text controls (and the pointer fields of the others):
// the record's pointer name from the field, the cursor taken again.
void push_pointer(RtEngineContext* e, FnCtlParams* r, uint16_t field) {
  // The record owns its name, so the old copy is released before the new one is made. An empty
  // value leaves the name null instead of an empty copy. The cursor is reloaded last because it
  // must see the new name.
  StgContext* stg = e->ob->storage;
  if (r->pointerName) KVSTG_FREE(stg, const_cast<char*>(r->pointerName));
  const char* s = fn_prop_string(e, r, field);
  r->pointerName = *s ? KVSTG_STRDUP(stg, s, 0) : nullptr;
  fn_ctl_reload_cursor(e, r);
}

// The name a picture field now gives, replacing the block's copy.
const char* replaced_name(RtEngineContext* e, const char* old, const char* s) {
  StgContext* stg = e->ob->storage;
  if (old) KVSTG_FREE(stg, const_cast<char*>(old));
  return KVSTG_STRDUP(stg, s, 0);
}

// The kvgraph handle of a graph control (0 before owner initialisation).
uint32_t graph_handle(const FnCtlParams* r) {
  return r->extraBlock ? static_cast<const FnGraphExtra*>(r->extraBlock)->graphHandle : 0;
}

// One setting (handle, value) of a graph or OLE object by kvgraph ordinal.
void graph_set(uint16_t ordinal, uint32_t handle, int32_t value) {
  // An entry that cannot be found is skipped silently. The value already stored in the block then
  // stands, while the graph or OLE object keeps its former setting.
  if (auto set = reinterpret_cast<void (*)(uint32_t, int32_t)>(fn_kvgraph_entry(ordinal))) set(handle, value);
}

// The picture's rows 10-17.
void push_picture(RtEngineContext* e, FnCtlParams* r, uint16_t field) {
  auto* b = static_cast<FnPictureBlock*>(r->classBlock);
  switch (field) {
    case 10: push_pointer(e, r, field); break;
    case 11: fn_prop_enabled(e, r, field); break;
    case 12: fn_picture_fit(e, r, 12); break;
    case 13: {
      if (!b) break;
      const char* s = fn_prop_string(e, r, field);
      // The comparison has to come before replaced_name, which releases the old name. It ignores
      // case, so going from "A.BMP" to "a.bmp" replaces the stored copy but does not fit the
      // picture again.
      bool changed = lstrcmpi(b->fileName ? b->fileName : "", s) != 0;
      b->fileName = replaced_name(e, b->fileName, s);
      if (changed) {
        // The flag is flipped before field 12 goes through fn_picture_fit, the same call that a
        // change of field 12 itself makes. An unchanged name skips both steps.
        b->fitToPicture = b->fitToPicture ? 0 : 1;
        fn_picture_fit(e, r, 12);
      }
      break;
    }
    case 14: {
      if (!b) break;
      uint16_t v = static_cast<uint16_t>(fn_prop_int(e, r, field));
      // Repainting only on a real change avoids needless drawing when a script sets the same value
      // again.
      if (v != b->invert) {
        b->invert = v;
        repaint(r->window, FALSE);
      }
      break;
    }
    case 15: fn_prop_style(e, r); break;
    case 16: fn_prop_border_style(e, r, field); break;
    case 17:
      if (!b) break;
      b->focusRect = static_cast<uint16_t>(fn_prop_int(e, r, field));
      repaint(r->window, FALSE);
      break;
    default: break;
  }
}

// The kind is kept in the window's own record, not in the parameter record. The handlers here
// single out kinds 4 and 5; other kinds take the general path.
uint16_t window_kind(const FnCtlParams* r) { return fn_wndrec_get_word(r->window, FN_WR_KIND); }

// Window field 9: a name of blanks takes the menu bar away; nothing else
// can change the menu of an open window.
void window_menu_removal(RtEngineContext* e, FnCtlParams* r) {
  HWND w = r->window;
  HMENU menu = GetMenu(w);
  StgContext* stg = e->ob->storage;
  // Works on a private copy because the trim changes the text in place. A name of three blanks
  // becomes "" and passes the test below, while "m_main" stays non-empty and is refused.
  char* trimmed = KVSTG_STRDUP(stg, fn_prop_string(e, r, 9), 0);
  if (trimmed) KVSTG_STR_TRIM_CHAR(trimmed, ' ');
  uint16_t kind = window_kind(r);
  // The removal goes ahead only with a copy in hand, a menu on the window, a blank name and a kind
  // other than 4 or 5. In the other cases the copy is released and the change is reported as not
  // supported.
  if (!trimmed || !menu || *trimmed || kind == 4 || kind == 5) {
    if (trimmed) KVSTG_FREE(stg, trimmed);
    fn_prop_not_supported(e, r->object, 9);
    return;
  }
  // The menu is detached from the window before anything behind it is destroyed, so the window
  // never shows a bar whose objects or handle are gone.
  SetMenu(w, 0);
  // Slot -1 marks an empty reference. Starting from it means that a failed read of field 10 cannot
  // lead to the destruction of some other object.
  ObInstId object = OB_INST_ID(OB_NO_GROUP, -1);
  OB_GET_OBINST_FIELD(e->ob, r->object, 10, &object);
  if (OB_INST_SLOT(object) != -1) OB_DESTROY_OBINST(e->ob, object);
  OB_SET_PTR_FIELD(e->ob, r->object, 9, trimmed);
  // Field 10 keeps its group but gets slot -1, so the window object no longer refers to the menu
  // object just destroyed.
  OB_SET_OBINST_FIELD(e->ob, r->object, 10, OB_INST_ID(OB_INST_GROUP(object), -1));
  // The item records owned by this window go before the menu handle does, because item records
  // hold menu handles that DestroyMenu makes invalid.
  fn_menuitem_remove_owner(e, w);
  DestroyMenu(menu);
  // The record's menu word is cleared only if it still names the destroyed menu; a different menu
  // stored there is left alone.
  if (fn_wndrec_get_word(w, FN_WR_MENU) == menu) fn_wndrec_set_word(w, FN_WR_MENU, 0);
}

// Window field 19: the state is shown only on a visible window.
void window_state(RtEngineContext* e, FnCtlParams* r) {
  HWND w = r->window;
  int16_t v = fn_prop_int(e, r, 19);
  // The state is stored before the visibility test, so a hidden window still remembers it although
  // nothing is shown now.
  if (auto* b = static_cast<FnWindowBlock*>(r->classBlock)) b->windowState = static_cast<uint16_t>(v);
  if (!IsWindowVisible(w)) return;
  // 1 gives minimised and 2 gives maximised. Other values mean normal: a window that is now iconic
  // or zoomed needs SW_RESTORE to get its former size back, and one already normal just gets
  // SW_SHOW.
  int16_t show = v == 1 ? SW_SHOWMINIMIZED : v == 2 ? SW_SHOWMAXIMIZED
                 : (IsIconic(w) || IsZoomed(w)) ? SW_RESTORE : SW_SHOW;
  ShowWindow(w, show);
  repaint(w, TRUE);
}

// "Border style changed": the new value, and a repaint when it differs.
void border_style_changed(RtEngineContext* e, FnCtlParams* r, uint16_t field) {
  uint16_t v = static_cast<uint16_t>(fn_prop_int(e, r, field));
  uint16_t old = r->borderStyle;
  r->borderStyle = v;
  if (v != old) repaint(r->window, TRUE);
}

// Only the record changes. Nothing is drawn, because the accelerator is looked up there when it is
// needed.
void set_accelerator(RtEngineContext* e, FnCtlParams* r, uint16_t field) {
  r->accelerator = static_cast<uint16_t>(fn_prop_int(e, r, field));
}

// Handles the check box's own numbers and leaves the rest to the shared text fields. Changes to
// 23, 25 and 26 rebuild the control, while 24 and 27 go through the same checked operation with a
// different last argument.
void push_checkbox(RtEngineContext* e, FnCtlParams* r, uint16_t field) {
  switch (field) {
    case 23: case 25: case 26: fn_prop_recreate(e, r); break;
    case 24: fn_prop_checked(e, r, field, 0); break;
    case 27: fn_prop_checked(e, r, field, 1); break;
    case 28: border_style_changed(e, r, field); break;
    default: fn_push_text_fields(e, r, field); break;
  }
}

// Much like the check box, but with shifted numbers: the checked state is field 23 here and 24
// there, and the border style is 26 here and 28 there. The two switches cannot be merged by
// number.
void push_radio(RtEngineContext* e, FnCtlParams* r, uint16_t field) {
  switch (field) {
    case 23: fn_prop_checked(e, r, field, 0); break;
    case 24: case 25: fn_prop_recreate(e, r); break;
    case 26: border_style_changed(e, r, field); break;
    default: fn_push_text_fields(e, r, field); break;
  }
}

void push_dropdown(RtEngineContext* e, FnCtlParams* r, uint16_t field) {
  switch (field) {
    case 23: case 24: case 26: fn_prop_recreate(e, r); break;
    // Changes to these two fields do nothing to the open control. They are listed so that they do
    // not fall into the shared text fields.
    case 25: case 28: break;
    case 27:
      // The list drops down or closes when the loop runs next; the style
      // stays.
      PostMessage(r->window, CB_SHOWDROPDOWN, static_cast<WPARAM>(fn_prop_int(e, r, field)), 0);
      break;
    case 29: fn_prop_style(e, r); break;
    case 30: fn_prop_limit(e, r, field); break;
    case 31: fn_prop_not_supported(e, r->object, field); break;
    case 32: set_accelerator(e, r, field); break;
    case 33: fn_prop_border_style(e, r, field); break;
    default: fn_push_text_fields(e, r, field); break;
  }
}

void push_listbox(RtEngineContext* e, FnCtlParams* r, uint16_t field) {
  switch (field) {
    case 22: case 24: fn_prop_style(e, r); break;
    case 23:
      // A nonzero value sets the list's horizontal extent before the style is refreshed. With zero
      // only the style is refreshed.
      if (fn_prop_int(e, r, field)) fn_listbox_set_extent(r->window);
      fn_prop_style(e, r);
      break;
    case 25: case 26: case 27: case 31: case 32: fn_prop_recreate(e, r); break;
    case 28: fn_prop_not_supported(e, r->object, field); break;
    case 29: set_accelerator(e, r, field); break;
    case 30: fn_prop_border_style(e, r, field); break;
    default: fn_push_text_fields(e, r, field); break;
  }
}

// The multi-line edit's rows; an edit mask takes them first (its scroll
// bars cannot change).
void push_multiline(RtEngineContext* e, FnCtlParams* r, uint16_t field) {
  // The edit mask shares fields up to 36 with the multi-line edit, so one handler serves both and
  // this flag picks out the few rows where they differ.
  bool mask = r->classId == OB_SYSCLS_EDITMASK;
  switch (field) {
    case 23: case 28: case 29: case 31: case 35: fn_prop_recreate(e, r); break;
    case 24: case 25:
      if (mask)
        fn_prop_not_supported(e, r->object, field);
      else
        fn_prop_recreate(e, r);
      break;
    case 26: case 27:
      if (mask)
        fn_prop_not_supported(e, r->object, field);
      else
        fn_prop_style(e, r);
      break;
    case 30: fn_prop_limit(e, r, field); break;
    case 32: set_accelerator(e, r, field); break;
    // These values are only kept in the class block, with no call to the window. Without a class
    // block the change has no effect on the control.
    case 33: case 36:
      if (auto* b = static_cast<FnMultiEditBlock*>(r->classBlock)) {
        uint16_t v = static_cast<uint16_t>(fn_prop_int(e, r, field));
        if (field == 33)
          b->word33 = v;
        else
          b->word36 = v;
      }
      break;
    case 34: fn_prop_border_style(e, r, field); break;
    default: fn_push_text_fields(e, r, field); break;
  }
}

// An entry of the edit-mask module by ordinal.
void* extctl_entry(uint16_t ordinal) {
  // The handle is static, so the library is loaded on first use and stays loaded for later calls.
  // In Win16 a result below 32 is an error code rather than a handle; it fails the test again next
  // time, so loading is retried.
  static HINSTANCE module = 0;
  if (module < 32) module = LoadLibrary("KVEXTCTL.DLL");
  return module >= 32 ? reinterpret_cast<void*>(GetProcAddress(module, MAKEINTRESOURCE(ordinal))) : nullptr;
}

void push_editmask(RtEngineContext* e, FnCtlParams* r, uint16_t field) {
  HWND w = r->window;
  // Fields 37 and 38 cannot change on an open edit mask and are reported; 39 goes straight to the
  // module. The group 40 to 44 is handled together below, because its members form one set of
  // display settings.
  if (field == 37 || field == 38) return fn_prop_not_supported(e, r->object, field);
  if (field == 39) {
    if (auto f = reinterpret_cast<void (*)(uint16_t, int16_t)>(extctl_entry(25))) f(w, fn_prop_int(e, r, field));
    return;
  }
  if (field < 40 || field > 44) return;
  // The refresh: the mask's display settings from the refilled block.
  auto* old = static_cast<FnEditMaskBlock*>(r->classBlock);
  // The old on/off word has to be saved before the refill, which rewrites the block. Without it
  // the code could not tell a setting being switched on from one that was already on.
  uint16_t was_set = old ? old->maskWord40 : 0;
  fn_prop_refill(e, r);
  auto* b = static_cast<FnEditMaskBlock*>(r->classBlock);
  // Compares the state before and after. Going from 0 to 1 calls entry 14 and then 15 with the
  // settings; staying at 1 calls only 15; going from 1 to 0 calls only 16; staying at 0 calls
  // nothing.
  if (b && b->maskWord40) {
    if (!was_set)
      if (auto f = reinterpret_cast<void (*)(uint16_t)>(extctl_entry(14))) f(w);
    typedef void (*Settings)(uint16_t, int16_t, const char*, const char*, uint32_t);
    if (auto f = reinterpret_cast<Settings>(extctl_entry(15)))
      f(w, fn_double_to_int16(b->maskNumber42), b->maskPointer43, b->maskText41, b->maskWord44 ? 0x40000000u : 0u);
  } else if (was_set) {
    if (auto f = reinterpret_cast<void (*)(uint16_t)>(extctl_entry(16))) f(w);
  }
}

void push_singleline(RtEngineContext* e, FnCtlParams* r, uint16_t field) {
  switch (field) {
    case 23: case 25: case 26: case 31: fn_prop_recreate(e, r); break;
    case 24: fn_prop_style(e, r); break;
    case 27: fn_prop_limit(e, r, field); break;
    case 28: set_accelerator(e, r, field); break;
    case 29:
      // The value is only stored in the class block; the window is not told.
      if (auto* b = static_cast<FnSingleEditBlock*>(r->classBlock)) b->word29 = static_cast<uint16_t>(fn_prop_int(e, r, field));
      break;
    case 30: fn_prop_border_style(e, r, field); break;
    default: fn_push_text_fields(e, r, field); break;
  }
}

// Most grid settings are window style and share one refresh. Field 13 needs a rebuilt control, and
// 23 has no effect on the open window.
void push_grid(RtEngineContext* e, FnCtlParams* r, uint16_t field) {
  switch (field) {
    case 10: fn_prop_enabled(e, r, field); break;
    case 11: case 14: case 15: case 16: case 17: case 18: case 19: case 20: case 22: fn_prop_style(e, r); break;
    case 12: fn_prop_text(e, r, field); break;
    case 13: fn_prop_recreate(e, r); break;
    case 21: fn_prop_icon(e, r); break;
    case 24: fn_prop_border_style(e, r, field); break;
    default: break;  // 23
  }
}

// Window fields 29-34: the window's bar in its toolbar manager.
void window_toolbar(RtEngineContext* e, FnCtlParams* r, uint16_t field) {
  HWND w = r->window;
  void* m = reinterpret_cast<void*>(static_cast<uintptr_t>(fn_wndrec_get_handle(w, FN_WR_TOOLBAR)));
  uint16_t group = fn_wndrec_get_word(w, FN_WR_TOOLGROUP);
  // A window without a toolbar manager, or with group 0, has no bar to change, so the push ends
  // here.
  if (!m || !group) return;
  if (field >= 31) {
    int16_t rect[4];
    // The rectangle is read in full whichever of its four fields changed, because the manager
    // takes it as a whole. A change to field 32 alone still reads 31, 32, 33 and 34.
    for (uint16_t i = 0; i < 4; ++i) rect[i] = fn_prop_int(e, r, static_cast<uint16_t>(31 + i));
    fn_toolgroup_set_float_rect(m, group, rect);
    return;
  }
  uint16_t v = static_cast<uint16_t>(fn_prop_int(e, r, field));
  // For kind 5 the bar window is told first, if there is one. The manager is told below for each
  // kind, so its group data is updated even when no bar window exists.
  if (window_kind(r) == 5)
    if (HWND bar = fn_toolgroup_window(m, group)) {
      if (field == 29)
        fn_toolbar_set_visible(bar, group, v);
      else
        fn_toolbar_set_alignment(bar, group, v);
    }
  if (field == 29)
    FN_TOOLGROUPSHOW(m, group, v, 0);
  else
    FN_TOOLGROUPMOVE(m, group, v);
}

}  // namespace

extern "C" {

// A plain search that stops at the first match. Null means that the class has nothing to push, as
// with 16499, which has no row; FN_FIELDUPDATE treats that as done.
const FnPushRow* fn_push_row(uint16_t class_id) {
  for (const FnPushRow& row : kRows)
    if (row.classId == class_id) return &row;
  return nullptr;
}

int16_t FN_FIELDUPDATE(RtEngineContext* e, ObInstId inst, uint16_t field) {
  FnContext* fn = e ? fn_context(e) : nullptr;
  // Outside an active run there are no live windows to update, so the field change counts as done.
  // The result is 1 on each path through this function, which means that callers learn nothing
  // about failures from it.
  if (!fn || !fn->runActive) return 1;
  const FnPushRow* row = fn_push_row(OB_GET_OBINST_SYSTEM_CLASS(e->ob, inst));
  if (!row) return 1;
  switch (row->kind) {
    case 1: {
      FnControlRec* rec = fn_ctl_find_by_object(e, inst);
      // An object whose control is not open has no record, or one without parameters. The change
      // then stays in the object alone.
      if (rec && rec->params) reinterpret_cast<FnPushControl>(row->callback)(e, rec->params, field);
      break;
    }
    case 2: {
      FnMenuItemRec* item = fn_menuitem_find_by_object(e, inst);
      if (item) reinterpret_cast<FnPushMenuItem>(row->callback)(e, item, field);
      break;
    }
    // A graph's text or axis object has no window of its own. The owning graph's record is looked
    // up instead, and the call-back gets the slot of the sub-object in that graph in place of the
    // field number.
    case 3: {
      uint16_t slot = 0;
      FnControlRec* graph = fn_graph_subobject_find(e, inst, &slot);
      if (graph && graph->params) reinterpret_cast<FnPushSubObject>(row->callback)(e, graph->params, slot);
      break;
    }
    default:
      // Kind 4 classes have no control record, so the call-back gets the object id itself and
      // finds its own target.
      reinterpret_cast<FnPushObject>(row->callback)(e, inst, field);
      break;
  }
  return 1;
}

int16_t FN_FIELDITEMUPDATE(RtEngineContext* e, ObInstId inst, uint16_t field, uint32_t item) {
  FnControlRec* rec = e ? fn_ctl_find_by_object(e, inst) : nullptr;
  if (!rec || !rec->params) return 1;
  switch (rec->classId) {
    case OB_SYSCLS_USEROBJECT: {
      auto* b = static_cast<FnUserObjectBlock*>(rec->params->classBlock);
      auto* x = static_cast<FnUserObjectExtra*>(rec->params->extraBlock);
      // Only a user object of kind 2 with a live VBX control can take a single item; other kinds
      // ignore the change.
      if (b && b->kind == 2 && x && x->vbxControl)
        VBX_FIELDITEMUPDATE(x->vbxControl, field,
                            OB_GET_FIELD_DATA(e->ob, OB_INST_GROUP(inst), OB_INST_SLOT(inst), field), item);
      break;
    }
    case OB_SYSCLS_LISTBOX:
    // These controls have no push for one item, so the item number is dropped and the whole field
    // is pushed again.
    case OB_SYSCLS_MULTILINEEDIT: fn_push_text_control(e, rec->params, field); break;
    default: break;
  }
  return 1;
}

void fn_push_common(RtEngineContext* e, FnCtlParams* r, uint16_t field) {
  switch (field) {
    case 1: fn_prop_visible(e, r, field); break;
    // Position and size go together. Whichever of the four fields changed, the call passes 2, the
    // first of them, as the start of the group.
    case 2: case 3: case 4: case 5: fn_prop_move(e, r, 2); break;
    case 6: {
      // The number is stored first because the relinking of the parent's children has to see it. A
      // control without a record or parent just keeps the number.
      r->tabOrder = static_cast<uint16_t>(fn_prop_int(e, r, field));
      FnControlRec* rec = fn_ctl_find_by_hwnd(e, r->window);
      if (rec && rec->parent) fn_taborder_link(e, rec->parent);
      break;
    }
    case 7: fn_prop_drag_icon(e, r, field); break;
    case 9: fn_prop_bring_to_top(e, r, field); break;
    default: break;  // 0 tag, 8 drag automatically
  }
}

void fn_push_text_fields(RtEngineContext* e, FnCtlParams* r, uint16_t field) {
  switch (field) {
    // The eight font fields describe one font, so a change to one of them rebuilds the font as a
    // whole.
    case 10: case 11: case 12: case 13: case 14: case 15: case 16: case 17: fn_prop_font(e, r); break;
    case 18: push_pointer(e, r, field); break;
    case 19:
      r->textColor = fn_prop_long(e, r, field);
      repaint(r->window, FALSE);
      break;
    case 20: fn_prop_back_color(e, r, field); break;
    case 21: fn_prop_enabled(e, r, field); break;
    case 22:
      fn_prop_text(e, r, field);
      // With border style 1 or 2 these three classes need a repaint after the text changes. Only
      // the group box erases its background as well, so that the old caption does not show through
      // a shorter new one.
      if ((r->classId == OB_SYSCLS_CHECKBOX || r->classId == OB_SYSCLS_RADIOBUTTON ||
           r->classId == OB_SYSCLS_GROUPBOX) &&
          (r->borderStyle == 1 || r->borderStyle == 2))
        repaint(r->window, r->classId == OB_SYSCLS_GROUPBOX);
      break;
    default: break;
  }
}

void fn_push_window(RtEngineContext* e, FnCtlParams* r, uint16_t field) {
  switch (field) {
    case 1:
      // Visibility is not pushed to a window of kind 5. Its bar is shown and hidden through field
      // 29 instead.
      if (window_kind(r) != 5) fn_prop_visible(e, r, field);
      break;
    case 2: case 3: case 4: case 5: fn_prop_window_move(e, r, field); break;
    case 6: fn_prop_enabled(e, r, field); break;
    case 7: case 10: case 18: case 20: fn_prop_not_supported(e, r->object, field); break;
    case 8: fn_prop_text(e, r, field); break;
    case 9: window_menu_removal(e, r); break;
    case 11: case 12: case 13: case 16: case 17: fn_prop_style(e, r); break;
    // These two fields are plain style for other kinds but cannot change on an open window of kind
    // 4.
    case 14: case 15:
      if (window_kind(r) == 4)
        fn_prop_not_supported(e, r->object, field);
      else
        fn_prop_style(e, r);
      break;
    case 19: window_state(e, r); break;
    case 21: fn_prop_back_color(e, r, field); break;
    case 22: {
      auto* b = static_cast<FnWindowBlock*>(r->classBlock);
      // The current state is saved around the icon change, which can refill the class block, and
      // is put back afterwards. The block pointer is read again for the same reason.
      uint16_t state = b ? b->windowState : 0;
      fn_prop_icon(e, r);
      if ((b = static_cast<FnWindowBlock*>(r->classBlock))) b->windowState = state;
      break;
    }
    case 23: push_pointer(e, r, field); break;
    case 24: case 25: case 26: case 27:
      // The block is refilled first so that the scroll setup works from the new values of these
      // four fields.
      fn_prop_refill(e, r);
      fn_window_scroll_setup(r->window, 0, 0);
      break;
    case 28: fn_prop_bring_to_top(e, r, field); break;
    case 29: case 30: case 31: case 32: case 33: case 34: window_toolbar(e, r, field); break;
    default: break;  // 0 tag
  }
}

void fn_push_static_text(RtEngineContext* e, FnCtlParams* r, uint16_t field) {
  if (field <= 9) return fn_push_common(e, r, field);
  switch (field) {
    case 22: case 23: case 24: case 25: case 26: case 28:
      // The border is invalidated before the refill, while the record still describes it as it is
      // on the screen. After the refill the old outline would no longer be known.
      if (field == 24) fn_ctl_invalidate_border(r, 0);
      fn_prop_refill(e, r);
      // The background brush is made after the refill, so it is built from the new colour and is
      // ready for the repaint below.
      if (field == 26) fn_ctl_make_bkbrush(e, r);
      repaint(r->window, TRUE);
      break;
    case 27: fn_prop_border_style(e, r, field); break;
    default: fn_push_text_fields(e, r, field); break;
  }
}

// Fields 10 to 18 match the shared text fields, but 19 and 20 are enabled and text here, not
// colours, so this class needs its own switch. The picture button also uses it.
void fn_push_command_button(RtEngineContext* e, FnCtlParams* r, uint16_t field) {
  if (field <= 9) return fn_push_common(e, r, field);
  switch (field) {
    case 10: case 11: case 12: case 13: case 14: case 15: case 16: case 17: fn_prop_font(e, r); break;
    case 18: push_pointer(e, r, field); break;
    case 19: fn_prop_enabled(e, r, field); break;
    case 20: fn_prop_text(e, r, field); break;
    case 21: fn_prop_cancel(e, r->window); break;
    case 22: fn_prop_default(e, r); break;
    default: break;
  }
}

void fn_push_picture_button(RtEngineContext* e, FnCtlParams* r, uint16_t field) {
  // The first 22 fields match the command button. Only the text needs an extra repaint here, and
  // the switch below has no cases for these numbers.
  if (field <= 22) {
    fn_push_command_button(e, r, field);
    if (field == 20) repaint(r->window, FALSE);
  }
  auto* b = static_cast<FnPicButtonBlock*>(r->classBlock);
  if (!b) return;
  switch (field) {
    case 23: fn_picture_fit(e, r, 23); break;
    case 24:
    case 25: {
      // A reference to the chosen member, so the assignment below replaces the name inside the
      // block itself.
      const char*& name = field == 24 ? b->pictureName : b->disabledPictureName;
      const char* s = fn_prop_string(e, r, field);
      bool changed = lstrcmpi(name ? name : "", s) != 0;
      name = replaced_name(e, name, s);
      bool disabled = (r->style & WS_DISABLED) != 0;
      // Fits again only if the picture now on show has changed. On an enabled button disabled is
      // false, so field 24 gives true != false and fits, while 25 gives false != false and is only
      // stored. On a disabled button it is the other way round.
      if (changed && (field == 24) != disabled) {
        b->fitToPicture = b->fitToPicture ? 0 : 1;
        fn_picture_fit(e, r, 23);
      }
      break;
    }
    case 26:
    case 27:
      (field == 26 ? b->hTextAlign : b->vTextAlign) = static_cast<uint16_t>(fn_prop_int(e, r, field));
      repaint(r->window, FALSE);
      break;
    default: break;
  }
}


void fn_push_text_control(RtEngineContext* e, FnCtlParams* r, uint16_t field) {
  if (field <= 9) return fn_push_common(e, r, field);
  switch (r->classId) {
    case OB_SYSCLS_CHECKBOX: return push_checkbox(e, r, field);
    case OB_SYSCLS_RADIOBUTTON: return push_radio(e, r, field);
    case OB_SYSCLS_GROUPBOX:
      // The group box has just this one field of its own. Its others leave the switch and reach
      // the shared text fields at the end.
      if (field == 23) return border_style_changed(e, r, field);
      break;
    case OB_SYSCLS_DROPDOWNLISTBOX: return push_dropdown(e, r, field);
    case OB_SYSCLS_LISTBOX: return push_listbox(e, r, field);
    case OB_SYSCLS_MULTILINEEDIT: return push_multiline(e, r, field);
    // An edit mask splits its numbers: up to 36 they are those of the multi-line edit, and from 37
    // on they belong to the mask itself.
    case OB_SYSCLS_EDITMASK: return field <= 36 ? push_multiline(e, r, field) : push_editmask(e, r, field);
    case OB_SYSCLS_SINGLELINEEDIT: return push_singleline(e, r, field);
    default: break;
  }
  // The limit matters for a group box, or for a class without a case above: numbers above 22 have
  // no shared meaning and are dropped.
  if (field <= 22) fn_push_text_fields(e, r, field);
}

void fn_push_control(RtEngineContext* e, FnCtlParams* r, uint16_t field) {
  if (field <= 9) return fn_push_common(e, r, field);
  switch (r->classId) {
    case OB_SYSCLS_HSCROLLBAR:
    case OB_SYSCLS_VSCROLLBAR:
      // The three tests do not overlap, so at most one acts. The pointer is 10, a change to 11
      // rebuilds the control, and 12 to 14 go to the scroll operation as separate fields.
      if (field == 10) push_pointer(e, r, field);
      if (field == 11) fn_prop_recreate(e, r);
      if (field >= 12 && field <= 14) fn_prop_scroll(e, r, field);
      break;
    case OB_SYSCLS_GRID: push_grid(e, r, field); break;
    case OB_SYSCLS_PICTURE: push_picture(e, r, field); break;
    default: break;  // graphs, user objects, OLE controls: their own operations
  }
}

// The MDI client has its own short numbering: 6 is the background colour and 8 brings it to the
// top, where fn_push_common uses 6 for the tab order and 9 for the top. It must not be routed
// there.
void fn_push_mdiclient(RtEngineContext* e, FnCtlParams* r, uint16_t field) {
  switch (field) {
    case 1: fn_prop_visible(e, r, field); break;
    case 2: case 3: case 4: case 5: fn_prop_move(e, r, 2); break;
    case 6: fn_prop_back_color(e, r, field); break;
    case 8: fn_prop_bring_to_top(e, r, field); break;
    default: break;
  }
}

void fn_push_user_object(RtEngineContext* e, FnCtlParams* r, uint16_t field) {
  auto* b = static_cast<FnUserObjectBlock*>(r->classBlock);
  // Kind and object are copied before the action runs. The part after it uses these copies and a
  // fresh lookup, so it does not depend on r still being valid.
  uint16_t kind = b ? b->kind : 0;
  ObInstId object = r->object;
  if (field <= 9) {
    fn_push_common(e, r, field);
  } else {
    switch (field) {
      case 10: fn_prop_enabled(e, r, field); break;
      case 11: case 12: case 13: fn_prop_style(e, r); break;
      case 14: case 15: fn_prop_not_supported(e, object, field); break;
      case 16: fn_prop_back_color(e, r, field); break;
      case 17: push_pointer(e, r, field); break;
      case 18: case 19: case 21:
        // These settings belong to kind 1 and need a rebuilt control. Other kinds skip them.
        if (kind == 1) fn_prop_recreate(e, r);
        break;
      case 20:
        if (kind != 0) fn_prop_text(e, r, field);
        break;
      case 22: case 23: case 24: case 25:
        // Only kind 0 scrolls its own content, and the scroll setup runs only if the refill
        // succeeded, since it needs the new values.
        if (kind == 0 && fn_prop_refill(e, r)) fn_window_scroll_setup(r->window, 0, 0);
        break;
      case 26: fn_prop_border_style(e, r, field); break;
      default: break;  // above 26: nothing of its own
    }
  }
  // Every field of a VBX user object goes to its control as well, whatever
  // the action above did (an error 526 included); the record is taken again.
  if (kind != 2) return;
  FnControlRec* rec = fn_ctl_find_by_object(e, object);
  auto* x = rec && rec->params ? static_cast<FnUserObjectExtra*>(rec->params->extraBlock) : nullptr;
  if (x && x->vbxControl)
    VBX_FIELDUPDATE(x->vbxControl, field, OB_GET_FIELD_DATA(e->ob, OB_INST_GROUP(object), OB_INST_SLOT(object), field));
}

void fn_push_drawing(RtEngineContext* e, FnCtlParams* r, uint16_t field) {
  if (!r) return;
  bool line = r->classId == OB_SYSCLS_LINE;
  // A line has two fields fewer before its position, so the numbers shift. For a line, 5 and 6
  // move and 7 and 8 resize; for the other shapes, 7 and 8 move and 9 and 10 resize.
  uint16_t move = line ? 5 : 7, size = line ? 7 : 9;
  if (field == 1) {
    // A drawing object has no window to show or hide, so visibility goes through the drawing
    // operations instead of fn_prop_visible.
    if (fn_prop_int(e, r, 1))
      fn_drawobj_show(e, r, 0);
    else
      fn_drawobj_hide(e, r, 0);
  } else if (field == move || field == move + 1) {
    fn_prop_drawobj_move(e, r, move);
  } else if (field == size || field == size + 1) {
    fn_prop_drawobj_resize(e, r, size);
  } else if ((field >= 2 && field <= (line ? 4 : 6)) ||
             (r->classId == OB_SYSCLS_ROUNDRECTANGLE && (field == 11 || field == 12))) {
    // Reached for the look of the shape: fields 2 to 4 of a line, 2 to 6 of the others, and 11 and
    // 12 of a round rectangle only.
    fn_prop_drawobj_refresh(e, r, field);
  }
}
void fn_push_menuitem(RtEngineContext* e, FnMenuItemRec* item, uint16_t field) {
  ObInstId o = item->item;
  int16_t v = OB_GET_INT_FIELD(e->ob, OB_INST_SLOT(o), OB_INST_GROUP(o), field);
  FnMenuItemFields* f = item->fields;
  // Without a fields block both flags are false. Cases that test visible may therefore use f
  // without a further null test.
  bool visible = f && f->visible;
  bool popup = f && (f->menuFlags & MF_POPUP);
  switch (field) {
    case 1: fn_menuitem_set_visible(e, item, v ? 1 : 0); break;
    case 2: {
      // An item that is not visible has no entry in the menu to modify, so the new text stays in
      // the object.
      if (!visible) break;
      HWND bar_window = 0;
      uint16_t id = fn_menuitem_identifier(e, item, &bar_window);
      auto* text = static_cast<const char*>(OB_GET_PTR_FIELD(e->ob, OB_INST_SLOT(o), OB_INST_GROUP(o), 2));
      // A popup has no command identifier, so it is addressed by position and ModifyMenu gets its
      // popup handle as the new item. A command is addressed by its identifier and keeps it.
      UINT flags = popup ? (MF_BYPOSITION | MF_POPUP) : MF_BYCOMMAND;
      // ModifyMenu replaces the whole entry, so check mark and greying must be given again or the
      // new text would clear them. A checked, disabled command gets MF_BYCOMMAND with MF_CHECKED
      // and MF_GRAYED.
      if (!popup && OB_GET_INT_FIELD(e->ob, OB_INST_SLOT(o), OB_INST_GROUP(o), 4)) flags |= MF_CHECKED;
      if (!f->enabled) flags |= MF_GRAYED;
      ModifyMenu(item->menu, id, flags, popup ? item->popup : id, text ? text : "");
      // Windows does not redraw a menu bar by itself after an item in it changes. An item inside a
      // popup needs no redraw, as it is drawn when the popup opens.
      if (item->onBar && bar_window) DrawMenuBar(bar_window);
      break;
    }
    case 3:
      // The last argument is inverted: a zero value passes 1 and a nonzero value passes 0.
      if (visible) fn_menuitem_enable(e, item, v == 0 ? 1 : 0);
      break;
    case 4:
      // A check mark applies to visible commands only; popups are left out.
      if (visible && !popup) {
        uint16_t id = fn_menuitem_identifier(e, item, nullptr);
        CheckMenuItem(item->menu, id, v ? MF_CHECKED : MF_UNCHECKED);
      }
      break;
    case 5: case 6: case 7: fn_prop_not_supported(e, o, field); break;
    case 9: case 10: case 11: case 12: case 13: case 14: case 15: fn_menuitem_update_toolitem(e, item, field); break;
    default: break;  // 0 tag, 8
  }
}
void fn_push_graph(RtEngineContext* e, FnCtlParams* r, uint16_t field) {
  // The common fields, and 10, 11 and 30 below, act on the window and so work before the graph
  // exists. The others need both the class block and a graph handle.
  if (field <= 9) return fn_push_common(e, r, field);
  switch (field) {
    case 10: return push_pointer(e, r, field);
    case 11: return fn_prop_enabled(e, r, field);
    case 30: return fn_prop_border_style(e, r, field);
    default: break;
  }
  auto* b = static_cast<FnGraphBlock*>(r->classBlock);
  uint32_t graph = graph_handle(r);
  if (!b || !graph) return;  // nothing is stored before the graph exists
  // Field 19 is the title, a string, so it is not read as a number.
  int16_t v = field == 19 ? 0 : fn_prop_int(e, r, field);
  switch (field) {
    case 12:
      b->field12 = static_cast<uint16_t>(v);
      // The block keeps the full word, but the graph gets only the low byte with its sign
      // extended: 1 stays 1, and 255 arrives as -1.
      graph_set(KG_ORD_BORDER, graph, static_cast<int8_t>(v & 0xFF));
      break;
    case 13:
      b->field13 = static_cast<uint16_t>(v);
      // The block keeps the type as it was set, while the graph gets the result of
      // fn_graph_type_valid.
      graph_set(KG_ORD_TYPE, graph, fn_graph_type_valid(v));
      break;
    case 14:
      r->textColor = fn_prop_long(e, r, field);
      // The record keeps the colour as the object gives it; only the value sent to the graph goes
      // through fn_color_map. The two colour cases below follow the same rule.
      graph_set(KG_ORD_TEXT_COLOR, graph, static_cast<int32_t>(fn_color_map(r->textColor)));
      break;
    case 15:
      r->backColor = fn_prop_long(e, r, field);
      graph_set(KG_ORD_BACK_COLOR, graph, static_cast<int32_t>(fn_color_map(r->backColor)));
      break;
    case 16:
      b->field16 = fn_prop_long(e, r, field);
      graph_set(KG_ORD_OVERLAP, graph, static_cast<int32_t>(fn_color_map(b->field16)));
      break;
    case 17: b->field17 = static_cast<uint16_t>(v); graph_set(KG_ORD_PERSPECTIVE, graph, v); break;
    case 18: b->field18 = static_cast<uint16_t>(v); graph_set(KG_ORD_ROTATION, graph, v); break;
    case 19: {
      // The title is copied into the record first and the graph is given that copy, so the pointer
      // it receives belongs to the record and not to the object's field.
      r->text = replaced_name(e, r->text, fn_prop_string(e, r, field));
      if (auto title = reinterpret_cast<void (*)(uint32_t, const char*)>(fn_kvgraph_entry(KG_ORD_TITLE)))
        title(graph, r->text);
      break;
    }
    case 21: case 22: case 23: case 24: {
      uint16_t* words[] = {&b->field21, &b->field22, &b->field23, &b->field24};
      *words[field - 21] = static_cast<uint16_t>(v);
      // The four entries have consecutive ordinals in field order. Field 23 writes words[2], which
      // is field23, and calls KG_ORD_SPACING + 2.
      graph_set(static_cast<uint16_t>(KG_ORD_SPACING + (field - 21)), graph, v);
      break;
    }
    case 28: b->field28 = static_cast<uint16_t>(v); graph_set(KG_ORD_PLOT_NULLS, graph, v); break;
    case 31: b->field31 = static_cast<uint16_t>(v); break;
    case 32: b->field32 = static_cast<uint16_t>(v); graph_set(KG_ORD_DRAW_MODE, graph, v); break;
    case 33: b->field33 = static_cast<uint16_t>(v); graph_set(KG_ORD_SERIES_SORT, graph, v); break;
    // Returns instead of breaking, so that a field without effect does not cause the repaint
    // below.
    default: return;  // 8, 20, 25-27, 29: nothing
  }
  repaint(r->window, FALSE);
}

void fn_push_graph_axis(RtEngineContext* e, FnCtlParams* r, uint16_t slot) {
  auto* b = static_cast<FnGraphBlock*>(r->classBlock);
  auto* x = static_cast<FnGraphExtra*>(r->extraBlock);
  uint32_t graph = graph_handle(r);
  // Slots 2, 5 and 8 hold the three axes; the rest are texts. A nonzero handle also proves that
  // the extra block exists, so x can be used below.
  if (!b || !graph || (slot != 2 && slot != 5 && slot != 8)) return;
  // Turns the slot into the axis number: 2 gives 0, 5 gives 1 and 8 gives 2. The number picks the
  // block part and is also what the graph is told.
  int16_t code = static_cast<int16_t>((slot - 2) / 3);
  FnGraphAxis* axis[] = {&b->axis25, &b->axis26, &b->axis27};
  // The two slots after an axis hold its texts, so the address of the next slot is passed along.
  // For slot 5 these are slots 6 and 7.
  fn_graph_axis_refresh(e->ob, x->subObjects[slot], axis[code], &x->subObjects[slot + 1]);
  if (auto set = reinterpret_cast<void (*)(uint32_t, int16_t, const void*)>(fn_kvgraph_entry(KG_ORD_AXIS)))
    set(graph, code, axis[code]);
  repaint(r->window, FALSE);
}

void fn_push_graph_text(RtEngineContext* e, FnCtlParams* r, uint16_t slot) {
  auto* b = static_cast<FnGraphBlock*>(r->classBlock);
  auto* x = static_cast<FnGraphExtra*>(r->extraBlock);
  uint32_t graph = graph_handle(r);
  if (!b || !graph || slot > 11 || slot == 2 || slot == 5 || slot == 8) return;
  // By slot: the owner (0 the graph, else the slot of its axis), the
  // owner's field, the block part and the text code.
  struct Row {
    uint16_t owner, field;
    FnGraphText* text;
    int16_t code;
  };
  // The empty rows at 2, 5 and 8 are the axis slots refused above; they keep the table indexed
  // directly by slot. Slot 6, for example, belongs to the axis in slot 5, is that axis's field 19,
  // fills axis26.text19 and is sent with code 6.
  const Row rows[12] = {{0, 20, &b->text20, 1},         {0, 29, &b->text29, 8},        {},
                        {2, 19, &b->axis25.text19, 5},  {2, 20, &b->axis25.text20, 2}, {},
                        {5, 19, &b->axis26.text19, 6},  {5, 20, &b->axis26.text20, 3}, {},
                        {8, 19, &b->axis27.text19, 7},  {8, 20, &b->axis27.text20, 3}, {0, 34, &b->text34, 9}};
  const Row& row = rows[slot];
  ObInstId owner = row.owner ? x->subObjects[row.owner] : r->object;
  // An axis slot that is still empty has no text to read, so nothing is changed.
  if (OB_INST_SLOT(owner) == -1) return;
  ObInstId text = OB_INST_ID(OB_NO_GROUP, -1);
  OB_GET_OBINST_FIELD(e->ob, owner, row.field, &text);
  // The slot takes the id now found in the owner's field, so later lookups by sub-object match the
  // current text object even if the owner was given another one.
  x->subObjects[slot] = text;
  // The text in slot 11 is refreshed from the whole graph block and not just from its own part.
  // The part sent below is still text34, as in its row.
  if (slot == 11)
    fn_graph_pie_text_refresh(e->ob, text, b);
  else
    fn_graph_text_refresh(e->ob, text, row.text);
  if (auto set = reinterpret_cast<void (*)(uint32_t, int16_t, const void*)>(fn_kvgraph_entry(KG_ORD_TEXT)))
    set(graph, row.code, row.text);
  repaint(r->window, FALSE);
}

void fn_push_olecontrol(RtEngineContext* e, FnCtlParams* r, uint16_t field) {
  if (field <= 9) return fn_push_common(e, r, field);
  auto* b = static_cast<FnOleBlock*>(r->classBlock);
  // The extra block of an OLE control begins with its object handle. Zero means that there is no
  // object yet, and the calls to it are skipped.
  uint32_t object = r->extraBlock ? *static_cast<const uint32_t*>(r->extraBlock) : 0;
  switch (field) {
    case 12: fn_prop_enabled(e, r, field); break;
    case 13: fn_prop_style(e, r); break;
    case 14: fn_prop_border_style(e, r, field); break;
    case 15: fn_prop_back_color(e, r, field); break;
    case 16: push_pointer(e, r, field); break;
    case 17:
      if (!b) break;
      b->focusRect = static_cast<uint16_t>(fn_prop_int(e, r, field));
      repaint(r->window, FALSE);
      break;
    case 21: case 22: case 23: {
      if (!b) break;
      int16_t v = fn_prop_int(e, r, field);
      uint16_t* words[] = {&b->display1, &b->display2, &b->display3};
      const uint16_t ordinals[] = {KG_ORD_OLE_DISPLAY1, KG_ORD_OLE_DISPLAY2, KG_ORD_OLE_DISPLAY3};
      *words[field - 21] = static_cast<uint16_t>(v);
      if (object) graph_set(ordinals[field - 21], object, v);
      break;
    }
    // The document name is not kept in the block. It goes straight to the object, and without one
    // nothing happens.
    case 26:
      if (object)
        if (auto name = reinterpret_cast<void (*)(uint32_t, const char*)>(fn_kvgraph_entry(KG_ORD_OLE_DOCUMENT)))
          name(object, fn_prop_string(e, r, field));
      break;
    default: break;  // 10, 11, 18, 19, 20, 24, 25
  }
}
void fn_push_application(RtEngineContext* e, ObInstId o, uint16_t field) {
  FnContext* fn = fn_context(e);
  // Only the run's own application object reaches the run's frames.
  if (!fn || o != fn->appInstance) return;
  // Field 0 and numbers above 10 cannot be changed during a run. Fields 5 to 8 and 10 are accepted
  // but have no action here.
  if (field == 0 || field > 10) return fn_prop_not_supported(e, o, field);
  int16_t v = OB_GET_INT_FIELD(e->ob, OB_INST_SLOT(o), OB_INST_GROUP(o), field);
  if (field == 9) {
    // The field is multiplied by 1000, so 10 is stored as 10000. Widening to 32 bits first is
    // needed, because 16 bits could not hold the product for values above 32.
    fn->dde.timeout = static_cast<uint32_t>(static_cast<int32_t>(v) * 1000);
    return;
  }
  if (field > 4) return;
  uint16_t count = 0;
  // The toolbar settings apply to each window of kind 4. The returned array belongs to this
  // function and is released after the loop.
  uint16_t* frames = fn_window_collect_by_kind(e, 4, &count);
  auto* title = static_cast<const char*>(OB_GET_PTR_FIELD(e->ob, OB_INST_SLOT(o), OB_INST_GROUP(o), field));
  for (uint16_t i = 0; i < count; ++i) {
    void* m = reinterpret_cast<void*>(static_cast<uintptr_t>(fn_wndrec_get_handle(frames[i], FN_WR_TOOLBAR)));
    if (!m) continue;
    // The present mode is asked first, so a manager that already has the wanted mode is not
    // changed again. The tips below are treated the same way.
    if (field == 1 && FN_TOOLBARTEXTMODE(m) != static_cast<uint16_t>(v)) FN_TOOLBARSHOWTEXT(m, static_cast<uint16_t>(v));
    if (field == 2 && FN_TOOLBARTIPSMODE(m) != static_cast<uint16_t>(v)) FN_TOOLBARSHOWTIPS(m, static_cast<uint16_t>(v));
    // Fields 3 and 4 both set a bar title; the last argument tells them apart, 1 for field 3 and 0
    // for field 4. A null title is passed as an empty string.
    if (field == 3 || field == 4) fn_toolgroup_set_title(m, title ? title : "", field == 3 ? 1 : 0);
  }
  if (frames) KVSTG_FREE(fn_storage_of(e), frames);
}
void fn_push_transaction(RtEngineContext* e, ObInstId o, uint16_t field) {
  // Only 12 and 13 matter to an open session. Other changes stay in the object.
  if (field != 12 && field != 13) return;
  RtdbTransaction* entry = RTDB_TRANSACTION_RESOLVE(e, o, 1);
  void* session = entry ? rtdb_session_block(entry) : nullptr;
  // Without a resolved entry and a session block there is nothing open to tell, so the new value
  // stays in the object alone.
  if (!session) return;
  if (field == 12) {
    RTDB_RESET_AUTOCOMMIT(e, entry, OB_GET_INT_FIELD(e->ob, OB_INST_SLOT(o), OB_INST_GROUP(o), 12));
    return;
  }
  auto* text = static_cast<const char*>(OB_GET_PTR_FIELD(e->ob, OB_INST_SLOT(o), OB_INST_GROUP(o), 13));
  // The library is loaded for this one call and released at the end, so each successful load is
  // paired with a FreeLibrary. A result below 32 is an error code and must not be released.
  HINSTANCE m = LoadLibrary("KVDBINTF.DLL");
  if (m < 32) return;
  typedef int16_t (*Option)(void*, const char*);
  if (auto f = reinterpret_cast<Option>(GetProcAddress(m, MAKEINTRESOURCE(93)))) f(session, text ? text : "");
  FreeLibrary(m);
}

// Only a change of field 2 has an effect: the pipeline loads its source again. Other fields are
// ignored.
void fn_push_pipeline(RtEngineContext* e, ObInstId o, uint16_t field) {
  if (field == 2) fn_pipeline_load_source(e, o);
}

}  // extern "C"
