// rterror: run-time errors.  Until the error reporting of the engine is
// built, RT_ERROR and _RT_FORMATTED_ERROR only record their calls (the last
// numbers reported) and answer as told, so that the object manager's callers
// can be tested.
#pragma once
#include "rt/rtengine.h"

#ifdef __cplusplus
extern "C" {
#endif

// Number of RT_ERROR calls since the last reset.
uint16_t rt_error_count(void);
// The error number of the last call, 0 when none.
uint16_t rt_error_last(void);
// Forgets the calls; the answer becomes 1 (continue).
void rt_error_reset(void);
// The answer RT_ERROR gives from now on (1 continue, 0 unwind).
void rt_error_set_answer(int16_t answer);

#ifdef __cplusplus
}
#endif
