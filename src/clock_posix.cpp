#include "clock.h"

#include <cerrno>
#include <ctime>

namespace {

// A failure must never pass for a reading, even from a C library that leaves errno alone.
int failure(int cause) {
  return cause != 0 ? cause : EINVAL;
}

} // namespace

// The C library turns the wall clock into local time, so TZ and the system's zone files
// decide the offset and daylight saving, exactly as for every other program.
int readLocalClock(ClockReading &reading) {
  // The zone first: loading it may take a while (a zone file on a slow file system), and
  // the line must show the moment it is written, not the moment before the load. localtime_r
  // need not call tzset itself.
  errno = 0;
  tzset();
  // tzset has no failure result: a zone file it could not open is UTC, without a word. For a
  // missing or unreadable file that is the C library's documented choice; with no descriptor
  // free to open it, the line would show UTC as if it were the local time.
  if (errno == EMFILE || errno == ENFILE) {
    return errno;
  }
  timespec now{};
  if (clock_gettime(CLOCK_REALTIME, &now) != 0) {
    return failure(errno);
  }
  tm local{};
  if (localtime_r(&now.tv_sec, &local) == nullptr) {
    return failure(errno);
  }
  // The year is unsigned: it holds every year from 0 to the last one tm_year can give.
  if (local.tm_year < -1900) {
    return EOVERFLOW;
  }
  reading = {
      .year = static_cast<std::uint32_t>(local.tm_year) + 1900U, // no signed overflow
      .month = static_cast<std::uint8_t>(local.tm_mon + 1),
      .day = static_cast<std::uint8_t>(local.tm_mday),
      .dayOfWeek = static_cast<std::uint8_t>(local.tm_wday),
      .hour = static_cast<std::uint8_t>(local.tm_hour),
      .minute = static_cast<std::uint8_t>(local.tm_min),
      .second = static_cast<std::uint8_t>(local.tm_sec),
      .millisecond = static_cast<std::uint16_t>(now.tv_nsec / 1000000),
  };
  return 0;
}
