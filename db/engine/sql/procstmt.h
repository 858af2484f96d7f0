// Statement records of procedure bodies, and the procedure record.
//
// A body is a list of StatementRecords (kind and node, the line on which the
// statement begins, chained through next).  Body statement kinds: 6, 15, 16,
// 17, 14, 29, 19, 18, 21, 22, 23, 38, 63, 64 take the top-level node; 33
// compound (also a labelled FOR loop), 34 IF, 35 LOOP, 36 CASE, 37 LEAVE
// (label), 41 OPEN, 42 FETCH, 43 CLOSE (cursor), 44 EXECUTE (name), 47 FOR,
// 48 SIGNAL (exception), 49 RESIGNAL (exception or null), 50 RESULT CURSOR,
// 51 RESUME (cursor), 52 CONTINUE (label), 53 RETURN (expression or null),
// 57 MESSAGE (expression list).
//
// Records (fields in order, packed):
//   compound   begin label, end label, atomic (16-bit), declarations,
//              statements, exception handlers, line of the BEGIN (16-bit)
//   IF         next ELSEIF (an IF record), condition, THEN list, ELSE list
//   loop       begin label, WHILE condition or null, statements, end label
//   CASE       comparison node (kind 9, the CASE expression twice), the
//              expression, WHEN parts, ELSE list
//   WHEN part  next, constant (null for WHEN NULL), statements
//   OPEN       cursor, hold (16-bit: 1 close at commit), isolation (16-bit, -1)
//   FETCH      cursor, variables, count (32-bit), position expression,
//              FOR UPDATE (16-bit), relative (8-bit)
//   declaration  record, line (16-bit), class (8-bit: 0 variable, 1 cursor,
//              2 exception)
//   cursor declaration  source, name, scroll (16-bit), source kind (8-bit:
//              1 FOR query, 2 FOR CALL, 3 USING a variable name)
//   exception declaration  name, SQLSTATE text (string node)
//   handler    exception names (null for OTHERS), statements
//   FOR        loop name, cursor name, cursor declaration, statements
//   column definition (parameters, result columns)  next, name, data type,
//              default, class (8-bit: 0 parameter, 1 result column, 2
//              SQLSTATE, 3 SQLCODE, 4 function value), mode (8-bit: 0, 1 IN,
//              2 OUT, 3 INOUT)
//   procedure  name, parameters, result columns, body, flags (bit 0 ON
//              EXCEPTION RESUME)
#pragma once
#include <stdint.h>

#include "engine/sql/ptree.h"

#ifdef __cplusplus
extern "C" {
#endif

#pragma pack(push, 1)
typedef struct CompoundRecord {
  char* begin_label;
  char* end_label;
  uint16_t atomic;
  ListNode* declarations;
  StatementRecord* statements;
  ListNode* handlers;
  uint16_t line;
} CompoundRecord;

typedef struct IfRecord {
  struct IfRecord* next_elseif;
  void* condition;
  StatementRecord* then_list;
  StatementRecord* else_list;
} IfRecord;

typedef struct LoopRecord {
  char* begin_label;
  void* condition;
  StatementRecord* statements;
  char* end_label;
} LoopRecord;

typedef struct WhenPart {
  struct WhenPart* next;
  void* constant;
  StatementRecord* statements;
} WhenPart;

typedef struct CaseRecord {
  ParseNode* comparison;
  void* expression;
  WhenPart* when_parts;
  StatementRecord* else_list;
} CaseRecord;

typedef struct OpenRecord {
  char* cursor;
  uint16_t hold;
  int16_t isolation;
} OpenRecord;

typedef struct FetchRecord {
  char* cursor;
  ListNode* variables;
  int32_t count;
  void* position;
  uint16_t for_update;
  uint8_t relative;
} FetchRecord;

typedef struct DeclarationRecord {
  void* record;
  uint16_t line;
  uint8_t declaration_class;
} DeclarationRecord;

typedef struct CursorDecl {
  void* source;
  char* name;
  uint16_t scroll;
  uint8_t source_kind;
} CursorDecl;

typedef struct ExceptionDecl {
  char* name;
  NameNode* sqlstate;
} ExceptionDecl;

typedef struct HandlerRecord {
  ListNode* names;
  StatementRecord* statements;
} HandlerRecord;

typedef struct ForRecord {
  char* loop_name;
  char* cursor_name;
  CursorDecl* cursor;
  StatementRecord* statements;
} ForRecord;

typedef struct ParamColumnDef {
  struct ParamColumnDef* next;
  char* name;
  DataTypeRecord* type;
  void* default_value;
  uint8_t column_class;
  uint8_t mode;
} ParamColumnDef;

typedef struct CorrelationColumn {  // tag 94
  struct CorrelationColumn* next;
  char* column;
} CorrelationColumn;

typedef struct TriggerCorrelation {
  char* old_name;
  char* new_name;
  CorrelationColumn* old_columns;  // columns the body reads through the OLD name
  CorrelationColumn* new_columns;
} TriggerCorrelation;

typedef struct TriggerRecord {
  TableRefNode* name;
  TableRefNode* table;
  void* when;
  ListNode* update_columns;
  TriggerCorrelation* correlation;
  StatementRecord* body;
  uint8_t timing;       // 0 BEFORE, 1 AFTER, 2 INSTEAD OF
  uint8_t event;        // 0 INSERT, 1 DELETE, 2 UPDATE, 3 UPDATE OF columns
  uint8_t granularity;  // 1 FOR EACH ROW, else 0
  uint16_t order;       // 0 when ORDER is not written
} TriggerRecord;

typedef struct ProcedureRecord {
  TableRefNode* name;
  ParamColumnDef* parameters;
  ParamColumnDef* result_columns;
  StatementRecord* body;
  uint16_t flags;
} ProcedureRecord;
#pragma pack(pop)

static_assert(sizeof(CompoundRecord) == 24, "compound record");
static_assert(sizeof(IfRecord) == 16, "if record");
static_assert(sizeof(LoopRecord) == 16, "loop record");
static_assert(sizeof(WhenPart) == 12, "when part");
static_assert(sizeof(CaseRecord) == 16, "case record");
static_assert(sizeof(OpenRecord) == 8, "open record");
static_assert(sizeof(FetchRecord) == 19, "fetch record");
static_assert(sizeof(DeclarationRecord) == 7, "declaration");
static_assert(sizeof(CursorDecl) == 11, "cursor declaration");
static_assert(sizeof(ExceptionDecl) == 8, "exception declaration");
static_assert(sizeof(HandlerRecord) == 8, "exception handler");
static_assert(sizeof(ForRecord) == 16, "for record");
static_assert(sizeof(ParamColumnDef) == 18, "column definition");
static_assert(sizeof(ProcedureRecord) == 18, "procedure record");
static_assert(sizeof(CorrelationColumn) == 8, "correlation column");
static_assert(sizeof(TriggerCorrelation) == 16, "trigger correlation");
static_assert(sizeof(TriggerRecord) == 29, "trigger record");

// A body statement of that kind over the node; its line is set afterwards.
StatementRecord* ptree_new_procedure_statement(ParserState* state, uint8_t kind, void* node);
StatementRecord* ptree_set_statement_line(StatementRecord* statement, uint16_t line);
// Appends a statement to a statement list.
StatementRecord* ptree_append_statement(StatementRecord* list, StatementRecord* statement);
// The end label, when written, must be the begin label (the same name):
// else a syntax error naming the end label.
void ptree_check_end_label(ParserState* state, const char* begin, const char* end);
CompoundRecord* ptree_new_compound(ParserState* state, char* begin_label, char* end_label, uint16_t atomic,
                                   ListNode* declarations, StatementRecord* statements, ListNode* handlers,
                                   uint16_t line);
IfRecord* ptree_new_if(ParserState* state, void* condition, StatementRecord* then_list);
// Appends an ELSEIF part (itself an IF record) to the chain.
IfRecord* ptree_add_elseif(IfRecord* chain, IfRecord* part);
IfRecord* ptree_finish_if(IfRecord* first, IfRecord* elseifs, StatementRecord* else_list);
LoopRecord* ptree_new_loop(ParserState* state, char* begin_label, void* condition, StatementRecord* statements,
                           char* end_label);
CaseRecord* ptree_new_case(ParserState* state, void* expression, WhenPart* when_parts, StatementRecord* else_list);
WhenPart* ptree_add_when(ParserState* state, WhenPart* parts, void* constant, StatementRecord* statements);
OpenRecord* ptree_new_open(ParserState* state, char* cursor, uint16_t hold, int16_t isolation);
// Orientation: a FETCH record holding only count, position and relative.
FetchRecord* ptree_new_fetch_orientation(ParserState* state, int32_t count, uint8_t relative);
FetchRecord* ptree_new_fetch_position(ParserState* state, void* position, uint8_t relative);
FetchRecord* ptree_fill_fetch(ParserState* state, FetchRecord* orientation, char* cursor, ListNode* variables,
                              uint16_t for_update);
DeclarationRecord* ptree_new_declaration(ParserState* state, void* record, uint8_t declaration_class);
CursorDecl* ptree_new_cursor_source(ParserState* state, void* source, uint8_t source_kind);
CursorDecl* ptree_fill_cursor_declaration(CursorDecl* declaration, char* name, uint16_t scroll);
ExceptionDecl* ptree_new_exception_decl(ParserState* state, char* name, NameNode* sqlstate);
HandlerRecord* ptree_new_handler(ParserState* state, ListNode* names, StatementRecord* statements);
// FOR name AS cursor DO ... END FOR: a compound record declaring the cursor
// whose one statement (kind 47) is the FOR record.
CompoundRecord* ptree_new_for(ParserState* state, char* name, CursorDecl* cursor, StatementRecord* statements);
CompoundRecord* ptree_label_for(ParserState* state, CompoundRecord* loop, char* begin_label, char* end_label);
ParamColumnDef* ptree_new_column_def(ParserState* state, char* name, DataTypeRecord* type,
                                     void* default_value, uint8_t column_class, uint8_t mode);
// CREATE FUNCTION: the function value (class 4, named like the function,
// typed by RETURNS) in front of the parameters.
ParamColumnDef* ptree_function_value(ParserState* state, TableRefNode* function, DataTypeRecord* type,
                                     ParamColumnDef* parameters);
ProcedureRecord* ptree_new_procedure(ParserState* state, TableRefNode* name, ParamColumnDef* parameters,
                                     ParamColumnDef* result_columns, StatementRecord* body, uint16_t flags);

// REFERENCING: the correlation names become the parse's current ones.
TriggerCorrelation* ptree_new_referencing(ParserState* state, char* old_name, char* new_name);
// A column read through the OLD or NEW name joins its set (once).
void ptree_note_correlation_use(ParserState* state, const char* qualifier, char* column);
// UPDATE(column): only while a correlation is current, else a syntax error
// at the current token.
ParseNode* ptree_new_update_test(ParserState* state, char* column);
// With a WHEN condition the body becomes an IF statement over it.
TriggerRecord* ptree_new_trigger(ParserState* state, TableRefNode* name, TableRefNode* table, void* when,
                                 ListNode* update_columns, StatementRecord* body, uint8_t timing, uint8_t event,
                                 uint8_t granularity, uint16_t order);

#ifdef __cplusplus
}
#endif
