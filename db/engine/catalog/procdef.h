// Stored triggers and procedures: their compiled definitions, the loading
// of a table's triggers from system table 17 (SYSTRIGGER), the procedure
// cache of the database (system tables 15 and 16), and the activation table
// of running calls.
//
// The catalog keeps only SQL text; a trigger is parsed when its table's
// definition is loaded and lives with it, a procedure is parsed on its first
// call by name and stays cached until the database stops.  A text that does
// not parse gives a definition without a body (no status); running it is
// refused (42W04, -131, "procedure is no longer valid").
//
// ProcedureDef (tag 87, default heap), packed:
//   0   4  next in the database's procedure list
//   4   4  name (NameEntry, one reference; none for a trigger body)
//   8   2  procedure id (0 for a trigger body)
//   10  2  creator (0xFFFF for a trigger body)
//   12  8  body heap: shared-heap reference {user count, heap} (the
//          storage engine's record, aligned)
//   20  2  parameter count
//   22  2  use count
//   24  4  parameters (ProcParam list in sequence order)
//   28  4  definer (UserRecord, one use)
//   32  1  flags: 0x01 the only cached procedure of its name, 0x02 the
//          parsed procedure's result flag
//
// The parsed body's root is the body heap's first block.  The heap of a
// parsed definition is unloaded between calls (its user count 0):
// cat_body_acquire loads it for a call, wherever its pages come back, and
// cat_body_release gives it back.
//
// ProcParam (tag 88, default heap): next, name, sequence, domain, width
// (32-bit), scale, mode (0-4), direction (0 IN, 1 OUT, 2 INOUT).
//
// Activation table (tag 8, in the body heap): the heap (4), slot count (2),
// then one pointer per slot: the slot's top ProcActivation, null when free.
// It starts with 5 slots and grows by 5.
//
// ProcActivation (tag 90, in the heap of the activation table), packed:
//   0   4  previous activation of the slot
//   4   4  next statement to run
//   8   4  caller value
//   12  4  statement now running
//   16  4  exception handlers of the level (ListNode of HandlerRecord)
//   20  4  saved status of the handler now running (0: none runs)
//   24  4  the level's declarations (ListNode)
//   28  4  the call's scope (copied from the previous activation)
//   32  2  number of variables the declarations made
//   34  4  undo mark of an ATOMIC level
//   38  1  flags PROC_ACT_* (0x04 copied from the previous activation)
//
// Statuses: 52W09 (-265) no procedure of that name for any owner; 52003
// (-143) a column a trigger names is not in its table (column, table);
// 42W29 (-274) the activation table cannot grow.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "engine/catalog/catalog.h"
#include "engine/base/status.h"
#include "engine/base/memheap.h"

#ifdef __cplusplus
extern "C" {
#endif

struct StatementRecord;
struct UserRecord;
struct Value;
struct ListNode;

#define CAT_TAG_PROCEDURE 87
#define CAT_TAG_PROC_PARAM 88
#define CAT_TAG_ACTIVATION 90
#define CAT_ACTIVATION_SLOTS 5

#define PROC_FLAG_ONLY_ONE 0x01
#define PROC_FLAG_RESULT 0x02

#define PROC_ACT_ATOMIC 0x01
#define PROC_ACT_RESUME 0x04

#define PROC_STATUS_NOT_FOUND STATUS(0x7009, 0x050A)   // 52W09, -265
#define PROC_STATUS_NO_COLUMN STATUS(0x0003, 0x0508)   // 52003, -143
#define PROC_STATUS_TOO_DEEP STATUS(0x7089, 0x040A)    // 42W29, -274

#pragma pack(push, 1)
typedef struct ProcParam {
  struct ProcParam* next;
  struct NameEntry* name;
  uint16_t sequence;
  uint16_t domain;
  int32_t width;
  uint16_t scale;
  uint8_t mode;
  uint8_t direction;
} ProcParam;

typedef struct ProcedureDef {
  struct ProcedureDef* next;
  struct NameEntry* name;
  uint16_t id;
  uint16_t creator;
  MemSharedHeap body_heap;
  uint16_t param_count;
  uint16_t use_count;
  ProcParam* params;
  struct UserRecord* definer;
  uint8_t flags;
} ProcedureDef;

typedef struct ActivationTable {
  MemHeap* heap;
  uint16_t slot_count;
  struct ProcActivation* slots[1];
} ActivationTable;

typedef struct ProcActivation {
  struct ProcActivation* link;
  struct StatementRecord* next_statement;
  uint32_t caller;
  struct StatementRecord* running;
  struct ListNode* handlers;
  Status handler_status;
  struct ListNode* declarations;
  void* scope;
  uint16_t declared;
  uint32_t undo_mark;
  uint8_t flags;
} ProcActivation;

// One call: the definition and its slot.
typedef struct ActivationPair {
  ProcedureDef* definition;
  int16_t slot;
} ActivationPair;
#pragma pack(pop)
static_assert(sizeof(ProcedureDef) == 33 && offsetof(ProcedureDef, body_heap) == 12 &&
                  offsetof(ProcedureDef, definer) == 28 && offsetof(ProcedureDef, flags) == 32,
              "procedure definition");
static_assert(sizeof(ProcParam) == 20, "procedure parameter");
static_assert(offsetof(ActivationTable, slots) == 6, "activation table");
static_assert(sizeof(ProcActivation) == 39 && offsetof(ProcActivation, caller) == 8 &&
                  offsetof(ProcActivation, scope) == 28 && offsetof(ProcActivation, flags) == 38,
              "activation");

// Relocation layouts of the records above that live in unloadable heaps:
// offsets of pointer fields from the block header, ended by 0xFF; the
// activation table's slots follow its count.
extern const uint8_t proc_layout_activation[];
// Fixes an activation table's heap pointer and slots (fix: the pointer fixer
// of the heap loader, given the field's address).
void proc_fix_activation_table(uint8_t* record, void (*fix)(void* table, uint8_t* at), void* table);

// ---- Triggers ----------------------------------------------------------------
// The table's triggers from system table 17 (only for tables from id 19 that
// are not views, and only once the database has had a trigger).
void cat_load_triggers(TableDef* table);
// Whether a trigger row of the table (system table 17) has the name, names
// compared as the database compares them; 0 for an empty name.
int16_t cat_trigger_name_taken(uint16_t table_id, const char* name);
// Parses and binds the text into the definition; on error its contents go.
void cat_compile_trigger(TableDef* table, TriggerDef* trigger, struct Value* text);
// Each name a column of the table (marked 0x10), else -143 and 0.
int16_t cat_check_trigger_columns(const void* correlation_columns, TableDef* table);
// The update-of-columns list (reverse order of the names).
TriggerColumn* cat_trigger_column_list(const void* parsed_trigger, TableDef* table);

// ---- Procedures ----------------------------------------------------------------
ProcedureDef* cat_procedure_use_by_name(const uint16_t* owners, const char* name, Status* out);
void cat_procedure_release(ProcedureDef* definition);
ProcedureDef* cat_procedure_find_by_id(uint16_t id);
ProcedureDef* cat_load_procedures_by_name(const char* name);
ProcedureDef* cat_compile_procedure(uint16_t id, uint16_t creator, const char* name, struct Value* text);
void cat_load_proc_params(ProcedureDef* definition, uint16_t id);
// A zeroed definition whose body is the parse root (null: none), with a new
// activation table in the body heap.
ProcedureDef* cat_compiled_def_new(struct StatementRecord* root);
void cat_free_procedure_def(ProcedureDef* definition);
// One more use of the body heap (loading it when it was unloaded); the root,
// null for a definition without a body.
struct StatementRecord* cat_body_acquire(ProcedureDef* definition);
// One use less; at none the heap is unloaded.
void cat_body_release(ProcedureDef* definition);
// The root of the parsed body while its heap is loaded, else null.
struct StatementRecord* cat_body_root(const ProcedureDef* definition);
void cat_free_released_tabledefs(void);
// A NUL-terminated copy (default heap) of a string value's text; null for
// NULL.
char* cat_value_cstring(struct Value* value);

// ---- Activations ----------------------------------------------------------------
int16_t cat_activation_slot_new(ProcedureDef* definition);
ProcActivation* cat_activation_push(ActivationPair pair, uint32_t value);
ProcActivation* cat_activation_top(ActivationPair pair);
ProcActivation* cat_activation_pop(ActivationPair pair);
void cat_activation_slot_free(ActivationPair pair);
MemHeap* cat_activation_heap(ProcedureDef* definition);
ActivationTable* cat_activation_table(ProcedureDef* definition);

#ifdef __cplusplus
}
#endif
