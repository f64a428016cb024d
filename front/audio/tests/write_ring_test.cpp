#include "front/audio/write_ring.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace front::audio {
namespace {

pc::PortWrite numbered(std::size_t k) {
  return {static_cast<pc::Clocks>(k), 0x42, static_cast<std::uint8_t>(k)};
}

TEST(WriteRing, AFullRingDropsAndCountsTheWritesAndKeepsTheOlderOnes) {
  WriteRing ring;
  EXPECT_TRUE(ring.empty());
  EXPECT_FALSE(ring.peek());
  for (std::size_t k = 0; k < WriteRing::kSize; ++k) ASSERT_TRUE(ring.push(numbered(k)));
  for (std::size_t k = 0; k < 100; ++k) EXPECT_FALSE(ring.push(numbered(99'999)));
  EXPECT_EQ(ring.dropped(), 100u);
  // Every write that was taken comes out once, oldest first; taking one
  // makes room for one more, which comes out after the rest.
  ASSERT_EQ(ring.peek(), numbered(0));
  ring.pop();
  EXPECT_TRUE(ring.push(numbered(WriteRing::kSize)));
  EXPECT_FALSE(ring.push(numbered(99'999)));
  for (std::size_t k = 1; k <= WriteRing::kSize; ++k) {
    ASSERT_EQ(ring.peek(), numbered(k)) << k;
    ring.pop();
  }
  EXPECT_TRUE(ring.empty());
  EXPECT_EQ(ring.dropped(), 101u);
}

}  // namespace
}  // namespace front::audio
