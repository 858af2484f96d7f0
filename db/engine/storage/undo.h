// The undo log: every connection's uncommitted row changes, kept in undo
// pages of the database file so that a rollback (whole, or back to a mark)
// can reverse them, a commit can finish the work deferred to it, and a start
// after an unclean stop can find every connection's unfinished work.
//
// Undo page (page kind 7, P = page size):
//   off size field
//   0   4    page id
//   4   1    kind byte, kind 7
//   8   2    lowest used offset: records occupy [this, P); P when empty
//   10  4    previous page in the undo ring
//   14  4    next page in the undo ring (0 = the header page)
//   18  2    owning connection's handle
//   20  P-20 record bytes
//
// The ring runs through the database header page (its offsets 10 and 14 are
// the ring's last and first page).  A connection's first page goes in just
// before the header page, each further one just before its current page, so
// walking the next links from the header meets each connection's pages as one
// run, newest first.  Records are written downwards and read upwards, so a
// reader meets the newest record first; within a record the fields below are
// in reading order.  A record that does not fit continues: with at least 6
// bytes free those take its last bytes and a new page its first bytes; with
// fewer the space is abandoned.  Fields of 6 bytes or less are never split.
//
// Records (each begins with the kind byte and a 5-byte RowId):
//   kind  for                          fields after the head
//   0     row inserted                 -
//   1     row updated                  table id u16, column images
//   2     row deleted (marked)         -
//   3     page changed in bulk mode    page id u32 (row id slot 0xFF): the page
//                                      keeping the changed page's old contents
//                                      (freepage.h); restored at rollback
//   4     group count                  v u32 = count - 1 (row id as kind 3)
//   5     temporary-table insert       table id u16
//   6     temporary-table delete       table id u16
//   7     temporary-table update       table id u16, images length u32, images
// Column image: header word (bits 0-12 column position, 0x2000 changed,
// 0x4000 old value NULL, 0x8000 last image of the record), then unless NULL
// the old value's bytes as its type writes them.
//
// Every writer raises the record count (the connection's undo position) by
// one; bytes are written only while the database's undo flag is on.
//
// Assertions: 51700 no table for an inserted row's page, 51701 an index
// delete failed, 51702 an index replace failed, 51703 no table for an update
// record, 51704 no table for an update record at commit, 51705 an old value
// missing, 51706 an update record without changed columns.  A record kind
// above 7 is an I/O failure with status UNDO_STATUS_BAD_RECORD.
#pragma once
#include <stdint.h>
#include "engine/base/typeops.h"
#include "engine/base/undostream.h"
#include "engine/storage/rowimage.h"

#ifdef __cplusplus
extern "C" {
#endif

struct Connection;
struct TableDef;
struct ValueVector;

#define UNDO_STATUS_BAD_RECORD STATUS(4, 10084)

#define UNDO_INSERT 0
#define UNDO_UPDATE 1
#define UNDO_DELETE 2
#define UNDO_PAGE 3
#define UNDO_GROUP 4
#define UNDO_TEMP_INSERT 5
#define UNDO_TEMP_DELETE 6
#define UNDO_TEMP_UPDATE 7

#define UNDO_IMAGE_COLUMN 0x1FFF
#define UNDO_IMAGE_CHANGED 0x2000
#define UNDO_IMAGE_NULL 0x4000
#define UNDO_IMAGE_LAST 0x8000

#define UNDO_ALL 0xFFFFFFFFu

typedef struct UndoGroupSpan {
  uint32_t count;
  uint32_t v;
} UndoGroupSpan;

#define UNDO_GROUP_BLOCK_SPANS 24
typedef struct UndoGroupBlock {
  struct UndoGroupBlock* older;
  uint16_t used;
  UndoGroupSpan spans[UNDO_GROUP_BLOCK_SPANS];
} UndoGroupBlock;

// A rollback to a mark that lies inside a group of records is refused with
// this status (40000 with a text); nothing is rolled back.
#define UNDO_STATUS_MARK_IN_GROUP STATUS(0, 0x0400)

// The stream of a connection (kept in the Connection; null: the system
// connection); its record count is the connection's undo_position.
UndoStream* undo_stream_of(struct Connection* conn);
// Sets up a new connection's stream: the routines set, the positions zero.
void undo_state_init(struct Connection* conn);
// Frees the stream's group records and sets it up afresh (undo position 0).
void undo_stream_init(struct Connection* conn);
// A database goes: the system connection's stream, when it was written for
// that database, is forgotten (its pages were the database's), so that the
// next database's first commit or rollback does not walk them.
void undo_forget_system_stream(uint8_t db_number);

void undo_record_insert(const RowId* row, struct TableDef* table);
void undo_record_delete(const RowId* row, struct TableDef* table);
// Old and new vectors parallel to the table's columns; the new values set by
// the update carry NODE_CHANGED.
void undo_record_update(struct ValueVector* old_values, struct ValueVector* new_values, const RowId* row,
                        struct TableDef* table);
void undo_record_page(PageId page);
void undo_note_group_count(uint32_t count);

uint32_t undo_mark(void);
// Rolls back k records (UNDO_ALL: all); a group record never takes k or the
// record count below 0.
void undo_rollback(uint32_t k);
void undo_rollback_all(void);
// Rolls back to the mark; a mark inside a group is refused (the status is
// stored for the connection).
void txn_rollback_to_mark(uint32_t mark);
void undo_discard(void);
void undo_reload_connections(void);
void undo_clear_chain_start(void);
void undo_release_page(void);

// The stream routines.
int16_t undo_read(ByteStream* stream, void* buffer, uint16_t n);
int16_t undo_write(ByteStream* stream, const void* buffer, uint16_t n);

// Temporary-table undo is off in a started database.
int16_t undo_temp_tables_off(void);

// What a reversal needs from the floors above: the index maintenance of a
// row (dml_index_delete_all, dml_index_insert_all, dml_index_replace_changed:
// statements/dml.h), installed by statements/dml.cpp, and the loading of a
// table's index definitions (cat_load_table_indexes), installed by
// catalog/systables.cpp, both when the library loads.  Unset, a reversal
// that needs the indexes stops at assertion 51701 (51702 for an update), and
// a table keeps only the indexes it has loaded.
extern Status (*undo_index_delete_hook)(struct TableDef* table, struct ValueVector* row_values, const RowId* row);
extern Status (*undo_index_insert_hook)(struct TableDef* table, struct ValueVector* row_values, const RowId* row);
extern Status (*undo_index_replace_hook)(struct TableDef* table, struct ValueVector* old_values,
                                         struct ValueVector* new_values, struct ValueVector* changed,
                                         const RowId* row);
extern void (*undo_load_indexes_hook)(struct TableDef* table);

#ifdef __cplusplus
}
#endif
