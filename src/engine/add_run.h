// Adding many files to one private database, as lorvex-db add and the "Add
// to priv Database" dialog do: worker threads (one per core) read, decode
// and make the thumbnails of the next files while the calling thread stores
// them. Each file is one savepoint, stored whole or not at all, and the
// files are committed in groups (every kGroupMs, or kGroupFiles files), so
// the disk is synced once a group instead of once a file. A file is
// reported only once its group is settled, so an entry reported as added is
// in the database even if the process is killed right after.
// The run belongs to its caller; it is made, stepped and reported on one
// thread, the program's main thread (codec_init), which may change the
// engine. The database's lock is held only inside step.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/transfer.h"

namespace lorvex {

class db_engine;

class AddFilesRun {
  public:
    // A group is committed once it is this old or this large.
    static constexpr int kGroupMs = 300;
    static constexpr size_t kGroupFiles = 250;

    // report(index, result) for each file, in list order, once settled.
    using Report = std::function<void(size_t index, const transfer_result& result)>;

    // Starts preparing paths (files to add to the database in slot); engine
    // may be null (no in-memory update).
    AddFilesRun(db_engine* engine, int32_t slot, std::vector<std::string> paths, Report report);
    // Stops and joins the workers. Files not yet settled are not stored
    // (call finish first to store them).
    ~AddFilesRun();
    AddFilesRun(const AddFilesRun&) = delete;
    AddFilesRun& operator=(const AddFilesRun&) = delete;

    // Stores and commits one group, then reports its files. False once
    // every file is reported.
    bool step();
    // Steps until every file is reported.
    void finish();
    size_t reported() const { return reported_; }
    size_t size() const { return paths_.size(); }

  private:
    struct Shared;

    db_engine* engine_;
    int32_t slot_;
    std::vector<std::string> paths_;
    Report report_;
    size_t reported_ = 0;
    std::shared_ptr<Shared> shared_;
};

}  // namespace lorvex
