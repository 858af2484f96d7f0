// Where a run begins and ends, and the run-control exports (see
// fn/fnrunctl.h).
#include "fn/fnrunctl.h"

#include <stdio.h>
#include <string.h>

#include <map>

#include "fn/fnctlcreate.h"
#include "fn/fnctlparm.h"
#include "fn/fnevtdisp.h"
#include "fn/fnevtfunc.h"
#include "fn/fnexports.h"
#include "fn/fnlibinit.h"
#include "fn/fnmsgloop.h"
#include "fn/fnwindow.h"
#include "fn/fnwndrec.h"
#include "kvutil/kvstg.h"
#include "kvutil/shdebug.h"
#include "engine/rterror.h"
#include "ob/appbuild.h"
#include "ob/obappl.h"
#include "ob/obglobal.h"
#include "ob/obgrplst.h"
#include "ob/obinst.h"
#include "ob/objapi.h"
#include "ob/obliblst.h"
#include "ob/obmanip.h"
#include "ob/obsyscls.h"
#include "rt/rtrun.h"
#include "vbx/vbxhost.h"
#include "win16/cursor.h"
#include "win16/icon.h"
#include "win16/kernel.h"
#include "win16/mdi.h"
#include "win16/message.h"
#include "win16/module.h"
#include "win16/task.h"
#include "win16/timer.h"
#include "win16/user.h"
#include "win16/window.h"

namespace {

// The application's event indexes.
constexpr uint16_t kEvtClose = 2;
// Fired last in fn_app_start, when the run has its id and timer window. The close event comes
// first in fn_app_teardown, while the application object still exists.
constexpr uint16_t kEvtOpen = 4;
// Counts the terminating zero: a path of 255 characters is accepted, one of 256 is refused.
constexpr size_t kPathBuffer = 256;
constexpr uint16_t kTraceCalls = 30, kTraceLines = 31;

// One run that has an id.
struct FnRun {
  // The entry does not own the FnContext. Lookups compare this pointer, so the entry has to go
  // before the memory is freed: a later context at the same address would otherwise inherit the
  // old id.
  FnContext* fn;
  RtEngineContext* engine;
  // The task that made the id. fn_run_of_id and fn_run_is_live_form answer for this task alone, as
  // the table is shared by all runs.
  HTASK task;
  bool form;
  FnContext* caller;         // a nested form run: the FnContext it was copied from
};

struct FnRunTable {
  std::map<uint16_t, FnRun> runs;
  uint16_t last = 0;
};

FnRunTable& run_table() {
  static FnRunTable t;
  return t;
}

// A null text is copied as an empty string, so a null result means that the allocation failed. The
// caller frees the copy from the same storage.
char* fn_strdup(StgContext* storage, const char* text) {
  if (!text) text = "";
  size_t n = strlen(text) + 1;
  auto* copy = static_cast<char*>(KVSTG_ALLOC(storage, static_cast<uint32_t>(n), 0));
  if (copy) memcpy(copy, text, n);
  return copy;
}

// The global variable named after the application's class.
OtValue* app_global(RtEngineContext* engine, ObInstId app) {
  // Found by way of the instance's class name, so the instance must still exist when this is
  // called.
  const char* name = OB_GET_OBINST_CLASS_NAME(engine->ob, app);
  return name && *name ? OB_GET_GLOBAL_VAR_DATA(engine->ob, name) : nullptr;
}

// The library-list copy of the run.
void free_library_list(FnContext* fn) {
  if (!fn->libraryList) return;
  // The list carries no count; the null pointer that copy_library_list writes after the last name
  // ends it.
  for (char** p = fn->libraryList; *p; ++p) KVSTG_FREE(fn->storage, *p);
  KVSTG_FREE(fn->storage, fn->libraryList);
  fn->libraryList = nullptr;
}

// Any earlier copy is freed first, so a restarted run can come through here again without keeping
// the old list.
void copy_library_list(RtEngineContext* engine, FnContext* fn) {
  free_library_list(fn);
  uint16_t count = 0;
  char** list = OB_GET_LIBLIST(engine->ob, &count);
  // One pointer more than there are libraries, for the ending null: 3 libraries take 4 pointers.
  auto** copy = static_cast<char**>(KVSTG_ALLOC(engine->storage, static_cast<uint32_t>((count + 1) * sizeof(char*)), 0));
  if (copy) {
    uint16_t n = 0;
    for (uint16_t i = 0; i < count; ++i)
      if (list && list[i])
        if (char* c = fn_strdup(engine->storage, list[i])) copy[n++] = c;
    // A missing name or a failed copy is skipped, not stored as null, because a null in the middle
    // would hide the names after it. With 3 libraries and the second missing, n is 2 and the null
    // goes into copy[2].
    copy[n] = nullptr;
    fn->libraryList = copy;
  }
  if (list) OB_FREE_MEMORY(engine->ob, list);
}

// The start-up manifest failed without telling the user: a file that the
// library manager cannot open or that has no manifest.
bool no_application(ObClassHandle cls) { return static_cast<uint16_t>(cls >> 16) == OB_NO_CLASS; }

// The run loop of an executable or an application: start, message loop,
// again while a restart is pending; the quit code of the last loop.
int16_t run_loop(RtEngineContext* engine, ObClassHandle cls) {
  int16_t result = 0;
  FnContext* fn = fn_context(engine);
  // fn_app_start clears restartFlag before it fires the open event, so another pass happens only
  // if the flag was set again during this one, be it by the open script or in the message loop.
  do {
    fn_app_start(engine, cls);
    fn = fn_context(engine);
    // An open event that leaves no control behind skips the message loop, and result keeps its
    // earlier value, 0 on the first pass.
    if (fn && fn_ctl_count(engine)) result = fn_message_loop(engine);
  } while (fn && fn->restartFlag);
  return result;
}

// The link of the application's group; an application that is not there
// (no group) links nothing: a failure, 0.
int16_t link_application(RtEngineContext* engine, int16_t group) {
  // Callers take 1 alone as success, so the 0 for a negative group sends them down their failure
  // path.
  return group < 0 ? 0 : static_cast<int16_t>(OB_LINK_PROJECT(engine->ob, group));
}

// Gives FN_RUNEXECUTABLEEX the untyped argument that the VBX_SWAPANDRUN callback takes.
int16_t run_executable_ex(void* start) { return FN_RUNEXECUTABLEEX(static_cast<FnRunStartRec*>(start)); }

}  // namespace

extern "C" {

// ---- run ids ---------------------------------------------------------------

uint16_t fn_run_id(FnContext* fn) {
  // Looks the run up and registers it on first use, so a caller need not know whether it has an id
  // yet. A null context gets 0, which no entry uses.
  if (!fn) return 0;
  FnRunTable& t = run_table();
  for (auto& [id, run] : t.runs)
    if (run.fn == fn) return id;
  // Ids are not handed out again while the library lives (a stale id names
  // nothing); 0 is never an id.
  uint16_t id = t.last;
  // Counts on from the last id given. After 65535 the 16-bit sum wraps to 0, which the loop steps
  // over, and goes on to 1 and upwards past ids still in the table.
  do {
    id = static_cast<uint16_t>(id + 1);
  } while (id == 0 || t.runs.count(id));
  t.last = id;
  RtEngineContext* engine = RT_GET_CURRENT_THIS();
  // The engine context is stored only if the FnContext is its current one at this moment;
  // otherwise the entry holds null, and fn_run_of_id hands that null on.
  t.runs[id] = FnRun{fn, engine && engine->fn_context == fn ? engine : nullptr, GetCurrentTask(), false, nullptr};
  return id;
}

// Requests still queued under the id are freed while the id is known, then the entry is erased. A
// context without an entry is ignored, so fn_app_teardown and the code that ends a nested run can
// both call this.
void fn_run_id_release(FnContext* fn) {
  FnRunTable& t = run_table();
  for (auto it = t.runs.begin(); it != t.runs.end(); ++it)
    if (it->second.fn == fn) {
      fn_event_requests_free(it->first);
      t.runs.erase(it);
      return;
    }
}

// Registers the run if it has no id yet. FN_RUNFORM calls it before fn_app_start, so the run
// already counts as a form run when its open event fires.
void fn_run_mark_form(FnContext* fn, FnContext* caller) {
  uint16_t id = fn_run_id(fn);
  auto it = run_table().runs.find(id);
  if (it != run_table().runs.end()) {
    it->second.form = true;
    it->second.caller = caller;
  }
}

FnContext* fn_run_of_id(uint16_t id, RtEngineContext** engine) {
  FnRunTable& t = run_table();
  auto it = t.runs.find(id);
  // An id of another task is treated like an unknown one. On this path the engine output is left
  // untouched.
  if (it == t.runs.end() || it->second.task != GetCurrentTask()) return nullptr;
  if (engine) *engine = it->second.engine;
  return it->second.fn;
}

// Needs just the id, no context pointer, so FN_RUNFORM can ask after its loop, when the nested
// FnContext may already be freed.
int16_t fn_run_is_live_form(uint16_t id) {
  auto it = run_table().runs.find(id);
  return it != run_table().runs.end() && it->second.form && it->second.task == GetCurrentTask() ? 1 : 0;
}

// ---- trace -------------------------------------------------------------------

int32_t fn_trace_switch_find(const char* line) {
  if (!line) return -1;
  size_t n = strlen(line);
  // Written as i + 8 <= n because n is unsigned: n - 8 would wrap to a huge value for a line
  // shorter than the switch. For "app.exe /kvdebug" the match is at 8.
  for (size_t i = 0; i + 8 <= n; ++i) {
    char up[9];
    for (size_t k = 0; k < 8; ++k) {
      char c = line[i + k];
      // Folds the ASCII letters a to z by hand, so the match does not depend on the locale.
      up[k] = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    }
    up[8] = 0;
    if (strcmp(up, "/KVDEBUG") == 0 || strcmp(up, "-KVDEBUG") == 0) return static_cast<int32_t>(i);
  }
  return -1;
}

char* fn_trace_file_name(StgContext* storage, const char* path) {
  if (!path) return nullptr;
  size_t n = strlen(path);
  // Only a dot of the last component counts.
  size_t last = n;
  // Searches backwards and stops at a separator. "C:\APPS\RUN.EXE" becomes "C:\APPS\RUN.dbg",
  // while "C:\V1.2\RUN" stops at the last backslash, keeps its whole length and becomes
  // "C:\V1.2\RUN.dbg".
  for (size_t i = n; i > 0; --i) {
    char c = path[i - 1];
    if (c == '/' || c == '\\' || c == ':') break;
    if (c == '.') {
      last = i - 1;
      break;
    }
  }
  // Five bytes beyond the kept part: four for ".dbg" and one for the terminating zero.
  auto* name = static_cast<char*>(KVSTG_ALLOC(storage, static_cast<uint32_t>(last + 5), 0));
  if (!name) return nullptr;
  memcpy(name, path, last);
  memcpy(name + last, ".dbg", 5);
  return name;
}

// ---- run entries -----------------------------------------------------------

int16_t FN_RUNEXECUTABLE(uint16_t instance, uint16_t prev_instance, char* command_line, uint16_t show,
                         const char* icon) {
  if (!FN_MINIMUMVERSION(instance)) return 0;
  // Lives on this stack frame, so the pointer given to VBX_SWAPANDRUN is valid only until this
  // function returns.
  FnRunStartRec start{instance, prev_instance, command_line, show, icon};
  return VBX_SWAPANDRUN(instance, &run_executable_ex, &start, 1);
}

// Builds storage, trace, object manager, engine context and FnContext in that order, each resting
// on the ones before, and takes them down in reverse. An exit on the way undoes what exists so
// far. The result is the quit code of the last message loop; a start that fails gives 0, which a
// normal quit can give as well.
int16_t FN_RUNEXECUTABLEEX(FnRunStartRec* start) {
  if (!start) return 0;
  // The message queue: 96 messages, or as many as Windows grants.
  for (int16_t size = 96; size >= 8; size = static_cast<int16_t>(size - 8))
    if (SetMessageQueue(size)) break;
  StgContext* storage = KVSTG_BEGIN(0);
  if (!storage) return 0;
  ShTraceContext* trace = SH_DBG_INIT(storage);
  // The executable's path; one that does not fit the buffer is refused, never
  // opened cut.
  char whole[kPathBuffer * 4];
  // The buffer is four times the accepted size, so that a path that is too long can still be shown
  // in the message below.
  int16_t length = GetModuleFileName(start->instance, whole, static_cast<int16_t>(sizeof whole));
  if (length <= 0 || static_cast<size_t>(length) >= kPathBuffer) {
    fprintf(stderr, "kvfuncs: the executable's path %s does not fit in %u bytes; the application is not run\n",
            length > 0 ? whole : "(unknown)", static_cast<unsigned>(kPathBuffer));
    if (trace) SH_DBG_TERM(trace);
    KVSTG_END(storage);
    return 0;
  }
  auto* path = static_cast<char*>(KVSTG_ALLOC(storage, kPathBuffer, 0));
  if (!path) {
    if (trace) SH_DBG_TERM(trace);
    KVSTG_END(storage);
    return 0;
  }
  // The extra byte is the terminating zero; with the longest accepted length, 255, the copy fills
  // the 256 bytes exactly.
  memcpy(path, whole, static_cast<size_t>(length) + 1);
  // The trace switch.  The command line the application keeps is the
  // unchanged text, which still holds the switch.
  bool traced = fn_trace_switch_find(start->commandLine) >= 0;
  if (trace) {
    if (traced) {
      char* name = fn_trace_file_name(storage, path);
      // Without a file name the trace goes to the null device, and the run carries on.
      SH_DBG_OUTFILE(trace, name ? name : "nul");
      if (name) KVSTG_FREE(storage, name);
      SH_DBG_SET(trace, kTraceCalls);
      SH_DBG_SET(trace, kTraceLines);
    } else {
      SH_DBG_OUTFILE(trace, "nul");
    }
    SH_DBG_ON(trace);
    if (traced && trace->output_name) SH_DBG_HEADER(trace, 0);
  }
  char* command_line = fn_strdup(storage, start->commandLine);
  ObContext* ob = OB_MGR_INIT(trace, storage);
  if (ob) {
    // Set before the executable is loaded; fn_app_start later reads the mode to decide whether the
    // run keeps a copy of the library list.
    OB_SET_MODE(ob, OB_MODE_RUN_EXE);
    ob->run_flags |= 3u;
  }
  RtEngineContext* engine = ob ? RT_INIT(ob, storage) : nullptr;
  if (engine) engine->group_check = 0;
  FnContext* fn = engine ? FN_INIT(engine, storage, start->instance) : nullptr;
  if (!fn) {
    // No engine context (a full task table) or no FnContext: what was made
    // goes, nothing runs.
    if (engine) RT_TERMINATE(engine);
    if (ob) OB_MGR_TERMINATE(ob);
    if (trace) SH_DBG_TERM(trace);
    KVSTG_END(storage);
    return 0;
  }
  // Taken before the load, so that error 550 is raised only if OB_INIT_EXECUTABLE reported nothing
  // itself. The user then sees one message, not two.
  uint16_t errors = rt_error_count();
  ObClassHandle cls = OB_INIT_EXECUTABLE(ob, path);
  // A file without a start-up manifest told the user nothing yet.
  if (no_application(cls) && rt_error_count() == errors) RT_ERROR(engine, 550);
  KVSTG_FREE(storage, path);
  int16_t result = 0;
  if (!no_application(cls)) {
    RT_START_RUN(engine);
    fn->exeInstance = start->instance;
    fn->prevInstance = start->prevInstance;
    fn->runFlags = static_cast<uint16_t>(fn->runFlags | 2u);
    // Lent to the FnContext; this function keeps ownership and clears the pointer after the run,
    // before the text is freed.
    fn->commandLine = command_line;
    fn->showState = start->showState;
    fn->appIcon = LoadIcon(start->instance, start->iconName);
    // run_loop does no teardown between restarts; the call after it closes the last pass.
    result = run_loop(engine, cls);
    fn_app_teardown(engine);
    RT_STOP_RUN(engine);
    // Fetched again, because the run and its scripts have gone by since the pointer was read.
    fn = fn_context(engine);
    if (fn) fn->commandLine = nullptr;
  }
  if (command_line) KVSTG_FREE(storage, command_line);
  FN_UNINIT(engine);
  RT_TERMINATE(engine);
  OB_MGR_TERMINATE(ob);
  if (trace) SH_DBG_TERM(trace);
  KVSTG_END(storage);
  return result;
}

// Runs an application inside an engine context that already exists. Unlike the executable entry it
// returns the link result, 1 when the application ran, and drops the quit code of the loop.
int16_t FN_RUNAPPLICATION(RtEngineContext* engine, uint16_t window_instance, const char* library,
                          const char* application, uint16_t icon, uint16_t run_flags) {
  FnContext* fn = fn_context(engine);
  if (!fn || !application) return 0;
  HCURSOR old = SetCursor(LoadCursor(0, IDC_WAIT));
  // Bit 0 of run_flags turns the group check off: flags of 1 or 3 give 0, flags of 0 or 2 give 1.
  engine->group_check = (run_flags & 1u) ? 0 : 1;
  RT_START_RUN(engine);
  int16_t group = OB_GROUP_REFERENCE(engine->ob, library, application, OB_SYSCLS_APPLICATION);
  int16_t result = link_application(engine, group);
  // Put back before the result is tested, so that a failed link does not leave the wait cursor
  // showing.
  SetCursor(old);
  if (result != 1) {
    MessageBeep(0);
    RT_STOP_RUN(engine);
    return result;
  }
  ObClassHandle cls = OB_CLASS_REFERENCE(engine->ob, group, application);
  fn->exeInstance = fn->prevInstance = 0;
  fn->commandLine = nullptr;
  fn->showState = 0xFFFF;
  fn->runFlags = run_flags;
  fn->windowInstance = window_instance;
  fn->appIcon = icon;
  run_loop(engine, cls);
  fn_app_teardown(engine);
  RT_STOP_RUN(engine);
  return result;
}

// Links the form's application, swaps in a nested FnContext, starts it, builds the sheet and stays
// in the form's loop until it ends. Returns 1 after a loop, the link result if linking failed, and
// 0 if something needed is missing or no sheet came up.
int16_t FN_RUNFORM(RtEngineContext* engine, FnRunFormRequest* request) {
  FnContext* caller = fn_context(engine);
  if (!caller || !request) return 0;
  // The nested run's own FnContext: a copy of the caller's with lists,
  // cache, files, timer window and library-list copy of its own.
  auto* nested = static_cast<FnContext*>(KVSTG_ALLOC(engine->storage, sizeof(FnContext), 0));
  if (!nested) return 0;
  memcpy(nested, caller, sizeof *nested);
  // The copy is shallow, so these still point at the caller's lists. Left in place, the nested run
  // would work on them and its teardown would close or release what the caller still uses.
  nested->controls = nested->resourceCache = nested->openFiles = nullptr;
  nested->menuItems = nested->setAsideItems = nullptr;
  // copy_library_list and fn_app_teardown free whatever is here; the caller's names would go with
  // it.
  nested->libraryList = nullptr;
  // Together with timerFlag this keeps a teardown of the nested run from stopping the caller's
  // timer and destroying its window.
  nested->timerWindow = 0;
  nested->timerFlag = 0;
  nested->mail = nullptr;
  nested->commandLine = nullptr;
  // The functions called from here on find their run through fn_context(engine), so the nested
  // context must be in place before the run is started or linked.
  engine->fn_context = nested;
  // For the paths that fail before the form's loop. The id is released while nested is still valid
  // memory, and the caller's context is put back last.
  auto give_back = [&]() {
    fn_run_id_release(nested);
    KVSTG_FREE(engine->storage, nested);
    engine->fn_context = caller;
  };
  HCURSOR old = SetCursor(LoadCursor(0, IDC_WAIT));
  engine->group_check = 1;
  RT_START_RUN(engine);
  int16_t result = link_application(engine, request->group);
  SetCursor(old);
  if (result != 1) {
    MessageBeep(0);
    RT_STOP_RUN(engine);
    give_back();
    OB_CLEAR_UNLOCKED_GROUPS(engine->ob);
    RT_DELETE_RUN_CONTEXT(engine);
    return result;
  }
  fn_run_mark_form(nested, caller);
  // Kept in a local because nested may be freed by the time the loop returns.
  uint16_t run = fn_run_id(nested);
  // Kept for the frame record, which is freed after the point where the engine context may have
  // ended.
  StgContext* storage = engine->storage;
  fn_app_start(engine, OB_CLASS_REFERENCE(engine->ob, request->group, request->appClassName));
  nested->exeInstance = nested->prevInstance = 0;
  nested->commandLine = nullptr;
  nested->showState = 0xFFFF;
  nested->appIcon = 0;
  // Has to follow fn_app_start, which sets loopCount to 0.
  nested->loopCount = 1;
  nested->activeWindow = request->frame;
  nested->mdiClient = request->mdiClient;
  // The frame's record for the nested run: its toolbar manager.
  FnWindowRec* saved_record = fn_wndrec_of(request->frame);
  auto* frame_record = static_cast<FnWindowRec*>(KVSTG_ALLOC(engine->storage, sizeof(FnWindowRec), 0));
  if (frame_record) {
    memset(frame_record, 0, sizeof *frame_record);
    SetWindowLong(request->frame, FN_WNDREC_OFFSET, static_cast<LONG>(reinterpret_cast<uintptr_t>(frame_record)));
    fn_wndrec_set_handle(request->frame, FN_WR_TOOLBAR,
                         static_cast<uint32_t>(reinterpret_cast<uintptr_t>(request->toolbarManager)));
  }
  auto* params = static_cast<FnCtlParams*>(KVSTG_ALLOC(engine->storage, sizeof(FnCtlParams), 0));
  // Starts as "no object", so the cleanup below can test it even when params could not be
  // allocated.
  ObInstId window = OB_INST_ID(OB_NO_GROUP, -1);
  HWND sheet = 0;
  if (params) {
    // Zeroed before use, because FN_CTLFREE is called on it even when the window object could not
    // be created and FN_FIELDGETWN never ran.
    memset(params, 0, sizeof *params);
    window = OB_CREATE_OBINST(engine->ob, request->windowClass);
    if (OB_INST_SLOT(window) == -1 || FN_FIELDGETWN(engine->ob, window, params) != 1) {
      FN_CTLFREE(engine, params);
      KVSTG_FREE(engine->storage, params);
      params = nullptr;
    }
  }
  if (params) {
    // Of the window's own style only the scroll bar bits are carried over to the sheet.
    uint32_t style = WS_CLIPCHILDREN | (params->style & (WS_HSCROLL | WS_VSCROLL));
    // A maximised or minimised sheet is restored first, so that the rectangle read below is its
    // normal one.
    if (IsZoomed(request->sheet) || IsIconic(request->sheet))
      SendMessage(request->mdiClient, WM_MDIRESTORE, request->sheet, 0);
    RECT rc{0, 0, 0, 0};
    if (request->sheet && IsWindow(request->sheet)) {
      GetWindowRect(request->sheet, &rc);
      POINT corner{rc.left, rc.top};
      ScreenToClient(request->mdiClient, &corner);
      // Right and bottom are worked out while rc.left and rc.top still hold screen values. With a
      // sheet from 110 to 410 on screen and a client area that begins at 100, corner.x is 10,
      // right becomes 300 + 10 = 310, and the width passed on is 310 - 10 = 300.
      rc.right = static_cast<int16_t>(rc.right - rc.left + corner.x);
      rc.bottom = static_cast<int16_t>(rc.bottom - rc.top + corner.y);
      rc.left = corner.x;
      rc.top = corner.y;
    }
    FnWindowCreateRec create;
    memset(&create, 0, sizeof create);
    create.engine = engine;
    create.params = params;
    create.windowListPosition = -1;
    create.callbackArgument = request->sheet;
    create.callback = request->callback;
    fn_window_drop_blank_menu(engine->ob, params->object);
    fn_window_build_menu(engine, &create);
    OtValue* sqlca = OB_GET_GLOBAL_VAR_DATA(engine->ob, "sqlca");
    RTDB_SET_TRANSACTION(engine, sqlca ? OB_INST_ID(sqlca->data.s[0], sqlca->data.s[1]) : OB_INST_ID(OB_NO_GROUP, -1),
                         request->transaction, request->transactionOption);
    MDICREATESTRUCT mdi;
    memset(&mdi, 0, sizeof mdi);
    mdi.szClass = "FNWND040";
    mdi.szTitle = params->text;
    mdi.hOwner = nested->libraryInstance;
    mdi.x = rc.left;
    mdi.y = rc.top;
    mdi.cx = static_cast<int16_t>(rc.right - rc.left);
    mdi.cy = static_cast<int16_t>(rc.bottom - rc.top);
    mdi.style = style;
    // Points at a local record, which is enough because SendMessage returns only after the sheet
    // has been created.
    mdi.lParam = static_cast<LPARAM>(reinterpret_cast<uintptr_t>(&create));
    sheet = LOWORD(SendMessage(request->mdiClient, WM_MDICREATE, 0, static_cast<LPARAM>(reinterpret_cast<uintptr_t>(&mdi))));
    FnControlRec* rec = sheet && IsWindow(sheet) ? fn_ctl_find_by_hwnd(engine, sheet) : nullptr;
    // params belongs to the sheet's control record once that record points at it. If the window
    // failed, vanished or holds other params, they are still owned here and must be freed here.
    if (!rec || rec->params != params) {
      sheet = 0;
      FN_CTLFREE(engine, params);
      KVSTG_FREE(engine->storage, params);
    } else {
      fn_window_setup_done(sheet);
    }
  }
  // With a live sheet the object stays with it; without one nothing else would destroy it.
  if (OB_INST_SLOT(window) != -1 && !sheet) OB_DESTROY_OBINST(engine->ob, window);
  if (!sheet) {
    fn_app_teardown(engine);
    RT_STOP_RUN(engine);
    give_back();
    OB_CLEAR_UNLOCKED_GROUPS(engine->ob);
    RT_DELETE_RUN_CONTEXT(engine);
    result = 0;
  } else {
    fn_form_message_loop(engine, request);
    // A loop that ended by a quit that named no live form run still ends
    // the nested run.  The engine context may be gone now (a run context
    // ends with its run).
    if (fn_run_is_live_form(run)) fn_form_run_end(engine);
    result = 1;
  }
  if (frame_record) KVSTG_FREE(storage, frame_record);
  // Undoes the swap made before the sheet was created; a frame that had no record gets null again.
  SetWindowLong(request->frame, FN_WNDREC_OFFSET,
                static_cast<LONG>(reinterpret_cast<uintptr_t>(saved_record ? saved_record : nullptr)));
  return result;
}

// Ends the nested run that is current in the engine context and makes the caller's FnContext
// current again. The engine context must not be used afterwards, as its run context is deleted
// last.
void fn_form_run_end(RtEngineContext* engine) {
  FnContext* nested = fn_context(engine);
  if (!nested) return;
  FnContext* caller = nullptr;
  // The caller is looked up first, because fn_app_teardown releases the run's id and the entry
  // that names the caller goes with it.
  for (auto& [id, r] : run_table().runs)
    if (r.fn == nested && r.form) caller = r.caller;
  // Sheets of the run still open (its loop ended by another quit) go first:
  // none may outlive the run whose records they carry; their end posts no
  // further quit.
  nested->loopCount = 0;
  uint16_t count = 0;
  uint16_t* sheets = fn_window_collect_by_kind(engine, 5, &count);
  // Each handle is checked again just before use, since destroying one sheet can run scripts that
  // close another.
  for (uint16_t i = 0; i < count; ++i)
    if (IsWindow(sheets[i]) && fn_ctl_find_by_hwnd(engine, sheets[i])) DestroyWindow(sheets[i]);
  if (sheets) KVSTG_FREE(engine->storage, sheets);
  fn_app_teardown(engine);
  RT_STOP_RUN(engine);
  // The caller's FnContext is the engine context's again.
  fn_run_id_release(nested);
  KVSTG_FREE(engine->storage, nested);
  engine->fn_context = caller;
  OB_CLEAR_UNLOCKED_GROUPS(engine->ob);
  RT_DELETE_RUN_CONTEXT(engine);
}

// ---- application start and teardown ----------------------------------------

void fn_app_start(RtEngineContext* engine, ObClassHandle cls) {
  FnContext* fn = fn_context(engine);
  if (!fn) return;
  ObContext* ob = engine->ob;
  // On a restart the old id is dropped along with its queued requests, and the call to fn_run_id
  // further down gives this pass a new one.
  if (fn->restartFlag) {
    // Nothing the run before posted runs in this one.
    fn_run_id_release(fn);
    OB_CLEAR_UNLOCKED_GROUPS(ob);
    OB_MGR_RESTART(ob);
  }
  ObInstId app = OB_CREATE_OBINST(ob, cls);
  // Points the global at the new instance, so that scripts which use the application by name reach
  // this run's object.
  if (OtValue* v = app_global(engine, app)) {
    v->flags = 0x1880;
    v->data.u32 = static_cast<uint32_t>(app);
  }
  RT_SET_CLASS_HANDLE(engine, cls, app);
  fn->randomSeed = 1;
  fn->appInstance = app;
  fn->appClass = cls;
  OtValue* message = OB_GET_GLOBAL_VAR_DATA(ob, "message");
  ObInstId message_object = OB_INST_ID(OB_NO_GROUP, -1);
  // A high word of 0xFFFF means that the variable holds no object; fn_message_bind then gets the
  // "no object" id.
  if (message && message->data.w[1] != 0xFFFFu) message_object = static_cast<ObInstId>(message->data.u32);
  fn_message_bind(engine, message_object);
  // Cleared after the restart branch has read it and before the open event, so a restart asked for
  // by the open script is still seen by run_loop.
  fn->restartFlag = 0;
  fn->runActive = 1;
  fn->menuSelecting = 0;
  fn->suspend = 0;
  fn->loopCount = 0;
  fn->responseCount = 0;
  fn->dragSource = fn->dragTarget = 0;
  fn->dragInDrop = fn->dragWord2 = 0;
  fn->startTick = GetTickCount();
  fn->dde.timeout = 10000;
  if (OB_GET_MODE(ob) == OB_MODE_RUN_EXE) copy_library_list(engine, fn);
  // A zero-sized window that is never shown; it exists to carry the run's timer, which teardown
  // stops by this handle.
  HWND timer = CreateWindow("static", "", WS_POPUP, 0, 0, 0, 0, 0, 0, fn->windowInstance, nullptr);
  // Without its control data the window is of no use, so it is destroyed and the run goes on with
  // timerWindow 0.
  if (timer && !fn_ctldata_attach(timer, engine, nullptr)) {
    DestroyWindow(timer);
    timer = 0;
  }
  fn->timerWindow = timer;
  // The run's id from its start on, so that what it posts names it.
  fn_run_id(fn);
  // Comes last because the script may open windows, post events or ask for a restart, all of which
  // need the fields set above.
  fn_run_event_handler(engine, app, kEvtOpen);
}

// Takes the run down in dependency order: close script, windows, application object, library list,
// files, timer, mail, id. Pointers and handles are reset as they go. It does not free the
// FnContext itself.
void fn_app_teardown(RtEngineContext* engine) {
  FnContext* fn = fn_context(engine);
  if (!fn) return;
  ObContext* ob = engine->ob;
  fn_run_event_handler(engine, fn->appInstance, kEvtClose);
  // Read again, because the close script may have changed which context is current.
  fn = fn_context(engine);
  if (!fn) return;
  // A suspended run keeps its windows open here; see FN_RTSUSPEND.
  if (fn_ctl_count(engine) && !fn->suspend) fn_window_close_all(engine, 1);
  // Looked up before the object is destroyed, since the name of the variable comes from the
  // instance's class.
  OtValue* global = app_global(engine, fn->appInstance);
  ObInstId app = fn->appInstance;
  if (OB_INST_SLOT(app) != -1) OB_DESTROY_OBINST(ob, app);
  if (global) {
    global->flags = 0x1880;
    global->type = OB_SYSCLS_APPLICATION;
    global->data.w[0] = static_cast<uint16_t>(app & 0xFFFFu);
    // Marks the variable as holding no object, so nothing follows it to the destroyed instance.
    global->data.w[1] = 0xFFFFu;
  }
  fn->appInstance = OB_INST_ID(OB_NO_GROUP, -1);
  free_library_list(fn);
  if (fn->openFiles) fn_file_close_all(engine);
  if (fn->timerFlag) {
    // Stopped while the window it belongs to still exists.
    KillTimer(fn->timerWindow, 1);
    fn->timerFlag = 0;
  }
  if (fn->timerWindow) {
    // The control data comes off before the window is destroyed, so that it does not go down with
    // data still attached.
    fn_ctldata_detach(fn->timerWindow);
    if (IsWindow(fn->timerWindow)) DestroyWindow(fn->timerWindow);
    fn->timerWindow = 0;
  }
  fn_mail_unload(engine);
  fn->runActive = 0;
  // What the run posted and did not run yet goes with it.
  fn_run_id_release(fn);
}

// ---- run-control exports ---------------------------------------------------

int16_t FN_RTACTIVE(RtEngineContext* engine) {
  FnContext* c = fn_context(engine);
  return c ? static_cast<int16_t>(c->runActive) : 0;
}

uint16_t FN_RTACTIVEWND(RtEngineContext* engine) {
  FnContext* c = fn_context(engine);
  // Gives 0 when the run has no controls, even if activeWindow still holds a handle.
  return c && fn_ctl_count(engine) ? c->activeWindow : 0;
}

void FN_RTBROADCAST(RtEngineContext* engine, uint16_t class_id, uint16_t message, uint16_t wparam, uint32_t lparam) {
  fn_ctl_broadcast(engine, class_id, message, wparam, lparam);
}

int16_t FN_RTHANDLE(RtEngineContext* engine, uint16_t window) {
  // Tells whether the handle belongs to a control registered with this run, not whether the window
  // exists; 0 is answered without a search.
  return window && fn_ctl_find_by_hwnd(engine, window) ? 1 : 0;
}

FnInfoRec* FN_RTMENUINFO(RtEngineContext* engine, uint16_t* count) { return fn_menu_info(engine, count); }

FnInfoRec* FN_RTWNDINFO(RtEngineContext* engine, uint16_t* count) { return fn_window_info(engine, count); }

int16_t FN_RTRESPCNT(RtEngineContext* engine) {
  FnContext* c = fn_context(engine);
  return c ? static_cast<int16_t>(c->responseCount) : 0;
}

// While the flag is nonzero, fn_app_teardown leaves the windows open; fn_app_start resets it to 0.
// The result is 1 even when there is no FnContext to set it in.
int16_t FN_RTSUSPEND(RtEngineContext* engine, int16_t flag) {
  FnContext* c = fn_context(engine);
  if (c) c->suspend = static_cast<uint16_t>(flag);
  return 1;
}

int16_t FN_RTSUSPENDED(RtEngineContext* engine) {
  FnContext* c = fn_context(engine);
  return c ? static_cast<int16_t>(c->suspend) : 0;
}

// Closes the run's windows and reports 1 whatever happened; it neither frees the run nor releases
// its id.
int16_t FN_RTTERMINATE(RtEngineContext* engine, int16_t flag) {
  fn_window_close_all(engine, static_cast<uint16_t>(flag));
  return 1;
}

uint16_t FN_RTWNDACCEL(uint16_t window) { return fn_wndrec_get_word(window, 2); }

void* FN_RTWNDPROP(uint16_t window, uint16_t selector) { return fn_ctldata_get(window, selector); }

}  // extern "C"
