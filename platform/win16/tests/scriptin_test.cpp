/*
 * Plays input scripts into small window programs and checks the script's result against what the
 * programs recorded. orders_main and opener_main run on tasks of their own: they build their
 * windows, pump messages until the frame is destroyed and return a fixed number that task_join
 * hands back. Their window procedures write to g_prog and g_modal, which a test resets before it
 * starts the task and reads after the join. Such a script must therefore end by closing the frame,
 * or the join would not return. The other tests need no such program and look at errors, window
 * names, added steps and pictures.
 */
#include <gtest/gtest.h>
#include <dirent.h>
#include <stdio.h>
#include <string.h>
#include <fstream>
#include <string>
#include <vector>
#include "control_support.h"
#include "kvtest.h"
#include "win16/desktop_testhooks.h"
#include "win16/listctl.h"
#include "win16/menu.h"
#include "win16/scriptin.h"
#include "win16/testhooks.h"
#include "win16/user.h"

namespace {

// What the program saw.
struct Program {
  // Ids from WM_COMMAND in the order they came, from the button as well as the menu.
  std::vector<WORD> commands;
  std::vector<int> answers;
  std::string typed;
  std::vector<UINT> clicks;   // WM_LBUTTONDOWN, WM_RBUTTONDBLCLK... on the frame
  HWND frame = 0, edit = 0;
};
Program g_prog;

LRESULT frame_proc(HWND h, UINT m, WPARAM w, LPARAM l) {
  switch (m) {
    case WM_COMMAND:
      // The high word of lParam is the notification code. It is 0 for a menu command and also for
      // BN_CLICKED, so the OK button gets past this test.
      if (HIWORD(l) != 0) return 0;  // the edit's notifications
      g_prog.commands.push_back(w);
      // MessageBox returns only once it has an answer, so the script gives its msgbox step before
      // the menu step that leads here.
      if (w == 200) g_prog.answers.push_back(MessageBox(h, "Save?", "Orders", MB_YESNO));
      if (w == 201) {
        // The edit is destroyed together with its parent, so its text has to be read first.
        g_prog.typed = ctltest::text_of(g_prog.edit);
        DestroyWindow(h);
      }
      return 0;
    // Only clicks on the frame's own area arrive here; those on the edit or the button go to these
    // child windows.
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
      g_prog.clicks.push_back(m);
      return 0;
    case WM_DESTROY: PostQuitMessage(0); return 0;
  }
  return DefWindowProc(h, m, w, l);
}

// A program on a task of its own: a frame "Orders" with an edit (101), a
// button (1) and a menu bar command 200 and 201.
int orders_main() {
  WNDCLASS wc{};
  // This function runs many times in one process, so the class is registered only when it is not
  // there yet.
  if (!GetClassInfo(1, "OrdersFrame", &wc)) {
    wc.lpfnWndProc = frame_proc;
    wc.hInstance = 1;
    // Without this style the second press of a double click would arrive as another
    // WM_LBUTTONDOWN.
    wc.style = CS_DBLCLKS;
    wc.lpszClassName = "OrdersFrame";
    RegisterClass(&wc);
  }
  HMENU bar = CreateMenu();
  AppendMenu(bar, MF_STRING, 200, "&Save");
  AppendMenu(bar, MF_STRING, 201, "E&xit");
  HWND f = CreateWindow("OrdersFrame", "Orders", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 400, 300, 0, bar, 1, 0);
  g_prog.frame = f;
  g_prog.edit = CreateWindow("edit", "", WS_CHILD | WS_VISIBLE | WS_BORDER, 10, 10, 200, 24, f, 101, 1, 0);
  CreateWindow("button", "OK", WS_CHILD | WS_VISIBLE, 10, 50, 80, 24, f, 1, 1, 0);
  MSG m;
  // GetMessage returns 0 for the WM_QUIT that WM_DESTROY posts, which ends the loop.
  while (GetMessage(&m, 0, 0, 0)) {
    TranslateMessage(&m);
    DispatchMessage(&m);
  }
  return 5;
}

}  // namespace

TEST(ScriptedInput, PlaysKeysClicksMenusAndAnswersIntoARunningProgram) {
  g_prog = Program{};
  // Answers left over from another test would otherwise be used before this script's NO.
  w16::msgbox_clear_answers();
  HTASK t = w16::task_start(orders_main);
  ASSERT_NE(t, 0);
  // BACK removes the "!" and SHIFT+1 types it again, so the text ends as it was typed. Captions
  // and class names are given in different cases on purpose, since both match without regard to
  // case.
  w16::ScriptResult r = w16::script_run(R"(# a person at work
wait "Orders"
click "Orders"/101
type Hello, World!
keys BACK SHIFT+1
button "orders"/1
click <OrdersFrame> 300 200 right
click <ordersframe> 300 150 double
msgbox NO
menu "Orders" 200
menu @active 201
)");
  EXPECT_EQ(r.line, 0) << r.error;
  EXPECT_EQ(w16::task_join(t), 5);
  EXPECT_EQ(g_prog.typed, "Hello, World!");
  EXPECT_EQ(g_prog.commands, (std::vector<WORD>{1, 200, 201}));
  EXPECT_EQ(g_prog.answers, std::vector<int>{IDNO});
  // The right click is one message; the double click is a press followed by WM_LBUTTONDBLCLK.
  EXPECT_EQ(g_prog.clicks, (std::vector<UINT>{WM_RBUTTONDOWN, WM_LBUTTONDOWN, WM_LBUTTONDBLCLK}));
}

TEST(ScriptedInput, AFailingStepEndsTheScriptWithItsLine) {
  struct Case {
    const char* script;
    int line;
    const char* error;
  } cases[] = {
      {"\n# nothing\njump 3\n", 3, "unknown step jump"},
      {"wait \"No such window\" 20\n", 1, "no window \"No such window\""},
      {"keys CTRL+NOPE\n", 1, "no such key: NOPE"},
      {"msgbox PERHAPS\n", 1, "no such answer: PERHAPS"},
      {"popup x\n", 1, "not a number: x"},
      {"dialog dance\n", 1, "unknown dialog step dance"},
      {"click\n", 1, "too few words for click"},
      {"pause -5\n", 1, "a negative pause"},
  };
  for (const Case& c : cases) {
    w16::ScriptResult r = w16::script_run(c.script);
    EXPECT_EQ(r.line, c.line) << c.script;
    EXPECT_EQ(r.error, c.error) << c.script;
  }
  // A file that cannot be read has no failing line, and 0 means success, so the result is -1.
  EXPECT_EQ(w16::script_run_file("/nonexistent/script.txt").line, -1);
}

namespace {
std::vector<std::vector<std::string>> g_words;
// Receives the words after the step's name. Returning false stops the script, and the text put in
// error becomes the script's error.
bool note_step(const std::vector<std::string>& words, std::string* error) {
  g_words.push_back(words);
  if (words.empty()) {
    *error = "nothing to note";
    return false;
  }
  return true;
}
}  // namespace

TEST(ScriptedInput, FilesWindowNamesAndStepsOfOtherParts) {
  kvtest::TempDir dir;
  std::string path = dir.file("steps.txt");
  std::ofstream(path) << "note a \"b c\"\r\nnote\n";
  g_words.clear();
  // Registered as "Note" but written "note" in the file: step names match in any case.
  w16::script_register_step("Note", note_step);
  w16::ScriptResult r = w16::script_run_file(path.c_str());
  EXPECT_EQ(r.line, 2);
  EXPECT_EQ(r.error, "nothing to note");
  // Quotes hold a word together and are passed on with it.
  EXPECT_EQ(g_words, (std::vector<std::vector<std::string>>{{"a", "\"b c\""}, {}}));
  // A null function takes the step away again, so that it does not stay for later tests.
  w16::script_register_step("note", nullptr);
  EXPECT_EQ(w16::script_run("note x\n").error, "unknown step note");
  // Names: a caption with a quote in it, a class, ids down the tree.
  HWND top = CreateWindow(desktest::logging_class(), "Say \"hi\"", WS_POPUP, 0, 0, 100, 100, 0, 0, 1, 0);
  HWND a = CreateWindow(desktest::logging_class(), "", WS_CHILD, 0, 0, 50, 50, top, 12, 1, 0);
  HWND b = CreateWindow(desktest::logging_class(), "", WS_CHILD, 0, 0, 10, 10, a, 3, 1, 0);
  // A quote inside a caption is written twice.
  EXPECT_EQ(w16::script_find_window("\"Say \"\"hi\"\"\""), top);
  // After the top-level window each number is a child's id, one level further down: 12 is a, and 3
  // is b inside it.
  EXPECT_EQ(w16::script_find_window("<DeskLog>/12/3"), b);
  EXPECT_EQ(w16::script_find_window("\"say \"\"HI\"\"\"/12"), a);
  EXPECT_EQ(w16::script_find_window("\"Say \"\"hi\"\"\"/13"), 0);
  // A name without its closing quote, or with neither quotes nor angle brackets, finds nothing.
  EXPECT_EQ(w16::script_find_window("\"unterminated"), 0);
  EXPECT_EQ(w16::script_find_window("plain"), 0);
  // The child windows a and b go with their parent.
  DestroyWindow(top);
  unsetenv("KV_SCRIPTED_INPUT");
  EXPECT_EQ(w16::script_autostart(), 0);  // no setting, nothing started
}

namespace {

// A program whose button opens a modal window: the click's handler runs a
// message loop of its own until "Modal" is gone, as a response window's
// opener does.  Its list box (102) and the modal window's buttons close it.
struct ModalProgram {
  std::vector<std::string> seen;  // what happened, in order
  HWND frame = 0;
};
ModalProgram g_modal;

LRESULT modal_proc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_COMMAND && HIWORD(l) == BN_CLICKED) {
    g_modal.seen.push_back("modal closed by " + std::to_string(w));
    // No quit message is posted on the way out: it would also end the opener's own loop, which
    // runs on the same task.
    DestroyWindow(h);
    return 0;
  }
  return DefWindowProc(h, m, w, l);
}

// Runs inside the opener's WM_COMMAND handler, so that message is not finished until the modal
// window is gone. The owner is disabled meanwhile and enabled again afterwards.
void run_modal(HWND owner) {
  HWND modal = CreateWindow("ModalBox", "Modal", WS_POPUP | WS_CAPTION | WS_VISIBLE, 50, 50, 200, 100, owner, 0, 1, 0);
  CreateWindow("button", "OK", WS_CHILD | WS_VISIBLE, 10, 10, 60, 24, modal, 1, 1, 0);
  EnableWindow(owner, FALSE);
  MSG m;
  // IsWindow comes first: once a dispatched click has destroyed the window, GetMessage could wait
  // for a message that never comes.
  while (IsWindow(modal) && GetMessage(&m, 0, 0, 0)) {
    TranslateMessage(&m);
    DispatchMessage(&m);
  }
  EnableWindow(owner, TRUE);
  g_modal.seen.push_back("modal loop ended");
}

LRESULT opener_proc(HWND h, UINT m, WPARAM w, LPARAM l) {
  switch (m) {
    case WM_COMMAND:
      if (w == 1 && HIWORD(l) == BN_CLICKED) {
        g_modal.seen.push_back("opening");
        run_modal(h);
      }
      if (w == 102 && HIWORD(l) == LBN_DBLCLK) {
        g_modal.seen.push_back("list double click");
        run_modal(h);
      }
      return 0;
    case WM_DESTROY: PostQuitMessage(0); return 0;
  }
  return DefWindowProc(h, m, w, l);
}

int opener_main() {
  WNDCLASS wc{};
  if (!GetClassInfo(1, "Opener", &wc)) {
    wc.lpfnWndProc = opener_proc;
    wc.hInstance = 1;
    wc.lpszClassName = "Opener";
    RegisterClass(&wc);
    // The same structure is reused for the second class, with only the procedure and the name
    // changed.
    wc.lpfnWndProc = modal_proc;
    wc.lpszClassName = "ModalBox";
    RegisterClass(&wc);
  }
  HWND f = CreateWindow("Opener", "Opener", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 400, 300, 0, 0, 1, 0);
  g_modal.frame = f;
  CreateWindow("button", "Open", WS_CHILD | WS_VISIBLE, 10, 10, 80, 24, f, 1, 1, 0);
  // LBS_NOTIFY makes the list box report LBN_DBLCLK to its parent; without it opener_proc would
  // not hear of the double click.
  HWND lb = CreateWindow("listbox", "", WS_CHILD | WS_VISIBLE | LBS_NOTIFY, 10, 50, 100, 40, f, 102, 1, 0);
  for (const char* s : {"a", "b", "c", "d", "e"}) SendMessage(lb, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
  MSG m;
  while (GetMessage(&m, 0, 0, 0)) {
    TranslateMessage(&m);
    DispatchMessage(&m);
  }
  return 7;
}

}  // namespace

// A button step whose click opens a modal window returns as a person's click
// would: the modal loop runs on the program's task, the next steps talk to
// the modal window.  So does a list step (an item scrolled into view first).
TEST(ScriptedInput, AClickThatOpensAModalWindowReturnsAtOnce) {
  g_modal = ModalProgram{};
  HTASK t = w16::task_start(opener_main);
  ASSERT_NE(t, 0);
  // The last step double-clicks at 8, 8 of the whole window, frame included, where the system menu
  // box is. That closes the window and lets the program end.
  w16::ScriptResult r = w16::script_run(R"(wait "Opener"
button "Opener"/1
wait "Modal"
button "Modal"/1
list "Opener"/102 4 double
wait "Modal"
button "Modal"/1
click "Opener" 8 8 frame double
)");
  EXPECT_EQ(r.line, 0) << r.error;
  EXPECT_EQ(w16::task_join(t), 7);
  // Each modal window is closed before its loop ends, though the handler that opened it was still
  // running: the button step had returned and the script had gone on.
  EXPECT_EQ(g_modal.seen, (std::vector<std::string>{"opening", "modal closed by 1", "modal loop ended",
                                                    "list double click", "modal closed by 1", "modal loop ended"}));
}

// Failures name the step and its line; clicks on what cannot take them fail.
TEST(ScriptedInput, AFailedStepNamesItselfAndItsLine) {
  ctltest::Parent p;
  HWND off = p.child("button", "Off", 0, 5);
  EnableWindow(off, FALSE);
  // The list box is left empty, so asking for item 3 must fail.
  p.child("listbox", "", 0, 6, 10, 50, 100, 40);
  struct Case {
    const char* script;
    int line;
    const char* step;
    const char* error;
  } cases[] = {
      {"wait \"Controls\"\n  button \"Controls\"/5\n", 2, "button \"Controls\"/5", "the control is disabled: \"Controls\"/5"},
      {"list \"Controls\"/6 3\n", 1, "list \"Controls\"/6 3", "no such list item: 3"},
      {"button \"Controls\"/77\n", 1, "button \"Controls\"/77", "no window \"Controls\"/77"},
      {"snap a/b\n", 1, "snap a/b", "a picture name is letters, digits, - and _: a/b"},
      {"snap\n", 1, "snap", "too few words for snap"},
  };
  w16::clock_use_virtual(1000);  // the waits for a window that never comes pass at once
  for (const Case& c : cases) {
    w16::ScriptResult r = w16::script_run(c.script);
    EXPECT_EQ(r.line, c.line) << c.script;
    // The step is reported without the blanks that indent it in the script.
    EXPECT_EQ(r.step, c.step) << c.script;
    EXPECT_EQ(r.error, c.error) << c.script;
  }
  w16::clock_use_real();
}

// Two clicks on one spot are a double click only when the step says double,
// or on the virtual clock when they come within the double-click time.
TEST(ScriptedInput, DoubleClicksComeFromTheScriptOrTheVirtualClock) {
  struct Case {
    bool virtual_clock;
    const char* script;
    std::vector<UINT> clicks;
  } cases[] = {
      {false, "click \"Orders\" 300 150\nclick \"Orders\" 300 150\n", {WM_LBUTTONDOWN, WM_LBUTTONDOWN}},
      {false, "click \"Orders\" 300 150 double\n", {WM_LBUTTONDOWN, WM_LBUTTONDBLCLK}},
      {true, "click \"Orders\" 300 150\nclick \"Orders\" 300 150\n", {WM_LBUTTONDOWN, WM_LBUTTONDBLCLK}},
      {true, "click \"Orders\" 300 150\npause 600\nclick \"Orders\" 300 150\n", {WM_LBUTTONDOWN, WM_LBUTTONDOWN}},
      {true, "click \"Orders\" 300 150\nclick \"Orders\" 300 150 double\n",
       {WM_LBUTTONDOWN, WM_LBUTTONDOWN, WM_LBUTTONDBLCLK}},
  };
  // In the last case the virtual clock would pair the first press of the double step with the
  // click before it; three messages with a single WM_LBUTTONDBLCLK show that it does not.
  for (const Case& c : cases) {
    g_prog = Program{};
    // Set before the task starts, so the whole run is on one clock.
    if (c.virtual_clock) w16::clock_use_virtual(5000);
    HTASK t = w16::task_start(orders_main);
    ASSERT_NE(t, 0);
    // Every case begins by waiting for the frame and ends with command 201, which destroys it so
    // that the join can return.
    std::string script = std::string("wait \"Orders\"\n") + c.script + "menu \"Orders\" 201\n";
    w16::ScriptResult r = w16::script_run(script);
    EXPECT_EQ(r.line, 0) << r.error;
    EXPECT_EQ(w16::task_join(t), 5);
    EXPECT_EQ(g_prog.clicks, c.clicks) << c.script;
    // Back to the real clock after each case, so that the next one chooses its own.
    w16::clock_use_real();
  }
}

// A snap step writes a picture of every visible top-level window, named
// after the step; without KV_SCREENSHOTS it writes nothing.
TEST(ScriptedInput, ASnapStepPicturesEveryTopLevelWindow) {
  kvtest::TempDir dir;
  HWND a = CreateWindow(desktest::logging_class(), "One", WS_OVERLAPPED | WS_VISIBLE, 0, 0, 100, 80, 0, 0, 1, 0);
  HWND b = CreateWindow(desktest::logging_class(), "Two", WS_OVERLAPPED | WS_VISIBLE, 20, 20, 60, 50, 0, 0, 1, 0);
  HWND hidden = CreateWindow(desktest::logging_class(), "Hidden", WS_OVERLAPPED, 0, 0, 60, 50, 0, 0, 1, 0);
  unsetenv("KV_SCREENSHOTS");
  EXPECT_EQ(w16::script_run("snap nothing\n").line, 0);
  setenv("KV_SCREENSHOTS", dir.path().c_str(), 1);
  w16::ScriptResult r = w16::script_run("snap after-typing_2\n");
  unsetenv("KV_SCREENSHOTS");
  EXPECT_EQ(r.line, 0) << r.error;
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.path().c_str())) {
    while (dirent* e = readdir(d))
      if (e->d_name[0] != '.') names.push_back(e->d_name);
    closedir(d);
  }
  // Looks for a file name that ends in the window's handle as four hex digits and the step's name,
  // such as "-00A4-after-typing_2.png" for handle 0xA4. Something must stand before that ending.
  auto has = [&](HWND h) {
    char tail[32];
    snprintf(tail, sizeof tail, "-%04X-after-typing_2.png", h);
    for (const std::string& n : names)
      if (n.size() > strlen(tail) && n.compare(n.size() - strlen(tail), std::string::npos, tail) == 0) return true;
    return false;
  };
  EXPECT_TRUE(has(a));
  EXPECT_TRUE(has(b));
  EXPECT_FALSE(has(hidden));
  // The count shows that the visible windows have one picture each and that nothing else was
  // written to the folder.
  EXPECT_EQ(names.size(), 2u);
  for (HWND h : {a, b, hidden}) DestroyWindow(h);
}
