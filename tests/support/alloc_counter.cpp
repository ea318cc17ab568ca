// SPDX-License-Identifier: MIT
#include "alloc_counter.h"

#include <atomic>
#include <cerrno>
#include <cstddef>

namespace osdprobe::test {
namespace {

// Counts allocation calls on all threads in one process-wide counter, which a flag switches on and
// off. Under ASan or TSan the counting hangs on the sanitizer's malloc hook; otherwise the malloc
// family is defined here, and each function counts its call and forwards to glibc. Starting again
// resets the count, so measurements cannot be nested or overlap.
std::atomic<bool> g_counting{false};
std::atomic<long> g_allocations{0};

// Runs inside malloc, so it must not allocate itself. Relaxed order is enough because the counter
// guards no other data.
void count_one() {
  if (g_counting.load(std::memory_order_relaxed))
    g_allocations.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace
}  // namespace osdprobe::test

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define OSDPROBE_SANITIZER_ALLOCATOR 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
// Clang reports its sanitizers through __has_feature, GCC through the macros tested above.
#define OSDPROBE_SANITIZER_ALLOCATOR 1
#endif
#endif

#ifdef OSDPROBE_SANITIZER_ALLOCATOR
// From the sanitizers' allocator interface (not every compiler ships its header).
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*,
                                                                             size_t),
                                                         void (*free_hook)(const volatile void*));

namespace {
void on_malloc(const volatile void*, size_t) { osdprobe::test::count_one(); }
// Frees are not counted; the hooks are installed as a pair.
void on_free(const volatile void*) {}
}  // namespace

namespace osdprobe::test {
void start_counting_allocations() {
  // A static, so the hooks are installed once, however often counting starts.
  static const bool installed = __sanitizer_install_malloc_and_free_hooks(on_malloc, on_free) != 0;
  (void)installed;
  g_allocations = 0;
  g_counting = true;
}
}  // namespace osdprobe::test

#else
// glibc's own entry points, which the definitions below forward to.
extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
void __libc_free(void*);

void* malloc(size_t n) noexcept {
  osdprobe::test::count_one();
  return __libc_malloc(n);
}
void* calloc(size_t n, size_t size) noexcept {
  osdprobe::test::count_one();
  return __libc_calloc(n, size);
}
// Counts one per call, even if the block shrinks or grows in place.
void* realloc(void* p, size_t n) noexcept {
  osdprobe::test::count_one();
  return __libc_realloc(p, n);
}
void* memalign(size_t alignment, size_t n) noexcept {
  osdprobe::test::count_one();
  return __libc_memalign(alignment, n);
}
void* aligned_alloc(size_t alignment, size_t n) noexcept {
  osdprobe::test::count_one();
  return __libc_memalign(alignment, n);
}
int posix_memalign(void** out, size_t alignment, size_t n) noexcept {
  osdprobe::test::count_one();
  // Rejects alignments that are not powers of two: 24 & 23 is 16, but 16 & 15 is 0. The refused
  // call has already been counted.
  if (alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0) return EINVAL;
  void* p = __libc_memalign(alignment, n);
  if (p == nullptr) return ENOMEM;
  *out = p;
  return 0;
}
// Has to be replaced along with malloc, so that blocks return to the allocator they came from.
void free(void* p) noexcept { __libc_free(p); }
}

namespace osdprobe::test {
void start_counting_allocations() {
  g_allocations = 0;
  g_counting = true;
}
}  // namespace osdprobe::test
#endif

namespace osdprobe::test {
long stop_counting_allocations() {
  g_counting = false;
  return g_allocations.load();
}
}  // namespace osdprobe::test
