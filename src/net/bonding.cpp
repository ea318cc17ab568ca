// SPDX-License-Identifier: MIT
#include "net/bonding.h"

#include <cstring>
#include <string_view>

#include "common/host_path.h"
#include "common/line_reader.h"
#include "common/record_name.h"
#include "common/scan_fields.h"
#include "common/unique_fd.h"

namespace osdprobe::net {
namespace {

bool begins_with(std::string_view line, std::string_view key) noexcept {
  // substr clamps the length to the line, so a line shorter than the key compares unequal and is
  // never read past its end.
  return line.substr(0, key.size()) == key;
}

bool contains(std::string_view line, std::string_view text) noexcept {
  return line.find(text) != std::string_view::npos;
}

}  // namespace

// The loop ends only at a mode or policy line that lacks the wanted text. A status file without
// such lines therefore still yields its slaves.
int read_bond_slaves(int fd, char (&slaves)[kMaxMeasuredSlaves][16]) noexcept {
  LineReader reader(fd);
  std::string_view line;
  int stored = 0;
  while (reader.next(line)) {
    line = up_to_nul(line);
    if (begins_with(line, "Bonding Mode") && !contains(line, "802.3ad")) break;
    if (begins_with(line, "Transmit Hash Policy") && !contains(line, "layer3+4")) break;
    if (!begins_with(line, "Slave Interface")) continue;
    // The check comes before the write to slaves[stored], so with three slaves the third line ends
    // the reading and 2 is returned.
    if (stored == kMaxMeasuredSlaves) break;
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) break;
    std::string_view rest = line.substr(colon + 1);
    std::string_view name;
    // A slave line with no word after its colon still takes a slot, with an empty name: the result
    // counts slave lines.
    if (!scan_word(rest, name)) name = {};
    set_record_name(slaves[stored], name);
    ++stored;
  }
  return stored;
}

void resolve_measured_devices(const Host& host, const char* ifname, char (&dev1)[16],
                              char (&dev2)[16]) noexcept {
  if (ifname == nullptr || ifname[0] == '\0') return;
  const std::string_view self(ifname, strnlen(ifname, 16));
  HostPath path(host.proc, "/net/bonding/");
  path.append(self);
  UniqueFd fd = open_for_reading(path.c_str());
  if (!fd) {
    set_record_name(dev1, self);
    return;
  }
  // Left uninitialised, so only the first `stored` entries may be read below.
  char slaves[kMaxMeasuredSlaves][16];
  const int stored = read_bond_slaves(fd.get(), slaves);
  // Zero slaves means either a bond that does not qualify or one that lists none; both are
  // measured as the interface itself.
  if (stored == 0) set_record_name(dev1, self);
  if (stored >= 1) set_record_name(dev1, slaves[0]);
  if (stored == 2) set_record_name(dev2, slaves[1]);
}

}  // namespace osdprobe::net
