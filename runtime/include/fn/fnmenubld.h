// fnmenubld: the menu builder, which makes the menu bar of a window from
// its menu object into the window's creation record.
//
// Until the menu builder is built this is its least form: a window gets no
// menu bar and no accelerators, unless a test has it hand back a menu and an
// accelerator table the test made (fn_menu_builder_hand_back), so that what
// the window core and the message loop do with a window's menu (the MDI menu
// switch of sheets and frames, the accelerators of the active window) is
// exercised.
#pragma once
#include <stdint.h>

#include "fn/fnwndrec.h"
#include "rt/rtengine.h"

#ifdef __cplusplus
extern "C" {
#endif

// Fills the creation record's menu (0: none).
void fn_window_build_menu(RtEngineContext* engine, FnWindowCreateRec* create);
// The accelerator table of a menu the builder made (0: none); the window
// that takes it owns it.
uint16_t fn_menu_builder_accelerators(uint16_t menu);
// For tests: every menu bar built from now on is this menu, with this
// accelerator table (0, 0: none again).
void fn_menu_builder_hand_back(uint16_t menu, uint16_t accelerators);

#ifdef __cplusplus
}
#endif
