// Minute counts: the engine's 32-bit clock of checkpoints and time stamps.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// The current local date and time as a minute count: day number x 1440 +
// hour x 60 + minute, the day number of (y, m, d) being, with e = y - 1 and
// m' = m + 12 for m < 3 (else e = y, m' = m):
// (e / 100 x 146097) / 4 + ((e mod 100) x 1461) / 4 + (153 m' - 457) / 5 + d.
uint32_t dt_now_minutes(void);
// value + 0xCDD77180 (modulo 2^32) when value is at most 0xF7FFFFFF, else
// (value AND 0x07FFFFFF) + 0xC5D7717F: the stored form of a minute count.
uint32_t dt_stamp_to_minutes(uint32_t value);

#ifdef __cplusplus
}
#endif
