// Parse-tree nodes: the statement root and its heap, interned names,
// comments, expression nodes, constants, host parameters, data types, lists.
#include "engine/sql/ptree.h"

#include <stdio.h>
#include <string.h>

#include "engine/values/exprbind.h"
#include "engine/sql/keywords.h"
#include "engine/sql/parser.h"
#include "engine/sql/procstmt.h"
#include "engine/storage/dbfile.h"
#include "engine/base/memheap.h"

namespace {

// Character and binary types whose length is limited to 32767.
bool ptree_is_char_type(uint16_t type) { return type == 8 || type == 9 || type == 11; }

// Orders by length first, then kind, then bytes, so the tree is not alphabetical: "ZZ" sorts
// before "AAA". The early returns also mean memcmp runs only on texts of equal length.
int ptree_name_order(uint16_t length, uint16_t kind, const char* text, const NameNode* n) {
  if (length != n->length) return length < n->length ? -1 : 1;
  if (kind != n->kind) return kind < n->kind ? -1 : 1;
  return memcmp(text, n->text, length);
}

}  // namespace

// The root is the first record of its own heap. Later builders pass the root to mem_alloc to name
// that heap, so this must run before any of them.
extern "C" StatementRecord* ptree_new_statement(ParserState* s) {
  MemHeap* heap = nullptr;
  mem_heap_create(&heap);
  StatementRecord* root =
      static_cast<StatementRecord*>(mem_alloc(heap, PTREE_TAG_STATEMENT, sizeof(StatementRecord)));
  root->line = s->line_counter;
  s->root = root;
  return root;
}

extern "C" StatementRecord* ptree_set_statement_kind(ParserState* s, uint8_t kind, void* node) {
  s->root->kind = kind;
  s->root->node = node;
  if (s->flags & LEX_FLAG_CRLF) s->root->flags |= 1;
  return s->root;
}

extern "C" void ptree_mark_transact_form(ParserState* s) { s->root->transaction_form = 1; }

// Equal kind and bytes give the same pointer for the life of the heap, so names of one statement
// can be compared by address, as ptree_host_variable does. Case counts here: "a" and "A" are two
// nodes.
extern "C" char* ptree_intern_name(StatementRecord* owner, uint16_t kind, const char* text, int32_t length) {
  if (!text) return nullptr;
  if (length < 0) length = (int32_t)strlen(text);
  uint16_t n = (uint16_t)length;
  // link addresses the pointer that led to the current node, so a miss leaves it on the null slot
  // where the new node belongs. An empty tree needs no special case, since the slot is then
  // owner->names itself.
  NameNode** link = &owner->names;
  while (*link) {
    int order = ptree_name_order(n, kind, text, *link);
    if (order == 0) return (*link)->text;
    link = order < 0 ? &(*link)->left : &(*link)->right;
  }
  // 14 bytes of header, the text and its NUL: "abc" takes 18 bytes. Both subtree links start null
  // because the block comes zero-filled.
  NameNode* node = static_cast<NameNode*>(mem_alloc(owner, MEM_TAG_NAME_NODE, (uint16_t)(n + 15)));
  node->kind = kind;
  node->length = n;
  // Copies by count, as a caller that gives a length need not end its text with a NUL.
  memcpy(node->text, text, n);
  node->text[n] = '\0';
  *link = node;
  return node->text;
}

// The local buffer is only scratch; the pointer returned is the interned copy, which lives as long
// as the statement.
extern "C" char* ptree_keyword_name(ParserState* s, uint16_t keyword) {
  char text[16];
  kw_text((int16_t)keyword, text);
  return ptree_intern_name(s->root, NAME_KIND_IDENTIFIER, text, -1);
}

// Steps back over the 14 bytes that precede the text in a NameNode. Valid only for pointers that
// ptree_intern_name returned; any other string would yield an address in unrelated memory.
extern "C" NameNode* ptree_name_header(const char* text) {
  return text ? reinterpret_cast<NameNode*>(const_cast<char*>(text) - 14) : nullptr;
}

// Takes text, length and last line from the scanner's state, so it must be called before the next
// token overwrites the buffer.
extern "C" CommentRecord* ptree_add_comment(ParserState* s, uint8_t kind, uint16_t first_line) {
  uint16_t n = s->token_length;
  uint16_t size = (uint16_t)(n + 10);
  // The size is 9 bytes of header, the text and a NUL, so texts up to 236 characters get the
  // comment tag. A longer one goes untyped, its next link unknown to the reload layouts, and
  // ptree_relocatable then answers 0.
  CommentRecord* c = static_cast<CommentRecord*>(
      mem_alloc(s->root, size <= 246 ? PTREE_TAG_COMMENT : MEM_TAG_BYTES, size));
  c->first_line = first_line;
  c->last_line = s->line_counter;
  c->kind = kind;
  memcpy(c->text, s->token_buffer, n);
  c->text[n] = '\0';
  // The root keeps the last record, whose next is the first, so appending needs no walk. Adding A
  // gives A->A; adding B then gives B->A and A->B with the root at B.
  CommentRecord* last = s->root->comments;
  c->next = last ? last->next : c;
  if (last) last->next = c;
  s->root->comments = c;
  return c;
}

// Allocates only kind and line, although ParseNode declares three operands; touching operand[] on
// a leaf would run past its block.
extern "C" ParseNode* ptree_new_leaf(ParserState* s, uint16_t kind) {
  ParseNode* n = ptree_record<ParseNode>(s, MEM_TAG_BYTES, 4);
  n->kind = kind;
  n->line = s->token_line;
  return n;
}

namespace {
// A compound node takes the line of its first operand, so it reports where the expression starts
// rather than where the parser stands. The cast requires every such operand to begin with kind and
// line.
uint16_t ptree_line_of(const ParserState* s, const void* operand) {
  return operand ? static_cast<const ParseNode*>(operand)->line : s->token_line;
}
}  // namespace

// Tag and size go together in these builders: the tag selects the layout that tells a reload how
// many operands to relocate, here one 4-byte pointer after the 4-byte head.
extern "C" ParseNode* ptree_new_unary(ParserState* s, uint16_t kind, void* a) {
  ParseNode* n = ptree_record<ParseNode>(s, PTREE_TAG_UNARY, 8);
  n->kind = kind;
  n->line = ptree_line_of(s, a);
  n->operand[0] = a;
  return n;
}

extern "C" ParseNode* ptree_new_binary(ParserState* s, uint16_t kind, void* a, void* b) {
  ParseNode* n = ptree_record<ParseNode>(s, PTREE_TAG_BINARY, 12);
  n->kind = kind;
  n->line = ptree_line_of(s, a);
  n->operand[0] = a;
  n->operand[1] = b;
  return n;
}

extern "C" ParseNode* ptree_new_ternary(ParserState* s, uint16_t kind, void* a, void* b, void* c) {
  ParseNode* n = ptree_record<ParseNode>(s, PTREE_TAG_TERNARY, 16);
  n->kind = kind;
  n->line = ptree_line_of(s, a);
  n->operand[0] = a;
  n->operand[1] = b;
  n->operand[2] = c;
  return n;
}

extern "C" ColumnRefNode* ptree_new_column_ref(ParserState* s, char* qualifier, char* column) {
  ColumnRefNode* n = ptree_record<ColumnRefNode>(s, PTREE_TAG_COLUMN_REF);
  n->kind = NODE_COLUMN_REF;
  n->line = s->token_line;
  n->qualifier = qualifier;
  n->column = column;
  // Only while a trigger correlation is set is the reference also reported; the node is built the
  // same way in both cases.
  if (s->trigger_correlation) ptree_note_correlation_use(s, qualifier, column);
  return n;
}

extern "C" HostParameterNode* ptree_new_host_parameter(ParserState* s, char* name) {
  HostParameterNode* n = ptree_record<HostParameterNode>(s, PTREE_TAG_HOST_PARAMETER);
  n->kind = NODE_HOST_PARAMETER;
  n->line = s->token_line;
  // Counted before the append, so ordinals start at 0 and match the position in the list. This
  // routine adds an entry even when the name is already listed; ptree_host_variable is the one
  // that shares them.
  n->ordinal = ptree_list_length(s->root->host_parameters);
  n->name = name;
  s->root->host_parameters = ptree_list_add_item(s, s->root->host_parameters, n);
  return n;
}

extern "C" HostParameterNode* ptree_host_variable(ParserState* s, char* name) {
  for (ListNode* l = s->root->host_parameters; l; l = l->next) {
    HostParameterNode* p = static_cast<HostParameterNode*>(l->item);
    // Compares addresses, not characters, so name must have been interned in this same root. A
    // second use of a variable gets the first node back, with its ordinal and line.
    if (p->name == name) return p;
  }
  return ptree_new_host_parameter(s, name);
}

extern "C" DecimalNode* ptree_new_decimal(ParserState* s) {
  uint16_t length = dec_length(s->number);
  DecimalNode* n = ptree_record<DecimalNode>(s, MEM_TAG_BYTES, (uint16_t)(length + 6));
  n->kind = NODE_DECIMAL;
  n->line = s->token_line;
  // Digits after the point: those the base-100 digits below the point hold.
  uint16_t fraction = 0;
  // Clears the top bit and removes the bias, leaving the power of 100 of the lowest digit, which
  // stands in number[2].
  int8_t e = (int8_t)((s->number[1] & 0x7F) - DEC_BIAS);
  if (s->number[0] && e < 0) fraction = (uint16_t)(-2 * e);
  // A lowest digit ending in 0 carries one decimal place less. For 1.5, held as 1 and 50 with e =
  // -1, fraction is first 2 and then 1, as 50 % 10 is 0.
  if (fraction && s->number[0] && s->number[2] % 10 == 0) fraction--;
  uint16_t total = dec_digits(s->number, fraction);
  // Packs both counts in one word: 2 digits in total with 1 after the point give 0x0102.
  n->digits = (uint16_t)((total & 0xFF) | (fraction << 8));
  memcpy(n->decimal, s->number, length);
  return n;
}

extern "C" IntegerNode* ptree_new_integer(ParserState* s, const uint8_t* decimal) {
  // The range test comes before dec_to_long; a constant that does not fit is reported by its own
  // digits.
  if (!dec_fits_integer(decimal)) {
    char text[80];
    dec_to_text(decimal, text, sizeof text - 1);
    parse_syntax_error(s, text);
  }
  IntegerNode* n = ptree_record<IntegerNode>(s, MEM_TAG_BYTES);
  n->kind = NODE_INTEGER;
  n->line = s->token_line;
  dec_to_long(decimal, &n->value);
  return n;
}

extern "C" DataTypeRecord* ptree_new_datatype(ParserState* s, uint16_t type, int32_t length, uint16_t scale) {
  // A length of -1 means none was written, and no check applies, not even that of the scale.
  if (length != -1) {
    uint32_t compared = length < 65536 ? (uint16_t)length : (uint32_t)length;
    // The scale may equal the length but not exceed it: (5,5) passes, while (3,5) is refused at
    // the closing parenthesis.
    if (length < 0 || compared < scale) parse_syntax_error(s, ")");
    if (ptree_is_char_type(type) && length > 32767) {
      char text[16];
      snprintf(text, sizeof text, "%ld", (long)length);
      parse_syntax_error(s, text);
    }
    // The precision of a decimal lies within the range the values keep.
    if (type == TYPE_DECIMAL && (length < DEC_MIN_PRECISION || length > DEC_MAX_PRECISION)) {
      char text[16];
      snprintf(text, sizeof text, "%ld", (long)length);
      parse_syntax_error(s, text);
    }
  }
  DataTypeRecord* d = ptree_record<DataTypeRecord>(s, MEM_TAG_BYTES);
  d->type = type;
  d->length = length;
  d->scale = scale;
  return d;
}

// Puts the item in front, so repeated calls build a list backwards; ptree_list_reverse restores
// the order. The line stays 0.
extern "C" ListNode* ptree_cons(ParserState* s, void* item, ListNode* list) {
  ListNode* n = ptree_record<ListNode>(s, PTREE_TAG_LIST);
  n->item = item;
  n->next = list;
  return n;
}

namespace {
// Callers must keep the result, since an empty list is replaced by n. The links of n are left
// alone, which lets ptree_list_append join a whole chain. Each call walks to the tail.
ListNode* ptree_append_node(ListNode* list, ListNode* n) {
  if (!list) return n;
  ListNode* tail = list;
  while (tail->next) tail = tail->next;
  tail->next = n;
  return list;
}
}  // namespace

extern "C" ListNode* ptree_list_add_item(ParserState* s, ListNode* list, void* item) {
  return ptree_append_node(list, ptree_cons(s, item, nullptr));
}

extern "C" ListNode* ptree_list_add_item_line(ParserState* s, ListNode* list, void* item) {
  ListNode* n = ptree_cons(s, item, nullptr);
  n->line = s->line_counter;
  return ptree_append_node(list, n);
}

// Relinks the nodes in place. A pointer kept to the old head now sees only the last element.
extern "C" ListNode* ptree_list_reverse(ListNode* list) {
  ListNode* out = nullptr;
  while (list) {
    ListNode* next = list->next;
    list->next = out;
    out = list;
    list = next;
  }
  return out;
}

extern "C" uint16_t ptree_list_length(const ListNode* list) {
  uint16_t n = 0;
  for (; list; list = list->next) n++;
  return n;
}

extern "C" ParseNode* ptree_new_like(ParserState* s, void* value, void* pattern, void* escape) {
  return ptree_new_ternary(s, 20, value, pattern, escape);
}

extern "C" AliasNode* ptree_new_alias(ParserState* s, void* expression, char* name) {
  AliasNode* n = ptree_record<AliasNode>(s, PTREE_TAG_ALIAS);
  n->kind = NODE_ALIAS;
  n->line = ptree_line_of(s, expression);
  n->expression = expression;
  n->name = name;
  return n;
}

// A null argument list counts as 0 arguments, so F(*) and F() are accepted only where min_args is
// 0. The code after the lookup uses f at once and so relies on parse_fail not returning.
extern "C" FunctionCallNode* ptree_new_function_call(ParserState* s, char* name, ListNode* arguments) {
  const BuiltinFunction* f = expr_builtin_find(name);
  if (!f) parse_fail(s, STATUS_UNKNOWN_FUNCTION, name);
  uint16_t count = ptree_list_length(arguments);
  if (count < f->min_args || (f->max_args != BUILTIN_ANY && count > f->max_args))
    parse_fail(s, STATUS_FUNCTION_ARGUMENTS, name);
  FunctionCallNode* n = ptree_record<FunctionCallNode>(s, PTREE_TAG_FUNCTION);
  n->kind = NODE_FUNCTION_CALL;
  n->line = arguments ? ptree_line_of(s, arguments->item) : s->token_line;
  n->name = name;
  // Stored as a position in the table rather than a pointer, so the reload layout has nothing to
  // relocate for it.
  n->index = (uint16_t)(f - BuiltinFunctions);
  n->arguments = arguments;
  return n;
}

extern "C" TableRefNode* ptree_new_table_ref(ParserState* s, char* table, char* owner, char* correlation) {
  TableRefNode* n = ptree_record<TableRefNode>(s, PTREE_TAG_TABLE_REF);
  n->kind = NODE_TABLE_REF;
  n->line = s->token_line;
  n->table = table;
  n->owner = owner;
  n->correlation = correlation;
  return n;
}

extern "C" TableRefNode* ptree_new_table_name(ParserState* s, char* table, char* owner, char* correlation) {
  return ptree_new_table_ref(s, table, owner, correlation);
}

extern "C" SelectNode* ptree_new_select(ParserState* s, uint16_t line, uint16_t quantifier,
                                           ListNode* select_list, ListNode* into, void* from, void* where,
                                           ListNode* group_by, void* having) {
  SelectNode* n = ptree_record<SelectNode>(s, PTREE_TAG_SELECT);
  n->kind = NODE_SELECT;
  // Given by the caller, because the clauses are already built at this point and token_line has
  // moved on from the start of the query.
  n->line = line;
  n->select_list = select_list;
  n->into = into;
  n->from = from;
  n->where = where;
  n->group_by = group_by;
  n->having = having;
  n->statement = s->root;
  n->quantifier = quantifier;
  return n;
}

// Strips nested parentheses and returns the bare SelectNode, so callers should use the result in
// place of query. A null query or a node of another kind fails like a wrong item count.
extern "C" void* ptree_check_single_item(ParserState* s, void* query) {
  ParseNode* q = static_cast<ParseNode*>(query);
  while (q && q->kind == NODE_PARENTHESES) q = static_cast<ParseNode*>(q->operand[0]);
  if (!q || q->kind != NODE_SELECT || ptree_list_length(reinterpret_cast<SelectNode*>(q)->select_list) != 1)
    parse_fail(s, STATUS_SUBQUERY_ITEMS, nullptr);
  return q;
}

extern "C" OrderItem* ptree_new_order_item(ParserState* s, void* expression, uint16_t direction) {
  OrderItem* n = ptree_record<OrderItem>(s, PTREE_TAG_ORDER_ITEM);
  n->expression = expression;
  n->direction = direction;
  return n;
}

// This record has neither kind nor line, so it must not be passed where a ParseNode is expected,
// such as ptree_line_of.
extern "C" OrderedQuery* ptree_new_ordered_query(ParserState* s, void* query, OrderItem* order_by) {
  OrderedQuery* n = ptree_record<OrderedQuery>(s, PTREE_TAG_ORDERED_QUERY);
  n->query = query;
  n->order_by = order_by;
  return n;
}

// Works on any record whose first field is its next link. That link is cleared first, so a record
// that already heads a chain loses its followers, unlike in ptree_list_append.
extern "C" void* ptree_list_add(void* chain, void* record) {
  *static_cast<void**>(record) = nullptr;
  if (!chain) return record;
  void** tail = static_cast<void**>(chain);
  while (*tail) tail = static_cast<void**>(*tail);
  *tail = record;
  return chain;
}

extern "C" ListNode* ptree_list_append(ListNode* list, ListNode* chain) { return ptree_append_node(list, chain); }

extern "C" ParserState* ptree_init_builder(ParserState* s, StatementRecord* owner) {
  // Zeroing also clears trigger_correlation, so column references made through such a state are
  // not noted as correlation uses. The root must be set after it.
  memset(s, 0, sizeof *s);
  s->root = owner;
  s->token_line = 1;
  s->line_counter = 1;
  return s;
}

namespace {
// The result depends on the current database, so two names may compare equal under one database
// and differ under another.
uint8_t ptree_fold(uint8_t c) {
  if (db_current) return dbfile_case_fold_table()[c];
  return (c >= 'A' && c <= 'Z') ? (uint8_t)(c + 32) : c;
}

int ptree_compare_folded(const char* a, const char* b, uint32_t limit) {
  for (uint32_t i = 0; i < limit; i++) {
    int d = (int)ptree_fold((uint8_t)a[i]) - (int)ptree_fold((uint8_t)b[i]);
    // Equal bytes that are NUL end both strings, giving 0. If one ends first, its NUL makes the
    // difference: "abc" against "ABCd" under ASCII folding returns 0 - 100, a negative value.
    if (d != 0 || a[i] == '\0') return d;
  }
  return 0;
}
}  // namespace

extern "C" uint16_t ptree_strlen(const char* text) { return (uint16_t)strlen(text); }

extern "C" char* ptree_strcpy(char* destination, const char* source) { return strcpy(destination, source); }

// The copy lies outside any statement's heap, so ptree_destroy_statement neither wipes nor frees
// it.
extern "C" char* ptree_strdup(const char* text) {
  if (!text) return nullptr;
  char* copy = static_cast<char*>(mem_alloc_default(128));
  size_t n = strlen(text);
  if (n > 127) n = 127;
  memcpy(copy, text, n);
  copy[n] = '\0';
  return copy;
}

extern "C" int ptree_compare_nocase(const char* a, const char* b) { return ptree_compare_folded(a, b, 0xFFFFFFFFu); }

extern "C" int ptree_compare_names(const char* a, const char* b) {
  if (!a || !b) return a == b ? 0 : (a ? 1 : -1);
  return ptree_compare_folded(a, b, 128);
}

extern "C" void ptree_wipe_names(StatementRecord* root) {
  // The tree is flattened as it is walked (a left child is rotated up), so
  // no stack is needed however deep it is.
  NameNode* n = root ? root->names : nullptr;
  while (n) {
    // Raises the left child l above n: n takes over l's right subtree and becomes l's right child.
    // For B with left A and right C this gives A, B, C along the right links. Each rotation moves
    // one node onto that path for good, so the walk ends.
    if (NameNode* l = n->left) {
      n->left = l->right;
      l->right = n;
      n = l;
      continue;
    }
    // Clears the text only; the right link read next is still intact.
    memset(n->text, 0, n->length);
    n = n->right;
  }
  // The nodes are relinked and their texts zeroed, so they no longer form a search tree; a later
  // ptree_intern_name must start from an empty one.
  if (root) root->names = nullptr;
}

// Wiping comes first, as the names lie in the heap being destroyed. The root lies there too, so
// every pointer into the parse is dead afterwards.
extern "C" void ptree_destroy_statement(StatementRecord* root) {
  if (!root) return;
  ptree_wipe_names(root);
  MemHeap* heap = mem_heap_of(root);
  mem_heap_destroy(&heap);
}

// ---- Reload layouts ------------------------------------------------------------------------

#define L(type, field) (uint8_t)(2 + offsetof(type, field))
// 2 for the block header, then the operand's place: OP(0) is 6, OP(1) 10 and OP(2) 14. Offsets are
// single bytes and 0xFF ends a layout, so a listed field must lie within the first 252 bytes or
// so.
#define OP(n) (uint8_t)(2 + offsetof(ParseNode, operand) + 4 * (n))
extern "C" {
// The root of a stored body holds its activation table in the first
// reserved word (zero elsewhere).
const uint8_t ptree_layout_statement[] = {L(StatementRecord, next),     L(StatementRecord, reserved),
                                          L(StatementRecord, node),     L(StatementRecord, host_parameters),
                                          L(StatementRecord, names),    L(StatementRecord, comments), 0xFF};
const uint8_t ptree_layout_name[] = {L(NameNode, left), L(NameNode, right), 0xFF};
// The item is treated as a pointer on reload, so a list in a stored parse must not carry plain
// numbers there.
const uint8_t ptree_layout_list[] = {L(ListNode, next), L(ListNode, item), 0xFF};
const uint8_t ptree_layout_comment[] = {L(CommentRecord, next), 0xFF};
const uint8_t ptree_layout_unary[] = {OP(0), 0xFF};
const uint8_t ptree_layout_binary[] = {OP(0), OP(1), 0xFF};
const uint8_t ptree_layout_ternary[] = {OP(0), OP(1), OP(2), 0xFF};
const uint8_t ptree_layout_column_ref[] = {L(ColumnRefNode, qualifier), L(ColumnRefNode, column), 0xFF};
const uint8_t ptree_layout_host_parameter[] = {L(HostParameterNode, name), 0xFF};
// The index between these two fields is a number and is left out; listing it would have a reload
// alter it as if it were an address.
const uint8_t ptree_layout_function[] = {L(FunctionCallNode, name), L(FunctionCallNode, arguments), 0xFF};
const uint8_t ptree_layout_table_ref[] = {L(TableRefNode, table), L(TableRefNode, owner),
                                          L(TableRefNode, correlation), 0xFF};
const uint8_t ptree_layout_order_item[] = {L(OrderItem, next), L(OrderItem, expression), 0xFF};
const uint8_t ptree_layout_ordered_query[] = {L(OrderedQuery, query), L(OrderedQuery, order_by), 0xFF};
const uint8_t ptree_layout_select[] = {L(SelectNode, select_list), L(SelectNode, into),     L(SelectNode, from),
                                       L(SelectNode, where),       L(SelectNode, group_by), L(SelectNode, having),
                                       L(SelectNode, statement),   0xFF};
const uint8_t ptree_layout_alias[] = {L(AliasNode, expression), L(AliasNode, name), 0xFF};

// A null root answers 0, and a parse without comments answers 1 at once.
int ptree_relocatable(const StatementRecord* root) {
  if (!root) return 0;
  const CommentRecord* last = root->comments;
  if (!last) return 1;
  const CommentRecord* c = last;
  // Starts at the last record and goes once round the circle. The test stands at the end because a
  // single comment links to itself and must still be checked.
  do {
    if (mem_block_tag(c) != PTREE_TAG_COMMENT) return 0;
    c = c->next;
  } while (c != last);
  return 1;
}
}
#undef OP
#undef L

// The relocation layouts of the parse tree's nodes (stored view queries and
// checks, the bodies of triggers and procedures).
static const int ptree_layouts = [] {
  // Runs during static initialization; the variable exists only to trigger it. Each tag must be
  // paired with the layout of the record its builder allocates, and a new node type holding
  // pointers needs a tag, a layout and an entry here.
  mem_set_tag_layout(PTREE_TAG_STATEMENT, ptree_layout_statement, nullptr);
  mem_set_tag_layout(MEM_TAG_NAME_NODE, ptree_layout_name, nullptr);
  mem_set_tag_layout(PTREE_TAG_LIST, ptree_layout_list, nullptr);
  mem_set_tag_layout(PTREE_TAG_COMMENT, ptree_layout_comment, nullptr);
  mem_set_tag_layout(PTREE_TAG_UNARY, ptree_layout_unary, nullptr);
  mem_set_tag_layout(PTREE_TAG_BINARY, ptree_layout_binary, nullptr);
  mem_set_tag_layout(PTREE_TAG_TERNARY, ptree_layout_ternary, nullptr);
  mem_set_tag_layout(PTREE_TAG_COLUMN_REF, ptree_layout_column_ref, nullptr);
  mem_set_tag_layout(PTREE_TAG_HOST_PARAMETER, ptree_layout_host_parameter, nullptr);
  mem_set_tag_layout(PTREE_TAG_FUNCTION, ptree_layout_function, nullptr);
  mem_set_tag_layout(PTREE_TAG_TABLE_REF, ptree_layout_table_ref, nullptr);
  mem_set_tag_layout(PTREE_TAG_ORDER_ITEM, ptree_layout_order_item, nullptr);
  mem_set_tag_layout(PTREE_TAG_ORDERED_QUERY, ptree_layout_ordered_query, nullptr);
  mem_set_tag_layout(PTREE_TAG_SELECT, ptree_layout_select, nullptr);
  mem_set_tag_layout(PTREE_TAG_ALIAS, ptree_layout_alias, nullptr);
  return 0;
}();
