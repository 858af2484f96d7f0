// Display-format masks: the three mask compilers and the error texts
// (kvutil/shformat.h).
#include "kvutil/shformat.h"

#include <stdio.h>
#include <string.h>

#include "kvutil/shintl.h"
#include "win16/module.h"
#include "win16/profile.h"
#include "win16/resource.h"

namespace {

// ---- error texts: kvutil's strings 10 + code ----

const char kText0[] = "Format is valid.";
const char kText1[] = "Format too large.";
const char kText2[] = "Invalid color specified in format.";
const char kText3[] = "Too many sections specified in format.";
const char kText4[] = "Bad character in format.";
const char kText5[] = "Unknown key specified in format. e.g. [xxx] where xxx is unknown.";
const char kText6[] = "Too many periods found in format.";
const char kText7[] = "Unexpected end of format string.";
const char kText8[] = "Invalid format.";
const char kText9[] = "Month should be specified using m, mm, mmm or mmmm.";
const char kText10[] = "Day should be specified using d, dd, ddd or dddd.";
const char kText11[] = "Year should be specified using yy or yyyy.";
const char kText12[] = "Hour should be specified using h or hh.";
const char kText13[] = "Seconds should be specified using s or ss";
const char kText14[] = "Minutes should be specified using m or mm";
const char kText15[] = "Time should be specified using AM/PM, am/pm, a/p or A/P.";
const char kText16[] = "Microseconds allows up to nnnnnn.";

// The length is taken with sizeof less the NUL, so text must be a char array such as kText0; a
// pointer would yield the pointer's size instead.
#define SHF_STRING(id, text) {RT_STRING, MAKEINTRESOURCE(id), text, sizeof text - 1}
const W16Resource kErrorStrings[] = {
    SHF_STRING(10, kText0),  SHF_STRING(11, kText1),  SHF_STRING(12, kText2),
    SHF_STRING(13, kText3),  SHF_STRING(14, kText4),  SHF_STRING(15, kText5),
    SHF_STRING(16, kText6),  SHF_STRING(17, kText7),  SHF_STRING(18, kText8),
    SHF_STRING(19, kText9),  SHF_STRING(20, kText10), SHF_STRING(21, kText11),
    SHF_STRING(22, kText12), SHF_STRING(23, kText13), SHF_STRING(24, kText14),
    SHF_STRING(25, kText15), SHF_STRING(26, kText16),
};
#undef SHF_STRING

// Starts as a constant zero and is set by shformat_load, then handed to LoadString in
// SHFORMATERRORSTRING.
HINSTANCE g_strings_module = 0;

// The constructor attribute runs this at load time, before main in a linked program, so the error
// strings are registered before ordinary calls ask for one.
__attribute__((constructor)) void shformat_load() {
  g_strings_module = W16RegisterResources(reinterpret_cast<const void*>(&shformat_load),
                                          kErrorStrings,
                                          sizeof kErrorStrings / sizeof kErrorStrings[0]);
}

// ---- names between brackets ----

struct ShfName {
  // Must be upper case, because shf_read_name folds the mask's text to upper case and shf_lookup
  // compares exactly.
  const char* name;
  // Either a colour number with red in the low byte and blue in the third (BLUE is 255 * 65536 =
  // 16711680), or one of the ShfKeyword values.
  int32_t value;
};

// Sorted by name for the binary search.
constexpr ShfName kColours[] = {
    {"BLACK", 0},         {"BLUE", 16711680}, {"CYAN", 16776960},  {"GREEN", 65280},
    {"MAGENTA", 16711935}, {"RED", 255},      {"WHITE", 16777215}, {"YELLOW", 65535},
};

enum ShfKeyword { kCurrency, kCurrent, kEnglish, kGeneral, kLongDate, kShortDate, kTime };
constexpr ShfName kDateKeywords[] = {
    {"CURRENT", kCurrent},   {"GENERAL", kGeneral},     {"LONGDATE", kLongDate},
    {"SHORTDATE", kShortDate}, {"TIME", kTime},
};
constexpr ShfName kNumericKeywords[] = {
    {"CURRENCY", kCurrency}, {"ENGLISH", kEnglish}, {"GENERAL", kGeneral}};
constexpr ShfName kStringKeywords[] = {{"GENERAL", kGeneral}};

// Binary search by strcmp, so a table whose names are out of order would hide some of its entries.
// Returns null when the name is absent, which lets callers try the colours first and then their
// own keywords.
template <size_t N>
const ShfName* shf_lookup(const ShfName (&table)[N], const char* upper) {
  int lo = 0, hi = static_cast<int>(N) - 1;
  while (lo <= hi) {
    int mid = (lo + hi) / 2;
    int c = strcmp(upper, table[mid].name);
    if (c == 0) return &table[mid];
    if (c < 0) hi = mid - 1;
    else lo = mid + 1;
  }
  return nullptr;
}

constexpr int kMaxName = 19;

bool shf_is_digit(uint8_t c) { return c >= '0' && c <= '9'; }
uint8_t shf_upper(uint8_t c) { return c >= 'a' && c <= 'z' ? static_cast<uint8_t>(c - 32) : c; }

// The output of a compiler: a byte is written only while fewer than size
// bytes are used.
struct ShfOut {
  // May be null, but then the exported functions set size to 0, so put never writes through it and
  // reports full on the first byte.
  uint8_t* out;
  uint16_t size;
  uint16_t used = 0;
  // Stays set once a byte has been dropped. The compilers test it after each mask element and
  // again after the closing bytes, so single calls to put need no check.
  bool full = false;
  void put(uint8_t b) {
    if (used < size) out[used++] = b;
    else full = true;
  }
  void put_number(int32_t v) {
    // Room for the longest 32-bit value, "-2147483648", which is 11 characters and the NUL.
    char digits[12];
    snprintf(digits, sizeof digits, "%ld", static_cast<long>(v));
    for (const char* d = digits; *d; ++d) put(static_cast<uint8_t>(*d));
  }
};

// Reads the name after '[' up to ']' into upper (upper case).  Returns 0 and
// moves *p past ']', or SHFORMAT_UNKNOWN_KEY for a name that is too long, or
// SHFORMAT_UNEXPECTED_END when the text ends first.
uint16_t shf_read_name(const uint8_t** p, char (&upper)[kMaxName + 1]) {
  const uint8_t* q = *p;
  int len = 0;
  while (*q != ']') {
    if (*q == 0) return SHFORMAT_UNEXPECTED_END;
    if (len == kMaxName) return SHFORMAT_UNKNOWN_KEY;
    upper[len++] = static_cast<char>(shf_upper(*q));
    ++q;
  }
  upper[len] = 0;
  *p = q + 1;
  return SHFORMAT_OK;
}

// Copies "[digits]" after the '[' as the digits between two codes.
uint16_t shf_colour_digits(ShfOut& w, const uint8_t** p, uint8_t open, uint8_t close) {
  const uint8_t* q = *p;
  w.put(open);
  while (shf_is_digit(*q)) w.put(*q++);
  if (*q == 0) return SHFORMAT_UNEXPECTED_END;
  if (*q != ']') return SHFORMAT_BAD_COLOR;
  w.put(close);
  *p = q + 1;
  return SHFORMAT_OK;
}

// Quoted text after an opening apostrophe, where two apostrophes stand for
// one; *p is moved past the closing apostrophe.
uint16_t shf_quoted(ShfOut& w, const uint8_t** p) {
  const uint8_t* q = *p;
  for (;;) {
    if (*q == 0) return SHFORMAT_UNEXPECTED_END;
    if (*q < 32) return SHFORMAT_BAD_CHARACTER;
    if (*q == '\'') {
      // Looks one byte ahead to tell a doubled apostrophe from the closing one. After an opening
      // apostrophe, it''s' writes it's, while a lone closing apostrophe writes nothing.
      if (q[1] != '\'') break;
      ++q;
    }
    w.put(*q++);
  }
  *p = q + 1;
  return SHFORMAT_OK;
}

// ---- date/time masks ----

enum : uint8_t {
  // These codes, like the element numbers written as plain figures below, stay under 32. Literal
  // bytes under 32 are refused, so an element code and a literal cannot be confused.
  kDtSection = 29,
  kDtEnd = 28,
  kDtColour = 23,
  kDtColourEnd = 24,
  kDtCurrent = 25,
  kDtFraction = 26
};

struct ShfDateState {
  // Decides whether a run of m means minutes or months. A colon or other literal does not clear
  // it, so the mm in "hh:mm" is still minutes.
  bool minute_context = false;  // an hour came, and no minute or half-day since
  bool touched_time = false;    // an hour, minute or half-day element was written
  // Read back by shf_date_insert, which must also convert the hours the outer mask wrote before
  // the inserted text.
  bool half_day = false;        // a half-day element was written
};

// Every 24-hour element already compiled becomes a 12-hour one.
void shf_date_twelve_hour(ShfOut& w) {
  for (uint16_t i = 0; i < w.used; ++i) {
    uint8_t c = w.out[i];
    if (c == kDtColour) {
      while (i + 1 < w.used && w.out[i + 1] != kDtColourEnd) ++i;
    } else if (c == kDtFraction) {
      ++i;  // its digit count
    } else if (c == 11 || c == 12) {
      w.out[i] = static_cast<uint8_t>(c + 2);
    }
  }
}

uint16_t shf_date_compile(ShfOut& w, const uint8_t* mask, bool nested, ShfDateState& st);

// [SHORTDATE], [LONGDATE] and [TIME]: the text built from WIN.INI compiled on
// its own; its elements and literals are appended to w.
uint16_t shf_date_insert(ShfOut& w, int keyword, ShfDateState& st) {
  char text[400];
  if (keyword == kShortDate) {
    char shortdate[100], sep[10];
    GetProfileString("intl", "sShortDate", "m/d/yy", shortdate, sizeof shortdate);
    GetProfileString("intl", "sDate", "/", sep, sizeof sep);
    size_t n = 0;
    for (size_t i = 0; shortdate[i]; ++i) {
      // A separator that is an apostrophe becomes a quoted apostrophe.
      int copies = (sep[0] == '\'' && i > 0 && shortdate[i] == '\'') ? 4 : 1;
      for (int k = 0; k < copies; ++k) {
        if (n + 1 >= sizeof text) return SHFORMAT_TOO_LARGE;
        text[n++] = shortdate[i];
      }
    }
    text[n] = 0;
  } else if (keyword == kLongDate) {
    GetProfileString("intl", "sLongDate", "mmmm d, yyyy", text, sizeof text);
  } else {
    char sep[10];
    GetProfileString("intl", "sTime", ":", sep, sizeof sep);
    // The separator goes between apostrophes so that it is read as literal text. If it begins with
    // an apostrophe, the extra one in the format doubles it: hh''''mm''''ss.
    snprintf(text, sizeof text, sep[0] == '\'' ? "hh''%s'mm''%s'ss" : "hh'%s'mm'%s'ss", sep, sep);
  }
  uint8_t inner_buf[99];
  ShfOut inner{inner_buf, sizeof inner_buf};
  ShfDateState inner_st;
  uint16_t err = shf_date_compile(inner, reinterpret_cast<const uint8_t*>(text), true, inner_st);
  if (err) return err;
  // inner: marker, elements, end byte, NUL.
  uint16_t len = static_cast<uint16_t>(inner.used - 3);
  // Keeps at least one byte free after the copy. With a null output size and used are both 0, so
  // this also returns before memcpy can touch the pointer.
  if (len + 1 > w.size - w.used) return SHFORMAT_TOO_LARGE;
  memcpy(w.out + w.used, inner_buf + 1, len);
  w.used = static_cast<uint16_t>(w.used + len);
  // Time state is taken over only if the inserted text had time elements. After "hh[SHORTDATE]" a
  // following mm is still minutes; after "[TIME]", whose own mm used up the hour, it is a month.
  if (inner_st.touched_time) {
    st.minute_context = inner_st.minute_context;
    st.touched_time = true;
  }
  if (inner_st.half_day) {
    st.half_day = true;
    shf_date_twelve_hour(w);
  }
  return SHFORMAT_OK;
}

// The length of a run of one letter (either case) at p.
int shf_run(const uint8_t* p) {
  uint8_t u = shf_upper(*p);
  int n = 0;
  while (shf_upper(p[n]) == u) ++n;
  return n;
}

// Reads the mask one element at a time, writing a marker, elements and an end byte per section,
// then a final NUL. For example "hh:mm" gives 29, 12, 58, 16, 28, 0. With nested set, semicolons
// and keywords that expand settings text are refused, which limits the recursion to one level.
uint16_t shf_date_compile(ShfOut& w, const uint8_t* mask, bool nested, ShfDateState& st) {
  if (!mask || !*mask) return SHFORMAT_UNEXPECTED_END;
  int section = 0;
  w.put(kDtSection);
  bool after_semicolon = false;
  const uint8_t* p = mask;
  while (*p) {
    uint8_t c = *p;
    // Still true after the loop only if the semicolon was the last character, so "yy;" ends in
    // SHFORMAT_UNEXPECTED_END instead of an empty section.
    after_semicolon = false;
    uint16_t err = SHFORMAT_OK;
    if (c < 32) return SHFORMAT_BAD_CHARACTER;
    switch (shf_upper(c)) {
      case 'M': {
        int n = shf_run(p);
        p += n;
        if (st.minute_context) {
          // The length is checked before it is added to the base code; a longer run would spill
          // into the next element's codes, as 14 + 3 is the code for a single s.
          if (n > 2) return SHFORMAT_BAD_MINUTES;
          w.put(static_cast<uint8_t>(14 + n));
          st.minute_context = false;
          st.touched_time = true;
        } else {
          if (n > 4) return SHFORMAT_BAD_MONTH;
          w.put(static_cast<uint8_t>(n));
        }
        break;
      }
      case 'D': {
        int n = shf_run(p);
        p += n;
        if (n > 4) return SHFORMAT_BAD_DAY;
        w.put(static_cast<uint8_t>(4 + n));
        break;
      }
      case 'Y': {
        int n = shf_run(p);
        p += n;
        if (n != 2 && n != 4) return SHFORMAT_BAD_YEAR;
        w.put(n == 2 ? 9 : 10);
        break;
      }
      case 'H': {
        int n = shf_run(p);
        p += n;
        if (n > 2) return SHFORMAT_BAD_HOUR;
        w.put(static_cast<uint8_t>(10 + n));
        st.minute_context = true;
        st.touched_time = true;
        break;
      }
      case 'S': {
        int n = shf_run(p);
        p += n;
        if (n > 2) return SHFORMAT_BAD_SECONDS;
        w.put(static_cast<uint8_t>(16 + n));
        break;
      }
      case 'F': {
        int n = shf_run(p);
        p += n;
        if (n > 6) return SHFORMAT_BAD_FRACTION;
        w.put(kDtFraction);
        w.put(static_cast<uint8_t>(n));
        break;
      }
      case 'A': {
        // The index in this list gives the code, 19 to 22, so the order matters. The match is
        // case-sensitive: any a or A outside quotes enters this case, and "Am/pm" fails with
        // SHFORMAT_BAD_AMPM.
        static const char* const kForms[] = {"AM/PM", "am/pm", "A/P", "a/p"};
        int form = -1;
        for (int i = 0; i < 4 && form < 0; ++i)
          if (strncmp(reinterpret_cast<const char*>(p), kForms[i], strlen(kForms[i])) == 0) form = i;
        if (form < 0) return SHFORMAT_BAD_AMPM;
        p += strlen(kForms[form]);
        w.put(static_cast<uint8_t>(19 + form));
        // Converts the hours to the left of the mark, so "h:mm AM/PM" ends up with 13 for the hour
        // instead of 11.
        shf_date_twelve_hour(w);
        st.minute_context = false;
        st.touched_time = true;
        st.half_day = true;
        break;
      }
      case ';':
        if (nested) return SHFORMAT_TOO_MANY_SECTIONS;
        ++p;
        w.put(kDtEnd);
        // Checked before the marker is written: sections 0 to 2 use 29 to 31, and a fourth would
        // produce 32, which is a space.
        if (++section >= 3) return SHFORMAT_TOO_MANY_SECTIONS;
        w.put(static_cast<uint8_t>(kDtSection + section));
        after_semicolon = true;
        break;
      case '\\':
        if (p[1] == 0) return SHFORMAT_UNEXPECTED_END;
        if (p[1] < 32) return SHFORMAT_BAD_CHARACTER;
        w.put(p[1]);
        p += 2;
        break;
      case '\'':
        ++p;
        err = shf_quoted(w, &p);
        break;
      case '"':
        for (++p; *p != '"'; ++p) {
          if (*p == 0) return SHFORMAT_UNEXPECTED_END;
          if (*p < 32) return SHFORMAT_BAD_CHARACTER;
          w.put(*p);
        }
        ++p;
        break;
      case '[': {
        ++p;
        if (shf_is_digit(*p)) {
          err = shf_colour_digits(w, &p, kDtColour, kDtColourEnd);
          break;
        }
        char name[kMaxName + 1];
        err = shf_read_name(&p, name);
        // Leaves only the switch; the shared test after it returns the error.
        if (err) break;
        if (const ShfName* colour = shf_lookup(kColours, name)) {
          w.put(kDtColour);
          w.put_number(colour->value);
          w.put(kDtColourEnd);
          break;
        }
        const ShfName* key = shf_lookup(kDateKeywords, name);
        if (!key) return SHFORMAT_UNKNOWN_KEY;
        if (key->value == kCurrent) {
          w.put(kDtCurrent);
          break;
        }
        if (nested) return SHFORMAT_UNKNOWN_KEY;  // WIN.INI texts may not expand again
        // GENERAL is treated as the short date here, so shf_date_insert sees only the short date,
        // long date and time keywords.
        err = shf_date_insert(w, key->value == kGeneral ? kShortDate : key->value, st);
        break;
      }
      default:
        w.put(c);
        ++p;
        break;
    }
    if (err) return err;
    if (w.full) return SHFORMAT_TOO_LARGE;
  }
  if (after_semicolon) return SHFORMAT_UNEXPECTED_END;
  w.put(kDtEnd);
  w.put(0);
  return w.full ? SHFORMAT_TOO_LARGE : SHFORMAT_OK;
}

// ---- numeric masks ----

enum : uint8_t {
  kNumFirstSection = 27,
  kNumEnd = 18,
  kKindPicture = 14,
  kKindPercent = 15,
  kKindScientific = 16,
  kKindNumber = 17,
  kNumColour = 10,
  kNumColourEnd = 11,
  kNumPicture = 23
};

// Includes the NUL, so a mask, together with currency text inserted into it, can hold at most 999
// characters.
constexpr size_t kWorkSize = 1000;  // the working copy of a numeric mask text
// Counts are stored plus one, so 254 is the largest that fits a byte (255), and a stored count is
// never 0.
constexpr int kMaxDigits = 254;     // digits of one run, positions of one picture

// Numeric element codes that carry two parameter bytes.
bool shf_num_has_params(uint8_t c) {
  return (c >= 5 && c <= 7) || (c >= 19 && c <= 23);
}

// Compiles a numeric mask from a private copy, since [CURRENCY] is expanded by inserting text into
// it. Each section opens with three bytes (marker, kind, count) whose last two are corrected
// later. "0.00" becomes 27, 17, 3, 6, 2, 1, 9, 7, 3, 1, 18, 0.
struct ShfNumCompiler {
  ShfOut& w;
  char work[kWorkSize];
  size_t len = 0;
  int section = 0;
  uint16_t header = 0;  // offset of the section's marker in out
  uint8_t kind = kKindNumber;
  // Selects the code digit_run writes. It moves forward within a section and returns to kInteger
  // in begin_section.
  enum { kInteger, kFraction, kExponent } part = kInteger;
  bool period = false;
  int integer_runs = 0;
  int last_count = 1;  // the last digit run's digit count + 1
  bool picture = false;
  int positions = 0;   // digit positions of a picture section
  size_t section_start = 0;  // index in work of the section's first character

  explicit ShfNumCompiler(ShfOut& out) : w(out) {}

  void begin_section() {
    header = w.used;
    w.put(static_cast<uint8_t>(kNumFirstSection + section));
    w.put(kKindNumber);
    // A provisional count, replaced by end_section once the section's digits are known.
    w.put(1);
    kind = kKindNumber;
    part = kInteger;
    period = false;
    integer_runs = 0;
    last_count = 1;
    picture = false;
    positions = 0;
  }

  void set_header(int offset, uint8_t value) {
    // The header bytes may have been dropped when the output was full, so only bytes really
    // written are changed.
    if (header + offset < w.used) w.out[header + offset] = value;
  }

  void end_section() {
    // A picture stores all its positions plus one, other kinds only their last digit run plus one.
    // "000-00-0000" has 3 + 2 + 4 = 9 positions and stores 10.
    set_header(2, static_cast<uint8_t>(picture ? positions + 1 : last_count));
    w.put(kNumEnd);
  }

  // The elements of the section so far become picture elements.
  uint16_t to_picture() {
    for (uint16_t i = static_cast<uint16_t>(header + 3); i < w.used; ++i) {
      uint8_t c = w.out[i];
      if (c >= 128) return SHFORMAT_BAD_CHARACTER;
      if (c >= 32) continue;
      if (c != 6) return SHFORMAT_BAD_CHARACTER;
      w.out[i] = kNumPicture;
      // Takes one off each stored count to get back the real number of zeros and hashes.
      if (i + 2 < w.used) positions += w.out[i + 1] - 1 + w.out[i + 2] - 1;
      i = static_cast<uint16_t>(i + 2);
    }
    if (positions > kMaxDigits) return SHFORMAT_TOO_LARGE;
    picture = true;
    kind = kKindPicture;
    set_header(1, kind);
    return SHFORMAT_OK;
  }

  // The exponent turns the section's digit elements into scientific ones.
  void to_scientific() {
    for (uint16_t i = static_cast<uint16_t>(header + 3); i < w.used; ++i) {
      uint8_t c = w.out[i];
      if (c == kNumColour) {
        while (i + 1 < w.used && w.out[i + 1] != kNumColourEnd) ++i;
      } else if (shf_num_has_params(c)) {
        if (c >= 5 && c <= 7) w.out[i] = static_cast<uint8_t>(c + 14);
        i = static_cast<uint16_t>(i + 2);
      }
    }
    kind = kKindScientific;
    set_header(1, kind);
  }

  // Inserts text into the working copy at position at.
  uint16_t insert(size_t at, const char* text, size_t n) {
    // Refuses a length that would leave no room for the NUL, which the memmove below carries along
    // with the tail.
    if (len + n >= kWorkSize) return SHFORMAT_TOO_LARGE;
    memmove(work + at + n, work + at, len - at + 1);
    memcpy(work + at, text, n);
    len += n;
    return SHFORMAT_OK;
  }

  // The currency mask of the settings: positive or negative form.
  static uint16_t currency_mask(bool negative, char* out, size_t size, size_t* n) {
    // In the templates S stands for the currency symbol and D for a period with the decimal zeros.
    // With symbol $ and two digits, the first one becomes '$'#,##0.00.
    static const char* const kPositive[] = {"'S'#,##0D", "#,##0D'S'", "'S' #,##0D", "#,##0D 'S'"};
    static const char* const kNegative[] = {"('S'#,##0D)", "'-S'#,##0D", "'S-'#,##0D",
                                            "'S'#,##0D'-'", "(#,##0D'S')", "'-'#,##0D'S'",
                                            "#,##0D'-S'", "#,##0D'S-'"};
    const ShIntlSettings* intl = shintl_settings();
    char symbol[12];
    snprintf(symbol, sizeof symbol, "%s", intl->currency);
    if (symbol[0] == '\'' && symbol[1] != '\'') strcat(symbol, "'");
    int p = intl->currency_position, q = intl->negative_currency, digits = intl->currency_digits;
    // A setting outside its table's range falls back to the first template.
    const char* tmpl = negative ? kNegative[q >= 0 && q <= 7 ? q : 0]
                                : kPositive[p >= 0 && p <= 3 ? p : 0];
    size_t k = 0;
    auto add = [&](char c) {
      // Holds back one byte for the NUL that is written after the loop.
      if (k + 1 >= size) return false;
      out[k++] = c;
      return true;
    };
    for (const char* t = tmpl; *t; ++t) {
      if (*t == 'S') {
        for (const char* s = symbol; *s; ++s)
          if (!add(*s)) return SHFORMAT_TOO_LARGE;
      } else if (*t == 'D') {
        if (digits > 0) {
          if (!add('.')) return SHFORMAT_TOO_LARGE;
          for (int i = 0; i < digits; ++i)
            if (!add('0')) return SHFORMAT_TOO_LARGE;
        }
      } else if (!add(*t)) {
        return SHFORMAT_TOO_LARGE;
      }
    }
    out[k] = 0;
    *n = k;
    return SHFORMAT_OK;
  }

  // Chooses the form by section: the negative one in section 1, the positive one in sections 0 and
  // 2, and an unknown-key error in later sections. If the whole mask is the keyword, both forms
  // are inserted with a semicolon between them.
  uint16_t insert_currency(size_t at, bool whole) {
    char text[kWorkSize];
    size_t n = 0, m = 0;
    uint16_t err;
    if (whole) {
      if ((err = currency_mask(false, text, sizeof text, &n))) return err;
      if (n + 1 >= sizeof text) return SHFORMAT_TOO_LARGE;
      text[n++] = ';';
      if ((err = currency_mask(true, text + n, sizeof text - n, &m))) return err;
      n += m;
    } else if (section == 1) {
      if ((err = currency_mask(true, text, sizeof text, &n))) return err;
    } else if (section == 0 || section == 2) {
      if ((err = currency_mask(false, text, sizeof text, &n))) return err;
    } else {
      return SHFORMAT_UNKNOWN_KEY;
    }
    return insert(at, text, n);
  }

  // Moves *i past the run and writes its code, zeros + 1 and hashes + 1. "#,##0" gives 5, 2, 4 in
  // the integer part. A comma belongs to the run only if a digit character follows it; otherwise
  // it ends the run.
  uint16_t digit_run(size_t* i) {
    int zeros = 0, hashes = 0;
    bool grouping = false;
    size_t k = *i;
    for (;;) {
      char c = work[k];
      if (c == '0') ++zeros;
      else if (c == '#') ++hashes;
      else if (c == ',' && (work[k + 1] == '#' || work[k + 1] == '0')) grouping = true;
      else break;
      ++k;
    }
    *i = k;
    if (zeros + hashes > kMaxDigits) return SHFORMAT_TOO_LARGE;
    uint8_t code = part == kInteger ? (grouping ? 5 : 6) : part == kFraction ? 7 : 22;
    w.put(code);
    w.put(static_cast<uint8_t>(zeros + 1));
    w.put(static_cast<uint8_t>(hashes + 1));
    last_count = zeros + hashes + 1;
    if (part == kInteger) ++integer_runs;
    return SHFORMAT_OK;
  }

  // Each pass handles one element of work, and the order of the tests matters: once picture is
  // set, only semicolons, # and 0 keep a meaning, and quotes, brackets and backslashes are copied
  // as literals.
  uint16_t run(const char* mask) {
    size_t n = strnlen(mask, kWorkSize);
    if (n >= kWorkSize) return SHFORMAT_TOO_LARGE;
    if (n == 0) return SHFORMAT_UNEXPECTED_END;
    memcpy(work, mask, n + 1);
    len = n;
    // Compared with the original mask, because the working copy changes when the currency text is
    // inserted.
    const bool whole_currency = strcasecmp(mask, "[currency]") == 0;
    begin_section();
    bool after_semicolon = false;
    size_t i = 0;
    while (work[i]) {
      const uint8_t c = static_cast<uint8_t>(work[i]);
      const bool first_of_section = i == section_start;
      after_semicolon = false;
      uint16_t err = SHFORMAT_OK;
      if (c < 32) return SHFORMAT_BAD_CHARACTER;
      if (c == ';') {
        end_section();
        // Tested before begin_section, as markers run from 27 to 31 and a sixth section would get
        // 32, a space.
        if (++section >= 5) return SHFORMAT_TOO_MANY_SECTIONS;
        begin_section();
        section_start = ++i;
        after_semicolon = true;
      } else if (picture) {
        if (c == '#' || c == '0') {
          w.put(kNumPicture);
          // The same stored counts serve # and 0 here: one zero and no hashes, each plus one.
          w.put(2);
          w.put(1);
          if (++positions > kMaxDigits) return SHFORMAT_TOO_LARGE;
        } else {
          w.put(c);
        }
        ++i;
      } else if (c == '#' || c == '0') {
        // A second digit run in the integer part makes the section a picture. In "(000) 000" the
        // first run is rewritten by to_picture, and the second is then read one position at a
        // time.
        if (part == kInteger && integer_runs > 0) {
          if ((err = to_picture())) return err;
          continue;  // the run is read again as picture positions
        }
        err = digit_run(&i);
      } else if (c == '.') {
        if (period) return SHFORMAT_TOO_MANY_PERIODS;
        period = true;
        w.put(9);
        // A period after an exponent leaves part as it is, so digits following it are still
        // exponent digits.
        if (part == kInteger) part = kFraction;
        ++i;
      } else if (c == '%') {
        // Lets a section have one percent sign or one exponent, not both and not two; "0%%" fails
        // here.
        if (kind != kKindNumber) return SHFORMAT_BAD_CHARACTER;
        kind = kKindPercent;
        set_header(1, kind);
        w.put(c);
        ++i;
      } else if ((c == 'E' || c == 'e') && (work[i + 1] == '+' || work[i + 1] == '-') &&
                 (work[i + 2] == '#' || work[i + 2] == '0')) {
        if (kind != kKindNumber) return SHFORMAT_BAD_CHARACTER;
        w.put(c);
        w.put(work[i + 1] == '+' ? 2 : 3);
        to_scientific();
        part = kExponent;
        // Steps over the E and its sign only, leaving the digits for digit_run, which writes code
        // 22 for them.
        i += 2;
      } else if (c == '[') {
        size_t at = i + 1;
        if (shf_is_digit(static_cast<uint8_t>(work[at]))) {
          const uint8_t* q = reinterpret_cast<const uint8_t*>(work + at);
          err = shf_colour_digits(w, &q, kNumColour, kNumColourEnd);
          i = static_cast<size_t>(reinterpret_cast<const char*>(q) - work);
        } else {
          char name[kMaxName + 1];
          const uint8_t* q = reinterpret_cast<const uint8_t*>(work + at);
          if ((err = shf_read_name(&q, name))) return err;
          i = static_cast<size_t>(reinterpret_cast<const char*>(q) - work);
          if (const ShfName* colour = shf_lookup(kColours, name)) {
            w.put(kNumColour);
            w.put_number(colour->value);
            w.put(kNumColourEnd);
          } else if (const ShfName* key = shf_lookup(kNumericKeywords, name)) {
            if (key->value == kEnglish) w.put(12);
            else if (key->value == kGeneral) w.put(13);
            else err = insert_currency(i, whole_currency);
          } else {
            return SHFORMAT_UNKNOWN_KEY;
          }
        }
      } else if (c == '\\') {
        if (work[i + 1] == 0) return SHFORMAT_UNEXPECTED_END;
        if (static_cast<uint8_t>(work[i + 1]) < 32) return SHFORMAT_BAD_CHARACTER;
        w.put(static_cast<uint8_t>(work[i + 1]));
        i += 2;
      } else if (c == '\'') {
        const uint8_t* q = reinterpret_cast<const uint8_t*>(work + i + 1);
        err = shf_quoted(w, &q);
        i = static_cast<size_t>(reinterpret_cast<const char*>(q) - work);
      } else if (c == ':' || c == '$' || c == '+' || c == '(' || c == ')' || c == ' ' ||
                 (c == '-' && section == 1 && first_of_section)) {
        w.put(c);
        ++i;
      } else {
        if ((err = to_picture())) return err;
        continue;  // the character is read again in the picture section
      }
      if (err) return err;
      if (w.full) return SHFORMAT_TOO_LARGE;
    }
    if (after_semicolon) return SHFORMAT_UNEXPECTED_END;
    end_section();
    w.put(0);
    return w.full ? SHFORMAT_TOO_LARGE : SHFORMAT_OK;
  }
};

// ---- string masks ----

uint16_t shf_string_compile(ShfOut& w, const uint8_t* mask) {
  int section = 0;
  const uint8_t* p = mask ? mask : reinterpret_cast<const uint8_t*>("");
  if (*p) w.put(29);
  while (*p) {
    uint8_t c = *p;
    uint16_t err = SHFORMAT_OK;
    if (c < 32) return SHFORMAT_BAD_CHARACTER;
    if (c == ';') {
      w.put(5);
      if (++section >= 3) return SHFORMAT_TOO_MANY_SECTIONS;
      w.put(static_cast<uint8_t>(29 + section));
      ++p;
    } else if (c == '@') {
      w.put(1);
      ++p;
    } else if (c == '\\') {
      ++p;
      // A backslash at the very end is accepted and writes nothing, whereas the date and numeric
      // compilers report an unexpected end.
      if (*p) {
        if (*p < 32) return SHFORMAT_BAD_CHARACTER;
        w.put(*p++);
      }
    } else if (c == '\'') {
      // Doubled apostrophes have no special meaning here: the first closes the text and the second
      // opens a new one. Text that is never closed simply runs to the end of the mask.
      for (++p; *p && *p != '\''; ++p) {
        if (*p < 32) return SHFORMAT_BAD_CHARACTER;
        w.put(*p);
      }
      if (*p) ++p;
    } else if (c == '[') {
      ++p;
      if (shf_is_digit(*p)) {
        err = shf_colour_digits(w, &p, 3, 4);
      } else {
        char name[kMaxName + 1];
        if ((err = shf_read_name(&p, name))) return err;
        if (const ShfName* colour = shf_lookup(kColours, name)) {
          w.put(3);
          w.put_number(colour->value);
          w.put(4);
        } else if (shf_lookup(kStringKeywords, name)) {
          w.put(2);
        } else {
          return SHFORMAT_UNKNOWN_KEY;
        }
      }
    } else {
      w.put(c);
      ++p;
    }
    if (err) return err;
    if (w.full) return SHFORMAT_TOO_LARGE;
  }
  w.put(5);
  w.put(0);
  return w.full ? SHFORMAT_TOO_LARGE : SHFORMAT_OK;
}

// A failed compile leaves an empty mask behind.
uint16_t shf_result(ShfOut& w, uint16_t err) {
  // Clears only the first byte; bytes after it may still hold part of the failed result.
  if (err && w.out && w.size > 0) w.out[0] = 0;
  return err;
}

}  // namespace

extern "C" {

// The size counts all bytes of out, including the end byte and the NUL. A null out is treated as
// size 0, so a mask that parses still returns SHFORMAT_TOO_LARGE. A null or empty mask gives
// SHFORMAT_UNEXPECTED_END.
uint16_t SHFORMATCMPLDATETIMEMASK(ShCompiledMask* out, const char* mask, uint16_t size) {
  ShfOut w{out, out ? size : static_cast<uint16_t>(0)};
  ShfDateState st;
  return shf_result(w, shf_date_compile(w, reinterpret_cast<const uint8_t*>(mask), false, st));
}

uint16_t SHFORMATCMPLNUMERICMASK(ShCompiledMask* out, const char* mask, uint16_t size) {
  ShfOut w{out, out ? size : static_cast<uint16_t>(0)};
  ShfNumCompiler compiler(w);
  return shf_result(w, compiler.run(mask ? mask : ""));
}

uint16_t SHFORMATCMPLSTRINGMASK(ShCompiledMask* out, const char* mask, uint16_t size) {
  ShfOut w{out, out ? size : static_cast<uint16_t>(0)};
  return shf_result(w, shf_string_compile(w, reinterpret_cast<const uint8_t*>(mask)));
}

// The buffer must have room for 256 bytes, the limit passed to LoadString. Returns the text's
// length, or 0 for a null buffer or a failed load; in the latter case the buffer still receives a
// general text.
uint16_t SHFORMATERRORSTRING(char* buffer, uint16_t code) {
  if (!buffer) return 0;
  // Code 11 maps to string 21, the year text. Codes above 16 share string 18, "Invalid format.",
  // with code 8.
  UINT id = code <= 16 && code != 8 ? static_cast<UINT>(code + 10) : 18;
  int16_t n = LoadString(g_strings_module, id, buffer, 256);
  if (n > 0) return static_cast<uint16_t>(n);
  strcpy(buffer, "Invalid format.");
  return 0;
}

}  // extern "C"
