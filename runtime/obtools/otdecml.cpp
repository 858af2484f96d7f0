// The decimal module's entries, loaded once.
#include "ot/otdecml.h"

#include <string.h>

#include "win16/module.h"

// Resolves the decimal library's entries by ordinal on the first call and returns the same static
// table afterwards, or null.
extern "C" const OtDecimal* ot_decimal(void) {
  static OtDecimal module;
  static int state = 0;  // 0 not tried, 1 ready, 2 unavailable
  if (state) return state == 1 ? &module : nullptr;
  // Set before the attempt, so a failed load or missing entry is not retried by later calls.
  state = 2;
  HINSTANCE m = LoadLibrary("KVDECML.DLL");
  if (m < 32) return nullptr;
  // Entry i fills the i-th pointer of OtDecimal; the assert below checks only the count, not the
  // order.
  static const int ordinals[] = {29, 4, 5, 6, 33, 17, 30, 14, 18, 22, 12,
                                 24, 23, 21, 13, 19, 25, 28, 27, 26, 31};
  constexpr size_t n = sizeof ordinals / sizeof ordinals[0];
  static_assert(sizeof(OtDecimal) == n * sizeof(void*), "one ordinal per entry");
  void* entries[n];
  for (size_t i = 0; i < n; ++i) {
    entries[i] = (void*)GetProcAddress(m, MAKEINTRESOURCE(ordinals[i]));
    if (!entries[i]) return nullptr;
  }
  memcpy(&module, entries, sizeof module);
  state = 1;
  return &module;
}
