// Changing the password or cipher chain of a closed database.
//
// The old file is locked exclusively with flock() (an open database holds a
// shared lock, registry.cpp), opened and its password checked. The new file
// is made beside it under a hidden name that does not end in ".db"
// (".NAME.rekey-RANDOM"): the tables and a fresh check value as a new
// database gets them, then every setting, record and item row copied as
// stored, and every data and thumbnail blob deciphered with the old chain
// and enciphered with the new one, all in one transaction. The new file
// needs no journal of its own (it is thrown away on any failure), so it is
// written with the journal in memory and without syncs, then synced once.
//
// Check: the new file is opened again with the new password (which checks
// its check value), and every blob is deciphered and compared, by its
// SHA-256, with the old blob's content as it was copied; records and rows
// likewise. Only then is the file synced, given the old one's permissions
// and renamed over it, and the folder synced. rename() is atomic, so the
// path names the old or the new database whole at every moment.
//
// Leftovers: a kill between the creation of the new file and the rename
// would leave it behind. A watcher process, forked before the file is
// made, waits on a pipe whose writing end only this process holds; when
// the pipe closes (at the end of the change, or because the process died)
// it removes the new file's name. After a successful rename that name no
// longer exists, so the removal does nothing. The watcher ignores the
// terminal's signals, so a Ctrl+C that ends the tool does not end it too.

#include "store/rekey.h"

#include <fcntl.h>
#include <gcrypt.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "endec_subsys/endec.h"
#include "store/internal/handle.h"
#include "store/internal/tables.h"
#include "store/store.h"

namespace lorvex {
namespace {

using Digest = std::array<uint8_t, 32>;

Digest digest_of(const uint8_t* bytes, size_t length) {
    Digest d{};
    static const uint8_t kNothing = 0;
    gcry_md_hash_buffer(GCRY_MD_SHA256, d.data(), length > 0 ? bytes : &kNothing, length);
    return d;
}

struct Descriptor {
    int fd = -1;
    Descriptor() = default;
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() { reset(); }
    void reset() {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
};

// A handle outside the registry: its connection and chain go with it.
struct LooseHandle {
    store_handle h;
    LooseHandle() { h.tag = kStoreHandleTag; }
    ~LooseHandle() { close(); }
    void close() {
        try {
            h.connection.close();
        } catch (const CppSQLite3Exception&) {
        }
        if (h.chain != nullptr) (void)endec_chain_destroy(h.chain);
        h.chain = nullptr;
    }
};

// The process that removes the new file's name when this one ends without
// having renamed it (see the top of the file).
class LeftoverWatcher {
  public:
    LeftoverWatcher() = default;
    LeftoverWatcher(const LeftoverWatcher&) = delete;
    LeftoverWatcher& operator=(const LeftoverWatcher&) = delete;
    ~LeftoverWatcher() { finish(); }

    // false when no watcher could be started; the change goes on without.
    bool start(const std::string& path) {
        path_ = path;
        journal_ = path + "-journal";
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) return false;
        const char* name = path_.c_str();
        const char* journal = journal_.c_str();
        const pid_t child = ::fork();
        if (child == 0) {
            // Only async-signal-safe calls from here on.
            struct sigaction ignore {};
            ignore.sa_handler = SIG_IGN;
            for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGTSTP, SIGTTIN, SIGTTOU}) {
                ::sigaction(s, &ignore, nullptr);
            }
            int in = fds[0];
            if (in != 0) {
                ::dup2(in, 0);
                in = 0;
            }
            ::close_range(1, ~0U, 0);
            char byte = 0;
            for (;;) {
                const ssize_t n = ::read(in, &byte, 1);
                if (n < 0 && errno == EINTR) continue;
                if (n != 0 && n != -1) continue;
                break;
            }
            ::unlink(name);
            ::unlink(journal);
            ::_exit(0);
        }
        ::close(fds[0]);
        if (child < 0) {
            ::close(fds[1]);
            return false;
        }
        pid_ = child;
        pipe_ = fds[1];
        return true;
    }

    // Lets the watcher go (it removes the name if it still exists) and
    // waits for it.
    void finish() {
        if (pipe_ >= 0) ::close(pipe_);
        pipe_ = -1;
        if (pid_ > 0) {
            while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
            }
        }
        pid_ = -1;
    }

  private:
    std::string path_;
    std::string journal_;
    pid_t pid_ = -1;
    int pipe_ = -1;
};

// The folder part of path ("." when it has none) and the name part.
void split_path(const std::string& path, std::string* folder, std::string* name) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        *folder = ".";
        *name = path;
    } else {
        *folder = slash == 0 ? "/" : path.substr(0, slash);
        *name = path.substr(slash + 1);
    }
}

std::string random_suffix() {
    uint8_t bytes[8] = {};
    size_t got = 0;
    while (got < sizeof bytes) {
        const ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    // Without kernel entropy the pid and a clock still make a name that
    // O_EXCL can refuse.
    if (got < sizeof bytes) {
        const uint64_t mix = static_cast<uint64_t>(::getpid()) * 0x9e3779b97f4a7c15ULL ^
                             static_cast<uint64_t>(reinterpret_cast<uintptr_t>(&got)) ^
                             static_cast<uint64_t>(::time(nullptr));
        std::memcpy(bytes, &mix, sizeof bytes);
    }
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    for (uint8_t b : bytes) {
        out += kHex[b >> 4];
        out += kHex[b & 15];
    }
    return out;
}

bool is_records(const BlobTableDef& t) {
    return std::strcmp(t.name, kRecordTable.name) == 0;
}

bool is_check_value(int32_t key) {
    return key == kKeyCheckPlain || key == kKeyCheckSealed;
}

// Deciphered content does not outlive the call in freed memory.
void wipe(std::vector<uint8_t>* buffer) {
    if (!buffer->empty()) explicit_bzero(buffer->data(), buffer->size());
}

bool is_space_error(int e) {
    return e == ENOSPC || e == EFBIG || e == EDQUOT;
}

// What the copy remembers of each table, in row order, to check the new
// file against.
struct TableDigests {
    std::vector<int32_t> keys;
    std::vector<Digest> digests;
};

class Rekey {
  public:
    explicit Rekey(const rekey_request& q) : q_(q) {}
    rekey_outcome run();

  private:
    rekey_outcome fail(int32_t result, int os_error = 0) {
        rekey_outcome out;
        out.result = result;
        out.os_error = os_error;
        out.damaged_key = damaged_key_;
        return out;
    }
    bool tick() {
        ++done_;
        return !q_.progress || q_.progress(done_, total_);
    }
    // Copies every row of a key/blob table; sealed tables are deciphered
    // with the old chain and enciphered with the new one.
    int copy_table(const BlobTableDef& t, bool sealed, TableDigests* out);
    int check_table(SqlConnection* c, const endec_chain* chain, const BlobTableDef& t, bool sealed,
                    const TableDigests& expected);
    int copy_everything();
    int check_everything();

    const rekey_request& q_;
    // Declared before the connections: it is released after them.
    Descriptor lock_;
    LooseHandle old_;
    LooseHandle fresh_;
    uint32_t ids_[kEndecMaxStages] = {};
    int32_t id_count_ = 0;
    int64_t done_ = 0;
    int64_t total_ = 0;
    int32_t reason_ = kStoreFailed;  // why a callback stopped a walk
    int32_t damaged_key_ = 0;
    std::string fresh_path_;
    std::vector<uint8_t> buffer_;  // one blob's content at a time
    TableDigests settings_, records_, items_, data_, thumbs_, paths_, spare_;
};

int Rekey::copy_table(const BlobTableDef& t, bool sealed, TableDigests* out) {
    SqlConnection* to = &fresh_.h.connection;
    return table_blob_each(
        &old_.h.connection, t, [&](int32_t key, const uint8_t* bytes, uint32_t length) -> int {
            if (is_records(t) && is_check_value(key)) return 0;  // the new file has its own
            if (sealed && !tick()) {
                reason_ = kStoreCancelled;
                return -1;
            }
            const uint8_t* content = bytes;
            uint32_t content_length = length;
            if (sealed) {
                // The content padded to 64 bytes, as the new file stores it.
                const int64_t stored = endec_blob_stored_length(length);
                if (stored < 0 || (old_.h.chain != nullptr &&
                                   length % static_cast<uint32_t>(kEndecBlobAlign) != 0)) {
                    reason_ = kStoreDamaged;
                    damaged_key_ = key;
                    return -1;
                }
                buffer_.assign(static_cast<size_t>(stored), 0);
                if (old_.h.chain != nullptr) {
                    if (length > 0 &&
                        endec_blob_unseal(old_.h.chain, bytes, length, buffer_.data()) != 0) {
                        reason_ = kStoreDamaged;
                        damaged_key_ = key;
                        return -1;
                    }
                } else if (length > 0) {
                    std::memcpy(buffer_.data(), bytes, length);
                }
                out->keys.push_back(key);
                out->digests.push_back(digest_of(buffer_.data(), buffer_.size()));
                if (!buffer_.empty() &&
                    endec_blob_seal(fresh_.h.chain, buffer_.data(), buffer_.size(), buffer_.data(),
                                    buffer_.size()) != static_cast<int64_t>(buffer_.size())) {
                    return -1;
                }
                content = buffer_.data();
                content_length = static_cast<uint32_t>(buffer_.size());
            } else {
                out->keys.push_back(key);
                out->digests.push_back(digest_of(bytes, length));
            }
            const blob_record row{key, const_cast<uint8_t*>(content), content_length};
            return table_blob_insert(to, t, &row, 1);
        });
}

int Rekey::copy_everything() {
    SqlConnection* from = &old_.h.connection;
    SqlConnection* to = &fresh_.h.connection;
    return table_atomically(to, [&]() -> int {
        if (internal::build_new_database(&fresh_.h, ids_, id_count_) != 0) return -1;
        // Settings as stored, but the new chain's own cipher list.
        int r = table_setting_each(from, [&](int32_t key, int32_t value) -> int {
            if (key == kKeyCipherCount ||
                (key >= kKeyCipherBase && key < kKeyCipherBase + kMaxStoredCipherCount)) {
                return 0;
            }
            settings_.keys.push_back(key);
            settings_.digests.push_back(digest_of(reinterpret_cast<const uint8_t*>(&value), 4));
            return table_setting_write(to, key, value);
        });
        if (r != 0) return -1;
        // The class and album tables come from the old file.
        if (table_blob_delete(to, kRecordTable, kKeyClassTable) != 0 ||
            table_blob_delete(to, kRecordTable, kKeyAlbumTable) != 0) {
            return -1;
        }
        if (copy_table(kRecordTable, false, &records_) != 0) return -1;
        r = table_item_each(from, [&](const item_record& row) -> int {
            items_.keys.push_back(row.id);
            items_.digests.push_back(digest_of(reinterpret_cast<const uint8_t*>(&row), sizeof row));
            return table_item_insert(to, &row);
        });
        if (r != 0) return -1;
        if (copy_table(kDataTable, true, &data_) != 0) return -1;
        if (copy_table(kThumbTable, true, &thumbs_) != 0) return -1;
        if (copy_table(kPathTable, false, &paths_) != 0) return -1;
        return copy_table(kSpareTable, false, &spare_);
    });
}

int Rekey::check_table(SqlConnection* c, const endec_chain* chain, const BlobTableDef& t,
                       bool sealed, const TableDigests& expected) {
    size_t n = 0;
    int r = table_blob_each(c, t, [&](int32_t key, const uint8_t* bytes, uint32_t length) -> int {
        if (is_records(t) && is_check_value(key)) return 0;
        if (sealed && !tick()) {
            reason_ = kStoreCancelled;
            return -1;
        }
        if (n >= expected.keys.size() || expected.keys[n] != key) return -1;
        Digest d{};
        if (sealed) {
            buffer_.resize(length);
            if (length > 0 && endec_blob_unseal(chain, bytes, length, buffer_.data()) != 0) {
                return -1;
            }
            d = digest_of(buffer_.data(), buffer_.size());
        } else {
            d = digest_of(bytes, length);
        }
        if (d != expected.digests[n]) return -1;
        ++n;
        return 0;
    });
    return r == 0 && n == expected.keys.size() ? 0 : -1;
}

int Rekey::check_everything() {
    LooseHandle check;
    try {
        check.h.connection.open(fresh_path_.c_str());
    } catch (const CppSQLite3Exception&) {
        return -1;
    }
    if (internal::verify_password(&check.h, q_.new_password, q_.new_length) != 0) return -1;
    if (check.h.cipher_count != id_count_ ||
        std::memcmp(check.h.cipher_ids, ids_, sizeof(uint32_t) * static_cast<size_t>(id_count_)) !=
            0) {
        return -1;
    }
    SqlConnection* c = &check.h.connection;
    for (size_t k = 0; k < settings_.keys.size(); ++k) {
        int32_t value = 0;
        if (table_setting_read(c, settings_.keys[k], &value) != 1 ||
            digest_of(reinterpret_cast<const uint8_t*>(&value), 4) != settings_.digests[k]) {
            return -1;
        }
    }
    size_t n = 0;
    int r = table_item_each(c, [&](const item_record& row) -> int {
        if (n >= items_.keys.size() ||
            digest_of(reinterpret_cast<const uint8_t*>(&row), sizeof row) != items_.digests[n]) {
            return -1;
        }
        ++n;
        return 0;
    });
    if (r != 0 || n != items_.keys.size()) return -1;
    if (check_table(c, nullptr, kRecordTable, false, records_) != 0 ||
        check_table(c, check.h.chain, kDataTable, true, data_) != 0 ||
        check_table(c, check.h.chain, kThumbTable, true, thumbs_) != 0 ||
        check_table(c, nullptr, kPathTable, false, paths_) != 0 ||
        check_table(c, nullptr, kSpareTable, false, spare_) != 0) {
        return -1;
    }
    return 0;
}

rekey_outcome Rekey::run() {
    if (q_.path == nullptr || *q_.path == '\0') return fail(kStoreFailed);
    if (q_.cipher_count != kRekeyKeepChain &&
        (q_.cipher_count < 0 || q_.cipher_count > kEndecMaxStages ||
         (q_.cipher_count > 0 && q_.cipher_ids == nullptr))) {
        return fail(kStoreFailed);
    }
    store_init();
    const std::string path = q_.path;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return fail(kStoreCannotOpen, errno);
    if (!S_ISREG(st.st_mode)) return fail(kStoreCannotOpen);
    // This process holds it open: even a probe descriptor would disturb
    // SQLite's locks on it.
    if (internal::registry_holds_file(st.st_dev, st.st_ino)) return fail(kStoreInUse);
    if (::access(path.c_str(), R_OK | W_OK) != 0) return fail(kStoreCannotOpen, errno);

    lock_.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (lock_.fd < 0) return fail(kStoreCannotOpen, errno);
    if (::flock(lock_.fd, LOCK_EX | LOCK_NB) != 0) {
        return errno == EWOULDBLOCK ? fail(kStoreInUse) : fail(kStoreCannotOpen, errno);
    }
    struct stat locked {};
    if (::fstat(lock_.fd, &locked) != 0 || locked.st_ino != st.st_ino ||
        locked.st_dev != st.st_dev) {
        return fail(kStoreInUse);
    }

    try {
        old_.h.connection.open(path.c_str());
    } catch (const CppSQLite3Exception&) {
        return fail(kStoreCannotOpen);
    }
    const int verified = internal::verify_password(&old_.h, q_.old_password, q_.old_length);
    if (verified == kStoreWrongPassword) return fail(kStoreWrongPassword);
    if (verified != 0) return fail(kStoreFailed);

    if (q_.cipher_count == kRekeyKeepChain) {
        id_count_ = old_.h.cipher_count;
        std::memcpy(ids_, old_.h.cipher_ids, sizeof ids_);
    } else {
        id_count_ = q_.cipher_count;
        for (int32_t n = 0; n < id_count_; ++n) ids_[n] = q_.cipher_ids[n];
    }
    if (id_count_ > 0) {
        if (q_.new_password == nullptr || q_.new_length <= 0 ||
            static_cast<size_t>(q_.new_length) > kEndecMaxPassword ||
            endec_chain_create(reinterpret_cast<const uint8_t*>(q_.new_password),
                               static_cast<size_t>(q_.new_length), ids_, id_count_,
                               &fresh_.h.chain) != 0) {
            fresh_.h.chain = nullptr;
            return fail(kStoreFailed);
        }
    }

    std::string folder, name;
    split_path(path, &folder, &name);
    fresh_path_ = (folder == "/" ? "" : folder) + "/." + name + ".rekey-" + random_suffix();
    LeftoverWatcher watcher;
    (void)watcher.start(fresh_path_);
    auto discard = [&](int32_t result, int os_error) {
        fresh_.close();
        ::unlink(fresh_path_.c_str());
        ::unlink((fresh_path_ + "-journal").c_str());
        watcher.finish();
        wipe(&buffer_);
        return fail(result, os_error);
    };
    {
        Descriptor created;
        created.fd =
            ::open(fresh_path_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (created.fd < 0) {
            const int e = errno;
            watcher.finish();
            return fail(is_space_error(e) ? kStoreNoSpace : kStoreFailed, e);
        }
    }
    try {
        fresh_.h.connection.open(fresh_path_.c_str());
        fresh_.h.connection.execute("pragma journal_mode = memory; pragma synchronous = off;");
    } catch (const CppSQLite3Exception&) {
        return discard(kStoreFailed, 0);
    }

    const int data_rows = table_blob_count(&old_.h.connection, kDataTable);
    const int thumb_rows = table_blob_count(&old_.h.connection, kThumbTable);
    if (data_rows < 0 || thumb_rows < 0) return discard(kStoreFailed, 0);
    total_ = 2 * (static_cast<int64_t>(data_rows) + thumb_rows);

    if (copy_everything() != 0) {
        if (reason_ == kStoreDamaged || reason_ == kStoreCancelled) return discard(reason_, 0);
        // A write that fits only in part gives SQLITE_FULL without an errno;
        // one refused whole gives SQLITE_IOERR_WRITE, whose errno the engine
        // may have lost by then.
        const SqlFailure failure = sql_last_failure();
        if (failure.code == SQLITE_FULL || failure.extended_code == SQLITE_IOERR_WRITE ||
            is_space_error(failure.system_errno)) {
            const int e = failure.system_errno != 0     ? failure.system_errno
                          : failure.code == SQLITE_FULL ? ENOSPC
                                                        : 0;
            return discard(kStoreNoSpace, e);
        }
        return discard(kStoreFailed, failure.system_errno);
    }
    fresh_.close();
    reason_ = kStoreFailed;
    if (check_everything() != 0) {
        return discard(reason_ == kStoreCancelled ? kStoreCancelled : kStoreFailed, 0);
    }

    // Durable before it takes the old one's place.
    {
        Descriptor synced;
        synced.fd = ::open(fresh_path_.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (synced.fd < 0 || ::fsync(synced.fd) != 0) {
            const int e = errno;
            return discard(is_space_error(e) ? kStoreNoSpace : kStoreFailed, e);
        }
        (void)::fchmod(synced.fd, st.st_mode & 07777);
        (void)::fchown(synced.fd, st.st_uid, st.st_gid);
    }
    struct stat again {};
    if (::stat(path.c_str(), &again) != 0 || again.st_ino != st.st_ino ||
        again.st_dev != st.st_dev) {
        return discard(kStoreInUse, 0);
    }
    if (::rename(fresh_path_.c_str(), path.c_str()) != 0) {
        const int e = errno;
        return discard(kStoreFailed, e);
    }
    {
        Descriptor dir;
        dir.fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir.fd >= 0) (void)::fsync(dir.fd);
    }
    watcher.finish();
    wipe(&buffer_);
    rekey_outcome out;
    out.result = 0;
    return out;
}

}  // namespace

rekey_outcome store_rekey(const rekey_request& request) {
    Rekey rekey(request);
    return rekey.run();
}

int store_file_check_password(const char* path, const char* password, int32_t password_length) {
    if (path == nullptr) return kStoreFailed;
    struct stat st {};
    if (::stat(path, &st) != 0 || !S_ISREG(st.st_mode)) return kStoreFailed;
    store_init();
    LooseHandle probe;
    try {
        probe.h.connection.open(path);
    } catch (const CppSQLite3Exception&) {
        return kStoreFailed;
    }
    const int r = internal::verify_password(&probe.h, password, password_length);
    return r == 0 || r == kStoreWrongPassword ? r : kStoreFailed;
}

int32_t store_file_cipher_ids(const char* path, uint32_t* ids, int32_t capacity) {
    if (path == nullptr || capacity < 0 || (ids == nullptr && capacity > 0)) return -1;
    struct stat st {};
    if (::stat(path, &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    store_init();
    SqlConnection c;
    try {
        c.open(path);
    } catch (const CppSQLite3Exception&) {
        return -1;
    }
    int32_t count = 0;
    if (table_setting_read(&c, kKeyCipherCount, &count) != 1) return -1;
    if (count < 0 || count > capacity || count > kEndecMaxStages) return -1;
    for (int32_t n = 0; n < count; ++n) {
        int32_t id = 0;
        if (table_setting_read(&c, kKeyCipherBase + n, &id) != 1) return -1;
        ids[n] = static_cast<uint32_t>(id);
    }
    return count;
}

}  // namespace lorvex
