// Symbol sets: the stored form, the symbol table rebuilt lazily after
// reading, deleted names by mode, clearing, sets without tables, damaged
// stored sets and the release of the values the entries hold.
#include "ob/oblksym.h"

#include <gtest/gtest.h>

#include "ob/obconst.h"
#include "ob/oblookup.h"
#include "ob/obsymtab.h"
#include "symtest.h"

namespace {

using symtest::val;

// Each test starts with an empty set of 8 buckets, a lookup step of 16 and a pool step of 50. Sets
// that a test reads back are its own to delete; TearDown handles just this one.
class ObLksym : public symtest::Test {
 protected:
  // An unlikely start value, so a status that a call failed to write cannot pass for a real
  // answer.
  uint16_t status = 0xEEEE;
  ObLookSym set{};
  void SetUp() override { ob_init_looksym(ctx, &set, 8, 16, 50, pool); }
  void TearDown() override { ob_del_looksym(ctx, &set); }
  uint16_t declare(ObLookSym* s, const char* name) { return ob_looksym_declare(ctx, &status, name, s); }
};

TEST_F(ObLksym, ASetReadBackRebuildsItsSymbolTableOnFirstUse) {
  declare(&set, "alpha");
  declare(&set, "beta");
  declare(&set, "gamma");
  // Deleting clears the in-use mark but keeps the slot, so "gamma" stays at index 2 and the stored
  // table still has three entries.
  ob_looksym_delete(ctx, &set, 1);
  EXPECT_EQ(ob_looksym_reference(ctx, &set, "beta"), OB_NO_INDEX);
  EXPECT_FALSE(val(set.lookup->entries[1].value.flags & OT_FLAG_INUSE));

  symtest::Library lib;
  ASSERT_EQ(val(lib.write(ctx, [&] { return ob_looksym_write(ctx, &set); })), 0);
  std::vector<uint8_t> bytes = lib.bytes(ctx);
  ASSERT_GE(val(bytes.size()), 6u);
  // The head is three little-endian 16-bit words: lookup step, pool step, buckets. This order
  // differs from the argument order of ob_init_looksym, which takes the buckets first.
  EXPECT_EQ(val(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 6)),
            (std::vector<uint8_t>{16, 0, 50, 0, 8, 0}));
  // 6 bytes of head, 8 bytes of pool lengths, the pool data, a 2-byte lookup length and three
  // entries of 16 bytes: 64 bytes plus the pool data.
  EXPECT_EQ(val(bytes.size()), val(6 + 8 + set.pool_rec->data_length + 2 + 16 * 3u));

  for (uint16_t mode : {OB_MODE_DEVELOP, OB_MODE_NO_WINDOWS}) {
    ctx->mode = mode;
    symtest::EntryBytes in(bytes);
    ObLookSym back{};
    ASSERT_EQ(ob_looksym_read(ctx, &back, pool), 0);
    EXPECT_EQ(val(in.position()), val(bytes.size()));
    EXPECT_EQ(val(back.lookup_step), 16);
    EXPECT_EQ(val(back.pool_step), 50);
    EXPECT_EQ(val(back.buckets), 8);
    EXPECT_EQ(val(back.symtab), nullptr);
    EXPECT_EQ(val(back.lookup->count), 3);
    // The first reference builds the symbol table from the entries and the name pool, which is why
    // the pointer is null just above and set just below.
    EXPECT_EQ(ob_looksym_reference(ctx, &back, "gamma"), 2);
    ASSERT_NE(val(back.symtab), nullptr);
    // The deleted entry is counted too. The next index must equal the entry count, or "delta"
    // would be given a slot that is already taken.
    EXPECT_EQ(val(back.symtab->next_index), 3);
    EXPECT_EQ(val(back.symtab->buckets), 8);
    // Deleted names are still indexed after loading, except in mode 3.
    EXPECT_EQ(ob_looksym_reference(ctx, &back, "beta"), mode == OB_MODE_NO_WINDOWS ? OB_NO_INDEX : 1);
    EXPECT_EQ(declare(&back, "delta"), 3);
    EXPECT_STREQ(val(ob_lookup_getname(ctx, back.lookup, 3)), "delta");
    ob_del_looksym(ctx, &back);
  }
}

TEST_F(ObLksym, AnEmptySetTakesSixteenBytes) {
  symtest::Library lib;
  ASSERT_EQ(val(lib.write(ctx, [&] { return ob_looksym_write(ctx, &set); })), 0);
  std::vector<uint8_t> bytes = lib.bytes(ctx);
  // Head 16, 50, 8, then two 32-bit zeros for the empty pool and a 16-bit zero for the empty
  // lookup table: 6 + 8 + 2 bytes.
  EXPECT_EQ(bytes, (std::vector<uint8_t>{16, 0, 50, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(ob_looksym_write(ctx, &set), OB_ERR_WRITE);  // no entry open for writing
  EXPECT_EQ(val(set.lookup_step), 16);                   // the head is native again
}

TEST_F(ObLksym, ClearingKeepsParametersAndSubPool) {
  declare(&set, "a");
  declare(&set, "b");
  ob_clear_looksym(ctx, &set);
  EXPECT_EQ(val(set.lookup_step), 16);
  EXPECT_EQ(val(set.pool_step), 50);
  EXPECT_EQ(val(set.buckets), 8);
  EXPECT_EQ(val(set.lookup->pool), pool);
  EXPECT_EQ(val(set.pool_rec->step), 50);
  EXPECT_EQ(ob_looksym_reference(ctx, &set, "b"), OB_NO_INDEX);
  // Indexes start again at 0 after clearing, so an index kept from before would now mean another
  // symbol.
  EXPECT_EQ(declare(&set, "c"), 0);
}

TEST_F(ObLksym, DuplicatesRenamesAndDeletingTheCurrentSymbol) {
  declare(&set, "x");
  // Unlike a plain declaration, this adds a second entry under the same name, at index 1.
  EXPECT_EQ(ob_looksym_dup_declare(ctx, &status, "x", &set), 1);
  EXPECT_EQ(ob_looksym_reference(ctx, &set, "x"), 0);
  // Continues from the match that the reference just before it found, so the two calls must stay
  // in this order.
  EXPECT_EQ(ob_looksym_next_reference(ctx, &set, "x"), 1);
  // Called while the search stands on the second "x", whose index is passed along. The first "x"
  // must survive, although a search by name would reach it first.
  ob_looksym_delete_current(ctx, &set, 1);
  EXPECT_FALSE(val(set.lookup->entries[1].value.flags & OT_FLAG_INUSE));
  EXPECT_TRUE(val(set.lookup->entries[0].value.flags & OT_FLAG_INUSE));
  EXPECT_EQ(ob_looksym_reference(ctx, &set, "x"), 0);
  EXPECT_EQ(ob_looksym_next_reference(ctx, &set, "x"), OB_NO_INDEX);
  // A rename changes the name and not the index: "y" is found at 0, where "x" was.
  EXPECT_EQ(ob_looksym_rename(ctx, "x", "y", &set), OB_SYM_DONE);
  EXPECT_EQ(ob_looksym_reference(ctx, &set, "y"), 0);
  EXPECT_STREQ(val(ob_lookup_getname(ctx, set.lookup, 0)), "y");
}

TEST_F(ObLksym, ASetWithoutTablesAnswersNoSuchName) {
  // The bucket count is set but the table pointers are null, so a call that looked at the buckets
  // alone would go on to use a missing table.
  ObLookSym none{};
  none.buckets = 8;
  EXPECT_EQ(declare(&none, "a"), OB_NO_INDEX);
  EXPECT_EQ(status, OB_SYM_NO_NAME);
  status = 0;
  EXPECT_EQ(ob_looksym_dup_declare(ctx, &status, "a", &none), OB_NO_INDEX);
  EXPECT_EQ(status, OB_SYM_NO_NAME);
  EXPECT_EQ(ob_looksym_reference(ctx, &none, "a"), OB_NO_INDEX);
  EXPECT_EQ(ob_looksym_next_reference(ctx, &none, "a"), OB_NO_INDEX);
  EXPECT_EQ(ob_looksym_rename(ctx, "a", "b", &none), OB_SYM_NO_NAME);
  // These two return nothing to check; the test is that they come back from a set without tables.
  ob_looksym_delete(ctx, &none, 0);
  ob_looksym_release_values(ctx, &none);
  ObSymNode node{0, 0};
  ob_symtab_set_current(nullptr);  // no set in use: every key is empty
  EXPECT_STREQ(static_cast<char*>(OB_LOOKSYM_KEYFUNC(&node)), "");
}

TEST_F(ObLksym, ReleasingValuesSkipsArraysAndArgumentReferences) {
  const char* names[] = {"owned", "array", "argref", "number"};
  for (const char* n : names) declare(&set, n);
  // The raw pointer is taken after the last declaration, since growing the table may move its
  // entries. Four names fit in the first step of 16.
  ObLookupEntry* e = set.lookup->entries;
  void* blocks[3];
  for (int i = 0; i < 3; i++) {
    blocks[i] = KVSTG_ALLOC(ctx->storage, 8, pool);
    e[i].value.flags = OT_FLAGS_POINTER;
    e[i].value.type = OT_TYPE_STRING;
    e[i].value.data.ptr = blocks[i];
  }
  // This entry and the next keep the pointer flags and gain one more mark each, so it is that mark
  // which must stop the release.
  e[1].value.flags |= OT_FLAG_COMPLEX;
  e[2].value.flags |= OT_VARKIND_ARGREF << OT_FLAG_VARKIND_SHIFT;
  e[3].value.flags = OT_FLAGS_INT16;
  e[3].value.type = OT_TYPE_INT;
  e[3].value.data.u32 = 5;
  int32_t before = c.live();
  ob_looksym_release_values(ctx, &set);
  EXPECT_EQ(val(e[0].value.data.ptr), nullptr);
  // Of the three blocks just the first is freed, hence one less; its pointer is also cleared so
  // that it cannot be freed twice.
  EXPECT_EQ(val(c.live()), before - 1);
  EXPECT_EQ(val(e[1].value.data.ptr), blocks[1]);
  EXPECT_EQ(val(e[2].value.data.ptr), blocks[2]);
  EXPECT_EQ(val(e[3].value.data.u32), 5u);
}

TEST_F(ObLksym, DamagedStoredSetsFailTheSection) {
  using symtest::put16;
  using symtest::put32;
  // Builds a stored set by hand: 6 bytes of head, 10 of pool (two lengths and "a" with its
  // terminator) and 18 of lookup table (the length word and one entry of 16).
  auto image = [](uint16_t buckets, uint32_t name_offset, bool with_lookup) {
    std::vector<uint8_t> b;
    put16(b, 16);
    put16(b, 50);
    put16(b, buckets);
    put32(b, 2);  // pool: "a\0", no entries
    put32(b, 0);
    symtest::put_text(b, "a");
    if (!with_lookup) return b;
    put16(b, 16);  // one lookup entry
    put16(b, 0);
    put16(b, 0);
    put32(b, name_offset);
    put16(b, OT_FLAG_INUSE);
    put16(b, OT_TYPE_NONE);
    put32(b, 0);
    return b;
  };
  ASSERT_EQ(val(image(8, 0, true).size()), 6u + 10u + 18u);
  {
    // The undamaged image must load first; otherwise the cases below could fail for a reason other
    // than the one field they change.
    std::vector<uint8_t> good = image(8, 0, true);
    symtest::EntryBytes in(good);
    ObLookSym back{};
    ASSERT_EQ(ob_looksym_read(ctx, &back, pool), 0);
    EXPECT_EQ(ob_looksym_reference(ctx, &back, "a"), 0);
    ob_del_looksym(ctx, &back);
  }
  struct Case {
    const char* what;
    // The pool data is 2 bytes long, so offset 2 is the first one outside it. The case without a
    // lookup table ends right after the pool, where its length word should follow.
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"short head", {16, 0, 50}},
      {"no buckets", image(0, 0, true)},
      {"too many buckets", image(0x8000, 0, true)},
      {"name past the pool", image(8, 2, true)},
      {"lookup table missing", image(8, 0, false)},
  };
  for (Case& k : cases) {
    // Cleared for each case, so an error left by the previous one cannot satisfy the check.
    ctx->status = 0;
    symtest::EntryBytes in(k.bytes);
    ObLookSym back{};
    EXPECT_EQ(ob_looksym_read(ctx, &back, pool), 1) << k.what;
    EXPECT_EQ(val(ctx->status), OB_ERR_READ) << k.what;
    ob_del_looksym(ctx, &back);  // what was read belongs to the owner
  }
}

TEST_F(ObLksym, TheReaderSurvivesDamagedImages) {
  declare(&set, "alpha");
  declare(&set, "beta");
  symtest::Library lib;
  ASSERT_EQ(lib.write(ctx, [&] { return ob_looksym_write(ctx, &set); }), 0);
  symtest::every_damage(c, lib.bytes(ctx), [&] {
    ObLookSym back{};
    bool ok = ob_looksym_read(ctx, &back, pool) == 0;
    // An image that the reader accepts must also bear a rebuild, which follows the stored name
    // offsets into the pool. The set is deleted whether or not reading worked.
    if (ok) ob_looksym_reference(ctx, &back, "beta");  // builds the symbol table
    ob_del_looksym(ctx, &back);
    return ok;
  });
}

}  // namespace
