// Statement records: the record that a statement's root points to, one per
// kind of top-level statement, built by the grammar's actions in the
// statement's heap.  Names are interned text pointers, tables are table
// reference nodes (kind 35), lists are ListNode lists unless a record has
// its own next link (assignments, CALL arguments, LOAD options).
//
// Records (fields in order, 32-bit pointers, packed):
//   DELETE (6)        table, FROM tables, WHERE, cursor of WHERE CURRENT OF,
//                     row quantifier (16-bit; 1 for a positioned delete)
//   UPDATE (17)       tables, FROM tables, SET assignments, WHERE, cursor,
//                     ORDER BY, row quantifier (16-bit; 0 positioned)
//   INSERT (15)       table, column names, VALUES list, query (ordered
//                     query), ORDER BY list of the query
//   CREATE VIEW (5)   view (table reference), column names, query, flags
//                     (16-bit; bit 0 WITH CHECK OPTION)
//   COMMIT, ROLLBACK, PREPARE (19, 18, 31)
//                     transaction name or null, mode (16-bit; 2 PREPARE)
//   VALIDATE (25)     table
//   SET OPTION (26)   temporary (16-bit), option name (word, user or
//                     null), value (a string or number node)
//   CREATE VARIABLE (28)  variable declaration: name, data type
//   GRANT (12)        kind (8-bit: 2 authorities, 3 EXECUTE), authority
//                     bits (8-bit), groups or procedure, passwords,
//                     grantees, reserved word
//   REVOKE (13)       the same without the reserved word
//   LOCK (14)         object (16-bit, always 1), table, mode (16-bit)
//   CALL (38)         procedure, arguments, result target, next CALL of
//                     the parse
//   LOAD, UNLOAD (63, 64)  table, file name (string node), options
#pragma once
#include <stdint.h>

#include "engine/sql/ptree.h"

#ifdef __cplusplus
extern "C" {
#endif

#pragma pack(push, 1)
typedef struct DeleteRecord {
  TableRefNode* table;
  void* from;
  void* where;
  void* cursor;
  uint16_t quantifier;
} DeleteRecord;

typedef struct AssignmentRecord {  // 12 bytes
  struct AssignmentRecord* next;
  ColumnRefNode* column;
  void* expression;
} AssignmentRecord;

typedef struct UpdateRecord {
  void* tables;
  void* from;
  AssignmentRecord* set;
  void* where;
  void* cursor;
  OrderItem* order_by;
  uint16_t quantifier;
} UpdateRecord;

typedef struct InsertRecord {
  TableRefNode* table;
  ListNode* columns;
  ListNode* values;
  OrderedQuery* query;
  OrderItem* order_by;
} InsertRecord;

typedef struct ViewRecord {
  TableRefNode* view;
  ListNode* columns;
  void* query;
  uint16_t flags;
} ViewRecord;

typedef struct TransactionRecord {
  char* name;
  uint16_t mode;  // 0, or 2 for PREPARE
} TransactionRecord;

typedef struct ValidateRecord {
  TableRefNode* table;
} ValidateRecord;

typedef struct OptionNameRecord {
  char* word;
  char* user;
} OptionNameRecord;

typedef struct OptionRecord {
  uint16_t temporary;
  OptionNameRecord* name;
  void* value;
} OptionRecord;

typedef struct VariableDecl {  // tag 50
  char* name;
  DataTypeRecord* type;
} VariableDecl;

typedef struct GrantRecord {
  uint8_t kind;         // 2 authorities, 3 EXECUTE ON a procedure
  uint8_t authorities;  // DBA 1, CONNECT 2, RESOURCE 4, SCHEDULE 8, GROUP 16, MEMBERSHIP 32
  void* groups;         // group names, or the procedure (table reference)
  ListNode* passwords;
  ListNode* grantees;
  uint16_t reserved;
} GrantRecord;

typedef struct RevokeRecord {
  uint8_t kind;
  uint8_t authorities;
  void* groups;
  ListNode* passwords;  // always null
  ListNode* grantees;
} RevokeRecord;

typedef struct LockRecord {
  uint16_t object;  // always 1
  TableRefNode* table;
  uint16_t mode;  // 1 SHARE, 2 EXCLUSIVE
} LockRecord;

typedef struct CallArgument {  // 12 bytes
  struct CallArgument* next;
  char* name;  // for name = expression, else null
  void* expression;
} CallArgument;

typedef struct CallRecord {
  TableRefNode* procedure;
  CallArgument* arguments;
  void* result_target;
  struct CallRecord* next_call;
} CallRecord;

typedef struct LoadOption {  // 11 bytes
  struct LoadOption* next;
  uint8_t option;  // 0 QUOTES, 1 ESCAPES, 2 STRIP, 3 FORMAT, 4 DELIMITED BY, 5 ORDER
  void* text;      // FORMAT and DELIMITED BY: a string node
  uint16_t on;     // 1 ON, 0 OFF
} LoadOption;

typedef struct LoadRecord {
  TableRefNode* table;
  NameNode* file;
  LoadOption* options;
} LoadRecord;
#pragma pack(pop)

static_assert(sizeof(DeleteRecord) == 18, "delete record");
static_assert(sizeof(AssignmentRecord) == 12, "assignment");
static_assert(sizeof(UpdateRecord) == 26, "update record");
static_assert(sizeof(InsertRecord) == 20, "insert record");
static_assert(sizeof(ViewRecord) == 14, "view record");
static_assert(sizeof(TransactionRecord) == 6, "transaction record");
static_assert(sizeof(OptionRecord) == 10, "option record");
static_assert(sizeof(VariableDecl) == 8, "variable declaration");
static_assert(sizeof(GrantRecord) == 16, "grant record");
static_assert(sizeof(RevokeRecord) == 14, "revoke record");
static_assert(sizeof(LockRecord) == 8, "lock record");
static_assert(sizeof(CallArgument) == 12, "call argument");
static_assert(sizeof(CallRecord) == 16, "call record");
static_assert(sizeof(LoadOption) == 11, "load option");
static_assert(sizeof(LoadRecord) == 12, "load record");

#define LANG_VIEW_HOST_PARAMETERS 5659

DeleteRecord* ptree_new_delete(ParserState* state, TableRefNode* table, void* from, void* where, void* cursor,
                               uint16_t quantifier);
UpdateRecord* ptree_new_update(ParserState* state, void* tables, void* from, AssignmentRecord* set, void* where,
                               void* cursor, OrderItem* order_by, uint16_t quantifier);
AssignmentRecord* ptree_new_assignment(ParserState* state, ColumnRefNode* column, void* expression);
InsertRecord* ptree_new_insert(ParserState* state, TableRefNode* table, ListNode* columns, ListNode* values,
                               void* query, OrderItem* order_by);
// Refuses a view whose text holds host parameters (text 5659).
ViewRecord* ptree_new_view(ParserState* state, TableRefNode* view, ListNode* columns, void* query, uint16_t flags);
TransactionRecord* ptree_new_transaction(ParserState* state, char* name, uint16_t mode);
ValidateRecord* ptree_new_validate(ParserState* state, TableRefNode* table);
OptionNameRecord* ptree_new_option_name(ParserState* state, char* word, char* user);
// value: a string or number node, or (as_name) a name or ON, which become
// string nodes of their text.
OptionRecord* ptree_new_set_option(ParserState* state, uint16_t temporary, OptionNameRecord* name, void* value);
void* ptree_option_text_value(ParserState* state, const char* text);
VariableDecl* ptree_new_variable_decl(ParserState* state, char* name, DataTypeRecord* type);
GrantRecord* ptree_new_grant(ParserState* state, uint8_t kind, uint8_t authorities, void* groups,
                             ListNode* passwords, ListNode* grantees);
RevokeRecord* ptree_new_revoke(ParserState* state, uint8_t kind, uint8_t authorities, void* groups,
                               ListNode* grantees);
LockRecord* ptree_new_lock(ParserState* state, TableRefNode* table, uint16_t mode);
// Appended to the parse's list of CALL records.
CallRecord* ptree_new_call(ParserState* state, TableRefNode* procedure, CallArgument* arguments, void* target);
CallArgument* ptree_new_call_argument(ParserState* state, char* name, void* expression);
LoadRecord* ptree_new_load(ParserState* state, TableRefNode* table, NameNode* file, LoadOption* options);
LoadRecord* ptree_new_unload(ParserState* state, TableRefNode* table, NameNode* file, LoadOption* options);
LoadOption* ptree_new_load_flag(ParserState* state, uint8_t option, uint16_t on);
LoadOption* ptree_new_load_text(ParserState* state, uint8_t option, void* text);
LoadOption* ptree_append_option(LoadOption* options, LoadOption* option);

#ifdef __cplusplus
}
#endif
