#include "clock.h"

#include <ctime>

// The C library turns the wall clock into local time, so TZ and the system's zone files
// decide the offset and daylight saving, exactly as for every other program.
ClockReading readLocalClock() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  tzset(); // localtime_r need not do this itself
  tm local{};
  localtime_r(&now.tv_sec, &local);
  return {
      .year = static_cast<std::uint32_t>(local.tm_year + 1900),
      .month = static_cast<std::uint8_t>(local.tm_mon + 1),
      .day = static_cast<std::uint8_t>(local.tm_mday),
      .dayOfWeek = static_cast<std::uint8_t>(local.tm_wday),
      .hour = static_cast<std::uint8_t>(local.tm_hour),
      .minute = static_cast<std::uint8_t>(local.tm_min),
      .second = static_cast<std::uint8_t>(local.tm_sec),
      .millisecond = static_cast<std::uint16_t>(now.tv_nsec / 1000000),
  };
}
