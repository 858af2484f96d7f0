// LOAD TABLE and UNLOAD TABLE (see loadunload.h).
#include "engine/statements/loadunload.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "engine/catalog/catalog.h"
#include "engine/statements/dml.h"
#include "engine/catalog/lookup.h"
#include "engine/statements/options.h"
#include "engine/catalog/perm.h"
#include "engine/statements/qcompile.h"
#include "engine/query/tcursor.h"
#include "engine/catalog/sqlca.h"
#include "engine/catalog/systables.h"
#include "engine/statements/tran.h"
#include "engine/values/calendar.h"
#include "engine/values/decimals.h"
#include "engine/values/fnstring.h"
#include "engine/base/typeops.h"
#include "engine/values/valtext.h"
#include "engine/base/valvec.h"
#include "engine/base/conn.h"
#include "engine/base/sched.h"
#include "engine/sql/ptree.h"
#include "engine/storage/btree.h"
#include "engine/storage/dbfile.h"
#include "engine/values/longval.h"
#include "engine/base/memheap.h"
#include "engine/storage/rowimage.h"
#include "engine/storage/tablepage.h"
#include "engine/storage/tablescan.h"
#include "engine/storage/txn.h"
#include "win16/dosname.h"

// Moves table rows to and from delimited text files inside one data folder. LOAD reads a field at
// a time, converts it into a reused row vector, tests the row against the table's check condition
// and inserts it with its index entries; UNLOAD scans the table and writes each value through a
// buffered writer. Both take the columns by ascending column id, so a file written by one has the
// field order the other expects. Both also share the option reader, the buffered file and the
// folder-bound open. Errors are left as a pending status, and the row loops stop when they see
// one.
extern "C" void engine_assert_fail(int32_t code);

namespace {

const Status kFormat = SQLSTATE5('W', 'L', '0', '0', '1');
const Status kFile = SQLSTATE5('W', 'L', '0', '0', '2');
const Status kTooLong = SQLSTATE5('W', 'L', '0', '0', '3');
const Status kConvert = SQLSTATE5('5', '3', '0', '1', '8');
const Status kRange = SQLSTATE5('2', '2', '0', '0', '3');
const Status kCancelled = SQLSTATE5('5', '7', '0', '1', '4');
const Status kInternal = SQLSTATE5('4', '0', '0', '0', '0');
const char kOutside[] = "outside the data folder";

const char* name_of(const NameEntry* n) { return n ? n->text : ""; }

// A pending status that is not an error, such as a warning, does not stop a load or unload;
// err_pending alone would.
bool error_now() { return status_is_error(err_pending()) != 0; }

// ---- Options ------------------------------------------------------------------------------

struct Options {
  // These defaults hold for options the statement does not name.
  bool quotes = true, escapes = true, strip = true, order = true;
  char delimiter = ',';
  const char* format = nullptr;
};

const char* string_node_text(void* node) { return node ? static_cast<NameNode*>(node)->text : nullptr; }

Options read_options(LoadOption* list) {
  Options o;
  bool seen[6] = {};
  for (LoadOption* e = list; e; e = e->next) {
    // Options past 5 have no slot in seen and are passed over; of an option given twice, the first
    // one counts.
    if (e->option > 5 || seen[e->option]) continue;
    seen[e->option] = true;
    switch (e->option) {
      case 0: o.quotes = e->on != 0; break;
      case 1: o.escapes = e->on != 0; break;
      case 2: o.strip = e->on != 0; break;
      case 3: o.format = string_node_text(e->text); break;
      case 4: {
        const char* t = string_node_text(e->text);
        // Only the first character serves as the delimiter; an empty text leaves the comma in
        // place.
        if (t && *t) o.delimiter = *t;
        break;
      }
      case 5: o.order = e->on != 0; break;
    }
  }
  return o;
}

// WL001 unless the format is "ascii" (any case): 1 when it is.
bool format_ok(const Options& o) {
  if (!o.format || !strcasecmp(o.format, "ascii")) return true;
  stmt_set_status_text(kFormat, o.format);
  return false;
}

// Line ends are left out on purpose: the reader skips blanks before a field and must not run into
// the next line.
bool is_blank(uint8_t c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; }
bool is_line_end(uint8_t c) { return c == '\r' || c == '\n'; }
// Relies on the string and binary type codes forming one unbroken range.
bool is_string_type(uint16_t code) { return code >= TYPE_STRING && code <= TYPE_LONG_BINARY; }

// The line buffer: the database's largest allocation.
uint32_t line_buffer_size() {
  return db_current ? mem_block_limit_for(db_current->page_size) : 2014;
}

// ---- The text file --------------------------------------------------------------------------

struct TextFile {
  int fd = -1;
  const char* name = "";
  uint8_t* buffer = nullptr;
  // When reading, the bytes from start to end are still unread; when writing, start stays 0 and
  // the bytes before end wait to be flushed.
  uint32_t size = 0, start = 0, end = 0;
  // Also set after a failed read, so that no further read is tried.
  bool eof = false;
  // Size at opening and bytes read so far; peek compares them to recognise the last byte of the
  // file.
  off_t length = 0, read_total = 0;
};

void file_failure(const TextFile& f, int code) { stmt_set_status_texts(kFile, f.name, strerror(code)); }

void text_file_close(TextFile* f);

bool text_file_flush(TextFile* f) {
  uint32_t at = 0;
  // write may take only part of the bytes, so the loop goes on from where it stopped, and a call
  // interrupted by a signal is repeated.
  while (at < f->end) {
    ssize_t n = write(f->fd, f->buffer + at, f->end - at);
    if (n < 0) {
      if (errno == EINTR) continue;
      file_failure(*f, errno);
      return false;
    }
    at += (uint32_t)n;
  }
  // Reset only after everything was written; the buffer is then free for new bytes.
  f->end = 0;
  sched_switch_check(0);
  return true;
}

// Moves the unread bytes to the front and reads more; false at the end of
// the file or after a failure (then an error is pending).
bool text_file_fill(TextFile* f) {
  if (f->eof) return false;
  // peek calls this only when all bytes are consumed, so in practice nothing moves and the whole
  // buffer is free. Without that room, read would be asked for 0 bytes and its 0 would look like
  // the end of the file.
  if (f->start) {
    memmove(f->buffer, f->buffer + f->start, f->end - f->start);
    f->end -= f->start;
    f->start = 0;
  }
  for (;;) {
    ssize_t n = read(f->fd, f->buffer + f->end, f->size - f->end);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      file_failure(*f, errno);
      f->eof = true;
      return false;
    }
    if (n == 0) {
      f->eof = true;
      return false;
    }
    f->end += (uint32_t)n;
    f->read_total += n;
    sched_switch_check(0);
    return true;
  }
}

bool text_file_open(TextFile* f, const char* name, uint32_t size, int16_t write) {
  char reason[128];
  f->name = name;
  f->fd = load_open_in_folder(name, write, reason, sizeof reason);
  if (f->fd < 0) {
    stmt_set_status_texts(kFile, name, reason);
    return false;
  }
  f->buffer = static_cast<uint8_t*>(malloc(size));
  f->size = size;
  if (!write) {
    struct stat st;
    // Only a file being read needs its length, for the Ctrl-Z rule in peek.
    if (fstat(f->fd, &st) == 0) f->length = st.st_size;
  }
  return true;
}

void text_file_close(TextFile* f) {
  if (f->fd >= 0) close(f->fd);
  // Resetting the descriptor and the buffer makes a second close do nothing.
  f->fd = -1;
  free(f->buffer);
  f->buffer = nullptr;
}

// ---- The field reader ------------------------------------------------------------------------

struct Reader {
  TextFile file;
  Options options;
  // Counts from 1 and is used only to name the place of an error.
  uint32_t line = 1;
  bool at_line_end = false;  // the current line has ended
  bool at_eof = false;
  std::string field;
  bool quoted = false, too_long = false;
  // Most bytes a field may have, counted before escapes are resolved.
  uint32_t limit = 0;
};

// The next byte, -1 at the end (a Ctrl-Z that is the file's last byte is no byte).
int peek(Reader* r) {
  if (r->file.start >= r->file.end && !text_file_fill(&r->file)) return -1;
  uint8_t c = r->file.buffer[r->file.start];
  // Anywhere else in the file a Ctrl-Z is ordinary data, hence the test that it is the last byte
  // both of the file and of the buffer.
  if (c == 26 && r->file.read_total == r->file.length && r->file.start + 1 == r->file.end) return -1;
  return c;
}
// To be called only after peek returned a byte; the position is not checked here.
void advance(Reader* r) { r->file.start++; }

// At a line end: skips every CR and LF that follows (counting LFs).
void skip_line_ends(Reader* r) {
  // Empty lines therefore never become rows. For "1,2", CR LF, CR LF, "3,4" the reader goes
  // straight to the 3, and line has grown from 1 to 3. A lone CR ends a line without being
  // counted.
  for (int c; (c = peek(r)) >= 0 && is_line_end((uint8_t)c);) {
    if (c == '\n') r->line++;
    advance(r);
  }
}

void add(Reader* r, uint8_t c) {
  // An overlong field keeps being consumed without growing; load_rows reports it when the field
  // ends.
  if (r->field.size() >= r->limit) r->too_long = true;
  else r->field.push_back((char)c);
}

int hex(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The escapes of a field's text.
void unescape(std::string* s) {
  std::string out;
  out.reserve(s->size());
  for (size_t i = 0; i < s->size(); i++) {
    char c = (*s)[i];
    if (c == '\\' && i + 1 < s->size()) {
      char d = (*s)[i + 1];
      if (d == 'n') {
        out.push_back('\n');
        i++;
        continue;
      }
      // Both characters are passed over together, so two backslashes and an n give a backslash and
      // an n, not a newline.
      if (d == '\\') {
        out.push_back('\\');
        i++;
        continue;
      }
      if ((d == 'x' || d == 'X') && i + 3 < s->size() && hex((*s)[i + 2]) >= 0 && hex((*s)[i + 3]) >= 0) {
        out.push_back((char)(hex((*s)[i + 2]) * 16 + hex((*s)[i + 3])));
        i += 3;
        continue;
      }
    }
    out.push_back(c);
  }
  s->swap(out);
}

// One field of the current line into r->field (quoted: r->quoted); at the
// line's end (or the file's) the field is empty and unquoted.
void read_field(Reader* r) {
  r->field.clear();
  r->quoted = false;
  r->too_long = false;
  // A line with too few fields thus yields empty, unquoted ones, which convert_field turns into
  // NULL where the column allows it.
  if (r->at_line_end) return;
  const Options& o = r->options;
  int c = peek(r);
  if (o.quotes) {
    while (c >= 0 && is_blank((uint8_t)c)) {
      advance(r);
      c = peek(r);
    }
    // Either quote character may open a field, and only the same one closes it.
    if (c == '\'' || c == '"') {
      int q = c;
      r->quoted = true;
      advance(r);
      for (;;) {
        c = peek(r);
        // A quoted field never runs past its line; if the closing quote is missing, the line end
        // closes it.
        if (c < 0 || is_line_end((uint8_t)c)) break;
        advance(r);
        if (c == q) {
          // A doubled quote stands for one: 'it''s' is read as it's.
          if (peek(r) == q) {
            advance(r);
            add(r, (uint8_t)q);
            continue;
          }
          // Closed: the rest up to the delimiter is dropped.
          for (c = peek(r); c >= 0 && !is_line_end((uint8_t)c) && c != o.delimiter; c = peek(r)) advance(r);
          break;
        }
        add(r, (uint8_t)c);
      }
    }
  }
  // Quotes that come up later in an unquoted field are kept as text.
  if (!r->quoted) {
    for (; c >= 0 && !is_line_end((uint8_t)c) && c != o.delimiter; c = peek(r)) {
      advance(r);
      add(r, (uint8_t)c);
    }
    if (o.strip)
      while (!r->field.empty() && is_blank((uint8_t)r->field.back())) r->field.pop_back();
  }
  c = peek(r);
  if (c == o.delimiter) {
    // The delimiter is consumed, so "1," leaves a second field that is empty. A line end is not
    // consumed; next_line does that.
    advance(r);
  } else {
    r->at_line_end = true;
    if (c < 0) r->at_eof = true;
  }
  // Done last, so that a delimiter written as \x2c does not split the field and a final blank
  // written as \x20 is not stripped.
  if (o.escapes) unescape(&r->field);
}

// The rest of the line, then the line ends: the reader stands at the next line.
void next_line(Reader* r) {
  // Fields beyond the table's last column are dropped here. When the last field already reached
  // the line end, there is nothing to skip.
  for (int c; !r->at_line_end && (c = peek(r)) >= 0 && !is_line_end((uint8_t)c);) advance(r);
  skip_line_ends(r);
  r->at_line_end = false;
  // Has to look ahead, possibly reading more of the file, because load_rows decides by this flag
  // whether another row follows.
  r->at_eof = peek(r) < 0;
}

// ---- Conversions of LOAD ---------------------------------------------------------------------

void fail_at(Status s, const ColumnDef* column, uint32_t line) {
  char number[16];
  snprintf(number, sizeof number, "%u", (unsigned)line);
  stmt_set_status_texts(s, name_of(column->name), number);
}

// Accepts line ends as well, since an escape can put them into a field.
bool only_blanks(const char* p) {
  while (*p && (is_blank((uint8_t)*p) || is_line_end((uint8_t)*p))) p++;
  return *p == 0;
}

// A whole integer: blanks, sign, digits, blanks.  0 not a number, 1 read, 2 out of 64 bits.
int read_integer(const char* p, int64_t* out) {
  while (is_blank((uint8_t)*p)) p++;
  bool negative = *p == '-';
  if (*p == '-' || *p == '+') p++;
  if (*p < '0' || *p > '9') return 0;
  int64_t v = 0;
  bool big = false;
  for (; *p >= '0' && *p <= '9'; p++) {
    // The bound leaves room for one more digit: v * 10 + 9 still fits in 64 bits. Once it is
    // passed v stops growing, so neither the product nor the later negation can overflow.
    if (v > (INT64_MAX - 9) / 10) big = true;
    else v = v * 10 + (*p - '0');
  }
  // Anything but blanks after the digits makes the whole field no number, as in "12x".
  if (!only_blanks(p)) return 0;
  *out = negative ? -v : v;
  return big ? 2 : 1;
}

// Valid and not NULL; the other marks (such as owning its data block) stay.
void set_valid(Value* v) { v->state = (uint8_t)((v->state | VAL_VALID) & ~VAL_NULL); }

// The field into the column's value; false with the status stored.
bool convert_field(Reader* r, const ColumnDef* column, Value* v) {
  uint16_t code = column->type->code;
  type_clear(v);
  // Quotes tell an empty string from NULL. In a column that is not nullable an empty field becomes
  // an empty string, while for a number it is a conversion error.
  if (r->field.empty() && !r->quoted && (column->flags & COLUMN_NULLABLE)) {
    // A valid NULL: evaluating it (the check condition does) keeps it NULL.
    v->state = VAL_VALID | VAL_NULL;
    return true;
  }
  const char* text = r->field.c_str();
  if (is_string_type(code)) {
    uint32_t n = (uint32_t)r->field.size();
    // Longer text is cut to the column's length without a status; a length of 0 sets no bound.
    if (column->length && n > column->length) n = column->length;
    // Passes the length along, so zero bytes produced by \x00 are kept.
    fstr_set_bytes(v, r->field.data(), n);
    set_valid(v);
    return true;
  }
  switch (code) {
    case TYPE_SMALLINT:
    case TYPE_INT: {
      int64_t x = 0;
      int k = read_integer(text, &x);
      if (!k) break;
      int64_t lo = code == TYPE_SMALLINT ? INT16_MIN : INT32_MIN, hi = code == TYPE_SMALLINT ? INT16_MAX : INT32_MAX;
      // The range is tested on the 64-bit number, before it is narrowed to the column's type.
      if (k == 2 || x < lo || x > hi) {
        fail_at(kRange, column, r->line);
        return false;
      }
      if (code == TYPE_SMALLINT) v->d.i16 = (int16_t)x;
      else v->d.i32 = (int32_t)x;
      set_valid(v);
      return true;
    }
    case TYPE_DECIMAL: {
      uint8_t d[DEC_MAX_BYTES], rounded[DEC_MAX_BYTES];
      uint16_t n = dec_parse(text, 0, d);
      bool digits = false;
      // The parse alone does not prove that a number was there; a field without a digit, such as
      // "-", is refused here.
      for (const char* q = text; q < text + n; q++) digits = digits || (*q >= '0' && *q <= '9');
      if (!digits || !only_blanks(text + n)) break;
      // The column's length packs two numbers: 0x020A passes 10 from the low byte and 2 from the
      // high byte. A value that cannot be rounded into them is out of range.
      if (!dec_round(rounded, d, column->length & 0xFF, column->length >> 8)) {
        fail_at(kRange, column, r->line);
        return false;
      }
      // The block has room for the longest decimal, though only the bytes in use are copied.
      memcpy(type_block_new(v, DEC_MAX_BYTES), rounded, dec_length(rounded));
      set_valid(v);
      return true;
    }
    case TYPE_FLOAT:
    case TYPE_DOUBLE: {
      double x;
      if (only_blanks(text) || !conv_text_to_double(text, &x)) break;
      if (code == TYPE_FLOAT) {
        // Checked while still a double, because converting a value beyond the float range is
        // undefined in C++.
        if (x > 3.402823466e38 || x < -3.402823466e38) {
          fail_at(kRange, column, r->line);
          return false;
        }
        v->d.f32 = (float)x;
        set_valid(v);
      } else {
        type_from_host(v, &x, 8);
      }
      // Storing the value can fail with a status of its own, which must not be covered by marking
      // the value valid.
      if (error_now()) return false;
      set_valid(v);
      return true;
    }
    case TYPE_DATE:
    case TYPE_DATETIME:
    case TYPE_TIME:
    case TYPE_TIMESTAMP: {
      if (only_blanks(text) || strlen(text) > 40) break;
      int16_t order = (int16_t)option_value(OPT_DATE_ORDER);
      DateParts parts;
      // Parsed here only to find out whether the text is a date or time at all; the value itself
      // is made from the text by type_from_host. A DATE is tested by a different parser, whose 0
      // means failure.
      if (code == TYPE_DATE ? dt_parse_minutes(text, order) == 0 : !dt_parse(text, &parts, order)) break;
      type_from_host(v, text, (uint16_t)strlen(text));
      if (error_now()) return false;
      set_valid(v);
      return true;
    }
    default:
      // A column type that has no text form here stops the load.
      stmt_set_status_text(kInternal, name_of(column->name));
      return false;
  }
  // Each break in the switch ends here: the text does not fit the column's type.
  fail_at(kConvert, column, r->line);
  return false;
}

// ---- Inserting a loaded row --------------------------------------------------------------------

bool insert_loaded_row(TableDef* t, ValueVector* row) {
  for (IndexDef* ix = t->indexes; ix; ix = ix->next)
    if (ix->flags & INDEX_PRIMARY_KEY) {
      // The target page is chosen by the primary key before the row is stored, since the insert
      // below uses that choice.
      row_pick_insert_page(t, ix, row);
      break;
    }
  // The slot stays at this marker unless the row image was stored, which tells the error path
  // whether there is a row to take back.
  RowId id = {0, ROW_NO_SLOT};
  row_insert_image(&id, t, row);
  if (err_pending()) {
    if (id.slot != ROW_NO_SLOT) row_delete_now(&id, t);
    return false;
  }
  // The index entries come after the row because they point to its id.
  for (IndexDef* ix = t->indexes; ix; ix = ix->next) {
    ValueVector* k = dml_index_keys(ix, row);
    Status s = btree_insert(t, ix, k, &id);
    mem_free(k);
    if (!s) continue;
    // Takes back just the entries made before the failing index: if the third of three fails, the
    // first two are removed, then the row. The keys are built again, so row must still be
    // unchanged.
    for (IndexDef* back = t->indexes; back != ix; back = back->next) {
      ValueVector* bk = dml_index_keys(back, row);
      Status d = btree_delete(t, back, bk, &id);
      mem_free(bk);
      // The entry was inserted a moment ago; if it cannot be removed, index and table no longer
      // agree, and going on would spread the damage.
      if (d) engine_assert_fail(50700);
    }
    row_delete_now(&id, t);
    // A status already left by the insert is more exact than the bare code and is kept.
    if (!err_pending()) stmt_set_status_texts(s, name_of(ix->name), name_of(t->name));
    return false;
  }
  return true;
}

TableDef* find_table(LoadRecord* body, uint8_t bits) {
  TableRefNode* ref = body ? body->table : nullptr;
  if (!ref) return nullptr;
  TableDef* t = table_lookup_checked(ref->owner, ref->table, bits);
  // The table comes back locked for DDL, and the caller has to release it with ddl_unlock_table.
  return t ? ddl_lock_table_for_ddl(t) : nullptr;
}

const char* file_name(LoadRecord* body) { return body && body->file ? body->file->text : ""; }

// The table's stored check condition bound over a cursor of its own, for
// the loaded rows: the cursor (null when the table has none).  The check
// reads the row being built, which each loaded row becomes in turn.
TableCursor* bind_load_check(StatementContext** context, TableDef* t, TableRefNode* ref) {
  *context = nullptr;
  // Without a stored text, or for a view, no context is made at all.
  if (!t->text_heap || !ref || t->kind == TABLE_KIND_VIEW) return nullptr;
  StatementContext* c = tcur_context_new(nullptr);
  tcur_set_options(c, -1, 0, 0);
  TableCursor* node = table_lookup_for_compile(c, ref);
  if (!node || error_now() || !node->check_value) {
    // Nothing would be left to use the context, so it is freed at once and the caller's pointer
    // stays null. On success the caller owns the context, and the cursor lives only as long as it
    // does.
    tcur_context_free(c);
    return nullptr;
  }
  *context = c;
  return node;
}

// 1 when the loaded row satisfies the check (or there is none); else the
// check's status (23506, the column and the table) stands.
bool row_passes_check(TableCursor* node, ValueVector* row) {
  if (!node) return true;
  node->changes = row;
  bool passed = dml_check_constraint(node) != 0;
  // The row belongs to load_rows, so the cursor must not keep pointing at it after the check.
  node->changes = nullptr;
  return passed;
}

void load_rows(TableDef* t, const Options& o, const char* name, TableRefNode* ref) {
  // A table whose stored check did not parse takes no new rows; one whose
  // check holds takes only rows that satisfy it.
  if (!cat_table_check_change(t)) return;
  StatementContext* check_context = nullptr;
  TableCursor* check = bind_load_check(&check_context, t, ref);
  // Everything that can refuse the table is settled before the file is opened, so these returns
  // have no file to close.
  if (error_now()) return;
  Reader r;
  r.options = o;
  uint32_t size = line_buffer_size();
  r.limit = size - 1;
  if (!text_file_open(&r.file, name, size, 0)) return;
  ColumnDef** columns = load_column_order(t);
  ValueVector* row = vec_for_table(t);
  // Empty lines before the first row are skipped; a file with nothing else loads no rows and is no
  // error.
  skip_line_ends(&r);
  r.at_eof = peek(&r) < 0;
  uint32_t rows = 0;
  while (!r.at_eof && !error_now()) {
    bool ok = true;
    // Fields arrive in column id order, while position says where a column's value sits in the row
    // vector.
    for (uint16_t i = 0; i < t->column_count && ok; i++) {
      read_field(&r);
      // A failed read looks like the end of the file to read_field, so the status has to be tested
      // before the field is used.
      if (error_now()) {
        ok = false;
        break;
      }
      if (r.too_long) {
        fail_at(kTooLong, columns[i], r.line);
        ok = false;
        break;
      }
      ok = convert_field(&r, columns[i], vec_get(row, columns[i]->position));
    }
    // The unfinished row is given up, and the load ends at its first bad field.
    if (!ok) break;
    if (!row_passes_check(check, row)) break;
    if (!insert_loaded_row(t, row)) break;
    // Only after the insert, which builds the index keys from this same vector.
    vec_clear(row);
    next_line(&r);
    // Once in 100 rows other work gets a turn; a nonzero answer means the statement was cancelled.
    if (++rows % 100 == 0 && sched_switch_check(1)) {
      stmt_set_status(kCancelled);
      break;
    }
  }
  vec_free(row);
  mem_free(columns);
  text_file_close(&r.file);
  tcur_context_free(check_context);
}

// ---- UNLOAD's writer -------------------------------------------------------------------------

struct Writer {
  TextFile file;
  Options options;
  // Once false, put and its callers do nothing, so writing code need not test each byte.
  bool ok = true;
  uint32_t row = 0;
  // The first value that the file cannot represent, with its row number counted from 1; later ones
  // are not recorded.
  const ColumnDef* bad_column = nullptr;
  uint32_t bad_row = 0;
};

bool room(Writer* w, uint32_t n) {
  if (!w->ok) return false;
  // Flushing empties the buffer, after which the requested bytes fit; put asks for one at a time.
  if (w->file.size - w->file.end < n && !text_file_flush(&w->file)) w->ok = false;
  return w->ok;
}
void put(Writer* w, uint8_t c) {
  if (room(w, 1)) w->file.buffer[w->file.end++] = c;
}
void put_text(Writer* w, const char* s, size_t n) {
  // Written byte by byte, so a text may cross the end of the buffer.
  for (size_t i = 0; i < n; i++) put(w, (uint8_t)s[i]);
}

void not_carried(Writer* w, const ColumnDef* column) {
  if (!w->bad_column) {
    w->bad_column = column;
    w->bad_row = w->row;
  }
}

void put_string_byte(Writer* w, uint8_t c, const ColumnDef* column) {
  const Options& o = w->options;
  static const char digits[] = "0123456789abcdef";
  // Strings are enclosed in single quotes, so only this quote has to be doubled; read_field turns
  // the pair back into one.
  if (o.quotes && c == '\'') {
    put(w, c);
    put(w, c);
    return;
  }
  if (o.escapes) {
    if (c == '\n') return put_text(w, "\\n", 2);
    if (c == '\\') return put_text(w, "\\\\", 2);
    // Written as \x and two hex digits: a carriage return becomes \x0d, and an unquoted comma as
    // delimiter becomes \x2c. Inside quotes the delimiter can stay as it is.
    if (c == '\r' || (!o.quotes && c == (uint8_t)o.delimiter)) {
      char e[4] = {'\\', 'x', digits[c >> 4], digits[c & 15]};
      return put_text(w, e, 4);
    }
  } else if (is_line_end(c) || (!o.quotes && c == (uint8_t)o.delimiter)) {
    // The byte is still written below, but a reader would end the field at it, so the place is
    // noted. Line ends count even within quotes, because read_field closes a quoted field there.
    not_carried(w, column);
  }
  put(w, c);
}

void write_value(Writer* w, const ColumnDef* column, Value* v) {
  // NULL leaves the field empty and unquoted, which LOAD reads as NULL; an empty string appears as
  // two quotes when quoting is on.
  if (v->state & VAL_NULL) return;
  uint16_t code = column->type->code;
  if (is_string_type(code)) {
    if (w->options.quotes) put(w, '\'');
    ValueReader reader;
    longval_reader_open(&reader, v->d.data);
    uint32_t left = reader.length;
    // Long values come in chunks, so the whole string never has to be in memory.
    while (left) {
      uint32_t got = 0;
      const uint8_t* chunk = longval_read_chunk(&reader, left, &got);
      // A chunk without bytes would otherwise leave left unchanged and the loop endless.
      if (!got) break;
      for (uint32_t i = 0; i < got; i++) put_string_byte(w, chunk[i], column);
      left -= got;
    }
    longval_reader_close(&reader);
    if (w->options.quotes) put(w, '\'');
    return;
  }
  char text[80] = "";
  switch (code) {
    case TYPE_SMALLINT:
    case TYPE_INT:
    case TYPE_FLOAT:
    case TYPE_DOUBLE:
    case TYPE_DECIMAL: {
      // The low byte of length counts the digits, and 10 more leave room for sign and point. 30
      // digits ask for a width of 40; 70 would ask for 80 and are held to 79 by the next line.
      uint16_t width = code == TYPE_DECIMAL ? (uint16_t)((column->length & 0xFF) + 10) : 40;
      if (width > sizeof text - 1) width = sizeof text - 1;
      val_to_text(v, text, width);
      break;
    }
    case TYPE_DATE:
    case TYPE_DATETIME:
    case TYPE_TIME:
    case TYPE_TIMESTAMP: type_to_host(v, text, sizeof text); break;
    default:
      if (!err_pending()) stmt_set_status_text(kInternal, name_of(column->name));
      w->ok = false;
      return;
  }
  size_t n = strlen(text);
  // These texts are neither quoted nor escaped: with "." as delimiter, 1.5 would be read back as
  // two fields.
  for (size_t i = 0; i < n; i++)
    if (text[i] == w->options.delimiter || is_line_end((uint8_t)text[i])) not_carried(w, column);
  put_text(w, text, n);
}

}  // namespace

extern "C" {

// ---- The data folder ---------------------------------------------------------------------------

char* engine_data_folder = nullptr;

int16_t load_data_folder(char* buffer, size_t size) {
  // A DOS name (or a host path) of the platform's file layer.
  std::string folder;
  if (engine_data_folder && *engine_data_folder) {
    folder = engine_data_folder;
  } else if (db_current && db_current->files && db_current->files[0] && db_current->files[0]->name) {
    folder = db_current->files[0]->name;
    // Keeps the separator: C:\DATA\SALES.DB gives C:\DATA\, and a bare SALES.DB gives the current
    // folder.
    size_t slash = folder.find_last_of("\\/:");
    folder = slash == std::string::npos ? "." : folder.substr(0, slash + 1);
  } else {
    return 0;
  }
  std::string host;
  if (!w16::host_path(folder.c_str(), host)) return 0;
  char real[PATH_MAX];
  // realpath resolves links and fails for a folder that does not exist; a path that does not fit
  // with its final zero is refused, not cut.
  if (!realpath(host.c_str(), real) || strlen(real) + 1 > size) return 0;
  snprintf(buffer, size, "%s", real);
  return 1;
}

int load_open_in_folder(const char* name, int16_t write_new, char* reason, size_t size) {
  auto refuse = [&](const char* why) {
    snprintf(reason, size, "%s", why);
    return -1;
  };
  char folder[PATH_MAX];
  if (!name || !*name || !load_data_folder(folder, sizeof folder)) return refuse(kOutside);
  // The parts of the name: relative, no drive, no "." or "..".
  std::string text(name);
  // Both kinds of slash separate parts, so the checks below need to know only one.
  for (char& c : text)
    if (c == '\\') c = '/';
  if (text[0] == '/' || (text.size() > 1 && text[1] == ':')) return refuse(kOutside);
  std::string parts[64];
  int count = 0;
  // Cuts the name into parts. Empty ones are skipped, so a//b equals a/b, while a dot part or a
  // 65th part refuses the name.
  for (size_t at = 0; at <= text.size();) {
    size_t next = text.find('/', at);
    if (next == std::string::npos) next = text.size();
    std::string part = text.substr(at, next - at);
    at = next + 1;
    if (part.empty()) continue;
    if (part == "." || part == ".." || count == 64) return refuse(kOutside);
    parts[count++] = part;
  }
  // A name that ends in a slash means a folder, not a file.
  if (!count || text.back() == '/') return refuse(kOutside);
  int dir = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // Letter case as the platform's file names have it: as written when that
  // entry exists, else the first entry equal to it without regard to case.
  auto entry = [&](std::string& part) {
    struct stat st;
    if (fstatat(dir, part.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return;
    // closedir closes the descriptor it was given, and dir is still needed, hence the copy. Both
    // share one reading position, which is fine as each folder is listed at most once.
    int copy = dup(dir);
    DIR* d = copy >= 0 ? fdopendir(copy) : nullptr;
    if (!d) {
      if (copy >= 0) close(copy);
      return;
    }
    std::string best;
    while (struct dirent* e = readdir(d))
      if (!strcasecmp(e->d_name, part.c_str()) && (best.empty() || strcmp(e->d_name, best.c_str()) < 0))
        best = e->d_name;
    closedir(d);
    if (!best.empty()) part = best;
  };
  if (dir < 0) return refuse(strerror(errno));
  // Opens one folder at a time relative to the one before, without following links, so the walk
  // cannot leave the data folder by way of a link.
  for (int i = 0; i + 1 < count; i++) {
    entry(parts[i]);
    int sub = openat(dir, parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // For a/b/t.txt only b may be created, and only when writing; a missing a is an error.
    if (sub < 0 && errno == ENOENT && write_new && i + 2 == count) {
      // One directory level: the last one of the name.
      mkdirat(dir, parts[i].c_str(), 0755);
      sub = openat(dir, parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    }
    // Saved first because close may change errno.
    int code = errno;
    close(dir);
    if (sub < 0) return refuse(code == ELOOP || code == ENOTDIR ? kOutside : strerror(code));
    dir = sub;
  }
  entry(parts[count - 1]);
  // With O_EXCL an unload never overwrites: an existing file makes the open fail.
  int flags = write_new ? O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC : O_RDONLY | O_NOFOLLOW | O_CLOEXEC;
  int fd = openat(dir, parts[count - 1].c_str(), flags, 0644);
  int code = errno;
  close(dir);
  if (fd < 0) return refuse(code == ELOOP ? kOutside : strerror(code));
  struct stat st;
  // Devices, pipes and folders are turned away even when they could be opened.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return refuse(kOutside);
  }
  return fd;
}

ColumnDef** load_column_order(TableDef* table) {
  uint16_t n = table->column_count;
  auto** order = static_cast<ColumnDef**>(mem_alloc_default((uint16_t)(sizeof(ColumnDef*) * (n ? n : 1))));
  // Wider than a column id and starting below 0, so that a column with id 0 is found too.
  int32_t previous = -1;
  for (uint16_t i = 0; i < n; i++) {
    ColumnDef* best = nullptr;
    // Finds the smallest id above the previous one: ids 3, 1, 2 in the list come out as 1, 2, 3.
    // The caller frees the array with mem_free.
    for (ColumnDef* c = table->columns; c; c = c->next)
      if ((int32_t)c->column_id > previous && (!best || c->column_id < best->column_id)) best = c;
    // The list ran out before column_count was reached, which also happens when two columns share
    // an id.
    if (!best) engine_assert_fail(50701);
    order[i] = best;
    previous = best->column_id;
  }
  // The opposite case: a column beyond column_count would be left out of the file without notice.
  for (ColumnDef* c = table->columns; c; c = c->next)
    if ((int32_t)c->column_id > previous) engine_assert_fail(50702);
  return order;
}

// ---- LOAD TABLE ----------------------------------------------------------------------------------

void load_table_statement(LoadRecord* body) {
  Options o = read_options(body ? body->options : nullptr);
  // Ends the open transaction before the load begins; if that fails, the table is not touched.
  tran_commit_before_ddl();
  if (error_now()) return;
  if (txn_checkpoint() && !err_pending()) stmt_set_status(kInternal);
  TableDef* t = error_now() ? nullptr : find_table(body, PERM_INSERT);
  if (t) {
    // insert_loaded_row and the check for a primary key walk the index list, so it has to be
    // complete first.
    cat_load_table_indexes(t);
    txn_take_commit_lock();
    cache_begin_bulk_change(1);
    // A wrong format is refused inside the bracket, so the bulk change is ended and the table
    // unlocked on this path as well.
    if (format_ok(o)) load_rows(t, o, file_name(body), body->table);
    cache_end_bulk_change();
    ddl_unlock_table(t);
  }
  // Also runs when the table was not found or the load failed.
  tran_commit_after_ddl();
}

// ---- UNLOAD TABLE --------------------------------------------------------------------------------

void unload_table_statement(LoadRecord* body) {
  Options o = read_options(body ? body->options : nullptr);
  TableRefNode* ref = body ? body->table : nullptr;
  // Holding the SELECT permission is not enough; the authority is asked for before the table is
  // even looked up.
  if (!user_has_authority(0)) {
    stmt_set_permission_error("unload table", ref && ref->table ? ref->table : "");
    return;
  }
  TableDef* t = find_table(body, PERM_SELECT);
  if (!t) return;
  cat_load_table_indexes(t);
  Writer w;
  w.options = o;
  if (format_ok(o) && text_file_open(&w.file, file_name(body), line_buffer_size(), 1)) {
    ColumnDef** columns = load_column_order(t);
    ValueVector* row = vec_for_table(t);
    IndexDef* order = nullptr;
    if (o.order)
      for (IndexDef* ix = t->indexes; ix && !order; ix = ix->next)
        if (ix->flags & INDEX_PRIMARY_KEY) order = ix;
    ScanState scan;
    tscan_init(&scan);
    Status st = tscan_start(t, order, &scan);
    while (!st && scan.current_page && w.ok) {
      // The scan already stands at the next entry and has no row to give here, so it is only moved
      // on.
      if (scan.flags & TSCAN_ON_NEXT) {
        st = tscan_next(&scan);
        continue;
      }
      // The row id is copied and the page let go before the values are read and written, so no
      // page is held while the file is flushed.
      RowId id = scan.row;
      tscan_release_page(&scan);
      row_read_values(&id, t, row);
      if (error_now()) break;
      // Counted before the values are written, so a noted value carries the number of its own row.
      w.row++;
      for (uint16_t i = 0; i < t->column_count && w.ok; i++) {
        if (i) put(&w, (uint8_t)o.delimiter);
        write_value(&w, columns[i], vec_get(row, columns[i]->position));
      }
      put_text(&w, "\r\n", 2);
      vec_clear(row);
      if (w.row % 200 == 0 && sched_switch_check(1)) {
        stmt_set_status(kCancelled);
        break;
      }
      st = tscan_next(&scan);
    }
    tscan_close(&scan);
    // The scan's code is used only if nothing more exact is pending.
    if (st && !err_pending()) stmt_set_status(st);
    // Writes what is left in the buffer; after a failure it is dropped.
    if (w.ok && !error_now()) text_file_flush(&w.file);
    text_file_close(&w.file);
    vec_free(row);
    mem_free(columns);
    // Reported only when nothing else is pending; the file has been written in full by then.
    if (w.bad_column && !err_pending()) {
      char number[16];
      snprintf(number, sizeof number, "%u", (unsigned)w.bad_row);
      stmt_set_status_texts(LOAD_STATUS_NOT_CARRIED, name_of(w.bad_column->name), number);
    }
  }
  ddl_unlock_table(t);
}

}  // extern "C"
