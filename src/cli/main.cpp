// lorvex-db: see cli/cli.h and 'lorvex-db --help'.
#include <unistd.h>

#include <string>
#include <vector>

#include "cli/cli.h"
#include "cli/password.h"
#include "engine/codec.h"

int main(int argc, char** argv) {
    lorvex::codec_init();  // the image libraries belong to this thread
    std::vector<std::string> args(argv + 1, argv + argc);
    lorvex::CliIo io;
    // The variables' values are moved out of the environment at once; the
    // copies here are wiped when main returns.
    lorvex::CliPassword from_environment;
    if (lorvex::cli_take_password_variable(&from_environment)) {
        io.password_env = from_environment.data();
    }
    lorvex::CliPassword new_from_environment;
    if (lorvex::cli_take_password_variable(&new_from_environment, lorvex::kNewPasswordVariable)) {
        io.new_password_env = new_from_environment.data();
    }
    io.progress = isatty(STDERR_FILENO) == 1;
    return lorvex::cli_run(args, io);
}
