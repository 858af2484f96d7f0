// The "edit" class: single- and multi-line text with a selection, lines,
// one step of undo, the modify flag, a limit, the clipboard and the EN_
// notifications.
#include <ctype.h>
#include <algorithm>
#include "win16/caret.h"
#include "controls.h"
#include "win16/syscolor.h"
#include "win16/clipboard.h"
#include "win16/window.h"

namespace w16desk {
namespace {

// Counted in bytes of the stored text, so a line break kept as CR LF uses up two.
constexpr UINT kDefaultLimit = 30000;

// Per-window state. The text itself stays in the window's Wnd record; the offsets here are byte
// positions in that string, so code that swaps the text must also reset or clamp them. WM_NCCREATE
// attaches the object and WM_NCDESTROY detaches it.
struct Edit : CtlBase {
  // The anchor stays put while Shift and a movement key move the caret, so either one may be the
  // smaller. Equal values mean an empty selection; use sel_lo and sel_hi where order matters.
  size_t anchor = 0, caret = 0;  // the selection runs between them
  bool modified = false;
  UINT limit = kDefaultLimit;
  char password = '*';
  bool focus = false;
  // Zero-based line painted at the top. EM_LINESCROLL moves it and WM_SETTEXT puts it back to 0.
  int first_line = 0;
  // Undo: the text and selection from before the last change.
  bool can_undo = false;
  // An undo swaps this with the live text, so it then holds the undone state and a second undo
  // brings that back.
  std::string undo_text;
  size_t undo_anchor = 0, undo_caret = 0;
  // While set, further typed characters share the snapshot taken at the first one, so a run of
  // typing is undone as a whole.
  bool typing = false;           // the last change was a typed character
};

// Returns a reference to the window's own string, so writing through it changes the control. The
// handle must be live, because the record is dereferenced without a test.
std::string& text_of(HWND h) { return wnd_get(h)->text; }
bool multiline(HWND h) { return (ctl_style(h) & ES_MULTILINE) != 0; }
size_t sel_lo(const Edit* e) { return std::min(e->anchor, e->caret); }
size_t sel_hi(const Edit* e) { return std::max(e->anchor, e->caret); }

// The parent handles EN_UPDATE before this returns and may destroy the control, hence the IsWindow
// test before EN_CHANGE. Callers must not touch the Edit state after this call for the same
// reason.
void changed(HWND h) {
  InvalidateRect(h, nullptr, TRUE);
  ctl_notify(h, EN_UPDATE);
  if (IsWindow(h)) ctl_notify(h, EN_CHANGE);
}

// ---- Lines --------------------------------------------------------------------
// A line ends at LF (a CR before it belongs to the break).

std::vector<size_t> line_starts(HWND h) {
  // The result has at least the entry 0, even for empty text, and a single-line control has just
  // that one. "ab\r\ncd" gives {0, 4}; text ending in LF gets a last, empty line. The offsets go
  // stale as soon as the text changes.
  const std::string& t = text_of(h);
  std::vector<size_t> v{0};
  if (multiline(h))
    for (size_t i = 0; i < t.size(); ++i)
      if (t[i] == '\n') v.push_back(i + 1);
  return v;
}

size_t line_of(const std::vector<size_t>& starts, size_t index) {
  return static_cast<size_t>(std::upper_bound(starts.begin(), starts.end(), index) - starts.begin()) - 1;
}

size_t line_end(HWND h, const std::vector<size_t>& starts, size_t line) {
  const std::string& t = text_of(h);
  if (line + 1 >= starts.size()) return t.size();
  size_t end = starts[line + 1] - 1;  // the LF
  // The first test keeps an empty line from looking at the character before its own start, which
  // belongs to the previous line or lies before the text.
  if (end > starts[line] && t[end - 1] == '\r') --end;
  return end;
}

// ---- Changing the text ----------------------------------------------------------

std::string convert_case(HWND h, std::string s) {
  DWORD style = ctl_style(h);
  for (char& c : s) {
    // toupper and tolower are undefined for negative values, so characters above 127 must pass
    // through unsigned char.
    unsigned char u = static_cast<unsigned char>(c);
    if (style & ES_UPPERCASE) c = static_cast<char>(toupper(u));
    else if (style & ES_LOWERCASE) c = static_cast<char>(tolower(u));
  }
  return s;
}

// Must run before the text or the selection is altered. It overwrites the previous snapshot, which
// is why there is just one step.
void save_undo(HWND h, Edit* e) {
  e->undo_text = text_of(h);
  e->undo_anchor = e->anchor;
  e->undo_caret = e->caret;
  e->can_undo = true;
}

// Replaces the selection by `in` (cut at the limit; a typed character past
// it is refused).  False when nothing changed.
bool replace_selection(HWND h, Edit* e, std::string in, bool typed) {
  std::string& t = text_of(h);
  size_t lo = sel_lo(e), hi = sel_hi(e);
  // Length left once the selection is gone; the new text has to fit beside it. With a limit of 10,
  // 9 characters and 3 of them selected, 6 are kept and 4 may come in.
  size_t kept = t.size() - (hi - lo);
  // The comparison comes first because EM_LIMITTEXT can set a limit below the present length, and
  // the unsigned subtraction would then wrap to a huge room.
  size_t room = kept >= e->limit ? 0 : e->limit - kept;
  bool over = in.size() > room;
  if (over) {
    // Typed input is dropped whole, so Enter with room for one character does not leave a CR
    // without its LF. Other input keeps the part that fits.
    if (typed) in.clear();
    else in.resize(room);
  }
  // Empty input with a selection is a deletion and goes on; only empty input at a bare caret
  // changes nothing.
  if (in.empty() && lo == hi) {
    if (over) ctl_notify(h, EN_MAXTEXT);
    return false;
  }
  // Skipped in the middle of a typing run, so the snapshot from before its first character
  // survives.
  if (!(typed && e->typing)) save_undo(h, e);
  e->typing = typed;
  text_of(h).replace(lo, hi - lo, in);
  e->anchor = e->caret = lo + in.size();
  e->modified = true;
  // Sent once text and selection agree again, since the parent may query the control from its
  // handler. It may also destroy it, so the window is tested before going on.
  if (over) ctl_notify(h, EN_MAXTEXT);
  if (IsWindow(h)) changed(h);
  return true;
}

bool undo(HWND h, Edit* e) {
  if (!e->can_undo) return false;
  std::string& t = text_of(h);
  // Swapping instead of copying stores the present state as the next undo, and can_undo stays set
  // for it.
  std::swap(t, e->undo_text);
  std::swap(e->anchor, e->undo_anchor);
  std::swap(e->caret, e->undo_caret);
  e->anchor = std::min(e->anchor, t.size());
  e->caret = std::min(e->caret, t.size());
  e->typing = false;
  e->modified = true;
  changed(h);
  return true;
}

bool read_only(HWND h) { return (ctl_style(h) & ES_READONLY) != 0; }
// ES_PASSWORD counts only in a single-line control. Painting masks such text and copy_selection
// refuses it.
bool hidden(HWND h) { return (ctl_style(h) & ES_PASSWORD) && !multiline(h); }

// True only when the text reached the clipboard; WM_CUT relies on that before it deletes the
// selection.
bool copy_selection(HWND h, Edit* e) {
  if (hidden(h)) return false;
  size_t lo = sel_lo(e), hi = sel_hi(e);
  if (lo == hi || !OpenClipboard(h)) return false;
  EmptyClipboard();
  bool ok = false;
  // One byte more than the selection, for the terminating zero that CF_TEXT needs.
  if (HGLOBAL g = GlobalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE, hi - lo + 1)) {
    char* p = static_cast<char*>(GlobalLock(g));
    memcpy(p, text_of(h).data() + lo, hi - lo);
    p[hi - lo] = 0;
    GlobalUnlock(g);
    ok = SetClipboardData(CF_TEXT, g) != 0;
    // After a successful SetClipboardData the block belongs to the system and must not be freed
    // here; only on failure is it still ours.
    if (!ok) GlobalFree(g);
  }
  CloseClipboard();
  return ok;
}

void paste(HWND h, Edit* e) {
  if (read_only(h) || !OpenClipboard(h)) return;
  std::string s;
  if (HGLOBAL g = GetClipboardData(CF_TEXT)) {
    if (const char* p = static_cast<const char*>(GlobalLock(g))) {
      // The block size bounds the search for the terminator, in case the data has none. The bytes
      // are copied here because the block stays the clipboard's own and may not be used after
      // CloseClipboard.
      s.assign(p, strnlen(p, GlobalSize(g)));
      GlobalUnlock(g);
    }
  }
  CloseClipboard();
  // A single-line control takes the text up to the first break. When there is none, find_first_of
  // returns npos and substr keeps the whole string.
  if (!multiline(h)) s = s.substr(0, s.find_first_of("\r\n"));
  replace_selection(h, e, convert_case(h, s), false);
}

void set_selection(HWND h, Edit* e, LPARAM lp) {
  size_t len = text_of(h).size();
  // Start is in the low word and end in the high word, and 0xFFFF is -1 in 16 bits. As start it
  // drops the selection at the caret; as end it means the end of the text. For 5 characters, start
  // 2 and end 0xFFFF select 2 to 5.
  WORD start = LOWORD(lp), end = HIWORD(lp);
  e->typing = false;
  if (start == 0xFFFF) {
    e->anchor = e->caret;
  } else {
    e->anchor = std::min<size_t>(start, len);
    e->caret = end == 0xFFFF ? len : std::min<size_t>(end, len);
  }
  InvalidateRect(h, nullptr, TRUE);
}

// ---- Typing -----------------------------------------------------------------------

void type_char(HWND h, Edit* e, WPARAM c) {
  if (read_only(h)) return;
  const std::string& t = text_of(h);
  if (c == 8) {
    if (sel_lo(e) == sel_hi(e)) {
      if (e->caret == 0) return;
      // Backspace without a selection selects the character before the caret and lets
      // replace_selection delete it. In "ab\r\n" with the caret at 4, from goes from 3 to 2, so
      // both halves of the break vanish together.
      size_t from = e->caret - 1;
      if (t[from] == '\n' && from > 0 && t[from - 1] == '\r') --from;
      e->anchor = from;
    }
    replace_selection(h, e, "", false);
    return;
  }
  std::string in;
  if (c == 13) {
    if (!multiline(h)) return;
    in = "\r\n";
  } else if (c == 9) {
    if (!multiline(h)) return;
    in = '\t';
  } else if (c < 32) {
    // Other control characters insert nothing, for example the 3 that Ctrl+C produces.
    return;
  } else {
    in.assign(1, static_cast<char>(c));
  }
  replace_selection(h, e, convert_case(h, in), true);
}

void key_down(HWND h, Edit* e, WPARAM vk) {
  const std::string& t = text_of(h);
  bool shift = (GetKeyState(VK_SHIFT) & 0x8000) != 0;
  bool ctrl = (GetKeyState(VK_CONTROL) & 0x8000) != 0;
  // The clipboard keys: Ctrl+Insert copies, Shift+Insert pastes, Shift+Delete cuts.
  if (vk == VK_INSERT || (vk == VK_DELETE && shift)) {
    // Shift+Delete cuts; for Insert, Ctrl is tested before Shift, so holding both copies. Insert
    // alone leaves m at 0 and does nothing.
    UINT m = vk == VK_DELETE ? WM_CUT : ctrl ? WM_COPY : shift ? WM_PASTE : 0;
    if (m) wnd_send(h, m, 0, 0);
    return;
  }
  size_t c = e->caret;
  std::vector<size_t> starts = line_starts(h);
  size_t line = line_of(starts, c);
  switch (vk) {
    case VK_LEFT:
      // A CR LF pair is crossed in one step, so the caret does not stop between its halves.
      if (c > 0) c -= (c >= 2 && t[c - 1] == '\n' && t[c - 2] == '\r') ? 2 : 1;
      break;
    case VK_RIGHT:
      if (c < t.size()) c += (t[c] == '\r' && c + 1 < t.size() && t[c + 1] == '\n') ? 2 : 1;
      break;
    case VK_HOME: c = starts[line]; break;
    case VK_END: c = line_end(h, starts, line); break;
    case VK_DELETE:
      if (read_only(h)) return;
      if (sel_lo(e) == sel_hi(e)) {
        if (c >= t.size()) return;
        // Delete without a selection selects the character after the caret, or a whole CR LF, and
        // removes it as a selection.
        e->caret = c + ((t[c] == '\r' && c + 1 < t.size() && t[c + 1] == '\n') ? 2 : 1);
        e->anchor = c;
      }
      replace_selection(h, e, "", false);
      return;
    default: return;
  }
  // Moving the caret ends the typing run, so characters typed at the new place get their own undo
  // snapshot.
  e->typing = false;
  e->caret = c;
  // Without Shift the anchor follows the caret and the selection collapses; with Shift it stays
  // behind and the selection grows or shrinks.
  if (!shift) e->anchor = c;
  InvalidateRect(h, nullptr, TRUE);
}

// ---- Painting -----------------------------------------------------------------------

void paint(HWND h, Edit* e) {
  CtlPaint p(h, e, CTLCOLOR_EDIT, WHITE_BRUSH);
  // A copy of equal length, so masking it leaves the real text alone and line and selection
  // offsets fit both.
  std::string shown = text_of(h);
  if (hidden(h) && e->password) std::fill(shown.begin(), shown.end(), e->password);
  TEXTMETRIC tm{};
  GetTextMetrics(p.dc, &tm);
  int16_t lh = tm.tmHeight > 0 ? tm.tmHeight : 16;
  std::vector<size_t> starts = line_starts(h);
  bool show_sel = e->focus || (ctl_style(h) & ES_NOHIDESEL);
  size_t lo = sel_lo(e), hi = sel_hi(e);
  DWORD align = ctl_style(h) & (ES_CENTER | ES_RIGHT);
  // Width between the two-pixel margins at left and right.
  int16_t width = static_cast<int16_t>(p.client.right - 4);
  int16_t y = 1;
  for (size_t line = static_cast<size_t>(e->first_line); line < starts.size(); ++line) {
    if (y >= p.client.bottom) break;
    size_t from = starts[line], to = line_end(h, starts, line);
    std::string s = shown.substr(from, to - from);
    int16_t x = 2;
    if (align) {
      int16_t cx = static_cast<int16_t>(LOWORD(GetTextExtent(p.dc, s.c_str(), static_cast<int16_t>(s.size()))));
      // With a width of 96 and text 40 wide, right alignment starts at 2 + 56 = 58 and centring at
      // 2 + 28 = 30.
      x = static_cast<int16_t>(2 + ((align & ES_RIGHT) ? width - cx : (width - cx) / 2));
    }
    // The caret stands where the text before it ends, on its own line.
    if (e->focus && line == line_of(starts, e->caret)) {
      // A caret that stands inside the line break is measured at the end of the visible text.
      int16_t before = static_cast<int16_t>(std::min(e->caret, to) - from);
      DWORD ext = GetTabbedTextExtent(p.dc, shown.c_str() + from, before, 0, nullptr);
      SetCaretPos(static_cast<int16_t>(x + LOWORD(ext)), y);
    }
    // Three runs: before, inside and after the selection.
    size_t cut[4] = {from, std::clamp(lo, from, to), std::clamp(hi, from, to), to};
    for (int run = 0; run < 3; ++run) {
      size_t a = cut[run], b = cut[run + 1];
      if (a >= b) continue;
      const char* part = shown.c_str() + a;
      int16_t n = static_cast<int16_t>(b - a);
      bool selected = run == 1 && show_sel;
      if (selected) {
        SetBkMode(p.dc, OPAQUE);
        SetBkColor(p.dc, GetSysColor(COLOR_HIGHLIGHT));
        SetTextColor(p.dc, GetSysColor(COLOR_HIGHLIGHTTEXT));
      }
      // The last argument counts tab stops from the left margin rather than from x, so a tab keeps
      // its column wherever the selection splits the line.
      LONG ext = TabbedTextOut(p.dc, x, y, part, n, 0, nullptr, 2);
      if (selected) {
        // Put back at once, or the run after the selection would be drawn in highlight colours.
        SetBkMode(p.dc, TRANSPARENT);
        SetTextColor(p.dc, GetSysColor(IsWindowEnabled(h) ? COLOR_WINDOWTEXT : COLOR_GRAYTEXT));
      }
      x = static_cast<int16_t>(x + LOWORD(ext));
    }
    y = static_cast<int16_t>(y + lh);
  }
}

// ---- The procedure --------------------------------------------------------------------

LRESULT edit_message(HWND h, Edit* e, UINT m, WPARAM wp, LPARAM lp) {
  switch (m) {
    case EM_GETSEL: return MAKELONG(sel_lo(e), sel_hi(e));
    case EM_SETSEL: set_selection(h, e, lp); return 0;
    case EM_GETRECT:
      if (auto* r = reinterpret_cast<RECT*>(lp)) {
        GetClientRect(h, r);
        InflateRect(r, -2, -1);
      }
      return 0;
    case EM_GETMODIFY: return e->modified ? TRUE : FALSE;
    case EM_SETMODIFY: e->modified = wp != 0; return 0;
    case EM_GETLINECOUNT: return static_cast<LRESULT>(line_starts(h).size());
    case EM_LINEINDEX: {
      std::vector<size_t> starts = line_starts(h);
      // The 16-bit cast turns 0xFFFF into -1, which asks for the line with the caret.
      int16_t line = static_cast<int16_t>(wp);
      size_t l = line < 0 ? line_of(starts, e->caret) : static_cast<size_t>(line);
      return l < starts.size() ? static_cast<LRESULT>(starts[l]) : -1;
    }
    case EM_LINELENGTH: {
      std::vector<size_t> starts = line_starts(h);
      if (static_cast<int16_t>(wp) >= 0) {
        size_t l = line_of(starts, std::min<size_t>(wp, text_of(h).size()));
        return static_cast<LRESULT>(line_end(h, starts, l) - starts[l]);
      }
      size_t lo = sel_lo(e), hi = sel_hi(e);
      size_t l1 = line_of(starts, lo), l2 = line_of(starts, hi);
      if (lo == hi) return static_cast<LRESULT>(line_end(h, starts, l1) - starts[l1]);
      // For -1 the result counts the unselected characters on the first and last selected lines.
      // In "hello\r\nworld" with 2 to 9 selected that is 2 before and 12 - 9 = 3 after, so 5. The
      // min avoids a wrap when the selection ends inside a line break.
      return static_cast<LRESULT>((lo - starts[l1]) + (line_end(h, starts, l2) - std::min(hi, line_end(h, starts, l2))));
    }
    case EM_LINEFROMCHAR: {
      std::vector<size_t> starts = line_starts(h);
      size_t at = static_cast<int16_t>(wp) < 0 ? sel_lo(e) : std::min<size_t>(wp, text_of(h).size());
      return static_cast<LRESULT>(line_of(starts, at));
    }
    case EM_GETLINE: {
      auto* buf = reinterpret_cast<char*>(lp);
      if (!buf) return 0;
      WORD size;
      // The caller puts the buffer size in its first word, which must be read before the line is
      // copied over it. No terminator is written; the return value is the length.
      memcpy(&size, buf, sizeof size);
      std::vector<size_t> starts = line_starts(h);
      size_t l = multiline(h) ? wp : 0;
      if (l >= starts.size()) return 0;
      size_t n = std::min<size_t>(size, line_end(h, starts, l) - starts[l]);
      memcpy(buf, text_of(h).data() + starts[l], n);
      return static_cast<LRESULT>(n);
    }
    case EM_REPLACESEL: {
      LPCSTR s = reinterpret_cast<LPCSTR>(lp);
      // A value that is no real pointer counts as empty text and so deletes the selection. The
      // read-only style is not tested here, so a program can still change such a control.
      replace_selection(h, e, s && !IS_INTRESOURCE(s) ? std::string(s) : std::string(), false);
      return 0;
    }
    case EM_LIMITTEXT: e->limit = wp ? wp : 0xFFFF; return 0;
    case EM_CANUNDO: return e->can_undo ? TRUE : FALSE;
    case WM_UNDO:
    case EM_UNDO: return undo(h, e) ? TRUE : FALSE;
    case EM_EMPTYUNDOBUFFER:
      e->can_undo = false;
      e->undo_text.clear();
      // With can_undo cleared, the typing run must end too; otherwise the next typed character
      // would skip save_undo and could not be undone.
      e->typing = false;
      return 0;
    case EM_SETTABSTOPS: return multiline(h) ? TRUE : FALSE;
    case EM_SETPASSWORDCHAR: {
      if (multiline(h)) return 0;
      Wnd* w = wnd_get(h);
      e->password = static_cast<char>(wp);
      // The style bit has to follow the character, since hidden() looks at the style.
      if (wp) w->style |= ES_PASSWORD;
      else w->style &= ~static_cast<DWORD>(ES_PASSWORD);
      InvalidateRect(h, nullptr, TRUE);
      return 0;
    }
    case EM_GETPASSWORDCHAR: return hidden(h) ? static_cast<BYTE>(e->password) : 0;
    case EM_GETFIRSTVISIBLELINE: return multiline(h) ? e->first_line : 0;
    case EM_LINESCROLL: {
      if (!multiline(h)) return FALSE;
      int n = static_cast<int>(line_starts(h).size());
      // line_starts returns at least one entry, so n - 1 is not negative and the clamp range is
      // valid.
      e->first_line = std::clamp(e->first_line + static_cast<int16_t>(LOWORD(lp)), 0, n - 1);
      InvalidateRect(h, nullptr, TRUE);
      return TRUE;
    }
    case EM_SETREADONLY: {
      Wnd* w = wnd_get(h);
      if (wp) w->style |= ES_READONLY;
      else w->style &= ~static_cast<DWORD>(ES_READONLY);
      return TRUE;
    }
    case WM_COPY: copy_selection(h, e); return 0;
    case WM_CUT:
      if (!read_only(h) && copy_selection(h, e)) replace_selection(h, e, "", false);
      return 0;
    case WM_CLEAR:
      if (!read_only(h)) replace_selection(h, e, "", false);
      return 0;
    case WM_PASTE: paste(h, e); return 0;
    case WM_SETTEXT: {
      LRESULT r = DefWindowProc(h, m, wp, lp);
      // The old offsets and undo snapshot refer to the replaced text, so they are reset before
      // changed() lets the parent look.
      e->anchor = e->caret = 0;
      e->modified = false;
      e->can_undo = false;
      e->undo_text.clear();
      e->typing = false;
      e->first_line = 0;
      changed(h);
      return r;
    }
    case WM_CHAR: type_char(h, e, wp); return 0;
    case WM_KEYDOWN: key_down(h, e, wp); return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
      if (GetFocus() != h) SetFocus(h);
      return 0;
    case WM_SETFOCUS: {
      e->focus = true;
      // A caret one pixel wide and a line high, placed when the text is painted.
      HDC dc = GetDC(h);
      // Measured in the control's own font so that the caret is as high as a painted line. The old
      // font goes back before the DC is released.
      HGDIOBJ old = e->font ? SelectObject(dc, e->font) : 0;
      TEXTMETRIC tm{};
      GetTextMetrics(dc, &tm);
      if (old) SelectObject(dc, old);
      ReleaseDC(h, dc);
      CreateCaret(h, 0, 1, tm.tmHeight > 0 ? tm.tmHeight : 16);
      ShowCaret(h);
      InvalidateRect(h, nullptr, TRUE);
      ctl_notify(h, EN_SETFOCUS);
      return 0;
    }
    case WM_KILLFOCUS:
      e->focus = false;
      DestroyCaret();
      InvalidateRect(h, nullptr, TRUE);
      ctl_notify(h, EN_KILLFOCUS);
      return 0;
    case WM_ENABLE: InvalidateRect(h, nullptr, TRUE); return 0;
    case WM_GETDLGCODE:
      // In a multi-line control DLGC_WANTALLKEYS brings Enter and Tab here instead of to the
      // dialog.
      return DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS | (multiline(h) ? DLGC_WANTALLKEYS : 0);
    case WM_ERASEBKGND: return 1;
    case WM_PAINT: paint(h, e); return 0;
  }
  return DefWindowProc(h, m, wp, lp);
}

LRESULT edit_proc(HWND h, UINT m, WPARAM wp, LPARAM lp) {
  if (m == WM_NCCREATE) {
    ctl_attach(h, new Edit);
    return DefWindowProc(h, m, wp, lp);
  }
  Edit* e = ctl_state<Edit>(h);
  if (m == WM_NCDESTROY) {
    ctl_detach<Edit>(h);
    return DefWindowProc(h, m, wp, lp);
  }
  // Messages that arrive before the state is attached or after it is detached get default
  // handling.
  if (!e) return DefWindowProc(h, m, wp, lp);
  LRESULT r = 0;
  if (ctl_font_message(h, e, m, wp, lp, &r)) return r;
  return edit_message(h, e, m, wp, lp);
}

}  // namespace

void ctl_register_edit() { ctl_register("edit", edit_proc, CS_DBLCLKS); }

}  // namespace w16desk
