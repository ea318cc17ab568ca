/* SPDX-License-Identifier: MIT */
/* A host that loads the library as a plugin: dlopen, one report through the function named on
 * the command line, dlclose without a destroy, then two more seconds of the host's own work.
 * The context's I/O threads are still running when the host lets go of the library, so the
 * library must stay mapped: a crash here is what a plugin host would suffer.
 *
 *   plugin_host LIBRARY send_message|send_message_for_osd
 *
 * Exit status: 0 when the report was answered and the host ran on; 1 for a wrong call or a
 * library that cannot be loaded; 3 when the report failed. This program links neither the
 * library nor libzmq, so dlclose would unmap both. */
#define _POSIX_C_SOURCE 200809L
#include <dlfcn.h>
#include <errno.h>
#include <osdprobe.h>
#include <stdio.h>
#include <string.h>
#include <time.h>

typedef void *(*create_function)(void);
typedef int (*send_function)(void *, const link_info *, uint32_t, int32_t *, int64_t);

/* The host goes on for `seconds`, through any signal that cuts a sleep short. */
static void keep_running(time_t seconds) {
  struct timespec left = {seconds, 0};
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

int main(int argc, char **argv) {
  void *library;
  create_function create;
  send_function send;
  link_info record;
  int32_t answer = 0;
  int rc;
  if (argc != 3 || (strcmp(argv[2], "send_message") != 0 && strcmp(argv[2], "send_message_for_osd") != 0)) {
    fprintf(stderr, "usage: plugin_host LIBRARY send_message|send_message_for_osd\n");
    return 1;
  }
  library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (library == NULL) {
    fprintf(stderr, "dlopen: %s\n", dlerror());
    return 1;
  }
  /* Function pointers from dlsym, through memcpy: ISO C has no cast from void *. */
  {
    void *create_symbol = dlsym(library, "create_zmq_ctx");
    void *send_symbol = dlsym(library, argv[2]);
    if (create_symbol == NULL || send_symbol == NULL) {
      fprintf(stderr, "dlsym: %s\n", dlerror());
      return 1;
    }
    memcpy(&create, &create_symbol, sizeof create);
    memcpy(&send, &send_symbol, sizeof send);
  }
  memset(&record, 0, sizeof record);
  strcpy(record.s_ip, "10.0.0.1");
  record.s_port = 6800;
  strcpy(record.d_ip, "10.0.0.2");
  record.d_port = 6802;
  record.avg_delay = 12;
  record.msg_num = 100;
  record.ex_ratio = 0.5f;
  rc = send(create(), &record, 1, &answer, 5);
  printf("%s: %d, answer %d\n", argv[2], rc, (int)answer);
  fflush(stdout);
  /* No destroy: the host forgets the library as plugin hosts do. */
  dlclose(library);
  keep_running(2);
  return rc == 0 ? 0 : 3;
}
