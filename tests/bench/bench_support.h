// Helpers shared by lorvex-bench's scenarios: wall clocks, peak resident
// memory, the floors that scenarios print beside their own figure, and the
// end-of-run cleanup list. Main thread only.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace lorvex::bench {

inline double now_ms() {
    using clock = std::chrono::steady_clock;
    return std::chrono::duration<double, std::milli>(clock::now().time_since_epoch()).count();
}

// Milliseconds that fn takes on the wall clock.
inline double time_ms(const std::function<void()>& fn) {
    const double start = now_ms();
    fn();
    return now_ms() - start;
}

// Peak resident memory of this process since the last reset, in MB
// (VmHWM). reset_peak_rss() hands freed memory back to the system first,
// so the next peak counts what a scenario holds, not what earlier ones
// left in the allocator.
double peak_rss_mb();
void reset_peak_rss();

// Sums of a scenario's own times and of its floor's over the iterations;
// report() prints both as means with their ratio:
//   floor_ms   the floor's mean, measured in the same iterations
//   x_floor    the scenario's mean divided by the floor's
struct FloorRatio {
    double total_ms = 0;
    double floor_ms = 0;
    int rounds = 0;
    void add(double measured_ms, double floor) {
        total_ms += measured_ms;
        floor_ms += floor;
        ++rounds;
    }
    void report(benchmark::State& state) const;
};

// Work to run once when the run ends, before the application object goes
// (Qt objects, open databases). Last registered, first run.
void at_end(std::function<void()> fn);
void run_end_actions();

// The directory lorvex-bench was started from (lorvex-db is built beside it).
std::string program_dir();

}  // namespace lorvex::bench
