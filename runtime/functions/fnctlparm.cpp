// Creation records: the readers that fill an FnCtlParams from a window, user
// object or control object (one builder per system class), the menu item
// reader, the application string reader, the blank-menu rule of windows and
// the release of what a record owns.
//
// A field number beyond the instance's cells reads as 0 (a null string)
// rather than past the cells.
#include "fn/fnctlparm.h"

#include <math.h>
#include <string.h>

#include "fn/fncontext.h"
#include "fn/fnctlcreate.h"
#include "fn/fnexports.h"
#include "fn/fnlibinit.h"
#include "fn/fnuserobj.h"
#include "kvutil/osimage.h"
#include "ob/obappl.h"
#include "ob/obcomplx.h"
#include "ob/obinst.h"
#include "ob/objapi.h"
#include "ob/obsyscls.h"
#include "rt/rtengine.h"
#include "vbx/vbxhost.h"
#include "win16/controls.h"
#include "win16/gdi.h"
#include "win16/listctl.h"
#include "win16/menu.h"
#include "win16/module.h"
#include "win16/window.h"

namespace {

// An instance id packs a group and a slot, and slot -1 means no object whatever the group says.
// That is why fn_window_drop_blank_menu can store an id that keeps the menu's group and still
// reads as empty.
bool fn_no_object(ObInstId id) { return OB_INST_SLOT(id) == -1; }

// A view of one instance's cells, passed by reference through the builders. It owns nothing: the
// strings it hands out belong to the instance, so a record that keeps one must copy it.
struct FnCells {
  ObContext* ctx;
  int16_t group;
  int16_t slot;
  OtValue* cells;
  uint16_t count;  // cells of the instance: a field beyond them reads as 0 / null

  // For an id without an object, cells stays null and count 0. The readers below then give 0 or
  // null, so a builder runs to its end on such an id and needs no test of its own.
  static FnCells of(ObContext* ctx, ObInstId id) {
    FnCells c{ctx, OB_INST_GROUP(id), OB_INST_SLOT(id), nullptr, 0};
    if (!fn_no_object(id)) c.cells = ob_get_instance_data(&c.count, ctx, c.slot, c.group);
    return c;
  }
  bool has(uint16_t n) const { return cells && n < count; }
  // A field beyond the cells counts as null too, so callers need not test has() first.
  bool null(uint16_t n) const { return !has(n) || (cells[n].flags & OT_FLAG_NULL); }
  // The raw word is returned without a look at the null flag, unlike number() and object(). A
  // caller that must tell null from 0 has to ask null() itself.
  uint16_t word(uint16_t n) const { return has(n) ? cells[n].data.w[0] : 0; }
  int16_t sword(uint16_t n) const { return static_cast<int16_t>(word(n)); }
  uint32_t dword(uint16_t n) const { return has(n) ? cells[n].data.u32 : 0; }
  const char* text(uint16_t n) const {
    return has(n) ? static_cast<const char*>(OB_GET_PTR_VALUE(ctx, &cells[n], group)) : nullptr;
  }
  // A double does not sit in the cell itself but is reached through a pointer value, so both a
  // null field and a null pointer have to end as 0.
  double number(uint16_t n) const {
    if (null(n)) return 0;
    auto* p = static_cast<const double*>(OB_GET_PTR_VALUE(ctx, &cells[n], group));
    return p ? *p : 0;
  }
  // A null or absent field becomes an id with slot -1, which fn_no_object recognises. Plain 0
  // would not do, as its slot need not be -1.
  ObInstId object(uint16_t n) const { return has(n) && !null(n) ? cells[n].data.u32 : OB_INST_ID(OB_NO_GROUP, -1); }
};

StgContext* fn_storage(ObContext* ctx) { return ctx->storage; }

// The zero fill is relied on elsewhere: fn_items gets its terminator from it, and pointers that a
// builder does not set can go to fn_free. The result is null when the allocation fails, so callers
// test it.
void* fn_block(ObContext* ctx, uint32_t bytes) {
  void* p = KVSTG_ALLOC(fn_storage(ctx), bytes, 0);
  if (p) memset(p, 0, bytes);
  return p;
}

// No constructor runs here and fn_free runs no destructor, so T has to be a plain struct for which
// all zero bytes is a valid start.
template <typename T>
T* fn_new(ObContext* ctx) {
  return static_cast<T*>(fn_block(ctx, sizeof(T)));
}

// Null stays null, so an absent string remains distinct from an empty one. The copy comes from the
// context's storage and must go back through fn_free with the same context.
char* fn_dup(ObContext* ctx, const char* s) { return s ? KVSTG_STRDUP(fn_storage(ctx), s, 0) : nullptr; }

// Null is ignored, which lets a partly filled record be released by the same code as a full one.
void fn_free(ObContext* ctx, const void* p) {
  if (p) KVSTG_FREE(fn_storage(ctx), const_cast<void*>(p));
}

// The field's string as the record keeps it: a copy, `fallback` (copied)
// when null or empty, or null when empty and no fallback.
char* fn_copy(const FnCells& c, uint16_t n, const char* fallback = nullptr) {
  const char* s = c.text(n);
  if (s && *s) return fn_dup(c.ctx, s);
  return fallback ? fn_dup(c.ctx, fallback) : nullptr;
}

// A string that is kept even when empty (a title, a text).
char* fn_copy_text(const FnCells& c, uint16_t n) { return fn_dup(c.ctx, c.text(n)); }

// Bits are set and never cleared, so a bit in the class's base style survives a field of 0.
// Several callers pass an inverted test, such as "enabled is 0" for WS_DISABLED.
void fn_bit(FnCtlParams* r, bool on, uint32_t bits) {
  if (on) r->style |= bits;
}

// The two axes convert with different codes, so x and widths must go through this function and y
// and heights through fn_px_v.
int16_t fn_px_h(int16_t units) { return FN_CONVERTUNITS(units, 3); }
int16_t fn_px_v(int16_t units) { return FN_CONVERTUNITS(units, 4); }

// Fields first..first+3: x, y, width, height in runtime units, to pixels.
void fn_geometry(const FnCells& c, FnCtlParams* r, uint16_t first) {
  r->x = fn_px_h(c.sword(first));
  r->y = fn_px_v(c.sword(static_cast<uint16_t>(first + 1)));
  r->width = fn_px_h(c.sword(static_cast<uint16_t>(first + 2)));
  r->height = fn_px_v(c.sword(static_cast<uint16_t>(first + 3)));
}

// The eight font fields from n into a LOGFONT.
void fn_font(const FnCells& c, uint8_t* out, uint16_t n) {
  LOGFONT lf;
  // The comparison with kZero further down covers the whole structure, so bytes that no field
  // sets, including the tail of the face name, must start as 0.
  memset(&lf, 0, sizeof lf);
  lf.lfHeight = c.sword(n);
  lf.lfWeight = c.sword(static_cast<uint16_t>(n + 1));
  lf.lfCharSet = static_cast<BYTE>(c.word(static_cast<uint16_t>(n + 2)));
  uint16_t pitch = c.word(static_cast<uint16_t>(n + 3)), family = c.word(static_cast<uint16_t>(n + 4));
  // The pitch fills the low bits and the family the high four; values outside the known ranges
  // give 0. Pitch 2 with family 2 gives 2 | 0x20 = 0x22, while pitch 3 with family 6 gives 0.
  lf.lfPitchAndFamily = static_cast<BYTE>((pitch == 1 ? 1 : pitch == 2 ? 2 : 0) | (family >= 1 && family <= 5 ? family << 4 : 0));
  if (const char* face = c.text(static_cast<uint16_t>(n + 5))) {
    // The face name array holds 32 characters. strncpy adds no terminator when the name has 31 or
    // more, so the last position is closed by hand.
    strncpy(lf.lfFaceName, face, 31);
    lf.lfFaceName[31] = 0;
  }
  lf.lfItalic = static_cast<BYTE>(c.word(static_cast<uint16_t>(n + 6)));
  lf.lfUnderline = static_cast<BYTE>(c.word(static_cast<uint16_t>(n + 7)));
  static const uint8_t kZero[sizeof(LOGFONT)] = {};
  // A font whose fields are all 0 gets height -1 and keeps its empty face name. The test has to
  // come before the "System" default, since a filled-in face would make the structure non-zero. A
  // font with some field set but no face gets "System".
  if (memcmp(&lf, kZero, sizeof lf) == 0) lf.lfHeight = -1;
  else if (!lf.lfFaceName[0]) strcpy(lf.lfFaceName, "System");
  memcpy(out, &lf, sizeof lf);
}

// A string array field as a null-terminated array of copies; null when empty
// or one empty string.
char** fn_items(const FnCells& c, uint16_t n) {
  uint32_t count = 0;
  void* items = c.has(n) ? OB_GET_ARRAY_FIELD(c.ctx, c.slot, c.group, n, &count) : nullptr;
  if (!items || count == 0) return nullptr;
  // An array with a single null or empty string is treated like an empty array, so it does not
  // give the control one blank line.
  if (count == 1) {
    OtValue* only = OB_ARRAY_ITEM(c.ctx, items, 1);
    const char* s = only ? static_cast<const char*>(OB_GET_PTR_VALUE(c.ctx, only, c.group)) : nullptr;
    if (!s || !*s) return nullptr;
  }
  // One pointer more than the items is allocated, and the zero fill makes the last one the
  // terminator: three items take four pointers, and the fourth stays null.
  auto* list = static_cast<char**>(fn_block(c.ctx, (count + 1) * sizeof(char*)));
  if (!list) return nullptr;
  for (uint32_t i = 1; i <= count; ++i) {
    OtValue* item = OB_ARRAY_ITEM(c.ctx, items, i);
    const char* s = item ? static_cast<const char*>(OB_GET_PTR_VALUE(c.ctx, item, c.group)) : nullptr;
    // A null item is stored as an empty string. A null pointer here would look like the
    // terminator, and fn_items_free would stop before the items that follow.
    list[i - 1] = fn_dup(c.ctx, s ? s : "");
  }
  return list;
}

// The walk depends on the null terminator that fn_items leaves behind the last item; no count is
// stored with the list.
void fn_items_free(ObContext* ctx, char** items) {
  if (!items) return;
  for (char** p = items; *p; ++p) fn_free(ctx, *p);
  fn_free(ctx, items);
}

// An integer array field as {count, positions...}; null when empty or the
// single value 0.
uint16_t* fn_tabstops(const FnCells& c, uint16_t n) {
  uint32_t count = 0;
  void* items = c.has(n) ? OB_GET_ARRAY_FIELD(c.ctx, c.slot, c.group, n, &count) : nullptr;
  // The count goes into a 16-bit word at the head of the list, so an array too long for that word
  // is refused rather than cut.
  if (!items || count == 0 || count > 0xFFFF) return nullptr;
  auto value = [&](uint32_t i) {
    OtValue* v = OB_ARRAY_ITEM(c.ctx, items, i);
    return v ? v->data.w[0] : static_cast<uint16_t>(0);
  };
  if (count == 1 && value(1) == 0) return nullptr;
  // The block holds the count and then the positions, two bytes each. Stops 8 and 16 become {2, 8,
  // 16} in 6 bytes.
  auto* list = static_cast<uint16_t*>(fn_block(c.ctx, (count + 1) * 2));
  if (!list) return nullptr;
  list[0] = static_cast<uint16_t>(count);
  for (uint32_t i = 1; i <= count; ++i) list[i] = value(i);
  return list;
}

// Fields 0-9 of controls: tag, visible, geometry, tab order, drag trio.
void fn_common(const FnCells& c, FnCtlParams* r) {
  r->tag = fn_copy_text(c, 0);
  fn_bit(r, c.word(1), WS_VISIBLE);
  fn_geometry(c, r, 2);
  r->tabOrder = c.word(6);
  r->dragIconName = fn_copy(c, 7, "none!");
  r->dragAuto = c.word(8);
  r->bringToTop = c.word(9);
}

// The style is assigned, not merged, so this must run before a builder adds its own bits. On a
// refill the assignment also drops the bits of the previous fill. fn_common comes after it because
// it adds WS_VISIBLE.
void fn_start(const FnCells& c, FnCtlParams* r, const char* cls, uint32_t style) {
  r->className = fn_dup(c.ctx, cls);
  r->style = style;
  fn_common(c, r);
}

constexpr uint32_t kChild = WS_CHILD | WS_CLIPSIBLINGS;

// Controls with text: font 10-17, pointer 18, colours 19 and 20, enabled 21
// and (but for the list box) the text 22.
void fn_text_control(const FnCells& c, FnCtlParams* r, bool has_text = true) {
  fn_font(c, r->logFont, 10);
  r->pointerName = fn_copy(c, 18);
  r->textColor = c.dword(19);
  r->backColor = c.dword(20);
  // The field says enabled while the style bit says disabled, hence the inverted test. A missing
  // field reads as 0, so the control of an instance without cells comes out disabled.
  fn_bit(r, c.word(21) == 0, WS_DISABLED);
  if (has_text) r->text = fn_copy_text(c, 22);
}

// Windows number their fields differently from controls after the geometry and have no tab order
// or drag fields, so fn_common is not used. If the block cannot be allocated, the rest of the
// record is still filled and classBlock is left null.
void fn_build_window(const FnCells& c, FnCtlParams* r) {
  auto* b = fn_new<FnWindowBlock>(c.ctx);
  r->style = 0;  // a refill rebuilds the style from the fields alone
  r->tag = fn_copy_text(c, 0);
  fn_bit(r, c.word(1), WS_VISIBLE);
  fn_geometry(c, r, 2);
  fn_bit(r, c.word(6) == 0, WS_DISABLED);
  fn_bit(r, c.word(7), WS_CAPTION);
  r->text = fn_copy_text(c, 8);
  static const uint32_t kFrame[] = {WS_SYSMENU, WS_MINIMIZEBOX, WS_MAXIMIZEBOX, WS_HSCROLL,
                                    WS_VSCROLL, WS_THICKFRAME,  WS_BORDER};
  // The table follows the field order, so position and field number move together: i = 3 reads
  // field 14 and sets WS_HSCROLL. Reordering the table would attach styles to the wrong fields.
  for (uint16_t i = 0; i < 7; ++i) fn_bit(r, c.word(static_cast<uint16_t>(11 + i)), kFrame[i]);
  // The type picks both the window class and the kind of style: 1 is a child, 2 and 3 are popups
  // of their own class, 4 and 5 use a third class with neither bit. Other values keep the default
  // class, also without WS_CHILD or WS_POPUP.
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
  r->pointerName = fn_copy(c, 23);
  r->bringToTop = c.word(28);
  if (b) {
    b->menuName = fn_copy_text(c, 9);
    b->windowType = type;
    b->windowState = c.word(19);
    b->iconName = fn_copy(c, 22, "application!");
    for (uint16_t i = 0; i < 4; ++i) b->scrollSetup[i] = c.word(static_cast<uint16_t>(24 + i));
  }
  r->classBlock = b;
}

void fn_build_grid(const FnCells& c, FnCtlParams* r) {
  auto* b = fn_new<FnGridBlock>(c.ctx);
  fn_start(c, r, "kvgv040", kChild | WS_CLIPCHILDREN);
  fn_bit(r, c.word(10) == 0, WS_DISABLED);
  fn_bit(r, c.word(11), WS_CAPTION);
  r->text = fn_copy_text(c, 12);
  static const uint32_t kFrame[] = {WS_SYSMENU, WS_MINIMIZEBOX, WS_MAXIMIZEBOX, WS_HSCROLL,
                                    WS_VSCROLL, WS_THICKFRAME,  WS_BORDER};
  // The same seven styles in the same order as for a window, but here they start at field 14, so i
  // = 3 reads field 17.
  for (uint16_t i = 0; i < 7; ++i) fn_bit(r, c.word(static_cast<uint16_t>(14 + i)), kFrame[i]);
  // The low 16 bits of a window style belong to the window class, so these two bits have a meaning
  // for kvgv040 alone.
  fn_bit(r, c.word(22), 0x0001u);
  fn_bit(r, c.word(23), 0x0002u);
  r->borderStyle = c.word(24);
  if (b) {
    b->gridObjectName = fn_copy_text(c, 13);
    b->iconName = fn_copy(c, 21, "application!");
  }
  r->classBlock = b;
}

void fn_build_picture(const FnCells& c, FnCtlParams* r) {
  auto* b = fn_new<FnPictureBlock>(c.ctx);
  fn_start(c, r, "button", kChild | BS_OWNERDRAW);
  r->pointerName = fn_copy(c, 10);
  fn_bit(r, c.word(11) == 0, WS_DISABLED);
  fn_bit(r, c.word(15), WS_BORDER);
  r->borderStyle = c.word(16);
  if (b) {
    b->fitToPicture = c.word(12);
    b->fileName = fn_copy_text(c, 13);
    b->invert = c.word(14);
    b->focusRect = c.word(17);
  }
  r->classBlock = b;
  // A refill frees the class block but leaves the extra block, as it holds state of the live
  // control. It is therefore allocated just once, when the record has none yet.
  if (!r->extraBlock) r->extraBlock = fn_block(c.ctx, 4);  // the image, made by owner initialisation
}

void fn_build_static(const FnCells& c, FnCtlParams* r) {
  auto* b = fn_new<FnStaticBlock>(c.ctx);
  fn_start(c, r, "button", kChild | BS_OWNERDRAW);
  fn_text_control(c, r);
  r->borderStyle = c.word(27);
  if (b) {
    b->alignment = c.word(23);
    b->borderFlag = c.word(24);
    b->borderColor = c.dword(25);
    b->fillPattern = c.word(26);
    b->focusRect = c.word(28);
  }
  r->classBlock = b;
}

void fn_build_checkbox(const FnCells& c, FnCtlParams* r) {
  auto* b = fn_new<FnCheckBoxBlock>(c.ctx);
  fn_start(c, r, "button", kChild);
  fn_text_control(c, r);
  bool automatic = c.word(23), three = c.word(26);
  // The button types are values of one small enumeration, not independent flags, so exactly one
  // may be merged into the style. An automatic box without a third state gives BS_AUTOCHECKBOX;
  // with one it gives BS_AUTO3STATE.
  r->style |= automatic ? (three ? BS_AUTO3STATE : BS_AUTOCHECKBOX) : (three ? BS_3STATE : BS_CHECKBOX);
  fn_bit(r, c.word(25), BS_LEFTTEXT);
  r->borderStyle = c.word(28);
  if (b) {
    b->checked = c.word(24);
    b->thirdState = c.word(27);
  }
  r->classBlock = b;
}

void fn_build_radio(const FnCells& c, FnCtlParams* r) {
  auto* b = fn_new<FnRadioBlock>(c.ctx);
  fn_start(c, r, "button", kChild);
  fn_text_control(c, r);
  r->style |= c.word(24) ? BS_AUTORADIOBUTTON : BS_RADIOBUTTON;
  fn_bit(r, c.word(25), BS_LEFTTEXT);
  r->borderStyle = c.word(26);
  if (b) b->checked = c.word(23);
  r->classBlock = b;
  if (!r->extraBlock) r->extraBlock = fn_block(c.ctx, 8);  // its radio-group record
}

// Both kinds of button share fields 10 to 22; a picture button goes on to fields 23 to 27 and
// needs an extra block. The class block types differ, so the flag must agree with the record's
// classId, by which the block is later freed.
void fn_build_button(const FnCells& c, FnCtlParams* r, bool picture) {
  fn_start(c, r, "button", kChild);
  fn_font(c, r->logFont, 10);
  r->pointerName = fn_copy(c, 18);
  fn_bit(r, c.word(19) == 0, WS_DISABLED);
  r->text = fn_copy_text(c, 20);
  fn_bit(r, c.word(22), BS_DEFPUSHBUTTON);
  if (!picture) {
    auto* b = fn_new<FnButtonBlock>(c.ctx);
    if (b) {
      b->cancel = c.word(21);
      b->isDefault = c.word(22) ? 1 : 0;
    }
    r->classBlock = b;
    return;
  }
  r->style |= BS_OWNERDRAW;  // 0x000B absorbs BS_DEFPUSHBUTTON
  auto* b = fn_new<FnPicButtonBlock>(c.ctx);
  if (b) {
    b->cancel = c.word(21);
    // BS_OWNERDRAW already contains the bit of BS_DEFPUSHBUTTON, so the style of a picture button
    // no longer tells whether it is the default. This member keeps that information.
    b->isDefault = c.word(22) ? 1 : 0;
    b->fitToPicture = c.word(23);
    b->pictureName = fn_copy_text(c, 24);
    b->disabledPictureName = fn_copy_text(c, 25);
    b->hTextAlign = c.word(26);
    b->vTextAlign = c.word(27);
  }
  r->classBlock = b;
  if (!r->extraBlock) r->extraBlock = fn_block(c.ctx, 4);
}

// A group box has no class block. classBlock stays null because fn_owned_free cleared it before
// the builder ran.
void fn_build_groupbox(const FnCells& c, FnCtlParams* r) {
  fn_start(c, r, "button", kChild | BS_GROUPBOX);
  fn_text_control(c, r);
  r->borderStyle = c.word(23);
}

void fn_build_dropdown(const FnCells& c, FnCtlParams* r) {
  auto* b = fn_new<FnDropDownBlock>(c.ctx);
  fn_start(c, r, "combobox", kChild | WS_BORDER | CBS_DROPDOWNLIST | CBS_NOINTEGRALHEIGHT);
  fn_text_control(c, r);
  // The combo box type is a number in the low two bits: simple 1, drop-down 2, drop-down list 3.
  // The base style holds 3, and merging 1 or 2 into it would still give 3, so the bits are cleared
  // first. Field 27 wins over field 23 when both are set.
  if (c.word(27)) r->style = (r->style & ~0x3u) | CBS_SIMPLE;
  else if (c.word(23)) r->style = (r->style & ~0x3u) | CBS_DROPDOWN;
  fn_bit(r, c.word(24), CBS_AUTOHSCROLL);
  fn_bit(r, c.word(26), CBS_SORT);
  fn_bit(r, c.word(29), WS_VSCROLL);
  r->accelerator = c.word(32);
  r->borderStyle = c.word(33);
  if (b) {
    b->limit = c.word(30);
    b->items = fn_items(c, 31);
  }
  r->classBlock = b;
}

void fn_build_listbox(const FnCells& c, FnCtlParams* r) {
  auto* b = fn_new<FnListBoxBlock>(c.ctx);
  fn_start(c, r, "listbox", kChild | LBS_NOTIFY | LBS_NOINTEGRALHEIGHT | LBS_USETABSTOPS);
  // Field 22 is the border flag of a list box, not a text, so the common reader must be told to
  // stop before it.
  fn_text_control(c, r, false);
  fn_bit(r, c.word(22), WS_BORDER);
  fn_bit(r, c.word(23), WS_HSCROLL);
  fn_bit(r, c.word(24), WS_VSCROLL);
  fn_bit(r, c.word(25), LBS_SORT);
  fn_bit(r, c.word(26), LBS_MULTIPLESEL);
  r->accelerator = c.word(29);
  r->borderStyle = c.word(30);
  fn_bit(r, c.word(31), LBS_EXTENDEDSEL);
  fn_bit(r, c.word(32), LBS_DISABLENOSCROLL);
  if (b) {
    b->tabStops = fn_tabstops(c, 27);
    b->items = fn_items(c, 28);
  }
  r->classBlock = b;
}

uint32_t fn_case_bits(uint16_t v) { return v == 1 ? ES_UPPERCASE : v == 2 ? ES_LOWERCASE : 0; }

// Shared by the multi-line edit and the edit mask, whose fields agree up to 36. b may be null
// after a failed allocation; the style and the strings of the record are filled all the same.
void fn_multiline_fields(const FnCells& c, FnCtlParams* r, FnMultiEditBlock* b) {
  fn_text_control(c, r);
  fn_bit(r, c.word(23), WS_BORDER);
  fn_bit(r, c.word(24), WS_HSCROLL);
  fn_bit(r, c.word(25), WS_VSCROLL);
  fn_bit(r, c.word(26), ES_AUTOHSCROLL);
  fn_bit(r, c.word(27), ES_AUTOVSCROLL);
  uint16_t align = c.word(28);
  r->style |= align == 1 ? ES_CENTER : align == 2 ? ES_RIGHT : 0;
  r->style |= fn_case_bits(c.word(29));
  r->accelerator = c.word(32);
  r->borderStyle = c.word(34);
  // An inverted test: the selection stays visible without the focus when field 35 is 0, and that
  // is also the outcome for a missing field.
  fn_bit(r, c.word(35) == 0, ES_NOHIDESEL);
  if (b) {
    b->limit = c.word(30);
    b->tabStops = fn_tabstops(c, 31);
    b->word33 = c.word(33);
    b->word36 = c.word(36);
  }
}

void fn_build_multiline(const FnCells& c, FnCtlParams* r) {
  auto* b = fn_new<FnMultiEditBlock>(c.ctx);
  fn_start(c, r, "edit", kChild | ES_MULTILINE);
  fn_multiline_fields(c, r, b);
  r->classBlock = b;
}

void fn_build_editmask(const FnCells& c, FnCtlParams* r) {
  auto* b = fn_new<FnEditMaskBlock>(c.ctx);
  fn_start(c, r, "KVEDIT040", kChild | ES_MULTILINE | ES_AUTOHSCROLL);
  // The edit mask's block embeds a multi-line block, and the common fields go straight into it.
  // The null test comes first because the address of a member may not be formed from a null block.
  fn_multiline_fields(c, r, b ? &b->edit : nullptr);
  if (b) {
    b->maskWord37 = c.word(37);
    b->maskText = fn_copy_text(c, 38);
    b->maskWord39 = c.word(39);
    b->maskWord40 = c.word(40);
    b->maskText41 = fn_copy_text(c, 41);
    b->maskNumber42 = c.number(42);
    b->maskPointer43 = fn_copy_text(c, 43);
    b->maskWord44 = c.word(44);
  }
  r->classBlock = b;
}

// The numbering parts from the multi-line edit at field 24, which is automatic scrolling here and
// a scroll bar there, so fn_multiline_fields cannot be reused.
void fn_build_singleline(const FnCells& c, FnCtlParams* r) {
  auto* b = fn_new<FnSingleEditBlock>(c.ctx);
  fn_start(c, r, "edit", kChild);
  fn_text_control(c, r);
  fn_bit(r, c.word(23), WS_BORDER);
  fn_bit(r, c.word(24), ES_AUTOHSCROLL);
  fn_bit(r, c.word(25), ES_PASSWORD);
  r->style |= fn_case_bits(c.word(26));
  r->accelerator = c.word(28);
  r->borderStyle = c.word(30);
  fn_bit(r, c.word(31) == 0, ES_NOHIDESEL);
  if (b) {
    b->limit = c.word(27);
    b->word29 = c.word(29);
  }
  r->classBlock = b;
}

// A scroll bar has no font, colour, text or enabled field, so fn_text_control is skipped and
// WS_DISABLED is not set here.
void fn_build_scrollbar(const FnCells& c, FnCtlParams* r, bool vertical) {
  auto* b = fn_new<FnScrollBlock>(c.ctx);
  fn_start(c, r, "scrollbar", kChild | (vertical ? SBS_VERT : SBS_HORZ));
  r->pointerName = fn_copy(c, 10);
  if (b) {
    b->standardSize = c.word(11);
    // The range and position are read as signed so that negative limits survive: a stored word of
    // 0xFFFF is -1, not 65535.
    b->minimum = c.sword(12);
    b->maximum = c.sword(13);
    b->position = c.sword(14);
  }
  r->classBlock = b;
}

void fn_build_ole(const FnCells& c, FnCtlParams* r) {
  auto* b = fn_new<FnOleBlock>(c.ctx);
  fn_start(c, r, "button", kChild | BS_OWNERDRAW);
  fn_bit(r, c.word(12) == 0, WS_DISABLED);
  fn_bit(r, c.word(13), WS_BORDER);
  r->borderStyle = c.word(14);
  r->backColor = c.dword(15);
  r->pointerName = fn_copy(c, 16);
  if (b) {
    b->focusRect = c.word(17);
    b->activation = c.word(18);
    b->activationMode = c.word(20);
    b->display1 = c.word(21);
    b->display2 = c.word(22);
    b->display3 = c.word(23);
    b->pointer24 = fn_copy_text(c, 24);
    b->word25 = c.word(25);
    b->documentName = fn_copy_text(c, 26);
  }
  r->classBlock = b;
  if (!r->extraBlock) r->extraBlock = fn_block(c.ctx, 8);  // the kvgraph handle of its object
}

// The MDI client is made visible whatever its fields say, and its geometry is not read, so
// position and size stay as they were in the record, which is 0 after fn_ctlparams_build.
void fn_build_mdiclient(const FnCells& c, FnCtlParams* r) {
  r->className = fn_dup(c.ctx, "mdiclient");
  r->style = kChild | WS_VISIBLE | WS_CLIPCHILDREN;
  r->tag = fn_copy_text(c, 0);
  r->backColor = c.dword(6);
  r->bringToTop = c.word(8);
}

// Drawing objects get no window class name; className stays null. One builder serves all four
// shapes and tells them apart by classId, so that member must be set before the fill.
void fn_build_drawing(const FnCells& c, FnCtlParams* r) {
  auto* b = fn_new<FnDrawBlock>(c.ctx);
  r->style = 0;
  r->tag = fn_copy_text(c, 0);
  fn_bit(r, c.word(1), WS_VISIBLE);
  if (b) {
    b->lineColor = c.dword(2);
    b->lineStyle = c.word(3);
    b->thickness = static_cast<uint16_t>(fn_px_v(c.sword(4)));
  }
  if (r->classId == OB_SYSCLS_LINE) {
    // A line has no fill fields, so its coordinates start at 5 instead of 7. The record's width
    // and height then carry the end point, not a size.
    fn_geometry(c, r, 5);  // begin x, begin y, end x, end y
  } else {
    if (b) {
      b->fillColor = c.dword(5);
      b->fillPattern = c.word(6);
    }
    fn_geometry(c, r, 7);
    // Fields 11 and 12 are read for a round rectangle alone. The height comes first and is
    // converted vertically, the width second and horizontally.
    if (b && r->classId == OB_SYSCLS_ROUNDRECTANGLE) {
      b->cornerHeight = static_cast<uint16_t>(fn_px_v(c.sword(11)));
      b->cornerWidth = static_cast<uint16_t>(fn_px_h(c.sword(12)));
    }
  }
  r->classBlock = b;
}

void fn_build_user_object(const FnCells& c, FnCtlParams* r) {
  auto* b = fn_new<FnUserObjectBlock>(c.ctx);
  // Kind 0 uses the runtime's own window class. For other kinds the class name comes from field 18
  // and the style from field 21: kind 2 is forced to be a child with a tab stop, while the rest
  // take the bits of field 21 unchanged, WS_CHILD included.
  uint16_t kind = c.word(14);
  if (kind == 0) {
    fn_start(c, r, "FNUDO040", kChild | WS_CLIPCHILDREN);
  } else {
    uint32_t bits = c.dword(21);
    fn_start(c, r, c.text(18), kind == 2 ? (kChild | WS_TABSTOP | bits) : bits);
    r->text = fn_copy_text(c, 20);
  }
  fn_bit(r, c.word(10) == 0, WS_DISABLED);
  fn_bit(r, c.word(11), WS_HSCROLL);
  fn_bit(r, c.word(12), WS_VSCROLL);
  fn_bit(r, c.word(13), WS_BORDER);
  r->backColor = c.dword(16);
  r->pointerName = fn_copy(c, 17);
  r->borderStyle = c.word(26);
  if (b) {
    b->kind = kind;
    if (kind != 0) {
      // This is a second copy of the name already held in className. Each copy has its own owner,
      // the class block and the record, and is freed with it, so the two must not share a pointer.
      b->uoClassName = fn_copy_text(c, 18);
      b->libraryName = fn_copy_text(c, 19);
    } else {
      for (uint16_t i = 0; i < 4; ++i) b->customWords[i] = c.word(static_cast<uint16_t>(22 + i));
    }
  }
  r->classBlock = b;
  if (!r->extraBlock) r->extraBlock = fn_new<FnUserObjectExtra>(c.ctx);
}

// ---- graphs ----------------------------------------------------------------

// The text block of a text object; false when there is no object (both
// strings are then empty copies and everything else 0).
bool fn_graph_text(ObContext* ctx, ObInstId object, FnGraphText* t) {
  // Old string pointers are overwritten without being freed. A block that was filled before must
  // go through fn_graph_text_free first, as the refresh functions do.
  memset(t, 0, sizeof *t);
  if (fn_no_object(object)) {
    t->text12 = fn_dup(ctx, "");
    t->text15 = fn_dup(ctx, "");
    return false;
  }
  FnCells c = FnCells::of(ctx, object);
  t->field8 = c.dword(8);
  t->field9 = c.dword(9);
  t->field10 = c.word(10);
  t->field13 = c.word(13);
  t->field11 = c.word(11);
  fn_font(c, t->logFont, 0);
  LOGFONT* lf = reinterpret_cast<LOGFONT*>(t->logFont);
  // The escapement is not among the fields fn_font reads and is added afterwards. A font that is
  // all 0 apart from its escapement has therefore already been given height -1.
  lf->lfEscapement = c.sword(14);
  t->text12 = fn_dup(ctx, c.text(12) ? c.text(12) : "");
  t->text15 = fn_dup(ctx, c.text(15) ? c.text(15) : "");
  return true;
}

// The pointers are cleared after the frees, so the block can be released again or refilled without
// freeing a string twice.
void fn_graph_text_free(ObContext* ctx, FnGraphText* t) {
  fn_free(ctx, t->text12);
  fn_free(ctx, t->text15);
  t->text12 = t->text15 = nullptr;
}

// Fills the axis and returns in texts the ids of its two text objects, so that the caller can keep
// them beside the axis's own id.
void fn_graph_axis(ObContext* ctx, ObInstId object, FnGraphAxis* a, uint32_t* texts) {
  memset(a, 0, sizeof *a);
  // Both ids are reset before the early return; otherwise an axis without an object would keep the
  // ids of an earlier fill.
  texts[0] = texts[1] = OB_INST_ID(OB_NO_GROUP, -1);
  if (fn_no_object(object)) {
    a->label = fn_dup(ctx, "");
    return;
  }
  FnCells c = FnCells::of(ctx, object);
  a->label = fn_dup(ctx, c.text(0) ? c.text(0) : "");
  a->field1 = c.word(1);
  a->field2 = c.number(2);
  a->field3 = c.number(3);
  a->field4 = c.number(4);
  for (uint16_t i = 0; i < 14; ++i) a->words[i] = c.word(static_cast<uint16_t>(5 + i));
  texts[0] = c.object(19);
  texts[1] = c.object(20);
  fn_graph_text(ctx, texts[0], &a->text19);
  fn_graph_text(ctx, texts[1], &a->text20);
  a->field21 = c.word(21);
  a->field22 = c.word(22);
  a->field23 = c.word(23);
  // A time value is reached by pointer and is 12 bytes long; text() serves here just to resolve
  // that pointer. A null field leaves the zeros set by memset.
  for (uint16_t i = 0; i < 2; ++i)
    if (!c.null(static_cast<uint16_t>(24 + i)))
      if (const void* t = c.text(static_cast<uint16_t>(24 + i))) memcpy(i ? a->time25 : a->time24, t, 12);
}

void fn_graph_axis_free(ObContext* ctx, FnGraphAxis* a) {
  fn_free(ctx, a->label);
  a->label = nullptr;
  fn_graph_text_free(ctx, &a->text19);
  fn_graph_text_free(ctx, &a->text20);
}

// The text block at +900 from the object of field 34; a copy of the block
// at +818 when the field holds no object.
void fn_graph_pie_text(ObContext* ctx, ObInstId object, FnGraphBlock* b) {
  if (!fn_graph_text(ctx, object, &b->text34)) {
    // fn_graph_text has already put two empty copies into the block, and they must go before the
    // assignment overwrites their pointers. The assignment then shares the strings of text29, so
    // both are duplicated; without that, fn_graph_block_free would free the same string twice.
    fn_graph_text_free(ctx, &b->text34);
    b->text34 = b->text29;
    b->text34.text12 = fn_dup(ctx, b->text29.text12);
    b->text34.text15 = fn_dup(ctx, b->text29.text15);
  }
}

void fn_build_graph(const FnCells& c, FnCtlParams* r) {
  fn_start(c, r, "button", kChild | BS_OWNERDRAW);
  r->pointerName = fn_copy(c, 10);
  fn_bit(r, c.word(11) == 0, WS_DISABLED);
  r->textColor = c.dword(14);
  r->backColor = c.dword(15);
  r->borderStyle = c.word(30);
  r->text = fn_copy_text(c, 19);
  auto* b = fn_new<FnGraphBlock>(c.ctx);
  // A refill finds the extra block of the first fill and reuses it; the ids inside are written
  // anew below.
  auto* x = static_cast<FnGraphExtra*>(r->extraBlock ? r->extraBlock : fn_new<FnGraphExtra>(c.ctx));
  r->classBlock = b;
  r->extraBlock = x;
  // Both pointers are stored before this test, so if one allocation failed the other block still
  // hangs on the record and is released with it.
  if (!b || !x) return;
  b->field13 = c.word(13);
  b->field16 = c.dword(16);
  b->field12 = c.word(12);
  b->field17 = c.word(17);
  b->field18 = c.word(18);
  x->subObjects[0] = c.object(20);
  fn_graph_text(c.ctx, x->subObjects[0], &b->text20);
  b->field21 = c.word(21);
  b->field22 = c.word(22);
  b->field23 = c.word(23);
  b->field24 = c.word(24);
  FnGraphAxis* axes[] = {&b->axis25, &b->axis26, &b->axis27};
  for (uint16_t i = 0; i < 3; ++i) {
    // Each axis takes three entries: its own id and then those of its two texts. The axes use
    // entries 2-4, 5-7 and 8-10, which leaves 0, 1 and 11 for the texts of fields 20, 29 and 34.
    uint32_t* slots = &x->subObjects[2 + 3 * i];
    slots[0] = c.object(static_cast<uint16_t>(25 + i));
    fn_graph_axis(c.ctx, slots[0], axes[i], slots + 1);
  }
  b->field28 = c.word(28);
  x->subObjects[1] = c.object(29);
  fn_graph_text(c.ctx, x->subObjects[1], &b->text29);
  b->field31 = c.word(31);
  b->field32 = c.word(32);
  b->field33 = c.word(33);
  x->subObjects[11] = c.object(34);
  // This has to follow the fill of text29, which is copied when field 34 holds no object.
  fn_graph_pie_text(c.ctx, x->subObjects[11], b);
}

void fn_graph_block_free(ObContext* ctx, FnGraphBlock* b) {
  fn_graph_text_free(ctx, &b->text20);
  fn_graph_axis_free(ctx, &b->axis25);
  fn_graph_axis_free(ctx, &b->axis26);
  fn_graph_axis_free(ctx, &b->axis27);
  fn_graph_text_free(ctx, &b->text29);
  fn_graph_text_free(ctx, &b->text34);
}

// ---- the dispatcher and the release ---------------------------------------

bool fn_has_builder(uint16_t id) {
  if (id < OB_SYSCLS_GRID || id > OB_SYSCLS_PICTUREBUTTON) return false;
  if (id >= 16470 && id <= 16484) return false;
  return id != 16496 && id != 16499;
}

// Frees the strings inside a class block and the lists it owns.
void fn_class_block_free(ObContext* ctx, uint16_t cls, void* block) {
  if (!block) return;
  // The class id alone decides how the block is read, so it must be the id under which the block
  // was built. Classes whose blocks own no pointers take the default branch and lose just the
  // block itself.
  switch (cls) {
    case OB_SYSCLS_WINDOW: {
      auto* b = static_cast<FnWindowBlock*>(block);
      fn_free(ctx, b->menuName);
      fn_free(ctx, b->iconName);
      break;
    }
    case OB_SYSCLS_GRID: {
      auto* b = static_cast<FnGridBlock*>(block);
      fn_free(ctx, b->gridObjectName);
      fn_free(ctx, b->iconName);
      break;
    }
    case OB_SYSCLS_PICTURE: fn_free(ctx, static_cast<FnPictureBlock*>(block)->fileName); break;
    case OB_SYSCLS_PICTUREBUTTON: {
      auto* b = static_cast<FnPicButtonBlock*>(block);
      fn_free(ctx, b->pictureName);
      fn_free(ctx, b->disabledPictureName);
      break;
    }
    case OB_SYSCLS_DROPDOWNLISTBOX: fn_items_free(ctx, static_cast<FnDropDownBlock*>(block)->items); break;
    case OB_SYSCLS_LISTBOX: {
      auto* b = static_cast<FnListBoxBlock*>(block);
      fn_free(ctx, b->tabStops);
      fn_items_free(ctx, b->items);
      break;
    }
    case OB_SYSCLS_MULTILINEEDIT: fn_free(ctx, static_cast<FnMultiEditBlock*>(block)->tabStops); break;
    case OB_SYSCLS_EDITMASK: {
      auto* b = static_cast<FnEditMaskBlock*>(block);
      fn_free(ctx, b->edit.tabStops);
      fn_free(ctx, b->maskText);
      fn_free(ctx, b->maskText41);
      fn_free(ctx, b->maskPointer43);
      break;
    }
    case OB_SYSCLS_OLECONTROL: {
      auto* b = static_cast<FnOleBlock*>(block);
      fn_free(ctx, b->pointer24);
      fn_free(ctx, b->documentName);
      break;
    }
    case OB_SYSCLS_USEROBJECT: {
      auto* b = static_cast<FnUserObjectBlock*>(block);
      fn_free(ctx, b->uoClassName);
      fn_free(ctx, b->libraryName);
      break;
    }
    case OB_SYSCLS_GRAPH: fn_graph_block_free(ctx, static_cast<FnGraphBlock*>(block)); break;
    default: break;
  }
  fn_free(ctx, block);
}

// What a fill makes: strings, class name and class block (not the extra block).
void fn_owned_free(ObContext* ctx, FnCtlParams* r) {
  fn_free(ctx, r->className);
  fn_free(ctx, r->tag);
  fn_free(ctx, r->text);
  fn_free(ctx, r->pointerName);
  fn_free(ctx, r->dragIconName);
  // The class block goes by the record's current classId, so a caller must not change that member
  // while a block of another class is attached.
  fn_class_block_free(ctx, r->classId, r->classBlock);
  // Clearing the pointers matters for a refill: a builder leaves out members its class lacks, such
  // as the drag icon of a window, and these must read as null rather than as freed memory.
  r->className = nullptr;
  r->tag = r->text = r->pointerName = r->dragIconName = nullptr;
  r->classBlock = nullptr;
}

// The trimmed form of a name: leading and trailing blanks dropped.
bool fn_blank(const char* s) {
  if (!s) return true;
  for (; *s; ++s)
    if (*s != ' ') return false;
  return true;
}

}  // namespace

extern "C" {

// The old strings are freed first, so the block must have been filled before or be zeroed. For an
// id without an object it ends with two empty strings.
void fn_graph_text_refresh(ObContext* ctx, ObInstId object, FnGraphText* text) {
  if (!ctx || !text) return;
  fn_graph_text_free(ctx, text);
  fn_graph_text(ctx, object, text);
}

// When the object is absent the result is copied from text29 of the same block, so after a change
// to both, text29 has to be refreshed first.
void fn_graph_pie_text_refresh(ObContext* ctx, ObInstId object, FnGraphBlock* block) {
  if (!ctx || !block) return;
  fn_graph_text_free(ctx, &block->text34);
  fn_graph_pie_text(ctx, object, block);
}

// Besides the axis, the two ids in texts are replaced, since the axis object may now refer to
// other text objects.
void fn_graph_axis_refresh(ObContext* ctx, ObInstId object, FnGraphAxis* axis, uint32_t* texts) {
  if (!ctx || !axis || !texts) return;
  fn_graph_axis_free(ctx, axis);
  fn_graph_axis(ctx, object, axis, texts);
}

int16_t fn_double_to_int16(double v) {
  // NaN fails both comparisons below and would reach the cast, whose result is undefined for it.
  // The limits are there for the same reason: 40000.0 gives 32767 and -2.7 gives -2.
  if (isnan(v)) return 0;
  if (v >= 32767.0) return 32767;
  if (v <= -32768.0) return -32768;
  return static_cast<int16_t>(v);  // truncated toward zero
}

// Fills or refills a record from its classId and object. The record must be zeroed or hold an
// earlier fill of the same class, because what it owns is freed first; the extra block is kept. An
// unsupported class returns 0 and leaves the record untouched, while 1 does not promise that each
// allocation succeeded.
int16_t fn_ctlparams_fill(ObContext* ctx, FnCtlParams* r) {
  if (!ctx || !r || !fn_has_builder(r->classId)) return 0;
  fn_owned_free(ctx, r);
  FnCells c = FnCells::of(ctx, r->object);
  switch (r->classId) {
    case OB_SYSCLS_WINDOW: fn_build_window(c, r); break;
    case OB_SYSCLS_GRID: fn_build_grid(c, r); break;
    case OB_SYSCLS_PICTURE: fn_build_picture(c, r); break;
    case OB_SYSCLS_STATICTEXT: fn_build_static(c, r); break;
    case OB_SYSCLS_CHECKBOX: fn_build_checkbox(c, r); break;
    case OB_SYSCLS_COMMANDBUTTON: fn_build_button(c, r, false); break;
    case OB_SYSCLS_DROPDOWNLISTBOX: fn_build_dropdown(c, r); break;
    case OB_SYSCLS_GRAPH: fn_build_graph(c, r); break;
    case OB_SYSCLS_GROUPBOX: fn_build_groupbox(c, r); break;
    case OB_SYSCLS_HSCROLLBAR: fn_build_scrollbar(c, r, false); break;
    case OB_SYSCLS_LISTBOX: fn_build_listbox(c, r); break;
    case OB_SYSCLS_MDICLIENT: fn_build_mdiclient(c, r); break;
    case OB_SYSCLS_MULTILINEEDIT: fn_build_multiline(c, r); break;
    case OB_SYSCLS_RADIOBUTTON: fn_build_radio(c, r); break;
    case OB_SYSCLS_SINGLELINEEDIT: fn_build_singleline(c, r); break;
    case OB_SYSCLS_USEROBJECT: fn_build_user_object(c, r); break;
    case OB_SYSCLS_VSCROLLBAR: fn_build_scrollbar(c, r, true); break;
    case OB_SYSCLS_EDITMASK: fn_build_editmask(c, r); break;
    case OB_SYSCLS_OLECONTROL: fn_build_ole(c, r); break;
    case OB_SYSCLS_PICTUREBUTTON: fn_build_button(c, r, true); break;
    default: fn_build_drawing(c, r); break;  // line, oval, rectangle, round rectangle
  }
  return 1;
}

// Starts a record from nothing. The memset forgets any pointers it held, so a record in use must
// go through fn_ctlparams_free first, or be refilled with fn_ctlparams_fill instead.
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

// Unlike its neighbours this refills in place: the caller must have set the object, and the record
// must be zeroed or already hold a grid. The result of the fill is not passed on.
void FN_FIELDGETGV(ObContext* ctx, FnCtlParams* r) {
  if (!ctx || !r) return;
  r->classId = OB_SYSCLS_GRID;
  fn_ctlparams_fill(ctx, r);
}

// The output is cleared before the context is tested, so without a context the caller still gets
// an item of zeros and nulls.
void FN_FIELDGETMN(ObContext* ctx, ObInstId item, FnMenuItemFields* f) {
  if (!f) return;
  memset(f, 0, sizeof *f);
  if (!ctx) return;
  FnCells c = FnCells::of(ctx, item);
  f->text = fn_copy_text(c, 2);
  f->visible = c.word(1);
  f->enabled = c.word(3) ? 1 : 0;
  f->shortcut = c.word(5);
  f->tag = fn_copy_text(c, 0);
  uint32_t count = 0;
  void* subs = c.has(6) ? OB_GET_ARRAY_FIELD(ctx, c.slot, c.group, 6, &count) : nullptr;
  // The menu flags repeat the enabled and checked fields in the form the Windows menu calls take.
  // A disabled, checked item without sub-items gives 0x01 | 0x08 = 0x09.
  uint8_t flags = 0;
  if (!c.word(3)) flags |= MF_GRAYED;
  if (c.word(4)) flags |= MF_CHECKED;
  if (subs && count) flags |= MF_POPUP;
  f->menuFlags = flags;
  // The list is made even when there are no sub-items and then holds just its terminator. The end
  // is marked by an id with slot -1, which must be written explicitly because the zero fill does
  // not produce it.
  auto* list = static_cast<ObInstId*>(fn_block(ctx, (count + 1) * sizeof(ObInstId)));
  if (!list) return;
  for (uint32_t i = 1; subs && i <= count; ++i) {
    OtValue* v = OB_ARRAY_ITEM(ctx, subs, i);
    list[i - 1] = v ? v->data.u32 : OB_INST_ID(OB_NO_GROUP, -1);
  }
  list[count] = OB_INST_ID(OB_NO_GROUP, -1);
  f->subItems = list;
}

// Gives null unless a run is active and the application instance exists. The pointer is handed on
// as it was obtained; no copy is made here for the caller to free.
const char* FN_FIELDGETAPPSTRING(ObContext* ctx, uint16_t field) {
  RtEngineContext* engine = ctx ? ctx->engine : nullptr;
  FnContext* fc = fn_context(engine);
  if (!fc || !fc->runActive || fn_no_object(fc->appInstance)) return nullptr;
  return static_cast<const char*>(
      OB_GET_PTR_FIELD(ctx, OB_INST_SLOT(fc->appInstance), OB_INST_GROUP(fc->appInstance), field));
}

void fn_window_drop_blank_menu(ObContext* ctx, ObInstId window) {
  if (!ctx) return;
  FnCells c = FnCells::of(ctx, window);
  ObInstId menu = c.object(10);
  // Both conditions must hold: the window has a menu object in field 10, and the menu name in
  // field 9 is null, empty or made of blanks. A named menu is left alone.
  if (fn_no_object(menu) || !fn_blank(c.text(9))) return;
  OB_DESTROY_OBINST(ctx, menu);
  // The name is normalised too, so one made of blanks becomes an empty string. Field 10 is then
  // emptied, as it would otherwise still refer to the menu just destroyed.
  OB_SET_PTR_FIELD(ctx, window, 9, KVSTG_STRDUP(fn_storage(ctx), "", 0));
  OB_SET_OBINST_FIELD(ctx, window, 10, OB_INST_ID(OB_INST_GROUP(menu), -1));
}

// Releases what the record owns but not the record itself, which stays with the caller. Objects
// and windows go first, while the class and extra blocks they are reached through are still
// attached; the memory follows.
void fn_ctlparams_free(ObContext* ctx, FnCtlParams* r) {
  if (!ctx || !r) return;
  switch (r->classId) {
    case OB_SYSCLS_PICTURE:
    case OB_SYSCLS_STATICTEXT:
    case OB_SYSCLS_GRAPH:
    case OB_SYSCLS_OLECONTROL:
    case OB_SYSCLS_PICTUREBUTTON: fn_ctl_release_object(r); break;
    case OB_SYSCLS_USEROBJECT: {
      auto* b = static_cast<FnUserObjectBlock*>(r->classBlock);
      auto* x = static_cast<FnUserObjectExtra*>(r->extraBlock);
      if (!b || !x) break;
      // The window of an external or VBX control gets its class's own
      // procedure back (the block that keeps it goes now), and goes before
      // the library that holds that procedure.
      if (b->kind == 1 && x->moduleHandle) {
        fn_udo_free_library(r);
      } else if (b->kind != 0) {
        fn_udo_restore_proc(r);
      }
      if (b->kind == 2) {
        // The window may already be gone, for instance destroyed along with its parent, so the
        // handle is checked before use.
        if (r->window && IsWindow(r->window)) DestroyWindow(r->window);
        if (x->vbxControl) VBX_DESTROYCONTROL(x->vbxControl);
        if (x->vbxLibrary) VBX_FREELIBRARY(x->vbxLibrary);
        x->vbxControl = x->vbxLibrary = nullptr;
      }
      break;
    }
    default: break;
  }
  fn_owned_free(ctx, r);
  // The one place in this code where the extra block is freed; fn_owned_free leaves it alone for
  // the sake of refills.
  fn_free(ctx, r->extraBlock);
  r->extraBlock = nullptr;
}

}  // extern "C"
