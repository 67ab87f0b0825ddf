/*
 * Asks whether a missing copy-out folder should be made, then creates it with POSIX calls on the
 * path's UTF-8 bytes. createFolderPath walks the slashes from left to right. It passes each
 * prefix, and finally the whole path, to makeOne, which leaves existing folders alone and reports
 * the first failure.
 */
#include "ui/misc/copyto_createdir.h"

#include <sys/stat.h>

#include <QDialogButtonBox>
#include <QLabel>
#include <QVBoxLayout>
#include <cerrno>

#include "ui/utils/msgbox.h"

namespace lorvex {
namespace {

bool isFolder(const QByteArray& path) {
    struct stat status {};
    return ::stat(path.constData(), &status) == 0 && S_ISDIR(status.st_mode);
}

bool exists(const QByteArray& path) {
    struct stat status {};
    // lstat, so a dangling symbolic link still counts as existing; createFolderPath then answers
    // with isFolder, which follows the link.
    return ::lstat(path.constData(), &status) == 0;
}

// Creates one folder unless it is there; false (after the message) when it
// cannot be made.
bool makeOne(const QByteArray& path) {
    if (isFolder(path)) return true;
    // EEXIST with a folder present covers another process creating it between the check and mkdir;
    // the umask reduces the 0777 mode.
    if (::mkdir(path.constData(), 0777) == 0 || (errno == EEXIST && isFolder(path))) return true;
    showMessageBox(QString::fromUtf8(path) + QStringLiteral(" Fail"));
    return false;
}

}  // namespace

CCopyToCreateDirDlg::CCopyToCreateDirDlg(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("CopyFilesDialog"));
    setWindowTitle(QStringLiteral("Copy files"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("The specified directory does not exist,"), this));
    layout->addWidget(new QLabel(QStringLiteral("Do you want to create it?"), this));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

bool createFolderPath(const QString& path) {
    const QByteArray bytes = path.toUtf8();
    if (!bytes.startsWith('/')) return false;
    if (exists(bytes)) return isFolder(bytes);
    // Every parent below the root, outermost first, then the path itself.
    for (qsizetype slash = bytes.indexOf('/', 1); slash > 0;
         slash = bytes.indexOf('/', slash + 1)) {
        if (!makeOne(bytes.left(slash))) return false;
    }
    return makeOne(bytes);
}

}  // namespace lorvex
