#include "output.h"

#include <cerrno>
#include <windows.h>

// msvcrt turns the system's error for a failed write into errno, and every error its table
// lacks into EINVAL: a pipe whose reader has gone would say "Invalid argument". Windows
// reports that pipe as being closed (ERROR_NO_DATA) or broken, Wine as not connected. The
// system's error is still the thread's last one after the failed write: msvcrt calls nothing
// between that sets it.
int writeFailureCause(int cause) {
  switch (GetLastError()) {
  case ERROR_NO_DATA:
  case ERROR_BROKEN_PIPE:
  case ERROR_PIPE_NOT_CONNECTED:
    return EPIPE;
  default:
    return cause;
  }
}
