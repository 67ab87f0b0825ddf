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

// CPU time of the whole process (every thread), in milliseconds.
double process_cpu_ms();

// CPU time of the calling thread, in milliseconds.
double thread_cpu_ms();

// What fn took: wall-clock, process CPU and calling-thread CPU
// milliseconds.
struct Took {
    double wall_ms = 0;
    double cpu_ms = 0;
    double thread_cpu_ms = 0;
};
Took measure(const std::function<void()>& fn);

// Milliseconds that fn takes on the wall clock.
inline double time_ms(const std::function<void()>& fn) {
    return measure(fn).wall_ms;
}

// Peak resident memory of this process since the last reset, in MB
// (VmHWM). reset_peak_rss() hands freed memory back to the system first,
// so the next peak counts what a scenario holds, not what earlier ones
// left in the allocator.
double peak_rss_mb();
void reset_peak_rss();
// VmHWM from another process's status file ("/proc/PID/status"); 0 when
// it cannot be read.
double process_peak_rss_mb(const std::string& status_file);

// Sums of a scenario's own times and of its floor's over the iterations;
// report() prints both as means with their ratio:
//   floor_ms      the floor's mean wall time, measured in the same iterations
//   x_floor       the scenario's mean wall time divided by the floor's
//   cpu_x_floor   the same for the CPU time of the whole process (all
//                 threads): what the scenario costs beyond its floor,
//                 readable even when other programs share the machine
//   main_cpu_ms   the scenario's mean CPU time on the calling thread (for
//                 the grid, the user-interface thread)
struct FloorRatio {
    Took total;
    Took floor;
    int rounds = 0;
    void add(const Took& measured, const Took& floor_took) {
        total.wall_ms += measured.wall_ms;
        total.cpu_ms += measured.cpu_ms;
        total.thread_cpu_ms += measured.thread_cpu_ms;
        floor.wall_ms += floor_took.wall_ms;
        floor.cpu_ms += floor_took.cpu_ms;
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
