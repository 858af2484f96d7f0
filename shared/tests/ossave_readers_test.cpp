// Save-as files read back by independent readers: the sample table (text,
// double, date, time, date-time and decimal, with nulls, texts holding ; " ,
// and a line break) saved in every file format, then read by Python's csv
// module, dbfread, xlrd, the sqlite3 shell and LibreOffice (one headless
// conversion to CSV for all of its formats).  The table below says what each
// reader must see.  A reader that is not installed skips its cases.
#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "env_setting.h"
#include "kvtest.h"
#include "kvutil/shintl.h"
#include "ossave_table.h"

using namespace ossavetest;

namespace {

using Rows = std::vector<std::vector<std::string>>;

struct Expected {
  const char* format;  // the writer
  const char* reader;  // csv, tsv, dbf, xls, sql, soffice
  const char* note;    // what does not survive, and why
  const char* rows;    // the reader's view: tab-separated cells, \N null,
                       // \r \n \t \\ escaped; numbers compare by value
};

// What Python's csv module reads from both separated formats.
const char kSeparatedView[] =
    "name\tamount\tborn\tat\tstamp\tprice\n"
    "plain\t3.5\t3/5/24\t10:30:15\t3/5/24 10:30:15:5\t12.25\n"
    "semi;colon\t-1234.125\t12/31/99\t23:59:59\t\t-0.5\n"
    "say \"hi\"\t\t\t\t2/3/01 04:05:06\t\n"
    "a,b\t42\t1/1/00\t00:00:00\t1/1/00 12:00:00\t7\n"
    "line\\r\\nbreak\t0.001\t\t\t\t\n"
    "\t1e20\t2/29/24\t08:05:03\t\t100\n";

// What LibreOffice reads from the two worksheet formats (it writes a line
// break as LF).
const char kSheetView[] =
    "name\tamount\tborn\tat\tstamp\tprice\n"
    "plain\t3.5\t3/5/24\t10:30:15\t3/5/24 10:30:15:5\t12.25\n"
    "semi;colon\t-1234.125\t12/31/99\t23:59:59\t\t-0.5\n"
    "say \"hi\"\t\t\t\t2/3/01 04:05:06\t\n"
    "a,b\t42\t1/1/00\t00:00:00\t1/1/00 12:00:00\t7\n"
    "line\\nbreak\t0.001\t\t\t\t\n"
    "\t1e20\t2/29/24\t08:05:03\t\t100\n";

// The reader's view of the sample table, format by format.  Dates are the
// [SHORTDATE] mask texts of the default settings (m/d/yy) wherever the format
// holds them as texts.
const Expected kExpected[] = {
    {"csv", "csv", "everything survives; a null is an empty field", kSeparatedView},
    {"text", "tsv", "everything survives; a null is an empty field", kSeparatedView},
    {"sql", "sql",
     "every value and null survives; the sqlite3 shell reads the script line by line and keeps "
     "only the LF of a CR LF inside a literal",
     "plain\t3.5\t2024-03-05\t10:30:15\t2024-03-05 10:30:15.5\t12.25\n"
     "semi;colon\t-1234.125\t1999-12-31\t23:59:59\t\\N\t-0.5\n"
     "say \"hi\"\t\\N\t\\N\t\\N\t2001-02-03 04:05:06\t\\N\n"
     "a,b\t42\t2000-01-01\t00:00:00\t2000-01-01 12:00:00\t7\n"
     "line\\nbreak\t0.001\t\\N\t\\N\t\\N\t\\N\n"
     "\\N\t1e20\t2024-02-29\t08:05:03\t\\N\t100\n"},
    {"dbase3", "dbf",
     "names are upper case; a date-time keeps its date; a null number is 0, a null text or "
     "time blanks (read as empty), a null date none",
     "plain\t3.5\t2024-03-05\t10:30:15\t2024-03-05\t12.25\n"
     "semi;colon\t-1234.125\t1999-12-31\t23:59:59\t\\N\t-0.5\n"
     "say \"hi\"\t0\t\\N\t\t2001-02-03\t0\n"
     "a,b\t42\t2000-01-01\t00:00:00\t2000-01-01\t7\n"
     "line\\r\\nbreak\t0.001\t\\N\t\t\\N\t0\n"
     "\t1e20\t2024-02-29\t08:05:03\t\\N\t100\n"
     "== fields\n"
     "NAME\tC\t20\nAMOUNT\tN\t16\nBORN\tD\t8\nAT\tC\t8\nSTAMP\tD\t8\nPRICE\tN\t16\n"},
    {"excel", "xls", "everything survives; dates are labels; a null cell is absent",
     "name\tamount\tborn\tat\tstamp\tprice\n"
     "plain\t3.5\t3/5/24\t10:30:15\t3/5/24 10:30:15:5\t12.25\n"
     "semi;colon\t-1234.125\t12/31/99\t23:59:59\t\\N\t-0.5\n"
     "say \"hi\"\t\\N\t\\N\t\\N\t2/3/01 04:05:06\t\\N\n"
     "a,b\t42\t1/1/00\t00:00:00\t1/1/00 12:00:00\t7\n"
     "line\\r\\nbreak\t0.001\t\\N\t\\N\t\\N\t\\N\n"
     "\\N\t1e20\t2/29/24\t08:05:03\t\\N\t100\n"},
    {"dbase3", "soffice",
     "as dbfread, and the first row describes the fields; dates show in LibreOffice's own form",
     "NAME,C,20\tAMOUNT,N,16,0\tBORN,D\tAT,C,8\tSTAMP,D\tPRICE,N,16,0\n"
     "plain\t3.5\t03/05/2024\t10:30:15\t03/05/2024\t12.25\n"
     "semi;colon\t-1234.125\t12/31/1999\t23:59:59\t\t-0.5\n"
     "say \"hi\"\t0\t\t\t02/03/2001\t0\n"
     "a,b\t42\t01/01/2000\t00:00:00\t01/01/2000\t7\n"
     "line\\nbreak\t0.001\t\t\t\t0\n"
     "\t1e20\t02/29/2024\t08:05:03\t\t100\n"},
    {"dif", "soffice",
     "the column labels are not read back; a line break is written as a blank (DIF cannot hold "
     "one); a null number is 0",
     "plain\t3.5\t3/5/24\t10:30:15\t3/5/24 10:30:15:5\t12.25\n"
     "semi;colon\t-1234.125\t12/31/99\t23:59:59\t\t-0.5\n"
     "say \"hi\"\t0\t\t\t2/3/01 04:05:06\t0\n"
     "a,b\t42\t1/1/00\t00:00:00\t1/1/00 12:00:00\t7\n"
     "line break\t0.001\t\t\t\t0\n"
     "\t1e20\t2/29/24\t08:05:03\t\t100\n"},
    {"sylk", "soffice",
     "a null number is 0; a double quote inside a text is written twice, and LibreOffice keeps "
     "both",
     "name\tamount\tborn\tat\tstamp\tprice\n"
     "plain\t3.5\t3/5/24\t10:30:15\t3/5/24 10:30:15:5\t12.25\n"
     "semi;colon\t-1234.125\t12/31/99\t23:59:59\t\t-0.5\n"
     "say \"\"hi\"\"\t0\t\t\t2/3/01 04:05:06\t0\n"
     "a,b\t42\t1/1/00\t00:00:00\t1/1/00 12:00:00\t7\n"
     "line\\nbreak\t0.001\t\t\t\t0\n"
     "\t1e20\t2/29/24\t08:05:03\t\t100\n"},
    {"excel", "soffice", "everything survives", kSheetView},
    {"wks", "soffice", "everything survives", kSheetView},
};

std::string unescape(const std::string& s) {
  if (s == "\\N") return "\x01null";
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\\' || i + 1 == s.size()) {
      out += s[i];
      continue;
    }
    char c = s[++i];
    out += c == 'n' ? '\n' : c == 'r' ? '\r' : c == 't' ? '\t' : c;
  }
  return out;
}

Rows parse(const std::string& text) {
  Rows rows;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    at = end + 1;
    std::vector<std::string> cells;
    size_t c = 0;
    while (true) {
      size_t tab = line.find('\t', c);
      cells.push_back(unescape(line.substr(c, tab == std::string::npos ? std::string::npos : tab - c)));
      if (tab == std::string::npos) break;
      c = tab + 1;
    }
    rows.push_back(cells);
  }
  return rows;
}

// Cells are the same text, or numbers of the same value ("1E+020", "1e20").
bool same_cell(const std::string& got, const std::string& want) {
  if (got == want) return true;
  char *e1, *e2;
  double a = strtod(got.c_str(), &e1), b = strtod(want.c_str(), &e2);
  return !got.empty() && !want.empty() && !*e1 && !*e2 && a == b;
}

struct Result {
  int status = -1;  // the script's exit status; 3: the reader is missing
  std::string out;
};

std::string python() { return access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3"; }

Result run_reader(const std::string& args) {
  std::filesystem::path script =
      std::filesystem::path(KV_SOURCE_FOLDER "/shared/tests") / "data" / "ossave_read.py";
  std::string cmd = python() + " '" + script.string() + "' " + args + " 2>/dev/null";
  Result r;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return r;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  int st = pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

std::string quoted(const std::string& s) { return "'" + s + "'"; }

class OsSaveReaders : public ::testing::TestWithParam<Expected> {
 protected:
  // Every format's file is made once, and LibreOffice converts its five in
  // one call.
  static void SetUpTestSuite() {
    dir_ = new kvtest::TempDir();
    windir_ = new EnvSetting("KV_WINDIR", dir_->file("windows"));
    std::filesystem::create_directory(dir_->file("windows"));
    KVUTIL_INTL();
    StgContext* ctx = KVSTG_BEGIN(0);
    for (const Format& f : formats()) {
      if (!*f.extension) continue;
      saved_[f.name] = save(f, ctx, file(f), sample(), OSSAVE_OPT_NAMES);
    }
    KVSTG_END(ctx);
    std::string args = "soffice " + quoted(dir_->file("profile")) + " " + quoted(dir_->file("lo"));
    for (const char* f : {"dbase3", "dif", "sylk", "excel", "wks"}) args += " " + quoted(file(format(f)));
    Result r = run_reader(args);
    soffice_status_ = r.status;
    std::string name;
    size_t at = 0;
    while (at < r.out.size()) {
      size_t end = r.out.find('\n', at);
      if (end == std::string::npos) end = r.out.size();
      std::string line = r.out.substr(at, end - at);
      at = end + 1;
      if (line.rfind("== ", 0) == 0) name = line.substr(3);
      else soffice_[name] += line + "\n";
    }
  }
  static void TearDownTestSuite() {
    delete windir_;
    delete dir_;
    KVUTIL_INTL();
  }
  static std::string file(const Format& f) { return dir_->file(std::string(f.name) + "." + f.extension); }

  static kvtest::TempDir* dir_;
  static EnvSetting* windir_;
  static std::map<std::string, bool> saved_;
  static std::map<std::string, std::string> soffice_;
  static int soffice_status_;
};

kvtest::TempDir* OsSaveReaders::dir_;
EnvSetting* OsSaveReaders::windir_;
std::map<std::string, bool> OsSaveReaders::saved_;
std::map<std::string, std::string> OsSaveReaders::soffice_;
int OsSaveReaders::soffice_status_;

TEST_P(OsSaveReaders, ReadBackAsTheTableSays) {
  const Expected& e = GetParam();
  const Format& f = format(e.format);
  ASSERT_TRUE(saved_[f.name]) << "saving " << f.name;
  std::string view;
  std::string reader = e.reader;
  if (reader == "soffice") {
    if (soffice_status_ == 3) GTEST_SKIP() << "LibreOffice (libreoffice-calc-nogui) is not installed";
    ASSERT_EQ(soffice_status_, 0) << "soffice failed";
    view = soffice_[f.name];
    if (view.rfind("!missing ", 0) == 0)
      GTEST_SKIP() << "LibreOffice cannot open this format without " << view.substr(9);
  } else {
    std::string args = reader + " " + quoted(file(f));
    if (reader == "sql") args += " " + quoted(f.name);  // the table is named after the file
    Result r = run_reader(args);
    if (r.status == 3) GTEST_SKIP() << "the reader for " << reader << " is not installed";
    ASSERT_EQ(r.status, 0) << "reader " << reader << " failed";
    view = r.out;
  }
  Rows got = parse(view), want = parse(e.rows);
  ASSERT_EQ(got.size(), want.size()) << e.note << "\n" << view;
  for (size_t r = 0; r < want.size(); ++r) {
    ASSERT_EQ(got[r].size(), want[r].size()) << "row " << r << "\n" << view;
    for (size_t c = 0; c < want[r].size(); ++c)
      EXPECT_TRUE(same_cell(got[r][c], want[r][c]))
          << "row " << r << " column " << c << ": got [" << got[r][c] << "] want [" << want[r][c]
          << "] (" << e.note << ")";
  }
}

INSTANTIATE_TEST_SUITE_P(OsSave, OsSaveReaders, ::testing::ValuesIn(kExpected),
                         [](const auto& info) {
                           return std::string(info.param.format) + "_" + info.param.reader;
                         });

// dBASE II: nothing here reads it; its bytes are checked in ossave_test.cpp.
// The clipboard's text is compared with the tab-separated file there too.

}  // namespace
