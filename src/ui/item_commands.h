// The grid's item commands: "&Add To Private DB" (one entry per open
// database), "Set &Star", "Clear Hit Freq", "Create &Class"/"Create &Album",
// the filter panes' "Delete Class"/"Delete Album" entries, "&Delete File"
// and "&Copy To". The add, delete and copy-out commands build their work
// list from the grid's selection and run their progress dialog; the class
// and album commands go to the engine through the document and announce new
// and deleted names with MSG_TAGS_CHANGED. The object also answers the
// filter panes' MSG_SELECTION_TAGS_QUERY and keeps the names it handed out
// until the next one (the label menu cache). It borrows the document, the
// grid, the workspace and the hub. UI thread only.
#pragma once

#include <QString>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "engine/engine_records.h"
#include "hub/message_hub.h"
#include "shell/commands.h"
#include "ui/misc/progress_dialogs.h"

class QMenu;
class QWidget;

namespace lorvex {

class CMainFrame;
class CQuilletDoc;
class CThumbView;
class Workspace;

class ItemCommands {
  public:
    // The open databases as the database manager lists them.
    class DatabaseList {
      public:
        virtual ~DatabaseList() = default;
        virtual int32_t openCount() const = 0;
        // With length >= 32: all -1, then the open ids in ascending order.
        virtual void openIds(int32_t* ids, int32_t length) const = 0;
        virtual std::optional<std::string> pathOf(int32_t id) const = 0;
    };

    // Entries of the database menu map at most; only the first
    // ID_ADD_TO_DB_LAST - ID_ADD_TO_DB_FIRST + 1 of them act.
    static constexpr int kMaxDatabaseEntries = 32;

    ItemCommands(CQuilletDoc* doc, CThumbView* grid, Workspace* workspace, MessageHub* hub,
                 CMainFrame* frame);

    // Without a list the "&Add To Private DB" submenu holds only its
    // placeholder.
    void setDatabaseList(const DatabaseList* list) { databases_ = list; }

    // Rebuilds the database menu map from the open databases and fills
    // submenu: one entry per open database (its path), then the grayed
    // "............".
    void fillAddToDbMenu(QMenu* submenu);
    // The slot behind an "&Add To Private DB" entry, -1 when the id is not
    // in the map.
    int32_t slotOfAddEntry(int id) const;

    // MSG_SELECTION_TAGS_QUERY, answered only while exactly one grid item
    // is selected: the classes or albums of its database, each with the
    // command id that deletes it.
    void answerSelectionTags(selection_tags_query* query);

    // The grid's commands as one link of the frame's routing chain.
    CommandTarget* commands() { return &commands_; }

  private:
    static std::span<const CommandRow<ItemCommands>> commandRows();
    bool databaseMode() const;
    int selectedCount() const;
    // The delete and copy-out work list of the selection; false when a
    // position maps to no item.
    bool buildItemWork(std::vector<ItemWorkEntry>* work) const;
    void addToDatabase(int id);
    void deleteItems();
    void copyItemsOut();
    void createLabel(bool klass);
    void deleteLabel(int id);
    void setStars(int32_t stars);
    void clearHits();
    // A rating or hit count that the database did not take is reported.
    void reportUnsaved(int failed, int total);
    void announceLabel(int32_t kind, bool klass, const std::string& name);
    void republishCurrent();
    void announceDatabaseList();

    CommandTable<ItemCommands> commands_;
    CQuilletDoc* doc_;
    CThumbView* grid_;
    Workspace* workspace_;
    MessageHub* hub_;
    CMainFrame* frame_;
    const DatabaseList* databases_ = nullptr;

    // (command id, slot) of the "&Add To Private DB" entries, rebuilt when
    // the item menu opens.
    std::vector<std::pair<int, int32_t>> databaseMenu_;

    // The label menu cache: the slot and names handed out by the latest
    // MSG_SELECTION_TAGS_QUERY, each with its command id.
    struct LabelMenuCache {
        int32_t slot = -1;
        int32_t kind = 0;  // kLabelsOfClasses or kLabelsOfAlbums
        std::vector<label_name> names;
        std::vector<std::pair<int, int>> commands;  // (command id, index into names)
    } labelMenu_;
};

}  // namespace lorvex
