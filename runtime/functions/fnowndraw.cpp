// Painting of the owner-drawn controls and their owner initialisation (see
// fn/fnowndraw.h).
#include "fn/fnowndraw.h"

#include <string.h>

#include "fn/fncontext.h"
#include "fn/fnctlcreate.h"
#include "fn/fndecor.h"
#include "fn/fnrescache.h"
#include "kvutil/osimage.h"
#include "ob/obsyscls.h"
#include "win16/gdi.h"
#include "win16/syscolor.h"
#include "win16/window.h"

namespace {

int16_t s16(int v) { return static_cast<int16_t>(v); }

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
  if (border) fn_set_hatch_background(dc, r->backColor, b->fillPattern);
  if (r->brush) FillRect(dc, &rc, r->brush);
  COLORREF old_back = SetBkColor(dc, fn_color_map(r->backColor));
  COLORREF old_text = SetTextColor(dc, fn_color_map(r->textColor));
  if (r->text && *r->text) {
    RECT text = rc;
    if (border) InflateRect(&text, -1, -1);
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

void hline(HDC dc, int x0, int x1, int y) {
  MoveTo(dc, s16(x0), s16(y));
  LineTo(dc, s16(x1), s16(y));
}
void vline(HDC dc, int x, int y0, int y1) {
  MoveTo(dc, s16(x), s16(y0));
  LineTo(dc, s16(x), s16(y1));
}

}  // namespace

extern "C" {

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

void fn_picture_init(FnCtlParams* r, RtEngineContext* e) {
  if (!r || !r->extraBlock || !e || !e->ob) return;
  fn_ctl_release_object(r);
  const char* name = nullptr;
  if (r->classId == OB_SYSCLS_PICTURE) {
    auto* b = static_cast<FnPictureBlock*>(r->classBlock);
    name = b ? b->fileName : nullptr;
  } else if (r->classId == OB_SYSCLS_PICTUREBUTTON) {
    auto* b = static_cast<FnPicButtonBlock*>(r->classBlock);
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

void FN_OWNERINIT(FnCtlParams* r, RtEngineContext* e) {
  if (!r) return;
  switch (r->classId) {
    case OB_SYSCLS_PICTURE:
    case OB_SYSCLS_PICTUREBUTTON: fn_picture_init(r, e); break;
    default: break;  // graphs and OLE controls: their objects come with their services
  }
}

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
    default:
      // Graphs and OLE controls are painted with their services.
      return 0;
  }
}

int16_t fn_ownerdraw_item(const DRAWITEMSTRUCT* item) {
  if (!item) return 0;
  auto* r = static_cast<FnCtlParams*>(fn_ctldata_get(item->hwndItem, FN_CTLDATA_PARAMS));
  if (!r) return 0;
  auto* engine = static_cast<RtEngineContext*>(fn_ctldata_get(item->hwndItem, FN_CTLDATA_ENGINE));
  return FN_OWNERDRAW(engine, r, item);
}

}  // extern "C"
