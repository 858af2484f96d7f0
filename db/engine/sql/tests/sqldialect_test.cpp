// orlenzsql(), transactsql() and sqldialect() through the function layer's
// statement-text hook, and texts past 254 characters as long values, over a
// database (long values live in its work table).
#include "engine/sql/sqldialect.h"

#include <string>

#include <gtest/gtest.h>

#include "engine/values/fnstring.h"
#include "engine/values/fnsystem.h"
#include "engine/values/strtypes.h"
#include "engine/base/typeops.h"
#include "engine/sql/parser.h"
#include "engine/sql/tests/unparse_fixture.h"
#include "engine/storage/tests/storage_fixture.h"

namespace {

// Drives the statement-text functions over a real database and compares the text they return.
// Arguments and results are long varchar values that the fixture allocates and keeps in one list
// until tear-down. call() runs one function under protection and folds its outcomes into a single
// string, so a test can expect a text, a NULL or a raised error in the same way. The later tests
// go below that layer, pairing parse_text with unparse_in_dialect, and must release each image and
// statement themselves.
class DialectTest : public sqlt::StorageTest {
 protected:
  std::vector<Value*> values;
  void SetUp() override {
    StorageTest::SetUp();
    restart_cache(11, 24, 29);
    create_database(dir.file("D.DB"));
    err_set(0);
  }
  // The order matters: each value gives up its long data before its own block is freed, and the
  // work table holding that data goes only after the last value.
  void TearDown() override {
    for (Value* v : values) {
      longval_release_value(v);
      mem_free(v);
    }
    longval_release_work_table();
    StorageTest::TearDown();
  }
  Value* text(const std::string& s) {
    Value* v = val_alloc(nullptr, 0);
    val_set_type(v, TYPE_LONG_VARCHAR, 32767, 0);
    // Only arguments are marked as leaves; result() leaves the node alone because the routine
    // under test fills that value.
    v->node = NODE_LEAF;
    fstr_set_bytes(v, s.data(), (uint32_t)s.size());
    values.push_back(v);
    return v;
  }
  Value* result() {
    Value* v = val_alloc(nullptr, 0);
    val_set_type(v, TYPE_LONG_VARCHAR, 32767, 0);
    values.push_back(v);
    return v;
  }
  // The function's text, "NULL", or "<error: argument>".
  std::string call(uint16_t kind, const std::string& argument) {
    Value* node = result();
    int16_t got = 0;
    // The argument is built inside the protected call, so an error raised while storing a long
    // text is reported like one from the routine.
    int32_t code = uptest::run_protected([&] { got = sqldialect_text_routine(kind, text(argument), node); });
    if (code != 0) return std::string("<error: ") + err_argument(0) + ">";
    // NULL can be signalled in two ways, by a zero return or by the null bit in the node's state,
    // and both give the same string.
    if (!got || (node->state & VAL_NULL)) return "NULL";
    return uptest::text_of(node->d.data);
  }
};

TEST_F(DialectTest, TheStatementInEitherDialect) {
  EXPECT_EQ(call(FSYS_ORLENZSQL, "select a as x from t where b=1"), "select a as x from t where b=1");
  EXPECT_EQ(call(FSYS_TRANSACTSQL, "select a as x from t where b=1"), "select x=a from t where b=1");
  EXPECT_EQ(call(FSYS_ORLENZSQL, "select a\nfrom t"), "select a\n     from t");
  EXPECT_EQ(call(FSYS_ORLENZSQL, "select a from t\n-- note\nwhere b = 1"),
            "select a from t\n    -- note\n     where b=1");
  EXPECT_EQ(call(FSYS_TRANSACTSQL, "select a from t\n-- note\nwhere b = 1"),
            "select a from t\n    /* note*/\n     where b=1");
  // A statement with no Transact form is not refused but comes back wrapped in a block comment.
  EXPECT_EQ(call(FSYS_TRANSACTSQL, "drop cache"), "/* Orlenz only\ndrop cache\n*/");
  // A statement written with TRANSACTION keeps that form in Orlenz SQL.
  EXPECT_EQ(call(FSYS_ORLENZSQL, "commit transaction"), "commit transaction");
  EXPECT_EQ(call(FSYS_ORLENZSQL, "commit"), "commit work");
}

// The first word does not settle the dialect: prepare transaction and prepare to commit differ
// only in what follows it.
TEST_F(DialectTest, TheDialectOfAText) {
  EXPECT_EQ(call(FSYS_SQLDIALECT, "select a from t"), "Orlenz SQL");
  EXPECT_EQ(call(FSYS_SQLDIALECT, "rollback transaction x"), "Transact SQL");
  EXPECT_EQ(call(FSYS_SQLDIALECT, "prepare transaction"), "Transact SQL");
  EXPECT_EQ(call(FSYS_SQLDIALECT, "prepare to commit"), "Orlenz SQL");
}

// A parse error is returned as ordinary text and leaves no pending status, while a statement that
// parses but cannot be written raises. Positions count from 1 and point at the start of the
// offending token: in "select from t", from begins at character 8.
TEST_F(DialectTest, TextsThatDoNotParseOrCannotBeWritten) {
  EXPECT_EQ(call(FSYS_ORLENZSQL, "selec a from t"), "Error at character 7");
  EXPECT_EQ(call(FSYS_SQLDIALECT, "select from t"), "Error at character 8");
  EXPECT_EQ(call(FSYS_ORLENZSQL, "select a from t where 12 13"), "Error at character 26");
  // The trailing blank must not shift the position: the second number starts at character 26
  // either way.
  EXPECT_EQ(call(FSYS_ORLENZSQL, "select a from t where 12 13 "), "Error at character 26");
  EXPECT_EQ(err_pending(), 0u);
  EXPECT_EQ(call(FSYS_ORLENZSQL, "create view v as select a from t"), "<error: Error unparsing>");
  // Plan, explanation and the call stack are the statement layer's.
  EXPECT_EQ(call(FSYS_PLAN, "select a from t"), "NULL");
  EXPECT_EQ(call(FSYS_TRACEBACK, ""), "NULL");
}

TEST_F(DialectTest, LongTextsComeBackAsLongValues) {
  std::string select = "select ";
  for (int i = 0; i < 80; i++) select += (i ? ", c" : "c") + std::to_string(i);
  select += " from t";
  std::string expected = select;
  // The unparser writes no blank after a comma. Removing the 79 blanks takes the text from 402 to
  // 323 characters, still past the short limit of 254.
  for (size_t p; (p = expected.find(", ")) != std::string::npos;) expected.erase(p + 1, 1);
  ASSERT_GT(expected.size(), 254u);
  Value* node = result();
  ASSERT_EQ(uptest::run_protected([&] { sqldialect_text_routine(FSYS_ORLENZSQL, text(select), node); }), 0);
  EXPECT_EQ(node->d.data[0], TYPE_LONG_MARKER);
  EXPECT_EQ(uptest::text_of(node->d.data), expected);
  // The unparser's own text value: long from 255 characters, short up to 254.
  StatementRecord* root = parse_text(text(select)->d.data, 's', nullptr);
  ASSERT_NE(root, nullptr);
  uint8_t* image = nullptr;
  ASSERT_EQ(uptest::run_protected([&] { image = unparse_in_dialect(root, 1); }), 0);
  EXPECT_EQ(image[0], TYPE_LONG_MARKER);
  EXPECT_EQ(unparse_text_length(image), expected.size());
  EXPECT_EQ(uptest::text_of(image), expected);
  unparse_release_text(image);
  ptree_destroy_statement(root);
  std::string exact = "select a from t where b='";
  // The prefix has 25 characters, so 228 x's and the closing quote make exactly 254, the longest
  // text kept in short form.
  exact += std::string(254 - exact.size() - 1, 'x') + "'";
  root = parse_text(text(exact)->d.data, 's', nullptr);
  ASSERT_NE(root, nullptr);
  ASSERT_EQ(uptest::run_protected([&] { image = unparse_in_dialect(root, 1); }), 0);
  // In short form the first byte is the length, the text fills bytes 1 to 254 and a zero follows
  // at 255.
  EXPECT_EQ(image[0], 254);
  EXPECT_EQ(image[255], 0);
  EXPECT_EQ(uptest::text_of(image), exact);
  unparse_release_text(image);
  ptree_destroy_statement(root);
}

TEST_F(DialectTest, LongStringsRoundTrip) {
  std::string piece;
  for (int i = 0; i < 600; i++) piece += "it''s a \\\\ \\n line ";
  std::string select = "select a from t where b = '" + piece + "' or c = 'short'";
  StatementRecord* first = parse_text(text(select)->d.data, 's', nullptr);
  ASSERT_NE(first, nullptr);
  // The where clause is the or; its first operand is the comparison with b, whose second operand
  // is the literal. The 11,400 characters between its quotes are too many for one node, hence the
  // long-string kind.
  const SelectNode* q = static_cast<const SelectNode*>(static_cast<OrderedQuery*>(first->node)->query);
  const ParseNode* left = static_cast<const ParseNode*>(static_cast<const ParseNode*>(q->where)->operand[0]);
  EXPECT_EQ(static_cast<const ParseNode*>(left->operand[1])->kind, NAME_KIND_LONG_STRING);
  uint8_t* image = nullptr;
  ASSERT_EQ(uptest::run_protected([&] { image = unparse_in_dialect(first, 1); }), 0);
  std::string written = uptest::text_of(image);
  unparse_release_text(image);
  EXPECT_EQ(written.find("select a from t where b='" + piece + "' or c='short'"), 0u);
  // Only the blanks around the two equals signs are lost, four in all. With the prefix match
  // above, this proves that nothing follows the expected text.
  EXPECT_EQ(written.size(), select.size() - 4);
  StatementRecord* second = parse_text(text(written)->d.data, 's', nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(uptest::dump(second), uptest::dump(first));
  ptree_destroy_statement(first);
  ptree_destroy_statement(second);
}

TEST_F(DialectTest, DeepTreesWithinTheLimit) {
  std::string deep = "select a";
  // Each added term nests the sum one level deeper, so the expression stays 20 levels under the
  // limit and must come back unchanged.
  for (int i = 0; i < UNPARSE_DEPTH_LIMIT - 20; i++) deep += "+a";
  deep += " from t";
  EXPECT_EQ(call(FSYS_ORLENZSQL, deep), deep);
}

}  // namespace
