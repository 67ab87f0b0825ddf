// The grid's item commands in the running window over real databases
// (opened through the store and announced to the engine as the database
// manager does): enable rules, the "Add To Private DB" submenu, classes and
// albums with their notices, stars, hit counts, delete and copy-out runs.
#include "ui/item_commands.h"

#include <gtest/gtest.h>

#include <QItemSelectionModel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSettings>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <map>

#include "engine/labels.h"
#include "shell/quillet_doc.h"
#include "support/temp_dir.h"
#include "ui/mainfrm.h"
#include "ui/misc/copyto.h"
#include "ui/session.h"
#include "ui/source_ui/dirtreectrl.h"
#include "ui/supercombobox/supercombobox.h"
#include "ui/ui_test_util.h"

namespace lorvex {
namespace {

namespace fs = std::filesystem;
using testing::BoxRecorder;
using testing::ModalScript;
using testing::savePicture;
using testing::waitFor;

// The open databases as a manager pane would list them.
class FakeDatabaseList : public ItemCommands::DatabaseList {
  public:
    // Maps each slot id to its database path. std::map keeps the ids ascending, which fixes the
    // order of the submenu entries.
    std::map<int32_t, std::string> open;
    int32_t openCount() const override { return static_cast<int32_t>(open.size()); }
    // With room under 32 it writes nothing. Otherwise it fills the array with -1, then writes the
    // open ids from the front in ascending order.
    void openIds(int32_t* ids, int32_t length) const override {
        if (length < 32) return;
        std::fill(ids, ids + length, -1);
        int i = 0;
        for (const auto& [id, path] : open) ids[i++] = id;
    }
    // Gives nullopt for an id that is not open.
    std::optional<std::string> pathOf(int32_t id) const override {
        auto it = open.find(id);
        if (it == open.end()) return std::nullopt;
        return it->second;
    }
};

// What the hub carried: label notices and item information.
class NoticeRecorder : public MessageReceiver {
  public:
    // One label notice: its kind, plus the class and album names copied out as strings.
    struct Notice {
        int32_t kind;
        std::vector<std::string> classes, albums;
    };
    std::vector<Notice> notices;
    std::vector<item_info_notice> infos;
    int listReady = 0;
    // Null records are skipped for every code. Each record is copied when seen, so the recorder
    // keeps no pointer into the sender's data.
    void OnMessage(uint32_t code, void* record) override {
        if (record == nullptr) return;
        if (code == MSG_TAGS_CHANGED) {
            auto* n = static_cast<label_notice*>(record);
            Notice seen{n->kind, {}, {}};
            for (int i = 0; i < n->class_count; ++i)
                seen.classes.emplace_back(n->classes[i].name, strnlen(n->classes[i].name, 64));
            for (int i = 0; i < n->album_count; ++i)
                seen.albums.emplace_back(n->albums[i].name, strnlen(n->albums[i].name, 64));
            notices.push_back(seen);
        } else if (code == MSG_ITEM_INFO) {
            infos.push_back(*static_cast<item_info_notice*>(record));
        } else if (code == MSG_LIST_READY) {
            // Only counted, so a test can tell whether a list-ready announcement was sent.
            ++listReady;
        }
    }
};

// Clicks Start, then Exit, in a progress dialog.
void startThenExit(QWidget* dialog) {
    // Start runs the dialog's work and Exit closes it. The tests read the results right after the
    // dialog closes.
    dialog->findChild<QPushButton*>(QStringLiteral("StartButton"))->click();
    dialog->findChild<QPushButton*>(QStringLiteral("ExitButton"))->click();
}

class ItemCommandsTest : public ::testing::Test {
  protected:
    // The _cfg and pics folders must exist before the session starts. openUrl is a no-op, the fake
    // list is installed before any menu is built, and loadFinished stores each finished run for
    // waitGrid.
    void SetUp() override {
        fs::create_directories(fs::path(program.path()) / "_cfg");
        fs::create_directories(fs::path(home.path()) / "pics");
        AppSession::Options options;
        options.programDir = program.path();
        options.treeRoot = QString::fromStdString(home.path());
        options.openUrl = [](const QUrl&) {};
        session = std::make_unique<AppSession>(std::move(options));
        session->itemCommands()->setDatabaseList(&databases);
        ASSERT_EQ(session->hub()->Register(&recorder), 0);
        session->frame()->resize(1000, 700);
        session->frame()->show();
        QObject::connect(session->thumbView(), &CThumbView::loadFinished,
                         [this](int run) { finishedRun = run; });
    }
    // The recorder leaves the hub before the session is destroyed. Each slot is then closed
    // repeatedly until store_close stops returning 0, including slots listed in extraSlots.
    void TearDown() override {
        (void)session->hub()->Unregister(&recorder);
        session.reset();
        for (const auto& [slot, path] : databases.open) {
            while (store_close(slot) == 0) {
            }
        }
        for (int32_t slot : extraSlots) {
            while (store_close(slot) == 0) {
            }
        }
    }

    // A picture in the home folder's "pics"; its path.
    std::string picture(const std::string& name, QRgb colour = qRgb(90, 30, 10)) {
        // savePicture writes a 60 x 40 picture in one colour.
        const std::string path = home.file("pics/" + name);
        EXPECT_TRUE(savePicture(path, 60, 40, colour));
        return path;
    }
    // A new database in slot holding n pictures, opened in the store and
    // the engine; the grid then shows the database items.
    void openDatabase(int32_t slot, int n, const std::string& prefix = "p") {
        // Files are named after the slot: slot 1 with prefix p gives db1.db and pictures p1_0.png,
        // p1_1.png and so on, each coloured by its index.
        const std::string path = home.file("db" + std::to_string(slot) + ".db");
        ASSERT_TRUE(testing::createDatabase(path, slot));
        for (int i = 0; i < n; ++i) {
            const std::string file =
                picture(prefix + std::to_string(slot) + "_" + std::to_string(i) + ".png",
                        qRgb(10 * i, 50, 100));
            // Each picture goes into the database through the engine and must report
            // kTransferDone.
            ASSERT_EQ(engine_add_file(nullptr, slot, file.c_str()).status, kTransferDone);
        }
        databases.open[slot] = path;
        // MSG_DB_OPEN announces the slot to the engine and the grid. The grid then reloads, and
        // waitGrid waits for that load.
        slot_request request{slot};
        session->hub()->Send(MSG_DB_OPEN, &request);
        ASSERT_TRUE(waitGrid());
        // Dropped so each test sees only the notices its own commands cause.
        recorder.notices.clear();  // the names announced by the open
    }
    void closeDatabase(int32_t slot) {
        ASSERT_EQ(store_close(slot), 0);
        databases.open.erase(slot);
        slot_request request{slot};
        session->hub()->Send(MSG_DB_CLOSE, &request);
    }
    // True once the last finished run is the view's current run, so a load finished earlier cannot
    // satisfy it.
    bool waitGrid() {
        return waitFor([this] { return finishedRun == session->thumbView()->runNumber(); });
    }
    // Replaces the selection, then makes the first position current without changing the
    // selection. An empty list clears the selection and leaves the current index as it was.
    void select(std::vector<int> positions) {
        CThumbView* view = session->thumbView();
        view->selectionModel()->clearSelection();
        for (int p : positions) {
            view->selectionModel()->select(view->gridModel()->index(p),
                                           QItemSelectionModel::Select);
        }
        if (!positions.empty()) {
            view->selectionModel()->setCurrentIndex(view->gridModel()->index(positions[0]),
                                                    QItemSelectionModel::NoUpdate);
        }
    }
    // A real mouse click at the cell's centre, so the view's own click handling runs; the hits
    // test relies on this.
    void click(int p) {
        CThumbView* view = session->thumbView();
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier,
                          view->visualRect(view->gridModel()->index(p)).center());
    }
    // enabled and run go through the frame's command table, the same table the menus and toolbar
    // use.
    bool enabled(int id) { return session->frame()->commandState(id).enabled; }
    void run(int id) { session->frame()->runCommand(id); }
    // Maps a grid position to a slot and item through the document, then reads the full record
    // from the engine.
    item_record itemAt(int position) {
        int32_t slot = 0, item = 0;
        EXPECT_EQ(session->document()->ItemAt(position, &slot, &item), 0);
        item_record record{};
        EXPECT_EQ(session->document()->engine()->engine_find_item(slot, item, &record), 0);
        return record;
    }
    // Asks the grid, as a filter pane does, for the selected item's names.
    std::vector<std::pair<int, std::string>> askTags(int32_t kind, int32_t room = 128) {
        // The buffer always holds 128 tags, whatever room is announced. A smaller room therefore
        // shows that the answer respects the announced room, not the buffer.
        std::vector<selection_tag> tags(128);
        selection_tags_query query;
        query.kind = kind;
        if (kind == kLabelsOfClasses) {
            query.class_room = room;
            query.classes = tags.data();
        } else {
            query.album_room = room;
            query.albums = tags.data();
        }
        session->hub()->Send(MSG_SELECTION_TAGS_QUERY, &query);
        std::vector<std::pair<int, std::string>> out;
        // Only the count for the asked kind says how many tags hold names. Each name is read with
        // its own length.
        const int32_t count = kind == kLabelsOfClasses ? query.class_count : query.album_count;
        for (int i = 0; i < count; ++i) {
            out.emplace_back(tags[i].command_id, std::string(tags[i].name, tags[i].length));
        }
        return out;
    }
    // Runs Create Class or Create Album, typing name into its dialog.
    void createLabel(int id, const std::string& name) {
        // ModalScript answers the dialog whose title matches, and the title depends on the command
        // run.
        ModalScript script({{id == ID_CREATE_CLASS ? QStringLiteral("Class manger")
                                                   : QStringLiteral("Album manger"),
                             [name](QWidget* dialog) {
                                 dialog->findChild<QLineEdit*>()->setText(
                                     QString::fromStdString(name));
                                 // accept is invoked through the meta-object so the dialog's own
                                 // accept handling, including its name checks, runs.
                                 QMetaObject::invokeMethod(dialog, "accept");
                             }}});
        run(id);
    }

    testing::TempDir program;
    testing::TempDir home;
    FakeDatabaseList databases;
    std::vector<int32_t> extraSlots;
    std::unique_ptr<AppSession> session;
    NoticeRecorder recorder;
    BoxRecorder boxes;
    int finishedRun = 0;
};

// In folder mode only the Add-to-database entries act. In database mode, stars, Clear hits and
// Create Album act even with nothing selected. Create Class and delete class need exactly one
// selected item, and behind the picture view Delete and Copy To are off.
TEST_F(ItemCommandsTest, EnableRulesFollowModeSelectionAndView) {
    const int kStar = ID_SET_STAR_3;
    // Any id inside the delete-class range serves to check the rule.
    const int kDeleteClass = ID_DELETE_CLASS_FIRST + 5;
    const int kDeleteAlbum = ID_DELETE_ALBUM_FIRST;
    picture("f1.png");
    picture("f2.png");
    ASSERT_NE(session->dirTree()->selectPath(QString::fromStdString(home.file("pics"))), nullptr);
    ASSERT_TRUE(waitGrid());
    select({0, 1});
    struct Expect {
        int id;
        bool enabled;
    };
    auto check = [this](const char* state, std::initializer_list<Expect> expected) {
        for (const Expect& e : expected)
            EXPECT_EQ(enabled(e.id), e.enabled) << state << " " << e.id;
    };
    check("folder mode, two selected", {{ID_ADD_TO_DB_FIRST, true},
                                        {ID_ADD_TO_DB_LAST, true},
                                        {kStar, false},
                                        {ID_CLEAR_HITS, false},
                                        {ID_CREATE_CLASS, false},
                                        {ID_CREATE_ALBUM, false},
                                        {kDeleteClass, false},
                                        {ID_EDIT_DELETE, false},
                                        {ID_EDIT_COPY_TO, false},
                                        {ID_ADD_TO_DB_PLACEHOLDER, false}});

    openDatabase(0, 3);
    // Opening a database switches the document to database items.
    ASSERT_EQ(session->document()->SourceMode(), kSourceDatabase);
    select({});
    check("database mode, nothing selected", {{kStar, true},
                                              {ID_CLEAR_HITS, true},
                                              {ID_CREATE_ALBUM, true},
                                              {ID_CREATE_CLASS, false},
                                              {kDeleteClass, false},
                                              {kDeleteAlbum, false},
                                              {ID_EDIT_DELETE, false},
                                              {ID_EDIT_COPY_TO, false}});
    select({1});
    check("database mode, one selected", {{kStar, true},
                                          {ID_CREATE_CLASS, true},
                                          {ID_CREATE_ALBUM, true},
                                          {kDeleteClass, true},
                                          {kDeleteAlbum, true},
                                          {ID_EDIT_DELETE, true},
                                          {ID_EDIT_COPY_TO, true}});
    // The toolbar and Edit menu follow the selection.
    EXPECT_TRUE(session->frame()->menuAction(ID_EDIT_DELETE)->isEnabled());
    EXPECT_TRUE(session->frame()->toolbarAction(ID_EDIT_COPY_TO)->isEnabled());
    select({0, 2});
    check("database mode, two selected", {{ID_CREATE_CLASS, false},
                                          {kDeleteClass, false},
                                          {ID_CREATE_ALBUM, true},
                                          {ID_EDIT_DELETE, true},
                                          {ID_EDIT_COPY_TO, true}});
    // Behind the picture view the grid's selection cannot be seen.
    select({0});
    session->openPictureView();
    ASSERT_TRUE(session->workspace()->pictureShown());
    check("picture view shown", {{ID_EDIT_DELETE, false}, {ID_EDIT_COPY_TO, false}});
    EXPECT_FALSE(session->frame()->toolbarAction(ID_EDIT_DELETE)->isEnabled());
    session->returnToThumbnails();
}

// Twenty databases give twenty entries, then "............". Only the first sixteen act: entry 15
// stores the picture in slot 15, while entry 16 stores nothing and shows no message.
TEST_F(ItemCommandsTest, SubmenuOfTwentyDatabasesHasTwentyEntriesOfWhichSixteenAct) {
    for (int32_t slot = 0; slot < 20; ++slot) {
        const std::string path = home.file("many" + std::to_string(slot) + ".db");
        ASSERT_TRUE(testing::createDatabase(path, slot));
        databases.open[slot] = path;
    }
    picture("one.png");
    ASSERT_NE(session->dirTree()->selectPath(QString::fromStdString(home.file("pics"))), nullptr);
    ASSERT_TRUE(waitGrid());
    select({0});
    std::unique_ptr<QMenu> menu(session->buildContextMenu(true));
    // The menu's first action carries the Add-to-database submenu.
    QMenu* submenu = menu->actions()[0]->menu();
    ASSERT_NE(submenu, nullptr);
    const QList<QAction*> entries = submenu->actions();
    // 20 database entries plus the trailing disabled "............" entry.
    ASSERT_EQ(entries.size(), 21);
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(entries[i]->text().toStdString(), databases.open[i]) << i;
        EXPECT_EQ(entries[i]->data().toInt(), ID_ADD_TO_DB_FIRST + i);
        EXPECT_EQ(entries[i]->isEnabled(), i < 16) << i;
    }
    EXPECT_EQ(entries[20]->text(), QStringLiteral("............"));
    EXPECT_FALSE(entries[20]->isEnabled());
    // Maps a command id back to its slot: ID_ADD_TO_DB_FIRST + 15 gives 15.
    EXPECT_EQ(session->itemCommands()->slotOfAddEntry(ID_ADD_TO_DB_FIRST + 15), 15);

    {
        ModalScript script({{QStringLiteral("Add to priv Database"), startThenExit}});
        entries[15]->trigger();
    }
    EXPECT_EQ(testing::storedIds(15).size(), 1u);
    entries[16]->trigger();  // no handler: nothing happens
    for (int32_t slot = 16; slot < 20; ++slot) EXPECT_TRUE(testing::storedIds(slot).empty());
    EXPECT_TRUE(boxes.texts.empty());
}

// With 33 databases listed, the submenu holds only the "............" entry.
TEST_F(ItemCommandsTest, MoreThanThirtyTwoOpenDatabasesGiveNoEntries) {
    for (int32_t id = 0; id < 33; ++id) databases.open[id] = "x";
    QMenu submenu;
    session->itemCommands()->fillAddToDbMenu(&submenu);
    ASSERT_EQ(submenu.actions().size(), 1);
    EXPECT_EQ(submenu.actions()[0]->text(), QStringLiteral("............"));
    // These ids were never opened in the store, so they are dropped before TearDown closes each
    // listed slot.
    databases.open.clear();
}

// The first Create Class adds the class, sends a kLabelsAdded notice with the name, and
// republishes the item's information. Creating the same name for another item only joins it: no
// notice, and the table still holds one class.
TEST_F(ItemCommandsTest, ClassCreatedTwiceJoinsWithoutANotice) {
    openDatabase(0, 3);
    select({0});
    recorder.infos.clear();
    createLabel(ID_CREATE_CLASS, "Family");
    ASSERT_EQ(recorder.notices.size(), 1u);
    EXPECT_EQ(recorder.notices[0].kind, kLabelsAdded);
    EXPECT_EQ(recorder.notices[0].classes, std::vector<std::string>{"Family"});
    EXPECT_TRUE(recorder.notices[0].albums.empty());
    // The current item's information was published again, with the class.
    ASSERT_FALSE(recorder.infos.empty());
    EXPECT_EQ(recorder.infos.back().class_count, 1);
    EXPECT_EQ(recorder.infos.back().classes[0].member, 1);
    // Index 0 is the first class in slot 0's table.
    EXPECT_TRUE(membership_has(itemAt(0).classes, 0));

    select({2});
    createLabel(ID_CREATE_CLASS, "Family");
    EXPECT_EQ(recorder.notices.size(), 1u);
    EXPECT_TRUE(membership_has(itemAt(2).classes, 0));
    label_table table{};
    ASSERT_EQ(session->document()->engine()->engine_label_table(0, label_kind::klass, &table), 0);
    EXPECT_EQ(table.used, 1);

    // Albums work alike, announced as albums.
    createLabel(ID_CREATE_ALBUM, "Trips");
    ASSERT_EQ(recorder.notices.size(), 2u);
    EXPECT_TRUE(recorder.notices[1].classes.empty());
    EXPECT_EQ(recorder.notices[1].albums, std::vector<std::string>{"Trips"});
    EXPECT_TRUE(membership_has(itemAt(2).albums, 0));
}

// Item 1 fills every class entry with kMaxLabels names. Creating one more class for item 0 then
// sends no notice, changes no membership and shows no message.
TEST_F(ItemCommandsTest, FullClassTableChangesNothing) {
    openDatabase(0, 2);
    db_engine* engine = session->document()->engine();
    int32_t slot = 0, item = 0;
    ASSERT_EQ(session->document()->ItemAt(1, &slot, &item), 0);
    for (int i = 0; i < kMaxLabels; ++i) {
        ASSERT_GE(engine->engine_add_to_class(slot, item, ("c" + std::to_string(i)).c_str()), 0);
    }
    select({0});
    const item_record before = itemAt(0);
    createLabel(ID_CREATE_CLASS, "Extra");
    EXPECT_TRUE(recorder.notices.empty());
    // memcmp over the whole membership field compares every class bit at once.
    EXPECT_EQ(std::memcmp(itemAt(0).classes, before.classes, sizeof before.classes), 0);
    label_table table{};
    ASSERT_EQ(engine->engine_label_table(0, label_kind::klass, &table), 0);
    EXPECT_EQ(table.used, kMaxLabels);
    EXPECT_TRUE(boxes.texts.empty());
}

// Deleting "Fam" must match the whole name, so "Family", which starts with "Fam", stays.
TEST_F(ItemCommandsTest, DeletingFamLeavesFamily) {
    openDatabase(0, 2);
    select({0});
    createLabel(ID_CREATE_CLASS, "Family");
    createLabel(ID_CREATE_CLASS, "Fam");
    recorder.notices.clear();

    // Delete ids follow the order of the answered names, starting at ID_DELETE_CLASS_FIRST.
    const auto tags = askTags(kLabelsOfClasses);
    ASSERT_EQ(tags.size(), 2u);
    EXPECT_EQ(tags[0], (std::pair<int, std::string>{ID_DELETE_CLASS_FIRST, "Family"}));
    EXPECT_EQ(tags[1], (std::pair<int, std::string>{ID_DELETE_CLASS_FIRST + 1, "Fam"}));
    run(ID_DELETE_CLASS_FIRST + 1);
    ASSERT_EQ(recorder.notices.size(), 1u);
    EXPECT_EQ(recorder.notices[0].kind, kLabelsRemoved);
    EXPECT_EQ(recorder.notices[0].classes, std::vector<std::string>{"Fam"});
    label_table table{};
    ASSERT_EQ(session->document()->engine()->engine_label_table(0, label_kind::klass, &table), 0);
    EXPECT_EQ(table.used, 1);
    // "Family" keeps index 0 after "Fam" is removed.
    EXPECT_EQ(label_find_name(table, "Family", 6), 0);
    EXPECT_TRUE(membership_has(itemAt(0).classes, 0));
    EXPECT_FALSE(membership_has(itemAt(0).classes, 1));

    // An id the latest answer did not hand out does nothing; an album id
    // does nothing while the cache holds classes.
    run(ID_DELETE_CLASS_FIRST + 7);
    run(ID_DELETE_ALBUM_FIRST);
    EXPECT_EQ(recorder.notices.size(), 1u);
}

// Names are answered only for exactly one selected item. An announced room of 2 caps three albums
// at two.
TEST_F(ItemCommandsTest, SelectionTagsAreAnsweredOnlyForOneSelectedItem) {
    openDatabase(0, 3);
    select({0});
    createLabel(ID_CREATE_ALBUM, "A1");
    createLabel(ID_CREATE_ALBUM, "A2");
    createLabel(ID_CREATE_ALBUM, "A3");
    EXPECT_EQ(askTags(kLabelsOfAlbums).size(), 3u);
    EXPECT_EQ(askTags(kLabelsOfAlbums, 2).size(), 2u);  // the room given is respected
    EXPECT_TRUE(askTags(kLabelsOfClasses).empty());
    select({0, 1});
    EXPECT_TRUE(askTags(kLabelsOfAlbums).empty());
    select({});
    EXPECT_TRUE(askTags(kLabelsOfAlbums).empty());
}

// Names and an add menu obtained while slot 0 was open stay usable after it closes. Using them
// changes nothing in the remaining slot, and the add run reports each picture it could not add.
TEST_F(ItemCommandsTest, DatabaseClosedAfterItsNamesWereHandedOut) {
    openDatabase(0, 2);
    openDatabase(1, 1, "q");
    // Order: slot 1's item is the newest file, so find the positions.
    auto positionOf = [this](int32_t wanted) {
        for (int p = 0; p < 3; ++p) {
            int32_t slot = -1;
            if (session->document()->ItemAt(p, &slot, nullptr) == 0 && slot == wanted) return p;
        }
        return -1;
    };
    select({positionOf(0)});
    createLabel(ID_CREATE_CLASS, "Gone");
    ASSERT_EQ(askTags(kLabelsOfClasses).size(), 1u);
    // The add menu was built while both were open.
    std::unique_ptr<QMenu> menu(session->buildContextMenu(true));
    // Entry 0 belongs to slot 0, the slot closed next.
    QAction* addToFirst = menu->actions()[0]->menu()->actions()[0];
    closeDatabase(0);
    ASSERT_TRUE(waitGrid());
    ASSERT_EQ(session->thumbView()->gridModel()->rowCount(), 1);
    select({0});
    recorder.notices.clear();
    // Delete class is still enabled for the one remaining selected item, although the cached names
    // came from slot 0.
    ASSERT_TRUE(enabled(ID_DELETE_CLASS_FIRST));
    run(ID_DELETE_CLASS_FIRST);  // the names belong to the closed database
    EXPECT_TRUE(recorder.notices.empty());
    // The entry of the closed database reports every picture it was given.
    {
        ModalScript script({{QStringLiteral("Add to priv Database"), startThenExit}});
        addToFirst->trigger();
    }
    ASSERT_EQ(boxes.texts.size(), 1u);
    // The message gives failures out of pictures given, then one line per failed file with its
    // reason.
    EXPECT_EQ(boxes.texts[0],
              "1 of 1 pictures could not be added:\nq1_0.png: bad request or database not open");
    // Slot 1 still holds only its own item.
    EXPECT_EQ(testing::storedIds(1).size(), 1u);
}

// Three stars on five of six items. The store is read directly, so the stars were written to the
// database, and the sixth item keeps 0.
TEST_F(ItemCommandsTest, ThreeStarsOnFiveItems) {
    openDatabase(0, 6);
    select({0, 1, 2, 3, 4});
    run(ID_SET_STAR_3);
    int rated = 0;
    int32_t count = 0;
    query_result* rows = store_query_range(0, 0, 100, 100, &count);
    ASSERT_NE(rows, nullptr);
    for (int i = 0; i < rows->count; ++i) rated += rows->items[i].star == 3;
    store_free_result(rows);
    EXPECT_EQ(rated, 5);
    for (int p = 0; p < 5; ++p) EXPECT_EQ(itemAt(p).star, 3) << p;
    EXPECT_EQ(itemAt(5).star, 0);
    EXPECT_TRUE(boxes.texts.empty());
}

TEST_F(ItemCommandsTest, ClearHitFreqThenANewSelectionCountsOne) {
    openDatabase(0, 3);
    int32_t slot = 0, first = 0, second = 0;
    ASSERT_EQ(session->document()->ItemAt(0, &slot, &first), 0);
    ASSERT_EQ(session->document()->ItemAt(1, &slot, &second), 0);
    // Built with kHitAddOne, so each call adds one hit: seven calls plus the click below give 8.
    star_hit_request seven{0, 0, 1, kHitAddOne};
    for (int i = 0; i < 7; ++i)
        ASSERT_EQ(session->document()->engine()->engine_set_star_hit(slot, first, seven), 0);
    click(0);
    EXPECT_EQ(itemAt(0).hits, 8);
    click(0);  // the same item again: not counted
    EXPECT_EQ(itemAt(0).hits, 8);
    run(ID_CLEAR_HITS);
    EXPECT_EQ(itemAt(0).hits, 0);
    click(1);
    EXPECT_EQ(itemAt(1).hits, 1);
    EXPECT_EQ(itemAt(0).hits, 0);
}

// pics holds the database's own picture, two new ones and an undecodable file. After the add, slot
// 0 holds as many items as the folder grid shows (1 + 3 = 4), and only the broken file is
// reported.
TEST_F(ItemCommandsTest, AddingFromTheFolderLeavesTheFolderGrid) {
    openDatabase(0, 1);
    picture("new1.png");
    picture("new2.png");
    std::ofstream(home.file("pics/broken.png")) << "broken";
    ASSERT_NE(session->dirTree()->selectPath(QString::fromStdString(home.file("pics"))), nullptr);
    ASSERT_TRUE(waitGrid());
    ASSERT_EQ(session->document()->SourceMode(), kSourceFolder);
    const int folderItems = session->thumbView()->gridModel()->rowCount();
    std::vector<int> all(folderItems);
    for (int i = 0; i < folderItems; ++i) all[i] = i;
    select(all);
    std::unique_ptr<QMenu> menu(session->buildContextMenu(true));
    recorder.listReady = 0;
    {
        ModalScript script({{QStringLiteral("Add to priv Database"), startThenExit}});
        menu->actions()[0]->menu()->actions()[0]->trigger();
    }
    EXPECT_EQ(testing::storedIds(0).size(), static_cast<size_t>(folderItems));  // 1 + 3 - broken
    ASSERT_EQ(boxes.texts.size(), 1u);
    EXPECT_EQ(boxes.texts[0],
              "1 of 4 pictures could not be added:\nbroken.png: picture cannot be decoded");
    // No list-ready notice was sent and the source stays a folder, so adding does not switch the
    // grid to database items.
    EXPECT_EQ(recorder.listReady, 0);
    EXPECT_EQ(session->document()->SourceMode(), kSourceFolder);
    // The engine's order still matches the folder grid.
    EXPECT_EQ(session->document()->engine()->engine_order_count(), folderItems);
}

// Copying three items into slot 1 leaves it with 1 + 3 = 4 items. The grid then reloads and shows
// 6 rows.
TEST_F(ItemCommandsTest, CopyingItemsIntoAnotherDatabaseReloadsTheGrid) {
    openDatabase(0, 2);
    openDatabase(1, 1, "q");
    ASSERT_EQ(session->thumbView()->gridModel()->rowCount(), 3);
    select({0, 1, 2});
    std::unique_ptr<QMenu> menu(session->buildContextMenu(true));
    {
        ModalScript script({{QStringLiteral("Add to priv Database"), startThenExit}});
        // Entry 1 is slot 1 because entries follow ascending slot ids.
        menu->actions()[0]->menu()->actions()[1]->trigger();  // into slot 1
    }
    ASSERT_TRUE(waitGrid());
    EXPECT_EQ(testing::storedIds(1).size(), 4u);
    EXPECT_EQ(session->thumbView()->gridModel()->rowCount(), 6);
    EXPECT_TRUE(boxes.texts.empty());
}

// Deleting positions 1 and 3 leaves exactly the ids of positions 0 and 2, compared in ascending
// order. The grid then reloads with two rows.
TEST_F(ItemCommandsTest, DeleteRunRemovesTheSelectionAndReloadsTheGrid) {
    openDatabase(0, 4);
    select({1, 3});
    const item_record kept0 = itemAt(0);
    const item_record kept2 = itemAt(2);
    {
        ModalScript script({{QStringLiteral("Delete for database"), startThenExit}});
        run(ID_EDIT_DELETE);
    }
    ASSERT_TRUE(waitGrid());
    EXPECT_EQ(testing::storedIds(0),
              (std::vector<int32_t>{std::min(kept0.id, kept2.id), std::max(kept0.id, kept2.id)}));
    EXPECT_EQ(session->thumbView()->gridModel()->rowCount(), 2);
    EXPECT_TRUE(boxes.texts.empty());
}

TEST_F(ItemCommandsTest, CopyToWritesTheSelectionIntoANewFolder) {
    // The recent-folder list is cleared first, so Item_00 can only be this run's target, and it is
    // cleared again at the end.
    QSettings().remove(QStringLiteral("Recent Dir"));
    openDatabase(0, 3);
    select({0, 1, 2});
    const std::string target = home.file("out/nested");
    {
        // Three dialogs in order: the target is typed as a nested folder that does not exist yet,
        // the copy is confirmed, and then the progress dialog runs.
        ModalScript script({
            {QStringLiteral("Copy To"),
             [&target](QWidget* dialog) {
                 static_cast<CCopyToDlg*>(dialog)->targetBox()->setEditText(
                     QString::fromStdString(target));
                 QMetaObject::invokeMethod(dialog, "accept");
             }},
            {QStringLiteral("Copy files"),
             [](QWidget* d) { QMetaObject::invokeMethod(d, "accept"); }},
            {QStringLiteral("Copy to "), startThenExit},
        });
        run(ID_EDIT_COPY_TO);
    }
    int written = 0;
    // Each copied file must match, byte for byte, the file of the same name in pics.
    for (const auto& file : fs::directory_iterator(target)) {
        const std::string name = file.path().filename().string();
        std::ifstream a(home.file("pics/" + name), std::ios::binary);
        std::ifstream b(file.path(), std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(a), {}),
                  std::string(std::istreambuf_iterator<char>(b), {}))
            << name;
        ++written;
    }
    EXPECT_EQ(written, 3);
    EXPECT_EQ(QSettings().value(QStringLiteral("Recent Dir/Item_00")).toString().toStdString(),
              target);
    // Cancelled: nothing is written.
    {
        ModalScript script({{QStringLiteral("Copy To"),
                             [](QWidget* d) { QMetaObject::invokeMethod(d, "reject"); }}});
        run(ID_EDIT_COPY_TO);
    }
    // After the cancelled run the target still holds the three files from the first run.
    EXPECT_EQ(std::distance(fs::directory_iterator(target), fs::directory_iterator()), 3);
    QSettings().remove(QStringLiteral("Recent Dir"));
}

}  // namespace
}  // namespace lorvex
