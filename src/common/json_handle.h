/* SPDX-License-Identifier: MIT */
// Owning handles for cJSON documents and for the text cJSON prints, so that every path through
// the report functions releases both. Internal, like every header here: the tool, a client of
// the public header alone, keeps the same two (tools/osdprobe/shared/json_handle.h).
#pragma once

#include <cjson/cJSON.h>

#include <memory>

namespace osdprobe {

// Releases a document; nothing for null (cJSON_Delete accepts null).
inline void destroy_json_object(cJSON* document) noexcept { cJSON_Delete(document); }

struct JsonDocumentDeleter {
  void operator()(cJSON* document) const noexcept { destroy_json_object(document); }
};
using JsonDocument = std::unique_ptr<cJSON, JsonDocumentDeleter>;

struct JsonTextDeleter {
  void operator()(char* text) const noexcept { cJSON_free(text); }
};
using JsonText = std::unique_ptr<char, JsonTextDeleter>;

}  // namespace osdprobe
