/* A wall clock to preload into the program, or to link into a static one, for the tests and
 * the benchmark. Unlike libfaketime it is built for the target, so it also works in a program
 * run under qemu-user.
 *
 * FAKE_CLOCK lists the readings, separated by commas; each read of the clock takes the next
 * one, and the last one stays. A reading is SECONDS[.FRACTION], the two fields of a timespec:
 * -1.999 is tv_sec -1 and tv_nsec 999000000, one millisecond before the epoch. A reading of
 * "fail" makes the read fail with EPERM, as a sandbox that forbids the call would.
 *
 * Only the wall clock, CLOCK_REALTIME, is set. Every other clock id fails with EINVAL, as one
 * the kernel does not know: a program that read another clock for the time of day would fail
 * every test, where the machine's own clock of that id might agree with the wall clock by
 * chance (CLOCK_TAI does wherever the TAI offset is unset).
 *
 * Built with a 64-bit time_t on 32-bit glibc, clock_gettime here is __clock_gettime64, the
 * function such a program calls. */
#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "env_list.h"

static const char *next_reading;

/* Reads the next reading into t. Returns 0, or -1 with errno set for "fail" or nonsense. */
static int read_clock(struct timespec *t) {
  const char *end = NULL;
  const char *reading = next_listed("FAKE_CLOCK", &next_reading, &end);
  if (reading == NULL) {
    errno = EINVAL;
    return -1;
  }
  if (strncmp(reading, "fail", 4) == 0 && reading + 4 == end) {
    errno = EPERM;
    return -1;
  }

  char *rest = NULL;
  errno = 0;
  t->tv_sec = (time_t)strtoll(reading, &rest, 10);
  t->tv_nsec = 0;
  if (rest == reading || errno != 0) {
    errno = EINVAL;
    return -1;
  }
  if (*rest == '.') {
    long scale = 100000000;
    for (++rest; rest < end && *rest >= '0' && *rest <= '9' && scale > 0; ++rest, scale /= 10) {
      t->tv_nsec += (*rest - '0') * scale;
    }
  }
  if (rest != end) {
    errno = EINVAL;
    return -1;
  }
  return 0;
}

/* The set time for the wall clock; EINVAL for any other. */
static int read_clock_id(clockid_t clock, struct timespec *t) {
  if (clock != CLOCK_REALTIME) {
    errno = EINVAL;
    return -1;
  }
  return read_clock(t);
}

#ifdef FAKE_CLOCK_LINKED
/* Linked into a static program, where nothing can be preloaded: the linker's --wrap sends the
 * program's calls of the clock here, and only those. Without FAKE_CLOCK the C library's own
 * clock answers, so the same program also runs against the real time. */
#if __TIMESIZE == 32 && defined(__USE_TIME_BITS64)
#define LINKED_CLOCK __wrap___clock_gettime64
#define LIBRARY_CLOCK __real___clock_gettime64
#else
#define LINKED_CLOCK __wrap_clock_gettime
#define LIBRARY_CLOCK __real_clock_gettime
#endif

int LIBRARY_CLOCK(clockid_t clock, struct timespec *tp);
int LINKED_CLOCK(clockid_t clock, struct timespec *tp);

int LINKED_CLOCK(clockid_t clock, struct timespec *tp) {
  if (getenv("FAKE_CLOCK") == NULL) {
    return LIBRARY_CLOCK(clock, tp);
  }
  return read_clock_id(clock, tp);
}

#else
/* The C library's own declarations name their parameters __clock_id and so on, names
 * reserved to it. */
/* NOLINTNEXTLINE(readability-inconsistent-declaration-parameter-name) */
int clock_gettime(clockid_t clock, struct timespec *tp) {
  return read_clock_id(clock, tp);
}
#endif
