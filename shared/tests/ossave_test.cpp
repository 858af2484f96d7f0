// Save-as writers: the bytes each format writes, the limits they enforce,
// the calling order, quoting, numbers under [intl] and the clipboard.
#include <stdio.h>
#include <string.h>

#include <filesystem>
#include <memory>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "env_setting.h"
#include "kvtest.h"
#include "kvutil/ossave.h"
#include "kvutil/ossavedbf.h"
#include "kvutil/ossavesheet.h"
#include "kvutil/shintl.h"
#include "ossave_table.h"
#include "win16/clipboard.h"
#include "win16/file.h"
#include "win16/kernel.h"

using namespace ossavetest;

namespace {

// Compares what each save-as writer produces, byte by byte, with strings built by hand, and drives
// the writers directly where limits, call order or failures matter. The fixture points KV_WINDIR
// at a temporary directory, so intl() can write a WIN.INI there and have the settings read again
// before a save. Most tests build a Table and pass it to saved(), which runs the whole
// begin-to-end sequence and returns the file's bytes. The writers share the fixture's storage
// context, whose count of live blocks later shows whether END released what BEGIN and the other
// calls allocated.
class OsSave : public ::testing::Test {
 protected:
  void SetUp() override { intl(""); }
  void TearDown() override {
    // The settings live outside the fixture, so they are read once more with the file gone;
    // otherwise a decimal comma set by one test would carry over into the next.
    std::filesystem::remove(win_.file("WIN.INI"));
    KVUTIL_INTL();
    KVSTG_END(ctx_);
  }
  // A WIN.INI with these [intl] lines.
  void intl(const std::string& lines) {
    // The stream is a temporary that closes at the end of this statement, so the text is on disk
    // before KVUTIL_INTL reads it.
    std::ofstream(win_.file("WIN.INI"), std::ios::binary) << "[intl]\n" << lines;
    KVUTIL_INTL();
  }
  std::string path(const std::string& name) const { return dir_.file(name); }
  // The table saved in a format: the file's bytes ("" when the save failed).
  std::string saved(const char* fmt, const Table& t, uint16_t options, const std::string& name = "t.out") {
    std::string p = path(name);
    // The marker makes a failed save differ from a file that was written but is empty, and it
    // shows up in the comparison's message.
    if (!save(format(fmt), ctx_, p, t, options)) return "<failed>";
    return read_file(p);
  }
  // Returns an empty string both for an empty text and for no text at all; present tells the two
  // apart. The text is copied before the handle is unlocked and the clipboard closed. When the
  // clipboard cannot be opened, present is left as it was.
  static std::string clipboard_text(bool* present = nullptr) {
    std::string out;
    if (!OpenClipboard(0)) return "<not open>";
    HANDLE h = GetClipboardData(CF_TEXT);
    if (present) *present = h != 0;
    if (h) {
      out = static_cast<const char*>(GlobalLock(h));
      GlobalUnlock(h);
    }
    CloseClipboard();
    return out;
  }

  kvtest::TempDir win_, dir_;
  // Must be declared after win_, since members are initialized in order of declaration and this
  // one uses its path.
  EnvSetting windir_{"KV_WINDIR", win_.path()};
  StgContext* ctx_ = KVSTG_BEGIN(0);
};

// Low byte first: 521 is 0x0209 and gives 09 02. The braces build a string of exactly two
// characters, so zero bytes are kept.
std::string le16(unsigned v) { return std::string{char(v & 0xFF), char(v >> 8 & 0xFF)}; }
std::string le32(uint32_t v) { return le16(v & 0xFFFF) + le16(v >> 16); }
// The length is passed because the expected headers contain NUL bytes, at which a plain C string
// would end.
std::string bytes(const char* p, size_t n) { return std::string(p, n); }
std::string dbl(double v) {
  char b[8];
  memcpy(b, &v, 8);
  return bytes(b, 8);
}

// Two columns and three rows, as the spreadsheet edge cases use them.
Table small() {
  Table t;
  t.columns = {{"Item", 10, OSSAVE_TYPE_TEXT}, {"Qty", 0, OSSAVE_TYPE_DOUBLE}};
  // The second text brings together a semicolon, double quotes and a line break, which DIF, SYLK
  // and the sheets each treat differently; the two nulls cover a missing number and a missing
  // text.
  t.rows = {{text("pen"), number(2.5)}, {text("a;\"b\"\r\nc"), null()}, {null(), number(-7)}};
  return t;
}

// ---- text, comma-separated and clipboard ----

TEST_F(OsSave, TextAndCommaSeparatedFiles) {
  // The quotes in say "hi" stay bare here because the text doesn't begin with one, while the
  // comma-separated file quotes the same cell. The 500000 microseconds of the first stamp appear
  // as ":5", after the time separator.
  const std::string tsv =
      "name\tamount\tborn\tat\tstamp\tprice\r\n"
      "plain\t3.5\t3/5/24\t10:30:15\t3/5/24 10:30:15:5\t12.25\r\n"
      "semi;colon\t-1234.125\t12/31/99\t23:59:59\t\t-0.5\r\n"
      "say \"hi\"\t\t\t\t2/3/01 04:05:06\t\r\n"
      "a,b\t42\t1/1/00\t00:00:00\t1/1/00 12:00:00\t7\r\n"
      "\"line\r\nbreak\"\t0.001\t\t\t\t\r\n"
      "\t1.0E+20\t2/29/24\t08:05:03\t\t100\r\n";
  EXPECT_EQ(saved("text", sample(), OSSAVE_OPT_NAMES), tsv);
  const std::string csv =
      "name,amount,born,at,stamp,price\r\n"
      "plain,3.5,3/5/24,10:30:15,3/5/24 10:30:15:5,12.25\r\n"
      "semi;colon,-1234.125,12/31/99,23:59:59,,-0.5\r\n"
      "\"say \"\"hi\"\"\",,,,2/3/01 04:05:06,\r\n"
      "\"a,b\",42,1/1/00,00:00:00,1/1/00 12:00:00,7\r\n"
      "\"line\r\nbreak\",0.001,,,,\r\n"
      ",1.0E+20,2/29/24,08:05:03,,100\r\n";
  EXPECT_EQ(saved("csv", sample(), OSSAVE_OPT_NAMES), csv);
  // Without option bit 0 no name line.
  EXPECT_EQ(saved("csv", sample(), 0), csv.substr(csv.find("\r\n") + 2));
}

// Both formats quote a text that holds their own separator or line breaks, and double the quotes
// inside it. They differ on double quotes: the comma-separated format quotes wherever one occurs,
// the tab-separated one when it comes first. So mid"dle stays bare in one and becomes "mid""dle"
// in the other.
TEST_F(OsSave, QuotingRulesOfTheTwoSeparatedFormats) {
  struct Case {
    const char* value;
    const char* tsv;
    const char* csv;
  } cases[] = {
      {"\"lead", "\"\"\"lead\"", "\"\"\"lead\""},
      {"mid\"dle", "mid\"dle", "\"mid\"\"dle\""},
      {"a,b", "a,b", "\"a,b\""},
      {"tab\there", "\"tab\there\"", "tab\there"},
      {"cr\rlf\n", "\"cr\rlf\n\"", "\"cr\rlf\n\""},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    Table t;
    t.columns = {{"x", 10, OSSAVE_TYPE_TEXT}};
    t.rows = {{text(c.value)}};
    EXPECT_EQ(saved("text", t, 0), std::string(c.tsv) + "\r\n") << c.value;
    EXPECT_EQ(saved("csv", t, 0), std::string(c.csv) + "\r\n") << c.value;
  }
  // A name holding the separator is quoted as a value would be.
  Table t;
  // The table has no rows, so the name line is the whole file.
  t.columns = {{"a,b", 10, OSSAVE_TYPE_TEXT}, {"c\td", 10, OSSAVE_TYPE_TEXT}};
  EXPECT_EQ(saved("csv", t, OSSAVE_OPT_NAMES), "\"a,b\",c\td\r\n");
  EXPECT_EQ(saved("text", t, OSSAVE_OPT_NAMES), "a,b\t\"c\td\"\r\n");
}

TEST_F(OsSave, MachineFormatsWriteAPointWhateverIntlSays) {
  intl("sDecimal=,\nsThousand=.\n");
  Table t;
  t.columns = {{"v", 0, OSSAVE_TYPE_DOUBLE}, {"d", 2, OSSAVE_TYPE_DECIMAL}};
  t.rows = {{number(1234.5), decimal("-0.25")}};
  EXPECT_EQ(saved("text", t, 0), "1234,5\t-0,25\r\n");  // display text follows [intl]
  EXPECT_EQ(saved("csv", t, 0), "1234.5,-0.25\r\n");
  EXPECT_NE(saved("sql", t, 0, "t.sql").find("\r\n\t1234.5,\r\n\t-0.25);"), std::string::npos);
  EXPECT_NE(saved("dif", t, 0).find("0,1234.5\r\nV\r\n0,-0.25\r\nV\r\n"), std::string::npos);
  EXPECT_NE(saved("sylk", t, 0).find("C;Y1;X1;K1234.5\r\nC;X2;K-0.25\r\n"), std::string::npos);
  std::string db3 = saved("dbase3", t, 0);
  // The record starts at 97, after a 33-byte header and two 32-byte field descriptors. It is 33
  // bytes long: one blank, then two right-aligned 16-character numbers, 10 blanks with 1234.5 and
  // 11 blanks with -0.25.
  EXPECT_EQ(db3.substr(33 + 64, 33), " " + std::string(10, ' ') + "1234.5" + std::string(11, ' ') + "-0.25");
  // The settings are back as they were for the display formats.
  EXPECT_EQ(saved("text", t, 0), "1234,5\t-0,25\r\n");
}

TEST_F(OsSave, MicrosecondsFollowTheTimeSeparator) {
  intl("sTime=.\n");
  Table t;
  t.columns = {{"t", 0, OSSAVE_TYPE_TIME}, {"dt", 0, OSSAVE_TYPE_DATETIME}};
  // The fraction is six digits without its trailing zeros: 500000 gives 5, 120 is 000120 and gives
  // 00012, 999999 keeps all six. With zero microseconds the separator is left out as well.
  t.rows = {{when(2024, 1, 1, 10, 30, 15, 500000), when(2024, 1, 2, 1, 2, 3, 120)},
            {when(2024, 1, 1, 10, 30, 15), when(2024, 1, 2, 1, 2, 3, 999999)}};
  EXPECT_EQ(saved("text", t, 0),
            "10.30.15.5\t1/2/24 01.02.03.00012\r\n10.30.15\t1/2/24 01.02.03.999999\r\n");
}

TEST_F(OsSave, ClipboardHoldsTheTabSeparatedText) {
  std::string tsv = saved("text", sample(), OSSAVE_OPT_NAMES);
  ASSERT_TRUE(save(format("clip"), ctx_, "", sample(), OSSAVE_OPT_NAMES));
  EXPECT_EQ(clipboard_text(), tsv);

  // A text longer than the first buffers (which grow by 4000 bytes).
  Table big;
  big.columns = {{"n", 0, OSSAVE_TYPE_DOUBLE}, {"s", 40, OSSAVE_TYPE_TEXT}};
  std::string want;
  // A line is the digits of k, a tab, 19 characters and CR LF, so the 700 lines come to 17,390
  // bytes and the buffer has to grow several times.
  for (int k = 0; k < 700; ++k) {
    big.rows.push_back({number(k), text("the quick brown fox")});
    want += std::to_string(k) + "\tthe quick brown fox\r\n";
  }
  ASSERT_TRUE(save(format("clip"), ctx_, "", big, 0));
  EXPECT_EQ(clipboard_text(), want);

  // An empty table leaves the clipboard empty.
  Table empty;
  empty.columns = {{"n", 0, OSSAVE_TYPE_DOUBLE}};
  ASSERT_TRUE(save(format("clip"), ctx_, "", empty, 0));
  // Starts as true so that the false expected below can only come from clipboard_text().
  bool present = true;
  EXPECT_EQ(clipboard_text(&present), "");
  EXPECT_FALSE(present);
}

// ---- SQL script ----

TEST_F(OsSave, SqlScript) {
  Table t;
  t.columns = {{"name", 12, OSSAVE_TYPE_TEXT}, {"v", 0, OSSAVE_TYPE_DOUBLE},
               {"d", 3, OSSAVE_TYPE_DECIMAL}, {"day", 0, OSSAVE_TYPE_DATE},
               {"at", 0, OSSAVE_TYPE_TIME},   {"stamp", 0, OSSAVE_TYPE_DATETIME}};
  // The first row shows the literal forms: the apostrophe is doubled, 250000 microseconds become
  // .25 with a point, and a stamp without microseconds has no fraction. The second row separates
  // an empty text, written as '', from nulls, written as NULL.
  t.rows = {{text("it's"), number(0.5), decimal("1.125"), when(2024, 2, 29),
             when(2024, 1, 1, 7, 8, 9, 250000), when(2024, 2, 29, 23, 0, 1)},
            {text(""), null(), null(), null(), null(), null()}};
  EXPECT_EQ(saved("sql", t, 0, "Sales.sql"),
            "CREATE TABLE Sales (\r\n\tname char(12),\r\n\tv float,\r\n\td decimal(16, 3),"
            "\r\n\t\"day\" date,\r\n\t\"at\" time,\r\n\tstamp datetime);"  // SQL-92 words quoted
            "\r\nINSERT INTO Sales VALUES (\r\n\t'it''s',\r\n\t0.5,\r\n\t1.125,\r\n\t'2024-02-29',"
            "\r\n\t'07:08:09.25',\r\n\t'2024-02-29 23:00:01');"
            "\r\nINSERT INTO Sales VALUES (\r\n\t'',\r\n\tNULL,\r\n\tNULL,\r\n\tNULL,\r\n\tNULL,"
            "\r\n\tNULL);\r\n");
}

// A name stays bare when it is made of letters, digits and underscores, doesn't begin with a digit
// and is no reserved word, whatever its case: Table and From are quoted like order and select. An
// empty name is quoted too, and a quote inside a name is doubled. The table name must come out the
// same in CREATE TABLE and INSERT, or the script would fill a table it never made.
TEST_F(OsSave, SqlNamesThatNeedQuotes) {
  struct Case {
    const char* file;
    const char* column;
    const char* table_text;
    const char* column_text;
  } cases[] = {
      {"plain_1.sql", "amount_2", "plain_1", "amount_2"},
      {"order.sql", "select", "\"order\"", "\"select\""},
      {"my data.sql", "two words", "\"my data\"", "\"two words\""},
      {"1st.sql", "a\"b", "\"1st\"", "\"a\"\"b\""},
      {"Table.sql", "From", "\"Table\"", "\"From\""},
      {"x-y.sql", "", "\"x-y\"", "\"\""},
  };
  for (const Case& c : cases) {
    Table t;
    t.columns = {{c.column, 4, OSSAVE_TYPE_TEXT}};
    t.rows = {{text("v")}};
    EXPECT_EQ(saved("sql", t, 0, c.file),
              std::string("CREATE TABLE ") + c.table_text + " (\r\n\t" + c.column_text +
                  " char(4));\r\nINSERT INTO " + c.table_text + " VALUES (\r\n\t'v');\r\n")
        << c.file;
  }
}

TEST_F(OsSave, TableNameIsTheFilesBaseName) {
  // The directory's own period must not be taken for the start of the extension. The base name is
  // then cut to eight characters: averylongname gives averylon, and noperiodatall gives noperiod.
  std::filesystem::create_directory(path("dir.x"));
  Table t;
  t.columns = {{"a", 1, OSSAVE_TYPE_TEXT}};
  EXPECT_EQ(saved("sql", t, 0, "dir.x/averylongname.tab.sql"), "CREATE TABLE averylon (\r\n\ta char(1));\r\n");
  EXPECT_EQ(saved("sql", t, 0, "noperiod"), "CREATE TABLE noperiod (\r\n\ta char(1));\r\n");
  EXPECT_EQ(saved("sql", t, 0, "noperiodatall"), "CREATE TABLE noperiod (\r\n\ta char(1));\r\n");
}

// ---- dBASE ----

TEST_F(OsSave, DbaseIIFile) {
  Table t;
  t.columns = {{"name", 5, OSSAVE_TYPE_TEXT}, {"amount", 0, OSSAVE_TYPE_DOUBLE},
               {"a_long_name1", 0, OSSAVE_TYPE_DATE}};
  t.rows = {{text("pen"), number(3.5), when(2024, 3, 5)}, {text("toolong"), null(), null()}};
  ShDateTime now;
  SHDTNOW(&now);
  std::string f = saved("dbase2", t, 0);
  // 521 is the fixed header: 8 bytes, room for 32 descriptors of 16 bytes, and one end mark. A
  // record takes 1 + 5 + 16 + 10 = 32 bytes, and a single 0x1A closes the file.
  ASSERT_EQ(f.size(), 521u + 2 * 32 + 1);
  // ShDateTime counts months from 0, hence the + 1 for the header. The last two bytes are the
  // record length.
  std::string head = "\x02" + le16(2) + char(now.month + 1) + char(now.day) + char(now.year) + le16(32);
  EXPECT_EQ(f.substr(0, 8), head);
  EXPECT_EQ(f.substr(8, 16), bytes("NAME\0\0\0\0\0\0\0C\x05\0\0\0", 16));
  EXPECT_EQ(f.substr(24, 16), bytes("AMOUNT\0\0\0\0\0N\x10\0\0\0", 16));
  // The name is put in upper case and cut to ten characters, leaving a NUL in the eleventh byte.
  // The date becomes a character field of width 10, as it is written as 2024/03/05.
  EXPECT_EQ(f.substr(40, 16), bytes("A_LONG_NAM\0C\x0A\0\0\0", 16));
  EXPECT_EQ(f[56], '\x0D');
  EXPECT_EQ(f.substr(57, 464), std::string(464, '\0'));
  // Each record opens with a blank. Texts are padded on the right or cut to the field, so toolong
  // becomes toolo, while numbers are aligned to the right. In the second record the null number is
  // 0 and the null date ten blanks.
  EXPECT_EQ(f.substr(521), " pen  " + std::string(13, ' ') + "3.5" + "2024/03/05" + " toolo" +
                               std::string(15, ' ') + "0" + std::string(10, ' ') + "\x1A");
}

TEST_F(OsSave, DbaseIIIFile) {
  Table t;
  t.columns = {{"name", 0, OSSAVE_TYPE_TEXT}, {"amount", 0, OSSAVE_TYPE_DOUBLE},
               {"day", 0, OSSAVE_TYPE_DATETIME}, {"at", 99, OSSAVE_TYPE_TIME},
               {"dec", 0, OSSAVE_TYPE_DECIMAL}};
  t.rows = {{text("x"), number(3.5), when(2024, 3, 5, 10, 0, 0), when(2024, 1, 1, 9, 8, 7), decimal("2.50")},
            {null(), null(), null(), null(), null()}};
  ShDateTime now;
  SHDTNOW(&now);
  std::string f = saved("dbase3", t, 0);
  // The header is 33 bytes plus 32 for each of the five fields. A text of width 0 gets 255
  // characters, and the width of 99 given for the time is ignored in favour of 8.
  const size_t header = 33 + 32 * 5, record = 1 + 255 + 16 + 8 + 8 + 16;
  ASSERT_EQ(f.size(), header + 2 * record + 1);
  EXPECT_EQ(f.substr(0, 12), std::string("\x03") + char(now.year) + char(now.month + 1) + char(now.day) +
                                 le32(2) + le16(header) + le16(record));
  EXPECT_EQ(f.substr(12, 20), std::string(20, '\0'));
  // Builds a 32-byte descriptor: the name from byte 0, the type at 11, the width at 16 and zeros
  // elsewhere. The width fills one byte, which is why 255 is the widest field.
  auto field = [](const char* name, char type, int width) {
    std::string d(32, '\0');
    memcpy(&d[0], name, strlen(name));
    d[11] = type;
    d[16] = char(width);
    return d;
  };
  EXPECT_EQ(f.substr(32, 160), field("NAME", 'C', 255) + field("AMOUNT", 'N', 16) + field("DAY", 'D', 8) +
                                   field("AT", 'C', 8) + field("DEC", 'N', 16));
  EXPECT_EQ(f[header - 1], '\x0D');
  EXPECT_EQ(f.substr(header, record),
            " x" + std::string(254, ' ') + std::string(13, ' ') + "3.5" + "20240305" + "09:08:07" +
                std::string(13, ' ') + "2.5");
  // The null text is 255 blanks and the null double a right-aligned 0. The next 16 blanks are the
  // null date and the null time, eight each, and the null decimal is written as 0.0.
  EXPECT_EQ(f.substr(header + record, record),
            " " + std::string(255, ' ') + std::string(15, ' ') + "0" + std::string(16, ' ') +
                std::string(13, ' ') + "0.0");
  EXPECT_EQ(f.back(), '\x1A');
}

TEST_F(OsSave, DbaseLimitsAtBeginAndColumn) {
  struct Case {
    const char* fmt;
    uint32_t rows;
    uint16_t columns;
    bool ok;
  } cases[] = {{"dbase2", 65535, 32, true},  {"dbase2", 65536, 1, false}, {"dbase2", 70000, 1, false},
               {"dbase2", 1, 33, false},     {"dbase3", 1000000000, 128, true},
               {"dbase3", 1000000001, 1, false}, {"dbase3", 1, 129, false}};
  for (const Case& c : cases) {
    std::string p = path("limit.dbf");
    OsSaveWriter* w = format(c.fmt).begin(ctx_, 0, p.c_str(), c.rows, c.columns, 0);
    EXPECT_EQ(w != nullptr, c.ok) << c.fmt << " " << c.rows << " " << c.columns;
    EXPECT_EQ(std::filesystem::exists(p), c.ok);
    // A writer that was made must be ended even without columns. The file is then removed so that
    // the existence check of the next case starts afresh.
    if (w) format(c.fmt).end(w);
    std::filesystem::remove(p);
  }
  // dBASE II holds 1000 bytes of fields, dBASE III 4000.
  OsSaveWriter* w = OSSAVEDBASE2BEGIN(ctx_, 0, path("w.db2").c_str(), 1, 5, 0);
  ASSERT_NE(w, nullptr);
  // Three fields of 255 take 765 bytes, so another 236 would make 1001, one over the limit. The
  // refusal also makes the END below answer 0.
  for (int k = 0; k < 3; ++k) EXPECT_EQ(OSSAVEDBASE2COLUMN(w, "t", 255, OSSAVE_TYPE_TEXT), 1);
  EXPECT_EQ(OSSAVEDBASE2COLUMN(w, "u", 236, OSSAVE_TYPE_TEXT), 0);
  EXPECT_EQ(OSSAVEDBASE2END(w), 0);
  w = OSSAVEDBASE3BEGIN(ctx_, 0, path("w.dbf").c_str(), 1, 16, 0);
  ASSERT_NE(w, nullptr);
  for (int k = 0; k < 15; ++k) EXPECT_EQ(OSSAVEDBASE3COLUMN(w, "t", 0, OSSAVE_TYPE_TEXT), 1);  // 3825
  // 3825 + 175 is exactly 4000 and is accepted, so the blank in front of each record doesn't count
  // towards the limit.
  EXPECT_EQ(OSSAVEDBASE3COLUMN(w, "u", 175, OSSAVE_TYPE_TEXT), 1);                           // 4000
  EXPECT_EQ(OSSAVEDBASE3ITEM(w, "x"), 1);
}

TEST_F(OsSave, DbaseRecordCountIsWhatWasWritten) {
  Table t;
  t.columns = {{"n", 3, OSSAVE_TYPE_TEXT}};
  t.rows = {{text("a")}, {text("b")}};
  for (const char* fmt : {"dbase2", "dbase3"}) {
    std::string p = path(std::string("count.") + fmt);
    OsSaveWriter* w = format(fmt).begin(ctx_, 0, p.c_str(), 9, 1, 0);  // the caller says 9
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(format(fmt).column(w, "n", 3, OSSAVE_TYPE_TEXT), 1);
    EXPECT_EQ(format(fmt).item(w, "a"), 1);
    EXPECT_EQ(format(fmt).item(w, "b"), 1);
    EXPECT_EQ(format(fmt).end(w), 1);
    std::string f = read_file(p);
    // The sixth character of the format name tells the two apart. dBASE II keeps its count in 16
    // bits at offset 1, dBASE III in 32 bits at offset 4.
    if (fmt[5] == '2') {
      EXPECT_EQ(f.substr(1, 2), le16(2));
    } else {
      EXPECT_EQ(f.substr(4, 4), le32(2));
    }
    // Two records of four bytes, a blank and a three-character field each, followed by the end
    // mark. Nothing is added for the seven rows that were declared but never came.
    EXPECT_EQ(f.substr(f.size() - 9), " a   b  \x1A");
  }
}

// A text that already fits is kept as it is, even 1.0E+20. A longer one is rounded to as many
// digits as the width allows: 1234567890.123456 has 17 characters and becomes 1234567890.12346.
// When rounding carries into another digit, as in 9999999999999999.9, or when the whole part is
// too long, the exponent form is used, without trailing zeros in its mantissa.
TEST_F(OsSave, NumbersThatDoNotFitTheirFieldAreRoundedNeverCut) {
  struct Case {
    const char* text;
    const char* field;
  } cases[] = {
      {"3.5", "3.5"},
      {"1234567890.123456", "1234567890.12346"},
      {"-1234567890.123456", "-1234567890.1235"},
      {"9999999999999999.9", "1E+16"},
      {"-1.234567890123456E+100", "-1.23456789E+100"},
      {"0.00000000000012345678", "1.2345678E-13"},
      {"123456789012345678901234567890", "1.2345678901E+29"},
      {"99999999999999999", "1E+17"},
      {"1.0E+20", "1.0E+20"},
  };
  for (const Case& c : cases) {
    char out[17];
    EXPECT_TRUE(ossave_fit_number(c.text, 16, out)) << c.text;
    EXPECT_STREQ(out, c.field) << c.text;
    EXPECT_LE(strlen(out), 16u);
  }
  // Three characters and the NUL. Even one digit with this exponent, -2E+100, needs seven, so the
  // call fails and fills the field with stars rather than leave part of a number.
  char out[4];
  EXPECT_FALSE(ossave_fit_number("-1.5E+100", 3, out));
  EXPECT_STREQ(out, "***");
  // Through the writer: a decimal of 30 digits in a 16-character field.
  Table t;
  t.columns = {{"d", 0, OSSAVE_TYPE_DECIMAL}, {"v", 0, OSSAVE_TYPE_DOUBLE}};
  t.rows = {{decimal("123456789012345678901234567890"), number(-1.25e-300)}};
  std::string f = saved("dbase3", t, 0);
  // The decimal fills its 16 characters exactly, so no padding comes before it, and the double
  // needs six blanks.
  EXPECT_EQ(f.substr(33 + 64, 33), " " + std::string(0, ' ') + "1.2345678901E+29" + "      -1.25E-300");
  // DIF numbers hold 16 characters, the text writers' 30.
  t.rows = {{decimal("-123456789012345678901234567890.125"), number(-1.234567890123456e100)}};
  EXPECT_NE(saved("dif", t, 0).find("0,-1.23456789E+29\r\nV\r\n0,-1.23456789E+100\r\n"),
            std::string::npos);
  // The same decimal keeps 24 digits here: sign, point and E+29 take six of the 30 characters. The
  // double's text has 23 characters and stays whole.
  EXPECT_EQ(saved("csv", t, 0), "-1.23456789012345678901235E+29,-1.234567890123456E+100\r\n");
}

// ---- DIF ----

TEST_F(OsSave, DifFile) {
  // The title is the path as it was given to BEGIN, and the labels are written although the option
  // for names is off. VECTORS counts the columns and TUPLES the rows. Each row begins with BOT;
  // its texts follow a 1,0 line and its numbers a 0,value line. In the second row the line break
  // turns into one blank and the null number into 0.
  EXPECT_EQ(saved("dif", small(), 0, "s.dif"),
            "TABLE\r\n0,1\r\n\"" + path("s.dif") +
                "\"\r\nVECTORS\r\n0,2\r\n\"\"\r\nTUPLES\r\n0,3\r\n\"\"\r\n"
                "LABEL\r\n1,1\r\n\"Item\"\r\nLABEL\r\n2,1\r\n\"Qty\"\r\nDATA\r\n0,0\r\n\"\"\r\n"
                "-1,0\r\nBOT\r\n1,0\r\n\"pen\"\r\n0,2.5\r\nV\r\n"
                "-1,0\r\nBOT\r\n1,0\r\n\"a;\"\"b\"\" c\"\r\n0,0\r\nV\r\n"
                "-1,0\r\nBOT\r\n1,0\r\n\"\"\r\n0,-7\r\nV\r\n"
                "-1,0\r\nEOD\r\n");
}

// ---- SYLK ----

TEST_F(OsSave, SylkFile) {
  // With names in row 1 the data starts at Y2. Y is written for the first cell of a row and left
  // out for the next one. Inside a text a semicolon and a double quote are each doubled, and CR LF
  // becomes an escape sequence, since a real line break would end the record.
  const std::string body =
      "C;Y2;X1;K\"pen\"\r\nC;X2;K2.5\r\n"
      "C;Y3;X1;K\"a;;\"\"b\"\"\x1B :c\"\r\nC;X2;K0\r\n"
      "C;Y4;X1;K\"\"\r\nC;X2;K-7\r\nE\r\n";
  EXPECT_EQ(saved("sylk", small(), OSSAVE_OPT_NAMES),
            "ID;PKV\r\nB;Y3;X2\r\nC;Y1;X1;K\"Item\"\r\nC;X2;K\"Qty\"\r\n" + body);
  // Without names the data starts in row 1.
  std::string plain = saved("sylk", small(), 0);
  // Thirty characters reach just past pen: 8 for the ID line, 9 for the B line and 13 of the first
  // cell.
  EXPECT_EQ(plain.substr(0, 30), "ID;PKV\r\nB;Y3;X2\r\nC;Y1;X1;K\"pen");
}

// ---- Excel (BIFF2) ----

TEST_F(OsSave, ExcelFile) {
  // Each record is a 16-bit type, a 16-bit payload length and the payload.
  const std::string bof = le16(9) + le16(4) + le16(2) + le16(16);
  auto label = [](int row, int col, const std::string& s) {
    // The payload is row, column, three attribute bytes, a length byte and the text, hence 8 plus
    // the text. The single length byte is what limits a text to 255 characters.
    return le16(4) + le16(8 + s.size()) + le16(row) + le16(col) + std::string(3, '\0') + char(s.size()) + s;
  };
  auto num = [](int row, int col, double v) {
    return le16(3) + le16(15) + le16(row) + le16(col) + std::string(3, '\0') + dbl(v);
  };
  const std::string eof = le16(10) + le16(0);
  // With names: the names in row 0, the data from row 1, DIMENSIONS holding
  // the four rows written; the null cell absent.
  EXPECT_EQ(saved("excel", small(), OSSAVE_OPT_NAMES),
            bof + le16(0) + le16(8) + le16(0) + le16(4) + le16(0) + le16(2) + label(0, 0, "Item") +
                label(0, 1, "Qty") + label(1, 0, "pen") + num(1, 1, 2.5) + label(2, 0, "a;\"b\"\r\nc") +
                num(3, 1, -7) + eof);
  // Without names the first data row is row 0; a decimal is a double; a
  // text is cut to 255 characters.
  Table t;
  t.columns = {{"d", 2, OSSAVE_TYPE_DECIMAL}, {"s", 0, OSSAVE_TYPE_TEXT}};
  std::string long_text(300, 'x');
  t.rows = {{decimal("-12.75"), text(long_text.c_str())}};
  EXPECT_EQ(saved("excel", t, 0), bof + le16(0) + le16(8) + le16(0) + le16(1) + le16(0) + le16(2) +
                                      num(0, 0, -12.75) + label(0, 1, std::string(255, 'x')) + eof);
}

// ---- WKS ----

TEST_F(OsSave, WksFile) {
  // Records have the same type and length prefix as in the Excel file, but a cell gives its column
  // before its row.
  const std::string bof = le16(0) + le16(2) + le16(0x0406);
  auto label = [](int row, int col, const std::string& s) {
    // The 7 bytes besides the text are the format byte, column, row, the leading apostrophe and
    // the closing NUL. That NUL needs the counted constructor, because appending the literal "\0"
    // would add nothing.
    return le16(15) + le16(s.size() + 7) + "\x71" + le16(col) + le16(row) + "'" + s + std::string(1, '\0');
  };
  auto num = [](int row, int col, double v) { return le16(14) + le16(13) + "\x71" + le16(col) + le16(row) + dbl(v); };
  const std::string eof = le16(1) + le16(0);
  EXPECT_EQ(saved("wks", small(), OSSAVE_OPT_NAMES),
            bof + le16(6) + le16(8) + le16(0) + le16(0) + le16(2) + le16(4) + label(0, 0, "Item") +
                label(0, 1, "Qty") + label(1, 0, "pen") + num(1, 1, 2.5) + label(2, 0, "a;\"b\"\r\nc") +
                num(3, 1, -7) + eof);
  Table t;
  t.columns = {{"s", 0, OSSAVE_TYPE_TEXT}, {"d", 2, OSSAVE_TYPE_DECIMAL}, {"day", 0, OSSAVE_TYPE_DATE}};
  std::string long_text(300, 'y');
  t.rows = {{text(long_text.c_str()), decimal("0.5"), when(2024, 12, 24)}};
  // A text is cut to 239 characters here, which makes a payload of 246 bytes. The date column
  // comes out as a label holding the display text, not as a number.
  EXPECT_EQ(saved("wks", t, 0), bof + le16(6) + le16(8) + le16(0) + le16(0) + le16(3) + le16(1) +
                                    label(0, 0, std::string(239, 'y')) + num(0, 1, 0.5) +
                                    label(0, 2, "12/24/24") + eof);
}

TEST_F(OsSave, SheetsRefuseRowsTheirRowNumbersCannotHold) {
  for (const char* fmt : {"excel", "wks"}) {
    std::string p = path(std::string("rows.") + fmt);
    // The name row counts too: 65535 rows and the names make 65536, one more than a sheet may
    // hold, while the 65534 tried further down still fit.
    OsSaveWriter* w = format(fmt).begin(ctx_, 0, p.c_str(), 65535, 1, OSSAVE_OPT_NAMES);
    EXPECT_EQ(w, nullptr) << fmt;
    EXPECT_FALSE(std::filesystem::exists(p));
    w = format(fmt).begin(ctx_, 0, p.c_str(), 65536, 1, 0);
    EXPECT_EQ(w, nullptr) << fmt;
    w = format(fmt).begin(ctx_, 0, p.c_str(), 65534, 1, OSSAVE_OPT_NAMES);
    ASSERT_NE(w, nullptr) << fmt;
    EXPECT_EQ(format(fmt).end(w), 0);  // its column never came
    // A caller that writes more rows than it declared is stopped at the last
    // row number.
    w = format(fmt).begin(ctx_, 0, p.c_str(), 1, 1, 0);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(format(fmt).column(w, "n", 0, OSSAVE_TYPE_DOUBLE), 1);
    double v = 1;
    // With one column each item is a whole row, so 65535 calls fill the sheet although a single
    // row was declared. The next item is refused, yet END still answers 1, unlike after a call out
    // of order.
    for (int k = 0; k < 65535; ++k) ASSERT_EQ(format(fmt).item(w, &v), 1) << k;
    EXPECT_EQ(format(fmt).item(w, &v), 0);
    EXPECT_EQ(format(fmt).end(w), 1);
    std::string f = read_file(p);
    // The row count in the range record must be the number written, not the 1 declared. It lies at
    // 14 in the Excel file (8 for the first record, 4 for the prefix, 2 for the first row) and at
    // 16 in the WKS file (6, 4, and 6 for the first column, first row and column count).
    EXPECT_EQ(f.substr(fmt[0] == 'e' ? 14 : 16, 2), le16(65535));
  }
}

// ---- calling order and failures ----

TEST_F(OsSave, CallingOrderIsChecked) {
  for (const Format& f : formats()) {
    SCOPED_TRACE(f.name);
    std::string p = path(std::string("order.") + f.name);
    // An ITEM before the columns, a COLUMN too many.
    OsSaveWriter* w = f.begin(ctx_, 0, p.c_str(), 1, 2, OSSAVE_OPT_NAMES);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(f.item(w, "early"), 0);
    EXPECT_EQ(f.column(w, "a", 4, OSSAVE_TYPE_TEXT), 1);
    EXPECT_EQ(f.item(w, "early"), 0);
    EXPECT_EQ(f.column(w, "b", 4, OSSAVE_TYPE_TEXT), 1);
    EXPECT_EQ(f.column(w, "c", 4, OSSAVE_TYPE_TEXT), 0);
    EXPECT_EQ(f.item(w, "x"), 1);
    EXPECT_EQ(f.item(w, "y"), 1);
    // The row itself is complete, so the 0 comes from the refused calls before it: the writer
    // remembers them until END.
    EXPECT_EQ(f.end(w), 0);  // the order was broken on the way
    // A table without columns takes no items; its END is clean.
    w = f.begin(ctx_, 0, p.c_str(), 0, 0, 0);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(f.column(w, "a", 4, OSSAVE_TYPE_TEXT), 0);
    EXPECT_EQ(f.item(w, "x"), 0);
    // Again 0 because of the two refused calls. Without them a table of no columns ends well, as
    // EmptyTableOfNoColumns shows.
    EXPECT_EQ(f.end(w), 0);
    // END in the middle of a row completes it with nulls and answers 0.
    w = f.begin(ctx_, 0, p.c_str(), 1, 2, 0);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(f.column(w, "a", 4, OSSAVE_TYPE_TEXT), 1);
    EXPECT_EQ(f.column(w, "b", 4, OSSAVE_TYPE_TEXT), 1);
    EXPECT_EQ(f.item(w, "x"), 1);
    EXPECT_EQ(f.end(w), 0);
    // Null writers.
    EXPECT_EQ(f.column(nullptr, "a", 1, OSSAVE_TYPE_TEXT), 0);
    EXPECT_EQ(f.item(nullptr, "x"), 0);
    EXPECT_EQ(f.end(nullptr), 0);
  }
  // The filled row keeps a record-based file whole.
  std::string p = path("half.dbf");
  OsSaveWriter* w = OSSAVEDBASE3BEGIN(ctx_, 0, p.c_str(), 1, 2, 0);
  OSSAVEDBASE3COLUMN(w, "a", 2, OSSAVE_TYPE_TEXT);
  OSSAVEDBASE3COLUMN(w, "b", 2, OSSAVE_TYPE_TEXT);
  OSSAVEDBASE3ITEM(w, "x");
  EXPECT_EQ(OSSAVEDBASE3END(w), 0);
  std::string f = read_file(p);
  // The record is five bytes, a blank and two fields of two characters, the second filled with
  // blanks by END. Without that filling the file would end inside a record that the header counts.
  EXPECT_EQ(f.substr(f.size() - 6), " x   \x1A");
  EXPECT_EQ(f.substr(4, 4), le32(1));
}

TEST_F(OsSave, ColumnsOfNoKnownTypeNeverReadTheirValue) {
  // One byte and no NUL: reading it as a text would run past the block.
  std::unique_ptr<char[]> odd(new char[1]);
  odd[0] = '\x7f';
  for (const Format& f : formats()) {
    std::string p = path(std::string("odd.") + f.name);
    OsSaveWriter* w = f.begin(ctx_, 0, p.c_str(), 1, 2, 0);
    ASSERT_NE(w, nullptr) << f.name;
    EXPECT_EQ(f.column(w, "odd", 4, 0x0109), 1) << f.name;  // type 9 (the high byte is ignored)
    EXPECT_EQ(f.column(w, "t", 4, 0x0101), 1) << f.name;    // text
    // The item is accepted and takes its place in the row, so the text after it still lands in its
    // own column and END answers 1.
    EXPECT_EQ(f.item(w, odd.get()), 1) << f.name;
    EXPECT_EQ(f.item(w, "ok"), 1) << f.name;
    EXPECT_EQ(f.end(w), 1) << f.name;
    if (*f.extension) {
      // The byte 0x7f occurs in none of the expected headers or texts, so finding it would mean
      // that the value had been read.
      EXPECT_EQ(read_file(p).find('\x7f'), std::string::npos) << f.name;
    }
  }
}

TEST_F(OsSave, EmptyTableOfNoColumns) {
  Table t;
  EXPECT_EQ(saved("dbase3", t, 0).size(), 34u);  // header, 0x0D, 0x1A: END answers 1
  EXPECT_EQ(saved("dbase2", t, 0).size(), 522u);
  EXPECT_EQ(saved("dif", t, 0, "e.dif").substr(0, 5), "TABLE");
}

TEST_F(OsSave, FileThatCannotBeCreated) {
  // The clipboard is left out because its BEGIN ignores the path and would succeed.
  for (const Format& f : formats()) {
    if (!*f.extension) continue;
    EXPECT_EQ(f.begin(ctx_, 0, path("no/such/dir/t.x").c_str(), 1, 1, 0), nullptr) << f.name;
    EXPECT_EQ(f.begin(ctx_, 0, nullptr, 1, 1, 0), nullptr) << f.name;
  }
}

TEST_F(OsSave, WriteFailureIsReported) {
  for (const Format& f : formats()) {
    if (!*f.extension) continue;
    SCOPED_TRACE(f.name);
    std::string p = path(std::string("fail.") + f.name);
    OsSaveWriter* w = f.begin(ctx_, 0, p.c_str(), 1, 1, 0);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(f.column(w, "a", 10, OSSAVE_TYPE_TEXT), 1);
    // Closing the handle directly leaves the writer unaware, so the failure shows when buffered
    // bytes are next written out.
    _lclose(w->output.file.handle);  // the device goes away under the writer
    std::string big(200, 'z');
    int16_t last = 1;
    // The loop has to offer more than the buffer holds. Even the dBASE formats, which store 11
    // bytes of each text, reach 55,000 bytes. It stops at the first refusal, after which items
    // must go on failing and END must answer 0.
    for (int k = 0; k < 5000 && last; ++k) last = f.item(w, big.c_str());
    EXPECT_EQ(last, 0);  // the buffer's first write failed
    EXPECT_EQ(f.item(w, "more"), 0);
    EXPECT_EQ(f.end(w), 0);
  }
  // Every END freed its writer.
  StgStat st;
  // END must release the writer after a failed write too. The count covers the whole context, so
  // one writer left behind by any format in the loop shows here.
  KVSTG_STAT(ctx_, &st);
  EXPECT_EQ(st.live_blocks, 0u);
}

TEST_F(OsSave, WritersFreeEverythingTheyAllocate) {
  for (const Format& f : formats()) {
    std::string p = path(std::string("free.") + f.name);
    // Includes the clipboard, which ignores the path. The sample has a column of each type and
    // nulls, so the buffers used for each kind of value are covered by the count below.
    EXPECT_TRUE(save(f, ctx_, p, sample(), OSSAVE_OPT_NAMES)) << f.name;
  }
  StgStat st;
  KVSTG_STAT(ctx_, &st);
  EXPECT_EQ(st.live_blocks, 0u);
}

}  // namespace
