// The install rules as a user meets them: `cmake --install` into a prefix
// with spaces gives the program, lorvex-db, the menu entry, the icon, the
// software-centre file and the shared files, each where the desktop looks
// for it; the installed program started with an empty home keeps its files
// in the per-user folders and copies the demonstration database there; and
// `cpack -G DEB` packs exactly the installed files with their dependencies.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "store/store.h"
#include "support/temp_dir.h"

namespace lorvex {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// The process environment, which environment_with copies before applying its changes.
extern "C" char** environ;

// A file that cannot be read yields an empty string, so comparisons see it as "".
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

struct ChildRun {
    int status = -1;     // exit status; -1 when the child did not exit normally
    std::string output;  // standard output and error together
};

// The environment of this process with changes: "NAME=value" replaces or
// adds NAME, "NAME" alone removes it.
std::vector<std::string> environment_with(const std::vector<std::string>& changes) {
    // Keyed by the part before '=', so a later change replaces the earlier entry of the same name.
    // An entry without '=' is keyed by its whole text.
    std::map<std::string, std::string> vars;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        vars[entry.substr(0, entry.find('='))] = entry;
    }
    for (const std::string& change : changes) {
        const size_t eq = change.find('=');
        if (eq == std::string::npos) {
            vars.erase(change);
        } else {
            vars[change.substr(0, eq)] = change;
        }
    }
    std::vector<std::string> out;
    // The result comes out ordered by name, not in the process's own order.
    for (auto& [name, entry] : vars) out.push_back(entry);
    return out;
}

// Starts argv[0] with the environment env, its output into log. The pid.
pid_t start(const std::vector<std::string>& args, const std::vector<std::string>& env,
            const std::string& log) {
    // Local copies supply the mutable char pointers that execve takes; they stay alive through the
    // fork into the child.
    std::vector<std::string> a = args, e = env;
    std::vector<char*> argv, envp;
    for (std::string& s : a) argv.push_back(s.data());
    for (std::string& s : e) envp.push_back(s.data());
    argv.push_back(nullptr);
    envp.push_back(nullptr);
    // A failed fork returns -1 to the caller, which is why the test that starts the program
    // asserts pid > 0.
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // Exit codes 126 (log not opened) and 127 (execve failed) reach wait_status as ordinary
        // exit statuses.
        if (fd < 0) ::_exit(126);
        ::dup2(fd, STDOUT_FILENO);
        ::dup2(fd, STDERR_FILENO);
        // Standard input comes from /dev/null, so a child never waits on the test's terminal.
        const int null = ::open("/dev/null", O_RDONLY);
        if (null >= 0) ::dup2(null, STDIN_FILENO);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    return pid;
}

int wait_status(pid_t pid) {
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid) return -1;
    // A child that ended by a signal gives -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The log lives in a TempDir that is removed when run returns, after its output has been read into
// the result.
ChildRun run(const std::vector<std::string>& args, const std::vector<std::string>& changes = {}) {
    TempDir dir;
    const std::string log = dir.file("output");
    ChildRun result;
    result.status = wait_status(start(args, environment_with(changes), log));
    result.output = read_file(log);
    return result;
}

// Walks PATH the way a shell would, skipping empty entries; true once any folder holds an
// executable of that name.
bool on_path(const std::string& tool) {
    const char* path = std::getenv("PATH");
    std::stringstream folders(path != nullptr ? path : "");
    for (std::string folder; std::getline(folders, folder, ':');) {
        if (!folder.empty() && ::access((folder + "/" + tool).c_str(), X_OK) == 0) return true;
    }
    return false;
}

// Takes the 8 to 32 characters between backticks after "password is" in the README; gives "" when
// no such text is found.
std::string demo_password() {
    const std::string readme = read_file(LORVEX_SOURCE_DIR "/README.md");
    std::smatch m;
    if (!std::regex_search(readme, m, std::regex("password is `([^`]{8,32})`"))) return "";
    return m[1];
}

// Every regular file below root, as paths relative to it.
std::set<std::string> files_below(const std::string& root) {
    std::set<std::string> files;
    // Only regular files count, so empty folders in the prefix do not change the set.
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (entry.is_regular_file()) files.insert(fs::relative(entry.path(), root).string());
    }
    return files;
}

const std::string kId = LORVEX_APP_ID;

// What an installation holds, relative to its prefix.
const std::set<std::string>& installed_files() {
    // Compared exactly against both the prefix and the package contents, so any file added to the
    // installation must also be listed here.
    static const std::set<std::string> files = {
        "bin/lorvex",
        "bin/lorvex-db",
        "share/applications/" + kId + ".desktop",
        "share/icons/hicolor/scalable/apps/" + kId + ".svg",
        "share/metainfo/" + kId + ".metainfo.xml",
        "share/lorvex/demo_1.db",
        "share/lorvex/quillet.pdf",
    };
    return files;
}

// One installation per test program, into a prefix whose path has spaces.
class InstalledTree : public ::testing::Test {
  protected:
    // Installs once for the whole suite and keeps the result; each test's SetUp then fails with
    // the install output if the install failed.
    static void SetUpTestSuite() {
        root_ = new TempDir;
        // Both folders in the prefix path contain spaces, so every install path and program start
        // runs through them.
        prefix_ = root_->file("Program Files/lorvex prefix");
        install_ = run({LORVEX_CMAKE, "--install", LORVEX_BUILD_DIR, "--prefix", prefix_});
    }
    static void TearDownTestSuite() {
        // Deleting the TempDir removes the prefix along with any homes and logs the tests made
        // inside it.
        delete root_;
        root_ = nullptr;
    }
    void SetUp() override { ASSERT_EQ(install_.status, 0) << install_.output; }
    static std::string in_prefix(const std::string& path) { return prefix_ + "/" + path; }

    static TempDir* root_;
    static std::string prefix_;
    static ChildRun install_;
};

TempDir* InstalledTree::root_ = nullptr;
std::string InstalledTree::prefix_;
ChildRun InstalledTree::install_;

TEST_F(InstalledTree, HoldsEveryFileInItsPlace) {
    // Requires exactly these files, with nothing extra.
    EXPECT_EQ(files_below(prefix_), installed_files());
    for (const char* program : {"bin/lorvex", "bin/lorvex-db"}) {
        EXPECT_EQ(::access(in_prefix(program).c_str(), X_OK), 0) << program;
    }
    // The shipped demonstration database must match the built one byte for byte.
    EXPECT_EQ(read_file(in_prefix("share/lorvex/demo_1.db")), read_file(LORVEX_BUILT_DEMO_DB));
    EXPECT_EQ(read_file(in_prefix("share/lorvex/quillet.pdf")).substr(0, 5), "%PDF-");
    for (const std::string& data : {kId + ".desktop", kId + ".svg", kId + ".metainfo.xml"}) {
        // The install log names each file it installs, so each desktop file must appear in it.
        EXPECT_TRUE(contains(install_.output, data)) << "cmake --install names " << data;
    }
}

TEST_F(InstalledTree, MenuEntryAndMetainfoNameEachOtherAndValidate) {
    const std::string desktop = read_file(in_prefix("share/applications/" + kId + ".desktop"));
    // Newlines on both sides make each key match a whole line that is not the file's first line.
    EXPECT_TRUE(contains(desktop, "\nExec=lorvex\n")) << "the installed program's name";
    EXPECT_TRUE(contains(desktop, "\nIcon=" + kId + "\n")) << "the installed icon's name";
    const std::string metainfo = read_file(in_prefix("share/metainfo/" + kId + ".metainfo.xml"));
    EXPECT_TRUE(contains(metainfo, "<id>" + kId + "</id>"));
    EXPECT_TRUE(contains(metainfo, "<launchable type=\"desktop-id\">" + kId + ".desktop<"));
    EXPECT_TRUE(contains(read_file(in_prefix("share/icons/hicolor/scalable/apps/" + kId + ".svg")),
                         "<svg xmlns=\"http://www.w3.org/2000/svg\""));

    // A missing validator fails the test instead of skipping it.
    if (on_path("desktop-file-validate")) {
        ChildRun r = run({"/usr/bin/env", "desktop-file-validate",
                          in_prefix("share/applications/" + kId + ".desktop")});
        EXPECT_EQ(r.status, 0) << r.output;
        // An empty output means the validator raised no warnings.
        EXPECT_EQ(r.output, "") << "no warnings either";
    } else {
        ADD_FAILURE() << "desktop-file-validate is missing: scripts/setup installs it";
    }
    if (on_path("appstreamcli")) {
        ChildRun r = run({"/usr/bin/env", "appstreamcli", "validate", "--no-net",
                          in_prefix("share/metainfo/" + kId + ".metainfo.xml")});
        EXPECT_EQ(r.status, 0) << r.output;
        // Both the W: and E: markers must be absent from appstreamcli's output.
        EXPECT_FALSE(contains(r.output, "W:")) << r.output;
        EXPECT_FALSE(contains(r.output, "E:")) << r.output;
    } else {
        ADD_FAILURE() << "appstreamcli is missing: scripts/setup installs it";
    }
}

TEST_F(InstalledTree, TheToolRunsFromThePrefixAndOpensTheShippedDatabase) {
    ChildRun r = run({in_prefix("bin/lorvex-db"), "--version"});
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output, std::string("lorvex-db ") + LORVEX_VERSION + "\n");

    const std::string password = demo_password();
    ASSERT_FALSE(password.empty()) << "the README names the demonstration password";
    r = run({in_prefix("bin/lorvex-db"), "info", in_prefix("share/lorvex/demo_1.db")},
            {"LORVEX_PASSWORD=" + password, "ASAN_OPTIONS=detect_leaks=0"});
    EXPECT_EQ(r.status, 0) << r.output;
    // The info output must report 12 items in the demonstration database.
    EXPECT_TRUE(contains(r.output, "items:\t12\n")) << r.output;
}

TEST_F(InstalledTree, TheProgramAnswersHelpAndVersionWithoutADisplay) {
    // Names without '=' remove these variables, so the program starts without any display.
    const std::vector<std::string> no_display = {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"};
    ChildRun r = run({in_prefix("bin/lorvex"), "--version"}, no_display);
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output, std::string("lorvex ") + LORVEX_VERSION + "\n");
    r = run({in_prefix("bin/lorvex"), "--help"}, no_display);
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(contains(r.output, "Usage: lorvex [options] [folder]")) << r.output;
    // An unknown option must end with status 2 and the named message, even with the offscreen
    // platform available.
    r = run({in_prefix("bin/lorvex"), "--frobnicate"}, {"QT_QPA_PLATFORM=offscreen"});
    EXPECT_EQ(r.status, 2) << r.output;
    EXPECT_TRUE(contains(r.output, "lorvex: Unknown option 'frobnicate'.")) << r.output;
}

TEST_F(InstalledTree, TheProgramStartedWithAnEmptyHomeKeepsItsFilesInTheUsersFolders) {
    // A fresh, empty home whose path has spaces.
    const std::string home = root_->file("home of a new user");
    fs::create_directories(home);
    const std::string data = home + "/.local/share/Lorvex Soft/Lorvex";
    const std::string cache = home + "/.cache/Lorvex Soft/Lorvex";
    const std::string log = root_->file("program.log");
    const pid_t pid = start(
        {in_prefix("bin/lorvex")},
        environment_with({"HOME=" + home, "QT_QPA_PLATFORM=offscreen", "XDG_DATA_HOME",
                          "XDG_CACHE_HOME", "XDG_CONFIG_HOME", "ASAN_OPTIONS=detect_leaks=0"}),
        log);
    ASSERT_GT(pid, 0);
    // The configuration databases are opened and the copy made before the
    // window shows; the thumbnail cache is the last of them.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Polls every 50 ms, for at most 60 s, until the thumbnail cache appears.
    while (!fs::exists(cache + "/dir_thumb.pdb") && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // Gives the program one more second before the signal.
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    // The desktop's way to end a program: it closes as if the user had
    // closed its window.
    ::kill(pid, SIGTERM);
    // Status 0 after SIGTERM means the program handled the signal and exited on its own.
    EXPECT_EQ(wait_status(pid), 0) << read_file(log);

    EXPECT_TRUE(fs::exists(data + "/proj.pdb")) << read_file(log);
    EXPECT_TRUE(fs::exists(cache + "/dir_thumb.pdb")) << read_file(log);
    EXPECT_EQ(read_file(data + "/demo_1.db"), read_file(in_prefix("share/lorvex/demo_1.db")));
    // Nothing may be written next to the installed binary.
    EXPECT_FALSE(fs::exists(in_prefix("bin/_cfg")));

    // The DB page listed the user's copy at the first run, and the window's
    // place was kept.
    ASSERT_EQ(workspace_open((data + "/proj.pdb").c_str()), 0);
    // Reads the first listed path from the workspace into a 260-byte buffer.
    char listed[260] = {};
    EXPECT_EQ(workspace_get_path(0, listed, sizeof listed), 0);
    EXPECT_EQ(std::string(listed), data + "/demo_1.db");
    EXPECT_EQ(workspace_close(), 0);
    // The window's geometry must have been saved under [Window] in the user's settings file.
    const std::string settings = read_file(home + "/.config/Lorvex Soft/Lorvex.ini");
    EXPECT_TRUE(contains(settings, "[Window]")) << settings;
    EXPECT_TRUE(contains(settings, "geometry=")) << settings;

    // The user's copy opens with the demonstration password.
    ChildRun r = run({in_prefix("bin/lorvex-db"), "verify", data + "/demo_1.db"},
                     {"LORVEX_PASSWORD=" + demo_password(), "ASAN_OPTIONS=detect_leaks=0"});
    EXPECT_EQ(r.status, 0) << r.output;
}

TEST(DebianPackage, HoldsTheInstalledFilesAndDeclaresWhatTheyNeed) {
    TempDir dir;
    // Packs from the build's CPack configuration into a temporary folder.
    ChildRun r = run({LORVEX_CPACK, "-G", "DEB", "--config", LORVEX_BUILD_DIR "/CPackConfig.cmake",
                      "-B", dir.path()});
    ASSERT_EQ(r.status, 0) << r.output;
    std::string package;
    for (const auto& entry : fs::directory_iterator(dir.path())) {
        // Keeps the last .deb file found in that folder.
        if (entry.path().extension() == ".deb") package = entry.path().string();
    }
    ASSERT_FALSE(package.empty()) << r.output;

    r = run({"/usr/bin/env", "dpkg-deb", "-c", package});
    ASSERT_EQ(r.status, 0) << r.output;
    std::set<std::string> listed;
    std::stringstream lines(r.output);
    for (std::string line; std::getline(lines, line);) {
        // Lines from dpkg-deb -c begin with the permission string, and '-' marks a regular file.
        // Adding 6 skips "./usr/" and leaves the path below the prefix.
        if (line.empty() || line[0] != '-') continue;  // regular files only
        const size_t at = line.find("./usr/");
        if (at != std::string::npos) listed.insert(line.substr(at + 6));
    }
    // The package must hold the same files as the installation.
    EXPECT_EQ(listed, installed_files());

    r = run({"/usr/bin/env", "dpkg-deb", "-f", package, "Package", "Depends"});
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(contains(r.output, "Package: lorvex\n")) << r.output;
    for (const char* needed :
         {"qt6-qpa-plugins", "qt6-image-formats-plugins", "libmagickcore-6.q16-6-extra",
          "libqt6widgets6", "libsqlite3-0", "libgcrypt20"}) {
        // Each package must appear somewhere in the Package and Depends output.
        EXPECT_TRUE(contains(r.output, needed)) << needed << " in " << r.output;
    }
}

}  // namespace
}  // namespace lorvex
