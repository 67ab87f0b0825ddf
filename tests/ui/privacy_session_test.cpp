// Nothing of a private picture is left in plain outside its database. The
// whole window, in the per-user layout (its configuration and cache folders
// in a home folder of the test's own, a temporary folder of its own too):
// pictures carrying unique marker bytes are browsed in their folder (the grid
// caches their thumbnails), added to an enciphered database, shown from it,
// deleted from the folder, and the database is closed. Then neither the
// markers nor the thumbnails' bytes are found in any file under the
// program's configuration and cache folders, the home folder's caches, the
// settings' folder or the temporary folder.
#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QSettings>
#include <QTest>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>

#include "browse/picture_types.h"
#include "endec_subsys/endec.h"
#include "engine/engine.h"
#include "engine/thumbnail.h"
#include "engine/transfer.h"
#include "hub/messages.h"
#include "shell/picture_cache.h"
#include "shell/quillet_doc.h"
#include "store/store.h"
#include "support/temp_dir.h"
#include "ui/mainfrm.h"
#include "ui/session.h"
#include "ui/source_ui/dirtreectrl.h"
#include "ui/ui_test_util.h"
#include "ui/utils/msgbox.h"

namespace lorvex {
namespace {

namespace fs = std::filesystem;

constexpr int32_t kSlot = 5;
constexpr char kPassword[] = "x7Qp2LmZ9wRtK4vN";

using testing::waitFor;

std::string fileBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Every regular file under the folders that holds any of the needles.
std::vector<std::string> filesHolding(const std::vector<fs::path>& folders,
                                      const std::vector<std::string>& needles) {
    std::vector<std::string> found;
    for (const fs::path& folder : folders) {
        std::error_code ec;
        if (!fs::exists(folder, ec)) continue;
        for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end;
             it.increment(ec)) {
            if (!it->is_regular_file(ec)) continue;
            const std::string bytes = fileBytes(it->path());
            for (const std::string& needle : needles) {
                if (bytes.find(needle) != std::string::npos) {
                    found.push_back(it->path().string());
                    break;
                }
            }
        }
    }
    return found;
}

// Sets an environment variable for the scope of a test.
class ScopedEnv {
  public:
    ScopedEnv(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        had_ = std::getenv(name) != nullptr;
        setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv() {
        if (had_) {
            setenv(name_, old_.c_str(), 1);
        } else {
            unsetenv(name_);
        }
    }

  private:
    const char* name_;
    std::string old_;
    bool had_ = false;
};

TEST(PrivacySession, NothingOfAPrivatePictureIsLeftInPlainOutsideItsDatabase) {
    testing::TempDir home;
    testing::TempDir temporary;
    testing::TempDir program;  // no "_cfg": the per-user layout
    testing::TempDir vault;
    ScopedEnv homeEnv("HOME", home.path());
    ScopedEnv dataEnv("XDG_DATA_HOME", home.file(".local/share"));
    ScopedEnv cacheEnv("XDG_CACHE_HOME", home.file(".cache"));
    ScopedEnv tmpEnv("TMPDIR", temporary.path());
    std::vector<std::string> boxes;
    setMessageBoxHook([&](const QString& text) { boxes.push_back(text.toStdString()); });

    // Pictures whose files end in marker bytes of their own (after the
    // picture's end, where decoders stop reading).
    const std::string folder = home.file("Pictures/holiday");
    fs::create_directories(folder);
    std::mt19937 rng(std::random_device{}());
    std::vector<std::string> names, markers;
    for (int k = 0; k < 3; ++k) {
        QImage image(300 + 40 * k, 200, QImage::Format_RGB32);
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                image.setPixel(x, y,
                               qRgb(static_cast<int>(rng() & 255), (x * 3 + k) & 255, y & 255));
            }
        }
        QByteArray encoded;
        QBuffer buffer(&encoded);
        buffer.open(QIODevice::WriteOnly);
        ASSERT_TRUE(image.save(&buffer, k == 1 ? "JPG" : "PNG"));
        std::string marker = "LORVEX-PRIVATE-MARKER-";
        for (int i = 0; i < 24; ++i) marker += "0123456789abcdef"[rng() & 15];
        markers.push_back(marker);
        names.push_back("photo" + std::to_string(k) + (k == 1 ? ".jpg" : ".png"));
        std::ofstream(folder + "/" + names.back(), std::ios::binary)
            << encoded.toStdString() << marker;
    }
    // The thumbnails the program makes of them, as bytes: slices from the
    // middle of each encoded thumbnail stand for it.
    std::vector<std::string> thumbSlices;
    for (const std::string& name : names) {
        const std::string path = folder + "/" + name;
        CodecImage thumb;
        ThumbFit fit;
        ASSERT_TRUE(thumb_make_from_file(path.c_str(), image_type_of(name.c_str()), &thumb, &fit));
        uint8_t* blob = nullptr;
        int32_t length = 0;
        ASSERT_TRUE(thumb_encode(&thumb, image_type_of(name.c_str()), &blob, &length));
        ASSERT_GT(length, 200);
        thumbSlices.emplace_back(reinterpret_cast<char*>(blob) + length / 2, 48);
        CodecImage::FreeMemory(blob);
    }
    std::vector<std::string> needles = markers;
    needles.insert(needles.end(), thumbSlices.begin(), thumbSlices.end());

    const std::string db = vault.file("vault.db");
    {
        AppSession::Options options;
        // An installed program: bin/ beside share/lorvex/ and its demonstration database.
        fs::create_directories(program.file("bin"));
        fs::create_directories(program.file("share/lorvex"));
        fs::copy_file(LORVEX_DEMO_DB, program.file("share/lorvex/demo_1.db"));
        options.programDir = program.file("bin");
        options.treeRoot = QString::fromStdString(home.path());
        options.vendorAddress = QStringLiteral("https://vendor.test");
        options.openUrl = [](const QUrl&) {};
        AppSession session(std::move(options));
        session.frame()->resize(900, 650);
        session.frame()->show();
        const fs::path cacheFile = session.workspace()->layout().thumbnail_cache();

        // Browsed: the grid fills and the folder cache holds the thumbnails.
        ASSERT_NE(session.dirTree()->selectPath(QString::fromStdString(folder)), nullptr);
        ASSERT_TRUE(waitFor([&] {
            return session.document()->ListCount() == 3 && !session.thumbView()->isLoading();
        }));
        ASSERT_TRUE(waitFor([&] {
            // The cache keeps a write-ahead log: new rows may be there first.
            const std::string cache =
                fileBytes(cacheFile) + fileBytes(fs::path(cacheFile.string() + "-wal"));
            for (const std::string& slice : thumbSlices) {
                if (cache.find(slice) == std::string::npos) return false;
            }
            return true;
        })) << "the grid's thumbnails are in the cache, so the search below can find them";

        // Added to an enciphered database, the one add path of the window.
        store_init();
        const uint32_t ids[] = {ENDEC_RIJNDAEL, ENDEC_TWOFISH};
        ASSERT_EQ(store_create(db.c_str(), kSlot, kStoreEnciphered, kPassword, sizeof kPassword - 1,
                               ids, 2, 0),
                  0);
        slot_request open{kSlot};
        session.hub()->Send(MSG_DB_OPEN, &open);
        for (const std::string& name : names) {
            const std::string path = folder + "/" + name;
            ASSERT_EQ(engine_add_file(session.document()->engine(), kSlot, path.c_str()).status,
                      kTransferDone);
        }
        session.document()->engine()->engine_refresh();

        // Shown from the database: grid, then each picture.
        CQuilletDoc* doc = session.document();
        ASSERT_TRUE(
            waitFor([&] { return doc->ListCount() == 3 && !session.thumbView()->isLoading(); }));
        session.ShowPictureView();
        for (int p = 0; p < 3; ++p) {
            ASSERT_EQ(doc->SetCurrentPosition(p), 0);
            doc->ShowCurrentPicture();
            ASSERT_TRUE(waitFor([&] {
                CurrentPicture current(doc->picture_cache());
                return current.slot() != nullptr && current.slot()->kind == kRefDatabase;
            }));
            session.pictureView()->viewport()->repaint();
        }

        // The originals go; the database closes.
        for (const std::string& name : names) fs::remove(folder + "/" + name);
        ASSERT_EQ(store_close(kSlot), 0);
        slot_request close{kSlot};
        session.hub()->Send(MSG_DB_CLOSE, &close);
        EXPECT_TRUE(waitFor([&] { return !session.thumbView()->isLoading(); }));
    }
    EXPECT_TRUE(boxes.empty()) << boxes.front();
    setMessageBoxHook({});

    const std::vector<fs::path> searched = {
        home.file(".local/share/Lorvex Soft/Lorvex"),  // the program's configuration folder
        home.file(".cache"),  // the home folder's caches, the program's too
        fs::path(QSettings().fileName().toStdString()).parent_path(),  // the settings
        temporary.path(),
    };
    ASSERT_TRUE(fs::exists(home.file(".cache/Lorvex Soft/Lorvex/dir_thumb.pdb")));
    EXPECT_EQ(filesHolding(searched, needles), std::vector<std::string>{});
    // The database holds them, enciphered: not in plain either.
    EXPECT_EQ(filesHolding({vault.path()}, needles), std::vector<std::string>{});
    // The search finds what is there (the markers are real bytes).
    std::ofstream(temporary.file("control"), std::ios::binary) << "x" << markers[0] << "y";
    EXPECT_EQ(filesHolding({temporary.path()}, needles),
              std::vector<std::string>{temporary.file("control")});
}

}  // namespace
}  // namespace lorvex
