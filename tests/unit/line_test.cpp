#include "clock.h"
#include "line.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

struct LineCase {
  const char *name;
  ClockReading reading;
  const char *expected;
};

std::string lineFor(const ClockReading &reading) {
  const Line line = formatLine(readTimeOfDay(reading), readCalendarDate(reading));
  return {line.text, line.length};
}

ClockReading at(std::uint32_t year, std::uint8_t month, std::uint8_t day, std::uint8_t dayOfWeek,
                std::uint8_t hour, std::uint8_t minute, std::uint8_t second,
                std::uint16_t millisecond) {
  return {year, month, day, dayOfWeek, hour, minute, second, millisecond};
}

const LineCase lineCases[] = {
    {"tuesday_morning", at(2023, 3, 7, 2, 8, 4, 14, 376),
     "Datum/Zeit :  Di 07-03-2023  8:04:14.37\n"},
    {"midnight", at(2024, 1, 1, 1, 0, 0, 0, 0), "Datum/Zeit :  Mo 01-01-2024  0:00:00.00\n"},
    {"two_digit_everything", at(2023, 12, 31, 0, 23, 59, 59, 999),
     "Datum/Zeit :  So 31-12-2023 23:59:59.99\n"},
    {"leading_zeros", at(2009, 9, 9, 3, 9, 9, 9, 90), "Datum/Zeit :  Mi 09-09-2009  9:09:09.09\n"},
    {"ms_990", at(2023, 3, 7, 2, 10, 0, 0, 990), "Datum/Zeit :  Di 07-03-2023 10:00:00.99\n"},
    {"ms_009", at(2023, 3, 7, 2, 10, 0, 0, 9), "Datum/Zeit :  Di 07-03-2023 10:00:00.00\n"},
    {"ms_010", at(2023, 3, 7, 2, 10, 0, 0, 10), "Datum/Zeit :  Di 07-03-2023 10:00:00.01\n"},
    {"year_9999", at(9999, 12, 31, 5, 12, 0, 0, 0), "Datum/Zeit :  Fr 31-12-9999 12:00:00.00\n"},
    {"year_five_digits", at(12345, 6, 1, 4, 12, 0, 0, 0),
     "Datum/Zeit :  Do 01-06-12345 12:00:00.00\n"},
    {"year_past_signed_int", at(2147483648U, 1, 1, 3, 12, 0, 0, 0),
     "Datum/Zeit :  Mi 01-01-2147483648 12:00:00.00\n"},
    {"year_largest_unsigned", at(4294967295U, 1, 1, 3, 12, 0, 0, 0),
     "Datum/Zeit :  Mi 01-01-4294967295 12:00:00.00\n"},
    {"year_short_keeps_width", at(7, 1, 1, 6, 12, 0, 0, 0),
     "Datum/Zeit :  Sa 01-01- 7 12:00:00.00\n"},
    {"weekday_out_of_range", at(2023, 3, 7, 7, 8, 4, 14, 376),
     "Datum/Zeit :  ?? 07-03-2023  8:04:14.37\n"},
    {"weekday_far_out_of_range", at(2023, 3, 7, 255, 8, 4, 14, 376),
     "Datum/Zeit :  ?? 07-03-2023  8:04:14.37\n"},
};

// Listings and failures name the case and the line it expects, not the record's bytes.
void PrintTo(const LineCase &lineCase, std::ostream *out) {
  *out << lineCase.name << ": " << testing::PrintToString(std::string{lineCase.expected});
}

class LineTest : public testing::TestWithParam<LineCase> {};

TEST_P(LineTest, FormatsTheWholeLine) {
  EXPECT_EQ(lineFor(GetParam().reading), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, LineTest, testing::ValuesIn(lineCases),
                         [](const auto &info) { return std::string{info.param.name}; });

TEST(WeekdayTest, EveryDayOfTheWeekFromSunday) {
  const char *const expected[] = {"So", "Mo", "Di", "Mi", "Do", "Fr", "Sa"};
  for (std::uint8_t day = 0; day < 7; ++day) {
    const std::string line = lineFor(at(2023, 3, 7, day, 8, 4, 14, 376));
    EXPECT_EQ(line.substr(14, 3), std::string{expected[day]} + " ") << "dayOfWeek " << int{day};
  }
}

// Every field at its widest, as the records allow: a buffer too small for it would cut the
// line, which the clamp in formatLine hides from any check of the length alone.
TEST(LineWidthTest, WidestRecordsGiveTheWholeLine) {
  const TimeOfDay time{.minute = 255, .hour = 255, .hundredths = 255, .second = 255};
  const CalendarDate date{.day = 255, .month = 255, .year = 4294967295U, .dayOfWeek = 255};
  const Line line = formatLine(time, date);
  EXPECT_EQ(std::string(line.text, line.length),
            "Datum/Zeit :  ?? 255-255-4294967295 255:255:255.255\n");
}

} // namespace

// GoogleTest's own main, written here: a cross build compiles GoogleTest from its sources, and
// its gtest_main would be one more compile of all of gtest.h for these two lines.
int main(int argc, char **argv) {
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
