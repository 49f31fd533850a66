/*
 * Splits one ClockReading into the time-of-day and date records that formatLine prints, so both
 * halves come from a single clock read.
 */
#include "clock.h"

// Hundredths are milliseconds divided by ten: 376 ms gives 37.
TimeOfDay readTimeOfDay(const ClockReading &reading) {
  return {
      .minute = reading.minute,
      .hour = reading.hour,
      // Truncated: 999 ms is still .99, never the next second.
      .hundredths = static_cast<std::uint8_t>(reading.millisecond / 10),
      .second = reading.second,
  };
}

CalendarDate readCalendarDate(const ClockReading &reading) {
  return {
      .day = reading.day,
      .month = reading.month,
      .year = reading.year,
      .dayOfWeek = reading.dayOfWeek,
  };
}
