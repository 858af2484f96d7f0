// Expression nodes, constants and type coercion.
#include "engine/values/exprnode.h"

#include <string.h>

#include "engine/storage/tabledef.h"
#include "engine/values/strtypes.h"
#include "engine/base/fatal.h"
#include "engine/values/longval.h"
#include "engine/base/memheap.h"
#include "engine/storage/rowimage.h"

extern "C" {

// Builds expression nodes and constants, shares equal ones, converts them between types and
// releases them. A new node usually joins the value chain of the current block, while constants go
// to the context's chain; each block also lists the outside values it uses, from which a
// subquery's correlation node is filled. Interning may free the node it is given and return an
// equal one, so callers must go on with the returned pointer. Nodes chained while the main block
// is open carry VAL_LISTED and sit at the chain heads, which is how expr_release_context finds
// them.
QueryBlock* expr_owning_block(StatementContext* context) { return context ? context->current_block : nullptr; }

// Decides the lifetime of new nodes: while this is 1 they are marked for release by
// expr_release_context. A null context or main block counts as not open.
int16_t expr_context_open(StatementContext* context) {
  return context && context->main_block && (context->main_block->flags & QB_OPEN) ? 1 : 0;
}

// A node's value set to NULL (valid).
static void expr_set_null(Value* node) {
  type_clear(node);
  node->state |= VAL_VALID | VAL_NULL;
}

// A new computed value of the context's heap, owned by the owning block and
// at the head of its value chain.
static Value* expr_block_value(StatementContext* context, uint16_t slots, const TypeOps* type, uint16_t size) {
  Value* v = val_alloc(context, slots);
  v->type = type;
  if (type) {
    type_init(v, size, 0);
    // Stored after type_init so that the caller's size word stands whatever type_init chose.
    // Without a type, the caller must set type and size.
    v->size = size;
  }
  QueryBlock* block = expr_owning_block(context);
  // Without a current block the value joins no chain and has a null owner, which
  // expr_note_reference passes over.
  v->owner = block;
  if (block) {
    v->next = block->values;
    block->values = v;
  }
  return v;
}

// ---- Constants ----------------------------------------------------------------------

Value* expr_intern_constant(StatementContext* context, Value* constant) {
  // Constants belong to the context and not to a block, so a null owner keeps them out of the
  // reference lists.
  constant->owner = nullptr;
  constant->state |= VAL_VALID;
  constant->node |= NODE_CONSTANT;
  if (!context) return constant;
  // No equal constant is looked for here. The new one goes to the head of the chain, because the
  // release stops at the first value that is not listed.
  if (expr_context_open(context)) {
    constant->state |= VAL_LISTED;
    constant->next = context->values;
    context->values = constant;
    return constant;
  }
  bool null = (constant->state & VAL_NULL) != 0;
  for (Value* v = context->values; v; v = v->next) {
    // Must come before the comparison: a constant already on the chain would equal itself and be
    // freed while still linked.
    if (v == constant) return constant;
    if (v->type != constant->type || v->size != constant->size) continue;
    bool vnull = (v->state & VAL_NULL) != 0;
    if (vnull != null) continue;
    // Two NULLs of the same type and size match without comparing data, which they may not have.
    // The constant passed in is freed, so only the returned pointer may be used.
    if (null || type_compare_exact(v, constant) == CMP_EQUAL) {
      val_free(constant);
      return v;
    }
  }
  constant->next = context->values;
  context->values = constant;
  return constant;
}

static Value* expr_new_constant(StatementContext* context, uint16_t type_code) {
  Value* v = val_alloc(context, 0);
  v->type = TypeTable[type_code];
  type_init(v, 0, 0);
  return v;
}

Value* expr_constant(StatementContext* context, const void* host, uint16_t host_length, uint16_t type_code) {
  Value* v = expr_new_constant(context, type_code);
  type_from_host(v, host, host_length);
  v->state |= VAL_VALID;
  // A string constant is sized by its text, "abc" getting 3, with a cap of 32767. This comes
  // before interning, which treats constants of different size as different.
  if (v->type->kind & TYPE_KIND_STRING && !(v->state & VAL_NULL)) {
    uint32_t n = str_length(v->d.data);
    v->size = (uint16_t)(n > 32767 ? 32767 : n);
  }
  return expr_intern_constant(context, v);
}
Value* expr_constant_from(StatementContext* context, const void* host, uint16_t type_code) {
  return expr_constant(context, host, 0, type_code);
}
Value* expr_constant_of_type(StatementContext* context, const void* host, uint16_t type_code) {
  return expr_constant(context, host, 0, type_code);
}
Value* expr_string_constant(StatementContext* context, const char* text) {
  return expr_constant(context, text, 0, TYPE_STRING);
}
Value* expr_string_literal(StatementContext* context, const char* text) { return expr_string_constant(context, text); }
Value* expr_fixchar_constant(StatementContext* context, const char* text, uint16_t length) {
  return expr_constant(context, text, length, TYPE_FIXCHAR);
}

Value* expr_null(StatementContext* context) {
  // Without a context the result is a null pointer, not a NULL constant.
  if (!context) return nullptr;
  // An existing NULL is reused only while the main block is not open; otherwise a separate one is
  // made that the release can free.
  bool open = expr_context_open(context);
  if (!open)
    for (Value* v = context->values; v; v = v->next)
      if (v->type && v->type->base == TYPE_NULL) return v;
  Value* v = expr_new_constant(context, TYPE_NULL);
  v->state = VAL_VALID | VAL_NULL;
  v->node |= NODE_CONSTANT;
  if (open) v->state |= VAL_LISTED;
  v->next = context->values;
  context->values = v;
  return v;
}

// ---- Nodes of a query block -------------------------------------------------------

static void expr_add_reference(QueryBlock* block, Value* value) {
  auto* cell = static_cast<ExprReference*>(mem_alloc(block, EXPR_TAG_REFERENCE, sizeof(ExprReference)));
  cell->value = value;
  cell->next = static_cast<ExprReference*>(block->value_entries);
  block->value_entries = cell;
}

void expr_note_reference(QueryBlock* block, Value* value) {
  // Only values of other blocks are recorded; constants, values without an owner and the block's
  // own values need no passing in from outside.
  if (!block || !value || (value->node & NODE_CONSTANT) || !value->owner || value->owner == block) return;
  // A value used twice in one block is recorded once, so that block adds only one slot for it to a
  // correlation node.
  for (auto* c = static_cast<ExprReference*>(block->value_entries); c; c = c->next)
    if (c->value == value) return;
  expr_add_reference(block, value);
}

Value* expr_block_counter(StatementContext* context) {
  Value* v = expr_block_value(context, 0, TypeTable[TYPE_SMALLINT], 2);
  // Added directly because expr_note_reference would skip a value that the block itself owns.
  if (v->owner) expr_add_reference(static_cast<QueryBlock*>(v->owner), v);
  return v;
}

// The column reference a column value was built from (its first slot word).
ColumnRef* expr_column_source(Value* v) {
  ColumnRef* ref;
  // Valid only for values made by expr_column, which writes the pointer to these same bytes.
  memcpy(&ref, reinterpret_cast<uint8_t*>(v) + sizeof(Value), sizeof ref);
  return ref;
}

Value* expr_column(ColumnRef* ref) {
  TableCursor* cursor = ref->cursor;
  QueryBlock* block = cursor->block;
  StatementContext* context = block ? block->context : nullptr;
  ColumnDef* column = ref->column;
  // The cursor keeps one Value per column position, so all uses of a column share it and can be
  // compared by pointer.
  Value* v = cursor->row ? vec_get(cursor->row, column->position) : nullptr;
  if (v) {
    // Noted on reuse as well, since this use may come from an inner block for which the column is
    // an outside value.
    if (context) expr_note_reference(context->current_block, v);
    return v;
  }
  if (!cursor->row) cursor->row = vec_alloc(context, cursor->table->column_count);
  v = val_alloc(context, 0);
  v->type = column->type;
  // The column's length word is packed: low byte length or precision, high byte scale.
  type_init(v, column->length & 0xFF, column->length >> 8);
  v->size = column->length;
  v->eval = row_eval_column;
  // VAL_COLUMN also keeps expr_nodes_equal from merging this value with another column's.
  v->state |= VAL_COLUMN | VAL_OWN_NULLS;
  memcpy(reinterpret_cast<uint8_t*>(v) + sizeof(Value), &ref, sizeof ref);
  // The owner is the cursor's block, not the current one; that is how a subquery using the column
  // sees it as coming from outside.
  v->owner = block;
  if (block) {
    v->next = block->values;
    block->values = v;
  }
  vec_set(cursor->row, column->position, v);
  return v;
}

Value* expr_find_column_use(ColumnRef* ref) {
  TableCursor* cursor = ref->cursor;
  Value* v = cursor->row ? vec_get(cursor->row, ref->column->position) : nullptr;
  if (!v || !cursor->block) return nullptr;
  for (Value* g = cursor->block->group_list; g; g = g->next)
    if (g->slot_count && g->slots[0].arg == v) {
      if (cursor->block->context) expr_note_reference(cursor->block->context->current_block, g);
      return g;
    }
  return nullptr;
}

static void expr_eval_copy(Value* node) { type_assign(node, node->slots[0].arg); }

// The copy may have another type or size than its argument; type_assign then does the adapting on
// evaluation. The node has no owner or chain until the caller provides them.
static Value* expr_copy_node(StatementContext* context, Value* value, const TypeOps* type, uint16_t size) {
  Value* n = val_alloc(context, 1);
  n->type = type;
  type_init(n, size & 0xFF, size >> 8);
  n->size = size;
  n->slots[0].arg = value;
  n->state |= VAL_OWN_NULLS;
  n->eval = expr_eval_copy;
  return n;
}

// Unlike expr_typed_copy this does not intern, so each call adds a fresh node to the block even if
// an equal one exists.
Value* expr_copy(StatementContext* context, Value* value) {
  Value* n = expr_copy_node(context, value, value->type, value->size);
  QueryBlock* block = expr_owning_block(context);
  n->owner = block;
  if (block) {
    n->next = block->values;
    block->values = n;
    expr_note_reference(block, value);
  }
  return n;
}

Value* expr_typed_copy(StatementContext* context, Value* value, const TypeOps* type, uint16_t size) {
  Value* n = expr_copy_node(context, value, type, size);
  // Only a provisional mark: expr_intern_node removes it if the argument is not constant, and
  // otherwise evaluates the copy at once.
  n->node |= NODE_CONSTANT;
  return expr_intern_node(context, n, 0);
}

Value* expr_binary(StatementContext* context, const Signature* list, Value* a, Value* b) {
  Value* n = val_alloc(context, 2);
  n->slots[0].arg = a;
  n->slots[1].arg = b;
  SignatureDescriptor d = {SIGD_TAKE_LAST, list};
  // No type is requested, so the signature decides the result. The node may be freed on failure
  // and the NULL constant returned, so n must not be used afterwards.
  return expr_bind(context, &d, n, nullptr, 0);
}

Value* expr_unary(StatementContext* context, const Signature* list, Value* a) {
  Value* n = val_alloc(context, 1);
  n->slots[0].arg = a;
  SignatureDescriptor d = {SIGD_TAKE_LAST, list};
  return expr_bind(context, &d, n, nullptr, 0);
}

// The changed-value node: the expression's value only when it differs from
// the last one seen.
static void expr_eval_previous(Value* node) {
  Value* e = val_eval_slot(&node->slots[0]);
  Value* holder = node->slots[1].arg;
  // A NULL leaves the holder untouched, so the inputs 5, NULL, 5 give 5, NULL, NULL.
  if (e->state & VAL_NULL) {
    expr_set_null(node);
    return;
  }
  // A repeat of the held value gives NULL: 5, 5, 7 yields 5, NULL, 7.
  if (!(holder->state & VAL_NULL) && type_compare(e, holder) == CMP_EQUAL) {
    expr_set_null(node);
    return;
  }
  type_clear(holder);
  type_assign(holder, e);
  holder->state |= VAL_VALID;
  type_clear(node);
  type_assign(node, e);
  node->state |= VAL_VALID;
}

Value* expr_previous_value(StatementContext* context, Value* expression) {
  QueryBlock* block = expr_owning_block(context);
  if (!block) return nullptr;
  // A block has at most one such node. Asking again with the same expression returns it; another
  // expression gets null.
  if (block->ordering_node) return block->ordering_node->slots[0].arg == expression ? block->ordering_node : nullptr;
  Value* holder = expr_block_value(context, 0, expression->type, expression->size);
  // The holder starts as a valid NULL, so the first value that is not NULL counts as changed.
  holder->state = VAL_VALID | VAL_NULL;
  Value* n = val_alloc(context, 2);
  n->type = expression->type;
  type_init(n, expression->size & 0xFF, expression->size >> 8);
  n->size = expression->size;
  n->slots[0].arg = expression;
  n->slots[1].arg = holder;
  n->node |= NODE_LEAF;
  n->state |= VAL_OWN_NULLS;
  n->eval = expr_eval_previous;
  n = expr_intern_node(context, n, 0);
  block->ordering_node = n;
  return n;
}

Value* expr_lookup_or_null(StatementContext* context, QueryBlock* block) {
  if (block && block->select_list) return block->select_list->value;
  return expr_null(context);
}

// ---- Subqueries ---------------------------------------------------------------------

int16_t expr_block_in_tree(QueryBlock* block, QueryBlock* root) {
  // The walk starts at the block itself, so a block is inside its own tree.
  for (QueryBlock* b = block; b; b = b->parent)
    if (b == root) return 1;
  return 0;
}

// Counts (and with a node, stores in its slots) the outside values used by
// block and its subtree.
static void expr_walk_outer(QueryBlock* root, QueryBlock* block, Value* node, uint16_t* count, Value** slots,
                            uint16_t max) {
  for (auto* c = static_cast<ExprReference*>(block->value_entries); c; c = c->next) {
    auto* owner = static_cast<QueryBlock*>(c->value->owner);
    // The test is against the root and not the block being walked, so a value passed between two
    // blocks of the same subtree is not an outside one.
    if (!owner || expr_block_in_tree(owner, root)) continue;
    // Counting goes on when there is no slot left, so a caller passing no array still learns the
    // full number. A value used in two blocks of the subtree is counted once for each.
    if (node && *count < node->slot_count) node->slots[*count].arg = c->value;
    if (slots && *count < max) slots[*count] = c->value;
    (*count)++;
  }
  for (QueryBlock* child = block->first_child; child; child = child->next_sibling)
    expr_walk_outer(root, child, node, count, slots, max);
}

uint16_t expr_outer_refs(QueryBlock* root, Value** slots, uint16_t max) {
  uint16_t count = 0;
  if (root) expr_walk_outer(root, root, nullptr, &count, slots, max);
  return count;
}

Value* expr_correlation(StatementContext* context, QueryBlock* block) {
  // The first walk only counts, to size the node; the second fills the slots. No reference may be
  // added between them, or the counts would differ.
  uint16_t n = expr_outer_refs(block, nullptr, 0);
  Value* node = val_alloc(context, n);
  uint16_t count = 0;
  expr_walk_outer(block, block, node, &count, nullptr, 0);
  node->type = TypeTable[TYPE_SMALLINT];
  type_init(node, 0, 0);
  // The evaluate routine is left for the caller to set, since the same node serves existence
  // tests, counts and subquery rows.
  node->state |= VAL_OWN_NULLS;
  // Owned by the subquery's block, so the enclosing block sees the node as an outside value.
  node->owner = block;
  node->next = block->values;
  block->values = node;
  return node;
}

Value* expr_subquery_value(StatementContext* context, QueryBlock* block) {
  if (!block) return expr_null(context);
  Value* node = expr_correlation(context, block);
  node->eval = pexec_exists_value;
  block->table_anchor = node;
  // The select list is dropped once the node stands for the whole block. The next pointer is read
  // before the entry is freed.
  for (SelectEntry* e = block->select_list; e;) {
    SelectEntry* next = e->next;
    mem_free(e);
    e = next;
  }
  block->select_list = nullptr;
  expr_note_reference(expr_owning_block(context), node);
  return node;
}

Value* expr_worktable_count(StatementContext* context, QueryBlock* block) {
  Value* node = expr_correlation(context, block);
  // Replaces the smallint type that expr_correlation gave the node, so type_init has to run again.
  node->type = TypeTable[TYPE_INT];
  type_init(node, 0, 0);
  node->eval = wt_count_value;
  return node;
}

void expr_eval_first(Value* node) { val_eval_slot(&node->slots[0]); }

// Slot 0 holds the correlation node shared by all items and slot 1 the inner value. Evaluation
// runs slot 0 only, and the leaf mark says that the node sees to its own arguments.
Value* expr_select_item(StatementContext* context, Value* correlation, Value* value) {
  Value* n = expr_block_value(context, 2, value->type, value->size);
  n->slots[0].arg = correlation;
  n->slots[1].arg = value;
  n->node |= NODE_LEAF;
  n->state |= VAL_OWN_NULLS;
  n->eval = expr_eval_first;
  return n;
}

SelectEntry* expr_subquery_items(StatementContext* context, QueryBlock* block) {
  if (!block || !block->select_list) return nullptr;
  // Built before the loop because every item must point to the same correlation node.
  Value* corr = expr_correlation(context, block);
  corr->eval = pexec_subquery_value;
  block->table_anchor = corr;
  for (SelectEntry* e = block->select_list; e; e = e->next) e->value = expr_select_item(context, corr, e->value);
  return block->select_list;
}

// ---- Interning ----------------------------------------------------------------------

static bool expr_nodes_equal(const Value* a, const Value* b) {
  if (a->eval != b->eval || a->type != b->type || a->size != b->size || a->slot_count != b->slot_count) return false;
  // Two columns of equal type and size have the same evaluate routine and no argument slots, so
  // without this test they would look like one node.
  if ((a->state & VAL_COLUMN) || (b->state & VAL_COLUMN)) return false;
  // Arguments are compared by pointer, which finds equal trees because their parts were interned
  // first.
  for (uint16_t i = 0; i < a->slot_count; i++)
    if (a->slots[i].arg != b->slots[i].arg) return false;
  return true;
}

Value* expr_intern_node(StatementContext* context, Value* node, int16_t never_fold) {
  QueryBlock* block = expr_owning_block(context);
  if (never_fold) node->node &= (uint8_t)~NODE_CONSTANT;
  // Nodes that must not be folded are shared only among themselves, on the aggregate list. Without
  // a block nothing is shared.
  Value** list = block ? (never_fold ? &block->aggregate_list : &block->values) : nullptr;
  if (list) {
    for (Value* v = *list; v; v = v->next) {
      // A node already on the chain is returned as it is; the comparison below would match it with
      // itself and free it.
      if (v == node) return node;
      if (expr_nodes_equal(v, node)) {
        // The duplicate about to be freed must not have been evaluated yet.
        if (node->state & VAL_VALID) engine_assert_fail(51300);
        val_free(node);
        return v;
      }
    }
  }
  if (expr_context_open(context)) node->state |= VAL_LISTED;
  node->owner = block;
  for (uint16_t i = 0; i < node->slot_count; i++) {
    Value* arg = node->slots[i].arg;
    if (!arg) continue;
    // A node stays constant only if all its arguments are: 2 + 3 is folded, a column plus 3 is
    // not.
    if (!(arg->node & NODE_CONSTANT)) node->node &= (uint8_t)~NODE_CONSTANT;
    expr_note_reference(block, arg);
  }
  if (node->node & NODE_CONSTANT) {
    // Evaluated now and moved to the context's constants, which resets the owner set above.
    // Returning here keeps the node off the block's chain, as one next pointer cannot serve two
    // chains.
    val_eval(node);
    return expr_intern_constant(context, node);
  }
  if (list) {
    node->next = *list;
    *list = node;
  }
  return node;
}

// ---- Conversion -----------------------------------------------------------------------

Value* expr_convert(StatementContext* context, Value* value, const TypeOps* target, uint16_t size) {
  // An untyped NULL suits any target and is returned without taking its type; expr_cast deals with
  // that case itself.
  if (value->type->base == TYPE_NULL) return value;
  expr_note_reference(expr_owning_block(context), value);
  if (value->type->base == target->base) {
    // A decimal is copied even when type and size already match.
    if (value->type->code == target->code && value->size == size && target->base != TYPE_DECIMAL) return value;
    return expr_typed_copy(context, value, target, size);
  }
  Value* node = val_alloc(context, 1);
  node->slots[0].arg = value;
  Value* r = expr_bind_conversion(context, node, target, size);
  // A step along a widening chain only names the target's precision and
  // scale: a decimal is rounded to them by a copy, which refuses a value
  // that does not fit (22003) instead of letting it reach a row as one.
  bool rounds = target->base == TYPE_DECIMAL;
  // A failed binding returns the NULL constant, whose type code differs from the target's, so no
  // copy is put over it.
  if (r && r->type && r->type->code == target->code && (r->size != size || rounds))
    r = expr_typed_copy(context, r, target, size);
  return r;
}

Value* expr_cast(StatementContext* context, Value* value, uint16_t code, uint16_t length, uint16_t scale) {
  // A zeroed scratch value, used only to let the type routines turn length and scale into a size
  // word; it never enters a tree.
  Value probe;
  memset(&probe, 0, sizeof probe);
  probe.type = TypeTable[code];
  type_init(&probe, length, scale);
  type_set_size(&probe, length, scale);
  // A cast NULL must still carry the requested type, which expr_convert would not give it.
  if (value->type->base == TYPE_NULL) return expr_typed_copy(context, value, probe.type, probe.size);
  return expr_convert(context, value, probe.type, probe.size);
}

uint16_t expr_default_size(const TypeOps* type) {
  Value probe;
  memset(&probe, 0, sizeof probe);
  probe.type = type;
  type_init(&probe, 0, 0);
  return probe.size;
}

Value* expr_coerce(StatementContext* context, Value* value, uint16_t code) {
  // A match of base or code is enough and size is ignored, unlike in expr_convert.
  if (value->type->base == code || value->type->code == code) return value;
  bool constant = (value->node & NODE_CONSTANT) != 0;
  Value* node = val_alloc(context, 1);
  node->slots[0].arg = value;
  Value* r = expr_bind_conversion(context, node, TypeTable[code], expr_default_size(TypeTable[code]));
  if (constant && r && r->type && r->type->base != TYPE_NULL) {
    val_eval(r);
    // A constant is converted right away. If that gives NULL the constant mark is taken off,
    // otherwise it is kept on the result.
    if (r->state & VAL_NULL) r->node &= (uint8_t)~NODE_CONSTANT;
    else r->node |= NODE_CONSTANT;
  }
  return r;
}

Value* expr_host_conversion(StatementContext* context, ExprHostBinding* binding, uint16_t host_type,
                            uint16_t host_length) {
  Value* value = binding->value;
  uint16_t data_length = (uint16_t)longval_string_data_length(host_type, host_length);
  const TypeOps* host = TypeTable[host_type];
  if (binding->node && binding->node->type->code == host_type) {
    uint16_t base = value->type->base;
    // Text made from a number was sized for the earlier host length, so a changed length needs a
    // new node; other kinds are simply evaluated again.
    bool numeric_text = (base == TYPE_DOUBLE || base == TYPE_FLOAT || base == TYPE_DECIMAL) &&
                        (host->kind & TYPE_KIND_STRING) && binding->host_length != data_length;
    if (!numeric_text) return val_eval(binding->node);
    // The old conversion may be among the values freed here, so the binding's pointer is cleared
    // next and not used again.
    expr_release_context(context);
    binding->node = nullptr;
  } else if (binding->node) {
    expr_release_context(context);
    binding->node = nullptr;
  }
  Value* node;
  if (value->type->code == host_type) {
    node = value;
  } else if ((host->kind & TYPE_KIND_STRING) && (value->type->kind & TYPE_KIND_NUMERIC)) {
    // Passes the host's data length on, so a number too long for the buffer meets the text
    // conversion's size checks.
    node = expr_convert(context, value, host, data_length);
  } else {
    node = expr_coerce(context, value, host_type);
    // expr_coerce leaves a value alone when only the base matches, so a copy is added to reach the
    // exact host type.
    if (node && node->type && node->type->code != host_type && node->type->base != TYPE_NULL)
      node = expr_typed_copy(context, node, host, node->size);
  }
  binding->node = node;
  // Remembered for the length test at the next call.
  binding->host_length = data_length;
  return node ? val_eval(node) : nullptr;
}

uint16_t val_get_host(Value* value, void* buffer, uint16_t size, uint16_t) {
  return type_to_host(value, buffer, size);
}

// ---- Release ------------------------------------------------------------------------------

ValueVector* expr_free_vector(ValueVector* vector) {
  if (!vector) return nullptr;
  bool other = false;
  for (uint16_t i = 0; i < vector->count; i++) {
    Value* v = vec_get(vector, i);
    if (!v) continue;
    // Listed values are about to be freed, so their entries are emptied. Any other value keeps the
    // vector alive, since the cursor still shares it through this entry.
    if (v->state & VAL_LISTED) vec_set(vector, i, nullptr);
    else other = true;
  }
  if (other) return vector;
  mem_free(vector);
  return nullptr;
}

void expr_release_list(StatementContext* context, Value** head) {
  // Stops at the first value without the mark. This relies on listed values always being added at
  // the head, in front of the lasting ones.
  while (*head && ((*head)->state & VAL_LISTED)) {
    Value* v = *head;
    *head = v->next;
    val_release(context, v);
  }
}

void expr_release_context(StatementContext* context) {
  QueryBlock* block = context->main_block;
  if (block) {
    for (SelectEntry* e = block->select_list; e; e = e->next) e->cached = nullptr;
    // The vectors go first: expr_free_vector reads the state of each value, which would be freed
    // memory once the chains below are released.
    for (TableCursor* c = block->table_nodes; c; c = c->next_node) {
      c->row = expr_free_vector(c->row);
      c->changes = expr_free_vector(c->changes);
      c->second = expr_free_vector(c->second);
    }
    expr_release_list(context, &block->values);
  }
  expr_release_list(context, &context->values);
  for (HostValueEntry* e = context->host_values; e;) {
    HostValueEntry* next = e->next;
    mem_free(e);
    e = next;
  }
  // The entries are gone, so the head is cleared to keep a second release from walking them.
  context->host_values = nullptr;
}

}  // extern "C"

// The conversion of a table's rows to a changed definition reaches the conversion nodes through a hook.
static const int expr_row_hooks = [] {
  // Runs during static initialisation; the returned 0 only gives the constant something to hold.
  row_convert_hook = expr_convert;
  return 0;
}();
