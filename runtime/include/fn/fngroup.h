// fngroup: group boxes and radio groups.  Radio buttons belong together when
// they lie inside the same group box, worked out from the windows' places:
// whenever a radio button or a group box of a window moves (or a group box is
// resized) every radio button of the window is given the group box that
// contains its top-left corner (of nested boxes the one whose left edge is
// nearest), the buttons of one group get consecutive control ids in
// top-left order and each button's radio-group record names its group's
// first and last id.  The automatic buttons outside any group box form one
// more group, numbered after the grouped ones (from 1 when there are none).
// Automatic buttons of a window with groups become manual radio buttons: the
// runtime checks them itself, one group at a time.
//
// The radio-group record is the first six bytes of a radio button's extra
// block (8 bytes, zeroed at creation): group box (0 none), first id, last id
// (-1 none).
#pragma once
#include <stdint.h>

#include "fn/fnctlparm.h"
#include "rt/rtengine.h"
#include "win16/window.h"

#ifdef __cplusplus
extern "C" {
#endif

#pragma pack(push, 1)
typedef struct FnRadioGroup {
  uint16_t groupBox;
  int16_t first, last;
} FnRadioGroup;
#pragma pack(pop)

#ifdef __cplusplus
static_assert(sizeof(FnRadioGroup) == 6, "the radio-group record is three words of the extra block");
#endif

// The group set-up of a window, started at its first radio button.
void fn_radio_setup(RtEngineContext* engine, HWND window, FnCtlParams* first_radio);
// The group record of a radio button's creation record, null when none.
FnRadioGroup* fn_radio_group(FnCtlParams* button);
// The next enabled, visible button of the group for an arrow key (Right and
// Down forward, Left and Up back, wrapping), 0 none.
HWND fn_radio_next(HWND parent, uint16_t key, HWND button);

// Recomputes every radio group of a window; the number of radio buttons.
uint16_t fn_group_order(HWND window);
// The group box (among the records from `first`) that contains the radio
// button, 0 none.
HWND fn_group_box_of(FnCtlParams* first, FnCtlParams* radio);
// Numbers the listed buttons that lie in group boxes (walking from the end
// of the list, the top-left button); the next free id.
uint16_t fn_group_number(RtEngineContext* engine, FnCtlParams** list, uint16_t count);
// Numbers the automatic buttons in no group box from `next` as one group.
void fn_group_number_loose(RtEngineContext* engine, FnCtlParams** list, uint16_t count, uint16_t next);
// The focus given to a group box goes to its group's checked button, or to
// its first button when none is checked.
void fn_group_focus(HWND group_box);

#ifdef __cplusplus
}
#endif
