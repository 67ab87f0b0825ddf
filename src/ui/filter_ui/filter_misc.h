// The "Search" page of the filter bar: date and size conditions sent to the
// engine by "Filter" (MSG_FILTER of kind 51), and four read-only facts about
// the current item (date, size, rating, hit frequency) from MSG_ITEM_INFO.
// In Setting mode every filter control is disabled. Conditions last while the
// program runs and are not saved. Registers with the hub while it exists.
// UI thread only.
#pragma once

#include <QWidget>
#include <cstdint>
#include <memory>

#include "engine/engine_records.h"
#include "hub/message_hub.h"
#include "ui/filter_ui/misc_criteria.h"

class QButtonGroup;
class QLineEdit;
class QPushButton;

namespace lorvex {

class CFilter_misc : public QWidget {
    Q_OBJECT
  public:
    // hub may be null: then nothing is received or sent.
    explicit CFilter_misc(MessageHub* hub, QWidget* parent = nullptr);
    ~CFilter_misc() override;

    int32_t mode() const { return mode_; }  // kModeFilter or kModeSetting

    void OnMessage(uint32_t code, void* record);

  private:
    void buildDateGroup(QWidget* group);
    void buildSizeGroup(QWidget* group);
    void buildInfoGroup(QWidget* group);
    void onDateCondition(int condition);
    void onSizeCondition(int condition);
    void onCalendar(MiscCriteria::DayField field);
    void onSizeEdited(MiscCriteria::SizeField field, const QString& text);
    void onSizeFinished(MiscCriteria::SizeField field);
    void onFilter();
    void onItemInfo(const item_info_notice* notice);
    void onEditMode(const EditModeNote* note);
    // Enables what the mode and the selected conditions allow.
    void applyEnables();

    MessageHub* hub_;
    MiscCriteria criteria_;
    int32_t mode_ = kModeFilter;

    QButtonGroup* dateRadios_ = nullptr;
    QButtonGroup* sizeRadios_ = nullptr;
    QLineEdit* dayFields_[4] = {};
    QPushButton* calButtons_[4] = {};
    QLineEdit* sizeFields_[4] = {};
    QPushButton* filterButton_ = nullptr;
    QLineEdit* infoDate_ = nullptr;
    QLineEdit* infoSize_ = nullptr;
    QLineEdit* infoRating_ = nullptr;
    QLineEdit* infoHits_ = nullptr;

    std::unique_ptr<ForwardingReceiver<CFilter_misc>> receiver_;
};

}  // namespace lorvex
