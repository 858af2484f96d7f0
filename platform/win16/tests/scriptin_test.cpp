#include <gtest/gtest.h>
#include <fstream>
#include <string>
#include <vector>
#include "control_support.h"
#include "kvtest.h"
#include "win16/desktop_testhooks.h"
#include "win16/menu.h"
#include "win16/scriptin.h"
#include "win16/testhooks.h"
#include "win16/user.h"

namespace {

// What the program saw.
struct Program {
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
      if (HIWORD(l) != 0) return 0;  // the edit's notifications
      g_prog.commands.push_back(w);
      if (w == 200) g_prog.answers.push_back(MessageBox(h, "Save?", "Orders", MB_YESNO));
      if (w == 201) {
        g_prog.typed = ctltest::text_of(g_prog.edit);
        DestroyWindow(h);
      }
      return 0;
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
  if (!GetClassInfo(1, "OrdersFrame", &wc)) {
    wc.lpfnWndProc = frame_proc;
    wc.hInstance = 1;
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
  while (GetMessage(&m, 0, 0, 0)) {
    TranslateMessage(&m);
    DispatchMessage(&m);
  }
  return 5;
}

}  // namespace

TEST(ScriptedInput, PlaysKeysClicksMenusAndAnswersIntoARunningProgram) {
  g_prog = Program{};
  w16::msgbox_clear_answers();
  HTASK t = w16::task_start(orders_main);
  ASSERT_NE(t, 0);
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
  EXPECT_EQ(w16::script_run_file("/nonexistent/script.txt").line, -1);
}

namespace {
std::vector<std::vector<std::string>> g_words;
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
  w16::script_register_step("Note", note_step);
  w16::ScriptResult r = w16::script_run_file(path.c_str());
  EXPECT_EQ(r.line, 2);
  EXPECT_EQ(r.error, "nothing to note");
  EXPECT_EQ(g_words, (std::vector<std::vector<std::string>>{{"a", "\"b c\""}, {}}));
  w16::script_register_step("note", nullptr);
  EXPECT_EQ(w16::script_run("note x\n").error, "unknown step note");
  // Names: a caption with a quote in it, a class, ids down the tree.
  HWND top = CreateWindow(desktest::logging_class(), "Say \"hi\"", WS_POPUP, 0, 0, 100, 100, 0, 0, 1, 0);
  HWND a = CreateWindow(desktest::logging_class(), "", WS_CHILD, 0, 0, 50, 50, top, 12, 1, 0);
  HWND b = CreateWindow(desktest::logging_class(), "", WS_CHILD, 0, 0, 10, 10, a, 3, 1, 0);
  EXPECT_EQ(w16::script_find_window("\"Say \"\"hi\"\"\""), top);
  EXPECT_EQ(w16::script_find_window("<DeskLog>/12/3"), b);
  EXPECT_EQ(w16::script_find_window("\"say \"\"HI\"\"\"/12"), a);
  EXPECT_EQ(w16::script_find_window("\"Say \"\"hi\"\"\"/13"), 0);
  EXPECT_EQ(w16::script_find_window("\"unterminated"), 0);
  EXPECT_EQ(w16::script_find_window("plain"), 0);
  DestroyWindow(top);
  unsetenv("KV_SCRIPTED_INPUT");
  EXPECT_EQ(w16::script_autostart(), 0);  // no setting, nothing started
}
