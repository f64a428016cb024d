// The speaker's port writes on their way from the show's thread to the
// renderer: a lock-free ring with one producer and one consumer.
//
// The producer is the show's thread (one thread at a time); the consumer is
// whichever thread renders at the moment (the audio device's callback while
// the device is open, the device thread while it is closed; the device's
// opening and closing hand it over). A full ring drops the write and counts
// it: the show's thread never waits for the sound.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "platform/pc.h"

namespace front::audio {

class WriteRing {
 public:
  // Some 1.5 s of the densest tone changes the show makes (three writes
  // per change, one change per timer tick of 2048).
  static constexpr std::size_t kSize = 4096;

  // The producer's. False, and counted, when the ring is full.
  bool push(const pc::PortWrite& w) {
    const std::size_t head = head_.load(std::memory_order_relaxed);
    if (head - tail_.load(std::memory_order_acquire) >= kSize) {
      dropped_.fetch_add(1, std::memory_order_relaxed);
      return false;
    }
    slots_[head % kSize] = w;
    // seq_cst: a consumer that is told to look (see AudioDevice::wake) after
    // this sees the write.
    head_.store(head + 1, std::memory_order_seq_cst);
    return true;
  }

  // The consumer's: the oldest write, left in the ring.
  std::optional<pc::PortWrite> peek() const {
    const std::size_t tail = tail_.load(std::memory_order_relaxed);
    if (tail == head_.load(std::memory_order_acquire)) return std::nullopt;
    return slots_[tail % kSize];
  }
  // The consumer's: drops the oldest write (there must be one).
  void pop() { tail_.store(tail_.load(std::memory_order_relaxed) + 1, std::memory_order_release); }

  // Any thread; a snapshot.
  bool empty() const {
    return head_.load(std::memory_order_seq_cst) == tail_.load(std::memory_order_acquire);
  }
  std::uint64_t dropped() const { return dropped_.load(std::memory_order_relaxed); }

 private:
  std::array<pc::PortWrite, kSize> slots_{};
  std::atomic<std::size_t> head_{0};  // the producer's: next slot to fill
  std::atomic<std::size_t> tail_{0};  // the consumer's: next slot to take
  std::atomic<std::uint64_t> dropped_{0};
};

}  // namespace front::audio
