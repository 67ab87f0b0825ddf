// Every fuzz target over its generated seeds and a few hundred deterministic
// mutations of them (bytes flipped, cut, doubled or inserted), so that the
// targets keep building and running in the ordinary test build and the
// inputs they were made for do no harm under its sanitizers. The long runs
// are scripts/fuzz's.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "corpus.h"
#include "fuzz/fuzz_targets.h"

namespace lorvex::fuzz {
namespace {

// A fixed-seed generator, so a failure repeats.
class Mutator {
  public:
    explicit Mutator(uint64_t seed) : state_(seed * 0x9e3779b97f4a7c15ull + 1) {}

    uint32_t next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 7;
        state_ ^= state_ << 17;
        return static_cast<uint32_t>(state_ >> 11);
    }

    std::string mutate(std::string bytes) {
        const int changes = 1 + static_cast<int>(next() % 4);
        for (int k = 0; k < changes; ++k) {
            const size_t at = bytes.empty() ? 0 : next() % bytes.size();
            switch (next() % 5) {
                case 0:
                    if (!bytes.empty())
                        bytes[at] = static_cast<char>(bytes[at] ^ (1 << next() % 8));
                    break;
                case 1:
                    if (!bytes.empty()) bytes[at] = static_cast<char>(next());
                    break;
                case 2:
                    bytes.resize(at);
                    break;
                case 3:
                    bytes.insert(at, std::string(1 + next() % 8, static_cast<char>(next())));
                    break;
                default:
                    bytes.insert(at, bytes.substr(at, next() % 64));
                    break;
            }
        }
        return bytes;
    }

  private:
    uint64_t state_;
};

struct ReplayCase {
    const char* target;
    int mutations;  // per seed
};

class FuzzReplay : public ::testing::TestWithParam<ReplayCase> {};

TEST_P(FuzzReplay, SeedsAndTheirMutationsRunCleanly) {
    const ReplayCase& c = GetParam();
    std::string error;
    const std::vector<tools::Seed> seeds = tools::corpus_seeds(c.target, &error);
    ASSERT_FALSE(seeds.empty()) << error;
    int (*run)(const uint8_t*, size_t) = nullptr;
    for (const FuzzTarget& t : fuzz_targets()) {
        if (std::string(t.name) == c.target) run = t.run;
    }
    ASSERT_NE(run, nullptr);
    Mutator mutator(seeds.size());
    for (const tools::Seed& seed : seeds) {
        SCOPED_TRACE(seed.name);
        EXPECT_EQ(run(reinterpret_cast<const uint8_t*>(seed.bytes.data()), seed.bytes.size()), 0);
        for (int k = 0; k < c.mutations; ++k) {
            const std::string input = mutator.mutate(seed.bytes);
            EXPECT_EQ(run(reinterpret_cast<const uint8_t*>(input.data()), input.size()), 0);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EveryTarget, FuzzReplay,
                         ::testing::Values(ReplayCase{"store_open", 40},
                                           ReplayCase{"engine_load", 12}, ReplayCase{"codec", 4},
                                           ReplayCase{"folder_list", 60}),
                         [](const ::testing::TestParamInfo<ReplayCase>& info) {
                             return std::string(info.param.target);
                         });

}  // namespace
}  // namespace lorvex::fuzz
