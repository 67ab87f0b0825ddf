// The soak: the whole window on a private database of 2,000 items, with the
// grid's thumbnail loader and the picture preloader running while the user
// rates, classifies, filters, sorts, deletes, closes and reopens, chosen at
// random, for LORVEX_SOAK_SECONDS (20 by default; the run labelled "long"
// makes ten minutes). Under ThreadSanitizer any data race ends the run; at
// the end every item of the file is whole or absent.
#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QImage>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>

#include "../census.h"
#include "engine/engine.h"
#include "engine/engine_records.h"
#include "hub/messages.h"
#include "shell/quillet_doc.h"
#include "store/store.h"
#include "support/temp_dir.h"
#include "ui/mainfrm.h"
#include "ui/session.h"

// Qt and GLib are not built for ThreadSanitizer, and their own threads (the
// D-Bus connection's) hand work over through code it cannot see: only
// accesses made by the program's own, instrumented code are judged here.
extern "C" const char* __tsan_default_options() {
    // The ThreadSanitizer runtime calls this function at start-up to read its default options;
    // options set in TSAN_OPTIONS are read after these.
    return "ignore_noninstrumented_modules=1";
}

namespace lorvex {
namespace {

// The one store slot used throughout: make_database creates the file in it, open() and close()
// reopen it, and TearDown closes it.
constexpr int32_t kSlot = 0;
// Items get ids 1 to kItems, so the finished run expects at least kItems minus the deletes sent to
// remain in the file.
constexpr int32_t kItems = 2000;
// Used when LORVEX_SOAK_SECONDS is unset or does not parse to a positive number.
constexpr int kDefaultSeconds = 20;

// Makes one QApplication for the whole test binary before any test runs, and destroys it after the
// last test.
class QtEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        // The last argument 0 means a QT_QPA_PLATFORM already set in the environment wins over
        // "offscreen".
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        // These are static because QApplication keeps using argc and argv for its whole lifetime,
        // so they must outlive app_.
        static int argc = 1;
        static char name[] = "test_reliability_threads";
        static char* argv[] = {name, nullptr};
        app_ = std::make_unique<QApplication>(argc, argv);
    }
    // Destroys the QApplication here, while the test framework is still running, instead of
    // leaving it to static destruction.
    void TearDown() override { app_.reset(); }

  private:
    std::unique_ptr<QApplication> app_;
};

// AddGlobalTestEnvironment takes ownership of the environment and runs it at static
// initialisation; the variable exists only so that this call is made.
[[maybe_unused]] ::testing::Environment* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new QtEnvironment);

// atoi gives 0 for text that is not a number. For example, "600" gives 600, while "abc", "0" and
// "-5" all give the 20-second default.
int soak_seconds() {
    const char* text = std::getenv("LORVEX_SOAK_SECONDS");
    const int seconds = text != nullptr ? std::atoi(text) : 0;
    return seconds > 0 ? seconds : kDefaultSeconds;
}

// Encodes a width by height picture of one colour, with a white top-left pixel, as PNG bytes in
// memory. The bytes come back in a std::string, which may hold zero bytes.
std::string png_of(int width, int height, QRgb colour) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    image.setPixel(0, 0, qRgb(255, 255, 255));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toStdString();
}

// A plain database of kItems pictures with thumbnails and names, made with
// the store in one transaction.
void make_database(const std::string& path) {
    // The file is created with no key or password arguments, and is left open in kSlot for the
    // transaction below.
    ASSERT_EQ(store_create(path.c_str(), kSlot, kStorePlain, nullptr, 0, nullptr, 0, 0), 0);
    // id % 3 picks the picture, so the data sizes cycle. For example, id 1 gets the 64 x 20
    // picture, id 2 the 25 x 50 one, and id 3 the 40 x 30 one.
    const std::string pictures[] = {png_of(40, 30, qRgb(200, 30, 30)),
                                    png_of(64, 20, qRgb(30, 200, 30)),
                                    png_of(25, 50, qRgb(30, 30, 200))};
    const std::string thumbnail = png_of(20, 15, qRgb(90, 90, 90));
    {
        // All 2,000 items go in under one transaction. The inner block ends it before store_close
        // runs.
        StoreTransaction txn(kSlot);
        ASSERT_TRUE(txn.active());
        // Four zero words, passed for each of the three four-word arrays of store_insert_item.
        const uint32_t none[4] = {};
        for (int32_t id = 1; id <= kItems; ++id) {
            const std::string& data = pictures[id % 3];
            char name[kNameRecordSize] = {};
            // Names are zero-padded to four digits, so id 7 gives "p0007.png" and id 2000 gives
            // "p2000.png". The buffer is zero-filled and stored whole, at kNameRecordSize bytes.
            std::snprintf(name, sizeof name, "p%04d.png", id);
            // blob_record takes a non-const pointer, hence the casts. The strings stay alive until
            // the end of the function, past every put call.
            const blob_record d{id, reinterpret_cast<uint8_t*>(const_cast<char*>(data.data())),
                                static_cast<uint32_t>(data.size())};
            const blob_record t{id, reinterpret_cast<uint8_t*>(const_cast<char*>(thumbnail.data())),
                                static_cast<uint32_t>(thumbnail.size())};
            const blob_record n{id, reinterpret_cast<uint8_t*>(name), kNameRecordSize};
            ASSERT_EQ(store_put_data(kSlot, &d, 1), 0);
            ASSERT_EQ(store_put_thumbnail(kSlot, &t, 1), 0);
            ASSERT_EQ(store_put_record(kSlot, &n, 1), 0);
            // The data size is the real byte count of the chosen PNG. The other numeric fields
            // vary with id, so the items differ when sorted and filtered.
            ASSERT_EQ(store_insert_item(kSlot, id, none, 4, static_cast<int32_t>(data.size()),
                                        1000000 + id, id % 6, id % 4, none, 4, none, 4),
                      0);
            ASSERT_EQ(store_advance_item_id(kSlot), 0);
        }
        ASSERT_EQ(txn.commit(), 0);
    }
    // The slot is closed so that the fixture can open the file again through store_open.
    ASSERT_EQ(store_close(kSlot), 0);
}

// Builds the database, then a full AppSession with its window, then opens the database into the
// session. TearDown undoes this in reverse.
class Soak : public ::testing::Test {
  protected:
    void SetUp() override {
        store_init();
        path_ = dir_.file("soak.db");
        make_database(path_);
        AppSession::Options options;
        // The session's folders point at the temporary directory, no configuration databases are
        // opened, and any URL the window asks to open is ignored.
        options.programDir = dir_.path();
        options.treeRoot = QString::fromStdString(dir_.path());
        options.openConfigDatabases = false;
        options.openUrl = [](const QUrl&) {};
        session_ = std::make_unique<AppSession>(std::move(options));
        session_->frame()->resize(900, 600);
        // Runs after the session exists, so the MSG_DB_OPEN sent by open() reaches the session's
        // receivers.
        open();
    }
    void TearDown() override {
        // Workers are stopped before the session is destroyed, so that no background thread is
        // still running while its objects are torn down.
        if (session_) session_->stopWorkers();
        session_.reset();
        // Closes the slot until store_close reports a failure. This leaves the slot shut whether
        // the test body closed it already, as the soak does, or left it open after an early
        // failure.
        while (store_close(kSlot) == 0) {
        }
    }

    // The store slot is opened before the hub is told, so receivers of MSG_DB_OPEN find the slot
    // already open.
    void open() {
        ASSERT_EQ(store_open(path_.c_str(), kSlot, "x", 1), 0) << store_last_error();
        slot_request request{kSlot};
        session_->hub()->Send(MSG_DB_OPEN, &request);
    }
    // The reverse of open(): receivers hear MSG_DB_CLOSE while the slot is still open, and the
    // store closes it afterwards.
    void close() {
        slot_request request{kSlot};
        session_->hub()->Send(MSG_DB_CLOSE, &request);
        ASSERT_EQ(store_close(kSlot), 0);
    }
    // Runs Qt's event loop on this thread for ms milliseconds, in turns of at most 2 ms each. This
    // is how queued work from the loader and preloader is delivered. pump(0) processes no events
    // at all.
    void pump(int ms) {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 2);
    }

    // Members are destroyed in reverse order, so session_ goes first and the temporary directory
    // last.
    testing::TempDir dir_;
    std::string path_;
    std::unique_ptr<AppSession> session_;
};

TEST_F(Soak, LoaderPreloaderAndEditsTogether) {
    CQuilletDoc* doc = session_->document();
    // Every one of the 2,000 items should be listed once the database is open.
    ASSERT_EQ(doc->ListCount(), kItems);
    // A fixed seed gives the same sequence of choices in every run. How many of those choices are
    // reached still depends on the time limit and on timing.
    std::mt19937 random(20240611);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(soak_seconds());
    const char* kLabels[] = {"Family", "Trips", "Night"};
    int actions = 0;
    int deleted = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        const int count = doc->ListCount();
        // A random position in [0, count), or 0 when the list is empty.
        const int position = count > 0 ? static_cast<int>(random() % count) : 0;
        int32_t slot = 0;
        int32_t id = 0;
        // Rating, classifying and deleting need the slot and id that ItemAt maps the position to.
        // When it cannot map one, these actions are skipped.
        const bool has_item = count > 0 && doc->ItemAt(position, &slot, &id) == 0;
        // Twelve outcomes: cases 0 to 10, with 11 falling to default. Each action therefore has
        // about a 1 in 12 chance.
        switch (random() % 12) {
            case 0:
                session_->ShowThumbnailView();
                session_->StartThumbnailLoad();
                break;
            case 1:
                // The picture view is shown only when the document accepted the position.
                if (count > 0 && doc->SetCurrentPosition(position) == 0) {
                    session_->ShowPictureView();
                    doc->ShowCurrentPicture();
                }
                break;
            case 2:
                doc->ShowNext();
                break;
            case 3:
                doc->ShowPrevious();
                break;
            case 4:
                if (has_item) (void)doc->SetStar(position, static_cast<int32_t>(random() % 6));
                break;
            case 5:
                if (has_item) (void)doc->AddToClass(slot, id, kLabels[random() % 3]);
                break;
            case 6:
                // Runs on one in four draws of case 6, so about once per 48 actions on average.
                if (random() % 4 == 0) (void)doc->RemoveClass(kSlot, kLabels[random() % 3]);
                break;
            case 7: {
                misc_filter misc;
                // Half of the filters carry a size setting whose middle value is 200 to 399. The
                // other half send a default-constructed misc_filter.
                if (random() % 2 == 0)
                    misc.size = {0, 200 + static_cast<int32_t>(random() % 200), 1};
                filter_request request;
                request.kind = kFilterMisc;
                request.count = 1;
                request.misc = &misc;
                session_->hub()->Send(MSG_FILTER, &request);
                break;
            }
            case 8:
                if (has_item) {
                    delete_request request;
                    request.slot = slot;
                    request.item_id = id;
                    session_->hub()->Send(MSG_ITEM_DELETE, &request);
                    // deleted counts delete requests sent, not deletes confirmed, which is why the
                    // final count is checked with greater-or-equal.
                    doc->engine()->engine_refresh();
                    ++deleted;
                }
                break;
            case 9:
                (void)doc->SetKey(random() % 2 == 0 ? SORT_NAME : SORT_SIZE);
                break;
            case 10:
                // Runs on one in eight draws of case 10. The 5 ms pump between close and open lets
                // the events queued by the close be handled first.
                if (random() % 8 == 0) {
                    close();
                    pump(5);
                    open();
                }
                break;
            default:
                (void)doc->CountHit(position, false);
                break;
        }
        ++actions;
        // A random pause of 0 to 7 ms. A pause of 0 processes no events before the next action.
        pump(static_cast<int>(random() % 8));
    }
    // Workers stop first, then the session is destroyed, and only then is the store slot closed.
    // Nothing of the window touches the file while the census reads it.
    session_->stopWorkers();
    session_.reset();
    ASSERT_EQ(store_close(kSlot), 0);
    const testing::ItemCensus census = testing::take_census(path_, "");
    ASSERT_TRUE(census.opened);
    // An empty report means the census found no partly written item.
    EXPECT_EQ(census.partial(), "");
    // For example, with 37 delete requests at least 1,963 items must remain. A delete whose item
    // is already gone lowers nothing, so the count may be higher.
    EXPECT_GE(static_cast<int>(census.pieces.size()), kItems - deleted);
    std::printf("[ figures  ] soak: %d s, %d actions, %d deletes, %zu items left\n", soak_seconds(),
                actions, deleted, census.pieces.size());
}

}  // namespace
}  // namespace lorvex
