// The private databases of lorvex-bench's database scenarios, made by the
// built lorvex-db from a folder of generated photographs, exactly as a user
// would fill one. Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace lorvex::bench {

inline constexpr char kBenchPassword[] = "Bench-Password-19";
// The two stages of the benchmark's enciphered databases, in chain order.
inline const std::vector<std::string> kBenchCiphers = {"rijndael", "twofish"};

struct BenchDatabase {
    std::string path;  // empty when it could not be made
    std::string password = kBenchPassword;
    int32_t items = 0;
};

// What one run of the tool did.
struct ToolRun {
    int exit_status = -1;
    double wall_ms = 0;
    double cpu_ms = 0;     // the child's CPU time, every thread
    double peak_mb = 0;    // the child's peak resident memory
    int output_lines = 0;  // lines on standard output
};

// Runs the built lorvex-db with args, the password in its environment,
// standard input empty, standard output counted and dropped.
ToolRun run_tool(const std::vector<std::string>& args);

// A new, empty two-cipher database at path (made with lorvex-db create).
bool create_two_cipher_database(const std::string& path);

// The two-cipher database of the 5,000-picture folder of 1024 x 768
// photographs. The Cli/AddFolder scenario hands its own over; without it,
// one is made (untimed) on first use.
const BenchDatabase& two_cipher_database();
void offer_two_cipher_database(const BenchDatabase& database);

}  // namespace lorvex::bench
