/*
 * Runs the built lorvex-db as a child process and uses it to make the two-cipher databases that
 * the database scenarios open. run_tool spawns the tool with the bench password in its
 * environment, samples the child's peak memory while waiting for it, and counts the lines it
 * printed. create_two_cipher_database and two_cipher_database are built on run_tool. A database
 * handed over through offer_two_cipher_database is kept in one process-wide slot, and
 * two_cipher_database makes its own only while that slot's path is empty.
 */
#include "bench/bench_database.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>

#include "bench/bench_pictures.h"
#include "bench/bench_support.h"
#include "support/temp_dir.h"

// Read so the child gets a copy of this process's environment.
extern char** environ;

namespace lorvex::bench {
namespace {

constexpr int kDatabasePictures = 5000;

// Allocated once and never deleted, so the reference stays valid for the whole run.
testing::TempDir& database_dir() {
    static auto* dir = new testing::TempDir();
    return *dir;
}

BenchDatabase& offered() {
    static auto* database = new BenchDatabase();
    return *database;
}

}  // namespace

ToolRun run_tool(const std::vector<std::string>& args) {
    ToolRun run;
    const std::string tool = program_dir() + "/lorvex-db";
    const std::string output = database_dir().file("tool_output.txt");
    std::vector<std::string> env_strings;
    // Any inherited LORVEX_PASSWORD is dropped, so the child sees exactly one: the bench password
    // appended below.
    for (char** e = environ; *e != nullptr; ++e) {
        if (std::string(*e).rfind("LORVEX_PASSWORD=", 0) != 0) env_strings.emplace_back(*e);
    }
    env_strings.push_back(std::string("LORVEX_PASSWORD=") + kBenchPassword);
    std::vector<char*> env;
    // env and argv point into these strings' buffers, so the string vectors must stay unchanged
    // until posix_spawn returns.
    for (std::string& s : env_strings) env.push_back(s.data());
    env.push_back(nullptr);
    std::vector<std::string> argv_strings = {tool};
    argv_strings.insert(argv_strings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& s : argv_strings) argv.push_back(s.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard input is /dev/null, so any read by the tool gets end of file. Standard output goes
    // to a single file that each run truncates.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    pid_t pid = 0;
    const double start = now_ms();
    const int spawned = posix_spawn(&pid, tool.c_str(), &actions, nullptr, argv.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    // On failure run keeps exit_status -1, which callers read as the tool having failed.
    if (spawned != 0) {
        std::fprintf(stderr, "lorvex-bench: cannot start %s\n", tool.c_str());
        return run;
    }
    // The child's peak is read from its own status while it runs: the
    // rusage of a spawned child also counts the parent's peak from before
    // the exec.
    int status = 0;
    struct rusage usage {};
    const std::string status_file = "/proc/" + std::to_string(pid) + "/status";
    for (;;) {
        const double peak = process_peak_rss_mb(status_file);
        if (peak > run.peak_mb) run.peak_mb = peak;
        // With WNOHANG, wait4 returns 0 while the child is still running. On an error the run
        // returns early with exit_status -1 and no times.
        const pid_t done = ::wait4(pid, &status, WNOHANG, &usage);
        if (done == pid) break;
        if (done < 0) return run;
        ::usleep(10000);
    }
    run.wall_ms = now_ms() - start;
    auto ms = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) * 1e3 + t.tv_usec / 1e3;
    };
    run.cpu_ms = ms(usage.ru_utime) + ms(usage.ru_stime);
    // A child ended by a signal reports -1.
    run.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ifstream lines(output);
    std::string line;
    while (std::getline(lines, line)) ++run.output_lines;
    return run;
}

bool create_two_cipher_database(const std::string& path) {
    std::vector<std::string> args = {"create", path};
    for (const std::string& cipher : kBenchCiphers) {
        args.push_back("--cipher");
        args.push_back(cipher);
    }
    ::unlink(path.c_str());
    return run_tool(args).exit_status == 0;
}

void offer_two_cipher_database(const BenchDatabase& database) {
    offered() = database;
}

const BenchDatabase& two_cipher_database() {
    BenchDatabase& database = offered();
    // On a failed build the path stays empty, so a later call tries again.
    if (!database.path.empty()) return database;
    const PhotoFolder& folder = photo_folder(kDatabasePictures, 1024, 768);
    const std::string path = database_dir().file("two_cipher.db");
    std::fprintf(stderr, "lorvex-bench: adding %d pictures to a two-cipher database...\n",
                 folder.count());
    if (create_two_cipher_database(path)) {
        const ToolRun run = run_tool({"add", path, folder.dir});
        if (run.exit_status == 0 && run.output_lines == folder.count()) {
            database.path = path;
            database.items = folder.count();
        }
    }
    return database;
}

}  // namespace lorvex::bench
