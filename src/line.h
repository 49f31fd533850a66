#pragma once

#include "clock.h"

#include <cstddef>

inline constexpr const char *weekdayAbbreviations[7] = {"So", "Mo", "Di", "Mi", "Do", "Fr", "Sa"};

// Room for the longest line the records can produce, every field at its widest.
inline constexpr std::size_t lineCapacity = 64;

struct Line {
  char text[lineCapacity];
  std::size_t length;
};

// The one line the program prints, ending in '\n'.
Line formatLine(const TimeOfDay &time, const CalendarDate &date);
