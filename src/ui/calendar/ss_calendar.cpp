#include "ui/calendar/ss_calendar.h"

#include <QCalendarWidget>
#include <QDialogButtonBox>
#include <QVBoxLayout>

namespace lorvex {

CCalendarDlg::CCalendarDlg(QDate day, QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("CalendarDialog"));
    setWindowTitle(QStringLiteral("calendar"));
    auto* layout = new QVBoxLayout(this);
    calendar_ = new QCalendarWidget(this);
    calendar_->setObjectName(QStringLiteral("MonthCalendar"));
    // Only days whose midnight a 32-bit time value holds, as item dates do;
    // a day beyond them would wrap into another century.
    calendar_->setDateRange(QDate(1970, 1, 1), QDate(2037, 12, 31));
    calendar_->setSelectedDate(day.isValid() ? day : QDate::currentDate());
    layout->addWidget(calendar_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // A double click (or Return) on a day picks it at once.
    connect(calendar_, &QCalendarWidget::activated, this, &QDialog::accept);
}

QDate CCalendarDlg::selectedDay() const {
    return calendar_->selectedDate();
}

bool CCalendarDlg::pickDay(QWidget* parent, QDate initial, QDate* day) {
    CCalendarDlg dialog(initial, parent);
    if (dialog.exec() != QDialog::Accepted) return false;
    *day = dialog.selectedDay();
    return true;
}

}  // namespace lorvex
