#include "base/large_buffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>

namespace korvane {
namespace {

// Growing keeps the bytes asked for, from the heap to a mapping of its own and
// on to a larger one; a moved buffer is the same memory.
TEST(LargeBuffer, GrowingKeepsTheBytesAskedFor) {
  LargeBuffer buffer(100);
  ASSERT_GE(buffer.capacity(), 100u);
  std::memcpy(buffer.data(), "first line\n", 11);
  for (const std::size_t size : {std::size_t{3} << 20, std::size_t{9} << 20}) {
    const std::size_t kept = size == (std::size_t{3} << 20) ? 11 : (std::size_t{3} << 20);
    if (kept > 11) std::memset(buffer.data() + 11, 'x', kept - 11);
    buffer.grow(size, kept);
    ASSERT_GE(buffer.capacity(), size);
    EXPECT_EQ(std::string(buffer.data(), 11), "first line\n");
    EXPECT_EQ(buffer.data()[kept - 1], kept > 11 ? 'x' : '\n');
    buffer.data()[buffer.capacity() - 1] = 'z';  // all of it is there to be written
  }
  const char* at = buffer.data();
  LargeBuffer moved(std::move(buffer));
  EXPECT_EQ(moved.data(), at);
  EXPECT_EQ(buffer.data(), nullptr);
  buffer = std::move(moved);
  EXPECT_EQ(std::string(buffer.data(), 11), "first line\n");
  buffer.grow(1, 0);  // smaller: nothing changes
  EXPECT_EQ(buffer.data(), at);
}

}  // namespace
}  // namespace korvane
