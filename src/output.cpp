#include "output.h"

#include <cerrno>
#include <cstdio>
#include <unistd.h>

int reportFailure(const char *what, int cause) {
  errno = cause;
  // perror, not fprintf(stderr, ...): stderr stays unreferenced, so the loader need not
  // resolve it at every start.
  std::perror(what);
  return 1;
}

// One line needs no stdio buffer: write(2) either delivers it or says why not, and the close
// reports what the system could only find out later (a full disk on a network file system,
// say). The descriptor is in text mode where the platform has one, so Windows still gets
// CR LF.
int writeStdout(const char *text, std::size_t length) {
  constexpr const char *writeError = "tarvelin: write error";
  while (length > 0) {
    const auto written = write(STDOUT_FILENO, text, static_cast<unsigned>(length));
    if (written > 0) {
      text += written;
      length -= static_cast<std::size_t>(written);
    } else if (written == 0) {
      return reportFailure(writeError, EIO);
    } else if (errno != EINTR) {
      return reportFailure(writeError, writeFailureCause(errno));
    }
  }
  return close(STDOUT_FILENO) == 0 ? 0 : reportFailure(writeError, errno);
}
