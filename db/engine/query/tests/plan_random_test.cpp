// Results never depend on the plan: random blocks over small random tables
// (NULLs, duplicates, several indexes, some of them unique or descending)
// give the rows a nested-loop model gives, as a multiset, with the indexes
// present and dropped and read forwards and backwards.
#include <algorithm>
#include <random>

#include "plan_fixture.h"

namespace {

using namespace plantest;

// Checks the engine against a plain in-memory evaluation of the same query. make_tables runs once
// and fills tables and data in parallel, so a table number indexes both the engine table and its
// copied rows. For each query a list of Cond goes two ways: model evaluates it over the cross
// product of the copied rows, and run turns it into condition items and fetches through the
// cursors. Both produce columns in the order of the used tables, and both results are sorted
// before comparison because row order may depend on the plan.
struct Cond {
  int kind;      // 0 column op constant, 1 column op column, 2 is null
  int t1, c1;    // table, column
  int t2, c2;    // the other column (kind 1)
  int value;     // the constant (kind 0)
  uint8_t op;    // 1 > 2 = 3 >= 4 < 5 <> 6 <=
  bool negated;  // NOT (...)
};

// SQL's three-valued comparison: -1 unknown, 0 false, 1 true.
int compare3(const Cell& a, const Cell& b, uint8_t op) {
  if (!a || !b) return -1;
  // The outcome becomes a single bit so that op works as a mask of accepted outcomes: 3 against 5
  // gives 4, which op 6 (<=) contains and op 1 (>) does not.
  uint8_t r = *a > *b ? 1 : *a == *b ? 2 : 4;
  return (r & op) ? 1 : 0;
}

class RandomPlans : public PlanTest {
 protected:
  // A fixed seed repeats the same tables and queries with a given standard library. An added or
  // removed pick call shifts every later draw.
  std::mt19937 rng{20261227};
  std::vector<TableDef*> tables;
  std::vector<std::vector<Row>> data;
  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); }

  void make_tables() {
    for (int ti = 0; ti < 3; ti++) {
      std::string name = "r" + std::to_string(ti);
      TableDef* t = table(name.c_str(), {{"a"}, {"b"}, {"c"}});
      std::vector<Row> rows;
      int n = pick(25);
      for (int i = 0; i < n; i++) {
        Row r;
        // About one cell in seven is NULL; the rest are 0 to 5, a range narrow enough to give
        // duplicates and to be hit by the constants, also 0 to 5.
        for (int k = 0; k < 3; k++) r.push_back(pick(7) == 0 ? N : Cell(pick(6)));
        rows.push_back(r);
        insert(t, r);
      }
      // Indexes over one or two columns; a unique one only when the data allow.
      int indexes = pick(3) + 1;
      for (int x = 0; x < indexes; x++) {
        const char* names[] = {"a", "b", "c"};
        // Adding 1 or 2 modulo 3 can never give first again: from 2 it gives 0 or 1.
        int first = pick(3), second = (first + 1 + pick(2)) % 3;
        bool two = pick(2) == 0;
        bool desc = pick(3) == 0;
        if (two) index(t, {names[first], names[second]}, 0, desc ? std::initializer_list<const char*>{names[second]}
                                                                  : std::initializer_list<const char*>{});
        else index(t, {names[first]}, 0, desc ? std::initializer_list<const char*>{names[first]}
                                              : std::initializer_list<const char*>{});
      }
      tables.push_back(t);
      data.push_back(rows);
    }
  }

  std::vector<Row> model(const std::vector<int>& used, const std::vector<Cond>& conds) {
    std::vector<Row> out;
    std::vector<size_t> at(used.size(), 0);
    // With an empty table the product has no rows, and the loop below would read row 0 of it.
    for (int u : used)
      if (data[u].empty()) return out;
    for (;;) {
      bool keep = true;
      for (const Cond& k : conds) {
        auto cell = [&](int t, int c) -> const Cell& {
          // Row positions in at follow used, not table numbers: with used {0, 2}, table 2 reads
          // at[1].
          size_t pos = std::find(used.begin(), used.end(), t) - used.begin();
          return data[t][at[pos]][c];
        };
        int r;
        if (k.kind == 2) r = cell(k.t1, k.c1) ? 0 : 1;
        else if (k.kind == 1) r = compare3(cell(k.t1, k.c1), cell(k.t2, k.c2), k.op);
        else r = compare3(cell(k.t1, k.c1), Cell(k.value), k.op);
        // NOT swaps 0 and 1 but leaves unknown (-1) alone, so a negated comparison with NULL still
        // rejects the row.
        if (k.negated && r >= 0) r = 1 - r;
        if (r != 1) keep = false;
      }
      if (keep) {
        Row row;
        for (size_t i = 0; i < used.size(); i++)
          for (const Cell& c : data[used[i]][at[i]]) row.push_back(c);
        out.push_back(row);
      }
      // Steps like an odometer with the first table fastest: a position reaching its table's size
      // returns to 0 and carries into the next. A carry out of the last table ends the walk.
      size_t i = 0;
      while (i < used.size() && ++at[i] == data[used[i]].size()) at[i++] = 0;
      if (i == used.size()) break;
    }
    return out;
  }

  std::vector<Row> run(const std::vector<int>& used, const std::vector<Cond>& conds, bool forward) {
    StatementContext* c = context();
    QueryBlock* b = c->current_block;
    std::vector<TableCursor*> cursors;
    for (int u : used) cursors.push_back(cursor(c, tables[u]));
    auto column_of = [&](int t, int col) {
      const char* names[] = {"a", "b", "c"};
      size_t pos = std::find(used.begin(), used.end(), t) - used.begin();
      return PlanTest::col(cursors[pos], names[col]);
    };
    ConditionItem* anchor = pred_root(b);
    for (const Cond& k : conds) {
      // Taken before the condition is added, so that the negation below is given the item list as
      // it stood without it.
      ConditionItem* before = b->items;
      if (k.kind == 2) pred_is_null(b, column_of(k.t1, k.c1));
      else if (k.kind == 1) pred_compare(b, column_of(k.t1, k.c1), column_of(k.t2, k.c2), k.op);
      else pred_compare(b, column_of(k.t1, k.c1), num(c, k.value), k.op);
      if (k.negated) pred_set_dependencies(b, nullptr, before, nullptr);
      (void)anchor;
    }
    for (size_t i = 0; i < used.size(); i++)
      for (const char* n : {"a", "b", "c"}) tcur_select_add(c, PlanTest::col(cursors[i], n));
    std::vector<Row> got = rows(c, forward);
    // Read only after rows has opened the block, because opening it chooses the indexes.
    for (TableCursor* t : cursors) indexed_scans += t->index != nullptr;
    return got;
  }
  int indexed_scans = 0;
};

TEST_F(RandomPlans, ResultsDoNotDependOnThePlan) {
  make_tables();
  size_t total = 0;
  for (int q = 0; q < 60; q++) {
    std::vector<int> used;
    int n = 1 + pick(3);
    // Takes a table by coin toss, or by force when just enough remain. For n = 2 with none taken
    // at t = 1, both 1 and 2 are forced, so used always has n tables in ascending order.
    for (int t = 0; t < 3 && (int)used.size() < n; t++)
      if (pick(2) || 3 - t == n - (int)used.size()) used.push_back(t);
    std::vector<Cond> conds;
    int m = pick(4);
    for (int i = 0; i < m; i++) {
      Cond k{};
      k.kind = pick(5) == 0 ? 2 : (used.size() > 1 && pick(2) ? 1 : 0);
      k.t1 = used[pick((int)used.size())];
      k.c1 = pick(3);
      k.t2 = used[pick((int)used.size())];
      k.c2 = pick(3);
      k.value = pick(6);
      // Draws 1 to 6, leaving out the masks 0 and 7, which would accept no outcome or all three.
      k.op = (uint8_t)(1 + pick(6));
      k.negated = k.kind != 2 && pick(4) == 0;
      conds.push_back(k);
    }
    std::vector<Row> want = model(used, conds);
    std::sort(want.begin(), want.end());
    total += want.size();
    for (bool forward : {true, false}) {
      std::vector<Row> got = run(used, conds, forward);
      std::sort(got.begin(), got.end());
      EXPECT_EQ(show(got), show(want)) << "query " << q << (forward ? " forward" : " backward");
    }
    // The same without indexes.
    std::vector<IndexDef*> saved;
    for (TableDef* t : tables) {
      saved.push_back(t->indexes);
      t->indexes = nullptr;
    }
    std::vector<Row> got = run(used, conds, true);
    std::sort(got.begin(), got.end());
    EXPECT_EQ(show(got), show(want)) << "query " << q << " without indexes";
    // Restored before the next query, which must again be planned with indexes.
    for (size_t i = 0; i < tables.size(); i++) tables[i]->indexes = saved[i];
  }
  // The generated set is not trivial: rows come back and indexes are used.
  EXPECT_GT(total, 100u);
  EXPECT_GT(indexed_scans, 5);
}

}  // namespace
