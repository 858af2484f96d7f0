// Save-as writers for dBASE II and dBASE III files (kvutil/ossavedbf.h).
#include "kvutil/ossavedbf.h"

#include <stdio.h>
#include <string.h>

#include "kvutil/shdate.h"

namespace {

// Writes a table as a dBASE II or dBASE III file through the shared OsSaveWriter, with DbfKind
// choosing the layout at each step. A caller begins the file, declares the columns, gives the
// values row by row from the first column to the last, and ends it. The first header bytes go out
// at begin, but the rest waits for the last column, because the record length depends on all the
// widths. The end step adds an end mark and rewrites the row count in the header.
enum class DbfKind { kII, kIII };

constexpr uint16_t kNumberWidth = 16;

struct DbfLimits {
  uint32_t max_rows;
  uint16_t max_columns;
  uint16_t max_width;
};

// The dBASE II row limit is the largest count its 16-bit header field can hold.
DbfLimits dbf_limits(DbfKind k) {
  return k == DbfKind::kII ? DbfLimits{65535, 32, 1000} : DbfLimits{1000000000, 128, 4000};
}

// Stores the low 16 bits, low byte first, and drops the rest; dbf_put32 relies on that for its
// first half.
void dbf_put16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

void dbf_put32(uint8_t* p, uint32_t v) {
  dbf_put16(p, v);
  dbf_put16(p + 2, v >> 16);
}

// The caller's width counts only in the default case, where 0 or more than 255 becomes 255, since
// the descriptor has one byte for it. Date widths match the texts of dbf_field_text: 2024/03/07
// takes 10, 20240307 takes 8.
uint16_t dbf_width(DbfKind k, uint8_t type, uint16_t width) {
  switch (type) {
    case OSSAVE_TYPE_DOUBLE:
    case OSSAVE_TYPE_DECIMAL: return kNumberWidth;
    case OSSAVE_TYPE_DATETIME:
    case OSSAVE_TYPE_DATE: return k == DbfKind::kII ? 10 : 8;
    case OSSAVE_TYPE_TIME: return 8;
    default: return width == 0 || width > 255 ? 255 : width;
  }
}

// Dates become character fields in dBASE II, where they are written with slashes; times are
// character fields in both kinds.
char dbf_type_letter(DbfKind k, uint8_t type) {
  if (ossave_is_number(type)) return 'N';
  if (k == DbfKind::kIII && (type == OSSAVE_TYPE_DATETIME || type == OSSAVE_TYPE_DATE)) return 'D';
  return 'C';
}

// The header after the last field descriptor's predecessor: record length,
// reserved bytes, descriptors and the end mark.
bool dbf_header_rest(OsSaveWriter* w, DbfKind k) {
  // The extra byte is the blank that dbf_item writes before the first field of each row. This
  // changes the writer, so it must run once per file.
  w->total_width = static_cast<uint16_t>(w->total_width + 1);
  uint8_t head[22] = {};
  dbf_put16(head, w->total_width);
  // Completes the fixed part begun in dbf_begin: 6 + 2 = 8 bytes for dBASE II, 10 + 22 = 32 for
  // dBASE III.
  if (!ossave_write(w, head, k == DbfKind::kII ? 2 : 22)) return false;
  const uint32_t size = k == DbfKind::kII ? 16 : 32;
  for (uint16_t c = 0; c < w->column_count; ++c) {
    const OsSaveColumn& col = w->columns[c];
    uint8_t d[32] = {};
    // At most 10 characters are copied into the zeroed descriptor, so d[10] stays 0 and ends even
    // a longer name.
    strncpy(reinterpret_cast<char*>(d), col.name, 10);
    d[11] = static_cast<uint8_t>(dbf_type_letter(k, col.type));
    d[k == DbfKind::kII ? 12 : 16] = static_cast<uint8_t>(col.width);
    if (!ossave_write(w, d, size)) return false;
  }
  if (k == DbfKind::kIII) return ossave_write(w, "\x0D", 1);
  // dBASE II: the end mark, then zeros up to the fixed 521 bytes.
  uint8_t tail[16 + 16 * 31 + 1] = {};
  tail[0] = 0x0D;
  // With 3 columns n is 16 + 16 * 28 + 1 = 465, and 8 + 48 + 465 = 521. With 32 columns only the
  // end mark is left to write.
  uint32_t n = w->column_count < 32 ? 16 + 16 * (31 - w->column_count) + 1 : 1;
  return ossave_write(w, tail, n);
}

OsSaveWriter* dbf_begin(DbfKind k, StgContext* ctx, StgPoolId pool, const char* file_name,
                        uint32_t rows, uint16_t columns, uint16_t options) {
  const DbfLimits lim = dbf_limits(k);
  // Checked before ossave_begin, so a refused table never starts a writer.
  if (!file_name || rows > lim.max_rows || columns > lim.max_columns) return nullptr;
  OsSaveWriter* w = ossave_begin(ctx, pool, file_name, rows, columns, options);
  if (!w) return nullptr;
  ShDateTime now;
  SHDTNOW(&now);
  // Years count from 1900 and months from 0, so March 2024 is stored as 124 and 3.
  const uint8_t year = static_cast<uint8_t>(now.year), month = static_cast<uint8_t>(now.month + 1);
  uint8_t head[10] = {};
  uint32_t n;
  if (k == DbfKind::kII) {
    head[0] = 2;
    dbf_put16(head + 1, rows);
    head[3] = month;
    head[4] = now.day;
    head[5] = year;
    n = 6;
  } else {
    head[0] = 3;
    head[1] = year;
    head[2] = month;
    head[3] = now.day;
    dbf_put32(head + 4, rows);
    // The header's full length: 32 fixed bytes, 32 per column and the end mark, so 129 for 3
    // columns.
    dbf_put16(head + 8, 32u * columns + 33);
    n = 10;
  }
  // Without columns no dbf_column call will complete the header, so it is completed here.
  if (ossave_write(w, head, n) && (columns > 0 || dbf_header_rest(w, k))) return w;
  ossave_abandon(w);
  return nullptr;
}

int16_t dbf_column(DbfKind k, OsSaveWriter* w, const char* name, uint16_t width, uint16_t type) {
  if (!ossave_column_allowed(w)) return 0;
  const uint8_t t = static_cast<uint8_t>(type);
  const uint16_t fixed = dbf_width(k, t, width);
  // A record that would grow too wide marks the whole save as failed, not just this column.
  if (uint32_t{w->total_width} + fixed > dbf_limits(k).max_width) {
    ossave_state(w)->status |= OSSAVE_ST_FAILED;
    return 0;
  }
  // Only the last column goes on to write the rest of the header.
  if (!ossave_store_column(w, name, fixed, t, true)) return 1;
  return dbf_header_rest(w, k) ? 1 : 0;
}

// One field's text, before padding: false for a blank field.
bool dbf_field_text(DbfKind k, OsSaveWriter* w, const OsSaveColumn& col, const void* value,
                    char* out, size_t size) {
  if (ossave_is_number(col.type)) {
    ossave_number_text(w, col.type, value, out, col.width, true);
    return true;
  }
  if (!value || !(col.type == OSSAVE_TYPE_TEXT || ossave_is_date(col.type))) return false;
  if (col.type == OSSAVE_TYPE_TEXT) {
    snprintf(out, size, "%s", static_cast<const char*>(value));
    return true;
  }
  ShDateTime v;
  memcpy(&v, value, sizeof v);
  if (col.type == OSSAVE_TYPE_TIME) {
    if (v.hour < 0) return false;
    snprintf(out, size, "%.2d:%.2d:%.2d", v.hour, v.minute, v.second);
  } else {
    if (v.year == SHDT_NO_DATE) return false;
    snprintf(out, size, k == DbfKind::kII ? "%.4d/%.2d/%.2d" : "%.4d%.2d%.2d",
             v.year + 1900, v.month + 1, v.day);
  }
  return true;
}

int16_t dbf_item(DbfKind k, OsSaveWriter* w, const void* value) {
  if (!ossave_item_allowed(w)) return 0;
  // Tested only at the start of a row, so a row already begun can be completed.
  if (w->current_column == 0 && w->rows_written >= dbf_limits(k).max_rows) return 0;
  const OsSaveColumn& col = w->columns[w->current_column];
  // Widths never exceed 255, so a field fits, as does its text with the NUL.
  char field[256], text[256];
  memset(field, ' ', col.width);
  if (dbf_field_text(k, w, col, value, text, sizeof text)) {
    size_t n = strlen(text);
    if (n > col.width) n = col.width;
    // The number 42 in a 16-wide field starts at offset 14; longer text is cut to the width first.
    size_t at = ossave_is_number(col.type) ? col.width - n : 0;  // numbers to the right
    memcpy(field + at, text, n);
  }
  bool ok = (w->current_column != 0 || ossave_write(w, " ", 1)) && ossave_write(w, field, col.width);
  // Moves on even after a failed write, so later values still meet their own columns.
  ossave_next_item(w);
  return ok ? 1 : 0;
}

int16_t dbf_end(DbfKind k, OsSaveWriter* w) {
  if (!w) return 0;
  ossave_finish_rows(w, k == DbfKind::kII ? OSSAVEDBASE2ITEM : OSSAVEDBASE3ITEM);
  uint8_t count[4];
  dbf_put32(count, w->rows_written);
  if (ossave_write(w, "\x1A", 1)) {
    // Replaces the count announced at begin with the rows really written: 2 bytes at offset 1, or
    // 4 bytes at offset 4, matching the layout in dbf_begin.
    if (k == DbfKind::kII) ossave_patch(w, 1, count, 2);
    else ossave_patch(w, 4, count, 4);
  }
  return ossave_end(w);
}

}  // namespace

extern "C" {

OsSaveWriter* OSSAVEDBASE2BEGIN(StgContext* ctx, StgPoolId pool, const char* file_name,
                                uint32_t rows, uint16_t columns, uint16_t options) {
  return dbf_begin(DbfKind::kII, ctx, pool, file_name, rows, columns, options);
}
int16_t OSSAVEDBASE2COLUMN(OsSaveWriter* w, const char* name, uint16_t width, uint16_t type) {
  return dbf_column(DbfKind::kII, w, name, width, type);
}
int16_t OSSAVEDBASE2ITEM(OsSaveWriter* w, const void* value) {
  return dbf_item(DbfKind::kII, w, value);
}
int16_t OSSAVEDBASE2END(OsSaveWriter* w) { return dbf_end(DbfKind::kII, w); }

OsSaveWriter* OSSAVEDBASE3BEGIN(StgContext* ctx, StgPoolId pool, const char* file_name,
                                uint32_t rows, uint16_t columns, uint16_t options) {
  return dbf_begin(DbfKind::kIII, ctx, pool, file_name, rows, columns, options);
}
int16_t OSSAVEDBASE3COLUMN(OsSaveWriter* w, const char* name, uint16_t width, uint16_t type) {
  return dbf_column(DbfKind::kIII, w, name, width, type);
}
int16_t OSSAVEDBASE3ITEM(OsSaveWriter* w, const void* value) {
  return dbf_item(DbfKind::kIII, w, value);
}
int16_t OSSAVEDBASE3END(OsSaveWriter* w) { return dbf_end(DbfKind::kIII, w); }

}  // extern "C"
