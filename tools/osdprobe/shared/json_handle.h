/* SPDX-License-Identifier: MIT */
// Owners for cJSON documents and printed texts, so no path leaks one. The library has the same
// two (src/common/json_handle.h), but internal: the tool builds from the installed header and
// library alone, and an owner of cJSON types is nothing the public header should promise every
// caller, so the tool keeps its own, as it does its fd owner.
#pragma once

#include <cjson/cJSON.h>

#include <memory>

namespace osdprobe::tool {

struct JsonDeleter {
  void operator()(cJSON* document) const { cJSON_Delete(document); }
};
using JsonDocument = std::unique_ptr<cJSON, JsonDeleter>;

struct JsonTextDeleter {
  void operator()(char* text) const { cJSON_free(text); }
};
using JsonText = std::unique_ptr<char, JsonTextDeleter>;

}  // namespace osdprobe::tool
