/* SPDX-License-Identifier: MIT */
/* Callers use cJSON's public functions through osdprobe: loading libosdprobe.so.1 alone makes
 * them resolvable. This program links neither library. */
#include <dlfcn.h>
#include <stdio.h>

int main(void) {
  void *library = dlopen(OSDPROBE_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  if (library == NULL) {
    fprintf(stderr, "dlopen: %s\n", dlerror());
    return 1;
  }
  if (dlsym(library, "cJSON_Parse") == NULL) {
    fprintf(stderr, "cJSON_Parse does not resolve through libosdprobe.so.1: %s\n", dlerror());
    return 1;
  }
  printf("cjson_interface_test: cJSON_Parse resolves through libosdprobe.so.1\n");
  return 0;
}
