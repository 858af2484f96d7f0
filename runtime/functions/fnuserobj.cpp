// User objects and custom controls (see fn/fnuserobj.h).
#include "fn/fnuserobj.h"

#include <string.h>

#include <vector>

#include "fn/fnctlcreate.h"
#include "fn/fnevtdisp.h"
#include "fn/fnexports.h"
#include "fn/fnlibinit.h"
#include "fn/fnvalargs.h"
#include "fn/fnwindow.h"
#include "fn/fnwinopen.h"
#include "kvutil/kvstg.h"
#include "ob/obappl.h"
#include "ob/obcomplx.h"
#include "ob/obinst.h"
#include "ob/objapi.h"
#include "ob/obquery.h"
#include "ob/obsyscls.h"
#include "ot/otargs.h"
#include "ot/otlvalue.h"
#include "ot/otreturn.h"
#include "ot/otvalue.h"
#include "vbx/vbxhost.h"
#include "win16/controls.h"
#include "win16/dialog.h"
#include "win16/gdi.h"
#include "win16/input.h"
#include "win16/kernel.h"
#include "win16/message.h"
#include "win16/module.h"
#include "win16/window.h"

namespace {

constexpr ObInstId kNoObject = 0xFFFFFFFFu;
constexpr uint16_t kStringParm = 6, kDoubleParm = 7, kObjectParm = 8;
constexpr uint16_t kFieldX = 2, kFieldY = 3;

// The property of an external control's window whose record went first.
const char kOrphanProp[] = "FNUDOEND";
struct FnUdoOrphan {
  void* savedProc;   // the class's own procedure
  HINSTANCE module;  // the DLL, freed when the window is gone
};

FnUserObjectBlock* block_of(const FnCtlParams* r) {
  return r && r->classId == OB_SYSCLS_USEROBJECT ? static_cast<FnUserObjectBlock*>(r->classBlock) : nullptr;
}

FnUserObjectExtra* extra_of(const FnCtlParams* r) {
  return r && r->classId == OB_SYSCLS_USEROBJECT ? static_cast<FnUserObjectExtra*>(r->extraBlock) : nullptr;
}

// The VBX control of a VBX user object's record, null for anything else.
void* vbx_control_of(const FnCtlParams* r) {
  FnUserObjectBlock* b = block_of(r);
  FnUserObjectExtra* x = extra_of(r);
  return b && x && b->kind == 2 ? x->vbxControl : nullptr;
}

bool is_drawing(uint16_t cls) {
  return cls == OB_SYSCLS_LINE || cls == OB_SYSCLS_OVAL || cls == OB_SYSCLS_RECTANGLE ||
         cls == OB_SYSCLS_ROUNDRECTANGLE;
}

bool holds_object(const OtValue* v) {
  return v && OT_VALUE_KIND(v) == OT_KIND_INSTREF && v->data.w[1] != OT_NO_SLOT;
}

bool is_numeric(uint16_t type) {
  switch (type) {
    case OT_TYPE_INT: case OT_TYPE_LONG: case OT_TYPE_REAL: case OT_TYPE_DOUBLE: case OT_TYPE_DECIMAL:
    case OT_TYPE_UINT: case OT_TYPE_ULONG: return true;
    default: return false;
  }
}

// The current object of the call (the method's receiver).
ObInstId receiver_of(RtEngineContext* e, uint16_t* null_flag) {
  ObInstId receiver = kNoObject;
  uint16_t n = 0;
  OT_GET_CURR_OBINST_EXPR(e->ob, &receiver, &n);
  if (n || OB_INST_SLOT(receiver) == -1) *null_flag = 1;
  return receiver;
}

// The control record of an object whose window is alive, null when none.
FnControlRec* live_record(RtEngineContext* e, ObInstId object) {
  if (OB_INST_SLOT(object) == -1) return nullptr;
  FnControlRec* rec = fn_ctl_find_by_object(e, object);
  return rec && rec->params && rec->window && IsWindow(rec->window) ? rec : nullptr;
}

// The Message object's parameter fields for OpenUserObjectWithParm.
void message_set_parms(RtEngineContext* e, OtValue* parm) {
  FnContext* fn = fn_context(e);
  if (!fn_message_present(fn)) return;
  ObContext* ob = e->ob;
  ObInstId m = fn->messageObject;
  int16_t slot = OB_INST_SLOT(m), group = OB_INST_GROUP(m);
  bool null = !parm || (parm->flags & OT_FLAG_NULL);
  const char* text = "";
  if (!null && parm->type == OT_TYPE_STRING) {
    auto* s = reinterpret_cast<const char*>(static_cast<uintptr_t>(OT_GET_VALPTR(ob, parm)));
    text = s ? s : "";
  }
  OB_SET_PTR_FIELD(ob, m, kStringParm, KVSTG_STRDUP(ob->storage, text, ob->result_pool));
  double number = 0.0;
  if (!null && is_numeric(parm->type)) OT_GET_DOUBLE_VALUE(ob, parm, &number);
  auto* cell = static_cast<double*>(KVSTG_ALLOC(ob->storage, sizeof(double), ob->result_pool));
  if (cell) *cell = number;
  OB_SET_PTR_FIELD(ob, m, kDoubleParm, cell);
  OB_CLEAR_KOLVOBJ(e, slot, group, kObjectParm);
  OB_PUT_OBINST_FIELD(ob, slot, group, fn->messageFields, kObjectParm,
                      !null && holds_object(parm) ? parm->data.u32 : kNoObject);
  if (null)
    for (uint16_t f = kStringParm; f <= kObjectParm; ++f)
      if (OtValue* c = OB_GET_FIELD_DATA(ob, group, slot, f)) c->flags |= OT_FLAG_NULL;
}

// OpenUserObject and OpenUserObjectWithParm: (variable, [parameter],
// [class name], [x, y]).
int16_t open_control(RtEngineContext* e, uint16_t count, bool with_parm, uint16_t* null_flag) {
  ObContext* ob = e->ob;
  ObInstId window = receiver_of(e, null_flag);
  // 1. The arguments.
  bool by_reference = OT_IS_ARG_AN_LVALUE(ob) != 0;
  uint16_t* lvalue = nullptr;
  OtValue* var = OT_GET_NEXT_LVALUE_ARG(ob, &lvalue);
  // An object variable that holds no object is empty whatever its null bit
  // says (a declared object variable starts null).
  if (!var || ((var->flags & OT_FLAG_NULL) && (!by_reference || holds_object(var)))) *null_flag = 1;
  OtValue* parm = with_parm ? OT_GET_NEXT_EVALED_ARG(ob) : nullptr;
  uint16_t rest = static_cast<uint16_t>(count > (with_parm ? 2 : 1) ? count - (with_parm ? 2 : 1) : 0);
  OtValue* name_value = nullptr;
  const char* name = nullptr;
  int16_t x = 0, y = 0;
  uint16_t n = 0;
  if (rest > 0) {
    OtValue* next = OT_GET_NEXT_EVALED_ARG(ob);
    if (!next || (next->flags & OT_FLAG_NULL)) *null_flag = 1;
    if (next && next->type == OT_TYPE_STRING) {
      name_value = next;
      if (!(next->flags & OT_FLAG_NULL))
        name = reinterpret_cast<const char*>(static_cast<uintptr_t>(OT_GET_VALPTR(ob, next)));
      if (rest > 2) {
        x = OT_GET_INTARG(ob, &n);
        *null_flag |= n;
        y = OT_GET_INTARG(ob, &n);
        *null_flag |= n;
      }
    } else {
      if (next && !(next->flags & OT_FLAG_NULL)) x = OT_CONVERT_TO_INT(ob, next);
      if (rest > 1) {
        y = OT_GET_INTARG(ob, &n);
        *null_flag |= n;
      }
    }
  }
  int16_t result = -1;
  // 2., 3. Nothing with a null argument or without the window's record.
  FnControlRec* parent = *null_flag ? nullptr : live_record(e, window);
  if (parent && parent->classId == OB_SYSCLS_WINDOW) {
    // 4. The object: made into an empty variable; one already open is not
    // opened again.
    // A variable whose object is gone (a closed user object) is empty too.
    ObInstId object = holds_object(var) ? var->data.u32 : kNoObject;
    ObGroup* g = nullptr;
    bool empty = OB_INST_SLOT(object) == -1 ||
                 ob_get_obinst_class(ob, OB_INST_GROUP(object), OB_INST_SLOT(object), &g) == OB_NO_CLASS;
    bool ok = empty || !fn_ctl_find_by_object(e, object);
    if (empty) {
      object = kNoObject;
      if (by_reference) {
        if (name)
          OT_CREATE_OBINST_WITH_NAME(ob, var, lvalue, name, kNoObject, &object);
        else
          OT_CREATE_OBINST_AT_LVAL(ob, var, lvalue, kNoObject, &object);
      }
    }
    uint16_t cls = ok && OB_INST_SLOT(object) != -1 ? OB_GET_SYSTEM_CLASS(ob, OB_GET_OBINST_CLASS_HNDL(ob, object))
                                                    : OB_NO_CLASS;
    // Only a control with a window of its own is opened into a window.
    if (cls != OB_NO_CLASS && cls != OB_SYSCLS_WINDOW && !is_drawing(cls)) {
      // 5. Its creation record at the position given.
      FnCtlParams record;
      memset(&record, 0, sizeof record);
      if (fn_ctlparams_build(ob, object, cls, &record)) {
        record.x = FN_CONVERTUNITS(x, 3);
        record.y = FN_CONVERTUNITS(y, 4);
        // 6. Made invisible.
        uint32_t visible = record.style & WS_VISIBLE;
        record.style &= ~static_cast<uint32_t>(WS_VISIBLE);
        int16_t made = FN_CTLCREATE(e, &record, parent->window);
        record.style |= visible;
        FnCtlParams* added = nullptr;
        if (made == 1) {
          // 7. Its position, the Message parameters, its place in the
          // window, shown.
          OB_SET_INT_FIELD(ob, OB_INST_SLOT(object), OB_INST_GROUP(object), kFieldX, x);
          OB_SET_INT_FIELD(ob, OB_INST_SLOT(object), OB_INST_GROUP(object), kFieldY, y);
          if (with_parm)
            message_set_parms(e, parm);
          else
            fn_message_reset_parms(e);
          added = fn_window_add_control(e, parent->params, &record);
        }
        if (added) {
          if (visible && added->window) {
            ShowWindow(added->window, SW_SHOW);
            // The tab order takes visible controls only: linked again now.
            fn_taborder_link(e, parent->window);
          }
          result = 1;
        } else {
          if (made == 1 && record.window && IsWindow(record.window)) DestroyWindow(record.window);
          FN_CTLFREEALL(e, record.firstChild);
          record.firstChild = nullptr;
          FN_CTLFREE(e, &record);
        }
      }
    }
  }
  // 8.
  if (name_value) OT_FREE_VAL_PTR(ob, name_value);
  return result;
}

// Every creation record inside a control record's chain, depth first.
void collect(FnCtlParams* first, std::vector<FnCtlParams*>& out) {
  for (FnCtlParams* p = first; p; p = p->next) {
    out.push_back(p);
    if (p->classId == OB_SYSCLS_USEROBJECT) collect(p->firstChild, out);
  }
}

// The VBX control a VBX list method is called on, null when none.
void* list_control(RtEngineContext* e, ObInstId object) {
  FnControlRec* rec = OB_INST_SLOT(object) == -1 ? nullptr : fn_ctl_find_by_object(e, object);
  return rec ? vbx_control_of(rec->params) : nullptr;
}

// The item text of a VBX list method, and the record to free it from.
const char* item_text(RtEngineContext* e, uint16_t* null_flag, OtValue** owner) {
  OtValue* v = OT_GET_NEXT_EVALED_ARG(e->ob);
  *owner = v;
  if (!v || (v->flags & OT_FLAG_NULL)) {
    *null_flag |= 1;
    return nullptr;
  }
  if (v->type != OT_TYPE_STRING) return nullptr;
  return reinterpret_cast<const char*>(static_cast<uintptr_t>(OT_GET_VALPTR(e->ob, v)));
}

// A by-value argument's text belongs to the argument list; it is given back
// here on every path (a by-reference one stays the variable's).
void free_item_text(RtEngineContext* e, OtValue* owner, bool by_reference) {
  if (owner && !by_reference) OT_FREE_VAL_PTR(e->ob, owner);
}

// EventParmDouble and EventParmString: (parameter number, variable).
int16_t event_parm(RtEngineContext* e, bool text, uint16_t* null_flag) {
  ObContext* ob = e->ob;
  ObInstId object = receiver_of(e, null_flag);
  uint16_t n = 0;
  int32_t number = OT_GET_LONGARG(ob, &n);
  *null_flag |= n;
  uint16_t* lvalue = nullptr;
  OtValue* var = OT_GET_NEXT_LVALUE_ARG(ob, &lvalue);
  if (!var) *null_flag = 1;
  if (*null_flag) return -1;
  FnControlRec* rec = fn_ctl_find_by_object(e, object);
  void* control = rec ? vbx_control_of(rec->params) : nullptr;
  if (!control) return -1;
  OtValue value;
  value.flags = OT_FLAGS_POINTER;
  if (!text) {
    double d = 0.0;
    if (VBX_GETEVENTPARMDOUBLE(control, number, &d) < 0) return -1;
    auto* cell = static_cast<double*>(KVSTG_ALLOC(ob->storage, sizeof(double), ob->result_pool));
    if (!cell) return -1;
    *cell = d;
    value.type = OT_TYPE_DOUBLE;
    value.data.u32 = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(cell));
  } else {
    // A negative length, or one the control cannot give, reads nothing.
    int16_t length = VBX_GETEVENTPARMSTRINGLENGTH(control, number);
    if (length < 0) return -1;
    uint16_t size = static_cast<uint16_t>(length + 1);
    auto* buffer = static_cast<char*>(KVSTG_ALLOC(ob->storage, size, ob->result_pool));
    if (!buffer) return -1;
    buffer[0] = 0;
    if (VBX_GETEVENTPARMSTRING(control, number, buffer, size) < 0) {
      KVSTG_FREE(ob->storage, buffer);
      return -1;
    }
    buffer[length] = 0;
    value.type = OT_TYPE_STRING;
    value.data.u32 = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(buffer));
  }
  OT_SET_LVALUE_DATA(ob, var, lvalue, &value);
  return 1;
}

}  // namespace

extern "C" {

void fn_udo_restore_proc(FnCtlParams* r) {
  FnUserObjectBlock* b = block_of(r);
  FnUserObjectExtra* x = extra_of(r);
  if (b && x && b->kind != 0 && x->savedProc && r->window && IsWindow(r->window))
    SetWindowLong(r->window, GWL_WNDPROC, static_cast<LONG>(reinterpret_cast<uintptr_t>(x->savedProc)));
}

void fn_udo_free_library(FnCtlParams* r) {
  FnUserObjectExtra* x = extra_of(r);
  if (!x || !x->moduleHandle) return;
  HINSTANCE module = x->moduleHandle;
  x->moduleHandle = 0;
  // A window that outlives its record keeps the library until it is gone:
  // the class procedure and the module go with it in a block of its own.
  HWND w = r->window;
  if (w && IsWindow(w) && x->savedProc &&
      GetWindowLong(w, GWL_WNDPROC) == static_cast<LONG>(reinterpret_cast<uintptr_t>(&FN_USEREXTERNALWND)))
    if (HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, sizeof(FnUdoOrphan))) {
      auto* o = static_cast<FnUdoOrphan*>(GlobalLock(h));
      if (o) {
        o->savedProc = x->savedProc;
        o->module = module;
        GlobalUnlock(h);
        if (SetProp(w, kOrphanProp, h)) return;
      }
      GlobalFree(h);
    }
  FreeLibrary(module);
}

int16_t fn_udo_orphan_message(HWND w, UINT m, WPARAM wp, LPARAM lp, LRESULT* answer) {
  HGLOBAL h = GetProp(w, kOrphanProp);
  auto* o = h ? static_cast<FnUdoOrphan*>(GlobalLock(h)) : nullptr;
  if (!o) return 0;
  FnUdoOrphan kept = *o;
  GlobalUnlock(h);
  *answer = CallWindowProc(reinterpret_cast<WNDPROC>(kept.savedProc), w, m, wp, lp);
  if (m == WM_NCDESTROY) {
    RemoveProp(w, kOrphanProp);
    GlobalFree(h);
    FreeLibrary(kept.module);
  }
  return 1;
}

uint32_t fn_udo_black_frame(RtEngineContext* e, FnCtlParams* r) {
  StgContext* stg = e->ob->storage;
  if (r->className) KVSTG_FREE(stg, r->className);
  r->className = KVSTG_STRDUP(stg, "static", 0);
  return SS_BLACKFRAME | WS_CHILD | (r->style & WS_VISIBLE);
}

uint32_t fn_udo_external_class(RtEngineContext* e, FnCtlParams* r) {
  FnUserObjectBlock* b = block_of(r);
  FnUserObjectExtra* x = extra_of(r);
  if (b && x && b->uoClassName && *b->uoClassName && b->libraryName && *b->libraryName) {
    // The platform's loader alone finds the DLL.
    HINSTANCE m = LoadLibrary(b->libraryName);
    WNDCLASS wc;
    if (m >= 32 && GetClassInfo(m, b->uoClassName, &wc)) {
      x->moduleHandle = m;
      StgContext* stg = e->ob->storage;
      if (r->className) KVSTG_FREE(stg, r->className);
      r->className = KVSTG_STRDUP(stg, b->uoClassName, 0);
      return r->style;
    }
    if (m >= 32) FreeLibrary(m);
  }
  return fn_udo_black_frame(e, r);
}

uint32_t fn_udo_vbx_create(RtEngineContext* e, FnCtlParams* r, uint16_t parent) {
  FnUserObjectBlock* b = block_of(r);
  FnUserObjectExtra* x = extra_of(r);
  FnContext* fn = fn_context(e);
  if (!b || !x || !fn) return fn_udo_black_frame(e, r);
  ObContext* ob = e->ob;
  // 1. The library.
  x->vbxLibrary = VBX_LOADLIBRARY(b->libraryName ? b->libraryName : "", fn->windowInstance);
  if (!x->vbxLibrary) return fn_udo_black_frame(e, r);
  // 2. The object's property values.
  uint16_t count = 0;
  ObVarInfo* values = OB_INST_SLOT(r->object) == -1 ? nullptr : OB_GET_OBINST_FIELD_INFO(ob, r->object, &count);
  // 3. The control.
  VbxCreateRequest request;
  request.engine = e;
  request.object = r->object;
  request.values = values;
  request.count = values ? count : 0;
  request.instance = fn->windowInstance;
  request.library = x->vbxLibrary;
  request.className = b->uoClassName ? b->uoClassName : "";
  request.parent = parent;
  x->vbxControl = VBX_CREATECONTROL(&request);
  // 4. Its window class and style.
  if (values) OB_FREE_MEMORY(ob, values);
  if (!x->vbxControl) return fn_udo_black_frame(e, r);
  StgContext* stg = ob->storage;
  size_t n = strlen(request.className);
  auto* name = static_cast<char*>(KVSTG_ALLOC(stg, static_cast<uint32_t>(n + 8), 0));
  if (!name) return fn_udo_black_frame(e, r);
  memcpy(name, "Thunder", 7);
  memcpy(name + 7, request.className, n + 1);
  if (r->className) KVSTG_FREE(stg, r->className);
  r->className = name;
  return VBX_GETCONTROLWINDOWSTYLE(x->vbxControl) | WS_CHILD | WS_CLIPSIBLINGS | WS_TABSTOP |
         (r->style & WS_VISIBLE);
}

int32_t fn_udo_reflect(uint16_t window, uint16_t message, uint16_t wparam, int32_t lparam) {
  HWND child = 0;
  auto* item = reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(static_cast<uint32_t>(lparam)));
  switch (message) {
    case WM_CTLCOLOR:
    case WM_COMMAND: child = LOWORD(lparam); break;
    case WM_DRAWITEM:
      if (item) child = reinterpret_cast<const DRAWITEMSTRUCT*>(item)->hwndItem;
      break;
    case WM_DELETEITEM:
      if (item) child = reinterpret_cast<const DELETEITEMSTRUCT*>(item)->hwndItem;
      break;
    case WM_COMPAREITEM:
      if (item) child = reinterpret_cast<const COMPAREITEMSTRUCT*>(item)->hwndItem;
      break;
    case WM_MEASUREITEM:
      if (item) child = GetDlgItem(window, reinterpret_cast<const MEASUREITEMSTRUCT*>(item)->CtlID);
      break;
    case WM_HSCROLL:
    case WM_VSCROLL: child = HIWORD(lparam); break;
    case WM_PARENTNOTIFY:
      if (wparam == WM_CREATE || wparam == WM_DESTROY) {
        child = LOWORD(lparam);
      } else {
        // The point is in the window's client co-ordinates.
        POINT p = {static_cast<int16_t>(LOWORD(lparam)), static_cast<int16_t>(HIWORD(lparam))};
        ClientToScreen(window, &p);
        child = WindowFromPoint(p);
      }
      break;
    default: return 0;
  }
  if (!child || child == window) return 0;
  void* control = vbx_control_of(static_cast<FnCtlParams*>(fn_ctldata_get(child, FN_CTLDATA_PARAMS)));
  return control ? VBX_REFLECT(control, message, wparam, lparam) : 0;
}

FnCtlParams* fn_window_add_control(RtEngineContext* e, FnCtlParams* parent, const FnCtlParams* record) {
  if (!e || !parent || !record) return nullptr;
  // 1. The copy, registered.
  StgContext* stg = e->ob->storage;
  auto* r = static_cast<FnCtlParams*>(KVSTG_ALLOC(stg, sizeof(FnCtlParams), 0));
  if (!r) return nullptr;
  memcpy(r, record, sizeof *r);
  r->next = nullptr;
  if (!fn_ctl_register(e, r, parent->window)) {
    KVSTG_FREE(stg, r);
    return nullptr;
  }
  // 2. At the end of the parent's list.
  FnCtlParams** at = &parent->firstChild;
  while (*at) at = &(*at)->next;
  *at = r;
  // 3. The runtime's procedure (an external or VBX user object's too, as
  // when its window opens it).
  fn_ctl_subclass(e, r);
  // 4. Its own controls, the tab order, painted, constructed.
  if (r->classId == OB_SYSCLS_USEROBJECT && r->window) {
    if (r->firstChild)
      fn_window_register_controls(e, r->window, r->firstChild);
    else if (GetWindowLong(r->window, GWL_STYLE) & (WS_HSCROLL | WS_VSCROLL))
      fn_window_scroll_setup(r->window, 0, 0);
  }
  fn_taborder_link(e, parent->window);
  if (r->window) {
    InvalidateRect(r->window, nullptr, TRUE);
    fn_fire_event_controls(r->window, FN_EVT_CONSTRUCTOR);
  }
  return r;
}

int16_t fn_udo_close(RtEngineContext* e, FnControlRec* rec) {
  if (!e || !rec || !rec->params || !rec->window) return -1;
  FnContext* fn = fn_context(e);
  if (!fn) return -1;
  FnCtlParams* r = rec->params;
  HWND window = rec->window, parent = rec->parent;
  ObInstId object = rec->object;
  // 1. Its destructor (and its controls').
  fn_fire_event_controls(window, FN_EVT_DESTRUCTOR);
  if (fn_ctl_find_by_hwnd(e, window) != rec) return 1;  // the script closed it
  // 2. The class procedures back and "CTLDATA" off everything inside it.
  std::vector<FnCtlParams*> inside;
  if (r->classId == OB_SYSCLS_USEROBJECT) collect(r->firstChild, inside);
  else fn_ctl_unsubclass(e, r);
  for (FnCtlParams* p : inside) {
    if (!p->window || is_drawing(p->classId)) continue;
    fn_ctl_unsubclass(e, p);
    fn_ctldata_detach(p->window);
  }
  // An external or VBX user object's window goes with its class's own
  // procedure, which hears its destruction.
  fn_udo_restore_proc(r);
  // 3. Its own "CTLDATA"; the window.
  fn_ctldata_detach(window);
  if (!DestroyWindow(window)) {
    fn_ctldata_attach(window, e, rec);
    return -1;
  }
  // 4. The object.
  OB_DESTROY_OBINST(e->ob, object);
  // 5. The records of its controls.
  for (FnCtlParams* p : inside) {
    FnControlRec* own = nullptr;
    // The registry holds the record by its creation record (walked without
    // moving the list's position).
    ShListNode* node = fn->controls ? fn->controls->first : nullptr;
    for (uint16_t i = 0; node && i < fn->controls->count && !own; ++i, node = node->next)
      if (static_cast<FnControlRec*>(node->item)->params == p) own = static_cast<FnControlRec*>(node->item);
    p->firstChild = nullptr;
    if (!own) continue;
    own->window = 0;  // gone, its "CTLDATA" already taken
    fn_ctl_release(e, own);
  }
  // 6. Its own record, out of the parent's list.
  if (auto* pp = static_cast<FnCtlParams*>(fn_ctldata_get(parent, FN_CTLDATA_PARAMS))) {
    for (FnCtlParams** at = &pp->firstChild; *at; at = &(*at)->next)
      if (*at == r) {
        *at = r->next;
        break;
      }
    fn_taborder_link(e, parent);
  }
  r->firstChild = nullptr;
  r->next = nullptr;
  rec->window = 0;
  fn_ctl_release(e, rec);
  return 1;
}

int16_t fn_vbx_additem(uint16_t* null_flag, RtEngineContext* e, ObInstId object) {
  bool by_reference = OT_IS_ARG_AN_LVALUE(e->ob) != 0;
  OtValue* owner = nullptr;
  const char* text = item_text(e, null_flag, &owner);
  void* control = list_control(e, object);
  int16_t result = -1;
  if (control && text) {
    int16_t index = VBX_METHODADDITEM(control, text);
    result = index < 0 ? int16_t{-1} : static_cast<int16_t>(index + 1);
  }
  free_item_text(e, owner, by_reference);
  return result;
}

int16_t fn_vbx_insertitem(uint16_t* null_flag, RtEngineContext* e, ObInstId object) {
  bool by_reference = OT_IS_ARG_AN_LVALUE(e->ob) != 0;
  OtValue* owner = nullptr;
  const char* text = item_text(e, null_flag, &owner);
  uint16_t n = 0;
  int16_t position = OT_GET_INTARG(e->ob, &n);
  *null_flag |= n;
  void* control = list_control(e, object);
  int16_t result = -1;
  if (control && text && !n) {
    int16_t index = VBX_METHODINSERTITEM(control, text, static_cast<int16_t>(position - 1));
    result = index < 0 ? int16_t{-1} : static_cast<int16_t>(index + 1);
  }
  free_item_text(e, owner, by_reference);
  return result;
}

int16_t fn_vbx_deleteitem(uint16_t* null_flag, RtEngineContext* e, ObInstId object) {
  uint16_t n = 0;
  int16_t position = OT_GET_INTARG(e->ob, &n);
  *null_flag |= n;
  void* control = list_control(e, object);
  if (!control || n) return -1;
  int16_t answer = VBX_METHODDELETEITEM(control, static_cast<int16_t>(position - 1));
  return answer < 0 ? int16_t{-1} : answer;
}

int16_t fn_bi_openuserobject(RtEngineContext* e, uint16_t count) {
  uint16_t null_flag = 0;
  int16_t result = open_control(e, count, false, &null_flag);
  fn_return_int(e, OT_TYPE_INT, null_flag ? int16_t{-1} : result, null_flag);
  return 1;
}

int16_t fn_bi_openuserobjectwithparm(RtEngineContext* e, uint16_t count) {
  uint16_t null_flag = 0;
  int16_t result = open_control(e, count, true, &null_flag);
  fn_return_int(e, OT_TYPE_INT, null_flag ? int16_t{-1} : result, null_flag);
  return 1;
}

int16_t fn_bi_closeuserobject(RtEngineContext* e, uint16_t) {
  uint16_t null_flag = 0;
  ObInstId window = receiver_of(e, &null_flag);
  ObInstId object = kNoObject;
  uint16_t n = 0;
  OT_GET_OBINSTARG(e->ob, &object, &n);
  if (n || OB_INST_SLOT(object) == -1) null_flag = 1;
  int16_t result = -1;
  FnControlRec* rec = null_flag || !live_record(e, window) ? nullptr : live_record(e, object);
  // A window is closed by Close, never here: its teardown is its own.
  if (rec && rec->classId != OB_SYSCLS_WINDOW && rec->kind != FN_KIND_DRAWING) result = fn_udo_close(e, rec);
  fn_return_int(e, OT_TYPE_INT, result, null_flag);
  return 1;
}

int16_t fn_bi_eventparmdouble(RtEngineContext* e, uint16_t) {
  uint16_t null_flag = 0;
  int16_t result = event_parm(e, false, &null_flag);
  fn_return_int(e, OT_TYPE_INT, result, null_flag);
  return 1;
}

int16_t fn_bi_eventparmstring(RtEngineContext* e, uint16_t) {
  uint16_t null_flag = 0;
  int16_t result = event_parm(e, true, &null_flag);
  fn_return_int(e, OT_TYPE_INT, result, null_flag);
  return 1;
}

}  // extern "C"
