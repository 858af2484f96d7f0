// The system class ids against the data of the system type library: every id
// the runtime gives a role is a class of kvtypes, the ids fill their range,
// and the entry names the object manager makes agree with the table.
#include <gtest/gtest.h>
#include <string.h>

#include <set>
#include <string>

#include "../../../modules/kvtypes/include/kvtypes_classes.h"
#include "ob/objapi.h"
#include "ob/oblibsym.h"
#include "ob/obsyscls.h"

namespace {

// Both sets rely on insert reporting false in its second member when the value is already there,
// which shows up a repeated id or name.
TEST(SystemClasses, TheTypeLibraryHoldsEveryIdOfTheRangeOnce) {
  std::set<uint16_t> ids;
  std::set<std::string> names;
  for (const kvtypes::Class& c : kvtypes::kClasses) {
    EXPECT_TRUE(ob_is_system_class_id(c.id)) << std::hex << c.id;
    EXPECT_EQ(c.id & OB_CLASS_SPACE_MASK, OB_CLASS_SPACE_SYSTEM);
    EXPECT_TRUE(ids.insert(c.id).second) << "twice: " << std::hex << c.id;
    std::string name = c.name;
    for (char ch : name) EXPECT_FALSE(ch >= 'A' && ch <= 'Z') << name;  // declared lower-cased
    EXPECT_TRUE(names.insert(name).second) << "twice: " << name;
    // Types below OT_TYPE_CLASS_FIRST pass without a lookup; any other field type must be a class
    // or an enumeration of this same library.
    for (size_t i = 0; i < c.field_count; ++i)
      EXPECT_TRUE(c.fields[i].type < OT_TYPE_CLASS_FIRST || kvtypes::find_class(c.fields[i].type) ||
                  kvtypes::find_enumeration(c.fields[i].type))
          << c.name << "." << c.fields[i].name;
  }
  // All ids lie in the range and none repeats, so a count equal to the length of the range, both
  // ends included, proves there is no gap.
  EXPECT_EQ(ids.size(), (size_t)(OB_SYSCLS_LAST - OB_SYSCLS_FIRST + 1));
  // The neighbours on both sides pin the range check to its exact ends.
  EXPECT_FALSE(ob_is_system_class_id(OB_SYSCLS_FIRST - 1));
  EXPECT_FALSE(ob_is_system_class_id(OB_SYSCLS_LAST + 1));
  EXPECT_FALSE(ob_is_system_class_id(OB_SYSCLS_NONE));
  EXPECT_STREQ(kvtypes::kLibrary, OB_TYPES_LIBRARY);
  EXPECT_STREQ(kvtypes::kGroup, OB_TYPES_GROUP);
}

// Roles are looked up by id alone; the entry names need a live object manager, so a context is
// made for them.
TEST(SystemClasses, RolesAndEntryNamesAgreeWithTheTable) {
  const uint16_t roles[] = {
      OB_SYSCLS_FUNCTION, OB_SYSCLS_STRUCTURE, OB_SYSCLS_GRAPHOBJ1, OB_SYSCLS_APPLICATION,
      OB_SYSCLS_GRAPHOBJ2, OB_SYSCLS_GRID, OB_SYSCLS_WINDOW, OB_SYSCLS_TRANSACTION,
      OB_SYSCLS_PIPELINE, OB_SYSCLS_OLESTORAGE, OB_SYSCLS_GRIDBOUND, OB_SYSCLS_PICTURE,
      OB_SYSCLS_STATICTEXT, OB_SYSCLS_CHECKBOX, OB_SYSCLS_COMMANDBUTTON, OB_SYSCLS_DROPDOWNLISTBOX,
      OB_SYSCLS_GRAPH, OB_SYSCLS_GROUPBOX, OB_SYSCLS_HSCROLLBAR, OB_SYSCLS_LINE, OB_SYSCLS_LISTBOX,
      OB_SYSCLS_MDICLIENT, OB_SYSCLS_MENU, OB_SYSCLS_MULTILINEEDIT, OB_SYSCLS_OVAL,
      OB_SYSCLS_RADIOBUTTON, OB_SYSCLS_RECTANGLE, OB_SYSCLS_ROUNDRECTANGLE, OB_SYSCLS_SINGLELINEEDIT,
      OB_SYSCLS_USEROBJECT, OB_SYSCLS_VSCROLLBAR, OB_SYSCLS_EDITMASK, OB_SYSCLS_OLECONTROL,
      OB_SYSCLS_PICTUREBUTTON, OB_SYSCLS_BUILTINS};
  for (uint16_t id : roles) EXPECT_TRUE(kvtypes::find_class(id)) << std::hex << id;

  StgContext* storage = KVSTG_BEGIN(0);
  ObContext* ctx = OB_MGR_INIT(nullptr, storage);
  for (const kvtypes::Class& c : kvtypes::kClasses) {
    char* entry = ob_make_entry_name(ctx, "obj", c.id);
    // Nothing is put between the object name and the extension, so the extension in the table has
    // to bring its own separator. The caller owns the returned string and frees it through the
    // same context.
    EXPECT_EQ(std::string(entry), std::string("obj") + c.extension) << c.name;
    OB_FREE_MEMORY(ctx, entry);
  }
  // The manager goes before the storage it was initialised with.
  OB_MGR_TERMINATE(ctx);
  KVSTG_END(storage);

  // Two fields the object manager relies on.
  const kvtypes::Class* menu = kvtypes::find_class(OB_SYSCLS_MENU);
  // Index 7 needs at least eight fields, so the assertion stops the test before it reads past the
  // array.
  ASSERT_GT(menu->field_count, 7u);
  // A field's position in the array and its stored number must agree, here both 7.
  EXPECT_EQ(menu->fields[7].number, 7);
  EXPECT_EQ(menu->fields[7].type, OB_SYSCLS_WINDOW);
  const kvtypes::Class* window = kvtypes::find_class(OB_SYSCLS_WINDOW);
  ASSERT_GT(window->field_count, 9u);
  EXPECT_EQ(window->fields[9].number, 9);
  // The window's field 9 has a plain string type, whereas the menu's field 7 above refers to a
  // system class.
  EXPECT_EQ(window->fields[9].type, OT_TYPE_STRING);
}

}  // namespace
