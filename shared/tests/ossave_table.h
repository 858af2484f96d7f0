// The save-as writers as a table of their four operations, and one table of
// values (text, double, date, time, date-time, decimal, with nulls, texts
// holding ; " , and line breaks) to save with each of them.
#pragma once
#include <string.h>

#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../../modules/kvdecml/include/kvdecml.h"
#include "kvutil/kvstg.h"
#include "kvutil/ossave.h"
#include "kvutil/ossavedbf.h"
#include "kvutil/ossavesheet.h"
#include "kvutil/shdate.h"
#include "win16/module.h"

namespace ossavetest {

// Lets a test drive each save-as writer through one sequence of begin, column, item and end, held
// as function pointers in a Format. A Table pairs column descriptions with cells kept as raw
// bytes, which text, number, when, decimal and null build. save() declares the row and column
// counts, passes the columns, then hands over the cells row by row as untyped pointers, null for a
// null cell. The bytes of a cell must therefore match the type of its column. Tests fetch a writer
// by name with format() and compare the resulting file through read_file().
struct Format {
  const char* name;
  // Empty for the clipboard, which makes no file; tests that need a file skip such an entry.
  const char* extension;
  OsSaveWriter* (*begin)(StgContext*, StgPoolId, const char*, uint32_t, uint16_t, uint16_t);
  int16_t (*column)(OsSaveWriter*, const char*, uint16_t, uint16_t);
  int16_t (*item)(OsSaveWriter*, const void*);
  int16_t (*end)(OsSaveWriter*);
};

// The clipboard BEGIN takes two other arguments where the file writers take a path, so this
// adapter drops the path and passes zeros to fit Format::begin.
inline OsSaveWriter* clip_begin(StgContext* ctx, StgPoolId pool, const char*, uint32_t rows,
                                uint16_t columns, uint16_t options) {
  return OSSAVECLIPBEGIN(ctx, pool, 0, 0, rows, columns, options);
}

inline const std::vector<Format>& formats() {
  // Built once and kept until the program ends, so the references that format() returns stay
  // valid.
  static const std::vector<Format> all = {
      {"text", "txt", OSSAVETEXTBEGIN, OSSAVETEXTCOLUMN, OSSAVETEXTITEM, OSSAVETEXTEND},
      {"csv", "csv", OSSAVECSVBEGIN, OSSAVECSVCOLUMN, OSSAVECSVITEM, OSSAVECSVEND},
      {"sql", "sql", OSSAVESQLBEGIN, OSSAVESQLCOLUMN, OSSAVESQLITEM, OSSAVESQLEND},
      {"clip", "", clip_begin, OSSAVECLIPCOLUMN, OSSAVECLIPITEM, OSSAVECLIPEND},
      {"dbase2", "db2", OSSAVEDBASE2BEGIN, OSSAVEDBASE2COLUMN, OSSAVEDBASE2ITEM, OSSAVEDBASE2END},
      {"dbase3", "dbf", OSSAVEDBASE3BEGIN, OSSAVEDBASE3COLUMN, OSSAVEDBASE3ITEM, OSSAVEDBASE3END},
      {"dif", "dif", OSSAVEDIFBEGIN, OSSAVEDIFCOLUMN, OSSAVEDIFITEM, OSSAVEDIFEND},
      {"sylk", "slk", OSSAVESYLKBEGIN, OSSAVESYLKCOLUMN, OSSAVESYLKITEM, OSSAVESYLKEND},
      {"excel", "xls", OSSAVEEXCELBEGIN, OSSAVEEXCELCOLUMN, OSSAVEEXCELITEM, OSSAVEEXCELEND},
      {"wks", "wks", OSSAVEWKBEGIN, OSSAVEWKCOLUMN, OSSAVEWKITEM, OSSAVEWKEND},
  };
  return all;
}

inline const Format& format(const std::string& name) {
  for (const Format& f : formats())
    if (name == f.name) return f;
  // A misspelled name stops the test program, as there is no entry to return a reference to.
  abort();
}

// One cell: its bytes (text with NUL, double, ShDateTime or decimal), or
// none for a null value.
struct Value {
  // An empty text still has its one NUL byte here, which keeps text("") apart from null(): the SQL
  // writer gives '' for one and NULL for the other.
  std::optional<std::vector<uint8_t>> bytes;
  const void* data() const { return bytes ? bytes->data() : nullptr; }
};

inline Value text(const char* s) {
  return Value{std::vector<uint8_t>(s, s + strlen(s) + 1)};
}
inline Value number(double v) {
  std::vector<uint8_t> b(sizeof v);
  memcpy(b.data(), &v, sizeof v);
  return Value{b};
}
// Months count from 1 and us is microseconds. A time cell needs some date too; the sample uses 1
// January 2024.
inline Value when(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int32_t us = 0) {
  ShDateTime v;
  SHDTBUILDTIME(&v, static_cast<int16_t>(y), static_cast<int16_t>(mo), static_cast<int16_t>(d),
                static_cast<int16_t>(h), static_cast<int16_t>(mi), static_cast<int16_t>(s), us);
  std::vector<uint8_t> b(sizeof v);
  memcpy(b.data(), &v, sizeof v);
  return Value{b};
}
inline HINSTANCE decimal_module() {
  static HINSTANCE h = LoadLibrary("KVDECML.DLL");
  return h;
}
inline Value decimal(const char* s) {
  auto from_text = reinterpret_cast<KvDecimal* (*)(KvDecimal*, const char*)>(
      GetProcAddress(decimal_module(), MAKEINTRESOURCE(KVDEC_ORD_FROM_TEXT)));
  // Zeroed so that the cell has defined bytes even when the lookup or the conversion fails. The
  // checks are EXPECT because gtest's ASSERT macros need a function returning void.
  KvDecimal d{};
  EXPECT_NE(from_text, nullptr);
  if (from_text) {
    EXPECT_NE(from_text(&d, s), nullptr) << s;
  }
  std::vector<uint8_t> b(sizeof d);
  memcpy(b.data(), &d, sizeof d);
  return Value{b};
}
inline Value null() { return Value{}; }

struct Column {
  const char* name;
  // Characters for a text, digits after the point for a decimal: 3 becomes decimal(16, 3) in the
  // SQL script.
  uint16_t width;
  uint16_t type;
};

struct Table {
  std::vector<Column> columns;
  // Each row needs one value per column, in column order, because save() sends no mark between
  // rows.
  std::vector<std::vector<Value>> rows;
};

// The table every format saves: one column of each type.
inline Table sample() {
  Table t;
  t.columns = {{"name", 20, OSSAVE_TYPE_TEXT},    {"amount", 0, OSSAVE_TYPE_DOUBLE},
               {"born", 0, OSSAVE_TYPE_DATE},     {"at", 0, OSSAVE_TYPE_TIME},
               {"stamp", 0, OSSAVE_TYPE_DATETIME}, {"price", 2, OSSAVE_TYPE_DECIMAL}};
  t.rows.push_back({text("plain"), number(3.5), when(2024, 3, 5), when(2024, 1, 1, 10, 30, 15),
                    when(2024, 3, 5, 10, 30, 15, 500000), decimal("12.25")});
  t.rows.push_back({text("semi;colon"), number(-1234.125), when(1999, 12, 31),
                    when(2024, 1, 1, 23, 59, 59), null(), decimal("-0.5")});
  t.rows.push_back({text("say \"hi\""), null(), null(), null(), when(2001, 2, 3, 4, 5, 6), null()});
  t.rows.push_back({text("a,b"), number(42), when(2000, 1, 1), when(2024, 1, 1, 0, 0, 0),
                    when(2000, 1, 1, 12, 0, 0), decimal("7")});
  t.rows.push_back({text("line\r\nbreak"), number(0.001), null(), null(), null(), null()});
  t.rows.push_back({null(), number(1e20), when(2024, 2, 29), when(2024, 1, 1, 8, 5, 3), null(),
                    decimal("100")});
  return t;
}

// Saves the table: the results of BEGIN (false when null), of every COLUMN
// and ITEM, and of END, all true.
inline bool save(const Format& f, StgContext* ctx, const std::string& path, const Table& t,
                 uint16_t options) {
  OsSaveWriter* w = f.begin(ctx, 0, path.c_str(), static_cast<uint32_t>(t.rows.size()),
                            static_cast<uint16_t>(t.columns.size()), options);
  if (!w) return false;
  bool ok = true;
  // The call stands before "&& ok" so that it still runs after an earlier failure; the other way
  // round, the remaining columns would be skipped.
  for (const Column& c : t.columns) ok = f.column(w, c.name, c.width, c.type) == 1 && ok;
  for (const auto& row : t.rows)
    for (const Value& v : row) ok = f.item(w, v.data()) == 1 && ok;
  // END comes first in the condition for the same reason: the writer is finished even when a cell
  // was refused.
  return f.end(w) != 0 && ok;
}

inline std::string read_file(const std::string& path) {
  // Binary mode keeps CR LF as written. A file that cannot be opened reads as an empty string.
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace ossavetest
