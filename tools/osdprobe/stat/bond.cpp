// SPDX-License-Identifier: MIT
// The health of the bond that holds the cluster address, from get_bond_status: each slave's
// link, speed, aggregator and LACP partner, and how many slaves carry the bond's traffic, so
// that a bond running on fewer slaves than it has shows as such.
#include <cstring>

#include "stat/collector.h"
#include "stat/reason.h"

namespace osdprobe::tool {
namespace {

std::string name_of(const char (&field)[16]) { return std::string(field, strnlen(field, sizeof field)); }

template <typename T>
std::optional<T> known(int64_t value) {
  if (value < 0) return std::nullopt;
  return static_cast<T>(value);
}

BondSlave slave_health(const bond_status& bond, const bond_slave_status& s) {
  BondSlave slave;
  slave.name = name_of(s.name);
  slave.up = s.link == OSDPROBE_LINK_UP;
  slave.speed_mbps = known<int64_t>(s.speed_mbps);
  if (s.duplex == OSDPROBE_DUPLEX_FULL) slave.duplex = "full";
  if (s.duplex == OSDPROBE_DUPLEX_HALF) slave.duplex = "half";
  slave.link_failures = known<int64_t>(s.link_failure_count);
  if (bond.mode == OSDPROBE_BOND_8023AD) {
    slave.aggregator_id = known<int32_t>(s.ad_aggregator_id);
    if (slave.aggregator_id && bond.ad_aggregator >= 0)
      slave.in_active_aggregator = *slave.aggregator_id == bond.ad_aggregator;
    if (s.ad_partner_oper_port_state >= 0)
      slave.lacp_partner_in_sync = (s.ad_partner_oper_port_state & OSDPROBE_LACP_SYNC) != 0;
  }
  return slave;
}

}  // namespace

void bond_health(const BondSamples& samples, Interval& interval) {
  // No cluster address, or an interface that is no bond: there is no bond to show.
  if (samples.read == OSDPROBE_ENOCLUSTERADDR || samples.read == OSDPROBE_ENOTFOUND) return;
  if (samples.read != OSDPROBE_OK) {
    // get_bond_status opens nothing in procfs: its EOPEN is sysfs missing.
    const std::string why = samples.read == OSDPROBE_EOPEN ? "/sys/class/net cannot be read"
                                                           : osdprobe_result_text(samples.read);
    interval.bond_reason = with_code("the cluster bond cannot be read: " + why, samples.read);
    return;
  }
  const bond_status& s = samples.status;
  BondHealth bond;
  bond.name = name_of(s.name);
  bond.mode = name_of(s.mode_name);
  bond.xmit_hash_policy = name_of(s.xmit_hash_policy_name);
  bond.lacp = s.mode == OSDPROBE_BOND_8023AD;
  if (bond.lacp) bond.active_aggregator = known<int32_t>(s.ad_aggregator);
  bond.slave_count = s.slave_count;
  for (uint32_t i = 0; i < s.count && i < OSDPROBE_MAX_BOND_SLAVES; ++i) {
    BondSlave slave = slave_health(s, s.slaves[i]);
    // A slave that is down carries nothing, also while the bond still counts it in its
    // aggregator.
    if (slave.up && (!bond.lacp || slave.in_active_aggregator.value_or(false))) ++bond.aggregated;
    bond.slaves.push_back(std::move(slave));
  }
  interval.bond = std::move(bond);
}

}  // namespace osdprobe::tool
