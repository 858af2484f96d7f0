// obio: library input and output: one open library per context (its handle
// in ObContext), one entry at a time.  An entry opened for reading is read
// whole into the one read-ahead buffer of kvengine (ObEntryBuffer), and every
// section reader takes its bytes from it in sequence; writing goes straight
// to the library manager.  Results: opens and ob_write 0 success; entry
// deletion 1 success.
#pragma once
#include "ob/obgroups.h"

#ifdef __cplusplus
extern "C" {
#endif

uint16_t ob_open_lib_for_read(ObContext* ctx, const char* library);   // 0, 1
uint16_t ob_open_lib_for_write(ObContext* ctx, const char* library);  // 0, 1
void ob_close_lib(ObContext* ctx);
uint16_t ob_open_entry_for_read(ObContext* ctx, const char* entry);   // 0, 6 missing, 1
uint16_t ob_open_entry_for_write(ObContext* ctx, const char* entry, uint32_t value);  // 0, 1
uint16_t ob_write(ObContext* ctx, const void* buffer, uint32_t length);  // 0, 3 short
void ob_close_entry(ObContext* ctx);
uint16_t ob_lib_entry_delete(ObContext* ctx, const char* entry);      // 1 deleted, 0

// The read-ahead buffer of the entry being read (all zero when none).
ObEntryBuffer* ob_entry_buffer(void);
// Whichever of the small and large buffer is set, else null.
const uint8_t* ob_entry_bytes(void);
// Bytes left to take.
uint32_t ob_entry_remaining(void);
// Takes n bytes at the position into dst and advances: 0, or 2 (nothing
// taken) when fewer than n bytes are left.
uint16_t ob_read(ObContext* ctx, void* dst, uint32_t n);

#ifdef __cplusplus
}
#endif
