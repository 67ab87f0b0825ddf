// The fuzz targets. Each takes one input of arbitrary bytes and drives one
// part of the program with it; a crash, a sanitizer report, a hang or an
// invariant that does not hold (abort) is a finding. The same functions run
// under libFuzzer in the fuzz build (scripts/fuzz) and over the generated
// corpus, mutated a little, in the unit tests. Inputs are read as the
// programs described beside each target; tests/tools/corpus.h writes seeds
// in the same shapes. One call at a time per process (the store's registry
// and the scratch folder are process-wide).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace lorvex::fuzz {

// The password of every enciphered database the targets and the corpus make.
inline constexpr char kFuzzPassword[] = "fuzzing-password";

// The recogniser, then store_open and the store's reads, on the input taken
// as a whole database file.
int fuzz_store_open(const uint8_t* data, size_t size);

// A sample database (sample_db.h) changed by the input's SQL edits, opened
// and loaded into the engine, then driven by the input's engine actions:
// orders, thumbnails and data decoded as the loader and preloader do, item
// information, labels, filters, stars, copies, deletes and exports.
//   edits:   { op byte (0xff ends the edits), arguments }   see kEdit* in the .cpp
//   actions: { action byte, argument byte }                until the input ends
int fuzz_engine_load(const uint8_t* data, size_t size);

// The codec on the input taken as a picture: byte 0 picks the type code
// (mod 18), byte 1 the way (bit 0: reduced as for a thumbnail; bit 1: also
// make and encode the thumbnail), the rest is the picture.
int fuzz_codec(const uint8_t* data, size_t size);

// A folder listing built from the input and sent to a FolderList, then
// sorts and moves; the list's invariants are checked after each step.
//   folder byte (below 0xc0: the fixture folder; else raw bytes),
//   count byte (mod 65), per entry { kind byte: below 0xc8 a fixture file
//   (kind mod its count), else raw name and disk name; format word },
//   then { step byte, argument word } until the input ends.
int fuzz_folder_list(const uint8_t* data, size_t size);

struct FuzzTarget {
    const char* name;
    int (*run)(const uint8_t* data, size_t size);
};

// Every target, by the name scripts/fuzz and the corpus folders use.
const std::vector<FuzzTarget>& fuzz_targets();

// A folder of this process for the targets' files, made at first use and
// removed at exit.
const std::string& fuzz_scratch_dir();

}  // namespace lorvex::fuzz
