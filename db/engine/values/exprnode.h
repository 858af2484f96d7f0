// Expression nodes, constants and type coercion.
//
// The binder and query processing build expression graphs of Value nodes
// (valvec.h) through these constructors: shared constants, the NULL
// constant, column values of table references, copies, conversions, host
// conversions, counters, the nodes that tie a subquery to the outside values
// it uses, and a changed-value detector.  Every computed node passes through
// expr_intern_node, which shares identical nodes within a query block and
// evaluates constant nodes at once.  The release routines drop the run-time
// values of a statement context.
//
// Who owns what:
//   constants          the context's value chain (VAL_LISTED while the main
//                      block is open: then never merged)
//   computed nodes     the context's current block (its value chain, or its
//                      aggregate list for nodes never folded); owner field =
//                      that block
//   column values      the cursor's block and the cursor's row vector
// All blocks come from the statement context's heap.
//
// Two nodes are equal (and shared) when they have the same evaluate routine,
// TypeOps, declared size and slot count, are not column values and have the
// same argument in every slot.
//
// Reference cell (tag 17, 8 bytes): next cell, the outside value used.
#pragma once
#include <stdint.h>

#include "engine/values/stmtctx.h"
#include "engine/values/exprbind.h"
#include "engine/base/typeops.h"

#ifdef __cplusplus
extern "C" {
#endif

#define EXPR_TAG_REFERENCE 17

#pragma pack(push, 1)
typedef struct ExprReference {
  struct ExprReference* next;
  Value* value;
} ExprReference;

// A bound host variable: its value and the node converting it for the host.
typedef struct ExprHostBinding {
  Value* value;
  Value* node;          // null until made
  uint16_t host_length; // the data length the node was made for
} ExprHostBinding;
#pragma pack(pop)
static_assert(sizeof(ExprReference) == 8, "reference cell");

// ---- Constants (valid, not NULL, constant) ----------------------------------
Value* expr_constant(StatementContext* context, const void* host, uint16_t host_length, uint16_t type_code);
Value* expr_constant_from(StatementContext* context, const void* host, uint16_t type_code);
Value* expr_constant_of_type(StatementContext* context, const void* host, uint16_t type_code);
Value* expr_string_constant(StatementContext* context, const char* text);
Value* expr_string_literal(StatementContext* context, const char* text);
Value* expr_fixchar_constant(StatementContext* context, const char* text, uint16_t length);
// The constant to use: an equal one of the context's chain (the new one
// freed), or the new one put at the head.
Value* expr_intern_constant(StatementContext* context, Value* constant);
// The NULL constant (null without a context).
Value* expr_null(StatementContext* context);

// ---- Nodes of a query block ---------------------------------------------------
Value* expr_block_counter(StatementContext* context);
void expr_note_reference(QueryBlock* block, Value* value);
Value* expr_column(ColumnRef* ref);
// The column reference a column value was built from.
ColumnRef* expr_column_source(Value* column_value);
Value* expr_find_column_use(ColumnRef* ref);
Value* expr_copy(StatementContext* context, Value* value);
Value* expr_typed_copy(StatementContext* context, Value* value, const TypeOps* type, uint16_t size);
Value* expr_binary(StatementContext* context, const Signature* list, Value* a, Value* b);
Value* expr_unary(StatementContext* context, const Signature* list, Value* a);
// The block's changed-value node over the expression (0 when the block has
// one over another expression).
Value* expr_previous_value(StatementContext* context, Value* expression);
Value* expr_lookup_or_null(StatementContext* context, QueryBlock* block);

// ---- Subqueries -----------------------------------------------------------------
int16_t expr_block_in_tree(QueryBlock* block, QueryBlock* root);
// The number of outside values used below root; with slots, the first max
// of them stored there.
uint16_t expr_outer_refs(QueryBlock* root, Value** slots, uint16_t max);
Value* expr_correlation(StatementContext* context, QueryBlock* block);
Value* expr_subquery_value(StatementContext* context, QueryBlock* block);
Value* expr_worktable_count(StatementContext* context, QueryBlock* block);
SelectEntry* expr_subquery_items(StatementContext* context, QueryBlock* block);
Value* expr_select_item(StatementContext* context, Value* correlation, Value* value);
void expr_eval_first(Value* node);

// Evaluate routines installed here and written by plan execution and the
// work tables.
void pexec_exists_value(Value* node);
void pexec_subquery_value(Value* node);
void wt_count_value(Value* node);
// The column evaluator of the row layer.
void row_eval_column(Value* node);

// ---- Interning and conversion ---------------------------------------------------
Value* expr_intern_node(StatementContext* context, Value* node, int16_t never_fold);
Value* expr_convert(StatementContext* context, Value* value, const TypeOps* target, uint16_t size);
Value* expr_cast(StatementContext* context, Value* value, uint16_t code, uint16_t length, uint16_t scale);
Value* expr_coerce(StatementContext* context, Value* value, uint16_t code);
Value* expr_host_conversion(StatementContext* context, ExprHostBinding* binding, uint16_t host_type,
                            uint16_t host_length);
uint16_t val_get_host(Value* value, void* buffer, uint16_t size, uint16_t form);

// ---- Release ------------------------------------------------------------------------
ValueVector* expr_free_vector(ValueVector* vector);
void expr_release_list(StatementContext* context, Value** head);
void expr_release_context(StatementContext* context);

// The declared size a type gives a value by default.
uint16_t expr_default_size(const TypeOps* type);
// The block that owns new nodes, and whether the statement runs.
QueryBlock* expr_owning_block(StatementContext* context);
int16_t expr_context_open(StatementContext* context);

#ifdef __cplusplus
}
#endif
