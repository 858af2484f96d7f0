// A stored view's parse unloaded and loaded again at other page addresses:
// every pointer of the tree's records is corrected, so the tree reads the
// same (same dump, same text) while the old buffers are unreadable.
#include <gtest/gtest.h>

#include "engine/sql/tests/sql_fixture.h"
#include "engine/sql/tests/unparse_fixture.h"
#include "engine/storage/tests/movingpages.h"

namespace {

const MemPageSource moving_source = {sqlhost::take_buffer,    sqlhost::release_buffer, moving_new_page,
                                     moving_fix_page,         moving_release_changed,  moving_free_page};

class ParseReload : public sqltest::EngineTest {
 protected:
  void SetUp() override {
    sqltest::EngineTest::SetUp();
    moving = new MovingPages;
    mem_set_page_source(&moving_source);
  }
  void TearDown() override {
    sqltest::EngineTest::TearDown();
    moving_pages_end();
  }
};

TEST_F(ParseReload, AStoredViewsTreeReadsTheSameAtItsNewAddresses) {
  const char* texts[] = {
      "select k, v as w, count(*) from owner.good g, other where k > ? and v like 'a%' escape '!' "
      "group by k having sum(v) between 1 and 3 order by 1 desc",
      "select distinct max(name) from t where k in (select k from u where u.k = t.k) -- note\n"
      "and not exists (select * from w) union all select 'x' from z",
      "select cast(k as numeric(8,2)), if k is null then -1.5 else k endif from a cross join b "
      "left outer join c on a.k = c.k /* block */",
  };
  for (const char* text : texts) {
    sqltest::Parse p = sqltest::parse(text);
    ASSERT_TRUE(p.ok()) << text << ": " << p.argument;
    ASSERT_TRUE(ptree_relocatable(p.root)) << text;
    std::string dump = uptest::dump(p.root, true, true);
    std::string written = uptest::unparse(p.root, true);
    MemHeap* heap = mem_heap_of(p.root);
    size_t offset = (uint8_t*)p.root - (uint8_t*)heap;
    for (int round = 0; round < 2; round++) {
      uint8_t* before = (uint8_t*)heap;
      mem_heap_unload(&heap);
      mem_heap_load(&heap);
      EXPECT_NE((uint8_t*)heap, before);
      p.root = (StatementRecord*)((uint8_t*)heap + offset);
      EXPECT_EQ(mem_block_tag(p.root), PTREE_TAG_STATEMENT);
      EXPECT_EQ(uptest::dump(p.root, true, true), dump) << text;
      EXPECT_EQ(uptest::unparse(p.root, true), written) << text;
    }
  }
}

TEST_F(ParseReload, AParseWithACommentInAnUntypedBlockIsNotRelocatable) {
  sqltest::Parse p = sqltest::parse("select k from t -- " + std::string(300, 'c') + "\n");
  ASSERT_TRUE(p.ok()) << p.argument;
  EXPECT_FALSE(ptree_relocatable(p.root));
  sqltest::Parse q = sqltest::parse("select k from t -- short\n");
  ASSERT_TRUE(q.ok());
  EXPECT_TRUE(ptree_relocatable(q.root));
}

}  // namespace
