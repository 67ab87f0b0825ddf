// The password dialog "Enter Password": a password typed either on a soft
// keyboard of 50 keys (5 rows of 10, shuffled row by row with "Switch",
// echoed as one "#" per key) or in a masked editor. In create mode a new
// database's password must be 8 to 32 bytes, an estimate of its strength is
// shown under the fields, and a weak one is warned about before it is taken
// (never refused); in open mode anything up to 32 bytes, even nothing, is
// taken.
// The accepted password is handed out once (takePassword) and every field
// is cleared when the dialog closes. UI thread only.
#pragma once

#include <QDialog>
#include <array>
#include <cstdint>

#include "ui/source_ui/secret_bytes.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace lorvex {

enum class PasswordMode : int32_t { kCreate = 0, kOpen = 1 };

class CSource_DB_New_2 : public QDialog {
    Q_OBJECT
  public:
    static constexpr int kIdOk = 1;
    static constexpr int kIdCancel = 2;
    static constexpr int kIdEditor = 1011;
    static constexpr int kIdSwitch = 1018;
    static constexpr int kIdDisplay = 1075;
    static constexpr int kIdClear = 1076;
    static constexpr int kIdFirstKey = 35000;  // + row * 10 + initial column

    static constexpr int kRows = 5;
    static constexpr int kColumns = 10;
    static constexpr int kKeyWidth = 40;
    static constexpr int kKeyHeight = 20;
    // The editor takes at most this many characters.
    static constexpr int kEditorMax = 33;
    // A new password has at least kShortest bytes; any password at most
    // kLongest.
    static constexpr size_t kShortest = 8;
    static constexpr size_t kLongest = 32;

    explicit CSource_DB_New_2(PasswordMode mode, QWidget* parent = nullptr);
    ~CSource_DB_New_2() override;

    PasswordMode mode() const { return mode_; }
    // The password of an accepted dialog, handed out once; empty otherwise.
    SecretBytes takePassword();

    // The top-left corner of the key standing in column and row, in the
    // dialog's client area.
    static QPoint keyOrigin(int column, int row);

    // The estimate shown for a new password ("" for an empty one).
    static QString strengthText(const SecretBytes& password);

    void done(int result) override;

  private:
    struct Key {
        QPushButton* button = nullptr;
        char character = 0;
        int column = 0;
        int row = 0;
    };

    void pressKey(int index);
    void editorEdited();
    void emptyEditor();
    void clearSoft();
    void shuffle();
    void confirm();
    // Create mode: true when the password is not weak, or the user takes it
    // anyway after the warning.
    bool confirmWeak(const SecretBytes& password);
    void refresh();
    // The password as the fields hold it now: the soft text when only the
    // keyboard was used, the editor text when only the editor was, else
    // nothing.
    SecretBytes currentPassword() const;

    PasswordMode mode_;
    std::array<Key, kRows * kColumns> keys_{};
    SecretBytes softText_;
    int softCount_ = 0;
    SecretBytes accepted_;
    QLineEdit* display_ = nullptr;
    QLineEdit* editor_ = nullptr;
    QLabel* strength_ = nullptr;
};

}  // namespace lorvex
