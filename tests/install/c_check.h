/* SPDX-License-Identifier: MIT */
/* CHECK for the C test programs: reports a failed condition and counts it in `failures`.
 * Stands beside the installed-tree consumers, which are built from this directory alone. */
#ifndef OSDPROBE_TESTS_C_CHECK_H
#define OSDPROBE_TESTS_C_CHECK_H
#include <stdio.h>

static int failures;
#define CHECK(cond)                                                            \
  do {                                                                         \
    if (!(cond)) {                                                             \
      fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
      failures++;                                                              \
    }                                                                          \
  } while (0)

#endif
