// Claiming positions: every position has a claimed flag, set once with an
// atomic exchange, so each is made by exactly one worker. A worker first
// looks through the visible range (a hint the view updates when the grid
// scrolls) for a position nobody claimed yet, then takes the next one from
// a shared cursor. Ending: a stop request or a kEndRun outcome makes every
// worker stop claiming; the last worker to leave (live_ reaching zero) runs
// the finish function and queues the end marker. stop() joins them all, so
// after it returns nothing of the run runs any more.
//
// Waking the user-interface thread: a worker that queues a result into an
// empty queue adds 1 to the eventfd; the view's socket notifier sees the
// descriptor readable and calls take(), which reads (clears) the eventfd
// before it swaps the queue out.
#include "ui/thumbloader.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>

namespace lorvex {

ThumbLoader::ThumbLoader() {
    wake_fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

ThumbLoader::~ThumbLoader() {
    stop();
    if (wake_fd_ >= 0) ::close(wake_fd_);
}

int ThumbLoader::workerCount() {
    return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

void ThumbLoader::start(int run, int count, MakeCell make, Finish finish) {
    stop();
    if (count <= 0) return;
    run_ = run;
    count_ = count;
    make_ = std::move(make);
    finish_ = std::move(finish);
    claimed_ = std::make_unique<std::atomic<bool>[]>(static_cast<size_t>(count));
    for (int p = 0; p < count; ++p) claimed_[p].store(false, std::memory_order_relaxed);
    cursor_.store(0);
    ended_.store(false);
    const int workers = std::min(workerCount(), count);
    live_.store(workers);
    running_.store(true);
    for (int k = 0; k < workers; ++k) workers_.emplace_back([this] { workerBody(); });
}

void ThumbLoader::stop() {
    if (workers_.empty()) return;
    stop_.store(true);
    for (std::thread& worker : workers_) worker.join();
    workers_.clear();
    stop_.store(false);
    running_.store(false);
    make_ = nullptr;
    finish_ = nullptr;
}

void ThumbLoader::setVisible(int first, int last) {
    // Two stores: a worker may read a mixed pair, which at worst makes one
    // cell of the old range early.
    visible_first_.store(first, std::memory_order_relaxed);
    visible_last_.store(last, std::memory_order_relaxed);
}

int ThumbLoader::claim() {
    const int first = std::max(0, visible_first_.load(std::memory_order_relaxed));
    const int last = std::min(count_ - 1, visible_last_.load(std::memory_order_relaxed));
    for (int p = first; p <= last; ++p) {
        if (!claimed_[p].load(std::memory_order_relaxed) && !claimed_[p].exchange(true)) return p;
    }
    for (;;) {
        const int p = cursor_.fetch_add(1);
        if (p >= count_) return -1;
        if (!claimed_[p].exchange(true)) return p;
    }
}

void ThumbLoader::workerBody() {
    while (!stop_.load(std::memory_order_relaxed) && !ended_.load(std::memory_order_relaxed)) {
        const int position = claim();
        if (position < 0) break;
        QImage cell;
        const Outcome outcome = make_(position, &cell);
        if (outcome == Outcome::kEndRun) {
            ended_.store(true);
            break;
        }
        if (outcome == Outcome::kCell && !cell.isNull())
            queue(Result{run_, position, std::move(cell)});
    }
    if (live_.fetch_sub(1) == 1) {
        if (finish_) finish_();
        queue(Result{run_, -1, QImage()});
        running_.store(false);
    }
}

void ThumbLoader::queue(Result result) {
    bool was_empty = false;
    {
        std::lock_guard<std::mutex> lock(results_mutex_);
        was_empty = results_.empty();
        results_.push_back(std::move(result));
    }
    if (was_empty && wake_fd_ >= 0) {
        const uint64_t one = 1;
        // A full counter (never in practice) still leaves the fd readable.
        [[maybe_unused]] const ssize_t n = ::write(wake_fd_, &one, sizeof one);
    }
}

std::vector<ThumbLoader::Result> ThumbLoader::take() {
    if (wake_fd_ >= 0) {
        uint64_t value = 0;
        [[maybe_unused]] const ssize_t n = ::read(wake_fd_, &value, sizeof value);
    }
    std::vector<Result> results;
    std::lock_guard<std::mutex> lock(results_mutex_);
    results.swap(results_);
    return results;
}

}  // namespace lorvex
