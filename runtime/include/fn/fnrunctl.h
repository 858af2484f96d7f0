// fnrunctl: where a run of an application begins and ends, and the
// run-control exports through which kvengine and outside callers query or
// steer a running application.
//
// Run entries.  FN_RUNEXECUTABLE is what a built executable calls: it makes
// the whole stack of the run (storage, trace, object manager, engine,
// FnContext), reads the executable's start-up manifest, runs the application
// (start, message loop, again while a restart is pending), tears it down and
// destroys the contexts; its result is the quit code of the last loop.
// FN_RUNAPPLICATION runs an application from its libraries on an engine
// context the caller holds.  FN_RUNFORM runs one window object as a sheet of
// the caller's MDI frame in a nested run with a FnContext of its own (its own
// control, menu-item and open-file lists and resource cache), and gives the
// caller's FnContext back when the nested run ends.
//
// FnRunStartRec (14 bytes): 0 module instance, 2 previous instance,
// 4 command line, 8 show state, 10 icon name.
// FnRunFormRequest (40 bytes, read in place during the nested run):
// 0 transaction option, 2 sheet, 4 frame, 6 MDI client, 8 accelerator flag
// (far), 12 application class name, 16 transaction, 20 toolbar manager,
// 24 second accelerator table, 26 current accelerator table (far),
// 30 creation call-back, 34 group id, 36 window class handle.
//
// Runs.  Every run that has windows has an id (1, 2, ...; fn_run_id), which
// stands for it wherever a message carries it: the WM_QUIT of a run's last
// window, the posted script events of the run.  An id names the run's
// FnContext, its engine context and its task, and whether it is the nested
// run of FN_RUNFORM; ids of ended runs name nothing.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "fn/fncontext.h"

#ifdef __cplusplus
extern "C" {
#endif

#pragma pack(push, 1)
typedef struct FnRunStartRec {
  uint16_t instance;
  uint16_t prevInstance;
  char* commandLine;
  uint16_t showState;
  const char* iconName;      // a name, or an integer id in the low word
} FnRunStartRec;

typedef struct FnRunFormRequest {
  uint16_t transactionOption;
  uint16_t sheet;            // the caller's sheet whose place the window takes
  uint16_t frame;
  uint16_t mdiClient;
  uint16_t* acceleratorFlag; // nonzero: the caller's current table applies
  const char* appClassName;
  void* transaction;
  void* toolbarManager;
  uint16_t secondAccelerators;
  uint16_t* currentAccelerators;
  void* callback;            // the window creation call-back
  int16_t group;
  uint32_t windowClass;
} FnRunFormRequest;
#pragma pack(pop)

#ifdef __cplusplus
static_assert(sizeof(FnRunStartRec) == 14 && offsetof(FnRunStartRec, iconName) == 10, "FnRunStartRec layout");
static_assert(sizeof(FnRunFormRequest) == 40 && offsetof(FnRunFormRequest, acceleratorFlag) == 8 &&
                  offsetof(FnRunFormRequest, secondAccelerators) == 24 &&
                  offsetof(FnRunFormRequest, callback) == 30 && offsetof(FnRunFormRequest, windowClass) == 36,
              "FnRunFormRequest layout");
#endif

// 0 on Windows older than 3.10; else what FN_RUNEXECUTABLEEX answers (run
// on the VBX host's stack).
int16_t FN_RUNEXECUTABLE(uint16_t instance, uint16_t prev_instance, char* command_line, uint16_t show,
                         const char* icon);
// The quit code of the last message loop; 0 when none ran (also when the
// executable's path does not fit the run's 256-byte buffer, or the engine
// context cannot be made).
int16_t FN_RUNEXECUTABLEEX(FnRunStartRec* start);
// The link result (1 success; a failure beeps once, no box).
int16_t FN_RUNAPPLICATION(RtEngineContext* engine, uint16_t window_instance, const char* library,
                          const char* application, uint16_t icon, uint16_t run_flags);
// 1 after the nested run ended, 0 when the sheet cannot be made, or the
// failing link result.
int16_t FN_RUNFORM(RtEngineContext* engine, FnRunFormRequest* request);

// The application start: the application object, its global, the Message
// object from the global "message", the run's flags reset, the library-list
// copy, the hidden timer window, the open event.
void fn_app_start(RtEngineContext* engine, ObClassHandle app_class);
// The close event, close-all, the application object destroyed, the run's
// lists, files, timer window and pending script events freed.
void fn_app_teardown(RtEngineContext* engine);
// Ends the nested run of FN_RUNFORM: teardown, run stopped, its FnContext
// freed (the caller's is the engine's again).
void fn_form_run_end(RtEngineContext* engine);

// The trace file of an executable: the path with the part from the last dot
// of its last component replaced by ".dbg" (".dbg" appended without one),
// in the storage; null when out of memory.
char* fn_trace_file_name(StgContext* storage, const char* path);
// The position of "/KVDEBUG" or "-KVDEBUG" (any case, anywhere) in the
// command line, -1 when it has none.
int32_t fn_trace_switch_find(const char* command_line);

// Run ids (see above).
uint16_t fn_run_id(FnContext* fn);
void fn_run_id_release(FnContext* fn);
// Marks the run as the nested run of FN_RUNFORM, copied from the caller's.
void fn_run_mark_form(FnContext* fn, FnContext* caller);
// The FnContext and engine context of a live run of the calling task, null
// when the id names none.
FnContext* fn_run_of_id(uint16_t id, RtEngineContext** engine);
// 1 when the id names a live nested form run of the calling task.
int16_t fn_run_is_live_form(uint16_t id);

// The run-active flag.
int16_t FN_RTACTIVE(RtEngineContext* engine);
// The active window, 0 when the run has no control records.
uint16_t FN_RTACTIVEWND(RtEngineContext* engine);
// Sends the message to the window of every control record of that class.
void FN_RTBROADCAST(RtEngineContext* engine, uint16_t class_id, uint16_t message, uint16_t wparam, uint32_t lparam);
// 1 when a control record of the run has that window.
int16_t FN_RTHANDLE(RtEngineContext* engine, uint16_t window);
// The menu and window info arrays (caller frees from the engine's storage).
FnInfoRec* FN_RTMENUINFO(RtEngineContext* engine, uint16_t* count);
FnInfoRec* FN_RTWNDINFO(RtEngineContext* engine, uint16_t* count);
int16_t FN_RTSUSPEND(RtEngineContext* engine, int16_t flag);
int16_t FN_RTSUSPENDED(RtEngineContext* engine);
int16_t FN_RTTERMINATE(RtEngineContext* engine, int16_t flag);
// The accelerator table of the window.
uint16_t FN_RTWNDACCEL(uint16_t window);
// The "CTLDATA" reading of the window by selector 0-4.
void* FN_RTWNDPROP(uint16_t window, uint16_t selector);

#ifdef __cplusplus
}
#endif
