/* SPDX-License-Identifier: MIT */
// A path on a Host, built in a buffer on the stack so that sampling allocates nothing.
#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>

#include "common/host.h"

namespace osdprobe {

// Once something does not fit, the path stays invalid; opening or looking up an invalid path
// finds nothing, as for a file that is not there.
class HostPath {
 public:
  static constexpr std::size_t kCapacity = 1024;

  // A host root and what follows it: HostPath(host.proc, "/net/dev").
  HostPath(std::string_view root, std::string_view rest) noexcept { assign(root, rest); }
  // An absolute path as the host itself writes it (a device in /proc/mounts, the target of a
  // link), moved under the root of the folder it lies in; one that lies in none of them stays
  // as it is.
  HostPath(const Host& host, std::string_view absolute) noexcept { locate(host, absolute); }

  void assign(std::string_view root, std::string_view rest) noexcept {
    size_ = 0;
    buf_[0] = '\0';
    ok_ = true;
    append(root);
    append(rest);
  }
  void locate(const Host& host, std::string_view absolute) noexcept {
    const struct {
      std::string_view fixed, root;
    } folders[] = {{"/proc", host.proc},
                   {"/sys", host.sys},
                   {"/dev", host.dev},
                   {"/etc/ceph", host.etc_ceph},
                   {"/var/lib/ceph", host.var_lib_ceph}};
    for (const auto& f : folders) {
      if (!absolute.starts_with(f.fixed)) continue;
      const std::string_view rest = absolute.substr(f.fixed.size());
      if (!rest.empty() && rest.front() != '/') continue;  // "/device" is not in "/dev"
      assign(f.root, rest);
      return;
    }
    assign({}, absolute);
  }
  void append(std::string_view part) noexcept {
    if (!ok_ || part.size() >= kCapacity - size_) {
      ok_ = false;
      return;
    }
    if (part.empty()) return;  // its data() may be null, which memcpy must not get
    std::memcpy(buf_ + size_, part.data(), part.size());
    size_ += part.size();
    buf_[size_] = '\0';
  }
  // Drops everything after the last '/', which stays.
  void to_directory() noexcept {
    while (size_ > 0 && buf_[size_ - 1] != '/') --size_;
    buf_[size_] = '\0';
  }

  bool ok() const noexcept { return ok_; }
  // The empty string when the path is invalid, which no open() or readlink() finds.
  const char* c_str() const noexcept { return ok_ ? buf_ : ""; }
  std::string_view view() const noexcept { return {buf_, size_}; }

 private:
  char buf_[kCapacity];
  std::size_t size_ = 0;
  bool ok_ = true;
};

}  // namespace osdprobe
