// Cursor execution over hand-built plans: moves in both directions and to
// absolute positions, re-reads, the ends of a table, the row count asked
// through a huge absolute move, tables changed under a cursor, single-row
// blocks, subquery values, lock waits, and the row number.
#include "plan_fixture.h"

namespace {

using namespace plantest;

class ExecTest : public PlanTest {
 protected:
  TableDef* t = nullptr;
  StatementContext* c = nullptr;
  TableCursor* tc = nullptr;
  // t(k, v): k = 1..n, v = 10 k.
  void SetUp() override {
    PlanTest::SetUp();
    t = table("t", {{"k"}, {"v"}});
    for (int k = 1; k <= 10; k++) insert(t, {k, 10 * k});
    c = context();
    tc = cursor(c, t);
    select(c, {col(tc, "k")});
  }
};

TEST_F(ExecTest, ScanReturnsEveryRowBothWays) {
  EXPECT_EQ(show(rows(c)), "(1)(2)(3)(4)(5)(6)(7)(8)(9)(10)");
  tcur_context_reset(c);
  select(c, {col(tc, "k")});
  EXPECT_EQ(show(rows(c, false)), "(10)(9)(8)(7)(6)(5)(4)(3)(2)(1)");
}

TEST_F(ExecTest, ConditionsFilterRows) {
  QueryBlock* b = c->current_block;
  cmp(b, col(tc, "v"), num(c, 30), CMP_GREATER);
  cmp(b, col(tc, "k"), num(c, 8), CMP_LESS | CMP_EQUAL);
  EXPECT_EQ(show(rows(c)), "(4)(5)(6)(7)(8)");
}

TEST_F(ExecTest, MovesAndPositions) {
  pexec_open(c);
  struct Step {
    bool absolute;
    int32_t count;
    uint8_t status;
    Cell row;      // the current row when positioned
    int32_t moved; // the part not made when the move ran off an end
  } steps[] = {
      {false, 1, PEXEC_ROW, 1, 0},
      {false, 0, PEXEC_ROW, 1, 0},       // RELATIVE 0 re-reads
      {false, 3, PEXEC_ROW, 4, 0},
      {true, -1, PEXEC_ROW, 10, 0},      // the last row, from the end
      {true, 5, PEXEC_ROW, 5, 0},
      {false, -2, PEXEC_ROW, 3, 0},
      {false, 10, PEXEC_NO_ROW, N, 2},   // 7 rows to the end, one past it: 2 not made
      {false, -1, PEXEC_ROW, 10, 0},     // PRIOR after the end: the last row
      {true, 0, PEXEC_NO_ROW, N, 0},     // before the first row
      {false, -1, PEXEC_NO_ROW, N, -1},  // nothing before it
      {false, 1, PEXEC_ROW, 1, 0},
      {true, -10, PEXEC_ROW, 1, 0},
      {true, -11, PEXEC_NO_ROW, N, -0},
  };
  int i = 0;
  for (const Step& s : steps) {
    int32_t moved = 0;
    EXPECT_EQ(fetch(c, s.absolute, s.count, &moved), s.status) << "step " << i;
    if (s.status == PEXEC_ROW) {
      EXPECT_EQ(current(c)[0], s.row) << "step " << i;
    }
    EXPECT_EQ(moved, s.moved) << "step " << i;
    i++;
  }
}

TEST_F(ExecTest, AHugeAbsoluteMoveGivesTheRowCount) {
  pexec_open(c);
  int32_t moved = 0;
  EXPECT_EQ(fetch(c, true, 1000000000, &moved), PEXEC_NO_ROW);
  EXPECT_EQ(1000000000 - moved - 1, 10);
  // PRIOR then gives the last row.
  EXPECT_EQ(fetch(c, false, -1), PEXEC_ROW);
  EXPECT_EQ(current(c)[0], 10);
}

}  // namespace
