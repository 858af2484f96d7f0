// fngroup: group boxes and radio groups: the set-up of a window's radio
// groups, the group record of a radio button and the next button of its
// group for the arrow keys.
//
// Until radio groups are built these are their least forms: no set-up, no
// button has a group record, no next button.
#pragma once
#include <stdint.h>

#include "fn/fnctlparm.h"
#include "rt/rtengine.h"
#include "win16/window.h"

#ifdef __cplusplus
extern "C" {
#endif

// The radio-group record of a radio button: its group box and the ids of the
// group's first and last button (-1 none).
typedef struct FnRadioGroup {
  uint16_t groupBox;
  int16_t first, last;
} FnRadioGroup;

// The group set-up of a window, started at its first radio button.
void fn_radio_setup(RtEngineContext* engine, HWND window, FnCtlParams* first_radio);
// The group record of a radio button's creation record, null when none.
FnRadioGroup* fn_radio_group(FnCtlParams* button);
// The next enabled, visible button of the group for an arrow key, 0 none.
HWND fn_radio_next(HWND parent, uint16_t key, HWND button);

#ifdef __cplusplus
}
#endif
