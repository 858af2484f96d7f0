// The engine's message window and its output routines.
//
// Every line the engine prints goes to the message window (a list of lines)
// and, as the same line, to standard error, so that a person running the
// engine in a terminal sees it.  Text arrives in pieces: a line is added when
// its line break arrives (LF, CR LF, or a lone CR); a line ended by a lone CR
// is replaced by the next line (a progress line).  Characters after the last
// break stay pending until a later piece brings their break.
//
// The lines are kept in the window's own list and, once the shell made the
// main window, also in its list box (control 10 over the whole client area),
// which scrolls forward only.
//
// The engine shell: the program entry (shell_main) registers the main
// window's class "ORLENZ SQL" + the instance suffix, makes the window
// "Orlenz SQL 4.0" with its message window, runs the start-up with the
// command line, retitles the window with the engine's name, shows it (hidden
// with -Q, minimised with -q), minimises it after 1.3 s and runs the message
// loop until WM_QUIT.  Closing the window while clients are connected asks
// first (5673, caption 5674; Cancel keeps the engine running); its
// destruction hides the request window, stops every database and ends the
// loop.  The usage text (shell_show_text_window) shows in the main window
// and on standard error; nobody can close a window of a headless desktop, so
// unless scripted input plays into it (KV_SCRIPTED_INPUT) the call returns at
// once and the engine ends with 255.
#pragma once
#include <stdint.h>
#include "win16/types.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct MessageWindow {
  uint16_t list_box;     // list box window handle (0 while there is none)
  uint16_t max_lines;    // 0 = unlimited
  uint16_t line_height;  // pixels per line
  char* pending;         // the current line received so far (host memory), null when none
  uint8_t flags;         // bit 0: the last line is complete (1) or is replaced by the next (0)
} MessageWindow;

// Creates the engine's message window (parent and control id are kept for
// the shell's list box); max_lines 0 = unlimited.  Returns it, or the
// existing one.
MessageWindow* msgwin_create(uint16_t parent, uint16_t control_id, uint16_t max_lines);
// The engine's message window, null before msgwin_create and after msgwin_free.
MessageWindow* msgwin_current(void);
// Adds text (length -1: up to its NUL); see above.
void msgwin_add_text(const char* text, int16_t length);
// Empties the list.
void msgwin_clear(void);
// The list box's font (the line height follows), one tab stop in dialog
// units (0: the default stops), its place, and a repaint now.
void msgwin_set_font(HFONT font);
void msgwin_set_tab_stop(int16_t stop);
void msgwin_move(int16_t x, int16_t y, int16_t width, int16_t height);
void msgwin_update(void);
// Frees the window; later prints go nowhere.
void msgwin_free(void);
// The lines of the list: their count and line i (from 0), null beyond.
uint16_t msgwin_line_count(void);
const char* msgwin_line(uint16_t index);
// The formatted text, unchanged (the checkpoint hands its messages to it).
const char* msgwin_pass_value(const char* text);

// Appends the text to the message window.
void shell_print_line(const char* text);
// The same with an explicit length (-1: up to the NUL).
void shell_print(const char* text, int16_t length);
// A message box on the main window with the text, caption language message
// 5672, OK button; nothing while a starter window was named.
void shell_show_box(const char* text);
// 1 while a starter window was named on the command line (the engine then
// shows no boxes of its own).
extern int16_t shell_starter_named;

// ---- The engine shell ----------------------------------------------------------------
extern HWND shell_main_window;
// 1 once the engine has decided to shut down.
extern int16_t shell_closing;
// The program entry: the exit code.
int shell_main(HINSTANCE instance, const char* command_line, int16_t show);
// Shows the usage text (see above); nothing while a starter was named.
void shell_show_text_window(const char* text);
// Sets closing and posts WM_CLOSE to the main window.
void shell_request_close(void);
LRESULT MAINWNDPROC(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
void MINIMIZE_WINDOW(HWND window, UINT message, UINT id, DWORD time);

#ifdef __cplusplus
}
#endif
