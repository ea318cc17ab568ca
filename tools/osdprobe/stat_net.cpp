// SPDX-License-Identifier: MIT
// The usage of the cluster network card between the last two samples, with the card(s) it was
// measured on; with --net also every interface's packet and byte rates, as sar -n DEV lists
// them.
#include <cstdio>
#include <cstring>
#include <string>

#include "osdprobe.h"
#include "stat_source.h"

namespace osdprobe::tool {
namespace {

// Reports the usage of the cluster network card, and on request the rates of the sampled
// interfaces, from the change between two samples. For the card, compute() looks up the configured
// interface and its devices, then has the library calculate the rate; both appenders format the
// Figure it returns, printing either the rate or a reason. The rates take a separate path:
// for_each_interface pairs the records of both samples by name and hands seven values to a
// callback, which writes a table row or a JSON object. That path needs comparable() to be true
// first.
void append_json_string(std::string& out, const char* text) {
  out += '"';
  for (const char* p = text; *p != '\0'; ++p) {
    // Without the cast, bytes from 0x80 up would be negative where char is signed, and would pass
    // the control character test below.
    const unsigned char c = static_cast<unsigned char>(*p);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += *p;
    } else if (c < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out += *p;
    }
  }
  out += '"';
}

// A name field of a record, which need not be terminated.
std::string name_of(const char (&field)[16]) {
  return std::string(field, strnlen(field, sizeof field));
}

// The result of one compute() call. An empty reason means that rate and the device names are
// valid; the names can also be filled in when there is a reason, since some reasons quote them.
struct Figure {
  int rc = OSDPROBE_OK;
  double rate = 0.0;
  std::string reason;  // why there is no figure, when rc is not 0 or no card was measured
  char ifname[16] = {}, dev1[16] = {}, dev2[16] = {};

  // "bond0 -> ens1f0, ens1f1"
  std::string devices() const {
    std::string out = name_of(ifname);
    out += " -> ";
    out += name_of(dev1);
    if (dev2[0] != '\0') out += ", " + name_of(dev2);
    return out;
  }
};

class NetStatSource : public StatSource {
 public:
  explicit NetStatSource(const StatOptions& options) : per_interface_(options.per_interface) {}

  void sample() override { samples_.take(); }

  void append_text(std::string& line) override {
    const Figure f = compute();
    line += " net ";
    // The test is on reason and not on rc, because a lookup that succeeds but matches no interface
    // leaves rc at OSDPROBE_OK with no rate to show.
    if (f.reason.empty()) {
      append_percent(line, f.rate);
      line += "% (" + f.devices() + ")";
    } else {
      line += "- (" + f.reason + ")";
    }
  }

  void append_json(std::string& object) override {
    const Figure f = compute();
    object += ",\"cluster_nic_percent\":";
    if (f.reason.empty()) {
      append_percent(object, f.rate);
      object += ",\"cluster_interface\":";
      append_json_string(object, name_of(f.ifname).c_str());
      object += ",\"cluster_devices\":[";
      append_json_string(object, name_of(f.dev1).c_str());
      if (f.dev2[0] != '\0') {
        object += ',';
        append_json_string(object, name_of(f.dev2).c_str());
      }
      object += ']';
    } else {
      object += "null,\"cluster_nic_error\":";
      append_json_string(object, osdprobe_result_name(f.rc));
      object += ",\"cluster_nic_reason\":";
      append_json_string(object, f.reason.c_str());
    }
    if (per_interface_) append_interfaces_json(object);
  }

  void print_details(FILE* out) override {
    // Without two samples that advance in time there are no rates, so even the heading is left
    // out.
    if (!per_interface_ || !comparable()) return;
    std::fprintf(out, "  %-15s %10s %10s %10s %10s %10s %10s %10s\n", "IFACE", "rxpck/s", "txpck/s",
                 "rxkB/s", "txkB/s", "rxcmp/s", "txcmp/s", "rxmcst/s");
    for_each_interface([&](const char* name, const double(&r)[kColumns]) {
      std::string row;
      for (double v : r) {
        std::string cell;
        append_percent(cell, v);  // two decimals, as sar prints
        char buf[32];
        std::snprintf(buf, sizeof buf, " %10s", cell.c_str());
        row += buf;
      }
      std::fprintf(out, "  %-15s%s\n", name, row.c_str());
    });
  }

 private:
  // The order of the columns is shared by the table heading, kJsonColumns and the array r in
  // for_each_interface; change all of them together.
  static constexpr int kColumns = 7;
  static constexpr const char* kJsonColumns[kColumns] = {"rxpck_s", "txpck_s", "rxkB_s",  "txkB_s",
                                                         "rxcmp_s", "txcmp_s", "rxmcst_s"};

  // Guards for_each_interface, which divides by the time between the samples. Equal timestamps
  // would make that zero.
  bool comparable() const {
    return samples_.have_earlier && samples_.have_later &&
           samples_.later.timestamp_ms > samples_.earlier.timestamp_ms;
  }

  // Checks run from the most basic cause to the most specific, and the first that applies sets the
  // reason and returns. The sample itself comes first, then the configuration and the interface
  // lookup, then the need for an earlier sample, and last the calculation.
  Figure compute() const {
    Figure f;
    if (!samples_.have_later) {
      f.rc = samples_.sampled;
      f.reason = "/proc/net/dev cannot be read";
      return f;
    }
    f.rc = get_cluster_network_devices(f.ifname, f.dev1, f.dev2);
    if (f.rc == OSDPROBE_ENOCLUSTERADDR) {
      f.reason =
          "no cluster_addr, cluster_network or public_network in [global] of /etc/ceph/ceph.conf";
      return f;
    }
    if (f.rc != OSDPROBE_OK) {
      f.reason = std::string("interfaces cannot be listed: ") + osdprobe_result_text(f.rc);
      return f;
    }
    // The lookup can succeed with an empty name, so rc alone does not show that a card was found.
    if (f.ifname[0] == '\0') {
      f.reason = "no local interface holds the configured cluster address or network";
      return f;
    }
    // Placed after the configuration checks, so a missing cluster address is reported on the first
    // sample already and not hidden behind "first sample".
    if (!samples_.have_earlier) {
      f.rc = OSDPROBE_EINVAL;
      f.reason = "first sample";
      return f;
    }
    f.rc = calc_network_card_usage_rate(&samples_.earlier, &samples_.later, &f.rate);
    switch (f.rc) {
      case OSDPROBE_OK:
        break;
      case OSDPROBE_EIFQUERY:
        f.reason =
            "no link speed for " + f.devices() + " (no driver settings, or speed 0 or unknown)";
        break;
      case OSDPROBE_ENOTFOUND:
        f.reason =
            f.devices() +
            ": a card is not among the first 10 lines of /proc/net/dev, or its counters went back";
        break;
      case OSDPROBE_EINVAL:
        f.reason = "the samples do not advance in time";
        break;
      default:
        f.reason = osdprobe_result_text(f.rc);
    }
    return f;
  }

  // Calls fn(name, rates) for every interface in both samples, in the later sample's order.
  template <typename Fn>
  void for_each_interface(Fn&& fn) const {
    // Timestamps are in milliseconds: 5000 and 7000 give 2.0 seconds. The caller must have checked
    // comparable().
    const double seconds =
        static_cast<double>(samples_.later.timestamp_ms - samples_.earlier.timestamp_ms) / 1000.0;
    // Both loops stop at ten records even if count is larger.
    for (uint32_t i = 0; i < samples_.later.count && i < 10; ++i) {
      const network_card_stat& b = samples_.later.cards[i];
      const network_card_stat* a = nullptr;
      for (uint32_t j = 0; j < samples_.earlier.count && j < 10; ++j)
        if (std::strncmp(samples_.earlier.cards[j].name, b.name, sizeof b.name) == 0)
          a = &samples_.earlier.cards[j];
      // An interface that appeared after the earlier sample has no starting counters, so it is
      // skipped instead of being shown with a false rate.
      if (a == nullptr) continue;
      // Divides the change by the unit and then by the seconds. With rx_bytes going from 1048576
      // to 3145728 in 2 seconds, 2097152 / 1024 / 2 gives 1024 rxkB/s. Packet counts use a unit of
      // 1.
      auto per_s = [&](int64_t before, int64_t after, double unit) {
        return static_cast<double>(after - before) / unit / seconds;
      };
      const double r[kColumns] = {
          per_s(a->rx_packets, b.rx_packets, 1),       per_s(a->tx_packets, b.tx_packets, 1),
          per_s(a->rx_bytes, b.rx_bytes, 1024),        per_s(a->tx_bytes, b.tx_bytes, 1024),
          per_s(a->rx_compressed, b.rx_compressed, 1), per_s(a->tx_compressed, b.tx_compressed, 1),
          per_s(a->rx_multicast, b.rx_multicast, 1)};
      // The name points into a temporary string that ends with this statement, so fn must not keep
      // the pointer.
      fn(name_of(b.name).c_str(), r);
    }
  }

  void append_interfaces_json(std::string& object) const {
    object += ",\"interfaces\":[";
    bool first = true;
    // When the samples cannot be compared, the result is an empty interfaces array, not a missing
    // member.
    if (comparable()) {
      for_each_interface([&](const char* name, const double(&r)[kColumns]) {
        object += first ? "{\"name\":" : ",{\"name\":";
        first = false;
        append_json_string(object, name);
        for (int c = 0; c < kColumns; ++c) {
          object += ",\"";
          object += kJsonColumns[c];
          object += "\":";
          append_percent(object, r[c]);
        }
        object += '}';
      });
    }
    object += ']';
  }

  bool per_interface_;
  SamplePair<network_card_info, get_current_network_card_info> samples_;
};

}  // namespace

std::unique_ptr<StatSource> make_net_stat_source(const StatOptions& options) {
  return std::make_unique<NetStatSource>(options);
}

}  // namespace osdprobe::tool
