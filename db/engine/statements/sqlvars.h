// SQL variables and Transact-SQL globals.
//
// A connection's SQL variables live in a heap of their own that is loaded
// only while it is in use: created by CREATE VARIABLE, by the declarations
// of compound statements and by the parameters of a running body.  Every
// variable belongs to a nesting level (the connection's scope word: 0 for
// the connection's own statements, one higher for each running body), so a
// body's variables hide nothing of the connection's own outside the body
// and go when the body ends.
//
// Connection fields: variable_heap (the VariableRoot while loaded, the first
// page's page id while unloaded, null none), variable_uses (loaded while
// above 0), scope (the current nesting level).
//
// VariableRoot (tag 96, the first record of the heap; 94 is the parse's
// correlation-column record), packed:
//   0   4  first variable (SqlVariable, newest first)
//   4   4  statement context that holds variable values (its first block
//          marked VAR_BLOCK_MARK in flags2)
//   8   4  statement context in which variable values are created (marked
//          the same way)
//   12  4  running scopes, innermost first (the procedure layer's)
//   16  2  a word of the procedure layer's
//   18  4  traceback value (long varchar)
//   22  4  row bindings of running trigger bodies, innermost first (the
//          procedure layer's, records in this heap)
//   26  4  the row operation's table of the running trigger (the procedure
//          layer's; a TableDef of another heap, never relocated)
//
// SqlVariable (tag 95, 11 bytes + name), packed:
//   0   4  next
//   4   2  nesting level
//   6   4  value (a Value of the variable's type, made in the root's second
//          context, valid)
//   10  .  name, NUL-terminated (at most 128 characters)
//
// Exception names (DECLARE name EXCEPTION FOR SQLSTATE 'ccccc') are
// variables holding a string of length 5: the SQLSTATE text.
//
// Values cross the heap's border as copies: a value assigned to a variable
// gets its data in the variable heap, a reference to a variable reads a copy
// into the statement's own heap when it is evaluated, so neither heap ever
// points into the other (either may be unloaded or freed first).
//
// Globals (@@name, compared after the at-signs through the collation):
// rowcount (int, the connection's row count), error (int, 0: no statement
// sets the connection's Transact-SQL error value; reading it marks the
// status examined), tranchained (smallint constant 1), trancount (smallint,
// BEGIN TRANSACTION nesting), identity (int, the last AUTOINCREMENT
// number), isolation (smallint, Isolation_level), sqlstatus (smallint, the
// low two bits of the procedure flags), procid (smallint, the running
// procedure's number, 0 none), version (the string "4.0").  All but
// tranchained and version are read again whenever the expression is
// evaluated.
//
// Statuses:
//   42W14 (-260)  unknown variable (the name)
//   42W15 (-261)  a variable of that name exists at this level (the name)
//   42W26 (-264)  SELECT ... INTO with more or fewer variables than items
//   53008 (-191)  SET of a trigger row name whose binding is not a row
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "engine/catalog/sqlca.h"

#ifdef __cplusplus
extern "C" {
#endif

struct StatementContext;
struct Value;
struct ListNode;
struct TableDef;
struct VariableDecl;
struct ExceptionDecl;
struct DataTypeRecord;
struct Connection;

#define VAR_TAG_ROOT 96
#define VAR_TAG_VARIABLE 95
#define VAR_NAME_MAX 128
#define VAR_BLOCK_MARK 0x80  // QueryBlock.flags2 of the root's contexts

#define VAR_STATUS_UNKNOWN SQLSTATE5('4', '2', 'W', '1', '4')      // -260
#define VAR_STATUS_EXISTS SQLSTATE5('4', '2', 'W', '1', '5')       // -261
#define VAR_STATUS_INTO_COUNT SQLSTATE5('4', '2', 'W', '2', '6')   // -264
#define VAR_STATUS_NOT_ROW SQLSTATE5('5', '3', '0', '0', '8')      // -191

// Connection.proc_flags
#define CONN_PROC_SQLSTATUS 0x03
#define CONN_PROC_STATUS_EXAMINED 0x04

#pragma pack(push, 1)
typedef struct SqlVariable {
  struct SqlVariable* next;
  uint16_t level;
  struct Value* value;
  char name[1];
} SqlVariable;

typedef struct VariableRoot {
  SqlVariable* first;
  struct StatementContext* values;
  struct StatementContext* create;
  void* scopes;
  uint16_t word;
  struct Value* traceback;
  void* bindings;
  struct TableDef* table;
} VariableRoot;
#pragma pack(pop)
static_assert(offsetof(SqlVariable, level) == 4 && offsetof(SqlVariable, value) == 6 &&
                  offsetof(SqlVariable, name) == 10,
              "variable record");
static_assert(sizeof(VariableRoot) == 30 && offsetof(VariableRoot, word) == 16 &&
                  offsetof(VariableRoot, traceback) == 18 && offsetof(VariableRoot, bindings) == 22,
              "variable root");

// Heap reload layouts (pointer offsets from the block header, ended by 0xFF).
extern const uint8_t var_layout_root[];
extern const uint8_t var_layout_variable[];

// ---- The heap -------------------------------------------------------------------
// One more use of the current connection's heap (loaded when the count was
// 0): its root, or null when the connection has none (no use taken then).
VariableRoot* var_heap_enter(void);
// One use fewer; at 0 the heap is unloaded.
void var_heap_leave(void);
// var_heap_enter, creating the heap, its root, its two contexts and the
// traceback value (long varchar, NULL) when the connection has none.
VariableRoot* var_heap_get(void);
// Destroys the connection's heap (loaded first when it is unloaded), every
// variable's value cleared; nothing when it has none.  An unloaded heap of
// a connection whose database is not the current one is only forgotten
// (its pages lie in that database's temporary file).
void var_free_connection_heap(struct Connection* conn);

// ---- Variables (the heap entered) -------------------------------------------------
// The newest variable of the current level or of level 0 whose name equals
// (collation compare), or null.
SqlVariable* var_find(const char* name);
// A new variable of the current level, linked first: a value of the type; a
// type written without length and scale gets, for DECIMAL, the current
// Precision and Scale, for CHAR, VARCHAR and string a length of 1.
SqlVariable* var_new(VariableRoot* root, const char* name, const struct DataTypeRecord* type);
// A string variable of length 5 whose value is the declaration's SQLSTATE
// text.
SqlVariable* var_declare_exception(VariableRoot* root, const struct ExceptionDecl* declaration);
// 1 with 42W15 (the name) when a variable of the current level has it.
int16_t var_name_exists(VariableRoot* root, const char* name);
// Unlinks and frees the variable (its value first).
void var_remove(VariableRoot* root, SqlVariable* variable);
// The value copied into the variable (converted first when its type is
// another: a conversion error leaves the variable unchanged).
void var_store(SqlVariable* variable, struct Value* value);

// ---- The binder's entries -----------------------------------------------------------
// A value node of the context that reads the named variable's value whenever
// it is evaluated (a copy of it: NULL when the variable has gone); null when
// no variable of the current level or of level 0 has the name (cut to 128
// characters).
struct Value* var_reference(struct StatementContext* context, const char* name);
// The value of the Transact-SQL global of that name (with its @@), or null.
struct Value* tsql_global(struct StatementContext* context, const char* name);

// ---- Statements ------------------------------------------------------------------------
// The value converted to the variable's type and assigned; the context's
// run-time values released.  -260 when no variable has the name.
void var_assign_by_name(struct StatementContext* context, struct Value* value, const char* name);
// After a row was fetched: each select item of the main block, in order,
// into the next variable of the list (null: the INTO list of the main
// block's query); -260 stops at a missing variable, -264 when items and
// variables do not end together; the context's run-time values released.
void var_select_into(struct StatementContext* context, struct ListNode* variables);
// CREATE VARIABLE (kind 28), SET name = expression (kind 29, a binary node
// of kind 34: target, expression; in: the input descriptor), DROP VARIABLE
// (kind 30, the name).
void var_create_statement(struct VariableDecl* declaration);
void var_set_statement(void* assignment, uint32_t in);
void var_drop_statement(const char* name);

// ---- Compound statements ---------------------------------------------------------------
// The declarations (a list of DeclarationRecord) in order: variables (-261
// when the name exists at the current level), cursors (the request layer's
// req_declare_cursor; one declared USING a variable takes that variable's
// text, -260 when there is none), exception names; an error stops them.  The number of
// variables and exception names made.
uint16_t var_block_declare(struct ListNode* declarations);
// Up to count variables of the current level unlinked and freed from the
// head of the list; every cursor the declarations name closed and removed
// (a normal end is no error: no status is left).
void var_block_release(uint16_t count, struct ListNode* declarations);


// The place of a trigger row's column that SET correlation.column assigns:
// installed by the procedure layer (null: no row is bound).  *found 1 when
// some binding has the correlation name; *assignable 0 when that binding is
// not a row.
typedef struct Value** (*VarRowTarget)(const char* correlation, const char* column, int16_t* found,
                                       int16_t* assignable);
extern VarRowTarget var_row_target;

#ifdef __cplusplus
}
#endif
