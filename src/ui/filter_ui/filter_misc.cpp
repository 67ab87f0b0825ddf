// Only the fields and "Cal" buttons of the selected condition are enabled;
// "N/A" disables its group's. The day fields show picked days but are not
// read back: a day is set only through "Cal", so a typed text can never
// become a bound the user did not see picked. Size fields are checked at
// every edit: a value outside 0..1000000, or text that is not a whole
// number, is refused with a message and the field shows its last accepted
// value again. An empty field is a value being typed; it gets its last
// accepted value back when editing ends.
#include "ui/filter_ui/filter_misc.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>
#include <ctime>

#include "ui/calendar/ss_calendar.h"
#include "ui/utils/msgbox.h"

namespace lorvex {
namespace {

// Builds the Search page as three group boxes inside a frameless scroll area and keeps a
// MiscCriteria in step with the controls. Radio clicks select a condition, "Cal" picks and size
// edits set bounds, and "Filter" sends the criteria as one MSG_FILTER record. applyEnables is the
// one place that derives every control's enabled state from mode_ and the selected conditions, so
// each path that changes either of them calls it afterwards. The hub delivers MSG_ITEM_INFO, which
// fills the Info fields, and MSG_EDIT_MODE, which switches mode_. The helpers at the top only
// format numbers, times and days for display.
const char kSizeRefused[] = "Please enter an integer between 0 and 1000000.";

// Thousands separated by commas (1,234,567), no leading zeros in the first
// group.
QString grouped(uint32_t value) {
    // Each call takes off the low three digits and zero-pads them: 1234567 gives grouped(1234) +
    // ",567", then grouped(1) + ",234", so "1,234,567". A value under 1000 ends the recursion
    // unpadded.
    if (value < 1000) return QString::number(value);
    return grouped(value / 1000) + QString::asprintf(",%03u", value % 1000);
}

// The byte count is grouped, then whole kilobytes are rounded down: 1536 gives "1,536 = 1KB".
QString sizeText(uint32_t bytes) {
    return QStringLiteral("%1 = %2KB").arg(grouped(bytes)).arg(bytes / 1024);
}

// Local time, month first, with no part zero-padded; an empty string when localtime_r cannot
// convert the value.
QString dateText(int32_t date) {
    const std::time_t t = date;
    std::tm local{};
    if (localtime_r(&t, &local) == nullptr) return QString();
    return QString::asprintf("%d/%d/%d %d:%d:%d", local.tm_mon + 1, local.tm_mday,
                             local.tm_year + 1900, local.tm_hour, local.tm_min, local.tm_sec);
}

// One star per point, clamped, so 7 gives five stars and a negative value gives an empty string.
QString ratingText(int32_t stars) {
    return QString(std::clamp(stars, 0, 5), QLatin1Char('*'));
}

// Zero-padded month-day-year, the form the day fields show.
QString dayText(QDate day) {
    return QString::asprintf("%02d-%02d-%04d", day.month(), day.day(), day.year());
}

QLineEdit* readOnlyField(const QString& name, QWidget* parent) {
    auto* field = new QLineEdit(parent);
    field->setObjectName(name);
    field->setReadOnly(true);
    return field;
}

}  // namespace

CFilter_misc::CFilter_misc(MessageHub* hub, QWidget* parent) : QWidget(parent), hub_(hub) {
    setObjectName(QStringLiteral("CFilter_misc"));
    // The groups scroll when the bar is smaller than they need, so the
    // page never holds the main window at a minimum size.
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    outer->addWidget(scroll);
    // body has no parent until setWidget hands it to the scroll area, which then owns it. With
    // setWidgetResizable the body follows the viewport's size, and scrollbars appear only below
    // its minimum size.
    auto* body = new QWidget;
    scroll->setWidget(body);
    auto* layout = new QHBoxLayout(body);
    auto* date = new QGroupBox(QStringLiteral("Date"), body);
    auto* size = new QGroupBox(QStringLiteral("Size( KB )"), body);
    auto* right = new QVBoxLayout;
    auto* info = new QGroupBox(QStringLiteral("Info"), body);
    buildDateGroup(date);
    buildSizeGroup(size);
    buildInfoGroup(info);
    filterButton_ = new QPushButton(QStringLiteral("Filter"), body);
    filterButton_->setObjectName(QStringLiteral("FilterButton"));
    connect(filterButton_, &QPushButton::clicked, this, &CFilter_misc::onFilter);
    right->addWidget(info);
    right->addWidget(filterButton_, 0, Qt::AlignRight);
    right->addStretch(1);
    layout->addWidget(date);
    layout->addWidget(size);
    // Stretch factor 1 gives the Info column the spare width, so Date and Size keep their
    // preferred widths.
    layout->addLayout(right, 1);
    // Must run after all three groups and the Filter button exist, because it dereferences every
    // radio, field and button pointer.
    applyEnables();

    // The receiver forwards only these two codes to OnMessage. It is registered only after every
    // widget it writes to has been built.
    receiver_ = std::make_unique<ForwardingReceiver<CFilter_misc>>(this, &CFilter_misc::OnMessage);
    receiver_->only(MSG_ITEM_INFO, MSG_EDIT_MODE);
    if (hub_ != nullptr) (void)hub_->Register(receiver_.get());
}

CFilter_misc::~CFilter_misc() {
    // Unregisters while the receiver still exists, then frees it.
    if (hub_ != nullptr) (void)hub_->Unregister(receiver_.get());
    receiver_.reset();
}

void CFilter_misc::buildDateGroup(QWidget* group) {
    auto* grid = new QGridLayout(group);
    dateRadios_ = new QButtonGroup(group);
    struct Radio {
        const char* name;
        const char* text;
        int condition;
    };
    const Radio radios[] = {
        {"DateNone", "N/A", MiscCriteria::kDateNone},
        {"DateBefore", "Before", MiscCriteria::kDateBefore},
        {"DateAfter", "After", MiscCriteria::kDateAfter},
        {"DateBetween", "Between", MiscCriteria::kDateBetween},
    };
    for (const Radio& r : radios) {
        auto* radio = new QRadioButton(QString::fromLatin1(r.text), group);
        radio->setObjectName(QString::fromLatin1(r.name));
        // Each radio's button id is its condition value, and its grid row is the same number. So
        // idClicked passes the condition straight to onDateCondition, and N/A sits in row 0 above
        // the rows of the day fields.
        dateRadios_->addButton(radio, r.condition);
        grid->addWidget(radio, r.condition, 0);
    }
    // Matches the initial kDateNone of MiscCriteria, so the display and the criteria agree from
    // the start.
    dateRadios_->button(MiscCriteria::kDateNone)->setChecked(true);
    connect(dateRadios_, &QButtonGroup::idClicked, this, &CFilter_misc::onDateCondition);

    struct Day {
        const char* field;
        const char* button;
        const char* label;  // beside the field, or null
        int row;
    };
    const Day days[] = {
        {"BeforeDay", "BeforeCal", nullptr, 1},
        {"AfterDay", "AfterCal", nullptr, 2},
        {"FromDay", "FromCal", "From:", 3},
        {"ToDay", "ToCal", "To:", 4},
    };
    const QString today = dayText(QDate::currentDate());
    // Entry i matches DayField value i (Before 0 through To 3), so dayFields_ and calButtons_ are
    // indexed by the field the criteria use. Rows 1 to 4 put Before and After beside their radios,
    // and From and To beside Between and the row under it.
    for (int i = 0; i < 4; ++i) {
        const Day& d = days[i];
        if (d.label != nullptr) grid->addWidget(new QLabel(QString::fromLatin1(d.label)), d.row, 1);
        dayFields_[i] = readOnlyField(QString::fromLatin1(d.field), group);
        dayFields_[i]->setText(today);
        grid->addWidget(dayFields_[i], d.row, 2);
        calButtons_[i] = new QPushButton(QStringLiteral("Cal"), group);
        calButtons_[i]->setObjectName(QString::fromLatin1(d.button));
        grid->addWidget(calButtons_[i], d.row, 3);
        const auto field = static_cast<MiscCriteria::DayField>(i);
        // field is captured by value, so each button's lambda keeps its own index after the loop
        // moves on.
        connect(calButtons_[i], &QPushButton::clicked, this, [this, field] { onCalendar(field); });
    }
    // An empty stretching row below the last one keeps the rows packed at the top of the group.
    grid->setRowStretch(5, 1);
}

void CFilter_misc::buildSizeGroup(QWidget* group) {
    auto* grid = new QGridLayout(group);
    sizeRadios_ = new QButtonGroup(group);
    struct Radio {
        const char* name;
        const char* text;
        int condition;
    };
    const Radio radios[] = {
        {"SizeNone", "N/A", MiscCriteria::kSizeNone},
        {"SizeLess", "Less than", MiscCriteria::kSizeLess},
        {"SizeMore", "More than", MiscCriteria::kSizeMore},
        {"SizeBetween", "Between", MiscCriteria::kSizeBetween},
    };
    for (const Radio& r : radios) {
        auto* radio = new QRadioButton(QString::fromLatin1(r.text), group);
        radio->setObjectName(QString::fromLatin1(r.name));
        sizeRadios_->addButton(radio, r.condition);
        grid->addWidget(radio, r.condition, 0);
    }
    // Matches kSizeNone, the initial size condition of MiscCriteria.
    sizeRadios_->button(MiscCriteria::kSizeNone)->setChecked(true);
    connect(sizeRadios_, &QButtonGroup::idClicked, this, &CFilter_misc::onSizeCondition);

    struct Size {
        const char* field;
        const char* label;
        int row;
    };
    const Size sizes[] = {
        {"LessSize", nullptr, 1},
        {"MoreSize", nullptr, 2},
        {"FromSize", "From:", 3},
        {"ToSize", "To:", 4},
    };
    // Same index rule as the day fields: entry i is SizeField value i.
    for (int i = 0; i < 4; ++i) {
        const Size& s = sizes[i];
        if (s.label != nullptr) grid->addWidget(new QLabel(QString::fromLatin1(s.label)), s.row, 1);
        // Starts at "0", the value sizeValues_ holds before any edit, so the text and the criteria
        // agree at start.
        auto* field = new QLineEdit(QStringLiteral("0"), group);
        field->setObjectName(QString::fromLatin1(s.field));
        sizeFields_[i] = field;
        grid->addWidget(field, s.row, 2);
        const auto which = static_cast<MiscCriteria::SizeField>(i);
        // textEdited fires only on user edits, not on setText, so the restoring setText in
        // onSizeEdited does not re-enter it. editingFinished fires on Return or when the field
        // loses focus.
        connect(field, &QLineEdit::textEdited, this,
                [this, which](const QString& text) { onSizeEdited(which, text); });
        connect(field, &QLineEdit::editingFinished, this, [this, which] { onSizeFinished(which); });
    }
    grid->setRowStretch(5, 1);
}

void CFilter_misc::buildInfoGroup(QWidget* group) {
    auto* grid = new QGridLayout(group);
    struct Line {
        const char* label;
        const char* name;
        QLineEdit** field;
    };
    // Each line names the member it fills, so one loop creates and stores all four read-only
    // fields in rows 0 to 3.
    const Line lines[] = {
        {"Date:", "InfoDate", &infoDate_},
        {"Size:", "InfoSize", &infoSize_},
        {"Rating:", "InfoRating", &infoRating_},
        {"Hit Freq:", "InfoHits", &infoHits_},
    };
    int row = 0;
    for (const Line& line : lines) {
        grid->addWidget(new QLabel(QString::fromLatin1(line.label), group), row, 0);
        *line.field = readOnlyField(QString::fromLatin1(line.name), group);
        grid->addWidget(*line.field, row, 1);
        ++row;
    }
}

// ---- conditions ----

void CFilter_misc::onDateCondition(int condition) {
    // selectDate ignores values outside 0..3; in that case applyEnables still reflects the
    // condition kept before.
    criteria_.selectDate(condition);
    applyEnables();
}

void CFilter_misc::onSizeCondition(int condition) {
    criteria_.selectSize(condition);
    applyEnables();
}

void CFilter_misc::applyEnables() {
    // In Setting mode every control is disabled whatever the conditions are. In Filter mode the
    // radios and the Filter button are always enabled.
    const bool filtering = mode_ == kModeFilter;
    for (QAbstractButton* radio : dateRadios_->buttons()) radio->setEnabled(filtering);
    for (QAbstractButton* radio : sizeRadios_->buttons()) radio->setEnabled(filtering);
    filterButton_->setEnabled(filtering);
    // Which day fields (and "Cal" buttons) and size fields each condition uses.
    const auto dayUsed = [&](int i) {
        // Example: with Between selected, indexes 2 and 3 (From and To) are used and 0 and 1 are
        // not. N/A falls to default and uses none.
        switch (criteria_.dateCondition()) {
            case MiscCriteria::kDateBefore:
                return i == MiscCriteria::kBeforeDay;
            case MiscCriteria::kDateAfter:
                return i == MiscCriteria::kAfterDay;
            case MiscCriteria::kDateBetween:
                return i == MiscCriteria::kFromDay || i == MiscCriteria::kToDay;
            default:
                return false;
        }
    };
    const auto sizeUsed = [&](int i) {
        switch (criteria_.sizeCondition()) {
            case MiscCriteria::kSizeLess:
                return i == MiscCriteria::kLessSize;
            case MiscCriteria::kSizeMore:
                return i == MiscCriteria::kMoreSize;
            case MiscCriteria::kSizeBetween:
                return i == MiscCriteria::kFromSize || i == MiscCriteria::kToSize;
            default:
                return false;
        }
    };
    // Each Cal button follows its day field exactly, so a day can be picked only for the condition
    // now selected.
    for (int i = 0; i < 4; ++i) {
        dayFields_[i]->setEnabled(filtering && dayUsed(i));
        calButtons_[i]->setEnabled(filtering && dayUsed(i));
        sizeFields_[i]->setEnabled(filtering && sizeUsed(i));
    }
}

void CFilter_misc::onCalendar(MiscCriteria::DayField field) {
    QDate day;
    // Closed without OK: the field and its bounds stay as they were.
    if (!CCalendarDlg::pickDay(this, QDate::currentDate(), &day) || !day.isValid()) return;
    // The field text is updated first; pickDay then turns the day into local midnight and stores
    // it as a bound of the field's condition.
    dayFields_[field]->setText(dayText(day));
    criteria_.pickDay(field, day.year(), day.month(), day.day());
}

void CFilter_misc::onSizeEdited(MiscCriteria::SizeField field, const QString& text) {
    // Surrounding spaces are ignored, so " 20 " is read as 20.
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) return;  // still being typed
    bool number = false;
    // Base 10 only. Text such as "12a" or "1.5", or a number too large for qlonglong, leaves
    // number false.
    const qlonglong value = trimmed.toLongLong(&number, 10);
    // Accepted only when the text parses and setSize finds the value within 0..1000000. For
    // example, "250" is stored as 250 KB and the field keeps the user's own text.
    if (number && criteria_.setSize(field, value) == 0) return;
    // Refused: for example "2000000" or "-5" puts back the last accepted value, say "250", before
    // the message box opens.
    sizeFields_[field]->setText(QString::number(criteria_.sizeValue(field)));
    showMessageBox(QString::fromLatin1(kSizeRefused));
}

void CFilter_misc::onSizeFinished(MiscCriteria::SizeField field) {
    // Once editing ends the field shows the value the filter uses: an
    // emptied field its last value again, "020" as "20".
    const QString value = QString::number(criteria_.sizeValue(field));
    // Compared first, so a field that already shows the value is not rewritten.
    if (sizeFields_[field]->text() != value) sizeFields_[field]->setText(value);
}

void CFilter_misc::onFilter() {
    // request() converts the KB bounds to bytes. block and request are locals, so the misc pointer
    // is valid only for the duration of the Send call.
    misc_filter block = criteria_.request();
    filter_request request;
    request.kind = kFilterMisc;
    request.count = 1;
    request.misc = &block;
    if (hub_ != nullptr) hub_->Send(MSG_FILTER, &request);
}

// ---- messages ----

void CFilter_misc::OnMessage(uint32_t code, void* record) {
    // A null record is dropped before any cast. Codes other than the two handled ones fall through
    // and do nothing.
    if (record == nullptr) return;
    if (code == MSG_ITEM_INFO) {
        onItemInfo(static_cast<const item_info_notice*>(record));
    } else if (code == MSG_EDIT_MODE) {
        onEditMode(static_cast<const EditModeNote*>(record));
    }
}

void CFilter_misc::onItemInfo(const item_info_notice* notice) {
    // A notice without the expected magic, or with valid other than 1, is ignored and leaves the
    // fields as they were.
    if (notice->magic != kItemInfoMagic || notice->valid != 1) return;
    if (notice->date == 0) {
        // No item: a database was closed.
        for (QLineEdit* field : {infoDate_, infoSize_, infoRating_, infoHits_}) field->clear();
        return;
    }
    // size and hits are cast to uint32_t for the formatters; ratingText clamps star itself.
    infoDate_->setText(dateText(notice->date));
    infoSize_->setText(sizeText(static_cast<uint32_t>(notice->size)));
    infoRating_->setText(ratingText(notice->star));
    infoHits_->setText(grouped(static_cast<uint32_t>(notice->hits)));
}

void CFilter_misc::onEditMode(const EditModeNote* note) {
    if (note->magic != kEditModeMagic) return;
    // Any other mode value is dropped, so mode_ stays either kModeFilter or kModeSetting.
    if (note->mode != kModeFilter && note->mode != kModeSetting) return;
    mode_ = note->mode;
    applyEnables();
}

}  // namespace lorvex
