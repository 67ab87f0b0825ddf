// The header VFS wraps SQLite's default VFS. For main database files it
// rewrites bytes 0..15 and nothing else:
//   write: a buffer at offset 0 that starts with SQLite's own header string
//          goes to disk with the private header instead;
//   read:  the private header on disk is shown to the engine as SQLite's own
//          string, and SQLite's own string on disk is shown as the private
//          header, so that a standard SQLite file is refused exactly like any
//          other foreign file (SQLITE_NOTADB, 26).
// Journals and temporary files pass through untouched. The I/O methods are
// version 2, which keeps the pager from memory-mapping the file: every byte
// of the file reaches the engine through xRead.
//
// Writes, syncs and reads of every file are counted for the tests' fault
// switch (sql_vfs_fail_at); an armed count makes the chosen one fail as a
// disk would. Disarmed, the count costs one relaxed atomic add per call.

#include "store/header_vfs.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>

namespace lorvex {
namespace {

constexpr char kSqliteHeader[16] = "SQLite format 3";  // 15 characters and NUL
constexpr const char* kVfsName = "lorvex-header";

// The fault switch: per kind, the count since it was set, the operation
// that fails (0: none) and whether every later one fails too.
struct FaultSwitch {
    std::atomic<int64_t> count{0};
    std::atomic<int64_t> fail_at{0};
    std::atomic<bool> sticky{false};
};
FaultSwitch g_faults[3];

}  // namespace

bool sql_vfs_fault_now(VfsFault kind) {
    FaultSwitch& f = g_faults[static_cast<int>(kind)];
    const int64_t n = f.count.fetch_add(1, std::memory_order_relaxed) + 1;
    const int64_t at = f.fail_at.load(std::memory_order_relaxed);
    return at > 0 && (n == at || (n > at && f.sticky.load(std::memory_order_relaxed)));
}

namespace {

bool fault_now(VfsFault kind) {
    return sql_vfs_fault_now(kind);
}

struct HeaderFile {
    sqlite3_file base;
    sqlite3_file* real;
    bool main_db;
};

sqlite3_vfs* root_vfs(sqlite3_vfs* vfs) {
    return static_cast<sqlite3_vfs*>(vfs->pAppData);
}
sqlite3_file* real_of(sqlite3_file* file) {
    return reinterpret_cast<HeaderFile*>(file)->real;
}

// Replaces the part of buf (covering [offset, offset+amount)) that overlaps
// bytes 0..15 with the same bytes of header.
void overlay_header(uint8_t* buf, int amount, sqlite3_int64 offset, const char* header) {
    for (sqlite3_int64 i = offset;
         i < static_cast<sqlite3_int64>(kDbHeaderSize) && i < offset + amount; ++i) {
        buf[i - offset] = static_cast<uint8_t>(header[i]);
    }
}

int hf_close(sqlite3_file* file) {
    sqlite3_file* real = real_of(file);
    int rc = SQLITE_OK;
    if (real->pMethods != nullptr) rc = real->pMethods->xClose(real);
    file->pMethods = nullptr;
    return rc;
}

int hf_read(sqlite3_file* file, void* buf, int amount, sqlite3_int64 offset) {
    auto* hf = reinterpret_cast<HeaderFile*>(file);
    sqlite3_file* real = hf->real;
    if (fault_now(VfsFault::kRead)) return SQLITE_IOERR_READ;
    int rc = real->pMethods->xRead(real, buf, amount, offset);
    if (!hf->main_db || offset >= static_cast<sqlite3_int64>(kDbHeaderSize)) return rc;
    if (rc != SQLITE_OK && rc != SQLITE_IOERR_SHORT_READ) return rc;
    uint8_t disk[kDbHeaderSize];
    if (offset == 0 && amount >= static_cast<int>(kDbHeaderSize)) {
        std::memcpy(disk, buf, kDbHeaderSize);
    } else if (real->pMethods->xRead(real, disk, kDbHeaderSize, 0) != SQLITE_OK) {
        return rc;
    }
    if (std::memcmp(disk, kDbHeader, kDbHeaderSize) == 0) {
        overlay_header(static_cast<uint8_t*>(buf), amount, offset, kSqliteHeader);
    } else if (std::memcmp(disk, kSqliteHeader, kDbHeaderSize) == 0) {
        overlay_header(static_cast<uint8_t*>(buf), amount, offset, kDbHeader);
    }
    return rc;
}

int hf_write(sqlite3_file* file, const void* buf, int amount, sqlite3_int64 offset) {
    auto* hf = reinterpret_cast<HeaderFile*>(file);
    sqlite3_file* real = hf->real;
    if (fault_now(VfsFault::kWrite)) return SQLITE_IOERR_WRITE;
    if (hf->main_db && offset == 0 && amount >= static_cast<int>(kDbHeaderSize) &&
        std::memcmp(buf, kSqliteHeader, kDbHeaderSize) == 0) {
        std::unique_ptr<uint8_t[]> copy(new (std::nothrow) uint8_t[amount]);
        if (!copy) return SQLITE_NOMEM;
        std::memcpy(copy.get(), buf, amount);
        std::memcpy(copy.get(), kDbHeader, kDbHeaderSize);
        return real->pMethods->xWrite(real, copy.get(), amount, offset);
    }
    return real->pMethods->xWrite(real, buf, amount, offset);
}

int hf_truncate(sqlite3_file* f, sqlite3_int64 size) {
    return real_of(f)->pMethods->xTruncate(real_of(f), size);
}
int hf_sync(sqlite3_file* f, int flags) {
    if (fault_now(VfsFault::kSync)) return SQLITE_IOERR_FSYNC;
    return real_of(f)->pMethods->xSync(real_of(f), flags);
}
int hf_file_size(sqlite3_file* f, sqlite3_int64* size) {
    return real_of(f)->pMethods->xFileSize(real_of(f), size);
}
int hf_lock(sqlite3_file* f, int level) {
    return real_of(f)->pMethods->xLock(real_of(f), level);
}
int hf_unlock(sqlite3_file* f, int level) {
    return real_of(f)->pMethods->xUnlock(real_of(f), level);
}
int hf_check_reserved(sqlite3_file* f, int* out) {
    return real_of(f)->pMethods->xCheckReservedLock(real_of(f), out);
}
int hf_file_control(sqlite3_file* f, int op, void* arg) {
    // The file is never mapped into memory.
    if (op == SQLITE_FCNTL_MMAP_SIZE) return SQLITE_NOTFOUND;
    return real_of(f)->pMethods->xFileControl(real_of(f), op, arg);
}
int hf_sector_size(sqlite3_file* f) {
    return real_of(f)->pMethods->xSectorSize(real_of(f));
}
int hf_device_characteristics(sqlite3_file* f) {
    return real_of(f)->pMethods->xDeviceCharacteristics(real_of(f));
}
int hf_shm_map(sqlite3_file* f, int region, int size, int extend, void volatile** out) {
    sqlite3_file* real = real_of(f);
    if (real->pMethods->iVersion < 2 || real->pMethods->xShmMap == nullptr) return SQLITE_IOERR;
    return real->pMethods->xShmMap(real, region, size, extend, out);
}
int hf_shm_lock(sqlite3_file* f, int offset, int n, int flags) {
    sqlite3_file* real = real_of(f);
    if (real->pMethods->iVersion < 2 || real->pMethods->xShmLock == nullptr) return SQLITE_IOERR;
    return real->pMethods->xShmLock(real, offset, n, flags);
}
void hf_shm_barrier(sqlite3_file* f) {
    sqlite3_file* real = real_of(f);
    if (real->pMethods->iVersion >= 2 && real->pMethods->xShmBarrier != nullptr) {
        real->pMethods->xShmBarrier(real);
    }
}
int hf_shm_unmap(sqlite3_file* f, int del) {
    sqlite3_file* real = real_of(f);
    if (real->pMethods->iVersion < 2 || real->pMethods->xShmUnmap == nullptr) return SQLITE_OK;
    return real->pMethods->xShmUnmap(real, del);
}

const sqlite3_io_methods kHeaderMethods = {
    2,  // no xFetch/xUnfetch: no memory mapping
    hf_close,
    hf_read,
    hf_write,
    hf_truncate,
    hf_sync,
    hf_file_size,
    hf_lock,
    hf_unlock,
    hf_check_reserved,
    hf_file_control,
    hf_sector_size,
    hf_device_characteristics,
    hf_shm_map,
    hf_shm_lock,
    hf_shm_barrier,
    hf_shm_unmap,
    nullptr,
    nullptr,
};

int vfs_open(sqlite3_vfs* vfs, const char* name, sqlite3_file* file, int flags, int* out_flags) {
    auto* hf = reinterpret_cast<HeaderFile*>(file);
    hf->real = reinterpret_cast<sqlite3_file*>(hf + 1);
    hf->main_db = (flags & SQLITE_OPEN_MAIN_DB) != 0;
    hf->real->pMethods = nullptr;
    sqlite3_vfs* root = root_vfs(vfs);
    int rc = root->xOpen(root, name, hf->real, flags, out_flags);
    file->pMethods = hf->real->pMethods != nullptr ? &kHeaderMethods : nullptr;
    return rc;
}
int vfs_delete(sqlite3_vfs* v, const char* name, int sync) {
    return root_vfs(v)->xDelete(root_vfs(v), name, sync);
}
int vfs_access(sqlite3_vfs* v, const char* name, int flags, int* out) {
    return root_vfs(v)->xAccess(root_vfs(v), name, flags, out);
}
int vfs_full_pathname(sqlite3_vfs* v, const char* name, int n, char* out) {
    return root_vfs(v)->xFullPathname(root_vfs(v), name, n, out);
}
void* vfs_dl_open(sqlite3_vfs* v, const char* name) {
    return root_vfs(v)->xDlOpen(root_vfs(v), name);
}
void vfs_dl_error(sqlite3_vfs* v, int n, char* out) {
    root_vfs(v)->xDlError(root_vfs(v), n, out);
}
void (*vfs_dl_sym(sqlite3_vfs* v, void* handle, const char* sym))(void) {
    return root_vfs(v)->xDlSym(root_vfs(v), handle, sym);
}
void vfs_dl_close(sqlite3_vfs* v, void* handle) {
    root_vfs(v)->xDlClose(root_vfs(v), handle);
}
int vfs_randomness(sqlite3_vfs* v, int n, char* out) {
    return root_vfs(v)->xRandomness(root_vfs(v), n, out);
}
int vfs_sleep(sqlite3_vfs* v, int micros) {
    return root_vfs(v)->xSleep(root_vfs(v), micros);
}
int vfs_current_time(sqlite3_vfs* v, double* out) {
    return root_vfs(v)->xCurrentTime(root_vfs(v), out);
}
int vfs_get_last_error(sqlite3_vfs* v, int n, char* out) {
    sqlite3_vfs* root = root_vfs(v);
    return root->xGetLastError != nullptr ? root->xGetLastError(root, n, out) : 0;
}
int vfs_current_time_int64(sqlite3_vfs* v, sqlite3_int64* out) {
    sqlite3_vfs* root = root_vfs(v);
    if (root->iVersion >= 2 && root->xCurrentTimeInt64 != nullptr) {
        return root->xCurrentTimeInt64(root, out);
    }
    double days = 0;
    int rc = root->xCurrentTime(root, &days);
    *out = static_cast<sqlite3_int64>(days * 86400000.0);
    return rc;
}

sqlite3_vfs g_header_vfs;
bool g_vfs_ready = false;
std::once_flag g_vfs_once;

void register_vfs() {
    if (sqlite3_initialize() != SQLITE_OK) return;
    sqlite3_vfs* root = sqlite3_vfs_find(nullptr);
    if (root == nullptr) return;
    sqlite3_vfs v{};
    v.iVersion = 2;
    v.szOsFile = static_cast<int>(sizeof(HeaderFile)) + root->szOsFile;
    v.mxPathname = root->mxPathname;
    v.zName = kVfsName;
    v.pAppData = root;
    v.xOpen = vfs_open;
    v.xDelete = vfs_delete;
    v.xAccess = vfs_access;
    v.xFullPathname = vfs_full_pathname;
    v.xDlOpen = vfs_dl_open;
    v.xDlError = vfs_dl_error;
    v.xDlSym = vfs_dl_sym;
    v.xDlClose = vfs_dl_close;
    v.xRandomness = vfs_randomness;
    v.xSleep = vfs_sleep;
    v.xCurrentTime = vfs_current_time;
    v.xGetLastError = vfs_get_last_error;
    v.xCurrentTimeInt64 = vfs_current_time_int64;
    g_header_vfs = v;
    g_vfs_ready = sqlite3_vfs_register(&g_header_vfs, 0) == SQLITE_OK;
}

}  // namespace

const char* sql_header_vfs() {
    std::call_once(g_vfs_once, register_vfs);
    return g_vfs_ready ? kVfsName : nullptr;
}

bool store_is_database_file(const char* path) {
    if (path == nullptr) return false;
    // Non-blocking, so that a pipe does not wait for a writer; only a
    // regular file is read.
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    char magic[kDbMagicSize];
    size_t got = 0;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        while (got < kDbMagicSize) {
            const ssize_t n = ::read(fd, magic + got, kDbMagicSize - got);
            if (n <= 0) break;
            got += static_cast<size_t>(n);
        }
    }
    ::close(fd);
    return got == kDbMagicSize && std::memcmp(magic, kDbHeader, kDbMagicSize) == 0;
}

void sql_vfs_fail_at(VfsFault kind, int64_t n, bool sticky) {
    FaultSwitch& f = g_faults[static_cast<int>(kind)];
    f.fail_at.store(0, std::memory_order_relaxed);
    f.count.store(0, std::memory_order_relaxed);
    f.sticky.store(sticky, std::memory_order_relaxed);
    f.fail_at.store(n > 0 ? n : 0, std::memory_order_relaxed);
}

int64_t sql_vfs_count(VfsFault kind) {
    return g_faults[static_cast<int>(kind)].count.load(std::memory_order_relaxed);
}

}  // namespace lorvex
