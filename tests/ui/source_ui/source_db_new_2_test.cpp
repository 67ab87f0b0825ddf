// The password dialog driven through its own controls: the soft keyboard's
// layout and ids, the "#" display, the editor and the keyboard clearing each
// other, the password rule, the length limits of both modes, "Switch", and
// the password handed out once with every field cleared on close.
#include "ui/source_ui/source_db_new_2.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <set>
#include <string>
#include <vector>

#include "ui/source_ui/control_id.h"
#include "ui/utils/msgbox.h"

namespace lorvex {
namespace {

using Dialog = CSource_DB_New_2;

class PasswordDialogTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Every message-box text is appended in order, and tests compare the whole vector, so a
        // second, unexpected box fails a case.
        setMessageBoxHook([this](const QString& text) { boxes.push_back(text.toStdString()); });
        // The warning about a weak new password is answered by answerWeak.
        setQuestionHook([this](const QString& text) {
            questions.push_back(text.toStdString());
            // answerWeak is read when the question is asked, so a test can flip it between two OK
            // clicks and get No and then Yes from the same dialog.
            return answerWeak;
        });
    }
    void TearDown() override {
        // Resets both hooks to empty so the lambdas, which capture this fixture, are not left
        // installed after it is destroyed.
        setMessageBoxHook({});
        setQuestionHook({});
    }

    // Looks a key up by its control id, ten ids per row from kIdFirstKey, so row 2, column 3 is
    // kIdFirstKey + 23. The column is the key's place before any Switch, because Switch moves keys
    // but leaves their ids alone.
    static QPushButton* key(const Dialog& dialog, int row, int initialColumn) {
        return findControl<QPushButton>(&dialog, Dialog::kIdFirstKey + row * 10 + initialColumn);
    }
    static void click(const Dialog& dialog, int id) {
        QPushButton* button = findControl<QPushButton>(&dialog, id);
        // An ASSERT inside a void helper returns only from the helper; the test records the
        // failure and goes on, and the streamed id names the missing control.
        ASSERT_NE(button, nullptr) << id;
        QTest::mouseClick(button, Qt::LeftButton);
    }
    // Presses the key that types c (the first such key of the table).
    static void press(const Dialog& dialog, char c) {
        // Searches every button by its label instead of computing an id, so it still finds the key
        // after Switch has moved it. The id range keeps Clear, OK and the other buttons from
        // matching. Row 3 holds 'z' five times, so pressing 'z' uses whichever of those
        // findChildren returns first; each types the same character.
        for (QPushButton* button : dialog.findChildren<QPushButton*>()) {
            const int id = controlIdOf(button);
            if (id >= Dialog::kIdFirstKey && id < Dialog::kIdFirstKey + 50 &&
                button->text() == QString(QLatin1Char(c))) {
                QTest::mouseClick(button, Qt::LeftButton);
                return;
            }
        }
        // FAIL also returns only from this helper; the calling test carries on with a failure
        // recorded.
        FAIL() << "no key types " << c;
    }
    static QLineEdit* editor(const Dialog& dialog) {
        return findControl<QLineEdit>(&dialog, Dialog::kIdEditor);
    }
    // Types text as key presses carrying the characters (any script).
    static void type(QLineEdit* editor, const QString& text) {
        for (QChar c : text) {
            // Key code 0 with the character as the event's text: the editor inserts that text, so
            // multi-byte input such as the long UTF-8 case arrives whole.
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
            QApplication::sendEvent(editor, &press);
        }
    }
    static QString display(const Dialog& dialog) {
        // The display is a separate line edit that shows one '#' per soft key pressed, never the
        // characters themselves.
        return findControl<QLineEdit>(&dialog, Dialog::kIdDisplay)->text();
    }
    static std::string taken(Dialog& dialog) {
        SecretBytes password = dialog.takePassword();
        // Copies the handed-out bytes into a std::string before the SecretBytes goes out of scope;
        // a later call yields "" once the password has been taken.
        return std::string(password.data(), password.size());
    }

    std::vector<std::string> boxes;
    std::vector<std::string> questions;
    // Defaults to Yes, so tests that never set it accept any weak-password question.
    bool answerWeak = true;
};

TEST_F(PasswordDialogTest, KeyboardHasFiftyKeysInFiveRowsWithTheirIdsAndPlaces) {
    Dialog dialog(PasswordMode::kOpen);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Enter Password"));
    // 10 digits, 26 letters (row 3 pads "uvwxyz" with four extra 'z') and 10 symbols: 50 keys but
    // 46 distinct characters.
    const char* rows[] = {"0123456789", "abcdefghij", "klmnopqrst", "uvwxyzzzzz", ":;<>[]{}+-"};
    for (int r = 0; r < 5; ++r) {
        for (int c = 0; c < 10; ++c) {
            QPushButton* button = key(dialog, r, c);
            ASSERT_NE(button, nullptr) << r << "," << c;
            EXPECT_EQ(button->text(), QString(QLatin1Char(rows[r][c]))) << r << "," << c;
            // Keys sit on a 45 x 25 pitch with 5 px gaps: row 2, column 3 is at (55 + 135, 50 +
            // 50) = (190, 100), 40 x 20.
            EXPECT_EQ(button->geometry(), QRect(55 + 45 * c, 50 + 25 * r, 40, 20)) << r << "," << c;
        }
    }
    for (int id : {Dialog::kIdSwitch, Dialog::kIdClear, Dialog::kIdOk, Dialog::kIdCancel}) {
        EXPECT_NE(findControl<QPushButton>(&dialog, id), nullptr) << id;
    }
    EXPECT_EQ(editor(dialog)->echoMode(), QLineEdit::Password);
    // The editor holds 33 characters, one more than the longest accepted password, so overlong
    // typing is kept long enough for OK to refuse it rather than shortened into a valid 32.
    EXPECT_EQ(editor(dialog)->maxLength(), 33);
}

TEST_F(PasswordDialogTest, SoftKeysEchoHashesAndTheEditorAndKeyboardClearEachOther) {
    Dialog dialog(PasswordMode::kOpen);
    dialog.show();
    press(dialog, 'a');
    press(dialog, '7');
    press(dialog, 'z');
    // Three different keys give three '#', one per press whatever the character.
    EXPECT_EQ(display(dialog), QStringLiteral("###"));

    // Typing in the editor throws the soft text away.
    QTest::keyClicks(editor(dialog), QStringLiteral("typed"));
    EXPECT_EQ(display(dialog), QString());
    EXPECT_EQ(editor(dialog)->text(), QStringLiteral("typed"));

    // A soft key empties the editor.
    press(dialog, 'q');
    EXPECT_EQ(editor(dialog)->text(), QString());
    EXPECT_EQ(display(dialog), QStringLiteral("#"));

    // "Clear" empties the soft text and leaves the editor alone.
    click(dialog, Dialog::kIdClear);
    EXPECT_EQ(display(dialog), QString());
    QTest::keyClicks(editor(dialog), QStringLiteral("kept"));
    click(dialog, Dialog::kIdClear);
    EXPECT_EQ(editor(dialog)->text(), QStringLiteral("kept"));

    // The display is empty and the editor holds "kept", so the editor's text is the password, and
    // open mode shows no box for it.
    click(dialog, Dialog::kIdOk);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(taken(dialog), "kept");
    EXPECT_TRUE(boxes.empty());
}

TEST_F(PasswordDialogTest, PasswordComesFromWhicheverMethodWasUsed) {
    {
        Dialog dialog(PasswordMode::kOpen);
        dialog.show();
        // ':' and ';' come from the symbol row and are kept verbatim in the password.
        for (char c : std::string("s3cret:;")) press(dialog, c);
        click(dialog, Dialog::kIdOk);
        EXPECT_EQ(taken(dialog), "s3cret:;");
    }
    {
        // Soft keys, then the editor: the editor's text counts.
        Dialog dialog(PasswordMode::kOpen);
        dialog.show();
        press(dialog, 'x');
        QTest::keyClicks(editor(dialog), QStringLiteral("Lantern-Harbour-7"));
        click(dialog, Dialog::kIdOk);
        EXPECT_EQ(taken(dialog), "Lantern-Harbour-7");
    }
}

// From the cases: create needs 8 to 32, open takes 0 to 32, both refuse 33 as too long, and a
// refused OK leaves the dialog open with one box.
TEST_F(PasswordDialogTest, LengthLimitsOfBothModes) {
    struct Case {
        PasswordMode mode;
        int softKeys;         // pressed on the keyboard ("a" each)
        std::string editor;   // typed in the editor when no soft key is pressed
        const char* message;  // null when the dialog closes with OK
        const char* why;
    };
    // The limit counts bytes: as the last case notes, this text is 34 bytes, so it is refused
    // though its characters fit the editor's 33.
    const std::string longUtf8 =
        "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9"
        "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9"
        "\xc3\xa9";
    // The 40-character case reaches OK as 33 characters after the editor's limit, which is still
    // one too many.
    const Case cases[] = {
        {PasswordMode::kCreate, 7, "", "password too short!!!", "seven soft keys"},
        {PasswordMode::kCreate, 8, "", nullptr, "eight soft keys"},
        {PasswordMode::kCreate, 0, "abcdefg", "password too short!!!", "seven typed"},
        {PasswordMode::kCreate, 0, "abcdefgh", nullptr, "eight typed"},
        {PasswordMode::kCreate, 0, "", "password too short!!!", "nothing"},
        {PasswordMode::kCreate, 32, "", nullptr, "32 soft keys"},
        {PasswordMode::kCreate, 33, "", "password too long!!!", "33 soft keys"},
        {PasswordMode::kOpen, 33, "", "password too long!!!", "33 soft keys on open"},
        {PasswordMode::kOpen, 0, std::string(40, 'p'), "password too long!!!",
         "the editor keeps 33 of 40 characters"},
        {PasswordMode::kOpen, 0, std::string(32, 'p'), nullptr, "32 typed"},
        {PasswordMode::kOpen, 0, "", nullptr, "open takes an empty password"},
        {PasswordMode::kOpen, 0, "x", nullptr, "open takes one character"},
        {PasswordMode::kCreate, 0, longUtf8, "password too long!!!",
         "17 characters of two bytes each are 34 bytes"},
    };
    for (const Case& c : cases) {
        boxes.clear();
        // A fresh dialog per case, and boxes cleared just above, so no message from an earlier
        // case counts.
        Dialog dialog(c.mode);
        dialog.show();
        for (int k = 0; k < c.softKeys; ++k) press(dialog, 'a');
        if (!c.editor.empty()) type(editor(dialog), QString::fromStdString(c.editor));
        click(dialog, Dialog::kIdOk);
        if (c.message == nullptr) {
            EXPECT_TRUE(boxes.empty()) << c.why;
            EXPECT_EQ(dialog.result(), QDialog::Accepted) << c.why;
            EXPECT_FALSE(dialog.isVisible()) << c.why;
        } else {
            // Exactly one box with exactly this text; a second message would fail the case.
            EXPECT_EQ(boxes, std::vector<std::string>{c.message}) << c.why;
            EXPECT_TRUE(dialog.isVisible()) << c.why;
        }
    }
}

TEST_F(PasswordDialogTest, SwitchShufflesEachRowButKeysKeepLabelsAndIds) {
    Dialog dialog(PasswordMode::kOpen);
    dialog.show();
    std::vector<QString> labels;
    // Labels read by id before any Switch; after each Switch every id must still carry the same
    // label.
    for (int id = Dialog::kIdFirstKey; id < Dialog::kIdFirstKey + 50; ++id) {
        labels.push_back(findControl<QPushButton>(&dialog, id)->text());
    }
    bool moved = false;
    // Two rounds, so a second Switch on already moved keys must also keep each row whole.
    for (int round = 0; round < 2; ++round) {
        click(dialog, Dialog::kIdSwitch);
        for (int r = 0; r < 5; ++r) {
            std::set<int> columns;
            for (int c = 0; c < 10; ++c) {
                QPushButton* button = key(dialog, r, c);
                EXPECT_EQ(button->text(), labels[static_cast<size_t>(r * 10 + c)]);
                EXPECT_EQ(button->y(), 50 + 25 * r);
                EXPECT_EQ(button->size(), QSize(40, 20));
                // Every x still lands on a column slot: x = 190 gives (190 - 55) / 45 = column 3
                // with no remainder.
                EXPECT_EQ((button->x() - 55) % 45, 0);
                columns.insert((button->x() - 55) / 45);
                moved = moved || button->x() != 55 + 45 * c;
            }
            // The row's ten keys fill all ten columns on an unchanged y, so keys move only within
            // their own row.
            EXPECT_EQ(columns, (std::set<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9})) << "row " << r;
        }
    }
    // Across both rounds at least one key left its starting column.
    EXPECT_TRUE(moved);
    // Wherever they stand now, the keys type their own labels.
    for (char c : std::string("k0:-z")) press(dialog, c);
    click(dialog, Dialog::kIdOk);
    EXPECT_EQ(taken(dialog), "k0:-z");
}

TEST_F(PasswordDialogTest, PasswordIsHandedOutOnceAndTheFieldsAreClearedOnClose) {
    Dialog dialog(PasswordMode::kCreate);
    dialog.show();
    for (char c : std::string("harbour7")) press(dialog, c);
    // While a create-mode password is typed, the PasswordStrength label shows a rating.
    EXPECT_FALSE(dialog.findChild<QLabel*>(QStringLiteral("PasswordStrength"))->text().isEmpty());
    click(dialog, Dialog::kIdOk);
    // After OK the display, editor and strength label are all empty, yet the password can still be
    // taken once.
    EXPECT_EQ(display(dialog), QString());
    EXPECT_EQ(editor(dialog)->text(), QString());
    EXPECT_TRUE(dialog.findChild<QLabel*>(QStringLiteral("PasswordStrength"))->text().isEmpty());
    EXPECT_EQ(taken(dialog), "harbour7");
    // The second take returns nothing: the password is handed out only once.
    EXPECT_EQ(taken(dialog), "");

    // Cancelled: nothing to hand out, nothing left in the fields.
    Dialog cancelled(PasswordMode::kOpen);
    cancelled.show();
    QTest::keyClicks(editor(cancelled), QStringLiteral("never-used"));
    click(cancelled, Dialog::kIdCancel);
    EXPECT_EQ(cancelled.result(), QDialog::Rejected);
    EXPECT_EQ(editor(cancelled)->text(), QString());
    EXPECT_EQ(taken(cancelled), "");
    // Open mode has no strength label at all.
    EXPECT_EQ(cancelled.findChild<QLabel*>(QStringLiteral("PasswordStrength")), nullptr);
}

TEST(PasswordStrength, WeakPasswordsRankBelowStrongOnes) {
    auto text = [](const char* password) {
        SecretBytes secret;
        secret.append(password, std::strlen(password));
        return CSource_DB_New_2::strengthText(secret).toStdString();
    };
    // An empty password gets no rating text.
    EXPECT_EQ(text(""), "");
    EXPECT_NE(text("password").find("very weak"), std::string::npos) << text("password");
    EXPECT_NE(text("qT7#vLx!9pRz@2wK").find("strong"), std::string::npos)
        << text("qT7#vLx!9pRz@2wK");
    // No grade containing "weak" may appear for this password, whatever words come before it.
    EXPECT_EQ(text("qT7#vLx!9pRz@2wK").find("weak"), std::string::npos);
}

TEST(SecretBytes, WipeZeroesTheWholeBufferAndMovesLeaveNothingBehind) {
    SecretBytes secret;
    ASSERT_TRUE(secret.append("Lantern-Harbour-7", 17));
    // The pointer is kept from before wipe so the same storage can be checked over the whole
    // kCapacity, not just the 17 bytes written.
    const char* bytes = secret.data();
    secret.wipe();
    EXPECT_EQ(secret.size(), 0u);
    for (size_t i = 0; i < SecretBytes::kCapacity; ++i) ASSERT_EQ(bytes[i], 0) << i;

    ASSERT_TRUE(secret.append("abc", 3));
    SecretBytes moved = std::move(secret);
    EXPECT_EQ(std::string(moved.data(), moved.size()), "abc");
    // moved holds "abc" while the old storage reads all zeros, so the bytes now live in the new
    // object's own buffer and the source was wiped.
    for (size_t i = 0; i < SecretBytes::kCapacity; ++i) ASSERT_EQ(bytes[i], 0) << i;

    // A buffer never grows: what does not fit is refused whole.
    SecretBytes full;
    // kCapacity - 1 bytes fill the buffer, leaving room only for the terminating zero that c_str
    // is checked for below.
    const std::string big(SecretBytes::kCapacity - 1, 'x');
    EXPECT_TRUE(full.append(big.data(), big.size()));
    // One more byte is refused and the size stays as it was.
    EXPECT_FALSE(full.append('y'));
    EXPECT_EQ(full.size(), big.size());
    EXPECT_EQ(full.c_str()[full.size()], '\0');
}

TEST_F(PasswordDialogTest, AWeakNewPasswordIsWarnedAboutBeforeItIsTaken) {
    struct Case {
        PasswordMode mode;
        const char* password;
        bool asked;
        const char* why;
    };
    const Case cases[] = {
        {PasswordMode::kCreate, "password1", true, "a common word and a digit"},
        {PasswordMode::kCreate, "x7Rq0VvY1dMoR4bB", false, "sixteen random characters"},
        {PasswordMode::kOpen, "password1", false, "an existing database's password"},
    };
    for (const Case& c : cases) {
        questions.clear();
        Dialog dialog(c.mode);
        dialog.show();
        type(editor(dialog), QString::fromLatin1(c.password));
        if (c.mode == PasswordMode::kCreate) {
            // In create mode a "Strength: " label appears as soon as text is typed.
            EXPECT_TRUE(dialog.findChild<QLabel*>(QStringLiteral("PasswordStrength"))
                            ->text()
                            .startsWith(QStringLiteral("Strength: ")))
                << c.why;
        }
        // The first OK is answered No.
        answerWeak = false;
        click(dialog, Dialog::kIdOk);
        // Only create mode asks about a weak password; an open-mode password is taken as given.
        EXPECT_EQ(questions.size(), c.asked ? 1u : 0u) << c.why;
        if (!c.asked) {
            EXPECT_EQ(dialog.result(), QDialog::Accepted) << c.why;
            continue;
        }
        // rfind with position 0 finds a match only at the start, so this checks the question
        // begins with the grade.
        EXPECT_EQ(questions[0].rfind("Password strength: very weak", 0), 0u) << questions[0];
        EXPECT_NE(questions[0].find("Use this password anyway?"), std::string::npos);
        // No: back to the dialog with the password as typed.
        EXPECT_TRUE(dialog.isVisible()) << c.why;
        EXPECT_EQ(editor(dialog)->text(), QString::fromLatin1(c.password));
        answerWeak = true;
        // The second OK is answered Yes, so the dialog accepts and hands out the password as
        // typed.
        click(dialog, Dialog::kIdOk);
        EXPECT_EQ(dialog.result(), QDialog::Accepted) << c.why;
        EXPECT_EQ(taken(dialog), c.password);
    }
    // Weak-password warnings go through the question hook only, never through a message box.
    EXPECT_TRUE(boxes.empty());
}

}  // namespace
}  // namespace lorvex
