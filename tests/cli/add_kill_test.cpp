// lorvex-db add killed at any moment: every line it printed names an item
// that is whole in the database, and no picture is left half-stored.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "demo_pictures.h"
#include "support/temp_dir.h"
#include "tool_runner.h"

namespace lorvex::testing {
namespace {

// Starts `lorvex-db add db folder`, kills it after delay_ms and returns what
// it had printed on standard output.
std::string add_then_kill(const std::string& db, const std::string& folder, int delay_ms) {
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return {};
    const pid_t pid = fork();
    if (pid == 0) {
        const int null_in = open("/dev/null", O_RDONLY);
        dup2(null_in, STDIN_FILENO);
        dup2(out[1], STDOUT_FILENO);
        execl(tool_path(), tool_path(), "add", db.c_str(), folder.c_str(), nullptr);
        _exit(127);
    }
    close(out[1]);
    std::string printed;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(delay_ms);
    bool killed = false;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        if (!killed && left <= 0) {
            kill(pid, SIGKILL);
            killed = true;
        }
        pollfd fd{out[0], POLLIN, 0};
        const int ready = poll(&fd, 1, killed ? -1 : static_cast<int>(std::max<int64_t>(left, 1)));
        if (ready < 0) break;
        if (ready == 0) continue;
        char buffer[4096];
        const ssize_t n = read(out[0], buffer, sizeof buffer);
        if (n <= 0) break;  // the tool ended or was killed
        printed.append(buffer, static_cast<size_t>(n));
    }
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return printed;
}

std::set<std::string> first_fields(const std::string& text) {
    std::set<std::string> ids;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) ids.insert(line.substr(0, line.find('\t')));
    return ids;
}

TEST(AddKill, AKilledAddKeepsEveryPictureItReportedAndNoHalfOfAny) {
    TempDir dir;
    const std::string folder = dir.file("pictures");
    std::filesystem::create_directories(folder);
    for (int i = 0; i < 250; ++i) {
        std::string error;
        char name[32];
        std::snprintf(name, sizeof name, "/pic_%03d.jpg", i);
        ASSERT_EQ(
            tools::write_picture(tools::draw_demo_picture(160, 120, i), folder + name, &error), 0)
            << error;
    }
    // One whole run tells how long an add takes here; the kills land at
    // points spread over that time, mostly between two group commits.
    const std::string whole = dir.file("whole.db");
    ASSERT_EQ(run_with_input({"create", whole}, "").status, 0);
    const auto start = std::chrono::steady_clock::now();
    const ToolResult full = run_with_input({"add", whole, folder}, "");
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::steady_clock::now() - start)
                          .count();
    ASSERT_EQ(full.status, 0) << full.err;
    for (int percent : {20, 45, 70}) {
        SCOPED_TRACE(percent);
        const std::string db = dir.file("kill_" + std::to_string(percent) + ".db");
        ASSERT_EQ(run_with_input({"create", db}, "").status, 0);
        const std::set<std::string> reported =
            first_fields(add_then_kill(db, folder, static_cast<int>(took * percent / 100)));
        const ToolResult list = run_with_input({"list", db}, "");
        ASSERT_EQ(list.status, 0) << list.err;
        const std::set<std::string> stored = first_fields(list.out);
        for (const std::string& id : reported) EXPECT_EQ(stored.count(id), 1u) << "item " << id;
        const ToolResult verify = run_with_input({"verify", db}, "");
        EXPECT_EQ(verify.status, 0) << verify.out << verify.err;
    }
}

}  // namespace
}  // namespace lorvex::testing
