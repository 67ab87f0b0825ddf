// The databases the database manager pane knows: 32 entries indexed by
// database id (the id under which "proj.pdb" records the path, the store
// opens the file and the engine loads it). Each used entry holds the path,
// the list node that shows it and whether it is open. The table does not own
// the nodes; the pane deletes a node only after releasing its entry.
// UI thread only.
#pragma once

#include <QTreeWidgetItem>
#include <array>
#include <cstdint>
#include <string>

namespace lorvex {

class KnownDbTable {
  public:
    static constexpr int32_t kEntries = 32;
    static constexpr int32_t kFreeId = 0xFFFFFF;

    struct Entry {
        std::string path;
        int32_t id = kFreeId;
        QTreeWidgetItem* node = nullptr;
        bool opened = false;
        bool used() const { return id != kFreeId; }
    };

    // Makes entry n (0..31) show path at node, closed. Refused (false) when
    // n is out of range, node is null or the entry is already used.
    bool fill(int32_t n, const std::string& path, QTreeWidgetItem* node);
    // Only a used entry can be marked.
    bool setOpened(int32_t n, bool opened);
    // Frees the first entry shown by node; false when no entry is.
    bool release(const QTreeWidgetItem* node);

    // The first used entry shown by node / the used entry with id; null
    // when none (a group node has no entry).
    const Entry* byNode(const QTreeWidgetItem* node) const;
    const Entry* byId(int32_t id) const;

    int32_t openCount() const;
    // With length >= 32: every element becomes -1, then the open ids are
    // written from the start in ascending order. A shorter array is left as
    // it is.
    void openIds(int32_t* ids, int32_t length) const;

  private:
    std::array<Entry, kEntries> entries_{};
};

}  // namespace lorvex
