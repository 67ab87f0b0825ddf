// The date and size conditions of the "Search" page and the 14-word
// criteria block they keep up to date. Each condition keeps its own pair of
// bounds, so switching conditions back and forth finds them as they were;
// selecting a condition copies its bounds into the block and turns the
// block's criterion on. Dates are set only by picking a day, sizes only by
// an accepted field value. Plain data; UI thread.
#pragma once

#include <cstdint>

#include "engine/engine_records.h"

namespace lorvex {

class MiscCriteria {
  public:
    // Conditions of the date group and of the size group ("N/A" is 0).
    enum DateCondition : int { kDateNone = 0, kDateBefore = 1, kDateAfter = 2, kDateBetween = 3 };
    enum SizeCondition : int { kSizeNone = 0, kSizeLess = 1, kSizeMore = 2, kSizeBetween = 3 };
    // The four day fields and the four size fields.
    enum DayField : int { kBeforeDay = 0, kAfterDay = 1, kFromDay = 2, kToDay = 3 };
    enum SizeField : int { kLessSize = 0, kMoreSize = 1, kFromSize = 2, kToSize = 3 };

    // Size fields take whole numbers of KB from 0 to this.
    static constexpr int64_t kMaxSizeValue = 1000000;
    static constexpr int32_t kNoUpperBound = 2147483647;

    // Time value of 00:00:00 local time on a day (month 1..12).
    static int32_t localDayStart(int year, int month, int day);

    void selectDate(int condition);
    void selectSize(int condition);
    int dateCondition() const { return dateCondition_; }
    int sizeCondition() const { return sizeCondition_; }

    // A day picked for one of the day fields: Before sets [1 January 1971
    // 01:00:00, day], After [day, 31 December 2037 00:00:00], From and To
    // one end of Between. The condition's bounds go into the block.
    void pickDay(DayField field, int year, int month, int day);

    // A value typed into a size field. 0, or -1 (nothing changes) when it
    // is outside 0..1000000. Less than: [0, value]; More than: [value,
    // 2147483647]; From and To: [from, to]. The condition's bounds go into
    // the block.
    [[nodiscard]] int setSize(SizeField field, int64_t value);
    int32_t sizeValue(SizeField field) const { return sizeValues_[field]; }

    // The block as kept: size bounds in KB as entered.
    const misc_filter& block() const { return block_; }
    // The block as the engine compares it with item sizes in bytes: size
    // bounds multiplied by 1024, saturating at 2147483647.
    misc_filter request() const;

  private:
    struct Range {
        int32_t low = 0;
        int32_t high = 0;
    };
    void copyDate(int condition);
    void copySize(int condition);

    int dateCondition_ = kDateNone;
    int sizeCondition_ = kSizeNone;
    Range dates_[4];  // by condition; [0] unused
    Range sizes_[4];
    int32_t sizeValues_[4] = {};
    misc_filter block_;
};

}  // namespace lorvex
