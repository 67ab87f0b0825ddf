// The "DB" page of the source bar: the private databases the program knows
// (at most 32, recorded in "proj.pdb"), listed under "opened db" and
// "closed db", with the buttons that create, add, delete, open and close
// them. The pane validates the file, asks for the password, calls the
// store, keeps the list in step and announces every open and close on the
// hub (MSG_DB_OPEN, MSG_DB_CLOSE then MSG_ITEM_INFO), after which the engine
// and the windows follow. It keeps no database content of its own. It closes
// in the store the databases it opened when it goes, without announcing it.
// UI thread only.
#pragma once

#include <QString>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "hub/message_hub.h"
#include "shell/commands.h"
#include "ui/source_ui/known_db_table.h"
#include "ui/source_ui/secret_bytes.h"
#include "ui/source_ui/source_db_new_1.h"
#include "ui/source_ui/source_db_new_2.h"

class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace lorvex {

class CSource_DB_Manager : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kButtonWidth = 50;
    static constexpr int kButtonHeight = 20;
    // The list leaves this much of the pane's height to the buttons.
    static constexpr int kButtonArea = 55;

    // What the pane asks the user. The program's own dialogs unless a
    // caller supplies others.
    class Prompts {
      public:
        virtual ~Prompts() = default;
        // The file-open dialog of Add ("*.db"); empty when cancelled.
        virtual QString chooseDatabaseFile(QWidget* parent) = 0;
        // The wizard "Create Database"; false when cancelled.
        virtual bool newDatabase(QWidget* parent, NewDatabaseChoice* choice) = 0;
        // The dialog "Enter Password"; false when cancelled.
        virtual bool password(QWidget* parent, PasswordMode mode, SecretBytes* password) = 0;
        // The dialog "Change Password": the ciphers a database keeps after
        // the change (current: its chain now); false when cancelled.
        virtual bool newCiphers(QWidget* parent, const QString& path,
                                const std::vector<uint32_t>& current,
                                std::vector<uint32_t>* chosen) = 0;
        // A new password, typed twice ("Enter Password" in create mode, then
        // again); false when cancelled or when the two differ (which the
        // user is told).
        virtual bool newPassword(QWidget* parent, SecretBytes* password) = 0;
    };
    static std::unique_ptr<Prompts> programPrompts();

    // demoDatabase: the demonstration database recorded at the first run.
    // The workspace list must be open already when it is to be used.
    CSource_DB_Manager(MessageHub* hub, std::string demoDatabase,
                       std::unique_ptr<Prompts> prompts = nullptr, QWidget* parent = nullptr);
    ~CSource_DB_Manager() override;

    // ---- what the grid's menus ask about the open databases ----
    // Number of open databases.
    int32_t openCount() const;
    // With length >= 32: all elements -1, then the open ids from the start
    // in ascending order. A shorter array is left untouched.
    void openIds(int32_t* ids, int32_t length) const;
    // The path recorded for a known database, or none.
    std::optional<std::string> pathOf(int32_t id) const;

    // ---- the five commands (ID_DB_CREATE ... ID_DB_CLOSE), as the
    // buttons run them ----
    void runCommand(int id);

    // "Change Password..." of the list's context menu, on a closed database:
    // its ciphers, its password and the new password are asked, then every
    // picture is enciphered again (store_rekey) with a progress window. The
    // file is either changed whole or left as it was.
    void changePassword(int32_t id);

    // Closes every open database as Close does, each announced in turn, and
    // lists them closed (they open again with their passwords). The number
    // closed; a database the store cannot close stays open and listed so.
    int closeAll();

    // The list: top-level nodes "opened db" and "closed db", one child per
    // known database showing its path.
    QTreeWidget* list() const { return list_; }

  protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void firstRun();
    void loadKnownDatabases();
    void layoutControls();
    void expandGroups();
    // A closed node for path under "closed db", recorded as entry id.
    void listClosed(int32_t id, const std::string& path);
    // Moves the entry's node to the other group and flips its opened flag.
    void moveEntry(const KnownDbTable::Entry& entry, bool opened);
    void forgetCurrent();

    void showListMenu(const QPoint& at);
    void openDatabase();
    void closeDatabase();
    // Closes an open entry's database, moves it to "closed db" and announces
    // it. False (nothing changed) when the store cannot close it.
    bool closeEntry(const KnownDbTable::Entry& entry);
    void deleteDatabase();
    void addDatabase();
    void createDatabase();
    // The pane's path check for Add and Create: false (with a message) when
    // path cannot be recorded in the list of known databases.
    bool pathFits(const std::string& path);
    bool workspaceAvailable();

    MessageHub* hub_;
    std::string demoDatabase_;
    std::unique_ptr<Prompts> prompts_;
    KnownDbTable table_;
    QTreeWidget* list_ = nullptr;
    QTreeWidgetItem* opened_ = nullptr;
    QTreeWidgetItem* closed_ = nullptr;
    // The node under the pointer at the last left click in the list; the
    // keyboard does not move it.
    QTreeWidgetItem* current_ = nullptr;
    std::vector<QPushButton*> buttons_;  // in the order of their places
};

}  // namespace lorvex
