/*
 * Runs the lorvex-db tool in a child process and collects its exit status and output. Each public
 * entry first fails the test if a password it will pass shows up in any argument, then builds a
 * Command: the environment without inherited password variables, plus argv. run_tool connects the
 * child's standard streams to pipes, or standard error to a pseudo-terminal, and may drop the
 * child's rights or limit its file size before execve. It then writes the input and reads both
 * outputs in one poll loop until both reach end of file, and reaps the child. start_tool starts
 * the tool with its streams on /dev/null and leaves waiting to the caller;
 * wait_until_reading_input lets a caller act while the child is blocked reading its standard
 * input.
 */
#include "tool_runner.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

// The parent's environment, copied into each child's by Command.
extern char** environ;

namespace lorvex::testing {
namespace {

constexpr uid_t kNobody = 65534;

// Matches the secret anywhere inside an argument, so a password embedded in a longer argument also
// fails the test. An empty secret is skipped because it would be found in every argument.
void check_no_password_in(const std::vector<std::string>& args, const std::string& secret) {
    if (secret.empty()) return;
    for (const std::string& a : args) {
        if (a.find(secret) != std::string::npos) {
            ADD_FAILURE() << "a password was put on the command line: " << a;
        }
    }
}

// With no newline, find gives npos and substr returns the whole text; empty input gives an empty
// line, which the check then skips.
std::string first_line(const std::string& text) {
    return text.substr(0, text.find('\n'));
}

// The environment and arguments of one run, kept alive for execve.
struct Command {
    // env and args own the strings, and envp and argv point into them through data(); the Command
    // must therefore outlive execve.
    std::vector<std::string> env;
    std::vector<std::string> args;
    std::vector<char*> envp;
    std::vector<char*> argv;

    explicit Command(const ToolRun& run) {
        for (char** e = environ; *e != nullptr; ++e) {
            // 16 and 20 are the lengths of the two prefixes including '='. Dropping inherited
            // values means a run with has_password false really runs with the variable unset.
            if (std::strncmp(*e, "LORVEX_PASSWORD=", 16) != 0 &&
                std::strncmp(*e, "LORVEX_NEW_PASSWORD=", 20) != 0) {
                env.emplace_back(*e);
            }
        }
        if (run.has_password) env.push_back("LORVEX_PASSWORD=" + run.password);
        if (run.has_new_password) env.push_back("LORVEX_NEW_PASSWORD=" + run.new_password);
        // Pointers are taken only after env is complete, since a later push_back could move short
        // strings and leave earlier pointers dangling.
        for (std::string& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        // execve does no PATH search, so argv[0] must be a usable path.
        args = {run.program.empty() ? std::string(tool_path()) : run.program};
        args.insert(args.end(), run.args.begin(), run.args.end());
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
    }
};

// In the child, before execve: the file size limit of the run.
void limit_child(const ToolRun& run) {
    if (run.file_size_limit > 0) {
        // Soft and hard limit are both set, so the child cannot raise it again.
        const rlimit limit{static_cast<rlim_t>(run.file_size_limit),
                           static_cast<rlim_t>(run.file_size_limit)};
        setrlimit(RLIMIT_FSIZE, &limit);
        // The write then fails with EFBIG instead of ending the process.
        signal(SIGXFSZ, SIG_IGN);
    }
}

}  // namespace

const char* tool_path() {
    return LORVEX_DB_TOOL;
}

int start_tool(const ToolRun& run) {
    if (run.has_password) check_no_password_in(run.args, run.password);
    if (run.has_new_password) check_no_password_in(run.args, run.new_password);
    Command command(run);
    const pid_t pid = fork();
    // The parent gets the child's pid, or -1 when fork fails; only the child goes on.
    if (pid != 0) return pid;
    // With every stream on /dev/null, the child cannot block on a pipe that nobody drains.
    const int null = open("/dev/null", O_RDWR);
    dup2(null, STDIN_FILENO);
    dup2(null, STDOUT_FILENO);
    dup2(null, STDERR_FILENO);
    limit_child(run);
    execve(command.argv[0], command.argv.data(), command.envp.data());
    // Reached only when execve fails.
    _exit(127);
}

ToolResult run_tool(const ToolRun& run) {
    if (run.has_password) check_no_password_in(run.args, run.password);
    if (run.has_new_password) check_no_password_in(run.args, run.new_password);
    // Input-fed passwords are checked too; a rekey's new password on a later line is outside this
    // check.
    check_no_password_in(run.args, first_line(run.input));
    Command command(run);
    std::vector<char*>& envp = command.envp;
    std::vector<char*>& argv = command.argv;

    int in_pipe[2], out_pipe[2], err_pipe[2];
    ToolResult result;
    // O_CLOEXEC keeps the parent's ends, above all the stdin write end, out of the child, so the
    // child sees end of file once the parent closes it. dup2 clears the flag on the copies that
    // become 0, 1 and 2.
    if (pipe2(in_pipe, O_CLOEXEC) != 0 || pipe2(out_pipe, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe: " << std::strerror(errno);
        return result;
    }
    if (run.error_on_terminal) {
        // err_pipe[0] is the terminal's master side, err_pipe[1] its slave.
        if (openpty(&err_pipe[0], &err_pipe[1], nullptr, nullptr, nullptr) != 0) {
            ADD_FAILURE() << "openpty: " << std::strerror(errno);
            return result;
        }
        // openpty gives descriptors without close-on-exec; these calls make them behave like the
        // pipe2 ends.
        fcntl(err_pipe[0], F_SETFD, FD_CLOEXEC);
        fcntl(err_pipe[1], F_SETFD, FD_CLOEXEC);
    } else if (pipe2(err_pipe, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe: " << std::strerror(errno);
        return result;
    }
    pid_t pid = fork();
    if (pid < 0) {
        ADD_FAILURE() << "fork: " << std::strerror(errno);
        return result;
    }
    if (pid == 0) {
        dup2(in_pipe[0], STDIN_FILENO);
        dup2(out_pipe[1], STDOUT_FILENO);
        dup2(err_pipe[1], STDERR_FILENO);
        // Only root can change identity, so elsewhere the child runs as the test's own user.
        // Groups and gid are dropped before setuid, because after it they could no longer be
        // changed; 126 keeps this failure apart from a failed exec (127).
        if (run.as_nobody && geteuid() == 0) {
            if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0) {
                _exit(126);
            }
        }
        limit_child(run);
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    // Without these closes the parent would hold the child's write ends, and the reads would never
    // see end of file.
    close(in_pipe[0]);
    close(out_pipe[1]);
    close(err_pipe[1]);
    // A child that exits without reading its input would otherwise kill the test process with
    // SIGPIPE on the next write; instead write fails with EPIPE.
    signal(SIGPIPE, SIG_IGN);

    if (run.before_input) run.before_input(pid);
    // Feed the input and drain both outputs together so no pipe fills up.
    size_t written = 0;
    int in_fd = in_pipe[1];
    // Closing at once gives a child reading standard input immediate end of file instead of a
    // wait.
    if (run.input.empty()) {
        close(in_fd);
        in_fd = -1;
    }
    bool out_open = true, err_open = true;
    while (out_open || err_open) {
        pollfd fds[3];
        int n = 0;
        if (out_open) fds[n++] = {out_pipe[0], POLLIN, 0};
        if (err_open) fds[n++] = {err_pipe[0], POLLIN, 0};
        if (in_fd >= 0) fds[n++] = {in_fd, POLLOUT, 0};
        // A timeout of -1 waits without limit; only EINTR is retried, any other error ends the
        // loop.
        if (poll(fds, static_cast<nfds_t>(n), -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int k = 0; k < n; ++k) {
            if (fds[k].revents == 0) continue;
            if (fds[k].fd == in_fd) {
                ssize_t w = write(in_fd, run.input.data() + written, run.input.size() - written);
                if (w > 0) written += static_cast<size_t>(w);
                // A failed write, such as EPIPE after the child exited, abandons the rest of the
                // input.
                if (w < 0 || written == run.input.size()) {
                    close(in_fd);
                    in_fd = -1;
                }
                continue;
            }
            char buffer[4096];
            // Zero means end of file; a negative result also closes the stream, which covers the
            // pseudo-terminal master failing with EIO once the child's side is closed.
            ssize_t r = read(fds[k].fd, buffer, sizeof buffer);
            const bool is_out = fds[k].fd == out_pipe[0];
            if (r > 0) {
                (is_out ? result.out : result.err).append(buffer, static_cast<size_t>(r));
            } else {
                (is_out ? out_open : err_open) = false;
            }
        }
    }
    if (in_fd >= 0) close(in_fd);
    close(out_pipe[0]);
    close(err_pipe[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A child killed by a signal gets -1, the same as ToolResult's default.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

bool wait_until_reading_input(pid_t pid) {
    const std::string file = "/proc/" + std::to_string(pid) + "/syscall";
    // 3000 ticks of 10 ms give the 30 s limit. A missing or unreadable file counts as not yet and
    // keeps the loop going until the limit.
    for (int tick = 0; tick < 3000; ++tick) {
        // "0 0x0 ...": the read system call on descriptor 0.
        std::FILE* f = std::fopen(file.c_str(), "r");
        char line[64] = {};
        const bool got = f != nullptr && std::fgets(line, sizeof line, f) != nullptr;
        if (f != nullptr) std::fclose(f);
        if (got && std::strncmp(line, "0 0x0 ", 6) == 0) return true;
        usleep(10000);
    }
    return false;
}

// No standard input is given, so a tool that asks on standard input sees end of file.
ToolResult run_with_env(const std::vector<std::string>& args, const std::string& password) {
    ToolRun run;
    run.args = args;
    run.has_password = true;
    run.password = password;
    return run_tool(run);
}

// No password variable is set; the first line of input is checked against the arguments like any
// password.
ToolResult run_with_input(const std::vector<std::string>& args, const std::string& input) {
    ToolRun run;
    run.args = args;
    run.input = input;
    return run_tool(run);
}

}  // namespace lorvex::testing
