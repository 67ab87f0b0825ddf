// The grid's loader: a pool of worker threads, one per core, that makes the
// cell pictures of one run and queues them for the user-interface thread.
// The view owns the loader and is its only caller; every member function
// runs on the user-interface thread. Workers call only the run's make and
// finish functions, never a widget or anything of Qt's event system: they
// announce waiting results by writing to an eventfd (wakeFd) that the view
// watches, and the view takes the results itself.
#pragma once

#include <QImage>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace lorvex {

class ThumbLoader {
  public:
    // What a worker did with one position.
    enum class Outcome { kCell, kNone, kEndRun };
    // Makes the cell picture of position; kEndRun ends the whole run there
    // (no position is claimed after it). Called on the workers, several at
    // once.
    using MakeCell = std::function<Outcome(int position, QImage* cell)>;
    // Called once on the last worker to finish, before the end of the run
    // is queued.
    using Finish = std::function<void()>;

    // A finished cell, or the end of a run (position -1).
    struct Result {
        int run;
        int position;
        QImage cell;
    };

    ThumbLoader();
    ~ThumbLoader();
    ThumbLoader(const ThumbLoader&) = delete;
    ThumbLoader& operator=(const ThumbLoader&) = delete;

    // Workers a run uses: one per core.
    static int workerCount();

    // Stops any run, then starts workers over positions 0..count-1 (count
    // above 0). Visible positions (setVisible) are made first, the rest in
    // ascending order.
    void start(int run, int count, MakeCell make, Finish finish);
    // Sets the stop flag and joins every worker. Results already queued stay
    // queued (their run number tells them apart); a stopped run queues no
    // end marker.
    void stop();
    // True from start until the run's end marker is queued.
    bool running() const { return running_.load(); }

    // Positions first..last are shown: workers take those first. Any time
    // during a run.
    void setVisible(int first, int last);

    // Readable while results are waiting (a Linux eventfd), or -1 when none
    // could be made; then the view polls take() on a timer.
    int wakeFd() const { return wake_fd_; }
    // Clears the wake signal and hands over every queued result, oldest
    // first. Clearing comes before taking, so a result queued meanwhile
    // signals again.
    std::vector<Result> take();

  private:
    void workerBody();
    int claim();
    void queue(Result result);

    int wake_fd_ = -1;
    std::vector<std::thread> workers_;

    // The run's state, written by start() before the workers exist and read
    // by them afterwards.
    int run_ = 0;
    int count_ = 0;
    MakeCell make_;
    Finish finish_;
    std::unique_ptr<std::atomic<bool>[]> claimed_;
    std::atomic<int> cursor_{0};
    std::atomic<int> live_{0};
    std::atomic<int> visible_first_{0};
    std::atomic<int> visible_last_{-1};
    std::atomic<bool> stop_{false};
    std::atomic<bool> ended_{false};
    std::atomic<bool> running_{false};

    std::mutex results_mutex_;
    std::vector<Result> results_;  // guarded by results_mutex_
};

}  // namespace lorvex
