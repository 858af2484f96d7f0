// The functions context and the control registry: records and "CTLDATA",
// lookups, walks that survive records removed meanwhile, close-all, the
// teardown of a window instance, menu items and the info arrays.
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "fn/fncontext.h"
#include "fn/fnexports.h"
#include "fn/fnrunctl.h"
#include "fn/fnwndrec.h"
#include "fn_support.h"
#include "ob/obsyscls.h"
#include "win16/gdi.h"
#include "win16/message.h"
#include "win16/module.h"
#include "win16/screenshot.h"
#include "win16/window.h"

namespace {


// A record with a window of its own class that logs the messages it gets.
struct Control {
  // Made by Registry::params; once registered, selector 4 of the window's "CTLDATA" gives this
  // same pointer back.
  FnCtlParams* params;
  // 0 for a control added without a window, as the drawing objects are.
  HWND window;
};

// A window procedure gets no pointer to the fixture, so it reaches the running test's log through
// this global. It is null between tests, and messages that arrive then are not logged.
std::vector<std::pair<HWND, UINT>>* g_log;
RtEngineContext* g_engine;
HWND g_drop_on_close;  // a window whose WM_CLOSE removes another one's record

// Logs just the two messages the tests count, so those that come with creating and destroying a
// window do not disturb the expected sizes.
LRESULT log_proc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  if (g_log && (m == WM_CLOSE || m == WM_USER + 7)) g_log->push_back({w, m});
  // The record is removed while the broadcast is still walking the list, which is the case under
  // test. The handle is cleared afterwards, so only the first receiver removes anything.
  if (m == WM_USER + 7 && g_drop_on_close) {
    fn_window_instance_free(g_engine, g_drop_on_close);
    g_drop_on_close = 0;
  }
  // DefWindowProc would destroy the window on WM_CLOSE. Swallowing it keeps the window alive, so a
  // test can still read its window record after close-all and destroy the window itself.
  if (m == WM_CLOSE) return 0;
  return DefWindowProc(w, m, wp, lp);
}

// The class outlives a single test, and registering the same name a second time would fail, hence
// the static flag.
void register_log_class() {
  static bool done = false;
  if (done) return;
  WNDCLASS wc;
  memset(&wc, 0, sizeof wc);
  wc.lpfnWndProc = log_proc;
  // Room for two longs, at offsets 0 and 4. The pointer to the window record lies at offset 4,
  // which WindowRecordsBySelector clears by hand.
  wc.cbWndExtra = 8;
  wc.lpszClassName = "fntestlog";
  RegisterClass(&wc);
  done = true;
}

// Gives each test its own engine, storage and log. The tests free the records of a window first
// and destroy the window after that, while the teardown can still take the property off a living
// window.
struct Registry : ::testing::Test {
  fntest::Run run;
  std::vector<std::pair<HWND, UINT>> log;
  void SetUp() override {
    register_log_class();
    g_log = &log;
    g_engine = run.engine;
  }
  // Members are destroyed in reverse order, so log goes before run. The global has to be cleared
  // by then, or a message sent during the end of run would be written to a dead vector.
  void TearDown() override {
    g_log = nullptr;
    g_drop_on_close = 0;
  }
  // The block comes from the run's storage and is zeroed, so fields a test does not set read as 0.
  FnCtlParams* params(uint16_t cls, HWND w) {
    auto* p = static_cast<FnCtlParams*>(KVSTG_ALLOC(run.storage, sizeof(FnCtlParams), 0));
    memset(p, 0, sizeof *p);
    p->classId = cls;
    // The object id is built from the low byte of the class: class 16489 gives 105. Two controls
    // of one class therefore share an id, so look up by object only a class that was added once.
    p->object = OB_INST_ID(1, (int16_t)(cls & 0xFF));
    p->window = w;
    return p;
  }
  // Creates a child window under a parent and a popup without one. With window set to false the
  // control is still registered, but with handle 0.
  Control add(uint16_t cls, HWND parent, bool window = true) {
    HWND w = window ? CreateWindow("fntestlog", "", parent ? WS_CHILD : WS_POPUP, 0, 0, 10, 10, parent, 0, 0, nullptr) : 0;
    FnCtlParams* p = params(cls, w);
    // EXPECT and not ASSERT, as the latter returns without a value and cannot be used in a
    // function that returns one.
    EXPECT_NE(fn_ctl_register(run.engine, p, parent), nullptr);
    return {p, w};
  }
};

TEST_F(Registry, RecordsGetKindsAndCtlDataButDrawingObjectsNoWindow) {
  Control win = add(OB_SYSCLS_WINDOW, 0);
  Control button = add(OB_SYSCLS_COMMANDBUTTON, win.window);
  Control line = add(OB_SYSCLS_LINE, win.window, false);
  FnControlRec* r = fn_ctl_find_by_hwnd(run.engine, button.window);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->kind, FN_KIND_SIMPLE);
  EXPECT_EQ(r->parent, win.window);
  EXPECT_EQ(fn_ctl_find_by_object(run.engine, line.params->object)->kind, FN_KIND_DRAWING);
  EXPECT_EQ(fn_ctl_find_by_object(run.engine, line.params->object)->window, 0);
  // Several classes can share a kind: 16503 and 16506 both give 4, 16469 and 16462 both give 0. A
  // kind can therefore not be turned back into its class.
  struct {
    uint16_t cls, kind;
  } kinds[] = {{16469, 0}, {16468, 2}, {16489, 3}, {16503, 4}, {16506, 4}, {16494, 5}, {16505, 6},
               {16504, 7}, {16502, 8}, {16507, 9}, {16508, 1}, {16462, 0}};
  for (auto k : kinds) EXPECT_EQ(fn_kind_of_class(k.cls), k.kind) << k.cls;
  // The five readings; none for another selector or a window without the property.
  EXPECT_EQ(fn_ctldata_get(button.window, 0), run.engine);
  EXPECT_EQ(fn_ctldata_get(button.window, 1), run.ob);
  EXPECT_EQ(fn_ctldata_get(button.window, 2), run.fn);
  EXPECT_EQ(fn_ctldata_get(button.window, 3), r);
  EXPECT_EQ(fn_ctldata_get(button.window, 4), button.params);
  EXPECT_EQ(fn_ctldata_get(button.window, 5), nullptr);
  EXPECT_EQ(FN_RTWNDPROP(button.window, 4), button.params);
  // Same window class as the controls, but not registered, so it has no "CTLDATA".
  HWND bare = CreateWindow("fntestlog", "", WS_POPUP, 0, 0, 1, 1, 0, 0, 0, nullptr);
  EXPECT_EQ(fn_ctldata_get(bare, 0), nullptr);
  // The hidden timer window's block has no record: selector 4 gives null.
  ASSERT_EQ(fn_ctldata_attach(bare, run.engine, nullptr), 1);
  // The engine is found even without a record, so it does not come by way of the record.
  EXPECT_EQ(fn_ctldata_get(bare, 0), run.engine);
  EXPECT_EQ(fn_ctldata_get(bare, 4), nullptr);
  fn_ctldata_detach(bare);
  DestroyWindow(bare);
  EXPECT_EQ(fn_ctldata_get(bare, 0), nullptr) << "no longer a window";
  // The window, the button and the line; the bare window did not get a record even while it had
  // the property.
  EXPECT_EQ(fn_ctl_count(run.engine), 3);
  // The button is not among the two although win is its parent, as it has a window of its own.
  EXPECT_EQ(fn_ctl_count_of_window(run.engine, win.window), 2) << "the window and its drawing object";
  EXPECT_EQ(FN_RTHANDLE(run.engine, button.window), 1);
  EXPECT_EQ(FN_RTHANDLE(run.engine, 0), 0);
  fn_window_instance_free(run.engine, win.window);
  DestroyWindow(win.window);
}

TEST_F(Registry, TeardownFreesTheWindowsControlsButNotItsChildWindows) {
  Control win = add(OB_SYSCLS_WINDOW, 0);
  Control child = add(OB_SYSCLS_WINDOW, win.window);
  Control edit = add(OB_SYSCLS_SINGLELINEEDIT, win.window);
  add(OB_SYSCLS_OVAL, win.window, false);
  Control inner = add(OB_SYSCLS_LISTBOX, child.window);
  EXPECT_EQ(fn_window_instance_free(run.engine, win.window), 0);
  // Five records were added. The window, its edit and its oval are gone; the child window and the
  // list box inside it stay.
  EXPECT_EQ(fn_ctl_count(run.engine), 2);
  EXPECT_EQ(fn_ctl_find_by_hwnd(run.engine, edit.window), nullptr);
  EXPECT_EQ(fn_ctldata_get(edit.window, 0), nullptr) << "its property went with the record";
  EXPECT_NE(fn_ctl_find_by_hwnd(run.engine, child.window), nullptr);
  EXPECT_NE(fn_ctl_find_by_hwnd(run.engine, inner.window), nullptr);
  // Freeing the child takes its list box along. The answer is 1 when no record is left and 0
  // otherwise, as in the first call above.
  EXPECT_EQ(fn_window_instance_free(run.engine, child.window), 1) << "the list became empty";
  EXPECT_TRUE(run.fn->controls == nullptr);
  EXPECT_EQ(FN_RTACTIVEWND(run.engine), 0);
  // Destroying the parent also destroys the child windows below it, so no other call is needed.
  DestroyWindow(win.window);
}

TEST_F(Registry, BroadcastAndCloseAllSurviveRecordsRemovedMeanwhile) {
  Control a = add(OB_SYSCLS_WINDOW, 0);
  Control b = add(OB_SYSCLS_WINDOW, 0);
  Control c = add(OB_SYSCLS_WINDOW, 0);
  // While a gets the message, b's record goes: b gets nothing, c still does.
  g_drop_on_close = b.window;
  FN_RTBROADCAST(run.engine, OB_SYSCLS_WINDOW, WM_USER + 7, 0, 0);
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].first, a.window);
  EXPECT_EQ(log[1].first, c.window);
  // Emptied so that the next two entries can only come from close-all.
  log.clear();
  // Close-all with flag 1: run stops, events suspended, each window marked
  // to end the loop and closed, in list order.
  run.fn->runActive = 1;
  // Only b's record went during the broadcast; its window still exists and has to be destroyed
  // separately.
  DestroyWindow(b.window);
  EXPECT_EQ(FN_RTTERMINATE(run.engine, 1), 1);
  EXPECT_EQ(run.fn->runActive, 0);
  EXPECT_EQ(FN_RTSUSPENDED(run.engine), 1);
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0], std::make_pair(a.window, (UINT)WM_CLOSE));
  EXPECT_EQ(fn_wndrec_get_word(a.window, 9), 1);
  EXPECT_EQ(fn_wndrec_get_word(c.window, 9), 1);
  // Flag 0 leaves events running.
  run.fn->runActive = 1;
  fn_window_close_all(run.engine, 0);
  EXPECT_EQ(run.fn->runActive, 1);
  // The suspension that the call with flag 1 switched on no longer shows after the call with flag
  // 0.
  EXPECT_EQ(run.fn->suspend, 0);
  fn_window_instance_free(run.engine, a.window);
  fn_window_instance_free(run.engine, c.window);
  DestroyWindow(a.window);
  DestroyWindow(c.window);
}

TEST_F(Registry, CollectAndEnableSkipSheetsAndTheExceptedWindow) {
  Control a = add(OB_SYSCLS_WINDOW, 0);
  Control b = add(OB_SYSCLS_WINDOW, 0);
  Control sheet = add(OB_SYSCLS_WINDOW, a.window);
  // Selector 0 is the kind of the window record: 5 for the sheet, 3 for b, while a keeps the 0 of
  // a window that has no record yet.
  fn_wndrec_set_word(sheet.window, 0, 5);
  fn_wndrec_set_word(b.window, 0, 3);
  uint16_t n = 0;
  // Of the three windows the sheet is left out. The count comes back through n, and the array is
  // from the run's storage and is the caller's to free.
  uint16_t* top = fn_window_collect(run.engine, 0, &n);
  ASSERT_EQ(n, 2);
  EXPECT_EQ(top[0], a.window);
  KVSTG_FREE(run.storage, top);
  uint16_t* sheets = fn_window_collect_by_kind(run.engine, 5, &n);
  ASSERT_EQ(n, 1);
  EXPECT_EQ(sheets[0], sheet.window);
  KVSTG_FREE(run.storage, sheets);
  // With no match the answer is null and n is set to 0, so there is no array to free.
  EXPECT_EQ(fn_window_collect_by_kind(run.engine, 4, &n), nullptr);
  EXPECT_EQ(n, 0);
  // Disables a, spares b as the excepted window and does not touch the sheet. IsWindowEnabled
  // looks at the window's own state, so the sheet reads as enabled even under a disabled parent.
  fn_windows_enable(run.engine, 0, b.window);
  EXPECT_FALSE(IsWindowEnabled(a.window));
  EXPECT_TRUE(IsWindowEnabled(b.window));
  EXPECT_TRUE(IsWindowEnabled(sheet.window));
  // The teardown of a window leaves the records of its child windows in place, so the sheet needs
  // a call of its own.
  fn_window_instance_free(run.engine, sheet.window);
  fn_window_instance_free(run.engine, a.window);
  fn_window_instance_free(run.engine, b.window);
  // The sheet comes before a: destroying a would destroy the sheet too and leave its handle dead
  // for the next call.
  for (HWND w : {sheet.window, a.window, b.window}) DestroyWindow(w);
}

TEST_F(Registry, WindowRecordsBySelector) {
  Control a = add(OB_SYSCLS_WINDOW, 0);
  EXPECT_EQ(fn_wndrec_of(a.window), nullptr);
  // Reading a window that has no record gives 0 and does not make one.
  EXPECT_EQ(fn_wndrec_get_word(a.window, 0), 0);
  EXPECT_EQ(fn_wndrec_set_word(a.window, 0, 4), 0);
  ASSERT_NE(fn_wndrec_of(a.window), nullptr) << "made at the first write";
  EXPECT_EQ(fn_wndrec_of(a.window)->kind, 4);
  // A write answers with the value it replaced: the first one gave 0, this one gives the 4 written
  // before.
  EXPECT_EQ(fn_wndrec_set_word(a.window, 0, 5), 4);
  EXPECT_EQ(fn_wndrec_set_handle(a.window, 24, 0x12345678u), 0u);
  EXPECT_EQ(fn_wndrec_get_handle(a.window, 24), 0x12345678u);
  EXPECT_EQ(fn_wndrec_get_word(a.window, 24), 0) << "a long selector is no word";
  fn_wndrec_set_word(a.window, 2, 77);
  EXPECT_EQ(FN_RTWNDACCEL(a.window), 77);
  EXPECT_EQ(fn_wndrec_of(a.window)->accelerators, 77);
  // The full 32 bits must arrive in the field, 5 in the high word and 0x64 in the low one; a write
  // of one word would lose the 5.
  fn_wndrec_set_handle(a.window, 13, 0x00050064u);
  EXPECT_TRUE(fn_wndrec_of(a.window)->hScroll == 0x00050064u);
  EXPECT_EQ(fn_wndrec_set_word(a.window, 8, 1), 0) << "selectors 8 and 17 are not used";
  EXPECT_EQ(fn_wndrec_get_word(a.window, 17), 0);
  HWND bare = CreateWindow("fntestlog", "", WS_POPUP, 0, 0, 1, 1, 0, 0, 0, nullptr);
  fn_wndrec_set_word(bare, 0, 2);
  EXPECT_EQ(fn_wndrec_of(bare), nullptr) << "no CTLDATA: the write is dropped";
  DestroyWindow(bare);
  // The record is freed while its pointer can still be read from the window. Then the pointer is
  // cleared, so nothing called later finds the freed block.
  KVSTG_FREE(run.storage, fn_wndrec_of(a.window));
  SetWindowLong(a.window, 4, 0);
  fn_window_instance_free(run.engine, a.window);
  DestroyWindow(a.window);
}

TEST_F(Registry, MenuItemsTheirIdsAndLookups) {
  // 500 is the first id given out while the list is empty.
  EXPECT_EQ(fn_menu_next_id(run.engine), 500);
  // Builds a menu item and its fields from the run's storage and hands them to the list. The
  // object id is made from the command, so command 503 is found again under OB_INST_ID(2, 503).
  auto item = [&](uint16_t owner, uint16_t command, uint8_t flags, uint16_t key) {
    auto* f = static_cast<FnMenuItemFields*>(KVSTG_ALLOC(run.storage, sizeof(FnMenuItemFields), 0));
    memset(f, 0, sizeof *f);
    f->menuFlags = flags;
    auto* m = static_cast<FnMenuItemRec*>(KVSTG_ALLOC(run.storage, sizeof(FnMenuItemRec), 0));
    memset(m, 0, sizeof *m);
    m->item = OB_INST_ID(2, command);
    m->owner = owner;
    m->menu = 0x5001;
    m->command = command;
    m->key = key;
    m->fields = f;
    fn_menuitem_list_add(run.engine, m);
    return m;
  };
  item(11, 500, 0, 500);
  FnMenuItemRec* popup = item(11, 0x7000, 0x10, 0);
  FnMenuItemRec* last = item(12, 503, 0, 503);
  // The highest command of a plain item is 503, so 504 is next. Were the popup's 0x7000 counted,
  // the answer would be 28673.
  EXPECT_EQ(fn_menu_next_id(run.engine), 504) << "popups do not count";
  EXPECT_EQ(fn_menuitem_find_by_id(run.engine, 503), last);
  // Owner 11 has two items; the popup is found and not the plain item added before it.
  EXPECT_EQ(fn_menuitem_find_by_menu(run.engine, 11, 0), popup);
  EXPECT_EQ(fn_menuitem_find_by_key(run.engine, 12, 503, 503), last);
  // The owner must match as well: command 503 exists, but under owner 12.
  EXPECT_EQ(fn_menuitem_find_by_key(run.engine, 11, 503, 503), nullptr);
  EXPECT_EQ(fn_menuitem_find_by_object(run.engine, OB_INST_ID(2, 503)), last);
  uint16_t n = 0;
  // A 0 for owner or menu leaves that side out of the filter: owner 11 alone gives two items, menu
  // 0x5001 alone gives all three. Only the array is freed here; the items stay in the list.
  FnMenuItemRec** mine = fn_menuitem_collect(run.engine, 11, 0, &n);
  EXPECT_EQ(n, 2);
  KVSTG_FREE(run.storage, mine);
  FnMenuItemRec** by_menu = fn_menuitem_collect(run.engine, 0, 0x5001, &n);
  EXPECT_EQ(n, 3);
  KVSTG_FREE(run.storage, by_menu);
  fn_menuitem_remove_owner(run.engine, 12);
  EXPECT_EQ(fn_menu_next_id(run.engine), 501) << "never an id of a live item, the removed one is free again";
  fn_menuitem_remove_owner(run.engine, 11);
  EXPECT_TRUE(run.fn->menuItems == nullptr);
  EXPECT_EQ(fn_menu_next_id(run.engine), 500);
}

TEST_F(Registry, DdeServersAreFoundInEveryEntryOfAWindow) {
  Control a = add(OB_SYSCLS_WINDOW, 0);
  FnControlRec* r = fn_ctl_find_by_hwnd(run.engine, a.window);
  r->ddeServers = SHLIST_NEW(run.storage, 0);
  for (const char* topic : {"first", "Second"}) {
    auto* e = static_cast<FnDdeServerEntry*>(KVSTG_ALLOC(run.storage, sizeof(FnDdeServerEntry), 0));
    // These strings are copied into the run's storage because the teardown of the window frees
    // them with the entry; a literal could not be freed.
    e->application = KVSTG_STRDUP(run.storage, "Sales", 0);
    e->topic = KVSTG_STRDUP(run.storage, topic, 0);
    e->items = SHLIST_NEW(run.storage, 0);
    SHLIST_INSERT(e->items, KVSTG_STRDUP(run.storage, "item", 0));
    SHLIST_INSERT(r->ddeServers, e);
  }
  EXPECT_EQ(fn_dde_server_exists(run.engine, "SALES", "FIRST"), 1);
  // The match is in the second entry, so the search must go on after the first one fails. The
  // "third" case shows that a matching application alone is not enough.
  EXPECT_EQ(fn_dde_server_exists(run.engine, "sales", "second"), 1);
  EXPECT_EQ(fn_dde_server_exists(run.engine, "sales", "third"), 0);
  EXPECT_EQ(fn_window_instance_free(run.engine, a.window), 1);  // frees the entries (ASan checks)
  DestroyWindow(a.window);
}

TEST(FnContextLife, InitMakesThePensAndUninitClearsTheEnginesPointer) {
  unsigned before = w16::gdi_live_objects();
  // Loaded before the run starts and released after it ends, so the library and its log outlive
  // the run and can be read below.
  HINSTANCE graph = LoadLibrary("KVGRAPH.DLL");
  // A Win16 LoadLibrary answers with an error code below 32 when it fails.
  ASSERT_GE(graph, 32);
  auto clear = reinterpret_cast<void (*)()>(GetProcAddress(graph, "KVGRAPH_LOG_CLEAR"));
  auto log = reinterpret_cast<const char* (*)()>(GetProcAddress(graph, "KVGRAPH_LOG"));
  ASSERT_TRUE(clear && log);
  clear();
  {
    fntest::Run run;
    ASSERT_NE(run.fn, nullptr);
    EXPECT_TRUE(run.engine->fn_context == run.fn);
    // Initialising the functions context leaves three more GDI objects alive; the count after the
    // block must be back at the start value.
    EXPECT_EQ(w16::gdi_live_objects(), before + 3);
    EXPECT_EQ(run.fn->libraryInstance, fn_library_instance());
    EXPECT_EQ(run.fn->windowInstance, fn_library_instance());
    EXPECT_TRUE(run.fn->storage == run.storage);
    EXPECT_NE(run.fn->facePen, 0);
    FN_UNINIT(run.engine);
    EXPECT_TRUE(run.engine->fn_context == nullptr);
    EXPECT_EQ(FN_RTACTIVE(run.engine), 0);
    FN_UNINIT(run.engine);  // a second call finds nothing to free
  }
  EXPECT_EQ(w16::gdi_live_objects(), before);
  // The log holds this one entry after the start, both FN_UNINIT calls and the end of the run.
  EXPECT_STREQ(log(), "503\n");
  FreeLibrary(graph);
}

}  // namespace
