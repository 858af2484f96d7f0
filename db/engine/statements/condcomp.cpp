// The condition compiler.
#include "engine/statements/condcomp.h"

#include <string.h>

#include <string>

#include "engine/statements/binder.h"
#include "engine/catalog/catalog.h"
#include "engine/statements/stmtexec.h"
#include "engine/values/exprbind.h"
#include "engine/values/exprnode.h"
#include "engine/values/exprops.h"
#include "engine/query/pred.h"
#include "engine/values/strtypes.h"
#include "engine/base/typeops.h"
#include "engine/values/valtext.h"
#include "engine/base/valvec.h"
#include "engine/sql/ptree.h"
#include "engine/values/longval.h"

namespace {

constexpr uint8_t kMasks[6] = {2, 5, 1, 3, 6, 4};

// Compile steps of the condition being compiled (saved and restored around
// a nested one).
uint32_t cond_steps = 0;

void* operand(void* n, int i) { return static_cast<ParseNode*>(n)->operand[i]; }
uint16_t kind_of(void* n) { return static_cast<ParseNode*>(n)->kind; }
StatementContext* context_of(ConditionTargets* t) { return t->block->context; }

// One more compile step: 0 (with 54W02) once the condition is past the limit.
bool cond_step() {
  if (sqlca_error_pending()) return false;
  if (++cond_steps > COND_ITEM_LIMIT) {
    stmt_set_status(COND_STATUS_TOO_MANY_ITEMS);
    return false;
  }
  return true;
}

QueryBlock* cond_nested(ConditionTargets* t, void* query, void* node) {
  if (!cond_step()) return nullptr;
  QueryBlock* saved = context_of(t)->current_block;
  QueryBlock* child = stmt_compile_nested_block(context_of(t), query);
  context_of(t)->current_block = saved;
  if (!child && !sqlca_error_pending()) stmt_set_expression_error(node);
  return child;
}

void cond_compare(ConditionTargets* t, void* left, void* right, uint8_t mask, void* node);

// x op ANY (s) / x op ALL (s).
void cond_quantified(ConditionTargets* targets, Value* x, void* quantified, uint8_t mask, void* node) {
  ConditionTargets t = *targets;
  QueryBlock* block = t.block;
  StatementContext* c = context_of(&t);
  if (kind_of(quantified) == 17) {
    ConditionItem* swap = t.on_true;
    t.on_true = t.on_false;
    t.on_false = swap;
    mask = (uint8_t)(7 - mask);
  }
  void* query = operand(quantified, 0);
  QueryBlock* copy = cond_nested(&t, query, node);
  if (!copy || !copy->select_list) return;
  // The parser's one-item test saw a * unexpanded: two columns are refused here.
  if (copy->select_list->next) {
    stmt_set_status(STATUS_SUBQUERY_ITEMS);
    return;
  }
  Value* v = copy->select_list->value;
  ConditionTargets t2 = {block, t.on_unknown, t.on_false, t.on_unknown};
  bool differ = t.on_false != t.on_unknown;
  if (differ && stmt_value_may_be_null(v)) {
    pred_exists(block, copy);
    QueryBlock* saved = c->current_block;
    c->current_block = copy;
    pred_root(copy);
    pred_is_null(copy, v);
    c->current_block = saved;
    if (!cond_link(&t2)) return;
    t.on_false = block->items;
    copy = cond_nested(&t, query, node);
    if (!copy || !copy->select_list) return;
    v = copy->select_list->value;
  }
  pred_exists(block, copy);
  QueryBlock* saved = c->current_block;
  c->current_block = copy;
  ConditionItem* s = pred_root(copy);
  s = copy->items;
  pred_compare(copy, x, v, mask);
  if (mask == 2) pred_set_estimate(copy, 0, s);
  c->current_block = saved;
  if (!cond_link(&t)) return;
  if (t.on_false == t.on_unknown || !stmt_value_may_be_null(x)) return;
  t.on_false = block->items;
  QueryBlock* copy3 = cond_nested(&t, query, node);
  if (!copy3) return;
  pred_exists(block, copy3);
  if (!cond_link(&t2)) return;
  t.on_true = block->items;
  pred_is_null(block, x);
  cond_link(&t);
}

void cond_compare(ConditionTargets* t, void* left, void* right, uint8_t mask, void* node) {
  if (!cond_step()) return;
  StatementContext* c = context_of(t);
  Value* l = bind_expression(c, left);
  uint16_t rk = kind_of(right);
  if (rk == 16 || rk == 17) {
    cond_quantified(t, l, right, mask, node);
    return;
  }
  Value* r = bind_expression(c, right);
  if (sqlca_error_pending()) return;
  pred_compare(t->block, l, r, mask);
  cond_link(t);
}

// The text of a constant string value (its first 32767 bytes).
std::string constant_text(Value* v) {
  const char* text = val_text(v);
  return text ? std::string(text) : std::string();
}

// The smallest text that sorts after every text beginning with the prefix,
// or false when there is none (every character has the highest weight).
bool upper_bound_of(const std::string& prefix, std::string* bound) {
  bound->assign(prefix.size(), 0);
  int16_t k = expr_like_upper_bound(reinterpret_cast<const uint8_t*>(prefix.data()), (uint16_t)prefix.size(),
                                    reinterpret_cast<uint8_t*>(&(*bound)[0]));
  if (k < 0) return false;
  bound->resize((size_t)k);
  return true;
}

// Under blank padding a text that goes on with a character sorting below the
// blank sorts before the prefix itself: then the prefix bounds nothing.
bool prefix_is_lower_bound() { return expr_like_has_lower_bound() != 0; }

// The range items of a literal prefix: value < upper, then value >= prefix.
void cond_like_ranges(ConditionTargets* t, Value* value, const std::string& prefix) {
  StatementContext* c = context_of(t);
  std::string upper;
  if (upper_bound_of(prefix, &upper)) {
    pred_compare(t->block, value, expr_string_constant(c, upper.c_str()), 4);
    if (!cond_link(t)) return;
    t->on_true = t->block->items;
  }
  if (prefix_is_lower_bound()) {
    pred_compare(t->block, value, expr_string_constant(c, prefix.c_str()), 3);
    cond_link(t);
  }
}

void cond_like(ConditionTargets* targets, void* node) {
  if (!cond_step()) return;
  ConditionTargets t = *targets;
  StatementContext* c = context_of(&t);
  Value* bound = bind_expression(c, operand(node, 0));
  Value* value = expr_coerce(c, bound, TYPE_STRING);
  Value* pattern = expr_coerce(c, bind_expression(c, operand(node, 1)), TYPE_STRING);
  Value* escape = expr_null(c);
  int escape_char = -1;
  if (operand(node, 2)) {
    escape = expr_coerce(c, bind_expression(c, operand(node, 2)), TYPE_STRING);
    if (escape && (escape->node & NODE_CONSTANT) && !(escape->state & VAL_NULL)) {
      std::string e = constant_text(escape);
      escape_char = e.empty() ? 0 : (uint8_t)e[0];
    }
  }
  if (sqlca_error_pending()) return;
  ConditionItem* s = t.block->items;
  ConditionItem* like = pred_like(t.block, value, pattern, escape);
  if (!cond_link(&t)) return;
  t.on_true = like;
  bool escape_fixed = !operand(node, 2) || (escape->node & NODE_CONSTANT);
  if (!(pattern->node & NODE_CONSTANT) || !escape_fixed) return;  // no bounds of a row's pattern
  if (pattern->state & VAL_NULL) return;
  std::string text = constant_text(pattern);
  if (escape_fixed && operand(node, 2) && escape_char < 0) return;  // a NULL escape matches nothing
  uint16_t k = iscan_like_prefix_length(reinterpret_cast<const uint8_t*>(text.data()), (uint16_t)text.size(),
                                        (uint8_t)(escape_char < 0 ? 0 : escape_char));
  if (k == 0) return;
  if (k == text.size()) {
    Value* converted = expr_coerce(c, pattern, bound->type->code);
    if (!converted || (converted->state & VAL_NULL) || err_pending() == STATUS_NO_CONVERSION) {
      if (err_pending() == STATUS_NO_CONVERSION) err_set(STATUS_OK);
    } else if (!sqlca_error_pending()) {
      pred_set_estimate(t.block, 100, s);
      pred_compare(t.block, bound, converted, 2);
      cond_link(&t);
      return;
    }
  } else if (k + 1u == text.size()) {
    pred_set_estimate(t.block, 100, s);
  }
  cond_like_ranges(&t, value, text.substr(0, k));
}

// a AND b, a OR b over two operands given as compile steps: b compiled
// first (twice when FALSE and UNKNOWN differ, so that an unknown a followed
// by a false b gives FALSE under AND and a true b TRUE under OR), then a.
template <typename CompileA, typename CompileB>
void cond_connect(ConditionTargets* t, bool is_and, CompileA compile_a, CompileB compile_b) {
  QueryBlock* block = t->block;
  ConditionTargets tb = *t;
  compile_b(&tb);
  if (sqlca_error_pending()) return;
  ConditionItem* eb = block->items;
  ConditionItem* eb2 = eb;
  bool differ = t->on_false != t->on_unknown;
  if (differ) {
    ConditionTargets tb2 = is_and ? ConditionTargets{block, t->on_unknown, t->on_false, t->on_unknown}
                                  : ConditionTargets{block, t->on_true, t->on_unknown, t->on_unknown};
    compile_b(&tb2);
    if (sqlca_error_pending()) return;
    eb2 = block->items;
  }
  ConditionTargets ta = is_and ? ConditionTargets{block, eb, t->on_false, differ ? eb2 : t->on_unknown}
                               : ConditionTargets{block, t->on_true, eb, eb2};
  compile_a(&ta);
}

void cond_and_or(ConditionTargets* t, void* node, bool is_and) {
  cond_connect(
      t, is_and, [node](ConditionTargets* ta) { cond_compile(ta, operand(node, 0)); },
      [node](ConditionTargets* tb) { cond_compile(tb, operand(node, 1)); });
}

// x BETWEEN low AND high is x >= low AND x <= high, with AND's three-valued
// logic: an unknown x >= low and a false x <= high is FALSE (so TRUE under
// NOT).  x >= low is tried first.
void cond_between(ConditionTargets* t, void* node) {
  void* x = operand(node, 0);
  cond_connect(
      t, true, [x, node](ConditionTargets* ta) { cond_compare(ta, x, operand(node, 1), 3, node); },
      [x, node](ConditionTargets* tb) { cond_compare(tb, x, operand(node, 2), 6, node); });
}

}  // namespace

extern "C" {

int16_t cond_link(ConditionTargets* t) {
  if (sqlca_error_pending()) return 0;
  pred_set_dependencies(t->block, t->on_true, t->on_false, t->on_unknown);
  return 1;
}

void cond_compile(ConditionTargets* targets, void* node) {
  if (!node || !cond_step()) return;
  ConditionTargets t = *targets;
  StatementContext* c = context_of(&t);
  uint16_t kind = kind_of(node);
  switch (kind) {
    case NODE_PARENTHESES: cond_compile(&t, operand(node, 0)); return;
    case NODE_NOT: {
      ConditionItem* swap = t.on_true;
      t.on_true = t.on_false;
      t.on_false = swap;
      cond_compile(&t, operand(node, 0));
      return;
    }
    case 27:
      t.on_unknown = t.on_false;
      cond_compile(&t, operand(node, 0));
      return;
    case 26: {
      ConditionTargets n = {t.block, targets->on_false, targets->on_true, targets->on_false};
      cond_compile(&n, operand(node, 0));
      return;
    }
    case 28: {
      ConditionTargets n = {t.block, targets->on_false, targets->on_false, targets->on_true};
      cond_compile(&n, operand(node, 0));
      return;
    }
    case 7: cond_and_or(&t, node, true); return;
    case 8: cond_and_or(&t, node, false); return;
    case 9: case 10: case 11: case 12: case 13: case 14:
      cond_compare(&t, operand(node, 0), operand(node, 1), kMasks[kind - 9], node);
      return;
    case 19: {
      // Tried from the last item back to the first.  Where FALSE and UNKNOWN
      // lead to different places, an unknown comparison (a NULL) must not
      // count as a false one: a second chain of the comparisons runs once
      // one was unknown, and ends at UNKNOWN instead of FALSE.
      bool differ = t.on_false != t.on_unknown;
      ConditionItem* seen_unknown = t.on_unknown;
      for (ListNode* l = static_cast<ListNode*>(operand(node, 1)); l; l = l->next) {
        if (differ) {
          ConditionTargets u = {t.block, t.on_true, seen_unknown, seen_unknown};
          cond_compare(&u, operand(node, 0), l->item, 2, node);
          if (sqlca_error_pending()) return;
          ConditionItem* b = t.block->items;
          t.on_unknown = seen_unknown;
          cond_compare(&t, operand(node, 0), l->item, 2, node);
          if (sqlca_error_pending()) return;
          seen_unknown = b;
          t.on_false = t.block->items;
          continue;
        }
        cond_compare(&t, operand(node, 0), l->item, 2, node);
        if (sqlca_error_pending()) return;
        t.on_false = t.on_unknown = t.block->items;
      }
      return;
    }
    case 20: cond_like(&t, node); return;
    case 21: cond_between(&t, node); return;
    case 22: {
      Value* test = bind_expression(c, node);
      if (sqlca_error_pending()) return;
      pred_compare(t.block, test, bind_smallint_constant(c, 0), 5);
      cond_link(&t);
      return;
    }
    case 24: {
      QueryBlock* child = cond_nested(&t, operand(node, 0), node);
      if (!child) return;
      pred_exists(t.block, child);
      t.on_unknown = t.on_false;
      cond_link(&t);
      return;
    }
    case 25: {
      Value* a = bind_expression(c, operand(node, 0));
      if (sqlca_error_pending()) return;
      pred_is_null(t.block, a);
      cond_link(&t);
      return;
    }
    case 0: {
      ConditionItem* s = t.block->items;
      cond_compile(&t, operand(node, 0));
      if (sqlca_error_pending()) return;
      Value* e = expr_coerce(c, bind_expression(c, operand(node, 1)), TYPE_SMALLINT);
      if (e && (e->node & NODE_CONSTANT) && !(e->state & VAL_NULL)) pred_set_estimate(t.block, e->d.i16, s);
      return;
    }
    default: stmt_set_expression_error(node); return;
  }
}

void cond_compile_where(QueryBlock* block, void* condition) {
  if (!condition) return;
  ConditionItem* anchor = pred_root(block);
  (void)anchor;
  uint32_t saved = cond_steps;
  cond_steps = 0;
  ConditionTargets t = {block, block->items, nullptr, nullptr};
  cond_compile(&t, condition);
  cond_steps = saved;
}

}  // extern "C"
