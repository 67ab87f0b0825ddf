#include "ui/quillet.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QCommandLineParser>
#include <QDesktopServices>
#include <QDir>
#include <QScreen>
#include <QSettings>
#include <QSocketNotifier>

#include "shell/workspace.h"
#include "ui/mainfrm.h"
#include "ui/session.h"
#include "ui/source_ui/dirtreectrl.h"
#include "ui/utils/msgbox.h"

namespace lorvex {
namespace {

constexpr int kDefaultWidth = 1000;
constexpr int kDefaultHeight = 700;

// The write end is written by the signal handler, the read end watched by
// the event loop (the only safe way out of a handler into Qt).
int g_quitPipe[2] = {-1, -1};

void onQuitSignal(int) {
    const char byte = 1;
    const ssize_t ignored = ::write(g_quitPipe[1], &byte, 1);
    (void)ignored;
}

}  // namespace

ProgramArguments ParseProgramArguments(const QStringList& args, bool strict) {
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Lorvex: browse folders of pictures and keep private ones in encrypted databases."));
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    parser.addPositionalArgument(
        QStringLiteral("folder"),
        QStringLiteral("A folder below your home folder to show at start."),
        QStringLiteral("[folder]"));
    const bool parsed = parser.parse(args);

    ProgramArguments result;
    if (parser.isSet(help) || parser.isSet(QStringLiteral("help-all"))) {
        result.outcome = ProgramArguments::Outcome::kHelp;
        result.text = parser.helpText();
        // The usage line names the program as the user types it, not the
        // path it was started by.
        const QString usage = QStringLiteral("Usage: ");
        const qsizetype from = result.text.indexOf(usage);
        const qsizetype to = result.text.indexOf(QStringLiteral(" [options]"), from);
        if (from >= 0 && to > from) {
            result.text.replace(from + usage.size(), to - from - usage.size(),
                                QStringLiteral("lorvex"));
        }
        return result;
    }
    if (parser.isSet(version)) {
        result.outcome = ProgramArguments::Outcome::kVersion;
        result.text = QStringLiteral("lorvex %1\n").arg(QStringLiteral(LORVEX_VERSION));
        return result;
    }
    const QStringList folders = parser.positionalArguments();
    if (strict && (!parsed || folders.size() > 1)) {
        result.outcome = ProgramArguments::Outcome::kError;
        const QString problem =
            !parsed ? parser.errorText()
                    : QStringLiteral("one folder at most, not %1.").arg(folders.size());
        result.text = QStringLiteral("lorvex: %1\nTry 'lorvex --help'.\n").arg(problem);
        return result;
    }
    if (!folders.isEmpty()) result.folder = folders.first();
    return result;
}

CQuilletApp::CQuilletApp(int& argc, char** argv) : QApplication(argc, argv) {
    setProgramNames();
    // Wayland compositors and docks find the menu entry, and its icon, by
    // this name.
    setDesktopFileName(QStringLiteral(LORVEX_APP_ID));
    watchQuitSignals();
    connect(this, &QCoreApplication::aboutToQuit, this, [this] {
        if (!session_) return;
        saveWindowLayout();
        session_->stopWorkers();
    });
}

CQuilletApp::~CQuilletApp() {
    session_.reset();
}

void CQuilletApp::setProgramNames() {
    QCoreApplication::setOrganizationName(QLatin1String(kOrganisationName));
    QCoreApplication::setApplicationName(QLatin1String(kApplicationName));
    QCoreApplication::setApplicationVersion(QStringLiteral(LORVEX_VERSION));
    QSettings::setDefaultFormat(QSettings::IniFormat);
}

void CQuilletApp::watchQuitSignals() {
    // The desktop ends a session, and `kill` a program, with SIGTERM; a
    // terminal sends SIGINT or SIGHUP. Each closes the window as the user
    // would, so its layout is kept and the databases are closed properly.
    if (::pipe2(g_quitPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    struct sigaction action {};
    action.sa_handler = onQuitSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(signal, &action, nullptr);
    auto* notifier = new QSocketNotifier(g_quitPipe[0], QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, [] {
        char drained[16];
        while (::read(g_quitPipe[0], drained, sizeof drained) > 0) {
        }
        QApplication::closeAllWindows();
        QApplication::quit();
    });
}

QString CQuilletApp::vendorAddress() {
    QSettings settings;
    QString address = settings.value(QStringLiteral("Misc_Info/vendor_address")).toString();
    if (address.isEmpty()) address = QLatin1String(kDefaultVendorAddress);
    while (address.endsWith(QLatin1Char('/'))) address.chop(1);
    return address;
}

bool CQuilletApp::InitInstance(const QString& folder) {
    AppSession::Options options;
    options.programDir = ProgramDirectory();
    options.treeRoot = QDir::homePath();
    options.vendorAddress = vendorAddress();
    options.openUrl = [](const QUrl& url) {
        if (!QDesktopServices::openUrl(url)) {
            showMessageBox(QStringLiteral("No program is set up to open %1.")
                               .arg(url.isLocalFile() ? url.toLocalFile() : url.toString()));
        }
    };
    session_ = std::make_unique<AppSession>(std::move(options));
    CMainFrame* frame = session_->frame();
    if (frame == nullptr) return false;
    if (!frame->restoreLayout(QSettings())) {
        // The default size, on a screen that has room for it.
        QSize size(kDefaultWidth, kDefaultHeight);
        if (const QScreen* screen = frame->screen()) {
            size = size.boundedTo(screen->availableSize() * 0.9);
        }
        frame->resize(size);
    }
    frame->show();
    // A folder named on the command line is selected in the tree, as if
    // the user had picked it; the tree shows only the home folder's.
    if (!folder.isEmpty()) {
        const QString path = QDir(folder).absolutePath();
        if (session_->dirTree()->selectPath(path) == nullptr) {
            frame->setStatusText(
                0,
                QStringLiteral("Not in the folder tree: %1").arg(QDir::toNativeSeparators(path)));
        }
    }
    return true;
}

void CQuilletApp::saveWindowLayout() {
    QSettings settings;
    session_->frame()->saveLayout(&settings);
}

}  // namespace lorvex
