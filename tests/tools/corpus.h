// Seeds for the fuzz targets (tests/fuzz/fuzz_targets.h), made by code at
// every run: databases built by the store, pictures drawn and encoded by the
// codec in every format, and small programs for the targets that read
// their input as one. Nothing of it is committed. Main thread.
#pragma once

#include <string>
#include <vector>

namespace lorvex::tools {

struct Seed {
    std::string name;
    std::string bytes;
};

// The seeds of the target of that name. Empty, with *error set, when the
// target is unknown or a seed could not be made.
std::vector<Seed> corpus_seeds(const std::string& target, std::string* error);

// Writes every target's seeds into dir/<target>/ (folders created). 0, or
// -1 and *error.
[[nodiscard]] int write_corpus(const std::string& dir, std::string* error);

}  // namespace lorvex::tools
