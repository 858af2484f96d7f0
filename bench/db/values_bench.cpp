// Decimal arithmetic and date formatting per second, beside the same
// operations in Python (decimal at the same precision, strftime) run by this
// benchmark in the same run.
#include <stdio.h>
#include <stdlib.h>

#include <chrono>
#include <string>
#include <vector>

#include "engine/query/calendar.h"
#include "engine/query/decimals.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// Runs f for about half a second; returns operations per second.
template <typename F>
double rate(F&& f) {
  long n = 0;
  auto start = Clock::now();
  double elapsed;
  do {
    for (int i = 0; i < 1000; i++) f(i);
    n += 1000;
  } while ((elapsed = seconds_since(start)) < 0.5);
  return n / elapsed;
}

const char* const kNumbers[] = {"12345.678901", "-0.000123456", "98765432109876.5", "3.14159265358979",
                                "-271828.1828", "1e-10",        "42",               "-7777777.7"};

const char* kPython = R"PY(
import decimal, time
decimal.getcontext().prec = 32
numbers = [decimal.Decimal(x) for x in ["12345.678901", "-0.000123456", "98765432109876.5",
           "3.14159265358979", "-271828.1828", "1e-10", "42", "-7777777.7"]]
def rate(f):
    n, start = 0, time.perf_counter()
    while True:
        for i in range(1000):
            f(i)
        n += 1000
        elapsed = time.perf_counter() - start
        if elapsed >= 0.5:
            return n / elapsed
stamp = time.strptime("1995-03-05 14:07:09", "%Y-%m-%d %H:%M:%S")
print(rate(lambda i: numbers[i & 7] + numbers[(i + 3) & 7]))
print(rate(lambda i: numbers[i & 7] * numbers[(i + 3) & 7]))
print(rate(lambda i: numbers[i & 7] / numbers[(i + 3) & 7]))
print(rate(lambda i: time.strftime("%m/%d/%Y %H:%M:%S", stamp)))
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
  double add = rate([&](int i) {
    dec_add(r, d[i & 7].data(), d[(i + 3) & 7].data());
    sink = sink + r[0];
  });
  double mul = rate([&](int i) {
    dec_multiply(r, d[i & 7].data(), d[(i + 3) & 7].data());
    sink = sink + r[0];
  });
  double div = rate([&](int i) {
    dec_divide(r, d[i & 7].data(), d[(i + 3) & 7].data());
    sink = sink + r[0];
  });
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
  double fmt = rate([&](int i) {
    Timestamp u = {t.minutes + (uint32_t)(i & 1023), t.micro};
    dt_format(&u, "MM/DD/YYYY HH:NN:SS.SSS", text, sizeof text);
    sink = sink + (uint8_t)text[0];
  });

  double py[4] = {0, 0, 0, 0};
  std::string command = "python3 -c '" + std::string(kPython) + "'";
  FILE* f = popen(command.c_str(), "r");
  bool have_python = f && fscanf(f, "%lf %lf %lf %lf", &py[0], &py[1], &py[2], &py[3]) == 4;
  if (f) pclose(f);

  printf("%-28s %14s %14s %8s\n", "operation", "engine/s", "python/s", "ratio");
  const char* names[] = {"decimal add", "decimal multiply", "decimal divide", "date formatting"};
  double ours[] = {add, mul, div, fmt};
  for (int i = 0; i < 4; i++) {
    if (have_python)
      printf("%-28s %14.0f %14.0f %8.2f\n", names[i], ours[i], py[i], ours[i] / py[i]);
    else
      printf("%-28s %14.0f %14s %8s\n", names[i], ours[i], "-", "-");
  }
  return 0;
}
