// fnmenubld: the menu builder, which makes the menu bar of a window from
// its menu object into the window's creation record.
//
// Until the menu builder is built this is its least form: a window gets no
// menu bar, unless a test has it hand back a menu the test made
// (fn_menu_builder_hand_back), so that what the window core does with a
// window's menu (the MDI menu switch of sheets and frames) is exercised.
#pragma once
#include <stdint.h>

#include "fn/fnwndrec.h"
#include "rt/rtengine.h"

#ifdef __cplusplus
extern "C" {
#endif

// Fills the creation record's menu (0: none).
void fn_window_build_menu(RtEngineContext* engine, FnWindowCreateRec* create);
// For tests: every menu bar built from now on is this menu (0: none again).
void fn_menu_builder_hand_back(uint16_t menu);

#ifdef __cplusplus
}
#endif
