#include "line.h"

#include <algorithm>
#include <cstdio>

namespace {

const char *weekdayText(std::uint8_t dayOfWeek) {
  constexpr std::size_t count = sizeof weekdayAbbreviations / sizeof weekdayAbbreviations[0];
  return dayOfWeek < count ? weekdayAbbreviations[dayOfWeek] : "??";
}

} // namespace

Line formatLine(const TimeOfDay &time, const CalendarDate &date) {
  Line line{};
  const int length = std::snprintf(
      line.text, sizeof line.text, "Datum/Zeit :  %s %02d-%02d-%2u %2d:%02d:%02d.%02d\n",
      // The year is unsigned: a signed int would print the years past 2147483647 negative.
      weekdayText(date.dayOfWeek), int{date.day}, int{date.month}, unsigned{date.year},
      int{time.hour}, int{time.minute}, int{time.second}, int{time.hundredths});
  // Never past the buffer, even if a future field outgrew lineCapacity.
  line.length = length > 0 ? std::min(static_cast<std::size_t>(length), sizeof line.text - 1) : 0;
  return line;
}
