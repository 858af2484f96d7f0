// Parse-tree nodes and their builders.
//
// The grammar's actions build the tree with these routines: interned names,
// lists, expression and query nodes, table references, data types,
// constants and host parameters, all in the heap of one StatementRecord.
// ptree_new_statement creates that heap; the caller frees the whole tree by
// destroying it (mem_heap_destroy on the root's heap).
//
// StatementRecord (tag 31, 32 bytes): the root of a parse, and every
// statement of a procedure body.
//   0   4  next statement of a list (bodies)
//   4   4  reserved (zero; a stored body's root: its activation table)
//   8   2  reserved (zero)
//   10  1  kind (0 for a CHECK condition or an expression parse)
//   11  1  transaction form: 1 when written with TRANSACTION
//   12  4  node of the statement, or the condition or expression
//   16  4  host parameters (root): ListNode list, in order of first use
//   20  4  names (root): root of the parse's name tree
//   24  4  comments (root): last record of the circular comment list
//   28  2  line on which the statement begins
//   30  2  flags: bit 0 the text used CR LF line ends
//
// NameNode (tag 6, length + 15 bytes); a name (kind 49) is used as the
// pointer to its text, a string literal (55, 56) as the header itself.
//   0   2  kind: 49 identifier or quoted name, 55 string, 56 long-string piece
//   2   2  zero (stands in the node line of a string used as a node)
//   4   4  left subtree / next piece of a long string
//   8   4  right subtree / first piece: the last piece
//   12  2  length
//   14  .  text, NUL
//
// ListNode (tag 21, 10 bytes): next, item, line (0, or the line counter
// when the item was added).
// Comment record (tag 64, length + 10 bytes): next (circular), first line,
// last line, kind (0 '--', 1 '%', 2 '//', 3 block), text and NUL.  A record
// too long for a small typed block is held in an untyped block (tag 1).
//
// ParseNode shapes: kind (2) and line (2), then operands (far pointers):
//   leaf 4 bytes (tag 1), one operand 8 (tag 23), two 12 (tag 24),
//   three 16 (tag 25).
#pragma once
#include <stdint.h>

#include "engine/sql/scanner.h"
#include "engine/base/memheap.h"

#ifdef __cplusplus
extern "C" {
#endif

#pragma pack(push, 1)
typedef struct StatementRecord {
  struct StatementRecord* next;
  uint16_t reserved[3];
  uint8_t kind;
  uint8_t transaction_form;
  void* node;
  struct ListNode* host_parameters;
  struct NameNode* names;
  struct CommentRecord* comments;
  uint16_t line;
  uint16_t flags;
} StatementRecord;

typedef struct NameNode {
  uint16_t kind;
  uint16_t zero;
  struct NameNode* left;
  struct NameNode* right;
  uint16_t length;
  char text[1];
} NameNode;

typedef struct ListNode {
  struct ListNode* next;
  void* item;
  uint16_t line;
} ListNode;

typedef struct CommentRecord {
  struct CommentRecord* next;
  uint16_t first_line;
  uint16_t last_line;
  uint8_t kind;
  char text[1];
} CommentRecord;

typedef struct ParseNode {
  uint16_t kind;
  uint16_t line;
  void* operand[3];  // as many as the shape has
} ParseNode;

typedef struct ColumnRefNode {  // kind 51, tag 26
  uint16_t kind;
  uint16_t line;
  char* qualifier;
  char* column;
} ColumnRefNode;

typedef struct HostParameterNode {  // kind 52, tag 69
  uint16_t kind;
  uint16_t line;
  uint16_t ordinal;
  char* name;
} HostParameterNode;

typedef struct IntegerNode {  // kind 54, tag 1
  uint16_t kind;
  uint16_t line;
  int32_t value;
} IntegerNode;

typedef struct DecimalNode {  // kind 53, tag 1, digit count + 8 bytes
  uint16_t kind;
  uint16_t line;
  uint16_t digits;  // total digits (low byte), digits after the point (high byte)
  uint8_t decimal[2];
} DecimalNode;

typedef struct AliasNode {  // kind 6, tag 60
  uint16_t kind;
  uint16_t line;
  void* expression;
  char* name;
} AliasNode;

typedef struct FunctionCallNode {  // kind 31, tag 30
  uint16_t kind;
  uint16_t line;
  char* name;
  uint16_t index;  // into the SQL function table
  struct ListNode* arguments;  // null for F(*) and F()
} FunctionCallNode;

typedef struct TableRefNode {  // kind 35, tag 27
  uint16_t kind;
  uint16_t line;
  char* table;
  char* owner;
  char* correlation;
} TableRefNode;

typedef struct SelectNode {  // kind 57, tag 46
  uint16_t kind;
  uint16_t line;  // the line on which the query begins
  struct ListNode* select_list;
  struct ListNode* into;
  void* from;
  void* where;
  struct ListNode* group_by;
  void* having;
  struct StatementRecord* statement;
  uint16_t quantifier;  // 1 ALL or none, 2 DISTINCT, 4 FIRST
} SelectNode;

typedef struct OrderedQuery {  // tag 45
  void* query;
  struct OrderItem* order_by;
} OrderedQuery;

typedef struct OrderItem {  // tag 44
  struct OrderItem* next;
  void* expression;
  uint16_t direction;  // 1 ascending, 2 DESC
} OrderItem;

typedef struct DataTypeRecord {  // tag 1
  uint16_t type;
  int32_t length;  // -1 when not written
  uint16_t scale;
} DataTypeRecord;
#pragma pack(pop)

static_assert(sizeof(StatementRecord) == 32, "statement record");
static_assert(__builtin_offsetof(StatementRecord, kind) == 10, "statement kind");
static_assert(__builtin_offsetof(StatementRecord, node) == 12, "statement node");
static_assert(__builtin_offsetof(StatementRecord, line) == 28, "statement line");
static_assert(__builtin_offsetof(NameNode, text) == 14, "name text");
static_assert(sizeof(ListNode) == 10, "list node");
static_assert(__builtin_offsetof(CommentRecord, text) == 9, "comment text");
static_assert(sizeof(ColumnRefNode) == 12, "column reference");
static_assert(sizeof(HostParameterNode) == 10, "host parameter");
static_assert(sizeof(IntegerNode) == 8, "integer constant");
static_assert(__builtin_offsetof(DecimalNode, decimal) == 6, "decimal constant");
static_assert(sizeof(DataTypeRecord) == 8, "data type");
static_assert(sizeof(AliasNode) == 12, "alias");
static_assert(sizeof(FunctionCallNode) == 14, "function call");
static_assert(sizeof(TableRefNode) == 16, "table reference");
static_assert(sizeof(SelectNode) == 34, "select node");
static_assert(sizeof(OrderedQuery) == 8, "ordered query");
static_assert(sizeof(OrderItem) == 10, "order item");

#define PTREE_TAG_STATEMENT 31
#define PTREE_TAG_LIST 21
#define PTREE_TAG_COMMENT 64
#define PTREE_TAG_UNARY 23
#define PTREE_TAG_BINARY 24
#define PTREE_TAG_TERNARY 25
#define PTREE_TAG_COLUMN_REF 26
#define PTREE_TAG_HOST_PARAMETER 69

#define PTREE_TAG_FUNCTION 30
#define PTREE_TAG_TABLE_REF 27
#define PTREE_TAG_ORDER_ITEM 44
#define PTREE_TAG_ORDERED_QUERY 45
#define PTREE_TAG_SELECT 46
#define PTREE_TAG_ALIAS 60

// Statement records (stmtrec.h).
#define PTREE_TAG_DELETE 32
#define PTREE_TAG_ASSIGNMENT 33
#define PTREE_TAG_UPDATE 34
#define PTREE_TAG_INSERT 35
#define PTREE_TAG_VIEW 36
#define PTREE_TAG_TRANSACTION 37
#define PTREE_TAG_VALIDATE 38
#define PTREE_TAG_OPTION_NAME 39
#define PTREE_TAG_OPTION 40
#define PTREE_TAG_GRANT 41
#define PTREE_TAG_REVOKE 42
#define PTREE_TAG_LOCK 43
#define PTREE_TAG_CALL_ARGUMENT 47
#define PTREE_TAG_CALL 48
#define PTREE_TAG_LOAD_OPTION 49
#define PTREE_TAG_VARIABLE_DECL 50
#define PTREE_TAG_LOAD 51
// Declared temporary tables (temptable.h).
#define PTREE_TAG_KEY_PAIRING 52
#define PTREE_TAG_FOREIGN_KEY 53
#define PTREE_TAG_TABLE_ELEMENT 54
#define PTREE_TAG_TABLE_DEFINITION 55
// Procedure and trigger bodies (procstmt.h).
#define PTREE_TAG_COMPOUND 70
#define PTREE_TAG_IF 71
#define PTREE_TAG_LOOP 72
#define PTREE_TAG_WHEN_PART 73
#define PTREE_TAG_CASE 74
#define PTREE_TAG_OPEN 75
#define PTREE_TAG_FETCH 76
#define PTREE_TAG_DECLARATION 77
#define PTREE_TAG_CURSOR_DECL 78
#define PTREE_TAG_EXCEPTION_DECL 79
#define PTREE_TAG_HANDLER 80
#define PTREE_TAG_FOR 81
#define PTREE_TAG_COLUMN_DEF 82
#define PTREE_TAG_CORRELATION 83
#define PTREE_TAG_TRIGGER 84
#define PTREE_TAG_PROCEDURE 85
#define PTREE_TAG_CORRELATION_COLUMN 94

// Reload layouts by tag (offsets of the pointer fields from the block
// header, ending in 0xFF): the heap of a stored parse is unloaded and loaded
// again at other addresses.  Records in untyped blocks (tag 1: leaves,
// constants, data types) hold no pointers, except a comment too long for a
// small block: ptree_relocatable answers whether a parse has none.
extern const uint8_t ptree_layout_statement[];
extern const uint8_t ptree_layout_name[];
extern const uint8_t ptree_layout_list[];
extern const uint8_t ptree_layout_comment[];
extern const uint8_t ptree_layout_unary[];
extern const uint8_t ptree_layout_binary[];
extern const uint8_t ptree_layout_ternary[];
extern const uint8_t ptree_layout_column_ref[];
extern const uint8_t ptree_layout_host_parameter[];
extern const uint8_t ptree_layout_function[];
extern const uint8_t ptree_layout_table_ref[];
extern const uint8_t ptree_layout_order_item[];
extern const uint8_t ptree_layout_ordered_query[];
extern const uint8_t ptree_layout_select[];
extern const uint8_t ptree_layout_alias[];
int ptree_relocatable(const StatementRecord* root);
// The layouts of the statement records (stmtrec.cpp), of the records of a
// declared temporary table (temptable.cpp) and of procedure and trigger
// bodies (procstmt.cpp), by tag; null for a tag of another kind.  The heap
// of a stored body is unloaded between calls and loaded again at other
// addresses, so every record of a parse that holds a pointer has a tag.
const uint8_t* ptree_statement_layout(uint8_t tag);
const uint8_t* ptree_table_def_layout(uint8_t tag);
const uint8_t* ptree_body_layout(uint8_t tag);

#define NODE_ALIAS 6
#define NODE_FUNCTION_CALL 31
#define NODE_TABLE_REF 35
#define NODE_SELECT 57
#define NODE_LEAF_NULL 58
#define NODE_COLUMN_REF 51
#define NODE_HOST_PARAMETER 52
#define NODE_DECIMAL 53
#define NODE_INTEGER 54
#define NODE_NOT 23
#define NODE_PARENTHESES 15

// A new heap and root for the parse; the root's line is the line counter.
StatementRecord* ptree_new_statement(ParserState* state);
StatementRecord* ptree_set_statement_kind(ParserState* state, uint8_t kind, void* node);
void ptree_mark_transact_form(ParserState* state);
// The shared text of (kind, text); length negative: up to the NUL.  Null for
// a null text.  owner: the root.
char* ptree_intern_name(StatementRecord* owner, uint16_t kind, const char* text, int32_t length);
char* ptree_keyword_name(ParserState* state, uint16_t keyword);
NameNode* ptree_name_header(const char* text);
// Stores the comment text held in the token buffer.
CommentRecord* ptree_add_comment(ParserState* state, uint8_t kind, uint16_t first_line);

ParseNode* ptree_new_leaf(ParserState* state, uint16_t kind);
ParseNode* ptree_new_unary(ParserState* state, uint16_t kind, void* operand);
ParseNode* ptree_new_binary(ParserState* state, uint16_t kind, void* a, void* b);
ParseNode* ptree_new_ternary(ParserState* state, uint16_t kind, void* a, void* b, void* c);
ColumnRefNode* ptree_new_column_ref(ParserState* state, char* qualifier, char* column);
HostParameterNode* ptree_new_host_parameter(ParserState* state, char* name);
HostParameterNode* ptree_host_variable(ParserState* state, char* name);
DecimalNode* ptree_new_decimal(ParserState* state);
IntegerNode* ptree_new_integer(ParserState* state, const uint8_t* decimal);
// Type code, length (-1 not written) and scale; refuses lengths as the
// language does (see ptree.cpp).
DataTypeRecord* ptree_new_datatype(ParserState* state, uint16_t type, int32_t length, uint16_t scale);

ParseNode* ptree_new_like(ParserState* state, void* value, void* pattern, void* escape);
AliasNode* ptree_new_alias(ParserState* state, void* expression, char* name);
// The function looked up in the SQL function table (collation compare, first
// match); unknown: (0x7005, 0x040A); argument count outside the entry's
// range: (0x5005, 0x031C); both with the name.
FunctionCallNode* ptree_new_function_call(ParserState* state, char* name, ListNode* arguments);
TableRefNode* ptree_new_table_ref(ParserState* state, char* table, char* owner, char* correlation);
TableRefNode* ptree_new_table_name(ParserState* state, char* table, char* owner, char* correlation);
SelectNode* ptree_new_select(ParserState* state, uint16_t line, uint16_t quantifier, ListNode* select_list,
                                ListNode* into, void* from, void* where, ListNode* group_by, void* having);
// A query used as one value: parentheses skipped, exactly one select item,
// else (0x0083, 0x050C) without argument.  The query without parentheses.
void* ptree_check_single_item(ParserState* state, void* query);
OrderItem* ptree_new_order_item(ParserState* state, void* expression, uint16_t direction);
OrderedQuery* ptree_new_ordered_query(ParserState* state, void* query, OrderItem* order_by);
// Appends a record whose first field is its next link to a chain of them.
void* ptree_list_add(void* chain, void* record);

#define STATUS_UNKNOWN_FUNCTION STATUS(0x7005, 0x040A)
#define STATUS_FUNCTION_ARGUMENTS STATUS(0x5005, 0x031C)
#define STATUS_SUBQUERY_ITEMS STATUS(0x0083, 0x050C)

// A zeroed state whose root is the owner (token line and line counter 1),
// for code outside the parser that builds names and column references in
// the owner's heap.
ParserState* ptree_init_builder(ParserState* state, StatementRecord* owner);

// Strings.  Compare through the current database's case-folding table
// (ASCII folding when no database is current); compare_names looks at most
// 128 characters and orders a null name first; strdup copies at most 127
// characters into a 128-byte block of the default heap (null gives null).
uint16_t ptree_strlen(const char* text);
char* ptree_strcpy(char* destination, const char* source);
char* ptree_strdup(const char* text);
int ptree_compare_nocase(const char* a, const char* b);
int ptree_compare_names(const char* a, const char* b);

// Destroying a parse.  wipe_names zeroes the text of every name and string
// interned in the parse (passwords among them), so that none stays in the
// freed pages; destroy_statement wipes and then destroys the root's heap
// (null does nothing).  A prepared statement keeps its texts until then.
void ptree_wipe_names(StatementRecord* root);
void ptree_destroy_statement(StatementRecord* root);

// Lists.
ListNode* ptree_cons(ParserState* state, void* item, ListNode* list);
ListNode* ptree_list_add_item(ParserState* state, ListNode* list, void* item);
ListNode* ptree_list_add_item_line(ParserState* state, ListNode* list, void* item);
ListNode* ptree_list_reverse(ListNode* list);
// Joins a chain at the tail of the list.
ListNode* ptree_list_append(ListNode* list, ListNode* chain);
uint16_t ptree_list_length(const ListNode* list);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
// A zero-filled record in the statement's heap (the builders' one allocator).
template <typename T>
inline T* ptree_record(const ParserState* state, uint8_t tag = MEM_TAG_BYTES, uint16_t size = sizeof(T)) {
  return static_cast<T*>(mem_alloc(state->root, tag, size));
}
#endif
