// Painting of the owner-drawn controls (see fn/fnowndraw.h).
#include "fn/fnowndraw.h"

#include "fn/fncontext.h"
#include "fn/fnrescache.h"
#include "ob/obsyscls.h"
#include "win16/gdi.h"
#include "win16/window.h"

namespace {

// The static text: background, then its text and its focus rectangle.
void fn_paint_static_text(const FnCtlParams* r, const DRAWITEMSTRUCT* item) {
  HDC dc = item->hDC;
  RECT rc = item->rcItem;
  auto* b = static_cast<const FnStaticBlock*>(r->classBlock);
  if (r->brush) FillRect(dc, &rc, r->brush);
  COLORREF old_back = SetBkColor(dc, fn_color_map(r->backColor));
  COLORREF old_text = SetTextColor(dc, fn_color_map(r->textColor));
  if (r->text && *r->text) {
    RECT text = rc;
    if (b && b->borderFlag) InflateRect(&text, -1, -1);
    UINT format = DT_WORDBREAK;
    if (b && b->alignment == 1) format |= DT_CENTER;
    if (b && b->alignment == 2) format |= DT_RIGHT;
    HGDIOBJ old_font = r->font ? SelectObject(dc, r->font) : 0;
    int16_t old_mode = SetBkMode(dc, TRANSPARENT);
    DrawText(dc, r->text, -1, &text, format);
    SetBkMode(dc, old_mode);
    if (old_font) SelectObject(dc, old_font);
  }
  if (b && b->focusRect && ((item->itemState & ODS_FOCUS) || (item->itemAction & ODA_FOCUS)))
    DrawFocusRect(dc, &rc);
  SetTextColor(dc, old_text);
  SetBkColor(dc, old_back);
}

}  // namespace

extern "C" {

int16_t FN_OWNERDRAW(RtEngineContext*, FnCtlParams* r, const DRAWITEMSTRUCT* item) {
  if (!r || !item) return 0;
  switch (r->classId) {
    case OB_SYSCLS_STATICTEXT:
      if (item->itemAction & ODA_SELECT) return 0;
      fn_paint_static_text(r, item);
      return 1;
    default:
      // Pictures, graphs, OLE controls and picture buttons are painted by
      // their own painters, with the image and graph services.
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
