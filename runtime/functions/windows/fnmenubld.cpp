// The menu builder's least form (see fn/fnmenubld.h).
#include "fn/fnmenubld.h"

namespace {

uint16_t& handed_back() {
  static uint16_t menu = 0;
  return menu;
}

}  // namespace

extern "C" {

void fn_window_build_menu(RtEngineContext*, FnWindowCreateRec* create) {
  if (create) create->menu = handed_back();
}

void fn_menu_builder_hand_back(uint16_t menu) { handed_back() = menu; }

}  // extern "C"
