// Every type through a stored row, a byte stream and its index key; the host
// forms of the numeric, date/time and text types; conversion errors.
#include <gtest/gtest.h>
#include <math.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "engine/catalog/catalog.h"
#include "engine/statements/options.h"
#include "engine/values/collation.h"
#include "engine/values/decimals.h"
#include "engine/values/dttypes.h"
#include "engine/values/numtypes.h"
#include "engine/values/strtypes.h"
#include "engine/base/typeops.h"
#include "engine/values/valtext.h"
#include "engine/base/valvec.h"
#include "engine/values/longval.h"
#include "engine/storage/rowimage.h"
#include "engine/storage/tests/storage_fixture.h"

namespace {

// The declared sizes the tests give each type.
uint16_t size_of(uint16_t code) {
  switch (code) {
    case TYPE_DECIMAL:
    case TYPE_BASE100:
    case TYPE_BASE100_RECORD: return 20 | (4 << 8);
    case TYPE_STRING:
    case TYPE_FIXCHAR:
    case TYPE_VARCHAR:
    case TYPE_BINARY: return 40;
    case TYPE_STRUCTURE: return 6;
    default: return 0;
  }
}

void set_decimal(Value* v, const char* text) {
  uint8_t d[DEC_MAX_BYTES];
  dec_parse(text, 0, d);
  memcpy(type_begin_write(v), d, dec_length(d));
}

void set_text(Value* v, const std::string& s) {
  if (v->type->base == TYPE_BINARY || v->type->code == TYPE_VARCHAR) {
    std::vector<uint8_t> host(4 + s.size());
    uint32_t n = (uint32_t)s.size();
    memcpy(host.data(), &n, 4);
    memcpy(host.data() + (v->type->code == TYPE_LONG_BINARY ? 4 : 2), s.data(), s.size());
    if (v->type->code != TYPE_LONG_BINARY) memcpy(host.data(), &n, 2);
    type_from_host(v, host.data(), (uint16_t)host.size());
  } else if (v->type->code == TYPE_LONG_VARCHAR) {
    std::vector<uint8_t> host(4 + s.size());
    uint32_t n = (uint32_t)s.size();
    memcpy(host.data(), &n, 4);
    memcpy(host.data() + 4, s.data(), s.size());
    type_from_host(v, host.data(), 0);
  } else if (v->type->code == TYPE_FIXCHAR) {
    type_from_host(v, s.data(), (uint16_t)s.size());
  } else {
    type_from_host(v, s.c_str(), (uint16_t)(s.size() + 1));
  }
}

std::string random_text(std::mt19937& rng, size_t max, int low = 0x20) {
  std::string s(rng() % (max + 1), ' ');
  for (char& c : s) c = (char)(low + rng() % (0x7F - low));
  return s;
}

uint32_t random_minutes(std::mt19937& rng) {
  switch (rng() % 5) {
    case 0: return rng() % DT_STAMP_ZERO;                          // before 1600-02-29
    case 1: return DT_TAG | (2889374u + rng() % 500000u);           // tagged
    case 2: return 0x80000000u + rng() % (0xF8000000u - 0x80000000u);  // from minute 2^31
    default: return DT_STAMP_ZERO + rng() % 1500000000u;
  }
}

// A random value of the type into v (of that type and declared size);
// `target` holds a record id's bytes.
void random_value(Value* v, std::mt19937& rng, uint8_t* target) {
  switch (v->type->code) {
    case TYPE_NULL:
    case TYPE_SMALLINT: {
      int16_t x = (int16_t)rng();
      type_from_host(v, &x, 2);
      break;
    }
    case TYPE_INT: {
      int32_t x = rng() % 3 ? (int32_t)rng() : (int32_t)(rng() % 200) - 100;
      type_from_host(v, &x, 4);
      break;
    }
    case TYPE_FLOAT: {
      float x = rng() % 7 == 0 ? (rng() % 2 ? -0.0f : 0.0f) : ldexpf((float)(int32_t)rng(), (int)(rng() % 60) - 40);
      type_from_host(v, &x, 4);
      break;
    }
    case TYPE_DOUBLE: {
      double x = rng() % 7 == 0 ? (rng() % 2 ? -0.0 : 0.0) : ldexp((double)(int32_t)rng(), (int)(rng() % 400) - 200);
      type_from_host(v, &x, 8);
      break;
    }
    case TYPE_DECIMAL:
    case TYPE_BASE100:
    case TYPE_BASE100_RECORD: {
      char text[40];
      snprintf(text, sizeof text, "%s%u.%04u", rng() % 2 ? "-" : "", (unsigned)(rng() % 100000000u),
               (unsigned)(rng() % 10000));
      if (rng() % 9 == 0) snprintf(text, sizeof text, "0");
      set_decimal(v, text);
      break;
    }
    case TYPE_DATE: {
      uint32_t m = random_minutes(rng);
      memcpy(type_begin_write(v), &m, 4);
      break;
    }
    case TYPE_DATETIME:
    case TYPE_TIME:
    case TYPE_TIMESTAMP: {
      Timestamp t = {v->type->code == TYPE_DATETIME ? random_minutes(rng) : rng() % 1440, rng() % 60000000u};
      if (rng() % 4 == 0) t.micro = 0;
      memcpy(type_begin_write(v), &t, 8);
      v->state |= VAL_VALID;
      break;
    }
    case TYPE_RECORD_ID: {
      v->d.data = target;
      uint8_t id[5] = {(uint8_t)rng(), (uint8_t)rng(), (uint8_t)(rng() % 3), (uint8_t)(rng() % 2), (uint8_t)rng()};
      type_from_host(v, id, 5);
      break;
    }
    case TYPE_STRUCTURE: {
      uint8_t b[6];
      for (uint8_t& x : b) x = (uint8_t)rng();
      type_from_host(v, b, 6);
      break;
    }
    default: {
      size_t max = (v->type->kind & TYPE_KIND_LONG) && rng() % 3 == 0 ? 1200 : 30;
      set_text(v, random_text(rng, max, v->type->base == TYPE_BINARY ? 0 : 0x20));
    }
  }
}

bool is_decimal(uint16_t code) { return code == TYPE_DECIMAL || code == TYPE_BASE100 || code == TYPE_BASE100_RECORD; }

Value* typed(uint16_t code, uint16_t size) {
  Value* v = val_alloc(nullptr, 0);
  if (is_decimal(code)) val_set_type(v, code, size & 0xFF, size >> 8);
  else val_set_type(v, code, size, 0);
  v->node = NODE_LEAF;
  return v;
}

struct VecStream {
  ByteStream s;
  std::vector<uint8_t> bytes;
  size_t at = 0;
};
int16_t stream_write(ByteStream* s, const void* buffer, uint16_t n) {
  auto* v = reinterpret_cast<VecStream*>(s);
  v->bytes.insert(v->bytes.end(), (const uint8_t*)buffer, (const uint8_t*)buffer + n);
  return 1;
}
int16_t stream_read(ByteStream* s, void* buffer, uint16_t n) {
  auto* v = reinterpret_cast<VecStream*>(s);
  if (v->at + n > v->bytes.size()) return 0;
  memcpy(buffer, v->bytes.data() + v->at, n);
  v->at += n;
  return 1;
}

const uint16_t kTypes[] = {TYPE_SMALLINT, TYPE_INT,        TYPE_DECIMAL,     TYPE_FLOAT,       TYPE_DOUBLE,
                           TYPE_DATE,     TYPE_STRING,     TYPE_FIXCHAR,     TYPE_VARCHAR,     TYPE_LONG_VARCHAR,
                           TYPE_BINARY,   TYPE_LONG_BINARY, TYPE_DATETIME,   TYPE_TIME,        TYPE_BASE100,
                           TYPE_BASE100_RECORD, TYPE_TIMESTAMP, TYPE_RECORD_ID, TYPE_STRUCTURE, TYPE_NULL};

class TypesTest : public sqlt::StorageTest {
 protected:
  TableDef* table = nullptr;
  void SetUp() override {
    StorageTest::SetUp();
    create_database(dir.file("T.DB"));
    // The engine's own order; the case table folds letters.
    coll_build(0, 0, nullptr);
    for (int i = 0; i < 256; i++) {
      db_current->sort_order[i] = coll_order_table()[i];
      db_current->case_fold[i] = coll_case_table()[i];
    }
    err_set(0);
  }
  void TearDown() override {
    if (table) cat_tabledef_free(table);
    option_set_current(nullptr);
    StorageTest::TearDown();
  }
  void conversion_errors(bool on) {
    if (on) db_current->options[0] |= DBO1_CONVERSION_ERROR;
    else db_current->options[0] &= (uint8_t)~DBO1_CONVERSION_ERROR;
    err_set(0);
  }
};

TEST_F(TypesTest, EveryTypeSurvivesAStoredRow) {
  table = cat_tabledef_make(nullptr, 30, 1, 0, "t");
  cat_tabledef_link(table);
  uint16_t id = 1;
  std::vector<uint16_t> codes;
  for (uint16_t code : kTypes) {
    if (code == TYPE_NULL) continue;
    uint16_t size = size_of(code);
    if (is_decimal(code)) cat_column_new(table, id++, code, size & 0xFF, size >> 8, 0);
    else cat_column_new(table, id++, code, (TypeTable[code]->kind & TYPE_KIND_LONG) ? 32767 : size, 0, 0);
    codes.push_back(code);
  }
  std::mt19937 rng(31);
  uint8_t target[5], back_target[5];
  for (int round = 0; round < 60; round++) {
    ValueVector* v = vec_for_table(table);
    for (uint16_t i = 0; i < codes.size(); i++) random_value(vec_get(v, i), rng, target);
    RowId r;
    row_insert_image(&r, table, v);
    ASSERT_EQ(err_pending(), STATUS_OK);
    ValueVector* back = vec_for_table(table);
    vec_get(back, (uint16_t)(std::find(codes.begin(), codes.end(), TYPE_RECORD_ID) - codes.begin()))->d.data =
        back_target;
    row_read_values(&r, table, back);
    for (uint16_t i = 0; i < codes.size(); i++) {
      SCOPED_TRACE(codes[i]);
      Value* a = vec_get(v, i);
      Value* b = vec_get(back, i);
      ASSERT_FALSE(b->state & VAL_NULL);
      EXPECT_EQ(type_compare_exact(b, a), CMP_EQUAL);
      EXPECT_EQ(row_read_column(&r, table, nullptr, (uint16_t)(i + 1), a), CMP_EQUAL);
    }
    vec_free(back);
    vec_free(v);
  }
}

TEST_F(TypesTest, EveryStreamedTypeReadsBackFromItsBytes) {
  std::mt19937 rng(41);
  for (uint16_t code : kTypes) {
    if (code == TYPE_STRUCTURE || code == TYPE_RECORD_ID) continue;  // never in byte streams
    SCOPED_TRACE(code);
    for (int i = 0; i < 40; i++) {
      Value* a = typed(code, size_of(code));
      random_value(a, rng, nullptr);
      VecStream out = {{stream_read, stream_write}, {}, 0};
      ASSERT_TRUE(type_write(a, &out.s));
      Value* b = typed(a->type->code, a->size);
      ASSERT_TRUE(type_read(b, &out.s));
      EXPECT_EQ(out.at, out.bytes.size());
      EXPECT_EQ(type_compare_exact(b, a), CMP_EQUAL);
      type_clear(a);
      type_clear(b);
      val_free(a);
      val_free(b);
    }
  }
}

int sign_of(int x) { return (x > 0) - (x < 0); }
int sign_of_cmp(uint8_t c) { return c == CMP_GREATER ? 1 : c == CMP_LESS ? -1 : 0; }

// Key order agrees with type_compare for every type, with these documented
// exceptions: texts longer than the key (their keys tie), texts whose bytes
// lie below the blank without blank padding, and structures (their keys are
// the raw bytes while they compare by little-endian words).  Where keys tie
// for different values, the key reports itself incomplete: dates from minute
// 2^31 on, date/times before 1600-02-29.
TEST_F(TypesTest, KeysOfRandomPairsSortAsTheValuesCompare) {
  std::mt19937 rng(51);
  for (uint16_t code : kTypes) {
    if (code == TYPE_STRUCTURE) continue;
    SCOPED_TRACE(code);
    for (int i = 0; i < 400; i++) {
      Value* a = typed(code, size_of(code));
      Value* b = typed(code, size_of(code));
      uint8_t ta[5], tb[5];
      random_value(a, rng, ta);
      random_value(b, rng, tb);
      if (i % 10 == 0) type_assign_convert(b, a, 0);  // some equal pairs
      uint16_t n = a->type->max_image(a->size);
      bool text = (a->type->kind & TYPE_KIND_STRING) != 0;
      if (text) {
        n = 40;
        if (str_length(a->d.data) > n || str_length(b->d.data) > n) {  // documented: longer than the key
          for (Value* v : {a, b}) type_clear(v), val_free(v);
          continue;
        }
      }
      std::vector<uint8_t> ka(n, 0xEE), kb(n, 0xEE);
      uint16_t need_a = type_key(ka.data(), n, a), need_b = type_key(kb.data(), n, b);
      int keys = sign_of(memcmp(ka.data(), kb.data(), n));
      int values = sign_of_cmp(type_compare(a, b));
      if (keys != 0) {
        EXPECT_EQ(keys, values);
      } else if (values != 0 && !text) {
        // Tied keys of different values must say they are incomplete.
        EXPECT_TRUE(need_a > n || need_b > n);
      }
      for (Value* v : {a, b}) type_clear(v), val_free(v);
    }
  }
}

TEST_F(TypesTest, DecimalHostFormsAndTheirRefusals) {
  conversion_errors(true);
  Value* v = typed(TYPE_DECIMAL, 0);
  // Packed decimal in: 123.45 as (5, 2).
  uint8_t packed[3] = {0x12, 0x34, 0x5C};
  type_from_host(v, packed, 5 | (2 << 8));
  char text[40];
  val_to_text(v, text, 30);
  EXPECT_STREQ(text, "123.45");
  EXPECT_EQ(v->size, 5 | (2 << 8));
  // A digit nibble A-F or a bad sign: NULL and 53018.
  uint8_t bad[3] = {0x1B, 0x34, 0x5C};
  type_from_host(v, bad, 5 | (2 << 8));
  EXPECT_TRUE(v->state & VAL_NULL);
  EXPECT_EQ(err_pending(), status_from_sqlstate("53018"));
  EXPECT_STREQ(err_argument(0), "0x1B345C");
  EXPECT_STREQ(err_argument(1), "decimal(5,2)");
  conversion_errors(false);
  uint8_t bad_sign[3] = {0x12, 0x34, 0x5B};
  type_from_host(v, bad_sign, 5 | (2 << 8));
  EXPECT_TRUE(v->state & VAL_NULL);
  EXPECT_EQ(err_pending(), STATUS_OK);  // the option is off: only NULL
  // Packed out: rounded to the host's scale; too many digits is 22003 and
  // the field stays as it was.
  set_decimal(v, "-3.145");
  uint8_t out[3] = {0xEE, 0xEE, 0xEE};
  EXPECT_EQ(type_to_host(v, out, 5 | (2 << 8)), 0);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 3), (std::vector<uint8_t>{0x00, 0x31, 0x5D}));
  set_decimal(v, "1234.5");
  memset(out, 0xEE, 3);
  type_to_host(v, out, 5 | (2 << 8));
  EXPECT_EQ(std::vector<uint8_t>(out, out + 3), (std::vector<uint8_t>{0xEE, 0xEE, 0xEE}));
  EXPECT_EQ(err_pending(), status_from_sqlstate("22003"));
  EXPECT_STREQ(err_argument(0), "1234.5");
  err_set(0);

  // Base100 raw form: the Decimal itself; the value becomes a decimal.
  Value* r = typed(TYPE_BASE100, 20 | (4 << 8));
  uint8_t one_half[4] = {0x02, 0xBF, 0x32, 0x01};
  type_from_host(r, one_half, 10 | (2 << 8));
  EXPECT_EQ(r->type, &type_ops_decimal);
  EXPECT_EQ(r->size, 10 | (2 << 8));
  val_to_text(r, text, 30);
  EXPECT_STREQ(text, "1.5");
  uint8_t no_exponent[3] = {0x01, 0x80, 0x05}, big_digit[3] = {0x01, 0xC0, 150};
  for (const uint8_t* b : {no_exponent, big_digit}) {
    r->type = &type_ops_base100;
    type_from_host(r, b, 10);
    EXPECT_TRUE(r->state & VAL_NULL);
  }
  r->type = &type_ops_base100;
  set_decimal(r, "123.456789");
  uint8_t raw[16] = {};
  EXPECT_EQ(type_to_host(r, raw, 4 | (1 << 8)), 5);  // 123.5: three digits, at most 4/2 + 1
  uint8_t rounded[DEC_MAX_BYTES];
  dec_parse("123.5", 0, rounded);
  EXPECT_EQ(0, memcmp(raw, rounded, 5));
  set_decimal(r, "1234567.5");
  EXPECT_EQ(type_to_host(r, raw, 12 | (1 << 8)), 7);  // 1234567.5: five base-100 digits
  EXPECT_EQ(type_to_host(r, raw, 10 | (0 << 8)), 6);  // 1234568
  EXPECT_EQ(raw[0], 4);
  EXPECT_EQ(raw[1], 0x80 | 64);

  // Base100 record form.
  Value* c = typed(TYPE_BASE100_RECORD, 20 | (4 << 8));
  set_decimal(c, "-12.34");
  uint8_t rec[16] = {};
  EXPECT_EQ(type_to_host(c, rec, 3), 6);  // too short: the length needed
  EXPECT_EQ(type_to_host(c, rec, sizeof rec), 6);
  uint16_t m, word;
  memcpy(&m, rec, 2);
  memcpy(&word, rec + 2, 2);
  EXPECT_EQ(m, 4);
  EXPECT_EQ(word, 16384 - 1);  // negative: bit 15 clear, exponent -1
  EXPECT_EQ(rec[4], 12);
  EXPECT_EQ(rec[5], 34);
  Value* d = typed(TYPE_BASE100_RECORD, 20 | (4 << 8));
  type_from_host(d, rec, 0);
  EXPECT_EQ(type_compare(d, c), CMP_EQUAL);
  uint16_t bad_word = 16300;
  memcpy(rec + 2, &bad_word, 2);
  d->type = &type_ops_base100_record;
  conversion_errors(true);
  type_from_host(d, rec, 0);
  EXPECT_TRUE(d->state & VAL_NULL);
  EXPECT_EQ(err_pending(), status_from_sqlstate("53018"));
  uint8_t zero_rec[4] = {2, 0, 0, 0};
  d->type = &type_ops_base100_record;
  type_from_host(d, zero_rec, 0);
  val_to_text(d, text, 30);
  EXPECT_STREQ(text, "0");
  for (Value* x : {v, r, c, d}) type_clear(x), val_free(x);
}

TEST_F(TypesTest, DecimalAssignmentRoundsAndReportsOverflow) {
  Value* s = typed(TYPE_DECIMAL, 10 | (3 << 8));
  set_decimal(s, "12.5");
  Value* t = typed(TYPE_DECIMAL, 5 | (0 << 8));
  type_assign(t, s);
  char text[40];
  val_to_text(t, text, 30);
  EXPECT_STREQ(text, "13");
  // The same precision and scale share the source's block.
  Value* same = typed(TYPE_DECIMAL, 10 | (3 << 8));
  type_assign(same, s);
  EXPECT_EQ(same->d.data, s->d.data);
  uint16_t count;
  memcpy(&count, s->d.data - 2, 2);
  EXPECT_EQ(count, 2);
  // Rounding failure: NULL, and 22003 for a target of a query block.
  Value* small = typed(TYPE_DECIMAL, 2 | (1 << 8));
  small->owner = small;  // any query block
  set_decimal(s, "123.4");
  type_assign_convert(small, s, 0);
  EXPECT_TRUE(small->state & VAL_NULL);
  EXPECT_EQ(err_pending(), status_from_sqlstate("22003"));
  EXPECT_STREQ(err_argument(0), "123.4");
  // A stored image is rounded to the column's precision and scale.
  set_decimal(s, "1.23456");
  uint8_t image[20];
  RowPosition at = {image, 0};
  EXPECT_EQ(type_value_image_size(s), 5);  // 1.235: digits 50, 23, 1, exponent 62
  EXPECT_EQ(type_store(s, &at), 5);
  EXPECT_EQ(std::vector<uint8_t>(image, image + 5), (std::vector<uint8_t>{0x03, 0xBE, 50, 23, 1}));
  for (Value* x : {s, t, same, small}) type_clear(x), val_free(x);
}

// The int node over a decimal: a decimal that does not fit leaves it NULL
// (its NULL flag is no longer cleared after evaluation) and applies the
// conversion error rule; -2^31 converts.
TEST_F(TypesTest, NarrowingADecimalToIntReportsWhatDoesNotFit) {
  conversion_errors(true);
  Value* arg = typed(TYPE_DECIMAL, 20 | (4 << 8));
  Value* node = val_alloc(nullptr, 1);
  val_set_type(node, TYPE_INT, 0, 0);
  node->slots[0].arg = arg;
  type_ops_int.narrow_eval(node);
  struct Case {
    const char* text;
    bool fits;
    int32_t value;
  } cases[] = {{"-2147483648", true, INT32_MIN}, {"2147483648", false, 0}, {"9999999999", false, 0},
               {"12345678901", false, 0},        {"-7.9", true, -7},       {"2147483647", true, INT32_MAX}};
  for (const Case& c : cases) {
    val_invalidate(arg);
    set_decimal(arg, c.text);
    arg->state |= VAL_VALID;
    err_set(0);
    val_eval(node);
    EXPECT_EQ((node->state & VAL_NULL) == 0, c.fits) << c.text;
    if (c.fits) {
      EXPECT_EQ(node->d.i32, c.value) << c.text;
      EXPECT_EQ(err_pending(), STATUS_OK);
    } else {
      EXPECT_EQ(err_pending(), status_from_sqlstate("53018")) << c.text;
      EXPECT_STREQ(err_argument(0), c.text);
      EXPECT_STREQ(err_argument(1), "int");
    }
  }
  // A NULL argument stays NULL without an error.
  val_invalidate(arg);
  arg->state = VAL_VALID | VAL_NULL;
  err_set(0);
  val_eval(node);
  EXPECT_TRUE(node->state & VAL_NULL);
  EXPECT_EQ(err_pending(), STATUS_OK);
  val_free(node);
  type_clear(arg);
  val_free(arg);
}

TEST_F(TypesTest, NumbersWidenAndNarrowAlongTheirChains) {
  conversion_errors(true);
  // int to decimal: a constant's own digits, else precision 10.
  Value* i = typed(TYPE_INT, 0);
  int32_t x = -12345;
  type_from_host(i, &x, 4);
  i->node |= NODE_CONSTANT;
  Value* d = val_alloc(nullptr, 1);
  val_set_type(d, TYPE_DECIMAL, 0, 0);
  d->slots[0].arg = i;
  type_ops_int.widen_eval(d);
  EXPECT_EQ(d->size, 5);
  val_eval(d);
  char text[40];
  val_to_text(d, text, 30);
  EXPECT_STREQ(text, "-12345");
  i->node &= (uint8_t)~NODE_CONSTANT;
  type_ops_int.widen_eval(d);
  EXPECT_EQ(d->size, 10);
  // int to smallint: the range test handles NULL itself.
  Value* s = val_alloc(nullptr, 1);
  val_set_type(s, TYPE_SMALLINT, 0, 0);
  s->slots[0].arg = i;
  type_ops_smallint.narrow_eval(s);
  for (int32_t v : {32767, -32768, 32768, -32769}) {
    val_invalidate(i);
    type_from_host(i, &v, 4);
    err_set(0);
    val_eval(s);
    bool fits = v >= -32768 && v <= 32767;
    EXPECT_EQ((s->state & VAL_NULL) == 0, fits) << v;
    if (fits) {
      EXPECT_EQ(s->d.i16, v);
    }
    EXPECT_EQ(err_pending(), fits ? STATUS_OK : status_from_sqlstate("53018")) << v;
  }
  val_invalidate(i);
  i->state = VAL_VALID | VAL_NULL;
  err_set(0);
  val_eval(s);
  EXPECT_TRUE(s->state & VAL_NULL);
  EXPECT_EQ(err_pending(), STATUS_OK);
  // double to float: too small a magnitude is an error, zero is not.
  Value* dbl = typed(TYPE_DOUBLE, 0);
  Value* f = val_alloc(nullptr, 1);
  val_set_type(f, TYPE_FLOAT, 0, 0);
  f->slots[0].arg = dbl;
  type_ops_float.narrow_eval(f);
  for (double v : {1e-40, 0.0, 1e39, 2.5}) {
    val_invalidate(dbl);
    type_from_host(dbl, &v, 8);
    err_set(0);
    val_eval(f);
    bool fits = v == 0.0 || v == 2.5;
    EXPECT_EQ((f->state & VAL_NULL) == 0, fits) << v;
    EXPECT_EQ(err_pending(), fits ? STATUS_OK : status_from_sqlstate("53018")) << v;
  }
  // Date stamps compare unsigned.
  Value* early = typed(TYPE_DATE, 0);
  Value* late = typed(TYPE_DATE, 0);
  uint32_t a = 5, b = 0x80000005u;
  memcpy(type_begin_write(early), &a, 4);
  memcpy(type_begin_write(late), &b, 4);
  EXPECT_EQ(type_compare(late, early), CMP_GREATER);
  for (Value* v : {d, s, f}) val_free(v);
  for (Value* v : {i, dbl, early, late}) type_clear(v), val_free(v);
}

TEST_F(TypesTest, RealsNeverHoldNaNOrInfinityNorANegativeZeroImage) {
  conversion_errors(true);
  Value* f = typed(TYPE_FLOAT, 0);
  Value* d = typed(TYPE_DOUBLE, 0);
  float fn = NAN;
  double di = -INFINITY;
  type_from_host(f, &fn, 4);
  EXPECT_TRUE(f->state & VAL_NULL);
  EXPECT_EQ(err_pending(), status_from_sqlstate("53018"));
  err_set(0);
  type_from_host(d, &di, 8);
  EXPECT_TRUE(d->state & VAL_NULL);
  EXPECT_STREQ(err_argument(1), "double");
  // -0.0 from the host, or made some other way, is written as +0.0.
  double nz = -0.0;
  type_from_host(d, &nz, 8);
  memcpy(d->d.data, &nz, 8);  // a negative zero inside the value
  uint8_t image[8], key[8], zero_key[8];
  RowPosition at = {image, 0};
  type_store(d, &at);
  double stored;
  memcpy(&stored, image, 8);
  EXPECT_FALSE(signbit(stored));
  type_key(key, 8, d);
  double pz = 0.0;
  Value* z = typed(TYPE_DOUBLE, 0);
  type_from_host(z, &pz, 8);
  type_key(zero_key, 8, z);
  EXPECT_EQ(0, memcmp(key, zero_key, 8));
  float fz = -0.0f;
  type_from_host(f, &fz, 4);
  f->d.f32 = -0.0f;
  uint8_t fkey[4], fimage[4];
  type_key(fkey, 4, f);
  EXPECT_EQ(fkey[0], 0x80);
  RowPosition fat = {fimage, 0};
  type_store(f, &fat);
  EXPECT_EQ(fimage[3], 0);
  for (Value* x : {f, d, z}) type_clear(x), val_free(x);
}

TEST_F(TypesTest, DateTimeHostTextAndParts) {
  conversion_errors(true);
  OptionSet set;
  option_init_set(&set);
  option_set_current(&set);
  conversion_errors(true);
  // Date stamp: text in under Date_order, out by Date_format.
  Value* date = typed(TYPE_DATE, 0);
  type_from_host(date, "3/5/1995 junk after", 8);  // the host length bounds the text
  ASSERT_FALSE(date->state & VAL_NULL);
  DateParts p;
  dt_parts_from_minutes(date->d.u32, &p);
  EXPECT_EQ(p.year, 1995);
  EXPECT_EQ(p.month, 2);
  EXPECT_EQ(p.day, 5);
  char out[40];
  EXPECT_EQ(type_to_host(date, out, sizeof out), 11);
  EXPECT_STREQ(out, "03/05/1995");
  EXPECT_EQ(type_to_host(date, out, 4), 11);  // cut, the whole length + 1
  EXPECT_STREQ(out, "03/");
  EXPECT_EQ(type_to_host(date, out, 0), 11);
  // A refused text is a conversion error; an empty text too.
  for (const char* bad : {"31/31/1995", "", "hello"}) {
    err_set(0);
    type_from_host(date, bad, 40);
    EXPECT_TRUE(date->state & VAL_NULL) << bad;
    EXPECT_EQ(err_pending(), status_from_sqlstate("53018")) << bad;
    EXPECT_STREQ(err_argument(0), bad);
    EXPECT_STREQ(err_argument(1), "date");
  }
  err_set(0);
  // Date/time and time text.
  Value* dtv = typed(TYPE_DATETIME, 0);
  type_from_host(dtv, "03/05/1995 14:07:09.123", 40);
  EXPECT_EQ(type_to_host(dtv, out, sizeof out), 24);
  EXPECT_STREQ(out, "03/05/1995 14:07:09.123");
  Value* tv = typed(TYPE_TIME, 0);
  type_from_host(tv, "10:30 pm", 40);
  Timestamp t;
  memcpy(&t, tv->d.data, 8);
  EXPECT_EQ(t.minutes, 22u * 60 + 30);
  type_to_host(tv, out, sizeof out);
  EXPECT_STREQ(out, "22:30:00.000");
  // Parts in: a time, a date stamp or a date/time by what they hold.
  Value* pv = typed(TYPE_TIMESTAMP, 0);
  DateParts in = {};
  in.hour = 10;
  in.minute = 30;
  type_from_host(pv, &in, 14);
  EXPECT_EQ(pv->type, &type_ops_time);
  memcpy(&t, pv->d.data, 8);
  EXPECT_EQ(t.minutes, 630u);
  in = {};
  in.year = 1994;
  in.day = 2;
  pv->type = &type_ops_timestamp;
  type_from_host(pv, &in, 14);
  EXPECT_EQ(pv->type, &type_ops_date);
  EXPECT_EQ(pv->d.u32, dt_minutes_from_parts(&in));
  in.second = 5;
  pv->type = &type_ops_timestamp;
  type_from_host(pv, &in, 14);
  EXPECT_EQ(pv->type, &type_ops_datetime);
  memcpy(&t, pv->d.data, 8);
  EXPECT_EQ(t.micro, 5000000u);
  // Parts out, bounded by the buffer.
  pv->type = &type_ops_timestamp;
  uint8_t parts_out[14], small[6];
  memset(small, 0xEE, sizeof small);
  EXPECT_EQ(type_to_host(pv, parts_out, 14), 0);
  DateParts got;
  memcpy(&got, parts_out, 14);
  EXPECT_EQ(got.year, 1994);
  EXPECT_EQ(got.second, 5);
  type_to_host(pv, small, 4);
  EXPECT_EQ(small[4], 0xEE);
  // Images: the date/time's first four bytes hold the stamp, the time's the
  // minutes.
  uint8_t image[8];
  RowPosition at = {image, 0};
  type_store(dtv, &at);
  uint32_t first;
  memcpy(&first, image, 4);
  memcpy(&t, dtv->d.data, 8);
  EXPECT_EQ(first, t.minutes - DT_STAMP_ZERO);
  type_store(tv, &at);
  memcpy(&first, image, 4);
  EXPECT_EQ(first, 22u * 60 + 30);
  for (Value* x : {date, dtv, tv, pv}) type_clear(x), val_free(x);
  option_set_current(nullptr);
  option_release_set(&set);
}

TEST_F(TypesTest, WideningAndNarrowingTheDateTypes) {
  Value* time = typed(TYPE_TIME, 0);
  Timestamp t = {630, 1500000};
  memcpy(type_begin_write(time), &t, 8);
  time->state |= VAL_VALID;
  Value* node = val_alloc(nullptr, 1);
  val_set_type(node, TYPE_DATETIME, 0, 0);
  node->slots[0].arg = time;
  type_ops_time.widen_eval(node);
  val_eval(node);
  Timestamp got;
  memcpy(&got, node->d.data, 8);
  EXPECT_EQ(got.minutes, dt_today_minutes() + 630);
  EXPECT_EQ(got.micro, 1500000u);
  Value* back = val_alloc(nullptr, 1);
  val_set_type(back, TYPE_TIME, 0, 0);
  back->slots[0].arg = node;
  type_ops_time.narrow_eval(back);
  val_eval(back);
  memcpy(&got, back->d.data, 8);
  EXPECT_EQ(got.minutes, 630u);
  // Date stamp up to date/time and back.
  Value* date = typed(TYPE_DATE, 0);
  uint32_t m = 999218880u + 61;
  memcpy(type_begin_write(date), &m, 4);
  Value* up = val_alloc(nullptr, 1);
  val_set_type(up, TYPE_DATETIME, 0, 0);
  up->slots[0].arg = date;
  type_ops_date.widen_eval(up);
  val_eval(up);
  memcpy(&got, up->d.data, 8);
  EXPECT_EQ(got.minutes, m);
  EXPECT_EQ(got.micro, 0u);
  Value* down = val_alloc(nullptr, 1);
  val_set_type(down, TYPE_DATE, 0, 0);
  down->slots[0].arg = up;
  type_ops_date.narrow_eval(down);
  val_eval(down);
  EXPECT_EQ(down->d.u32, m);
  for (Value* x : {back, node, down, up}) val_free(x);
  for (Value* x : {time, date}) type_clear(x), val_free(x);
}

TEST_F(TypesTest, TextHostFormsAreBoundedAndLongTextsCopied) {
  // A string host input stops at the host length.
  Value* s = typed(TYPE_STRING, 100);
  char host[] = "abcdefgh";
  type_from_host(s, host, 4);
  EXPECT_STREQ(val_text(s), "abcd");
  // A long text is copied: changing the host buffer afterwards changes
  // nothing.
  std::string big(1000, 'x');
  for (size_t i = 0; i < big.size(); i++) big[i] = (char)('a' + i % 26);
  std::string original = big;
  Value* l = typed(TYPE_LONG_VARCHAR, 0);
  std::vector<uint8_t> h(4 + big.size());
  uint32_t n = (uint32_t)big.size();
  memcpy(h.data(), &n, 4);
  memcpy(h.data() + 4, big.data(), n);
  type_from_host(l, h.data(), 0);
  EXPECT_EQ(l->d.data[STR_LONG_KIND], LONG_KIND_WORK);
  memset(h.data() + 4, '#', n);
  std::vector<uint8_t> back(4 + n + 1);
  EXPECT_EQ(type_to_host(l, back.data(), (uint16_t)back.size()), 4 + n);
  EXPECT_EQ(std::string((char*)back.data() + 4, n), original);
  // A 255-byte text takes the 268-byte long form in a row image.
  EXPECT_EQ(type_value_image_size(l), TYPE_LONG_IMAGE);
  // Fixchar output fills exactly its field.
  Value* f = typed(TYPE_FIXCHAR, 10);
  type_from_host(f, "abc", 3);
  char field[8];
  memset(field, '#', sizeof field);
  EXPECT_EQ(type_to_host(f, field, 5), 3);
  EXPECT_EQ(std::string(field, 8), "abc  ###");
  // varchar output with a buffer below 2 bytes: the length needed.
  Value* v = typed(TYPE_VARCHAR, 10);
  uint8_t vh[5] = {3, 0, 'x', 'y', 'z'};
  type_from_host(v, vh, 5);
  uint8_t one[1] = {0xEE};
  EXPECT_EQ(type_to_host(v, one, 1), 5);
  EXPECT_EQ(one[0], 0xEE);
  for (Value* x : {s, l, f, v}) type_clear(x), val_free(x);
}

// A structure's bytes are no counted text: a first byte 255 (a table id of
// 255 in a catalog row, say) is no long form.  Its clear reads nothing past
// its declared bytes, even where its block ends the memory it lies in (as a
// block at the end of a cache chunk does), and never frees the long-value
// chain that bytes beyond 255 happen to name.
TEST_F(TypesTest, AStructureIsClearedWithoutReadingItsBytesAsText) {
  for (uint16_t n : {2, 8, 10, 14, 18, 22}) {
    SCOPED_TRACE(n);
    // The block (its reference count, then the bytes) fills a host buffer
    // exactly; a count of 2 leaves the buffer to the test.
    std::vector<uint8_t> block(2 + n, 0);
    block[0] = 2;
    block[2] = TYPE_LONG_MARKER;
    Value* s = typed(TYPE_STRUCTURE, n);
    s->d.data = block.data() + 2;
    s->state = (uint8_t)((s->state | VAL_VALID | VAL_OWNS_BLOCK) & ~VAL_NULL);
    type_clear(s);
    EXPECT_TRUE(s->state & VAL_NULL);
    EXPECT_EQ(block[0], 1);
    val_free(s);
  }
  // A structure whose bytes repeat an owned long text's long form.
  std::string big(1000, 'q');
  Value* l = typed(TYPE_LONG_VARCHAR, 0);
  set_text(l, big);
  ASSERT_EQ(l->d.data[STR_LONG_KIND], LONG_KIND_WORK);
  Value* s = typed(TYPE_STRUCTURE, STR_LONG_BLOCK);
  type_from_host(s, l->d.data, STR_LONG_BLOCK);
  type_clear(s);
  val_free(s);
  std::vector<uint8_t> back(4 + big.size() + 1);
  ASSERT_EQ(type_to_host(l, back.data(), (uint16_t)back.size()), 4 + big.size());
  EXPECT_EQ(std::string((char*)back.data() + 4, big.size()), big);
  EXPECT_EQ(err_pending(), STATUS_OK);
  type_clear(l);
  val_free(l);
}

TEST_F(TypesTest, ConversionErrorTextsNameTheValueAndTheTarget) {
  conversion_errors(true);
  // smallint over an int that does not fit.
  Value* arg = typed(TYPE_INT, 0);
  int32_t big = 32768;
  type_from_host(arg, &big, 4);
  Value* node = val_alloc(nullptr, 1);
  val_set_type(node, TYPE_SMALLINT, 0, 0);
  node->slots[0].arg = arg;
  type_ops_smallint.narrow_eval(node);
  val_eval(node);
  EXPECT_TRUE(node->state & VAL_NULL);
  EXPECT_STREQ(err_argument(0), "32768");
  EXPECT_STREQ(err_argument(1), "smallint");
  // A pending error is kept.
  val_invalidate(node);
  big = -32769;
  type_from_host(arg, &big, 4);
  val_eval(node);
  EXPECT_STREQ(err_argument(0), "32768");
  // A double's text and a decimal target's name.
  err_set(0);
  Value* d = typed(TYPE_DOUBLE, 0);
  double x = 1e40;
  type_from_host(d, &x, 8);
  type_conversion_error(d, &type_ops_decimal, 7 | (2 << 8));
  EXPECT_STREQ(err_argument(0), "1.E40");
  EXPECT_STREQ(err_argument(1), "decimal(7,2)");
  // A long text is cut to 29 characters.
  err_set(0);
  Value* s = typed(TYPE_STRING, 100);
  type_from_host(s, "0123456789012345678901234567890123456789", 0);
  type_conversion_error(s, &type_ops_int, 0);
  EXPECT_STREQ(err_argument(0), "01234567890123456789012345678");
  val_free(node);
  for (Value* v : {arg, d, s}) type_clear(v), val_free(v);
}

}  // namespace
