// Scripted answers for modal dialogs (DialogBox..., the common file dialogs),
// for tests and the demo: what a person would do in the dialog.  Nothing of
// the system calls these.
//
// Steps wait in one queue, in order; the innermost modal loop running takes
// the next one whenever its task has no message waiting (so a step that opens
// another modal dialog hands the steps after it to that one).
#pragma once
#include <functional>
#include <string>
#include <vector>
#include "win16/types.h"

namespace w16 {

// Presses the control with this id: a button is clicked (as
// w16::control_click); for any other id the dialog gets WM_COMMAND(id,
// MAKELONG(the control or 0, BN_CLICKED)).
void dialog_queue_click(int16_t id);
// Types the text into the control with this id (an edit, or a combo box's
// edit): it gets the focus, its text is selected, and each character is sent
// as WM_CHAR, so it replaces what was there.
void dialog_queue_text(int16_t id, const std::string& text);
// A key pressed and let go (w16::input_key), through the task's queue.
void dialog_queue_key(UINT virtual_key);
// A call run inside the modal loop with the dialog window.
void dialog_queue_call(std::function<void(HWND dialog)> call);
// The answer of a common file dialog: the name typed into its file-name box,
// then OK.  dialog_queue_cancel: Cancel (IDCANCEL) pressed.
void dialog_queue_file(const std::string& name);
void dialog_queue_cancel();
void dialog_clear_queue();
size_t dialog_queued();

// The modal dialogs that ended, in order.
struct DialogRecord {
  std::string caption;
  int16_t result;
};
std::vector<DialogRecord> dialog_log();
void dialog_clear_log();

// Writes a dialog template (the layout of win16/dialog.h), for tests and for
// the platform's own dialogs.  The class names "button", "edit", "static",
// "listbox", "scrollbar" and "combobox" are written as their one-byte codes.
struct DialogItemSpec {
  int16_t x, y, cx, cy;
  WORD id;
  DWORD style;
  std::string cls;
  std::string text;
  std::vector<BYTE> data;  // creation data (at most 255 bytes)
};
struct DialogSpec {
  DWORD style = 0;
  int16_t x = 0, y = 0, cx = 0, cy = 0;
  std::string menu;      // "" none; "#n" the menu id n
  std::string cls;       // "" the dialog class
  std::string caption;
  WORD font_points = 0;  // with DS_SETFONT
  std::string font;
  std::vector<DialogItemSpec> items;
};
std::vector<BYTE> dialog_template(const DialogSpec& spec);

}  // namespace w16
