// Workers and the writer. The workers take the next file in list order,
// prepare it (internal::prepare_file: read, decode, thumbnail, encode) and
// put it in its place; they stay at most kAheadPerWorker files each (and
// about kBytesAhead bytes) in front of the writer, so memory stays bounded
// whatever the list's length. The writer (step, on the caller's thread)
// opens one store transaction for a group, takes the prepared files in
// order and stores each in a savepoint of its own after taking its item id
// in the group's transaction, so a file that fails still uses up its id
// and leaves nothing else. When the group is old or large enough it is
// committed, the engine learns of its items (one order rebuild a group),
// and only then are its files reported. A commit that fails reports every
// file of the group as failed: none of them is in the database.
#include "engine/add_run.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "engine/codec.h"
#include "engine/engine.h"
#include "engine/internal/add_steps.h"
#include "store/store.h"

namespace lorvex {
namespace {

// Enough for the workers to keep going while the writer waits for a
// group's commit to reach the disk.
constexpr size_t kAheadPerWorker = 48;
constexpr size_t kBytesAhead = size_t{128} << 20;

transfer_result result_of(int32_t status, int32_t item_id) {
    transfer_result result;
    result.status = status;
    result.item_id = item_id;
    return result;
}

}  // namespace

struct AddFilesRun::Shared {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<internal::PreparedFile> files;  // guarded by mutex
    std::vector<char> ready;                    // guarded by mutex
    size_t next_to_prepare = 0;                 // guarded by mutex
    size_t taken = 0;                           // files the writer took; guarded by mutex
    size_t bytes_ahead = 0;                     // prepared, not yet taken; guarded by mutex
    size_t ahead_limit = 1;
    bool stop = false;  // guarded by mutex
    std::vector<std::thread> workers;
};

AddFilesRun::AddFilesRun(db_engine* engine, int32_t slot, std::vector<std::string> paths,
                         Report report)
    : engine_(engine),
      slot_(slot),
      paths_(std::move(paths)),
      report_(std::move(report)),
      shared_(std::make_shared<Shared>()) {
    codec_init();
    Shared& s = *shared_;
    s.files.resize(paths_.size());
    s.ready.assign(paths_.size(), 0);
    const size_t workers =
        std::min<size_t>(std::max(1u, std::thread::hardware_concurrency()), paths_.size());
    s.ahead_limit = std::max<size_t>(1, workers * kAheadPerWorker);
    for (size_t k = 0; k < workers; ++k) {
        s.workers.emplace_back([&s, this] {
            std::unique_lock<std::mutex> lock(s.mutex);
            for (;;) {
                s.changed.wait(lock, [&] {
                    return s.stop || s.next_to_prepare >= paths_.size() ||
                           (s.next_to_prepare < s.taken + s.ahead_limit &&
                            (s.bytes_ahead < kBytesAhead || s.next_to_prepare == s.taken));
                });
                if (s.stop || s.next_to_prepare >= paths_.size()) return;
                const size_t index = s.next_to_prepare++;
                lock.unlock();
                internal::PreparedFile file = internal::prepare_file(paths_[index].c_str());
                lock.lock();
                s.bytes_ahead += file.bytes.size();
                s.files[index] = std::move(file);
                s.ready[index] = 1;
                s.changed.notify_all();
            }
        });
    }
}

AddFilesRun::~AddFilesRun() {
    Shared& s = *shared_;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        s.stop = true;
    }
    s.changed.notify_all();
    for (std::thread& worker : s.workers) worker.join();
}

bool AddFilesRun::step() {
    const size_t n = paths_.size();
    if (reported_ >= n) return false;
    Shared& s = *shared_;
    struct Settled {
        size_t index;
        transfer_result result;
        item_record row;
    };
    std::vector<Settled> group;
    const bool open = slot_ >= 0 && slot_ < kEngineSlots && store_is_open(slot_);
    StoreTransaction transaction(slot_);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kGroupMs);
    size_t index = reported_;
    do {
        internal::PreparedFile file;
        {
            std::unique_lock<std::mutex> lock(s.mutex);
            s.changed.wait(lock, [&] { return s.ready[index] != 0; });
            file = std::move(s.files[index]);
            s.bytes_ahead -= file.bytes.size();
            s.taken = index + 1;
        }
        s.changed.notify_all();
        Settled settled{index, {}, {}};
        if (!open) {
            settled.result = result_of(kTransferBadRequest, -1);
        } else if (!file.takes_id) {
            // A name that cannot be stored, or no file at all: no id.
            settled.result = result_of(file.status, -1);
        } else if (!transaction.active()) {
            settled.result = result_of(kTransferStoreFailed, -1);
        } else if (const int32_t id = internal::take_item_id(slot_); id < 0) {
            settled.result = result_of(kTransferNoItemId, -1);
        } else if (file.status != kTransferDone) {
            settled.result = result_of(file.status, id);
            settled.result.detail = file.detail;
        } else if (internal::store_prepared_file(slot_, id, file, &settled.row) != 0) {
            settled.result = result_of(kTransferStoreFailed, id);
        } else {
            settled.result = result_of(kTransferDone, id);
        }
        group.push_back(std::move(settled));
        ++index;
    } while (index < n && group.size() < kGroupFiles &&
             std::chrono::steady_clock::now() < deadline);

    if (transaction.active() && transaction.commit() != 0) {
        for (Settled& settled : group) {
            if (settled.result.status == kTransferDone)
                settled.result.status = kTransferStoreFailed;
        }
    }
    for (const Settled& settled : group) {
        if (settled.result.status == kTransferDone) {
            internal::forget_folder_thumbnail(paths_[settled.index].c_str());
        }
    }
    if (engine_ != nullptr) {
        bool added = false;
        for (const Settled& settled : group) {
            if (settled.result.status != kTransferDone) continue;
            (void)engine_->engine_index_item(slot_, settled.row);
            added = true;
        }
        if (added) engine_->engine_rebuild_order();
    }
    reported_ = index;
    for (const Settled& settled : group) {
        if (report_) report_(settled.index, settled.result);
    }
    return reported_ < n;
}

void AddFilesRun::finish() {
    while (step()) {
    }
}

}  // namespace lorvex
