// The names a class or album pane lists: a fixed table of 128 entries, each
// with its name, its identity checksum, how many times it was added and not
// yet removed, and its check state. Display order is table order with free
// entries skipped. Plain data owned by its pane; UI thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "store/records.h"

namespace lorvex {

class LabelNameList {
  public:
    static constexpr int kCapacity = kLabelCapacity;

    struct Entry {
        bool used = false;
        int32_t checksum = 0;            // name_checksum of the name
        char name[kLabelNameSize] = {};  // zero-filled; a 64-byte name has no terminator
        int32_t references = 0;
        bool checked = false;

        size_t length() const;
    };

    // A name already listed (same checksum and bytes) counts once more and
    // keeps its check state; otherwise the first free entry takes it with
    // one reference. False when nothing changed: the name is empty or longer
    // than 64 bytes, or all 128 entries are taken.
    bool add(const char* name, size_t length, bool checked);
    // One reference fewer; the entry is freed (and unchecked) with its last
    // one. False when the name is not listed.
    bool remove(const char* name, size_t length);
    void clear();

    int count() const { return count_; }
    // The n-th used entry in display order, or null.
    Entry* at(int n);
    const Entry* at(int n) const;

  private:
    int find(int32_t checksum, const char* name, size_t length) const;

    Entry entries_[kCapacity];
    int count_ = 0;
};

}  // namespace lorvex
