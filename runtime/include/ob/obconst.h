// obconst: constant pools: one growable data area (at most 65535 bytes,
// items addressed by 16-bit offsets) and a table of typed entries {offset,
// kind, count} by which the items are converted between byte orders.
// A constant reference: low word the offset, bit 31 the group's pool.
//
// Stored forms:
//   3.17 on:     0 D u32, 4 T u32, 8 data (D), 8+D entries (offset u32, kind u16, count u16)
//   3.01-3.16:   the same, entries as kind u16, offset u32, count u16
//   3.00 before: 0 D u32, 4 data
#pragma once
#include "ob/obtables.h"

#ifdef __cplusplus
extern "C" {
#endif

// Alignment of each constant kind 0-19.
extern const uint8_t ob_const_kind_align[OB_CONST_KIND_COUNT];

ObConstPool* ob_init_conpool(ObContext* ctx, uint16_t step, StgPoolId pool);
void ob_del_conpool(ObContext* ctx, ObConstPool* pool_rec);
// Offset of the copied item, or 65535 when it would end past offset 65535.
uint32_t OB_ADD_CONST_DATA(ObContext* ctx, ObConstPool* pool_rec, const void* source, uint16_t kind,
                           uint16_t count, uint32_t length);
// The NUL-terminated name at that data offset, null when it does not lie
// wholly inside the data area (a stored offset checked before use).
const char* ob_const_name(const ObConstPool* pool_rec, uint32_t offset);
int16_t ob_const_write(ObContext* ctx, ObConstPool* pool_rec);
ObConstPool* ob_const_read(ObContext* ctx, uint16_t step, StgPoolId pool);
ObConstPool* ob_const_read_chg(ObContext* ctx, uint16_t step, StgPoolId pool);
ObConstPool* ob_old_const_read(ObContext* ctx, uint16_t step, StgPoolId pool);

#ifdef __cplusplus
}
#endif
