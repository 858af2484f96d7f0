// Engine start-up: the command line turned into a start list, the engine
// named (a name a running engine has is refused), the database files
// checked, the page cache sized, the banner printed, each database started,
// and finally the request window made and the starter told.
//
// Start-up codes (also the program's exit code): 0 running; 1 more than 254
// databases; 2 a database file not usable or a database that failed to
// start; 3 fewer than 20 file handles; 4 out of memory; 7 a database file not
// found; 255 invalid command line (usage shown), duplicate or missing names,
// engine name in use, no request window; 100 an internal error while a
// database starts.
//
// Indirect arguments: "@NAME" is replaced by the words of the environment
// variable NAME (any case), else of the file NAME.  The expansion is bounded:
// at most ENGINE_AT_DEPTH nested levels and ENGINE_AT_WORDS words in all;
// beyond them (a file that names itself, say) the command line is invalid.
//
// Switches beyond the usual ones: -gu serves databases that have no users
// (any name may log in to them); -gl FOLDER is the data folder of LOAD and
// UNLOAD (by default the folder of the first database file).
#pragma once
#include <stdint.h>
#include "engine/statements/loadunload.h"

#ifdef __cplusplus
extern "C" {
#endif

#define ENGINE_AT_DEPTH 8
#define ENGINE_AT_WORDS 1024
#define ENGINE_MAX_DATABASES 254

// A database of the start list.
typedef struct StartEntry {
  char* file;             // as given
  char* name;             // null when none was given
  uint8_t flags[4];       // the database record's four flag bytes
  uint8_t page_exponent;  // filled in by the file check
} StartEntry;

typedef struct StartList {
  char** argv;            // the argument vector (null-terminated)
  uint32_t cache_size;    // bytes wanted, then the bytes allocated
  char* apply_file;       // -a, null none
  uint16_t count;         // databases
  StartEntry entries[1];  // [0] the template, then count entries
} StartList;

// Engine-wide results of the command line.
extern uint8_t engine_flags[4];
extern char* engine_name;            // null none (the window title then "DEFAULT")
extern char* engine_starter_text;    // -N, null none
extern int16_t engine_keep_file_names;
extern uint8_t engine_page_exponent; // of -gp, else the largest of the files
extern int16_t engine_page_size_fixed;
extern int16_t database_control_mode;  // -gd: 0 dba, 1 none, 2 all
// -gc, -gn, -gr, -gs: Checkpoint_time, Thread_count, Recovery_time,
// Thread_stack (0: not given).
extern int32_t engine_checkpoint_time, engine_thread_count, engine_recovery_time, engine_thread_stack;
extern int16_t engine_serve_userless;  // -gu

// Splits a command line (a copy that the split may write into) into an
// argument vector whose entry 0 is "OZLAUNCH.EXE"; cmdline_free frees it.
char** cmdline_split(char* text);
void cmdline_free(char** argv);
// Expands the indirect arguments of the vector (which it frees): the new
// vector, or null when the command line is invalid.
char** cmdline_expand(char** argv);

uint32_t engine_parse_size(const char* text, int16_t plain_is_kb, int16_t* error);
StartList* engine_parse_command_line(int16_t count, char** argv, int16_t* code);
void engine_free_start_list(StartList* list);
int16_t engine_start_databases(StartList* list);
int16_t dbstart_start_all(StartList* list);
int16_t engine_show_usage(void);
// The whole start-up: 0 when the engine runs, else the code.
int16_t engine_startup(int16_t count, char** argv);
// The engine's end: the table of databases, the default heap and the page
// cache given back (after every database was stopped).
void engine_release_memory(void);
// Back to the state before any command line (tests, a second run).
void engine_reset_startup(void);

// Allocates the cache's memory: blocks of 61440 bytes until `bytes` are
// reached, the last one the remainder (a remainder below 1024 bytes is not
// allocated; a failing allocation ends the series).  Each block begins with
// its 12-byte header (next block, usable memory just behind the header,
// size, 0).  The chain goes to cache_set_memory_list; the result is the
// total allocated.
uint32_t engine_size_cache(uint32_t bytes);
// Frees the blocks of engine_size_cache (at shut-down, after the cache was
// forgotten).
void engine_free_cache_memory(void);

#ifdef __cplusplus
}
#endif
