// SQL logic test files: reading records, printing and sorting values, the
// MD5 of a result.
#include "slt.h"

#include <ctype.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <sstream>

namespace slt {

namespace {

// A line's own '\r' is dropped before its '\n', so CRLF files read like LF ones. Empty lines are
// kept because parse_file ends records on them: "a\r\n\nb" gives "a", "" and "b". A final '\n'
// adds no empty line.
std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::string cur;
  for (char c : text) {
    if (c == '\n') {
      if (!cur.empty() && cur.back() == '\r') cur.pop_back();
      lines.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) lines.push_back(cur);
  return lines;
}

std::vector<std::string> words(const std::string& line) {
  std::vector<std::string> out;
  std::istringstream in(line);
  std::string w;
  while (in >> w) out.push_back(w);
  return out;
}

bool blank(const std::string& line) { return line.find_first_not_of(" \t") == std::string::npos; }

}  // namespace

// Works as one forward scan with i as the cursor. Records are appended to `out` as they are
// completed, so after a false return `out` still holds the ones before the bad line, and `error`
// names that line counted from 1.
bool parse_file(const std::string& text, std::vector<Record>* out, std::string* error) {
  std::vector<std::string> lines = split_lines(text);
  size_t i = 0, n = lines.size();
  auto fail = [&](size_t at, const std::string& why) {
    *error = "line " + std::to_string(at + 1) + ": " + why;
    return false;
  };
  std::string comment;
  while (i < n) {
    if (blank(lines[i])) {
      i++;
      continue;
    }
    // A '#' counts only in the first column and only between records; within a record's SQL or
    // results the line is taken as it stands.
    if (lines[i][0] == '#') {
      comment += lines[i++] + "\n";
      continue;
    }
    Record r;
    r.comment = comment;
    comment.clear();
    // Taken before the conditions are read, so a record with skipif or onlyif lines is located by
    // the first of them.
    r.line = (int)i + 1;
    // Conditions, then the record's own first line.
    for (;;) {
      std::vector<std::string> w = words(lines[i]);
      if (w[0] != "skipif" && w[0] != "onlyif") break;
      if (w.size() < 2) return fail(i, "skipif and onlyif name an engine");
      r.conditions.push_back({w[0] == "onlyif", w[1]});
      // The cursor has already moved on here, hence i - 1 to report the condition's line.
      // Conditions may be stacked, but a blank line between them and their record is an error.
      if (++i >= n || blank(lines[i])) return fail(i - 1, "a condition without its record");
    }
    std::vector<std::string> w = words(lines[i]);
    if (w[0] == "halt") {
      r.kind = RecordKind::Halt;
      out->push_back(r);
      i++;
      continue;
    }
    if (w[0] == "hash-threshold") {
      if (w.size() < 2) return fail(i, "hash-threshold needs a number");
      r.kind = RecordKind::HashThreshold;
      // A word that is not a number gives 0, which record_text takes as no limit when passed as
      // its threshold.
      r.threshold = atoi(w[1].c_str());
      out->push_back(r);
      i++;
      continue;
    }
    if (w[0] == "statement") {
      if (w.size() < 2 || (w[1] != "ok" && w[1] != "error")) return fail(i, "statement ok or statement error");
      r.kind = RecordKind::Statement;
      r.expect_error = w[1] == "error";
    } else if (w[0] == "query") {
      if (w.size() < 2) return fail(i, "a query needs its type letters");
      r.kind = RecordKind::Query;
      r.types = w[1];
      for (char c : r.types)
        if (c != 'T' && c != 'I' && c != 'R') return fail(i, "type letters are T, I and R");
      if (w.size() > 2) r.sort = w[2];
      if (r.sort != "nosort" && r.sort != "rowsort" && r.sort != "valuesort")
        return fail(i, "the sort mode is nosort, rowsort or valuesort");
      if (w.size() > 3) r.label = w[3];
    } else {
      return fail(i, "unknown record \"" + w[0] + "\"");
    }
    i++;
    r.sql_line = (int)i + 1;
    std::string sql;
    // Line breaks inside the SQL are kept. Only a line that is exactly "----" starts the results;
    // with a trailing blank it would be read as SQL.
    while (i < n && !blank(lines[i]) && lines[i] != "----") {
      if (!sql.empty()) sql += '\n';
      sql += lines[i++];
    }
    if (sql.empty()) return fail(i, "a record without its SQL");
    r.sql = sql;
    if (i < n && lines[i] == "----") {
      if (r.kind != RecordKind::Query) return fail(i, "a statement has no results");
      i++;
      std::vector<std::string> got;
      while (i < n && !blank(lines[i])) got.push_back(lines[i++]);
      // "N values hashing to H" alone stands for the values.
      if (got.size() == 1) {
        std::vector<std::string> hw = words(got[0]);
        if (hw.size() == 5 && hw[1] == "values" && hw[2] == "hashing" && hw[3] == "to") {
          r.hashed = true;
          r.hash_count = strtoul(hw[0].c_str(), nullptr, 10);
          r.hash = hw[4];
          got.clear();
        }
      }
      r.expected = got;
    }
    out->push_back(r);
  }
  return true;
}

// All conditions must hold. With the engine "ozsql", "skipif sqlite" has only = false and same =
// false, so the record runs; "onlyif sqlite" has only = true and same = false, so it does not. A
// record without conditions applies everywhere.
bool record_applies(const Record& r, const std::string& engine) {
  for (const Condition& c : r.conditions) {
    bool same = c.engine == engine;
    if (c.only != same) return false;
  }
  return true;
}

std::string format_value(const Value& v, char type) {
  if (v.null) return "NULL";
  char buf[64];
  switch (type) {
    case 'I': {
      const char* p = v.text.c_str();
      char* end = nullptr;
      // Text that does not start with a number gives 0, and anything after the leading digits is
      // ignored unless it is a fraction or an exponent.
      long long whole = strtoll(p, &end, 10);
      // A number with a fraction or an exponent is cut toward zero.
      if (end && (*end == '.' || *end == 'e' || *end == 'E')) {
        // Read again as a double because strtoll stops too early: "1.5e3" gives 1 there but 1500
        // here. The 9.2e18 bound keeps the cast within long long, where overflow would be
        // undefined; beyond it the integer prefix stays.
        double d = strtod(p, nullptr);
        if (std::isfinite(d) && fabs(d) < 9.2e18) whole = (long long)d;
      }
      snprintf(buf, sizeof buf, "%lld", whole);
      return buf;
    }
    case 'R': {
      double d = strtod(v.text.c_str(), nullptr);
      snprintf(buf, sizeof buf, "%.3f", d);
      // At most 16 significant digits are printed; the places past them are 0.
      char e[40];
      // One digit before the point and 15 after make the 16 significant digits, and the exponent
      // tells where the point belongs.
      snprintf(e, sizeof e, "%.15e", d);
      const char* x = strchr(e, 'e');
      int exponent = x ? atoi(x + 1) : 0;
      // Up to exponent 12 there are at most 13 whole digits plus 3 decimals, which is 16, so
      // "%.3f" is already within the limit. Infinities and NaN have no 'e' and return here too, so
      // x is not null below.
      if (!std::isfinite(d) || exponent < 13) return buf;
      std::string digits;
      for (const char* p = e; p < x; p++)
        if (isdigit((unsigned char)*p)) digits += *p;
      std::string out = d < 0 ? "-" : "";
      // Example: 12345678901234.567 has exponent 13 and the digits 1234567890123457. The first 14
      // go before the point, the last two after it, and a 0 fills the third place:
      // 12345678901234.570.
      for (int i = 0; i <= exponent; i++) out += i < (int)digits.size() ? digits[i] : '0';
      out += '.';
      for (int i = exponent + 1; i < exponent + 4; i++) out += i < (int)digits.size() ? digits[i] : '0';
      return out;
    }
    default:
      // An empty string needs a visible form, since an empty line would end the expected values in
      // the file.
      return v.text.empty() ? "(empty)" : v.text;
  }
}

// Formats first and sorts afterwards, so the order is that of the printed text, not of numbers.
// Rows (9, a) and (10, b) give 10, b, 9, a under rowsort and 10, 9, a, b under valuesort. Columns
// beyond `types` print as text.
std::vector<std::string> printed_values(const std::vector<Row>& rows, const std::string& types,
                                        const std::string& sort) {
  std::vector<std::vector<std::string>> printed;
  for (const Row& row : rows) {
    std::vector<std::string> p;
    for (size_t c = 0; c < row.size(); c++) p.push_back(format_value(row[c], c < types.size() ? types[c] : 'T'));
    printed.push_back(p);
  }
  if (sort == "rowsort") std::sort(printed.begin(), printed.end());
  std::vector<std::string> out;
  for (const auto& p : printed) out.insert(out.end(), p.begin(), p.end());
  if (sort == "valuesort") std::sort(out.begin(), out.end());
  return out;
}

// ---- MD5 (RFC 1321) ----------------------------------------------------------------

namespace {

const uint32_t kShift[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                             5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                             4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                             6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};

// c must be 1 to 31, as a shift by 32 is undefined; kShift stays within 4 to 23.
uint32_t rotl(uint32_t x, uint32_t c) { return (x << c) | (x >> (32 - c)); }

}  // namespace

std::string md5_hex(const std::string& bytes) {
  uint32_t k[64];
  // The step constants are computed rather than listed: the whole part of |sin(i + 1)| times 2^32,
  // with the angle in radians.
  for (int i = 0; i < 64; i++) k[i] = (uint32_t)(fabs(sin((double)(i + 1))) * 4294967296.0);
  uint32_t h[4] = {0x67452301u, 0xefcdab89u, 0x98badcfeu, 0x10325476u};
  std::string m = bytes;
  uint64_t bits = (uint64_t)bytes.size() * 8;
  // The length was taken above, before padding changes it. A 3-byte message gets 0x80, 52 zeros
  // and 8 length bytes, one block of 64; a 56-byte one has no room left for the length and grows
  // to 128.
  m += (char)0x80;
  while (m.size() % 64 != 56) m += (char)0;
  for (int i = 0; i < 8; i++) m += (char)(bits >> (8 * i));
  for (size_t off = 0; off < m.size(); off += 64) {
    uint32_t w[16];
    for (int i = 0; i < 16; i++) {
      const unsigned char* p = reinterpret_cast<const unsigned char*>(m.data() + off + 4 * i);
      // Assembled byte by byte, lowest first, so the result does not depend on the host's byte
      // order. The cast keeps the top byte from being shifted into an int's sign bit.
      w[i] = p[0] | (p[1] << 8) | (p[2] << 16) | ((uint32_t)p[3] << 24);
    }
    uint32_t a = h[0], b = h[1], c = h[2], d = h[3];
    for (uint32_t i = 0; i < 64; i++) {
      uint32_t f, g;
      if (i < 16) {
        f = (b & c) | (~b & d);
        g = i;
      } else if (i < 32) {
        f = (d & b) | (~d & c);
        g = (5 * i + 1) % 16;
      } else if (i < 48) {
        f = b ^ c ^ d;
        g = (3 * i + 5) % 16;
      } else {
        f = c ^ (b | ~d);
        g = (7 * i) % 16;
      }
      // The order matters: d is saved before it is overwritten, and b is updated while a still
      // holds its old value.
      uint32_t t = d;
      d = c;
      c = b;
      b = b + rotl(a + f + k[i] + w[g], kShift[i]);
      a = t;
    }
    h[0] += a;
    h[1] += b;
    h[2] += c;
    h[3] += d;
  }
  static const char hex[] = "0123456789abcdef";
  std::string out;
  for (uint32_t v : h)
    for (int i = 0; i < 4; i++) {
      // Lowest byte first again: a word 0x67452301 prints as "01234567".
      unsigned char byte = (unsigned char)(v >> (8 * i));
      out += hex[byte >> 4];
      out += hex[byte & 15];
    }
  return out;
}

// Each value, the last included, is followed by a newline, so "12" and the pair "1", "2" hash
// differently. No values at all hash as the empty string.
std::string hash_values(const std::vector<std::string>& values) {
  std::string all;
  for (const std::string& v : values) all += v + "\n";
  return md5_hex(all);
}

// Checks the column count, then the values, then the label, and stops at the first mismatch. `why`
// is written only when the result is false.
bool check_query(const Record& r, const std::vector<Row>& rows, int threshold,
                 std::map<std::string, std::string>* labels, std::string* why) {
  // A result without rows passes this check whatever the record's types are.
  for (const Row& row : rows)
    if (row.size() != r.types.size()) {
      *why = "the query gives " + std::to_string(row.size()) + " columns, the record expects " +
             std::to_string(r.types.size());
      return false;
    }
  std::vector<std::string> got = printed_values(rows, r.types, r.sort);
  std::string hash = hash_values(got);
  if (r.hashed) {
    // The count is compared as well as the hash, and both are taken after the sort mode has been
    // applied.
    if (got.size() != r.hash_count || hash != r.hash) {
      *why = std::to_string(got.size()) + " values hashing to " + hash + ", expected " +
             std::to_string(r.hash_count) + " values hashing to " + r.hash;
      return false;
    }
  } else if (got != r.expected) {
    // The record's values are given in the order of its sort mode.
    std::ostringstream s;
    s << "got";
    for (size_t i = 0; i < got.size() && i < 12; i++) s << (i ? ", " : " ") << got[i];
    if (got.size() > 12) s << " ... (" << got.size() << " values)";
    if (got.empty()) s << " no values";
    s << "; expected";
    for (size_t i = 0; i < r.expected.size() && i < 12; i++) s << (i ? ", " : " ") << r.expected[i];
    if (r.expected.size() > 12) s << " ... (" << r.expected.size() << " values)";
    if (r.expected.empty()) s << " no values";
    *why = s.str();
    return false;
  }
  (void)threshold;
  // The first query to pass under a label stores its hash, and later ones must match it. The
  // caller has to hand in the same map for the whole run; a null map turns the check off.
  if (!r.label.empty() && labels) {
    auto it = labels->find(r.label);
    if (it == labels->end()) {
      (*labels)[r.label] = hash;
    } else if (it->second != hash) {
      *why = "label " + r.label + ": the result differs from the label's first query";
      return false;
    }
  }
  return true;
}

// Writes a record back in the form parse_file reads. No blank line follows the text, so the caller
// must add one before the next record.
std::string record_text(const Record& r, const std::vector<Row>* rows, int threshold, bool failed) {
  std::string out = r.comment;
  for (const Condition& c : r.conditions) out += std::string(c.only ? "onlyif " : "skipif ") + c.engine + "\n";
  switch (r.kind) {
    case RecordKind::Halt:
      return out + "halt\n";
    case RecordKind::HashThreshold:
      return out + "hash-threshold " + std::to_string(r.threshold) + "\n";
    case RecordKind::Statement:
      // The word comes from `failed` alone; r.expect_error plays no part.
      return out + (failed ? "statement error\n" : "statement ok\n") + r.sql + "\n";
    case RecordKind::Query:
      break;
  }
  out += "query " + r.types + " " + r.sort + (r.label.empty() ? "" : " " + r.label) + "\n" + r.sql + "\n----\n";
  if (!rows) {
    // A record that did not run keeps its expectation.
    if (failed) return out;
    if (r.hashed) return out + std::to_string(r.hash_count) + " values hashing to " + r.hash + "\n";
    for (const std::string& v : r.expected) out += v + "\n";
    return out;
  }
  std::vector<std::string> got = printed_values(*rows, r.types, r.sort);
  // The limit is the `threshold` argument, and it must be exceeded: with 8, eight values are
  // listed and nine are hashed. Zero or less lists them all.
  if (threshold > 0 && got.size() > (size_t)threshold) return out + std::to_string(got.size()) +
                                                             " values hashing to " + hash_values(got) + "\n";
  for (const std::string& v : got) out += v + "\n";
  return out;
}

}  // namespace slt
