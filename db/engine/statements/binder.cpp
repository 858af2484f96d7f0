// The expression binder.
#include "engine/statements/binder.h"

#include "engine/statements/procexec.h"

#include <string.h>

#include "engine/catalog/catalog.h"
#include "engine/statements/dmlrow.h"
#include "engine/catalog/sqlca.h"
#include "engine/statements/sqlda.h"
#include "engine/statements/sqlvars.h"
#include "engine/statements/stmtexec.h"
#include "engine/catalog/users.h"
#include "engine/values/collation.h"
#include "engine/values/exprbind.h"
#include "engine/values/exprnode.h"
#include "engine/values/exprops.h"
#include "engine/query/pexec.h"
#include "engine/query/pred.h"
#include "engine/base/valvec.h"
#include "engine/sql/ptree.h"
#include "engine/sql/scanner.h"
#include "engine/base/memheap.h"

namespace {

// Comparison masks of the comparison kinds 9 to 14 (=, <>, >, >=, <=, <).
constexpr uint8_t kMasks[6] = {2, 5, 1, 3, 6, 4};

ParseNode* node_of(void* n) { return static_cast<ParseNode*>(n); }
void* operand(void* n, int i) { return node_of(n)->operand[i]; }

// True while a query is compiled only to describe its columns; a missing column or host value then
// binds to NULL and sets no status.
bool describing(StatementContext* c) { return (c->statement_flags & SC_DESCRIBE) != 0; }

// The final 0 is the argument in which bind_function_call passes 1 for BUILTIN_NEVER_FOLD, so
// calls built here stay open to folding.
Value* call3(StatementContext* c, const Signature* list, Value* a, Value* b, Value* d) {
  Value* args[3] = {a, b, d};
  return expr_function(c, args, 3, list, 0);
}
Value* call2(StatementContext* c, const Signature* list, Value* a, Value* b) {
  Value* args[2] = {a, b};
  return expr_function(c, args, 2, list, 0);
}

// A comparison as a value: compare(mask, left, right).  Quantified right
// operands (ANY, ALL) compare against compiled copies of their subquery.
Value* bind_compare_value(StatementContext* c, uint8_t mask, Value* left, void* right);

// Rewrites x op ANY (query) as tests for rows in up to three separately compiled copies of the
// query: rows that satisfy the comparison, rows whose item is null, and any rows at all. ALL is
// bound as NOT (x negated-op ANY), so x > ALL (q) becomes not (x <= ANY (q)). The nullable cases
// are added only when the item or x may be null, which spares the extra subqueries otherwise.
Value* bind_quantified(StatementContext* c, uint8_t mask, Value* x, void* quantified) {
  bool all = node_of(quantified)->kind == 17;
  // The mask bits are 1 greater, 2 equal and 4 less, so 7 - mask is the opposite comparison: > (1)
  // turns into <= (6), = (2) into <> (5).
  if (all) mask = (uint8_t)(7 - mask);
  void* query = operand(quantified, 0);
  QueryBlock* saved = c->current_block;
  QueryBlock* copy1 = stmt_compile_nested_block(c, query);
  if (!copy1 || !copy1->select_list) {
    // Each early return puts the caller's block back first, since later names would otherwise
    // resolve in the abandoned copy.
    c->current_block = saved;
    return nullptr;
  }
  // The parser's one-item test saw a * unexpanded: two columns are refused here.
  if (copy1->select_list->next) {
    stmt_set_status(STATUS_SUBQUERY_ITEMS);
    c->current_block = saved;
    return nullptr;
  }
  Value* v = copy1->select_list->value;
  // The condition belongs to the copy's own row loop, so the copy is current while it is added;
  // the result is then read from the outer block.
  c->current_block = copy1;
  pred_root(copy1);
  pred_compare(copy1, x, v, mask);
  c->current_block = saved;
  Value* r = expr_subquery_value(c, copy1);
  // A null item makes the answer unknown unless another row matches. The second copy looks for
  // such rows and contributes NULL if there are any, else 0: 1 or NULL stays 1, while 0 or NULL
  // becomes NULL.
  if (stmt_value_may_be_null(v)) {
    QueryBlock* copy2 = stmt_compile_nested_block(c, query);
    if (!copy2 || !copy2->select_list) {
      c->current_block = saved;
      return nullptr;
    }
    c->current_block = copy2;
    pred_root(copy2);
    pred_is_null(copy2, copy2->select_list->value);
    c->current_block = saved;
    Value* n = expr_subquery_value(c, copy2);
    r = expr_binary(c, sig_or, r, call3(c, sig_if, n, expr_null(c), bind_smallint_constant(c, 0)));
  }
  // With x null the answer depends only on whether the query has rows: none gives 0, any gives
  // NULL. The third copy therefore gets no added condition, and ifnull picks e when x is null and
  // r otherwise.
  if (stmt_value_may_be_null(x)) {
    QueryBlock* copy3 = stmt_compile_nested_block(c, query);
    c->current_block = saved;
    if (!copy3) return nullptr;
    Value* e = call3(c, sig_if, expr_subquery_value(c, copy3), expr_null(c), bind_smallint_constant(c, 0));
    r = call3(c, sig_ifnull, x, e, r);
  }
  // The negation comes last so that it covers the null handling too: over an empty query the inner
  // result 0 becomes 1, and NULL stays NULL.
  if (all) r = expr_unary(c, sig_not, r);
  return r;
}

// The left side arrives already bound, but the right side is still a parse node, because a
// quantified operand has to be compiled as a block, possibly more than once, instead of being
// bound as a value.
Value* bind_compare_value(StatementContext* c, uint8_t mask, Value* left, void* right) {
  uint16_t rk = node_of(right)->kind;
  if (rk == 16 || rk == 17) return bind_quantified(c, mask, left, right);
  Value* r = bind_expression(c, right);
  return call3(c, sig_compare, bind_smallint_constant(c, mask), left, r);
}

// IN with a list: OR of comparisons in list order; an empty list is 0.
Value* bind_in_list(StatementContext* c, void* n) {
  // The tested operand is bound once and its value shared by every comparison: x in (1,2) becomes
  // compare(2,x,1) or compare(2,x,2), where 2 is the mask for equality.
  Value* x = bind_expression(c, operand(n, 0));
  Value* result = nullptr;
  for (ListNode* l = static_cast<ListNode*>(operand(n, 1)); l; l = l->next) {
    Value* item = call3(c, sig_compare, bind_smallint_constant(c, 2), x, bind_expression(c, l->item));
    result = result ? expr_binary(c, sig_or, result, item) : item;
  }
  return result ? result : bind_smallint_constant(c, 0);
}

// a || b || ...: one call of string over every operand in written order.
Value* bind_concatenation(StatementContext* c, void* n) {
  // The chain nests to the right, so a||b||c has two nodes of kind 29 and the count becomes 3
  // after adding the last operand. An operand in parentheses has another kind and is bound as one
  // argument.
  uint16_t count = 0;
  for (void* p = n; node_of(p)->kind == 29; p = operand(p, 1)) count++;
  count++;
  Value** args = static_cast<Value**>(mem_alloc_default((uint16_t)(4u * count)));
  uint16_t i = 0;
  void* p = n;
  for (; node_of(p)->kind == 29; p = operand(p, 1)) args[i++] = bind_expression(c, operand(p, 0));
  args[i++] = bind_expression(c, p);
  Value* r = expr_function(c, args, count, sig_string, 0);
  // The array only carries the operands into the call.
  mem_free(args);
  return r;
}

// A long literal: fixchar pieces folded ten at a time into string calls, each
// call the first argument of the next group.
Value* bind_long_string(StatementContext* c, NameNode* first) {
  Value* args[10];
  uint16_t k = 0;
  for (NameNode* piece = first; piece; piece = piece->left) {
    // The fold waits until another piece is at hand, so exactly ten pieces make one call. Twelve
    // pieces give string(string(p1..p10),p11,p12).
    if (k == 10) {
      Value* folded = expr_function(c, args, 10, sig_string, 0);
      k = 0;
      args[k++] = folded;
    }
    args[k++] = expr_fixchar_constant(c, piece->text, piece->length);
  }
  return expr_function(c, args, k, sig_string, 0);
}

// The first aggregate-supplying block above (or at) the current block: a
// block whose newest child exists and is not the current block itself.
QueryBlock* grouping_block(StatementContext* c) {
  QueryBlock* current = c->current_block;
  for (QueryBlock* b = current; b; b = b->parent)
    if (b->newest_child && b->newest_child != current) return b->newest_child;
  return nullptr;
}

// A select-list alias of the block with this name, bound in that block.
Value* bind_alias_of(StatementContext* c, QueryBlock* b, const char* column, bool* found) {
  *found = false;
  // Blocks without a SELECT node of their own, and those of a check binding, have no aliases to
  // search.
  if (!b->query_spec || (b->check_binding & 1) || node_of(b->query_spec)->kind != NODE_SELECT) return nullptr;
  SelectNode* s = reinterpret_cast<SelectNode*>(b->query_spec);
  for (ListNode* l = s->select_list; l; l = l->next) {
    AliasNode* a = static_cast<AliasNode*>(l->item);
    // An alias whose name is hidden, because its own expression is being bound, is passed over
    // here; among equal names the first in the list wins.
    if (!a || a->kind != NODE_ALIAS || !a->name || ptree_compare_names(a->name, column) != 0) continue;
    *found = true;
    QueryBlock* saved = c->current_block;
    // The reference may stand in a nested subquery, but the alias's expression must resolve its
    // names from the block that defines it.
    c->current_block = b;
    Value* v = bind_expression(c, a);
    c->current_block = saved;
    return v;
  }
  return nullptr;
}

// CAST(a AS type).
Value* bind_cast(StatementContext* c, void* n) {
  Value* a = bind_expression(c, operand(n, 0));
  const DataTypeRecord* t = static_cast<const DataTypeRecord*>(operand(n, 1));
  if (!t) return nullptr;
  // A length of -1 leaves just the type to convert to; otherwise length and scale take part in the
  // cast.
  if (t->length == -1) return expr_coerce(c, a, t->type);
  return expr_cast(c, a, t->type, (uint16_t)t->length, t->scale);
}

// Builds the value for one node. Operands go back through bind_expression, so they arrive non-null
// even after an error; a null result from here, as for a kind without a case, is turned into an
// error by bind_expression.
Value* bind_node(StatementContext* c, void* n) {
  uint16_t kind = node_of(n)->kind;
  switch (kind) {
    case 1: return expr_arithmetic(c, sig_add, bind_expression(c, operand(n, 0)), bind_expression(c, operand(n, 1)));
    case 2:
      return expr_arithmetic(c, sig_subtract, bind_expression(c, operand(n, 0)), bind_expression(c, operand(n, 1)));
    case 3:
      return expr_arithmetic(c, sig_multiply, bind_expression(c, operand(n, 0)), bind_expression(c, operand(n, 1)));
    case 4: return expr_arithmetic(c, sig_divide, bind_expression(c, operand(n, 0)), bind_expression(c, operand(n, 1)));
    // Negation is bound as 0 - operand and so follows the type rules of subtraction.
    case 5: return expr_arithmetic(c, sig_subtract, bind_smallint_constant(c, 0), bind_expression(c, operand(n, 0)));
    case NODE_ALIAS: {
      // The alias's own name is hidden while its expression binds.
      AliasNode* a = static_cast<AliasNode*>(n);
      char* name = a->name;
      // Without this, select a+1 as a would find the alias again while binding its own expression
      // and recurse without end; hidden, the inner a goes on to the column.
      a->name = nullptr;
      Value* v = bind_expression(c, a->expression);
      a->name = name;
      return v;
    }
    case 7: return expr_binary(c, sig_and, bind_expression(c, operand(n, 0)), bind_expression(c, operand(n, 1)));
    case 8: return expr_binary(c, sig_or, bind_expression(c, operand(n, 0)), bind_expression(c, operand(n, 1)));
    case 9: case 10: case 11: case 12: case 13: case 14:
      // Kind 11 (>), for example, takes kMasks[2], which is 1.
      return bind_compare_value(c, kMasks[kind - 9], bind_expression(c, operand(n, 0)), operand(n, 1));
    case NODE_PARENTHESES: return bind_expression(c, operand(n, 0));
    case 19: return bind_in_list(c, n);
    case 20: {
      Value* a = bind_expression(c, operand(n, 0));
      Value* p = bind_expression(c, operand(n, 1));
      // The signature list for like is used with two arguments, or with three when the optional
      // third operand is present.
      if (!operand(n, 2)) return expr_binary(c, sig_like, a, p);
      return call3(c, sig_like, a, p, bind_expression(c, operand(n, 2)));
    }
    case 21: {
      Value* a = bind_expression(c, operand(n, 0));
      // Masks 3 and 6 are >= and <=, so x between 2 and 5 becomes compare(3,x,2) and
      // compare(6,x,5), with x bound once for both.
      Value* low = call3(c, sig_compare, bind_smallint_constant(c, 3), a, bind_expression(c, operand(n, 1)));
      Value* high = call3(c, sig_compare, bind_smallint_constant(c, 6), a, bind_expression(c, operand(n, 2)));
      return expr_binary(c, sig_and, low, high);
    }
    case 22: {
      // UPDATE(column): inside a trigger body, whether the firing row
      // operation assigns the column.
      auto* ref = static_cast<ColumnRefNode*>(operand(n, 0));
      // The answer is fixed as a constant at bind time, so the resulting value holds for the row
      // operation that is current now.
      return bind_smallint_constant(c, proc_update_test(ref ? ref->column : nullptr));
    }
    case NODE_NOT: return expr_unary(c, sig_not, bind_expression(c, operand(n, 0)));
    case 24: {
      QueryBlock* child = stmt_compile_nested_block(c, operand(n, 0));
      return child ? expr_subquery_value(c, child) : nullptr;
    }
    case 25: case 28:
      // Gives 1 when the operand is null and 0 otherwise, never NULL; both kinds ask the same
      // question of the value.
      return call3(c, sig_ifnull, bind_expression(c, operand(n, 0)), bind_smallint_constant(c, 1),
                   bind_smallint_constant(c, 0));
    case 26:
      // True only for a false operand: false gives 1, true gives 0, and unknown stays NULL through
      // the not until coalesce makes it 0.
      return call2(c, sig_coalesce, expr_unary(c, sig_not, bind_expression(c, operand(n, 0))),
                   bind_smallint_constant(c, 0));
    // True only for a true operand; unknown becomes 0.
    case 27: return call2(c, sig_coalesce, bind_expression(c, operand(n, 0)), bind_smallint_constant(c, 0));
    case 29: return bind_concatenation(c, n);
    case 30: {
      QueryBlock* b = c->current_block;
      // A DISTINCT argument needs a block made under another one, which bind_function_call has
      // normally made current, and that block must not itself remove duplicate rows. Elsewhere the
      // null result ends as the no-value error.
      if (!b || !(b->flags & QB_SUBQUERY) || (b->flags & QB_DISTINCT_ROWS)) return nullptr;
      return expr_previous_value(c, bind_expression(c, operand(n, 0)));
    }
    case NODE_FUNCTION_CALL: return bind_function_call(c, n);
    case 32: {
      Value* cond = bind_expression(c, operand(n, 0));
      Value* a = bind_expression(c, operand(n, 1));
      // A missing else branch yields NULL.
      Value* b = operand(n, 2) ? bind_expression(c, operand(n, 2)) : expr_null(c);
      return call3(c, sig_if, cond, a, b);
    }
    case 33: return bind_cast(c, n);
    // Only the second operand supplies the value; the first is not bound. bind_has_aggregate
    // follows the same choice.
    case 34: return bind_expression(c, operand(n, 1));
    case NODE_COLUMN_REF: return bind_column_ref(c, n);
    case NODE_HOST_PARAMETER: {
      HostParameterNode* h = static_cast<HostParameterNode*>(n);
      // Values are matched by ordinal, not by name; an entry without a value counts as no match.
      for (HostValueEntry* e = c->host_values; e; e = e->next)
        if (e->key == h->ordinal && e->value) return e->value;
      if (!describing(c) && !sqlca_error_pending()) stmt_set_status_text(BIND_STATUS_NO_HOST_VALUE, h->name);
      return expr_null(c);
    }
    case NODE_DECIMAL: {
      DecimalNode* d = static_cast<DecimalNode*>(n);
      return expr_constant(c, d->decimal, d->digits, TYPE_BASE100);
    }
    case NODE_INTEGER: {
      int32_t v = static_cast<IntegerNode*>(n)->value;
      // Smallint serves -32768 to 32766; 32767 and everything further out becomes an int.
      if (v >= -32768 && v <= 32766) return bind_smallint_constant(c, (int16_t)v);
      return expr_constant_of_type(c, &v, TYPE_INT);
    }
    case NAME_KIND_STRING: {
      NameNode* s = static_cast<NameNode*>(n);
      return expr_fixchar_constant(c, s->text, s->length);
    }
    case NAME_KIND_LONG_STRING: return bind_long_string(c, static_cast<NameNode*>(n));
    case NODE_SELECT: {
      // Its select items become values that run the subquery when read.
      QueryBlock* child = stmt_compile_nested_block(c, n);
      if (!child) return nullptr;
      expr_subquery_items(c, child);
      return expr_lookup_or_null(c, child);
    }
    case NODE_LEAF_NULL: return expr_null(c);
    case 59: {
      const char* user = user_login_name();
      return expr_string_constant(c, user ? user : "");
    }
    case 60: return expr_function(c, nullptr, 0, sig_today, 0);
    // The time is taken from the same now function as the timestamp, reduced by coercion.
    case 61: return expr_coerce(c, expr_function(c, nullptr, 0, sig_now, 0), TYPE_TIME);
    case 62: return expr_function(c, nullptr, 0, sig_now, 0);
    case 66: return bind_sqlcode(c);
    case 67: return bind_sqlstate(c);
    default: return nullptr;
  }
}

// The status before the statement being compiled (a procedure body's
// previous statement); none outside a body.
Status previous_statement_status() { return proc_previous_status(); }

}  // namespace

extern "C" {

Value* bind_smallint_constant(StatementContext* context, int16_t value) {
  return expr_constant_of_type(context, &value, TYPE_SMALLINT);
}

Value* bind_expression(StatementContext* context, void* node) {
  Value* v = node ? bind_node(context, node) : nullptr;
  // A pending STATUS_NO_SIGNATURE counts as failure even when a value came back: that value is
  // dropped for NULL and the error is raised for this node. A null node yields NULL with no error
  // set here.
  if (!v || err_pending() == STATUS_NO_SIGNATURE) {
    if (node) stmt_set_expression_error(node);
    return expr_null(context);
  }
  return v;
}

// Resolves a name in a fixed order: for a qualified name the trigger's row bindings, then the
// blocks from the innermost outwards, and for an unqualified name last the variables and globals.
// In each block an alias is tried before a column, and a column found in any block hides a
// variable of the same name.
Value* bind_column_ref(StatementContext* context, void* node) {
  ColumnRefNode* ref = static_cast<ColumnRefNode*>(node);
  const char* qualifier = ref->qualifier;
  const char* column = ref->column;
  // A running trigger's OLD or NEW row.
  if (qualifier)
    if (Value* v = proc_binding_value(context, qualifier, column)) return v;
  for (QueryBlock* b = context->current_block; b; b = b->parent) {
    if (!qualifier) {
      bool found = false;
      Value* v = bind_alias_of(context, b, column, &found);
      if (found) return v ? v : expr_null(context);
    }
    int16_t from_child = 0;
    ColumnRef* r = tcur_resolve_column(b, qualifier, column, &from_child);
    // A status set during the lookup ends the search, so that no outer block or variable answers
    // in its place.
    if (sqlca_error_pending()) return expr_null(context);
    if (b->check_binding & 1) {
      // A check binding does not look in outer blocks; an unknown name goes straight on to the
      // variables. A known one reads the new row being written, not a cursor's stored row.
      if (!r) break;
      Value* v = dml_new_row_column(r->cursor, r->column);
      return v ? v : expr_null(context);
    }
    if (!r) continue;
    // A column of the block's own tables is used directly. One that comes from the child block, as
    // below a grouping, is valid only if a use of it is already there to share: with group by a, a
    // plain b ends in the not-grouped status.
    if (!from_child) return expr_column(r);
    Value* grouped = expr_find_column_use(r);
    if (grouped) return grouped;
    stmt_set_status_text(BIND_STATUS_NOT_GROUPED, column);
    return expr_null(context);
  }
  if (!qualifier) {
    Value* v = var_reference(context, column);
    if (!v) v = tsql_global(context, column);
    if (v) return v;
  }
  if (describing(context)) return expr_null(context);
  stmt_set_status_text(BIND_STATUS_NO_COLUMN, column);
  return expr_null(context);
}

Value* bind_function_call(StatementContext* context, void* node) {
  FunctionCallNode* call = static_cast<FunctionCallNode*>(node);
  // The table lookup below relies on this bound; an index outside it gives null and so the
  // no-value error.
  if (call->index >= BUILTIN_COUNT) return nullptr;
  const BuiltinFunction* f = &BuiltinFunctions[call->index];
  QueryBlock* saved = context->current_block;
  bool aggregate = (f->flags & BUILTIN_AGGREGATE) != 0;
  // Aggregate arguments are computed per input row, so they are bound in the grouping block, not
  // in the block that holds the call. The current block is put back before returning.
  if (aggregate) {
    QueryBlock* g = grouping_block(context);
    if (!g) return nullptr;
    context->current_block = g;
  }
  uint16_t count = ptree_list_length(call->arguments);
  Value** args = count ? static_cast<Value**>(mem_alloc_default((uint16_t)(4u * count))) : nullptr;
  uint16_t i = 0;
  for (ListNode* l = call->arguments; l; l = l->next) {
    Value* v = bind_expression(context, l->item);
    args[i++] = v;
    // With the grouping block current, each argument is added to what that block supplies, so that
    // the aggregate above can read it.
    if (aggregate) tcur_select_add(context, v);
  }
  Value* r = expr_function(context, args, count, f->list, (f->flags & BUILTIN_NEVER_FOLD) ? 1 : 0);
  if (args) mem_free(args);
  context->current_block = saved;
  return r;
}

// Walks the tree without binding anything, so it can run before blocks are built. A nested select
// has no case and counts as 0, as its aggregates belong to its own query. Null operands, such as a
// missing else, also count as 0.
int16_t bind_has_aggregate(const void* n) {
  if (!n) return 0;
  const ParseNode* p = static_cast<const ParseNode*>(n);
  switch (p->kind) {
    case 30: return 1;
    case NODE_FUNCTION_CALL: {
      const FunctionCallNode* call = static_cast<const FunctionCallNode*>(n);
      // An aggregate call settles the answer without a look at its arguments.
      if (call->index < BUILTIN_COUNT && (BuiltinFunctions[call->index].flags & BUILTIN_AGGREGATE)) return 1;
      for (ListNode* l = call->arguments; l; l = l->next)
        if (bind_has_aggregate(l->item)) return 1;
      return 0;
    }
    case 21: case 32:
      return bind_has_aggregate(p->operand[2]) || bind_has_aggregate(p->operand[1]) ||
                     bind_has_aggregate(p->operand[0])
                 ? 1
                 : 0;
    case 1: case 2: case 3: case 4: case 7: case 8: case 9: case 10: case 11: case 12: case 13: case 14:
    case 20: case 29:
      return bind_has_aggregate(p->operand[1]) || bind_has_aggregate(p->operand[0]) ? 1 : 0;
    case 5: case NODE_ALIAS: case 15: case 22: case 23: case 25: case 26: case 27: case 28: case 33:
      return bind_has_aggregate(p->operand[0]);
    case 34: return bind_has_aggregate(p->operand[1]);
    default: return 0;
  }
}

Value* bind_sqlda_variable(StatementContext* context, uint32_t sqlda, uint16_t n) {
  uint16_t length = 0;
  int32_t indicator = 0;
  uint8_t* data = sqlda_get_var(sqlda, n, &length, &indicator);
  if (sqlca_error_pending()) return nullptr;
  // A negative indicator means NULL whatever the type, so it is tested before the type is read.
  if (indicator < 0 || !data) return expr_null(context);
  uint16_t type = 0;
  if (!sqlda_var_info(sqlda, n, &type, nullptr, nullptr)) return nullptr;
  if (type == TYPE_EMPTY) {
    // The data names a SQL variable (read no further than the entry's length
    // and at most 128 characters).
    char name[129];
    // The name may fill all 128 characters without a NUL of its own; the array's last place is
    // kept for the terminator.
    uint16_t k = 0;
    while (k < 128 && k < length && data[k]) {
      name[k] = (char)data[k];
      k++;
    }
    name[k] = 0;
    Value* v = var_reference(context, name);
    // Unlike bind_expression, this returns null on failure, so the caller has to test the result.
    if (!v) stmt_set_status(BIND_STATUS_NO_VARIABLE);
    return v;
  }
  // Type codes outside 1 to 17 are read as strings.
  if (type < 1 || type > 17) type = TYPE_STRING;
  if (type == TYPE_STRING) {
    // A host text is read up to the entry's declared length, never past it.
    uint32_t k = 0;
    while (k < length && data[k]) k++;
    return expr_fixchar_constant(context, reinterpret_cast<const char*>(data), (uint16_t)k);
  }
  // Other types take the full declared length as the value's image, with no search for a NUL.
  return expr_constant(context, data, length, type);
}

// Returns the address of the slot, not the value, so a caller can replace the value in the row.
// Names are compared by collation, and a column whose position lies beyond the vector gives null.
// Positions count from 0: position 3 is at byte 12 of the entries.
Value** bind_binding_column(CorrelationBinding* binding, const char* column) {
  if (!binding || !binding->table || !binding->values) return nullptr;
  for (ColumnDef* c = binding->table->columns; c; c = c->next)
    if (c->name && c->position < binding->values->count && coll_compare(c->name->text, column) == 0)
      return reinterpret_cast<Value**>(binding->values->entries + 4u * c->position);
  return nullptr;
}

Value* bind_sqlcode(StatementContext* context) {
  int32_t code = sqlcode_from_status(previous_statement_status());
  return expr_constant_of_type(context, &code, TYPE_INT);
}

Value* bind_sqlstate(StatementContext* context) {
  char text[6];
  Status s = previous_statement_status();
  // A status packs five characters of six bits each, the last one lowest, each stored as its code
  // minus 48. So the loop fills the text from the back: for 42W07 the lowest bits give 7, and the
  // 39 in the middle gives 87, the letter W.
  for (int i = 4; i >= 0; i--) {
    text[i] = (char)((s & 0x3F) + 48);
    s >>= 6;
  }
  text[5] = 0;
  return expr_string_constant(context, text);
}

}  // extern "C"
