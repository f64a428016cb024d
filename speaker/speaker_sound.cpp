#include "speaker/speaker_sound.h"

#include <algorithm>
#include <limits>

#include "speaker/step_table_values.h"

namespace speaker {

namespace {

// One sample is 1193180 / 48000 = 59659 / 2400 timer clocks.
constexpr std::int64_t kClocksNum = 59'659;
constexpr std::int64_t kClocksDen = 2'400;
static_assert(pc::kTimerInputHz * kClocksDen == SpeakerSound::kSampleRate * kClocksNum);

constexpr int kHalfTaps = SpeakerSound::kTaps / 2;
constexpr pc::Clocks kNever = std::numeric_limits<pc::Clocks>::max();

std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

std::int64_t ceilDiv(std::int64_t a, std::int64_t b) {
  return -floorDiv(-a, b);
}

}  // namespace

SpeakerSound::SpeakerSound(pc::Clocks start) {
  pending_.reserve(256);
  reset(start);
}

// Samples stand on one grid for every renderer, counted from machine time 0
// (sample k at k * 59659 / 2400 clocks): a renderer's sample 0 is the grid's
// sample at or before its start, so two renderers of the same writes give
// the same samples wherever each began. This is the grid point's machine
// time, scaled by kClocksDen.
std::int64_t SpeakerSound::gridOrigin(pc::Clocks start) {
  return floorDiv(start * kClocksDen, kClocksNum) * kClocksNum;
}

void SpeakerSound::reset(pc::Clocks start) {
  origin_ = gridOrigin(start);
  start_ = ceilDiv(origin_, kClocksDen);  // rounds back to the same grid sample
  rendered_ = 0;
  processed_ = start;
  lastWriteAt_ = start;
  ch_ = Channel{};
  ports_ = pc::SpeakerPorts{};
  gate_ = false;
  data_ = false;
  pending_.clear();
  pendingHead_ = 0;
  shape_.fill(0.0);
  settle_.fill(0.0);
  running_ = 0.0;
  ringingUntil_ = 0;
}

std::int64_t SpeakerSound::samplesFromOrigin(std::int64_t origin, pc::Clocks t) {
  return std::max<std::int64_t>(0, ceilDiv(t * kClocksDen - origin, kClocksNum));
}

std::int64_t SpeakerSound::samplesBetween(pc::Clocks start, pc::Clocks t) {
  return samplesFromOrigin(gridOrigin(start), t);
}

std::int64_t SpeakerSound::settledFromOrigin(std::int64_t origin, pc::Clocks t) {
  // A step whose edge lies in sample `whole` touches the samples up to
  // whole + kHalfTaps; the next one takes its full height (see addStep).
  return std::max<std::int64_t>(0, floorDiv(t * kClocksDen - origin, kClocksNum) + kHalfTaps + 1);
}

std::int64_t SpeakerSound::samplesToSettle(pc::Clocks start, pc::Clocks t) {
  return settledFromOrigin(gridOrigin(start), t);
}

double SpeakerSound::samplePosition(pc::Clocks t) const {
  const std::int64_t q = t * kClocksDen - origin_;
  const std::int64_t whole = floorDiv(q, kClocksNum);
  return static_cast<double>(whole) +
         static_cast<double>(q - whole * kClocksNum) / static_cast<double>(kClocksNum);
}

pc::Clocks SpeakerSound::writesNeededBefore(std::int64_t samples) const {
  // A step whose edge lies at or after sample samples + kHalfTaps - 1 touches
  // no sample before `samples`.
  return ceilDiv(origin_ + (samples + kHalfTaps - 1) * kClocksNum, kClocksDen);
}

void SpeakerSound::skipQuiet(std::int64_t samples) {
  if (!quiet() || samples <= rendered_) return;
  // Nothing sounds, rings or waits: the rings are all zero, and the level
  // stays 0 until the next write.
  rendered_ = samples;
  ringingUntil_ = std::max(ringingUntil_, rendered_);
}

bool SpeakerSound::quiet() const {
  return level() == 0.0 && pendingHead_ == pending_.size() && rendered_ >= ringingUntil_;
}

void SpeakerSound::write(const pc::PortWrite& w) {
  if (!pc::isSpeakerPort(w.port)) return;
  pc::PortWrite kept = w;
  kept.at = std::max(w.at, lastWriteAt_);
  lastWriteAt_ = kept.at;
  if (pendingHead_ == pending_.size()) {
    pending_.clear();
    pendingHead_ = 0;
  }
  pending_.push_back(kept);
}

bool SpeakerSound::audible() const {
  return ch_.counting && gate_ && data_ && ch_.mode == 3 && ch_.divisor >= kLowestAudibleDivisor;
}

double SpeakerSound::level() const {
  if (!audible()) return 0.0;
  return ch_.out ? kAmplitude : -kAmplitude;
}

pc::Clocks SpeakerSound::halfCycle(bool high) const {
  return high ? (ch_.divisor + 1) / 2 : ch_.divisor / 2;
}

void SpeakerSound::advanceCounterTo(pc::Clocks t) {
  if (!ch_.counting || !gate_ || ch_.divisor < 2) return;
  if (ch_.nextToggle > t) return;
  // Whole cycles (high and low halves) leave the output as it was.
  const pc::Clocks period = ch_.divisor;
  ch_.nextToggle += (t - ch_.nextToggle) / period * period;
  while (ch_.nextToggle <= t) {
    ch_.out = !ch_.out;
    ch_.nextToggle += halfCycle(ch_.out);
  }
}

void SpeakerSound::loadCount(std::uint32_t count, pc::Clocks t) {
  ch_.divisor = count;
  if (!ch_.counting) {
    // The first count after a mode word starts the wave, output high.
    ch_.counting = true;
    ch_.out = true;
  }
  // At once: the output keeps its level, a fresh half-cycle starts here.
  ch_.nextToggle = t + halfCycle(ch_.out);
}

void SpeakerSound::apply(const pc::PortWrite& w, pc::Clocks t) {
  const pc::SpeakerEvent event = ports_.decode(w);
  switch (event.kind) {
    case pc::SpeakerEvent::Kind::gateWritten:
      if (event.gate.timerGate && !gate_ && ch_.counting) {
        // A rising gate reloads the count: a fresh period, output high.
        ch_.out = true;
        ch_.nextToggle = t + halfCycle(true);
      }
      if (!event.gate.timerGate) ch_.out = true;  // a low gate holds the output high
      gate_ = event.gate.timerGate;
      data_ = event.gate.speakerData;
      return;
    case pc::SpeakerEvent::Kind::modeSet:
      // A mode word stops the counter until a count comes; the output goes
      // high.
      ch_.mode = event.mode;
      ch_.counting = false;
      ch_.out = true;
      return;
    case pc::SpeakerEvent::Kind::countLoaded:
      loadCount(event.count, t);
      return;
    case pc::SpeakerEvent::Kind::none:
      return;
  }
}

void SpeakerSound::addStep(pc::Clocks at, double delta) {
  const std::int64_t q = at * kClocksDen - origin_;
  const std::int64_t whole = floorDiv(q, kClocksNum);
  const double position =
      static_cast<double>(q - whole * kClocksNum) * kPhases / static_cast<double>(kClocksNum);
  const auto phase = std::min(static_cast<int>(position), kPhases - 1);
  const double blend = position - phase;
  const auto& lower = step_table::kTable[static_cast<std::size_t>(phase)];
  const auto& upper = step_table::kTable[static_cast<std::size_t>(phase + 1)];
  // Taps before the first sample not yet rendered (a step at the very start
  // of the stream) are left out: those samples are gone.
  const std::int64_t first = whole - kHalfTaps + 1;
  for (std::size_t j = static_cast<std::size_t>(std::max<std::int64_t>(0, rendered_ - first));
       j < static_cast<std::size_t>(kTaps); ++j) {
    const auto slot = static_cast<std::size_t>(first + static_cast<std::int64_t>(j)) & (kRing - 1);
    shape_[slot] += delta * (lower[j] + blend * (upper[j] - lower[j]));
  }
  settle_[static_cast<std::size_t>(whole + kHalfTaps + 1) & (kRing - 1)] += delta;
  ringingUntil_ = std::max(ringingUntil_, whole + kHalfTaps + 2);
}

void SpeakerSound::generateBefore(pc::Clocks limit) {
  while (true) {
    const pc::Clocks writeAt =
        pendingHead_ < pending_.size() ? std::max(pending_[pendingHead_].at, processed_) : kNever;
    const pc::Clocks edgeAt = audible() ? ch_.nextToggle : kNever;
    if (std::min(writeAt, edgeAt) >= limit) break;
    const double before = level();
    if (edgeAt <= writeAt) {
      ch_.out = !ch_.out;
      ch_.nextToggle += halfCycle(ch_.out);
      processed_ = edgeAt;
      addStep(edgeAt, level() - before);
    } else {
      advanceCounterTo(writeAt);
      apply(pending_[pendingHead_++], writeAt);
      processed_ = writeAt;
      const double after = level();
      if (after != before) addStep(writeAt, after - before);
    }
  }
  processed_ = std::max(processed_, limit);
}

void SpeakerSound::render(float* out, std::size_t count) {
  while (count > 0) {
    const std::size_t chunk = std::min(count, kChunk);
    const std::int64_t end = rendered_ + static_cast<std::int64_t>(chunk);
    generateBefore(writesNeededBefore(end));
    for (std::int64_t n = rendered_; n < end; ++n) {
      const auto slot = static_cast<std::size_t>(n) & (kRing - 1);
      running_ += settle_[slot];
      settle_[slot] = 0.0;
      *out++ = static_cast<float>(running_ + shape_[slot]);
      shape_[slot] = 0.0;
    }
    rendered_ = end;
    count -= chunk;
  }
}

void SpeakerSound::renderUntil(pc::Clocks until, std::vector<float>& out) {
  const std::int64_t target = samplesBefore(until);
  if (target <= rendered_) return;
  const std::size_t old = out.size();
  out.resize(old + static_cast<std::size_t>(target - rendered_));
  render(out.data() + old, static_cast<std::size_t>(target - rendered_));
}

}  // namespace speaker
