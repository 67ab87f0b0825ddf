// The new-database wizard driven through its controls: the remembered
// folder, " DB Path", the candidate and current cipher buttons, "Encrypt",
// and "&Next" with its checks in order.
#include "ui/source_ui/source_db_new_1.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTest>
#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "ui/source_ui/control_id.h"
#include "ui/utils/msgbox.h"

namespace lorvex {
namespace {

namespace fs = std::filesystem;
using Wizard = CSource_DB_New_1;

// Ids that the wizard is expected to hand over in choice().cipherIds for the candidate buttons
// labelled rijndael, camellia and twofish; the tests only compare against them.
constexpr uint32_t kRijndael = 0x10001;
constexpr uint32_t kCamellia = 0x10002;
constexpr uint32_t kTwofish = 0x20003;

class WizardTest : public ::testing::Test {
  protected:
    // The remembered folder is cleared first so that each wizard opens with an empty name unless a
    // test stores one. The hook collects message-box texts instead of showing modal boxes, so
    // clicks never block and tests can compare the exact texts.
    void SetUp() override {
        QSettings().remove(QStringLiteral("Misc_Info/database_path"));
        setMessageBoxHook([this](const QString& text) { boxes.push_back(text.toStdString()); });
    }
    // The hook is reset here, so a later test's message boxes never push into this fixture's
    // vector.
    void TearDown() override {
        setMessageBoxHook({});
        QSettings().remove(QStringLiteral("Misc_Info/database_path"));
    }

    // ASSERT_NE in a void helper returns only from the helper, so a missing button fails the test
    // without stopping it; the id is streamed into the failure message.
    static void click(const Wizard& wizard, int id) {
        QPushButton* button = findControl<QPushButton>(&wizard, id);
        ASSERT_NE(button, nullptr) << id;
        QTest::mouseClick(button, Qt::LeftButton);
    }
    static QLineEdit* name(const Wizard& wizard) {
        return findControl<QLineEdit>(&wizard, Wizard::kIdName);
    }
    static void setName(const Wizard& wizard, const std::string& text) {
        name(wizard)->setText(QString::fromStdString(text));
    }
    // Gives an empty QString when the slot has no button, so an emptied slot compares equal to
    // QString().
    static QString current(const Wizard& wizard, int slot) {
        QPushButton* button = findControl<QPushButton>(&wizard, Wizard::kIdFirstCurrent + slot);
        return button == nullptr ? QString() : button->text();
    }

    testing::TempDir dir;
    std::vector<std::string> boxes;
};

// Candidate buttons stack in one column 40 pixels apart, so candidate i sits at y = 40 + 40·i; for
// example, twofish (i = 2) is at y = 120.
TEST_F(WizardTest, OpensWithTheRememberedFolderEncryptAndTheRegisteredCiphers) {
    QSettings().setValue(QStringLiteral("Misc_Info/database_path"), QStringLiteral("/data/dbs/"));
    Wizard wizard;
    EXPECT_EQ(wizard.windowTitle(), QStringLiteral("Create Database"));
    EXPECT_EQ(name(wizard)->text(), QStringLiteral("/data/dbs/"));
    EXPECT_EQ(name(wizard)->maxLength(), 255);
    EXPECT_TRUE(findControl<QCheckBox>(&wizard, Wizard::kIdEncrypt)->isChecked());
    const char* names[] = {"rijndael", "camellia", "twofish"};
    for (int i = 0; i < 3; ++i) {
        QPushButton* button = findControl<QPushButton>(&wizard, Wizard::kIdFirstCandidate + i);
        ASSERT_NE(button, nullptr) << i;
        EXPECT_EQ(button->text(), QLatin1String(names[i]));
        EXPECT_EQ(button->geometry(), QRect(560, 40 + 40 * i, 100, 30));
    }
    // No cipher is pre-selected: both current slots start without a button.
    EXPECT_EQ(findControl<QPushButton>(&wizard, Wizard::kIdFirstCurrent), nullptr);
    EXPECT_EQ(findControl<QPushButton>(&wizard, Wizard::kIdFirstCurrent + 1), nullptr);
}

// The first wizard lives in its own block, so the settings check runs after it is destroyed. The
// check therefore holds whether the folder is stored on click or on close.
TEST_F(WizardTest, DbPathSetsTheFolderWhichIsRememberedForTheNextWizard) {
    const std::string chosen = dir.file("pictures");
    {
        // The folder dialog is injected through the constructor and returns the folder without a
        // trailing slash; the wizard adds the "/".
        Wizard wizard(nullptr, [&](QWidget*) { return QString::fromStdString(chosen); });
        setName(wizard, "typed over");
        click(wizard, Wizard::kIdPath);
        EXPECT_EQ(name(wizard)->text().toStdString(), chosen + "/");
    }
    EXPECT_EQ(QSettings().value(QStringLiteral("Misc_Info/database_path")).toString().toStdString(),
              chosen + "/");
    // A cancelled choice puts the remembered folder back into the name.
    Wizard again(nullptr, [](QWidget*) { return QString(); });
    EXPECT_EQ(name(again)->text().toStdString(), chosen + "/");
    setName(again, chosen + "/holiday");
    click(again, Wizard::kIdPath);
    // A cancelled dialog overwrites the typed "holiday" name with the remembered folder.
    EXPECT_EQ(name(again)->text().toStdString(), chosen + "/");
    EXPECT_TRUE(boxes.empty());
}

TEST_F(WizardTest, DbPathWithoutAnySeparatorPanicsAndChangesNothing) {
    Wizard wizard(nullptr, [](QWidget*) { return QStringLiteral("nowhere"); });
    setName(wizard, "/kept/name");
    click(wizard, Wizard::kIdPath);
    // A dialog result containing no "/" yields exactly one panic box, and the typed name survives.
    EXPECT_EQ(boxes, std::vector<std::string>{"PANIC : path has problem"});
    EXPECT_EQ(name(wizard)->text(), QStringLiteral("/kept/name"));
}

// Slots fill in click order, not candidate order. Clicking candidate 2 and then candidate 0 puts
// twofish in slot 0 and rijndael in slot 1. Slot 1 sits at y = 80, one 40-pixel step below slot 0.
TEST_F(WizardTest, CandidatesFillTwoSlotsAndCurrentButtonsEmptyThem) {
    Wizard wizard;
    wizard.show();
    click(wizard, Wizard::kIdFirstCandidate + 2);
    click(wizard, Wizard::kIdFirstCandidate + 0);
    EXPECT_EQ(current(wizard, 0), QStringLiteral("twofish"));
    EXPECT_EQ(current(wizard, 1), QStringLiteral("rijndael"));
    EXPECT_EQ(findControl<QPushButton>(&wizard, Wizard::kIdFirstCurrent + 1)->geometry(),
              QRect(360, 80, 100, 30));

    // A third candidate finds no room.
    click(wizard, Wizard::kIdFirstCandidate + 1);
    EXPECT_EQ(boxes, std::vector<std::string>{"the max number of current encrypt algorithm is 2"});
    EXPECT_EQ(current(wizard, 0), QStringLiteral("twofish"));

    // Removing slot 0 leaves slot 1 where it is; the next candidate fills
    // slot 0 again.
    click(wizard, Wizard::kIdFirstCurrent + 0);
    // Pending events are processed before the slots are read back after the removal click.
    QApplication::processEvents();
    EXPECT_EQ(current(wizard, 0), QString());
    EXPECT_EQ(current(wizard, 1), QStringLiteral("rijndael"));
    EXPECT_EQ(findControl<QPushButton>(&wizard, Wizard::kIdFirstCurrent + 1)->geometry(),
              QRect(360, 80, 100, 30));
    setName(wizard, dir.file("one"));
    // Only the occupied slot is handed over; the emptied slot 0 adds no id.
    click(wizard, Wizard::kIdNext);
    ASSERT_EQ(wizard.result(), QDialog::Accepted);
    EXPECT_EQ(wizard.choice().cipherIds, std::vector<uint32_t>{kRijndael});

    // The same candidate may fill both slots. After slot 1 is removed, twofish takes that first
    // free slot, so the ids come out in slot order: camellia, then twofish.
    Wizard twice;
    twice.show();
    click(twice, Wizard::kIdFirstCandidate + 1);
    click(twice, Wizard::kIdFirstCandidate + 1);
    EXPECT_EQ(current(twice, 0), QStringLiteral("camellia"));
    EXPECT_EQ(current(twice, 1), QStringLiteral("camellia"));
    click(twice, Wizard::kIdFirstCurrent + 1);
    click(twice, Wizard::kIdFirstCandidate + 2);
    setName(twice, dir.file("two"));
    click(twice, Wizard::kIdNext);
    ASSERT_EQ(twice.result(), QDialog::Accepted);
    EXPECT_EQ(twice.choice().cipherIds, (std::vector<uint32_t>{kCamellia, kTwofish}));
    // The typed name gains a ".db" suffix to form the file path.
    EXPECT_EQ(twice.choice().filePath, dir.file("two.db"));
    EXPECT_TRUE(twice.choice().encrypt);
}

TEST_F(WizardTest, EncryptBoxEnablesTheCandidatesAndKeepsTheSlots) {
    Wizard wizard;
    wizard.show();
    click(wizard, Wizard::kIdFirstCandidate);
    auto* encrypt = findControl<QCheckBox>(&wizard, Wizard::kIdEncrypt);
    // The click lands near the left edge, on the box itself, rather than at the widget's centre.
    QTest::mouseClick(encrypt, Qt::LeftButton, Qt::NoModifier, QPoint(5, encrypt->height() / 2));
    ASSERT_FALSE(encrypt->isChecked());
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(findControl<QPushButton>(&wizard, Wizard::kIdFirstCandidate + i)->isEnabled());
    }
    // Unchecking disables the candidates but keeps what is already in the slots.
    EXPECT_EQ(current(wizard, 0), QStringLiteral("rijndael"));
    // Unencrypted, "&Next" needs no cipher and hands none over.
    setName(wizard, dir.file("plain"));
    // The slot still holds rijndael, yet an unencrypted database is accepted.
    click(wizard, Wizard::kIdNext);
    ASSERT_EQ(wizard.result(), QDialog::Accepted);
    EXPECT_FALSE(wizard.choice().encrypt);
    QTest::mouseClick(encrypt, Qt::LeftButton, Qt::NoModifier, QPoint(5, encrypt->height() / 2));
    EXPECT_TRUE(findControl<QPushButton>(&wizard, Wizard::kIdFirstCandidate + 2)->isEnabled());
}

// The cases are listed in the order "&Next" checks them. A case without a cipher proves its check
// runs before the cipher check, while a case with one rules the cipher check out as the cause.
TEST_F(WizardTest, NextChecksInOrderAndStaysOpenOnEveryFault) {
    dir.write("taken.db", "anything");
    fs::create_directories(dir.file("folder.db"));
    fs::create_directories(dir.file("pictures"));
    // The link points at a path that is never created, so the link dangles.
    fs::create_symlink(dir.file("nowhere"), dir.file("dangling.db"));
    // Under 255 characters, over 259 bytes.
    std::string longName = dir.path() + "/";
    // Each appended pair adds two bytes. 120 pairs add 240 bytes, which together with the folder
    // prefix pass 259 bytes.
    for (int k = 0; k < 120; ++k) longName += "\xc3\xa9";
    struct Case {
        std::string name;
        bool cipher;
        std::string message;
        const char* why;
    };
    const Case cases[] = {
        {"", false, "db name must not empty!!!,retry", "empty name, before the cipher check"},
        {dir.path() + "/", true, "db name must not empty!!!,retry", "a folder without a name"},
        {dir.file("taken"), false,
         "this filename has been exist,modify the name or exit\nfile name = " +
             dir.file("taken.db"),
         "existing file, before the cipher check"},
        {dir.file("folder"), true,
         "this filename has been exist,modify the name or exit\nfile name = " +
             dir.file("folder.db"),
         "a folder named like the file"},
        {dir.file("dangling"), true,
         "this filename has been exist,modify the name or exit\nfile name = " +
             dir.file("dangling.db"),
         "a link to nothing is never written through"},
        {dir.file("missing/x"), false, "this path not exist,modify the path or exit\n",
         "missing folder"},
        {"nofolder", true, "this path not exist,modify the path or exit\n", "no folder part"},
        {"./relative", true, "this path not exist,modify the path or exit\n",
         "a relative folder, which the next start may not find"},
        {dir.file("taken.db/x"), true, "this path not exist,modify the path or exit\n",
         "folder part is a file"},
        {longName, true, "this path is too long (at most 259 bytes),modify the path or exit\n",
         "the list of known databases keeps 259 bytes"},
        {dir.file("pictures/new"), false,
         "Must select one encryption algorithm or set 'Want Encrypt' button uncheck",
         "encrypted without a cipher"},
        {"/proc/self/new", true,
         "can not create file named = /proc/self/new.db,maybe permission deny ,please change "
         "dir or partition and retry",
         "a folder nobody can create files in"},
    };
    // A fresh wizard per case keeps slots and settings from leaking between cases. Each fault must
    // give exactly one box, leave the dialog open and leave the typed name untouched.
    for (const Case& c : cases) {
        boxes.clear();
        Wizard wizard;
        wizard.show();
        // Candidate 0 fills slot 0, so a missing cipher cannot be what trips these cases.
        if (c.cipher) click(wizard, Wizard::kIdFirstCandidate);
        setName(wizard, c.name);
        click(wizard, Wizard::kIdNext);
        EXPECT_EQ(boxes, std::vector<std::string>{c.message}) << c.why;
        EXPECT_TRUE(wizard.isVisible()) << c.why;
        EXPECT_EQ(name(wizard)->text().toStdString(), c.name) << c.why;
    }
    // After all the cases, the folder named like the file is still a folder, and nothing was
    // created through the dangling link.
    EXPECT_TRUE(fs::is_directory(dir.file("folder.db")));
    EXPECT_FALSE(fs::exists(dir.file("nowhere")));
}

TEST_F(WizardTest, NextLeavesNothingOnDiskAndHandsOverTheFilePath) {
    fs::create_directories(dir.file("pictures"));
    Wizard wizard;
    wizard.show();
    click(wizard, Wizard::kIdFirstCandidate);
    click(wizard, Wizard::kIdFirstCandidate + 2);
    // A name that is an existing folder makes a file beside it.
    setName(wizard, dir.file("pictures"));
    click(wizard, Wizard::kIdNext);
    // The streamed boxes[0] is evaluated only when the assertion fails, that is, only when boxes
    // is non-empty.
    ASSERT_TRUE(boxes.empty()) << boxes[0];
    ASSERT_EQ(wizard.result(), QDialog::Accepted);
    const NewDatabaseChoice choice = wizard.choice();
    EXPECT_EQ(choice.filePath, dir.file("pictures.db"));
    EXPECT_TRUE(choice.encrypt);
    // Ids follow the click order: candidate 0, then candidate 2.
    EXPECT_EQ(choice.cipherIds, (std::vector<uint32_t>{kRijndael, kTwofish}));
    // Accepting only hands the path over; the file itself is not created.
    EXPECT_FALSE(fs::exists(dir.file("pictures.db")));
    EXPECT_TRUE(fs::is_directory(dir.file("pictures")));
}

}  // namespace
}  // namespace lorvex
