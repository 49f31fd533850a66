#include "clock.h"

#include <windows.h>

// GetLocalTime applies the machine's own time zone and daylight saving. It cannot fail.
int readLocalClock(ClockReading &reading) {
  SYSTEMTIME now;
  GetLocalTime(&now);
  reading = {
      .year = now.wYear,
      .month = static_cast<std::uint8_t>(now.wMonth),
      .day = static_cast<std::uint8_t>(now.wDay),
      .dayOfWeek = static_cast<std::uint8_t>(now.wDayOfWeek), // 0 = Sunday, as Windows counts
      .hour = static_cast<std::uint8_t>(now.wHour),
      .minute = static_cast<std::uint8_t>(now.wMinute),
      .second = static_cast<std::uint8_t>(now.wSecond),
      .millisecond = now.wMilliseconds,
  };
  return 0;
}
