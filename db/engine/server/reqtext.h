// Execution of an SQL text as one statement (req_execute_text): the text is
// parsed from the statement start kind ('s'), run by the statement executor
// without descriptors, and its tree destroyed; the outcome is the pending
// status, which is also returned.  The engine runs the texts it builds
// itself this way (statistics tables declared, a transaction log's SQL texts
// replayed).
//
// Recording mode (for the tests of callers that have no database to run the
// texts on): each text is only recorded with the handle of the connection
// that asked, for the test to read back.
#pragma once
#include <stdint.h>
#include "engine/sql/status.h"

#ifdef __cplusplus
extern "C" {
#endif

struct Value;

// The text value's text run as one statement; 40000 with a text when the
// value holds no text, the parse's status (42W04) when it does not parse.
Status req_execute_text(struct Value* text);
// The same for a NUL-terminated text.
Status req_execute_text_cstr(const char* text);
// Recording mode on (1) or off (0, the engine's).
void req_record_texts(int16_t on);
// The recorded texts, oldest first.
uint16_t req_recorded_count(void);
const char* req_recorded_text(uint16_t n);
uint16_t req_recorded_connection(uint16_t n);
void req_recorded_clear(void);

#ifdef __cplusplus
}
#endif
