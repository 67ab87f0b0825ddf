/*
 * Builds a sample store for fuzz work and gives raw SQLite access to it. make_sample_database
 * creates the store in slot 31, either plain or enciphered with the fuzz password and two ciphers.
 * It then adds options.items generated pictures through an engine and, when asked, gives them
 * classes, albums, stars and hits. It closes the store and may repack it to a new page size
 * through RawDb. RawDb opens a file read-write through the store's header VFS and offers a plain
 * statement, a statement with one bound blob, and a one-blob query; while its handle is null, each
 * of them returns false.
 */
#include "fuzz/sample_db.h"

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "endec_subsys/endec.h"
#include "engine/engine.h"
#include "engine/picture_fixtures.h"
#include "engine/transfer.h"
#include "fuzz/fuzz_targets.h"
#include "store/header_vfs.h"
#include "store/store.h"

namespace lorvex::fuzz {
namespace {

// A slot no target uses for its own database.
constexpr int32_t kSampleSlot = 31;

// The extension names the temporary file, and the format number goes to encode_picture.
struct SamplePicture {
    const char* extension;
    int32_t format;
};

constexpr SamplePicture kPictures[] = {
    {"png", 4}, {"jpg", 3}, {"gif", 2}, {"bmp", 1}, {"tga", 7}, {"pcx", 8}, {"tif", 6},
};

// The image grows with k, from 6 by 4 at k = 0 to 8 by 6 at k = 2, and the first pixel's colour
// also depends on k, so every item's bytes differ.
std::string picture_bytes(int k, int32_t format) {
    QImage image = testing::two_halves(6 + k, 4 + k % 3);
    image.setPixel(0, 0, qRgb(40 * k, 255 - 30 * k, 17 * k));
    return testing::encode_picture(image, format);
}

}  // namespace

int make_sample_database(const std::string& path, const SampleOptions& options,
                         std::string* error) {
    store_init();
    // Both cipher ids go to store_create with a count of 2, and only when the store is enciphered.
    const uint32_t ciphers[] = {ENDEC_RIJNDAEL, ENDEC_TWOFISH};
    const int32_t password_length = static_cast<int32_t>(std::strlen(kFuzzPassword));
    const int made =
        options.enciphered
            ? store_create(path.c_str(), kSampleSlot, kStoreEnciphered, kFuzzPassword,
                           password_length, ciphers, 2, 0)
            : store_create(path.c_str(), kSampleSlot, kStorePlain, nullptr, 0, nullptr, 0, 0);
    if (made != 0) {
        *error = "cannot create " + path;
        return -1;
    }
    // Stays 0 until a step fails; every loop below stops once it turns -1.
    int result = 0;
    {
        // Scoped so the engine is destroyed, after unloading its slot, before store_close runs.
        db_engine engine(nullptr);
        if (engine.engine_load_slot(kSampleSlot) != 0) result = -1;
        for (int k = 0; k < options.items && result == 0; ++k) {
            // Cycles the seven picture kinds, so the eighth item (k = 7) is a png again.
            const SamplePicture& p = kPictures[k % std::size(kPictures)];
            const std::string file =
                fuzz_scratch_dir() + "/sample-" + std::to_string(k) + "." + p.extension;
            if (!testing::write_bytes(file, picture_bytes(k, p.format)) ||
                engine_add_file(&engine, kSampleSlot, file.c_str()).status != kTransferDone) {
                *error = "cannot add " + file;
                result = -1;
            }
            ::unlink(file.c_str());
        }
        const char* classes[] = {"Family", "Trips", "Night"};
        const char* albums[] = {"Best", "Print"};
        // Labels ids 1 through items. For example, id 4 gets classes[1], "Trips", and albums[0],
        // "Best".
        for (int k = 1; k <= options.items && options.labels && result == 0; ++k) {
            if (engine.engine_add_to_class(kSampleSlot, k, classes[k % 3]) < 0 ||
                engine.engine_add_to_album(kSampleSlot, k, albums[k % 2]) < 0) {
                *error = "cannot label item " + std::to_string(k);
                result = -1;
            }
            star_hit_request stars{1, k % 6, 0, 0};
            star_hit_request hits{0, 0, 1, kHitAddOne};
            if (engine.engine_set_star_hit(kSampleSlot, k, stars) != 0 ||
                engine.engine_set_star_hit(kSampleSlot, k, hits) != 0) {
                result = -1;
            }
        }
        (void)engine.engine_unload_slot(kSampleSlot);
    }
    // A failing close marks the whole build as failed, even when every add went through.
    if (store_close(kSampleSlot) != 0) result = -1;
    // Repacks only a fully built store whose page size was asked for; the vacuum is what applies
    // the new page size.
    if (result == 0 && options.page_size > 0) {
        RawDb db(path);
        if (!db.exec("pragma page_size = " + std::to_string(options.page_size) + "; vacuum;")) {
            *error = "cannot repack " + path;
            result = -1;
        }
    }
    return result;
}

RawDb::RawDb(const std::string& path) {
    // Without the header VFS the handle stays null, and every method then returns false.
    const char* vfs = sql_header_vfs();
    if (vfs == nullptr) return;
    if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE, vfs) != SQLITE_OK) {
        // sqlite3_open_v2 may hand back a handle even when it fails, so that handle is closed and
        // dropped.
        sqlite3_close_v2(db_);
        db_ = nullptr;
    }
}

RawDb::~RawDb() {
    if (db_ != nullptr) sqlite3_close_v2(db_);
}

bool RawDb::exec(const std::string& sql) {
    return db_ != nullptr && sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
}

bool RawDb::exec_with_blob(const std::string& sql, const std::string& blob) {
    if (db_ == nullptr) return false;
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) return false;
    // Binds the blob to the statement's first parameter. SQLITE_TRANSIENT makes SQLite copy it.
    sqlite3_bind_blob(statement, 1, blob.data(), static_cast<int>(blob.size()), SQLITE_TRANSIENT);
    const int rc = sqlite3_step(statement);
    sqlite3_finalize(statement);
    // Counts as success both when the statement finishes and when it yields a row.
    return rc == SQLITE_DONE || rc == SQLITE_ROW;
}

bool RawDb::query_blob(const std::string& sql, std::string* blob) {
    if (db_ == nullptr) return false;
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) return false;
    bool found = false;
    // Reads only the first column of the first row; a query with no row returns false and leaves
    // the blob untouched.
    if (sqlite3_step(statement) == SQLITE_ROW) {
        const void* bytes = sqlite3_column_blob(statement, 0);
        const int length = sqlite3_column_bytes(statement, 0);
        blob->assign(static_cast<const char*>(bytes), static_cast<size_t>(length));
        found = true;
    }
    sqlite3_finalize(statement);
    return found;
}

}  // namespace lorvex::fuzz
