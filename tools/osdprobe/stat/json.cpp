// SPDX-License-Identifier: MIT
#include "stat/json.h"

#include <cmath>
#include <ctime>

#include "shared/utf8.h"
#include "shared/json_handle.h"

namespace osdprobe::tool {
namespace {

// RFC 3339 in local time: "2026-12-23T18:30:01.123+01:00".
std::string rfc3339(int64_t time_ms) {
  const time_t seconds = static_cast<time_t>(time_ms / 1000);
  struct tm local {};
  localtime_r(&seconds, &local);
  char stamp[32], zone[8];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", &local);
  std::strftime(zone, sizeof zone, "%z", &local);  // "+0100"
  char out[48];
  std::snprintf(out, sizeof out, "%s.%03d%.3s:%.2s", stamp, static_cast<int>(time_ms % 1000), zone, zone + 3);
  return out;
}

cJSON* string_or_null(const std::string& text) {
  return text.empty() ? cJSON_CreateNull() : cJSON_CreateString(text.c_str());
}

// "percent" (two decimals, as the text shows) and "reason".
void add_figure(cJSON* object, const Figure& f) {
  cJSON_AddItemToObject(object, "percent",
                        f.percent ? cJSON_CreateNumber(std::round(*f.percent * 100.0) / 100.0) : cJSON_CreateNull());
  cJSON_AddItemToObject(object, "reason", string_or_null(f.reason));
}

// The members that an interval and the average share.
void add_figures(cJSON* object, const Interval& interval) {
  cJSON* cpu = cJSON_AddObjectToObject(object, "cpu");
  add_figure(cpu, interval.cpu);
  cJSON* net = cJSON_AddObjectToObject(object, "net");
  cJSON_AddItemToObject(net, "interface", string_or_null(interval.net.interface));
  cJSON* cards = cJSON_AddArrayToObject(net, "cards");
  for (const std::string& card : interval.net.cards) cJSON_AddItemToArray(cards, cJSON_CreateString(card.c_str()));
  add_figure(net, interval.net);
  cJSON* osds = cJSON_AddArrayToObject(object, "osds");
  for (const OsdFigure& f : interval.osds) {
    cJSON* osd = cJSON_CreateObject();
    cJSON_AddItemToArray(osds, osd);
    cJSON_AddNumberToObject(osd, "id", f.id);
    cJSON_AddItemToObject(osd, "disk", string_or_null(f.disk));
    add_figure(osd, f);
  }
}

// cJSON copies a string's bytes as they are; an interface or disk name may hold any bytes but
// a JSON text must be UTF-8, so each byte that is not becomes U+FFFD (the project's one rule).
std::string printed(const JsonDocument& document) {
  const JsonText text(cJSON_PrintUnformatted(document.get()));
  return text ? valid_utf8(text.get()) : std::string("null");
}

}  // namespace

std::string interval_json(const Interval& interval) {
  JsonDocument document(cJSON_CreateObject());
  cJSON_AddStringToObject(document.get(), "time", rfc3339(interval.time_ms).c_str());
  add_figures(document.get(), interval);
  if (interval.with_interfaces) {
    static constexpr const char* kNames[InterfaceRates::kColumns] = {
        "rxpck_s", "txpck_s", "rxkB_s", "txkB_s", "rxcmp_s", "txcmp_s", "rxmcst_s"};
    cJSON* list = cJSON_AddArrayToObject(document.get(), "interfaces");
    for (const InterfaceRates& rates : interval.interfaces) {
      cJSON* entry = cJSON_CreateObject();
      cJSON_AddItemToArray(list, entry);
      cJSON_AddStringToObject(entry, "name", rates.name.c_str());
      for (int c = 0; c < InterfaceRates::kColumns; ++c)
        cJSON_AddNumberToObject(entry, kNames[c], std::round(rates.per_second[c] * 100.0) / 100.0);
    }
  }
  return printed(document);
}

std::string average_json(const Interval& mean, long intervals) {
  JsonDocument document(cJSON_CreateObject());
  cJSON* average = cJSON_AddObjectToObject(document.get(), "average");
  cJSON_AddNumberToObject(average, "intervals", static_cast<double>(intervals));
  cJSON_AddItemToObject(average, "time", intervals > 0 ? cJSON_CreateString(rfc3339(mean.time_ms).c_str()) : cJSON_CreateNull());
  add_figures(average, mean);
  return printed(document);
}

}  // namespace osdprobe::tool
