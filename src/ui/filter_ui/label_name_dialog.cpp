/*
 * Builds one dialog layout for both kinds from a small table of texts and limits, and checks the
 * name in accept before closing. setMaxLength already stops typing past the character limit.
 * accept checks both that limit and the UTF-8 byte size; on failure it keeps the dialog open with
 * a message, and on success it stores the bytes in name_. ask wraps a modal run and reports only a
 * non-empty name.
 */
#include "ui/filter_ui/label_name_dialog.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "ui/utils/msgbox.h"

namespace lorvex {
namespace {

// What differs between the two dialogs.
struct KindTexts {
    const char* title;
    const char* prompt;
    const char* field;
    int maxCharacters;
};

constexpr KindTexts kClassTexts{"Class manger", "Enter New Class name:", "Edit1014", 32};
constexpr KindTexts kAlbumTexts{"Album manger", "Enter New Album name:", "Edit1019", 64};

const KindTexts& textsOf(CLabelNameDlg::Kind kind) {
    return kind == CLabelNameDlg::Kind::kClass ? kClassTexts : kAlbumTexts;
}

}  // namespace

CLabelNameDlg::CLabelNameDlg(Kind kind, QWidget* parent)
    : QDialog(parent), kind_(kind), field_(new QLineEdit(this)) {
    const KindTexts& texts = textsOf(kind);
    setObjectName(QStringLiteral("LabelNameDialog"));
    setWindowTitle(QString::fromLatin1(texts.title));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QString::fromLatin1(texts.prompt), this));
    field_->setObjectName(QString::fromLatin1(texts.field));
    field_->setMaxLength(texts.maxCharacters);
    field_->setMinimumWidth(260);
    layout->addWidget(field_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &CLabelNameDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CLabelNameDlg::reject);
    layout->addWidget(buttons);
}

int CLabelNameDlg::maxCharacters() const {
    return textsOf(kind_).maxCharacters;
}

void CLabelNameDlg::accept() {
    const QString text = field_->text();
    const QByteArray bytes = text.toUtf8();
    // QString size counts UTF-16 units, and the byte check below applies as well. For example, 30
    // characters of three UTF-8 bytes each pass the 32-character class limit but make 90 bytes, so
    // they are refused.
    if (text.size() > maxCharacters()) {
        showMessageBox(
            QStringLiteral("Please enter no more than %1 characters.").arg(maxCharacters()));
        return;
    }
    if (bytes.size() > kMaxNameBytes) {
        showMessageBox(
            QStringLiteral("Please enter a shorter name: at most %1 bytes.").arg(kMaxNameBytes));
        return;
    }
    name_ = bytes.toStdString();
    QDialog::accept();
}

bool CLabelNameDlg::ask(Kind kind, QWidget* parent, std::string* name) {
    CLabelNameDlg dialog(kind, parent);
    // If OK is pressed with empty text, ask still returns false and leaves *name untouched.
    if (dialog.exec() != QDialog::Accepted || dialog.name().empty()) return false;
    *name = dialog.name();
    return true;
}

}  // namespace lorvex
