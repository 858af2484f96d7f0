// Fatal errors and assertions: the two ways the engine's normal course ends.
//
// A failed consistency check calls engine_assert_fail with its five-digit
// assertion number (the first three digits name the module: 311 file layer,
// 402 server runtime, 501 memory heaps, 502 database files and cache, 503 long
// values, ..., 570 page checks, 573 database start); the engine writes
// "*** ERROR *** Assertion failed: N." to its message window and ends with
// exit code 100.  A failed file operation calls engine_io_failure with the
// failing status: the engine reports it, records it as the engine-wide fatal
// status that answers every later request, and unwinds the running request to
// its recovery frame.
//
// Assertion numbers of the server runtime:
//   40201 not even one worker task could be created
//   40202 the checkpoint timer task could not be created
//   40203 the idle task could not be created
//   40204 the start/stop permission mode is not 0, 1 or 2
//   40205 a lock wait on a connection that no worker serves
//   40240 a lock wait woken by an event other than cancel or release
//   57300 a database is prepared with page-size exponent 0
//   57301 a database is prepared without a file name
//   57302 a database is prepared without a database name
//   57303 a start-list entry has page-size exponent 0 at start
//   57304 a start-list entry's file can no longer be found at start
#pragma once
#include <stdint.h>
#include "engine/base/status.h"

#ifdef __cplusplus
extern "C" {
#endif

// 0 while the engine is healthy; set by both routines below, never cleared.
extern Status engine_fatal_status;

// The engine's fatal status after an assertion (40W01).
#define STATUS_ENGINE_FATAL STATUS(0x7001, 0x0402)

// Records (0x7001, 0x0402), prints "*** ERROR *** Assertion failed: N.",
// shows the text in a box when the current database is not running, and
// hands control to the current database's fatal handler with 100 (with no
// current database the program ends with 100).  Never returns.
[[noreturn]] void engine_assert_fail(uint16_t number);

// Records the status (an unlisted one becomes (0x7001, 0x0402)) as the
// engine's fatal status and as the current connection's error, with the
// language message 5647 and the status's detail text as its argument, prints
// that text and an empty line, and unwinds with task_abort(-1).  A log I/O
// error (0x7047, 0x0022) also marks the current database's log closed and
// checkpoints the database first.  Never returns.
[[noreturn]] void engine_io_failure(Status status);

// What the two routines above do to the current database, which the storage
// engine keeps (storage/dbfile.cpp installs both by static initialisation;
// while unset, nothing is done to a database).  The assertion hook, given
// the text "Assertion failed: N", shows it in a box when the current
// database is not running and calls its fatal handler with 100; the log
// hook marks the current database's log closed and checkpoints it.
extern void (*engine_assert_hook)(const char* text);
extern void (*engine_log_failure_hook)(void);
// The end of the program with that exit code.  Tests replace the routine
// (null restores the default, which is the C library's exit); a replacement
// must not return (it unwinds).
typedef void (*EngineExitRoutine)(int16_t code);
void engine_set_exit_routine(EngineExitRoutine routine);
[[noreturn]] void engine_exit(int16_t code);

#ifdef __cplusplus
}
#endif
