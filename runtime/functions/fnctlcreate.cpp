// Control creation and destruction: windows from creation records, the
// controls of a window or custom user object, cached resources, colours,
// the release of records, and subclassing by the runtime's procedures.
#include "fn/fnctlcreate.h"

#include <string.h>

#include "fn/fndecor.h"
#include "fn/fnexports.h"
#include "fn/fnpropops.h"
#include "fn/fnrescache.h"
#include "fn/fnuserobj.h"
#include "fn/fnwndrec.h"
#include "ob/obappl.h"
#include "ob/objapi.h"
#include "ob/obliblst.h"
#include "ob/obsyscls.h"
#include "vbx/vbxhost.h"
#include "win16/controls.h"
#include "win16/gdi.h"
#include "win16/kernel.h"
#include "win16/listctl.h"
#include "win16/mdi.h"
#include "win16/message.h"
#include "win16/module.h"
#include "win16/syscolor.h"
#include "win16/window.h"

namespace {

// Makes controls from creation records and takes them apart again. FN_CTLCREATEALL reads the
// control array of a window or custom user object, has a record built for each entry and links the
// records through next. FN_CTLCREATE makes a record's window, then its cached resources and first
// contents, and goes back to FN_CTLCREATEALL for a custom user object. FN_CTLFREEALL follows the
// same links to release everything. The runtime's procedures are installed separately by
// fn_ctl_subclass once the window exists, with the class's own kept in g_saved.
const char kHeapProp[] = "FNHEAP";

// Saved class procedures by slot, shared by every run.
WNDPROC g_saved[FN_SLOT_COUNT] = {};

// The outside modules, loaded once when first needed and kept.
HINSTANCE fn_module(const char* name, HINSTANCE& cache) {
  // Values below 32 are Win16 load errors, so a failed load is tried again at the next call, while
  // a good handle is reused.
  if (cache < 32) cache = LoadLibrary(name);
  return cache >= 32 ? cache : 0;
}
HINSTANCE g_grid = 0, g_extctl = 0;

// Gives null for a module that did not load, so callers test only the procedure.
FARPROC fn_ordinal(HINSTANCE m, uint16_t ordinal) { return m ? GetProcAddress(m, MAKEINTRESOURCE(ordinal)) : nullptr; }

ObContext* fn_ob(RtEngineContext* e) { return e ? e->ob : nullptr; }

bool fn_run_active(RtEngineContext* e) {
  FnContext* c = fn_context(e);
  return c && c->runActive;
}

uint16_t fn_app_instance(RtEngineContext* e) {
  FnContext* c = fn_context(e);
  return c ? c->windowInstance : 0;
}

// These classes have no window; FN_CTLCREATE reports success for them without making one.
bool fn_is_drawing(uint16_t cls) {
  return cls == OB_SYSCLS_LINE || cls == OB_SYSCLS_OVAL || cls == OB_SYSCLS_RECTANGLE || cls == OB_SYSCLS_ROUNDRECTANGLE;
}

bool fn_ieq(const char* a, const char* b) { return lstrcmpi(a, b) == 0; }

// ---- the grid ----------------------------------------------------------------

typedef void* (*GvFromLibraries)(char**, uint16_t, const char*, void*);
typedef void* (*GvFromReport)(const char*, void*);
typedef uint16_t (*GvCreate)(const char*, const char*, uint32_t, int16_t, int16_t, int16_t, int16_t, uint16_t, uint16_t,
                             uint16_t, void*);
typedef int16_t (*GvLoadData)(const char*, uint16_t);

// The grid window of a grid control; 0 when kvgrid made none, -1 (as
// 0xFFFF) when the plain window is to be made instead.
uint16_t fn_grid_create(RtEngineContext* e, FnCtlParams* r, uint16_t parent, uint16_t instance) {
  auto* b = static_cast<FnGridBlock*>(r->classBlock);
  const char* name = b ? b->gridObjectName : nullptr;
  HINSTANCE m = fn_module("KVGRID.DLL", g_grid);
  // Without an object name or the module, the caller is told to make the plain grid window.
  if (!name || !*name || !m) return 0xFFFF;
  // The last dot decides the source. "emp" is looked up in the library list, "emp.tvr" is read as
  // a report file, and "emp.txt" finds no object and so gives the plain window.
  const char* dot = strrchr(name, '.');
  void* object = nullptr;
  char path[512] = "";
  bool report = false;
  if (!dot) {
    uint16_t count = 0;
    char** libs = OB_GET_LIBLIST(fn_ob(e), &count);
    if (auto f = reinterpret_cast<GvFromLibraries>(fn_ordinal(m, 112))) object = f(libs, count, name, fn_ob(e));
    OB_FREE_MEMORY(fn_ob(e), libs);
  } else if (fn_ieq(dot + 1, "tvr")) {
    strncpy(path, name, 511);
    // strncpy adds no terminator when the name fills the 511 characters, so one is written here.
    path[511] = 0;
    report = true;
    if (auto f = reinterpret_cast<GvFromReport>(fn_ordinal(m, 162))) object = f(path, fn_ob(e));
  }
  if (!object) return 0xFFFF;
  auto create = reinterpret_cast<GvCreate>(fn_ordinal(m, 109));
  // From here a failure gives 0, not 0xFFFF: the object was found, so FN_CTLCREATE fails instead
  // of falling back to the plain window.
  uint16_t w = create ? create(r->className, r->text, r->style, r->x, r->y, r->width, r->height, parent, 0, instance,
                               object)
                      : 0;
  // A report file also carries data, which can be loaded only now because the call needs the
  // finished window.
  if (w && report)
    if (auto load = reinterpret_cast<GvLoadData>(fn_ordinal(m, 165))) load(path, w);
  return w;
}

// ---- resources -----------------------------------------------------------------

bool fn_has_background(uint16_t cls) {
  switch (cls) {
    case OB_SYSCLS_CHECKBOX: case OB_SYSCLS_DROPDOWNLISTBOX: case OB_SYSCLS_EDITMASK: case OB_SYSCLS_GROUPBOX:
    case OB_SYSCLS_LISTBOX: case OB_SYSCLS_MDICLIENT: case OB_SYSCLS_MULTILINEEDIT: case OB_SYSCLS_OLECONTROL:
    case OB_SYSCLS_RADIOBUTTON: case OB_SYSCLS_SINGLELINEEDIT: case OB_SYSCLS_STATICTEXT: case OB_SYSCLS_USEROBJECT:
    case OB_SYSCLS_WINDOW: return true;
    default: return false;
  }
}

// Selects the classes that get a font. It differs from the background list: buttons have text but
// no brush of their own, while windows and user objects have a brush but no font here.
bool fn_has_text(uint16_t cls) {
  switch (cls) {
    case OB_SYSCLS_CHECKBOX: case OB_SYSCLS_COMMANDBUTTON: case OB_SYSCLS_DROPDOWNLISTBOX: case OB_SYSCLS_EDITMASK:
    case OB_SYSCLS_GROUPBOX: case OB_SYSCLS_LISTBOX: case OB_SYSCLS_MULTILINEEDIT: case OB_SYSCLS_PICTUREBUTTON:
    case OB_SYSCLS_RADIOBUTTON: case OB_SYSCLS_SINGLELINEEDIT: case OB_SYSCLS_STATICTEXT: return true;
    default: return false;
  }
}

// Tests one bit of the colour's top byte: 0x20FFFFFF is transparent, 0x10FFFFFF is not.
bool fn_transparent(uint32_t colour) { return (colour >> 24) & 0x20; }

// Sets the handle to 0 through the reference, so each cached resource is given back once even if
// release is called again.
void fn_release(RtEngineContext* e, uint16_t& handle) {
  if (handle) fn_rescache_release(e, handle);
  handle = 0;
}

// ---- subclassing -------------------------------------------------------------------

struct ProcRow {
  uint16_t cls;
  WNDPROC proc;
  uint16_t slot;
};

// Classes that share a slot share one saved procedure, the first that fn_install meets, so rows
// may use the same slot only if their windows start with the same class procedure.
const ProcRow kProcs[] = {
    {OB_SYSCLS_GRID, FN_GRIDVANEWND, FN_SLOT_GRID},
    {OB_SYSCLS_PICTURE, FN_PICTUREWND, FN_SLOT_BUTTON},
    {OB_SYSCLS_STATICTEXT, FN_STATICTEXTWND, FN_SLOT_BUTTON},
    {OB_SYSCLS_CHECKBOX, FN_CHECKBOXWND, FN_SLOT_BUTTON},
    {OB_SYSCLS_COMMANDBUTTON, FN_COMMANDBUTTONWND, FN_SLOT_BUTTON},
    {OB_SYSCLS_DROPDOWNLISTBOX, FN_DROPDOWNMAINWND, FN_SLOT_COMBO},
    {OB_SYSCLS_GRAPH, FN_GRAPHWND, FN_SLOT_BUTTON},
    {OB_SYSCLS_GROUPBOX, FN_GROUPBOXWND, FN_SLOT_GROUPBOX},
    {OB_SYSCLS_HSCROLLBAR, FN_HSCROLLBARWND, FN_SLOT_SCROLLBAR},
    {OB_SYSCLS_LISTBOX, FN_LISTBOXWND, FN_SLOT_LISTBOX},
    {OB_SYSCLS_MDICLIENT, FN_MDICLIENTWND, FN_SLOT_MDICLIENT},
    {OB_SYSCLS_MULTILINEEDIT, FN_MULTILINEEDITWND, FN_SLOT_EDIT},
    {OB_SYSCLS_RADIOBUTTON, FN_RADIOBUTTONWND, FN_SLOT_BUTTON},
    {OB_SYSCLS_SINGLELINEEDIT, FN_SINGLELINEEDITWND, FN_SLOT_EDIT},
    {OB_SYSCLS_VSCROLLBAR, FN_VSCROLLBARWND, FN_SLOT_SCROLLBAR},
    {OB_SYSCLS_EDITMASK, FN_EDITMASKWND, FN_SLOT_EDITMASK},
    {OB_SYSCLS_OLECONTROL, FN_OLECONTROLWND, FN_SLOT_BUTTON},
    {OB_SYSCLS_PICTUREBUTTON, FN_COMMANDBUTTONWND, FN_SLOT_BUTTON},
};

const ProcRow* fn_proc_row(uint16_t cls) {
  for (const ProcRow& p : kProcs)
    if (p.cls == cls) return &p;
  return nullptr;
}

// A new runtime procedure must be known here, through kProcs or the first test. Otherwise
// fn_install could save it as the class's own, and fn_ctl_unsubclass would put it back.
bool fn_is_runtime_proc(WNDPROC p) {
  if (p == FN_DROPDOWNEDITWND || p == FN_DROPDOWNLISTWND || p == FN_USEREXTERNALWND || p == FN_USERVBXWND) return true;
  for (const ProcRow& r : kProcs)
    if (r.proc == p) return true;
  return false;
}

WNDPROC fn_proc_of(uint16_t window) {
  return reinterpret_cast<WNDPROC>(static_cast<uintptr_t>(GetWindowLong(window, GWL_WNDPROC)));
}

// Installs the runtime procedure on the window, saving the class's own
// procedure in the slot the first time.
void fn_install(uint16_t window, uint16_t slot, WNDPROC proc) {
  // fn_ctl_subclass passes 0 when a drop-down has no such child window; there is nothing to do
  // then.
  if (!window) return;
  WNDPROC current = fn_proc_of(window);
  // The slot is filled once and then kept. Passing FN_SLOT_COUNT as the slot means that nothing is
  // saved.
  if (slot < FN_SLOT_COUNT && !fn_is_runtime_proc(current) && !g_saved[slot]) g_saved[slot] = current;
  if (current != proc) SetWindowLong(window, GWL_WNDPROC, static_cast<LONG>(reinterpret_cast<uintptr_t>(proc)));
}

// After creation of a control: check states, items, limits, ranges.
void fn_after_create(RtEngineContext* e, FnCtlParams* r) {
  uint16_t w = r->window;
  switch (r->classId) {
    case OB_SYSCLS_CHECKBOX: {
      auto* b = static_cast<FnCheckBoxBlock*>(r->classBlock);
      // The two settings are sent in this order so that the third state wins: with both set the
      // box ends at 2.
      if (b && b->checked) SendMessage(w, BM_SETCHECK, 1, 0);
      if (b && b->thirdState) SendMessage(w, BM_SETCHECK, 2, 0);
      break;
    }
    case OB_SYSCLS_RADIOBUTTON: {
      auto* b = static_cast<FnRadioBlock*>(r->classBlock);
      if (b && b->checked) SendMessage(w, BM_SETCHECK, 1, 0);
      break;
    }
    case OB_SYSCLS_DROPDOWNLISTBOX: {
      auto* b = static_cast<FnDropDownBlock*>(r->classBlock);
      if (!b) break;
      SendMessage(w, CB_LIMITTEXT, b->limit, 0);
      // The item array ends with a null pointer. The items go in before the text is applied below,
      // because selecting a string needs it in the list.
      for (char** p = b->items; p && *p; ++p) SendMessage(w, CB_ADDSTRING, 0, static_cast<LPARAM>(reinterpret_cast<uintptr_t>(*p)));
      if (r->text && *r->text) {
        // A drop-down with an edit child takes free text. Without one the text must be an existing
        // item, and starting at 0xFFFF (-1) searches the list from its beginning.
        if (uint16_t edit = fn_find_child_by_class(w, "edit")) SetWindowText(edit, r->text);
        else SendMessage(w, CB_SELECTSTRING, 0xFFFF, static_cast<LPARAM>(reinterpret_cast<uintptr_t>(r->text)));
      }
      break;
    }
    case OB_SYSCLS_LISTBOX: {
      auto* b = static_cast<FnListBoxBlock*>(r->classBlock);
      if (!b) break;
      if (uint16_t g = fn_tabstops_to_global(b->tabStops)) {
        if (auto* p = static_cast<uint16_t*>(GlobalLock(g))) {
          // The block holds the count first and the positions after it, which are the two
          // arguments the message takes. It is freed after the synchronous send.
          SendMessage(w, LB_SETTABSTOPS, p[0], static_cast<LPARAM>(reinterpret_cast<uintptr_t>(p + 1)));
          GlobalUnlock(g);
        }
        GlobalFree(g);
      }
      for (char** p = b->items; p && *p; ++p) SendMessage(w, LB_ADDSTRING, 0, static_cast<LPARAM>(reinterpret_cast<uintptr_t>(*p)));
      if (r->style & WS_HSCROLL) fn_listbox_set_extent(w);
      break;
    }
    case OB_SYSCLS_MULTILINEEDIT:
    case OB_SYSCLS_EDITMASK: {
      auto* b = static_cast<FnMultiEditBlock*>(r->classBlock);
      if (!b) break;
      if (r->classId == OB_SYSCLS_EDITMASK) {
        typedef void (*SetText)(uint16_t, const char*);
        // The edit mask was created with a null name, so its text is set here through the module's
        // own call.
        if (auto f = reinterpret_cast<SetText>(fn_ordinal(fn_module("KVEXTCTL.DLL", g_extctl), 26))) f(w, r->text);
        break;
      }
      // The limit is capped at 32768: 40000 becomes 32768, while 1000 stays as it is.
      SendMessage(w, EM_LIMITTEXT, b->limit > 0x8000 ? 0x8000 : b->limit, 0);
      if (uint16_t g = fn_tabstops_to_global(b->tabStops)) {
        if (auto* p = static_cast<uint16_t*>(GlobalLock(g))) {
          SendMessage(w, EM_SETTABSTOPS, p[0], static_cast<LPARAM>(reinterpret_cast<uintptr_t>(p + 1)));
          GlobalUnlock(g);
        }
        GlobalFree(g);
      }
      break;
    }
    case OB_SYSCLS_SINGLELINEEDIT: {
      auto* b = static_cast<FnSingleEditBlock*>(r->classBlock);
      SendMessage(w, EM_LIMITTEXT, b ? b->limit : 0, 0);
      // FN_CTLCREATE left WS_DISABLED out of the style it created with, but r->style still has it,
      // so the control is disabled only now.
      if (r->style & WS_DISABLED) EnableWindow(w, FALSE);
      break;
    }
    case OB_SYSCLS_HSCROLLBAR:
    case OB_SYSCLS_VSCROLLBAR: {
      auto* b = static_cast<FnScrollBlock*>(r->classBlock);
      if (!b) break;
      if (b->standardSize) {
        // Only the thickness is replaced: the height of a horizontal bar, the width of a vertical
        // one. It is written back to the record so that the record agrees with the window.
        if (r->classId == OB_SYSCLS_HSCROLLBAR) r->height = GetSystemMetrics(SM_CYHSCROLL);
        else r->width = GetSystemMetrics(SM_CXVSCROLL);
        MoveWindow(w, r->x, r->y, r->width, r->height, FALSE);
      }
      // The range comes before the position, because SetScrollPos limits the position to the range
      // in force.
      SetScrollRange(w, SB_CTL, b->minimum, b->maximum, FALSE);
      SetScrollPos(w, SB_CTL, b->position, FALSE);
      break;
    }
    case OB_SYSCLS_PICTURE:
    case OB_SYSCLS_PICTUREBUTTON:
    case OB_SYSCLS_GRAPH:
    case OB_SYSCLS_OLECONTROL: FN_OWNERINIT(r, e); break;
    default: break;
  }
}

}  // namespace

extern "C" {

WNDPROC fn_saved_class_proc(uint16_t slot) { return slot < FN_SLOT_COUNT ? g_saved[slot] : nullptr; }

// Copies a counted tab stop array into a global block, turning character positions into dialog
// units, of which four make an average character. {2, 5, 10} becomes {2, 20, 40} in 6 bytes. The
// caller frees the block; 0 means no tab stops or no memory.
uint16_t fn_tabstops_to_global(const uint16_t* tabstops) {
  if (!tabstops) return 0;
  uint16_t count = tabstops[0];
  HGLOBAL g = GlobalAlloc(GMEM_MOVEABLE, static_cast<DWORD>(2 + 2 * count));
  auto* p = g ? static_cast<uint16_t*>(GlobalLock(g)) : nullptr;
  if (!p) {
    if (g) GlobalFree(g);
    return 0;
  }
  p[0] = count;
  for (uint16_t i = 1; i <= count; ++i) p[i] = static_cast<uint16_t>(tabstops[i] * 4);
  GlobalUnlock(g);
  return g;
}

void fn_listbox_set_extent(uint16_t) {}
void fn_ctl_draw_border(FnCtlParams* r) {
  if (!r || !r->window || !r->borderStyle) return;
  // The context comes through the window property, so a control that has none yet gets no border.
  auto* fn = static_cast<FnContext*>(fn_ctldata_get(r->window, FN_CTLDATA_FNCONTEXT));
  if (fn) FN_DRAW3DBORDER(fn, r, GetParent(r->window));
}
void fn_ctl_make_bkbrush(RtEngineContext* e, FnCtlParams* r) {
  if (!r) return;
  // The old brush goes first, so the early returns below leave the control with no brush and not
  // with an outdated one.
  fn_release(e, r->brush);
  uint32_t colour = r->backColor;
  if (r->classId == OB_SYSCLS_STATICTEXT) {
    if (fn_transparent(r->backColor)) return;
    auto* b = static_cast<FnStaticBlock*>(r->classBlock);
    if (b && b->fillPattern) {
      if (fn_transparent(r->textColor)) return;
      // A patterned text is filled in its text colour, with the pattern number in the top byte. A
      // mapped colour of 0x000000FF with pattern 3 gives 0x030000FF.
      colour = fn_color_map(r->textColor) | (static_cast<uint32_t>(b->fillPattern & 0xFF) << 24);
    } else {
      colour = fn_color_map(r->backColor);
    }
  } else if (r->classId == OB_SYSCLS_MDICLIENT) {
    // The MDI client tests another bit than the other classes: 0x10 in the top byte leaves it
    // without a brush of its own.
    if ((r->backColor >> 24) & 0x10) return;
    colour = fn_color_map(r->backColor);
  } else {
    if (fn_transparent(r->backColor)) return;
    colour = fn_color_map(r->backColor);
  }
  r->brush = fn_rescache_get_brush(e, colour);
}

// Refreshes the cached resources after creation or a property change. A handle is released before
// its replacement is requested, and the kinds that apply depend on the class.
void FN_CTLRESCREATE(RtEngineContext* e, FnCtlParams* r) {
  if (!r) return;
  bool redraw = false;
  if (fn_has_background(r->classId)) {
    fn_ctl_make_bkbrush(e, r);
    redraw = true;
  }
  if (r->pointerName) {
    fn_release(e, r->cursor);
    r->cursor = fn_rescache_get_cursor(e, r->window, r->pointerName);
  }
  if (fn_has_text(r->classId)) {
    fn_release(e, r->font);
    const LOGFONT* lf = reinterpret_cast<const LOGFONT*>(r->logFont);
    // A height of -1 means that no font is set; WM_SETFONT then receives 0, which selects the
    // system font.
    if (lf->lfHeight != -1) r->font = fn_rescache_get_font(e, r->logFont);
    // The control is told to repaint at once only if no full redraw follows below, which avoids
    // painting twice.
    SendMessage(r->window, WM_SETFONT, r->font, redraw ? 0 : 1);
  }
  if (r->classId == OB_SYSCLS_GRID || r->classId == OB_SYSCLS_WINDOW) {
    fn_release(e, r->icon);
    const char* name = r->classId == OB_SYSCLS_GRID
                           ? (r->classBlock ? static_cast<FnGridBlock*>(r->classBlock)->iconName : nullptr)
                           : (r->classBlock ? static_cast<FnWindowBlock*>(r->classBlock)->iconName : nullptr);
    if (name) r->icon = fn_rescache_get_icon(e, r->window, name);
    // A minimized window shows its icon, so a changed icon needs a repaint.
    if (IsIconic(r->window)) redraw = true;
  }
  if (redraw && r->window) {
    InvalidateRect(r->window, nullptr, TRUE);
    UpdateWindow(r->window);
  }
}

// Gives back the four cached handles but leaves the names, colours and font description in the
// record, so FN_CTLRESCREATE can make them again.
void FN_CTLRESFREE(RtEngineContext* e, FnCtlParams* r) {
  if (!r) return;
  fn_release(e, r->brush);
  fn_release(e, r->cursor);
  fn_release(e, r->font);
  fn_release(e, r->icon);
}

// Sets the device context's colours and returns the background brush, or 0 when the record offers
// none. It also draws the border of a control with WS_BORDER, so it does more than answer the
// colour question.
uint16_t FN_CTLCOLOR(RtEngineContext* e, FnCtlParams* r, uint16_t dc) {
  (void)e;
  if (!r) return 0;
  if (r->style & WS_BORDER) fn_ctl_draw_border(r);
  switch (r->classId) {
    case OB_SYSCLS_STATICTEXT: case OB_SYSCLS_CHECKBOX: case OB_SYSCLS_COMMANDBUTTON: case OB_SYSCLS_DROPDOWNLISTBOX:
    case OB_SYSCLS_GROUPBOX: case OB_SYSCLS_LISTBOX: case OB_SYSCLS_MULTILINEEDIT: case OB_SYSCLS_RADIOBUTTON:
    case OB_SYSCLS_SINGLELINEEDIT: case OB_SYSCLS_EDITMASK: case OB_SYSCLS_PICTUREBUTTON: {
      uint16_t result = 0;
      if (fn_transparent(r->backColor)) {
        // The null brush paints nothing, so what lies behind a transparent control is not covered.
        result = GetStockObject(NULL_BRUSH);
      } else {
        COLORREF back = fn_color_map(r->backColor);
        SetBkColor(dc, back);
        if (r->classId == OB_SYSCLS_EDITMASK) {
          typedef void (*SetBack)(uint16_t, uint32_t);
          if (auto f = reinterpret_cast<SetBack>(fn_ordinal(fn_module("KVEXTCTL.DLL", g_extctl), 20))) f(r->window, back);
        }
        if (r->brush) {
          // The brush must be unrealized before the new origin takes effect. The origin is the
          // control's top left corner on the screen, so a pattern starts there wherever the window
          // stands.
          UnrealizeObject(r->brush);
          POINT origin{0, 0};
          ClientToScreen(r->window, &origin);
          SetBrushOrg(dc, origin.x, origin.y);
          result = r->brush;
        }
      }
      if (r->classId != OB_SYSCLS_COMMANDBUTTON && r->classId != OB_SYSCLS_PICTUREBUTTON)
        SetTextColor(dc, fn_transparent(r->textColor) ? GetSysColor(COLOR_WINDOWTEXT) : fn_color_map(r->textColor));
      return result;
    }
    case OB_SYSCLS_USEROBJECT: {
      auto* b = static_cast<FnUserObjectBlock*>(r->classBlock);
      auto* x = static_cast<FnUserObjectExtra*>(r->extraBlock);
      // The VBX control answers for itself. The last argument has the window in the low word and 3
      // in the high word, so window 0x1234 gives 0x00031234.
      if (b && x && b->kind == 2 && x->vbxControl)
        return static_cast<uint16_t>(VBX_REFLECT(x->vbxControl, WM_CTLCOLOR, dc, static_cast<int32_t>(r->window | (3u << 16))));
      return 0;
    }
    default: return 0;
  }
}

uint16_t fn_ctl_color_message(uint16_t control, uint16_t window, uint16_t dc) {
  uint16_t target = control ? control : window;
  auto* r = static_cast<FnCtlParams*>(fn_ctldata_get(target, FN_CTLDATA_PARAMS));
  auto* e = static_cast<RtEngineContext*>(fn_ctldata_get(target, FN_CTLDATA_ENGINE));
  if (!r) return 0;
  // Buttons, and the outer window of an editable drop-down, are painted on their parent's
  // background. The drop-down case needs control 0, so messages for its parts keep its own
  // colours.
  bool borrow = r->classId == OB_SYSCLS_COMMANDBUTTON || r->classId == OB_SYSCLS_PICTUREBUTTON ||
                (r->classId == OB_SYSCLS_DROPDOWNLISTBOX && !control && (r->style & 0x3u) == CBS_DROPDOWN);
  uint16_t brush = r->brush;
  uint32_t back = r->backColor;
  if (borrow) {
    auto* p = static_cast<FnCtlParams*>(fn_ctldata_get(GetParent(r->window), FN_CTLDATA_PARAMS));
    if (p) {
      // The parent's values are only lent for the one call below. They must be put back, or a
      // later release would give back the parent's brush in place of the control's own.
      r->brush = p->brush;
      r->backColor = p->backColor;
    }
  }
  uint16_t result = FN_CTLCOLOR(e, r, dc);
  r->brush = brush;
  r->backColor = back;
  return result;
}

// Call this after FN_CTLCREATE: it needs the window, and for external and VBX user objects the
// original procedure must already be in savedProc, since fn_install saves none for them.
void fn_ctl_subclass(RtEngineContext*, FnCtlParams* r) {
  if (!r || !r->window) return;
  if (r->classId == OB_SYSCLS_USEROBJECT) {
    auto* b = static_cast<FnUserObjectBlock*>(r->classBlock);
    if (b && b->kind == 1) fn_install(r->window, FN_SLOT_COUNT, FN_USEREXTERNALWND);
    if (b && b->kind == 2) fn_install(r->window, FN_SLOT_COUNT, FN_USERVBXWND);
    return;
  }
  const ProcRow* p = fn_proc_row(r->classId);
  if (!p) return;
  fn_install(r->window, p->slot, p->proc);
  if (r->classId == OB_SYSCLS_DROPDOWNLISTBOX) {
    // The parts of a drop-down are windows themselves and need their own procedures to see their
    // messages. A part that does not exist gives window 0, which fn_install ignores.
    fn_install(fn_find_child_by_class(r->window, "edit"), FN_SLOT_EDIT, FN_DROPDOWNEDITWND);
    fn_install(fn_find_child_by_class(r->window, "combolbox"), FN_SLOT_COMBOLIST, FN_DROPDOWNLISTWND);
  }
}

// Puts the class's saved procedure back on the control. Classes without a table row, and slots in
// which nothing was saved, are left as they are.
void fn_ctl_unsubclass(RtEngineContext*, FnCtlParams* r) {
  if (!r || !r->window || r->classId == OB_SYSCLS_WINDOW || r->classId == OB_SYSCLS_MDICLIENT ||
      r->classId == OB_SYSCLS_USEROBJECT)
    return;
  const ProcRow* p = fn_proc_row(r->classId);
  if (p && g_saved[p->slot])
    SetWindowLong(r->window, GWL_WNDPROC, static_cast<LONG>(reinterpret_cast<uintptr_t>(g_saved[p->slot])));
}

// Returns 1 on success and 0 on failure. Name, style and instance are adjusted in local copies, so
// the record keeps the values it was built with. The creation structures are locals too, which is
// enough because CreateWindowEx hands them over before it returns.
int16_t FN_CTLCREATE(RtEngineContext* e, FnCtlParams* r, uint16_t parent) {
  if (!e || !r) return 0;
  ObContext* ctx = fn_ob(e);
  const char* name = r->text;
  uint32_t style = r->style, ex_style = 0;
  void* data = nullptr;
  uint16_t instance = fn_app_instance(e), heap = 0;
  FnEditMaskCreate mask;
  CLIENTCREATESTRUCT client;
  FnWindowCreateRec create;
  if (fn_is_drawing(r->classId)) return 1;
  bool make = true;
  switch (r->classId) {
    case OB_SYSCLS_GRID: {
      uint16_t w = fn_grid_create(e, r, parent, instance);
      // Any other value, 0 included, is the final answer of the grid module, and the general
      // creation below is skipped.
      if (w != 0xFFFF) {
        r->window = w;
        make = false;
      } else {
        fn_module("KVGRID.DLL", g_grid);  // the class of the plain grid window
      }
      break;
    }
    case OB_SYSCLS_EDITMASK: {
      fn_module("KVEXTCTL.DLL", g_extctl);
      auto* b = static_cast<FnEditMaskBlock*>(r->classBlock);
      memset(&mask, 0, sizeof mask);
      mask.storage = ctx->storage;
      if (b) {
        mask.maskText = b->maskText;
        mask.word37 = b->maskWord37;
        // The flags add up bit by bit: 1 from maskWord39, 2 when maskWord40 is set, 8 when
        // maskWord44 is set as well, and 4 from the edit part. With 39, 40 and the edit bit set,
        // the result is 1 + 2 + 4 = 7.
        uint16_t flags = static_cast<uint16_t>(b->maskWord39 & 1);
        if (b->maskWord40) {
          mask.text41 = b->maskText41;
          mask.pointer43 = b->maskPointer43;
          mask.number42 = fn_double_to_int16(b->maskNumber42);
          flags |= 2;
          if (b->maskWord44) {
            mask.text41Again = b->maskText41;
            flags |= 8;
          }
        }
        if (b->edit.word33 & 1) flags |= 4;
        mask.flags = flags;
      }
      data = &mask;
      name = nullptr;
      // A block of its own for the control's text, made only while the run is active. If the
      // allocation fails, heap stays 0 and the application's instance is used.
      if (fn_run_active(e)) heap = GlobalAlloc(0x3042, 256);
      break;
    }
    case OB_SYSCLS_MDICLIENT: {
      memset(&client, 0, sizeof client);
      client.idFirstChild = 200;
      if (fn_run_active(e)) client.hWindowMenu = fn_wndrec_get_word(parent, 16);
      if (auto* frame = static_cast<FnCtlParams*>(fn_ctldata_get(parent, FN_CTLDATA_PARAMS)))
        style |= frame->style & (WS_HSCROLL | WS_VSCROLL);
      data = &client;
      break;
    }
    case OB_SYSCLS_MULTILINEEDIT:
      if (fn_run_active(e)) heap = GlobalAlloc(0x3042, 256);
      break;
    // Removed for creation only; fn_after_create disables the control once its limit is set.
    case OB_SYSCLS_SINGLELINEEDIT: style &= ~WS_DISABLED; break;
    case OB_SYSCLS_USEROBJECT: {
      auto* b = static_cast<FnUserObjectBlock*>(r->classBlock);
      if (b && b->kind == 1) style = fn_udo_external_class(e, r);
      else if (b && b->kind == 2) style = fn_udo_vbx_create(e, r, parent);
      break;
    }
    case OB_SYSCLS_WINDOW: {
      // The window is created hidden, and this function does not show it.
      style &= ~WS_VISIBLE;
      memset(&create, 0, sizeof create);
      create.engine = e;
      create.params = r;
      create.windowListPosition = -1;
      if (fn_run_active(e)) {
        // A blank menu is dropped before the menu is built from the object, so it is not built.
        fn_window_drop_blank_menu(ctx, r->object);
        fn_window_build_menu(e, &create);
      }
      data = &create;
      auto* b = static_cast<FnWindowBlock*>(r->classBlock);
      uint16_t type = b ? b->windowType : 0;
      if (type == 3) {
        ex_style |= WS_EX_DLGMODALFRAME;
        // Window type 3 gets a fixed dialog frame, so sizing, minimizing, maximizing and scrolling
        // are taken out. Types 4 and 5 below lose only their scroll bars.
        style &= ~(WS_HSCROLL | WS_VSCROLL | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX);
      } else if (type == 4 || type == 5) {
        style &= ~(WS_HSCROLL | WS_VSCROLL);
      }
      break;
    }
    default: break;
  }
  // Win16 edit controls allocate their text from the data segment of the instance they are created
  // with, so the block's handle is passed in its place.
  if (heap) instance = heap;
  if (make)
    r->window = CreateWindowEx(ex_style, r->className, name, style, r->x, r->y, r->width, r->height, parent, 0,
                               instance, data);
  if (!r->window) {
    if (heap) GlobalFree(heap);
    return 0;
  }
  // The property remembers the block, so that fn_ctl_free_heap can find it when the control is
  // freed.
  if (heap && !SetProp(r->window, kHeapProp, heap)) GlobalFree(heap);
  // Windows leave here: the resources, first contents and stacking below are for controls.
  if (r->classId == OB_SYSCLS_WINDOW) return 1;
  FN_CTLRESCREATE(e, r);
  fn_after_create(e, r);
  if (r->classId == OB_SYSCLS_USEROBJECT) {
    auto* b = static_cast<FnUserObjectBlock*>(r->classBlock);
    auto* x = static_cast<FnUserObjectExtra*>(r->extraBlock);
    if (b && b->kind == 0) {
      // The controls inside a custom user object are made with its window as parent. This may
      // recurse, since a child can be a user object too.
      auto* first = static_cast<FnCtlParams*>(FN_CTLCREATEALL(e, r->object, r->window));
      // A custom user object whose controls cannot be made is not made.
      if (first == FN_CTL_FAILED) return 0;
      r->firstChild = first;
    } else if (b && x) {
      // Read before fn_ctl_subclass replaces it; this is the only place where the original
      // procedure of such a control is kept.
      x->savedProc = reinterpret_cast<void*>(fn_proc_of(r->window));
      if (b->kind == 2 && x->vbxControl) VBX_SETCONTROLHWND(x->vbxControl, r->window);
    }
  }
  if (r->bringToTop) SetWindowPos(r->window, HWND_TOP, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE);
  return 1;
}

// Returns the first record of the chain, null when the object has no controls, or the marker
// FN_CTL_FAILED. Callers must tell the last two apart: an empty window is not an error.
void* FN_CTLCREATEALL(RtEngineContext* e, ObInstId inst, uint16_t parent) {
  ObContext* ctx = fn_ob(e);
  if (!ctx) return FN_CTL_FAILED;
  int16_t group = OB_INST_GROUP(inst), slot = OB_INST_SLOT(inst);
  uint16_t sysclass = OB_GET_SYSTEM_CLASS(ctx, OB_GET_OBINST_CLASS_HNDL(ctx, inst));
  // The control array sits in a different field for the two kinds of owner: 15 for a user object,
  // 20 otherwise.
  uint16_t field = sysclass == OB_SYSCLS_USEROBJECT ? 15 : 20;
  uint32_t count = 0;
  void* items = OB_GET_ARRAY_FIELD(ctx, slot, group, field, &count);
  FnCtlParams *first = nullptr, *last = nullptr;
  // The array's items are numbered from 1, so the loop includes count itself.
  for (uint32_t i = 1; items && i <= count; ++i) {
    OtValue* item = OB_ARRAY_ITEM(ctx, items, i);
    ObInstId child = item ? item->data.u32 : OB_INST_ID(OB_NO_GROUP, -1);
    uint16_t cls = item && OB_INST_SLOT(child) != -1 ? OB_GET_SYSTEM_CLASS(ctx, OB_GET_OBINST_CLASS_HNDL(ctx, child))
                                                     : OB_NO_CLASS;
    auto* r = static_cast<FnCtlParams*>(KVSTG_ALLOC(ctx->storage, sizeof(FnCtlParams), 0));
    bool ok = r && fn_ctlparams_build(ctx, child, cls, r);
    // With parent 0 the records are only built and linked; no windows are made.
    if (ok && parent) ok = FN_CTLCREATE(e, r, parent) == 1;
    if (r) {
      // A record is linked even when building or creating it failed, so that the cleanup below
      // reaches it as well.
      if (!first) first = r;
      else last->next = r;
      last = r;
    }
    if (!ok) {
      // Creation is all or nothing: one failing control releases the records made before it.
      FN_CTLFREEALL(e, first);
      return FN_CTL_FAILED;
    }
  }
  return first;
}

void fn_ctl_free_heap(uint16_t window) {
  if (HANDLE heap = fn_ctl_heap_take(window)) GlobalFree(heap);
}

// Releases what the record holds: cached resources, child records, the edit heap and its contents.
// The record block itself stays with the caller, which frees it afterwards, as FN_CTLFREEALL does.
void FN_CTLFREE(RtEngineContext* e, void* params) {
  auto* r = static_cast<FnCtlParams*>(params);
  // FN_CTL_FAILED is a marker and not a record, so it must not be followed.
  if (!e || !r || r == FN_CTL_FAILED) return;
  FN_CTLRESFREE(e, r);
  if (r->firstChild && r->firstChild != FN_CTL_FAILED) FN_CTLFREEALL(e, r->firstChild);
  r->firstChild = nullptr;
  fn_ctl_free_heap(r->window);
  fn_ctlparams_free(fn_ob(e), r);
}

void FN_CTLRECREATE(RtEngineContext* e, uint16_t window) {
  if (auto* r = static_cast<FnCtlParams*>(fn_ctldata_get(window, FN_CTLDATA_PARAMS))) fn_prop_recreate(e, r);
}

// Removes the property and hands the block to the caller, who must free it. This works only while
// the window still exists; a dead window gives 0.
uint16_t fn_ctl_heap_take(uint16_t window) { return window && IsWindow(window) ? RemoveProp(window, kHeapProp) : 0; }

void FN_CTLFREEALL(RtEngineContext* e, void* first) {
  auto* r = static_cast<FnCtlParams*>(first);
  if (!e || r == FN_CTL_FAILED) return;
  while (r) {
    // The link is read before the record that holds it is freed.
    FnCtlParams* next = r->next;
    FN_CTLFREE(e, r);
    KVSTG_FREE(fn_ob(e)->storage, r);
    r = next;
  }
}

}  // extern "C"
