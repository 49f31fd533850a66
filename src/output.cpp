#include "output.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

int writeError(int cause) {
  if (cause != 0)
    std::fprintf(stderr, "tarvelin: write error: %s\n", std::strerror(cause));
  else
    std::fputs("tarvelin: write error\n", stderr);
  return 1;
}

} // namespace

// stdio buffers the line, so a full disk or a closed descriptor usually shows only when the
// buffer is flushed: check the error indicator, then the close, as well as the write.
int writeStdout(const char *text, std::size_t length) {
  errno = 0;
  bool failed = std::fwrite(text, 1, length, stdout) != length || std::ferror(stdout) != 0;
  int cause = errno;
  if (std::fclose(stdout) != 0) {
    failed = true;
    cause = errno;
  }
  return failed ? writeError(cause) : 0;
}
