// Lookup tables: growth by steps and its 16-bit limit, entry marks,
// redeclaration, renaming, copies, the stored form and the rebuilt symbol
// table in the modes that differ, and damaged stored tables.
#include "ob/oblookup.h"

#include <gtest/gtest.h>

#include <string>

#include "ob/obconst.h"
#include "ob/obsymtab.h"
#include "symtest.h"

namespace {

using symtest::val;

// Keeps the parts of a set in one ObLookSym but builds them one by one, so that the lookup table
// can be tested without the set's own functions.
class ObLookup : public symtest::Test {
 protected:
  ObLookSym set{};
  uint16_t status = 0xEEEE;
  // A table with its pool and symbol table, current for the key function.
  ObLookupTable* make(uint16_t step) {
    // The order matters: the symbol table needs the pool, the set is made current for the key
    // function that finds names through it, and the lookup table is tied to both. Each call
    // replaces the parts of the one before.
    set.pool_rec = ob_init_conpool(ctx, 200, pool);
    ob_symtab_set_current(&set);
    ObSymTable* st = ob_init_symtab(ctx, 8, set.pool_rec, pool);
    return set.lookup = ob_init_lookup(ctx, step, set.pool_rec, st, pool);
  }
  uint16_t declare(ObLookupTable* t, const std::string& name) {
    return ob_lookup_declare(ctx, &status, name.c_str(), t);
  }
};

TEST_F(ObLookup, EntriesGrowByOneStepAndAreMarkedInUse) {
  ObLookupTable* t = make(16);
  // Nothing is allocated for entries until the first declaration.
  EXPECT_EQ(val(t->entries), nullptr);
  EXPECT_EQ(declare(t, "first"), 0);
  EXPECT_EQ(val(t->capacity), 16);
  // An entry takes 16 bytes, so one step of 16 entries is 256 bytes and two steps are 512.
  EXPECT_EQ(val(t->capacity_bytes), 256);
  EXPECT_EQ(val(t->count), 1);
  EXPECT_EQ(val(t->entries[0].value.flags), OT_FLAG_INUSE);
  EXPECT_EQ(val(t->entries[0].value.type), OT_TYPE_NONE);
  EXPECT_STREQ(ob_lookup_getname(ctx, t, 0), "first");
  for (int i = 1; i < 16; i++) declare(t, "s" + std::to_string(i));
  EXPECT_EQ(val(t->capacity), 16);
  // Indexes 0 to 15 fill the first step; the seventeenth name gets index 16 and adds one more
  // step.
  EXPECT_EQ(declare(t, "seventeenth"), 16);
  EXPECT_EQ(val(t->capacity), 32);
  EXPECT_EQ(val(t->capacity_bytes), 512);
  // Slots gained by growth but not yet declared must not look in use.
  for (int i = 17; i < 32; i++) EXPECT_FALSE(val(t->entries[i].value.flags & OT_FLAG_INUSE)) << i;

  // A redeclared name keeps what its owner put into the entry.
  t->entries[3].value.data.u32 = 77;
  t->entries[3].owner_word = 5;
  EXPECT_EQ(declare(t, "s3"), 3);
  EXPECT_EQ(val(t->entries[3].value.data.u32), 77u);
  EXPECT_EQ(val(t->entries[3].owner_word), 5);
  EXPECT_EQ(ob_lookup_getname(ctx, t, 17), nullptr);  // past the count
}

TEST_F(ObLookup, GrowthPastSixteenBitsIsRefusedWithStatus10) {
  struct Case {
    uint16_t step;
    // The size in bytes must fit in 16 bits. With step 4000, 64000 bytes fit and 128000 do not;
    // with step 16, 4080 entries take 65280 bytes and the next step would need 65536. Step 0 gives
    // no room at all.
    uint16_t fits;  // symbols declared before the refusal
  } cases[] = {{4000, 4000}, {16, 4080}, {0, 0}};
  for (const Case& k : cases) {
    ObLookupTable* t = make(k.step);
    for (uint16_t i = 0; i < k.fits; i++) ASSERT_EQ(declare(t, "n" + std::to_string(i)), i);
    ctx->status = 0;
    EXPECT_EQ(declare(t, "refused"), OB_NO_INDEX) << k.step;
    EXPECT_EQ(status, OB_SYM_NO_ROOM);
    EXPECT_EQ(val(ctx->status), OB_ERR_STORE);
    // With a nonzero step "n0" already exists at index 0; a refused duplicate must not answer with
    // that index.
    EXPECT_EQ(ob_dup_lookup_declare(ctx, &status, "n0", t), OB_NO_INDEX) << "never 0";
    EXPECT_EQ(status, OB_SYM_NO_ROOM);
    // The refused names left nothing behind in the name index.
    EXPECT_EQ(val(ob_sym_reference(ctx, t->symtab, "refused")), OB_NO_INDEX);
    // The index counter must stay equal to the entry count after a refusal, or later symbols would
    // point at the wrong entries.
    EXPECT_EQ(val(t->symtab->next_index), val(k.fits));
    // With step 0 not even "n0" was declared, so there is nothing to find.
    if (k.fits) {
      EXPECT_EQ(val(ob_sym_reference(ctx, t->symtab, "n0")), 0);
      EXPECT_EQ(val(ob_sym_next_reference(ctx, t->symtab, "n0")), OB_NO_INDEX);
    }
    EXPECT_EQ(val(t->count), val(k.fits));
  }
}

TEST_F(ObLookup, RenamingUpdatesTheEntry) {
  ObLookupTable* t = make(16);
  declare(t, "a");
  declare(t, "b");
  EXPECT_EQ(ob_lookup_rename(ctx, "b", "bee", t), OB_SYM_DONE);
  EXPECT_STREQ(ob_lookup_getname(ctx, t, 1), "bee");
  EXPECT_EQ(ob_lookup_rename(ctx, "zz", "y", t), OB_SYM_NO_NAME);
  t->symtab = nullptr;  // a table read back, not yet rebuilt
  // The entry "a" is still there, but a rename finds names through the symbol table, so without
  // one it answers that there is no such name.
  EXPECT_EQ(ob_lookup_rename(ctx, "a", "x", t), OB_SYM_NO_NAME);
}

TEST_F(ObLookup, ACopyHoldsExactlyTheCountedEntries) {
  ObLookupTable* t = make(16);
  for (int i = 0; i < 5; i++) declare(t, "v" + std::to_string(i));
  StgPoolId other = KVSTG_NEW_POOL(ctx->storage);
  ObLookupTable* copy = ob_lookup_copy(ctx, t, other);
  // The capacity of a copy is the count and not a multiple of the step: 5 entries, 80 bytes.
  EXPECT_EQ(val(copy->capacity), 5);
  EXPECT_EQ(val(copy->capacity_bytes), 80);
  EXPECT_EQ(val(copy->count), 5);
  EXPECT_EQ(val(KVSTG_SIZE(ctx->storage, copy->entries)), 80u);
  // The entries lie in the pool given to the copy, while its pool field still names that of the
  // source, as checked below.
  EXPECT_EQ(val(KVSTG_GET_POINTER_SUBPOOL(ctx->storage, copy->entries)), other);
  EXPECT_NE(val(copy->entries), val(t->entries));
  EXPECT_EQ(val(memcmp(copy->entries, t->entries, 80)), 0);
  // The symbol table and the name pool are shared with the source, not duplicated, so neither
  // belongs to the copy alone.
  EXPECT_EQ(val(copy->symtab), val(t->symtab));
  EXPECT_EQ(val(copy->pool_rec), val(t->pool_rec));
  EXPECT_EQ(val(copy->pool), val(t->pool));
  ob_del_lookup(ctx, copy);

  ObLookupTable* empty = make(16);
  ObLookupTable* empty_copy = ob_lookup_copy(ctx, empty, other);
  EXPECT_EQ(val(empty_copy->entries), nullptr);
  EXPECT_EQ(val(empty_copy->capacity), 0);
}

TEST_F(ObLookup, AnEmptyTableIsStoredAsTwoZeroBytes) {
  symtest::Library lib;
  ObLookupTable* t = make(16);
  ASSERT_EQ(val(lib.write(ctx, [&] { return ob_lookup_write(ctx, t); })), 0);
  std::vector<uint8_t> bytes = lib.bytes(ctx);
  EXPECT_EQ(bytes, (std::vector<uint8_t>{0, 0}));
  EXPECT_EQ(ob_lookup_write(ctx, t), OB_ERR_WRITE);  // no entry open for writing
  symtest::EntryBytes in(bytes);
  // The step is not part of the stored form, so the reader is told it. The symbol table and name
  // pool stay null until a rebuild connects them.
  ObLookupTable* back = ob_lookup_read(ctx, 16, pool);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(val(back->entries), nullptr);
  EXPECT_EQ(val(back->count), 0);
  EXPECT_EQ(val(back->symtab), nullptr);
  EXPECT_EQ(val(back->pool_rec), nullptr);
}

TEST_F(ObLookup, ARebuiltTableFindsDeletedNamesOnlyOutsideMode3) {
  symtest::Library lib;
  ObLookupTable* t = make(16);
  declare(t, "kept");
  declare(t, "gone");
  declare(t, "owned");
  ob_lookup_free_entry(t, 1);
  ob_lookup_free_entry(t, 99);  // past the count: nothing
  // An owned data pointer means nothing once stored.
  t->entries[2].value.flags = OT_FLAGS_POINTER;
  // A made-up address that must not survive: the entry reads back with a null pointer.
  t->entries[2].value.data.u32 = 0x12345678;
  ASSERT_EQ(val(lib.write(ctx, [&] { return ob_lookup_write(ctx, t); })), 0);
  // Writing changes the live table as well: its capacity drops from 16 to 3, so the next
  // declaration has to grow it.
  EXPECT_EQ(val(t->capacity), 3);  // the writer sets the capacities to the count
  EXPECT_EQ(val(t->capacity_bytes), 48);
  std::vector<uint8_t> bytes = lib.bytes(ctx);
  ASSERT_EQ(val(bytes.size()), 2u + 48u);
  // The length word counts bytes and not entries: 3 entries of 16 bytes are 48, low byte first.
  EXPECT_EQ(bytes[0], 48);
  EXPECT_EQ(bytes[1], 0);
  // Compares the first two entries; the third is left out because it holds the pointer.
  EXPECT_EQ(val(memcmp(bytes.data() + 2, t->entries, 32)), 0);

  for (uint16_t mode : {OB_MODE_RUN_DEV, OB_MODE_NO_WINDOWS}) {
    ctx->mode = mode;
    symtest::EntryBytes in(bytes);
    ObLookupTable* back = ob_lookup_read(ctx, 16, pool);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(val(in.position()), val(bytes.size()));
    EXPECT_EQ(val(back->count), 3);
    EXPECT_EQ(val(back->capacity), 3);
    EXPECT_EQ(val(back->step), 16);
    EXPECT_EQ(val(back->entries[2].value.data.ptr), nullptr);
    // The table just read has no name pool, so the pool of the original set is passed in; the
    // rebuild stores it and the new symbol table in the table.
    ObSymTable* st = ob_build_symtab(ctx, 8, back, set.pool_rec, pool);
    EXPECT_EQ(val(back->symtab), st);
    EXPECT_EQ(val(back->pool_rec), val(set.pool_rec));
    EXPECT_EQ(val(st->next_index), 3);
    EXPECT_EQ(ob_sym_reference(ctx, st, "kept"), 0);
    EXPECT_EQ(ob_sym_reference(ctx, st, "gone"), mode == OB_MODE_NO_WINDOWS ? OB_NO_INDEX : 1) << mode;
    // The next declaration gets the next free index; growth starts from the count.
    EXPECT_EQ(declare(back, "new"), 3);
    // The table came back full at 3, so one step of 16 makes 19.
    EXPECT_EQ(val(back->capacity), 19);
  }
}

TEST_F(ObLookup, DamagedStoredTablesFailTheSection) {
  std::vector<uint8_t> cases[] = {
      {16},                                 // short length word
      {17, 0},                              // not whole entries
      {32, 0},                              // entries past the entry
  };
  // All 17 announced bytes are present, so this case can fail just for not being whole entries.
  // The next announces 32 bytes and supplies 16.
  cases[1].resize(2 + 17);
  cases[2].resize(2 + 16);
  for (auto& b : cases) {
    int32_t before = c.live();
    ctx->status = 0;
    symtest::EntryBytes in(b);
    EXPECT_EQ(ob_lookup_read(ctx, 16, pool), nullptr);
    EXPECT_EQ(val(ctx->status), OB_ERR_READ);
    // A refused table must leave no storage block behind, as the caller gets no pointer to free.
    EXPECT_EQ(val(c.live()), before);
  }
}

TEST_F(ObLookup, TheReaderSurvivesDamagedImages) {
  symtest::Library lib;
  ObLookupTable* t = make(16);
  declare(t, "one");
  declare(t, "two");
  t->entries[1].value.flags = OT_FLAGS_INSTREF;
  ASSERT_EQ(lib.write(ctx, [&] { return ob_lookup_write(ctx, t); }), 0);
  symtest::every_damage(c, lib.bytes(ctx), [&] {
    ObLookupTable* r = ob_lookup_read(ctx, 16, pool);
    bool ok = r != nullptr;
    if (r) {
      // Reading does not check name offsets against a pool, since it has none; the rebuild is
      // where damaged offsets are met.
      ob_build_symtab(ctx, 8, r, set.pool_rec, pool);  // names outside the pool are skipped
      ob_del_symtab(ctx, r->symtab);
    }
    // Also reached with a null table when the image was refused.
    ob_del_lookup(ctx, r);
    return ok;
  });
}

}  // namespace
