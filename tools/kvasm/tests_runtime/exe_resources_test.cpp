// The executable build's checks of windows and their controls, with the
// window runtime's record readers: the creation record of a window, the
// resource rules (stock names, a picture whose name ends in '!', a missing
// file, a name used twice), the grid-object walk through the grid engine
// (nested grid objects, function objects, each grid object asked once), and
// the launcher build with its report records.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "fn/fnctlparm.h"
#include "fn/fncontext.h"
#include "fn/fnexports.h"
#include "fn/fnlibinit.h"
#include "fn/fnrunctl.h"
#include "ob/obglobal.h"
#include "kvasm.h"
#include "kvtest.h"
#include "kvutil/kvstg.h"
#include "ob/appbuild.h"
#include "ob/obappl.h"
#include "ob/obexebld.h"
#include "ob/obinst.h"
#include "ob/obio.h"
#include "ob/objapi.h"
#include "ob/obliblst.h"
#include "ob/obmanip.h"
#include "ob/obsyscls.h"
#include "engine/rtevent.h"
#include "rt/rtengine.h"
#include "win16/window.h"

namespace {

// Assembles a text into a library of its own and keeps the context open for the test. The members
// are initialised in the order written, and later ones use earlier ones: lib needs dir, ctx needs
// storage. Reordering them would break the construction.
struct Session {
  kvtest::TempDir dir;
  std::string lib = dir.file("app.kvl");
  StgContext* storage = KVSTG_BEGIN(0);
  ObContext* ctx = OB_MGR_INIT(nullptr, storage);
  // The default application is set to "sales" whether or not the text declares one; several tests
  // here assemble just a window or a function.
  Session(const char* text) {
    std::string error;
    EXPECT_TRUE(kvasm_assemble(ctx, text, lib, &error)) << error;
    OB_SET_DEFAULT_APPL(ctx, lib.c_str(), "sales");
  }
  // Goes backwards through the construction: type group, context, storage. The directory is a
  // member, so it is released after this body, when the context no longer uses the library in it.
  ~Session() {
    if (ctx->typedef_group) OB_CLOSE_TYPEDEF_GROUP(ctx);
    OB_MGR_TERMINATE(ctx);
    KVSTG_END(storage);
  }
  // Stores raw bytes as a library entry, which lets a test supply a grid object without assembling
  // one. The context holds the open library and entry between the calls, so the entry is closed
  // before the library. The function returns void because the ASSERT macros need that; a failure
  // leaves this function but not the calling test.
  void put(const char* entry, const std::string& bytes) {
    ASSERT_EQ(ob_open_lib_for_write(ctx, lib.c_str()), 0);
    ASSERT_EQ(ob_open_entry_for_write(ctx, entry, 0), 0);
    ASSERT_EQ(ob_write(ctx, bytes.data(), (uint32_t)bytes.size()), 0);
    ob_close_entry(ctx);
    ob_close_lib(ctx);
  }
  // Makes a real file, for checks that look for resources on disk. The stream is a temporary and
  // closes at the end of its statement, so the content is complete before the path is returned.
  std::string file(const char* name, const char* content = "x") {
    std::string p = dir.file(name);
    std::ofstream(p) << content;
    return p;
  }
  // Joins the recorded messages, one per line; without a list the result is empty. Reading does
  // not clear the list, so a later call returns the earlier messages again along with the new
  // ones.
  std::string messages() {
    ShList* list = ctx->link_errors;
    std::string m;
    for (char* s = list ? (char*)SHLIST_GET_FIRST(list) : nullptr; s; s = (char*)SHLIST_GET_NEXT(list))
      m += std::string(s) + "\n";
    return m;
  }
  // Returns the names collected in the resource table. They are sorted because the table's own
  // order is not something to compare against, so the expected lists must be sorted too. Call it
  // between ob_new_resource_hash and ob_free_resource_hash.
  std::vector<std::string> hash() {
    std::vector<std::string> v;
    for (char* s = (char*)SHHASH_GET_FIRST(ctx->report_table); s; s = (char*)SHHASH_GET_NEXT(ctx->report_table))
      v.push_back(s);
    std::sort(v.begin(), v.end());
    return v;
  }
};

// Reads a window's creation record straight from its instance, then runs the build's check on the
// same window and counts the events that reach the engine, to show that they arrive without an
// engine context.
TEST(ExeResources, TheWindowRecordIsBuiltWithoutWindowsOrScripts) {
  Session s("object window win_main\nend\n");
  int16_t id = OB_GROUP_REFERENCE(s.ctx, s.lib.c_str(), "win_main", OB_SYSCLS_WINDOW);
  ASSERT_NE(id, OB_NO_GROUP);
  ObClassHandle cls = OB_CLASS_REFERENCE(s.ctx, id, "win_main");
  EXPECT_EQ(OB_GET_SYSTEM_CLASS(s.ctx, cls), OB_SYSCLS_WINDOW);
  ObInstId inst = OB_CREATE_OBINST(s.ctx, cls);
  ASSERT_NE((uint16_t)(inst >> 16), 0xFFFFu);
  FnCtlParams r;
  // Filled with a pattern rather than zeros, so that the null and 0 checks below show that the
  // reader set those fields itself.
  memset(&r, 0xAB, sizeof r);
  EXPECT_EQ(FN_FIELDGETWN(s.ctx, inst, &r), 1);
  EXPECT_EQ(r.classId, OB_SYSCLS_WINDOW);
  EXPECT_EQ((uint32_t)r.object, inst);
  EXPECT_STREQ(r.className, "FNWND040");
  // Reading the record creates no window, so the handle is still 0.
  EXPECT_EQ((int)r.window, 0);
  ASSERT_NE(r.classBlock, nullptr);
  EXPECT_STREQ(((FnWindowBlock*)r.classBlock)->iconName, "application!");
  EXPECT_EQ(r.next, nullptr);
  // A zeroed engine context with just its object context set is enough for the control calls
  // below; no runtime is started.
  RtEngineContext engine;
  memset(&engine, 0, sizeof engine);
  engine.ob = s.ctx;
  // No control array: no records, with or without a parent window.
  EXPECT_EQ(FN_CTLCREATEALL(&engine, inst, 0), nullptr);
  // The parent handle 12 belongs to no real window; with no controls to create the result is still
  // null.
  EXPECT_EQ(FN_CTLCREATEALL(&engine, inst, 12), nullptr);
  // Freeing also clears the class name in the record, which the next line checks.
  FN_CTLFREE(&engine, &r);
  EXPECT_EQ((char*)r.className, nullptr);
  // A class without a builder leaves the record untouched but cleared.
  EXPECT_EQ(FN_FIELDGETCTL(s.ctx, inst, OB_SYSCLS_MENU, &r), 0);
  EXPECT_EQ((char*)r.className, nullptr);
  OB_DESTROY_OBINST(s.ctx, inst);
  // The build's check of the window passes and runs no script: the events
  // of the instance it makes reach the engine without an engine context.
  ObGroup* g = ob_group_by_id(s.ctx, id);
  s.ctx->mode = OB_MODE_BUILD;
  // The check must hide this engine from the events and put it back afterwards. Setting it to a
  // real address makes both visible: a null engine in the hook, and the same pointer again when
  // the check returns.
  s.ctx->engine = &engine;
  // Static because the hook is passed as a plain function pointer, and a lambda that captures
  // cannot be converted to one. Statics outlive the test, so they are zeroed before use in case it
  // runs repeatedly.
  static int with_engine, without;
  with_engine = without = 0;
  rt_event_reset();
  rt_event_set_script(
      [](RtEngineContext* e, int16_t, int16_t, uint16_t, void*) -> uint16_t {
        // Sorts the calls by whether an engine context came with them.
        ++(e ? with_engine : without);
        return 1;
      },
      nullptr);
  ob_new_resource_hash(s.ctx);
  EXPECT_EQ(ob_check_object_controls(s.ctx, g, nullptr), 1);
  EXPECT_EQ(with_engine, 0);
  EXPECT_EQ(without, 2);  // the constructor and the destructor
  EXPECT_EQ(s.ctx->engine, &engine);
  // Removes the hook, which would otherwise stay in place for the tests that follow in this
  // process.
  rt_event_reset();
  // The engine is a local declared after the session and is gone before the session's destructor
  // runs, so the context must not keep pointing at it.
  s.ctx->engine = nullptr;
  ob_free_resource_hash(s.ctx);
  s.ctx->mode = OB_MODE_DEVELOP;
}

// The control records are filled in by hand, without instances, so that each naming rule can be
// tried separately. The table of names carries over from one check to the next within the test.
TEST(ExeResources, StockNamesFilesAndNamesUsedTwice) {
  Session s("object window win_main\nend\n");
  s.ctx->mode = OB_MODE_BUILD;
  ob_new_resource_hash(s.ctx);
  std::string logo = s.file("logo.bmp"), hand = s.file("hand.cur"), up = s.file("up.bmp");
  FnWindowBlock wb = {};
  // This name and the "none!" below end in '!' and count as stock: they ask for no file and do not
  // appear among the collected names.
  wb.iconName = "question!";
  FnCtlParams w = {};
  w.classId = OB_SYSCLS_WINDOW;
  w.classBlock = &wb;
  w.pointerName = hand.c_str();
  w.dragIconName = "none!";
  // Adds just the pointer file, the one name in this record that is not a stock name.
  EXPECT_EQ(ob_check_control_resources(s.ctx, &w, nullptr, nullptr), 1);
  // The same pointer again, a picture button with two pictures.
  FnPicButtonBlock pb = {};
  pb.pictureName = up.c_str();
  pb.disabledPictureName = logo.c_str();
  FnCtlParams b = {};
  b.classId = OB_SYSCLS_PICTUREBUTTON;
  b.classBlock = &pb;
  // Already collected by the window above. The three names of this button therefore bring the
  // table to three entries, not four.
  b.pointerName = hand.c_str();
  EXPECT_EQ(ob_check_control_resources(s.ctx, &b, nullptr, nullptr), 1);
  // The files share one directory, so their sorted order is that of the bare names: hand, logo,
  // up.
  EXPECT_EQ(s.hash(), (std::vector<std::string>{hand, logo, up}));
  EXPECT_EQ(s.messages(), "");
  // A picture's file name is never a stock name; a missing one is message 902.
  FnPictureBlock pic = {};
  pic.fileName = "missing.bmp!";
  FnCtlParams p = {};
  p.classId = OB_SYSCLS_PICTURE;
  p.classBlock = &pic;
  EXPECT_EQ(ob_check_control_resources(s.ctx, &p, nullptr, nullptr), 0);
  EXPECT_EQ(s.messages(), "Unresolved resource 'missing.bmp!'\n");
  // The unresolved name was reported but not entered, so the count stays at 3.
  EXPECT_EQ(s.hash().size(), 3u);
  ob_free_resource_hash(s.ctx);
  s.ctx->mode = OB_MODE_DEVELOP;
}

// One grid object names another, a function object and a picture. The walk has to follow all three
// kinds of line, enter each name once and give the function object a place in the executable.
TEST(ExeResources, GridObjectsAreWalkedOnceWithTheirFunctionsAndResources) {
  Session s("object function func_total\n function func_total\nend\n");
  std::string bmp = s.file("a.bmp");
  // The lines vary on purpose: a '#' remark, a CRLF ending and leading blanks must all be read
  // correctly. An entry ending in .vgo leads on to another grid object, one ending in .fun to a
  // function object, and the path is a picture file.
  s.put("glob_main.vgo", "# the main grid\nglob_sub.vgo\r\n  func_total.fun\n" + bmp + "\n");
  // Names the same picture as the main grid object, so the picture is met twice and must still
  // give one key.
  s.put("glob_sub.vgo", bmp + "\n");
  s.ctx->mode = OB_MODE_BUILD;
  ob_new_resource_hash(s.ctx);
  // A mark of -1 stands for a group not yet taken into the executable. Together with the counter
  // set to 0 below, this makes the numbers checked later predictable.
  for (uint16_t i = 0; i < s.ctx->group_count; ++i) s.ctx->group_table[i].mark = -1;
  ob_set_exe_group_counter(0);
  // The entry was stored as glob_main.vgo, so the name is found regardless of case, while the key
  // keeps the spelling it was asked with: library(Glob_Main).
  EXPECT_EQ(ob_add_grid_object(s.ctx, "Glob_Main", nullptr, nullptr), 1);
  std::vector<std::string> keys = {bmp, s.lib + "(Glob_Main)", s.lib + "(glob_sub)"};
  std::sort(keys.begin(), keys.end());
  EXPECT_EQ(s.hash(), keys);
  // The function object the grid object names is linked for the executable.
  int16_t fun = OB_GROUP_REFERENCE(s.ctx, s.lib.c_str(), "func_total", OB_SYSCLS_FUNCTION);
  ASSERT_NE(fun, OB_NO_GROUP);
  // The first group linked gets number 0; the system types follow, which leaves the counter at 2.
  EXPECT_EQ(s.ctx->group_table[fun].mark, 0);
  EXPECT_EQ(ob_get_exe_group_counter(), 2);  // and, through its class, the system types
  // Asked again: the key is there, nothing changes.
  EXPECT_EQ(ob_add_grid_object(s.ctx, "Glob_Main", nullptr, nullptr), 1);
  EXPECT_EQ(s.hash(), keys);
  EXPECT_EQ(ob_get_exe_group_counter(), 2);
  EXPECT_EQ(s.messages(), "");
  // A grid object that is not in the library gives 0 and a message, in contrast to the repeated
  // request above, which succeeds silently.
  EXPECT_EQ(ob_add_grid_object(s.ctx, "glob_none", nullptr, nullptr), 0);
  EXPECT_EQ(s.messages(), "Unresolved Gridvane 'glob_none'\n");
  EXPECT_EQ(ob_add_grid_object(s.ctx, "", nullptr, nullptr), 1);
  ob_free_resource_hash(s.ctx);
  s.ctx->mode = OB_MODE_DEVELOP;
}

// Builds an executable from an application and a report list, then opens the result as a library
// and checks its manifest and the entries copied into it.
TEST(ExeResources, TheLauncherBuildTakesTheWindowsAndGridObjectsOfItsList) {
  Session s("object application sales\nend\nobject window win_extra\nend\n");
  std::string bmp = s.file("a.bmp", "BM");
  s.put("glob_main.vgo", bmp + "\n");
  ASSERT_EQ(OB_OPEN_TYPEDEF_GROUP(s.ctx, OB_TYPES_LIBRARY, OB_TYPES_GROUP, 0), 1);
  std::string exe = s.dir.file("sales"), launcher = std::string(getenv("KV_BUILD_DIR") ? getenv("KV_BUILD_DIR") : ".") + "/bin/kvlaunch";
  ObBuildLibItem item = {0, s.lib.data()};
  ShList* libs = SHLIST_NEW(s.storage, s.ctx->temp_pool);
  SHLIST_INSERT(libs, &item);
  ObBuildRequest r = {exe.data(), (uint32_t)(uintptr_t)launcher.c_str(), libs, 0, 0};
  ObReport window = {s.lib.c_str(), (char*)"win_extra", nullptr, OB_SYSCLS_WINDOW, 0};
  ObReport grid = {s.lib.c_str(), (char*)"glob_main", nullptr, OB_SYSCLS_GRID, 0};
  // Names nothing this test created, and of a kind other than window or grid object. The build
  // still succeeds and the manifest does not mention it, so such records are passed over.
  ObReport other = {s.lib.c_str(), (char*)"rec_none", nullptr, OB_SYSCLS_STRUCTURE, 0};
  ShList* list = SHLIST_NEW(s.storage, s.ctx->temp_pool);
  SHLIST_INSERT(list, &window);
  SHLIST_INSERT(list, &grid);
  SHLIST_INSERT(list, &other);
  ASSERT_EQ(OB_CREATE_LAUNCHER(s.ctx, &r, list), 1) << s.messages();
  // Every named unlocked entry is dropped afterwards.
  for (uint16_t i = 0; i < s.ctx->group_count; ++i)
    if (s.ctx->group_table[i].lock == OB_LOCK_NONE) {
      EXPECT_EQ((char*)s.ctx->group_table[i].name, nullptr) << i;
    }
  // The finished executable can be opened like any library, with the manifest in its entry ob.exe.
  ASSERT_EQ(ob_open_lib_for_read(s.ctx, exe.c_str()), 0);
  ASSERT_EQ(ob_open_entry_for_read(s.ctx, "ob.exe"), 0);
  // Built with an explicit length because the manifest contains NUL bytes, at which a plain C
  // string would end.
  std::string m((const char*)ob_entry_bytes(), ob_entry_remaining());
  ob_close_entry(s.ctx);
  // Three names follow the bytes after the first: the application, the system types and the window
  // from the list. The grid object is not among them; it is looked up as an entry below. An octal
  // escape takes up to three digits, so a name starting with a digit from 0 to 7 could not
  // directly follow a \0 here.
  static const char kManifest[] = "sales.apl\0\0\0\3\0sales.apl\0_typedef.grp\0win_extra.win";
  std::string expected(kManifest, sizeof kManifest);  // with the last name's NUL
  EXPECT_EQ(m, expected);
  // The grid object and its picture were copied in by the resource block.
  EXPECT_EQ(ob_open_entry_for_read(s.ctx, "glob_main.vgo"), 0);
  ob_close_entry(s.ctx);
  // The picture is stored under the full path by which the grid object named it, not under its
  // bare file name.
  EXPECT_EQ(ob_open_entry_for_read(s.ctx, bmp.c_str()), 0);
  ob_close_entry(s.ctx);
  EXPECT_EQ(ob_open_entry_for_read(s.ctx, "win_extra.win"), 0);
  ob_close_entry(s.ctx);
  ob_close_lib(s.ctx);
  // Both lists were made on the session's storage, so they are deleted before its destructor ends
  // that storage.
  SHLIST_DELETE(list);
  SHLIST_DELETE(libs);
}

}  // namespace

namespace {

// Inherited fields take their values from "set": the window's record
// reads them back after the object was saved and loaded again.
TEST(KvasmSet, InheritedFieldsOfAWindowReachItsRecord) {
  // A '#' inside quotes belongs to the title, while one outside starts a remark, and the text has
  // both. The instance is created from the library entry, so the values pass through saving and
  // loading before they reach the record.
  Session s(
      "object window win_main\n"
      "  set title \"Orders # today\"  # a title with a hash\n"
      "  set x 64   # units\n"
      "  set width 320\n"
      "  set windowtype 3\n"
      "  set titlebar 1\n"
      "  set backcolor 0x00FF00\n"
      "  set icon \"Question!\"\n"
      "end\n");
  int16_t id = OB_GROUP_REFERENCE(s.ctx, s.lib.c_str(), "win_main", OB_SYSCLS_WINDOW);
  ASSERT_NE(id, OB_NO_GROUP);
  ObInstId inst = OB_CREATE_OBINST(s.ctx, OB_CLASS_REFERENCE(s.ctx, id, "win_main"));
  ASSERT_NE(OB_INST_SLOT(inst), -1);
  FnCtlParams r;
  memset(&r, 0, sizeof r);
  ASSERT_EQ(FN_FIELDGETWN(s.ctx, inst, &r), 1);
  EXPECT_STREQ(r.text, "Orders # today");
  EXPECT_STREQ(((FnWindowBlock*)r.classBlock)->iconName, "Question!");
  EXPECT_STREQ(((FnWindowBlock*)r.classBlock)->menuName, "") << "an unset text field is empty";
  // Positions and sizes are converted on the way into the record, here to a quarter: x 64 becomes
  // 16 and width 320 becomes 80.
  EXPECT_EQ((int)r.x, 16);
  EXPECT_EQ((int)r.width, 80);
  // The bare window in the first test got FNWND040, so the fields set here also decide which
  // window class the record names.
  EXPECT_STREQ(r.className, "FNWNS040");
  EXPECT_TRUE(r.style & WS_CAPTION);
  EXPECT_TRUE(r.backColor == 0x00FF00u);
  RtEngineContext engine;
  memset(&engine, 0, sizeof engine);
  engine.ob = s.ctx;
  // Comes after the last check of the record, since freeing clears fields such as the class name.
  FN_CTLFREE(&engine, &r);
  OB_DESTROY_OBINST(s.ctx, inst);
}

// The form of the value must suit the field: a bare 12 is refused for the title, which takes a
// quoted text, and a quoted "12" is refused for x, which takes a number. A missing value gives the
// same message as a wrong one.
TEST(KvasmSet, UnknownFieldsAndBadValuesStopTheAssembly) {
  struct Case {
    const char* text;
    const char* message;
  } cases[] = {
      {"object window w\n  set nosuch 1\nend\n", "line 2: the system class window has no field nosuch"},
      {"object window w\n  set title 12\nend\n", "line 2: set title \"<text>\""},
      {"object window w\n  set x \"12\"\nend\n", "line 2: set x <number>"},
      {"object window w\n  set x big\nend\n", "line 2: field x value 'big'"},
      {"object window w\n  set control 1\nend\n", "line 2: field control takes no value here"},
      {"object window w\n  set x\nend\n", "line 2: set x <number>"},
      {"set x 1\n", "line 1: 'set' outside an object"},
      {"object window w\n  global g nosuch\nend\n", "line 2: global type 'nosuch' (int, long, uint, ulong, boolean, real, double, decimal, string, date, time, datetime, blob or any, this object or a system class)"},
  };
  for (const Case& c : cases) {
    kvtest::TempDir dir;
    StgContext* storage = KVSTG_BEGIN(0);
    ObContext* ctx = OB_MGR_INIT(nullptr, storage);
    std::string error;
    EXPECT_FALSE(kvasm_assemble(ctx, c.text, dir.file("a.kvl"), &error));
    EXPECT_EQ(error, c.message);
    if (ctx->typedef_group) OB_CLOSE_TYPEDEF_GROUP(ctx);
    OB_MGR_TERMINATE(ctx);
    KVSTG_END(storage);
  }
}

}  // namespace

namespace {

// The window info of tools lists the runtime windows whose global variable
// (a window's global of its own name, declared by kvasm) holds a live
// instance; the menu info the windows whose menu's global (the application's)
// does.
TEST(KvasmGlobals, WindowInfoListsOnlyWindowsWithALiveGlobal) {
  // The three objects cover the cases: win_main has a global of its own name and a menu name, the
  // application declares the global for that menu, and win_other has no global at all. Both
  // windows are registered below, so a difference in the lists comes from the globals.
  Session s(
      "object application sales\n"
      "  global menu_main menu\n"
      "end\n"
      "object window win_main\n"
      "  global win_main win_main\n"
      "  set menuname \"menu_main\"\n"
      "end\n"
      "object window win_other\n"
      "end\n");
  StgContext* storage = s.storage;
  RtEngineContext* engine = RT_INIT(s.ctx, storage);
  FN_INIT(engine, storage, fn_library_instance());
  // Uses EXPECT because the lambda returns a value, and the ASSERT macros work only where nothing
  // is returned. The instances are therefore checked by the caller.
  auto make = [&](const char* name) {
    int16_t id = OB_GROUP_REFERENCE(s.ctx, s.lib.c_str(), name, OB_SYSCLS_WINDOW);
    EXPECT_NE(id, OB_NO_GROUP) << name;
    return OB_CREATE_OBINST(s.ctx, OB_CLASS_REFERENCE(s.ctx, id, name));
  };
  ObInstId main = make("win_main"), other = make("win_other");
  ASSERT_NE(OB_INST_SLOT(main), -1);
  ASSERT_NE(OB_INST_SLOT(other), -1);
  std::vector<FnCtlParams*> records;
  std::vector<HWND> windows;
  for (ObInstId w : {main, other}) {
    // Allocated from the storage and not as a local, so that the record outlives this pass of the
    // loop while it is registered with the engine.
    auto* r = (FnCtlParams*)KVSTG_ALLOC(storage, sizeof(FnCtlParams), 0);
    ASSERT_EQ(FN_FIELDGETWN(s.ctx, w, r), 1);
    r->window = CreateWindow("FNWND040", "", WS_POPUP, 0, 0, 10, 10, 0, 0, fn_library_instance(), nullptr);
    ASSERT_NE(fn_ctl_register(engine, r, 0), nullptr);
    records.push_back(r);
    windows.push_back(r->window);
  }
  // Starts at a value that cannot be right, so the 0 below shows that the call wrote the count
  // even though it returned null.
  uint16_t count = 9;
  EXPECT_EQ(FN_RTWNDINFO(engine, &count), nullptr) << "no global holds a live window yet";
  EXPECT_EQ(count, 0);
  OtValue* global = OB_GET_GLOBAL_VAR_DATA(s.ctx, "win_main");
  ASSERT_NE(global, nullptr);
  // Sets by hand what a running script would assign: the flag marks the value as an instance
  // reference and the data holds the instance id.
  global->flags = OT_FLAGS_INSTREF;
  global->data.u32 = main;
  FnInfoRec* info = FN_RTWNDINFO(engine, &count);
  ASSERT_EQ(count, 1);
  EXPECT_STREQ(info[0].name, "win_main");
  EXPECT_STREQ(info[0].kind, "window");
  EXPECT_TRUE(info[0].value.data.u32 == main);
  // The caller owns the returned array and gives it back to the same storage.
  KVSTG_FREE(storage, info);
  // win_main names menu_main and is live, but that is not enough: the menu's global has to hold an
  // instance as well.
  EXPECT_EQ(FN_RTMENUINFO(engine, &count), nullptr) << "the menu's global holds nothing";
  // Made directly from the system class menu in the type group, as the text declares no menu
  // object of its own.
  ObInstId menu = OB_CREATE_OBINST(s.ctx, OB_CLASS_HANDLE(s.ctx->typedef_group_id, OB_SYSCLS_MENU));
  OtValue* mglobal = OB_GET_GLOBAL_VAR_DATA(s.ctx, "menu_main");
  ASSERT_NE(mglobal, nullptr);
  mglobal->flags = OT_FLAGS_INSTREF;
  mglobal->data.u32 = menu;
  info = FN_RTMENUINFO(engine, &count);
  ASSERT_EQ(count, 1);
  EXPECT_STREQ(info[0].name, "menu_main");
  EXPECT_STREQ(info[0].kind, "menu");
  KVSTG_FREE(storage, info);
  // Keeps the group but has slot -1, so it leads to no instance. The window main still exists and
  // is registered, yet it drops out of the list because its global no longer reaches it.
  global->data.u32 = OB_INST_ID(OB_INST_GROUP(main), -1);  // a dead reference
  EXPECT_EQ(FN_RTWNDINFO(engine, &count), nullptr);
  // Takes each window's instance data from the engine first, while the handle is still valid, and
  // destroys the window after that.
  for (HWND w : windows) {
    fn_window_instance_free(engine, w);
    DestroyWindow(w);
  }
  OB_DESTROY_OBINST(s.ctx, menu);
  OB_DESTROY_OBINST(s.ctx, main);
  OB_DESTROY_OBINST(s.ctx, other);
  // Shut down in reverse order of the start, after the instances are gone; the session then ends
  // the context and storage that both layers were using.
  FN_UNINIT(engine);
  RT_TERMINATE(engine);
}

}  // namespace
