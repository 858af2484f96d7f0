// The engine's message window and its output routines.
//
// Every line the engine prints goes to the message window (a list of lines)
// and, as the same line, to standard error, so that a person running the
// engine in a terminal sees it.  Text arrives in pieces: a line is added when
// its line break arrives (LF, CR LF, or a lone CR); a line ended by a lone CR
// is replaced by the next line (a progress line).  Characters after the last
// break stay pending until a later piece brings their break.
//
// This is the window's list and output path; its list box and the engine's
// main window come with the engine shell.
#pragma once
#include <stdint.h>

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

#ifdef __cplusplus
}
#endif
