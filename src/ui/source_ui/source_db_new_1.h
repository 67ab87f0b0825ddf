// The new-database wizard "Create Database": the file to make (a name field
// that starts at the remembered database folder, the profile string
// Misc_Info/database_path, with " DB Path" to choose another folder),
// whether it is enciphered, and up to two ciphers picked from the
// registered ones (the same cipher may fill both). "&Next" checks the
// choice, proves that the file can be made and closes with OK; nothing else
// touches the disk. The folder is written back to the profile when the
// wizard goes. UI thread only.
#pragma once

#include <QDialog>
#include <QString>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "endec_subsys/endec.h"

class QCheckBox;
class QLineEdit;
class QPushButton;

namespace lorvex {

// What a completed wizard hands to the database manager.
struct NewDatabaseChoice {
    std::string filePath;  // name text + ".db", as bytes for the file system
    bool encrypt = true;
    std::vector<uint32_t> cipherIds;  // slot 0 before slot 1, empty slots skipped
};

class CSource_DB_New_1 : public QDialog {
    Q_OBJECT
  public:
    static constexpr int kIdCancel = 2;
    static constexpr int kIdNext = 1007;
    static constexpr int kIdName = 1009;
    static constexpr int kIdEncrypt = 1013;
    static constexpr int kIdPath = 1087;
    static constexpr int kIdFirstCandidate = 34700;  // + candidate index
    static constexpr int kCandidatesHandled = 3;
    static constexpr int kIdFirstCurrent = 34750;  // + slot
    static constexpr int kSlots = 2;
    // A filled slot: kSlotTag | candidate index.
    static constexpr uint32_t kSlotTag = 0x12AD0000;
    static constexpr int kNameMax = 255;

    // Returns the folder the user chose (any form the file dialog gives),
    // or an empty string when the choice was cancelled.
    using FolderChooser = std::function<QString(QWidget* parent)>;

    // chooser: the " DB Path" dialog; empty for the desktop's folder dialog.
    explicit CSource_DB_New_1(QWidget* parent = nullptr, FolderChooser chooser = {});
    ~CSource_DB_New_1() override;

    // The choice of a wizard that closed with OK.
    NewDatabaseChoice choice() const;

  private:
    static bool slotFilled(uint32_t value) { return (value & kSlotTag) == kSlotTag; }
    void choosePath();
    void encryptClicked();
    void candidateClicked(int index);
    void currentClicked(int slot);
    void rebuildCurrentButtons();
    void next();
    QString candidateName(int index) const;

    FolderChooser chooser_;
    QString folder_;  // the remembered database folder, ending with "/" once chosen
    endec_registry candidates_{};
    uint32_t slots_[kSlots] = {0, 0};
    QLineEdit* name_ = nullptr;
    QCheckBox* encrypt_ = nullptr;
    std::vector<QPushButton*> candidateButtons_;
    QPushButton* currentButtons_[kSlots] = {nullptr, nullptr};
};

}  // namespace lorvex
