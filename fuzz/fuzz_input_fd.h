/* SPDX-License-Identifier: MIT */
// A fuzz input as a file descriptor, so a target drives the same fd-based reader as procfs does.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "common/unique_fd.h"

inline osdprobe::UniqueFd fuzz_input_fd(const uint8_t* data, size_t size) {
  osdprobe::UniqueFd fd(memfd_create("fuzz-input", MFD_CLOEXEC));
  if (!fd) std::abort();
  for (size_t done = 0; done < size;) {
    const ssize_t n = write(fd.get(), data + done, size - done);
    if (n <= 0) std::abort();
    done += static_cast<size_t>(n);
  }
  lseek(fd.get(), 0, SEEK_SET);
  return fd;
}
