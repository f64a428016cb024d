#include "platform/sim/sim_pc.h"

#include <algorithm>

namespace pc::sim {

namespace {

constexpr std::uint32_t kHundredthsPerDay = 8'640'000;
// Ticks in a day: the BIOS wraps its count at 1800B0h.
constexpr std::uint32_t kTicksPerDay = 0x1800B0;

constexpr std::size_t kKeyboardBufferSize = 15;

}  // namespace

// --- SimPc ------------------------------------------------------------------

SimPc::SimPc(SimOptions options)
    : options_(std::move(options)),
      video_(memory_),
      cpu_(*this),
      keyboard_(*this),
      dos_(*this),
      pc_{cpu_, memory_, video_, keyboard_, dos_},
      memoryLeft_(options_.memoryBytes) {
  memory_.setModelByte(options_.modelByte);
  memory_.write(seg::kBiosData, bda::kKeyboardFlags3, options_.enhancedKeyboard ? 0x10 : 0x00);
  video_.powerOn(options_.startBiosMode);
  // The BIOS timer handler owns vector 8; vector 1Ch is an empty routine.
  vectors_[vec::kTimer] = InterruptHandler{&SimPc::biosTimerHandler, this};
  startTicks_ = static_cast<std::uint32_t>(static_cast<std::uint64_t>(options_.startHundredths) *
                                           kTimerInputHz / (kClockTickClocks * 100));
  memory_.writeWord(seg::kBiosData, bda::kTickCount,
                    static_cast<std::uint16_t>(startTicks_ & 0xFFFF));
  memory_.writeWord(seg::kBiosData, bda::kTickCount + 2,
                    static_cast<std::uint16_t>(startTicks_ >> 16));
  video_.publish(0);
}

std::uint32_t SimPc::biosTicks() const {
  return static_cast<std::uint32_t>(memory_.readWord(seg::kBiosData, bda::kTickCount)) |
         static_cast<std::uint32_t>(memory_.readWord(seg::kBiosData, bda::kTickCount + 2)) << 16;
}

void SimPc::biosTimerHandler(void* context) {
  auto& self = *static_cast<SimPc*>(context);
  std::uint32_t ticks = self.biosTicks() + 1;
  if (ticks >= kTicksPerDay) {
    ticks = 0;
    self.memory_.write(seg::kBiosData, bda::kMidnight, 1);
  }
  self.memory_.writeWord(seg::kBiosData, bda::kTickCount,
                         static_cast<std::uint16_t>(ticks & 0xFFFF));
  self.memory_.writeWord(seg::kBiosData, bda::kTickCount + 2,
                         static_cast<std::uint16_t>(ticks >> 16));
  self.cpu_.softwareInterrupt(vec::kUserTick);
  self.cpu_.out(port::kPicCommand, 0x20);
}

void SimPc::scriptKey(Clocks at, Keystroke key) {
  script_.push_back({at, key});
  std::stable_sort(script_.begin(), script_.end(),
                   [](const ScriptedKey& a, const ScriptedKey& b) { return a.at < b.at; });
  deliverDueKeys();
}

void SimPc::scriptKeyAfterWait(Clocks delay, Keystroke key) {
  if (waitedForKey_) {
    scriptKey(now_ + delay, key);
  } else {
    afterWait_.push_back({delay, key});
  }
}

void SimPc::holdTimeOfDay(std::uint32_t hundredths) {
  timeHeld_ = true;
  heldHundredths_ = hundredths;
}

void SimPc::publishVideo() {
  if (video_.publish(now_) && onFrame) onFrame(video_.latestFrame());
}

void SimPc::deliverDueKeys() {
  std::size_t taken = 0;
  while (taken < script_.size() && script_[taken].at <= now_) {
    // A full buffer drops the keystroke (the BIOS beeps).
    if (buffer_.size() < kKeyboardBufferSize) buffer_.push_back(script_[taken].key);
    ++taken;
  }
  script_.erase(script_.begin(), script_.begin() + static_cast<std::ptrdiff_t>(taken));
}

bool SimPc::canDeliverIrq0() const {
  return interruptsEnabled_ && (picMask_ & 0x01) == 0 && !irq0InService_;
}

void SimPc::deliverPendingIrq0() {
  while (irq0Pending_ && canDeliverIrq0()) {
    irq0Pending_ = false;
    irq0InService_ = true;
    // The processor clears the interrupt flag on entry; the return restores it.
    interruptsEnabled_ = false;
    vectors_[vec::kTimer]();
    interruptsEnabled_ = true;
  }
}

void SimPc::raiseTimerInterrupt() {
  irq0Pending_ = true;  // the 8259 latches one request
  deliverPendingIrq0();
}

Clocks SimPc::nextEventTime() const {
  Clocks next = nextTimerInterrupt_;
  if (!script_.empty()) next = std::min(next, script_.front().at);
  return next;
}

void SimPc::advanceTo(Clocks until) {
  while (true) {
    const Clocks next = nextEventTime();
    if (next > until) break;
    now_ = next;
    deliverDueKeys();
    if (now_ == nextTimerInterrupt_) {
      const Clocks period = channel0Count_ == 0 ? 65536 : channel0Count_;
      nextTimerInterrupt_ += period;
      raiseTimerInterrupt();
    }
  }
  now_ = std::max(now_, until);
  deliverDueKeys();
}

// --- SimCpu -----------------------------------------------------------------

Clocks SimCpu::now() const {
  return pc_.now_;
}

void SimCpu::out(std::uint16_t port, std::uint8_t value) {
  pc_.portWrites_.push_back({pc_.now_, port, value});
  if (pc_.onPortWrite) pc_.onPortWrite(pc_.portWrites_.back());
  switch (port) {
    case port::kPicCommand:
      if (value == 0x20) {
        pc_.irq0InService_ = false;
        // A request latched meanwhile is taken once the handler returns.
      }
      break;
    case port::kPicMask:
      pc_.picMask_ = value;
      pc_.deliverPendingIrq0();
      break;
    case port::kPitChannel0:
      // The BIOS left channel 0 in low-byte-then-high-byte access.
      if (!pc_.channel0LowWritten_) {
        pc_.channel0Low_ = value;
        pc_.channel0LowWritten_ = true;
      } else {
        pc_.channel0LowWritten_ = false;
        pc_.channel0Count_ = static_cast<std::uint16_t>(pc_.channel0Low_ | value << 8);
        // The new count starts a fresh period from this moment.
        pc_.nextTimerInterrupt_ = pc_.now_ + (pc_.channel0Count_ == 0 ? 65536 : pc_.channel0Count_);
      }
      break;
    case port::kPitChannel2:
      if (!pc_.channel2LowWritten_) {
        pc_.channel2Low_ = value;
        pc_.channel2LowWritten_ = true;
      } else {
        pc_.channel2LowWritten_ = false;
        pc_.channel2Count_ = static_cast<std::uint16_t>(pc_.channel2Low_ | value << 8);
      }
      break;
    case port::kPitControl:
      // A control word resets the byte order of the channel it selects.
      if ((value >> 6) == 0) pc_.channel0LowWritten_ = false;
      if ((value >> 6) == 2) pc_.channel2LowWritten_ = false;
      break;
    case port::kSpeakerGate:
      pc_.port61_ = value;
      break;
    default:
      break;
  }
}

std::uint8_t SimCpu::in(std::uint16_t port) {
  switch (port) {
    case port::kPicMask:
      return pc_.picMask_;
    case port::kSpeakerGate:
      return pc_.port61_;
    case port::kCgaStatus:
      return 0x09;  // a VGA: always reports retrace, nothing waits
    default:
      return 0xFF;
  }
}

void SimCpu::disableInterrupts() {
  pc_.interruptsEnabled_ = false;
}

void SimCpu::enableInterrupts() {
  pc_.interruptsEnabled_ = true;
  pc_.deliverPendingIrq0();
}

bool SimCpu::interruptsEnabled() const {
  return pc_.interruptsEnabled_;
}

InterruptHandler SimCpu::vector(std::uint8_t number) const {
  return pc_.vectors_[number];
}

void SimCpu::setVector(std::uint8_t number, InterruptHandler handler) {
  pc_.vectors_[number] = handler;
}

void SimCpu::softwareInterrupt(std::uint8_t number) {
  pc_.vectors_[number]();
}

void SimCpu::emptyLoopPass() {
  pc_.publishVideo();
  // 10 us a pass; the fraction of a clock is carried to the next pass.
  pc_.passRemainder_ += kTimerInputHz;
  const Clocks whole = pc_.passRemainder_ / kPassesPerSecond;
  pc_.passRemainder_ %= kPassesPerSecond;
  pc_.advanceTo(pc_.now_ + whole);
}

void SimCpu::waitForInterrupt() {
  pc_.publishVideo();
  if (!pc_.interruptsEnabled_ || (pc_.picMask_ & 0x01) != 0) {
    throw Stalled("waiting for an interrupt with the timer interrupt held off");
  }
  pc_.advanceTo(pc_.nextTimerInterrupt_);
}

// --- SimKeyboard --------------------------------------------------------------

std::uint8_t SimKeyboard::modelByte() const {
  return pc_.memory_.modelByte();
}

namespace {
// The functions for the old keyboard hand grey keys over with character 00h
// instead of E0h, and hide the keystrokes that only the enhanced functions
// know (scan codes above 84h, and E0h/F0h marks with scan code 0).
std::optional<Keystroke> forOldFunctions(Keystroke key) {
  if (key.character == 0xE0 && key.scan != 0) key.character = 0x00;
  if (key.scan > 0x84) return std::nullopt;
  return key;
}
}  // namespace

std::optional<Keystroke> SimKeyboard::peekKeystroke(bool enhanced) {
  pc_.deliverDueKeys();
  while (!pc_.buffer_.empty()) {
    if (enhanced) return pc_.buffer_.front();
    if (auto key = forOldFunctions(pc_.buffer_.front())) return key;
    pc_.buffer_.pop_front();  // the old functions skip what they cannot report
  }
  if (!pc_.waitedForKey_) {
    pc_.waitedForKey_ = true;
    for (const auto& k : pc_.afterWait_) pc_.scriptKey(pc_.now_ + k.at, k.key);
    pc_.afterWait_.clear();
  }
  return std::nullopt;
}

Keystroke SimKeyboard::takeKeystroke(bool enhanced) {
  while (true) {
    if (auto key = peekKeystroke(enhanced)) {
      pc_.buffer_.pop_front();
      return *key;
    }
    waitForKeystroke();
  }
}

void SimKeyboard::waitForKeystroke() {
  pc_.publishVideo();
  if (!peekKeystroke(true)) {
    if (pc_.script_.empty()) throw Stalled("waiting for a key, and no more keys are scripted");
    pc_.advanceTo(pc_.script_.front().at);
  }
}

void SimKeyboard::flushTypeAhead() {
  pc_.buffer_.clear();
}

// --- SimDos -------------------------------------------------------------------

DosVersion SimDos::version() {
  return pc_.options_.dosVersion;
}

std::uint16_t SimDos::deviceInformation(std::uint16_t handle) {
  // The console device: a character device (bit 7) that is console input
  // and console output; a file reports bit 7 clear.
  const bool console = handle == kStdin    ? pc_.options_.stdinIsConsole
                       : handle == kStdout ? pc_.options_.stdoutIsConsole
                                           : true;
  return console ? 0x80D3 : 0x0002;
}

std::size_t SimDos::read(std::uint16_t handle, std::uint8_t* buffer, std::size_t count) {
  if (handle != kStdin) return 0;
  std::size_t n = 0;
  const std::string& input = pc_.options_.stdinBytes;
  while (n < count && pc_.stdinPosition_ < input.size()) {
    buffer[n++] = static_cast<std::uint8_t>(input[pc_.stdinPosition_++]);
  }
  return n;
}

void SimDos::write(std::uint16_t handle, const std::uint8_t* bytes, std::size_t count) {
  if (handle == kStdout) pc_.stdout_.append(reinterpret_cast<const char*>(bytes), count);
}

void SimDos::directConsoleOutput(std::uint8_t character) {
  pc_.console_.push_back(static_cast<char>(character));
}

void SimDos::flushAndWaitForKey() {
  pc_.keyboard_.flushTypeAhead();
  pc_.keyboard_.takeKeystroke(true);
}

SystemTime SimDos::systemTime() {
  std::uint32_t hundredths = pc_.heldHundredths_;
  if (!pc_.timeHeld_) {
    // DOS counts the timer ticks since the time was set and turns them into
    // hundredths: 65536 * 100 / 1193180 = 5.49 hundredths a tick.
    std::uint32_t ticks = pc_.biosTicks();
    if (ticks < pc_.startTicks_) ticks += kTicksPerDay;
    const std::uint64_t elapsed = ticks - pc_.startTicks_;
    hundredths = static_cast<std::uint32_t>(
        (pc_.options_.startHundredths + elapsed * kClockTickClocks * 100 / kTimerInputHz) %
        kHundredthsPerDay);
  }
  return SystemTime{static_cast<std::uint8_t>(hundredths / 360000),
                    static_cast<std::uint8_t>(hundredths / 6000 % 60),
                    static_cast<std::uint8_t>(hundredths / 100 % 60),
                    static_cast<std::uint8_t>(hundredths % 100)};
}

bool SimDos::ctrlCChecking() {
  return pc_.ctrlC_;
}

void SimDos::setCtrlCChecking(bool on) {
  pc_.ctrlC_ = on;
}

std::uint8_t* SimDos::allocate(std::size_t bytes) {
  if (bytes > pc_.memoryLeft_) return nullptr;
  pc_.memoryLeft_ -= bytes;
  pc_.allocated_.emplace_back(bytes, 0);
  return pc_.allocated_.back().data();
}

void SimDos::release(std::uint8_t* block) {
  auto it = std::find_if(pc_.allocated_.begin(), pc_.allocated_.end(),
                         [block](const auto& b) { return b.data() == block; });
  if (it != pc_.allocated_.end()) {
    pc_.memoryLeft_ += it->size();
    pc_.allocated_.erase(it);
  }
}

void SimDos::terminate(std::uint8_t status) {
  pc_.publishVideo();
  throw ProcessEnded{status};
}

}  // namespace pc::sim
