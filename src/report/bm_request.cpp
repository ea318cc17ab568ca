// SPDX-License-Identifier: MIT
#include "report/bm_request.h"

#include <cstring>
#include <string_view>

#include "common/utf8.h"
#include "report/json_number.h"

namespace osdprobe::report {
namespace {

constexpr std::size_t kTextField = sizeof(link_info::s_ip);

// A text field up to its NUL; a field whose 132 bytes hold none is its 132 characters, and
// nothing past the field is read.
std::string_view field_text(const char (&field)[kTextField]) noexcept {
  return {field, strnlen(field, kTextField)};
}

cJSON* text_item(const char (&field)[kTextField]) noexcept {
  char copy[kTextField + 1];
  const std::string_view text = field_text(field);
  std::memcpy(copy, text.data(), text.size());
  copy[text.size()] = '\0';
  return cJSON_CreateString(copy);
}

// Numbers enter the document as raw text in the protocol's own format (json_number.h), so the
// printed request does not depend on the cJSON release or on the process's locale.
cJSON* number_item(double value) noexcept {
  JsonNumberBuffer buffer;
  format_json_number(value, buffer);
  return cJSON_CreateRaw(buffer);
}

// Attaches `item` to `parent`; false, with the item released, when it could not be created or
// attached.
bool add_member(cJSON* parent, const char* name, cJSON* item) noexcept {
  if (item == nullptr) return false;
  if (!cJSON_AddItemToObject(parent, name, item)) {
    cJSON_Delete(item);
    return false;
  }
  return true;
}

bool add_record(cJSON* link_info_array, const link_info& record) noexcept {
  cJSON* element = cJSON_CreateObject();
  if (element == nullptr) return false;
  const bool filled = add_member(element, "s_ip", text_item(record.s_ip)) &&
                      add_member(element, "s_port", number_item(record.s_port)) &&
                      add_member(element, "d_ip", text_item(record.d_ip)) &&
                      add_member(element, "d_port", number_item(record.d_port)) &&
                      add_member(element, "avg_delay", number_item(record.avg_delay)) &&
                      add_member(element, "msg_num", number_item(record.msg_num)) &&
                      add_member(element, "ex_ratio", number_item(record.ex_ratio));
  if (!filled || !cJSON_AddItemToArray(link_info_array, element)) {
    cJSON_Delete(element);
    return false;
  }
  return true;
}

}  // namespace

bool text_fields_are_utf8(const link_info* records, uint32_t count) noexcept {
  for (uint32_t i = 0; i < count; ++i) {
    if (!is_utf8(field_text(records[i].s_ip)) || !is_utf8(field_text(records[i].d_ip)))
      return false;
  }
  return true;
}

int construct_request(cJSON* root, const link_info* records, uint32_t count) noexcept {
  if (!add_member(root, "comp", cJSON_CreateString("COMP_BM")) ||
      !add_member(root, "op", cJSON_CreateString("RECEIVE_message")) ||
      !add_member(root, "req_id", number_item(1)) ||
      !add_member(root, "forward_hosts", cJSON_CreateArray())) {
    return OSDPROBE_EJSON;
  }
  cJSON* data = cJSON_CreateObject();
  if (!add_member(root, "data", data)) return OSDPROBE_EJSON;
  cJSON* link_info_array = cJSON_CreateArray();
  if (!add_member(data, "link_info", link_info_array)) return OSDPROBE_EJSON;
  for (uint32_t i = 0; i < count; ++i) {
    if (!add_record(link_info_array, records[i])) return OSDPROBE_EJSON;
  }
  return OSDPROBE_OK;
}

int print_request(const link_info* records, uint32_t count, JsonText& text) noexcept {
  JsonDocument root(cJSON_CreateObject());
  if (!root) return OSDPROBE_EJSON;
  if (int rc = construct_request(root.get(), records, count); rc != OSDPROBE_OK) return rc;
  text.reset(cJSON_Print(root.get()));
  return text ? OSDPROBE_OK : OSDPROBE_EJSON;
}

}  // namespace osdprobe::report
