// SPDX-License-Identifier: MIT
#include "report/bm_reply.h"

#include <cjson/cJSON.h>

#include "common/json_handle.h"
#include "osdprobe.h"

namespace osdprobe::report {

int parse_response(const char* text, int32_t* result_out) noexcept {
  if (result_out == nullptr) return OSDPROBE_EINVAL;
  JsonDocument reply(cJSON_Parse(text));
  if (!reply) return OSDPROBE_EJSON;
  // cJSON_GetObjectItem compares names without regard to case; the first match wins.
  const cJSON* result = cJSON_GetObjectItem(reply.get(), "result");
  if (result == nullptr) return OSDPROBE_EJSON;
  // An object's first member counts as its element 0, as cJSON_GetArrayItem has it.
  const cJSON* first = cJSON_GetArrayItem(result, 0);
  if (!cJSON_IsNumber(first)) return OSDPROBE_EJSON;
  *result_out = first->valueint;
  return OSDPROBE_OK;
}

}  // namespace osdprobe::report
