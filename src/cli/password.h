// Password input of lorvex-db: from the environment variable LORVEX_PASSWORD
// when it is set, otherwise from the first line of standard input (without
// echo on a terminal). Never from the command line. The bytes live only in a
// CliPassword, which never moves them and wipes them when it goes; standard
// input is read without a stdio buffer, so no copy is left there either.
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

namespace lorvex {

constexpr const char* kPasswordVariable = "LORVEX_PASSWORD";
// The new password of lorvex-db rekey.
constexpr const char* kNewPasswordVariable = "LORVEX_NEW_PASSWORD";
constexpr size_t kNewPasswordMin = 8;
constexpr size_t kNewPasswordMax = 32;

// A password's bytes in a fixed buffer of its own: growing never leaves an
// old copy behind, and clear() and the destructor zero the buffer. Bytes
// beyond the buffer are counted but not kept (such a password is refused
// by its length anyway).
class CliPassword {
  public:
    static constexpr size_t kCapacity = 1024;

    CliPassword() = default;
    ~CliPassword();
    CliPassword(const CliPassword&) = delete;
    CliPassword& operator=(const CliPassword&) = delete;

    const char* data() const { return bytes_; }
    // The length as typed, which may exceed what is kept.
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    void push_back(char c);
    void pop_back();
    char back() const;
    void assign(const char* text);
    void clear();

  private:
    char bytes_[kCapacity + 1] = {};  // NUL after the kept bytes
    size_t size_ = 0;
};

// env is the variable's value (null when unset). Otherwise reads one line
// from in, dropping its line end; on a terminal it prompts on prompt_to and
// turns echo off while the line is typed. 0 and *password set, or -1 when
// standard input ends before any character or line end.
[[nodiscard]] int cli_read_password(const char* env, std::FILE* in, std::FILE* prompt_to,
                                    CliPassword* password, const char* prompt = "Password: ");

// True when in is a terminal (a person types the password).
[[nodiscard]] bool cli_typed_on_terminal(std::FILE* in);

// 0 when password may protect a new database (8 to 32 bytes); otherwise -1
// and *error says why.
[[nodiscard]] int cli_check_new_password(const CliPassword& password, std::string* error);

// Moves the value of the variable (LORVEX_PASSWORD unless named) out of the
// process environment into *password, zeroing the environment's copy and
// removing the variable. False when it is not set.
bool cli_take_password_variable(CliPassword* password, const char* name = kPasswordVariable);

}  // namespace lorvex
