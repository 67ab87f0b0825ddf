// Runs the built lorvex-db as a user would: a child process with arguments,
// an environment and standard input, collecting its exit status and output.
#pragma once

#include <sys/types.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace lorvex::testing {

struct ToolResult {
    int status = -1;  // exit status, or -1 when the child did not exit normally
    std::string out;
    std::string err;
};

struct ToolRun {
    std::vector<std::string> args;  // without the program
    std::string program;            // another copy of the tool; tool_path() when empty
    std::string input;              // written to the child's standard input
    // The child's LORVEX_PASSWORD; unset when has_password is false.
    bool has_password = false;
    std::string password;
    // The child's LORVEX_NEW_PASSWORD (rekey); unset when has_new_password
    // is false.
    bool has_new_password = false;
    std::string new_password;
    // When above 0, the largest file the child may write (RLIMIT_FSIZE): a
    // write beyond it fails as on a full disk.
    long file_size_limit = 0;
    // When the tests run as root, the child drops to the user "nobody" so
    // that file permissions bind it as they bind a user.
    bool as_nobody = false;
    // Standard error is a terminal (a pseudo-terminal the runner reads), as
    // when a user watches the tool; standard output stays a pipe.
    bool error_on_terminal = false;
    // Runs after the tool has started (with its process id) and before its
    // input is written, as something the user does while the tool waits for
    // the password.
    std::function<void(pid_t)> before_input;
};

// The path of the built tool.
const char* tool_path();

// Waits until process pid sits in a read of its standard input (at most
// 30 s); false when it never does.
bool wait_until_reading_input(pid_t pid);

// Runs the tool and waits for it. A test fails when any argument contains
// the password given by environment or input: passwords never travel on the
// command line.
ToolResult run_tool(const ToolRun& run);

// Starts the tool with standard input, output and error on /dev/null and
// returns its process id (the caller waits for it), or -1.
int start_tool(const ToolRun& run);

// Shorthands: the password through the environment, or on standard input.
ToolResult run_with_env(const std::vector<std::string>& args, const std::string& password);
ToolResult run_with_input(const std::vector<std::string>& args, const std::string& input);

inline bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Checks a run's exit status and shows its output when it differs.
#define EXPECT_EXIT_STATUS(result, expected)                              \
    EXPECT_EQ((result).status, (expected)) << "stdout:\n"                 \
                                           << (result).out << "stderr:\n" \
                                           << (result).err

}  // namespace lorvex::testing
