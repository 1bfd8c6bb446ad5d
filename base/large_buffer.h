#pragma once
// Memory for buffers of megabytes written from start to end (the blocks a
// transcript is read in, its written turns). Such a buffer is a mapping of its
// own, returned whole when dropped, and asks for huge pages: a fresh small page
// costs a fault at its first write, and on virtual machines those faults, not
// the writing, made up most of the time spent filling tens of megabytes. Buffers
// under a huge page come from the heap.
#include <cstddef>

namespace korvane {

class LargeBuffer {
 public:
  LargeBuffer() = default;
  // Room for at least `capacity` bytes (std::bad_alloc when none is left).
  explicit LargeBuffer(std::size_t capacity);
  LargeBuffer(LargeBuffer&& other) noexcept;
  LargeBuffer& operator=(LargeBuffer&& other) noexcept;
  LargeBuffer(const LargeBuffer&) = delete;
  LargeBuffer& operator=(const LargeBuffer&) = delete;
  ~LargeBuffer();

  char* data() { return data_; }
  const char* data() const { return data_; }
  std::size_t capacity() const { return capacity_; }
  // Makes room for at least `capacity` bytes, keeping the first `keep`.
  void grow(std::size_t capacity, std::size_t keep);

 private:
  char* data_ = nullptr;
  std::size_t capacity_ = 0;
};

// Asks for huge pages over the part of [data, data + size) they can cover, before
// it is first written. A hint: nothing changes where the system offers none.
void advise_huge_pages(void* data, std::size_t size);

// Fixes the allocator's thresholds (once per process; the program does it at
// start). By default each freed large buffer raises them, after which buffers of
// that size (parser tapes, lists of prepared lines, large answers) stay in the
// heaps of the threads' arenas, whose free tops `malloc_trim` never returns: each
// transcript opened or large answer sent left a few more megabytes resident.
// Fixed thresholds give buffers of a megabyte and more their own mappings and let
// each arena shrink its top as soon as it is freed.
void fix_allocator_thresholds();

}  // namespace korvane
