// The application object: the Qt application with the program's names, its
// command line, and the start-up routine that builds the one AppSession
// (document, main window, views) and puts the window back where the user
// left it. At the end (the window closed, or the desktop's SIGTERM, SIGINT
// or SIGHUP) the window's layout is saved and the workers are stopped and
// joined on aboutToQuit, before any widget, the document or a configuration
// database is destroyed. UI thread only.
#pragma once

#include <QApplication>
#include <QString>
#include <QStringList>
#include <memory>

namespace lorvex {

class AppSession;

// What the command line asks for: lorvex [--help] [--version] [folder].
struct ProgramArguments {
    enum class Outcome { kRun, kHelp, kVersion, kError };
    Outcome outcome = Outcome::kRun;
    QString folder;  // kRun: the folder to select at start, or empty
    QString text;    // kHelp, kVersion, kError: what to print
};

// Reads args (the program's name first). Strict: an unknown option or a
// second folder is an error; otherwise such words are passed over, so that
// help and version can be answered before Qt has taken out its own options.
ProgramArguments ParseProgramArguments(const QStringList& args, bool strict);

class CQuilletApp : public QApplication {
  public:
    static constexpr const char* kDefaultVendorAddress = "https://www.lorvex.example";

    CQuilletApp(int& argc, char** argv);
    ~CQuilletApp() override;

    // The organisation, application and version names, which the settings
    // file and the per-user folders are named after. Needs no application
    // object.
    static void setProgramNames();

    // Builds the session and shows the main window, with the geometry and
    // docking layout of the last run when they can be read; false when the
    // window could not be made. A folder below the home folder is selected
    // in the folder tree.
    bool InitInstance(const QString& folder);
    AppSession* session() { return session_.get(); }

    // The vendor's web address: the settings value Misc_Info/vendor_address,
    // or kDefaultVendorAddress.
    static QString vendorAddress();

  private:
    void watchQuitSignals();
    void saveWindowLayout();

    std::unique_ptr<AppSession> session_;
};

}  // namespace lorvex
