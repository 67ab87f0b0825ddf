// The registry of open private databases: create, open with the password
// check, close, transactions over several calls, and what an open
// database's settings say about its chain.
//
// Locking: the registry mutex guards the 32 places and is only ever held
// briefly, never while waiting for a database lock. Each open database has
// one recursive mutex (its connection's); an operation looks its handle up
// (registry mutex), then holds the database mutex for the whole operation.
// Handles are shared: closing a database takes its place away and closes
// the connection under the database mutex, so a thread that looked the
// handle up just before finds it closed and fails cleanly.
//
// Password check: a new database stores 64 random bytes under 0x10000001
// and the same bytes enciphered with the chain under 0x10000002 (a copy for
// a plain database). Opening deciphers the second and compares.
//
// File lock: while a database is open its handle holds a shared flock() on
// the file. A change of password (rekey.cpp) replaces the file by a new one
// and takes the lock exclusively first, so it is refused while the window
// or a lorvex-db run has the database open, and an open is refused while a
// change of password runs. flock() locks are independent of the POSIX locks
// SQLite takes, so the two never disturb each other.

#include <fcntl.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "endec_subsys/endec.h"
#include "store/header_vfs.h"
#include "store/internal/handle.h"
#include "store/internal/tables.h"
#include "store/store.h"

namespace lorvex {
namespace {

using Lock = std::lock_guard<std::recursive_mutex>;
using HandlePtr = std::shared_ptr<store_handle>;

struct db_place {
    int32_t db_id = 0;
    bool used = false;
    HandlePtr handle;
    // The open file, once known (0 before): tells a database by its file.
    dev_t file_device = 0;
    ino_t file_inode = 0;
};

struct Registry {
    std::mutex mutex;
    db_place places[kStorePlaces];  // guarded by mutex
    int32_t used_count = 0;         // guarded by mutex
    bool initialised = false;       // guarded by mutex
};

Registry& registry() {
    static Registry r;
    return r;
}

bool registry_initialised() {
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    return r.initialised;
}

// Takes the lowest free place for db_id with a new handle whose lock the
// caller already holds (nobody else can see it before). -1 when the
// registry is not initialised, no place is free, or (unique) the id is in
// use.
int take_place(int32_t db_id, bool unique, HandlePtr* out) {
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    if (!r.initialised) return -1;
    int free_place = -1;
    for (int i = 0; i < kStorePlaces; ++i) {
        if (r.places[i].used) {
            if (unique && r.places[i].db_id == db_id) return -1;
        } else if (free_place < 0) {
            free_place = i;
        }
    }
    if (free_place < 0) return -1;
    internal::keep_process_private();
    auto handle = std::make_shared<store_handle>();
    handle->tag = kStoreHandleTag;
    r.places[free_place].db_id = db_id;
    r.places[free_place].used = true;
    r.places[free_place].handle = handle;
    ++r.used_count;
    *out = handle;
    return free_place;
}

void release_place(int place, const HandlePtr& handle) {
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    db_place& p = r.places[place];
    if (p.used && p.handle == handle) {
        p = db_place{};
        --r.used_count;
    }
}

// Closes connection, file lock and chain; the caller holds the handle's
// lock. 0 or -1.
int close_handle(store_handle* h) {
    h->ready = false;
    try {
        h->connection.close();
    } catch (const CppSQLite3Exception&) {
        return -1;
    }
    // Only after SQLite has let go of the file: closing any descriptor of a
    // file drops the POSIX locks the process holds on it.
    if (h->lock_fd >= 0) {
        ::close(h->lock_fd);
        h->lock_fd = -1;
    }
    if (h->chain != nullptr) {
        (void)endec_chain_destroy(h->chain);
        h->chain = nullptr;
    }
    return 0;
}

void note_place_file(int place, const HandlePtr& handle, const struct stat& file) {
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    db_place& p = r.places[place];
    if (p.used && p.handle == handle) {
        p.file_device = file.st_dev;
        p.file_inode = file.st_ino;
    }
}

// Takes the shared file lock of an open database for the handle in place.
// 0; -1 when the file cannot be opened; kStoreCannotOpen when a change of
// password holds it. A file this process holds open already is not opened
// again (closing a second descriptor would drop SQLite's POSIX locks on
// it): its first place's lock serves.
int take_file_lock(int place, const HandlePtr& h, const char* path) {
    // A file replaced between stat and flock is the new file of a finished
    // change of password: lock that one instead.
    for (int attempt = 0; attempt < 3; ++attempt) {
        struct stat named;
        if (::stat(path, &named) != 0) return -1;
        const bool held = internal::registry_holds_file(named.st_dev, named.st_ino);
        note_place_file(place, h, named);
        if (held) return 0;
        int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY);
        if (fd < 0) return -1;
        if (::flock(fd, LOCK_SH | LOCK_NB) != 0) {
            const bool busy = errno == EWOULDBLOCK;
            ::close(fd);
            // A file system without flock() works as before, unguarded.
            if (busy) return kStoreCannotOpen;
            return 0;
        }
        struct stat locked;
        if (::fstat(fd, &locked) == 0 && locked.st_dev == named.st_dev &&
            locked.st_ino == named.st_ino) {
            h->lock_fd = fd;
            return 0;
        }
        ::close(fd);
    }
    return kStoreCannotOpen;
}

bool file_exists(const char* path) {
    struct stat st;
    return ::stat(path, &st) == 0;
}

bool openable_read_write(const char* path) {
    int fd = ::open(path, O_RDWR | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st;
    bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    ::close(fd);
    return regular;
}

void remove_database_file(const char* path) {
    ::unlink(path);
    std::string journal = std::string(path) + "-journal";
    ::unlink(journal.c_str());
}

}  // namespace

namespace internal {

int build_new_database(store_handle* h, const uint32_t* ids, int32_t cipher_count) {
    SqlConnection* c = &h->connection;
    return table_atomically(c, [&]() {
        if (table_blob_create(c, kDataTable) != 0 || table_item_create(c) != 0 ||
            table_blob_create(c, kRecordTable) != 0 || table_blob_create(c, kPathTable) != 0 ||
            table_setting_create(c) != 0 || table_blob_create(c, kSpareTable) != 0 ||
            table_blob_create(c, kThumbTable) != 0) {
            return -1;
        }
        int32_t version = 0;
        int found = table_setting_read(c, kKeyFormatVersion, &version);
        if (found < 0) return -1;
        if (found == 0 && table_setting_insert(c, kKeyFormatVersion, kFormatVersion) != 0) {
            return -1;
        }
        if (table_setting_write(c, kKeyNextItemId, 1) != 0 ||
            table_setting_write(c, kKeyCipherCount, cipher_count) != 0) {
            return -1;
        }
        for (int32_t n = 0; n < cipher_count; ++n) {
            if (table_setting_write(c, kKeyCipherBase + n, static_cast<int32_t>(ids[n])) != 0) {
                return -1;
            }
        }
        // The check value and the empty label tables.
        uint8_t plain[kCheckValueSize];
        uint8_t sealed[kCheckValueSize];
        if (endec_make_check_value(plain, sizeof plain) != 0) return -1;
        if (h->chain != nullptr) {
            if (endec_chain_encrypt(h->chain, plain, sizeof plain, sealed) != 0) return -1;
        } else {
            std::memcpy(sealed, plain, sizeof plain);
        }
        auto labels = std::make_unique<label_table>();
        label_table_init(labels.get());
        blob_record records[] = {
            {kKeyCheckPlain, plain, kCheckValueSize},
            {kKeyCheckSealed, sealed, kCheckValueSize},
            {kKeyClassTable, reinterpret_cast<uint8_t*>(labels.get()), sizeof(label_table)},
            {kKeyAlbumTable, reinterpret_cast<uint8_t*>(labels.get()), sizeof(label_table)},
        };
        return table_blob_insert(c, kRecordTable, records, 4);
    });
}

int verify_password(store_handle* h, const char* password, int32_t password_length) {
    SqlConnection* c = &h->connection;
    int32_t cipher_count = 0;
    if (table_setting_read(c, kKeyCipherCount, &cipher_count) != 1) return -1;
    if (cipher_count < 0 || cipher_count > kMaxStoredCipherCount) return -1;
    if (cipher_count > 0) {
        // Chains are at most six stages long; a longer list cannot be keyed.
        if (cipher_count > kEndecMaxStages) return -1;
        uint32_t ids[kEndecMaxStages];
        for (int32_t n = 0; n < cipher_count; ++n) {
            int32_t id = 0;
            if (table_setting_read(c, kKeyCipherBase + n, &id) != 1) return -1;
            ids[n] = static_cast<uint32_t>(id);
        }
        if (password_length <= 0 || endec_chain_create(reinterpret_cast<const uint8_t*>(password),
                                                       static_cast<size_t>(password_length), ids,
                                                       cipher_count, &h->chain) != 0) {
            h->chain = nullptr;
            return -1;
        }
        std::memcpy(h->cipher_ids, ids, sizeof(uint32_t) * static_cast<size_t>(cipher_count));
        h->cipher_count = cipher_count;
    }
    std::unique_ptr<blob_record, void (*)(blob_record*)> plain(
        table_blob_read(c, kRecordTable, kKeyCheckPlain), table_blob_free);
    std::unique_ptr<blob_record, void (*)(blob_record*)> sealed(
        table_blob_read(c, kRecordTable, kKeyCheckSealed), table_blob_free);
    if (!plain || !sealed) return -1;
    if (plain->length != kCheckValueSize || sealed->length != kCheckValueSize) return -1;
    uint8_t opened[kCheckValueSize];
    if (h->chain != nullptr) {
        if (endec_chain_decrypt(h->chain, sealed->data, kCheckValueSize, opened) != 0) return -1;
    } else {
        std::memcpy(opened, sealed->data, kCheckValueSize);
    }
    return std::memcmp(opened, plain->data, kCheckValueSize) == 0 ? 0 : kStoreWrongPassword;
}

std::shared_ptr<store_handle> find_handle(int32_t db_id) {
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    for (const db_place& p : r.places) {
        if (p.used && p.db_id == db_id) return p.handle;
    }
    return nullptr;
}

bool registry_holds_file(dev_t device, ino_t inode) {
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    for (const db_place& p : r.places) {
        if (p.used && p.file_inode != 0 && p.file_inode == inode && p.file_device == device) {
            return true;
        }
    }
    return false;
}

void keep_process_private() {
    // Each time, not once: a debugger or a test may have turned it back.
    (void)::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
}

}  // namespace internal

// ---- Registry -------------------------------------------------------------------

void store_init() {
    Registry& r = registry();
    {
        std::lock_guard<std::mutex> lock(r.mutex);
        if (r.initialised) return;
        for (db_place& p : r.places) p = db_place{};
        r.used_count = 0;
        r.initialised = true;
    }
    (void)endec_init();
    (void)sql_header_vfs();
}

int store_create(const char* path, int32_t db_id, int32_t kind, const char* password,
                 int32_t password_length, const uint32_t* cipher_ids, int32_t cipher_count,
                 int32_t overwrite) {
    if (!registry_initialised() || path == nullptr) return -1;
    if (kind != kStorePlain && kind != kStoreEnciphered) return -1;
    if (kind == kStoreEnciphered) {
        if (password == nullptr || password_length <= 0 || cipher_ids == nullptr ||
            cipher_count <= 0 || cipher_count > kEndecMaxStages) {
            return -1;
        }
    }
    HandlePtr h;
    int place = take_place(db_id, true, &h);
    if (place < 0) return -1;
    Lock lock(h->connection.mutex());
    auto fail = [&]() {
        (void)close_handle(h.get());
        release_place(place, h);
        return -1;
    };
    // The chain first: a password that cannot key it leaves the disk alone.
    if (kind == kStoreEnciphered && endec_chain_create(reinterpret_cast<const uint8_t*>(password),
                                                       static_cast<size_t>(password_length),
                                                       cipher_ids, cipher_count, &h->chain) != 0) {
        h->chain = nullptr;
        return fail();
    }
    if (file_exists(path)) {
        if (overwrite == 0) return fail();
        remove_database_file(path);
        if (file_exists(path)) return fail();
    }
    try {
        h->connection.open(path);
    } catch (const CppSQLite3Exception&) {
        remove_database_file(path);
        return fail();
    }
    int32_t stored_count = kind == kStoreEnciphered ? cipher_count : 0;
    if (take_file_lock(place, h, path) != 0 ||
        internal::build_new_database(h.get(), cipher_ids, stored_count) != 0) {
        (void)close_handle(h.get());
        remove_database_file(path);
        return fail();
    }
    if (stored_count > 0) {
        std::memcpy(h->cipher_ids, cipher_ids,
                    sizeof(uint32_t) * static_cast<size_t>(stored_count));
    }
    h->cipher_count = stored_count;
    h->ready = true;
    return 0;
}

int store_open(const char* path, int32_t db_id, const char* password, int32_t password_length) {
    if (!registry_initialised() || path == nullptr || password == nullptr) return -1;
    HandlePtr h;
    int place = take_place(db_id, false, &h);
    if (place < 0) return -1;
    Lock lock(h->connection.mutex());
    auto fail = [&](int code) {
        (void)close_handle(h.get());
        release_place(place, h);
        return code;
    };
    if (!openable_read_write(path)) return fail(kStoreCannotOpen);
    // The lock before the connection: a change of password that holds the
    // file is about to replace it.
    if (take_file_lock(place, h, path) != 0) return fail(kStoreCannotOpen);
    try {
        h->connection.open(path);
    } catch (const CppSQLite3Exception&) {
        return fail(kStoreCannotOpen);
    }
    int result = internal::verify_password(h.get(), password, password_length);
    if (result != 0) return fail(result);
    // Older files lack the key indexes; a file that cannot take them still
    // works, only slower. Only a verified database is written to.
    (void)table_ensure_indexes(&h->connection, DbKind::Private);
    h->ready = true;
    return 0;
}

int store_close(int32_t db_id) {
    Registry& r = registry();
    HandlePtr h;
    int place = -1;
    {
        std::lock_guard<std::mutex> lock(r.mutex);
        for (int i = 0; i < kStorePlaces; ++i) {
            if (r.places[i].used && r.places[i].db_id == db_id) {
                h = r.places[i].handle;
                place = i;
                break;
            }
        }
    }
    if (!h) return -1;
    {
        Lock lock(h->connection.mutex());
        if (close_handle(h.get()) != 0) return -1;
    }
    release_place(place, h);
    return 0;
}

bool store_is_open(int32_t db_id) {
    return internal::with_db(db_id, false, [](store_handle&) { return true; });
}

int32_t store_cipher_ids(int32_t db_id, uint32_t* ids, int32_t capacity) {
    if (capacity < 0 || (ids == nullptr && capacity > 0)) return -1;
    return internal::with_db(db_id, int32_t{-1}, [&](store_handle& h) -> int32_t {
        if (h.cipher_count > capacity) return -1;
        for (int32_t n = 0; n < h.cipher_count; ++n) ids[n] = h.cipher_ids[n];
        return h.cipher_count;
    });
}

StoreTransaction::StoreTransaction(int32_t db_id) {
    HandlePtr h = internal::find_handle(db_id);
    if (!h) return;
    std::unique_lock<std::recursive_mutex> lock(h->connection.mutex());
    if (!h->ready) return;
    int kind = internal::scope_begin(&h->connection);
    if (kind == 0) return;
    handle_ = std::move(h);
    lock_ = std::move(lock);
    kind_ = kind;
}

StoreTransaction::~StoreTransaction() {
    rollback();
}

int StoreTransaction::commit() {
    if (kind_ == 0) return -1;
    int result = internal::scope_commit(&handle_->connection, kind_);
    kind_ = 0;
    lock_ = {};
    handle_.reset();
    return result;
}

void StoreTransaction::rollback() {
    if (kind_ == 0) return;
    internal::scope_rollback(&handle_->connection, kind_);
    kind_ = 0;
    lock_ = {};
    handle_.reset();
}

}  // namespace lorvex
