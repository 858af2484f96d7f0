// What the unparser's tests share: unparsing under a recovery frame, the
// text of a text value, and a dump of a parse tree that names every kind,
// line, name and constant (written apart from the unparser, so that two
// trees compare equal exactly when their dumps do).
#pragma once
#include <stdio.h>
#include <string.h>

#include <functional>
#include <string>

#include "engine/base/task.h"
#include "engine/sql/procstmt.h"
#include "engine/sql/stmtrec.h"
#include "engine/sql/temptable.h"
#include "engine/sql/unparse.h"
#include "engine/values/longval.h"

namespace uptest {

// Copies by the reader's length, not up to a zero byte, so zero bytes inside the value survive.
// The image is left to the caller, who still has to release it.
inline std::string text_of(uint8_t* image) {
  ValueReader r;
  longval_reader_open(&r, image);
  std::string out(r.length, '\0');
  longval_read_bytes(&r, out.data(), r.length);
  longval_reader_close(&r);
  return out;
}

// Runs f under a recovery frame: 0, or the unwind code.
inline std::function<void()>* protected_body;
// A lambda with captures does not convert to a plain function pointer, so the body is reached
// through the shared pointer, which must be set before this runs.
inline void protected_call() { (*protected_body)(); }
inline int32_t run_protected(std::function<void()> f) {
  // The outer body is put back after the call, so that a protected run may start another one
  // inside itself. The pointer is shared by all threads, hence only one thread may use this at a
  // time.
  std::function<void()>* outer = protected_body;
  protected_body = &f;
  int32_t code = task_run_protected(protected_call);
  // This line is reached on both outcomes, since an unwind ends inside task_run_protected and
  // comes back as its code.
  protected_body = outer;
  return code;
}

// The statement's text, or "<error: argument>".
inline std::string unparse(StatementRecord* root, bool orlenz = true) {
  std::string out;
  int32_t code = run_protected([&] {
    // The flag chooses the dialect: 1 writes Orlenz SQL, 0 Transact SQL.
    uint8_t* image = unparse_in_dialect(root, orlenz ? 1 : 0);
    out = text_of(image);
    // Releasing is possible here because text_of has already copied the bytes into out.
    unparse_release_text(image);
  });
  // A failure becomes ordinary text, so callers can compare it or search for "<error" without
  // handling a code. Whatever out holds by then is dropped.
  if (code != 0) return std::string("<error: ") + err_argument(0) + ">";
  return out;
}

// Works as unparse does, but for a single expression node: there is no statement around it and no
// dialect to choose.
inline std::string expression_text(void* node) {
  std::string out;
  int32_t code = run_protected([&] {
    uint8_t* image = unparse_expression(node);
    out = text_of(image);
    unparse_release_text(image);
  });
  if (code != 0) return std::string("<error: ") + err_argument(0) + ">";
  return out;
}

// ---- Tree dump ---------------------------------------------------------------------------

struct Dump {
  std::string out;
  // False drops the line marks of nodes, lists, statements and comments, so that trees from texts
  // with different line breaks can compare equal.
  bool lines = true;
  // False leaves the password lists of kinds 12 and 13 out of the dump. The round trip uses this
  // for GRANT, whose written text does not bring them back.
  bool passwords = true;
  // The statement whose host_parameters list is_host_parameter searches. While it is null, no
  // pointer counts as a host parameter.
  const StatementRecord* root = nullptr;

  void put(const std::string& s) { out += s; }
  // The trailing space keeps neighbours apart: 1 followed by 2 gives "1 2 ", which cannot be
  // mistaken for 12.
  void num(long v) { out += std::to_string(v) + " "; }
  // Null is written as a bare dash and a name in quotes, so a missing name differs both from an
  // empty one and from a name that is itself a dash.
  void name(const char* n) { out += n ? std::string("\"") + n + "\" " : std::string("- "); }
  void line(uint16_t l) {
    if (lines) out += "@" + std::to_string(l) + " ";
  }
  // For lists whose items are C strings. Lists of parse nodes must go through list() instead: the
  // items are untyped, and the wrong choice would read a string as a node.
  void names(const ListNode* l) {
    put("[");
    for (; l; l = l->next) {
      line(l->line);
      name(static_cast<const char*>(l->item));
    }
    put("] ");
  }
  void list(const ListNode* l) {
    put("[");
    for (; l; l = l->next) {
      line(l->line);
      node(l->item);
    }
    put("] ");
  }
  bool zero_length_unwritten = false;  // a length of 0 is written as none
  void type(const DataTypeRecord* t) {
    if (!t) return put("notype ");
    put("type ");
    num(t->type);
    // With the option set, length 0 is dumped as -1. A tree holding 0 then equals one whose length
    // is -1 because its text gave none.
    num(zero_length_unwritten && t->length == 0 ? -1 : t->length);
    num(t->scale);
  }
  void order(const OrderItem* i) {
    put("order[");
    for (; i; i = i->next) {
      node(i->expression);
      num(i->direction);
    }
    put("] ");
  }
  // Compares addresses, not contents: p is a host parameter only if the very same node hangs in
  // the root's list. This settles whether an untyped cursor field may be read as a node, without
  // looking into it first.
  bool is_host_parameter(const void* p) {
    for (const ListNode* l = root ? root->host_parameters : nullptr; l; l = l->next)
      if (l->item == p) return true;
    return false;
  }
  // Writes one node and, by recursion, all that its case lists. The kind decides which struct p
  // really is, so each case may cast only to the type belonging to its kind. A null operand is
  // written as "null", which keeps an empty slot distinct from a filled one.
  void node(const void* p) {
    if (!p) return put("null ");
    const ParseNode* n = static_cast<const ParseNode*>(p);
    put("(");
    num(n->kind);
    line(n->line);
    switch (n->kind) {
      case 0: case 1: case 2: case 3: case 4: case 7: case 8: case 9: case 10: case 11: case 12: case 13:
      case 14: case 18: case 29: case 34: case 36: case 37: case 38: case 39:
        node(n->operand[0]);
        node(n->operand[1]);
        break;
      // The second operand is a list here, so it cannot go through node() like the operands of the
      // kinds above.
      case 19:
        node(n->operand[0]);
        list(static_cast<const ListNode*>(n->operand[1]));
        break;
      case 5: case 15: case 16: case 17: case 22: case 23: case 24: case 25: case 26: case 27: case 28:
      case 30:
        node(n->operand[0]);
        break;
      case 20: case 21: case 32: case 40: case 41: case 42: case 43: case 44: case 45: case 46: case 47:
      case 48:
        node(n->operand[0]);
        node(n->operand[1]);
        node(n->operand[2]);
        break;
      case 6: {
        const AliasNode* a = static_cast<const AliasNode*>(p);
        node(a->expression);
        name(a->name);
        break;
      }
      case 31: {
        const FunctionCallNode* f = static_cast<const FunctionCallNode*>(p);
        name(f->name);
        num(f->index);
        list(f->arguments);
        break;
      }
      case 33:
        node(n->operand[0]);
        type(static_cast<const DataTypeRecord*>(n->operand[1]));
        break;
      case 35: {
        const TableRefNode* t = static_cast<const TableRefNode*>(p);
        name(t->owner);
        name(t->table);
        name(t->correlation);
        break;
      }
      case 51: {
        const ColumnRefNode* c = static_cast<const ColumnRefNode*>(p);
        name(c->qualifier);
        name(c->column);
        break;
      }
      case 52: {
        const HostParameterNode* h = static_cast<const HostParameterNode*>(p);
        num(h->ordinal);
        name(h->name);
        break;
      }
      case 53: {
        const DecimalNode* d = static_cast<const DecimalNode*>(p);
        num(d->digits);
        char text[90];
        dec_to_text(d->decimal, text, 80);
        put(text);
        put(" ");
        break;
      }
      case 54:
        num(static_cast<const IntegerNode*>(p)->value);
        break;
      case 55: case 56: {
        put("'");
        // The head's kind decides whether the left chain is followed. For kind 56 the pieces are
        // run together, so "ab" and "c" dump just like "a" and "bc": how the literal was split
        // makes no difference. Kind 55 stops after its own text.
        for (const NameNode* s = static_cast<const NameNode*>(p); s; s = n->kind == 56 ? s->left : nullptr)
          out.append(s->text, s->length);
        put("' ");
        break;
      }
      case 57: {
        const SelectNode* s = static_cast<const SelectNode*>(p);
        num(s->quantifier);
        list(s->select_list);
        names(s->into);
        node(s->from);
        node(s->where);
        list(s->group_by);
        node(s->having);
        break;
      }
      // A kind without a case shows only its number and line. If such a kind has operands,
      // differences in them go unnoticed, so a new kind with content needs a case above.
      default:
        break;
    }
    put(") ");
  }
  // Writes this one statement and does not follow its next pointer; body() does that for statement
  // lists. As with nodes, the kind alone tells what the untyped node field points to: a record, an
  // expression, a list or a bare name.
  void statement(const StatementRecord* s) {
    put("{");
    num(s->kind);
    num(s->transaction_form);
    line(s->line);
    const void* p = s->node;
    switch (s->kind) {
      case 0: case 27:
        node(p);
        break;
      case 6: {
        const DeleteRecord* r = static_cast<const DeleteRecord*>(p);
        node(r->table);
        node(r->from);
        node(r->where);
        // WHERE CURRENT OF stores either a name or a host parameter node in the same untyped
        // field. The lookup has to come before any cast, or a node would be read as a string.
        if (r->cursor && is_host_parameter(r->cursor)) node(r->cursor); else name(static_cast<const char*>(r->cursor));
        num(r->quantifier);
        break;
      }
      case 12: case 13: {
        const GrantRecord* r = static_cast<const GrantRecord*>(p);
        num(r->kind);
        num(r->authorities);
        // In kind 3 the field holds the table reference of the EXECUTE form; in the other kinds it
        // is a list of names.
        if (r->kind == 3) node(r->groups); else names(static_cast<const ListNode*>(r->groups));
        if (passwords) names(r->passwords);
        names(r->grantees);
        break;
      }
      case 14: {
        const LockRecord* r = static_cast<const LockRecord*>(p);
        num(r->object);
        node(r->table);
        num(r->mode);
        break;
      }
      case 15: {
        const InsertRecord* r = static_cast<const InsertRecord*>(p);
        node(r->table);
        names(r->columns);
        list(r->values);
        // VALUES and a query are alternatives, so the query may be null. The ORDER BY is read
        // through the query and not a second time through the record.
        if (r->query) {
          node(r->query->query);
          order(r->query->order_by);
        }
        break;
      }
      case 16: {
        const OrderedQuery* q = static_cast<const OrderedQuery*>(p);
        node(q->query);
        order(q->order_by);
        break;
      }
      case 17: {
        const UpdateRecord* r = static_cast<const UpdateRecord*>(p);
        node(r->tables);
        node(r->from);
        put("set[");
        for (const AssignmentRecord* a = r->set; a; a = a->next) {
          node(a->column);
          node(a->expression);
        }
        put("] ");
        node(r->where);
        if (r->cursor && is_host_parameter(r->cursor)) node(r->cursor); else name(static_cast<const char*>(r->cursor));
        order(r->order_by);
        num(r->quantifier);
        break;
      }
      case 18: case 19: case 31: {
        const TransactionRecord* r = static_cast<const TransactionRecord*>(p);
        name(r->name);
        num(r->mode);
        break;
      }
      // These statements have no record of their own: the node is the name, and null when none was
      // written.
      case 21: case 22: case 23: case 30:
        name(static_cast<const char*>(p));
        break;
      case 25:
        node(static_cast<const ValidateRecord*>(p)->table);
        break;
      case 28: {
        const VariableDecl* d = static_cast<const VariableDecl*>(p);
        name(d->name);
        type(d->type);
        break;
      }
      case 29:
        node(p);
        break;
      case 5: {
        const ViewRecord* r = static_cast<const ViewRecord*>(p);
        node(r->view);
        names(r->columns);
        node(r->query);
        num(r->flags);
        break;
      }
      case 26: {
        const OptionRecord* r = static_cast<const OptionRecord*>(p);
        num(r->temporary);
        name(r->name ? r->name->word : nullptr);
        name(r->name ? r->name->user : nullptr);
        node(r->value);
        break;
      }
      case 38:
        call(static_cast<const CallRecord*>(p));
        break;
      case 39: {
        const ProcedureRecord* r = static_cast<const ProcedureRecord*>(p);
        node(r->name);
        columns(r->parameters);
        columns(r->result_columns);
        body(r->body);
        num(r->flags);
        break;
      }
      case 45: {
        const TriggerRecord* r = static_cast<const TriggerRecord*>(p);
        node(r->name);
        node(r->table);
        node(r->when);
        names(r->update_columns);
        // Without a correlation record nothing is written. With one, both column lists get their
        // brackets even when empty, so old and new columns cannot be confused.
        if (const TriggerCorrelation* c = r->correlation) {
          name(c->old_name);
          name(c->new_name);
          for (const CorrelationColumn* k : {c->old_columns, c->new_columns}) {
            put("cols[");
            for (; k; k = k->next) name(k->column);
            put("] ");
          }
        }
        body(r->body);
        num(r->timing);
        num(r->event);
        num(r->granularity);
        num(r->order);
        break;
      }
      case 59:
        table_definition(static_cast<const TableDefinition*>(p));
        break;
      // Statements of procedure bodies.
      case 33: {
        const CompoundRecord* r = static_cast<const CompoundRecord*>(p);
        name(r->begin_label);
        name(r->end_label);
        num(r->atomic);
        put("declare[");
        // The class selects the record type behind the untyped pointer: 0 is a variable, 1 a
        // cursor, and anything else is taken as an exception.
        for (const ListNode* l = r->declarations; l; l = l->next) {
          const DeclarationRecord* d = static_cast<const DeclarationRecord*>(l->item);
          num(d->declaration_class);
          line(d->line);
          if (d->declaration_class == 0) {
            const VariableDecl* v = static_cast<const VariableDecl*>(d->record);
            name(v->name);
            type(v->type);
          } else if (d->declaration_class == 1) {
            cursor(static_cast<const CursorDecl*>(d->record));
          } else {
            const ExceptionDecl* e = static_cast<const ExceptionDecl*>(d->record);
            name(e->name);
            node(e->sqlstate);
          }
        }
        put("] ");
        body(r->statements);
        put("handlers[");
        for (const ListNode* l = r->handlers; l; l = l->next) {
          const HandlerRecord* h = static_cast<const HandlerRecord*>(l->item);
          names(h->names);
          body(h->statements);
        }
        put("] ");
        num(r->line);
        break;
      }
      case 34: {
        const IfRecord* r = static_cast<const IfRecord*>(p);
        // The record is its own first part: IF and its ELSEIF branches form one chain, each with a
        // condition and a statement list. The ELSE list is read only from the first record, after
        // the chain has ended.
        for (const IfRecord* part = r; part; part = part->next_elseif) {
          node(part->condition);
          body(part->then_list);
        }
        body(r->else_list);
        break;
      }
      case 35: {
        const LoopRecord* r = static_cast<const LoopRecord*>(p);
        name(r->begin_label);
        node(r->condition);
        body(r->statements);
        name(r->end_label);
        break;
      }
      case 36: {
        const CaseRecord* r = static_cast<const CaseRecord*>(p);
        node(r->comparison);
        node(r->expression);
        for (const WhenPart* w = r->when_parts; w; w = w->next) {
          node(w->constant);
          body(w->statements);
        }
        body(r->else_list);
        break;
      }
      case 37: case 43: case 44: case 48: case 49: case 50: case 51: case 52:
        name(static_cast<const char*>(p));
        break;
      case 41: {
        const OpenRecord* r = static_cast<const OpenRecord*>(p);
        name(r->cursor);
        num(r->hold);
        num(r->isolation);
        break;
      }
      case 42: {
        const FetchRecord* r = static_cast<const FetchRecord*>(p);
        name(r->cursor);
        names(r->variables);
        num(r->count);
        node(r->position);
        num(r->for_update);
        num(r->relative);
        break;
      }
      case 47: {
        const ForRecord* r = static_cast<const ForRecord*>(p);
        name(r->loop_name);
        name(r->cursor_name);
        cursor(r->cursor);
        body(r->statements);
        break;
      }
      case 53:
        node(p);
        break;
      case 57:
        list(static_cast<const ListNode*>(p));
        break;
      case 63: case 64: {
        const LoadRecord* r = static_cast<const LoadRecord*>(p);
        node(r->table);
        node(r->file);
        for (const LoadOption* o = r->options; o; o = o->next) {
          num(o->option);
          num(o->on);
          node(o->text);
        }
        break;
      }
      default:
        break;
    }
    put("} ");
  }
  // A statement list of a body.
  void body(const StatementRecord* s) {
    // The angle brackets show where a nested list ends. Without them a statement inside a loop and
    // one following the loop would dump alike.
    put("<");
    for (; s; s = s->next) statement(s);
    put("> ");
  }
  // For source kind 3 the source is a name; otherwise it is a whole statement, written by
  // recursion, or nothing if it is null.
  void cursor(const CursorDecl* c) {
    if (!c) return put("nocursor ");
    name(c->name);
    num(c->scroll);
    num(c->source_kind);
    if (c->source_kind == 3) name(static_cast<const char*>(c->source));
    else if (c->source) statement(static_cast<const StatementRecord*>(c->source));
  }
  // The link to the next call is written as that call's procedure only, so the chain is checked
  // without dumping every later call again inside this one.
  void call(const CallRecord* r) {
    node(r->procedure);
    put("args[");
    for (const CallArgument* a = r->arguments; a; a = a->next) {
      name(a->name);
      node(a->expression);
    }
    put("] ");
    node(r->result_target);
    // The next CALL of the parse, by its procedure.
    node(r->next_call ? r->next_call->procedure : nullptr);
  }
  // Parameters and result columns (the front end's parameter record).
  template <typename Column>
  void columns(const Column* c) {
    put("columns[");
    for (; c; c = c->next) {
      name(c->name);
      type(c->type);
      node(c->default_value);
      num(c->column_class);
      num(c->mode);
    }
    put("] ");
  }
  // Serves both a column's own keys and those of the table. A key may pair several columns, and
  // each pair is written as local name, then referenced name.
  void foreign_keys(const ForeignKey* k) {
    put("fk[");
    for (; k; k = k->next) {
      name(k->role);
      node(k->table);
      for (const KeyPairing* p = k->pairings; p; p = p->next) {
        name(p->local);
        name(p->referenced);
      }
      num(k->flags);
      num(k->update_action);
      num(k->delete_action);
    }
    put("] ");
  }
  void table_definition(const TableDefinition* d) {
    node(d->table);
    put("elements[");
    for (const TableElement* e = d->columns; e; e = e->next) {
      name(e->column);
      type(e->type);
      foreign_keys(e->foreign_keys);
      node(e->check);
      node(e->default_value);
      names(e->unique);
      names(e->primary_key);
      num(e->flags);
    }
    put("] uniques[");
    // A list of lists: each item is itself the list of column names of one UNIQUE constraint, and
    // gets its own brackets.
    for (const ListNode* l = d->uniques; l; l = l->next) names(static_cast<const ListNode*>(l->item));
    put("] ");
    names(d->primary_key);
    foreign_keys(d->foreign_keys);
    node(d->check);
    num(d->flags);
  }
  // The comments form a ring and the statement points at the last one, so last->next is the first
  // in order.
  void comments(const StatementRecord* s) {
    const CommentRecord* last = s->comments;
    if (!last) return;
    const CommentRecord* c = last->next;
    for (;;) {
      put("#");
      num(c->kind);
      if (lines) {
        num(c->first_line);
        num(c->last_line);
      }
      put(c->text);
      put("# ");
      // The end is tested after writing, not before. A lone comment is its own successor, so c
      // equals last from the start and would otherwise be skipped.
      if (c == last) break;
      c = c->next;
    }
  }
};

// Two trees are compared by dumping both with the same options. The root must not be null, and
// comments are written for the root statement only, after its tree.
inline std::string dump(const StatementRecord* root, bool lines = true, bool passwords = true,
                        bool zero_length_unwritten = false) {
  Dump d;
  d.zero_length_unwritten = zero_length_unwritten;
  d.lines = lines;
  d.passwords = passwords;
  // Must be set before the walk: without the root a cursor given as a host parameter would be
  // taken for a name.
  d.root = root;
  d.statement(root);
  d.comments(root);
  return d.out;
}

}  // namespace uptest
