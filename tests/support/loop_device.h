// A loop device on a file in a sandbox's private tmpfs or overlay. It is marked for detaching
// as soon as it is held open, so the kernel frees it when the sandbox ends, however it ends.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "sandbox.h"

namespace osdprobe::test {

class LoopDevice {
 public:
  explicit LoopDevice(const std::string& backing_file) {
    EXPECT_EQ(shell("truncate -s 64M " + backing_file), 0);
    path_ = shell_output("losetup --find --show " + backing_file);
    fd_ = open(path_.c_str(), O_RDWR | O_DIRECT | O_CLOEXEC);
    EXPECT_GE(fd_, 0) << path_ << ": " << std::strerror(errno);
    EXPECT_EQ(shell("losetup -d " + path_), 0);
  }
  ~LoopDevice() {
    if (fd_ >= 0) close(fd_);
  }
  LoopDevice(const LoopDevice&) = delete;
  LoopDevice& operator=(const LoopDevice&) = delete;

  const std::string& path() const { return path_; }
  std::string name() const { return path_.substr(path_.rfind('/') + 1); }
  int fd() const { return fd_; }

 private:
  std::string path_;
  int fd_ = -1;
};

}  // namespace osdprobe::test
