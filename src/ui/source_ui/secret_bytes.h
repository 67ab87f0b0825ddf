// A password on its way from the password dialog to the store: a fixed
// buffer that never reallocates (so no stray copies are left behind in
// freed memory) and is overwritten with zeros when it is cleared, moved
// from or destroyed. Owned by whoever holds it; any thread, one at a time.
#pragma once

#include <strings.h>

#include <array>
#include <cstddef>
#include <cstring>

namespace lorvex {

class SecretBytes {
  public:
    // Room for 33 characters of four UTF-8 bytes each and a terminator.
    static constexpr size_t kCapacity = 160;

    SecretBytes() = default;
    ~SecretBytes() { wipe(); }
    SecretBytes(const SecretBytes& other) : size_(other.size_) {
        std::memcpy(bytes_.data(), other.bytes_.data(), size_);
    }
    SecretBytes& operator=(const SecretBytes& other) {
        if (this != &other) {
            wipe();
            size_ = other.size_;
            std::memcpy(bytes_.data(), other.bytes_.data(), size_);
        }
        return *this;
    }
    SecretBytes(SecretBytes&& other) noexcept
        : SecretBytes(static_cast<const SecretBytes&>(other)) {
        other.wipe();
    }
    SecretBytes& operator=(SecretBytes&& other) noexcept {
        *this = static_cast<const SecretBytes&>(other);
        if (this != &other) other.wipe();
        return *this;
    }

    // Appends length bytes; false (and nothing appended) when they do not
    // fit.
    bool append(const char* data, size_t length) {
        if (length > kCapacity - 1 - size_) return false;
        std::memcpy(bytes_.data() + size_, data, length);
        size_ += length;
        return true;
    }
    bool append(char c) { return append(&c, 1); }

    // Zeroes the whole buffer; the size becomes 0.
    void wipe() {
        explicit_bzero(bytes_.data(), bytes_.size());
        size_ = 0;
    }

    const char* data() const { return bytes_.data(); }
    // Always NUL-terminated after the last byte.
    const char* c_str() const { return bytes_.data(); }
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }

  private:
    std::array<char, kCapacity> bytes_{};
    size_t size_ = 0;
};

}  // namespace lorvex
