// The "calendar" dialog: a month calendar with OK and Cancel. The "Cal" buttons of the
// "Search" page use it to pick a day. Modal; UI thread only.
#pragma once

#include <QDate>
#include <QDialog>

class QCalendarWidget;

namespace lorvex {

class CCalendarDlg : public QDialog {
    Q_OBJECT
  public:
    // Shows day selected (today's date when day is not valid). Days from 1
    // January 1970 to 31 December 2037 can be picked.
    explicit CCalendarDlg(QDate day, QWidget* parent = nullptr);

    QDate selectedDay() const;
    QCalendarWidget* calendar() const { return calendar_; }

    // Runs the dialog; true with the selected day in *day when it was
    // closed with OK, false (and *day untouched) otherwise.
    static bool pickDay(QWidget* parent, QDate initial, QDate* day);

  private:
    QCalendarWidget* calendar_;
};

}  // namespace lorvex
