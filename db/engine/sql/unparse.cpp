// The unparser: parse trees back into SQL text (see unparse.h).
#include "engine/sql/unparse.h"

#include <stdio.h>
#include <string.h>

#include "engine/values/decimals.h"
#include "engine/values/strtypes.h"
#include "engine/base/typeops.h"
#include "engine/base/task.h"
#include "engine/sql/keywords.h"
#include "engine/storage/dbfile.h"
#include "engine/sql/procstmt.h"
#include "engine/base/status.h"
#include "engine/sql/stmtrec.h"
#include "engine/base/memheap.h"

namespace {

// Nodes of different types share their first four bytes: a 16-bit kind and then a 16-bit line.
// These accessors read them through a plain pointer, which lets the writers below choose a case
// before they cast to the real type. A node type that is to pass through unparse_node must keep
// this beginning.
uint16_t up_kind(const void* node) { return *static_cast<const uint16_t*>(node); }
uint16_t up_line(const void* node) { return static_cast<const uint16_t*>(node)[1]; }
const ParseNode* up_parse(const void* node) { return static_cast<const ParseNode*>(node); }
// Valid just for nodes laid out as ParseNode. Names, table and column references and other nodes
// with their own struct have to be cast to that struct instead.
void* up_operand(const void* node, int i) { return up_parse(node)->operand[i]; }

// ---- Writing characters --------------------------------------------------------------

void up_write_raw(UnparseContext* u, uint8_t c) {
  longval_write_chunk(&u->builder, &c, 1);
  u->last = c;
}

// Ignores the blank flag, unlike unparse_put_word, and so suits text whose spacing the caller has
// settled. Going through unparse_put_char still brings the pending line end and the indentation.
void up_put_text(UnparseContext* u, const char* text) {
  while (*text) unparse_put_char(u, (uint8_t)*text++);
}

// Writes raw bytes, since unparse_put_char would add indentation before the line end. Clearing
// line_end_pending first means that a line end written for another reason also settles the one
// that was owed. output_line must move here, because unparse_goto_line compares it with the source
// lines.
void up_line_end(UnparseContext* u) {
  u->line_end_pending = 0;
  if (u->flags & UNPARSE_FLAG_CRLF) up_write_raw(u, '\r');
  up_write_raw(u, '\n');
  u->column = 0;
  u->output_line++;
}

// ---- Comments ---------------------------------------------------------------------------

CommentRecord* up_first_comment(StatementRecord* owner) {
  return owner && owner->comments ? owner->comments->next : nullptr;
}

// Returns true when the comment was written as a line comment (the line
// must end after it).
bool up_write_comment(UnparseContext* u, const CommentRecord* c) {
  // An indent level counts as one column although it takes two blanks, so column exceeds indent
  // once there is text on the line. A comment that starts a line gets no extra blank.
  if (u->column > u->indent) unparse_put_char(u, ' ');
  // Transact SQL writes every comment as a block; inside an Orlenz-only
  // section (itself a block comment) a comment is written as a line comment
  // so that it does not end the section.
  uint8_t kind = c->kind;
  // The choice depends on orlenz_depth and not on the stored kind, so a block comment inside a
  // section is split into dash comments, one per line.
  if (u->dialect == UNPARSE_TRANSACT) kind = u->orlenz_depth ? COMMENT_DASHES : COMMENT_BLOCK;
  static const char* const opening[] = {"--", "%", "//", "/*"};
  up_put_text(u, opening[kind <= COMMENT_BLOCK ? kind : COMMENT_BLOCK]);
  for (const char* p = c->text; *p; p++) {
    if (*p == '\n') {
      if (kind == COMMENT_BLOCK) {
        // The line end is counted in output_line, so a block comment over three lines moves the
        // output on by two lines and unparse_goto_line has that much less to add.
        up_line_end(u);
        continue;
      }
      // A line comment cannot hold a line end: the rest goes on as another.
      up_line_end(u);
      up_put_text(u, opening[kind]);
      continue;
    }
    // A line comment written as a block must not end it early.
    if (kind == COMMENT_BLOCK && p[0] == '*' && p[1] == '/') {
      unparse_put_char(u, '*');
      unparse_put_char(u, ' ');
      continue;
    }
    unparse_put_char(u, (uint8_t)*p);
  }
  if (kind != COMMENT_BLOCK) return true;
  up_put_text(u, "*/");
  return false;
}

// Writes the stored comments that began on the current output line or
// before, on the way to the target line; a comment over several lines may
// reach the target, and those that begin there follow its words, so they
// wait.  True when the last one written needs a line end after it.
bool up_write_comments_due(UnparseContext* u, uint16_t target) {
  bool line_comment = false;
  while (u->next_comment && u->next_comment->first_line <= u->output_line &&
         (u->output_line < target || u->next_comment->first_line < target)) {
    CommentRecord* c = u->next_comment;
    // The owner's pointer marks the last comment of the ring. Without this test the first comment
    // would be written again after it.
    u->next_comment = c == u->comment_owner->comments ? nullptr : c->next;
    line_comment = up_write_comment(u, c);
  }
  return line_comment;
}

// ---- Orlenz-only sections -----------------------------------------------------------------

void up_fresh_line(UnparseContext* u) {
  if (u->column > 0) up_line_end(u);
}

// Decides by statement kind whether unparse_statement wraps the text as Orlenz-only. The list says
// nothing about whether there is a text at all: kinds 0 and 8, for example, have no case in
// up_statement_body and end in an error there. A new kind needs a decision in both places.
bool up_has_no_transact_form(const StatementRecord* s) {
  switch (s->kind) {
    case 0: case 8: case 14: case 20: case 22: case 25: case 26: case 27: case 30: case 32: case 44:
    case 47: case 48: case 49: case 50: case 51: case 60: case 61: case 62: case 63: case 64:
      return true;
    case 1:
      return s->node != nullptr;
    default:
      return false;
  }
}

// Counts nested sections so that the block comment is opened once; a second opening would not nest
// in SQL. The dialect stays Transact inside, and the depth is what makes up_write_comment choose
// dashes. Clearing the blank flag lets the first word start at the left edge.
void up_enter_orlenz_only(UnparseContext* u) {
  if (u->orlenz_depth++ == 0) {
    up_fresh_line(u);
    up_put_text(u, "/* Orlenz only");
    up_line_end(u);
    u->flags &= (uint16_t)~UNPARSE_FLAG_BLANK;
  }
}

// Closes the block with the outermost section. The end mark goes on a fresh line because a dash
// comment before it would swallow it, and the blank flag is set so that a following word keeps its
// distance.
void up_leave_orlenz_only(UnparseContext* u) {
  if (--u->orlenz_depth == 0) {
    up_fresh_line(u);
    up_put_text(u, "*/");
    u->flags |= UNPARSE_FLAG_BLANK;
  }
}

// ---- Names and lists ----------------------------------------------------------------------

bool up_in_list(const ListNode* list, const char* name) {
  for (; list; list = list->next)
    if (list->item && ptree_compare_names(static_cast<const char*>(list->item), name) == 0) return true;
  return false;
}

// '@' and the name, unless it starts with '@' or '#' (inside the quotes
// when it needs them).
void up_put_at_name(UnparseContext* u, const char* name) {
  if (name[0] == '@' || name[0] == '#') {
    unparse_put_name(u, name);
    return;
  }
  // Whether quotes are needed is asked for the bare name, and the @ then goes inside them: "my
  // var" becomes "@my var" in quotes. The parts are written character by character because they
  // form one word, so the blank flag has to be handled here.
  bool quoted = lex_needs_quotes(name) != 0;
  if (u->flags & UNPARSE_FLAG_BLANK) unparse_put_char(u, ' ');
  if (quoted) unparse_put_char(u, '"');
  unparse_put_char(u, '@');
  if (quoted) {
    unparse_put_escaped(u, '"', name, (uint32_t)strlen(name));
    unparse_put_char(u, '"');
  } else {
    up_put_text(u, name);
  }
  u->flags |= UNPARSE_FLAG_BLANK;
}

// with_lines moves the output to the line stored with each list entry, as names have no line of
// their own in the list. INTO variables and INSERT columns use it; the name lists of a grant do
// not.
void up_put_name_list(UnparseContext* u, const ListNode* list, bool with_lines) {
  for (const ListNode* l = list; l; l = l->next) {
    if (l != list) unparse_put_punct(u, ",");
    unparse_put_name(u, static_cast<const char*>(l->item));
    if (with_lines) unparse_goto_line(u, l->line);
  }
}

// Writes a,b,c without blanks, since the comma cancels them. An empty list writes nothing; line
// moves come from the nodes themselves.
void up_put_expression_list(UnparseContext* u, const ListNode* list) {
  for (const ListNode* l = list; l; l = l->next) {
    if (l != list) unparse_put_punct(u, ",");
    unparse_node(u, l->item);
  }
}

// Accepts a table reference and nothing else, since callers cast to it without looking. The line
// move comes last because a node's line is that of the token after it.
void up_put_table(UnparseContext* u, const TableRefNode* t) {
  if (!t || t->kind != NODE_TABLE_REF) unparse_error();
  if (t->owner) {
    unparse_put_name(u, t->owner);
    unparse_put_punct(u, ".");
  }
  unparse_put_name(u, t->table);
  if (t->correlation) {
    unparse_put_word(u, "as");
    unparse_put_name(u, t->correlation);
  }
  unparse_goto_line(u, t->line);
}

void up_put_column(UnparseContext* u, const ColumnRefNode* c) {
  if (c->qualifier) {
    unparse_put_name(u, c->qualifier);
    unparse_put_punct(u, ".");
  }
  // A reference without a column stands for the star, so t.* is a qualifier with no column. A bare
  // name goes through unparse_put_variable, because it may be a variable that needs an @ in
  // Transact SQL; a qualified one cannot be that.
  if (!c->column) {
    unparse_put_punct(u, "*");
  } else if (c->qualifier) {
    unparse_put_name(u, c->column);
  } else {
    unparse_put_variable(u, c->column);
  }
}

// ---- Queries and tables ---------------------------------------------------------------------

bool up_is_query(const void* node) {
  if (!node) return false;
  switch (up_kind(node)) {
    case NODE_SELECT: case 36: case 37:
      return true;
    case NODE_PARENTHESES:
      return up_is_query(up_operand(node, 0));
    default:
      return false;
  }
}

// Kind 38 is the comma list and 39 to 48 are the joins, so the comma list counts as a join here.
bool up_is_join(const void* node) { return up_kind(node) >= 38 && up_kind(node) <= 48; }

void up_query_expression(UnparseContext* u, void* query);

void up_subquery(UnparseContext* u, void* query) {
  unparse_put_punct(u, "(");
  up_query_expression(u, query);
  // Written as a word so that a word before it gets its blank; this is the source of texts like
  // "from u )".
  unparse_put_word(u, ")");
}

void up_from(UnparseContext* u, void* tables);

// A table expression in parentheses where the tree would not read back
// without them (a comma list on the left of a join, a join or comma list on
// the right of one).
void up_from_operand(UnparseContext* u, void* tables, bool parenthesise) {
  if (!parenthesise) {
    up_from(u, tables);
    return;
  }
  unparse_put_punct(u, "(");
  up_from(u, tables);
  unparse_put_word(u, ")");
}

void up_from(UnparseContext* u, void* tables) {
  if (!tables) unparse_error();
  // The depth is shared with unparse_node and up_query_expression, since the three call each
  // other. It is not lowered on an error, because the context is given up then.
  if (++u->depth > UNPARSE_DEPTH_LIMIT) unparse_error();
  uint16_t kind = up_kind(tables);
  if (kind == NODE_TABLE_REF) {
    up_put_table(u, static_cast<TableRefNode*>(tables));
  } else if (kind == 38) {
    up_from(u, up_operand(tables, 0));
    unparse_put_punct(u, ",");
    // A comma list reads from left to right, so just a list on the right needs parentheses: t,(u,v
    // ). A join on the right binds tighter than the comma and stands without them.
    up_from_operand(u, up_operand(tables, 1), up_kind(up_operand(tables, 1)) == 38);
  } else if (kind >= 39 && kind <= 48) {
    up_from_operand(u, up_operand(tables, 0), up_kind(up_operand(tables, 0)) == 38);
    if (kind == 39) {
      unparse_put_word(u, "cross");
    } else {
      // Kinds 40 to 48 are three groups of three: inner, left and right, each plain, natural and
      // key. Kind 47 gives (47-40)%3 = 1 and lies above 45, hence natural right outer join.
      uint16_t k = (uint16_t)((kind - 40) % 3);
      if (k == 1) unparse_put_word(u, "natural");
      if (k == 2) unparse_put_word(u, "key");
      if (kind >= 43 && kind <= 45) {
        unparse_put_word(u, "left");
        unparse_put_word(u, "outer");
      } else if (kind >= 46) {
        unparse_put_word(u, "right");
        unparse_put_word(u, "outer");
      }
    }
    unparse_put_word(u, "join");
    // Any join on the right is put in parentheses, while a join on the left is not: joins group to
    // the left, so t join u join v reads back as the same tree.
    up_from_operand(u, up_operand(tables, 1), up_is_join(up_operand(tables, 1)));
    // A cross join takes no condition, so its operand 2 is not looked at.
    if (kind != 39 && up_operand(tables, 2)) {
      unparse_put_word(u, "on");
      unparse_node(u, up_operand(tables, 2));
    }
  } else {
    unparse_error();
  }
  unparse_goto_line(u, up_line(tables));
  u->depth--;
}

// Writes a query without parentheses of its own; those come from the tree or from up_subquery.
// Kind 36 is union and 37 union all. Both sides are written bare, so the grouping of a union on
// the right relies on its parentheses node.
void up_query_expression(UnparseContext* u, void* query) {
  if (!query) unparse_error();
  if (++u->depth > UNPARSE_DEPTH_LIMIT) unparse_error();
  switch (up_kind(query)) {
    case NODE_SELECT:
      unparse_query_specification(u, static_cast<SelectNode*>(query));
      break;
    case 36: case 37:
      up_query_expression(u, up_operand(query, 0));
      unparse_put_word(u, "union");
      if (up_kind(query) == 37) unparse_put_word(u, "all");
      up_query_expression(u, up_operand(query, 1));
      break;
    case NODE_PARENTHESES:
      up_subquery(u, up_operand(query, 0));
      break;
    default:
      unparse_error();
  }
  // A select has already moved to its line before its first word, as its line is that of the token
  // after SELECT. The other forms move after their text.
  if (up_kind(query) != NODE_SELECT) unparse_goto_line(u, up_line(query));
  u->depth--;
}

void up_order_by(UnparseContext* u, const OrderItem* items) {
  if (!items) return;
  unparse_put_word(u, "order");
  unparse_put_word(u, "by");
  // The direction is written for each item, so order by a comes back as order by a asc. A value
  // other than 1 or 2 is refused, since leaving out the word would hide a damaged tree.
  for (const OrderItem* i = items; i; i = i->next) {
    if (i != items) unparse_put_punct(u, ",");
    unparse_node(u, i->expression);
    if (i->direction == 1) {
      unparse_put_word(u, "asc");
    } else if (i->direction == 2) {
      unparse_put_word(u, "desc");
    } else {
      unparse_error();
    }
  }
}

// ---- Expressions ------------------------------------------------------------------------------

const char* up_comparison(uint16_t kind) {
  static const char* const text[] = {"=", "<>", ">", ">=", "<=", "<"};
  // Valid for kinds 9 to 14 alone; kind 12 takes entry 3, which is >=. The caller's case list
  // keeps other kinds out.
  return text[kind - 9];
}

// The predicates whose NOT stands inside them. The tree holds a separate NOT node above, which
// unparse_node folds in here through negated, giving a not in(3 ) and b is not null instead of a
// leading not.
void up_predicate_with_not(UnparseContext* u, void* node, bool negated) {
  uint16_t kind = up_kind(node);
  switch (kind) {
    case 19:
      unparse_node(u, up_operand(node, 0));
      if (negated) unparse_put_word(u, "not");
      unparse_put_word(u, "in");
      unparse_put_punct(u, "(");
      up_put_expression_list(u, static_cast<ListNode*>(up_operand(node, 1)));
      unparse_put_word(u, ")");
      break;
    case 20:
      unparse_node(u, up_operand(node, 0));
      if (negated) unparse_put_word(u, "not");
      unparse_put_word(u, "like");
      unparse_node(u, up_operand(node, 1));
      if (up_operand(node, 2)) {
        unparse_put_word(u, "escape");
        unparse_node(u, up_operand(node, 2));
      }
      break;
    case 21:
      unparse_node(u, up_operand(node, 0));
      if (negated) unparse_put_word(u, "not");
      unparse_put_word(u, "between");
      unparse_node(u, up_operand(node, 1));
      // This and belongs to between and is written here; it has no node of its own in the tree.
      unparse_put_word(u, "and");
      unparse_node(u, up_operand(node, 2));
      break;
    case 25:
      unparse_node(u, up_operand(node, 0));
      unparse_put_word(u, "is");
      if (negated) unparse_put_word(u, "not");
      unparse_put_word(u, "null");
      break;
    default:
      unparse_error();
  }
}

void up_function_call(UnparseContext* u, const FunctionCallNode* f) {
  // The name goes through unparse_put_name, so a function named like a keyword is quoted, as in
  // "left"(a,2 ).
  unparse_put_name(u, f->name);
  unparse_put_punct(u, "(");
  // A missing argument list is the star form, as in count(*).
  if (!f->arguments) {
    unparse_put_punct(u, "*");
  } else {
    up_put_expression_list(u, f->arguments);
  }
  unparse_put_word(u, ")");
}

void up_if_expression(UnparseContext* u, void* node) {
  unparse_put_word(u, "if");
  unparse_node(u, up_operand(node, 0));
  unparse_put_word(u, "then");
  // The deeper indent shows up just when the branch moves to a new line, as indentation is written
  // with the first character of a line. It is lowered again before else, which therefore lines up
  // with the enclosing clause.
  u->indent++;
  unparse_node(u, up_operand(node, 1));
  u->indent--;
  if (void* otherwise = up_operand(node, 2)) {
    unparse_put_word(u, "else");
    u->indent++;
    unparse_node(u, otherwise);
    u->indent--;
  }
  unparse_put_word(u, "endif");
}

void up_cast(UnparseContext* u, void* node) {
  const DataTypeRecord* type = static_cast<const DataTypeRecord*>(up_operand(node, 1));
  // convert takes the type before the expression and cast the expression before the type, so the
  // two branches differ in order as well as in words.
  if (u->dialect == UNPARSE_TRANSACT) {
    unparse_put_word(u, "convert");
    unparse_put_punct(u, "(");
    unparse_put_datatype(u, type);
    unparse_put_punct(u, ",");
    unparse_node(u, up_operand(node, 0));
  } else {
    unparse_put_word(u, "cast");
    unparse_put_punct(u, "(");
    unparse_node(u, up_operand(node, 0));
    unparse_put_word(u, "as");
    unparse_put_datatype(u, type);
  }
  unparse_put_word(u, ")");
}

void up_string(UnparseContext* u, const NameNode* s) {
  if (up_kind(s) == NAME_KIND_STRING) {
    unparse_put_quoted(u, '\'', s->text, s->length);
    return;
  }
  // A long string: every piece between one pair of quotes.
  if (u->flags & UNPARSE_FLAG_BLANK) unparse_put_char(u, ' ');
  unparse_put_char(u, '\'');
  // The pieces are linked through left. Each is escaped by its stored length, and quotes are
  // written just around the whole, as a pair per piece would make several literals of it.
  for (const NameNode* p = s; p; p = p->left) unparse_put_escaped(u, '\'', p->text, p->length);
  unparse_put_char(u, '\'');
  u->flags |= UNPARSE_FLAG_BLANK;
}

// The colon and the name form a single word, so the blank is placed by hand. A parameter without a
// name is written as :? so that the colon form is kept.
void up_host_parameter(UnparseContext* u, const HostParameterNode* h) {
  if (u->flags & UNPARSE_FLAG_BLANK) unparse_put_char(u, ' ');
  unparse_put_char(u, ':');
  up_put_text(u, h->name ? h->name : "?");
  u->flags |= UNPARSE_FLAG_BLANK;
}

// ---- Statements ---------------------------------------------------------------------------------

// A cursor of WHERE CURRENT OF: a host parameter of the statement, or a name.
void up_cursor(UnparseContext* u, StatementRecord* root, void* cursor) {
  unparse_put_word(u, "where");
  unparse_put_word(u, "current");
  unparse_put_word(u, "of");
  bool parameter = false;
  if (root) {
    // The cursor pointer is either a host parameter node or the text of a name, and nothing in the
    // field tells which. With a root at hand it is looked up by address among the statement's host
    // parameters.
    for (ListNode* l = root->host_parameters; l && !parameter; l = l->next) parameter = l->item == cursor;
  } else {
    // A statement of a procedure body: a name is the text of a kind-49 name node.
    const NameNode* h = ptree_name_header(static_cast<const char*>(cursor));
    parameter = !(h->kind == NAME_KIND_IDENTIFIER && h->length == strlen(static_cast<const char*>(cursor)));
  }
  if (parameter) {
    unparse_node(u, cursor);
  } else {
    unparse_put_name(u, static_cast<const char*>(cursor));
  }
}

// Values other than 2 and 4 write nothing, which is how select all loses its word.
void up_quantifier(UnparseContext* u, uint16_t quantifier) {
  if (quantifier == 2) unparse_put_word(u, "distinct");
  if (quantifier == 4) unparse_put_word(u, "first");
}

// A clause: its keyword and its condition or tables, when it has them.
void up_condition_clause(UnparseContext* u, const char* keyword, void* condition) {
  if (!condition) return;
  unparse_put_word(u, keyword);
  unparse_node(u, condition);
}

void up_from_clause(UnparseContext* u, void* tables) {
  if (!tables) return;
  unparse_put_word(u, "from");
  up_from(u, tables);
}

// WHERE CURRENT OF a cursor, or WHERE and the condition.
void up_where_or_cursor(UnparseContext* u, StatementRecord* root, void* cursor, void* where) {
  if (cursor) {
    up_cursor(u, root, cursor);
  } else {
    up_condition_clause(u, "where", where);
  }
}

// The grant's statement root: passwords are written as the placeholder.
void up_grant(UnparseContext* u, const GrantRecord* g, bool grant) {
  unparse_put_word(u, grant ? "grant" : "revoke");
  // Kind 3 is the execute grant, in which groups holds the procedure's table reference. In the
  // other kinds the same field is a list of group names, so the kind must be tested before either
  // cast.
  if (g->kind == 3) {
    unparse_put_word(u, "execute");
    unparse_put_word(u, "on");
    up_put_table(u, static_cast<const TableRefNode*>(g->groups));
  } else {
    static const struct {
      uint8_t bit;
      const char* text;
    } authorities[] = {{2, "connect"},   {1, "dba"},    {4, "resource"},
                       {8, "schedule"}, {16, "group"}, {32, "membership"}};
    // The order of the table decides the order of the words, not the source: bits 2 and 1 together
    // give connect,dba. The comma after the last one cancels the blank, hence connect,to u.
    for (const auto& a : authorities)
      if (g->authorities & a.bit) {
        unparse_put_word(u, a.text);
        unparse_put_punct(u, ",");
      }
    if (g->groups) {
      unparse_put_word(u, "in");
      unparse_put_word(u, "group");
      up_put_name_list(u, static_cast<const ListNode*>(g->groups), false);
    }
  }
  unparse_put_word(u, grant ? "to" : "from");
  up_put_name_list(u, g->grantees, false);
  if (grant && g->kind != 3 && g->passwords) {
    unparse_put_word(u, "identified");
    unparse_put_word(u, "by");
    for (const ListNode* l = g->passwords; l; l = l->next) {
      if (l != g->passwords) unparse_put_punct(u, ",");
      // The stored password is not read at all; the list just supplies the count and the lines.
      // The text can therefore be shown or kept without giving a password away, but running it
      // again would set the placeholder.
      unparse_put_name(u, UNPARSE_PASSWORD_PLACEHOLDER);
      unparse_goto_line(u, l->line);
    }
  }
}

void up_load_options(UnparseContext* u, const LoadOption* options) {
  static const char* const names[] = {"quotes", "escapes", "strip", "format", "delimited", "order"};
  for (const LoadOption* o = options; o; o = o->next) {
    // Guards the name table, whose last index is 5. Options 3 and 4 carry a text node, the rest an
    // on or off.
    if (o->option > 5) unparse_error();
    unparse_put_word(u, names[o->option]);
    if (o->option == 4) unparse_put_word(u, "by");
    if (o->option == 3 || o->option == 4) {
      unparse_node(u, o->text);
    } else {
      unparse_put_word(u, o->on ? "on" : "off");
    }
  }
}

void up_select_statement(UnparseContext* u, const OrderedQuery* q) {
  up_query_expression(u, q->query);
  up_order_by(u, q->order_by);
}

void up_update(UnparseContext* u, StatementRecord* root, const UpdateRecord* r) {
  unparse_put_word(u, "update");
  up_quantifier(u, r->quantifier);
  up_from(u, r->tables);
  // Orlenz lists the further tables before SET, as in update t,u set a=u.b; Transact SQL puts them
  // into a FROM clause behind the assignments. Just one of the two places may write them.
  if (r->from && u->dialect == UNPARSE_ORLENZ) {
    unparse_put_punct(u, ",");
    up_from(u, r->from);
  }
  unparse_put_word(u, "set");
  for (const AssignmentRecord* a = r->set; a; a = a->next) {
    if (a != r->set) unparse_put_punct(u, ",");
    unparse_node(u, a->column);
    unparse_put_punct(u, "=");
    unparse_node(u, a->expression);
  }
  if (u->dialect == UNPARSE_TRANSACT) up_from_clause(u, r->from);
  up_where_or_cursor(u, root, r->cursor, r->where);
  up_order_by(u, r->order_by);
}

void up_delete(UnparseContext* u, StatementRecord* root, const DeleteRecord* r) {
  unparse_put_word(u, "delete");
  up_quantifier(u, r->quantifier);
  // The table is missing in delete where current of c, where the cursor settles it. A second table
  // list gives a second from: delete from t from t,u.
  if (r->table) {
    unparse_put_word(u, "from");
    up_put_table(u, r->table);
  }
  up_from_clause(u, r->from);
  up_where_or_cursor(u, root, r->cursor, r->where);
}

void up_insert(UnparseContext* u, const InsertRecord* r) {
  unparse_put_word(u, "insert");
  unparse_put_word(u, "into");
  up_put_table(u, r->table);
  if (r->columns) {
    unparse_put_punct(u, "(");
    up_put_name_list(u, r->columns, true);
    unparse_put_word(u, ")");
  }
  // A query and a value list exclude each other, and the query is written without parentheses,
  // with its order by.
  if (r->query) {
    up_select_statement(u, r->query);
    return;
  }
  unparse_put_word(u, "values");
  unparse_put_punct(u, "(");
  up_put_expression_list(u, r->values);
  unparse_put_word(u, ")");
}

void up_transaction_end(UnparseContext* u, StatementRecord* s) {
  const TransactionRecord* r = static_cast<const TransactionRecord*>(s->node);
  // Kind 18 is the rollback and 19 the commit. The second word follows the dialect in force, which
  // unparse_statement may have switched because of transaction_form.
  unparse_put_word(u, s->kind == 18 ? "rollback" : "commit");
  unparse_put_word(u, u->dialect == UNPARSE_TRANSACT ? "transaction" : "work");
  if (r && r->name) unparse_put_name(u, r->name);
}

void up_optional_name(UnparseContext* u, const void* name) {
  if (name) unparse_put_name(u, static_cast<const char*>(name));
}

// Writes a single statement by its kind, with the dialect and indent prepared by
// unparse_statement. Kinds without a case raise an error. A case that writes Orlenz words alone
// needs its kind in up_has_no_transact_form too, or those words would appear bare in a Transact
// text.
void up_statement_body(UnparseContext* u, StatementRecord* s) {
  void* node = s->node;
  bool transact = u->dialect == UNPARSE_TRANSACT;
  switch (s->kind) {
    case 6:
      // Passes the root and not s, because the host parameters are listed there and up_cursor
      // searches them. In a procedure run the root is null.
      up_delete(u, u->root, static_cast<DeleteRecord*>(node));
      break;
    case 12: case 13:
      up_grant(u, static_cast<GrantRecord*>(node), s->kind == 12);
      break;
    case 14: {
      const LockRecord* r = static_cast<const LockRecord*>(node);
      // Checked before the first word. The mode is later reduced to a choice between two words,
      // which would otherwise turn an unknown value into exclusive.
      if (r->mode != 1 && r->mode != 2) unparse_error();
      unparse_put_word(u, "lock");
      unparse_put_word(u, r->object == 2 ? "dbspace" : "table");
      up_put_table(u, r->table);
      unparse_put_word(u, "in");
      unparse_put_word(u, r->mode == 1 ? "share" : "exclusive");
      unparse_put_word(u, "mode");
      break;
    }
    case 15:
      up_insert(u, static_cast<InsertRecord*>(node));
      break;
    case 16:
      up_select_statement(u, static_cast<OrderedQuery*>(node));
      break;
    case 17:
      up_update(u, u->root, static_cast<UpdateRecord*>(node));
      break;
    case 18: case 19:
      up_transaction_end(u, s);
      break;
    case 21:
      if (transact) {
        unparse_put_word(u, "save");
        unparse_put_word(u, "transaction");
      } else {
        unparse_put_word(u, "savepoint");
      }
      up_optional_name(u, node);
      break;
    case 22:
      unparse_put_word(u, "release");
      unparse_put_word(u, "savepoint");
      up_optional_name(u, node);
      break;
    case 23:
      unparse_put_word(u, "rollback");
      if (transact) {
        unparse_put_word(u, "transaction");
      } else {
        unparse_put_word(u, "to");
        unparse_put_word(u, "savepoint");
      }
      up_optional_name(u, node);
      break;
    case 24:
      unparse_put_word(u, "checkpoint");
      break;
    case 61:
      unparse_put_word(u, "drop");
      unparse_put_word(u, "cache");
      break;
    case 62:
      unparse_put_word(u, "create");
      unparse_put_word(u, "statistics");
      break;
    case 60:
      unparse_put_word(u, "drop");
      unparse_put_word(u, "optimizer");
      unparse_put_word(u, "statistics");
      break;
    case 25:
      unparse_put_word(u, "validate");
      unparse_put_word(u, "table");
      up_put_table(u, static_cast<ValidateRecord*>(node)->table);
      break;
    case 27:
      unparse_put_word(u, "check");
      unparse_put_punct(u, "(");
      unparse_node(u, node);
      unparse_put_word(u, ")");
      break;
    // The Transact form puts an @ before the variable's name; the type follows in both.
    case 28: {
      const VariableDecl* d = static_cast<const VariableDecl*>(node);
      if (transact) {
        unparse_put_word(u, "declare");
        up_put_at_name(u, d->name);
      } else {
        unparse_put_word(u, "create");
        unparse_put_word(u, "variable");
        unparse_put_name(u, d->name);
      }
      unparse_put_datatype(u, d->type);
      break;
    }
    case 29: {
      const ColumnRefNode* target = static_cast<const ColumnRefNode*>(up_operand(node, 0));
      // Transact SQL assigns with select @v=1. The target is written here and not by unparse_node,
      // so that it gets its @ without having to be in the list of known variables.
      if (transact) {
        unparse_put_word(u, "select");
        if (target->qualifier) {
          unparse_put_name(u, target->qualifier);
          unparse_put_punct(u, ".");
        }
        up_put_at_name(u, target->column);
      } else {
        unparse_put_word(u, "set");
        unparse_node(u, up_operand(node, 0));
      }
      unparse_put_punct(u, "=");
      unparse_node(u, up_operand(node, 1));
      break;
    }
    case 30:
      unparse_put_word(u, "drop");
      unparse_put_word(u, "variable");
      unparse_put_name(u, static_cast<const char*>(node));
      break;
    case 31:
      unparse_put_word(u, "prepare");
      if (transact) {
        unparse_put_word(u, "transaction");
      } else {
        unparse_put_word(u, "to");
        unparse_put_word(u, "commit");
      }
      break;
    case 63: case 64: {
      const LoadRecord* r = static_cast<const LoadRecord*>(node);
      bool load = s->kind == 63;
      unparse_put_word(u, load ? "load" : "unload");
      // The direction words are mirrored: load into table ... from file, unload from table ... to
      // file.
      unparse_put_word(u, load ? "into" : "from");
      unparse_put_word(u, "table");
      up_put_table(u, r->table);
      unparse_put_word(u, load ? "from" : "to");
      unparse_node(u, r->file);
      up_load_options(u, r->options);
      break;
    }
    default:
      unparse_error();
  }
}

// ---- Running an unparse ---------------------------------------------------------------------------

typedef void (*UnparseCallback)(UnparseContext* u, void* argument);

// task_run_protected takes a function without arguments, so the callback and its context travel
// through up_running. The record lives on the stack of up_run_once and is valid just for that
// call.
struct UnparseRun {
  UnparseContext* context;
  UnparseCallback callback;
  void* argument;
};
UnparseRun* up_running;

void up_protected(void) { up_running->callback(up_running->context, up_running->argument); }

// Sets everything but the builder. unparse_run calls it again before a second pass, so a new field
// of the context needs its start value here, or the passes could differ in length. Line counting
// starts at 1, like the source lines.
void up_reset(UnparseContext* u) {
  u->column = 0;
  u->indent = 0;
  u->orlenz_depth = 0;
  u->output_line = 1;
  u->next_comment = nullptr;
  u->comment_owner = nullptr;
  u->flags = UNPARSE_FLAG_STATEMENT_FORM;
  u->dialect = UNPARSE_ORLENZ;
  u->variables = nullptr;
  u->parameters = nullptr;
  u->depth = 0;
  u->last = 0;
  u->root = nullptr;
  u->raise_pending = 0;
  u->line_end_pending = 0;
}

// Runs the callback into a new builder; an error releases the text and goes on unwinding.
void up_run_once(UnparseContext* u, UnparseCallback callback, void* argument, uint8_t* image, bool long_form) {
  UnparseRun run = {u, callback, argument};
  // The outer run is kept and put back before the error goes on, so that a run started inside
  // another one does not leave up_running pointing at a dead stack frame.
  UnparseRun* outer = up_running;
  up_running = &run;
  int32_t code = task_run_protected(up_protected);
  up_running = outer;
  longval_reader_close(&u->builder);
  if (code != 0) {
    // The two builders leave different things behind: a long value may own a chain of pages
    // besides its block, a short one is just the block. The block begins two bytes before the
    // image, hence the offset.
    if (long_form) {
      unparse_release_text(image);
    } else {
      mem_free(image - 2);
    }
    task_abort(code);
  }
}

// The first pass writes the short form and counts. If the text does not fit, that image is dropped
// and a second pass writes a long value of exactly the counted size. A callback may thus run twice
// and must give the same bytes both times, without using up its argument.
uint8_t* unparse_run(UnparseCallback callback, void* argument) {
  UnparseContext u;
  memset(&u, 0, sizeof u);
  up_reset(&u);
  uint8_t* image = longval_string_builder(&u.builder, nullptr);
  up_run_once(&u, callback, argument, image, false);
  uint32_t n = u.builder.position;
  if (n <= UNPARSE_SHORT_LIMIT) {
    // The short form is a length byte, the text and a closing zero. The zero is not part of the
    // length.
    image[0] = (uint8_t)n;
    image[1 + n] = 0;
    return image;
  }
  mem_free(image - 2);
  // A long value lives in the current database's work table.
  if (!db_current) unparse_error();
  up_reset(&u);
  image = longval_builder_open(&u.builder, n, nullptr);
  up_run_once(&u, callback, argument, image, true);
  return image;
}

void up_expression_callback(UnparseContext* u, void* node) { unparse_node(u, node); }

void up_check_callback(UnparseContext* u, void* condition) {
  // A condition has no statement record, so one is made up on the stack; kind 27 supplies the word
  // check and the parentheses. With the rest zero there is no line to move to and no change of
  // dialect.
  StatementRecord check;
  memset(&check, 0, sizeof check);
  check.kind = 27;
  check.node = condition;
  unparse_statement(u, &check);
}

struct DialectRun {
  StatementRecord* statement;
  int16_t orlenz;
};

// The full form of a run: dialect, comments, line ends and root all come from the statement. The
// other callbacks leave these as up_reset set them, so their texts are in Orlenz SQL and without
// comments.
void up_dialect_callback(UnparseContext* u, void* argument) {
  DialectRun* run = static_cast<DialectRun*>(argument);
  StatementRecord* s = run->statement;
  u->dialect = run->orlenz ? UNPARSE_ORLENZ : UNPARSE_TRANSACT;
  u->comment_owner = s;
  u->next_comment = up_first_comment(s);
  if (s->flags & 1) u->flags |= UNPARSE_FLAG_CRLF;
  u->root = s;
  unparse_statement(u, s);
  // Comments after the last node.
  while (u->next_comment) {
    // The highest 16-bit line serves as a target that no comment has to wait for. Comments further
    // down stay until the output line has caught up with them; the loop adds line ends until then.
    up_write_comments_due(u, 0xFFFF);
    if (!u->next_comment) break;
    if (u->builder.position > 0) {
      up_line_end(u);
    } else {
      u->output_line++;
    }
  }
}

// Leaves the root null, which tells up_cursor to decide by the name's header.
void up_procedure_callback(UnparseContext* u, void* statement) {
  unparse_statement(u, static_cast<StatementRecord*>(statement));
}

struct OptionRun {
  const char* name;
  const char* user;
  const char* value;
};

void up_option_callback(UnparseContext* u, void* argument) {
  const OptionRun* o = static_cast<const OptionRun*>(argument);
  unparse_put_word(u, "set");
  unparse_put_word(u, "option");
  if (o->user) {
    unparse_put_name(u, o->user);
    unparse_put_punct(u, ".");
  }
  unparse_put_name(u, o->name);
  unparse_put_punct(u, "=");
  // A null value becomes an empty string literal, since a SET OPTION without a value would need
  // another form.
  const char* value = o->value ? o->value : "";
  unparse_put_quoted(u, '\'', value, (uint32_t)strlen(value));
}

void up_qualified(UnparseContext* u, const char* owner, const char* name) {
  // An empty owner counts as none, so that no empty quoted name and dot come before the table.
  if (owner && *owner) {
    unparse_put_name(u, owner);
    unparse_put_punct(u, ".");
  }
  unparse_put_name(u, name ? name : "");
}

void up_key_column(UnparseContext* u, const char* correlation, const char* column) {
  unparse_put_name(u, correlation);
  unparse_put_punct(u, ".");
  unparse_put_name(u, column ? column : "");
}

// A new line of the trigger text: no blank before its first word.
void up_refaction_line(UnparseContext* u) {
  unparse_newline(u);
  u->flags &= (uint16_t)~UNPARSE_FLAG_BLANK;
}

void up_refaction_callback(UnparseContext* u, void* argument) {
  unparse_refaction_trigger(u, static_cast<const RefactionTexts*>(argument));
}

}  // namespace

// ---- Writers ----------------------------------------------------------------------------------------

extern "C" void unparse_put_char(UnparseContext* u, uint8_t c) {
  // The order matters: the owed line end sets column to 0, and the indentation is worked out from
  // that. Writing it this late means that a line comment at the very end of the text gets no line
  // end after it.
  if (u->line_end_pending) up_line_end(u);
  // Adds two blanks per missing level but raises column by one. At indent 2 a new line gets four
  // blanks, and the separator of the next word makes five.
  while (u->column < u->indent) {
    up_write_raw(u, ' ');
    up_write_raw(u, ' ');
    u->column++;
  }
  up_write_raw(u, c);
  u->column++;
}

// The blank flag says that a word was written last. Words set it and punctuation clears it, so
// between them they produce all spacing without looking at the text.
extern "C" void unparse_put_word(UnparseContext* u, const char* text) {
  if (u->flags & UNPARSE_FLAG_BLANK) unparse_put_char(u, ' ');
  up_put_text(u, text);
  u->flags |= UNPARSE_FLAG_BLANK;
  // The first word of a statement stands at the outer level and what follows one deeper, so the
  // indent rises after the word is written and just once.
  if (u->raise_pending) {
    u->raise_pending = 0;
    u->indent++;
  }
}

extern "C" void unparse_put_punct(UnparseContext* u, const char* text) {
  // "- -" must not become the start of a comment.
  if (text[0] == '-' && u->last == '-') unparse_put_char(u, ' ');
  up_put_text(u, text);
  u->flags &= (uint16_t)~UNPARSE_FLAG_BLANK;
}

// Comparison and concatenation tokens are written as operators and keywords as words. What remains
// is taken as a single character, with the closing parenthesis singled out because it must behave
// like a word.
extern "C" void unparse_put_token(UnparseContext* u, uint16_t token) {
  switch (token) {
    case TOKEN_EQ: unparse_put_punct(u, "="); return;
    case TOKEN_NE: unparse_put_punct(u, "<>"); return;
    case TOKEN_GT: unparse_put_punct(u, ">"); return;
    case TOKEN_LT: unparse_put_punct(u, "<"); return;
    case TOKEN_LE: unparse_put_punct(u, "<="); return;
    case TOKEN_GE: unparse_put_punct(u, ">="); return;
    case TOKEN_EQEQ: unparse_put_punct(u, "=="); return;
    case TOKEN_CONCAT: unparse_put_punct(u, "||"); return;
    default:
      break;
  }
  if (token >= TOKEN_FIRST_KEYWORD && token <= TOKEN_LAST_KEYWORD) {
    char text[16];
    kw_text((int16_t)token, text);
    unparse_put_word(u, text);
    return;
  }
  if (token == ')') {
    unparse_put_word(u, ")");
    return;
  }
  char text[2] = {(char)token, 0};
  unparse_put_punct(u, text);
}

// The result never holds a raw line break or control character, so a string cannot move the output
// to another line without output_line noticing. Bytes from 0x80 on pass unchanged.
extern "C" void unparse_put_escaped(UnparseContext* u, uint8_t quote, const char* text, uint32_t length) {
  static const char hex[] = "0123456789ABCDEF";
  for (uint32_t i = 0; i < length; i++) {
    uint8_t c = (uint8_t)text[i];
    // Has to come before the test for control characters, which would otherwise write the line
    // break as \x0A. A tab, byte 9, does go that way and becomes \x09.
    if (c == '\n') {
      unparse_put_char(u, '\\');
      unparse_put_char(u, 'n');
    } else if (c == '\\') {
      unparse_put_char(u, '\\');
      unparse_put_char(u, '\\');
    } else if (c < 0x20 || c == 0x7F) {
      unparse_put_char(u, '\\');
      unparse_put_char(u, 'x');
      unparse_put_char(u, (uint8_t)hex[c >> 4]);
      unparse_put_char(u, (uint8_t)hex[c & 15]);
    } else if (c == quote) {
      unparse_put_char(u, c);
      unparse_put_char(u, c);
    } else {
      unparse_put_char(u, c);
    }
  }
}

extern "C" void unparse_put_quoted(UnparseContext* u, uint8_t quote, const char* text, uint32_t length) {
  if (u->flags & UNPARSE_FLAG_BLANK) unparse_put_char(u, ' ');
  unparse_put_char(u, quote);
  unparse_put_escaped(u, quote, text, length);
  unparse_put_char(u, quote);
  u->flags |= UNPARSE_FLAG_BLANK;
}

extern "C" void unparse_put_name(UnparseContext* u, const char* name) {
  if (!name) unparse_error();
  // The lexer decides, so a name is quoted exactly when it would not read back bare, be it for a
  // blank or because it is a keyword.
  if (lex_needs_quotes(name)) {
    unparse_put_quoted(u, '"', name, (uint32_t)strlen(name));
  } else {
    unparse_put_word(u, name);
  }
}

// Adds the @ in Transact SQL to names found among the variables or parameters; other names are
// taken for columns. A name that starts with @ or # has its mark already.
extern "C" void unparse_put_variable(UnparseContext* u, const char* name) {
  if (u->dialect == UNPARSE_TRANSACT && name[0] != '@' && name[0] != '#' &&
      (up_in_list(u->variables, name) || up_in_list(u->parameters, name))) {
    up_put_at_name(u, name);
    return;
  }
  unparse_put_name(u, name);
}

extern "C" void unparse_put_integer(UnparseContext* u, int32_t value) {
  // The longest value, -2147483648, takes 11 characters and the closing zero.
  char text[16];
  snprintf(text, sizeof text, "%ld", (long)value);
  unparse_put_word(u, text);
}

namespace {

// True when the text reads back as the decimal.
bool up_decimal_reads_back(const char* text, const uint8_t* decimal) {
  uint8_t back[DEC_MAX_BYTES + 8];
  dec_parse(text, 0, back);
  return dec_compare(back, decimal) == 0;
}

// A number too small for the plain form in 79 characters (its last digits
// would be cut): mantissa and exponent, d.dddE-n.
bool up_decimal_exponent_form(const uint8_t* decimal, char* text, size_t size) {
  char full[320];
  if (!dec_format(decimal, full, sizeof full - 1, 0)) return false;
  const char* p = full;
  bool negative = *p == '-';
  if (negative) p++;
  const char* point = strchr(p, '.');
  if (!point) return false;
  int zeros = 0;
  const char* d = point + 1;
  // The zeros after the point give the exponent: 1e-80 has 79 of them before its 1, and 79 + 1 =
  // 80. For -1.25e-90 there are 89, which gives -1.25E-90.
  for (; *d == '0'; d++) zeros++;
  // Refuses a zero and a number with a whole part. Neither fits the form, whose exponent is worked
  // out from leading zeros.
  if (!*d || strspn(p, "0") != (size_t)(point - p)) return false;
  snprintf(text, size, "%s%c%s%.*sE-%d", negative ? "-" : "", d[0], d[1] ? "." : "", 60, d + 1, zeros + 1);
  return true;
}

}  // namespace

extern "C" void unparse_put_decimal(UnparseContext* u, const uint8_t* decimal) {
  char text[84];
  if (!dec_to_text(decimal, text, 79)) unparse_error();
  // A text without a point or an exponent would read back as an integer.
  if (!strpbrk(text, ".Ee")) strcat(text, ".0");
  // The plain form of 1e-80 needs 80 digits after the point and is cut at 79 characters, so it
  // does not read back and the exponent form is tried. If that loses digits too, the unparse
  // fails, as a changed number would go unnoticed.
  if (!up_decimal_reads_back(text, decimal) &&
      (!up_decimal_exponent_form(decimal, text, sizeof text) || !up_decimal_reads_back(text, decimal)))
    unparse_error();
  unparse_put_word(u, text);
}

extern "C" void unparse_put_datatype(UnparseContext* u, const DataTypeRecord* type) {
  if (!type) unparse_error();
  const char* name = nullptr;
  switch (type->type) {
    case 1: name = "smallint"; break;
    case 2: name = "integer"; break;
    case 3: name = "decimal"; break;
    case 4: name = "float"; break;
    case 5: name = "double"; break;
    case 6: name = "date"; break;
    case 8: name = "char"; break;
    case 9: name = "varchar"; break;
    case 10: name = "long varchar"; break;
    case 11: name = "binary"; break;
    case 12: name = "long binary"; break;
    case 13: name = "timestamp"; break;
    case 14: name = "time"; break;
    default: unparse_error();
  }
  unparse_put_word(u, name);
  bool sized = type->type == 3 || type->type == 8 || type->type == 9 || type->type == 11;
  // decimal, char, varchar and binary can carry a length. A length of 0 means that none was given,
  // and a scale of 0 is left out as well: decimal(8 ) but decimal(10,2 ).
  if (!sized || type->length <= 0) return;
  unparse_put_punct(u, "(");
  unparse_put_integer(u, type->length);
  if (type->type == 3 && type->scale != 0) {
    unparse_put_punct(u, ",");
    unparse_put_integer(u, type->scale);
  }
  unparse_put_word(u, ")");
}

extern "C" void unparse_newline(UnparseContext* u) { up_line_end(u); }

// Moves forward and never back: a line already reached or passed writes nothing. Comments that
// fall on the way are written before the line ends, which keeps them behind the words they
// followed.
extern "C" void unparse_goto_line(UnparseContext* u, uint16_t line) {
  // Once the text has begun every line passed gets its line end, so that each
  // node reads back on the line it was written from; before that nothing.
  while (u->output_line < line) {
    bool line_comment = up_write_comments_due(u, line);
    // A block comment over several lines may have reached the line; a line
    // comment after it ends that line before anything else is written.
    if (u->output_line >= line) {
      // The line end after a line comment is owed and not written, because the output is already
      // on the target line. unparse_put_char pays it before the next character.
      u->line_end_pending = line_comment;
      break;
    }
    if (u->builder.position > 0) {
      up_line_end(u);
    } else {
      u->output_line++;
    }
  }
}

// Does not return. The error unwinds to up_run_once, which frees the partial text, so the writers
// need no cleanup and may leave depth, indent and dialect as they are.
extern "C" [[noreturn]] void unparse_error(void) { err_raise_internal(UNPARSE_ERROR_TEXT); }

// Adds no parentheses by operator precedence: (a+b )*c depends on the parentheses node that the
// parser kept. A tree built by hand has to contain such nodes where the grouping matters.
extern "C" void unparse_node(UnparseContext* u, void* node) {
  if (!node) unparse_error();
  if (++u->depth > UNPARSE_DEPTH_LIMIT) unparse_error();
  uint16_t kind = up_kind(node);
  switch (kind) {
    case 0:
      unparse_put_punct(u, "(");
      unparse_node(u, up_operand(node, 0));
      unparse_put_punct(u, ",");
      unparse_node(u, up_operand(node, 1));
      unparse_put_word(u, ")");
      break;
    case 1: case 2: case 3: case 4: case 7: case 8: case 9: case 10: case 11: case 12: case 13: case 14:
    case 18: case 29: {
      unparse_node(u, up_operand(node, 0));
      static const char* const operators[] = {nullptr, "+", "-", "*", "/"};
      // Kinds 1 to 4 index the operator table directly. The words and, or and is get blanks; the
      // operators do not.
      if (kind <= 4) {
        unparse_put_punct(u, operators[kind]);
      } else if (kind == 7) {
        unparse_put_word(u, "and");
      } else if (kind == 8) {
        unparse_put_word(u, "or");
      } else if (kind == 18) {
        unparse_put_word(u, "is");
      } else if (kind == 29) {
        unparse_put_token(u, TOKEN_CONCAT);
      } else {
        unparse_put_punct(u, up_comparison(kind));
      }
      unparse_node(u, up_operand(node, 1));
      break;
    }
    case 5:
      unparse_put_punct(u, "-");
      unparse_node(u, up_operand(node, 0));
      break;
    case NODE_ALIAS: {
      const AliasNode* a = static_cast<const AliasNode*>(node);
      if (u->dialect == UNPARSE_TRANSACT) {
        unparse_put_name(u, a->name);
        unparse_put_punct(u, "=");
        unparse_node(u, a->expression);
      } else {
        unparse_node(u, a->expression);
        unparse_put_word(u, "as");
        unparse_put_name(u, a->name);
      }
      break;
    }
    case NODE_PARENTHESES:
      // up_subquery writes the pair of parentheses itself, so a parenthesised query keeps exactly
      // the pairs it has in the tree.
      if (up_is_query(up_operand(node, 0))) {
        up_subquery(u, up_operand(node, 0));
      } else {
        unparse_put_punct(u, "(");
        unparse_node(u, up_operand(node, 0));
        unparse_put_word(u, ")");
      }
      break;
    case 16: case 17:
      unparse_put_word(u, kind == 16 ? "any" : "all");
      up_subquery(u, up_operand(node, 0));
      break;
    case 19: case 20: case 21: case 25:
      up_predicate_with_not(u, node, false);
      break;
    case 22:
      unparse_put_word(u, "update");
      unparse_put_punct(u, "(");
      unparse_node(u, up_operand(node, 0));
      unparse_put_word(u, ")");
      break;
    case NODE_NOT: {
      void* operand = up_operand(node, 0);
      uint16_t k = up_kind(operand);
      // These four take their not inside. The truth tests do not, so a is not unknown over (a=1 )
      // is written as not(a=1 ) is unknown.
      if (k == 19 || k == 20 || k == 21 || k == 25) {
        up_predicate_with_not(u, operand, true);
      } else {
        unparse_put_word(u, "not");
        unparse_node(u, operand);
      }
      break;
    }
    case 24:
      unparse_put_word(u, "exists");
      up_subquery(u, up_operand(node, 0));
      break;
    case 26: case 27: case 28: {
      static const char* const truth[] = {"false", "true", "unknown"};
      unparse_node(u, up_operand(node, 0));
      unparse_put_word(u, "is");
      unparse_put_word(u, truth[kind - 26]);
      break;
    }
    case 30:
      unparse_put_word(u, "distinct");
      unparse_node(u, up_operand(node, 0));
      break;
    case NODE_FUNCTION_CALL:
      up_function_call(u, static_cast<const FunctionCallNode*>(node));
      break;
    case 32:
      up_if_expression(u, node);
      break;
    case 33:
      up_cast(u, node);
      break;
    case 34:
      unparse_node(u, up_operand(node, 0));
      unparse_put_punct(u, "=");
      unparse_node(u, up_operand(node, 1));
      break;
    case NODE_TABLE_REF: case 38: case 39: case 40: case 41: case 42: case 43: case 44: case 45: case 46:
    case 47: case 48:
      up_from(u, node);
      break;
    case 36: case 37:
      up_query_expression(u, node);
      break;
    case NAME_KIND_IDENTIFIER:
      unparse_put_name(u, static_cast<const NameNode*>(node)->text);
      break;
    case NODE_COLUMN_REF:
      up_put_column(u, static_cast<const ColumnRefNode*>(node));
      break;
    case NODE_HOST_PARAMETER:
      up_host_parameter(u, static_cast<const HostParameterNode*>(node));
      break;
    case NODE_DECIMAL:
      unparse_put_decimal(u, static_cast<const DecimalNode*>(node)->decimal);
      break;
    case NODE_INTEGER:
      unparse_put_integer(u, static_cast<const IntegerNode*>(node)->value);
      break;
    case NAME_KIND_STRING: case NAME_KIND_LONG_STRING:
      up_string(u, static_cast<const NameNode*>(node));
      break;
    case NODE_SELECT:
      // A select met as an operand needs parentheses. Queries at the top of a statement go through
      // up_query_expression instead and get none.
      up_subquery(u, node);
      break;
    case 58: unparse_put_word(u, "null"); break;
    case 59: unparse_put_word(u, "user"); break;
    case 60: case 61: case 62: {
      static const char* const what[] = {"date", "time", "timestamp"};
      unparse_put_word(u, "current");
      unparse_put_word(u, what[kind - 60]);
      break;
    }
    case 66: unparse_put_word(u, "sqlcode"); break;
    case 67: unparse_put_word(u, "sqlstate"); break;
    case 68: unparse_put_word(u, "autoincrement"); break;
    case 69: unparse_put_word(u, "default"); break;
    default:
      unparse_error();
  }
  // Comes after the text because the stored line is that of the following token; moving first
  // would put the node itself on the next token's line.
  unparse_goto_line(u, up_line(node));
  u->depth--;
}

extern "C" void unparse_query_specification(UnparseContext* u, SelectNode* q) {
  // The query's line is the line of the token after SELECT.
  unparse_goto_line(u, q->line);
  unparse_put_word(u, "select");
  u->indent++;
  up_quantifier(u, q->quantifier);
  // Transact SQL has no INTO list of variables here: each variable is paired with the select item
  // in the same place, giving select @v1=a,@v2=b.
  bool transact_into = u->dialect == UNPARSE_TRANSACT && q->into;
  const ListNode* variable = q->into;
  for (const ListNode* l = q->select_list; l; l = l->next) {
    if (l != q->select_list) unparse_put_punct(u, ",");
    if (transact_into && variable) {
      void* item = l->item;
      // The alias is dropped, since it would be written as x=a and leave two assignments in one
      // item. Items beyond the last variable are written as they are.
      if (up_kind(item) == NODE_ALIAS) item = static_cast<AliasNode*>(item)->expression;
      up_put_at_name(u, static_cast<const char*>(variable->item));
      unparse_put_punct(u, "=");
      unparse_node(u, item);
      variable = variable->next;
    } else {
      unparse_node(u, l->item);
    }
  }
  if (q->into && !transact_into) {
    unparse_put_word(u, "into");
    up_put_name_list(u, q->into, true);
  }
  up_from_clause(u, q->from);
  up_condition_clause(u, "where", q->where);
  if (q->group_by) {
    unparse_put_word(u, "group");
    unparse_put_word(u, "by");
    up_put_expression_list(u, q->group_by);
  }
  up_condition_clause(u, "having", q->having);
  u->indent--;
}

extern "C" void unparse_statement(UnparseContext* u, StatementRecord* s) {
  unparse_goto_line(u, s->line);
  uint8_t dialect = u->dialect;
  // A statement written in its transaction form keeps Transact words even in an Orlenz text. The
  // old dialect is put back at the end, so the switch does not reach beyond this statement.
  if ((u->flags & UNPARSE_FLAG_STATEMENT_FORM) && s->transaction_form) u->dialect = UNPARSE_TRANSACT;
  // Asked after the switch above, because a statement that has just become Transact may need the
  // section as well.
  bool section = u->dialect == UNPARSE_TRANSACT && up_has_no_transact_form(s);
  if (section) up_enter_orlenz_only(u);
  // The leading keywords, then the clauses one level deeper.
  uint16_t indent = u->indent;
  u->raise_pending = 1;
  up_statement_body(u, s);
  u->raise_pending = 0;
  // Restores the saved indent instead of lowering it by one, which holds whether or not a first
  // word raised it.
  u->indent = indent;
  if (section) up_leave_orlenz_only(u);
  u->dialect = dialect;
}

// ---- Entries ----------------------------------------------------------------------------------------

extern "C" uint8_t* unparse_expression(void* node) { return unparse_run(up_expression_callback, node); }

// The text begins with check and holds the condition in parentheses. The constant belongs to the
// caller, who gives it back through unparse_release_constant.
extern "C" Value* unparse_to_value(void* condition) {
  return unparse_as_string_constant(unparse_run(up_check_callback, condition));
}

extern "C" uint8_t* unparse_in_dialect(StatementRecord* statement, int16_t orlenz) {
  // Lives on this stack frame, which outlasts both passes of unparse_run.
  DialectRun run = {statement, orlenz};
  return unparse_run(up_dialect_callback, &run);
}

extern "C" Value* unparse_procedure_statement(StatementRecord* statement) {
  return unparse_as_string_constant(unparse_run(up_procedure_callback, statement));
}

extern "C" Value* unparse_option_value(const char* name, const char* user, const char* value) {
  OptionRun run = {name, user, value};
  return unparse_as_string_constant(unparse_run(up_option_callback, &run));
}

// For a delete with cascade on table p, key k and foreign column c of f, the body is delete from f
// where c=oldkey.k. Every other pairing of event and action is an update of the foreign table,
// which sets the columns to the new key, to null or to their defaults.
extern "C" void unparse_refaction_trigger(UnparseContext* u, const RefactionTexts* r) {
  bool update = r->event == 'U';
  bool cascade = r->action == REFACTION_CASCADE;
  unparse_put_word(u, "create");
  unparse_put_word(u, "trigger");
  unparse_put_name(u, "REFACTION");
  unparse_put_word(u, "before");
  if (update) {
    unparse_put_word(u, "update");
    unparse_put_word(u, "of");
    for (uint16_t i = 0; i < r->count; i++) {
      if (i) unparse_put_punct(u, ",");
      unparse_put_name(u, r->primary_columns[i]);
    }
  } else {
    unparse_put_word(u, "delete");
  }
  unparse_put_word(u, "on");
  up_qualified(u, r->primary_owner, r->primary);
  up_refaction_line(u);
  unparse_put_word(u, "referencing");
  unparse_put_word(u, "old");
  unparse_put_word(u, "as");
  unparse_put_name(u, "oldkey");
  // The new row is named just when its key is copied into the foreign table; the other bodies
  // refer to oldkey alone.
  if (update && cascade) {
    unparse_put_word(u, "new");
    unparse_put_word(u, "as");
    unparse_put_name(u, "newkey");
  }
  up_refaction_line(u);
  unparse_put_word(u, "for");
  unparse_put_word(u, "each");
  unparse_put_word(u, "row");
  up_refaction_line(u);
  unparse_put_word(u, "begin");
  up_refaction_line(u);
  // Indentation is written with the first character of a line, so setting it after the line end
  // still covers the first line of the body; resetting it below likewise puts end at the left
  // edge.
  u->indent = 1;
  if (update || !cascade) {
    unparse_put_word(u, "update");
    up_qualified(u, r->foreign_owner, r->foreign);
    unparse_put_word(u, "set");
    for (uint16_t i = 0; i < r->count; i++) {
      if (i) unparse_put_punct(u, ",");
      unparse_put_name(u, r->foreign_columns[i]);
      unparse_put_punct(u, "=");
      if (cascade) {
        up_key_column(u, "newkey", r->primary_columns[i]);
      } else if (r->action == REFACTION_SET_NULL) {
        unparse_put_word(u, "null");
      } else {
        // The default as its expression, never as stored text.
        if (!r->defaults || !r->defaults[i]) unparse_error();
        unparse_node(u, r->defaults[i]);
      }
    }
  } else {
    unparse_put_word(u, "delete");
    unparse_put_word(u, "from");
    up_qualified(u, r->foreign_owner, r->foreign);
  }
  up_refaction_line(u);
  unparse_put_word(u, "where");
  // The two column arrays run in parallel: foreign column i is compared with primary column i of
  // the old key.
  for (uint16_t i = 0; i < r->count; i++) {
    if (i) unparse_put_word(u, "and");
    unparse_put_name(u, r->foreign_columns[i]);
    unparse_put_punct(u, "=");
    up_key_column(u, "oldkey", r->primary_columns[i]);
  }
  up_refaction_line(u);
  u->indent = 0;
  unparse_put_word(u, "end");
}

extern "C" Value* unparse_trigger_definition(const struct RefActionRequest* request) {
  RefactionTexts texts;
  memset(&texts, 0, sizeof texts);
  // A false result means there is no text to write and gives a null value, which the caller has to
  // expect.
  if (!ddl_refaction_texts(request, &texts)) return nullptr;
  Value* text = unparse_as_string_constant(unparse_run(up_refaction_callback, &texts));
  // The names and defaults are needed until the run is complete, second pass included; the
  // finished value holds its own copy of the characters.
  ddl_refaction_texts_free(&texts);
  return text;
}

extern "C" uint32_t unparse_text_length(const uint8_t* text) { return str_length(text); }

// Takes over the image: the value owns the block from here on, and the caller must not release the
// text separately.
extern "C" Value* unparse_as_string_constant(uint8_t* text) {
  Value* v = val_alloc(nullptr, 0);
  v->type = TypeTable[TYPE_STRING];
  type_init(v, 0, 0);
  v->d.data = text;
  uint32_t n = str_length(text);
  // The size field has 16 bits and is capped at 32767. A longer text is still held in full; its
  // true length comes from the image.
  v->size = (uint16_t)(n > 32767 ? 32767 : n);
  v->state = VAL_VALID | VAL_OWNS_BLOCK;
  v->node |= NODE_CONSTANT;
  return v;
}

extern "C" void unparse_release_text(uint8_t* text) {
  if (!text) return;
  // The chain is reached through the image, so it has to be freed before the block that holds the
  // image. Short texts and other kinds of long value own no chain in the work table.
  if (text[0] == TYPE_LONG_MARKER && text[STR_LONG_KIND] == LONG_KIND_WORK) longval_free_chain(text);
  mem_free(text - 2);
}

extern "C" void unparse_release_constant(Value* constant) {
  if (!constant) return;
  // Releases the text first and the Value after it, since the text is found through the Value.
  longval_release_value(constant);
  val_free(constant);
}
