#include "base/large_buffer.h"

#include <malloc.h>
#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <new>
#include <utility>

namespace korvane {
namespace {

constexpr std::size_t kHugePage = 2 << 20;

std::size_t round_up(std::size_t n, std::size_t to) { return (n + to - 1) / to * to; }

// A mapping of `size` bytes (a multiple of kHugePage) starting on a huge page.
char* map_aligned(std::size_t size) {
  void* got = ::mmap(nullptr, size + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (got == MAP_FAILED) throw std::bad_alloc();
  auto* base = static_cast<char*>(got);
  const auto at = reinterpret_cast<std::uintptr_t>(base);
  const std::size_t head = round_up(at, kHugePage) - at;
  if (head > 0) ::munmap(base, head);
  ::munmap(base + head + size, kHugePage - head);
  return base + head;
}

}  // namespace

void advise_huge_pages(void* data, std::size_t size) {
  const auto at = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t from = round_up(at, kHugePage);
  const std::uintptr_t to = (at + size) / kHugePage * kHugePage;
  if (to > from) ::madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
}

LargeBuffer::LargeBuffer(std::size_t capacity) {
  if (capacity == 0) return;
  if (capacity < kHugePage) {
    // Smaller ones come from the heap, whose pages are mostly in use already.
    data_ = new char[capacity];
    capacity_ = capacity;
    return;
  }
  capacity_ = round_up(capacity, kHugePage);
  data_ = map_aligned(capacity_);
  advise_huge_pages(data_, capacity_);
}

LargeBuffer::LargeBuffer(LargeBuffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), capacity_(std::exchange(other.capacity_, 0)) {}

LargeBuffer& LargeBuffer::operator=(LargeBuffer&& other) noexcept {
  if (this != &other) {
    LargeBuffer gone(std::move(*this));
    data_ = std::exchange(other.data_, nullptr);
    capacity_ = std::exchange(other.capacity_, 0);
  }
  return *this;
}

LargeBuffer::~LargeBuffer() {
  if (!data_) return;
  if (capacity_ < kHugePage) {
    delete[] data_;
  } else {
    ::munmap(data_, capacity_);
  }
}

void LargeBuffer::grow(std::size_t capacity, std::size_t keep) {
  if (capacity <= capacity_) return;
  LargeBuffer bigger(std::max(capacity, 2 * capacity_));
  if (keep > 0) std::memcpy(bigger.data_, data_, std::min(keep, capacity_));
  *this = std::move(bigger);
}

void fix_allocator_thresholds() {
  static std::once_flag once;
  std::call_once(once, [] {
    constexpr int kOwnMappingFrom = 1 << 20;
    constexpr int kTrimFrom = 128 << 10;
    mallopt(M_MMAP_THRESHOLD, kOwnMappingFrom);
    mallopt(M_TRIM_THRESHOLD, kTrimFrom);
  });
}

}  // namespace korvane
