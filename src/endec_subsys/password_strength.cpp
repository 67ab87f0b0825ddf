/*
 * Scores a password with zxcvbn and turns the bits into a level, a guess-time text and advice for
 * the user. endec_password_strength hands zxcvbn a NUL-terminated copy plus the extra words; the
 * other functions only format its result. The levels are below 40 bits very weak, 40 to 60 weak,
 * 60 to 80 fair, and 80 or more strong.
 */
#include "endec_subsys/password_strength.h"

#include <zxcvbn.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

namespace lorvex {
namespace {

constexpr double kVeryWeakBelowBits = 40.0;
constexpr double kStrongFromBits = 80.0;

}  // namespace

PasswordEstimate endec_password_strength(const char* password, size_t length,
                                         const std::vector<std::string>& words) {
    PasswordEstimate estimate;
    // A null or empty password keeps the defaults: 0 bits, very weak, weak.
    if (password == nullptr || length == 0) return estimate;
    // zxcvbn wants a terminated string; the copy is wiped afterwards.
    std::unique_ptr<char[]> text(new char[length + 1]);
    std::memcpy(text.get(), password, length);
    text[length] = '\0';
    std::vector<const char*> dictionary;
    for (const std::string& w : words) {
        // Empty words are skipped; zxcvbn reads the list up to the null pointer pushed after it.
        if (!w.empty()) dictionary.push_back(w.c_str());
    }
    dictionary.push_back(nullptr);
    const double bits = ZxcvbnMatch(text.get(), dictionary.data(), nullptr);
    explicit_bzero(text.get(), length + 1);
    // A NaN, infinite or non-positive result counts as 0 bits.
    estimate.bits = std::isfinite(bits) && bits > 0 ? bits : 0;
    estimate.weak = estimate.bits < kWeakBelowBits;
    // For example 70 bits is neither below 40 nor below 60 but below 80, so fair, and weak is
    // false.
    estimate.level = estimate.bits < kVeryWeakBelowBits ? PasswordLevel::kVeryWeak
                     : estimate.bits < kWeakBelowBits   ? PasswordLevel::kWeak
                     : estimate.bits < kStrongFromBits  ? PasswordLevel::kFair
                                                        : PasswordLevel::kStrong;
    return estimate;
}

const char* endec_password_level_name(PasswordLevel level) {
    switch (level) {
        case PasswordLevel::kVeryWeak:
            return "very weak";
        case PasswordLevel::kWeak:
            return "weak";
        case PasswordLevel::kFair:
            return "fair";
        case PasswordLevel::kStrong:
            return "strong";
    }
    // A value outside the four levels falls back to the lowest.
    return "very weak";
}

std::string endec_guess_time_text(double bits) {
    // On average half the guesses find it.
    const double seconds = std::exp2(std::max(bits, 1.0) - 1.0) / kAttackGuessesPerSecond;
    struct Unit {
        double seconds;
        const char* one;
        const char* many;
    };
    static const Unit kUnits[] = {{365.25 * 86400, "year", "years"},
                                  {86400, "day", "days"},
                                  {3600, "hour", "hours"},
                                  {60, "minute", "minutes"},
                                  {1, "second", "seconds"}};
    if (seconds < 1) return "less than a second";
    if (seconds >= 1000 * kUnits[0].seconds) return "more than a thousand years";
    for (const Unit& u : kUnits) {
        // Units run from largest down, so the first reached is used: 5400 seconds is 1.5 hours,
        // rounded to "about 2 hours".
        if (seconds >= u.seconds) {
            const long n = std::lround(seconds / u.seconds);
            char text[64];
            std::snprintf(text, sizeof text, "about %ld %s", n, n == 1 ? u.one : u.many);
            return text;
        }
    }
    return "less than a second";
}

std::string endec_password_advice(const PasswordEstimate& estimate) {
    char head[160];
    std::snprintf(head, sizeof head, "Password strength: %s (%.0f bits; %s to guess).",
                  endec_password_level_name(estimate.level), estimate.bits,
                  endec_guess_time_text(estimate.bits).c_str());
    std::string text = head;
    // The advice sentence is added only when the estimate is weak.
    if (estimate.weak) {
        text +=
            " Anyone with the database file can try passwords offline, and each try is "
            "cheap; a long random password (16 characters or more) is its real protection.";
    }
    return text;
}

}  // namespace lorvex
