// From text to a running executable: kvasm writes the libraries of a small
// application, OB_CREATE_EXECUTABLE builds it (launcher program first, then
// the container), the manifest is checked byte for byte, OB_INIT_EXECUTABLE
// finds the application class, and the built file, started as a program,
// runs the application found from its own path (its open event, traced).  Also: an unresolved name fails
// the build and leaves no file, the report tree of the same application, and
// the renumbering of index-table items and its exact undoing.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "obmanifest.h"
#include "kvasm.h"
#include "kvtest.h"
#include "kvutil/kvstg.h"
#include "ob/appbuild.h"
#include "ob/obexebld.h"
#include "ob/obglbsym.h"
#include "ob/obgrplst.h"
#include "ob/obio.h"
#include "ob/objapi.h"
#include "ob/obliblst.h"
#include "ob/obmanip.h"
#include "ob/obsyscls.h"
#include "ob/obtyperecs.h"
#include "ob/typedefs.h"
#include "rt/rtengine.h"

namespace {

struct Ctx {
  StgContext* storage = KVSTG_BEGIN(0);
  ObContext* ctx = OB_MGR_INIT(nullptr, storage);
  ~Ctx() {
    if (ctx->typedef_group) OB_CLOSE_TYPEDEF_GROUP(ctx);
    OB_MGR_TERMINATE(ctx);
    KVSTG_END(storage);
  }
};

std::string build_dir() {
  const char* b = getenv("KV_BUILD_DIR");
  return b ? b : ".";
}

bool exists(const std::string& p) {
  struct stat sb;
  return stat(p.c_str(), &sb) == 0;
}

const char* kApp = R"(
# the application and what it uses
object application sales
  uses win_main
  calls func_calc
  field counter int = 3
  script open
        return 0 0
  end script
end
object window win_main
  uses rec_row
  event ev_refresh
end
object structure rec_row
  field amount long = 70000
end
)";

const char* kDyn = R"(
object function func_calc
  function func_calc
end
)";

struct App {
  kvtest::TempDir dir;
  std::string app = dir.file("app.kvl"), dyn = dir.file("sub/dyn.lib.kvl"), exe = dir.file("sales");
  App() {
    mkdir(dir.file("sub").c_str(), 0755);
    Ctx c;
    std::string error;
    EXPECT_TRUE(kvasm_assemble(c.ctx, kApp, app, &error)) << error;
    EXPECT_TRUE(kvasm_assemble(c.ctx, kDyn, dyn, &error)) << error;
  }
  // The library list and default application of a development session.
  void session(ObContext* ctx) {
    std::vector<char*> paths = {app.data(), dyn.data()};
    OB_SET_LIBLIST(ctx, paths.data(), 2);
    OB_SET_DEFAULT_APPL(ctx, app.c_str(), "sales");
    ASSERT_EQ(OB_OPEN_TYPEDEF_GROUP(ctx, OB_TYPES_LIBRARY, OB_TYPES_GROUP, 0), 1);
  }
};

struct Request {
  ObBuildLibItem items[2];
  ShList* list;
  ObBuildRequest r;
  std::string launcher = build_dir() + "/bin/kvlaunch";
  std::string output;
  Request(ObContext* ctx, App& a, const std::string& out) : output(out) {
    items[0] = ObBuildLibItem{0, a.app.data()};
    items[1] = ObBuildLibItem{1, a.dyn.data()};
    list = SHLIST_NEW(ctx->storage, ctx->temp_pool);
    SHLIST_INSERT(list, &items[0]);
    SHLIST_INSERT(list, &items[1]);
    r = ObBuildRequest{const_cast<char*>(output.c_str()), (uint32_t)(uintptr_t)launcher.c_str(), list, 0, 0};
  }
  ~Request() { SHLIST_DELETE(list); }
};

std::string read_entry(ObContext* ctx, const std::string& lib, const char* entry) {
  if (ob_open_lib_for_read(ctx, lib.c_str()) != 0) return "<no library>";
  std::string bytes = "<no entry>";
  if (ob_open_entry_for_read(ctx, entry) == 0) {
    bytes.assign((const char*)ob_entry_bytes(), ob_entry_remaining());
    ob_close_entry(ctx);
  }
  ob_close_lib(ctx);
  return bytes;
}

using kvtest::manifest;

// The link-error list, one message a line.
std::string messages(ObContext* ctx) {
  ShList* list = ctx->link_errors;
  std::string m;
  for (char* s = list ? (char*)SHLIST_GET_FIRST(list) : nullptr; s; s = (char*)SHLIST_GET_NEXT(list)) m += std::string(s) + "\n";
  return m;
}

std::vector<std::string> table(ObContext* ctx) {
  std::vector<std::string> t;
  for (uint16_t i = 0; i < ctx->group_count; ++i) t.push_back(ctx->group_table[i].name ? ctx->group_table[i].name : "");
  return t;
}

// A program started from a shell in a folder (none: the test's own), with
// every setting of the system (KV_...) removed: its exit status and what it
// wrote on standard output and standard error.
struct Started {
  int status = -1;
  std::string out;
};
Started start(const std::string& program, const std::string& folder, const std::string& args = "") {
  std::string cmd = "cd '" + (folder.empty() ? std::string(".") : folder) +
                    "' && for v in $(env | sed -n 's/^\\(KV_[A-Za-z0-9_]*\\)=.*/\\1/p'); do unset $v; done; "
                    "ASAN_OPTIONS=detect_leaks=1 '" + program + "' " + args + " 2>&1";
  Started r;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return r;
  char buf[256];
  while (fgets(buf, sizeof buf, p)) r.out += buf;
  int status = pclose(p);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

TEST(KvasmBuild, TextToLibraryToExecutableThatRuns) {
  App a;
  {
    Ctx c;
    a.session(c.ctx);
    std::vector<std::string> before = table(c.ctx);
    Request req(c.ctx, a, a.exe);
    ASSERT_EQ(OB_CREATE_EXECUTABLE(c.ctx, &req.r, 0), 1) << messages(c.ctx);
    EXPECT_EQ(messages(c.ctx), "");
    EXPECT_EQ(c.ctx->mode, OB_MODE_DEVELOP);
    EXPECT_EQ(c.ctx->report_table, nullptr);
    // The development numbering is back: every entry of the old table at its index.
    std::vector<std::string> after = table(c.ctx);
    ASSERT_GE(after.size(), before.size());
    for (size_t i = 0; i < before.size(); ++i)
      if (!before[i].empty()) {
        EXPECT_EQ(after[i], before[i]) << i;
      }
    // The manifest: the application first, depth first over the references;
    // the dynamic library by its file name up to its first '.', plus ".kvd".
    std::string m = read_entry(c.ctx, a.exe, "ob.exe");
    EXPECT_EQ(m, manifest("sales.apl", {"dyn.kvd"},
                          {"sales.apl", "_typedef.grp", "win_main.win", "rec_row.str", "func_calc.fun"}));
    // Written: the objects of the ordinary library; not the system types,
    // not the dynamic library's function object.
    EXPECT_NE(read_entry(c.ctx, a.exe, "sales.apl"), "<no entry>");
    EXPECT_NE(read_entry(c.ctx, a.exe, "win_main.win"), "<no entry>");
    EXPECT_NE(read_entry(c.ctx, a.exe, "rec_row.str"), "<no entry>");
    EXPECT_EQ(read_entry(c.ctx, a.exe, "func_calc.fun"), "<no entry>");
    EXPECT_EQ(read_entry(c.ctx, a.exe, "_typedef.grp"), "<no entry>");
  }
  {
    // The built executable starts: its manifest gives the application class.
    Ctx r;
    r.ctx->mode = OB_MODE_RUN_EXE;
    ObClassHandle h = OB_INIT_EXECUTABLE(r.ctx, a.exe.c_str());
    ASSERT_NE((uint16_t)(h >> 16), OB_NO_CLASS);
    EXPECT_EQ((int16_t)(h & 0xFFFF), 0);
    EXPECT_STREQ(OB_CLASS_NAME(r.ctx, (uint16_t)(h >> 16), 0), "sales");
  }
  // Started from a shell, it runs the application found from its own path:
  // the open event runs (the trace beside the executable shows it), no
  // window opens, the run ends with status 0.
  Started run = start(a.exe, "", "/kvdebug");
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(run.out.find("MessageBox"), std::string::npos) << run.out;
  std::ifstream trace(a.exe + ".dbg");
  std::string lines((std::istreambuf_iterator<char>(trace)), std::istreambuf_iterator<char>());
  EXPECT_NE(lines.find("event script\tOPEN for class SALES, lib entry SALES.APL"), std::string::npos) << lines;
}

// The application's executable at a.exe, built in a development session.
bool build_executable(App& a) {
  Ctx c;
  a.session(c.ctx);
  Request req(c.ctx, a, a.exe);
  bool ok = OB_CREATE_EXECUTABLE(c.ctx, &req.r, 0) == 1;
  EXPECT_TRUE(ok) << messages(c.ctx);
  return ok;
}

// Copied to another folder and started from a third with no setting of the
// system, the executable finds the runtime and the system types: its
// start-up succeeds.  A launcher without an application behind it shows the
// system's start-up box on standard error and ends with status 1.
TEST(KvasmBuild, ABuiltExecutableStartsFromAnyFolderWithoutSettings) {
  App a;
  ASSERT_TRUE(build_executable(a));
  kvtest::TempDir elsewhere, cwd;
  std::string copy = elsewhere.file("sales");
  ASSERT_EQ(system(("cp '" + a.exe + "' '" + copy + "'").c_str()), 0);
  Started run = start(copy, cwd.path());
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(run.out.find("MessageBox"), std::string::npos) << run.out;

  std::string bare = elsewhere.file("bare");
  ASSERT_EQ(system(("cp '" + build_dir() + "/bin/kvlaunch' '" + bare + "'").c_str()), 0);
  run = start(bare, cwd.path());
  EXPECT_EQ(run.status, 1) << run.out;
  EXPECT_NE(run.out.find("MessageBox [Kolvane Application Execution Error (R0050)]"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("Application reference could not be resolved"), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("symbol lookup error"), std::string::npos) << run.out;
}

// An installed runtime beside the executable (its ./lib folder, here links to
// the build's libraries) is the one it loads, and its folder is where the
// modules and the system types are looked for: without kvtypes.dll there the
// start-up fails with the system's box for error 551 and status 1.
TEST(KvasmBuild, TheRuntimeBesideTheExecutableIsTheOneItUses) {
  App a;
  ASSERT_TRUE(build_executable(a));
  kvtest::TempDir installed, cwd;
  std::string copy = installed.file("sales");
  ASSERT_EQ(system(("cp '" + a.exe + "' '" + copy + "' && mkdir '" + installed.file("lib") + "' && for f in '" +
                    build_dir() + "'/lib/*.so; do ln -s \"$f\" '" + installed.file("lib") + "'/; done")
                       .c_str()),
            0);
  Started run = start(copy, cwd.path());
  EXPECT_EQ(run.status, 1) << run.out;
  EXPECT_NE(run.out.find("(R0051)] Application terminated.\\n\\nError: Failure loading dynamic library"),
            std::string::npos)
      << run.out;
  // With the system types in the installed folder the start-up succeeds.
  ASSERT_EQ(system(("ln -s '" + build_dir() + "/lib/kvtypes.dll' '" + installed.file("lib") + "'/").c_str()), 0);
  run = start(copy, cwd.path());
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(run.out.find("MessageBox"), std::string::npos) << run.out;
}

TEST(KvasmBuild, DynamicLibrariesAreNamedByTheirFileNameWithKvd) {
  App a;
  Ctx c;
  a.session(c.ctx);
  Request req(c.ctx, a, a.exe);
  req.r.creation = 0;  // no launcher: a bare container
  ObBuildLibItem more[] = {{1, (char*)"C:\\APPS\\Extra.Lib.KVL"}, {1, (char*)"plain"}, {1, (char*)"d:rel.x.kvl"},
                           {0, (char*)"skipped.kvl"}};
  for (ObBuildLibItem& i : more) SHLIST_INSERT(req.list, &i);
  ASSERT_EQ(OB_CREATE_EXECUTABLE(c.ctx, &req.r, 0), 1) << messages(c.ctx);
  std::string m = read_entry(c.ctx, a.exe, "ob.exe");
  EXPECT_EQ(m, manifest("sales.apl", {"dyn.kvd", "Extra.kvd", "plain.kvd", "rel.kvd"},
                        {"sales.apl", "_typedef.grp", "win_main.win", "rec_row.str", "func_calc.fun"}));
  // The application's reference into the dynamic library is left to be
  // resolved by name when the executable runs.
  Ctx r;
  r.ctx->mode = OB_MODE_RUN_EXE;
  ASSERT_NE((uint16_t)(OB_INIT_EXECUTABLE(r.ctx, a.exe.c_str()) >> 16), OB_NO_CLASS);
  ObGroup* g = ob_group_by_id(r.ctx, 0);
  ASSERT_NE(g, nullptr);
  bool found = false;
  for (uint16_t i = 0; g->glbsym && i < g->glbsym->count; ++i) {
    ObGlbSymEntry e = g->glbsym->entries[i];
    if ((e.flags & OB_GLBSYM_KIND_MASK) != OB_GLBSYM_FUNC) continue;
    found = true;
    EXPECT_EQ(e.group, OB_NO_GROUP);
    EXPECT_EQ(e.flags & OB_GLBSYM_RESOLVED_MASK, 0);
  }
  EXPECT_TRUE(found);
}

TEST(KvasmBuild, AnUnresolvedNameFailsTheBuildAndLeavesNoFile) {
  App a;
  Ctx c;
  std::string error;
  ASSERT_TRUE(kvasm_assemble(c.ctx, "object window win_main\n uses win_gone\nend\n", a.app, &error)) << error;
  a.session(c.ctx);
  Request req(c.ctx, a, a.exe);
  EXPECT_EQ(OB_CREATE_EXECUTABLE(c.ctx, &req.r, 0), 0);
  EXPECT_FALSE(exists(a.exe));
  std::string first = messages(c.ctx);
  EXPECT_NE(first.find("Unresolved external class 'win_gone'"), std::string::npos) << first;
  EXPECT_EQ(c.ctx->mode, OB_MODE_DEVELOP);
  // An output that cannot be created: message 951, nothing written.
  OB_FREE_LINK_ERROR_LIST(c.ctx);
  Request bad(c.ctx, a, a.dir.file("none/at/all/x"));
  EXPECT_EQ(OB_CREATE_EXECUTABLE(c.ctx, &bad.r, 0), 0);
  // A null request, or one without an output path.
  EXPECT_EQ(OB_CREATE_EXECUTABLE(c.ctx, nullptr, 0), 0);
  bad.r.output = nullptr;
  EXPECT_EQ(OB_CREATE_EXECUTABLE(c.ctx, &bad.r, 0), 0);
  EXPECT_EQ(OB_CREATE_LAUNCHER(c.ctx, &req.r, nullptr), 0);
}

std::vector<std::string> children(ObReport* r) {
  std::vector<std::string> v;
  ShListNode* n = r && r->children ? r->children->first : nullptr;
  for (uint16_t i = 0; n && i < r->children->count; ++i, n = n->next) {
    auto* c = (ObReport*)n->item;
    v.push_back(std::string(c->name) + ":" + std::to_string(c->class_id) + (c->library ? "" : ":unresolved") + ":" +
                std::to_string(c->children ? c->children->count : 0));
  }
  return v;
}

TEST(KvasmBuild, ReportTreeHasEveryObjectOnceUnderItsParent) {
  App a;
  Ctx c;
  std::string error;
  ASSERT_TRUE(kvasm_assemble(c.ctx,
                             "object application sales\n uses win_main\n uses win_other\n uses win_none\n calls func_calc\nend\n"
                             "object window win_other\n uses win_main\n uses rec_row\nend\n",
                             a.app, &error))
      << error;
  a.session(c.ctx);
  ObReport* root = OB_CREATE_APPL_REPORT(c.ctx);
  ASSERT_NE(root, nullptr);
  EXPECT_STREQ(root->name, "sales");
  EXPECT_EQ(root->class_id, OB_SYSCLS_APPLICATION);
  // The text replaced the application the library held: its references in
  // the order written.
  EXPECT_EQ(children(root),
            (std::vector<std::string>{"win_main:16469:1", "win_other:16469:2", "win_none:49152:unresolved:0",
                                      "func_calc:16454:0"}));
  ObReport* w_main = (ObReport*)root->children->first->item;
  EXPECT_EQ(children(w_main), (std::vector<std::string>{"rec_row:16455:0"}));
  EXPECT_STREQ(w_main->library, a.app.c_str());
  EXPECT_EQ(c.ctx->mode, OB_MODE_DEVELOP);
  EXPECT_EQ(messages(c.ctx), "");  // reports record no messages
  OB_FREE_APPL_REPORT(c.ctx, root);
  OB_FREE_APPL_REPORT(c.ctx, nullptr);
  // An object report lists the object's direct references only.
  ObReport* obj = OB_CREATE_OBJECT_REPORT(c.ctx, a.app.c_str(), "win_other", OB_SYSCLS_WINDOW);
  ASSERT_NE(obj, nullptr);
  EXPECT_EQ(obj->class_id, 0);
  EXPECT_EQ(children(obj), (std::vector<std::string>{"win_main:16469:0", "rec_row:16455:0"}));
  // win_other under the application: its references have records without children.
  ObReport* again = OB_CREATE_APPL_REPORT(c.ctx);
  ASSERT_NE(again, nullptr);
  ShListNode* second = again->children->first->next;
  EXPECT_EQ(children((ObReport*)second->item), (std::vector<std::string>{"win_main:16469:0", "rec_row:16455:0"}));
  OB_FREE_APPL_REPORT(c.ctx, again);
  OB_FREE_APPL_REPORT(c.ctx, obj);
  EXPECT_EQ(OB_CREATE_OBJECT_REPORT(c.ctx, a.app.c_str(), "win_missing", OB_SYSCLS_WINDOW), nullptr);
  // A session that has not read the application yet reads it for the report.
  Ctx fresh;
  a.session(fresh.ctx);
  ObReport* first = OB_CREATE_APPL_REPORT(fresh.ctx);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(children(first).size(), 4u);
  OB_FREE_APPL_REPORT(fresh.ctx, first);
  // No application at all: no report.
  OB_SET_DEFAULT_APPL(fresh.ctx, a.app.c_str(), "nothing");
  EXPECT_EQ(OB_CREATE_APPL_REPORT(fresh.ctx), nullptr);
}

// The class entry of an object's own class.
ObClassEntry* own_class(ObContext* ctx, int16_t id, const char* name) {
  ObGroup* g = ob_group_by_id(ctx, id);
  ObClassHandle h = OB_CLASS_REFERENCE(ctx, id, name);
  ObLookupEntry* slot = ob_typedef_slot(g, (uint16_t)(h >> 16));
  return slot ? ob_typedef_slot_entry(g, slot) : nullptr;
}

TEST(KvasmBuild, RenumberingMapsIndexItemsAndRestoresThemExactly) {
  App a;
  Ctx c;
  a.session(c.ctx);
  int16_t app = OB_GROUP_REFERENCE(c.ctx, a.app.c_str(), "sales", OB_SYSCLS_APPLICATION);
  int16_t win = OB_GROUP_REFERENCE(c.ctx, a.app.c_str(), "win_main", OB_SYSCLS_WINDOW);
  ASSERT_NE(app, OB_NO_GROUP);
  ASSERT_NE(win, OB_NO_GROUP);
  ObClassEntry* e = own_class(c.ctx, win, "win_main");
  ASSERT_NE(e, nullptr);
  ASSERT_TRUE(e->event_index != nullptr);
  ASSERT_GT(e->body->words[OB_BODY_EVENT_INDEX], 0);
  // A script the window inherits from the application object's group, and
  // an item naming a group outside the executable.
  e->event_index[0].routine_id = 0;
  e->event_index[0].group = app;
  uint16_t n = e->body->words[OB_BODY_EVENT_INDEX];
  int16_t outside = (int16_t)(c.ctx->group_count - 1);
  if (n > 1) {
    e->event_index[1].routine_id = 1;
    e->event_index[1].group = outside;
  }
  for (uint16_t i = 0; i < c.ctx->group_count; ++i) c.ctx->group_table[i].mark = -1;
  // The executable numbers: the window 0, the application 1.
  c.ctx->group_table[win].mark = 0;
  c.ctx->group_table[app].mark = 1;
  ob_set_exe_group_counter(2);
  ObGroupEntry* old = ob_renumber_exe_groups(c.ctx);
  EXPECT_STREQ(c.ctx->group_table[0].name, "win_main.win");
  EXPECT_STREQ(c.ctx->group_table[1].name, "sales.apl");
  EXPECT_EQ(ob_group_by_id(c.ctx, 0)->id, 0);
  EXPECT_EQ(e->event_index[0].group, 1);
  ob_restore_group_numbers(c.ctx, old);
  EXPECT_EQ(c.ctx->group_table, old);
  EXPECT_EQ(e->event_index[0].group, app);
  if (n > 1) {
    EXPECT_EQ(e->event_index[1].group, outside);
  }
  EXPECT_EQ(ob_group_by_id(c.ctx, win)->id, win);
  EXPECT_EQ(ob_group_by_id(c.ctx, app)->id, app);
  // The library node lists the same groups as before.
  ObLibNode* node = ob_find_lib_node(c.ctx, a.app.c_str(), c.ctx->liblist);
  ASSERT_NE(node, nullptr);
  std::vector<int> ids;
  ShListNode* h = node->groups->first;
  for (uint16_t i = 0; h && i < node->groups->count; ++i, h = h->next) ids.push_back((int)(uintptr_t)h->item - 1);
  EXPECT_NE(std::find(ids.begin(), ids.end(), app), ids.end());
  EXPECT_NE(std::find(ids.begin(), ids.end(), win), ids.end());
}

}  // namespace

// The shell command: kvasm --exe builds the executable of the text's
// application; a failed build prints the link messages and exits with 1,
// writing no program.
TEST(KvasmBuild, TheExeOptionBuildsOrPrintsTheLinkMessages) {
  kvtest::TempDir dir;
  auto write = [&](const char* name, const char* text) {
    std::string path = dir.file(name);
    FILE* f = fopen(path.c_str(), "w");
    fputs(text, f);
    fclose(f);
    return path;
  };
  std::string good = write("good.kva", "object application sales\n  script open\n        return 0 0\n  end script\nend\n");
  std::string bad = write("bad.kva", "object application sales\n  uses win_gone\nend\n");
  std::string kvasm = build_dir() + "/bin/kvasm";
  Started built = start(kvasm, dir.path(), "'" + dir.file("good.kvl") + "' '" + good + "' --exe '" + dir.file("sales") + "'");
  EXPECT_EQ(built.status, 0) << built.out;
  EXPECT_TRUE(exists(dir.file("sales")));
  EXPECT_EQ(start(dir.file("sales"), dir.path()).status, 0);
  Started failed = start(kvasm, dir.path(), "'" + dir.file("bad.kvl") + "' '" + bad + "' --exe '" + dir.file("broken") + "'");
  EXPECT_EQ(failed.status, 1) << failed.out;
  EXPECT_NE(failed.out.find("Unresolved external class 'win_gone'"), std::string::npos) << failed.out;
  EXPECT_FALSE(exists(dir.file("broken")));
  Started none = start(kvasm, dir.path(), "'" + dir.file("none.kvl") + "' '" + write("none.kva", "object window plain\nend\n") +
                                              "' --exe '" + dir.file("none") + "'");
  EXPECT_EQ(none.status, 1) << none.out;
  EXPECT_NE(none.out.find("declares no application object"), std::string::npos) << none.out;
}
