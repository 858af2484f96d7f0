/*
 * Runs the directory listing calls of dialogs, list boxes and combo boxes against a real temporary
 * folder and reads the results back from the controls. Each test builds a DirFixture for the files
 * and windows, has a call fill a control, and compares the texts in their listed order. The
 * current folder of the process is shared state: the tests move it, by chdir or through a spec
 * with a folder part, and the fixture's destructor puts it back.
 */
#include <gtest/gtest.h>
#include <algorithm>
#include <stdio.h>
#include <stdlib.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
#include "desk_support.h"
#include "kvtest.h"
#include "win16/dosname.h"
#include "win16/listctl.h"

namespace {

LPARAM S(const char* s) { return reinterpret_cast<LPARAM>(s); }

// Leaves an empty file with exactly this mode: chmod is not subject to the umask, as a creation
// mode would be. A failed ASSERT_TRUE returns from this helper only, so the calling test goes on.
void touch(const std::string& path, mode_t mode = 0644) {
  FILE* f = fopen(path.c_str(), "w");
  ASSERT_TRUE(f);
  fclose(f);
  chmod(path.c_str(), mode);
}

// The cast keeps bytes above 127 from reaching tolower as negative values, for which its behaviour
// is undefined.
std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return s;
}

// A test folder, a dialog with a list (id 10), a combo box (11) and a static (12);
// the current folder is put back afterwards.
struct DirFixture {
  kvtest::TempDir dir;
  char saved[4096];
  HWND dlg, list, combo, label;
  DirFixture() {
    // An empty string records that the folder is unknown, and the destructor then skips the chdir.
    if (!getcwd(saved, sizeof saved)) saved[0] = 0;
    touch(dir.file("b.txt"));
    // Upper case on the host, yet the tests expect "a.txt": names are listed in lower case.
    touch(dir.file("A.TXT"));
    touch(dir.file("notes.doc"));
    touch(dir.file("ro.txt"), 0444);
    touch(dir.file(".secret"));
    mkdir(dir.file("Sub").c_str(), 0755);
    dlg = CreateWindow(desktest::logging_class(), "Dir", WS_OVERLAPPEDWINDOW, 0, 0, 300, 300, 0, 0, 1,
                       nullptr);
    list = CreateWindow("listbox", "", WS_CHILD, 0, 0, 100, 200, dlg, 10, 1, nullptr);
    combo = CreateWindow("combobox", "", WS_CHILD | CBS_DROPDOWN, 0, 0, 100, 200, dlg, 11, 1, nullptr);
    label = CreateWindow("static", "", WS_CHILD, 0, 0, 100, 20, dlg, 12, 1, nullptr);
  }
  // This body runs before the member dir is destroyed, so the process has left the test folder by
  // then.
  ~DirFixture() {
    DestroyWindow(dlg);
    if (saved[0] && chdir(saved) != 0) ADD_FAILURE() << "cannot restore the folder";
  }
  std::string dos() const { return w16::dos_name(dir.path()); }
  // Combo boxes have their own message numbers, hence cb. The text messages carry no buffer size,
  // so an item must fit in 256 bytes with its terminator.
  std::vector<std::string> items(HWND h, bool cb = false) {
    std::vector<std::string> v;
    LRESULT n = SendMessage(h, cb ? CB_GETCOUNT : LB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < n; ++i) {
      char buf[256];
      SendMessage(h, cb ? CB_GETLBTEXT : LB_GETTEXT, static_cast<WPARAM>(i), S(buf));
      v.push_back(buf);
    }
    return v;
  }
};

}  // namespace

TEST(DlgDir, ListsWhatTheFolderHolds) {
  DirFixture f;
  char spec[260];
  // The spec must be a writable buffer, because the call shortens it in place.
  snprintf(spec, sizeof spec, "%s\\*.txt", f.dos().c_str());
  ASSERT_TRUE(DlgDirList(f.dlg, spec, 10, 12, DDL_DIRECTORY));
  EXPECT_STREQ(spec, "*.txt");  // left holding its file part
  // Files that match (not the read-only one), then the folders, each group sorted.
  EXPECT_EQ(f.items(f.list), (std::vector<std::string>{"a.txt", "b.txt", "[..]", "[sub]"}));
  char label[260];
  GetWindowText(f.label, label, sizeof label);
  EXPECT_EQ(label, lower(f.dos()));
  // The folder part became the current folder: a spec without one lists it.
  char all[] = "*.*";
  ASSERT_TRUE(DlgDirList(f.dlg, all, 10, 0, DDL_READWRITE));
  EXPECT_EQ(f.items(f.list), (std::vector<std::string>{"a.txt", "b.txt", "notes.doc"}));
}

TEST(DlgDir, AttributesChooseWhatIsListed) {
  DirFixture f;
  // LB_DIR gets a bare "*.*" below, so the test folder has to be current first.
  chdir(f.dir.path().c_str());
  struct Case {
    UINT type;
    std::vector<std::string> want;
  } cases[] = {
      {DDL_READONLY, {"a.txt", "b.txt", "notes.doc", "ro.txt"}},
      {DDL_HIDDEN, {".secret", "a.txt", "b.txt", "notes.doc"}},
      {DDL_READONLY | DDL_EXCLUSIVE, {"ro.txt"}},
      {DDL_DIRECTORY | DDL_EXCLUSIVE, {"[..]", "[sub]"}},
  };
  for (const Case& c : cases) {
    // LB_DIR adds to what the list holds, so each case starts from an empty one.
    SendMessage(f.list, LB_RESETCONTENT, 0, 0);
    // The result is the index of the last item: four names give 3.
    EXPECT_EQ(SendMessage(f.list, LB_DIR, c.type, S("*.*")), static_cast<LRESULT>(c.want.size()) - 1);
    EXPECT_EQ(f.items(f.list), c.want) << "type " << c.type;
  }
  // Makes the test folder drive Q for this one listing; the variable is removed at once so that
  // later tests do not see the drive.
  setenv("KV_DRIVE_Q", f.dir.path().c_str(), 1);
  SendMessage(f.list, LB_RESETCONTENT, 0, 0);
  SendMessage(f.list, LB_DIR, DDL_DRIVES | DDL_EXCLUSIVE, S("*.*"));
  unsetenv("KV_DRIVE_Q");
  std::vector<std::string> v = f.items(f.list);
  // Searched for rather than compared as a whole list, since other drives depend on the
  // environment.
  EXPECT_NE(std::find(v.begin(), v.end(), "[-c-]"), v.end());
  EXPECT_NE(std::find(v.begin(), v.end(), "[-q-]"), v.end());
  // A folder that is not there lists nothing and keeps the list.
  char missing[300];
  snprintf(missing, sizeof missing, "%s\\nothere\\*.*", f.dos().c_str());
  EXPECT_FALSE(DlgDirList(f.dlg, missing, 10, 0, 0));
  EXPECT_EQ(f.items(f.list), v);
  EXPECT_FALSE(DlgDirList(f.dlg, missing, 99, 0, 0));  // no such list
}

TEST(DlgDir, SelectGivesANameToUse) {
  DirFixture f;
  chdir(f.dir.path().c_str());
  char spec[] = "*.txt";
  ASSERT_TRUE(DlgDirList(f.dlg, spec, 10, 0, DDL_DIRECTORY | DDL_DRIVES));
  char out[128];
  EXPECT_FALSE(DlgDirSelect(f.dlg, out, 10));  // nothing selected
  EXPECT_STREQ(out, "");
  struct Case {
    const char* item;
    BOOL folder;
    const char* name;
  } cases[] = {{"b.txt", FALSE, "b.txt"}, {"[sub]", TRUE, "sub\\"}, {"[..]", TRUE, "..\\"},
               {"[-c-]", TRUE, "c:"}};
  for (const Case& c : cases) {
    // Minus one starts the search at the top of the list, whatever the previous case selected.
    SendMessage(f.list, LB_SELECTSTRING, static_cast<WPARAM>(-1), S(c.item));
    // The result tells folders and drives from files. The brackets go, and a folder gains a
    // backslash so that a pattern can be appended to it directly.
    EXPECT_EQ(DlgDirSelectEx(f.dlg, out, sizeof out, 10), c.folder) << c.item;
    EXPECT_STREQ(out, c.name);
  }
  // The combo box forms.
  char cspec[] = "*.doc";
  ASSERT_TRUE(DlgDirListComboBox(f.dlg, cspec, 11, 12, DDL_DIRECTORY));
  EXPECT_EQ(f.items(f.combo, true), (std::vector<std::string>{"notes.doc", "[..]", "[sub]"}));
  SendMessage(f.combo, CB_SETCURSEL, 0, 0);
  // A size of 4 leaves three characters and the terminator.
  EXPECT_FALSE(DlgDirSelectComboBoxEx(f.dlg, out, 4, 11));
  EXPECT_STREQ(out, "not");  // cut to the buffer
  SendMessage(f.combo, CB_SETCURSEL, 2, 0);
  EXPECT_TRUE(DlgDirSelectComboBox(f.dlg, out, 11));
  EXPECT_STREQ(out, "sub\\");
  // Following the selection: the folder chosen lists its own content.
  char next[200];
  // Gives "sub\*.*", relative to the test folder, which is still current because "*.doc" had no
  // folder part.
  snprintf(next, sizeof next, "%s*.*", out);
  ASSERT_TRUE(DlgDirList(f.dlg, next, 10, 12, DDL_DIRECTORY));
  EXPECT_EQ(f.items(f.list), (std::vector<std::string>{"[..]"}));
  char label[260];
  GetWindowText(f.label, label, sizeof label);
  EXPECT_EQ(label, lower(f.dos()) + "\\sub");
}
