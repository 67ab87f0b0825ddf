// "Copy To": the folder history in the settings, the template entry, the
// list edits, "Select Dir", drops, the "Copy files" question and the
// creation of missing folders with their parents.
#include "ui/misc/copyto.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QAbstractItemView>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QSettings>
#include <QTest>
#include <QUrl>
#include <filesystem>
#include <fstream>

#include "engine/transfer.h"
#include "support/temp_dir.h"
#include "ui/misc/copyto_createdir.h"
#include "ui/supercombobox/supercombobox.h"
#include "ui/ui_test_util.h"

namespace lorvex {
namespace {

namespace fs = std::filesystem;
using testing::BoxRecorder;
using testing::onNextModal;

// Clicks one standard button in the first QDialogButtonBox found under the widget. It is used on
// the modal "Copy files" question, so that box and the requested button must exist.
void pressButton(QWidget* dialog, QDialogButtonBox::StandardButton which) {
    dialog->findChild<QDialogButtonBox*>()->button(which)->click();
}

// Every test starts and ends with the "Recent Dir" settings group removed. Remembered folders from
// one test therefore never show up as history in the next.
class CopyToTest : public ::testing::Test {
  protected:
    // Clearing before each test as well as after covers a group left behind by a run that stopped
    // partway.
    void SetUp() override { QSettings().remove(QStringLiteral("Recent Dir")); }
    void TearDown() override { QSettings().remove(QStringLiteral("Recent Dir")); }

    // Creates the named folder and any parents under the temporary directory, then returns its
    // path. A second call with the same name still returns the same path because
    // create_directories accepts an existing folder; the check after accept relies on this when it
    // calls folder("newest") again.
    QString folder(const std::string& name) {
        fs::create_directories(dir.file(name));
        return QString::fromStdString(dir.file(name));
    }
    // Collects every row of the target combo in order, with the template entry at row 0, so a
    // whole history list can be compared at once.
    static QStringList entries(const CCopyToDlg& dialog) {
        QStringList list;
        for (int i = 0; i < dialog.targetBox()->count(); ++i) {
            list.push_back(dialog.targetBox()->itemText(i));
        }
        return list;
    }
    // Writes history in the layout the dialog loads: a Count value plus items named Item_NN, with
    // the index zero-padded to two digits. For example, index 3 is stored under "Recent
    // Dir/Item_03".
    static void remember(const QStringList& folders) {
        QSettings settings;
        settings.setValue(QStringLiteral("Recent Dir/Count"), static_cast<int>(folders.size()));
        for (int i = 0; i < folders.size(); ++i) {
            settings.setValue(QStringLiteral("Recent Dir/Item_%1").arg(i, 2, 10, QLatin1Char('0')),
                              folders[i]);
        }
    }

    // Holds the created folders. BoxRecorder collects the texts of message boxes shown, so tests
    // can require none, or exactly one.
    testing::TempDir dir;
    BoxRecorder boxes;
};

// With no settings, the target list holds only the template entry and the edit text is empty. The
// source label shows the string given to the constructor, and the policy combo offers Rename then
// Skip, starting on Rename.
TEST_F(CopyToTest, FirstRunShowsOnlyTheTemplateEntry) {
    CCopyToDlg dialog(QStringLiteral("DataBase..."));
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Copy To"));
    EXPECT_EQ(entries(dialog), QStringList{QStringLiteral(" <<new template>>")});
    EXPECT_TRUE(dialog.targetBox()->currentText().isEmpty());
    EXPECT_EQ(dialog.findChild<QLabel*>(QStringLiteral("SourceText1064"))->text(),
              QStringLiteral("DataBase..."));
    EXPECT_EQ(dialog.policyBox()->count(), 2);
    EXPECT_EQ(dialog.policyBox()->itemText(0), QStringLiteral("Rename"));
    EXPECT_EQ(dialog.policyBox()->itemText(1), QStringLiteral("Skip"));
    EXPECT_EQ(dialog.policyBox()->currentIndex(), CCopyToDlg::kPolicyRename);
}

// Accepting saves the typed folder as a history item. The next dialog lists it after the template
// entry and preselects it. The second accept appends the second folder, so the third dialog lists
// oldest first and selects the newest.
TEST_F(CopyToTest, NewFolderIsRememberedAndSelectedNextTime) {
    const QString first = folder("first");
    const QString second = folder("second");
    {
        CCopyToDlg dialog(QStringLiteral("DataBase..."));
        dialog.targetBox()->setEditText(first);
        dialog.policyBox()->setCurrentIndex(CCopyToDlg::kPolicySkip);
        dialog.accept();
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        EXPECT_EQ(dialog.targetFolder(), first);
        // Row kPolicySkip maps to kExportSkip. The third dialog opens on Rename again, so the
        // policy chosen here is not carried over.
        EXPECT_EQ(CCopyToDlg::policyValue(dialog.policyIndex()), kExportSkip);
    }
    EXPECT_EQ(QSettings().value(QStringLiteral("Recent Dir/Count")).toInt(), 1);
    EXPECT_EQ(QSettings().value(QStringLiteral("Recent Dir/Item_00")).toString(), first);
    {
        CCopyToDlg dialog(QStringLiteral("DataBase..."));
        EXPECT_EQ(entries(dialog), (QStringList{QStringLiteral(" <<new template>>"), first}));
        EXPECT_EQ(dialog.targetBox()->currentText(), first);
        dialog.targetBox()->setEditText(second);
        dialog.accept();
    }
    CCopyToDlg third(QStringLiteral("DataBase..."));
    EXPECT_EQ(entries(third), (QStringList{QStringLiteral(" <<new template>>"), first, second}));
    EXPECT_EQ(third.targetBox()->currentText(), second);
    EXPECT_EQ(CCopyToDlg::policyValue(third.policyIndex()), kExportRename);
    // No box appears across all three accepts because every folder already existed.
    EXPECT_TRUE(boxes.texts.empty());
}

// Twenty stored items plus the template make 21 rows. The extra Item_20 beyond Count is not
// loaded.
TEST_F(CopyToTest, AtMostTwentyFoldersAreKept) {
    QStringList twenty;
    for (int i = 0; i < 20; ++i) twenty.push_back(folder("h" + std::to_string(i)));
    remember(twenty);
    // An item past Count that must be neither shown nor still present once the dialog saves.
    QSettings().setValue(QStringLiteral("Recent Dir/Item_20"), folder("stale"));
    {
        CCopyToDlg dialog(QStringLiteral("DataBase..."));
        EXPECT_EQ(dialog.targetBox()->count(), 21);
        EXPECT_EQ(dialog.targetBox()->currentText(), twenty.last());
        dialog.targetBox()->setEditText(folder("newest"));
        dialog.accept();
        // targetFolder() returns the new folder even though the history is full.
        EXPECT_EQ(dialog.targetFolder(), folder("newest"));
    }
    QSettings settings;
    // After saving with a full history, Count stays at 20 and Item_19 still holds the last of the
    // original twenty.
    EXPECT_EQ(settings.value(QStringLiteral("Recent Dir/Count")).toInt(), 20);
    EXPECT_EQ(settings.value(QStringLiteral("Recent Dir/Item_19")).toString(), twenty.last());
    EXPECT_FALSE(settings.contains(QStringLiteral("Recent Dir/Item_20")));
    // A count beyond twenty is read as twenty.
    settings.setValue(QStringLiteral("Recent Dir/Count"), 500);
    // A Count of 500 still gives 21 rows: twenty folders plus the template.
    CCopyToDlg again(QStringLiteral("DataBase..."));
    EXPECT_EQ(again.targetBox()->count(), 21);
}

// Activating the template row puts back the previously chosen folder rather than leaving the
// template text. Here, activating row 1 (a) and then row 0 gives a again.
TEST_F(CopyToTest, TemplateEntryPutsThePreviousChoiceBack) {
    const QString a = folder("a");
    const QString b = folder("b");
    remember({a, b});
    CCopyToDlg dialog(QStringLiteral("DataBase..."));
    CSuperComboBox* box = dialog.targetBox();
    box->setCurrentIndex(1);
    emit box->activated(1);
    box->setCurrentIndex(0);
    emit box->activated(0);
    EXPECT_EQ(box->currentText(), a);
    // With no choice made yet the first remembered folder comes back.
    CCopyToDlg fresh(QStringLiteral("DataBase..."));
    // The fresh dialog opened with b, the last remembered folder, already selected.
    fresh.targetBox()->setEditText(QString());
    fresh.targetBox()->setCurrentIndex(0);
    emit fresh.targetBox()->activated(0);
    EXPECT_EQ(fresh.targetBox()->currentText(), b);  // the selected last entry was the choice
}

// Shift+Delete in the open popup removes a history row from the list at once, but the settings
// change only on accept. Rejecting leaves Count at 2; accepting after deleting a saves b alone as
// Item_00.
TEST_F(CopyToTest, ShiftDeleteForgetsAnEntryOnlyWhenOkIsPressed) {
    const QString a = folder("a");
    const QString b = folder("b");
    remember({a, b});
    // Shows the dialog and opens the popup so the key press reaches the list view with the wanted
    // row current, then closes the popup again.
    auto shiftDeleteRow = [](CCopyToDlg& dialog, int row) {
        dialog.show();
        dialog.targetBox()->showPopup();
        QAbstractItemView* view = dialog.targetBox()->view();
        view->setCurrentIndex(view->model()->index(row, 0));
        QTest::keyClick(view, Qt::Key_Delete, Qt::ShiftModifier);
        dialog.targetBox()->hidePopup();
    };
    {
        CCopyToDlg dialog(QStringLiteral("DataBase..."));
        shiftDeleteRow(dialog, 1);
        EXPECT_EQ(entries(dialog), (QStringList{QStringLiteral(" <<new template>>"), b}));
        shiftDeleteRow(dialog, 0);  // the template entry stays
        // Two rows remain: the template entry and b.
        EXPECT_EQ(dialog.targetBox()->count(), 2);
        dialog.reject();
    }
    EXPECT_EQ(QSettings().value(QStringLiteral("Recent Dir/Count")).toInt(), 2);
    {
        CCopyToDlg dialog(QStringLiteral("DataBase..."));
        shiftDeleteRow(dialog, 1);
        dialog.targetBox()->setEditText(b);
        dialog.accept();
    }
    EXPECT_EQ(QSettings().value(QStringLiteral("Recent Dir/Count")).toInt(), 1);
    EXPECT_EQ(QSettings().value(QStringLiteral("Recent Dir/Item_00")).toString(), b);
}

// Select Dir calls the injected chooser instead of a real folder dialog, and a chosen folder gets
// a trailing slash. The reply "nothing-to-cut" raises one PANIC box and keeps the earlier text. An
// empty reply stands for cancel: it shows nothing and changes nothing.
TEST_F(CopyToTest, SelectDirTakesTheChosenFolder) {
    CCopyToDlg dialog(QStringLiteral("DataBase..."));
    QString answer = QStringLiteral("/home/someone/pictures");
    dialog.setFolderChooser([&answer](QWidget*) { return answer; });
    auto* button = dialog.findChild<QPushButton*>(QStringLiteral("SelectDir1063"));
    ASSERT_NE(button, nullptr);
    button->click();
    EXPECT_EQ(dialog.targetBox()->currentText(), QStringLiteral("/home/someone/pictures/"));
    answer = QStringLiteral("nothing-to-cut");
    button->click();
    EXPECT_EQ(boxes.texts, std::vector<std::string>{"PANIC : path has problem"});
    EXPECT_EQ(dialog.targetBox()->currentText(), QStringLiteral("/home/someone/pictures/"));
    answer.clear();  // cancelled
    button->click();
    EXPECT_EQ(boxes.texts.size(), 1u);
    EXPECT_EQ(dialog.targetBox()->currentText(), QStringLiteral("/home/someone/pictures/"));
}

// droppedPath takes the first URL that is a local file and resolves a link to its target folder. A
// drop with no local URL yields an empty string. The second half sends a real drag-enter and drop
// to the line edit, so the combo must accept the drag and show the link's target.
TEST_F(CopyToTest, DroppedFolderOrLinkBecomesTheTarget) {
    const QString target = folder("real");
    const std::string link = dir.file("link");
    // A symbolic link to the real folder, used to check that drops resolve to the link's target.
    ASSERT_EQ(::symlink(target.toStdString().c_str(), link.c_str()), 0);
    struct Case {
        QList<QUrl> urls;
        QString expected;
        const char* why;
    } cases[] = {
        {{QUrl::fromLocalFile(target)}, target, "a folder"},
        {{QUrl::fromLocalFile(QString::fromStdString(link))}, target, "a link to the folder"},
        {{QUrl(QStringLiteral("https://example.test/x")), QUrl::fromLocalFile(target)},
         target,
         "the first local path counts"},
        {{QUrl(QStringLiteral("https://example.test/x"))}, QString(), "no local path"},
    };
    for (const Case& c : cases) {
        QMimeData mime;
        mime.setUrls(c.urls);
        EXPECT_EQ(CSuperComboBox::droppedPath(&mime), c.expected) << c.why;
    }
    CCopyToDlg dialog(QStringLiteral("DataBase..."));
    dialog.show();
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(QString::fromStdString(link))});
    QLineEdit* edit = dialog.targetBox()->lineEdit();
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(edit, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(edit, &drop);
    EXPECT_EQ(dialog.targetBox()->currentText(), target);
}

// Only a exists, so accepting a/b/c first asks "Copy files". Pressing OK there creates b and then
// c, accepts the dialog and saves the target as the first history item.
TEST_F(CopyToTest, MissingFolderIsCreatedWithItsParentsAfterCopyFiles) {
    folder("a");
    const QString target = QString::fromStdString(dir.file("a/b/c"));
    CCopyToDlg dialog(QStringLiteral("DataBase..."));
    dialog.targetBox()->setEditText(target);
    QString title;
    // accept() blocks on the question, so onNextModal answers it from inside the modal window as
    // soon as that window opens.
    onNextModal([&title](QWidget* modal) {
        title = modal->windowTitle();
        pressButton(modal, QDialogButtonBox::Ok);
    });
    dialog.accept();
    EXPECT_EQ(title, QStringLiteral("Copy files"));
    EXPECT_TRUE(fs::is_directory(dir.file("a/b")));
    EXPECT_TRUE(fs::is_directory(dir.file("a/b/c")));
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(QSettings().value(QStringLiteral("Recent Dir/Item_00")).toString(), target);
}

// Cancel in the question leaves Copy To open, creates nothing and writes no history at all; not
// even a Count key appears.
TEST_F(CopyToTest, CancelInCopyFilesStaysInCopyTo) {
    CCopyToDlg dialog(QStringLiteral("DataBase..."));
    dialog.show();
    dialog.targetBox()->setEditText(QString::fromStdString(dir.file("x/y")));
    onNextModal([](QWidget* modal) { pressButton(modal, QDialogButtonBox::Cancel); });
    dialog.accept();
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_FALSE(fs::exists(dir.file("x")));
    EXPECT_FALSE(QSettings().contains(QStringLiteral("Recent Dir/Count")));
}

// Each refused target keeps the dialog visible and shows exactly one box. The template text itself
// counts as not a full path.
TEST_F(CopyToTest, TargetThatIsNotAFullPathIsRefused) {
    const struct {
        const char* typed;
        const char* why;
    } cases[] = {
        {"", "empty"},
        {" <<new template>>", "the template entry"},
        {"relative/folder", "relative to wherever the program runs"},
    };
    for (const auto& c : cases) {
        boxes.texts.clear();
        CCopyToDlg dialog(QStringLiteral("DataBase..."));
        dialog.show();
        dialog.targetBox()->setEditText(QString::fromUtf8(c.typed));
        dialog.accept();
        EXPECT_TRUE(dialog.isVisible()) << c.why;
        EXPECT_EQ(boxes.texts.size(), 1u) << c.why;
    }
    // A refused relative target must not be created under the current working directory.
    EXPECT_FALSE(fs::exists("relative"));
}

TEST_F(CopyToTest, CreatingFolders) {
    std::ofstream(dir.file("file")) << "x";
    struct Case {
        std::string path;
        bool folderAfter;
        std::vector<std::string> messages;
        const char* why;
    } cases[] = {
        {dir.file("n1/n2/n3"), true, {}, "three missing levels"},
        {dir.file("n1/n2/n3/"), true, {}, "an existing folder with a trailing slash"},
        {dir.file("t1/"), true, {}, "one level with a trailing slash"},
        {dir.file("file"), false, {}, "a file is left alone"},
        {dir.file("file/sub/deeper"),
         false,
         {dir.file("file") + " Fail"},
         "a parent that is a file: the first failure is reported, once"},
        {"relative/path", false, {}, "a relative path is left alone"},
    };
    for (const Case& c : cases) {
        boxes.texts.clear();
        EXPECT_EQ(createFolderPath(QString::fromStdString(c.path)), c.folderAfter) << c.why;
        EXPECT_EQ(boxes.texts, c.messages) << c.why;
    }
    EXPECT_FALSE(fs::exists("relative"));
}

}  // namespace
}  // namespace lorvex
