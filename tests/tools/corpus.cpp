/*
 * Builds the starting inputs for each fuzz target and writes them to disk. corpus_seeds picks a
 * builder by target name, and each builder returns name and bytes pairs, or an empty vector with
 * *error set. Database seeds are built as real files in the fuzz scratch folder, read back whole
 * and then deleted. Engine and folder seeds are byte programs assembled with FuzzOutput, and codec
 * seeds are encoded pictures behind a type byte and a way byte. write_corpus asks for every
 * target's seeds and stores each one as dir/<target>/seed-<name>.
 */
#include "corpus.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QBuffer>
#include <QImageWriter>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "engine/codec.h"
#include "engine/picture_fixtures.h"
#include "fuzz/fuzz_input.h"
#include "fuzz/fuzz_targets.h"
#include "fuzz/programs.h"
#include "fuzz/sample_db.h"

namespace lorvex::tools {
namespace {

using fuzz::FuzzOutput;

// Streams the whole file in binary mode. A file that cannot be opened gives back an empty string
// without any error.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// ---- store_open: whole database files -----------------------------------------

bool database_seed(const std::string& name, const fuzz::SampleOptions& options,
                   std::vector<Seed>* seeds, std::string* error) {
    // Any file left at this path is removed first, so the seed always comes from a freshly made
    // database. The file is removed again once its bytes are copied.
    const std::string path = fuzz::fuzz_scratch_dir() + "/corpus-" + name;
    ::unlink(path.c_str());
    // On failure, make_sample_database has already filled *error, so it is passed through
    // unchanged.
    if (fuzz::make_sample_database(path, options, error) != 0) return false;
    seeds->push_back({name, read_file(path)});
    ::unlink(path.c_str());
    return true;
}

std::vector<Seed> store_open_seeds(std::string* error) {
    std::vector<Seed> seeds;
    struct Made {
        const char* name;
        fuzz::SampleOptions options;
    };
    // Four sample databases are built, each from its own SampleOptions.
    const Made made[] = {
        {"plain.db", {false, 6, true, 1024}},
        {"enciphered.db", {true, 3, true, 1024}},
        {"empty.db", {false, 0, false, 512}},
        {"default-pages.db", {false, 2, true, 0}},
    };
    // One failed database throws away every seed made so far, and the caller gets an empty vector.
    for (const Made& m : made) {
        if (!database_seed(m.name, m.options, &seeds, error)) return {};
    }
    // Schemas that are not the format's own, which the store refuses.
    struct Edited {
        const char* name;
        const char* sql;
    };
    // Each edit is applied with raw SQL to a freshly made sample database, after the database has
    // been created.
    const Edited edited[] = {
        {"endless-view.db",
         "drop table i; create view i as with recursive n(x) as (select 1 union select x + 1 "
         "from n) select x as i1 from n;"},
        {"trigger.db",
         "create trigger wipe after insert on d_table begin delete from d_table; end;"},
        {"extra-table.db", "create table extra(x int); create index extra_x on extra(x);"},
    };
    for (const Edited& e : edited) {
        const std::string path = fuzz::fuzz_scratch_dir() + "/corpus-" + e.name;
        ::unlink(path.c_str());
        if (fuzz::make_sample_database(path, {false, 2, true, 1024}, error) != 0) return {};
        {
            // The inner block ends db before the file is read, so the bytes are taken only after
            // RawDb has been destroyed.
            fuzz::RawDb db(path);
            if (!db.exec(e.sql)) {
                *error = std::string("cannot make the seed ") + e.name;
                return {};
            }
        }
        seeds.push_back({e.name, read_file(path)});
        ::unlink(path.c_str());
    }
    // Files that are no database: the header alone, and SQLite's own header.
    seeds.push_back({"header-only", std::string("QVDB_1116_Ver01\0", 16)});
    // front() is plain.db, which is always present here because every earlier failure has already
    // returned. Only its first 16 bytes are overwritten, so the rest of the file stays intact.
    std::string foreign = seeds.front().bytes;
    foreign.replace(0, 16, std::string("SQLite format 3\0", 16));
    seeds.push_back({"sqlite-header.db", foreign});
    return seeds;
}

// ---- engine_load: edits and actions ---------------------------------------------

std::string engine_program(const std::string& edits, const std::string& actions) {
    // The layout is the edit records, then the kEndOfEdits byte, then the action records.
    return FuzzOutput().raw(edits).byte(fuzz::kEndOfEdits).raw(actions).str();
}

// Every action once, each with a few arguments.
std::string every_action() {
    FuzzOutput out;
    // Each argument runs through every action code, and each record is an action byte followed by
    // an argument byte. This gives 4 × kActionCount pairs, and 0x83 is the one argument with its
    // high bit set.
    for (uint8_t argument : {0, 1, 5, 0x83}) {
        for (uint8_t a = 0; a < fuzz::kActionCount; ++a) out.byte(a).byte(argument);
    }
    return out.str();
}

std::vector<Seed> engine_load_seeds() {
    using namespace fuzz;
    // Every seed except load-only runs the same action program after its edits.
    const std::string actions = every_action();
    FuzzOutput miscounted;
    miscounted.byte(kEditPatchRecord).byte(kSelectClassTable).word(8).bytes(std::string(4, '\0'));
    miscounted.byte(kEditPatchRecord).byte(kSelectAlbumTable).word(8).bytes("\x80");
    FuzzOutput unterminated;
    unterminated.byte(kEditPatchRecord).byte(4 + 1).word(0).bytes(std::string(255, 'A'));
    unterminated.byte(kEditPatchRecord).byte(4 + 2).word(250).bytes(std::string(20, 'B'));
    unterminated.byte(kEditResizeRecord).byte(4 + 3).word(3);
    FuzzOutput doubled;
    doubled.byte(kEditDuplicateRow).byte(3).byte(kSelectClassTable);
    doubled.byte(kEditDuplicateRow).byte(0).byte(2);
    doubled.byte(kEditDuplicateRow).byte(1).byte(3);
    doubled.byte(kEditDuplicateRow).byte(2).byte(4);
    // This record is the same as the one before it, so the program holds a duplicate record.
    doubled.byte(kEditDuplicateRow).byte(2).byte(4);
    FuzzOutput missing;
    missing.byte(kEditDeleteRow).byte(1).byte(1);
    missing.byte(kEditDeleteRow).byte(2).byte(2);
    missing.byte(kEditDeleteRow).byte(3).byte(4 + 3);
    missing.byte(kEditDeleteRow).byte(0).byte(4);
    FuzzOutput counters;
    // 0x7fffffff is the largest signed 32-bit value and 0x7ffffffe is one below it. 0xffffffff,
    // used below, is an all-ones word.
    counters.byte(kEditSetting).byte(0).word(0x7fffffff);
    counters.byte(kEditInsertItem).word(0x7ffffffe).word(10);
    counters.byte(kEditInsertItem).word(70000).word(0);
    counters.byte(kEditItemColumn).byte(1).byte(5).word(0xffffffff);
    counters.byte(kEditItemColumn).byte(2).byte(9).word(0xffffffff);
    FuzzOutput blobs;
    blobs.byte(kEditPatchBlob).byte(1).byte(1).word(0).bytes("\xff\xd8\xff\xc2garbage");
    blobs.byte(kEditPatchBlob).byte(0).byte(2).word(4).bytes(std::string(40, '\x7f'));
    blobs.byte(kEditItemColumn).byte(0).byte(5).word(100000000);
    return {
        {"load-only", engine_program("", "")},
        {"every-action", engine_program("", actions)},
        {"miscounted-labels", engine_program(miscounted.str(), actions)},
        {"unterminated-names", engine_program(unterminated.str(), actions)},
        {"doubled-rows", engine_program(doubled.str(), actions)},
        {"missing-pieces", engine_program(missing.str(), actions)},
        {"wild-counters", engine_program(counters.str(), actions)},
        {"damaged-blobs", engine_program(blobs.str(), actions)},
    };
}

// ---- codec: a type byte, a way byte, a picture ------------------------------------

std::string qt_encoded(const QImage& image, const char* format, bool progressive) {
    // Qt's image writer encodes into an in-memory buffer instead of a file.
    QByteArray out;
    QBuffer device(&out);
    device.open(QIODevice::WriteOnly);
    QImageWriter writer(&device, format);
    writer.setProgressiveScanWrite(progressive);
    // Returns empty when Qt cannot write the image in that format.
    if (!writer.write(image)) return {};
    return std::string(out.constData(), static_cast<size_t>(out.size()));
}

std::vector<Seed> codec_seeds(std::string* error) {
    std::vector<Seed> seeds;
    // Each picture becomes three seeds, one for each way 0, 1 and 3. For example, "type-3" gives
    // "type-3-0", "type-3-1" and "type-3-3", each holding the type byte, the way byte and the
    // picture bytes.
    auto add = [&](const std::string& name, int32_t type, const std::string& picture) {
        for (uint8_t way : {0, 1, 3}) {
            seeds.push_back(
                {name + "-" + std::to_string(way),
                 FuzzOutput().byte(static_cast<uint8_t>(type)).byte(way).raw(picture).str()});
        }
    };
    const QImage picture = testing::two_halves(13, 9);
    // WMF is skipped here and added further down from a drawn metafile. Types the codec cannot
    // encode are skipped as well.
    for (int32_t type = 1; type <= 17; ++type) {
        if (type == kFormatWmf || !codec_can_encode(type)) continue;
        const std::string bytes = testing::encode_picture(picture, type);
        // An empty encoding for a type the codec claims it can encode counts as an error.
        if (bytes.empty()) {
            *error = "the codec cannot encode type " + std::to_string(type);
            return {};
        }
        add("type-" + std::to_string(type), type, bytes);
    }
    add("metafile", kFormatWmf, testing::wmf_two_halves());
    add("progressive-jpeg", kFormatJpeg, qt_encoded(testing::two_halves(24, 16), "jpeg", true));
    QImage grey = testing::two_halves(11, 7).convertToFormat(QImage::Format_Grayscale8);
    add("grey-jpeg", kFormatJpeg, qt_encoded(grey, "jpeg", false));
    QImage deep(5, 4, QImage::Format_RGBA64);
    deep.fill(QColor(10, 200, 30, 128));
    add("deep-png", kFormatPng, qt_encoded(deep, "png", false));
    QImage indexed = testing::two_halves(8, 8).convertToFormat(QImage::Format_Indexed8);
    add("palette-png", kFormatPng, qt_encoded(indexed, "png", false));
    // This large picture is encoded by the codec's own encoder, where the seeds just above it go
    // through Qt.
    add("large-reduced-jpeg", kFormatJpeg,
        testing::encode_picture(testing::two_halves(420, 410), kFormatJpeg));
    return seeds;
}

// ---- folder_list: listings and steps ----------------------------------------------

std::vector<Seed> folder_list_seeds() {
    using namespace fuzz;
    auto steps = [](FuzzOutput& out) {
        // Every step code is paired with six arguments, each written as a byte and then a word.
        // That makes kStepCount × 6 records, and 0x12345 is the one value wider than 16 bits.
        for (uint8_t step = 0; step < kStepCount; ++step) {
            for (uint32_t argument : {0u, 1u, 2u, 3u, 5u, 0x12345u}) {
                out.byte(step).word(argument);
            }
        }
    };
    FuzzOutput every_file;
    every_file.byte(0).byte(12);
    // Twelve entries follow the count of 12, and entry k carries k % 3. For example, entry 4
    // carries 1.
    for (uint8_t k = 0; k < 12; ++k) every_file.byte(k).word(k % 3);
    steps(every_file);
    FuzzOutput twins;
    twins.byte(0).byte(8);
    // Indices 0 and 6 each appear twice, so the listing holds repeated entries.
    for (uint8_t k : {0, 1, 0, 2, 3, 6, 7, 6}) twins.byte(k).word(7);
    steps(twins);
    FuzzOutput raw;
    raw.byte(0).byte(3);
    raw.byte(kRawEntry).byte(1).bytes("x").byte(0).bytes("a.jpg").word(1);
    raw.byte(0).word(2);
    raw.byte(kRawEntry).byte(0).bytes("b.png").byte(0).bytes("b.png").word(3);
    steps(raw);
    FuzzOutput long_folder;
    long_folder.byte(kRawFolder).byte(1).bytes("/tmp/").byte(2).byte(0).word(0).byte(1).word(0);
    steps(long_folder);
    // The "empty" seed is a zero byte followed by a count of zero, with no entries and no steps.
    return {
        {"every-file", every_file.str()},
        {"twins", twins.str()},
        {"raw-names", raw.str()},
        {"long-folder", long_folder.str()},
        {"empty", FuzzOutput().byte(0).byte(0).str()},
    };
}

}  // namespace

std::vector<Seed> corpus_seeds(const std::string& target, std::string* error) {
    // Only store_open and codec can fail. engine_load and folder_list always return seeds.
    if (target == "store_open") return store_open_seeds(error);
    if (target == "engine_load") return engine_load_seeds();
    if (target == "codec") return codec_seeds(error);
    if (target == "folder_list") return folder_list_seeds();
    *error = "no fuzz target is named " + target;
    return {};
}

int write_corpus(const std::string& dir, std::string* error) {
    for (const fuzz::FuzzTarget& target : fuzz::fuzz_targets()) {
        std::vector<Seed> seeds = corpus_seeds(target.name, error);
        // corpus_seeds has already set *error, and writing stops at the first target that fails.
        // Folders and files written for earlier targets stay on disk.
        if (seeds.empty()) return -1;
        const std::string folder = dir + "/" + target.name;
        std::error_code ec;
        // Folders that already exist are fine. The error_code overload reports failure in ec
        // instead of throwing.
        std::filesystem::create_directories(folder, ec);
        if (ec) {
            *error = "cannot create " + folder + ": " + ec.message();
            return -1;
        }
        for (const Seed& seed : seeds) {
            // trunc replaces any seed left over from an earlier run in full.
            std::ofstream out(folder + "/seed-" + seed.name, std::ios::binary | std::ios::trunc);
            out.write(seed.bytes.data(), static_cast<std::streamsize>(seed.bytes.size()));
            // The stream is checked after the write, so a file that failed to open is caught here
            // too, along with a short write.
            if (!out) {
                *error = "cannot write " + folder + "/seed-" + seed.name;
                return -1;
            }
        }
    }
    return 0;
}

}  // namespace lorvex::tools
