// Control creation and destruction: the controls of a window in array order
// with their classes, styles, check states, items, limits and procedures;
// windows of every type, MDI clients, grids, edit masks, user objects; the
// release of records and a screenshot of a window with one control of
// every class.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <fstream>
#include <string>
#include <vector>

#include "fn/fnctlcreate.h"
#include "fn/fnexports.h"
#include "fn/fnrescache.h"
#include "fn_support.h"
#include "kvtest.h"
#include "ob/obsyscls.h"
#include "win16/controls.h"
#include "win16/gdi.h"
#include "win16/listctl.h"
#include "win16/message.h"
#include "win16/module.h"
#include "win16/screenshot.h"
#include "win16/window.h"
#include "ob/obquery.h"
#include "vbx/vbxhost.h"

namespace {

using fntest::v;

// A spy on a system class: records the messages that matter, then passes on.
struct Spy {
  const char* cls;
  // Class procedure found when the spy went in. spy() hands every message on to it, so it has to
  // stay set as long as a window still uses the spy.
  WNDPROC original = nullptr;
  std::vector<std::string> log;
};
// Index 0 is the button spy and index 1 the edit spy; spy_button, spy_edit and the procs array in
// Spying rely on this order.
Spy g_spies[2] = {{"button"}, {"edit"}};

// Logs a message before the class sees it, so the entries stand in the order of arrival, whatever
// the class then does with them.
LRESULT spy(int which, HWND w, UINT m, WPARAM wp, LPARAM lp) {
  Spy& s = g_spies[which];
  if (m == BM_SETCHECK) s.log.push_back("check " + std::to_string(wp));
  if (m == EM_LIMITTEXT) s.log.push_back("limit " + std::to_string(wp));
  if (m == WM_ENABLE) s.log.push_back("enable " + std::to_string(wp));
  // The creation style tells a window created disabled from one created enabled and disabled
  // later: the first logs "create disabled", the second "create" and then "enable 0".
  if (m == WM_NCCREATE) {
    auto* cs = reinterpret_cast<const CREATESTRUCT*>(static_cast<uintptr_t>(lp));
    s.log.push_back(std::string("create") + ((cs->style & WS_DISABLED) ? " disabled" : ""));
  }
  return CallWindowProc(s.original, w, m, wp, lp);
}
// A window procedure has no parameter for the spy's index, so each class needs a function of its
// own that supplies it.
LRESULT spy_button(HWND w, UINT m, WPARAM wp, LPARAM lp) { return spy(0, w, m, wp, lp); }
LRESULT spy_edit(HWND w, UINT m, WPARAM wp, LPARAM lp) { return spy(1, w, m, wp, lp); }

// Puts the spies on the classes while it lives.
struct Spying {
  // SetClassLong reaches a class through one of its windows, so a probe of each class is kept
  // until the destructor has put the class back.
  HWND probe[2];
  Spying() {
    WNDPROC procs[2] = {spy_button, spy_edit};
    for (int i = 0; i < 2; ++i) {
      g_spies[i].log.clear();
      // Made before the class procedure is exchanged, so the probe's own creation does not appear
      // in the log.
      probe[i] = CreateWindow(g_spies[i].cls, "", WS_POPUP, 0, 0, 1, 1, 0, 0, 0, nullptr);
      // SetClassLong returns the value it replaces, which is the procedure to pass on to. It
      // affects windows created from now on; the probe keeps the procedure it was born with.
      g_spies[i].original = reinterpret_cast<WNDPROC>(
          static_cast<uintptr_t>(SetClassLong(probe[i], GCL_WNDPROC, static_cast<LONG>(reinterpret_cast<uintptr_t>(procs[i])))));
    }
  }
  // Restores each class while its probe still exists. Windows created in between keep the spy as
  // their procedure, which is why the original pointers are not cleared here.
  ~Spying() {
    for (int i = 0; i < 2; ++i) {
      SetClassLong(probe[i], GCL_WNDPROC, static_cast<LONG>(reinterpret_cast<uintptr_t>(g_spies[i].original)));
      DestroyWindow(probe[i]);
    }
  }
};

// Returns a std::string so that EXPECT_EQ compares characters and not pointers. A failed call
// gives the empty string, and names are cut at 31 characters.
std::string class_of(HWND w) {
  char name[32] = "";
  GetClassName(w, name, sizeof name);
  return name;
}

struct Creation : ::testing::Test {
  // Members are initialised in declaration order, so this count is taken before the objects and
  // the parent window exist.
  unsigned baseline = w16::gdi_live_objects();
  // On the heap so that TearDown can delete it before counting the GDI objects; a plain member
  // would live until after the count.
  fntest::Objects* o = new fntest::Objects;
  HWND parent = 0;
  void SetUp() override {
    // Created without WS_VISIBLE: the tests work on a hidden window, and the screenshot test shows
    // it itself.
    parent = CreateWindow("FNWND040", "Every control", WS_POPUP | WS_CAPTION | WS_CLIPCHILDREN, 10, 10, 640, 420, 0, 0,
                          fn_library_instance(), nullptr);
    ASSERT_NE(parent, 0);
  }
  void TearDown() override {
    // googletest runs TearDown even when SetUp failed, and a test may have destroyed the window,
    // so both cases are checked.
    if (parent && IsWindow(parent)) DestroyWindow(parent);
    delete o;
    // Stock icons, cursors and the kvgrid and kvextctl classes stay loaded.
    EXPECT_LE(w16::gdi_live_objects(), baseline + 8) << "the controls' GDI objects are gone";
  }
  // Makes an object of the class and enters it in field 20 of the window, the control array that
  // FN_CTLCREATEALL walks. Callers number the entries from 1.
  ObInstId control(ObInstId window, uint32_t index, uint16_t cls) {
    ObInstId c = o->make(cls);
    o->add_object(window, 20, index, c);
    return c;
  }
  // Registers and subclasses every record of the chain under the window, as
  // the window core does after creating them.
  void adopt(FnCtlParams* first, HWND under) {
    // Registers each record before subclassing it. A failed ASSERT leaves this helper but not the
    // calling test, which goes on with its next line.
    for (FnCtlParams* r = first; r; r = r->next) {
      ASSERT_NE(fn_ctl_register(o->engine, r, under), nullptr);
      fn_ctl_subclass(o->engine, r);
    }
  }
};

// Builds seven objects, creates them all under the spies, then walks the record chain in step with
// the array, moving r from one record to the next. The order of the checks must therefore match
// the indexes given to control().
TEST_F(Creation, TheControlsOfAWindowInArrayOrderWithTheirStates) {
  ObInstId w = o->make(OB_SYSCLS_WINDOW);
  ObInstId cb = control(w, 1, OB_SYSCLS_CHECKBOX);
  // Both the checked state (24) and the third state (27) are set on a three-state box (26). The
  // expected log shows them applied in turn, check 1 and then check 2, so the box ends in state 2.
  o->set(cb, 1, (int16_t)1);
  o->set(cb, 21, (int16_t)1);
  o->set(cb, 24, (int16_t)1);
  o->set(cb, 26, (int16_t)1);
  o->set(cb, 27, (int16_t)1);
  o->set(cb, 22, "Third state");
  ObInstId dd = control(w, 2, OB_SYSCLS_DROPDOWNLISTBOX);
  // Field 23 stays 0, which makes a drop-down list without an edit child. The text "beta" can then
  // be shown only by selecting its item: entry 2 of the array, index 1 in the combo box.
  o->set(dd, 21, (int16_t)1);
  o->set(dd, 22, "beta");
  o->add_text(dd, 31, 1, "alpha");
  o->add_text(dd, 31, 2, "beta");
  ObInstId lb = control(w, 3, OB_SYSCLS_LISTBOX);
  o->set(lb, 21, (int16_t)1);
  for (uint32_t i = 1; i <= 3; ++i) o->add_text(lb, 28, i, ("item " + std::to_string(i)).c_str());
  o->add_int(lb, 27, 1, 8);
  ObInstId mle = control(w, 4, OB_SYSCLS_MULTILINEEDIT);
  o->set(mle, 21, (int16_t)1);
  // As an int16_t 40000 is stored as -25536. The limit is read back unsigned, so it must not be
  // taken for a negative number on its way to the control.
  o->set(mle, 30, (int16_t)40000);
  ObInstId sle = control(w, 5, OB_SYSCLS_SINGLELINEEDIT);
  o->set(sle, 27, (int16_t)40000);  // and disabled: field 21 stays 0
  control(w, 6, OB_SYSCLS_LINE);
  ObInstId hs = control(w, 7, OB_SYSCLS_HSCROLLBAR);
  o->set(hs, 11, (int16_t)1);
  // Field 13 is the end of the range and 14 the position; 30 lies inside 100, so GetScrollPos can
  // return it unchanged below.
  o->set(hs, 13, (int16_t)100);
  o->set(hs, 14, (int16_t)30);
  FnCtlParams* first;
  {
    // The inner scope limits the spying to the creation. The classes are back to their own
    // procedures before anything is subclassed.
    Spying spying;
    first = static_cast<FnCtlParams*>(FN_CTLCREATEALL(o->engine, w, parent));
    // Null and FN_CTL_FAILED are different results, and neither may be followed as a chain.
    ASSERT_TRUE(first != nullptr && first != FN_CTL_FAILED);
    EXPECT_EQ(g_spies[0].log, (std::vector<std::string>{"create", "check 1", "check 2"}));
    // 40000 multi-line: 32768; single-line: 40000, created enabled, then disabled.
    EXPECT_EQ(g_spies[1].log, (std::vector<std::string>{"create", "limit 32768", "create", "limit 40000", "enable 0"}));
  }
  std::vector<uint16_t> order;
  // The chain is expected to hold the line object too, at its place in the array, although it gets
  // no window.
  for (FnCtlParams* r = first; r; r = r->next) order.push_back(r->classId);
  EXPECT_EQ(order, (std::vector<uint16_t>{OB_SYSCLS_CHECKBOX, OB_SYSCLS_DROPDOWNLISTBOX, OB_SYSCLS_LISTBOX,
                                          OB_SYSCLS_MULTILINEEDIT, OB_SYSCLS_SINGLELINEEDIT, OB_SYSCLS_LINE,
                                          OB_SYSCLS_HSCROLLBAR}));
  FnCtlParams* r = first;
  EXPECT_EQ(class_of(r->window), "button");
  EXPECT_EQ(SendMessage(r->window, BM_GETCHECK, 0, 0), 2);
  r = r->next;
  EXPECT_EQ(class_of(r->window), "combobox");
  EXPECT_EQ(SendMessage(r->window, CB_GETCOUNT, 0, 0), 2);
  EXPECT_EQ(SendMessage(r->window, CB_GETCURSEL, 0, 0), 1) << "no edit child: the text is selected";
  r = r->next;
  EXPECT_EQ(SendMessage(r->window, LB_GETCOUNT, 0, 0), 3);
  // Two steps: past the multi-line edit to the single-line edit, whose field 21 was left 0.
  r = r->next->next;
  EXPECT_FALSE(IsWindowEnabled(r->window));
  r = r->next;
  EXPECT_EQ(v(r->window), 0) << "a drawing object has no window";
  r = r->next;
  RECT rc;
  GetWindowRect(r->window, &rc);
  EXPECT_EQ(rc.bottom - rc.top, GetSystemMetrics(SM_CYHSCROLL)) << "the standard thickness";
  EXPECT_EQ(GetScrollPos(r->window, SB_CTL), 30);
  // Registered and subclassed as the window core does: runtime procedures,
  // each class's own saved once; a second subclassing changes nothing.
  adopt(first, parent);
  EXPECT_EQ(GetWindowLong(first->window, GWL_WNDPROC), (LONG)(uintptr_t)FN_CHECKBOXWND);
  EXPECT_EQ(GetWindowLong(first->next->next->window, GWL_WNDPROC), (LONG)(uintptr_t)FN_LISTBOXWND);
  WNDPROC saved = fn_saved_class_proc(FN_SLOT_BUTTON);
  ASSERT_NE(saved, nullptr);
  // If a runtime procedure were saved as the class's own, passing a message on would lead straight
  // back into the runtime procedure.
  EXPECT_NE(saved, (WNDPROC)FN_CHECKBOXWND);
  // The window already has the runtime procedure here. Saving whatever is found on the window
  // would now overwrite the class procedure with it.
  fn_ctl_subclass(o->engine, first);
  EXPECT_EQ(fn_saved_class_proc(FN_SLOT_BUTTON), saved) << "saved once, never a runtime procedure";
  char text[32] = "";
  GetWindowText(first->window, text, sizeof text);  // passes through to the class, no loop
  EXPECT_STREQ(text, "Third state");
  fn_ctl_unsubclass(o->engine, first);
  EXPECT_EQ(GetWindowLong(first->window, GWL_WNDPROC), (LONG)(uintptr_t)saved);
  // "CTLDATA": none for the drawing object.
  EXPECT_EQ(fn_ctldata_get(first->window, FN_CTLDATA_PARAMS), first);
  // Seven records for six windows: the line object is registered as well.
  EXPECT_EQ(fn_ctl_count(o->engine), 7);
  // Releases the records registered under the parent; the parent window itself stays until
  // TearDown.
  EXPECT_EQ(fn_window_instance_free(o->engine, parent), 1);
}

// Creates top-level windows from single records and reads the resulting styles back, to show which
// requested bits each type keeps and where the scroll bars of an MDI frame end up.
TEST_F(Creation, WindowsByTypeMdiFramesAndTheirClients) {
  ObInstId resp = o->make(OB_SYSCLS_WINDOW);
  // Field 18 selects the window type: 3 gives a popup of class FNWNS040, 4 the MDI frame used
  // further down.
  o->set(resp, 18, (int16_t)3);
  for (uint16_t f : {1, 6, 7, 14, 16, 13}) o->set(resp, f, (int16_t)1);  // visible, enabled, caption, hscroll, frame, max
  // Taken from the engine's storage and not from the stack, because the record is released when
  // its window is destroyed.
  auto* r = static_cast<FnCtlParams*>(KVSTG_ALLOC(o->storage, sizeof(FnCtlParams), 0));
  ASSERT_EQ(FN_FIELDGETWN(o->ob, resp, r), 1);
  ASSERT_EQ(FN_CTLCREATE(o->engine, r, 0), 1);
  uint32_t style = (uint32_t)GetWindowLong(r->window, GWL_STYLE);
  EXPECT_TRUE(GetWindowLong(r->window, GWL_EXSTYLE) & WS_EX_DLGMODALFRAME);
  // WS_CAPTION consists of two bits, WS_BORDER and WS_DLGFRAME, so the test compares with the
  // whole mask; a nonzero result alone could mean just a border.
  EXPECT_EQ(style & WS_CAPTION, (uint32_t)WS_CAPTION);
  // All four were asked for through fields 14, 16, 13 and 1. This window type drops the first
  // three, and the window is not yet visible after its creation.
  EXPECT_EQ(style & (WS_HSCROLL | WS_THICKFRAME | WS_MAXIMIZEBOX | WS_VISIBLE), 0u);
  EXPECT_EQ(class_of(r->window), "FNWNS040");
  DestroyWindow(r->window);  // its record goes with it
  // An MDI frame asking for scroll bars: the frame has none, its client both.
  ObInstId frame = o->make(OB_SYSCLS_WINDOW);
  o->set(frame, 18, (int16_t)4);
  o->set(frame, 14, (int16_t)1);
  o->set(frame, 15, (int16_t)1);
  auto* fr = static_cast<FnCtlParams*>(KVSTG_ALLOC(o->storage, sizeof(FnCtlParams), 0));
  ASSERT_EQ(FN_FIELDGETWN(o->ob, frame, fr), 1);
  ASSERT_EQ(FN_CTLCREATE(o->engine, fr, 0), 1);
  ASSERT_NE(fn_ctl_find_by_hwnd(o->engine, fr->window), nullptr) << "registered by its own creation";
  EXPECT_EQ((uint32_t)GetWindowLong(fr->window, GWL_STYLE) & (WS_HSCROLL | WS_VSCROLL), 0u);
  // The client object has no field set, so the scroll bits checked below can come only from the
  // frame it is created under.
  ObInstId client = o->make(OB_SYSCLS_MDICLIENT);
  auto* cr = static_cast<FnCtlParams*>(KVSTG_ALLOC(o->storage, sizeof(FnCtlParams), 0));
  ASSERT_EQ(FN_FIELDGETCTL(o->ob, client, OB_SYSCLS_MDICLIENT, cr), 1);
  ASSERT_EQ(FN_CTLCREATE(o->engine, cr, fr->window), 1);
  EXPECT_EQ(class_of(cr->window), "mdiclient");
  EXPECT_EQ((uint32_t)GetWindowLong(cr->window, GWL_STYLE) & (WS_HSCROLL | WS_VSCROLL), (uint32_t)(WS_HSCROLL | WS_VSCROLL));
  // Unlike the frame, the client is registered by an explicit call, which puts its record among
  // those released with the frame.
  ASSERT_NE(fn_ctl_register(o->engine, cr, fr->window), nullptr);
  EXPECT_EQ(fn_window_instance_free(o->engine, fr->window), 1);
  DestroyWindow(fr->window);
}

// The name in field 13 decides what a grid loads. Each round creates one grid and compares the
// calls the grid library logged with those expected for that kind of name.
TEST_F(Creation, GridsFromLibrariesReportFilesOrEmpty) {
  HINSTANCE grid = LoadLibrary("KVGRID.DLL");
  // A 16-bit LoadLibrary reports errors as values below 32, so a handle has to be at least 32.
  ASSERT_GE(grid, 32);
  auto log = reinterpret_cast<const char* (*)()>(GetProcAddress(grid, "KVGRID_LOG"));
  auto clear = reinterpret_cast<void (*)()>(GetProcAddress(grid, "KVGRID_LOG_CLEAR"));
  kvtest::TempDir dir;
  std::string report = dir.file("sales.TVR");
  // The temporary stream is closed at the end of the statement, so the text is on disk before a
  // grid opens the file.
  std::ofstream(report) << "saved report";
  struct Case {
    // An existing report file leads to three calls and a plain object name to one. The .txt name
    // and the empty name lead to none, and the grid is still created.
    std::string name, calls;
  } cases[] = {{report, "162 " + report + "\n109 kvgv040\n165 " + report + "\n"},
               {"gobj_orders", "112 gobj_orders\n"},
               {dir.file("sales.txt"), ""},
               {"", ""}};
  for (const Case& c : cases) {
    // The log lives in the library and would otherwise carry over the calls of the previous case.
    clear();
    ObInstId g = o->make(OB_SYSCLS_GRID);
    o->set(g, 1, (int16_t)1);
    o->set(g, 10, (int16_t)1);
    o->set(g, 13, c.name.c_str());
    auto* r = static_cast<FnCtlParams*>(KVSTG_ALLOC(o->storage, sizeof(FnCtlParams), 0));
    ASSERT_EQ(FN_FIELDGETCTL(o->ob, g, OB_SYSCLS_GRID, r), 1);
    ASSERT_EQ(FN_CTLCREATE(o->engine, r, parent), 1) << c.name;
    EXPECT_EQ(log(), c.calls) << c.name;
    EXPECT_EQ(class_of(r->window), "kvgv040");
    // Window long 0 is nonzero for the report alone; with the object name it stays 0, although the
    // library was called.
    EXPECT_EQ(GetWindowLong(r->window, 0) != 0, c.name == report) << "the grid state of " << c.name;
    // The record's contents go first, while the window still exists. The record's memory goes
    // last, because r->window is still read after FN_CTLFREE.
    FN_CTLFREE(o->engine, r);
    DestroyWindow(r->window);
    KVSTG_FREE(o->storage, r);
  }
  // After this log and clear must not be called: both point into the library.
  FreeLibrary(grid);
}

TEST_F(Creation, RecordsOnlyWithoutParentAndFailuresLeaveNothing) {
  ObInstId w = o->make(OB_SYSCLS_WINDOW);
  control(w, 1, OB_SYSCLS_COMMANDBUTTON);
  control(w, 2, OB_SYSCLS_STATICTEXT);
  // Parent 0 asks for the records alone: the chain is complete, but every window handle in it is
  // 0.
  auto* first = static_cast<FnCtlParams*>(FN_CTLCREATEALL(o->engine, w, 0));
  ASSERT_TRUE(first != nullptr && first != FN_CTL_FAILED);
  EXPECT_EQ(v(first->window), 0);
  ASSERT_NE(first->next, nullptr);
  EXPECT_EQ(v(first->next->window), 0);
  // These records were never registered under a window, so no window releases them and the chain
  // has to be freed by hand.
  FN_CTLFREEALL(o->engine, first);
  // A class without a builder: -1, and nothing built is left (ASan checks).
  control(w, 3, OB_SYSCLS_MENU);
  EXPECT_EQ(FN_CTLCREATEALL(o->engine, w, parent), (void*)FN_CTL_FAILED);
  // Fails without a parent too, so the cause is the record that cannot be built and not a window
  // that cannot be created.
  EXPECT_EQ(FN_CTLCREATEALL(o->engine, w, 0), (void*)FN_CTL_FAILED);
  // A custom user object whose own controls cannot be made is not made.
  ObInstId w2 = o->make(OB_SYSCLS_WINDOW);
  ObInstId uo = control(w2, 1, OB_SYSCLS_USEROBJECT);
  ObInstId bad = o->make(OB_SYSCLS_MENU);
  // Field 15 is the user object's own control array. The menu in it has no builder, and that inner
  // failure has to reach the result for the whole window.
  o->add_object(uo, 15, 1, bad);
  EXPECT_EQ(FN_CTLCREATEALL(o->engine, w2, parent), (void*)FN_CTL_FAILED);
}

// Follows one edit mask from its fields to the control: the mask travels with the creation, the
// text in a message afterwards, and the control's private heap hangs on a window property.
TEST_F(Creation, EditMasksGetTheirCreationDataAndText) {
  HINSTANCE ext = LoadLibrary("KVEXTCTL.DLL");
  ASSERT_GE(ext, 32);
  auto log = reinterpret_cast<const char* (*)()>(GetProcAddress(ext, "KVEXTCTL_LOG"));
  auto clear = reinterpret_cast<void (*)()>(GetProcAddress(ext, "KVEXTCTL_LOG_CLEAR"));
  clear();
  ObInstId m = o->make(OB_SYSCLS_EDITMASK);
  o->set(m, 21, (int16_t)1);
  o->set(m, 22, "12-34");
  o->set(m, 38, "##-##");
  o->set(m, 39, (int16_t)3);
  o->set(m, 40, (int16_t)1);
  o->set(m, 44, (int16_t)1);
  o->set(m, 33, (int16_t)1);
  o->set_double(m, 42, 1e6);
  auto* r = static_cast<FnCtlParams*>(KVSTG_ALLOC(o->storage, sizeof(FnCtlParams), 0));
  ASSERT_EQ(FN_FIELDGETCTL(o->ob, m, OB_SYSCLS_EDITMASK, r), 1);
  o->fn->runActive = 1;  // the control gets a heap of its own
  ASSERT_EQ(FN_CTLCREATE(o->engine, r, parent), 1);
  // Switched off again at once, so the heap is freed below while no run is active: the release
  // must not depend on the flag.
  o->fn->runActive = 0;
  EXPECT_EQ(class_of(r->window), "KVEDIT040");
  // The order matters: the mask is there before the text arrives, so the text can be fitted into
  // it.
  EXPECT_EQ(std::string(log()), "create 15 ##-##\n26 12-34\n");
  char text[16];
  GetWindowText(r->window, text, sizeof text);
  EXPECT_STREQ(text, "12-34");
  EXPECT_NE(GetProp(r->window, "FNHEAP"), 0);
  // The window has to outlive this call, as the next line still asks it for the property.
  FN_CTLFREE(o->engine, r);
  EXPECT_EQ(GetProp(r->window, "FNHEAP"), 0) << "freed once, with the control";
  DestroyWindow(r->window);
  KVSTG_FREE(o->storage, r);
  FreeLibrary(ext);
}

TEST_F(Creation, ExternalAndVbxUserObjectsThatCannotBeMadeAreBlackFrames) {
  vbx_test_reset();
  vbx_test_answer("VBX_LOADLIBRARY", 0x1234);
  struct Case {
    // Goes into field 14: 1 is an external object from a library, 2 a VBX control. Fields 18 and
    // 19 name its class and its library.
    int16_t kind;
    // A printf format, since the library instance and the field count are known only at run time.
    // The first case has no placeholder, and snprintf ignores surplus arguments.
    const char* log;
  } cases[] = {{1, ""},
               {2, "VBX_LOADLIBRARY(gauge.vbx,%u)\nVBX_CREATECONTROL(GaugeClass,%u,0x1234)\nVBX_FREELIBRARY(0x1234)\n"}};
  for (const Case& c : cases) {
    vbx_test_reset();
    // Loading is answered with handle 0x1234, but no answer is set for the creation, which
    // therefore fails. The expected log then shows the same handle given back.
    vbx_test_answer("VBX_LOADLIBRARY", 0x1234);
    ObInstId u = o->make(OB_SYSCLS_USEROBJECT);
    o->set(u, 1, (int16_t)1);
    o->set(u, 10, (int16_t)1);
    o->set(u, 14, c.kind);
    o->set(u, 18, "GaugeClass");
    o->set(u, 19, c.kind == 1 ? "nosuchlib.dll" : "gauge.vbx");
    auto* r = static_cast<FnCtlParams*>(KVSTG_ALLOC(o->storage, sizeof(FnCtlParams), 0));
    ASSERT_EQ(FN_FIELDGETUO(o->ob, u, r), 1);
    // Returns 1 although the object could not be made: a static window stands in its place, so the
    // rest of the window can still be built.
    ASSERT_EQ(FN_CTLCREATE(o->engine, r, parent), 1) << c.kind;
    EXPECT_EQ(class_of(r->window), "static");
    // The low 16 bits of a style belong to the window class and the high ones to windows in
    // general, so the mask leaves just the static control's type.
    EXPECT_EQ((uint32_t)GetWindowLong(r->window, GWL_STYLE) & 0xFFFFu, (uint32_t)SS_BLACKFRAME);
    EXPECT_TRUE(GetWindowLong(r->window, GWL_STYLE) & WS_VISIBLE);
    auto* x = static_cast<FnUserObjectExtra*>(r->extraBlock);
    EXPECT_NE(v(x->savedProc), nullptr) << "the class procedure is kept";
    FN_CTLFREE(o->engine, r);
    char want[128];
    // The host is handed every field of the object as its property values.
    uint16_t fields = 0;
    ObVarInfo* info = OB_GET_OBINST_FIELD_INFO(o->ob, u, &fields);
    // Only the count is wanted, but the call also hands out an array that the caller has to free.
    if (info) OB_FREE_MEMORY(o->ob, info);
    snprintf(want, sizeof want, c.log, (unsigned)fn_library_instance(), (unsigned)fields);
    EXPECT_EQ(std::string(vbx_test_log()), want) << c.kind;
    // FN_CTLFREE may already have taken the window along, so it is destroyed only if it still
    // exists.
    if (IsWindow(r->window)) DestroyWindow(r->window);
    KVSTG_FREE(o->storage, r);
  }
  vbx_test_reset();
}

TEST_F(Creation, AScreenshotShowsOneControlOfEveryClass) {
  ObInstId w = o->make(OB_SYSCLS_WINDOW);
  // Positions and sizes are in pixels. A null text leaves the text field alone, and the drawing
  // objects need no place because they get no window.
  struct Placed {
    uint16_t cls;
    int16_t x, y, width, height;
    const char* text;
  } placed[] = {
      {OB_SYSCLS_STATICTEXT, 8, 8, 120, 20, "Static text"},
      {OB_SYSCLS_CHECKBOX, 8, 32, 120, 20, "Check box"},
      {OB_SYSCLS_RADIOBUTTON, 8, 56, 120, 20, "Radio button"},
      {OB_SYSCLS_COMMANDBUTTON, 8, 80, 120, 26, "Command"},
      {OB_SYSCLS_PICTUREBUTTON, 8, 112, 120, 26, "Picture button"},
      {OB_SYSCLS_GROUPBOX, 140, 8, 150, 100, "Group box"},
      {OB_SYSCLS_SINGLELINEEDIT, 300, 8, 150, 22, "Single line"},
      {OB_SYSCLS_MULTILINEEDIT, 300, 36, 150, 60, "Multi\r\nline"},
      {OB_SYSCLS_EDITMASK, 300, 102, 150, 22, "12-34"},
      {OB_SYSCLS_DROPDOWNLISTBOX, 460, 8, 150, 22, "beta"},
      {OB_SYSCLS_LISTBOX, 460, 40, 150, 80, nullptr},
      {OB_SYSCLS_HSCROLLBAR, 8, 150, 280, 16, nullptr},
      {OB_SYSCLS_VSCROLLBAR, 300, 130, 16, 120, nullptr},
      {OB_SYSCLS_PICTURE, 330, 130, 60, 60, nullptr},
      {OB_SYSCLS_GRAPH, 400, 130, 100, 60, "Graph"},
      {OB_SYSCLS_OLECONTROL, 510, 130, 100, 60, nullptr},
      {OB_SYSCLS_GRID, 8, 180, 280, 80, "Grid"},
      {OB_SYSCLS_USEROBJECT, 330, 200, 120, 60, nullptr},
      {OB_SYSCLS_LINE, 0, 0, 0, 0, nullptr},
      {OB_SYSCLS_OVAL, 0, 0, 0, 0, nullptr},
      {OB_SYSCLS_RECTANGLE, 0, 0, 0, 0, nullptr},
      {OB_SYSCLS_ROUNDRECTANGLE, 0, 0, 0, 0, nullptr},
  };
  uint32_t i = 0;
  for (const Placed& s : placed) {
    ObInstId c = control(w, ++i, s.cls);
    bool drawing = s.cls == OB_SYSCLS_LINE || s.cls == OB_SYSCLS_OVAL || s.cls == OB_SYSCLS_RECTANGLE ||
                   s.cls == OB_SYSCLS_ROUNDRECTANGLE;
    if (drawing) continue;
    o->set(c, 1, (int16_t)1);
    // Pixels to runtime units with the system font (8 x 16).
    o->set(c, 2, (int16_t)(s.x * 4));
    o->set(c, 3, (int16_t)(s.y * 4));
    o->set(c, 4, (int16_t)(s.width * 4));
    o->set(c, 5, (int16_t)(s.height * 4));
    // The enabled flag has a different field number from class to class; a wrong number would set
    // some other property and leave the control disabled.
    uint16_t enabled = s.cls == OB_SYSCLS_COMMANDBUTTON || s.cls == OB_SYSCLS_PICTUREBUTTON ? 19
                       : s.cls == OB_SYSCLS_PICTURE || s.cls == OB_SYSCLS_GRAPH       ? 11
                       : s.cls == OB_SYSCLS_GRID || s.cls == OB_SYSCLS_USEROBJECT     ? 10
                       : s.cls == OB_SYSCLS_OLECONTROL                                ? 12
                                                                                      : 21;
    // Scroll bars would fall through to 21 above, so they are left out.
    if (s.cls != OB_SYSCLS_HSCROLLBAR && s.cls != OB_SYSCLS_VSCROLLBAR) o->set(c, enabled, (int16_t)1);
    // The text field differs by class as well: 20 for the two buttons, 12 for the grid, 19 for the
    // graph and 22 for the others.
    if (s.cls == OB_SYSCLS_COMMANDBUTTON || s.cls == OB_SYSCLS_PICTUREBUTTON) o->set(c, 20, s.text);
    else if (s.cls == OB_SYSCLS_GRID) o->set(c, 12, s.text);
    else if (s.cls == OB_SYSCLS_GRAPH) o->set(c, 19, s.text);
    else if (s.text) o->set(c, 22, s.text);
    if (s.cls == OB_SYSCLS_CHECKBOX) o->set(c, 24, (int16_t)1);
    if (s.cls == OB_SYSCLS_RADIOBUTTON) o->set(c, 23, (int16_t)1);
    if (s.cls == OB_SYSCLS_SINGLELINEEDIT || s.cls == OB_SYSCLS_MULTILINEEDIT) {
      o->set(c, 23, (int16_t)1);
      o->set(c, 10, (int16_t)-10);  // a font of its own: "System", 10 points
    }
    if (s.cls == OB_SYSCLS_MULTILINEEDIT) o->set(c, 30, (int16_t)100);
    if (s.cls == OB_SYSCLS_SINGLELINEEDIT) o->set(c, 27, (int16_t)20);
    // Colours are 0x00BBGGRR, so FFFF means full green and full red.
    if (s.cls == OB_SYSCLS_SINGLELINEEDIT) o->set_long(c, 20, 0x0000FFFF);  // yellow background
    if (s.cls == OB_SYSCLS_DROPDOWNLISTBOX) {
      // Allows editing, so unlike the list in the first test this combo box has an edit child to
      // show its text.
      o->set(c, 23, (int16_t)1);
      o->add_text(c, 31, 1, "alpha");
      o->add_text(c, 31, 2, "beta");
    }
    if (s.cls == OB_SYSCLS_LISTBOX) {
      o->set(c, 22, (int16_t)1);
      o->add_text(c, 28, 1, "first item");
      o->add_text(c, 28, 2, "second item");
      o->add_text(c, 28, 3, "third item");
    }
    if (s.cls == OB_SYSCLS_HSCROLLBAR || s.cls == OB_SYSCLS_VSCROLLBAR) {
      o->set(c, 13, (int16_t)100);
      o->set(c, 14, (int16_t)40);
    }
    if (s.cls == OB_SYSCLS_USEROBJECT) {
      o->set(c, 13, (int16_t)1);
      // Made without control(), because it belongs to the user object's array and not to the
      // window's. Its 320 by 88 units come to 80 by 22 pixels.
      ObInstId inner = o->make(OB_SYSCLS_SINGLELINEEDIT);
      for (uint16_t f : {1, 21, 23}) o->set(inner, f, (int16_t)1);
      o->set(inner, 2, (int16_t)32);
      o->set(inner, 3, (int16_t)32);
      o->set(inner, 4, (int16_t)320);
      o->set(inner, 5, (int16_t)88);
      o->set(inner, 22, "inside");
      o->add_object(c, 15, 1, inner);
    }
  }
  auto* first = static_cast<FnCtlParams*>(FN_CTLCREATEALL(o->engine, w, parent));
  ASSERT_TRUE(first != nullptr && first != FN_CTL_FAILED);
  // Subclassed before the window is shown, so the painting for the screenshot runs through the
  // runtime's procedures.
  adopt(first, parent);
  size_t windows = 0, all = 0;
  // Walks the window's own chain; the edit inside the user object hangs on firstChild and is not
  // counted.
  for (FnCtlParams* r = first; r; r = r->next, ++all) {
    if (!r->window) continue;
    ++windows;
    EXPECT_TRUE(GetWindowLong(r->window, GWL_STYLE) & WS_VISIBLE) << r->classId;
    if (r->classId == OB_SYSCLS_USEROBJECT) {
      ASSERT_TRUE(r->firstChild != nullptr);
      EXPECT_EQ(GetParent(r->firstChild->window), r->window);
    }
    if (r->classId == OB_SYSCLS_SINGLELINEEDIT) {
      EXPECT_NE(v(r->font), 0) << "its own font from the cache";
      EXPECT_NE(v(r->brush), 0) << "its background brush from the cache";
    }
  }
  EXPECT_EQ(all, sizeof placed / sizeof placed[0]);
  // The four drawing objects have records but no windows: 22 records, 18 windows.
  EXPECT_EQ(windows, all - 4);
  ShowWindow(parent, SW_SHOWNORMAL);
  // Sends the pending paint message at once; without it the picture could be taken before the
  // window has been drawn.
  UpdateWindow(parent);
  const char* folder = getenv("KV_BUILD_DIR");
  std::string png = std::string(folder ? folder : ".") + "/fn_every_control.png";
  EXPECT_TRUE(w16::window_screenshot(parent, png.c_str())) << png;
  EXPECT_EQ(fn_window_instance_free(o->engine, parent), 1);
}

}  // namespace
