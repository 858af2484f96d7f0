// Long values.
#include "engine/values/longval.h"

#include "engine/storage/tabledef.h"
#include "engine/values/strtypes.h"
#include "engine/base/typeops.h"
#include "engine/base/valvec.h"
#include "engine/base/fatal.h"
#include "engine/base/memheap.h"
#include "engine/storage/pageaccess.h"
#include "engine/storage/tablepage.h"

namespace {

uint32_t u32_at(const uint8_t* p) {
  uint32_t x;
  memcpy(&x, p, 4);
  return x;
}
void put32(uint8_t* p, uint32_t x) { memcpy(p, &x, 4); }
void put16le(uint8_t* p, uint16_t x) { memcpy(p, &x, 2); }
RowId rowid_at(const uint8_t* p) {
  RowId r;
  memcpy(&r, p, sizeof r);
  return r;
}
void put_rowid(uint8_t* p, const RowId& r) { memcpy(p, &r, sizeof r); }

// The long-value work table of the current database, made on first use from
// the default work-table template: its pages are in the temporary file.
TableDef* work_table() {
  if (!db_current->long_work_table) db_current->long_work_table =
      tdef_default_work_table_hook ? tdef_default_work_table_hook() : nullptr;
  return db_current->long_work_table;
}

bool in_pieces(uint8_t kind) {
  return kind == LONG_KIND_STORED || kind == LONG_KIND_WORK || kind == LONG_KIND_WORK_SHARED;
}
TableDef* chain_table(uint8_t kind) { return kind == LONG_KIND_STORED ? nullptr : work_table(); }

// Data bytes left in the cursor's piece.
uint16_t piece_left(const RowCursor* c) { return (uint16_t)(c->length - c->position); }

// Moves a piece cursor to a piece with bytes left.
void to_next_piece(RowCursor* c) {
  while (c->position >= c->length) {
    if (!(c->flags & ROWC_NEXT)) engine_assert_fail(50308);
    row_cursor_next_piece(c);
  }
}

void open_piece_cursor(ValueReader* r, const RowId& first) {
  r->cursor = {};
  r->cursor.row = first;
  r->cursor.table = chain_table(r->kind);
  row_cursor_open(&r->cursor);
  r->cursor_open = 1;
}

int32_t int_arg(Value* v) {
  if (v->type->code == TYPE_SMALLINT) return v->d.i16;
  return v->d.i32;
}

// The result block of a node: the text of a builder's image.
void give_block(Value* node, uint8_t* image) {
  longval_release_value(node);
  node->d.data = image;
  node->state = (uint8_t)((node->state | VAL_VALID | VAL_OWNS_BLOCK) & ~VAL_NULL);
}


// Places a chain for `rest` bytes in the table, at least one piece (the first
// marked key row), each at most P - 29 bytes; with a reader each piece takes
// its bytes from it.  The first and last pieces' RowIds.
void place_chain(TableDef* table, uint32_t rest, ValueReader* from, RowId* first, RowId* last) {
  uint16_t limit = db_current->largest_row_piece;
  RowCursor c = {};
  c.table = table;
  c.flags = ROWC_KEY_ROW;
  bool at_first = true;
  do {
    uint16_t take = rest > limit ? limit : (uint16_t)rest;
    rest -= take;
    c.length = take;
    c.row.slot = ROW_NO_SLOT;
    c.flags = (uint8_t)((c.flags & ~ROWC_NEXT) | (rest ? ROWC_NEXT : 0));
    row_put_image(&c);
    c.flags &= (uint8_t)~ROWC_KEY_ROW;
    if (at_first) *first = c.row;
    at_first = false;
    if (from) longval_read_bytes(from, c.piece + c.position, take);
  } while (rest);
  *last = c.row;
  row_cursor_release(&c);
}

}  // namespace

extern "C" {

// ---- Reading -------------------------------------------------------------------------

void longval_reader_open(ValueReader* r, uint8_t* image) {
  *r = {};
  r->image = image;
  r->position = 0;
  r->state = LONG_STATE_INLINE;
  if (image[0] != TYPE_LONG_MARKER) {
    r->kind = LONG_STATE_SHORT;
    r->length = image[0];
    return;
  }
  r->kind = image[STR_LONG_KIND];
  r->length = u32_at(image + STR_LONG_TOTAL);
  if (r->kind == LONG_KIND_MEMORY) {
    memcpy(&r->data, image + STR_LONG_WHERE, 4);
  } else if (in_pieces(r->kind)) {
    open_piece_cursor(r, rowid_at(image + STR_LONG_WHERE));
    // A value stored with a row cannot be longer than its file holds: a
    // damaged length over a looped chain would read for ever.
    const DbFile* f = r->kind == LONG_KIND_STORED ? dbfile_slot(PAGE_SLOT(r->cursor.row.page)) : nullptr;
    if (f && r->length > 255u + (uint64_t)f->page_count * db_current->largest_row_piece) engine_assert_fail(50309);
  } else {
    engine_assert_fail(50300);
  }
}

const uint8_t* longval_read_chunk(ValueReader* r, uint32_t n, uint32_t* count) {
  if (r->position + n > r->length || r->position + n < r->position) engine_assert_fail(50301);
  const uint8_t* p = nullptr;
  uint32_t k = 0;
  if (n == 0) {
    *count = 0;
    return r->image + 1 + (r->position < 255 ? r->position : 0);
  }
  if (r->state == LONG_STATE_INLINE) {
    uint32_t left = 255 - r->position;
    k = n < left ? n : left;
    p = r->image + 1 + r->position;
    if (r->position + k >= 255 && r->kind != LONG_STATE_SHORT) r->state = r->kind;
  } else if (r->state == LONG_KIND_MEMORY) {
    k = n < 0x7FFF ? n : 0x7FFF;
    p = r->data;
    r->data += k;
  } else if (in_pieces(r->state)) {
    to_next_piece(&r->cursor);
    uint32_t left = piece_left(&r->cursor);
    k = n < left ? n : left;
    p = r->cursor.piece + r->cursor.position;
    r->cursor.position = (uint16_t)(r->cursor.position + k);
  } else {
    engine_assert_fail(50302);
  }
  r->position += k;
  *count = k;
  return p;
}

uint8_t longval_first_byte(ValueReader* r) {
  uint32_t k;
  return *longval_read_chunk(r, 1, &k);
}

void longval_read_bytes(ValueReader* r, void* buffer, uint32_t n) {
  uint8_t* out = static_cast<uint8_t*>(buffer);
  while (n) {
    uint32_t k;
    const uint8_t* p = longval_read_chunk(r, n, &k);
    if (!k) engine_assert_fail(50308);
    if (out) {
      memcpy(out, p, k);
      out += k;
    }
    n -= k;
  }
}

void longval_skip(ValueReader* r, uint32_t n) { longval_read_bytes(r, nullptr, n); }

void longval_reader_close(ValueReader* r) {
  if (r->cursor_open && r->cursor.piece) row_cursor_release(&r->cursor);
  r->cursor_open = 0;
}

// ---- Building ------------------------------------------------------------------------

uint8_t* longval_builder_open(ValueReader* b, uint32_t length, const void* owner) {
  *b = {};
  b->length = length;
  b->state = LONG_STATE_INLINE;
  if (length < 255) {
    uint8_t* block = static_cast<uint8_t*>(mem_alloc(owner, MEM_TAG_BYTES, (uint16_t)(length + 4)));
    put16le(block, 1);
    block[2] = (uint8_t)length;
    block[3 + length] = 0;
    b->kind = LONG_STATE_BUILD_SHORT;
    b->image = block + 2;
    return b->image;
  }
  uint8_t* block = static_cast<uint8_t*>(mem_alloc(owner, MEM_TAG_BYTES, LONG_BUILD_BLOCK));
  memset(block, 0, LONG_BUILD_BLOCK);
  put16le(block, 1);
  uint8_t* image = block + 2;
  image[0] = TYPE_LONG_MARKER;
  image[STR_LONG_KIND] = LONG_KIND_WORK;
  put32(image + STR_LONG_TOTAL, length);
  image[STR_LONG_WHERE + 4] = ROW_NO_SLOT;
  put32(image + LONG_TAIL, 255);
  b->image = image;
  b->kind = LONG_KIND_WORK;
  // Every piece at once: at least one, even for no bytes.
  RowId first_row, last_row;
  place_chain(work_table(), length - 255, nullptr, &first_row, &last_row);
  put32(image + LONG_TAIL, length);
  put_rowid(image + LONG_TAIL + 9, last_row);
  put_rowid(image + STR_LONG_WHERE, first_row);
  put_rowid(image + LONG_TAIL + 4, first_row);
  open_piece_cursor(b, first_row);
  return image;
}

uint8_t* longval_string_builder(ValueReader* b, const void* owner) {
  *b = {};
  uint8_t* block = static_cast<uint8_t*>(mem_alloc(owner, MEM_TAG_BYTES, 259));
  memset(block, 0, 259);
  put16le(block, 1);
  b->image = block + 2;
  b->kind = LONG_STATE_TEXT;
  b->state = LONG_STATE_INLINE;
  b->length = 0x7FFF;
  return b->image;
}

uint32_t longval_write_chunk(ValueReader* b, const void* buffer, uint32_t n) {
  const uint8_t* in = static_cast<const uint8_t*>(buffer);
  if (b->kind != LONG_STATE_TEXT && (b->position + n > b->length || b->position + n < b->position))
    engine_assert_fail(50305);
  uint32_t k = 0;
  if (n == 0) return 0;
  if (b->state == LONG_STATE_INLINE) {
    uint32_t left = 255 - b->position;
    k = n < left ? n : left;
    memcpy(b->image + 1 + b->position, in, k);
    if (b->kind == LONG_STATE_TEXT) {
      uint32_t l = b->position + k;
      b->image[0] = (uint8_t)(l < 255 ? l : 255);
    }
    if (b->position + k >= 255) b->state = b->kind;
  } else if (b->state == LONG_KIND_WORK || b->state == LONG_KIND_WORK_SHARED) {
    to_next_piece(&b->cursor);
    row_cursor_begin_change(&b->cursor);
    uint32_t left = piece_left(&b->cursor);
    k = n < left ? n : left;
    memcpy(b->cursor.piece + b->cursor.position, in, k);
    b->cursor.position = (uint16_t)(b->cursor.position + k);
  } else if (b->state == LONG_STATE_TEXT) {
    k = n;  // the text keeps its first 255 bytes
  } else {
    engine_assert_fail(50306);
  }
  b->position += k;
  return k;
}

void longval_append_bytes(ValueReader* b, const void* buffer, uint32_t n) {
  const uint8_t* in = static_cast<const uint8_t*>(buffer);
  while (n) {
    uint32_t k = longval_write_chunk(b, in, n);
    in += k;
    n -= k;
  }
}
void longval_append_byte(ValueReader* b, uint8_t byte) { longval_append_bytes(b, &byte, 1); }
void longval_append_cstr(ValueReader* b, const char* text) { longval_append_bytes(b, text, (uint32_t)strlen(text)); }

void longval_append_from_reader(ValueReader* b, ValueReader* r, uint32_t n) {
  while (n) {
    uint32_t k;
    const uint8_t* p = longval_read_chunk(r, n, &k);
    if (!k) engine_assert_fail(50308);
    longval_append_bytes(b, p, k);
    n -= k;
  }
}

void longval_append_value(ValueReader* b, uint8_t* image, uint32_t n) {
  ValueReader r;
  longval_reader_open(&r, image);
  longval_append_from_reader(b, &r, n);
  longval_reader_close(&r);
}

void longval_release_value(Value* v) {
  uint8_t* t = v->d.data;
  if ((v->state & VAL_OWNS_BLOCK) && t && t[0] == TYPE_LONG_MARKER && t[STR_LONG_KIND] == LONG_KIND_WORK) {
    uint16_t refs;
    memcpy(&refs, t - 2, 2);
    if (refs == 1) longval_free_chain(t);
  }
  type_release_data(v);
}

RowId longval_store_pieces(TableDef* table, uint8_t* image) {
  ValueReader r;
  longval_reader_open(&r, image);
  longval_skip(&r, 255);
  RowId first, last;
  place_chain(table, str_length(image) - 255, &r, &first, &last);
  longval_reader_close(&r);
  return first;
}

void longval_free_chain(uint8_t* image) {
  if (image[0] != TYPE_LONG_MARKER || image[STR_LONG_KIND] != LONG_KIND_WORK) return;
  RowId first = rowid_at(image + STR_LONG_WHERE);
  if (first.slot == ROW_NO_SLOT) return;
  row_remove_pieces(&first, 0, work_table());
  image[STR_LONG_WHERE + 4] = ROW_NO_SLOT;
}

void longval_append(ValueReader* b, Value* value, uint32_t n) {
  uint8_t* old = value->d.data;
  uint32_t old_length = str_length(old);
  if (old[0] != TYPE_LONG_MARKER) {
    // A short value becomes a long one whose inline part gets the old bytes.
    uint8_t keep[255];
    memcpy(keep, old + 1, old[0]);
    uint8_t* image = longval_builder_open(b, old_length + n, value);
    longval_append_bytes(b, keep, old_length);
    give_block(value, image);
    return;
  }
  if (old[STR_LONG_KIND] != LONG_KIND_WORK) engine_assert_fail(50307);
  *b = {};
  b->image = old;
  b->kind = LONG_KIND_WORK;
  b->length = old_length + n;
  put32(old + STR_LONG_TOTAL, old_length + n);
  b->position = old_length;
  b->state = LONG_KIND_WORK;
  RowId last = rowid_at(old + LONG_TAIL + 9);
  // The last piece: its bytes up to the old end are data; a first piece may
  // hold padding after them.
  RowCursor c = {};
  c.row = last;
  c.table = work_table();
  row_cursor_load_piece(&c);
  bool first = !(tpage_piece_header(c.piece) & PIECE_CONTINUATION);
  uint16_t data = (uint16_t)(c.length - c.position);
  uint16_t used = first ? (uint16_t)(old_length - 255) : data;
  uint32_t pad = (uint32_t)(data - used);
  if (n > pad) row_cursor_append(&c, n - pad);
  if (c.piece) row_cursor_release(&c);
  // Back to the old end of the data.
  c = {};
  c.row = last;
  c.table = work_table();
  row_cursor_load_piece(&c);
  c.position = (uint16_t)(c.position + used);
  b->cursor = c;
  b->cursor_open = 1;
  // The tail: the new last piece and the bytes stored.
  RowCursor w;
  row_cursor_copy(&w, &c);
  while (w.flags & ROWC_NEXT) {
    w.position = w.length;
    row_cursor_next_piece(&w);
  }
  put_rowid(old + LONG_TAIL + 9, w.row);
  put32(old + LONG_TAIL, old_length + n);
  row_cursor_release(&w);
}

// ---- SUBSTR ----------------------------------------------------------------------------

void longval_substring(Value* node) {
  Value* source = val_eval(node->slots[0].arg);
  Value* start_v = val_eval(node->slots[1].arg);
  Value* length_v = node->slot_count > 2 && node->slots[2].arg ? val_eval(node->slots[2].arg) : nullptr;
  if ((source->state & VAL_NULL) || (start_v->state & VAL_NULL) || (length_v && (length_v->state & VAL_NULL))) {
    type_release_data(node);
    node->state = (uint8_t)((node->state | VAL_NULL | VAL_VALID));
    return;
  }
  uint8_t* image = source->d.data;
  int64_t total = str_length(image);
  int64_t start = int_arg(start_v);
  int64_t length = length_v ? int_arg(length_v) : total;
  // Start 0 is the first character.  A negative length takes the
  // characters ending at the start; counted from the front they stop at the
  // first character (only a start from the end counts from the end).
  if (start == 0) start = 1;
  if (length < 0) {
    bool from_front = start > 0;
    start = start + length + 1;
    length = -length;
    if (from_front && start < 1) {
      length -= 1 - start;
      start = 1;
    }
  }
  int64_t from = 0;  // 0-based
  bool empty = false;
  if (start > 0) {
    from = start - 1;
    if (from >= total || length <= 0) empty = true;
  } else {
    from = start + total;
    if (from < 0) {
      length += from;
      from = 0;
      if (length <= 0) empty = true;
    }
  }
  if (!empty && from + length > total) length = total - from;
  if (empty || length <= 0) {
    str_alloc(node, 0);
    node->state = (uint8_t)((node->state | VAL_VALID) & ~VAL_NULL);
    return;
  }
  uint32_t n = (uint32_t)length, at = (uint32_t)from;
  if (n <= 254 && at + n <= 255) {
    uint8_t copy[256];
    copy[0] = (uint8_t)n;
    memcpy(copy + 1, image + 1 + at, n);
    str_set(node, n, copy);
    node->state = (uint8_t)((node->state | VAL_VALID) & ~VAL_NULL);
    return;
  }
  ValueReader r, b;
  longval_reader_open(&r, image);
  longval_skip(&r, at);
  uint8_t* result = longval_builder_open(&b, n, node);
  longval_append_from_reader(&b, &r, n);
  longval_reader_close(&r);
  longval_reader_close(&b);
  give_block(node, result);
}

// ---- Concatenation -----------------------------------------------------------------------

void longval_concat(Value* node, int16_t reuse_first) {
  uint16_t count = node->slot_count;
  uint32_t total = 0;
  for (uint16_t i = 0; i < count; i++) {
    Value* a = node->slots[i].arg ? val_eval(node->slots[i].arg) : nullptr;
    if (a && !(a->state & VAL_NULL)) total += str_length(a->d.data);
  }
  if (total <= 254) {
    uint8_t joined[256];
    joined[0] = (uint8_t)total;
    uint32_t k = 1;
    for (uint16_t i = 0; i < count; i++) {
      Value* a = node->slots[i].arg;
      if (!a || (a->state & VAL_NULL)) continue;
      uint8_t l = a->d.data[0];
      memcpy(joined + k, a->d.data + 1, l);
      k += l;
    }
    str_set(node, total, joined);
    node->state = (uint8_t)((node->state | VAL_VALID) & ~VAL_NULL);
    return;
  }
  ValueReader b;
  uint16_t i = 0;
  Value* first = count ? node->slots[0].arg : nullptr;
  uint8_t* result;
  // The first argument grows in place only when this is its only reference
  // to a block it owns that holds a value being built (a short block or
  // an owned work-table chain); a shared or stored value is copied.
  bool grow = false;
  if (reuse_first && first && !(first->state & VAL_NULL) && (first->state & VAL_OWNS_BLOCK)) {
    uint8_t* t = first->d.data;
    uint16_t refs;
    memcpy(&refs, t - 2, 2);
    bool own_kind = t[0] != TYPE_LONG_MARKER ? t != str_empty_text : t[STR_LONG_KIND] == LONG_KIND_WORK;
    grow = refs == 1 && own_kind;
  }
  if (grow) {
    uint32_t old = str_length(first->d.data);
    longval_append(&b, first, total - old);
    result = first->d.data;
    uint16_t refs;
    memcpy(&refs, result - 2, 2);
    refs++;
    memcpy(result - 2, &refs, 2);
    i = 1;
  } else {
    result = longval_builder_open(&b, total, node);
  }
  for (; i < count; i++) {
    Value* a = node->slots[i].arg;
    if (!a || (a->state & VAL_NULL)) continue;
    longval_append_value(&b, a->d.data, str_length(a->d.data));
  }
  longval_reader_close(&b);
  if (grow) type_release_data(node);
  give_block(node, result);
}

void longval_concat_eval(Value* node) { longval_concat(node, 0); }

// ---- LIKE --------------------------------------------------------------------------------

namespace {

// The next token of the pattern at *i (the escape character resolved).
LikeToken like_token(const uint8_t* p, uint16_t n, uint16_t* i, uint8_t escape) {
  uint8_t c = p[*i];
  (*i)++;
  if (escape && c == escape && *i < n && (p[*i] == escape || p[*i] == '%' || p[*i] == '_')) {
    uint8_t lit = p[*i];
    (*i)++;
    return {LIKE_TOKEN_CHAR, lit};
  }
  if (c == '%' && !(escape && c == escape)) return {LIKE_TOKEN_ANY, 0};
  if (c == '_' && !(escape && c == escape)) return {LIKE_TOKEN_ONE, 0};
  return {LIKE_TOKEN_CHAR, c};
}

inline bool token_takes(const LikeToken& t, uint8_t c, const uint8_t* order) {
  return t.kind == LIKE_TOKEN_ONE || order[t.ch] == order[c];
}

// The tokens [from, to) against the bytes at v (as many bytes as tokens).
inline bool run_takes(const LikeToken* t, uint16_t from, uint16_t to, const uint8_t* v, const uint8_t* order) {
  for (uint16_t k = from; k < to; k++)
    if (!token_takes(t[k], v[k - from], order)) return false;
  return true;
}

// A short value's bytes: the runs between '%' tokens have fixed lengths, so
// the first run must match at the start, the last one (unless the pattern
// ends with '%') at the end, and every run between them where it first
// matches after the one before.  'literal%' is a prefix test and
// '%literal%' a substring search.
int16_t like_match_bytes(const LikePattern* p, const uint8_t* v, uint32_t n, const uint8_t* order) {
  const LikeToken* t = p->tokens;
  uint16_t count = p->count;
  uint16_t lead = p->first_any;
  if (lead == count) return n == count && run_takes(t, 0, count, v, order) ? 1 : 0;
  if (n < lead || !run_takes(t, 0, lead, v, order)) return 0;
  uint16_t last = p->last_any;
  uint32_t tail = (uint32_t)(count - last - 1);
  if (n - lead < tail) return 0;
  uint32_t limit = n - tail;  // the middle runs lie in [pos, limit)
  if (tail && !run_takes(t, (uint16_t)(last + 1), count, v + limit, order)) return 0;
  uint32_t pos = lead;
  uint16_t i = (uint16_t)(lead + 1);
  while (i < last) {
    uint16_t e = i;
    while (t[e].kind != LIKE_TOKEN_ANY) e++;
    uint32_t length = (uint32_t)(e - i);
    if (limit - pos < length) return 0;
    const LikeToken& first = t[i];
    uint8_t w = order[first.ch];
    bool any_first = first.kind == LIKE_TOKEN_ONE;
    uint32_t q = pos, stop = limit - length;
    for (;; q++) {
      if (q > stop) return 0;
      if ((any_first || order[v[q]] == w) && run_takes(t, (uint16_t)(i + 1), e, v + q + 1, order)) break;
    }
    pos = q + length;
    i = (uint16_t)(e + 1);
  }
  return 1;
}

// A value read byte by byte from the reader's position: the tokens run as a
// set of positions in two alternating arrays (position k: token k is next;
// nt is the end).
int16_t like_match_reader(const LikeToken* t, uint16_t nt, ValueReader* r, const uint8_t* order) {
  bool open_end = nt && t[nt - 1].kind == LIKE_TOKEN_ANY;
  uint8_t small[2][LIKE_INLINE_TOKENS + 2];
  uint8_t* cur = small[0];
  uint8_t* nxt = small[1];
  bool heap = nt + 1 > LIKE_INLINE_TOKENS + 2;
  if (heap) {
    cur = static_cast<uint8_t*>(mem_alloc_default((uint16_t)(nt + 1)));
    nxt = static_cast<uint8_t*>(mem_alloc_default((uint16_t)(nt + 1)));
  }
  // A '%' position also stands at the position after it.
  auto close_over = [&](uint8_t* set) {
    for (uint16_t k = 0; k < nt; k++)
      if (set[k] && t[k].kind == LIKE_TOKEN_ANY) set[k + 1] = 1;
  };
  memset(cur, 0, nt + 1u);
  cur[0] = 1;
  close_over(cur);
  int16_t result = -1;
  if (open_end && cur[nt]) result = 1;
  while (result < 0) {
    if (r->position >= r->length) {
      result = cur[nt] ? 1 : 0;
      break;
    }
    uint8_t c = longval_first_byte(r);
    memset(nxt, 0, nt + 1u);
    bool any = false;
    for (uint16_t k = 0; k < nt; k++) {
      if (!cur[k]) continue;
      if (t[k].kind == LIKE_TOKEN_ANY) nxt[k] = 1;
      else if (token_takes(t[k], c, order)) nxt[k + 1] = 1;
    }
    close_over(nxt);
    uint8_t* swap = cur;
    cur = nxt;
    nxt = swap;
    for (uint16_t k = 0; k <= nt && !any; k++) any = cur[k] != 0;
    if (!any) result = 0;
    else if (open_end && cur[nt]) result = 1;
  }
  if (heap) {
    mem_free(cur);
    mem_free(nxt);
  }
  return result;
}

// A pattern longer than a prepared one holds: up to its first '%' its tokens
// are matched as they are read; the rest becomes a token list in a heap block.
int16_t like_match_long_pattern(uint8_t* image, const uint8_t* pattern, uint16_t length, uint8_t escape) {
  const uint8_t* order = dbfile_sort_order_table();
  ValueReader r;
  longval_reader_open(&r, image);
  uint16_t i = 0;
  int16_t result = -1;
  while (result < 0) {
    if (i >= length) {
      result = r.position < r.length ? 0 : 1;
      break;
    }
    uint16_t at = i;
    LikeToken t = like_token(pattern, length, &i, escape);
    if (t.kind == LIKE_TOKEN_ANY) {
      i = at;
      break;
    }
    if (r.position >= r.length) {
      // The value ended: only '%' may remain.
      uint16_t j = at;
      bool only_any = true;
      while (j < length && only_any) only_any = like_token(pattern, length, &j, escape).kind == LIKE_TOKEN_ANY;
      result = only_any ? 1 : 0;
      break;
    }
    if (!token_takes(t, longval_first_byte(&r), order)) result = 0;
  }
  if (result < 0) {
    LikeToken* tokens = static_cast<LikeToken*>(mem_alloc_default((uint16_t)((length - i) * sizeof(LikeToken))));
    uint16_t nt = 0;
    while (i < length) {
      LikeToken t = like_token(pattern, length, &i, escape);
      if (t.kind == LIKE_TOKEN_ANY && nt && tokens[nt - 1].kind == LIKE_TOKEN_ANY) continue;
      tokens[nt++] = t;
    }
    result = like_match_reader(tokens, nt, &r, order);
    mem_free(tokens);
  }
  longval_reader_close(&r);
  return result;
}

}  // namespace

void like_prepare(LikePattern* prepared, const uint8_t* pattern, uint16_t length, uint8_t escape) {
  if (length > LIKE_INLINE_TOKENS) engine_assert_fail(50310);
  uint16_t nt = 0, i = 0;
  prepared->first_any = prepared->last_any = 0xFFFF;
  while (i < length) {
    LikeToken t = like_token(pattern, length, &i, escape);
    if (t.kind == LIKE_TOKEN_ANY) {
      if (nt && prepared->tokens[nt - 1].kind == LIKE_TOKEN_ANY) continue;  // a run of '%' counts once
      if (prepared->first_any == 0xFFFF) prepared->first_any = nt;
      prepared->last_any = nt;
    }
    prepared->tokens[nt++] = t;
  }
  prepared->count = nt;
  if (prepared->first_any == 0xFFFF) prepared->first_any = prepared->last_any = nt;
}

int16_t like_match_prepared(const LikePattern* prepared, uint8_t* image) {
  const uint8_t* order = dbfile_sort_order_table();
  if (image[0] != TYPE_LONG_MARKER) return like_match_bytes(prepared, image + 1, image[0], order);
  ValueReader r;
  longval_reader_open(&r, image);
  int16_t m = like_match_reader(prepared->tokens, prepared->count, &r, order);
  longval_reader_close(&r);
  return m;
}

int16_t longval_like_match(uint8_t* image, const uint8_t* pattern, uint16_t pattern_length, uint8_t escape) {
  if (pattern_length > LIKE_INLINE_TOKENS) return like_match_long_pattern(image, pattern, pattern_length, escape);
  LikePattern prepared;
  like_prepare(&prepared, pattern, pattern_length, escape);
  return like_match_prepared(&prepared, image);
}

uint16_t iscan_like_prefix_length(const uint8_t* pattern, uint16_t length, uint8_t escape) {
  uint16_t k = 0;
  while (k < length && pattern[k] != '%' && pattern[k] != '_' && !(escape && pattern[k] == escape)) k++;
  return k;
}

uint32_t longval_string_data_length(uint16_t type_code, uint32_t length) {
  uint32_t prefix = type_code == TYPE_STRING ? 1 : type_code == TYPE_VARCHAR ? 2 : type_code == TYPE_LONG_VARCHAR ? 4 : 0;
  return length > prefix ? length - prefix : 0;
}

// Its pages go back to the temporary file, then the definition and its
// storage record (linked into no list) are freed.
void longval_release_work_table(void) {
  TableDef* t = db_current->long_work_table;
  if (!t) return;
  db_current->long_work_table = nullptr;
  tscan_truncate_table(t, 1);
  mem_free(t->storage);
  mem_free(t);
}

}  // extern "C"
