#include "bench/bench_support.h"

#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

namespace lorvex::bench {
namespace {

std::vector<std::function<void()>>& end_actions() {
    static auto* actions = new std::vector<std::function<void()>>();
    return *actions;
}

}  // namespace

double peak_rss_mb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    }
    return 0;
}

void reset_peak_rss() {
    malloc_trim(0);
    // "5" resets the peak to the current resident size (Linux 4.0 and later).
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
}

void FloorRatio::report(benchmark::State& state) const {
    if (rounds == 0) return;
    state.counters["floor_ms"] = floor_ms / rounds;
    state.counters["x_floor"] = floor_ms > 0 ? total_ms / floor_ms : 0;
}

void at_end(std::function<void()> fn) {
    end_actions().push_back(std::move(fn));
}

void run_end_actions() {
    auto& actions = end_actions();
    while (!actions.empty()) {
        auto fn = std::move(actions.back());
        actions.pop_back();
        fn();
    }
}

std::string program_dir() {
    char path[4096];
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return ".";
    path[n] = '\0';
    char* slash = std::strrchr(path, '/');
    if (slash == nullptr) return ".";
    *slash = '\0';
    return path;
}

}  // namespace lorvex::bench
