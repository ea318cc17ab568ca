/* SPDX-License-Identifier: MIT */
// A file with given contents under /tmp, removed when the object goes away.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <string_view>

namespace osdprobe::test {

class TempFile {
 public:
  explicit TempFile(std::string_view content) {
    char path[] = "/tmp/osdprobe_test_XXXXXX";
    const int fd = mkstemp(path);
    EXPECT_GE(fd, 0) << "mkstemp";
    if (fd < 0) return;
    path_ = path;
    EXPECT_EQ(write(fd, content.data(), content.size()), static_cast<ssize_t>(content.size()));
    close(fd);
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  ~TempFile() {
    if (!path_.empty()) unlink(path_.c_str());
  }
  const char* path() const { return path_.c_str(); }

 private:
  std::string path_;
};

}  // namespace osdprobe::test
