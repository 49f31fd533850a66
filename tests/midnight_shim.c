/* Preloaded into the program under test: a wall clock that stands just before midnight at the
 * first read and just after it at every later one, so that a program that reads the clock twice
 * gets one day's time and the next day's date. The instant is New Year 2024, UTC. */
#include <sys/time.h>
#include <time.h>

static int reads;

static struct timespec next_reading(void) {
  struct timespec t;
  if (reads++ == 0) {
    t.tv_sec = 1704067199; /* 2023-12-31 23:59:59 UTC */
    t.tv_nsec = 995000000;
  } else {
    t.tv_sec = 1704067200; /* 2024-01-01 00:00:00 UTC */
    t.tv_nsec = 5000000;
  }
  return t;
}

/* The C library's own declarations name their parameters __clock_id and so on, names
 * reserved to it. */
/* NOLINTNEXTLINE(readability-inconsistent-declaration-parameter-name) */
int clock_gettime(clockid_t clock, struct timespec *tp) {
  (void)clock;
  *tp = next_reading();
  return 0;
}

/* NOLINTNEXTLINE(readability-inconsistent-declaration-parameter-name) */
int gettimeofday(struct timeval *restrict tv, void *restrict tz) {
  (void)tz;
  const struct timespec t = next_reading();
  tv->tv_sec = t.tv_sec;
  tv->tv_usec = t.tv_nsec / 1000;
  return 0;
}

/* NOLINTNEXTLINE(readability-inconsistent-declaration-parameter-name) */
time_t time(time_t *out) {
  const time_t now = next_reading().tv_sec;
  if (out) {
    *out = now;
  }
  return now;
}
