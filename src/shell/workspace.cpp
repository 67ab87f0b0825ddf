// Choosing the layout and opening the configuration databases.
//
// The choice is made once, from the file system as it is at start: a "_cfg"
// folder beside the program means portable (everything in place, nothing
// created but the two databases inside "_cfg"); anything else means an
// installed copy whose program folder the user cannot write to, so the
// per-user folders of the XDG base directories take the user's files.
//
// Nothing here ever replaces or rewrites a file it did not make in this run:
// a known-database list of another version, a read-only folder or an existing
// copy of the demonstration database are left as they are, and the user is
// told through problems() what could not be done.
#include "shell/workspace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QStandardPaths>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <utility>

#include "store/store.h"

#ifndef LORVEX_DATA_FROM_PROGRAM
#define LORVEX_DATA_FROM_PROGRAM "../share/lorvex"
#endif

namespace lorvex {

namespace {

constexpr size_t kMaxProgramPath = 259;
constexpr const char* kDemoName = "demo_1.db";
constexpr const char* kManualName = "quillet.pdf";

bool is_folder(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

std::string in_quotes(const std::string& path) {
    return "\"" + path + "\"";
}

// The per-user folder below an XDG base folder; empty when Qt knows none.
std::string user_folder(QStandardPaths::StandardLocation base) {
    const QString root = QStandardPaths::writableLocation(base);
    if (root.isEmpty()) return std::string();
    return root.toStdString() + "/" + kOrganisationName + "/" + kApplicationName;
}

// Creates path and every missing folder above it with mode 0700 (the files
// inside are private). 0, or -1 with errno set.
int make_private_folders(const std::string& path) {
    if (path.empty() || path[0] != '/') {
        errno = ENOENT;
        return -1;
    }
    size_t at = 1;
    while (at <= path.size()) {
        size_t slash = path.find('/', at);
        if (slash == std::string::npos) slash = path.size();
        const std::string prefix = path.substr(0, slash);
        if (slash > at && ::mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) return -1;
        at = slash + 1;
    }
    if (!is_folder(path)) {
        errno = ENOTDIR;
        return -1;
    }
    return 0;
}

// Renames part to target unless target exists. File systems without an
// atomic no-replace rename get a hard link, and failing that a check first.
// 0, or -1 with errno set (EEXIST when target exists).
int move_into_place(const std::string& part, const std::string& target) {
    if (::renameat2(AT_FDCWD, part.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) {
        return 0;
    }
    if (errno != EINVAL && errno != ENOSYS) return -1;
    if (::link(part.c_str(), target.c_str()) == 0) return ::unlink(part.c_str());
    if (errno == EEXIST) return -1;
    if (exists(target)) {
        errno = EEXIST;
        return -1;
    }
    return ::rename(part.c_str(), target.c_str());
}

// Copies source to a new file target: written under a temporary name in the
// target's folder, then moved into place only if target still does not
// exist. 0, or -1 with *error saying why; nothing is left behind on failure.
int copy_new_file(const std::string& source, const std::string& target, std::string* error) {
    const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        *error = std::strerror(errno);
        return -1;
    }
    const std::string part = target + ".part";
    const int out =
        ::open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (out < 0) {
        *error = std::strerror(errno);
        ::close(in);
        return -1;
    }
    int status = 0;
    char buffer[1 << 16];
    for (;;) {
        const ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            status = -1;
            break;
        }
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(out, buffer + done, static_cast<size_t>(n - done));
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) {
                status = -1;
                break;
            }
            done += w;
        }
        if (status != 0) break;
    }
    if (status == 0 && ::fsync(out) != 0) status = -1;
    if (status != 0) *error = std::strerror(errno);
    if (::close(out) != 0 && status == 0) {
        *error = std::strerror(errno);
        status = -1;
    }
    ::close(in);
    if (status == 0 && move_into_place(part, target) != 0) {
        *error = std::strerror(errno);
        status = -1;
    }
    if (status != 0) ::unlink(part.c_str());
    return status;
}

}  // namespace

std::string DirectoryOf(const std::string& path) {
    const size_t cut = path.find_last_of("/\\:");
    if (cut == std::string::npos) return std::string();
    // A colon belongs to the directory; a slash or backslash does not.
    return path.substr(0, path[cut] == ':' ? cut + 1 : cut);
}

std::string ProgramDirectory() {
    char target[kMaxProgramPath + 2] = {};
    const ssize_t length = ::readlink("/proc/self/exe", target, sizeof(target) - 1);
    if (length <= 0 || static_cast<size_t>(length) > kMaxProgramPath) return std::string();
    const std::string exe(target, static_cast<size_t>(length));
    const size_t slash = exe.rfind('/');
    return slash == std::string::npos ? std::string() : exe.substr(0, slash);
}

std::string ConfigFolder(const std::string& program_dir) {
    return program_dir + "/_cfg";
}

WorkspaceLayout ChooseWorkspaceLayout(const std::string& program_dir) {
    WorkspaceLayout layout;
    if (is_folder(ConfigFolder(program_dir))) {
        layout.portable = true;
        layout.config_folder = ConfigFolder(program_dir);
        layout.cache_folder = layout.config_folder;
        layout.demo_source = program_dir + "/_demo/" + kDemoName;
        layout.demo_database = layout.demo_source;
        layout.manual = program_dir + "/" + kManualName;
        return layout;
    }
    // "<prefix>/bin/../share/lorvex" said as "<prefix>/share/lorvex".
    std::string shared =
        std::filesystem::path(program_dir + "/" + LORVEX_DATA_FROM_PROGRAM).lexically_normal();
    while (shared.size() > 1 && shared.back() == '/') shared.pop_back();
    layout.config_folder = user_folder(QStandardPaths::GenericDataLocation);
    layout.cache_folder = user_folder(QStandardPaths::GenericCacheLocation);
    layout.demo_source = shared + "/" + kDemoName;
    layout.demo_database =
        layout.config_folder.empty() ? std::string() : layout.config_folder + "/" + kDemoName;
    layout.manual = shared + "/" + kManualName;
    return layout;
}

Workspace::Workspace(std::string program_dir)
    : program_dir_(std::move(program_dir)), layout_(ChooseWorkspaceLayout(program_dir_)) {}

Workspace::~Workspace() {
    CloseConfigDatabases();
}

void Workspace::OpenConfigDatabases() {
    if (opened_) return;
    opened_ = true;
    if (layout_.portable) {
        OpenPortable();
    } else {
        OpenInstalled();
    }
}

void Workspace::OpenPortable() {
    const std::string list = layout_.workspace_list();
    const std::string cache = layout_.thumbnail_cache();
    if (workspace_open(list.c_str()) != 0) {
        problems_.push_back("Lorvex could not open the list of private databases " +
                            in_quotes(list) +
                            "; it is left as it is, and databases added now are not remembered.");
    }
    if (thumbcache_open(cache.c_str()) != 0) {
        problems_.push_back("Lorvex could not open the folder thumbnail cache " + in_quotes(cache) +
                            "; folder thumbnails are made again at every visit.");
    }
    // Both live in "_cfg": one sentence says what a read-only folder costs.
    CheckWritable(list,
                  "databases added to or removed from the list and new folder thumbnails are "
                  "not kept");
}

void Workspace::OpenInstalled() {
    const std::string list = layout_.workspace_list();
    if (make_private_folders(layout_.config_folder) != 0) {
        problems_.push_back("Lorvex could not create its data folder " +
                            in_quotes(layout_.config_folder) + ": " + std::strerror(errno) +
                            ". The list of private databases is not kept.");
    } else {
        const bool first_run = !exists(list);
        if (workspace_open(list.c_str()) != 0) {
            problems_.push_back(
                "Lorvex could not open the list of private databases " + in_quotes(list) +
                "; it is left as it is, and databases added now are not remembered.");
        } else {
            CheckWritable(list, "databases added to or removed from the list are not kept");
            if (first_run) CopyDemoDatabase();
        }
    }

    const std::string cache = layout_.thumbnail_cache();
    if (make_private_folders(layout_.cache_folder) != 0) {
        problems_.push_back("Lorvex could not create its cache folder " +
                            in_quotes(layout_.cache_folder) + ": " + std::strerror(errno) +
                            ". Folder thumbnails are made again at every visit.");
    } else if (thumbcache_open(cache.c_str()) != 0) {
        problems_.push_back("Lorvex could not open the folder thumbnail cache " + in_quotes(cache) +
                            "; folder thumbnails are made again at every visit.");
    } else {
        CheckWritable(cache, "new folder thumbnails are not kept");
    }
}

void Workspace::CopyDemoDatabase() {
    // A copy the user already has (from an earlier installation, say) is
    // theirs: it is listed as it is.
    if (exists(layout_.demo_database)) return;
    std::string error;
    if (copy_new_file(layout_.demo_source, layout_.demo_database, &error) != 0) {
        problems_.push_back("Lorvex could not copy the demonstration database " +
                            in_quotes(layout_.demo_source) + " to " +
                            in_quotes(layout_.demo_database) + ": " + error + ".");
    }
}

void Workspace::CheckWritable(const std::string& file, const char* consequence) {
    // The store opens a read-only file for reading; say that changes to it
    // will not be kept instead of letting them vanish at the next start.
    const std::string folder = DirectoryOf(file);
    if (!exists(file)) return;
    const bool folder_writable = ::access(folder.c_str(), W_OK) == 0;
    if (folder_writable && ::access(file.c_str(), W_OK) == 0) return;
    problems_.push_back(
        (folder_writable ? "The file " + in_quotes(file) : "The folder " + in_quotes(folder)) +
        " cannot be written to: " + consequence + ".");
}

void Workspace::CloseConfigDatabases() {
    if (!opened_ || closed_) return;
    closed_ = true;
    (void)workspace_close();
    (void)thumbcache_close();
}

}  // namespace lorvex
