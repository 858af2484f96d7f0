// The statement layer's status routines: a status is stored only while no
// error is pending, so that the first error of a statement is the one the
// client sees.
#pragma once
#include "engine/sql/status.h"

#ifdef __cplusplus
extern "C" {
#endif

// Nothing while an error is pending or for a zero status; else the status is
// stored with the one text (or the two texts) as its message arguments.
void stmt_set_status_text(Status s, const char* text);
void stmt_set_status_texts(Status s, const char* text1, const char* text2);

#ifdef __cplusplus
}
#endif
