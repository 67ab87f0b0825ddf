/*
 * Keeps one slot per database id. A slot counts as used once fill stores its index as the id, and
 * it is free again after release resets it. Lookups by id index the array directly, while lookups
 * by node scan the array in order.
 */
#include "ui/source_ui/known_db_table.h"

namespace lorvex {

bool KnownDbTable::fill(int32_t n, const std::string& path, QTreeWidgetItem* node) {
    if (n < 0 || n >= kEntries || node == nullptr) return false;
    Entry& entry = entries_[static_cast<size_t>(n)];
    if (entry.used()) return false;
    entry.path = path;
    // Storing n both marks the entry used (kFreeId lies above 31) and keeps id equal to its index,
    // which byId and openIds rely on.
    entry.id = n;
    entry.node = node;
    entry.opened = false;
    return true;
}

bool KnownDbTable::setOpened(int32_t n, bool opened) {
    if (n < 0 || n >= kEntries) return false;
    Entry& entry = entries_[static_cast<size_t>(n)];
    if (!entry.used()) return false;
    entry.opened = opened;
    return true;
}

bool KnownDbTable::release(const QTreeWidgetItem* node) {
    if (node == nullptr) return false;
    for (Entry& entry : entries_) {
        if (entry.used() && entry.node == node) {
            // A default Entry has id kFreeId, so the slot is free for fill again.
            entry = Entry{};
            return true;
        }
    }
    return false;
}

const KnownDbTable::Entry* KnownDbTable::byNode(const QTreeWidgetItem* node) const {
    if (node == nullptr) return nullptr;
    for (const Entry& entry : entries_) {
        if (entry.used() && entry.node == node) return &entry;
    }
    return nullptr;
}

const KnownDbTable::Entry* KnownDbTable::byId(int32_t id) const {
    if (id < 0 || id >= kEntries) return nullptr;
    const Entry& entry = entries_[static_cast<size_t>(id)];
    return entry.used() ? &entry : nullptr;
}

int32_t KnownDbTable::openCount() const {
    int32_t count = 0;
    for (const Entry& entry : entries_) count += entry.used() && entry.opened ? 1 : 0;
    return count;
}

void KnownDbTable::openIds(int32_t* ids, int32_t length) const {
    if (ids == nullptr || length < kEntries) return;
    // Because length >= kEntries, next can reach at most 32. For example, with entries 2 and 5
    // open, ids becomes {2, 5, -1, ...}.
    for (int32_t k = 0; k < length; ++k) ids[k] = -1;
    int32_t next = 0;
    for (const Entry& entry : entries_) {
        if (entry.used() && entry.opened) ids[next++] = entry.id;
    }
}

}  // namespace lorvex
