// Dialog boxes: reading templates, creating dialogs and their controls,
// DefDlgProc, the modal loop with its scripted steps, IsDialogMessage and
// the calls by control id (win16/dialog.h).
#include <algorithm>
#include <deque>
#include <map>
#include <mutex>
#include <stdio.h>
#include <string>
#include "controls.h"
#include "desk.h"
#include "guarded.h"
#include "win16/commdlg.h"
#include "win16/control_testhooks.h"
#include "win16/desktop_testhooks.h"
#include "win16/dialog.h"
#include "win16/dialog_testhooks.h"
#include "win16/hook.h"
#include "win16/listctl.h"
#include "win16/menu.h"
#include "win16/resource.h"
#include "win16/user.h"

namespace w16desk {
namespace {

// Turns a binary dialog template into a window with controls and runs it, either modeless or in a
// modal loop. The creating calls hand the template bytes to dlg_create, which parses them, makes
// the windows and files a Dialog record under the window handle. DefDlgProc, the modal loop and
// EndDialog meet only through that record: EndDialog sets flags, and the loop sees them once the
// current message is done. When its queue is empty, the modal loop takes a scripted step, and with
// no step left it answers the dialog itself. The record is freed in WM_NCDESTROY, except while a
// modal loop still holds it, in which case dialog_box frees it.
constexpr const char* kDialogClass = "#32770";

// ---- Templates ------------------------------------------------------------------

struct Item {
  // In dialog units as the template gives them; dlg_create scales them to pixels by the dialog's
  // base units.
  int16_t x = 0, y = 0, cx = 0, cy = 0;
  WORD id = 0;
  DWORD style = 0;
  std::string cls, text;
  std::vector<BYTE> data;
};

// The template with its strings and item data copied out, so the source bytes are not needed once
// parse returns.
struct Template {
  DWORD style = 0;
  int16_t x = 0, y = 0, cx = 0, cy = 0;
  bool has_menu = false;
  WORD menu_id = 0;        // when the menu is named by number
  std::string menu, cls, caption, font;
  WORD points = 0;
  std::vector<Item> items;
};

// The order is part of the format: a class byte in a template is 0x80 plus the index here, so 0x83
// means "listbox". Both parse and dialog_template rely on it.
const char* const kCodes[] = {"button", "edit", "static", "listbox", "scrollbar", "combobox"};

// Reads bytes, refusing to step past the end.
struct Reader {
  // A failed read clears `ok` for good, and later reads give 0 or an empty string without moving.
  // That lets parse read a run of fields and test `ok` once at the end.
  const BYTE* p;
  size_t size, at = 0;
  bool ok = true;
  bool need(size_t n) {
    // `at` stays at or below `size`, so the subtraction cannot wrap, as `at + n` might for a large
    // n.
    if (!ok || size - at < n) ok = false;
    return ok;
  }
  BYTE u8() { return need(1) ? p[at++] : 0; }
  WORD u16() {
    if (!need(2)) return 0;
    WORD v = static_cast<WORD>(p[at] | (p[at + 1] << 8));
    at += 2;
    return v;
  }
  DWORD u32() {
    // The low word comes first in the bytes, so it is read in a statement of its own; inside one
    // expression the order of the two reads would not be fixed.
    DWORD lo = u16();
    return lo | (static_cast<DWORD>(u16()) << 16);
  }
  std::string str() {
    if (!ok) return {};
    // The search stops at the end of the bytes, so a string without its final zero fails instead
    // of running on.
    const void* end = memchr(p + at, 0, size - at);
    if (!end) {
      ok = false;
      return {};
    }
    size_t n = static_cast<size_t>(static_cast<const BYTE*>(end) - (p + at));
    std::string s(reinterpret_cast<const char*>(p + at), n);
    at += n + 1;
    return s;
  }
  BYTE peek() { return need(1) ? p[at] : 0; }
};

// Reads the header, then `count` items, and is false for a null pointer, a truncated template, an
// unknown class byte or an item without a class. `t` may be partly filled on failure, so callers
// must drop it then.
bool parse(const BYTE* p, size_t size, Template* t) {
  if (!p) return false;
  Reader r{p, size};
  t->style = r.u32();
  BYTE count = r.u8();
  t->x = static_cast<int16_t>(r.u16());
  t->y = static_cast<int16_t>(r.u16());
  t->cx = static_cast<int16_t>(r.u16());
  t->cy = static_cast<int16_t>(r.u16());
  // The menu is either 0xFF followed by a number or a string; an empty string means no menu.
  if (r.peek() == 0xFF) {
    r.u8();
    t->has_menu = true;
    t->menu_id = r.u16();
  } else {
    t->menu = r.str();
    t->has_menu = !t->menu.empty();
  }
  t->cls = r.str();
  t->caption = r.str();
  // The point size and font name are present only with DS_SETFONT; reading them without it would
  // shift everything after them.
  if (t->style & DS_SETFONT) {
    t->points = r.u16();
    t->font = r.str();
  }
  for (unsigned i = 0; i < count && r.ok; ++i) {
    Item it;
    it.x = static_cast<int16_t>(r.u16());
    it.y = static_cast<int16_t>(r.u16());
    it.cx = static_cast<int16_t>(r.u16());
    it.cy = static_cast<int16_t>(r.u16());
    it.id = r.u16();
    it.style = r.u32();
    BYTE b = r.peek();
    // A byte with the high bit set is a class code, otherwise a class name starts here. 0x84 gives
    // index 4, "scrollbar"; 0x86 gives index 6, past the six codes, and the template is refused.
    if (b & 0x80) {
      r.u8();
      if (b - 0x80u >= sizeof kCodes / sizeof kCodes[0]) return false;
      it.cls = kCodes[b - 0x80];
    } else {
      it.cls = r.str();
    }
    if (r.peek() == 0xFF) {
      r.u8();
      // A numbered text becomes a string such as "#5", the bytes being 0xFF, 5, 0.
      it.text = '#' + std::to_string(r.u16());
    } else {
      it.text = r.str();
    }
    BYTE n = r.u8();
    // The length is checked before the copy because assign takes its bytes straight from the
    // template, not through the reader.
    if (r.need(n)) {
      it.data.assign(p + r.at, p + r.at + n);
      r.at += n;
    }
    if (it.cls.empty()) return false;
    t->items.push_back(std::move(it));
  }
  return r.ok;
}

// ---- Dialog state -------------------------------------------------------------------

struct Dialog {
  // Used by proc_of only for a window whose class has too few extra bytes to hold the procedure.
  DLGPROC proc = nullptr;   // when the window has no DWL_DLGPROC long
  bool modal = false;
  // While set, WM_NCDESTROY marks the record destroyed but leaves it allocated, since dlg_run
  // still reads it.
  bool running = false;     // its modal loop holds the record
  bool ended = false;
  bool destroyed = false;
  int16_t result = 0;
  HWND focus = 0;           // the control that had the focus last
  WORD defid = 0;           // set by DM_SETDEFID
  HFONT font = 0;           // made for DS_SETFONT
  // Pixels that make 4 horizontal and 8 vertical dialog units; these defaults hold unless the
  // template's font gives other measures.
  int16_t base_x = 8, base_y = 16;
  std::string caption;
};

// Holds a record from the end of window creation until WM_NCDESTROY. It has no lock of its own: it
// is touched only by the task holding the processor, which is why the exported calls start with
// task_enter. The map is never freed, so it stays usable during static destruction.
std::map<HWND, Dialog*>& dialogs() {
  static auto* m = new std::map<HWND, Dialog*>;
  return *m;
}

Dialog* dlg_of(HWND h) {
  auto it = dialogs().find(h);
  return it == dialogs().end() ? nullptr : it->second;
}

// The long in the window's extra bytes wins over the record, so a procedure stored there later
// takes effect with the next message, and a null one there means no procedure.
DLGPROC proc_of(HWND h, const Dialog* d) {
  Wnd* w = wnd_get(h);
  DLGPROC p = nullptr;
  if (w && w->extra.size() >= DLGWINDOWEXTRA && extra_read(w->extra, DWL_DLGPROC, &p)) return p;
  return d ? d->proc : nullptr;
}

bool is_class(HWND h, const char* name) {
  Wnd* w = wnd_get(h);
  return w && w->cls && lstrcmpi(w->cls->name.c_str(), name) == 0;
}

// A control the keyboard can reach: its own style visible and enabled (the
// dialog itself may still be hidden).
bool usable(HWND h) { return (ctl_style(h) & (WS_VISIBLE | WS_DISABLED)) == WS_VISIBLE; }

UINT dlg_code(HWND h, LPMSG msg) {
  return h ? static_cast<UINT>(SendMessage(h, WM_GETDLGCODE, 0, reinterpret_cast<LPARAM>(msg))) : 0;
}

// Direct children only, as a copy, so callers can send messages while they walk it even if that
// changes the window's child list.
std::vector<HWND> controls_of(HWND dlg) {
  std::vector<HWND> v;
  wnd_children_snapshot(dlg, &v);
  v.erase(std::remove_if(v.begin(), v.end(), [](HWND h) { return !wnd_get(h); }), v.end());
  return v;
}

// An id set by DM_SETDEFID decides alone, even when no control has it; only without one does the
// first button with the default style count. The low four bits of a button's style hold its kind.
HWND default_button(HWND dlg, Dialog* d) {
  if (d && d->defid) return GetDlgItem(dlg, static_cast<int16_t>(d->defid));
  for (HWND c : controls_of(dlg))
    if (is_class(c, "button") && (ctl_style(c) & 0x0F) == BS_DEFPUSHBUTTON) return c;
  return 0;
}

// Goes back to the remembered control if it is still a usable child of the dialog, otherwise to
// the first tab stop. With neither, the focus stays where it is.
void restore_focus(HWND dlg, Dialog* d) {
  HWND f = d && d->focus && IsChild(dlg, d->focus) && usable(d->focus) ? d->focus : 0;
  if (!f) f = GetNextDlgTabItem(dlg, 0, FALSE);
  if (f && f != dlg) SetFocus(f);
}

// Presses a button of the dialog by id, as the keyboard does.
void press(HWND dlg, int16_t id) {
  HWND b = GetDlgItem(dlg, id);
  // A disabled button swallows the press, but a missing one does not: the command is still sent,
  // with handle 0, so Escape works in a dialog without a Cancel button.
  if (b && !IsWindowEnabled(b)) return;
  SendMessage(dlg, WM_COMMAND, static_cast<WPARAM>(id), MAKELONG(b, BN_CLICKED));
}

LRESULT dlg_default(HWND h, Dialog* d, UINT m, WPARAM wp, LPARAM lp) {
  switch (m) {
    // Closing only sends the cancel command; whether the dialog ends is up to its procedure.
    case WM_CLOSE: press(h, IDCANCEL); return 0;
    case WM_ACTIVATE:
      if (wp == WA_INACTIVE) {
        HWND f = GetFocus();
        // Remembered on losing activation so that restore_focus can return to the same control
        // when the dialog is active again.
        if (d && f && IsChild(h, f)) d->focus = f;
      } else {
        restore_focus(h, d);
      }
      return 0;
    case WM_SETFOCUS: restore_focus(h, d); return 0;
    case WM_ERASEBKGND: {
      HBRUSH b = 0;
      // The procedure may supply the background brush through WM_CTLCOLOR; `wp` is the device
      // context in both messages.
      if (DLGPROC p = proc_of(h, d)) b = static_cast<HBRUSH>(p(h, WM_CTLCOLOR, wp, MAKELONG(h, CTLCOLOR_DLG)));
      if (!b) b = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
      RECT r;
      GetClientRect(h, &r);
      FillRect(wp, &r, b);
      return 1;
    }
    case DM_GETDEFID: {
      HWND b = default_button(h, d);
      WORD id = d && d->defid ? d->defid : (b ? GetDlgCtrlID(b) : 0);
      return id ? MAKELONG(id, DC_HASDEFID) : 0;
    }
    case DM_SETDEFID: {
      // The old default must be found and reset before `defid` changes, because default_button
      // answers from `defid`.
      if (HWND old = default_button(h, d); old && is_class(old, "button"))
        SendMessage(old, BM_SETSTYLE, BS_PUSHBUTTON, TRUE);
      if (d) d->defid = wp;
      // Only a plain push button takes the default look; a check box with this id would otherwise
      // turn into another kind of button.
      if (HWND b = GetDlgItem(h, static_cast<int16_t>(wp)); b && is_class(b, "button") &&
                                                             (ctl_style(b) & 0x0F) == BS_PUSHBUTTON)
        SendMessage(b, BM_SETSTYLE, BS_DEFPUSHBUTTON, TRUE);
      return TRUE;
    }
    case WM_NEXTDLGCTL: {
      // A nonzero low word of `lp` means `wp` is the control itself; otherwise `wp` is a
      // direction, nonzero for the previous tab stop.
      HWND target = LOWORD(lp) ? static_cast<HWND>(wp) : GetNextDlgTabItem(h, GetFocus(), wp != 0);
      if (target && IsChild(h, target)) {
        SetFocus(target);
        // Entering an edit-like control selects its whole text, from 0 to -1, so typing replaces
        // it.
        if (dlg_code(target, nullptr) & DLGC_HASSETSEL) SendMessage(target, EM_SETSEL, 0, MAKELONG(0, -1));
      }
      return 0;
    }
    case WM_NCDESTROY:
      if (d) {
        // The record leaves the map first, so later messages to this handle find none. With a
        // modal loop running, `destroyed` is what ends that loop, and dialog_box deletes the
        // record.
        dialogs().erase(h);
        if (d->font) DeleteObject(d->font);
        d->font = 0;
        d->destroyed = true;
        if (!d->running) delete d;
      }
      return DefWindowProc(h, m, wp, lp);
  }
  return DefWindowProc(h, m, wp, lp);
}

LRESULT dialog_class_proc(HWND h, UINT m, WPARAM wp, LPARAM lp) { return DefDlgProc(h, m, wp, lp); }

[[maybe_unused]] const bool registered = [] {
  WNDCLASS wc{};
  wc.style = CS_GLOBALCLASS | CS_SAVEBITS;
  wc.lpfnWndProc = dialog_class_proc;
  // These bytes hold the DWL_ longs; proc_of and dlg_create test for this size before using the
  // procedure's slot.
  wc.cbWndExtra = DLGWINDOWEXTRA;
  wc.lpszClassName = kDialogClass;
  return class_register_system(&wc) != 0;
}();

// ---- Creating -----------------------------------------------------------------------

HWND dlg_create(HINSTANCE inst, const BYTE* bytes, size_t size, HWND owner, DLGPROC proc,
                LPARAM param, bool modal) {
  Template t;
  if (!w16::guarded<bool>(false, [&] { return parse(bytes, size, &t); })) return 0;
  if (owner && !IsWindow(owner)) return 0;
  auto* d = new Dialog;
  d->proc = proc;
  d->modal = modal;
  d->caption = t.caption;
  if (t.style & DS_SETFONT) {
    // Points become pixels at 96 to the inch: 8 points give 32 / 3 = 10, passed as -10 because a
    // negative height asks for the character height without internal leading.
    d->font = CreateFont(static_cast<int16_t>(-(t.points * 4 / 3)), 0, 0, 0, 400, 0, 0, 0, 0, 0, 0, 0,
                         0, t.font.c_str());
    if (HDC dc = d->font ? GetDC(0) : 0) {
      HGDIOBJ old = SelectObject(dc, d->font);
      TEXTMETRIC tm{};
      GetTextMetrics(dc, &tm);
      SelectObject(dc, old);
      ReleaseDC(0, dc);
      // Base units come from the font really selected, so the layout grows and shrinks with the
      // text.
      if (tm.tmAveCharWidth > 0 && tm.tmHeight > 0) {
        d->base_x = tm.tmAveCharWidth;
        d->base_y = tm.tmHeight;
      }
    }
  }
  // With the default 8 by 16 base, 50 units across are 50 * 8 / 4 = 100 pixels, and 10 units down
  // are 10 * 16 / 8 = 20.
  auto px = [&](int v) { return static_cast<int16_t>(v * d->base_x / 4); };
  auto py = [&](int v) { return static_cast<int16_t>(v * d->base_y / 8); };
  DWORD style = t.style;
  DWORD ex = (style & DS_MODALFRAME) ? WS_EX_DLGMODALFRAME : 0;
  HMENU menu = 0;
  if (t.has_menu && !(style & WS_CHILD))
    menu = LoadMenu(inst, t.menu.empty() ? MAKEINTRESOURCE(t.menu_id) : t.menu.c_str());
  // The template gives the client area. A popup is first moved to the owner's client corner on the
  // screen, unless DS_ABSALIGN is set, then AdjustWindowRectEx adds the frame, caption and menu.
  RECT r{px(t.x), py(t.y), static_cast<int16_t>(px(t.x) + px(t.cx)),
         static_cast<int16_t>(py(t.y) + py(t.cy))};
  if (owner && !(style & WS_CHILD) && !(style & DS_ABSALIGN)) {
    POINT o{0, 0};
    ClientToScreen(owner, &o);
    OffsetRect(&r, o.x, o.y);
  }
  AdjustWindowRectEx(&r, style, menu != 0, ex);
  const char* cls = t.cls.empty() ? kDialogClass : t.cls.c_str();
  // Created hidden even if the template asks for WS_VISIBLE, so that the controls exist and
  // WM_INITDIALOG has run before anything shows.
  HWND h = CreateWindowEx(ex, cls, t.caption.c_str(), style & ~WS_VISIBLE, r.left, r.top,
                          static_cast<int16_t>(r.right - r.left),
                          static_cast<int16_t>(r.bottom - r.top), owner, menu, inst, nullptr);
  if (!h) {
    // No window has taken over the menu, and the record is not in the map yet, so both must be
    // released here.
    if (menu) DestroyMenu(menu);
    if (d->font) DeleteObject(d->font);
    delete d;
    return 0;
  }
  // Messages sent during CreateWindowEx arrive before this and find no record, which is why
  // dlg_default accepts a null one.
  dialogs()[h] = d;
  if (Wnd* w = wnd_get(h); w && w->extra.size() >= DLGWINDOWEXTRA) extra_write(w->extra, DWL_DLGPROC, proc);
  if (d->font) SendMessage(h, WM_SETFONT, d->font, FALSE);
  for (const Item& it : t.items) {
    // Creating or setting up a control runs window procedures that may destroy the dialog and,
    // with it, the record; `d` must not be touched after that.
    if (!IsWindow(h)) return 0;
    HWND c = CreateWindowEx(WS_EX_NOPARENTNOTIFY, it.cls.c_str(), it.text.c_str(), it.style | WS_CHILD,
                            px(it.x), py(it.y), px(it.cx), py(it.cy), h, it.id, inst,
                            it.data.empty() ? nullptr : const_cast<BYTE*>(it.data.data()));
    // One control that cannot be made fails the whole dialog; a half-built one is not handed out.
    if (!c) {
      DestroyWindow(h);
      return 0;
    }
    if (d->font) SendMessage(c, WM_SETFONT, d->font, FALSE);
  }
  if (!IsWindow(h)) return 0;
  HWND first = GetNextDlgTabItem(h, 0, FALSE);
  LRESULT init = SendMessage(h, WM_INITDIALOG, first, param);
  if (!IsWindow(h)) return 0;
  HWND f = GetFocus();
  // A nonzero answer to WM_INITDIALOG accepts the first tab stop as focus; zero means the
  // procedure chose one itself. The choice is only stored here, and restore_focus applies it on
  // activation.
  d->focus = init ? first : (f && IsChild(h, f) ? f : 0);
  if (!modal && (style & WS_VISIBLE)) ShowWindow(h, SW_SHOWNORMAL);
  return IsWindow(h) ? h : 0;
}

// ---- Scripted steps ---------------------------------------------------------------

enum class StepKind { Click, Text, Key, Call };
struct Step {
  StepKind kind;
  int16_t id = 0;
  std::string text;
  UINT key = 0;
  std::function<void(HWND)> call;
};

// The mutex guards both the steps and the log of finished modal dialogs.
struct Script {
  std::mutex mu;
  std::deque<Step> steps;
  std::vector<w16::DialogRecord> log;
};

Script& script() {
  static auto* s = new Script;
  return *s;
}

// Moves the step out and lets go of the lock before it runs, so a Call step may queue further
// steps without a deadlock.
bool take_step(Step* out) {
  Script& s = script();
  std::lock_guard<std::mutex> g(s.mu);
  if (s.steps.empty()) return false;
  *out = std::move(s.steps.front());
  s.steps.pop_front();
  return true;
}

void queue_step(Step st) {
  Script& s = script();
  std::lock_guard<std::mutex> g(s.mu);
  s.steps.push_back(std::move(st));
}

void run_step(HWND dlg, const Step& st) {
  switch (st.kind) {
    case StepKind::Click: {
      HWND b = GetDlgItem(dlg, st.id);
      // A real button is clicked as a control; any other id is reported to the dialog as a plain
      // command.
      if (b && is_class(b, "button")) w16::control_click(b);
      else SendMessage(dlg, WM_COMMAND, static_cast<WPARAM>(st.id), MAKELONG(b, BN_CLICKED));
      break;
    }
    case StepKind::Text: {
      HWND e = GetDlgItem(dlg, st.id);
      if (e && is_class(e, "combobox")) {
        // Text for a combo box goes to the edit control inside it, when it has one.
        for (HWND k : controls_of(e))
          if (is_class(k, "edit")) e = k;
      }
      if (!e) break;
      SetFocus(e);
      // Selecting everything first makes the typed text replace what was there.
      SendMessage(e, EM_SETSEL, 0, MAKELONG(0, -1));
      // Unsigned characters keep codes above 127 from turning negative, and the window is checked
      // each time because a character's handler may destroy it.
      for (unsigned char ch : st.text)
        if (IsWindow(e)) SendMessage(e, WM_CHAR, ch, 1);
      break;
    }
    case StepKind::Key:
      w16::input_key(st.key, true);
      w16::input_key(st.key, false);
      break;
    case StepKind::Call:
      if (st.call) st.call(dlg);
      break;
  }
}

// The modal loop; answers the dialog's result.
int16_t dlg_run(HWND h, Dialog* d) {
  d->running = true;
  int fallback = 0;
  bool quit = false;
  WPARAM quit_code = 0;
  while (!d->ended && !d->destroyed) {
    MSG m;
    bool any = false;
    while (!d->ended && !d->destroyed && PeekMessage(&m, 0, 0, 0, PM_REMOVE)) {
      any = true;
      // WM_QUIT ends the dialog with result 0 and is posted again after the loop, so that the
      // task's outer message loop sees it too.
      if (m.message == WM_QUIT) {
        quit = true;
        quit_code = m.wParam;
        d->ended = true;
        d->result = 0;
        break;
      }
      if (!IsDialogMessage(h, &m)) {
        TranslateMessage(&m);
        DispatchMessage(&m);
      }
    }
    if (d->ended || d->destroyed || any) continue;
    Step st;
    if (take_step(&st)) {
      run_step(h, st);
      continue;
    }
    // Nobody answers: the default button, then Cancel, then the platform ends it.
    if (fallback == 0) {
      LRESULT def = SendMessage(h, DM_GETDEFID, 0, 0);
      press(h, HIWORD(def) == DC_HASDEFID ? static_cast<int16_t>(LOWORD(def)) : IDOK);
    } else if (fallback == 1) {
      press(h, IDCANCEL);
    } else {
      d->ended = true;
      d->result = -1;
    }
    ++fallback;
  }
  if (quit) PostQuitMessage(static_cast<int16_t>(quit_code));
  d->running = false;
  return d->result;
}

int16_t dialog_box(HINSTANCE inst, const BYTE* bytes, size_t size, HWND owner, DLGPROC proc,
                   LPARAM param) {
  task_enter();
  HWND h = dlg_create(inst, bytes, size, owner, proc, param, true);
  // The record is needed to run the loop; -1 reports that the dialog could not be created.
  Dialog* d = h ? dlg_of(h) : nullptr;
  if (!d) return -1;
  HWND top = owner ? wnd_top_level(owner) : 0;
  bool disabled = top && IsWindowEnabled(top);
  // Only a window enabled before is disabled, and only then enabled again, so a nested dialog does
  // not wake an owner that an outer one had disabled.
  if (disabled) EnableWindow(top, FALSE);
  // EndDialog may already have been called in WM_INITDIALOG; then the dialog stays hidden and
  // dlg_run returns the result at once.
  if (!d->ended) ShowWindow(h, SW_SHOWNORMAL);
  int16_t result = dlg_run(h, d);
  // The owner is enabled before the dialog is destroyed, so that activation can pass back to it.
  if (disabled && IsWindow(top)) EnableWindow(top, TRUE);
  std::string caption = d->caption;
  if (Wnd* w = d->destroyed ? nullptr : wnd_get(h)) caption = w->text;
  if (d->destroyed) {
    delete d;
  } else {
    DestroyWindow(h);  // frees the record unless it is still held
    // Compares only the pointer value, as WM_NCDESTROY may have deleted the record. A match means
    // the window's procedure did not pass that message to DefDlgProc, so the record is freed here.
    if (dlg_of(h) == d) {
      dialogs().erase(h);
      delete d;
    }
  }
  {
    Script& s = script();
    std::lock_guard<std::mutex> g(s.mu);
    s.log.push_back(w16::DialogRecord{caption, result});
  }
  fprintf(stderr, "DialogBox [%s] -> %d\n", caption.c_str(), result);
  return result;
}

// The bytes of a dialog resource, copied.
bool resource_bytes(HINSTANCE inst, LPCSTR name, std::vector<BYTE>* out) {
  HRSRC r = FindResource(inst, name, RT_DIALOG);
  if (!r) return false;
  HGLOBAL g = LoadResource(inst, r);
  const BYTE* p = g ? static_cast<const BYTE*>(LockResource(g)) : nullptr;
  if (!p) return false;
  // A copy lets the resource be unlocked and freed before any dialog procedure runs. The block may
  // be longer than the template, since parse stops after the last item.
  out->assign(p, p + GlobalSize(g));
  GlobalUnlock(g);
  FreeResource(g);
  return true;
}

bool global_bytes(HGLOBAL g, std::vector<BYTE>* out) {
  const BYTE* p = g ? static_cast<const BYTE*>(GlobalLock(g)) : nullptr;
  if (!p) return false;
  out->assign(p, p + GlobalSize(g));
  GlobalUnlock(g);
  return true;
}

constexpr size_t kUnboundedTemplate = 0xFFFF;  // a template given by address: at most 64 KB

}  // namespace
}  // namespace w16desk

using namespace w16desk;

// ---- Exported calls -----------------------------------------------------------------

extern "C" int16_t DialogBoxParam(HINSTANCE inst, LPCSTR name, HWND owner, DLGPROC proc,
                                  LPARAM param) {
  task_enter();
  std::vector<BYTE> b;
  if (!resource_bytes(inst, name, &b)) return -1;
  return dialog_box(inst, b.data(), b.size(), owner, proc, param);
}

extern "C" int16_t DialogBox(HINSTANCE inst, LPCSTR name, HWND owner, DLGPROC proc) {
  return DialogBoxParam(inst, name, owner, proc, 0);
}

extern "C" int16_t DialogBoxIndirectParam(HINSTANCE inst, HGLOBAL tpl, HWND owner, DLGPROC proc,
                                          LPARAM param) {
  task_enter();
  std::vector<BYTE> b;
  if (!global_bytes(tpl, &b)) return -1;
  return dialog_box(inst, b.data(), b.size(), owner, proc, param);
}

extern "C" int16_t DialogBoxIndirect(HINSTANCE inst, HGLOBAL tpl, HWND owner, DLGPROC proc) {
  return DialogBoxIndirectParam(inst, tpl, owner, proc, 0);
}

extern "C" HWND CreateDialogParam(HINSTANCE inst, LPCSTR name, HWND owner, DLGPROC proc,
                                  LPARAM param) {
  task_enter();
  std::vector<BYTE> b;
  if (!resource_bytes(inst, name, &b)) return 0;
  return dlg_create(inst, b.data(), b.size(), owner, proc, param, false);
}

extern "C" HWND CreateDialog(HINSTANCE inst, LPCSTR name, HWND owner, DLGPROC proc) {
  return CreateDialogParam(inst, name, owner, proc, 0);
}

extern "C" HWND CreateDialogIndirectParam(HINSTANCE inst, const void FAR* tpl, HWND owner,
                                          DLGPROC proc, LPARAM param) {
  task_enter();
  // The real size is unknown here, so the limit is only an upper bound; parse finds the end from
  // the item count.
  return dlg_create(inst, static_cast<const BYTE*>(tpl), kUnboundedTemplate, owner, proc, param,
                    false);
}

extern "C" HWND CreateDialogIndirect(HINSTANCE inst, const void FAR* tpl, HWND owner, DLGPROC proc) {
  return CreateDialogIndirectParam(inst, tpl, owner, proc, 0);
}

extern "C" void EndDialog(HWND h, int16_t result) {
  task_enter();
  Dialog* d = dlg_of(h);
  if (!d) return;
  // Destroys nothing: a modal loop leaves after the current message and dialog_box takes the
  // window down, while a modeless dialog is only hidden and its owner must destroy it.
  d->ended = true;
  d->result = result;
  if (!d->modal) ShowWindow(h, SW_HIDE);
}

// Offers each message to the dialog procedure first and falls back to dlg_default when that
// answers FALSE or there is no procedure.
extern "C" LRESULT DefDlgProc(HWND h, UINT m, WPARAM wp, LPARAM lp) {
  task_enter();
  Dialog* d = dlg_of(h);
  if (DLGPROC p = proc_of(h, d)) {
    // Cleared before each call so that an answer left from an earlier message is not returned for
    // this one.
    if (Wnd* w = wnd_get(h)) extra_write<LONG>(w->extra, DWL_MSGRESULT, 0);
    BOOL r = p(h, m, wp, lp);
    Wnd* w = wnd_get(h);
    // The procedure destroyed the window, so neither its extra bytes nor the record may be used
    // any more.
    if (!w) return r;
    if (r) {
      switch (m) {
        // For these messages the procedure's return value is itself the answer, such as a brush;
        // for the others TRUE only means "handled" and the answer is in DWL_MSGRESULT.
        case WM_CTLCOLOR:
        case WM_COMPAREITEM:
        case WM_VKEYTOITEM:
        case WM_CHARTOITEM:
        case WM_QUERYDRAGICON:
        case WM_INITDIALOG: return r;
      }
      LONG v = 0;
      extra_read(w->extra, DWL_MSGRESULT, &v);
      return v;
    }
    // Looked up again because the procedure may have changed or freed the record.
    d = dlg_of(h);
  }
  return dlg_default(h, d, m, wp, lp);
}

// Handles the dialog keys and dispatches the dialog's other messages itself, so a caller must not
// dispatch a message again after TRUE. A key the focused control claims through WM_GETDLGCODE goes
// to that control.
extern "C" BOOL IsDialogMessage(HWND dlg, LPMSG msg) {
  task_enter();
  if (!msg || !IsWindow(dlg) || !msg->hwnd) return FALSE;
  if (msg->hwnd != dlg && !IsChild(dlg, msg->hwnd)) return FALSE;
  if (msg->message == WM_KEYDOWN) {
    HWND f = GetFocus();
    // Focus outside this dialog counts as none, so a foreign control's key wishes do not apply.
    if (f && f != dlg && !IsChild(dlg, f)) f = 0;
    UINT code = dlg_code(f, msg);
    switch (msg->wParam) {
      case VK_TAB:
        if (code & (DLGC_WANTTAB | DLGC_WANTMESSAGE)) break;
        SendMessage(dlg, WM_NEXTDLGCTL, GetNextDlgTabItem(dlg, f, GetKeyState(VK_SHIFT) < 0), TRUE);
        return TRUE;
      case VK_LEFT:
      case VK_UP:
      case VK_RIGHT:
      case VK_DOWN: {
        if (code & (DLGC_WANTARROWS | DLGC_WANTMESSAGE)) break;
        HWND n = GetNextDlgGroupItem(dlg, f, msg->wParam == VK_LEFT || msg->wParam == VK_UP);
        if (n && n != f) {
          SetFocus(n);
          // Arrows move within the group, and landing on an automatic radio button also checks it
          // by a click.
          if ((dlg_code(n, nullptr) & DLGC_RADIOBUTTON) && (ctl_style(n) & 0x0F) == BS_AUTORADIOBUTTON)
            w16::control_click(n);
        }
        return TRUE;
      }
      case VK_RETURN: {
        if (code & DLGC_WANTALLKEYS) break;
        int16_t id = IDOK;
        // A focused push button takes Enter for itself; otherwise the default id is pressed, or
        // IDOK when there is none.
        if (f && (code & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON))) {
          id = GetDlgCtrlID(f);
        } else {
          LRESULT def = SendMessage(dlg, DM_GETDEFID, 0, 0);
          if (HIWORD(def) == DC_HASDEFID) id = static_cast<int16_t>(LOWORD(def));
        }
        press(dlg, id);
        return TRUE;
      }
      case VK_ESCAPE:
        press(dlg, IDCANCEL);
        return TRUE;
    }
  }
  TranslateMessage(msg);
  DispatchMessage(msg);
  return TRUE;
}

extern "C" HWND GetDlgItem(HWND dlg, int16_t id) {
  task_enter();
  // Ids compare as unsigned words, so -1 finds a control stored with 0xFFFF; with duplicate ids
  // the first child in the list wins.
  for (HWND c : controls_of(dlg))
    if (Wnd* w = wnd_get(c); w && (w->style & WS_CHILD) && w->id == static_cast<WORD>(id)) return c;
  return 0;
}

extern "C" int16_t GetDlgCtrlID(HWND h) {
  task_enter();
  Wnd* w = wnd_get(h);
  return w && (w->style & WS_CHILD) ? static_cast<int16_t>(w->id) : 0;
}

extern "C" void SetDlgItemText(HWND dlg, int16_t id, LPCSTR text) {
  if (HWND c = GetDlgItem(dlg, id)) SetWindowText(c, text);
}

extern "C" int16_t GetDlgItemText(HWND dlg, int16_t id, LPSTR buffer, int16_t size) {
  // Emptied first, so a missing control leaves an empty string and not old contents.
  if (buffer && size > 0) buffer[0] = 0;
  HWND c = GetDlgItem(dlg, id);
  return c ? GetWindowText(c, buffer, size) : 0;
}

extern "C" void SetDlgItemInt(HWND dlg, int16_t id, UINT value, BOOL is_signed) {
  // The same bits print either way: 0xFFFF is "-1" signed and "65535" unsigned.
  std::string s = is_signed ? std::to_string(static_cast<int16_t>(value)) : std::to_string(value);
  SetDlgItemText(dlg, id, s.c_str());
}

// Accepts spaces, an optional minus when signed, digits and trailing spaces; anything else gives
// 0. As 0 is also a valid number, only `translated` tells failure apart.
extern "C" UINT GetDlgItemInt(HWND dlg, int16_t id, BOOL FAR* translated, BOOL is_signed) {
  if (translated) *translated = FALSE;
  char buf[64];
  if (!GetDlgItem(dlg, id)) return 0;
  GetDlgItemText(dlg, id, buf, sizeof buf);
  const char* p = buf;
  while (*p == ' ') ++p;
  bool negative = false;
  if (is_signed && *p == '-') {
    negative = true;
    ++p;
  }
  if (*p < '0' || *p > '9') return 0;
  long v = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    v = v * 10 + (*p - '0');
    // Stopping here keeps a long row of digits from overflowing `v`.
    if (v > 65535) return 0;
  }
  while (*p == ' ') ++p;
  if (*p) return 0;
  if (negative) v = -v;
  // "40000" passes unsigned but fails signed, while "-32768" is still accepted.
  if (is_signed ? (v < -32768 || v > 32767) : v > 65535) return 0;
  if (translated) *translated = TRUE;
  return static_cast<UINT>(v);
}

extern "C" LRESULT SendDlgItemMessage(HWND dlg, int16_t id, UINT m, WPARAM wp, LPARAM lp) {
  HWND c = GetDlgItem(dlg, id);
  return c ? SendMessage(c, m, wp, lp) : 0;
}

extern "C" HWND GetNextDlgTabItem(HWND dlg, HWND ctl, BOOL previous) {
  task_enter();
  std::vector<HWND> v = controls_of(dlg);
  int n = static_cast<int>(v.size());
  int at = static_cast<int>(std::find(v.begin(), v.end(), ctl) - v.begin());
  // Placed so that the first step lands on an end: with three controls, forward starts at (2 + 1)
  // % 3 = 0 and backward at -1, which wraps to 2.
  if (at == n) at = previous ? 0 : n - 1;  // no control: start from the ends
  // Runs up to n, so the search comes round to the starting control last; an empty dialog gives
  // back `ctl`.
  for (int k = 1; k <= n; ++k) {
    HWND c = v[static_cast<size_t>(((previous ? at - k : at + k) % n + n) % n)];
    if ((ctl_style(c) & WS_TABSTOP) && usable(c)) return c;
  }
  return ctl;
}

extern "C" HWND GetNextDlgGroupItem(HWND dlg, HWND ctl, BOOL previous) {
  task_enter();
  std::vector<HWND> v = controls_of(dlg);
  auto it = std::find(v.begin(), v.end(), ctl);
  if (it == v.end()) return ctl;
  // A group runs from a control with WS_GROUP up to the one before the next such control. With the
  // style on 1 and 4, control 3 lies in 1 to 3, and the next after it wraps to 1.
  size_t i = static_cast<size_t>(it - v.begin()), first = i, last = i;
  while (first > 0 && !(ctl_style(v[first]) & WS_GROUP)) --first;
  while (last + 1 < v.size() && !(ctl_style(v[last + 1]) & WS_GROUP)) ++last;
  int n = static_cast<int>(last - first + 1), at = static_cast<int>(i - first);
  for (int k = 1; k < n; ++k) {
    HWND c = v[first + static_cast<size_t>(((previous ? at - k : at + k) % n + n) % n)];
    if (usable(c)) return c;
  }
  return ctl;
}

extern "C" void MapDialogRect(HWND dlg, LPRECT r) {
  task_enter();
  if (!r) return;
  Dialog* d = dlg_of(dlg);
  // Uses the dialog's own font measures; a window without a record gets the defaults.
  int bx = d ? d->base_x : 8, by = d ? d->base_y : 16;
  r->left = static_cast<int16_t>(r->left * bx / 4);
  r->right = static_cast<int16_t>(r->right * bx / 4);
  r->top = static_cast<int16_t>(r->top * by / 8);
  r->bottom = static_cast<int16_t>(r->bottom * by / 8);
}

// Fixed values that ignore any dialog's font; MapDialogRect is the one that takes it into account.
extern "C" DWORD GetDialogBaseUnits(void) { return MAKELONG(8, 16); }

// ---- Scripted answers and the template writer ---------------------------------------

namespace w16 {

void dialog_queue_click(int16_t id) { queue_step(Step{StepKind::Click, id}); }
void dialog_queue_text(int16_t id, const std::string& text) {
  queue_step(Step{StepKind::Text, id, text});
}
void dialog_queue_key(UINT vk) {
  Step s{StepKind::Key};
  s.key = vk;
  queue_step(std::move(s));
}
void dialog_queue_call(std::function<void(HWND)> call) {
  Step s{StepKind::Call};
  s.call = std::move(call);
  queue_step(std::move(s));
}
void dialog_queue_file(const std::string& name) {
  dialog_queue_text(edt1, name);  // the file-name box
  dialog_queue_click(IDOK);
}
void dialog_queue_cancel() { dialog_queue_click(IDCANCEL); }
void dialog_clear_queue() {
  Script& s = script();
  std::lock_guard<std::mutex> g(s.mu);
  s.steps.clear();
}
size_t dialog_queued() {
  Script& s = script();
  std::lock_guard<std::mutex> g(s.mu);
  return s.steps.size();
}
std::vector<DialogRecord> dialog_log() {
  Script& s = script();
  std::lock_guard<std::mutex> g(s.mu);
  return s.log;
}
void dialog_clear_log() {
  Script& s = script();
  std::lock_guard<std::mutex> g(s.mu);
  s.log.clear();
}

// Writes the layout parse reads, field for field, so a change to either must be made in both.
std::vector<BYTE> dialog_template(const DialogSpec& spec) {
  std::vector<BYTE> out;
  auto u8 = [&](unsigned v) { out.push_back(static_cast<BYTE>(v)); };
  auto u16 = [&](unsigned v) {
    u8(v & 0xFF);
    u8((v >> 8) & 0xFF);
  };
  auto u32 = [&](DWORD v) {
    u16(v & 0xFFFF);
    u16(v >> 16);
  };
  auto str = [&](const std::string& s) {
    out.insert(out.end(), s.begin(), s.end());
    u8(0);
  };
  u32(spec.style);
  u8(static_cast<unsigned>(spec.items.size()));
  u16(static_cast<WORD>(spec.x));
  u16(static_cast<WORD>(spec.y));
  u16(static_cast<WORD>(spec.cx));
  u16(static_cast<WORD>(spec.cy));
  // "#12" is written as 0xFF and the word 12; a lone "#" stays a string.
  if (spec.menu.size() > 1 && spec.menu[0] == '#') {
    u8(0xFF);
    u16(static_cast<WORD>(atoi(spec.menu.c_str() + 1)));
  } else {
    str(spec.menu);
  }
  str(spec.cls);
  str(spec.caption);
  if (spec.style & DS_SETFONT) {
    u16(spec.font_points);
    str(spec.font);
  }
  for (const DialogItemSpec& it : spec.items) {
    u16(static_cast<WORD>(it.x));
    u16(static_cast<WORD>(it.y));
    u16(static_cast<WORD>(it.cx));
    u16(static_cast<WORD>(it.cy));
    u16(it.id);
    u32(it.style);
    // Zero can stand for "no code" because the codes start at 0x80; other classes are written by
    // name.
    unsigned code = 0;
    for (unsigned k = 0; k < sizeof kCodes / sizeof kCodes[0]; ++k)
      if (lstrcmpi(it.cls.c_str(), kCodes[k]) == 0) code = 0x80 + k;
    if (code) u8(code);
    else str(it.cls);
    // A text such as "#5" needs no numbered form, as parse yields the same string from both.
    str(it.text);
    // The length field is one byte, so longer data is cut to 255 bytes.
    size_t n = std::min<size_t>(it.data.size(), 255);
    u8(static_cast<unsigned>(n));
    out.insert(out.end(), it.data.begin(), it.data.begin() + static_cast<long>(n));
  }
  return out;
}

}  // namespace w16
