// The "DB" page over a real list of known databases ("proj.pdb" in a
// temporary folder), real database files and the real store; the user's
// answers (file chosen, wizard, password) come from a script. Every message
// box is checked by its exact text, every broadcast by code, order and
// record, and after each failure the list, the table and "proj.pdb" are
// checked to be as they were.
#include "ui/source_ui/source_db_manager.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QContextMenuEvent>
#include <QMenu>
#include <QPushButton>
#include <QSettings>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/engine_records.h"
#include "hub/messages.h"
#include "store/header_vfs.h"
#include "store/store.h"
#include "store/workspace_list.h"
#include "support/temp_dir.h"
#include "ui/source_ui/control_id.h"
#include "ui/utils/msgbox.h"

namespace lorvex {
namespace {

namespace fs = std::filesystem;
using Pane = CSource_DB_Manager;

// Exercises the DB pane against the real store and the workspace list. Each DbManagerTest starts
// the store, opens proj.pdb in a fresh temporary folder, marks the first run as done, captures
// boxes and registers a BroadcastRecorder on its own MessageHub. makeDatabase writes files under a
// scratch id and closes them, record puts a path under an id, and makePane builds the pane with
// ScriptedPrompts whose queues answer the dialogs one call at a time. Commands act only on an
// entry picked with a mouse click (clickNode), and press clicks a button found by its control id.
constexpr char kPassword[] = "Lantern-Harbour-7";
// Cipher id passed to store_create and compared with store_file_cipher_ids.
constexpr uint32_t kRijndael = 0x10001;
constexpr uint32_t kTwofish = 0x20003;
// The store id the fixtures use while they make their files.
constexpr int32_t kScratchId = 999;

// The user's side of the pane: what each dialog answers, in order.
class ScriptedPrompts final : public Pane::Prompts {
  public:
    // One path per file dialog; an empty queue returns an empty string, the same answer the Add
    // test uses for a cancelled dialog.
    std::deque<QString> files;
    // A nullopt entry or an empty queue makes the wizard report cancel.
    std::deque<std::optional<NewDatabaseChoice>> wizards;
    std::deque<std::optional<std::string>> passwords;
    std::deque<std::optional<std::vector<uint32_t>>> ciphers;  // Change Password's choice
    std::deque<std::optional<std::string>> newPasswords;
    // The mode of each password prompt, recorded even when the answer is a cancel.
    std::vector<PasswordMode> asked;
    std::vector<std::vector<uint32_t>> shownChains;  // the chain Change Password showed
    // Counts every wizard call, including cancelled ones.
    int wizardsRun = 0;

    QString chooseDatabaseFile(QWidget*) override {
        if (files.empty()) return QString();
        QString file = files.front();
        files.pop_front();
        return file;
    }
    // Each call consumes exactly one queued entry, answer or cancel; with nothing queued it
    // cancels without popping.
    bool newDatabase(QWidget*, NewDatabaseChoice* choice) override {
        ++wizardsRun;
        if (wizards.empty() || !wizards.front()) {
            if (!wizards.empty()) wizards.pop_front();
            return false;
        }
        *choice = *wizards.front();
        wizards.pop_front();
        return true;
    }
    // An empty string answer returns true with nothing appended, which is how the tests give no
    // password to an enciphered or plain database.
    bool password(QWidget*, PasswordMode mode, SecretBytes* password) override {
        asked.push_back(mode);
        if (passwords.empty() || !passwords.front()) {
            if (!passwords.empty()) passwords.pop_front();
            return false;
        }
        password->append(passwords.front()->data(), passwords.front()->size());
        passwords.pop_front();
        return true;
    }
    // Records the chain shown before answering, so a cancelled choice is still recorded.
    bool newCiphers(QWidget*, const QString&, const std::vector<uint32_t>& current,
                    std::vector<uint32_t>* chosen) override {
        shownChains.push_back(current);
        if (ciphers.empty() || !ciphers.front()) {
            if (!ciphers.empty()) ciphers.pop_front();
            return false;
        }
        *chosen = *ciphers.front();
        ciphers.pop_front();
        return true;
    }
    bool newPassword(QWidget*, SecretBytes* password) override {
        if (newPasswords.empty() || !newPasswords.front()) {
            if (!newPasswords.empty()) newPasswords.pop_front();
            return false;
        }
        password->append(newPasswords.front()->data(), newPasswords.front()->size());
        newPasswords.pop_front();
        return true;
    }
};

// Comparable summary of one broadcast; the defaulted == compares all three fields, so expected
// lists need exact slots and flags.
struct Broadcast {
    uint32_t code = 0;
    int32_t slot = -1;       // MSG_DB_OPEN, MSG_DB_CLOSE
    bool emptyInfo = false;  // MSG_ITEM_INFO: valid 1, nothing else set
    bool operator==(const Broadcast&) const = default;
};

class BroadcastRecorder : public MessageReceiver {
  public:
    std::vector<Broadcast> seen;
    // Only the code is kept for other codes; slot is -1 and emptyInfo false unless one of the two
    // branches sets them.
    void OnMessage(uint32_t code, void* record) override {
        Broadcast b;
        b.code = code;
        if (code == MSG_DB_OPEN || code == MSG_DB_CLOSE) {
            b.slot = static_cast<slot_request*>(record)->slot;
        } else if (code == MSG_ITEM_INFO) {
            auto* info = static_cast<item_info_notice*>(record);
            item_info_notice empty{};
            empty.valid = 1;
            // True only when the whole record equals, byte for byte, a zeroed record with valid
            // set to 1.
            b.emptyInfo = std::memcmp(info, &empty, sizeof empty) == 0;
        }
        seen.push_back(b);
    }
};

// Expected-broadcast builders matching what OnMessage records for each code.
Broadcast opened(int32_t id) {
    return Broadcast{MSG_DB_OPEN, id, false};
}
Broadcast closed(int32_t id) {
    return Broadcast{MSG_DB_CLOSE, id, false};
}
Broadcast clearedInfo() {
    return Broadcast{MSG_ITEM_INFO, -1, true};
}

// What "proj.pdb" records for ids 0..31 (empty where nothing).
std::vector<std::string> recordedPaths() {
    // Index k is id k; 32 ids are read.
    std::vector<std::string> paths;
    for (int32_t id = 0; id < 32; ++id) {
        char path[260] = {};
        // A return of 0 means the id holds a path; the copy stops at the first NUL or at 260
        // bytes, and any other result gives "".
        paths.emplace_back(workspace_get_path(id, path, sizeof path) == 0
                               ? std::string(path, strnlen(path, sizeof path))
                               : std::string());
    }
    return paths;
}

class DbManagerTest : public ::testing::Test {
  protected:
    // store_init runs before the workspace list opens. Setting the first-run flag to 0 keeps the
    // demonstration database out unless a test removes the key.
    void SetUp() override {
        store_init();
        ASSERT_EQ(workspace_open(dir.file("proj.pdb").c_str()), 0);
        QSettings().setValue(QStringLiteral("Misc_Info/is_first_run"), 0);
        setMessageBoxHook([this](const QString& text) { boxes.push_back(text.toStdString()); });
        ASSERT_EQ(hub.Register(&recorder), 0);
    }
    // The pane goes first, while the store, the list and the box hook still exist, since its
    // destructor closes whatever it opened.
    void TearDown() override {
        pane.reset();
        setMessageBoxHook({});
        (void)workspace_close();
        // The key is removed so the next test starts from its own value.
        QSettings().remove(QStringLiteral("Misc_Info/is_first_run"));
    }

    // An enciphered (rijndael, twofish) or plain database file.
    std::string makeDatabase(const std::string& name, bool enciphered = true) {
        const std::string path = dir.file(name);
        const uint32_t ids[] = {kRijndael, kTwofish};
        const int r = enciphered ? store_create(path.c_str(), kScratchId, kStoreEnciphered,
                                                kPassword, sizeof kPassword - 1, ids, 2, 0)
                                 : store_create(path.c_str(), kScratchId, kStorePlain, nullptr, 0,
                                                nullptr, 0, 0);
        EXPECT_EQ(r, 0) << path;
        EXPECT_EQ(store_close(kScratchId), 0);
        return path;
    }
    void record(int32_t id, const std::string& path) {
        // The path's length is passed explicitly, so no NUL is needed.
        ASSERT_EQ(workspace_add_path(id, path.data(), static_cast<int32_t>(path.size())), 0);
    }

    // The pane owns the prompts; the raw pointer is valid only until the pane is reset, and a new
    // pane starts with empty queues.
    void makePane() {
        auto owned = std::make_unique<ScriptedPrompts>();
        prompts = owned.get();
        // Demonstration path: FirstRun tests expect it to be recorded; the file itself is never
        // made.
        pane = std::make_unique<Pane>(&hub, dir.file("_demo/demo_1.db"), std::move(owned));
        pane->resize(320, 400);
        pane->show();
    }

    // Index 0 is "opened db" and 1 is "closed db".
    QTreeWidgetItem* group(int index) const { return pane->list()->topLevelItem(index); }
    // The paths listed under "opened db" (0) or "closed db" (1), in order.
    std::vector<std::string> listed(int index) const {
        std::vector<std::string> paths;
        for (int k = 0; k < group(index)->childCount(); ++k) {
            paths.push_back(group(index)->child(k)->text(0).toStdString());
        }
        return paths;
    }
    // Searches both groups; with the same path listed twice, the entry in the opened group, or
    // else the first one, is returned.
    QTreeWidgetItem* node(const std::string& path) const {
        for (int g = 0; g < 2; ++g) {
            for (int k = 0; k < group(g)->childCount(); ++k) {
                if (group(g)->child(k)->text(0).toStdString() == path) return group(g)->child(k);
            }
        }
        return nullptr;
    }
    void clickNode(QTreeWidgetItem* item) {
        // ASSERT_NE in a void helper returns only from the helper; the command that follows then
        // runs with no entry picked.
        ASSERT_NE(item, nullptr);
        QRect rect = pane->list()->visualItemRect(item);
        QTest::mouseClick(pane->list()->viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());
    }
    // Clicks just above the bottom edge, below the last entry, so no entry is picked.
    void clickEmptySpace() {
        QWidget* viewport = pane->list()->viewport();
        QTest::mouseClick(viewport, Qt::LeftButton, Qt::NoModifier,
                          QPoint(viewport->width() / 2, viewport->height() - 3));
    }
    // A real mouse click, so the button's own clicked path runs.
    void press(int id) {
        QPushButton* button = findControl<QPushButton>(pane.get(), id);
        ASSERT_NE(button, nullptr) << id;
        QTest::mouseClick(button, Qt::LeftButton);
    }
    // Queues one password answer (nullopt means cancel), then picks the entry and presses Open; an
    // encrypted file asks once, a failing file may not ask at all.
    void openWith(const std::string& path, std::optional<std::string> password) {
        clickNode(node(path));
        prompts->passwords.push_back(std::move(password));
        press(ID_DB_OPEN);
    }

    testing::TempDir dir;
    // A hub of the fixture's own; the pane broadcasts on it and the recorder listens.
    MessageHub hub;
    BroadcastRecorder recorder;
    std::unique_ptr<Pane> pane;
    ScriptedPrompts* prompts = nullptr;
    std::vector<std::string> boxes;
};

// Ids 3, 0 and 7 are recorded out of order; the start-up list follows id order, all closed with no
// icon, including a path whose file is gone.
TEST_F(DbManagerTest, StartUpListsEveryKnownDatabaseClosedInIdOrder) {
    const std::string a = makeDatabase("a.db");
    const std::string b = makeDatabase("b.db");
    record(3, a);
    record(0, b);
    record(7, "/gone/missing.db");  // listed even when the file is gone
    makePane();
    ASSERT_EQ(pane->list()->topLevelItemCount(), 2);
    EXPECT_EQ(group(0)->text(0), QStringLiteral("opened db"));
    EXPECT_EQ(group(1)->text(0), QStringLiteral("closed db"));
    EXPECT_TRUE(group(0)->isExpanded());
    EXPECT_TRUE(group(1)->isExpanded());
    EXPECT_EQ(listed(0), std::vector<std::string>{});
    EXPECT_EQ(listed(1), (std::vector<std::string>{b, a, "/gone/missing.db"}));
    EXPECT_TRUE(group(1)->child(0)->icon(0).isNull());
    EXPECT_EQ(pane->openCount(), 0);
    EXPECT_EQ(pane->pathOf(3), a);
    EXPECT_EQ(pane->pathOf(7), "/gone/missing.db");
    EXPECT_EQ(pane->pathOf(1), std::nullopt);
    EXPECT_TRUE(boxes.empty());
    EXPECT_TRUE(recorder.seen.empty());
}

// Removing the key makes a first run; the demonstration database takes the lowest free id, 1, and
// is listed between ids 0 and 2.
TEST_F(DbManagerTest, FirstRunListsTheDemonstrationDatabaseOnce) {
    record(0, "/x/first.db");
    record(2, "/x/third.db");
    QSettings().remove(QStringLiteral("Misc_Info/is_first_run"));
    makePane();
    const std::string demo = dir.file("_demo/demo_1.db");
    EXPECT_EQ(recordedPaths()[1], demo);
    EXPECT_EQ(listed(1), (std::vector<std::string>{"/x/first.db", demo, "/x/third.db"}));
    EXPECT_EQ(QSettings().value(QStringLiteral("Misc_Info/is_first_run")).toInt(), 0);
    EXPECT_TRUE(boxes.empty());

    // Another user's first run (the list lies beside the program) finds it
    // listed already.
    pane.reset();
    QSettings().remove(QStringLiteral("Misc_Info/is_first_run"));
    makePane();
    EXPECT_EQ(listed(1), (std::vector<std::string>{"/x/first.db", demo, "/x/third.db"}));

    // Deleted by the user, it does not come back at the next start.
    clickNode(node(demo));
    press(ID_DB_DELETE);
    pane.reset();
    makePane();
    EXPECT_EQ(listed(1), (std::vector<std::string>{"/x/first.db", "/x/third.db"}));
}

TEST_F(DbManagerTest, FirstRunWithThirtyTwoKnownDatabasesSaysSoOnceAndNeverRetries) {
    for (int32_t id = 0; id < 32; ++id) record(id, "/x/db" + std::to_string(id) + ".db");
    // A stored value of 4641, not 0, is taken as a first run; with all 32 ids used it shows one
    // box and sets the flag to 0.
    QSettings().setValue(QStringLiteral("Misc_Info/is_first_run"), 4641);
    makePane();
    EXPECT_EQ(boxes, std::vector<std::string>{"can not add demo db,del some db first"});
    EXPECT_EQ(QSettings().value(QStringLiteral("Misc_Info/is_first_run")).toInt(), 0);
    EXPECT_EQ(listed(1).size(), 32u);
    pane.reset();
    boxes.clear();
    // With the flag now 0, the next start does not try again.
    makePane();
    EXPECT_TRUE(boxes.empty());
}

// With no list open, nothing is listed, no box shows, and the key stays absent, so the first-run
// step runs again on a later start.
TEST_F(DbManagerTest, FirstRunWaitsWhileThereIsNoListOfKnownDatabases) {
    ASSERT_EQ(workspace_close(), 0);
    QSettings().remove(QStringLiteral("Misc_Info/is_first_run"));
    makePane();
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(listed(1), std::vector<std::string>{});
    EXPECT_FALSE(QSettings().contains(QStringLiteral("Misc_Info/is_first_run")));
}

// Every button is 50 by 20 at a fixed left and a fixed distance above the bottom; at 320 by 400,
// Open sits at (5, 350) and Delete at (115, 375).
TEST_F(DbManagerTest, ButtonsKeepTheirPlacesFromTheBottomLeftWhenThePaneIsResized) {
    makePane();
    struct Place {
        int id;
        const char* caption;
        int left;
        int aboveBottom;
    };
    const Place places[] = {
        {ID_DB_OPEN, "&Open", 5, 50},       {ID_DB_CLOSE, "&Close", 60, 50},
        {ID_DB_CREATE, "&Create", 5, 25},   {ID_DB_ADD, "&Add", 60, 25},
        {ID_DB_DELETE, "&Delete", 115, 25},
    };
    for (QSize size : {QSize(320, 400), QSize(180, 120), QSize(600, 900)}) {
        pane->resize(size);
        QApplication::processEvents();
        for (const Place& p : places) {
            QPushButton* button = findControl<QPushButton>(pane.get(), p.id);
            ASSERT_NE(button, nullptr);
            EXPECT_EQ(button->text(), QLatin1String(p.caption));
            EXPECT_EQ(button->geometry(), QRect(p.left, size.height() - p.aboveBottom, 50, 20))
                << p.caption << " at " << size.width() << "x" << size.height();
        }
        // The list fills the width and all but 55 pixels of the height, 345 for a height of 400.
        EXPECT_EQ(pane->list()->geometry(), QRect(0, 0, size.width(), size.height() - 55));
    }
}

// The three commands each have their own text for having no picked entry.
TEST_F(DbManagerTest, CommandsWithoutAClickedEntrySayNothingIsSelected) {
    record(0, makeDatabase("a.db"));
    makePane();
    clickEmptySpace();
    press(ID_DB_OPEN);
    press(ID_DB_CLOSE);
    press(ID_DB_DELETE);
    EXPECT_EQ(boxes, (std::vector<std::string>{"must selected one item", "You have not selected ",
                                               "You have not select"}));
    // The keyboard does not choose the entry a command acts on.
    boxes.clear();
    // Moving the current item with the keyboard does not pick an entry, so Open still says nothing
    // is selected, asks no password and sends nothing.
    pane->list()->setFocus();
    pane->list()->setCurrentItem(node(dir.file("a.db")));
    QTest::keyClick(pane->list(), Qt::Key_Down);
    press(ID_DB_OPEN);
    EXPECT_EQ(boxes, std::vector<std::string>{"must selected one item"});
    EXPECT_TRUE(prompts->asked.empty());
    EXPECT_TRUE(recorder.seen.empty());
}

// A click on a group row picks nothing either, yet the commands give no box, unlike a click on
// empty space.
TEST_F(DbManagerTest, GroupNodesDoNothing) {
    record(0, makeDatabase("a.db"));
    makePane();
    for (int g = 0; g < 2; ++g) {
        clickNode(group(g));
        press(ID_DB_OPEN);
        press(ID_DB_CLOSE);
        press(ID_DB_DELETE);
    }
    EXPECT_TRUE(boxes.empty());
    EXPECT_TRUE(prompts->asked.empty());
    EXPECT_TRUE(recorder.seen.empty());
    EXPECT_EQ(listed(1), std::vector<std::string>{dir.file("a.db")});
    EXPECT_EQ(recordedPaths()[0], dir.file("a.db"));
}

// Opening b, id 4, opens only that store, moves its entry to the opened group and broadcasts its
// id once.
TEST_F(DbManagerTest, OpenAsksThePasswordOpensTheStoreMovesTheEntryAndAnnouncesIt) {
    const std::string a = makeDatabase("a.db");
    const std::string b = makeDatabase("b.db");
    record(0, a);
    record(4, b);
    makePane();
    openWith(b, kPassword);
    // The streamed message is built only when the check fails, so boxes[0] is read only when boxes
    // is not empty.
    EXPECT_TRUE(boxes.empty()) << boxes[0];
    EXPECT_EQ(prompts->asked, std::vector<PasswordMode>{PasswordMode::kOpen});
    EXPECT_TRUE(store_is_open(4));
    EXPECT_FALSE(store_is_open(0));
    EXPECT_EQ(listed(0), std::vector<std::string>{b});
    EXPECT_EQ(listed(1), std::vector<std::string>{a});
    EXPECT_TRUE(group(0)->isExpanded());
    EXPECT_EQ(recorder.seen, std::vector<Broadcast>{opened(4)});
    // The tooltip names the path and the file's cipher chain.
    EXPECT_EQ(node(b)->toolTip(0).toStdString(), b + "\nciphers: rijndael, twofish");

    // The entry a command acted on is forgotten, and nothing is shown as
    // selected.
    EXPECT_TRUE(pane->list()->selectedItems().isEmpty());
    // After a command, the picked entry is forgotten; Open needs a fresh click.
    press(ID_DB_OPEN);
    EXPECT_EQ(boxes, std::vector<std::string>{"must selected one item"});
    boxes.clear();
    clickNode(node(b));
    press(ID_DB_OPEN);
    // Opening an entry that is already open gives its own box and asks no password.
    EXPECT_EQ(boxes, std::vector<std::string>{"this db has been opened\n"});

    // A new entry is appended at the end of its group.
    openWith(a, kPassword);
    EXPECT_EQ(listed(0), (std::vector<std::string>{b, a}));
    EXPECT_EQ(pane->openCount(), 2);
}

// Each case damages a freshly listed file before Open. The first four fail before any password is
// asked; header damage and password faults fail afterwards. Nothing moves, and nothing is
// broadcast or recorded.
TEST_F(DbManagerTest, OpenFailuresKeepTheEntryClosedAndSayWhy) {
    struct Case {
        const char* why;
        // Damages the file at path after it was listed.
        std::function<void(const std::string& path)> damage;
        std::optional<std::string> password;  // none: the dialog is cancelled
        bool asksPassword;
        std::string message;  // "%s" stands for the path
    };
    const std::string notSupported = "this db not support or not exist ,\nplease check it\n";
    const Case cases[] = {
        {"file deleted", [](const std::string& p) { fs::remove(p); }, kPassword, false,
         notSupported},
        {"replaced by a FIFO, which is never read",
         [](const std::string& p) {
             fs::remove(p);
             ASSERT_EQ(mkfifo(p.c_str(), 0600), 0);
         },
         kPassword, false, notSupported},
        {"truncated to 14 bytes", [](const std::string& p) { fs::resize_file(p, 14); }, kPassword,
         false, notSupported},
        {"replaced by a standard SQLite file",
         [](const std::string& p) {
             std::fstream f(p, std::ios::in | std::ios::out | std::ios::binary);
             // 16 bytes: the 15 characters plus the terminating NUL, the standard SQLite file
             // header.
             f.write("SQLite format 3", 16);
         },
         kPassword, false, notSupported},
        {"header kept, the rest cut away", [](const std::string& p) { fs::resize_file(p, 100); },
         kPassword, true, "can not open db named %s"},
        {"16th byte changed, the rest intact",
         [](const std::string& p) {
             std::fstream f(p, std::ios::in | std::ios::out | std::ios::binary);
             // Offset 15 is the 16th byte, the last byte of that header area.
             f.seekp(15);
             f.put('X');
         },
         kPassword, true, "can not open db named %s"},
        {"password dialog cancelled", [](const std::string&) {}, std::nullopt, true, "open fail\n"},
        {"wrong password", [](const std::string&) {}, std::string("Lantern-Harbour-8"), true,
         "can not open db named %s,because of password error"},
        {"no password for an enciphered database", [](const std::string&) {}, std::string(), true,
         "can not open db named %s,because of password error"},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string path = makeDatabase("case" + std::to_string(n++) + ".db");
        record(0, path);
        makePane();
        // Damage comes after makePane, so the entry is listed from the intact file.
        c.damage(path);
        const std::vector<std::string> before = recordedPaths();
        boxes.clear();
        recorder.seen.clear();
        openWith(path, c.password);
        std::string message = c.message;
        // Only the first "%s" is replaced, by the case's path.
        if (message.find("%s") != std::string::npos) message.replace(message.find("%s"), 2, path);
        EXPECT_EQ(boxes, std::vector<std::string>{message}) << c.why;
        EXPECT_EQ(prompts->asked.size(), c.asksPassword ? 1u : 0u) << c.why;
        EXPECT_FALSE(store_is_open(0)) << c.why;
        EXPECT_EQ(listed(0), std::vector<std::string>{}) << c.why;
        EXPECT_EQ(listed(1), std::vector<std::string>{path}) << c.why;
        EXPECT_TRUE(recorder.seen.empty()) << c.why;
        EXPECT_EQ(recordedPaths(), before) << c.why;
        // The pane goes before id 0 is freed, so the next case can record its own file under id 0.
        pane.reset();
        ASSERT_EQ(workspace_remove_path(0), 0);
    }
}

// A read-only database fails after the password is given, with no password-error text.
TEST_F(DbManagerTest, ReadOnlyFileCannotBeOpened) {
    const std::string path = makeDatabase("locked.db");
    record(0, path);
    makePane();
    fs::permissions(path, fs::perms::owner_read);
    // A user who can still write the file, such as one with full rights, makes the check
    // meaningless.
    if (access(path.c_str(), W_OK) == 0) GTEST_SKIP() << "permissions do not bind this user";
    openWith(path, kPassword);
    EXPECT_EQ(boxes, std::vector<std::string>{"can not open db named " + path});
    EXPECT_EQ(listed(1), std::vector<std::string>{path});
}

// A plain database opens with an empty password, and the tooltip says it is not enciphered.
TEST_F(DbManagerTest, PlainDatabaseOpensWithAnEmptyPassword) {
    const std::string path = makeDatabase("plain.db", false);
    record(2, path);
    makePane();
    openWith(path, std::string());
    EXPECT_TRUE(boxes.empty()) << boxes[0];
    EXPECT_TRUE(store_is_open(2));
    EXPECT_EQ(recorder.seen, std::vector<Broadcast>{opened(2)});
    EXPECT_EQ(node(path)->toolTip(0).toStdString(), path + "\nnot enciphered");
}

// Closing a closed entry only shows a box. Closing an open one broadcasts the close and then a
// cleared item record, in that order, and moves the entry back.
TEST_F(DbManagerTest, CloseClosesTheStoreAndAnnouncesCloseThenAnEmptyItem) {
    const std::string path = makeDatabase("a.db");
    record(5, path);
    makePane();
    clickNode(node(path));
    press(ID_DB_CLOSE);
    EXPECT_EQ(boxes, std::vector<std::string>{"this db has been closed\n"});
    boxes.clear();
    openWith(path, kPassword);
    recorder.seen.clear();
    clickNode(node(path));
    press(ID_DB_CLOSE);
    EXPECT_TRUE(boxes.empty());
    EXPECT_FALSE(store_is_open(5));
    EXPECT_EQ(listed(0), std::vector<std::string>{});
    EXPECT_EQ(listed(1), std::vector<std::string>{path});
    EXPECT_EQ(recorder.seen, (std::vector<Broadcast>{closed(5), clearedInfo()}));
    EXPECT_EQ(pane->openCount(), 0);
    // Closed, it opens again like any other.
    openWith(path, kPassword);
    EXPECT_TRUE(store_is_open(5));
}

// The store is closed directly, so the pane still counts the entry as open and the store refuses
// its close.
TEST_F(DbManagerTest, CloseThatTheStoreRefusesChangesNothing) {
    const std::string path = makeDatabase("a.db");
    record(1, path);
    makePane();
    openWith(path, kPassword);
    ASSERT_EQ(store_close(1), 0);  // closed behind the pane's back
    recorder.seen.clear();
    clickNode(node(path));
    press(ID_DB_CLOSE);
    EXPECT_EQ(boxes, std::vector<std::string>{"can not reclose db named " + path});
    EXPECT_EQ(listed(0), std::vector<std::string>{path});
    EXPECT_TRUE(recorder.seen.empty());
    EXPECT_EQ(pane->openCount(), 1);

    // Delete of that entry cannot close it either and stops.
    boxes.clear();
    // Delete tries the same close first and stops on its refusal, keeping both the listing and the
    // recorded path.
    clickNode(node(path));
    press(ID_DB_DELETE);
    EXPECT_EQ(boxes, std::vector<std::string>{"can not close db named " + path});
    EXPECT_EQ(listed(0), std::vector<std::string>{path});
    EXPECT_EQ(recordedPaths()[1], path);
    EXPECT_TRUE(recorder.seen.empty());
}

// Deleting an open entry closes it and broadcasts only the close; its id is freed while the file
// stays on disk.
TEST_F(DbManagerTest, DeleteForgetsTheDatabaseKeepsTheFileAndFreesItsId) {
    const std::string a = makeDatabase("a.db");
    const std::string b = makeDatabase("b.db");
    const std::string c = makeDatabase("c.db");
    record(0, a);
    record(1, b);
    record(2, c);
    makePane();
    openWith(b, kPassword);
    recorder.seen.clear();
    clickNode(node(b));
    press(ID_DB_DELETE);
    EXPECT_TRUE(boxes.empty());
    // An open database is closed first; only the close is announced.
    EXPECT_EQ(recorder.seen, std::vector<Broadcast>{closed(1)});
    EXPECT_FALSE(store_is_open(1));
    EXPECT_EQ(listed(0), std::vector<std::string>{});
    EXPECT_EQ(listed(1), (std::vector<std::string>{a, c}));
    EXPECT_EQ(recordedPaths()[1], "");
    EXPECT_TRUE(fs::exists(b));
    EXPECT_EQ(pane->pathOf(1), std::nullopt);

    // The freed id is the next one given out; the same file comes back
    // under it.
    prompts->files.push_back(QString::fromStdString(b));
    press(ID_DB_ADD);
    EXPECT_EQ(recordedPaths()[1], b);
    EXPECT_EQ(pane->pathOf(1), b);
    EXPECT_EQ(listed(1), (std::vector<std::string>{a, c, b}));

    // A closed entry goes without any broadcast.
    recorder.seen.clear();
    clickNode(node(a));
    press(ID_DB_DELETE);
    EXPECT_TRUE(recorder.seen.empty());
    EXPECT_EQ(listed(1), (std::vector<std::string>{c, b}));
    EXPECT_EQ(recordedPaths()[0], "");
}

// Adding the same file twice fills the free ids 1 and then 3; added entries are appended, not put
// in id order.
TEST_F(DbManagerTest, AddRecordsTheFileUnderTheLowestFreeIdEvenTwice) {
    const std::string a = makeDatabase("a.db");
    record(0, "/x/zero.db");
    record(2, "/x/two.db");
    makePane();
    prompts->files = {QString::fromStdString(a), QString::fromStdString(a)};
    press(ID_DB_ADD);
    press(ID_DB_ADD);
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(recordedPaths()[1], a);
    EXPECT_EQ(recordedPaths()[3], a);
    EXPECT_EQ(listed(1), (std::vector<std::string>{"/x/zero.db", "/x/two.db", a, a}));
    EXPECT_TRUE(recorder.seen.empty());
    // Both entries open, each under its own id.
    clickNode(group(1)->child(2));
    prompts->passwords.push_back(std::string(kPassword));
    press(ID_DB_OPEN);
    clickNode(group(1)->child(2));
    prompts->passwords.push_back(std::string(kPassword));
    press(ID_DB_OPEN);
    EXPECT_EQ(recorder.seen, (std::vector<Broadcast>{opened(1), opened(3)}));
    int32_t ids[32];
    // Open ids come first, ascending, and every remaining slot is -1.
    pane->openIds(ids, 32);
    EXPECT_EQ(ids[0], 1);
    EXPECT_EQ(ids[1], 3);
    EXPECT_EQ(ids[2], -1);
    EXPECT_EQ(ids[31], -1);
}

// Each refused Add leaves the listing empty and all 32 ids free; a cancelled dialog shows no box.
TEST_F(DbManagerTest, AddRefusesWhatCannotBeListed) {
    const std::string good = makeDatabase("good.db");
    dir.write("short.db", "QVDB_1116_Ver0");
    dir.write("text.db", "just some text, long enough to read");
    // Extended past 270 characters, so with "/long.db" the path exceeds the 259 bytes the message
    // allows.
    std::string deep = dir.path();
    while (deep.size() < 270) deep += "/deeper";
    fs::create_directories(deep);
    fs::copy_file(good, deep + "/long.db");
    ASSERT_EQ(mkfifo(dir.file("pipe.db").c_str(), 0600), 0);
    struct Case {
        std::string file;
        std::string message;
        const char* why;
    };
    const std::string notSupported = "this db not support or not exist ,\nplease check it\n";
    const Case cases[] = {
        {"", "", "dialog cancelled"},
        {dir.file("short.db"), notSupported, "14 bytes"},
        {dir.file("text.db"), notSupported, "not a database"},
        {dir.file("missing.db"), notSupported, "no such file"},
        {dir.path(), notSupported, "a folder"},
        {dir.file("pipe.db"), notSupported, "a FIFO, which is never read"},
        {deep + "/long.db", "this db path is too long (at most 259 bytes),\n" + deep + "/long.db",
         "path of 260 bytes or more"},
    };
    makePane();
    for (const Case& c : cases) {
        boxes.clear();
        prompts->files.push_back(QString::fromStdString(c.file));
        press(ID_DB_ADD);
        EXPECT_EQ(boxes, c.message.empty() ? std::vector<std::string>{}
                                           : std::vector<std::string>{c.message})
            << c.why;
        EXPECT_EQ(listed(1), std::vector<std::string>{}) << c.why;
        EXPECT_EQ(recordedPaths(), std::vector<std::string>(32)) << c.why;
    }
}

// With all 32 ids in use, Add is refused once a file is chosen.
TEST_F(DbManagerTest, ThirtyTwoKnownDatabasesRefuseAddAndCreate) {
    for (int32_t id = 0; id < 32; ++id) record(id, "/x/db" + std::to_string(id) + ".db");
    makePane();
    const std::vector<std::string> before = recordedPaths();
    prompts->files.push_back(QString::fromStdString(makeDatabase("a.db")));
    press(ID_DB_ADD);
    EXPECT_EQ(boxes, std::vector<std::string>{"can not add db,del some db first"});

    boxes.clear();
    // Create runs the wizard and the create-mode password prompt before it refuses, and makes no
    // file.
    prompts->wizards.push_back(NewDatabaseChoice{dir.file("new.db"), true, {kRijndael}});
    prompts->passwords.push_back(std::string(kPassword));
    press(ID_DB_CREATE);
    EXPECT_EQ(boxes, std::vector<std::string>{"can not create new db,free some db first"});
    EXPECT_EQ(prompts->asked, std::vector<PasswordMode>{PasswordMode::kCreate});
    EXPECT_FALSE(fs::exists(dir.file("new.db")));
    EXPECT_EQ(recordedPaths(), before);
    EXPECT_EQ(listed(1).size(), 32u);
}

// A created database gets the lowest free id, 1, is closed once made, is listed at the end and
// sends no broadcast.
TEST_F(DbManagerTest, CreateMakesTheFileListsItClosedAndItOpensWithItsPassword) {
    record(0, "/x/zero.db");
    makePane();
    const std::string path = dir.file("made.db");
    prompts->wizards.push_back(NewDatabaseChoice{path, true, {kRijndael, kTwofish}});
    prompts->passwords.push_back(std::string("Copper-Kettle-42"));
    press(ID_DB_CREATE);
    EXPECT_TRUE(boxes.empty()) << boxes[0];
    EXPECT_EQ(prompts->asked, std::vector<PasswordMode>{PasswordMode::kCreate});
    EXPECT_TRUE(store_is_database_file(path.c_str()));
    EXPECT_FALSE(store_is_open(1));  // closed after it was made
    EXPECT_EQ(recordedPaths()[1], path);
    EXPECT_EQ(listed(1), (std::vector<std::string>{"/x/zero.db", path}));
    EXPECT_TRUE(recorder.seen.empty());

    // A password missing only its last character is refused.
    openWith(path, std::string("Copper-Kettle-4"));
    EXPECT_EQ(boxes, std::vector<std::string>{"can not open db named " + path +
                                              ",because of password error"});
    boxes.clear();
    openWith(path, std::string("Copper-Kettle-42"));
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(recorder.seen, std::vector<Broadcast>{opened(1)});
}

// Without encryption no password is asked, and a plain database then opens with any password.
TEST_F(DbManagerTest, CreateWithoutEncryptionAsksNoPassword) {
    makePane();
    const std::string path = dir.file("plain.db");
    prompts->wizards.push_back(NewDatabaseChoice{path, false, {}});
    press(ID_DB_CREATE);
    EXPECT_TRUE(boxes.empty());
    EXPECT_TRUE(prompts->asked.empty());
    EXPECT_EQ(listed(1), std::vector<std::string>{path});
    // A plain database takes any password, or none.
    openWith(path, std::string("anything"));
    EXPECT_TRUE(store_is_open(0));
}

// A cancelled wizard asks no password; a cancelled password makes no file and shows no box; each
// Create still runs the wizard.
TEST_F(DbManagerTest, CreateStopsQuietlyWhenADialogIsCancelledAndLoudlyWhenTheStoreFails) {
    makePane();
    const std::string path = dir.file("new.db");
    prompts->wizards.push_back(std::nullopt);
    press(ID_DB_CREATE);
    EXPECT_TRUE(prompts->asked.empty());
    prompts->wizards.push_back(NewDatabaseChoice{path, true, {kRijndael}});
    prompts->passwords.push_back(std::nullopt);
    press(ID_DB_CREATE);
    EXPECT_EQ(prompts->wizardsRun, 2);
    EXPECT_TRUE(boxes.empty());
    EXPECT_FALSE(fs::exists(path));

    // A file that appeared after the wizard checked the name is never
    // overwritten, and nothing is listed.
    dir.write("new.db", "someone else's");
    prompts->wizards.push_back(NewDatabaseChoice{path, true, {kRijndael}});
    prompts->passwords.push_back(std::string(kPassword));
    press(ID_DB_CREATE);
    EXPECT_EQ(boxes, std::vector<std::string>{"can not create db named " + path});
    EXPECT_EQ(listed(1), std::vector<std::string>{});
    EXPECT_EQ(recordedPaths(), std::vector<std::string>(32));
    std::ifstream in(path);
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(content, "someone else's");
}

// With room for fewer than 32 ids nothing is written; with 40, all 40 are written, the open id
// first and -1 after.
TEST_F(DbManagerTest, OpenIdsLeavesAShortArrayAlone) {
    const std::string a = makeDatabase("a.db");
    record(6, a);
    makePane();
    openWith(a, kPassword);
    std::vector<int32_t> shortArray(31, 77);
    pane->openIds(shortArray.data(), 31);
    EXPECT_EQ(shortArray, std::vector<int32_t>(31, 77));
    std::vector<int32_t> longArray(40, 77);
    pane->openIds(longArray.data(), 40);
    EXPECT_EQ(longArray[0], 6);
    for (size_t k = 1; k < 40; ++k) EXPECT_EQ(longArray[k], -1) << k;
}

// The pane's destructor closes the stores it opened without broadcasting the close.
TEST_F(DbManagerTest, PaneClosesItsOpenDatabasesWhenItGoes) {
    const std::string a = makeDatabase("a.db");
    record(3, a);
    makePane();
    openWith(a, kPassword);
    ASSERT_TRUE(store_is_open(3));
    recorder.seen.clear();
    pane.reset();
    EXPECT_FALSE(store_is_open(3));
    EXPECT_TRUE(recorder.seen.empty());
}

// Ids run from 0 to 31. A used id cannot be filled again, an entry needs a node, and only a used
// entry can be marked opened.
TEST(KnownDbTable, EntriesFollowTheirRules) {
    KnownDbTable table;
    QTreeWidgetItem a, b, c;
    EXPECT_TRUE(table.fill(4, "/a.db", &a));
    EXPECT_FALSE(table.fill(4, "/b.db", &b)) << "a used entry is not refilled";
    EXPECT_FALSE(table.fill(32, "/b.db", &b)) << "ids stop at 31";
    EXPECT_FALSE(table.fill(-1, "/b.db", &b));
    EXPECT_FALSE(table.fill(5, "/b.db", nullptr)) << "an entry needs its node";
    EXPECT_FALSE(table.setOpened(5, true)) << "only a used entry is marked";
    EXPECT_TRUE(table.fill(9, "/a.db", &b)) << "the same path may be known twice";
    EXPECT_TRUE(table.setOpened(9, true));
    EXPECT_EQ(table.openCount(), 1);
    EXPECT_EQ(table.byNode(&b)->id, 9);
    EXPECT_EQ(table.byId(4)->node, &a);
    EXPECT_EQ(table.byNode(&c), nullptr);
    EXPECT_FALSE(table.release(&c));
    // Releasing by node frees the id, drops it from the open count, and lets it be filled again
    // unopened.
    EXPECT_TRUE(table.release(&b));
    EXPECT_EQ(table.byId(9), nullptr);
    EXPECT_EQ(table.openCount(), 0);
    EXPECT_TRUE(table.fill(9, "/c.db", &c)) << "a released entry is free again";
    EXPECT_FALSE(table.byId(9)->opened);
}

// ---- Change Password... ----

std::string fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The list's context menu as the user gets it: a right click on the entry.
// Returns its one action's state and, when run, triggers it.
bool rightClickChangePassword(Pane* pane, QTreeWidgetItem* item, bool run) {
    // Written by the timer callback before sendEvent returns, so the result is ready when the
    // function returns.
    bool enabled = false;
    // Queued before the event is sent, the zero-delay callback runs while the popup is up. It
    // reads the first action, triggers it only when run is set and it is enabled, then closes the
    // menu; with no popup it leaves enabled false.
    QTimer::singleShot(0, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (menu == nullptr) return;
        QAction* change = menu->actions().value(0);
        enabled = change != nullptr && change->isEnabled() &&
                  change->text() == QStringLiteral("Change &Password...");
        if (run && enabled) {
            change->trigger();
        }
        menu->close();
    });
    const QPoint at = pane->list()->visualItemRect(item).center();
    // Sent straight to the viewport at the item's centre, the way a mouse right click arrives.
    QContextMenuEvent event(QContextMenuEvent::Mouse, at,
                            pane->list()->viewport()->mapToGlobal(at));
    QApplication::sendEvent(pane->list()->viewport(), &event);
    return enabled;
}

// Changing a closed database from a two-cipher chain to twofish alone asks the old password in
// open mode. It keeps the entry where it was and sends nothing.
TEST_F(DbManagerTest, ChangePasswordKeepsTheDatabaseListedAndOpensItWithTheNewOne) {
    const std::string a = makeDatabase("a.db");
    record(2, a);
    makePane();
    prompts->ciphers.push_back(std::vector<uint32_t>{kTwofish});
    prompts->passwords.push_back(std::string(kPassword));
    prompts->newPasswords.push_back(std::string("x7Rq0VvY1dMoR4bB"));
    EXPECT_TRUE(rightClickChangePassword(pane.get(), node(a), true));
    EXPECT_EQ(boxes,
              std::vector<std::string>{"the password of db named " + a + " has been changed"});
    EXPECT_EQ(prompts->shownChains, (std::vector<std::vector<uint32_t>>{{kRijndael, kTwofish}}));
    EXPECT_EQ(prompts->asked, std::vector<PasswordMode>{PasswordMode::kOpen});
    EXPECT_EQ(listed(1), std::vector<std::string>{a});
    EXPECT_TRUE(recorder.seen.empty());
    uint32_t ids[6] = {};
    // The file now reports one cipher, twofish.
    EXPECT_EQ(store_file_cipher_ids(a.c_str(), ids, 6), 1);
    EXPECT_EQ(ids[0], kTwofish);

    boxes.clear();
    openWith(a, std::string("x7Rq0VvY1dMoR4bB"));
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(listed(0), std::vector<std::string>{a});
    // An open database offers the entry, disabled: its file would be replaced.
    EXPECT_FALSE(rightClickChangePassword(pane.get(), node(a), false));
}

// Each cancel or wrong old password leaves the file byte for byte as it was; only the wrong
// password and the empty one show a box.
TEST_F(DbManagerTest, ChangePasswordRefusalsAndCancelsLeaveTheFileAsItWas) {
    const std::string a = makeDatabase("a.db");
    const std::string plain = makeDatabase("plain.db", false);
    record(0, a);
    record(1, plain);
    makePane();
    const std::string before = fileBytes(a);
    struct Case {
        const char* why;
        std::optional<std::vector<uint32_t>> ciphers;
        std::optional<std::string> old;
        std::optional<std::string> fresh;
        std::vector<std::string> boxes;
    };
    const std::string cannot = "can not change the password of db named " + a;
    const Case cases[] = {
        {"the cipher choice cancelled", std::nullopt, std::nullopt, std::nullopt, {}},
        {"the password cancelled",
         std::vector<uint32_t>{kRijndael},
         std::nullopt,
         std::nullopt,
         {}},
        {"a wrong password",
         std::vector<uint32_t>{kRijndael},
         std::string("not it at all"),
         std::nullopt,
         {cannot + ",because of password error"}},
        {"an empty password",
         std::vector<uint32_t>{kRijndael},
         std::string(),
         std::nullopt,
         {cannot + ",because of password error"}},
        {"the new password cancelled",
         std::vector<uint32_t>{kRijndael},
         std::string(kPassword),
         std::nullopt,
         {}},
    };
    for (const Case& c : cases) {
        boxes.clear();
        prompts->ciphers.push_back(c.ciphers);
        prompts->passwords.push_back(c.old);
        prompts->newPasswords.push_back(c.fresh);
        rightClickChangePassword(pane.get(), node(a), true);
        EXPECT_EQ(boxes, c.boxes) << c.why;
        EXPECT_EQ(fileBytes(a), before) << c.why;
        // Queues are cleared after each case, so answers a case never used do not reach the next
        // one.
        prompts->ciphers.clear();
        prompts->passwords.clear();
        prompts->newPasswords.clear();
    }

    // Open in another program (a lorvex-db run holds the file).
    boxes.clear();
    // A shared lock held on the file stands for another program using it; the change is refused
    // with its own text.
    const int held = ::open(a.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(::flock(held, LOCK_SH), 0);
    prompts->ciphers.push_back(std::vector<uint32_t>{kRijndael});
    prompts->passwords.push_back(std::string(kPassword));
    prompts->newPasswords.push_back(std::string("x7Rq0VvY1dMoR4bB"));
    rightClickChangePassword(pane.get(), node(a), true);
    ::close(held);
    EXPECT_EQ(boxes, std::vector<std::string>{cannot + ",it is open in another program"});
    EXPECT_EQ(fileBytes(a), before);

    // A plain database that stays plain has nothing to change; one that is
    // enciphered asks no old password.
    boxes.clear();
    prompts->asked.clear();
    // An empty chain for a plain file means it stays plain, which is refused.
    prompts->ciphers.push_back(std::vector<uint32_t>{});
    rightClickChangePassword(pane.get(), node(plain), true);
    EXPECT_EQ(boxes, std::vector<std::string>{"can not change the password of db named " + plain +
                                              ",it has no password and stays without one"});
    boxes.clear();
    // Enciphering a plain file asks only the new password, and the file then reports two ciphers.
    prompts->ciphers.push_back(std::vector<uint32_t>{kRijndael, kTwofish});
    prompts->newPasswords.push_back(std::string("x7Rq0VvY1dMoR4bB"));
    rightClickChangePassword(pane.get(), node(plain), true);
    EXPECT_EQ(boxes,
              std::vector<std::string>{"the password of db named " + plain + " has been changed"});
    EXPECT_TRUE(prompts->asked.empty());
    uint32_t ids[6] = {};
    EXPECT_EQ(store_file_cipher_ids(plain.c_str(), ids, 6), 2);
}

}  // namespace
}  // namespace lorvex
