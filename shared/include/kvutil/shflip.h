// Byte-order conversion of stored records.
//
// Stored runtime records are little-endian, the processor's own order, so the
// loop entry that every reader and writer calls, SHFLIPDATALOOPNATIVE, does
// nothing: records are written and read as they lie in memory.  The
// converting loop and the field flips do the work where a caller asks for it;
// a writer that converts a table itself asks SHGETFLIPDATANATIVE first and
// converts only when the native switch is 0.
//
// A layout routine flips each multi-byte field of one record in field order
// with the field flips below and returns the pointer just past the record.
// Its direction is 1 when a record goes from memory order to stored order
// (just before it is written), 0 on the way back (after writing, or after
// reading).
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define SHFLIP_TO_STORED 1
#define SHFLIP_TO_MEMORY 0

typedef void* (*ShFlipLayoutFn)(void* record, int16_t direction);

// The library-wide native switch: 1 at load (stored data is in native order).
int16_t SHSETFLIPDATANATIVE(int16_t flag);  // the flag
int16_t SHGETFLIPDATANATIVE(void);
// Calls the layout routine count times, each time on the pointer the
// previous call returned; nothing for a null pointer or a count below 1.
void SHFLIPDATALOOP(void* data, ShFlipLayoutFn layout, int32_t count, int16_t direction);
// The loop entry of readers and writers: does nothing.
void SHFLIPDATALOOPNATIVE(void* data, ShFlipLayoutFn layout, int32_t count, int16_t direction);
// Field flips, in place; each returns the pointer just past the field.
void* SHFLIPSHORT(void* p);   // 2 bytes swapped
void* SHFLIPLONG(void* p);    // 4 bytes reversed
void* SHFLIPDOUBLE(void* p);  // 8 bytes reversed
// A 16-byte decimal: the bytes of each of its first seven 16-bit words
// swapped, its last two bytes left.
void* SHFLIPSHDEC(void* p);
// A stored time value: 4 bytes reversed (either direction).
void* SHFLIPTIMET(void* p, int16_t direction);

#ifdef __cplusplus
}
#endif
