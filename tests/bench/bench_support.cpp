/*
 * Reads peak resident memory from a /proc status file's VmHWM line and resets that peak through
 * clear_refs. It also samples the process CPU, thread CPU and wall clocks around a callable in
 * measure(), and FloorRatio::report turns its sums into Google Benchmark counters. A process-wide
 * list of end-of-run actions is run last-in, first-out, and program_dir() finds the executable's
 * directory. Calling reset_peak_rss() before a scenario makes the next peak_rss_mb() count from
 * the resident size at that moment.
 */
#include "bench/bench_support.h"

#include <malloc.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

namespace lorvex::bench {
namespace {

std::vector<std::function<void()>>& end_actions() {
    // Allocated with new and never freed, so the vector is never destroyed at exit and stays
    // usable however late run_end_actions() is called.
    static auto* actions = new std::vector<std::function<void()>>();
    return *actions;
}

}  // namespace

double process_peak_rss_mb(const std::string& status_file) {
    std::ifstream status(status_file);
    std::string line;
    while (std::getline(status, line)) {
        // rfind at position 0 tests only for the prefix, substr(6) skips "VmHWM:", and stod skips
        // the blanks and stops before " kB", so "VmHWM:  20480 kB" gives 20 MB.
        if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    }
    // A file that cannot be opened, or one with no VmHWM line, gives 0.
    return 0;
}

double peak_rss_mb() {
    return process_peak_rss_mb("/proc/self/status");
}

void reset_peak_rss() {
    // Freed heap memory goes back to the system first, so the reset level does not include what
    // the allocator kept.
    malloc_trim(0);
    // "5" resets the peak to the current resident size (Linux 4.0 and later).
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
}

double process_cpu_ms() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    // Seconds and nanoseconds both become milliseconds: 2 s and 500000 ns give 2000.5.
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

double thread_cpu_ms() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// All three clocks are read before fn and again after it, and the differences are returned, so
// other threads' CPU time during fn counts in cpu_ms but not in thread_cpu_ms.
Took measure(const std::function<void()>& fn) {
    const double wall = now_ms();
    const double cpu = process_cpu_ms();
    const double thread = thread_cpu_ms();
    fn();
    return Took{now_ms() - wall, process_cpu_ms() - cpu, thread_cpu_ms() - thread};
}

void FloorRatio::report(benchmark::State& state) const {
    // With no rounds added nothing is reported, which also avoids dividing by zero.
    if (rounds == 0) return;
    state.counters["floor_ms"] = floor.wall_ms / rounds;
    // A zero floor gives a ratio of 0 instead of a division; a total of 300 ms over a floor of 100
    // ms gives x_floor 3.
    state.counters["x_floor"] = floor.wall_ms > 0 ? total.wall_ms / floor.wall_ms : 0;
    state.counters["cpu_x_floor"] = floor.cpu_ms > 0 ? total.cpu_ms / floor.cpu_ms : 0;
    // Left out when no thread CPU time was recorded.
    if (total.thread_cpu_ms > 0) state.counters["main_cpu_ms"] = total.thread_cpu_ms / rounds;
}

void at_end(std::function<void()> fn) {
    end_actions().push_back(std::move(fn));
}

void run_end_actions() {
    auto& actions = end_actions();
    // Each action is taken from the back and popped before it runs, so the last registered runs
    // first, and an action that registers another has it run in the same loop.
    while (!actions.empty()) {
        auto fn = std::move(actions.back());
        actions.pop_back();
        fn();
    }
}

std::string program_dir() {
    char path[4096];
    // readlink writes no terminator, so one byte is held back for the '\0' added below; a failure
    // or an empty result gives ".".
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return ".";
    path[n] = '\0';
    char* slash = std::strrchr(path, '/');
    if (slash == nullptr) return ".";
    *slash = '\0';
    return path;
}

}  // namespace lorvex::bench
