// lorvex-make-manual MARKDOWN DEMO_DB OUTPUT_PDF SHOTS_DIR
//
// Makes the user's manual "quillet.pdf": starts the real main window under
// Qt's offscreen platform over a folder of drawn pictures and the
// demonstration database, takes the screenshots the manual names
// (shot-grid.png, shot-picture.png, shot-password.png, shot-database.png;
// also written into SHOTS_DIR), and renders MARKDOWN with them to a PDF through Qt's own text
// engine. The demonstration database's password comes from LORVEX_PASSWORD.
// Everything it touches lives in a temporary folder: the user's settings and
// home are never read or written. Run by the build.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QPageLayout>
#include <QPdfWriter>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFragment>
#include <QTextImageFormat>
#include <QThread>
#include <QTimer>
#include <QTreeWidget>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <string>

#include "demo_pictures.h"
#include "shell/commands.h"
#include "shell/quillet_doc.h"
#include "ui/mainfrm.h"
#include "ui/session.h"
#include "ui/source_ui/control_id.h"
#include "ui/source_ui/dirtreectrl.h"
#include "ui/source_ui/source_db_manager.h"
#include "ui/source_ui/source_db_new_2.h"
#include "ui/thumbview.h"
#include "ui/utils/dockpagebar.h"

namespace lorvex {
namespace {

// The window's size in the screenshots: the program's own default.
constexpr int kWindowWidth = 1000;
constexpr int kWindowHeight = 700;
// Width of a screenshot of the whole window on the page, in the text
// engine's pixels (96 per inch): the text width of an A4 page with 2 cm
// margins, less a little.
constexpr int kShotWidthOnPage = 600;

int fail(const std::string& text) {
    std::fprintf(stderr, "lorvex-make-manual: %s\n", text.c_str());
    return 1;
}

bool waitFor(const std::function<bool()>& done, int ms = 60000) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

// Settles the window: pending layouts, timers and paints are done.
void settle() {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 300) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(10);
    }
}

// The picture the screenshots make current (its name without ".jpg").
constexpr char kShownPicture[] = "lagoon";

// The grid position of the picture labelled label; -1 when there is none.
int rowOf(const ThumbGridModel* grid, const QString& label) {
    for (int row = 0; row < grid->rowCount(); ++row) {
        if (grid->data(grid->index(row), Qt::DisplayRole).toString() == label) return row;
    }
    return -1;
}

// The folder the manual's screenshots browse: a few dozen drawn pictures.
bool makePictures(const QString& folder, std::string* error) {
    if (!QDir().mkpath(folder)) {
        *error = "cannot create " + folder.toStdString();
        return false;
    }
    if (tools::write_demo_pictures(folder.toStdString(), error) != 0) return false;
    static const char* const kNames[] = {"bay",    "cliffs", "dusk",   "estuary", "fjord",
                                         "grove",  "heath",  "inlet",  "jetty",   "kelp",
                                         "lagoon", "marsh",  "nettle", "oasis",   "quarry"};
    int seed = 20;
    for (const char* name : kNames) {
        // The lagoon is the large one the picture view shows.
        const bool large = std::strcmp(name, kShownPicture) == 0;
        const int width = large ? 1200 : 320 + 40 * (seed % 5);
        const int height = large ? 800 : 240 + 30 * (seed % 3);
        if (tools::write_picture(tools::draw_demo_picture(width, height, seed),
                                 (folder + "/" + name + ".jpg").toStdString(), error) != 0) {
            return false;
        }
        ++seed;
    }
    return true;
}

class ManualShots {
  public:
    ManualShots(const QString& root, const QString& demoSource) : root_(root) {
        QDir().mkpath(root + "/program/_cfg");
        QDir().mkpath(root + "/program/_demo");
        QDir().mkpath(root + "/home/Pictures/garden");
        QDir().mkpath(root + "/home/Documents");
        QFile::copy(demoSource, root + "/program/_demo/demo_1.db");
        QFile::setPermissions(root + "/program/_demo/demo_1.db",
                              QFile::ReadOwner | QFile::WriteOwner);
    }

    int take(std::map<QString, QImage>* shots, const QString& shotsDir) {
        std::string error;
        if (!makePictures(root_ + "/home/Pictures/holiday", &error)) return fail(error);

        AppSession::Options options;
        options.programDir = (root_ + "/program").toStdString();
        options.treeRoot = root_ + "/home";
        options.vendorAddress = QStringLiteral("https://www.lorvex.example");
        options.openUrl = [](const QUrl&) {};
        AppSession session(std::move(options));
        CMainFrame* frame = session.frame();
        frame->resize(kWindowWidth, kWindowHeight);
        frame->show();
        settle();

        int finished = 0;
        QObject::connect(session.thumbView(), &CThumbView::loadFinished,
                         [&finished](int run) { finished = run; });
        auto gridDone = [&] { return finished == session.thumbView()->runNumber(); };

        // The folder tree and the grid of a folder, one picture current.
        if (session.dirTree()->selectPath(root_ + "/home/Pictures/holiday") == nullptr) {
            return fail("the folder tree does not show the pictures folder");
        }
        if (!waitFor(gridDone)) return fail("the grid of the pictures folder did not fill");
        CThumbView* grid = session.thumbView();
        const int shown = rowOf(grid->gridModel(), QLatin1String(kShownPicture) + ".jpg");
        if (shown < 0) return fail("the grid does not show the large picture");
        grid->setCurrentIndex(grid->gridModel()->index(shown));
        settle();
        (*shots)[QStringLiteral("shot-grid.png")] = frame->grab().toImage();

        // The picture view, once the preloader has decoded the picture.
        session.openPictureView();
        auto pictureReady = [&] {
            const bool ready = session.acquireCurrent() != nullptr;
            session.releaseCurrent();
            return ready;
        };
        if (!waitFor(pictureReady)) return fail("the picture view got no picture");
        session.pictureView()->viewport()->repaint();
        frame->runCommand(ID_ZOOM_FIT_IMAGE);
        session.pictureView()->viewport()->update();
        settle();
        (*shots)[QStringLiteral("shot-picture.png")] = frame->grab().toImage();
        session.returnToThumbnails();
        settle();

        // The "DB" page lists the demonstration database at the first run;
        // it is opened there with its password, as a user would.
        const char* password = std::getenv("LORVEX_PASSWORD");
        if (password == nullptr) return fail("LORVEX_PASSWORD is not set");
        CDockPageBar* sources = frame->sourceBar();
        for (int page = 0; page < sources->pageCount(); ++page) {
            if (sources->pageTitle(page) == QLatin1String("DB")) sources->setActivePage(page);
        }
        settle();
        CSource_DB_Manager* pane = session.dbManager();
        QTreeWidgetItem* closed = pane->list()->topLevelItem(1);
        QTreeWidgetItem* demo =
            closed != nullptr && closed->childCount() > 0 ? closed->child(0) : nullptr;
        if (demo == nullptr) return fail("the DB page does not list the demonstration database");
        QTest::mouseClick(pane->list()->viewport(), Qt::LeftButton, Qt::NoModifier,
                          pane->list()->visualItemRect(demo).center());
        QTimer typing;
        typing.setInterval(20);
        QObject::connect(&typing, &QTimer::timeout, [&] {
            auto* dialog = qobject_cast<CSource_DB_New_2*>(QApplication::activeModalWidget());
            if (dialog == nullptr || !dialog->isVisible()) return;
            typing.stop();
            auto* editor = findControl<QLineEdit>(dialog, CSource_DB_New_2::kIdEditor);
            auto* ok = findControl<QPushButton>(dialog, CSource_DB_New_2::kIdOk);
            if (editor == nullptr || ok == nullptr) {
                dialog->reject();
                return;
            }
            editor->setText(QString::fromUtf8(password));
            settle();
            (*shots)[QStringLiteral("shot-password.png")] = dialog->grab().toImage();
            ok->click();
        });
        typing.start();
        auto* open = findControl<QPushButton>(pane, ID_DB_OPEN);
        if (open == nullptr) return fail("the DB page has no Open button");
        open->click();
        if (!waitFor(gridDone) || session.document()->SourceMode() != kSourceDatabase ||
            grid->gridModel()->rowCount() == 0) {
            return fail("the demonstration database did not open into the grid");
        }
        const int harbour = rowOf(grid->gridModel(), QStringLiteral("harbour.jpg"));
        grid->setCurrentIndex(grid->gridModel()->index(std::max(harbour, 0)));
        settle();
        (*shots)[QStringLiteral("shot-database.png")] = frame->grab().toImage();

        session.stopWorkers();

        for (const auto& [name, image] : *shots) {
            if (!image.save(shotsDir + "/" + name)) {
                return fail("cannot write " + (shotsDir + "/" + name).toStdString());
            }
        }
        return 0;
    }

  private:
    QString root_;
};

// The manual's text; its pictures are the screenshots. (Printing lays out a
// copy of the document, which asks its original for every picture, so the
// pictures are answered here rather than added as resources.)
class ManualDocument : public QTextDocument {
  public:
    explicit ManualDocument(const std::map<QString, QImage>* shots) : shots_(shots) {}

  protected:
    QVariant loadResource(int type, const QUrl& name) override {
        if (type == QTextDocument::ImageResource) {
            auto shot = shots_->find(name.toString());
            if (shot != shots_->end()) return shot->second;
        }
        return QTextDocument::loadResource(type, name);
    }

  private:
    const std::map<QString, QImage>* shots_;
};

// Renders markdown with the screenshots to a PDF at output. Every picture
// the text names must be one of the shots.
int render(const QString& markdown, const std::map<QString, QImage>& shots, const QString& output) {
    ManualDocument document(&shots);
    QFont font(QStringLiteral("Sans Serif"));
    font.setPointSizeF(10);
    document.setDefaultFont(font);
    document.setMarkdown(markdown, QTextDocument::MarkdownDialectGitHub);

    // Screenshots are scaled to the text width; every named picture exists.
    std::set<QString> named;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.charFormat().isImageFormat()) continue;
            QTextImageFormat image = fragment.charFormat().toImageFormat();
            auto shot = shots.find(image.name());
            if (shot == shots.end()) {
                return fail("the manual names a picture the window did not give: " +
                            image.name().toStdString());
            }
            named.insert(image.name());
            // Every shot at the same scale: the window fills the text's
            // width, a dialog takes its share of it.
            const QImage& picture = shot->second;
            const double width =
                static_cast<double>(kShotWidthOnPage) * picture.width() / kWindowWidth;
            image.setWidth(width);
            image.setHeight(width * picture.height() / picture.width());
            QTextCursor cursor(&document);
            cursor.setPosition(fragment.position());
            cursor.setPosition(fragment.position() + fragment.length(), QTextCursor::KeepAnchor);
            cursor.setCharFormat(image);
        }
    }
    for (const auto& [name, image] : shots) {
        if (named.count(name) == 0) {
            return fail("the manual does not show the screenshot " + name.toStdString());
        }
    }

    QPdfWriter writer(output);
    writer.setTitle(QStringLiteral("Lorvex user's manual"));
    writer.setCreator(QStringLiteral("Lorvex ") + QStringLiteral(LORVEX_VERSION));
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setResolution(300);
    // With no page size of its own the document is paginated for the
    // writer, with page numbers at the foot of every page.
    document.print(&writer);
    return QFile(output).size() > 0 ? 0 : fail("cannot write " + output.toStdString());
}

}  // namespace
}  // namespace lorvex

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: lorvex-make-manual MARKDOWN DEMO_DB OUTPUT_PDF SHOTS_DIR\n");
        return 2;
    }
    QTemporaryDir root;
    if (!root.isValid()) return lorvex::fail("cannot make a temporary folder");
    // The window reads and writes the user's settings and home: both go to
    // the temporary folder, before Qt looks at either.
    const QByteArray home = (root.path() + "/home").toLocal8Bit();
    setenv("HOME", home.constData(), 1);
    setenv("XDG_CONFIG_HOME", (root.path() + "/config").toLocal8Bit().constData(), 1);
    setenv("XDG_DATA_HOME", (root.path() + "/data").toLocal8Bit().constData(), 1);
    setenv("XDG_CACHE_HOME", (root.path() + "/cache").toLocal8Bit().constData(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QSettings::setDefaultFormat(QSettings::IniFormat);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, root.path() + "/settings");

    QApplication app(argc, argv);
    QApplication::setOrganizationName(QLatin1String(lorvex::kOrganisationName));
    QApplication::setApplicationName(QLatin1String(lorvex::kApplicationName));

    QFile markdown(QString::fromLocal8Bit(argv[1]));
    if (!markdown.open(QIODevice::ReadOnly))
        return lorvex::fail("cannot read " + std::string(argv[1]));
    const QString text = QString::fromUtf8(markdown.readAll());
    const QString shotsDir = QString::fromLocal8Bit(argv[4]);
    if (!QDir().mkpath(shotsDir)) return lorvex::fail("cannot create " + std::string(argv[4]));

    std::map<QString, QImage> shots;
    {
        lorvex::ManualShots window(root.path(), QString::fromLocal8Bit(argv[2]));
        if (window.take(&shots, shotsDir) != 0) return 1;
    }
    return lorvex::render(text, shots, QString::fromLocal8Bit(argv[3]));
}
