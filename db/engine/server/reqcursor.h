// Cursor requests: the worker-side handlers of the request kinds that work
// on cursors.  Each takes the request block's far address; the request's
// connection is current and its status tells the result.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

void req_declare(uint32_t block);          // kind 7
void req_open(uint32_t block);             // kind 8
void req_fetch(uint32_t block);            // kind 9
void req_put(uint32_t block);              // kind 10
void req_close(uint32_t block);            // kind 11
void req_update_current(uint32_t block);   // kind 13
void req_delete_current(uint32_t block);   // kind 14
void req_cursor_test(uint32_t block);      // kind 18
void req_plan_summary(uint32_t block);     // kind 29
void req_get_column_data(uint32_t block);  // kind 41
void req_prepare_open(uint32_t block);     // kinds 49 and 50

#ifdef __cplusplus
}
#endif
