// The class and album name dialogs: texts, limits in characters and bytes.
#include "ui/filter_ui/label_name_dialog.h"

#include <gtest/gtest.h>

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "ui/ui_test_util.h"

namespace lorvex {
namespace {

using testing::BoxRecorder;
using testing::onNextModal;

// Each kind has its own title, prompt, field name and limit in characters: 32 for classes and 64
// for albums.
TEST(LabelNameDialogTest, TitlesPromptsAndLimits) {
    const struct {
        CLabelNameDlg::Kind kind;
        const char* title;
        const char* prompt;
        const char* field;
        int limit;
    } cases[] = {
        {CLabelNameDlg::Kind::kClass, "Class manger", "Enter New Class name:", "Edit1014", 32},
        {CLabelNameDlg::Kind::kAlbum, "Album manger", "Enter New Album name:", "Edit1019", 64},
    };
    for (const auto& c : cases) {
        CLabelNameDlg dialog(c.kind);
        EXPECT_EQ(dialog.windowTitle().toStdString(), c.title);
        EXPECT_EQ(dialog.findChild<QLabel*>()->text().toStdString(), c.prompt);
        ASSERT_NE(dialog.findChild<QLineEdit*>(QString::fromLatin1(c.field)), nullptr);
        EXPECT_TRUE(dialog.nameField()->text().isEmpty());
        // Typing more than the limit keeps only the limit.
        dialog.show();
        // The dialog is shown first so keyClicks sends real key events. The field's length limit
        // then drops the one character over it.
        QTest::keyClicks(dialog.nameField(), QString(c.limit + 1, QLatin1Char('n')));
        EXPECT_EQ(dialog.nameField()->text().size(), c.limit) << c.title;
    }
}

// OK also checks the name's UTF-8 length. 33 copies of U+00E9, two bytes each, make 66 bytes: one
// message appears and the dialog stays open. 32 copies make 64 bytes and are accepted.
TEST(LabelNameDialogTest, OkRefusesNamesLongerThanSixtyFourBytes) {
    BoxRecorder boxes;
    CLabelNameDlg dialog(CLabelNameDlg::Kind::kAlbum);
    dialog.show();
    // 33 two-byte letters: within 64 characters, but 66 bytes.
    dialog.nameField()->setText(QString(33, QChar(0x00e9)));
    dialog.accept();
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(boxes.texts.size(), 1u);
    // 32 of them fill the field exactly.
    dialog.nameField()->setText(QString(32, QChar(0x00e9)));
    dialog.accept();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.name().size(), 64u);
}

// ask returns true and writes the name only for OK with non-empty text. Empty text or Cancel
// leaves the output string untouched.
TEST(LabelNameDialogTest, AskReturnsTheNameOnlyAfterOkWithText) {
    const struct {
        const char* typed;
        QDialogButtonBox::StandardButton button;
        bool expected;
    } cases[] = {
        {"Family", QDialogButtonBox::Ok, true},
        {"", QDialogButtonBox::Ok, false},
        {"Family", QDialogButtonBox::Cancel, false},
    };
    for (const auto& c : cases) {
        // onNextModal runs inside ask's modal loop: it fills the field, then clicks the chosen
        // button.
        onNextModal([&c](QWidget* modal) {
            modal->findChild<QLineEdit*>()->setText(QString::fromUtf8(c.typed));
            modal->findChild<QDialogButtonBox*>()->button(c.button)->click();
        });
        std::string name = "unchanged";
        EXPECT_EQ(CLabelNameDlg::ask(CLabelNameDlg::Kind::kClass, nullptr, &name), c.expected);
        EXPECT_EQ(name, c.expected ? std::string(c.typed) : std::string("unchanged"));
    }
}

}  // namespace
}  // namespace lorvex
