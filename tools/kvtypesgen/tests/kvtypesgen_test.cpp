// The generated system type library opens as the runtime opens it, and its
// type group declares every system class at its fixed id.
#include <gtest/gtest.h>

#include <string>

#include "kvtest.h"
#include "kvtypesgen.h"
#include "ob/obcomplx.h"
#include "ob/obevents.h"
#include "ob/obgroups.h"
#include "ob/obinst.h"
#include "ob/obsyscls.h"
#include "objmgr/obmembers.h"

namespace {

// Generates the system type library into a temporary folder with kvtypesgen::generate, reads it
// back through the object manager and compares what it finds with the kvtypes tables it was
// written from. The first two tests each begin a storage, make a context on it and open the type
// group, then release the three in reverse order. The first looks at types, enumeration values and
// built-in functions, the second at fields and events, and the last at a path where no library can
// be written.
template <typename T>
T v(T x) {
  // The value comes back as a temporary copy, so the EXPECT macros, which take their arguments by
  // reference, bind to the copy and not to the structure's own field.
  return x;
}

TEST(KvTypesGen, TheRuntimeOpensTheGeneratedLibrary) {
  kvtest::TempDir dir;
  std::string path = dir.file("kvtypes.dll");
  char error[200] = "";
  ASSERT_EQ(kvtypesgen::generate(path.c_str(), error, sizeof error), 0) << error;
  // Written again over the old file.
  ASSERT_EQ(kvtypesgen::generate(path.c_str(), error, sizeof error), 0) << error;

  StgContext* storage = KVSTG_BEGIN(0);
  ObContext* ctx = OB_MGR_INIT(nullptr, storage);
  // generate passes 1 as the last argument to have the group made; with 0 the group has to be in
  // the library already.
  ASSERT_EQ(OB_OPEN_TYPEDEF_GROUP(ctx, path.c_str(), kvtypes::kGroup, 0), 1);
  EXPECT_EQ(ctx->status, OB_OK);  // read, not made anew
  ObGroup* g = ctx->typedef_group;
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(ctx->group_table[ctx->typedef_group_id].lock, OB_LOCK_TYPEDEF);
  // generate compared each id as it declared the type; looking the names up again here shows that
  // the ids also survive saving and reading back.
  for (const kvtypes::Class& c : kvtypes::kClasses) EXPECT_EQ(OB_TYPE_REFERENCE(ctx, g, c.name), c.id) << c.name;
  EXPECT_EQ(OB_TYPE_REFERENCE(ctx, g, "window"), OB_SYSCLS_WINDOW);
  EXPECT_EQ(OB_TYPE_REFERENCE(ctx, g, "no such class"), OB_NO_CLASS);
  // The untyped slots below the first enumeration name no type; the
  // enumerations come first, then the classes.
  uint16_t id = 0, kind = 0;
  const char* first = OB_GET_FIRST_TYPE(ctx, g, &id, &kind);
  ASSERT_NE(first, nullptr);
  EXPECT_STREQ(first, kvtypes::kEnumerations[0].name);
  EXPECT_EQ(id, kvtypes::kEnumerations[0].id);
  EXPECT_EQ(OB_IS_TYPE_ENUM(ctx, g, kvtypes::kDynParmType), 1);
  for (const kvtypes::Enumeration& e : kvtypes::kEnumerations) {
    EXPECT_EQ(OB_TYPE_REFERENCE(ctx, g, e.name), e.id) << e.name;
    for (size_t v = 0; v < e.value_count; ++v) {
      int16_t value = -1, group = 0;
      uint16_t cls = 0;
      // The lookup has only the value's name to go by, so the class it answers matters as much as
      // the number: a value name shared by two enumerations would fail the check for one of them.
      EXPECT_EQ(OB_ENUM_REFERENCE(ctx, g, e.values[v].name, &value, &cls, &group), 1) << e.values[v].name;
      EXPECT_EQ(value, e.values[v].value) << e.values[v].name;
      EXPECT_EQ(cls, e.id) << e.values[v].name;
    }
  }
  // The built-in functions class: every built-in at its own index, found
  // by its name in lower case.
  ObGroup* at = g;
  // The group is handed over by address, so a copy is passed and g stays the type group for the
  // lookups that follow.
  ObClassEntry* builtins = OB_GET_CLASS_ENTRY(ctx, &at, kvtypesgen::kBuiltinsClass);
  ASSERT_NE(builtins, nullptr);
  EXPECT_EQ(builtins->body->words[OB_BODY_OWN_FUNCS], FN_BUILTIN_COUNT);
  struct Probe {
    const char* name;
    uint16_t index;
  } probes[] = {{"changemenu", 0}, {"messagebox", 214}, {"close", 1}};
  for (const Probe& p : probes) {
    // Group and class are in-out arguments, so each probe starts from fresh copies; index starts
    // at OB_NO_INDEX, so a lookup that sets nothing cannot pass for index 0.
    ObGroup* found = g;
    uint16_t cls = kvtypesgen::kBuiltinsClass, rt = 0, kind = 0, index = OB_NO_INDEX, error = 0;
    const char* lib = nullptr;
    OB_TYPE_FUNC_REF(ctx, &found, &cls, p.name, 0, nullptr, 0xFFFFu, &rt, &kind, &lib, &index, &error);
    EXPECT_EQ(error, OB_FREF_FOUND) << p.name;
    EXPECT_EQ(index, p.index) << p.name;
    EXPECT_EQ(kind, 3) << p.name;
    // declare_builtins gives the table index twice, as the function's index and as its number;
    // this reads the entry at that position and checks that it carries the same number.
    EXPECT_EQ(v(builtins->funcs[p.index].kind_value), p.index) << p.name;
  }
  // The by-reference positions: BlobEdit declares its blob by reference;
  // a built-in the table does not name declares no parameter.
  auto index_of = [&](const char* name) {
    ObGroup* found = g;
    uint16_t cls = kvtypesgen::kBuiltinsClass, rt = 0, kind = 0, index = OB_NO_INDEX, error = 0;
    const char* lib = nullptr;
    OB_TYPE_FUNC_REF(ctx, &found, &cls, name, 0, nullptr, 0xFFFFu, &rt, &kind, &lib, &index, &error);
    return index;
  };
  for (const kvtypesgen::ByReference& r : kvtypesgen::kByReference) {
    std::string lower = r.builtin;
    for (char& ch : lower) ch = static_cast<char>(tolower(static_cast<unsigned char>(ch)));
    uint16_t index = index_of(lower.c_str());
    ASSERT_NE(index, OB_NO_INDEX) << r.builtin;
    const ObFuncDecl& d = builtins->funcs[index];
    const ObFormalArg* args = ob_member_func_args(g, d);
    ASSERT_NE(args, nullptr) << r.builtin;
    // The declared count reaches the built-in's last by-reference position, which may lie beyond
    // this row's: OpenUserObjectWithParm has rows for 1 and 2 and declares 2 parameters, so its
    // first row sees 2 against 1.
    EXPECT_GE(d.flags & OB_FUNC_ARGCOUNT_MASK, r.position) << r.builtin;
    EXPECT_EQ(args[r.position - 1].mode & 7, 0) << r.builtin;
    EXPECT_EQ(v(args[r.position - 1].type), r.type) << r.builtin;
    // The positions before it that the table does not name go by value.
    for (uint16_t p = 1; p < r.position; ++p) {
      bool named = false;
      // A position before this one may have a row of its own and is then by reference too. For
      // EventParmDouble at 2, position 1 has no row and must have a non-zero mode; for
      // OpenUserObjectWithParm at 2, position 1 is named and is left out.
      for (const kvtypesgen::ByReference& o : kvtypesgen::kByReference)
        named = named || (strcmp(o.builtin, r.builtin) == 0 && o.position == p);
      if (!named) { EXPECT_NE(args[p - 1].mode & 7, 0) << r.builtin; }
    }
  }
  EXPECT_STREQ(kvtypesgen::kByReference[0].builtin, "BlobEdit");
  EXPECT_EQ(kvtypesgen::kByReference[0].position, 1);
  // No row of kByReference names this built-in, so builtin_params counts 0 and it is declared with
  // a null parameter list.
  uint16_t mid = index_of("mid");
  ASSERT_NE(mid, OB_NO_INDEX);
  EXPECT_EQ(builtins->funcs[mid].flags & OB_FUNC_ARGCOUNT_MASK, 0);
  OB_CLOSE_TYPEDEF_GROUP(ctx);
  OB_MGR_TERMINATE(ctx);
  KVSTG_END(storage);
}

// Every system class declares its fields in the numbering the runtime reads:
// an instance has one cell per field, typed as the table says.
TEST(KvTypesGen, SystemClassesHaveTheirFieldsInTheRuntimesNumbering) {
  kvtest::TempDir dir;
  std::string path = dir.file("kvtypes.dll");
  char error[200] = "";
  ASSERT_EQ(kvtypesgen::generate(path.c_str(), error, sizeof error), 0) << error;
  StgContext* storage = KVSTG_BEGIN(0);
  ObContext* ctx = OB_MGR_INIT(nullptr, storage);
  ASSERT_EQ(OB_OPEN_TYPEDEF_GROUP(ctx, path.c_str(), kvtypes::kGroup, 0), 1);

  for (const kvtypes::Class& c : kvtypes::kClasses) {
    // declare_fields builds no instance image for a class without fields, so there are no cells to
    // compare.
    if (!c.field_count) continue;

    ObInstId inst = OB_CREATE_OBINST(ctx, OB_CLASS_HANDLE(ctx->typedef_group_id, c.id));
    ASSERT_NE(OB_INST_SLOT(inst), -1) << c.name;
    uint16_t count = 0;
    OtValue* cells = ob_get_instance_data(&count, ctx, OB_INST_SLOT(inst), OB_INST_GROUP(inst));
    ASSERT_NE(cells, nullptr) << c.name;
    EXPECT_EQ(count, c.field_count) << c.name;
    // The second bound keeps the loop inside the cells the instance really has when the count
    // check above has failed, since EXPECT_EQ lets the test go on.
    for (size_t n = 0; n < c.field_count && n < count; ++n) {
      const kvtypes::Field& f = c.fields[n];
      // field_flags adds OT_FLAG_COMPLEX for an array whatever its element type, so the flag is
      // checked here and the scalar checks below are passed over.
      if (f.array) {
        EXPECT_TRUE(cells[n].flags & OT_FLAG_COMPLEX) << c.name << "." << f.name;
        continue;
      }
      EXPECT_EQ(v(cells[n].type), f.type) << c.name << "." << f.name;
      uint16_t kind = OT_VALUE_KIND(&cells[n]);
      // These three share OT_FLAGS_INT16 in field_flags, so the cell's kind cannot tell them
      // apart; the type compared above does.
      if (f.type == kvtypes::kInt || f.type == kvtypes::kBool || f.type == kvtypes::kUint) {
        EXPECT_EQ(kind, OT_KIND_INT16) << c.name << "." << f.name;
      }
      if (f.type == kvtypes::kLong) { EXPECT_EQ(kind, OT_KIND_INT32) << c.name << "." << f.name; }
    }
    OB_DESTROY_OBINST(ctx, inst);
  }
  // Numbers the window runtime relies on.
  const kvtypes::Class* window = kvtypes::find_class(OB_SYSCLS_WINDOW);
  ASSERT_NE(window, nullptr);
  EXPECT_STREQ(window->fields[20].name, "control");
  EXPECT_STREQ(window->fields[9].name, "menuname");
  EXPECT_STREQ(kvtypes::find_class(OB_SYSCLS_USEROBJECT)->fields[15].name, "control");
  EXPECT_STREQ(kvtypes::find_class(OB_SYSCLS_MENU)->fields[6].name, "item");
  EXPECT_EQ(kvtypes::find_class(OB_SYSCLS_EDITMASK)->field_count, 45u);
  EXPECT_EQ(kvtypes::find_class(OB_SYSCLS_GRAPH)->fields[34].type, kvtypes::kTextObject);
  // Events by the indexes the runtime runs them by.
  struct Ev {
    uint16_t cls, index;
    const char* name;
  } events[] = {{OB_SYSCLS_APPLICATION, 2, "close"},   {OB_SYSCLS_APPLICATION, 3, "idle"},
                {OB_SYSCLS_APPLICATION, 4, "open"},    {OB_SYSCLS_APPLICATION, 5, "systemerror"},
                {OB_SYSCLS_MENU, 2, "clicked"},        {OB_SYSCLS_MENU, 3, "selected"},
                // The trigger values' order: a window's 0, 1, 2 ... 33 at 2, 3, 4 ... 18.
                {OB_SYSCLS_WINDOW, 2, "trigger0"},     {OB_SYSCLS_WINDOW, 4, "close"},
                {OB_SYSCLS_WINDOW, 18, "open"},        {OB_SYSCLS_WINDOW, 29, "trigger66"},
                {OB_SYSCLS_CHECKBOX, 3, "constructor"}, {OB_SYSCLS_CHECKBOX, 4, "destructor"},
                {OB_SYSCLS_USEROBJECT, 2, "constructor"}, {OB_SYSCLS_VSCROLLBAR, 9, "trigger23"},
                {OB_SYSCLS_OLECONTROL, 18, "trigger70"}, {OB_SYSCLS_GRID, 31, "trigger69"},
                {0x4056, 3, "destructor"}};
  for (const Ev& e : events) {
    // The table's index goes straight to the runtime's lookup, so an event added to or removed
    // from the middle of a class's list shifts the later ones and fails here.
    const char* name = ob_get_event_name(ctx, e.cls, ctx->typedef_group_id, e.index);
    EXPECT_STREQ(name ? name : "", e.name) << e.cls << " " << e.index;
  }
  // Past a class's last event there is none.
  EXPECT_EQ(ob_get_event_name(ctx, OB_SYSCLS_WINDOW, ctx->typedef_group_id, 30), nullptr);
  OB_CLOSE_TYPEDEF_GROUP(ctx);
  OB_MGR_TERMINATE(ctx);
  KVSTG_END(storage);
}

TEST(KvTypesGen, AnUnwritablePathFails) {
  char error[200] = "";
  // Both halves of generate's contract count: a non-zero result, and a message left in the
  // caller's buffer, which starts out empty.
  EXPECT_NE(kvtypesgen::generate("/nonexistent-folder/kvtypes.dll", error, sizeof error), 0);
  EXPECT_NE(error[0], 0);
}

}  // namespace
