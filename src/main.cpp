#include "clock.h"
#include "line.h"
#include "output.h"

// Arguments are ignored and stdin is never read: the line is all there is.
int main(int /*argc*/, char ** /*argv*/) {
  ClockReading now{};
  if (const int cause = readLocalClock(now); cause != 0) {
    // No line at all rather than one that shows a wrong time.
    return reportFailure("tarvelin: cannot read the local time", cause);
  }
  const Line line = formatLine(readTimeOfDay(now), readCalendarDate(now));
  return writeStdout(line.text, line.length);
}
