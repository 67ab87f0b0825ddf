// The About box: product name, version text and a link that opens the
// vendor's web site with the desktop's default handler. Owned by whoever
// runs it (a modal dialog on the stack). UI thread only.
#pragma once

#include <QDialog>
#include <QString>
#include <QUrl>
#include <functional>

namespace lorvex {

class CAboutDlg : public QDialog {
    Q_OBJECT
  public:
    // vendorAddress is shown as the link; openUrl opens it when clicked.
    CAboutDlg(const QString& vendorAddress, std::function<void(const QUrl&)> openUrl,
              QWidget* parent = nullptr);

  private:
    std::function<void(const QUrl&)> openUrl_;
};

}  // namespace lorvex
