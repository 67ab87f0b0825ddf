// Child processes for the reliability tests: started with arguments and an
// extra environment, their standard output collected through a pipe, ended
// by a signal or awaited. Test threads only.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace lorvex::testing {

class ChildProcess {
  public:
    // Starts program with args; env entries ("NAME=value") are added to
    // this process's environment. Standard input is empty, standard error
    // is inherited, standard output is kept for output().
    ChildProcess(const std::string& program, const std::vector<std::string>& args,
                 const std::vector<std::string>& env = {});
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool started() const { return pid_ > 0; }
    // Sends SIGKILL; the process dies wherever it is.
    void kill();
    // Reads standard output to its end and waits for the process. The exit
    // status, or 128 + the signal that ended it.
    int wait();
    const std::string& output() const { return output_; }

  private:
    pid_t pid_ = -1;
    int out_ = -1;
    std::string output_;
    int status_ = -1;
};

// The built lorvex-db and crash worker.
const char* db_tool_path();
const char* crash_worker_path();

// Runs lorvex-db with args and the password in its environment; the exit
// status, with its output in *out when given.
int run_db_tool(const std::vector<std::string>& args, const std::string& password,
                std::string* out = nullptr);

}  // namespace lorvex::testing
