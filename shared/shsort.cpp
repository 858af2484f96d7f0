// Heap sort of arrays of 32-bit items, in four forms (16-bit or 32-bit
// count, with or without a parameter for the comparer), all one algorithm.
#include "kvutil/shsort.h"

namespace {

// Items are numbered from 1 (a[1] .. a[n]).  The heap is built from item
// n/2 + 1 downwards; a sift-down takes the right child when
// less(left, right), and moves a child up while less(sifted, child); then the
// first item is swapped with the last of the shrinking heap until two items
// remain.  Indexes are 32-bit, so 2 x i never wraps for the 16-bit form.
template <class Less>
void shsort_heap(void** array, uint32_t n, Less less) {
  if (!array || n < 2) return;
  void** a = array - 1;
  uint32_t l = n / 2 + 1;
  uint32_t ir = n;
  for (;;) {
    void* sifted;
    if (l > 1) {
      sifted = a[--l];
    } else {
      sifted = a[ir];
      a[ir] = a[1];
      if (--ir == 1) {
        a[1] = sifted;
        return;
      }
    }
    uint32_t i = l;
    uint32_t j = l + l;
    while (j <= ir) {
      if (j < ir && less(a[j], a[j + 1])) ++j;
      if (!less(sifted, a[j])) break;
      a[i] = a[j];
      i = j;
      j += j;
    }
    a[i] = sifted;
  }
}

void shsort_plain(void** array, uint32_t n, ShCompareFn comparer) {
  if (!comparer) return;
  shsort_heap(array, n, [comparer](void* x, void* y) { return comparer(x, y) < 0; });
}

void shsort_param(void* param, void** array, uint32_t n, ShCompareParamFn comparer) {
  if (!comparer) return;
  shsort_heap(array, n, [param, comparer](void* x, void* y) { return comparer(param, x, y) < 0; });
}

}  // namespace

extern "C" void SH_HEAPSORT(void** array, uint16_t n, ShCompareFn comparer) {
  shsort_plain(array, n, comparer);
}

extern "C" void SH_HEAPSORT_PARAM(void* param, void** array, uint16_t n,
                                  ShCompareParamFn comparer) {
  shsort_param(param, array, n, comparer);
}

extern "C" void SH_HUGEHEAPSORT(void** array, uint32_t n, ShCompareFn comparer) {
  shsort_plain(array, n, comparer);
}

extern "C" void SH_HUGEHEAPSORT_PARAM(void* param, void** array, uint32_t n,
                                      ShCompareParamFn comparer) {
  shsort_param(param, array, n, comparer);
}
