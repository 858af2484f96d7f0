// Control creation records: the readers that fill an FnCtlParams from a
// window, user object or control object, the records of all controls of a
// window or user object (built without windows), and their release.
//
// A field number beyond the instance's cells reads as 0 (a null string)
// rather than past the cells.
//
// Built so far, for the records that the executable build reads: the common
// members of every class (class id, object, Windows class name, tag, text,
// visible and enabled bits, geometry in runtime units, tab order, drag trio,
// pointer name, colours where the class keeps them) and the class blocks of
// the window, the grid control, the picture, the picture button and the user
// object.  Position conversion to pixels, fonts and the class blocks of the
// other classes come with the window runtime.
#include "fn/fnctlparm.h"

#include <string.h>

#include "fn/fnexports.h"
#include "ob/obappl.h"
#include "ob/obcomplx.h"
#include "ob/objapi.h"
#include "ob/obsyscls.h"
#include "rt/rtengine.h"
#include "win16/controls.h"
#include "win16/window.h"

namespace {

struct FnCells {
  ObContext* ctx;
  int16_t group;
  int16_t slot;
  OtValue* cells;
  uint16_t count;  // cells of the instance: a field beyond them reads as 0 / null
  bool has(uint16_t n) const { return cells && n < count; }
  uint16_t word(uint16_t n) const { return has(n) ? cells[n].data.w[0] : 0; }
  uint32_t dword(uint16_t n) const { return has(n) ? cells[n].data.u32 : 0; }
  const char* text(uint16_t n) const {
    return has(n) ? static_cast<const char*>(OB_GET_PTR_VALUE(ctx, &cells[n], group)) : nullptr;
  }
};

StgContext* fn_storage(ObContext* ctx) { return ctx->storage; }

void* fn_block(ObContext* ctx, uint32_t bytes) {
  void* p = KVSTG_ALLOC(fn_storage(ctx), bytes, 0);
  if (p) memset(p, 0, bytes);
  return p;
}

char* fn_dup(ObContext* ctx, const char* s) {
  if (!s) return nullptr;
  size_t n = strlen(s) + 1;
  auto* p = static_cast<char*>(KVSTG_ALLOC(fn_storage(ctx), static_cast<uint32_t>(n), 0));
  if (p) memcpy(p, s, n);
  return p;
}

const char* fn_or(const char* s, const char* fallback) { return s && *s ? s : fallback; }

const char* fn_pointer(const char* s) { return s && *s ? s : nullptr; }

void fn_bit(FnCtlParams* r, uint16_t on, uint32_t bits) {
  if (on) r->style |= bits;
}

// The seven frame fields of windows and grid controls from field `first`:
// control menu, minimize box, maximize box, scroll bars, resizable, border.
void fn_frame_bits(const FnCells& c, FnCtlParams* r, uint16_t first) {
  static const uint32_t kBits[] = {WS_SYSMENU, WS_MINIMIZEBOX, WS_MAXIMIZEBOX, WS_HSCROLL,
                                   WS_VSCROLL, WS_THICKFRAME,  WS_BORDER};
  for (uint16_t i = 0; i < 7; ++i) fn_bit(r, c.word(static_cast<uint16_t>(first + i)), kBits[i]);
}

// Fields 0-9 of controls: tag, visible, geometry, tab order, drag trio.
// Fields 0-5 of windows and controls: tag, visible, geometry (runtime units).
void fn_tag_geometry(const FnCells& c, FnCtlParams* r) {
  r->tag = c.text(0);
  fn_bit(r, c.word(1), WS_VISIBLE);
  r->x = static_cast<int16_t>(c.word(2));
  r->y = static_cast<int16_t>(c.word(3));
  r->width = static_cast<int16_t>(c.word(4));
  r->height = static_cast<int16_t>(c.word(5));
}

void fn_common(const FnCells& c, FnCtlParams* r) {
  fn_tag_geometry(c, r);
  r->tabOrder = c.word(6);
  r->dragIconName = fn_or(c.text(7), "none!");
  r->dragAuto = c.word(8);
  r->bringToTop = c.word(9);
}

// The start of every control's record: its Windows class, base style,
// fields 0-9 and the enabled field (disabled when 0).
void fn_control(const FnCells& c, FnCtlParams* r, const char* cls, uint32_t style, uint16_t enabled) {
  r->className = fn_dup(c.ctx, cls);
  r->style = style;
  fn_common(c, r);
  fn_bit(r, c.word(enabled) == 0, WS_DISABLED);
}

void fn_build_window(const FnCells& c, FnCtlParams* r) {
  auto* b = static_cast<FnWindowBlock*>(fn_block(c.ctx, sizeof(FnWindowBlock)));
  fn_tag_geometry(c, r);
  fn_bit(r, c.word(6) == 0, WS_DISABLED);
  fn_bit(r, c.word(7), WS_CAPTION);
  r->text = c.text(8);
  fn_frame_bits(c, r, 11);
  uint16_t type = c.word(18);
  const char* cls = "FNWND040";
  r->style |= WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
  if (type == 1) {
    r->style |= WS_CHILD;
  } else if (type == 2 || type == 3) {
    r->style |= WS_POPUP;
    cls = "FNWNS040";
  } else if (type == 4 || type == 5) {
    cls = "FNWNR040";
  }
  r->className = fn_dup(c.ctx, cls);
  r->backColor = c.dword(21);
  r->pointerName = fn_pointer(c.text(23));
  r->bringToTop = c.word(28);
  if (b) {
    b->menuName = c.text(9);
    b->windowType = type;
    b->windowState = c.word(19);
    b->iconName = fn_or(c.text(22), "application!");
    for (uint16_t i = 0; i < 4; ++i) b->scrollSetup[i] = c.word(static_cast<uint16_t>(24 + i));
  }
  r->classBlock = b;
}

void fn_build_grid(const FnCells& c, FnCtlParams* r) {
  auto* b = static_cast<FnGridBlock*>(fn_block(c.ctx, sizeof(FnGridBlock)));
  fn_control(c, r, "kvgv040", WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 10);
  fn_bit(r, c.word(11), WS_CAPTION);
  r->text = c.text(12);
  fn_frame_bits(c, r, 14);
  fn_bit(r, c.word(22), 0x0001u);
  fn_bit(r, c.word(23), 0x0002u);
  r->borderStyle = c.word(24);
  if (b) {
    b->gridObjectName = c.text(13);
    b->iconName = fn_or(c.text(21), "application!");
  }
  r->classBlock = b;
}

void fn_build_picture(const FnCells& c, FnCtlParams* r) {
  auto* b = static_cast<FnPictureBlock*>(fn_block(c.ctx, sizeof(FnPictureBlock)));
  fn_control(c, r, "button", WS_CHILD | WS_CLIPSIBLINGS | BS_OWNERDRAW, 11);
  r->pointerName = fn_pointer(c.text(10));
  fn_bit(r, c.word(15), WS_BORDER);
  r->borderStyle = c.word(16);
  if (b) {
    b->fitToPicture = c.word(12);
    b->fileName = c.text(13);
    b->invert = c.word(14);
    b->focusRect = c.word(17);
  }
  r->classBlock = b;
  r->extraBlock = fn_block(c.ctx, 4);  // the image, made by owner initialisation
}

void fn_build_button(const FnCells& c, FnCtlParams* r, bool picture) {
  fn_control(c, r, "button", WS_CHILD | WS_CLIPSIBLINGS, 19);
  r->pointerName = fn_pointer(c.text(18));
  r->text = c.text(20);
  fn_bit(r, c.word(22), BS_DEFPUSHBUTTON);
  if (!picture) {
    auto* b = static_cast<uint16_t*>(fn_block(c.ctx, 4));
    if (b) {
      b[0] = c.word(21);
      b[1] = c.word(22) ? 1 : 0;
    }
    r->classBlock = b;
    return;
  }
  r->style = (r->style & ~0x000Fu) | BS_OWNERDRAW;
  auto* b = static_cast<FnPicButtonBlock*>(fn_block(c.ctx, sizeof(FnPicButtonBlock)));
  if (b) {
    b->cancel = c.word(21);
    b->isDefault = c.word(22) ? 1 : 0;
    b->fitToPicture = c.word(23);
    b->pictureName = c.text(24);
    b->disabledPictureName = c.text(25);
    b->hTextAlign = c.word(26);
    b->vTextAlign = c.word(27);
  }
  r->classBlock = b;
  r->extraBlock = fn_block(c.ctx, 4);
}

void fn_build_user_object(const FnCells& c, FnCtlParams* r) {
  auto* b = static_cast<FnUserObjectBlock*>(fn_block(c.ctx, sizeof(FnUserObjectBlock)));
  uint16_t kind = c.word(14);
  if (kind == 0) {
    fn_control(c, r, "FNUDO040", WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 10);
  } else {
    fn_control(c, r, c.text(18), kind == 2 ? (WS_CHILD | WS_CLIPSIBLINGS | WS_TABSTOP | c.dword(21)) : c.dword(21), 10);
    r->text = c.text(20);
  }
  fn_bit(r, c.word(11), WS_HSCROLL);
  fn_bit(r, c.word(12), WS_VSCROLL);
  fn_bit(r, c.word(13), WS_BORDER);
  r->backColor = c.dword(16);
  r->pointerName = fn_pointer(c.text(17));
  r->borderStyle = c.word(26);
  if (b) {
    b->kind = kind;
    if (kind != 0) {
      b->uoClassName = c.text(18);
      b->libraryName = c.text(19);
    } else {
      for (uint16_t i = 0; i < 4; ++i) b->customWords[i] = c.word(static_cast<uint16_t>(22 + i));
    }
  }
  r->classBlock = b;
  r->extraBlock = fn_block(c.ctx, 14);  // module, saved procedure, VBX library and control
}

// The remaining classes with a builder: common members only.
void fn_build_other(const FnCells& c, FnCtlParams* r) {
  uint16_t id = r->classId;
  const char* cls = "button";
  switch (id) {
    case OB_SYSCLS_DROPDOWNLISTBOX: cls = "combobox"; break;
    case OB_SYSCLS_HSCROLLBAR:
    case OB_SYSCLS_VSCROLLBAR: cls = "scrollbar"; break;
    case OB_SYSCLS_LISTBOX: cls = "listbox"; break;
    case OB_SYSCLS_MDICLIENT: cls = "mdiclient"; break;
    case OB_SYSCLS_MULTILINEEDIT:
    case OB_SYSCLS_SINGLELINEEDIT: cls = "edit"; break;
    case OB_SYSCLS_EDITMASK: cls = "KVEDIT040"; break;
    case OB_SYSCLS_LINE:
    case OB_SYSCLS_OVAL:
    case OB_SYSCLS_RECTANGLE:
    case OB_SYSCLS_ROUNDRECTANGLE: cls = nullptr; break;
    default: break;
  }
  r->className = fn_dup(c.ctx, cls);
  if (id == OB_SYSCLS_MDICLIENT) {
    r->tag = c.text(0);
    r->backColor = c.dword(6);
    r->bringToTop = c.word(8);
    return;
  }
  if (!cls) {  // drawing objects
    r->tag = c.text(0);
    fn_bit(r, c.word(1), WS_VISIBLE);
    return;
  }
  r->style = WS_CHILD | WS_CLIPSIBLINGS;
  fn_common(c, r);
  switch (id) {
    case OB_SYSCLS_GRAPH:
    case OB_SYSCLS_HSCROLLBAR:
    case OB_SYSCLS_VSCROLLBAR: r->pointerName = fn_pointer(c.text(10)); break;
    case OB_SYSCLS_OLECONTROL: r->pointerName = fn_pointer(c.text(16)); break;
    default:  // controls with text
      r->pointerName = fn_pointer(c.text(18));
      if (id != OB_SYSCLS_COMMANDBUTTON) {
        r->textColor = c.dword(19);
        r->backColor = c.dword(20);
        fn_bit(r, c.word(21) == 0, WS_DISABLED);
        if (id != OB_SYSCLS_LISTBOX) r->text = c.text(22);
      }
      break;
  }
}

bool fn_has_builder(uint16_t id) {
  if (id < OB_SYSCLS_GRID || id > OB_SYSCLS_PICTUREBUTTON) return false;
  if (id >= 0x4056 && id <= 0x4064) return false;  // 16470-16484
  return id != OB_SYSCLS_MENU && id != 0x4073;     // 16496, 16499
}

}  // namespace

extern "C" {

int16_t fn_ctlparams_fill(ObContext* ctx, FnCtlParams* r) {
  if (!ctx || !r || !fn_has_builder(r->classId)) return 0;
  FnCells c{ctx, OB_INST_GROUP(r->object), static_cast<int16_t>(r->object >> 16), nullptr, 0};
  c.cells = ob_get_instance_data(&c.count, ctx, c.slot, c.group);
  switch (r->classId) {
    case OB_SYSCLS_WINDOW: fn_build_window(c, r); break;
    case OB_SYSCLS_GRID: fn_build_grid(c, r); break;
    case OB_SYSCLS_PICTURE: fn_build_picture(c, r); break;
    case OB_SYSCLS_COMMANDBUTTON: fn_build_button(c, r, false); break;
    case OB_SYSCLS_PICTUREBUTTON: fn_build_button(c, r, true); break;
    case OB_SYSCLS_USEROBJECT: fn_build_user_object(c, r); break;
    default: fn_build_other(c, r); break;
  }
  return 1;
}

int16_t fn_ctlparams_build(ObContext* ctx, ObInstId object, uint16_t class_id, FnCtlParams* r) {
  if (!r) return 0;
  memset(r, 0, sizeof *r);
  r->classId = class_id;
  r->object = object;
  return fn_ctlparams_fill(ctx, r);
}

int16_t FN_FIELDGETCTL(ObContext* ctx, ObInstId inst, uint16_t system_class, void* params) {
  return fn_ctlparams_build(ctx, inst, system_class, static_cast<FnCtlParams*>(params));
}

int16_t FN_FIELDGETUO(ObContext* ctx, ObInstId inst, void* params) {
  return fn_ctlparams_build(ctx, inst, OB_SYSCLS_USEROBJECT, static_cast<FnCtlParams*>(params));
}

int16_t FN_FIELDGETWN(ObContext* ctx, ObInstId inst, void* params) {
  return fn_ctlparams_build(ctx, inst, OB_SYSCLS_WINDOW, static_cast<FnCtlParams*>(params));
}

void fn_ctlparams_free(ObContext* ctx, FnCtlParams* r) {
  if (!ctx || !r) return;
  if (r->className) KVSTG_FREE(ctx->storage, r->className);
  if (r->classBlock) KVSTG_FREE(ctx->storage, r->classBlock);
  if (r->extraBlock) KVSTG_FREE(ctx->storage, r->extraBlock);
  r->className = nullptr;
  r->classBlock = nullptr;
  r->extraBlock = nullptr;
}

void FN_CTLFREE(RtEngineContext* engine, void* params) {
  auto* r = static_cast<FnCtlParams*>(params);
  if (!engine || !r) return;
  r->brush = r->cursor = r->font = r->icon = 0;  // a record only built holds no cached resource
  fn_ctlparams_free(engine->ob, r);
}

void FN_CTLFREEALL(RtEngineContext* engine, void* first) {
  auto* r = static_cast<FnCtlParams*>(first);
  if (!engine || r == FN_CTL_FAILED) return;
  while (r) {
    FnCtlParams* next = r->next;
    FN_CTLFREE(engine, r);
    KVSTG_FREE(engine->ob->storage, r);
    r = next;
  }
}

void* FN_CTLCREATEALL(RtEngineContext* engine, ObInstId inst, uint16_t parent) {
  ObContext* ctx = engine ? engine->ob : nullptr;
  if (!ctx) return FN_CTL_FAILED;
  // Windows are created by the window runtime; without a parent only the
  // records are built.
  if (parent != 0) return FN_CTL_FAILED;
  int16_t group = OB_INST_GROUP(inst), slot = static_cast<int16_t>(inst >> 16);
  uint16_t sysclass = OB_GET_SYSTEM_CLASS(ctx, OB_GET_OBINST_CLASS_HNDL(ctx, inst));
  uint16_t field = sysclass == OB_SYSCLS_USEROBJECT ? 15 : 20;
  uint32_t count = 0;
  void* items = OB_GET_ARRAY_FIELD(ctx, slot, group, field, &count);
  FnCtlParams *first = nullptr, *last = nullptr;
  for (uint32_t i = 1; items && i <= count; ++i) {
    OtValue* item = OB_ARRAY_ITEM(ctx, items, i);
    ObInstId child = item ? OB_INST_ID(item->data.s[0], item->data.s[1]) : OB_INST_ID(OB_NO_GROUP, -1);
    uint16_t cls = item ? OB_GET_SYSTEM_CLASS(ctx, OB_GET_OBINST_CLASS_HNDL(ctx, child)) : OB_NO_CLASS;
    auto* r = static_cast<FnCtlParams*>(fn_block(ctx, sizeof(FnCtlParams)));
    if (!r || !fn_ctlparams_build(ctx, child, cls, r)) {
      if (r) KVSTG_FREE(ctx->storage, r);
      FN_CTLFREEALL(engine, first);
      return FN_CTL_FAILED;
    }
    if (!first) first = r;
    else last->next = r;
    last = r;
  }
  return first;
}

}  // extern "C"
