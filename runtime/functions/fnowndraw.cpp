// Painting of the owner-drawn controls and their owner initialisation (see
// fn/fnowndraw.h).
#include "fn/fnowndraw.h"

#include <stdio.h>
#include <string.h>

#include "../../modules/kvgraph/include/kvgraph.h"
#include "../../modules/kvlibmgr/include/kvlibmgr.h"
#include "fn/fncontext.h"
#include "fn/fnctlcreate.h"
#include "fn/fndecor.h"
#include "fn/fnlibinit.h"
#include "fn/fnolesvc.h"
#include "fn/fnrescache.h"
#include "kvutil/kvstg.h"
#include "kvutil/osimage.h"
#include "ob/obappl.h"
#include "ob/objapi.h"
#include "ob/obmanip.h"
#include "ob/obsyscls.h"
#include "win16/module.h"
#include "win16/resource.h"
#include "win16/gdi.h"
#include "win16/syscolor.h"
#include "win16/window.h"

namespace {

// Paints the controls whose drawing Windows leaves to their owner, and makes the images, graphs
// and OLE objects they show. A draw request enters with a window, gets its parameter record and
// engine from the control data, and branches on the class id. The inits store an image pointer or
// a 32-bit kvgraph handle in the record's extra block, and the painters read it back from there,
// falling back to a dotted frame for a picture or graph without one. Each init releases what the
// block held before, so it can be run again.
int16_t s16(int v) { return static_cast<int16_t>(v); }

// Null unless the class is one of the two picture classes, since for other classes the extra block
// holds something else, such as a graph handle, and must not be read as an image pointer.
OsImage* image_of(const FnCtlParams* r) {
  if (!r || !r->extraBlock) return nullptr;
  if (r->classId != OB_SYSCLS_PICTURE && r->classId != OB_SYSCLS_PICTUREBUTTON) return nullptr;
  return *static_cast<OsImage* const*>(r->extraBlock);
}

FnContext* fn_of(const FnCtlParams* r, RtEngineContext* e) {
  FnContext* fn = e ? fn_context(e) : nullptr;
  if (!fn && r && r->window) fn = static_cast<FnContext*>(fn_ctldata_get(r->window, FN_CTLDATA_FNCONTEXT));
  return fn;
}

// The placeholder of a picture (or graph) without its object.
void dotted_placeholder(HDC dc, const RECT& rc) {
  HPEN pen = CreatePen(PS_DOT, 1, GetSysColor(COLOR_WINDOWFRAME));
  HGDIOBJ old_pen = SelectObject(dc, pen), old_brush = SelectObject(dc, GetStockObject(NULL_BRUSH));
  // Drawn as lines, so the dots show on every device; the gaps in the
  // window colour.
  int16_t old_mode = SetBkMode(dc, OPAQUE);
  COLORREF old_back = SetBkColor(dc, GetSysColor(COLOR_WINDOW));
  // GDI rectangles exclude their right and bottom edge, so the far corners lie one pixel in:
  // 0,0,100,50 gives 99,49. The fifth point repeats the first to close the line.
  POINT frame[5] = {{rc.left, rc.top},
                    {static_cast<int16_t>(rc.right - 1), rc.top},
                    {static_cast<int16_t>(rc.right - 1), static_cast<int16_t>(rc.bottom - 1)},
                    {rc.left, static_cast<int16_t>(rc.bottom - 1)},
                    {rc.left, rc.top}};
  Polyline(dc, frame, 5);
  SetBkColor(dc, old_back);
  SetBkMode(dc, old_mode);
  SelectObject(dc, old_brush);
  SelectObject(dc, old_pen);
  DeleteObject(pen);
}

void focus_inside(HDC dc, const RECT& item) {
  RECT f = item;
  InflateRect(&f, -1, -1);
  DrawFocusRect(dc, &f);
}

// The picture: its image (or the placeholder), inverted when asked, its
// focus rectangle.
void paint_picture(const FnCtlParams* r, const DRAWITEMSTRUCT* item) {
  HDC dc = item->hDC;
  auto* b = static_cast<const FnPictureBlock*>(r->classBlock);
  if (OsImage* image = image_of(r))
    OSIMAGEDRAW(image, dc, item->rcItem.left, item->rcItem.top);
  else
    dotted_placeholder(dc, item->rcItem);
  const RECT& rc = item->rcItem;
  // The order matters: the inversion flips whatever is already there, image or placeholder, and
  // the focus rectangle goes on top of the result so that it is not inverted too.
  if (b && b->invert) PatBlt(dc, rc.left, rc.top, s16(rc.right - rc.left), s16(rc.bottom - rc.top), DSTINVERT);
  if (b && b->focusRect && (item->itemState & ODS_FOCUS)) focus_inside(dc, rc);
}

// The static text: background, text, the border with its hatch and edge,
// the focus rectangle.
void paint_static_text(RtEngineContext* e, FnCtlParams* r, const DRAWITEMSTRUCT* item) {
  HDC dc = item->hDC;
  RECT rc = item->rcItem;
  auto* b = static_cast<const FnStaticBlock*>(r->classBlock);
  bool border = b && b->borderFlag;
  // Set before the fill, because GDI paints the gaps of a hatched brush in the DC's current
  // background colour.
  if (border) fn_set_hatch_background(dc, r->backColor, b->fillPattern);
  if (r->brush) FillRect(dc, &rc, r->brush);
  COLORREF old_back = SetBkColor(dc, fn_color_map(r->backColor));
  COLORREF old_text = SetTextColor(dc, fn_color_map(r->textColor));
  if (r->text && *r->text) {
    RECT text = rc;
    if (border) InflateRect(&text, -1, -1);
    // Alignment 1 centres and 2 aligns right; other values, or no block, add no flag and so align
    // left.
    UINT format = DT_WORDBREAK;
    if (b && b->alignment == 1) format |= DT_CENTER;
    if (b && b->alignment == 2) format |= DT_RIGHT;
    HGDIOBJ old_font = r->font ? SelectObject(dc, r->font) : 0;
    int16_t old_mode = SetBkMode(dc, TRANSPARENT);
    DrawText(dc, r->text, -1, &text, format);
    SetBkMode(dc, old_mode);
    if (old_font) SelectObject(dc, old_font);
  }
  if (border) {
    HPEN pen = fn_make_pen(PS_SOLID, b->borderColor, 1);
    HGDIOBJ old_pen = SelectObject(dc, pen), old_brush = SelectObject(dc, GetStockObject(NULL_BRUSH));
    Rectangle(dc, rc.left, rc.top, rc.right, rc.bottom);
    SelectObject(dc, old_brush);
    SelectObject(dc, old_pen);
    fn_gdi_delete(pen);
    if (FnContext* fn = fn_of(r, e)) fn_border_inner(fn, r);
  }
  if (b && b->focusRect && ((item->itemState & ODS_FOCUS) || (item->itemAction & ODA_FOCUS))) DrawFocusRect(dc, &rc);
  SetTextColor(dc, old_text);
  SetBkColor(dc, old_back);
}

// LineTo leaves out its end point, so x1 and y1 in these two helpers are exclusive: hline from 3
// to 97 paints pixels 3 to 96.
void hline(HDC dc, int x0, int x1, int y) {
  MoveTo(dc, s16(x0), s16(y));
  LineTo(dc, s16(x1), s16(y));
}
void vline(HDC dc, int x, int y0, int y1) {
  MoveTo(dc, s16(x), s16(y0));
  LineTo(dc, s16(x), s16(y1));
}


// ---- graphs and OLE controls ------------------------------------------------

uint32_t handle_of(const FnCtlParams* r) {
  if (!r || !r->extraBlock) return 0;
  if (r->classId != OB_SYSCLS_GRAPH && r->classId != OB_SYSCLS_OLECONTROL) return 0;
  return *static_cast<const uint32_t*>(r->extraBlock);
}

// Casts the entry to the type the caller names; nothing checks that the signature fits the
// ordinal. The result is null when the module or the entry is missing, so callers test it before
// the call.
template <typename F>
F kvgraph(uint16_t ordinal) {
  return reinterpret_cast<F>(fn_kvgraph_entry(ordinal));
}

// The graph: drawn by kvgraph with its inner edge, or the placeholder.
void paint_graph(RtEngineContext* e, FnCtlParams* r, const DRAWITEMSTRUCT* item) {
  auto* b = static_cast<const FnGraphBlock*>(r->classBlock);
  const RECT& rc = item->rcItem;
  if (uint32_t graph = handle_of(r)) {
    if (auto draw = kvgraph<int16_t (*)(uint32_t, uint16_t, int32_t, int32_t, int32_t, int32_t)>(KG_ORD_DRAW))
      draw(graph, item->hDC, rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top);
    if (b && b->field12)
      if (FnContext* fn = fn_of(r, e)) fn_border_inner(fn, r);
  } else {
    dotted_placeholder(item->hDC, rc);
  }
  if (b && b->field31 && (item->itemState & ODS_FOCUS)) focus_inside(item->hDC, rc);
}

// The OLE control: its object drawn by kvgraph (nothing without one).
void paint_olectl(FnCtlParams* r, const DRAWITEMSTRUCT* item) {
  auto* b = static_cast<const FnOleBlock*>(r->classBlock);
  const RECT& rc = item->rcItem;
  if (uint32_t object = handle_of(r)) {
    KgOleDraw d = {item->hDC, r->window, GetParent(r->window), rc.left, rc.top, rc.right, rc.bottom};
    if (auto draw = kvgraph<int16_t (*)(uint32_t, const KgOleDraw*)>(KG_ORD_OLE_DRAW)) draw(object, &d);
  }
  if (b && b->focusRect && (item->itemState & ODS_FOCUS)) focus_inside(item->hDC, rc);
}

// Copies at most size - 1 characters and ends the copy.
void copy_name(char* out, size_t size, const char* s) {
  // s may be null, which gives an empty copy. With size 8, "Document1" is cut to its first seven
  // characters and the eighth byte ends the string.
  if (!size) return;
  size_t n = s ? strnlen(s, size - 1) : 0;
  if (n) memcpy(out, s, n);
  out[n] = 0;
}

typedef DWORD (*LmOpenForRead)(LPVOID, LPVOID, LPCSTR);
typedef int16_t (*LmOpenEntry)(DWORD, LPCSTR, WORD, DWORD);
typedef int16_t (*LmEntryInfoCall)(DWORD, LPCSTR, LPVOID);
typedef DWORD (*LmRead)(DWORD, LPVOID, DWORD);
typedef int16_t (*LmClose)(DWORD);

// The library of the group named by the owner (cut at its first "."): the
// control object's class or one of its ancestors; null when none is named so.
const char* owner_library(ObContext* ob, ObInstId inst, const char* owner) {
  // A class handle carries the class in its high word and the group in its low word. The walk goes
  // from the object's own class upwards; the limit of 256 steps ends it even if the parent links
  // never reach OB_NO_CLASS.
  ObClassHandle cls = OB_GET_OBINST_CLASS_HNDL(ob, inst);
  for (int depth = 0; depth < 256 && static_cast<uint16_t>(cls >> 16) != OB_NO_CLASS; ++depth) {
    int16_t group = static_cast<int16_t>(cls & 0xFFFFu);
    const char* name = OB_GET_GROUP_NAME(ob, group);
    if (name && lstrcmpi(name, owner) == 0) return OB_GET_GROUP_LIB(ob, group);
    cls = OB_GET_PARENT_CLASS(ob, static_cast<uint16_t>(cls >> 16), group);
  }
  return nullptr;
}

// The stored contents of an OLE control: the item of "<owner>.bin" that its
// field 25 selects, handed to its object.
void load_stored_item(RtEngineContext* e, FnCtlParams* r, uint32_t object) {
  ObContext* ob = e->ob;
  int16_t slot = OB_INST_SLOT(r->object), group = OB_INST_GROUP(r->object);
  const char* field24 = static_cast<const char*>(OB_GET_PTR_FIELD(ob, slot, group, 24));
  if (!field24 || !*field24) return;
  int16_t index = OB_GET_INT_FIELD(ob, slot, group, 25);
  char owner[LM_MAX_NAME + 1];
  // The entry name is the owner plus the four characters of ".bin": "main.x" gives the owner
  // "main" and the entry "main.bin". The length test that follows also keeps the memcpy within the
  // owner buffer.
  size_t n = strcspn(field24, ".");
  if (n + 4 > LM_MAX_NAME) return;  // "<owner>.bin" would be no entry name
  memcpy(owner, field24, n);
  owner[n] = 0;
  const char* library = owner_library(ob, r->object, owner);
  if (!library) return;
  HINSTANCE m = LoadLibrary("KVLIBMGR.DLL");
  // Win16 reports a failed LoadLibrary as a value below 32, not only as 0.
  if (m < 32) return;
  auto open = reinterpret_cast<LmOpenForRead>(GetProcAddress(m, MAKEINTRESOURCE(LM_ORD_OPEN_LIBRARY_FOR_READ)));
  auto entry = reinterpret_cast<LmOpenEntry>(GetProcAddress(m, MAKEINTRESOURCE(LM_ORD_OPEN_ENTRY)));
  auto info = reinterpret_cast<LmEntryInfoCall>(GetProcAddress(m, MAKEINTRESOURCE(LM_ORD_ENTRY_INFO)));
  auto read = reinterpret_cast<LmRead>(GetProcAddress(m, MAKEINTRESOURCE(LM_ORD_READ)));
  auto close_entry = reinterpret_cast<LmClose>(GetProcAddress(m, MAKEINTRESOURCE(LM_ORD_CLOSE_ENTRY)));
  auto close_library = reinterpret_cast<LmClose>(GetProcAddress(m, MAKEINTRESOURCE(LM_ORD_CLOSE_LIBRARY)));
  // The library is opened only when all six entries were found, so the calls below need no further
  // test.
  DWORD lib = open && entry && info && read && close_entry && close_library ? open(ob, ob->storage, library) : 0;
  if (lib) {
    char name[sizeof owner + 4];
    snprintf(name, sizeof name, "%s.bin", owner);
    LmEntryInfo size;
    memset(&size, 0, sizeof size);
    // The entry calls report success as 0. The nesting makes each level release what it acquired,
    // so a failure further in still closes the entry, then the library, then the module.
    if (entry(lib, name, LM_ENTRY_READ, 0) == 0) {
      if (info(lib, name, &size) == 0 && size.length > 0) {
        StgContext* storage = fn_storage_of(e);
        auto* data = static_cast<uint8_t*>(KVSTG_ALLOC(storage, size.length, 0));
        if (data && read(lib, data, size.length) == size.length) {
          // The item found is a pointer into data, so data is freed only after the load call has
          // returned.
          uint32_t length = 0;
          if (const uint8_t* item = fn_olectl_stored_item(data, size.length, index, &length))
            if (auto load = kvgraph<int16_t (*)(uint32_t, const void*, uint32_t)>(KG_ORD_OLE_LOAD))
              load(object, item, length);
        }
        if (data) KVSTG_FREE(storage, data);
      }
      close_entry(lib);
    }
    close_library(lib);
  }
  FreeLibrary(m);
}

}  // namespace

extern "C" {

// Gives the content area inside the frame and edges. An item of 0,0,100,40 gives 3,3,97,37 when
// released and 4,4,98,38 when pushed: the size stays 94 by 34 and the content moves one pixel
// right and down. An enabled default button loses one more pixel on each side to its thicker
// frame.
RECT fn_picbutton_area(const FnCtlParams* r, const RECT* item, uint16_t pushed) {
  RECT a = *item;
  auto* b = static_cast<const FnPicButtonBlock*>(r ? r->classBlock : nullptr);
  bool framed = b && b->isDefault && r->window && IsWindowEnabled(r->window);
  if (framed) InflateRect(&a, -1, -1);
  if (pushed) {
    a.left = s16(a.left + 4);
    a.top = s16(a.top + 4);
    a.right = s16(a.right - 2);
    a.bottom = s16(a.bottom - 2);
  } else {
    InflateRect(&a, -3, -3);
  }
  return a;
}

// Paints from the outside in: frame, content, edges, focus. The content is built in a memory
// bitmap and copied in one step, so background, image and text do not flicker one after the other.
void fn_paint_picture_button(const FnCtlParams* r, const DRAWITEMSTRUCT* item) {
  HDC dc = item->hDC;
  const RECT& rc = item->rcItem;
  auto* b = static_cast<const FnPicButtonBlock*>(r->classBlock);
  bool enabled = !(GetWindowLong(r->window, GWL_STYLE) & WS_DISABLED);
  bool framed = b && b->isDefault && enabled;
  bool pushed = (item->itemState & ODS_SELECTED) != 0;
  // 1. The frame.
  HPEN frame_pen = framed ? CreatePen(PS_INSIDEFRAME, 2, GetSysColor(COLOR_WINDOWFRAME))
                          : CreatePen(PS_SOLID, 1, GetSysColor(COLOR_WINDOWFRAME));
  HGDIOBJ old_pen = SelectObject(dc, frame_pen), old_brush = SelectObject(dc, GetStockObject(NULL_BRUSH));
  RoundRect(dc, rc.left, rc.top, rc.right, rc.bottom, 2, 2);
  SelectObject(dc, old_brush);
  SelectObject(dc, old_pen);
  DeleteObject(frame_pen);
  // 2. and 3. The content, built apart and copied in.
  RECT a = fn_picbutton_area(r, &rc, pushed);
  int16_t w = s16(a.right - a.left), h = s16(a.bottom - a.top);
  // A button of 6 pixels or less in either direction has no content area; its frame and edges are
  // still drawn.
  if (w > 0 && h > 0) {
    HDC mem = CreateCompatibleDC(dc);
    HBITMAP bm = CreateCompatibleBitmap(dc, w, h);
    HGDIOBJ old_bm = SelectObject(mem, bm);
    RECT all = {0, 0, w, h};
    HBRUSH face = CreateSolidBrush(GetSysColor(COLOR_BTNFACE));
    FillRect(mem, &all, face);
    DeleteObject(face);
    if (OsImage* image = image_of(r)) OSIMAGEDRAW(image, mem, 0, 0);
    if (r->text && *r->text) {
      HGDIOBJ old_font = r->font ? SelectObject(mem, r->font) : 0;
      int16_t old_mode = SetBkMode(mem, TRANSPARENT);
      SetTextColor(mem, GetSysColor(enabled ? COLOR_BTNTEXT : COLOR_BTNSHADOW));
      RECT t = all;
      InflateRect(&t, -2, -2);
      UINT format = 0;
      uint16_t ha = b ? b->hTextAlign : 1, va = b ? b->vTextAlign : 2;
      format |= ha == 1 ? DT_CENTER : ha == 2 ? DT_RIGHT : DT_LEFT;
      // DT_VCENTER and DT_BOTTOM take effect only together with DT_SINGLELINE, so only case 0,
      // which starts at the top, can wrap.
      switch (va) {
        case 0: format |= DT_WORDBREAK; break;
        case 1: format |= DT_SINGLELINE | DT_TOP; break;
        case 2: format |= DT_SINGLELINE | DT_VCENTER; break;
        default: format |= DT_SINGLELINE | DT_BOTTOM; break;
      }
      DrawText(mem, r->text, -1, &t, format);
      SetBkMode(mem, old_mode);
      if (old_font) SelectObject(mem, old_font);
    }
    BitBlt(dc, a.left, a.top, w, h, mem, 0, 0, SRCCOPY);
    SelectObject(mem, old_bm);
    DeleteObject(bm);
    DeleteDC(mem);
  }
  // 4. The edges around the area.
  HPEN shadow = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_BTNSHADOW));
  HPEN light = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_BTNHIGHLIGHT));
  HPEN face_pen = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_BTNFACE));
  old_pen = SelectObject(dc, shadow);
  if (pushed) {
    // With the area 4,4,98,38 the shadow lies at 3. The face colour at 2 and 1 covers the
    // highlight of the released state, and at 98 and 38 it closes the right and lower side.
    hline(dc, a.left - 1, a.right, a.top - 1);
    vline(dc, a.left - 1, a.top - 1, a.bottom);
    SelectObject(dc, face_pen);
    for (int i = 2; i <= 3; ++i) {
      hline(dc, a.left - i, a.right, a.top - i);
      vline(dc, a.left - i, a.top - i, a.bottom);
    }
    hline(dc, a.left - 1, a.right + 1, a.bottom);
    vline(dc, a.right, a.top - 1, a.bottom + 1);
  } else {
    // Released, two highlight lines lie above and to the left and one shadow line right and below.
    // For the area 3,3,97,37 these are 2 and 1, then 97 and 37.
    SelectObject(dc, light);
    for (int i = 1; i <= 2; ++i) {
      hline(dc, a.left - i, a.right, a.top - i);
      vline(dc, a.left - i, a.top - i, a.bottom);
    }
    SelectObject(dc, shadow);
    hline(dc, a.left - 1, a.right + 1, a.bottom);
    vline(dc, a.right, a.top - 1, a.bottom + 1);
  }
  SelectObject(dc, old_pen);
  DeleteObject(shadow);
  DeleteObject(light);
  DeleteObject(face_pen);
  // 5. The focus.
  if (item->itemState & ODS_FOCUS) {
    RECT f = a;
    if (framed) InflateRect(&f, -1, -1);
    DrawFocusRect(dc, &f);
  }
}

// Makes the image anew from the record's current name, style and client size. The old image goes
// first, so a missing name or window leaves the control without one.
void fn_picture_init(FnCtlParams* r, RtEngineContext* e) {
  if (!r || !r->extraBlock || !e || !e->ob) return;
  fn_ctl_release_object(r);
  const char* name = nullptr;
  if (r->classId == OB_SYSCLS_PICTURE) {
    auto* b = static_cast<FnPictureBlock*>(r->classBlock);
    name = b ? b->fileName : nullptr;
  } else if (r->classId == OB_SYSCLS_PICTUREBUTTON) {
    auto* b = static_cast<FnPicButtonBlock*>(r->classBlock);
    // The choice follows the record's style, not the window's, so a caller changing the enabled
    // state must update r->style first, as fn_prop_enabled does.
    if (b) name = (r->style & WS_DISABLED) ? b->disabledPictureName : b->pictureName;
  } else {
    return;
  }
  if (!name || !*name || !r->window) return;
  FnContext* fn = fn_of(r, e);
  bool own_size = false;
  if (r->classId == OB_SYSCLS_PICTURE) {
    own_size = static_cast<FnPictureBlock*>(r->classBlock)->fitToPicture != 0;
  } else {
    own_size = static_cast<FnPicButtonBlock*>(r->classBlock)->fitToPicture != 0;
  }
  RECT client;
  GetClientRect(r->window, &client);
  // 3 is the margin fn_picbutton_area leaves on each side of a released button, so a client width
  // of 100 asks for an image 94 wide.
  int16_t inset = r->classId == OB_SYSCLS_PICTUREBUTTON ? 3 : 0;
  HDC dc = GetDC(r->window);
  OsPictureInfo info;
  memset(&info, 0, sizeof info);
  info.name = name;
  info.libraries = fn ? fn->libraryList : nullptr;
  info.flags = own_size ? OSIMAGE_OWNSIZE : 0;
  info.ob_context = e->ob;
  OsImageDesc desc;
  memset(&desc, 0, sizeof desc);
  desc.storage = e->ob->storage;
  desc.dc = dc;
  desc.info = &info;
  desc.width = s16(client.right - 2 * inset);
  desc.height = s16(client.bottom - 2 * inset);
  *static_cast<OsImage**>(r->extraBlock) = OSIMAGECREATE(&desc);
  ReleaseDC(r->window, dc);
}

void* fn_kvgraph_entry(uint16_t ordinal) {
  // Loaded once for the process: kvgraph keeps its graphs and objects.
  static HINSTANCE module = 0;
  // A failed load leaves module below 32 and is tried again at the next call.
  if (module < 32) module = LoadLibrary("KVGRAPH.DLL");
  return module < 32 ? nullptr : reinterpret_cast<void*>(GetProcAddress(module, MAKEINTRESOURCE(ordinal)));
}

int16_t fn_graph_type_valid(int16_t type) { return type >= 1 && type <= 16 ? type : 0; }

// Can be called twice: the slot is cleared after the release, and an empty slot is skipped. The
// slot is cleared even when kvgraph cannot supply the destroy entry.
void fn_ctl_release_object(FnCtlParams* r) {
  if (!r || !r->extraBlock) return;
  switch (r->classId) {
    case OB_SYSCLS_PICTURE:
    case OB_SYSCLS_PICTUREBUTTON: {
      auto** image = static_cast<OsImage**>(r->extraBlock);
      if (*image) OSIMAGEDESTROY(*image);
      *image = nullptr;
      break;
    }
    case OB_SYSCLS_GRAPH:
    case OB_SYSCLS_OLECONTROL: {
      auto* handle = static_cast<uint32_t*>(r->extraBlock);
      if (*handle) {
        bool graph = r->classId == OB_SYSCLS_GRAPH;
        if (auto destroy = kvgraph<void (*)(uint32_t)>(graph ? KG_ORD_DESTROY : KG_ORD_OLE_DESTROY)) destroy(*handle);
      }
      *handle = 0;
      break;
    }
    default: break;
  }
}

void fn_graph_init(FnCtlParams* r, RtEngineContext* e) {
  if (!r || r->classId != OB_SYSCLS_GRAPH || !r->classBlock || !r->extraBlock || !e || !e->ob) return;
  fn_ctl_release_object(r);
  auto* b = static_cast<const FnGraphBlock*>(r->classBlock);
  KgGraphDesc d;
  memset(&d, 0, sizeof d);
  d.graphType = static_cast<uint16_t>(fn_graph_type_valid(static_cast<int16_t>(b->field13)));
  d.window = r->window;
  d.width = r->width;
  d.height = r->height;
  d.title = r->text ? r->text : "";
  d.textColor = fn_color_map(r->textColor);
  d.backColor = fn_color_map(r->backColor);
  static_assert(sizeof d.block == sizeof(FnGraphBlock), "the description carries the graph block");
  // The block travels as raw bytes, which is why its size is asserted; the changes below touch
  // this copy and not the control's own block.
  memcpy(d.block, b, sizeof d.block);
  // A field18 of -1 is sent as 0 with flags set to 1, which keeps it distinct from a plain 0.
  if (static_cast<int16_t>(b->field18) == -1) {  // the rotation at +10
    memset(d.block + offsetof(FnGraphBlock, field18), 0, sizeof b->field18);
    d.flags = 1;
  }
  auto create = kvgraph<uint32_t (*)(void*, void*, const KgGraphDesc*)>(KG_ORD_CREATE);
  static_cast<FnGraphExtra*>(r->extraBlock)->graphHandle = create ? create(fn_storage_of(e), e->ob, &d) : 0;
}

void fn_olectl_container_name(RtEngineContext* e, char* out, uint16_t size) {
  if (!out || !size) return;
  // While the run is active: the application's field 10, else its field 0.
  for (uint16_t field : {10, 0}) {
    const char* s = e ? FN_FIELDGETAPPSTRING(e->ob, field) : nullptr;
    if (s && *s) return copy_name(out, size, s);
  }
  if (LoadString(fn_library_instance(), FN_STR_PRODUCT, out, static_cast<int16_t>(size)) <= 0) out[0] = 0;
}

// Each item is a 32-bit length, low byte first, followed by that many bytes. In 02 00 00 00 41 42
// 01 00 00 00 43 index 0 finds 41 42 and index 1 finds 43. An index past the last item gives null
// and leaves length untouched.
const uint8_t* fn_olectl_stored_item(const uint8_t* data, uint32_t size, int16_t index, uint32_t* length) {
  if (!data || index < 0) return nullptr;
  const uint8_t* found = nullptr;
  uint32_t found_length = 0;
  uint32_t at = 0;
  for (int32_t i = 0; at < size; ++i) {
    if (size - at < 4) return nullptr;  // a length cut off at the end
    uint32_t n = static_cast<uint32_t>(data[at]) | static_cast<uint32_t>(data[at + 1]) << 8 |
                 static_cast<uint32_t>(data[at + 2]) << 16 | static_cast<uint32_t>(data[at + 3]) << 24;
    at += 4;
    // Compared with what is left instead of testing at + n against size, a sum that could overflow
    // 32 bits.
    if (n > size - at) return nullptr;  // an item longer than what is left
    // The walk goes on after the hit, so data that breaks off later is refused as a whole, even
    // when the wanted item was intact.
    if (i == index) {
      found = data + at;
      found_length = n;
    }
    at += n;
  }
  if (found && length) *length = found_length;
  return found;
}

// The order is fixed: release, create, settings, then the handle into the object's field and last
// the stored contents. Each step after the create needs the handle it produced.
void fn_olectl_init(FnCtlParams* r, RtEngineContext* e) {
  if (!r || r->classId != OB_SYSCLS_OLECONTROL || !r->extraBlock || !e || !e->ob) return;
  fn_ctl_release_object(r);
  auto* b = static_cast<const FnOleBlock*>(r->classBlock);
  KgOleCreate c;
  memset(&c, 0, sizeof c);
  c.notify = reinterpret_cast<void*>(&FN_OLECONTROLNOTIFY);
  c.data = r;
  c.window = r->window;
  c.parent = r->window ? GetParent(r->window) : 0;
  fn_olectl_container_name(e, c.container, sizeof c.container);
  // Slot -1 means that no object instance stands behind the record; its fields are then neither
  // read nor written.
  bool live = OB_INST_SLOT(r->object) != -1;
  if (b && b->documentName && *b->documentName) {
    copy_name(c.objectName, sizeof c.objectName, b->documentName);
  } else if (live) {
    ObClassHandle cls = OB_GET_OBINST_CLASS_HNDL(e->ob, r->object);
    copy_name(c.objectName, sizeof c.objectName,
              OB_CLASS_NAME(e->ob, static_cast<uint16_t>(cls >> 16), static_cast<int16_t>(cls & 0xFFFFu)));
  }
  auto* handle = static_cast<uint32_t*>(r->extraBlock);
  auto create = kvgraph<int16_t (*)(const KgOleCreate*, uint32_t*)>(KG_ORD_OLE_CREATE);
  if (!create) return;
  // The release above left the handle at 0, so testing the handle also catches a create that
  // failed without storing one; the return value is not needed.
  create(&c, handle);
  uint32_t object = *handle;
  if (!object) return;
  if (b) {
    const uint16_t settings[][2] = {{KG_ORD_OLE_ACTIVATION, b->activation},
                                    {KG_ORD_OLE_DISPLAY1, b->display1},
                                    {KG_ORD_OLE_DISPLAY2, b->display2},
                                    {KG_ORD_OLE_DISPLAY3, b->display3}};
    for (const auto& s : settings)
      if (auto set = kvgraph<void (*)(uint32_t, int32_t)>(s[0])) set(object, static_cast<int16_t>(s[1]));
  }
  if (!live) return;
  OB_SET_LONG_FIELD(e->ob, OB_INST_SLOT(r->object), OB_INST_GROUP(r->object), 10, static_cast<int32_t>(object));
  load_stored_item(e, r, object);
}

// Also called after the first time, for instance when a picture is resized or a picture button is
// enabled, because the stored image was built for the earlier state. Other classes are left alone.
void FN_OWNERINIT(FnCtlParams* r, RtEngineContext* e) {
  if (!r) return;
  switch (r->classId) {
    case OB_SYSCLS_GRAPH: fn_graph_init(r, e); break;
    case OB_SYSCLS_OLECONTROL: fn_olectl_init(r, e); break;
    case OB_SYSCLS_PICTURE:
    case OB_SYSCLS_PICTUREBUTTON: fn_picture_init(r, e); break;
    default: break;
  }
}

// 1 says that the item was painted, 0 that it was not. A change of selection repaints only the
// picture button, the one class here that looks different while pushed.
int16_t FN_OWNERDRAW(RtEngineContext* e, FnCtlParams* r, const DRAWITEMSTRUCT* item) {
  if (!r || !item) return 0;
  switch (r->classId) {
    case OB_SYSCLS_STATICTEXT:
      if (item->itemAction & ODA_SELECT) return 0;
      paint_static_text(e, r, item);
      return 1;
    case OB_SYSCLS_PICTURE:
      if (item->itemAction & ODA_SELECT) return 0;
      paint_picture(r, item);
      return 1;
    case OB_SYSCLS_PICTUREBUTTON:
      fn_paint_picture_button(r, item);
      return 1;
    case OB_SYSCLS_GRAPH:
      if (item->itemAction & ODA_SELECT) return 0;
      paint_graph(e, r, item);
      return 1;
    case OB_SYSCLS_OLECONTROL:
      if (item->itemAction & ODA_SELECT) return 0;
      paint_olectl(r, item);
      return 1;
    default:
      return 0;
  }
}

// A window without a parameter record answers 0. The engine may be missing, as fn_of then finds
// the context through the window.
int16_t fn_ownerdraw_item(const DRAWITEMSTRUCT* item) {
  if (!item) return 0;
  auto* r = static_cast<FnCtlParams*>(fn_ctldata_get(item->hwndItem, FN_CTLDATA_PARAMS));
  if (!r) return 0;
  auto* engine = static_cast<RtEngineContext*>(fn_ctldata_get(item->hwndItem, FN_CTLDATA_ENGINE));
  return FN_OWNERDRAW(engine, r, item);
}

}  // extern "C"
