// The message window's list of lines and the engine's output routines.
#include "engine/base/msgwin.h"

#include <stdio.h>
#include <string.h>

#include <stdlib.h>

#include "engine/base/conn.h"
#include "engine/server/dbstart.h"
#include "engine/server/dispatch.h"
#include "engine/server/reqwin.h"
#include "engine/server/startup.h"
#include "engine/storage/dbflags.h"
#include "engine/base/olangmsg.h"
#include "win16/cursor.h"
#include "win16/gdi.h"
#include "win16/listctl.h"
#include "win16/message.h"
#include "win16/timer.h"
#include "win16/user.h"
#include "win16/window.h"

// Collects the text the engine prints into lines, shows them in a list box and on standard error,
// and runs the engine's main window from its creation to its last message. Text enters through
// msgwin_add_text, which cuts it at line breaks and hands finished lines to msgwin_add_line, where
// the line array and the list box are changed in step. shell_main makes the main window, then the
// message window inside it, then calls engine_startup, and only after a successful start enters
// the message loop. A close passes through WM_CLOSE, which frees the message window, and
// WM_DESTROY, which runs shell_destroy_steps and posts the quit that ends the loop.
int16_t shell_starter_named = 0;
HWND shell_main_window = 0;
// Set by shell_request_close. While it is 1, WM_CLOSE asks no question about connected clients and
// shell_destroy_steps does not call dbstart_stop_all.
int16_t shell_closing = 0;

namespace {

// The window and its lines (host memory of the message library).
struct MessageWindowState {
  MessageWindow window;
  // Owned array of separately allocated lines: the first count entries are in use, capacity is the
  // number allocated.
  char** lines;
  uint16_t count;
  uint16_t capacity;
  uint16_t parent;
  uint16_t control_id;
};

MessageWindowState* msgwin_state = nullptr;

uint16_t msgwin_line_height_of(HWND box) {
  HDC dc = GetDC(box);
  TEXTMETRIC tm;
  GetTextMetrics(dc, &tm);
  ReleaseDC(box, dc);
  return (uint16_t)(tm.tmHeight + tm.tmExternalLeading);
}
// Tells "freed" from "not made yet", both of which leave msgwin_state null: a print before
// creation makes a window, a print after msgwin_free is dropped.
bool msgwin_freed = false;

MessageWindowState* msgwin_state_for_print() {
  // Parent 0 makes no list box, so early lines are only kept in the array and written to standard
  // error.
  if (!msgwin_state && !msgwin_freed) msgwin_create(0, 10, 0);
  return msgwin_state;
}

// The index must be below count. With 5 lines and index 1, the 3 pointers after it move down one
// place; for the last line nothing moves.
void msgwin_delete_line(MessageWindowState* s, uint16_t index) {
  lang_free(s->lines[index]);
  memmove(s->lines + index, s->lines + index + 1, (size_t)(s->count - index - 1) * sizeof(char*));
  s->count--;
}

// Adds one line; `complete` is 0 when it ended with a lone CR (the next line
// replaces it).
void msgwin_add_line(MessageWindowState* s, const char* text, size_t length, bool complete) {
  MessageWindow* w = &s->window;
  if (w->max_lines && s->count >= w->max_lines) msgwin_delete_line(s, 0);
  // Bit 0 still describes the previous line here: when it is clear, that line ended with a lone CR
  // and makes room for the new one.
  if (!(w->flags & 1) && s->count > 0) msgwin_delete_line(s, (uint16_t)(s->count - 1));
  if (s->count == s->capacity) {
    // Capacity starts at 32 and doubles: 32, 64, 128.
    s->capacity = (uint16_t)(s->capacity ? s->capacity * 2 : 32);
    s->lines = static_cast<char**>(lang_realloc(s->lines, s->capacity * sizeof(char*)));
  }
  // The list keeps a copy of its own, because msgwin_add_text frees its buffer after the call.
  char* line = static_cast<char*>(lang_alloc((uint32_t)length + 1));
  memcpy(line, text, length);
  line[length] = '\0';
  s->lines[s->count++] = line;
  if (w->list_box) {
    HWND box = w->list_box;
    // Redrawing is off while strings are removed and added, so the box repaints once, after the
    // last change.
    SendMessage(box, WM_SETREDRAW, 0, 0);
    int32_t n = SendMessage(box, LB_GETCOUNT, 0, 0);
    // The same two removals as on the array above, with n following the box's count by hand, so
    // both lists hold the same lines.
    if (w->max_lines && n >= w->max_lines) SendMessage(box, LB_DELETESTRING, 0, 0), n--;
    if (!(w->flags & 1) && n > 0) SendMessage(box, LB_DELETESTRING, (WPARAM)(n - 1), 0), n--;
    SendMessage(box, LB_ADDSTRING, 0, (LPARAM)line);
    n++;
    RECT r;
    GetClientRect(box, &r);
    // Scrolls so that the new line shows. With a height sum of 161 and 16 pixels per line, 10
    // lines are visible; for n = 25 the top becomes 15, the smaller of 24 and 15. A box lower than
    // one line gives visible 0 and the top 24, the new line itself. Fewer lines than fit give a
    // negative top, which becomes 0.
    int32_t visible = w->line_height ? (r.bottom - r.top + 1) / w->line_height : 1;
    int32_t top = n - 1 < n - visible ? n - 1 : n - visible;
    if (top < 0) top = 0;
    // Moves the view only forward; a box already scrolled further down stays where it is.
    if (top > SendMessage(box, LB_GETTOPINDEX, 0, 0)) SendMessage(box, LB_SETTOPINDEX, (WPARAM)top, 0);
    SendMessage(box, WM_SETREDRAW, 1, 0);
  }
  // Written last, since the removals above need the bit of the line before.
  w->flags = (uint8_t)((w->flags & ~1) | (complete ? 1 : 0));
  fprintf(stderr, "%s\n", line);
}

}  // namespace

// When a window exists, the arguments are ignored and that one is returned. Null comes back only
// when the list box can not be created.
extern "C" MessageWindow* msgwin_create(uint16_t parent, uint16_t control_id, uint16_t max_lines) {
  if (!msgwin_state) {
    msgwin_state = static_cast<MessageWindowState*>(lang_alloc_zeroed(sizeof(MessageWindowState)));
    msgwin_state->window.max_lines = max_lines;
    // Starts as complete: there is no earlier line for the first one to replace.
    msgwin_state->window.flags = 1;
    msgwin_state->parent = parent;
    msgwin_state->control_id = control_id;
    if (parent) {
      RECT r;
      GetClientRect(parent, &r);
      HWND box = CreateWindow("listbox", "", WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_HSCROLL | LBS_NOTIFY |
                                                  LBS_USETABSTOPS | LBS_NOINTEGRALHEIGHT | LBS_WANTKEYBOARDINPUT,
                              0, 0, (int16_t)(r.right - r.left), (int16_t)(r.bottom - r.top), parent,
                              (HMENU)control_id, engine_instance, nullptr);
      if (!box) {
        // The half-made state goes, so that a later call starts from the beginning.
        lang_free(msgwin_state);
        msgwin_state = nullptr;
        return nullptr;
      }
      msgwin_state->window.list_box = box;
      msgwin_state->window.line_height = msgwin_line_height_of(box);
      // A count of 0 asks the list box for its default tab stops.
      SendMessage(box, LB_SETTABSTOPS, 0, 0);
    }
  }
  // Also lets printing work again after an earlier msgwin_free.
  msgwin_freed = false;
  return &msgwin_state->window;
}

extern "C" MessageWindow* msgwin_current(void) { return msgwin_state ? &msgwin_state->window : nullptr; }

// Given "ab\r\ncd", adds the line "ab" and keeps "cd" in pending; a later "\n" then adds "cd". A
// null text does nothing, and a negative length means up to the NUL.
extern "C" void msgwin_add_text(const char* text, int16_t length) {
  MessageWindowState* s = msgwin_state_for_print();
  if (!s || !text) return;
  size_t n = length < 0 ? strlen(text) : (size_t)length;
  MessageWindow* w = &s->window;
  size_t from = 0;
  for (size_t i = 0; i < n; i++) {
    char ch = text[i];
    if (ch != '\n' && ch != '\r') continue;
    bool crlf = ch == '\r' && i + 1 < n && text[i + 1] == '\n';
    // The pending text and the characters since the last break form the line.
    size_t pending = w->pending ? strlen(w->pending) : 0;
    size_t piece = i - from;
    char* line = static_cast<char*>(lang_alloc((uint32_t)(pending + piece + 1)));
    if (pending) memcpy(line, w->pending, pending);
    memcpy(line + pending, text + from, piece);
    line[pending + piece] = '\0';
    lang_free(w->pending);
    w->pending = nullptr;
    msgwin_add_line(s, line, pending + piece, ch == '\n' || crlf);
    lang_free(line);
    // Steps over the LF of a CR LF pair, which would otherwise count as a second break and add an
    // empty line.
    if (crlf) i++;
    from = i + 1;
  }
  // The rest without a break is appended to what is already pending, so a line may arrive in many
  // pieces.
  if (from < n) {
    size_t pending = w->pending ? strlen(w->pending) : 0;
    w->pending = static_cast<char*>(lang_realloc(w->pending, (uint32_t)(pending + (n - from) + 1)));
    memcpy(w->pending + pending, text + from, n - from);
    w->pending[pending + (n - from)] = '\0';
  }
}

extern "C" void msgwin_clear(void) {
  if (!msgwin_state) return;
  while (msgwin_state->count > 0) msgwin_delete_line(msgwin_state, (uint16_t)(msgwin_state->count - 1));
  // With the list empty there is no progress line left to replace. Pending text is kept.
  msgwin_state->window.flags |= 1;
  if (msgwin_state->window.list_box) SendMessage(msgwin_state->window.list_box, LB_RESETCONTENT, 0, 0);
}

extern "C" void msgwin_set_font(HFONT font) {
  if (!msgwin_state || !msgwin_state->window.list_box) return;
  SendMessage(msgwin_state->window.list_box, WM_SETFONT, (WPARAM)font, 1);
  // The scroll position in msgwin_add_line is computed from this height, so it is measured again
  // after a font change.
  msgwin_state->window.line_height = msgwin_line_height_of(msgwin_state->window.list_box);
}

extern "C" void msgwin_set_tab_stop(int16_t stop) {
  if (!msgwin_state || !msgwin_state->window.list_box) return;
  int16_t stops[1] = {stop};
  // SendMessage returns only after the box has handled the message, so the local array lives long
  // enough. A stop of 0 brings back the default stops.
  SendMessage(msgwin_state->window.list_box, LB_SETTABSTOPS, stop ? 1 : 0, stop ? (LPARAM)(uintptr_t)stops : 0);
}

extern "C" void msgwin_move(int16_t x, int16_t y, int16_t width, int16_t height) {
  if (msgwin_state && msgwin_state->window.list_box) MoveWindow(msgwin_state->window.list_box, x, y, width, height, TRUE);
}

extern "C" void msgwin_update(void) {
  if (msgwin_state && msgwin_state->window.list_box) UpdateWindow(msgwin_state->window.list_box);
}

extern "C" void msgwin_free(void) {
  if (msgwin_state) {
    // Empties the list box too, so this must run while the box still exists, as it does in
    // WM_CLOSE.
    msgwin_clear();
    lang_free(msgwin_state->lines);
    lang_free(msgwin_state->window.pending);
    lang_free(msgwin_state);
    msgwin_state = nullptr;
  }
  msgwin_freed = true;
}

extern "C" uint16_t msgwin_line_count(void) { return msgwin_state ? msgwin_state->count : 0; }

extern "C" const char* msgwin_line(uint16_t index) {
  if (!msgwin_state || index >= msgwin_state->count) return nullptr;
  return msgwin_state->lines[index];
}

extern "C" const char* msgwin_pass_value(const char* text) { return text; }

extern "C" void shell_print(const char* text, int16_t length) { msgwin_add_text(text, length); }

extern "C" void shell_print_line(const char* text) { msgwin_add_text(text, -1); }

extern "C" void shell_show_box(const char* text) {
  if (shell_starter_named) return;
  char caption[LANG_TEXT_SIZE];
  lang_format_message(5672, caption, sizeof caption, nullptr, 0);
  MessageBox(0, text, caption, MB_OK);
}

// ---- The engine shell ----------------------------------------------------------------------

namespace {

UINT minimize_timer = 0;
int16_t shell_show = 1;
const char kMainClass[] = "ORLENZ SQL";

// Stops the timer and hides the request window before the databases are stopped, and closes the
// request windows only after that. The quit message comes last and ends the loop in shell_main.
void shell_destroy_steps() {
  if (minimize_timer) KillTimer(shell_main_window, minimize_timer);
  minimize_timer = 0;
  req_hide_window();
  if (!shell_closing) dbstart_stop_all();
  req_close_windows();
  PostQuitMessage(0);
}

}  // namespace

extern "C" void MINIMIZE_WINDOW(HWND window, UINT, UINT id, DWORD) {
  if (!IsIconic(shell_main_window) && !(engine_flags[2] & DBO3_WINDOW_HIDDEN)) ShowWindow(shell_main_window, SW_MINIMIZE);
  // The timer would repeat; ending it at its first tick makes the minimizing happen once.
  KillTimer(window, id);
  minimize_timer = 0;
}

extern "C" LRESULT MAINWNDPROC(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_SIZE:
      // The list box fills the client area. A minimized window has no useful size, so the box
      // keeps its old one.
      if (wParam != SIZE_MINIMIZED) msgwin_move(0, 0, (int16_t)LOWORD(lParam), (int16_t)HIWORD(lParam));
      return 0;
    case WM_CLOSE:
      if (!shell_closing && conn_any_connected()) {
        char text[129], caption[41];
        lang_format_message(5673, text, sizeof text, nullptr, 0);
        lang_format_message(5674, caption, sizeof caption, nullptr, 0);
        // Cancel returns before anything is freed, so the engine goes on unchanged.
        if (MessageBox(window, text, caption, MB_ICONERROR | MB_OKCANCEL) == IDCANCEL) return 0;
      }
      // Freed before the default handling destroys the window and its list box; lines printed
      // during the shut-down then go nowhere instead of to a destroyed box.
      msgwin_free();
      return DefWindowProc(window, message, wParam, lParam);
    case WM_QUERYENDSESSION:
      return 1;
    case WM_ENDSESSION:
      // A zero wParam means the session's end was called off, and the engine stays up.
      if (wParam) shell_destroy_steps();
      return 0;
    case WM_DESTROY:
      shell_destroy_steps();
      return 0;
    default:
      return DefWindowProc(window, message, wParam, lParam);
  }
}

extern "C" void shell_request_close(void) {
  shell_closing = 1;
  // Posted, not sent: the caller goes on, and the close is handled when the message loop reaches
  // it.
  if (shell_main_window) PostMessage(shell_main_window, WM_CLOSE, 0, 0);
}

extern "C" void shell_show_text_window(const char* text) {
  if (shell_starter_named) return;
  if (shell_main_window) {
    // The window sized to the text in the system's fixed font: columns (a
    // tab advances 8) by lines plus two.
    int lines = 1, columns = 0, widest = 0;
    for (const char* p = text; *p; p++) {
      if (*p == '\n') {
        lines++;
        columns = 0;
      } else {
        // A tab goes to the next multiple of 8: from column 3 to 8, from column 8 to 16.
        columns = *p == '\t' ? (columns / 8 + 1) * 8 : columns + 1;
        if (columns > widest) widest = columns;
      }
    }
    HFONT fixed = (HFONT)GetStockObject(SYSTEM_FIXED_FONT);
    HDC dc = GetDC(shell_main_window);
    HGDIOBJ old = SelectObject(dc, fixed);
    TEXTMETRIC tm;
    GetTextMetrics(dc, &tm);
    // The DC gets its old font back before it is released.
    SelectObject(dc, old);
    ReleaseDC(shell_main_window, dc);
    SetWindowPos(shell_main_window, 0, 0, 0, (int16_t)(widest * tm.tmAveCharWidth),
                 (int16_t)((lines + 2) * (tm.tmHeight + tm.tmExternalLeading)), SWP_NOMOVE | SWP_NOZORDER);
    ShowWindow(shell_main_window, SW_SHOWNORMAL);
    UpdateWindow(shell_main_window);
    msgwin_set_tab_stop((int16_t)(tm.tmAveCharWidth * 2));
    msgwin_set_font(fixed);
  }
  msgwin_add_text(text, -1);
  msgwin_add_text("\n", -1);
  msgwin_update();
  if (!shell_main_window) return;
  // Nobody can close a window of a headless desktop: the loop runs only
  // while scripted input plays into it.
  const char* script = getenv("KV_SCRIPTED_INPUT");
  if (!script || !*script) return;
  MSG msg;
  while (GetMessage(&msg, 0, 0, 0)) {
    TranslateMessage(&msg);
    DispatchMessage(&msg);
  }
}

extern "C" int shell_main(HINSTANCE instance, const char* command_line, int16_t show) {
  engine_instance = instance;
  shell_show = show;
  shell_closing = 0;  // a new run is not closing, whatever ended the last one
  char class_name[64];
  req_class_name(kMainClass, class_name);
  WNDCLASS wc;
  memset(&wc, 0, sizeof wc);
  wc.style = CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = MAINWNDPROC;
  wc.hInstance = instance;
  wc.hCursor = LoadCursor(0, IDC_ARROW);
  wc.hbrBackground = (HBRUSH)GetStockObject(WHITE_BRUSH);
  wc.lpszClassName = class_name;
  // Engines of one desktop share the program's instance, so a second one
  // finds the class registered by the first and uses it.
  WNDCLASS existing;
  if (!RegisterClass(&wc) && !GetClassInfo(instance, class_name, &existing)) return 0;
  // An engine that fails to start in a desktop where another one runs
  // leaves that one's window and message window as they were.
  HWND running = shell_main_window;
  HWND window = CreateWindow(class_name, "Orlenz SQL 4.0", WS_OVERLAPPEDWINDOW, 150, 150, CW_USEDEFAULT,
                             CW_USEDEFAULT, 0, 0, instance, nullptr);
  if (!window) {
    UnregisterClass(class_name, instance);
    return 0;
  }
  shell_main_window = window;
  if (!msgwin_create(window, 10, 0)) {
    MessageBox(0, "Unable to initialize Message Window.", nullptr, MB_ICONERROR);
    DestroyWindow(window);
    shell_main_window = running;
    UnregisterClass(class_name, instance);
    return 0;
  }
  // A null command line is treated as an empty one.
  char* copy = static_cast<char*>(malloc(strlen(command_line ? command_line : "") + 1));
  strcpy(copy, command_line ? command_line : "");
  char** argv = cmdline_expand(cmdline_split(copy));
  free(copy);
  int16_t code;
  if (!argv) {
    code = engine_show_usage();
  } else {
    int16_t count = 0;
    while (argv[count]) count++;
    code = engine_startup(count, argv);
    cmdline_free(argv);
  }
  // The starter is told the code for success and failure alike, before the failure branch takes
  // the window down.
  engine_notify_starter(code);
  if (code) {
    // A failed start-up: the window goes without the shut-down steps.
    SetWindowLong(window, GWL_WNDPROC, (LONG)(uintptr_t)DefWindowProc);
    // The list box dies with its parent, so its handle is dropped and later lines are only kept
    // and written to standard error. The test matters because msgwin_create may have returned the
    // message window of another main window, whose box lives on.
    if (msgwin_state && msgwin_state->parent == window) msgwin_state->window.list_box = 0;
    DestroyWindow(window);
    shell_main_window = running;
    UnregisterClass(class_name, instance);
    return code;
  }
  SetWindowText(shell_main_window, engine_name ? engine_name : "DEFAULT");
  if (engine_flags[2] & DBO3_WINDOW_HIDDEN) {
    // never shown
  } else if (engine_flags[1] & DBO2_QUIET) {
    ShowWindow(shell_main_window, SW_SHOWMINNOACTIVE);
  } else {
    ShowWindow(shell_main_window, show);
  }
  // Fires after 1300 ms; MINIMIZE_WINDOW then minimizes the window unless it is hidden or already
  // minimized.
  minimize_timer = SetTimer(0, 0, 1300, MINIMIZE_WINDOW);
  MSG msg;
  while (GetMessage(&msg, 0, 0, 0)) {
    TranslateMessage(&msg);
    DispatchMessage(&msg);
    // Requests that run on workers go on only while the main task waits for
    // them: after any other message it goes back to them.
    if (sched_busy_count() > 0) req_poll_pending();
  }
  shell_main_window = 0;
  UnregisterClass(class_name, instance);
  req_close_windows();
  engine_release_memory();
  // The value given to PostQuitMessage, 0 after shell_destroy_steps.
  return (int)msg.wParam;
}
