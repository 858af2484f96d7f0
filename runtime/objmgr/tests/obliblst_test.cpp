// The application's library list and the default application object.
#include "ob/obliblst.h"

#include <gtest/gtest.h>

#include "grouptest.h"
#include "ob/oblibsym.h"

namespace {

using grouptest::Context;
using Paths = std::vector<std::string>;

// Copies the names into strings before the block is freed. The count starts at 99 so that a call
// that leaves it unset cannot pass for an empty list.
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
  // Each node reads as its kind and path: 1 is the system library, 0 a listed one, and 2 one that
  // is merely recorded because a group was entered from it.
  EXPECT_EQ(c.nodes(), (Paths{"1:kvtypes.dll"}));
  uint16_t n = 99;
  char** block = OB_GET_LIBLIST(c.ctx, &n);
  EXPECT_NE(block, nullptr);  // kvtypes is never reported
  EXPECT_EQ(n, 0);
  OB_FREE_MEMORY(c.ctx, block);
  // An empty set leaves the list alone.
  c.set_liblist({"a.kvl"});
  OB_SET_LIBLIST(c.ctx, nullptr, 0);
  EXPECT_EQ(liblist_of(c.ctx), (Paths{"a.kvl"}));
}

TEST(ObLibList, ReorderKeepsNodesGroupsAndCaches) {
  Context c;
  c.set_liblist({"a.kvl", "b.kvl", "c.kvl"});
  // The node addresses are kept to show that a new order moves the existing nodes instead of
  // making new ones. Group entries point at their node, so replacing it would break them.
  ObLibNode *a = c.node("a.kvl"), *b = c.node("b.kvl"), *cc = c.node("c.kvl"), *t = c.node("kvtypes.dll");
  int16_t ga = c.enter("win_a.win", "a.kvl"), gc = c.enter("func_c.fun", "c.kvl");
  ObGroup* rec = c.entry(ga).group;
  b->name_cache = SHLIST_NEW(c.storage, c.ctx->perm_pool);
  // The full path finds the node c.kvl by its file name in other case, and the node keeps the path
  // it was made with.
  c.set_liblist({"C:\\apps\\C.KVL", "a.kvl", "b.kvl"});
  EXPECT_EQ(c.nodes(), (Paths{"1:kvtypes.dll", "0:c.kvl", "0:a.kvl", "0:b.kvl"}));
  EXPECT_EQ(liblist_of(c.ctx), (Paths{"c.kvl", "a.kvl", "b.kvl"}));
  EXPECT_EQ(c.node("kvtypes.dll"), t);
  EXPECT_EQ(c.node("a.kvl"), a);
  EXPECT_EQ(c.node("c.kvl"), cc);
  EXPECT_NE(static_cast<ShList*>(b->name_cache), nullptr);
  EXPECT_EQ(ob_find_group_id(c.ctx, "a.kvl", "win_a.win"), ga);
  EXPECT_EQ(ob_find_group_id(c.ctx, "c.kvl", "func_c.fun"), gc);
  EXPECT_EQ(c.entry(ga).group, rec);
  EXPECT_EQ(c.entry(ga).lib, a);
  // The mode change of a run without window updates drops the name caches.
  OB_SET_MODE(c.ctx, OB_MODE_NO_WINDOWS);
  EXPECT_EQ(static_cast<ShList*>(b->name_cache), nullptr);
}

TEST(ObLibList, LeavingLibrariesLoseTheirGroupsUnlessRecordedAndLocked) {
  Context c;
  c.set_liblist({"a.kvl", "b.kvl"});
  int16_t ga = c.enter("win_a.win", "a.kvl");
  int16_t gr = c.enter("win_r.win", "rec.kvl", OB_LOCK_READ);  // recorded: not on the list
  int16_t gu = c.enter("win_u.win", "free.kvl");               // recorded, unlocked
  int16_t gl = c.enter("win_l.win", "a2.kvl", OB_LOCK_WRITE);
  // b.kvl leaves the list and free.kvl goes because its group is unlocked, while the read lock on
  // win_r.win keeps rec.kvl.
  c.set_liblist({"a.kvl", "a2.kvl"});  // a2 listed now: kind 0; free.kvl goes
  EXPECT_EQ(c.nodes(), (Paths{"1:kvtypes.dll", "0:a.kvl", "0:a2.kvl", "2:rec.kvl"}));
  EXPECT_EQ(c.entry(gu).name, nullptr);
  // a2.kvl became a listed library in the previous call, so the write lock on its group no longer
  // saves it; a lock holds just a recorded library.
  c.set_liblist({"b.kvl"});
  EXPECT_EQ(c.nodes(), (Paths{"1:kvtypes.dll", "0:b.kvl", "2:rec.kvl"}));
  EXPECT_EQ(liblist_of(c.ctx), (Paths{"b.kvl", "rec.kvl"}));
  for (int16_t dropped : {ga, gu, gl}) {
    EXPECT_EQ(c.entry(dropped).name, nullptr) << dropped;
    EXPECT_EQ(c.entry(dropped).group, nullptr);
    EXPECT_EQ(c.entry(dropped).lib, nullptr);
    EXPECT_EQ(c.entry(dropped).lock, OB_LOCK_NONE);
  }
  EXPECT_STREQ(c.entry(gr).name, "win_r.win");
  EXPECT_EQ(ob_find_group_id(c.ctx, "rec.kvl", "win_r.win"), gr);
}

TEST(ObLibList, FindByPathOrFileName) {
  Context c;
  // A node stored without a directory matches the file-name part of a path, but one stored with a
  // full path matches only the whole path. Case is ignored in both.
  c.set_liblist({"lib.kvl", "D:\\work\\full.kvl"});
  ObLibNode* bare = c.node("lib.kvl");
  ObLibNode* full = c.node("D:\\work\\full.kvl");
  ASSERT_NE(bare, nullptr);
  ASSERT_NE(full, nullptr);
  struct { const char* path; ObLibNode* want; } cases[] = {
      {"C:\\APPS\\LIB.KVL", bare},   // file-name part in other case
      {"LIB.kvl", bare},
      {"d:\\WORK\\FULL.KVL", full},  // whole path in other case
      {"full.kvl", nullptr},          // a bare name never finds a full path
      {"C:\\other\\full.kvl", nullptr}};
  for (auto& t : cases) EXPECT_EQ(c.node(t.path), t.want) << t.path;
  EXPECT_EQ(ob_find_lib_node(c.ctx, nullptr, c.ctx->liblist), nullptr);
}

TEST(ObLibList, DefaultApplicationAndPathMirror) {
  Context c;
  OB_SET_DEFAULT_APPL(c.ctx, "old.kvl", "x");
  OB_SET_DEFAULT_APPL(c.ctx, "C:\\apps\\main.kvl", "win_main01");
  // The second call replaces the first, and .apl is appended to the object name: 10 characters and
  // 4 make 14.
  EXPECT_STREQ(c.ctx->appl_name, "win_main01.apl");
  EXPECT_EQ(strlen(c.ctx->appl_name), 14u);
  EXPECT_STREQ(c.ctx->appl_library, "C:\\apps\\main.kvl");

  // The owner's record: the path block in the first field, its count in the
  // seventh word; every new node refreshes both.
  uint8_t mirror[14] = {};
  // The count is the seventh 16-bit word, at byte 12, which makes the record 14 bytes long. memcpy
  // reads the fields because a byte array promises no alignment for them.
  c.ctx->libpath_mirror = mirror;
  c.set_liblist({"a.kvl", "b.kvl"});
  char** block;
  memcpy(&block, mirror, 4);
  uint16_t count;
  memcpy(&count, mirror + 12, 2);
  ASSERT_EQ(count, 2);
  EXPECT_STREQ(block[0], "a.kvl");
  EXPECT_STREQ(block[1], "b.kvl");
  ob_new_lib_node(c.ctx, c.ctx->liblist, "c.kvl", OB_LIB_RECORDED);
  memcpy(&block, mirror, 4);
  memcpy(&count, mirror + 12, 2);
  EXPECT_EQ(count, 3);
  EXPECT_STREQ(block[2], "c.kvl");
  OB_FREE_MEMORY(c.ctx, block);
  // The record is a local that goes before the context does, so the context must let go of it.
  c.ctx->libpath_mirror = nullptr;
}

TEST(ObLibList, CopyForANewRunContext) {
  Context c, other;
  c.set_liblist({"a.kvl", "b.kvl"});
  c.enter("win_r.win", "rec.kvl");
  ShList* copy = ob_copy_liblist(other.ctx, c.ctx->liblist);
  ShList* own = other.ctx->liblist;
  // The copy takes the place of the context's own list so that the helpers read it. The list taken
  // out is freed by hand below, as the context no longer reaches it.
  other.ctx->liblist = copy;
  EXPECT_EQ(other.nodes(), c.nodes());
  EXPECT_NE(other.node("a.kvl"), c.node("a.kvl"));
  // Nodes are copied without their groups: rec.kvl has one in the source list and none here.
  EXPECT_EQ(SHLIST_GET_COUNT(other.node("rec.kvl")->groups), 0);
  ob_free_liblist(other.ctx, own, other.ctx->group_table);
}

TEST(ObLibList, ObjectNamesOfAClassOverTheListedLibraries) {
  kvtest::TempDir dir;
  Context c;
  std::string a = dir.file("a.kvl"), b = dir.file("b.kvl"), rec = dir.file("rec.kvl");
  grouptest::make_library(c.ctx, a, {"win_one.win", "win_one.srw", "func_x.fun"});
  grouptest::make_library(c.ctx, b, {"win_two.win", "rec_p.str"});
  grouptest::make_library(c.ctx, rec, {"win_rec.win"});
  // Names come back in list order, so win_two from b precedes win_one from a. They lose their
  // extension, and win_one.srw adds no second win_one.
  c.set_liblist({b, a});
  c.enter("win_rec.win", rec.c_str());  // recorded only: not listed
  uint16_t n = 0;
  char** block = OB_GET_OBJNAMES_OF_CLASS(c.ctx, 0x4055, &n);
  ASSERT_EQ(n, 2);
  EXPECT_STREQ(block[0], "win_two");
  EXPECT_STREQ(block[1], "win_one");
  OB_FREE_MEMORY(c.ctx, block);
}

}  // namespace
