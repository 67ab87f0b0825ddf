/*
 * Implements the name table with linear scans over all 128 slots. find matches a used slot by
 * checksum, then by length and bytes. add and remove adjust reference counts, and at counts used
 * slots to reach the n-th one. count_ tracks used slots, so at rejects an out-of-range n without a
 * scan.
 */
#include "ui/filter_ui/label_list.h"

#include <cstring>

namespace lorvex {

size_t LabelNameList::Entry::length() const {
    // Bounded by the 64-byte field, so a name that fills it with no terminator still gives 64.
    return strnlen(name, sizeof(name));
}

int LabelNameList::find(int32_t checksum, const char* name, size_t length) const {
    for (int i = 0; i < kCapacity; ++i) {
        const Entry& e = entries_[i];
        // The checksum is only a quick reject: names with equal checksums still need equal length
        // and bytes, so they stay separate entries.
        if (e.used && e.checksum == checksum && e.length() == length &&
            std::memcmp(e.name, name, length) == 0) {
            return i;
        }
    }
    return -1;
}

bool LabelNameList::add(const char* name, size_t length, bool checked) {
    if (name == nullptr || length == 0 || length > kLabelNameSize) return false;
    // A NUL inside would make the stored name shorter than the one given.
    if (std::memchr(name, '\0', length) != nullptr) return false;
    const int32_t checksum = name_checksum(name, length);
    const int found = find(checksum, name, length);
    // A duplicate keeps its old check state; checked applies only to a new entry.
    if (found >= 0) {
        ++entries_[found].references;
        return true;
    }
    for (Entry& e : entries_) {
        if (e.used) continue;
        e = Entry{};
        e.used = true;
        e.checksum = checksum;
        std::memcpy(e.name, name, length);
        e.references = 1;
        e.checked = checked;
        ++count_;
        return true;
    }
    return false;
}

bool LabelNameList::remove(const char* name, size_t length) {
    if (name == nullptr || length == 0 || length > kLabelNameSize) return false;
    const int found = find(name_checksum(name, length), name, length);
    if (found < 0) return false;
    Entry& e = entries_[found];
    if (e.references > 1) {
        --e.references;
    } else {
        // Resetting to Entry{} clears used, so at skips the slot and add may reuse it.
        e = Entry{};
        --count_;
    }
    return true;
}

void LabelNameList::clear() {
    for (Entry& e : entries_) e = Entry{};
    count_ = 0;
}

LabelNameList::Entry* LabelNameList::at(int n) {
    return const_cast<Entry*>(static_cast<const LabelNameList*>(this)->at(n));
}

const LabelNameList::Entry* LabelNameList::at(int n) const {
    if (n < 0 || n >= count_) return nullptr;
    for (const Entry& e : entries_) {
        if (!e.used) continue;
        if (n-- == 0) return &e;
    }
    return nullptr;
}

}  // namespace lorvex
