// What the targets share: the scratch folder, the table of targets.
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "fuzz/fuzz_targets.h"

namespace lorvex::fuzz {
namespace {

std::string make_scratch_dir() {
    // Memory-backed when the machine offers it: targets write a file per run.
    struct stat st {};
    const char* tmp = std::getenv("TMPDIR");
    std::string base = ::stat("/dev/shm", &st) == 0 && S_ISDIR(st.st_mode) ? "/dev/shm"
                       : tmp != nullptr                                    ? tmp
                                                                           : "/tmp";
    std::string pattern = base + "/lorvex-fuzz-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    return pattern;
}

// Lives to the very end of the process, past every static destructor, so
// that the exit handler can still name the folder.
const std::string* g_scratch_dir = nullptr;

void remove_scratch_dir() {
    std::error_code ec;
    std::filesystem::remove_all(*g_scratch_dir, ec);
}

}  // namespace

const std::string& fuzz_scratch_dir() {
    static const bool made = [] {
        g_scratch_dir = new std::string(make_scratch_dir());
        std::atexit(remove_scratch_dir);
        return true;
    }();
    (void)made;
    return *g_scratch_dir;
}

const std::vector<FuzzTarget>& fuzz_targets() {
    static const std::vector<FuzzTarget> targets = {
        {"store_open", fuzz_store_open},
        {"engine_load", fuzz_engine_load},
        {"codec", fuzz_codec},
        {"folder_list", fuzz_folder_list},
    };
    return targets;
}

}  // namespace lorvex::fuzz
