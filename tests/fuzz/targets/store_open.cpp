// The input is a database file. The recogniser looks at it first; then the
// store opens it (with the password of the corpus's enciphered databases)
// and every read the engine and lorvex-db make runs over it: the counter,
// the item rows (by range and by filter), each item's data, thumbnail and
// name, the label tables. Nothing may crash, read out of bounds or hang.
#include <fcntl.h>
#include <unistd.h>

#include <climits>
#include <cstring>

#include "fuzz/fuzz_targets.h"
#include "store/header_vfs.h"
#include "store/records.h"
#include "store/store.h"

namespace lorvex::fuzz {
namespace {

constexpr int32_t kSlot = 0;

bool write_file(const std::string& path, const uint8_t* data, size_t size) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    return ::close(fd) == 0 && done == size;
}

void read_items(int32_t slot) {
    (void)store_next_item_id(slot);
    int32_t count = 0;
    query_result* rows = store_query_range(slot, INT32_MIN, INT32_MAX, 64, &count);
    for (int32_t k = 0; rows != nullptr && k < rows->count; ++k) {
        const int32_t id = rows->items[k].id;
        uint8_t* buffer = nullptr;
        uint32_t length = 0;
        if (store_get_data(slot, id, &buffer, &length) == 0) store_free_buffer(buffer);
        buffer = nullptr;
        if (store_get_thumbnail(slot, id, &buffer, &length) == 0) store_free_buffer(buffer);
        store_free_record(store_get_record(slot, id));
    }
    store_free_result(rows);

    item_filter filter{};
    filter.size = {1, INT32_MAX, 1};
    filter.class_enabled = 1;
    filter.class_mask[0] = 1;
    store_free_result(store_query_filter(slot, &filter, 64, &count));
    store_free_record(store_get_record(slot, kKeyClassTable));
    store_free_record(store_get_record(slot, kKeyAlbumTable));
}

}  // namespace

int fuzz_store_open(const uint8_t* data, size_t size) {
    const std::string path = fuzz_scratch_dir() + "/store_open.db";
    ::unlink((path + "-journal").c_str());
    if (!write_file(path, data, size)) return 0;
    (void)store_is_database_file(path.c_str());
    store_init();
    if (store_open(path.c_str(), kSlot, kFuzzPassword,
                   static_cast<int32_t>(std::strlen(kFuzzPassword))) == 0) {
        read_items(kSlot);
        (void)store_close(kSlot);
    }
    return 0;
}

}  // namespace lorvex::fuzz
