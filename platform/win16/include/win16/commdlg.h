// The common file dialogs: GetOpenFileName and GetSaveFileName over the
// Win16 OPENFILENAME record, with the hook procedure, and
// CommDlgExtendedError.
//
// Each call shows a modal dialog (a dialog of win16/dialog.h, owned by
// hwndOwner, titled lpstrTitle or "Open" / "Save As") with the file-name box
// (edt1, holding the text of lpstrFile, else the first filter's pattern),
// the files of the folder that match the filter (lst1), its folders (lst2),
// the folder's name (stc1), the filter descriptions (cmb1, nFilterIndex
// selected), the drives (cmb2), OK, Cancel and, unless OFN_HIDEREADONLY, the
// read-only check box (chk1).  The folder is lpstrInitialDir, else the
// current folder.  With OFN_ENABLEHOOK the hook sees every message first
// (a nonzero answer: the dialog does nothing more with it), except
// WM_INITDIALOG, which it gets after the dialog's own set-up with lParam the
// OPENFILENAME; the hook's answer to WM_INITDIALOG is the dialog's.
//
// Nobody is there to answer: the dialog takes the scripted steps of
// win16/dialog_testhooks.h (w16::dialog_queue_file: a name, then OK;
// w16::dialog_queue_cancel); with none it presses OK and then Cancel.
//
// OK takes the name in the file-name box: empty, it does nothing; with a
// wildcard it becomes the filter of the file list; otherwise a name without
// a folder is taken in the dialog's folder, and a last component without an
// extension gets lpstrDefExt (at most 3 characters) after a period.  The
// name goes through the file-name rule (win16/dosname.h): one that maps to
// no host path is refused ("The filename is not valid."); a folder becomes
// the dialog's folder; then OFN_FILEMUSTEXIST refuses a file that is not
// there ("File not found."), OFN_PATHMUSTEXIST (and every save) a folder
// that is not there ("Path does not exist."), OFN_CREATEPROMPT (open) and
// OFN_OVERWRITEPROMPT (save, an existing file) ask with a message box
// (win16/user.h) and a No keeps the dialog open.  Refusals are message boxes
// too, and the dialog stays open.  An accepted name: lpstrFile receives the
// fully qualified DOS name (the file-name rule's dos_name of the host path),
// lpstrFileTitle (when given) the name without its folder, nFileOffset and
// nFileExtension their offsets (nFileExtension the offset of the terminating
// zero when there is no extension), nFilterIndex the chosen filter (1
// first), Flags OFN_READONLY as the check box stands and
// OFN_EXTENSIONDIFFERENT when lpstrDefExt was given and the extension is
// another; the hook then gets the "commdlg_FileNameOK" message (lParam the
// record), and a nonzero answer keeps the dialog open.  Otherwise the dialog
// ends: TRUE.
//
// FALSE when the dialog was cancelled (CommDlgExtendedError 0) or failed:
// CDERR_STRUCTSIZE for a record whose lStructSize is not 72,
// CDERR_INITIALIZATION for no file buffer, CDERR_NOHOOK for OFN_ENABLEHOOK
// without a hook, FNERR_BUFFERTOOSMALL when the name does not fit in
// nMaxFile (or the bare name in nMaxFileTitle) bytes with its zero, the
// first two bytes of lpstrFile then holding the size wanted (when nMaxFile
// is at least 2), CDERR_DIALOGFAILURE when the dialog could not be made.
// Not done: several files (OFN_ALLOWMULTISELECT), custom templates
// (OFN_ENABLETEMPLATE...), the custom filter, the Help button.
//
//   OPENFILENAME (72 bytes, packed)
//   0  DWORD lStructSize        40 LPCSTR lpstrInitialDir
//   4  HWND hwndOwner           44 LPCSTR lpstrTitle
//   6  HINSTANCE hInstance      48 DWORD Flags
//   8  LPCSTR lpstrFilter       52 UINT nFileOffset
//   12 LPSTR lpstrCustomFilter  54 UINT nFileExtension
//   16 DWORD nMaxCustFilter     56 LPCSTR lpstrDefExt
//   20 DWORD nFilterIndex       60 LPARAM lCustData
//   24 LPSTR lpstrFile          64 LPOFNHOOKPROC lpfnHook
//   28 DWORD nMaxFile           68 LPCSTR lpTemplateName
//   32 LPSTR lpstrFileTitle
//   36 DWORD nMaxFileTitle
#pragma once
#include "win16/types.h"
#include "win16/window.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef UINT (*LPOFNHOOKPROC)(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

#pragma pack(push, 1)
typedef struct OPENFILENAME {
  DWORD lStructSize;           // 0: 72
  HWND hwndOwner;              // 4
  HINSTANCE hInstance;         // 6
  LPCSTR lpstrFilter;          // 8: description, 0, pattern, 0, ..., 0
  LPSTR lpstrCustomFilter;     // 12
  DWORD nMaxCustFilter;        // 16
  DWORD nFilterIndex;          // 20: 1 the first filter
  LPSTR lpstrFile;             // 24: in: the proposed name; out: the full name
  DWORD nMaxFile;              // 28: its size in bytes
  LPSTR lpstrFileTitle;        // 32: out: the name without its folder
  DWORD nMaxFileTitle;         // 36
  LPCSTR lpstrInitialDir;      // 40
  LPCSTR lpstrTitle;           // 44
  DWORD Flags;                 // 48: OFN_
  UINT nFileOffset;            // 52
  UINT nFileExtension;         // 54
  LPCSTR lpstrDefExt;          // 56
  LPARAM lCustData;            // 60
  LPOFNHOOKPROC lpfnHook;      // 64
  LPCSTR lpTemplateName;       // 68
} OPENFILENAME;
#pragma pack(pop)
typedef OPENFILENAME FAR* LPOPENFILENAME;

#define OFN_READONLY 0x00000001L
#define OFN_OVERWRITEPROMPT 0x00000002L
#define OFN_HIDEREADONLY 0x00000004L
#define OFN_NOCHANGEDIR 0x00000008L
#define OFN_SHOWHELP 0x00000010L
#define OFN_ENABLEHOOK 0x00000020L
#define OFN_ENABLETEMPLATE 0x00000040L
#define OFN_ENABLETEMPLATEHANDLE 0x00000080L
#define OFN_NOVALIDATE 0x00000100L
#define OFN_ALLOWMULTISELECT 0x00000200L
#define OFN_EXTENSIONDIFFERENT 0x00000400L
#define OFN_PATHMUSTEXIST 0x00000800L
#define OFN_FILEMUSTEXIST 0x00001000L
#define OFN_CREATEPROMPT 0x00002000L
#define OFN_SHAREAWARE 0x00004000L
#define OFN_NOREADONLYRETURN 0x00008000L
#define OFN_NOTESTFILECREATE 0x00010000L

#define CDERR_DIALOGFAILURE 0xFFFF
#define CDERR_STRUCTSIZE 0x0001
#define CDERR_INITIALIZATION 0x0002
#define CDERR_NOTEMPLATE 0x0003
#define CDERR_NOHINSTANCE 0x0004
#define CDERR_LOADSTRFAILURE 0x0005
#define CDERR_FINDRESFAILURE 0x0006
#define CDERR_LOADRESFAILURE 0x0007
#define CDERR_LOCKRESFAILURE 0x0008
#define CDERR_MEMALLOCFAILURE 0x0009
#define CDERR_MEMLOCKFAILURE 0x000A
#define CDERR_NOHOOK 0x000B
#define FNERR_SUBCLASSFAILURE 0x3001
#define FNERR_INVALIDFILENAME 0x3002
#define FNERR_BUFFERTOOSMALL 0x3003

#define FILEOKSTRING "commdlg_FileNameOK"

// The controls of the file dialogs (constants, not macros, so that the short
// names cannot rewrite other code).
enum {
  chk1 = 0x0410,  // read only
  stc1 = 0x0440,  // the folder's name
  stc2 = 0x0441,
  stc3 = 0x0442,
  stc4 = 0x0443,
  lst1 = 0x0460,  // files
  lst2 = 0x0461,  // folders
  cmb1 = 0x0470,  // filters
  cmb2 = 0x0471,  // drives
  edt1 = 0x0480   // the file name
};

BOOL GetOpenFileName(LPOPENFILENAME ofn);
BOOL GetSaveFileName(LPOPENFILENAME ofn);
DWORD CommDlgExtendedError(void);   // of the last GetOpenFileName or GetSaveFileName; 0: none

#ifdef __cplusplus
}
static_assert(sizeof(OPENFILENAME) == 72, "OPENFILENAME is 72 bytes");
static_assert(offsetof(OPENFILENAME, hwndOwner) == 4 && offsetof(OPENFILENAME, hInstance) == 6 &&
                  offsetof(OPENFILENAME, lpstrFilter) == 8 && offsetof(OPENFILENAME, nFilterIndex) == 20 &&
                  offsetof(OPENFILENAME, lpstrFile) == 24 && offsetof(OPENFILENAME, nMaxFile) == 28 &&
                  offsetof(OPENFILENAME, lpstrFileTitle) == 32 &&
                  offsetof(OPENFILENAME, lpstrInitialDir) == 40 && offsetof(OPENFILENAME, Flags) == 48 &&
                  offsetof(OPENFILENAME, nFileOffset) == 52 && offsetof(OPENFILENAME, nFileExtension) == 54 &&
                  offsetof(OPENFILENAME, lpstrDefExt) == 56 && offsetof(OPENFILENAME, lpfnHook) == 64 &&
                  offsetof(OPENFILENAME, lpTemplateName) == 68,
              "OPENFILENAME offsets");
#endif
