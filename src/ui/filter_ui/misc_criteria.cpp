/*
 * Keeps one bound pair per condition in dates_ and sizes_ and copies a condition's pair into
 * block_ when that condition is selected. pickDay and setSize rewrite the pair of the condition
 * their field belongs to and copy it into block_ at once. Sizes stay in KB inside block_; request
 * makes the byte copy that is sent.
 */
#include "ui/filter_ui/misc_criteria.h"

#include <algorithm>
#include <ctime>

namespace lorvex {
namespace {

bool validCondition(int condition) {
    return condition >= 0 && condition <= 3;
}

int32_t localTime(int year, int month, int day, int hour) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    // tm_isdst -1 lets mktime decide whether daylight saving applies on that day; a failed mktime
    // gives -1.
    t.tm_isdst = -1;
    return static_cast<int32_t>(std::mktime(&t));
}

int32_t toBytes(int32_t kb) {
    // Multiplied in 64 bits so it cannot overflow: 1000000 KB gives 1024000000, while
    // kNoUpperBound times 1024 is capped back to 2147483647.
    const int64_t bytes = static_cast<int64_t>(kb) * 1024;
    return static_cast<int32_t>(std::min<int64_t>(bytes, MiscCriteria::kNoUpperBound));
}

}  // namespace

int32_t MiscCriteria::localDayStart(int year, int month, int day) {
    return localTime(year, month, day, 0);
}

void MiscCriteria::selectDate(int condition) {
    if (!validCondition(condition)) return;
    dateCondition_ = condition;
    if (condition == kDateNone) {
        // Only the on flag changes; the block keeps its old bounds until another condition is
        // selected.
        block_.date.enabled = 0;
        return;
    }
    copyDate(condition);
    block_.date.enabled = 1;
}

void MiscCriteria::selectSize(int condition) {
    if (!validCondition(condition)) return;
    sizeCondition_ = condition;
    if (condition == kSizeNone) {
        block_.size.enabled = 0;
        return;
    }
    copySize(condition);
    block_.size.enabled = 1;
}

void MiscCriteria::copyDate(int condition) {
    block_.date.low = dates_[condition].low;
    block_.date.high = dates_[condition].high;
}

void MiscCriteria::copySize(int condition) {
    block_.size.low = sizes_[condition].low;
    block_.size.high = sizes_[condition].high;
}

void MiscCriteria::pickDay(DayField field, int year, int month, int day) {
    const int32_t start = localDayStart(year, month, day);
    int condition = kDateBetween;
    switch (field) {
        case kBeforeDay:
            condition = kDateBefore;
            dates_[condition] = {localTime(1971, 1, 1, 1), start};
            break;
        case kAfterDay:
            condition = kDateAfter;
            dates_[condition] = {start, localTime(2037, 12, 31, 0)};
            break;
        // Before and After replace both ends of their pair, while From and To each change one end
        // of Between and keep the other from an earlier pick.
        case kFromDay:
            dates_[condition].low = start;
            break;
        case kToDay:
            dates_[condition].high = start;
            break;
    }
    copyDate(condition);
}

int MiscCriteria::setSize(SizeField field, int64_t value) {
    if (value < 0 || value > kMaxSizeValue) return -1;
    sizeValues_[field] = static_cast<int32_t>(value);
    int condition = kSizeBetween;
    switch (field) {
        case kLessSize:
            condition = kSizeLess;
            sizes_[condition] = {0, sizeValues_[kLessSize]};
            break;
        case kMoreSize:
            condition = kSizeMore;
            sizes_[condition] = {sizeValues_[kMoreSize], kNoUpperBound};
            break;
        case kFromSize:
        case kToSize:
            // Both Between ends come from sizeValues_, so setting From to 10 while To holds 500
            // gives [10, 500].
            sizes_[condition] = {sizeValues_[kFromSize], sizeValues_[kToSize]};
            break;
    }
    copySize(condition);
    return 0;
}

misc_filter MiscCriteria::request() const {
    misc_filter sent = block_;
    sent.size.low = toBytes(block_.size.low);
    sent.size.high = toBytes(block_.size.high);
    return sent;
}

}  // namespace lorvex
