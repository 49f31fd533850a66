#pragma once

#include <cstddef>

// Writes text to stdout and closes it. Returns the exit status: 0, or 1 after a one-line
// message on stderr when the text did not reach its destination in full.
int writeStdout(const char *text, std::size_t length);

// Says on stderr what failed and why, as "WHAT: CAUSE'S TEXT", and returns the exit status
// for it, 1. WHAT starts with the program's name.
int reportFailure(const char *what, int cause);

// The errno value that says why a write to stdout failed, from the one the C library set
// (cause) and what else the system knows of it. Each platform has its own file for this.
int writeFailureCause(int cause);
