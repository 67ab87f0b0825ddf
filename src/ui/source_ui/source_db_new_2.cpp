// The soft keyboard keeps its 50 keys in table order (row by row, columns
// as first laid out); each key knows the column it stands in now. "Switch"
// only changes those columns and moves the buttons, so a button keeps its
// character and its id whatever the layout. The soft text and the accepted
// password live in SecretBytes, wiped when they are cleared; the editor's
// own copy is emptied when the dialog closes.
#include "ui/source_ui/source_db_new_2.h"

#include <QByteArray>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <cmath>
#include <cstdlib>
#include <ctime>

#include "endec_subsys/password_strength.h"
#include "ui/source_ui/control_id.h"
#include "ui/utils/msgbox.h"

namespace lorvex {
namespace {

// Characters of the keys, row by row, in their first order. Row 3 types
// "z" on its last five keys.
constexpr char kKeyTable[CSource_DB_New_2::kRows][CSource_DB_New_2::kColumns + 1] = {
    "0123456789", "abcdefghij", "klmnopqrst", "uvwxyzzzzz", ":;<>[]{}+-",
};

// Added to at every row shuffle; lives as long as the process, so two
// shuffles in the same second still differ.
unsigned int g_seedAccumulator = 0;

// Copies text into a SecretBytes as UTF-8 and zeroes the converted bytes.
SecretBytes secretFrom(const QString& text) {
    QByteArray utf8 = text.toUtf8();
    SecretBytes secret;
    if (!secret.append(utf8.constData(), static_cast<size_t>(utf8.size()))) {
        // Longer than any allowed password: keep a size that says so.
        secret.append(utf8.constData(), SecretBytes::kCapacity - 1);
    }
    utf8.fill('\0');
    return secret;
}

}  // namespace

QPoint CSource_DB_New_2::keyOrigin(int column, int row) {
    return QPoint(55 + 45 * column, 50 + 25 * row);
}

QString CSource_DB_New_2::strengthText(const SecretBytes& password) {
    if (password.empty()) return QString();
    const PasswordEstimate estimate = endec_password_strength(password.data(), password.size());
    return QStringLiteral("Strength: %1 (%2 bits, %3 to guess)")
        .arg(QLatin1String(endec_password_level_name(estimate.level)))
        .arg(std::lround(estimate.bits))
        .arg(QString::fromStdString(endec_guess_time_text(estimate.bits)));
}

CSource_DB_New_2::CSource_DB_New_2(PasswordMode mode, QWidget* parent)
    : QDialog(parent), mode_(mode) {
    setObjectName(QStringLiteral("CSource_DB_New_2"));
    setWindowTitle(QStringLiteral("Enter Password"));
    setModal(true);

    // The group boxes are made first so that they lie beneath the keys.
    auto* softGroup = new QGroupBox(QStringLiteral("Method 1 :(Soft Keyboard)"), this);
    softGroup->setGeometry(20, 20, 520, 195);
    auto* editorGroup = new QGroupBox(QStringLiteral("Method 2:(Editor)"), this);
    editorGroup->setGeometry(20, 225, 520, 60);

    for (int row = 0; row < kRows; ++row) {
        for (int column = 0; column < kColumns; ++column) {
            const int index = row * kColumns + column;
            Key& key = keys_[static_cast<size_t>(index)];
            key.character = kKeyTable[row][column];
            key.column = column;
            key.row = row;
            key.button = new QPushButton(QString(QLatin1Char(key.character)), this);
            key.button->setAutoDefault(false);
            key.button->setFocusPolicy(Qt::TabFocus);
            setControlId(key.button, kIdFirstKey + index);
            key.button->setGeometry(QRect(keyOrigin(column, row), QSize(kKeyWidth, kKeyHeight)));
            connect(key.button, &QPushButton::clicked, this, [this, index] { pressKey(index); });
        }
    }

    display_ = new QLineEdit(this);
    setControlId(display_, kIdDisplay);
    display_->setReadOnly(true);
    display_->setFocusPolicy(Qt::NoFocus);
    display_->setGeometry(55, 180, 290, 24);
    auto* clear = new QPushButton(QStringLiteral("Clear"), this);
    setControlId(clear, kIdClear);
    clear->setAutoDefault(false);
    clear->setGeometry(355, 180, 65, 24);
    connect(clear, &QPushButton::clicked, this, &CSource_DB_New_2::clearSoft);
    auto* shuffleButton = new QPushButton(QStringLiteral("Switch"), this);
    setControlId(shuffleButton, kIdSwitch);
    shuffleButton->setAutoDefault(false);
    shuffleButton->setGeometry(430, 180, 70, 24);
    connect(shuffleButton, &QPushButton::clicked, this, &CSource_DB_New_2::shuffle);

    auto* label = new QLabel(QStringLiteral("Password"), this);
    label->setGeometry(55, 250, 70, 24);
    editor_ = new QLineEdit(this);
    setControlId(editor_, kIdEditor);
    editor_->setEchoMode(QLineEdit::Password);
    editor_->setMaxLength(kEditorMax);
    editor_->setGeometry(130, 250, 370, 24);
    label->setBuddy(editor_);
    connect(editor_, &QLineEdit::textEdited, this, &CSource_DB_New_2::editorEdited);

    if (mode_ == PasswordMode::kCreate) {
        strength_ = new QLabel(this);
        strength_->setObjectName(QStringLiteral("PasswordStrength"));
        strength_->setGeometry(55, 292, 445, 20);
    }

    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    setControlId(ok, kIdOk);
    ok->setDefault(true);
    ok->setGeometry(340, 322, 90, 26);
    connect(ok, &QPushButton::clicked, this, &CSource_DB_New_2::confirm);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    setControlId(cancel, kIdCancel);
    cancel->setAutoDefault(false);
    cancel->setGeometry(440, 322, 90, 26);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    setFixedSize(560, 362);
    editor_->setFocus();
}

CSource_DB_New_2::~CSource_DB_New_2() = default;

SecretBytes CSource_DB_New_2::takePassword() {
    return std::move(accepted_);
}

void CSource_DB_New_2::pressKey(int index) {
    const Key& key = keys_[static_cast<size_t>(index)];
    softText_.append(key.character);
    ++softCount_;
    if (!editor_->text().isEmpty()) emptyEditor();
    refresh();
}

void CSource_DB_New_2::emptyEditor() {
    // Setting the text, unlike clear(), also drops the editor's undo
    // history, which would keep what was typed.
    editor_->setText(QString());
}

void CSource_DB_New_2::editorEdited() {
    if (softCount_ != 0) {
        softText_.wipe();
        softCount_ = 0;
    }
    refresh();
}

void CSource_DB_New_2::clearSoft() {
    if (softCount_ == 0) return;
    softText_.wipe();
    softCount_ = 0;
    refresh();
}

void CSource_DB_New_2::shuffle() {
    for (int row = 0; row < kRows; ++row) {
        g_seedAccumulator += static_cast<unsigned int>(std::time(nullptr));
        std::srand(g_seedAccumulator);
        int perm[kColumns];
        for (int k = 0; k < kColumns; ++k) {
            bool taken = true;
            while (taken) {
                perm[k] = std::rand() % kColumns;
                taken = false;
                for (int j = 0; j < k; ++j) taken = taken || perm[j] == perm[k];
            }
        }
        for (int k = 0; k < kColumns; ++k) {
            Key& key = keys_[static_cast<size_t>(row * kColumns + k)];
            key.column = perm[k];
            key.button->move(keyOrigin(key.column, key.row));
        }
    }
}

SecretBytes CSource_DB_New_2::currentPassword() const {
    const bool editorUsed = !editor_->text().isEmpty();
    if (softCount_ != 0 && !editorUsed) return softText_;
    if (softCount_ == 0 && editorUsed) return secretFrom(editor_->text());
    return SecretBytes();
}

void CSource_DB_New_2::confirm() {
    SecretBytes password = currentPassword();
    // A soft keyboard pressed more often than the buffer holds is still too
    // long, whatever the buffer kept.
    const size_t length = softCount_ != 0 && editor_->text().isEmpty()
                              ? static_cast<size_t>(softCount_)
                              : password.size();
    if (mode_ == PasswordMode::kCreate && length < kShortest) {
        showMessageBox(QStringLiteral("password too short!!!"));
        return;
    }
    if (length > kLongest) {
        showMessageBox(QStringLiteral("password too long!!!"));
        return;
    }
    // A weak new password is warned about, not refused: No goes back to the
    // fields as typed.
    if (mode_ == PasswordMode::kCreate && !confirmWeak(password)) return;
    accepted_ = std::move(password);
    accept();
}

bool CSource_DB_New_2::confirmWeak(const SecretBytes& password) {
    const PasswordEstimate estimate = endec_password_strength(password.data(), password.size());
    if (!estimate.weak) return true;
    return askYesNo(QString::fromStdString(endec_password_advice(estimate)) +
                    QStringLiteral("\n\nUse this password anyway?"));
}

void CSource_DB_New_2::refresh() {
    display_->setText(QString(softCount_, QLatin1Char('#')));
    if (strength_ != nullptr) strength_->setText(strengthText(currentPassword()));
}

void CSource_DB_New_2::done(int result) {
    softText_.wipe();
    softCount_ = 0;
    emptyEditor();
    display_->clear();
    if (strength_ != nullptr) strength_->clear();
    if (result != Accepted) accepted_.wipe();
    QDialog::done(result);
}

}  // namespace lorvex
