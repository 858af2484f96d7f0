// The crash trials' workload: a seeded series of transactions over a table
// with a unique and a plain index, generated from a model of the table alone
// (so the expected table after every committed prefix can be worked out
// without running the engine), and the engine side that carries a
// transaction out.
#pragma once
#include <stdint.h>

#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace trial {

struct RowVal {
  int32_t plain;
  std::string text;
  bool operator==(const RowVal& o) const { return plain == o.plain && text == o.text; }
};
using Table = std::map<int32_t, RowVal>;  // by unique key

// A child's report line "R key plain text" read into the table; false for any
// other line.
inline bool read_row_line(const std::string& line, Table& t) {
  if (line.rfind("R ", 0) != 0) return false;
  std::istringstream in(line.substr(2));
  int32_t k, v;
  std::string text;
  in >> k >> v;
  in.get();
  std::getline(in, text);
  t[k] = RowVal{v, text};
  return true;
}

struct Op {
  enum Kind { kInsert, kUpdate, kDelete, kMark, kToMark } kind;
  int32_t key = 0;
  int32_t new_key = -1;  // update: -1 keeps the key
  int32_t plain = -1;    // update: -1 keeps it
  std::string text;      // update: "" keeps it
};

struct Txn {
  uint32_t id;
  std::vector<Op> ops;
  bool commit;
  bool checkpoint_after;  // a checkpoint runs after this transaction
};

inline std::string text_of(std::mt19937& g, int len) {
  std::string s(static_cast<size_t>(len), 'a');
  for (auto& c : s) c = static_cast<char>('a' + g() % 26);
  return s;
}

// Applies a transaction's operations to a model (marks as the engine does).
inline void apply_txn(Table& t, const Txn& x) {
  std::vector<Table> marks;
  for (const Op& op : x.ops) {
    switch (op.kind) {
      case Op::kInsert: t[op.key] = RowVal{op.plain, op.text}; break;
      case Op::kDelete: t.erase(op.key); break;
      case Op::kUpdate: {
        RowVal v = t[op.key];
        if (op.plain >= 0) v.plain = op.plain;
        if (!op.text.empty()) v.text = op.text;
        int32_t k = op.new_key >= 0 ? op.new_key : op.key;
        t.erase(op.key);
        t[k] = v;
        break;
      }
      case Op::kMark: marks.push_back(t); break;
      case Op::kToMark: t = marks.back(); break;
    }
  }
}

// The transactions of a seed: large ones (beyond a 32-page cache), ones that
// only change rows in place after a checkpoint, rollbacks and rollbacks to a
// mark.
inline std::vector<Txn> workload(uint32_t seed, int count) {
  std::mt19937 g(seed);
  std::vector<Txn> out;
  Table model;
  int32_t next_key = 1;
  for (int n = 0; n < count; ++n) {
    Txn x{static_cast<uint32_t>(n + 1), {}, g() % 5 != 0, g() % 4 == 0};
    int shape = n == 2 ? 0 : n == 4 ? 1 : static_cast<int>(g() % 3) + 1;
    Table t = model;
    auto pick = [&]() -> int32_t {
      auto it = t.begin();
      std::advance(it, static_cast<long>(g() % t.size()));
      return it->first;
    };
    auto insert = [&]() {
      Op op{Op::kInsert};
      op.key = next_key++;
      op.plain = static_cast<int32_t>(g() % 10);
      op.text = text_of(g, 20 + static_cast<int>(g() % 80));
      x.ops.push_back(op);
      apply_txn(t, Txn{0, {op}, true, false});
    };
    if (shape == 0) {  // large: beyond the cache
      for (int i = 0; i < 260; ++i) insert();
    } else if (shape == 1 && !t.empty()) {  // in place: same-size texts, plain key changes
      for (int i = 0; i < 12; ++i) {
        Op op{Op::kUpdate};
        op.key = pick();
        op.plain = static_cast<int32_t>(g() % 10);
        op.text = text_of(g, static_cast<int>(t[op.key].text.size()));
        x.ops.push_back(op);
        apply_txn(t, Txn{0, {op}, true, false});
      }
    } else {
      int ops = 4 + static_cast<int>(g() % 20);
      bool marked = false;
      for (int i = 0; i < ops; ++i) {
        unsigned r = g() % 10;
        if (t.empty() || r < 4) {
          insert();
        } else if (r < 7) {
          Op op{Op::kUpdate};
          op.key = pick();
          if (g() % 3 == 0) op.new_key = next_key++;
          if (g() % 2) op.plain = static_cast<int32_t>(g() % 10);
          op.text = g() % 3 ? text_of(g, 10 + static_cast<int>(g() % 90)) : "";
          if (op.new_key < 0 && op.plain < 0 && op.text.empty()) op.plain = 1;
          x.ops.push_back(op);
          apply_txn(t, Txn{0, {op}, true, false});
        } else if (r < 9) {
          Op op{Op::kDelete};
          op.key = pick();
          x.ops.push_back(op);
          apply_txn(t, Txn{0, {op}, true, false});
        } else if (!marked) {
          marked = true;
          x.ops.push_back(Op{Op::kMark});
          // Some changes, then back to the mark.
          Table keep = t;
          insert();
          insert();
          x.ops.push_back(Op{Op::kToMark});
          t = keep;
        }
      }
    }
    if (x.commit) model = t;
    out.push_back(std::move(x));
  }
  return out;
}

// The model after the first `committed` committed transactions.
inline Table expected(const std::vector<Txn>& txns, size_t committed) {
  Table t;
  size_t done = 0;
  for (const Txn& x : txns) {
    if (done == committed) break;
    if (!x.commit) continue;
    apply_txn(t, x);
    ++done;
  }
  return t;
}

}  // namespace trial
