// Log replay: a database whose transaction log is attached (file slot 13,
// page ids from 0xD0000000, named in the database header) re-applies, at a
// start after an unclean stop, what the log holds from the position of the
// last checkpoint: the connections that were working, their inserts,
// updates, deletes, SQL texts, commits and rollbacks; then the log is cut
// after its last complete record.  The engine's log hooks write nothing, so
// the log only ever holds what an earlier writer put there.
//
// Log page (the database's page size P):
//   off size field
//   0   4    the page's own id (must be the id asked for)
//   4   1    kind byte: kind 7 with flag 0x40
//   8   2    used length: the record bytes run from 20 to here
//   20  ..   record bytes; a record continues at byte 20 of the next page
//
// Database header fields of the log: log page at the last checkpoint (32),
// offset in that page (36), log stamp (38; the log's own header carries the
// same, and it is the byte position of the log's start), log name (46).  The
// byte position of the checkpoint: ((page - 0xD0000000) << exponent) +
// stamp + offset.
//
// Record: a type byte (bits 0-5 the type, 0x40 no table word follows, 0x80
// no connection word follows: the previous record's connection), the table
// id u16 unless 0x40, the connection handle u16 unless 0x80, the payload.
// Strings: a length byte (its low 7 bits) and the characters.  Values: the
// value types' stream form.
//
//   type payload                                   replay
//   0    table layout: two strings, a word; per    the table's replay index
//        column a string, a word, a byte; one       is chosen (the fields are
//        word without a replay index, else a word   read past)
//        and a word per key column
//   1    row image                                  insert
//   2    row key, column images                     find the row, update it
//   3    row key                                    find the row, delete it
//   4    user name (string), the SQL text (value)   log in as that user when
//                                                   the connection has none;
//                                                   execute the text
//   5    k u32                                      undo_rollback(k)
//   6    -                                          txn_commit
//   7    -                                          txn_rollback
//   8    a string, a u32                            (connection selected by
//                                                   the header; disconnected
//                                                   when the log ends inside)
//   9    u32                                        disconnect
//   10   u32 (marker)                               -
//   11   u32 (end marker)                           every client connection
//                                                   of the database goes
//   12,13 u32                                       -
//   14   old row image, column images               as 2, found by all columns
//   15,16 -                                         -
//   17   n u32                                      undo_note_group_count(n)
//
// Row image: a null bitmap, one bit per nullable column in column order,
// most significant bit first, (columns + 7) / 8 bytes, a set bit meaning the
// value is present; then every present value (non-nullable ones always).
// Row key: the replay index's key values, or a full row image when the
// table has none.  Column images: as in an undo record (a header word with
// the column's position in bits 0-12, 0x4000 NULL, 0x8000 the last image;
// then the value unless NULL), here carrying the new values.
//
// Replay index of a table: its unique index of the smallest number whose key
// columns are all non-nullable; none when no index qualifies.
//
// Statuses (file error numbers, also left in the log slot's status):
// 35540 no log; 35543 the recorded position lies outside the log's contents;
// 35544 a cleanly closed log holds a record other than a marker; 35545 a log
// page with the wrong id, a record type above 17, a row that cannot be found
// or changed, a user that does not exist, or a long text whose total length
// exceeds what remains of the log (a damaged length: the records after it
// are not dropped in silence).  Assertions: 52000 a row
// record's table is missing, 52001 a table-layout record's table is missing.
//
// Each replayed connection record and SQL text is reported on the message
// window: "Log replay: connection N (name)" and "Log replay: SQL text of
// connection N: text".
#pragma once
#include <stdint.h>
#include "engine/base/typeops.h"
#include "engine/base/status.h"
#include "engine/storage/dbheader.h"

#ifdef __cplusplus
extern "C" {
#endif

#define LOG_TYPE_MASK 0x3F
#define LOG_NO_TABLE 0x40
#define LOG_NO_CONNECTION 0x80
#define LOG_PAGE_KIND 0x47  // kind 7 with flag 0x40

#define LOG_TABLE_LAYOUT 0
#define LOG_INSERT 1
#define LOG_UPDATE 2
#define LOG_DELETE 3
#define LOG_SQL_TEXT 4
#define LOG_PARTIAL_ROLLBACK 5
#define LOG_COMMIT 6
#define LOG_ROLLBACK 7
#define LOG_CONNECTION 8
#define LOG_DISCONNECT 9
#define LOG_MARKER 10
#define LOG_END_MARKER 11
#define LOG_UPDATE_FULL_ROW 14
#define LOG_GROUP_COUNT 17
#define LOG_TYPE_LAST 17

// The log reader of a database (Database.log_reader, default heap).  It
// begins with the byte-stream routines, so that values read themselves
// through it (it has no write routine).
typedef struct LogReader {
  ByteStream io;                          // read routine
  void (*per_record)(struct LogReader*);  // called before every record: does nothing
  uint8_t* buffer;                        // the current log page (a cache scratch buffer)
  PageId page;                            // current log page; 0 at the end or stopped
  uint16_t offset;                        // next byte in that page
  uint32_t position;                      // the log's byte position of the checkpoint
} LogReader;

// Opens the log named (null: the one the header names) with the open mode,
// positions the reader at the checkpoint's log position (new_log: the
// database's log position follows the reader instead) and reads its page.
// 0, 35540, 35543, or the open's file status.
Status replay_open_log(const char* name, uint16_t mode, int16_t new_log);
// Replays the open log; in_use 1 when it was not closed cleanly (or the
// start-up repair flag is set): with 0 only markers are allowed.  0, or the
// log slot's status after a failure (the log stays open).
Status replay_apply_log(int16_t in_use);
// Releases the reader's buffer, clears the log's in-use mark, closes the
// file and forgets its name (nothing when the log is not open).
void replay_close_log(void);
// The same, leaving the log's in-use mark as it is: after a failed replay,
// so that the next start replays the log again.
void replay_abandon_log(void);
// Clears the in-use mark of the log file when one is attached.
void replay_clear_log_in_use(void);
// The log's own step of a checkpoint (flag: 1 unless the start-up repair
// flag is set): after a replay of the current database, the position after
// its last applied record becomes the header's log position, so that a
// later start begins after the records already applied.  It goes into the
// header with the checkpoint, never before the replayed changes are on disk.
void replay_log_checkpoint(int16_t flag);
// The I/O-failure report's hook and the file layer's query about the log:
// they write nothing and answer 0.
void replay_log_hook(void);
int16_t replay_log_query(void);

// The byte stream routine of the reader.
int16_t replay_read(ByteStream* stream, void* buffer, uint16_t n);

// What a replay runs on the floors above storage, installed when the
// library loads: the row operations (dml_table_insert, dml_table_delete,
// dml_table_update, dml_find_row: statements/dml.h) by statements/dml.cpp;
// the user of a logged SQL text (user_find_or_fail, user_release:
// catalog/users.h) by catalog/users.cpp; the SQL text itself
// (req_execute_text_value: server/reqtext.h) by server/reqtext.cpp.  Unset,
// a row record or a text's user stops the replay as a damaged record does,
// and a text is printed but not run.
struct TableDef;
struct ValueVector;
struct Value;
struct UserRecord;
struct RowId;
extern Status (*replay_row_insert_hook)(struct TableDef* table, struct ValueVector* values, struct RowId* out);
extern Status (*replay_row_delete_hook)(struct TableDef* table, const struct RowId* row);
extern Status (*replay_row_update_hook)(struct TableDef* table, const struct RowId* row,
                                        struct ValueVector* new_values);
extern int16_t (*replay_find_row_hook)(struct TableDef* table, struct ValueVector* match, struct RowId* out);
extern struct UserRecord* (*replay_user_find_hook)(const char* name);
extern void (*replay_user_release_hook)(struct UserRecord* user);
extern Status (*replay_sql_text_hook)(struct Value* text);

#ifdef __cplusplus
}
#endif
