// The page cache.
//
// One cache serves every database.  It is carved once, at the first database
// start, from the memory chunks that engine start-up hands over, into equal
// page buffers: page images aligned on the page size, their PageBuffer
// headers beside them in the same chunk.  A hash table finds a buffer by page
// id and database number; unfixed buffers stand in one least-recently-used
// list whose front is the buffer released last and whose back the buffer
// reused next.  Pages are read synchronously on demand and written back when
// their buffer is reused, on a flush, at idle time, or at once when forced.
// Every access goes through the fix/release discipline (pageaccess.h).  The
// cache never allocates after it is built.
//
// Chunk header (the first bytes of each memory chunk):
//   +0 next chunk, +4 start of free space, +8 size (u16), +10 buffers carved
//
// Write reason: the current connection's byte that says why a synchronous
// write happens: 5 extending a file, 6 saving an old image, 7 the log, 8 and
// 9 free-list pages, 10 a flush; 0 otherwise.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include "engine/storage/dbheader.h"

#ifdef __cplusplus
extern "C" {
#endif

struct DbFile;

typedef struct PageBuffer {
  struct PageBuffer* next;      // LRU list: towards the back (reused next)
  struct PageBuffer* prev;      // LRU list: towards the front (released last)
  uint8_t* data;                // the page image, fixed for the buffer's life
  struct PageBuffer* hash_link; // next buffer of the same bucket
  uint16_t fix_count;           // fixes held
  uint16_t change_count;        // changes begun and not yet ended
  PageId page_id;               // the page held, 0 none
  PageId physical_id;           // where it is read from and written to
  uint8_t state;                // PB_*
  uint8_t db_number;            // database the page belongs to
  uint8_t write_flags;          // PBW_*
} PageBuffer;

// PageBuffer.state
#define PB_HASHED 0x01
#define PB_HINTED 0x02          // read on a hint, not used yet
#define PB_FREE_AT_RELEASE 0x04
#define PB_MAPPED 0x08          // the physical page lies in the write file
#define PB_READING 0x10
#define PB_WRITING 0x20
#define PB_REPLACED 0x80        // written by buffer replacement

// PageBuffer.write_flags
#define PBW_DIRTY 0x01
#define PBW_FORCE 0x02          // write at release, leave a commit pending
#define PBW_FREE 0x04

typedef struct CacheChunk {
  struct CacheChunk* next;      // next chunk
  uint8_t* free_start;          // start of free space, first just behind the header
  uint16_t size;                // bytes of the chunk
  uint16_t buffers;             // buffers carved from it
} CacheChunk;
static_assert(sizeof(CacheChunk) == 12, "chunk header is 12 bytes");

// ---- Statistics ------------------------------------------------------------------
#define STAT_COUNTERS 56
#define STAT_NAMES 68
enum StatCounter {
  STAT_IDLE_CHECK = 0, STAT_IDLE_WRITE, STAT_IDLE_CHKPT, STAT_IDLE_CHK_TIME, STAT_CHECKPOINT,
  STAT_CHKPT_PAGE, STAT_CHKPT_FLUSH, STAT_EXTEND_DB_WR, STAT_EXTEND_TM_WR, STAT_FREE_WRT_PUSH,
  STAT_FREE_WRT_CURR, STAT_COMMIT_FILE, STAT_CONT_REQ, STAT_UNSCH_REQ, STAT_ACTIVE_REQ,
  STAT_PEND_REQ, STAT_REQUEST, STAT_CURR_READ, STAT_MAX_READ, STAT_CURR_WRITE, STAT_MAX_WRITE,
  STAT_CURR_IO, STAT_MAX_IO, STAT_CACHE_READ, STAT_DISK_READ, STAT_DISK_SYNC_READ,
  STAT_DISK_WAIT_READ, STAT_CREAD_TABLE, STAT_CREAD_IN_LF, STAT_CREAD_IN_INT, STAT_DREAD_TABLE,
  STAT_DREAD_IN_LF, STAT_DREAD_IN_INT, STAT_CACHE_WRITE, STAT_DISK_WRITE, STAT_DISK_SYNC_WRITE,
  STAT_SYNC_WT_EXTEND, STAT_SYNC_WT_RLBK, STAT_SYNC_WT_LOG, STAT_SYNC_WT_FR_CURR,
  STAT_SYNC_WT_FR_PUSH, STAT_SYNC_WT_CHKPT, STAT_SYNC_WT_UNKN, STAT_ASYNC_READ, STAT_ASYNC_WRITE,
  STAT_ASYNC2_READ, STAT_READ_HINT, STAT_HINT_USED, STAT_LOG_WRITE, STAT_LOG_REWRITE,
  STAT_LOG_FREE_CMT, STAT_WAIT_RD_OPT, STAT_WAIT_RD_TMP, STAT_WAIT_RD_SYS, STAT_WAIT_RD_CMP,
  STAT_WAIT_RD_UNKN
};

typedef struct StatisticName {
  const char* name;
  const char* description;
} StatisticName;

// The engine-wide counters, by index of the name table.
extern uint32_t StatisticCounters[STAT_COUNTERS];
// Names and descriptions: 0-55 the engine-wide counters, 56-67 the ones each
// connection keeps.
extern const StatisticName statistic_names[STAT_NAMES];

// ---- Engine-wide state ---------------------------------------------------------
typedef struct CacheState {
  PageBuffer** buckets;         // hash table
  uint16_t hash_mask;           // bucket count - 1
  PageBuffer lru;               // sentinel: next = front, prev = back
  uint32_t unfixed;             // buffers on the list
  uint32_t dirty_unfixed;       // released dirty database-file buffers
  PageBuffer* idle_mark;        // idle-write mark, null none
  uint32_t forced_writes;       // forced writes pending: never raised, lowering stops at 0
  uint16_t total_buffers;
  uint16_t scratch_in_use;
  uint16_t page_size;
  uint8_t page_exponent;
  uint32_t page_mask;           // -(page size)
  CacheChunk* chunk_list;       // chunks as handed over
  CacheChunk** chunks;          // sorted by address, count in chunk_count
  uint16_t chunk_count;
} CacheState;
extern CacheState cache_state;

// ---- Interface ----------------------------------------------------------------------
void cache_set_memory_list(CacheChunk* chunks);
CacheChunk* cache_memory_list(void);
void cache_init(void);
// Forgets the cache (the chunks stay with their owner); for engine shut-down
// and tests.
void cache_reset(void);

PageBuffer* cache_lookup(PageId id);
PageBuffer* cache_lookup_fix(PageId id);
void cache_fix(PageBuffer* b);
void cache_release(PageBuffer* b);
// mode 0 fix and read, 1 the same without the wait hook, 2 read hint.
PageBuffer* cache_read_page(PageId id, int16_t mode);
PageBuffer* cache_fix_read(PageId id);
PageBuffer* cache_take_buffer(void);
void cache_io(struct DbFile* file, PageBuffer* b);
int16_t cache_write_page(uint8_t* data, struct DbFile* file, uint32_t page, uint8_t write_flags);
void cache_io_done(PageBuffer* b);
void cache_write_buffer(PageBuffer* b);
uint32_t cache_idle_write(int16_t flag);
void cache_flush(int16_t yield, int16_t slot);
void cache_flush_yielding(void);
void cache_drop_pages(int16_t with_temporary);
void cache_drop_database_pages(void);
void cache_forget_changes(void);
// Stop of the current database: writes every dirty page that has no change
// open, drops the others, then closes all its files.
void cache_flush_database(void);
// Writes every dirty page of the current database that has no change open
// (the pages stay cached, the files open).
void cache_write_database_pages(void);
uint8_t* cache_scratch_take(int16_t full);
void cache_scratch_release(uint8_t* data);
uint32_t cache_free_buffer_count(void);

// Hash table membership (also used by the page access layer and free pages).
void cache_hash_insert(PageBuffer* b);
void cache_hash_remove(PageBuffer* b);
// The buffer of a page-data pointer the cache handed out.
PageBuffer* cache_buffer_of(const void* data);
// Makes the buffer's database current for a transfer; returns the database
// to switch back to (by assigning db_current).
struct Database* cache_switch_database(const PageBuffer* b);
// The file of a buffer's physical page (assertions 50200, 50221, 50243).
struct DbFile* cache_file_of(PageBuffer* b);

// Frees the definitions of unused user tables so that their buffers come
// back (cat_unload_unused_tables: nonzero when it freed something);
// installed by catalog/systables.cpp when the library loads.  Unset,
// nothing is freed.
extern int16_t (*cache_unload_tables_hook)(void);

#ifdef __cplusplus
}
#endif
