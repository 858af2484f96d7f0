// Fields of classes over a three-level hierarchy in two groups: field
// numbers, references with access rules and class types translated into
// the asking group, the field list, instance images, redeclarations,
// deleted fields, initial values and indirect-attribute records.
#include <string>

#include "membertest.h"
#include "ob/obancest.h"
#include "ob/obcurent.h"
#include "ob/obfields.h"
#include "ob/oblksym.h"
#include "ot/otvalue.h"

namespace {

using membertest::Members;
using membertest::v;

constexpr uint16_t kInt = OT_FLAGS_INT16;                       // public inline int
constexpr uint16_t kPrivate = 0x4000u;                          // access 1
constexpr uint16_t kProtected = 0x8000u;                        // access 2

// Group "win_base": win_base (a int 1, p private string "pv", q protected int,
// btn_ok member field of the nested control class btn_ok).  Group "win_main":
// win_mid (m int) from win_base, win_main (a redeclared with 7, z int) from win_mid.
struct Tree {
  ObGroup* a;
  ObGroup* b;
  uint16_t base, cb, mid, main, ext;
};

uint16_t field(Members& t, ObGroup* g, uint16_t c, const char* name, uint16_t flags, uint16_t type,
               uint16_t* status = nullptr) {
  uint16_t instvar = 9, st = 9;
  uint16_t s = OB_TYPE_FIELD_DECL(t.ctx, g, c, name, flags, 0, type, nullptr, &instvar, &st);
  if (status) *status = st;
  return s;
}

void set_int(Members& t, ObGroup* g, uint16_t c, uint16_t symbol, uint16_t value) {
  OB_GET_FIELD_INIT_VALUE(t.ctx, g, c, symbol)->data.w[0] = value;
}

void set_string(Members& t, ObGroup* g, uint16_t c, uint16_t symbol, const char* text) {
  ObConstRef r = OB_SET_CONST(t.ctx, g, text, 0, 1, (uint32_t)strlen(text) + 1);
  OB_SET_FIELD_INIT_VALUE(t.ctx, g, c, symbol, r);
}

// With late_parent the parent of win_mid is set after its declaration, so
// that no inherited class-typed field was made known in win_main's group yet.
Tree make_tree(Members& t, bool late_parent = false) {
  Tree r;
  r.a = t.group("win_base");
  r.base = t.declare(r.a, "win_base");
  r.cb = t.declare(r.a, "btn_ok", OB_TYPE_KIND_CLASS, OB_NO_CLASS, r.base);
  t.publish(r.a, "win_base", r.base);
  set_int(t, r.a, r.base, field(t, r.a, r.base, "a", kInt, OT_TYPE_INT), 1);
  set_string(t, r.a, r.base, field(t, r.a, r.base, "p", kPrivate | OT_FLAGS_POINTER, OT_TYPE_STRING), "pv");
  field(t, r.a, r.base, "q", kProtected | kInt, OT_TYPE_INT);
  EXPECT_EQ(ob_type_field_add(t.ctx, r.a, r.base, "btn_ok", r.cb), 0);
  r.b = t.group("win_main");
  r.ext = t.external(r.b, "win_base", r.a);
  r.mid = t.declare(r.b, "win_mid", OB_TYPE_KIND_CLASS, late_parent ? OB_NO_CLASS : r.ext);
  if (late_parent) t.set_parent(r.b, r.mid, r.ext);
  field(t, r.b, r.mid, "m", kInt, OT_TYPE_INT);
  r.main = t.declare(r.b, "win_main", OB_TYPE_KIND_CLASS, late_parent ? OB_NO_CLASS : r.mid);
  if (late_parent) t.set_parent(r.b, r.main, r.mid);
  uint16_t red = field(t, r.b, r.main, "a", kInt, OT_TYPE_INT);
  EXPECT_NE(red, OB_NO_INDEX);
  set_int(t, r.b, r.main, red, 7);
  field(t, r.b, r.main, "z", kInt, OT_TYPE_INT);
  return r;
}

struct FieldRef {
  uint16_t number, type, array, symbol, status;
  ObGroup* group;
  uint16_t class_id;
};

FieldRef field_ref(Members& t, ObGroup* g, uint16_t c, const char* name, ObGroup* asking, uint16_t asking_class) {
  FieldRef r{};
  r.group = g;
  r.class_id = c;
  r.type = r.array = r.symbol = 0xEEEE;
  r.number = OB_TYPE_FIELD_REF(t.ctx, &r.group, &r.class_id, name, asking, asking_class, &r.type, &r.array,
                               &r.symbol, &r.status);
  return r;
}

TEST(ObFields, NumbersListAndReferencesAgree) {
  Members t;
  Tree r = make_tree(t);
  uint16_t count = 0, status = 9;
  ObFieldInfo* info = OB_GET_TYPE_FIELD_INFO(t.ctx, r.b, r.main, &count, &status);
  ASSERT_EQ(status, 0);
  ASSERT_EQ(count, 6);
  const char* names[] = {"a", "p", "q", "btn_ok", "m", "z"};
  for (uint16_t i = 0; i < count; ++i) {
    EXPECT_STREQ(v(info[i].name), names[i]);
    EXPECT_EQ(v(info[i].group), r.b->id);
    FieldRef f = field_ref(t, r.b, r.main, names[i], nullptr, 0);
    EXPECT_EQ(f.number, i) << names[i];
    EXPECT_EQ(f.status, 0);
  }
  // The redeclared field keeps its inherited number and shows the new value
  // with the redeclaring class.
  EXPECT_EQ(v(info[0].value.data.w[0]), 7);
  EXPECT_EQ(v(info[0].class_id), r.main);
  EXPECT_EQ(v(info[2].class_id), r.base);
  EXPECT_STREQ((const char*)v(info[1].value.data.ptr), "pv");
  EXPECT_EQ(OT_VALUE_KIND(&info[1].value), OT_KIND_POINTER);
  EXPECT_EQ(v(info[5].class_id), r.main);
  KVSTG_FREE(t.storage, info);

  uint16_t type = 0, number = 0;
  EXPECT_EQ(OB_TYPE_FIELD_SEARCH(t.ctx, r.b, r.main, "z", &type, &number), 1);
  EXPECT_EQ(number, 5);
  EXPECT_EQ(OB_TYPE_FIELD_SEARCH(t.ctx, r.b, r.mid, "m", &type, &number), 0);
  EXPECT_EQ(number, 4);
  EXPECT_EQ(OB_TYPE_FIELD_SEARCH(t.ctx, r.b, r.main, "m", &type, &number), OB_NO_INDEX);
  // A redeclaration has the number of the field it redeclares.
  EXPECT_EQ(OB_TYPE_FIELD_SEARCH(t.ctx, r.b, r.main, "a", &type, &number), 0);
  EXPECT_EQ(number, 0);
  EXPECT_EQ(v(t.entry(r.b, r.main)->inherited_fields), 5);
  // The reference on the class finds the ancestor's declaration.
  FieldRef f = field_ref(t, r.b, r.main, "a", nullptr, 0);
  EXPECT_EQ(f.group, r.a);
  EXPECT_EQ(f.class_id, r.base);
  EXPECT_EQ(f.symbol, 0);
  f = field_ref(t, r.b, r.main, "nothing", nullptr, 0);
  EXPECT_EQ(f.number, OB_NO_INDEX);
  EXPECT_EQ(f.status, 0);
  EXPECT_EQ(f.class_id, OB_NO_CLASS);
}

TEST(ObFields, AccessRules) {
  Members t;
  Tree r = make_tree(t);
  // Asked by the class itself: a private field of an ancestor is denied.
  EXPECT_EQ(field_ref(t, r.b, r.main, "p", r.b, r.main).number, OB_NO_INDEX);
  EXPECT_EQ(field_ref(t, r.b, r.main, "q", r.b, r.main).number, 2);
  EXPECT_EQ(field_ref(t, r.a, r.base, "p", r.a, r.base).number, 1);
  // Asked from a class of another group: only public fields.
  EXPECT_EQ(field_ref(t, r.b, r.main, "q", r.a, r.base).number, OB_NO_INDEX);
  EXPECT_EQ(field_ref(t, r.b, r.main, "z", r.a, r.base).number, 5);
  // A nested class of the class asks as the class.
  uint16_t nested = t.declare(r.a, "sle_1", OB_TYPE_KIND_CLASS, OB_NO_CLASS, r.base);
  EXPECT_EQ(field_ref(t, r.a, r.base, "p", r.a, nested).number, 1);
  FieldRef denied = field_ref(t, r.a, r.base, "p", r.b, r.main);
  EXPECT_EQ(denied.number, OB_NO_INDEX);
  EXPECT_EQ(denied.status, 0);
}

// A control-class field of an ancestor window in another group comes back
// as a class of the asking group.
TEST(ObFields, ClassTypesAreTranslatedIntoTheAskingGroup) {
  // Declaring win_mid made the ancestor's control class known in win_main's
  // group under the qualified name: that class is the answer.
  Members t;
  Tree r = make_tree(t);
  FieldRef f = field_ref(t, r.b, r.main, "btn_ok", nullptr, 0);
  EXPECT_EQ(f.number, 3);
  EXPECT_EQ(f.status, 0);
  EXPECT_EQ(t.name_of(r.b, f.type), "win_base`btn_ok");
  EXPECT_EQ(f.type, OB_TYPE_REFERENCE(t.ctx, r.b, "win_base`btn_ok"));
  ObGroup* g = r.b;
  uint16_t c = f.type;
  ASSERT_EQ(OB_CLASS_INDIRECT(t.ctx, &g, &c), 1);
  EXPECT_EQ(g, r.a);
  EXPECT_EQ(c, r.cb);
  // In the declaring group the type is the class's own.
  EXPECT_EQ(field_ref(t, r.a, r.base, "btn_ok", nullptr, 0).type, r.cb);

  // Without it, a class of that name is declared in the asking group, with
  // the control class as its ancestor.
  Members t2;
  Tree s = make_tree(t2, true);
  EXPECT_EQ(OB_TYPE_REFERENCE(t2.ctx, s.b, "win_base`btn_ok"), OB_NO_CLASS);
  uint16_t count = 0, status = 9;
  ObFieldInfo* info = OB_GET_TYPE_FIELD_INFO(t2.ctx, s.b, s.main, &count, &status);
  ASSERT_EQ(status, 0);
  ASSERT_EQ(count, 6);
  uint16_t made = v(info[3].value.type);
  KVSTG_FREE(t2.storage, info);
  EXPECT_EQ(t2.name_of(s.b, made), "btn_ok");
  EXPECT_EQ(OB_IS_AN_ANCESTOR(t2.ctx, s.b, made, s.a, s.cb, &status), 1);
  EXPECT_NE(OB_TYPE_REFERENCE(t2.ctx, s.b, "win_base`btn_ok"), OB_NO_CLASS);
  // Asked again, the class now present is found, nothing new is made.
  uint16_t slots = v(s.b->typedef_rec->slots.lookup->count);
  EXPECT_EQ(field_ref(t2, s.b, s.main, "btn_ok", nullptr, 0).type, made);
  EXPECT_EQ(v(s.b->typedef_rec->slots.lookup->count), slots);
}

TEST(ObFields, RedeclarationsMustMatchTheAncestor) {
  Members t;
  Tree r = make_tree(t);
  uint16_t instvar = 9, status = 9;
  EXPECT_EQ(OB_TYPE_FIELD_DECL(t.ctx, r.b, r.main, "m", kInt, 0, OT_TYPE_STRING, nullptr, &instvar, &status),
            OB_NO_INDEX);
  EXPECT_EQ(OB_TYPE_FIELD_DECL(t.ctx, r.b, r.main, "m", kInt | OT_FLAG_INSTVAR, 0, OT_TYPE_INT, nullptr, &instvar,
                               &status),
            OB_NO_INDEX);
  EXPECT_EQ(instvar, 0);
  // The class's own name again: refused, with its instance-variable bit.
  EXPECT_EQ(OB_TYPE_FIELD_DECL(t.ctx, r.b, r.main, "z", kInt, 0, OT_TYPE_INT, nullptr, &instvar, &status),
            OB_NO_INDEX);
  uint16_t s = OB_TYPE_FIELD_DECL(t.ctx, r.b, r.main, "m", kInt, 0, OT_TYPE_INT, nullptr, &instvar, &status);
  ASSERT_NE(s, OB_NO_INDEX);
  EXPECT_EQ((v(OB_GET_FIELD_INIT_VALUE(t.ctx, r.b, r.main, s)->flags) >> 5) & 3, 1);
}

// Deleted entries take no number, so numbers, the list and the image agree.
TEST(ObFields, DeletedAndClearedFieldsFollowOneRule) {
  Members t;
  Tree r = make_tree(t);
  EXPECT_EQ(OB_BUILD_INSTANCE_IMAGE(t.ctx, r.b, r.main), 0);
  EXPECT_EQ(t.word(r.b, r.main, OB_BODY_IMAGE), 6);
  ob_type_field_delete(t.ctx, r.a, r.base, "q");
  EXPECT_EQ(ob_type_field_rename(t.ctx, r.b, r.mid, "m", "m2"), 1);
  EXPECT_EQ(ob_type_field_rename(t.ctx, r.b, r.mid, "nope", "x"), 0);
  // Instance variables of the script are cleared before a compile declares them again.
  uint16_t iv = 0, st = 0;
  OB_TYPE_FIELD_DECL(t.ctx, r.b, r.main, "iv1", kInt | OT_FLAG_INSTVAR, 0, OT_TYPE_INT, nullptr, &iv, &st);
  OB_TYPE_FIELD_CLEAR_INSTVARS(t.ctx, r.b, r.main);
  OB_TYPE_FIELD_DECL(t.ctx, r.b, r.main, "iv2", kInt | OT_FLAG_INSTVAR, 0, OT_TYPE_INT, nullptr, &iv, &st);
  ASSERT_EQ(OB_BUILD_INSTANCE_IMAGE(t.ctx, r.b, r.main), 0);
  uint16_t count = 0, status = 0;
  ObFieldInfo* info = OB_GET_TYPE_FIELD_INFO(t.ctx, r.b, r.main, &count, &status);
  ASSERT_EQ(count, 6);
  EXPECT_EQ(t.word(r.b, r.main, OB_BODY_IMAGE), count);
  const char* names[] = {"a", "p", "btn_ok", "m2", "z", "iv2"};
  for (uint16_t i = 0; i < count; ++i) {
    EXPECT_STREQ(v(info[i].name), names[i]);
    FieldRef f = field_ref(t, r.b, r.main, names[i], nullptr, 0);
    EXPECT_EQ(f.number, i) << names[i];
    EXPECT_LT(f.number, t.word(r.b, r.main, OB_BODY_IMAGE));
  }
  KVSTG_FREE(t.storage, info);
  EXPECT_EQ(field_ref(t, r.b, r.main, "iv1", nullptr, 0).number, OB_NO_INDEX);
  EXPECT_EQ(field_ref(t, r.b, r.main, "q", nullptr, 0).number, OB_NO_INDEX);
}

// An entry whose owner word has bit 1 is no instance field: no number, no
// record, no cell, and the fields after it keep theirs.
TEST(ObFields, EntriesThatAreNoInstanceFields) {
  Members t;
  Tree r = make_tree(t);
  uint16_t instvar = 0, status = 0;
  uint16_t s = OB_TYPE_FIELD_DECL(t.ctx, r.b, r.mid, "ctl_1", kInt, 2, OT_TYPE_INT, nullptr, &instvar, &status);
  ASSERT_NE(s, OB_NO_INDEX);
  field(t, r.b, r.mid, "menu_after", kInt, OT_TYPE_INT);
  FieldRef f = field_ref(t, r.b, r.main, "ctl_1", nullptr, 0);
  EXPECT_EQ(f.number, OB_NO_INDEX);
  EXPECT_EQ(f.symbol, s);
  EXPECT_EQ(f.status, 0);
  uint16_t type = 0, number = 0x5555;
  EXPECT_EQ(OB_TYPE_FIELD_SEARCH(t.ctx, r.b, r.mid, "ctl_1", &type, &number), OB_NO_INDEX);
  EXPECT_EQ(number, 0x5555);
  EXPECT_EQ(OB_TYPE_FIELD_SEARCH(t.ctx, r.b, r.mid, "menu_after", &type, &number), 2);
  EXPECT_EQ(number, 5);
  ASSERT_EQ(OB_BUILD_INSTANCE_IMAGE(t.ctx, r.b, r.main), 0);
  EXPECT_EQ(t.word(r.b, r.main, OB_BODY_IMAGE), 7);
  EXPECT_EQ(field_ref(t, r.b, r.main, "z", nullptr, 0).number, 6);
}

TEST(ObFields, InstanceImages) {
  Members t;
  Tree r = make_tree(t);
  ASSERT_EQ(OB_BUILD_INSTANCE_IMAGE(t.ctx, r.b, r.main), 0);
  OtValue* image = t.entry(r.b, r.main)->image;
  ASSERT_NE(v(image), nullptr);
  EXPECT_EQ(v(image[0].data.w[0]), 7);
  // The string is a copy of its own, not the constant of the pool.
  EXPECT_EQ(OT_VALUE_KIND(&image[1]), OT_KIND_POINTER);
  EXPECT_STREQ((const char*)v(image[1].data.ptr), "pv");
  // A rebuild replaces the image and releases the old one's data.
  ASSERT_EQ(OB_BUILD_INSTANCE_IMAGE(t.ctx, r.b, r.main), 0);
  EXPECT_STREQ((const char*)v(t.entry(r.b, r.main)->image[1].data.ptr), "pv");

  // In mode 3 string values go to the group's pool; rebuilding with
  // unchanged values adds nothing to it.
  Members t3;
  Tree s = make_tree(t3);
  t3.ctx->mode = OB_MODE_NO_WINDOWS;
  uint32_t before = v(s.b->pool_rec->data_length);
  ASSERT_EQ(OB_BUILD_INSTANCE_IMAGE(t3.ctx, s.b, s.main), 0);
  OtValue* first = t3.entry(s.b, s.main)->image;
  EXPECT_EQ(OT_VALUE_KIND(&first[1]), OT_KIND_CONSTREF);
  uint32_t after = v(s.b->pool_rec->data_length);
  EXPECT_GT(after, before);
  ASSERT_EQ(OB_BUILD_INSTANCE_IMAGE(t3.ctx, s.b, s.main), 0);
  EXPECT_EQ(v(s.b->pool_rec->data_length), after);
  EXPECT_EQ(OT_VALUE_KIND(&t3.entry(s.b, s.main)->image[1]), OT_KIND_CONSTREF);
  // Out of mode 3 the kept cells own their data and move into the new image.
  t.ctx->mode = OB_MODE_NO_WINDOWS;
  ASSERT_EQ(OB_BUILD_INSTANCE_IMAGE(t.ctx, r.b, r.main), 0);
  EXPECT_STREQ((const char*)v(t.entry(r.b, r.main)->image[1].data.ptr), "pv");
  t.ctx->mode = OB_MODE_DEVELOP;
  EXPECT_EQ(t.ctx->current_group, nullptr);  // the group stack is back where it was
  EXPECT_EQ(OB_BUILD_INSTANCE_IMAGE(t.ctx, r.b, 0x8000 | 70), 2);
}

TEST(ObFields, IndirectAttributeRecordsAlwaysReportTwo) {
  Members t;
  Tree r = make_tree(t);
  uint8_t records[36];
  for (int i = 0; i < 36; ++i) records[i] = (uint8_t)(i * 3);
  ObConstRef ref = OB_FIELD_DECL_INDATTR_FUNCS(t.ctx, r.a, r.base, 0, records, 3);
  ASSERT_NE(ref, OB_CONST_FULL);
  EXPECT_EQ(v(OB_GET_FIELD_INIT_VALUE(t.ctx, r.a, r.base, 0)->data.u32), ref);
  uint16_t count = 0;
  auto* back = (uint8_t*)OB_FIELD_GET_INDATTR_FUNCS(t.ctx, r.a, r.base, 0, &count);
  EXPECT_EQ(count, 2);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(memcmp(back, records, 36), 0);
  EXPECT_EQ(OB_FIELD_GET_INDATTR_FUNCS(t.ctx, r.a, r.base, 40, &count), nullptr);
  EXPECT_EQ(OB_GET_FIELD_INIT_VALUE(t.ctx, r.a, r.base, 40), nullptr);
}

TEST(ObFields, LoopingOrBrokenChainsFailWithStatusTwo) {
  Members t;
  Tree r = make_tree(t);
  t.set_parent(r.b, r.mid, r.main);
  FieldRef f = field_ref(t, r.b, r.main, "nothing", nullptr, 0);
  EXPECT_EQ(f.number, OB_NO_INDEX);
  EXPECT_EQ(f.status, 2);
  uint16_t count = 9, status = 0;
  EXPECT_EQ(OB_GET_TYPE_FIELD_INFO(t.ctx, r.b, r.main, &count, &status), nullptr);
  EXPECT_EQ(status, 2);
  EXPECT_EQ(OB_BUILD_INSTANCE_IMAGE(t.ctx, r.b, r.main), 2);
  uint16_t type = 0, number = 0;
  t.entry(r.b, r.main)->inherited_fields = 0xFFFF;
  EXPECT_EQ(OB_TYPE_FIELD_SEARCH(t.ctx, r.b, r.main, "z", &type, &number), OB_NO_INDEX);
  // A parent that names no class.
  t.set_parent(r.b, r.mid, 0x8000 | 90);
  f = field_ref(t, r.b, r.main, "a", nullptr, 0);
  EXPECT_EQ(f.number, OB_NO_INDEX);
  EXPECT_EQ(f.status, 2);
}

}  // namespace
