// Built-in function table and signature binding.
#include "engine/values/exprbind.h"

#include <string.h>

#include "engine/base/status.h"
#include "engine/values/collation.h"
#include "engine/values/exprconv.h"
#include "engine/values/exprnode.h"
#include "engine/values/valtext.h"

extern "C" {

// Placeholder lists: each function's module defines its own list, which
// replaces these at link time.
#define EXPR_WEAK_LIST(name) extern __attribute__((weak)) const Signature sig_##name[] = {SIG_END};
// A placeholder holds nothing but the end mark. A function whose list was not replaced can still
// be found by name, but expr_match_signature returns null for it and binding ends in
// STATUS_NO_SIGNATURE.
EXPR_BUILTIN_LISTS(EXPR_WEAK_LIST)
#undef EXPR_WEAK_LIST

const BuiltinFunction BuiltinFunctions[BUILTIN_COUNT + 1] = {
    {"max", 1, 1, sig_max, BUILTIN_AGGREGATE | BUILTIN_NEVER_FOLD},
    {"min", 1, 1, sig_min, BUILTIN_AGGREGATE | BUILTIN_NEVER_FOLD},
    {"avg", 1, 1, sig_avg, BUILTIN_AGGREGATE},
    {"sum", 1, 1, sig_sum, BUILTIN_AGGREGATE | BUILTIN_NEVER_FOLD},
    {"count", 0, 1, sig_count, BUILTIN_AGGREGATE | BUILTIN_NEVER_FOLD},
    {"isnull", 2, BUILTIN_ANY, sig_coalesce, 0},
    {"coalesce", 2, BUILTIN_ANY, sig_coalesce, 0},
    {"string", 1, BUILTIN_ANY, sig_string, 0},
    {"ymd", 3, 3, sig_ymd, 0},
    {"todate", 1, 1, sig_todate, 0},
    {"today", 0, 0, sig_today, 0},
    {"substr", 2, 3, sig_substr, 0},
    {"ifnull", 2, 3, sig_ifnull, 0},
    {"argn", 2, BUILTIN_ANY, sig_argn, 0},
    {"list", 1, 1, sig_list, BUILTIN_AGGREGATE | BUILTIN_NEVER_FOLD},
    {"soundex", 1, 1, sig_soundex, 0},
    {"similar", 2, 2, sig_similar, 0},
    {"days", 1, 2, sig_days, 0},
    {"second", 1, 1, sig_second, 0},
    {"minute", 1, 1, sig_minute, 0},
    {"hour", 1, 1, sig_hour, 0},
    {"day", 1, 1, sig_day, 0},
    {"month", 1, 1, sig_month, 0},
    {"year", 1, 1, sig_year, 0},
    {"dow", 1, 1, sig_dow, 0},
    {"dateformat", 2, 2, sig_dateformat, 0},
    {"years", 1, 2, sig_years, 0},
    {"months", 1, 2, sig_months, 0},
    {"hours", 1, 2, sig_hours, 0},
    {"minutes", 1, 2, sig_minutes, 0},
    {"seconds", 1, 2, sig_seconds, 0},
    {"length", 1, 1, sig_length, 0},
    {"number", 0, 0, sig_number, 0},
    {"now", 0, 0, sig_now, 0},
    {"remainder", 2, 2, sig_mod, 0},
    {"mod", 2, 2, sig_mod, 0},
    {"abs", 1, 1, sig_abs, 0},
    {"weeks", 1, 2, sig_weeks, 0},
    {"datetime", 1, 1, sig_datetime, 0},
    {"date", 1, 1, sig_date, 0},
    {"explanation", 1, 1, sig_explanation, 0},
    {"plan", 1, 1, sig_plan, 0},
    {"traceback", 0, 0, sig_traceback, 0},
    {"acos", 1, 1, sig_acos, 0},
    {"asin", 1, 1, sig_asin, 0},
    {"atan", 1, 1, sig_atan, 0},
    {"atan2", 2, 2, sig_atan2, 0},
    {"ceiling", 1, 1, sig_ceiling, 0},
    {"cos", 1, 1, sig_cos, 0},
    {"cot", 1, 1, sig_cot, 0},
    {"exp", 1, 1, sig_exp, 0},
    {"floor", 1, 1, sig_floor, 0},
    {"log", 1, 1, sig_log, 0},
    {"log10", 1, 1, sig_log10, 0},
    {"pi", 0, 0, sig_pi, 0},
    {"sign", 1, 1, sig_sign, 0},
    {"sin", 1, 1, sig_sin, 0},
    {"sqrt", 1, 1, sig_sqrt, 0},
    {"tan", 1, 1, sig_tan, 0},
    {"ascii", 1, 1, sig_ascii, 0},
    {"char", 1, 1, sig_char, 0},
    {"insertstr", 3, 3, sig_insertstr, 0},
    {"left", 2, 2, sig_left, 0},
    {"ltrim", 1, 1, sig_ltrim, 0},
    {"locate", 2, 3, sig_locate, 0},
    {"lcase", 1, 1, sig_lcase, 0},
    {"repeat", 2, 2, sig_repeat, 0},
    {"right", 2, 2, sig_right, 0},
    {"rtrim", 1, 1, sig_rtrim, 0},
    {"trim", 1, 1, sig_trim, 0},
    {"ucase", 1, 1, sig_ucase, 0},
    {"orlenzsql", 1, 1, sig_orlenzsql, 0},
    {"transactsql", 1, 1, sig_transactsql, 0},
    {"sqldialect", 1, 1, sig_sqldialect, 0},
    {"estimate", 1, 3, sig_estimate, 0},
    {"estimatesource", 1, 3, sig_estimatesource, 0},
    {"indexestimate", 2, 3, sig_indexestimate, 0},
    {"experienceestimate", 2, 3, sig_experienceestimate, 0},
    {"osql_state", 1, 2, sig_osql_state, 0},
    {nullptr, 0, 0, nullptr, 0},
};

// The source type fills all three argument slots, so the entry reads the same whichever slot the
// matcher looks at.
#define CONV(from, to, eval, bind) {{from, from, from}, to, eval, bind}
// Order matters when several entries suit: the first exact match is taken, but among inexact ones
// the last. Steps within one chain, such as time to date/time, need no entry because
// expr_convert_steps makes them.
const Signature ConversionTable[CONVERSION_COUNT + 1] = {
    CONV(TYPE_DOUBLE, TYPE_DECIMAL, conv_eval_double_to_decimal, conv_bind_via_string),
    CONV(TYPE_DECIMAL, TYPE_DOUBLE, conv_eval_decimal_to_double, conv_bind_via_string),
    CONV(TYPE_DOUBLE, TYPE_INT, conv_eval_double_to_int, expr_bind_own_nulls),
    CONV(TYPE_INT, TYPE_DOUBLE, conv_eval_int_to_double, expr_bind_same),
    CONV(TYPE_DOUBLE, TYPE_DATE, conv_eval_double_to_date, expr_bind_same),
    CONV(TYPE_DATE, TYPE_DOUBLE, conv_eval_date_to_double, expr_bind_same),
    CONV(TYPE_INT, TYPE_DATE, conv_eval_int_to_date, expr_bind_own_nulls),
    CONV(TYPE_DATE, TYPE_INT, conv_eval_date_to_int, expr_bind_same),
    CONV(TYPE_STRING, TYPE_BINARY, conv_eval_copy, expr_bind_same),
    CONV(TYPE_BINARY, TYPE_STRING, conv_eval_copy, expr_bind_same),
    CONV(TYPE_LONG_BINARY, TYPE_LONG_VARCHAR, conv_eval_copy, expr_bind_same),
    CONV(TYPE_LONG_VARCHAR, TYPE_LONG_BINARY, conv_eval_copy, expr_bind_same),
    CONV(TYPE_STRING, TYPE_DATETIME, conv_eval_string_to_datetime, expr_bind_own_nulls),
    CONV(TYPE_STRING, TYPE_DECIMAL, conv_eval_string_to_decimal, conv_bind_string_to_decimal),
    CONV(TYPE_STRING, TYPE_DOUBLE, conv_eval_string_to_double, expr_bind_own_nulls),
    CONV(TYPE_STRING, TYPE_INT, conv_eval_string_to_int, expr_bind_own_nulls),
    CONV(TYPE_TIME, TYPE_STRING, conv_eval_dateparts_to_string, conv_bind_dateparts_to_string),
    CONV(TYPE_DATE, TYPE_STRING, conv_eval_dateparts_to_string, conv_bind_dateparts_to_string),
    CONV(TYPE_DATETIME, TYPE_STRING, conv_eval_dateparts_to_string, conv_bind_dateparts_to_string),
    CONV(TYPE_SMALLINT, TYPE_STRING, conv_eval_smallint_to_string, conv_bind_smallint_to_string),
    CONV(TYPE_INT, TYPE_STRING, conv_eval_int_to_string, conv_bind_int_to_string),
    CONV(TYPE_DOUBLE, TYPE_STRING, conv_eval_double_to_string, conv_bind_double_to_string),
    CONV(TYPE_DECIMAL, TYPE_STRING, conv_eval_decimal_to_string, conv_bind_decimal_to_string),
    SIG_END,
};
#undef CONV
const SignatureDescriptor ConversionDescriptor = {SIGD_TAKE_LAST, ConversionTable};

// A linear search up to the entry with a null name. Names are compared by coll_compare, so the
// collation's rules decide which spellings are equal. A null or unknown name gives null.
const BuiltinFunction* expr_builtin_find(const char* name) {
  if (!name) return nullptr;
  for (const BuiltinFunction* f = BuiltinFunctions; f->name; f++)
    if (coll_compare(name, f->name) == 0) return f;
  return nullptr;
}

// ---- Matching ---------------------------------------------------------------------

static uint16_t expr_base_of(uint16_t code) {
  // A code outside the table, or one without a record, stands for itself.
  return code < TYPE_CODES && TypeTable[code] ? TypeTable[code]->base : code;
}

// An argument of base code b fits signature type t exactly: it widens to t
// or has t's base code (every string type takes every string).
static bool expr_fits_exact(uint16_t b, uint16_t t) {
  // Zero on either side fits: as t it means that the signature takes any type, as b that the
  // argument is missing or has no type yet.
  return t == 0 || b == 0 || type_widens_to(b, t) || expr_base_of(t) == b;
}
// Also accepts an argument that would have to be narrowed to t, which can lose part of the value.
// The matcher therefore falls back on such signatures only when nothing better fits.
static bool expr_fits(uint16_t b, uint16_t t) { return expr_fits_exact(b, t) || type_widens_to(t, b); }

static bool expr_list_end(const Signature* s) {
  return s->args[0] == SIG_END_CODE && s->args[1] == SIG_END_CODE && s->args[2] == SIG_END_CODE;
}

static uint16_t expr_arg_base(Value* node, uint16_t i) {
  Value* a = node->slots[i].arg;
  return a && a->type ? a->type->base : 0;
}

// Picks the signature for the node's arguments and, if given, the requested result type. An exact
// match wins at once; otherwise the candidates collected on the way are ranked after the loop.
// *exact tells the caller how to convert the arguments: by steps along a type chain when 1,
// through expr_bind_conversion when 0.
const Signature* expr_match_signature(const Signature* list, Value* node, const TypeOps* requested,
                                      int16_t take_last, int16_t* exact) {
  *exact = 0;
  if (!list || expr_list_end(list)) return nullptr;
  // Without arguments there is nothing to compare, so the first signature is taken whatever type
  // is requested.
  if (node->slot_count == 0) {
    *exact = 1;
    return list;
  }
  const Signature* remembered = nullptr;
  const Signature* remembered_whole = nullptr;
  const Signature* narrower = nullptr;  // exact, with a result that widens to the requested type
  const Signature* last = nullptr;
  for (const Signature* s = list; !expr_list_end(s); s++) {
    last = s;
    bool exact_sig = true;
    bool widens = false;
    if (requested) {
      uint16_t rb = requested->base;
      // A result that is neither on the requested type's chain nor of its base rules the signature
      // out, however well its arguments fit.
      if (!type_widens_to(s->result, rb) && !type_widens_to(rb, s->result) && expr_base_of(s->result) != rb) continue;
      widens = expr_base_of(s->result) != rb && type_widens_to(s->result, rb);
      // A result wider than the requested type stays inexact, since it would have to be narrowed
      // afterwards.
      exact_sig = widens || expr_base_of(s->result) == rb;
    }
    bool compatible = true, exact_args = true;
    for (uint16_t i = 0; i < node->slot_count; i++) {
      uint16_t b = expr_arg_base(node, i);
      // The third slot stands for every argument from the third on, which lets three slots serve
      // functions with any number of arguments: argument 5 is checked against args[2].
      uint16_t t = s->args[i < 2 ? i : 2];
      if (!expr_fits_exact(b, t)) exact_args = false;
      if (!expr_fits(b, t)) {
        compatible = false;
        break;
      }
    }
    if (!compatible) continue;
    // Set aside instead of returned, so that a later signature with the requested base itself can
    // still win. Among several of these the first is kept.
    if (exact_sig && exact_args && widens) {
      // A result computed in the requested wider type cannot go beyond a
      // narrower one (32767 + 1 as smallints for an int is 32768).
      if (!narrower) narrower = s;
      continue;
    }
    if (exact_sig && exact_args) {
      *exact = 1;
      return s;
    }
    // A signature that takes every argument as it is (only its result
    // differs from the requested type) beats one that would first narrow an
    // argument down its chain: a decimal goes to a float through double,
    // never through int, which would cut its fraction.
    if (exact_args) remembered_whole = s;
    // Overwritten by each compatible signature, so the last one in the list remains; lists are
    // therefore sensitive to order.
    remembered = s;
  }
  // The ranking is: exact but narrower result, then all arguments taken unchanged, then some
  // argument narrowed, and last the fallback.
  if (narrower) {
    *exact = 1;
    return narrower;
  }
  if (remembered_whole) return remembered_whole;
  if (remembered) return remembered;
  // With take_last even a signature that does not fit is returned. The caller then tries to
  // convert the arguments to it, and a failure shows up there.
  return take_last ? last : nullptr;
}

// ---- Binding ------------------------------------------------------------------------

static Value* expr_no_signature(StatementContext* context, Value* node) {
  // The node is given up in either case. Without a context no status is set and the caller gets a
  // plain null pointer; with one it gets a null value that can stand in the expression.
  val_free(node);
  if (!context) return nullptr;
  stmt_set_status_text(STATUS_NO_SIGNATURE, nullptr);
  return expr_null(context);
}

static void expr_set_type_code(Value* node, uint16_t code) {
  node->type = TypeTable[code];
  type_init(node, 0, 0);
}

// Turns a node with raw arguments into a bound one: choose a signature, convert the arguments to
// its types, set the evaluator and the result type, let the signature's bind routine finish, then
// intern. The caller must go on with the returned value, because the node passed in may have been
// freed or replaced.
Value* expr_bind(StatementContext* context, const SignatureDescriptor* descriptor, Value* node,
                 const TypeOps* requested, uint16_t requested_size) {
  int16_t exact = 0;
  const Signature* s =
      expr_match_signature(descriptor->list, node, requested, (descriptor->flags & SIGD_TAKE_LAST) != 0, &exact);
  // A signature without a bind routine is refused like a missing one, because the routine is
  // called unconditionally below.
  if (!s || !s->bind) return expr_no_signature(context, node);
  for (uint16_t i = 0; i < node->slot_count; i++) {
    Value* converted = expr_convert_arg(context, node->slots[i].arg, s->args[i < 2 ? i : 2], exact);
    // A conversion that yields nothing leaves a null value in the slot, so that later steps find
    // an argument there.
    node->slots[i].arg = converted ? converted : expr_null(context);
  }
  node->eval = s->eval;
  // When the bases agree, the node takes the requested record and size directly and the conversion
  // at the end is skipped. A result code of 0 means the signature leaves the type open.
  if (requested && expr_base_of(s->result) == requested->base && s->result) {
    node->type = requested;
    node->size = requested_size;
  } else if (s->result) {
    expr_set_type_code(node, s->result);
  } else if (!node->type) {
    // The bind routine decides; until it does, the first argument's type.
    Value* a = node->slot_count ? node->slots[0].arg : nullptr;
    node->type = a ? a->type : TypeTable[TYPE_NULL];
    node->size = a ? a->size : 2;
  }
  node->node |= NODE_CONSTANT;
  // The bind routine runs after the arguments have been converted and the type set, and may change
  // both or return another node.
  Value* r = s->bind(context, node, s->result);
  if (!r) return context ? expr_null(context) : nullptr;
  r = expr_intern_node(context, r, (descriptor->flags & SIGD_NEVER_FOLD) ? 1 : 0);
  // Covers results of another base, for example a narrower type that was accepted as exact and is
  // only now widened to the requested one. A null result needs no conversion.
  if (requested && r->type && r->type->base != TYPE_NULL && expr_base_of(s->result) != requested->base)
    r = expr_convert_steps(context, r, requested->code, requested, requested_size);
  return r;
}

// Binds a call to a given list with no requested type. Since the last signature is always accepted
// as a fallback, only an empty list or a signature without a bind routine leads to the
// no-signature case.
Value* expr_function(StatementContext* context, Value** args, uint16_t count, const Signature* list,
                     int16_t never_fold) {
  Value* node = val_alloc(context, count);
  for (uint16_t i = 0; i < count; i++) node->slots[i].arg = args[i];
  // The descriptor can live on the stack because expr_bind only reads its flags and list during
  // the call.
  SignatureDescriptor d = {(uint16_t)(SIGD_TAKE_LAST | (never_fold ? SIGD_NEVER_FOLD : 0)), list};
  return expr_bind(context, &d, node, nullptr, 0);
}

// Code 0 in a signature means any type, so the argument passes unchanged. After an exact match,
// chain steps are enough; otherwise the value may be on another chain and needs the conversion
// table.
Value* expr_convert_arg(StatementContext* context, Value* value, uint16_t code, int16_t exact) {
  if (code == 0 || !value) return value;
  if (exact) return expr_convert_steps(context, value, code, nullptr, 0);
  Value* node = val_alloc(context, 1);
  node->slots[0].arg = value;
  const TypeOps* target = TypeTable[code];
  // An untyped null has no length of its own, so it gets size 0 instead of the target's default.
  uint16_t size = value->type->base == TYPE_NULL ? 0 : expr_default_size(target);
  return expr_bind_conversion(context, node, target, size);
}

// The type just below the current code on the target's chain.
static uint16_t expr_below(uint16_t target, uint16_t current) {
  // Climbs from the target until it meets the type whose wider type is current: for target 14
  // (time) and current 13 (date/time) the first look finds 14. If the top is reached without a
  // hit, the target itself is returned.
  for (uint16_t t = target; t < TYPE_CODES && TypeTable[t];) {
    uint16_t w = TypeTable[t]->wider;
    if (w == current) return t;
    if (w == t) break;
    t = w;
  }
  return target;
}

// Moves a value up or down its chain one type at a time, with one interned node for each step. It
// does not cross between chains: a value that cannot get there is returned in the last type it
// reached, so callers that need the target must have checked the chain.
Value* expr_convert_steps(StatementContext* context, Value* value, uint16_t code, const TypeOps* target,
                          uint16_t size) {
  if (!value || code >= TYPE_CODES || !TypeTable[code]) return value;
  uint16_t target_base = TypeTable[code]->base;
  QueryBlock* saved = context ? context->current_block : nullptr;
  Value* current = value;
  // A value that already has the target's base is returned as it is, and target and size are not
  // applied to it. The guard bounds the number of steps by the number of type codes.
  for (int guard = 0; current->type->base != target_base && guard < TYPE_CODES; guard++) {
    // Each new node is made with the block that owns its operand as the current block. The
    // caller's block is put back after the loop, also when the loop ends early.
    if (context && current->owner) context->current_block = static_cast<QueryBlock*>(current->owner);
    Value* node = val_alloc(context, 1);
    node->slots[0].arg = current;
    uint16_t cur = current->type->code;
    if (current->type->base == TYPE_NULL) {
      // A null takes the target type in a single step and needs no evaluator, since there is no
      // data to convert.
      expr_set_type_code(node, code);
    } else if (type_widens_to(code, cur)) {
      expr_set_type_code(node, expr_below(code, cur));
      // The narrower type, already set on the node, supplies the routine here, while in the
      // widening branch it is the operand's type. Setting the node's type first is therefore
      // essential.
      node->type->narrow_eval(node);
    } else {
      uint16_t w = current->type->wider;
      if (w == cur) {  // on no chain towards the target: nothing more to do
        val_free(node);
        break;
      }
      expr_set_type_code(node, w);
      current->type->widen_eval(node);
    }
    // Only the last step takes the caller's record and size; the steps in between keep the
    // defaults of their types.
    if (target && node->type->base == target_base) {
      node->type = target;
      node->size = size;
    }
    node->node |= NODE_CONSTANT;
    current = expr_intern_node(context, node, 0);
  }
  if (context) context->current_block = saved;
  return current;
}

// Converts the argument of a one-slot node to the target. An exact table entry is preferred, then
// steps along a shared chain, then an inexact entry, which may need chain steps before and after
// it. As with expr_bind, only the returned value may be used afterwards.
Value* expr_bind_conversion(StatementContext* context, Value* node, const TypeOps* target, uint16_t size) {
  node->type = target;
  // The size is handed over as two bytes, the low one first: 0x0A02 gives 2 and 10. The assignment
  // that follows makes the node keep the caller's size whatever type_init has set.
  type_init(node, size & 0xFF, size >> 8);
  node->size = size;
  Value* source = node->slots[0].arg;
  uint16_t sb = source->type->base, tb = target->base;
  // Here the node served only to carry the argument, so it is freed and the source goes on alone.
  if (sb == TYPE_NULL || sb == tb) {
    val_free(node);
    return expr_convert_steps(context, source, target->code, target, size);
  }
  int16_t exact = 0;
  // Nothing is accepted as a last resort here, so a pair of types without a suitable entry is
  // reported instead of forced.
  const Signature* s = expr_match_signature(ConversionTable, node, target, 0, &exact);
  bool one_chain = type_widens_to(sb, tb) || type_widens_to(tb, sb);
  if (!exact && one_chain) {
    val_free(node);
    return expr_convert_steps(context, source, target->code, target, size);
  }
  if (!s || !s->eval) {
    const char* from = source->type->name;
    val_free(node);
    if (!context) return nullptr;
    stmt_set_status_texts(STATUS_NO_CONVERSION, from, target->name);
    return expr_null(context);
  }
  // The entry may expect another type on the source's chain, so the source is first brought to
  // that type.
  node->slots[0].arg = expr_convert_steps(context, source, s->args[0], nullptr, 0);
  if (expr_base_of(s->result) == tb) {
    node->type = target;
    node->size = size;
  } else {
    expr_set_type_code(node, s->result);
  }
  node->eval = s->eval;
  node->node |= NODE_CONSTANT;
  Value* r = s->bind ? s->bind(context, node, s->result) : node;
  if (!r) return context ? expr_null(context) : nullptr;
  r = expr_intern_node(context, r, 0);
  // An inexact entry ends on the target's chain but not at the target. A string to a time, for
  // instance, uses the string to date/time entry, and the last step narrows the result to time.
  if (expr_base_of(s->result) != tb && r->type && r->type->base != TYPE_NULL)
    r = expr_convert_steps(context, r, target->code, target, size);
  return r;
}

// The type in which two operands meet. The tests run from special to general, so their order
// decides: null yields to the other type, then time wins over everything else, then a shared chain
// is tried, then pairs of different chains.
uint16_t expr_common_type(uint16_t a, uint16_t b) {
  if (a == b || b == TYPE_NULL) return a;
  if (a == TYPE_NULL) return b;
  // This has to come before the chain test, because time widens to date/time and the climb would
  // otherwise settle on date/time for that pair.
  if (a == TYPE_TIME || b == TYPE_TIME) return TYPE_TIME;
  uint16_t ta = type_chain_top(a), tb = type_chain_top(b);
  if (ta == tb) {
    // Climbs from a to the first type that b also widens to, which keeps the result as narrow as
    // the chain allows; the top serves if none is found.
    for (uint16_t t = a; t < TYPE_CODES && TypeTable[t];) {
      if (type_widens_to(b, t)) return t;
      uint16_t w = TypeTable[t]->wider;
      if (w == t) break;
      t = w;
    }
    return ta;
  }
  // The two types are on different chains from here on. Date/time wins over any of them, and a
  // long text with a long binary gives the binary.
  if (ta == TYPE_DATETIME || tb == TYPE_DATETIME) return TYPE_DATETIME;
  if ((ta == TYPE_LONG_VARCHAR && tb == TYPE_LONG_BINARY) || (ta == TYPE_LONG_BINARY && tb == TYPE_LONG_VARCHAR))
    return TYPE_LONG_BINARY;
  if ((ta == TYPE_DECIMAL && tb == TYPE_DOUBLE) || (ta == TYPE_DOUBLE && tb == TYPE_DECIMAL)) return TYPE_DOUBLE;
  // All remaining pairs of different chains meet in decimal, the exact type; only decimal with
  // double goes to double.
  return TYPE_DECIMAL;
}

// ---- Common bind routines ---------------------------------------------------------------

Value* expr_bind_same(StatementContext*, Value* node, uint8_t) { return node; }

Value* expr_bind_own_nulls(StatementContext*, Value* node, uint8_t) {
  node->state |= VAL_OWN_NULLS;
  return node;
}

// Runs after the arguments have been converted, so the signature lists its types in the order
// written in the call and the evaluator sees the first two exchanged. Fewer than two arguments are
// left alone.
Value* expr_bind_swap(StatementContext*, Value* node, uint8_t) {
  if (node->slot_count >= 2) {
    Value* a = node->slots[0].arg;
    node->slots[0].arg = node->slots[1].arg;
    node->slots[1].arg = a;
  }
  return node;
}

Value* expr_bind_leaf(StatementContext*, Value* node, uint8_t) {
  node->state |= VAL_OWN_NULLS;
  node->node |= NODE_LEAF;
  return node;
}

}  // extern "C"
