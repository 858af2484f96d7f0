// Directory listings in list and combo boxes: LB_DIR / CB_DIR, DlgDirList,
// DlgDirListComboBox and the DlgDirSelect family.
#include <algorithm>
#include <ctype.h>
#include <dirent.h>
#include <stdlib.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
#include "desk.h"
#include "guarded.h"
#include "win16/dosname.h"
#include "win16/kernel.h"
#include "win16/listctl.h"

namespace w16desk {

// Lists a folder's files, subfolders and drives in a list or combo box and turns a chosen entry
// back into a DOS name. The exported calls run dir_list or dir_select inside w16::guarded, and a
// flag picks list box or combo box messages. dir_list moves the process's working directory to the
// folder in the spec, then has dlgdir_fill read it with the bare pattern. The two halves share the
// entry format: dlgdir_fill writes folders as [name] and drives as [-c-], and dir_select tells
// them apart by those brackets.
LRESULT dlgdir_fill(HWND target, UINT add_message, UINT type, LPCSTR spec);

namespace {

std::string lower(std::string s) {
  for (char& ch : s) ch = static_cast<char>(tolower(static_cast<unsigned char>(ch)));
  return s;
}

// DOS wildcards without regard to case: "*" any run, "?" one character;
// "*.*" matches every name, and "x.*" a name "x" without an extension.
bool wild(const char* p, const char* s) {
  if (!*p) return !*s;
  // The star first stands for nothing, then takes one more character and tries again. For "a*c"
  // against "abbc" it takes "bb" before the "c" fits.
  if (*p == '*') return wild(p + 1, s) || (*s && wild(p, s + 1));
  if (*p == '.' && !*s && p[1] == '*' && !p[2]) return true;
  if (!*s) return false;
  if (*p != '?' && tolower(static_cast<unsigned char>(*p)) != tolower(static_cast<unsigned char>(*s)))
    return false;
  return wild(p + 1, s + 1);
}

bool matches(const std::string& pattern, const std::string& name) {
  // wild would accept every name for these two patterns as well; testing them first saves the
  // recursion.
  return pattern == "*.*" || pattern == "*" || wild(pattern.c_str(), name.c_str());
}

// The folder part of a path pattern (up to its last "\", "/" or ":") and the rest.
void split_spec(LPCSTR spec, std::string* folder, std::string* pattern) {
  std::string s = spec && *spec ? spec : "*.*";
  // The separator stays with the folder: "c:\docs\*.txt" splits into "c:\docs\" and "*.txt", and
  // "c:*.txt" into "c:" and "*.txt". A plain "docs" has no separator and so counts as a pattern.
  size_t cut = s.find_last_of("\\/:");
  *folder = cut == std::string::npos ? "" : s.substr(0, cut + 1);
  *pattern = cut == std::string::npos ? s : s.substr(cut + 1);
  if (pattern->empty()) *pattern = "*.*";
}

void sort_names(std::vector<std::string>* v) {
  std::stable_sort(v->begin(), v->end(),
                   [](const std::string& a, const std::string& b) { return lstrcmpi(a.c_str(), b.c_str()) < 0; });
}

bool is_drive_root(const std::string& host) {
  std::string dos = w16::dos_name(host);
  // "/" is tested by itself because dos_name returns it unchanged when no drive covers it.
  return host == "/" || (dos.size() == 3 && dos[1] == ':' && dos[2] == '\\');
}

std::string current_dos_folder() {
  char buf[4096];
  if (!getcwd(buf, sizeof buf)) return "";
  return lower(w16::dos_name(buf));
}

HWND child_by_id(HWND dialog, int16_t id) {
  Wnd* w = wnd_get(dialog);
  if (!w) return 0;
  // The id is compared as a WORD, so a control created with -1 is found as 0xFFFF. With duplicate
  // ids the first child wins.
  for (HWND c : w->children)
    if (Wnd* x = wnd_get(c); x && x->id == static_cast<WORD>(id)) return c;
  return 0;
}

int16_t dir_list(HWND dialog, LPSTR spec, int16_t id, int16_t static_id, UINT type, bool combo) {
  task_enter();
  if (!wnd_get(dialog)) return FALSE;
  // An id of 0 asks for no listing: the folder still changes and the static is still updated. An
  // unknown id fails before anything has changed.
  HWND list = id ? child_by_id(dialog, id) : 0;
  if (id && !list) return FALSE;
  std::string folder, pattern;
  split_spec(spec, &folder, &pattern);
  if (!folder.empty()) {
    std::string host;
    struct stat st{};
    // chdir comes last, so a name that does not resolve to a folder leaves the working directory
    // as it was.
    if (!w16::host_path(folder.c_str(), host) || stat(host.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) ||
        chdir(host.c_str()) != 0)
      return FALSE;
  }
  if (spec) lstrcpy(spec, pattern.c_str());
  if (list) {
    wnd_send(list, combo ? CB_RESETCONTENT : LB_RESETCONTENT, 0, 0);
    // The bare pattern is enough, since the working directory is the wanted folder by now.
    dlgdir_fill(list, combo ? CB_ADDSTRING : LB_ADDSTRING, type, pattern.c_str());
  }
  if (HWND s = static_id ? child_by_id(dialog, static_id) : 0)
    SetWindowText(s, current_dos_folder().c_str());
  return TRUE;
}

BOOL dir_select(HWND dialog, LPSTR out, int16_t size, int16_t id, bool combo) {
  task_enter();
  // Emptied first, so that a failure leaves an empty string and not old text.
  if (out && size > 0) *out = 0;
  HWND list = child_by_id(dialog, id);
  if (!list || !out || size <= 0) return FALSE;
  LRESULT i = wnd_send(list, combo ? CB_GETCURSEL : LB_GETCURSEL, 0, 0);
  if (i < 0) return FALSE;
  LRESULT n = wnd_send(list, combo ? CB_GETLBTEXTLEN : LB_GETTEXTLEN, static_cast<WPARAM>(i), 0);
  if (n < 0) return FALSE;
  std::string t(static_cast<size_t>(n) + 1, '\0');
  wnd_send(list, combo ? CB_GETLBTEXT : LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(t.data()));
  t.resize(strlen(t.c_str()));
  BOOL folder = FALSE;
  // Drives are tested before folders because "[-c-]" has the folder form too. It becomes "c:",
  // while "[docs]" becomes "docs\".
  if (t.size() == 5 && t[0] == '[' && t[1] == '-' && t[3] == '-' && t[4] == ']') {
    t = std::string(1, t[2]) + ":";
    folder = TRUE;
  } else if (t.size() >= 2 && t.front() == '[' && t.back() == ']') {
    t = t.substr(1, t.size() - 2) + "\\";
    folder = TRUE;
  }
  // Text that does not fit is cut: with size 4, "docs\" is returned as "doc".
  size_t k = std::min(t.size(), static_cast<size_t>(size - 1));
  memcpy(out, t.data(), k);
  out[k] = 0;
  return folder;
}

}  // namespace

// Returns the box's answer to the last add, or LB_ERR if the folder cannot be read or no entry
// qualified. A negative answer from the box ends the filling at once.
LRESULT dlgdir_fill(HWND target, UINT add_message, UINT type, LPCSTR spec) {
  std::string folder, pattern, host;
  split_spec(spec, &folder, &pattern);
  if (!w16::host_path(folder.empty() ? "." : folder.c_str(), host)) return LB_ERR;
  DIR* d = opendir(host.c_str());
  if (!d) return LB_ERR;
  std::vector<std::string> files, dirs, drives;
  while (dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    struct stat st{};
    if (stat((host + "/" + name).c_str(), &st) != 0) continue;
    UINT attrs = (name[0] == '.' ? DDL_HIDDEN : 0) | (st.st_mode & S_IWUSR ? 0 : DDL_READONLY);
    bool hidden_ok = (attrs & DDL_HIDDEN) == 0 || (type & DDL_HIDDEN);
    if (S_ISDIR(st.st_mode)) {
      // Folders are not held against the pattern, so "*.txt" still shows the folders to move into.
      if ((type & DDL_DIRECTORY) && hidden_ok) dirs.push_back('[' + lower(name) + ']');
      continue;
    }
    if (!matches(pattern, name)) continue;
    // Exclusive: only files with an asked-for attribute; else every file
    // whose attributes were all asked for.
    bool wanted = (type & DDL_EXCLUSIVE) ? (attrs & type) != 0 : (attrs & ~type) == 0;
    // With type 0 a read-only file is left out; DDL_READONLY shows it beside the plain files, and
    // adding DDL_EXCLUSIVE drops the plain ones.
    if (wanted) files.push_back(lower(name));
  }
  closedir(d);
  if ((type & DDL_DIRECTORY) && !is_drive_root(host)) dirs.push_back("[..]");
  if (type & DDL_DRIVES) {
    for (char letter = 'a'; letter <= 'z'; ++letter) {
      char var[] = "KV_DRIVE_X";
      var[9] = static_cast<char>(toupper(letter));
      // Drive c needs no variable because drive_folder maps it to the host root by default.
      if (letter == 'c' || getenv(var)) drives.push_back(std::string("[-") + letter + "-]");
    }
  }
  sort_names(&files);
  sort_names(&dirs);
  LRESULT last = LB_ERR;
  for (const auto* group : {&files, &dirs, &drives})
    for (const std::string& s : *group) {
      LRESULT r = wnd_send(target, add_message, 0, reinterpret_cast<LPARAM>(s.c_str()));
      if (r < 0) return r;
      last = r;
    }
  return last;
}

}  // namespace w16desk

using namespace w16desk;

extern "C" int16_t DlgDirList(HWND dialog, LPSTR spec, int16_t list_id, int16_t static_id, UINT type) {
  return w16::guarded<int16_t>(FALSE, [&] { return dir_list(dialog, spec, list_id, static_id, type, false); });
}

extern "C" int16_t DlgDirListComboBox(HWND dialog, LPSTR spec, int16_t combo_id, int16_t static_id,
                                      UINT type) {
  return w16::guarded<int16_t>(FALSE, [&] { return dir_list(dialog, spec, combo_id, static_id, type, true); });
}

extern "C" BOOL DlgDirSelectEx(HWND dialog, LPSTR out, int16_t size, int16_t list_id) {
  return w16::guarded<BOOL>(FALSE, [&] { return dir_select(dialog, out, size, list_id, false); });
}

extern "C" BOOL DlgDirSelect(HWND dialog, LPSTR out, int16_t list_id) {
  // This form has no size argument, so the caller's buffer must hold 128 bytes.
  return DlgDirSelectEx(dialog, out, 128, list_id);
}

extern "C" BOOL DlgDirSelectComboBoxEx(HWND dialog, LPSTR out, int16_t size, int16_t combo_id) {
  return w16::guarded<BOOL>(FALSE, [&] { return dir_select(dialog, out, size, combo_id, true); });
}

extern "C" BOOL DlgDirSelectComboBox(HWND dialog, LPSTR out, int16_t combo_id) {
  return DlgDirSelectComboBoxEx(dialog, out, 128, combo_id);
}
