// obfldsrt: the field sort order: names compared through their 16-bit pool
// offsets in the sort pool (a library-wide cell).
#pragma once
#include "ob/obtyperecs.h"
#include "ob/obgroups.h"
#include "ob/obinfo.h"

#ifdef __cplusplus
extern "C" {
#endif

int16_t OB_FIELD_SORT_COMPARE(const void* first, const void* second);
void ob_set_sort_pool(ObConstPool* pool_rec);

#ifdef __cplusplus
}
#endif
