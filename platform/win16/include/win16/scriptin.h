// Scripted input: a small text file of what a person would do (keys, clicks,
// menu choices, answers to boxes and dialogs), played into the desktop as the
// real input would arrive.  A test runs one with w16::script_run; a person
// names a file with the setting KV_SCRIPTED_INPUT, and a running program
// plays it on a task of its own, started when its first top-level window is
// made.
//
// The file: one step a line; blanks separate words; a word in double quotes
// may hold blanks ("" inside it is a quote); empty lines and lines whose
// first word starts with # are skipped.  After each step the script lets the
// programs run until every one of them waits for input again.
//
// Windows are named so:
//   "Caption"           the top-level window with that caption (any case)
//   <Class>             the top-level window of that class
//   @focus, @active     the focus window, the active window
//   ...followed by /N steps down to the child with id N: "Orders"/101/3
// A step whose window is not there waits up to 5 seconds for it (on a
// virtual clock the wait moves the clock on).
//
// Steps:
//   keys KEY...               each key pressed and let go, in order, to the focus
//                             window; KEY: a letter, a digit, a name (RETURN, TAB,
//                             ESCAPE, SPACE, BACK, DELETE, INSERT, HOME, END,
//                             PGUP, PGDN, LEFT, UP, RIGHT, DOWN, F1-F12, SHIFT,
//                             CTRL, ALT) or 0xNN; joined by + they are held
//                             together: CTRL+S, SHIFT+TAB, ALT+F
//   type TEXT...              the rest of the line typed as characters (US keys)
//   click WINDOW [X Y] [OPT...]   a click at (X, Y) of the window's client area
//                             (without X Y: its middle); OPT: frame (X, Y count
//                             from the window rectangle's corner, so the caption
//                             and the frame can be hit), right, middle, double
//   move WINDOW X Y [frame]   the pointer moves there
//   button WINDOW             a left click in the control's middle, delivered to
//                             the control (fails when it is disabled)
//   list WINDOW INDEX [double]  a click (two: double) on a list box item,
//                             scrolled into view first
//   menu WINDOW ID            the menu bar command ID chosen (w16::menu_choose)
//   popup ID                  the next pop-up menu (TrackPopupMenu) takes ID (0:
//                             dismissed)
//   msgbox ANSWER             the next message box's answer: OK, CANCEL, ABORT,
//                             RETRY, IGNORE, YES, NO or a number
//   dialog click ID | dialog text ID TEXT... | dialog key KEY |
//   dialog file NAME | dialog cancel
//                             the next step of a modal dialog
//                             (win16/dialog_testhooks.h); queue it before the
//                             step that opens the dialog
//   wait WINDOW [MS]          waits until the window exists (5000 ms by default;
//                             on a virtual clock: advances it)
//   pause MS                  lets the programs run for MS milliseconds (on a
//                             virtual clock: advances it)
//   snap NAME                 a picture of every visible top-level window, into
//                             the folder KV_SCREENSHOTS names, as
//                             "NNNN-HHHH-NAME.png" (the running count of the
//                             program's pictures, the window's handle in hex);
//                             NAME: letters, digits, - and _.  Without the
//                             setting nothing is written.
//
// Clicks (click, button, list) go through the input queue of the window's task
// as a person's would, so a click that opens a modal window (a response window,
// a message box) returns at once and the next step talks to that window.  Two
// clicks on the same spot are a double click only when the step says double, or,
// on a virtual clock, when the second comes within the double-click time
// (GetDoubleClickTime) of the first: on the real clock a click step always
// starts a new click, however quickly the steps follow each other.
// Further steps can be added by other parts of the platform
// (w16::script_register_step).
//
// A step that fails (an unknown step, no such window, control or list item, a
// wait that timed out, a key with no name) ends the script: the line number,
// the step and the reason are answered and written to standard error as
// "scripted input: line N: STEP: reason".
//
// The script of KV_SCRIPTED_INPUT ends the run when no more input can come:
// after a failed step the program exits at once with status kScriptStepFailed;
// when every step ran and the program has not ended within 5 seconds (the
// time of a wait), with status kScriptInputEnded.  Each time a line on
// standard error says so.  A program that a person starts
// (script_announce_waiting) and that has neither the setting nor a terminal on
// standard input says on standard error, at its first top-level window, that
// it waits for input and how to give it.
#pragma once
#include <string>
#include <vector>
#include "win16/types.h"

namespace w16 {

struct ScriptResult {
  int line = 0;          // the line that failed; 0 when every step ran
  std::string error;     // why
  std::string step;      // the failed line's text
};

// The exit status of a program whose scripted input failed at a step, and of
// one still waiting for input after the last step.
constexpr int kScriptStepFailed = 3;
constexpr int kScriptInputEnded = 4;

// Plays the script on the calling task (a desktop task).
ScriptResult script_run(const std::string& text);
ScriptResult script_run_file(const char* path);
// When KV_SCRIPTED_INPUT names a file: starts it on a new task, once per
// process (later calls do nothing); the task handle, 0 when nothing started.
HTASK script_autostart();
// The program was started by a person (the launcher of built executables):
// script_autostart says so when nobody can give it input.
void script_announce_waiting();

// A step of another part: the words after the step's name; false with a
// reason when it fails.
typedef bool (*ScriptStep)(const std::vector<std::string>& words, std::string* error);
void script_register_step(const char* name, ScriptStep step);

// The window a name of the syntax above stands for now (0: none).
HWND script_find_window(const std::string& name);

}  // namespace w16
