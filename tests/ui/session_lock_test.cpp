// The whole window closing its private databases by itself: when the
// screen locks, when the machine is about to sleep (both heard on a private
// D-Bus bus that this test starts and on which it plays the screen saver and
// the login manager) and after the idle time. Each time every open database
// is closed within a second, listed closed, and nothing of its pictures is
// left in the engine's cache, the picture cache or the picture view; a run
// of adds finishes its entry before the databases close.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVirtualObject>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QTreeWidget>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>

#include "demo_pictures.h"
#include "engine/engine.h"
#include "engine/transfer.h"
#include "shell/picture_cache.h"
#include "shell/quillet_doc.h"
#include "store/store.h"
#include "support/temp_dir.h"
#include "ui/lockwatcher.h"
#include "ui/mainfrm.h"
#include "ui/session.h"
#include "ui/source_ui/control_id.h"
#include "ui/source_ui/source_db_manager.h"
#include "ui/source_ui/source_db_new_2.h"
#include "ui/utils/dockpagebar.h"
#include "ui/utils/entry_runs.h"
#include "ui/utils/msgbox.h"

namespace lorvex {
namespace {

namespace fs = std::filesystem;

constexpr int kPromptly = 1000;  // the databases close within this, in ms
const QString kLoginService = QStringLiteral("org.freedesktop.login1");
const QString kSessionPath = QStringLiteral("/org/freedesktop/login1/session/_31");

bool waitFor(const std::function<bool()>& done, int ms) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 5);
    return done();
}

std::string readmePassword() {
    std::ifstream in(LORVEX_README);
    std::stringstream text;
    text << in.rdbuf();
    std::smatch m;
    const std::string readme = text.str();
    if (!std::regex_search(readme, m, std::regex("password is `([^`]{8,32})`"))) return {};
    return m[1];
}

// The login manager's one method the watcher asks: which session this
// process belongs to. Answered from a thread of its own, since the window
// asks while it starts, blocking its own thread.
class FakeLoginManager : public QDBusVirtualObject {
  public:
    QString introspect(const QString&) const override { return QString(); }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.member() != QLatin1String("GetSessionByPID")) return false;
        connection.send(message.createReply(QVariant::fromValue(QDBusObjectPath(kSessionPath))));
        return true;
    }
};

// A bus of the test's own, with the screen savers' and the login manager's
// names owned by one connection that sends their signals.
class PrivateBus {
  public:
    PrivateBus() {
        const std::string config = dir_.file("bus.conf");
        std::ofstream(config) << "<busconfig><type>session</type>"
                                 "<listen>unix:path="
                              << dir_.file("bus")
                              << "</listen>"
                                 "<policy context=\"default\"><allow send_destination=\"*\"/>"
                                 "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy>"
                                 "</busconfig>";
        daemon_.start(QStringLiteral("dbus-daemon"),
                      {QStringLiteral("--nofork"), QStringLiteral("--print-address"),
                       QStringLiteral("--config-file=") + QString::fromStdString(config)});
        if (!daemon_.waitForStarted(5000)) return;
        for (int i = 0; i < 100 && !daemon_.canReadLine(); ++i) daemon_.waitForReadyRead(100);
        address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
        sender_ = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(address_, QStringLiteral("lock-test-sender")));
        for (const char* name :
             {"org.freedesktop.ScreenSaver", "org.gnome.ScreenSaver", "org.freedesktop.login1"}) {
            sender_->interface()->registerService(QLatin1String(name));
        }
        manager_.moveToThread(&managerThread_);
        managerThread_.start();
        sender_->registerVirtualObject(QStringLiteral("/org/freedesktop/login1"), &manager_);
        // Another program on the bus, owning none of those names.
        stranger_ = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(address_, QStringLiteral("lock-test-stranger")));
    }
    ~PrivateBus() {
        sender_->unregisterObject(QStringLiteral("/org/freedesktop/login1"));
        sender_.reset();
        stranger_.reset();
        QDBusConnection::disconnectFromBus(QStringLiteral("lock-test-sender"));
        QDBusConnection::disconnectFromBus(QStringLiteral("lock-test-stranger"));
        managerThread_.quit();
        managerThread_.wait();
        daemon_.kill();
        daemon_.waitForFinished(5000);
    }
    bool ready() const { return sender_ != nullptr && sender_->isConnected(); }
    const QString& address() const { return address_; }

    void send(const QString& path, const QString& interface, const QString& name,
              const QVariantList& arguments, bool fromStranger = false) {
        QDBusMessage message = QDBusMessage::createSignal(path, interface, name);
        message.setArguments(arguments);
        (fromStranger ? stranger_ : sender_)->send(message);
    }

  private:
    testing::TempDir dir_;
    QProcess daemon_;
    QString address_;
    std::unique_ptr<QDBusConnection> sender_;
    std::unique_ptr<QDBusConnection> stranger_;
    FakeLoginManager manager_;
    QThread managerThread_;
};

class SessionLockTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { bus_ = new PrivateBus; }
    static void TearDownTestSuite() {
        delete bus_;
        bus_ = nullptr;
    }

    void SetUp() override {
        ASSERT_TRUE(bus_->ready()) << "no private D-Bus bus (dbus-daemon)";
        fs::create_directories(fs::path(program.path()) / "_cfg");
        fs::create_directories(fs::path(program.path()) / "_demo");
        demo = program.file("_demo/demo_1.db");
        fs::copy_file(LORVEX_DEMO_DB, demo);
        QSettings().remove(QStringLiteral("Misc_Info"));
        setMessageBoxHook([this](const QString& text) { boxes.push_back(text.toStdString()); });
        password = readmePassword();
        ASSERT_FALSE(password.empty());

        AppSession::Options options;
        options.programDir = program.path();
        options.treeRoot = QString::fromStdString(home.path());
        options.vendorAddress = QStringLiteral("https://vendor.test");
        options.openUrl = [](const QUrl&) {};
        options.lockBusAddress = bus_->address();
        session = std::make_unique<AppSession>(std::move(options));
        session->frame()->resize(900, 650);
        session->frame()->show();
        CDockPageBar* bar = session->frame()->sourceBar();
        for (int p = 0; p < bar->pageCount(); ++p) {
            if (bar->pageTitle(p) == QStringLiteral("DB")) bar->setActivePage(p);
        }
        pane = session->dbManager();
    }
    void TearDown() override {
        session.reset();
        setMessageBoxHook({});
        QSettings().remove(QStringLiteral("Misc_Info"));
    }

    QTreeWidgetItem* node(int groupIndex) const {
        QTreeWidgetItem* g = pane->list()->topLevelItem(groupIndex);
        for (int k = 0; k < g->childCount(); ++k) {
            if (g->child(k)->text(0).toStdString() == demo) return g->child(k);
        }
        return nullptr;
    }

    // Opens the demonstration database through the "DB" page, as the user
    // does, and shows its first picture; then its pictures are in the
    // engine's thumbnail cache, the picture cache and the picture view.
    void openAndShow() {
        QTreeWidgetItem* closed = node(1);
        ASSERT_NE(closed, nullptr);
        QTest::mouseClick(pane->list()->viewport(), Qt::LeftButton, Qt::NoModifier,
                          pane->list()->visualItemRect(closed).center());
        QTimer::singleShot(0, [this] {
            auto* dialog = qobject_cast<CSource_DB_New_2*>(QApplication::activeModalWidget());
            if (dialog == nullptr) return;
            QTest::keyClicks(findControl<QLineEdit>(dialog, CSource_DB_New_2::kIdEditor),
                             QString::fromStdString(password));
            QTest::mouseClick(findControl<QPushButton>(dialog, CSource_DB_New_2::kIdOk),
                              Qt::LeftButton);
        });
        QTest::mouseClick(findControl<QPushButton>(pane, ID_DB_OPEN), Qt::LeftButton);
        ASSERT_TRUE(boxes.empty()) << boxes.front();
        ASSERT_EQ(pane->openCount(), 1);
        ids.clear();
        CQuilletDoc* doc = session->document();
        ASSERT_TRUE(waitFor([&] { return doc->ListCount() == 12; }, 5000));
        for (int p = 0; p < doc->ListCount(); ++p) {
            int32_t slot = -1;
            int32_t item = -1;
            ASSERT_EQ(doc->ItemAt(p, &slot, &item), 0);
            ids.emplace_back(slot, item);
            blob_bytes thumb;
            ASSERT_GT(doc->engine()->engine_get_thumbnail(slot, item, &thumb), 0);
        }
        CThumbView* grid = session->thumbView();
        const QPoint at = grid->visualRect(grid->gridModel()->index(0)).center();
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        QTest::mouseDClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        CQuilletView* view = session->pictureView();
        ASSERT_TRUE(waitFor(
            [&] {
                view->viewport()->repaint();
                return databasePicturesCached() > 0 && !view->lastFrame().isNull();
            },
            10000));
    }

    int databasePicturesCached() {
        int n = 0;
        for (int s = 0; s < PictureCache::kSlots; ++s) {
            const CacheSlot slot = session->document()->picture_cache()->snapshot(s);
            if (slot.valid != 0 && slot.kind == kRefDatabase && !slot.picture.isNull()) ++n;
        }
        return n;
    }

    // Everything the lock must leave: the database closed and listed
    // closed, and nothing of its pictures kept anywhere in the window.
    bool allClosed() {
        if (pane->openCount() != 0 || node(1) == nullptr) return false;
        for (const auto& [slot, item] : ids) {
            if (store_is_open(slot)) return false;
            blob_bytes thumb;
            if (session->document()->engine()->engine_get_thumbnail(slot, item, &thumb) >= 0)
                return false;
        }
        return databasePicturesCached() == 0 && session->pictureView()->lastFrame().isNull() &&
               session->pictureView()->backBuffer().isNull();
    }

    QString statusText() const { return session->frame()->statusText(0); }

    static PrivateBus* bus_;
    testing::TempDir program;
    testing::TempDir home;
    std::string demo;
    std::string password;
    std::unique_ptr<AppSession> session;
    CSource_DB_Manager* pane = nullptr;
    std::vector<std::string> boxes;
    std::vector<std::pair<int32_t, int32_t>> ids;
};

PrivateBus* SessionLockTest::bus_ = nullptr;

TEST_F(SessionLockTest, ScreenLockAndSleepCloseEveryDatabaseWithinASecond) {
    struct Cause {
        const char* what;
        QString path;
        QString interface;
        QString name;
        QVariantList arguments;
    };
    const Cause causes[] = {
        {"screen saver (freedesktop)",
         QStringLiteral("/org/freedesktop/ScreenSaver"),
         QStringLiteral("org.freedesktop.ScreenSaver"),
         QStringLiteral("ActiveChanged"),
         {true}},
        {"screen saver (KDE path)",
         QStringLiteral("/ScreenSaver"),
         QStringLiteral("org.freedesktop.ScreenSaver"),
         QStringLiteral("ActiveChanged"),
         {true}},
        {"screen saver (GNOME)",
         QStringLiteral("/org/gnome/ScreenSaver"),
         QStringLiteral("org.gnome.ScreenSaver"),
         QStringLiteral("ActiveChanged"),
         {true}},
        {"login manager locks this session",
         kSessionPath,
         QStringLiteral("org.freedesktop.login1.Session"),
         QStringLiteral("Lock"),
         {}},
        {"machine about to sleep",
         QStringLiteral("/org/freedesktop/login1"),
         QStringLiteral("org.freedesktop.login1.Manager"),
         QStringLiteral("PrepareForSleep"),
         {true}},
    };
    for (const Cause& c : causes) {
        SCOPED_TRACE(c.what);
        openAndShow();
        bus_->send(c.path, c.interface, c.name, c.arguments);
        EXPECT_TRUE(waitFor([&] { return allClosed(); }, kPromptly));
        EXPECT_TRUE(statusText().startsWith(QStringLiteral("Private databases closed")))
            << statusText().toStdString();
        EXPECT_TRUE(boxes.empty());
        EXPECT_EQ(session->document()->ListCount(), 0);
    }
}

TEST_F(SessionLockTest, OnlyALockThatStartsAndComesFromItsServiceCounts) {
    openAndShow();
    // The screen saver ending, waking up, and a stranger posing as the
    // screen saver or the login manager change nothing.
    bus_->send(QStringLiteral("/org/freedesktop/ScreenSaver"),
               QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("ActiveChanged"),
               {false});
    bus_->send(QStringLiteral("/org/freedesktop/login1"),
               QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"),
               {false});
    bus_->send(QStringLiteral("/org/freedesktop/ScreenSaver"),
               QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("ActiveChanged"),
               {true}, true);
    bus_->send(kSessionPath, QStringLiteral("org.freedesktop.login1.Session"),
               QStringLiteral("Lock"), {}, true);
    // Another session locking is not this one.
    bus_->send(QStringLiteral("/org/freedesktop/login1/session/c9"),
               QStringLiteral("org.freedesktop.login1.Session"), QStringLiteral("Lock"), {});
    EXPECT_FALSE(waitFor([&] { return pane->openCount() == 0; }, 2 * kPromptly));
    EXPECT_GT(databasePicturesCached(), 0);
    EXPECT_FALSE(session->pictureView()->lastFrame().isNull());

    // A database closed by a lock opens again with its password.
    bus_->send(QStringLiteral("/org/gnome/ScreenSaver"), QStringLiteral("org.gnome.ScreenSaver"),
               QStringLiteral("ActiveChanged"), {true});
    ASSERT_TRUE(waitFor([&] { return allClosed(); }, kPromptly));
    openAndShow();
    EXPECT_EQ(pane->openCount(), 1);
}

TEST_F(SessionLockTest, IdleTimeClosesEveryDatabaseAndInputPutsItOff) {
    openAndShow();
    session->lockWatcher()->setIdleTimeout(std::chrono::milliseconds(400));
    // Input to the window keeps it open well past the idle time.
    QElapsedTimer busy;
    busy.start();
    while (busy.elapsed() < 1200) {
        QTest::mouseMove(session->thumbView()->viewport(),
                         QPoint(10 + static_cast<int>(busy.elapsed() % 50), 10));
        QApplication::processEvents(QEventLoop::AllEvents, 100);
        QTest::qWait(100);
    }
    EXPECT_EQ(pane->openCount(), 1);
    EXPECT_TRUE(waitFor([&] { return allClosed(); }, 400 + kPromptly));
    EXPECT_TRUE(statusText().contains(QStringLiteral("idle"))) << statusText().toStdString();
}

TEST_F(SessionLockTest, ARunOfAddsFinishesItsEntryBeforeTheDatabasesClose) {
    openAndShow();
    const int32_t slot = ids.front().first;
    const std::string pictures = home.file("pictures");
    fs::create_directories(pictures);
    std::string error;
    ASSERT_EQ(tools::write_demo_pictures(pictures, &error), 0) << error;
    std::vector<std::string> files;
    for (const tools::DemoPicture& p : tools::demo_picture_list()) {
        files.push_back(pictures + "/" + p.name);
    }

    // A run as the add dialog makes it: between entries it lets the window
    // breathe, and the screen locks in one of those breaths.
    bool stop = false;
    bool openWhenStopped = false;
    std::vector<int32_t> statuses;
    {
        EntryRun run([&] { stop = true; });
        for (size_t k = 0; k < files.size() && !stop; ++k) {
            if (k == 3) {
                bus_->send(QStringLiteral("/org/freedesktop/ScreenSaver"),
                           QStringLiteral("org.freedesktop.ScreenSaver"),
                           QStringLiteral("ActiveChanged"), {true});
                ASSERT_TRUE(waitFor([&] { return stop; }, kPromptly));
                openWhenStopped = store_is_open(slot);
                // The entry in hand when the lock came is finished.
            }
            statuses.push_back(
                engine_add_file(session->document()->engine(), slot, files[k].c_str()).status);
        }
    }
    EXPECT_TRUE(openWhenStopped) << "the databases waited for the run";
    EXPECT_EQ(statuses, std::vector<int32_t>(4, kTransferDone));
    EXPECT_TRUE(waitFor([&] { return allClosed(); }, kPromptly));

    // Every entry that ran is in the database.
    ASSERT_EQ(store_open(demo.c_str(), 30, password.data(), static_cast<int32_t>(password.size())),
              0);
    int32_t count = 0;
    store_free_result(store_query_range(30, 0, 1 << 30, 1000, &count));
    EXPECT_EQ(count, 12 + 4);
    ASSERT_EQ(store_close(30), 0);
}

}  // namespace
}  // namespace lorvex
