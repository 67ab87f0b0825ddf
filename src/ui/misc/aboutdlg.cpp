/*
 * Builds the About box in the constructor: a bold product name, the version the application
 * reports, a clickable vendor link and an OK button that closes it. The link's URL goes to the
 * caller's openUrl function rather than being opened here.
 */
#include "ui/misc/aboutdlg.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QVBoxLayout>

namespace lorvex {

CAboutDlg::CAboutDlg(const QString& vendorAddress, std::function<void(const QUrl&)> openUrl,
                     QWidget* parent)
    : QDialog(parent), openUrl_(std::move(openUrl)) {
    setObjectName(QStringLiteral("AboutDialog"));
    setWindowTitle(QStringLiteral("About Lorvex"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("<b>Lorvex</b>"), this));
    layout->addWidget(
        new QLabel(QStringLiteral("Version %1").arg(QCoreApplication::applicationVersion()), this));
    auto* link = new QLabel(QStringLiteral("<a href=\"%1\">%1</a>").arg(vendorAddress), this);
    link->setObjectName(QStringLiteral("VendorLink"));
    link->setTextFormat(Qt::RichText);
    link->setTextInteractionFlags(Qt::TextBrowserInteraction);
    // Rich text with browser interaction makes the label emit the href on click; an empty openUrl
    // leaves the click doing nothing.
    connect(link, &QLabel::linkActivated, this, [this](const QString& url) {
        if (openUrl_) openUrl_(QUrl(url));
    });
    layout->addWidget(link);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    layout->addWidget(buttons);
}

}  // namespace lorvex
