/* Output faults to preload into the program, for the tests: they make writes to standard
 * output short, interrupted or failing, and its close fail, as a full disk, a signal or a
 * network file system would. Other descriptors are left alone, so the program's message on
 * standard error still goes out. Built for the target, like the preload clock.
 *
 * FAULT_WRITE lists what the writes to descriptor 1 do, separated by commas; each write takes
 * the next entry, and the last one stays. An entry is a number N (write at most N bytes, so 0
 * makes write return 0), "all" (write as asked), or EINTR, EIO or ENOSPC (fail with that
 * errno, writing nothing). FAULT_CLOSE, EIO or ENOSPC, makes the close of descriptor 1 fail
 * with that errno after closing it, as Linux does.
 *
 * FAULT_ZONE=ENFILE leaves errno at ENFILE after tzset, as the C library leaves it when the zone
 * file could not be opened because the system's table of open files was full: no test can fill
 * that table, which the whole machine shares. Without these variables nothing changes. */
#include <dlfcn.h>
#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

#include "env_list.h"

static const char *next_entry;

static int errno_named(const char *name, size_t length) {
  static const struct {
    const char *name;
    int value;
  } known[] = {{"EINTR", EINTR}, {"EIO", EIO}, {"ENOSPC", ENOSPC}, {"ENFILE", ENFILE}};
  for (size_t i = 0; i < sizeof known / sizeof known[0]; ++i) {
    if (strlen(known[i].name) == length && strncmp(known[i].name, name, length) == 0) {
      return known[i].value;
    }
  }
  return 0;
}

/* The next entry of FAULT_WRITE: sets *limit to the bytes to write, or returns the errno to
 * fail with. Without FAULT_WRITE every write is as asked. */
static int next_write(size_t *limit) {
  const char *end = NULL;
  const char *entry = next_listed("FAULT_WRITE", &next_entry, &end);
  if (entry == NULL) {
    return 0;
  }
  const size_t length = (size_t)(end - entry);
  if (length == 3 && strncmp(entry, "all", 3) == 0) {
    return 0;
  }
  const int cause = errno_named(entry, length);
  if (cause != 0) {
    return cause;
  }
  char *rest = NULL;
  const unsigned long bytes = strtoul(entry, &rest, 10);
  if (rest == entry || rest != end) {
    abort(); /* a mistake in the test, not a fault to inject */
  }
  if (bytes < *limit) {
    *limit = bytes;
  }
  return 0;
}

/* The real calls are made as system calls, which needs no lookup of the next definition. */
/* NOLINTNEXTLINE(readability-inconsistent-declaration-parameter-name) */
ssize_t write(int fd, const void *buffer, size_t count) {
  if (fd == STDOUT_FILENO) {
    const int cause = next_write(&count);
    if (cause != 0) {
      errno = cause;
      return -1;
    }
  }
  return syscall(SYS_write, fd, buffer, count);
}

/* NOLINTNEXTLINE(readability-inconsistent-declaration-parameter-name) */
int close(int fd) {
  const long result = syscall(SYS_close, fd);
  if (fd == STDOUT_FILENO && result == 0) {
    const char *fault = getenv("FAULT_CLOSE");
    const int cause = fault != NULL ? errno_named(fault, strlen(fault)) : 0;
    if (cause != 0) {
      errno = cause;
      return -1;
    }
  }
  return (int)result;
}

/* The C library's own tzset loads the zone; only its errno is made up. A lookup, unlike the
 * system calls above: there is no system call for it. */
void tzset(void) {
  /* dlsym's object pointer holds a function's address: copied as POSIX's dlsym page does, since
   * ISO C has no conversion between the two. */
  void (*library_tzset)(void) = NULL;
  *(void **)&library_tzset = dlsym(RTLD_NEXT, "tzset");
  library_tzset();
  const char *fault = getenv("FAULT_ZONE");
  const int cause = fault != NULL ? errno_named(fault, strlen(fault)) : 0;
  if (cause != 0) {
    errno = cause;
  }
}
