// fndefbtn: the default state of command and picture buttons.  A window
// remembers its default button (FnWindowRec selector 4) and the button that
// shows the default style now (selector 5); the styled button's Default
// field (22) and its look follow it.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// The button's Default field (22) becomes `flag`; a command button shows it
// by BS_DEFPUSHBUTTON in its window style, a picture button keeps it in its
// class block; then the button is repainted (no erase).  Nothing for a
// window without a creation record.
void fn_defbutton_set(uint16_t button, uint16_t flag);

#ifdef __cplusplus
}
#endif
