/*
 * Builds and checks the Copy To dialog: a source label, a target box that keeps its history, a
 * Select Dir button and a Rename/Skip policy box. OK runs the accept override, which cleans up and
 * checks the target, offers to create a missing folder and records the folder in the box's
 * history. Only then are targetFolder and policyIndex set and the dialog closed.
 */
#include "ui/misc/copyto.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "engine/transfer.h"
#include "ui/misc/copyto_createdir.h"
#include "ui/utils/msgbox.h"
#include "ui/supercombobox/supercombobox.h"

namespace lorvex {

CCopyToDlg::CCopyToDlg(const QString& source, QWidget* parent)
    : QDialog(parent), targetBox_(new CSuperComboBox(this)), policyBox_(new QComboBox(this)) {
    setObjectName(QStringLiteral("CopyToDialog"));
    setWindowTitle(QStringLiteral("Copy To"));
    // setFolderChooser replaces this default; selectDir treats an empty answer as cancel.
    chooser_ = [](QWidget* owner) {
        return QFileDialog::getExistingDirectory(owner, QStringLiteral("Select Dir"),
                                                 QDir::homePath());
    };

    auto* layout = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel(QStringLiteral("From:"), this), 0, 0);
    auto* sourceText = new QLabel(source, this);
    sourceText->setObjectName(QStringLiteral("SourceText1064"));
    grid->addWidget(sourceText, 0, 1, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("To    :"), this), 1, 0);
    grid->addWidget(targetBox_, 1, 1);
    auto* selectButton = new QPushButton(QStringLiteral("Select Dir"), this);
    selectButton->setObjectName(QStringLiteral("SelectDir1063"));
    // Not auto-default, so pressing Enter elsewhere in the dialog does not open the folder
    // chooser.
    selectButton->setAutoDefault(false);
    grid->addWidget(selectButton, 1, 2);
    grid->setColumnStretch(1, 1);
    layout->addLayout(grid);

    auto* group = new QGroupBox(QStringLiteral("Overwrite existing destination files"), this);
    auto* groupLayout = new QVBoxLayout(group);
    policyBox_->setObjectName(QStringLiteral("Policy1065"));
    policyBox_->addItem(QStringLiteral("Rename"));
    policyBox_->addItem(QStringLiteral("Skip"));
    policyBox_->setCurrentIndex(kPolicyRename);
    groupLayout->addWidget(policyBox_);
    layout->addWidget(group);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    // Routed to the override so the target checks run; a failed check returns without closing.
    connect(buttons, &QDialogButtonBox::accepted, this, &CCopyToDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CCopyToDlg::reject);
    layout->addWidget(buttons);
    connect(selectButton, &QPushButton::clicked, this, &CCopyToDlg::selectDir);

    targetBox_->loadHistory();
}

int32_t CCopyToDlg::policyValue(int policyIndex) {
    // Any index but kPolicySkip, including -1 from an empty box, gives kExportRename.
    return policyIndex == kPolicySkip ? kExportSkip : kExportRename;
}

void CCopyToDlg::setFolderChooser(std::function<QString(QWidget*)> chooser) {
    chooser_ = std::move(chooser);
}

QString CCopyToDlg::folderOfChosenPath(const QString& chosen) {
    // Example: "/home/u/pics" gives "/home/u/pics/", "/home/u/pics/" stays as it is, and "pics"
    // gives an empty string, which selectDir reports as a path problem.
    if (!chosen.contains(QLatin1Char('/'))) return QString();
    return chosen.endsWith(QLatin1Char('/')) ? chosen : chosen + QLatin1Char('/');
}

void CCopyToDlg::selectDir() {
    const QString chosen = chooser_ ? chooser_(this) : QString();
    if (chosen.isEmpty()) return;
    const QString folder = folderOfChosenPath(chosen);
    if (folder.isEmpty()) {
        showMessageBox(QStringLiteral("PANIC : path has problem"));
        return;
    }
    targetBox_->setEditText(folder);
}

void CCopyToDlg::accept() {
    QString target = targetBox_->currentText();
    // The box's template entry counts as no choice. A leading "~" is expanded against the home
    // folder, so "~/pics" becomes the home path followed by "/pics". "~user" is left alone and
    // then fails the absolute-path check.
    if (target == QLatin1String(CSuperComboBox::kTemplateEntry)) target.clear();
    if (target == QStringLiteral("~") || target.startsWith(QStringLiteral("~/"))) {
        target = QDir::homePath() + target.mid(1);
    }
    if (target.isEmpty()) {
        showMessageBox(QStringLiteral("Please choose the folder to copy to."));
        return;
    }
    if (!target.startsWith(QLatin1Char('/'))) {
        showMessageBox(QStringLiteral("The folder must be a full path beginning with \"/\"."));
        return;
    }
    // Cancel here keeps the dialog open; createFolderPath reports its own failures.
    if (!QFileInfo(target).isDir()) {
        CCopyToCreateDirDlg ask(this);
        if (ask.exec() != QDialog::Accepted) return;
        (void)createFolderPath(target);  // a failure was shown; the entries report theirs
    }
    // History is saved only on a successful OK, so Cancel discards any edits to the list.
    targetBox_->addFolder(target);
    targetBox_->saveHistory();
    target_ = target;
    policy_ = policyBox_->currentIndex();
    QDialog::accept();
}

}  // namespace lorvex
