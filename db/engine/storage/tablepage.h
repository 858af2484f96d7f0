// Rows in table pages: the layout of a table page, the row piece, the row
// cursor through which rows are read and written piece by piece, the choice
// of a page with room, table pages' allocation and release, a table's
// counters, and the removal, marking and unmarking of rows.
//
// Table page (page kind 2, owner = table id; P = page size):
//   0-19        page header: 6 slot count, 8 free offset (relative to byte
//               20; P - 20 on an empty page), 10 previous page, 14 next page,
//               18 owner table id
//   20 + 2i     slot word i: offset of piece i relative to byte 20, 0 empty
//   ...         free space = free offset - 2 x slot count
//   20 + free offset .. P-1   pieces, packed from the end downwards
// A page holds at most 255 rows (slots 0-254); a page with more than 254
// slots none of which 0-254 is empty has no room whatever its free space.
// Trailing empty slots are dropped when a piece is removed; inner ones stay
// and are reused first.
//
// Row piece:
//   0  2  header: bits 0-11 piece length (header included); 0x1000 deleted;
//         0x2000 key row; 0x4000 a next piece follows; 0x8000 continuation
//   2  5  only with 0x4000: RowId of the next piece
//   2/7   data bytes
// A first piece is never shorter than 7 bytes; a piece holds at most P - 29
// data bytes.
//
// Slot words and piece lengths read from a page are checked against the page
// before they are used: a slot word below the slot words or a piece reaching
// past the page end is assertion 51901, like an empty slot.  A next-piece
// link that names its own piece, or more than two pieces without data in a
// row, is a loop: 51901.
//
// The table's page count counts the pages of its chain: a new page raises a
// counted count (and is entered in the table's page map under the old count),
// freeing a middle page lowers it, with or without a map (the map itself is
// discarded then).
//
// Assertions: 51900 page not readable, 51901 not a table page, empty,
// out-of-range or damaged slot, 51902 no table for the page being freed,
// 51903 a stored long image whose rest is not in pieces of the row's table
// (its kind byte not 2), 51904 piece data above P - 29, 51905 no table of the page's owner, 51906 not
// 7 bytes free for a forwarding stub, 51907 previous piece not held for
// change, 51908 a continuation piece used as a row, 51909 cursor without a
// piece at begin change, 51910 cursor without a piece at release.
#pragma once
#include <stdint.h>
#include "engine/storage/rowimage.h"

#ifdef __cplusplus
extern "C" {
#endif

struct TableDef;
struct TableStorage;
struct ValueVector;

#define PIECE_LENGTH_MASK 0x0FFF
#define PIECE_DELETED 0x1000
#define PIECE_KEY_ROW 0x2000
#define PIECE_HAS_NEXT 0x4000
#define PIECE_CONTINUATION 0x8000
#define PIECE_LINKED_HEADER 7
#define PIECE_PLAIN_HEADER 2
#define PIECE_MIN_FIRST 7

// RowCursor flags.
#define ROWC_NEXT 0x01      // the piece has (or will have) a next piece
#define ROWC_CHANGING 0x02  // the page is held for change
#define ROWC_KEY_ROW 0x04

typedef struct RowCursor {
  uint8_t* piece;      // current piece, null before placing
  uint16_t position;   // bytes from the piece start
  uint16_t length;     // piece length; before placing: the wanted data length
  uint8_t* page;
  struct TableDef* table;  // null: looked up from the page's owner id
  RowId row;           // of the current piece; slot 255 = let the store choose
  uint8_t* bitmap;     // current null-bitmap byte
  uint8_t mask;
  uint8_t flags;       // ROWC_*
  uint16_t page_free;  // updating in place: free space of the current page
  uint16_t room;       //   and the room left for the current piece
} RowCursor;

// Table page fields.
uint16_t tpage_slot_count(const uint8_t* page);
uint16_t tpage_slot_word(const uint8_t* page, uint16_t slot);
uint16_t tpage_piece_header(const uint8_t* piece);
// The piece of a slot of a table page, null for an empty slot; a page of
// another kind, a slot past the count, a slot word outside the data area or
// a piece (header included) reaching past the page end is assertion 51901.
uint8_t* tpage_piece_at(uint8_t* page, uint16_t slot);

void row_put_image(RowCursor* cursor);
void row_cursor_open(RowCursor* cursor);
void row_cursor_load_piece(RowCursor* cursor);
// Past the header and the bitmap of `bits` bits.
void row_cursor_begin_values(RowCursor* cursor, uint16_t bits);
void row_cursor_next_piece(RowCursor* cursor);
void row_cursor_skip(RowCursor* cursor, uint16_t n);
void row_cursor_copy(RowCursor* to, const RowCursor* from);
void row_cursor_begin_change(RowCursor* cursor);
void row_cursor_release(RowCursor* cursor);
void row_cursor_resize(RowCursor* cursor, int16_t n);
// Adds n bytes at the end of the row's last piece, chaining new pieces when
// the page has no room; the cursor is left at the first new byte.
void row_cursor_append(RowCursor* cursor, uint32_t n);
uint8_t* row_locate_piece(const RowId* row);
PageId row_find_page_with_room(struct TableDef* table, uint16_t n);
PageId row_new_table_page(struct TableDef* table, uint16_t n);
void row_note_page_space(struct TableStorage* pages, PageId page, uint16_t free);
void row_forget_page_space(struct TableStorage* pages, PageId page);
uint16_t row_page_free_space(const uint8_t* page);
int16_t row_page_has_free_slot(const uint8_t* page);
void row_remove_pieces(const RowId* row, int16_t keep_first_page, struct TableDef* table);
void row_page_emptied(uint8_t* page, struct TableDef* table);
void row_delete(const RowId* row, struct TableDef* table);
void row_delete_now(const RowId* row, struct TableDef* table);
void row_remove_uncounted(const RowId* row, struct TableDef* table);
void row_undelete(const RowId* row, struct TableDef* table);
void row_set_deleted_mark(const RowId* row, int16_t on);
void row_count_delete(const RowId* row, struct TableDef* table);
// The long values of a row (vector: its values read; else read from the
// row): mark only sets the deleted mark of each one's first piece, else
// their pieces are removed (values still in a page detached first).
void row_drop_long_values(struct ValueVector* vector, int16_t mark_only, struct TableDef* table);
// The same, read from the row; a key row has none.
void row_read_drop_long_values(const RowId* row, struct TableDef* table, int16_t mark_only);
// Removes every row: 1, or 0 when a page cannot be read.
int16_t tscan_truncate_table(struct TableDef* table, int16_t drop_all);

#ifdef __cplusplus
}
#endif
