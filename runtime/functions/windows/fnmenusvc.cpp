// Menu services: least forms until the menu builder is built (see
// fn/fnmenusvc.h).
#include "fn/fnmenusvc.h"

#include <string>

#include "fn/fnevtdisp.h"
#include "fn/fnmenubld.h"
#include "ob/objapi.h"
#include "win16/gdi.h"
#include "win16/menu.h"

namespace {
// Applies menu item changes to the item's object and, when present, its field record, and notes
// each change in a log shared by the whole process. Accelerator lookup is passed on to the menu
// builder, while the toolbar item and help text entries do nothing.
std::string& menu_log() {
  static std::string s;
  return s;
}
}  // namespace

extern "C" {

uint16_t fn_menu_accelerators(RtEngineContext*, HWND, uint16_t menu) { return fn_menu_builder_accelerators(menu); }

FnMenuItemRec* fn_toolbar_take_item(RtEngineContext*, HWND) { return nullptr; }
void fn_menu_microhelp(HWND, const char*) {}

void fn_window_redraw_tree(HWND window) {
  // Reaches direct children only; the window itself and deeper descendants are not invalidated
  // here.
  for (HWND c = GetWindow(window, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) InvalidateRect(c, nullptr, TRUE);
}

void fn_menuitem_set_visible(RtEngineContext* e, FnMenuItemRec* item, uint16_t flag) {
  menu_log() += "visible " + std::to_string(flag) + "\n";
  OB_SET_INT_FIELD(e->ob, OB_INST_SLOT(item->item), OB_INST_GROUP(item->item), 1, flag ? 1 : 0);
  if (item->fields) item->fields->visible = flag ? 1 : 0;
}

void fn_menuitem_enable(RtEngineContext* e, FnMenuItemRec* item, uint16_t disable) {
  menu_log() += "enable " + std::to_string(disable) + "\n";
  // The argument is inverted for storage but logged as given: disable 1 logs "enable 1" and stores
  // 0.
  OB_SET_INT_FIELD(e->ob, OB_INST_SLOT(item->item), OB_INST_GROUP(item->item), 3, disable ? 0 : 1);
  if (item->fields) item->fields->enabled = disable ? 0 : 1;
}

void fn_menuitem_update_toolitem(RtEngineContext*, FnMenuItemRec*, uint16_t field) {
  menu_log() += "toolitem " + std::to_string(field) + "\n";
}

uint16_t fn_menuitem_identifier(RtEngineContext*, FnMenuItemRec* item, HWND* window) {
  if (window) *window = item->owner;
  bool popup = item->fields && (item->fields->menuFlags & MF_POPUP);
  // A popup is identified by its position, as it has no command of its own; an item without a
  // field record counts as a command.
  return popup ? item->popupPosition : item->command;
}

// The pointer is into the live log, so copy the text before the next change or clear.
const char* fn_menuitem_log(void) { return menu_log().c_str(); }
void fn_menuitem_log_clear(void) { menu_log().clear(); }

}  // extern "C"
