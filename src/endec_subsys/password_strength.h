// How hard a password is to guess, from the zxcvbn estimate. The file
// format makes an offline guess cheap (no salt and no slow key derivation:
// one key set-up and one 64-byte decryption tell a right guess), so a
// password must be hard to guess on its own. The window's password dialog
// and lorvex-db create and rekey show this estimate and warn about a weak
// password; nothing refuses a password on its account. Plain functions,
// any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace lorvex {

enum class PasswordLevel : int32_t { kVeryWeak = 0, kWeak = 1, kFair = 2, kStrong = 3 };

// Guesses a second assumed for an attacker with the file and ordinary
// graphics hardware; the time texts are given at this rate.
inline constexpr double kAttackGuessesPerSecond = 1e10;
// Below this estimate a password is weak (it warns).
inline constexpr double kWeakBelowBits = 60.0;

struct PasswordEstimate {
    double bits = 0;  // log2 of the guesses the estimate expects an attacker to need
    PasswordLevel level = PasswordLevel::kVeryWeak;
    bool weak = true;  // bits below kWeakBelowBits
};

// The estimate for the password's bytes (a NUL ends it early). words are
// extra words a guesser would try first, such as the database's file name.
[[nodiscard]] PasswordEstimate endec_password_strength(const char* password, size_t length,
                                                       const std::vector<std::string>& words = {});

// "very weak", "weak", "fair" or "strong".
const char* endec_password_level_name(PasswordLevel level);

// The expected time to guess it at kAttackGuessesPerSecond, in words:
// "less than a second", "about 3 minutes", ..., "more than a thousand years".
std::string endec_guess_time_text(double bits);

// One sentence for the user: the level, the bits and the time to guess, and
// for a weak password what to do instead.
std::string endec_password_advice(const PasswordEstimate& estimate);

}  // namespace lorvex
