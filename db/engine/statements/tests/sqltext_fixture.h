// What the binder and condition tests stand on beside the plan fixture: SQL
// texts parsed into trees (an expression, CHECK (condition) or a statement)
// that live until the test ends.
#pragma once
#include <string>
#include <vector>

#include "engine/query/tests/plan_fixture.h"
#include "engine/sql/parser.h"
#include "engine/sql/ptree.h"

namespace sqltext {

class TextTest : public plantest::PlanTest {
 protected:
  std::vector<StatementRecord*> roots;
  void TearDown() override {
    for (StatementRecord* r : roots) ptree_destroy_statement(r);
    roots.clear();
    PlanTest::TearDown();
  }
  // The tree of the text: 'e' an expression, 'c' a CHECK (condition), 's' a
  // statement.
  void* parse(StatementContext* c, const std::string& text, char start) {
    Value* v = expr_string_constant(c, text.c_str());
    StatementRecord* root = parse_text(v->d.data, start, nullptr);
    EXPECT_NE(root, nullptr) << text;
    if (!root) return nullptr;
    roots.push_back(root);
    return root->node;
  }
  void* condition(StatementContext* c, const std::string& text) { return parse(c, "CHECK (" + text + ")", 'c'); }
};

}  // namespace sqltext
