// fncontext: the functions context of a run (FnContext), the control
// registry (FnControlRec, one per window or control the runtime made, and the
// window property "CTLDATA" that leads from a window back to its run and
// record), the menu-item list, the info arrays for tools, close-all,
// enabling of windows and the teardown of a window instance.
//
// FnContext (in the run's storage context, zero-filled by FN_INIT), packed:
//   0 showState        2 loopCount        4 responseCount    6 timerFlag
//   8 restartFlag     10 runActive       12 menuSelecting   14 suspend
//  16 dragSource      18 dragTarget      20 facePen         22 highlightPen
//  24 shadowPen       26 eventWindow     28 activeWindow    30 timerWindow
//  32 mdiClient       34 dragInDrop      36 dragWord2       38 inplaceOle
//  40 startTick       44 lastIdleTick    48 idleInterval    52 runFlags
//  54 appIcon         56 commandLine     60 storage         64 accelerators
//  66 libraryInstance 68 windowInstance  70 exeInstance     72 prevInstance
//  74 dragCursor      76 noDropCursor    78 controls        82 resourceCache
//  86 openFiles       90 menuItems       94 setAsideItems   98 messageFields
// 102 libraryList    106 appInstance    110 messageObject  114 appClass
// 118 dde (FnDdeRequest, 18 bytes)       136 mail
// then what other parts of the runtime keep per run:
// 140 popupInit      142 dragPen        144 dragFrame (4 words)
// 152 dragPoint (2 words)                156 lastTopWindow
// 158 randomSeed (the run's random generator, 1 at the run's start)
// size 162.
//
// FnControlRec (26 bytes): 0 classId, 2 object, 6 kind, 8 window, 10 parent,
// 12 params (FnCtlParams), 16 ddeConversations, 20 ddeServers (ShList each),
// 24 reserved (0).
//
// FnCtlData, the global block of the "CTLDATA" property (8 bytes): engine
// context, control record (null on the hidden timer window).
//
// FnMenuItemRec (22 bytes): 0 item, 4 owner, 6 menu, 8 command, 10 key,
// 12 onBar, 14 fields (FnMenuItemFields), 18 popup, 20 popupPosition.
// FnMenuItemFields (19 bytes): 0 text, 4 visible, 6 enabled, 8 menuFlags (8),
// 9 shortcut, 11 tag, 15 subItems.
//
// FnInfoRec (22 bytes): 0 zero word, 2 name, 6 kind name, 10 value cell (8),
// 18 zero long.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "fn/fnctlparm.h"
#include "kvutil/shlist.h"
#include "ob/obcore.h"
#include "rt/rtengine.h"

#ifdef __cplusplus
extern "C" {
#endif

#pragma pack(push, 1)
// The DDE request state of the DDE built-ins and the DDE server messages.
typedef struct FnDdeRequest {
  uint16_t message;      // the DDE message waited for
  uint16_t ackFlag;      // the acknowledgement received
  uint16_t pending;      // a data block is pending
  uint16_t window;       // the serving window
  uint16_t dataHandle;   // global data block of the pending message
  uint16_t itemAtom;
  uint16_t partner;      // the partner window of the pending message
  uint32_t timeout;      // milliseconds; 10000 after application start
} FnDdeRequest;

typedef struct FnContext {
  uint16_t showState;        // show command of the first window; 0xFFFF not from an executable
  uint16_t loopCount;        // message loops entered minus ended
  uint16_t responseCount;    // response windows being opened or open
  uint16_t timerFlag;        // the idle timer (id 1 on the hidden window) runs
  uint16_t restartFlag;
  uint16_t runActive;        // 1 from application start to close-all with the flag
  uint16_t menuSelecting;    // set by the menu command routing
  uint16_t suspend;          // nonzero: no script event is dispatched
  uint16_t dragSource;       // drag and drop: the control being dragged (0 none)
  uint16_t dragTarget;       // drag and drop: the last target that accepted
  uint16_t facePen, highlightPen, shadowPen;  // three-dimensional borders
  uint16_t eventWindow;      // the window whose message is being dispatched
  uint16_t activeWindow;     // the window whose accelerators the loop applies
  uint16_t timerWindow;      // the hidden "static" popup of the run
  uint16_t mdiClient;        // MDI client of the active window
  uint16_t dragInDrop;       // drag and drop: the drop is being delivered
  uint16_t dragWord2;
  uint16_t inplaceOle;       // in-place active OLE control window
  uint32_t startTick;
  uint32_t lastIdleTick;
  uint32_t idleInterval;     // seconds
  uint16_t runFlags;         // bit 1: a run from an executable
  uint16_t appIcon;
  char* commandLine;
  StgContext* storage;       // pool of the context's own lists
  uint16_t accelerators;     // accelerator table of the active window
  uint16_t libraryInstance;  // the module instance of kvfuncs
  uint16_t windowInstance;   // the instance passed to window creation
  uint16_t exeInstance, prevInstance;
  uint16_t dragCursor, noDropCursor;
  ShList* controls;          // FnControlRec, in creation order
  ShList* resourceCache;     // FnResCacheEntry
  ShList* openFiles;
  ShList* menuItems;         // FnMenuItemRec
  ShList* setAsideItems;     // the menu-item list set aside while a menu bar is built
  OtValue* messageFields;    // value cells of the Message object
  char** libraryList;        // null-terminated copy of the library list
  ObInstId appInstance;
  ObInstId messageObject;    // segment (slot) word 0xFFFF: no Message object
  ObClassHandle appClass;
  FnDdeRequest dde;
  void* mail;                // FnMailRec
  uint16_t popupInit;        // 1 while the item events of WM_INITMENUPOPUP run
  uint16_t dragPen;          // pen of the moving outline (0 none)
  int16_t dragFrame[4];      // outline rectangle
  int16_t dragPoint[2];      // last pointer position
  uint16_t lastTopWindow;    // the most recently created top-level window
  uint32_t randomSeed;       // the run's random generator (Rand, Randomize)
} FnContext;

typedef struct FnControlRec {
  uint16_t classId;
  ObInstId object;
  uint16_t kind;             // FN_KIND_...
  uint16_t window;           // 0 for drawing objects
  uint16_t parent;           // 0 for a top-level window
  FnCtlParams* params;
  ShList* ddeConversations;
  ShList* ddeServers;        // FnDdeServerEntry
  uint16_t reserved;
} FnControlRec;

typedef struct FnCtlData {
  RtEngineContext* engine;
  FnControlRec* record;
} FnCtlData;

// A DDE server registration of a window.
typedef struct FnDdeServerEntry {
  char* application;
  char* topic;
  ShList* items;             // strings
} FnDdeServerEntry;

// A DDE conversation of a window.
typedef struct FnDdeConversation {
  char* application;
  char* topic;
  ShList* items;             // blocks that each point at a string first
} FnDdeConversation;


typedef struct FnMenuItemRec {
  ObInstId item;
  uint16_t owner;            // 0xFFFF until the accelerators are built
  uint16_t menu;
  uint16_t command;          // command id, or the popup menu of an item with sub-items
  uint16_t key;
  uint16_t onBar;
  FnMenuItemFields* fields;
  uint16_t popup;
  uint16_t popupPosition;
} FnMenuItemRec;

typedef struct FnInfoRec {
  uint16_t zero;
  const char* name;
  const char* kind;          // "menu" or "window"
  OtValue value;
  uint32_t zero2;
} FnInfoRec;
#pragma pack(pop)

#ifdef __cplusplus
static_assert(offsetof(FnContext, dragSource) == 16 && offsetof(FnContext, facePen) == 20 &&
                  offsetof(FnContext, eventWindow) == 26 && offsetof(FnContext, inplaceOle) == 38 &&
                  offsetof(FnContext, startTick) == 40 && offsetof(FnContext, runFlags) == 52 &&
                  offsetof(FnContext, commandLine) == 56 && offsetof(FnContext, accelerators) == 64 &&
                  offsetof(FnContext, dragCursor) == 74 && offsetof(FnContext, controls) == 78 &&
                  offsetof(FnContext, messageFields) == 98 && offsetof(FnContext, appInstance) == 106 &&
                  offsetof(FnContext, appClass) == 114 && offsetof(FnContext, dde) == 118 &&
                  offsetof(FnContext, mail) == 136 && offsetof(FnContext, popupInit) == 140 &&
                  offsetof(FnContext, lastTopWindow) == 156 && offsetof(FnContext, randomSeed) == 158 &&
                  sizeof(FnContext) == 162,
              "FnContext layout");
static_assert(sizeof(FnDdeRequest) == 18, "FnDdeRequest is 18 bytes");
static_assert(sizeof(FnControlRec) == 26 && offsetof(FnControlRec, params) == 12 &&
                  offsetof(FnControlRec, ddeServers) == 20,
              "FnControlRec layout");
static_assert(sizeof(FnCtlData) == 8, "FnCtlData is 8 bytes");
static_assert(sizeof(FnMenuItemRec) == 22 && offsetof(FnMenuItemRec, fields) == 14 &&
                  offsetof(FnMenuItemRec, popupPosition) == 20,
              "FnMenuItemRec layout");
static_assert(sizeof(FnInfoRec) == 22 && offsetof(FnInfoRec, value) == 10, "FnInfoRec layout");
#endif

// Control kinds by system class.
enum {
  FN_KIND_WINDOW = 0,
  FN_KIND_SIMPLE = 1,
  FN_KIND_GRID = 2,
  FN_KIND_DROPDOWN = 3,
  FN_KIND_EDIT = 4,
  FN_KIND_LISTBOX = 5,
  FN_KIND_SCROLLBAR = 6,
  FN_KIND_USEROBJECT = 7,
  FN_KIND_DRAWING = 8,
  FN_KIND_OLE = 9
};

// "CTLDATA" reading selectors.
enum { FN_CTLDATA_ENGINE = 0, FN_CTLDATA_OB = 1, FN_CTLDATA_FNCONTEXT = 2, FN_CTLDATA_RECORD = 3, FN_CTLDATA_PARAMS = 4 };

// The run's FnContext, null when none.
FnContext* fn_context(RtEngineContext* engine);
// The storage context of the run (the engine context's).
StgContext* fn_storage_of(RtEngineContext* engine);

// Makes the FnContext (pens, library instance, module instance for windows,
// storage context) and stores it in the engine context; returns it.
FnContext* FN_INIT(RtEngineContext* engine, StgContext* storage, uint16_t instance);
// Deletes the pens, closes the run's files and unloads mail when the run's
// teardown left them open, frees the context,
// clears the engine context's pointer and calls kvgraph's clean-up.
void FN_UNINIT(RtEngineContext* engine);

uint16_t fn_kind_of_class(uint16_t class_id);
FnControlRec* fn_ctl_register(RtEngineContext* engine, FnCtlParams* params, uint16_t parent);
void* fn_ctldata_get(uint16_t window, uint16_t selector);
// Gives the window a "CTLDATA" block {engine, record}; 1 done, 0 failed.
int16_t fn_ctldata_attach(uint16_t window, RtEngineContext* engine, FnControlRec* record);
// Removes the window's "CTLDATA" property and frees its block.
void fn_ctldata_detach(uint16_t window);
FnControlRec* fn_ctl_find_by_hwnd(RtEngineContext* engine, uint16_t window);
// Releases a control's creation record as window teardown does (drawing
// objects through their record release, others with FN_CTLFREE) and frees
// it, detaches its window's "CTLDATA", takes the record off the control list
// and frees it.
void fn_ctl_release(RtEngineContext* engine, FnControlRec* record);
FnControlRec* fn_ctl_find_by_object(RtEngineContext* engine, ObInstId object);
uint16_t fn_ctl_count(RtEngineContext* engine);
uint16_t fn_ctl_count_of_window(RtEngineContext* engine, uint16_t window);
void fn_ctl_broadcast(RtEngineContext* engine, uint16_t class_id, uint16_t message, uint16_t wparam, uint32_t lparam);
FnControlRec* fn_graph_subobject_find(RtEngineContext* engine, ObInstId object, uint16_t* slot);
uint16_t* fn_window_collect(RtEngineContext* engine, uint16_t parent, uint16_t* count);
uint16_t* fn_window_collect_by_kind(RtEngineContext* engine, uint16_t kind, uint16_t* count);
void fn_windows_enable(RtEngineContext* engine, uint16_t enable, uint16_t except);
void fn_window_close_all(RtEngineContext* engine, uint16_t flag);
int16_t fn_window_instance_free(RtEngineContext* engine, uint16_t window);
int16_t fn_dde_server_exists(RtEngineContext* engine, const char* application, const char* topic);
FnInfoRec* fn_menu_info(RtEngineContext* engine, uint16_t* count);
FnInfoRec* fn_window_info(RtEngineContext* engine, uint16_t* count);
uint16_t fn_find_child_by_class(uint16_t window, const char* class_name);
void fn_menuitem_list_add(RtEngineContext* engine, FnMenuItemRec* item);
uint16_t fn_menu_next_id(RtEngineContext* engine);
FnMenuItemRec** fn_menuitem_collect(RtEngineContext* engine, uint16_t owner, uint16_t menu, uint16_t* count);
void fn_menuitem_remove_owner(RtEngineContext* engine, uint16_t owner);
FnMenuItemRec* fn_menuitem_find_by_id(RtEngineContext* engine, uint16_t command);
FnMenuItemRec* fn_menuitem_find_by_menu(RtEngineContext* engine, uint16_t owner, uint16_t position);
FnMenuItemRec* fn_menuitem_find_by_key(RtEngineContext* engine, uint16_t owner, uint16_t position, uint16_t command);
FnMenuItemRec* fn_menuitem_find_by_object(RtEngineContext* engine, ObInstId object);
// Frees an item's sub-item list and its FnMenuItemFields.
void fn_menuitem_free(RtEngineContext* engine, FnMenuItemFields* fields);

// Closes every script file of the run (until the file built-ins exist: the
// run has none).
void fn_file_close_all(RtEngineContext* engine);
// Unloads the run's mail support (until the mail built-ins exist: nothing
// is loaded).
void fn_mail_unload(RtEngineContext* engine);

#ifdef __cplusplus
}
#endif
