// Dragging controls with the mouse in a running window: an automatic drag
// swallows its click, targets hear enter, within and leave in order and the
// last one the drop; cancelling tells nobody; the outline leaves no pixels
// behind; the no-drop cursor over a caption; a destroyed target or source
// is forgotten; the Drag modes and DraggedObject.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fn/fndrag.h"
#include "fn/fnpropush.h"
#include "fn/fnrescache.h"
#include "ot/otargs.h"
#include "ot/otreturn.h"
#include "vbx/vbxhost.h"
#include "window_support.h"
#include "win16/cursor.h"
#include "win16/gdi.h"
#include "win16/input_testhooks.h"
#include "win16/screenshot.h"

namespace {

using wintest::AsmRun;

// The events both buttons share, pasted into the middle of kApp as neighbouring string literals.
// The run records them by control and without the prefix kvm_, for example "source.bndragenter".
#define DRAG_EVENTS                      \
  "    event entered kvm_bndragenter\n"  \
  "    event within kvm_bndragwithin\n"  \
  "    event left kvm_bndragleave\n"     \
  "    event dropped kvm_bndragdrop\n"   \
  "    event down kvm_lbuttondown\n"

// Only "source" has dragauto, so only there does a plain click begin a drag. The window itself
// handles nothing but a drop, recorded as "board.dragdrop".
const char* kApp = "object window board\n"
                   "  set title \"Board\"\n"
                   "  set visible 1\n"
                   "  set enabled 1\n"
                   "  set titlebar 1\n"
                   "  set width 1600\n"
                   "  set height 1000\n"
                   "  set backcolor 12632256\n"
                   "  event dropped kvm_dragdrop\n"
                   "  control commandbutton source\n"
                   "    set text \"Source\"\n" DRAG_EVENTS
                   "    set x 40\n"
                   "    set y 40\n"
                   "    set width 400\n"
                   "    set height 100\n"
                   "    set visible 1\n"
                   "    set enabled 1\n"
                   "    set dragauto 1\n"
                   "  end control\n"
                   "  control commandbutton other\n"
                   "    set text \"Other\"\n" DRAG_EVENTS
                   "    set x 800\n"
                   "    set y 400\n"
                   "    set width 400\n"
                   "    set height 100\n"
                   "    set visible 1\n"
                   "    set enabled 1\n"
                   "  end control\n"
                   "end\n";

struct Drag : ::testing::Test {
  AsmRun* r = new AsmRun(kApp);
  HWND w = 0;
  std::vector<FnCtlParams*> c;
  HWND source = 0, other = 0;
  void SetUp() override {
    // The mouse state outlives a single test, so it is reset before and after each one. A button
    // left down by a failed test would otherwise disturb the next.
    w16::mouse_reset();
    r->fn->runActive = 1;
    ObInstId form = r->create("board");
    ASSERT_EQ(fn_window_create(r->engine, form, 0), 1);
    w = r->window_of(form);
    c = r->controls(w);
    ASSERT_EQ(c.size(), 2u);
    source = c[0]->window;
    other = c[1]->window;
    RedrawWindow(w, nullptr, 0, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    wintest::pump();
    // Forgets the events recorded while the window was created and painted, so that a test sees
    // only its own.
    r->calls.clear();
  }
  void TearDown() override {
    fn_window_close_all(r->engine, 1);
    delete r;
    w16::mouse_reset();
  }
  POINT middle(HWND h) { return wintest::middle(h); }
  void move(POINT p) { wintest::mouse_to(p); }
  void button(POINT p, bool down) { wintest::left_button(p, down); }
  FnControlRec* record_of(HWND h) { return static_cast<FnControlRec*>(fn_ctldata_get(h, FN_CTLDATA_RECORD)); }
  // Keeps the recorded order but drops events that have nothing to do with dragging or clicking,
  // so tests can compare whole lists.
  std::vector<std::string> drag_events() {
    std::vector<std::string> out;
    for (const auto& n : r->names())
      if (n.find("drag") != std::string::npos || n.find("lbuttondown") != std::string::npos) out.push_back(n);
    return out;
  }
  // The Drag built-in's work with a mode argument.
  int16_t drag(FnCtlParams* p, int16_t mode) {
    OtValue arg;
    arg.flags = OT_FLAGS_INT16;
    arg.type = OT_TYPE_INT;
    arg.data.u32 = static_cast<uint16_t>(mode);
    uint16_t lvalues[3] = {0, 1, 0};
    OtArgList saved;
    // The built-in reads its mode from the current argument list. This call replaces that list and
    // keeps the former one in saved, which must be put back after the built-in returns.
    ot_set_arglist(r->ob, &arg, lvalues, 1, &saved);
    uint16_t error = 0;
    int16_t answer = fn_drag_control(r->engine, p->object, &error);
    ot_restore_arglist(r->ob, &saved);
    wintest::pump();
    return answer;
  }
  // The whole client area row by row, so two snapshots are equal only if no pixel differs.
  std::vector<COLORREF> pixels() {
    RECT rc;
    GetClientRect(w, &rc);
    HDC dc = GetDC(w);
    std::vector<COLORREF> v;
    for (int y = 0; y < rc.bottom; y += 1)
      for (int x = 0; x < rc.right; x += 1) v.push_back(GetPixel(dc, static_cast<int16_t>(x), static_cast<int16_t>(y)));
    ReleaseDC(w, dc);
    return v;
  }
};

// The source is a target as well and is entered first, although the pointer goes straight from it
// to the other button.
TEST_F(Drag, AClickOnAnAutomaticControlDragsItOntoTheOther) {
  button(middle(source), true);
  EXPECT_EQ(r->fn->dragSource, source);
  EXPECT_FALSE(r->called("source.lbuttondown")) << "the click starts the drag and runs nothing else";
  move(middle(other));
  POINT there = middle(other);
  // A move of 3 pixels stays on the same button, so it gives the one bndragwithin in the list.
  there.x = static_cast<int16_t>(there.x + 3);
  move(there);
  POINT back = middle(source);
  move(back);
  move(middle(other));
  // The release gives the target a drop with no leave before it, which is why the list ends with
  // enter and drop.
  button(middle(other), false);
  EXPECT_EQ(r->fn->dragSource, 0);
  std::vector<std::string> expected = {"source.bndragenter", "source.bndragleave", "other.bndragenter",
                                       "other.bndragwithin", "other.bndragleave",  "source.bndragenter",
                                       "source.bndragleave", "other.bndragenter",  "other.bndragdrop"};
  EXPECT_EQ(drag_events(), expected);
  EXPECT_EQ(GetCapture(), static_cast<HWND>(0));
}

TEST_F(Drag, TheOutlineFollowsInGreyAndLeavesNothingBehind) {
  // A first drag settles what a click changes (activation, focus).
  button(middle(source), true);
  button(middle(source), false);
  std::vector<COLORREF> before = pixels();
  POINT start = middle(source);
  start.x = static_cast<int16_t>(start.x + 20);  // not a double click
  button(start, true);
  EXPECT_EQ(w16::cursor_current(), LoadCursor(0, IDC_ARROW)) << "no drag icon: the arrow";
  // Below the other button, over the window itself: the outline of the
  // source's size, shifted with the pointer, grey XOR 2 pixels wide.
  POINT p = middle(other);
  // Moves the point off the other button, so that the window itself lies under the pointer.
  p.y = static_cast<int16_t>(p.y + 100);
  move(p);
  RECT rc;
  GetWindowRect(source, &rc);
  // The outline keeps its distance to the pointer: the source's rectangle is shifted by as much as
  // the pointer has moved since the press. Everything is in screen coordinates until the mapping
  // to w.
  OffsetRect(&rc, static_cast<int16_t>(p.x - start.x), static_cast<int16_t>(p.y - start.y));
  MapWindowPoints(0, w, reinterpret_cast<LPPOINT>(&rc), 2);
  auto at = [&](int x, int y) {
    HDC dc = GetDC(w);
    COLORREF c = GetPixel(dc, static_cast<int16_t>(x), static_cast<int16_t>(y)) & 0xFFFFFF;
    ReleaseDC(w, dc);
    return c;
  };
  // The outline inverts bits of the background: 192 ^ 128 is 64, so the grey window shows RGB(64,
  // 64, 64) there. Drawing it a second time in the same place gives 192 again, which is how it can
  // be erased without a repaint.
  const COLORREF xored = RGB(192 ^ 128, 192 ^ 128, 192 ^ 128);
  EXPECT_EQ(at(rc.left, rc.top + 5), xored);
  EXPECT_EQ(at(rc.left + 1, rc.top + 5), xored);
  EXPECT_EQ(at(rc.left + 2, rc.top + 5), RGB(192, 192, 192)) << "2 pixels wide";
  // The right edge is exclusive, so right - 1 is the outermost column of the outline.
  EXPECT_EQ(at(rc.right - 1, rc.bottom - 5), xored);
  EXPECT_EQ(w16::cursor_current(), LoadCursor(0, IDC_ARROW));
  // Over the caption nothing can be dropped: the outline goes and the
  // no-drop cursor shows.
  move(w16::window_point(w, 40, 5, false));
  EXPECT_EQ(pixels(), before) << "the outline is erased over a no-drop place";
  HCURSOR nodrop = LoadCursor(fn_library_instance(), MAKEINTRESOURCE(FN_RES_NOSYMBOL));
  EXPECT_EQ(w16::cursor_current(), nodrop);
  move(p);
  EXPECT_EQ(at(rc.left, rc.top + 5), xored) << "shown again";
  button(p, false);
  EXPECT_EQ(pixels(), before) << "after the drag the window is as it was";
  EXPECT_TRUE(r->called("board.dragdrop"));
}

TEST_F(Drag, CancellingTellsNoTargetAndDraggedObjectFollows) {
  // Clears the return value first, so that an answer left by an earlier call cannot pass for this
  // one, then reads the type and value which fn_dragged_object leaves there.
  auto dragged = [&]() {
    ot_clear_return(r->ob);
    EXPECT_EQ(fn_dragged_object(r->engine), 1);
    uint8_t dbl[8] = {0};
    int16_t group = 0;
    OtValue* v = ot_fetch_return_double(r->ob, dbl, &group);
    return std::pair<uint16_t, uint32_t>(v->type, v->data.u32);
  };
  EXPECT_EQ(dragged(), (std::pair<uint16_t, uint32_t>(16459, 0xFFFFFFFFu))) << "nothing dragged: a null reference";
  EXPECT_EQ(drag(c[0], 0), 1);
  // The refused call must not disturb the running drag: the next check still finds the first
  // button as the dragged object.
  EXPECT_EQ(drag(c[1], 0), -1) << "one drag at a time";
  EXPECT_EQ(dragged(), (std::pair<uint16_t, uint32_t>(c[0]->classId, static_cast<uint32_t>(c[0]->object))));
  // Puts a target under the pointer that could hear a leave or a drop. The calls are cleared after
  // the move because its enter is expected and not part of the check.
  move(middle(other));
  r->calls.clear();
  EXPECT_EQ(drag(c[0], 2), 1);
  EXPECT_TRUE(drag_events().empty()) << "a cancel delivers no leave and no drop";
  EXPECT_EQ(r->fn->dragSource, 0);
  // After the cancel nothing is being dragged, so ending is refused. The unknown mode is refused
  // too, and the drag begun next shows that neither call left anything behind.
  EXPECT_EQ(drag(c[0], 1), -1) << "no drag to end";
  EXPECT_EQ(drag(c[0], 7), -1) << "an unknown mode";
  // Begin and end by the built-in: the drop goes to the target under the pointer.
  EXPECT_EQ(drag(c[0], 0), 1);
  move(middle(other));
  EXPECT_EQ(drag(c[0], 1), 1);
  EXPECT_TRUE(r->called("other.bndragdrop"));
}

TEST_F(Drag, ADragIconGivesItsCursorAndNoOutline) {
  // Field 7 of a button is its drag icon. The name is copied into the run's storage because the
  // object holds a pointer to the text, and FN_FIELDUPDATE then makes the change take effect.
  auto set_icon = [&](FnCtlParams* p, const char* name) {
    OB_SET_PTR_FIELD(r->ob, p->object, 7, KVSTG_STRDUP(r->storage, name, 0));
    EXPECT_EQ(FN_FIELDUPDATE(r->engine, p->object, 7), 1);
  };
  set_icon(c[0], "Question!");
  std::vector<COLORREF> before = pixels();
  button(middle(source), true);
  HCURSOR first = w16::cursor_current();
  EXPECT_NE(first, LoadCursor(0, IDC_ARROW));
  EXPECT_NE(first, static_cast<HCURSOR>(0));
  EXPECT_EQ(r->fn->dragPen, 0) << "a drag icon needs no outline";
  // A drag icon set while dragging changes the running drag's cursor.
  set_icon(c[1], "Exclamation!");
  // The icon was set on the other button, not on the one being dragged, and the cursor of the
  // running drag changes all the same.
  EXPECT_NE(r->fn->dragCursor, first);
  POINT p = middle(other);
  move(p);
  EXPECT_EQ(w16::cursor_current(), r->fn->dragCursor);
  // With no outline there is nothing to draw or erase, so the window's pixels stay the same during
  // the whole drag.
  EXPECT_EQ(pixels(), before);
  button(p, false);
  EXPECT_TRUE(r->called("other.bndragdrop"));
}

// Calls the notify functions directly with a made-up record, without moving the mouse, and
// compares the log of calls to the VBX side.
TEST_F(Drag, AVbxUserObjectTargetHearsItsOwnStates) {
  // A target standing for a user object that wraps a VBX control.
  FnCtlParams params = {};
  params.classId = OB_SYSCLS_USEROBJECT;
  params.window = other;
  FnUserObjectExtra extra = {};
  // A made-up value; the test only looks for its printed form in the log.
  extra.vbxControl = reinterpret_cast<void*>(0x1234);
  params.extraBlock = &extra;
  FnControlRec rec = {};
  rec.classId = OB_SYSCLS_USEROBJECT;
  rec.kind = FN_KIND_USEROBJECT;
  rec.window = other;
  rec.params = &params;
  FnControlRec* real = record_of(other);
  fn_ctldata_detach(other);
  ASSERT_EQ(fn_ctldata_attach(other, r->engine, &rec), 1);
  vbx_test_reset();
  EXPECT_EQ(fn_drag_notify(other, FN_DRAG_BEGIN, &rec), 1);
  EXPECT_EQ(fn_drag_notify(other, FN_DRAG_WITHIN, &rec), 1);
  // Notifying the source while the other button was the last one told makes that button hear its
  // leave, state 1. The next call then counts as a new enter and logs 0, not 2.
  EXPECT_EQ(fn_drag_notify(source, FN_DRAG_WITHIN, record_of(source)), 1);
  EXPECT_EQ(fn_drag_notify(other, FN_DRAG_WITHIN, &rec), 1);
  // There is no real drag here, so its source and target are filled in by hand for fn_drag_end to
  // deliver the drop.
  r->fn->dragSource = source;
  r->fn->dragTarget = other;
  EXPECT_EQ(fn_drag_end(source), 1);
  std::string log = vbx_test_log();
  char control[16];
  snprintf(control, sizeof control, "%p", extra.vbxControl);
  std::string c = "VBX_DRAGDROPNOTIFY(" + std::string(control) + ",0,0,";
  // The five lines match the five calls in order: begin 0, within 2, left for the source 1,
  // entered again 0, dropped 3.
  EXPECT_EQ(log, c + "0)\n" + c + "2)\n" + c + "1)\n" + c + "0)\n" + c + "3)\n")
      << "enter 0, within 2, leave 1, drop 3";
  vbx_test_reset();
  fn_ctldata_detach(other);
  ASSERT_EQ(fn_ctldata_attach(other, r->engine, real), 1);
}

TEST_F(Drag, AWindowDestroyedWhileDraggingIsForgotten) {
  button(middle(source), true);
  move(middle(other));
  // The rest means something only if the button about to be destroyed is the current target.
  ASSERT_EQ(r->fn->dragTarget, other);
  DestroyWindow(other);
  wintest::pump();
  EXPECT_EQ(r->fn->dragTarget, 0) << "the dead target is no target";
  r->calls.clear();
  // Moving away from a target normally sends it a leave. With the target gone, the list must hold
  // the source's enter alone.
  move(middle(source));
  EXPECT_EQ(drag_events(), (std::vector<std::string>{"source.bndragenter"})) << "the dead one hears nothing";
  // Losing the source must undo the whole drag: the mouse capture is given up and the outline's
  // pen is gone, with no button release.
  DestroyWindow(source);
  wintest::pump();
  EXPECT_EQ(r->fn->dragSource, 0) << "a destroyed source ends the drag";
  EXPECT_EQ(GetCapture(), static_cast<HWND>(0));
  EXPECT_EQ(r->fn->dragPen, 0);
}

}  // namespace
