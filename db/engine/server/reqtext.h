// Execution of an SQL text as one statement, for the engine's own callers
// (the transaction log's replay of SQL texts, the statistics tables): the
// text is parsed as one statement, with no status pending before it as a
// request starts (a syntax error becomes the current connection's status,
// its offset the row count), run by the statement executor without
// descriptors, and its parse destroyed.
#pragma once
#include <stdint.h>
#include "engine/base/status.h"

#ifdef __cplusplus
extern "C" {
#endif

struct Value;

// The current connection's status afterwards.
Status req_execute_text(const char* text);
// The same for the text of a string value; 40000 with a text when the value
// holds no text.
Status req_execute_text_value(struct Value* text);

#ifdef __cplusplus
}
#endif
