// Database start and stop: what the start of a database records when it
// fails, and the fatal handler of the databases this engine starts.
#pragma once
#include <stdint.h>
#include "engine/sql/status.h"

#ifdef __cplusplus
extern "C" {
#endif

// 08001 (SQLCODE -105): a database could not be started.
#define STATUS_DB_START_FAILED STATUS(1, 0x0020)

struct Database;

// The start-up of a database, run by dbfile_start_database while the record
// is marked starting: negative on failure.  It gives the record the engine's
// fatal handler; opening, recovering and bringing the database up come with
// the database start itself.
int16_t dbstart_init_database(struct Database* db, uint8_t number, const char* file_name,
                              const char* db_name, void* start_args);
// Stores 08001 with one argument: the text of the file error code (a
// run-time error number, or a file error 35536-35547) formatted with the
// file name.
void dbstart_file_error(int32_t code, const char* file_name);
// Stores 08001 with the text as its argument.
void dbstart_error_text(const char* text);
// The fatal handler of a database started by this engine: ends the program
// with the code.
[[noreturn]] void dbstart_fatal_handler(int16_t code);

#ifdef __cplusplus
}
#endif
