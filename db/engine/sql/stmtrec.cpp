// Statement records of the top-level statements.
#include "engine/sql/stmtrec.h"

#include "engine/sql/parser.h"
#include "engine/storage/memheap.h"
#include "utils/etc/olangmsg.h"

namespace {

constexpr uint8_t PTREE_TAG_VARIABLE_DECL = 50;

}  // namespace

extern "C" DeleteRecord* ptree_new_delete(ParserState* s, TableRefNode* table, void* from, void* where,
                                          void* cursor, uint16_t quantifier) {
  DeleteRecord* r = ptree_record<DeleteRecord>(s);
  r->table = table;
  r->from = from;
  r->where = where;
  r->cursor = cursor;
  r->quantifier = quantifier;
  return r;
}

extern "C" UpdateRecord* ptree_new_update(ParserState* s, void* tables, void* from, AssignmentRecord* set,
                                          void* where, void* cursor, OrderItem* order_by, uint16_t quantifier) {
  UpdateRecord* r = ptree_record<UpdateRecord>(s);
  r->tables = tables;
  r->from = from;
  r->set = set;
  r->where = where;
  r->cursor = cursor;
  r->order_by = order_by;
  r->quantifier = quantifier;
  return r;
}

extern "C" AssignmentRecord* ptree_new_assignment(ParserState* s, ColumnRefNode* column, void* expression) {
  AssignmentRecord* r = ptree_record<AssignmentRecord>(s);
  r->column = column;
  r->expression = expression;
  return r;
}

extern "C" InsertRecord* ptree_new_insert(ParserState* s, TableRefNode* table, ListNode* columns,
                                          ListNode* values, void* query, OrderItem* order_by) {
  InsertRecord* r = ptree_record<InsertRecord>(s);
  r->table = table;
  r->columns = columns;
  r->values = values;
  r->query = query ? ptree_new_ordered_query(s, query, order_by) : nullptr;
  r->order_by = order_by;
  return r;
}

extern "C" ViewRecord* ptree_new_view(ParserState* s, TableRefNode* view, ListNode* columns, void* query,
                                      uint16_t flags) {
  if (s->root->host_parameters) {
    char text[40] = "";
    lang_format_message(LANG_VIEW_HOST_PARAMETERS, text, sizeof text, nullptr, 0);
    parse_syntax_error(s, text);
  }
  ViewRecord* r = ptree_record<ViewRecord>(s);
  r->view = view;
  r->columns = columns;
  r->query = query;
  r->flags = flags;
  return r;
}

extern "C" TransactionRecord* ptree_new_transaction(ParserState* s, char* name, uint16_t mode) {
  TransactionRecord* r = ptree_record<TransactionRecord>(s);
  r->name = name;
  r->mode = mode;
  return r;
}

extern "C" ValidateRecord* ptree_new_validate(ParserState* s, TableRefNode* table) {
  ValidateRecord* r = ptree_record<ValidateRecord>(s);
  r->table = table;
  return r;
}

extern "C" OptionNameRecord* ptree_new_option_name(ParserState* s, char* word, char* user) {
  OptionNameRecord* r = ptree_record<OptionNameRecord>(s);
  r->word = word;
  r->user = user;
  return r;
}

extern "C" void* ptree_option_text_value(ParserState* s, const char* text) {
  return ptree_name_header(ptree_intern_name(s->root, NAME_KIND_STRING, text, -1));
}

extern "C" OptionRecord* ptree_new_set_option(ParserState* s, uint16_t temporary, OptionNameRecord* name,
                                              void* value) {
  OptionRecord* r = ptree_record<OptionRecord>(s);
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

extern "C" GrantRecord* ptree_new_grant(ParserState* s, uint8_t kind, uint8_t authorities, void* groups,
                                        ListNode* passwords, ListNode* grantees) {
  GrantRecord* r = ptree_record<GrantRecord>(s);
  r->kind = kind;
  r->authorities = authorities;
  r->groups = groups;
  r->passwords = passwords;
  r->grantees = grantees;
  return r;
}

extern "C" RevokeRecord* ptree_new_revoke(ParserState* s, uint8_t kind, uint8_t authorities, void* groups,
                                          ListNode* grantees) {
  RevokeRecord* r = ptree_record<RevokeRecord>(s);
  r->kind = kind;
  r->authorities = authorities;
  r->groups = groups;
  r->grantees = grantees;
  return r;
}

extern "C" LockRecord* ptree_new_lock(ParserState* s, TableRefNode* table, uint16_t mode) {
  LockRecord* r = ptree_record<LockRecord>(s);
  r->object = 1;
  r->table = table;
  r->mode = mode;
  return r;
}

extern "C" CallRecord* ptree_new_call(ParserState* s, TableRefNode* procedure, CallArgument* arguments,
                                      void* target) {
  CallRecord* r = ptree_record<CallRecord>(s);
  r->procedure = procedure;
  r->arguments = arguments;
  r->result_target = target;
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
  CallArgument* r = ptree_record<CallArgument>(s);
  r->name = name;
  r->expression = expression;
  return r;
}

extern "C" LoadRecord* ptree_new_load(ParserState* s, TableRefNode* table, NameNode* file, LoadOption* options) {
  LoadRecord* r = ptree_record<LoadRecord>(s);
  r->table = table;
  r->file = file;
  r->options = options;
  return r;
}

extern "C" LoadRecord* ptree_new_unload(ParserState* s, TableRefNode* table, NameNode* file, LoadOption* options) {
  return ptree_new_load(s, table, file, options);
}

extern "C" LoadOption* ptree_new_load_flag(ParserState* s, uint8_t option, uint16_t on) {
  LoadOption* r = ptree_record<LoadOption>(s);
  r->option = option;
  r->on = on;
  return r;
}

extern "C" LoadOption* ptree_new_load_text(ParserState* s, uint8_t option, void* text) {
  LoadOption* r = ptree_record<LoadOption>(s);
  r->option = option;
  r->text = text;
  return r;
}

extern "C" LoadOption* ptree_append_option(LoadOption* options, LoadOption* option) {
  return static_cast<LoadOption*>(ptree_list_add(options, option));
}
