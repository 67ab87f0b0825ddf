/*
 * Implements the label table helpers declared beside it: finding an entry by name bytes, by
 * checksum and name, or a free slot, and copying in-use entries into the arrays the engine hands
 * out. Each function scans the whole fixed array of kMaxLabels entries and treats id 0 as unused,
 * except the name and free-slot lookups, which look only at name bytes.
 */
#include "engine/labels.h"

#include <cstring>

namespace lorvex {

size_t label_name_length(const label_entry& entry) {
    // strnlen is bounded by the field, so a full 64-byte name with no terminator measures 64.
    return strnlen(entry.name, sizeof(entry.name));
}

bool label_table_usable(const label_table& table) {
    return table.capacity >= 0 && table.capacity <= kMaxLabels && table.used >= 0 &&
           table.used <= table.capacity;
}

int32_t label_count_used(const label_table& table) {
    int32_t used = 0;
    // Counts ids directly instead of trusting table.used.
    for (const label_entry& entry : table.entries) used += entry.id != 0 ? 1 : 0;
    return used;
}

int label_find_name(const label_table& table, const char* name, size_t length) {
    // A length of 0 matches the first entry whose name is empty, whether or not its id is 0.
    if (name == nullptr || length > kLabelNameSize) return -1;
    for (int i = 0; i < kMaxLabels; ++i) {
        const label_entry& entry = table.entries[i];
        if (label_name_length(entry) == length && std::memcmp(entry.name, name, length) == 0) {
            return i;
        }
    }
    return -1;
}

int label_find_free(const label_table& table) {
    for (int i = 0; i < kMaxLabels; ++i) {
        // Free means an empty name; the id is not looked at.
        if (table.entries[i].name[0] == '\0') return i;
    }
    return -1;
}

int label_find_identity(const label_table& table, int32_t checksum, const char* name,
                        int32_t length) {
    if (name == nullptr || length < 1 || static_cast<size_t>(length) > kLabelNameSize) return -1;
    for (int i = 0; i < kMaxLabels; ++i) {
        const label_entry& entry = table.entries[i];
        if (entry.id == 0 || entry.checksum != checksum) continue;
        if (label_name_length(entry) == static_cast<size_t>(length) &&
            std::memcmp(entry.name, name, static_cast<size_t>(length)) == 0) {
            return i;
        }
    }
    return -1;
}

int32_t filter_entry_length(const filter_entry& entry) {
    // A nonzero length word is returned as it stands, without checking it against the field.
    if (entry.name_length != 0) return entry.name_length;
    return static_cast<int32_t>(strnlen(entry.name, sizeof(entry.name)));
}

int label_collect_notice(const label_table& table, notice_name* out) {
    int count = 0;
    for (int i = 0; i < kMaxLabels; ++i) {
        const label_entry& entry = table.entries[i];
        if (entry.id == 0) continue;
        // Zeroing the record first leaves every byte after the copied name as NUL.
        out[count] = notice_name{};
        out[count].checksum = entry.checksum;
        std::memcpy(out[count].name, entry.name, label_name_length(entry));
        ++count;
    }
    return count;
}

int label_copy_names(const label_table& table, label_name* out, int room) {
    int count = 0;
    // Stops at table.used even if more entries hold ids: with used 2 and ids in slots 0, 5 and 9,
    // only slots 0 and 5 are copied.
    for (int i = 0; i < kMaxLabels && count < room && count < table.used; ++i) {
        const label_entry& entry = table.entries[i];
        if (entry.id == 0) continue;
        const size_t length = label_name_length(entry);
        out[count].checksum = entry.checksum;
        std::memset(out[count].name, 0, sizeof(out[count].name));
        std::memcpy(out[count].name, entry.name, length);
        out[count].length = static_cast<int32_t>(length);
        ++count;
    }
    return count;
}

int label_fill_info(const label_table& table, const uint32_t bits[4], info_entry* out) {
    int count = 0;
    for (int i = 0; i < kMaxLabels && count < table.used; ++i) {
        const label_entry& entry = table.entries[i];
        if (entry.id == 0) continue;
        const size_t length = label_name_length(entry);
        out[count] = info_entry{};
        out[count].checksum = entry.checksum;
        std::memcpy(out[count].name, entry.name, length);
        out[count].length = static_cast<int32_t>(length);
        // Membership is looked up by table slot i, not by the output position count.
        out[count].member = membership_has(bits, i) ? 1 : 0;
        ++count;
    }
    return count;
}

}  // namespace lorvex
