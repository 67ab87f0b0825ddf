// The runs and the waiting work are process-wide lists on the UI thread. A
// run ends inside its own loop, usually deep in a dialog's call stack, so the
// waiting work is queued to the event loop rather than called there.
#include "ui/utils/entry_runs.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <algorithm>
#include <vector>

namespace lorvex {
namespace {

struct Runs {
    std::vector<std::pair<const EntryRun*, std::function<void()>>> active;
    std::vector<std::function<void()>> waiting;
};

Runs& runs() {
    static Runs r;
    return r;
}

void release_waiting() {
    Runs& r = runs();
    if (!r.active.empty() || r.waiting.empty()) return;
    std::vector<std::function<void()>> work;
    work.swap(r.waiting);
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [work = std::move(work)] {
            for (const auto& w : work) w();
        },
        Qt::QueuedConnection);
}

}  // namespace

EntryRun::EntryRun(std::function<void()> stop) {
    runs().active.emplace_back(this, std::move(stop));
    // Work already waiting (a lock) stops a run that starts under it too.
    if (!runs().waiting.empty() && runs().active.back().second) runs().active.back().second();
}

EntryRun::~EntryRun() {
    auto& active = runs().active;
    active.erase(std::remove_if(active.begin(), active.end(),
                                [this](const auto& entry) { return entry.first == this; }),
                 active.end());
    release_waiting();
}

bool entry_runs_active() {
    return !runs().active.empty();
}

void after_entry_runs(std::function<void()> then) {
    Runs& r = runs();
    r.waiting.push_back(std::move(then));
    for (const auto& [run, stop] : r.active) {
        if (stop) stop();
    }
    release_waiting();
}

}  // namespace lorvex
