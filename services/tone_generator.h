// Speaker tones, played from the timer interrupt while the caller goes on.
//
// playTone puts a tone into a small queue and returns; tonePlayerTick, hooked
// to the timer interrupt with the system timer running 32 times faster than
// normal (one PlayerPeriod, 2048 timer clocks, per interrupt), takes the
// tones one after another and sounds each on timer channel 2. Before it
// queues a tone, playTone waits until the tone before it is nearly over, so
// the caller runs about one tone ahead of what is heard and the tones follow
// each other without gaps.
//
// The two contexts share the ring, its counters and the player's state; the
// caller touches them only with the timer interrupt held off, the player only
// inside the interrupt. Both run on the machine's own thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "common/real.h"
#include "platform/pc.h"

namespace services {

// One record of the tone queue, 5 bytes in the ring: kind, then length and
// divisor, each low byte first.
struct ToneEntry {
  static constexpr std::size_t kBytes = 5;
  static constexpr std::uint8_t kTone = 1;  // kind 0 is a pause of a note string

  std::uint8_t kind = kTone;
  std::uint16_t length = 0;   // PlayerPeriods the tone lasts, 1 to 65535
  std::uint16_t divisor = 0;  // timer channel 2 count: 1193180 / divisor Hz
};

class ToneGenerator {
 public:
  static constexpr std::size_t kBlockBytes = 256;  // the memory block obtained at start-up
  static constexpr std::size_t kRingBytes = 192;   // the ring at the start of the block
  // An entry is appended only while at most this many ring bytes are in use.
  static constexpr std::size_t kMostBytesBeforeAppend = kRingBytes - ToneEntry::kBytes;

  explicit ToneGenerator(pc::Pc& pc);
  // Unhooks the player if it still runs, so that no timer interrupt reaches a
  // generator that is gone. The frame ends with closeToneGenerator instead.
  ~ToneGenerator();
  ToneGenerator(const ToneGenerator&) = delete;
  ToneGenerator& operator=(const ToneGenerator&) = delete;

  // Start-up: obtains the queue's memory block from DOS; error 7 ("Out of
  // memory") when none is left.
  void openToneGenerator();
  // Silences the speaker at once, empties the queue and puts the timer rate
  // and the timer vector back to normal. Always runs in full. Vector F0h
  // must hold the timer handler from before the start.
  void stopTones();
  // Shutdown: stopTones, then gives the block back.
  void closeToneGenerator();

  // Queues a tone of `frequency` Hz (37 to 32767; 0 is an inaudible pause)
  // lasting `duration` nominal ClockTicks (one unit sounds 33 PlayerPeriods).
  // A duration of zero stops all sound. May wait for the tone before it,
  // never for its own. Errors: 5 for a negative duration, one that rounds
  // above 65535, or a refused frequency (1 to 36, negative) of a tone that
  // gets as far as the queue; 6 for a duration of 2^31 or more or a NaN.
  void playTone(std::int16_t frequency, common::Single duration);

  // The player's state, for the show's tests.
  std::uint16_t tonesWaiting() const { return tonesWaiting_; }
  std::uint16_t periodsLeft() const { return periodsLeft_; }
  bool playerRunning() const { return playerRunning_; }
  std::uint8_t chainPhase() const { return chainPhase_; }

 private:
  // The timer channel 2 count of a frequency, or nothing when it is refused.
  static std::optional<std::uint16_t> divisorFor(std::int16_t frequency);

  // Installs the player on the timer interrupt unless it runs already.
  void startTonePlayer();
  // The timer interrupt routine while the player runs.
  static void tonePlayerTick(void* context);
  void tick();

  // stopTones with IRQ0 masked and interrupts off, as playTone and the
  // player run it.
  void stopTonesHeld();
  void stopTonesBody();
  // The append of one tone; false when the ring has no room.
  bool appendTone(std::uint16_t length, std::int16_t frequency);

  // An entry goes into the ring byte by byte and may straddle its end.
  void pushEntry(const ToneEntry& entry);
  ToneEntry popEntry();
  void pushByte(std::uint8_t value);
  std::uint8_t popByte();

  pc::Pc& pc_;
  std::uint8_t* block_ = nullptr;

  // The ring's counters: touched with the timer interrupt held off, or by
  // the player inside the interrupt.
  std::size_t ringBytesUsed_ = 0;
  std::size_t ringRead_ = 0;
  std::size_t ringWrite_ = 0;

  std::uint16_t tonesWaiting_ = 0;  // tones queued that have not started
  std::uint16_t periodsLeft_ = 0;   // of the tone now sounding; 0 when none
  bool playerRunning_ = false;      // tonePlayerTick installed, timer fast
  // Counts the fast interrupts in steps of 8 so that every 32nd goes on to
  // the saved timer handler. 8 at load and never reset, so the first fast
  // interrupt of the process is passed on. Only the player touches it.
  std::uint8_t chainPhase_ = 8;
};

}  // namespace services
