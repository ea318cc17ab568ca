/* SPDX-License-Identifier: MIT */
/* A program built against an installed osdprobe, through pkg-config or find_package. */
#include <cjson/cJSON.h>
#include <osdprobe.h>
#include <stdio.h>

int main(void) {
  /* cJSON comes with osdprobe's public link interface. */
  cJSON *doc = cJSON_Parse("{\"result\":[7]}");
  int ok = doc != NULL && cJSON_GetArrayItem(cJSON_GetObjectItem(doc, "result"), 0)->valueint == 7;
  cJSON_Delete(doc);
  ok = ok && get_timestamp_with_msec() > 0;
  {
    link_info record = {{0}};
    int32_t result = 0;
    ok = ok && send_message_for_osd(create_zmq_ctx(), &record, 0, &result, 5) == OSDPROBE_EINVAL;
    destroy_zmq_ctx_for_osd();
  }
  printf("consumer: %s\n", ok ? "ok" : "FAILED");
  return ok ? 0 : 1;
}
