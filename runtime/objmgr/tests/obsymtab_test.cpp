// Symbol tables: indexes of declared, redeclared and duplicate names, the
// order of duplicates, renaming, deleting, the declaration-check flag, and a
// full constant pool.
#include "ob/obsymtab.h"

#include <gtest/gtest.h>

#include "ob/obconst.h"
#include "symtest.h"

namespace {

using symtest::val;

class ObSymtab : public symtest::Test {
 protected:
  ObConstPool* names = ob_init_conpool(ctx, 50, pool);
  ObLookSym set{};  // the set in use, for the key function
  ObSymTable* t = nullptr;
  uint16_t status = 0xEEEE;
  void SetUp() override {
    set.pool_rec = names;
    ob_symtab_set_current(&set);
    t = ob_init_symtab(ctx, 8, names, pool);
  }
  void TearDown() override {
    ob_del_symtab(ctx, t);
    ob_del_conpool(ctx, names);
    ob_symtab_set_current(nullptr);
  }
  uint16_t declare(const char* name) {
    ObSymNode* n = ob_sym_declare(ctx, &status, name, t);
    return n ? n->index : OB_NO_INDEX;
  }
  uint16_t dup(const char* name) {
    ObSymNode* n = ob_dup_sym_declare(ctx, &status, name, t);
    return n ? n->index : OB_NO_INDEX;
  }
};

TEST_F(ObSymtab, DeclaringRedeclaringAndDuplicates) {
  EXPECT_EQ(declare("A"), 0);
  EXPECT_EQ(declare("B"), 1);
  uint32_t pool_length = names->data_length;
  EXPECT_EQ(declare("A"), 0);
  EXPECT_EQ(status, OB_SYM_DONE);
  EXPECT_EQ(val(t->next_index), 2);
  EXPECT_EQ(val(names->data_length), pool_length);  // nothing added for a known name

  EXPECT_EQ(dup("A"), 2);
  EXPECT_EQ(status, OB_SYM_DONE);
  EXPECT_EQ(ob_sym_reference(ctx, t, "A"), 0);
  EXPECT_EQ(ob_sym_next_reference(ctx, t, "A"), 2);
  EXPECT_EQ(ob_sym_next_reference(ctx, t, "A"), OB_NO_INDEX);
  EXPECT_EQ(ob_sym_reference(ctx, t, "a"), OB_NO_INDEX);  // names compare byte by byte
  EXPECT_EQ(ob_sym_reference(ctx, t, "Z"), OB_NO_INDEX);
}

TEST_F(ObSymtab, RenamingKeepsTheIndex) {
  declare("A");
  declare("B");
  ObSymNode* n = ob_sym_rename(ctx, &status, "B", "C", t);
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(status, OB_SYM_DONE);
  EXPECT_EQ(val(n->index), 1);
  EXPECT_EQ(ob_sym_reference(ctx, t, "B"), OB_NO_INDEX);
  EXPECT_EQ(ob_sym_reference(ctx, t, "C"), 1);

  uint32_t pool_length = names->data_length;
  EXPECT_EQ(ob_sym_rename(ctx, &status, "nothere", "D", t), nullptr);
  EXPECT_EQ(status, OB_SYM_NO_NAME);
  EXPECT_EQ(val(names->data_length), pool_length);
}

TEST_F(ObSymtab, TheDeclarationCheckFlagRefusesKnownNames) {
  declare("A");
  ctx->decl_check = 1;
  EXPECT_EQ(declare("A"), OB_NO_INDEX);
  EXPECT_EQ(status, OB_SYM_DECLARED);
  EXPECT_EQ(declare("B"), 1);
  EXPECT_EQ(dup("A"), 2);  // a duplicate declaration is not a redeclaration
}

TEST_F(ObSymtab, AFullPoolIsReportedAsNoRoomWithStatus10) {
  declare("old");
  std::vector<uint8_t> filler(65535 - names->data_length - 2);
  ASSERT_NE(val(OB_ADD_CONST_DATA(ctx, names, filler.data(), 0, 1, filler.size())), OB_CONST_FULL);
  ctx->status = 0;
  for (bool duplicate : {false, true}) {
    status = 0xEEEE;
    EXPECT_EQ(duplicate ? dup("toolong") : declare("toolong"), OB_NO_INDEX);
    EXPECT_EQ(status, OB_SYM_NO_ROOM);
    EXPECT_EQ(val(ctx->status), OB_ERR_STORE);
  }
  EXPECT_EQ(val(t->next_index), 1);
  EXPECT_EQ(ob_sym_rename(ctx, &status, "old", "renamed", t), nullptr);
  EXPECT_EQ(status, OB_SYM_NO_ROOM);
  EXPECT_EQ(ob_sym_reference(ctx, t, "old"), 0);  // keeps its old name
  EXPECT_EQ(declare("x"), 1);                     // "x\0" still fits exactly
}

TEST_F(ObSymtab, DeletingByNameAndTheCurrentNode) {
  declare("A");
  dup("A");
  dup("A");
  EXPECT_EQ(ob_sym_reference(ctx, t, "A"), 0);
  EXPECT_EQ(ob_sym_next_reference(ctx, t, "A"), 1);
  ob_sym_delete_current(ctx, t);  // the node of index 1
  EXPECT_EQ(ob_sym_reference(ctx, t, "A"), 0);
  EXPECT_EQ(ob_sym_next_reference(ctx, t, "A"), 2);
  ob_sym_delete(ctx, t, "A");  // the first node, index 0
  EXPECT_EQ(ob_sym_reference(ctx, t, "A"), 2);
  ob_sym_delete(ctx, t, "A");
  EXPECT_EQ(ob_sym_reference(ctx, t, "A"), OB_NO_INDEX);
  ob_sym_delete(ctx, t, "A");  // nothing left to delete
  ob_sym_delete_current(ctx, t);
  EXPECT_EQ(val(t->next_index), 3);  // indexes are never handed out again
}

TEST_F(ObSymtab, InsertingForARebuildLeavesTheNextIndexAlone) {
  uint32_t at = OB_ADD_CONST_DATA(ctx, names, "rebuilt", 0, 1, 8);
  t->next_index = 10;
  ob_sym_insert_index(ctx, t, at, 4);
  ob_sym_insert_index(ctx, t, 60000, 5);  // no name there: no node
  EXPECT_EQ(ob_sym_reference(ctx, t, "rebuilt"), 4);
  EXPECT_EQ(val(t->hash->item_count), 1);
  EXPECT_EQ(val(t->next_index), 10);
}

TEST_F(ObSymtab, DeletingTheTableFreesEveryNode) {
  OB_ADD_CONST_DATA(ctx, names, "", 0, 1, 1);  // the data area exists; the names fit in it
  int32_t before = c.live();
  ObSymTable* other = ob_init_symtab(ctx, 3, names, pool);
  for (const char* n : {"a", "b", "c", "d", "e"}) ob_sym_declare(ctx, &status, n, other);
  ob_dup_sym_declare(ctx, &status, "a", other);
  EXPECT_GT(val(c.live()), before);
  ob_del_symtab(ctx, other);
  EXPECT_EQ(val(c.live()), before);
}

}  // namespace
