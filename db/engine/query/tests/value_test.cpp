// Values, their evaluation and invalidation, and the type operations' keys
// and comparisons.
#include <gtest/gtest.h>

#include "engine/values/strtypes.h"
#include "engine/base/typeops.h"
#include "engine/base/valvec.h"
#include "engine/server/tests/sqltest_env.h"
#include "engine/storage/dbfile.h"

namespace {

class ValueTest : public sqltest::EngineTest {};

int calls = 0;
void eval_sum(Value* v) {
  calls++;
  v->d.i32 = v->slots[0].arg->d.i32 + v->slots[1].arg->d.i32;
}

Value* int_value(int32_t x) {
  Value* v = val_alloc(nullptr, 0);
  val_set_type(v, TYPE_INT, 0, 0);
  v->node = NODE_LEAF;
  v->d.i32 = x;
  v->state = VAL_VALID;
  return v;
}

Value* sum_of(Value* a, Value* b) {
  Value* v = val_alloc(nullptr, 2);
  val_set_type(v, TYPE_INT, 0, 0);
  v->eval = eval_sum;
  v->slots[0].arg = a;
  v->slots[1].arg = b;
  return v;
}

TEST_F(ValueTest, LazyEvaluationAndInvalidationThroughDependents) {
  Value* column = int_value(2);
  Value* constant = int_value(40);
  constant->node |= NODE_CONSTANT;
  Value* f = sum_of(column, column);     // a function of the column
  Value* op = sum_of(f, constant);       // an operator over it and a constant
  calls = 0;
  EXPECT_EQ(val_eval(op)->d.i32, 44);
  EXPECT_EQ(val_eval(op)->d.i32, 44);
  EXPECT_EQ(calls, 2);                   // once each
  val_invalidate(column);
  EXPECT_FALSE(f->state & VAL_VALID);
  EXPECT_FALSE(op->state & VAL_VALID);
  EXPECT_TRUE(constant->state & VAL_VALID);
  // Re-evaluation links the slots again, so a second invalidation reaches them.
  column->d.i32 = 5;
  column->state = VAL_VALID;
  EXPECT_EQ(val_eval(op)->d.i32, 50);
  val_invalidate(column);
  EXPECT_FALSE(op->state & VAL_VALID);
  // A NULL last argument: NULL without evaluating the first.
  Value* null_arg = val_alloc(nullptr, 0);
  val_set_type(null_arg, TYPE_INT, 0, 0);
  null_arg->node = NODE_LEAF;
  null_arg->state = VAL_VALID | VAL_NULL;
  Value* g = sum_of(op, null_arg);
  calls = 0;
  val_eval(g);
  EXPECT_EQ(g->state & (VAL_VALID | VAL_NULL), VAL_VALID | VAL_NULL);
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(val_of_slot(&g->slots[1]), g);
  EXPECT_EQ(val_equal(g, g), 1);
  EXPECT_EQ(val_equal(null_arg, null_arg), 1);
  Value* other_null = int_value(0);
  other_null->state = VAL_VALID | VAL_NULL;
  EXPECT_EQ(val_equal(null_arg, other_null), 0);
  for (Value* v : {g, op, f, other_null, null_arg, constant, column}) val_free(v);
}

Value* free_list_head = nullptr;
void* the_free_list(const void*) { return &free_list_head; }

TEST_F(ValueTest, ReleasedSmallValuesAreReused) {
  val_free_list_of = the_free_list;
  MemHeap* heap = nullptr;
  mem_heap_create(&heap);
  void* context = mem_alloc(heap, MEM_TAG_BYTES, 16);
  Value* a = val_alloc(context, 1);
  val_set_type(a, TYPE_INT, 0, 0);
  val_release(context, a);
  EXPECT_EQ(val_alloc(context, 2), a);
  Value* big = val_alloc(context, 3);
  val_set_type(big, TYPE_INT, 0, 0);
  val_release(context, big);
  EXPECT_EQ(free_list_head, nullptr);
  val_free_list_of = nullptr;
  mem_heap_destroy(&heap);
}

struct KeyCase {
  uint16_t code;
  std::vector<uint8_t> host, key;
};

TEST_F(ValueTest, OrderPreservingKeys) {
  const KeyCase cases[] = {
      {TYPE_SMALLINT, {0xFF, 0xFF}, {0x7F, 0xFF}},
      {TYPE_SMALLINT, {0, 0}, {0x80, 0x00}},
      {TYPE_INT, {1, 0, 0, 0}, {0x80, 0, 0, 1}},
      {TYPE_FLOAT, {0, 0, 0x80, 0xBF}, {0x40, 0x7F, 0xFF, 0xFF}},  // -1.0f
      {TYPE_DATE, {0x80, 0x8E, 0x28, 0x32}, {0x80, 0, 0, 0}},      // 841,518,720
      {TYPE_DATE, {0x7F, 0x8E, 0x28, 0x32}, {0x32, 0x28, 0x8E, 0x7F}},
      {TYPE_BINARY, {1, 0, 0xAB}, {0xAB, 0, 0}},
  };
  for (const KeyCase& k : cases) {
    SCOPED_TRACE(k.code);
    Value* v = val_alloc(nullptr, 0);
    val_set_type(v, k.code, 10, 0);
    if (k.code == TYPE_DATE) {  // the date's host form is text: set the minute count
      memcpy(type_begin_write(v), k.host.data(), 4);
    } else {
      type_from_host(v, k.host.data(), 0);
    }
    std::vector<uint8_t> key(k.key.size(), 0xEE);
    type_key(key.data(), (uint16_t)key.size(), v);
    EXPECT_EQ(key, k.key);
    type_clear(v);
    val_free(v);
  }
  // With n = 1 only the first byte is written.
  Value* s = val_alloc(nullptr, 0);
  val_set_type(s, TYPE_SMALLINT, 0, 0);
  int16_t minus = -1;
  type_from_host(s, &minus, 0);
  uint8_t two[2] = {0xEE, 0xEE};
  type_key(two, 1, s);
  EXPECT_EQ(two[1], 0xEE);
  val_free(s);
}

TEST_F(ValueTest, TextComparisonsAndAssignment) {
  auto text = [](const char* t, uint16_t code = TYPE_STRING) {
    Value* v = val_alloc(nullptr, 0);
    val_set_type(v, code, 100, 0);
    type_from_host(v, t, 0);
    return v;
  };
  Value* ab = text("ab");
  Value* ab_blank = text("ab ");
  Value* abc = text("abc");
  EXPECT_EQ(type_compare(ab, ab_blank), CMP_LESS);
  EXPECT_EQ(type_compare(ab, abc), CMP_LESS);
  // A 30-byte text assigned to a varchar(10) keeps its first 10 bytes.
  Value* long_text = text("abcdefghijklmnopqrstuvwxyz0123");
  Value* target = val_alloc(nullptr, 0);
  val_set_type(target, TYPE_VARCHAR, 10, 0);
  type_assign(target, long_text);
  EXPECT_EQ(str_length(target->d.data), 10u);
  // A host buffer of 4 bytes for "abc  ": returns 4 (only blanks were cut).
  Value* padded = text("abc  ");
  char out[4];
  EXPECT_EQ(type_to_host(padded, out, 4), 4);
  EXPECT_STREQ(out, "abc");
  // Structures compare by little-endian words.
  Value* s1 = val_alloc(nullptr, 0);
  Value* s2 = val_alloc(nullptr, 0);
  val_set_type(s1, TYPE_STRUCTURE, 3, 0);
  val_set_type(s2, TYPE_STRUCTURE, 3, 0);
  uint8_t b1[3] = {1, 2, 3}, b2[3] = {2, 1, 3};
  type_from_host(s1, b1, 3);
  type_from_host(s2, b2, 3);
  EXPECT_EQ(type_compare(s1, s2), CMP_GREATER);
  for (Value* v : {ab, ab_blank, abc, long_text, target, padded, s1, s2}) {
    type_clear(v);
    val_free(v);
  }
}

// Texts compare with blank padding when the database asks for it (binary
// values then pad with zero bytes), else the longer of two equal prefixes is
// greater; the stored-image comparison follows the same rule.
TEST_F(ValueTest, BlankPaddedComparisons) {
  struct Case {
    uint16_t code;
    std::string a, b;
    bool padding;
    uint8_t result;
  } cases[] = {
      {TYPE_STRING, "ab", "ab ", false, CMP_LESS},
      {TYPE_STRING, "ab", "ab ", true, CMP_EQUAL},
      {TYPE_STRING, "ab  ", "ab", true, CMP_EQUAL},
      {TYPE_STRING, "ab", "abc", true, CMP_LESS},
      {TYPE_STRING, "ab!", "ab", true, CMP_GREATER},  // '!' sorts above the blank
      {TYPE_STRING, "ab\x1f", "ab", true, CMP_LESS},  // a control byte below it
      {TYPE_STRING, "AB", "ab ", true, CMP_EQUAL},  // the default order folds case
      {TYPE_BINARY, std::string("\x01", 1), std::string("\x01\x00", 2), true, CMP_EQUAL},
      {TYPE_BINARY, std::string("\x01", 1), std::string("\x01\x00", 2), false, CMP_LESS},
      {TYPE_BINARY, "ab", "ab ", true, CMP_LESS},  // binaries pad with 0, not the blank
  };
  Database db = {};
  db_current = &db;
  auto make = [](uint16_t code, const std::string& text) {
    Value* v = val_alloc(nullptr, 0);
    val_set_type(v, code, 100, 0);
    std::string host = text;
    if (code == TYPE_BINARY) host.insert(0, std::string{(char)text.size(), 0});
    type_from_host(v, host.c_str(), 0);
    return v;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.a + "|" + c.b + (c.padding ? " padded" : ""));
    db.options[2] = c.padding ? DBO3_HEADER_OPT0 : 0;
    Value* a = make(c.code, c.a);
    Value* b = make(c.code, c.b);
    EXPECT_EQ(type_compare(a, b), c.result);
    RowPosition image = {b->d.data, 0};
    EXPECT_EQ(type_compare_image(a, &image), c.result);
    type_clear(a);
    type_clear(b);
    val_free(a);
    val_free(b);
  }
  db_current = nullptr;
}

// A string fetched into a host buffer of d bytes: with blank padding it is
// padded with blanks to d - 1 characters and a NUL, whatever its declared
// size; the answer is the length needed (declared size + 1 with padding, at
// most d; else the text's length + 1).
TEST_F(ValueTest, HostBuffersOfStringsWithAndWithoutBlankPadding) {
  struct Case {
    const char* text;
    uint16_t declared, d;
    bool padding;
    const char* out;
    uint16_t result;
  } cases[] = {
      {"abc", 5, 10, true, "abc      ", 6},
      {"abc", 5, 4, true, "abc", 4},
      {"abc", 20, 10, true, "abc      ", 10},
      {"", 5, 3, true, "  ", 3},
      {"abc", 5, 10, false, "abc", 4},
      {"abcdef", 5, 4, false, "abc", 7},
  };
  Database db = {};
  db_current = &db;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " d " + std::to_string(c.d) + (c.padding ? " padded" : ""));
    db.options[2] = c.padding ? DBO3_HEADER_OPT0 : 0;
    Value* v = val_alloc(nullptr, 0);
    val_set_type(v, TYPE_STRING, c.declared, 0);
    type_from_host(v, c.text, 0);
    char out[32];
    memset(out, '#', sizeof out);
    EXPECT_EQ(type_to_host(v, out, c.d), c.result);
    EXPECT_STREQ(out, c.out);
    type_clear(v);
    val_free(v);
  }
  db_current = nullptr;
}

TEST_F(ValueTest, WideningChains) {
  EXPECT_TRUE(type_widens_to(TYPE_SMALLINT, TYPE_DECIMAL));
  EXPECT_TRUE(type_widens_to(TYPE_VARCHAR, TYPE_LONG_VARCHAR));
  EXPECT_FALSE(type_widens_to(TYPE_INT, TYPE_DOUBLE));
  EXPECT_TRUE(type_widens_to(TYPE_NULL, TYPE_BINARY));
  EXPECT_EQ(type_chain_top(TYPE_FIXCHAR), TYPE_LONG_VARCHAR);
}

}  // namespace
