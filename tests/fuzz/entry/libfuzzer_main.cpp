// libFuzzer's entry for one target of fuzz_targets.h, chosen when the fuzz
// build compiles this file once per target (LORVEX_FUZZ_TARGET).
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_targets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return lorvex::fuzz::LORVEX_FUZZ_TARGET(data, size);
}
