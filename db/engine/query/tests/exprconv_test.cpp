// Direct conversions: the table's edge cases, and every pair of types either
// converting or refused with -157.
#include "engine/query/tests/expr_fixture.h"

#include "engine/values/exprconv.h"

namespace exprtest {
namespace {

class ExprConvTest : public ExprTest {
 protected:
  // The value converted to the type (size: the declared size, 0 default).
  std::string to(Value* v, uint16_t code, uint16_t size = 0, uint16_t scale = 0) {
    err_set(0);
    Value* r = size ? expr_cast(ctx, v, code, size, scale) : expr_coerce(ctx, v, code);
    return text(r);
  }
  Value* date_of(uint32_t y, uint32_t m, uint32_t d, uint32_t minutes = 0) {
    Value* v = var(TYPE_DATE);
    val_invalidate(v);
    v->d.u32 = dt_day_number(y, m, d) * 1440 + minutes;
    v->state = VAL_VALID;
    return v;
  }
  Value* datetime_of(const char* text) { return expr_coerce(ctx, str(text), TYPE_DATETIME); }
  Status refused = status_from_sqlstate("53018");
};

TEST_F(ExprConvTest, DoublesToIntsAndDates) {
  conversion_errors(true);
  EXPECT_EQ(to(dbl(2147483648.0), TYPE_INT), "NULL");
  EXPECT_EQ(err_pending(), refused);
  EXPECT_EQ(to(dbl(-2147483648.0), TYPE_INT), "-2147483648");
  EXPECT_EQ(err_pending(), STATUS_OK);
  EXPECT_EQ(to(dbl(2.9), TYPE_INT), "2");
  EXPECT_EQ(to(dbl(-2.9), TYPE_INT), "-2");
  // Days with a fraction and back.
  Value* d = expr_coerce(ctx, dbl(1.5), TYPE_DATE);
  val_eval(d);
  EXPECT_EQ(d->d.u32, 2160u);
  Value* stamp = var(TYPE_DATE);
  stamp->d.u32 = 3960;
  stamp->state = VAL_VALID;
  EXPECT_EQ(to(stamp, TYPE_DOUBLE), "2.75");
  EXPECT_EQ(to(i32(7), TYPE_DOUBLE), "7");
}

TEST_F(ExprConvTest, DatesToIntsFollowTheDateFormat) {
  EXPECT_EQ(to(date_of(1994, 2, 1), TYPE_INT), "19940201");  // MM/DD/YYYY is not a number: YYYYMMDD
  OptionSet set;
  option_init_set(&set);
  static OptionValue picture = {0, 1000};
  picture.value = (uint32_t)(uintptr_t) "YYYYMMDD";
  OptionValue* old = set.slot[OPT_DATE_FORMAT];
  set.slot[OPT_DATE_FORMAT] = &picture;
  option_set_current(&set);
  EXPECT_EQ(to(date_of(1994, 2, 1), TYPE_INT), "19940201");
  static OptionValue day_first = {0, 1000};
  day_first.value = (uint32_t)(uintptr_t) "DDMMYY";
  set.slot[OPT_DATE_FORMAT] = &day_first;
  EXPECT_EQ(to(date_of(1994, 2, 1), TYPE_INT), "10294");  // 010294 read as a number
  option_set_current(nullptr);
  set.slot[OPT_DATE_FORMAT] = old;
  option_release_set(&set);
  // An int read as date text; a text that is no date is refused.
  conversion_errors(true);
  EXPECT_EQ(to(i32(-5), TYPE_DATE), "NULL");
  EXPECT_EQ(err_pending(), refused);
}

TEST_F(ExprConvTest, TextsToNumbers) {
  conversion_errors(true);
  struct Case {
    const char* text;
    uint16_t code, p, s;
    const char* result;  // NULL: refused
  } cases[] = {
      {"12.5 ", TYPE_INT, 0, 0, "NULL"},
      {"12.5 ", TYPE_DOUBLE, 0, 0, "12.5"},
      {"12.5 ", TYPE_DECIMAL, 5, 1, "12.5"},
      {"12.55", TYPE_DECIMAL, 5, 1, "12.6"},
      {"-12.55", TYPE_DECIMAL, 5, 1, "-12.6"},
      {"12345.6", TYPE_DECIMAL, 5, 1, "NULL"},
      {"1234.5", TYPE_DECIMAL, 5, 1, "1234.5"},
      {"12x", TYPE_DECIMAL, 5, 1, "NULL"},
      {"", TYPE_DOUBLE, 0, 0, "0"},
      {"   ", TYPE_INT, 0, 0, "0"},
      {" 42 ", TYPE_INT, 0, 0, "42"},
      {"2147483648", TYPE_INT, 0, 0, "NULL"},
      {"1e999", TYPE_DOUBLE, 0, 0, "NULL"},
      {"nan", TYPE_DOUBLE, 0, 0, "NULL"},
  };
  for (const Case& c : cases) {
    Value* v = var(TYPE_VARCHAR, 20);
    set_text(v, c.text);
    std::string got = to(v, c.code, c.p, c.s);
    EXPECT_EQ(got, c.result) << c.text << " to " << c.code;
    EXPECT_EQ(err_pending(), got == "NULL" ? refused : STATUS_OK) << c.text;
  }
  // Without Conversion_error the refusal is silent.
  conversion_errors(false);
  EXPECT_EQ(to(str("abc"), TYPE_INT), "NULL");
  EXPECT_EQ(err_pending(), STATUS_OK);
}

TEST_F(ExprConvTest, ValuesToText) {
  conversion_errors(true);
  Value* s = expr_coerce(ctx, i16(-32768), TYPE_STRING);
  EXPECT_EQ(s->size, 6);
  EXPECT_EQ(text(s), "-32768");
  EXPECT_EQ(to(i16(-32768), TYPE_VARCHAR, 4), "NULL");
  EXPECT_EQ(err_pending(), refused);
  EXPECT_EQ(expr_coerce(ctx, i32(-7), TYPE_STRING)->size, 11);
  Value* d = dec("3.1", 5, 2);
  Value* dt = expr_coerce(ctx, d, TYPE_STRING);
  EXPECT_EQ(dt->size, 8);
  EXPECT_EQ(text(dt), "3.10");
  Value* dbl_text = expr_coerce(ctx, dbl(0.125), TYPE_STRING);
  EXPECT_EQ(dbl_text->size, 18);
  EXPECT_EQ(text(dbl_text), ".125");
  EXPECT_EQ(to(dbl(123456.0), TYPE_VARCHAR, 4), "NULL");  // does not fit in 3 characters
  // float runs as a chain step to double, then the table entry.
  EXPECT_EQ(to(flt(0.5f), TYPE_STRING), ".5");
  // Date values by their pictures, cut to the declared size.
  Value* day = date_of(1994, 2, 1, 13 * 60 + 5);
  Value* dtext = expr_coerce(ctx, day, TYPE_STRING);
  EXPECT_EQ(dtext->size, 10);
  EXPECT_EQ(text(dtext), "02/01/1994");
  EXPECT_EQ(to(day, TYPE_VARCHAR, 5), "02/01");
  Value* stamp = expr_coerce(ctx, str("1994-02-01 13:05:30.25"), TYPE_DATETIME);
  EXPECT_EQ(text(stamp), "1994-02-01 13:05:30.250000");
  EXPECT_EQ(to(stamp, TYPE_STRING), "02/01/1994 13:05:30.250");
  EXPECT_EQ(to(str("not a date"), TYPE_DATETIME), "NULL");
  EXPECT_EQ(err_pending(), refused);
}

TEST_F(ExprConvTest, CharacterAndBinaryCopiesKeepTheBytes) {
  Value* b = expr_coerce(ctx, str("ab\x01z"), TYPE_BINARY);
  EXPECT_EQ(b->type->base, TYPE_BINARY);
  val_eval(b);
  ASSERT_FALSE(b->state & VAL_NULL);
  EXPECT_EQ(memcmp(b->d.data, "\x04" "ab\x01z", 5), 0);
  Value* back = expr_coerce(ctx, b, TYPE_STRING);
  EXPECT_EQ(text(back), "ab\x01z");
}

// Every pair of the value types: the conversion binds and evaluates, or it is
// refused with -157 naming both types; NULL converts to a NULL of any type.
TEST_F(ExprConvTest, EveryPairOfTypesConvertsOrIsRefused) {
  const uint16_t types[] = {TYPE_SMALLINT, TYPE_INT,    TYPE_DECIMAL,     TYPE_FLOAT,       TYPE_DOUBLE,
                            TYPE_DATE,     TYPE_STRING, TYPE_FIXCHAR,     TYPE_VARCHAR,     TYPE_LONG_VARCHAR,
                            TYPE_BINARY,   TYPE_LONG_BINARY, TYPE_DATETIME, TYPE_TIME};
  // The pairs without a conversion: the binary types with anything but text,
  // time with numbers, and the date stamp with time.
  auto refused_pair = [](uint16_t from, uint16_t to) {
    uint16_t fb = TypeTable[from]->base, tb = TypeTable[to]->base;
    auto number = [](uint16_t b) { return b <= TYPE_DOUBLE; };
    auto text = [](uint16_t b) { return b == TYPE_STRING || b == TYPE_BINARY; };
    if (fb == TYPE_BINARY) return !text(tb);
    if (tb == TYPE_BINARY) return !text(fb);
    if (fb == TYPE_TIME) return number(tb) || tb == TYPE_DATE;
    if (tb == TYPE_TIME) return number(fb) || fb == TYPE_DATE;
    return false;
  };
  for (uint16_t from : types)
    for (uint16_t to : types) {
      err_set(0);
      Value* v = var(from, from == TYPE_DECIMAL ? 5 : 0, from == TYPE_DECIMAL ? 2 : 0);
      Value* r = expr_coerce(ctx, v, to);
      ASSERT_NE(r, nullptr);
      Status s = err_pending();
      EXPECT_EQ(s != 0, refused_pair(from, to)) << TypeTable[from]->name << " -> " << TypeTable[to]->name;
      if (s) {
        EXPECT_EQ(s, refused) << from << "->" << to;
        EXPECT_EQ(r, null());
        EXPECT_STREQ(err_argument(0), TypeTable[from]->name);
        continue;
      }
      EXPECT_EQ(r->type->base, TypeTable[to]->base) << from << "->" << to;
      // A NULL argument gives NULL.
      EXPECT_TRUE(val_eval(r)->state & VAL_NULL) << from << "->" << to;
    }
  // Sample values of every type through every conversion that binds: a value,
  // or NULL with the conversion error.
  conversion_errors(true);
  for (uint16_t from : types) {
    Value* sample = var(from, from == TYPE_DECIMAL ? 5 : 20, from == TYPE_DECIMAL ? 2 : 0);
    const std::string long_text(300, '7');
    const char* texts[] = {"12", "1994-02-01 10:30"};
    switch (TypeTable[from]->base) {
      case TYPE_SMALLINT: set_i16(sample, -7); break;
      case TYPE_INT: set_i32(sample, 19940201); break;
      case TYPE_DECIMAL: sample = dec("12.5", 5, 2); break;
      case TYPE_FLOAT: sample = flt(1.5f); break;
      case TYPE_DOUBLE: sample = dbl(2.75); break;
      case TYPE_DATE: sample = date_of(1994, 2, 1, 90); break;
      case TYPE_DATETIME: sample = datetime_of(texts[1]); break;
      case TYPE_TIME: sample = expr_coerce(ctx, datetime_of("1994-02-01 10:30"), TYPE_TIME); break;
      default: set_text(sample, from == TYPE_LONG_VARCHAR ? long_text.c_str() : texts[0]); break;
    }
    for (uint16_t to : types) {
      if (refused_pair(from, to)) continue;
      err_set(0);
      Value* r = expr_coerce(ctx, sample, to);
      val_eval(r);
      Status s = err_pending();
      EXPECT_TRUE(s == STATUS_OK || s == refused) << from << "->" << to;
      // (A refusal is reported once, by the shared node that first met it.)
      if (s == refused) { EXPECT_TRUE(r->state & VAL_NULL) << TypeTable[from]->name << " -> " << TypeTable[to]->name; }
    }
  }
  // A NULL constant of type NULL converts to a NULL of the target.
  for (uint16_t to : types) EXPECT_EQ(text(expr_coerce(ctx, null(), to)), "NULL");
}

// A value written as text reads back as itself.
TEST_F(ExprConvTest, ValuesSurviveARoundTripThroughText) {
  conversion_errors(true);
  Value* samples[] = {i16(-32768), i16(123),  i32(INT32_MIN), i32(2147483647), dbl(-1.5e-7), dbl(12345.25),
                      flt(0.75f),  dec("-123.45", 9, 2), dec("0.001", 5, 3), date_of(2024, 2, 29),
                      datetime_of("1999-12-31 23:59:59.123"), datetime_of("1600-03-01 00:00")};
  for (Value* v : samples) {
    Value* back = expr_coerce(ctx, expr_cast(ctx, v, TYPE_VARCHAR, 60, 0), v->type->code);
    val_eval(v);
    val_eval(back);
    ASSERT_FALSE(back->state & VAL_NULL) << text(v);
    EXPECT_EQ(type_compare(v, back), CMP_EQUAL) << text(v) << " came back as " << text(back);
  }
  EXPECT_EQ(err_pending(), STATUS_OK);
}

}  // namespace
}  // namespace exprtest
