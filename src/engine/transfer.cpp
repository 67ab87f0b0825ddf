// Adding, copying, deleting and exporting items. Every entry runs in the
// same order: check and read everything it needs first (the file, the
// source item's pieces), decode and encode outside any lock, and only then
// open one store transaction for all the writes, so a failure at any step
// leaves the database as it was. The item id is taken and advanced before
// that, in its own step: ids are used up even by entries that fail.
//
// Copy-out never writes outside the target folder: only the last component
// of a stored name is used, and the target file is created with O_EXCL and
// O_NOFOLLOW, so an existing file (readable or not) or a symbolic link is
// never written through. Only the recorded size is written, not the padded
// blob.
#include "engine/transfer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "browse/file_time.h"
#include "browse/picture_types.h"
#include "engine/engine.h"
#include "engine/engine_records.h"
#include "engine/internal/add_steps.h"
#include "engine/thumbnail.h"
#include "store/store.h"

namespace lorvex {
namespace {

bool slot_in_range(int32_t slot) {
    // Checked before any store call that takes this slot.
    return slot >= 0 && slot < kEngineSlots;
}

// The path defaults to empty; only the export results and reserve_target fill it.
transfer_result result_of(int32_t status, int32_t item_id, std::string path = {}) {
    transfer_result result;
    result.status = status;
    result.item_id = item_id;
    result.path = std::move(path);
    return result;
}

// Owners of store results, released on every path.
struct StoreBuffer {
    uint8_t* data = nullptr;
    uint32_t length = 0;
    ~StoreBuffer() { store_free_buffer(data); }
};
struct StoreRecord {
    blob_record* record = nullptr;
    ~StoreRecord() { store_free_record(record); }
};
struct StoreRows {
    query_result* rows = nullptr;
    ~StoreRows() { store_free_result(rows); }
};
// Closes on destruction when fd is not negative. Code that closes the descriptor itself sets fd to
// -1 so it is not closed twice.
struct FileDescriptor {
    int fd = -1;
    ~FileDescriptor() {
        if (fd >= 0) ::close(fd);
    }
};

// The one row of item_id, or false.
bool read_row(int32_t slot, int32_t item_id, item_record* out) {
    int32_t count = 0;
    StoreRows rows;
    // A range of exactly item_id with a limit of 1. The out count, the result's own count and the
    // items pointer must all agree before the row is read.
    rows.rows = store_query_range(slot, item_id, item_id, 1, &count);
    if (!rows.rows || count != 1 || rows.rows->count != 1 || !rows.rows->items) return false;
    *out = rows.rows->items[0];
    // A row with a different id counts as no row.
    return out->id == item_id;
}

bool read_all(int fd, uint8_t* data, size_t size) {
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::read(fd, data + done, size - done);
        // An interrupted read is retried. An end of file before size bytes (n == 0) is a failure,
        // so a file that shrank after its size was taken reads as unreadable.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

bool write_all(int fd, const uint8_t* data, size_t size) {
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        // A write of zero bytes is treated as a failure rather than retried, so the loop cannot
        // spin forever.
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// The part of a stored name after its last "/", or empty when that part
// is not a usable file name.
std::string safe_last_component(const char* stored_name, size_t length) {
    // strnlen keeps the read inside length even when the record holds no NUL.
    const std::string name(stored_name, strnlen(stored_name, length));
    const size_t slash = name.rfind('/');
    // Examples: "a/b/photo.jpg" gives "photo.jpg", and "dir/" gives an empty name. An empty result
    // becomes kTransferUnsafeName in reserve_target.
    std::string last = slash == std::string::npos ? name : name.substr(slash + 1);
    if (last == "." || last == "..") last.clear();
    return last;
}

// name with "_%04d" of n before its last dot, or at its end.
std::string suffixed(const std::string& name, int32_t n) {
    char suffix[16];
    // Examples: "photo.jpg" with 7 gives "photo_0007.jpg", "README" gives "README_0007", and
    // ".hidden" gives "_0007.hidden" because its only dot is at index 0.
    std::snprintf(suffix, sizeof suffix, "_%04d", n);
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos) return name + suffix;
    return name.substr(0, dot) + suffix + name.substr(dot);
}

int create_exclusive(const std::string& path) {
    // With O_CREAT and O_EXCL the open fails with EEXIST when anything already exists at the path,
    // including a symbolic link. The 0644 mode is still subject to the process umask.
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
}

// Reserves a target for name in folder; on kTransferDone *fd is open on the
// new, empty file named in result.path.
transfer_result reserve_target(const char* folder, const std::string& name, int32_t policy,
                               int* fd) {
    *fd = -1;
    if (!folder || !*folder) return result_of(kTransferBadRequest, -1);
    if (name.empty()) return result_of(kTransferUnsafeName, -1);
    std::string base(folder);
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    if (base != "/") base += '/';
    std::string target = base + name;
    *fd = create_exclusive(target);
    if (*fd >= 0) return result_of(kTransferDone, -1, target);
    // Any error other than EEXIST, such as a missing folder or a denied permission, ends the call
    // and reports the path that was tried.
    if (errno != EEXIST) return result_of(kTransferCannotWrite, -1, target);
    // Every policy other than kExportRename stops at the first existing name.
    if (policy != kExportRename) return result_of(kTransferSkipped, -1, target);
    // Tries _0000 through kExportMaxSuffix inclusive. It stops at the first free name, or at the
    // first error that is not EEXIST.
    for (int32_t n = 0; n <= kExportMaxSuffix; ++n) {
        target = base + suffixed(name, n);
        *fd = create_exclusive(target);
        if (*fd >= 0) return result_of(kTransferDone, -1, target);
        if (errno != EEXIST) return result_of(kTransferCannotWrite, -1, target);
    }
    return result_of(kTransferNoFreeName, -1);
}

// The item's data cut to its recorded size.
int32_t read_item_data(int32_t slot, int32_t item_id, item_record* row, StoreBuffer* data) {
    if (!read_row(slot, item_id, row)) return kTransferMissingItem;
    if (store_get_data(slot, item_id, &data->data, &data->length) != 0 || !data->data) {
        return kTransferMissingPiece;
    }
    // The stored blob may be longer than the recorded size but never shorter, and the size must be
    // positive.
    if (row->size <= 0 || static_cast<uint32_t>(row->size) > data->length) {
        return kTransferMissingPiece;
    }
    return kTransferDone;
}

}  // namespace

namespace internal {

// A picture that moves into a private database must not stay behind in the
// folder thumbnail cache: its rows go, under each spelling of its path the
// grid may have used (as given, made absolute, links resolved). The cache
// runs with secure_delete, so the rows leave no bytes behind either. A
// failure here does not undo the add; the row would only be a cache entry.
void forget_folder_thumbnail(const char* path) {
    SqlConnection* cache = thumbcache_handle();
    // Without an open cache handle there is nothing to forget.
    if (cache == nullptr) return;
    std::vector<std::string> spellings{path};
    // The path must not be null; engine_add_file checks this before it gets here.
    if (path[0] != '/') {
        char cwd[PATH_MAX];
        if (::getcwd(cwd, sizeof cwd) != nullptr) {
            const std::string joined = std::string(cwd) + "/" + path;
            spellings.push_back(joined);
            // lexically_normal drops "." segments and "x/.." pairs without touching the disk; for
            // example "/home/u/./a/../p.jpg" becomes "/home/u/p.jpg".
            spellings.push_back(std::filesystem::path(joined).lexically_normal().string());
        }
    }
    char resolved[PATH_MAX];
    // realpath succeeds only when the file still exists, so it adds the link-resolved spelling
    // only then.
    if (::realpath(path, resolved) != nullptr) spellings.emplace_back(resolved);
    std::sort(spellings.begin(), spellings.end());
    // Sorting and unique leave each distinct spelling once, so no path is removed twice.
    spellings.erase(std::unique(spellings.begin(), spellings.end()), spellings.end());
    for (const std::string& s : spellings) {
        // A spelling that could never have been stored as a cache path is skipped.
        if (s.empty() || s.size() >= kThumbPathSize) continue;
        (void)thumbcache_remove_path(cache, s.data(), static_cast<int32_t>(s.size()));
    }
}

int32_t take_item_id(int32_t slot) {
    // The id is taken in its own transaction and committed on its own, so it stays spent even when
    // the caller's later steps fail.
    StoreTransaction transaction(slot);
    if (!transaction.active()) return -1;
    const int32_t id = store_next_item_id(slot);
    // The id must be positive and the counter must advance, or no id is handed out.
    if (id <= 0 || store_advance_item_id(slot) != 0) return -1;
    return transaction.commit() == 0 ? id : -1;
}

PreparedFile prepare_file(const char* path) {
    PreparedFile file;
    const char* slash = std::strrchr(path, '/');
    const char* name = slash ? slash + 1 : path;
    // The name must be strictly shorter than the record. A longer name returns with takes_id still
    // false and the default status.
    if (std::strlen(name) >= kNameRecordSize) return file;  // kTransferBadRequest, no id
    std::memcpy(file.name_record, name, std::strlen(name));

    // A folder, device or pipe is refused before anything happens: opening
    // a pipe would wait for a writer forever, and no id is spent on it.
    FileStatus status;
    // A stat failure does not stop here; the open below decides instead.
    if (file_status(path, &status) == 0 && !status.regular) {
        file.status = kTransferNotAFile;
        return file;
    }
    // Every return after this point spends an item id, even when it reports a failure.
    file.takes_id = true;
    // Non-blocking, so a file swapped for a pipe meanwhile cannot hang the
    // open either; the status of what was opened decides.
    FileDescriptor descriptor;
    descriptor.fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    // The status is taken again from the descriptor, so it describes what was actually opened and
    // not what the path named earlier.
    if (descriptor.fd < 0 || file_status_fd(descriptor.fd, &status) != 0) {
        file.status = kTransferUnreadable;
        return file;
    }
    file.size = status.size;
    file.created = status.created;
    const int32_t type = image_type_of(name);
    // The checks run in order. Example: an empty file with a picture extension gives
    // kTransferUndecodable, while an empty file with an unknown extension gives
    // kTransferNotAPicture.
    if (!status.regular) {
        file.status = kTransferNotAFile;
    } else if (status.size > static_cast<int64_t>(kStoreMaxBlob)) {
        file.status = kTransferTooLarge;
    } else if (type == kTypeNone) {
        file.status = kTransferNotAPicture;
    } else if (status.size == 0) {
        file.status = kTransferUndecodable;
    } else {
        file.bytes.resize(static_cast<size_t>(status.size));
        file.status = read_all(descriptor.fd, file.bytes.data(), file.bytes.size())
                          ? kTransferDone
                          : kTransferUnreadable;
    }
    // The read bytes are dropped on failure, so a failed PreparedFile carries only its status.
    if (file.status != kTransferDone) {
        file.bytes = {};
        return file;
    }
    CodecImage thumbnail;
    ThumbFit fit;
    uint8_t* blob = nullptr;
    int32_t blob_length = 0;
    // The thumbnail is made from the bytes already read, not from the path again, so the thumbnail
    // and the stored data come from the same content.
    if (!thumb_make_from_bytes(file.bytes.data(), static_cast<uint32_t>(file.bytes.size()), type,
                               &thumbnail, &fit) ||
        !thumb_encode(&thumbnail, type, &blob, &blob_length)) {
        file.status = kTransferUndecodable;
        // The decoder's error text goes back to the caller as the result's detail.
        file.detail = thumbnail.GetLastError();
        file.bytes = {};
        return file;
    }
    file.thumbnail.reset(blob);
    file.thumbnail_length = blob_length;
    return file;
}

int store_prepared_file(int32_t slot, int32_t item_id, const PreparedFile& file, item_record* row) {
    // Only a fully prepared file is stored.
    if (file.status != kTransferDone) return -1;
    StoreTransaction transaction(slot);
    if (!transaction.active()) return -1;
    const blob_record data{item_id, const_cast<uint8_t*>(file.bytes.data()),
                           static_cast<uint32_t>(file.bytes.size())};
    // The whole kNameRecordSize record is stored, including the bytes after the name's end.
    const blob_record name_entry{item_id, const_cast<uint8_t*>(file.name_record), kNameRecordSize};
    // The data, the thumbnail with the item row, and the name record are written in that order
    // inside one transaction. Any failure returns before the commit.
    if (store_put_data(slot, &data, 1) != 0 ||
        thumb_store_db(
            slot, item_id, file.thumbnail.get(), static_cast<uint32_t>(file.thumbnail_length),
            static_cast<int32_t>(file.size), static_cast<int32_t>(file.created), row) != 0 ||
        store_put_record(slot, &name_entry, 1) != 0) {
        return -1;
    }
    return transaction.commit();
}

}  // namespace internal

// Maps each status code to a fixed message; any code not listed gives "unknown".
const char* transfer_status_text(int32_t status) {
    switch (status) {
        case kTransferDone:
            return "done";
        case kTransferBadRequest:
            return "bad request or database not open";
        case kTransferNoItemId:
            return "no item id available";
        case kTransferUnreadable:
            return "file cannot be read";
        case kTransferTooLarge:
            return "file larger than 64 MiB";
        case kTransferNotAPicture:
            return "not a picture";
        case kTransferUndecodable:
            return "picture cannot be decoded";
        case kTransferStoreFailed:
            return "database write failed";
        case kTransferMissingItem:
            return "no such item";
        case kTransferMissingPiece:
            return "item data missing or damaged";
        case kTransferUnsafeName:
            return "stored name unusable";
        case kTransferSkipped:
            return "name exists, skipped";
        case kTransferNoFreeName:
            return "no free name";
        case kTransferCannotWrite:
            return "target cannot be written";
        case kTransferNotAFile:
            return "not a regular file (a folder, device or pipe)";
        default:
            return "unknown";
    }
}

transfer_result engine_add_file(db_engine* engine, int32_t slot, const char* path) {
    // These are refused before prepare_file, so no file is opened and no id is spent.
    if (!path || !*path || !slot_in_range(slot) || !store_is_open(slot)) {
        return result_of(kTransferBadRequest, -1);
    }
    const internal::PreparedFile file = internal::prepare_file(path);
    // Refusals made before the file was opened carry no id.
    if (!file.takes_id) return result_of(file.status, -1);
    const int32_t id = internal::take_item_id(slot);
    if (id < 0) return result_of(kTransferNoItemId, -1);
    // Failures after the id was taken report that id together with any decoder detail.
    if (file.status != kTransferDone) {
        transfer_result result = result_of(file.status, id);
        result.detail = file.detail;
        return result;
    }
    item_record row{};
    if (internal::store_prepared_file(slot, id, file, &row) != 0) {
        return result_of(kTransferStoreFailed, id);
    }
    // Cache rows are forgotten only after a successful commit, so a failed add leaves them in
    // place.
    internal::forget_folder_thumbnail(path);
    // Without an engine the item is stored but not indexed; the index result is ignored either
    // way.
    if (engine) {
        (void)engine->engine_index_item(slot, row);
        engine->engine_rebuild_order();
    }
    return result_of(kTransferDone, id);
}

transfer_result engine_copy_item(db_engine* engine, int32_t source_slot, int32_t source_item,
                                 int32_t target_slot) {
    if (!slot_in_range(source_slot) || !slot_in_range(target_slot) || !store_is_open(source_slot) ||
        !store_is_open(target_slot)) {
        return result_of(kTransferBadRequest, -1);
    }
    // The id is taken before the source is read, so a missing source item still spends a target
    // id.
    const int32_t id = internal::take_item_id(target_slot);
    if (id < 0) return result_of(kTransferNoItemId, -1);

    item_record row{};
    if (!read_row(source_slot, source_item, &row)) return result_of(kTransferMissingItem, id);
    StoreBuffer thumbnail;
    if (store_get_thumbnail(source_slot, source_item, &thumbnail.data, &thumbnail.length) != 0 ||
        !thumbnail.data || thumbnail.length == 0) {
        return result_of(kTransferMissingPiece, id);
    }
    StoreRecord name;
    name.record = store_get_record(source_slot, source_item);
    // A name record longer than kNameRecordSize is refused, as is an empty one.
    if (!name.record || !name.record->data || name.record->length == 0 ||
        name.record->length > kNameRecordSize) {
        return result_of(kTransferMissingPiece, id);
    }
    StoreBuffer data;
    if (store_get_data(source_slot, source_item, &data.data, &data.length) != 0 || !data.data ||
        row.size <= 0 || static_cast<uint32_t>(row.size) > data.length) {
        return result_of(kTransferMissingPiece, id);
    }

    // The copy keeps the source's kept, classes and albums words, its size and its date under the
    // new id. The two zeros given to store_insert_item start the copy's star and hits at zero.
    item_record copy{};
    copy.id = id;
    std::memcpy(copy.kept, row.kept, sizeof copy.kept);
    copy.size = row.size;
    copy.date = row.date;
    std::memcpy(copy.classes, row.classes, sizeof copy.classes);
    std::memcpy(copy.albums, row.albums, sizeof copy.albums);
    {
        StoreTransaction transaction(target_slot);
        if (!transaction.active()) return result_of(kTransferStoreFailed, id);
        const blob_record thumb_entry{id, thumbnail.data, thumbnail.length};
        const blob_record name_entry{id, name.record->data, name.record->length};
        // The copy stores only row.size bytes of data, dropping any padding after them.
        const blob_record data_entry{id, data.data, static_cast<uint32_t>(row.size)};
        // The row, thumbnail, name and data are written in one transaction. Any failure returns
        // before the commit.
        if (store_insert_item(target_slot, id, copy.kept, 4, copy.size, copy.date, 0, 0,
                              copy.classes, 4, copy.albums, 4) != 0 ||
            store_put_thumbnail(target_slot, &thumb_entry, 1) != 0 ||
            store_put_record(target_slot, &name_entry, 1) != 0 ||
            store_put_data(target_slot, &data_entry, 1) != 0 || transaction.commit() != 0) {
            return result_of(kTransferStoreFailed, id);
        }
    }
    if (engine) {
        (void)engine->engine_index_item(target_slot, copy);
        engine->engine_rebuild_order();
    }
    return result_of(kTransferDone, id);
}

transfer_result engine_delete_item(db_engine* engine, int32_t slot, int32_t item_id) {
    // Ids below 1 are refused outright.
    if (!slot_in_range(slot) || !store_is_open(slot) || item_id <= 0) {
        return result_of(kTransferBadRequest, item_id);
    }
    item_record row{};
    StoreBuffer data;
    const bool has_row = read_row(slot, item_id, &row);
    // The item counts as present when either its row or its data can be read, so an item with only
    // one of them is still deleted.
    const bool has_data = store_get_data(slot, item_id, &data.data, &data.length) == 0;
    if (!has_row && !has_data) return result_of(kTransferMissingItem, item_id);
    {
        StoreTransaction transaction(slot);
        // The four deletes and the commit must all succeed; otherwise the call returns before the
        // commit.
        if (!transaction.active() || store_delete_data(slot, item_id) != 0 ||
            store_delete_thumbnail(slot, item_id) != 0 || store_delete_item(slot, item_id) != 0 ||
            store_delete_record(slot, item_id) != 0 || transaction.commit() != 0) {
            return result_of(kTransferStoreFailed, item_id);
        }
    }
    if (engine) {
        (void)engine->engine_forget_item(slot, item_id);
        engine->engine_rebuild_order();
    }
    return result_of(kTransferDone, item_id);
}

transfer_result engine_export_reserve(const char* folder, const char* stored_name, int32_t policy) {
    // A null folder is checked inside reserve_target.
    if (!stored_name) return result_of(kTransferBadRequest, -1);
    int fd = -1;
    transfer_result result = reserve_target(
        folder, safe_last_component(stored_name, std::strlen(stored_name)), policy, &fd);
    // The reserved file is left on disk, empty, under result.path; only its descriptor is closed
    // here.
    if (fd >= 0) ::close(fd);
    return result;
}

transfer_result engine_export_item(int32_t slot, int32_t item_id, const char* folder,
                                   int32_t policy) {
    if (!slot_in_range(slot) || !store_is_open(slot) || !folder) {
        return result_of(kTransferBadRequest, item_id);
    }
    item_record row{};
    StoreBuffer data;
    const int32_t status = read_item_data(slot, item_id, &row, &data);
    if (status != kTransferDone) return result_of(status, item_id);
    StoreRecord name;
    name.record = store_get_record(slot, item_id);
    // The name's length is not checked here; safe_last_component reads at most record->length
    // bytes.
    if (!name.record || !name.record->data) return result_of(kTransferMissingPiece, item_id);

    FileDescriptor target;
    transfer_result result = reserve_target(
        folder,
        safe_last_component(reinterpret_cast<const char*>(name.record->data), name.record->length),
        policy, &target.fd);
    // reserve_target reports id -1, so the item's id is put back into the result.
    result.item_id = item_id;
    if (result.status != kTransferDone) return result;
    // Only the recorded size is written, and close is checked as well, since a write error can
    // surface at close.
    if (!write_all(target.fd, data.data, static_cast<size_t>(row.size)) ||
        ::close(target.fd) != 0) {
        target.fd = -1;
        ::unlink(result.path.c_str());
        result.status = kTransferCannotWrite;
        return result;
    }
    target.fd = -1;
    return result;
}

transfer_result engine_export_to(int32_t slot, int32_t item_id, const char* destination) {
    if (!slot_in_range(slot) || !store_is_open(slot) || !destination || !*destination) {
        return result_of(kTransferBadRequest, item_id);
    }
    item_record row{};
    StoreBuffer data;
    const int32_t status = read_item_data(slot, item_id, &row, &data);
    if (status != kTransferDone) return result_of(status, item_id);
    FileDescriptor target;
    // Non-blocking: a pipe without a reader fails the open instead of
    // waiting; anything but a regular file is refused before it is written.
    target.fd = ::open(destination,
                       O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
    if (target.fd < 0) return result_of(kTransferCannotWrite, item_id, destination);
    FileStatus target_status;
    // The status of the opened descriptor decides. Anything that is not a regular file is refused
    // before a byte is written.
    if (file_status_fd(target.fd, &target_status) != 0 || !target_status.regular) {
        return result_of(kTransferNotAFile, item_id, destination);
    }
    const bool written = write_all(target.fd, data.data, static_cast<size_t>(row.size));
    // The close result is checked along with the write result, and fd is reset so the destructor
    // does not close it again.
    const int closed = ::close(target.fd);
    target.fd = -1;
    if (!written || closed != 0) return result_of(kTransferCannotWrite, item_id, destination);
    return result_of(kTransferDone, item_id, destination);
}

int engine_handle_add(db_engine* engine, const add_request* request) {
    // A request whose magic does not match is refused before any work is done.
    if (!request || request->magic != kAddRequestMagic) return -1;
    transfer_result result;
    if (request->kind == kAddFile) {
        // The path must end with a NUL inside its fixed array; otherwise the request is refused
        // before any work is done.
        if (strnlen(request->path, sizeof request->path) >= sizeof request->path) return -1;
        result = engine_add_file(engine, request->target_slot, request->path);
    } else if (request->kind == kAddCopy) {
        result = engine_copy_item(engine, request->source_slot, request->source_item_id,
                                  request->target_slot);
    } else {
        return -1;
    }
    // Only done maps to 0; every other status, and its detail, collapses to -1.
    return result.status == kTransferDone ? 0 : -1;
}

int engine_handle_delete(db_engine* engine, const delete_request* request) {
    if (!request || request->magic != kDeleteRequestMagic) return -1;
    return engine_delete_item(engine, request->slot, request->item_id).status == kTransferDone ? 0
                                                                                               : -1;
}

int engine_handle_export(const export_request* request) {
    // Only the kExportToFile kind is handled; the path is bounded in the same way as in
    // engine_handle_add.
    if (!request || request->kind != kExportToFile) return -1;
    if (strnlen(request->path, sizeof request->path) >= sizeof request->path) return -1;
    return engine_export_to(request->slot, request->item_id, request->path).status == kTransferDone
               ? 0
               : -1;
}

}  // namespace lorvex
