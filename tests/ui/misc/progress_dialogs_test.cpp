// The add, delete and copy-out dialogs over real private databases: each
// entry goes through the engine's transfer calls, the bar moves entry by
// entry, failures end the run with a report of names and reasons, Start
// runs the list again, and Exit behaves per dialog.
#include "ui/misc/progress_dialogs.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <filesystem>
#include <fstream>

#include "support/temp_dir.h"
#include "ui/misc/gradientprogressctrl.h"
#include "ui/ui_test_util.h"
#include "ui/utils/entry_runs.h"

namespace lorvex {
namespace {

namespace fs = std::filesystem;
using testing::BoxRecorder;
using testing::createDatabase;
using testing::savePicture;
using testing::storedIds;

// Creates two private databases, passing an extra string argument only for slot 0, and loads both
// into the engine. pics holds source pictures and out is the default copy target.
class ProgressDialogTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(createDatabase(dir.file("a.db"), 0, "Harbour-Lantern-9"));
        ASSERT_TRUE(createDatabase(dir.file("b.db"), 1));
        // engine_load_slot returns 0 on success, and every test needs both slots open.
        ASSERT_EQ(engine.engine_load_slot(0), 0);
        ASSERT_EQ(engine.engine_load_slot(1), 0);
        fs::create_directories(dir.file("pics"));
        fs::create_directories(dir.file("out"));
    }
    // Calls store_close on each slot until it returns non-zero, so nothing opened during a test is
    // left open when the temporary directory is removed.
    void TearDown() override {
        for (int32_t slot : {0, 1}) {
            while (store_close(slot) == 0) {
            }
        }
    }
    // Writes a 64x48 picture in the given colour under pics and returns its path for use as an add
    // source.
    std::string picture(const std::string& name, QRgb colour = qRgb(20, 40, 60)) {
        const std::string path = dir.file("pics/" + name);
        EXPECT_TRUE(savePicture(path, 64, 48, colour));
        return path;
    }
    // Adds pictures to slot through the engine; their item ids.
    std::vector<int32_t> addPictures(int32_t slot, const std::vector<std::string>& names) {
        // Every add must end with kTransferDone. The item_id is pushed even when an add fails, so
        // ids[i] stays aligned with names[i].
        std::vector<int32_t> ids;
        for (const std::string& name : names) {
            const transfer_result r = engine_add_file(&engine, slot, picture(name).c_str());
            EXPECT_EQ(r.status, kTransferDone) << name;
            ids.push_back(r.item_id);
        }
        return ids;
    }
    // Builds one work entry. At most sizeof e.name - 1 bytes of the name are copied, and
    // name_length is set to the fixed kNameRecordSize rather than the name's length.
    ItemWorkEntry entry(int32_t slot, int32_t id, const std::string& name) {
        ItemWorkEntry e;
        e.slot = slot;
        e.item_id = id;
        std::memcpy(e.name, name.data(), std::min(name.size(), sizeof e.name - 1));
        e.name_length = kNameRecordSize;
        return e;
    }
    // Reads a label by object name. The dialogs' TextNNNN labels show the current source or
    // target.
    static QString text(QWidget* dialog, const char* name) {
        return dialog->findChild<QLabel*>(QString::fromLatin1(name))->text();
    }
    // The bar's percentage after each entry of a run.
    static std::vector<std::string> percents(CProgressDialog* dialog) {
        std::vector<std::string> seen;
        // The lambda captures the local vector, so it stays connected for this one start() only.
        // Later runs of the same dialog then cannot write into a vector that no longer exists.
        const QMetaObject::Connection connection =
            QObject::connect(dialog, &CProgressDialog::entryDone, [dialog, &seen](int) {
                seen.push_back(dialog->progressBar()->percentText().toStdString());
            });
        // start() returns only after the whole list has run, so seen is complete here.
        dialog->start();
        QObject::disconnect(connection);
        return seen;
    }

    testing::TempDir dir;
    // The engine begins with a null first member; the loads in SetUp open its slots.
    db_engine engine{nullptr};
    BoxRecorder boxes;
};

// The six entries are three good pictures, a .jpg that is not a picture, a file that was never
// made, and a text file. Each entry moves the bar by one sixth, truncated: 1/6 gives 16% and 4/6
// gives 66%. Text1057 ends on the last entry handled. The failures form one report in list order,
// each with its reason.
TEST_F(ProgressDialogTest, AddRunStoresGoodFilesAndReportsTheOthers) {
    std::vector<std::string> paths = {picture("a.png"), picture("b.png")};
    std::ofstream(dir.file("pics/broken.jpg")) << "not a picture";
    paths.push_back(dir.file("pics/broken.jpg"));
    paths.push_back(dir.file("pics/gone.png"));  // never made
    paths.push_back(picture("c.png"));
    std::ofstream(dir.file("pics/notes.txt")) << "text";
    paths.push_back(dir.file("pics/notes.txt"));

    CProgressAddToPrivDb dialog(&engine, 0, paths);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Add to priv Database"));
    EXPECT_EQ(dialog.mode(), CProgressAddToPrivDb::kModeFiles);
    EXPECT_EQ(percents(&dialog),
              (std::vector<std::string>{"16%", "33%", "50%", "66%", "83%", "100%"}));
    EXPECT_EQ(dialog.added(), 3);
    EXPECT_EQ(storedIds(0).size(), 3u);
    EXPECT_EQ(engine.engine_order_count(), 3);
    EXPECT_EQ(text(&dialog, "Text1057").toStdString(), dir.file("pics/notes.txt"));
    ASSERT_EQ(boxes.texts.size(), 1u);
    EXPECT_EQ(boxes.texts[0],
              "3 of 6 pictures could not be added:\n"
              "broken.jpg: picture cannot be decoded\n"
              "gone.png: file cannot be read\n"
              "notes.txt: not a picture");

    // Start again: the same list is added once more under new ids.
    dialog.start();
    // The second run adds the three good pictures again, making six stored items, and shows a
    // second report.
    EXPECT_EQ(storedIds(0).size(), 6u);
    EXPECT_EQ(boxes.texts.size(), 2u);
}

// A run with no failures shows no box. An empty list leaves the bar at position 0.
TEST_F(ProgressDialogTest, AddRunWithoutFailuresShowsNoReport) {
    CProgressAddToPrivDb dialog(&engine, 1, std::vector<std::string>{picture("x.png")});
    dialog.start();
    EXPECT_EQ(storedIds(1).size(), 1u);
    EXPECT_TRUE(boxes.texts.empty());
    CProgressAddToPrivDb empty(&engine, 1, std::vector<std::string>{});
    empty.start();
    EXPECT_EQ(empty.progressBar()->pos(), 0);
}

// Pairs of (slot, id) make the dialog copy items from slot 0 into slot 1. Id 999 does not exist,
// so it fails and is reported as "item 999" because it has no file name. Text1057 reads "not ..."
// once the run ends.
TEST_F(ProgressDialogTest, AddRunCopiesItemsBetweenDatabases) {
    const std::vector<int32_t> ids = addPictures(0, {"p.png", "q.png"});
    std::vector<std::pair<int32_t, int32_t>> items = {{0, ids[0]}, {0, 999}, {0, ids[1]}};
    CProgressAddToPrivDb dialog(&engine, 1, items);
    EXPECT_EQ(dialog.mode(), CProgressAddToPrivDb::kModeItems);
    dialog.start();
    EXPECT_EQ(text(&dialog, "Text1057"), QStringLiteral("not ..."));
    EXPECT_EQ(storedIds(1).size(), 2u);
    ASSERT_EQ(boxes.texts.size(), 1u);
    EXPECT_EQ(boxes.texts[0], "1 of 3 pictures could not be added:\nitem 999: no such item");
}

TEST_F(ProgressDialogTest, AddIntoADatabaseThatIsNotOpenFailsEveryEntry) {
    // Slot -1 is not an open database, so the single entry fails with the request error.
    CProgressAddToPrivDb dialog(&engine, -1, std::vector<std::string>{picture("a.png")});
    dialog.start();
    ASSERT_EQ(boxes.texts.size(), 1u);
    EXPECT_EQ(boxes.texts[0],
              "1 of 1 pictures could not be added:\na.png: bad request or database not open");
}

// A zero-delay timer fires during start() while no entry is done yet, which shows the run
// processes events before its first entry. The Start button is enabled again once the run returns.
TEST_F(ProgressDialogTest, AddRunKeepsTheWindowResponsive) {
    std::vector<std::string> paths;
    for (int i = 0; i < 4; ++i) paths.push_back(picture("r" + std::to_string(i) + ".png"));
    CProgressAddToPrivDb dialog(&engine, 0, paths);
    int doneWhenTimerFired = -1;
    int done = 0;
    QObject::connect(&dialog, &CProgressDialog::entryDone, [&done](int) { ++done; });
    QTimer::singleShot(0, [&] { doneWhenTimerFired = done; });
    dialog.start();
    EXPECT_EQ(doneWhenTimerFired, 0);  // before the first entry
    EXPECT_TRUE(dialog.findChild<QPushButton*>(QStringLiteral("StartButton"))->isEnabled());
}

// Exit pressed after the first entry does not close an add at once. The dialog stays visible with
// Start disabled, all three entries are still stored, and the dialog then closes as rejected.
TEST_F(ProgressDialogTest, ExitDuringAnAddClosesWhenTheRunHasEnded) {
    std::vector<std::string> paths;
    for (int i = 0; i < 3; ++i) paths.push_back(picture("e" + std::to_string(i) + ".png"));
    CProgressAddToPrivDb dialog(&engine, 0, paths);
    dialog.show();
    QObject::connect(&dialog, &CProgressDialog::entryDone, [&dialog](int k) {
        if (k == 0) {
            dialog.findChild<QPushButton*>(QStringLiteral("ExitButton"))->click();
            EXPECT_TRUE(dialog.isVisible());
            EXPECT_FALSE(
                dialog.findChild<QPushButton*>(QStringLiteral("StartButton"))->isEnabled());
        }
    });
    dialog.start();
    EXPECT_EQ(storedIds(0).size(), 3u);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
}

// Three deletes show truncated thirds: 33%, 66% and 100%. Text1059 ends on the last name and the
// order count drops to 0. The second run fails on every id; only the first 37 characters are
// compared, which cover the heading and the first name's start.
TEST_F(ProgressDialogTest, DeleteRunShowsTruncatedPercentagesAndEmptiesTheDatabase) {
    const std::vector<int32_t> ids = addPictures(0, {"d1.png", "d2.png", "d3.png"});
    CProgressDelFromPrivDb dialog(&engine, {entry(0, ids[0], "d1.png"), entry(0, ids[1], "d2.png"),
                                            entry(0, ids[2], "d3.png")});
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Delete for database"));
    EXPECT_EQ(percents(&dialog), (std::vector<std::string>{"33%", "66%", "100%"}));
    EXPECT_TRUE(storedIds(0).empty());
    EXPECT_EQ(engine.engine_order_count(), 0);
    EXPECT_EQ(text(&dialog, "Text1059"), QStringLiteral("d3.png"));
    EXPECT_TRUE(boxes.texts.empty());
    // Running it again finds nothing to delete and says so.
    dialog.start();
    ASSERT_EQ(boxes.texts.size(), 1u);
    EXPECT_EQ(boxes.texts[0].substr(0, 37), "3 of 3 items could not be deleted:\nd1");
}

// Unlike an add, Exit stops a delete before its next entry. runFinished reports 1 done, the other
// two items remain, the bar stays at 33% and the dialog is hidden.
TEST_F(ProgressDialogTest, ExitStopsADeleteBeforeItsNextEntry) {
    const std::vector<int32_t> ids = addPictures(0, {"s1.png", "s2.png", "s3.png"});
    CProgressDelFromPrivDb dialog(&engine, {entry(0, ids[0], "s1.png"), entry(0, ids[1], "s2.png"),
                                            entry(0, ids[2], "s3.png")});
    dialog.show();
    QObject::connect(&dialog, &CProgressDialog::entryDone, [&dialog](int k) {
        if (k == 0) dialog.findChild<QPushButton*>(QStringLiteral("ExitButton"))->click();
    });
    int doneCount = -1;
    QObject::connect(&dialog, &CProgressDialog::runFinished,
                     [&doneCount](int done, int) { doneCount = done; });
    dialog.start();
    EXPECT_EQ(doneCount, 1);
    EXPECT_EQ(storedIds(0), (std::vector<int32_t>{ids[1], ids[2]}));
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.progressBar()->percentText(), QStringLiteral("33%"));
}

// Files are added in committed groups: closing the databases during an add
// waits for the group under way, whose entries all count as done and are
// all stored, and nothing after it is stored. More files than one group
// holds, so the run has a next group to leave out.
TEST_F(ProgressDialogTest, ClosingTheDatabasesWaitsForTheGroupUnderWay) {
    std::vector<std::string> paths;
    // Ten files more than one group, so there is a second group that must be left out.
    const size_t count = AddFilesRun::kGroupFiles + 10;
    for (size_t i = 0; i < count; ++i) paths.push_back(picture("w" + std::to_string(i) + ".png"));
    CProgressAddToPrivDb dialog(&engine, 0, paths);
    int done = 0;
    int doneWhenClosing = -1;
    QObject::connect(&dialog, &CProgressDialog::entryDone, [&](int k) {
        ++done;
        // After the first entry, asks for a callback once entry runs have ended. The callback
        // records how many entries were done at that moment.
        if (k == 0) after_entry_runs([&] { doneWhenClosing = done; });
    });
    dialog.start();
    EXPECT_GE(done, 1);
    EXPECT_LT(done, static_cast<int>(count));  // stopped after the first group
    EXPECT_FALSE(entry_runs_active());
    // waitFor polls until the callback has run, since it may arrive after start() returns.
    ASSERT_TRUE(testing::waitFor([&] { return doneWhenClosing >= 0; }));
    // No entry finished after the runs were reported as ended.
    EXPECT_EQ(doneWhenClosing, done);
    EXPECT_EQ(storedIds(0).size(), static_cast<size_t>(done))
        << "every entry shown as done is stored";
    EXPECT_EQ(dialog.added(), done);
}

// out already holds a.png. Rename writes a_0000.png and b.png, and Text1066 shows the full target
// path. Skip passes over both names and leaves Text1064 empty. The folder ends with three files:
// the old a.png, a_0000.png and b.png.
TEST_F(ProgressDialogTest, CopyRunRenamesOrSkipsTakenNames) {
    const std::vector<int32_t> ids = addPictures(0, {"a.png", "b.png"});
    std::ofstream(dir.file("out/a.png")) << "already here";
    const std::vector<ItemWorkEntry> entries = {entry(0, ids[0], "a.png"),
                                                entry(0, ids[1], "b.png")};
    {
        CProgressCopyTo dialog(entries, QString::fromStdString(dir.file("out")), kExportRename);
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Copy to "));
        dialog.start();
        EXPECT_TRUE(fs::exists(dir.file("out/a_0000.png")));
        EXPECT_TRUE(fs::exists(dir.file("out/b.png")));
        EXPECT_EQ(text(&dialog, "Text1064"), QStringLiteral("b.png"));
        EXPECT_EQ(text(&dialog, "Text1066").toStdString(), dir.file("out/b.png"));
    }
    {
        CProgressCopyTo dialog(entries, QString::fromStdString(dir.file("out")), kExportSkip);
        EXPECT_EQ(percents(&dialog), (std::vector<std::string>{"50%", "100%"}));
        EXPECT_TRUE(text(&dialog, "Text1064").isEmpty());  // both passed over
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.file("out")), fs::directory_iterator()), 3);
    EXPECT_TRUE(boxes.texts.empty());
    // The copies are the pictures that were added, byte for byte.
    std::ifstream added(dir.file("pics/b.png"), std::ios::binary);
    std::ifstream copied(dir.file("out/b.png"), std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(added), {}),
              std::string(std::istreambuf_iterator<char>(copied), {}));
}

TEST_F(ProgressDialogTest, CopyIntoABadTargetReportsEveryEntry) {
    const std::vector<int32_t> ids = addPictures(0, {"a.png", "b.png"});
    std::ofstream(dir.file("plain-file")) << "x";
    fs::create_directories(dir.file("locked"));
    fs::permissions(dir.file("locked"), fs::perms::owner_read | fs::perms::owner_exec);
    // As root the folder stays writable despite its permissions, so the locked case is skipped.
    const bool lockedBites = ::access(dir.file("locked").c_str(), W_OK) != 0;
    struct Case {
        std::string folder;
        const char* why;
    } cases[] = {
        {dir.file("plain-file"), "the target turns out to be a file"},
        {dir.file("missing/deeper"), "the target does not exist"},
        {dir.file("locked"), "the target is read-only"},
    };
    // Each bad target fails every entry with the same reason: one report, two lines.
    for (const Case& c : cases) {
        if (c.folder == dir.file("locked") && !lockedBites) continue;  // running as root
        boxes.texts.clear();
        CProgressCopyTo dialog({entry(0, ids[0], "a.png"), entry(0, ids[1], "b.png")},
                               QString::fromStdString(c.folder), kExportRename);
        dialog.start();
        ASSERT_EQ(boxes.texts.size(), 1u) << c.why;
        EXPECT_EQ(boxes.texts[0],
                  "2 of 2 items could not be copied:\n"
                  "a.png: target cannot be written\n"
                  "b.png: target cannot be written")
            << c.why;
    }
    // Restores write permission so the temporary directory can be removed, then checks that
    // nothing was written into the folder.
    fs::permissions(dir.file("locked"), fs::perms::owner_all);
    EXPECT_TRUE(fs::is_empty(dir.file("locked")));
}

// A link named a.png in out counts as a taken name. The copy goes to a_0000.png and the linked
// file keeps its contents.
TEST_F(ProgressDialogTest, CopyNeverWritesThroughASymbolicLink) {
    const std::vector<int32_t> ids = addPictures(0, {"a.png"});
    std::ofstream(dir.file("victim")) << "keep me";
    ASSERT_EQ(::symlink(dir.file("victim").c_str(), dir.file("out/a.png").c_str()), 0);
    CProgressCopyTo dialog({entry(0, ids[0], "a.png")}, QString::fromStdString(dir.file("out")),
                           kExportRename);
    dialog.start();
    EXPECT_TRUE(fs::exists(dir.file("out/a_0000.png")));
    std::ifstream victim(dir.file("victim"));
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(victim), {}), "keep me");
    EXPECT_TRUE(boxes.texts.empty());
}

// The report lists the first twelve failures, f0 to f11, then summarises the rest: 15 - 12 = 3
// gives "... and 3 more".
TEST_F(ProgressDialogTest, ReportListsAtMostTwelveNames) {
    std::vector<CProgressDialog::Failure> failures;
    for (int i = 0; i < 15; ++i) {
        failures.push_back({QStringLiteral("f%1.jpg").arg(i), QStringLiteral("why")});
    }
    const QString report = CProgressDialog::failureReport(QStringLiteral("Heading:"), failures);
    EXPECT_TRUE(report.startsWith(QStringLiteral("Heading:\nf0.jpg: why\n")));
    EXPECT_TRUE(report.contains(QStringLiteral("f11.jpg: why")));
    EXPECT_FALSE(report.contains(QStringLiteral("f12.jpg")));
    EXPECT_TRUE(report.endsWith(QStringLiteral("\n... and 3 more")));
}

}  // namespace
}  // namespace lorvex
