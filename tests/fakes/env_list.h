/* A list in an environment variable, for the preload libraries of the tests: entries separated
 * by commas, taken one at a time, each take giving the next entry while the last one stays. */
#ifndef TARVELIN_TESTS_ENV_LIST_H
#define TARVELIN_TESTS_ENV_LIST_H

#include <stdlib.h>
#include <string.h>

/* The next entry of VARIABLE's list, *cursor keeping the place between takes (NULL before the
 * first); *end is set just past the entry. NULL when VARIABLE is not set. */
static inline const char *next_listed(const char *variable, const char **cursor, const char **end) {
  if (*cursor == NULL) {
    *cursor = getenv(variable);
    if (*cursor == NULL) {
      return NULL;
    }
  }
  const char *entry = *cursor;
  *end = strchr(entry, ',');
  if (*end != NULL) {
    *cursor = *end + 1;
  } else {
    *end = entry + strlen(entry);
  }
  return entry;
}

#endif
