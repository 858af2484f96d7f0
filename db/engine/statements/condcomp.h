// The condition compiler: a search condition that decides which rows of a
// query block qualify (WHERE, HAVING, a join's ON) becomes condition items of
// the block, each with three continuation links (true, false, unknown).  The
// compiler walks the condition tree once and threads the links so that AND,
// OR, NOT and the IS tests cost no evaluation of their own while
// three-valued logic holds exactly.  Comparisons against ANY and ALL, IN
// lists, BETWEEN and LIKE become items that plan preparation can bind to
// index keys.
//
// Items are evaluated from the newest to the oldest along TRUE links: to test
// a and then b, b is compiled first and its newest item becomes a's TRUE
// target.  A null target rejects the row.
//
// NOT and the IS tests compile a sub-condition twice below AND and OR, and
// ANY/ALL up to three subquery copies, so the work grows with nesting: one
// condition may take at most COND_ITEM_LIMIT compile steps (each node
// compiled and each subquery copy is one); past it the statement is refused
// with 54W02 (SQLCODE -409) "a search condition needs more than 65536
// condition items".
//
// LIKE ranges: for a constant pattern with a literal prefix the range items
// never reject a row the pattern matches: the upper bound is the smallest
// text that sorts after every text beginning with the prefix (compared with
// <; none when every prefix character has the highest weight), the lower
// bound the prefix itself (none under blank padding when some character
// sorts below the blank).  A pattern computed from the row gets no range
// items.
#pragma once
#include <stdint.h>

#include "engine/catalog/sqlca.h"
#include "engine/query/tcursor.h"

#ifdef __cplusplus
extern "C" {
#endif

struct ConditionItem;

#define COND_ITEM_LIMIT 65536u
#define COND_STATUS_TOO_MANY_ITEMS SQLSTATE5('5', '4', 'W', '0', '2')  // -409

#pragma pack(push, 1)
typedef struct ConditionTargets {
  QueryBlock* block;               // receives the items
  struct ConditionItem* on_true;
  struct ConditionItem* on_false;
  struct ConditionItem* on_unknown;
} ConditionTargets;
#pragma pack(pop)
static_assert(sizeof(ConditionTargets) == 16, "four far pointers");

// Nothing for a null node; else the condition's items with TRUE = the
// block's newest item, FALSE = UNKNOWN = null.  Callers test for a pending
// error afterwards.
void cond_compile_where(QueryBlock* block, void* condition);
void cond_compile(ConditionTargets* targets, void* node);
// 1 after setting the newest item's links to the targets; 0 (nothing
// touched) while an error is pending.
int16_t cond_link(ConditionTargets* targets);

#ifdef __cplusplus
}
#endif
