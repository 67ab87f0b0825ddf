// The pane's three stores of truth are kept in step by every command: the
// list of known databases in "proj.pdb" (what the next start lists), the
// store's registry (what is open) and the pane's table and list (what the
// user sees). A command that fails tells the user and leaves all three as
// they were; one that succeeds changes them together and then announces the
// change, so receivers of MSG_DB_OPEN and MSG_DB_CLOSE find the store and
// the list already in their new state.
//
// A node is never edited in place: moving a database between the groups
// deletes its node and appends a new one, and the table entry is refilled
// with the new node. The current node (last left click) is cleared by
// every command that succeeds, so it never points at a deleted node.
#include "ui/source_ui/source_db_manager.h"

#include <sys/stat.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QMenu>
#include <QMouseEvent>
#include <QProgressDialog>
#include <QPushButton>
#include <QSettings>
#include <QStringList>
#include <QTreeWidget>
#include <cstring>

#include "endec_subsys/endec.h"
#include "engine/engine_records.h"
#include "hub/messages.h"
#include "store/header_vfs.h"
#include "store/store.h"
#include "store/workspace_list.h"
#include "ui/source_ui/control_id.h"
#include "ui/source_ui/source_db_rekey.h"
#include "ui/utils/msgbox.h"

namespace lorvex {
namespace {

constexpr char kFirstRunSetting[] = "Misc_Info/is_first_run";
constexpr int kFirstRunDefault = 4641;

// The buttons: caption, id, and their place from the pane's bottom-left
// corner (left offset, offset of the top edge above the bottom).
struct ButtonPlace {
    const char* caption;
    int id;
    int left;
    int aboveBottom;
};
constexpr ButtonPlace kButtons[] = {
    {"&Open", ID_DB_OPEN, 5, 50},       {"&Close", ID_DB_CLOSE, 60, 50},
    {"&Create", ID_DB_CREATE, 5, 25},   {"&Add", ID_DB_ADD, 60, 25},
    {"&Delete", ID_DB_DELETE, 115, 25},
};

// Messages said by more than one command.
constexpr char kNotADatabase[] = "this db not support or not exist ,\nplease check it\n";
constexpr char kListUnavailable[] = "the list of known db can not be opened,\nno db can be added\n";

QString notRecordedText(const QString& path) {
    return QStringLiteral("can not add db named ") + path +
           QStringLiteral(" to the list of known db");
}

constexpr char kPasswordsDiffer[] = "the two new passwords differ,nothing changed";

// A password that is empty on the dialog reaches the store as one zero
// byte: a plain database opens with it, an enciphered one refuses it as a
// wrong password (an empty one could not even be tried).
constexpr char kNoPassword[1] = {0};

// A private database is a regular file (a link to one will do) whose first
// bytes are the private header. Anything else, a FIFO above all, is never
// opened: reading it could wait forever.
bool isDatabaseFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           store_is_database_file(path.c_str());
}

QString pathText(const std::string& path) {
    return QFile::decodeName(QByteArray::fromStdString(path));
}

// "ciphers: rijndael, twofish" for an open database, from its own settings.
QString cipherSummary(int32_t id) {
    uint32_t ids[kEndecMaxStages] = {};
    const int32_t count = store_cipher_ids(id, ids, kEndecMaxStages);
    if (count < 0) return QString();
    if (count == 0) return QStringLiteral("not enciphered");
    endec_registry registry{};
    (void)endec_list(&registry);
    QStringList names;
    for (int32_t k = 0; k < count; ++k) {
        QString name = QStringLiteral("cipher %1").arg(ids[k]);
        for (int32_t r = 0; r < registry.count; ++r) {
            if (registry.entries[r].id == ids[k]) {
                const char* text = registry.entries[r].name;
                name = QString::fromLatin1(text, static_cast<int>(strnlen(text, kEndecNameSize)));
            }
        }
        names.push_back(name);
    }
    return QStringLiteral("ciphers: ") + names.join(QStringLiteral(", "));
}

class ProgramPrompts final : public CSource_DB_Manager::Prompts {
  public:
    QString chooseDatabaseFile(QWidget* parent) override {
        return QFileDialog::getOpenFileName(parent, QString(), QDir::homePath(),
                                            QStringLiteral("Quillet DB file (*.db)"));
    }
    bool newDatabase(QWidget* parent, NewDatabaseChoice* choice) override {
        CSource_DB_New_1 wizard(parent);
        if (wizard.exec() != QDialog::Accepted) return false;
        *choice = wizard.choice();
        return true;
    }
    bool password(QWidget* parent, PasswordMode mode, SecretBytes* password) override {
        CSource_DB_New_2 dialog(mode, parent);
        if (dialog.exec() != QDialog::Accepted) return false;
        *password = dialog.takePassword();
        return true;
    }
    bool newCiphers(QWidget* parent, const QString& path, const std::vector<uint32_t>& current,
                    std::vector<uint32_t>* chosen) override {
        CSource_DB_Rekey dialog(path, current, parent);
        if (dialog.exec() != QDialog::Accepted) return false;
        *chosen = dialog.chosen();
        return true;
    }
    bool newPassword(QWidget* parent, SecretBytes* password) override {
        CSource_DB_New_2 first(PasswordMode::kCreate, parent);
        first.setWindowTitle(QStringLiteral("Enter New Password"));
        if (first.exec() != QDialog::Accepted) return false;
        SecretBytes typed = first.takePassword();
        CSource_DB_New_2 again(PasswordMode::kOpen, parent);
        again.setWindowTitle(QStringLiteral("Enter New Password Again"));
        if (again.exec() != QDialog::Accepted) return false;
        const SecretBytes repeated = again.takePassword();
        if (repeated.size() != typed.size() ||
            std::memcmp(repeated.data(), typed.data(), typed.size()) != 0) {
            showMessageBox(QString::fromLatin1(kPasswordsDiffer));
            return false;
        }
        *password = std::move(typed);
        return true;
    }
};

}  // namespace

std::unique_ptr<CSource_DB_Manager::Prompts> CSource_DB_Manager::programPrompts() {
    return std::make_unique<ProgramPrompts>();
}

CSource_DB_Manager::CSource_DB_Manager(MessageHub* hub, std::string demoDatabase,
                                       std::unique_ptr<Prompts> prompts, QWidget* parent)
    : QWidget(parent),
      hub_(hub),
      demoDatabase_(std::move(demoDatabase)),
      prompts_(prompts ? std::move(prompts) : programPrompts()) {
    setObjectName(QStringLiteral("CSource_DB_Manager"));
    store_init();

    list_ = new QTreeWidget(this);
    list_->setObjectName(QStringLiteral("DbList"));
    list_->setHeaderHidden(true);
    list_->setColumnCount(1);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setUniformRowHeights(true);
    // A narrow pane keeps the file name of a long path in view.
    list_->setTextElideMode(Qt::ElideMiddle);
    list_->viewport()->installEventFilter(this);
    list_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(list_, &QTreeWidget::customContextMenuRequested, this,
            &CSource_DB_Manager::showListMenu);

    firstRun();
    opened_ = new QTreeWidgetItem(list_, {QStringLiteral("opened db")});
    closed_ = new QTreeWidgetItem(list_, {QStringLiteral("closed db")});
    loadKnownDatabases();
    expandGroups();

    for (const ButtonPlace& place : kButtons) {
        auto* button = new QPushButton(QString::fromLatin1(place.caption), this);
        setControlId(button, place.id);
        button->setAutoDefault(false);
        const int id = place.id;
        connect(button, &QPushButton::clicked, this, [this, id] { runCommand(id); });
        buttons_.push_back(button);
    }
    layoutControls();
}

CSource_DB_Manager::~CSource_DB_Manager() {
    // The program is ending: the files are closed cleanly, and nobody is
    // left to be told.
    for (int32_t id = 0; id < KnownDbTable::kEntries; ++id) {
        const KnownDbTable::Entry* entry = table_.byId(id);
        if (entry != nullptr && entry->opened) (void)store_close(id);
    }
}

// ---- start-up ----

bool CSource_DB_Manager::workspaceAvailable() {
    return workspace_get_current() >= 0;
}

void CSource_DB_Manager::firstRun() {
    QSettings settings;
    if (settings.value(QLatin1String(kFirstRunSetting), kFirstRunDefault).toInt() == 0) return;
    // Without a list of known databases there is nowhere to record it; a
    // later start with a list tries again.
    if (!workspaceAvailable()) return;
    settings.setValue(QLatin1String(kFirstRunSetting), 0);
    // The list lies beside the program and may serve several users, each
    // with a first run of their own: the demonstration is listed once.
    for (int32_t known = 0; known < KnownDbTable::kEntries; ++known) {
        char path[kMaxPath] = {};
        if (workspace_get_path(known, path, sizeof path) == 0 &&
            demoDatabase_ == std::string(path, strnlen(path, sizeof path))) {
            return;
        }
    }
    const int32_t id = workspace_free_index();
    if (id < 0) {
        showMessageBox(QStringLiteral("can not add demo db,del some db first"));
        return;
    }
    if (demoDatabase_.empty() || demoDatabase_.size() >= kMaxPath) return;
    // A list that cannot be written just leaves the demonstration unlisted;
    // the user can still Add it.
    (void)workspace_add_path(id, demoDatabase_.data(), static_cast<int32_t>(demoDatabase_.size()));
}

void CSource_DB_Manager::loadKnownDatabases() {
    for (int32_t id = 0; id < KnownDbTable::kEntries; ++id) {
        char path[kMaxPath] = {};
        if (workspace_get_path(id, path, sizeof path) != 0) continue;
        listClosed(id, std::string(path, strnlen(path, sizeof path)));
    }
}

// ---- layout ----

void CSource_DB_Manager::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutControls();
}

void CSource_DB_Manager::layoutControls() {
    const QRect area = rect();
    list_->setGeometry(area.left(), area.top(), area.width(),
                       std::max(0, area.height() - kButtonArea));
    // The client rectangle's bottom is one past its last row.
    const int bottom = area.top() + area.height();
    for (size_t k = 0; k < buttons_.size(); ++k) {
        const ButtonPlace& place = kButtons[k];
        buttons_[k]->setGeometry(area.left() + place.left, bottom - place.aboveBottom, kButtonWidth,
                                 kButtonHeight);
    }
}

void CSource_DB_Manager::expandGroups() {
    opened_->setExpanded(true);
    closed_->setExpanded(true);
}

bool CSource_DB_Manager::eventFilter(QObject* watched, QEvent* event) {
    if (watched == list_->viewport() && event->type() == QEvent::MouseButtonPress) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton)
            current_ = list_->itemAt(mouse->position().toPoint());
    }
    return QWidget::eventFilter(watched, event);
}

// ---- the table and the list ----

void CSource_DB_Manager::listClosed(int32_t id, const std::string& path) {
    auto* node = new QTreeWidgetItem(closed_, {pathText(path)});
    node->setToolTip(0, pathText(path));
    if (!table_.fill(id, path, node)) delete node;
}

void CSource_DB_Manager::moveEntry(const KnownDbTable::Entry& entry, bool opened) {
    const int32_t id = entry.id;
    const std::string path = entry.path;
    QTreeWidgetItem* old = entry.node;
    (void)table_.release(old);
    delete old;
    auto* node = new QTreeWidgetItem(opened ? opened_ : closed_, {pathText(path)});
    // A narrow pane cuts long paths; the tip shows all of it, and for an
    // open database how it is enciphered.
    node->setToolTip(
        0, opened ? pathText(path) + QLatin1Char('\n') + cipherSummary(id) : pathText(path));
    (void)table_.fill(id, path, node);
    (void)table_.setOpened(id, opened);
    forgetCurrent();
    expandGroups();
}

void CSource_DB_Manager::forgetCurrent() {
    // No highlight may suggest an entry that the next command would act on.
    current_ = nullptr;
    list_->clearSelection();
    list_->setCurrentItem(nullptr);
}

int32_t CSource_DB_Manager::openCount() const {
    return table_.openCount();
}

void CSource_DB_Manager::openIds(int32_t* ids, int32_t length) const {
    table_.openIds(ids, length);
}

std::optional<std::string> CSource_DB_Manager::pathOf(int32_t id) const {
    const KnownDbTable::Entry* entry = table_.byId(id);
    if (entry == nullptr) return std::nullopt;
    return entry->path;
}

// ---- commands ----

void CSource_DB_Manager::runCommand(int id) {
    switch (id) {
        case ID_DB_OPEN:
            openDatabase();
            break;
        case ID_DB_CLOSE:
            closeDatabase();
            break;
        case ID_DB_CREATE:
            createDatabase();
            break;
        case ID_DB_ADD:
            addDatabase();
            break;
        case ID_DB_DELETE:
            deleteDatabase();
            break;
        default:
            break;
    }
}

void CSource_DB_Manager::openDatabase() {
    if (current_ == nullptr) {
        showMessageBox(QStringLiteral("must selected one item"));
        return;
    }
    const KnownDbTable::Entry* entry = table_.byNode(current_);
    if (entry == nullptr) return;  // a group node
    if (entry->opened) {
        showMessageBox(QStringLiteral("this db has been opened\n"));
        return;
    }
    const int32_t id = entry->id;
    const std::string path = entry->path;
    if (!isDatabaseFile(path)) {
        showMessageBox(QString::fromLatin1(kNotADatabase));
        return;
    }
    SecretBytes password;
    if (!prompts_->password(this, PasswordMode::kOpen, &password)) {
        showMessageBox(QStringLiteral("open fail\n"));
        return;
    }
    const int result =
        password.empty()
            ? store_open(path.c_str(), id, kNoPassword, sizeof kNoPassword)
            : store_open(path.c_str(), id, password.data(), static_cast<int32_t>(password.size()));
    password.wipe();
    if (result != 0) {
        QString text = QStringLiteral("can not open db named ") + pathText(path);
        if (result == kStoreWrongPassword) text += QStringLiteral(",because of password error");
        showMessageBox(text);
        return;
    }
    moveEntry(*table_.byId(id), true);
    slot_request request{id};
    if (hub_ != nullptr) hub_->Send(MSG_DB_OPEN, &request);
}

void CSource_DB_Manager::closeDatabase() {
    if (current_ == nullptr) {
        showMessageBox(QStringLiteral("You have not selected "));
        return;
    }
    const KnownDbTable::Entry* entry = table_.byNode(current_);
    if (entry == nullptr) return;
    if (!entry->opened) {
        showMessageBox(QStringLiteral("this db has been closed\n"));
        return;
    }
    if (!closeEntry(*entry)) {
        showMessageBox(QStringLiteral("can not reclose db named ") + pathText(entry->path));
    }
}

bool CSource_DB_Manager::closeEntry(const KnownDbTable::Entry& entry) {
    const int32_t id = entry.id;
    if (store_close(id) < 0) return false;
    moveEntry(entry, false);
    slot_request request{id};
    auto cleared = std::make_unique<item_info_notice>();
    cleared->valid = 1;
    if (hub_ != nullptr) {
        hub_->Send(MSG_DB_CLOSE, &request);
        hub_->Send(MSG_ITEM_INFO, cleared.get());
    }
    return true;
}

void CSource_DB_Manager::showListMenu(const QPoint& at) {
    const KnownDbTable::Entry* entry = table_.byNode(list_->itemAt(at));
    if (entry == nullptr) return;  // a group node or nothing
    const int32_t id = entry->id;
    QMenu menu(this);
    QAction* change = menu.addAction(QStringLiteral("Change &Password..."));
    // The file is replaced by the change: an open database is closed first.
    change->setEnabled(!entry->opened);
    connect(change, &QAction::triggered, this, [this, id] { changePassword(id); });
    menu.exec(list_->viewport()->mapToGlobal(at));
}

void CSource_DB_Manager::changePassword(int32_t id) {
    const KnownDbTable::Entry* entry = table_.byId(id);
    if (entry == nullptr || entry->opened) return;
    const std::string path = entry->path;
    const QString cannot =
        QStringLiteral("can not change the password of db named ") + pathText(path);
    forgetCurrent();
    if (!store_is_database_file(path.c_str())) {
        showMessageBox(QString::fromLatin1(kNotADatabase));
        return;
    }
    uint32_t ids[kEndecMaxStages] = {};
    const int32_t count = store_file_cipher_ids(path.c_str(), ids, kEndecMaxStages);
    if (count < 0) {
        showMessageBox(cannot);
        return;
    }
    const std::vector<uint32_t> current(ids, ids + count);
    std::vector<uint32_t> chosen;
    if (!prompts_->newCiphers(this, pathText(path), current, &chosen)) return;
    if (current.empty() && chosen.empty()) {
        showMessageBox(cannot + QStringLiteral(",it has no password and stays without one"));
        return;
    }
    SecretBytes old;
    if (!current.empty()) {
        if (!prompts_->password(this, PasswordMode::kOpen, &old)) return;
        const int checked = old.empty()
                                ? kStoreWrongPassword
                                : store_file_check_password(path.c_str(), old.data(),
                                                            static_cast<int32_t>(old.size()));
        if (checked != 0) {
            showMessageBox(checked == kStoreWrongPassword
                               ? cannot + QStringLiteral(",because of password error")
                               : cannot);
            return;
        }
    }
    SecretBytes fresh;
    if (!chosen.empty() && !prompts_->newPassword(this, &fresh)) return;

    QProgressDialog progress(QStringLiteral("Enciphering the pictures of ") + pathText(path) +
                                 QStringLiteral(" again..."),
                             QStringLiteral("Cancel"), 0, 1, this);
    progress.setWindowTitle(QStringLiteral("Change Password"));
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(400);
    rekey_request request;
    request.path = path.c_str();
    request.old_password = old.data();
    request.old_length = static_cast<int32_t>(old.size());
    request.cipher_ids = chosen.data();
    request.cipher_count = static_cast<int32_t>(chosen.size());
    request.new_password = fresh.data();
    request.new_length = static_cast<int32_t>(fresh.size());
    request.progress = [&progress](int64_t done, int64_t total) {
        progress.setMaximum(static_cast<int>(std::min<int64_t>(total, INT32_MAX)));
        progress.setValue(static_cast<int>(std::min<int64_t>(done, INT32_MAX)));
        return !progress.wasCanceled();
    };
    const rekey_outcome outcome = store_rekey(request);
    old.wipe();
    fresh.wipe();
    progress.reset();
    switch (outcome.result) {
        case 0:
            showMessageBox(QStringLiteral("the password of db named ") + pathText(path) +
                           QStringLiteral(" has been changed"));
            break;
        case kStoreCancelled:
            break;
        case kStoreInUse:
            showMessageBox(cannot + QStringLiteral(",it is open in another program"));
            break;
        case kStoreNoSpace:
            showMessageBox(cannot + QStringLiteral(",there is no room for its new copy beside it"));
            break;
        case kStoreDamaged:
            showMessageBox(cannot +
                           QStringLiteral(",a picture in it can not be deciphered (lorvex-db "
                                          "verify lists the damage)"));
            break;
        default:
            showMessageBox(cannot);
            break;
    }
}

int CSource_DB_Manager::closeAll() {
    int closed = 0;
    for (int32_t id = 0; id < KnownDbTable::kEntries; ++id) {
        const KnownDbTable::Entry* entry = table_.byId(id);
        if (entry != nullptr && entry->opened && closeEntry(*entry)) ++closed;
    }
    return closed;
}

void CSource_DB_Manager::deleteDatabase() {
    if (current_ == nullptr) {
        showMessageBox(QStringLiteral("You have not select"));
        return;
    }
    const KnownDbTable::Entry* entry = table_.byNode(current_);
    if (entry == nullptr) return;
    const int32_t id = entry->id;
    const std::string path = entry->path;
    if (entry->opened) {
        if (store_close(id) < 0) {
            showMessageBox(QStringLiteral("can not close db named ") + pathText(path));
            return;
        }
        moveEntry(*entry, false);
        slot_request request{id};
        if (hub_ != nullptr) hub_->Send(MSG_DB_CLOSE, &request);
    }
    forgetCurrent();
    if (workspace_remove_path(id) != 0) {
        // The database stays known (and closed): it would be listed again
        // at the next start anyway.
        showMessageBox(QStringLiteral("can not remove db named ") + pathText(path) +
                       QStringLiteral(" from the list of known db"));
        return;
    }
    QTreeWidgetItem* node = table_.byId(id)->node;
    (void)table_.release(node);
    delete node;
    expandGroups();
}

bool CSource_DB_Manager::pathFits(const std::string& path) {
    if (path.size() < kMaxPath) return true;
    showMessageBox(QStringLiteral("this db path is too long (at most 259 bytes),\n") +
                   pathText(path));
    return false;
}

void CSource_DB_Manager::addDatabase() {
    const QString chosen = prompts_->chooseDatabaseFile(this);
    if (chosen.isEmpty()) return;
    const std::string path = QFile::encodeName(chosen).toStdString();
    if (!pathFits(path)) return;
    if (!isDatabaseFile(path)) {
        showMessageBox(QString::fromLatin1(kNotADatabase));
        return;
    }
    const int32_t id = workspace_free_index();
    if (id < 0) {
        showMessageBox(workspaceAvailable() ? QStringLiteral("can not add db,del some db first")
                                            : QString::fromLatin1(kListUnavailable));
        return;
    }
    if (workspace_add_path(id, path.data(), static_cast<int32_t>(path.size())) != 0) {
        showMessageBox(notRecordedText(pathText(path)));
        return;
    }
    listClosed(id, path);
    expandGroups();
}

void CSource_DB_Manager::createDatabase() {
    store_init();
    NewDatabaseChoice choice;
    if (!prompts_->newDatabase(this, &choice)) return;
    SecretBytes password;
    if (choice.encrypt && !prompts_->password(this, PasswordMode::kCreate, &password)) return;
    const int32_t id = workspace_free_index();
    if (id < 0) {
        showMessageBox(workspaceAvailable()
                           ? QStringLiteral("can not create new db,free some db first")
                           : QString::fromLatin1(kListUnavailable));
        return;
    }
    const std::string& path = choice.filePath;
    if (!pathFits(path)) return;
    int result = -1;
    if (choice.encrypt) {
        result = store_create(path.c_str(), id, kStoreEnciphered, password.data(),
                              static_cast<int32_t>(password.size()), choice.cipherIds.data(),
                              static_cast<int32_t>(choice.cipherIds.size()), 0);
    } else {
        result = store_create(path.c_str(), id, kStorePlain, nullptr, 0, nullptr, 0, 0);
    }
    password.wipe();
    if (result != 0) {
        showMessageBox(QStringLiteral("can not create db named ") + pathText(path));
        return;
    }
    // New databases are listed closed and open like any other; the store
    // keeps a created database open, so it is closed here. The file is
    // complete either way.
    (void)store_close(id);
    if (workspace_add_path(id, path.data(), static_cast<int32_t>(path.size())) != 0) {
        showMessageBox(notRecordedText(pathText(path)));
        return;
    }
    listClosed(id, path);
    expandGroups();
}

}  // namespace lorvex
