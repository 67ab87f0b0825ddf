// "Copy To": where the selected items are copied out to and what happens to
// names that already exist there. The target box remembers folders across
// runs (CSuperComboBox); OK offers to create a missing folder and saves the
// history, Cancel forgets every edit of the list. UI thread only.
#pragma once

#include <QDialog>
#include <QString>
#include <functional>

class QComboBox;
class QLabel;
class QPushButton;

namespace lorvex {

class CSuperComboBox;

class CCopyToDlg : public QDialog {
    Q_OBJECT
  public:
    // Policy box entries.
    static constexpr int kPolicyRename = 0;
    static constexpr int kPolicySkip = 1;

    // source is the text shown after "From:".
    explicit CCopyToDlg(const QString& source, QWidget* parent = nullptr);

    // After OK: the target folder as typed or chosen, and the policy entry
    // (kPolicyRename or kPolicySkip).
    QString targetFolder() const { return target_; }
    int policyIndex() const { return policy_; }
    // The copy-out policy of a policy entry: kExportRename or kExportSkip.
    static int32_t policyValue(int policyIndex);

    // "Select Dir" asks this for a folder; the default opens the desktop's
    // folder chooser. An empty answer means the user cancelled.
    void setFolderChooser(std::function<QString(QWidget*)> chooser);

    CSuperComboBox* targetBox() const { return targetBox_; }
    QComboBox* policyBox() const { return policyBox_; }

    // The target that a chosen folder gives: the folder followed by "/".
    // Empty when chosen holds no "/" at all.
    static QString folderOfChosenPath(const QString& chosen);

    void accept() override;

  private:
    void selectDir();

    CSuperComboBox* targetBox_;
    QComboBox* policyBox_;
    std::function<QString(QWidget*)> chooser_;
    QString target_;
    int policy_ = kPolicyRename;
};

}  // namespace lorvex
