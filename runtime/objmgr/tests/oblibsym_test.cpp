// Entry names by class and the objects of a class in the libraries of the
// list.
#include "ob/oblibsym.h"

#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "grouptest.h"
#include "symtest.h"
#include "kvtest.h"
#include "ob/obio.h"
#include "win16/module.h"

namespace {

// The tables' test context with a library list of its own.
struct SymContext : symtest::Context {
  // The list and the nodes put on it come from perm_pool, so they share one lifetime; client_pool
  // is a separate pool made for this context.
  SymContext() {
    ctx.client_pool = KVSTG_NEW_POOL(ctx.storage);
    ctx.liblist = SHLIST_NEW(ctx.storage, ctx.perm_pool);
  }
  // The node is zeroed before kind and path are set, so the fields left alone read as zero. The
  // path is duplicated into perm_pool because callers pass temporary strings that end with the
  // call.
  void add_node(uint16_t kind, const std::string& path) {
    auto* node = (ObLibNode*)KVSTG_ALLOC(ctx.storage, sizeof(ObLibNode), ctx.perm_pool);
    memset(node, 0, sizeof *node);
    node->kind = kind;
    node->path = KVSTG_STRDUP(ctx.storage, path.c_str(), ctx.perm_pool);
    SHLIST_INSERT(ctx.liblist, node);
  }
};

using grouptest::make_library;

// Takes ownership of the block: the names are copied out first, then one free releases it, so the
// caller must not use the block afterwards.
std::vector<std::string> names_of(ObContext* ctx, char** block, uint16_t count) {
  std::vector<std::string> v;
  for (uint16_t i = 0; i < count; i++) v.push_back(block[i]);
  KVSTG_FREE(ctx->storage, block);
  return v;
}

TEST(ObLibSym, EntryAndSourceNamesByClass) {
  SymContext c;
  struct { uint16_t cls; const char* entry; const char* source; } cases[] = {
      {0x4047, "rec_point.str", "rec_point.srs"}, {0x4069, "rec_point.grp", "rec_point.srg"},
      {0x4078, "rec_point.udo", "rec_point.sru"}, {0x4055, "rec_point.win", "rec_point.srw"},
      {0x404E, "rec_point.apl", "rec_point.sra"}, {0x4054, "rec_point.vgo", "rec_point.srv"},
      {0x4046, "rec_point.fun", "rec_point.srf"}, {0x4070, "rec_point.men", "rec_point.srm"}};
  for (auto& t : cases) {
    char* e = ob_make_entry_name(&c.ctx, "rec_point", t.cls);
    // The source name is derived from the entry name alone, without the class: "rec_point.win"
    // gives "rec_point.srw".
    char* s = ob_make_source_entry_name(&c.ctx, e);
    EXPECT_STREQ(e, t.entry);
    EXPECT_STREQ(s, t.source);
    KVSTG_FREE(c.ctx.storage, e);
    KVSTG_FREE(c.ctx.storage, s);
  }
  char* p = ob_class_entry_pattern(&c.ctx, 0x4055);
  // The pattern is a regular expression with an escaped dot and an end anchor, so "win_a.win"
  // matches and "win_a.srw" does not.
  EXPECT_STREQ(p, ".+\\.win$");
  KVSTG_FREE(c.ctx.storage, p);
}

TEST(ObLibSym, ObjectsOfAClassOverTheLibraryList) {
  kvtest::TempDir dir;
  SymContext c;
  std::string a = dir.file("a.kvl"), b = dir.file("b.kvl"), rec = dir.file("rec.kvl");
  make_library(&c.ctx, a, {"WIN_A.WIN", "win_a.srw", "func_x.fun", "app.apl", "g.vgo", "t.grp"});
  make_library(&c.ctx, b, {"win_b.win", "win_b.srw", "rec_p.str"});
  make_library(&c.ctx, rec, {"win_rec.win"});
  c.add_node(OB_LIB_SYSTEM, dir.file("kvtypes.dll"));
  c.add_node(OB_LIB_LISTED, a);
  c.add_node(OB_LIB_LISTED, b);
  c.add_node(OB_LIB_RECORDED, rec);
  // Neither this file nor "win_rec" of the recorded library shows up in the result below: a
  // library that cannot be found does not stop the search.
  c.add_node(OB_LIB_LISTED, dir.file("missing.kvl"));
  uint16_t n = 99;
  char** block = OB_GET_OBJNAMES_OF_CLASS(&c.ctx, 0x4055, &n);
  EXPECT_EQ(names_of(&c.ctx, block, n), (std::vector<std::string>{"WIN_A", "win_b"}));
  EXPECT_EQ(c.ctx.name_list, nullptr);
  // The count still holds 2 from the search above, so the 0 below proves that it is written even
  // when nothing matches.
  block = OB_GET_OBJNAMES_OF_CLASS(&c.ctx, 0x4070, &n);
  EXPECT_EQ(block, nullptr);
  EXPECT_EQ(n, 0);
  block = OB_GET_OBJNAMES_OF_CLASS_IN_LIB(&c.ctx, b.c_str(), 0x4047, &n);
  EXPECT_EQ(names_of(&c.ctx, block, n), (std::vector<std::string>{"rec_p"}));

  // Objects that suit the mode: no sources or ".grp"; applications only in
  // mode 2, grid objects only in modes 1, 6 and 8.
  for (auto [mode, want] : {std::pair<uint16_t, std::vector<std::string>>{
                                OB_MODE_DEVELOP, {"func_x.fun", "WIN_A.WIN"}},
                            {OB_MODE_RUN_EXE, {"app.apl", "func_x.fun", "WIN_A.WIN"}},
                            {OB_MODE_BUILD, {"func_x.fun", "g.vgo", "WIN_A.WIN"}}}) {
    c.ctx.mode = mode;
    ShList* list = ob_list_lib_objects(&c.ctx, a.c_str());
    std::vector<std::string> got;
    for (char* s = (char*)SHLIST_GET_FIRST(list); s; s = (char*)SHLIST_GET_NEXT(list))
      got.push_back(s);
    // The expected order ignores case: a plain byte comparison would put "WIN_A.WIN" before
    // "func_x.fun".
    EXPECT_EQ(got, want) << mode;
    ob_free_name_list(&c.ctx, list);
  }
  SHLIST_DELETE(c.ctx.liblist);
}

}  // namespace
