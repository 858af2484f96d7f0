// System colours: the desktop's table of COLOR_ colours.
#include "desk.h"
#include "win16/syscolor.h"

namespace w16desk {
namespace {

// COLOR_ENDCOLORS is itself a valid index, the last one, so the table needs one entry more than
// its value.
constexpr int kCount = COLOR_ENDCOLORS + 1;

constexpr COLORREF kStart[kCount] = {
    RGB(192, 192, 192), RGB(0, 128, 128),   RGB(0, 0, 128),     RGB(128, 128, 128),
    RGB(255, 255, 255), RGB(255, 255, 255), RGB(0, 0, 0),       RGB(0, 0, 0),
    RGB(0, 0, 0),       RGB(255, 255, 255), RGB(192, 192, 192), RGB(192, 192, 192),
    RGB(128, 128, 128), RGB(0, 0, 128),     RGB(255, 255, 255), RGB(192, 192, 192),
    RGB(128, 128, 128), RGB(128, 128, 128), RGB(0, 0, 0),       RGB(192, 192, 192),
    RGB(255, 255, 255)};

// The live colours begin as a copy of kStart, made on the first call. The array is never deleted,
// so it can still be read while the program exits.
COLORREF* table() {
  static COLORREF* t = [] {
    auto* n = new COLORREF[kCount];
    for (int i = 0; i < kCount; ++i) n[i] = kStart[i];
    return n;
  }();
  return t;
}

}  // namespace

DWORD syscolor(int index) {
  return index >= 0 && index < kCount ? table()[index] : RGB(255, 255, 255);
}

}  // namespace w16desk

using namespace w16desk;

extern "C" COLORREF GetSysColor(int16_t index) {
  return index >= 0 && index < kCount ? table()[index] : 0;
}

extern "C" void SetSysColors(int16_t count, const int16_t FAR* indexes, const COLORREF FAR* colours) {
  task_enter();
  if (count <= 0 || !indexes || !colours) return;
  // A pair whose index lies outside the table is skipped and the rest still apply. The mask clears
  // the top byte: 0x02C0C0C0 is stored as 0x00C0C0C0.
  for (int i = 0; i < count; ++i)
    if (indexes[i] >= 0 && indexes[i] < kCount) table()[indexes[i]] = colours[i] & 0x00FFFFFFu;
  // Sent after the whole table is filled, so a handler that calls GetSysColor reads the new set.
  SendMessage(HWND_BROADCAST, WM_SYSCOLORCHANGE, 0, 0);
  InvalidateRect(0, nullptr, TRUE);
}

namespace w16 {
void syscolor_reset() {
  for (int i = 0; i < kCount; ++i) table()[i] = kStart[i];
}
}  // namespace w16
