// The attribute operations of the property push (see fn/fnpropops.h).
#include "fn/fnpropops.h"

#include <string.h>

#include "fn/fnctlcreate.h"
#include "fn/fndecor.h"
#include "fn/fndrag.h"
#include "fn/fngroup.h"
#include "fn/fnlibinit.h"
#include "fn/fnrescache.h"
#include "fn/fnwindow.h"
#include "fn/fnwndrec.h"
#include "kvutil/kvstg.h"
#include "kvutil/osimage.h"
#include "ob/obappl.h"
#include "ob/objapi.h"
#include "ob/obquery.h"
#include "ob/obinfo.h"
#include "ob/obsyscls.h"
#include "win16/controls.h"
#include "win16/dialog.h"
#include "win16/gdi.h"
#include "win16/icon.h"
#include "win16/listctl.h"
#include "win16/message.h"
#include "win16/module.h"
#include "win16/window.h"

namespace {

// Brings a running window up to date after an attribute of its object has changed. An operation
// typically reads the new value from the object's field, stores it in the FnCtlParams record and
// then changes the window, so that object, record and window agree. Fonts, cursors and icons are
// exchanged through the resource cache. fn_prop_recreate goes further: it puts another window
// under the same record and carries list items, focus, id and control data across.
int16_t slot_of(const FnCtlParams* r) { return OB_INST_SLOT(r->object); }
int16_t group_of(const FnCtlParams* r) { return OB_INST_GROUP(r->object); }

uint32_t with_bit(uint32_t style, bool on, uint32_t bits) { return on ? (style | bits) : (style & ~bits); }

void repaint(HWND w, BOOL erase) {
  InvalidateRect(w, nullptr, erase);
  UpdateWindow(w);
}

// The window of the control's FnControlRec parent (0 for a top-level one).
HWND parent_of(RtEngineContext* e, const FnCtlParams* r) {
  FnControlRec* rec = fn_ctl_find_by_hwnd(e, r->window);
  return rec ? rec->parent : 0;
}

void relink_tabs(RtEngineContext* e, const FnCtlParams* r) {
  if (!r->tabOrder) return;
  if (HWND p = parent_of(e, r)) fn_taborder_link(e, p);
}

// A new string of the record (pool 0 of the run's storage) in place of the
// old one.
const char* replaced_text(RtEngineContext* e, const char* old, const char* s) {
  // The old string is freed before the new one is copied, so s must not point into old. A null s
  // is stored as an empty string.
  StgContext* stg = e->ob->storage;
  if (old) KVSTG_FREE(stg, const_cast<char*>(old));
  return KVSTG_STRDUP(stg, s ? s : "", 0);
}

// An entry of an outside module by ordinal, called with the module loaded.
template <typename Fn, typename... Args>
void call_module(const char* module, uint16_t ordinal, Args... args) {
  // Results are dropped, and a missing module or entry makes the call do nothing. FreeLibrary
  // gives back only the reference taken here, so a module that others hold stays loaded.
  HINSTANCE m = LoadLibrary(module);
  if (m < 32) return;
  if (auto f = reinterpret_cast<Fn>(GetProcAddress(m, MAKEINTRESOURCE(ordinal)))) f(args...);
  FreeLibrary(m);
}

}  // namespace

extern "C" {

int16_t fn_prop_refill(RtEngineContext* e, FnCtlParams* r) {
  if (!e || !r) return 0;
  return fn_ctlparams_fill(e->ob, r);
}

int16_t fn_prop_int(RtEngineContext* e, const FnCtlParams* r, uint16_t field) {
  return OB_GET_INT_FIELD(e->ob, slot_of(r), group_of(r), field);
}

uint32_t fn_prop_long(RtEngineContext* e, const FnCtlParams* r, uint16_t field) {
  return static_cast<uint32_t>(OB_GET_LONG_FIELD(e->ob, slot_of(r), group_of(r), field));
}

const char* fn_prop_string(RtEngineContext* e, const FnCtlParams* r, uint16_t field) {
  auto* s = static_cast<const char*>(OB_GET_PTR_FIELD(e->ob, slot_of(r), group_of(r), field));
  return s ? s : "";
}

void fn_prop_visible(RtEngineContext* e, FnCtlParams* r, uint16_t field) {
  HWND w = r->window;
  if (fn_prop_int(e, r, field)) {
    r->style |= WS_VISIBLE;
    BringWindowToTop(w);
    ShowWindow(w, SW_SHOW);
  } else {
    r->style &= ~static_cast<uint32_t>(WS_VISIBLE);
    ShowWindow(w, SW_HIDE);
  }
  UpdateWindow(w);
  relink_tabs(e, r);
  if (r->borderStyle) fn_ctl_invalidate_border(r, 1);
}

// f is the first of four fields in a row: x, y, width, height. Unit 3 converts the horizontal
// values and 4 the vertical ones.
void fn_prop_move(RtEngineContext* e, FnCtlParams* r, uint16_t f) {
  FnCtlParams old = *r;
  r->x = FN_CONVERTUNITS(fn_prop_int(e, r, f), 3);
  r->y = FN_CONVERTUNITS(fn_prop_int(e, r, static_cast<uint16_t>(f + 1)), 4);
  r->width = FN_CONVERTUNITS(fn_prop_int(e, r, static_cast<uint16_t>(f + 2)), 3);
  r->height = FN_CONVERTUNITS(fn_prop_int(e, r, static_cast<uint16_t>(f + 3)), 4);
  // The copy still holds the old place, whose border must be invalidated as well as the new one; r
  // already has the new numbers.
  if (r->borderStyle) fn_ctl_invalidate_border(&old, 0);
  MoveWindow(r->window, r->x, r->y, r->width, r->height, TRUE);
  if (r->classId == OB_SYSCLS_PICTURE && (r->width != old.width || r->height != old.height)) {
    FN_OWNERINIT(r, e);
    repaint(r->window, TRUE);
  }
  if (r->borderStyle) fn_ctl_invalidate_border(r, 1);
}

// Only one of x, y, width and height comes from the field; its partner is taken from the real
// window, so a window the user has moved or sized keeps its current other value. Fields 2 to 5 are
// accepted, others change nothing.
void fn_prop_window_move(RtEngineContext* e, FnCtlParams* r, uint16_t field) {
  FnCtlParams old = *r;
  HWND w = r->window;
  RECT rc;
  GetWindowRect(w, &rc);
  uint16_t kind = fn_wndrec_get_word(w, FN_WR_KIND);
  if ((kind == 1 || kind == 5) && (field == 2 || field == 3)) {
    // SetWindowPos places a child relative to its parent's client area, so the screen rectangle is
    // converted for these two kinds. With left 150, right 350 and the parent's client origin at
    // 100, left becomes 50 and right 250. Right and bottom are computed first, as they need the
    // old left and top.
    POINT lt{rc.left, rc.top};
    ScreenToClient(GetParent(w), &lt);
    rc.right = static_cast<int16_t>(rc.right + lt.x - rc.left);
    rc.bottom = static_cast<int16_t>(rc.bottom + lt.y - rc.top);
    rc.left = lt.x;
    rc.top = lt.y;
  }
  int16_t v = fn_prop_int(e, r, field);
  bool move = field == 2 || field == 3;
  switch (field) {
    case 2: r->x = FN_CONVERTUNITS(v, 3); r->y = rc.top; break;
    case 3: r->y = FN_CONVERTUNITS(v, 4); r->x = rc.left; break;
    case 4: r->width = FN_CONVERTUNITS(v, 3); r->height = static_cast<int16_t>(rc.bottom - rc.top); break;
    case 5: r->height = FN_CONVERTUNITS(v, 4); r->width = static_cast<int16_t>(rc.right - rc.left); break;
    default: return;
  }
  bool changed = move ? (r->x != old.x || r->y != old.y) : (r->width != old.width || r->height != old.height);
  if (!changed) return;
  SetWindowPos(w, 0, r->x, r->y, r->width, r->height,
               SWP_NOZORDER | SWP_NOACTIVATE | (move ? SWP_NOSIZE : SWP_NOMOVE));
}

void fn_prop_enabled(RtEngineContext* e, FnCtlParams* r, uint16_t field) {
  int16_t v = fn_prop_int(e, r, field);
  HWND w = r->window;
  // The field says enabled, the style bit says disabled, hence the reversed test. It is set before
  // FN_OWNERINIT, which picks the enabled or disabled picture by r->style.
  r->style = with_bit(r->style, v == 0, WS_DISABLED);
  if (r->classId == OB_SYSCLS_PICTUREBUTTON) FN_OWNERINIT(r, e);
  if (!v) {
    // The focus is moved on before the window is disabled; a disabled window that kept it would
    // leave the keys without a receiver.
    HWND focus = GetFocus();
    HWND parent = GetParent(w);
    if ((!focus || focus == w) && parent) SetFocus(parent);
  }
  EnableWindow(w, v != 0);
  relink_tabs(e, r);
}

void fn_ctl_reload_font(RtEngineContext* e, FnCtlParams* r, uint16_t redraw) {
  fn_rescache_release(e, r->font);
  r->font = 0;
  // A height of -1 stands for no font of its own: the handle stays 0 and WM_SETFONT then selects
  // the system font.
  const LOGFONT* lf = reinterpret_cast<const LOGFONT*>(r->logFont);
  if (lf->lfHeight != -1) r->font = fn_rescache_get_font(e, r->logFont);
  SendMessage(r->window, WM_SETFONT, r->font, redraw);
}

void fn_ctl_reload_cursor(RtEngineContext* e, FnCtlParams* r) {
  fn_rescache_release(e, r->cursor);
  r->cursor = 0;
  if (r->pointerName) r->cursor = fn_rescache_get_cursor(e, r->window, r->pointerName);
}

void fn_ctl_reload_icon(RtEngineContext* e, FnCtlParams* r) {
  fn_rescache_release(e, r->icon);
  r->icon = 0;
  const char* name = nullptr;
  if (r->classId == OB_SYSCLS_GRID && r->classBlock) name = static_cast<FnGridBlock*>(r->classBlock)->iconName;
  if (r->classId == OB_SYSCLS_WINDOW && r->classBlock) name = static_cast<FnWindowBlock*>(r->classBlock)->iconName;
  if (name) r->icon = fn_rescache_get_icon(e, r->window, name);
}

void fn_prop_font(RtEngineContext* e, FnCtlParams* r) {
  fn_prop_refill(e, r);
  fn_ctl_reload_font(e, r, 1);
}

void fn_prop_style(RtEngineContext* e, FnCtlParams* r) {
  fn_prop_refill(e, r);
  HWND w = r->window;
  if (r->classId == OB_SYSCLS_WINDOW && fn_wndrec_get_word(w, FN_WR_KIND) == 5) {
    // Keeps some of the upper style bits and forces child, caption, sizing frame, system menu and
    // the minimise and maximise boxes, while popup is dropped. An upper word of 0x9000, popup and
    // visible, gives 0x1000 | 0x40CF = 0x50CF.
    uint32_t high = ((r->style >> 16) & 0x3F30u) | 0x40CFu;
    r->style = (high << 16) | (r->style & 0xFFFFu);
  }
  // A minimised or maximised window stays so: its state is not a field of
  // the style.
  uint32_t style = r->style;
  if (r->classId == OB_SYSCLS_WINDOW)
    style |= static_cast<uint32_t>(GetWindowLong(w, GWL_STYLE)) & (WS_MINIMIZE | WS_MAXIMIZE);
  SetWindowLong(w, GWL_STYLE, static_cast<LONG>(style));
  if (r->classId == OB_SYSCLS_GRID) call_module<void (*)(uint16_t, uint32_t)>("KVGRID.DLL", 8, w, r->style);
  // Windows keeps frame data cached after SetWindowLong; SWP_FRAMECHANGED makes it work out the
  // frame again for the new style.
  SetWindowPos(w, 0, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
  if (r->borderStyle) fn_ctl_invalidate_border(r, 1);
}

void fn_prop_icon(RtEngineContext* e, FnCtlParams* r) {
  fn_prop_refill(e, r);
  fn_ctl_reload_icon(e, r);
  if (IsIconic(r->window)) repaint(r->window, TRUE);
}

void fn_repaint_parent_backed(uint16_t window) {
  for (HWND c = GetWindow(window, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
    if (GetWindow(c, GW_OWNER)) continue;
    auto* r = static_cast<FnCtlParams*>(fn_ctldata_get(c, FN_CTLDATA_PARAMS));
    if (!r) continue;
    // Buttons are redrawn without erasing. A drop-down list box erases its background just in the
    // CBS_SIMPLE form, whose list is permanently open. Only direct children are visited.
    if (r->classId == OB_SYSCLS_COMMANDBUTTON || r->classId == OB_SYSCLS_PICTUREBUTTON)
      repaint(c, FALSE);
    else if (r->classId == OB_SYSCLS_DROPDOWNLISTBOX)
      repaint(c, (GetWindowLong(c, GWL_STYLE) & 3) == CBS_SIMPLE);
  }
}

void fn_prop_back_color(RtEngineContext* e, FnCtlParams* r, uint16_t field) {
  r->backColor = fn_prop_long(e, r, field);
  fn_ctl_make_bkbrush(e, r);
  if (r->classId == OB_SYSCLS_WINDOW || r->classId == OB_SYSCLS_USEROBJECT) fn_repaint_parent_backed(r->window);
  repaint(r->window, TRUE);
}

void fn_prop_border_style(RtEngineContext* e, FnCtlParams* r, uint16_t field) {
  r->borderStyle = static_cast<uint16_t>(fn_prop_int(e, r, field));
  // The low two bits of the style hold the combo box type. With WS_BORDER or CBS_DROPDOWNLIST the
  // redraw includes RDW_FRAME, because InvalidateRect covers only the client area and would leave
  // the frame as it was.
  bool dropdown_list = r->classId == OB_SYSCLS_DROPDOWNLISTBOX && (r->style & 3) == CBS_DROPDOWNLIST;
  if ((r->style & WS_BORDER) || dropdown_list)
    RedrawWindow(r->window, nullptr, 0, RDW_INVALIDATE | RDW_UPDATENOW | RDW_FRAME);
  else
    repaint(r->window, TRUE);
  fn_ctl_invalidate_border(r, 1);
}

void fn_prop_text(RtEngineContext* e, FnCtlParams* r, uint16_t field) {
  const char* s = fn_prop_string(e, r, field);
  HWND target = r->window;
  if (r->classId == OB_SYSCLS_DROPDOWNLISTBOX) {
    // Without an edit child the control can only show one of its items, so the entry beginning
    // with the text is selected, with -1 searching the whole list. r->text is left as it was in
    // that case.
    target = fn_find_child_by_class(r->window, "edit");
    if (!target) {
      SendMessage(r->window, CB_SELECTSTRING, static_cast<WPARAM>(-1),
                  static_cast<LPARAM>(reinterpret_cast<uintptr_t>(s)));
      return;
    }
  } else if (r->classId == OB_SYSCLS_EDITMASK) {
    call_module<void (*)(uint16_t, const char*)>("KVEXTCTL.DLL", 26, r->window, s);
    r->text = replaced_text(e, r->text, s);
    return;
  }
  r->text = replaced_text(e, r->text, s);
  SetWindowText(target, r->text);
  UpdateWindow(target);
}

void fn_prop_bring_to_top(RtEngineContext* e, FnCtlParams* r, uint16_t field) {
  int16_t v = fn_prop_int(e, r, field);
  r->bringToTop = static_cast<uint16_t>(v);
  SetWindowPos(r->window, v ? HWND_TOP : HWND_BOTTOM, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE);
}

void fn_picture_fit(RtEngineContext* e, FnCtlParams* r, uint16_t f) {
  if (!r || !r->classBlock) return;
  // The new flag is stored before FN_OWNERINIT, because fn_picture_init reads it from the block to
  // decide whether the image keeps its own size. An unchanged flag or an empty name ends the work
  // after the store.
  uint16_t v = static_cast<uint16_t>(fn_prop_int(e, r, f)), old = 0;
  const char* name = nullptr;
  int16_t offset = 0;
  if (r->classId == OB_SYSCLS_PICTURE) {
    auto* b = static_cast<FnPictureBlock*>(r->classBlock);
    old = b->fitToPicture;
    b->fitToPicture = v;
    name = b->fileName;
  } else if (r->classId == OB_SYSCLS_PICTUREBUTTON) {
    auto* b = static_cast<FnPicButtonBlock*>(r->classBlock);
    old = b->fitToPicture;
    b->fitToPicture = v;
    name = (r->style & WS_DISABLED) ? b->disabledPictureName : b->pictureName;
    // Three pixels on each side, the margin of fn_picbutton_area: a 32 by 32 image makes a 38 by
    // 38 button.
    offset = 6;
  } else {
    return;
  }
  if (!name || !*name || v == old) return;
  FN_OWNERINIT(r, e);
  OsImage* image = r->extraBlock ? *static_cast<OsImage**>(r->extraBlock) : nullptr;
  if (v && image)
    SetWindowPos(r->window, 0, 0, 0, static_cast<int16_t>(image->width + offset),
                 static_cast<int16_t>(image->height + offset), SWP_NOMOVE | SWP_NOZORDER);
  repaint(r->window, FALSE);
}

void fn_prop_drawobj_refresh(RtEngineContext* e, FnCtlParams* r, uint16_t field) {
  bool erase = field == 3 || field == 4 || (r->classId == OB_SYSCLS_ROUNDRECTANGLE && (field == 11 || field == 12));
  // Invalidated on both sides of the refill: first the area of the old shape, then that of the new
  // one, as either may lie outside the other.
  fn_drawobj_invalidate(r, erase);
  fn_prop_refill(e, r);
  fn_drawobj_invalidate(r, erase);
  if (r->window) UpdateWindow(r->window);
}

void fn_prop_drawobj_move(RtEngineContext* e, FnCtlParams* r, uint16_t f) {
  fn_drawobj_move(e, r, FN_CONVERTUNITS(fn_prop_int(e, r, f), 3),
                  FN_CONVERTUNITS(fn_prop_int(e, r, static_cast<uint16_t>(f + 1)), 4), 0);
}

void fn_prop_drawobj_resize(RtEngineContext* e, FnCtlParams* r, uint16_t f) {
  fn_drawobj_resize(e, r, FN_CONVERTUNITS(fn_prop_int(e, r, f), 3),
                    FN_CONVERTUNITS(fn_prop_int(e, r, static_cast<uint16_t>(f + 1)), 4), 0);
}

void fn_prop_drag_icon(RtEngineContext* e, FnCtlParams* r, uint16_t field) {
  // Only a running drag changes its cursor (the drag need not be this
  // control's): the old one goes, the new one is made from the name.
  FnContext* fn = fn_context(e);
  if (!fn || !fn->dragSource || !r) return;
  if (fn->dragCursor && !fn_rescache_release(e, fn->dragCursor)) DestroyCursor(fn->dragCursor);
  fn->dragCursor = fn_drag_cursor(e, r->window, fn_prop_string(e, r, field));
}

// A parent has one place for a cancel button, its FN_WR_CANCEL word. If A holds it and B is set,
// the word becomes B and A loses field 21 and its block's flag. Clearing B while A holds the place
// leaves the word at A.
void fn_prop_cancel(RtEngineContext* e, uint16_t button) {
  FnControlRec* rec = fn_ctl_find_by_hwnd(e, button);
  if (!rec || !rec->params) return;
  FnCtlParams* r = rec->params;
  HWND p = rec->parent;
  int16_t v = fn_prop_int(e, r, 21);
  // Both button classes are reached through FnButtonBlock, so the blocks of both must have cancel
  // at the same offset.
  auto* own = r->classId == OB_SYSCLS_COMMANDBUTTON || r->classId == OB_SYSCLS_PICTUREBUTTON
                  ? static_cast<FnButtonBlock*>(r->classBlock)
                  : nullptr;
  if (own) own->cancel = v ? 1 : 0;
  HWND held = fn_wndrec_get_word(p, FN_WR_CANCEL);
  if (v) {
    fn_wndrec_set_word(p, FN_WR_CANCEL, button);
    if (held && held != button) {
      if (FnControlRec* other = fn_ctl_find_by_hwnd(e, held)) {
        OB_SET_INT_FIELD(e->ob, OB_INST_SLOT(other->object), OB_INST_GROUP(other->object), 21, 0);
        if (other->params && other->params->classBlock &&
            (other->classId == OB_SYSCLS_COMMANDBUTTON || other->classId == OB_SYSCLS_PICTUREBUTTON))
          static_cast<FnButtonBlock*>(other->params->classBlock)->cancel = 0;
      }
    }
  } else if (held == button) {
    fn_wndrec_set_word(p, FN_WR_CANCEL, 0);
  }
}

void fn_prop_default(RtEngineContext* e, FnCtlParams* r) {
  int16_t v = fn_prop_int(e, r, 22);
  HWND w = r->window;
  HWND p = GetParent(w);
  if (v) {
    // FN_WR_DEFAULT names the parent's default button and FN_WR_DEFSTYLED the one that currently
    // shows the default style. They can differ, so the style is taken from the styled button, not
    // from the default one.
    HWND held = fn_wndrec_get_word(p, FN_WR_DEFAULT);
    HWND styled = fn_wndrec_get_word(p, FN_WR_DEFSTYLED);
    if (held && held != w && styled && styled != w) fn_defbutton_set(styled, 0);
    fn_wndrec_set_word(p, FN_WR_DEFAULT, w);
    fn_wndrec_set_word(p, FN_WR_DEFSTYLED, w);
  } else if (fn_wndrec_get_word(p, FN_WR_DEFSTYLED) == w) {
    // Only the button that shows the style gives the styled place up.
    fn_wndrec_set_word(p, FN_WR_DEFSTYLED, 0);
  }
  uint16_t on = v ? 1 : 0;
  if (r->classId == OB_SYSCLS_COMMANDBUTTON) {
    if (auto* b = static_cast<FnButtonBlock*>(r->classBlock)) b->isDefault = on;
    // The record's style and the window's are changed one by one, since the window's may hold bits
    // the record lacks. A style change draws nothing, hence the repaint at the end; a picture
    // button gets its thick frame there from isDefault.
    r->style = with_bit(r->style, on, BS_DEFPUSHBUTTON);
    uint32_t style = static_cast<uint32_t>(GetWindowLong(w, GWL_STYLE));
    style = with_bit(style, on, BS_DEFPUSHBUTTON);
    SetWindowLong(w, GWL_STYLE, static_cast<LONG>(style));
  } else if (r->classId == OB_SYSCLS_PICTUREBUTTON) {
    if (auto* b = static_cast<FnPicButtonBlock*>(r->classBlock)) b->isDefault = on;
  }
  repaint(w, FALSE);
}

void fn_prop_limit(RtEngineContext* e, FnCtlParams* r, uint16_t field) {
  int16_t n = fn_prop_int(e, r, field);
  if (r->classId == OB_SYSCLS_DROPDOWNLISTBOX) {
    if (auto* b = static_cast<FnDropDownBlock*>(r->classBlock)) b->limit = static_cast<uint16_t>(n);
    SendMessage(r->window, CB_LIMITTEXT, static_cast<WPARAM>(n), 0);
    return;
  }
  uint16_t limit = static_cast<uint16_t>(n);
  // The value is taken as unsigned and capped at 32768: a field of 100 stays 100, while -1 reads
  // as 65535 and becomes 32768. A drop-down list box, handled above, is not capped.
  if (limit > 0x8000u) limit = 0x8000u;
  if (r->classId == OB_SYSCLS_SINGLELINEEDIT && r->classBlock)
    static_cast<FnSingleEditBlock*>(r->classBlock)->limit = limit;
  else if ((r->classId == OB_SYSCLS_MULTILINEEDIT || r->classId == OB_SYSCLS_EDITMASK) && r->classBlock)
    static_cast<FnMultiEditBlock*>(r->classBlock)->limit = limit;
  SendMessage(r->window, EM_LIMITTEXT, limit, 0);
}

void fn_prop_scroll(RtEngineContext* e, FnCtlParams* r, uint16_t field) {
  auto* b = static_cast<FnScrollBlock*>(r->classBlock);
  if (!b) return;
  b->minimum = fn_prop_int(e, r, 12);
  b->maximum = fn_prop_int(e, r, 13);
  b->position = fn_prop_int(e, r, 14);
  if (field == 14)
    SetScrollPos(r->window, SB_CTL, b->position, TRUE);
  else
    SetScrollRange(r->window, SB_CTL, b->minimum, b->maximum, TRUE);
}

void fn_prop_checked(RtEngineContext* e, FnCtlParams* r, uint16_t field, uint16_t third) {
  int16_t v = fn_prop_int(e, r, field);
  if (r->classId == OB_SYSCLS_CHECKBOX && r->classBlock) {
    auto* b = static_cast<FnCheckBoxBlock*>(r->classBlock);
    if (third)
      b->thirdState = v ? 1 : 0;
    else
      b->checked = v ? 1 : 0;
  } else if (r->classId == OB_SYSCLS_RADIOBUTTON && r->classBlock) {
    static_cast<FnRadioBlock*>(r->classBlock)->checked = v ? 1 : 0;
  }
  if (r->classId == OB_SYSCLS_RADIOBUTTON && v) {
    FnRadioGroup* g = fn_radio_group(r);
    // CheckRadioButton checks this button and clears the others with ids from first to last. With
    // ids of -1 or no group, the button is only checked by itself below.
    if (g && g->first != -1 && g->last != -1) {
      CheckRadioButton(GetParent(r->window), g->first, g->last, static_cast<int16_t>(GetWindowWord(r->window, GWW_ID)));
      return;
    }
  }
  WPARAM state = v == 0 ? 0 : third ? 2 : 1;
  SendMessage(r->window, BM_SETCHECK, state, 0);
}

// Copies the item texts, replacing what the new list holds; selection and item data are not
// carried over. The message set is chosen from the old class, so both windows must be of the same
// kind.
void fn_copy_list_items(RtEngineContext* e, const FnCtlParams* old, uint16_t n) {
  bool combo = old->classId == OB_SYSCLS_DROPDOWNLISTBOX;
  UINT count_msg = combo ? CB_GETCOUNT : LB_GETCOUNT, reset = combo ? CB_RESETCONTENT : LB_RESETCONTENT;
  UINT length_msg = combo ? CB_GETLBTEXTLEN : LB_GETTEXTLEN, text_msg = combo ? CB_GETLBTEXT : LB_GETTEXT;
  UINT add = combo ? CB_ADDSTRING : LB_ADDSTRING;
  HWND o = old->window;
  int32_t count = static_cast<int16_t>(SendMessage(o, count_msg, 0, 0));
  SendMessage(n, reset, 0, 0);
  StgContext* stg = e->ob->storage;
  for (int32_t i = 0; i < count; ++i) {
    int32_t length = static_cast<int16_t>(SendMessage(o, length_msg, static_cast<WPARAM>(i), 0));
    // An item whose length is an error is carried over empty.
    if (length < 0) length = 0;
    auto* text = static_cast<char*>(KVSTG_ALLOC(stg, static_cast<uint32_t>(length) + 1, 0));
    if (!text) return;
    text[0] = 0;
    if (length > 0) {
      int32_t got = static_cast<int16_t>(
          SendMessage(o, text_msg, static_cast<WPARAM>(i), static_cast<LPARAM>(reinterpret_cast<uintptr_t>(text))));
      // An answer outside 0 to length counts as failed and empties the text; the item is still
      // added, so the number of items stays the same.
      if (got < 0 || got > length) text[0] = 0;
      text[length] = 0;
    }
    SendMessage(n, add, 0, static_cast<LPARAM>(reinterpret_cast<uintptr_t>(text)));
    KVSTG_FREE(stg, text);
  }
}

void fn_wndrec_replace_focus(RtEngineContext* e, uint16_t old_window, uint16_t new_window) {
  FnContext* fn = fn_context(e);
  HWND active = fn ? fn->activeWindow : 0;
  if (!active || !IsWindow(active) || fn_wndrec_get_word(active, FN_WR_KIND) != 4) return;
  HWND client = GetDlgItem(active, FN_MDICLIENT_ID);
  // Each child of the MDI client remembers its focus window; one that still named the old window
  // would hold the handle of a destroyed window.
  for (HWND c = client ? GetWindow(client, GW_CHILD) : 0; c; c = GetWindow(c, GW_HWNDNEXT))
    if (!GetWindow(c, GW_OWNER) && fn_wndrec_get_word(c, FN_WR_FOCUS) == old_window)
      fn_wndrec_set_word(c, FN_WR_FOCUS, new_window);
}

// Builds the replacement in a second record n and changes r only once the new window exists, so a
// failure leaves the control as it was. r keeps its address throughout: at the end the contents of
// n are copied into it, and holders of the pointer go on unchanged.
void fn_prop_recreate(RtEngineContext* e, FnCtlParams* r) {
  StgContext* stg = e->ob->storage;
  HWND old_window = r->window;
  // Only controls are re-created: script windows, MDI clients and drawing
  // objects never are.
  if (r->classId == OB_SYSCLS_WINDOW || r->classId == OB_SYSCLS_MDICLIENT || r->classId == OB_SYSCLS_LINE ||
      r->classId == OB_SYSCLS_OVAL || r->classId == OB_SYSCLS_RECTANGLE || r->classId == OB_SYSCLS_ROUNDRECTANGLE)
    return;
  if (!old_window || !IsWindow(old_window)) return;
  // 1-2. A new record with the object's current fields; the old window
  // handle and cached resources still in it, nothing else shared.
  auto* n = static_cast<FnCtlParams*>(KVSTG_ALLOC(stg, sizeof(FnCtlParams), 0));
  if (!n) return;
  memcpy(n, r, sizeof *n);
  // The copied pointers are nulled because they still belong to r; freeing n after a failure would
  // otherwise free the strings of the live control.
  n->className = nullptr;
  n->tag = n->text = n->pointerName = n->dragIconName = nullptr;
  n->classBlock = nullptr;
  n->extraBlock = nullptr;
  HWND focus = GetFocus();
  HWND parent = GetParent(old_window);
  fn_ctlparams_fill(e->ob, n);
  // 3. Created hidden.
  uint32_t style = n->style;
  n->style &= ~static_cast<uint32_t>(WS_VISIBLE);
  // 4.
  if (r->borderStyle) fn_ctl_invalidate_border(r, 0);
  // 5. The old window and record stay when the new window cannot be made.
  if (FN_CTLCREATE(e, n, parent) != 1 || !n->window || n->window == old_window) {
    // n->window began as a copy of the old handle, so only a window that differs from it may be
    // destroyed.
    if (n->window && n->window != old_window && IsWindow(n->window)) DestroyWindow(n->window);
    n->window = 0;
    fn_ctlparams_free(e->ob, n);
    KVSTG_FREE(stg, n);
    return;
  }
  HWND new_window = n->window;
  n->style = style;  // 6.
  fn_ctl_unsubclass(e, r);  // 7.
  if (r->classId == OB_SYSCLS_LISTBOX || r->classId == OB_SYSCLS_DROPDOWNLISTBOX)
    fn_copy_list_items(e, r, new_window);  // 8.
  // 9. Directly behind the old window in the z-order.
  SetWindowPos(new_window, old_window, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOREDRAW | SWP_NOACTIVATE);
  // 10.
  HANDLE data = GetProp(old_window, "CTLDATA");
  uint16_t id = GetWindowWord(old_window, GWW_ID);
  auto* rec = static_cast<FnControlRec*>(fn_ctldata_get(old_window, FN_CTLDATA_RECORD));
  // The property's handle goes on to the new window, so it is taken off before the old window is
  // destroyed.
  RemoveProp(old_window, "CTLDATA");
  // 11. The old record's own strings and blocks, the old window and its
  // local heap.
  HANDLE heap = fn_ctl_heap_take(old_window);
  // The old strings and blocks have to go before the copy at step 14 overwrites their pointers in
  // r.
  fn_ctlparams_free(e->ob, r);
  if (IsWindow(old_window)) DestroyWindow(old_window);
  if (heap) GlobalFree(heap);
  // 12-13.
  fn_wndrec_replace_focus(e, old_window, new_window);
  if (focus == old_window) {
    SetFocus(new_window);
    fn_wndrec_note_focus(new_window);
  }
  // 14. The record keeps its place; the new record's block goes.
  if (rec) rec->window = new_window;
  memcpy(r, n, sizeof *r);
  // After the copy r owns the strings and blocks of n, so only the bare record is freed, not its
  // contents.
  KVSTG_FREE(stg, n);
  // 15-16.
  if (data) SetProp(new_window, "CTLDATA", data);
  // The control keeps its id, by which CheckRadioButton and other id lookups in the parent address
  // it.
  SetWindowWord(new_window, GWW_ID, id);
  fn_ctl_subclass(e, r);
  // 17-18.
  if (style & WS_VISIBLE) {
    ShowWindow(new_window, SW_SHOW);
    UpdateWindow(new_window);
  }
  relink_tabs(e, r);
  // The refill left a radio button without its group record: the parent's
  // groups are made again, as after a move.
  if (r->classId == OB_SYSCLS_RADIOBUTTON && parent) fn_group_order(parent);
}

// Builds "class.field", such as "w_main.title", for error 526. The text is cut at 255 characters
// plus its end; without field information it is the class name alone.
void fn_prop_not_supported(RtEngineContext* e, ObInstId object, uint16_t field) {
  char argument[256];
  argument[0] = 0;
  const char* cls = OB_GET_OBINST_CLASS_NAME(e->ob, object);
  strncat(argument, cls ? cls : "", 255);
  uint16_t count = 0;
  ObVarInfo* info = OB_GET_OBINST_FIELD_INFO(e->ob, object, &count);
  if (info && field < count) {
    const char* name = nullptr;
    // The entry whose index equals the field is looked for first; only without a named match is
    // the field used as a position in the array.
    for (uint16_t i = 0; i < count && !name; ++i)
      if (info[i].index == field) name = info[i].name;
    if (!name) name = info[field].name;
    size_t used = strlen(argument);
    if (used < 255) strncat(argument, ".", 255 - used);
    used = strlen(argument);
    if (used < 255) strncat(argument, name ? name : "", 255 - used);
  }
  _RT_FORMATTED_ERROR(e, 526, argument);
  if (info) OB_FREE_MEMORY(e->ob, info);
}

}  // extern "C"
