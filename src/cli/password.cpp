/*
 * Reads a password into a CliPassword, either from an environment value or as one line from a
 * stream. On a terminal it prompts and turns echo off while the line is read, then puts the saved
 * settings back. The buffer keeps at most kCapacity bytes but counts every byte, so length checks
 * see the true size. cli_take_password_variable moves an environment value in and wipes the
 * environment's copy.
 */
#include "cli/password.h"

#include <string.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace lorvex {
namespace {

// One byte of the line: from the descriptor itself when the stream has one,
// so that stdio keeps no buffer of the password; else through the stream.
int next_byte(std::FILE* in, int fd) {
    // A stream with no descriptor falls back to stdio, whose buffer may then hold the bytes.
    if (fd < 0) return std::fgetc(in);
    unsigned char c = 0;
    for (;;) {
        const ssize_t n = ::read(fd, &c, 1);
        if (n == 1) return c;
        if (n < 0 && errno == EINTR) continue;
        return EOF;
    }
}

}  // namespace

CliPassword::~CliPassword() {
    clear();
}

void CliPassword::push_back(char c) {
    // Past kCapacity the byte is dropped but size_ still grows, so a 2000-byte line reports 2000
    // and cli_check_new_password refuses it.
    if (size_ < kCapacity) bytes_[size_] = c;
    ++size_;
}

void CliPassword::pop_back() {
    if (size_ == 0) return;
    --size_;
    if (size_ < kCapacity) bytes_[size_] = '\0';
}

char CliPassword::back() const {
    // Once size_ exceeds kCapacity the last byte was not kept, so '\0' comes back and a trailing
    // '\r' stays counted.
    return size_ == 0 || size_ > kCapacity ? '\0' : bytes_[size_ - 1];
}

void CliPassword::assign(const char* text) {
    clear();
    for (const char* p = text; p != nullptr && *p != '\0'; ++p) push_back(*p);
}

void CliPassword::clear() {
    explicit_bzero(bytes_, sizeof bytes_);
    size_ = 0;
}

bool cli_typed_on_terminal(std::FILE* in) {
    const int fd = in != nullptr ? fileno(in) : -1;
    return fd >= 0 && isatty(fd) == 1;
}

int cli_read_password(const char* env, std::FILE* in, std::FILE* prompt_to, CliPassword* password,
                      const char* prompt) {
    password->clear();
    if (env != nullptr) {
        password->assign(env);
        return 0;
    }
    if (in == nullptr) return -1;
    const int fd = fileno(in);
    const bool terminal = fd >= 0 && isatty(fd) == 1;
    termios saved{};
    bool echo_off = false;
    if (terminal) {
        if (prompt_to != nullptr) {
            std::fputs(prompt, prompt_to);
            std::fflush(prompt_to);
        }
        if (tcgetattr(fd, &saved) == 0) {
            termios quiet = saved;
            quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
            // TCSAFLUSH discards input typed before echo went off; echo_off records success, so
            // only a terminal actually changed is restored.
            echo_off = tcsetattr(fd, TCSAFLUSH, &quiet) == 0;
        }
    }
    bool any = false;
    for (int c = next_byte(in, fd); c != EOF; c = next_byte(in, fd)) {
        // A bare line end also sets any, so an empty line gives 0 with an empty password; only end
        // of input before any byte gives -1.
        any = true;
        if (c == '\n') break;
        password->push_back(static_cast<char>(c));
    }
    // Drops the carriage return of a CRLF line end.
    if (password->back() == '\r') password->pop_back();
    if (echo_off) {
        tcsetattr(fd, TCSAFLUSH, &saved);
        // The user's Enter was not echoed, so this newline ends the prompt's line.
        if (prompt_to != nullptr) std::fputc('\n', prompt_to);
    }
    return any ? 0 : -1;
}

int cli_check_new_password(const CliPassword& password, std::string* error) {
    if (password.size() >= kNewPasswordMin && password.size() <= kNewPasswordMax) return 0;
    *error = "the password has " + std::to_string(password.size()) +
             " characters; a new database needs 8 to 32";
    return -1;
}

bool cli_take_password_variable(CliPassword* password, const char* name) {
    char* value = std::getenv(name);
    if (value == nullptr) return false;
    password->assign(value);
    // Wipes the environment's own bytes before unsetenv removes the variable.
    explicit_bzero(value, strlen(value));
    unsetenv(name);
    return true;
}

}  // namespace lorvex
