#include "output.h"

#include <cerrno>
#include <cstdio>

namespace {

int currentCause() {
  return errno != 0 ? errno : EIO;
}

} // namespace

// stdio buffers the line, so a full disk or a closed descriptor usually shows only when the
// buffer is flushed: check the close as well as the write. The one fwrite is the only output,
// so its own result says all that the error indicator would.
int writeStdout(const char *text, std::size_t length) {
  int cause = 0;
  if (std::fwrite(text, 1, length, stdout) != length)
    cause = currentCause();
  if (std::fclose(stdout) != 0 && cause == 0)
    cause = currentCause();
  if (cause == 0)
    return 0;
  // perror rather than fprintf(stderr, ...): no reference to stderr for the loader to resolve
  // at every start, when a run almost never needs it.
  errno = cause;
  std::perror("tarvelin: write error");
  return 1;
}
