// Types of a group: declaration into class slots and class entries, growth
// and re-pointing of the three arrays, lookups, enumeration, deletion, and
// the typedef section written to a library entry and read back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "grouptest.h"
#include "ob/obenums.h"
#include "ob/obevents.h"
#include "ob/obfields.h"
#include "ob/obindatt.h"
#include "ob/obio.h"
#include "ob/oblksym.h"
#include "ob/obroutin.h"
#include "typedefs_fixture.h"

namespace {

using typedefs_fixture::Types;
using typedefs_fixture::v;

// Every entry below the count reaches its own type record, and the k-th
// full class the k-th body record.
void expect_pointers_sound(ObGroup* g) {
  // The descriptor is reached through the group each time, so the check covers both a typedef
  // built by declarations and one read back from a library entry.
  ObTypeDescriptor* d = g->typedef_rec->types;
  // Counts class-kind records only. With a class, an enumerated type and a class, entries 0 and 2
  // must point at bodies 0 and 1, and entry 1 is not checked for a body.
  uint16_t body = 0;
  for (uint16_t i = 0; i < d->entry_count; ++i) {
    EXPECT_EQ(v(d->entries[i].record), &d->records[i]) << i;
    if (OB_TYPEREC_KIND(d->records[i].flags) == OB_TYPE_KIND_CLASS) {
      EXPECT_EQ(v(d->entries[i].body), &d->bodies[body]) << i;
      ++body;
    }
  }
  // Freed classes are counted too: deletion clears only the in-use bit of the flags, so the kind
  // and the body record stay.
  EXPECT_EQ(body, v(d->body_count));
}

// An id is the space number 2 shifted left by 14 with the slot index in the low bits, so the first
// three names become 0x8000, 0x8001 and 0x8002.
TEST(Typedefs, DeclaringGivesSlotsEntriesAndBodiesInOrder) {
  Types t;
  ObGroup* g = t.group("win_main");
  EXPECT_EQ(v(t.declare(g, "win_main")), 0x8000);
  EXPECT_EQ(v(t.declare(g, "e_colour", OB_TYPE_KIND_ENUM)), 0x8001);
  EXPECT_EQ(v(t.declare(g, "btn_ok", OB_TYPE_KIND_CLASS, 0xC000, 0x8000)), 0x8002);
  ObTypeDescriptor* d = g->typedef_rec->types;
  EXPECT_EQ(v(d->entry_count), 3);
  EXPECT_EQ(v(d->body_count), 2);
  // The enumerated type has no body: the second class, entry 2, owns body 1.
  EXPECT_EQ(v(t.entry(g, 0x8002)), &d->entries[2]);
  EXPECT_EQ(v(d->entries[2].body), &d->bodies[1]);
  EXPECT_EQ(v(d->entries[1].body), nullptr);
  EXPECT_EQ(v(d->bodies[1].words[OB_BODY_ENCLOSING]), 0x8000);
  // The answer is read from the body's enclosing word, so the enumerated type, which has no body,
  // answers OB_NO_CLASS.
  EXPECT_EQ(v(OB_GET_NESTED_CLASS(t.ctx, g, 0x8002)), 0x8000);
  EXPECT_EQ(v(OB_GET_NESTED_CLASS(t.ctx, g, 0x8001)), OB_NO_CLASS);
  ObClassEntry* e = t.entry(g, 0x8000);
  // 0xFFFF is the mark of an empty cache, here and in each of the three token cells below.
  EXPECT_EQ(v(e->inherited_fields), 0xFFFF);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(v(e->token_cache[i].token), 0xFFFF);
  ASSERT_NE(v(e->func_routines), nullptr);
  ASSERT_NE(v(e->event_routines), nullptr);
  EXPECT_EQ(v(OB_TYPEREC_KIND(d->records[1].flags)), OB_TYPE_KIND_ENUM);
  EXPECT_EQ(v(d->records[1].class_id), 0x8001);
  expect_pointers_sound(g);
}

// Entries and type records grow together by the step of 10, while bodies grow on their own and
// only when a full class needs one.
TEST(Typedefs, TheEleventhTypeGrowsTheArraysAndEveryEntryKeepsItsRecords) {
  Types t;
  ObGroup* g = t.group("win_main");
  // This pointer may be held across growth, because growing reallocates the three arrays and not
  // the descriptor that owns them.
  ObTypeDescriptor* d = g->typedef_rec->types;
  // Ten full classes and an enumerated type, then the eleventh full class.
  for (int i = 0; i < 10; ++i) t.declare(g, ("c" + std::to_string(i)).c_str(), OB_TYPE_KIND_CLASS, 0xC000, (uint16_t)(0x8000 + i));
  // Growth comes with the add that finds the array full, so ten types leave the capacity at
  // exactly 10.
  EXPECT_EQ(v(d->entry_capacity), 10);
  EXPECT_EQ(v(d->body_capacity), 10);
  t.declare(g, "e_x", OB_TYPE_KIND_ENUM);
  EXPECT_EQ(v(d->entry_capacity), 20);
  EXPECT_EQ(v(d->entry_bytes), 20 * 134);
  EXPECT_EQ(v(d->record_bytes), 20 * 8);
  EXPECT_EQ(v(d->body_capacity), 10);  // an enumerated type needs no body
  uint16_t last = t.declare(g, "c10");
  EXPECT_EQ(v(d->body_capacity), 20);
  EXPECT_EQ(v(d->body_bytes), 20 * 24);
  expect_pointers_sound(g);
  // Each class was given its own id as enclosing class, so a body or record that was lost or
  // exchanged in the move shows up as a wrong number.
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(v(t.body(g, (uint16_t)(0x8000 + i))->words[OB_BODY_ENCLOSING]), 0x8000 + i);
    EXPECT_EQ(v(t.entry(g, (uint16_t)(0x8000 + i))->record->class_id), 0x8000 + i);
  }
  // The enumerated type took entry 10 but no body, so from here on the two indexes differ by one:
  // entry 11 goes with body 10.
  EXPECT_EQ(v(t.entry(g, last)), &d->entries[11]);
  EXPECT_EQ(v(t.entry(g, last)->body), &d->bodies[10]);
}

// A name that is already held keeps its slot, its id and its entry; what a second declaration may
// change depends on the kind held and the kind asked for.
TEST(Typedefs, RedeclaringReusesTheEntryAndRefusesAKindWithoutBody) {
  Types t;
  ObGroup* g = t.group("win_main");
  uint16_t c = t.declare(g, "win_main", OB_TYPE_KIND_CLASS, 0xC000, 0xC000);
  uint16_t e = t.declare(g, "e_colour", OB_TYPE_KIND_ENUM);
  uint16_t status = 9;
  // A secondary class stores its two ids in words 2 and 3 of the type record, since it has no body
  // to put them in.
  EXPECT_EQ(v(ob_inherited_type_declare(t.ctx, g, "win_base`cb", 2, 0x8003, 0x8007, &status)), 0x8002);
  EXPECT_EQ(status, 0);
  ObTypeDescriptor* d = g->typedef_rec->types;
  EXPECT_EQ(v(d->records[2].word2), 0x8003);
  EXPECT_EQ(v(d->records[2].word3), 0x8007);
  EXPECT_EQ(v(OB_TYPE_DECLARE(t.ctx, g, "win_main", 2, 0, 0x8005, 0x8006, &status)), c);
  EXPECT_EQ(v(d->entry_count), 3);
  // For a full class the same two arguments go to the body instead: the parent and the enclosing
  // class.
  EXPECT_EQ(v(t.body(g, c)->words[OB_BODY_PARENT]), 0x8005);
  EXPECT_EQ(v(t.body(g, c)->words[OB_BODY_ENCLOSING]), 0x8006);
  // A full class over an enumerated or a secondary type would need a body
  // record the entry does not have: refused, nothing written.
  for (const char* name : {"e_colour", "win_base`cb"}) {
    // Cleared in each round, so that the 1 checked below must come from this call.
    status = 0;
    EXPECT_EQ(v(OB_TYPE_DECLARE(t.ctx, g, name, 2, 0, 0x8000, 0x8000, &status)), OB_NO_CLASS) << name;
    EXPECT_EQ(status, 1);
  }
  // In an enumerated type word 2 is the number of values, so a parent id written here would later
  // be taken for a count.
  EXPECT_EQ(v(d->records[1].word2), 0);
  EXPECT_EQ(v(d->records[2].word2), 0x8003);
  EXPECT_EQ(v(d->entry_count), 3);
  EXPECT_EQ(v(d->body_count), 1);
  // Redeclaring the secondary name replaces its words only.
  EXPECT_EQ(v(ob_inherited_type_declare(t.ctx, g, "win_base`cb", 2, 0x8009, 0x800A, &status)), 0x8002);
  EXPECT_EQ(v(d->records[2].word2), 0x8009);
  EXPECT_EQ(v(d->entry_count), 3);
  (void)e;
  // The declaration-check flag makes a held name fail.
  t.ctx->decl_check = 1;
  EXPECT_EQ(v(OB_TYPE_DECLARE(t.ctx, g, "win_main", 2, 0, 0xC000, 0xC000, &status)), OB_NO_CLASS);
  EXPECT_EQ(status, 1);
}

// References are told apart by name and global symbol together, so one name may hold several
// slots, each with an id of its own.
TEST(Typedefs, ExternalReferencesPerGlobalSymbol) {
  Types t;
  ObGroup* g = t.group("win_main");
  t.declare(g, "win_main");
  uint16_t status = 9;
  uint16_t a = ob_indirect_type_declare(t.ctx, g, "win_base", 4, &status);
  EXPECT_EQ(a, 0x8001);
  EXPECT_EQ(status, 0);
  // The same name and symbol find the slot made before, and no second one is added.
  EXPECT_EQ(v(ob_indirect_type_declare(t.ctx, g, "win_base", 4, &status)), a);
  uint16_t b = ob_indirect_type_declare(t.ctx, g, "win_base", 5, &status);
  EXPECT_EQ(b, 0x8002);
  // A lookup by name alone takes the first slot the name yields, here the one for symbol 4.
  EXPECT_EQ(v(OB_TYPE_REFERENCE(t.ctx, g, "win_base")), a);
  EXPECT_EQ(v(OB_IS_CLASS_INDIRECT(t.ctx, g, b)), 1);
  EXPECT_EQ(v(OB_IS_CLASS_INDIRECT(t.ctx, g, 0x8000)), 0);
  // The data word of an external slot holds the global symbol's index, not an entry index, so only
  // win_main has an entry.
  EXPECT_EQ(v(g->typedef_rec->types->entry_count), 1);  // no class entry for a reference
  // Declared as an own type, the external slot becomes own under its id.
  EXPECT_EQ(v(t.declare(g, "win_base")), a);
  // The slot was rewritten in place from external to own, which is why ids handed out earlier
  // still name the class.
  EXPECT_EQ(v(OB_IS_CLASS_INDIRECT(t.ctx, g, a)), 0);
  EXPECT_NE(v(t.entry(g, a)), nullptr);
}

// A missing name, group, typed slot or class entry is an ordinary answer for the lookups, given as
// OB_NO_CLASS or null.
TEST(Typedefs, LookupsAnswerNoClassForWhatIsNotThere) {
  Types t;
  ObGroup* g = t.group("win_main");
  uint16_t c = t.declare(g, "win_main");
  EXPECT_EQ(v(OB_TYPE_REFERENCE(t.ctx, g, "win_main")), c);
  EXPECT_EQ(v(OB_TYPE_REFERENCE(t.ctx, g, "nothing")), OB_NO_CLASS);
  EXPECT_EQ(v(OB_TYPE_REFERENCE(t.ctx, nullptr, "win_main")), OB_NO_CLASS);
  ObGroup* none = nullptr;
  // The group is passed by address because the lookup may change it to the group that holds the
  // class; a null pointer behind that address is accepted.
  EXPECT_EQ(v(OB_GET_CLASS_ENTRY(t.ctx, &none, c)), nullptr);
  EXPECT_EQ(v(t.entry(g, OB_NO_CLASS)), nullptr);
  EXPECT_EQ(v(t.entry(g, 0x8005)), nullptr);  // past the slot count
  // A name held without a type (a symbol only) names no class.
  uint16_t st = 0;
  uint16_t bare = ob_looksym_declare(t.ctx, &st, "bare", &g->typedef_rec->slots);
  // The slot is in use but its value has no type kind, and that is what the lookup tests, not just
  // whether the name exists.
  EXPECT_EQ(v(OB_TYPE_REFERENCE(t.ctx, g, "bare")), OB_NO_CLASS);
  EXPECT_EQ(v(t.entry(g, (uint16_t)(0x8000 | bare))), nullptr);
}

// Bit 15 of a routine id selects the event list, and the other 15 bits are the index within the
// chosen list.
TEST(Typedefs, RoutineEntriesByRoutineListId) {
  Types t;
  ObGroup* g = t.group("win_main");
  // Both routine lists exist as soon as a full class is declared, so routines can be added without
  // any further set-up.
  ObClassEntry* e = t.entry(g, t.declare(g, "win_main"));
  for (int i = 0; i < 3; ++i) ob_add_routine(t.ctx, e->event_routines, 1, 0, g->pool);
  ob_add_routine(t.ctx, e->func_routines, 0, 0, g->pool);
  uint16_t flag = 9;
  // Index 3 is one past the three event routines, and the bound is the count of the list that bit
  // 15 selects.
  EXPECT_EQ(ob_get_routine_entry(e, 0x8003, &flag), nullptr);
  EXPECT_EQ(ob_get_routine_entry(e, 0x8002, &flag), &e->event_routines->entries[2]);
  EXPECT_EQ(flag, 1);
  EXPECT_EQ(ob_get_routine_entry(e, 0x0000, &flag), &e->func_routines->entries[0]);
  EXPECT_EQ(flag, 0);
  // The function list has one entry, so index 1 finds nothing even though the event list does
  // reach that far.
  EXPECT_EQ(ob_get_routine_entry(e, 0x0001, &flag), nullptr);
}

// The two listings work from different ends: the type enumeration walks the slots and so shows
// external references, while the class list walks the type records and cannot.
TEST(Typedefs, EnumerationAndClassListSkipSlotsWithoutType) {
  Types t;
  ObGroup* g = t.group("win_main");
  t.declare(g, "win_main");
  t.declare(g, "e_colour", OB_TYPE_KIND_ENUM);
  uint16_t status = 0;
  // This takes the third slot, 0x8002, without adding a type record.
  ob_indirect_type_declare(t.ctx, g, "win_base", 3, &status);
  t.declare(g, "_globsrc", OB_TYPE_KIND_SRC);
  t.declare(g, "gone");
  ob_type_delete(t.ctx, g, 0x8004);
  EXPECT_EQ(v(OB_TYPE_REFERENCE(t.ctx, g, "gone")), OB_NO_CLASS);
  std::vector<std::string> seen;
  uint16_t id = 0, kind = 9;
  // The next call takes no group, because the position is process-wide and was set by the first
  // call.
  for (const char* n = OB_GET_FIRST_TYPE(t.ctx, g, &id, &kind); n; n = OB_GET_NEXT_TYPE(t.ctx, &id, &kind))
    seen.push_back(std::string(n) + ":" + std::to_string(id) + ":" + std::to_string(kind));
  // Ids print in decimal, so 32768 is 0x8000. An external reference has no record to take a kind
  // from and is reported as kind 0, a class.
  EXPECT_EQ(seen, (std::vector<std::string>{"win_main:32768:0", "e_colour:32769:1", "win_base:32770:0",
                                            "_globsrc:32771:4"}));
  // The position stays at the slot count once the end is reached, so asking again keeps answering
  // null.
  EXPECT_EQ(v(OB_GET_NEXT_TYPE(t.ctx, &id, &kind)), nullptr);
  EXPECT_EQ(v(OB_GET_NEXT_TYPE(t.ctx, &id, &kind)), nullptr);
  uint16_t count = 0;
  ObClassListEntry* list = ob_list_group_classes(t.ctx, g, &count);
  // Of the four records only two qualify: _globsrc is of another kind, and the record of the
  // deleted class is no longer in use.
  ASSERT_EQ(count, 2);
  EXPECT_STREQ(list[0].name, "win_main");
  EXPECT_EQ(v(list[1].class_id), 0x8001);
  EXPECT_EQ(v(list[1].group), v(g->id));
  // The list belongs to the caller, but the names in it are not freed with it.
  KVSTG_FREE(t.storage, list);
  ObGroup* empty = t.group("empty");
  // A group without types gives no block at all, so there is nothing to free here.
  EXPECT_EQ(v(ob_list_group_classes(t.ctx, empty, &count)), nullptr);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(v(OB_GET_FIRST_TYPE(t.ctx, empty, &id, &kind)), nullptr);
}

// Sizes in bytes are 16-bit words, and the 134-byte class entries reach the limit long before the
// 8-byte records do.
TEST(Typedefs, ClassArraysRefuseGrowthPastTheirSixteenBitSize) {
  Types t;
  ObGroup* g = t.group("win_main");
  uint16_t status = 0, last = 0;
  int declared = 0;
  for (int i = 0; i < 600; ++i) {
    std::string name = "c" + std::to_string(i);
    last = OB_TYPE_DECLARE(t.ctx, g, name.c_str(), 2, 0, 0xC000, 0xC000, &status);
    // The expected refusal ends the loop well before 600, so a limit that moved would show in the
    // count below.
    if (last == OB_NO_CLASS) break;
    ++declared;
  }
  // 134 x 490 passes 65535: the 490th entry is refused with status 10.
  EXPECT_EQ(declared, 480);
  EXPECT_EQ(last, OB_NO_CLASS);
  // The declaration reports a plain 1, and the precise reason is left in the context status.
  EXPECT_EQ(status, 1);
  EXPECT_EQ(v(t.ctx->status), OB_ERR_STORE);
  ObTypeDescriptor* d = g->typedef_rec->types;
  // 480 entries take 64320 bytes, and one more step of 10 would make 65660. The check comes before
  // any array is touched, so count and capacity stay equal.
  EXPECT_EQ(v(d->entry_count), 480);
  EXPECT_EQ(v(d->entry_capacity), 480);
  // The refused name is not left behind as a slot.
  EXPECT_EQ(v(ob_looksym_reference(t.ctx, &g->typedef_rec->slots, "c480")), OB_NO_INDEX);
  expect_pointers_sound(g);
}

// The entry keeps the pointer it is given instead of copying the text, which the comparison of
// pointers below proves.
TEST(Typedefs, SourceTextOfAClass) {
  Types t;
  ObGroup* g = t.group("win_main");
  uint16_t c = t.declare(g, "win_main");
  char* text = OBSTRDUP(t.ctx, "forward", 0);
  // The length includes the terminating zero: seven letters and one byte.
  ob_set_class_source(t.ctx, g, c, text, 8);
  uint16_t length = 0;
  EXPECT_EQ(v(ob_get_class_source(t.ctx, g, c, &length)), text);
  EXPECT_EQ(length, 8);
  EXPECT_TRUE(t.entry(g, c)->record->flags & OB_TYPEREC_SOURCE);
  ob_set_class_source(t.ctx, g, c, OBSTRDUP(t.ctx, "again", 0), 6);  // frees the first
  // For an id without a class entry the length is set to 0 as well, so the 6 of the text just
  // stored cannot leak through.
  EXPECT_EQ(v(ob_get_class_source(t.ctx, g, 0x8009, &length)), nullptr);
  EXPECT_EQ(length, 0);
  ob_set_class_source(t.ctx, g, 0x8009, nullptr, 0);  // no class: ignored
}

TEST(Typedefs, AWholeTypedefIsFreedAndItsPoolTextsAreReached) {
  Types t;
  ObGroup* g = t.group("win_main");
  uint16_t c = t.declare(g, "win_main");
  uint16_t e = t.declare(g, "e_colour", OB_TYPE_KIND_ENUM);
  // The last argument says that an enumeration is being declared, so the work area for values is
  // cleared and the class members are left alone.
  OB_TYPE_INIT_PROCESS(t.ctx, g, e, 1);
  OB_ENUM_ENTRY_DECL(t.ctx, g, e, "red", 0, 0);
  OB_ENUM_DECL_PROCESS(t.ctx, g, e);
  ob_set_class_source(t.ctx, g, c, OBSTRDUP(t.ctx, "text", 0), 5);
  ObConstPool* pool = g->typedef_rec->pool_rec;
  // The result is an offset into the typedef's own pool, not into the group's, and it is that pool
  // the lookup below reads.
  uint32_t at = OB_ADD_CONST_DATA(t.ctx, pool, "ev_go", 0, 1, 6);
  EXPECT_STREQ((const char*)ob_typedef_const_ptr(t.ctx, g, c, (uint16_t)at), "ev_go");
  // An offset at or past the pool's data length gives null, and so does a class id that cannot be
  // resolved.
  EXPECT_EQ(ob_typedef_const_ptr(t.ctx, g, c, 60000), nullptr);
  EXPECT_EQ(ob_typedef_const_ptr(t.ctx, g, 0x8044, 0), nullptr);
  ob_del_type_descript(t.ctx, g->typedef_rec, 0);
  ob_del_type_descript(t.ctx, g->typedef_rec, 0);  // a freed entry is left alone
  // Walks all entries again, and the one freed above is passed over because its in-use bit is
  // clear.
  ob_del_typedef(t.ctx, g->typedef_rec);
  // Freeing the typedef does not touch the group's pointer to it, so the caller has to drop it;
  // the lookup then sees a group without types.
  g->typedef_rec = nullptr;
  EXPECT_EQ(OB_TYPE_REFERENCE(t.ctx, g, "win_main"), OB_NO_CLASS);
}

// ---------------------------------------------------------------- the typedef section

class TypedefSection : public ::testing::Test {
 protected:
  // Must stay ahead of lib, whose initial value is made from it; members are initialised in the
  // order they are declared.
  kvtest::TempDir dir;
  std::string lib = dir.file("objs.kvl");
  Types t;
  void SetUp() override { grouptest::make_library(t.ctx, lib, {}); }
  // Writing also trims the capacities of the live typedef to its counts, so a test that goes on
  // with the group sees the smaller values.
  void write(ObGroup* g) {
    ASSERT_EQ(v(ob_open_lib_for_write(t.ctx, lib.c_str())), 0);
    ASSERT_EQ(v(ob_open_entry_for_write(t.ctx, "obj.win", 0)), 0);
    EXPECT_EQ(v(ob_typedef_write(t.ctx, g->typedef_rec, g)), 0);
    ob_close_entry(t.ctx);
    ob_close_lib(t.ctx);
  }
  // Starts a new read at the beginning of the entry; the tests call it again whenever they want to
  // read from the front.
  void open() {
    ASSERT_EQ(v(ob_open_lib_for_read(t.ctx, lib.c_str())), 0);
    ASSERT_EQ(v(ob_open_entry_for_read(t.ctx, "obj.win")), 0);
  }
  void close() {
    ob_close_entry(t.ctx);
    ob_close_lib(t.ctx);
  }
  // A group record without typedef, entered, for the reader to fill.
  ObGroup* blank(const char* name) {
    // The reader hangs its own typedef on the group, so the one the fixture made is detached
    // first.
    ObGroup* g = t.group(name);
    g->typedef_rec = nullptr;
    return g;
  }
  // A group holding a class, an enumerated type, a nested class and a
  // secondary class.
  ObGroup* sample() {
    // Gives four entries and two bodies: win_main with body 0, e_colour without, btn_ok with body
    // 1 and the secondary class without.
    ObGroup* g = t.group("win_main");
    uint16_t c = t.declare(g, "win_main");
    uint16_t e = t.declare(g, "e_colour", OB_TYPE_KIND_ENUM);
    OB_TYPE_INIT_PROCESS(t.ctx, g, e, 1);
    OB_ENUM_ENTRY_DECL(t.ctx, g, e, "red", 0, 0);
    // A negative value, so that a loss of sign on the way through the stored form is noticed.
    OB_ENUM_ENTRY_DECL(t.ctx, g, e, "blue", 1, -5);
    OB_ENUM_DECL_PROCESS(t.ctx, g, e);
    t.declare(g, "btn_ok", OB_TYPE_KIND_CLASS, 0xC000, c);
    uint16_t status = 0;
    // The two ids are only stored and compared here; the tests that use this group do not resolve
    // them.
    ob_inherited_type_declare(t.ctx, g, "win_base`btn_ok", 2, 0x8001, 0x8004, &status);
    ObClassEntry* ce = t.entry(g, c);
    // The word 7 is looked for again in the routine list that is read back.
    ob_add_routine(t.ctx, ce->event_routines, 1, 7, g->pool);
    uint16_t st = 0;
    ob_looksym_declare(t.ctx, &st, "title", &ce->fields);
    ob_looksym_declare(t.ctx, &st, "+open", &ce->routines);
    static uint8_t indattr[24] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24};
    auto* table = KVSTG_ALLOC(t.storage, sizeof indattr, g->pool);
    memcpy(table, indattr, sizeof indattr);
    OB_TYPE_DECL_INDATTR_FUNCS(t.ctx, g, c, table, 2);
    // The caches are filled on purpose, to prove that reading resets them and that a stored value
    // does not come back.
    ce->token_cache[0].token = 5;
    ce->inherited_fields = 3;
    return g;
  }
};

// First each piece is read by hand in the order of writing, which pins the format, and then the
// whole section through its reader.
TEST_F(TypedefSection, WrittenInSectionOrderAndReadBackEqual) {
  ObGroup* g = sample();
  ObTypeDescriptor* d = g->typedef_rec->types;
  write(g);
  EXPECT_EQ(v(d->entry_capacity), 4);  // trimmed to the counts
  EXPECT_EQ(v(d->body_capacity), 2);
  EXPECT_EQ(v(d->entry_bytes), 4 * 134);

  // The section, piece by piece, with the readers of each piece.
  open();
  // The section opens with two words, the entry count and the body count, and every later size
  // follows from these or from counts stored on the way.
  uint16_t head[2];
  ASSERT_EQ(v(ob_read(t.ctx, head, 4)), 0);
  EXPECT_EQ(v(head[0]), 4);
  EXPECT_EQ(v(head[1]), 2);
  StgPoolId pool = ob_new_subpool(t.ctx);
  ASSERT_NE(v(ob_const_read(t.ctx, 100, pool)), nullptr);
  ObLookSym slots, enums;
  ASSERT_EQ(v(ob_looksym_read(t.ctx, &slots, pool)), 0);
  ASSERT_EQ(v(ob_looksym_read(t.ctx, &enums, pool)), 0);
  EXPECT_EQ(v(slots.lookup->count), 4);
  EXPECT_EQ(v(enums.lookup->count), 2);
  // Four type records of 8 bytes and two body records of 24.
  uint8_t records[32], bodies[48];
  ASSERT_EQ(v(ob_read(t.ctx, records, 32)), 0);
  EXPECT_EQ(v(memcmp(records, d->records, 32)), 0);  // little-endian host: stored = native
  ASSERT_EQ(v(ob_read(t.ctx, bodies, 48)), 0);
  EXPECT_EQ(v(memcmp(bodies, d->bodies, 48)), 0);
  // The class reader takes its table counts from the body, so that has to be attached before the
  // call.
  ObClassEntry e0{};
  e0.body = (ObClassBody*)bodies;
  e0.record = (ObTypeRecord*)records;
  ASSERT_EQ(v(ob_read_class_entry(t.ctx, &e0, pool)), 0);  // entry 0: the class part
  EXPECT_EQ(v(e0.event_routines->count), 1);
  ObClassEntry e1{};
  // Entry 1 is the enumerated type. Its record alone tells how many values follow, through word 2.
  e1.record = (ObTypeRecord*)(records + 8);
  ASSERT_EQ(v(ob_read_enum_entries(t.ctx, &e1, pool)), 0);  // entry 1: the value array
  ObClassEntry e2{};
  // The third record goes with the second body, since the enumerated type between them stored
  // none.
  e2.body = (ObClassBody*)(bodies + 24);
  e2.record = (ObTypeRecord*)(records + 16);
  ASSERT_EQ(v(ob_read_class_entry(t.ctx, &e2, pool)), 0);  // entry 2; entry 3 (secondary) has nothing
  // Nothing may be left over; a remainder would mean that writer and readers disagree about some
  // piece.
  EXPECT_EQ(ob_entry_remaining(), 0u);
  close();
  ob_free_subpool(t.ctx, pool);

  // Read whole into a new group.
  ObGroup* r = blank("copy");
  open();
  ObTypedef* td = ob_typedef_read(t.ctx, 10, r, r->pool);
  close();
  ASSERT_NE(td, nullptr);
  EXPECT_EQ(v(r->typedef_rec), td);
  ObTypeDescriptor* rd = td->types;
  ASSERT_EQ(v(rd->entry_count), 4);
  EXPECT_EQ(v(rd->body_count), 2);
  // The step comes from the call and not from the entry; it matters only for growth after reading.
  EXPECT_EQ(v(rd->step), 10);
  EXPECT_EQ(v(memcmp(rd->records, d->records, 32)), 0);
  EXPECT_EQ(v(memcmp(rd->bodies, d->bodies, 48)), 0);
  expect_pointers_sound(r);
  for (const char* n : {"win_main", "e_colour", "btn_ok", "win_base`btn_ok"})
    EXPECT_EQ(v(OB_TYPE_REFERENCE(t.ctx, r, n)), v(OB_TYPE_REFERENCE(t.ctx, g, n))) << n;
  ObClassEntry* rc = t.entry(r, 0x8000);
  EXPECT_EQ(v(rc->inherited_fields), 0xFFFF);  // caches are emptied
  EXPECT_EQ(v(rc->token_cache[0].token), 0xFFFF);
  EXPECT_EQ(v(rc->event_routines->count), 1);
  EXPECT_EQ(v(rc->event_routines->status[0].routine_word), 7);
  EXPECT_NE(v(ob_looksym_reference(t.ctx, &rc->fields, "title")), OB_NO_INDEX);
  EXPECT_NE(v(ob_looksym_reference(t.ctx, &rc->routines, "+open")), OB_NO_INDEX);
  ASSERT_EQ(v(rc->body->words[OB_BODY_INDATTR]), 2);
  EXPECT_EQ(v(memcmp(rc->indattr, t.entry(g, 0x8000)->indattr, 24)), 0);
  uint16_t n = 0;
  ObEnumInfo* info = OB_GET_TYPE_ENUM_INFO(t.ctx, r, 0x8001, &n);
  ASSERT_EQ(n, 2);
  EXPECT_STREQ(info[0].name, "blue");
  // The value is held in an unsigned form here, so it is cast to compare as -5.
  EXPECT_EQ(v((int16_t)info[0].value), -5);
  EXPECT_STREQ(info[1].name, "red");
  KVSTG_FREE(t.storage, info);
  EXPECT_EQ(v(t.entry(r, 0x8002)->body->words[OB_BODY_ENCLOSING]), 0x8000);
  EXPECT_EQ(v(rd->records[3].word2), 0x8001);

  // Declaring one more type grows the trimmed arrays by the step again.
  t.declare(g, "more");
  // Trimming left capacities of 4 and 2, and each grows by the step of 10.
  EXPECT_EQ(v(d->entry_capacity), 14);
  EXPECT_EQ(v(d->body_capacity), 12);
  expect_pointers_sound(g);
}

// With a count of zero the section ends after the two symbol sets, and the three arrays stay null
// instead of becoming empty blocks.
TEST_F(TypedefSection, AnEmptyTypedefIsTheHeadThePoolAndTheTwoSets) {
  ObGroup* g = t.group("empty");
  write(g);
  ObGroup* r = blank("copy");
  open();
  ObTypedef* td = ob_typedef_read(t.ctx, 10, r, r->pool);
  EXPECT_EQ(ob_entry_remaining(), 0u);
  close();
  ASSERT_NE(td, nullptr);
  EXPECT_EQ(v(td->types->entry_count), 0);
  EXPECT_EQ(v(td->types->records), nullptr);
  EXPECT_EQ(v(td->types->entries), nullptr);
  EXPECT_EQ(v(td->types->bodies), nullptr);
}

// A freed class still stores its type record and its body; only its routine lists, symbol sets and
// tables are left out.
TEST_F(TypedefSection, ADeletedClassKeepsTheBodiesOfTheOthersInPlace) {
  ObGroup* g = t.group("win_main");
  uint16_t a = t.declare(g, "a", OB_TYPE_KIND_CLASS, 0xC000, 0x8005);
  uint16_t b = t.declare(g, "b", OB_TYPE_KIND_CLASS, 0xC000, 0x8006);
  ob_type_delete(t.ctx, g, a);
  EXPECT_EQ(v(t.entry(g, a)), nullptr);
  write(g);
  ObGroup* r = blank("copy");
  open();
  ASSERT_NE(v(ob_typedef_read(t.ctx, 10, r, r->pool)), nullptr);
  close();
  // The value 0x8006 proves that b still has the second body; with the first it would show the
  // 0x8005 of the deleted class.
  EXPECT_EQ(v(t.body(r, b)->words[OB_BODY_ENCLOSING]), 0x8006);
  expect_pointers_sound(r);
}

// The reader must answer null for counts that contradict each other or the 16-bit sizes, and for
// an entry that ends too early.
TEST_F(TypedefSection, ADamagedSectionIsRefused) {
  // Entry count past what a 16-bit class-entry array holds, and a body
  // count above the entry count.
  for (auto head : {std::vector<uint16_t>{500, 0}, std::vector<uint16_t>{1, 2}}) {
    ASSERT_EQ(v(ob_open_lib_for_write(t.ctx, lib.c_str())), 0);
    ASSERT_EQ(v(ob_open_entry_for_write(t.ctx, "obj.win", 0)), 0);
    // Only the head is written: 500 entries of 134 bytes would be 67000 bytes, and two bodies
    // cannot belong to one entry.
    ASSERT_EQ(v(ob_write(t.ctx, head.data(), 4)), 0);
    ob_close_entry(t.ctx);
    ob_close_lib(t.ctx);
    ObGroup* r = blank("copy");
    open();
    EXPECT_EQ(v(ob_typedef_read(t.ctx, 10, r, r->pool)), nullptr);
    EXPECT_EQ(v(t.ctx->status), OB_ERR_READ);
    close();
  }
  // A section cut short after its type records.
  ObGroup* g = sample();
  write(g);
  open();
  // Straight after opening, the bytes remaining are the length of the whole section.
  uint32_t whole = ob_entry_remaining();
  close();
  std::vector<uint8_t> bytes(whole);
  open();
  ob_read(t.ctx, bytes.data(), whole);
  close();
  ASSERT_EQ(v(ob_open_lib_for_write(t.ctx, lib.c_str())), 0);
  ASSERT_EQ(v(ob_open_entry_for_write(t.ctx, "obj.win", 0)), 0);
  // The end of this section is the class part of btn_ok, because the secondary entry after it
  // stores nothing.
  ASSERT_EQ(v(ob_write(t.ctx, bytes.data(), whole - 20)), 0);
  ob_close_entry(t.ctx);
  ob_close_lib(t.ctx);
  ObGroup* r = blank("short");
  open();
  EXPECT_EQ(v(ob_typedef_read(t.ctx, 10, r, r->pool)), nullptr);
  close();
}

// The part of a secondary name behind the back quote is looked up in the group of its primary
// class, and the id found goes into word 2.
TEST_F(TypedefSection, SecondaryClassesAreResolvedWhenTheTablesAreBuilt) {
  ObGroup* base = t.group("win_base");
  uint16_t wb = t.declare(base, "win_base");
  uint16_t cb = t.declare(base, "btn_ok", OB_TYPE_KIND_CLASS, 0xC000, wb);
  t.publish(base, "win_base", wb);
  ObGroup* g = t.group("win_main");
  t.external(g, "win_base", base);
  uint16_t status = 9;
  uint16_t sec = OB_DECL_INDIRECT_SEC_CLASS(t.ctx, g, "win_base", "btn_ok", &status);
  ASSERT_NE(sec, OB_NO_CLASS);
  EXPECT_EQ(status, 0);
  // The reference to win_base took a slot but no type record, so the secondary class is the first
  // record of the group.
  ObTypeRecord* rec = &g->typedef_rec->types->records[0];
  EXPECT_EQ(v(rec->word2), cb);
  rec->word2 = OB_NO_CLASS;  // not yet resolved
  ObGroup* at = g;
  uint16_t id = sec;
  // Group and id are changed in place when resolving succeeds, so copies are passed and set again
  // before the second attempt.
  EXPECT_EQ(v(OB_CLASS_INDIRECT(t.ctx, &at, &id)), 0);
  EXPECT_EQ(v(ob_build_typedef_tables(t.ctx, g)), 1);
  EXPECT_EQ(v(rec->word2), cb);
  at = g;
  id = sec;
  EXPECT_EQ(v(OB_CLASS_INDIRECT(t.ctx, &at, &id)), 1);
  EXPECT_EQ(at, base);
  EXPECT_EQ(id, cb);
}

// Class a is declared before b, and the order of the entries decides whether the failure of a can
// keep b from being reached.
TEST(Typedefs, BuildingTablesStopsAtAFailedImageOnlyDuringARun) {
  Types t;
  ObGroup* base = t.group("win_base");
  uint16_t wb = t.declare(base, "win_base");
  ObGroup* g = t.group("win_main");
  uint16_t status = 0;
  // A parent that linking never resolved: the image cannot be built.
  uint16_t broken = OB_ADD_EXTERNAL_CLASS_REF(t.ctx, "win_base", g, base->id, wb, 2, &status);
  uint16_t a = t.declare(g, "a", OB_TYPE_KIND_CLASS);
  t.set_parent(g, a, broken);
  uint16_t b = t.declare(g, "b");
  // One field gives b an image of one cell, the 1 that is checked below.
  ASSERT_EQ(ob_type_field_add(t.ctx, g, b, "x", OT_TYPE_INT), 0);
  ObClassEntry* eb = t.entry(g, b);
  // This builder answers zero for success, the reverse of ob_build_typedef_tables, which answers
  // 1.
  ASSERT_NE(OB_BUILD_INSTANCE_IMAGE(t.ctx, g, a), 0);
  auto forget_image = [&] {
    eb->image = nullptr;  // the block stays in the group's pool
    eb->body->words[OB_BODY_IMAGE] = 0;
  };
  // Outside a run every full class is processed: b, after a, gets its image.
  forget_image();
  t.ctx->runtime = 0;
  // Outside a run the result is set back to 1 after each full class, so the failed image of a does
  // not show in the answer.
  EXPECT_EQ(ob_build_typedef_tables(t.ctx, g), 1);
  EXPECT_EQ(v(eb->body->words[OB_BODY_IMAGE]), 1);
  // During a run the failure of a ends the building before b.
  forget_image();
  t.ctx->runtime = 1;
  EXPECT_EQ(ob_build_typedef_tables(t.ctx, g), 0);
  // Still zero, because the loop ended at a.
  EXPECT_EQ(v(eb->body->words[OB_BODY_IMAGE]), 0);
  t.ctx->runtime = 0;
}

TEST(Typedefs, DeclarationProcessingCommitsTheMembersDeclaredInBetween) {
  Types t;
  ObGroup* g = t.group("win_main");
  uint16_t c = t.declare(g, "win_main");
  ASSERT_EQ(ob_type_field_add(t.ctx, g, c, "old", OT_TYPE_INT), 0);
  // A zero as last argument selects class processing, which empties the symbol sets of the class
  // and the work areas for events and functions.
  OB_TYPE_INIT_PROCESS(t.ctx, g, c, 0);
  ObClassEntry* e = t.entry(g, c);
  EXPECT_EQ(ob_looksym_reference(t.ctx, &e->fields, "old"), OB_NO_INDEX);  // the field set is cleared
  OB_TYPE_EVENT_DECL(t.ctx, g, "ev_go", -1);
  OB_TYPE_EVENT_DECL(t.ctx, g, "ev_stop", -1);
  // The declarations name no class: they wait in a shared work area, and the class shows nothing
  // until the processing call below commits them.
  EXPECT_EQ(v(e->body->words[OB_BODY_OWN_EVENTS]), 0);
  OB_TYPE_DECL_PROCESS(t.ctx, g, c);
  EXPECT_EQ(v(e->body->words[OB_BODY_OWN_EVENTS]), 2);
  EXPECT_NE(v(e->events), nullptr);
}

}  // namespace
