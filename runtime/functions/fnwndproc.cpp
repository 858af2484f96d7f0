// The window procedures of the library's own window classes.  Until the
// window core, user objects, toolbars and the status line have their
// message handling, each passes every message to the default procedure.
#include "fn/fnlibinit.h"
#include "win16/window.h"

extern "C" {

LRESULT FN_WINDOWWND(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  return DefWindowProc(window, message, wparam, lparam);
}

LRESULT FN_USERCUSTOMWND(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  return DefWindowProc(window, message, wparam, lparam);
}

LRESULT FN_TOOLBARFIXEDWND(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  return DefWindowProc(window, message, wparam, lparam);
}

LRESULT FN_TOOLBARFLOATWND(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  return DefWindowProc(window, message, wparam, lparam);
}

LRESULT FN_HELPWND(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  return DefWindowProc(window, message, wparam, lparam);
}

}  // extern "C"
