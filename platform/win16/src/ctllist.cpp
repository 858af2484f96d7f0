// The "listbox" control class: items, selection, scrolling state, the
// notifications to the parent, and simple painting.
#include <algorithm>
#include <string.h>
#include <string>
#include <vector>
#include "controls.h"
#include "desk.h"
#include "guarded.h"
#include "win16/syscolor.h"
#include "win16/gdi.h"
#include "win16/hook.h"
#include "win16/kernel.h"
#include "win16/listctl.h"

namespace w16desk {

// Fills a list (LB_ADDSTRING) or combo box (CB_ADDSTRING) from a directory
// pattern (dlgdir.cpp); the index of the last item added, or -1.
LRESULT dlgdir_fill(HWND target, UINT add_message, UINT type, LPCSTR spec);

namespace {

// Starting value of ListBox::height; LB_SETITEMHEIGHT replaces it per control.
constexpr int kItemHeight = 16;  // the system font's height

// With strings the item has text and data is an extra value for the program; without strings data
// is the item itself. The sel flag counts only in the multiple and extended styles, while single
// selection uses ListBox::cur.
struct Item {
  std::string text;
  DWORD data = 0;
  bool sel = false;
};

// Per-window state, attached in WM_NCCREATE and detached in WM_NCDESTROY. Positions are zero-based
// item indexes, so inserting and erasing must shift them along with the items.
struct ListBox : CtlBase {
  std::vector<Item> items;
  int cur = -1;     // single selection: the selected item
  int caret = 0;    // the item with the focus rectangle
  int anchor = 0;   // extended selection: where a shift range starts
  int top = 0;
  int hext = 0;
  int colwidth = 0;
  // Used as a divisor for rows and clicks, so it must stay above zero; LB_SETITEMHEIGHT admits
  // only 1 to 255.
  int height = kItemHeight;
  std::vector<int16_t> tabs;
  // When false, changed() does not invalidate, but items and selection are still updated.
  bool redraw = true;
  bool focus = false;
};

ListBox* state(HWND h) { return ctl_state<ListBox>(h); }
DWORD style_of(HWND h) { return ctl_style(h); }

bool has_strings(DWORD style) {
  // An owner-drawn list holds bare 32-bit values unless LBS_HASSTRINGS asks for text as well.
  return !(style & (LBS_OWNERDRAWFIXED | LBS_OWNERDRAWVARIABLE)) || (style & LBS_HASSTRINGS);
}
bool multi(DWORD style) { return (style & (LBS_MULTIPLESEL | LBS_EXTENDEDSEL)) != 0; }

LPCSTR str_of(LPARAM l) { return reinterpret_cast<LPCSTR>(static_cast<uintptr_t>(l)); }

void notify(HWND h, int code) {
  Wnd* w = wnd_get(h);
  if (!w) return;
  HWND parent = GetParent(h);
  // WM_COMMAND in its 16-bit form: the control id in wParam, the window handle in the low word of
  // lParam and the code in the high word. The parent may destroy the list while handling it.
  if (parent) wnd_send(parent, WM_COMMAND, w->id, MAKELONG(h, static_cast<int16_t>(code)));
}

void changed(HWND h, ListBox* lb) {
  if (lb->redraw) InvalidateRect(h, nullptr, TRUE);
}

int visible_rows(HWND h, const ListBox* lb) {
  RECT r;
  GetClientRect(h, &r);
  // Counts whole rows only, but at least one so that paging moves. A client height of 100 with
  // rows of 16 gives 6.
  return std::max(1, (r.bottom - r.top) / lb->height);
}

// A list box without LBS_NOINTEGRALHEIGHT shows whole items only: its height
// is cut down to a whole number of rows (one row at least).
void keep_whole_rows(HWND h, const ListBox* lb) {
  DWORD style = style_of(h);
  if ((style & (LBS_NOINTEGRALHEIGHT | LBS_OWNERDRAWVARIABLE)) || lb->height <= 0) return;
  RECT c, w;
  GetClientRect(h, &c);
  // The part of a row left over at the bottom: 100 % 16 = 4, so the window loses 4 pixels and the
  // client area becomes 96.
  int extra = c.bottom % lb->height;
  // Also ends the recursion: the SetWindowPos below brings another WM_SIZE, and by then nothing is
  // left over.
  if (c.bottom < lb->height || extra == 0) return;
  GetWindowRect(h, &w);
  SetWindowPos(h, 0, 0, 0, static_cast<int16_t>(w.right - w.left), static_cast<int16_t>(w.bottom - w.top - extra),
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void scroll_into_view(HWND h, ListBox* lb, int index) {
  if (index < 0) return;
  int rows = visible_rows(h, lb);
  // Moves the top no further than needed. With 6 rows and top 0, index 8 gives top 3, so items 3
  // to 8 show. The caller does the repaint.
  if (index < lb->top) lb->top = index;
  else if (index >= lb->top + rows) lb->top = index - rows + 1;
}

// Where a new item goes: after every item not greater (lstrcmpi) in a sorted list.
int sorted_position(const ListBox* lb, LPCSTR text) {
  // The binary search needs items already in lstrcmpi order. Equal texts go after the ones
  // present, so they keep the order in which they were added.
  auto it = std::upper_bound(lb->items.begin(), lb->items.end(), text,
                             [](LPCSTR t, const Item& i) { return lstrcmpi(t, i.text.c_str()) < 0; });
  return static_cast<int>(it - lb->items.begin());
}

LRESULT insert(HWND h, ListBox* lb, int index, LPARAM l) {
  DWORD style = style_of(h);
  int n = static_cast<int>(lb->items.size());
  // Item indexes travel in signed 16-bit words, so the count may not pass 0x7FFF.
  if (n >= 0x7FFF) return LB_ERRSPACE;
  bool strings = has_strings(style);
  if (strings && !l) return LB_ERR;
  // A negative index appends; one equal to the count does the same, and a larger one is an error.
  if (index < 0) index = n;
  if (index > n) return LB_ERR;
  Item it;
  if (strings) it.text = str_of(l);
  else it.data = static_cast<DWORD>(l);
  lb->items.insert(lb->items.begin() + index, std::move(it));
  // Items from the index on move down by one, so the selection and the caret move with them. In an
  // empty list the caret stays at 0, which is the new item.
  if (lb->cur >= index) ++lb->cur;
  if (n > 0 && lb->caret >= index) ++lb->caret;
  changed(h, lb);
  return index;
}

LRESULT erase(HWND h, ListBox* lb, int index) {
  int n = static_cast<int>(lb->items.size());
  if (index < 0 || index >= n) return LB_ERR;
  lb->items.erase(lb->items.begin() + index);
  // Erasing the selected item leaves no selection; erasing one above it shifts the index up.
  if (lb->cur == index) lb->cur = -1;
  else if (lb->cur > index) --lb->cur;
  // n is still the old count, so n - 1 was the last index. With 3 items and the caret at 2,
  // erasing item 0 or item 2 both put it at 1.
  if (lb->caret > index || lb->caret >= n - 1) lb->caret = std::max(0, lb->caret - 1);
  // The last remaining item is n - 2; for a list that became empty the top goes to 0.
  if (lb->top >= n - 1) lb->top = std::max(0, n - 2);
  changed(h, lb);
  return n - 1;
}

// LB_FINDSTRING / LB_FINDSTRINGEXACT: from the item after `start`, wrapping.
LRESULT find(HWND h, ListBox* lb, int start, LPARAM l, bool exact) {
  int n = static_cast<int>(lb->items.size());
  if (n == 0) return LB_ERR;
  bool strings = has_strings(style_of(h));
  if (strings && !l) return LB_ERR;
  // An index outside the list becomes -1, so the search begins at item 0.
  if (start < 0 || start >= n) start = -1;
  LPCSTR s = strings ? str_of(l) : nullptr;
  size_t len = s ? strlen(s) : 0;
  for (int k = 1; k <= n; ++k) {
    // The start item itself comes last. With 5 items and start 3 the order is 4, 0, 1, 2, 3.
    int i = (start + k) % n;
    const Item& it = lb->items[i];
    // Without strings the lParam is the value to look for and is compared with the item data. With
    // strings, the prefix form cuts the item to the length of the search text and then compares
    // without regard to case.
    if (!strings) {
      if (it.data == static_cast<DWORD>(l)) return i;
    } else if (exact ? lstrcmpi(it.text.c_str(), s) == 0
                     : it.text.size() >= len &&
                           lstrcmpi(std::string(it.text, 0, len).c_str(), s) == 0) {
      return i;
    }
  }
  return LB_ERR;
}

// For single selection; -1 removes the selection but leaves the caret. False means the item was
// selected already, and then pick's callers send no LBN_SELCHANGE.
bool set_cur(HWND h, ListBox* lb, int index) {
  if (lb->cur == index) return false;
  lb->cur = index;
  if (index >= 0) lb->caret = index;
  scroll_into_view(h, lb, index);
  changed(h, lb);
  return true;
}

void clear_sel(ListBox* lb) {
  for (Item& it : lb->items) it.sel = false;
}

// A click (or the keyboard) on item `index`; true when the selection changed.
bool pick(HWND h, ListBox* lb, int index, UINT keys) {
  DWORD style = style_of(h);
  if (!multi(style)) return set_cur(h, lb, index);
  // Keeps the old flags so that the result tells whether the selection really differs. Extending
  // over the same range again, for example, reports no change.
  std::vector<bool> before;
  for (const Item& it : lb->items) before.push_back(it.sel);
  if (style & LBS_MULTIPLESEL) {
    // LBS_MULTIPLESEL is tested first, so it wins if both styles are set: a click toggles its item
    // and ignores Shift and Ctrl.
    lb->items[index].sel = !lb->items[index].sel;
  } else if (keys & MK_SHIFT) {
    clear_sel(lb);
    // The anchor is not moved, so a following Shift click stretches from the same item. Anchor 5
    // and a click on 2 select 2 to 5.
    int a = std::min(lb->anchor, index), b = std::max(lb->anchor, index);
    // The size test is needed because the anchor may lie past the end after items were erased.
    for (int i = a; i <= b && i < static_cast<int>(lb->items.size()); ++i) lb->items[i].sel = true;
  } else if (keys & MK_CONTROL) {
    lb->items[index].sel = !lb->items[index].sel;
    lb->anchor = index;
  } else {
    clear_sel(lb);
    lb->items[index].sel = true;
    lb->anchor = index;
  }
  lb->caret = index;
  scroll_into_view(h, lb, index);
  changed(h, lb);
  for (size_t i = 0; i < before.size(); ++i)
    if (before[i] != lb->items[i].sel) return true;
  return false;
}

void click(HWND h, ListBox* lb, LPARAM point, UINT keys, bool dbl) {
  int y = static_cast<int16_t>(HIWORD(point));
  // Rows are counted from the top item: with top 3 and rows of 16, y = 40 is row 2 and so item 5.
  // The word is signed, and a point above the client area gives the item just before the top.
  int index = lb->top + (y >= 0 ? y / lb->height : -1);
  if (GetFocus() != h) SetFocus(h);
  // SetFocus sends notifications to the parent, which may destroy the list, so the state must not
  // be used before this test. The index is checked after it for the same reason: the items may
  // have changed.
  if (!wnd_get(h)) return;
  if (index < 0 || index >= static_cast<int>(lb->items.size())) return;
  DWORD style = style_of(h);
  // The button-down message before the double click has already selected the item, so only the
  // notification is left to send.
  if (dbl) {
    if (style & LBS_NOTIFY) notify(h, LBN_DBLCLK);
    return;
  }
  if (pick(h, lb, index, keys) && (style & LBS_NOTIFY)) notify(h, LBN_SELCHANGE);
}

void key(HWND h, ListBox* lb, WPARAM vk) {
  int n = static_cast<int>(lb->items.size());
  if (n == 0) return;
  DWORD style = style_of(h);
  // With several items selectable, movement starts from the caret; otherwise from the selected
  // item, or item 0 when there is none.
  int from = multi(style) ? lb->caret : std::max(lb->cur, 0);
  int rows = visible_rows(h, lb);
  int to = from;
  switch (vk) {
    case VK_UP: to = from - 1; break;
    // With nothing selected, from is already 0, and adding one would skip the first item.
    case VK_DOWN: to = lb->cur < 0 && !multi(style) ? 0 : from + 1; break;
    case VK_PRIOR: to = from - rows; break;
    case VK_NEXT: to = from + rows; break;
    case VK_HOME: to = 0; break;
    case VK_END: to = n - 1; break;
    case VK_SPACE:
      if ((style & LBS_MULTIPLESEL) && pick(h, lb, from, 0) && (style & LBS_NOTIFY))
        notify(h, LBN_SELCHANGE);
      return;
    default: return;
  }
  // Movement stops at the ends, so Page Down near the bottom lands on the last item.
  to = std::clamp(to, 0, n - 1);
  // Here the arrows move only the focus rectangle and Space does the selecting. In the other
  // styles the selection goes along with the caret.
  if (style & LBS_MULTIPLESEL) {
    lb->caret = to;
    scroll_into_view(h, lb, to);
    changed(h, lb);
  } else if (pick(h, lb, to, 0) && (style & LBS_NOTIFY)) {
    notify(h, LBN_SELCHANGE);
  }
}

void paint(HWND h, ListBox* lb) {
  CtlPaint p(h, lb, CTLCOLOR_LISTBOX, WHITE_BRUSH);
  HDC dc = p.dc;
  const RECT& r = p.client;
  DWORD style = style_of(h);
  bool strings = has_strings(style);
  HBRUSH hilite = CreateSolidBrush(GetSysColor(COLOR_HIGHLIGHT));
  int n = static_cast<int>(lb->items.size());
  // Goes on while a row begins inside the client area, so a partly visible last row is painted
  // too.
  for (int i = lb->top, y = 0; i < n && y < r.bottom; ++i, y += lb->height) {
    const Item& it = lb->items[i];
    bool sel = multi(style) ? it.sel : i == lb->cur;
    RECT row{0, static_cast<int16_t>(y), r.right, static_cast<int16_t>(y + lb->height)};
    if (sel) FillRect(dc, &row, hilite);
    SetTextColor(dc, GetSysColor(sel ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
    if (strings) {
      int16_t count = static_cast<int16_t>(it.text.size());
      int16_t x = static_cast<int16_t>(2 - std::min(lb->hext, 0));
      if (style & LBS_USETABSTOPS)
        TabbedTextOut(dc, x, static_cast<int16_t>(y), it.text.c_str(), count,
                      static_cast<int16_t>(lb->tabs.size()), lb->tabs.data(), x);
      else
        TextOut(dc, x, static_cast<int16_t>(y), it.text.c_str(), count);
    }
    if (lb->focus && i == lb->caret) DrawFocusRect(dc, &row);
  }
  // The brush is created for each paint and must be deleted again, or each repaint would use up a
  // GDI object.
  DeleteObject(hilite);
}

LRESULT list_message(HWND h, ListBox* lb, UINT m, WPARAM wp, LPARAM lp) {
  DWORD style = style_of(h);
  int n = static_cast<int>(lb->items.size());
  // wParam is 16 bits, so the cast lets 0xFFFF arrive as -1, which means append, search from the
  // top or no selection depending on the message.
  int index = static_cast<int16_t>(wp);
  auto valid = [&](int i) { return i >= 0 && i < n; };
  switch (m) {
    case LB_ADDSTRING:
      // Sorting applies only to lists with strings. LB_INSERTSTRING uses the given index even in a
      // sorted list.
      if ((style & LBS_SORT) && has_strings(style) && lp)
        return insert(h, lb, sorted_position(lb, str_of(lp)), lp);
      return insert(h, lb, -1, lp);
    case LB_INSERTSTRING: return insert(h, lb, index, lp);
    case LB_DELETESTRING: return erase(h, lb, index);
    case LB_RESETCONTENT:
      lb->items.clear();
      lb->cur = -1;
      lb->caret = lb->anchor = lb->top = 0;
      changed(h, lb);
      return LB_OKAY;
    case LB_GETCOUNT: return n;
    case LB_GETTEXT: {
      if (!valid(index) || !lp) return LB_ERR;
      char* out = reinterpret_cast<char*>(static_cast<uintptr_t>(lp));
      if (!has_strings(style)) {
        memcpy(out, &lb->items[index].data, 4);
        return 4;
      }
      const std::string& t = lb->items[index].text;
      // Copies the terminator too, so the caller's buffer needs one byte more than LB_GETTEXTLEN
      // returns.
      memcpy(out, t.c_str(), t.size() + 1);
      return static_cast<LRESULT>(t.size());
    }
    case LB_GETTEXTLEN:
      if (!valid(index)) return LB_ERR;
      return has_strings(style) ? static_cast<LRESULT>(lb->items[index].text.size()) : 4;
    case LB_FINDSTRING: return find(h, lb, index, lp, false);
    case LB_FINDSTRINGEXACT: return find(h, lb, index, lp, true);
    case LB_SELECTSTRING: {
      LRESULT i = find(h, lb, index, lp, false);
      if (i == LB_ERR) return LB_ERR;
      if (multi(style)) {
        // Adds the found item to the selection and leaves the others as they are.
        lb->items[i].sel = true;
        lb->caret = static_cast<int>(i);
        scroll_into_view(h, lb, static_cast<int>(i));
        changed(h, lb);
      } else {
        set_cur(h, lb, static_cast<int>(i));
      }
      return i;
    }
    case LB_SETCURSEL:
      if (multi(style)) return LB_ERR;
      if (!valid(index)) {
        // An index outside the list clears the selection, yet the answer is still LB_ERR, as for
        // -1.
        set_cur(h, lb, -1);
        return LB_ERR;
      }
      set_cur(h, lb, index);
      return index;
    case LB_GETCURSEL:
      if (multi(style)) return n ? lb->caret : LB_ERR;
      return lb->cur;
    case LB_SETSEL: {
      if (!multi(style)) return LB_ERR;
      // This message has the item in the low word of lParam and the on or off state in wParam;
      // item -1 stands for the whole list.
      int i = static_cast<int16_t>(LOWORD(lp));
      if (i == -1) {
        for (Item& it : lb->items) it.sel = wp != 0;
      } else {
        if (!valid(i)) return LB_ERR;
        lb->items[i].sel = wp != 0;
        lb->caret = i;
      }
      changed(h, lb);
      return LB_OKAY;
    }
    case LB_SELITEMRANGE: {
      if (!multi(style)) return LB_ERR;
      int a = static_cast<int16_t>(LOWORD(lp)), b = static_cast<int16_t>(HIWORD(lp));
      // The ends may come in either order, and the loop below cuts the range to the items that
      // exist. In a list of 4, ends 6 and 2 set items 2 and 3.
      if (a > b) std::swap(a, b);
      for (int i = std::max(a, 0); i <= b && i < n; ++i) lb->items[i].sel = wp != 0;
      changed(h, lb);
      return LB_OKAY;
    }
    case LB_GETSEL:
      if (!valid(index)) return LB_ERR;
      return multi(style) ? lb->items[index].sel : index == lb->cur;
    case LB_GETSELCOUNT:
      if (!multi(style)) return LB_ERR;
      return std::count_if(lb->items.begin(), lb->items.end(), [](const Item& i) { return i.sel; });
    case LB_GETSELITEMS: {
      if (!multi(style)) return LB_ERR;
      int16_t* out = reinterpret_cast<int16_t*>(static_cast<uintptr_t>(lp));
      int k = 0;
      // Stops at the capacity given in wParam; the result is the number of indexes written, not
      // the number selected.
      for (int i = 0; i < n && k < static_cast<int>(wp) && out; ++i)
        if (lb->items[i].sel) out[k++] = static_cast<int16_t>(i);
      return k;
    }
    case LB_SETTOPINDEX:
      // Index 0 is accepted in an empty list, though it names no item.
      if (!valid(index) && !(n == 0 && index == 0)) return LB_ERR;
      lb->top = index;
      changed(h, lb);
      return LB_OKAY;
    case LB_GETTOPINDEX: return lb->top;
    case LB_SETCARETINDEX:
      if (!valid(index)) return LB_ERR;
      lb->caret = index;
      scroll_into_view(h, lb, index);
      changed(h, lb);
      return LB_OKAY;
    case LB_GETCARETINDEX: return multi(style) ? lb->caret : lb->cur;
    case LB_GETITEMDATA: return valid(index) ? static_cast<LRESULT>(lb->items[index].data) : LB_ERR;
    case LB_SETITEMDATA:
      if (!valid(index)) return LB_ERR;
      lb->items[index].data = static_cast<DWORD>(lp);
      return LB_OKAY;
    case LB_SETHORIZONTALEXTENT:
      lb->hext = wp;
      return 0;
    case LB_GETHORIZONTALEXTENT: return lb->hext;
    case LB_SETCOLUMNWIDTH:
      lb->colwidth = wp;
      return 0;
    case LB_SETTABSTOPS: {
      if (!(style & LBS_USETABSTOPS)) return FALSE;
      const int16_t* stops = reinterpret_cast<const int16_t*>(static_cast<uintptr_t>(lp));
      // A null pointer leaves the vector empty, and the painting code then passes a count of zero
      // stops.
      lb->tabs.assign(stops ? stops : nullptr, stops ? stops + wp : nullptr);
      changed(h, lb);
      return TRUE;
    }
    case LB_SETITEMHEIGHT: {
      int v = static_cast<int16_t>(LOWORD(lp));
      if (v <= 0 || v > 255) return LB_ERR;
      lb->height = v;
      changed(h, lb);
      return LB_OKAY;
    }
    case LB_GETITEMHEIGHT: return lb->height;
    case LB_GETITEMRECT: {
      if (!valid(index) || !lp) return LB_ERR;
      RECT c;
      GetClientRect(h, &c);
      RECT* out = reinterpret_cast<RECT*>(static_cast<uintptr_t>(lp));
      // Relative to the top item, so an item scrolled off above gets a negative y: index 1 with
      // top 3 and rows of 16 gives -32.
      int y = (index - lb->top) * lb->height;
      *out = RECT{0, static_cast<int16_t>(y), c.right, static_cast<int16_t>(y + lb->height)};
      return LB_OKAY;
    }
    case LB_DIR: return dlgdir_fill(h, LB_ADDSTRING, wp, str_of(lp));
  }
  return DefWindowProc(h, m, wp, lp);
}

LRESULT listbox_proc(HWND h, UINT m, WPARAM wp, LPARAM lp) {
  if (m == WM_NCCREATE) {
    Wnd* w = wnd_get(h);
    if (!w) return FALSE;
    ListBox* lb = new ListBox;
    // LBS_NOREDRAW only sets the starting value; WM_SETREDRAW can change it later.
    lb->redraw = !(w->style & LBS_NOREDRAW);
    ctl_attach(h, lb);
    return DefWindowProc(h, m, wp, lp);
  }
  ListBox* lb = state(h);
  if (!lb) return DefWindowProc(h, m, wp, lp);
  LRESULT r = 0;
  if (ctl_font_message(h, lb, m, wp, lp, &r)) return r;
  switch (m) {
    case WM_NCDESTROY:
      ctl_detach<ListBox>(h);
      return DefWindowProc(h, m, wp, lp);
    case WM_PAINT: paint(h, lb); return 0;
    case WM_ERASEBKGND: return 1;
    case WM_SIZE:
      keep_whole_rows(h, lb);
      return DefWindowProc(h, m, wp, lp);
    case WM_SETREDRAW:
      lb->redraw = wp != 0;
      // Shows in one repaint what changed while redrawing was off.
      if (lb->redraw) InvalidateRect(h, nullptr, TRUE);
      return 0;
    case WM_SETFOCUS:
      lb->focus = true;
      changed(h, lb);
      notify(h, LBN_SETFOCUS);
      return 0;
    case WM_KILLFOCUS:
      lb->focus = false;
      changed(h, lb);
      notify(h, LBN_KILLFOCUS);
      return 0;
    case WM_LBUTTONDOWN: click(h, lb, lp, wp, false); return 0;
    case WM_LBUTTONDBLCLK: click(h, lb, lp, wp, true); return 0;
    case WM_KEYDOWN: key(h, lb, wp); return 0;
    case WM_GETDLGCODE: return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case WM_VSCROLL: {
      int n = static_cast<int>(lb->items.size()), rows = visible_rows(h, lb);
      switch (wp) {
        case 0: lb->top -= 1; break;      // SB_LINEUP
        case 1: lb->top += 1; break;      // SB_LINEDOWN
        case 2: lb->top -= rows; break;   // SB_PAGEUP
        case 3: lb->top += rows; break;   // SB_PAGEDOWN
        case 4:                           // SB_THUMBPOSITION
        // Both thumb codes carry the position in the low word of lParam.
        case 5: lb->top = LOWORD(lp); break;
        case 6: lb->top = 0; break;       // SB_TOP
        case 7: lb->top = n - 1; break;   // SB_BOTTOM
      }
      // Brings the result of each scroll code into range, so the cases above need no checks. The
      // last item may stand alone at the top, and an empty list gives 0.
      lb->top = std::clamp(lb->top, 0, std::max(0, n - 1));
      changed(h, lb);
      return 0;
    }
  }
  return list_message(h, lb, m, wp, lp);
}

}  // namespace

// Registers "listbox" with the desktop's system classes.
void ctl_register_combo();   // ctlcombo.cpp

void ctl_register_lists() {
  // Without CS_DBLCLKS the window would get a second button-down instead of WM_LBUTTONDBLCLK, and
  // LBN_DBLCLK would not be sent.
  ctl_register("listbox", listbox_proc, CS_DBLCLKS);
  ctl_register_combo();
}

}  // namespace w16desk

// Clicks an item by sending the mouse messages a user's click would bring, so focus, selection and
// notifications take their usual path. False means the window is no listbox or the index is out of
// range.
bool w16::list_click(HWND list, int index, bool double_click, UINT keys) {
  using namespace w16desk;
  task_enter();
  Wnd* w = wnd_get(list);
  // The class must match before state() is used, since that treats the window's state as a
  // ListBox.
  if (!w || !w->cls || lstrcmpi(w->cls->name.c_str(), "listbox") != 0) return false;
  if (index < 0 || index >= wnd_send(list, LB_GETCOUNT, 0, 0)) return false;
  ListBox* lb = state(list);
  // The item must be in view first, because the click handler works out the index from a position
  // below the top row.
  scroll_into_view(list, lb, index);
  // Aims at the middle of the row. Item 8 with top 3 and rows of 16 gives y = 5 * 16 + 8 = 88, and
  // click() turns that back into 3 + 88 / 16 = 8.
  LPARAM at = MAKELONG(4, (index - lb->top) * lb->height + lb->height / 2);
  wnd_send(list, WM_LBUTTONDOWN, MK_LBUTTON | keys, at);
  // A handler may have closed the window in answer to the click. The click was still delivered, so
  // the result is true.
  if (!IsWindow(list)) return true;
  wnd_send(list, WM_LBUTTONUP, keys, at);
  // A double click follows a complete first click: down, up, double click, up. The window is
  // tested again before each further message.
  if (double_click && IsWindow(list)) {
    wnd_send(list, WM_LBUTTONDBLCLK, MK_LBUTTON | keys, at);
    if (IsWindow(list)) wnd_send(list, WM_LBUTTONUP, keys, at);
  }
  return true;
}
