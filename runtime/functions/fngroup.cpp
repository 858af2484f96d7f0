// Group boxes and radio groups (see fn/fngroup.h).
#include "fn/fngroup.h"

#include "fn/fncontext.h"
#include "kvutil/kvstg.h"
#include "ob/objapi.h"
#include "ob/obsyscls.h"
#include "win16/controls.h"
#include "win16/dialog.h"
#include "win16/hook.h"
#include "win16/input.h"
#include "win16/message.h"

namespace {

// Sorts a window's radio buttons into groups, gives them control ids and uses those ids to move
// between them. fn_group_order gathers the buttons, finds the group box around each and sorts them
// so that a group lies together, then calls fn_group_number and fn_group_number_loose, in that
// order. The result is an id range, first to last, in a button's FnRadioGroup, with -1 for not
// numbered. fn_group_focus and fn_radio_next walk that range and do nothing without it.
constexpr uint16_t kAutomaticField = 24;

FnCtlParams* params_of(HWND w) { return static_cast<FnCtlParams*>(fn_ctldata_get(w, FN_CTLDATA_PARAMS)); }

bool automatic(RtEngineContext* e, const FnCtlParams* p) {
  return e && OB_GET_INT_FIELD(e->ob, OB_INST_SLOT(p->object), OB_INST_GROUP(p->object), kAutomaticField) != 0;
}

// The button's place in its parent's client area, as it is now (a moved
// button sorts by where it lies, not by where it was made).
POINT place_of(const FnCtlParams* p) {
  RECT rc;
  GetWindowRect(p->window, &rc);
  POINT pt = {rc.left, rc.top};
  ScreenToClient(GetParent(p->window), &pt);
  return pt;
}

bool usable(HWND w) { return w && IsWindowEnabled(w) && IsWindowVisible(w); }

// The two arrays are parallel, so a button and its position must move together.
void swap(FnCtlParams** list, POINT* at, uint16_t i, uint16_t j) {
  FnCtlParams* p = list[i];
  list[i] = list[j];
  list[j] = p;
  POINT t = at[i];
  at[i] = at[j];
  at[j] = t;
}

}  // namespace

extern "C" {

// extraBlock is read as an FnRadioGroup only for this class; null for anything else lets callers
// use this as a filter.
FnRadioGroup* fn_radio_group(FnCtlParams* button) {
  if (!button || button->classId != OB_SYSCLS_RADIOBUTTON) return nullptr;
  return static_cast<FnRadioGroup*>(button->extraBlock);
}

void fn_radio_setup(RtEngineContext*, HWND window, FnCtlParams*) { fn_group_order(window); }

// Among the group boxes that contain the button's top-left corner, the one with the nearest left
// edge wins, which favours an inner box: with left edges 100 and 120 and a button at 130, the
// distances are 30 and 10. On a tie the earlier box in the list stays; 0 means no box.
HWND fn_group_box_of(FnCtlParams* first, FnCtlParams* radio) {
  if (!radio || !radio->window) return 0;
  RECT rc;
  GetWindowRect(radio->window, &rc);
  POINT corner = {rc.left, rc.top};
  HWND best = 0;
  int16_t nearest = 0x7FFF;
  for (FnCtlParams* p = first; p; p = p->next) {
    if (p->classId != OB_SYSCLS_GROUPBOX || !p->window) continue;
    RECT box;
    GetWindowRect(p->window, &box);
    if (!PtInRect(&box, corner)) continue;
    int16_t d = static_cast<int16_t>(rc.left - box.left);
    if (d < nearest) {
      nearest = d;
      best = p->window;
    }
  }
  return best;
}

uint16_t fn_group_order(HWND window) {
  FnCtlParams* owner = params_of(window);
  RtEngineContext* e = static_cast<RtEngineContext*>(fn_ctldata_get(window, FN_CTLDATA_ENGINE));
  StgContext* stg = e ? fn_storage_of(e) : nullptr;
  if (!owner || !stg) return 0;
  FnCtlParams** list = nullptr;
  uint16_t count = 0;
  for (FnCtlParams* p = owner->firstChild; p; p = p->next) {
    FnRadioGroup* g = fn_radio_group(p);
    if (!g || !p->window) continue;
    g->groupBox = fn_group_box_of(owner->firstChild, p);
    // Old ranges must go first, as both numbering steps read -1 as not yet numbered.
    g->first = g->last = -1;
    // The list grows by one pointer at a time.
    auto* grown = static_cast<FnCtlParams**>(KVSTG_REALLOC(stg, list, (count + 1u) * sizeof *list, 0));
    // When memory runs out, the buttons gathered so far are still ordered.
    if (!grown) break;
    list = grown;
    list[count++] = p;
  }
  if (!count) return 0;
  auto* at = static_cast<POINT*>(KVSTG_ALLOC(stg, count * sizeof(POINT), 0));
  if (!at) {
    KVSTG_FREE(stg, list);
    return 0;
  }
  for (uint16_t i = 0; i < count; ++i) at[i] = place_of(list[i]);
  auto box = [&](uint16_t i) { return fn_radio_group(list[i])->groupBox; };
  // By group box, descending as unsigned numbers.
  for (uint16_t i = 0; i < count; ++i)
    for (uint16_t j = static_cast<uint16_t>(i + 1); j < count; ++j)
      if (box(j) > box(i)) swap(list, at, i, j);
  // Within each group box: x descending, then a later button that lies lower
  // and not left of an earlier one goes before it; the top-left button ends
  // the run.
  for (uint16_t start = 0; start < count;) {
    uint16_t end = start;
    while (end < count && box(end) == box(start)) ++end;
    // Buttons at (10,10), (10,40), (60,10) and (60,40) end up as (60,40), (60,10), (10,40),
    // (10,10). Numbering runs from the back, so ids go down the left column first, then the right.
    for (uint16_t i = start; i < end; ++i)
      for (uint16_t j = static_cast<uint16_t>(i + 1); j < end; ++j)
        if (at[j].x > at[i].x) swap(list, at, i, j);
    for (uint16_t i = start; i < end; ++i)
      for (uint16_t j = static_cast<uint16_t>(i + 1); j < end; ++j)
        if (at[j].y > at[i].y && at[j].x >= at[i].x) swap(list, at, i, j);
    start = end;
  }
  KVSTG_FREE(stg, at);
  uint16_t next = fn_group_number(e, list, count);
  fn_group_number_loose(e, list, count, next);
  KVSTG_FREE(stg, list);
  return count;
}

// Needs the buttons of a box side by side in the list, because a change of box starts a new range.
// Returns the first id still free.
uint16_t fn_group_number(RtEngineContext* e, FnCtlParams** list, uint16_t count) {
  uint16_t counter = 1, numbered = 0;
  uint16_t previous = 0;
  int16_t first = -1;
  for (uint16_t n = count; n-- > 0;) {
    FnRadioGroup* g = fn_radio_group(list[n]);
    if (!g->groupBox) continue;
    if (g->groupBox != previous) first = static_cast<int16_t>(counter);
    previous = g->groupBox;
    g->first = first;
    SetWindowWord(list[n]->window, GWW_ID, counter);
    for (uint16_t i = 0; i < count; ++i) {
      FnRadioGroup* o = fn_radio_group(list[i]);
      // The range end moves along with the counter for the box's buttons numbered so far; one
      // still at -1 gets it at its own turn.
      if (o->groupBox == g->groupBox && o->first != -1) o->last = static_cast<int16_t>(counter);
    }
    ++counter;
    ++numbered;
  }
  if (numbered)
    for (uint16_t i = 0; i < count; ++i) {
      if (!automatic(e, list[i])) continue;
      uint32_t style = GetWindowLong(list[i]->window, GWL_STYLE);
      // Automatic buttons become plain radio buttons, which Windows does not check by itself: a
      // low byte of 0x09 becomes 0x04.
      uint32_t low = (style & 0xF2u) | BS_RADIOBUTTON;
      SetWindowLong(list[i]->window, GWL_STYLE, static_cast<LONG>((style & ~0xFFu) | low));
    }
  // The loose buttons start at the next free id.
  return counter;
}

// Treats the automatic buttons without a group box as one more group. With next = 4 and two such
// buttons, the ids are 4 and 5 and both get the range 4 to 5.
void fn_group_number_loose(RtEngineContext* e, FnCtlParams** list, uint16_t count, uint16_t next) {
  int16_t first = static_cast<int16_t>(next);
  uint16_t id = next;
  for (uint16_t n = count; n-- > 0;) {
    FnRadioGroup* g = fn_radio_group(list[n]);
    if (g->first != -1 || g->last != -1 || !automatic(e, list[n])) continue;
    g->first = first;
    SetWindowWord(list[n]->window, GWW_ID, id++);
  }
  if (id == next) return;
  for (uint16_t i = 0; i < count; ++i) {
    FnRadioGroup* g = fn_radio_group(list[i]);
    if (g->first != -1 && g->last == -1) g->last = static_cast<int16_t>(id - 1);
  }
}

// The first radio button found in the box is enough, as the group shares one range. The checked
// button gets the focus, or the one with the first id if none is checked.
void fn_group_focus(HWND group_box) {
  HWND parent = GetParent(group_box);
  FnCtlParams* owner = params_of(parent);
  FnRadioGroup* g = nullptr;
  for (FnCtlParams* p = owner ? owner->firstChild : nullptr; p && !g; p = p->next) {
    FnRadioGroup* r = fn_radio_group(p);
    if (r && r->groupBox == group_box) g = r;
  }
  if (!g || g->first == -1 || g->last == -1) return;
  for (int16_t id = g->first; id <= g->last; ++id) {
    HWND b = GetDlgItem(parent, id);
    if (b && SendMessage(b, BM_GETCHECK, 0, 0)) {
      SetFocus(b);
      return;
    }
  }
  if (HWND b = GetDlgItem(parent, g->first)) SetFocus(b);
}

// Returns the neighbour without focusing it. The search runs from the button's own id to the end
// of the range and then wraps: in a range of 1 to 3, Right from 3 tries 1, then 2. Keys other than
// Right and Down go backwards, and 0 means that no other button is enabled and visible.
HWND fn_radio_next(HWND parent, uint16_t key, HWND button) {
  FnRadioGroup* g = fn_radio_group(params_of(button));
  if (!g || g->first == -1 || g->last == -1) return 0;
  int16_t own = static_cast<int16_t>(GetWindowWord(button, GWW_ID));
  int16_t dir = key == VK_RIGHT || key == VK_DOWN ? 1 : -1;
  if (dir > 0) {
    for (int16_t id = static_cast<int16_t>(own + 1); id <= g->last; ++id)
      if (usable(GetDlgItem(parent, id))) return GetDlgItem(parent, id);
    for (int16_t id = g->first; id < own; ++id)
      if (usable(GetDlgItem(parent, id))) return GetDlgItem(parent, id);
  } else {
    for (int16_t id = static_cast<int16_t>(own - 1); id >= g->first; --id)
      if (usable(GetDlgItem(parent, id))) return GetDlgItem(parent, id);
    for (int16_t id = g->last; id > own; --id)
      if (usable(GetDlgItem(parent, id))) return GetDlgItem(parent, id);
  }
  return 0;
}

}  // extern "C"
