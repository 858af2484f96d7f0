// Statement records of procedure bodies, and the procedure record.
#include "engine/sql/procstmt.h"

#include <stddef.h>

#include "engine/values/collation.h"
#include "engine/sql/parser.h"
#include "engine/base/memheap.h"

namespace {

// Builds the tree records of procedure and trigger bodies during a parse, and describes their
// pointer fields for relocation. Constructors take parts that are already built, so a body grows
// from the inside out, and the list helpers return the list that the caller must keep. Trigger
// parsing shares state through s->trigger_correlation: ptree_new_referencing sets it,
// ptree_note_correlation_use adds columns to it and ptree_new_trigger stores it, so they must run
// in that order. Errors go through parse_syntax_error, which unwinds instead of returning. At
// start-up the layouts are registered by tag.
constexpr uint8_t PROC_KIND_FOR = 47;
// Tells ptree_set_statement_line that the node may be cast to CompoundRecord, so a statement made
// with this kind must carry such a record or null.
constexpr uint8_t PROC_KIND_COMPOUND = 33;

}  // namespace

extern "C" StatementRecord* ptree_new_procedure_statement(ParserState* s, uint8_t kind, void* node) {
  StatementRecord* r = ptree_record<StatementRecord>(s, PTREE_TAG_STATEMENT);
  r->kind = kind;
  r->node = node;
  // Provisional: parse_statement has already read a lookahead token when it reduces a rule, so the
  // scanner's counter may be past the line where the statement began. ptree_set_statement_line
  // puts in the real one.
  r->line = s->line_counter;
  return r;
}

// Returns its argument so that the call can be nested in an expression, as ptree_new_trigger does.
extern "C" StatementRecord* ptree_set_statement_line(StatementRecord* statement, uint16_t line) {
  statement->line = line;
  // A compound statement begins where its statement does (its BEGIN, or the
  // label written before it).
  if (statement->kind == PROC_KIND_COMPOUND && statement->node)
    static_cast<CompoundRecord*>(statement->node)->line = line;
  return statement;
}

// The result must replace the caller's list, since an empty list has no head until the first
// statement is added.
extern "C" StatementRecord* ptree_append_statement(StatementRecord* list, StatementRecord* statement) {
  return static_cast<StatementRecord*>(ptree_list_add(list, statement));
}

// Compares pointers, not text: equal names match only when both labels point to the same string. A
// missing end label passes, even after a begin label; an end label without a begin label fails,
// because it differs from null. On failure parse_fail clears token_length, so parse_text reports
// chars_read itself as the error position.
extern "C" void ptree_check_end_label(ParserState* s, const char* begin, const char* end) {
  if (end && end != begin) parse_syntax_error(s, end);
}

extern "C" CompoundRecord* ptree_new_compound(ParserState* s, char* begin_label, char* end_label, uint16_t atomic,
                                              ListNode* declarations, StatementRecord* statements,
                                              ListNode* handlers, uint16_t line) {
  // Comes first because a mismatch unwinds and nothing after it runs. ptree_new_for passes null
  // for both labels, which passes here.
  ptree_check_end_label(s, begin_label, end_label);
  CompoundRecord* r = ptree_record<CompoundRecord>(s, PTREE_TAG_COMPOUND);
  r->begin_label = begin_label;
  r->end_label = end_label;
  r->atomic = atomic;
  r->declarations = declarations;
  r->statements = statements;
  r->handlers = handlers;
  r->line = line;
  return r;
}

// Serves the leading IF and the ELSEIF parts alike. next_elseif and else_list are not set here;
// ptree_finish_if fills them on the leading record.
extern "C" IfRecord* ptree_new_if(ParserState* s, void* condition, StatementRecord* then_list) {
  IfRecord* r = ptree_record<IfRecord>(s, PTREE_TAG_IF);
  r->condition = condition;
  r->then_list = then_list;
  return r;
}

// The list helper is given no link offset. next_elseif is the first field of IfRecord, as next is
// in WhenPart and CorrelationColumn, and should stay there.
extern "C" IfRecord* ptree_add_elseif(IfRecord* chain, IfRecord* part) {
  return static_cast<IfRecord*>(ptree_list_add(chain, part));
}

// The ELSE list hangs on the leading record, not on the last ELSEIF. For IF a THEN x ELSEIF b THEN
// y ELSE z, the first record holds a, x and z, and its next_elseif leads to a record holding b and
// y.
extern "C" IfRecord* ptree_finish_if(IfRecord* first, IfRecord* elseifs, StatementRecord* else_list) {
  first->next_elseif = elseifs;
  first->else_list = else_list;
  return first;
}

extern "C" LoopRecord* ptree_new_loop(ParserState* s, char* begin_label, void* condition,
                                      StatementRecord* statements, char* end_label) {
  ptree_check_end_label(s, begin_label, end_label);
  LoopRecord* r = ptree_record<LoopRecord>(s, PTREE_TAG_LOOP);
  r->begin_label = begin_label;
  r->condition = condition;
  r->statements = statements;
  r->end_label = end_label;
  return r;
}

extern "C" CaseRecord* ptree_new_case(ParserState* s, void* expression, WhenPart* when_parts,
                                      StatementRecord* else_list) {
  CaseRecord* r = ptree_record<CaseRecord>(s, PTREE_TAG_CASE);
  // The same expression node is used for both operands and is stored again in r->expression, so
  // three pointers lead to one node. A change made through one of them shows through the others.
  r->comparison = ptree_new_binary(s, 9, expression, expression);
  r->expression = expression;
  r->when_parts = when_parts;
  r->else_list = else_list;
  return r;
}

extern "C" WhenPart* ptree_add_when(ParserState* s, WhenPart* parts, void* constant, StatementRecord* statements) {
  WhenPart* w = ptree_record<WhenPart>(s, PTREE_TAG_WHEN_PART);
  w->constant = constant;
  w->statements = statements;
  return static_cast<WhenPart*>(ptree_list_add(parts, w));
}

extern "C" OpenRecord* ptree_new_open(ParserState* s, char* cursor, uint16_t hold, int16_t isolation) {
  OpenRecord* r = ptree_record<OpenRecord>(s, PTREE_TAG_OPEN);
  r->cursor = cursor;
  r->hold = hold;
  r->isolation = isolation;
  return r;
}

extern "C" FetchRecord* ptree_new_fetch_orientation(ParserState* s, int32_t count, uint8_t relative) {
  FetchRecord* r = ptree_record<FetchRecord>(s, PTREE_TAG_FETCH);
  r->count = count;
  r->relative = relative;
  return r;
}

// A position given as an expression leaves count at 0; the value comes from position instead.
extern "C" FetchRecord* ptree_new_fetch_position(ParserState* s, void* position, uint8_t relative) {
  FetchRecord* r = ptree_new_fetch_orientation(s, 0, relative);
  r->position = position;
  return r;
}

extern "C" FetchRecord* ptree_fill_fetch(ParserState* s, FetchRecord* orientation, char* cursor,
                                         ListNode* variables, uint16_t for_update) {
  // Without a written orientation the fetch becomes count 1, relative 1, that is, one row forward.
  // A written orientation was parsed earlier and its record is completed in place, keeping its
  // count, position and relative.
  FetchRecord* r = orientation ? orientation : ptree_new_fetch_orientation(s, 1, 1);
  r->cursor = cursor;
  r->variables = variables;
  r->for_update = for_update;
  return r;
}

extern "C" DeclarationRecord* ptree_new_declaration(ParserState* s, void* record, uint8_t declaration_class) {
  DeclarationRecord* r = ptree_record<DeclarationRecord>(s, PTREE_TAG_DECLARATION);
  r->record = record;
  r->line = s->line_counter;
  r->declaration_class = declaration_class;
  return r;
}

extern "C" CursorDecl* ptree_new_cursor_source(ParserState* s, void* source, uint8_t source_kind) {
  CursorDecl* r = ptree_record<CursorDecl>(s, PTREE_TAG_CURSOR_DECL);
  r->source = source;
  r->source_kind = source_kind;
  return r;
}

// Second step after ptree_new_cursor_source, which knows only the source. It must run before
// ptree_new_for, which copies the name out of the declaration.
extern "C" CursorDecl* ptree_fill_cursor_declaration(CursorDecl* declaration, char* name, uint16_t scroll) {
  declaration->name = name;
  declaration->scroll = scroll;
  return declaration;
}

extern "C" ExceptionDecl* ptree_new_exception_decl(ParserState* s, char* name, NameNode* sqlstate) {
  ExceptionDecl* r = ptree_record<ExceptionDecl>(s, PTREE_TAG_EXCEPTION_DECL);
  r->name = name;
  r->sqlstate = sqlstate;
  return r;
}

extern "C" HandlerRecord* ptree_new_handler(ParserState* s, ListNode* names, StatementRecord* statements) {
  HandlerRecord* r = ptree_record<HandlerRecord>(s, PTREE_TAG_HANDLER);
  r->names = names;
  r->statements = statements;
  return r;
}

// Wraps the loop in a compound so that its cursor is declared like one in a written BEGIN block.
// The compound has one declaration of class 1, one statement of kind 47, no labels and no
// handlers.
extern "C" CompoundRecord* ptree_new_for(ParserState* s, char* name, CursorDecl* cursor,
                                         StatementRecord* statements) {
  ForRecord* f = ptree_record<ForRecord>(s, PTREE_TAG_FOR);
  f->loop_name = name;
  // The name is copied at this moment, so the cursor must be non-null and already named. A later
  // change to cursor->name would not reach the FOR record.
  f->cursor_name = cursor->name;
  f->cursor = cursor;
  f->statements = statements;
  // The declaration and f->cursor point to the same CursorDecl; there is no second copy.
  ListNode* declarations = ptree_list_add_item(s, nullptr, ptree_new_declaration(s, cursor, 1));
  StatementRecord* body = ptree_new_procedure_statement(s, PROC_KIND_FOR, f);
  return ptree_new_compound(s, nullptr, nullptr, 0, declarations, body, nullptr, s->line_counter);
}

// The labels go on the enclosing compound, not on the FOR record. They are checked here because
// ptree_new_compound saw only nulls when the loop was built.
extern "C" CompoundRecord* ptree_label_for(ParserState* s, CompoundRecord* loop, char* begin_label,
                                           char* end_label) {
  ptree_check_end_label(s, begin_label, end_label);
  loop->begin_label = begin_label;
  loop->end_label = end_label;
  return loop;
}

extern "C" ParamColumnDef* ptree_new_column_def(ParserState* s, char* name, DataTypeRecord* type, void* default_value,
                                           uint8_t column_class, uint8_t mode) {
  ParamColumnDef* r = ptree_record<ParamColumnDef>(s, PTREE_TAG_COLUMN_DEF);
  r->name = name;
  r->type = type;
  r->default_value = default_value;
  r->column_class = column_class;
  r->mode = mode;
  return r;
}

extern "C" ProcedureRecord* ptree_new_procedure(ParserState* s, TableRefNode* name, ParamColumnDef* parameters,
                                                ParamColumnDef* result_columns, StatementRecord* body, uint16_t flags) {
  ProcedureRecord* r = ptree_record<ProcedureRecord>(s, PTREE_TAG_PROCEDURE);
  r->name = name;
  r->parameters = parameters;
  r->result_columns = result_columns;
  r->body = body;
  r->flags = flags;
  return r;
}

// Puts the function's value at the head of the parameter list: for f(a, b) the result is f, a, b,
// and without parameters it is f alone. Class 4 marks the function value and mode 2 makes it OUT.
// The name is the function node's own string, not a copy.
extern "C" ParamColumnDef* ptree_function_value(ParserState* s, TableRefNode* function, DataTypeRecord* type,
                                                ParamColumnDef* parameters) {
  ParamColumnDef* value = ptree_new_column_def(s, function->table, type, nullptr, 4, 2);
  value->next = parameters;
  return value;
}

extern "C" TriggerCorrelation* ptree_new_referencing(ParserState* s, char* old_name, char* new_name) {
  TriggerCorrelation* r = ptree_record<TriggerCorrelation>(s, PTREE_TAG_CORRELATION);
  r->old_name = old_name;
  r->new_name = new_name;
  // From here on qualified columns are matched against these names and UPDATE(column) is accepted.
  // The column sets fill up later through this same pointer, so the record must start with both
  // sets null.
  s->trigger_correlation = r;
  return r;
}

namespace {
// Adds a column to one set unless it is there already. Like the label check it compares pointers,
// so a name counts as a repeat only when it is the same string.
void proc_add_correlation_column(ParserState* s, CorrelationColumn** set, char* column) {
  for (CorrelationColumn* c = *set; c; c = c->next)
    if (c->column == column) return;
  // Allocated from the root's heap, so the entry lives as long as the statement tree and needs no
  // free of its own.
  CorrelationColumn* c =
      static_cast<CorrelationColumn*>(mem_alloc(s->root, PTREE_TAG_CORRELATION_COLUMN, sizeof(CorrelationColumn)));
  c->column = column;
  *set = static_cast<CorrelationColumn*>(ptree_list_add(*set, c));
}
}  // namespace

// Does nothing for an unqualified column or when no REFERENCING has been parsed. With OLD AS o NEW
// AS n, reading o.price twice and n.price once leaves one price entry in each set.
extern "C" void ptree_note_correlation_use(ParserState* s, const char* qualifier, char* column) {
  TriggerCorrelation* r = static_cast<TriggerCorrelation*>(s->trigger_correlation);
  if (!r || !qualifier || !column) return;
  // Qualifiers are compared by collation, unlike the column names. The two tests are independent,
  // so a qualifier matching both names puts the column in both sets.
  if (r->old_name && coll_compare(qualifier, r->old_name) == 0) proc_add_correlation_column(s, &r->old_columns, column);
  if (r->new_name && coll_compare(qualifier, r->new_name) == 0) proc_add_correlation_column(s, &r->new_columns, column);
}

extern "C" ParseNode* ptree_new_update_test(ParserState* s, char* column) {
  // parse_text starts with a zeroed state, so this pointer stays null until ptree_new_referencing
  // has run.
  if (!s->trigger_correlation) parse_syntax_error(s, nullptr);
  return ptree_new_unary(s, 22, ptree_new_column_ref(s, nullptr, column));
}

extern "C" TriggerRecord* ptree_new_trigger(ParserState* s, TableRefNode* name, TableRefNode* table, void* when,
                                            ListNode* update_columns, StatementRecord* body, uint8_t timing,
                                            uint8_t event, uint8_t granularity, uint16_t order) {
  TriggerRecord* r = ptree_record<TriggerRecord>(s, PTREE_TAG_TRIGGER);
  r->name = name;
  r->table = table;
  r->when = when;
  r->update_columns = update_columns;
  // Null when the trigger has no REFERENCING. Otherwise it is the shared record, with the columns
  // collected while the body was parsed.
  r->correlation = static_cast<TriggerCorrelation*>(s->trigger_correlation);
  // The IF takes over the line of the body's first statement, so body must not be null when there
  // is a condition. The condition is then reachable twice, through r->when and through the IF
  // record.
  r->body = when ? ptree_set_statement_line(ptree_new_procedure_statement(s, 34, ptree_new_if(s, when, body)), body->line)
                 : body;
  r->timing = timing;
  r->event = event;
  r->granularity = granularity;
  r->order = order;
  return r;
}

// ---- Reload layouts ------------------------------------------------------------------------

#define L(type, field) (uint8_t)(2 + offsetof(type, field))
namespace {
// Each entry is a pointer field's offset plus 2, and 0xFF ends the list. With 4-byte pointers and
// packed fields this gives 2, 6, 12, 16, 20: the step from 6 to 12 passes over the 16-bit atomic,
// and line is left out as a plain value. A pointer added to a record must be added to its layout
// too, or relocation will not know of it.
const uint8_t layout_compound[] = {L(CompoundRecord, begin_label), L(CompoundRecord, end_label),
                                   L(CompoundRecord, declarations), L(CompoundRecord, statements),
                                   L(CompoundRecord, handlers), 0xFF};
const uint8_t layout_if[] = {L(IfRecord, next_elseif), L(IfRecord, condition), L(IfRecord, then_list),
                             L(IfRecord, else_list), 0xFF};
const uint8_t layout_loop[] = {L(LoopRecord, begin_label), L(LoopRecord, condition), L(LoopRecord, statements),
                               L(LoopRecord, end_label), 0xFF};
const uint8_t layout_when_part[] = {L(WhenPart, next), L(WhenPart, constant), L(WhenPart, statements), 0xFF};
const uint8_t layout_case[] = {L(CaseRecord, comparison), L(CaseRecord, expression), L(CaseRecord, when_parts),
                               L(CaseRecord, else_list), 0xFF};
// hold and isolation are plain numbers, so the cursor name is the one entry.
const uint8_t layout_open[] = {L(OpenRecord, cursor), 0xFF};
// Gives 2, 6, 14: the 32-bit count at entry 10 is skipped because treating it as a pointer would
// corrupt it.
const uint8_t layout_fetch[] = {L(FetchRecord, cursor), L(FetchRecord, variables), L(FetchRecord, position), 0xFF};
const uint8_t layout_declaration[] = {L(DeclarationRecord, record), 0xFF};
const uint8_t layout_cursor_decl[] = {L(CursorDecl, source), L(CursorDecl, name), 0xFF};
const uint8_t layout_exception_decl[] = {L(ExceptionDecl, name), L(ExceptionDecl, sqlstate), 0xFF};
const uint8_t layout_handler[] = {L(HandlerRecord, names), L(HandlerRecord, statements), 0xFF};
// The cursor declaration is also reached from the compound's declaration list, so two fields in
// different records refer to it, and both are listed.
const uint8_t layout_for[] = {L(ForRecord, loop_name), L(ForRecord, cursor_name), L(ForRecord, cursor),
                              L(ForRecord, statements), 0xFF};
// Parameter and result column: next, name, data type, default.
const uint8_t layout_column_def[] = {2, 6, 10, 14, 0xFF};
const uint8_t layout_correlation[] = {L(TriggerCorrelation, old_name), L(TriggerCorrelation, new_name),
                                      L(TriggerCorrelation, old_columns), L(TriggerCorrelation, new_columns), 0xFF};
const uint8_t layout_correlation_column[] = {L(CorrelationColumn, next), L(CorrelationColumn, column), 0xFF};
// The entries run from 2 to 22 in steps of 4. The one-byte codes and order follow the last pointer
// and are not listed.
const uint8_t layout_trigger[] = {L(TriggerRecord, name),           L(TriggerRecord, table),
                                  L(TriggerRecord, when),           L(TriggerRecord, update_columns),
                                  L(TriggerRecord, correlation),    L(TriggerRecord, body), 0xFF};
const uint8_t layout_procedure[] = {L(ProcedureRecord, name), L(ProcedureRecord, parameters),
                                    L(ProcedureRecord, result_columns), L(ProcedureRecord, body), 0xFF};
}  // namespace
#undef L

// Maps a tag to its layout. Two of these tags with the same value would not compile, since case
// labels must differ. A new record type needs a case here to be registered below.
extern "C" const uint8_t* ptree_body_layout(uint8_t tag) {
  switch (tag) {
    case PTREE_TAG_COMPOUND: return layout_compound;
    case PTREE_TAG_IF: return layout_if;
    case PTREE_TAG_LOOP: return layout_loop;
    case PTREE_TAG_WHEN_PART: return layout_when_part;
    case PTREE_TAG_CASE: return layout_case;
    case PTREE_TAG_OPEN: return layout_open;
    case PTREE_TAG_FETCH: return layout_fetch;
    case PTREE_TAG_DECLARATION: return layout_declaration;
    case PTREE_TAG_CURSOR_DECL: return layout_cursor_decl;
    case PTREE_TAG_EXCEPTION_DECL: return layout_exception_decl;
    case PTREE_TAG_HANDLER: return layout_handler;
    case PTREE_TAG_FOR: return layout_for;
    case PTREE_TAG_COLUMN_DEF: return layout_column_def;
    case PTREE_TAG_CORRELATION: return layout_correlation;
    case PTREE_TAG_CORRELATION_COLUMN: return layout_correlation_column;
    case PTREE_TAG_TRIGGER: return layout_trigger;
    case PTREE_TAG_PROCEDURE: return layout_procedure;
    // Null makes the registration loop pass over the tag, leaving alone tags that are not handled
    // here, PTREE_TAG_STATEMENT among them.
    default: return nullptr;
  }
}

// The relocation layouts of the procedure and trigger bodies' tags.
static const int ptree_body_layouts = [] {
  // Runs during static initialization; the constant exists to trigger it. The counter is an int
  // because a uint8_t would wrap from 255 to 0 and never end the loop. Initialization order
  // between source files is not fixed, so mem_set_tag_layout must not depend on another file's
  // dynamic initialization.
  for (int tag = 0; tag < 256; tag++)
    if (const uint8_t* layout = ptree_body_layout((uint8_t)tag))
      mem_set_tag_layout((uint8_t)tag, layout, nullptr);
  return 0;
}();
