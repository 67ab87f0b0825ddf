// The program's one command vocabulary: the id of every menu entry, toolbar
// button, accelerator and context-menu entry, and the small interface through
// which the main window routes an id to the object that owns it (the active
// view, the document, the application, the frame itself). Every id is defined
// here once; menus, handlers and tests name it. No Qt: the document handles
// commands too. UI thread only.
#pragma once

#include <span>

namespace lorvex {

enum CommandId : int {
    // Buttons of the "DB" page (the database manager).
    ID_DB_CREATE = 1001,
    ID_DB_ADD = 1002,
    ID_DB_DELETE = 1003,
    ID_DB_OPEN = 1004,
    ID_DB_CLOSE = 1005,

    // Sort keys and direction of the active list (document).
    ID_SORT_NAME = 32771,
    ID_SORT_HITS = 32772,
    ID_SORT_SIZE = 32773,
    ID_SORT_DATE = 32774,
    ID_SORT_STAR = 32775,
    ID_SORT_TYPE = 32776,
    ID_SORT_FORWARD = 32777,
    ID_SORT_REVERSE = 32778,

    // Item commands of the grid: "&Delete File", "&Copy To" (Edit menu,
    // toolbar, accelerators Delete and Alt+C).
    ID_EDIT_DELETE = 32784,
    ID_EDIT_COPY_TO = 32785,

    // Navigation in the picture view (document).
    ID_PREVIOUS = 32786,
    ID_NEXT = 32787,

    // Zoom of the picture view (document); Lock has no handler.
    ID_ZOOM_LESS = 32788,
    ID_ZOOM_MORE = 32789,
    ID_ZOOM_FULL = 32790,
    ID_ZOOM_FIT_IMAGE = 32791,
    ID_ZOOM_FIT_WIDTH = 32792,
    ID_ZOOM_FIT_HEIGHT = 32793,
    ID_ZOOM_LOCK = 32794,

    // "Create &Class" / "Create &Album" of the grid's item menu and of the
    // class and album panes' menus.
    ID_CREATE_CLASS = 32798,
    ID_CREATE_ALBUM = 32799,

    // "S/F": Filter/Setting mode (document).
    ID_EDIT_MODE = 32802,
    // "&Filter" of the grid's sort menu.
    ID_FILTER = 32803,

    // "Set &Star": "*" to "*****", one id per star count.
    ID_SET_STAR_1 = 32805,
    ID_SET_STAR_2 = 32806,
    ID_SET_STAR_3 = 32807,
    ID_SET_STAR_4 = 32808,
    ID_SET_STAR_5 = 32809,
    ID_CLEAR_HITS = 32810,

    // Help menu (application).
    ID_HELP_CONTENTS = 32816,
    ID_HELP_UPDATE = 32817,
    ID_HELP_SUPPORT = 32818,

    // "F&ull Screen" of the View menu, F11 (frame): the window fills the
    // screen; Escape in the grid leaves full screen too.
    ID_VIEW_FULL_SCREEN = 32819,

    // "&Add To Private DB": entry i of the submenu is ID_ADD_TO_DB_FIRST + i
    // (up to 32 entries); only the first 16 reach a handler. The grayed
    // "............" entry stays at the bottom.
    ID_ADD_TO_DB_FIRST = 33000,
    ID_ADD_TO_DB_LAST = 33015,
    ID_ADD_TO_DB_PLACEHOLDER = 33016,

    // The check boxes of the class and album panes.
    ID_CLASS_BOX = 33100,
    ID_ALBUM_BOX = 33200,

    // "Delete Class" / "Delete Album" submenus of the filter panes: entry i
    // is FIRST + i; the grayed "..." entry follows the last.
    ID_DELETE_CLASS_FIRST = 34000,
    ID_DELETE_CLASS_LAST = 34127,
    ID_DELETE_CLASS_PLACEHOLDER = 34128,
    ID_DELETE_ALBUM_FIRST = 34500,
    ID_DELETE_ALBUM_LAST = 34627,
    ID_DELETE_ALBUM_PLACEHOLDER = 34628,

    // Commands of the window framework (application and frame).
    ID_APP_ABOUT = 57664,
    ID_APP_EXIT = 57665,
    ID_VIEW_TOOLBAR = 59392,
    ID_VIEW_STATUS_BAR = 59393,
};

// Enable and check state of one command, as its update rule reports it.
struct CommandState {
    bool enabled = false;
    bool checked = false;
    bool checkable = false;
};

// One link of the main window's routing chain. handles_command() says
// whether this target owns the id at all; only then are the other two asked.
class CommandTarget {
  public:
    virtual ~CommandTarget() = default;
    virtual bool handles_command(int id) const = 0;
    virtual CommandState command_state(int id) const = 0;
    // Runs the command when it is enabled.
    virtual void run_command(int id) = 0;
};

// One row of an owner's command table: the ids it covers (id alone, or id to
// last for a numbered family such as the star ratings), the rule that
// enables them, the rule that checks them (none: no check mark) and the
// action. Rules and actions are plain functions of the owner, so a table is
// a constant array written with designated initialisers.
template <class Owner>
struct CommandRow {
    int id = 0;
    int last = 0;  // 0: the row covers id alone
    bool (*enabled)(const Owner& owner) = nullptr;
    bool (*checked)(const Owner& owner) = nullptr;
    void (*run)(Owner& owner, int id) = nullptr;

    constexpr bool covers(int command) const {
        return last == 0 ? command == id : command >= id && command <= last;
    }
};

// An owner's commands as one link of the routing chain. Adding a command to
// an owner means adding one row to its table.
template <class Owner>
class CommandTable final : public CommandTarget {
  public:
    CommandTable(Owner* owner, std::span<const CommandRow<Owner>> rows)
        : owner_(owner), rows_(rows) {}

    bool handles_command(int id) const override { return find(id) != nullptr; }

    CommandState command_state(int id) const override {
        CommandState state;
        const CommandRow<Owner>* row = find(id);
        if (row == nullptr) return state;
        state.enabled = row->enabled(*owner_);
        state.checkable = row->checked != nullptr;
        state.checked = state.checkable && row->checked(*owner_);
        return state;
    }

    void run_command(int id) override { (void)run_if_enabled(id); }

    // Runs id when this table has it and it is enabled now; false otherwise.
    bool run_if_enabled(int id) {
        const CommandRow<Owner>* row = find(id);
        if (row == nullptr || !row->enabled(*owner_)) return false;
        row->run(*owner_, id);
        return true;
    }

  private:
    const CommandRow<Owner>* find(int id) const {
        for (const CommandRow<Owner>& row : rows_) {
            if (row.covers(id)) return &row;
        }
        return nullptr;
    }

    Owner* owner_;
    std::span<const CommandRow<Owner>> rows_;
};

}  // namespace lorvex
