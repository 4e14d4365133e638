// Counts every heap allocation of the test program, so a test can prove that
// a frame allocates nothing. AddressSanitizer replaces the allocation
// operators itself; under it nothing is counted and kCountsAllocations is false.
#pragma once

#include <atomic>

namespace qeltest {
extern std::atomic<long> heapAllocations;
extern const bool kCountsAllocations;
} // namespace qeltest
