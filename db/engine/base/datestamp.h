// Minute counts: the engine's 32-bit clock of checkpoints and time stamps,
// and the stored stamp of a minute count (the calendar is calendar.h).
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// The current local date and time as a minute count (day number x 1440 +
// hour x 60 + minute; calendar.h gives the day number).
uint32_t dt_now_minutes(void);
// The stored stamp of a minute count: value + 0xCDD77180 (modulo 2^32) when
// value is at most 0xF7FFFFFF, else (value AND 0x07FFFFFF) + 0xC5D7717F.
// dt_minutes_from_stamp (calendar.h) reads it back.
uint32_t dt_stamp_to_minutes(uint32_t value);

#ifdef __cplusplus
}
#endif
