/* A wall clock to preload into the program, or to link into a static one, for the tests and
 * the benchmark. Unlike libfaketime it is built for the target, so it also works in a program
 * run under qemu-user.
 *
 * FAKE_CLOCK lists the readings, separated by commas; each read of the clock takes the next
 * one, and the last one stays. A reading is SECONDS[.FRACTION], the two fields of a timespec:
 * -1.999 is tv_sec -1 and tv_nsec 999000000, one millisecond before the epoch. A reading of
 * "fail" makes the read fail with EPERM, as a sandbox that forbids the call would. Two readings
 * stand for a C library that fails without saying why, leaving errno at 0: "fail-silently"
 * makes the read return -1, and "local-fails-silently" gives the epoch, whose conversion by
 * localtime_r then returns NULL.
 *
 * Only the wall clock, CLOCK_REALTIME, is set. Every other clock id reads the machine's own
 * clock of that id: a program that took the time of day from another clock would show the
 * machine's time, not the one set, where a clock answering every id with the set time would
 * hide it (CLOCK_TAI agrees with the wall clock wherever the TAI offset is unset). A program
 * that times itself, Wine for one, still finds its monotonic clock running.
 *
 * FAKE_DESCRIPTORS=LIMIT sets the program's descriptor limit to LIMIT, once it runs, and takes
 * every descriptor below it that is free, as a parent that leaks descriptors leaves them. The
 * tests take them before the program starts where they can; qemu-user needs a descriptor of its
 * own to open the program, and once it has started the program has that one free again.
 *
 * Built with a 64-bit time_t on 32-bit glibc, clock_gettime and localtime_r here are
 * __clock_gettime64 and __localtime64_r, the functions such a program calls. Linked into a
 * static program, only the clock is sent here; its localtime_r stays the C library's. So is its
 * tzset, so that FAULT_ZONE=ENFILE can stand for a full system table there as the preloaded
 * output faults (fault_io.c) make it stand in a dynamic program. */
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include "env_list.h"

static const char *next_reading;

/* Set by the reading "local-fails-silently", for the conversion that follows it. */
static int local_fails_silently;

static int is_word(const char *reading, const char *end, const char *word) {
  const size_t length = strlen(word);
  return (size_t)(end - reading) == length && strncmp(reading, word, length) == 0;
}

/* Reads the next reading into t. Returns 0, or -1 with errno set for "fail" or nonsense, and
 * left at 0 for "fail-silently". */
static int read_clock(struct timespec *t) {
  const char *end = NULL;
  const char *reading = next_listed("FAKE_CLOCK", &next_reading, &end);
  local_fails_silently = 0;
  if (reading == NULL) {
    errno = EINVAL;
    return -1;
  }
  if (is_word(reading, end, "fail")) {
    errno = EPERM;
    return -1;
  }
  if (is_word(reading, end, "fail-silently")) {
    errno = 0;
    return -1;
  }
  if (is_word(reading, end, "local-fails-silently")) {
    local_fails_silently = 1;
    t->tv_sec = 0;
    t->tv_nsec = 0;
    return 0;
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

__attribute__((constructor)) static void take_descriptors(void) {
  const char *limit = getenv("FAKE_DESCRIPTORS");
  struct rlimit descriptors;
  if (limit == NULL || getrlimit(RLIMIT_NOFILE, &descriptors) != 0) {
    return;
  }
  descriptors.rlim_cur = strtoul(limit, NULL, 10);
  if (setrlimit(RLIMIT_NOFILE, &descriptors) != 0) {
    return;
  }
  /* Kept open for good, as a leaking parent's are. The root, as every root has one: an empty
   * root has no /dev/null. */
  int taken = 0;
  while (taken >= 0) {
    taken = open("/", O_RDONLY | O_DIRECTORY);
  }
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
  if (getenv("FAKE_CLOCK") == NULL || clock != CLOCK_REALTIME) {
    return LIBRARY_CLOCK(clock, tp);
  }
  return read_clock(tp);
}

#define LINKED_TZSET __wrap_tzset
#define LIBRARY_TZSET __real_tzset

void LIBRARY_TZSET(void);
void LINKED_TZSET(void);

void LINKED_TZSET(void) {
  LIBRARY_TZSET();
  const char *fault = getenv("FAULT_ZONE");
  if (fault != NULL && strcmp(fault, "ENFILE") == 0) {
    errno = ENFILE;
  }
}

#else
/* The C library's own declarations name their parameters __clock_id and so on, names
 * reserved to it. */
/* NOLINTNEXTLINE(readability-inconsistent-declaration-parameter-name) */
int clock_gettime(clockid_t clock, struct timespec *tp) {
  if (clock != CLOCK_REALTIME) {
    /* The machine's clock, asked of the kernel itself: no lookup of the C library's. A 64-bit
     * time_t on a 32-bit system has a call of its own. */
#if __TIMESIZE == 32 && defined(__USE_TIME_BITS64)
    return (int)syscall(SYS_clock_gettime64, clock, tp);
#else
    return (int)syscall(SYS_clock_gettime, clock, tp);
#endif
  }
  return read_clock(tp);
}

/* Unless the reading asked for a silent failure, the C library's localtime converts, as glibc's
 * localtime_r would, and the result is copied out. Finding the C library's localtime_r with
 * dlsym(RTLD_NEXT) instead cost some 1,700 instructions more in the program than in the empty
 * program it is measured against, which the benchmark would count as the program's. A failure
 * leaves *result as it was, where glibc's localtime_r leaves part of a conversion: neither is a
 * reading. */
/* NOLINTNEXTLINE(readability-inconsistent-declaration-parameter-name) */
struct tm *localtime_r(const time_t *timer, struct tm *result) {
  if (local_fails_silently) {
    errno = 0;
    return NULL;
  }
  /* The program converts once, in one thread. */
  /* cppcheck-suppress localtimeCalled */
  const struct tm *local = localtime(timer);
  if (local == NULL) {
    return NULL;
  }
  *result = *local;
  return result;
}
#endif
