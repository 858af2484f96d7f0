// The bench of the built-in function tests: a database for long values,
// free-standing argument values, call nodes bound by their signature lists
// and read back as text, and the independent peers (sqlite3, Python).
#pragma once
#include <gtest/gtest.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "engine/statements/options.h"
#include "engine/values/calendar.h"
#include "engine/values/collation.h"
#include "engine/values/decimals.h"
#include "engine/values/exprbind.h"
#include "engine/values/fnnumeric.h"
#include "engine/values/strtypes.h"
#include "engine/base/typeops.h"
#include "engine/values/valtext.h"
#include "engine/values/longval.h"
#include "expr_fixture.h"

namespace fnt {

// The expression bench (a database with the engine's collation, a
// statement context ctx with its main block) and the values a test made.
class FunctionTest : public exprtest::ExprTest {
 protected:
  std::vector<Value*> made;  // freed last to first
  void TearDown() override {
    for (size_t i = made.size(); i-- > 0;) {
      type_clear(made[i]);
      val_free(made[i]);
    }
    made.clear();
    ExprTest::TearDown();
  }

  Value* keep(Value* v) {
    made.push_back(v);
    return v;
  }
  Value* leaf(uint16_t code, uint16_t size = 0) {
    Value* v = val_alloc(nullptr, 0);
    val_set_type(v, code, size & 0xFF, size >> 8);
    if (size) v->size = size;
    v->node = NODE_LEAF;
    v->state = VAL_VALID | VAL_NULL;
    return keep(v);
  }
  Value* null_of(uint16_t code) { return leaf(code); }
  Value* i16(int16_t x) {
    Value* v = leaf(TYPE_SMALLINT);
    v->d.i16 = x;
    v->state = VAL_VALID;
    return v;
  }
  Value* i32(int32_t x) {
    Value* v = leaf(TYPE_INT);
    v->d.i32 = x;
    v->state = VAL_VALID;
    return v;
  }
  Value* f32(float x) {
    Value* v = leaf(TYPE_FLOAT);
    v->d.f32 = x;
    v->state = VAL_VALID;
    return v;
  }
  Value* dbl(double x) {
    Value* v = leaf(TYPE_DOUBLE);
    memcpy(type_block_new(v, 8), &x, 8);
    return v;
  }
  Value* dec(const char* text, uint16_t size = 20 | (6 << 8)) {
    Value* v = leaf(TYPE_DECIMAL, size);
    uint8_t d[DEC_MAX_BYTES];
    dec_parse(text, 0, d);
    memcpy(type_block_new(v, dec_length(d)), d, dec_length(d));
    return v;
  }
  // A text value of the type (varchar by default), long from 255 bytes on.
  Value* txt(const std::string& s, uint16_t code = TYPE_VARCHAR) {
    Value* v = leaf(code, code == TYPE_LONG_VARCHAR || code == TYPE_LONG_BINARY ? 32767 : 254);
    fstr_set(v, s);
    return v;
  }
  static void fstr_set(Value* v, const std::string& s);
  Value* stamp(int y, int m, int d, int h = 0, int mi = 0) {
    Value* v = leaf(TYPE_DATE);
    v->d.u32 = minutes(y, m, d, h, mi);
    v->state = VAL_VALID;
    return v;
  }
  Value* moment(int y, int m, int d, int h = 0, int mi = 0, uint32_t micro = 0, uint16_t code = TYPE_DATETIME) {
    Value* v = leaf(code);
    Timestamp t = {minutes(y, m, d, h, mi), micro};
    memcpy(type_block_new(v, 8), &t, 8);
    return v;
  }
  static uint32_t minutes(int y, int m, int d, int h = 0, int mi = 0) {
    return dt_day_number((uint32_t)y, (uint32_t)m, (uint32_t)d) * 1440u + (uint32_t)(h * 60 + mi);
  }

  // A call node over the arguments bound through the list as the binder
  // does (the signature chosen, the arguments given in its types, the
  // result type, the bind routine); null when nothing binds.
  Value* call(const Signature* list, std::vector<Value*> args, StatementContext* context = nullptr) {
    Value* node = val_alloc(nullptr, (uint16_t)args.size());
    for (size_t i = 0; i < args.size(); i++) node->slots[i].arg = args[i];
    int16_t exact = 0;
    const Signature* s = expr_match_signature(list, node, nullptr, 1, &exact);
    if (!s || !s->bind) {
      val_free(node);
      return nullptr;
    }
    node->eval = s->eval;
    if (s->result) val_set_type(node, s->result, 0, 0);
    else node->type = TypeTable[TYPE_NULL];
    node->node |= NODE_CONSTANT;
    node = s->bind(context, node, s->result);
    return keep(node);
  }
  // The call evaluated.
  Value* eval(const Signature* list, std::vector<Value*> args) {
    Value* node = call(list, args);
    EXPECT_NE(node, nullptr);
    return node ? val_eval(node) : nullptr;
  }

  // A value as text: NULL, integers, doubles by %.15g, decimals, texts.
  static std::string show(Value* v);
  static std::string text_of(Value* v);
};

inline void FunctionTest::fstr_set(Value* v, const std::string& s) {
  if (s.empty()) {
    str_alloc(v, 0);
  } else {
    ValueReader b;
    uint8_t* image = longval_builder_open(&b, (uint32_t)s.size(), v);
    longval_append_bytes(&b, s.data(), (uint32_t)s.size());
    longval_reader_close(&b);
    longval_release_value(v);
    v->d.data = image;
    v->state |= VAL_OWNS_BLOCK;
  }
  v->state = (uint8_t)((v->state | VAL_VALID) & ~VAL_NULL);
}

inline std::string FunctionTest::text_of(Value* v) {
  ValueReader r;
  longval_reader_open(&r, v->d.data);
  std::string s(r.length, '\0');
  if (r.length) longval_read_bytes(&r, &s[0], r.length);
  longval_reader_close(&r);
  return s;
}

inline std::string FunctionTest::show(Value* v) {
  if (!v) return "(unbound)";
  if (v->state & VAL_NULL) return "NULL";
  char buffer[80];
  switch (v->type->base) {
    case TYPE_SMALLINT: return std::to_string(v->d.i16);
    case TYPE_INT: return std::to_string(v->d.i32);
    case TYPE_FLOAT: snprintf(buffer, sizeof buffer, "%.7g", (double)v->d.f32); return buffer;
    case TYPE_DOUBLE: snprintf(buffer, sizeof buffer, "%.15g", fnum_get_double(v)); return buffer;
    case TYPE_DECIMAL: dec_to_text(v->d.data, buffer, 70); return buffer;
    case TYPE_STRING:
    case TYPE_BINARY: return text_of(v);
    case TYPE_DATE: {
      Timestamp t = {v->d.u32, 0};
      dt_format(&t, "YYYY-MM-DD HH:NN", buffer, sizeof buffer);
      return buffer;
    }
    default: return "?";
  }
}

// Output lines of a program fed the input (one line per result).
inline std::vector<std::string> run_program(const std::string& command, const std::string& input,
                                            const std::string& dir) {
  std::string in = dir + "/input.txt";
  FILE* f = fopen(in.c_str(), "w");
  fputs(input.c_str(), f);
  fclose(f);
  std::vector<std::string> lines;
  FILE* p = popen((command + " < '" + in + "'").c_str(), "r");
  if (!p) return lines;
  char line[8192];
  while (fgets(line, sizeof line, p)) {
    std::string s(line);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    lines.push_back(s);
  }
  pclose(p);
  remove(in.c_str());
  return lines;
}

}  // namespace fnt
