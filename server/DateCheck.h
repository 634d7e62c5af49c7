#pragma once
// Dates that arrive from clients as day numbers (days since 1899-12-30): a NaN, an infinity or a
// number beyond the calendar is no date, and is refused before it reaches a comparison or the
// database.
#include "DateTime.h"
#include <cmath>

namespace DateCheck {

constexpr double FirstDay = -693593.0;   // 0001-01-01
constexpr double LastDay = 2958465.0;    // 9999-12-31

/** True when `value` is a day of the calendar (any time of that day), 0001-01-01 to 9999-12-31. */
inline bool IsCalendarDay(double value)
{
    return std::isfinite(value) && value >= FirstDay && value < LastDay + 1.0;
}
inline bool IsCalendarDay(TDateTime d) { return IsCalendarDay(d.Value); }

}  // namespace DateCheck
