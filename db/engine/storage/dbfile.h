// The database record, its files and single-page transfer.
//
// The engine runs up to 254 databases at once.  Each running database has a
// Database record; each of its files (slots 0-15, dbheader.h) a DbFile.  This
// module keeps the table of databases and the current database, opens and
// closes a database's files, and reads and writes single pages with the
// transformations every page goes through on its way to and from disk.  Only
// the page cache and the header writer call the page transfer routines.
//
// On-disk form of a page (not page 0 of a file, which is only converted):
//   write: blank (0x20) the free gap of kinds 0, 2, 3 when pages are not
//          scrambled; convert to the file's format version; scramble with
//          K = database stamp + page number when scrambling is on; exchange
//          the first 6 bytes with the last 6.
//   read:  undo the exchange; unscramble; convert to the current layout.
//          The blanks in the gap stay.
//
// Scrambling of n bytes (a power of two, at least 256) with a 32-bit key K:
// K = 0 does nothing.  A forward walk with A = K when bit 31 of K is clear,
// an inverse walk with A = 2^32 - K when it is set; reading runs the opposite
// walk with the same A.  From A: step s = ((A >> 16) + (A & 0xFF)) | 1
// (16 bits), increment d = ((A >> 8) & 0xFF) | 1, addend a = A & 0xFF; the
// inverse negates s and starts with a = (d - (A & 0xFF)) & 0xFF.  With b0 =
// byte 0 and i = 0: j = (i + s) & (n - 1); stop at j = 0; byte i = byte j + a;
// a += d; i = j.  Finally byte i = b0 + a (all bytes modulo 256).
//
// Databases and their files come from the default heap; the record is tag 1.
#pragma once
#include <stdint.h>
#include "engine/storage/dbheader.h"
#include "engine/storage/dbflags.h"
#include "engine/storage/rowimage.h"

#ifdef __cplusplus
extern "C" {
#endif

struct TableDef;
struct ScanState;
struct LockCursor;
struct FreeList;
struct NameEntry;

#define DB_MAX_DATABASES 254
#define DB_NONE 255

// The routine a fatal error in a database calls with an exit code.
typedef void (*DbFatalHandler)(int16_t code);

typedef struct Database {
  uint32_t lock_counters[2];       // row locks
  uint32_t db_stamp;               // header offset 42; bit 0: scrambled pages
  PageId header_page_id;           // 0, or 0xE0000000 when started through its write file
  uint32_t checkpoint_time;        // minute count of the last checkpoint
  uint32_t log_stamp;              // the stamp of the log in use
  uint32_t next_log_stamp;         // the stamp a new log gets
  uint8_t options[4];              // the four flag bytes (dbflags.h)
  char* name;                      // database name
  char* file_name;                 // full path of the database file
  DbFatalHandler fatal_handler;    // called by a fatal error in this database
  struct TableDef* long_work_table;// long-value work table, made on first use
  void* catalog[4];                // the catalog's owned blocks
  struct ScanState* open_scans;    // head of the open-scan list (table and index scans)
  struct DbFile** files;           // 16 far pointers, index = slot
  void* fk_pending;                // foreign-key pending counts
  struct NameEntry** name_pool;    // 32 bucket heads
  void* row_locks;                 // row-lock table
  void* estimates;                 // estimates table
  uint8_t* sort_order;             // 256 bytes
  uint8_t* case_fold;              // 256 bytes
  void* log_reader;                // log replay's reader
  uint32_t page_mask;              // -(page size)
  uint16_t entry_limits[4];        // (P-24)/4; q=(P-28)/12; q*45/100; q*10/100
  uint16_t slot_count;             // DbFile descriptors made so far
  uint16_t page_size;              // 1 << page_exponent
  uint16_t body_length;            // page size - 20
  uint16_t largest_row_piece;      // page size - 29
  uint16_t header_parameter;       // header offset 158 (version 8 and up)
  uint16_t format_version;         // header offset 24 & 0x7FFF
  int16_t bulk_holder;             // connection in bulk-change mode, -1 none
  uint16_t bulk_mode;              // 0 off, 1 on
  uint8_t starting;                // 1 while the start-up runs
  uint8_t state;                   // the server runtime's
  uint8_t page_exponent;
  uint8_t number;                  // index in the table of databases
  // Fields of the server runtime.
  uint8_t stopping;
  uint16_t auto_stop;
  uint16_t connection_count;
  // Row locks.
  uint32_t lock_indexed;           // row-lock entries that name an index
  struct LockCursor* open_cursors; // the statement layer's open cursors
  RowId commit_lock_row;           // the commit interlock's pseudo row
  RowId schema_lock_row;           // the schema lock's pseudo row
} Database;

// DbFile flags.
#define DBF_CHANGED 0x01      // pages allocated or freed since the last checkpoint
#define DBF_IN_USE 0x02       // the in-use mark is set in the database header
#define DBF_COMPRESSED 0x04   // a compressed image
#define DBF_COMMIT_PENDING 0x08
#define DBF_EXTENDING 0x10    // the file is being extended

typedef struct DbFile {
  int16_t handle;                  // -1 when closed
  PageId base;                     // slot << 28
  PageId end;                      // base + 2^28
  uint16_t open_mode;              // after the open only the read-write bit
  char* name;                      // full path (default heap)
  uint32_t reserved;               // 0
  struct FreeList* alloc_list;     // pages free at the last checkpoint
  uint32_t checkpoint_limit;       // pages below it existed at the checkpoint
  PageId free_head;                // first free-list page
  struct FreeList* checkpoint_list;
  uint32_t page_count;             // pages the file has
  PageId last_checkpoint_page;
  struct FreeList* pushable_list;
  PageId last_pushable_page;
  void* saved_bitmap;              // saved-page bitmap
  int32_t next_seq_page;           // page the file position stands at, -1 unknown
  PageId page_map_root;            // write-file map root, 0 none
  PageId image_map_root;           // saved-image map root, 0 none
  uint16_t slot;
  uint8_t flags;                   // DBF_*
  uint16_t saved_attributes;
  uint16_t status;                 // 0, a run-time error number or a file error number
  void* disk_map;                  // direct disk access map of the file, null none
  void* saved_images;              // pages holding images saved since the checkpoint (freepage.cpp), null none
} DbFile;

// ---- The table of databases and the current database ----------------------
extern Database** db_table;        // heap array, null entries free
extern uint8_t db_table_count;     // entries of the array
extern Database* db_current;       // the current database, null none

Database* dbfile_new_database(const char* file_name, const char* db_name);
void dbfile_free_database(Database* db);
// Takes a free number, creates the record and runs the database start-up;
// null when no number is free or the start-up fails.
Database* dbfile_start_database(const char* file_name, const char* db_name, void* start_args);
// The first null entry, growing the table by one while it has fewer than 254
// entries; -1 when full.
int16_t dbfile_free_slot(void);
void dbfile_set_current(uint8_t n);          // assertion 50240 for 255
int16_t dbfile_select(uint8_t n);            // assertion 50241 for 255
// Stores the routine that a fatal error in the current database calls with
// an exit code.
void dbfile_set_fatal_handler(DbFatalHandler routine);
Database* dbfile_first_running(void);
Database* dbfile_find_database(const char* file_name);
uint8_t* dbfile_sort_order_table(void);
uint8_t* dbfile_case_fold_table(void);
// 1 and a heap copy of the file-name part without directory and extension.
int16_t dbfile_name_from_path(const char* path, char** out);
// which = 1: the current database's page size; otherwise the cache's.
void page_set_size(uint8_t exponent, int16_t which);

// ---- File slots ------------------------------------------------------------
DbFile* dbfile_slot(uint16_t n);
DbFile* dbfile_log_slot(void);
PageId dbfile_slot_base_page(uint16_t n);
int16_t dbfile_slot_open(uint16_t n);
int16_t dbfile_slot_ok(uint16_t n);
uint16_t dbfile_slot_status(uint16_t n);
int16_t dbfile_slot_named(int16_t n);
int16_t dbfile_find_slot_by_name(const char* name);
// 0 when the slot is not named or not open; else 1 with its name, page count
// and the run-time library's file status of the handle (a DosStat).
struct DosStat;
int16_t dbfile_slot_info(uint16_t n, const char** name, uint32_t* pages, struct DosStat* st);

// ---- Opening and closing -------------------------------------------------------
void dbfile_open_slot_file(DbFile* file, const char* directory, void* header);
int16_t dbfile_attach_slot_file(DbFile* file, const char* name, uint16_t slot, void* header);
DbFile* dbfile_open_file(const char* name, uint16_t slot, uint16_t mode, uint32_t date_time);
DbFile* dbfile_open_dbspace(const char* name, uint16_t slot);
uint16_t dbfile_open_main_files(const char* name, void* header);
uint16_t dbfile_open_dbspaces(void);
void dbfile_close_slot_file(DbFile* file, int16_t del);
void dbfile_close_slot(DbFile* file, int16_t del);
void dbfile_close_all(void);
int16_t dbfile_probe_page_size(const char* file_name);
uint16_t dbfile_open_database(const char* file_name, void* header);
void dbfile_free_slots(void);

// ---- Page transfer -------------------------------------------------------------
int16_t dbfile_read_page(void* buffer, DbFile* file, uint32_t page);
int16_t dbfile_write_page(void* buffer, DbFile* file, uint32_t page, int16_t commit);
void dbfile_commit(DbFile* file);

// The on-disk transformations of one page (page data, page number, the
// current database's stamp and format).
void dbfile_page_to_disk(void* page, uint32_t number);
void dbfile_page_from_disk(void* page, uint32_t number);
// Scrambles n bytes with key K: reading 0 as written to disk, 1 to undo it.
void page_scramble(void* buf, uint32_t n, uint32_t key, int reading);

// Counts a read or write for the current connection's SQLCA
// (sqlca_count_io); installed by catalog/catalog.cpp when the library
// loads.  Unset, nothing is counted.
extern void (*dbfile_count_io_hook)(void);
// The start-up of a database entered in the table, run by
// dbfile_start_database (dbstart_init_database: 0, or -1 on failure);
// installed by server/dbstart.cpp when the library loads.  Unset, every
// start fails.
extern int16_t (*dbfile_init_database_hook)(struct Database* db, uint8_t number, const char* file_name,
                                            const char* db_name, void* start_args);

#ifdef __cplusplus
}
#endif
