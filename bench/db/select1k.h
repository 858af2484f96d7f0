// The 1 KB SELECT that the front end's benchmarks read and write: 24 select
// items of one table, an alias and a quoted string, two tables and a WHERE
// clause of BETWEEN and LIKE predicates, ordered by two items.
#pragma once
#include <string>

namespace benchsql {

inline std::string select_1k() {
  std::string s = "select ";
  for (int i = 0; i < 24; i++) s += (i ? ", " : "") + std::string("t1.c") + std::to_string(i);
  s += ", t2.c1 + t2.c2 * 3 as total, 'text ''quoted''' as label from t1, t2 where t1.c0 = t2.c0";
  for (int i = 1; s.size() < 1000; i++)
    s += " and (t1.c" + std::to_string(i % 24) + " between " + std::to_string(i) + " and " +
         std::to_string(i * 7) + " or t2.c" + std::to_string(i % 3) + " like 'a%')";
  return s + " order by 1, 2 desc";
}

}  // namespace benchsql
