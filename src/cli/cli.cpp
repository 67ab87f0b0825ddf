// lorvex-db's commands. The tool opens one database per run under slot 0,
// loads it into a db_engine of its own and then drives the same steps the
// program's dialogs drive: the engine's per-item add, delete and copy-out,
// its class, album and star calls, and the store's reads. Nothing here
// writes a database table itself.
//
// Passwords: a database is first opened with a probe password. A plain
// database opens with any password, so it never asks for one; an encrypted
// one answers "wrong password", and only then is the user's password read.

#include "cli/cli.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>

#include "cli/database.h"
#include "cli/options.h"
#include "cli/password.h"
#include "cli/progress.h"
#include "endec_subsys/endec.h"
#include "endec_subsys/password_strength.h"
#include "shell/workspace.h"
#include "store/store.h"

namespace lorvex {
namespace {

// Prints one message line on io.err with the tool's name in front and a newline after it. The
// format attribute makes the compiler check every call's arguments against its printf format: the
// format is argument 2 and the values start at argument 3.
void say(const CliIo& io, const char* format, ...) __attribute__((format(printf, 2, 3)));
void say(const CliIo& io, const char* format, ...) {
    std::fputs("lorvex-db: ", io.err);
    va_list args;
    va_start(args, format);
    // vfprintf uses up the argument list, so va_end must follow before the function returns.
    std::vfprintf(io.err, format, args);
    va_end(args);
    std::fputc('\n', io.err);
}

// Turns seconds since the epoch into ISO 8601 text in UTC. Because gmtime_r is used rather than
// local time, the list output does not depend on the time zone the tool runs in. A four-digit year
// gives 20 characters plus the terminator, well inside the 32-byte buffer. Negative seconds give
// times before the epoch.
std::string iso_date(int32_t seconds) {
    std::time_t t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return text;
}

// Tabs and line ends inside a field would break the line format.
std::string field(std::string text) {
    // The cast matters: with a signed char, every byte of a multi-byte UTF-8 name would be
    // negative and so below 0x20, and would be replaced. Only control bytes become '?'.
    for (char& c : text) {
        if (static_cast<unsigned char>(c) < 0x20) c = '?';
    }
    return text;
}

// The separator goes only between names. For example, {"a","b"} with ", " gives "a, b". One name
// comes back as it is, and an empty list gives an empty string.
std::string join(const std::vector<std::string>& names, const char* separator) {
    std::string out;
    for (size_t i = 0; i < names.size(); ++i) {
        if (i > 0) out += separator;
        out += names[i];
    }
    return out;
}

// Opens command.db into *db; an exit status other than kExitOk on failure,
// after the message is printed.
int open_or_explain(const CliIo& io, const std::string& path, CliDatabase* db,
                    CliAccess need = CliAccess::kChange) {
    std::string error;
    int status = db->open(path, io, &error, need);
    // Every open failure is printed here, so callers only pass the status on. Callers that omit
    // need get kChange, which also requires write access.
    if (status != kExitOk) say(io, "%s", error.c_str());
    return status;
}

// Every id must name an item before anything changes, so a mistyped id
// list leaves the database as it was.
int check_ids(const CliIo& io, CliDatabase& db, const std::vector<int32_t>& ids) {
    // Each unknown id gets its own message rather than only the first one found, and the summary
    // line is printed once. An empty id list passes with kExitOk.
    int missing = 0;
    for (int32_t id : ids) {
        if (!db.has_item(id)) {
            say(io, "no item has the id %d; 'lorvex-db list %s' shows the ids", id,
                db.path().c_str());
            ++missing;
        }
    }
    if (missing > 0) say(io, "nothing was changed");
    return missing > 0 ? kExitSomeFailed : kExitOk;
}

// The file name without folder and extension: the first word a guesser of
// its password tries.
std::string name_word(const std::string& path) {
    // If there is no '/', find_last_of gives npos, and npos + 1 wraps to 0, so the whole path is
    // kept. For example, "/a/b/pics.db" gives "pics". The dot > 0 test keeps a name such as
    // ".hidden" whole instead of cutting it down to nothing.
    std::string name = path.substr(path.find_last_of('/') + 1);
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0) name.resize(dot);
    return name;
}

// Warns on standard error about a weak new password; never refuses it.
void warn_if_weak(const CliIo& io, const std::string& db, const CliPassword& password) {
    // The file's name word and "lorvex" are handed to the estimate as words known to belong to
    // this database. Only a weak estimate prints anything.
    const PasswordEstimate estimate =
        endec_password_strength(password.data(), password.size(), {name_word(db), "lorvex"});
    if (estimate.weak) say(io, "warning: %s", endec_password_advice(estimate).c_str());
}

// Steps run from cheapest to costliest. Cipher names are checked first, so a misspelt one fails
// before the disk is touched or a password is asked for. Next comes the existing-path check, then
// the password, then the creation. On success cli_cipher_ids pushes one id per name, so ids is
// empty exactly when c.ciphers is.
int run_create(const CliIo& io, const CliCommand& c) {
    std::vector<uint32_t> ids;
    std::string error;
    if (cli_cipher_ids(c.ciphers, &ids, &error) != 0) {
        say(io, "%s", error.c_str());
        return kExitUsage;
    }
    struct stat st {};
    // lstat does not follow links, so even a link that points to nothing counts as an existing
    // path and is refused.
    if (lstat(c.db.c_str(), &st) == 0) {
        say(io, "%s exists already; create never overwrites a file: choose a new path",
            c.db.c_str());
        return kExitNotDatabase;
    }
    CliPassword password;
    // A plain database is created with an empty password and no password is read. Only an
    // encrypted one reads the password, checks it and warns if it is weak.
    if (!ids.empty()) {
        if (cli_read_password(io.password_env, io.in, io.err, &password) != 0) {
            say(io,
                "an encrypted database needs a password: set %s or give it on the first line "
                "of standard input",
                kPasswordVariable);
            return kExitUsage;
        }
        if (cli_check_new_password(password, &error) != 0) {
            say(io, "%s", error.c_str());
            return kExitUsage;
        }
        warn_if_weak(io, c.db, password);
    }
    // If creation fails after the checks above, the run ends with kExitNotDatabase, not
    // kExitUsage.
    if (cli_create_database(c.db, password, ids, &error) != 0) {
        say(io, "%s", error.c_str());
        return kExitNotDatabase;
    }
    if (c.ciphers.empty()) {
        std::fprintf(io.out, "created %s (plain, no password)\n", c.db.c_str());
    } else {
        std::fprintf(io.out, "created %s (ciphers: %s)\n", c.db.c_str(),
                     join(c.ciphers, ", ").c_str());
    }
    return kExitOk;
}

// The database is opened for reading only, and the items are read once. Each label's member count
// then scans every item through cli_is_member, so the work grows with labels times items.
int run_info(const CliIo& io, const CliCommand& c) {
    CliDatabase db;
    if (int s = open_or_explain(io, c.db, &db, CliAccess::kRead); s != kExitOk) return s;
    std::vector<item_record> items;
    if (db.all_items(&items) != 0) {
        say(io, "cannot read the items of %s; it may be damaged", c.db.c_str());
        return kExitNotDatabase;
    }
    std::vector<std::string> ciphers = db.cipher_names();
    std::fprintf(io.out, "file:\t%s\n", c.db.c_str());
    // The header is not read again here: open succeeds only after cli_check_database_file has
    // accepted the file's first bytes.
    std::fprintf(io.out, "header:\tQVDB_1116_Ver01 (ok)\n");
    std::fprintf(io.out, "ciphers:\t%s\n",
                 ciphers.empty() ? "none (plain)" : join(ciphers, ", ").c_str());
    std::fprintf(io.out, "items:\t%zu\n", items.size());
    std::fprintf(io.out, "next id:\t%d\n", db.next_item_id());
    // Classes and albums go through the same code. The only differences are the heading and the
    // label kind passed to cli_is_member.
    for (label_kind kind : {label_kind::klass, label_kind::album}) {
        std::vector<CliLabel> labels = db.labels(kind);
        std::fprintf(io.out, "%s:\t%zu\n", kind == label_kind::klass ? "classes" : "albums",
                     labels.size());
        for (const CliLabel& l : labels) {
            size_t members = 0;
            for (const item_record& item : items) {
                if (cli_is_member(item, kind, l.position)) ++members;
            }
            std::fprintf(io.out, "  %s\t%zu\n", field(l.name).c_str(), members);
        }
    }
    return kExitOk;
}

// Prints one tab-separated line per item, in the order all_items returns them: id, size, UTC date,
// stars, hits, name, then the comma-joined class and album names. The name and label names pass
// through field so that a tab or line end in them cannot break the columns.
int run_list(const CliIo& io, const CliCommand& c) {
    CliDatabase db;
    if (int s = open_or_explain(io, c.db, &db, CliAccess::kRead); s != kExitOk) return s;
    std::vector<item_record> items;
    if (db.all_items(&items) != 0) {
        say(io, "cannot read the items of %s; it may be damaged", c.db.c_str());
        return kExitNotDatabase;
    }
    // The label tables are read once, before the loop, and not once for each item.
    const std::vector<CliLabel> classes = db.labels(label_kind::klass);
    const std::vector<CliLabel> albums = db.labels(label_kind::album);
    auto members = [](const item_record& item, label_kind kind,
                      const std::vector<CliLabel>& labels) {
        std::vector<std::string> names;
        for (const CliLabel& l : labels) {
            if (cli_is_member(item, kind, l.position)) names.push_back(field(l.name));
        }
        return join(names, ",");
    };
    for (const item_record& item : items) {
        std::fprintf(io.out, "%d\t%d\t%s\t%d\t%d\t%s\t%s\t%s\n", item.id, item.size,
                     iso_date(item.date).c_str(), item.star, item.hits,
                     field(db.item_name(item.id)).c_str(),
                     members(item, label_kind::klass, classes).c_str(),
                     members(item, label_kind::album, albums).c_str());
    }
    return kExitOk;
}

// The files an add run works on: named files as given, the picture files of
// named folders in name order.
void collect_files(const CliIo& io, const std::string& path, bool recursive, bool top,
                   std::vector<std::string>* files, int* failures) {
    namespace fs = std::filesystem;
    // The error_code forms keep filesystem errors from throwing. A failure is printed, counted in
    // *failures, and the rest of the paths are still collected. fs::status follows links, so a
    // link is judged by what it points to.
    std::error_code ec;
    fs::file_status status = fs::status(path, ec);
    if (ec || !fs::exists(status)) {
        say(io, "cannot add %s: %s", path.c_str(),
            ec ? ec.message().c_str() : "no such file or folder");
        ++*failures;
        return;
    }
    if (!fs::is_directory(status)) {
        // A path named on the command line is taken whatever its name, so an unsupported file
        // fails later in the add with a reason. Inside folders, only regular files with a picture
        // name are taken, and other entries are silently passed over.
        if (top || (fs::is_regular_file(status) && cli_is_picture_name(path))) {
            files->push_back(path);
        }
        return;
    }
    // A top-level folder always lists its direct entries. Folders below it are entered only with
    // recursive.
    if (!top && !recursive) return;
    std::vector<std::string> entries;
    // increment(ec) stops the loop at the first listing error instead of throwing.
    for (fs::directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec)) {
        entries.push_back(it->path().string());
    }
    // If listing fails part of the way through, the entries read so far are dropped and the folder
    // counts as one failure.
    if (ec) {
        say(io, "cannot read the folder %s: %s", path.c_str(), ec.message().c_str());
        ++*failures;
        return;
    }
    // Sorting the full paths gives byte order, which makes the add order, and so the ids given
    // out, the same on every run over the same folder.
    std::sort(entries.begin(), entries.end());
    for (const std::string& e : entries) {
        std::error_code lec;
        // Links to folders are not followed, so a loop cannot trap the run.
        if (fs::is_symlink(fs::symlink_status(e, lec)) && fs::is_directory(fs::status(e, lec))) {
            continue;
        }
        collect_files(io, e, recursive, false, files, failures);
    }
}

// The program's folder thumbnail cache, open while pictures are added, so
// that a picture the window has shown from its folder leaves no thumbnail
// there once it is in a private database (the add removes the rows). The
// cache is only used when the program has made one: the tool never creates
// it.
class FolderCacheForAdds {
  public:
    // The cache is opened only if no cache handle is open yet and the cache path is an existing
    // regular file. opened_ records whether this object opened it, so the destructor closes only a
    // cache it opened itself and leaves one that was already open alone.
    FolderCacheForAdds() {
        const std::string path = ChooseWorkspaceLayout(ProgramDirectory()).thumbnail_cache();
        struct stat st {};
        if (thumbcache_handle() == nullptr && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
            opened_ = thumbcache_open(path.c_str()) == 0;
        }
    }
    ~FolderCacheForAdds() {
        if (opened_) static_cast<void>(thumbcache_close());
    }
    // Copying is deleted so that two objects can never both close the same cache.
    FolderCacheForAdds(const FolderCacheForAdds&) = delete;
    FolderCacheForAdds& operator=(const FolderCacheForAdds&) = delete;

  private:
    bool opened_ = false;
};

// Files are collected before the database is opened, so bad paths are reported and counted even
// when the open then fails. Objects are destroyed in reverse order of declaration, so the progress
// line goes first, then the folder cache is closed, then the database.
int run_add(const CliIo& io, const CliCommand& c) {
    int failures = 0;
    std::vector<std::string> files;
    for (const std::string& p : c.paths) collect_files(io, p, c.recursive, true, &files, &failures);
    CliDatabase db;
    if (int s = open_or_explain(io, c.db, &db); s != kExitOk) return s;
    FolderCacheForAdds folder_cache;
    ProgressLine progress(io.err, io.progress, files.size());
    size_t added = 0;
    // Files are stored in groups; each is printed once its group is
    // committed, so a printed line is never lost to a kill.
    if (!files.empty()) progress.show(0, files[0]);
    db.add_files(
        files,
        [&](size_t k, int32_t id) {
            progress.clear();
            // Each line is "id<TAB>path" and is flushed at once, so a reader of the output sees
            // each result as soon as it is known.
            std::fprintf(io.out, "%d\t%s\n", id, files[k].c_str());
            std::fflush(io.out);
            ++added;
            if (k + 1 < files.size()) progress.show(k + 1, files[k + 1]);
        },
        [&](size_t k, const std::string& reason) {
            progress.clear();
            say(io, "cannot add %s: %s", files[k].c_str(), reason.c_str());
            ++failures;
            if (k + 1 < files.size()) progress.show(k + 1, files[k + 1]);
        });
    progress.clear();
    // failures counts both collection failures and add failures, so the summary can show more
    // failed entries than were passed to add_files. An empty file list stores nothing and exits
    // with kExitOk unless collection failed.
    if (failures > 0) say(io, "%zu added, %d failed", added, failures);
    return failures > 0 ? kExitSomeFailed : kExitOk;
}

int run_export(const CliIo& io, const CliCommand& c) {
    namespace fs = std::filesystem;
    std::error_code ec;
    // The folder is checked before the database is opened, so a bad folder never asks for a
    // password.
    if (!fs::is_directory(c.dir, ec)) {
        say(io, "the export folder %s does not exist or is not a folder; create it first",
            c.dir.c_str());
        return kExitSomeFailed;
    }
    // Writing new entries needs write permission, and reaching them needs search permission, hence
    // W_OK | X_OK. errno comes from this access call.
    if (access(c.dir.c_str(), W_OK | X_OK) != 0) {
        say(io, "cannot write into the export folder %s: %s; choose a folder you may write to",
            c.dir.c_str(), std::strerror(errno));
        return kExitSomeFailed;
    }
    CliDatabase db;
    if (int s = open_or_explain(io, c.db, &db, CliAccess::kRead); s != kExitOk) return s;
    std::vector<int32_t> ids = c.ids;
    // With all_ids, the store's ids are appended to the copy of c.ids and do not go through
    // check_ids, because every one of them names an existing row.
    if (c.all_ids) {
        std::vector<item_record> items;
        if (db.all_items(&items) != 0) {
            say(io, "cannot read the items of %s; it may be damaged", c.db.c_str());
            return kExitNotDatabase;
        }
        for (const item_record& item : items) ids.push_back(item.id);
    } else if (int s = check_ids(io, db, ids); s != kExitOk) {
        return s;
    }
    ProgressLine progress(io.err, io.progress, ids.size());
    int failures = 0;
    for (size_t k = 0; k < ids.size(); ++k) {
        // The name is read before the export, so the progress line and any message can show it.
        const std::string name = db.item_name(ids[k]);
        progress.show(k, name);
        std::string written, reason;
        int r = db.export_item(ids[k], c.dir, c.policy, &written, &reason);
        progress.clear();
        // export_item returns 0 when the item was written, 1 when it was skipped because the name
        // is already in the folder, and -1 on failure. A skip is reported but does not count as a
        // failure, so the exit status stays kExitOk.
        if (r == 0) {
            std::fprintf(io.out, "%d\t%s\n", ids[k], written.c_str());
        } else if (r == 1) {
            say(io, "skipped item %d: %s exists in %s", ids[k], field(name).c_str(), c.dir.c_str());
        } else {
            say(io, "cannot export item %d (%s): %s", ids[k], field(name).c_str(), reason.c_str());
            ++failures;
        }
    }
    return failures > 0 ? kExitSomeFailed : kExitOk;
}

int run_delete(const CliIo& io, const CliCommand& c) {
    CliDatabase db;
    if (int s = open_or_explain(io, c.db, &db); s != kExitOk) return s;
    // All ids are checked before the first delete. After that, a failed delete is reported and the
    // remaining ids are still deleted.
    if (int s = check_ids(io, db, c.ids); s != kExitOk) return s;
    int failures = 0;
    for (int32_t id : c.ids) {
        std::string reason;
        if (db.delete_item(id, &reason) == 0) {
            std::fprintf(io.out, "deleted %d\n", id);
        } else {
            say(io, "cannot delete item %d: %s", id, reason.c_str());
            ++failures;
        }
    }
    return failures > 0 ? kExitSomeFailed : kExitOk;
}

int run_rate(const CliIo& io, const CliCommand& c) {
    CliDatabase db;
    if (int s = open_or_explain(io, c.db, &db); s != kExitOk) return s;
    if (int s = check_ids(io, db, c.ids); s != kExitOk) return s;
    int failures = 0;
    for (int32_t id : c.ids) {
        // Each id is rated separately, and one refusal does not stop the others.
        if (db.set_stars(id, c.stars) != 0) {
            say(io, "cannot rate item %d: the database refused the change", id);
            ++failures;
        }
    }
    return failures > 0 ? kExitSomeFailed : kExitOk;
}

int run_label(const CliIo& io, const CliCommand& c) {
    const label_kind kind = c.verb == CliVerb::kClass ? label_kind::klass : label_kind::album;
    const char* what = c.verb == CliVerb::kClass ? "class" : "album";
    CliDatabase db;
    if (int s = open_or_explain(io, c.db, &db); s != kExitOk) return s;
    // Removing a label is done by name alone and takes no ids, so check_ids runs only on the add
    // path.
    if (!c.label_add) {
        if (db.remove_label(kind, c.label) != 0) {
            say(io,
                "%s has no %s named '%s' (names are case-sensitive); 'lorvex-db info' lists them",
                c.db.c_str(), what, c.label.c_str());
            return kExitSomeFailed;
        }
        std::fprintf(io.out, "removed %s %s\n", what, c.label.c_str());
        return kExitOk;
    }
    if (int s = check_ids(io, db, c.ids); s != kExitOk) return s;
    int failures = 0;
    for (int32_t id : c.ids) {
        int r = db.add_to_label(kind, c.label, id);
        // add_to_label returns 1 when this call created the label, so "created" is printed once,
        // for the first item. A return of 0 adds to an existing label silently, and a negative
        // return is a failure.
        if (r == 1) {
            std::fprintf(io.out, "created %s %s\n", what, c.label.c_str());
        } else if (r < 0) {
            say(io,
                "cannot put item %d into the %s '%s': the database has no room for another "
                "%s (at most 128) or refused the change",
                id, what, c.label.c_str(), what);
            ++failures;
        }
    }
    return failures > 0 ? kExitSomeFailed : kExitOk;
}

int run_verify(const CliIo& io, const CliCommand& c) {
    CliDatabase db;
    if (int s = open_or_explain(io, c.db, &db, CliAccess::kRead); s != kExitOk) return s;
    std::vector<std::string> problems;
    size_t checked = 0;
    {
        // The progress line is created on the first callback because the total is only known
        // inside verify. The enclosing block ends its life before the problem list is printed.
        std::unique_ptr<ProgressLine> progress;
        auto show = [&](size_t done, size_t total, int32_t id) {
            if (progress == nullptr)
                progress = std::make_unique<ProgressLine>(io.err, io.progress, total);
            progress->show(done, "item " + std::to_string(id));
        };
        if (db.verify(show, &problems, &checked) != 0) {
            say(io, "cannot read the items of %s; it may be damaged", c.db.c_str());
            return kExitNotDatabase;
        }
    }
    for (const std::string& p : problems) std::fprintf(io.out, "%s\n", p.c_str());
    std::fprintf(io.out, "%zu items checked, %zu problems\n", checked, problems.size());
    // Any problem, even one that is only a note about a limit, makes the exit status
    // kExitSomeFailed.
    return problems.empty() ? kExitOk : kExitSomeFailed;
}

// Reads the new password of a rekey; on a terminal it is typed twice. An
// exit status other than kExitOk after the message is printed.
int read_new_password(const CliIo& io, const std::string& db, bool second_line,
                      CliPassword* password) {
    std::string error;
    // second_line changes only the message. It tells the user which line of standard input was
    // expected to hold the new password.
    if (cli_read_password(io.new_password_env, io.in, io.err, password, "New password: ") != 0) {
        say(io, "the new password is missing: set %s or give it on the %s line of standard input",
            kNewPasswordVariable, second_line ? "second" : "first");
        return kExitUsage;
    }
    if (cli_check_new_password(*password, &error) != 0) {
        say(io, "%s; nothing was changed", error.c_str());
        return kExitUsage;
    }
    // The repeat is asked only when the password was typed on a terminal and did not come from the
    // variable. Piped input is read once, because a second line would be missing.
    if (io.new_password_env == nullptr && cli_typed_on_terminal(io.in)) {
        CliPassword again;
        const int read =
            cli_read_password(nullptr, io.in, io.err, &again, "Repeat the new password: ");
        // The size is compared first, so memcmp only runs over two buffers of the same length. A
        // failed second read also counts as a mismatch.
        const bool same = read == 0 && again.size() == password->size() &&
                          std::memcmp(again.data(), password->data(), password->size()) == 0;
        if (!same) {
            say(io, "the two new passwords differ; nothing was changed");
            return kExitUsage;
        }
    }
    warn_if_weak(io, db, *password);
    return kExitOk;
}

// Order matters: cipher names are checked, then the file, then the old password, then the new one.
// Every refusal therefore happens before store_rekey, which is the only step that writes anything.
int run_rekey(const CliIo& io, const CliCommand& c) {
    std::vector<uint32_t> ids;
    std::string error;
    if (cli_cipher_ids(c.ciphers, &ids, &error) != 0) {
        say(io, "%s", error.c_str());
        return kExitUsage;
    }
    if (int s = cli_check_database_file(c.db, &error); s != kExitOk) {
        say(io, "%s", error.c_str());
        return s;
    }
    uint32_t old_ids[kEndecMaxStages];
    // The cipher list is read from the file itself, without opening the store. A count of 0 means
    // the database is plain.
    const int32_t old_count = store_file_cipher_ids(c.db.c_str(), old_ids, kEndecMaxStages);
    if (old_count < 0) {
        say(io, "%s cannot be read: it is damaged or uses a cipher list this program does not know",
            c.db.c_str());
        return kExitNotDatabase;
    }
    // A plain database with no ciphers asked for has nothing to change. The message depends on
    // whether the user asked for plain explicitly.
    if (old_count == 0 && c.ciphers.empty()) {
        say(io, "%s is plain%s; give --cipher NAME to encipher it", c.db.c_str(),
            c.plain ? " already" : " and has no password to change");
        return kExitUsage;
    }
    CliPassword old_password;
    CliPassword new_password;
    if (old_count > 0) {
        if (cli_read_password(io.password_env, io.in, io.err, &old_password) != 0) {
            say(io,
                "%s is encrypted: set %s or give its password on the first line of standard "
                "input",
                c.db.c_str(), kPasswordVariable);
            return kExitWrongPassword;
        }
        // The length limits are checked before the store is asked, so an empty or overlong
        // password is refused without opening the file.
        if (old_password.empty() || old_password.size() > kEndecMaxPassword) {
            say(io, "wrong password for %s: a password has 1 to 32 characters; nothing was changed",
                c.db.c_str());
            return kExitWrongPassword;
        }
        // Before the new password is asked for.
        if (store_file_check_password(c.db.c_str(), old_password.data(),
                                      static_cast<int32_t>(old_password.size())) ==
            kStoreWrongPassword) {
            say(io, "wrong password for %s; nothing was changed", c.db.c_str());
            return kExitWrongPassword;
        }
    }
    if (!c.plain) {
        // When the old password came from the first line of standard input, the new one must come
        // from the second line.
        const bool second_line = old_count > 0 && io.password_env == nullptr;
        if (int s = read_new_password(io, c.db, second_line, &new_password); s != kExitOk) return s;
    }

    rekey_request q;
    q.path = c.db.c_str();
    q.old_password = old_password.data();
    q.old_length = static_cast<int32_t>(old_password.size());
    q.new_password = new_password.data();
    q.new_length = static_cast<int32_t>(new_password.size());
    q.cipher_ids = ids.data();
    // For example, asking for plain gives 0 stages, so the result is unenciphered. Giving no
    // cipher names gives kRekeyKeepChain, which keeps the file's present chain. Otherwise the
    // count is the number of named ciphers.
    q.cipher_count = c.plain ? 0 : ids.empty() ? kRekeyKeepChain : static_cast<int32_t>(ids.size());
    std::unique_ptr<ProgressLine> progress;
    // The line is created on the first report because only then is the total known. The first half
    // of the work is labelled enciphering and the rest checking. For example, with total 200, done
    // 100 still reads "enciphering" and done 101 reads "checking". The callback returns true on
    // every call.
    q.progress = [&](int64_t done, int64_t total) {
        if (progress == nullptr) {
            progress =
                std::make_unique<ProgressLine>(io.err, io.progress, static_cast<size_t>(total));
        }
        progress->show(static_cast<size_t>(done), done * 2 <= total ? "enciphering" : "checking");
        return true;
    };
    const rekey_outcome out = store_rekey(q);
    if (progress != nullptr) progress->clear();
    const char* db = c.db.c_str();
    // Each store result has its own message. Only success gives kExitOk, a wrong password gives
    // kExitWrongPassword, and every other failure gives kExitNotDatabase.
    switch (out.result) {
        case 0:
            if (c.plain) {
                std::fprintf(io.out, "rekeyed %s (plain, no password)\n", db);
            } else {
                // When the chain was kept, the names printed are those of the file's old cipher
                // ids.
                std::vector<std::string> names = c.ciphers;
                if (names.empty()) {
                    for (int32_t n = 0; n < old_count; ++n)
                        names.push_back(cli_cipher_name(old_ids[n]));
                }
                std::fprintf(io.out, "rekeyed %s (ciphers: %s)\n", db, join(names, ", ").c_str());
            }
            return kExitOk;
        case kStoreWrongPassword:
            say(io, "wrong password for %s; nothing was changed", db);
            return kExitWrongPassword;
        case kStoreInUse:
            say(io,
                "%s is open in Lorvex or in another lorvex-db; close it there and try again; "
                "nothing was changed",
                db);
            return kExitNotDatabase;
        case kStoreNoSpace:
            say(io,
                "cannot write the new copy of %s beside it (%s); it needs room for a whole copy; "
                "nothing was changed",
                db, out.os_error != 0 ? std::strerror(out.os_error) : "the write was refused");
            return kExitNotDatabase;
        case kStoreDamaged:
            say(io,
                "a stored picture of %s (key %d) cannot be deciphered; 'lorvex-db verify %s' "
                "lists the damage; nothing was changed",
                db, out.damaged_key, db);
            return kExitNotDatabase;
        case kStoreCannotOpen:
            say(io, "%s cannot be opened%s%s; nothing was changed", db,
                out.os_error != 0 ? ": " : "",
                out.os_error != 0 ? std::strerror(out.os_error) : "");
            return kExitNotDatabase;
        default:
            say(io, "cannot change the password of %s%s%s; nothing was changed", db,
                out.os_error != 0 ? ": " : "",
                out.os_error != 0 ? std::strerror(out.os_error) : "");
            return kExitNotDatabase;
    }
}

}  // namespace

int cli_run(const std::vector<std::string>& args, const CliIo& io) {
    CliCommand command;
    std::string error;
    // Parse errors come before everything else. Help is handled before version, so a command line
    // with both prints help.
    if (cli_parse(args, &command, &error) != 0) {
        say(io, "%s", error.c_str());
        return kExitUsage;
    }
    if (command.help) {
        std::fputs(cli_help(command.verb).c_str(), io.out);
        return kExitOk;
    }
    if (command.version) {
        std::fprintf(io.out, "%s\n", cli_version().c_str());
        return kExitOk;
    }
    switch (command.verb) {
        case CliVerb::kCreate:
            return run_create(io, command);
        case CliVerb::kInfo:
            return run_info(io, command);
        case CliVerb::kAdd:
            return run_add(io, command);
        case CliVerb::kList:
            return run_list(io, command);
        case CliVerb::kExport:
            return run_export(io, command);
        case CliVerb::kDelete:
            return run_delete(io, command);
        case CliVerb::kRate:
            return run_rate(io, command);
        case CliVerb::kClass:
        case CliVerb::kAlbum:
            return run_label(io, command);
        case CliVerb::kVerify:
            return run_verify(io, command);
        case CliVerb::kRekey:
            return run_rekey(io, command);
        // With no verb, the general help goes to err and the status is kExitUsage.
        case CliVerb::kNone:
            break;
    }
    std::fputs(cli_help(CliVerb::kNone).c_str(), io.err);
    return kExitUsage;
}

}  // namespace lorvex
