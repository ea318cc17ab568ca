/* SPDX-License-Identifier: MIT */
// Reads one option of a Ceph configuration file with Ceph's own rules for option lines, through
// the same profile scanner as GetProfileString (same section handling, first match wins):
//  - the key is everything before the first '=', without surrounding blanks, and a run of blanks
//    inside it stands for one '_' ("cluster addr" is "cluster_addr"; "cluster-addr" is not);
//  - the value is the text after the '=' without surrounding blanks, up to a '#' or ';'
//    comment; a value in double or single quotes is the text between them, comment characters
//    included.
#pragma once

#include <cstddef>

namespace osdprobe::kvconf {

// Stores the value of `option` in `section` of the file at `path` in `out`. Returns 0 (the
// value may be empty), -1 when the file cannot be read or the option is absent, -2 when an
// argument is null or the value and its NUL do not fit in `out_size` bytes (`out` unchanged).
int read_ceph_option(const char* path, const char* section, const char* option, char* out,
                     std::size_t out_size) noexcept;
// The same on a file already open, for the tests and the fuzzer.
int read_ceph_option_fd(int fd, const char* section, const char* option, char* out,
                        std::size_t out_size) noexcept;

}  // namespace osdprobe::kvconf
