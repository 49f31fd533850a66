#include "output.h"

// write(2) sets errno to the cause itself.
int writeFailureCause(int cause) {
  return cause;
}
