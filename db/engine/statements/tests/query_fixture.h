// What the query compiler tests stand on beside the SQL text fixture: a
// user that owns the fixture tables, statements compiled from their text
// (SELECT ... ORDER BY ...) into contexts freed when the test ends, and the
// rows of a compiled statement as texts ("NULL" for NULL).
#pragma once
#include <string>
#include <vector>

#include "engine/statements/qcompile.h"
#include "engine/statements/sqlda.h"
#include "engine/statements/binder.h"
#include "engine/statements/tests/sqltext_fixture.h"
#include "engine/catalog/perm.h"
#include "engine/catalog/users.h"
#include "engine/values/valtext.h"
#include "engine/sql/stmtrec.h"

namespace querytest {

using TextRow = std::vector<std::string>;

class QueryTest : public sqltext::TextTest {
 protected:
  UserRecord owner{};
  uint16_t owner_list[2] = {1, USER_OWNERS_END};
  void SetUp() override {
    TextTest::SetUp();
    owner.number = 1;
    owner.flags = USER_CONNECT;
    owner.owners = owner_list;
    owner.uses = 1000;
    strcpy(owner.name, "OWNER");
    a->effective_user = &owner;
  }
  void TearDown() override {
    a->effective_user = nullptr;
    TextTest::TearDown();
  }
  // The statement compiled (null after an error, the status pending).
  StatementContext* compile(const std::string& text) {
    StatementContext* scratch = context();
    void* node = parse(scratch, text, 's');
    if (!node) return nullptr;
    OrderedQuery* q = static_cast<OrderedQuery*>(node);
    MemHeap* h = nullptr;
    mem_heap_create(&h);
    heaps.push_back(h);
    StatementContext* c = query_compile(h, q->query, q->order_by, 0, -1, 0);
    if (c) contexts.push_back(c);
    return c;
  }
  // What the tests made since a mark (contexts, parses, heaps), freed again:
  // a test that compiles many statements keeps the cache's pages free.
  struct Mark {
    size_t contexts, roots, heaps;
  };
  Mark mark() const { return {contexts.size(), roots.size(), heaps.size()}; }
  void release(const Mark& m) {
    while (contexts.size() > m.contexts) {
      tcur_context_free(contexts.back());
      contexts.pop_back();
    }
    while (roots.size() > m.roots) {
      ptree_destroy_statement(roots.back());
      roots.pop_back();
    }
    while (heaps.size() > m.heaps) {
      mem_heap_destroy(&heaps.back());
      heaps.pop_back();
    }
  }
  // The status a text's compile leaves (cleared), 0 when it compiles.
  Status refusal(const std::string& text) {
    StatementContext* c = compile(text);
    Status s = err_pending();
    err_set(0);
    EXPECT_TRUE(s == 0 || c == nullptr) << text;
    return s;
  }
  // A stored text (a view's CREATE VIEW, 's'; a check condition, 'c') given to
  // the table as its parsed text heap, which the table then owns.
  void give_text(TableDef* table, const std::string& text, char start) {
    StatementContext* scratch = context();
    std::string full = start == 'c' ? "CHECK (" + text + ")" : text;
    Value* v = expr_string_constant(scratch, full.c_str());
    StatementRecord* root = parse_text(v->d.data, start, nullptr);
    ASSERT_NE(root, nullptr) << text;
    table->text_heap = mem_heap_of(root);
  }
  // A view over the fixture tables: its columns (int unless named in
  // strings) and its CREATE VIEW text.
  TableDef* view(const char* name, std::initializer_list<plantest::ColumnSpec> columns, const std::string& text) {
    TableDef* v = table(name, columns);
    v->kind = TABLE_KIND_VIEW;
    v->flags |= TABLE_VIEW;
    give_text(v, text, 's');
    return v;
  }
  static std::string cell(Value* v) {
    v = val_eval(v);
    if (!v || (v->state & VAL_NULL)) return "NULL";
    char buffer[256];
    uint16_t n = val_to_text(v, buffer, 255);
    return std::string(buffer, n);
  }
  // Every row of the compiled statement.
  std::vector<TextRow> result(StatementContext* c) {
    std::vector<TextRow> out;
    if (!c) return out;
    pexec_open(c);
    for (int guard = 0; guard < 100000 && fetch(c, false, 1) == PEXEC_ROW; guard++) {
      TextRow r;
      for (SelectEntry* e = c->current_block->select_list; e; e = e->next) r.push_back(cell(e->value));
      out.push_back(r);
    }
    return out;
  }
  std::vector<TextRow> run(const std::string& text) {
    StatementContext* c = compile(text);
    EXPECT_NE(c, nullptr) << text << ": " << std::hex << err_pending() << " " << (err_argument(0) ? err_argument(0) : "");
    if (!c) err_set(0);
    return result(c);
  }
  static std::string show(const std::vector<TextRow>& rows) {
    std::string s;
    for (const TextRow& r : rows) {
      s += "(";
      for (size_t i = 0; i < r.size(); i++) s += (i ? "," : "") + r[i];
      s += ")";
    }
    return s;
  }
};

}  // namespace querytest
