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
//
// Creating: the new database is built in memory and written out whole into
// a file without a name in the target folder, which is linked into place
// only when it is complete (where the file system has no unnamed files, a
// temporary name stands in). The link fails when anything is at the path
// by then, so a create never replaces or removes a file it did not make,
// two creates of one path cannot both succeed, and a create killed
// half-way leaves nothing at the path.
//
// Opening: every file is checked before it is trusted: it must be a regular
// file, its schema must be ours (table_check_schema), its settings and
// check values readable. Private databases run with secure_delete, so a
// deleted picture leaves no readable bytes in free pages. Why an open or
// create failed is kept for the calling thread (store_last_error).

#include <fcntl.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/random.h>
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
        int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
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

thread_local std::string t_last_error;

// Records why the current create or open failed; returns code.
int failed(int code, std::string why) {
    t_last_error = std::move(why);
    return code;
}

std::string os_error(int error) {
    return std::strerror(error);
}

// Whether path is a regular file the mode may open; "" when it is, else
// why not. The file is not opened: a pipe would wait for a writer, and
// closing a descriptor of a file SQLite has open drops its locks.
std::string check_openable(const char* path, bool read_only) {
    struct stat st {};
    if (::stat(path, &st) != 0) return "cannot open " + std::string(path) + ": " + os_error(errno);
    if (!S_ISREG(st.st_mode)) return std::string(path) + " is not a regular file";
    if (::access(path, read_only ? R_OK : R_OK | W_OK) != 0) {
        return "cannot open " + std::string(path) + (read_only ? "" : " for writing") + ": " +
               os_error(errno);
    }
    return "";
}

struct Descriptor {
    int fd = -1;
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
};

// The tests' fault switch (header_vfs.h) counts these writes and syncs as
// it counts SQLite's; a failed one looks like a failing disk.
bool write_fully(int fd, const std::string& bytes) {
    if (sql_vfs_fault_now(VfsFault::kWrite)) {
        errno = EIO;
        return false;
    }
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = EIO;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

std::string folder_of(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// A name in path's folder that nothing has yet, for a file on its way.
std::string temporary_name(const std::string& path) {
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    uint64_t noise = 0;
    if (getrandom(&noise, sizeof noise, 0) != static_cast<ssize_t>(sizeof noise)) {
        noise = static_cast<uint64_t>(::getpid()) << 32 ^ static_cast<uint64_t>(::time(nullptr));
    }
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, ".%016llx.new", static_cast<unsigned long long>(noise));
    return folder + "." + base + suffix;
}

int sync_file(int fd) {
    if (sql_vfs_fault_now(VfsFault::kSync)) {
        errno = EIO;
        return -1;
    }
    return ::fsync(fd);
}

// Makes the new name durable. The file is complete either way; a folder
// that cannot be synced is not worth failing the create for.
void sync_folder(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    (void)sync_file(fd);
    ::close(fd);
}

// Writes bytes as a new file at path that appears there whole or not at
// all, as told at the top of this file. Without replace an existing path is
// left alone and fails the call; with it the old file is replaced in one
// rename. *made receives the new file's status. 0, or -1 with *error.
// unnamed false goes straight to the named stand-in.
int publish_file(const std::string& path, const std::string& bytes, bool replace, struct stat* made,
                 std::string* error, bool unnamed = true) {
    auto os_failure = [&](int err) {
        *error = "cannot create " + path + ": " + os_error(err);
        return -1;
    };
    const std::string folder = folder_of(path);
    std::string temp;  // the named stand-in, while it exists
    Descriptor file;
    if (unnamed) file.fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0644);
    if (file.fd < 0) {
        if (unnamed && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
            return os_failure(errno);
        }
        for (int attempt = 0; attempt < 16 && file.fd < 0; ++attempt) {
            temp = temporary_name(path);
            file.fd =
                ::open(temp.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_NOFOLLOW | O_CLOEXEC, 0644);
            if (file.fd < 0 && errno != EEXIST) return os_failure(errno);
        }
        if (file.fd < 0) return os_failure(EEXIST);
    }
    auto drop_temp = [&] {
        if (!temp.empty()) ::unlink(temp.c_str());
    };
    if (!write_fully(file.fd, bytes) || sync_file(file.fd) != 0 || ::fstat(file.fd, made) != 0) {
        const int err = errno;
        drop_temp();
        return os_failure(err);
    }
    int rc = 0;
    if (temp.empty()) {
        const std::string self = "/proc/self/fd/" + std::to_string(file.fd);
        if (!replace) {
            rc = ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW);
        } else {
            for (int attempt = 0; attempt < 16; ++attempt) {
                temp = temporary_name(path);
                rc = ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, temp.c_str(), AT_SYMLINK_FOLLOW);
                if (rc == 0 || errno != EEXIST) break;
            }
            if (rc == 0) rc = ::rename(temp.c_str(), path.c_str());
        }
        if (rc != 0 && errno == ENOENT) {
            // No /proc to name the unnamed file by: write a named one.
            drop_temp();
            file = Descriptor{};
            temp.clear();
            return publish_file(path, bytes, replace, made, error, false);
        }
    } else {
        rc = replace ? ::rename(temp.c_str(), path.c_str()) : ::link(temp.c_str(), path.c_str());
    }
    const int err = errno;
    if (!replace || rc != 0) drop_temp();
    if (rc != 0) {
        if (err == EEXIST) {
            *error = path + " exists already; a new database never replaces a file";
            return -1;
        }
        return os_failure(err);
    }
    sync_folder(folder);
    return 0;
}

}  // namespace

namespace internal {

int build_new_database(SqlConnection* c, endec_chain* chain, const uint32_t* ids,
                       int32_t cipher_count) {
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
        if (chain != nullptr) {
            if (endec_chain_encrypt(chain, plain, sizeof plain, sealed) != 0) return -1;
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

int build_new_database(store_handle* h, const uint32_t* ids, int32_t cipher_count) {
    return build_new_database(&h->connection, h->chain, ids, cipher_count);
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
    t_last_error.clear();
    if (!registry_initialised() || path == nullptr || *path == '\0') {
        return failed(-1, "no path or the store is not ready");
    }
    if (kind != kStorePlain && kind != kStoreEnciphered) return failed(-1, "unknown kind");
    if (kind == kStoreEnciphered) {
        if (password == nullptr || password_length <= 0 || cipher_ids == nullptr ||
            cipher_count <= 0 || cipher_count > kEndecMaxStages) {
            return failed(-1, "an enciphered database needs a password and 1 to 6 ciphers");
        }
    }
    HandlePtr h;
    int place = take_place(db_id, true, &h);
    if (place < 0) return failed(-1, "no free place for another open database");
    Lock lock(h->connection.mutex());
    auto fail = [&](std::string why) {
        (void)close_handle(h.get());
        release_place(place, h);
        return failed(-1, std::move(why));
    };
    // The chain first: a password that cannot key it leaves the disk alone.
    if (kind == kStoreEnciphered && endec_chain_create(reinterpret_cast<const uint8_t*>(password),
                                                       static_cast<size_t>(password_length),
                                                       cipher_ids, cipher_count, &h->chain) != 0) {
        h->chain = nullptr;
        return fail("the password cannot key the ciphers");
    }
    const std::string target(path);
    struct stat st {};
    if (overwrite == 0 && ::lstat(path, &st) == 0) {
        return fail(target + " exists already; a new database never replaces a file");
    }
    const int32_t stored_count = kind == kStoreEnciphered ? cipher_count : 0;
    std::string bytes;
    try {
        SqlConnection memory;
        memory.open_memory();
        if (internal::build_new_database(&memory, h->chain, cipher_ids, stored_count) != 0) {
            return fail("cannot build the new database");
        }
        bytes = memory.serialize();
        memory.close();
    } catch (const CppSQLite3Exception& e) {
        return fail(std::string("cannot build the new database: ") + e.message());
    }
    if (bytes.size() < kDbHeaderSize) return fail("cannot build the new database");
    std::memcpy(bytes.data(), kDbHeader, kDbHeaderSize);
    // A journal beside the path belongs to no database now (or to the one
    // being replaced); played back onto the new file it would damage it.
    (void)::unlink((target + "-journal").c_str());
    struct stat made {};
    std::string error;
    if (publish_file(target, bytes, overwrite != 0, &made, &error) != 0) return fail(error);
    std::string problem;
    try {
        if (take_file_lock(place, h, path) != 0) {
            throw CppSQLite3Exception(kCppSqliteError, "a change of password holds it");
        }
        h->connection.open(path, SqlOpen::kReadWrite);
        if (table_check_schema(&h->connection, DbKind::Private, &problem) != 0) {
            throw CppSQLite3Exception(kCppSqliteError, problem.c_str());
        }
    } catch (const CppSQLite3Exception& e) {
        (void)close_handle(h.get());
        // Only the file this call made is taken away again.
        struct stat now {};
        if (::lstat(path, &now) == 0 && now.st_dev == made.st_dev && now.st_ino == made.st_ino) {
            (void)::unlink(path);
        }
        return fail("cannot open the new database " + target + ": " + e.message());
    }
    if (stored_count > 0) {
        std::memcpy(h->cipher_ids, cipher_ids,
                    sizeof(uint32_t) * static_cast<size_t>(stored_count));
    }
    h->cipher_count = stored_count;
    h->ready = true;
    return 0;
}

namespace {

int open_database(const char* path, int32_t db_id, const char* password, int32_t password_length,
                  bool read_only) {
    t_last_error.clear();
    if (!registry_initialised() || path == nullptr || password == nullptr) {
        return failed(-1, "no path or password, or the store is not ready");
    }
    HandlePtr h;
    int place = take_place(db_id, false, &h);
    if (place < 0) return failed(-1, "no free place for another open database");
    Lock lock(h->connection.mutex());
    auto fail = [&](int code, std::string why) {
        (void)close_handle(h.get());
        release_place(place, h);
        return failed(code, std::move(why));
    };
    const std::string name(path);
    if (std::string why = check_openable(path, read_only); !why.empty()) {
        return fail(kStoreCannotOpen, why);
    }
    // The lock before the connection: a change of password that holds the
    // file is about to replace it.
    if (const int locked = take_file_lock(place, h, path); locked != 0) {
        return fail(kStoreCannotOpen,
                    locked == kStoreCannotOpen
                        ? name + " is being given a new password; try again when that is done"
                        : "cannot open " + name + ": " + os_error(errno));
    }
    try {
        h->connection.open(path, read_only ? SqlOpen::kReadOnly : SqlOpen::kReadWrite);
    } catch (const CppSQLite3Exception& e) {
        return fail(kStoreCannotOpen, "cannot open " + name + ": " + e.message());
    }
    std::string problem;
    if (table_check_schema(&h->connection, DbKind::Private, &problem) != 0) {
        struct stat st {};
        if (read_only && ::stat((name + "-journal").c_str(), &st) == 0 && st.st_size > 0) {
            return fail(kStoreCannotOpen,
                        name + " holds changes a writer left unfinished (" + name +
                            "-journal); open it once with write access to roll them back");
        }
        return fail(kStoreFailed, name + " is damaged or no Lorvex database: " + problem);
    }
    const int result = internal::verify_password(h.get(), password, password_length);
    if (result == kStoreWrongPassword) return fail(result, "wrong password for " + name);
    if (result != 0) {
        return fail(result, name +
                                " is damaged or uses a cipher this program does not know: its "
                                "settings or check values cannot be read");
    }
    // Older files lack the key indexes; a file that cannot take them still
    // works, only slower. Only a verified database is written to.
    if (!read_only) (void)table_ensure_indexes(&h->connection, DbKind::Private);
    h->ready = true;
    return 0;
}

}  // namespace

int store_open(const char* path, int32_t db_id, const char* password, int32_t password_length) {
    return open_database(path, db_id, password, password_length, false);
}

int store_open_read_only(const char* path, int32_t db_id, const char* password,
                         int32_t password_length) {
    return open_database(path, db_id, password, password_length, true);
}

const char* store_last_error() {
    return t_last_error.c_str();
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
