#pragma once

#include <cstddef>
#include <string>

namespace tonvel::test {

/// Counts the heap allocations and frees of the threads of one name (as /proc shows it) while
/// it lives: with a sanitizer through its allocator's hooks, without one by taking the place of
/// the C library's malloc and free in the test program. One at a time.
///
/// A thread may allocate as it idles, on every turn, in a library it runs (FluidSynth 2.3 as
/// Debian builds it enters an OpenMP region for each block it renders, and the OpenMP library
/// takes and gives back its team's record each time): the sizes it takes until learned() are
/// its steady ones, and only the others count from then on.
class HeapWatch {
  public:
    explicit HeapWatch(const std::string& threadName);
    ~HeapWatch();
    HeapWatch(const HeapWatch&) = delete;
    HeapWatch& operator=(const HeapWatch&) = delete;

    /// What the thread took so far is its steady work; the counts start from here.
    void learned();
    /// The sizes learned as steady.
    std::size_t steadySizes() const;

    std::size_t allocations() const;
    std::size_t frees() const;
    /// Allocations of all the other threads: that the watch sees the heap at all.
    std::size_t allocationsOfOthers() const;
};

}  // namespace tonvel::test
