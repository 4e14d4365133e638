/*
 * Replaces the global allocation operators so each plain, array and nothrow new adds one to
 * qeltest::heapAllocations before taking memory from malloc, and each delete form hands it to
 * free. Under AddressSanitizer none of this is compiled and kCountsAllocations is false, so a test
 * checks that flag before asserting a zero count.
 */
#include "alloc_counter.h"

#include <cstdlib>
#include <new>

namespace qeltest {
std::atomic<long> heapAllocations{0};
#if defined(__SANITIZE_ADDRESS__)
const bool kCountsAllocations = false;
#else
const bool kCountsAllocations = true;
#endif
} // namespace qeltest

#if !defined(__SANITIZE_ADDRESS__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
  ++qeltest::heapAllocations;
  // A zero-byte request asks malloc for one byte, so a successful new never returns null.
  if (void* p = std::malloc(size ? size : 1))
    return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  ++qeltest::heapAllocations;
  return std::malloc(size ? size : 1);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  ++qeltest::heapAllocations;
  return std::malloc(size ? size : 1);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
#pragma GCC diagnostic pop
#endif
