// SPDX-License-Identifier: MIT
#include "stat/json.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <cmath>
#include <ctime>
#include <optional>

#include "shared/utf8.h"
#include "shared/json_handle.h"

namespace osdprobe::tool {
namespace {

// RFC 3339 in local time: "2026-12-23T18:30:01.123+01:00".
std::string rfc3339(int64_t time_ms) {
  // The whole seconds go through localtime_r and the remainder comes back below as the fraction:
  // 1500 ms is second 1 and ".500".
  const time_t seconds = static_cast<time_t>(time_ms / 1000);
  struct tm local {};
  localtime_r(&seconds, &local);
  char stamp[32], zone[8];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", &local);
  std::strftime(zone, sizeof zone, "%z", &local);  // "+0100"
  char out[48];
  // RFC 3339 wants a colon in the offset, which %z does not write: "%.3s" takes the sign and
  // hours, zone + 3 the minutes, so "+0100" becomes "+01:00".
  std::snprintf(out, sizeof out, "%s.%03d%.3s:%.2s", stamp, static_cast<int>(time_ms % 1000), zone, zone + 3);
  return out;
}

// An Interval marks a text it does not have by leaving it empty; null keeps that apart from a real
// value.
cJSON* string_or_null(const std::string& text) {
  return text.empty() ? cJSON_CreateNull() : cJSON_CreateString(text.c_str());
}

// Three states: null says the bond gave no answer, as outside 802.3ad, and must not be read as
// false.
cJSON* bool_or_null(const std::optional<bool>& value) {
  return value ? cJSON_CreateBool(*value) : cJSON_CreateNull();
}

// cJSON holds numbers as double, so a whole number is exact up to 2^53.
template <typename T>
cJSON* number_or_null(const std::optional<T>& value) {
  return value ? cJSON_CreateNumber(static_cast<double>(*value)) : cJSON_CreateNull();
}

// The object returned belongs to no tree yet; the caller has to add it to one, which then frees
// it.
cJSON* host_json(const RunHost& host) {
  cJSON* object = cJSON_CreateObject();
  cJSON_AddStringToObject(object, "nodename", host.nodename.c_str());
  cJSON_AddStringToObject(object, "sysname", host.sysname.c_str());
  cJSON_AddStringToObject(object, "release", host.release.c_str());
  cJSON_AddStringToObject(object, "machine", host.machine.c_str());
  cJSON_AddNumberToObject(object, "number-of-cpus", static_cast<double>(host.cpus));
  cJSON_AddNumberToObject(object, "interval", host.interval_s);
  return object;
}

// Gives null for no bond and also for a bond that could not be read, so the "bond" member is
// present either way. Like host_json, it hands an unattached object to the caller.
cJSON* bond_json(const std::optional<BondHealth>& health) {
  if (!health) return cJSON_CreateNull();
  const BondHealth& bond = *health;
  cJSON* object = cJSON_CreateObject();
  cJSON_AddStringToObject(object, "name", bond.name.c_str());
  cJSON_AddStringToObject(object, "mode", bond.mode.c_str());
  cJSON_AddStringToObject(object, "xmit_hash_policy", bond.xmit_hash_policy.c_str());
  cJSON_AddItemToObject(object, "active_aggregator", number_or_null(bond.active_aggregator));
  // This can exceed the length of "slaves", which bond_health caps at OSDPROBE_MAX_BOND_SLAVES.
  // "degraded" compares against this count: 2 slaves with 1 aggregated gives true.
  cJSON_AddNumberToObject(object, "slave_count", bond.slave_count);
  cJSON_AddNumberToObject(object, "aggregated_slaves", bond.aggregated);
  cJSON_AddBoolToObject(object, "degraded", bond.degraded());
  cJSON* slaves = cJSON_AddArrayToObject(object, "slaves");
  for (const BondSlave& s : bond.slaves) {
    cJSON* slave = cJSON_CreateObject();
    // Attached before it is filled, so the array owns it from here on; the pointer stays valid for
    // the members added below.
    cJSON_AddItemToArray(slaves, slave);
    cJSON_AddStringToObject(slave, "name", s.name.c_str());
    cJSON_AddBoolToObject(slave, "up", s.up);
    cJSON_AddItemToObject(slave, "speed_mbps", number_or_null(s.speed_mbps));
    cJSON_AddItemToObject(slave, "duplex", string_or_null(s.duplex));
    cJSON_AddItemToObject(slave, "aggregator_id", number_or_null(s.aggregator_id));
    cJSON_AddItemToObject(slave, "in_active_aggregator", bool_or_null(s.in_active_aggregator));
    cJSON_AddItemToObject(slave, "lacp_partner_in_sync", bool_or_null(s.lacp_partner_in_sync));
    cJSON_AddItemToObject(slave, "link_failures", number_or_null(s.link_failures));
  }
  return object;
}

void add_interfaces(cJSON* object, const Interval& interval) {
  // Without --net the member is left out altogether; an empty array means --net was given but no
  // rates could be computed.
  if (!interval.with_interfaces) return;
  // The order has to match the one in which interface_rates fills per_second, since the two are
  // paired by index alone. Adding a column to kColumns without a name here would leave a null
  // pointer as its key.
  static constexpr const char* kNames[InterfaceRates::kColumns] = {
      "rxpck_s", "txpck_s", "rxkB_s", "txkB_s", "rxcmp_s", "txcmp_s", "rxmcst_s"};
  cJSON* list = cJSON_AddArrayToObject(object, "interfaces");
  for (const InterfaceRates& rates : interval.interfaces) {
    cJSON* entry = cJSON_CreateObject();
    cJSON_AddItemToArray(list, entry);
    cJSON_AddStringToObject(entry, "name", rates.name.c_str());
    for (int c = 0; c < InterfaceRates::kColumns; ++c)
      cJSON_AddNumberToObject(entry, kNames[c], std::round(rates.per_second[c] * 100.0) / 100.0);
    cJSON_AddItemToObject(entry, "ifutil",
                          rates.ifutil ? cJSON_CreateNumber(std::round(*rates.ifutil * 100.0) / 100.0) : cJSON_CreateNull());
  }
}

// "percent" (two decimals, as the text shows) and "reason".
void add_figure(cJSON* object, const Figure& f) {
  // Scaling by 100 before rounding keeps two decimals: 12.3456 becomes 1234.56, then 1235, then
  // 12.35.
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
  // NetFigure derives from Figure, so "percent" and "reason" land in the same object as
  // "interface" and "cards"; the OSDs below work the same way.
  add_figure(net, interval.net);
  cJSON* osds = cJSON_AddArrayToObject(object, "osds");
  for (const OsdFigure& f : interval.osds) {
    cJSON* osd = cJSON_CreateObject();
    cJSON_AddItemToArray(osds, osd);
    cJSON_AddNumberToObject(osd, "id", f.id);
    cJSON_AddItemToObject(osd, "disk", string_or_null(f.disk));
    cJSON_AddBoolToObject(osd, "shared", f.shared);
    add_figure(osd, f);
  }
  cJSON_AddItemToObject(object, "bond", bond_json(interval.bond));
  add_interfaces(object, interval);
}

// cJSON copies a string's bytes as they are; an interface or disk name may hold any bytes but
// a JSON text must be UTF-8, so each byte that is not becomes U+FFFD (the project's one rule).
std::string printed(const JsonDocument& document) {
  // Printing returns null when it runs out of memory; the line is then the literal null, still one
  // valid JSON value.
  const JsonText text(cJSON_PrintUnformatted(document.get()));
  return text ? valid_utf8(text.get()) : std::string("null");
}

}  // namespace

RunHost this_host(double interval_s) {
  struct utsname system {};
  // The struct starts zeroed, so if uname fails the names are empty strings, not garbage.
  uname(&system);
  // Counts the configured processors, also those that are offline.
  return {system.nodename, system.sysname, system.release, system.machine, sysconf(_SC_NPROCESSORS_CONF), interval_s};
}

std::string interval_json(const RunHost& host, const Interval& interval) {
  JsonDocument document(cJSON_CreateObject());
  cJSON_AddStringToObject(document.get(), "time", rfc3339(interval.time_ms).c_str());
  add_figures(document.get(), interval);
  // cJSON prints members in the order they were added, so this has to stay the last one.
  cJSON_AddItemToObject(document.get(), "host", host_json(host));
  return printed(document);
}

std::string average_json(const RunHost& host, const Interval& mean, long intervals) {
  JsonDocument document(cJSON_CreateObject());
  cJSON* average = cJSON_AddObjectToObject(document.get(), "average");
  cJSON_AddNumberToObject(average, "intervals", static_cast<double>(intervals));
  // With no interval completed the mean has no end time, and its time_ms of 0 would otherwise
  // print as a date in 1970.
  cJSON_AddItemToObject(average, "time", intervals > 0 ? cJSON_CreateString(rfc3339(mean.time_ms).c_str()) : cJSON_CreateNull());
  add_figures(average, mean);
  cJSON_AddItemToObject(document.get(), "host", host_json(host));
  return printed(document);
}

}  // namespace osdprobe::tool
