// The "Search" page driven as a user drives it: date conditions picked with
// the real calendar dialog, size fields typed into, "Filter" pressed, and
// the item information the engine publishes, read back from the fields.
#include "ui/filter_ui/filter_misc.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCalendarWidget>
#include <QDateTime>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cstring>
#include <optional>

#include "ui/calendar/ss_calendar.h"
#include "ui/utils/msgbox.h"

namespace lorvex {
namespace {

class FilterRecorder : public MessageReceiver {
  public:
    struct Sent {
        int32_t kind = 0;
        int32_t count = 0;
        bool labelSlots = false;
        misc_filter misc;
    };
    std::vector<Sent> sent;
    void OnMessage(uint32_t code, void* record) override {
        if (code != MSG_FILTER || record == nullptr) return;
        auto* r = static_cast<filter_request*>(record);
        Sent s;
        s.kind = r->kind;
        s.count = r->count;
        s.labelSlots = r->classes != nullptr || r->albums != nullptr;
        if (r->misc != nullptr) s.misc = *r->misc;
        sent.push_back(s);
    }
};

// Midnight (or the given hour) of a day in local time, computed by Qt.
int32_t localTime(int year, int month, int day, int hour = 0) {
    // Expected bounds come from Qt's own local-time conversion, so the tests hold in whatever time
    // zone the machine uses. The result is narrowed to int32_t to match the bounds the tests
    // compare it with.
    return static_cast<int32_t>(
        QDateTime(QDate(year, month, day), QTime(hour, 0)).toSecsSinceEpoch());
}

class MiscPaneTest : public ::testing::Test {
  protected:
    // The recorder joins the hub before the pane is built, so it hears every filter the pane
    // sends. The message box hook collects texts in boxes instead of showing a modal box that
    // would block the test.
    void SetUp() override {
        ASSERT_EQ(hub.Register(&recorder), 0);
        pane = std::make_unique<CFilter_misc>(&hub);
        pane->show();
        setMessageBoxHook([this](const QString& text) { boxes.push_back(text.toStdString()); });
    }
    // Undoes SetUp in reverse order: the hook, which captures this fixture, is cleared first, and
    // the pane goes before the recorder leaves the hub.
    void TearDown() override {
        setMessageBoxHook({});
        pane.reset();
        (void)hub.Unregister(&recorder);
    }

    // Looks a widget up by object name. A missing name fails the current test but still returns
    // null to the caller.
    template <typename T>
    T* child(const char* name) const {
        T* widget = pane->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }
    // Clicks the radio as a user would, so the pane's own handlers for that condition run.
    void choose(const char* radio) { child<QRadioButton>(radio)->click(); }
    // Answers the calendar the next "Cal" opens: picks day and presses OK,
    // or closes the dialog without OK when day is empty.
    void pickWith(const char* button, std::optional<QDate> day) {
        // Records that the dialog was reached before click() returned. The dialog runs its own
        // modal loop, so queued timers fire inside click().
        bool answered = false;
        std::function<void()> answer = [&] {
            auto* dialog = qobject_cast<CCalendarDlg*>(QApplication::activeModalWidget());
            if (dialog == nullptr) {
                // While no calendar dialog is the active modal widget yet, this polls again every
                // 10 ms. answer captures itself by reference, and the dialog closes before
                // pickWith returns.
                QTimer::singleShot(10, answer);
                return;
            }
            answered = true;
            EXPECT_EQ(dialog->windowTitle(), QStringLiteral("calendar"));
            if (day) {
                dialog->calendar()->setSelectedDate(*day);
                dialog->accept();
            } else {
                dialog->reject();
            }
        };
        // The timer is queued before the click because the click blocks in the dialog's modal
        // loop. A zero delay runs it on the first pass of that loop.
        QTimer::singleShot(0, answer);
        child<QPushButton>(button)->click();
        // If the click returned without opening a modal dialog, the answer never ran and this
        // check fails.
        EXPECT_TRUE(answered) << button;
    }
    // Replaces a size field's text in one edit, as a paste does.
    void enter(const char* field, const QString& text) {
        // selectAll followed by insert replaces the whole text in a single edit. Any validation
        // therefore sees the full new value at once rather than each keystroke.
        QLineEdit* edit = child<QLineEdit>(field);
        edit->selectAll();
        edit->insert(text);
    }
    // Presses Filter and returns the misc conditions of the latest request. That request must be a
    // single misc filter (kind kFilterMisc, count 1) with no class or album lists. With no
    // request, it returns a default misc_filter after recording the failure.
    misc_filter filter() {
        child<QPushButton>("FilterButton")->click();
        EXPECT_FALSE(recorder.sent.empty());
        if (recorder.sent.empty()) return misc_filter{};
        const FilterRecorder::Sent& s = recorder.sent.back();
        EXPECT_EQ(s.kind, kFilterMisc);
        EXPECT_EQ(s.count, 1);
        EXPECT_FALSE(s.labelSlots);
        return s.misc;
    }
    // Publishes item information through the hub. valid defaults to 1, and the notice is freed
    // when this returns.
    void info(int32_t size, int32_t date, int32_t star, int32_t hits, int32_t valid = 1) {
        auto notice = std::make_unique<item_info_notice>();
        notice->valid = valid;
        notice->size = size;
        notice->date = date;
        notice->star = star;
        notice->hits = hits;
        hub.Send(MSG_ITEM_INFO, notice.get());
    }
    QString text(const char* field) { return child<QLineEdit>(field)->text(); }
    // Announces an edit-mode change through the hub rather than calling the pane directly.
    void mode(int32_t m) {
        EditModeNote note;
        note.mode = m;
        hub.Send(MSG_EDIT_MODE, &note);
    }

    // hub is declared first, so it is built before and destroyed after the recorder and the pane
    // that use it.
    MessageHub hub;
    FilterRecorder recorder;
    std::unique_ptr<CFilter_misc> pane;
    std::vector<std::string> boxes;
};

// The four day fields start with today's date in MM-dd-yyyy form and the size fields with 0. All
// of them are disabled while both None radios are checked, and the first Filter sends no enabled
// condition.
TEST_F(MiscPaneTest, StartsWithNothingSelectedAndTodayInTheDayFields) {
    const QString today = QDate::currentDate().toString(QStringLiteral("MM-dd-yyyy"));
    for (const char* field : {"BeforeDay", "AfterDay", "FromDay", "ToDay"}) {
        EXPECT_EQ(text(field), today) << field;
        EXPECT_FALSE(child<QLineEdit>(field)->isEnabled()) << field;
    }
    for (const char* field : {"LessSize", "MoreSize", "FromSize", "ToSize"}) {
        EXPECT_EQ(text(field), QStringLiteral("0")) << field;
        EXPECT_FALSE(child<QLineEdit>(field)->isEnabled()) << field;
    }
    EXPECT_TRUE(child<QRadioButton>("DateNone")->isChecked());
    EXPECT_TRUE(child<QRadioButton>("SizeNone")->isChecked());
    const misc_filter sent = filter();
    EXPECT_EQ(sent.size.enabled, 0);
    EXPECT_EQ(sent.date.enabled, 0);
    EXPECT_EQ(sent.star.enabled, 0);
    EXPECT_EQ(sent.hits.enabled, 0);
}

// Cases run in order and choices persist: the date cases run while size is None, and the size
// cases run after DateNone. So in every case only the listed widgets may be enabled, across both
// groups.
TEST_F(MiscPaneTest, EachConditionEnablesOnlyItsFieldsAndCalendars) {
    struct Case {
        const char* radio;
        std::vector<const char*> enabled;
    };
    const Case cases[] = {
        {"DateBefore", {"BeforeDay", "BeforeCal"}},
        {"DateAfter", {"AfterDay", "AfterCal"}},
        {"DateBetween", {"FromDay", "FromCal", "ToDay", "ToCal"}},
        {"DateNone", {}},
        {"SizeLess", {"LessSize"}},
        {"SizeMore", {"MoreSize"}},
        {"SizeBetween", {"FromSize", "ToSize"}},
        {"SizeNone", {}},
    };
    // Every widget that either group can enable.
    const char* const all[] = {"BeforeDay", "BeforeCal", "AfterDay", "AfterCal",
                               "FromDay",   "FromCal",   "ToDay",    "ToCal",
                               "LessSize",  "MoreSize",  "FromSize", "ToSize"};
    // DateNone is clicked first so the walk starts from a known state.
    choose("DateNone");
    for (const Case& c : cases) {
        choose(c.radio);
        for (const char* name : all) {
            // Example: for DateBefore and "ToDay", the name is not in {BeforeDay, BeforeCal}, so
            // ToDay must be disabled.
            const bool expected = std::find_if(c.enabled.begin(), c.enabled.end(), [&](auto e) {
                                      return std::strcmp(e, name) == 0;
                                  }) != c.enabled.end();
            EXPECT_EQ(child<QWidget>(name)->isEnabled(), expected) << c.radio << " " << name;
        }
    }
}

// Before sends a fixed low bound and the picked day's midnight as high. After runs from the picked
// midnight to 2037-12-31. Between takes From as low and To as high, and high stays 0 until To is
// picked.
TEST_F(MiscPaneTest, PickedDaysSetTheBoundsOfTheirCondition) {
    const QDate day(2009, 3, 7);
    choose("DateBefore");
    pickWith("BeforeCal", day);
    EXPECT_EQ(text("BeforeDay"), QStringLiteral("03-07-2009"));
    misc_filter sent = filter();
    EXPECT_EQ(sent.date.enabled, 1);
    EXPECT_EQ(sent.date.low, localTime(1971, 1, 1, 1));
    EXPECT_EQ(sent.date.high, localTime(2009, 3, 7)) << "a later time that day does not match";

    choose("DateAfter");
    pickWith("AfterCal", day);
    sent = filter();
    EXPECT_EQ(sent.date.low, localTime(2009, 3, 7));
    EXPECT_EQ(sent.date.high, localTime(2037, 12, 31));

    choose("DateBetween");
    pickWith("FromCal", day);
    sent = filter();
    EXPECT_EQ(sent.date.low, localTime(2009, 3, 7));
    EXPECT_EQ(sent.date.high, 0) << "until To is picked nothing matches";
    pickWith("ToCal", QDate(2009, 3, 20));
    sent = filter();
    EXPECT_EQ(sent.date.low, localTime(2009, 3, 7));
    EXPECT_EQ(sent.date.high, localTime(2009, 3, 20));

    // Back to Before: its own bounds, as they were.
    choose("DateBefore");
    // Each condition keeps the bounds set while it was chosen, so switching back needs no new
    // pick.
    sent = filter();
    EXPECT_EQ(sent.date.high, localTime(2009, 3, 7));
    choose("DateNone");
    EXPECT_EQ(filter().date.enabled, 0);
}

// With no day picked, Before is enabled but sends 0 for both bounds, even though its field shows
// today.
TEST_F(MiscPaneTest, BeforeWithoutACalendarSendsZeroBounds) {
    choose("DateBefore");
    const misc_filter sent = filter();
    EXPECT_EQ(sent.date.enabled, 1);
    EXPECT_EQ(sent.date.low, 0);
    EXPECT_EQ(sent.date.high, 0);
}

// A rejected calendar leaves both the shown day and the bound from the earlier pick.
TEST_F(MiscPaneTest, CalendarClosedWithoutOkChangesNothing) {
    choose("DateBefore");
    pickWith("BeforeCal", QDate(2009, 3, 7));
    pickWith("BeforeCal", std::nullopt);
    EXPECT_EQ(text("BeforeDay"), QStringLiteral("03-07-2009"));
    EXPECT_EQ(filter().date.high, localTime(2009, 3, 7));
}

// The calendar opens on today each time, not on the day the field last held.
TEST_F(MiscPaneTest, CalendarOpensOnToday) {
    choose("DateAfter");
    pickWith("AfterCal", QDate(2010, 6, 2));
    QDate shown;
    // This answer is queued directly instead of through pickWith, so the day the dialog shows can
    // be read before it is rejected.
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<CCalendarDlg*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        shown = dialog->selectedDay();
        dialog->reject();
    });
    child<QPushButton>("AfterCal")->click();
    EXPECT_EQ(shown, QDate::currentDate()) << "not the day picked before";
}

TEST_F(MiscPaneTest, OnlyDaysThatItemDatesCanHoldArePicked) {
    // Item dates are 32-bit time values: a day beyond them would wrap into
    // another century and turn "After 2040" into "after 1903".
    struct Case {
        const char* radio;
        const char* button;
        const char* field;
        QDate asked;
        const char* shown;
        int32_t low;
        int32_t high;
    };
    // 2040-01-01 is limited to 12-31-2037, and both After bounds become that day's midnight.
    // 1900-01-01 is shown as 01-01-1970, giving a high of that midnight, while low keeps Before's
    // fixed lower bound.
    const Case cases[] = {
        {"DateAfter", "AfterCal", "AfterDay", QDate(2040, 1, 1), "12-31-2037",
         localTime(2037, 12, 31), localTime(2037, 12, 31)},
        {"DateBefore", "BeforeCal", "BeforeDay", QDate(1900, 1, 1), "01-01-1970",
         localTime(1971, 1, 1, 1), localTime(1970, 1, 1)},
    };
    for (const Case& c : cases) {
        choose(c.radio);
        pickWith(c.button, c.asked);
        EXPECT_EQ(text(c.field).toStdString(), c.shown) << c.button;
        const misc_filter sent = filter();
        EXPECT_EQ(sent.date.low, c.low) << c.button;
        EXPECT_EQ(sent.date.high, c.high) << c.button;
    }
}

// Size fields hold kilobytes: 500 typed gives 500 * 1024 = 512000 bytes. Less than runs from 0,
// and More than runs up to 2147483647, the largest int32_t. Choosing More than without an edit
// sends 0 and 0.
TEST_F(MiscPaneTest, SizeFieldsAreKilobytesAndSetTheirConditionsBounds) {
    choose("SizeMore");
    misc_filter sent = filter();
    EXPECT_EQ(sent.size.enabled, 1);
    EXPECT_EQ(sent.size.low, 0) << "More than without an edit";
    EXPECT_EQ(sent.size.high, 0);

    struct Case {
        const char* radio;
        const char* field;
        const char* value;
        int32_t low;
        int32_t high;
    };
    // Cases run in order, so the last Between case still sees From at 2 (2048) when To becomes 3
    // (3072). Between's high stays 0 until To is typed.
    const Case cases[] = {
        {"SizeLess", "LessSize", "500", 0, 512000},
        {"SizeMore", "MoreSize", "500", 512000, 2147483647},
        {"SizeMore", "MoreSize", "1000000", 1024000000, 2147483647},
        {"SizeBetween", "FromSize", "2", 2048, 0},
        {"SizeBetween", "ToSize", "3", 2048, 3072},
    };
    for (const Case& c : cases) {
        choose(c.radio);
        enter(c.field, QString::fromLatin1(c.value));
        sent = filter();
        EXPECT_EQ(sent.size.enabled, 1) << c.field << " " << c.value;
        EXPECT_EQ(sent.size.low, c.low) << c.field << " " << c.value;
        EXPECT_EQ(sent.size.high, c.high) << c.field << " " << c.value;
    }
    // None of these values was refused, so no message box was shown.
    EXPECT_TRUE(boxes.empty());
    choose("SizeLess");
    EXPECT_EQ(filter().size.high, 512000) << "Less than kept its own bounds";
    choose("SizeNone");
    EXPECT_EQ(filter().size.enabled, 0);
}

// Each refused input shows exactly one message, puts the last accepted 700 back in the field, and
// leaves the high bound at 700 * 1024 = 716800.
TEST_F(MiscPaneTest, RefusedSizesKeepTheFieldAndTheBounds) {
    choose("SizeLess");
    enter("LessSize", QStringLiteral("700"));
    // The bad inputs are out of range upward, negative, not a number, a number with a unit, and a
    // number far beyond 1000000.
    for (const char* bad : {"1000001", "-5", "abc", "12kb", "99999999999999999999"}) {
        boxes.clear();
        enter("LessSize", QString::fromLatin1(bad));
        ASSERT_EQ(boxes.size(), 1u) << bad;
        EXPECT_EQ(boxes[0], "Please enter an integer between 0 and 1000000.");
        EXPECT_EQ(text("LessSize"), QStringLiteral("700")) << bad;
        const misc_filter sent = filter();
        EXPECT_EQ(sent.size.high, 700 * 1024) << bad;
    }
    // Emptied while typing: no message; the value comes back when done.
    boxes.clear();
    // An empty field is not refused while typing. Ending the edit restores the last accepted
    // value.
    enter("LessSize", QString());
    EXPECT_TRUE(boxes.empty());
    emit child<QLineEdit>("LessSize")->editingFinished();
    EXPECT_EQ(text("LessSize"), QStringLiteral("700"));
    // Typed key by key, each prefix is an accepted value; typed after the
    // 0 already there, the field reads 042 until editing ends.
    QLineEdit* field = child<QLineEdit>("LessSize");
    // setText and end(false) leave the cursor after the existing 0 with nothing selected.
    // keyClicks then types after it, producing 04 and 042, each an accepted number.
    field->setText(QStringLiteral("0"));
    field->end(false);
    QTest::keyClicks(field, QStringLiteral("42"));
    EXPECT_TRUE(boxes.empty());
    // The bound already follows the typed value, 42 KB, before editing ends.
    EXPECT_EQ(filter().size.high, 42 * 1024);
    // Ending the edit rewrites the field as the plain number, dropping the leading 0.
    emit field->editingFinished();
    EXPECT_EQ(field->text(), QStringLiteral("42"));
}

// Size is shown as bytes with thousands separators, then KB by integer division (1,000,000 / 1024
// = 976). Rating shows one star per point up to five, so 9 gives five and 0 or negative gives
// none. A size of -1 is shown as its unsigned value.
TEST_F(MiscPaneTest, InfoTextsOfTheCurrentItem) {
    struct Case {
        int32_t size;
        int32_t star;
        int32_t hits;
        const char* sizeText;
        const char* rating;
        const char* hitsText;
    };
    const Case cases[] = {
        {999, 3, 999, "999 = 0KB", "***", "999"},
        {1024, 0, 1234, "1,024 = 1KB", "", "1,234"},
        {1048576, 5, 1000, "1,048,576 = 1024KB", "*****", "1,000"},
        {1000000, 1, 1234567, "1,000,000 = 976KB", "*", "1,234,567"},
        {1005, 9, 0, "1,005 = 0KB", "*****", "0"},
        {-1, -2, 7, "4,294,967,295 = 4194303KB", "", "7"},
    };
    // 14:05:09 local time on 2009-03-07. The expected "3/7/2009 14:5:9" pads neither month, day,
    // minutes nor seconds.
    const int32_t date = localTime(2009, 3, 7, 14) + 5 * 60 + 9;
    for (const Case& c : cases) {
        info(c.size, date, c.star, c.hits);
        EXPECT_EQ(text("InfoSize").toStdString(), c.sizeText);
        EXPECT_EQ(text("InfoRating").toStdString(), c.rating);
        EXPECT_EQ(text("InfoHits").toStdString(), c.hitsText);
        EXPECT_EQ(text("InfoDate"), QStringLiteral("3/7/2009 14:5:9"));
    }
}

// A notice with valid 0, a notice with an unaccepted magic, and a null record all leave the last
// valid item's texts. A valid notice of zeros blanks all four fields.
TEST_F(MiscPaneTest, InfoKeepsItsTextsUntilAValidItemAndBlanksForNone) {
    info(2048, localTime(2011, 12, 25, 9), 2, 3);
    info(1, localTime(2020, 1, 1), 5, 5, /*valid=*/0);
    EXPECT_EQ(text("InfoSize"), QStringLiteral("2,048 = 2KB"));
    EXPECT_EQ(text("InfoDate"), QStringLiteral("12/25/2011 9:0:0"));
    auto wrong = std::make_unique<item_info_notice>();
    // Although valid is 1, this magic is not accepted, so the notice's date must not appear.
    wrong->magic = 0x1;
    wrong->valid = 1;
    wrong->date = 5;
    hub.Send(MSG_ITEM_INFO, wrong.get());
    hub.Send(MSG_ITEM_INFO, nullptr);
    EXPECT_EQ(text("InfoRating"), QStringLiteral("**"));

    info(0, 0, 0, 0);  // a database was closed: no item
    for (const char* field : {"InfoDate", "InfoSize", "InfoRating", "InfoHits"}) {
        EXPECT_TRUE(text(field).isEmpty()) << field;
    }
}

// Setting mode disables every button and every line edit outside the Info fields. Filter mode
// re-enables only the checked conditions' widgets, and the picked day and typed size survive the
// round trip.
TEST_F(MiscPaneTest, SettingModeDisablesEverythingAndFilterModeRestores) {
    choose("DateBetween");
    pickWith("FromCal", QDate(2009, 3, 1));
    choose("SizeLess");
    enter("LessSize", QStringLiteral("64"));
    mode(kModeSetting);
    EXPECT_EQ(pane->mode(), kModeSetting);
    // Info fields are skipped; this test makes no claim about them.
    for (QWidget* w : pane->findChildren<QWidget*>()) {
        if (qobject_cast<QAbstractButton*>(w) ||
            (qobject_cast<QLineEdit*>(w) && !w->objectName().startsWith(QLatin1String("Info")))) {
            EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
        }
    }
    mode(kModeFilter);
    EXPECT_TRUE(child<QRadioButton>("DateBetween")->isChecked());
    for (const char* name : {"FromDay", "FromCal", "ToDay", "ToCal", "LessSize", "FilterButton",
                             "DateNone", "SizeMore"}) {
        EXPECT_TRUE(child<QWidget>(name)->isEnabled()) << name;
    }
    // Widgets of unchecked conditions stay disabled after the restore.
    for (const char* name : {"BeforeDay", "AfterCal", "MoreSize", "FromSize"}) {
        EXPECT_FALSE(child<QWidget>(name)->isEnabled()) << name;
    }
    const misc_filter sent = filter();
    EXPECT_EQ(sent.date.low, localTime(2009, 3, 1));
    EXPECT_EQ(sent.size.high, 64 * 1024);

    // A mode notice with an unaccepted magic is ignored, so the pane stays in Filter mode.
    EditModeNote wrong;
    wrong.magic = 0x7;
    wrong.mode = kModeSetting;
    hub.Send(MSG_EDIT_MODE, &wrong);
    EXPECT_TRUE(child<QWidget>("FilterButton")->isEnabled());
}

}  // namespace
}  // namespace lorvex
