#include "clock.h"
#include "line.h"
#include "output.h"

// Arguments are ignored and stdin is never read: the line is all there is.
int main(int /*argc*/, char ** /*argv*/) {
  const ClockReading now = readLocalClock();
  const Line line = formatLine(readTimeOfDay(now), readCalendarDate(now));
  return writeStdout(line.text, line.length);
}
