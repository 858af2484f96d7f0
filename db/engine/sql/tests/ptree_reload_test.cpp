// A stored view's parse unloaded and loaded again at other page addresses:
// every pointer of the tree's records is corrected, so the tree reads the
// same (same dump, same text) while the old buffers are unreadable.
#include <gtest/gtest.h>

#include "engine/sql/tests/sql_fixture.h"
#include "engine/sql/tests/unparse_fixture.h"
#include "engine/storage/tests/movingpages.h"

namespace {

// Checks that a parsed statement survives a move in memory. The fixture installs a page source
// that takes its page functions from the moving-pages helper, so a heap loaded again is expected
// at another address. Each text is parsed and checked with ptree_relocatable, then handed to
// reload_twice, which unloads and reloads the parse's heap and compares dumps, and for queries the
// written text too, with those taken beforehand. A last test shows a statement that parses but
// must not be treated as relocatable.
const MemPageSource moving_source = {sqlhost::take_buffer,    sqlhost::release_buffer, moving_new_page,
                                     moving_fix_page,         moving_release_changed,  moving_free_page};

class ParseReload : public sqltest::EngineTest {
 protected:
  // The source is switched after the base set-up and before any test body runs, so every heap page
  // a test's parse takes comes from the moving source.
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

// The parse unloaded and loaded again twice, each time at new addresses:
// its dump (and, when asked, its text) stays the same.
void reload_twice(sqltest::Parse& p, const char* text, bool written_too) {
  // Both expectations are copied into strings before the first unload, since nothing may be read
  // through the old root afterwards. Without written_too the text stays empty and is never
  // compared.
  std::string dump = uptest::dump(p.root, true, true);
  std::string written = written_too ? uptest::unparse(p.root, true) : "";
  MemHeap* heap = mem_heap_of(p.root);
  // The root is found again by its distance from the heap header. This relies on the two keeping
  // that distance across a reload, as they do when they move together.
  size_t offset = (uint8_t*)p.root - (uint8_t*)heap;
  // The second round starts from pointers that the first has already corrected, so it also shows
  // that a corrected tree can be unloaded and corrected again.
  for (int round = 0; round < 2; round++) {
    // mem_heap_load overwrites heap with the new address, so the old one is kept here. It is only
    // compared, never read through.
    uint8_t* before = (uint8_t*)heap;
    mem_heap_unload(&heap);
    mem_heap_load(&heap);
    EXPECT_NE((uint8_t*)heap, before);
    // The new address must go back into the Parse itself: its destructor finds the heap to destroy
    // through root, and a stale root would lead it to the old buffer.
    p.root = (StatementRecord*)((uint8_t*)heap + offset);
    EXPECT_EQ(mem_block_tag(p.root), PTREE_TAG_STATEMENT);
    EXPECT_EQ(uptest::dump(p.root, true, true), dump) << text;
    if (written_too) {
      EXPECT_EQ(uptest::unparse(p.root, true), written) << text;
    }
  }
}

// Plain queries, covering subqueries, a union, joins and both comment styles. Unparsing can write
// them, so their text is compared as well as their dump.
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
    // Relocatability is a precondition of the reload, so a failure here ends the test before any
    // page moves.
    ASSERT_TRUE(ptree_relocatable(p.root)) << text;
    reload_twice(p, text, true);
  }
}

// A stored procedure's or trigger's body, and the statement records it can
// hold: every record of the tree has a tag whose layout names its pointers,
// so the whole tree reads the same after two reloads at new addresses (an
// uncorrected pointer would read an unreadable old buffer).
TEST_F(ParseReload, BodiesAndStatementRecordsReadTheSameAtTheirNewAddresses) {
  const char* texts[] = {
      "create procedure owner.p(in a integer default 1, out b char(4), inout c numeric(6,2), sqlstate)\n"
      "result (x integer, y char(3)) on exception resume\n"
      "whole: begin atomic\n"
      "  declare v integer;\n"
      "  declare rows scroll cursor for select k, w from t where k > a order by 1;\n"
      "  declare called cursor for call q(1, v);\n"
      "  declare byname cursor using v;\n"
      "  declare oops exception for sqlstate '23W01';\n"
      "  set v = a + 1;\n"
      "  if v > 1 then set b = 'one' elseif v > 2 then set b = 'two' else set b = 'more' end if;\n"
      "  again: while v < 10 loop set v = v + 1; if v = 5 then leave again end if; continue again end loop again;\n"
      "  loop set v = v - 1 end loop;\n"
      "  case v when 1 then set c = 1 when null then set c = 2 else set c = 3 end case;\n"
      "  open rows with hold isolation level 1;\n"
      "  fetch next rows into v, b for update;\n"
      "  fetch absolute v + 1 rows into v;\n"
      "  close rows;\n"
      "  walk: for f as each cursor for select k from t do insert into log values (f.k) end for walk;\n"
      "  call q(a = 1, v);\n"
      "  v = call q(2);\n"
      "  insert into log (n, what) select k, 'x' from t order by 1;\n"
      "  update t set x = 1, y = 2 where k = v;\n"
      "  delete from t where k = v;\n"
      "  lock table t in share mode;\n"
      "  savepoint s1; release savepoint s1; rollback to savepoint s1; commit work; rollback work;\n"
      "  execute something; signal oops; resignal; resignal oops; result cursor rows; resume rows;\n"
      "  message 'note', v;\n"
      "  begin declare w integer; set w = v end;\n"
      "  return v\n"
      "exception\n"
      "  when oops, other then set v = 0\n"
      "  when others then resignal\n"
      "end whole",
      "create trigger owner.tr before update of x, w order 2 on t referencing old as was new as now\n"
      "for each row when (now.x > was.x) begin set now.w = was.w + 1; insert into log values (now.k, 'changed') end",
      "create trigger gone after delete on t referencing old as lost for each statement\n"
      "begin insert into log select k, 'gone' from lost end",
      "declare local temporary table tt (a int not null primary key, b char(3) default 'x' unique,\n"
      "c int references other (k) on delete cascade, check (a > 0),\n"
      "foreign key role (a, c) references third (p, q) on update set null) on commit preserve rows",
      "create view vv (a, b) as select k, w from t where k > 1 with check option",
      "set temporary option owner.blocking = 'on'",
      "create variable total numeric(10, 2)",
      "validate table owner.t",
      "grant connect to someone identified by secret",
      "grant execute on owner.p to someone, other",
      "revoke resource from someone",
      "load table t from 'rows.txt' format 'ascii' delimited by ',' quotes on",
  };
  for (const char* text : texts) {
    sqltest::Parse p = sqltest::parse(text);
    // On failure the message shows the text only up to the error position, so the end of the
    // printed part marks where a long body stopped parsing.
    ASSERT_TRUE(p.ok()) << std::string(text).substr(0, p.position) << " <- " << p.argument;
    ASSERT_TRUE(ptree_relocatable(p.root)) << text;
    // These statements are compared by dump alone, because the unparser does not write all of
    // them: for a create view it raises an error.
    reload_twice(p, text, false);
  }
}

// Both statements are the same query and both parse; only the length of the trailing comment
// differs. The 300-character one makes the whole tree unfit for relocation, the short one does
// not, so callers must ask ptree_relocatable even after a successful parse.
TEST_F(ParseReload, AParseWithACommentInAnUntypedBlockIsNotRelocatable) {
  sqltest::Parse p = sqltest::parse("select k from t -- " + std::string(300, 'c') + "\n");
  ASSERT_TRUE(p.ok()) << p.argument;
  EXPECT_FALSE(ptree_relocatable(p.root));
  sqltest::Parse q = sqltest::parse("select k from t -- short\n");
  ASSERT_TRUE(q.ok());
  EXPECT_TRUE(ptree_relocatable(q.root));
}

}  // namespace
