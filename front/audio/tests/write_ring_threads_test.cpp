#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "front/audio/write_ring.h"

namespace front::audio {
namespace {

// The show's thread writes as fast as it can while a renderer takes the
// writes on a thread of its own: each write taken comes out once, whole and
// in order, and the rest were counted as dropped.
TEST(WriteRingThreads, EveryWriteTakenArrivesOnceWholeAndInOrder) {
  constexpr std::size_t kWrites = 200'000;
  WriteRing ring;
  std::atomic<bool> done{false};
  std::vector<pc::PortWrite> taken;
  taken.reserve(kWrites);
  std::thread renderer([&] {
    while (true) {
      const bool last = done.load(std::memory_order_acquire);
      while (const auto w = ring.peek()) {
        taken.push_back(*w);
        ring.pop();
      }
      if (last) break;
      std::this_thread::yield();
    }
  });
  std::uint64_t accepted = 0;
  for (std::size_t k = 0; k < kWrites; ++k) {
    const auto port = static_cast<std::uint16_t>(0x42 + k % 2);
    if (ring.push({static_cast<pc::Clocks>(k), port, static_cast<std::uint8_t>(k * 7)})) {
      ++accepted;
    }
  }
  done.store(true, std::memory_order_release);
  renderer.join();
  ASSERT_EQ(taken.size(), accepted);
  EXPECT_EQ(ring.dropped(), kWrites - accepted);
  for (std::size_t n = 0; n < taken.size(); ++n) {
    const auto k = static_cast<std::size_t>(taken[n].at);
    if (n > 0) {
      ASSERT_GT(taken[n].at, taken[n - 1].at) << n;
    }
    ASSERT_EQ(taken[n].port, 0x42 + k % 2) << n;
    ASSERT_EQ(taken[n].value, static_cast<std::uint8_t>(k * 7)) << n;
  }
}

}  // namespace
}  // namespace front::audio
