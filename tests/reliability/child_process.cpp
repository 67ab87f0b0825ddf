/*
 * Starts a program in a forked child with a merged environment, standard input from /dev/null and
 * standard output on a pipe the parent keeps. wait drains that pipe into output_ before reaping,
 * so a child blocked on a full pipe can still finish. The status is cached in status_, which makes
 * later wait, kill and destructor calls do nothing more. The destructor kills and reaps any child
 * not yet waited for. run_db_tool wraps this for one blocking run of the db tool.
 */
#include "child_process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace lorvex::testing {

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& args,
                           const std::vector<std::string>& env) {
    // The extra entries replace variables of the same name.
    std::vector<std::string> environment;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry(*e);
        // The name keeps its '=', so an extra "LORVEX_PASSWORD=x" replaces an inherited
        // "LORVEX_PASSWORD=old" but not "LORVEX_PASSWORDS=y".
        const std::string name = entry.substr(0, entry.find('=') + 1);
        bool replaced = false;
        for (const std::string& extra : env) replaced = replaced || extra.rfind(name, 0) == 0;
        if (!replaced) environment.push_back(entry);
    }
    environment.insert(environment.end(), env.begin(), env.end());
    std::vector<char*> envp;
    // These pointers point into environment and argv_store, which stay alive until execve has
    // copied them.
    for (std::string& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> argv_store = {program};
    argv_store.insert(argv_store.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : argv_store) argv.push_back(a.data());
    argv.push_back(nullptr);

    int out[2];
    // With close-on-exec, both pipe ends close at execve, and only the dup2'd standard output
    // survives in the child.
    if (pipe2(out, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe: " << std::strerror(errno);
        return;
    }
    pid_ = fork();
    if (pid_ == 0) {
        const int null_in = open("/dev/null", O_RDONLY);
        dup2(null_in, STDIN_FILENO);
        dup2(out[1], STDOUT_FILENO);
        execve(argv[0], argv.data(), envp.data());
        // A failed execve leaves status 127 for wait to report.
        _exit(127);
    }
    // The parent drops its write end so read sees end of file once the child's copy closes.
    close(out[1]);
    out_ = out[0];
    if (pid_ < 0) ADD_FAILURE() << "fork: " << std::strerror(errno);
}

ChildProcess::~ChildProcess() {
    if (pid_ > 0 && status_ < 0) {
        kill();
        (void)wait();
    }
    if (out_ >= 0) close(out_);
}

void ChildProcess::kill() {
    if (pid_ > 0 && status_ < 0) ::kill(pid_, SIGKILL);
}

int ChildProcess::wait() {
    // A repeated call returns the cached status; a child that never started gives -1.
    if (status_ >= 0 || pid_ <= 0) return status_;
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(out_, buffer, sizeof buffer);
        if (n > 0) {
            output_.append(buffer, static_cast<size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            break;
        }
    }
    int raw = 0;
    while (waitpid(pid_, &raw, 0) < 0 && errno == EINTR) {
    }
    // A SIGKILL (9) gives 137, the 128 + 9 the kill test expects.
    status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    return status_;
}

const char* db_tool_path() {
    return LORVEX_DB_TOOL;
}

const char* crash_worker_path() {
    return LORVEX_CRASH_WORKER;
}

int run_db_tool(const std::vector<std::string>& args, const std::string& password,
                std::string* out) {
    ChildProcess tool(db_tool_path(), args, {"LORVEX_PASSWORD=" + password});
    const int status = tool.wait();
    if (out != nullptr) *out = tool.output();
    return status;
}

}  // namespace lorvex::testing
