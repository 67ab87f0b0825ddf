// The wizard's checks run in a fixed order, each stopping at its own
// message: empty name, existing file, missing folder, path too long for the
// list of known databases, no cipher chosen, file not creatable. The
// creatability probe makes the file exclusively (never through a link) and
// removes it at once, so a completed wizard has changed nothing on disk.
#include "ui/source_ui/source_db_new_1.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <cstring>

#include "hub/messages.h"
#include "store/store.h"
#include "ui/source_ui/control_id.h"
#include "ui/utils/msgbox.h"

namespace lorvex {
namespace {

// The profile key read in the constructor and written back by the destructor, so the next wizard
// starts its name field in the same folder.
constexpr char kFolderSetting[] = "Misc_Info/database_path";

// Candidate buttons go in the right-hand column, one 40-pixel row per registry index; index 2
// lands at y 120.
QRect candidateRect(int index) {
    return QRect(560, 40 + 40 * index, 100, 30);
}

// A filled slot's button lies inside that slot's sunken frame; slot 1 lands at y 80, within the
// frame drawn at y 75.
QRect currentRect(int slot) {
    return QRect(360, 40 + 40 * slot, 100, 30);
}

// Used for " DB Path" when no chooser was passed; an empty remembered folder starts the dialog at
// the home folder.
QString desktopFolderChooser(QWidget* parent, const QString& start) {
    return QFileDialog::getExistingDirectory(parent, QStringLiteral("Select Dir"),
                                             start.isEmpty() ? QDir::homePath() : start);
}

// stat follows links, so a link to a folder counts as a folder; any stat failure reads as no
// folder.
bool isFolder(const QByteArray& path) {
    struct stat st {};
    return ::stat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Anything at path, a dangling link included.
bool anythingAt(const QByteArray& path) {
    // lstat, unlike stat, does not follow the final link, which is why a dangling link still
    // counts as present.
    struct stat st {};
    return ::lstat(path.constData(), &st) == 0;
}

}  // namespace

CSource_DB_New_1::CSource_DB_New_1(QWidget* parent, FolderChooser chooser)
    : QDialog(parent), chooser_(std::move(chooser)) {
    setObjectName(QStringLiteral("CSource_DB_New_1"));
    setWindowTitle(QStringLiteral("Create Database"));
    setModal(true);
    store_init();
    (void)endec_list(&candidates_);
    // An absent setting reads as an empty string, so the name field then starts empty.
    folder_ = QSettings().value(QLatin1String(kFolderSetting)).toString();

    auto* nameLabel = new QLabel(QStringLiteral("DB name:"), this);
    nameLabel->setGeometry(15, 15, 250, 20);
    // The name field starts as the folder so a typed name follows it; the length cap is on the
    // typed text only, and next() checks the full byte length separately.
    name_ = new QLineEdit(folder_, this);
    setControlId(name_, kIdName);
    name_->setMaxLength(kNameMax);
    name_->setGeometry(15, 37, 250, 24);
    nameLabel->setBuddy(name_);
    auto* path = new QPushButton(QStringLiteral(" DB Path"), this);
    setControlId(path, kIdPath);
    path->setAutoDefault(false);
    path->setGeometry(15, 69, 100, 26);
    connect(path, &QPushButton::clicked, this, &CSource_DB_New_1::choosePath);
    encrypt_ = new QCheckBox(QStringLiteral("Encrypt"), this);
    setControlId(encrypt_, kIdEncrypt);
    // Encryption starts on, so next() demands a cipher unless the box is cleared.
    encrypt_->setChecked(true);
    encrypt_->setGeometry(15, 110, 120, 22);
    connect(encrypt_, &QCheckBox::clicked, this, &CSource_DB_New_1::encryptClicked);

    (new QLabel(QStringLiteral("Current Encryp  algorithm"), this))->setGeometry(290, 12, 200, 20);
    (new QLabel(QStringLiteral("Candidate Encryp algorithm"), this))->setGeometry(520, 12, 200, 20);
    // The frames are decoration only; rebuildCurrentButtons lays the filled slots' buttons over
    // them at currentRect.
    for (int s = 0; s < kSlots; ++s) {
        auto* frame = new QFrame(this);
        frame->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        frame->setGeometry(280, 35 + 40 * s, 190, 40);
        auto* label = new QLabel(QStringLiteral("algorithm %1").arg(s + 1), frame);
        label->setGeometry(6, 10, 72, 20);
    }
    // Only the first kCandidatesHandled registered ciphers get a button, so any later ones cannot
    // be picked; button i carries id kIdFirstCandidate + i, e.g. 34702 for the third.
    for (int i = 0; i < candidates_.count && i < kCandidatesHandled; ++i) {
        auto* button = new QPushButton(candidateName(i), this);
        setControlId(button, kIdFirstCandidate + i);
        button->setAutoDefault(false);
        button->setGeometry(candidateRect(i));
        connect(button, &QPushButton::clicked, this, [this, i] { candidateClicked(i); });
        candidateButtons_.push_back(button);
    }

    auto* next = new QPushButton(QStringLiteral("&Next"), this);
    setControlId(next, kIdNext);
    next->setDefault(true);
    next->setGeometry(510, 185, 90, 28);
    connect(next, &QPushButton::clicked, this, &CSource_DB_New_1::next);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    setControlId(cancel, kIdCancel);
    cancel->setAutoDefault(false);
    cancel->setGeometry(610, 185, 90, 28);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    setFixedSize(720, 225);
}

CSource_DB_New_1::~CSource_DB_New_1() {
    // Runs on cancel as well, so a folder picked with " DB Path" is remembered either way.
    QSettings().setValue(QLatin1String(kFolderSetting), folder_);
}

QString CSource_DB_New_1::candidateName(int index) const {
    const char* name = candidates_.entries[index].name;
    // strnlen caps the read at kEndecNameSize, so a name filling its whole field without a
    // terminating zero is still read within bounds.
    return QString::fromLatin1(name, static_cast<int>(strnlen(name, kEndecNameSize)));
}

NewDatabaseChoice CSource_DB_New_1::choice() const {
    NewDatabaseChoice result;
    // Encoded the same way as in next(), so the recorded path is the one that was checked.
    result.filePath = QFile::encodeName(name_->text() + QStringLiteral(".db")).toStdString();
    result.encrypt = encrypt_->isChecked();
    for (uint32_t value : slots_) {
        if (!slotFilled(value)) continue;
        // The low 16 bits hold the candidate index; a slot holding index 1 yields
        // candidates_.entries[1].id, and an index not below count is dropped.
        const uint32_t index = value & 0xFFFF;
        if (index < static_cast<uint32_t>(candidates_.count)) {
            result.cipherIds.push_back(candidates_.entries[index].id);
        }
    }
    return result;
}

void CSource_DB_New_1::choosePath() {
    const QString chosen = chooser_ ? chooser_(this) : desktopFolderChooser(this, folder_);
    if (!chosen.isEmpty()) {
        QString path = QDir::fromNativeSeparators(chosen);
        while (path.size() > 1 && path.endsWith(QLatin1Char('/'))) path.chop(1);
        // A result with no slash at all is refused and the folder and name field are left as they
        // were.
        if (!path.contains(QLatin1Char('/'))) {
            showMessageBox(QStringLiteral("PANIC : path has problem"));
            return;
        }
        // folder_ thus ends in exactly one "/": "/data" becomes "/data/", the root stays "/".
        folder_ = path == QStringLiteral("/") ? path : path + QLatin1Char('/');
    }
    // Also reached when the dialog is cancelled, so the name field is reset to the remembered
    // folder and a typed name is lost.
    name_->setText(folder_);
}

void CSource_DB_New_1::encryptClicked() {
    // Only the candidate buttons are disabled; filled slots and their buttons stay as they are.
    for (QPushButton* button : candidateButtons_) button->setEnabled(encrypt_->isChecked());
}

void CSource_DB_New_1::candidateClicked(int index) {
    // The first empty slot takes the index, so the same index can fill both; with both full
    // nothing changes and the message is shown.
    for (uint32_t& value : slots_) {
        if (value == 0) {
            // Index 1 is stored as kSlotTag | 1; an empty slot is 0, which slotFilled never
            // accepts.
            value = kSlotTag | static_cast<uint32_t>(index);
            rebuildCurrentButtons();
            return;
        }
    }
    showMessageBox(QStringLiteral("the max number of current encrypt algorithm is %1").arg(kSlots));
}

void CSource_DB_New_1::currentClicked(int slot) {
    // Emptying slot 0 leaves slot 1 in place; the next candidate click refills slot 0, so choice()
    // keeps listing slot 0 first.
    slots_[slot] = 0;
    rebuildCurrentButtons();
}

// Every button is rebuilt from slots_ rather than patched, so each shown button always matches its
// slot's value.
void CSource_DB_New_1::rebuildCurrentButtons() {
    for (QPushButton*& button : currentButtons_) {
        if (button == nullptr) continue;
        // The button may be the one whose click led here: it goes once the
        // click is over, and no longer answers to its id meanwhile.
        button->hide();
        setControlId(button, -1);
        button->deleteLater();
        button = nullptr;
    }
    for (int s = 0; s < kSlots; ++s) {
        if (!slotFilled(slots_[s])) continue;
        const int index = static_cast<int>(slots_[s] & 0xFFFF);
        auto* button =
            new QPushButton(index < candidates_.count ? candidateName(index) : QString(), this);
        setControlId(button, kIdFirstCurrent + s);
        button->setAutoDefault(false);
        button->setGeometry(currentRect(s));
        connect(button, &QPushButton::clicked, this, [this, s] { currentClicked(s); });
        button->show();
        currentButtons_[s] = button;
    }
}

void CSource_DB_New_1::next() {
    const QString name = name_->text();
    // A name that is only a folder (as " DB Path" leaves it) names no file.
    if (name.isEmpty() || name.endsWith(QLatin1Char('/'))) {
        showMessageBox(QStringLiteral("db name must not empty!!!,retry"));
        return;
    }
    const QString filePathText = name + QStringLiteral(".db");
    const QByteArray filePath = QFile::encodeName(filePathText);
    if (anythingAt(filePath)) {
        showMessageBox(
            QStringLiteral("this filename has been exist,modify the name or exit\nfile name = ") +
            filePathText);
        return;
    }
    // The folder is named from the root: the list of known databases keeps
    // the path, and a relative one would be looked up from wherever the
    // program starts next time.
    const qsizetype cut = filePath.startsWith('/') ? filePath.lastIndexOf('/') : -1;
    const QByteArray folder = cut < 0    ? QByteArray()
                              : cut == 0 ? QByteArray("/")
                                         : filePath.left(cut);
    if (folder.isEmpty() || !isFolder(folder)) {
        showMessageBox(QStringLiteral("this path not exist,modify the path or exit\n"));
        return;
    }
    // Counts encoded bytes, ".db" included, not characters, so a name with multibyte characters
    // reaches the limit sooner.
    if (static_cast<size_t>(filePath.size()) >= kMaxPath) {
        showMessageBox(
            QStringLiteral("this path is too long (at most 259 bytes),modify the path or exit\n"));
        return;
    }
    // Either slot is enough, since emptying slot 0 can leave only slot 1 filled.
    if (encrypt_->isChecked() && !slotFilled(slots_[0]) && !slotFilled(slots_[1])) {
        showMessageBox(QStringLiteral(
            "Must select one encryption algorithm or set 'Want Encrypt' button uncheck"));
        return;
    }
    // O_EXCL fails if something appeared at the name after the earlier check, and O_NOFOLLOW
    // refuses a final link; any failure, whatever its cause, gives the same message.
    const int probe =
        ::open(filePath.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (probe < 0) {
        showMessageBox(QStringLiteral("can not create file named = %1,maybe permission deny "
                                      ",please change dir or partition and retry")
                           .arg(filePathText));
        return;
    }
    ::close(probe);
    ::unlink(filePath.constData());
    accept();
}

}  // namespace lorvex
