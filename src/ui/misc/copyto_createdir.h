// Making a missing copy-out folder: the "Copy files" question and the
// creation of the folder with every missing parent. UI thread only.
#pragma once

#include <QDialog>
#include <QString>

namespace lorvex {

// "Copy files": the target folder does not exist; OK creates it.
class CCopyToCreateDirDlg : public QDialog {
    Q_OBJECT
  public:
    explicit CCopyToCreateDirDlg(QWidget* parent = nullptr);
};

// Creates the folder path and its missing parents, outermost first. A path
// that is not absolute, or that exists already (even as a file), is left
// alone. The first folder that cannot be created is reported with the
// message "<folder> Fail" and ends the walk. true when path is a folder
// afterwards.
bool createFolderPath(const QString& path);

}  // namespace lorvex
