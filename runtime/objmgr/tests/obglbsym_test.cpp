// Global symbol tables: adding variables, classes and functions (reuse,
// case-blind names, class levels), growth and its 16-bit limit, a full
// constant pool, cursors over declarations and uses, the variables of a
// class, and both stored forms.
#include "ob/obglbsym.h"

#include <gtest/gtest.h>

#include <string>

#include "ob/obconst.h"
#include "symtest.h"

namespace {

using symtest::val;

using symtest::put16;

// A group built by hand from only the two parts an add works on: the constant pool, which takes
// the name, and the symbol table, whose entry keeps the name's offset in that pool. gtest builds a
// new fixture for each test, so the first entry a test adds has index 0.
class ObGlbSym : public symtest::Test {
 protected:
  ObGroup group{};
  void SetUp() override {
    group.pool = pool;
    group.pool_rec = ob_init_conpool(ctx, 200, pool);
    // The 10 is both the first capacity and the growth step. With entries of 12 bytes that is a
    // block of 120 bytes, a figure the growth and read-back tests count on.
    group.glbsym = ob_init_glbsym(ctx, 10, pool);
  }
  ObGlbSymTable* t() { return group.glbsym; }
  // Goes through the table on each call, because an add that grows the table may move the array.
  // Don't hold the returned reference across an add.
  ObGlbSymEntry& at(uint16_t i) { return group.glbsym->entries[i]; }
  const char* name_of(uint16_t i) { return ob_const_name(group.pool_rec, at(i).name_offset); }
};

TEST_F(ObGlbSym, AddingReusesEntriesOfTheSameKindScopeAndName) {
  EXPECT_EQ(OB_ADD_GLBSYM_VAR(ctx, &group, "gCount", 1, 0x4001, 7), 0);
  // The add finds entry 0 although the case differs, answers its index again and overwrites both
  // words. The spelling in the pool stays that of the first add.
  EXPECT_EQ(OB_ADD_GLBSYM_VAR(ctx, &group, "GCOUNT", 1, 0x4002, 8), 0);  // one name
  EXPECT_EQ(val(at(0).class_word), 0x4002);
  EXPECT_EQ(val(at(0).index_word), 8);
  // The low bits of the flags hold the kind, 0 for a variable, and bit 3 tells a declaration from
  // a use: 0 + 8 = 8. The function below gives 2 + 8 = 10, and the entry added with 0 has neither.
  EXPECT_EQ(val(at(0).flags), 0 | (1 << 3));
  EXPECT_STREQ(name_of(0), "gCount");
  EXPECT_EQ(OB_ADD_GLBSYM_FUNC(ctx, &group, "gcount", 1, 3, 4), 1);  // another kind
  EXPECT_EQ(val(at(1).flags), 2 | (1 << 3));
  EXPECT_EQ(OB_ADD_GLBSYM_VAR(ctx, &group, "gcount", 0, 0, 0), 2);  // another scope
  EXPECT_EQ(val(at(2).flags), 0);
  EXPECT_EQ(val(t()->count), 3);
  EXPECT_EQ(val(ob_glbsym_search(t(), "GCount", OB_GLBSYM_FUNC, 1, group.pool_rec)), 1);
  // One character more than the stored name, so a comparison that stopped at the end of the
  // shorter name would wrongly match.
  EXPECT_EQ(val(ob_glbsym_search(t(), "gcount_", OB_GLBSYM_VAR, 1, group.pool_rec)), OB_NO_INDEX);
  ASSERT_NE(ob_glbsym_decl_search(ctx, &group, "gcount", OB_GLBSYM_VAR), nullptr);
  // This search takes no scope. Entries 0 and 2 share name and kind, but only entry 0 has the
  // declaration bit, so it must be the answer.
  EXPECT_EQ(ob_glbsym_decl_search(ctx, &group, "gcount", OB_GLBSYM_VAR), &at(0));
  EXPECT_EQ(ob_glbsym_decl_search(ctx, &group, "gcount", OB_GLBSYM_CLASS), nullptr);
}

TEST_F(ObGlbSym, AClassKeepsTheSmallestLevelEverGiven) {
  EXPECT_EQ(OB_ADD_GLBSYM_CLASS(ctx, &group, "win_main", 1, 3, 4, 0x8001, 0x4055), 0);
  // The level sits in bits 7 to 9: 1 for the class kind, 8 for the declaration and 3 << 7 = 384
  // make 393.
  EXPECT_EQ(val(at(0).flags), 1 | (1 << 3) | (3 << 7));
  EXPECT_EQ(val(at(0).group), 4);
  EXPECT_EQ(val(at(0).index_word), 0x8001);
  EXPECT_EQ(val(at(0).class_word), 0x4055);
  // Level 1 is below the stored 3 and replaces it. The group is overwritten too, and that does not
  // depend on the level: only the level keeps a minimum.
  OB_ADD_GLBSYM_CLASS(ctx, &group, "win_main", 1, 1, 5, 0x8002, 0x4056);
  EXPECT_EQ(val((at(0).flags >> 7) & 7), 1);
  EXPECT_EQ(val(at(0).group), 5);
  OB_ADD_GLBSYM_CLASS(ctx, &group, "WIN_MAIN", 1, 2, 5, 0x8002, 0x4056);
  EXPECT_EQ(val((at(0).flags >> 7) & 7), 1);

  // Lowering through the class-reference update sets the flag from bit 10 on.
  ob_update_glbsym_class_level(t(), 0, 0, 1);
  EXPECT_EQ(val(at(0).flags), 1 | (1 << 3) | (0 << 7) | (1 << 10));
  // Level 3 is not below the stored 0, so the whole update is dropped, its last argument included:
  // bit 10 stays set although 0 is passed for it.
  ob_update_glbsym_class_level(t(), 0, 3, 0);  // not lower: unchanged
  EXPECT_EQ(val(at(0).flags), 1 | (1 << 3) | (1 << 10));
  ob_update_glbsym_class_level(t(), 9, 0, 1);  // past the count: nothing
}

TEST_F(ObGlbSym, TheEleventhEntryGrowsTheBlockByOneStep) {
  // Ten adds fill the first block exactly and must not grow it. The eleventh adds one step of 10
  // entries, which takes the capacity from 10 to 20 and the bytes from 120 to 240.
  for (int i = 0; i < 10; i++) OB_ADD_GLBSYM_VAR(ctx, &group, ("v" + std::to_string(i)).c_str(), 1, 0, 0);
  EXPECT_EQ(val(t()->capacity), 10);
  EXPECT_EQ(val(t()->capacity_bytes), 120);
  EXPECT_EQ(OB_ADD_GLBSYM_VAR(ctx, &group, "v10", 1, 0, 0), 10);
  EXPECT_EQ(val(t()->capacity), 20);
  EXPECT_EQ(val(t()->capacity_bytes), 240);
  // An entry from before the growth still leads to its name, so the old entries came along into
  // the larger block.
  EXPECT_STREQ(name_of(3), "v3");
}

TEST_F(ObGlbSym, GrowthPastSixteenBitsAndAFullPoolAreRefusedWithStatus10) {
  ObGlbSymTable* big = ob_init_glbsym(ctx, 10, pool);
  // Sets up a table just below the limit without 5460 adds: 5460 entries of 12 bytes are 65520
  // bytes. Count and capacity are made equal so that the next add has to grow.
  big->entries = static_cast<ObGlbSymEntry*>(KVSTG_ALLOC(ctx->storage, 65520, pool));
  big->capacity = big->count = 5460;
  big->capacity_bytes = 65520;
  ctx->status = 0;
  // One step more needs 65520 + 120 = 65640 bytes, above 65535. Kept in 16 bits the size would
  // wrap to 104, so the add must refuse before it changes capacity or count.
  EXPECT_EQ(ob_glbsym_add_entry(ctx, big, pool), OB_NO_INDEX);  // 65640 bytes
  EXPECT_EQ(val(ctx->status), OB_ERR_STORE);
  EXPECT_EQ(val(big->capacity), 5460);
  EXPECT_EQ(val(big->count), 5460);
  ob_del_glbsym(ctx, big);

  // Leaves 4 of the pool's 65535 bytes free. "toolong" needs 8 with its terminator and fails in
  // all three add functions, while "abc" needs exactly 4.
  std::vector<uint8_t> filler(65535 - 4);
  OB_ADD_CONST_DATA(ctx, group.pool_rec, filler.data(), 0, 1, filler.size());
  ctx->status = 0;
  EXPECT_EQ(OB_ADD_GLBSYM_VAR(ctx, &group, "toolong", 1, 0, 0), OB_NO_INDEX);
  EXPECT_EQ(OB_ADD_GLBSYM_CLASS(ctx, &group, "toolong", 1, 0, 0, 0, 0), OB_NO_INDEX);
  EXPECT_EQ(OB_ADD_GLBSYM_FUNC(ctx, &group, "toolong", 1, 0, 0), OB_NO_INDEX);
  EXPECT_EQ(val(ctx->status), OB_ERR_STORE);
  EXPECT_EQ(val(t()->count), 0);  // the entries taken for the name were given back
  EXPECT_EQ(OB_ADD_GLBSYM_VAR(ctx, &group, "abc", 1, 0, 0), 0);  // "abc\0" fits exactly
}

// The third argument makes an entry a declaration or a use, and the one-letter names let a whole
// walk be compared as a single string.
TEST_F(ObGlbSym, CursorsVisitDeclarationsAndUsesInIndexOrder) {
  OB_ADD_GLBSYM_VAR(ctx, &group, "a", 1, 0, 0);    // 0
  OB_ADD_GLBSYM_CLASS(ctx, &group, "b", 0, 0, 0, 0, 0);  // 1, used
  OB_ADD_GLBSYM_FUNC(ctx, &group, "c", 1, 0, 0);   // 2
  OB_ADD_GLBSYM_CLASS(ctx, &group, "d", 1, 0, 0, 0, 0);  // 3
  OB_ADD_GLBSYM_VAR(ctx, &group, "e", 0, 0, 0);    // 4, used
  // Runs one cursor function from 0 until it answers null. Each call returns the next match and
  // moves the cursor past it, and the null that ends the walk must leave the cursor at the count,
  // behind any trailing entries that did not match.
  auto visit = [&](auto next) {
    std::string seen;
    uint16_t cursor = 0;
    while (ObGlbSymEntry* e = next(&cursor)) seen += ob_const_name(group.pool_rec, e->name_offset);
    EXPECT_EQ(cursor, val(t()->count));
    return seen;
  };
  EXPECT_EQ(visit([&](uint16_t* k) { return ob_next_glbsym_decl(OB_GLBSYM_ANY, k, ctx, t()); }), "acd");
  EXPECT_EQ(visit([&](uint16_t* k) { return ob_next_glbsym_decl(OB_GLBSYM_CLASS, k, ctx, t()); }), "d");
  EXPECT_EQ(visit([&](uint16_t* k) { return ob_next_glbsym_ref(k, ctx, t()); }), "be");
  // Index 1 is a use, so the declaration cursor skips it, returns entry 2 and stops at 3, the
  // place where the next call would go on.
  uint16_t cursor = 1;
  EXPECT_EQ(ob_next_glbsym_decl(OB_GLBSYM_ANY, &cursor, ctx, t()), &at(2));
  EXPECT_EQ(cursor, 3);
}

TEST_F(ObGlbSym, TheVariablesOfAClassAreListedByName) {
  // Of the four entries, "other" fails on the class word and "used" on the declaration bit. "w2"
  // is listed although it is a function, so the match looks at the class word and not at the kind.
  OB_ADD_GLBSYM_VAR(ctx, &group, "w1", 1, 0x8005, 0);
  OB_ADD_GLBSYM_VAR(ctx, &group, "other", 1, 0x8006, 0);
  OB_ADD_GLBSYM_VAR(ctx, &group, "used", 0, 0x8005, 0);
  OB_ADD_GLBSYM_FUNC(ctx, &group, "w2", 1, 0x8005, 0);
  uint16_t count = 99;
  // The result is one block of 22-byte records with the name pointer at byte 2 of each. That
  // offset is not aligned for a pointer, hence the memcpy. The block comes from the context's
  // temporary pool and the caller frees it.
  auto* records = static_cast<uint8_t*>(ob_list_glbsym_vars_of_class(0x8005, &count, ctx, &group));
  ASSERT_EQ(count, 2);
  ASSERT_NE(records, nullptr);
  EXPECT_EQ(val(KVSTG_GET_POINTER_SUBPOOL(ctx->storage, records)), val(ctx->temp_pool));
  const char* name;
  memcpy(&name, records + 2, sizeof name);
  EXPECT_STREQ(name, "w1");
  memcpy(&name, records + 22 + 2, sizeof name);
  EXPECT_STREQ(name, "w2");
  KVSTG_FREE(ctx->storage, records);
  // Without a match there is no block to free: the answer is null and the count is set to 0, not
  // left at 2.
  EXPECT_EQ(ob_list_glbsym_vars_of_class(0x8007, &count, ctx, &group), nullptr);
  EXPECT_EQ(count, 0);
}

TEST_F(ObGlbSym, StoredFormsReadBack) {
  symtest::Library lib;
  ASSERT_EQ(val(lib.write(ctx, [&] { return ob_glbsym_write(ctx, t()); })), 0);
  std::vector<uint8_t> empty = lib.bytes(ctx);
  // An empty table is stored as its 16-bit count alone.
  EXPECT_EQ(empty, (std::vector<uint8_t>{0, 0}));
  EXPECT_EQ(ob_glbsym_write(ctx, t()), OB_ERR_WRITE);  // no entry open for writing
  {
    // Makes the bytes the entry that the readers read from. The inner scope ends it before the
    // second round trip sets up its own.
    symtest::EntryBytes in(empty);
    ObGlbSymTable* r = ob_glbsym_read(ctx, 10, pool);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(val(r->entries), nullptr);
    EXPECT_EQ(val(r->count), 0);
  }

  OB_ADD_GLBSYM_VAR(ctx, &group, "a", 1, 0x4001, 2);
  OB_ADD_GLBSYM_CLASS(ctx, &group, "b", 0, 5, -1, 0x8003, 0x4004);
  ASSERT_EQ(val(lib.write(ctx, [&] { return ob_glbsym_write(ctx, t()); })), 0);
  EXPECT_EQ(val(t()->capacity), 2);  // the writer sets the capacities to the count
  EXPECT_EQ(val(t()->capacity_bytes), 24);
  std::vector<uint8_t> bytes = lib.bytes(ctx);
  // Two bytes of count, then the entries as they lie in memory, 2 * 12 = 24 bytes.
  ASSERT_EQ(val(bytes.size()), 2u + 24u);
  EXPECT_EQ(val(memcmp(bytes.data() + 2, t()->entries, 24)), 0);
  symtest::EntryBytes in(bytes);
  ObGlbSymTable* r = ob_glbsym_read(ctx, 10, pool);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(val(r->count), 2);
  // After a read the capacity is the stored count, not the step, so the next add has to grow. The
  // step is not stored: it comes from the argument, 10 entries or 120 bytes.
  EXPECT_EQ(val(r->capacity), 2);
  EXPECT_EQ(val(r->capacity_bytes), 24);
  EXPECT_EQ(val(r->step), 10);
  EXPECT_EQ(val(r->step_bytes), 120);
  EXPECT_EQ(val(memcmp(r->entries, t()->entries, 24)), 0);
}

// Before 3.03: entries of 10 bytes with a 16-bit name offset.
TEST_F(ObGlbSym, OldEntriesBecomeCurrentEntries) {
  std::vector<uint8_t> b;
  put16(b, 2);
  // The words are name offset, group, class word, index word and flags. 0x000A is 2 + 8, a
  // declared function.
  for (uint16_t w : {0x0010, 3, 0x4001, 9, 0x000A}) put16(b, w);
  // 0xFFF0 must widen as an unsigned offset, while 0xFFFF in the signed group field must come out
  // as -1.
  for (uint16_t w : {0xFFF0, 0xFFFF, 0x8002, 1, 0x0089}) put16(b, w);
  symtest::EntryBytes in(b);
  ObGlbSymTable* r = ob_old_glbsym_read(ctx, 10, pool);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(val(in.position()), val(b.size()));
  ASSERT_EQ(val(r->count), 2);
  EXPECT_EQ(val(r->capacity_bytes), 24);
  EXPECT_EQ(val(r->entries[0].name_offset), 0x10u);
  EXPECT_EQ(val(r->entries[0].group), 3);
  EXPECT_EQ(val(r->entries[0].class_word), 0x4001);
  EXPECT_EQ(val(r->entries[0].index_word), 9);
  EXPECT_EQ(val(r->entries[0].flags), 0x000A);
  EXPECT_EQ(val(r->entries[1].name_offset), 0xFFF0u);  // high word 0
  EXPECT_EQ(val(r->entries[1].group), -1);
  EXPECT_EQ(val(r->entries[1].flags), 0x0089);
}

TEST_F(ObGlbSym, DamagedStoredTablesFailTheSection) {
  // The first case ends inside the count, the second promises one entry and has none. The third
  // promises two and has 12 bytes, enough for one entry of either form but not for two.
  std::vector<uint8_t> cases[] = {{1}, {1, 0}, {2, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}};
  for (bool old : {false, true}) {
    for (auto& b : cases) {
      int32_t before = c.live();
      ctx->status = 0;
      symtest::EntryBytes in(b);
      ObGlbSymTable* r = old ? ob_old_glbsym_read(ctx, 10, pool) : ob_glbsym_read(ctx, 10, pool);
      EXPECT_EQ(r, nullptr) << old << " " << b.size();
      EXPECT_EQ(val(ctx->status), OB_ERR_READ);
      // A failed read has to free the table it had begun, so the number of live blocks is the same
      // as before.
      EXPECT_EQ(val(c.live()), before);
    }
  }
}

TEST_F(ObGlbSym, TheReadersSurviveDamagedImages) {
  OB_ADD_GLBSYM_VAR(ctx, &group, "a", 1, 0x4001, 2);
  OB_ADD_GLBSYM_CLASS(ctx, &group, "b", 0, 5, -1, 0x8003, 0x4004);
  symtest::Library lib;
  ASSERT_EQ(lib.write(ctx, [&] { return ob_glbsym_write(ctx, t()); }), 0);
  std::vector<uint8_t> image = lib.bytes(ctx);
  // Both forms begin with the same 16-bit count, so those two bytes are taken over and only the
  // entries are written anew, each with its name offset cut to 16 bits.
  std::vector<uint8_t> old_image(image.begin(), image.begin() + 2);  // the same in 10-byte entries
  for (uint16_t i = 0; i < t()->count; i++) {
    put16(old_image, uint16_t(at(i).name_offset));
    for (uint16_t w : {uint16_t(at(i).group), at(i).class_word, at(i).index_word, at(i).flags})
      put16(old_image, w);
  }
  struct Form {
    ObGlbSymTable* (*reader)(ObContext*, uint16_t, StgPoolId);
    std::vector<uint8_t>& image;
  } forms[] = {{ob_glbsym_read, image}, {ob_old_glbsym_read, old_image}};
  for (Form& f : forms) {
    auto reader = f.reader;
    symtest::every_damage(c, f.image, [&] {
      ObGlbSymTable* r = reader(ctx, 10, pool);
      bool ok = r != nullptr;
      if (r) ob_glbsym_search(r, "a", OB_GLBSYM_VAR, 1, group.pool_rec);  // names are checked on use
      // Runs after failed reads too, when r is null, so the delete has to accept null.
      ob_del_glbsym(ctx, r);
      return ok;
    });
  }
}

}  // namespace
