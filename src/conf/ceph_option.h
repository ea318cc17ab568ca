/* SPDX-License-Identifier: MIT */
// Reads options of a Ceph configuration file with Ceph's own rules. Sections as Ceph merges
// them: every section with the name counts, the lines before the first header belong to
// "global", and the last value of an option in the file wins. Option lines:
//  - the key is everything before the first '=', without surrounding blanks, and a run of blanks
//    inside it stands for one '_' ("cluster addr" is "cluster_addr"; "cluster-addr" is not);
//  - the value is the text after the '=' without surrounding blanks, up to a '#' or ';'
//    comment; a value in double or single quotes is the text between them, comment characters
//    included.
#pragma once

#include <cstddef>

#include "osdprobe.h"

namespace osdprobe::conf {

struct CephOption {
  const char* name;
  char* value;  // room for value_size bytes
  std::size_t value_size;
  // Filled in: OSDPROBE_OK when `value` holds the option's last value (it may be empty),
  // OSDPROBE_ENOTFOUND when the option is absent, OSDPROBE_EINVAL when its last value and a NUL
  // do not fit (`value` is then no value of the option: it holds an earlier value or what the
  // caller left there).
  int result = OSDPROBE_ENOTFOUND;
};

// Reads every one of `options` from `section` of the file at `path` in one pass. Returns
// OSDPROBE_OK; OSDPROBE_ENOTFOUND when the file cannot be read (each result OSDPROBE_ENOTFOUND);
// OSDPROBE_EINVAL when an argument is null or a value room is empty.
int read_ceph_options(const char* path, const char* section, CephOption* options,
                      std::size_t count) noexcept;
int read_ceph_options_fd(int fd, const char* section, CephOption* options,
                         std::size_t count) noexcept;

// One option: stores the value of `option` in `section` of the file at `path` in `out`. Returns
// OSDPROBE_OK (the value may be empty); OSDPROBE_ENOTFOUND when the file cannot be read or the
// option is absent; OSDPROBE_EINVAL when an argument is null or the last value and its NUL do
// not fit in `out_size` bytes.
int read_ceph_option(const char* path, const char* section, const char* option, char* out,
                     std::size_t out_size) noexcept;
// The same on a file already open, for the tests and the fuzzer.
int read_ceph_option_fd(int fd, const char* section, const char* option, char* out,
                        std::size_t out_size) noexcept;

}  // namespace osdprobe::conf
