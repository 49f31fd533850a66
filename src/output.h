#pragma once

#include <cstddef>

// Writes text to stdout and closes it. Returns the exit status: 0, or 1 after a one-line
// message on stderr when the text did not reach its destination in full.
int writeStdout(const char *text, std::size_t length);
