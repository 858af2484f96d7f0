// Graphs and OLE controls in a running window: what kvgraph is given when
// they are made, drawn, changed and destroyed, the dotted placeholder of a
// graph without its graph, the title pushed with and without a graph, the
// twelve text and axis sub-objects, the stored item of an OLE control read
// from its "<owner>.bin" entry (good, bad, missing and out-of-range
// entries), and the container name.
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "../../modules/kvgraph/include/kvgraph.h"
#include "../../modules/kvlibmgr/include/kvlibmgr.h"
#include "fn/fnctlcreate.h"
#include "fn/fnowndraw.h"
#include "fn/fnpropush.h"
#include "fn/fnrescache.h"
#include "window_support.h"
#include "win16/controls.h"
#include "win16/gdi.h"
#include "win16/module.h"
#include "win16/screenshot.h"
#include "win16/syscolor.h"

namespace {

using wintest::AsmRun;

// Adjacent string literals are joined at compile time, so the arguments must be literals and the
// uses in kApp stand side by side without commas. The text ends up in a sub-object's display
// expression, the field 12 that the slot test changes.
#define TEXT_PART(field, what) \
  "    part " field "\n      set displayexpression \"" what "\"\n    end part\n"
// Each axis carries three distinct texts, so that a mix-up of its sub-objects would show.
// AXIS_PART("values", "values") gives the label "values axis" and the two nested expressions
// "values label" and "values text".
#define AXIS_PART(field, what)                                                                      \
  "    part " field "\n      set label \"" what " axis\"\n      part labeldispattr\n"                \
  "        set displayexpression \"" what " label\"\n      end part\n      part dispattr\n"        \
  "        set displayexpression \"" what " text\"\n      end part\n    end part\n"

// The three controls must stay in the order of the Control enum, which indexes them. The sheet has
// a data owner and index but no document name, the report the reverse, so the two take different
// paths when their objects are made. In the scripts, retitle stores straight into a field of the
// graph, while relabel first steps into the category sub-object and stores into a field of that.
const char* kApp =
    "object window charts\n"
    "  set title \"Charts\"\n  set visible 1\n  set enabled 1\n  set titlebar 1\n"
    "  set width 1600\n  set height 1000\n  set backcolor 12632256\n"
    "  control graph sales\n"
    "    set x 40\n    set y 40\n    set width 600\n    set height 400\n    set visible 1\n    set enabled 1\n"
    "    set title \"Sales\"\n    set graphtype 3\n    set rotation -1\n    set focusrectangle 1\n"
    TEXT_PART("titledispattr", "title") TEXT_PART("legenddispattr", "legend") TEXT_PART("piedispattr", "pie")
    AXIS_PART("category", "category") AXIS_PART("values", "values") AXIS_PART("series", "series")
    "  end control\n"
    "  control olecontrol sheet\n"
    "    set x 700\n    set y 40\n    set width 400\n    set height 300\n    set visible 1\n    set enabled 1\n"
    "    set focusrectangle 1\n    set activation 1\n    set displaytype 2\n    set displayname 3\n"
    "    set displayaspect 4\n    set dataowner \"Charts.old\"\n    set dataindex 2\n"
    "  end control\n"
    "  control olecontrol report\n"
    "    set x 700\n    set y 400\n    set width 400\n    set height 300\n    set visible 1\n    set enabled 1\n"
    "    set documentname \"Quarter report\"\n"
    "  end control\n"
    "  event retitle kvm_lbuttondown\n"
    "  script retitle\n"
    "        push_this\n        push_const_ref member sales\n        dot\n"
    "        push_const_ref member sales.title\n        dot_lv\n"
    "        push_const_string \"Profit\"\n        assign_string\n        return 0 0\n"
    "  end script\n"
    "  event relabel kvm_rbuttondown\n"
    "  script relabel\n"
    "        push_this\n        push_const_ref member sales\n        dot\n"
    "        push_const_ref member sales.category\n        dot\n"
    "        push_const_ref member graxis.label\n        dot_lv\n"
    "        push_const_string \"Months\"\n        assign_string\n        return 0 0\n"
    "  end script\n"
    "end\n"
    "object application demo\n"
    "  set appname \"Demo\"\n"
    "end\n";

// Indexes into the fixture's c; a control added to or moved in kApp must be added or moved here
// too.
enum Control { kGraph, kSheet, kReport };

// The items of a stored entry: each a 32-bit little-endian length and its bytes.
std::string items(const std::vector<std::string>& parts) {
  std::string s;
  for (const std::string& p : parts) {
    // The shift binds tighter than the mask, so each turn takes one byte, lowest first. "third
    // item" has 10 bytes and is stored as 0A 00 00 00 followed by its text; an empty part is four
    // zero bytes and nothing else.
    uint32_t n = static_cast<uint32_t>(p.size());
    for (int i = 0; i < 4; ++i) s += static_cast<char>(n >> (8 * i) & 0xFF);
    s += p;
  }
  return s;
}

// The log of the kvgraph stand-in and its clear.
struct GraphLog {
  // Members are initialised in the order they are declared, so the module has to stay ahead of the
  // two pointers looked up in it.
  HINSTANCE module = LoadLibrary("KVGRAPH.DLL");
  const char* (*log)() = reinterpret_cast<const char* (*)()>(GetProcAddress(module, "KVGRAPH_LOG"));
  void (*clear)() = reinterpret_cast<void (*)()>(GetProcAddress(module, "KVGRAPH_LOG_CLEAR"));
  // The fixture holds this as a member, so the library is let go after TearDown, when the windows
  // that call into it have been closed.
  ~GraphLog() { FreeLibrary(module); }
  // The result is a copy, so a test can keep it across a later clear. A missing export reads as an
  // empty log.
  std::string text() const { return log ? log() : ""; }
  // Matches a whole line. The newline put in front lets the first line match too, and keeps "7 1
  // 5" from being found inside "67 1 5". A line that merely begins with the given text does not
  // count.
  bool has(const std::string& line) const { return ("\n" + text()).find("\n" + line + "\n") != std::string::npos; }
  // Lines that start with the ordinal and a blank.
  int count(const std::string& ordinal) const {
    int n = 0;
    std::string t = "\n" + text();
    // The search resumes one character after the newline it found, so a line is counted once. The
    // blank after the ordinal keeps "5" from counting lines of 527 or 585.
    for (size_t at = 0; (at = t.find("\n" + ordinal + " ", at)) != std::string::npos; ++at) ++n;
    return n;
  }
};

// Writes (replaces) an entry of a library through the library manager.
bool write_entry(const std::string& library, const std::string& name, const std::string& data) {
  HINSTANCE m = LoadLibrary("KVLIBMGR.DLL");
  // A 16-bit LoadLibrary reports failure as a value below 32, not as null.
  if (m < 32) return false;
  // The entry points are looked up by ordinal and cast by hand; each signature here has to agree
  // with the library manager's own, as the compiler cannot check it.
  auto open = reinterpret_cast<DWORD (*)(LPVOID, LPCSTR, WORD, WORD, WORD)>(
      GetProcAddress(m, MAKEINTRESOURCE(LM_ORD_OPEN_LIBRARY)));
  auto entry = reinterpret_cast<int16_t (*)(DWORD, LPCSTR, WORD, DWORD)>(
      GetProcAddress(m, MAKEINTRESOURCE(LM_ORD_OPEN_ENTRY)));
  auto write = reinterpret_cast<DWORD (*)(DWORD, LPCVOID, DWORD)>(GetProcAddress(m, MAKEINTRESOURCE(LM_ORD_WRITE)));
  auto close_entry = reinterpret_cast<int16_t (*)(DWORD)>(GetProcAddress(m, MAKEINTRESOURCE(LM_ORD_CLOSE_ENTRY)));
  auto close = reinterpret_cast<int16_t (*)(DWORD)>(GetProcAddress(m, MAKEINTRESOURCE(LM_ORD_CLOSE_LIBRARY)));
  // The storage context is handed to the open call and is ended after the library has been closed.
  StgContext* storage = KVSTG_BEGIN(0);
  DWORD h = open(storage, library.c_str(), LM_MODE_READ_WRITE, 0, 0);
  // Each step runs if the one before it succeeded: opening the entry and closing it report 0 for
  // success, while the write reports the bytes written and must match the full size.
  bool ok = h && entry(h, name.c_str(), LM_ENTRY_WRITE, 0) == 0 &&
            write(h, data.data(), static_cast<DWORD>(data.size())) == data.size() && close_entry(h) == 0;
  // The close stands on the left of the && so that it runs even when an earlier step failed; the
  // other way round, a failed write would leave the library open.
  if (h) ok = close(h) == 0 && ok;
  KVSTG_END(storage);
  FreeLibrary(m);
  return ok;
}

// Each test starts with the window open and painted, and the log still holds what that caused. The
// usual pattern is to clear the log, change a field of the object with set_int or set_text, call
// push to carry the change to the control, and then look at the log, the control's blocks or the
// pixels.
struct GraphsAndOle : ::testing::Test {
  GraphLog kg;
  AsmRun* r = nullptr;
  HWND w = 0;
  ObInstId form = 0;
  // Records borrowed from the run, in the order of the Control enum; the fixture frees none of
  // them.
  std::vector<FnCtlParams*> c;
  void SetUp() override {
    // Checked before anything else, because the next line calls through one of the pointers. If
    // this fails, r is still null and TearDown copes with that.
    ASSERT_TRUE(kg.log && kg.clear);
    kg.clear();
    r = new AsmRun(kApp);
    // The entry has to exist before the window is created, since the sheet reads its stored item
    // while it is being made.
    ASSERT_TRUE(write_entry(r->lib, "charts.bin", items({"first", "second", "third item", "fourth"})));
    r->fn->runActive = 1;
    form = r->create("charts");
    ASSERT_EQ(fn_window_create(r->engine, form, 0), 1);
    w = r->window_of(form);
    c = r->controls(w);
    ASSERT_EQ(c.size(), 3u);
    // Paints at once instead of waiting for a paint message, so the first drawing calls are in the
    // log when the test body starts.
    RedrawWindow(w, nullptr, 0, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    wintest::pump();
  }
  void TearDown() override {
    // The window is closed while its engine still exists; the run that owns the engine goes after
    // it.
    if (r) fn_window_close_all(r->engine, 1);
    delete r;
  }
  // A graph and an OLE control both keep their kvgraph handle in the first 32 bits of the extra
  // block. It is read afresh on each call, so a released graph gives 0 and a control made again
  // gives its new handle.
  uint32_t handle(Control k) const { return *static_cast<uint32_t*>(c[k]->extraBlock); }
  // The handle in decimal, as the log writes it. A test that expects a destroy line must save this
  // before the release or the close.
  std::string h(Control k) const { return std::to_string(handle(k)); }
  // This and extra() cast without a check and fit the graph alone; the OLE controls have a block
  // type of their own.
  FnGraphBlock* block() const { return static_cast<FnGraphBlock*>(c[kGraph]->classBlock); }
  FnGraphExtra* extra() const { return static_cast<FnGraphExtra*>(c[kGraph]->extraBlock); }
  // Changes the object's field and nothing else; the control, its blocks and kvgraph learn of it
  // when push is called.
  void set_int(ObInstId o, uint16_t field, int16_t value) {
    OB_SET_INT_FIELD(r->ob, OB_INST_SLOT(o), OB_INST_GROUP(o), field, value);
  }
  void set_text(ObInstId o, uint16_t field, const std::string& s) {
    // The field gets a duplicate made in the run's storage, so a temporary string may be passed.
    OB_SET_PTR_FIELD(r->ob, o, field, KVSTG_STRDUP(r->storage, s.c_str(), 0));
  }
  void push(ObInstId o, uint16_t field) {
    // The update is expected to report 1 even where it has nothing to do, as for a field without a
    // row or a graph that was released. The pump then lets a pending repaint happen, so that a
    // test can count the drawing calls right away.
    EXPECT_EQ(FN_FIELDUPDATE(r->engine, o, field), 1);
    wintest::pump();
  }
  // The client pixels of a control as the screen shows them.
  std::vector<COLORREF> pixels(Control k) {
    HWND b = c[k]->window;
    RECT rc;
    GetClientRect(b, &rc);
    // Row by row from the top left, with the values as GetPixel gives them. They serve to compare
    // two pictures of the same control, not to be matched with a colour constant; at() masks its
    // value for that.
    std::vector<COLORREF> v;
    HDC dc = GetDC(b);
    for (int y = 0; y < rc.bottom; ++y)
      for (int x = 0; x < rc.right; ++x) v.push_back(GetPixel(dc, static_cast<int16_t>(x), static_cast<int16_t>(y)));
    ReleaseDC(b, dc);
    return v;
  }
  COLORREF at(Control k, int x, int y) {
    HDC dc = GetDC(c[k]->window);
    // The mask drops the top byte, leaving the plain RGB value that the tests compare with.
    COLORREF p = GetPixel(dc, static_cast<int16_t>(x), static_cast<int16_t>(y)) & 0xFFFFFF;
    ReleaseDC(c[k]->window, dc);
    return p;
  }
  void redraw(Control k) {
    RedrawWindow(c[k]->window, nullptr, 0, RDW_INVALIDATE | RDW_UPDATENOW);
    wintest::pump();
  }
  // Calls the owner-draw routine directly, without a message, and draws on the control's own
  // client area, so the effect can be read back with at(). The result is 1 when the item was drawn
  // and 0 when it was left to the default processing.
  int16_t draw_item(Control k, UINT action, UINT state) {
    HWND b = c[k]->window;
    DRAWITEMSTRUCT item = {};
    item.CtlType = ODT_BUTTON;
    item.itemAction = action;
    item.itemState = state;
    item.hwndItem = b;
    item.hDC = GetDC(b);
    GetClientRect(b, &item.rcItem);
    int16_t drawn = fn_ownerdraw_item(&item);
    ReleaseDC(b, item.hDC);
    return drawn;
  }
};

TEST_F(GraphsAndOle, AGraphIsMadeFromItsDescriptionAndDrawnByKvgraph) {
  ASSERT_NE(handle(kGraph), 0u);
  RECT rc;
  GetClientRect(c[kGraph]->window, &rc);
  // Type 3, the control's size, the rotation of -1 passed as 0 with the flag.
  EXPECT_TRUE(kg.has("5 " + h(kGraph) + " type 3 size " + std::to_string(rc.right) + "x" + std::to_string(rc.bottom) +
                     " flags 1 title Sales"))
      << kg.text();
  EXPECT_TRUE(kg.has("3 " + h(kGraph) + " 0 0 " + std::to_string(rc.right) + " " + std::to_string(rc.bottom)))
      << kg.text();
  // kvgraph's mark is on the screen: its background and its first bar.
  int bar = rc.right / 7;
  // The mark is probed in sevenths of the width. With a width of 700 the bar is 100, so the
  // background is read at x 50, half way down, and the first bar at x 150, three pixels above the
  // bottom.
  EXPECT_EQ(at(kGraph, bar / 2, rc.bottom / 2), KG_MARK_GRAPH_BACK);
  EXPECT_EQ(at(kGraph, bar + bar / 2, rc.bottom - 3), KG_MARK_GRAPH_BAR);
  // ODA_SELECT is left to the default processing; a focus rectangle with the flag.
  EXPECT_EQ(draw_item(kGraph, ODA_SELECT, 0), 0);
  EXPECT_EQ(draw_item(kGraph, ODA_DRAWENTIRE, ODS_FOCUS), 1);
  // Thirty rows well below the corner are looked at in columns 1 and 0. A focus rectangle is
  // dotted, so more than 5 differing rows are enough in column 1, while column 0 must not differ
  // at all; that fixes the inset at exactly one pixel.
  int focus = 0, outside = 0;
  for (int y = 10; y < 40; ++y) {
    focus += at(kGraph, 1, y) != KG_MARK_GRAPH_BACK;
    outside += at(kGraph, 0, y) != KG_MARK_GRAPH_BACK;
  }
  EXPECT_GT(focus, 5) << "the focus rectangle one pixel in";
  EXPECT_EQ(outside, 0);
  // The picture is for people to look at; the test checks that it could be written, not what it
  // shows. Without the variable it goes to the current directory.
  const char* b = getenv("KV_BUILD_DIR");
  std::string png = std::string(b ? b : ".") + "/fn_graph_ole.png";
  HDC dc = GetDC(w);
  EXPECT_TRUE(w16::dc_write_png(dc, png.c_str()));
  ReleaseDC(w, dc);
}

TEST_F(GraphsAndOle, AGraphWithItsBorderFlagGetsTheInnerEdgeOfItsBorderStyle) {
  ObInstId o = c[kGraph]->object;
  RECT rc;
  GetClientRect(c[kGraph]->window, &rc);
  auto left_edge = [&] {
    // A window DC rather than a client DC, so x 0 is the outermost column of the control, border
    // included.
    HDC dc = GetWindowDC(c[kGraph]->window);
    COLORREF p = GetPixel(dc, 0, static_cast<int16_t>(rc.bottom / 2)) & 0xFFFFFF;
    ReleaseDC(c[kGraph]->window, dc);
    return p;
  };
  // The style is set first and alone, to show that field 30 has no visible effect until field 12
  // switches the border on.
  set_int(o, 30, 1);
  push(o, 30);
  redraw(kGraph);
  EXPECT_EQ(left_edge(), KG_MARK_GRAPH_BACK) << "no border flag: no edge of its own";
  set_int(o, 12, 1);
  push(o, 12);
  redraw(kGraph);
  EXPECT_EQ(left_edge(), GetSysColor(COLOR_BTNFACE) & 0xFFFFFF);
}

TEST_F(GraphsAndOle, AGraphWithoutItsGraphShowsTheDottedPlaceholder) {
  // Saved before the release, which sets the handle to 0; the destroy line in the log names the
  // old one.
  std::string was = h(kGraph);
  kg.clear();
  fn_ctl_release_object(c[kGraph]);
  EXPECT_EQ(handle(kGraph), 0u);
  EXPECT_TRUE(kg.has("6 " + was)) << kg.text();
  redraw(kGraph);
  RECT rc;
  GetClientRect(c[kGraph]->window, &rc);
  int frame = 0, other = 0;
  // Each pixel of the top row goes to one of the two counts. Both must pass a third of the width,
  // so a solid line fails on the second and a missing line on the first.
  for (int x = 0; x < rc.right; ++x) at(kGraph, x, 0) == GetSysColor(COLOR_WINDOWFRAME) ? ++frame : ++other;
  EXPECT_GT(frame, rc.right / 3);
  EXPECT_GT(other, rc.right / 3) << "dotted, not solid";
  EXPECT_EQ(kg.count("3"), 0) << "nothing is drawn by kvgraph without a graph";
}

TEST_F(GraphsAndOle, ATitleWaitsForTheGraphAndThenReachesRecordKvgraphAndScreen) {
  // The first half has no graph: the new title is stored in the object, but the record's text, the
  // log and the pixels must all stay as they were.
  fn_ctl_release_object(c[kGraph]);
  redraw(kGraph);
  std::vector<COLORREF> before = pixels(kGraph);
  kg.clear();
  set_text(c[kGraph]->object, 19, "Costs");
  push(c[kGraph]->object, 19);
  EXPECT_STREQ(c[kGraph]->text, "Sales");
  EXPECT_EQ(kg.text(), "");
  EXPECT_EQ(pixels(kGraph), before);
  // With a graph: the record, kvgraph and the screen follow.
  FN_OWNERINIT(c[kGraph], r->engine);
  ASSERT_NE(handle(kGraph), 0u);
  redraw(kGraph);
  // The earlier picture showed the placeholder, which would differ from any graph. A new one is
  // taken so that the last check sees the change of title alone.
  before = pixels(kGraph);
  kg.clear();
  set_text(c[kGraph]->object, 19, "Quarterly");
  push(c[kGraph]->object, 19);
  EXPECT_STREQ(c[kGraph]->text, "Quarterly");
  EXPECT_TRUE(kg.has("10 " + h(kGraph) + " Quarterly")) << kg.text();
  EXPECT_EQ(kg.count("3"), 1) << "repainted";
  EXPECT_NE(pixels(kGraph), before) << "the new title is on the screen";
}

TEST_F(GraphsAndOle, ScriptAssignmentsOfTheTitleAndAnAxisLabelReachKvgraphAndTheScreen) {
  r->use_real_scripts();
  std::vector<COLORREF> before = pixels(kGraph);
  kg.clear();
  // No push here: the assignment inside the script must bring the update about by itself.
  ASSERT_EQ(r->run(form, "retitle"), 0);
  // Lets the repaint happen before the pixels are compared. The second script needs no pump, since
  // just the block and the log are checked after it.
  wintest::pump();
  EXPECT_STREQ(c[kGraph]->text, "Profit");
  EXPECT_TRUE(kg.has("10 " + h(kGraph) + " Profit")) << kg.text();
  EXPECT_NE(pixels(kGraph), before);
  // A field of its category axis: the axis block follows.
  kg.clear();
  ASSERT_EQ(r->run(form, "relabel"), 0);
  // The script changed a sub-object, not the graph's own object, yet the graph's block holds the
  // new label; code 0 in the log line is the category axis.
  EXPECT_STREQ(block()->axis25.label, "Months");
  EXPECT_TRUE(kg.has("127 " + h(kGraph) + " 0 Months")) << kg.text();
}

TEST_F(GraphsAndOle, GraphSettingsAreStoredAndPassedOnlyWithAGraph) {
  ObInstId o = c[kGraph]->object;
  const std::string g = h(kGraph);
  // What is stored and what is passed can differ. 0x01FF is kept whole in the block but passed as
  // -1, the value of its low byte FF read as signed; a 20 in field 13 is kept as 20 but passed as
  // 0, while 5 goes through unchanged. The rows run in order, so the checks after the loop see the
  // last value of a field: 20 for field 13, not 5.
  struct Case {
    uint16_t field;
    int16_t value;
    std::string line;  // the kvgraph call, "" for none
  } cases[] = {{12, 0x01FF, "41 " + g + " -1"}, {13, 5, "7 " + g + " 5"},    {13, 20, "7 " + g + " 0"},
               {17, 30, "43 " + g + " 30"},     {18, 45, "44 " + g + " 45"}, {21, 1, "64 " + g + " 1"},
               {22, 2, "65 " + g + " 2"},       {23, 3, "66 " + g + " 3"},   {24, 4, "67 " + g + " 4"},
               {28, 1, "144 " + g + " 1"},      {31, 0, ""},                 {32, 2, "182 " + g + " 2"},
               {33, 3, "184 " + g + " 3"},      {8, 1, ""},                  {20, 1, ""}};
  for (const Case& k : cases) {
    kg.clear();
    set_int(o, k.field, k.value);
    push(o, k.field);
    if (k.line.empty())
      EXPECT_EQ(kg.count(std::to_string(k.field)), 0) << k.field;
    else
      EXPECT_TRUE(kg.has(k.line)) << k.field << ": " << kg.text();
  }
  FnGraphBlock* b = block();
  EXPECT_EQ(wintest::v(b->field12), 0x01FF);
  EXPECT_EQ(wintest::v(b->field13), 20);
  EXPECT_EQ(wintest::v(b->field17), 30);
  EXPECT_EQ(wintest::v(b->field24), 4);
  EXPECT_EQ(wintest::v(b->field31), 0);
  EXPECT_EQ(wintest::v(b->field33), 3);
  // Colours go mapped: the window-text system colour as its RGB.
  kg.clear();
  // The record keeps the colour code as the object has it, and only the value handed to kvgraph is
  // mapped. Storing the mapped colour in the record would fail the check of textColor.
  OB_SET_LONG_FIELD(r->ob, OB_INST_SLOT(o), OB_INST_GROUP(o), 14, 0x02000000);
  push(o, 14);
  EXPECT_TRUE(kg.has("13 " + g + " " + std::to_string(fn_color_map(0x02000000)))) << kg.text();
  EXPECT_EQ(wintest::v(c[kGraph]->textColor), 0x02000000u);
  // Without a graph nothing is stored or passed.
  fn_ctl_release_object(c[kGraph]);
  kg.clear();
  // The object now says 60, but the block must still hold the 30 left by the table above.
  set_int(o, 17, 60);
  push(o, 17);
  EXPECT_EQ(wintest::v(block()->field17), 30);
  EXPECT_EQ(kg.text(), "");
}

TEST_F(GraphsAndOle, TheTwelveSubObjectSlotsReachKvgraphWithTheirCodes) {
  const std::string g = h(kGraph);
  // Slots 2, 5 and 8 are axes, passed by ordinal 127 with the text in field 0; the other nine are
  // texts, passed by ordinal 131 with the text in field 12. Slot 5, for example, gets "slot 5" in
  // field 0, which must give the line "127 <graph> 1 slot 5" and then show in axis26.label.
  struct Case {
    uint16_t slot;
    const char* ordinal;
    int code;
  } cases[] = {{0, "131", 1}, {1, "131", 8}, {2, "127", 0}, {3, "131", 5},  {4, "131", 2},  {5, "127", 1},
               {6, "131", 6}, {7, "131", 3}, {8, "127", 2}, {9, "131", 7}, {10, "131", 3}, {11, "131", 9}};
  for (const Case& k : cases) {
    ObInstId sub = extra()->subObjects[k.slot];
    // A slot number of -1 means no object; setting a field on it would make the row meaningless,
    // so the test stops here.
    ASSERT_NE(OB_INST_SLOT(sub), -1) << k.slot;
    bool axis = std::string(k.ordinal) == "127";
    std::string text = "slot " + std::to_string(k.slot);
    kg.clear();
    set_text(sub, axis ? 0 : 12, text);
    push(sub, axis ? 0 : 12);
    EXPECT_TRUE(kg.has(std::string(k.ordinal) + " " + g + " " + std::to_string(k.code) + " " + text))
        << k.slot << ": " << kg.text();
    EXPECT_EQ(kg.count("3"), 1) << "the graph is repainted";
  }
  // The blocks were read again.
  FnGraphBlock* b = block();
  // One sample of each place a sub-object's data can land: a text of the graph, an axis label, a
  // text nested in an axis, and the last slot.
  EXPECT_STREQ(b->text20.text12, "slot 0");
  EXPECT_STREQ(b->axis26.label, "slot 5");
  EXPECT_STREQ(b->axis27.text20.text12, "slot 10");
  EXPECT_STREQ(b->text34.text12, "slot 11");
  // Without a graph a sub-object change does nothing.
  fn_ctl_release_object(c[kGraph]);
  kg.clear();
  set_text(extra()->subObjects[0], 12, "later");
  push(extra()->subObjects[0], 12);
  EXPECT_EQ(kg.text(), "");
  EXPECT_STREQ(block()->text20.text12, "slot 0");
}

TEST_F(GraphsAndOle, AnOleControlGetsItsObjectSettingsAndTheThirdStoredItem) {
  ASSERT_NE(handle(kSheet), 0u);
  // The sheet's script values 1, 2, 3 and 4 are each different, so a setting passed under the
  // wrong ordinal would be noticed.
  const std::string s = h(kSheet);
  // No application object: the product name; the object name its class's.
  EXPECT_TRUE(kg.has("527 " + s + " Kolvane|sheet")) << kg.text();
  EXPECT_TRUE(kg.has("536 " + s + " 1"));
  EXPECT_TRUE(kg.has("574 " + s + " 2"));
  EXPECT_TRUE(kg.has("573 " + s + " 3"));
  EXPECT_TRUE(kg.has("575 " + s + " 4"));
  std::string text = kg.text();
  // The order of the calls counts too: activation goes before the display type, and the display
  // name before the aspect.
  EXPECT_LT(text.find("536 " + s), text.find("574 " + s));
  EXPECT_LT(text.find("573 " + s), text.find("575 " + s));
  // Field 25 is 2: the third item; the object handle in field 10.
  EXPECT_TRUE(kg.has("585 " + s + " 10 third item")) << text;
  ObInstId o = c[kSheet]->object;
  EXPECT_EQ(static_cast<uint32_t>(OB_GET_LONG_FIELD(r->ob, OB_INST_SLOT(o), OB_INST_GROUP(o), 10)), handle(kSheet));
  // The other control: its document name, no stored data.
  EXPECT_TRUE(kg.has("527 " + h(kReport) + " Kolvane|Quarter report")) << text;
  EXPECT_FALSE(kg.has("585 " + h(kReport)));
  // Drawn by kvgraph; ODA_SELECT left alone.
  RECT rc;
  GetClientRect(c[kSheet]->window, &rc);
  EXPECT_TRUE(kg.has("537 " + s + " 0 0 " + std::to_string(rc.right) + " " + std::to_string(rc.bottom))) << text;
  EXPECT_EQ(at(kSheet, 10, rc.bottom / 2), KG_MARK_OLE_BACK);
  EXPECT_EQ(draw_item(kSheet, ODA_SELECT, 0), 0);
  // Closing the window destroys both objects and the graph.
  std::string graph = h(kGraph), report = h(kReport);
  kg.clear();
  fn_window_close_all(r->engine, 1);
  EXPECT_TRUE(kg.has("528 " + s)) << kg.text();
  EXPECT_TRUE(kg.has("528 " + report));
  EXPECT_TRUE(kg.has("6 " + graph));
}

TEST_F(GraphsAndOle, AStoredEntryThatIsBadMissingOrTooShortLeavesTheObjectEmpty) {
  ObInstId o = c[kSheet]->object;
  // The expected tail is the length and then the bytes, so an empty item gives " 0 " with nothing
  // after the blank and is not the same as no call. The bad entries are built with an explicit
  // size to keep their zero bytes: \x40 announces 64 bytes where 2 follow, and \x01\0 is half a
  // length. In both, item 0 is sound and is still refused, since the whole entry has to be well
  // formed.
  struct Case {
    const char* what;
    std::string entry;  // "" writes no new entry
    const char* owner;
    int16_t index;
    std::string expect;  // the 585 line's tail, "" for none
  } cases[] = {
      {"the first item", items({"a", "bb"}), "charts", 0, " 1 a"},
      {"the last item", items({"a", "bb"}), "CHARTS.X", 1, " 2 bb"},
      {"an empty item", items({"a", ""}), "charts", 1, " 0 "},
      {"past the last item", items({"a", "bb"}), "charts", 2, ""},
      {"a negative index", items({"a", "bb"}), "charts", -1, ""},
      {"a length past the end", items({"a"}) + std::string("\x40\0\0\0xy", 6), "charts", 0, ""},
      {"a cut-off length", items({"a"}) + std::string("\x01\0", 2), "charts", 0, ""},
      {"a huge length", std::string("\xFF\xFF\xFF\xFF", 4), "charts", 0, ""},
      {"an owner that is no group of the class", items({"a"}), "other", 0, ""},
      {"no owner", items({"a"}), "", 0, ""},
  };
  for (const Case& k : cases) {
    ASSERT_TRUE(write_entry(r->lib, "charts.bin", k.entry)) << k.what;
    set_text(o, 24, k.owner);
    set_int(o, 25, k.index);
    kg.clear();
    // Makes the object anew from the fields just set, without a push. The handle is read after
    // this call, because it belongs to the new object; it must be there even when no item could be
    // loaded.
    FN_OWNERINIT(c[kSheet], r->engine);
    ASSERT_NE(handle(kSheet), 0u) << k.what;
    if (k.expect.empty())
      EXPECT_EQ(kg.count("585"), 0) << k.what << ": " << kg.text();
    else
      EXPECT_TRUE(kg.has("585 " + h(kSheet) + k.expect)) << k.what << ": " << kg.text();
  }
  // A missing entry: the object stays empty too, and nothing is reported.
  set_text(o, 24, "absent");
  kg.clear();
  FN_OWNERINIT(c[kSheet], r->engine);
  EXPECT_NE(handle(kSheet), 0u);
  EXPECT_EQ(kg.count("585"), 0);
}

TEST_F(GraphsAndOle, StoredItemsAreFoundOnlyWhereEveryLengthFits) {
  // 20 bytes: 4 + 3 for "one", 4 for the empty item, 4 + 5 for "three". Item 2 therefore has its
  // length at offset 11 and its text at 15.
  std::string good = items({"one", "", "three"});
  auto find = [](const std::string& s, int16_t index, uint32_t* n) {
    return fn_olectl_stored_item(reinterpret_cast<const uint8_t*>(s.data()), static_cast<uint32_t>(s.size()), index, n);
  };
  // Starts at a value no item has, so a call that left it alone would be noticed.
  uint32_t n = 99;
  const uint8_t* p = find(good, 2, &n);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(p), n), "three");
  // An empty item is found, with a pointer and length 0; a null pointer is kept for an item that
  // does not exist or an entry that is malformed.
  EXPECT_NE(find(good, 1, &n), nullptr);
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(find(good, 3, &n), nullptr);
  EXPECT_EQ(find(good + "x", 0, &n), nullptr) << "bytes left over";
  EXPECT_EQ(find(good.substr(0, good.size() - 1), 0, &n), nullptr) << "the last item cut short";
  EXPECT_EQ(find("", 0, &n), nullptr);
  EXPECT_EQ(fn_olectl_stored_item(nullptr, 4, 0, &n), nullptr);
}

TEST_F(GraphsAndOle, OleSettingsFocusAndDocumentNameArePushed) {
  ObInstId o = c[kSheet]->object;
  const std::string s = h(kSheet);
  struct Case {
    uint16_t field;
    int16_t value;
    const char* ordinal;
  } cases[] = {{21, 7, "574"}, {22, 8, "573"}, {23, 9, "575"}};
  for (const Case& k : cases) {
    kg.clear();
    set_int(o, k.field, k.value);
    push(o, k.field);
    EXPECT_TRUE(kg.has(std::string(k.ordinal) + " " + s + " " + std::to_string(k.value))) << kg.text();
  }
  auto* b = static_cast<FnOleBlock*>(c[kSheet]->classBlock);
  EXPECT_EQ(wintest::v(b->display1), 7);
  EXPECT_EQ(wintest::v(b->display3), 9);
  kg.clear();
  set_text(o, 26, "Annual report");
  push(o, 26);
  EXPECT_TRUE(kg.has("596 " + s + " Annual report")) << kg.text();
  set_int(o, 17, 0);
  push(o, 17);
  EXPECT_EQ(wintest::v(b->focusRect), 0);
  // Fields without a row call nothing.
  kg.clear();
  // Among these are the data owner and index. Changing them in a running window must not make the
  // object again, hence no line of 527.
  for (uint16_t field : {10, 18, 24, 25}) push(o, field);
  EXPECT_EQ(kg.count("5"), 0);
  EXPECT_EQ(kg.count("527"), 0);
}

TEST_F(GraphsAndOle, TheContainerNameComesFromTheApplicationElseTheProduct) {
  // Field 10 of the application object comes first, then field 0, then the product name; the steps
  // below climb that order from the bottom.
  char name[129];
  fn_olectl_container_name(r->engine, name, sizeof name);
  EXPECT_STREQ(name, "Kolvane");
  ObInstId app = r->create("demo", OB_SYSCLS_APPLICATION);
  r->fn->appInstance = app;
  fn_olectl_container_name(r->engine, name, sizeof name);
  EXPECT_STREQ(name, "Demo") << "field 0 while field 10 is empty";
  set_text(app, 10, "Demo sheets");
  fn_olectl_container_name(r->engine, name, sizeof name);
  EXPECT_STREQ(name, "Demo sheets");
  // Cut to the room given.
  char small[5];
  fn_olectl_container_name(r->engine, small, sizeof small);
  EXPECT_STREQ(small, "Demo");
  // Without a run: the product name.
  r->fn->runActive = 0;
  fn_olectl_container_name(r->engine, name, sizeof name);
  EXPECT_STREQ(name, "Kolvane");
  r->fn->runActive = 1;
  // An object made now carries the application's name.
  kg.clear();
  FN_OWNERINIT(c[kReport], r->engine);
  EXPECT_TRUE(kg.has("527 " + h(kReport) + " Demo sheets|Quarter report")) << kg.text();
  // Puts back the value for no application object, so the window is closed with the run as SetUp
  // left it.
  r->fn->appInstance = OB_INST_ID(OB_NO_GROUP, -1);
}

}  // namespace
