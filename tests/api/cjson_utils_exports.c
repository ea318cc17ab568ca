/* SPDX-License-Identifier: MIT */
/* Callers that load libosdprobe.so.1 at run time find cJSON and cJSON_Utils through its handle.
 * With an argument (why this build lacks cJSON_Utils), only cJSON is checked and the program
 * exits 77, which ctest reports as skipped. */
#include <dlfcn.h>
#include <stdio.h>

static const char *const cjson_utils_names[] = {
  "cJSONUtils_GetPointer", "cJSONUtils_GeneratePatches", "cJSONUtils_ApplyPatches",
  "cJSONUtils_MergePatch", "cJSONUtils_SortObject",
};

int main(int argc, char **argv) {
  void *lib = dlopen("libosdprobe.so.1", RTLD_NOW | RTLD_LOCAL);
  int failures = 0;
  size_t i;
  if (lib == NULL) {
    fprintf(stderr, "dlopen: %s\n", dlerror());
    return 1;
  }
  /* cJSON itself comes from libcjson, a dependency of the library. */
  if (dlsym(lib, "cJSON_Parse") == NULL) {
    fprintf(stderr, "cJSON_Parse does not resolve: %s\n", dlerror());
    failures++;
  }
  if (argc > 1) {
    printf("cJSON_Utils skipped: %s\n", argv[1]);
    dlclose(lib);
    return failures ? 1 : 77;
  }
  for (i = 0; i < sizeof cjson_utils_names / sizeof cjson_utils_names[0]; i++) {
    if (dlsym(lib, cjson_utils_names[i]) == NULL) {
      fprintf(stderr, "%s does not resolve: %s\n", cjson_utils_names[i], dlerror());
      failures++;
    }
  }
  dlclose(lib);
  if (failures == 0) printf("cjson_utils_exports: cJSON and cJSON_Utils resolve\n");
  return failures ? 1 : 0;
}
