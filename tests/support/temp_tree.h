/* SPDX-License-Identifier: MIT */
// A folder under /tmp laid out by a test (files and links, by path relative to it), removed
// with everything in it when the object goes away. For host trees that only a few lines of a
// test describe, or that are too large to keep as fixtures.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace osdprobe::test {

class TempTree {
 public:
  TempTree() {
    char path[] = "/tmp/osdprobe_tree_XXXXXX";
    EXPECT_NE(mkdtemp(path), nullptr) << "mkdtemp";
    root_ = path;
  }
  TempTree(const TempTree&) = delete;
  TempTree& operator=(const TempTree&) = delete;
  ~TempTree() {
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }

  const std::string& root() const { return root_; }
  void write(const std::string& relative, std::string_view content) const {
    const std::filesystem::path path = root_ + "/" + relative;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
  }
  void link(const std::string& target, const std::string& relative) const {
    const std::filesystem::path path = root_ + "/" + relative;
    std::filesystem::create_directories(path.parent_path());
    std::filesystem::create_symlink(target, path);
  }

 private:
  std::string root_;
};

}  // namespace osdprobe::test
