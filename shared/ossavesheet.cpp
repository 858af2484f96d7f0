// Save-as writers for DIF, SYLK, Excel (BIFF2) and WKS (kvutil/ossavesheet.h).
#include "kvutil/ossavesheet.h"

#include <stdio.h>
#include <string.h>

#include <string>

namespace {

// Writes a table as DIF or SYLK text, or as BIFF2 or WKS binary records, through the shared
// OsSaveWriter. Each format has the same four steps, called in order: begin, one call per column,
// one call per value row by row, and end. The text formats build a string per call and hand it to
// sheet_put, while the binary ones share the bin_ functions, steered by BinKind. The writer's
// current_column and rows_written give each cell its position, and except in DIF a row of column
// names, when asked for, counts as a written row.
constexpr uint16_t kDifNumber = 16;    // most characters of a DIF number
constexpr uint16_t kSylkNumber = 30;   // most characters of a SYLK number
constexpr uint16_t kDateText = 299;    // most characters of a date text
constexpr uint16_t kWksDateText = 99;  // most characters of a WKS date text
// Row numbers and the row count are stored in 16 bits by the binary formats.
constexpr uint32_t kMaxSheetRows = 65535;
// The BIFF label's length is a single byte.
constexpr size_t kBiffLabel = 255;
constexpr size_t kWksLabel = 239;

// A text in double quotes: quotes doubled, ";" doubled when asked, and each
// line break (CR LF, CR or LF) written as the given text.
std::string sheet_quoted(const char* text, bool double_semicolons, const char* line_break) {
  // With semicolons doubled, the text a"b;c comes out as "a""b;;c" with its outer quotes.
  std::string s = "\"";
  for (const char* p = text; *p; ++p) {
    if (*p == '"') {
      s += "\"\"";
    } else if (*p == ';' && double_semicolons) {
      s += ";;";
    } else if (*p == '\r' || *p == '\n') {
      // Skips the LF of a CR LF pair, so the pair gives one line break, not two. At the end of the
      // text p[1] is the NUL.
      if (*p == '\r' && p[1] == '\n') ++p;
      s += line_break;
    } else {
      s += *p;
    }
  }
  return s + "\"";
}

bool sheet_put(OsSaveWriter* w, const std::string& s) {
  return ossave_write(w, s.data(), static_cast<uint32_t>(s.size()));
}

// A text format's header, written once the writer exists (so that no
// allocation can unwind past the header's text): the writer, or null (the
// file deleted) when the header cannot be written.
OsSaveWriter* sheet_header(OsSaveWriter* w, const std::string& head) {
  if (sheet_put(w, head)) return w;
  ossave_abandon(w);
  return nullptr;
}

// The text of a value that is not a number: the text itself, or a date's
// mask text (empty for null and for a column of no known type).
std::string sheet_value_text(OsSaveWriter* w, uint8_t type, const void* value, uint16_t size) {
  // The size limits date texts only; a text value is returned whole, and bin_label cuts it later
  // if needed.
  if (!value || !(type == OSSAVE_TYPE_TEXT || ossave_is_date(type))) return "";
  if (type == OSSAVE_TYPE_TEXT) return static_cast<const char*>(value);
  char text[kDateText + 1];
  // The limit is capped at kDateText, which leaves room for the NUL in the buffer.
  ossave_date_text(w, type, value, text, size < kDateText ? size : kDateText);
  return text;
}

// ---- DIF ----

std::string dif_quoted(const char* text) { return sheet_quoted(text, false, " "); }

// Each value takes two lines: type and number, then V, for a number; 1,0 and then the quoted text
// for the rest. A null text still writes an empty pair of quotes, because DIF values carry no
// column number and a gap would shift the row.
int16_t dif_item(OsSaveWriter* w, const void* value) {
  if (!ossave_item_allowed(w)) return 0;
  const uint8_t type = w->columns[w->current_column].type;
  // The first value of each row is preceded by the mark that begins a tuple.
  std::string s = w->current_column == 0 ? "-1,0\r\nBOT\r\n" : "";
  if (ossave_is_number(type)) {
    char text[kDifNumber + 1];
    ossave_number_text(w, type, value, text, kDifNumber, true);
    s += "0,";
    s += text;
    s += "\r\nV\r\n";
  } else {
    s += "1,0\r\n" + dif_quoted(sheet_value_text(w, type, value, kDateText).c_str()) + "\r\n";
  }
  bool ok = sheet_put(w, s);
  ossave_next_item(w);
  return ok ? 1 : 0;
}

// ---- SYLK ----

std::string sylk_quoted(const std::string& text) { return sheet_quoted(text.c_str(), true, "\x1B :"); }

// The cell record's start for a row and column counted from 1.
std::string sylk_cell(uint32_t row, uint16_t column, bool first) {
  char s[48];
  if (first) snprintf(s, sizeof s, "C;Y%lu;X%u;K", static_cast<unsigned long>(row), unsigned{column});
  else snprintf(s, sizeof s, "C;X%u;K", unsigned{column});
  return s;
}

// ---- Excel (BIFF2) and WKS ----

enum class BinKind { kBiff, kWks };

void bin_put16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

// Each record is a type word and a body length word, low byte first, followed by the body.
bool bin_record(OsSaveWriter* w, uint16_t type, const void* body, uint16_t n) {
  uint8_t head[4];
  bin_put16(head, type);
  bin_put16(head + 2, n);
  return ossave_write(w, head, 4) && ossave_write(w, body, n);
}

// Texts are cut to 255 bytes for BIFF and 239 for WKS. The two bodies differ in order too: BIFF
// has the row before the column, WKS the column before the row.
bool bin_label(BinKind k, OsSaveWriter* w, uint32_t row, uint16_t column, const std::string& text) {
  // Sized for the longer BIFF body, 8 + 255 bytes; the WKS one needs at most 6 + 239 + 1 = 246.
  uint8_t b[8 + kBiffLabel + 1];
  if (k == BinKind::kBiff) {
    size_t n = text.size() < kBiffLabel ? text.size() : kBiffLabel;
    bin_put16(b, row);
    bin_put16(b + 2, column);
    b[4] = b[5] = b[6] = 0;
    // BIFF stores the length in front of the text and needs no NUL after it.
    b[7] = static_cast<uint8_t>(n);
    memcpy(b + 8, text.data(), n);
    return bin_record(w, 4, b, static_cast<uint16_t>(8 + n));
  }
  // The text stops at a NUL as well: the label is NUL-terminated.
  size_t n = strnlen(text.c_str(), kWksLabel);
  b[0] = 0x71;
  bin_put16(b + 1, column);
  bin_put16(b + 3, row);
  b[5] = '\'';
  memcpy(b + 6, text.data(), n);
  b[6 + n] = 0;
  // The 7 extra bytes are the 6 before the text and the NUL after it.
  return bin_record(w, 15, b, static_cast<uint16_t>(n + 7));
}

// The double is copied bytewise because it starts at an odd offset: 7 in BIFF, for 15 bytes in
// all, and 5 in WKS, for 13.
bool bin_number(BinKind k, OsSaveWriter* w, uint32_t row, uint16_t column, double v) {
  uint8_t b[15] = {};
  if (k == BinKind::kBiff) {
    bin_put16(b, row);
    bin_put16(b + 2, column);
    memcpy(b + 7, &v, 8);
    return bin_record(w, 3, b, 15);
  }
  b[0] = 0x71;
  bin_put16(b + 1, column);
  bin_put16(b + 3, row);
  memcpy(b + 5, &v, 8);
  return bin_record(w, 14, b, 13);
}

// Where the rows word of DIMENSIONS (RANGE) stands in the file.
uint32_t bin_rows_offset(BinKind k) { return k == BinKind::kBiff ? 8 + 4 + 2 : 6 + 4 + 6; }

OsSaveWriter* bin_begin(BinKind k, StgContext* ctx, StgPoolId pool, const char* file_name,
                        uint32_t rows, uint16_t columns, uint16_t options) {
  const uint32_t names = (options & OSSAVE_OPT_NAMES) ? 1 : 0;
  // A names row uses up one row number, so the table may then have at most 65534 rows.
  if (!file_name || rows > kMaxSheetRows - names) return nullptr;
  OsSaveWriter* w = ossave_begin(ctx, pool, file_name, rows, columns, options);
  if (!w) return nullptr;
  uint8_t bof[4] = {}, dim[8] = {};
  bool ok;
  if (k == BinKind::kBiff) {
    bin_put16(bof, 2);
    bin_put16(bof + 2, 16);
    // This count is provisional; bin_end overwrites it with the rows written, including a names
    // row.
    bin_put16(dim + 2, rows);
    bin_put16(dim + 6, columns);
    ok = bin_record(w, 9, bof, 4) && bin_record(w, 0, dim, 8);
  } else {
    bin_put16(bof, 0x0406);
    bin_put16(dim + 4, columns);
    bin_put16(dim + 6, rows);
    ok = bin_record(w, 0, bof, 2) && bin_record(w, 6, dim, 8);
  }
  if (ok) return w;
  ossave_abandon(w);
  return nullptr;
}

int16_t bin_column(BinKind k, OsSaveWriter* w, const char* name, uint16_t width, uint16_t type) {
  if (!ossave_column_allowed(w)) return 0;
  const uint8_t t = static_cast<uint8_t>(type);
  // Keeps WKS widths within the label limit: 240 becomes 239, and so does a text column given with
  // width 0. Other types keep a width of 0.
  if (k == BinKind::kWks && (width >= 240 || (width == 0 && t == OSSAVE_TYPE_TEXT))) width = 239;
  // Taken before the column is stored, since the label and the name lookup below need this
  // column's own index.
  const uint16_t column = w->current_column;
  bool last = ossave_store_column(w, name, width, t, false);
  // Without the names option the column is only recorded, and nothing goes to the file.
  if (!(w->options & OSSAVE_OPT_NAMES)) return 1;
  bool ok = bin_label(k, w, 0, column, w->columns[column].name);
  // Counting the finished names row makes the first data row number 1 instead of 0.
  if (last) ++w->rows_written;
  return ok ? 1 : 0;
}

// A null value, or one of no known type, writes no record: each cell record carries its own
// position, so a gap does not move its neighbours.
int16_t bin_item(BinKind k, OsSaveWriter* w, const void* value) {
  if (!ossave_item_allowed(w)) return 0;
  if (w->rows_written >= kMaxSheetRows) return 0;  // the row number would not fit
  const uint8_t type = w->columns[w->current_column].type;
  const uint32_t row = w->rows_written;
  const uint16_t column = w->current_column;
  bool ok = true;
  if (value && ossave_is_number(type)) {
    double v;
    // Decimals are converted, while other numbers are already doubles and are copied bytewise.
    if (type == OSSAVE_TYPE_DECIMAL) v = ossave_decimal_to_double(value);
    else memcpy(&v, value, sizeof v);
    ok = bin_number(k, w, row, column, v);
  } else if (value && (type == OSSAVE_TYPE_TEXT || ossave_is_date(type))) {
    uint16_t size = k == BinKind::kWks ? kWksDateText : kDateText;
    ok = bin_label(k, w, row, column, sheet_value_text(w, type, value, size));
  }
  // Needed for skipped and failed cells as well, or the next value would land in the wrong column.
  ossave_next_item(w);
  return ok ? 1 : 0;
}

// The item function is passed in so that ossave_finish_rows can work with the right format.
int16_t bin_end(BinKind k, OsSaveWriter* w, int16_t (*item)(OsSaveWriter*, const void*)) {
  if (!w) return 0;
  ossave_finish_rows(w, item);
  // The end record has no body; the array only supplies a pointer for a length of 0.
  uint8_t eof[1];
  if (bin_record(w, k == BinKind::kBiff ? 10 : 1, eof, 0)) {
    uint8_t rows[2];
    bin_put16(rows, w->rows_written);
    // Done only once the end record is written; ossave_end runs either way and gives the result.
    ossave_patch(w, bin_rows_offset(k), rows, 2);
  }
  return ossave_end(w);
}

}  // namespace

extern "C" {

// ---- DIF ----

OsSaveWriter* OSSAVEDIFBEGIN(StgContext* ctx, StgPoolId pool, const char* file_name,
                             uint32_t rows, uint16_t columns, uint16_t options) {
  // A null name gives a null writer without calling ossave_begin.
  OsSaveWriter* w = file_name ? ossave_begin(ctx, pool, file_name, rows, columns, options) : nullptr;
  if (!w) return nullptr;
  char counts[96];
  snprintf(counts, sizeof counts, "\r\nVECTORS\r\n0,%u\r\n\"\"\r\nTUPLES\r\n0,%lu\r\n\"\"\r\n",
           unsigned{columns}, static_cast<unsigned long>(rows));
  // The file name serves as the table's title. With no columns, the DATA section must be opened
  // here, as no last column will do it.
  return sheet_header(w, "TABLE\r\n0,1\r\n" + dif_quoted(file_name) + counts +
                             (columns == 0 ? "DATA\r\n0,0\r\n\"\"\r\n" : ""));
}

int16_t OSSAVEDIFCOLUMN(OsSaveWriter* w, const char* name, uint16_t width, uint16_t type) {
  if (!ossave_column_allowed(w)) return 0;
  const uint16_t column = w->current_column;
  bool last = ossave_store_column(w, name, width, static_cast<uint8_t>(type), false);
  char number[16];
  snprintf(number, sizeof number, "%u,1\r\n", column + 1u);
  std::string s = std::string("LABEL\r\n") + number + dif_quoted(w->columns[column].name) + "\r\n";
  if (last) s += "DATA\r\n0,0\r\n\"\"\r\n";
  return sheet_put(w, s) ? 1 : 0;
}

int16_t OSSAVEDIFITEM(OsSaveWriter* w, const void* value) { return dif_item(w, value); }

int16_t OSSAVEDIFEND(OsSaveWriter* w) { return ossave_finish(w, OSSAVEDIFITEM, "-1,0\r\nEOD\r\n"); }

// ---- SYLK ----

OsSaveWriter* OSSAVESYLKBEGIN(StgContext* ctx, StgPoolId pool, const char* file_name,
                              uint32_t rows, uint16_t columns, uint16_t options) {
  OsSaveWriter* w = file_name ? ossave_begin(ctx, pool, file_name, rows, columns, options) : nullptr;
  if (!w) return nullptr;
  char head[64];
  snprintf(head, sizeof head, "ID;PKV\r\nB;Y%lu;X%u\r\n", static_cast<unsigned long>(rows), unsigned{columns});
  return sheet_header(w, head);
}

int16_t OSSAVESYLKCOLUMN(OsSaveWriter* w, const char* name, uint16_t width, uint16_t type) {
  if (!ossave_column_allowed(w)) return 0;
  const uint16_t column = w->current_column;
  bool last = ossave_store_column(w, name, width, static_cast<uint8_t>(type), false);
  if (!(w->options & OSSAVE_OPT_NAMES)) return 1;
  // Names go to row 1 as ordinary text cells, with only the first one naming the row.
  bool ok = sheet_put(w, sylk_cell(1, column + 1, column == 0) + sylk_quoted(w->columns[column].name) + "\r\n");
  if (last) ++w->rows_written;
  return ok ? 1 : 0;
}

int16_t OSSAVESYLKITEM(OsSaveWriter* w, const void* value) {
  if (!ossave_item_allowed(w)) return 0;
  const uint16_t column = w->current_column;
  const uint8_t type = w->columns[column].type;
  // SYLK counts from 1, so with no names row the first data row is Y1; after a names row it is Y2.
  std::string s = sylk_cell(w->rows_written + 1, column + 1, column == 0);
  if (ossave_is_number(type)) {
    char text[kSylkNumber + 1];
    ossave_number_text(w, type, value, text, kSylkNumber, true);
    s += text;
  } else {
    s += sylk_quoted(sheet_value_text(w, type, value, kDateText));
  }
  // The line end completes the record for numbers and texts alike.
  bool ok = sheet_put(w, s + "\r\n");
  ossave_next_item(w);
  return ok ? 1 : 0;
}

int16_t OSSAVESYLKEND(OsSaveWriter* w) { return ossave_finish(w, OSSAVESYLKITEM, "E\r\n"); }

// ---- Excel (BIFF2) ----

OsSaveWriter* OSSAVEEXCELBEGIN(StgContext* ctx, StgPoolId pool, const char* file_name,
                               uint32_t rows, uint16_t columns, uint16_t options) {
  return bin_begin(BinKind::kBiff, ctx, pool, file_name, rows, columns, options);
}
int16_t OSSAVEEXCELCOLUMN(OsSaveWriter* w, const char* name, uint16_t width, uint16_t type) {
  return bin_column(BinKind::kBiff, w, name, width, type);
}
int16_t OSSAVEEXCELITEM(OsSaveWriter* w, const void* value) {
  return bin_item(BinKind::kBiff, w, value);
}
// The exported item function is handed over so that rows completed at the end use the same path as
// the caller's own values.
int16_t OSSAVEEXCELEND(OsSaveWriter* w) { return bin_end(BinKind::kBiff, w, OSSAVEEXCELITEM); }

// ---- WKS ----

OsSaveWriter* OSSAVEWKBEGIN(StgContext* ctx, StgPoolId pool, const char* file_name,
                            uint32_t rows, uint16_t columns, uint16_t options) {
  return bin_begin(BinKind::kWks, ctx, pool, file_name, rows, columns, options);
}
int16_t OSSAVEWKCOLUMN(OsSaveWriter* w, const char* name, uint16_t width, uint16_t type) {
  return bin_column(BinKind::kWks, w, name, width, type);
}
int16_t OSSAVEWKITEM(OsSaveWriter* w, const void* value) { return bin_item(BinKind::kWks, w, value); }
int16_t OSSAVEWKEND(OsSaveWriter* w) { return bin_end(BinKind::kWks, w, OSSAVEWKITEM); }

}  // extern "C"
