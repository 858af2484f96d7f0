// Row images: how a row of a table is stored as one byte image, written and
// read through the type operations of its values.
//
// RowId (5 bytes, little-endian): 32-bit page id, then the 8-bit slot
// (0-254; 255 = no row, or "let the store choose").
//
// Row image, over the data bytes of the row's pieces (tablepage.h):
//   null bitmap  (N + 7) / 8 bytes, one bit per nullable column in column
//                order, first bit 0x80 of the first byte; set = value present;
//                the bits after the last column are 0
//   images       for each column that is not NULL, in column order, its
//                stored image as the column's type writes it
// N is the table's nullable count; a column that cannot be NULL has no bit.
// A column of the catalog's tables 1-7 that cannot be NULL and was added
// after a row was written has no image in that row (the rows of those
// tables stay as they are): the row ends before it, and it reads as NULL.
// A key row (written from a key vector without a column list) has a bit for
// every vector entry.  The first piece holds the bitmap and as many whole
// column images as fit in P - 29 data bytes; every further piece as many
// whole images as fit; an image never spans two pieces.
//
// Updating in place: a changed column whose image size changes by d stays
// in place only when d = 0, or when d is at most the page's free space and
// the piece's new data length exceeds the room of the piece (the free space
// of the previous piece's page after the first piece, or P - 29 less the
// previous piece's data length after later pieces); the first piece has no
// room, so only size-neutral changes stay in place there.  Every other
// change rewrites the whole row under the same RowId.
//
// Row buffers: the row vector of a scan's plan node loads the scan's current
// row on first use.  The first value used after the scan moved loads every
// value of the vector not loaded yet and marks it loaded (node flag 0x02);
// while the buffer holds the row, a later use reloads only the loaded values
// that lost their data; the value asked for is loaded in either case.  Releasing the buffer
// clears every loaded value (valid ones with their dependents) and unmarks it.
//
// A row read walks only inside its pieces: an image that starts at the end
// of a piece with no next piece, or runs past its piece, is assertion 51901;
// a long image read from a row must be of kind 2 (its rest in pieces of the
// row's table, longval.h), any other kind is assertion 51903.
//
// Assertions: 51400 a value read into that is not in the not-yet-loaded
// state (51402 when a buffer loads the row, 51401 when it reloads values),
// 51403 a buffer value that is not a column value.
#pragma once
#include <stdint.h>
#include "engine/base/status.h"
#include "engine/storage/dbheader.h"

#ifdef __cplusplus
extern "C" {
#endif

struct TableDef;
struct IndexDef;
struct Value;
struct ValueVector;

#pragma pack(push, 1)
typedef struct RowId {
  PageId page;
  uint8_t slot;
} RowId;
#pragma pack(pop)
static_assert(sizeof(RowId) == 5, "row id");

#define ROW_NO_SLOT 255

struct RowCursor;
struct ScanState;

// The row buffer of a scan's plan node.
typedef struct RowBuffer {
  struct ValueVector* vector;  // the row vector, parallel to the table's columns
  uint8_t* end;                // just past the last entry listed for the row
  int16_t holds_row;           // the values hold the scan's current row
  struct ScanState* scan;
} RowBuffer;

// Writes the vector as a row.  Slot 255: the store chooses the place and the
// new RowId goes back into the cursor's; otherwise the row goes under it.
void row_write_image(struct RowCursor* cursor, struct TableDef* table, struct ValueVector* vector, int16_t key_row);
// A new row; the table's row count and change counter rise by one.
void row_insert_image(RowId* out, struct TableDef* table, struct ValueVector* vector);
// The table whose row is being written while a value is stored into the
// piece (null otherwise).
struct TableDef* row_image_table_at(const uint8_t* piece);
// A key row; no counters.
void row_insert_key_row(RowId* out, struct TableDef* table, struct ValueVector* key_vector);
// Reads a row into the not-yet-loaded values of a vector parallel to the
// table's column list.
void row_read_values(const RowId* row, struct TableDef* table, struct ValueVector* vector);
// Compares a value with one stored column (key rows: through the index's key
// entries); 1, 2 or 4.
uint8_t row_read_column(const RowId* row, struct TableDef* table, const struct IndexDef* index,
                        uint16_t column_number, struct Value* value);
// Makes a column value of the buffer valid from the current row (slot 255:
// the scan stands on no row, nothing happens).
void row_load_buffer_value(RowBuffer* buffer, const RowId* current, struct TableDef* table, struct Value* value);
// Frees the values loaded for the current row; the buffer holds no row.
void row_release_buffer_values(RowBuffer* buffer);
// Applies the changed values (node flag 0x08) of the vector to a stored row.
void row_update_values(const RowId* row, struct TableDef* table, struct ValueVector* vector);

// Converts every row of a table after a change of its definition: each row
// is read with the old column list, every new column takes the conversion of
// its source column (ColumnDef.source_column; -1: NULL; within the source's
// type family by assignment, across families through the direct conversions
// of the values: a failed conversion of a value gives NULL, or the
// conversion's status when Conversion_error is on), NOT NULL is checked,
// and the row is written in the new layout under the same RowId (a full page
// keeps a forwarding stub); the old row's long values go.  Nothing to do
// (0) for the catalog's tables 1 and 2, a table without rows, and a list
// whose old columns stand unchanged at its head, followed only by nullable
// new columns (for tables 1-7 by any new columns: one that cannot be NULL
// reads as NULL where a row ends before it), with the same null-bitmap
// size.  Conversion_error is on for
// the run.  Statuses: ROW_STATUS_NOT_CONVERTIBLE (72, 1292) a source type
// that cannot become the new type (nothing converted), or a NOT NULL
// column whose non-NULL old value converted to NULL; ROW_STATUS_NULL_COLUMN
// (20482, 524) NULL in a NOT NULL column; (68, 1308) cancelled; a status the
// conversion left pending.  The run stops at the first; rows converted
// before it keep the new layout.  Both definitions share the table's pages
// record.
#define ROW_STATUS_NOT_CONVERTIBLE STATUS(72, 1292)
#define ROW_STATUS_NULL_COLUMN STATUS(20482, 524)
Status row_convert_table(struct TableDef* old_table, struct TableDef* new_table);

// What row_convert_table needs for a column whose type changes family: a
// statement context to own the conversion nodes (tcur_context_new,
// tcur_context_free: query/tcursor.h), installed by query/tcursor.cpp, and a
// conversion node over the old value (expr_convert: values/exprnode.h),
// installed by values/exprnode.cpp, both when the library loads.  Unset,
// such a change is refused as not convertible.
struct StatementContext;
struct TypeOps;
extern struct StatementContext* (*row_context_new_hook)(const void* owner);
extern void (*row_context_free_hook)(struct StatementContext* context);
extern struct Value* (*row_convert_hook)(struct StatementContext* context, struct Value* value,
                                         const struct TypeOps* target, uint16_t size);

#ifdef __cplusplus
}
#endif
