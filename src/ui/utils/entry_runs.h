// Runs of entries (the add, delete and copy-out dialogs walk their lists one
// entry at a time) that closing the databases must not cut in half. A run
// holds an EntryRun while it walks; closing asks every run to stop after
// its current entry and does its work once the last one has ended. UI
// thread only.
#pragma once

#include <functional>

namespace lorvex {

class EntryRun {
  public:
    // stop asks the run to end after the entry it is on.
    explicit EntryRun(std::function<void()> stop);
    // The run has ended; work waiting for the runs runs (queued) when it was
    // the last.
    ~EntryRun();
    EntryRun(const EntryRun&) = delete;
    EntryRun& operator=(const EntryRun&) = delete;
};

// True while some run holds an EntryRun.
[[nodiscard]] bool entry_runs_active();

// Asks every run to stop after its current entry and calls then once no run
// is left: from the event loop (never inside the caller or inside a run),
// at the next turn when none is active.
void after_entry_runs(std::function<void()> then);

}  // namespace lorvex
