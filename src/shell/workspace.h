// The workspace of the running program: where it lives (ProgramDirectory),
// where its own files are kept (the workspace layout), the two configuration
// databases opened once per process, and the few flags that tell which view
// of the main area is visible. One Workspace exists per process, owned by the
// application object; everything here runs on the user-interface thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace lorvex {

// The names under which the per-user files live: the settings
// (~/.config/Lorvex Soft/Lorvex.ini), the data and the cache folders.
inline constexpr const char* kOrganisationName = "Lorvex Soft";
inline constexpr const char* kApplicationName = "Lorvex";

// The folder of the running executable: /proc/self/exe resolved and cut at
// its last "/" (the slash itself is not part of it). Empty when the link
// cannot be read or its target would not fit in 259 characters.
std::string ProgramDirectory();

// The directory part of path, cut at its last "/", ":" or "\\"; a colon
// stays part of the directory, a slash or backslash does not. Empty when
// path holds no separator.
std::string DirectoryOf(const std::string& path);

// program_dir + "/_cfg".
std::string ConfigFolder(const std::string& program_dir);

// Where the program keeps its files. Two layouts:
//  - portable, when a "_cfg" folder stands beside the program (the build
//    tree, a copied folder): both configuration databases in "_cfg", the
//    demonstration database in "_demo" and the manual beside the program,
//    all used in place;
//  - installed, otherwise: the known-database list in the per-user data
//    folder and the folder thumbnail cache in the per-user cache folder
//    (XDG base directories: ~/.local/share/Lorvex Soft/Lorvex and
//    ~/.cache/Lorvex Soft/Lorvex by default), created on first use; the
//    demonstration database and the manual come from the installed data
//    folder (<prefix>/share/lorvex beside <prefix>/bin), and the first run
//    copies the demonstration database into the user's data folder so that
//    it can be opened read-write.
struct WorkspaceLayout {
    bool portable = false;
    std::string config_folder;  // holds the known-database list "proj.pdb"
    std::string cache_folder;   // holds the folder thumbnail cache "dir_thumb.pdb"
    std::string demo_source;    // the demonstration database shipped with the program
    std::string demo_database;  // the one the database list names on the first run
    std::string manual;         // the user's manual "quillet.pdf"

    std::string workspace_list() const { return config_folder + "/proj.pdb"; }
    std::string thumbnail_cache() const { return cache_folder + "/dir_thumb.pdb"; }
};

// The layout for a program in program_dir: portable when program_dir/_cfg
// is a folder, installed otherwise. Looks at the file system and the
// environment only; creates nothing.
WorkspaceLayout ChooseWorkspaceLayout(const std::string& program_dir);

// The picture view's client rectangle, written by the picture view at each
// draw and read by the fit commands.
struct PictureRect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
    int32_t width() const { return right - left; }
    int32_t height() const { return bottom - top; }
};

class Workspace {
  public:
    // Remembers program_dir and chooses the layout; opens nothing yet.
    explicit Workspace(std::string program_dir);
    // Closes the configuration databases if this workspace opened them.
    ~Workspace();
    Workspace(const Workspace&) = delete;
    Workspace& operator=(const Workspace&) = delete;

    const std::string& program_dir() const { return program_dir_; }
    const WorkspaceLayout& layout() const { return layout_; }
    const std::string& config_folder() const { return layout_.config_folder; }

    // The demonstration database the database list names on the first run:
    // "_demo/demo_1.db" beside a portable program, the user's own copy in
    // the per-user data folder of an installed one.
    const std::string& demo_database() const { return layout_.demo_database; }

    // Opens "proj.pdb" and "dir_thumb.pdb" through the store, each created
    // when absent. Portable: in "_cfg", which is never created. Installed:
    // in the per-user data and cache folders, which are created (mode 0700)
    // when missing; when the known-database list is new, the demonstration
    // database is copied into the data folder (an existing file is never
    // replaced). A "proj.pdb" of another version stays closed and untouched.
    // Runs once: a second call does nothing. What could not be done is
    // recorded in problems(); the features that need a missing database
    // find no handle and do nothing.
    void OpenConfigDatabases();
    // Closes both, once; forgets the store's handles.
    void CloseConfigDatabases();

    // Sentences for the user, one per thing OpenConfigDatabases could not
    // do (a folder not created, a database not opened, a read-only folder,
    // the demonstration database not copied), naming the path and the cause.
    const std::vector<std::string>& problems() const { return problems_; }

    bool pictureShown() const { return picture_shown_ != 0; }
    void set_pictureShown(bool shown) { picture_shown_ = shown ? 1 : 0; }
    bool thumbnailsStale() const { return thumbnails_stale_ != 0; }
    void set_thumbnailsStale(bool stale) { thumbnails_stale_ = stale ? 1 : 0; }

    const PictureRect& picture_client_rect() const { return picture_client_rect_; }
    void set_picture_client_rect(const PictureRect& rect) { picture_client_rect_ = rect; }

  private:
    void OpenPortable();
    void OpenInstalled();
    void CopyDemoDatabase();
    void CheckWritable(const std::string& file, const char* consequence);

    std::string program_dir_;
    WorkspaceLayout layout_;
    std::vector<std::string> problems_;
    bool opened_ = false;
    bool closed_ = false;
    uint8_t picture_shown_ = 0;
    uint8_t thumbnails_stale_ = 0;
    PictureRect picture_client_rect_;
};

}  // namespace lorvex
