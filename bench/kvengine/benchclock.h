// What the kvengine benchmarks share: a steady clock, nanoseconds per
// operation since a start, and a sink the optimiser cannot drop.
#pragma once
#include <chrono>
#include <stdint.h>

namespace benchclock {

using Clock = std::chrono::steady_clock;

inline double ns_per(Clock::time_point t0, uint32_t n) {
  return std::chrono::duration<double, std::nano>(Clock::now() - t0).count() / n;
}

inline volatile uint32_t sink;

}  // namespace benchclock
