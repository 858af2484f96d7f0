// The toolbar manager: no manager yet; commands are recorded (see
// fn/fntoolbar.h).
#include "fn/fntoolbar.h"

#include <string>

namespace {
// Records toolbar requests in place of carrying them out. Settings of groups, text and tips become
// lines of a shared log, while fn_toolbar_command overwrites a single last-command record; each
// has its own clearing call. FN_TOOLBARINIT gives a null manager, and the calls that take a
// manager ignore it.
FnToolbarCommand g_last = {};
std::string& log() {
  static std::string s;
  return s;
}
void note(const std::string& line) { log() += line + "\n"; }
std::string n(int v) { return std::to_string(v); }
}  // namespace

extern "C" {

void* FN_TOOLBARINIT(HWND, uint16_t) { return nullptr; }
void FN_TOOLBARUNINIT(void*) {}
void FN_TOOLBARSIZE(HWND, uint16_t) {}
uint16_t FN_TOOLBARCTLCOLOR(void*, WPARAM, LPARAM) { return 0; }
void FN_TOOLBARSYSKEYDOWN(void*, WPARAM, LPARAM) {}

void fn_toolbar_command(HWND window, uint16_t code, WPARAM wparam) {
  g_last.window = window;
  g_last.code = code;
  g_last.wparam = wparam;
  // The count adds up while the other fields are replaced: after three commands it is 3 beside the
  // third one's values.
  ++g_last.count;
}

void fn_window_toolbar_activate(HWND, uint16_t) {}
void fn_window_toolgroup_destroy(HWND) {}
void fn_window_toolgroup_show(HWND) {}

void FN_TOOLGROUPSHOW(void*, uint16_t group, uint16_t visible, uint16_t) { note("show " + n(group) + " " + n(visible)); }
void FN_TOOLGROUPMOVE(void*, uint16_t group, uint16_t alignment) { note("move " + n(group) + " " + n(alignment)); }
void fn_toolgroup_set_float_rect(void*, uint16_t group, const int16_t* rc) {
  // Reads four values, so rc must not be null. Group 2 with 10, 20, 110, 70 logs "float 2 10 20
  // 110 70".
  note("float " + n(group) + " " + n(rc[0]) + " " + n(rc[1]) + " " + n(rc[2]) + " " + n(rc[3]));
}
void fn_toolgroup_set_title(void*, const char* title, uint16_t frame_bars) {
  // A null title is logged as an empty one, leaving the line to end in a space.
  note("title " + n(frame_bars) + " " + (title ? title : ""));
}
HWND fn_toolgroup_window(void*, uint16_t) { return 0; }
void fn_toolbar_set_visible(HWND, uint16_t group, uint16_t value) { note("visible " + n(group) + " " + n(value)); }
void fn_toolbar_set_alignment(HWND, uint16_t group, uint16_t value) { note("alignment " + n(group) + " " + n(value)); }
void FN_TOOLBARSHOWTEXT(void*, uint16_t flag) { note("text " + n(flag)); }
void FN_TOOLBARSHOWTIPS(void*, uint16_t flag) { note("tips " + n(flag)); }
uint16_t FN_TOOLBARTEXTMODE(void*) { return 0; }
uint16_t FN_TOOLBARTIPSMODE(void*) { return 0; }

// Valid only until the log next changes; a caller that keeps the text has to copy it.
const char* fn_toolbar_log(void) { return log().c_str(); }
void fn_toolbar_log_clear(void) { log().clear(); }

FnToolbarCommand fn_toolbar_last(void) { return g_last; }
void fn_toolbar_reset(void) { g_last = FnToolbarCommand{}; }

}  // extern "C"
