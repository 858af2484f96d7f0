// Dialogs: templates (and cut ones), creation in dialog units, the modal
// loop with scripted steps and its fallbacks, DefDlgProc's defaults, the
// dialog keys and the calls by control id.
#include <gtest/gtest.h>
#include <string>
#include "control_support.h"
#include "win16/dialog.h"
#include "win16/dialog_testhooks.h"
#include "win16/kernel.h"
#include "win16/listctl.h"
#include "win16/resource.h"
#include "win16/screenshot.h"
#include "win16/testhooks.h"
#include "win16/user.h"

namespace {

using w16::DialogItemSpec;
using w16::DialogSpec;

// These ids are shared by the template, the queued steps and the checks. kDefault is 7, apart from
// IDOK (1) and IDCANCEL (2), so a dialog result shows which of the three push buttons ended it.
constexpr WORD kEdit = 101, kCheck = 102, kRadio1 = 103, kRadio2 = 104, kRadio3 = 105, kDefault = 7;

// The tests rely on the order of the items. The edit is the first tab stop, WS_GROUP on "One"
// opens the radio group and WS_GROUP on "OK" closes it, and kDefault stays last because one test
// drops it with pop_back. WS_VISIBLE is left out of the dialog style, so a test that needs a
// visible dialog adds it or shows the window.
DialogSpec sample_spec() {
  DialogSpec s;
  s.style = DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU;
  s.x = 10;
  s.y = 5;
  s.cx = 160;
  s.cy = 100;
  s.caption = "Sample";
  s.items = {
      {4, 4, 80, 10, 0xFFFF, WS_VISIBLE | SS_LEFT, "static", "&Name:", {}},
      {4, 16, 100, 12, kEdit, WS_VISIBLE | WS_TABSTOP | WS_BORDER, "edit", "start", {}},
      {4, 32, 80, 10, kCheck, WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX, "button", "Check", {}},
      {4, 44, 60, 10, kRadio1, WS_VISIBLE | WS_TABSTOP | WS_GROUP | BS_AUTORADIOBUTTON, "button", "One", {}},
      {4, 54, 60, 10, kRadio2, WS_VISIBLE | BS_AUTORADIOBUTTON, "button", "Two", {}},
      {4, 64, 60, 10, kRadio3, WS_VISIBLE | BS_AUTORADIOBUTTON, "button", "Three", {}},
      {110, 4, 40, 14, IDOK, WS_VISIBLE | WS_TABSTOP | WS_GROUP | BS_PUSHBUTTON, "button", "OK", {}},
      {110, 22, 40, 14, IDCANCEL, WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, "button", "Cancel", {}},
      {110, 40, 40, 14, kDefault, WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, "button", "Default", {}},
  };
  return s;
}

HGLOBAL to_global(const std::vector<BYTE>& bytes) {
  // An empty template still asks for one byte, because a moveable block of size zero is allocated
  // as a discarded one. The caller owns the block and frees it.
  HGLOBAL g = GlobalAlloc(GMEM_MOVEABLE, static_cast<DWORD>(bytes.size() ? bytes.size() : 1));
  if (!bytes.empty()) memcpy(GlobalLock(g), bytes.data(), bytes.size());
  GlobalUnlock(g);
  return g;
}

// What the test dialog procedure saw.
struct Seen {
  std::vector<UINT> messages;
  HWND init_focus = 0;
  LPARAM init_param = 0;
  // Read inside the dialog procedure before EndDialog, since the edit is gone once the modal call
  // has returned. Despite the name, Cancel and the default button fill it too.
  std::string text_at_ok;
  std::vector<WORD> commands;
  // When false, the procedure records a click and answers TRUE but leaves the dialog open. Tests
  // of the fallbacks and of modeless dialogs need that.
  bool end_on_commands = true;
};
// The dialog procedure is a plain function and can reach the running test only through this
// global. SetUp resets it, and a test that wants a fresh record for a second dialog assigns a new
// Seen itself.
Seen g_seen;

BOOL test_proc(HWND h, UINT m, WPARAM wp, LPARAM lp) {
  g_seen.messages.push_back(m);
  if (m == WM_INITDIALOG) {
    g_seen.init_focus = wp;
    g_seen.init_param = lp;
    // TRUE lets the dialog manager set the focus to the control passed in wParam.
    return TRUE;
  }
  // The high word of lParam is the notification code. BN_CLICKED is 0, so a command with an lParam
  // of 0 counts as a click as well, while edit notifications such as EN_CHANGE are passed over.
  if (m == WM_COMMAND && HIWORD(lp) == BN_CLICKED) {
    g_seen.commands.push_back(wp);
    if (!g_seen.end_on_commands) return TRUE;
    if (wp == IDOK || wp == IDCANCEL || wp == kDefault) {
      char buf[64];
      GetDlgItemText(h, kEdit, buf, sizeof buf);
      g_seen.text_at_ok = buf;
      EndDialog(h, static_cast<int16_t>(wp));
      return TRUE;
    }
  }
  return FALSE;
}

// The owner window is a member, so it exists before SetUp and outlives TearDown. The queue is
// cleared at both ends so that steps left by a failed test cannot answer a dialog of the next one.
struct DialogTest : ::testing::Test {
  ctltest::Parent owner;
  void SetUp() override {
    g_seen = Seen{};
    w16::dialog_clear_queue();
    w16::dialog_clear_log();
    w16::msgbox_clear_log();
  }
  void TearDown() override { w16::dialog_clear_queue(); }
  // Does not return until the dialog has ended, so steps must be queued beforehand. The answer is
  // the value given to EndDialog, or -1 when the dialog could not be made.
  int16_t run_modal(const DialogSpec& s, LPARAM param = 0) {
    HGLOBAL g = to_global(w16::dialog_template(s));
    int16_t r = DialogBoxIndirectParam(1, g, owner.h, test_proc, param);
    GlobalFree(g);
    return r;
  }
};

RECT rect_in(HWND parent, HWND h) {
  RECT r;
  GetWindowRect(h, &r);
  // Only the top left corner is converted to the parent's client coordinates; width and height are
  // the same in both systems and are added back to it.
  POINT p{r.left, r.top};
  ScreenToClient(parent, &p);
  return RECT{p.x, p.y, static_cast<int16_t>(p.x + r.right - r.left),
              static_cast<int16_t>(p.y + r.bottom - r.top)};
}

TEST_F(DialogTest, CreateLaysOutInDialogUnits) {
  std::vector<BYTE> t = w16::dialog_template(sample_spec());
  // The modeless call takes a pointer to the template bytes, whereas DialogBoxIndirectParam takes
  // a global handle. The last argument must arrive as lParam of WM_INITDIALOG.
  HWND d = CreateDialogIndirectParam(1, t.data(), owner.h, test_proc, 0x1234);
  ASSERT_TRUE(d);
  char cls[16];
  GetClassName(d, cls, sizeof cls);
  EXPECT_STREQ(cls, "#32770");
  EXPECT_EQ(ctltest::text_of(d), "Sample");
  EXPECT_FALSE(IsWindowVisible(d));  // the template has no WS_VISIBLE
  EXPECT_TRUE(GetWindowLong(d, GWL_EXSTYLE) & WS_EX_DLGMODALFRAME);
  RECT cr;
  GetClientRect(d, &cr);
  EXPECT_EQ(cr.right, 320);   // 160 x 8 / 4
  EXPECT_EQ(cr.bottom, 200);  // 100 x 16 / 8
  POINT o{0, 0}, oo{0, 0};
  ClientToScreen(d, &o);
  ClientToScreen(owner.h, &oo);
  // The template's 10, 5 becomes 10 x 8 / 4 = 20 and 5 x 16 / 8 = 10 pixels. Both points are
  // client origins, so the frame and caption lie outside these offsets.
  EXPECT_EQ(o.x - oo.x, 20);
  EXPECT_EQ(o.y - oo.y, 10);
  HWND e = GetDlgItem(d, kEdit);
  ASSERT_TRUE(e);
  GetClassName(e, cls, sizeof cls);
  EXPECT_STREQ(cls, "edit");
  EXPECT_EQ(ctltest::text_of(e), "start");
  // The edit's 4, 16, 100, 12 in dialog units gives left 8, top 32, width 200 and height 24, hence
  // right 208 and bottom 56.
  RECT er = rect_in(d, e);
  EXPECT_EQ(er.left, 8);
  EXPECT_EQ(er.top, 32);
  EXPECT_EQ(er.right, 208);
  EXPECT_EQ(er.bottom, 56);
  EXPECT_EQ(GetDlgCtrlID(e), kEdit);
  EXPECT_TRUE(GetWindowLong(e, GWL_EXSTYLE) & WS_EX_NOPARENTNOTIFY);
  EXPECT_EQ(g_seen.init_focus, e);
  EXPECT_EQ(g_seen.init_param, 0x1234);
  EXPECT_EQ(GetWindowLong(d, DWL_DLGPROC), static_cast<LONG>(reinterpret_cast<uintptr_t>(&test_proc)));
  RECT r{4, 8, 40, 16};
  MapDialogRect(d, &r);
  EXPECT_TRUE(r.left == 8 && r.top == 16 && r.right == 80 && r.bottom == 32);
  EXPECT_EQ(GetDialogBaseUnits(), MAKELONG(8, 16));
  // Shown, the first tab stop has the focus.
  ShowWindow(d, SW_SHOWNORMAL);
  EXPECT_EQ(GetFocus(), e);
  DestroyWindow(d);
}

TEST_F(DialogTest, EveryCutTemplateIsRefused) {
  std::vector<BYTE> full = w16::dialog_template(sample_spec());
  unsigned before = w16::gdi_live_objects();
  // Tries each proper prefix, from no bytes up to one byte short. The full length is left out
  // because it would make a real dialog.
  for (size_t n = 0; n < full.size(); ++n) {
    std::vector<BYTE> cut(full.begin(), full.begin() + static_cast<long>(n));
    HGLOBAL g = to_global(cut);
    EXPECT_EQ(DialogBoxIndirectParam(1, g, owner.h, test_proc, 0), -1) << n;
    GlobalFree(g);
  }
  EXPECT_EQ(w16::gdi_live_objects(), before);
  EXPECT_TRUE(g_seen.messages.empty());  // no dialog was ever made
  // An unknown one-byte class code is refused too.
  std::vector<BYTE> bad = full;
  size_t at = 0;
  // The loop keeps the last match on purpose: WS_BORDER with WS_TABSTOP also puts a 0x81 byte into
  // the edit's style, which stands before the class code.
  for (size_t i = 0; i < bad.size(); ++i)
    if (bad[i] == 0x81) at = i;  // the edit's class code
  ASSERT_NE(at, 0u);
  // The predefined class codes run from 0x80 to 0x85, so 0x86 is the first one past them.
  bad[at] = 0x86;
  HGLOBAL g = to_global(bad);
  EXPECT_EQ(DialogBoxIndirectParam(1, g, owner.h, test_proc, 0), -1);
  GlobalFree(g);
  // A control of a class that does not exist fails the dialog.
  DialogSpec s = sample_spec();
  s.items.push_back({0, 0, 10, 10, 200, WS_VISIBLE, "NoSuchClass", "", {}});
  EXPECT_EQ(run_modal(s), -1);
}

TEST_F(DialogTest, ResourceDialogAndMissingOne) {
  // The bytes and the table are static because the table holds pointers to them and the
  // registration is not undone when the test ends.
  static std::vector<BYTE> bytes = w16::dialog_template(sample_spec());
  static std::vector<BYTE> cut(bytes.begin(), bytes.begin() + 20);
  static W16Resource table[] = {{RT_DIALOG, MAKEINTRESOURCE(300), nullptr, 0},
                                {RT_DIALOG, "CUT", nullptr, 0}};
  table[0].data = bytes.data();
  table[0].size = static_cast<DWORD>(bytes.size());
  table[1].data = cut.data();
  table[1].size = static_cast<DWORD>(cut.size());
  HINSTANCE inst = W16RegisterResources(reinterpret_cast<const void*>(&sample_spec), table, 2);
  ASSERT_TRUE(inst);
  // One step is enough: the calls after the first fail before a modal loop could take any.
  w16::dialog_queue_click(IDOK);
  EXPECT_EQ(DialogBox(inst, MAKEINTRESOURCE(300), owner.h, test_proc), IDOK);
  EXPECT_EQ(DialogBox(inst, "CUT", owner.h, test_proc), -1);
  EXPECT_EQ(DialogBox(inst, "NONE", owner.h, test_proc), -1);
  // A failed CreateDialog answers 0, a null window, where DialogBox answers -1.
  EXPECT_EQ(CreateDialog(inst, "CUT", owner.h, test_proc), 0);
}

TEST_F(DialogTest, ScriptedClickAndTextAnswerTheModalLoop) {
  w16::dialog_queue_text(kEdit, "typed");
  HWND seen_dialog = 0;
  bool owner_disabled = false;
  // The owner's state has to be sampled from inside the loop, since it is enabled again by the
  // time run_modal returns. Capturing locals by reference works because the step runs during that
  // call.
  w16::dialog_queue_call([&](HWND d) {
    seen_dialog = d;
    owner_disabled = !IsWindowEnabled(owner.h);
  });
  w16::dialog_queue_click(IDOK);
  EXPECT_EQ(run_modal(sample_spec(), 77), IDOK);
  EXPECT_EQ(g_seen.text_at_ok, "typed");
  EXPECT_EQ(g_seen.init_param, 77);
  EXPECT_TRUE(owner_disabled);
  EXPECT_TRUE(IsWindowEnabled(owner.h));
  EXPECT_FALSE(IsWindow(seen_dialog));
  EXPECT_EQ(GetActiveWindow(), owner.h);
  auto log = w16::dialog_log();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].caption, "Sample");
  EXPECT_EQ(log[0].result, IDOK);
  EXPECT_EQ(w16::dialog_queued(), 0u);
}

TEST_F(DialogTest, NestedModalLoopsTakeTheFollowingSteps) {
  int16_t inner = 0;
  // This step belongs to the outer dialog and does not return until the inner one has ended, so
  // the next queued click goes to the inner loop.
  w16::dialog_queue_call([&](HWND d) {
    HGLOBAL g = to_global(w16::dialog_template(sample_spec()));
    inner = DialogBoxIndirectParam(1, g, d, test_proc, 0);
    GlobalFree(g);
  });
  w16::dialog_queue_click(IDCANCEL);  // taken by the inner dialog
  w16::dialog_queue_click(kDefault);  // then the outer one
  EXPECT_EQ(run_modal(sample_spec()), kDefault);
  EXPECT_EQ(inner, IDCANCEL);
  auto log = w16::dialog_log();
  ASSERT_EQ(log.size(), 2u);
  // The log follows the order in which dialogs end, so the inner one comes first.
  EXPECT_EQ(log[0].result, IDCANCEL);
  EXPECT_EQ(log[1].result, kDefault);
}

TEST_F(DialogTest, WithoutStepsTheDefaultButtonThenCancelThenTheEnd) {
  EXPECT_EQ(run_modal(sample_spec()), kDefault);
  EXPECT_EQ(g_seen.commands, (std::vector<WORD>{kDefault}));
  // A dialog that ends on nothing: default, then Cancel, then -1.
  g_seen = Seen{};
  g_seen.end_on_commands = false;
  // With both clicks swallowed, the loop gives up with -1 instead of waiting forever for input.
  EXPECT_EQ(run_modal(sample_spec()), -1);
  EXPECT_EQ(g_seen.commands, (std::vector<WORD>{kDefault, IDCANCEL}));
  // Without a default push button, OK is pressed.
  g_seen = Seen{};
  DialogSpec s = sample_spec();
  s.items.pop_back();
  EXPECT_EQ(run_modal(s), IDOK);
}

TEST_F(DialogTest, QuitEndsTheModalLoopAndIsPostedAgain) {
  w16::dialog_queue_call([](HWND) { PostQuitMessage(3); });
  EXPECT_EQ(run_modal(sample_spec()), 0);
  MSG m;
  // The loop took WM_QUIT out of the queue, so it must post it again with the same exit code for
  // the loop outside. Removing it here also keeps it from later tests.
  ASSERT_TRUE(PeekMessage(&m, 0, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.message, static_cast<UINT>(WM_QUIT));
  EXPECT_EQ(m.wParam, 3);
}

// A modeless dialog, its messages pumped through IsDialogMessage.
struct Modeless {
  HWND d;
  explicit Modeless(DialogSpec s) {
    // Visible from the start, so the first tab stop gets the focus on creation. The spec is passed
    // by value, which leaves the caller's copy unchanged.
    s.style |= WS_VISIBLE;
    std::vector<BYTE> t = w16::dialog_template(s);
    d = CreateDialogIndirect(1, t.data(), 0, test_proc);
  }
  ~Modeless() { DestroyWindow(d); }
  void pump() const {
    MSG m;
    // IsDialogMessage answers TRUE for a message it has already handled; dispatching that one
    // again would deliver it twice.
    while (PeekMessage(&m, 0, 0, 0, PM_REMOVE))
      if (!IsDialogMessage(d, &m)) {
        TranslateMessage(&m);
        DispatchMessage(&m);
      }
  }
  void key(UINT vk) const {
    w16::input_key(vk, true);
    pump();
    w16::input_key(vk, false);
    pump();
  }
};

TEST_F(DialogTest, DialogKeysMoveTheFocusAndPressButtons) {
  g_seen.end_on_commands = false;
  Modeless m(sample_spec());
  ASSERT_TRUE(m.d);
  EXPECT_TRUE(IsWindowVisible(m.d));
  HWND edit = GetDlgItem(m.d, kEdit), check = GetDlgItem(m.d, kCheck);
  EXPECT_EQ(GetFocus(), edit);
  m.key(VK_TAB);
  EXPECT_EQ(GetFocus(), check);
  EnableWindow(GetDlgItem(m.d, kRadio1), FALSE);
  m.key(VK_TAB);  // the disabled radio button is passed over
  // "Two" and "Three" have no WS_TABSTOP, so with "One" disabled the next stop after the check box
  // is OK.
  EXPECT_EQ(GetFocus(), GetDlgItem(m.d, IDOK));
  EnableWindow(GetDlgItem(m.d, kRadio1), TRUE);
  // Shift stays down across the whole Tab stroke and must be let go and pumped afterwards, or the
  // following keys would count as shifted.
  w16::input_key(VK_SHIFT, true);
  m.key(VK_TAB);
  EXPECT_EQ(GetFocus(), GetDlgItem(m.d, kRadio1));
  w16::input_key(VK_SHIFT, false);
  m.pump();
  // Arrows walk the radio group, clicking the auto radio buttons; wrapping.
  m.key(VK_DOWN);
  EXPECT_EQ(GetFocus(), GetDlgItem(m.d, kRadio2));
  EXPECT_EQ(IsDlgButtonChecked(m.d, kRadio2), 1u);
  m.key(VK_DOWN);
  // From "Two" the two strokes go to "Three" and then round to "One", because OK's WS_GROUP ends
  // the group.
  m.key(VK_DOWN);
  EXPECT_EQ(GetFocus(), GetDlgItem(m.d, kRadio1));
  EXPECT_EQ(IsDlgButtonChecked(m.d, kRadio1), 1u);
  EXPECT_EQ(IsDlgButtonChecked(m.d, kRadio3), 0u);
  // Return presses the default button, or the focused push button.
  g_seen.commands.clear();
  // The focus is on a radio button here, so Return goes to the default button. With Cancel focused
  // it presses Cancel, and Escape gives IDCANCEL as well, hence two of them in the list.
  m.key(VK_RETURN);
  SetFocus(GetDlgItem(m.d, IDCANCEL));
  m.key(VK_RETURN);
  m.key(VK_ESCAPE);
  EXPECT_EQ(g_seen.commands, (std::vector<WORD>{kDefault, IDCANCEL, IDCANCEL}));
  // An edit takes its arrows itself; a typed character reaches it.
  SetFocus(edit);
  SendMessage(edit, EM_SETSEL, 0, MAKELONG(0, 0));
  m.key(VK_RIGHT);
  EXPECT_EQ(GetFocus(), edit);
  EXPECT_EQ(LOWORD(SendMessage(edit, EM_GETSEL, 0, 0)), 1);
  m.key('X');
  // The caret stood at 1, after the "s", and with Shift up the X key types a lower-case letter.
  EXPECT_EQ(ctltest::text_of(edit), "sxtart");
}

TEST_F(DialogTest, DefaultProcessing) {
  // Must be set before any click, so that the procedure does not end the dialog while the test
  // still uses it.
  g_seen.end_on_commands = false;
  Modeless m(sample_spec());
  // WM_CLOSE presses Cancel; a disabled Cancel is not pressed.
  SendMessage(m.d, WM_CLOSE, 0, 0);
  EnableWindow(GetDlgItem(m.d, IDCANCEL), FALSE);
  SendMessage(m.d, WM_CLOSE, 0, 0);
  EXPECT_EQ(g_seen.commands, (std::vector<WORD>{IDCANCEL}));
  EXPECT_TRUE(IsWindow(m.d));
  // The default button, and a new one.
  EXPECT_EQ(SendMessage(m.d, DM_GETDEFID, 0, 0), MAKELONG(kDefault, DC_HASDEFID));
  SendMessage(m.d, DM_SETDEFID, IDOK, 0);
  EXPECT_EQ(SendMessage(m.d, DM_GETDEFID, 0, 0), MAKELONG(IDOK, DC_HASDEFID));
  // The low four bits of the style hold the button type. Changing the default swaps both types:
  // the new button gains the default look and the old one loses it.
  EXPECT_EQ(GetWindowLong(GetDlgItem(m.d, IDOK), GWL_STYLE) & 0x0F, BS_DEFPUSHBUTTON);
  EXPECT_EQ(GetWindowLong(GetDlgItem(m.d, kDefault), GWL_STYLE) & 0x0F, BS_PUSHBUTTON);
  // WM_NEXTDLGCTL: to a given control, and onwards selecting an edit's text.
  SendMessage(m.d, WM_NEXTDLGCTL, GetDlgItem(m.d, kCheck), TRUE);
  EXPECT_EQ(GetFocus(), GetDlgItem(m.d, kCheck));
  // With lParam FALSE, wParam is a direction and nonzero means previous; with TRUE, as above, it
  // is the window to go to.
  SendMessage(m.d, WM_NEXTDLGCTL, 1, FALSE);  // previous: the edit
  EXPECT_EQ(GetFocus(), GetDlgItem(m.d, kEdit));
  // The whole of "start" is selected, from 0 to 5.
  EXPECT_EQ(SendDlgItemMessage(m.d, kEdit, EM_GETSEL, 0, 0), MAKELONG(0, 5));
  // Focus comes back to the control that had it when the dialog is activated again.
  SetFocus(GetDlgItem(m.d, kCheck));
  SetActiveWindow(owner.h);
  SetActiveWindow(m.d);
  EXPECT_EQ(GetFocus(), GetDlgItem(m.d, kCheck));
}

TEST_F(DialogTest, ItemCalls) {
  Modeless m(sample_spec());
  struct Case {
    const char* text;
    BOOL is_signed;
    UINT value;
    BOOL ok;
  };
  // Signed values run from -32768 to 32767 and unsigned ones up to 65535, so "32768" fails only as
  // signed. -5 comes back as 0x10000 - 5 = 0xFFFB, blanks around the number are allowed, and a
  // failure gives value 0.
  const Case cases[] = {{"12", FALSE, 12, TRUE},        {" -5 ", TRUE, 0xFFFB, TRUE},
                        {"-5", FALSE, 0, FALSE},        {"70000", FALSE, 0, FALSE},
                        {"12a", TRUE, 0, FALSE},        {"", TRUE, 0, FALSE},
                        {"32768", TRUE, 0, FALSE},      {"32768", FALSE, 32768, TRUE},
                        {"-32768", TRUE, 0x8000, TRUE}, {"65535", FALSE, 65535, TRUE}};
  for (const Case& c : cases) {
    SetDlgItemText(m.d, kEdit, c.text);
    // 2 is neither TRUE nor FALSE, so a call that leaves the flag unwritten is noticed.
    BOOL ok = 2;
    EXPECT_EQ(GetDlgItemInt(m.d, kEdit, &ok, c.is_signed), c.value) << c.text;
    EXPECT_EQ(ok, c.ok) << c.text;
  }
  SetDlgItemInt(m.d, kEdit, static_cast<UINT>(-42), TRUE);
  char buf[8];
  EXPECT_EQ(GetDlgItemText(m.d, kEdit, buf, sizeof buf), 3);
  EXPECT_STREQ(buf, "-42");
  SetDlgItemInt(m.d, kEdit, 65000, FALSE);
  // The size counts the terminating zero, so 4 leaves room for three characters.
  EXPECT_EQ(GetDlgItemText(m.d, kEdit, buf, 4), 3);  // cut to the buffer
  EXPECT_STREQ(buf, "650");
  EXPECT_EQ(GetDlgItemText(m.d, 999, buf, sizeof buf), 0);
  // The buffer still held "650", so a missing control must empty it.
  EXPECT_STREQ(buf, "");
  EXPECT_EQ(GetDlgItem(m.d, 999), 0);
  EXPECT_EQ(SendDlgItemMessage(m.d, 999, WM_GETTEXTLENGTH, 0, 0), 0);
  // The short read cut only the copy; the control keeps all five digits of "65000".
  EXPECT_EQ(SendDlgItemMessage(m.d, kEdit, WM_GETTEXTLENGTH, 0, 0), 5);
  BOOL ok = TRUE;
  EXPECT_EQ(GetDlgItemInt(m.d, 999, &ok, TRUE), 0u);
  EXPECT_FALSE(ok);
}

TEST_F(DialogTest, FontOfTheTemplateSetsUnitsAndControlFonts) {
  DialogSpec s = sample_spec();
  s.style |= DS_SETFONT;
  s.font_points = 12;
  s.font = "Helv";
  std::vector<BYTE> t = w16::dialog_template(s);
  unsigned before = w16::gdi_live_objects();
  HWND d = CreateDialogIndirect(1, t.data(), owner.h, test_proc);
  ASSERT_TRUE(d);
  HFONT font = static_cast<HFONT>(SendDlgItemMessage(d, kEdit, WM_GETFONT, 0, 0));
  EXPECT_NE(font, 0);
  // The real size of the font is measured on a screen DC, and the expected pixels follow from it.
  // The font is selected out again before the dialog that owns it is destroyed.
  HDC dc = GetDC(0);
  HGDIOBJ old = SelectObject(dc, font);
  TEXTMETRIC tm{};
  GetTextMetrics(dc, &tm);
  SelectObject(dc, old);
  ReleaseDC(0, dc);
  RECT er = rect_in(d, GetDlgItem(d, kEdit));
  // Horizontal units are a quarter of the average character width and vertical ones an eighth of
  // the height. A font of 8 x 16 would give 200 x 24, as in the layout test.
  EXPECT_EQ(er.right - er.left, 100 * tm.tmAveCharWidth / 4);
  EXPECT_EQ(er.bottom - er.top, 12 * tm.tmHeight / 8);
  DestroyWindow(d);
  EXPECT_EQ(w16::gdi_live_objects(), before);  // the font went with the dialog
}

}  // namespace
