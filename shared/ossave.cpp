// Save-as: the writer framework and the text writers (kvutil/ossave.h).
#include "kvutil/ossave.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <charconv>
#include <cmath>
#include <string>

#include "kvutil/shdate.h"
#include "kvutil/shintl.h"
#include "kvutil/sqlkwtexts.h"
#include "win16/clipboard.h"
#include "win16/file.h"
#include "win16/kernel.h"
#include "win16/module.h"
#include "win16/profile.h"
#include "win16/window.h"

namespace {

constexpr uint16_t kMaskBuffer = 19;  // the size the masks are compiled with
constexpr uint16_t kNumberText = 30;  // most characters of a number in the text writers
constexpr uint16_t kDateText = 299;   // most characters of a date in the text writers
// The least the clipboard buffer grows by in ossave_append, so that many short writes share one
// reallocation; a longer text grows it by its own length plus the NUL.
constexpr uint32_t kClipGrowth = 4000;
constexpr uint16_t kWideNumber = 63;  // room for any general-mask number text

// While one lives, the formatters see "." as the decimal separator and no
// thousands separator (the settings are library-wide and nothing here is
// reentrant, as the formatters are not).
class OssaveMachineSeparators {
 public:
  // With on false the pointer stays null and both constructor and destructor do nothing, so a
  // caller can declare the object unconditionally and let the flag decide. The settings belong to
  // the library and are handed out as const, hence the cast.
  explicit OssaveMachineSeparators(bool on)
      : s_(on ? const_cast<ShIntlSettings*>(shintl_settings()) : nullptr) {
    if (!s_) return;
    decimal_ = s_->decimal;
    thousand_ = s_->thousand;
    s_->decimal = '.';
    s_->thousand = 0;
  }
  // Puts back what the constructor saved, on whichever path the scope is left. If this were
  // skipped, later texts meant for the user would lose their regional separators.
  ~OssaveMachineSeparators() {
    if (!s_) return;
    s_->decimal = decimal_;
    s_->thousand = thousand_;
  }
  // A copy would restore the separators a second time, possibly after someone else had set them,
  // so copying is ruled out.
  OssaveMachineSeparators(const OssaveMachineSeparators&) = delete;
  OssaveMachineSeparators& operator=(const OssaveMachineSeparators&) = delete;

 private:
  ShIntlSettings* s_;
  char decimal_ = 0, thousand_ = 0;
};

// The table name: the last path component up to its first ".", at most 8
// characters.
void ossave_table_name(const char* file_name, char* out) {
  // The result is an empty name for a null file name, which is what the clipboard writer passes.
  // "C:\data\customers.1.txt" gives "customer": start ends up behind the last separator, and the
  // copy stops at eight characters before it reaches the point. The output needs room for the NUL
  // as well.
  out[0] = 0;
  if (!file_name) return;
  const char* start = file_name;
  for (const char* p = file_name; *p; ++p)
    if (*p == '\\' || *p == '/' || *p == ':') start = p + 1;
  size_t n = 0;
  while (start[n] && start[n] != '.' && n < OSSAVE_TABLE_NAME) {
    out[n] = start[n];
    ++n;
  }
  out[n] = 0;
}

// Frees the names of the columns declared so far, then the block that holds the writer, its
// columns and its state together. Neither w nor a pointer from ossave_state may be used
// afterwards. The clipboard text is not freed here; OSSAVECLIPEND does that first.
void ossave_free_record(OsSaveWriter* w) {
  OsSaveState* st = ossave_state(w);
  for (uint16_t k = 0; k < st->declared; ++k) KVSTG_FREE(w->context, w->columns[k].name);
  KVSTG_FREE(w->context, w);
}

// Appends to the clipboard writer's memory buffer, keeping the text
// NUL-terminated.
void ossave_append(OsSaveWriter* w, const void* data, uint32_t n) {
  OsSaveBuffer& b = w->output.buffer;
  // The extra 1 keeps room for the NUL, so b.length + 1 <= b.capacity holds after each append. The
  // first call arrives with a null text and capacity 0 and allocates through the same path.
  if (!b.text || b.length + n + 1 > b.capacity) {
    uint32_t grow = n + 1 > kClipGrowth ? n + 1 : kClipGrowth;
    b.text = static_cast<char*>(KVSTG_REALLOC(w->context, b.text, b.capacity + grow, w->pool));
    b.capacity += grow;
  }
  memcpy(b.text + b.length, data, n);
  b.length += n;
  b.text[b.length] = 0;
}

// ---- text, comma-separated and clipboard writers ----

enum class OssaveText { kTab, kComma };

// The two formats differ on quote characters. In the comma form a quote anywhere forces enclosing;
// in the tab form just a leading one does, since that would look like the start of an enclosed
// field. So 5" pipe stays as it is between tabs but becomes "5"" pipe" between commas.
bool ossave_needs_quotes(const char* text, OssaveText kind) {
  if (kind == OssaveText::kComma) return strpbrk(text, ",\"\r\n") != nullptr;
  return text[0] == '"' || strpbrk(text, "\t\r\n") != nullptr;
}

// A text, enclosed in quote characters with every quote inside doubled.
bool ossave_put_enclosed(OsSaveWriter* w, const char* text, char quote) {
  bool ok = ossave_write(w, &quote, 1);
  for (const char* p = text; ok && *p;) {
    // Each round writes up to and including the next quote, then the quote once more, which
    // doubles it without building a copy of the text. With no quote left, the rest goes out in one
    // piece and the loop ends.
    const char* q = strchr(p, quote);
    size_t n = q ? static_cast<size_t>(q - p) + 1 : strlen(p);
    ok = ossave_write(w, p, n) && (!q || ossave_write(w, &quote, 1));
    p += n;
  }
  return ok && ossave_write(w, &quote, 1);
}

// Used for column names, texts and dates, as any of them may contain the separator or a line
// break. Numbers go out through ossave_puts directly.
bool ossave_put_field(OsSaveWriter* w, const char* text, OssaveText kind) {
  if (ossave_needs_quotes(text, kind)) return ossave_put_enclosed(w, text, '"');
  return ossave_puts(w, text);
}

const char* ossave_separator(OssaveText kind) { return kind == OssaveText::kTab ? "\t" : ","; }

// Records the column and, if names were asked for, writes its heading at once, so the heading row
// is complete when the last column is declared. Without that option nothing is written and the
// answer is still 1.
int16_t ossave_text_column(OsSaveWriter* w, const char* name, uint16_t width, uint16_t type,
                           OssaveText kind) {
  if (!ossave_column_allowed(w)) return 0;
  bool last = ossave_store_column(w, name, width, static_cast<uint8_t>(type), false);
  if (!(w->options & OSSAVE_OPT_NAMES)) return 1;
  // ossave_store_column has already moved current_column on, and to 0 after the last column, so
  // the column just stored is one back or, after the wrap, at the end of the array.
  const char* stored = w->columns[last ? w->column_count - 1 : w->current_column - 1].name;
  bool ok = ossave_put_field(w, stored, kind) && ossave_puts(w, last ? "\r\n" : ossave_separator(kind));
  return ok ? 1 : 0;
}

// Writes one value of the current row and its separator, or the line end after the last column. A
// null value leaves the field empty but still writes the separator, which keeps the following
// values in their columns.
int16_t ossave_text_item(OsSaveWriter* w, const void* value, OssaveText kind) {
  if (!ossave_item_allowed(w)) return 0;
  const uint8_t type = w->columns[w->current_column].type;
  bool ok = true;
  if (value) {
    if (type == OSSAVE_TYPE_TEXT) {
      ok = ossave_put_field(w, static_cast<const char*>(value), kind);
    } else if (ossave_is_number(type)) {
      char text[kNumberText + 1];
      // The comma form asks for machine separators: a regional decimal comma would split 1,5 into
      // two fields. The tab and clipboard forms keep the regional decimal character.
      ossave_number_text(w, type, value, text, kNumberText, kind == OssaveText::kComma);
      ok = ossave_puts(w, text);
    } else if (ossave_is_date(type)) {
      char text[kDateText + 1];
      ossave_date_text(w, type, value, text, kDateText);
      ok = ossave_put_field(w, text, kind);
    }
  }
  // The column advances even when the write failed, so the position keeps step with the caller's
  // items.
  bool ended = ossave_next_item(w);
  ok = ok && ossave_puts(w, ended ? "\r\n" : ossave_separator(kind));
  return ok ? 1 : 0;
}

// ---- SQL script ----

// Words that cannot stand as a plain name in a script besides the SQL
// engine's keywords: the reserved words of SQL-92 and of the other SQL
// readers such a script is loaded into (sorted as strcasecmp orders them,
// upper case).
constexpr const char* kSqlReserved[] = {
    "ABORT", "ABSOLUTE", "ACTION", "ADD", "AFTER", "ALL", "ALLOCATE", "ALTER", "ALWAYS", "ANALYZE",
    "AND", "ANY", "ARE", "AS", "ASC", "ASSERTION", "AT", "ATTACH", "AUTHORIZATION", "AUTOINCREMENT",
    "AVG", "BEFORE", "BEGIN", "BETWEEN", "BIT", "BIT_LENGTH", "BOTH", "BY", "CASCADE", "CASCADED",
    "CASE", "CAST", "CATALOG", "CHAR", "CHAR_LENGTH", "CHARACTER", "CHARACTER_LENGTH", "CHECK",
    "CLOSE", "COALESCE", "COLLATE", "COLLATION", "COLUMN", "COMMIT", "CONFLICT", "CONNECT",
    "CONNECTION", "CONSTRAINT", "CONSTRAINTS", "CONTINUE", "CONVERT", "CORRESPONDING", "COUNT",
    "CREATE", "CROSS", "CURRENT", "CURRENT_DATE", "CURRENT_TIME", "CURRENT_TIMESTAMP",
    "CURRENT_USER", "CURSOR", "DATABASE", "DATE", "DATETIME", "DAY", "DEALLOCATE", "DEC", "DECIMAL",
    "DECLARE", "DEFAULT", "DEFERRABLE", "DEFERRED", "DELETE", "DESC", "DESCRIBE", "DESCRIPTOR",
    "DETACH", "DIAGNOSTICS", "DISCONNECT", "DISTINCT", "DO", "DOMAIN", "DOUBLE", "DROP", "EACH",
    "ELSE", "END", "ESCAPE", "EXCEPT", "EXCEPTION", "EXCLUDE", "EXCLUSIVE", "EXEC", "EXECUTE",
    "EXISTS", "EXPLAIN", "EXTERNAL", "EXTRACT", "FAIL", "FALSE", "FETCH", "FILTER", "FIRST",
    "FLOAT", "FOLLOWING", "FOR", "FOREIGN", "FOUND", "FROM", "FULL", "GENERATED", "GET", "GLOB",
    "GLOBAL", "GO", "GOTO", "GRANT", "GROUP", "GROUPS", "HAVING", "HOUR", "IDENTITY", "IF",
    "IGNORE", "IMMEDIATE", "IN", "INDEX", "INDEXED", "INDICATOR", "INITIALLY", "INNER", "INPUT",
    "INSENSITIVE", "INSERT", "INSTEAD", "INT", "INTEGER", "INTERSECT", "INTERVAL", "INTO", "IS",
    "ISNULL", "ISOLATION", "JOIN", "KEY", "LANGUAGE", "LAST", "LEADING", "LEFT", "LEVEL", "LIKE",
    "LIMIT", "LOCAL", "LOWER", "MATCH", "MATERIALIZED", "MAX", "MIN", "MINUTE", "MODULE", "MONTH",
    "NAMES", "NATIONAL", "NATURAL", "NCHAR", "NEXT", "NO", "NOT", "NOTHING", "NOTNULL", "NULL",
    "NULLIF", "NULLS", "NUMERIC", "OCTET_LENGTH", "OF", "OFFSET", "ON", "ONLY", "OPEN", "OPTION",
    "OR", "ORDER", "OTHERS", "OUTER", "OUTPUT", "OVER", "OVERLAPS", "PAD", "PARTIAL", "PARTITION",
    "PLAN", "POSITION", "PRAGMA", "PRECEDING", "PRECISION", "PREPARE", "PRESERVE", "PRIMARY",
    "PRIOR", "PRIVILEGES", "PROCEDURE", "PUBLIC", "QUERY", "RAISE", "RANGE", "READ", "REAL",
    "RECURSIVE", "REFERENCES", "REGEXP", "REINDEX", "RELATIVE", "RELEASE", "RENAME", "REPLACE",
    "RESTRICT", "RETURNING", "REVOKE", "RIGHT", "ROLLBACK", "ROW", "ROWS", "SAVEPOINT", "SCHEMA",
    "SCROLL", "SECOND", "SECTION", "SELECT", "SESSION", "SESSION_USER", "SET", "SIZE", "SMALLINT",
    "SOME", "SPACE", "SQL", "SQLCODE", "SQLERROR", "SQLSTATE", "SUBSTRING", "SUM", "SYSTEM_USER",
    "TABLE", "TEMP", "TEMPORARY", "THEN", "TIES", "TIME", "TIMESTAMP", "TIMEZONE_HOUR",
    "TIMEZONE_MINUTE", "TO", "TRAILING", "TRANSACTION", "TRANSLATE", "TRANSLATION", "TRIGGER",
    "TRIM", "TRUE", "TRUNCATE", "UNBOUNDED", "UNION", "UNIQUE", "UNKNOWN", "UPDATE", "UPPER",
    "USAGE", "USER", "USING", "VACUUM", "VALUE", "VALUES", "VARCHAR", "VARYING", "VIEW", "VIRTUAL",
    "WHEN", "WHENEVER", "WHERE", "WINDOW", "WITH", "WITHOUT", "WORK", "WRITE", "YEAR", "ZONE",};

bool ossave_sql_reserved(const char* name) {
  // The SQL engine's keyword table (kvutil's copy, written at build time).
  for (const char* keyword : ossave_sql_keywords)
    if (strcasecmp(name, keyword) == 0) return true;
  // A binary search, which relies on the table staying in strcasecmp order; a word added out of
  // place could be missed or hide others. In that order "_" comes before the letters, so
  // CHAR_LENGTH stands before CHARACTER.
  size_t lo = 0, hi = sizeof kSqlReserved / sizeof kSqlReserved[0];
  while (lo < hi) {
    size_t mid = (lo + hi) / 2;
    int c = strcasecmp(name, kSqlReserved[mid]);
    if (c == 0) return true;
    if (c < 0) hi = mid;
    else lo = mid + 1;
  }
  return false;
}

// True for a name that can stand without quotes: a letter or underscore first, then letters,
// digits or underscores, and not a reserved word in any case. An empty name fails on its first
// character, and so does a name with accented letters.
bool ossave_sql_plain(const char* name) {
  auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; };
  if (!letter(name[0])) return false;
  for (const char* p = name + 1; *p; ++p)
    if (!letter(*p) && !(*p >= '0' && *p <= '9')) return false;
  return !ossave_sql_reserved(name);
}

// Used for the table and the column names alike, so that CREATE TABLE and each INSERT spell the
// table the same way. A name such as order date or Order comes out in double quotes.
bool ossave_sql_name(OsSaveWriter* w, const char* name) {
  if (ossave_sql_plain(name)) return ossave_puts(w, name);
  return ossave_put_enclosed(w, name, '"');
}

// The microseconds as six digits without trailing zeros, or "" for none.
void ossave_micro_digits(int32_t microseconds, char* out) {
  out[0] = 0;
  // Zero and values outside a second's range give no digits, which also keeps the text to six
  // characters. The padding must come before the trimming: 1200 becomes "001200" and then "0012",
  // while 500000 becomes "5".
  if (microseconds <= 0 || microseconds > 999999) return;
  snprintf(out, 8, "%06d", static_cast<int>(microseconds));
  for (int k = 5; k > 0 && out[k] == '0'; --k) out[k] = 0;
}

// Writes a value as an SQL literal. Texts stand in single quotes with inner ones doubled, so
// O'Brien becomes 'O''Brien'. Null values, empty number texts and types that are neither text,
// number nor date become NULL, so the VALUES list keeps its number of entries.
bool ossave_sql_value(OsSaveWriter* w, uint8_t type, const void* value) {
  if (!value) return ossave_puts(w, "NULL");
  if (type == OSSAVE_TYPE_TEXT) return ossave_put_enclosed(w, static_cast<const char*>(value), '\'');
  if (ossave_is_number(type)) {
    char text[kNumberText + 1];
    ossave_number_text(w, type, value, text, kNumberText, true);
    return ossave_puts(w, text[0] ? text : "NULL");
  }
  if (!ossave_is_date(type)) return ossave_puts(w, "NULL");
  ShDateTime v;
  // Copying the bytes means the caller's value needs no particular alignment.
  memcpy(&v, value, sizeof v);
  char date[24] = "", time[40] = "", digits[8];
  if (type != OSSAVE_TYPE_TIME)
    snprintf(date, sizeof date, "%04d-%02d-%02d", v.year + 1900, v.month + 1, v.day);
  if (type != OSSAVE_TYPE_DATE) {
    ossave_micro_digits(v.microseconds, digits);
    snprintf(time, sizeof time, "%s%02d:%02d:%02d%s%s", type == OSSAVE_TYPE_DATETIME ? " " : "",
             v.hour, v.minute, v.second, digits[0] ? "." : "", digits);
  }
  return ossave_printf(w, "'%s%s'", date, time);
}

// The result is a format string that OSSAVESQLCOLUMN prints with the column width as its argument:
// a text column of width 20 gives char(20). Formats without %d simply ignore the argument.
const char* ossave_sql_type(uint8_t type) {
  switch (type) {
    case OSSAVE_TYPE_DOUBLE: return "float";
    case OSSAVE_TYPE_DATETIME: return "datetime";
    case OSSAVE_TYPE_DATE: return "date";
    case OSSAVE_TYPE_TIME: return "time";
    case OSSAVE_TYPE_DECIMAL: return "decimal(16, %d)";
    default: return "char(%d)";
  }
}

// A number as sign, significant digits and exponent: value = 0.digits x 10^exponent.
struct OssaveDigits {
  bool negative = false;
  std::string digits;
  int exponent = 0;
};

// Reads plain and exponent notation with "." as the decimal point. "0.00125" collects 000125 with
// one integer digit and three leading zeros, giving digits 125 and exponent 1 - 3 = -2, which is
// 0.125 x 10^-2. "1.5E+3" gives digits 15 and exponent 1 + 3 = 4.
OssaveDigits ossave_parse_number(const char* text) {
  OssaveDigits d;
  const char* p = text;
  while (*p == ' ') ++p;
  if (*p == '-' || *p == '+') d.negative = *p++ == '-';
  std::string all;
  int integer = 0;
  for (; *p >= '0' && *p <= '9'; ++p, ++integer) all += *p;
  if (*p == '.')
    for (++p; *p >= '0' && *p <= '9'; ++p) all += *p;
  int shift = 0;
  if (*p == 'E' || *p == 'e') shift = atoi(p + 1);
  size_t lead = all.find_first_not_of('0');
  // A zero has no significant digits, so it comes back with empty digits and without its sign.
  // Callers test for that before they format, because ossave_scientific_text needs at least one
  // digit.
  if (lead == std::string::npos) return OssaveDigits{};
  d.digits = all.substr(lead);
  // Trailing zeros are dropped after the exponent is fixed, and the value does not change because
  // the digits stand behind the point.
  d.exponent = integer - static_cast<int>(lead) + shift;
  while (!d.digits.empty() && d.digits.back() == '0') d.digits.pop_back();
  return d;
}

// The digits rounded (half up) to p significant digits.
OssaveDigits ossave_round_digits(const OssaveDigits& in, size_t p) {
  OssaveDigits d = in;
  if (d.digits.size() <= p) return d;
  bool up = d.digits[p] >= '5';
  d.digits.resize(p);
  // Carries from the last kept digit to the left: a 9 becomes 0 and passes the carry on, any other
  // digit absorbs it and ends the loop.
  for (size_t i = p; up && i-- > 0;) {
    if (d.digits[i] == '9') {
      d.digits[i] = '0';
    } else {
      ++d.digits[i];
      up = false;
    }
  }
  // The carry ran out of the front, so all kept digits were 9. For 996 rounded to two digits, 99
  // turns to 00, the inserted 1 gives 100, dropping the last digit gives 10, and the exponent
  // rises by one to keep the value.
  if (up) {
    d.digits.insert(d.digits.begin(), '1');
    d.digits.pop_back();
    ++d.exponent;
  }
  while (!d.digits.empty() && d.digits.back() == '0') d.digits.pop_back();
  return d;
}

// The exponent places the point before, behind or within the digits. Digits 125 give 0.00125 for
// exponent -2, 12500 for exponent 5 and 1.25 for exponent 1.
std::string ossave_fixed_text(const OssaveDigits& d) {
  std::string s = d.negative ? "-" : "";
  const int n = static_cast<int>(d.digits.size());
  if (d.exponent <= 0) return s + "0." + std::string(static_cast<size_t>(-d.exponent), '0') + d.digits;
  if (d.exponent >= n) return s + d.digits + std::string(static_cast<size_t>(d.exponent - n), '0');
  return s + d.digits.substr(0, static_cast<size_t>(d.exponent)) + "." +
         d.digits.substr(static_cast<size_t>(d.exponent));
}

std::string ossave_scientific_text(const OssaveDigits& d) {
  std::string s = d.negative ? "-" : "";
  s += d.digits[0];
  if (d.digits.size() > 1) s += '.' + d.digits.substr(1);
  // The stored form has the point before the first digit and this one has it after, hence one
  // less: digits 125 with exponent -2 give 1.25E-3.
  int x = d.exponent - 1;
  char e[16];
  snprintf(e, sizeof e, "E%c%d", x < 0 ? '-' : '+', x < 0 ? -x : x);
  return s + e;
}

// ---- the decimal library ----

struct OssaveDecimalLib {
  bool tried = false;
  double* (*to_double)(double* out, const void* decimal) = nullptr;
};
OssaveDecimalLib g_ossave_decimal;

}  // namespace

// ---- the framework ----

OsSaveState* ossave_state(OsSaveWriter* w) {
  // The state lies in the same block, right behind the column array. Its address is computed from
  // column_count, so that must be set before the first call and must not change afterwards.
  return reinterpret_cast<OsSaveState*>(reinterpret_cast<char*>(w) + sizeof(OsSaveWriter) +
                                        sizeof(OsSaveColumn) * w->column_count);
}

// Starts a writer; the calls that follow are one column call per column, then items row by row,
// then the end call, which frees the writer. A null file name selects the memory buffer, otherwise
// the file is opened here. The answer is null without a context or when the file cannot be opened.
OsSaveWriter* ossave_begin(StgContext* ctx, StgPoolId pool, const char* file_name, uint32_t rows,
                           uint16_t columns, uint16_t options) {
  if (!ctx) return nullptr;
  uint32_t size = sizeof(OsSaveWriter) + sizeof(OsSaveColumn) * columns + sizeof(OsSaveState);
  auto* w = static_cast<OsSaveWriter*>(KVSTG_ALLOC(ctx, size, pool));
  // The rest relies on this zeroing: no column declared, position 0, no status flags and an empty
  // clipboard buffer.
  memset(w, 0, size);
  w->context = ctx;
  w->pool = pool;
  w->row_count = rows;
  w->column_count = columns;
  w->options = options;
  OsSaveState* st = ossave_state(w);
  if (file_name) {
    if (!OSFILEOPENNEW(ctx, pool, &w->output.file, file_name, 0)) {
      KVSTG_FREE(ctx, w);
      return nullptr;
    }
    // From here on this flag tells ossave_write, ossave_patch and the closing functions whether
    // output goes to the file or to memory.
    st->status |= OSSAVE_ST_FILE;
  }
  SHFORMATCMPLNUMERICMASK(w->general_mask, "[GENERAL]", kMaskBuffer);
  SHFORMATCMPLDATETIMEMASK(w->short_date_mask, "[SHORTDATE]", kMaskBuffer);
  SHFORMATCMPLDATETIMEMASK(w->time_mask, "[TIME]", kMaskBuffer);
  SHFORMATCMPLDATETIMEMASK(w->datetime_mask, "[SHORTDATE] [TIME]", kMaskBuffer);
  ossave_table_name(file_name, w->table_name);
  char sep[10];
  GetProfileString("intl", "sTime", ":", sep, sizeof sep);
  // The copy is cut to the room in the state, less one for the NUL. ossave_date_text puts this
  // separator before the microseconds.
  size_t n = strnlen(sep, sizeof st->time_sep - 1);
  memcpy(st->time_sep, sep, n);
  st->time_sep[n] = 0;
  return w;
}

// Drops a writer whose start failed: the file is closed and deleted, so no partial output stays
// behind. A null writer is ignored.
void ossave_abandon(OsSaveWriter* w) {
  if (!w) return;
  OsSaveState* st = ossave_state(w);
  if (st->status & OSSAVE_ST_FILE) {
    char path[OFS_MAXPATHNAME];
    // The path lives inside the writer's file record, so it is taken before that record is closed.
    // The delete comes after the close.
    memcpy(path, w->output.file.open_data.szPathName, sizeof path);
    path[sizeof path - 1] = 0;
    OSFILECLOSE(&w->output.file, 0);
    OFSTRUCT of;
    OpenFile(path, &of, OF_DELETE);
  }
  ossave_free_record(w);
}

bool ossave_column_allowed(OsSaveWriter* w) {
  if (!w) return false;
  OsSaveState* st = ossave_state(w);
  if (st->status & OSSAVE_ST_FAILED) return false;
  // One column more than announced has no slot in the array. The call is refused and the order
  // flag stays set, so ossave_end later answers 0 even if everything else succeeds.
  if (st->declared >= w->column_count) {
    st->status |= OSSAVE_ST_ORDER;
    return false;
  }
  return true;
}

bool ossave_item_allowed(OsSaveWriter* w) {
  if (!w) return false;
  OsSaveState* st = ossave_state(w);
  if (st->status & OSSAVE_ST_FAILED) return false;
  // Items are accepted once all columns are declared, since their types and the row length come
  // from the declarations. An early item, or any item of a writer with no columns, sets the order
  // flag.
  if (w->column_count == 0 || st->declared < w->column_count || w->current_column >= w->column_count) {
    st->status |= OSSAVE_ST_ORDER;
    return false;
  }
  return true;
}

bool ossave_store_column(OsSaveWriter* w, const char* name, uint16_t width, uint8_t type,
                         bool upper) {
  OsSaveState* st = ossave_state(w);
  OsSaveColumn& c = w->columns[w->current_column];
  c.name = KVSTG_STRDUP(w->context, name ? name : "", w->pool);
  if (upper)
    for (char* p = c.name; *p; ++p)
      if (*p >= 'a' && *p <= 'z') *p = static_cast<char>(*p - 'a' + 'A');
  c.width = width;
  c.type = type;
  w->total_width = static_cast<uint16_t>(w->total_width + width);
  ++st->declared;
  // current_column serves as the declaration index first and the item index later. The wrap to 0
  // after the last column, reported as true, makes the first item start in the first column.
  if (++w->current_column < w->column_count) return false;
  w->current_column = 0;
  return true;
}

// Moves to the next column and is true when that completes a row, which is the moment a row is
// counted and the callers write their row ending.
bool ossave_next_item(OsSaveWriter* w) {
  if (++w->current_column < w->column_count) return false;
  w->current_column = 0;
  ++w->rows_written;
  return true;
}

bool ossave_write(OsSaveWriter* w, const void* data, uint32_t n) {
  OsSaveState* st = ossave_state(w);
  // A failure is sticky: after one failed write nothing more is written, and ossave_end reports
  // it. Callers may therefore go on and leave the verdict to the end call.
  if (st->status & OSSAVE_ST_FAILED) return false;
  // Empty texts are settled here because the file call answers 1 for zero bytes when it succeeds,
  // as ossave_patch expects, and comparing that with n would look like a failure.
  if (n == 0) return true;
  if (!(st->status & OSSAVE_ST_FILE)) {
    ossave_append(w, data, n);
    return true;
  }
  if (OSFILEWRITE(&w->output.file, data, n) == n) return true;
  st->status |= OSSAVE_ST_FAILED;
  return false;
}

bool ossave_puts(OsSaveWriter* w, const char* text) {
  return ossave_write(w, text, static_cast<uint32_t>(strlen(text)));
}

bool ossave_printf(OsSaveWriter* w, const char* format, ...) {
  char small[512];
  va_list args;
  va_start(args, format);
  int n = vsnprintf(small, sizeof small, format, args);
  va_end(args);
  if (n < 0) {
    ossave_state(w)->status |= OSSAVE_ST_FAILED;
    return false;
  }
  // vsnprintf returns the full length without the NUL, so 511 characters still fit and 512 take
  // the heap path.
  if (static_cast<size_t>(n) < sizeof small) return ossave_write(w, small, static_cast<uint32_t>(n));
  char* big = static_cast<char*>(KVSTG_ALLOC(w->context, static_cast<uint32_t>(n) + 1, w->pool));
  // The first pass used up the argument list, so it has to be started again for the second.
  va_start(args, format);
  vsnprintf(big, static_cast<size_t>(n) + 1, format, args);
  va_end(args);
  bool ok = ossave_write(w, big, static_cast<uint32_t>(n));
  KVSTG_FREE(w->context, big);
  return ok;
}

// Overwrites bytes already written at the given offset, working on the raw file handle, and then
// seeks back to the end so that later writes append. For a memory writer it changes nothing and
// answers true.
bool ossave_patch(OsSaveWriter* w, uint32_t offset, const void* data, uint32_t n) {
  OsSaveState* st = ossave_state(w);
  if (st->status & OSSAVE_ST_FAILED) return false;
  if (!(st->status & OSSAVE_ST_FILE)) return true;
  HFILE h = w->output.file.handle;
  bool ok = OSFILEWRITE(&w->output.file, nullptr, 0) == 1 &&
            _llseek(h, static_cast<LONG>(offset), 0) == static_cast<LONG>(offset) &&
            _lwrite(h, data, static_cast<UINT>(n)) == n && _llseek(h, 0, 2) != -1;
  if (!ok) st->status |= OSSAVE_ST_FAILED;
  return ok;
}

// Completes a row the caller left unfinished by passing null items until the position wraps to 0.
// With three columns and one item given, two nulls follow. The output keeps its shape, but the
// order flag is set and the answer is false. Undeclared columns are not filled in.
bool ossave_finish_rows(OsSaveWriter* w, int16_t (*item)(OsSaveWriter*, const void*)) {
  OsSaveState* st = ossave_state(w);
  if (st->declared < w->column_count) {
    st->status |= OSSAVE_ST_ORDER;
    return false;
  }
  if (w->current_column == 0) return true;
  st->status |= OSSAVE_ST_ORDER;
  // The item function answers 0 when a write fails, which ends the loop even in the middle of a
  // row.
  while (w->current_column != 0 && item(w, nullptr)) {
  }
  return false;
}

// The common end of the file writers: complete the row, write the trailer, close. The two
// intermediate results can be ignored because both problems are recorded in the status that
// ossave_end reads.
int16_t ossave_finish(OsSaveWriter* w, int16_t (*item)(OsSaveWriter*, const void*),
                      const char* trailer) {
  if (!w) return 0;
  ossave_finish_rows(w, item);
  ossave_puts(w, trailer);
  return ossave_end(w);
}

int16_t ossave_end(OsSaveWriter* w) {
  OsSaveState* st = ossave_state(w);
  int16_t result = 1;
  if (st->status & OSSAVE_ST_FILE)
    result = OSFILECLOSE(&w->output.file, (st->status & OSSAVE_ST_FAILED) ? 0 : 1);
  // A clean close does not hide an earlier failure or a wrong order of calls. The status must be
  // read before the record is freed, as it lies in the same block.
  if (st->status & (OSSAVE_ST_FAILED | OSSAVE_ST_ORDER)) result = 0;
  ossave_free_record(w);
  return result;
}

bool ossave_is_number(uint8_t type) { return type == OSSAVE_TYPE_DOUBLE || type == OSSAVE_TYPE_DECIMAL; }

bool ossave_is_date(uint8_t type) {
  return type == OSSAVE_TYPE_DATETIME || type == OSSAVE_TYPE_DATE || type == OSSAVE_TYPE_TIME;
}

// A finite double as the fewest significant digits that read back as the
// same double (at most 17), in the general mask's form: plain from 1E-5 up to
// below 1E+16, else one digit, the point, the others (at least one) and the
// exponent ("1.0E+17", "-2.5E-7"); "-0" for a negative zero.  The decimal
// point is the given character.  False for an infinity or a NaN.
bool ossave_exact_double(double v, char point, std::string* out) {
  if (!std::isfinite(v)) return false;
  char buf[40];
  // Without a precision, to_chars yields the shortest digits that read back as the same double,
  // whatever the locale. 1500 arrives as 1.5e+03 and is then laid out again as 1500.
  std::to_chars_result r = std::to_chars(buf, buf + sizeof buf - 1, v, std::chars_format::scientific);
  *r.ptr = 0;
  OssaveDigits d = ossave_parse_number(buf);
  // The parser drops the sign of a zero, so it is taken from the double itself.
  if (d.digits.empty()) {
    *out = std::signbit(v) ? "-0" : "0";
    return true;
  }
  int x = d.exponent - 1;  // the power of ten of the first digit
  if (x >= -5 && x < 16) {
    *out = ossave_fixed_text(d);
  } else {
    OssaveDigits m = d;
    // Adds the zero that turns 1E+17 into 1.0E+17.
    if (m.digits.size() == 1) m.digits += '0';
    *out = ossave_scientific_text(m);
  }
  if (point != '.')
    for (char& c : *out)
      if (c == '.') c = point;
  return true;
}

// Doubles normally take the exact path; infinities, NaNs and decimals go through the library's
// formatter. A null double reads as 0 and a null decimal as 0.0. With machine set, the decimal
// point is "." whatever the region. The output needs size + 1 characters.
void ossave_number_text(OsSaveWriter* w, uint8_t type, const void* value, char* out,
                        uint16_t size, bool machine) {
  char text[kWideNumber + 1];
  double v = 0.0;
  if (type != OSSAVE_TYPE_DECIMAL && value) memcpy(&v, value, sizeof v);
  std::string exact;
  if (type != OSSAVE_TYPE_DECIMAL &&
      ossave_exact_double(v, machine || !shintl_settings()->decimal ? '.' : shintl_settings()->decimal, &exact)) {
    ossave_fit_number(exact.c_str(), size, out);
    return;
  }
  {
    // The extra block limits the changed separators to the formatting calls; they are restored
    // before the text is fitted.
    OssaveMachineSeparators separators(machine);
    if (type == OSSAVE_TYPE_DECIMAL && value) {
      SHFORMATDECIMAL(text, kWideNumber, w->general_mask, value, 0);
    } else if (type == OSSAVE_TYPE_DECIMAL) {
      snprintf(text, sizeof text, "%s", "0.0");
    } else {
      SHFORMATDOUBLE(text, kWideNumber, w->general_mask, v, 0);
    }
  }
  ossave_fit_number(text, size, out);
}

void ossave_date_text(OsSaveWriter* w, uint8_t type, const void* value, char* out,
                      uint16_t size) {
  out[0] = 0;
  if (!value) return;
  ShDateTime v;
  memcpy(&v, value, sizeof v);
  const ShCompiledMask* mask = type == OSSAVE_TYPE_DATE   ? w->short_date_mask
                               : type == OSSAVE_TYPE_TIME ? w->time_mask
                                                          : w->datetime_mask;
  SHFORMATDATETIME(out, size, mask, &v, 0);
  // The masks print no microseconds, so they are added here for times and date-times, behind the
  // time separator: with ":" a time ending in 45 and 500000 microseconds ends in 45:5. If the text
  // already fills the output, they are left out.
  if (type == OSSAVE_TYPE_DATE || v.microseconds == 0) return;
  char digits[8];
  ossave_micro_digits(v.microseconds, digits);
  size_t used = strlen(out);
  if (digits[0] && used < size)
    snprintf(out + used, size - used + 1, "%s%s", ossave_state(w)->time_sep, digits);
}

bool ossave_fit_number(const char* text, uint16_t width, char* out) {
  if (strlen(text) <= width) {
    memcpy(out, text, strlen(text) + 1);
    return true;
  }
  const OssaveDigits all = ossave_parse_number(text);
  if (!all.digits.empty()) {
    // Gives up one digit at a time, each round starting from the full digits so that rounding
    // errors do not add up. For 123456.789 in width 8, nine digits take 10 characters, eight give
    // 123456.79 with 9, and seven give 123456.8, which fits. The shorter of plain and scientific
    // form is tried, plain on a tie.
    for (size_t p = all.digits.size(); p >= 1; --p) {
      const OssaveDigits d = ossave_round_digits(all, p);
      std::string fixed = ossave_fixed_text(d), sci = ossave_scientific_text(d);
      const std::string& best = fixed.size() <= sci.size() ? fixed : sci;
      if (best.size() <= width) {
        memcpy(out, best.c_str(), best.size() + 1);
        return true;
      }
    }
  }
  // Asterisks across the whole width show that the number did not fit, rather than a cut-off
  // number that reads as a wrong value.
  memset(out, '*', width);
  out[width] = 0;
  return false;
}

double ossave_decimal_to_double(const void* decimal) {
  if (!g_ossave_decimal.tried) {
    // Set before the load, so a missing library is looked for once and not again for each value.
    // From then on the answer is 0.0, the same as for a null decimal.
    g_ossave_decimal.tried = true;
    HINSTANCE h = LoadLibrary("KVDECML.DLL");
    // In Win16 a LoadLibrary result below 32 is an error code, not a handle. The function is then
    // looked up by ordinal.
    if (h >= 32)
      g_ossave_decimal.to_double = reinterpret_cast<double* (*)(double*, const void*)>(
          GetProcAddress(h, MAKEINTRESOURCE(26)));
  }
  double out = 0.0;
  if (decimal && g_ossave_decimal.to_double) g_ossave_decimal.to_double(&out, decimal);
  return out;
}

extern "C" {

// ---- tab-separated text ----

OsSaveWriter* OSSAVETEXTBEGIN(StgContext* ctx, StgPoolId pool, const char* file_name,
                              uint32_t rows, uint16_t columns, uint16_t options) {
  // A file name is required here, since a null one would make ossave_begin choose the memory
  // buffer, which the matching end call does not release.
  return file_name ? ossave_begin(ctx, pool, file_name, rows, columns, options) : nullptr;
}
int16_t OSSAVETEXTCOLUMN(OsSaveWriter* w, const char* name, uint16_t width, uint16_t type) {
  return ossave_text_column(w, name, width, type, OssaveText::kTab);
}
int16_t OSSAVETEXTITEM(OsSaveWriter* w, const void* value) {
  return ossave_text_item(w, value, OssaveText::kTab);
}
// Passes its own item function so that an unfinished row is filled up with this format's
// separators.
int16_t OSSAVETEXTEND(OsSaveWriter* w) { return ossave_finish(w, OSSAVETEXTITEM, ""); }

// ---- comma-separated text ----

OsSaveWriter* OSSAVECSVBEGIN(StgContext* ctx, StgPoolId pool, const char* file_name,
                             uint32_t rows, uint16_t columns, uint16_t options) {
  return OSSAVETEXTBEGIN(ctx, pool, file_name, rows, columns, options);
}
int16_t OSSAVECSVCOLUMN(OsSaveWriter* w, const char* name, uint16_t width, uint16_t type) {
  return ossave_text_column(w, name, width, type, OssaveText::kComma);
}
int16_t OSSAVECSVITEM(OsSaveWriter* w, const void* value) {
  return ossave_text_item(w, value, OssaveText::kComma);
}
int16_t OSSAVECSVEND(OsSaveWriter* w) { return ossave_finish(w, OSSAVECSVITEM, ""); }

// ---- SQL script ----

OsSaveWriter* OSSAVESQLBEGIN(StgContext* ctx, StgPoolId pool, const char* file_name,
                             uint32_t rows, uint16_t columns, uint16_t options) {
  OsSaveWriter* w = file_name ? ossave_begin(ctx, pool, file_name, rows, columns, options) : nullptr;
  if (!w) return nullptr;
  // Opens the CREATE TABLE statement, which the column calls continue and the last of them closes.
  // With no columns there is no such call, so the statement is closed at once.
  if (ossave_puts(w, "CREATE TABLE ") && ossave_sql_name(w, w->table_name) &&
      ossave_puts(w, " (") && (columns > 0 || ossave_puts(w, ");")))
    return w;
  ossave_abandon(w);
  return nullptr;
}

int16_t OSSAVESQLCOLUMN(OsSaveWriter* w, const char* name, uint16_t width, uint16_t type) {
  if (!ossave_column_allowed(w)) return 0;
  const uint8_t t = static_cast<uint8_t>(type);
  bool last = ossave_store_column(w, name, width, t, false);
  const char* stored = w->columns[last ? w->column_count - 1 : w->current_column - 1].name;
  bool ok = ossave_puts(w, "\r\n\t") && ossave_sql_name(w, stored) && ossave_puts(w, " ") &&
            ossave_printf(w, ossave_sql_type(t), width) && ossave_puts(w, last ? ");" : ",");
  return ok ? 1 : 0;
}

int16_t OSSAVESQLITEM(OsSaveWriter* w, const void* value) {
  if (!ossave_item_allowed(w)) return 0;
  // The first item of a row opens a new INSERT statement, later ones add a comma, and the last
  // closes it. A row of 1 and 'a' thus becomes INSERT INTO, the table name, VALUES ( 1, 'a' );
  // with each value on its own line.
  bool ok = w->current_column == 0
                ? ossave_puts(w, "\r\nINSERT INTO ") && ossave_sql_name(w, w->table_name) &&
                      ossave_puts(w, " VALUES (\r\n\t")
                : ossave_puts(w, ",\r\n\t");
  ok = ok && ossave_sql_value(w, w->columns[w->current_column].type, value);
  if (ossave_next_item(w)) ok = ok && ossave_puts(w, ");");
  return ok ? 1 : 0;
}

int16_t OSSAVESQLEND(OsSaveWriter* w) { return ossave_finish(w, OSSAVESQLITEM, "\r\n"); }

// ---- clipboard text ----

OsSaveWriter* OSSAVECLIPBEGIN(StgContext* ctx, StgPoolId pool, uint16_t, uint16_t, uint32_t rows,
                              uint16_t columns, uint16_t options) {
  return ossave_begin(ctx, pool, nullptr, rows, columns, options);
}
int16_t OSSAVECLIPCOLUMN(OsSaveWriter* w, const char* name, uint16_t width, uint16_t type) {
  return ossave_text_column(w, name, width, type, OssaveText::kTab);
}
int16_t OSSAVECLIPITEM(OsSaveWriter* w, const void* value) {
  return ossave_text_item(w, value, OssaveText::kTab);
}

int16_t OSSAVECLIPEND(OsSaveWriter* w) {
  if (!w) return 0;
  // A row left unfinished is filled up and the text still goes to the clipboard, but the order
  // flag makes the final answer 0.
  ossave_finish_rows(w, OSSAVECLIPITEM);
  OsSaveBuffer& b = w->output.buffer;
  int16_t result = 0;
  if (OpenClipboard(GetActiveWindow())) {
    EmptyClipboard();
    result = 1;
    if (b.length > 0) {
      // The clipboard needs a global memory block of its own, so the text is copied there together
      // with its NUL.
      HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, b.length + 1);
      char* p = h ? static_cast<char*>(GlobalLock(h)) : nullptr;
      if (p) {
        memcpy(p, b.text, b.length + 1);
        GlobalUnlock(h);
      }
      if (!p || !SetClipboardData(CF_TEXT, h)) {
        // After a successful SetClipboardData the system owns the block and it must not be freed
        // here; it is freed just when the hand-over did not happen.
        if (h) GlobalFree(h);
        result = 0;
      }
    }
    CloseClipboard();
  }
  // The buffer is released before ossave_end, which frees the writer but not this text. A success
  // needs both the clipboard transfer and a writer without failure or order errors.
  KVSTG_FREE(w->context, b.text);
  b.text = nullptr;
  return ossave_end(w) && result ? 1 : 0;
}

}  // extern "C"
