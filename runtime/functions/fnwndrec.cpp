// The per-window record of the runtime's windows and its selector accessors.
#include "fn/fnwndrec.h"

#include <string.h>

#include "fn/fncontext.h"
#include "kvutil/kvstg.h"
#include "win16/window.h"

namespace {

// Keeps one FnWindowRec per window, its address stored as a window long at FN_WNDREC_OFFSET, and
// reads or writes its fields by numeric selector. slot_of turns a selector into a byte offset and
// width, with which the accessors copy raw bytes. Getters answer 0 when there is no record;
// setters go through record_for_write, which creates the record on first write, and they return
// the previous value.
struct Slot {
  uint16_t offset;
  uint16_t width;  // 2 or 4; 0 an unused selector
};

// By selector 0-24.
constexpr Slot kSlots[25] = {
    {16, 2}, {18, 2}, {20, 2}, {8, 2},  {12, 2}, {14, 2}, {10, 2}, {6, 2},  {58, 0},
    {4, 2},  {2, 2},  {0, 2},  {22, 4}, {30, 4}, {26, 4}, {34, 4}, {48, 2}, {60, 0},
    {40, 2}, {38, 2}, {46, 2}, {44, 2}, {50, 4}, {42, 2}, {54, 4},
};

const Slot* slot_of(uint16_t selector) {
  // The range test must come before the table lookup. Selectors 8 and 17 have width 0 and are
  // refused just like 25.
  if (selector >= 25 || kSlots[selector].width == 0) return nullptr;
  return &kSlots[selector];
}

// Creates a record only when IsWindow accepts the window and an engine context is attached to it.
// The block is zeroed before it is attached, so fields not yet written read as 0.
FnWindowRec* record_for_write(uint16_t window) {
  FnWindowRec* r = fn_wndrec_of(window);
  if (r || !IsWindow(window)) return r;
  auto* engine = static_cast<RtEngineContext*>(fn_ctldata_get(window, FN_CTLDATA_ENGINE));
  if (!engine) return nullptr;
  r = static_cast<FnWindowRec*>(KVSTG_ALLOC(fn_storage_of(engine), sizeof(FnWindowRec), 0));
  if (!r) return nullptr;
  memset(r, 0, sizeof *r);
  SetWindowLong(window, FN_WNDREC_OFFSET, static_cast<LONG>(reinterpret_cast<uintptr_t>(r)));
  return r;
}

}  // namespace

extern "C" {

FnWindowRec* fn_wndrec_of(uint16_t window) {
  if (!window || !IsWindow(window)) return nullptr;
  return reinterpret_cast<FnWindowRec*>(static_cast<uintptr_t>(GetWindowLong(window, FN_WNDREC_OFFSET)));
}

uint16_t fn_wndrec_get_word(uint16_t window, uint16_t selector) {
  const Slot* s = slot_of(selector);
  FnWindowRec* r = fn_wndrec_of(window);
  if (!s || !r || s->width != 2) return 0;
  uint16_t v;
  memcpy(&v, reinterpret_cast<char*>(r) + s->offset, 2);
  return v;
}

uint32_t fn_wndrec_get_handle(uint16_t window, uint16_t selector) {
  const Slot* s = slot_of(selector);
  FnWindowRec* r = fn_wndrec_of(window);
  if (!s || !r) return 0;
  if (s->width == 2) return fn_wndrec_get_word(window, selector);
  uint32_t v;
  // Copied bytewise because offsets such as 22 are not multiples of 4.
  memcpy(&v, reinterpret_cast<char*>(r) + s->offset, 4);
  return v;
}

uint16_t fn_wndrec_set_word(uint16_t window, uint16_t selector, uint16_t value) {
  const Slot* s = slot_of(selector);
  if (!s || s->width != 2) return 0;
  FnWindowRec* r = record_for_write(window);
  if (!r) return 0;
  uint16_t old;
  memcpy(&old, reinterpret_cast<char*>(r) + s->offset, 2);
  memcpy(reinterpret_cast<char*>(r) + s->offset, &value, 2);
  return old;
}

uint32_t fn_wndrec_set_handle(uint16_t window, uint16_t selector, uint32_t value) {
  const Slot* s = slot_of(selector);
  if (!s) return 0;
  // Only the low 16 bits reach a two-byte field: 0x12345 stores 0x2345.
  if (s->width == 2) return fn_wndrec_set_word(window, selector, static_cast<uint16_t>(value));
  FnWindowRec* r = record_for_write(window);
  if (!r) return 0;
  uint32_t old;
  memcpy(&old, reinterpret_cast<char*>(r) + s->offset, 4);
  memcpy(reinterpret_cast<char*>(r) + s->offset, &value, 4);
  return old;
}

}  // extern "C"
