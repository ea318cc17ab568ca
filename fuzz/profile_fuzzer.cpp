// SPDX-License-Identifier: MIT
// The profile lookups and trims on arbitrary input. The first two lines of an input are the
// section and the key; the rest is the profile.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "conf/ceph_option.h"
#include "memfd_input.h"
#include "osdprobe.h"

namespace {

// Splits off one line (without its newline) from the front of [p, end).
std::string take_line(const uint8_t*& p, const uint8_t* end) {
  const uint8_t* nl =
      static_cast<const uint8_t*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
  const uint8_t* stop = nl != nullptr ? nl : end;
  std::string line(reinterpret_cast<const char*>(p), static_cast<size_t>(stop - p));
  p = nl != nullptr ? nl + 1 : end;
  return line.substr(0, std::strlen(line.c_str()));  // a name is a C string
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const uint8_t* p = data;
  const uint8_t* const end = data + size;
  const std::string section = take_line(p, end);
  const std::string key = take_line(p, end);
  const MemfdInput profile(p, static_cast<size_t>(end - p));
  if (profile.fd() < 0) return 0;

  // Exactly the room the caller of GetProfileString is asked for, so ASan sees any overrun.
  std::vector<char> value(255, '\0');
  if (GetProfileString(profile.path().c_str(), section.c_str(), key.c_str(), value.data()) == 0 &&
      std::strlen(value.data()) > 254)
    std::abort();

  profile.rewind();
  std::vector<char> option(32, '#');
  const int rc = osdprobe::conf::read_ceph_option_fd(profile.fd(), section.c_str(), key.c_str(),
                                                     option.data(), option.size());
  if (rc != OSDPROBE_OK && rc != OSDPROBE_ENOTFOUND && rc != OSDPROBE_EINVAL) std::abort();
  if (rc == OSDPROBE_OK && std::memchr(option.data(), '\0', option.size()) == nullptr) std::abort();

  // The trims, on the profile text as one string.
  std::string text(reinterpret_cast<const char*>(p), static_cast<size_t>(end - p));
  std::vector<char> out(text.size() + 1);
  l_trim(out.data(), text.c_str());
  r_trim(out.data(), text.c_str());
  a_trim(out.data(), text.c_str());
  return 0;
}
