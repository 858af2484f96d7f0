// The application's library list and the default application object.
#include "ob/obliblst.h"

#include <gtest/gtest.h>

#include "grouptest.h"
#include "ob/oblibsym.h"

namespace {

using grouptest::Context;
using Paths = std::vector<std::string>;

Paths liblist_of(ObContext* ctx) {
  uint16_t n = 99;
  char** block = OB_GET_LIBLIST(ctx, &n);
  Paths v;
  for (uint16_t i = 0; i < n; i++) v.push_back(block[i]);
  OB_FREE_MEMORY(ctx, block);
  return v;
}

TEST(ObLibList, NewContextHoldsOnlyTheSystemTypes) {
  Context c;
  EXPECT_EQ(c.nodes(), (Paths{"1:kvtypes.dll"}));
  uint16_t n = 99;
  char** block = OB_GET_LIBLIST(c.ctx, &n);
  EXPECT_NE(block, nullptr);  // kvtypes is never reported
  EXPECT_EQ(n, 0);
  OB_FREE_MEMORY(c.ctx, block);
  // An empty set leaves the list alone.
  c.set_liblist({"a.pbl"});
  OB_SET_LIBLIST(c.ctx, nullptr, 0);
  EXPECT_EQ(liblist_of(c.ctx), (Paths{"a.pbl"}));
}

TEST(ObLibList, ReorderKeepsNodesGroupsAndCaches) {
  Context c;
  c.set_liblist({"a.pbl", "b.pbl", "c.pbl"});
  ObLibNode *a = c.node("a.pbl"), *b = c.node("b.pbl"), *cc = c.node("c.pbl"), *t = c.node("kvtypes.dll");
  int16_t ga = c.enter("w_a.win", "a.pbl"), gc = c.enter("f_c.fun", "c.pbl");
  ObGroup* rec = c.entry(ga).group;
  b->name_cache = SHLIST_NEW(c.storage, c.ctx->perm_pool);
  c.set_liblist({"C:\\apps\\C.PBL", "a.pbl", "b.pbl"});
  EXPECT_EQ(c.nodes(), (Paths{"1:kvtypes.dll", "0:c.pbl", "0:a.pbl", "0:b.pbl"}));
  EXPECT_EQ(liblist_of(c.ctx), (Paths{"c.pbl", "a.pbl", "b.pbl"}));
  EXPECT_EQ(c.node("kvtypes.dll"), t);
  EXPECT_EQ(c.node("a.pbl"), a);
  EXPECT_EQ(c.node("c.pbl"), cc);
  EXPECT_NE(static_cast<ShList*>(b->name_cache), nullptr);
  EXPECT_EQ(ob_find_group_id(c.ctx, "a.pbl", "w_a.win"), ga);
  EXPECT_EQ(ob_find_group_id(c.ctx, "c.pbl", "f_c.fun"), gc);
  EXPECT_EQ(c.entry(ga).group, rec);
  EXPECT_EQ(c.entry(ga).lib, a);
  // The mode change of a run without window updates drops the name caches.
  OB_SET_MODE(c.ctx, OB_MODE_NO_WINDOWS);
  EXPECT_EQ(static_cast<ShList*>(b->name_cache), nullptr);
}

TEST(ObLibList, LeavingLibrariesLoseTheirGroupsUnlessRecordedAndLocked) {
  Context c;
  c.set_liblist({"a.pbl", "b.pbl"});
  int16_t ga = c.enter("w_a.win", "a.pbl");
  int16_t gr = c.enter("w_r.win", "rec.pbl", OB_LOCK_READ);  // recorded: not on the list
  int16_t gu = c.enter("w_u.win", "free.pbl");               // recorded, unlocked
  int16_t gl = c.enter("w_l.win", "a2.pbl", OB_LOCK_WRITE);
  c.set_liblist({"a.pbl", "a2.pbl"});  // a2 listed now: kind 0; free.pbl goes
  EXPECT_EQ(c.nodes(), (Paths{"1:kvtypes.dll", "0:a.pbl", "0:a2.pbl", "2:rec.pbl"}));
  EXPECT_EQ(c.entry(gu).name, nullptr);
  c.set_liblist({"b.pbl"});
  EXPECT_EQ(c.nodes(), (Paths{"1:kvtypes.dll", "0:b.pbl", "2:rec.pbl"}));
  EXPECT_EQ(liblist_of(c.ctx), (Paths{"b.pbl", "rec.pbl"}));
  for (int16_t dropped : {ga, gu, gl}) {
    EXPECT_EQ(c.entry(dropped).name, nullptr) << dropped;
    EXPECT_EQ(c.entry(dropped).group, nullptr);
    EXPECT_EQ(c.entry(dropped).lib, nullptr);
    EXPECT_EQ(c.entry(dropped).lock, OB_LOCK_NONE);
  }
  EXPECT_STREQ(c.entry(gr).name, "w_r.win");
  EXPECT_EQ(ob_find_group_id(c.ctx, "rec.pbl", "w_r.win"), gr);
}

TEST(ObLibList, FindByPathOrFileName) {
  Context c;
  c.set_liblist({"lib.pbl", "D:\\work\\full.pbl"});
  ObLibNode* bare = c.node("lib.pbl");
  ObLibNode* full = c.node("D:\\work\\full.pbl");
  ASSERT_NE(bare, nullptr);
  ASSERT_NE(full, nullptr);
  struct { const char* path; ObLibNode* want; } cases[] = {
      {"C:\\APPS\\LIB.PBL", bare},   // file-name part in other case
      {"LIB.pbl", bare},
      {"d:\\WORK\\FULL.PBL", full},  // whole path in other case
      {"full.pbl", nullptr},          // a bare name never finds a full path
      {"C:\\other\\full.pbl", nullptr}};
  for (auto& t : cases) EXPECT_EQ(c.node(t.path), t.want) << t.path;
  EXPECT_EQ(ob_find_lib_node(c.ctx, nullptr, c.ctx->liblist), nullptr);
}

TEST(ObLibList, DefaultApplicationAndPathMirror) {
  Context c;
  OB_SET_DEFAULT_APPL(c.ctx, "old.pbl", "x");
  OB_SET_DEFAULT_APPL(c.ctx, "C:\\apps\\main.pbl", "w_main01");
  EXPECT_STREQ(c.ctx->appl_name, "w_main01.apl");
  EXPECT_EQ(strlen(c.ctx->appl_name), 12u);
  EXPECT_STREQ(c.ctx->appl_library, "C:\\apps\\main.pbl");

  // The owner's record: the path block in the first field, its count in the
  // seventh word; every new node refreshes both.
  uint8_t mirror[14] = {};
  c.ctx->libpath_mirror = mirror;
  c.set_liblist({"a.pbl", "b.pbl"});
  char** block;
  memcpy(&block, mirror, 4);
  uint16_t count;
  memcpy(&count, mirror + 12, 2);
  ASSERT_EQ(count, 2);
  EXPECT_STREQ(block[0], "a.pbl");
  EXPECT_STREQ(block[1], "b.pbl");
  ob_new_lib_node(c.ctx, c.ctx->liblist, "c.pbl", OB_LIB_RECORDED);
  memcpy(&block, mirror, 4);
  memcpy(&count, mirror + 12, 2);
  EXPECT_EQ(count, 3);
  EXPECT_STREQ(block[2], "c.pbl");
  OB_FREE_MEMORY(c.ctx, block);
  c.ctx->libpath_mirror = nullptr;
}

TEST(ObLibList, CopyForANewRunContext) {
  Context c, other;
  c.set_liblist({"a.pbl", "b.pbl"});
  c.enter("w_r.win", "rec.pbl");
  ShList* copy = ob_copy_liblist(other.ctx, c.ctx->liblist);
  ShList* own = other.ctx->liblist;
  other.ctx->liblist = copy;
  EXPECT_EQ(other.nodes(), c.nodes());
  EXPECT_NE(other.node("a.pbl"), c.node("a.pbl"));
  EXPECT_EQ(SHLIST_GET_COUNT(other.node("rec.pbl")->groups), 0);
  ob_free_liblist(other.ctx, own, other.ctx->group_table);
}

TEST(ObLibList, ObjectNamesOfAClassOverTheListedLibraries) {
  kvtest::TempDir dir;
  Context c;
  std::string a = dir.file("a.pbl"), b = dir.file("b.pbl"), rec = dir.file("rec.pbl");
  grouptest::make_library(c.ctx, a, {"w_one.win", "w_one.srw", "f_x.fun"});
  grouptest::make_library(c.ctx, b, {"w_two.win", "s_p.str"});
  grouptest::make_library(c.ctx, rec, {"w_rec.win"});
  c.set_liblist({b, a});
  c.enter("w_rec.win", rec.c_str());  // recorded only: not listed
  uint16_t n = 0;
  char** block = OB_GET_OBJNAMES_OF_CLASS(c.ctx, 0x4055, &n);
  ASSERT_EQ(n, 2);
  EXPECT_STREQ(block[0], "w_two");
  EXPECT_STREQ(block[1], "w_one");
  OB_FREE_MEMORY(c.ctx, block);
}

}  // namespace
