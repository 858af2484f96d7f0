// The window forms of Open and Close (see fn/fnwinopen.h).
#include "fn/fnwinopen.h"

#include "fn/fncontext.h"
#include "fn/fnevtdisp.h"
#include "fn/fnvalargs.h"
#include "fn/fnwindow.h"
#include "fn/fnwndrec.h"
#include "kvutil/kvstg.h"
#include "ob/obappl.h"
#include "ob/objapi.h"
#include "ob/obsyscls.h"
#include "ot/otargs.h"
#include "ot/otlvalue.h"
#include "ot/otreturn.h"
#include "ot/otvalue.h"
#include "win16/message.h"
#include "win16/module.h"
#include "win16/window.h"

namespace {

constexpr ObInstId kNoObject = 0xFFFFFFFFu;
constexpr uint16_t kStringParm = 6, kDoubleParm = 7, kObjectParm = 8;

bool holds_object(const OtValue* v) {
  return v && OT_VALUE_KIND(v) == OT_KIND_INSTREF && v->data.w[1] != OT_NO_SLOT;
}

// The library manager is told after every attempt to create a window.
void fn_libmgr_after_open(RtEngineContext* e) {
  typedef int16_t (*AfterOpen)(void*, void*);
  HINSTANCE m = LoadLibrary("KVLIBMGR.DLL");
  if (m < 32) return;
  if (auto f = reinterpret_cast<AfterOpen>(GetProcAddress(m, MAKEINTRESOURCE(35)))) f(e->ob, e->ob->storage);
  FreeLibrary(m);
}

}  // namespace

extern "C" {

void fn_message_reset_parms(RtEngineContext* e) {
  FnContext* fn = fn_context(e);
  if (!fn_message_present(fn)) return;
  ObContext* ob = e->ob;
  int16_t slot = OB_INST_SLOT(fn->messageObject), group = OB_INST_GROUP(fn->messageObject);
  OB_SET_PTR_FIELD(ob, fn->messageObject, kStringParm, KVSTG_STRDUP(ob->storage, "", ob->result_pool));
  auto* number = static_cast<double*>(KVSTG_ALLOC(ob->storage, sizeof(double), ob->result_pool));
  if (number) *number = 0.0;
  OB_SET_PTR_FIELD(ob, fn->messageObject, kDoubleParm, number);
  OB_CLEAR_KOLVOBJ(e, slot, group, kObjectParm);
  OB_PUT_OBINST_FIELD(ob, slot, group, fn->messageFields, kObjectParm, kNoObject);
}

int16_t fn_window_open(RtEngineContext* e, uint16_t count, uint16_t* is_null) {
  ObContext* ob = e->ob;
  // 1. The window variable, by reference.
  uint16_t* lvalue = nullptr;
  bool by_reference = OT_IS_ARG_AN_LVALUE(ob) != 0;
  OtValue* var = OT_GET_NEXT_LVALUE_ARG(ob, &lvalue);
  // An object variable that holds no object is empty, whatever its null
  // bit says (a declared object variable starts null): Open creates into
  // it.  A null value, or a null variable that still names an object, is
  // null.
  bool var_null = !var || ((var->flags & OT_FLAG_NULL) && (!by_reference || holds_object(var)));
  bool stale = false;
  HWND open_window = 0;
  if (!var_null && holds_object(var)) {
    FnControlRec* rec = fn_ctl_find_by_object(e, var->data.u32);
    if (rec && rec->window && IsWindow(rec->window))
      open_window = rec->window;
    else
      stale = true;
  }
  // 2. The window type name and the parent.
  OtValue* name_value = nullptr;
  const char* name = nullptr;
  bool name_null = false, parent_null = false, parent_given = false;
  ObInstId parent = kNoObject;
  if (count > 1) {
    OtValue* next = OT_GET_NEXT_EVALED_ARG(ob);
    if (next && next->type == OT_TYPE_STRING) {
      name_value = next;
      name_null = (next->flags & OT_FLAG_NULL) != 0;
      if (!name_null) name = reinterpret_cast<const char*>(static_cast<uintptr_t>(OT_GET_VALPTR(ob, next)));
      if (count > 2) {
        uint16_t null_word = 0;
        OT_GET_OBINSTARG(ob, &parent, &null_word);
        parent_null = null_word != 0;
        parent_given = true;
      }
    } else {
      parent_given = true;
      parent_null = !next || (next->flags & OT_FLAG_NULL);
      if (next && !parent_null) parent = next->data.u32;
    }
  }
  // 3. The parent's window.
  HWND parent_window = 0;
  bool parent_missing = false;
  if (parent_given && !parent_null) {
    FnControlRec* rec = OB_INST_SLOT(parent) == -1 ? nullptr : fn_ctl_find_by_object(e, parent);
    if (rec && rec->window && IsWindow(rec->window))
      parent_window = rec->window;
    else
      parent_missing = true;
  }
  // 4. The null flag of the result.
  uint16_t null_flag = (var_null || name_null || parent_null) ? 1 : 0;
  *is_null = null_flag;
  int16_t result = -1;
  if (null_flag || stale) {
    // 5. Nothing is done.
  } else if (parent_missing) {
    RT_ERROR(e, 502);  // 6. "Null object reference"
  } else if (open_window) {
    BringWindowToTop(open_window);  // 7.
    result = 1;
  } else if (by_reference) {
    // 8. A new instance into the variable, then the window.
    ObInstId made = kNoObject;
    if (name)
      OT_CREATE_OBINST_WITH_NAME(ob, var, lvalue, name, kNoObject, &made);
    else
      OT_CREATE_OBINST_AT_LVAL(ob, var, lvalue, kNoObject, &made);
    if (OB_INST_SLOT(made) != -1) {
      fn_message_reset_parms(e);
      result = fn_window_create(e, made, parent_window);
    }
    fn_libmgr_after_open(e);  // 9.
  }
  if (name_value) OT_FREE_VAL_PTR(ob, name_value);  // 10.
  return result;
}

int16_t fn_window_close_form(RtEngineContext* e, uint16_t* is_null) {
  ObInstId window = kNoObject;
  uint16_t null_word = 0;
  OT_GET_OBINSTARG(e->ob, &window, &null_word);
  *is_null = null_word ? 1 : 0;
  if (null_word) return -1;
  FnControlRec* rec = OB_INST_SLOT(window) == -1 ? nullptr : fn_ctl_find_by_object(e, window);
  // Only a window is closed: a control takes no WM_CLOSE from a script.
  if (!rec || rec->classId != OB_SYSCLS_WINDOW || !rec->window || !IsWindow(rec->window)) return -1;
  if (fn_wndrec_get_word(rec->window, FN_WR_INCLOSEQUERY)) return 1;
  fn_message_reset_parms(e);
  return SendMessage(rec->window, WM_CLOSE, 0, 0) == 0 ? 1 : -1;
}

// Open and Close share their dispatch: on an object the receiver's system
// class chooses the OLE branch (OLE storages 16482, streams 16483, controls
// 16507, which come with the OLE built-ins and give -1 until then; a null
// receiver gives a null -1), without one the window form runs.
static int16_t fn_open_close(RtEngineContext* e, uint16_t count, bool open) {
  ObContext* ob = e->ob;
  uint16_t null_flag = 0;
  int16_t result = -1;
  if (OT_IS_AN_OBJECT_CALL(ob)) {
    ObInstId receiver = kNoObject;
    OT_GET_CURR_OBINST_EXPR(ob, &receiver, &null_flag);
    if (!open && OB_INST_SLOT(receiver) == -1) null_flag = 1;
  } else {
    result = open ? fn_window_open(e, count, &null_flag) : fn_window_close_form(e, &null_flag);
  }
  fn_return_int(e, OT_TYPE_INT, result, null_flag);
  return 1;
}

int16_t fn_bi_open(RtEngineContext* e, uint16_t count) { return fn_open_close(e, count, true); }

int16_t fn_bi_close(RtEngineContext* e, uint16_t count) { return fn_open_close(e, count, false); }

}  // extern "C"
