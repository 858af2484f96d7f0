// The menu builder's least form (see fn/fnmenubld.h).
#include "fn/fnmenubld.h"

namespace {

// Keeps one process-wide pair of menu and accelerators: fn_menu_builder_hand_back replaces it, and
// window creation and accelerator lookup read it.
struct HandedBack {
  uint16_t menu = 0, accelerators = 0;
};

HandedBack& handed_back() {
  static HandedBack h;
  return h;
}

}  // namespace

extern "C" {

void fn_window_build_menu(RtEngineContext*, FnWindowCreateRec* create) {
  if (create) create->menu = handed_back().menu;
}

uint16_t fn_menu_builder_accelerators(uint16_t menu) {
  // A zero menu is refused first, as it would otherwise match the empty initial pair.
  return menu && menu == handed_back().menu ? handed_back().accelerators : 0;
}

void fn_menu_builder_hand_back(uint16_t menu, uint16_t accelerators) { handed_back() = HandedBack{menu, accelerators}; }

}  // extern "C"
