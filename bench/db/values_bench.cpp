// Decimal arithmetic and date formatting, beside the same operations in
// Python (decimal at the same precision, strftime), a child process that
// runs each round on request so that the rounds alternate.
#include <stdio.h>
#include <stdlib.h>

#include <chrono>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "benchtable.h"

#include "engine/values/calendar.h"
#include "engine/values/decimals.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

constexpr int kOps = 200000;  // a round

// A side doing kOps operations.
template <typename F>
benchtable::Side ops(F f) {
  return [f](std::string& r) mutable {
    auto start = Clock::now();
    for (int i = 0; i < kOps; i++) f(i);
    double seconds = seconds_since(start);
    r = "operations " + std::to_string(kOps);
    return seconds;
  };
}

const char* const kNumbers[] = {"12345.678901", "-0.000123456", "98765432109876.5", "3.14159265358979",
                                "-271828.1828", "1e-10",        "42",               "-7777777.7"};

// The Python side: a child that answers "OP N" on its input with the
// seconds N operations of OP took (it stays up for all the rounds).
const char* kPython = R"PY(
import decimal, sys, time
decimal.getcontext().prec = 32
numbers = [decimal.Decimal(x) for x in ["12345.678901", "-0.000123456", "98765432109876.5",
           "3.14159265358979", "-271828.1828", "1e-10", "42", "-7777777.7"]]
stamp = time.strptime("1995-03-05 14:07:09", "%Y-%m-%d %H:%M:%S")
work = [lambda i: numbers[i & 7] + numbers[(i + 3) & 7],
        lambda i: numbers[i & 7] * numbers[(i + 3) & 7],
        lambda i: numbers[i & 7] / numbers[(i + 3) & 7],
        lambda i: time.strftime("%m/%d/%Y %H:%M:%S", stamp)]
for line in sys.stdin:
    op, n = (int(x) for x in line.split())
    f = work[op]
    start = time.perf_counter()
    for i in range(n):
        f(i)
    print(time.perf_counter() - start, flush=True)
)PY";

}  // namespace

int main() {
  dec_set_precision(30);  // 16 base-100 digits, about the 32 decimal digits given to Python
  std::vector<std::vector<uint8_t>> d;
  for (const char* t : kNumbers) {
    uint8_t b[DEC_MAX_BYTES];
    dec_parse(t, 0, b);
    d.emplace_back(b, b + dec_length(b));
  }
  uint8_t r[DEC_MAX_BYTES];
  volatile uint8_t sink = 0;
  DateParts p = {};
  p.year = 1995;
  p.month = 2;
  p.day = 5;
  p.hour = 14;
  p.minute = 7;
  p.second = 9;
  Timestamp t;
  dt_timestamp_from_parts(&p, &t);
  char text[64];
  std::vector<benchtable::Side> ours = {
      ops([&](int i) {
        dec_add(r, d[i & 7].data(), d[(i + 3) & 7].data());
        sink = sink + r[0];
      }),
      ops([&](int i) {
        dec_multiply(r, d[i & 7].data(), d[(i + 3) & 7].data());
        sink = sink + r[0];
      }),
      ops([&](int i) {
        dec_divide(r, d[i & 7].data(), d[(i + 3) & 7].data());
        sink = sink + r[0];
      }),
      ops([&](int i) {
        Timestamp u = {t.minutes + (uint32_t)(i & 1023), t.micro};
        dt_format(&u, "MM/DD/YYYY HH:NN:SS.SSS", text, sizeof text);
        sink = sink + (uint8_t)text[0];
      })};

  // Python in a child process, fed one request a round through a pipe pair.
  int to_child[2], from_child[2];
  FILE *req = nullptr, *ans = nullptr;
  pid_t child = -1;
  if (pipe(to_child) == 0 && pipe(from_child) == 0) {
    child = fork();
    if (child == 0) {
      dup2(to_child[0], 0);
      dup2(from_child[1], 1);
      close(to_child[1]);
      close(from_child[0]);
      execlp("python3", "python3", "-c", kPython, (char*)nullptr);
      _exit(127);
    }
    close(to_child[0]);
    close(from_child[1]);
    req = fdopen(to_child[1], "w");
    ans = fdopen(from_child[0], "r");
  }
  auto python = [&](int op) -> benchtable::Side {
    return [&, op](std::string& res) {
      double seconds = -1;
      res = "operations " + std::to_string(kOps);
      if (!req || fprintf(req, "%d %d\n", op, kOps) < 0 || fflush(req) != 0 || fscanf(ans, "%lf", &seconds) != 1) {
        res = "python3 did not answer";
        return -1.0;
      }
      return seconds;
    };
  };
  bool have_python = false;
  if (req) {
    std::string probe;
    have_python = python(0)(probe) >= 0;
  }
  printf("decimal arithmetic and date formatting, %d operations a round\n", kOps);
  benchtable::head();
  const char* names[] = {"decimal add", "decimal multiply", "decimal divide", "date formatting"};
  for (int i = 0; i < 4; i++) {
    if (have_python)
      benchtable::compare(names[i], kOps, ours[i], "Python 3 (decimal, strftime)", python(i));
    else
      benchtable::alone(names[i], kOps, ours[i], "peer missing: python3");
  }
  if (req) fclose(req);
  if (ans) fclose(ans);
  if (child > 0) waitpid(child, nullptr, 0);
  return benchtable::status();
}
