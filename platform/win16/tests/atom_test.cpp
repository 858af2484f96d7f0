/*
 * Checks the global atom table: names match without regard to case and are counted by reference,
 * while integer atoms are plain numbers without a count.
 */
#include <gtest/gtest.h>
#include <string>
#include "win16/atom.h"

TEST(GlobalAtom, CaseInsensitiveAndCounted) {
  ATOM a = GlobalAddAtom("Kv Shared Name");
  // String atoms start at 0xC000; lower values are integer atoms.
  ASSERT_GE(a, 0xC000);
  EXPECT_EQ(GlobalAddAtom("KV SHARED NAME"), a);
  EXPECT_EQ(GlobalFindAtom("kv shared name"), a);
  char buf[64];
  EXPECT_EQ(GlobalGetAtomName(a, buf, sizeof buf), 14u);
  EXPECT_STREQ(buf, "Kv Shared Name");  // the first spelling stays
  // A buffer of 5 holds four characters and the terminator, and the result leaves the terminator
  // out.
  EXPECT_EQ(GlobalGetAtomName(a, buf, 5), 4u);
  EXPECT_STREQ(buf, "Kv S");
  // Zero means success. The name was added twice, so it takes two deletions to remove it.
  EXPECT_EQ(GlobalDeleteAtom(a), 0);
  EXPECT_EQ(GlobalFindAtom("Kv Shared Name"), a);  // one reference left
  EXPECT_EQ(GlobalDeleteAtom(a), 0);
  EXPECT_EQ(GlobalFindAtom("Kv Shared Name"), 0);
  EXPECT_EQ(GlobalDeleteAtom(a), a);  // gone: refused
  EXPECT_EQ(GlobalGetAtomName(a, buf, sizeof buf), 0u);
}

TEST(GlobalAtom, IntegerAtomsAndBadNames) {
  EXPECT_EQ(GlobalAddAtom(MAKEINTATOM(1234)), 1234);
  EXPECT_EQ(GlobalAddAtom("#1234"), 1234);
  EXPECT_EQ(GlobalFindAtom("#77"), 77);
  // Succeeds although 77 was never added.
  EXPECT_EQ(GlobalDeleteAtom(77), 0);
  char buf[16];
  EXPECT_EQ(GlobalGetAtomName(1234, buf, sizeof buf), 5u);
  EXPECT_STREQ(buf, "#1234");
  EXPECT_EQ(GlobalAddAtom("#49152"), 0);  // 0xC000 is not an integer atom
  EXPECT_EQ(GlobalAddAtom(""), 0);
  EXPECT_EQ(GlobalAddAtom(nullptr), 0);
  EXPECT_EQ(GlobalAddAtom(std::string(256, 'x').c_str()), 0);
  // 255 characters is the longest name accepted.
  ATOM longest = GlobalAddAtom(std::string(255, 'y').c_str());
  EXPECT_NE(longest, 0);
  EXPECT_EQ(GlobalDeleteAtom(longest), 0);
}
