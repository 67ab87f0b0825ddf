// Reading a fuzz input as a little program, and writing one. FuzzInput
// takes bytes, words and strings from the front of an input and gives
// zeros once it is used up, so every input means something and no read
// goes past its end. FuzzOutput writes the same shapes, for the corpus
// generator's seeds. Header-only; plain values, any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace lorvex::fuzz {

class FuzzInput {
  public:
    FuzzInput(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    bool empty() const { return at_ >= size_; }
    size_t left() const { return empty() ? 0 : size_ - at_; }

    uint8_t byte() { return empty() ? 0 : data_[at_++]; }
    uint32_t word() {
        uint32_t value = 0;
        for (int k = 0; k < 4; ++k) value |= static_cast<uint32_t>(byte()) << (8 * k);
        return value;
    }
    // A length byte, then that many bytes (fewer at the end of the input).
    std::string bytes() {
        const size_t wanted = byte();
        return take(wanted);
    }
    // A two-byte length, then that many bytes.
    std::string long_bytes() {
        const size_t wanted = static_cast<size_t>(byte()) | static_cast<size_t>(byte()) << 8;
        return take(wanted);
    }
    std::string rest() { return take(left()); }

  private:
    std::string take(size_t wanted) {
        const size_t n = wanted < left() ? wanted : left();
        std::string out(reinterpret_cast<const char*>(data_ + at_), n);
        at_ += n;
        return out;
    }

    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

class FuzzOutput {
  public:
    FuzzOutput& byte(uint8_t value) {
        out_.push_back(static_cast<char>(value));
        return *this;
    }
    FuzzOutput& word(uint32_t value) {
        for (int k = 0; k < 4; ++k) byte(static_cast<uint8_t>(value >> (8 * k)));
        return *this;
    }
    FuzzOutput& bytes(const std::string& value) {
        byte(static_cast<uint8_t>(value.size() < 255 ? value.size() : 255));
        out_.append(value, 0, value.size() < 255 ? value.size() : 255);
        return *this;
    }
    FuzzOutput& long_bytes(const std::string& value) {
        const size_t n = value.size() < 65535 ? value.size() : 65535;
        byte(static_cast<uint8_t>(n)).byte(static_cast<uint8_t>(n >> 8));
        out_.append(value, 0, n);
        return *this;
    }
    FuzzOutput& raw(const std::string& value) {
        out_ += value;
        return *this;
    }
    const std::string& str() const { return out_; }

  private:
    std::string out_;
};

}  // namespace lorvex::fuzz
