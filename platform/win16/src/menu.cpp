// Menus: the menu table, items, menu templates, the window's menu and
// system menu, and scripted choices.
#include <string.h>
#include <algorithm>
#include <deque>
#include <string>
#include <vector>
#include "desk.h"
#include "menuint.h"
#include "win16/kernel.h"
#include "win16/menu.h"
#include "win16/menu_testhooks.h"
#include "win16/message.h"
#include "win16/module.h"
#include "win16/resource.h"

namespace w16menu {
namespace {

using w16desk::Wnd;
using w16desk::wnd_get;

constexpr HMENU kFirstMenu = 0x5000;
// Slot 0 stays empty, so 0x5000 itself is not a valid handle.
constexpr unsigned kSlots = 0x1000;     // handles 0x5001-0x5FFF
// Bounds the recursion through nested pop-ups, both in searches and when reading a template.
constexpr int kMaxDepth = 16;           // pop-ups inside pop-ups
constexpr HWND kFirstWindow = 0x6000;   // the window table's handles (window.cpp)
// sweep walks this whole range, so both window constants must agree with the window table.
constexpr unsigned kWindowSlots = 0x2000;
// The flags an item keeps (the rest say how a call names or changes it).
constexpr UINT kItemFlags = MF_GRAYED | MF_DISABLED | MF_BITMAP | MF_CHECKED | MF_POPUP |
                            MF_MENUBARBREAK | MF_MENUBREAK | MF_HILITE | MF_OWNERDRAW |
                            MF_USECHECKBITMAPS | MF_SEPARATOR | MF_HELP;

// A pop-up is held by handle and not by pointer, so one that has been destroyed is simply not
// found by get().
struct Item {
  UINT flags = 0;
  UINT id = 0;          // command id (0 for a separator)
  HMENU popup = 0;      // with MF_POPUP: the pop-up it opens (owned by the menu)
  std::string text;     // MF_STRING items
  DWORD data = 0;       // MF_BITMAP: the bitmap; MF_OWNERDRAW: the item data
};

// `window` stays 0 for a menu that no window has; sweep leaves such a menu alone, and it lives
// until it is destroyed explicitly or with the menu that owns it.
struct Menu {
  HMENU handle = 0;
  std::vector<Item> items;
  HWND window = 0;      // the window whose menu (or system menu) this is
  Wnd* wnd = nullptr;   // that window's record, to tell it from a later one with its handle
  bool system = false;  // a window's system menu
  // Set for the length of destroy(); get() then no longer finds the menu, which stops a second
  // destruction from inside the first.
  bool dying = false;
};

// The table and logs shared by the whole program. The public functions call task_enter, directly
// or through sweep or top_window, before they use it.
struct State {
  Menu* slots[kSlots] = {};
  unsigned cursor = 1;
  std::deque<UINT> choices;
  std::vector<HWND> drawbar;
};

State& st() {
  static State* s = new State;  // never destroyed: task threads may end after exit starts
  return *s;
}

// Turns a handle into its record. Zero, values outside the table, empty slots and dying menus give
// null, so callers need just one test.
Menu* get(HMENU h) {
  if (h <= kFirstMenu || h >= kFirstMenu + kSlots) return nullptr;
  Menu* m = st().slots[h - kFirstMenu];
  return m && !m->dying ? m : nullptr;
}

// Takes the next free slot after the last one handed out, wrapping from 0xFFF to 1. A freed handle
// is therefore not reused at once, and a stale copy of it does not soon name a new menu. Null when
// all 4095 slots are taken.
Menu* make() {
  State& s = st();
  for (unsigned i = 0; i < kSlots - 1; ++i) {
    unsigned slot = 1 + (s.cursor - 1 + i) % (kSlots - 1);
    if (!s.slots[slot]) {
      Menu* m = new Menu;
      m->handle = static_cast<HMENU>(kFirstMenu + slot);
      s.slots[slot] = m;
      s.cursor = slot % (kSlots - 1) + 1;
      return m;
    }
  }
  return nullptr;
}

// Destroys a menu and the pop-ups it owns; nothing is left pointing at it.
void destroy(Menu* m) {
  if (!m || m->dying) return;
  m->dying = true;
  for (Item& it : m->items)
    if (it.flags & MF_POPUP) destroy(get(it.popup));
  State& s = st();
  // Items elsewhere that open this menu lose the reference; otherwise they would open whatever
  // menu got the handle next.
  for (Menu* o : s.slots)
    if (o && o != m)
      for (Item& it : o->items)
        if (it.popup == m->handle) it.popup = 0;
  // The window's record is cleared only if it is still the same window and still names this menu.
  if (!m->system && m->window)
    if (Wnd* w = wnd_get(m->window); w && w == m->wnd && w->menu == m->handle) w->menu = 0;
  s.slots[m->handle - kFirstMenu] = nullptr;
  delete m;
}

// The menus of windows that went are destroyed with them.  A window's
// menu is found from its record (CreateWindow may have given it).
void sweep() {
  w16desk::task_enter();
  State& s = st();
  for (unsigned i = 1; i < kWindowSlots; ++i) {
    Wnd* w = wnd_get(static_cast<HWND>(kFirstWindow + i));
    if (!w || !w->menu || (w->style & WS_CHILD)) continue;
    Menu* m = get(w->menu);
    // Claims a menu for the window that names it, if no window has it yet.
    if (m && !m->window) {
      m->window = w->handle;
      m->wnd = w;
    }
  }
  for (Menu* m : s.slots) {
    if (!m || !m->window) continue;
    Wnd* w = wnd_get(m->window);
    // A bar is kept while its window still names it, a system menu as long as the window lives.
    // Comparing the record catches a new window that was given the old handle.
    bool kept = w && w == m->wnd && (m->system || w->menu == m->handle);
    // This can empty slots further along, which is harmless because the loop reads a slot when it
    // gets there.
    if (!kept) destroy(m);
  }
}

// Lets make_item refuse cycles: if A holds B, then inserting A into B is rejected because A
// already contains B.
bool contains(Menu* m, HMENU h, int depth) {
  if (!m || depth > kMaxDepth) return false;
  if (m->handle == h) return true;
  for (Item& it : m->items)
    if ((it.flags & MF_POPUP) && contains(get(it.popup), h, depth + 1)) return true;
  return false;
}

// A step on the way to an item: the menu and the item's index in it.
struct Step {
  Menu* menu;
  size_t index;
};

// Depth-first search that leaves the way to the item in `path`. A command third in the bar's first
// pop-up gives (bar, 0), (pop-up, 2). A failed search leaves the path as it was, since steps that
// lead nowhere are popped again.
bool find_command(Menu* m, UINT id, std::vector<Step>* path, int depth) {
  if (!m || depth > kMaxDepth) return false;
  for (size_t i = 0; i < m->items.size(); ++i) {
    Item& it = m->items[i];
    path->push_back(Step{m, i});
    // Pop-up items are searched but do not match by id themselves.
    if (it.flags & MF_POPUP) {
      if (find_command(get(it.popup), id, path, depth + 1)) return true;
    } else if (it.id == id && !(it.flags & MF_SEPARATOR)) {
      return true;
    }
    path->pop_back();
  }
  return false;
}

// The item a call names, by position or by command.
bool locate(HMENU h, UINT item, UINT flags, Step* out) {
  Menu* m = get(h);
  if (!m) return false;
  // A position counts in this menu alone, while a command is also looked for in its pop-ups, so
  // the menu in `out` can differ from `h`.
  if (flags & MF_BYPOSITION) {
    if (item >= m->items.size()) return false;
    *out = Step{m, item};
    return true;
  }
  std::vector<Step> path;
  if (!find_command(m, item, &path, 0)) return false;
  *out = path.back();
  return true;
}

// An item as AppendMenu, InsertMenu and ModifyMenu are given it; false for a
// pop-up that is no menu or would hold `into` itself.
bool make_item(Menu* into, UINT flags, UINT id, LPCSTR text, Item* out) {
  Item it;
  // Drops flags such as MF_BYPOSITION that belong to the call and not to the item.
  it.flags = flags & kItemFlags;
  if (flags & MF_POPUP) {
    Menu* p = get(static_cast<HMENU>(id));
    // `id` carries the pop-up's handle here. Dead handles, system menus and pop-ups that would
    // close a cycle are refused before `out` is touched.
    if (!p || p->system || contains(p, into->handle, 0)) return false;
    it.popup = p->handle;
  } else {
    it.id = id;
  }
  if (flags & (MF_BITMAP | MF_OWNERDRAW)) {
    // For bitmaps and owner-drawn items the text argument is a value, not a string, and must not
    // be read through.
    it.data = static_cast<DWORD>(reinterpret_cast<uintptr_t>(text));
  } else if (!(flags & MF_SEPARATOR) && text && !IS_INTRESOURCE(text)) {
    it.text = text;
  }
  *out = std::move(it);
  return true;
}

// Used for the fixed system menu entries; none is a pop-up, so make_item cannot refuse them.
void add_item(Menu* m, size_t at, UINT flags, UINT id, const char* text) {
  Item it;
  make_item(m, flags, id, text, &it);
  m->items.insert(m->items.begin() + static_cast<ptrdiff_t>(at), std::move(it));
}

// Finds the window's system menu or, with `make_one`, builds the default one on first request.
// Callers sweep first, so a menu left by an earlier window with the same handle is already gone.
Menu* system_menu_of(HWND h, bool make_one) {
  for (Menu* m : st().slots)
    if (m && m->system && m->window == h) return m;
  Wnd* w = wnd_get(h);
  // A window without WS_SYSMENU does not get one.
  if (!make_one || !w || !(w->style & WS_SYSMENU)) return nullptr;
  Menu* m = make();
  if (!m) return nullptr;
  m->system = true;
  m->window = h;
  m->wnd = w;
  struct Entry {
    UINT flags, id;
    const char* text;
  };
  static const Entry kCommon[] = {{0, SC_RESTORE, "&Restore"},   {0, SC_MOVE, "&Move"},
                                  {0, SC_SIZE, "&Size"},         {0, SC_MINIMIZE, "Mi&nimize"},
                                  {0, SC_MAXIMIZE, "Ma&ximize"}, {MF_SEPARATOR, 0, nullptr}};
  static const Entry kTop[] = {{0, SC_CLOSE, "&Close\tAlt+F4"}, {MF_SEPARATOR, 0, nullptr},
                               {0, SC_TASKLIST, "S&witch To...\tCtrl+Esc"}};
  static const Entry kChild[] = {{0, SC_CLOSE, "&Close\tCtrl+F4"}, {MF_SEPARATOR, 0, nullptr},
                                 {0, SC_NEXTWINDOW, "Nex&t\tCtrl+F6"}};
  for (const Entry& k : kCommon) add_item(m, m->items.size(), k.flags, k.id, k.text);
  // Child windows get Ctrl+F4 and a Next entry, top-level ones Alt+F4 and the task list.
  for (const Entry& k : (w->style & WS_CHILD) ? kChild : kTop)
    add_item(m, m->items.size(), k.flags, k.id, k.text);
  return m;
}

// Null for the desktop and for child windows, which have no menu bar here.
Wnd* top_window(HWND h) {
  w16desk::task_enter();
  Wnd* w = wnd_get(h);
  if (!w || h == w16desk::wnd_desktop() || (w->style & WS_CHILD)) return nullptr;
  return w;
}

// The flags WM_MENUSELECT adds to an item's own for a click.
constexpr UINT kClicked = MF_HILITE | MF_MOUSESELECT;

// Sends the messages of opening the pop-ups on the way to an item (with
// `select`, the WM_MENUSELECT of a click on each pop-up item first).
void open_path(HWND h, const std::vector<Step>& path, bool system, bool select) {
  UINT sys = kClicked | (system ? MF_SYSMENU : 0);
  // Stops before the last step, which is the chosen item and opens nothing.
  for (size_t k = 0; k + 1 < path.size(); ++k) {
    if (!get(path[k].menu->handle) || path[k].index >= path[k].menu->items.size()) return;
    const Item& it = path[k].menu->items[path[k].index];
    HMENU popup = it.popup;
    if (select)
      SendMessage(h, WM_MENUSELECT, popup, MAKELONG(it.flags | MF_POPUP | sys, path[k].menu->handle));
    // lParam holds the item's position in its parent and whether this is the system menu.
    SendMessage(h, WM_INITMENUPOPUP, popup, MAKELONG(path[k].index, system ? TRUE : FALSE));
  }
}

// A choice of command `id` in `root` (the bar, a tracked pop-up or the
// system menu), with the messages of a click; true when the command was posted.
bool choose(HWND h, HMENU root, UINT id, bool system, bool root_is_popup) {
  // The opening and closing messages are sent even when nothing is chosen (id 0) or the command is
  // not found, as for a menu opened and dismissed.
  SendMessage(h, WM_INITMENU, root, 0);
  if (root_is_popup) SendMessage(h, WM_INITMENUPOPUP, root, MAKELONG(0, system ? TRUE : FALSE));
  std::vector<Step> path;
  // Searched after the messages above, because the window may fill or change its menu while
  // handling them.
  bool found = id && find_command(get(root), id, &path, 0);
  bool posted = false;
  if (found) {
    open_path(h, path, system, true);
    path.clear();  // the window may have changed the menu meanwhile
    if (find_command(get(root), id, &path, 0)) {
      const Item& it = path.back().menu->items[path.back().index];
      UINT flags = it.flags;
      SendMessage(h, WM_MENUSELECT, id,
                  MAKELONG(flags | kClicked | (system ? MF_SYSMENU : 0), path.back().menu->handle));
      // A grayed or disabled item is still reported as selected, but its command is not posted.
      if (!(flags & (MF_GRAYED | MF_DISABLED))) posted = true;
    }
  }
  // Flags of 0xFFFF with menu 0 tell the window that the menu has closed.
  SendMessage(h, WM_MENUSELECT, 0, MAKELONG(0xFFFF, 0));
  // Posted and not sent, so the command is handled after the menu messages are over.
  if (posted) posted = PostMessage(h, system ? WM_SYSCOMMAND : WM_COMMAND, id, 0) != 0;
  return posted;
}

// A menu template read into `m`: one level, up to its MF_END item.
bool read_level(const BYTE* p, size_t n, size_t* at, Menu* m, int depth) {
  // `at` is shared with the nested calls, so after a pop-up's last item the parent level resumes
  // right behind it. False means the template is cut short, nested too deeply, or the menu table
  // is full.
  if (depth > kMaxDepth) return false;
  for (;;) {
    if (*at + 2 > n) return false;
    WORD flags = static_cast<WORD>(p[*at] | p[*at + 1] << 8);
    *at += 2;
    WORD id = 0;
    // Pop-up items have no id in the template; their text follows the flags directly.
    if (!(flags & MF_POPUP)) {
      if (*at + 2 > n) return false;
      id = static_cast<WORD>(p[*at] | p[*at + 1] << 8);
      *at += 2;
    }
    // Makes sure the text ends inside the resource before a string is built from it.
    const void* nul = memchr(p + *at, 0, n - *at);
    if (!nul) return false;
    std::string text(reinterpret_cast<const char*>(p + *at));
    *at = static_cast<size_t>(static_cast<const BYTE*>(nul) - p) + 1;
    Item it;
    // MF_END has the same bit as MF_HILITE, so without clearing it the last item of a level would
    // be stored as highlighted.
    it.flags = flags & ~MF_END & kItemFlags;
    if (flags & MF_POPUP) {
      Menu* sub = make();
      if (!sub) return false;
      it.popup = sub->handle;
      // Linked before its items are read, so that if reading fails, destroying the root also
      // destroys this half-filled pop-up.
      m->items.push_back(std::move(it));
      m->items.back().text = text;
      if (!read_level(p, n, at, sub, depth + 1)) return false;
    } else {
      it.id = id;
      // An id of 0 with empty text is how a template spells a separator.
      if (id == 0 && text.empty()) it.flags |= MF_SEPARATOR;
      it.text = std::move(text);
      m->items.push_back(std::move(it));
    }
    if (flags & MF_END) return true;
  }
}

}  // namespace

// Looks a command up for an accelerator, in the bar first and then in the system menu: -1 if
// neither has it, 0 if it is grayed or disabled, 1 if it can be carried out.
int menu_accel_command(HWND h, UINT id, bool* system) {
  sweep();
  *system = false;
  Wnd* w = top_window(h);
  if (!w) return -1;
  std::vector<Step> path;
  HMENU root = 0;
  if (Menu* bar = get(w->menu); bar && find_command(bar, id, &path, 0)) {
    root = bar->handle;
  } else if (Menu* sm = system_menu_of(h, true); sm && find_command(sm, id, &path, 0)) {
    root = sm->handle;
    *system = true;
  } else {
    return -1;
  }
  // Gives the window its usual chance to enable or gray items before the state is judged. Disabled
  // and minimized windows are not asked, and the state is taken as it stands.
  if (!(w->style & (WS_DISABLED | WS_MINIMIZE))) {
    SendMessage(h, WM_INITMENU, root, 0);
    if (*system) SendMessage(h, WM_INITMENUPOPUP, root, MAKELONG(0, TRUE));
    open_path(h, path, *system, false);
    path.clear();  // the window may have changed the menu meanwhile
    if (!find_command(get(root), id, &path, 0)) return -1;
  }
  const Item& it = path.back().menu->items[path.back().index];
  return (it.flags & (MF_GRAYED | MF_DISABLED)) ? 0 : 1;
}

}  // namespace w16menu

using namespace w16menu;

extern "C" HMENU CreateMenu(void) {
  sweep();
  Menu* m = make();
  return m ? m->handle : 0;
}

// Bars and pop-ups are the same kind of record; they differ just in how they are used.
extern "C" HMENU CreatePopupMenu(void) { return CreateMenu(); }

extern "C" HMENU LoadMenu(HINSTANCE module, LPCSTR name) {
  sweep();
  HRSRC r = FindResource(module, name, RT_MENU);
  if (!r) return 0;
  HGLOBAL g = LoadResource(module, r);
  const BYTE* p = static_cast<const BYTE*>(LockResource(g));
  size_t n = SizeofResource(module, r);
  Menu* m = p ? make() : nullptr;
  bool ok = false;
  if (m && n >= sizeof(MENUITEMTEMPLATEHEADER)) {
    WORD version = static_cast<WORD>(p[0] | p[1] << 8);
    // The second header word is the number of extra bytes between the header and the first item.
    size_t at = sizeof(MENUITEMTEMPLATEHEADER) + static_cast<WORD>(p[2] | p[3] << 8);
    // A template that ends right after its header is accepted and gives a menu without items.
    ok = version == 0 && at <= n && (at == n || read_level(p, n, &at, m, 0));
  }
  // The resource can be released before the result is known, because read_level copies what it
  // needs.
  if (g) {
    GlobalUnlock(g);
    FreeResource(g);
  }
  if (!ok) {
    // Also takes the pop-ups read so far; a null `m` is ignored.
    destroy(m);
    return 0;
  }
  return m->handle;
}

extern "C" BOOL DestroyMenu(HMENU h) {
  sweep();
  Menu* m = get(h);
  if (!m) return FALSE;
  destroy(m);
  return TRUE;
}

extern "C" BOOL IsMenu(HMENU h) {
  sweep();
  return get(h) ? TRUE : FALSE;
}

extern "C" BOOL AppendMenu(HMENU h, UINT flags, UINT id, LPCSTR text) {
  w16desk::task_enter();
  Menu* m = get(h);
  Item it;
  if (!m || !make_item(m, flags, id, text, &it)) return FALSE;
  m->items.push_back(std::move(it));
  return TRUE;
}

extern "C" BOOL InsertMenu(HMENU h, UINT position, UINT flags, UINT id, LPCSTR text) {
  w16desk::task_enter();
  Menu* m = get(h);
  if (!m) return FALSE;
  // Starts at the end, so a position past the last item, such as 0xFFFF, appends.
  Step at{m, m->items.size()};
  if (!(flags & MF_BYPOSITION)) {
    if (!locate(h, position, flags, &at)) return FALSE;
  } else if (position < m->items.size()) {
    at.index = position;
  }
  Item it;
  // Uses at.menu and not m, because an item found by command may lie in a pop-up.
  if (!make_item(at.menu, flags, id, text, &it)) return FALSE;
  at.menu->items.insert(at.menu->items.begin() + static_cast<ptrdiff_t>(at.index), std::move(it));
  return TRUE;
}

extern "C" BOOL ModifyMenu(HMENU h, UINT position, UINT flags, UINT id, LPCSTR text) {
  w16desk::task_enter();
  Step at{};
  Item it;
  // The new item is complete before the old one is touched, so a refused call leaves the menu
  // unchanged.
  if (!locate(h, position, flags, &at) || !make_item(at.menu, flags, id, text, &it)) return FALSE;
  Item& old = at.menu->items[at.index];
  HMENU old_popup = (old.flags & MF_POPUP) ? old.popup : 0;
  old = std::move(it);
  // The replaced pop-up goes too, unless the same one was passed in again.
  if (old_popup && old_popup != old.popup) destroy(get(old_popup));
  return TRUE;
}

// Takes the item out but leaves its pop-up alive, and the caller is then responsible for it.
// DeleteMenu destroys it as well.
extern "C" BOOL RemoveMenu(HMENU h, UINT position, UINT flags) {
  w16desk::task_enter();
  Step at{};
  if (!locate(h, position, flags, &at)) return FALSE;
  at.menu->items.erase(at.menu->items.begin() + static_cast<ptrdiff_t>(at.index));
  return TRUE;
}

extern "C" BOOL DeleteMenu(HMENU h, UINT position, UINT flags) {
  w16desk::task_enter();
  Step at{};
  if (!locate(h, position, flags, &at)) return FALSE;
  // The item leaves the menu before its pop-up is destroyed, so the menu does not hold an item for
  // a pop-up that is going.
  Item gone = std::move(at.menu->items[at.index]);
  at.menu->items.erase(at.menu->items.begin() + static_cast<ptrdiff_t>(at.index));
  if (gone.flags & MF_POPUP) destroy(get(gone.popup));
  return TRUE;
}

extern "C" HMENU GetSubMenu(HMENU h, int16_t position) {
  w16desk::task_enter();
  Menu* m = get(h);
  if (!m || position < 0 || static_cast<size_t>(position) >= m->items.size()) return 0;
  const Item& it = m->items[static_cast<size_t>(position)];
  // An item whose pop-up has been destroyed answers 0, like one that opens nothing.
  return (it.flags & MF_POPUP) && get(it.popup) ? it.popup : 0;
}

extern "C" int16_t GetMenuItemCount(HMENU h) {
  w16desk::task_enter();
  Menu* m = get(h);
  return m ? static_cast<int16_t>(m->items.size()) : -1;
}

// 0xFFFF stands for a bad menu or position and also for a pop-up item; a separator answers 0.
extern "C" UINT GetMenuItemID(HMENU h, int16_t position) {
  w16desk::task_enter();
  Menu* m = get(h);
  if (!m || position < 0 || static_cast<size_t>(position) >= m->items.size()) return 0xFFFF;
  const Item& it = m->items[static_cast<size_t>(position)];
  return (it.flags & MF_POPUP) ? 0xFFFF : it.id;
}

extern "C" int16_t GetMenuString(HMENU h, UINT item, LPSTR buffer, int16_t size, UINT flags) {
  w16desk::task_enter();
  // The buffer holds an empty string even if the item is not found.
  if (buffer && size > 0) buffer[0] = 0;
  Step at{};
  if (!buffer || size <= 0 || !locate(h, item, flags, &at)) return 0;
  const std::string& t = at.menu->items[at.index].text;
  // One byte is kept for the terminator: a size of 5 and "&Restore" give "&Res" and the result 4.
  size_t n = std::min(t.size(), static_cast<size_t>(size - 1));
  memcpy(buffer, t.data(), n);
  buffer[n] = 0;
  return static_cast<int16_t>(n);
}

extern "C" UINT GetMenuState(HMENU h, UINT item, UINT flags) {
  w16desk::task_enter();
  Step at{};
  if (!locate(h, item, flags, &at)) return 0xFFFF;
  const Item& it = at.menu->items[at.index];
  if (!(it.flags & MF_POPUP)) return it.flags;
  Menu* p = get(it.popup);
  size_t count = p ? p->items.size() : 0;
  // For a pop-up the high byte is its item count, capped at 255: flags 0x10 with three items give
  // 0x0310.
  return MAKEWORD(it.flags & 0xFF, count > 0xFF ? 0xFF : count);
}

// `check` carries both the way the item is named and its new state. The answer is the old check
// flag, or -1 if there is no such item.
extern "C" BOOL CheckMenuItem(HMENU h, UINT item, UINT check) {
  w16desk::task_enter();
  Step at{};
  if (!locate(h, item, check, &at)) return -1;
  Item& it = at.menu->items[at.index];
  UINT old = it.flags & MF_CHECKED;
  it.flags = (it.flags & ~MF_CHECKED) | (check & MF_CHECKED);
  return static_cast<BOOL>(old);
}

extern "C" BOOL EnableMenuItem(HMENU h, UINT item, UINT enable) {
  w16desk::task_enter();
  Step at{};
  if (!locate(h, item, enable, &at)) return -1;
  Item& it = at.menu->items[at.index];
  UINT old = it.flags & (MF_GRAYED | MF_DISABLED);
  // Both bits are replaced together, so passing neither enables the item.
  it.flags = (it.flags & ~(MF_GRAYED | MF_DISABLED)) | (enable & (MF_GRAYED | MF_DISABLED));
  return static_cast<BOOL>(old);
}

extern "C" BOOL SetMenu(HWND h, HMENU menu) {
  sweep();
  Wnd* w = top_window(h);
  Menu* m = get(menu);
  // A menu of 0 is allowed and removes the bar, while a dead handle or a system menu is refused.
  if (!w || (menu && (!m || m->system))) return FALSE;
  HMENU old = w->menu;
  // The old menu is detached, not destroyed, so the caller can use it again. This comes before the
  // new one is attached, so that setting the same menu twice leaves it attached.
  if (Menu* o = get(old); o && o->window == h) {
    o->window = 0;
    o->wnd = nullptr;
  }
  if (m) {
    m->window = h;
    m->wnd = w;
  }
  w->menu = menu;
  // The frame is recalculated only when a bar appears or disappears, not when one replaces
  // another.
  if ((old != 0) != (menu != 0))
    SetWindowPos(h, 0, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
  return TRUE;
}

extern "C" HMENU GetMenu(HWND h) {
  sweep();
  Wnd* w = top_window(h);
  return w && get(w->menu) ? w->menu : 0;
}

extern "C" HMENU GetSystemMenu(HWND h, BOOL revert) {
  sweep();
  if (!wnd_get(h) || h == w16desk::wnd_desktop()) return 0;
  if (revert) {
    // Reverting just drops the window's system menu; the next request builds a default one. If
    // there is none, nothing happens.
    destroy(system_menu_of(h, false));
    return 0;
  }
  Menu* m = system_menu_of(h, true);
  return m ? m->handle : 0;
}

// Records the call for menu_drawbar_log instead of drawing.
extern "C" void DrawMenuBar(HWND h) {
  sweep();
  if (top_window(h)) st().drawbar.push_back(h);
}

// Takes its choice from the queue filled by menu_queue_choice. TRUE means the menu was run, not
// that a command was chosen.
extern "C" BOOL TrackPopupMenu(HMENU menu, UINT flags, int16_t x, int16_t y, int16_t reserved,
                               HWND owner, LPCRECT rect) {
  sweep();
  Wnd* w = wnd_get(owner);
  if (!get(menu) || !w || owner == w16desk::wnd_desktop()) return FALSE;
  State& s = st();
  UINT id = 0;
  if (!s.choices.empty()) {
    id = s.choices.front();
    // Removed before the messages go out, so a nested TrackPopupMenu gets the next choice and not
    // this one again.
    s.choices.pop_front();
  }
  choose(owner, menu, id, false, true);
  return TRUE;
}

namespace w16 {

void menu_queue_choice(UINT id) {
  w16desk::task_enter();
  st().choices.push_back(id);
}

void menu_clear_choices() {
  w16desk::task_enter();
  st().choices.clear();
}

// Acts as a user picking the command from the bar or, failing that, the system menu. The search
// here just selects the menu; choose searches again after the window has had its opening messages.
bool menu_choose(HWND h, UINT id) {
  sweep();
  Wnd* w = top_window(h);
  if (!w || !id) return false;
  std::vector<Step> path;
  if (Menu* bar = get(w->menu); bar && find_command(bar, id, &path, 0))
    return choose(h, bar->handle, id, false, false);
  if (Menu* sm = system_menu_of(h, true); sm && find_command(sm, id, &path, 0))
    return choose(h, sm->handle, id, true, true);
  return false;
}

// Sweeps first, so menus of destroyed windows are not counted; pop-ups and system menus are.
unsigned menu_live_count() {
  sweep();
  unsigned n = 0;
  for (Menu* m : st().slots)
    if (m) ++n;
  return n;
}

std::vector<HWND> menu_drawbar_log() {
  w16desk::task_enter();
  return st().drawbar;
}

void menu_clear_drawbar_log() {
  w16desk::task_enter();
  st().drawbar.clear();
}

}  // namespace w16
