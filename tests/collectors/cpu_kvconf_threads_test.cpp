// SPDX-License-Identifier: MIT
// Samples, rates and profile lookups keep no shared state: many threads at once see what one
// thread sees.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "osdprobe.h"
#include "temp_file.h"

namespace {

TEST(Threads, SamplesAndLookupsRunAtOnce) {
  osdprobe::test::TempFile conf("[global]\n cluster_addr = 10.1.0.21\n[osd]\n cluster_addr = x\n");
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      cpu_info a{}, b{};
      for (int i = 0; i < 200; ++i) {
        if (get_current_cpu_info(i % 2 ? &a : &b) != OSDPROBE_OK) ++failures;
        char value[256] = "";
        if (GetProfileString(conf.path(), "global", "cluster_addr", value) != OSDPROBE_OK ||
            std::strcmp(value, "10.1.0.21") != 0)
          ++failures;
        char out[16];
        if (std::strcmp(a_trim(out, "  x  "), "x") != 0) ++failures;
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
}

}  // namespace
