// SPDX-License-Identifier: MIT
#include "net/link_settings.h"

#include <linux/ethtool.h>
#include <linux/sockios.h>
#include <net/if.h>
#include <sys/ioctl.h>

#include <cstring>
#include <string_view>

#include "common/record_name.h"
#include "osdprobe.h"

namespace osdprobe::net {

// One ioctl has the driver fill `cmd` through the pointer in `ifr`, and the speed is checked
// before anything reaches `out`.
int query_link_settings(int sock, const char* dev, LinkSettings& out) noexcept {
  ethtool_cmd cmd{};
  cmd.cmd = ETHTOOL_GSET;
  ifreq ifr{};
  set_record_name(ifr.ifr_name, std::string_view(dev, strnlen(dev, sizeof(ifr.ifr_name) - 1)));
  ifr.ifr_data = reinterpret_cast<char*>(&cmd);
  if (ioctl(sock, SIOCETHTOOL, &ifr) < 0) return OSDPROBE_EIFQUERY;
  // 100000 Mb/s arrives as speed_hi 1 and speed 34464 (65536 + 34464); the low half alone would
  // read as 34464.
  const uint32_t speed = ethtool_cmd_speed(&cmd);
  if (speed == 0 || speed == static_cast<uint32_t>(SPEED_UNKNOWN)) return OSDPROBE_EIFQUERY;
  out.speed_mbps = speed;
  out.duplex = cmd.duplex;
  return OSDPROBE_OK;
}

}  // namespace osdprobe::net
