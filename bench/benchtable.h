// One row of the benchmark table: our side and a peer doing the same work on
// the same data, run in alternating rounds in one process (our side first in
// even rounds, the peer first in odd ones, so both see the same load).  Each
// side times only its own work and hands back the result it computed; the row
// holds the median time of one operation on each side, the ratio ours / peer
// of every round (min / median / max) and the result, which both sides must
// agree on.  Rows start with "| " so that scripts/bench can gather them into
// one table; everything else a program prints is commentary.
//
// KV_BENCH_ROUNDS in the environment sets the number of rounds (at least 5).
#pragma once
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace benchtable {

using Clock = std::chrono::steady_clock;

inline double seconds_since(Clock::time_point t0) {
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

// A side of a row: runs its work once, writes what it computed into `result`
// and answers the seconds the work took.
using Side = std::function<double(std::string& result)>;

inline int& failures() {
  static int n = 0;
  return n;
}

inline int rounds() {
  const char* e = getenv("KV_BENCH_ROUNDS");
  int n = e ? atoi(e) : 5;
  return n < 5 ? 5 : n;
}

// "81.2 ns", "3.40 us", "12.1 ms", "1.20 s".
inline std::string per_op(double seconds) {
  char text[32];
  if (seconds < 1e-6) snprintf(text, sizeof text, "%.1f ns", seconds * 1e9);
  else if (seconds < 1e-3) snprintf(text, sizeof text, "%.2f us", seconds * 1e6);
  else if (seconds < 1) snprintf(text, sizeof text, "%.2f ms", seconds * 1e3);
  else snprintf(text, sizeof text, "%.2f s", seconds);
  return text;
}

inline double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// A ratio with two decimals, or four where two would print zero.
inline std::string ratio(double r) {
  char text[32];
  snprintf(text, sizeof text, r < 0.1 ? "%.4f" : "%.2f", r);
  return text;
}

inline void head() {
  printf("| measurement | ours | peer | ratio ours / peer, min / median / max | result |\n");
  printf("|---|---|---|---|---|\n");
}

// A row filled round by round, for benchmarks whose one round yields several
// measurements (add each round's times, then print).
struct Row {
  std::string measurement, peer_name;
  double ops;
  std::vector<double> a, b, r;
  std::string result, failure;
  Row(std::string m, double n, std::string peer) : measurement(std::move(m)), peer_name(std::move(peer)), ops(n) {}
  // One round: our seconds and result, the peer's.
  void add(double ta, const std::string& x, double tb, const std::string& y) {
    if (!failure.empty()) return;
    if (ta < 0 || tb < 0) {
      failure = ta < 0 ? "our side failed: " + x : "the peer failed: " + y;
      return;
    }
    if (x != y) {
      failure = "results differ: ours " + x + ", peer " + y;
      return;
    }
    result = x;
    a.push_back(ta / ops);
    b.push_back(tb / ops);
    r.push_back(ta / tb);
  }
  void print() const {
    if (!failure.empty() || a.empty()) {
      ++failures();
      printf("| %s | | %s | | FAILED: %s |\n", measurement.c_str(), peer_name.c_str(),
             failure.empty() ? "no round ran" : failure.c_str());
    } else {
      auto [lo, hi] = std::minmax_element(r.begin(), r.end());
      printf("| %s | %s | %s %s | %s / %s / %s | %s |\n", measurement.c_str(), per_op(median(a)).c_str(),
             peer_name.c_str(), per_op(median(b)).c_str(), ratio(*lo).c_str(), ratio(median(r)).c_str(),
             ratio(*hi).c_str(), result.c_str());
    }
    fflush(stdout);
  }
};

// Round i of two sides that each hand back a record of their round: our
// side first in even rounds, the peer first in odd ones.
template <class R, class FA, class FB>
void alternate(int i, R& ours_out, R& peer_out, FA ours, FB peer) {
  if (i % 2 == 0) {
    ours_out = ours();
    peer_out = peer();
  } else {
    peer_out = peer();
    ours_out = ours();
  }
}

// Our side against a peer: `ops` operations a round on each side.
inline void compare(const std::string& measurement, double ops, const Side& ours, const std::string& peer_name,
                    const Side& peer) {
  Row row(measurement, ops, peer_name);
  for (int i = 0, n = rounds(); i < n && row.failure.empty(); ++i) {
    std::string x, y;
    double ta, tb;
    if (i % 2 == 0) {
      ta = ours(x);
      tb = peer(y);
    } else {
      tb = peer(y);
      ta = ours(x);
    }
    row.add(ta, x, tb, y);
  }
  row.print();
}

// Our side alone, where no peer does the same work (`why` says so).
inline void alone(const std::string& measurement, double ops, const Side& ours, const std::string& why) {
  int n = rounds();
  std::vector<double> a;
  std::string result;
  for (int i = 0; i < n; ++i) {
    double t = ours(result);
    if (t < 0) {
      ++failures();
      printf("| %s | | %s | | FAILED: %s |\n", measurement.c_str(), why.c_str(), result.c_str());
      fflush(stdout);
      return;
    }
    a.push_back(t / ops);
  }
  auto [lo, hi] = std::minmax_element(a.begin(), a.end());
  printf("| %s | %s (%s .. %s) | %s | | %s |\n", measurement.c_str(), per_op(median(a)).c_str(),
         per_op(*lo).c_str(), per_op(*hi).c_str(), why.c_str(), result.c_str());
  fflush(stdout);
}

// Our side alone from rounds already run (a benchmark whose one round yields
// several measurements): each round's seconds and result.
inline void alone_rounds(const std::string& measurement, double ops, const std::vector<double>& seconds,
                         const std::vector<std::string>& results, const std::string& why) {
  size_t at = 0;
  alone(measurement, ops, [&](std::string& r) {
    r = results[at % results.size()];
    return seconds[at++ % seconds.size()];
  }, why);
}

// A side that runs body(i) for i = 0 .. n - 1, where both sides' result is
// only the count of operations done ("cycles n").
template <class F>
Side loop(uint32_t n, F body) {
  return [n, body](std::string& result) {
    Clock::time_point t0 = Clock::now();
    for (uint32_t i = 0; i < n; ++i) body(i);
    double t = seconds_since(t0);
    result = "cycles " + std::to_string(n);
    return t;
  };
}

// The status a benchmark program ends with: 1 when a row failed.
inline int status() { return failures() ? 1 : 0; }

inline std::string number(long long n) { return std::to_string(n); }

}  // namespace benchtable
