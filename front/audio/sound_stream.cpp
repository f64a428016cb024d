#include "front/audio/sound_stream.h"

#include <algorithm>
#include <iterator>

namespace front::audio {

using pc::Clocks;
using pc::kTimerInputHz;
using speaker::SpeakerSound;

Clocks SoundStream::smallestDelay(std::uint16_t blockSamples, Clocks writerLateness) {
  return writerLateness +
         SpeakerSound::clocksForSamples(2 * blockSamples + SpeakerSound::kTaps / 2);
}

SoundStream::SoundStream(WriteRing& ring, Clock clock, Options options)
    : ring_(ring), clock_(std::move(clock)), options_(options), speaker_(options.output) {}

std::optional<Clocks> SoundStream::streamStart() const {
  if (!streamStarted_.load(std::memory_order_acquire)) return std::nullopt;
  return streamStart_.load(std::memory_order_relaxed);
}

std::int64_t SoundStream::samplesToSettle(Clocks t) const {
  return SpeakerSound::samplesToSettle(streamStart_.load(std::memory_order_acquire), t);
}

void SoundStream::takeWritesBefore(Clocks needed) {
  // Later writes wait in the ring.
  while (const auto w = ring_.peek()) {
    if (w->at >= needed) break;
    speaker_.write(*w);
    ring_.pop();
  }
}

void SoundStream::publish() {
  quiet_.store(silent(), std::memory_order_release);
  rendered_.store(speaker_.sound().samplesRendered(), std::memory_order_release);
}

void SoundStream::render(float* out, std::size_t count) {
  speaker_.render(out, count);
}

void SoundStream::skipTo(std::int64_t samples) {
  while (speaker_.sound().samplesRendered() < samples) {
    // Silence with nothing waiting and nothing ringing: the samples are
    // counted, not rendered.
    if (ring_.empty() && silent()) {
      speaker_.skipSilence(samples);
      break;
    }
    const auto n = static_cast<std::size_t>(
        std::min<std::int64_t>(samples - speaker_.sound().samplesRendered(), std::ssize(scratch_)));
    takeWritesBefore(speaker_.sound().writesNeededBefore(speaker_.sound().samplesRendered() +
                                                         static_cast<std::int64_t>(n)));
    render(scratch_.data(), n);
  }
  publish();
}

// A stream begins `delay` behind machine time, or earlier for a write that
// waits (no older than the longest hold), so that its step is rendered whole.
void SoundStream::beginStream() {
  const Clocks now = clock_();
  Clocks from = now - options_.delay;
  if (const auto oldest = ring_.peek()) {
    const Clocks margin = SpeakerSound::clocksForSamples(SpeakerSound::kTaps);
    if (oldest->at >= now - options_.longestHold) from = std::min(from, oldest->at - margin);
  }
  if (!started_) {
    started_ = true;
    speaker_.reset(from);
    streamStart_.store(speaker_.sound().start(), std::memory_order_relaxed);
    streamStarted_.store(true, std::memory_order_release);
  } else {
    // Begun again after a silence: the samples the closed device did not
    // play are skipped (silent, as the renderer was when it closed).
    skipTo(speaker_.sound().samplesBefore(from));
  }
  segmentStart_.store(speaker_.sound().samplesRendered(), std::memory_order_release);
}

Clocks SoundStream::beginBlock(std::size_t count) {
  if (!started_ || fresh_) {
    beginStream();
    fresh_ = false;
  }
  return speaker_.sound().writesNeededBefore(speaker_.sound().samplesRendered() +
                                             static_cast<std::int64_t>(count));
}

void SoundStream::pull(float* out, std::size_t count) {
  takeWritesBefore(beginBlock(count));
  render(out, count);
  publish();
}

void SoundStream::keepUp() {
  if (!started_ || !silent() || !ring_.empty()) return;
  skipTo(speaker_.sound().samplesBefore(clock_() - options_.delay) - 2 * options_.blockSamples);
}

}  // namespace front::audio
