// Statement records of the top-level statements.
#include "engine/sql/stmtrec.h"

#include <stddef.h>

#include "engine/sql/parser.h"
#include "engine/base/memheap.h"
#include "engine/base/olangmsg.h"

// Builds the records that describe top-level statements and tells the heap where their pointers
// lie. A constructor takes a tagged record from ptree_record, stores the parsed pieces by pointer
// without copying them, and returns it to be linked into the statement. Fields a constructor
// leaves unset rely on ptree_record handing out cleared memory. The second half maps a tag to a
// list of pointer offsets, which static initialisation registers for relocation. A new kind of
// record with pointers therefore needs its constructor, its layout array and its case in
// ptree_statement_layout to agree.
extern "C" DeleteRecord* ptree_new_delete(ParserState* s, TableRefNode* table, void* from, void* where,
                                          void* cursor, uint16_t quantifier) {
  DeleteRecord* r = ptree_record<DeleteRecord>(s, PTREE_TAG_DELETE);
  r->table = table;
  r->from = from;
  r->where = where;
  r->cursor = cursor;
  r->quantifier = quantifier;
  return r;
}

extern "C" UpdateRecord* ptree_new_update(ParserState* s, void* tables, void* from, AssignmentRecord* set,
                                          void* where, void* cursor, OrderItem* order_by, uint16_t quantifier) {
  UpdateRecord* r = ptree_record<UpdateRecord>(s, PTREE_TAG_UPDATE);
  r->tables = tables;
  r->from = from;
  r->set = set;
  r->where = where;
  r->cursor = cursor;
  r->order_by = order_by;
  r->quantifier = quantifier;
  return r;
}

// The next link stays null here; the assignment joins a SET list only when the caller chains it.
extern "C" AssignmentRecord* ptree_new_assignment(ParserState* s, ColumnRefNode* column, void* expression) {
  AssignmentRecord* r = ptree_record<AssignmentRecord>(s, PTREE_TAG_ASSIGNMENT);
  r->column = column;
  r->expression = expression;
  return r;
}

// VALUES rows and a query arrive as separate arguments and nothing here checks that just one is
// given; the caller passes null for the form not used.
extern "C" InsertRecord* ptree_new_insert(ParserState* s, TableRefNode* table, ListNode* columns,
                                          ListNode* values, void* query, OrderItem* order_by) {
  InsertRecord* r = ptree_record<InsertRecord>(s, PTREE_TAG_INSERT);
  r->table = table;
  r->columns = columns;
  r->values = values;
  // The ORDER BY list goes into the ordered query and is also kept in the record below, so both
  // point to the same nodes and a change through one shows in the other. Without a query there is
  // nothing to wrap and the field stays null.
  r->query = query ? ptree_new_ordered_query(s, query, order_by) : nullptr;
  r->order_by = order_by;
  return r;
}

extern "C" ViewRecord* ptree_new_view(ParserState* s, TableRefNode* view, ListNode* columns, void* query,
                                      uint16_t flags) {
  // The test looks at the root of the whole parse, not at the query argument, so a host parameter
  // met anywhere in the statement so far counts. It comes before the record is allocated.
  if (s->root->host_parameters) {
    char text[40] = "";
    lang_format_message(LANG_VIEW_HOST_PARAMETERS, text, sizeof text, nullptr, 0);
    parse_syntax_error(s, text);
  }
  ViewRecord* r = ptree_record<ViewRecord>(s, PTREE_TAG_VIEW);
  r->view = view;
  r->columns = columns;
  r->query = query;
  r->flags = flags;
  return r;
}

// The tag is the same for COMMIT, ROLLBACK and PREPARE; mode only sets PREPARE apart, so COMMIT
// and ROLLBACK must be told apart by the statement kind.
extern "C" TransactionRecord* ptree_new_transaction(ParserState* s, char* name, uint16_t mode) {
  TransactionRecord* r = ptree_record<TransactionRecord>(s, PTREE_TAG_TRANSACTION);
  r->name = name;
  r->mode = mode;
  return r;
}

extern "C" ValidateRecord* ptree_new_validate(ParserState* s, TableRefNode* table) {
  ValidateRecord* r = ptree_record<ValidateRecord>(s, PTREE_TAG_VALIDATE);
  r->table = table;
  return r;
}

extern "C" OptionNameRecord* ptree_new_option_name(ParserState* s, char* word, char* user) {
  OptionNameRecord* r = ptree_record<OptionNameRecord>(s, PTREE_TAG_OPTION_NAME);
  r->word = word;
  r->user = user;
  return r;
}

// Interning yields a pointer to the text, while an option value must be a node, so the header
// belonging to the interned name is returned instead of the text itself.
extern "C" void* ptree_option_text_value(ParserState* s, const char* text) {
  return ptree_name_header(ptree_intern_name(s->root, NAME_KIND_STRING, text, -1));
}

extern "C" OptionRecord* ptree_new_set_option(ParserState* s, uint16_t temporary, OptionNameRecord* name,
                                              void* value) {
  OptionRecord* r = ptree_record<OptionRecord>(s, PTREE_TAG_OPTION);
  r->temporary = temporary;
  r->name = name;
  r->value = value;
  return r;
}

extern "C" VariableDecl* ptree_new_variable_decl(ParserState* s, char* name, DataTypeRecord* type) {
  VariableDecl* r = ptree_record<VariableDecl>(s, PTREE_TAG_VARIABLE_DECL);
  r->name = name;
  r->type = type;
  return r;
}

// The type of groups depends on kind: a list of group names for 2, a table reference naming the
// procedure for 3. Readers must test kind before casting it.
extern "C" GrantRecord* ptree_new_grant(ParserState* s, uint8_t kind, uint8_t authorities, void* groups,
                                        ListNode* passwords, ListNode* grantees) {
  GrantRecord* r = ptree_record<GrantRecord>(s, PTREE_TAG_GRANT);
  r->kind = kind;
  r->authorities = authorities;
  r->groups = groups;
  r->passwords = passwords;
  r->grantees = grantees;
  return r;
}

// Takes no passwords argument; that field keeps the null of the cleared record, and it still has a
// place in the layout below.
extern "C" RevokeRecord* ptree_new_revoke(ParserState* s, uint8_t kind, uint8_t authorities, void* groups,
                                          ListNode* grantees) {
  RevokeRecord* r = ptree_record<RevokeRecord>(s, PTREE_TAG_REVOKE);
  r->kind = kind;
  r->authorities = authorities;
  r->groups = groups;
  r->grantees = grantees;
  return r;
}

extern "C" LockRecord* ptree_new_lock(ParserState* s, TableRefNode* table, uint16_t mode) {
  LockRecord* r = ptree_record<LockRecord>(s, PTREE_TAG_LOCK);
  r->object = 1;
  r->table = table;
  r->mode = mode;
  return r;
}

// Besides building the record, this links it into the parser state, so calling it twice for one
// CALL would list that CALL twice.
extern "C" CallRecord* ptree_new_call(ParserState* s, TableRefNode* procedure, CallArgument* arguments,
                                      void* target) {
  CallRecord* r = ptree_record<CallRecord>(s, PTREE_TAG_CALL);
  r->procedure = procedure;
  r->arguments = arguments;
  r->result_target = target;
  // The list keeps source order: after calls A, B and C, s->calls is A, A leads to B and B to C.
  // The walk to the tail stops at a null next_call, which the new record has only because its
  // memory was cleared.
  if (!s->calls) {
    s->calls = r;
  } else {
    CallRecord* tail = static_cast<CallRecord*>(s->calls);
    while (tail->next_call) tail = tail->next_call;
    tail->next_call = r;
  }
  return r;
}

extern "C" CallArgument* ptree_new_call_argument(ParserState* s, char* name, void* expression) {
  CallArgument* r = ptree_record<CallArgument>(s, PTREE_TAG_CALL_ARGUMENT);
  r->name = name;
  r->expression = expression;
  return r;
}

extern "C" LoadRecord* ptree_new_load(ParserState* s, TableRefNode* table, NameNode* file, LoadOption* options) {
  LoadRecord* r = ptree_record<LoadRecord>(s, PTREE_TAG_LOAD);
  r->table = table;
  r->file = file;
  r->options = options;
  return r;
}

// UNLOAD shares the record, tag and layout of LOAD; nothing in the record gives the direction, so
// only the statement kind does.
extern "C" LoadRecord* ptree_new_unload(ParserState* s, TableRefNode* table, NameNode* file, LoadOption* options) {
  return ptree_new_load(s, table, file, options);
}

// For the ON/OFF options. The text pointer stays null, which matters because the layout lists it
// as a pointer for flags too.
extern "C" LoadOption* ptree_new_load_flag(ParserState* s, uint8_t option, uint16_t on) {
  LoadOption* r = ptree_record<LoadOption>(s, PTREE_TAG_LOAD_OPTION);
  r->option = option;
  r->on = on;
  return r;
}

// For options that carry a string node; on stays 0 here and does not mean that the option was
// turned off.
extern "C" LoadOption* ptree_new_load_text(ParserState* s, uint8_t option, void* text) {
  LoadOption* r = ptree_record<LoadOption>(s, PTREE_TAG_LOAD_OPTION);
  r->option = option;
  r->text = text;
  return r;
}

// Works through the generic list routine because next is the first field of LoadOption. Keep the
// returned head: for an empty list it is the option just added.
extern "C" LoadOption* ptree_append_option(LoadOption* options, LoadOption* option) {
  return static_cast<LoadOption*>(ptree_list_add(options, option));
}

// ---- Reload layouts ------------------------------------------------------------------------

#define L(type, field) (uint8_t)(2 + offsetof(type, field))
namespace {
// Each layout holds the byte positions of a record's pointers, counted from two bytes before its
// first field, and ends with 0xFF. With 4-byte pointers DELETE gives 2, 6, 10, 14; the quantifier
// is a number and is left out. A pointer field added to a record must be added here too, or it
// would keep its old address after relocation.
const uint8_t layout_delete[] = {L(DeleteRecord, table), L(DeleteRecord, from), L(DeleteRecord, where),
                                 L(DeleteRecord, cursor), 0xFF};
const uint8_t layout_assignment[] = {L(AssignmentRecord, next), L(AssignmentRecord, column),
                                     L(AssignmentRecord, expression), 0xFF};
const uint8_t layout_update[] = {L(UpdateRecord, tables), L(UpdateRecord, from),   L(UpdateRecord, set),
                                 L(UpdateRecord, where),  L(UpdateRecord, cursor), L(UpdateRecord, order_by),
                                 0xFF};
const uint8_t layout_insert[] = {L(InsertRecord, table), L(InsertRecord, columns),  L(InsertRecord, values),
                                 L(InsertRecord, query), L(InsertRecord, order_by), 0xFF};
const uint8_t layout_view[] = {L(ViewRecord, view), L(ViewRecord, columns), L(ViewRecord, query), 0xFF};
// Interned names are pointers into the heap as well, so they are listed like nodes; mode is not.
const uint8_t layout_transaction[] = {L(TransactionRecord, name), 0xFF};
const uint8_t layout_validate[] = {L(ValidateRecord, table), 0xFF};
const uint8_t layout_option_name[] = {L(OptionNameRecord, word), L(OptionNameRecord, user), 0xFF};
const uint8_t layout_option[] = {L(OptionRecord, name), L(OptionRecord, value), 0xFF};
// The two 8-bit fields come first, so groups lies at offset 2 and the list reads 4, 8, 12. This
// holds only while the structs stay packed.
const uint8_t layout_grant[] = {L(GrantRecord, groups), L(GrantRecord, passwords), L(GrantRecord, grantees), 0xFF};
const uint8_t layout_revoke[] = {L(RevokeRecord, groups), L(RevokeRecord, passwords), L(RevokeRecord, grantees),
                                 0xFF};
const uint8_t layout_lock[] = {L(LockRecord, table), 0xFF};
const uint8_t layout_call_argument[] = {L(CallArgument, next), L(CallArgument, name), L(CallArgument, expression),
                                        0xFF};
const uint8_t layout_call[] = {L(CallRecord, procedure), L(CallRecord, arguments), L(CallRecord, result_target),
                               L(CallRecord, next_call), 0xFF};
// The one-byte option between the pointers puts text at offset 5, so the entries are 2 and 7:
// relocation has to cope with unaligned pointers.
const uint8_t layout_load_option[] = {L(LoadOption, next), L(LoadOption, text), 0xFF};
const uint8_t layout_variable_decl[] = {L(VariableDecl, name), L(VariableDecl, type), 0xFF};
const uint8_t layout_load[] = {L(LoadRecord, table), L(LoadRecord, file), L(LoadRecord, options), 0xFF};
}  // namespace
#undef L

// Null means that the tag is not one of the statement records; the registration below relies on
// this to skip it.
extern "C" const uint8_t* ptree_statement_layout(uint8_t tag) {
  switch (tag) {
    case PTREE_TAG_DELETE: return layout_delete;
    case PTREE_TAG_ASSIGNMENT: return layout_assignment;
    case PTREE_TAG_UPDATE: return layout_update;
    case PTREE_TAG_INSERT: return layout_insert;
    case PTREE_TAG_VIEW: return layout_view;
    case PTREE_TAG_TRANSACTION: return layout_transaction;
    case PTREE_TAG_VALIDATE: return layout_validate;
    case PTREE_TAG_OPTION_NAME: return layout_option_name;
    case PTREE_TAG_OPTION: return layout_option;
    case PTREE_TAG_GRANT: return layout_grant;
    case PTREE_TAG_REVOKE: return layout_revoke;
    case PTREE_TAG_LOCK: return layout_lock;
    case PTREE_TAG_CALL_ARGUMENT: return layout_call_argument;
    case PTREE_TAG_CALL: return layout_call;
    case PTREE_TAG_LOAD_OPTION: return layout_load_option;
    case PTREE_TAG_VARIABLE_DECL: return layout_variable_decl;
    case PTREE_TAG_LOAD: return layout_load;
    default: return nullptr;
  }
}

// The relocation layouts of the statement records' tags.
static const int ptree_statement_layouts = [] {
  // The counter is an int because a uint8_t would wrap from 255 to 0 and the loop would not end.
  // Tags without a layout here are left untouched, so other sources can register theirs in any
  // order.
  for (int tag = 0; tag < 256; tag++)
    if (const uint8_t* layout = ptree_statement_layout((uint8_t)tag))
      mem_set_tag_layout((uint8_t)tag, layout, nullptr);
  return 0;
}();
