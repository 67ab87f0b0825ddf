// The small dialogs that ask for the name of a new class ("Class manger",
// at most 32 characters) or album ("Album manger", at most 64). Names are
// kept as UTF-8 in 64-byte fields, so OK also refuses a name longer than 64
// bytes. Used by the grid's "Create Class"/"Create Album" commands and the
// filter panes' menus. UI thread only.
#pragma once

#include <QDialog>
#include <QString>
#include <string>

class QLineEdit;

namespace lorvex {

class CLabelNameDlg : public QDialog {
    Q_OBJECT
  public:
    enum class Kind { kClass, kAlbum };
    // Most bytes a name may take (the label tables' name field).
    static constexpr int kMaxNameBytes = 64;

    explicit CLabelNameDlg(Kind kind, QWidget* parent = nullptr);

    // Character limit of the field: 32 for classes, 64 for albums.
    int maxCharacters() const;
    QLineEdit* nameField() const { return field_; }
    // The name read by OK, as UTF-8.
    const std::string& name() const { return name_; }

    void accept() override;

    // Runs the dialog; true with a non-empty name when it ended with OK.
    static bool ask(Kind kind, QWidget* parent, std::string* name);

  private:
    Kind kind_;
    QLineEdit* field_;
    std::string name_;
};

}  // namespace lorvex
