/*
 * Tests how the workspace chooses where its files live and how it opens its two configuration
 * databases. A program folder with a _cfg folder beside it is portable and keeps everything there.
 * Otherwise the list goes under XDG_DATA_HOME, the thumbnail cache goes under XDG_CACHE_HOME, and
 * the first run copies the demonstration database in from the shared folder. ScopedEnv points
 * those variables into a temporary folder, InstalledTree builds an installed tree, and run_as_user
 * forks so that read-only folders can be tried as an unprivileged user. The open databases are
 * read through free functions such as workspace_get_current and thumbcache_handle, which answer -1
 * or null after CloseConfigDatabases.
 */
#include "shell/workspace.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "store/store.h"
#include "support/temp_dir.h"

namespace lorvex {
namespace {

namespace fs = std::filesystem;

// stat follows links, so a link whose target is gone counts as absent.
bool exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

mode_t mode_of(const std::string& path) {
    struct stat st {};
    // Keeps the permission bits together with the setuid, setgid and sticky bits; when stat fails
    // the result is 0, so a missing path compares as mode 0.
    return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// Returns all of the bytes, so before and after copies can be compared exactly; a file that cannot
// be opened reads as empty.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

bool contains(const std::vector<std::string>& texts, const std::string& part) {
    for (const std::string& text : texts) {
        if (text.find(part) != std::string::npos) return true;
    }
    return false;
}

// Every text is followed by a newline, so "a" and "b" give "a\nb\n"; the expected strings further
// down end in a newline for this reason.
std::string joined(const std::vector<std::string>& texts) {
    std::string all;
    for (const std::string& text : texts) all += text + "\n";
    return all;
}

// Sets an environment variable for one scope.
class ScopedEnv {
  public:
    // had_ tells an unset variable from one set to an empty value, so the destructor can restore
    // either one. Only the name pointer is kept, so the name must outlive the object, as the
    // string literals used here do.
    ScopedEnv(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        had_ = std::getenv(name) != nullptr;
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv() {
        if (had_) {
            ::setenv(name_, old_.c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }

  private:
    const char* name_;
    std::string old_;
    bool had_ = false;
};

// An installed tree <root>/prefix/{bin,share/lorvex} with a demonstration
// database, and per-user folders below <root>/home that do not exist yet.
class InstalledTree {
  public:
    // The two ScopedEnv members are declared after dir_, so dir_ exists when they build their
    // paths, and the variables are restored before the folder is removed.
    InstalledTree()
        : data_env_("XDG_DATA_HOME", dir_.file("home/data")),
          cache_env_("XDG_CACHE_HOME", dir_.file("home/cache")) {
        fs::create_directories(program());
        // The demonstration file is this header, a zero byte, and then filler bytes up to 200000
        // bytes, so a copy can be compared byte for byte.
        std::string demo = "QVDB_1116_Ver01";
        demo.push_back('\0');
        for (int k = 0; demo.size() < 200000; ++k) demo.push_back(static_cast<char>(k * 7));
        dir_.write("prefix/share/lorvex/demo_1.db", demo);
    }
    std::string program() const { return dir_.file("prefix/bin"); }
    std::string shipped_demo() const { return dir_.file("prefix/share/lorvex/demo_1.db"); }
    // These folders lie below the redirected XDG folders and are not created by the tree; the
    // tests check what the workspace makes there.
    std::string data() const { return dir_.file("home/data/Lorvex Soft/Lorvex"); }
    std::string cache() const { return dir_.file("home/cache/Lorvex Soft/Lorvex"); }
    const testing::TempDir& dir() const { return dir_; }

  private:
    testing::TempDir dir_;
    ScopedEnv data_env_;
    ScopedEnv cache_env_;
};

constexpr uid_t kNobody = 65534;

// Runs body in a child process, as the user "nobody" when the tests run as
// root (so that permissions bind), and returns what body returned.
std::string run_as_user(const std::function<std::string()>& body) {
    int out[2];
    // A failed pipe is returned as text, and the caller's exact comparison then fails with that
    // text.
    if (::pipe(out) != 0) return "pipe failed";
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(out[0]);
        // The groups and the group id are dropped first, because after setuid the process could no
        // longer change them; any failure exits with 126, which the parent reports as "child
        // failed".
        if (::geteuid() == 0 &&
            (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) {
            ::_exit(126);
        }
        // _exit skips the exit handlers and flushing that the child inherited from the test
        // process; only the bytes written to the pipe come back.
        const std::string result = body();
        ssize_t ignored = ::write(out[1], result.data(), result.size());
        (void)ignored;
        ::_exit(0);
    }
    ::close(out[1]);
    std::string result;
    char buffer[4096];
    // The pipe is read to the end before waitpid, so that a long result cannot leave the child
    // blocked on a full pipe.
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) result.append(buffer, n);
    ::close(out[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "child failed";
    return result;
}

TEST(ProgramDirectory, IsTheFolderOfTheRunningExecutable) {
    char exe[4096] = {};
    // The buffer starts zeroed and readlink may fill at most size minus one bytes, so the path is
    // always terminated.
    ASSERT_GT(::readlink("/proc/self/exe", exe, sizeof(exe) - 1), 0);
    const std::string expected = std::string(exe).substr(0, std::string(exe).rfind('/'));
    EXPECT_EQ(ProgramDirectory(), expected);
    // ConfigFolder adds "/_cfg" to the folder it is given.
    EXPECT_EQ(ConfigFolder("/opt/lorvex"), "/opt/lorvex/_cfg");
}

TEST(DirectoryOf, CutsAtTheLastSeparator) {
    struct Case {
        const char* path;
        const char* directory;
        const char* why;
    };
    const Case cases[] = {
        {"/usr/bin/lorvex", "/usr/bin", "the slash is not part of the directory"},
        {"C:\\Tools\\lorvex.exe", "C:\\Tools", "nor is a backslash"},
        {"C:lorvex.exe", "C:", "a colon stays with the directory"},
        {"/lorvex", "", "a program at the root"},
        {"lorvex", "", "no separator at all"},
        {"/a:b/c", "/a:b", "the last separator wins"},
    };
    // In "/a:b/c" the last separator is the slash after b, so the colon stays inside the directory
    // "/a:b".
    for (const Case& c : cases) EXPECT_EQ(DirectoryOf(c.path), c.directory) << c.why;
}

TEST(WorkspaceLayout, PortableBesideAConfigFolderInstalledOtherwise) {
    testing::TempDir dir;
    ScopedEnv data("XDG_DATA_HOME", dir.file("xdg data"));
    ScopedEnv cache("XDG_CACHE_HOME", dir.file("xdg cache"));
    fs::create_directories(dir.file("portable/_cfg"));
    fs::create_directories(dir.file("linked/bin"));
    // A link named _cfg that points at a real folder.
    fs::create_directory_symlink(dir.file("portable/_cfg"), dir.file("linked/bin/_cfg"));
    // A plain file placed where _cfg would be.
    dir.write("plainfile/bin/_cfg", "not a folder");
    fs::create_directories(dir.file("installed/bin"));

    struct Case {
        std::string program;
        bool portable;
        const char* why;
    };
    const Case cases[] = {
        {dir.file("portable"), true, "a build tree or a copied folder"},
        {dir.file("linked/bin"), true, "a link to a folder is a folder"},
        {dir.file("plainfile/bin"), false, "a file named _cfg is no configuration folder"},
        {dir.file("installed/bin"), false, "nothing beside the program"},
    };
    for (const Case& c : cases) {
        const WorkspaceLayout layout = ChooseWorkspaceLayout(c.program);
        EXPECT_EQ(layout.portable, c.portable) << c.why;
        if (c.portable) {
            EXPECT_EQ(layout.workspace_list(), c.program + "/_cfg/proj.pdb") << c.why;
            EXPECT_EQ(layout.thumbnail_cache(), c.program + "/_cfg/dir_thumb.pdb") << c.why;
            EXPECT_EQ(layout.demo_source, c.program + "/_demo/demo_1.db") << c.why;
            EXPECT_EQ(layout.demo_database, layout.demo_source) << "used in place: " << c.why;
            EXPECT_EQ(layout.manual, c.program + "/quillet.pdf") << c.why;
        } else {
            // For installed/bin, DirectoryOf gives installed, so the shared files come from
            // installed/share/lorvex.
            const std::string shared = DirectoryOf(c.program) + "/share/lorvex";
            EXPECT_EQ(layout.workspace_list(), dir.file("xdg data/Lorvex Soft/Lorvex/proj.pdb"))
                << c.why;
            EXPECT_EQ(layout.thumbnail_cache(),
                      dir.file("xdg cache/Lorvex Soft/Lorvex/dir_thumb.pdb"))
                << c.why;
            EXPECT_EQ(layout.demo_source, shared + "/demo_1.db") << c.why;
            EXPECT_EQ(layout.demo_database, dir.file("xdg data/Lorvex Soft/Lorvex/demo_1.db"))
                << c.why;
            EXPECT_EQ(layout.manual, shared + "/quillet.pdf") << c.why;
        }
    }
    // Choosing a layout only computes paths: the XDG folder, whose name has a space in it, is
    // still missing afterwards.
    EXPECT_FALSE(exists(dir.file("xdg data"))) << "choosing creates nothing";
}

TEST(Workspace, StartsWithTheThumbnailsShownAndNoClientRectangle) {
    Workspace workspace("/nowhere");
    EXPECT_FALSE(workspace.pictureShown());
    EXPECT_FALSE(workspace.thumbnailsStale());
    const PictureRect& rect = workspace.picture_client_rect();
    EXPECT_EQ(rect.left, 0);
    EXPECT_EQ(rect.top, 0);
    EXPECT_EQ(rect.right, 0);
    EXPECT_EQ(rect.bottom, 0);
    workspace.set_thumbnailsStale(true);
    EXPECT_TRUE(workspace.thumbnailsStale());
    workspace.set_picture_client_rect({0, 0, 800, 600});
    EXPECT_EQ(workspace.picture_client_rect().width(), 800);
    EXPECT_EQ(workspace.picture_client_rect().height(), 600);
}

TEST(Workspace, AFirstStartWithAnEmptyConfigFolderCreatesBothDatabases) {
    testing::TempDir dir;
    ASSERT_EQ(::mkdir(dir.file("_cfg").c_str(), 0700), 0);
    {
        // The workspace lives in a block, so the second Workspace opens the files that the first
        // one left behind.
        Workspace workspace(dir.path());
        workspace.OpenConfigDatabases();
        EXPECT_TRUE(exists(dir.file("_cfg/proj.pdb")));
        EXPECT_TRUE(exists(dir.file("_cfg/dir_thumb.pdb")));
        EXPECT_EQ(workspace_get_current(), 0);
        EXPECT_NE(thumbcache_handle(), nullptr);
        // Opening a second time changes nothing that the checks can see.
        workspace.OpenConfigDatabases();  // once only
        EXPECT_EQ(workspace_get_current(), 0);
        workspace.CloseConfigDatabases();
        // Closing turns the list index back to -1 and the thumbnail handle back to null.
        EXPECT_EQ(workspace_get_current(), -1);
        EXPECT_EQ(thumbcache_handle(), nullptr);
    }
    // The next start opens what the first one made.
    Workspace again(dir.path());
    again.OpenConfigDatabases();
    EXPECT_EQ(workspace_get_current(), 0);
    EXPECT_EQ(workspace_free_index(), 0);
}

TEST(Workspace, AWorkspaceListOfAnotherVersionIsNotOpenedNorChanged) {
    testing::TempDir dir;
    ASSERT_EQ(::mkdir(dir.file("_cfg").c_str(), 0700), 0);
    {
        Workspace first(dir.path());
        first.OpenConfigDatabases();
        ASSERT_EQ(workspace_get_current(), 0);
        EXPECT_TRUE(first.problems().empty()) << joined(first.problems());
    }
    {
        // Another program's list: the same file, another version number.
        sqlite3* db = nullptr;
        // sql_header_vfs is passed to open the list in the same way the workspace does.
        ASSERT_EQ(sqlite3_open_v2(dir.file("_cfg/proj.pdb").c_str(), &db, SQLITE_OPEN_READWRITE,
                                  sql_header_vfs()),
                  SQLITE_OK);
        // This changes a stored number so that the list reads as a list of another version.
        EXPECT_EQ(sqlite3_exec(db, "update r set r2 = 268439553 where r1 = 2097137", nullptr,
                               nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(db);
    }
    const std::string before = read_file(dir.file("_cfg/proj.pdb"));
    {
        Workspace workspace(dir.path());
        workspace.OpenConfigDatabases();
        EXPECT_EQ(workspace_get_current(), -1);
        EXPECT_EQ(workspace_free_index(), -1);
        // 5 is the length of "/x.db"; adding is refused while no list is open.
        EXPECT_EQ(workspace_add_path(0, "/x.db", 5), -1);
        // The thumbnail cache beside it opens all the same.
        EXPECT_NE(thumbcache_handle(), nullptr);
        ASSERT_EQ(workspace.problems().size(), 1u) << joined(workspace.problems());
        // Exactly one problem, with its full text, is reported for the list; the thumbnail cache
        // adds none.
        EXPECT_EQ(workspace.problems()[0],
                  "Lorvex could not open the list of private databases \"" +
                      dir.file("_cfg/proj.pdb") +
                      "\"; it is left as it is, and databases added now are not remembered.");
    }
    // Refusing the list leaves its bytes unchanged.
    EXPECT_EQ(read_file(dir.file("_cfg/proj.pdb")), before);
}

TEST(Workspace, InstalledFirstRunMakesPrivateFoldersAndCopiesTheDemonstrationDatabase) {
    InstalledTree tree;
    const std::string copy = tree.data() + "/demo_1.db";
    {
        Workspace workspace(tree.program());
        ASSERT_FALSE(workspace.layout().portable);
        EXPECT_EQ(workspace.demo_database(), copy);
        workspace.OpenConfigDatabases();
        EXPECT_TRUE(workspace.problems().empty()) << joined(workspace.problems());
        EXPECT_EQ(workspace_get_current(), 0);
        EXPECT_EQ(workspace_free_index(), 0);
        EXPECT_NE(thumbcache_handle(), nullptr);
    }
    EXPECT_TRUE(exists(tree.data() + "/proj.pdb"));
    EXPECT_TRUE(exists(tree.cache() + "/dir_thumb.pdb"));
    EXPECT_EQ(read_file(copy), read_file(tree.shipped_demo()));
    // The copy is 0600 even though it is made from a shipped file.
    EXPECT_EQ(mode_of(copy), 0600u) << "the user's own, writable copy";
    // No ".part" file is left next to the finished copy.
    EXPECT_FALSE(exists(copy + ".part"));
    for (const std::string& folder :
         {tree.data(), tree.cache(), DirectoryOf(tree.data()), DirectoryOf(tree.cache())}) {
        // Both of the private folders and the folders above them are made 0700.
        EXPECT_EQ(mode_of(folder), 0700u) << folder;
    }
    EXPECT_FALSE(exists(tree.program() + "/_cfg")) << "the program's folder is left alone";
    EXPECT_FALSE(exists(tree.dir().file("prefix/share/lorvex/proj.pdb")));

    // The user's copy is theirs from now on: the next start neither
    // replaces a changed copy nor brings back a deleted one.
    std::ofstream(copy, std::ios::binary | std::ios::app) << "changed by the user";
    const std::string changed = read_file(copy);
    {
        Workspace workspace(tree.program());
        workspace.OpenConfigDatabases();
        EXPECT_TRUE(workspace.problems().empty()) << joined(workspace.problems());
    }
    EXPECT_EQ(read_file(copy), changed);
    fs::remove(copy);
    {
        Workspace workspace(tree.program());
        workspace.OpenConfigDatabases();
        EXPECT_TRUE(workspace.problems().empty()) << joined(workspace.problems());
    }
    // A copy the user deleted is not brought back on a later start.
    EXPECT_FALSE(exists(copy));
}

TEST(Workspace, AFreshListKeepsACopyOfTheDemonstrationDatabaseTheUserAlreadyHas) {
    InstalledTree tree;
    const std::string copy = tree.data() + "/demo_1.db";
    fs::create_directories(tree.data());
    std::ofstream(copy, std::ios::binary) << "the user's own database";
    Workspace workspace(tree.program());
    workspace.OpenConfigDatabases();
    EXPECT_TRUE(workspace.problems().empty()) << joined(workspace.problems());
    // The first start with a new list does not overwrite an existing copy.
    EXPECT_EQ(read_file(copy), "the user's own database");
}

TEST(Workspace, InstalledRunsWithoutWhatItCannotMakeAndSaysWhat) {
    struct Case {
        bool data_blocked;
        bool cache_blocked;
        bool demo_shipped;
        std::vector<std::string> said;
        const char* why;
    };
    const Case cases[] = {
        {true,
         false,
         true,
         {"could not create its data folder", "Not a directory",
          "The list of private databases is not kept."},
         "the data folder would lie below a file"},
        {false,
         true,
         true,
         {"could not create its cache folder", "Not a directory",
          "Folder thumbnails are made again at every visit."},
         "the cache folder would lie below a file"},
        {false,
         false,
         false,
         {"could not copy the demonstration database", "No such file or directory"},
         "a program installed without its shared files"},
    };
    for (const Case& c : cases) {
        InstalledTree tree;
        // Declared after tree, so these variables are restored first and the tree's own ScopedEnv
        // restores the earlier values after them.
        std::unique_ptr<ScopedEnv> data, cache;
        if (c.data_blocked) {
            // A file called blocker makes creating a folder below it fail with "Not a directory".
            tree.dir().write("home/blocker", "a file");
            data = std::make_unique<ScopedEnv>("XDG_DATA_HOME", tree.dir().file("home/blocker/d"));
        }
        if (c.cache_blocked) {
            tree.dir().write("home/blocker", "a file");
            cache =
                std::make_unique<ScopedEnv>("XDG_CACHE_HOME", tree.dir().file("home/blocker/c"));
        }
        // Without the shipped file the copy fails with "No such file or directory".
        if (!c.demo_shipped) fs::remove(tree.shipped_demo());

        Workspace workspace(tree.program());
        workspace.OpenConfigDatabases();
        // Each case gives exactly one problem, and its text holds every part listed in said.
        ASSERT_EQ(workspace.problems().size(), 1u) << c.why << "\n" << joined(workspace.problems());
        for (const std::string& part : c.said) {
            EXPECT_TRUE(contains(workspace.problems(), part))
                << c.why << ": " << part << " in " << joined(workspace.problems());
        }
        // What could be made works.
        EXPECT_EQ(workspace_get_current(), c.data_blocked ? -1 : 0) << c.why;
        EXPECT_EQ(thumbcache_handle() != nullptr, !c.cache_blocked) << c.why;
        EXPECT_FALSE(exists(tree.data() + "/demo_1.db.part")) << c.why;
        if (!c.demo_shipped) {
            EXPECT_FALSE(exists(tree.data() + "/demo_1.db")) << c.why;
        }
        // The databases are reached through free functions, so they are closed before the next
        // case.
        workspace.CloseConfigDatabases();
    }
}

TEST(Workspace, AReadOnlyConfigFolderIsReadAndSaidToBeReadOnly) {
    testing::TempDir dir;
    const std::string cfg = dir.file("with list/_cfg");
    const std::string empty_cfg = dir.file("empty/_cfg");
    fs::create_directories(cfg);
    fs::create_directories(empty_cfg);
    {
        Workspace first(dir.file("with list"));
        first.OpenConfigDatabases();
        // 14 is the length of "/pictures/a.db"; this is slot 0 of the list.
        ASSERT_EQ(workspace_add_path(0, "/pictures/a.db", 14), 0);
    }
    const std::string before = read_file(cfg + "/proj.pdb");
    // Readable by everyone, writable by no one but root.
    for (const std::string& folder : {dir.path(), dir.file("with list"), dir.file("empty")}) {
        ::chmod(folder.c_str(), 0755);
    }
    // With folders at 0555 and files at 0444, only root can write there, and run_as_user does not
    // run the body as root.
    for (const std::string& folder : {cfg, empty_cfg}) ::chmod(folder.c_str(), 0555);
    for (const char* name : {"/proj.pdb", "/dir_thumb.pdb"}) ::chmod((cfg + name).c_str(), 0444);

    const std::string said = run_as_user([&] {
        Workspace workspace(dir.file("with list"));
        workspace.OpenConfigDatabases();
        char path[260] = {};
        // The path is read back into a 260-byte buffer; a negative result shows as "(unreadable)".
        const int read_back = workspace_get_path(0, path, sizeof path);
        return std::string(read_back >= 0 ? path : "(unreadable)") + "\n" +
               joined(workspace.problems());
    });
    // The list can still be read, and a single message says that changes will not be kept.
    EXPECT_EQ(said, "/pictures/a.db\nThe folder \"" + cfg +
                        "\" cannot be written to: databases added to or removed from the list "
                        "and new folder thumbnails are not kept.\n");
    EXPECT_EQ(read_file(cfg + "/proj.pdb"), before);

    // A read-only folder with no databases in it: neither database can be created.
    const std::string said_empty = run_as_user([&] {
        Workspace workspace(dir.file("empty"));
        workspace.OpenConfigDatabases();
        return joined(workspace.problems());
    });
    EXPECT_NE(said_empty.find("could not open the list of private databases \"" + empty_cfg +
                              "/proj.pdb\""),
              std::string::npos)
        << said_empty;
    EXPECT_NE(said_empty.find("could not open the folder thumbnail cache"), std::string::npos)
        << said_empty;
    // The failed opens leave nothing in the folder.
    EXPECT_TRUE(fs::is_empty(empty_cfg));
}

}  // namespace
}  // namespace lorvex
