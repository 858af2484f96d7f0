// The comparison opcodes: every typed row and relation, null results,
// byte-order texts, whole-second times, the release flags of EQ/NE STRING,
// and the ANY comparisons with their common types and errors.
#include <vector>

#include "semfuncs/smcomp.h"
#include "smexpr_test.h"

using namespace smexpr;
using smtest::v;

namespace {

// The six relations of a row: EQ NE GT LT GE LE.
struct Row {
  const char* type;
  // The slots stand in the same order as the kLess, kSame and kMore columns. A null slot is
  // skipped by the loops; the string row leaves EQ and NE empty because those two take release
  // words and are tested in StringsCompareByByteCodes.
  RtHandler h[6];
};

// The type text picks the operands in pair(), and a text with no branch there falls through to the
// any operands, so a new row needs a branch of its own.
const Row kRows[] = {
    {"int", {sm_eq_int, sm_ne_int, sm_gt_int, sm_lt_int, sm_ge_int, sm_le_int}},
    {"uint", {sm_eq_uint, sm_ne_uint, sm_gt_uint, sm_lt_uint, sm_ge_uint, sm_le_uint}},
    {"long", {sm_eq_long, sm_ne_long, sm_gt_long, sm_lt_long, sm_ge_long, sm_le_long}},
    {"ulong", {sm_eq_ulong, sm_ne_ulong, sm_gt_ulong, sm_lt_ulong, sm_ge_ulong, sm_le_ulong}},
    {"dec", {sm_eq_dec, sm_ne_dec, sm_gt_dec, sm_lt_dec, sm_ge_dec, sm_le_dec}},
    {"real", {sm_eq_float, sm_ne_float, sm_gt_float, sm_lt_float, sm_ge_float, sm_le_float}},
    {"double", {sm_eq_double, sm_ne_double, sm_gt_double, sm_lt_double, sm_ge_double, sm_le_double}},
    {"string", {nullptr, nullptr, sm_gt_string, sm_lt_string, sm_ge_string, sm_le_string}},
    {"time", {sm_eq_time, sm_ne_time, sm_gt_time, sm_lt_time, sm_ge_time, sm_le_time}},
    {"date", {sm_eq_date, sm_ne_date, sm_gt_date, sm_lt_date, sm_ge_date, sm_le_date}},
    {"datetime", {sm_eq_datetime, sm_ne_datetime, sm_gt_datetime, sm_lt_datetime, sm_ge_datetime,
                  sm_le_datetime}},
    {"any", {sm_eq_any, sm_ne_any, sm_gt_any, sm_lt_any, sm_ge_any, sm_le_any}},
};

// The answers of EQ NE GT LT GE LE for left < right, left == right, left > right.
const bool kLess[6] = {false, true, false, true, false, true};
const bool kSame[6] = {true, false, false, false, true, true};
const bool kMore[6] = {false, true, true, false, true, false};

// Pushes the operand pair of a row: order -1 less, 0 equal, 1 greater; the
// values are chosen where a wrong signedness or width would answer wrongly.
void pair(Machine& m, const char* type, int order, bool null = false) {
  std::string t = type;
  // Maps order -1, 0, 1 to index 0, 1, 2 of the left values below.
  int i = order + 1;
  if (t == "int") {
    // 0xFFFF is -1 and less than 0; read unsigned it would be 65535 and greater.
    const uint16_t l[3] = {0xFFFF, 7, 1};
    // The null flag goes to the left operand only; the right one is a plain value in every branch.
    word(m, OT_TYPE_INT, l[i], null);
    word(m, OT_TYPE_INT, order == 0 ? 7 : 0);
  } else if (t == "uint") {
    // The mirror of the int row: 0xFFFF must beat 2, where a signed reading would make it -1.
    const uint16_t l[3] = {1, 7, 0xFFFF};
    word(m, OT_TYPE_UINT, l[i], null);
    word(m, OT_TYPE_UINT, order == 0 ? 7 : 2);
  } else if (t == "long") {
    const uint32_t l[3] = {0x80000000u, 70000, 70001};
    dword(m, OT_TYPE_LONG, l[i], null);
    dword(m, OT_TYPE_LONG, 70000);
  } else if (t == "ulong") {
    // 0xFFFFFFFF against 70001 answers "less" if the words are taken as signed.
    const uint32_t l[3] = {70000, 0x80000000u, 0xFFFFFFFFu};
    dword(m, OT_TYPE_ULONG, l[i], null);
    dword(m, OT_TYPE_ULONG, order == 0 ? 0x80000000u : 70001);
  } else if (t == "dec") {
    // 2.50 and 2.5 differ in scale but must be equal, and 10 must be greater than 2.5 although its
    // text sorts first.
    const char* l[3] = {"-10.5", "2.50", "10"};
    dec(m, l[i], null);
    dec(m, "2.5");
  } else if (t == "real") {
    const float l[3] = {-1.0f, 0.5f, 1e30f};
    real(m, l[i], null);
    real(m, 0.5f);
  } else if (t == "double") {
    // 1e-300 is greater than 0.0 only in double precision; narrowed to a float it becomes 0 and
    // would compare equal.
    const double l[3] = {-1e300, 0.25, 1e-300};
    dbl(m, l[i], null);
    dbl(m, order == 0 ? 0.25 : 0.0);
  } else if (t == "string") {
    // The byte 0xC4 is 196 and lies above 'a' (97); as a signed char it would be -60 and sort
    // first.
    const char* l[3] = {"ABC", "abc", "\xC4pfel"};
    str(m, l[i], null);
    str(m, "abc");
  } else if (t == "time") {
    // 9:00:59 against 10:00:00 has the larger second but the smaller hour, so the hour must
    // decide. In the equal case only the microseconds differ, 900000 against 250000.
    const int s[3] = {59, 0, 1};
    when(m, OT_TYPE_TIME, 0, 0, 0, order < 0 ? 9 : 10, 0, s[i], 900000, null);
    when(m, OT_TYPE_TIME, 0, 0, 0, 10, 0, 0, 250000);
  } else if (t == "date") {
    // 31 January 1999 is less than 1 January 2000 although its day is larger. The left date also
    // carries 23 hours, which must not count in the equal case.
    const int d[3] = {31, 1, 2};
    when(m, OT_TYPE_DATE, order < 0 ? 1999 : 2000, 1, d[i], 23, 0, 0, 0, null);
    when(m, OT_TYPE_DATE, 2000, 1, 1, 0, 0, 0, 0);
  } else if (t == "datetime") {
    // 1 January 12:00 against 2 January 00:00; the same day to the second.
    if (order < 0) when(m, OT_TYPE_DATETIME, 2026, 1, 1, 12, 0, 0, 0, null);
    if (order == 0) when(m, OT_TYPE_DATETIME, 2026, 1, 2, 0, 0, 0, 999999, null);
    if (order > 0) when(m, OT_TYPE_DATETIME, 2026, 1, 2, 0, 0, 1, 0, null);
    when(m, OT_TYPE_DATETIME, 2026, 1, 2, 0, 0, 0, 0);
  } else {  // any: an int against a double, compared as doubles
    // The int -1 must be sign-extended before it meets 1.0; as 65535 it would be greater.
    const uint16_t l[3] = {0xFFFF, 1, 2};
    word(m, OT_TYPE_INT, l[i], null);
    dbl(m, 1.0);
  }
}

TEST(SmComp, EveryTypedRowAndRelation) {
  for (const Row& row : kRows) {
    for (int order = -1; order <= 1; ++order) {
      const bool* expect = order < 0 ? kLess : order == 0 ? kSame : kMore;
      for (int r = 0; r < 6; ++r) {
        if (!row.h[r]) continue;
        Machine m;
        pair(m, row.type, order);
        // A failed ASSERT leaves the whole test, so the checks below run only on a completed
        // comparison.
        ASSERT_EQ(m.exec(row.h[r]), RT_CONTINUE);
        EXPECT_EQ(m.depth(), 1u);
        EXPECT_EQ(v(m.top()->value.type), OT_TYPE_BOOLEAN);
        // Comparing the whole flag word also proves that the null bit is clear.
        EXPECT_EQ(v(m.top()->value.flags), OT_FLAGS_INT16);
        EXPECT_EQ(m.top()->value.data.w[0], expect[r] ? 1 : 0)
            << row.type << " order " << order << " relation " << r;
        EXPECT_EQ(rt_error_count(), 0) << row.type;
      }
    }
  }
}

TEST(SmComp, ANullOperandMakesANullBoolean) {
  for (const Row& row : kRows) {
    for (int r = 0; r < 6; ++r) {
      if (!row.h[r]) continue;
      Machine m;
      // Equal operands with a null on the left: a handler that overlooks the null would give a
      // plain boolean, without OT_FLAG_NULL.
      pair(m, row.type, 0, true);
      m.exec(row.h[r]);
      EXPECT_EQ(v(m.top()->value.flags), OT_FLAGS_INT16 | OT_FLAG_NULL) << row.type << " " << r;
    }
  }
}

TEST(SmComp, StringsCompareByByteCodes) {
  struct {
    const char *a, *b;
    bool less;
  } cases[] = {{"ABC", "abc", true}, {"ab", "abc", true}, {"abc", "\x80", true},
               {"\xFF", "zzz", false}, {"", "a", true}, {"b", "abc", false}};
  for (auto& c : cases) {
    Machine m;
    str(m, c.a);
    str(m, c.b);
    m.exec(sm_lt_string);
    EXPECT_EQ(m.top()->value.data.w[0], c.less ? 1 : 0) << c.a << " < " << c.b;
  }
  // The release flags: the first operand word the right string, the second the left.
  struct {
    uint32_t first, second;
    bool left_freed, right_freed;
  } flags[] = {{1, 0, false, true}, {0, 1, true, false}, {0, 0, false, false}, {1, 1, true, true}};
  for (auto& c : flags) {
    for (bool null : {false, true}) {
      Machine m;
      // Taken before the operands are pushed, so the count covers their blocks as well.
      int32_t before = m.storage->live_blocks;
      str(m, "same", null);
      str(m, "same");
      ASSERT_EQ(m.exec(sm_eq_string, {c.first, c.second}), RT_CONTINUE);
      EXPECT_EQ(m.top()->value.data.w[0], null ? 0 : 1);
      // A null left text has no block to free, even when its release word is set. With the words
      // {1, 1} two blocks are made and two freed, or one and one for a null left; with {1, 0} and
      // no null, one of two remains.
      int freed = (c.left_freed && !null) + c.right_freed;
      int made = null ? 1 : 2;
      EXPECT_EQ(m.storage->live_blocks, before + made - freed) << c.first << c.second << null;
    }
  }
  Machine m;
  str(m, "a");
  str(m, "b");
  m.exec(sm_ne_string, {0, 0});
  EXPECT_EQ(m.top()->value.data.w[0], 1);
}

TEST(SmComp, BlobsCompareLengthAndBytes) {
  struct {
    const char* a;
    uint32_t na;
    const char* b;
    uint32_t nb;
    bool equal;
  } cases[] = {{"ab\0", 3, "ab\0", 3, true}, {"ab", 2, "ab\0", 3, false}, {"ab", 2, "ac", 2, false},
               {"", 0, "", 0, true}};
  for (auto& c : cases) {
    // Each pair runs through both opcodes. The answer is 1 when the expected equality matches the
    // opcode, so NE on an unequal pair gives 1. The pair "ab" with 2 and 3 bytes shows that a
    // trailing zero byte counts, where a text comparison would stop before it.
    for (bool eq : {true, false}) {
      Machine m;
      blob(m, c.a, c.na);
      blob(m, c.b, c.nb);
      m.exec(eq ? sm_eq_binary : sm_ne_binary);
      EXPECT_EQ(m.top()->value.data.w[0], (c.equal == eq) ? 1 : 0);
    }
  }
}

TEST(SmComp, TimesAndDatetimesToTheWholeSecond) {
  Machine m;
  when(m, OT_TYPE_TIME, 0, 0, 0, 10, 0, 0, 250000);
  when(m, OT_TYPE_TIME, 0, 0, 0, 10, 0, 0, 900000);
  m.exec(sm_eq_time);
  EXPECT_EQ(m.top()->value.data.w[0], 1);
  // Earlier results stay on the stack; each comparison takes the two entries just pushed above
  // them.
  when(m, OT_TYPE_DATETIME, 2026, 3, 1, 10, 0, 1, 0);
  when(m, OT_TYPE_DATETIME, 2026, 3, 1, 10, 0, 0, 0);
  m.exec(sm_gt_datetime);
  EXPECT_EQ(m.top()->value.data.w[0], 1);
  // Noon of the first day is still earlier than midnight of the second, so the date has to be
  // weighed before the time of day.
  when(m, OT_TYPE_DATETIME, 2026, 1, 1, 12, 0, 0, 0);
  when(m, OT_TYPE_DATETIME, 2026, 1, 2, 0, 0, 0, 0);
  m.exec(sm_gt_datetime);
  EXPECT_EQ(m.top()->value.data.w[0], 0);
  when(m, OT_TYPE_DATE, 2026, 1, 1, 23, 59, 59, 0);
  when(m, OT_TYPE_DATE, 2026, 1, 1, 0, 0, 0, 0);
  m.exec(sm_eq_date);  // dates ignore the time of day
  EXPECT_EQ(m.top()->value.data.w[0], 1);
  // A date stored as a constant is read in its pool.
  ShDateTime d;
  memset(&d, 0, sizeof d);
  SHDTBUILDTIME(&d, 2026, 1, 1, 0, 0, 0, 0);
  // The left date is a constant reference and the right one an ordinary date, so one comparison
  // has to read both forms.
  m.put(smtest::value(OT_FLAGS_CONSTREF, OT_TYPE_DATE, m.constant(&d, sizeof d)));
  when(m, OT_TYPE_DATE, 2026, 1, 1, 0, 0, 0, 0);
  m.exec(sm_eq_date);
  EXPECT_EQ(m.top()->value.data.w[0], 1);
}

TEST(SmComp, RealAndDoubleAreExact) {
  Machine m;
  // In binary doubles 0.1 + 0.2 is 0.30000000000000004, so EQ must answer 0; a tolerance would
  // turn it into 1.
  dbl(m, 0.1 + 0.2);
  dbl(m, 0.3);
  m.exec(sm_eq_double);
  EXPECT_EQ(m.top()->value.data.w[0], 0);
  // A NaN is unequal even to itself.
  dbl(m, NAN);
  dbl(m, NAN);
  m.exec(sm_ne_double);
  EXPECT_EQ(m.top()->value.data.w[0], 1);
  // The two zeros differ in their sign bit but are equal, so the values must be compared as
  // numbers and not as bits.
  real(m, -0.0f);
  real(m, 0.0f);
  m.exec(sm_eq_float);
  EXPECT_EQ(m.top()->value.data.w[0], 1);
}

TEST(SmComp, AnyComparisons) {
  Machine m;
  word(m, OT_TYPE_INT, 1);
  dbl(m, 1.0);
  m.exec(sm_eq_any);
  EXPECT_EQ(m.top()->value.data.w[0], 1);
  // The -1 becomes 0xFFFFFFFF when widened, which is why it is greater than 1.
  word(m, OT_TYPE_INT, 0xFFFF);  // -1 against the ulong 1: compared as ulongs
  dword(m, OT_TYPE_ULONG, 1);
  m.exec(sm_gt_any);
  EXPECT_EQ(m.top()->value.data.w[0], 1);
  word(m, OT_TYPE_CHAR, 'b');
  word(m, OT_TYPE_CHAR, 'a');
  m.exec(sm_gt_any);
  EXPECT_EQ(m.top()->value.data.w[0], 1);
  word(m, OT_TYPE_CHAR, 'a');
  word(m, OT_TYPE_CHAR, 'a');
  m.exec(sm_eq_any);
  EXPECT_EQ(m.top()->value.data.w[0], 1);
  dec(m, "1", true);
  dec(m, "1");
  m.exec(sm_gt_any);
  EXPECT_EQ(v(m.top()->value.flags), OT_FLAGS_INT16 | OT_FLAG_NULL);
  // References: the same instance, distinct ones.
  m.put(smtest::value(OT_FLAGS_INSTREF, 0x4003, 0x00050001));
  m.put(smtest::value(OT_FLAGS_INSTREF, 0x4003, 0x00050001));
  m.exec(sm_eq_any);
  EXPECT_EQ(m.top()->value.data.w[0], 1);
  // The two references differ only in the high half, 5 against 6; looking at the low half alone
  // would call them the same.
  m.put(smtest::value(OT_FLAGS_INSTREF, 0x4003, 0x00050001));
  m.put(smtest::value(OT_FLAGS_INSTREF, 0x4003, 0x00060001));
  m.exec(sm_ne_any);
  EXPECT_EQ(m.top()->value.data.w[0], 1);
  word(m, OT_TYPE_BOOLEAN, 1);
  word(m, OT_TYPE_BOOLEAN, 1);
  m.exec(sm_eq_any);
  EXPECT_EQ(m.top()->value.data.w[0], 1);
  EXPECT_EQ(rt_error_count(), 0);
  // Eight comparisons ran on this machine and each left exactly one entry.
  EXPECT_EQ(m.depth(), 8u);
}

TEST(SmComp, AnyOwnedOperandsAreReleased) {
  Machine m;
  int32_t before = m.storage->live_blocks;
  str(m, "abc");
  str(m, "abd");
  m.exec(sm_lt_any);
  EXPECT_EQ(m.top()->value.data.w[0], 1);
  blob(m, "x", 1);
  blob(m, "x", 1);
  m.exec(sm_eq_any);
  EXPECT_EQ(m.top()->value.data.w[0], 1);
  when(m, OT_TYPE_DATE, 2026, 5, 1, 0, 0, 0, 0);
  when(m, OT_TYPE_DATE, 2026, 5, 2, 0, 0, 0, 0);
  m.exec(sm_le_any);
  EXPECT_EQ(m.top()->value.data.w[0], 1);
  // These opcodes get no release words, yet the count is back at its start: the text operands and
  // the rest were freed by the handler itself.
  EXPECT_EQ(m.storage->live_blocks, before);
  // A variable's own text (bit 7 clear) stays.
  char* own = m.text("var");
  // The flags 0x0C00 leave out bit 7, which marks the text as belonging to someone else; it must
  // still be readable after the comparison.
  m.put(smtest::pointer(0x0C00, OT_TYPE_STRING, own));
  str(m, "var");
  m.exec(sm_eq_any);
  EXPECT_EQ(m.top()->value.data.w[0], 1);
  EXPECT_STREQ(own, "var");
}

TEST(SmComp, AnyPairsWithoutARule) {
  Machine m;
  str(m, "1");
  word(m, OT_TYPE_INT, 1);
  ASSERT_EQ(m.exec(sm_eq_any), RT_CONTINUE);
  EXPECT_EQ(rt_error_last(), 540);
  EXPECT_EQ(m.depth(), 1u);
  EXPECT_EQ(v(m.top()->value.flags), OT_FLAGS_INT16 | OT_FLAG_NULL);
  // Clears the 540, so the error count checked further down covers only the pairs that must stay
  // silent.
  rt_error_reset();
  // Same types, no rule: a null boolean, no error.
  struct {
    uint16_t type;
    // Booleans, blobs and references can be tested for equality, as the tests above show, but have
    // no order.
    RtHandler h;
  } none[] = {{OT_TYPE_BOOLEAN, sm_gt_any}, {OT_TYPE_BLOB, sm_lt_any}, {0x4003, sm_ge_any}};
  for (auto& c : none) {
    if (c.type == OT_TYPE_BLOB) {
      blob(m, "a", 1);
      blob(m, "b", 1);
    } else {
      uint16_t flags = c.type == OT_TYPE_BOOLEAN ? OT_FLAGS_INT16 : OT_FLAGS_INSTREF;
      m.put(smtest::value(flags, c.type, 1));
      m.put(smtest::value(flags, c.type, 2));
    }
    m.exec(c.h);
    EXPECT_EQ(v(m.top()->value.flags), OT_FLAGS_INT16 | OT_FLAG_NULL) << c.type;
  }
  // For object handles even equality has no rule: two identical values still give a null boolean.
  m.put(smtest::value(OT_FLAGS_INT32, OT_TYPE_OBJHANDLE, 1));
  m.put(smtest::value(OT_FLAGS_INT32, OT_TYPE_OBJHANDLE, 1));
  m.exec(sm_eq_any);
  EXPECT_EQ(v(m.top()->value.flags), OT_FLAGS_INT16 | OT_FLAG_NULL);
  EXPECT_EQ(rt_error_count(), 0);
  // One result from the string and int pair, three from the loop and one from the handles.
  EXPECT_EQ(m.depth(), 5u);
  // With the answer 0 the same kind of mismatch ends the execution instead of leaving a null
  // boolean.
  rt_error_set_answer(0);
  str(m, "1");
  word(m, OT_TYPE_INT, 1);
  EXPECT_EQ(m.exec(sm_lt_any), RT_END);
}

TEST(SmComp, OperandsOfAnotherTypeAreNeverReadThroughAPointer) {
  // Damaged code: a typed comparison of values it cannot read reports an
  // internal failure; answered "stop" the execution ends, answered
  // "continue" a null boolean stands in their place.
  for (RtHandler h : {sm_lt_string, sm_eq_binary, sm_gt_date, sm_le_time, sm_eq_datetime}) {
    for (int16_t answer : {0, 1}) {
      Machine m;
      rt_error_set_answer(answer);
      // The int 0x1234 sits where a text or date would have its pointer, so following it would
      // read a meaningless address. The handler has to look at the type first.
      word(m, OT_TYPE_INT, 0x1234);
      word(m, OT_TYPE_INT, 0x5678);
      EXPECT_EQ(m.exec(h), answer ? RT_CONTINUE : RT_END);
      EXPECT_EQ(rt_error_last(), 560);
      EXPECT_EQ(m.result_flag, answer ? 1 : 0);
      if (answer) {
        EXPECT_EQ(m.depth(), 1u);
        EXPECT_EQ(v(m.top()->value.flags), OT_FLAGS_INT16 | OT_FLAG_NULL);
        EXPECT_EQ(v(m.top()->value.type), OT_TYPE_BOOLEAN);
      }
    }
  }
  for (int16_t answer : {0, 1}) {
    Machine m;
    rt_error_set_answer(answer);
    dword(m, OT_TYPE_LONG, 0x1234);
    str(m, "x");
    // Both release words are set although the left operand is a long, so the handler must not free
    // its data 0x1234 as if it were a text block.
    EXPECT_EQ(m.exec(sm_eq_string, {1, 1}), answer ? RT_CONTINUE : RT_END);
    EXPECT_EQ(rt_error_last(), 560);
    if (answer) { EXPECT_EQ(m.depth(), 1u); }
  }
  // Puts the answer at "continue" whatever the loops above left behind.
  rt_error_set_answer(1);
  // A char where a string is expected reads as its one-character text.
  Machine c;
  word(c, OT_TYPE_CHAR, 'a');
  str(c, "a");
  c.exec(sm_eq_string, {0, 0});
  EXPECT_EQ(c.top()->value.data.w[0], 1);
  // "b" is greater than "ab" because the first byte decides before the length does.
  word(c, OT_TYPE_CHAR, 'b');
  str(c, "ab");
  c.exec(sm_gt_string);
  EXPECT_EQ(c.top()->value.data.w[0], 1);
  EXPECT_EQ(rt_error_count(), 0);
}

TEST(SmComp, TextHelpers) {
  // A null text counts as empty: less than "a" and equal to "". Only the sign of the result is
  // checked, not its size.
  EXPECT_LT(sm_compare_text(nullptr, "a"), 0);
  EXPECT_EQ(sm_compare_text(nullptr, ""), 0);
  EXPECT_EQ(sm_blobs_equal(nullptr, nullptr), 1);
  ShDateTime a;
  memset(&a, 0, sizeof a);
  // A null date sorts before any date passed here, even one with all fields zero, and equals
  // another null.
  EXPECT_LT(sm_compare_datetime(OT_TYPE_DATE, nullptr, &a), 0);
  EXPECT_EQ(sm_compare_datetime(OT_TYPE_DATE, nullptr, nullptr), 0);
}

}  // namespace
