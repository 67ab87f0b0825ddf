// Password strength: the zxcvbn estimate put into levels, the time an
// offline guesser needs, and the advice shown for weak passwords.
#include "endec_subsys/password_strength.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace lorvex {
namespace {

// Wraps `endec_password_strength` so a test can pass a `std::string`; the length comes from
// `size()`, and the user's own words default to none.
PasswordEstimate estimate(const std::string& password, const std::vector<std::string>& words = {}) {
    return endec_password_strength(password.data(), password.size(), words);
}

TEST(PasswordStrength, LevelsFollowTheEstimate) {
    struct Case {
        const char* password;
        PasswordLevel level;
        const char* why;
    };
    // Each case pairs a password with the level it must get; on a mismatch, `why` and the
    // estimated bits are printed.
    const Case cases[] = {
        {"password", PasswordLevel::kVeryWeak, "the most common password"},
        {"12345678", PasswordLevel::kVeryWeak, "a sequence"},
        {"aB3dE6gH", PasswordLevel::kVeryWeak, "eight random characters are few"},
        {"Tr0ub4dor&3", PasswordLevel::kWeak, "a word with substitutions"},
        {"correct horse battery staple", PasswordLevel::kFair, "four common words"},
        {"x7Qp2LmZ9wRt", PasswordLevel::kFair, "twelve random characters"},
        {"x7Rq0VvY1dMoR4bB", PasswordLevel::kStrong, "sixteen random characters"},
    };
    for (const Case& c : cases) {
        const PasswordEstimate e = estimate(c.password);
        EXPECT_EQ(e.level, c.level) << c.why << " (" << e.bits << " bits)";
        // `weak` must be true for exactly the two lowest levels, so `kVeryWeak` and `kWeak` must
        // compare below every other level.
        EXPECT_EQ(e.weak, c.level <= PasswordLevel::kWeak) << c.why;
    }
}

TEST(PasswordStrength, WordsOfTheUserAreGuessedFirst) {
    const double alone = estimate("holidayphotos2024").bits;
    // Naming "holidayphotos" as a word of the user must lower the bits, because that part of the
    // password now counts as guessed early.
    const double known = estimate("holidayphotos2024", {"holidayphotos"}).bits;
    EXPECT_LT(known, alone);
}

TEST(PasswordStrength, OnlyTheGivenBytesCount) {
    const char text[] = "x7Rq0VvY1dMoR4bB";
    // Only the first 4 bytes, "x7Qp", are judged, even though the full sixteen characters rate
    // strong in the first test; four characters are weak.
    const PasswordEstimate part = endec_password_strength(text, 4);
    EXPECT_TRUE(part.weak);
    // A null pointer with length zero gives zero bits, and a real buffer with length zero still
    // rates very weak.
    EXPECT_EQ(endec_password_strength(nullptr, 0).bits, 0);
    EXPECT_EQ(endec_password_strength(text, 0).level, PasswordLevel::kVeryWeak);
}

TEST(PasswordStrength, GuessTimeAtTenBillionGuessesASecond) {
    struct Case {
        double bits;
        const char* text;
    };
    // Half of 2^bits guesses at 1e10 a second.
    const Case cases[] = {
        {0, "less than a second"}, {30, "less than a second"},
        {36, "about 3 seconds"},   {42, "about 4 minutes"},
        {50, "about 16 hours"},    {56, "about 42 days"},
        {62, "about 7 years"},     {72, "more than a thousand years"},
    };
    // For example, 42 bits gives 2^42 ≈ 4.4e12, half of that is 2.2e12, and at 1e10 a second that
    // is 220 s, or about 4 minutes; 30 bits gives about 0.05 s, which is under a second.
    for (const Case& c : cases) EXPECT_EQ(endec_guess_time_text(c.bits), c.text) << c.bits;
}

TEST(PasswordStrength, AdviceWarnsOnlyAboutWeakPasswords) {
    const std::string weak = endec_password_advice(estimate("Tr0ub4dor&3"));
    // Calling `rfind` at position 0 returns 0 only when the text starts with the prefix, so this
    // checks how the advice begins.
    EXPECT_EQ(weak.rfind("Password strength: weak (", 0), 0u) << weak;
    EXPECT_NE(weak.find("long random password"), std::string::npos);
    const std::string strong = endec_password_advice(estimate("x7Rq0VvY1dMoR4bB"));
    EXPECT_EQ(strong.rfind("Password strength: strong (", 0), 0u) << strong;
    // Strong passwords get the level line but not the suggestion to use a long random password.
    EXPECT_EQ(strong.find("long random password"), std::string::npos);
}

}  // namespace
}  // namespace lorvex
