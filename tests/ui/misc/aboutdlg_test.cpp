// The About box: product name, version and a link that opens the vendor's
// site through the handler it was given.
#include "ui/misc/aboutdlg.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLabel>

namespace lorvex {
namespace {

TEST(AboutDlgTest, ShowsNameVersionAndOpensTheVendorLink) {
    std::vector<QUrl> opened;
    CAboutDlg dialog(QStringLiteral("https://vendor.test"),
                     [&opened](const QUrl& url) { opened.push_back(url); });
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("About Lorvex"));
    QStringList texts;
    for (QLabel* label : dialog.findChildren<QLabel*>()) texts << label->text();
    EXPECT_TRUE(texts.contains(QStringLiteral("<b>Lorvex</b>")));
    EXPECT_TRUE(
        texts.contains(QStringLiteral("Version %1").arg(QCoreApplication::applicationVersion())));
    auto* link = dialog.findChild<QLabel*>(QStringLiteral("VendorLink"));
    ASSERT_NE(link, nullptr);
    EXPECT_TRUE(link->text().contains(QStringLiteral("href=\"https://vendor.test\"")));
    emit link->linkActivated(QStringLiteral("https://vendor.test"));
    EXPECT_EQ(opened, std::vector<QUrl>{QUrl(QStringLiteral("https://vendor.test"))});
}

}  // namespace
}  // namespace lorvex
