// The functions context of a run and the control registry: the records of
// every window and control the runtime made, the "CTLDATA" property, the
// menu-item list, the info arrays for tools, close-all, enabling of windows
// and the teardown of a window instance.
//
// Walks that send messages or run scripts collect the windows first and then
// send to each one that is still a window with a record, so records removed
// meanwhile are never touched.
#include "fn/fncontext.h"

#include <string.h>

#include "fn/fndrag.h"
#include "fn/fnexports.h"
#include "fn/fnlibinit.h"
#include "fn/fnrunctl.h"
#include "fn/fnwndrec.h"
#include "ob/obappl.h"
#include "ob/objapi.h"
#include "ob/obglobal.h"
#include "ob/obinst.h"
#include "ob/obsyscls.h"
#include "win16/gdi.h"
#include "win16/kernel.h"
#include "win16/message.h"
#include "win16/module.h"
#include "win16/syscolor.h"
#include "win16/window.h"

namespace {

// Keeps the per-run context and the list of control records that ties windows, creation parameters
// and script objects together. FN_INIT makes the context; fn_ctl_register adds a record and hangs
// a small block on the window, through which fn_ctldata_get finds the engine and the record again.
// Most searches walk the record list with fn_list_each, comparing window, object or class. Menu
// items live in a list of their own with an owner window. fn_window_instance_free takes a window's
// menu items, controls and own record out again, and FN_UNINIT frees the context last.
const char kCtlData[] = "CTLDATA";

// Clears the block after allocating it, so callers such as FN_INIT and fn_ctl_register set just
// the fields that must differ from zero. Returns null when the allocation fails.
template <typename T>
T* fn_alloc_zero(StgContext* storage, uint32_t bytes = sizeof(T)) {
  auto* p = static_cast<T*>(KVSTG_ALLOC(storage, bytes, 0));
  if (p) memset(p, 0, bytes);
  return p;
}

// Appends one entry to a growing array in the run's storage.
template <typename T>
bool fn_array_push(StgContext* storage, T*& array, uint16_t& count, const T& value) {
  // The first push passes a null array, so the reallocation has to act as a plain allocation then.
  // On failure the old array and count are left as they were and the value is not added.
  auto* grown = static_cast<T*>(KVSTG_REALLOC(storage, array, static_cast<uint32_t>((count + 1) * sizeof(T)), 0));
  if (!grown) return false;
  array = grown;
  array[count++] = value;
  return true;
}

// Every item of a list, front to back, without moving the list's position.
template <typename F>
void fn_list_each(ShList* list, F f) {
  // A null list counts as empty, so callers need not check whether a list that is made on demand
  // exists yet.
  if (!list) return;
  ShListNode* n = list->first;
  // The next pointer is read after the callback returns, so a callback must not remove the node it
  // is given. Code that deletes records therefore stops the walk at its victim and removes it
  // afterwards.
  for (uint16_t i = 0; n && i < list->count; ++i, n = n->next)
    if (!f(n->item)) return;
}

// Removes the node that holds the item.
void fn_list_remove_item(ShList* list, void* item) {
  if (!list) return;
  ShListNode* n = list->first;
  for (uint16_t i = 0; n && i < list->count; ++i, n = n->next)
    if (n->item == item) {
      // SHLIST_REMOVE works on the current position, so the node is made current first. This moves
      // the list's position, and the item itself is left for the caller to free.
      SHLIST_SET_CURRENT(list, n);
      SHLIST_REMOVE(list);
      return;
    }
}

void fn_free(StgContext* storage, void* p) {
  if (p) KVSTG_FREE(storage, p);
}

// A null value, or one whose second data word is 0xFFFF, counts as no live object.
bool fn_live_instance(const OtValue* v) { return v && v->data.w[1] != 0xFFFFu; }

void fn_kvgraph_cleanup() {
  HINSTANCE m = LoadLibrary("KVGRAPH.DLL");
  // Win16 LoadLibrary reports failure with a value below 32, and such a value must not reach
  // GetProcAddress or FreeLibrary.
  if (m < 32) return;
  auto cleanup = reinterpret_cast<void (*)(void)>(GetProcAddress(m, MAKEINTRESOURCE(503)));
  if (cleanup) cleanup();
  FreeLibrary(m);
}

// Frees a DDE list whose entries are {application, topic, items}.
void fn_free_dde_list(StgContext* storage, ShList* list, bool items_are_blocks) {
  // The contents of each entry go before the entry, and the entries before the list, because the
  // walk still needs the list's nodes. With items_are_blocks each item begins with a pointer to a
  // further block, which has to be freed before the item that holds it.
  fn_list_each(list, [&](void* p) {
    auto* e = static_cast<FnDdeServerEntry*>(p);
    fn_free(storage, e->application);
    fn_free(storage, e->topic);
    fn_list_each(e->items, [&](void* item) {
      if (items_are_blocks && item) fn_free(storage, *static_cast<char**>(item));
      fn_free(storage, item);
      return true;
    });
    SHLIST_DELETE(e->items);
    fn_free(storage, e);
    return true;
  });
  SHLIST_DELETE(list);
}

// Frees the DDE lists and the record only. The caller must already have released the parameters,
// detached the window property and unlinked the record, or those would still point at freed
// memory.
void fn_record_free(RtEngineContext* engine, FnControlRec* r) {
  StgContext* storage = fn_storage_of(engine);
  fn_free_dde_list(storage, r->ddeConversations, true);
  fn_free_dde_list(storage, r->ddeServers, false);
  r->ddeConversations = r->ddeServers = nullptr;
  fn_free(storage, r);
}

// The windows of the control records that `keep` accepts, in the order of
// the list, in a block of the run's storage (null for none); their number in
// *count (when count is not null).
template <typename Keep>
uint16_t* fn_ctl_windows(RtEngineContext* engine, uint16_t* count, Keep keep) {
  FnContext* c = fn_context(engine);
  uint16_t* windows = nullptr;
  uint16_t n = 0;
  if (c) {
    StgContext* storage = fn_storage_of(engine);
    // The result is a snapshot, so the caller can send messages afterwards without a walk being
    // under way. Drawings are recorded with window 0, and `keep` has to refuse them where a real
    // window is needed. The caller frees the block.
    fn_list_each(c->controls, [&](void* p) {
      auto* r = static_cast<FnControlRec*>(p);
      if (keep(r)) fn_array_push(storage, windows, n, r->window);
      return true;
    });
  }
  if (count) *count = n;
  return windows;
}

template <typename P>
FnMenuItemRec* fn_menuitem_find(ShList* list, P match) {
  FnMenuItemRec* found = nullptr;
  fn_list_each(list, [&](void* p) {
    if (match(static_cast<FnMenuItemRec*>(p))) found = static_cast<FnMenuItemRec*>(p);
    // Returning false at the first match ends the walk, so with several matches the one nearest
    // the front of the list wins.
    return !found;
  });
  return found;
}
}  // namespace

extern "C" {

FnContext* fn_context(RtEngineContext* engine) {
  return engine ? static_cast<FnContext*>(engine->fn_context) : nullptr;
}

StgContext* fn_storage_of(RtEngineContext* engine) { return engine ? engine->storage : nullptr; }

// Nothing is stored in the engine until the context is complete, so a failed start leaves
// engine->fn_context unchanged. The given storage is remembered because FN_UNINIT frees the
// context from it.
FnContext* FN_INIT(RtEngineContext* engine, StgContext* storage, uint16_t instance) {
  if (!engine || !storage) return nullptr;
  auto* c = fn_alloc_zero<FnContext>(storage);
  if (!c) return nullptr;
  int16_t width = GetSystemMetrics(SM_CXBORDER);
  // The pens take the system colours as they are at this moment, and FN_UNINIT deletes them.
  c->facePen = CreatePen(PS_SOLID, width, GetSysColor(COLOR_BTNFACE));
  c->highlightPen = CreatePen(PS_SOLID, width, GetSysColor(COLOR_BTNHIGHLIGHT));
  c->shadowPen = CreatePen(PS_SOLID, width, GetSysColor(COLOR_BTNSHADOW));
  c->libraryInstance = fn_library_instance();
  c->windowInstance = instance;
  c->storage = storage;
  c->messageObject = OB_INST_ID(OB_NO_GROUP, -1);
  c->appInstance = OB_INST_ID(OB_NO_GROUP, -1);  // until the run starts its application
  c->randomSeed = 1;
  engine->fn_context = c;
  return c;
}

// The order matters: files and mail are closed through the engine while its context is still in
// place, the pens are deleted while their handles can still be read, and the context itself is
// freed only after its run id has been released.
void FN_UNINIT(RtEngineContext* engine) {
  FnContext* c = fn_context(engine);
  if (!c) return;
  // The run's teardown closed the files and unloaded mail; what is still
  // open goes now.
  if (c->openFiles) fn_file_close_all(engine);
  if (c->mail) fn_mail_unload(engine);
  DeleteObject(c->facePen);
  DeleteObject(c->highlightPen);
  DeleteObject(c->shadowPen);
  // Its run id names nothing from now on (a context made later at the same
  // address is another run).
  fn_run_id_release(c);
  KVSTG_FREE(c->storage, c);
  // The engine context no longer points at the freed context.
  engine->fn_context = nullptr;
  fn_kvgraph_cleanup();
}

void fn_file_close_all(RtEngineContext*) {}
void fn_mail_unload(RtEngineContext*) {}

// The kind decides how a record is treated later: FN_KIND_DRAWING gets no window property and is
// freed by another route. For example, 16493 gives FN_KIND_DRAWING, while an id without a case,
// such as 16491, falls through to FN_KIND_WINDOW.
uint16_t fn_kind_of_class(uint16_t id) {
  switch (id) {
    case 16485: case 16486: case 16487: case 16488: case 16490: case 16500: case 16508: return FN_KIND_SIMPLE;
    case 16468: return FN_KIND_GRID;
    case 16489: return FN_KIND_DROPDOWN;
    case 16497: case 16503: case 16506: return FN_KIND_EDIT;
    case 16494: return FN_KIND_LISTBOX;
    case 16492: case 16505: return FN_KIND_SCROLLBAR;
    case 16504: return FN_KIND_USEROBJECT;
    case 16493: case 16498: case 16501: case 16502: return FN_KIND_DRAWING;
    case 16507: return FN_KIND_OLE;
    default: return FN_KIND_WINDOW;
  }
}

// On success the window property owns the global block, and fn_ctldata_detach frees it. On failure
// the block is freed here and 0 is returned. The block only points at the engine and the record;
// it does not own them.
int16_t fn_ctldata_attach(uint16_t window, RtEngineContext* engine, FnControlRec* record) {
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof(FnCtlData));
  auto* d = h ? static_cast<FnCtlData*>(GlobalLock(h)) : nullptr;
  if (!d) {
    if (h) GlobalFree(h);
    return 0;
  }
  d->engine = engine;
  d->record = record;
  GlobalUnlock(h);
  if (!SetProp(window, kCtlData, h)) {
    GlobalFree(h);
    return 0;
  }
  return 1;
}

// Ends the link from window to record but leaves the record alone; the caller still has to unlink
// and free it.
void fn_ctldata_detach(uint16_t window) {
  // A drag that still names the window forgets it.
  fn_drag_forget(static_cast<FnContext*>(fn_ctldata_get(window, FN_CTLDATA_FNCONTEXT)), window);
  // This must come after the drag lookup above, which reads the context through this same property
  // and would get null once it is gone.
  HANDLE h = RemoveProp(window, kCtlData);
  if (h) GlobalFree(h);
}

// Makes the record, links it to its window and puts it in the list. The record keeps the params
// pointer itself, and fn_ctl_release later frees those parameters; when registration fails they
// are not touched and stay with the caller.
FnControlRec* fn_ctl_register(RtEngineContext* engine, FnCtlParams* params, uint16_t parent) {
  FnContext* c = fn_context(engine);
  if (!c || !params) return nullptr;
  StgContext* storage = fn_storage_of(engine);
  // The list is made with the first record; fn_window_instance_free deletes it when the last one
  // goes, so a null list simply means no records.
  if (!c->controls && !(c->controls = SHLIST_NEW(storage, 0))) return nullptr;
  auto* r = fn_alloc_zero<FnControlRec>(storage);
  if (!r) return nullptr;
  r->classId = params->classId;
  r->object = params->object;
  r->params = params;
  r->kind = fn_kind_of_class(params->classId);
  r->parent = parent;
  // A drawing has no window of its own: its window field stays 0, and it is found through its
  // object or its parent.
  if (r->kind != FN_KIND_DRAWING) {
    fn_ctldata_attach(params->window, engine, r);
    r->window = params->window;
  }
  if (!SHLIST_INSERT(c->controls, r)) {
    // The property points at the record, so it is removed before the record is freed.
    if (r->window) fn_ctldata_detach(r->window);
    fn_free(storage, r);
    return nullptr;
  }
  return r;
}

// The way from a window back to its run. Gives null for a dead window, a window without the
// property and an unknown selector, so callers check the result. The pointer must be cast to the
// type that belongs to the selector.
void* fn_ctldata_get(uint16_t window, uint16_t selector) {
  if (!window || !IsWindow(window)) return nullptr;
  HANDLE h = GetProp(window, kCtlData);
  auto* d = h ? static_cast<FnCtlData*>(GlobalLock(h)) : nullptr;
  if (!d) return nullptr;
  void* result = nullptr;
  switch (selector) {
    case FN_CTLDATA_ENGINE: result = d->engine; break;
    case FN_CTLDATA_OB: result = d->engine ? d->engine->ob : nullptr; break;
    case FN_CTLDATA_FNCONTEXT: result = fn_context(d->engine); break;
    case FN_CTLDATA_RECORD: result = d->record; break;
    case FN_CTLDATA_PARAMS: result = d->record ? d->record->params : nullptr; break;
    default: break;
  }
  // The results point outside the locked block, so they stay usable after the unlock.
  GlobalUnlock(h);
  return result;
}


// The first control record of the run that the test accepts, null when none.
static FnControlRec* fn_ctl_find(RtEngineContext* engine, bool (*test)(const FnControlRec*, uint32_t), uint32_t key) {
  // The test is a plain function pointer and cannot capture, so the value searched for travels
  // through key.
  FnContext* c = fn_context(engine);
  FnControlRec* found = nullptr;
  if (c)
    fn_list_each(c->controls, [&](void* p) {
      auto* r = static_cast<FnControlRec*>(p);
      if (test(r, key)) found = r;
      return !found;
    });
  return found;
}

// Do not search for window 0: a drawing's record holds 0 there and would match.
FnControlRec* fn_ctl_find_by_hwnd(RtEngineContext* engine, uint16_t window) {
  return fn_ctl_find(engine, [](const FnControlRec* r, uint32_t w) { return r->window == w; }, window);
}

FnControlRec* fn_ctl_find_by_object(RtEngineContext* engine, ObInstId object) {
  return fn_ctl_find(engine, [](const FnControlRec* r, uint32_t o) { return (uint32_t)r->object == o; }, (uint32_t)object);
}

uint16_t fn_ctl_count(RtEngineContext* engine) {
  FnContext* c = fn_context(engine);
  return c && c->controls ? SHLIST_GET_COUNT(c->controls) : 0;
}

// Counts the window's own record and the drawings placed on it, but not its ordinary controls. A
// window with two drawings and three buttons gives 1 + 2 = 3.
uint16_t fn_ctl_count_of_window(RtEngineContext* engine, uint16_t window) {
  FnContext* c = fn_context(engine);
  uint16_t n = 0;
  if (c)
    fn_list_each(c->controls, [&](void* p) {
      auto* r = static_cast<FnControlRec*>(p);
      if (r->window == window || (r->kind == FN_KIND_DRAWING && r->parent == window)) ++n;
      return true;
    });
  return n;
}

void fn_ctl_broadcast(RtEngineContext* engine, uint16_t class_id, uint16_t message, uint16_t wparam, uint32_t lparam) {
  uint16_t count = 0;
  uint16_t* windows = fn_ctl_windows(engine, &count,
                                     [&](FnControlRec* r) { return r->classId == class_id && r->window; });
  StgContext* storage = fn_storage_of(engine);
  // Both checks are made just before each send, because handling an earlier message may have
  // destroyed a later window or released its record.
  for (uint16_t i = 0; i < count; ++i)
    if (IsWindow(windows[i]) && fn_ctl_find_by_hwnd(engine, windows[i]))
      SendMessage(windows[i], message, wparam, static_cast<LPARAM>(lparam));
  fn_free(storage, windows);
}

// Finds the graph whose extra block lists the object. If none does, the result is null and *slot
// keeps its old value.
FnControlRec* fn_graph_subobject_find(RtEngineContext* engine, ObInstId object, uint16_t* slot) {
  FnContext* c = fn_context(engine);
  FnControlRec* found = nullptr;
  if (c)
    fn_list_each(c->controls, [&](void* p) {
      auto* r = static_cast<FnControlRec*>(p);
      if (r->classId != OB_SYSCLS_GRAPH || !r->params || !r->params->extraBlock) return true;
      // The table of twelve 32-bit ids starts 4 bytes into the block: slot 0 is at byte 4, slot 3
      // at byte 16, and slot 11 ends at byte 52.
      auto* table = reinterpret_cast<const uint32_t*>(static_cast<const char*>(r->params->extraBlock) + 4);
      for (uint16_t i = 0; i < 12; ++i)
        if (table[i] == object) {
          if (slot) *slot = i;
          found = r;
          return false;
        }
      return true;
    });
  return found;
}

// Parent 0 selects the windows recorded without a parent, which is how fn_window_close_all uses
// it. The caller frees the returned block.
uint16_t* fn_window_collect(RtEngineContext* engine, uint16_t parent, uint16_t* count) {
  return fn_ctl_windows(engine, count,
                        [&](FnControlRec* r) { return r->classId == OB_SYSCLS_WINDOW && r->parent == parent; });
}

uint16_t* fn_window_collect_by_kind(RtEngineContext* engine, uint16_t kind, uint16_t* count) {
  return fn_ctl_windows(engine, count, [&](FnControlRec* r) {
    return r->classId == OB_SYSCLS_WINDOW && fn_wndrec_get_word(r->window, 0) == kind;
  });
}

// Disabling applies to each collected window, but enabling is conditional, so a disable followed
// by an enable does not wake a window whose own object says it is disabled.
void fn_windows_enable(RtEngineContext* engine, uint16_t enable, uint16_t except) {
  // Every window but `except` and the sheets (kind 5).
  uint16_t n = 0;
  uint16_t* windows = fn_ctl_windows(engine, &n, [&](FnControlRec* r) {
    return r->classId == OB_SYSCLS_WINDOW && r->window != except && fn_wndrec_get_word(r->window, 0) != 5;
  });
  StgContext* storage = fn_storage_of(engine);
  for (uint16_t i = 0; i < n; ++i) {
    // The record is looked up again instead of being kept from the walk, since changing one window
    // can lead to the removal of another's record.
    FnControlRec* r = IsWindow(windows[i]) ? fn_ctl_find_by_hwnd(engine, windows[i]) : nullptr;
    if (!r) continue;
    if (!enable) {
      EnableWindow(windows[i], FALSE);
    } else if (OB_GET_INT_FIELD(engine->ob, OB_INST_SLOT(r->object), OB_INST_GROUP(r->object), 6) != 0) {
      EnableWindow(windows[i], TRUE);
    }
  }
  fn_free(storage, windows);
}

void fn_window_close_all(RtEngineContext* engine, uint16_t flag) {
  FnContext* c = fn_context(engine);
  if (!c) return;
  // Cleared before the first WM_CLOSE, so code that runs while the windows close already sees the
  // run as inactive.
  if (flag) c->runActive = 0;
  uint16_t n = 0;
  uint16_t* windows = fn_window_collect(engine, 0, &n);
  c->suspend = flag;
  for (uint16_t i = 0; i < n; ++i) {
    if (!IsWindow(windows[i])) continue;
    // Set before the message is sent, because SendMessage returns only after the window has
    // handled it.
    fn_wndrec_set_word(windows[i], 9, 1);
    SendMessage(windows[i], WM_CLOSE, 0, 0);
  }
  fn_free(fn_storage_of(engine), windows);
}

// Takes one control out completely: parameters, window property, list node, then the record. The
// property goes before the record because it points at it.
void fn_ctl_release(RtEngineContext* engine, FnControlRec* record) {
  FnContext* c = fn_context(engine);
  if (!c || !record) return;
  if (record->params) {
    // Only controls with a window go through FN_CTLFREE, which also gives back cached resources,
    // child controls and the edit heap. Neither call frees the parameter block itself; that
    // follows here.
    if (record->kind == FN_KIND_DRAWING) fn_ctlparams_free(engine->ob, record->params);
    else FN_CTLFREE(engine, record->params);
    fn_free(fn_storage_of(engine), record->params);
    record->params = nullptr;
  }
  if (record->window) fn_ctldata_detach(record->window);
  fn_list_remove_item(c->controls, record);
  fn_record_free(engine, record);
}

// Returns 1 only when this call removed the last record of the run and deleted the list, otherwise
// 0.
int16_t fn_window_instance_free(RtEngineContext* engine, uint16_t window) {
  FnContext* c = fn_context(engine);
  if (!c) return 0;
  StgContext* storage = fn_storage_of(engine);
  fn_menuitem_remove_owner(engine, window);
  // The window's controls (not its child windows, which keep their records
  // until their own destruction).
  for (;;) {
    // Each release changes the list, so the search starts again from the front until no control of
    // this window is left.
    FnControlRec* victim = nullptr;
    fn_list_each(c->controls, [&](void* p) {
      auto* r = static_cast<FnControlRec*>(p);
      if (r->parent == window && r->classId != OB_SYSCLS_WINDOW) victim = r;
      return !victim;
    });
    if (!victim) break;
    fn_ctl_release(engine, victim);
  }
  // Looked up only after the controls are gone; the window's own record is the last of its records
  // to be released.
  FnControlRec* own = fn_ctl_find_by_hwnd(engine, window);
  if (own) {
    if (own->params) {
      FN_CTLFREE(engine, own->params);
      fn_free(storage, own->params);
      own->params = nullptr;
    }
    fn_ctldata_detach(window);
  }
  // The pending DDE data belongs to the run's context, not to one window, so it is dropped
  // whichever window is being freed.
  if (c->dde.pending) {
    if (c->dde.dataHandle) GlobalFree(c->dde.dataHandle);
    c->dde.pending = 0;
    c->dde.dataHandle = 0;
    c->dde.partner = 0;
  }
  if (own) {
    fn_list_remove_item(c->controls, own);
    fn_record_free(engine, own);
  }
  if (c->controls && SHLIST_GET_COUNT(c->controls) == 0) {
    SHLIST_DELETE(c->controls);
    c->controls = nullptr;
    return 1;
  }
  return 0;
}

// Both names are compared without regard to case, and both walks stop at the first match. Entries
// lacking an application or topic are skipped.
int16_t fn_dde_server_exists(RtEngineContext* engine, const char* application, const char* topic) {
  FnContext* c = fn_context(engine);
  int16_t found = 0;
  if (c && application && topic)
    fn_list_each(c->controls, [&](void* p) {
      fn_list_each(static_cast<FnControlRec*>(p)->ddeServers, [&](void* e) {
        auto* s = static_cast<FnDdeServerEntry*>(e);
        if (s->application && s->topic && lstrcmpi(s->application, application) == 0 && lstrcmpi(s->topic, topic) == 0)
          found = 1;
        return !found;
      });
      return !found;
    });
  return found;
}

// The live objects named by the run's windows (the name each window gives),
// as info records of that kind.
static FnInfoRec* fn_window_named_info(RtEngineContext* engine, uint16_t* count, const char* kind,
                                       const char* (*name_of)(RtEngineContext*, const FnControlRec*)) {
  FnContext* c = fn_context(engine);
  FnInfoRec* info = nullptr;
  uint16_t n = 0;
  if (c)
    fn_list_each(c->controls, [&](void* p) {
      auto* r = static_cast<FnControlRec*>(p);
      if (r->classId != OB_SYSCLS_WINDOW) return true;
      const char* name = name_of(engine, r);
      OtValue* v = name && *name ? OB_GET_GLOBAL_VAR_DATA(engine->ob, name) : nullptr;
      // The record keeps the name pointer, not a copy of the text, while the value is copied. Two
      // windows that give the same name produce two entries.
      if (fn_live_instance(v)) fn_array_push(fn_storage_of(engine), info, n, FnInfoRec{0, name, kind, *v, 0});
      return true;
    });
  if (count) *count = n;
  return info;
}

FnInfoRec* fn_menu_info(RtEngineContext* engine, uint16_t* count) {
  return fn_window_named_info(engine, count, "menu", [](RtEngineContext* e, const FnControlRec* r) {
    return static_cast<const char*>(OB_GET_PTR_FIELD(e->ob, OB_INST_SLOT(r->object), OB_INST_GROUP(r->object), 9));
  });
}

FnInfoRec* fn_window_info(RtEngineContext* engine, uint16_t* count) {
  return fn_window_named_info(engine, count, "window", [](RtEngineContext* e, const FnControlRec* r) {
    return static_cast<const char*>(OB_GET_OBINST_CLASS_NAME(e->ob, r->object));
  });
}

// Looks at direct children only, not deeper ones, and returns the first match or 0. Case is
// ignored, so "edit" finds "Edit".
uint16_t fn_find_child_by_class(uint16_t window, const char* class_name) {
  if (!window || !class_name) return 0;
  for (HWND child = GetWindow(window, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    // Starts empty, so a child whose class name cannot be read does not match by leftover text.
    char name[32] = "";
    GetClassName(child, name, sizeof name);
    if (lstrcmpi(name, class_name) == 0) return child;
  }
  return 0;
}

// After insertion the list owns the item: fn_menuitem_remove_owner frees both it and its fields.
void fn_menuitem_list_add(RtEngineContext* engine, FnMenuItemRec* item) {
  FnContext* c = fn_context(engine);
  if (!c || !item) return;
  if (!c->menuItems && !(c->menuItems = SHLIST_NEW(c->storage, 0))) return;
  SHLIST_INSERT(c->menuItems, item);
}

uint16_t fn_menu_next_id(RtEngineContext* engine) {
  FnContext* c = fn_context(engine);
  if (!c) return 500;
  uint16_t highest = 499;
  // While items are set aside, the numbering goes by that list instead of the current one.
  // Starting at 499 makes the first id 500. With commands 500 and 503, and 700 carrying flag 0x10,
  // the highest counted is 503 and the result is 504.
  fn_list_each(c->setAsideItems ? c->setAsideItems : c->menuItems, [&](void* p) {
    auto* m = static_cast<FnMenuItemRec*>(p);
    if (m->fields && !(m->fields->menuFlags & 0x10) && m->command > highest) highest = m->command;
    return true;
  });
  return static_cast<uint16_t>(highest + 1);
}

FnMenuItemRec** fn_menuitem_collect(RtEngineContext* engine, uint16_t owner, uint16_t menu, uint16_t* count) {
  FnContext* c = fn_context(engine);
  FnMenuItemRec** items = nullptr;
  uint16_t n = 0;
  if (c)
    fn_list_each(c->menuItems, [&](void* p) {
      auto* m = static_cast<FnMenuItemRec*>(p);
      // A nonzero owner selects by owner and ignores menu; owner 0 selects by menu handle. The
      // array holds pointers to the list's own records, so the caller frees the array but not what
      // it points to.
      if (owner ? m->owner == owner : m->menu == menu) fn_array_push(fn_storage_of(engine), items, n, m);
      return true;
    });
  if (count) *count = n;
  return items;
}

// Frees the fields and their three blocks, but not the FnMenuItemRec that refers to them.
void fn_menuitem_free(RtEngineContext* engine, FnMenuItemFields* fields) {
  if (!fields) return;
  StgContext* storage = fn_storage_of(engine);
  fn_free(storage, fields->subItems);
  fn_free(storage, fields->text);
  fn_free(storage, fields->tag);
  fn_free(storage, fields);
}

void fn_menuitem_remove_owner(RtEngineContext* engine, uint16_t owner) {
  FnContext* c = fn_context(engine);
  if (!c || !c->menuItems) return;
  for (;;) {
    FnMenuItemRec* victim = nullptr;
    fn_list_each(c->menuItems, [&](void* p) {
      if (static_cast<FnMenuItemRec*>(p)->owner == owner) victim = static_cast<FnMenuItemRec*>(p);
      return !victim;
    });
    if (!victim) break;
    // Unlinked before being freed, so the list never holds a pointer to a freed item.
    fn_list_remove_item(c->menuItems, victim);
    fn_menuitem_free(engine, victim->fields);
    fn_free(fn_storage_of(engine), victim);
  }
  if (SHLIST_GET_COUNT(c->menuItems) == 0) {
    SHLIST_DELETE(c->menuItems);
    c->menuItems = nullptr;
  }
}

// Searches across all owners, so if a command number is used twice the first one in the list is
// returned.
FnMenuItemRec* fn_menuitem_find_by_id(RtEngineContext* engine, uint16_t command) {
  FnContext* c = fn_context(engine);
  return c ? fn_menuitem_find(c->menuItems, [&](FnMenuItemRec* m) { return m->command == command; }) : nullptr;
}

FnMenuItemRec* fn_menuitem_find_by_menu(RtEngineContext* engine, uint16_t owner, uint16_t position) {
  FnContext* c = fn_context(engine);
  return c ? fn_menuitem_find(c->menuItems, [&](FnMenuItemRec* m) { return m->owner == owner && m->key == position; })
           : nullptr;
}

FnMenuItemRec* fn_menuitem_find_by_key(RtEngineContext* engine, uint16_t owner, uint16_t position, uint16_t command) {
  FnContext* c = fn_context(engine);
  return c ? fn_menuitem_find(c->menuItems,
                              [&](FnMenuItemRec* m) {
                                return m->owner == owner && m->key == position && m->command == command;
                              })
           : nullptr;
}

FnMenuItemRec* fn_menuitem_find_by_object(RtEngineContext* engine, ObInstId object) {
  FnContext* c = fn_context(engine);
  if (!c) return nullptr;
  auto match = [&](FnMenuItemRec* m) { return m->item == object; };
  // The current list is asked first; the set-aside items are only a fallback.
  FnMenuItemRec* m = fn_menuitem_find(c->menuItems, match);
  return m ? m : fn_menuitem_find(c->setAsideItems, match);
}

}  // extern "C"
