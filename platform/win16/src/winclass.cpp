// Window classes: application classes (own and global) and the platform's
// system classes, with their extra bytes.
#include <algorithm>
#include <string.h>
#include "controls.h"
#include "desk.h"
#include "guarded.h"
#include "win16/kernel.h"
#include "win16/module.h"
#include "win16/window.h"

namespace w16desk {
namespace {

constexpr int16_t kMaxExtra = 1024;

// The list holds pointers so that a Class keeps its address while the list grows; each Wnd refers
// to its class by such a pointer.
std::vector<Class*>& classes() {
  static auto* v = new std::vector<Class*>;
  return *v;
}

// An atom in place of a name is compared by number; a real string is compared without regard to
// case.
bool named(const Class* c, LPCSTR name) {
  if (IS_INTRESOURCE(name)) return c->atom == LOWORD(reinterpret_cast<uintptr_t>(name));
  return lstrcmpi(c->name.c_str(), name) == 0;
}

bool is_global(const Class* c) { return (c->wc.style & CS_GLOBALCLASS) != 0; }

ATOM add_class(const WNDCLASS* wc, bool system) {
  if (!wc || !wc->lpszClassName || IS_INTRESOURCE(wc->lpszClassName) || !*wc->lpszClassName ||
      !wc->lpfnWndProc || wc->cbClsExtra < 0 || wc->cbClsExtra > kMaxExtra || wc->cbWndExtra < 0 ||
      wc->cbWndExtra > kMaxExtra)
    return 0;
  // System classes clash only with each other. An application class clashes with one of the same
  // instance or with a global one, so two instances may each own a private class of the same name.
  for (Class* c : classes())
    if (c->system == system && named(c, wc->lpszClassName) &&
        (system || c->wc.hInstance == wc->hInstance || is_global(c)))
      return 0;
  Class* c = new Class;
  c->name = wc->lpszClassName;
  c->atom = atom_add(AtomTableId::User, c->name.c_str());
  if (!c->atom) {
    delete c;
    return 0;
  }
  c->wc = *wc;
  // The stored WNDCLASS must point at the class's own copy of the name, since the caller's string
  // may be gone after registration. The menu name gets the same treatment unless it is a resource
  // number.
  c->wc.lpszClassName = c->name.c_str();
  if (wc->lpszMenuName && !IS_INTRESOURCE(wc->lpszMenuName)) {
    c->menu_name = wc->lpszMenuName;
    c->wc.lpszMenuName = c->menu_name.c_str();
  }
  c->system = system;
  c->extra.assign(static_cast<size_t>(wc->cbClsExtra), 0);
  classes().push_back(c);
  return c->atom;
}

Class* class_of(HWND hwnd) {
  task_enter();
  Wnd* w = wnd_get(hwnd);
  return w ? w->cls : nullptr;
}

}  // namespace

Class* class_find(LPCSTR name, HINSTANCE instance) {
  controls_register();  // the standard control classes, on first use
  if (!name) return nullptr;
  // Three passes set the precedence: the instance's own class, then a global class of any
  // instance, then a system class. An application can thus replace a system class by registering
  // the same name.
  for (int pass = 0; pass < 3; ++pass)
    for (Class* c : classes()) {
      bool fits = pass == 0   ? !c->system && c->wc.hInstance == instance
                  : pass == 1 ? !c->system && is_global(c)
                              : c->system;
      if (fits && named(c, name)) return c;
    }
  return nullptr;
}

ATOM class_register_system(const WNDCLASS* wc) {
  return w16::guarded<ATOM>(0, [&] { return add_class(wc, true); });
}

}  // namespace w16desk

using namespace w16desk;

extern "C" ATOM RegisterClass(const WNDCLASS FAR* wc) {
  task_enter();
  return w16::guarded<ATOM>(0, [&] { return add_class(wc, false); });
}

extern "C" BOOL UnregisterClass(LPCSTR name, HINSTANCE instance) {
  task_enter();
  if (!name) return FALSE;
  auto& v = classes();
  for (auto it = v.begin(); it != v.end(); ++it) {
    Class* c = *it;
    if (c->system || c->wc.hInstance != instance || !named(c, name)) continue;
    // A class with windows stays, because each of them holds a pointer to it. CreateWindowEx
    // raises this count and free_record lowers it.
    if (c->windows) return FALSE;
    // Each class took its own reference with atom_add, so exactly one is given back here.
    atom_delete(AtomTableId::User, c->atom);
    v.erase(it);
    delete c;
    return TRUE;
  }
  return FALSE;
}

extern "C" BOOL GetClassInfo(HINSTANCE instance, LPCSTR name, LPWNDCLASS wc) {
  task_enter();
  Class* c = class_find(name, instance);
  if (!c || !wc) return FALSE;
  *wc = c->wc;
  // The caller gets its own name pointer back, so this field does not point into the Class, which
  // UnregisterClass deletes.
  wc->lpszClassName = name;
  return TRUE;
}

extern "C" int16_t GetClassName(HWND hwnd, LPSTR buffer, int16_t size) {
  Class* c = class_of(hwnd);
  if (!c || !buffer || size <= 0) return 0;
  // One byte is kept for the terminator: "Button" with size 4 gives "But" and returns 3.
  size_t n = std::min(c->name.size(), static_cast<size_t>(size - 1));
  memcpy(buffer, c->name.data(), n);
  buffer[n] = 0;
  return static_cast<int16_t>(n);
}

extern "C" WORD GetClassWord(HWND hwnd, int16_t offset) {
  Class* c = class_of(hwnd);
  if (!c) return 0;
  switch (offset) {
    case GCW_HBRBACKGROUND: return c->wc.hbrBackground;
    case GCW_HCURSOR: return c->wc.hCursor;
    case GCW_HICON: return c->wc.hIcon;
    case GCW_HMODULE: return c->wc.hInstance;
    case GCW_CBWNDEXTRA: return static_cast<WORD>(c->wc.cbWndExtra);
    case GCW_CBCLSEXTRA: return static_cast<WORD>(c->wc.cbClsExtra);
    case GCW_STYLE: return c->wc.style;
    case GCW_ATOM: return c->atom;
  }
  WORD v = 0;
  extra_read(c->extra, offset, &v);
  return v;
}

extern "C" WORD SetClassWord(HWND hwnd, int16_t offset, WORD value) {
  Class* c = class_of(hwnd);
  if (!c) return 0;
  // Read before the switch, because the old value is the result. A refused write returns 0
  // instead, which looks the same as an old value of 0.
  WORD old = GetClassWord(hwnd, offset);
  switch (offset) {
    case GCW_HBRBACKGROUND: c->wc.hbrBackground = value; break;
    case GCW_HCURSOR: c->wc.hCursor = value; break;
    case GCW_HICON: c->wc.hIcon = value; break;
    // is_global reads this same style word, so changing CS_GLOBALCLASS here changes at once which
    // instances can find the class.
    case GCW_STYLE: c->wc.style = value; break;
    default:
      if (!extra_write(c->extra, offset, value)) return 0;
  }
  return old;
}

extern "C" LONG GetClassLong(HWND hwnd, int16_t offset) {
  Class* c = class_of(hwnd);
  if (!c) return 0;
  if (offset == GCL_WNDPROC) return static_cast<LONG>(reinterpret_cast<uintptr_t>(c->wc.lpfnWndProc));
  if (offset == GCL_MENUNAME) return static_cast<LONG>(reinterpret_cast<uintptr_t>(c->wc.lpszMenuName));
  LONG v = 0;
  extra_read(c->extra, offset, &v);
  return v;
}

extern "C" LONG SetClassLong(HWND hwnd, int16_t offset, LONG value) {
  Class* c = class_of(hwnd);
  if (!c) return 0;
  LONG old = GetClassLong(hwnd, offset);
  if (offset == GCL_WNDPROC) {
    // Only windows made later use the new procedure; CreateWindowEx copied the old one into each
    // existing window.
    c->wc.lpfnWndProc = reinterpret_cast<WNDPROC>(static_cast<uintptr_t>(value));
  } else if (!extra_write(c->extra, offset, value)) {
    return 0;
  }
  return old;
}
