"""What the program's line looks like, for every check written in Python: the pattern of a
well-formed line, the weekday names, the line for a given local time, and a zone's local time at
an instant."""
import datetime
import re
import zoneinfo

# Indexed by the C library's and Windows' day of the week: 0 is Sunday.
WEEKDAYS = ("So", "Mo", "Di", "Mi", "Do", "Fr", "Sa")

# One line without its line end; the groups are weekday, day, month, year, hour, minute,
# second and hundredths.
PATTERN = (r"Datum/Zeit :  (So|Mo|Di|Mi|Do|Fr|Sa) (\d\d)-(\d\d)-([ \d]\d|\d{3,}) "
           r"([ \d]\d):(\d\d):(\d\d)\.(\d\d)")


def matcher(line_end="\n"):
    """A compiled pattern for one whole line ended by line_end, for bytes."""
    return re.compile(("\\A" + PATTERN + re.escape(line_end) + "\\Z").encode())


def line_for(moment):
    """The line, without its line end, for a naive local datetime."""
    weekday = WEEKDAYS[(moment.weekday() + 1) % 7]  # Python counts from Monday
    return (f"Datum/Zeit :  {weekday} {moment.day:02d}-{moment.month:02d}-{moment.year:2d} "
            f"{moment.hour:2d}:{moment.minute:02d}:{moment.second:02d}."
            f"{moment.microsecond // 10000:02d}")


def local_time(instant, zone):
    """The naive local time in zone at an instant: epoch seconds as a number (time.time()), or as
    the text `date +%s.%N` writes, whose digits are kept to the microsecond."""
    if isinstance(instant, str):
        seconds, _, fraction = instant.strip().partition(".")
        utc = datetime.datetime.fromtimestamp(int(seconds), datetime.timezone.utc)
        utc += datetime.timedelta(microseconds=int(fraction[:6].ljust(6, "0")))
    else:
        utc = datetime.datetime.fromtimestamp(instant, datetime.timezone.utc)
    return utc.astimezone(zoneinfo.ZoneInfo(zone)).replace(tzinfo=None)


def bounds(before, after):
    """The earliest and latest times a line can show that was written between two reads of the
    clock, given as naive local datetimes: the line cuts its time to hundredths."""
    def cut(moment):
        return moment.replace(microsecond=moment.microsecond // 10000 * 10000)

    return cut(before), cut(after)


def parse(line, line_end="\n"):
    """The naive local datetime a well-formed line shows, or None for any other bytes. The
    weekday must be the date's own."""
    return read_line(line, line_end)[0]


def moment_of(line, line_end="\n"):
    """The naive local datetime a well-formed line shows; for any other bytes, a failure that
    quotes them and says how they differ from the line's shape."""
    moment, wrong = read_line(line, line_end)
    if moment is None:
        raise AssertionError(wrong)
    return moment


def read_line(line, line_end="\n"):
    """The moment a line shows and None, or None and what is wrong with it, quoting it."""
    match = matcher(line_end).match(line)
    if match is None:
        example = "Datum/Zeit :  Di 07-03-2023  8:04:14.37" + line_end
        return None, f"{line!r} is not of the line's shape, as {example.encode()!r} is"
    weekday, *fields = match.groups()
    day, month, year, hour, minute, second, hundredths = (int(f) for f in fields)
    try:
        moment = datetime.datetime(year, month, day, hour, minute, second, hundredths * 10000)
    except ValueError as error:
        return None, f"{line!r} shows no time there is: {error}"
    expected = (line_for(moment) + line_end).encode()
    if expected != line:
        return None, f"{line!r} is not the line for {moment}, {expected!r}"
    return moment, None


if __name__ == "__main__":
    # For the shell checks, which read logs: prints the well-formed lines of the file named as
    # the argument, and exits 1 when there is none.
    import sys

    with open(sys.argv[1], "rb") as log:
        found = [line for line in log if parse(line) is not None]
    sys.stdout.buffer.writelines(found)
    sys.exit(0 if found else 1)
