// The common file dialogs (win16/commdlg.h): a modal dialog of the
// platform's own template, its checks of the chosen name, and the record
// filled for the caller.
#include <ctype.h>
#include <string.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
#include "desk.h"
#include "guarded.h"
#include "win16/commdlg.h"
#include "win16/controls.h"
#include "win16/dialog.h"
#include "win16/dialog_testhooks.h"
#include "win16/dosname.h"
#include "win16/kernel.h"
#include "win16/listctl.h"
#include "win16/user.h"

namespace {

// Runs the Open and Save As dialogs through one path. run checks the caller's record, builds a
// template in global memory and starts a modal dialog with a FileDlg as its parameter;
// file_dialog_proc keeps that pointer in the window and sends OK to on_ok. There the name is
// checked in DOS and host form, and deliver writes it into the record before the dialog ends. The
// dialog's result then comes back to run, which turns it into TRUE or an error kept in g_error.
constexpr DWORD kRecordSize = 72;
// Must differ from IDOK and IDCANCEL, as run tells the three apart; FileDlg's error then holds the
// reason.
constexpr int16_t kFailed = 0x7FF0;   // the dialog's result when it ended with an error
// Bounds the walk through the caller's filter list; later pairs are ignored.
constexpr size_t kMaxFilters = 64;

// One value shared by all callers; run clears it at the start, so it tells of the latest call
// only.
DWORD g_error = 0;

// Lives on run's stack for as long as the modal dialog runs. ofn is the caller's own record, not a
// copy, so changes a hook makes to it are seen here.
struct FileDlg {
  LPOPENFILENAME ofn;
  bool save;
  std::string folder;                  // DOS name, no trailing "\" (except a root)
  std::vector<std::string> patterns;   // one per filter, in order
  std::string pattern;                 // the file list's pattern now
  UINT fileok;                         // the registered "commdlg_FileNameOK"
  DWORD error = 0;
};

std::string trim(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  size_t i = s.find_first_not_of(' ');
  return i == std::string::npos ? std::string() : s.substr(i);
}

// A separator is added only where needed: "C:\DOCS" and "A.TXT" give "C:\DOCS\A.TXT", while "C:\"
// is not given a second backslash.
std::string join(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  char last = folder.back();
  return last == '\\' || last == '/' || last == ':' ? folder + name : folder + "\\" + name;
}

bool is_dir(const std::string& host) {
  struct stat st{};
  return stat(host.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Any failure of stat counts as not there, a refused permission as well as a missing file.
bool exists(const std::string& host) {
  struct stat st{};
  return stat(host.c_str(), &st) == 0;
}

// "/a/b" gives "/a", "/a" gives "/", and a name without a slash gives ".", so the result can
// always be passed to is_dir.
std::string host_parent(const std::string& host) {
  size_t cut = host.find_last_of('/');
  if (cut == std::string::npos) return ".";
  return cut == 0 ? "/" : host.substr(0, cut);
}

FileDlg* state_of(HWND dlg) {
  return reinterpret_cast<FileDlg*>(static_cast<uintptr_t>(GetWindowLong(dlg, DWL_USER)));
}

bool hooked(const FileDlg* f) { return (f->ofn->Flags & OFN_ENABLEHOOK) && f->ofn->lpfnHook; }

const char* title_of(const FileDlg* f) {
  if (f->ofn->lpstrTitle && *f->ofn->lpstrTitle) return f->ofn->lpstrTitle;
  return f->save ? "Save As" : "Open";
}

void refuse(HWND dlg, const FileDlg* f, const std::string& name, const char* why,
            UINT flags = MB_OK | MB_ICONEXCLAMATION) {
  MessageBox(dlg, (name + "\n" + why).c_str(), title_of(f), flags);
}

// Fills the lists for the folder and pattern now chosen.
void fill_lists(HWND dlg, FileDlg* f) {
  // LB_DIR adds to what a list holds, so each list is emptied first. Folders are listed with "*.*"
  // so that a pattern such as "*.TXT" doesn't hide them.
  std::string spec = join(f->folder, f->pattern);
  SendDlgItemMessage(dlg, lst1, LB_RESETCONTENT, 0, 0);
  SendDlgItemMessage(dlg, lst1, LB_DIR, DDL_READWRITE, reinterpret_cast<LPARAM>(spec.c_str()));
  std::string all = join(f->folder, "*.*");
  SendDlgItemMessage(dlg, lst2, LB_RESETCONTENT, 0, 0);
  SendDlgItemMessage(dlg, lst2, LB_DIR, DDL_DIRECTORY | DDL_EXCLUSIVE,
                     reinterpret_cast<LPARAM>(all.c_str()));
  SetDlgItemText(dlg, stc1, f->folder.c_str());
}

void init(HWND dlg, FileDlg* f) {
  SetWindowText(dlg, title_of(f));
  const OPENFILENAME* o = f->ofn;
  if (const char* p = o->lpstrFilter) {
    // The filter is a run of string pairs, label then pattern, ended by an empty label: "Text",
    // "*.TXT", "". Each step of the loop passes over two strings and their terminators.
    while (*p && f->patterns.size() < kMaxFilters) {
      const char* pattern = p + strlen(p) + 1;
      SendDlgItemMessage(dlg, cmb1, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(p));
      // The combo box and patterns share their indexes, which holds only while cmb1 is left
      // unsorted in the template.
      f->patterns.push_back(pattern);
      p = pattern + strlen(pattern) + 1;
    }
  }
  // nFilterIndex counts from 1; 0 or a number past the end picks the first filter.
  DWORD index = o->nFilterIndex >= 1 && o->nFilterIndex <= f->patterns.size() ? o->nFilterIndex : 1;
  if (!f->patterns.empty()) {
    SendDlgItemMessage(dlg, cmb1, CB_SETCURSEL, static_cast<WPARAM>(index - 1), 0);
    f->pattern = f->patterns[index - 1];
  }
  if (f->pattern.empty()) f->pattern = "*.*";
  SendDlgItemMessage(dlg, cmb2, CB_DIR, DDL_DRIVES | DDL_EXCLUSIVE, reinterpret_cast<LPARAM>("*"));
  if (f->folder.size() >= 2 && f->folder[1] == ':') {  // the folder's drive, "[-c-]"
    std::string drive = std::string("[-") + static_cast<char>(tolower(static_cast<unsigned char>(f->folder[0]))) + "-]";
    SendDlgItemMessage(dlg, cmb2, CB_SELECTSTRING, static_cast<WPARAM>(-1),
                       reinterpret_cast<LPARAM>(drive.c_str()));
  }
  fill_lists(dlg, f);
  // Bounded by nMaxFile, in case the caller's buffer has no terminator.
  std::string proposed(o->lpstrFile, strnlen(o->lpstrFile, o->nMaxFile));
  SetDlgItemText(dlg, edt1, proposed.empty() ? f->pattern.c_str() : proposed.c_str());
  if (o->Flags & OFN_HIDEREADONLY) ShowWindow(GetDlgItem(dlg, chk1), SW_HIDE);
  else CheckDlgButton(dlg, chk1, (o->Flags & OFN_READONLY) ? 1 : 0);
}

// Writes the accepted name into the record; false (with the error noted)
// when a buffer is too small.
bool deliver(HWND dlg, FileDlg* f, const std::string& dos) {
  OPENFILENAME* o = f->ofn;
  // The colon counts as a separator too, so "C:A.TXT" has the bare name "A.TXT".
  size_t slash = dos.find_last_of("\\/:");
  std::string bare = slash == std::string::npos ? dos : dos.substr(slash + 1);
  if (dos.size() + 1 > o->nMaxFile || (o->lpstrFileTitle && o->nMaxFileTitle && bare.size() + 1 > o->nMaxFileTitle)) {
    // When the name itself doesn't fit, the first two bytes of the buffer receive the size needed,
    // terminator included: 9 for "C:\A.TXT". A title buffer that is too small leaves lpstrFile
    // alone.
    if (dos.size() + 1 > o->nMaxFile && o->nMaxFile >= 2) {
      WORD need = static_cast<WORD>(dos.size() + 1);
      memcpy(o->lpstrFile, &need, 2);
    }
    f->error = FNERR_BUFFERTOOSMALL;
    return false;
  }
  memcpy(o->lpstrFile, dos.c_str(), dos.size() + 1);
  if (o->lpstrFileTitle && o->nMaxFileTitle) memcpy(o->lpstrFileTitle, bare.c_str(), bare.size() + 1);
  // For "C:\DOCS\A.TXT" the file offset is 13 - 5 = 8 and the extension offset 8 + 1 + 1 = 10.
  // Without a dot the extension offset points at the terminator.
  o->nFileOffset = static_cast<UINT>(dos.size() - bare.size());
  size_t dot = bare.find_last_of('.');
  o->nFileExtension = static_cast<UINT>(dot == std::string::npos ? dos.size() : o->nFileOffset + dot + 1);
  LRESULT sel = SendDlgItemMessage(dlg, cmb1, CB_GETCURSEL, 0, 0);
  if (!f->patterns.empty() && sel >= 0) o->nFilterIndex = static_cast<DWORD>(sel + 1);
  // The read-only flag came in as the box's first state and goes out as its last, so both flags
  // are cleared before being set anew.
  o->Flags &= ~(OFN_READONLY | OFN_EXTENSIONDIFFERENT);
  if (!(o->Flags & OFN_HIDEREADONLY) && IsDlgButtonChecked(dlg, chk1)) o->Flags |= OFN_READONLY;
  if (o->lpstrDefExt && *o->lpstrDefExt) {
    std::string ext = dot == std::string::npos ? "" : bare.substr(dot + 1);
    // Only the first three characters of the default extension count, and case doesn't: a default
    // of "html" matches "A.HTM". A name with no extension counts as different.
    if (lstrcmpi(ext.c_str(), std::string(o->lpstrDefExt).substr(0, 3).c_str()) != 0)
      o->Flags |= OFN_EXTENSIONDIFFERENT;
  }
  return true;
}

// OK: checks the name; ends the dialog when it is taken.
void on_ok(HWND dlg, FileDlg* f) {
  char buf[512];
  GetDlgItemText(dlg, edt1, buf, sizeof buf);
  std::string name = trim(buf);
  if (name.empty()) return;
  // A name with wildcards is not a file to open but a new pattern for the list, and the dialog
  // stays up.
  if (name.find_first_of("*?") != std::string::npos) {
    f->pattern = name;
    fill_lists(dlg, f);
    return;
  }
  std::string full = w16::has_folder(name.c_str()) ? name : join(f->folder, name);
  size_t slash = full.find_last_of("\\/:");
  std::string last = slash == std::string::npos ? full : full.substr(slash + 1);
  const OPENFILENAME* o = f->ofn;
  std::string host;
  if (!w16::host_path(full.c_str(), host)) {
    refuse(dlg, f, name, "The filename is not valid.");
    return;
  }
  // A folder's name moves the dialog into that folder. This comes before the default extension is
  // added, which would turn the folder's name into another name.
  if (is_dir(host)) {
    f->folder = w16::dos_name(host);
    fill_lists(dlg, f);
    SetDlgItemText(dlg, edt1, f->pattern.c_str());
    return;
  }
  // "REPORT" with a default of "txt" becomes "REPORT.txt"; "REPORT." already has a dot and is left
  // alone. The host path has to be worked out again for the longer name.
  if (o->lpstrDefExt && *o->lpstrDefExt && last.find('.') == std::string::npos) {
    full += '.' + std::string(o->lpstrDefExt).substr(0, 3);
    if (!w16::host_path(full.c_str(), host)) {
      refuse(dlg, f, name, "The filename is not valid.");
      return;
    }
  }
  std::string dos = w16::dos_name(host);
  bool there = exists(host);
  // Tested before the path, so with OFN_FILEMUSTEXIST a missing folder is reported as a missing
  // file. It also means the create prompt below can't come up when that flag is set.
  if (!f->save && (o->Flags & OFN_FILEMUSTEXIST) && !there) {
    refuse(dlg, f, dos, "File not found.\nPlease verify the correct filename was given.");
    return;
  }
  // Saving needs an existing folder whatever the flags say; opening needs one only when asked to.
  if ((f->save || (o->Flags & (OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST))) && !is_dir(host_parent(host))) {
    refuse(dlg, f, dos, "Path does not exist.\nPlease verify the correct path was given.");
    return;
  }
  if (!f->save && (o->Flags & OFN_CREATEPROMPT) && !there &&
      MessageBox(dlg, (dos + "\nThis file does not exist.\nCreate the file?").c_str(), title_of(f),
                 MB_YESNO | MB_ICONQUESTION) != IDYES)
    return;
  if (f->save && (o->Flags & OFN_OVERWRITEPROMPT) && there &&
      MessageBox(dlg, (dos + " already exists.\nDo you want to replace it?").c_str(), title_of(f),
                 MB_YESNO | MB_ICONEXCLAMATION) != IDYES)
    return;
  if (!deliver(dlg, f, dos)) {
    EndDialog(dlg, kFailed);
    return;
  }
  // The hook is asked after deliver, so it finds the chosen name in the record. A nonzero answer
  // keeps the dialog open, and the next accepted name overwrites the record.
  if (hooked(f) && f->ofn->lpfnHook(dlg, f->fileok, 0, reinterpret_cast<LPARAM>(f->ofn))) return;
  EndDialog(dlg, IDOK);
}

BOOL file_dialog_proc(HWND dlg, UINT m, WPARAM wp, LPARAM lp) {
  if (m == WM_INITDIALOG) {
    auto* f = reinterpret_cast<FileDlg*>(static_cast<uintptr_t>(lp));
    SetWindowLong(dlg, DWL_USER, static_cast<LONG>(reinterpret_cast<uintptr_t>(f)));
    init(dlg, f);
    // The hook sees WM_INITDIALOG after the controls are filled, with the caller's record as
    // lParam instead of the private FileDlg.
    if (hooked(f))
      return static_cast<BOOL>(f->ofn->lpfnHook(dlg, m, wp, reinterpret_cast<LPARAM>(f->ofn)));
    return TRUE;
  }
  FileDlg* f = state_of(dlg);
  // Messages that arrive before WM_INITDIALOG has stored the pointer get the default handling.
  if (!f) return FALSE;
  // From here on the hook comes first, and a nonzero answer ends the handling of the message.
  if (hooked(f) && f->ofn->lpfnHook(dlg, m, wp, lp)) return TRUE;
  if (m != WM_COMMAND) return FALSE;
  switch (wp) {
    case IDOK: on_ok(dlg, f); return TRUE;
    case IDCANCEL: EndDialog(dlg, IDCANCEL); return TRUE;
    case cmb1:
      if (HIWORD(lp) == CBN_SELCHANGE) {
        LRESULT sel = SendDlgItemMessage(dlg, cmb1, CB_GETCURSEL, 0, 0);
        if (sel >= 0 && static_cast<size_t>(sel) < f->patterns.size()) {
          f->pattern = f->patterns[static_cast<size_t>(sel)];
          fill_lists(dlg, f);
        }
      }
      return TRUE;
    case lst1:
      if (HIWORD(lp) == LBN_SELCHANGE || HIWORD(lp) == LBN_DBLCLK) {
        char name[260];
        LRESULT sel = SendDlgItemMessage(dlg, lst1, LB_GETCURSEL, 0, 0);
        // A length of up to 259 leaves room for the terminator in name.
        if (sel >= 0 && SendDlgItemMessage(dlg, lst1, LB_GETTEXTLEN, static_cast<WPARAM>(sel), 0) < 260) {
          SendDlgItemMessage(dlg, lst1, LB_GETTEXT, static_cast<WPARAM>(sel), reinterpret_cast<LPARAM>(name));
          SetDlgItemText(dlg, edt1, name);
          // on_ok reads the name back from the edit control, so the text must be set before this
          // call.
          if (HIWORD(lp) == LBN_DBLCLK) on_ok(dlg, f);
        }
      }
      return TRUE;
  }
  return FALSE;
}

// The dialog: 280 x 134 dialog units.
const std::vector<BYTE>& file_template() {
  static const std::vector<BYTE> t = [] {
    using w16::DialogItemSpec;
    constexpr DWORD kTab = WS_TABSTOP, kVis = WS_VISIBLE;
    w16::DialogSpec s;
    s.style = DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU;
    s.x = 36;
    s.y = 24;
    s.cx = 268;
    s.cy = 134;
    // Only a placeholder: init sets the real title.
    s.caption = "Open";
    // The order of the items is the tab order, and a label's shortcut key goes to the control
    // after it, so each label must stay ahead of its control. For the combo boxes the height
    // includes the dropped list.
    s.items = {
        {6, 6, 76, 10, stc3, kVis | SS_LEFT, "static", "File &Name:", {}},
        {6, 16, 90, 12, edt1, kVis | kTab | WS_BORDER | ES_AUTOHSCROLL | WS_GROUP, "edit", "", {}},
        {6, 32, 90, 68, lst1, kVis | kTab | WS_BORDER | WS_VSCROLL | LBS_SORT | LBS_NOTIFY, "listbox", "", {}},
        {110, 6, 92, 9, 0xFFFF, kVis | SS_LEFT | WS_GROUP, "static", "&Directories:", {}},
        {110, 18, 92, 9, stc1, kVis | SS_LEFT | SS_NOPREFIX, "static", "", {}},
        {110, 32, 92, 68, lst2, kVis | kTab | WS_BORDER | WS_VSCROLL | LBS_SORT | LBS_NOTIFY, "listbox", "", {}},
        {6, 104, 90, 9, stc2, kVis | SS_LEFT | WS_GROUP, "static", "List Files of &Type:", {}},
        {6, 114, 90, 36, cmb1, kVis | kTab | WS_VSCROLL | CBS_DROPDOWNLIST, "combobox", "", {}},
        {110, 104, 92, 9, stc4, kVis | SS_LEFT | WS_GROUP, "static", "Dri&ves:", {}},
        {110, 114, 92, 68, cmb2, kVis | kTab | WS_VSCROLL | CBS_DROPDOWNLIST | CBS_SORT, "combobox", "", {}},
        {208, 6, 50, 14, IDOK, kVis | kTab | WS_GROUP | BS_DEFPUSHBUTTON, "button", "OK", {}},
        {208, 24, 50, 14, IDCANCEL, kVis | kTab | WS_GROUP | BS_PUSHBUTTON, "button", "Cancel", {}},
        {208, 68, 50, 12, chk1, kVis | kTab | WS_GROUP | BS_AUTOCHECKBOX, "button", "&Read Only", {}},
    };
    return w16::dialog_template(s);
  }();
  return t;
}

std::string current_folder() {
  char buf[4096];
  return getcwd(buf, sizeof buf) ? w16::dos_name(buf) : std::string("C:\\");
}

BOOL run(LPOPENFILENAME ofn, bool save) {
  w16desk::task_enter();
  g_error = 0;
  if (!ofn || ofn->lStructSize != kRecordSize) {
    g_error = CDERR_STRUCTSIZE;
    return FALSE;
  }
  if (!ofn->lpstrFile || ofn->nMaxFile == 0) {
    g_error = CDERR_INITIALIZATION;
    return FALSE;
  }
  if ((ofn->Flags & OFN_ENABLEHOOK) && !ofn->lpfnHook) {
    g_error = CDERR_NOHOOK;
    return FALSE;
  }
  FileDlg f{ofn, save};
  f.fileok = RegisterWindowMessage(FILEOKSTRING);
  f.folder = ofn->lpstrInitialDir && *ofn->lpstrInitialDir ? ofn->lpstrInitialDir : current_folder();
  const std::vector<BYTE>& t = file_template();
  // The dialog call takes its template as a global memory handle, so the shared bytes are copied
  // into a block, which is freed once the dialog has ended.
  HGLOBAL g = GlobalAlloc(GMEM_MOVEABLE, static_cast<DWORD>(t.size()));
  void* p = g ? GlobalLock(g) : nullptr;
  if (!p) {
    if (g) GlobalFree(g);
    g_error = CDERR_MEMALLOCFAILURE;
    return FALSE;
  }
  memcpy(p, t.data(), t.size());
  GlobalUnlock(g);
  int16_t r = DialogBoxIndirectParam(ofn->hInstance, g, ofn->hwndOwner, file_dialog_proc,
                                     static_cast<LPARAM>(reinterpret_cast<uintptr_t>(&f)));
  GlobalFree(g);
  if (r == IDOK) return TRUE;
  // Cancelling is not an error and leaves 0. A result that is none of the three known ones means
  // that the dialog itself failed.
  g_error = r == IDCANCEL ? 0 : r == kFailed ? f.error : CDERR_DIALOGFAILURE;
  return FALSE;
}

}  // namespace

extern "C" BOOL GetOpenFileName(LPOPENFILENAME ofn) {
  return w16::guarded<BOOL>(FALSE, [&] { return run(ofn, false); });
}

extern "C" BOOL GetSaveFileName(LPOPENFILENAME ofn) {
  return w16::guarded<BOOL>(FALSE, [&] { return run(ofn, true); });
}

extern "C" DWORD CommDlgExtendedError(void) { return g_error; }
