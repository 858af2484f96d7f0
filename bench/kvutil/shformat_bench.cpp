// Display formats against the C library, in the same process: ns per call of
// SHFORMATDOUBLE with "#,##0.00" and "[GENERAL]" beside snprintf("%.2f") and
// snprintf("%.15g"), and of SHFORMATDATETIME with "yyyy-mm-dd hh:mm:ss"
// beside strftime("%Y-%m-%d %H:%M:%S"), over 10^6 calls each.  The settings
// are the defaults ("." and ","); the values run over a fixed sequence.
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <time.h>

#include <chrono>

#include "benchtable.h"
#include "kvutil/shdate.h"
#include "kvutil/shformat.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kCalls = 1000000;

double ns_per_call(Clock::time_point t0) {
  return std::chrono::duration<double, std::nano>(Clock::now() - t0).count() / kCalls;
}

double value(int i) { return (i % 20011) * 37.53 - 250000.0 + i * 1e-3; }

volatile size_t g_sink;  // keeps the results alive

// A side formatting kCalls values; the result both sides share is the count.
template <class F>
benchtable::Side run(F format) {
  return [format](std::string& r) mutable {
    char out[64];
    size_t sum = 0;
    Clock::time_point t0 = Clock::now();
    for (int i = 0; i < kCalls; ++i) {
      format(out, i);
      sum += static_cast<unsigned char>(out[0]) + strlen(out);
    }
    double ns = ns_per_call(t0);
    g_sink = sum;
    r = "calls " + std::to_string(kCalls);
    return ns * kCalls / 1e9;
  };
}

}  // namespace

int main() {
  uint8_t grouped[64], general[64], datetime[64];
  if (SHFORMATCMPLNUMERICMASK(grouped, "#,##0.00", sizeof grouped) ||
      SHFORMATCMPLNUMERICMASK(general, "[GENERAL]", sizeof general) ||
      SHFORMATCMPLDATETIMEMASK(datetime, "yyyy-mm-dd hh:mm:ss", sizeof datetime)) {
    fprintf(stderr, "a mask did not compile\n");
    return 1;
  }
  ShDateTime dt;
  SHDTBUILDTIME(&dt, 2024, 1, 1, 0, 0, 0, 0);
  struct tm tm;
  memset(&tm, 0, sizeof tm);

  benchtable::head();
  benchtable::compare("SHFORMATDOUBLE \"#,##0.00\"", kCalls,
                      run([&](char* out, int i) { SHFORMATDOUBLE(out, 63, grouped, value(i), 0); }),
                      "snprintf \"%.2f\"", run([&](char* out, int i) { snprintf(out, 64, "%.2f", value(i)); }));
  benchtable::compare("SHFORMATDOUBLE \"[GENERAL]\"", kCalls,
                      run([&](char* out, int i) { SHFORMATDOUBLE(out, 63, general, value(i), 0); }),
                      "snprintf \"%.15g\"", run([&](char* out, int i) { snprintf(out, 64, "%.15g", value(i)); }));
  benchtable::compare("SHFORMATDATETIME \"yyyy-mm-dd hh:mm:ss\"", kCalls, run([&](char* out, int i) {
                        dt.day = static_cast<uint8_t>(1 + i % 28);
                        dt.hour = static_cast<int8_t>(i % 24);
                        dt.minute = static_cast<uint8_t>(i % 60);
                        SHFORMATDATETIME(out, 63, datetime, &dt, 0);
                      }),
                      "strftime \"%Y-%m-%d %H:%M:%S\"", run([&](char* out, int i) {
                        tm.tm_year = 124;
                        tm.tm_mday = 1 + i % 28;
                        tm.tm_hour = i % 24;
                        tm.tm_min = i % 60;
                        strftime(out, 64, "%Y-%m-%d %H:%M:%S", &tm);
                      }));
  return benchtable::status();
}
