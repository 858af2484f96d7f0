// Declared temporary tables: elements, foreign keys and the definition.
#include "engine/sql/temptable.h"

#include <stddef.h>

#include "engine/values/collation.h"
#include "engine/sql/parser.h"
#include "engine/base/memheap.h"
#include "engine/base/olangmsg.h"

namespace {

// Builds the definition of a declared temporary table from the bottom up. Columns and table
// constraints start as elements, the constraint functions fill them in, and ptree_new_table_def
// sorts their contents into the column, key and check lists of one definition.
// ptree_new_temp_table then adds the table name and the flags. Foreign keys report a needed
// trigger format through temp_table_flags in the parser state, so they must be built before that
// last step. The end of the code registers where these records hold pointers.
constexpr uint16_t NODE_AND = 7;

// Reads the kind at once, so node must not be null. An AND stays bare, which lets a chain grow
// flat: a third condition c joined to (a) AND (b) gives (a) AND (b) AND (c).
void* tt_parenthesise(ParserState* s, void* node) {
  uint16_t kind = static_cast<ParseNode*>(node)->kind;
  return kind == NODE_AND || kind == NODE_PARENTHESES ? node : ptree_new_unary(s, NODE_PARENTHESES, node);
}

// Names are matched with the collation's comparison, not byte by byte, so whether case matters
// depends on the collation. Only columns already added to the definition are found.
bool tt_column_defined(const TableDefinition* d, const char* name) {
  for (const TableElement* e = d->columns; e; e = e->next)
    if (coll_compare(e->column, name) == 0) return true;
  return false;
}

void tt_check_list(ParserState* s, const TableDefinition* d, const ListNode* list) {
  for (; list; list = list->next) ptree_check_columns(s, d, list->item);
}

}  // namespace

// A lone condition comes back unchanged and gets its parentheses only when a second one arrives.
// Once a is set, b must not be null.
extern "C" void* ptree_and(ParserState* s, void* a, void* b) {
  if (!a) return b;
  return ptree_new_binary(s, NODE_AND, tt_parenthesise(s, a), tt_parenthesise(s, b));
}

// The column name is what marks an element as a column; later functions test it to tell a column
// from a table constraint.
extern "C" TableElement* ptree_new_column_element(ParserState* s, char* column, DataTypeRecord* type) {
  TableElement* e = ptree_record<TableElement>(s, PTREE_TAG_TABLE_ELEMENT);
  e->column = column;
  e->type = type;
  return e;
}

extern "C" TableElement* ptree_new_table_element(ParserState* s) {
  return ptree_record<TableElement>(s, PTREE_TAG_TABLE_ELEMENT);
}

// The flag, not the value pointer, records that DEFAULT was given, so a repeat is noticed whatever
// the first value was.
extern "C" TableElement* ptree_column_default(ParserState* s, TableElement* e, void* value) {
  if (e->flags & ELEMENT_DEFAULT) parse_syntax_error(s, nullptr);
  e->default_value = value;
  e->flags |= ELEMENT_DEFAULT;
  return e;
}

extern "C" TableElement* ptree_column_not_null(TableElement* e) {
  e->flags |= ELEMENT_NOT_NULL;
  return e;
}

// Several CHECKs on one element end up as a single condition, since e->check is null only before
// the first.
extern "C" TableElement* ptree_add_check(ParserState* s, TableElement* e, void* condition) {
  e->check = ptree_and(s, e->check, condition);
  return e;
}

// On a column the columns argument is ignored and replaced by a list of that one column. On a
// table constraint the given list is stored and no NOT NULL flag is set.
extern "C" TableElement* ptree_new_unique(ParserState* s, TableElement* e, ListNode* columns) {
  if (e->column) {
    if (e->unique || e->primary_key) parse_syntax_error(s, nullptr);
    columns = ptree_list_add_item(s, nullptr, e->column);
    e->flags |= ELEMENT_NOT_NULL;
  }
  e->unique = columns;
  return e;
}

extern "C" TableElement* ptree_new_primary_key(ParserState* s, TableElement* e, ListNode* columns) {
  // As with UNIQUE, either constraint already present on the column is refused, so UNIQUE PRIMARY
  // KEY fails in both orders.
  if (e->column) {
    if (e->unique || e->primary_key) parse_syntax_error(s, nullptr);
    columns = ptree_list_add_item(s, nullptr, e->column);
    e->flags |= ELEMENT_NOT_NULL;
  }
  e->primary_key = columns;
  return e;
}

extern "C" TableElement* ptree_add_foreign_key(TableElement* e, ForeignKey* key) {
  e->foreign_keys = static_cast<ForeignKey*>(ptree_list_add(e->foreign_keys, key));
  return e;
}

extern "C" KeyPairing* ptree_new_key_pairing(ParserState* s, char* local, char* referenced) {
  KeyPairing* p = ptree_record<KeyPairing>(s, PTREE_TAG_KEY_PAIRING);
  p->local = local;
  p->referenced = referenced;
  return p;
}

// For local (a, b) and referenced (x, y) the result is a-x, b-y; without a referenced list it is
// a-null, b-null. An empty local list without referenced columns gives null.
extern "C" KeyPairing* ptree_new_fk_pairing(ParserState* s, ListNode* local, ListNode* referenced) {
  if (referenced && ptree_list_length(local) != ptree_list_length(referenced)) {
    char text[60] = "";
    lang_format_message(LANG_FK_LENGTHS, text, sizeof text, nullptr, 0);
    parse_syntax_error(s, text);
  }
  KeyPairing* out = nullptr;
  for (; local; local = local->next) {
    char* other = referenced ? static_cast<char*>(referenced->item) : nullptr;
    out = static_cast<KeyPairing*>(ptree_list_add(out, ptree_new_key_pairing(s, static_cast<char*>(local->item), other)));
    // The length check above keeps this list from running out before the local one.
    if (referenced) referenced = referenced->next;
  }
  return out;
}

extern "C" ForeignKey* ptree_new_fk(ParserState* s, char* role, TableRefNode* table, KeyPairing* pairings,
                                    uint16_t flags, uint16_t match_full, uint16_t actions) {
  if (match_full) parse_fail(s, STATUS_MATCH_RESTRICTION, "match restriction");
  // An action needs the trigger format of the database; the statement's
  // execution checks the authority and brings the format up to date.
  if (actions != ((FK_NO_ACTION << 8) | FK_NO_ACTION)) s->temp_table_flags |= TABLE_DEF_NEEDS_TRIGGER_FORMAT;
  ForeignKey* k = ptree_record<ForeignKey>(s, PTREE_TAG_FOREIGN_KEY);
  k->role = role;
  k->table = table;
  k->pairings = pairings;
  k->flags = flags;
  // The update action is the high byte. ON DELETE CASCADE alone arrives as 4 << 8 | 0 = 0x0400,
  // giving update 4 (not written) and delete 0; as it differs from 0x0404, the trigger format flag
  // was set above.
  k->update_action = (uint8_t)(actions >> 8);
  k->delete_action = (uint8_t)actions;
  return k;
}

// Walks the condition recursively, picking the operands by node kind because the slots differ in
// number and type. A kind added to the parser passes unchecked until it gets a case here.
extern "C" void ptree_check_columns(ParserState* s, const TableDefinition* d, const void* condition) {
  const ParseNode* n = static_cast<const ParseNode*>(condition);
  // Lets callers pass optional operands without testing them.
  if (!n) return;
  switch (n->kind) {
    case NODE_COLUMN_REF: {
      const ColumnRefNode* c = static_cast<const ColumnRefNode*>(condition);
      if (c->column && !tt_column_defined(d, c->column)) parse_fail(s, STATUS_CHECK_COLUMN, c->column);
      return;
    }
    case 30:
      parse_syntax_error(s, "distinct");
    case 0: case 1: case 2: case 3: case 4: case 7: case 8: case 9: case 10: case 11: case 12: case 13:
    case 14: case 29:
      ptree_check_columns(s, d, n->operand[0]);
      ptree_check_columns(s, d, n->operand[1]);
      return;
    // The second operand is a ListNode list here, not a node, so it must not go into the plain
    // recursion.
    case 19:
      ptree_check_columns(s, d, n->operand[0]);
      tt_check_list(s, d, static_cast<const ListNode*>(n->operand[1]));
      return;
    case 20: case 21: case 32:
      ptree_check_columns(s, d, n->operand[0]);
      ptree_check_columns(s, d, n->operand[1]);
      ptree_check_columns(s, d, n->operand[2]);
      return;
    case 5: case 15: case 23: case 25: case 26: case 27: case 28:
      ptree_check_columns(s, d, n->operand[0]);
      return;
    case NODE_FUNCTION_CALL:
      tt_check_list(s, d, static_cast<const FunctionCallNode*>(condition)->arguments);
      return;
    default:
      return;  // subqueries, constants and the rest are accepted unexamined
  }
}

extern "C" TableDefinition* ptree_new_table_def(ParserState* s, ListNode* elements) {
  TableDefinition* d = ptree_record<TableDefinition>(s, PTREE_TAG_TABLE_DEFINITION);
  for (ListNode* l = elements; l; l = l->next) {
    TableElement* e = static_cast<TableElement*>(l->item);
    // The column is added before its own CHECK is examined below, so a CHECK may name its own
    // column and earlier ones. For a INT CHECK (a < b), b INT it fails on b; as a table constraint
    // after both columns it passes.
    if (e->column) d->columns = static_cast<TableElement*>(ptree_list_add(d->columns, e));
    // The whole column list becomes one item, which keeps UNIQUE (a, b) apart from UNIQUE (a),
    // UNIQUE (b).
    if (e->unique) d->uniques = ptree_list_add_item(s, d->uniques, e->unique);
    if (e->primary_key) {
      // Catches a second key across elements, such as one on a column and one as a table
      // constraint.
      if (d->primary_key) parse_syntax_error(s, "primary key");
      d->primary_key = e->primary_key;
    }
    for (ForeignKey* k = e->foreign_keys; k;) {
      // Read first, because appending the key to the definition's list reuses the same link.
      ForeignKey* next = k->next;
      // Copied here rather than when the key is attached, so a NOT NULL written after REFERENCES
      // counts too.
      if (e->flags & ELEMENT_NOT_NULL) k->flags |= FK_NOT_NULL;
      d->foreign_keys = static_cast<ForeignKey*>(ptree_list_add(d->foreign_keys, k));
      k = next;
    }
    if (e->check) {
      ptree_check_columns(s, d, e->check);
      d->check = ptree_and(s, d->check, e->check);
    }
  }
  return d;
}

extern "C" TableDefinition* ptree_new_temp_table(ParserState* s, TableDefinition* d, TableRefNode* table,
                                                 uint16_t on_commit) {
  d->table = table;
  // Assigns the flags afresh. With ON COMMIT DELETE ROWS and a foreign key action the result is 1
  // | 2 | 4 = 7; with neither it is 1.
  d->flags = (uint16_t)(TABLE_DEF_TEMPORARY | (on_commit ? TABLE_DEF_DELETE_ROWS : 0) | s->temp_table_flags);
  return d;
}

// ---- Reload layouts ------------------------------------------------------------------------

#define L(type, field) (uint8_t)(2 + offsetof(type, field))
namespace {
// Pointer positions counted from two bytes before the record, ended by 0xFF: 2, 6, 10 for a
// pairing. They must follow the structs in the header; flags and actions are numbers and are left
// out.
const uint8_t layout_key_pairing[] = {L(KeyPairing, next), L(KeyPairing, local), L(KeyPairing, referenced), 0xFF};
const uint8_t layout_foreign_key[] = {L(ForeignKey, next), L(ForeignKey, role), L(ForeignKey, table),
                                      L(ForeignKey, pairings), 0xFF};
const uint8_t layout_table_element[] = {L(TableElement, next),          L(TableElement, column),
                                        L(TableElement, type),          L(TableElement, foreign_keys),
                                        L(TableElement, check),         L(TableElement, default_value),
                                        L(TableElement, unique),        L(TableElement, primary_key), 0xFF};
const uint8_t layout_table_definition[] = {L(TableDefinition, table),       L(TableDefinition, reserved),
                                           L(TableDefinition, columns),     L(TableDefinition, uniques),
                                           L(TableDefinition, primary_key), L(TableDefinition, foreign_keys),
                                           L(TableDefinition, check),       0xFF};
}  // namespace
#undef L

extern "C" const uint8_t* ptree_table_def_layout(uint8_t tag) {
  switch (tag) {
    case PTREE_TAG_KEY_PAIRING: return layout_key_pairing;
    case PTREE_TAG_FOREIGN_KEY: return layout_foreign_key;
    case PTREE_TAG_TABLE_ELEMENT: return layout_table_element;
    case PTREE_TAG_TABLE_DEFINITION: return layout_table_definition;
    default: return nullptr;
  }
}

// The relocation layouts of the table definitions' tags.
static const int ptree_table_def_layouts = [] {
  // Runs during static initialisation; an int counter is needed to get past tag 255, and tags with
  // a null layout are skipped.
  for (int tag = 0; tag < 256; tag++)
    if (const uint8_t* layout = ptree_table_def_layout((uint8_t)tag))
      mem_set_tag_layout((uint8_t)tag, layout, nullptr);
  return 0;
}();
