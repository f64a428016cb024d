#include "platform/machine/machine.h"

#include <algorithm>

#include "platform/bios/timer_tick.h"

namespace pc {

// --- The processor and the BIOS keyboard, as the services see them ----------

class Machine::MachineCpu final : public Cpu {
 public:
  explicit MachineCpu(Machine& m) : m_(m) {}
  Clocks now() const override { return m_.now_; }
  void out(std::uint16_t port, std::uint8_t value) override { m_.out(port, value); }
  std::uint8_t in(std::uint16_t port) override { return m_.in(port); }
  void disableInterrupts() override { m_.interruptsEnabled_ = false; }
  void enableInterrupts() override { m_.enableInterrupts(); }
  bool interruptsEnabled() const override { return m_.interruptsEnabled_; }
  InterruptHandler vector(std::uint8_t number) const override { return m_.vectors_[number]; }
  void setVector(std::uint8_t number, InterruptHandler handler) override {
    m_.vectors_[number] = handler;
  }
  void softwareInterrupt(std::uint8_t number) override { m_.vectors_[number](); }
  void emptyLoopPass() override { m_.emptyLoopPass(); }
  void waitForInterrupt() override { m_.waitForInterrupt(); }

 private:
  Machine& m_;
};

class Machine::MachineKeyboard final : public KeyboardBios {
 public:
  explicit MachineKeyboard(Machine& m) : m_(m) {}
  std::uint8_t modelByte() const override { return m_.memory_.modelByte(); }
  std::optional<Keystroke> peekKeystroke(bool enhanced) override {
    return m_.peekKeystroke(enhanced);
  }
  Keystroke takeKeystroke(bool enhanced) override {
    while (true) {
      if (const auto key = m_.peekKeystroke(enhanced)) {
        m_.buffer_.pop();
        return *key;
      }
      m_.waitForKeystroke();
    }
  }
  void waitForKeystroke() override { m_.waitForKeystroke(); }
  void flushTypeAhead() override { m_.flushTypeAhead(); }

 private:
  Machine& m_;
};

// --- Power-on -------------------------------------------------------------------

Machine::Machine(MachineOptions options, StandardHandles& handles)
    : options_(options),
      video_(memory_),
      cpu_(std::make_unique<MachineCpu>(*this)),
      keyboard_(std::make_unique<MachineKeyboard>(*this)),
      dos_(options.dosVersion, options.memoryBytes, memory_, video_, *keyboard_, handles),
      pc_{*cpu_, memory_, video_, *keyboard_, dos_},
      biosTimer_{&Machine::biosTimerHandler, this} {
  memory_.setModelByte(options_.modelByte);
  if (options_.enhancedKeyboard) {
    memory_.write(
        seg::kBiosData, bda::kKeyboardFlags3,
        static_cast<std::uint8_t>(memory_.read(seg::kBiosData, bda::kKeyboardFlags3) | 0x10));
  }
  video_.powerOn(options_.startBiosMode);
  // The BIOS's timer handler owns vector 08h; vector 1Ch points at nothing
  // (an IRET).
  vectors_[vec::kTimer] = biosTimer_;
  // Switched on partway through a tick: the first interrupt comes when that
  // tick is complete.
  const bios::TickPhase phase = bios::tickPhaseAt(options_.startMicroseconds);
  bios::setTickCount(memory_, phase.ticks);
  pit_ = TimerChip(kClockTickClocks - phase.intoTick);
  video_.publish(0);
  shownSerial_ = video_.publishedFrame().serial;
}

Machine::~Machine() = default;

void Machine::publish() {
  if (!video_.publish(now_)) return;
  for (FrameListener* listener : frameListeners_) listener->framePublished(video_.publishedFrame());
}

void Machine::biosTimerHandler(void* context) {
  auto& self = *static_cast<Machine*>(context);
  bios::timerTick(self.memory_, *self.cpu_);
}

// --- Ports and interrupts ---------------------------------------------------------

void Machine::out(std::uint16_t port, std::uint8_t value) {
  const PortWrite w{now_, port, value};
  for (PortListener* listener : portListeners_) listener->portWrite(w);
  switch (port) {
    case port::kPicCommand:
      pic_.write(port, value);
      break;
    case port::kPicMask:
      pic_.write(port, value);
      deliverPendingInterrupt();
      break;
    case port::kPitChannel0:
    case port::kPitChannel2:
    case port::kPitControl:
      pit_.write(now_, port, value);
      break;
    case port::kSpeakerGate:
      port61_ = value;
      break;
    default:
      break;
  }
}

std::uint8_t Machine::in(std::uint16_t port) const {
  switch (port) {
    case port::kPicMask:
      return pic_.mask();
    case port::kSpeakerGate:
      return port61_;
    case port::kCgaStatus:
      return 0x09;  // a VGA: always reports retrace, nothing waits
    default:
      return 0xFF;
  }
}

void Machine::enableInterrupts() {
  interruptsEnabled_ = true;
  deliverPendingInterrupt();
}

void Machine::deliverPendingInterrupt() {
  while (pic_.timerDeliverable(interruptsEnabled_)) {
    pic_.acknowledgeTimer();
    // The processor clears the interrupt flag on entry; the return restores it.
    interruptsEnabled_ = false;
    vectors_[vec::kTimer]();
    interruptsEnabled_ = true;
  }
}

void Machine::emptyLoopPass() {
  publish();
  // 10 us a pass; the fraction of a clock is carried to the next pass.
  passRemainder_ += kTimerInputHz;
  const Clocks whole = passRemainder_ / kPassesPerSecond;
  passRemainder_ %= kPassesPerSecond;
  advanceTo(now_ + whole);
}

void Machine::waitForInterrupt() {
  publish();
  if (!interruptsEnabled_ || pic_.timerMasked()) {
    throw Stalled("waiting for an interrupt with the timer interrupt held off");
  }
  advanceTo(pit_.nextInterrupt());
}

// --- Time -------------------------------------------------------------------------

Clocks Machine::nextEvent() const {
  Clocks next = std::min(pit_.nextInterrupt(), nextRefreshAt_);
  // A key posted after its arrival enters at the machine's next moment: now.
  if (!inbox_.keys_.empty()) next = std::min(next, std::max(inbox_.keys_.front().at, now_));
  return next;
}

void Machine::runEvent(Clocks at) {
  now_ = at;
  deliverDueKeys();
  if (pit_.nextInterrupt() == at) {
    pit_.interruptRaised();
    ++timerInterrupts_;
    pic_.requestTimer();  // the 8259 latches one request
    deliverPendingInterrupt();
  }
  if (nextRefreshAt_ == at) {
    refresh(nextRefresh_++);
    nextRefreshAt_ = refreshClock(nextRefresh_);
  }
}

void Machine::advanceTo(Clocks until) {
  // Most passes of a counting loop reach no event.
  if (until < nextEvent()) {
    now_ = std::max(now_, until);
    return;
  }
  while (true) {
    const Clocks next = nextEvent();
    if (next > until) break;
    if (pacer_ != nullptr && keepsItsMoment(next)) {
      pacer_->sleepUntil(next);
      lastKept_ = next;
    }
    runEvent(next);
  }
  now_ = std::max(now_, until);
  deliverDueKeys();
}

bool Machine::keepsItsMoment(Clocks at) {
  if (pit_.nextInterrupt() == at && !timerIsQuiet()) return true;
  if (nextRefreshAt_ != at) return false;  // a key's arrival: seen when the program reads
  if (video_.publishedFrame().serial != shownSerial_) return true;
  if (at - lastKept_ >= kLongestUnwatched) return true;
  return refreshWanted(nextRefresh_) == nextRefresh_;
}

std::optional<std::int64_t> Machine::refreshWanted(std::int64_t from) {
  if (wantedRefresh_ && *wantedRefresh_ < from) wantedRefresh_.reset();
  for (RefreshListener* listener : refreshListeners_) {
    if (const auto k = listener->refreshWanted(from)) {
      const std::int64_t wanted = std::max(*k, from);
      wantedRefresh_ = wantedRefresh_ ? std::min(*wantedRefresh_, wanted) : wanted;
    }
  }
  return wantedRefresh_;
}

void Machine::keepUpWithWall() {
  if (pacer_ == nullptr) return;
  pacer_->sleepUntil(now_);
  lastKept_ = now_;
}

void Machine::catchUpTo(Clocks t) {
  Pacer* const pacer = pacer_;
  pacer_ = nullptr;  // all of it is in the past of the wall clock
  advanceTo(t);
  pacer_ = pacer;
}

void Machine::refresh(std::int64_t index) {
  // What the front found since its last look comes in first: the keys, and
  // anything it throws (a window closed).
  pollKeys(false);
  const VideoFrame& frame = video_.publishedFrame();
  const bool changed = frame.serial != shownSerial_;
  shownSerial_ = frame.serial;
  const Refresh r{index, refreshClock(index), &frame, changed};
  for (RefreshListener* listener : refreshListeners_) listener->refresh(r);
}

void Machine::finish() {
  publish();
  advanceTo(refreshClock(refreshAtOrAfter(now_ + 1)));
}

bool Machine::timerIsQuiet() const {
  // The BIOS's handler counts a tick and calls INT 1Ch: with nothing hooked
  // there, the program can only see the count, when it next reads it.
  return vectors_[vec::kTimer] == biosTimer_ && !vectors_[vec::kUserTick];
}

// --- Keys ------------------------------------------------------------------------

void KeyInbox::post(Clocks at, Keystroke key) {
  const auto later = std::upper_bound(keys_.begin(), keys_.end(), at,
                                      [](Clocks t, const Posted& k) { return t < k.at; });
  keys_.insert(later, Posted{at, key});
}

Clocks KeyInbox::now() const {
  return machine_.now_;
}

Clocks KeyInbox::wallNow() const {
  return machine_.pacer_ != nullptr ? machine_.pacer_->wallNow() : machine_.now_;
}

void Machine::scriptKey(Clocks at, Keystroke key) {
  inbox_.post(at, key);
  deliverDueKeys();
}

void Machine::scriptKeyAfterWait(Clocks delay, Keystroke key) {
  if (waitedForKey_) {
    scriptKey(now_ + delay, key);
  } else {
    afterWait_.push_back({delay, key});
  }
}

void Machine::enterKey(Keystroke key) {
  buffer_.push(key);  // a full buffer drops it
  for (KeyListener* listener : keyListeners_) listener->keyEntered(now_, key);
}

void Machine::deliverDueKeys() {
  auto& keys = inbox_.keys_;
  while (!keys.empty() && keys.front().at <= now_) {
    const Keystroke key = keys.front().key;
    keys.pop_front();
    enterKey(key);
  }
}

void Machine::pollKeys(bool reading) {
  if (keySource_ == nullptr) return;
  inbox_.reading_ = reading;
  keySource_->pollKeys(inbox_);
  inbox_.reading_ = false;
  deliverDueKeys();
}

std::optional<Keystroke> Machine::peekKeystroke(bool enhanced) {
  // The read happens at its moment of the wall clock: what was typed by
  // then is in.
  keepUpWithWall();
  deliverDueKeys();  // nothing that has arrived is left in the inbox
  pollKeys(buffer_.empty());
  if (const auto key = buffer_.peek(enhanced)) return key;
  if (!buffer_.empty()) return std::nullopt;
  pollKeys(true);  // the old functions skipped what was there
  if (const auto key = buffer_.peek(enhanced)) return key;
  if (!waitedForKey_) {
    waitedForKey_ = true;
    for (const ScriptedKey& k : afterWait_) scriptKey(now_ + k.at, k.key);
    afterWait_.clear();
  }
  return std::nullopt;
}

void Machine::waitForKeystroke() {
  publish();
  if (peekKeystroke(true)) return;
  if (keySource_ != nullptr && pacer_ != nullptr) {
    sleepForKey();
    return;
  }
  if (!inbox_.keys_.empty()) {
    advanceTo(inbox_.keys_.front().at);
    return;
  }
  if (keySource_ != nullptr) {
    if (keySource_->ended()) throw ProcessEnded{0};
    keySource_->waitForKey(inbox_, std::nullopt);
    return;
  }
  throw Stalled("waiting for a key, and no more keys are scripted");
}

void Machine::sleepForKey() {
  // No key can ever come: the program ends as at the end of redirected input.
  if (keySource_->ended()) throw ProcessEnded{0};
  std::optional<Clocks> wake;
  const auto earliest = [&wake](Clocks t) { wake = wake ? std::min(*wake, t) : t; };
  // A screen that changed since the last refresh is shown at the next one.
  if (video_.publishedFrame().serial != shownSerial_) earliest(nextRefreshAt_);
  if (!timerIsQuiet()) earliest(pit_.nextInterrupt());
  if (!inbox_.keys_.empty()) earliest(std::max(inbox_.keys_.front().at, now_));
  if (const auto k = refreshWanted(nextRefresh_)) earliest(refreshClock(*k));
  std::optional<std::int64_t> timeoutNs;
  if (wake) timeoutNs = pacer_->nanosecondsUntil(*wake);
  if (!timeoutNs || *timeoutNs > 0) keySource_->waitForKey(inbox_, timeoutNs);
  // Everything due while the machine slept happens now, at its own clock,
  // up to the first key that came: the program reads it at the moment it
  // entered, as a replay of the keys entered will have it.
  Clocks to = std::max(now_, pacer_->wallNow());
  if (!inbox_.keys_.empty()) to = std::min(to, std::max(now_, inbox_.keys_.front().at));
  catchUpTo(to);
  lastKept_ = now_;
}

void Machine::flushTypeAhead() {
  // At its moment of the wall clock: what was typed by then goes, what comes
  // after stays.
  keepUpWithWall();
  deliverDueKeys();
  buffer_.clear();
  if (keySource_ != nullptr) keySource_->flush();
}

}  // namespace pc
