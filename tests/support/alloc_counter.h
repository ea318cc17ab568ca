/* SPDX-License-Identifier: MIT */
// Counts heap allocations made while a piece of code runs, to show that a call allocates
// nothing. In plain builds malloc and its relatives are interposed in the test executable (and
// so also serve the shared library); under ASan or TSan the sanitizer's allocator hooks count.
// Link the target osdprobe_alloc_counter to use it.
#pragma once

namespace osdprobe::test {

void start_counting_allocations();
// Allocations on any thread since start_counting_allocations().
long stop_counting_allocations();

template <typename Fn>
long allocations_during(Fn&& fn) {
  start_counting_allocations();
  fn();
  return stop_counting_allocations();
}

}  // namespace osdprobe::test
