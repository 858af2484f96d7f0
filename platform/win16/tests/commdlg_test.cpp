// The common file dialogs: the record's layout and checks, scripted answers,
// the name rules (folder, default extension, existence, prompts), the hook
// and the buffer bounds.
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <string>
#include "control_support.h"
#include "kvtest.h"
#include "win16/commdlg.h"
#include "win16/dialog.h"
#include "win16/dialog_testhooks.h"
#include "win16/dosname.h"
#include "win16/listctl.h"
#include "win16/testhooks.h"
#include "win16/user.h"

namespace {

// Makes an empty file. A failed ASSERT_TRUE leaves only this helper, so the test is marked as
// failed but its caller goes on.
void touch(const std::string& path) {
  FILE* f = fopen(path.c_str(), "w");
  ASSERT_TRUE(f);
  fclose(f);
}

// The hook: counts messages, remembers WM_INITDIALOG's record; can refuse
// the first accepted name.
struct HookSeen {
  int messages = 0;
  LPARAM init_lparam = 0;
  // Kept after the dialog ends, so that a test can check that the window is gone.
  HWND dialog = 0;
  // Counts the FILEOKSTRING messages, one for each name the dialog is ready to accept.
  int fileok = 0;
  bool refuse_first = false;
};
// Global because the hook is a plain function with no object of its own. SetUp resets it, so
// counts do not carry over between tests.
HookSeen g_hook;

// Returning 0 lets the dialog carry on as usual; a nonzero answer to the FILEOKSTRING message
// refuses the name and keeps the dialog open.
UINT test_hook(HWND dlg, UINT m, WPARAM, LPARAM lp) {
  ++g_hook.messages;
  if (m == WM_INITDIALOG) {
    g_hook.init_lparam = lp;
    g_hook.dialog = dlg;
  }
  // The message number is registered at run time, so it cannot be a case label. Registering the
  // same string again gives the same number.
  if (m == RegisterWindowMessage(FILEOKSTRING)) {
    ++g_hook.fileok;
    if (g_hook.refuse_first && g_hook.fileok == 1) return 1;
  }
  return 0;
}

// Gives each test a fresh folder with a.txt, b.dat and an empty sub, and a record ready for an
// open dialog. The record points into the members file, title and folder, so they must stay in
// place and folder must not be changed while it is in use.
struct FileDialogTest : ::testing::Test {
  kvtest::TempDir dir;
  std::string folder;  // its DOS name
  char file[256] = {};
  char title[256] = {};
  OPENFILENAME ofn{};
  ctltest::Parent owner;
  void SetUp() override {
    g_hook = HookSeen{};
    // Queued answers and the message box log outlive a test. The dialog log is not cleared here,
    // so tests look at its last entry or compare its size.
    w16::dialog_clear_queue();
    w16::msgbox_clear_answers();
    w16::msgbox_clear_log();
    folder = w16::dos_name(dir.path());
    touch(dir.file("a.txt"));
    touch(dir.file("b.dat"));
    mkdir(dir.file("sub").c_str(), 0755);
    // As the script built-ins fill it.
    ofn.lStructSize = 72;
    ofn.hwndOwner = owner.h;
    // The literal's own closing zero is the second zero that ends the filter list.
    ofn.lpstrFilter = "All Files (*.*)\0*.*\0";
    ofn.lpstrFile = file;
    ofn.nMaxFile = 255;
    ofn.lpstrFileTitle = title;
    ofn.nMaxFileTitle = 255;
    ofn.lpstrInitialDir = folder.c_str();
    ofn.lpstrTitle = "Pick";
    ofn.Flags = OFN_HIDEREADONLY | OFN_ENABLEHOOK | OFN_EXTENSIONDIFFERENT | OFN_FILEMUSTEXIST;
    ofn.lpstrDefExt = "";
    ofn.lpfnHook = test_hook;
  }
  // Answers a test left unused must not reach the dialogs of a later one.
  void TearDown() override {
    w16::dialog_clear_queue();
    w16::msgbox_clear_answers();
  }
  std::string in_folder(const std::string& name) const { return folder + "\\" + name; }
  // Searches every box since the log was last cleared, so a test that expects new words after an
  // earlier call has to clear it first.
  bool box_said(const char* words) const {
    for (const w16::MsgBoxRecord& r : w16::msgbox_log())
      if (r.text.find(words) != std::string::npos) return true;
    return false;
  }
};

TEST_F(FileDialogTest, OpenTakesTheScriptedNameAndFillsTheRecord) {
  w16::dialog_queue_file("A.TXT");  // the file-name rule finds "a.txt"
  ASSERT_TRUE(GetOpenFileName(&ofn));
  EXPECT_EQ(CommDlgExtendedError(), 0u);
  std::string want = in_folder("a.txt");
  EXPECT_STREQ(file, want.c_str());
  EXPECT_STREQ(title, "a.txt");
  // Both offsets count from the start of the full path: in C:\T\a.txt, 10 characters long, the
  // name starts at 5 and the extension, after its dot, at 7.
  EXPECT_EQ(ofn.nFileOffset, want.size() - 5);
  EXPECT_EQ(ofn.nFileExtension, want.size() - 3);
  // The record came in with 0; filters are counted from 1.
  EXPECT_EQ(ofn.nFilterIndex, 1u);
  EXPECT_FALSE(ofn.Flags & OFN_READONLY);
  // The hook saw the dialog's messages, WM_INITDIALOG with the record.
  EXPECT_EQ(g_hook.init_lparam, reinterpret_cast<LPARAM>(&ofn));
  EXPECT_GT(g_hook.messages, 1);
  EXPECT_EQ(g_hook.fileok, 1);
  EXPECT_FALSE(IsWindow(g_hook.dialog));
  auto log = w16::dialog_log();
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back().caption, "Pick");
  // A modal dialog disables its owner while it runs, so the owner has to be usable again
  // afterwards.
  EXPECT_TRUE(IsWindowEnabled(owner.h));
}

TEST_F(FileDialogTest, CancelAndNoAnswerGiveFalseWithNoError) {
  // Serves twice: as a mark that a cancel must leave alone, and as the proposed name of the second
  // call, which matches no file.
  strcpy(file, "keep");
  w16::dialog_queue_cancel();
  EXPECT_FALSE(GetOpenFileName(&ofn));
  // FALSE with an error of 0 is how a caller tells a cancel from a failure.
  EXPECT_EQ(CommDlgExtendedError(), 0u);
  EXPECT_STREQ(file, "keep");
  // No answer: OK on the proposed text fails (no such file), then Cancel.
  EXPECT_FALSE(GetOpenFileName(&ofn));
  EXPECT_EQ(CommDlgExtendedError(), 0u);
  EXPECT_TRUE(box_said("File not found."));
}

TEST_F(FileDialogTest, AMissingFileIsRefusedAndTheDialogStays) {
  w16::dialog_queue_file("missing.txt");
  // Answers are used in order. The refused name leaves the dialog open, and this one then closes
  // it.
  w16::dialog_queue_file("b.dat");
  ASSERT_TRUE(GetOpenFileName(&ofn));
  EXPECT_TRUE(box_said("missing.txt\nFile not found."));
  EXPECT_STREQ(title, "b.dat");
  // Without OFN_FILEMUSTEXIST a missing file is taken; a missing folder is not
  // with OFN_PATHMUSTEXIST.
  ofn.Flags = OFN_PATHMUSTEXIST;
  // Makes sure that the words checked below come from the second call.
  w16::msgbox_clear_log();
  w16::dialog_queue_file("nothere\\x.txt");
  w16::dialog_queue_file("new.txt");
  ASSERT_TRUE(GetOpenFileName(&ofn));
  EXPECT_TRUE(box_said("Path does not exist."));
  EXPECT_STREQ(file, in_folder("new.txt").c_str());
}

TEST_F(FileDialogTest, NamesThatMapToNoPathAreRefused) {
  setenv("KV_DRIVE_Q", "", 1);
  unsetenv("KV_DRIVE_Q");
  w16::dialog_queue_file("Q:\\x.txt");
  // The refused name leaves the dialog open, so something has to end it.
  w16::dialog_queue_cancel();
  EXPECT_FALSE(GetOpenFileName(&ofn));
  EXPECT_TRUE(box_said("The filename is not valid."));
}

TEST_F(FileDialogTest, WildcardsFilterTheListAndFoldersAreEntered) {
  // Starting at -1 makes the checks fail if the queued call never runs; LB_ERR from the folder
  // search fails them as well.
  int files = -1, folders = -1;
  w16::dialog_queue_file("*.dat");
  // Runs inside the open dialog, after the wildcard has been applied and before "sub" is entered.
  // Only b.dat matches, while folders stay listed whatever the pattern.
  w16::dialog_queue_call([&](HWND d) {
    files = static_cast<int>(SendDlgItemMessage(d, lst1, LB_GETCOUNT, 0, 0));
    folders = static_cast<int>(SendDlgItemMessage(d, lst2, LB_FINDSTRING, static_cast<WPARAM>(-1),
                                                   reinterpret_cast<LPARAM>("[sub]")));
  });
  w16::dialog_queue_file("sub");
  // Taken relative to the folder just entered, hence sub\c.txt in the result.
  w16::dialog_queue_file("c.txt");
  // There is no c.txt in sub, so the existence check has to be off.
  ofn.Flags &= ~OFN_FILEMUSTEXIST;
  ASSERT_TRUE(GetOpenFileName(&ofn));
  EXPECT_EQ(files, 1);
  EXPECT_GE(folders, 0);
  EXPECT_STREQ(file, in_folder("sub\\c.txt").c_str());
}

TEST_F(FileDialogTest, SaveProposesTheNameAddsTheExtensionAndAsksBeforeReplacing) {
  // No answer: OK takes the proposed name.
  strcpy(file, "report");
  ofn.lpstrDefExt = "txt";
  ofn.Flags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT;
  ASSERT_TRUE(GetSaveFileName(&ofn));
  EXPECT_STREQ(file, in_folder("report.txt").c_str());
  EXPECT_FALSE(ofn.Flags & OFN_EXTENSIONDIFFERENT);
  EXPECT_EQ(w16::dialog_log().back().caption, "Pick");
  // Another extension is kept and flagged.
  w16::dialog_queue_file("x.dat");
  ASSERT_TRUE(GetSaveFileName(&ofn));
  EXPECT_STREQ(title, "x.dat");
  EXPECT_TRUE(ofn.Flags & OFN_EXTENSIONDIFFERENT);
  // An existing file: No keeps the dialog open, Yes replaces.
  w16::msgbox_queue_answer(IDNO);
  w16::msgbox_queue_answer(IDYES);
  // The No to the first question sends the dialog back for a name, so the same name is queued
  // twice, once per answer.
  w16::dialog_queue_file("a.txt");
  w16::dialog_queue_file("a.txt");
  ASSERT_TRUE(GetSaveFileName(&ofn));
  EXPECT_TRUE(box_said("already exists.\nDo you want to replace it?"));
  // Two boxes in the whole test: the saves of report.txt and x.dat, which did not exist, asked
  // nothing.
  EXPECT_EQ(w16::msgbox_log().size(), 2u);
  // A save needs its folder.
  w16::dialog_queue_file("nothere\\y.txt");
  w16::dialog_queue_cancel();
  // The flags do not include OFN_PATHMUSTEXIST; a save checks the folder anyway.
  EXPECT_FALSE(GetSaveFileName(&ofn));
  EXPECT_TRUE(box_said("Path does not exist."));
  ofn.lpstrTitle = nullptr;
  w16::dialog_queue_cancel();
  GetSaveFileName(&ofn);
  EXPECT_EQ(w16::dialog_log().back().caption, "Save As");
}

TEST_F(FileDialogTest, BuffersThatAreTooSmallGiveBufferTooSmall) {
  std::string want = in_folder("a.txt");
  // nMaxFile counts the closing zero, so a path of 10 characters needs 11.
  ofn.nMaxFile = static_cast<DWORD>(want.size());  // no room for the zero
  w16::dialog_queue_file("a.txt");
  EXPECT_FALSE(GetOpenFileName(&ofn));
  EXPECT_EQ(CommDlgExtendedError(), static_cast<DWORD>(FNERR_BUFFERTOOSMALL));
  WORD need;
  // On this error the first two bytes of the buffer hold the size needed, zero included, instead
  // of a name.
  memcpy(&need, file, 2);
  EXPECT_EQ(need, want.size() + 1);
  // Exactly fitting is taken.
  ofn.nMaxFile = static_cast<DWORD>(want.size() + 1);
  w16::dialog_queue_file("a.txt");
  EXPECT_TRUE(GetOpenFileName(&ofn));
  EXPECT_STREQ(file, want.c_str());
  // The bare name must fit too.
  ofn.nMaxFileTitle = 5;
  w16::dialog_queue_file("a.txt");
  EXPECT_FALSE(GetOpenFileName(&ofn));
  EXPECT_EQ(CommDlgExtendedError(), static_cast<DWORD>(FNERR_BUFFERTOOSMALL));
}

TEST_F(FileDialogTest, BadRecordsFailWithoutADialog) {
  size_t shown = w16::dialog_log().size();
  OPENFILENAME o = ofn;
  o.lStructSize = 76;
  EXPECT_FALSE(GetOpenFileName(&o));
  EXPECT_EQ(CommDlgExtendedError(), static_cast<DWORD>(CDERR_STRUCTSIZE));
  // A null record is reported as one of the wrong size.
  EXPECT_FALSE(GetSaveFileName(nullptr));
  EXPECT_EQ(CommDlgExtendedError(), static_cast<DWORD>(CDERR_STRUCTSIZE));
  // Copied afresh each time, so that every call has a single fault and its error code is clear.
  o = ofn;
  o.lpstrFile = nullptr;
  EXPECT_FALSE(GetOpenFileName(&o));
  EXPECT_EQ(CommDlgExtendedError(), static_cast<DWORD>(CDERR_INITIALIZATION));
  o = ofn;
  // OFN_ENABLEHOOK is still set, which is what makes a missing hook an error.
  o.lpfnHook = nullptr;
  EXPECT_FALSE(GetOpenFileName(&o));
  EXPECT_EQ(CommDlgExtendedError(), static_cast<DWORD>(CDERR_NOHOOK));
  // The size is unchanged: the records were turned down before any dialog was shown.
  EXPECT_EQ(w16::dialog_log().size(), shown);
}

TEST_F(FileDialogTest, FiltersReadOnlyAndTheFileOkMessage) {
  ofn.lpstrFilter = "Texts\0*.txt\0Data\0*.dat\0";
  // Counted from 1, so 2 is the Data pair; the list in the dialog counts from 0 and has it at
  // index 1.
  ofn.nFilterIndex = 2;
  ofn.Flags = OFN_ENABLEHOOK;  // the read-only box shows
  g_hook.refuse_first = true;
  std::string shown, described;
  // Runs before the first name is given, while the edit field still shows the pattern of the
  // chosen filter.
  w16::dialog_queue_call([&](HWND d) {
    char buf[64];
    GetDlgItemText(d, edt1, buf, sizeof buf);
    shown = buf;
    LRESULT sel = SendDlgItemMessage(d, cmb1, CB_GETCURSEL, 0, 0);
    SendDlgItemMessage(d, cmb1, CB_GETLBTEXT, static_cast<WPARAM>(sel), reinterpret_cast<LPARAM>(buf));
    described = buf;
    // The tick has to survive the refused name and come back as OFN_READONLY in the flags.
    CheckDlgButton(d, chk1, 1);
  });
  w16::dialog_queue_file("b.dat");  // refused by the hook
  w16::dialog_queue_file("b.dat");
  ASSERT_TRUE(GetOpenFileName(&ofn));
  EXPECT_EQ(shown, "*.dat");
  EXPECT_EQ(described, "Data");
  // One message for the refused try and one for the accepted one.
  EXPECT_EQ(g_hook.fileok, 2);
  EXPECT_EQ(ofn.nFilterIndex, 2u);
  EXPECT_TRUE(ofn.Flags & OFN_READONLY);
}

}  // namespace
