// The pieces of the lock that need no bus: the login manager's session
// paths, and closing that waits for runs of entries.
#include "ui/lockwatcher.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>

#include "ui/utils/entry_runs.h"

namespace lorvex {
namespace {

void drain() {
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
}

TEST(LoginSessionPath, EscapesAsTheLoginManagerDoes) {
    struct Case {
        const char* id;
        const char* path;
    };
    const Case cases[] = {
        {"c1", "/org/freedesktop/login1/session/c1"},
        {"2", "/org/freedesktop/login1/session/_32"},  // a leading digit
        {"12", "/org/freedesktop/login1/session/_312"},
        {"a.b-c", "/org/freedesktop/login1/session/a_2eb_2dc"},
        {"", "/org/freedesktop/login1/session/"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(loginSessionPath(QString::fromLatin1(c.id)).toStdString(), c.path) << c.id;
    }
}

TEST(EntryRuns, WorkWaitsForEveryRunAndStopsThem) {
    int stops = 0;
    int done = 0;
    EXPECT_FALSE(entry_runs_active());
    {
        auto first = std::make_unique<EntryRun>([&] { ++stops; });
        auto second = std::make_unique<EntryRun>([&] { ++stops; });
        EXPECT_TRUE(entry_runs_active());
        after_entry_runs([&] { ++done; });
        EXPECT_EQ(stops, 2);
        // A run that starts while work waits is asked to stop at once.
        EntryRun late([&] { ++stops; });
        EXPECT_EQ(stops, 3);
        first.reset();
        second.reset();
        drain();
        EXPECT_EQ(done, 0) << "one run is still going";
    }
    EXPECT_FALSE(entry_runs_active());
    EXPECT_EQ(done, 0) << "never inside the run that ends";
    drain();
    EXPECT_EQ(done, 1);

    // Without runs the work comes at the next turn of the event loop.
    after_entry_runs([&] { ++done; });
    EXPECT_EQ(done, 1);
    drain();
    EXPECT_EQ(done, 2);
}

TEST(LockWatcherIdle, FiresOnceAfterTheTimeWithoutInput) {
    std::vector<LockWatcher::Reason> fired;
    LockWatcher watcher([&](LockWatcher::Reason r) { fired.push_back(r); });
    watcher.setIdleTimeout(std::chrono::milliseconds(100));
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 600) QApplication::processEvents(QEventLoop::AllEvents, 10);
    // Once: after an idle lock, the next period waits for input.
    EXPECT_EQ(fired, std::vector<LockWatcher::Reason>{LockWatcher::Reason::kIdle});
    watcher.setIdleTimeout(std::chrono::milliseconds(0));
}

}  // namespace
}  // namespace lorvex
