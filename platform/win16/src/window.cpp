// Windows: the handle table, creation and destruction, the tree, extra
// bytes, properties, text, the default procedure, focus, activation and
// capture.
#include <algorithm>
#include <string.h>
#include "desk.h"
#include "paint.h"
#include "guarded.h"
#include "win16/atom.h"
#include "win16/kernel.h"
#include "win16/message.h"
#include "win16/module.h"
#include "win16/screenshot.h"
#include "win16/scriptin.h"
#include "win16/window.h"

namespace w16desk {
namespace {

constexpr HWND kFirstWindow = 0x6000;
constexpr unsigned kSlots = 0x2000;  // handles 0x6000-0x7FFF; slot 0 is the desktop

struct Windows {
  // A window's slot is its handle minus kFirstWindow, so 0x6005 lives in slot 5. An empty slot is
  // null, which is how a dead handle is recognised.
  Wnd* slots[kSlots] = {};
  // Slot where the next search starts, kept in 1 to kSlots - 1 so the desktop's slot is never
  // given out.
  unsigned cursor = 1;
  // Shared by all tasks. A handler run by any wnd_send may change these, so code reads them again
  // after sending.
  HWND focus = 0, active = 0, capture = 0;
};

LRESULT desktop_proc(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProc(h, m, w, l); }

// The desktop is built on first use and put in slot 0. Nothing in the initializer may call ws()
// again, since re-entering the initialization of a local static is undefined; that is why the
// record is filled in directly and not through CreateWindowEx.
Windows& ws() {
  static Windows* s = [] {
    auto* n = new Windows;
    WNDCLASS wc{};
    wc.lpfnWndProc = desktop_proc;
    wc.lpszClassName = "#32769";
    class_register_system(&wc);
    Wnd* d = new Wnd;
    d->handle = kFirstWindow;
    d->cls = class_find("#32769", 0);
    d->proc = desktop_proc;
    d->style = WS_VISIBLE | WS_CLIPCHILDREN;
    d->rect = RECT{0, 0, 1024, 768};
    n->slots[0] = d;
    return n;
  }();
  return *s;
}

// Searches onward from the cursor, so a freed handle is not reused until the search has come
// round. With cursor 1 and slot 1 free the handle is 0x6001 and the cursor becomes 2; after slot
// 8191 it returns to 1. The result is 0 when every slot is taken.
HWND new_handle(Wnd* w) {
  Windows& s = ws();
  for (unsigned i = 0; i < kSlots - 1; ++i) {
    unsigned slot = 1 + (s.cursor - 1 + i) % (kSlots - 1);
    if (!s.slots[slot]) {
      s.slots[slot] = w;
      s.cursor = slot % (kSlots - 1) + 1;
      return static_cast<HWND>(kFirstWindow + slot);
    }
  }
  return 0;
}

bool is_child(const Wnd* w) { return (w->style & WS_CHILD) != 0; }

void unlink(Wnd* w) {
  if (Wnd* p = wnd_get(w->parent)) {
    auto& c = p->children;
    c.erase(std::remove(c.begin(), c.end(), w->handle), c.end());
  }
}

// Last step of a window's life: after it the handle resolves to null and any Wnd pointer to it is
// dangling. The parent must still be reachable through w->parent for the unlink, and lowering the
// class count lets UnregisterClass succeed again.
void free_record(Wnd* w) {
  unlink(w);
  for (const Wnd::Prop& p : w->props)
    if (p.owns_atom) GlobalDeleteAtom(p.atom);
  if (w->cls) --w->cls->windows;
  ws().slots[w->handle - kFirstWindow] = nullptr;
  delete w;
}

bool in_tree(HWND root, HWND h) { return h && (h == root || IsChild(root, h)); }

// Marks the whole tree before any destroy message goes out. A handler that calls DestroyWindow on
// a marked window gets FALSE, and SetFocus refuses one, so the teardown is not started twice.
void mark_destroying(Wnd* w) {
  w->destroying = true;
  for (HWND c : w->children)
    if (Wnd* x = wnd_get(c)) mark_destroying(x);
}

// Parents hear WM_DESTROY before their children. The children are listed after the send and as a
// copy, because handlers may create or destroy windows.
void send_destroy(HWND h) {
  wnd_send(h, WM_DESTROY, 0, 0);
  std::vector<HWND> kids;
  wnd_children_snapshot(h, &kids);
  for (HWND c : kids) send_destroy(c);
}

// Runs from the leaves up, so a window's children are freed before it gets WM_NCDESTROY itself.
// Timers go first because timer_kill_window finds their task through the record, which free_record
// deletes.
void send_ncdestroy(HWND h) {
  std::vector<HWND> kids;
  wnd_children_snapshot(h, &kids);
  for (HWND c : kids) send_ncdestroy(c);
  timer_kill_window(h);
  wnd_send(h, WM_NCDESTROY, 0, 0);
  if (Wnd* w = wnd_get(h)) free_record(w);
}

// The atom that names a property, 0 when no such name is known.
ATOM prop_atom(LPCSTR name) {
  // Looks a string up without adding it, so asking for an unknown property creates no atom.
  if (!name) return 0;
  if (IS_INTRESOURCE(name)) return LOWORD(reinterpret_cast<uintptr_t>(name));
  return GlobalFindAtom(name);
}

Wnd::Prop* find_prop(Wnd* w, ATOM a) {
  if (!a) return nullptr;
  for (Wnd::Prop& p : w->props)
    if (p.atom == a) return &p;
  return nullptr;
}

// Entry check of most calls here: it takes the processor for the calling thread before touching
// the table. It returns null for the desktop too, so IsWindow and GetParent treat the desktop's
// handle as no window.
Wnd* live(HWND h) {
  task_enter();
  Wnd* w = wnd_get(h);
  return w && w->handle != kFirstWindow ? w : nullptr;
}

// Works on a copy of the top-level list and looks each handle up again, since a WM_ACTIVATEAPP
// handler may destroy windows still to come.
void notify_app(Task* t, BOOL active, HTASK other) {
  if (!t) return;
  std::vector<HWND> tops;
  wnd_top_levels(&tops);
  for (HWND h : tops)
    if (Wnd* w = wnd_get(h); w && w->task == t) wnd_send(h, WM_ACTIVATEAPP, active, other);
}

}  // namespace

Wnd* wnd_get(HWND h) {
  if (h < kFirstWindow || h >= kFirstWindow + kSlots) return nullptr;
  return ws().slots[h - kFirstWindow];
}

HWND wnd_desktop() {
  ws();
  return kFirstWindow;
}

void wnd_children_snapshot(HWND parent, std::vector<HWND>* out) {
  out->clear();
  // A dead parent leaves `out` empty. The copy lets callers send messages while walking it, but
  // they must check each handle before use.
  if (Wnd* w = wnd_get(parent)) *out = w->children;
}

void wnd_top_levels(std::vector<HWND>* out) { wnd_children_snapshot(wnd_desktop(), out); }

// Climbs while the window has WS_CHILD and stops below the desktop. A window without WS_CHILD is
// its own top level, and a dead handle gives 0.
HWND wnd_top_level(HWND h) {
  Wnd* w = wnd_get(h);
  while (w && is_child(w)) {
    Wnd* p = wnd_get(w->parent);
    if (!p || p->handle == kFirstWindow) break;
    w = p;
  }
  return w ? w->handle : 0;
}

HWND wnd_activate(HWND h, WPARAM how) {
  Windows& s = ws();
  HWND old = s.active;
  if (old == h) return old;
  Wnd* o = wnd_get(old);
  Wnd* n = wnd_get(h);
  Task* ot = o ? o->task : nullptr;
  Task* nt = n ? n->task : nullptr;
  // Set before any message is sent, so a handler that calls SetFocus on the new window finds it
  // active and does not activate it again.
  s.active = h;
  if (o && !o->destroying) {
    wnd_send(old, WM_NCACTIVATE, FALSE, 0);
    wnd_send(old, WM_ACTIVATE, WA_INACTIVE, MAKELONG(h, IsIconic(old)));
  }
  // The focus leaves after the deactivation messages (a dialog notes it then).
  if (s.focus && old && wnd_top_level(s.focus) == old) SetFocus(0);
  if (ot != nt) {
    notify_app(ot, FALSE, nt ? nt->handle : 0);
    notify_app(nt, TRUE, ot ? ot->handle : 0);
  }
  // Looked up again because the messages above may have destroyed the window or activated another
  // one; in either case the rest is dropped.
  if ((n = wnd_get(h)) && s.active == h) {
    std::vector<HWND> before;
    // The order of the siblings must be noted before geom_zorder moves the window, since
    // repaint_restack works from the old order.
    wnd_children_snapshot(n->parent, &before);
    geom_zorder(n, HWND_TOP);
    repaint_restack(h, before);  // what the windows above it hid
    wnd_send(h, WM_NCACTIVATE, TRUE, 0);
    wnd_send(h, WM_ACTIVATE, how, MAKELONG(old, IsIconic(h)));
  }
  return old;
}

// Chooses the next active window, unless another one is active already. The owner comes first, if
// visible; otherwise the topmost visible, enabled top-level window of the same task. With no
// candidate nothing is active.
void wnd_after_hide_or_destroy(HWND gone, HWND owner, Task* task) {
  Windows& s = ws();
  if (s.active != gone && s.active) return;
  HWND next = 0;
  Wnd* o = wnd_get(owner);
  if (o && !o->destroying && IsWindowVisible(owner)) next = owner;
  if (!next) {
    std::vector<HWND> tops;
    wnd_top_levels(&tops);
    for (HWND h : tops) {
      Wnd* w = wnd_get(h);
      if (h != gone && w && !w->destroying && w->task == task && (w->style & WS_VISIBLE) &&
          !(w->style & WS_DISABLED)) {
        next = h;
        break;
      }
    }
  }
  if (next) {
    s.active = 0;  // `gone` has had its deactivation already, or is going
    wnd_activate(next);
  } else {
    s.active = 0;
  }
}

// Destroys the trees of an ending task one at a time. A victim is a window whose parent belongs to
// another task or the desktop, so its children go with it. The scan starts over after each one
// because DestroyWindow may also have removed owned windows.
void wnd_task_ended(Task* t) {
  for (;;) {
    HWND victim = 0;
    for (unsigned i = 1; i < kSlots && !victim; ++i) {
      Wnd* w = ws().slots[i];
      if (!w || w->task != t || w->destroying) continue;
      Wnd* p = wnd_get(w->parent);
      if (!p || p->task != t) victim = w->handle;  // the top of one of its trees
    }
    if (!victim) return;
    DestroyWindow(victim);
  }
}

}  // namespace w16desk

using namespace w16desk;

extern "C" HWND GetDesktopWindow(void) {
  task_enter();
  return wnd_desktop();
}

extern "C" HWND CreateWindowEx(DWORD ex_style, LPCSTR class_name, LPCSTR title, DWORD style,
                               int16_t x, int16_t y, int16_t cx, int16_t cy, HWND parent,
                               HMENU menu, HINSTANCE instance, void FAR* param) {
  Task* me = task_enter();
  Class* cls = class_find(class_name, instance);
  if (!cls) return 0;
  Wnd* par = nullptr;
  HWND owner = 0;
  if (style & WS_CHILD) {
    par = wnd_get(parent);
    // A child cannot be added to a parent being torn down, whose children may already have had
    // their destroy messages.
    if (!par || par->destroying) return 0;
  } else {
    par = wnd_get(wnd_desktop());
    if (parent) {
      Wnd* p = wnd_get(parent);
      if (!p) return 0;
      // For a window without WS_CHILD the parent argument means an owner, and an owner is a
      // top-level window: passing a button gives the dialog that holds it.
      owner = wnd_top_level(parent);
    }
  }
  Wnd* w = new Wnd;
  HWND h = new_handle(w);
  if (!h) {
    delete w;
    return 0;
  }
  w->handle = h;
  w->cls = cls;
  // Counted before the first message, so a handler cannot unregister the class while the window is
  // being made.
  ++cls->windows;
  w->proc = cls->wc.lpfnWndProc;
  // The show bits are held back and applied through ShowWindow at the end, so the window is hidden
  // while it handles WM_NCCREATE and WM_CREATE. The CREATESTRUCT still carries the full style.
  w->style = style & ~(WS_VISIBLE | WS_MINIMIZE | WS_MAXIMIZE);
  w->exstyle = ex_style;
  w->task = me;
  w->instance = instance;
  w->parent = par->handle;
  w->owner = owner;
  // For a child the menu argument is its id. New children go to the end of the list, the bottom of
  // the z-order; top-level windows go to the front, the top.
  if (style & WS_CHILD) {
    w->id = menu;
    par->children.push_back(h);
  } else {
    w->menu = menu;
    par->children.insert(par->children.begin(), h);
  }
  w->extra.assign(static_cast<size_t>(cls->wc.cbWndExtra), 0);
  geom_place_new(w, x, y, cx, cy);
  CREATESTRUCT cs{};
  cs.lpCreateParams = param;
  cs.hInstance = instance;
  cs.hMenu = menu;
  cs.hwndParent = parent;
  // Taken from the rectangle geom_place_new has set, so the handlers see the placed position and
  // size, not the raw arguments.
  cs.x = w->rect.left;
  cs.y = w->rect.top;
  cs.cx = static_cast<int16_t>(w->rect.right - w->rect.left);
  cs.cy = static_cast<int16_t>(w->rect.bottom - w->rect.top);
  cs.style = static_cast<LONG>(style);
  cs.lpszName = title;
  cs.lpszClass = class_name;
  cs.dwExStyle = ex_style;
  // The procedure may refuse the window by returning 0. It then gets WM_NCDESTROY but no
  // WM_DESTROY, since WM_CREATE was never sent.
  if (!wnd_send(h, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&cs))) {
    if (wnd_get(h)) {
      wnd_send(h, WM_NCDESTROY, 0, 0);
      if (Wnd* x2 = wnd_get(h)) free_record(x2);
    }
    return 0;
  }
  // Each message may have ended in DestroyWindow, so the handle is checked before going on; the
  // caller then gets 0, not a dead handle.
  if (!wnd_get(h)) return 0;
  if (wnd_send(h, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
    DestroyWindow(h);
    return 0;
  }
  if (!wnd_get(h)) return 0;
  geom_send_size(h, true, true);
  if ((style & WS_CHILD) && !(ex_style & WS_EX_NOPARENTNOTIFY))
    wnd_send(w->parent, WM_PARENTNOTIFY, WM_CREATE, MAKELONG(h, w->id));
  if (!wnd_get(h)) return 0;
  if (style & WS_MINIMIZE)
    ShowWindow(h, (style & WS_VISIBLE) ? SW_SHOWMINIMIZED : SW_SHOWMINNOACTIVE);
  else if (style & WS_MAXIMIZE)
    ShowWindow(h, SW_SHOWMAXIMIZED);
  else if (style & WS_VISIBLE)
    ShowWindow(h, SW_SHOW);
  // A minimized window without WS_VISIBLE first had to be shown to become an icon, and is hidden
  // again here.
  if ((style & WS_MINIMIZE) && !(style & WS_VISIBLE)) ShowWindow(h, SW_HIDE);
  if (!(style & WS_CHILD)) w16::script_autostart();  // KV_SCRIPTED_INPUT starts with the first one
  return wnd_get(h) ? h : 0;
}

extern "C" HWND CreateWindow(LPCSTR class_name, LPCSTR title, DWORD style, int16_t x, int16_t y,
                             int16_t cx, int16_t cy, HWND parent, HMENU menu, HINSTANCE instance,
                             void FAR* param) {
  return CreateWindowEx(0, class_name, title, style, x, y, cx, cy, parent, menu, instance, param);
}

extern "C" BOOL DestroyWindow(HWND h) {
  Wnd* w = live(h);
  if (!w || w->destroying) return FALSE;
  std::vector<HWND> tops;
  wnd_top_levels(&tops);
  // Owned windows go first, each through a full DestroyWindow of its own. Their handlers may
  // destroy this window as well, hence the new lookup afterwards.
  for (HWND o : tops)
    if (Wnd* x = wnd_get(o); x && x->owner == h) DestroyWindow(o);
  if (!(w = wnd_get(h)) || w->destroying) return FALSE;
  // Copied now because the record is already freed when the next active window is chosen.
  HWND owner = w->owner;
  Task* task = w->task;
  if (!is_child(w) && (w->style & WS_VISIBLE)) {
    w16::window_auto_screenshot(h, "closed");
    if (!(w = wnd_get(h)) || w->destroying) return FALSE;
  }
  if (w->style & WS_VISIBLE)
    geom_set_pos(h, 0, 0, 0, 0, 0,
                 SWP_HIDEWINDOW | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  if (!(w = wnd_get(h)) || w->destroying) return FALSE;
  // Comes after the hiding, which still treats the window as a normal one, and before the first
  // teardown message.
  mark_destroying(w);
  if (is_child(w) && !(w->exstyle & WS_EX_NOPARENTNOTIFY))
    wnd_send(w->parent, WM_PARENTNOTIFY, WM_DESTROY, MAKELONG(h, w->id));
  Windows& s = ws();
  // Focus and capture leave the whole tree before WM_DESTROY, so neither is left on a handle about
  // to become invalid.
  if (in_tree(h, s.focus)) SetFocus(0);
  if (in_tree(h, s.capture)) s.capture = 0;
  bool was_active = s.active == h;
  send_destroy(h);
  send_ncdestroy(h);
  // Runs once the record is gone, so the window cannot be picked as its own successor.
  if (was_active) wnd_after_hide_or_destroy(h, owner, task);
  return TRUE;
}

extern "C" BOOL IsWindow(HWND h) { return live(h) ? TRUE : FALSE; }

extern "C" HTASK GetWindowTask(HWND h) {
  Wnd* w = live(h);
  return w && w->task ? w->task->handle : 0;
}

extern "C" LRESULT CallWindowProc(WNDPROC proc, HWND h, UINT m, WPARAM wp, LPARAM lp) {
  return proc ? proc(h, m, wp, lp) : 0;
}

extern "C" LRESULT DefWindowProc(HWND h, UINT m, WPARAM wp, LPARAM lp) {
  Wnd* w = wnd_get(h);
  task_enter();
  if (!w) return 0;
  // Painting and erasing the background (validates what was invalid).
  if (LRESULT r; paint_default(h, m, wp, lp, &r)) return r;
  // Hit testing, cursors and clicks.
  if (LRESULT r; input_default(h, m, wp, lp, &r)) return r;
  switch (m) {
    case WM_NCCREATE: {
      auto* cs = reinterpret_cast<CREATESTRUCT*>(lp);
      // Title text is copied, so the caller's string need not outlive the call. Returning TRUE
      // matters: with 0 CreateWindowEx would give up on the window.
      if (cs && cs->lpszName && !IS_INTRESOURCE(cs->lpszName)) w->text = cs->lpszName;
      return TRUE;
    }
    case WM_SETTEXT:
      w->text = lp && !IS_INTRESOURCE(reinterpret_cast<LPCSTR>(lp)) ? reinterpret_cast<LPCSTR>(lp) : "";
      return TRUE;
    case WM_GETTEXT: {
      auto* buf = reinterpret_cast<char*>(lp);
      if (!buf || wp == 0) return 0;
      // wp counts the terminator: with wp 5 the text "Window" is copied as "Wind" and 4 is
      // returned.
      size_t n = std::min(w->text.size(), static_cast<size_t>(wp - 1));
      memcpy(buf, w->text.data(), n);
      buf[n] = 0;
      return static_cast<LRESULT>(n);
    }
    case WM_GETTEXTLENGTH: return static_cast<LRESULT>(w->text.size());
    case WM_CLOSE: DestroyWindow(h); return 0;
    case WM_WINDOWPOSCHANGED: {
      auto* pos = reinterpret_cast<WINDOWPOS*>(lp);
      UINT f = pos ? pos->flags : 0;
      geom_send_size(h, !(f & SWP_NOSIZE), !(f & SWP_NOMOVE));
      return 0;
    }
    case WM_ACTIVATE:
      // The high word says the window is minimized; such a window becomes active without taking
      // the focus.
      if (wp != WA_INACTIVE && !HIWORD(lp)) SetFocus(h);
      return 0;
    case WM_SYSCOMMAND:
      // The low four bits of a system command are not part of the command, so they are masked off
      // before comparing.
      switch (wp & 0xFFF0) {
        case SC_CLOSE: SendMessage(h, WM_CLOSE, 0, 0); break;
        case SC_MINIMIZE: ShowWindow(h, SW_MINIMIZE); break;
        case SC_MAXIMIZE: ShowWindow(h, SW_SHOWMAXIMIZED); break;
        case SC_RESTORE: ShowWindow(h, SW_RESTORE); break;
      }
      return 0;
    case WM_NCACTIVATE:
    case WM_QUERYENDSESSION:
    case WM_QUERYOPEN: return TRUE;
    case WM_MOUSEACTIVATE: return 1;
  }
  return 0;
}

// ---- Extra bytes -------------------------------------------------------------

extern "C" LONG GetWindowLong(HWND h, int16_t offset) {
  Wnd* w = live(h);
  if (!w) return 0;
  switch (offset) {
    case GWL_WNDPROC: return static_cast<LONG>(reinterpret_cast<uintptr_t>(w->proc));
    case GWL_STYLE: return static_cast<LONG>(w->style);
    case GWL_EXSTYLE: return static_cast<LONG>(w->exstyle);
  }
  LONG v = 0;
  extra_read(w->extra, offset, &v);
  return v;
}

extern "C" LONG SetWindowLong(HWND h, int16_t offset, LONG value) {
  Wnd* w = live(h);
  if (!w) return 0;
  LONG old = GetWindowLong(h, offset);
  switch (offset) {
    case GWL_WNDPROC: w->proc = reinterpret_cast<WNDPROC>(static_cast<uintptr_t>(value)); break;
    // The bits are stored as given, with no message or repaint. ShowWindow and EnableWindow are
    // the calls that carry out a change of state.
    case GWL_STYLE: w->style = static_cast<DWORD>(value); break;
    case GWL_EXSTYLE: w->exstyle = static_cast<DWORD>(value); break;
    default:
      if (!extra_write(w->extra, offset, value)) return 0;
  }
  return old;
}

extern "C" WORD GetWindowWord(HWND h, int16_t offset) {
  Wnd* w = live(h);
  if (!w) return 0;
  switch (offset) {
    case GWW_HINSTANCE: return w->instance;
    case GWW_HWNDPARENT: return GetParent(h);
    case GWW_ID: return w->id;
  }
  WORD v = 0;
  extra_read(w->extra, offset, &v);
  return v;
}

extern "C" WORD SetWindowWord(HWND h, int16_t offset, WORD value) {
  Wnd* w = live(h);
  if (!w) return 0;
  WORD old = GetWindowWord(h, offset);
  switch (offset) {
    case GWW_HINSTANCE: w->instance = value; break;
    case GWW_ID: w->id = value; break;
    case GWW_HWNDPARENT:
      // This offset changes the owner of a window without WS_CHILD. A child is refused, as its
      // parent changes only through SetParent; a dead handle clears the owner.
      if (is_child(w)) return 0;
      w->owner = wnd_get(value) ? wnd_top_level(value) : 0;
      break;
    default:
      if (!extra_write(w->extra, offset, value)) return 0;
  }
  return old;
}

// ---- Properties -------------------------------------------------------------

extern "C" BOOL SetProp(HWND h, LPCSTR name, HANDLE data) {
  Wnd* w = live(h);
  if (!w || !name) return FALSE;
  // An existing property only gets new data. No second atom reference is taken, so the single
  // release in RemoveProp or free_record still balances.
  if (Wnd::Prop* p = find_prop(w, prop_atom(name))) {
    p->data = data;
    return TRUE;
  }
  // Only a string name takes an atom reference. The flag is kept with the property so that an atom
  // the caller passed in is not released with it.
  bool by_string = !IS_INTRESOURCE(name);
  ATOM a = by_string ? GlobalAddAtom(name) : prop_atom(name);
  if (!a) return FALSE;
  return w16::guarded<BOOL>(FALSE, [&] {
    w->props.push_back(Wnd::Prop{a, data, by_string});
    return TRUE;
  });
}

extern "C" HANDLE GetProp(HWND h, LPCSTR name) {
  Wnd* w = live(h);
  Wnd::Prop* p = w ? find_prop(w, prop_atom(name)) : nullptr;
  return p ? p->data : 0;
}

extern "C" HANDLE RemoveProp(HWND h, LPCSTR name) {
  Wnd* w = live(h);
  if (!w) return 0;
  Wnd::Prop* p = find_prop(w, prop_atom(name));
  if (!p) return 0;
  // Both the data and the atom must be read before the erase, which invalidates p.
  HANDLE data = p->data;
  if (p->owns_atom) GlobalDeleteAtom(p->atom);
  w->props.erase(w->props.begin() + (p - w->props.data()));
  return data;
}

// ---- Text -------------------------------------------------------------------

extern "C" void SetWindowText(HWND h, LPCSTR text) {
  if (live(h)) wnd_send(h, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text));
}

extern "C" int16_t GetWindowText(HWND h, LPSTR buffer, int16_t size) {
  if (!buffer || size <= 0) return 0;
  // Emptied first, so the caller has a valid string even when the handle is dead or the procedure
  // writes nothing.
  buffer[0] = 0;
  if (!live(h)) return 0;
  return static_cast<int16_t>(wnd_send(h, WM_GETTEXT, static_cast<WPARAM>(size),
                                       reinterpret_cast<LPARAM>(buffer)));
}

extern "C" int16_t GetWindowTextLength(HWND h) {
  return live(h) ? static_cast<int16_t>(wnd_send(h, WM_GETTEXTLENGTH, 0, 0)) : 0;
}

// ---- Tree -------------------------------------------------------------------

extern "C" HWND GetParent(HWND h) {
  Wnd* w = live(h);
  if (!w) return 0;
  // Without WS_CHILD the answer is the owner, which may be 0, and not the desktop the window is
  // listed under.
  if (!is_child(w)) return w->owner;
  return w->parent == wnd_desktop() ? 0 : w->parent;
}

extern "C" HWND SetParent(HWND child, HWND new_parent) {
  Wnd* w = live(child);
  if (!w) return 0;
  HWND np = new_parent ? new_parent : wnd_desktop();
  Wnd* p = wnd_get(np);
  // A window cannot move below itself or one of its own descendants: that would close a loop and
  // the walks up the parents would not end.
  if (!p || np == child || in_tree(child, np)) return 0;
  HWND old = w->parent;
  unlink(w);
  w->parent = np;
  // The window joins its new siblings at the front, on top of them. The style is left alone, so
  // WS_CHILD is not set or cleared here.
  p->children.insert(p->children.begin(), child);
  return old == wnd_desktop() ? 0 : old;
}

// Climbs only through WS_CHILD windows, so a window is not its own child and an ordinary top-level
// window is not a child of the desktop.
extern "C" BOOL IsChild(HWND parent, HWND h) {
  task_enter();
  Wnd* w = wnd_get(h);
  while (w && is_child(w)) {
    if (w->parent == parent) return TRUE;
    w = wnd_get(w->parent);
  }
  return FALSE;
}

extern "C" HWND GetWindow(HWND h, UINT relation) {
  Wnd* w = live(h);
  if (!w) return 0;
  if (relation == GW_CHILD) return w->children.empty() ? 0 : w->children.front();
  if (relation == GW_OWNER) return w->owner;
  Wnd* p = wnd_get(w->parent);
  if (!p) return 0;
  // Siblings are kept from top to bottom, so GW_HWNDNEXT gives the window just below and
  // GW_HWNDPREV the one just above. At either end the result is 0.
  const auto& sib = p->children;
  auto it = std::find(sib.begin(), sib.end(), h);
  switch (relation) {
    case GW_HWNDFIRST: return sib.front();
    case GW_HWNDLAST: return sib.back();
    case GW_HWNDNEXT: return it != sib.end() && it + 1 != sib.end() ? *(it + 1) : 0;
    case GW_HWNDPREV: return it != sib.end() && it != sib.begin() ? *(it - 1) : 0;
  }
  return 0;
}

extern "C" HWND GetTopWindow(HWND h) {
  task_enter();
  Wnd* w = wnd_get(h ? h : wnd_desktop());
  return w && !w->children.empty() ? w->children.front() : 0;
}

extern "C" HWND GetNextWindow(HWND h, UINT relation) {
  return relation == GW_HWNDNEXT || relation == GW_HWNDPREV ? GetWindow(h, relation) : 0;
}

namespace {
// Visits each child before that child's own children. A window destroyed by an earlier callback is
// skipped, and a 0 from the callback stops the whole walk, not only the current level.
bool enum_tree(HWND parent, WNDENUMPROC proc, LPARAM lp) {
  std::vector<HWND> kids;
  wnd_children_snapshot(parent, &kids);
  for (HWND c : kids) {
    if (!wnd_get(c)) continue;
    if (!proc(c, lp)) return false;
    if (!enum_tree(c, proc, lp)) return false;
  }
  return true;
}
}  // namespace

extern "C" BOOL EnumWindows(WNDENUMPROC proc, LPARAM lp) {
  task_enter();
  if (!proc) return FALSE;
  std::vector<HWND> tops;
  wnd_top_levels(&tops);
  for (HWND h : tops)
    if (wnd_get(h) && !proc(h, lp)) return FALSE;
  return TRUE;
}

extern "C" BOOL EnumChildWindows(HWND parent, WNDENUMPROC proc, LPARAM lp) {
  if (!live(parent) || !proc) return FALSE;
  return enum_tree(parent, proc, lp) ? TRUE : FALSE;
}

extern "C" BOOL EnumTaskWindows(HTASK task, WNDENUMPROC proc, LPARAM lp) {
  task_enter();
  if (!proc) return FALSE;
  std::vector<HWND> tops;
  wnd_top_levels(&tops);
  for (HWND h : tops)
    if (Wnd* w = wnd_get(h); w && w->task && w->task->handle == task && !proc(h, lp)) return FALSE;
  return TRUE;
}

// Searches the top-level windows from the top down; a null class or title matches anything. The
// title is compared, ignoring case, with the stored text, so no message is sent to the windows.
extern "C" HWND FindWindow(LPCSTR class_name, LPCSTR title) {
  task_enter();
  std::vector<HWND> tops;
  wnd_top_levels(&tops);
  for (HWND h : tops) {
    Wnd* w = wnd_get(h);
    if (!w || w->destroying) continue;
    if (class_name) {
      bool same = IS_INTRESOURCE(class_name)
                      ? w->cls->atom == LOWORD(reinterpret_cast<uintptr_t>(class_name))
                      : lstrcmpi(w->cls->name.c_str(), class_name) == 0;
      if (!same) continue;
    }
    if (title && lstrcmpi(w->text.c_str(), title) != 0) continue;
    return h;
  }
  return 0;
}

// ---- States -------------------------------------------------------------------

extern "C" BOOL IsWindowVisible(HWND h) {
  Wnd* w = live(h);
  for (; w; w = wnd_get(w->parent)) {
    if (!(w->style & WS_VISIBLE)) return FALSE;
    if (w->handle == wnd_desktop()) return TRUE;
  }
  return FALSE;
}

extern "C" BOOL EnableWindow(HWND h, BOOL enable) {
  Wnd* w = live(h);
  if (!w) return FALSE;
  bool was_disabled = (w->style & WS_DISABLED) != 0;
  // No change means no WM_ENABLE. The result is the former disabled state, not success: enabling a
  // disabled window returns TRUE.
  if (was_disabled == !enable) return was_disabled;
  if (enable) {
    w->style &= ~WS_DISABLED;
  } else {
    w->style |= WS_DISABLED;
    // A disabled window must not keep the keyboard, so the focus is dropped if it is here or on a
    // child, before WM_ENABLE goes out.
    if (in_tree(h, ws().focus)) SetFocus(0);
  }
  wnd_send(h, WM_ENABLE, enable ? TRUE : FALSE, 0);
  return was_disabled;
}

extern "C" BOOL IsWindowEnabled(HWND h) {
  Wnd* w = live(h);
  return w && !(w->style & WS_DISABLED);
}

extern "C" BOOL IsIconic(HWND h) {
  Wnd* w = live(h);
  return w && (w->style & WS_MINIMIZE);
}

extern "C" BOOL IsZoomed(HWND h) {
  Wnd* w = live(h);
  return w && (w->style & WS_MAXIMIZE);
}

extern "C" HWND SetFocus(HWND h) {
  task_enter();
  Windows& s = ws();
  HWND before = s.focus;
  if (h) {
    Wnd* w = wnd_get(h);
    if (!w || w->destroying || h == wnd_desktop()) return 0;
    HWND top = wnd_top_level(h);
    // Activation may itself move the focus, as the default WM_ACTIVATE handling calls SetFocus on
    // the top-level window. So s.focus is read again below, while `before` keeps the value from
    // before the call.
    if (top != s.active) wnd_activate(top);
    if (!wnd_get(h)) return before;
  }
  HWND old = s.focus;
  if (old == h) return before;
  s.focus = h;
  if (old && wnd_get(old)) wnd_send(old, WM_KILLFOCUS, h, 0);
  // The WM_KILLFOCUS handler may have moved the focus or destroyed the window; WM_SETFOCUS goes
  // out only if this window still has it.
  if (h && s.focus == h && wnd_get(h)) wnd_send(h, WM_SETFOCUS, old, 0);
  return before;
}

extern "C" HWND GetFocus(void) {
  task_enter();
  return ws().focus;
}

extern "C" HWND SetActiveWindow(HWND h) {
  Wnd* w = live(h);
  // Only a top-level window can be active. The 0 returned here is also what a successful call
  // gives when nothing was active before.
  if (!w || is_child(w) || w->destroying) return 0;
  return wnd_activate(h);
}

extern "C" HWND GetActiveWindow(void) {
  task_enter();
  return ws().active;
}

extern "C" HWND SetCapture(HWND h) {
  task_enter();
  HWND old = ws().capture;
  // A dead handle releases the capture instead of storing it.
  ws().capture = wnd_get(h) ? h : 0;
  return old;
}

extern "C" void ReleaseCapture(void) {
  task_enter();
  ws().capture = 0;
}

extern "C" HWND GetCapture(void) {
  task_enter();
  return ws().capture;
}
