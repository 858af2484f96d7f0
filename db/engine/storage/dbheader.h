// Database file header and page ids.
//
// Every file the storage engine keeps for a database (the database file, its
// dbspaces, the transaction log, the write file of a database that runs
// read-only, the engine's temporary file) is an array of pages of one size,
// a power of two (512 to 4096 bytes).  Page 0 of each file begins with the
// 172-byte DbFileHeader below; the rest of page 0 is zero when the file is
// made.  Every other page begins with the 20-byte page header (pagefmt.h).
//
// Page ids: a 32-bit number, bits 28-31 the file slot, bits 0-27 the page
// number inside that file.  Page 0 of every file is its header page.
//
//   slot   file                                  base page id
//   0      the database file (database header)   0x00000000
//   1-12   dbspace files                         0x10000000-0xC0000000
//   13     the transaction log                   0xD0000000
//   14     the write file of a read-only start   0xE0000000
//   15     the engine's temporary file           0xF0000000
//
// Temporary pages (0xF0000000 and above) are never recorded in a file table,
// never saved before a change and never forced to disk.
//
// DbFileHeader, little-endian:
//
//   off size field
//   0   4    own page id: the base page id of the slot the file was made for
//   4   1    page kind byte: 1 (header page)
//   5   3    zero
//   8   2    body length of a page: page size - 20
//   10  4    database header: undo ring's last page (0 = empty); else 0
//   14  4    database header: undo ring's first page (0 = empty); else 0
//   18  2    owner: 0
//   20  4    signature 0xDA7ABA5E; in a write file instead the DOS date (20)
//            and time (22) the database file had when the write file was made.
//            In memory, once read, the file's own date and time (not for a
//            write file).
//   24  2    bits 0-14 format version (6..10 accepted, new files 10);
//            bit 15 compressed read-only image
//   26  2    page-size exponent (9..12: anything else is a damaged header)
//   28  4    pages at the last checkpoint; 1 in a new file
//   32  4    database header: log page that held the log's end at the last
//            checkpoint; 0 in a new file
//   36  2    database header: offset inside that log page
//   38  4    log stamp: in a log, its own; in the database file, the one its
//            log must carry
//   42  4    database stamp, the same in every file of a database; bit 0 set:
//            pages are scrambled on disk
//   46  40   file name, zero-padded: the database file's log name (empty: no
//            log); in a write file, the database file it belongs to
//   86  64   file table, 16 u32, one per slot: bits 0-30 head of the slot's
//            free-list chain (page number in that file), bit 31 in-use mark
//   150 4    time of the last checkpoint (stored minute count)
//   154 4    option flags (version 7 and up): bits 0-2 carried into the
//            database record, bit 3 an estimates table exists
//   158 2    database parameter (version 8 and up)
//   160 4    estimates table root page id (bit 3 of 154)
//   164 4    estimates table sequence counter
//   168 2    estimates table base (10 when made)
//   170 2    estimates table format word (1 when made)
#pragma once
#include <stddef.h>
#include <stdint.h>
#include "engine/base/fileerr.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef uint32_t PageId;

// ---- Page ids ------------------------------------------------------------
#define PAGE_SLOT_SHIFT 28
#define PAGE_NUMBER_MASK 0x0FFFFFFFu
#define PAGE_SLOT(id) ((uint16_t)((uint32_t)(id) >> PAGE_SLOT_SHIFT))
#define PAGE_NUMBER(id) ((uint32_t)(id) & PAGE_NUMBER_MASK)
#define PAGE_SLOT_BASE(slot) ((PageId)((uint32_t)(slot) << PAGE_SLOT_SHIFT))

#define SLOT_DATABASE 0
#define SLOT_LOG 13
#define SLOT_WRITE 14
#define SLOT_TEMP 15
#define SLOT_COUNT 16

#define PAGE_ID_LOG_BASE 0xD0000000u
#define PAGE_ID_WRITE_BASE 0xE0000000u
#define PAGE_ID_TEMP_BASE 0xF0000000u

// ---- The header record -------------------------------------------------------
#define DB_SIGNATURE 0xDA7ABA5Eu
#define DB_FORMAT_VERSION 10
#define DB_VERSION_MIN 6
#define DB_VERSION_MASK 0x7FFF
#define DB_VERSION_COMPRESSED 0x8000
#define DB_PAGE_EXP_MIN 9
#define DB_PAGE_EXP_MAX 12
#define DB_FILE_IN_USE 0x80000000u  // in-use mark of a file-table entry
#define DB_HEADER_OPT_ESTIMATES 0x08  // header option flag: estimates table

#pragma pack(push, 1)
typedef struct DbFileHeader {
  uint32_t own_page_id;      // 0: base page id of the file's slot
  uint8_t kind;              // 4: 1, the header page kind
  uint8_t zero5[3];          // 5
  uint16_t body_length;      // 8: page size - 20
  uint32_t undo_last;        // 10: undo ring's last page (database header)
  uint32_t undo_first;       // 14: undo ring's first page (database header)
  uint16_t owner;            // 18: 0
  union {                    // 20:
    uint32_t signature;      //   DB_SIGNATURE on disk
    struct {                 //   write file on disk; any file in memory:
      uint16_t date;         //   DOS date
      uint16_t time;         //   DOS time
    } stamp;
  };
  uint16_t version;          // 24: format version, bit 15 compressed image
  uint16_t page_exponent;    // 26: page size = 1 << exponent
  uint32_t checkpoint_pages; // 28: pages at the last checkpoint
  uint32_t log_end_page;     // 32: log page of the log's end at the checkpoint
  uint16_t log_end_offset;   // 36: offset in that log page
  uint32_t log_stamp;        // 38: log stamp
  uint32_t db_stamp;         // 42: database stamp, bit 0: scrambled pages
  char file_name[40];        // 46: log name / database file of a write file
  uint32_t file_table[16];   // 86: free-chain head (bits 0-30), in-use (31)
  uint32_t checkpoint_time;  // 150: stored minute count of the last checkpoint
  uint32_t options;          // 154: option flags (version 7 and up)
  uint16_t parameter;        // 158: database parameter (version 8 and up)
  uint32_t estimates_root;   // 160: estimates table root page id
  uint32_t estimates_seq;    // 164: estimates table sequence counter
  uint16_t estimates_base;   // 168: estimates table base
  uint16_t estimates_format; // 170: estimates table format word
} DbFileHeader;
#pragma pack(pop)

static_assert(sizeof(DbFileHeader) == 172, "DbFileHeader is 172 bytes");
static_assert(offsetof(DbFileHeader, kind) == 4, "kind at 4");
static_assert(offsetof(DbFileHeader, body_length) == 8, "body length at 8");
static_assert(offsetof(DbFileHeader, undo_last) == 10, "undo last at 10");
static_assert(offsetof(DbFileHeader, undo_first) == 14, "undo first at 14");
static_assert(offsetof(DbFileHeader, owner) == 18, "owner at 18");
static_assert(offsetof(DbFileHeader, signature) == 20, "signature at 20");
static_assert(offsetof(DbFileHeader, version) == 24, "version at 24");
static_assert(offsetof(DbFileHeader, page_exponent) == 26, "exponent at 26");
static_assert(offsetof(DbFileHeader, checkpoint_pages) == 28, "pages at 28");
static_assert(offsetof(DbFileHeader, log_end_page) == 32, "log page at 32");
static_assert(offsetof(DbFileHeader, log_end_offset) == 36, "log offset at 36");
static_assert(offsetof(DbFileHeader, log_stamp) == 38, "log stamp at 38");
static_assert(offsetof(DbFileHeader, db_stamp) == 42, "db stamp at 42");
static_assert(offsetof(DbFileHeader, file_name) == 46, "file name at 46");
static_assert(offsetof(DbFileHeader, file_table) == 86, "file table at 86");
static_assert(offsetof(DbFileHeader, checkpoint_time) == 150, "time at 150");
static_assert(offsetof(DbFileHeader, options) == 154, "options at 154");
static_assert(offsetof(DbFileHeader, parameter) == 158, "parameter at 158");
static_assert(offsetof(DbFileHeader, estimates_root) == 160, "root at 160");
static_assert(offsetof(DbFileHeader, estimates_seq) == 164, "seq at 164");
static_assert(offsetof(DbFileHeader, estimates_base) == 168, "base at 168");
static_assert(offsetof(DbFileHeader, estimates_format) == 170, "format at 170");

struct DbFile;

// Writes page 0 of a newly made file: resets the file's checkpoint page
// limit to 0 and its page count to 1, builds the header in a scratch cache
// buffer, writes it synchronously as page 0 and flushes the file.  A new
// transaction log first takes the database's next log stamp as its log stamp.
void dbfile_header_write(struct DbFile* file);

// Reads and checks the header of an open file into buf (at least 172 bytes).
// id_a and id_b are the acceptable own page ids.  Returns 0 or a file error
// number (35536 short read, wrong own id, bad signature or page-size exponent;
// 35537 version; 35543 log stamp).  On success bytes 20-23 of buf hold the
// file's own DOS date and time (kept as stored in a write file), and a log's
// stamp becomes the current database's log stamp.
uint16_t dbfile_header_read(void* buf, int16_t handle, PageId id_a, PageId id_b);

#ifdef __cplusplus
}
#endif
