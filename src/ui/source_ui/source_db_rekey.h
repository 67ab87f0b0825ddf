// The dialog "Change Password" of the "DB" page: which ciphers a closed
// database keeps after its password changes. "Keep the ciphers" (checked
// for an enciphered database) keeps its chain as it is; otherwise two boxes
// choose up to two ciphers, the first of them "none" for a database without
// encryption. The passwords themselves are asked afterwards with "Enter
// Password". UI thread only.
#pragma once

#include <QDialog>
#include <cstdint>
#include <vector>

#include "endec_subsys/endec.h"

class QCheckBox;
class QComboBox;
class QLabel;

namespace lorvex {

class CSource_DB_Rekey : public QDialog {
    Q_OBJECT
  public:
    static constexpr int kIdOk = 1;
    static constexpr int kIdCancel = 2;
    static constexpr int kIdKeep = 1201;
    static constexpr int kIdFirstCipher = 1202;
    static constexpr int kIdSecondCipher = 1203;

    // path: shown to the user; current: the database's chain now (empty for
    // a database without encryption).
    CSource_DB_Rekey(const QString& path, std::vector<uint32_t> current, QWidget* parent = nullptr);
    ~CSource_DB_Rekey() override;

    // The chain after the change, once accepted: the current one when kept,
    // else the chosen ciphers in order (empty: no encryption).
    std::vector<uint32_t> chosen() const;

    // "rijndael, twofish", or "not enciphered".
    static QString chainText(const std::vector<uint32_t>& ids);

  private:
    void keepToggled();
    void firstChanged();

    std::vector<uint32_t> current_;
    endec_registry registry_{};
    QCheckBox* keep_ = nullptr;
    QComboBox* first_ = nullptr;
    QComboBox* second_ = nullptr;
};

}  // namespace lorvex
