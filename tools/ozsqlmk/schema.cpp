// The builder's schema (see schema.h).
#include "schema.h"

#include <ctype.h>
#include <stdio.h>
#include <string.h>

#include "engine/statements/ddlalter.h"
#include "engine/statements/ddltable.h"
#include "engine/catalog/lookup.h"
#include "engine/catalog/perm.h"
#include "engine/catalog/catrows.h"
#include "engine/catalog/procdef.h"
#include "engine/catalog/procrecords.h"
#include "engine/statements/qcompile.h"
#include "engine/query/tcursor.h"
#include "engine/catalog/systables.h"
#include "engine/catalog/sqlca.h"
#include "engine/statements/tran.h"
#include "engine/catalog/users.h"
#include "engine/values/collation.h"
#include "engine/values/exprnode.h"
#include "engine/base/typeops.h"
#include "engine/base/valvec.h"
#include "engine/base/conn.h"
#include "engine/sql/reqparse.h"
#include "engine/sql/ptree.h"
#include "engine/base/status.h"
#include "engine/sql/stmtrec.h"
#include "engine/sql/temptable.h"
#include "engine/sql/unparse.h"
#include "engine/values/longval.h"
#include "engine/base/memheap.h"
#include "engine/storage/txn.h"

namespace ozsqlmk {

// Splits a schema script into statements and runs them one after another on a client connection of
// its own, under a given user. The splitter drops comments, notes the line where a statement
// begins and keeps a trigger's body whole. The runner picks a path by a statement's leading words:
// tables, views and triggers go through the engine's parser, while indexes are read word by word
// here. A failure ends as a message with the statement's number and line, and the run stops there.
// The connection under way is also kept in a file-level pointer, so that the abandon function can
// dispose of it when a run is cut short.
bool split_schema(const std::string& text, std::vector<SchemaStatement>* out, std::string* error) {
  std::string current;
  uint32_t line = 1, start = 0, depth = 0;
  size_t i = 0, n = text.size();
  auto flush = [&] {
    // A piece of nothing but blanks pushes no statement, so ";;" or a newline after the last
    // semicolon adds none.
    size_t a = current.find_first_not_of(" \t\r\n");
    if (a != std::string::npos) {
      size_t b = current.find_last_not_of(" \t\r\n");
      out->push_back({current.substr(a, b - a + 1), start});
    }
    current.clear();
    // 0 means that the next statement has not begun; lines count from 1, so no real line collides
    // with it.
    start = 0;
    depth = 0;
  };
  while (i < n) {
    char c = text[i];
    if (c == '-' && i + 1 < n && text[i + 1] == '-') {
      while (i < n && text[i] != '\n') i++;
      // The newline is left for the next round, which counts it and keeps it as the blank between
      // the words on either side.
      continue;
    }
    if (c == '/' && i + 1 < n && text[i + 1] == '*') {
      uint32_t from = line;
      i += 2;
      while (i + 1 < n && !(text[i] == '*' && text[i + 1] == '/')) line += text[i++] == '\n';
      if (i + 1 >= n) {
        *error = "line " + std::to_string(from) + ": a comment is not ended";
        return false;
      }
      i += 2;
      current += ' ';
      continue;
    }
    // At depth 0 a semicolon ends a statement and is not stored. Inside BEGIN ... END it falls
    // through to the bottom of the loop and is copied. A BEGIN that is never closed therefore
    // takes the rest of the text into one statement.
    if (c == ';' && depth == 0) {
      flush();
      i++;
      continue;
    }
    if (isalpha((unsigned char)c) || c == '_') {
      // A trigger's body (BEGIN ... END) keeps its semicolons; END IF, END
      // LOOP, END CASE and END FOR end other statements.
      if (!start) start = line;
      // Whole words are taken at once, so a name such as BEGIN_DATE or WEEKEND does not change the
      // depth.
      size_t j = i;
      while (j < n && (isalnum((unsigned char)text[j]) || text[j] == '_')) j++;
      std::string word = text.substr(i, j - i);
      if (!strcasecmp(word.c_str(), "BEGIN")) {
        depth++;
      } else if (!strcasecmp(word.c_str(), "END") && depth > 0) {
        // Only a look ahead: i moves no further than END itself, and the word after it is copied
        // on a later round. In "BEGIN IF x THEN y; END IF; END;" the depth is 1 after BEGIN, still
        // 1 after END IF, and 0 after the last END, so only the final semicolon splits.
        size_t k = j;
        while (k < n && isspace((unsigned char)text[k])) k++;
        size_t e = k;
        while (e < n && isalpha((unsigned char)text[e])) e++;
        std::string after = text.substr(k, e - k);
        if (strcasecmp(after.c_str(), "IF") && strcasecmp(after.c_str(), "LOOP") &&
            strcasecmp(after.c_str(), "CASE") && strcasecmp(after.c_str(), "FOR"))
          depth--;
      }
      current += word;
      i = j;
      continue;
    }
    // Comments and blanks do not set the start, so a statement below a block of comments reports
    // the line of its own first character.
    if (!start && !isspace((unsigned char)c)) start = line;
    // Quoted text is copied untouched: a semicolon, "--" or BEGIN inside it has no meaning to the
    // splitter. Its newlines still count towards the line number.
    if (c == '\'' || c == '"') {
      uint32_t from = line;
      current += text[i++];
      bool closed = false;
      while (i < n) {
        char d = text[i++];
        current += d;
        line += d == '\n';
        if (d == c) {
          // A doubled quote stands for one quote within the text. Both characters are kept, as the
          // statement is parsed again later.
          if (i < n && text[i] == c) {
            current += text[i++];
            continue;
          }
          closed = true;
          break;
        }
      }
      if (!closed) {
        *error = "line " + std::to_string(from) + ": a quoted text is not ended";
        return false;
      }
      continue;
    }
    line += c == '\n';
    current += c;
    i++;
  }
  // The last statement needs no semicolon after it.
  flush();
  return true;
}

namespace {

// ---- Words of a statement -----------------------------------------------------------------

struct Word {
  std::string text;  // a name as written (quotes removed) or a punctuation mark
  bool quoted = false;
  // Feeding this offset to the next call walks the statement; callers also use it to cut the text
  // after a word.
  size_t end = 0;    // offset after it
};

// The next word from offset at: a name, a quoted name, or one punctuation
// character; empty at the end.
Word next_word(const std::string& s, size_t at) {
  Word w;
  while (at < s.size() && isspace((unsigned char)s[at])) at++;
  if (at >= s.size()) {
    w.end = at;
    return w;
  }
  char c = s[at];
  if (c == '"') {
    // The surrounding quotes are dropped and a doubled one becomes single: "a""b" gives a"b. An
    // empty quoted name gives an empty text, which the callers take for a missing word.
    size_t i = at + 1;
    while (i < s.size()) {
      if (s[i] == '"') {
        if (i + 1 < s.size() && s[i + 1] == '"') {
          w.text += '"';
          i += 2;
          continue;
        }
        break;
      }
      w.text += s[i++];
    }
    w.quoted = true;
    // Past the closing quote. When the quote is not closed this is one beyond the text's size,
    // which the next call answers with an empty word.
    w.end = i + 1;
    return w;
  }
  // Bytes from 0x80 up count as name characters, so a name in a multi-byte encoding is not cut
  // into pieces. Digits may come first here, unlike in the splitter.
  if (isalnum((unsigned char)c) || c == '_' || c == '$' || c == '#' || c == '@' || (unsigned char)c >= 0x80) {
    size_t i = at;
    while (i < s.size() && (isalnum((unsigned char)s[i]) || s[i] == '_' || s[i] == '$' || s[i] == '#' ||
                            s[i] == '@' || (unsigned char)s[i] >= 0x80))
      w.text += s[i++];
    w.end = i;
    return w;
  }
  w.text = std::string(1, c);
  w.end = at + 1;
  return w;
}

// A quoted word is never a keyword, so a table named "ON" or "INDEX" in quotes is read as a name.
bool is(const Word& w, const char* keyword) { return !w.quoted && !strcasecmp(w.text.c_str(), keyword); }

// Gives text of the form "SQLSTATE xxxxx (SQLCODE n): first, second", where the two arguments come
// from the error state and are left out when null or empty. It must be called before that state is
// cleared.
std::string status_text(Status s) {
  char state[6] = {};
  status_sqlstate(s, state);
  std::string out = std::string("SQLSTATE ") + state + " (SQLCODE " + std::to_string(sqlcode_from_status(s)) + ")";
  const char* a = err_argument(0);
  const char* b = err_argument(1);
  if (a && *a) out += std::string(": ") + a;
  if (b && *b) out += std::string(", ") + b;
  return out;
}

// Runs one statement at a time. The caller sets statement and number before each run_one, since
// the messages are built from them. The methods that carry out a statement return false only after
// *error has been written, so a caller just passes the false on.
struct Runner {
  Connection* client = nullptr;
  std::string* error;
  const SchemaStatement* statement = nullptr;
  size_t number = 0;

  // Returns false at all times, so that a failing step can write its message and leave in one
  // return.
  bool fail(const std::string& why) {
    *error = "statement " + std::to_string(number) + " (line " + std::to_string(statement->line) + "): " + why;
    return false;
  }
  // Turns the pending engine status into the message. A step may fail without leaving a status, so
  // a general one stands in for 0. The text is made before err_set(0), because it reads the
  // status's arguments.
  bool fail_status() {
    Status s = err_pending();
    std::string why = status_text(s ? s : STATUS(0, 0x0400));
    err_set(0);
    return fail(why);
  }

  // The line of an offset of the statement's text.
  uint32_t line_at(size_t offset) const {
    uint32_t l = statement->line;
    for (size_t i = 0; i < offset && i < statement->text.size(); i++) l += statement->text[i] == '\n';
    return l;
  }

  // Parses text that may differ from the statement: its first prefix characters were added by the
  // caller, and what follows them is the statement from offset from on. Returns null with the
  // message already written; otherwise the caller owns the record and must destroy it.
  StatementRecord* parse(const std::string& text, size_t prefix, size_t from) {
    uint32_t at = 0;
    StatementRecord* root = req_parse_text_at(text.c_str(), 's', &at);
    if (!root) {
      // Maps the parser's offset back to the statement. For "CREATE TABLE t (...", 29 characters
      // are put in front and 12 cut off, so an error at 35 is at 35 - 29 + 12 = 18. An error
      // inside the added prefix is reported at the cut.
      size_t offset = at >= prefix ? at - prefix + from : from;
      err_set(0);
      fail("a syntax error near line " + std::to_string(line_at(offset)));
    }
    return root;
  }

  // Reuses the grammar of a local temporary table: the words up to TABLE are replaced by that
  // declaration's, and the flags of the parsed definition are then changed to the kind of table
  // asked for. The definition belongs to the parsed record, so the record is destroyed only after
  // the table is created.
  bool create_table(size_t table_word_end, bool global) {
    const std::string& s = statement->text;
    // Nothing with a destructor stays alive across the engine's calls below:
    // a fatal stop of the engine unwinds past this frame.
    static constexpr char kPrefix[] = "DECLARE LOCAL TEMPORARY TABLE";
    StatementRecord* root = parse(kPrefix + s.substr(table_word_end), sizeof kPrefix - 1, table_word_end);
    if (!root) return false;
    auto* d = static_cast<TableDefinition*>(root->node);
    if (root->kind != 59 || !d) {
      ptree_destroy_statement(root);
      return fail("not a table definition");
    }
    // A global temporary table keeps the flags the parser set and is marked as one held in the
    // catalog. A plain table loses the temporary and delete-rows flags, which came from the
    // borrowed declaration and not from the schema.
    if (global) d->flags |= DDL_TABLE_IN_CATALOG | DDL_TABLE_GLOBAL;
    else d->flags &= (uint16_t)~(TABLE_DEF_TEMPORARY | TABLE_DEF_DELETE_ROWS);
    err_set(0);
    ddl_create_table(d);
    ptree_destroy_statement(root);
    return status_is_error(err_pending()) ? fail_status() : true;
  }

  // Reads "name ON [owner.]table (column [ASC|DESC], ...)" from offset at, checking the whole form
  // before the engine is touched, so a malformed statement changes nothing. "CREATE INDEX i ON o.t
  // (a, b DESC)" gives owner o, table t and the keys a ascending, b descending.
  bool create_index(size_t at, bool unique) {
    const std::string& s = statement->text;
    Word name = next_word(s, at);
    Word on = next_word(s, name.end);
    if (name.text.empty() || !is(on, "ON")) return fail("CREATE INDEX name ON table (columns) expected");
    Word table = next_word(s, on.end);
    Word owner;
    Word after = next_word(s, table.end);
    // Only a dot after the first name shows that it was the owner; the names are then shifted by
    // one and the word after the table is read again.
    if (after.text == ".") {
      owner = table;
      table = next_word(s, after.end);
      after = next_word(s, table.end);
    }
    if (table.text.empty() || after.text != "(") return fail("CREATE INDEX name ON table (columns) expected");
    struct Key {
      std::string column;
      bool ascending;
    };
    std::vector<Key> keys;
    size_t p = after.end;
    for (;;) {
      Word column = next_word(s, p);
      if (column.text.empty() || column.text == ")" || column.text == ",")
        return fail("a column name expected in the index's column list");
      Word w = next_word(s, column.end);
      bool ascending = true;
      if (is(w, "ASC") || is(w, "DESC")) {
        ascending = is(w, "ASC");
        w = next_word(s, w.end);
      }
      keys.push_back({column.text, ascending});
      p = w.end;
      if (w.text == ")") break;
      if (w.text != ",") return fail("',' or ')' expected in the index's column list");
    }
    // The splitter has removed the closing semicolon, so any further word here is an option this
    // reader does not know, and it is refused instead of ignored.
    if (!next_word(s, p).text.empty()) return fail("text after the index's column list");
    err_set(0);
    tran_commit_before_ddl();
    // The index is built only if the commit before it left no error. The commit after it runs
    // either way, and a status it leaves fails the statement too.
    bool ok = !status_is_error(err_pending()) && build_index(name.text, owner.text, table.text, keys.size(),
                                                               [&](size_t i) { return keys[i].column; },
                                                               [&](size_t i) { return keys[i].ascending; }, unique);
    tran_commit_after_ddl();
    if (!ok || status_is_error(err_pending())) return fail_status();
    return true;
  }

  // Looks up the table, checks the user's rights, turns the column names into key entries and
  // creates the index. False means failure; the reason is left as the pending status for
  // fail_status. The table's use and the entries are given back on each way out.
  template <class ColumnOf, class AscendingOf>
  bool build_index(const std::string& name, const std::string& owner, const std::string& table, size_t count,
                   ColumnOf column_of, AscendingOf ascending_of, bool unique) {
    Status s = 0;
    // The creators whose tables are searched, closed by USER_OWNERS_END. A named owner replaces
    // the 0; without one, the user's candidate owners are searched if the database has users, else
    // only creator 0.
    uint16_t owners[2] = {0, USER_OWNERS_END};
    const uint16_t* list = owners;
    if (!owner.empty()) {
      int32_t number = user_number_by_name(owner.c_str());
      if (number < 0) return false;
      owners[0] = (uint16_t)number;
    } else if (client->effective_user && !user_table_empty()) {
      list = user_candidate_owners(client->effective_user);
    }
    TableDef* t = cat_table_use_by_name(list, table.c_str(), &s);
    if (!t) {
      stmt_set_status_text(s ? s : STATUS(0x7001, 0x050A), table.c_str());
      return false;
    }
    // Two conditions must both hold: the user owns the table or is a DBA, and has the RESOURCE
    // authority.
    if (!user_is_dba_or_self(t->creator) || !user_has_authority(USER_RESOURCE)) {
      cat_table_release(t);
      stmt_set_permission_error("create index on", table.c_str());
      return false;
    }
    KeyColumnEntry* entries = nullptr;
    for (size_t i = 0; i < count; i++) {
      ColumnDef* c = ddl_find_column_link(t, column_of(i).c_str(), nullptr);
      if (!c) {
        ddl_key_entries_free(&entries);
        cat_table_release(t);
        stmt_set_status_text(DDL_STATUS_NO_COLUMN, column_of(i).c_str());
        return false;
      }
      // A column may appear once in an index. Ids are compared, not the names as written, so two
      // spellings that find the same column are caught.
      for (KeyColumnEntry* e = entries; e; e = e->next)
        if (e->image.column_id == c->column_id) {
          ddl_key_entries_free(&entries);
          cat_table_release(t);
          stmt_set_status_text(DDL_STATUS_NAME_TAKEN, column_of(i).c_str());
          return false;
        }
      KeyColumnEntry* e = ddl_key_entry_append(&entries);
      e->image.column_id = c->column_id;
      // A one-character text field: its length 1, then the letter. The unique field below has the
      // same form.
      e->image.order[0] = 1;
      e->image.order[1] = ascending_of(i) ? 'A' : 'D';
    }
    IndexRowImage image = {};
    image.table_id = t->id;
    image.creator = t->creator;
    image.unique[0] = 1;
    image.unique[1] = unique ? 'Y' : 'N';
    // The id and creator have been copied into the image, so the table's definition is no longer
    // needed when the index is created.
    cat_table_release(t);
    s = ddl_create_index(&image, name.c_str(), entries);
    ddl_key_entries_free(&entries);
    if (s) stmt_set_status_texts(s, name.c_str(), table.c_str());
    return s == 0;
  }

  // Stores the view as a table row holding the statement's text, followed by one column row for
  // each column of its query. The columns are worked out before anything is written, so a query
  // that does not compile or has an unnamed column leaves no row behind.
  bool create_view() {
    StatementRecord* root = parse(statement->text, 0, 0);
    if (!root) return false;
    auto* v = static_cast<ViewRecord*>(root->node);
    if (!v || !v->view || !v->view->table) {
      ptree_destroy_statement(root);
      return fail("not a view definition");
    }
    // Copied, because the parsed record that holds these names is destroyed before the rows are
    // written.
    std::string name = v->view->table;
    std::string owner = v->view->owner ? v->view->owner : "";
    err_set(0);
    tran_commit_before_ddl();
    if (!status_is_error(err_pending()) && !user_has_authority(USER_RESOURCE))
      stmt_set_permission_error("create", name.c_str());
    // The columns the catalog gives the view: its query's select list.
    std::vector<ViewColumn> columns;
    std::string why;
    if (!status_is_error(err_pending())) describe_view(v, &columns, &why);
    ptree_destroy_statement(root);
    if (!why.empty()) {
      // An engine status is preferred to the plain reason, as it carries the SQLSTATE and its
      // arguments.
      tran_commit_after_ddl();
      return status_is_error(err_pending()) ? fail_status() : fail(why);
    }
    // The definition is the statement's text, parsed again when the view
    // is loaded.
    Value* stored = long_text(statement->text);
    if (!status_is_error(err_pending())) {
      TableRowImage image = {};
      if (ddl_create_table_row(&image, owner.c_str(), name.c_str(), stored, nullptr)) {
        for (ViewColumn& c : columns) {
          // The number is known only now: the table row's creation fills it into the image, and
          // the column rows described earlier still lack it.
          c.row.table_id = image.table_id;
          Status s = ddl_add_column_with_key(&c.row, c.name.c_str(), nullptr);
          if (s) {
            if (!status_is_error(err_pending())) stmt_set_status_texts(s, c.name.c_str(), name.c_str());
            break;
          }
        }
      }
    }
    tran_commit_after_ddl();
    val_free(stored);
    return status_is_error(err_pending()) ? fail_status() : true;
  }

  // An expression's text as a column name: one line, runs of blanks one
  // blank, none at its ends, at most a name's 128 characters.
  static std::string expression_name(void* node) {
    uint8_t* image = unparse_expression(node);
    if (!image) return "";
    ValueReader r;
    longval_reader_open(&r, image);
    // At most 1024 bytes are read, however long the expression; the name keeps no more than 128 of
    // them after the blanks are squeezed.
    std::string text(r.length < 1024 ? r.length : 1024, ' ');
    longval_read_bytes(&r, &text[0], (uint32_t)text.size());
    longval_reader_close(&r);
    unparse_release_text(image);
    std::string name;
    for (char ch : text) {
      bool blank = ch == ' ' || ch == '\t' || ch == '\r' || ch == '\n';
      // A blank is skipped at the start or after another blank, so "a  +\n b" becomes "a + b".
      if (blank && (name.empty() || name.back() == ' ')) continue;
      name += blank ? ' ' : ch;
    }
    while (!name.empty() && name.back() == ' ') name.pop_back();
    return name.substr(0, 128);
  }

  // One column of a view: its name, and a catalog row complete but for the table number, which
  // create_view sets.
  struct ViewColumn {
    std::string name;
    ColumnRowImage row;
  };

  // The view's columns from its compiled query: each select item's type,
  // size and nullability (a plain column's own, else NULL allowed), named
  // by the view's column list, else by the item's alias or its column's
  // name.  An item with no name, or a column list of another length, is
  // refused (why set).
  static void describe_view(ViewRecord* v, std::vector<ViewColumn>* out, std::string* why) {
    // The heap holds the compiled query for the length of this call. Names are copied into strings
    // and types into the row image, so nothing in the result points into it.
    MemHeap* heap = nullptr;
    mem_heap_create(&heap);
    StatementContext* c = query_compile_plain(heap, v->query);
    if (!c) {
      mem_heap_destroy(&heap);
      *why = "the view's query does not compile";
      return;
    }
    // The first SELECT's items, for their aliases.
    void* query = v->query;
    // Goes down the first operand of the combining nodes to the leftmost SELECT, whose aliases
    // name the columns. Any other kind of node ends the walk with null, and the names then come
    // from the column list or the source columns.
    while (query && static_cast<ParseNode*>(query)->kind != 57) {
      auto* node = static_cast<ParseNode*>(query);
      query = (node->kind == 15 || node->kind == 36 || node->kind == 37) ? node->operand[0] : nullptr;
    }
    ListNode* items = query ? static_cast<SelectNode*>(query)->select_list : nullptr;
    uint16_t compiled = 0, written = 0, listed = 0;
    for (SelectEntry* e = c->main_block->select_list; e; e = e->next) compiled++;
    for (ListNode* l = items; l; l = l->next) written++;
    for (ListNode* l = v->columns; l; l = l->next) listed++;
    // With "SELECT *, a" over a table of three columns, two items are written and four compiled.
    // The two lists cannot be walked in step, so the aliases and expression texts are given up.
    if (written != compiled) items = nullptr;  // a star stands for several
    ListNode* names = v->columns;
    if (listed && listed != compiled) {
      *why = "the view names " + std::to_string(listed) + " columns, its query gives " + std::to_string(compiled);
    }
    uint16_t n = 0;
    for (SelectEntry* e = c->main_block->select_list; e && why->empty(); e = e->next, n++) {
      Value* value = e->value;
      // The column behind the item, if it is a plain one: given by the entry itself or found
      // through its value. It stays null for a computed item.
      ColumnRef* ref = e->source ? e->source : (value->state & VAL_COLUMN) ? expr_column_source(value) : nullptr;
      ColumnDef* column = ref ? ref->column : nullptr;
      auto* item = items ? static_cast<ParseNode*>(items->item) : nullptr;
      if (items) items = items->next;
      ViewColumn vc;
      if (names) {
        vc.name = static_cast<const char*>(names->item);
        names = names->next;
      } else if (item && item->kind == 6 && reinterpret_cast<AliasNode*>(item)->name) {
        vc.name = reinterpret_cast<AliasNode*>(item)->name;
      } else if (column && column->name) {
        vc.name = column->name->text;
      } else if (item) {
        vc.name = expression_name(item);
      }
      if (vc.name.empty()) {
        *why = "column " + std::to_string(n + 1) + " of the view has no name: give it an alias or a column list";
        break;
      }
      // Names are compared by collation, not byte by byte, so whether "a" and "A" clash depends on
      // the collation in force.
      for (const ViewColumn& other : *out)
        if (!coll_compare(other.name.c_str(), vc.name.c_str())) *why = "the view names column " + vc.name + " twice";
      ColumnRowImage& r = vc.row;
      r = {};
      r.primary_key[0] = r.nullable[0] = 1;
      r.primary_key[1] = 'N';
      // Only a plain column declared without NULL gives 'N'. A computed item has no column to ask
      // and is taken to allow NULL.
      r.nullable[1] = column && !(column->flags & COLUMN_NULLABLE) ? 'N' : 'Y';
      uint16_t type = value->type ? value->type->code : TYPE_NULL;
      // An item such as a bare NULL has no type that a column could take, so it is stored as a
      // smallint of 2 bytes.
      if (type == TYPE_NULL) {
        r.domain = TYPE_SMALLINT;
        r.width = 2;
      } else if (type == TYPE_DECIMAL) {
        // A decimal's size packs two numbers: the low byte goes to the width, the high byte to the
        // scale. 0x020A gives width 10 and scale 2.
        r.domain = type;
        r.width = (uint16_t)(value->size & 0xFF);
        r.scale = (uint16_t)(value->size >> 8);
      } else {
        r.domain = type;
        r.width = value->size;
      }
      out->push_back(vc);
    }
    // The context was compiled on the heap, so it is freed before the heap goes.
    tcur_context_free(c);
    mem_heap_destroy(&heap);
  }

  // CREATE TRIGGER: the grammar's statement, stored as a row of the trigger
  // table with its text (the letters of its event and timing, its order and
  // name), compiled against its table first so that a column it names that
  // the table lacks refuses it.
  bool create_trigger() {
    StatementRecord* root = parse(statement->text, 0, 0);
    if (!root) return false;
    auto* tr = static_cast<TriggerRecord*>(root->node);
    if (root->kind != 45 || !tr || !tr->table || !tr->table->table) {
      ptree_destroy_statement(root);
      return fail("not a trigger definition");
    }
    std::string table = tr->table->table;
    std::string owner = tr->table->owner ? tr->table->owner : "";
    std::string name = tr->name && tr->name->table ? tr->name->table : "";
    static const char events[] = {'I', 'D', 'U', 'C'};
    char event = tr->event < 4 ? events[tr->event] : 'I';
    // Timing 2 gives 'I' whatever the granularity. Otherwise timing 0 gives 'B' with granularity 1
    // and 'P' without; any other timing gives 'A' or 'S' in the same way.
    char timing = tr->timing == 2 ? 'I' : tr->timing == 0 ? (tr->granularity == 1 ? 'B' : 'P')
                                                           : (tr->granularity == 1 ? 'A' : 'S');
    uint16_t order = tr->order;
    ptree_destroy_statement(root);
    err_set(0);
    tran_commit_before_ddl();
    Status s = 0;
    uint16_t owners[2] = {0, USER_OWNERS_END};
    const uint16_t* list = owners;
    if (!owner.empty()) {
      int32_t number = user_number_by_name(owner.c_str());
      if (number < 0) return fail_status();
      owners[0] = (uint16_t)number;
    } else if (client->effective_user && !user_table_empty()) {
      list = user_candidate_owners(client->effective_user);
    }
    TableDef* t = status_is_error(err_pending()) ? nullptr : cat_table_use_by_name(list, table.c_str(), &s);
    if (!t) {
      if (!status_is_error(err_pending())) stmt_set_status_text(s ? s : STATUS(0x7001, 0x050A), table.c_str());
      return fail_status();
    }
    cat_load_table_indexes(t);
    if (t->kind == TABLE_KIND_VIEW) {
      // A view's triggers would never be loaded, so never fire.
      cat_table_release(t);
      return fail(table + " is a view: triggers are made on tables");
    }
    // A table's trigger names are its own: a second one would fire too.
    if (cat_trigger_name_taken(t->id, name.c_str())) {
      cat_table_release(t);
      if (!status_is_error(err_pending())) stmt_set_status_texts(DDL_STATUS_NAME_TAKEN, name.c_str(), table.c_str());
      return fail_status();
    }
    if (!user_is_dba_or_self(t->creator) || !user_has_authority(USER_RESOURCE)) {
      cat_table_release(t);
      stmt_set_permission_error("create trigger on", table.c_str());
      return fail_status();
    }
    // Compiled once against the table: its names must be the table's.
    Value* text = long_text(statement->text);
    TriggerDef scratch = {};
    // The trial definition only tells event 3 ('C') from the rest, which are compiled as 0; the
    // row written below carries the real event letter.
    scratch.event = (uint8_t)(event == 'C' ? 3 : 0);
    cat_compile_trigger(t, &scratch, text);
    // Both results are taken before the trial definition is cleared, since the second looks into
    // its body. A text can fail to parse with no status pending, so the body is checked as well.
    bool refused = status_is_error(err_pending());
    bool parsed = scratch.body && scratch.body->body_heap.heap;
    cat_trigger_def_clear(&scratch);
    uint16_t table_id = t->id;
    cat_table_release(t);
    if (refused || !parsed) {
      val_free(text);
      return refused ? fail_status() : fail("the trigger's text does not parse");
    }
    CatalogState* st = cat_state();
    uint16_t id = (uint16_t)(st->highest_trigger_id + 1);
    StatementContext* c = tcur_systable_open(17);
    if (c) {
      auto col = [](uint16_t k) { return cat_system_column(CAT_COLUMN(17, k)); };
      char e[2] = {event, 0}, m[2] = {timing, 0};
      // The id columns are 16-bit signed, so an id above 32767 is stored as its negative
      // counterpart: 40000 becomes -25536.
      tcur_column_assign_int(col(1), (int16_t)id);
      tcur_column_assign_int(col(2), (int16_t)table_id);
      tcur_column_assign_text(col(3), e);
      tcur_column_assign_text(col(4), m);
      // An order of 0 or an empty name is not assigned, so those columns stay as the opened cursor
      // left them.
      if (order) tcur_column_assign_int(col(5), (int16_t)order);
      if (!name.empty()) tcur_column_assign_text(col(9), name.c_str());
      tcur_column_assign(col(10), text);
      // The highest id moves on only when the row went in, so a failed insert does not use up a
      // number.
      if (cat_row_insert(c)) st->highest_trigger_id = id;
    }
    tran_commit_after_ddl();
    val_free(text);
    return status_is_error(err_pending()) ? fail_status() : true;
  }

  // A long varchar value of the text (default heap).
  static Value* long_text(const std::string& text) {
    // The host form of a long varchar: a 4-byte length, then the bytes with no terminator. The
    // caller frees the returned value with val_free.
    std::vector<uint8_t> host(4 + text.size());
    uint32_t n = (uint32_t)text.size();
    memcpy(host.data(), &n, 4);
    memcpy(host.data() + 4, text.data(), n);
    Value* v = val_new(nullptr, 0);
    val_set_type(v, TYPE_LONG_VARCHAR, 32767, 0);
    type_from_host(v, host.data(), 0);
    v->state = VAL_VALID;
    return v;
  }

  // Chooses the path by the statement's first words and hands on the offset after the last one
  // read. Views and triggers start from offset 0, because their whole text is parsed and stored.
  bool run_one() {
    const std::string& s = statement->text;
    Word w = next_word(s, 0);
    if (!is(w, "CREATE")) return fail("only CREATE TABLE, CREATE INDEX, CREATE VIEW and CREATE TRIGGER are accepted");
    Word kind = next_word(s, w.end);
    if (is(kind, "TABLE")) return create_table(kind.end, false);
    if (is(kind, "GLOBAL")) {
      Word temporary = next_word(s, kind.end);
      Word table = next_word(s, temporary.end);
      if (!is(temporary, "TEMPORARY") || !is(table, "TABLE")) return fail("CREATE GLOBAL TEMPORARY TABLE expected");
      return create_table(table.end, true);
    }
    if (is(kind, "UNIQUE")) {
      Word index = next_word(s, kind.end);
      if (!is(index, "INDEX")) return fail("CREATE UNIQUE INDEX expected");
      return create_index(index.end, true);
    }
    if (is(kind, "INDEX")) return create_index(kind.end, false);
    if (is(kind, "VIEW")) return create_view();
    if (is(kind, "TRIGGER")) return create_trigger();
    return fail("only CREATE TABLE, CREATE INDEX, CREATE VIEW and CREATE TRIGGER are accepted");
  }
};

}  // namespace

namespace {
Connection* running = nullptr;  // the client connection of a run under way
}

// Ends a run that did not reach its own clean-up, and does nothing when none is under way. The
// client is made current while its users are released, then the system connection takes its place,
// so that the current connection is not the one being destroyed.
void schema_abandon() {
  if (!running) return;
  conn_set_current(running);
  err_set(0);
  // One reference for each of the two user fields.
  user_release(running->login_user);
  user_release(running->effective_user);
  running->effective_user = running->login_user = nullptr;
  conn_set_current(system_connection());
  conn_destroy(running);
  running = nullptr;
}

// Makes a client connection on the current database, logs the user in on it and runs the
// statements in order until one fails. The caller's connection is current again on return. With no
// statements it succeeds as long as the user is found.
bool run_schema(const std::vector<SchemaStatement>& statements, const std::string& dba, std::string* error) {
  Runner r;
  r.error = error;
  Connection* saved = conn_current;
  r.client = conn_construct(1, nullptr);
  if (!r.client) {
    *error = "no client connection could be made";
    return false;
  }
  // Set before the first engine call on the new connection, so that schema_abandon can find it
  // from here on.
  running = r.client;
  r.client->db_number = db_current->number;
  conn_set_current(r.client);
  UserRecord* user = nullptr;
  if (!dba.empty()) {
    user = user_find_by_name(dba.c_str());
  } else {
    // A database without users: user 0, as a user-less login gets it.
    user = user_find_for_login("DBA");
  }
  bool ok = user != nullptr;
  if (!ok) *error = "the schema's user is missing";
  r.client->effective_user = r.client->login_user = user;
  // The lookup gave one reference and the connection has two user fields, so a second is taken;
  // schema_abandon releases both.
  if (user) user_addref(user);
  for (size_t i = 0; ok && i < statements.size(); i++) {
    r.statement = &statements[i];
    r.number = i + 1;
    ok = r.run_one();
  }
  conn_set_current(r.client);
  err_set(0);
  // Works on the client's table uses, so it must come while the client is current and before the
  // connection is taken apart.
  txn_drop_table_uses();
  if (user) user_release(user);
  // Cleared before the rest of the clean-up, so that schema_abandon cannot release or destroy the
  // same connection a second time.
  running = nullptr;
  conn_set_current(saved);
  // The last reference goes with the connection's record.
  r.client->login_user = nullptr;
  conn_set_current(r.client);
  user_release(r.client->effective_user);
  r.client->effective_user = nullptr;
  conn_set_current(saved);
  conn_destroy(r.client);
  return ok;
}

}  // namespace ozsqlmk
