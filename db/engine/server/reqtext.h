// Execution of an SQL text as one statement, in its recording form: until
// the statement layer executes texts, each text is recorded with the handle
// of the connection that asked, for the callers' tests to read back.
#pragma once
#include <stdint.h>
#include "engine/sql/status.h"

#ifdef __cplusplus
extern "C" {
#endif

struct Value;

// Records the text value's text for the current connection; 0, or 40000
// with a text when the value holds no text.
Status req_execute_text(struct Value* text);
// The recorded texts, oldest first.
uint16_t req_recorded_count(void);
const char* req_recorded_text(uint16_t n);
uint16_t req_recorded_connection(uint16_t n);
void req_recorded_clear(void);

#ifdef __cplusplus
}
#endif
