#include "services/tone_generator.h"

#include <cmath>

#include "common/bit_cast.h"
#include "common/run_error.h"

namespace services {

namespace {

using common::ErrorCode;
using common::RunError;

constexpr std::uint8_t kIrq0MaskBit = 0x01;         // port 21h bit 0
constexpr std::uint8_t kEndOfInterrupt = 0x20;      // written to port 20h
constexpr std::uint8_t kSpeakerBits = 0x03;         // port 61h: channel 2 gate, speaker data
constexpr std::uint8_t kChannel2SquareWave = 0xB6;  // channel 2, low then high byte, mode 3, binary
constexpr std::uint8_t kChainStep = 8;  // chainPhase wraps to 0 every 256 / 8 = 32 interrupts

// The fast timer count, 2048 = 08h:00h, and the normal one, 65536 = 00h:00h.
constexpr std::uint8_t kFastCountHigh = 0x08;
constexpr std::uint8_t kNormalCountHigh = 0x00;

// divisorFor(0): 1193180 / 65535 = 18, about 66288 Hz, which nobody hears.
constexpr std::uint16_t kPauseDivisor = static_cast<std::uint16_t>(pc::kTimerInputHz / 65535);
constexpr std::int16_t kLowestFrequency = 37;  // 1 to 36 and negative frequencies are refused

constexpr std::uint32_t kLongestTone = 65535;  // PlayerPeriods, also the cap of c

// Holds the timer interrupt off: IRQ0 masked at the interrupt controller and
// the interrupt flag clear, then the mask bit cleared and the flag put back
// as it was, also when an error leaves the scope.
class TimerInterruptHold {
 public:
  explicit TimerInterruptHold(pc::Cpu& cpu) : cpu_(cpu), wasEnabled_(cpu.interruptsEnabled()) {
    cpu_.out(pc::port::kPicMask,
             static_cast<std::uint8_t>(cpu_.in(pc::port::kPicMask) | kIrq0MaskBit));
    cpu_.disableInterrupts();
  }
  ~TimerInterruptHold() {
    cpu_.out(pc::port::kPicMask,
             static_cast<std::uint8_t>(cpu_.in(pc::port::kPicMask) & ~kIrq0MaskBit));
    if (wasEnabled_) cpu_.enableInterrupts();
  }
  TimerInterruptHold(const TimerInterruptHold&) = delete;
  TimerInterruptHold& operator=(const TimerInterruptHold&) = delete;

 private:
  pc::Cpu& cpu_;
  bool wasEnabled_;
};

// The interrupt flag alone held clear, and put back as it was.
class InterruptsOff {
 public:
  explicit InterruptsOff(pc::Cpu& cpu) : cpu_(cpu), wasEnabled_(cpu.interruptsEnabled()) {
    cpu_.disableInterrupts();
  }
  ~InterruptsOff() {
    if (wasEnabled_) cpu_.enableInterrupts();
  }
  InterruptsOff(const InterruptsOff&) = delete;
  InterruptsOff& operator=(const InterruptsOff&) = delete;

 private:
  pc::Cpu& cpu_;
  bool wasEnabled_;
};

std::uint8_t lowByte(std::uint16_t value) {
  return static_cast<std::uint8_t>(value & 0xFF);
}
std::uint8_t highByte(std::uint16_t value) {
  return static_cast<std::uint8_t>(value >> 8);
}

}  // namespace

ToneGenerator::ToneGenerator(pc::Pc& pc) : pc_(pc) {}

ToneGenerator::~ToneGenerator() {
  if (playerRunning_) stopTones();
}

// --- Start-up and shutdown ----------------------------------------------------

void ToneGenerator::openToneGenerator() {
  if (block_ != nullptr) return;
  block_ = pc_.dos.allocate(kBlockBytes);
  if (block_ == nullptr) throw RunError(ErrorCode::kOutOfMemory);
}

void ToneGenerator::closeToneGenerator() {
  stopTones();
  if (block_ != nullptr) {
    pc_.dos.release(block_);
    block_ = nullptr;
  }
}

void ToneGenerator::stopTones() {
  // Called by the frame while the player may still run. On the PC the
  // interrupt flag is the only thing held here (for the unhook); holding it
  // for the whole body makes the queue reset safe where the player runs on
  // a thread of its own, and adds no port access.
  InterruptsOff off(pc_.cpu);
  stopTonesBody();
}

void ToneGenerator::stopTonesHeld() {
  TimerInterruptHold hold(pc_.cpu);
  stopTonesBody();
}

void ToneGenerator::stopTonesBody() {
  pc::Cpu& cpu = pc_.cpu;
  tonesWaiting_ = 0;
  periodsLeft_ = 0;
  playerRunning_ = false;
  ringBytesUsed_ = 0;
  ringRead_ = 0;
  ringWrite_ = 0;

  // Speaker off: the gate and data bits cleared, the other bits as they were.
  cpu.out(pc::port::kSpeakerGate,
          static_cast<std::uint8_t>(cpu.in(pc::port::kSpeakerGate) & ~kSpeakerBits));
  {
    InterruptsOff off(cpu);
    cpu.setVector(pc::vec::kTimer, cpu.vector(pc::vec::kSavedTimer));
  }
  cpu.out(pc::port::kPitChannel0, 0x00);
  cpu.out(pc::port::kPitChannel0, kNormalCountHigh);
}

// --- Queueing a tone ------------------------------------------------------------

void ToneGenerator::playTone(std::int16_t frequency, common::Single duration) {
  const auto bits = common::bitCast<std::uint32_t>(duration);
  if ((bits & 0x8000'0000u) != 0) throw RunError(ErrorCode::kIllegalFunctionCall);

  // Zero, and every value whose upper 16 bits are zero (below 2^-133),
  // stops all sound. The frequency is not looked at.
  if ((bits >> 16) == 0) {
    stopTonesHeld();
    return;
  }

  // The conversion to a 32-bit integer fails from 2^31 upward, for +infinity
  // and for a NaN.
  if (std::isnan(duration) || duration >= 2147483648.0f) throw RunError(ErrorCode::kOverflow);
  if (std::nearbyint(static_cast<common::Extended>(duration)) > 65535.0L) {
    throw RunError(ErrorCode::kIllegalFunctionCall);
  }

  // c = round(22 d), ties to even. The product of a single and 22 needs 29
  // significant bits, so it is exact in any intermediate (common/real.h).
  const common::Extended scaled = std::nearbyint(22.0L * static_cast<common::Extended>(duration));
  const std::uint32_t c = scaled > static_cast<common::Extended>(kLongestTone)
                              ? kLongestTone
                              : static_cast<std::uint32_t>(scaled);
  if (c == 0) return;  // no tone, no wait, and a sounding tone goes on

  // c counts 22nds of a duration unit, and the tone lasts c + floor(c/2)
  // PlayerPeriods: a whole unit 33 periods, 33/32 of a ClockTick.
  std::uint32_t length = c + c / 2;
  if (length > kLongestTone) length = kLongestTone;

  // Wait until at most one tone waits and the sounding one has at most one
  // period left. Tested at least once.
  while (!(tonesWaiting_ <= 1 && periodsLeft_ <= 1)) pc_.cpu.waitForInterrupt();

  // A full ring is retried at once until there is room; after the wait there
  // is always room, since playTone keeps at most two entries in it.
  while (!appendTone(static_cast<std::uint16_t>(length), frequency)) {
  }

  startTonePlayer();
}

bool ToneGenerator::appendTone(std::uint16_t length, std::int16_t frequency) {
  TimerInterruptHold hold(pc_.cpu);
  if (ringBytesUsed_ > kMostBytesBeforeAppend) return false;
  const std::optional<std::uint16_t> divisor = divisorFor(frequency);
  if (!divisor) throw RunError(ErrorCode::kIllegalFunctionCall);
  if (block_ == nullptr) throw RunError(ErrorCode::kOutOfMemory);  // the queue was never opened

  pushEntry(ToneEntry{ToneEntry::kTone, length, *divisor});
  ++tonesWaiting_;
  return true;
}

std::optional<std::uint16_t> ToneGenerator::divisorFor(std::int16_t frequency) {
  if (frequency == 0) return kPauseDivisor;
  if (frequency < kLowestFrequency) return std::nullopt;
  return static_cast<std::uint16_t>(pc::kTimerInputHz / frequency);
}

void ToneGenerator::pushEntry(const ToneEntry& entry) {
  pushByte(entry.kind);
  pushByte(lowByte(entry.length));
  pushByte(highByte(entry.length));
  pushByte(lowByte(entry.divisor));
  pushByte(highByte(entry.divisor));
}

ToneEntry ToneGenerator::popEntry() {
  ToneEntry entry;
  entry.kind = popByte();
  entry.length = popByte();
  entry.length = static_cast<std::uint16_t>(entry.length | popByte() << 8);
  entry.divisor = popByte();
  entry.divisor = static_cast<std::uint16_t>(entry.divisor | popByte() << 8);
  return entry;
}

void ToneGenerator::pushByte(std::uint8_t value) {
  block_[ringWrite_] = value;
  ringWrite_ = ringWrite_ + 1 == kRingBytes ? 0 : ringWrite_ + 1;
  ++ringBytesUsed_;
}

std::uint8_t ToneGenerator::popByte() {
  const std::uint8_t value = block_[ringRead_];
  ringRead_ = ringRead_ + 1 == kRingBytes ? 0 : ringRead_ + 1;
  --ringBytesUsed_;
  return value;
}

// --- The player -------------------------------------------------------------------

void ToneGenerator::startTonePlayer() {
  pc::Cpu& cpu = pc_.cpu;
  TimerInterruptHold hold(cpu);
  if (playerRunning_) return;
  playerRunning_ = true;

  cpu.setVector(pc::vec::kTimer, pc::InterruptHandler{&ToneGenerator::tonePlayerTick, this});
  cpu.out(pc::port::kPitChannel0, 0x00);
  cpu.out(pc::port::kPitChannel0, kFastCountHigh);
  // Channel 2 gets its mode but no count yet: the speaker stays silent until
  // the first interrupt takes the first tone.
  cpu.out(pc::port::kPitControl, kChannel2SquareWave);
  cpu.out(pc::port::kSpeakerGate,
          static_cast<std::uint8_t>(cpu.in(pc::port::kSpeakerGate) | kSpeakerBits));
}

void ToneGenerator::tonePlayerTick(void* context) {
  static_cast<ToneGenerator*>(context)->tick();
}

void ToneGenerator::tick() {
  pc::Cpu& cpu = pc_.cpu;
  cpu.enableInterrupts();

  std::uint16_t left = periodsLeft_;
  if (left != 0) {
    --left;
    periodsLeft_ = left;
  }
  if (left == 0) {
    if (ringBytesUsed_ == 0) {
      stopTonesHeld();
    } else {
      // The next entry; the gate stays on, so it follows the tone before
      // it without silence.
      const ToneEntry entry = popEntry();
      if (entry.kind == ToneEntry::kTone) --tonesWaiting_;
      periodsLeft_ = entry.length;
      cpu.out(pc::port::kPitChannel2, lowByte(entry.divisor));
      cpu.out(pc::port::kPitChannel2, highByte(entry.divisor));
    }
  }

  const auto phase = static_cast<std::uint8_t>(chainPhase_ - kChainStep);
  chainPhase_ = phase;
  if (phase == 0) {
    // The saved timer handler keeps the time of day and acknowledges the
    // interrupt itself.
    cpu.softwareInterrupt(pc::vec::kSavedTimer);
  } else {
    cpu.out(pc::port::kPicCommand, kEndOfInterrupt);
  }
}

}  // namespace services
