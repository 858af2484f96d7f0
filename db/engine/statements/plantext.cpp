// Access-plan text (see plantext.h).
#include "engine/statements/plantext.h"

#include <stdio.h>
#include <string.h>

#include "engine/catalog/catalog.h"
#include "engine/values/exprnode.h"
#include "engine/values/fnsystem.h"
#include "engine/query/planest.h"
#include "engine/base/typeops.h"
#include "engine/values/valtext.h"
#include "engine/query/worktab.h"
#include "engine/base/memheap.h"

namespace {

// Turns a query's plan into indented, readable text appended to a ValueReader. Blocks are visited
// depth first, and each block's condition items are followed along on_true, with the estimated row
// count and the indentation carried from one step to the next. Subqueries and IN lists are named
// by numbers that are worked out again from the block tree or the item chain rather than stored in
// them. The final text is built by running a writer once to learn the length and, for a long
// result, a second time to store it.
void put(ValueReader* t, const char* s) { longval_append_cstr(t, s); }

void put_number(ValueReader* t, uint32_t n) {
  // Twelve bytes hold the ten digits of the largest 32-bit number and the closing zero.
  char buffer[12];
  snprintf(buffer, sizeof buffer, "%lu", (unsigned long)n);
  put(t, buffer);
}

void indent(ValueReader* t, uint16_t level) {
  for (uint16_t i = 0; i < level; i++) put(t, "  ");
}

const char* name_text(const NameEntry* n) { return n ? n->text : ""; }

// Names compare with ASCII letters folded.
bool same_name(const char* a, const char* b) {
  for (;; a++, b++) {
    char x = (*a >= 'a' && *a <= 'z') ? (char)(*a - 32) : *a;
    char y = (*b >= 'a' && *b <= 'z') ? (char)(*b - 32) : *b;
    if (x != y) return false;
    if (!x) return true;
  }
}

// Counts along next, which lists all of a block's items, while the plan walks follow on_true,
// which can lead back to an earlier item. The count serves those walks as a step limit and stops
// at 0xFFFF.
uint16_t item_count(QueryBlock* b) {
  uint16_t n = 0;
  for (ConditionItem* i = b->items; i && n < 0xFFFF; i = i->next) n++;
  return n;
}

// True when the walk from the start item met the item within its first
// `steps` steps.
bool walked(ConditionItem* start, ConditionItem* item, uint16_t steps) {
  ConditionItem* i = start;
  for (uint16_t k = 0; k < steps && i; k++, i = i->on_true)
    if (i == item) return true;
  return false;
}

// The counter item of the block whose counter value is v.
ConditionItem* counter_item_of(QueryBlock* b, Value* v) {
  if (!b || !v) return nullptr;
  for (ConditionItem* i = b->items; i; i = i->next)
    if (i->kind == PRED_COUNTER && i->u.counter.counter == v) return i;
  return nullptr;
}

// An IN list: the selection of one of the list's values by the counter.
Value* list_counter(Value* v) {
  // Slot 0 of such a value is the counter and the slots from 1 on are the list's values; any other
  // value gives null.
  if (!v || v->eval != fsys_argn || v->slot_count < 1) return nullptr;
  return v->slots[0].arg;
}

// The value lists that feed this counter: the comparisons' selections.
void in_lists(QueryBlock* b, ConditionItem* counter, ValueReader* t, uint16_t* number) {
  for (ConditionItem* i = b->items; i; i = i->next) {
    if (i->kind != PRED_COMPARE) continue;
    Value* selection = i->u.cmp.right_raw;
    // The selection must use this very counter and have one slot more than the counter's n: a list
    // of three values has n = 3 and four slots.
    if (list_counter(selection) != counter->u.counter.counter ||
        selection->slot_count != counter->u.counter.n + 1u)
      continue;
    put(t, " _value_");
    put_number(t, *number);
    put(t, " in (");
    for (uint16_t k = 1; k < selection->slot_count; k++) {
      if (k > 1) put(t, ",");
      plan_text_expression(selection->slots[k].arg, t);
    }
    put(t, ")");
    (*number)++;
  }
}

// The text of a constant of the types the plan shows.
void constant_text(Value* v, ValueReader* t) {
  if (v->state & VAL_NULL) {
    put(t, "NULL");
    return;
  }
  // Texts are limited to 255 bytes, which leaves room for a closing zero.
  char buffer[256];
  switch (v->type ? v->type->code : TYPE_NULL) {
    case TYPE_NULL: put(t, "NULL"); return;
    case TYPE_SMALLINT:
    case TYPE_INT:
    case TYPE_DECIMAL:
    case TYPE_FLOAT:
    case TYPE_DOUBLE:
    case TYPE_BASE100:
    case TYPE_BASE100_RECORD: {
      // A length of 0 means no text was produced, and the plan then shows the word "constant".
      uint16_t n = val_to_text(v, buffer, 255);
      if (n) {
        longval_append_bytes(t, buffer, n);
        return;
      }
      break;
    }
    case TYPE_DATE:
    case TYPE_DATETIME:
    case TYPE_TIME: {
      // Clearing the buffer guarantees a closing zero for put, since at most 255 of the 256 bytes
      // are offered for the result.
      memset(buffer, 0, sizeof buffer);
      type_to_host(v, buffer, 255);
      put(t, buffer);
      return;
    }
    case TYPE_STRING:
    case TYPE_FIXCHAR:
    case TYPE_VARCHAR:
    case TYPE_LONG_VARCHAR:
    case TYPE_BINARY:
    case TYPE_LONG_BINARY: {
      put(t, "'");
      ValueReader r;
      longval_reader_open(&r, v->d.data);
      // Only the first 255 bytes of a long string or binary value are shown. They are appended by
      // length, so a zero byte inside them does not end the text.
      uint32_t n = r.length > 255 ? 255 : r.length;
      longval_read_bytes(&r, buffer, n);
      longval_reader_close(&r);
      longval_append_bytes(t, buffer, n);
      put(t, "'");
      return;
    }
    default: break;
  }
  put(t, "constant");
}

// Counts the leading keys that are present, at most max. The first null entry ends the count, so
// with keys (a, null, c) the result is 1.
uint16_t given_keys(const ValueVector* v, uint16_t max) {
  uint16_t n = 0;
  while (v && n < v->count && n < max && vec_get(v, n)) n++;
  return n;
}

}  // namespace

extern "C" {

// The next block in preorder: the first child, else the next sibling of the block or of its
// nearest ancestor that has one. The climb stops at top, so top's own siblings are never entered.
QueryBlock* plan_next_block(QueryBlock* block, QueryBlock* top) {
  if (block->first_child) return block->first_child;
  for (QueryBlock* b = block; b && b != top; b = b->parent)
    if (b->next_sibling) return b->next_sibling;
  return nullptr;
}

// The block's position in the preorder walk from the main block, which is 0. With children A and B
// of the main block and A1 below A, the numbers are A 1, A1 2 and B 3. A block that is not found
// also gives 0.
uint16_t plan_text_block_number(QueryBlock* block) {
  QueryBlock* top = block->context ? block->context->main_block : nullptr;
  if (!top) return 0;
  uint16_t n = 0;
  for (QueryBlock* b = top; b; b = plan_next_block(b, top), n++)
    if (b == block) return n;
  return 0;
}

// Numbers IN lists from 1 by counting counter items along on_true from the start item; 0 means the
// value is no counter reached that way. The owner is read as a query block, so a value passed here
// must have a block or null as its owner.
uint16_t plan_text_in_list_number(Value* value) {
  if (!value || !value->owner) return 0;
  auto* b = static_cast<QueryBlock*>(value->owner);
  if (!counter_item_of(b, value)) return 0;
  // The counters in the order the block's program meets them.
  uint16_t steps = item_count(b), n = 0;
  ConditionItem* i = b->start_item;
  for (uint16_t k = 0; k < steps && i; k++, i = i->on_true) {
    if (i->kind != PRED_COUNTER) continue;
    n++;
    if (i->u.counter.counter == value) return n;
  }
  return 0;
}

void plan_text_expression(Value* v, ValueReader* t) {
  if (!v) {
    put(t, "expr");
    return;
  }
  // A column whose cursor, table or column entry is missing skips the other branches and ends as
  // "expr".
  if (v->state & VAL_COLUMN) {
    ColumnRef* ref = expr_column_source(v);
    if (ref && ref->column && ref->cursor && ref->cursor->table) {
      put(t, name_text(ref->cursor->table->name));
      put(t, ".");
      put(t, name_text(ref->column->name));
      return;
    }
  } else if (v->node & NODE_CONSTANT) {
    constant_text(val_eval(v), t);
    return;
  } else {
    // The counter itself, or the selection of a list's value by it.
    uint16_t n = plan_text_in_list_number(list_counter(v) ? list_counter(v) : v);
    if (n) {
      put(t, "_value_");
      put_number(t, n);
      return;
    }
  }
  put(t, "expr");
}

// Writes the leading keys that are present, at most count, with parentheses only around two or
// more. With none, the default text stands for an open end of the range.
void plan_text_key_list(ValueVector* keys, ValueReader* t, uint16_t count, const char* default_text) {
  uint16_t n = given_keys(keys, count);
  if (!n) {
    put(t, default_text);
    return;
  }
  if (n > 1) put(t, "(");
  for (uint16_t i = 0; i < n; i++) {
    if (i) put(t, ",");
    plan_text_expression(vec_get(keys, i), t);
  }
  if (n > 1) put(t, ")");
}

void plan_text_table_key(OrderEntry* keys, ValueReader* t) {
  put(t, "(");
  for (OrderEntry* k = keys; k; k = k->next) {
    if (k != keys) put(t, ",");
    plan_text_expression(k->value, t);
  }
  put(t, ")");
}

uint32_t plan_text_scan(ConditionItem* scan, ValueReader* t, uint32_t rows, uint16_t level) {
  PredScanNext& s = scan->u.scan;
  // rows is the estimate after the previous step. If that was 1000 and this scan expects 50 outer
  // rows, the conditions between them account for the difference and a line says so. The caller
  // has already indented the current line, so a new indent follows the line break.
  if (s.outer_rows != rows) {
    put(t, "Conditions reduce this to ");
    put_number(t, s.outer_rows);
    put(t, "\n");
    indent(t, level);
  }
  TableCursor* node = s.node;
  TableDef* table = node ? node->table : nullptr;
  const char* name = table ? name_text(table->name) : "";
  put(t, "Scan ");
  put(t, name);
  if (node && node->correlation && !same_name(node->correlation->text, name)) {
    put(t, " AS ");
    put(t, node->correlation->text);
  }
  IndexDef* index = node ? node->index : nullptr;
  if (!index) {
    put(t, " sequentially");
  } else {
    put(t, " using ");
    uint8_t f = index->flags;
    // The first matching flag wins, so a primary key that is also unique is shown as a primary
    // key.
    put(t, (f & INDEX_PRIMARY_KEY)   ? "primary key"
           : (f & INDEX_FOREIGN_KEY) ? "foreign key"
           : (f & INDEX_CONSTRAINT)  ? "constraint"
           : (f & INDEX_UNIQUE)      ? "unique index"
                                     : "index");
    put(t, " ");
    put(t, name_text(index->name));
  }
  // Capped at the index's key count because the column names below are read from index->keys up to
  // this bound.
  uint16_t bound = index ? (s.bound_keys < index->key_count ? s.bound_keys : index->key_count) : 0;
  uint16_t from = given_keys(s.forward_keys, bound), to = given_keys(s.backward_keys, bound);
  if (index && bound && (from || to)) {
    put(t, "\n");
    indent(t, level);
    put(t, "for rows where");
    if (bound == 1) {
      put(t, " ");
      put(t, index->keys[0].column ? name_text(index->keys[0].column->name) : "");
    } else {
      put(t, " (");
      for (uint16_t k = 0; k < bound; k++) {
        if (k) put(t, ",");
        put(t, index->keys[k].column ? name_text(index->keys[k].column->name) : "");
      }
      put(t, ")");
    }
    // Keys are compared as pointers: the range is an equality only when both ends hold the same
    // Value objects. Two separate constants with equal contents still print as "is between".
    bool same = from == to;
    for (uint16_t k = 0; same && k < from; k++) same = vec_get(s.forward_keys, k) == vec_get(s.backward_keys, k);
    if (same) {
      put(t, " equals ");
      plan_text_key_list(s.forward_keys, t, bound, "the start");
    } else {
      // With a lower key 5 and no upper key this reads "is between 5 and the end".
      put(t, " is between ");
      plan_text_key_list(s.forward_keys, t, bound, "the start");
      put(t, " and ");
      plan_text_key_list(s.backward_keys, t, bound, "the end");
    }
  }
  put(t, "\n");
  indent(t, (uint16_t)(level + 1));
  put(t, "Estimate getting here ");
  put_number(t, s.rows_read);
  put(t, " times\n");
  // The caller passes this on as the row estimate that the next scan compares with its own
  // outer_rows.
  return s.rows_read;
}

void plan_text_block(QueryBlock* b, ValueReader* t) {
  uint16_t level = 0;
  if (b->parent) {
    put(t, "\nSubquery");
    put_number(t, plan_text_block_number(b));
    put(t, ":\n");
    level = 1;
  }
  indent(t, level);
  put(t, "Estimate ");
  put_number(t, b->best_cost);
  put(t, " I/O operations");
  if (b->arrangements > 1) {
    put(t, " (best of ");
    put_number(t, b->arrangements);
    put(t, " plans considered)");
  }
  put(t, "\n");
  ConditionItem* start = b->start_item;
  // A block that starts by reading a work table gets a heading for that table first, and the steps
  // that fill it are indented one level deeper.
  if (start && start->kind == PRED_WORK_READ) {
    indent(t, level);
    if (b->flags2 & QB2_KEYSET) {
      put(t, "Creating scroll cursor\n");
    } else {
      put(t, "Temporary table on ");
      plan_text_table_key(b->sort_keys, t);
      put(t, "\n");
    }
    level++;
  }
  uint32_t rows = 1;
  uint16_t in_list = 1;
  uint16_t steps = item_count(b);
  // A materialised block shows the plan that fills its work table.
  if (start && start->kind == PRED_WORK_READ && start->u.start.partner)
    start = wt_node_of(start->u.start.partner)->plan_start;
  ConditionItem* i = start;
  for (uint16_t k = 0; i && k < steps; k++, i = i->on_true) {
    // The item at step k is compared with those at steps 0 to k - 1, so a chain that loops is
    // shown once.
    if (k && walked(start, i, k)) break;  // back to an item already shown
    switch (i->kind) {
      case PRED_SCAN_NEXT:
        indent(t, level);
        rows = plan_text_scan(i, t, rows, level);
        level++;
        break;
      case PRED_GROUP: {
        QueryBlock* child = i->u.group.child;
        indent(t, level);
        put(t, "Summarize Subquery");
        put_number(t, child ? plan_text_block_number(child) : 0);
        if (child && child->group_list) {
          put(t, " grouping by");
          for (Value* g = child->group_list; g; g = g->next) {
            put(t, g == child->group_list ? " " : ",");
            // A grouping entry with slots is shown by the expression in its first slot, one
            // without slots by itself.
            plan_text_expression(g->slot_count ? g->slots[0].arg : g, t);
          }
        }
        put(t, "\n");
        level = (uint16_t)(level + 2);
        break;
      }
      case PRED_UNION:
        indent(t, level);
        put(t, "Take all rows from");
        for (PredCell* c = i->u.uni.branches; c; c = c->next) {
          put(t, c == i->u.uni.branches ? " " : ",");
          put(t, "Subquery");
          put_number(t, plan_text_block_number(static_cast<QueryBlock*>(c->item)));
        }
        put(t, "\n");
        level = (uint16_t)(level + 2);
        break;
      case PRED_COUNTER:
        indent(t, level);
        put(t, "For");
        in_lists(b, i, t, &in_list);
        put(t, "\n");
        level = (uint16_t)(level + 2);
        // The steps below run once for each list value, so the estimate is scaled by the list's
        // length before the next scan compares it.
        rows = est_mul(rows, i->u.counter.n);
        break;
      default:
        // Starts, work-table nodes, the anchor and the conditions of the
        // main chain show nothing.
        break;
    }
    // The anchor ends the walk; items after it on the chain are not shown.
    if (i->kind == PRED_ANCHOR) break;
  }
}

void plan_text_statement(StatementContext* context, ValueReader* t) {
  QueryBlock* top = context ? context->main_block : nullptr;
  for (QueryBlock* b = top; b; b = plan_next_block(b, top)) plan_text_block(b, t);
}

// The writer may be called twice with the same argument and must produce the same text each time,
// because the length from the first run sizes the second image.
uint8_t* plan_text_build(PlanTextWriter writer, void* argument) {
  ValueReader b;
  uint8_t* image = longval_string_builder(&b, nullptr);
  writer(&b, argument);
  uint32_t n = b.position;
  longval_reader_close(&b);
  // Short form: a length byte, up to 254 bytes of text and a zero. Without a current database a
  // longer text is cut to 254 bytes instead of being stored as a long value.
  if (n <= 254 || !db_current) {
    if (n > 254) n = 254;
    image[0] = (uint8_t)n;
    image[1 + n] = 0;
    return image;
  }
  // The heap block begins two bytes before the image, so that address is the one to free.
  mem_free(image - 2);
  image = longval_builder_open(&b, n, nullptr);
  writer(&b, argument);
  longval_reader_close(&b);
  return image;
}

}  // extern "C"
