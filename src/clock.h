#pragma once

#include <cstdint>

// One reading of the local wall clock, as the system hands it over. Both records below are
// taken from the same reading, so the date and the time of day always belong together.
struct ClockReading {
  std::uint32_t year;
  std::uint8_t month;     // 1-12
  std::uint8_t day;       // 1-31
  std::uint8_t dayOfWeek; // 0 = Sunday
  std::uint8_t hour;
  std::uint8_t minute;
  std::uint8_t second;
  std::uint16_t millisecond;
};

struct TimeOfDay {
  std::uint8_t minute;
  std::uint8_t hour;
  std::uint8_t hundredths;
  std::uint8_t second;
};

struct CalendarDate {
  std::uint8_t day;
  std::uint8_t month;
  std::uint32_t year;
  std::uint8_t dayOfWeek;
};

// Reads the local clock once. Returns 0, or the errno value that says why there is no
// reading. Each platform has its own file for this.
int readLocalClock(ClockReading &reading);

TimeOfDay readTimeOfDay(const ClockReading &reading);
CalendarDate readCalendarDate(const ClockReading &reading);
