// The global declaration search over stored libraries and linking: a global
// function found in its function object of the second library although the
// first holds an entry of that name of another kind, the application
// object's variables, classes of window objects, the library that holds an
// entry (passing over the side entries of windows and applications), and
// the link of an application with three unresolved names.
#include <string>
#include <vector>

#include "grouptest.h"
#include "ob/appbuild.h"
#include "ob/obglbsym.h"
#include "ob/obsource.h"
#include "ob/obsyscls.h"
#include "ob/typedefs.h"

namespace {

template <typename T>
T v(T x) {
  return x;
}

struct App {
  grouptest::Context c;
  kvtest::TempDir dir;
  std::string one = dir.file("one.kvl"), two = dir.file("two.kvl");
  ObContext* ctx = c.ctx;
  int16_t app = -1, win = -1, fun = -1, other = -1;
  App() {
    grouptest::make_library(ctx, one, {});
    grouptest::make_library(ctx, two, {});
    c.set_liblist({one, two});
    OB_SET_DEFAULT_APPL(ctx, one.c_str(), "sales");
    app = object(one, "sales", OB_SYSCLS_APPLICATION);
    OB_ADD_GLBSYM_VAR(ctx, rec(app), "glob_sales", 1, 7, 4);
    win = object(one, "win_win", OB_SYSCLS_WINDOW);
    other = object(one, "f", OB_SYSCLS_WINDOW);  // an entry "f" of another kind
    fun = object(two, "f", OB_SYSCLS_FUNCTION);
    OB_ADD_GLBSYM_FUNC(ctx, rec(fun), "f", 1, 0x8001, 3);
    for (int16_t id : {app, win, other}) EXPECT_EQ(OB_GROUP_SAVE(ctx, id, one.c_str(), 0), 1);
    EXPECT_EQ(OB_GROUP_SAVE(ctx, fun, two.c_str(), 0), 1);
  }
  ObGroup* rec(int16_t id) { return ob_group_by_id(ctx, id); }
  // A new object with a class of its own name, declared as a global class.
  int16_t object(const std::string& lib, const char* name, uint16_t sysclass) {
    int16_t id = OB_GROUP_DECLARE(ctx, lib.c_str(), name, sysclass);
    EXPECT_NE(id, OB_NO_GROUP) << name;
    ObGroup* g = rec(id);
    uint16_t status = 9;
    uint16_t cls = OB_TYPE_DECLARE(ctx, g, name, 2, OB_TYPE_KIND_CLASS, OB_NO_CLASS, OB_NO_CLASS, &status);
    if (sysclass != OB_SYSCLS_FUNCTION) OB_ADD_GLBSYM_CLASS(ctx, g, name, 1, 0, g->id, cls, sysclass);
    return id;
  }
  std::vector<std::string> messages() {
    std::vector<std::string> m;
    if (!ctx->link_errors) return m;
    for (char* s = (char*)SHLIST_GET_FIRST(ctx->link_errors); s; s = (char*)SHLIST_GET_NEXT(ctx->link_errors))
      m.push_back(s);
    return m;
  }
};

TEST(ObLink, DeclarationsAreFoundInTheirObjectsOverTheLibraryList) {
  App t;
  // The side entries of a window and of the application ("win_win.bin" sorts
  // before "win_win.win") are no objects: the search passes over them.
  for (const char* extra : {"win_win.bin", "sales.pra"}) {
    ASSERT_EQ(ob_open_lib_for_write(t.ctx, t.one.c_str()), 0);
    ASSERT_EQ(ob_open_entry_for_write(t.ctx, extra, 0), 0);
    ASSERT_EQ(ob_write(t.ctx, "side", 4), 0);
    ob_close_entry(t.ctx);
    ob_close_lib(t.ctx);
  }
  int16_t g = 99;
  uint16_t extra = 0;
  EXPECT_EQ(OB_GLOBAL_FUNC_DECL_SEARCH(t.ctx, "F", &g, &extra), 3);
  EXPECT_EQ(g, t.fun);
  EXPECT_EQ(extra, 0x8001);
  EXPECT_EQ(OB_GLOBAL_DECL_SEARCH(t.ctx, "Glob_Sales", &g), 4);
  EXPECT_EQ(g, t.app);
  // A variable is looked for only in the object named like it and the application.
  EXPECT_EQ(OB_GLOBAL_DECL_SEARCH(t.ctx, "win_none", &g), OB_NO_INDEX);
  EXPECT_EQ(g, OB_NO_GROUP);
  uint16_t cls = ob_global_decl_search_liblist(t.ctx, "win_win", &g);
  EXPECT_EQ(g, t.win);
  EXPECT_EQ(cls, OB_TYPE_REFERENCE(t.ctx, t.rec(t.win), "win_win"));
  EXPECT_EQ(ob_global_decl_search_liblist(t.ctx, "win_none", &g), OB_NO_CLASS);
  EXPECT_EQ(g, OB_NO_GROUP);
  uint16_t cont = 9;
  EXPECT_EQ(ob_func_decl_search_in_lib(t.ctx, t.two.c_str(), "f", &g, &extra, &cont), 3);
  EXPECT_EQ(ob_func_decl_search_in_lib(t.ctx, t.one.c_str(), "f", &g, &extra, &cont), OB_NO_INDEX);

  EXPECT_STREQ(ob_find_entry_library(t.ctx, "F.FUN"), t.two.c_str());
  EXPECT_STREQ(ob_find_entry_library(t.ctx, "win_win.win"), t.one.c_str());
  EXPECT_EQ(ob_find_entry_library(t.ctx, "nothing.win"), nullptr);
  EXPECT_EQ(ob_lib_has_entry(t.ctx, t.c.node(t.two), "f.win"), 0);
  // No system type library on the list: no system class.
  EXPECT_EQ(OB_IS_A_SYSTEM_CLASS(t.ctx, "window"), 0);
}

TEST(ObLink, LinkingResolvesAndReportsEveryUnresolvedName) {
  App t;
  ObGroup* a = t.rec(t.app);
  uint16_t c1 = OB_ADD_GLBSYM_CLASS(t.ctx, a, "win_win", 0, 0, OB_NO_GROUP, OB_NO_INDEX, OB_NO_CLASS);
  uint16_t f1 = OB_ADD_GLBSYM_FUNC(t.ctx, a, "f", 0, OB_NO_CLASS, OB_NO_INDEX);
  OB_ADD_GLBSYM_CLASS(t.ctx, a, "win_none", 0, 0, OB_NO_GROUP, OB_NO_INDEX, OB_NO_CLASS);
  OB_ADD_GLBSYM_FUNC(t.ctx, a, "nofunc", 0, OB_NO_CLASS, OB_NO_INDEX);
  OB_ADD_GLBSYM_VAR(t.ctx, a, "novar", 0, OB_NO_CLASS, OB_NO_INDEX);
  t.ctx->mode = OB_MODE_DEVELOP;
  EXPECT_EQ(OB_LINK_PROJECT(t.ctx, t.app), 1);
  EXPECT_EQ(v(t.ctx->mode), OB_MODE_DEVELOP);
  EXPECT_EQ(v(t.ctx->link_error_flag), 1);
  std::vector<std::string> m = t.messages();
  ASSERT_EQ(m.size(), 3u);
  EXPECT_EQ(m[0], "Unresolved external class 'win_none' referenced from object 'sales'");
  EXPECT_EQ(m[1], "Unresolved external function 'nofunc' referenced from object 'sales'");
  EXPECT_EQ(m[2], "Unresolved external variable 'novar' referenced from object 'sales'");
  a = t.rec(t.app);
  ObGlbSymEntry e = a->glbsym->entries[c1];
  EXPECT_EQ(e.flags & OB_GLBSYM_RESOLVED_MASK, OB_GLBSYM_RESOLVED);
  EXPECT_EQ(e.group, t.win);
  ObGlbSymEntry f = a->glbsym->entries[f1];
  EXPECT_EQ(f.group, t.fun);
  EXPECT_EQ(f.index_word, 3);
  EXPECT_EQ(f.class_word, 0x8001);
  OB_FREE_LINK_ERROR_LIST(t.ctx);

  // Report modes record nothing; an object that cannot be had is message 952.
  t.ctx->link_error_flag = 0;
  t.ctx->mode = OB_MODE_APPL_REPORT;
  EXPECT_EQ(OB_LINK_PROJECT(t.ctx, t.app), 1);
  EXPECT_EQ(v(t.ctx->link_error_flag), 0);
  t.ctx->mode = OB_MODE_DEVELOP;
  EXPECT_EQ(OB_LINK_PROJECT(t.ctx, OB_NO_GROUP), 1);
  ASSERT_EQ(t.messages().size(), 1u);
  EXPECT_EQ(t.messages()[0], "Missing application object");
  OB_FREE_LINK_ERROR_LIST(t.ctx);
}

TEST(ObLink, MessagesAreBoundedAndRunTimeFailuresAreErrors) {
  App t;
  std::string name(400, 'x');
  EXPECT_EQ(ob_link_error(t.ctx, 905, t.rec(t.app), name.c_str()), 1);
  ASSERT_EQ(t.messages().size(), 1u);
  EXPECT_EQ(t.messages()[0].size(), 249u);
  EXPECT_EQ(t.messages()[0].rfind("Unresolved external variable 'xxx", 0), 0u);
  OB_FREE_LINK_ERROR_LIST(t.ctx);
  // Outside a link, during a run: raised as a run-time error, not recorded.
  t.ctx->runtime = 1;
  EXPECT_EQ(ob_link_error(t.ctx, 905, t.rec(t.app), "v"), 0);
  EXPECT_EQ(v(t.ctx->link_errors), nullptr);
  t.ctx->runtime = 0;
}

}  // namespace
