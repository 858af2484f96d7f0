// Enumerated types: values declared into the work table, sorted by name on
// closing, looked up by name (also in the system types), listed, named by
// value; and queries on a type that is not enumerated.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ob/obenums.h"
#include "typedefs_fixture.h"

namespace {

using typedefs_fixture::Types;
using typedefs_fixture::v;

// Declares enumerated types and reads them back as "name=value" strings, in the order the type
// stores them. Values pass through a work table: OB_TYPE_INIT_PROCESS starts a type,
// OB_ENUM_ENTRY_DECL adds one value at a time, and OB_ENUM_DECL_PROCESS closes the type, sorts its
// values and empties the table. The tests compare whole lists, so a value left over from an
// earlier type would show up. The array returned by OB_GET_TYPE_ENUM_INFO belongs to the caller,
// who frees it.
std::vector<std::string> listed(Types& t, ObGroup* g, uint16_t type) {
  // Starting from 9 shows that the call sets the count itself. If it returned null and left n
  // alone, the loop would read through a null pointer.
  uint16_t n = 9;
  ObEnumInfo* info = OB_GET_TYPE_ENUM_INFO(t.ctx, g, type, &n);
  std::vector<std::string> out;
  // The value is cast to a signed type so that -5 is not listed as 65531.
  for (uint16_t i = 0; i < n; ++i) out.push_back(std::string(info[i].name) + "=" + std::to_string((int16_t)info[i].value));
  if (info) KVSTG_FREE(t.storage, info);
  return out;
}

// A value of 999 means that none is given: the entry is declared with flag 0 and takes its
// position as its value.
void declare_values(Types& t, ObGroup* g, uint16_t type, std::vector<std::pair<const char*, int>> values) {
  OB_TYPE_INIT_PROCESS(t.ctx, g, type, 1);
  for (auto& [name, value] : values)
    EXPECT_EQ(OB_ENUM_ENTRY_DECL(t.ctx, g, type, name, value != 999, (int16_t)(value == 999 ? 0 : value)), 1);
  OB_ENUM_DECL_PROCESS(t.ctx, g, type);
}

TEST(ObEnums, ValuesByPositionStoredByName) {
  Types t;
  ObGroup* g = t.group("win_main");
  uint16_t e = t.declare(g, "e_letters", OB_TYPE_KIND_ENUM);
  declare_values(t, g, e, {{"c", 999}, {"a", 999}, {"b", 999}});
  // Positions follow the order of declaration, c, a, b, while the list is in name order.
  EXPECT_EQ(listed(t, g, e), (std::vector<std::string>{"a=1", "b=2", "c=0"}));
  // The search goes by value and not by place in the stored array, where "a" comes first.
  EXPECT_STREQ(ob_enum_value_name(t.ctx, g, e, 0), "c");
  EXPECT_EQ(ob_enum_value_name(t.ctx, g, e, 7), nullptr);
  int16_t value = 0;
  uint16_t cls = 0;
  int16_t gid = 0;
  EXPECT_EQ(OB_ENUM_REFERENCE(t.ctx, g, "b", &value, &cls, &gid), 1);
  EXPECT_EQ(value, 2);
  EXPECT_EQ(cls, e);
  EXPECT_EQ(gid, g->id);
  EXPECT_EQ(OB_ENUM_REFERENCE(t.ctx, g, "zz", &value, &cls, &gid), 0);
  EXPECT_EQ(OB_IS_TYPE_ENUM(t.ctx, g, e), 1);
  EXPECT_EQ(OB_IS_TYPE_ENUM(t.ctx, g, 6), 0);  // a value type

  // An explicit value is kept; the next value takes its position.
  uint16_t f = t.declare(g, "e_signs", OB_TYPE_KIND_ENUM);
  declare_values(t, g, f, {{"minus", -5}, {"zero", 999}});
  // "zero" is the second entry and gets 1. It does not continue from -5 to -4.
  EXPECT_EQ(listed(t, g, f), (std::vector<std::string>{"minus=-5", "zero=1"}));
  // Closing again after new declarations replaces the values.
  declare_values(t, g, f, {{"plus", 999}});
  // Positions count from 0 again, and nothing of the earlier two values remains.
  EXPECT_EQ(listed(t, g, f), (std::vector<std::string>{"plus=0"}));
  // No values: an empty list.
  declare_values(t, g, f, {});
  EXPECT_EQ(listed(t, g, f), (std::vector<std::string>{}));
  EXPECT_EQ(v(g->typedef_rec->types->records[1].word2), 0);
}

TEST(ObEnums, ValueNamesOfTheSystemTypes) {
  Types t;
  ObGroup* sys = t.system_group();
  uint16_t align = t.declare(sys, "alignment", OB_TYPE_KIND_ENUM);
  declare_values(t, sys, align, {{"left!", 999}, {"right!", 999}});
  ObGroup* g = t.group("win_main");
  int16_t value = 0;
  uint16_t cls = 0;
  int16_t gid = 0;
  EXPECT_EQ(OB_ENUM_REFERENCE(t.ctx, g, "right!", &value, &cls, &gid), 1);
  EXPECT_EQ(value, 1);
  // The name was looked up from g but found in a system type, so the class is reported as 0x4000
  // and the group is the system group.
  EXPECT_EQ(cls, 0x4000);
  EXPECT_EQ(gid, sys->id);
}

TEST(ObEnums, QueriesOnATypeThatIsNotEnumeratedAnswerTheirFailureValue) {
  Types t;
  ObGroup* g = t.group("win_main");
  uint16_t c = t.declare(g, "win_main");
  ObClassEntry* e = t.entry(g, c);
  OB_TYPE_INIT_PROCESS(t.ctx, g, c, 1);
  OB_ENUM_ENTRY_DECL(t.ctx, g, c, "x", 0, 0);
  OB_ENUM_DECL_PROCESS(t.ctx, g, c);  // a full class holds no value array
  EXPECT_EQ(v(e->enum_values), nullptr);
  EXPECT_EQ(v(e->record->word2), 0);
  // On failure the count must be set to 0 and not left at 9.
  uint16_t n = 9;
  EXPECT_EQ(OB_GET_TYPE_ENUM_INFO(t.ctx, g, c, &n), nullptr);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(ob_enum_value_name(t.ctx, g, c, 0), nullptr);
  EXPECT_EQ(OB_IS_TYPE_ENUM(t.ctx, g, c), 0);
  EXPECT_EQ(OB_GET_TYPE_ENUM_INFO(t.ctx, g, 0x8044, &n), nullptr);
  // The work table was emptied: the next type starts from position 0.
  uint16_t f = t.declare(g, "e_f", OB_TYPE_KIND_ENUM);
  OB_ENUM_ENTRY_DECL(t.ctx, g, f, "only", 0, 0);
  OB_ENUM_DECL_PROCESS(t.ctx, g, f);
  // Had "x" stayed in the work table, "only" would have had position 1.
  EXPECT_EQ(listed(t, g, f), (std::vector<std::string>{"only=0"}));
}

TEST(ObEnums, TheWorkTableGrowsPastItsStep) {
  Types t;
  ObGroup* g = t.group("win_main");
  uint16_t e = t.declare(g, "e_many", OB_TYPE_KIND_ENUM);
  OB_TYPE_INIT_PROCESS(t.ctx, g, e, 1);
  for (int i = 0; i < 35; ++i) {
    char name[8];
    // Names run from v34 down to v00, so name order is the reverse of declaration order. The two
    // padded digits make sorting by text agree with the numbers.
    snprintf(name, sizeof name, "v%02d", 34 - i);
    ASSERT_EQ(OB_ENUM_ENTRY_DECL(t.ctx, g, e, name, 0, 0), 1);
  }
  OB_ENUM_DECL_PROCESS(t.ctx, g, e);
  std::vector<std::string> l = listed(t, g, e);
  ASSERT_EQ(l.size(), 35u);
  EXPECT_EQ(l.front(), "v00=34");
  EXPECT_EQ(l.back(), "v34=0");
}

}  // namespace

namespace {

TEST(ObEnums, AContextDeclaresAfterTheOneThatGrewTheWorkTableIsGone) {
  Types b;
  ObGroup* gb = b.group("win_b");
  uint16_t eb = b.declare(gb, "e_b", OB_TYPE_KIND_ENUM);
  {
    // This context lives only inside the block, while b was made before it and outlives it. If the
    // work table stayed in storage that went away with this context, the declarations on b below
    // would use freed memory.
    auto a = std::make_unique<Types>();
    ObGroup* ga = a->group("win_a");
    uint16_t ea = a->declare(ga, "e_a", OB_TYPE_KIND_ENUM);
    declare_values(*a, ga, ea, {{"x", 999}, {"y", 999}});
  }
  declare_values(b, gb, eb, {{"one", 999}, {"two", 999}});
  EXPECT_EQ(listed(b, gb, eb), (std::vector<std::string>{"one=0", "two=1"}));
}

}  // namespace
