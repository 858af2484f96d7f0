// The multiple-document interface: the "mdiclient" class with its sheets,
// window list and arrangements, DefFrameProc, DefMDIChildProc and the sheet
// keys (win16/mdi.h).
#include <algorithm>
#include <string>
#include "controls.h"
#include "desk.h"
#include "win16/hook.h"
#include "win16/mdi.h"
#include "win16/menu.h"

namespace w16desk {
namespace {

constexpr int kStep = 24;        // cascade and default-position step
constexpr int kSlot = 64;        // icon slot (SM_CXICONSPACING, SM_CYICONSPACING)
constexpr int kIconSize = 32;
constexpr int kMaxListed = 9;    // sheets named in the window list
constexpr int kCascadeWrap = 8;

// State of one client window, attached at WM_NCCREATE and detached at WM_NCDESTROY. Showing,
// activating or creating a sheet runs window procedures that may destroy the client, so code that
// goes on afterwards fetches the pointer again with client_of.
struct Client {
  HMENU window_menu = 0;
  UINT first_id = 0;
  // The sheet at index i has the id first_id + i, which is how DefFrameProc gets from a command
  // back to a sheet. This is not the z-order; zorder() asks the window tree for that.
  std::vector<HWND> sheets;  // in id order
  HWND active = 0;
  // The window list as it stands in a menu: a separator at `listed_from`
  // followed by `listed` items.
  HMENU listed_in = 0;
  int16_t listed_from = -1;
  // The separator is not counted, so the list takes listed + 1 menu positions.
  int listed = 0;
};

// Tested before the window's state is read as a Client, since DefFrameProc and
// TranslateMDISysAccel take the handle from their caller.
bool is_client(HWND h) {
  Wnd* w = wnd_get(h);
  return w && w->cls && lstrcmpi(w->cls->name.c_str(), "mdiclient") == 0;
}

Client* client_of(HWND h) { return is_client(h) ? ctl_state<Client>(h) : nullptr; }

// True for a freed handle and also for a window whose destruction has begun but whose record still
// exists.
bool gone(HWND h) {
  Wnd* w = wnd_get(h);
  return !w || w->destroying;
}

// Drops sheets that are no longer there (one that is going leaves at its
// WM_PARENTNOTIFY, or here once it is gone).
void prune(Client* c) {
  // Narrower than gone(): a sheet still being destroyed stays listed, so that sheet_going can find
  // it and pass its activation on.
  auto freed = [](HWND h) { return wnd_get(h) == nullptr; };
  auto& v = c->sheets;
  v.erase(std::remove_if(v.begin(), v.end(), freed), v.end());
  if (c->active && freed(c->active)) c->active = 0;
}

// The sheets in z-order (top first) that are not going.
std::vector<HWND> zorder(HWND client, const Client* c) {
  std::vector<HWND> kids, out;
  wnd_children_snapshot(client, &kids);
  for (HWND k : kids)
    if (!gone(k) && std::find(c->sheets.begin(), c->sheets.end(), k) != c->sheets.end())
      out.push_back(k);
  return out;
}

// Closes the gaps in the ids after a change. With first_id 100 and sheets 100, 101 and 102,
// removing the second makes the third 101.
void renumber(Client* c) {
  for (size_t i = 0; i < c->sheets.size(); ++i)
    if (Wnd* w = wnd_get(c->sheets[i])) w->id = static_cast<WORD>(c->first_id + i);
}

// Takes the list out only if the menu still looks as list_refresh left it, because the application
// can edit that menu too. The record is cleared first, so a second call does nothing.
void list_remove(Client* c) {
  HMENU m = c->listed_in;
  c->listed_in = 0;
  if (!m || !IsMenu(m) || c->listed_from < 0) return;
  int16_t count = GetMenuItemCount(m);
  // With the separator at 4 and two sheets listed, the menu must hold at least 7 items.
  if (count < c->listed_from + 1 + c->listed) return;
  if (!(GetMenuState(m, static_cast<UINT>(c->listed_from), MF_BYPOSITION) & MF_SEPARATOR)) return;
  // The position stays the same because each deletion moves the next item into it. The loop runs
  // listed + 1 times to include the separator.
  for (int k = 0; k <= c->listed; ++k) DeleteMenu(m, static_cast<UINT>(c->listed_from), MF_BYPOSITION);
}

// Rebuilds the list at the end of the window menu. Called after changes to the sheets, their
// titles or the active one, since nothing updates single entries.
void list_refresh(Client* c) {
  list_remove(c);
  if (!c->window_menu || !IsMenu(c->window_menu) || c->sheets.empty()) return;
  // The count before appending is the index the separator will get: in a menu of 4 items it lands
  // at 4 and the first sheet at 5.
  c->listed_from = GetMenuItemCount(c->window_menu);
  AppendMenu(c->window_menu, MF_SEPARATOR, 0, nullptr);
  int n = std::min<int>(static_cast<int>(c->sheets.size()), kMaxListed);
  for (int i = 0; i < n; ++i) {
    Wnd* w = wnd_get(c->sheets[i]);
    // Gives "&1 Title", so the digit is the entry's mnemonic.
    std::string text = '&' + std::to_string(i + 1) + ' ' + (w ? w->text : std::string());
    // The command id equals the sheet's own id, and DefFrameProc activates the sheet when the
    // command arrives.
    AppendMenu(c->window_menu, MF_STRING | (c->sheets[i] == c->active ? MF_CHECKED : 0),
               c->first_id + static_cast<UINT>(i), text.c_str());
  }
  c->listed_in = c->window_menu;
  c->listed = n;
}

RECT client_area(HWND client) {
  RECT r;
  GetClientRect(client, &r);
  return r;
}

// Makes a maximized sheet larger than the client by its frame, so that the frame and caption fall
// outside the visible area. With insets of 4 at the sides and bottom and 22 on top, a 600 x 400
// client gives position (-4, -22) and size 608 x 426.
void fit_maximized(HWND client, HWND sheet) {
  Wnd* w = wnd_get(sheet);
  if (!w || !(w->style & WS_MAXIMIZE)) return;
  RECT r = client_area(client);
  RECT in = geom_nc_insets(w->style, w->exstyle, false);
  SetWindowPos(sheet, 0, static_cast<int16_t>(-in.left), static_cast<int16_t>(-in.top),
               static_cast<int16_t>(r.right + in.left + in.right),
               static_cast<int16_t>(r.bottom + in.top + in.bottom), SWP_NOZORDER | SWP_NOACTIVATE);
}

void activate(HWND client, Client* c, HWND sheet);

// Restores other maximized sheets first, then maximizes this one and makes it active.
void maximize(HWND client, Client* c, HWND sheet) {
  for (HWND s : zorder(client, c))
    if (s != sheet && IsZoomed(s)) ShowWindow(s, SW_RESTORE);
  // The restores above send messages, and a handler may have destroyed the sheet.
  if (gone(sheet)) return;
  ShowWindow(sheet, SW_SHOWMAXIMIZED);
  fit_maximized(client, sheet);
  if ((c = client_of(client)) && c->active != sheet) activate(client, c, sheet);
}

// Moves the activation to `sheet`, or to none when it is 0. The old sheet is told first, then the
// new one is raised, given the old one's maximized state and the focus, and told in turn.
void activate(HWND client, Client* c, HWND sheet) {
  if (sheet == c->active) return;
  HWND old = c->active;
  // Read before the messages go out, because the old sheet is restored further down and its state
  // would be lost.
  bool was_max = old && IsZoomed(old);
  // Set before anything is sent: SetFocus below can come back here through DefMDIChildProc, and
  // the test at the top then ends the nested call.
  c->active = sheet;
  if (old && wnd_get(old)) {
    wnd_send(old, WM_NCACTIVATE, FALSE, 0);
    // Both sheets get the same lParam, with the sheet gaining the activation in the low word and
    // the one losing it in the high word. wParam tells them which side they are on.
    wnd_send(old, WM_MDIACTIVATE, FALSE, MAKELONG(sheet, old));
  }
  if (sheet && !gone(sheet)) {
    geom_zorder(wnd_get(sheet), HWND_TOP);
    if (was_max && !gone(old)) ShowWindow(old, SW_RESTORE);
    if (was_max && !IsZoomed(sheet)) {
      ShowWindow(sheet, SW_SHOWMAXIMIZED);
      fit_maximized(client, sheet);
    }
    HWND top = wnd_top_level(client);
    HWND focus = GetFocus();
    // The focus moves only if the client's top-level window is the active one, and it is left
    // alone when a control inside the sheet already has it.
    if (GetActiveWindow() == top && focus != sheet && !IsChild(sheet, focus)) SetFocus(sheet);
    if (!gone(sheet)) {
      wnd_send(sheet, WM_NCACTIVATE, TRUE, 0);
      wnd_send(sheet, WM_MDIACTIVATE, TRUE, MAKELONG(sheet, old));
    }
  }
  // Moves the check mark to the new active sheet.
  if ((c = client_of(client))) list_refresh(c);
}

// A sheet starts to go: the activation passes on, the ids close up.
void sheet_going(HWND client, Client* c, HWND sheet) {
  auto it = std::find(c->sheets.begin(), c->sheets.end(), sheet);
  if (it == c->sheets.end()) return;
  if (c->active == sheet) {
    // The sheet going away is left out, and the topmost of the others takes over, or none if it
    // was the last.
    std::vector<HWND> z = zorder(client, c);
    z.erase(std::remove(z.begin(), z.end(), sheet), z.end());
    activate(client, c, z.empty() ? 0 : z.front());
    if (!(c = client_of(client))) return;
  }
  // Searches again instead of using `it`, because the messages sent by activate may have changed
  // the vector and made the iterator invalid.
  c->sheets.erase(std::remove(c->sheets.begin(), c->sheets.end(), sheet), c->sheets.end());
  renumber(c);
  list_refresh(c);
}

// Steps through the z-order. With A, B, C from the top, going forward from A activates B and puts
// A at the bottom, giving B, C, A, so repeated steps visit them in turn. Going back activates C,
// giving C, A, B.
void next(HWND client, Client* c, HWND from, bool previous) {
  std::vector<HWND> z = zorder(client, c);
  if (!from) from = c->active;
  auto it = std::find(z.begin(), z.end(), from);
  if (z.size() < 2 || it == z.end()) return;
  size_t i = static_cast<size_t>(it - z.begin()), n = z.size();
  // Adding n before subtracting keeps the unsigned index from wrapping below zero: i = 0 with n =
  // 3 gives 2.
  HWND target = z[previous ? (i + n - 1) % n : (i + 1) % n];
  activate(client, c, target);
  if (!previous && !gone(from)) geom_zorder(wnd_get(from), HWND_BOTTOM);
}

// ---- Arrangements -----------------------------------------------------------

// The icons; answers the height their rows take.
int arrange_icons(HWND client, Client* c) {
  RECT r = client_area(client);
  // At least one icon per row, so a client narrower than a slot does not cause a division by zero.
  int per_row = std::max(1, r.right / kSlot), k = 0;
  for (HWND s : c->sheets) {
    if (gone(s) || !IsIconic(s) || !IsWindowVisible(s)) continue;
    // Rows fill from the left and stack upwards from the bottom edge. In a 300 x 200 client four
    // icons fit in a row, so the fifth (k = 4) goes to column 0, row 1, at (16, 88).
    int i = k % per_row, j = k / per_row;
    MoveWindow(s, static_cast<int16_t>(kSlot * i + (kSlot - kIconSize) / 2),
               static_cast<int16_t>(r.bottom - kSlot + (kSlot - kIconSize) / 2 - kSlot * j),
               kIconSize, kIconSize, TRUE);
    ++k;
  }
  // Rounds up to whole rows: five icons at four per row take two rows, 128 pixels.
  return k ? kSlot * ((k + per_row - 1) / per_row) : 0;
}

// The sheets to tile or cascade, in z-order; a maximized one is restored.
std::vector<HWND> arrangeable(HWND client, Client* c, bool skip_disabled) {
  std::vector<HWND> out;
  for (HWND s : zorder(client, c))
    if (IsZoomed(s)) ShowWindow(s, SW_RESTORE);
  // The z-order is read afresh because the restores above run window procedures, which may destroy
  // or reorder sheets.
  for (HWND s : zorder(client, c)) {
    if (!IsWindowVisible(s) || IsIconic(s)) continue;
    if (skip_disabled && !IsWindowEnabled(s)) continue;
    out.push_back(s);
  }
  return out;
}

// The smallest c, at least 1, whose square reaches n: 4 gives 2 and 5 gives 3.
int ceil_sqrt(int n) {
  int c = 1;
  while (c * c < n) ++c;
  return c;
}

// What tile and cascade share: the sheets to place (in z-order) and the
// area left to them (W x H) once the icons are arranged.
struct Layout {
  std::vector<HWND> v;
  int W = 0, H = 0;
};
Layout layout_of(HWND client, Client* c, WPARAM how) {
  Layout l;
  l.v = arrangeable(client, c, (how & MDITILE_SKIPDISABLED) != 0);
  l.H = client_area(client).bottom - arrange_icons(client, c);
  l.W = client_area(client).right;
  return l;
}

// Splits the area into columns, or rows with MDITILE_HORIZONTAL, and divides each among its
// sheets. Lanes at the end take the remainder: five sheets make 3 lanes holding 1, 2 and 2.
bool tile(HWND client, Client* c, WPARAM how) {
  Layout l = layout_of(client, c, how);
  const std::vector<HWND>& v = l.v;
  int n = static_cast<int>(v.size()), W = l.W, H = l.H;
  if (n == 0) return false;
  bool horizontal = (how & MDITILE_HORIZONTAL) != 0;
  int lanes = ceil_sqrt(n), base = n / lanes, extra = n % lanes;
  int along = horizontal ? H : W, across = horizontal ? W : H;
  int at = 0;
  for (int j = 0; j < lanes; ++j) {
    int k = base + (j >= lanes - extra ? 1 : 0);
    // Edges come from the running product, so neighbours share an edge and rounding leaves no gap:
    // a width of 100 in three lanes is cut at 0, 33, 66 and 100.
    int a0 = j * along / lanes, a1 = (j + 1) * along / lanes;
    for (int i = 0; i < k && at < n; ++i, ++at) {
      int b0 = i * across / k, b1 = (i + 1) * across / k;
      if (horizontal)
        MoveWindow(v[at], static_cast<int16_t>(b0), static_cast<int16_t>(a0),
                   static_cast<int16_t>(b1 - b0), static_cast<int16_t>(a1 - a0), TRUE);
      else
        MoveWindow(v[at], static_cast<int16_t>(a0), static_cast<int16_t>(b0),
                   static_cast<int16_t>(a1 - a0), static_cast<int16_t>(b1 - b0), TRUE);
    }
  }
  return true;
}

// Gives the sheets one common size and offsets them diagonally, the topmost furthest out within a
// run of eight. Three sheets in 600 x 400 become 552 x 352, with the top one at 48 and the bottom
// one at 0.
bool cascade(HWND client, Client* c, WPARAM how) {
  Layout l = layout_of(client, c, how);
  const std::vector<HWND>& v = l.v;
  int n = static_cast<int>(v.size()), W = l.W, H = l.H;
  if (n == 0) return false;
  int shrink = kStep * std::min(n - 1, kCascadeWrap - 1);
  // The lower bounds keep the size positive in a small client.
  int cx = std::max(W - shrink, 100), cy = std::max(H - shrink, 28);
  for (int m = 0; m < n; ++m) {
    int d = kStep * ((n - 1 - m) % kCascadeWrap);
    MoveWindow(v[m], static_cast<int16_t>(d), static_cast<int16_t>(d), static_cast<int16_t>(cx),
               static_cast<int16_t>(cy), TRUE);
  }
  return true;
}

// ---- The client window -------------------------------------------------------

HWND create_sheet(HWND client, Client* c, const MDICREATESTRUCT* mcs) {
  DWORD style = mcs->style | WS_CHILD | WS_CLIPSIBLINGS | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME |
                WS_MINIMIZEBOX | WS_MAXIMIZEBOX;
  // The state is held back and applied after creation, when the sheet is in the list and maximize
  // or activate can handle it.
  DWORD state = style & (WS_MINIMIZE | WS_MAXIMIZE);
  style &= ~(WS_VISIBLE | WS_MINIMIZE | WS_MAXIMIZE);
  RECT area = client_area(client);
  int16_t x = mcs->x, y = mcs->y, cx = mcs->cx, cy = mcs->cy;
  // A default x also replaces y. The third sheet starts at 48, and the ninth is back at 0.
  if (x == CW_USEDEFAULT) {
    x = y = static_cast<int16_t>(kStep * (c->sheets.size() % kCascadeWrap));
  }
  // A default width also replaces the height; both become three quarters of the client area.
  if (cx == CW_USEDEFAULT) {
    cx = static_cast<int16_t>(area.right * 3 / 4);
    cy = static_cast<int16_t>(area.bottom * 3 / 4);
  }
  WORD id = static_cast<WORD>(c->first_id + c->sheets.size());
  // The creation structure is handed on as the creation parameter, so the sheet can reach it from
  // its own WM_CREATE.
  HWND h = CreateWindowEx(0, mcs->szClass, mcs->szTitle, style, x, y, cx, cy, client, id,
                          mcs->hOwner, const_cast<MDICREATESTRUCT*>(mcs));
  if (!h || !(c = client_of(client)) || gone(h)) return 0;
  // Until this point is_sheet is false for the window, so DefMDIChildProc treats its creation
  // messages like those of an ordinary window.
  c->sheets.push_back(h);
  renumber(c);
  if (state & WS_MAXIMIZE) {
    maximize(client, c, h);
  } else {
    ShowWindow(h, (state & WS_MINIMIZE) ? SW_SHOWMINNOACTIVE : SW_SHOWNOACTIVATE);
    if ((c = client_of(client)) && !gone(h)) activate(client, c, h);
  }
  if ((c = client_of(client))) list_refresh(c);
  return gone(h) ? 0 : h;
}

// Filters handles that arrive in message parameters: zero, freed, dying and foreign windows are
// refused.
bool is_sheet(const Client* c, HWND h) {
  return h && !gone(h) && std::find(c->sheets.begin(), c->sheets.end(), h) != c->sheets.end();
}

LRESULT client_proc(HWND h, UINT m, WPARAM wp, LPARAM lp) {
  if (m == WM_NCCREATE) {
    ctl_attach(h, new Client);
    return DefWindowProc(h, m, wp, lp);
  }
  if (m == WM_NCDESTROY) {
    // The window menu can outlive the client, so the entries are taken out while their position is
    // still known.
    if (Client* c = ctl_state<Client>(h)) list_remove(c);
    ctl_detach<Client>(h);
    return DefWindowProc(h, m, wp, lp);
  }
  Client* c = ctl_state<Client>(h);
  // Messages that arrive before WM_NCCREATE or after WM_NCDESTROY find no state.
  if (!c) return DefWindowProc(h, m, wp, lp);
  prune(c);
  switch (m) {
    case WM_CREATE: {
      auto* cs = reinterpret_cast<CREATESTRUCT*>(lp);
      if (cs && cs->lpCreateParams) {
        auto* ccs = static_cast<const CLIENTCREATESTRUCT*>(cs->lpCreateParams);
        c->window_menu = ccs->hWindowMenu;
        c->first_id = ccs->idFirstChild;
      }
      return 0;
    }
    case WM_PARENTNOTIFY:
      if (wp == WM_DESTROY) sheet_going(h, c, LOWORD(lp));
      return 0;
    case WM_MDICREATE:
      return lp ? create_sheet(h, c, reinterpret_cast<const MDICREATESTRUCT*>(lp)) : 0;
    case WM_MDIDESTROY:
      if (is_sheet(c, wp)) DestroyWindow(wp);
      return 0;
    case WM_MDIACTIVATE:
      if (is_sheet(c, wp)) activate(h, c, wp);
      return 0;
    case WM_MDIGETACTIVE:
      return MAKELONG(c->active, c->active && IsZoomed(c->active) ? 1 : 0);
    case WM_MDIMAXIMIZE:
      if (is_sheet(c, wp)) maximize(h, c, wp);
      return 0;
    case WM_MDIRESTORE:
      if (is_sheet(c, wp)) ShowWindow(wp, SW_RESTORE);
      return 0;
    case WM_MDINEXT:
      // A handle that is not a sheet becomes 0, which makes next start from the active sheet.
      next(h, c, is_sheet(c, wp) ? wp : 0, lp != 0);
      return 0;
    case WM_MDITILE: return tile(h, c, wp) ? TRUE : FALSE;
    case WM_MDICASCADE: return cascade(h, c, wp) ? TRUE : FALSE;
    case WM_MDIICONARRANGE: arrange_icons(h, c); return TRUE;
    case WM_MDISETMENU: {
      Wnd* w = wnd_get(h);
      HWND frame = w ? w->parent : 0;
      HMENU old = GetMenu(frame);
      // The list leaves the old window menu before the menus are exchanged, then is built in the
      // current one. A zero word in lParam leaves that menu unchanged.
      list_remove(c);
      if (LOWORD(lp)) SetMenu(frame, LOWORD(lp));
      if ((c = client_of(h)) && HIWORD(lp)) c->window_menu = HIWORD(lp);
      if (c) list_refresh(c);
      return old;
    }
    case WM_SETFOCUS:  // an iconic active sheet leaves the focus with the client
      if (c->active && !IsIconic(c->active)) SetFocus(c->active);
      return 0;
    case WM_ERASEBKGND: {  // the application workspace: grey
      RECT r = client_area(h);
      FillRect(wp, &r, static_cast<HBRUSH>(GetStockObject(GRAY_BRUSH)));
      return 1;
    }
    case WM_SIZE: {
      LRESULT r = DefWindowProc(h, m, wp, lp);
      if ((c = client_of(h)) && c->active) fit_maximized(h, c->active);
      return r;
    }
  }
  return DefWindowProc(h, m, wp, lp);
}

// Initializing this constant registers the class as a side effect, during static initialization.
[[maybe_unused]] const bool registered = [] {
  WNDCLASS wc{};
  wc.style = CS_GLOBALCLASS;
  wc.lpfnWndProc = client_proc;
  wc.cbWndExtra = 4;
  wc.lpszClassName = "mdiclient";
  return class_register_system(&wc) != 0;
}();

}  // namespace
}  // namespace w16desk

using namespace w16desk;

extern "C" LRESULT DefFrameProc(HWND frame, HWND client, UINT m, WPARAM wp, LPARAM lp) {
  task_enter();
  Client* c = client_of(client);
  if (!c) return DefWindowProc(frame, m, wp, lp);
  prune(c);
  switch (m) {
    case WM_COMMAND:
      // With first_id 100 and three sheets this takes 100 to 102. A non-zero low word of lParam
      // means the command came from a control, not a menu.
      if (wp >= c->first_id && wp < c->first_id + c->sheets.size() && LOWORD(lp) == 0) {
        SendMessage(client, WM_MDIACTIVATE, c->sheets[wp - c->first_id], 0);
        return 0;
      }
      // System command ids that reach the frame as WM_COMMAND are passed to the maximized sheet as
      // WM_SYSCOMMAND.
      if (wp >= 0xF000 && c->active && IsZoomed(c->active)) {
        SendMessage(c->active, WM_SYSCOMMAND, wp, lp);
        return 0;
      }
      break;
    case WM_SETFOCUS:
      SetFocus(client);
      return 0;
    case WM_SIZE:
      // The client fills the whole frame, so a frame that needs room for other windows must size
      // the client itself and not pass WM_SIZE here.
      MoveWindow(client, 0, 0, static_cast<int16_t>(LOWORD(lp)), static_cast<int16_t>(HIWORD(lp)),
                 TRUE);
      return 0;
    case WM_NCACTIVATE:
      // The active sheet's caption follows the frame's active state.
      if (c->active) SendMessage(c->active, WM_NCACTIVATE, wp, lp);
      break;
  }
  return DefWindowProc(frame, m, wp, lp);
}

extern "C" LRESULT DefMDIChildProc(HWND h, UINT m, WPARAM wp, LPARAM lp) {
  task_enter();
  Wnd* w = wnd_get(h);
  HWND client = w ? w->parent : 0;
  Client* c = client_of(client);
  if (!c || !is_sheet(c, h)) return DefWindowProc(h, m, wp, lp);
  switch (m) {
    case WM_CLOSE:
      SendMessage(client, WM_MDIDESTROY, h, 0);
      return 0;
    case WM_SETFOCUS:
      if (c->active != h) activate(client, c, h);
      break;
    case WM_CHILDACTIVATE:
      if (c->active != h) activate(client, c, h);
      return 0;
    case WM_SYSCOMMAND:
      // The low four bits of a system command are reserved for the system and must be masked off
      // before comparing.
      switch (wp & 0xFFF0) {
        case SC_MAXIMIZE: SendMessage(client, WM_MDIMAXIMIZE, h, 0); return 0;
        case SC_RESTORE: SendMessage(client, WM_MDIRESTORE, h, 0); return 0;
        case SC_NEXTWINDOW: SendMessage(client, WM_MDINEXT, h, 0); return 0;
        case SC_PREVWINDOW: SendMessage(client, WM_MDINEXT, h, 1); return 0;
      }
      break;
    case WM_SETTEXT: {
      // The new text has to be stored first, because list_refresh reads it from the window.
      LRESULT r = DefWindowProc(h, m, wp, lp);
      if ((c = client_of(client))) list_refresh(c);
      return r;
    }
  }
  return DefWindowProc(h, m, wp, lp);
}

// Turns Ctrl+F4, Ctrl+F6 and Ctrl+Tab into system commands for the active sheet, with Shift
// reversing the direction of the last two. TRUE means the message has been used up.
extern "C" BOOL TranslateMDISysAccel(HWND client, LPMSG msg) {
  task_enter();
  if (!msg || (msg->message != WM_KEYDOWN && msg->message != WM_SYSKEYDOWN)) return FALSE;
  Client* c = client_of(client);
  if (!c) return FALSE;
  prune(c);
  if (!c->active || !IsWindowEnabled(c->active)) return FALSE;
  // GetKeyState is negative while a key is down, so this demands Ctrl down and Alt up.
  if (GetKeyState(VK_CONTROL) >= 0 || GetKeyState(VK_MENU) < 0) return FALSE;
  bool shift = GetKeyState(VK_SHIFT) < 0;
  WPARAM cmd;
  switch (msg->wParam) {
    case VK_F4: cmd = SC_CLOSE; break;
    case VK_F6:
    case VK_TAB: cmd = shift ? SC_PREVWINDOW : SC_NEXTWINDOW; break;
    default: return FALSE;
  }
  SendMessage(c->active, WM_SYSCOMMAND, cmd, MAKELONG(msg->wParam, 0));
  return TRUE;
}
