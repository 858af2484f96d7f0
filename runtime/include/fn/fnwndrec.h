// fnwndrec: the per-window record of the runtime's windows (FnWindowRec),
// reached through the window's extra long at offset 4 and read and written
// only by selector.
//
// FnWindowRec (62 bytes, zero-filled, in the run's storage context):
//   off size selector  meaning
//   0   2    11  closing: close processing has begun
//   2   2    10  in closequery
//   4   2    9   ends the loop: destroying the window ends its message loop
//   6   2    7   border repaint due
//   8   2    3   remembered focus control
//   10  2    6   cancel button
//   12  2    4   default button
//   14  2    5   default-styled button
//   16  2    0   kind (0 main, 1 child, 2 popup, 3 response, 4 MDI frame, 5 sheet)
//   18  2    1   menu
//   20  2    2   accelerator table
//   22  4    12  horizontal steps (low page, high line)
//   26  4    14  vertical steps
//   30  4    13  horizontal scroll (low maximum, high position)
//   34  4    15  vertical scroll
//   38  2    19  status-line pen
//   40  2    18  status-line window
//   42  2    23  tool group id
//   44  2    21  status-line height
//   46  2    20  status-line font
//   48  2    16  window-list menu
//   50  4    22  status-line text (far)
//   54  4    24  toolbar manager (far)
//   58  2    8   reserved (not used)
//   60  2    17  reserved (not used)
#pragma once
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#pragma pack(push, 1)
typedef struct FnWindowRec {
  uint16_t closing;
  uint16_t inCloseQuery;
  uint16_t endsLoop;
  uint16_t borderRepaint;
  uint16_t focus;
  uint16_t cancelButton;
  uint16_t defaultButton;
  uint16_t defaultStyled;
  uint16_t kind;
  uint16_t menu;
  uint16_t accelerators;
  uint32_t hSteps;
  uint32_t vSteps;
  uint32_t hScroll;
  uint32_t vScroll;
  uint16_t statusPen;
  uint16_t statusWindow;
  uint16_t toolGroup;
  uint16_t statusHeight;
  uint16_t statusFont;
  uint16_t windowListMenu;
  uint32_t statusText;
  uint32_t toolbarManager;
  uint16_t reserved8;
  uint16_t reserved17;
} FnWindowRec;

// The creation parameter of the runtime's windows (26 bytes), made by the
// opener and read at WM_CREATE.
typedef struct FnWindowCreateRec {
  void* engine;             // RtEngineContext
  void* params;             // the window's FnCtlParams
  uint16_t menu;            // menu handle, 0 none (the menu builder fills it)
  uint16_t menuWords[3];    // the menu builder's own item list
  uint16_t toolGroup;
  int16_t windowListPosition;  // -1 when not given
  uint16_t callbackArgument;
  void* callback;           // creation call-back, null none
} FnWindowCreateRec;
#pragma pack(pop)

#ifdef __cplusplus
static_assert(sizeof(FnWindowCreateRec) == 26 && offsetof(FnWindowCreateRec, toolGroup) == 16 &&
                  offsetof(FnWindowCreateRec, callback) == 22,
              "FnWindowCreateRec layout");
static_assert(sizeof(FnWindowRec) == 62, "FnWindowRec is 62 bytes");
static_assert(offsetof(FnWindowRec, kind) == 16 && offsetof(FnWindowRec, hSteps) == 22 &&
                  offsetof(FnWindowRec, statusPen) == 38 && offsetof(FnWindowRec, statusText) == 50 &&
                  offsetof(FnWindowRec, toolbarManager) == 54,
              "FnWindowRec layout");
#endif

// Selectors.
enum {
  FN_WR_KIND = 0, FN_WR_MENU = 1, FN_WR_ACCEL = 2, FN_WR_FOCUS = 3, FN_WR_DEFAULT = 4, FN_WR_DEFSTYLED = 5,
  FN_WR_CANCEL = 6, FN_WR_BORDER = 7, FN_WR_ENDSLOOP = 9, FN_WR_INCLOSEQUERY = 10, FN_WR_CLOSING = 11,
  FN_WR_HSTEPS = 12, FN_WR_HSCROLL = 13, FN_WR_VSTEPS = 14, FN_WR_VSCROLL = 15, FN_WR_WINDOWLIST = 16,
  FN_WR_STATUSWINDOW = 18, FN_WR_STATUSPEN = 19, FN_WR_STATUSFONT = 20, FN_WR_STATUSHEIGHT = 21,
  FN_WR_STATUSTEXT = 22, FN_WR_TOOLGROUP = 23, FN_WR_TOOLBAR = 24
};

// The extra long of the runtime's windows that holds the record.
#define FN_WNDREC_OFFSET 4

// The word field of the selector; 0 for a window without record, a destroyed
// window or a selector that is not a word selector.
uint16_t fn_wndrec_get_word(uint16_t window, uint16_t selector);
// The handle or long field (long selectors answer 32 bits); same rules.
uint32_t fn_wndrec_get_handle(uint16_t window, uint16_t selector);
// Store and answer the old value; the record is made on the first write (in
// the storage of the run named by the window's "CTLDATA"; a window without
// one gets no record and the write is dropped).
uint16_t fn_wndrec_set_word(uint16_t window, uint16_t selector, uint16_t value);
uint32_t fn_wndrec_set_handle(uint16_t window, uint16_t selector, uint32_t value);
// The record of a window, null when none.
FnWindowRec* fn_wndrec_of(uint16_t window);

#ifdef __cplusplus
}
#endif
