// SPDX-License-Identifier: MIT
// A lookup in a 200-line ceph.conf, near the end of [global] as cluster_addr usually stands,
// next to the floor of reading the file once (open, read it whole, close).
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "bench_harness.h"
#include "conf/ceph_option.h"
#include "osdprobe.h"

namespace {

std::string ceph_conf_200_lines() {
  std::string text = "# ceph.conf of a storage node\n[global]\n";
  int lines = 2;
  for (int i = 0; lines < 120; ++i, ++lines)
    text += "\tosd option number " + std::to_string(i) + " = value-" + std::to_string(i) + "\n";
  text += "\tcluster_addr = 10.1.0.21\n";
  ++lines;
  const char* sections[] = {"[mon]\n", "[mgr]\n", "[osd]\n", "[client]\n"};
  for (int s = 0; lines < 200; ++s) {
    text += sections[s % 4];
    ++lines;
    for (int i = 0; i < 19 && lines < 200; ++i, ++lines)
      text += "\tsetting_" + std::to_string(i) + " = " + std::to_string(i * 37) + "\n";
  }
  return text;
}

}  // namespace

int main() {
  using osdprobe::bench::ns_per_call;
  // mkstemp writes the chosen name over the X's, so this must be a writable array, not a pointer
  // to a literal.
  char path[] = "/tmp/osdprobe_bench_XXXXXX";
  const int out = mkstemp(path);
  const std::string text = ceph_conf_200_lines();
  if (out < 0 || write(out, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
    return 1;
  close(out);

  const double floor_ns = ns_per_call(
      [&] {
        char buf[8192];
        const int fd = open(path, O_RDONLY | O_CLOEXEC);
        // The text fits in one buffer, so this makes two reads: the data, then the 0 that ends the
        // loop.
        while (read(fd, buf, sizeof buf) > 0) {
        }
        close(fd);
      },
      20000);
  char value[256];
  const double lookup_ns = ns_per_call(
      [&] {
        value[0] = '\0';
        GetProfileString(path, "global", "cluster_addr", value);
      },
      20000);
  const double ceph_ns = ns_per_call(
      [&] {
        // The key is given with a space here, while the file spells it with an underscore.
        osdprobe::conf::read_ceph_option(path, "global", "cluster addr", value, sizeof value);
      },
      20000);
  std::printf("ceph.conf of %zu bytes, 200 lines; cluster_addr on line 121\n", text.size());
  std::printf("%-44s %10.0f ns/lookup  (reading the file: %.0f ns)\n", "GetProfileString",
              lookup_ns, floor_ns);
  std::printf("%-44s %10.0f ns/lookup\n", "read_ceph_option", ceph_ns);
  unlink(path);
  return 0;
}
