// Routine lists: reserving by exactly what is asked, routine-list ids, the
// stored form with and without code, damaged stored lists, and activation
// copies with their own locals.
#include "ob/obroutin.h"

#include <gtest/gtest.h>

#include "ob/obcomplx.h"
#include "ob/obglobal.h"
#include "ob/oblksym.h"
#include "symtest.h"

namespace {

using symtest::val;

class ObRoutin : public symtest::Test {};

TEST_F(ObRoutin, ReservingGrowsByWhatIsAskedAndIdsCarryTheEventBit) {
  ObRoutineList* list = ob_init_routlist(ctx, 5, pool);
  EXPECT_EQ(val(list->step_bytes), 210);
  EXPECT_EQ(ob_add_routine(ctx, list, 0, 7, pool), 0);
  EXPECT_EQ(val(list->capacity), 1);
  EXPECT_EQ(ob_add_routine(ctx, list, 0, 8, pool), 1);
  EXPECT_EQ(ob_add_routine(ctx, list, 1, 9, pool), 0x8002);
  EXPECT_EQ(val(list->entries[2].status->routine_word), 9);
  EXPECT_EQ(val(list->entries[2].status->code_status), 1);
  EXPECT_NE(val(list->entries[2].pcode), nullptr);

  // Capacity 5, count 2: reserving 4 grows to 6, not by the step.
  ObRoutineList* other = ob_init_routlist(ctx, 10, pool);
  ob_reserve_routines(ctx, other, 5, pool);
  other->count = 2;
  EXPECT_EQ(ob_reserve_routines(ctx, other, 4, pool), 2);
  EXPECT_EQ(val(other->capacity), 6);
  EXPECT_EQ(val(other->count), 6);
  for (uint16_t i = 0; i < 6; ++i) {
    EXPECT_EQ(val(other->entries[i].status), &other->status[i]) << i;
    EXPECT_EQ(val(other->entries[i].status->code_status), 0);
  }
  ob_del_routlist(ctx, list);
  ob_del_routlist(ctx, other);
}

TEST_F(ObRoutin, AListRoundTripsAndADeletedRoutineComesBackWithoutCode) {
  symtest::Library lib;
  ObRoutineList* list = ob_init_routlist(ctx, 4, pool);
  ob_add_routine(ctx, list, 0, 11, pool);
  ob_add_routine(ctx, list, 0, 12, pool);
  ob_add_routine(ctx, list, 1, 13, pool);
  uint16_t status = 0;
  ObRoutineEntry* third = &list->entries[2];
  EXPECT_EQ(ob_var_declare(ctx, &third->locals, third->complex, "n", OT_FLAGS_INT16, 0, OT_TYPE_INT, 0,
                           &status),
            0);
  ob_del_routine(ctx, &list->entries[1]);
  ASSERT_EQ(lib.write(ctx, [&] { return ob_routlist_write(ctx, list); }), 0);
  std::vector<uint8_t> bytes = lib.bytes(ctx);
  // Count, then three status slots.
  ASSERT_GE(bytes.size(), 14u);
  EXPECT_EQ(bytes[0], 3);
  EXPECT_EQ(bytes[2], 1);
  EXPECT_EQ(bytes[4], 11);
  EXPECT_EQ(bytes[6], 0);
  EXPECT_EQ(bytes[8], 12);
  EXPECT_EQ(bytes[12], 13);

  symtest::EntryBytes in(bytes);
  ObRoutineList* back = ob_routlist_read(ctx, 4, pool);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(in.position(), bytes.size());
  EXPECT_EQ(val(back->count), 3);
  EXPECT_EQ(val(back->entries[1].status->code_status), 0);
  EXPECT_EQ(val(back->entries[1].pcode), nullptr);
  EXPECT_EQ(val(back->entries[2].status->routine_word), 13);
  uint16_t type = 0, flags = 0;
  EXPECT_EQ(ob_var_reference(ctx, &back->entries[2].locals, "n", &type, &flags), 0);
  EXPECT_EQ(type, OT_TYPE_INT);
  // Reusing the deleted entry gives it new parts.
  ob_reuse_routine(ctx, back, 1, 21, pool, 1);
  EXPECT_EQ(val(back->entries[1].status->code_status), 1);
  EXPECT_NE(val(back->entries[1].pcode), nullptr);
  ob_del_routlist(ctx, list);
  ob_del_routlist(ctx, back);
}

TEST_F(ObRoutin, AnEmptyListIsTwoZeroBytesAndDamageFailsTheSection) {
  symtest::Library lib;
  ObRoutineList* list = ob_init_routlist(ctx, 4, pool);
  ASSERT_EQ(lib.write(ctx, [&] { return ob_routlist_write(ctx, list); }), 0);
  EXPECT_EQ(lib.bytes(ctx), (std::vector<uint8_t>{0, 0}));

  ob_add_routine(ctx, list, 0, 1, pool);
  ob_add_routine(ctx, list, 1, 2, pool);
  ASSERT_EQ(lib.write(ctx, [&] { return ob_routlist_write(ctx, list); }), 0);
  std::vector<uint8_t> good = lib.bytes(ctx);
  ob_del_routlist(ctx, list);
  symtest::every_damage(c, good, [&] {
    ObRoutineList* r = ob_routlist_read(ctx, 4, pool);
    if (!r) return false;
    KVSTG_FREE(ctx->storage, r->status);  // left to the sub-pool by the list
    ob_del_routlist(ctx, r);
    return true;
  });
}

// A routine's complex table is stored with the addresses of the run that
// wrote it: read whole or refused part way (the undo of the routines read
// before the damage), none of them is kept, followed or freed.
TEST_F(ObRoutin, AddressesStoredInARoutinesComplexTableAreNeverFreed) {
  symtest::Library lib;
  ObRoutineList* list = ob_init_routlist(ctx, 4, pool);
  ob_add_routine(ctx, list, 0, 1, pool);
  ob_add_routine(ctx, list, 0, 2, pool);
  ObRoutineEntry* first = &list->entries[0];
  ASSERT_EQ(val(first->status->code_status), 1);
  ASSERT_EQ(val(list->entries[1].status->code_status), 1);
  uint16_t slot = ob_add_complex(ctx, first->complex);
  ASSERT_NE(slot, 0xFFFF);
  ObComplexEntry* e = &first->complex->entries[slot];
  // An instance kept over the save (kind 1), and an owned array, whose
  // blocks are not this run's.
  e->flags = (uint16_t)(OB_COMPLEX_INUSE | (1u << OB_COMPLEX_KIND_SHIFT) | (OB_FORM_INSTANCE << OB_COMPLEX_FORM_SHIFT));
  e->body.inst.fields.flags = OT_KIND_FLAGS(OT_KIND_POINTER);
  e->body.inst.fields.data.ptr = (void*)0x405d;
  uint16_t array = ob_add_complex(ctx, first->complex);
  ObComplexEntry* a = &first->complex->entries[array];
  a->flags = (uint16_t)(OB_COMPLEX_INUSE | (1u << OB_COMPLEX_KIND_SHIFT) | (OB_FORM_ARRAY << OB_COMPLEX_FORM_SHIFT));
  a->body.array.items.flags = OT_KIND_FLAGS(OT_KIND_POINTER);
  a->body.array.items.data.ptr = (void*)0x4070;
  ASSERT_EQ(lib.write(ctx, [&] { return ob_routlist_write(ctx, list); }), 0);
  e->body.inst.fields.data.ptr = nullptr;
  a->body.array.items.data.ptr = nullptr;
  ob_del_routlist(ctx, list);
  std::vector<uint8_t> good = lib.bytes(ctx);

  {
    symtest::EntryBytes in(good);
    ObRoutineList* back = ob_routlist_read(ctx, 4, pool);
    ASSERT_NE(back, nullptr);
    ObComplexTable* t = back->entries[0].complex;
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(val(t->entries[slot].flags) & OB_COMPLEX_INUSE, OB_COMPLEX_INUSE);
    EXPECT_EQ(val(t->entries[slot].body.inst.fields.data.ptr), nullptr);
    EXPECT_EQ(val(t->entries[slot].body.inst.refs), nullptr);
    EXPECT_EQ(val(t->entries[array].body.array.items.data.ptr), nullptr);
    KVSTG_FREE(ctx->storage, back->status);  // left to the sub-pool by the list
    ob_del_routlist(ctx, back);
  }
  // Every cut inside the second routine undoes the first, table and all.
  symtest::every_damage(c, good, [&] {
    ObRoutineList* r = ob_routlist_read(ctx, 4, pool);
    if (!r) return false;
    KVSTG_FREE(ctx->storage, r->status);
    ob_del_routlist(ctx, r);
    return true;
  });
}

TEST_F(ObRoutin, ACopyHasItsOwnLocalsAndSharesTheCode) {
  ObRoutineList* list = ob_init_routlist(ctx, 4, pool);
  ob_add_routine(ctx, list, 0, 1, pool);
  ObRoutineEntry* e = &list->entries[0];
  uint16_t status = 0;
  ob_var_declare(ctx, &e->locals, e->complex, "s", OT_FLAGS_POINTER, 0, OT_TYPE_STRING, 0, &status);
  int32_t before = c.live();
  ObRoutineEntry* copy = ob_routine_copy(ctx, e, pool);
  EXPECT_EQ(val(copy->pcode), val(e->pcode));
  EXPECT_NE(val(copy->locals.lookup), val(e->locals.lookup));
  // A value given to the copy's local stays the copy's and goes with it.
  OtValue* cell = &copy->locals.lookup->entries[0].value;
  cell->data.ptr = KVSTG_ALLOC(ctx->storage, 4, pool);
  EXPECT_EQ(e->locals.lookup->entries[0].value.data.ptr, nullptr);
  EXPECT_EQ(ob_routine_del_copy(ctx, copy), 1);
  // The copy's blocks are kept for the next activation until the run is over.
  ObRoutineEntry* again = ob_routine_copy(ctx, e, pool);
  EXPECT_EQ(again, copy);
  EXPECT_EQ(ob_routine_del_copy(ctx, again), 1);
  kvstg_release_kept(ctx->storage);
  EXPECT_EQ(c.live(), before);
  ob_del_routlist(ctx, list);
}

}  // namespace
